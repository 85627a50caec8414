# Start-up and restore threads; the client of the publisher's download service.
find_package(nlohmann_json REQUIRED)
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_inicio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_restaura.cpp)
list(APPEND FOUNDATION_DEPS nlohmann_json::nlohmann_json)
# The service's official national schemas (version 1.01) shipped with the program: the set of
# production, each file embedded as the resource "schema_nacional/<file>", and the set of
# restricted production (the NT 009 layout) as "schema_nacional_restrita/<file>"; installed at
# start (see TKovrApi::InstalaSchemasPadrao).
include(KovrEmbed)
foreach(_conjunto IN ITEMS "1.01:schema_nacional" "1.01-producao-restrita:schema_nacional_restrita")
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
# The authorities of the national service's signatures shipped with the program (ICP-Brasil's
# and production's intermediate), each embedded as "autoridades_nfse/<file>" and written, one
# after the other, into data/autoridades_nfse.pem (see TKovrApi::InstalaAutoridadesPadrao).
foreach(_pem IN ITEMS icp-brasil.pem sectigo-ov-r36.pem)
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL kovr_embed foundation NAME autoridades_nfse/${_pem} TYPE PEM FILE ${KOVR_SOURCE_ROOT}/resources/confianca/${_pem})")
endforeach()
