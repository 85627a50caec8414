# XML object model, text helpers, writer and reader frameworks of the NFS-e layer.
find_package(LibXml2 REQUIRED)
find_package(nlohmann_json REQUIRED)
list(APPEND NFSE_MODEL_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlDocument.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlUtil.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FscXmlWriter.cpp)
foreach(f FscXmlReader FscNFSeXGravarXml FscNFSeXLerXml)
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${f}.cpp)
    list(APPEND NFSE_MODEL_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${f}.cpp)
  endif()
endforeach()
list(APPEND NFSE_MODEL_DEPS LibXml2::LibXml2 nlohmann_json::nlohmann_json)
