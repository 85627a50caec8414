# Tests of the service interfaces, the tools object, archives, runtime files and Config.ini.
kovr_test(foundation_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_core_textos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_zip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_sistema.cpp
  DEPS foundation PkgConfig::KOVR_LIBZIP)
