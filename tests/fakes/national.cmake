# The local stand-in of the national NFS-e API (routes, packing, checks and scripted
# replies), on the HTTPS server of https.cmake; it signs what it issues with the
# document component's signing facade.
find_package(LibXml2 REQUIRED)
find_package(OpenSSL REQUIRED)
list(APPEND KOVR_FAKES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/national_api.cpp
  ${CMAKE_CURRENT_LIST_DIR}/national_api_desvios.cpp)
list(APPEND KOVR_FAKES_DEPS dfe platform LibXml2::LibXml2 OpenSSL::Crypto)
