// The main() of every benchmark program: Google Benchmark's, except that a benchmark
// that stopped with an error makes the exit status 1.
#include "bench/comum/lados.h"

int main(int argc, char** argv) { return kovr_bench::Principal(argc, argv); }
