# Benchmarks of the data-access models: the list of one month out of 100,000 notes, and
# the import of NFS-e files (with the national tools the program registers, for the check of
# the service's signature).
kovr_bench(bench_models
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_models.cpp
  DEPS foundation workflow)
