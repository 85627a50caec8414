# Benchmarks of the database object: the verified backup of 100,000 notes beside the same
# steps by the bare tools (gfix, gbak -b | tee | gbak -c) on the same file, and one CONFIG read.
kovr_bench(bench_db
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_db.cpp
  DEPS foundation)
