// Cost of the code lookups that the readers and writers run once per field.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"

using namespace nfse_model;

namespace {

// A short table (three codes) read leniently, as the readers do for tpEmit.
void BM_CodigoParaTtpEmit(benchmark::State& estado) {
    const std::vector<std::string> codigos = {"1", "2", "3", "9"};
    std::size_t i = 0;
    for (auto _ : estado) {
        bool ok = false;
        benchmark::DoNotOptimize(CodigoParaTtpEmit(ok, codigos[i++ & 3]));
    }
}
BENCHMARK(BM_CodigoParaTtpEmit);

// The longest table (114 codes), exact search, hitting the last entries.
void BM_CodigoParaTnfseNaturezaOperacao(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(CodigoParaTnfseNaturezaOperacao("991"));
}
BENCHMARK(BM_CodigoParaTnfseNaturezaOperacao);

void BM_TCSTParaCodigo(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(TCSTParaCodigo(TCST::cst99));
}
BENCHMARK(BM_TCSTParaCodigo);

void BM_NomeParaTnfseProvedor(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(NomeParaTnfseProvedor("XTRTecnologia"));
}
BENCHMARK(BM_NomeParaTnfseProvedor);

void BM_SiglaPaisParaCodigoBacen(benchmark::State& estado) {
    for (auto _ : estado) benchmark::DoNotOptimize(SiglaPaisParaCodigoBacen("ZW"));
}
BENCHMARK(BM_SiglaPaisParaCodigoBacen);

// Building and freeing a whole note (every block is created with it).
void BM_NovaNota(benchmark::State& estado) {
    for (auto _ : estado) {
        TNFSe nota;
        benchmark::DoNotOptimize(&nota);
    }
}
BENCHMARK(BM_NovaNota);

}  // namespace
