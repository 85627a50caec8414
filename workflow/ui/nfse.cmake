# The NFS-e list, the note editor, the search dialogs and the input dialogs.
list(APPEND WORKFLOW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasNFSe.cpp)
