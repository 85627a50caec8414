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
# The main window's pictures; the menu icons are Adwaita's (resources/icons/LICENSE.adwaita-icon-theme).
target_sources(foundation_ui PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KovrImagens.h
  ${CMAKE_CURRENT_LIST_DIR}/KovrImagens.cpp)
include(KovrEmbed)
foreach(_icone dialog-warning system-users preferences-system document-revert emblem-documents view-refresh
               help-about mail-send applications-system)
  string(REPLACE "-" "_" _nome "icone_${_icone}")
  kovr_embed(foundation_ui NAME ${_nome} TYPE PNG FILE ${KOVR_SOURCE_ROOT}/resources/icons/${_icone}.png)
endforeach()
