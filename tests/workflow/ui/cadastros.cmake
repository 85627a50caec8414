# Tests of configuration, clients, services, accountant send report, change log, party data entry.
# Driven through the real main window (offscreen) on a real database, with the lookups' and
# the SMTP server's local stand-ins, the workflow tests' PKI and a SoftHSM2 token.
if(TARGET workflow_ui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  kovr_test(workflow_ui_cadastros_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_tela_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_cadastro_clientes.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_cadastro_servicos.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_cadastro_config.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_cadastro_relatorios.cpp
    DEPS workflow_ui kovr_fakes dfe Qt6::Test
    ENV QT_QPA_PLATFORM=offscreen
    FIREBIRD LOCALE_PTBR)
  target_compile_definitions(workflow_ui_cadastros_tests PRIVATE TELAS_PKI_DIR="${WORKFLOW_PKI}"
    KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_cadastros_tests workflow_test_pki)
endif()
# The walk-through of a new data folder and the screenshots of every set-up screen, on a
# display of their own (Xvfb when installed); the pictures go to build/artifacts/screens/.
if(TARGET workflow_ui)
  kovr_test(workflow_ui_cadastros_xvfb_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_cadastro_percurso.cpp
    DEPS workflow_ui kovr_fakes dfe Qt6::Test
    FIREBIRD LOCALE_PTBR)
  target_compile_definitions(workflow_ui_cadastros_xvfb_tests PRIVATE TELAS_PKI_DIR="${WORKFLOW_PKI}"
    KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_cadastros_xvfb_tests workflow_test_pki)
endif()
# A new data folder left in restricted production (the default) walked from the company to a
# note authorised and cancelled at the national API's stand-in in its restricted mode, on a
# display of its own; the pictures go to build/artifacts/screens/homologacao_*.png.
if(TARGET workflow_ui)
  kovr_test(workflow_ui_homologacao_xvfb_tests
    SOURCES
      ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp
      ${CMAKE_CURRENT_LIST_DIR}/test_homologacao_percurso.cpp
    DEPS workflow_ui workflow kovr_fakes dfe Qt6::Test
    FIREBIRD LOCALE_PTBR)
  target_compile_definitions(workflow_ui_homologacao_xvfb_tests PRIVATE TELAS_PKI_DIR="${WORKFLOW_PKI}"
    WORKFLOW_PKI_DIR="${WORKFLOW_PKI}" KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_homologacao_xvfb_tests workflow_test_pki)
endif()
