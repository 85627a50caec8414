// What every municipality selection costs: reading the embedded services INI, the address
// readers and the "Params" lookups, each beside the bare code a plain C++ programmer would
// write for the same job, in alternate order over the rounds; each round checks that both
// sides gave the same answers.
//
// The bare side of each case:
//   CarregarServicosIni    the bare INI of bench/comum/brutos.h (hash maps of lower-case names)
//                          over the same embedded text, checked once against the program's
//                          whole file before the clock.
//   LerEnderecosNacionais  the same bare INI read, for each service key, into an array of the
//                          addresses of each environment (a missing key takes the Recepcionar
//                          address); compared with every address of the program's reader.
//   Params                 the entries split on '|' into (name, value) pairs at the first ':';
//                          names compared without case, the value searched in lower case. The
//                          program also turns every ':' of the values into '=' and skips a text
//                          equal to the last one.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "bench/comum/brutos.h"
#include "bench/comum/lote.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"

namespace {

using kovr_bench::ComparaEmLote;
using nfse_component::TConfigWebServices;

std::string_view Servicos() { return platform::LoadResource("FscNFSeXServicos"); }

// The embedded INI read by the program and by the bare reader, checked to hold the same.
struct Lidos {
    platform::IniFile ini;
    kovr_bench::IniBruto bruto;
    Lidos() {
        ini.LoadFromString(Servicos());
        bruto.Carrega(Servicos());
        bruto.Confere(ini);
    }
};

void BM_CarregarServicosIni(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        const std::string_view texto = Servicos();
        Lidos{};
        ComparaEmLote(
            state, 1,
            [&](int) {
                platform::IniFile ini;
                ini.LoadFromString(texto);
                return ini.SectionExists("PadraoNacional");
            },
            [&](int) {
                kovr_bench::IniBruto ini;
                ini.Carrega(texto);
                return ini.TemSecao("PadraoNacional");
            },
            "mapas", true);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(texto.size()));
    });
}
BENCHMARK(BM_CarregarServicosIni)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

// The addresses of each service key, in the order of ChavesServicos, of the two environments.
struct Enderecos {
    std::vector<std::string> producao, homologacao;
};

void LeEnderecos(const kovr_bench::IniBruto& ini, std::string_view secao, const std::string& prefixo,
                 std::vector<std::string>& saida) {
    const auto& chaves = TConfigWebServices::ChavesServicos();
    saida.resize(chaves.size());
    const std::string recepcionar = ini.Le(secao, prefixo + "Recepcionar", "");
    for (std::size_t i = 0; i < chaves.size(); ++i)
        saida[i] = ini.Le(secao, prefixo + std::string(chaves[i]), recepcionar);
}

bool operator==(const TConfigWebServices& ws, const Enderecos& e) {
    auto& lido = const_cast<TConfigWebServices&>(ws);
    const auto& chaves = TConfigWebServices::ChavesServicos();
    for (std::size_t i = 0; i < chaves.size(); ++i)
        if (*lido.Producao.Servico(chaves[i]) != e.producao[i] || *lido.Homologacao.Servico(chaves[i]) != e.homologacao[i])
            return false;
    return true;
}

void BM_LerEnderecosNacionais(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        const Lidos lidos;
        ComparaEmLote(
            state, 1000,
            [&](int) {
                TConfigWebServices ws;
                ws.LerUrlProducao(lidos.ini, "4106902");
                ws.LerUrlHomologacao(lidos.ini, "4106902");
                ws.LerUrlProducao(lidos.ini, "PadraoNacional");
                ws.LerUrlHomologacao(lidos.ini, "PadraoNacional");
                return ws;
            },
            [&](int) {
                Enderecos e;
                LeEnderecos(lidos.bruto, "4106902", "Pro", e.producao);
                LeEnderecos(lidos.bruto, "4106902", "Hom", e.homologacao);
                LeEnderecos(lidos.bruto, "PadraoNacional", "Pro", e.producao);
                LeEnderecos(lidos.bruto, "PadraoNacional", "Hom", e.homologacao);
                return e;
            },
            "mapas");
    });
}
BENCHMARK(BM_LerEnderecosNacionais)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

std::string Minusculas(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return r;
}

// "name:values|name:values" into (lower-case name, value) pairs, appended to `p`.
void JuntaParams(std::string_view texto, std::vector<std::pair<std::string, std::string>>& p) {
    while (!texto.empty()) {
        const std::size_t barra = texto.find('|');
        const std::string_view parte = texto.substr(0, barra);
        texto = barra == std::string_view::npos ? std::string_view() : texto.substr(barra + 1);
        const std::size_t doisPontos = parte.find(':');
        if (doisPontos != std::string_view::npos)
            p.emplace_back(Minusculas(parte.substr(0, doisPontos)), std::string(parte.substr(doisPontos + 1)));
    }
}

void BM_Params(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        const std::string municipio = "APIPropria:|ServicosPadraoNacional:ConsultarDFe,ObterDANFSE,ConsultarParam",
                          provedor = "ServicosAPIPropria:EnviarEvento|Outro:1";
        ComparaEmLote(
            state, 10000,
            [&](int) {
                nfse_component::TFscNFSeXConfigParams p;
                p.SetAsString(municipio);
                p.SetAsString(provedor);
                return std::pair(p.ParamTemValor("ServicosPadraoNacional", "obterdanfse"), p.TemParametro("APIPropria"));
            },
            [&](int) {
                std::vector<std::pair<std::string, std::string>> p;
                JuntaParams(municipio, p);
                JuntaParams(provedor, p);
                const auto valor = [&](std::string_view nome) -> const std::string* {
                    const std::string chave = Minusculas(nome);
                    for (const auto& [n, v] : p)
                        if (n == chave) return &v;
                    return nullptr;
                };
                const std::string* servicos = valor("ServicosPadraoNacional");
                return std::pair(servicos && Minusculas(*servicos).find("obterdanfse") != std::string::npos,
                                 valor("APIPropria") != nullptr);
            },
            "pares");
    });
}
BENCHMARK(BM_Params)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

}  // namespace
