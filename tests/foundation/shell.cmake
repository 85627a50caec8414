# Tests of the program's shell: button, restarter, base frame and main window (offscreen).
if(TARGET foundation_ui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  kovr_test(foundation_shell_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_shell_botao.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_shell_reiniciador.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_shell_padrao.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_shell_main.cpp
    DEPS foundation_ui Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen)
endif()
if(TARGET foundation_ui AND TARGET kovr_fakes)
  kovr_test(foundation_shell_principal_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_shell_principal.cpp
    DEPS foundation_ui kovr_fakes Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    FIREBIRD)
endif()
