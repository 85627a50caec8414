# Enumeration and lookup benchmarks.
kovr_bench(bench_nfse_model_conversao SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_model_conversao.cpp DEPS nfse_model)
