# Tests of the NFS-e list, the note editor, the search and input dialogs, and the keyboard
# walk of every screen.
if(TARGET workflow_ui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  foreach(t test_tela_dialogos test_tela_nfse test_tela_nfse_cadastro test_tela_teclado)
    kovr_test(workflow_ui_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tela_main.cpp
      DEPS workflow_ui workflow kovr_fakes Qt6::Test ENV QT_QPA_PLATFORM=offscreen FIREBIRD)
    target_compile_definitions(workflow_ui_${t} PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
      KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
    add_dependencies(workflow_ui_${t} workflow_test_pki)
  endforeach()
endif()
# A note's whole road through the window and the pictures of these screens, on a display of
# their own (Xvfb when installed) with the national API's stand-in; pictures in
# build/artifacts/screens/.
if(TARGET workflow_ui)
  kovr_test(workflow_ui_nfse_xvfb_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tela_nfse_percurso.cpp
    DEPS workflow_ui workflow kovr_fakes Qt6::Test FIREBIRD)
  target_compile_definitions(workflow_ui_nfse_xvfb_tests PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
    KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_nfse_xvfb_tests workflow_test_pki)
endif()
# Every screen through the real main window at 1000 x 670 and 1280 x 800, and the one look
# (grids, date pickers, close buttons, lookup fields) checked on each, on a display of its own;
# pictures in build/artifacts/screens/tela_*.png.
if(TARGET workflow_ui)
  kovr_test(workflow_ui_visual_xvfb_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tela_visual.cpp
    DEPS workflow_ui workflow kovr_fakes Qt6::Test FIREBIRD)
  target_compile_definitions(workflow_ui_visual_xvfb_tests PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
    KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_visual_xvfb_tests workflow_test_pki)
endif()
# The window during the exchanges with the national API's stand-in (held until the test has
# seen the busy panel animate), with the pictures of the panel in build/artifacts/screens/.
if(TARGET workflow_ui)
  kovr_test(workflow_ui_ocupado_xvfb_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tela_ocupado.cpp
    DEPS workflow_ui workflow kovr_fakes Qt6::Test FIREBIRD)
  target_compile_definitions(workflow_ui_ocupado_xvfb_tests PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
    KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
  add_dependencies(workflow_ui_ocupado_xvfb_tests workflow_test_pki)
endif()
