# Tests of the NFS-e list, the note editor, the search and input dialogs, and the keyboard
# walk of every screen.
if(TARGET workflow_ui)
  find_package(Qt6 REQUIRED COMPONENTS Test)
  foreach(t test_tela_dialogos test_tela_nfse test_tela_nfse_cadastro test_tela_teclado)
    kovr_test(workflow_ui_${t} SOURCES ${CMAKE_CURRENT_LIST_DIR}/${t}.cpp ${CMAKE_CURRENT_LIST_DIR}/test_tela_main.cpp
      DEPS workflow_ui workflow kovr_fakes Qt6::Test ENV QT_QPA_PLATFORM=offscreen FIREBIRD LOCALE_PTBR)
    target_compile_definitions(workflow_ui_${t} PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
      KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
    add_dependencies(workflow_ui_${t} workflow_test_pki)
  endforeach()
endif()
# Each on a display of its own (Xvfb when installed), with the national API's stand-in, the
# pictures in build/artifacts/screens/:
#   nfse      a note's whole road through the window and the pictures of these screens;
#   visual    every screen at 1000 x 670 and 1280 x 800, and the one look (grids, date pickers,
#             close buttons, lookup fields) checked on each (tela_*.png);
#   mensagens the message boxes over the real main window (msg_*.png);
#   ocupado   the window during the exchanges (held until the test has seen the busy panel
#             animate), with the pictures of the panel.
#   escolhas  what the user picks and reads: the typed municipality, legible highlighted rows,
#             Portuguese standard dialogs, dialogs over the window, typed values kept, the
#             focus and the counters (escolha_*.png).
#   entradas  what the user types is kept and what they read is true: the discard question, the
#             refused settings, typed values, the DANFSe preview and its print dialog, the
#             accountant list offline, the texts of the dialogs (entrada_*.png).
if(TARGET workflow_ui)
  foreach(t nfse:test_tela_nfse_percurso visual:test_tela_visual mensagens:test_tela_mensagens
            ocupado:test_tela_ocupado escolhas:test_tela_escolhas
            entradas:test_tela_entradas)
    string(REPLACE ":" ";" par ${t})
    list(GET par 0 nome)
    list(GET par 1 fonte)
    kovr_test(workflow_ui_${nome}_xvfb_tests
      SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_xvfb_main.cpp ${CMAKE_CURRENT_LIST_DIR}/${fonte}.cpp
      DEPS workflow_ui workflow kovr_fakes Qt6::Test FIREBIRD LOCALE_PTBR)
    target_compile_definitions(workflow_ui_${nome}_xvfb_tests PRIVATE WORKFLOW_PKI_DIR="${WORKFLOW_PKI}"
      KOVR_FAKES_DIR="${KOVR_SOURCE_ROOT}/tests/fakes")
    add_dependencies(workflow_ui_${nome}_xvfb_tests workflow_test_pki)
  endforeach()
endif()
