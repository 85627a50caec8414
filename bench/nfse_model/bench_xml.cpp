// Writing the IBS/CBS block of the 1.01 sample, timed beside libxml2's own serialisation of
// the same document in the same run. The counter "razao" is ours divided by libxml2's.
// (The program's reader is timed on every sample in bench/national/bench_national.cpp.)
#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscNFSeXLerXml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <chrono>
#include <fstream>
#include <sstream>

using namespace nfse_model;

namespace {

std::string Amostra(const char* nome) {
    std::ifstream f(std::string(KOVR_SHARED_DIR) + "/samples/nfse-nacional/" + nome, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

class ProvedorNulo : public IFscNFSeXProviderXml {
  public:
    bool TemParametro(std::string_view) const override { return false; }
    std::string QuebradeLinha() const override { return "\\n"; }
    bool TabServicosExt() const override { return false; }
    std::string IniTabServicos() const override { return {}; }
    std::string xMunicipio() const override { return {}; }
    int Ambiente() const override { return 1; }
    void DefinirDetalharServico(bool) override {}
    bool DetalharServico() const override { return false; }
    void DefinirImprimirLocalPrestServ(bool) override {}
    bool ImprimirLocalPrestServ() const override { return true; }
    std::string LinkURL(TFscTipoAmbiente) const override { return {}; }
};

using Relogio = std::chrono::steady_clock;

void BM_GravarIBSCBS(benchmark::State& state) {
    auto provedor = std::make_shared<ProvedorNulo>();
    TNFSe nota;
    {
        TFscXmlDocument d;
        d.CarregarDeTexto(Amostra("dps-1.01-regime-normal-ibscbs.xml"));
        TNFSeRClass r(provedor);
        r.NFSe = &nota;
        r.LerIBSCBS(TFscXmlReader::Filho(TFscXmlReader::Filho(d.Raiz(), "infDPS"), "IBSCBS"), nota.IBSCBS);
    }
    std::string fragmento;
    {
        TNFSeWClass w(provedor);
        w.Documento().DefinirRaiz(w.GerarIBSCBS(nota.IBSCBS));
        fragmento = w.Documento().SalvarEmTexto();
    }
    xmlDocPtr doc =
        xmlReadMemory(fragmento.data(), static_cast<int>(fragmento.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    Relogio::duration nosso{}, libxml{};
    for (auto _ : state) {
        auto t0 = Relogio::now();
        TNFSeWClass w(provedor);
        w.NFSe = &nota;
        w.Documento().DefinirRaiz(w.GerarIBSCBS(nota.IBSCBS));
        std::string s = w.Documento().SalvarEmTexto();
        benchmark::DoNotOptimize(s.data());
        auto t1 = Relogio::now();
        xmlBufferPtr buf = xmlBufferCreate();
        xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY);
        xmlSaveDoc(ctx, doc);
        xmlSaveClose(ctx);
        benchmark::DoNotOptimize(xmlBufferContent(buf));
        xmlBufferFree(buf);
        auto t2 = Relogio::now();
        nosso += t1 - t0;
        libxml += t2 - t1;
    }
    xmlFreeDoc(doc);
    state.counters["razao"] =
        std::chrono::duration<double>(nosso).count() / std::chrono::duration<double>(libxml).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * fragmento.size()));
}
BENCHMARK(BM_GravarIBSCBS);

}  // namespace
