// Cost of the code lookups that the readers and writers run once per field, each beside the
// plain lookup a C++ programmer would write over the same table, in alternate order over the
// rounds. The calls are timed in batches (chamadas_por_rodada per round, the same codes on
// both sides); each round checks that both sides answered the same for every call.
//
// The bare side of each case:
//   CodigoParaTtpEmit, CodigoParaTnfseNaturezaOperacao   a std::unordered_map from the code to
//       the value, built once from the program's code table (lower-case codes and the code
//       lower-cased first for the lenient lookup); the program walks the table comparing.
//   TCSTParaCodigo        the code read from an array indexed by the value; the program walks
//       the whole list of values for the last one that matches.
//   NomeParaTnfseProvedor a std::unordered_map from the lower-case name (without "pro");
//       the program compares "pro" + the name with every provider's, letter case ignored.
//   SiglaPaisParaCodigoBacen  a std::unordered_map from the ISO letters to the BACEN code.
//   NovaNota              a C-style note: a block of the note's size cleared to zeros. The
//       program's note also sets its non-zero defaults, its texts and lists (and what its
//       blocks build), which the bare block does not: the check is that both come out empty.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/comum/lote.h"
#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"

using namespace nfse_model;
using kovr_bench::ComparaEmLote;

namespace {

constexpr int kChamadas = 10000;

std::string Minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// Code -> value over the program's table of E; `semCaixa` keys it by the lower-case code.
template <class E>
std::unordered_map<std::string, E> MapaDeCodigos(bool semCaixa) {
    std::unordered_map<std::string, E> m;
    const auto& codigos = TTabelaCodigos<E>::codigos;
    for (std::size_t i = 0; i < codigos.size(); ++i)
        m.emplace(semCaixa ? Minusculas(codigos[i]) : std::string(codigos[i]), static_cast<E>(i));
    return m;
}

// A short table (three codes) read leniently, as the readers do for tpEmit; "9" is not there.
void BM_CodigoParaTtpEmit(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const std::vector<std::string> codigos = {"1", "2", "3", "9"};
        const auto mapa = MapaDeCodigos<TtpEmit>(true);
        struct Lido {
            TtpEmit valor;
            bool ok;
            bool operator==(const Lido&) const = default;
        };
        ComparaEmLote(
            estado, kChamadas,
            [&](int i) {
                bool ok = false;
                const TtpEmit v = CodigoParaTtpEmit(ok, codigos[i & 3]);
                return Lido{v, ok};
            },
            [&](int i) {
                const auto it = mapa.find(Minusculas(codigos[i & 3]));
                return it == mapa.end() ? Lido{TtpEmit{}, false} : Lido{it->second, true};
            },
            "unordered_map");
    });
}
BENCHMARK(BM_CodigoParaTtpEmit)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The longest table (114 codes), exact search, hitting the last entries.
void BM_CodigoParaTnfseNaturezaOperacao(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const auto mapa = MapaDeCodigos<TnfseNaturezaOperacao>(false);
        ComparaEmLote(
            estado, kChamadas, [&](int) { return CodigoParaTnfseNaturezaOperacao("991"); },
            [&](int) {
                const auto it = mapa.find("991");
                if (it == mapa.end()) throw std::runtime_error("código 991 fora da tabela");
                return it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_CodigoParaTnfseNaturezaOperacao)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_TCSTParaCodigo(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const auto& codigos = TTabelaCodigos<TCST>::codigos;
        ComparaEmLote(
            estado, kChamadas, [&](int) { return TCSTParaCodigo(TCST::cst99); },
            [&](int) { return std::string(codigos[static_cast<std::size_t>(TCST::cst99)]); }, "array");
    });
}
BENCHMARK(BM_TCSTParaCodigo)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_NomeParaTnfseProvedor(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::unordered_map<std::string, TnfseProvedor> mapa;
        for (int i = 0; i < 256; ++i) {
            const std::string nome = TnfseProvedorParaNome(static_cast<TnfseProvedor>(i));
            if (nome.empty()) break;
            mapa.emplace(Minusculas(nome), static_cast<TnfseProvedor>(i));
        }
        ComparaEmLote(
            estado, kChamadas, [&](int) { return NomeParaTnfseProvedor("XTRTecnologia"); },
            [&](int) {
                const auto it = mapa.find(Minusculas("XTRTecnologia"));
                return it == mapa.end() ? TnfseProvedor::proNenhum : it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_NomeParaTnfseProvedor)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_SiglaPaisParaCodigoBacen(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::unordered_map<std::string_view, int> mapa;
        for (const auto& p : TabelaPaisesISO()) mapa.emplace(p.sigla, p.codigoBacen);
        ComparaEmLote(
            estado, kChamadas, [&](int) { return SiglaPaisParaCodigoBacen("ZW"); },
            [&](int) {
                const auto it = mapa.find("ZW");
                return it == mapa.end() ? 0 : it->second;
            },
            "unordered_map");
    });
}
BENCHMARK(BM_SiglaPaisParaCodigoBacen)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// Building and freeing a whole note (every block is created with it).
void BM_NovaNota(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        ComparaEmLote(
            estado, 1000,
            [&](int) {
                TNFSe nota;
                benchmark::DoNotOptimize(&nota);
                return nota.Numero.empty() && nota.OutrasInformacoes.empty() && nota.ValorCredito == 0;
            },
            [&](int) {
                alignas(TNFSe) static thread_local std::array<unsigned char, sizeof(TNFSe)> bloco;
                std::memset(bloco.data(), 0, bloco.size());
                benchmark::DoNotOptimize(bloco.data());
                return bloco.front() == 0 && bloco[bloco.size() / 2] == 0 && bloco.back() == 0;
            },
            "memset");
        estado.counters["bytes_da_nota"] = sizeof(TNFSe);
    });
}
BENCHMARK(BM_NovaNota)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

}  // namespace
