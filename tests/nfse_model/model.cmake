# Document model, enumerations and their codes, lookups.
kovr_test(test_nfse_model_modelo
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_model_conversao.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_model_consultas.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_model_nfse.cpp
  DEPS nfse_model)
