# The local stand-ins of the CNPJ and postal code lookups, on the HTTPS server of https.cmake.
find_package(nlohmann_json REQUIRED)
list(APPEND KOVR_FAKES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/consultas.cpp)
list(APPEND KOVR_FAKES_DEPS nlohmann_json::nlohmann_json)
