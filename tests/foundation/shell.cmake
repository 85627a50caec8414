# Tests of the program's shell: button, restarter, base frame and main window (offscreen).
find_package(Qt6 REQUIRED COMPONENTS Test)
kovr_test(foundation_shell_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_botao.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_reiniciador.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_padrao.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_atalhos.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_main.cpp
  DEPS foundation_ui Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen)
# Exported names, so that the reported call stack carries the functions it passed.
set_target_properties(foundation_shell_tests PROPERTIES ENABLE_EXPORTS ON)
# Test screens with invokable methods (Q_OBJECT in the test sources).
set_target_properties(foundation_shell_tests PROPERTIES AUTOMOC ON)
# The company certificates of the test PKI (made by the dfe tests' script).
kovr_test_pki(foundation_shell_test_pki SHELL_PKI)
kovr_test(foundation_shell_principal_tests
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_principal.cpp
    ${CMAKE_CURRENT_LIST_DIR}/test_shell_certificado.cpp
  DEPS foundation_ui kovr_fakes dfe Qt6::Test
  ENV QT_QPA_PLATFORM=offscreen
  FIREBIRD LOCALE_PTBR)
target_compile_definitions(foundation_shell_principal_tests PRIVATE SHELL_PKI_DIR="${SHELL_PKI}")
add_dependencies(foundation_shell_principal_tests foundation_shell_test_pki)
