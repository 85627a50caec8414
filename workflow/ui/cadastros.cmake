# Configuration, clients, services, accountant send report, change log, party data entry.
list(APPEND WORKFLOW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasCadastros.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_cadastros_comum.h
  ${CMAKE_CURRENT_LIST_DIR}/view_cadastros_comum.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_parte.h
  ${CMAKE_CURRENT_LIST_DIR}/view_parte.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_cliente.h
  ${CMAKE_CURRENT_LIST_DIR}/view_cliente.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_servico.h
  ${CMAKE_CURRENT_LIST_DIR}/view_servico.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_config.h
  ${CMAKE_CURRENT_LIST_DIR}/view_config.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_nf_relatorio_envio_xml.h
  ${CMAKE_CURRENT_LIST_DIR}/view_nf_relatorio_envio_xml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_change_log.h
  ${CMAKE_CURRENT_LIST_DIR}/view_change_log.cpp)
include(KovrEmbed)
# The program's version history shown by the change log.
cmake_language(EVAL CODE "cmake_language(DEFER CALL kovr_embed workflow_ui NAME historico_versoes TYPE TXT FILE ${KOVR_SOURCE_ROOT}/resources/novidades/historico.txt)")
