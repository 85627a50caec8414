# Tests of the entities, the data-access models, the import and the accountant send.
find_package(LibXml2 REQUIRED)
kovr_test(test_models_entidades
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_models_entidades.cpp
  DEPS foundation)
foreach(t cliente servico nfse item import contabilidade)
  kovr_test(test_models_${t}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_models_${t}.cpp
    DEPS foundation LibXml2::LibXml2
    FIREBIRD LOCALE_PTBR)
endforeach()
