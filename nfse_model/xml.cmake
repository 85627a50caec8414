# XML object model, text helpers, writer and reader frameworks of the NFS-e layer.
find_package(LibXml2 REQUIRED)
find_package(nlohmann_json REQUIRED)
list(APPEND NFSE_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXGravarXml.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscNFSeXLerXml.cpp)
list(APPEND NFSE_MODEL_DEPS LibXml2::LibXml2 nlohmann_json::nlohmann_json)
