// Speed of the tools object's everyday rules and of its archive and hash operations.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "foundation/KovrTools.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

void BM_NormalizaTexto(benchmark::State& state) {
    const std::string texto =
        "  Prestação de serviços de manutenção\t– “preventiva” & corretiva…  referente ao mês de março  ";
    for (auto _ : state) benchmark::DoNotOptimize(NormalizaTexto(texto, true, 60));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * texto.size()));
}
BENCHMARK(BM_NormalizaTexto);

void BM_FormataNumero(benchmark::State& state) {
    double v = 1234567.891;
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormataNumero(v, 2, true));
        v += 0.01;
    }
}
BENCHMARK(BM_FormataNumero);

void BM_Mascaras(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(FormataDocumento("11.222.333/0001-81"));
        benchmark::DoNotOptimize(FormataTelefone("(047) 99887-7665"));
        benchmark::DoNotOptimize(FormataCEP(88010001));
    }
}
BENCHMARK(BM_Mascaras);

struct Pasta {
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-XXXXXX").string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

// A month of notes: `n` XML files of about 8 KB each, zipped and unzipped.
void BM_CompactaDescompacta(benchmark::State& state) {
    Pasta t;
    std::vector<std::string> lista;
    std::mt19937 g(7);
    for (int i = 0; i < state.range(0); ++i) {
        const fs::path p = t.caminho / ("nota" + std::to_string(i) + ".xml");
        std::ofstream out(p);
        for (int k = 0; k < 100; ++k) out << "<item n=\"" << g() << "\">Serviço prestado no mês</item>\n";
        lista.push_back(p.string());
    }
    const std::string zip = (t.caminho / "mes.zip").string();
    const fs::path destino = t.caminho / "saida";
    fs::create_directories(destino);
    for (auto _ : state) {
        Compacta(&lista, zip, nullptr);
        Descompacta(zip, destino.string(), nullptr);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CompactaDescompacta)->Arg(100)->Unit(benchmark::kMillisecond);

void BM_ExtraiSha1(benchmark::State& state) {
    Pasta t;
    const fs::path p = t.caminho / "pacote.bin";
    {
        std::ofstream out(p, std::ios::binary);
        std::string bloco(1 << 20, 'x');
        for (int i = 0; i < state.range(0); ++i) out << bloco;
    }
    for (auto _ : state) benchmark::DoNotOptimize(ExtraiSha1(p.string()));
    state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
}
BENCHMARK(BM_ExtraiSha1)->Arg(32)->Unit(benchmark::kMillisecond);

}  // namespace
