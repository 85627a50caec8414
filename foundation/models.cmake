# Entities, data-access models, note numbering, XML import and the accountant send.
find_package(LibXml2 REQUIRED)
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrIdDPS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbo_cliente.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbo_servico.cpp
  ${CMAKE_CURRENT_LIST_DIR}/dbo_nfse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_mensagens.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_cliente.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_servico.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_nfse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_nfse_item.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_nfse_import.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_nfse_contabilidade.cpp
  ${CMAKE_CURRENT_LIST_DIR}/model_nf_contabilidade.cpp)
list(APPEND FOUNDATION_DEPS platform nfse_model LibXml2::LibXml2)
