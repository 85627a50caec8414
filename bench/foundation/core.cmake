# Benchmarks of the tools object: text normalisation, masks, number formats, archives, SHA-1,
# beside bare code (Qt, libzip, OpenSSL) doing the same work.
find_package(Qt6 REQUIRED COMPONENTS Core)
find_package(OpenSSL REQUIRED)
kovr_bench(bench_foundation_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_core.cpp
  DEPS foundation Qt6::Core OpenSSL::Crypto PkgConfig::KOVR_LIBZIP)
