# Configuration, clients, services, accountant send report, change log, party data entry.
list(APPEND WORKFLOW_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrTelasCadastros.cpp)
