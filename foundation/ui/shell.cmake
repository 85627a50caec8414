# The program's shell: main window, base screen frame, restarter and button.
set_target_properties(foundation_ui PROPERTIES AUTOMOC ON)
target_sources(foundation_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/libBotao.h
  ${CMAKE_CURRENT_LIST_DIR}/libBotao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/libReiniciador.h
  ${CMAKE_CURRENT_LIST_DIR}/libReiniciador.cpp)
target_sources(foundation_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KovrPadraoView.h
  ${CMAKE_CURRENT_LIST_DIR}/KovrPadraoView.cpp)
target_sources(foundation_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/view_principal.h
  ${CMAKE_CURRENT_LIST_DIR}/view_principal.cpp)
