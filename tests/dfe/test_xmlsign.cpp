// The enveloped signature of the national layout, checked with xmlsec1, and the
// validation against the national schemas, checked against xmllint.
#include "nfse_model/FscXmlDocument.h"

#include <gtest/gtest.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>

#include <filesystem>

#include "dfe/FscDFeConfianca.h"
#include "dfe/FscDFeSSL.h"
#include "dfe/FscDFeXmlSign.h"
#include "apoio_dfe.h"
#include "platform/Codec.h"
#include "platform/Text.h"
#include "tests/amostras/amostras_nacionais.h"

using namespace dfe;
using dfe_test::Pki;

namespace {

const std::string kSamples = std::string(KOVR_SHARED_DIR) + "/samples/nfse-nacional";
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional";

std::size_t Conta(const std::string& s, const std::string& parte) {
    std::size_t n = 0;
    for (auto p = s.find(parte); p != std::string::npos; p = s.find(parte, p + 1)) ++n;
    return n;
}

// xmlsec1 --verify with the test CA, the identifier attribute declared on `elemento`.
platform::ProcessResult Verificar(const std::string& arquivo, const std::string& elemento) {
    return dfe_test::Rodar("xmlsec1", {"--verify", "--trusted-pem", Pki("ca.pem"), "--id-attr:Id", elemento, arquivo});
}

class Assinatura : public ::testing::Test {
  protected:
    void SetUp() override { dfe_test::ConfigurarA1(ssl); }
    TDFeSSL ssl;
    dfe_test::PastaTemp tmp;
};

struct CasoDoc {
    const char* amostra;
    const char* raiz;
    const char* assinado;
    const char* artefato;
};

class AssinaAmostras : public ::testing::TestWithParam<CasoDoc> {};

TEST_P(AssinaAmostras, VerificaComXmlsec1) {
    const CasoDoc& c = GetParam();
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string xml = dfe_test::LerAmostra(kSamples + "/" + c.amostra);
    const std::string assinado = ssl.Assinar(xml, c.raiz, c.assinado);

    EXPECT_EQ(assinado.find('\n'), std::string::npos);
    EXPECT_EQ(assinado.find('\r'), std::string::npos);
    EXPECT_EQ(Conta(assinado, "<Signature "), 1u);
    const std::string declaracao = xml.substr(0, xml.find("?>") + 2);
    EXPECT_EQ(assinado.rfind(declaracao, 0), 0u) << assinado.substr(0, 80);  // the sample's own declaration
    // The signature is the root's last child.
    const std::string fimRaiz = std::string("</Signature></") + c.raiz + ">";
    EXPECT_EQ(assinado.substr(assinado.size() - fimRaiz.size()), fimRaiz);
    EXPECT_NE(assinado.find("<Reference URI=\"#" + ExtrairURI(xml, c.raiz, "") + "\">"), std::string::npos);

    const std::string arquivo = dfe_test::PastaArtefatos() + "/" + c.artefato;
    dfe_test::GravarArquivo(arquivo, assinado);
    std::filesystem::copy_file(Pki("ca.pem"), dfe_test::PastaArtefatos() + "/test-ca.pem",
                               std::filesystem::copy_options::overwrite_existing);
    auto r = Verificar(arquivo, c.assinado);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("OK"), std::string::npos) << r.saida;

    // Re-signing leaves exactly one signature, and it still verifies.
    const std::string reassinado = ssl.Assinar(assinado, c.raiz, c.assinado);
    EXPECT_EQ(Conta(reassinado, "<Signature "), 1u);
    dfe_test::GravarArquivo(arquivo + ".tmp", reassinado);
    EXPECT_EQ(Verificar(arquivo + ".tmp", c.assinado).codigoSaida, 0);
    std::filesystem::remove(arquivo + ".tmp");

    // The signer's own verification agrees, and sees a change.
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(reassinado, msg, c.assinado)) << msg;
    std::string alterado = reassinado;
    alterado.replace(alterado.find("<tpAmb>"), 8, "<tpAmb>9");
    alterado.erase(alterado.find("</tpAmb>") - 1, 1);
    EXPECT_FALSE(ssl.ValidarAssinatura(alterado, msg, c.assinado));
    EXPECT_EQ(msg, std::string("DigestValue não confere. Conteúdo de \"") + c.assinado + "\" foi alterado");
    dfe_test::PastaTemp tmp;
    dfe_test::GravarArquivo(tmp / "alterado.xml", alterado);
    EXPECT_NE(Verificar(tmp / "alterado.xml", c.assinado).codigoSaida, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Amostras, AssinaAmostras,
    ::testing::Values(CasoDoc{"dps-1.00-regime-normal.xml", "DPS", "infDPS", "regime-normal-dps-signed.xml"},
                      CasoDoc{"dps-1.00-prestador-cpf.xml", "DPS", "infDPS", "prestador-cpf-dps-signed.xml"},
                      CasoDoc{"dps-1.00-simples-nacional.xml", "DPS", "infDPS", "simples-nacional-dps-signed.xml"},
                      CasoDoc{"dps-1.01-regime-normal-ibscbs.xml", "DPS", "infDPS", "ibscbs-dps-signed.xml"},
                      CasoDoc{"pedRegEvento-1.00-cancelamento.xml", "pedRegEvento", "infPedReg",
                              "cancelamento-pedRegEvento-signed.xml"}),
    [](const auto& i) { return platform::OnlyAlphaNum(i.param.artefato); });

const std::string kDpsCurto =
    "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.00\">\r\n"
    "  <infDPS Id=\"DPS123\">\n    <tpAmb>2</tpAmb>\r    <xNome>Ação &amp; Cia</xNome>\n  </infDPS>\n</DPS>";

TEST_F(Assinatura, DocumentoSemDeclaracaoFicaSemDeclaracao) {
    const std::string r = ssl.Assinar(kDpsCurto, "DPS", "infDPS", "", "", "", "Id");
    EXPECT_EQ(r.rfind("<DPS ", 0), 0u) << r;
    EXPECT_EQ(r.find('\n'), std::string::npos);
    EXPECT_EQ(r.find('\r'), std::string::npos);
    EXPECT_NE(r.find("<Reference URI=\"#DPS123\">"), std::string::npos);
    EXPECT_NE(r.find("Ação &amp; Cia"), std::string::npos);  // UTF-8 kept as is
    const auto dv = r.find("<DigestValue>") + 13;
    EXPECT_EQ(r.find("</DigestValue>") - dv, 28u);
    EXPECT_NE(r.find("<X509Certificate>" + ssl.DadosCertificado().CertificadoBase64 + "</X509Certificate>"),
              std::string::npos);
    dfe_test::GravarArquivo(tmp / "curto.xml", r);
    auto v = Verificar(tmp / "curto.xml", "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
}

TEST_F(Assinatura, DeclaracaoDeOutraCodificacaoSai) {
    const std::string r = ssl.Assinar("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>" + kDpsCurto, "DPS", "infDPS");
    EXPECT_EQ(r.rfind("<DPS ", 0), 0u) << r.substr(0, 60);
    EXPECT_EQ(Conta(r, "<?xml"), 0u);
}

TEST_F(Assinatura, Sha256) {
    ssl.SSLDgst = TSSLDgst::dgstSHA256;
    const std::string r = ssl.Assinar(kDpsCurto, "DPS", "infDPS");
    EXPECT_NE(r.find("http://www.w3.org/2001/04/xmldsig-more#rsa-sha256"), std::string::npos);
    EXPECT_NE(r.find("http://www.w3.org/2001/04/xmlenc#sha256"), std::string::npos);
    const auto dv = r.find("<DigestValue>") + 13;
    EXPECT_EQ(r.find("</DigestValue>") - dv, 44u);
    dfe_test::GravarArquivo(tmp / "sha256.xml", r);
    auto v = Verificar(tmp / "sha256.xml", "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
}

TEST_F(Assinatura, C14NExclusivo) {
    ssl.SSLC14NMode = TSSLC14NMode::cmC14N_EXCLUSIVE;
    const std::string r = ssl.Assinar(kDpsCurto, "DPS", "infDPS");
    EXPECT_NE(r.find("http://www.w3.org/2001/10/xml-exc-c14n#"), std::string::npos);
    dfe_test::GravarArquivo(tmp / "exc.xml", r);
    auto v = Verificar(tmp / "exc.xml", "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
}

TEST_F(Assinatura, DocumentoInteiroEmC14NExclusivo) {
    // No identifier: the reference is the whole document, digested by the canonicalisation
    // its transform names, so an unused namespace on the root does not break it.
    ssl.SSLC14NMode = TSSLC14NMode::cmC14N_EXCLUSIVE;
    const std::string r = ssl.Assinar(
        "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
        "<infDPS><tpAmb>2</tpAmb></infDPS></DPS>",
        "DPS", "");
    EXPECT_NE(r.find("<Reference URI=\"\">"), std::string::npos) << r;
    dfe_test::GravarArquivo(tmp / "inteiro.xml", r);
    auto v = dfe_test::Rodar("xmlsec1", {"--verify", "--insecure", tmp / "inteiro.xml"});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(r, msg, "")) << msg;
}

TEST_F(Assinatura, AtributosDeIdentificacaoDaAssinatura) {
    const std::string r = ssl.Assinar(kDpsCurto, "DPS", "infDPS", "", "", " Id=\"Sig1\"", "", " Id=\"Val1\"");
    EXPECT_NE(r.find("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\" Id=\"Sig1\">"), std::string::npos);
    EXPECT_NE(r.find("<SignatureValue Id=\"Val1\">"), std::string::npos);
}

// The signature built in place is, value for value, the template of MontarModeloAssinatura
// for every canonicalisation and digest, and each verifies with xmlsec1; with identifiers
// the template text is still what is appended.
TEST_F(Assinatura, ElementosSaoOsDoModelo) {
    struct Caso {
        TSSLC14NMode modo;
        TSSLDgst dgst;
        const char* idAssinatura;
        const char* idValor;
    };
    const Caso casos[] = {
        {TSSLC14NMode::cmC14N_1_0, TSSLDgst::dgstSHA1, "", ""},
        {TSSLC14NMode::cmC14N_1_0, TSSLDgst::dgstSHA256, "", ""},
        {TSSLC14NMode::cmC14N_EXCLUSIVE, TSSLDgst::dgstSHA1, "", ""},
        {TSSLC14NMode::cmC14N_EXCLUSIVE, TSSLDgst::dgstSHA512, "", ""},
        {TSSLC14NMode::cmC14N_1_0, TSSLDgst::dgstSHA256, " Id=\"S1\"", " Id=\"V1\""},
    };
    auto esvaziar = [](std::string t, const std::string& elemento) {
        const std::string abre = "<" + elemento, fecha = "</" + elemento + ">";
        const auto a = t.find('>', t.find(abre)) + 1;
        return t.erase(a, t.find(fecha, a) - a);
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.idAssinatura) + " dgst " + std::to_string(static_cast<int>(c.dgst)));
        ssl.SSLC14NMode = c.modo;
        ssl.SSLDgst = c.dgst;
        const std::string r = ssl.Assinar(kDpsCurto, "DPS", "infDPS", "", "", c.idAssinatura, "", c.idValor);
        const auto inicio = r.find("<Signature ");
        ASSERT_NE(inicio, std::string::npos);
        std::string assinatura = r.substr(inicio, r.find("</Signature>") + 12 - inicio);
        for (const char* e : {"DigestValue", "SignatureValue", "X509Certificate"}) assinatura = esvaziar(assinatura, e);
        EXPECT_EQ(assinatura, MontarModeloAssinatura(ExtrairURI(kDpsCurto, "DPS", ""), true, c.idAssinatura, c.modo,
                                                     c.idValor, c.dgst));
        dfe_test::GravarArquivo(tmp / "modelo.xml", r);
        const auto v = Verificar(tmp / "modelo.xml", "infDPS");
        EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    }
}

TEST_F(Assinatura, EntidadeExternaNaoELida) {
    const std::string segredo = tmp / "segredo.txt";
    dfe_test::GravarArquivo(segredo, "CONTEUDO-SECRETO");
    const std::string xml =
        "<!DOCTYPE DPS [<!ENTITY x SYSTEM \"file://" + segredo +
        "\">]><DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS Id=\"DPS1\"><a>&x;</a></infDPS></DPS>";
    std::string r;
    try {
        r = ssl.Assinar(xml, "DPS", "infDPS");
    } catch (const EFscDFeException&) {
    }
    EXPECT_EQ(r.find("CONTEUDO-SECRETO"), std::string::npos);
}

TEST_F(Assinatura, Erros) {
    struct Caso {
        std::string xml, raiz, assinado, inicio;
    };
    const std::vector<Caso> casos = {
        {"<DPS><infDPS Id=\"A1\"><x></infDPS></DPS>", "DPS", "infDPS",
         "Erro: Falha ao interpretar o XML \"xmlParseDoc\" --> "},
        {"<DPS><infDPS Id=\"A1\"/></DPS>", "DPS", "infOutro", "Erro: Falha ao localizar o nó de Assinatura"},
        {"<DPS><infDPS Id=\"A1\"/></DPS>", "NaoHa", "infDPS", "Nenhum elemento encontrado"},
        {"<DPS><infDPS Id='A1'/></DPS>", "DPS", "infDPS", "Não encontrei inicio do URI: aspas inicial"},
    };
    for (const auto& c : casos) {
        try {
            ssl.Assinar(c.xml, c.raiz, c.assinado);
            ADD_FAILURE() << c.xml;
        } catch (const EFscDFeException& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.inicio, 0), 0u) << e.what();
        }
    }
}

TEST(ExtrairURI, Tabela) {
    struct Caso {
        const char* xml;
        const char* elemento;
        const char* atributo;
        const char* id;
    };
    const Caso casos[] = {
        {"<DPS><infDPS Id=\"DPS123\"/></DPS>", "infDPS", "", "DPS123"},
        {"<a Id=\"um\"><b Id=\"dois\"/></a>", "b", "Id", "dois"},
        {"<a Id=\"um\"><b Id=\"dois\"/></a>", "", "", "um"},
        {"<a><b Chave=\"k1\"/></a>", "b", "Chave", "k1"},
        {"<a><b/></a>", "b", "", ""},
        {"<a Id='x' b=\"y\"/>", "a", "", "y"},
    };
    for (const auto& c : casos) EXPECT_EQ(ExtrairURI(c.xml, c.elemento, c.atributo), c.id) << c.xml;
    EXPECT_THROW(ExtrairURI("<a Id='x'/>", "a", ""), EFscDFeException);
}

// libxml2's inclusive canonical form (without comments) of the subtree of `no`.
int EscreveC14N(void* ctx, const char* b, int n) {
    static_cast<std::string*>(ctx)->append(b, static_cast<std::size_t>(n));
    return n;
}
int FechaC14N(void*) { return 0; }
int NaSubarvore(void* alvo, xmlNodePtr node, xmlNodePtr parent) {
    xmlNodePtr b = node->type == XML_NAMESPACE_DECL ? parent : node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    for (; b != nullptr; b = b->parent)
        if (b == alvo) return 1;
    return 0;
}
std::string C14NDaLibxml2(xmlDocPtr doc, xmlNodePtr no) {
    std::string out;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(EscreveC14N, FechaC14N, &out, nullptr);
    xmlC14NExecute(doc, NaSubarvore, no, XML_C14N_1_0, nullptr, 0, buf);
    xmlOutputBufferClose(buf);
    return out;
}

// Every element of every shared sample and extra, and hand-made documents with prefixes,
// redeclared and undeclared namespaces, escapes, CDATA and inherited xml: attributes: the
// direct canonical form is byte for byte libxml2's, or it declines (and libxml2 writes it).
TEST(CanonicoDireto, IgualAoDaLibxml2EmCadaElemento) {
    std::vector<std::pair<std::string, std::string>> textos;
    for (const auto& pasta : {kovr_amostras::PastaAmostras(), kovr_amostras::PastaExtras()})
        for (const auto& a : kovr_amostras::Arquivos(pasta))
            if (a.extension() == ".xml") textos.emplace_back(a.filename().string(), kovr_amostras::LerArquivo(a));
    const std::pair<const char*, const char*> feitos[] = {
        {"prefixos",
         "<r xmlns='urn:a' xmlns:b='urn:b' xmlns:c='urn:c'><b:x c:z='1' a='2' b:y='3'><y xmlns='urn:a'/>"
         "<z xmlns=''><w xmlns='urn:w'/></z><b:q xmlns:b='urn:b2'/></b:x></r>"},
        {"escapes", "<r a='&amp;&lt;&quot;&#9;&#10;&#13;&gt;'>&amp;&lt;&gt;&#13;\"'<![CDATA[<&>]]>\n  </r>"},
        {"xml-lang", "<r xml:lang='pt'><s><t xml:space='preserve'>x</t></s></r>"},
        {"comentario", "<r><s><!-- c --><t/></s><?pi x?></r>"},
        {"vazio", "<r><s/><t></t></r>"},
        {"utf8", "<r n='S\xC3\xA3o'>Jo\xC3\xA3o \xE2\x82\xAC</r>"},
    };
    for (const auto& [nome, xml] : feitos) textos.emplace_back(nome, xml);
    int comparados = 0, recusados = 0;
    for (const auto& [nome, xml] : textos) {
        xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (doc == nullptr) continue;  // the samples meant to be bad
        std::vector<xmlNodePtr> pilha{xmlDocGetRootElement(doc)};
        while (!pilha.empty()) {
            xmlNodePtr n = pilha.back();
            pilha.pop_back();
            for (xmlNodePtr c = n->children; c != nullptr; c = c->next)
                if (c->type == XML_ELEMENT_NODE) pilha.push_back(c);
            std::string direto = "intocado";
            if (!CanonizarElementoSimples(n, direto)) {
                EXPECT_EQ(direto, "intocado") << nome;
                ++recusados;
                continue;
            }
            ASSERT_EQ(direto, C14NDaLibxml2(doc, n)) << nome << " " << reinterpret_cast<const char*>(n->name);
            ++comparados;
        }
        xmlFreeDoc(doc);
    }
    EXPECT_GT(comparados, 500);
    EXPECT_GT(recusados, 0);  // the comment, the processing instruction and xml:lang above
}

TEST(Modelo, ElementoVazioSemEspacos) {
    const std::string m = MontarModeloAssinatura("X1", true, "", TSSLC14NMode::cmC14N_1_0, "");
    EXPECT_EQ(m.rfind("<Signature xmlns=\"http://www.w3.org/2000/09/xmldsig#\"><SignedInfo>", 0), 0u);
    EXPECT_EQ(m.find(' ', m.find("<Transforms>")), m.find("Algorithm", m.find("<Transforms>")) - 1);
    EXPECT_NE(m.find("<Reference URI=\"#X1\">"), std::string::npos);
    EXPECT_NE(m.find("<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>"), std::string::npos);
    EXPECT_NE(MontarModeloAssinatura("", false, "", TSSLC14NMode::cmC14N_1_0, "").find("<Reference URI=\"\">"),
              std::string::npos);
}

// ---------------------------------------------------------------------------
// Schemas: every sample against the schema of its kind and version, with xmllint's answer.

// The schema of a document by its root element and version, in the set of its environment (a
// document 1.01 of restricted production, tpAmb 2, against that environment's set); a file that
// is not a document (only one named as meant to be bad) is checked against the NFS-e schema.
std::string SchemaDe(const kovr_amostras::Documento& d) {
    if (d.tipo == kovr_amostras::Tipo::ruim) return kSchemas + "/1.01/NFSe_v1.01.xsd";
    const std::string conjunto =
        d.versao == "1.01" && kovr_amostras::ProducaoRestrita(d) ? "1.01-producao-restrita" : d.versao;
    return kSchemas + "/" + conjunto + "/" + d.raiz + "_v" + d.versao + ".xsd";
}

TEST(Schema, AmostrasComOMesmoVereditoDoXmllint) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    int vistas = 0;
    for (const auto& arquivo : kovr_amostras::Arquivos(kovr_amostras::PastaAmostras())) {
        const kovr_amostras::Documento d = kovr_amostras::Ler(arquivo);
        const std::string& nome = d.nome;
        if (d.tipo == kovr_amostras::Tipo::ruim && !d.marcadoRuim) {
            ADD_FAILURE() << nome << ": " << d.motivo;
            continue;
        }
        const std::string schema = SchemaDe(d);
        if (!std::filesystem::exists(schema)) {
            ADD_FAILURE() << nome << ": não julgado: sem o schema " << schema;
            continue;
        }
        ++vistas;
        std::string msg = "não tocado";
        const bool ok = ssl.Validar(d.texto, schema, msg);
        auto lint = dfe_test::Rodar("xmllint", {"--noout", "--nonet", "--schema", schema, arquivo.string()});
        EXPECT_EQ(ok, lint.codigoSaida == 0) << nome << ": " << msg << "\n" << lint.saida;
        if (ok) {
            EXPECT_TRUE(msg.empty()) << nome;
        } else {
            EXPECT_EQ(msg.rfind(d.tipo == kovr_amostras::Tipo::ruim ? "Erro: Falha ao interpretar o XML" : " --> ", 0),
                      0u)
                << nome << ": " << msg;
        }
    }
    EXPECT_GE(vistas, 7);
}

TEST(Schema, DpsSemElementoObrigatorio) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    std::string xml = dfe_test::LerArquivo(kSamples + "/dps-1.00-regime-normal.xml");
    const auto a = xml.find("<tpAmb>");
    xml.erase(a, xml.find("</tpAmb>") + 8 - a);
    std::string msg;
    EXPECT_FALSE(ssl.Validar(xml, kSchemas + "/1.00/DPS_v1.00.xsd", msg));
    EXPECT_EQ(msg.rfind(" --> 1871 - ", 0), 0u) << msg;
    EXPECT_NE(msg.find("tpAmb"), std::string::npos) << msg;
}

TEST(Schema, DpsAssinadoAquiPassaNoSchema) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string xml =
        ssl.Assinar(dfe_test::LerAmostra(kSamples + "/dps-1.01-regime-normal-ibscbs.xml"), "DPS", "infDPS");
    std::string msg;
    EXPECT_TRUE(ssl.Validar(xml, kSchemas + "/1.01/DPS_v1.01.xsd", msg)) << msg;
}

TEST(Schema, ArquivoDeSchemaAusenteOuInvalido) {
    TDFeSSL ssl;
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    std::string msg;
    try {
        ssl.Validar("<a/>", "", msg);
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo de Schema não especificado");
    }
    try {
        ssl.Validar("<a/>", "/nao/existe.xsd", msg);
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "Arquivo \n/nao/existe.xsd\nNão encontrado");
    }
    dfe_test::PastaTemp tmp;
    dfe_test::GravarArquivo(tmp / "ruim.xsd",
                            "<xs:schema xmlns:xs=\"http://www.w3.org/2001/XMLSchema\"><xs:element/></xs:schema>");
    EXPECT_FALSE(ssl.Validar("<a/>", tmp / "ruim.xsd", msg));
    EXPECT_EQ(msg.rfind("Erro: Schema inválido --> ", 0), 0u) << msg;
}

}  // namespace

// ---------------------------------------------------------------------------
// The signature check of received documents against xmlsec1, variant by variant: documents
// signed here and documents signed by xmlsec1 from templates of other canonicalisations,
// each edited after signing; xmlsec1's verdict is the expected one.

namespace {

const std::string kDsig = "http://www.w3.org/2000/09/xmldsig#";
const std::string kExc = "http://www.w3.org/2001/10/xml-exc-c14n#";
const std::string kExcComentarios = "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
const std::string kC14NComentarios = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments";
const std::string kC14N11 = "http://www.w3.org/2006/12/xml-c14n11";

std::string PastaXmlSign() {
    const std::string p = std::string(KOVR_ARTIFACTS_DIR) + "/xmlsign";
    std::filesystem::create_directories(p);
    return p;
}

// The national NFS-e sample without its signature: its DPS is not signed.
std::string NFSeSemAssinatura() {
    std::string x = dfe_test::LerArquivo(kSamples + "/nfse-1.00-prestador-cpf-signed.xml");
    const auto a = x.rfind("<Signature ");
    x.erase(a, x.find("</Signature>", a) + 12 - a);
    return x;
}

// xmlsec1 signs `xml` with a template of the given canonicalisation (for the reference and
// SignedInfo alike) placed as the last child of the root.
std::string AssinarComXmlsec(const std::string& xml, const std::string& raiz, const std::string& elemento,
                             const std::string& c14n, const std::string& prefixos, const std::string& nome) {
    const std::string inclusivos =
        prefixos.empty() ? "" : "<InclusiveNamespaces xmlns=\"" + kExc + "\" PrefixList=\"" + prefixos + "\"/>";
    const std::string modelo =
        "<Signature xmlns=\"" + kDsig + "\"><SignedInfo><CanonicalizationMethod Algorithm=\"" + c14n + "\">" +
        inclusivos +
        "</CanonicalizationMethod><SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256\"/>"
        "<Reference URI=\"" +
        (elemento.empty() ? "" : "#" + ExtrairURI(xml, elemento, "Id")) + "\"><Transforms><Transform Algorithm=\"" +
        kDsig + "enveloped-signature\"/><Transform Algorithm=\"" + c14n + "\">" + inclusivos +
        "</Transform></Transforms><DigestMethod Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
        "<DigestValue/></Reference></SignedInfo><SignatureValue/><KeyInfo><X509Data><X509Certificate/></X509Data>"
        "</KeyInfo></Signature>";
    std::string tpl = xml;
    tpl.insert(tpl.rfind("</" + raiz + ">"), modelo);
    const std::string entrada = PastaXmlSign() + "/" + nome + "-modelo.xml";
    const std::string saida = PastaXmlSign() + "/" + nome + ".xml";
    dfe_test::GravarArquivo(entrada, tpl);
    std::vector<std::string> args = {"--sign", "--privkey-pem", Pki("empresa.key") + "," + Pki("empresa.pem")};
    if (!elemento.empty()) args.insert(args.end(), {"--id-attr:Id", elemento});
    args.insert(args.end(), {"--output", saida, entrada});
    auto r = dfe_test::Rodar("xmlsec1", args);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    return dfe_test::LerArquivo(saida);
}

// xmlsec1's verdict on the signature that sits beside `elemento` (its own, if it has one).
bool VereditoXmlsec(const std::string& arquivo, const std::string& elemento, std::string& saida) {
    auto r =
        dfe_test::Rodar("xmlsec1", {"--verify", "--insecure", "--id-attr:Id", elemento, "--node-xpath",
                                    "//*[local-name()='" + elemento + "']/../*[local-name()='Signature']", arquivo});
    saida = r.saida;
    return r.codigoSaida == 0;
}

struct Documento {
    std::string nome, xml, raiz;
    std::vector<std::string> elementos;  // the elements checked
};

// The documents: DPS and NFS-e signed here (inclusive and exclusive C14N, the NFS-e with and
// without a signed DPS inside) and NFS-e signed by xmlsec1 (exclusive and inclusive C14N with
// comments, exclusive with an InclusiveNamespaces prefix list, canonical XML 1.1).
std::vector<Documento> Documentos() {
    std::vector<Documento> docs;
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string dps = dfe_test::LerAmostra(kSamples + "/dps-1.01-regime-normal-ibscbs.xml");
    docs.push_back({"dps-c14n", ssl.Assinar(dps, "DPS", "infDPS"), "DPS", {"infDPS"}});
    ssl.SSLC14NMode = TSSLC14NMode::cmC14N_EXCLUSIVE;
    docs.push_back({"dps-exc-c14n", ssl.Assinar(dps, "DPS", "infDPS"), "DPS", {"infDPS"}});
    ssl.SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    const std::string nfse = NFSeSemAssinatura();
    docs.push_back({"nfse-dps-sem-assinatura", ssl.Assinar(nfse, "NFSe", "infNFSe"), "NFSe", {"infNFSe", "infDPS"}});
    ssl.SSLDgst = TSSLDgst::dgstSHA256;
    docs.push_back({"nfse-dps-assinado",
                    ssl.Assinar(ssl.Assinar(nfse, "DPS", "infDPS"), "NFSe", "infNFSe"),
                    "NFSe",
                    {"infNFSe", "infDPS"}});
    docs.push_back({"xmlsec-exc-c14n-comentarios",
                    AssinarComXmlsec(nfse, "NFSe", "infNFSe", kExcComentarios, "", "xmlsec-exc-c14n-comentarios"),
                    "NFSe",
                    {"infNFSe"}});
    docs.push_back({"xmlsec-c14n-comentarios",
                    AssinarComXmlsec(nfse, "NFSe", "infNFSe", kC14NComentarios, "", "xmlsec-c14n-comentarios"),
                    "NFSe",
                    {"infNFSe"}});
    // The whole document signed (an empty reference), the signature beside infNFSe: it is
    // infNFSe's own, and not infDPS's.
    docs.push_back({"xmlsec-documento-inteiro",
                    AssinarComXmlsec(nfse, "NFSe", "", kExcComentarios, "", "xmlsec-documento-inteiro"),
                    "NFSe",
                    {"infNFSe", "infDPS"}});
    // xml:lang on the root is inherited by the signed element in canonical XML 1.1.
    std::string comLang = nfse;
    comLang.insert(comLang.find("<NFSe ") + 6, "xml:lang=\"pt-BR\" ");
    docs.push_back({"xmlsec-c14n11",
                    AssinarComXmlsec(comLang, "NFSe", "infNFSe", kC14N11, "", "xmlsec-c14n11"),
                    "NFSe",
                    {"infNFSe"}});
    std::string comExt = nfse;
    comExt.insert(comExt.find("<NFSe ") + 6, "xmlns:ext=\"urn:kovrinex:ext\" ");
    docs.push_back({"xmlsec-exc-c14n-prefixos",
                    AssinarComXmlsec(comExt, "NFSe", "infNFSe", kExc, "ext #default", "xmlsec-exc-c14n-prefixos"),
                    "NFSe",
                    {"infNFSe"}});
    return docs;
}

std::size_t FimDaAbertura(const std::string& xml, const std::string& elemento) {
    const auto p = xml.find("<" + elemento + " ");
    return p == std::string::npos ? p : xml.find('>', p) + 1;
}
// The start tag of the element that encloses `elemento`'s start tag.
std::size_t AberturaDoPai(const std::string& xml, const std::string& elemento) {
    auto p = xml.find("<" + elemento + " ");
    int profundidade = 0;
    while (p != std::string::npos && p > 0) {
        p = xml.rfind('<', p - 1);
        if (p == std::string::npos) break;
        if (xml[p + 1] == '/')
            ++profundidade;
        else if (xml[p + 1] != '!' && xml[p + 1] != '?' && xml[xml.find('>', p) - 1] != '/') {
            if (profundidade == 0) return p;
            --profundidade;
        }
    }
    return std::string::npos;
}
std::size_t SignedInfoDe(const std::string& xml, const std::string& elemento) {
    const auto fim = xml.find("</" + elemento + ">");
    const auto si = xml.find("<SignedInfo>", fim);
    return si == std::string::npos ? si : si + 12;
}

// One edit after signing: `apagar` bytes at a place found from the checked element give way
// to `inserir`; an edit whose place the document lacks does not apply to it.
struct Variante {
    const char* nome;
    std::size_t (*onde)(const std::string& xml, const std::string& raiz, const std::string& elemento);
    std::size_t apagar;
    const char* inserir;
};

using S = const std::string&;
const Variante kVariantes[] = {
    {"original", [](S, S, S) -> std::size_t { return 0; }, 0, ""},
    {"namespace-no-pai",
     [](S x, S, S e) {
         const auto p = AberturaDoPai(x, e);
         return p == std::string::npos ? p : x.find_first_of(" >", p);
     },
     0, " xmlns:anc=\"urn:kovrinex:ancestral\""},
    {"namespace-sem-uso-na-raiz", [](S x, S r, S) { return x.find("<" + r) + 1 + r.size(); }, 0,
     " xmlns:nao=\"urn:kovrinex:nao-usado\""},
    {"prefixo-incluido-alterado", [](S x, S, S) { return x.find("urn:kovrinex:ext"); }, 16, "urn:kovrinex:outro"},
    {"comentario-no-signedinfo", [](S x, S, S e) { return SignedInfoDe(x, e); }, 0, "<!-- revisado -->"},
    {"comentario-no-elemento", [](S x, S, S e) { return FimDaAbertura(x, e); }, 0, "<!-- revisado -->"},
    {"valor-alterado", [](S x, S, S e) { return x.find("</", FimDaAbertura(x, e)) - 1; }, 1, "#"},
    {"espaco-no-elemento", [](S x, S, S e) { return FimDaAbertura(x, e); }, 0, "\n  "},
    {"espaco-entre-elemento-e-assinatura", [](S x, S, S e) { return x.find("</" + e + ">") + e.size() + 3; }, 0,
     "\n  "},
    {"espaco-no-signedinfo", [](S x, S, S e) { return SignedInfoDe(x, e); }, 0, "\n    "},
    {"quebra-de-linha-apos-a-raiz", [](S x, S, S) { return x.size(); }, 0, "\n"},
};

TEST(VerificacaoDaAssinatura, MesmoVereditoDoXmlsec1EmCadaVariante) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    int aceitos = 0, recusados = 0;
    for (const auto& d : Documentos()) {
        ASSERT_FALSE(d.xml.empty()) << d.nome;
        for (const auto& e : d.elementos)
            for (const auto& v : kVariantes) {
                std::string xml = d.xml;
                const std::size_t p = v.onde(xml, d.raiz, e);
                if (p == std::string::npos) continue;
                xml.replace(p, v.apagar, v.inserir);
                const std::string arquivo = PastaXmlSign() + "/" + d.nome + "-" + e + "-" + v.nome + ".xml";
                dfe_test::GravarArquivo(arquivo, xml);
                std::string saida, msg;
                const bool esperado = VereditoXmlsec(arquivo, e, saida);
                const bool obtido = ssl.ValidarAssinatura(xml, msg, e);
                EXPECT_EQ(obtido, esperado) << d.nome << " / " << e << " / " << v.nome << ": " << msg << "\n" << saida;
                (esperado ? aceitos : recusados)++;
            }
    }
    // The table holds both verdicts, for documents signed here and by xmlsec1.
    EXPECT_GE(aceitos, 20);
    EXPECT_GE(recusados, 20);
}

TEST(VerificacaoDaAssinatura, ElementoSemAssinaturaPropria) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string xml = ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(xml, msg, "infNFSe")) << msg;
    EXPECT_FALSE(ssl.ValidarAssinatura(xml, msg, "infDPS"));
    EXPECT_EQ(msg, "Erro: O elemento \"infDPS\" não está assinado");
    EXPECT_FALSE(ssl.ValidarAssinatura(xml, msg, "infNaoHa"));
    EXPECT_EQ(msg, "Erro: Falha ao localizar o nó de Assinatura");

    // The national sample signs the whole document and is indented after the signature: its
    // signature is found and checked (the sample was edited after signing, as xmlsec1 says too).
    const std::string amostra = kSamples + "/nfse-1.00-prestador-cpf-signed.xml";
    const bool xmlsec = dfe_test::Rodar("xmlsec1", {"--verify", "--insecure", amostra}).codigoSaida == 0;
    for (const char* elemento : {"", "infNFSe"}) {
        EXPECT_EQ(ssl.ValidarAssinatura(dfe_test::LerArquivo(amostra), msg, elemento), xmlsec) << elemento;
        if (!xmlsec) {
            EXPECT_EQ(msg.rfind("DigestValue não confere", 0), 0u) << elemento << ": " << msg;
        }
    }
    EXPECT_FALSE(ssl.ValidarAssinatura(dfe_test::LerArquivo(amostra), msg, "infDPS"));
    EXPECT_EQ(msg, "Erro: O elemento \"infDPS\" não está assinado");
}

TEST(VerificacaoDaAssinatura, AlgoritmoDesconhecidoFalhaComSeuNome) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string assinado = ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    struct Caso {
        const char* nome;
        std::size_t (*onde)(const std::string&);
        const char* algoritmo;
    };
    const Caso casos[] = {
        {"canonicalizacao", [](const std::string& x) { return x.find("CanonicalizationMethod Algorithm=") + 34; },
         "urn:kovrinex:c14n-desconhecida"},
        {"transformacao", [](const std::string& x) { return x.rfind("Transform Algorithm=") + 21; },
         "http://www.w3.org/TR/1999/REC-xpath-19991116"},
        {"digest", [](const std::string& x) { return x.find("DigestMethod Algorithm=") + 24; },
         "http://www.w3.org/2001/04/xmldsig-more#md5"},
    };
    for (const auto& c : casos) {
        std::string xml = assinado;
        const auto p = c.onde(xml);
        xml.replace(p, xml.find('"', p) - p, c.algoritmo);
        const std::string arquivo = PastaXmlSign() + "/algoritmo-desconhecido-" + c.nome + ".xml";
        dfe_test::GravarArquivo(arquivo, xml);
        std::string saida, msg;
        EXPECT_FALSE(VereditoXmlsec(arquivo, "infNFSe", saida)) << c.nome;
        EXPECT_FALSE(ssl.ValidarAssinatura(xml, msg, "infNFSe")) << c.nome;
        EXPECT_EQ(msg, std::string("Algoritmo não suportado na assinatura: \"") + c.algoritmo + "\"") << c.nome;
    }
}

TEST(VerificacaoDaAssinatura, IdentificadorRepetidoRecusado) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    std::string xml = ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    // A signed copy of infNFSe hidden after an altered one that carries the same Id.
    const auto a = xml.find("<infNFSe ");
    const auto b = xml.find("</infNFSe>") + 10;
    std::string falso = xml.substr(a, b - a);
    falso.replace(falso.find("<nNFSe>46<"), 10, "<nNFSe>47<");
    xml.insert(a, falso);
    std::string msg;
    EXPECT_FALSE(ssl.ValidarAssinatura(xml, msg, "infNFSe"));
    EXPECT_EQ(msg, "Erro: O documento traz mais de um elemento \"infNFSe\"");
}

// A second infNFSe of another Id, before or after the signed one, at the root or inside
// another element: a reader could take the one the signature does not cover, so the
// document is refused by the signature check and by the signer's check alike.
TEST(VerificacaoDaAssinatura, SegundoElementoDoMesmoNomeRecusado) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string assinado = ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    std::string msg;
    ASSERT_TRUE(ssl.ValidarAssinatura(assinado, msg, "infNFSe")) << msg;
    const auto a = assinado.find("<infNFSe ");
    const auto b = assinado.find("</infNFSe>") + 10;
    std::string falso = assinado.substr(a, b - a);
    falso = platform::ReplaceAll(falso, "Id=\"NFS", "Id=\"NFX");
    falso.replace(falso.find("<nNFSe>46<"), 10, "<nNFSe>47<");
    const std::size_t fim = assinado.rfind("</NFSe>");
    const std::pair<const char*, std::string> casos[] = {
        {"antes", std::string(assinado).insert(a, falso)},
        {"depois", std::string(assinado).insert(fim, falso)},
        {"dentro-de-outro", std::string(assinado).insert(fim, "<extra>" + falso + "</extra>")},
    };
    for (const auto& [nome, xml] : casos) {
        EXPECT_FALSE(ssl.ValidarAssinatura(xml, msg, "infNFSe")) << nome;
        EXPECT_EQ(msg, "Erro: O documento traz mais de um elemento \"infNFSe\"") << nome;
        std::string autoridade;
        EXPECT_FALSE(dfe::AssinaturaConfiavelConfere(ssl, xml, "infNFSe", "", 0, msg, autoridade)) << nome;
        EXPECT_EQ(msg, "Erro: O documento traz mais de um elemento \"infNFSe\"") << nome;
        EXPECT_EQ(autoridade, "") << nome;
    }
}

// The certificate a signature carries decides it, whatever was checked before on this or
// another facade: a signature checked again after another signer's, or with another
// signer's certificate put in its place, each from facades that come and go.
TEST(VerificacaoDaAssinatura, CadaAssinaturaPeloCertificadoQueTraz) {
    auto assinado = [](const char* pfx) {
        TDFeSSL ssl;
        dfe_test::ConfigurarA1(ssl, pfx);
        return ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    };
    auto certificado = [](const std::string& xml) {
        const auto a = xml.find("<X509Certificate>") + 17;
        return xml.substr(a, xml.find("</X509Certificate>") - a);
    };
    auto comCertificado = [&](std::string xml, const std::string& outro) {
        const auto a = xml.find("<X509Certificate>") + 17;
        return xml.replace(a, xml.find("</X509Certificate>") - a, outro);
    };
    const std::string daEmpresa = assinado("empresa.pfx"), daPessoa = assinado("pessoa.pfx");
    ASSERT_NE(certificado(daEmpresa), certificado(daPessoa));
    struct Caso {
        const char* nome;
        std::string xml;
        bool valida;
    };
    const Caso casos[] = {
        {"empresa", daEmpresa, true},
        {"empresa com o certificado da pessoa", comCertificado(daEmpresa, certificado(daPessoa)), false},
        {"pessoa", daPessoa, true},
        {"empresa de novo", daEmpresa, true},
        {"pessoa com o certificado da empresa", comCertificado(daPessoa, certificado(daEmpresa)), false},
        {"pessoa de novo", daPessoa, true},
        {"empresa com o certificado da pessoa de novo", comCertificado(daEmpresa, certificado(daPessoa)), false},
    };
    TDFeSSL mantida;
    dfe_test::ConfigurarA1(mantida);
    for (const auto& c : casos) {
        std::string msg;
        EXPECT_EQ(mantida.ValidarAssinatura(c.xml, msg, "infNFSe"), c.valida) << c.nome << ": " << msg;
        if (!c.valida) {
            EXPECT_EQ(msg, "SignatureValue não confere") << c.nome;
        }
        TDFeSSL nova;
        dfe_test::ConfigurarA1(nova);
        EXPECT_EQ(nova.ValidarAssinatura(c.xml, msg, "infNFSe"), c.valida) << c.nome << " (nova): " << msg;
    }
}

// The one per-document limit: a note of 12 MB (past libxml2's plain 10 MB bound) is signed,
// verified and validated; a text over the limit is refused in the document layer's words.
TEST(VerificacaoDaAssinatura, LimiteDeUmDocumento) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    std::string nfse = NFSeSemAssinatura();
    const auto a = nfse.find("<xDescServ>") + 11;
    const kovr_amostras::Descricao12MB descricao;
    nfse.replace(a, nfse.find("</xDescServ>") - a, descricao.escrito);
    const std::string assinado = ssl.Assinar(nfse, "NFSe", "infNFSe");
    ASSERT_EQ(Conta(assinado, "suporte"), Conta(descricao.escrito, "suporte"));  // nothing cut
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(assinado, msg, "infNFSe")) << msg;
    std::string alterado = assinado;
    alterado[alterado.rfind("suporte")] = 'S';
    EXPECT_FALSE(ssl.ValidarAssinatura(alterado, msg, "infNFSe"));
    EXPECT_EQ(msg.rfind("DigestValue não confere", 0), 0u) << msg;

    const std::string limite =
        "Dados XML maiores que o limite de " + std::to_string(platform::kLimiteDocumento) + " bytes";
    std::string grande = assinado;
    grande.insert(grande.find("suporte"), platform::kLimiteDocumento + 1 - grande.size(), 'a');
    ASSERT_EQ(grande.size(), platform::kLimiteDocumento + 1);
    EXPECT_FALSE(ssl.ValidarAssinatura(grande, msg, "infNFSe"));
    EXPECT_EQ(msg, limite);
    try {
        ssl.Assinar(grande, "NFSe", "infNFSe");
        ADD_FAILURE() << "assinou acima do limite";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), limite);
    }
}

// Hostile documents within the limit, made here, come back from the signature check with
// their refusal: a nesting deeper than any NFS-e around a signed note, past 10 MB (libxml2's
// depth bound is off there) and below it, and a DOCTYPE whose entities grow in an attribute
// of a document past 10 MB.
TEST(VerificacaoDaAssinatura, DocumentosHostisSaoRecusados) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string assinado = ssl.Assinar(NFSeSemAssinatura(), "NFSe", "infNFSe");
    const auto envolto = [&](std::size_t niveis) {
        std::string x;
        x.reserve(niveis * 7 + assinado.size());
        for (std::size_t i = 0; i < niveis; ++i) x += "<a>";
        x += assinado.substr(assinado.find("<NFSe"));
        for (std::size_t i = 0; i < niveis; ++i) x += "</a>";
        return x;
    };
    std::string bomba = "<!DOCTYPE NFSe [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">"
                        "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">"
                        "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><r>";
    while (bomba.size() < 11u * 1000u * 1000u) bomba += "<x v=\"&c;&c;&c;&c;\"/>";
    bomba += assinado.substr(assinado.find("<NFSe")) + "</r>";
    struct Caso {
        const char* nome;
        std::string xml, msg;
    } casos[] = {
        {"aninhado 12 MB", envolto(12u * 1000u * 1000u / 7), nfse_model::RecusaProfundidade()},
        {"aninhado 1000 niveis", envolto(1000), nfse_model::RecusaProfundidade()},
        {"entidades num atributo, 11 MB", bomba, nfse_model::kRecusaDoctype},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string msg;
        EXPECT_FALSE(ssl.ValidarAssinatura(c.xml, msg, "infNFSe"));
        EXPECT_EQ(msg, c.msg);
    }
    // The sound note still verifies.
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(assinado, msg, "infNFSe")) << msg;
}

}  // namespace

namespace {

// The program's own set of the service's authorities, as shipped.
const std::string kConfianca = std::string(KOVR_SOURCE_DIR) + "/resources/confianca";

// A facade that verifies with OpenSSL and libxml2, with no certificate of its own.
void ParaVerificar(TDFeSSL& ssl) {
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
}

// The sample's text.
std::string AmostraReal(const char* nome) { return dfe_test::LerArquivo(kovr_amostras::PastaAmostras() / nome); }

// The instant of a "yyyy-mm-ddThh:mm:ss±hh:mm" of the document, as Unix time.
std::time_t InstanteDe(const std::string& xml, const std::string& tag) {
    const auto a = xml.find("<" + tag + ">") + tag.size() + 2;
    const std::string t = xml.substr(a, 25);
    std::tm tm{};
    tm.tm_year = std::stoi(t.substr(0, 4)) - 1900;
    tm.tm_mon = std::stoi(t.substr(5, 2)) - 1;
    tm.tm_mday = std::stoi(t.substr(8, 2));
    tm.tm_hour = std::stoi(t.substr(11, 2));
    tm.tm_min = std::stoi(t.substr(14, 2));
    tm.tm_sec = std::stoi(t.substr(17, 2));
    const int fuso = (t[19] == '-' ? -1 : 1) * (std::stoi(t.substr(20, 2)) * 60 + std::stoi(t.substr(23, 2)));
    return timegm(&tm) - fuso * 60;
}

}  // namespace

// The real documents the service signed, with the program's set of authorities and the
// system's store: the signer of production (*.nfse.gov.br, under Sectigo's intermediate that no
// XML carries) and of restricted production (SERPRO's ICP-Brasil certificate) chain and are the
// service; a municipality's valid signature chains and is the municipality's, by name. Each
// signer was valid when it signed (dhProc), not today: every one of these has expired since.
TEST(AssinaturaDoServico, AmostrasReaisComAsAutoridadesDoPrograma) {
    const TAutoridadesAssinatura programa{{kConfianca + "/icp-brasil.pem", kConfianca + "/sectigo-ov-r36.pem"}, true};
    struct Caso {
        const char* amostra;
        const char* elemento;
        const char* assinante;
        bool doServico;
    };
    const Caso casos[] = {
        {"nfse-1.01-rio-producao-sefin-assinada.xml", "infNFSe", "*.nfse.gov.br", true},
        {"nfse-1.00-pacaja-sha256.xml", "infNFSe", "www.producaorestrita.nfse.gov.br", true},
        {"evento-1.01-unimake-cancelamento-registrado-compacto.xml", "infEvento", "www.producaorestrita.nfse.gov.br",
         true},
        {"nfse-1.00-brasilia-serpro-assinada.xml", "infNFSe", "DISTRITO FEDERAL:00394601000126", false},
    };
    TDFeSSL ssl;
    ParaVerificar(ssl);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.amostra);
        const std::string xml = AmostraReal(c.amostra);
        const std::time_t quando = InstanteDe(xml, "dhProc");
        std::string msg, autoridade;
        TAssinante quem;
        EXPECT_TRUE(AssinaturaConfiavelConfere(ssl, xml, c.elemento, programa, quando, msg, autoridade, &quem))
            << msg << autoridade;
        EXPECT_EQ(msg, "");
        EXPECT_EQ(autoridade, "");
        EXPECT_EQ(quem.Nome, c.assinante);
        EXPECT_TRUE(quem.ICPBrasil || !c.doServico || quem.Nome == "*.nfse.gov.br");
        EXPECT_EQ(AssinanteEServicoNacional(quem), c.doServico);
        // Checked at a later instant, when every one of them had expired: the instant decides.
        std::tm depois{};
        depois.tm_year = 2028 - 1900;
        depois.tm_mday = 1;
        depois.tm_hour = 12;
        const std::time_t t = timegm(&depois);
        char data[16];
        std::strftime(data, sizeof data, "%d/%m/%Y", std::localtime(&t));
        EXPECT_FALSE(AssinaturaConfiavelConfere(ssl, xml, c.elemento, programa, t, msg, autoridade, &quem));
        EXPECT_EQ(autoridade, "o certificado que assinou (" + std::string(c.assinante) +
                                  ") não era válido quando a assinatura foi feita (" + data + ")");
    }
}

// Without the authority that issued the signer (not in the XML, not in the store), the reason
// names the one missing, in Portuguese; with it, the chain is made.
TEST(AssinaturaDoServico, AutoridadeAusenteNomeada) {
    struct Caso {
        const char* amostra;
        std::vector<std::string> arquivos;
        const char* ausente;
        const char* emitido;
    };
    const Caso casos[] = {
        {"nfse-1.01-rio-producao-sefin-assinada.xml", {kConfianca + "/icp-brasil.pem"},
         "Sectigo Public Server Authentication CA OV R36", "*.nfse.gov.br"},
        {"nfse-1.00-pacaja-sha256.xml", {kConfianca + "/sectigo-ov-r36.pem"}, "Autoridade Certificadora do SERPRO SSLv1",
         "www.producaorestrita.nfse.gov.br"},
    };
    TDFeSSL ssl;
    ParaVerificar(ssl);
    for (const auto& c : casos) {
        SCOPED_TRACE(c.amostra);
        const std::string xml = AmostraReal(c.amostra);
        std::string msg, autoridade;
        TAssinante quem;
        EXPECT_FALSE(AssinaturaConfiavelConfere(ssl, xml, "infNFSe", TAutoridadesAssinatura{c.arquivos, true},
                                                InstanteDe(xml, "dhProc"), msg, autoridade, &quem));
        EXPECT_EQ(msg, "");
        EXPECT_EQ(autoridade, std::string("falta a autoridade certificadora \"") + c.ausente +
                                  "\", que emitiu o certificado que assinou (" + c.emitido +
                                  "): ela não está entre as autoridades confiáveis");
        EXPECT_EQ(quem.AutoridadeAusente, c.ausente);
        // A file that cannot be read is named beside the reason, and the others still count.
        auto comFaltante = c.arquivos;
        comFaltante.push_back("/nao/existe.pem");
        EXPECT_FALSE(AssinaturaConfiavelConfere(ssl, xml, "infNFSe", TAutoridadesAssinatura{comFaltante, true},
                                                InstanteDe(xml, "dhProc"), msg, autoridade, &quem));
        EXPECT_NE(autoridade.find(" (não foi possível ler as autoridades de /nao/existe.pem)"), std::string::npos)
            << autoridade;
    }
}

// Who the service is: its names under nfse.gov.br in any letter case, or SERPRO's CNPJ on an
// ICP-Brasil certificate; a name that only ends like the domain, a municipality, a company, or
// SERPRO's CNPJ on a certificate outside ICP-Brasil is not.
TEST(AssinaturaDoServico, AssinanteDoServicoPeloNome) {
    auto com = [](std::string nome, std::vector<std::string> dns, bool icp) {
        TAssinante a;
        a.Nome = a.NomeComum = std::move(nome);
        a.DNS = std::move(dns);
        a.ICPBrasil = icp;
        return a;
    };
    TAssinante ou = com("APP10449.PRODUCAORESTRITA.NFSE.GOV.BR", {}, true);
    TAssinante ouSemNome = com("SERPRO APLICACAO", {}, true);
    ouSemNome.Unidades = {"Certificado A1", "33683111000107"};
    TAssinante serie = com("SERPRO", {}, true);
    serie.NumeroSerie = "33683111000107";
    TAssinante serieForaDaIcp = serie;
    serieForaDaIcp.ICPBrasil = false;
    TAssinante cnpjAlternativo = com("SERVICO FEDERAL DE PROCESSAMENTO DE DADOS SERPRO:33683111000107", {}, true);
    TAssinante empresaSerpro = com("EMPRESA TESTE LTDA:00000000000000", {}, true);
    empresaSerpro.CNPJ = "11222333000181";
    const std::pair<TAssinante, bool> casos[] = {
        {com("*.nfse.gov.br", {"*.nfse.gov.br", "nfse.gov.br"}, false), true},
        {com("www.producaorestrita.nfse.gov.br", {"www.producaorestrita.nfse.gov.br"}, true), true},
        {ou, true},
        {com("qualquer", {"Sefin.NFSE.Gov.Br."}, false), true},
        {ouSemNome, true},
        {serie, true},
        {cnpjAlternativo, true},
        {serieForaDaIcp, false},
        {com("DISTRITO FEDERAL:00394601000126", {}, true), false},
        {empresaSerpro, false},
        {com("falsanfse.gov.br", {"falsanfse.gov.br", "nfse.gov.br.exemplo.com"}, false), false},
        {com("localhost", {"localhost"}, false), false},
    };
    for (const auto& [a, esperado] : casos) EXPECT_EQ(AssinanteEServicoNacional(a), esperado) << a.Nome;
}
