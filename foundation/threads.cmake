# Start-up and restore threads; the client of the publisher's download service.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_inicio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_restaura.cpp)
list(APPEND FOUNDATION_DEPS CURL::libcurl nlohmann_json::nlohmann_json)
# The national schemas (version 1.01) shipped with the program, each embedded as the
# resource "schema_nacional/<file>", and the set of the restricted environment's NT 009 layout
# (derived from 1.01) as "schema_nacional_nt009/<file>"; installed at start when the schemas
# folder has none.
include(KovrEmbed)
foreach(_conjunto IN ITEMS "1.01:schema_nacional" "1.01-nt009:schema_nacional_nt009")
  string(REPLACE ":" ";" _partes ${_conjunto})
  list(GET _partes 0 _pasta)
  list(GET _partes 1 _prefixo)
  file(GLOB _kovr_schemas_nacionais ${KOVR_SOURCE_ROOT}/resources/schemas/nfse-nacional/${_pasta}/*.xsd)
  foreach(_xsd IN LISTS _kovr_schemas_nacionais)
    get_filename_component(_nome ${_xsd} NAME)
    cmake_language(EVAL CODE
      "cmake_language(DEFER CALL kovr_embed foundation NAME ${_prefixo}/${_nome} TYPE XSD FILE ${_xsd})")
  endforeach()
endforeach()
