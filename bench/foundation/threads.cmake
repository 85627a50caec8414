# Benchmark of the start-up thread: a start with an existing database of 100,000 notes
# beside the same start with a database without notes, with the publisher's stand-in
# answering and with the publisher unreachable.
kovr_bench(bench_threads
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/bench_threads.cpp
  DEPS foundation kovr_fakes)
