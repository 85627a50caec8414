# Benchmarks of the database object: the verified backup of 100,000 notes against the bare
# pipe gbak -b | gbak -c of the same file, and one CONFIG read.
kovr_bench(bench_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_db.cpp
  DEPS foundation)
