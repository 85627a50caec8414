// Writing the fully filled DPS in both layouts and reading the signed sample NFS-e.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

using namespace nfse_model;

void EscreverDPS(benchmark::State& estado) {
    bool nt009 = estado.range(0) != 0;
    TNFSe nota;
    national::teste::PreencherNota(nota, nt009);
    for (auto _ : estado) {
        national::TNFSeW_PadraoNacional w(nullptr);
        w.NFSe = &nota;
        w.Ambiente = nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
        w.CodMunEmit = 3304557;
        w.VersaoNFSe = TVersaoNFSe::ve101;
        w.GerarXml();
        benchmark::DoNotOptimize(w.Documento().SalvarEmTexto());
    }
}
BENCHMARK(EscreverDPS)->Arg(0)->Arg(1);

void LerNFSeAssinada(benchmark::State& estado) {
    std::ifstream in(
        std::filesystem::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / "nfse-1.00-prestador-cpf-signed.xml",
        std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string xml = s.str();
    for (auto _ : estado) {
        TNFSe nota;
        national::TNFSeR_PadraoNacional r(nullptr);
        r.NFSe = &nota;
        r.Arquivo = xml;
        benchmark::DoNotOptimize(r.LerXml());
    }
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * xml.size()));
}
BENCHMARK(LerNFSeAssinada);

}  // namespace
