# Benchmarks of the tools object: text normalisation, masks, number formats, archives, SHA-1.
kovr_bench(bench_foundation_core SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_core.cpp DEPS foundation)
