// Writing the IBS/CBS block of the 1.01 sample (the writer's tree built from the note and saved
// as text, the tree freed) beside libxml2 doing the same with its own calls: the same tree
// copied from the block it parsed (node by node, with its texts), saved and freed. The two run
// in alternate order over the rounds (min and median of each, wall and CPU time); the text each
// writes is checked against the one it wrote before the clock started.
// (The program's reader is timed on every sample in bench/national/bench_national.cpp.)
#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscNFSeXLerXml.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/comum/lados.h"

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

// The block written by the program: the writer's tree of the note's group, as text.
std::string Nosso(const std::shared_ptr<ProvedorNulo>& provedor, TNFSe& nota) {
    TNFSeWClass w(provedor);
    w.NFSe = &nota;
    w.Documento().DefinirRaiz(w.GerarIBSCBS(nota.IBSCBS));
    return w.Documento().SalvarEmTexto();
}

// The same block by libxml2: its tree copied from `doc`, saved without a declaration, freed.
std::string DoLibxml(xmlDocPtr doc) {
    xmlDocPtr copia = xmlCopyDoc(doc, 1);
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY);
    xmlSaveDoc(ctx, copia);
    xmlSaveClose(ctx);
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    xmlFreeDoc(copia);
    return s;
}

void BM_GravarIBSCBS(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        auto provedor = std::make_shared<ProvedorNulo>();
        TNFSe nota;
        {
            TFscXmlDocument d;
            d.CarregarDeTexto(Amostra("dps-1.01-regime-normal-ibscbs.xml"));
            TNFSeRClass r(provedor);
            r.NFSe = &nota;
            r.LerIBSCBS(TFscXmlReader::Filho(TFscXmlReader::Filho(d.Raiz(), "infDPS"), "IBSCBS"), nota.IBSCBS);
        }
        const std::string fragmento = Nosso(provedor, nota);
        if (fragmento.find("<IBSCBS") == std::string::npos) throw std::runtime_error("o grupo IBSCBS não foi escrito");
        xmlDocPtr doc =
            xmlReadMemory(fragmento.data(), static_cast<int>(fragmento.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        if (!doc) throw std::runtime_error("o libxml2 não leu o grupo IBSCBS escrito");
        struct Libera {
            xmlDocPtr d;
            ~Libera() { xmlFreeDoc(d); }
        } libera{doc};
        const std::string doLibxml = DoLibxml(doc);
        // A block takes a few microseconds: each round writes it kEscritas times on each side,
        // so that reading the clocks weighs little beside the work.
        constexpr int kEscritas = 100;
        kovr_bench::Comparacao c;
        std::vector<std::string> nossos(kEscritas), doLibxml2(kEscritas);
        for (auto _ : state) {
            const auto m = c.Rodada(
                [&] {
                    for (auto& s : nossos) s = Nosso(provedor, nota);
                },
                [&] {
                    for (auto& s : doLibxml2) s = DoLibxml(doc);
                });
            state.SetIterationTime(m.ms / 1000);
            for (int i = 0; i < kEscritas; ++i)
                if (nossos[i] != fragmento || doLibxml2[i] != doLibxml)
                    throw std::runtime_error("o grupo IBSCBS escrito mudou entre as escritas");
        }
        state.counters["escritas_por_rodada"] = kEscritas;
        c.Relata(state, "nosso", "libxml2", true);
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kEscritas * fragmento.size()));
    });
}
BENCHMARK(BM_GravarIBSCBS)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

}  // namespace
