# The local HTTPS server of the tests (cpp-httplib over OpenSSL).
pkg_check_modules(KOVR_HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
find_package(OpenSSL REQUIRED)
list(APPEND KOVR_FAKES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/https_server.cpp)
list(APPEND KOVR_FAKES_DEPS PkgConfig::KOVR_HTTPLIB OpenSSL::SSL OpenSSL::Crypto Threads::Threads)
