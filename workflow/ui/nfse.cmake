# The NFS-e list, the note editor, the search dialogs and the input dialogs.
list(APPEND WORKFLOW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasNFSe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasApoio.h
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasApoio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KovrSeletorMunicipio.h
  ${CMAKE_CURRENT_LIST_DIR}/KovrSeletorMunicipio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_input.h
  ${CMAKE_CURRENT_LIST_DIR}/view_input.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_busca.h
  ${CMAKE_CURRENT_LIST_DIR}/view_busca.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_nfse.h
  ${CMAKE_CURRENT_LIST_DIR}/view_nfse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/view_nfse_cadastro.h
  ${CMAKE_CURRENT_LIST_DIR}/view_nfse_cadastro.cpp)

# All the screens' button pictures, by the index each button names: Adwaita icons
# (resources/icons/LICENSE.adwaita-icon-theme). Embedded once the library exists.
include(KovrEmbed)
function(kovr_nfse_embed_botoes)
  foreach(_par 00:emblem-default 01:document-new 02:document-properties 03:document-save 04:user-invisible
               05:edit-delete 06:edit-undo 07:document-print 08:edit-find 09:edit-copy 19:network-transmit
               20:system-search 21:process-stop 26:document-send 27:document-open 33:mail-send 40:window-close)
    string(REPLACE ":" ";" _p "${_par}")
    list(GET _p 0 _indice)
    list(GET _p 1 _icone)
    kovr_embed(workflow_ui NAME botao_${_indice} TYPE PNG FILE ${KOVR_SOURCE_ROOT}/resources/icons/${_icone}.png)
  endforeach()
endfunction()
cmake_language(DEFER CALL kovr_nfse_embed_botoes)
