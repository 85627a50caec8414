# Start-up and restore threads; the client of the publisher's download service.
find_package(CURL REQUIRED)
find_package(nlohmann_json REQUIRED)
list(APPEND FOUNDATION_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KovrApi.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_inicio.cpp
  ${CMAKE_CURRENT_LIST_DIR}/thread_restaura.cpp)
list(APPEND FOUNDATION_DEPS CURL::libcurl nlohmann_json::nlohmann_json)
