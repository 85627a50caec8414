// The XML object model over libxml2: building, saving, parsing and safety of parsing.
#include "nfse_model/FscXmlDocument.h"
#include "platform/Codec.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using namespace nfse_model;

namespace {

const char* kNs = "http://www.sped.fazenda.gov.br/nfse";

std::string SalvarSemDeclaracao(TFscXmlDocument& d) {
    d.OpcoesSalvar = TFscXmlDocument::kSalvarSemDeclaracao | TFscXmlDocument::kSalvarSemVazio;
    return d.SalvarEmTexto();
}

}  // namespace

TEST(XmlDocument, EmptyNameHasNoRootAndClearDoesNothing) {
    TFscXmlDocument d;
    EXPECT_EQ(d.Raiz(), nullptr);
    d.Limpar();
    EXPECT_EQ(d.Raiz(), nullptr);
}

TEST(XmlDocument, RootWithNamespaceAndWriterOptions) {
    TFscXmlDocument d("DPS", kNs, "");
    ASSERT_NE(d.Raiz(), nullptr);
    EXPECT_EQ(d.Raiz()->Namespaces().Quantidade(), 1);
    d.Raiz()->AdicionarAtributo("versao", "1.01");
    d.Raiz()->AdicionarAtributo("versao", "1.00");  // replaces, one attribute object
    EXPECT_EQ(d.Raiz()->Atributos().Quantidade(), 1);
    d.Raiz()->CriarFilho("infDPS");
    auto* x = d.Raiz()->CriarFilho("xNome");
    x->DefinirConteudo("MXM & JETTAX <a>");
    d.Raiz()->CriarFilho("ns2:vBC");
    EXPECT_EQ(SalvarSemDeclaracao(d),
              "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.00\"><infDPS></infDPS>"
              "<xNome>MXM &amp; JETTAX &lt;a&gt;</xNome><ns2:vBC></ns2:vBC></DPS>\n");
    // Default options {1, 32} write the declaration.
    d.OpcoesSalvar = TFscXmlDocument::kSalvarFormatado | TFscXmlDocument::kSalvarComoXml;
    EXPECT_EQ(d.SalvarEmTexto().rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
}

TEST(XmlDocument, NamespaceErrors) {
    TFscXmlDocument d("a");
    try {
        d.Raiz()->AdicionarNamespace("  ", "p");
        FAIL();
    } catch (const EFscXmlException& e) {
        EXPECT_STREQ(e.what(), "Erro Namespace não pode ser vazio ou nulo");
    }
    EXPECT_EQ(d.Raiz()->Namespaces().Quantidade(), 0);
    d.Raiz()->AdicionarNamespace("urn:x", "p");
    EXPECT_THROW(d.Raiz()->AdicionarNamespace("urn:y", "p"), EFscXmlException);
    EXPECT_EQ(d.Raiz()->Namespaces().Quantidade(), 1);
}

TEST(XmlDocument, CdataAndForbiddenControlCharacters) {
    TFscXmlDocument d("r");
    d.Raiz()->CriarFilho("c")->DefinirConteudo("<![CDATA[<b>1 & 2</b>]]>");
    d.Raiz()->CriarFilho("t")->DefinirConteudo(
        std::string("a\x01"
                    "b\x0b\tc\x1f",
                    8));
    d.Raiz()->AdicionarAtributo("x", std::string("1\x02"
                                                 "2",
                                                 3));
    std::string s = SalvarSemDeclaracao(d);
    EXPECT_EQ(s, "<r x=\"12\"><c><![CDATA[<b>1 & 2</b>]]></c><t>ab\tc</t></r>\n");
    // Bytes that are not UTF-8 do not make the document unreadable.
    TFscXmlDocument b("r");
    b.Raiz()->DefinirConteudo(
        "a\xff"
        "b");
    b.Raiz()->AdicionarAtributo("x", "\xfe");
    TFscXmlDocument relido;
    relido.CarregarDeTexto(SalvarSemDeclaracao(b));
    EXPECT_EQ(relido.Raiz()->Conteudo(),
              "a\xEF\xBF\xBD"
              "b");
    // What was written reads back.
    TFscXmlDocument l;
    l.CarregarDeTexto(s);
    EXPECT_EQ(l.Raiz()->Filhos().LocalizarPorNome("c")->Conteudo(), "<b>1 & 2</b>");
}

TEST(XmlDocument, ParsedTreeFoundByLocalNameWhateverPrefix) {
    TFscXmlDocument d;
    d.CarregarDeTexto(
        "<ns2:NFSe xmlns:ns2=\"http://www.sped.fazenda.gov.br/nfse\"><ns2:infNFSe Id=\"N1\">"
        "<ns2:nNFSe> 46 </ns2:nNFSe><!-- c --><x>á</x></ns2:infNFSe></ns2:NFSe>");
    auto* inf = d.Raiz()->Filhos().LocalizarPorNome("infNFSe");
    ASSERT_NE(inf, nullptr);
    EXPECT_EQ(inf->Nome(), "infNFSe");
    EXPECT_EQ(inf->Atributos().LocalizarPorNome("Id")->Conteudo(), "N1");
    EXPECT_EQ(inf->Filhos().Quantidade(), 3);  // element, comment, element
    EXPECT_EQ(inf->Filhos().LocalizarTodosPorNome("x").size(), 1u);
    EXPECT_EQ(inf->Conteudo(), " 46 á");
    EXPECT_EQ(inf->Filhos().LocalizarPorNome("x")->XmlExterno(), "<x>á</x>");
    EXPECT_EQ(d.Raiz()->Filhos().LocalizarPorNomeCompleto("ns2:infNFSe"), nullptr);
}

TEST(XmlDocument, MalformedTextRaisesAndKeepsPreviousTree) {
    TFscXmlDocument d;
    d.CarregarDeTexto("<a><b>1</b></a>");
    auto* raiz = d.Raiz();
    for (const char* ruim : {"<a><b>MXM & JETTAX</b></a>", "", "<a>", "texto"}) {
        SCOPED_TRACE(ruim);
        EXPECT_THROW(d.CarregarDeTexto(ruim), EFscXmlException);
        ASSERT_EQ(d.Raiz(), raiz);
        EXPECT_EQ(d.Raiz()->Filhos().LocalizarPorNome("b")->Conteudo(), "1");
    }
    try {
        d.CarregarDeTexto("<a>\n<b>x & y</b></a>");
        FAIL();
    } catch (const EFscXmlException& e) {
        EXPECT_NE(std::string(e.what()).find("linha 2"), std::string::npos) << e.what();
    }
}

// A DTD is never read: a document that declares one is refused before it is parsed, its
// entities (an outside file, an inside text) neither loaded nor substituted.
TEST(XmlDocument, ExternalEntitiesAndDtdAreNotLoaded) {
    auto segredo = std::filesystem::temp_directory_path() / "kovr_xml_segredo.txt";
    { std::ofstream(segredo) << "SEGREDO"; }
    const std::string uri = "file://" + segredo.string();
    TFscXmlDocument d;
    try {
        d.CarregarDeTexto("<!DOCTYPE a [<!ENTITY e SYSTEM \"" + uri +
                          "\"><!ENTITY i \"interna\">]><a><b>&e;</b><c>&i;</c></a>");
        ADD_FAILURE() << "aceitou o DOCTYPE";
    } catch (const EFscXmlException& e) {
        EXPECT_EQ(std::string(e.what()), kRecusaDoctype);
        EXPECT_EQ(std::string(e.what()).find("SEGREDO"), std::string::npos);
    }
    EXPECT_EQ(d.Raiz(), nullptr);
    std::filesystem::remove(segredo);
}

// Hostile documents within the size limit, made here: a DOCTYPE (after a declaration and a
// comment, or with entities that grow inside an attribute of a document past 10 MB) is
// refused before any expansion; a tree nested deeper than any NFS-e (past 10 MB, where the
// huge-input option is on, and below) is refused after the parse, before any walk over it. Each
// returns with its refusal; a deep but sound document and a large flat one still load.
TEST(XmlDocument, DocumentosHostisSaoRecusadosComClareza) {
    const auto aninhado = [](std::size_t niveis, std::size_t minimo = 0) {
        std::string x;
        x.reserve(niveis * 7 + minimo + 16);
        for (std::size_t i = 0; i < niveis; ++i) x += "<a>";
        if (minimo > niveis * 7) x += std::string(minimo - niveis * 7, ' ');
        for (std::size_t i = 0; i < niveis; ++i) x += "</a>";
        return x;
    };
    const auto bomba = [] {
        std::string x = "<!DOCTYPE NFSe [<!ENTITY a \"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa\">";
        x += "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">";
        x += "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">";
        x += "<!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">]><NFSe>";
        while (x.size() < 11u * 1000u * 1000u) x += "<x v=\"&d;&d;&d;&d;\"/>";
        return x + "</NFSe>";
    };
    const std::string profundo = RecusaProfundidade();
    struct Caso {
        const char* nome;
        std::string xml;
        std::string recusa;  // "" = loads
    } casos[] = {
        {"aninhado 12 MB", aninhado(12u * 1000u * 1000u / 7), profundo},
        {"aninhado 16 MB", aninhado((platform::kLimiteDocumento - 64) / 7), profundo},
        {"aninhado 300 niveis", aninhado(300), profundo},
        {"aninhado 300 niveis em 11 MB", aninhado(300, 11u * 1000u * 1000u), profundo},
        {"entidades num atributo, 11 MB", bomba(), kRecusaDoctype},
        {"DOCTYPE depois da declaracao e de um comentario",
         "<?xml version=\"1.0\"?>\n<!-- c -->\n<!DOCTYPE a [<!ENTITY i \"x\">]><a>&i;</a>", kRecusaDoctype},
        {"DOCTYPE externo", "<!DOCTYPE a SYSTEM \"http://127.0.0.1:9/a.dtd\"><a/>", kRecusaDoctype},
        {"200 niveis", aninhado(200), ""},
        {"256 niveis em 11 MB", aninhado(256, 11u * 1000u * 1000u), ""},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TFscXmlDocument d;
        try {
            d.CarregarDeTexto(c.xml);
            EXPECT_EQ(c.recusa, "") << "aceito";
            EXPECT_NE(d.Raiz(), nullptr);
        } catch (const EFscXmlException& e) {
            EXPECT_EQ(std::string(e.what()), c.recusa);
        }
    }
}

TEST(XmlDocument, DefinirRaizAndFreeingUnattachedNodes) {
    TFscXmlDocument d("velha");
    {
        auto solto = d.CriarElemento("solto");  // never attached: frees itself
        solto->CriarFilho("filho")->DefinirConteudo("x");
    }
    auto nova = d.CriarElemento("nova", "urn:n", "n");
    nova->CriarFilho("f");
    d.DefinirRaiz(std::move(nova));
    EXPECT_EQ(SalvarSemDeclaracao(d), "<nova xmlns:n=\"urn:n\"><f></f></nova>\n");
    EXPECT_EQ(d.Raiz()->XmlInterno(), "<f/>");
}

TEST(XmlDocument, NodeRequiresDocumentAndHandle) {
    TFscXmlDocument d("a");
    try {
        TFscXmlNode n(nullptr, d.Raiz()->Handle());
        FAIL();
    } catch (const EFscXmlException& e) {
        EXPECT_STREQ(e.what(), "XmlDocument não pode ser nulo.");
    }
    EXPECT_THROW(TFscXmlNode(&d, nullptr), EFscXmlException);
}

// One limit for a document: what the reply inflaters let through (up to the limit) parses,
// past libxml2's plain 10 MB bound included; a longer text is refused in the same words.
TEST(XmlDocument, LimiteDeUmDocumento) {
    struct Caso {
        std::size_t tamanho;
        bool aceito;
    } casos[] = {
        {12u * 1000u * 1000u, true}, {platform::kLimiteDocumento, true}, {platform::kLimiteDocumento + 1, false}};
    const std::string abre = "<NFSe><xDescServ>", fecha = "</xDescServ></NFSe>";
    for (const auto& c : casos) {
        std::string xml = abre + std::string(c.tamanho - abre.size() - fecha.size(), 'a') + fecha;
        ASSERT_EQ(xml.size(), c.tamanho);
        TFscXmlDocument d;
        if (c.aceito) {
            d.CarregarDeTexto(xml);
            EXPECT_EQ(d.Raiz()->Filhos().LocalizarPorNome("xDescServ")->Conteudo().size(),
                      c.tamanho - abre.size() - fecha.size());
        } else {
            try {
                d.CarregarDeTexto(xml);
                ADD_FAILURE() << c.tamanho;
            } catch (const EFscXmlException& e) {
                EXPECT_EQ(std::string(e.what()),
                          "Dados XML maiores que o limite de " + std::to_string(platform::kLimiteDocumento) + " bytes");
            }
        }
    }
}

// Past libxml2's plain 10 MB bound, a text joined from pieces (entities in it) is kept
// whole, and a CDATA section is read, not refused.
TEST(XmlDocument, TextoDeMaisDe10MBInteiro) {
    std::string linhas, lidas;
    while (linhas.size() < 12u * 1000u * 1000u) {
        linhas += "manutencao &amp; suporte\n";
        lidas += "manutencao & suporte\n";
    }
    for (const std::string& corpo : {linhas, "<![CDATA[" + lidas + "]]>"}) {
        TFscXmlDocument d;
        d.CarregarDeTexto("<NFSe><xDescServ>" + corpo + "</xDescServ></NFSe>");
        EXPECT_EQ(d.Raiz()->Filhos().LocalizarPorNome("xDescServ")->Conteudo(), lidas);
    }
}
