// Reading the signed national NFS-e into the model and writing the IBS/CBS block of the
// 1.01 sample, each timed beside libxml2's own parse / serialisation of the same bytes
// in the same run. The counter "razao" is ours divided by libxml2's.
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

// Reads what a note carries of the national NFS-e: identification, issuer, values,
// the DPS with its parties, service and values, and the IBS/CBS blocks.
class Leitor : public TNFSeRClass {
  public:
    using TNFSeRClass::TNFSeRClass;
    bool LerXml() override {
        if (!Documento) Documento = std::make_unique<TFscXmlDocument>();
        Documento->CarregarDeTexto(Arquivo);
        const TFscXmlNode* inf = Filho(Documento->Raiz(), "infNFSe");
        NFSe->infNFSe.ID = ObterConteudoAtributo(inf->Atributos().LocalizarPorNome("Id"));
        NFSe->infNFSe.xLocEmi = LerTexto(inf, "xLocEmi");
        NFSe->Numero = LerTexto(inf, "nNFSe");
        NFSe->infNFSe.cLocIncid = LerInteiro(inf, "cLocIncid");
        NFSe->infNFSe.xTribNac = LerTexto(inf, "xTribNac");
        NFSe->infNFSe.dhProc = LerData(inf, "dhProc", TTipoCampoXml::tcDataHora);
        const TFscXmlNode* emit = Filho(inf, "emit");
        NFSe->infNFSe.emit.Identificacao.CNPJCPF = ObterCNPJCPF(emit);
        NFSe->infNFSe.emit.RazaoSocial = LerTexto(emit, "xNome");
        const TFscXmlNode* val = Filho(inf, "valores");
        NFSe->infNFSe.valores.BaseCalculo = LerDecimal(val, "vBC");
        NFSe->infNFSe.valores.ValorLiquidoNfse = LerDecimal(val, "vLiq");
        LerIBSCBSNFSe(Filho(inf, "IBSCBS"), NFSe->infNFSe.IBSCBS);
        const TFscXmlNode* dps = Filho(Filho(inf, "DPS"), "infDPS");
        NFSe->InfID.ID = ObterConteudoAtributo(dps->Atributos().LocalizarPorNome("Id"));
        NFSe->DataEmissao = LerData(dps, "dhEmi", TTipoCampoXml::tcDataHora);
        NFSe->IdentificacaoRps.Serie = LerTexto(dps, "serie");
        NFSe->IdentificacaoRps.Numero = LerTexto(dps, "nDPS");
        NFSe->Competencia = LerData(dps, "dCompet");
        const TFscXmlNode* toma = Filho(dps, "toma");
        NFSe->Tomador.Identificacao.CNPJCPF = ObterCNPJCPF(toma);
        NFSe->Tomador.RazaoSocial = LerTexto(toma, "xNome");
        NFSe->Servico.Discriminacao = LerTexto(Filho(Filho(dps, "serv"), "cServ"), "xDescServ");
        NFSe->Servico.Valores.ValorServicos = LerDecimal(Filho(Filho(dps, "valores"), "vServPrest"), "vServ");
        LerIBSCBS(Filho(dps, "IBSCBS"), NFSe->IBSCBS);
        Documento.reset();
        return true;
    }
};

using Relogio = std::chrono::steady_clock;

void BM_LerNFSeAssinada(benchmark::State& state) {
    const std::string xml = Amostra("nfse-1.00-prestador-cpf-signed.xml");
    auto provedor = std::make_shared<ProvedorNulo>();
    Relogio::duration nosso{}, libxml{};
    for (auto _ : state) {
        auto t0 = Relogio::now();
        TNFSe nota;
        Leitor r(provedor);
        r.NFSe = &nota;
        r.Arquivo = xml;
        r.LerXml();
        benchmark::DoNotOptimize(nota.Numero.data());
        auto t1 = Relogio::now();
        xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", XML_PARSE_NONET);
        benchmark::DoNotOptimize(d);
        xmlFreeDoc(d);
        auto t2 = Relogio::now();
        nosso += t1 - t0;
        libxml += t2 - t1;
    }
    state.counters["razao"] =
        std::chrono::duration<double>(nosso).count() / std::chrono::duration<double>(libxml).count();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * xml.size()));
}
BENCHMARK(BM_LerNFSeAssinada);

void BM_GravarIBSCBS(benchmark::State& state) {
    auto provedor = std::make_shared<ProvedorNulo>();
    TNFSe nota;
    {
        TFscXmlDocument d;
        d.CarregarDeTexto(Amostra("dps-1.01-regime-normal-ibscbs.xml"));
        Leitor r(provedor);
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
