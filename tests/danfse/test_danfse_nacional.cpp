// The national DANFSe: every national NFS-e of the shared samples read and written as PDF,
// checked with pdftotext against an independent reading of its XML, its page 1 as PNG and
// its QR code decoded by zbarimg; then the edge cases of the form and of the component.
#include "apoio_danfse.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <cstdio>
#include <optional>
#include <sstream>

#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

namespace {

using namespace danfse_teste;
using danfse::TfrlXDANFSeRLPadraoNacional;
using danfse::TFscNFSeXDANFSeRL;

// --- an independent reading of a national NFS-e (libxml2 and XPath, not our reader) ----

struct Leitura {
    std::string chave, numero, prestNome, prestDoc, tomaNome, tomaDoc;
    double vServ = 0;
};

std::string XPath(xmlXPathContextPtr ctx, const std::string& expr) {
    xmlXPathObjectPtr o = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
    if (!o) return {};
    xmlChar* s = xmlXPathCastToString(o);
    std::string r = s ? reinterpret_cast<const char*>(s) : "";
    xmlFree(s);
    xmlXPathFreeObject(o);
    return r;
}

std::string E(const std::string& caminho) {
    std::string r;
    std::stringstream ss(caminho);
    std::string parte;
    while (std::getline(ss, parte, '/')) {
        if (parte.empty()) {
            r += "/";
            continue;
        }
        r += "/*[local-name()='" + parte + "']";
    }
    return "string(" + r.substr(1) + ")";
}

// Nothing when the text is not well-formed XML or not an NFS-e.
std::optional<Leitura> LerIndependente(const std::string& xml) {
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "amostra.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d) return std::nullopt;
    std::optional<Leitura> r;
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    if (raiz && std::string(reinterpret_cast<const char*>(raiz->name)) == "NFSe") {
        xmlXPathContextPtr ctx = xmlXPathNewContext(d);
        Leitura l;
        std::string id = XPath(ctx, "string(//*[local-name()='infNFSe']/@Id)");
        while (!id.empty() && !std::isdigit(static_cast<unsigned char>(id.front()))) id.erase(0, 1);
        l.chave = id;
        l.numero = XPath(ctx, E("//infNFSe/nNFSe"));
        l.prestNome = XPath(ctx, E("//infNFSe/emit/xNome"));
        l.prestDoc = XPath(ctx, E("//infNFSe/emit/CNPJ")) + XPath(ctx, E("//infNFSe/emit/CPF"));
        l.tomaNome = XPath(ctx, E("//infDPS/toma/xNome"));
        l.tomaDoc = XPath(ctx, E("//infDPS/toma/CNPJ")) + XPath(ctx, E("//infDPS/toma/CPF"));
        l.vServ = std::atof(XPath(ctx, E("//infDPS/valores/vServPrest/vServ")).c_str());
        xmlXPathFreeContext(ctx);
        r = l;
    }
    xmlFreeDoc(d);
    return r;
}

std::string Pontuado(const std::string& doc) {
    char b[32];
    if (doc.size() == 14)
        std::snprintf(b, sizeof b, "%.2s.%.3s.%.3s/%.4s-%.2s", doc.c_str(), doc.c_str() + 2, doc.c_str() + 5,
                      doc.c_str() + 8, doc.c_str() + 12);
    else if (doc.size() == 11)
        std::snprintf(b, sizeof b, "%.3s.%.3s.%.3s-%.2s", doc.c_str(), doc.c_str() + 3, doc.c_str() + 6,
                      doc.c_str() + 9);
    else
        return doc;
    return b;
}

std::string Reais(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    const auto ponto = s.find('.');
    std::string inteiro = s.substr(0, ponto), r;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        if (i && (inteiro.size() - i) % 3 == 0) r += '.';
        r += inteiro[i];
    }
    return "R$ " + r + "," + s.substr(ponto + 1);
}

const std::vector<std::string> kLegendas = {"DANFSe v2.0",
                                            "Documento Auxiliar da NFS-e",
                                            "Página:",
                                            "CHAVE DE ACESSO DA NFS-E",
                                            "NÚMERO DA NFS-E",
                                            "COMPETÊNCIA DA NFS-E",
                                            "DATA E HORA DA EMISSÃO DA NFS-E",
                                            "NÚMERO DA DPS",
                                            "SÉRIE DA DPS",
                                            "DATA E HORA DA EMISSÃO DA DPS",
                                            "EMITENTE DA NFS-E",
                                            "SITUAÇÃO DA NFS-E",
                                            "FINALIDADE",
                                            "A autenticidade desta NFS-e pode ser verificada",
                                            "PRESTADOR / FORNECEDOR",
                                            "TOMADOR / ADQUIRENTE",
                                            "CNPJ / CPF / NIF",
                                            "Inscrição Municipal",
                                            "Telefone",
                                            "Nome / Nome Empresarial",
                                            "Município / Sigla UF",
                                            "Código IBGE / CEP",
                                            "Endereço",
                                            "E-mail",
                                            "Simples Nacional na Data de Competência",
                                            "Regime de Apuração Tributária pelo SN",
                                            "DESTINATÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e",
                                            "INTERMEDIÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e",
                                            "SERVIÇO PRESTADO",
                                            "Código de Tributação Nacional / Municípal",
                                            "Código NBS",
                                            "Local da Prestação / Sigla UF / País",
                                            "Descrição do Serviço",
                                            "TRIBUTAÇÃO MUNICIPAL (ISSQN)",
                                            "Tipo de Tributação do ISSQN",
                                            "Município / Sigla UF / Pais de Incidência do ISSQN",
                                            "Regime Especial de Tributação",
                                            "Tipo de Imunidade do ISSQN",
                                            "Suspensão da Exigibilidade do ISSQN",
                                            "Núm. do Processo Suspensão",
                                            "Beneficio Municipal",
                                            "Cálculo do BM",
                                            "Total Deduções/Reduções",
                                            "Desconto Incondicionando",
                                            "BC ISSQN",
                                            "Alíquota Aplicada",
                                            "Retenção do ISSQN",
                                            "ISSQN Apurado",
                                            "TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
                                            "IRRF",
                                            "Contribuição Previdenciária-Retida",
                                            "Contribuições Sociais-Retidas",
                                            "Descrição Contrib. Sociais-Retidas",
                                            "PIS - Débito Apuração Própria",
                                            "COFINS-Débito Apuração Própria",
                                            "TRIBUTAÇÃO IBS / CBS",
                                            "CST / cClassTrib",
                                            "Exclusões e Reduções da BC",
                                            "BC após Exclusões e Reduções",
                                            "Red. Alíquota IBS / Red. Alíquota CBS",
                                            "Alíq. - IBS UF / IBS Mun",
                                            "Alíq. Efetiva Municípal - IBS",
                                            "Valor Apurado Municipal - IBS",
                                            "Alíq. Efetiva Estadual - IBS",
                                            "Valor Apurado Estadual - IBS",
                                            "Valor Total Apurado - IBS",
                                            "Alíquota - CBS",
                                            "Alíq. Efetiva - CBS",
                                            "Valor Total Apurado - CBS",
                                            "VALOR TOTAL DA NFS-E",
                                            "Valor da Operação / Serviço",
                                            "Desconto Incondicionado",
                                            "Desconto Condicionado",
                                            "Total das Retenções (ISSQN / Federais)",
                                            "Valor Líquido da NFS-e",
                                            "Total do IBS/CBS",
                                            "Valor Líquido da NFS-e + IBS/CBS",
                                            "INFORMAÇÕES COMPLEMENTARES",
                                            "Totais Aproximados dos Tributos cfe. Lei n. 12.741/2012"};

// A DANFSe component linked to a fresh component, writing into `pasta`.
struct Impressao {
    explicit Impressao(const fs::path& pastaTrabalho, bool producao = true)
        : nfse(Componente(pastaTrabalho, producao)) {
        nfse->SetDANFSE(&d);
        d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
        d.MostraPreview = false;
        d.MostraStatus = false;
    }
    ~Impressao() { nfse->SetDANFSE(nullptr); }
    nfse_model::TNFSe& Carregar(const std::string& xml) {
        EXPECT_TRUE(nfse->NotasFiscais().CarregarDeTexto(xml));
        return nfse->NotasFiscais().Items(nfse->NotasFiscais().Count() - 1).NFSe;
    }
    std::unique_ptr<nfse_component::TFscNFSeX> nfse;
    TFscNFSeXDANFSeRL d;
};

TEST(DANFSeAmostras, CadaNFSeNacionalViraPDFLegivelComQRCodeDoLink) {
    PastaTemp tmp;
    int escritas = 0;
    for (const auto& entrada : fs::directory_iterator(PastaAmostras())) {
        if (entrada.path().extension() != ".xml") continue;
        const std::string xml = LerArquivo(entrada.path());
        const auto esperado = LerIndependente(xml);
        if (!esperado) continue;  // not well-formed, or not an NFS-e
        SCOPED_TRACE(entrada.path().filename().string());
        Impressao imp(tmp.caminho);
        imp.d.SetPathPDF(Artefatos().string());
        auto& nota = imp.Carregar(xml);
        imp.nfse->NotasFiscais().ImprimirPDF();
        const fs::path pdf = imp.d.ArquivoPDF();
        EXPECT_EQ(pdf, Artefatos() / (esperado->chave + "-nfse.pdf"));
        ASSERT_TRUE(fs::exists(pdf));
        const std::string texto = TextoPDF(pdf);
        EXPECT_TRUE(Contem(texto, esperado->chave)) << texto;
        EXPECT_TRUE(Contem(texto, esperado->numero));
        EXPECT_TRUE(Contem(texto, esperado->prestNome));
        EXPECT_TRUE(Contem(texto, Pontuado(esperado->prestDoc))) << Pontuado(esperado->prestDoc);
        EXPECT_TRUE(Contem(texto, esperado->tomaNome.substr(0, 65)));
        EXPECT_TRUE(Contem(texto, Pontuado(esperado->tomaDoc))) << Pontuado(esperado->tomaDoc);
        EXPECT_TRUE(Contem(texto, Reais(esperado->vServ))) << Reais(esperado->vServ);
        for (const auto& legenda : kLegendas) EXPECT_TRUE(Contem(texto, legenda)) << legenda;
        const fs::path png = PngPagina1(pdf);
        ASSERT_TRUE(fs::exists(png));
        ASSERT_FALSE(nota.Link.empty());
        EXPECT_TRUE(Contem(nota.Link, esperado->chave));
        EXPECT_EQ(LerQRCode(png), nota.Link);
        ++escritas;
    }
    EXPECT_GT(escritas, 0);
}

}  // namespace
