// The full note's DPS in both layouts and the cancellation request, signed with the
// company's test certificate and checked by tools no one here wrote: xmlsec1 verifies
// each signature against the test CA, xmllint validates against the official schemas.
// The signed files stay under the artifacts folder with the CA beside them. The writer's own
// tree, signed in place as the provider issues it, gives the same bytes as its text signed.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "ferramentas_teste.h"
#include "tests/amostras/amostras_nacionais.h"

#include "dfe/FscDFeSSL.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "platform/FscUtil.h"
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace nfse_model;
namespace fs = std::filesystem;

const std::string kPki = NATIONAL_PKI_DIR;
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/";

using kovr_teste::PastaArtefatos;
using kovr_teste::Rodar;
void Gravar(const fs::path& arquivo, const std::string& texto) { kovr_teste::GravarArquivo(arquivo, texto); }

// xmlsec1 with the test CA as the only trust, the identifier attribute declared on `elemento`.
platform::ProcessResult Xmlsec1(const fs::path& arquivo, const std::string& elemento) {
    return Rodar("xmlsec1",
                 {"--verify", "--trusted-pem", kPki + "/ca.pem", "--id-attr:Id", elemento, arquivo.string()});
}

// The service's official schemas of restricted production (the NT 009 layout).
const std::string kSchemasNT009 = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01-producao-restrita/";

platform::ProcessResult Xmllint(const fs::path& arquivo, const std::string& schema,
                                const std::string& pasta = kSchemas) {
    return Rodar("xmllint", {"--noout", "--nonet", "--schema", pasta + schema, arquivo.string()});
}

class Assinatura : public ::testing::Test {
  protected:
    void SetUp() override {
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.SetArquivoPFX(kPki + "/empresa.pfx");
        ssl.SetSenha("senha123");
        ssl.CarregarCertificado();
    }
    dfe::TDFeSSL ssl;
};

struct CasoDPS {
    const char* nome;
    TFscTipoAmbiente ambiente;
    bool nt009;
    // Where its schemas are: the NT 009 layout has elements the official 1.01 schemas do not
    // know, and is checked against the program's NT 009 set.
    const std::string* esquemas;
};

class AssinaDPS : public Assinatura, public ::testing::WithParamInterface<CasoDPS> {};

TEST_P(AssinaDPS, Xmlsec1VerificaEXmllintValida) {
    const CasoDPS& c = GetParam();
    TNFSe nota;
    national::teste::PreencherNota(nota, c.nt009);
    national::TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &nota;
    w.Ambiente = c.ambiente;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = TVersaoNFSe::ve101;
    ASSERT_TRUE(w.GerarXml());
    const std::string dps = w.Documento().SalvarEmTexto();
    const std::string assinado = ssl.Assinar(dps, "DPS", "infDPS", "", "", "", "Id");

    EXPECT_EQ(assinado.find('\n'), std::string::npos);
    EXPECT_NE(assinado.find("<Reference URI=\"#" + nota.InfID.ID + "\">"), std::string::npos);
    const std::string fim = "</Signature></DPS>";
    ASSERT_GE(assinado.size(), fim.size());
    EXPECT_EQ(assinado.substr(assinado.size() - fim.size()), fim);

    const fs::path arquivo = PastaArtefatos() / (std::string(c.nome) + "-dps-signed.xml");
    Gravar(arquivo, assinado);
    auto v = Xmlsec1(arquivo, "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    EXPECT_NE(v.saida.find("OK"), std::string::npos) << v.saida;
    auto s = Xmllint(arquivo, "DPS_v1.01.xsd", *c.esquemas);
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // One changed value inside infDPS and the signature no longer holds.
    std::string alterado = assinado;
    const auto p = alterado.find("<vServ>10000.00</vServ>");
    ASSERT_NE(p, std::string::npos);
    alterado.replace(p, 23, "<vServ>10001.00</vServ>");
    const fs::path arquivoAlterado = PastaArtefatos() / (std::string(c.nome) + "-dps-alterado.xml.txt");
    Gravar(arquivoAlterado, alterado);
    EXPECT_NE(Xmlsec1(arquivoAlterado, "infDPS").codigoSaida, 0);
    fs::remove(arquivoAlterado);
}

INSTANTIATE_TEST_SUITE_P(Leiautes, AssinaDPS,
                         ::testing::Values(CasoDPS{"producao", TFscTipoAmbiente::taProducao, false, &kSchemas},
                                           CasoDPS{"producao-restrita", TFscTipoAmbiente::taHomologacao, true,
                                                   &kSchemasNT009}),
                         [](const auto& i) { return std::string(i.param.nt009 ? "ProducaoRestrita" : "Producao"); });

TEST_F(Assinatura, PedidoDeCancelamentoVerificaEValida) {
    national::TDadosPedRegEvento d;
    d.tpAmb = 1;
    d.verAplic = "Kovrinex 1.0";
    d.dhEvento = platform::EncodeDateTime(2026, 12, 11, 9, 15, 0);
    d.documentoAutor = "11905971000105";
    d.chNFSe = "33045572211905971000105000000000014625124504258429";
    d.tpEvento = TtpEvento::teCancelamento;
    d.cMotivo = 1;
    d.xMotivo = "Erro na emissao & no valor";
    const std::string pedido = national::GerarPedRegEvento(d);
    const std::string assinado = ssl.Assinar(pedido, "pedRegEvento", "infPedReg", "", "", "", "Id");
    EXPECT_NE(assinado.find("<Reference URI=\"#PRE" + national::IdPedRegEvento(d) + "\">"), std::string::npos);

    const fs::path arquivo = PastaArtefatos() / "cancelamento-pedRegEvento-signed.xml";
    Gravar(arquivo, assinado);
    auto v = Xmlsec1(arquivo, "infPedReg");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    auto s = Xmllint(arquivo, "pedRegEvento_v1.01.xsd");
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // A certificate from an authority the verifier does not trust is refused.
    auto r = Rodar("xmlsec1",
                   {"--verify", "--trusted-pem", kPki + "/ca2.pem", "--id-attr:Id", "infPedReg", arquivo.string()});
    EXPECT_NE(r.codigoSaida, 0) << r.saida;
}

// The DPS of `nota` in the national writer's tree, as the provider writes it before signing.
// Restricted production takes the NT 009 layout for the version 1.01 only; a DPS 1.00 keeps the
// layout of its version there.
std::unique_ptr<national::TNFSeW_PadraoNacional> Escrever(TNFSe& nota, TFscTipoAmbiente ambiente, TVersaoNFSe versao) {
    auto w = std::make_unique<national::TNFSeW_PadraoNacional>(nullptr);
    w->NFSe = &nota;
    w->Ambiente = ambiente;
    w->CodMunEmit = 3304557;
    w->VersaoNFSe = versao;
    if (versao == TVersaoNFSe::ve100) w->VersaoNTHomologacao = "0";
    w->GerarXml();
    return w;
}

// The text the provider signs when it does not sign the tree: the tree written out without
// line breaks, behind the UTF-8 declaration.
std::string TextoDaArvore(const national::TNFSeW_PadraoNacional& w) {
    std::string r(nfse_component::DeclaracaoUtf8);
    for (char c : platform::FscStr(w.Documento().SalvarEmTexto()))
        if (c != '\r' && c != '\n') r.push_back(c);
    return r;
}

// The official schema folder of a DPS of `versao` as the writer lays it out in `ambiente`.
std::string PastaDoEsquema(TFscTipoAmbiente ambiente, TVersaoNFSe versao) {
    if (versao == TVersaoNFSe::ve100) return std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.00/";
    return ambiente == TFscTipoAmbiente::taHomologacao ? kSchemasNT009 : kSchemas;
}

// The first element of that local name in document order, or null.
xmlNodePtr Elemento(xmlDocPtr doc, const char* nome) {
    std::function<xmlNodePtr(xmlNodePtr)> achar = [&](xmlNodePtr n) -> xmlNodePtr {
        for (; n != nullptr; n = n->next) {
            if (n->type == XML_ELEMENT_NODE && xmlStrEqual(n->name, reinterpret_cast<const xmlChar*>(nome))) return n;
            if (xmlNodePtr r = achar(n->children)) return r;
        }
        return nullptr;
    };
    return achar(xmlDocGetRootElement(doc));
}

// The DPS of a document (the document itself, or the one inside an NFS-e) as a document of
// its own, with its namespaces; empty when it has none.
std::string DPSDoDocumento(const std::string& texto) {
    xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return {};
    std::string r;
    if (xmlNodePtr dps = Elemento(doc, "DPS")) {
        xmlDocPtr so = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
        xmlNodePtr copia = xmlDocCopyNode(dps, so, 1);
        xmlDocSetRootElement(so, copia);
        xmlReconciliateNs(so, copia);
        xmlChar* saida = nullptr;
        int n = 0;
        xmlDocDumpMemoryEnc(so, &saida, &n, "UTF-8");
        if (saida != nullptr) r.assign(reinterpret_cast<const char*>(saida), static_cast<size_t>(n));
        xmlFree(saida);
        xmlFreeDoc(so);
    }
    xmlFreeDoc(doc);
    return r;
}

// xmllint's first line of complaint.
std::string PrimeiroErro(const std::string& saida) {
    std::istringstream linhas(saida);
    for (std::string l; std::getline(linhas, l);)
        if (l.find("fails to validate") == std::string::npos && !l.empty()) return l;
    return saida;
}

// One note written by the writer in `ambiente`, twice: once signed in its tree, once written
// out and signed as text. The two are the same bytes, and xmlsec1 verifies the first, kept in
// `saida`. The tree must pass the official schema of its environment; when it does not, and
// the note came from a document (`origem`) whose own DPS does not pass that schema either,
// the tree only carries the source's own values: that is said by name and the tree is left
// out of the artifacts, which hold only what follows the schemas.
void ArvoreAssinaComoOTexto(dfe::TDFeSSL& ssl, const std::string& nome, const std::function<void(TNFSe&)>& preencher,
                            TFscTipoAmbiente ambiente, TVersaoNFSe versao, const fs::path& saida = PastaArtefatos(),
                            const std::string* origem = nullptr) {
    TNFSe nota;
    preencher(nota);
    auto w = Escrever(nota, ambiente, versao);
    const std::string texto = TextoDaArvore(*w);
    std::string pelaArvore;
    EXPECT_TRUE(ssl.AssinarDocumento(w->Documento().Handle(), "DPS", "infDPS", "Id", pelaArvore));
    EXPECT_EQ(pelaArvore, ssl.Assinar(texto, "DPS", "infDPS", "", "", "", "Id"));

    // The C and pt_BR runs of a test write the same names: each a copy of its own, then renamed.
    const fs::path arquivo = saida / ("arvore-" + nome + "-signed.xml");
    const fs::path temp = arquivo.string() + "." + std::to_string(::getpid());
    Gravar(temp, pelaArvore);
    auto v = Xmlsec1(temp, "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;

    const std::string pasta = PastaDoEsquema(ambiente, versao);
    const std::string esquema = versao == TVersaoNFSe::ve100 ? "DPS_v1.00.xsd" : "DPS_v1.01.xsd";
    const auto s = Xmllint(temp, esquema, pasta);
    if (s.codigoSaida != 0 && origem != nullptr) {
        const fs::path dps = temp.string() + ".origem";
        Gravar(dps, DPSDoDocumento(*origem));
        const auto o = Xmllint(dps, esquema, pasta);
        fs::remove(dps);
        if (o.codigoSaida != 0) {
            std::cout << nome << ": o DPS do próprio documento não segue o esquema de " << pasta << " ("
                      << PrimeiroErro(o.saida) << "); a árvore dele fica fora dos artefatos\n";
            fs::remove(temp);
            fs::remove(arquivo);
            return;
        }
    }
    EXPECT_EQ(s.codigoSaida, 0) << nome << ": " << s.saida;
    fs::rename(temp, arquivo);
}

// Every DPS and NFS-e of the folders read into a note and written in the layout of its own
// environment (a DPS of restricted production, tpAmb 2, in the restricted-production layout,
// as the provider writes it there), then checked as above. A document that cannot be judged
// is a failure naming it with the reason; the others are still judged. The names judged.
std::vector<std::string> ArvoreAssinaComoOTextoEmCada(dfe::TDFeSSL& ssl, const std::vector<fs::path>& pastas,
                                                      const fs::path& saida = PastaArtefatos()) {
    std::vector<std::string> julgados;
    for (const auto& pasta : pastas)
        for (const auto& arquivo : kovr_amostras::Arquivos(pasta)) {
            const kovr_amostras::Documento d = kovr_amostras::Ler(arquivo);
            if (d.tipo != kovr_amostras::Tipo::dps && d.tipo != kovr_amostras::Tipo::nfse) continue;
            SCOPED_TRACE(d.nome);
            const auto ambiente =
                kovr_amostras::ProducaoRestrita(d) ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
            const bool julgado = kovr_amostras::Julgar(d, [&] {
                ArvoreAssinaComoOTexto(
                    ssl, arquivo.stem().string(),
                    [&](TNFSe& n) {
                        national::TNFSeR_PadraoNacional r(nullptr);
                        r.NFSe = &n;
                        r.Arquivo = d.texto;
                        ASSERT_TRUE(r.LerXml());
                    },
                    ambiente, d.versao == "1.00" ? TVersaoNFSe::ve100 : TVersaoNFSe::ve101, saida, &d.texto);
            });
            if (julgado) julgados.push_back(d.nome);
        }
    return julgados;
}

// The full note in both layouts and every DPS and NFS-e of the samples (and of their extra
// shapes), each in its own environment's layout.
TEST_F(Assinatura, ArvoreDoGeradorAssinaComoOTextoEmCadaAmostra) {
    {
        SCOPED_TRACE("nota-completa");
        ArvoreAssinaComoOTexto(
            ssl, "nota-completa", [](TNFSe& n) { national::teste::PreencherNota(n, false); },
            TFscTipoAmbiente::taProducao, TVersaoNFSe::ve101);
    }
    {
        SCOPED_TRACE("nota-completa-nt009");
        ArvoreAssinaComoOTexto(
            ssl, "nota-completa-nt009", [](TNFSe& n) { national::teste::PreencherNota(n, true); },
            TFscTipoAmbiente::taHomologacao, TVersaoNFSe::ve101);
    }
    const auto julgados =
        ArvoreAssinaComoOTextoEmCada(ssl, {kovr_amostras::PastaAmostras(), kovr_amostras::PastaExtras()});
    EXPECT_GE(julgados.size(), 4u);
}

// Documents the iteration has never seen, in a copy of the samples folder: a DPS of restricted
// production in the NT 009 layout, with the groups only that layout has (the base adjustment
// vAjusteBC, the property of a lease), and an NFS-e of the same layout issued under an
// alphanumeric CNPJ. Each is judged to the end, in the layout of its environment.
TEST_F(Assinatura, ArvoreAssinaComoOTextoNosDocumentosNovosDaPasta) {
    const std::vector<std::string> novos = {"dps-1.01-nt009-producao-restrita.xml", "nfse-1.01-cnpj-alfanumerico.xml"};
    std::vector<std::pair<std::string, std::string>> mais;
    for (const auto& nome : novos)
        mais.push_back({nome, kovr_amostras::LerArquivo(kovr_amostras::PastaCasos() / nome)});
    const fs::path saida = PastaArtefatos() / "amostras-com-novos";
    const fs::path copia = kovr_amostras::CopiaComExtras(saida / ("pasta-" + std::to_string(::getpid())), mais);
    const auto julgados = ArvoreAssinaComoOTextoEmCada(ssl, {copia}, saida);
    for (const auto& nome : novos) {
        EXPECT_NE(std::find(julgados.begin(), julgados.end(), nome), julgados.end()) << nome;
        // The DPS signed, against the schemas of restricted production.
        const fs::path assinado = saida / ("arvore-" + fs::path(nome).stem().string() + "-signed.xml");
        auto s = Xmllint(assinado, "DPS_v1.01.xsd", kSchemasNT009);
        EXPECT_EQ(s.codigoSaida, 0) << nome << ": " << s.saida;
    }
    fs::remove_all(copia);
}

// Trees whose text would read back as another tree, and set-ups that sign only text: the
// tree is not signed and comes back as it was, for the provider to sign its text. The rows
// signed in the tree (as the writer made it, and with what the text escapes or keeps as it
// is) give the bytes of the text route.
TEST_F(Assinatura, ArvoreQueOTextoLeriaDiferenteFicaParaOTexto) {
    auto x = [](const char* t) { return reinterpret_cast<const xmlChar*>(t); };
    struct Caso {
        const char* nome;
        std::function<void(xmlDocPtr, dfe::TDFeSSL&)> mudar;
        bool naArvore;
    };
    const std::vector<Caso> casos = {
        {"como o gerador escreveu", [](xmlDocPtr, dfe::TDFeSSL&) {}, true},
        {"texto com escapes e acentos",
         [&](xmlDocPtr d, dfe::TDFeSSL&) {
             xmlNodeAddContent(Elemento(d, "xDescServ"), x(" a < b & c > d \"e\" 'f'\tg \xC3\xA7\xC3\xA3o"));
         },
         true},
        {"atributo com escapes e acentos",
         [&](xmlDocPtr d, dfe::TDFeSSL&) {
             xmlSetProp(Elemento(d, "serv"), x("obs"), x("a < b & c > d \"e\" 'f'\tg \xC3\xA7\xC3\xA3o"));
         },
         true},
        {"namespace com prefixo declarado",
         [&](xmlDocPtr d, dfe::TDFeSSL&) {
             xmlNewNs(xmlDocGetRootElement(d), x("http://www.w3.org/2001/XMLSchema-instance"), x("xsi"));
         },
         true},
        {"quebra de linha num texto",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlNodeAddContent(Elemento(d, "xDescServ"), x("\nsegunda linha")); }, false},
        {"retorno de carro num atributo",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlSetProp(xmlDocGetRootElement(d), x("versao"), x("1.01\r")); }, false},
        {"seção CDATA",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlAddChild(Elemento(d, "xDescServ"), xmlNewCDataBlock(d, x("a<b"), 3)); },
         false},
        {"comentário", [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlAddChild(Elemento(d, "serv"), xmlNewComment(x("c"))); },
         false},
        {"texto que não é UTF-8",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlNodeAddContent(Elemento(d, "xDescServ"), x("S\xE3o")); }, false},
        {"elemento com prefixo no nome",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlNewChild(Elemento(d, "serv"), nullptr, x("p:extra"), x("1")); }, false},
        {"atributo com namespace",
         [&](xmlDocPtr d, dfe::TDFeSSL&) {
             xmlNodePtr raiz = xmlDocGetRootElement(d);
             xmlNsPtr ns = xmlNewNs(raiz, x("http://www.w3.org/2001/XMLSchema-instance"), x("xsi"));
             xmlSetNsProp(Elemento(d, "infDPS"), ns, x("type"), x("t"));
         },
         false},
        {"sem identificador", [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlUnsetProp(Elemento(d, "infDPS"), x("Id")); }, false},
        {"identificador com aspas",
         [&](xmlDocPtr d, dfe::TDFeSSL&) { xmlSetProp(Elemento(d, "infDPS"), x("Id"), x("DPS\"1")); }, false},
        {"já assinado",
         [&](xmlDocPtr d, dfe::TDFeSSL&) {
             xmlNodePtr s = xmlNewChild(xmlDocGetRootElement(d), nullptr, x("Signature"), nullptr);
             xmlSetNs(s, xmlNewNs(s, x("http://www.w3.org/2000/09/xmldsig#"), nullptr));
         },
         false},
        {"gancho antes de assinar",
         [](xmlDocPtr, dfe::TDFeSSL& s) {
             s.AntesDeAssinar = [](std::string&, const std::string&, const std::string&, const std::string&,
                                   const std::string&, const std::string&) {};
         },
         false},
        {"C14N exclusiva", [](xmlDocPtr, dfe::TDFeSSL& s) { s.SSLC14NMode = dfe::TSSLC14NMode::cmC14N_EXCLUSIVE; },
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dfe::TDFeSSL outro;
        outro.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        outro.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        outro.SetArquivoPFX(kPki + "/empresa.pfx");
        outro.SetSenha("senha123");
        outro.CarregarCertificado();
        TNFSe nota;
        national::teste::PreencherNota(nota, false);
        auto w = Escrever(nota, TFscTipoAmbiente::taProducao, TVersaoNFSe::ve101);
        xmlDocPtr doc = w->Documento().Handle();
        c.mudar(doc, outro);
        const std::string antes = w->Documento().SalvarEmTexto();
        const std::string texto = TextoDaArvore(*w);
        std::string assinado;
        EXPECT_EQ(outro.AssinarDocumento(doc, "DPS", "infDPS", "Id", assinado), c.naArvore);
        if (c.naArvore) {
            EXPECT_EQ(assinado, outro.Assinar(texto, "DPS", "infDPS", "", "", "", "Id"));
            continue;
        }
        EXPECT_TRUE(assinado.empty());
        EXPECT_EQ(w->Documento().SalvarEmTexto(), antes);
    }
}

}  // namespace
