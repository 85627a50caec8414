// What every municipality selection costs: reading the embedded services INI, the
// address readers and the "Params" lookups.
#include <benchmark/benchmark.h>

#include "nfse_component/FscNFSeXParametros.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"

namespace {

std::string_view Servicos() { return platform::LoadResource("FscNFSeXServicos"); }

void BM_CarregarServicosIni(benchmark::State& state) {
    const std::string_view texto = Servicos();
    for (auto _ : state) {
        platform::IniFile ini;
        ini.LoadFromString(texto);
        benchmark::DoNotOptimize(ini.SectionExists("PadraoNacional"));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
}
BENCHMARK(BM_CarregarServicosIni)->Unit(benchmark::kMillisecond);

void BM_LerEnderecosNacionais(benchmark::State& state) {
    platform::IniFile ini;
    ini.LoadFromString(Servicos());
    for (auto _ : state) {
        nfse_component::TConfigWebServices ws;
        ws.LerUrlProducao(ini, "4106902");
        ws.LerUrlHomologacao(ini, "4106902");
        ws.LerUrlProducao(ini, "PadraoNacional");
        ws.LerUrlHomologacao(ini, "PadraoNacional");
        benchmark::DoNotOptimize(ws.Producao.GerarNFSe);
    }
}
BENCHMARK(BM_LerEnderecosNacionais)->Unit(benchmark::kMicrosecond);

void BM_Params(benchmark::State& state) {
    for (auto _ : state) {
        nfse_component::TFscNFSeXConfigParams p;
        p.SetAsString("APIPropria:|ServicosPadraoNacional:ConsultarDFe,ObterDANFSE,ConsultarParam");
        p.SetAsString("ServicosAPIPropria:EnviarEvento|Outro:1");
        benchmark::DoNotOptimize(p.ParamTemValor("ServicosPadraoNacional", "obterdanfse"));
        benchmark::DoNotOptimize(p.TemParametro("APIPropria"));
    }
}
BENCHMARK(BM_Params);

}  // namespace
