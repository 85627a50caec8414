// The schemas of restricted production (the NT 009 layout, derived from the official 1.01 set and
// shipped in resources/): every DPS the writer makes for that environment validates against them
// (xmllint), the same notes in the production layout do not, and the NT 009 documents do not
// validate against the official production set; each refusal names the element its layout rule
// is about. The documents are left as build/artifacts/workflow/restrita-*-dps.xml.
#include "national/PadraoNacional_GravarXml.h"
#include "nota_completa.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace nfse_model;
using national::TNFSeW_PadraoNacional;

const std::string kSchemaRestrita =
    std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01-producao-restrita/DPS_v1.01.xsd";
const std::string kSchemaProducao = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/DPS_v1.01.xsd";

fs::path PastaArtefatos() {
    auto p = fs::path(KOVR_ARTIFACTS_DIR) / "workflow";
    fs::create_directories(p);
    return p;
}

std::string Gerar(TNFSe& nota, TFscTipoAmbiente ambiente) {
    TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &nota;
    w.Ambiente = ambiente;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = TVersaoNFSe::ve101;
    w.Opcoes().QuebraLinha = "|";
    EXPECT_TRUE(w.GerarXml());
    for (const auto& a : w.Alertas()) ADD_FAILURE() << "alerta: " << a;
    return w.Documento().SalvarEmTexto();
}

platform::ProcessResult Xmllint(const std::string& schema, const fs::path& arquivo) {
    platform::ProcessRequest r;
    r.programa = "xmllint";
    r.argumentos = {"--noout", "--nonet", "--schema", schema, arquivo.string()};
    return platform::RunProcess(r);
}

// A note of a provider issuing for a taker: the service, its value and the municipal tax.
void NotaSimples(TNFSe& n) {
    n.IdentificacaoRps.Serie = "900";
    n.IdentificacaoRps.Numero = "77";
    n.DataEmissaoRps = platform::EncodeDateTime(2026, 12, 10, 14, 30, 0);
    n.Competencia = platform::EncodeDate(2026, 12, 10);
    n.verAplic = "Kovrinex 1.0";
    n.tpEmit = TtpEmit::tePrestador;
    n.cLocEmi = "3304557";
    n.OptanteSN = TOptanteSN::osnOptanteMEEPP;
    n.RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
    n.RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retNenhum;
    n.Prestador.Identificacao.CNPJCPF = "11905971000105";
    national::teste::PreencherTomador(n.Tomador);
    auto& s = n.Servico;
    s.CodigoMunicipio = "3304557";
    s.ItemListaServico = "010101";
    s.CodigoTributacaoMunicipio = "001";
    s.Discriminacao = "Desenvolvimento de sistemas";
    s.CodigoNBS = "115021000";
    auto& v = s.Valores;
    v.ValorServicos = 1500;
    v.tribMun.tribISSQN = TtribISSQN::tiOperacaoTributavel;
    v.tribMun.tpRetISSQN = TtpRetISSQN::trNaoRetido;
    n.IBSCBS.finNFSe = TfinNFSe::fnfsRegular;
}

// The IBS/CBS taxation with the operation indicator (the production layout requires it).
void ComIBSCBS(TNFSe& n, TCSTIBSCBS cst) {
    n.IBSCBS.cIndOp = "100301";
    n.IBSCBS.valores.trib.gIBSCBS.CST = cst;
    n.IBSCBS.valores.trib.gIBSCBS.cClassTrib = "000001";
}

// One rewrite of a DPS text that undoes one layout rule, so the next refusal comes into view.
using Troca = std::function<std::string(std::string)>;

std::string Move(std::string xml, const std::string& tag, const std::string& antesDe) {
    const auto i = xml.find("<" + tag + ">");
    const auto f = xml.find("</" + tag + ">", i);
    if (i == std::string::npos || f == std::string::npos) return xml;
    const std::string trecho = xml.substr(i, f + tag.size() + 3 - i);
    xml.erase(i, trecho.size());
    const auto d = xml.find(antesDe);
    if (d != std::string::npos) xml.insert(d, trecho);
    return xml;
}
std::string Tira(std::string xml, const std::string& trecho, const std::string& depoisDe = "") {
    const auto d = depoisDe.empty() ? 0 : xml.find(depoisDe);
    const auto i = d == std::string::npos ? d : xml.find(trecho, d);
    if (i != std::string::npos) xml.erase(i, trecho.size());
    return xml;
}
std::string Poe(std::string xml, const std::string& trecho, const std::string& antesDe) {
    const auto i = xml.find(antesDe);
    if (i != std::string::npos) xml.insert(i, trecho);
    return xml;
}

const std::string kFin = "<finNFSe>0</finNFSe>";

// The text of the first element `tag` ("" when there is none), and the text without it.
std::string Trecho(const std::string& xml, const std::string& tag) {
    const auto i = xml.find("<" + tag + ">");
    const auto f = xml.find("</" + tag + ">", i);
    return i == std::string::npos || f == std::string::npos ? std::string() : xml.substr(i, f + tag.size() + 3 - i);
}
// The recipient (indDest and the optional dest) moved from inside IBSCBS to right after the
// taker, where the NT 009 layout has it, or back.
std::string DestinatarioNaRaiz(std::string x) {
    const auto ib = x.find("<IBSCBS>");
    std::string ind = ib == std::string::npos ? std::string() : Trecho(x.substr(ib), "indDest");
    std::string dest = ib == std::string::npos ? std::string() : Trecho(x.substr(ib), "dest");
    if (!ind.empty()) x = Tira(x, ind, "<IBSCBS>");
    if (!dest.empty()) x = Tira(x, dest, "<IBSCBS>");
    if (ind.empty()) ind = "<indDest>0</indDest>";
    return Poe(x, ind + dest, x.find("<interm>") != std::string::npos ? "<interm>" : "<serv>");
}
std::string DestinatarioNoIBSCBS(std::string x) {
    const auto serv = x.find("<serv>");
    const std::string raiz = x.substr(0, serv == std::string::npos ? 0 : serv);
    const std::string ind = Trecho(raiz, "indDest"), dest = Trecho(raiz, "dest");
    if (!ind.empty()) x = Tira(x, ind);
    if (!dest.empty()) x = Tira(x, dest);
    if (x.find("<IBSCBS>") == std::string::npos) return x;
    for (const char* antes : {"<imovel>", "<valores><trib>"})
        if (const auto i = x.find(antes, x.find("<IBSCBS>")); i != std::string::npos) {
            x.insert(i, ind + dest);
            break;
        }
    return x;
}
// A production DPS brought, rule by rule, towards the NT 009 layout.
const std::vector<Troca> kParaRestrita = {
    [](std::string x) { return Poe(Tira(x, kFin, "<IBSCBS>"), kFin, "<cLocEmi>"); },
    DestinatarioNaRaiz,
    [](std::string x) { return Move(x, "xDescServ", "</cServ>"); },
};
// An NT 009 DPS brought, rule by rule, towards the production layout.
const std::vector<Troca> kParaProducao = {
    [](std::string x) {
        x = Tira(x, kFin);
        return Poe(x, kFin, "<indFinal>") == x ? Poe(x, kFin, "<cIndOp>") : Poe(x, kFin, "<indFinal>");
    },
    DestinatarioNoIBSCBS,
    [](std::string x) { return Move(x, "xDescServ", "<cNBS>"); },
};

// What xmllint says of the document and of each step of rewrites, until one validates.
std::string Recusas(const std::string& schema, const std::string& xml, const std::vector<Troca>& trocas,
                    const std::string& nome, bool& valido) {
    std::string saida, atual = xml;
    for (std::size_t passo = 0;; ++passo) {
        const fs::path arquivo = fs::temp_directory_path() / (nome + "-" + std::to_string(passo) + ".xml");
        std::ofstream(arquivo, std::ios::binary) << atual;
        const auto r = Xmllint(schema, arquivo);
        fs::remove(arquivo);
        if (passo == 0) valido = r.codigoSaida == 0;
        if (r.codigoSaida == 0) break;
        saida += r.saida;
        if (passo == trocas.size()) break;
        atual = trocas[passo](atual);
    }
    return saida;
}

struct Caso {
    const char* nome;
    std::function<void(TNFSe&)> restrita;  // the note as issued in restricted production
    std::function<void(TNFSe&)> producao;  // the same note in the production layout
    // Elements each refusal must name: the production DPS against the NT 009 set, the NT 009
    // DPS against the production set.
    std::vector<std::string> naRestrita, naProducao;
};

// The shipped set on its own, as a person would check it: every restricted DPS left in the
// artifacts passes, a production DPS does not.
void XmllintDoConjuntoInstalado() {
    std::vector<fs::path> arquivos;
    for (const auto& a : fs::directory_iterator(PastaArtefatos())) {
        const std::string n = a.path().filename().string();
        if (n.rfind("restrita-", 0) == 0 && n.size() > 8 && n.substr(n.size() - 8) == "-dps.xml")
            arquivos.push_back(a.path());
    }
    ASSERT_GE(arquivos.size(), 8u) << "a tabela não deixou os documentos";
    for (const auto& a : arquivos) {
        const auto r = Xmllint(kSchemaRestrita, a);
        EXPECT_EQ(r.codigoSaida, 0) << a << "\n" << r.saida;
    }
    TNFSe nota;
    NotaSimples(nota);
    const fs::path producao = PastaArtefatos() / "producao-para-restrita.xml";
    std::ofstream(producao, std::ios::binary) << Gerar(nota, TFscTipoAmbiente::taProducao);
    const auto r = Xmllint(kSchemaRestrita, producao);
    EXPECT_NE(r.codigoSaida, 0);
    EXPECT_NE(r.saida.find("finNFSe"), std::string::npos) << r.saida;
}

TEST(SchemasRestrita, EscritorValidaNoLeiauteNT009EOsLeiautesSeRecusam) {
    const auto nada = [](TNFSe&) {};
    const std::vector<Caso> casos = {
        {"regular", nada, nada, {"finNFSe", "indDest", "cNBS"}, {"finNFSe", "indDest", "xDescServ"}},
        {"ajuste-valor",
         [](TNFSe& n) {
             n.Servico.Valores.vAjusteBCISSQN = 100;
             auto& d = n.Servico.Valores.docAjusteBC.NovoItem();
             d.tpAjusteBC = TtpAjusteBC::tajbc101;
             d.vTotDoc = 300;
             d.vAjusteAplic = 100;
             d.docOutro.nDoc = "REC-9";
             d.docOutro.xDoc = "Recibo de materiais";
         },
         [](TNFSe& n) { n.Servico.Valores.ValorDeducoes = 100; },
         {"vDedRed"},
         {"vAjusteBC"}},
        {"ajuste-percentual",
         [](TNFSe& n) { n.Servico.Valores.pAjusteBCISSQN = 5; },
         [](TNFSe& n) { n.Servico.Valores.AliquotaDeducoes = 5; },
         {"vDedRed"},
         {"vAjusteBC"}},
        {"destinatario",
         [](TNFSe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000);
             national::teste::PreencherDestinatario(n.IBSCBS);
         },
         nullptr,
         {"finNFSe"},
         {"finNFSe"}},
        {"imovel",
         [](TNFSe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000);
             auto& im = n.IBSCBS.imovel;
             im.cMun = 3304557;
             im.gLocacao.pCopropriedade = 50;
             im.gLocacao.vTotOper = 5000;
             im.gLocacao.dVencOrig = platform::EncodeDate(2026, 12, 20);
             auto& u = im.gUnidImob.NovoItem();
             u.cCIB = "12345678";
             auto& a = u.gAjusteBCLocImoveis.NovoItem();
             a.tpAjusteBCLocImoveis = TtpAjusteBCLocImoveis::tabl02;
             a.vAjusteBCLocImoveis = 200;
             auto& u2 = im.gUnidImob.NovoItem();
             u2.Endereco.CEP = "20011000";
             u2.Endereco.xLgr = "Rua da Assembleia";
             u2.Endereco.nro = "10";
             auto& b = n.IBSCBS.bensMoveis.NovoItem();
             b.cNCMBemMovel = "84713012";
             b.xNCMBemMovel = "Computador portatil";
             b.qtdNCMBemMovel = 2;
         },
         [](TNFSe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst000);
             n.IBSCBS.imovel.cCIB = "12345678";
         },
         {"gIBSCBS"},
         {"cMun"}},
        {"gibscbs-completo",
         [](TNFSe& n) {
             ComIBSCBS(n, TCSTIBSCBS::cst200);
             auto& g = n.IBSCBS.valores.trib.gIBSCBS;
             g.cCredPres = TcCredPres::cp01;
             g.gTribRegular.CSTReg = TCSTIBSCBS::cst010;
             g.gTribRegular.cClassTribReg = "010001";
             g.gDif.pDifUF = 10;
             g.gDif.pDifMun = 10;
             g.gDif.pDifCBS = 10;
         },
         nullptr,
         {"gIBSCBS"},
         {"CST"}},
        {"gibscbs-vazio", [](TNFSe& n) { ComIBSCBS(n, TCSTIBSCBS::cst000); }, nullptr, {"gIBSCBS"}, {"CST"}},
        {"completa",
         [](TNFSe& n) { national::teste::PreencherNota(n, true); },
         [](TNFSe& n) { national::teste::PreencherNota(n, false); },
         {"finNFSe"},
         {"finNFSe"}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFSe restrita, producao;
        NotaSimples(restrita);
        NotaSimples(producao);
        c.restrita(restrita);
        (c.producao ? c.producao : c.restrita)(producao);
        const std::string nt009 = Gerar(restrita, TFscTipoAmbiente::taHomologacao);
        const std::string oficial = Gerar(producao, TFscTipoAmbiente::taProducao);
        const fs::path arquivo = PastaArtefatos() / ("restrita-" + std::string(c.nome) + "-dps.xml");
        std::ofstream(arquivo, std::ios::binary) << nt009;
        const auto r = Xmllint(kSchemaRestrita, arquivo);
        EXPECT_EQ(r.codigoSaida, 0) << r.saida;

        bool valido = true;
        const std::string naRestrita = Recusas(kSchemaRestrita, oficial, kParaRestrita, c.nome, valido);
        EXPECT_FALSE(valido) << "o DPS de produção passou no leiaute NT 009";
        for (const auto& e : c.naRestrita)
            EXPECT_NE(naRestrita.find("}" + e), std::string::npos) << e << "\n" << naRestrita;
        const std::string naProducao = Recusas(kSchemaProducao, nt009, kParaProducao, c.nome, valido);
        EXPECT_FALSE(valido) << "o DPS NT 009 passou no leiaute de produção";
        for (const auto& e : c.naProducao)
            EXPECT_NE(naProducao.find("}" + e), std::string::npos) << e << "\n" << naProducao;
    }
    XmllintDoConjuntoInstalado();
}

}  // namespace
