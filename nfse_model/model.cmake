# Document model, enumerations and their codes, lookups.
list(APPEND NFSE_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FscDFe_Conversao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXConversao.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXIdDPS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXRegrasSefin.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXClass.cpp)
