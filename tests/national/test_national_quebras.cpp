// Line breaks and indentation of received documents: an indented national NFS-e 1.01 and
// a DPS with line breaks inside its root tag read every field as their compact forms do,
// through the reader and through the component's load from text.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "test_national_provider_apoio.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstdio>
#include <string>

namespace {

using namespace nfse_model;
using national::TNFSeR_PadraoNacional;
namespace fs = std::filesystem;

// Real documents made from the shared samples (re-indented, line breaks inside tags).
const fs::path kDados = fs::path(KOVR_SOURCE_DIR) / "tests" / "amostras" / "extras";

std::string Ler(const std::string& nome) { return kovr_teste::LerArquivo(kDados / nome); }

// The same document without any whitespace between tags or inside them, as libxml2
// writes it back after dropping the blank text nodes.
std::string Compacto(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return {};
    xmlChar* saida = nullptr;
    int tam = 0;
    xmlDocDumpFormatMemoryEnc(doc, &saida, &tam, "UTF-8", 0);
    std::string r(reinterpret_cast<const char*>(saida), static_cast<std::size_t>(tam));
    xmlFree(saida);
    xmlFreeDoc(doc);
    return r;
}

void LerNota(TNFSe& nota, const std::string& xml) {
    TNFSeR_PadraoNacional r(nullptr);
    r.NFSe = &nota;
    r.Arquivo = xml;
    ASSERT_TRUE(r.LerXml());
}

// Every DPS field as the DPS writer writes it back, and the NFS-e's own fields (the
// writer sets the note's DPS identifier).
std::string Impressao(TNFSe& n) {
    const std::string dps = national::teste::EscreverDPS(n, TFscTipoAmbiente::taHomologacao);
    const auto& i = n.infNFSe;
    const auto& v = n.Servico.Valores;
    const auto& t = i.IBSCBS.totCIBS;
    char valores[512];
    std::snprintf(valores, sizeof valores, "%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f|%.2f", v.BaseCalculo,
                  v.Aliquota, v.ValorIss, v.RetencoesFederais, v.ValorLiquidoNfse, v.ValorTotalNotaFiscal,
                  i.valores.vTotalRet, t.vTotNF, t.gIBS.vIBSTot, t.gCBS.vCBS, i.IBSCBS.valores.vBC);
    return dps + "|" + i.ID + "|" + i.nNFSe + "|" + i.xLocEmi + "|" + i.xLocPrestacao + "|" + i.xTribNac + "|" +
           i.xNBS + "|" + i.verAplic + "|" + std::to_string(i.dhProc) + "|" + i.nDFSe + "|" +
           n.infNFSe.emit.RazaoSocial + "|" + n.infNFSe.emit.Endereco.Logradouro + "|" + n.Prestador.RazaoSocial + "|" +
           n.Tomador.RazaoSocial + "|" + n.Servico.Discriminacao + "|" + std::to_string(i.cStat) + "|" +
           n.OutrasInformacoes + "|" + valores;
}

struct Caso {
    const char* arquivo;
    TtpXML tipo;
    const char* chave;  // empty for a DPS
};

const Caso kCasos[] = {
    {"nfse-1.01-indentada.xml", TtpXML::txmlNFSe, "33045572211905971000105000000000014625124504258429"},
    {"dps-1.01-quebra-na-raiz.xml", TtpXML::txmlRPS, ""},
};

// Every field reads as in the compact form of the same document, and the values a user
// sees are those of the file.
TEST(QuebrasDeLinha, IndentadoLeComoCompacto) {
    for (const auto& c : kCasos) {
        SCOPED_TRACE(c.arquivo);
        const std::string xml = Ler(c.arquivo);
        ASSERT_NE(xml.find('\n'), std::string::npos);
        const std::string compacto = Compacto(xml);
        ASSERT_FALSE(compacto.empty());
        ASSERT_EQ(compacto.find('\t'), std::string::npos);
        TNFSe indentada, plana;
        LerNota(indentada, xml);
        LerNota(plana, compacto);
        EXPECT_EQ(indentada.tpXML, c.tipo);

        EXPECT_EQ(indentada.InfID.ID, "330455721190597100010500333000000000000006");
        EXPECT_EQ(indentada.IdentificacaoRps.Serie, "333");
        EXPECT_EQ(indentada.IdentificacaoRps.Numero, "6");
        EXPECT_EQ(indentada.Prestador.Identificacao.CNPJCPF, "11905971000105");
        EXPECT_EQ(indentada.Tomador.Identificacao.CNPJCPF, "39847728000199");
        EXPECT_EQ(indentada.Tomador.Endereco.Logradouro, "AV RIO BRANCO");
        EXPECT_EQ(indentada.Servico.ItemListaServico, "010101");
        EXPECT_EQ(indentada.Servico.Discriminacao, "Analise e desenvolvimento de sistemas (MXM)");
        EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorServicos, 10000.0);
        EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorCOFINS, 760.0);
        EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorIRRF, 150.0);
        EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorCSLL, 465.0);
        EXPECT_EQ(indentada.IBSCBS.cIndOp, "100301");
        EXPECT_EQ(indentada.IBSCBS.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cst000);
        if (c.tipo == TtpXML::txmlNFSe) {
            EXPECT_EQ(indentada.infNFSe.ID, c.chave);
            EXPECT_EQ(indentada.Numero, "146");
            EXPECT_EQ(indentada.Tomador.RazaoSocial, "MXM & JETTAX");
            EXPECT_EQ(indentada.infNFSe.emit.RazaoSocial, "GUIDI SISTEMAS E SERVICOS EM TECNOLOGIA DA INFORMACAO LTDA");
            EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorIss, 500.0);
            EXPECT_DOUBLE_EQ(indentada.Servico.Valores.ValorLiquidoNfse, 9385.0);
            EXPECT_DOUBLE_EQ(indentada.infNFSe.IBSCBS.totCIBS.vTotNF, 9385.0);
            EXPECT_DOUBLE_EQ(indentada.infNFSe.IBSCBS.totCIBS.gCBS.vCBS, 78.66);
            EXPECT_EQ(indentada.DataEmissao, platform::EncodeDateTime(2025, 12, 30, 19, 1, 35));
        }
        // Last: the writer fills the note's own identifiers.
        EXPECT_EQ(Impressao(indentada), Impressao(plana));
    }
}

// A line break the source put in the text (CR LF, LF or a CR alone) is a line break of the
// description; a tab between words is one space (none beside a space, none as indentation),
// and the <br> forms become the marker; the tags around them are untouched.
TEST(QuebrasDeLinha, QuebrasDaOrigemViramQuebrasDaDescricao) {
    TNFSe n;
    LerNota(n,
            "<DPS\n\txmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS\r\n Id=\"DPS12\"><nDPS>\n\t7\n</nDPS>"
            "<serv><cServ><xDescServ>linha\t um\r\n<br>linha&#xD;&#13; dois&amp;lt;x&amp;gt;\r\n\t\tde\t\tum\tjeito</xDescServ></cServ>"
            "</serv></infDPS></DPS>");
    EXPECT_EQ(n.IdentificacaoRps.Numero, "7");
    EXPECT_EQ(n.InfID.ID, "12");
    EXPECT_EQ(n.Servico.Discriminacao, "linha um\r\n;linha\r\n\r\n doisx\r\nde um jeito");
}

// An HTML line break that a city's own system escaped twice is a line break of the
// description, in each form it takes; other brackets so escaped are still dropped.
TEST(QuebrasDeLinha, BrEscapadoDuasVezesViraQuebraDaDescricao) {
    struct Caso {
        const char *escrito, *lido;
    };
    const Caso casos[] = {
        {"Valor aproximado dos tributos: fonte IBPT.&amp;lt;br /&amp;gt;Integra Sistemas",
         "Valor aproximado dos tributos: fonte IBPT.\r\nIntegra Sistemas"},
        {"um&amp;lt;br&amp;gt;dois", "um\r\ndois"},
        {"um&amp;lt;BR/&amp;gt;dois&amp;lt;/br&amp;gt;tres&amp;lt;Br  /&amp;gt;quatro", "um\r\ndois\r\ntres\r\nquatro"},
        {"texto &amp;lt;b&amp;gt;forte&amp;lt;/b&amp;gt; e &amp;lt;brasil&amp;gt;", "texto bforte/b e brasil"},
        {"sem quebra &amp;lt;br", "sem quebra br"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.escrito);
        TNFSe n;
        LerNota(n, std::string("<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS Id=\"DPS12\"><serv><cServ>"
                               "<xDescServ>") +
                       c.escrito + "</xDescServ></cServ></serv></infDPS></DPS>");
        EXPECT_EQ(n.Servico.Discriminacao, c.lido);
    }
}

using ComponenteQuebras = national::teste::ProvedorNacionalTeste;

// The component's load from text with the national provider.
TEST_F(ComponenteQuebras, CarregarDeTextoLeDocumentosIndentados) {
    for (const auto& caso : kCasos) {
        SCOPED_TRACE(caso.arquivo);
        const std::string xml = Ler(caso.arquivo);
        const int antes = c->NotasFiscais().Count();
        ASSERT_TRUE(c->NotasFiscais().CarregarDeTexto(xml));
        ASSERT_EQ(c->NotasFiscais().Count(), antes + 1);
        TNFSe& nota = c->NotasFiscais().Items(antes).NFSe;
        TNFSe plana;
        LerNota(plana, Compacto(xml));
        EXPECT_EQ(nota.tpXML, caso.tipo);
        EXPECT_EQ(nota.InfID.ID, plana.InfID.ID);
        EXPECT_EQ(nota.IdentificacaoRps.Numero, "6");
        EXPECT_EQ(nota.infNFSe.ID, caso.chave);
        EXPECT_EQ(nota.Tomador.Identificacao.CNPJCPF, "39847728000199");
        EXPECT_DOUBLE_EQ(nota.Servico.Valores.ValorServicos, 10000.0);
    }
}

}  // namespace
