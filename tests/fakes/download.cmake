# The local stand-in of the publisher's download service (hash and download routes).
list(APPEND KOVR_FAKES_SOURCES ${CMAKE_CURRENT_LIST_DIR}/download_servico.cpp)
list(APPEND KOVR_FAKES_DEPS platform OpenSSL::Crypto)
