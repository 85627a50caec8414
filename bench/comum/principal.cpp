// The main() of every benchmark program: Google Benchmark's own, except that a benchmark
// that stopped with an error makes the exit status 1.
#include "bench/comum/lados.h"

int main(int argc, char** argv) {
    const std::string formato = kovr_bench::FormatoPedido(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int r = kovr_bench::RodaBenchmarks(formato);
    benchmark::Shutdown();
    return r;
}
