# Tests of the service interfaces, the tools object, archives, runtime files and Config.ini.
kovr_test(foundation_core_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_core_textos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_zip.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_config.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_sistema.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_situacao.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_core_trabalho.cpp
  DEPS foundation PkgConfig::KOVR_LIBZIP)

find_package(Qt6 REQUIRED COMPONENTS Test)
kovr_test(foundation_ui_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_core_ui.cpp
  DEPS foundation_ui Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)

# Archives and texts above the limits: a program of its own, as it counts the allocations
# of operator new.
kovr_test(foundation_limites_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_core_limites.cpp
  DEPS foundation national)
