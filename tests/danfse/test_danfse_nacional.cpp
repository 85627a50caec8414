// The national DANFSe: every national NFS-e of the samples folder (and of the extra
// documents) read and written as PDF, checked with pdftotext against an independent
// reading of its XML, its page 1 as PNG and its QR code decoded by zbarimg; then the edge
// cases of the form and of the component.
#include "apoio_danfse.h"

#include <QAction>
#include <QApplication>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPrinter>
#include <QTimer>
#include <QWidget>

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <optional>
#include <tuple>
#include <sstream>
#include <thread>

#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "tests/amostras/amostras_nacionais.h"

namespace {

using namespace danfse_teste;
using danfse::TfrlXDANFSeRLPadraoNacional;
using danfse::TFscNFSeXDANFSeRL;

// --- an independent reading of a national NFS-e (libxml2 and XPath, not our reader) ----

struct Leitura {
    // Values as the XML writes them, except that chave loses the letters before its digits. The
    // two Doc fields hold a CNPJ or a CPF without punctuation, and stay empty when the party has
    // neither.
    std::string chave, numero, prestNome, prestDoc, tomaNome, tomaDoc;
    double vServ = 0;
    bool destinatario = false, intermediario = false;  // groups with a name
};

// Evaluates an expression and returns its result as text, empty when the expression cannot be
// evaluated. The libxml2 string and object belong to this function, so the text is copied before
// both are freed.
std::string XPath(xmlXPathContextPtr ctx, const std::string& expr) {
    xmlXPathObjectPtr o = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
    if (!o) return {};
    xmlChar* s = xmlXPathCastToString(o);
    std::string r = s ? reinterpret_cast<const char*>(s) : "";
    xmlFree(s);
    xmlXPathFreeObject(o);
    return r;
}

// Turns a plain path into an XPath expression that ignores namespaces. The elements of these
// documents are in a default namespace, so their bare names would match nothing.
std::string E(const std::string& caminho) {
    std::string r;
    std::stringstream ss(caminho);
    std::string parte;
    while (std::getline(ss, parte, '/')) {
        // The leading "//" yields two empty parts, each adding a slash, and the first name adds
        // its own. "//infNFSe/nNFSe" therefore starts with three slashes, and the substr below
        // drops one to leave the "//" that searches at any depth.
        if (parte.empty()) {
            r += "/";
            continue;
        }
        r += "/*[local-name()='" + parte + "']";
    }
    // string() gives the text of the first matching node, or an empty text when there is none, so
    // a missing element needs no special case in the callers.
    return "string(" + r.substr(1) + ")";
}

// Nothing when the text is not well-formed XML or not an NFS-e.
std::optional<Leitura> LerIndependente(const std::string& xml) {
    // The parser may not reach the network and prints no messages: a malformed text is reported
    // only by the null document, which becomes nullopt below.
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), "amostra.xml", nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!d) return std::nullopt;
    std::optional<Leitura> r;
    xmlNodePtr raiz = xmlDocGetRootElement(d);
    // libxml2 keeps the prefix apart from the name, so this comparison holds with or without a
    // namespace prefix on the root.
    if (raiz && std::string(reinterpret_cast<const char*>(raiz->name)) == "NFSe") {
        xmlXPathContextPtr ctx = xmlXPathNewContext(d);
        Leitura l;
        // The Id attribute has letters before the key. The loop below drops characters until the
        // first digit, leaving the key as the form prints it and as the PDF is named; an Id
        // without digits ends up empty.
        std::string id = XPath(ctx, "string(//*[local-name()='infNFSe']/@Id)");
        while (!id.empty() && !std::isdigit(static_cast<unsigned char>(id.front()))) id.erase(0, 1);
        l.chave = id;
        l.numero = XPath(ctx, E("//infNFSe/nNFSe"));
        l.prestNome = XPath(ctx, E("//infNFSe/emit/xNome"));
        // A party is identified by one of the two documents, and the absent one reads as an empty
        // text, so joining both gives the one that is there.
        l.prestDoc = XPath(ctx, E("//infNFSe/emit/CNPJ")) + XPath(ctx, E("//infNFSe/emit/CPF"));
        l.tomaNome = XPath(ctx, E("//infDPS/toma/xNome"));
        l.tomaDoc = XPath(ctx, E("//infDPS/toma/CNPJ")) + XPath(ctx, E("//infDPS/toma/CPF"));
        // atof follows the numeric locale. The main function sets it to "C", because under a
        // locale with a decimal comma "1234.56" would be read as 1234.
        l.vServ = std::atof(XPath(ctx, E("//infDPS/valores/vServPrest/vServ")).c_str());
        // The recipient sits inside the IBSCBS group and the intermediary directly under infDPS.
        // Having a name is what counts as identified, and it decides which captions the form must
        // show.
        l.destinatario = !XPath(ctx, E("//infDPS/IBSCBS/dest/xNome")).empty();
        l.intermediario = !XPath(ctx, E("//infDPS/interm/xNome")).empty();
        // The context points into the document, so it is freed first; the reading already holds
        // its own copies of the texts.
        xmlXPathFreeContext(ctx);
        r = l;
    }
    xmlFreeDoc(d);
    return r;
}

// Punctuates a CNPJ or CPF as the form prints it, choosing by length alone. Each precision in the
// format takes that many characters from its offset: 11222333000181 becomes 11.222.333/0001-81. A
// text of another length comes back unchanged.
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

// Formats an amount in the Brazilian manner without using the program's own formatting, so that
// the two can be compared. It looks for a decimal point in the snprintf output, which requires the
// "C" numeric locale.
std::string Reais(double v) {
    char b[64];
    std::snprintf(b, sizeof b, "%.2f", v);
    std::string s = b;
    const auto ponto = s.find('.');
    std::string inteiro = s.substr(0, ponto), r;
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        // A dot goes in wherever the digits still to come are a multiple of three, but never
        // before the first digit. With 1234567.8 that happens at positions 1 and 4, giving "R$
        // 1.234.567,80".
        if (i && (inteiro.size() - i) % 3 == 0) r += '.';
        r += inteiro[i];
    }
    return "R$ " + r + "," + s.substr(ponto + 1);
}

// Captions expected on the form of each sample, whatever the note contains. They are compared
// letter for letter, so a caption changed on the form must be changed here too. Those that depend
// on the parties are kept apart, in LegendasDaParte.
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

// The captions of bands 05 and 06 by whether the note names the party: its band with the
// party's captions, or only the caption that says it is not identified.
struct LegendasDaParte {
    const char *titulo, *naoIdentificado;
};
const LegendasDaParte kDestinatario{"DESTINATÁRIO DA OPERAÇÃO", "DESTINATÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"};
const LegendasDaParte kIntermediario{"INTERMEDIÁRIO DA OPERAÇÃO", "INTERMEDIÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"};
// Both captions are checked each time, one for presence and the other for absence, so a form that
// shows both or neither fails.
void ConferirParte(const std::string& texto, const LegendasDaParte& p, bool identificado) {
    EXPECT_EQ(Contem(texto, p.titulo), identificado) << p.titulo;
    EXPECT_EQ(Contem(texto, p.naoIdentificado), !identificado) << p.naoIdentificado;
}

// The NFS-e of the samples folder (the one KOVR_AMOSTRAS_NACIONAIS names) and of the
// extra documents.
std::vector<fs::path> NotasDaPasta() {
    // The folders may hold other kinds of documents, so each file is read to learn its type and
    // only the NFS-e are kept. With no notes the list is empty, which the caller has to notice for
    // itself.
    std::vector<fs::path> r;
    for (const auto& pasta : {kovr_amostras::PastaAmostras(), kovr_amostras::PastaExtras()})
        for (const auto& a : kovr_amostras::Arquivos(pasta))
            if (kovr_amostras::Ler(a).tipo == kovr_amostras::Tipo::nfse) r.push_back(a);
    return r;
}

// A DANFSe component linked to a fresh component, writing into `pasta`.
struct Impressao {
    explicit Impressao(const fs::path& pastaTrabalho, bool producao = true)
        : nfse(Componente(pastaTrabalho, producao)) {
        // Linking from the component's side lets NotasFiscais().ImprimirPDF() reach this report,
        // and lets the report reach the component's notes when it is called with a null note.
        nfse->SetDANFSE(&d);
        d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
        // The preview is modal and would wait for someone to close it, so it starts off; the test
        // of the preview turns it on again.
        d.MostraPreview = false;
        d.MostraStatus = false;
    }
    // The link is undone while both objects still exist, before the members are destroyed.
    ~Impressao() { nfse->SetDANFSE(nullptr); }
    // Adds the note to those already loaded and returns the last one, so a test can load several
    // and change each. The reference belongs to the component's list and must not outlive this
    // object.
    nfse_model::TNFSe& Carregar(const std::string& xml) {
        EXPECT_TRUE(nfse->NotasFiscais().CarregarDeTexto(xml));
        return nfse->NotasFiscais().Items(nfse->NotasFiscais().Count() - 1).NFSe;
    }
    // Declared before the report, so it is built first and destroyed last.
    std::unique_ptr<nfse_component::TFscNFSeX> nfse;
    TFscNFSeXDANFSeRL d;
};

TEST(DANFSeAmostras, CadaNFSeNacionalViraPDFLegivelComQRCodeDoLink) {
    PastaTemp tmp;
    // Counts the notes that got through all the ASSERTs. Without the check at the end, an empty
    // samples folder would pass with nothing printed.
    int escritas = 0;
    // A note that cannot be judged is a failure naming it with the reason; the others are still judged.
    for (const auto& arquivo : NotasDaPasta()) {
        const kovr_amostras::Documento doc = kovr_amostras::Ler(arquivo);
        SCOPED_TRACE(doc.nome);
        // The checks run in a lambda, so an ASSERT that fails leaves only this note's checks and
        // the loop goes on to the next file.
        kovr_amostras::Julgar(doc, [&] {
            const std::string& xml = doc.texto;
            // The expected values come from the second reading and not from the loaded note;
            // otherwise an error in the program's reader would appear on both sides and agree with
            // itself.
            const auto esperado = LerIndependente(xml);
            ASSERT_TRUE(esperado) << doc.nome << ": sem leitura independente";
            Impressao imp(tmp.caminho);
            // One folder per file (the same note in other shapes has the same name), without
            // dots: a path with an extension names the PDF itself.
            std::string sub = arquivo.stem().string();
            std::replace(sub.begin(), sub.end(), '.', '_');
            const fs::path pasta = Artefatos("amostras/" + sub);
            imp.d.SetPathPDF(pasta.string());
            auto& nota = imp.Carregar(xml);
            imp.nfse->NotasFiscais().ImprimirPDF();
            const fs::path pdf = imp.d.ArquivoPDF();
            // The file name is the access key followed by "-nfse.pdf", inside the folder given to
            // SetPathPDF.
            EXPECT_EQ(pdf, pasta / (esperado->chave + "-nfse.pdf"));
            ASSERT_TRUE(fs::exists(pdf));
            const std::string texto = TextoPDF(pdf);
            EXPECT_TRUE(Contem(texto, esperado->chave)) << texto;
            EXPECT_TRUE(Contem(texto, esperado->numero));
            // Names longer than 65 characters print cut (a name may also be shrunk to fit, never broken).
            EXPECT_TRUE(Contem(texto, platform::Utf8Left(esperado->prestNome, 65)));
            // The XML has bare digits and the form prints them punctuated, so the expected text is
            // punctuated before the search.
            EXPECT_TRUE(Contem(texto, Pontuado(esperado->prestDoc))) << Pontuado(esperado->prestDoc);
            EXPECT_TRUE(Contem(texto, platform::Utf8Left(esperado->tomaNome, 65)));
            EXPECT_TRUE(Contem(texto, Pontuado(esperado->tomaDoc))) << Pontuado(esperado->tomaDoc);
            EXPECT_TRUE(Contem(texto, Reais(esperado->vServ))) << Reais(esperado->vServ);
            for (const auto& legenda : kLegendas) EXPECT_TRUE(Contem(texto, legenda)) << legenda;
            ConferirParte(texto, kDestinatario, esperado->destinatario);
            ConferirParte(texto, kIntermediario, esperado->intermediario);
            const fs::path png = PngPagina1(pdf);
            ASSERT_TRUE(fs::exists(png));
            // An unreadable QR code also gives an empty text, so an empty link would make the
            // comparison below succeed without any code having been read.
            ASSERT_FALSE(nota.Link.empty());
            EXPECT_TRUE(Contem(nota.Link, esperado->chave));
            // The code is decoded from the rendered page, so this covers its drawing and size as
            // well as its content.
            EXPECT_EQ(LerQRCode(png), nota.Link);
            ++escritas;
        });
    }
    EXPECT_GT(escritas, 0);
}

// --- the edge cases ------------------------------------------------------------------------

std::string Trocar(std::string xml, const std::string& de, const std::string& para) {
    // Replaces the first occurrence only. A text that is not found is recorded as a failure, since
    // the test would otherwise go on with the unchanged sample and seem to cover a case it never
    // made.
    const auto pos = xml.find(de);
    EXPECT_NE(pos, std::string::npos) << de;
    // replace would throw at npos, so after a failed search the XML is returned as it came.
    if (pos != std::string::npos) xml.replace(pos, de.size(), para);
    return xml;
}

// The sample with a recipient of the operation (IBS/CBS dest) in Niterói.
std::string ComDestinatario() {
    // The searched text includes the line break and tabs of the sample, which single out the
    // </valores> that closes the DPS from others in the document. The city is given only by its
    // code, 3303302, so its name has to come from somewhere other than the XML.
    return Trocar(Amostra(kAmostraNFSe), "</valores>\n\t\t\t</infDPS>",
                  "</valores>\n<IBSCBS><finNFSe>0</finNFSe><indFinal>0</indFinal><cIndOp>100301</cIndOp>"
                  "<indDest>1</indDest><dest><CNPJ>39847728000199</CNPJ><xNome>DESTINO DA OPERACAO SA</xNome>"
                  "<end><endNac><cMun>3303302</cMun><CEP>24020077</CEP></endNac><xLgr>AV RIO BRANCO</xLgr>"
                  "<nro>123</nro><xBairro>CENTRO</xBairro></end><fone>2132332300</fone>"
                  "<email>dest@exemplo.com.br</email></dest><valores><trib><gIBSCBS><CST>000</CST>"
                  "<cClassTrib>000001</cClassTrib></gIBSCBS></trib></valores></IBSCBS>\n\t\t\t</infDPS>");
}

// Writes the note's PDF into build/artifacts/danfse/<caso>/ and returns its text.
struct Caso {
    // The work files go to a temporary folder, while the PDF goes to the artifacts folder and
    // remains there for inspection after the run.
    explicit Caso(const std::string& nome, bool producao = true) : imp(tmp.caminho, producao), pasta(Artefatos(nome)) {
        imp.d.SetPathPDF(pasta.string());
    }
    std::string Gerar(nfse_model::TNFSe& nota) {
        // The note is passed explicitly, so the changes a test made to it after loading are what
        // gets printed.
        imp.d.ImprimirDANFSePDF(&nota);
        pdf = imp.d.ArquivoPDF();
        EXPECT_TRUE(fs::exists(pdf));
        // The picture of page 1 is left beside the PDF with the same stem, and the QR code test
        // reads it from there.
        PngPagina1(pdf);
        return TextoPDF(pdf);
    }
    // The order of these members matters: imp is built from tmp.caminho, so tmp must come first,
    // and it is destroyed after the component that works in it.
    PastaTemp tmp;
    Impressao imp;
    fs::path pasta;
    fs::path pdf;
};

TEST(DANFSeNacional, ChaveDe50DigitosNomeiaOArquivoNaPastaCriada) {
    PastaTemp tmp;
    Impressao imp(tmp.caminho);
    // None of these four levels exists yet, so printing has to create the whole chain.
    const fs::path pasta = tmp.caminho / "nova" / "pasta" / "de" / "pdf";
    imp.d.SetPathPDF(pasta.string());
    imp.Carregar(Amostra(kAmostraNFSe));
    imp.nfse->NotasFiscais().ImprimirPDF();
    EXPECT_EQ(imp.d.ArquivoPDF(), (pasta / (std::string(kChaveAmostra) + "-nfse.pdf")).string());
    EXPECT_TRUE(fs::is_regular_file(imp.d.ArquivoPDF()));
    // Only the PDF: no temporary file left beside it.
    int arquivos = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) ++arquivos;
    // Counting the folder's entries catches a leftover under any name, which checking for one
    // particular temporary file would not.
    EXPECT_EQ(arquivos, 1);
    EXPECT_EQ(CampoPDF(imp.d.ArquivoPDF(), "Title"), "NFSe - 46");
    EXPECT_EQ(CampoPDF(imp.d.ArquivoPDF(), "Creator"), "Fsc (Componente NFS-e)");
    // The properties have their own formats: the date without the time, the CNPJ as bare digits
    // and the total without "R$".
    EXPECT_EQ(CampoPDF(imp.d.ArquivoPDF(), "Keywords"),
              "Número:46; Data de emissão: 15/12/2025; Tomador: FUNDO MUNICIPAL DE SAUDE - VARZEA ALEGRE; CNPJ: "
              "10237604000100; Valor total: 1.850,00");
}

// The large label of band 14. "NFS-e SUBSTITUÍDA" belongs to a note another one replaced
// (its state, or the key of the note that replaced it), never to the substitute: a note
// whose DPS carries `subst` (status 101) is valid, and names the key it replaces.
TEST(DANFSeNacional, HomologacaoCanceladaESubstituida) {
    // Two ways lead to a replaced note: the state in SituacaoNfse or a filled NfseSubstituidora.
    // Either alone must bring up the label.
    enum class Substituicao { nenhuma, substituta, substituidaPeloEstado, substituidaPelaChave };
    struct Variante {
        const char* nome;
        bool notaHomologacao;
        // The component's environment is separate from the one written in the note. The variants
        // show that the large label needs this setting, while the small texts follow the note's
        // tpAmb.
        nfse_model::TnfseSimNao producaoComponente;
        bool cancelada;
        Substituicao substituicao;
        const char* rotulo;  // the large label of band 14, or "" when hidden
    };
    using S = Substituicao;
    // The combined rows fix the precedence: a note both cancelled and replaced shows only the
    // replaced label, while a cancelled substitute shows the cancelled one, as being a substitute
    // brings no large label of its own.
    const Variante variantes[] = {
        {"producao", false, nfse_model::TnfseSimNao::snSim, false, S::nenhuma, ""},
        {"homologacao", true, nfse_model::TnfseSimNao::snNao, false, S::nenhuma,
         "AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL"},
        {"nota-homologacao-componente-producao", true, nfse_model::TnfseSimNao::snSim, false, S::nenhuma, ""},
        {"cancelada", false, nfse_model::TnfseSimNao::snSim, true, S::nenhuma, "NFS-e CANCELADA"},
        {"substituta", false, nfse_model::TnfseSimNao::snSim, false, S::substituta, ""},
        {"substituta-cancelada", false, nfse_model::TnfseSimNao::snSim, true, S::substituta, "NFS-e CANCELADA"},
        {"substituida", false, nfse_model::TnfseSimNao::snSim, false, S::substituidaPeloEstado, "NFS-e SUBSTITUÍDA"},
        {"cancelada-substituida", false, nfse_model::TnfseSimNao::snSim, true, S::substituidaPeloEstado,
         "NFS-e SUBSTITUÍDA"},
        {"substituida-pela-chave", false, nfse_model::TnfseSimNao::snSim, false, S::substituidaPelaChave,
         "NFS-e SUBSTITUÍDA"},
    };
    const std::string substituida = "23140031100006672992383000000000004525120025708585";
    for (const auto& v : variantes) {
        SCOPED_TRACE(v.nome);
        Caso c(std::string("rotulos/") + v.nome);
        std::string xml = Amostra(kAmostraNFSe);
        if (v.notaHomologacao) xml = Trocar(xml, "<tpAmb>1</tpAmb>", "<tpAmb>2</tpAmb>");
        if (v.substituicao == S::substituta) {
            xml = Trocar(xml, "<cStat>100</cStat>", "<cStat>101</cStat>");
            // The group goes in just before the provider. Only the first "<prest>" is replaced, so
            // the group appears once.
            xml = Trocar(xml, "<prest>",
                         "<subst><chSubstda>" + substituida +
                             "</chSubstda><cMotivo>99</cMotivo><xMotivo>Dados do tomador corrigidos</xMotivo></subst>"
                             "<prest>");
        }
        auto& nota = c.imp.Carregar(xml);
        // The environment is set after loading, so the value from the table is the last one given
        // before printing.
        c.imp.d.DefinirProducao(v.producaoComponente);
        c.imp.d.Cancelada = v.cancelada;
        // These two marks are put on the loaded note, since a later replacement is not something
        // the sample's own XML tells.
        if (v.substituicao == S::substituidaPeloEstado) nota.SituacaoNfse = nfse_model::TStatusNFSe::snSubstituido;
        if (v.substituicao == S::substituidaPelaChave) nota.NfseSubstituidora = "47";
        const std::string texto = c.Gerar(nota);
        // Checked against the note alone: the variant with a homologation note and a production
        // component has these texts but no large label.
        EXPECT_EQ(Contem(texto, "NFS-e emitida em Homologação"), v.notaHomologacao);
        EXPECT_EQ(Contem(texto, "Tipo Ambiente: Homologação"), v.notaHomologacao);
        // All three labels are looked for in each variant, so a second one beside the expected
        // label fails too. With an empty rotulo none of them may appear.
        for (const char* r : {"AMBIENTE DE HOMOLOGAÇÃO - SEM VALOR FISCAL", "NFS-e CANCELADA", "NFS-e SUBSTITUÍDA"})
            EXPECT_EQ(Contem(texto, r), std::string(r) == v.rotulo) << r;
        if (v.substituicao == S::substituta) {
            EXPECT_TRUE(Contem(texto, "NFS-e de Substituição Gerada")) << texto;
            // The key may wrap: compared without the page's blanks and line ends.
            std::string corrido = texto;
            // Blanks are removed from the whole text, so the caption searched for below is written
            // without spaces as well.
            corrido.erase(std::remove_if(corrido.begin(), corrido.end(),
                                         [](unsigned char ch) { return std::isspace(ch) != 0; }),
                          corrido.end());
            EXPECT_TRUE(Contem(corrido, "ChavedaNFSeSubstituida:" + substituida)) << texto;
        }
    }
}

TEST(DANFSeNacional, DestinatarioEIntermediarioIdentificadosOuNao) {
    {
        Caso c("partes/nao-identificados");
        const std::string texto = c.Gerar(c.imp.Carregar(Amostra(kAmostraNFSe)));
        EXPECT_TRUE(Contem(texto, "DESTINATÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"));
        EXPECT_TRUE(Contem(texto, "INTERMEDIÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e"));
        EXPECT_FALSE(Contem(texto, "DESTINATÁRIO DA OPERAÇÃO"));
        EXPECT_FALSE(Contem(texto, "INTERMEDIÁRIO DA OPERAÇÃO"));
        // The two bands are 20 pixels high and hold only their caption.
        danfse::TfrlXDANFSeRLPadraoNacional form;
        // The form is filled by hand and prepared without printing, because the height of a band
        // and the visibility of its controls cannot be read from the text of the PDF.
        form.FNFSe = &c.imp.nfse->NotasFiscais().Items(0).NFSe;
        form.FDANFSe = &c.imp.d;
        form.RLNFSe.Preparar();
        for (const char* nome : {"rlbBanda05_Destinatario", "rlbBanda06_Intermediario"}) {
            auto* b = form.RLNFSe.Localizar(nome);
            EXPECT_EQ(b->Altura, 20);
            int visiveis = 0;
            // Each visible control adds one. The hidden ones stay in the band's list, so the
            // list's size would not tell what prints.
            for (const auto& ctl : b->Controles) visiveis += ctl->Visivel;
            EXPECT_EQ(visiveis, 1) << nome;
        }
    }
    {
        Caso c("partes/identificados");
        auto& nota = c.imp.Carregar(ComDestinatario());
        // The reader takes the recipient's city and state from the city table.
        EXPECT_EQ(nota.IBSCBS.dest.Endereco.xMunicipio, "Niterói");
        EXPECT_EQ(nota.IBSCBS.dest.Endereco.endNac.UF, "RJ");
        // The intermediary is filled in memory, not through the XML, so its city name and state
        // must be given here; the recipient above got them from the code.
        auto& i = nota.Intermediario;
        i.RazaoSocial = "INTERMEDIARIO DE SERVICOS LTDA";
        i.Identificacao.CNPJCPF = "11222333000181";
        i.Identificacao.InscricaoMunicipal = "998877";
        i.Endereco.Logradouro = "RUA DO OUVIDOR";
        i.Endereco.Numero = "50";
        i.Endereco.Bairro = "CENTRO";
        i.Endereco.CodigoMunicipio = "3304557";
        i.Endereco.CEP = "20040030";
        i.Endereco.xMunicipio = "Rio de Janeiro";
        i.Endereco.UF = "RJ";
        i.Contato.Telefone = "21988887777";
        const std::string texto = c.Gerar(nota);
        // These words are common to both captions, so one search rules out the two.
        EXPECT_FALSE(Contem(texto, "NÃO IDENTIFICADO"));
        // The raw values must come out formatted: the ten digits 2132332300 as (21) 3233-2300, the
        // eleven digits 21988887777 as (21) 98888-7777, and the CEP 24020077 as 24020-077 after
        // the city code.
        for (const char* t :
             {"DESTINATÁRIO DA OPERAÇÃO", "DESTINO DA OPERACAO SA", "39.847.728/0001-99", "Niterói/RJ",
              "3303302 / 24020-077", "AV RIO BRANCO, 123, CENTRO", "(21) 3233-2300", "dest@exemplo.com.br",
              "INTERMEDIÁRIO DA OPERAÇÃO", "INTERMEDIARIO DE SERVICOS LTDA", "11.222.333/0001-81", "998877",
              "Rio de Janeiro/RJ", "3304557 / 20040-030", "RUA DO OUVIDOR, 50, CENTRO", "(21) 98888-7777"})
            EXPECT_TRUE(Contem(texto, t)) << t;
    }
}

TEST(DANFSeNacional, NomeLongoCortadoNifDoTomadorEstrangeiroEQRCodeQueNaoCabe) {
    Caso c("tomador-estrangeiro");
    const std::string nome70 = "TOMADOR COM UM NOME EMPRESARIAL MUITO LONGO PARA CABER NA LINHA DO DANFE";
    // The name has to be longer than the 65 characters that print. It is plain ASCII, so bytes and
    // characters agree and substr can cut it below.
    ASSERT_EQ(nome70.size(), 72u);
    // With the CNPJ replaced by a NIF, the taker has neither CNPJ nor CPF and the form must fall
    // back to the foreign number, printed as it stands.
    std::string xml = Trocar(Amostra(kAmostraNFSe), "<CNPJ>10237604000100</CNPJ>", "<NIF>DE123456789</NIF>");
    xml = Trocar(xml, "<xNome>FUNDO MUNICIPAL DE SAUDE - VARZEA ALEGRE</xNome>", "<xNome>" + nome70 + "</xNome>");
    auto& nota = c.imp.Carregar(xml);
    // A link too long for any QR symbol: the page prints without the code.
    nota.Link = "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=" + std::string(3000, '9');
    const std::string texto = c.Gerar(nota);
    EXPECT_TRUE(Contem(texto, nome70.substr(0, 65) + "...")) << texto;
    // The 66th character must be missing; the check above alone would also pass if the full name
    // appeared somewhere else on the page.
    EXPECT_FALSE(Contem(texto, nome70.substr(0, 66)));
    EXPECT_TRUE(Contem(texto, "DE123456789"));
    EXPECT_TRUE(Contem(texto, "VALOR TOTAL DA NFS-E"));
    // An empty text means nothing could be decoded on the rendered page. The total checked just
    // before shows that the page itself was still drawn.
    EXPECT_EQ(LerQRCode(c.pdf.parent_path() / (c.pdf.stem().string() + ".png")), "");
    // The country of the place of service was not set: Brazil.
    EXPECT_TRUE(Contem(texto, "/ BR"));
    EXPECT_EQ(nota.Servico.CodigoPais, 1058);
}

// A description whose issuing system escaped its HTML line break twice prints on two
// lines, without "br /" between them.
TEST(DANFSeNacional, QuebraEscapadaDuasVezesNaDescricaoImprimeDuasLinhas) {
    Caso c("descricao-br-escapado");
    // Reading the XML undoes one level of escaping and turns "&amp;lt;br /&amp;gt;" into "&lt;br
    // /&gt;". That is still not a tag, so a second level has to be undone before the break is
    // recognised.
    const std::string xml = Trocar(Amostra(kAmostraNFSe), "<xDescServ>(VALOR",
                                   "<xDescServ>Valor aproximado dos tributos: fonte IBPT.&amp;lt;br /&amp;gt;(VALOR");
    const std::string texto = c.Gerar(c.imp.Carregar(xml));
    EXPECT_FALSE(Contem(texto, "br /")) << texto;
    EXPECT_FALSE(Contem(texto, "&lt;")) << texto;
    const auto linhas = platform::SplitLines(texto);
    bool achada = false;
    // The loop stops one line early because each match looks at the line that follows.
    for (std::size_t i = 0; i + 1 < linhas.size(); ++i) {
        if (platform::Trim(linhas[i]) != "Valor aproximado dos tributos: fonte IBPT.") continue;
        achada = true;
        // rfind with position 0 tests whether the line begins with the text, so the second part
        // must start its own line and not merely appear on the page.
        EXPECT_EQ(platform::Trim(linhas[i + 1]).rfind("(VALOR EMPENHADO", 0), 0u) << linhas[i + 1];
    }
    // Without this flag, a text in which the first line never stands alone would skip the check
    // inside the loop and pass.
    EXPECT_TRUE(achada) << texto;
}

// A line feed of the description and of the national tax description (as four real notes
// write them, and a literal one of an indented document) is a line break on the form: the
// lines print one under the other, never glued together.
TEST(DANFSeNacional, QuebraDeLinhaNaDescricaoImprimeLinhasSeparadas) {
    struct Quebra {
        const char* nome;
        std::string escrita;  // how the source writes the line break
    };
    // An XML parser turns a literal CR LF into a single LF, so the pair is written as character
    // references to reach the form intact. The indented form adds tabs after the line feed, as a
    // formatted document does.
    for (const Quebra& q :
         {Quebra{"lf", "\n"}, Quebra{"crlf", "&#13;&#10;"}, Quebra{"indentada", "\n\t\t\t\t\t"}}) {
        SCOPED_TRACE(q.nome);
        Caso c(std::string("descricao-quebra/") + q.nome);
        std::string xml = Trocar(Amostra(kAmostraNFSe), "<xDescServ>(VALOR",
                                 "<xDescServ>EMPRESA EXEMPLO LTDA" + q.escrita +
                                     "Dados Bancarios: NUBANK Agencia 0001" + q.escrita + "Razão Social: EXEMPLO" +
                                     q.escrita + "(VALOR");
        // The same break goes into the national tax description, which must be split in the same
        // way as the service description.
        xml = Trocar(xml, "<xTribNac>Enfermagem, inclusive", "<xTribNac>Enfermagem," + q.escrita + "inclusive");
        // Without the municipal description the national one prints.
        xml = Trocar(xml, "<xTribMun>04.06 - Enfermagem, inclusive serviços auxiliares.</xTribMun>", "");
        const std::string texto = c.Gerar(c.imp.Carregar(xml));
        // Each of these joins the end of one line to the start of the next, which is what would
        // print if the break were dropped.
        for (const char* colado : {"LTDADados", "0001Razão", "EXEMPLO(VALOR", "Enfermagem,inclusive"})
            EXPECT_FALSE(Contem(texto, colado)) << colado << "\n" << texto;
        const auto linhas = platform::SplitLines(texto);
        // Finds the first line equal to `antes` and tells whether the next one begins with
        // `depois`. It is false when the line is not found, so a glued or missing line fails as
        // well.
        auto segue = [&](const std::string& antes, const std::string& depois) {
            for (std::size_t i = 0; i + 1 < linhas.size(); ++i)
                if (platform::Trim(linhas[i]) == antes) return platform::Trim(linhas[i + 1]).rfind(depois, 0) == 0;
            return false;
        };
        EXPECT_TRUE(segue("EMPRESA EXEMPLO LTDA", "Dados Bancarios: NUBANK Agencia 0001")) << texto;
        EXPECT_TRUE(segue("Dados Bancarios: NUBANK Agencia 0001", "Razão Social: EXEMPLO")) << texto;
        EXPECT_TRUE(segue("Razão Social: EXEMPLO", "(VALOR EMPENHADO")) << texto;
        EXPECT_TRUE(segue("Enfermagem,", "inclusive serviços auxiliares.")) << texto;
    }
}

// A tab typed or pasted into the description prints as a space, never gluing the words.
TEST(DANFSeNacional, TabulacaoNaDescricaoImprimeUmEspaco) {
    Caso c("descricao-tabulacao");
    // One tab is literal and the other a character reference; both must arrive as a space.
    const std::string xml = Trocar(Amostra(kAmostraNFSe), "<xDescServ>(VALOR",
                                   "<xDescServ>Manutenção de dezembro\tcontrato 42&#9;parcela 3 (VALOR");
    const std::string texto = c.Gerar(c.imp.Carregar(xml));
    EXPECT_TRUE(Contem(texto, "dezembro contrato 42 parcela 3")) << texto;
    EXPECT_FALSE(Contem(texto, "dezembrocontrato")) << texto;
}

TEST(DANFSeNacional, LinhasDeUsuarioESistemaSoQuandoPreenchidas) {
    // The form prints the time of printing, so the clock is fixed to make that line predictable.
    // The clock is shared by the whole process and is reset at the end of the test.
    platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
    struct Variante {
        const char *nome, *usuario, *sistema;
    };
    for (const auto& v : {Variante{"vazios", "", ""}, Variante{"preenchidos", "Maria Souza", "Kovrinex NFS-e"}}) {
        SCOPED_TRACE(v.nome);
        Caso c(std::string("sistema/") + v.nome);
        c.imp.d.Usuario = v.usuario;
        c.imp.d.Sistema = v.sistema;
        // Tests the first character, since comparing the pointer would say nothing about the text.
        const bool cheio = *v.usuario != 0;
        if (cheio) {
            // With the NFS-e logo too, from a file.
            QImage logo(502, 126, QImage::Format_RGB32);
            logo.fill(QColor(20, 60, 140));
            QPainter g(&logo);
            g.setPen(Qt::white);
            // The report's own font family is used, so the drawing does not depend on the fonts of
            // the machine.
            QFont f(danfse::FamiliaFonteRelatorio());
            f.setPixelSize(60);
            g.setFont(f);
            g.drawText(logo.rect(), Qt::AlignCenter, "NFS-e");
            // The painter has to finish before the image it draws on is saved.
            g.end();
            const fs::path arquivo = c.tmp.caminho / "logo-nfse.png";
            ASSERT_TRUE(logo.save(QString::fromStdString(arquivo.string())));
            c.imp.d.LogoNFSe = arquivo.string();
        }
        const std::string texto = c.Gerar(c.imp.Carregar(Amostra(kAmostraNFSe)));
        const auto imagens = Rodar("pdfimages", {"-list", c.pdf.string()});
        // pdfimages writes "image" in the row of each embedded picture and not in its heading. The
        // blank variant must have no such row, so the logo is the only picture expected in the
        // PDF.
        EXPECT_EQ(Contem(imagens.saida, "image"), cheio) << imagens.saida;
        EXPECT_EQ(Contem(texto, "DATA / HORA DA IMPRESSÃO: 15/12/2026 10:11:12 - Maria Souza"), cheio);
        // Checked apart from the full line: with no user the whole line disappears, and not only
        // the name after the time.
        EXPECT_EQ(Contem(texto, "DATA / HORA DA IMPRESSÃO"), cheio);
        EXPECT_EQ(Contem(texto, "Kovrinex NFS-e"), cheio);
        // A blank Sistema must not be replaced by the default system name.
        EXPECT_FALSE(Contem(texto, danfse::TFscDFeReport::SistemaPadrao()));
    }
    platform::SetClock(nullptr);
}

std::string DescricaoLonga() {
    std::string s;
    // Each line takes 76 bytes, counting the accented letters as two and the CR LF, so the loop
    // ends after 27 lines with 2052 bytes. The number makes each line unique, so a lost one can be
    // named.
    for (int i = 1; s.size() < 2000; ++i) {
        char b[16];
        std::snprintf(b, sizeof b, "%02d", i);
        s += std::string("Linha ") + b + " do serviço prestado: manutenção e suporte técnico com visita.\r\n";
    }
    return s;
}

TEST(DANFSeNacional, DescricaoLongaSegueParaASegundaPaginaComCabecalhoRepetido) {
    Caso c("descricao-longa");
    auto& nota = c.imp.Carregar(Amostra(kAmostraNFSe));
    nota.Servico.Discriminacao = DescricaoLonga();
    // The receipt stub is turned on to show that it follows the end of the note onto page 2.
    c.imp.d.ImprimeCanhoto = true;
    c.Gerar(nota);
    ASSERT_EQ(PaginasPDF(c.pdf), 2);
    const std::string p1 = TextoPDF(c.pdf, 1), p2 = TextoPDF(c.pdf, 2);
    // The header has to be repeated in full, so the key is looked for on both pages and not just
    // the title.
    for (const std::string& p : {p1, p2}) {
        EXPECT_TRUE(Contem(p, "DANFSe v2.0"));
        EXPECT_TRUE(Contem(p, "CHAVE DE ACESSO DA NFS-E"));
        EXPECT_TRUE(Contem(p, kChaveAmostra));
    }
    // The first page already shows the total, so the number of pages must be known before page 1
    // is finished.
    EXPECT_TRUE(Contem(p1, "Página: 1/2"));
    EXPECT_TRUE(Contem(p2, "Página: 2/2"));
    EXPECT_TRUE(Contem(p2, "VALOR TOTAL DA NFS-E"));
    EXPECT_TRUE(Contem(p2, "N. NFS-e / Chave NFS-e"));
    // Every line of the description, whole, on one of the pages.
    for (const std::string& linha : platform::SplitLines(nota.Servico.Discriminacao))
        EXPECT_TRUE(Contem(p1 + p2, linha)) << linha;
    const fs::path png2 = c.pasta / "pagina2";
    // Gerar draws only page 1, so page 2 is drawn here for inspection; nothing is checked on it.
    Rodar("pdftoppm", {"-png", "-r", "100", "-f", "2", "-l", "2", "-singlefile", c.pdf.string(), png2.string()});
}

TEST(DANFSeNacional, DuasNotasNumTrabalhoComNumeracaoReiniciada) {
    PastaTemp tmp;
    Impressao imp(tmp.caminho);
    auto& a = imp.Carregar(Amostra(kAmostraNFSe));
    // The first note is made to take two pages, so the restart of the numbering can be told from a
    // count that runs on through the job.
    a.Servico.Discriminacao = DescricaoLonga();
    auto& b = imp.Carregar(Trocar(Amostra(kAmostraNFSe), "<nNFSe>46</nNFSe>", "<nNFSe>47</nNFSe>"));
    const fs::path pdf = Artefatos("trabalho") / "duas-notas.pdf";
    // ImprimirDANFSe sends the notes to a printer. This hook points that printer at a PDF file, so
    // the print path itself is tested without a device.
    imp.d.AoPrepararImpressora = [&](QPrinter& p) {
        p.setOutputFormat(QPrinter::PdfFormat);
        p.setOutputFileName(QString::fromStdString(pdf.string()));
    };
    // A file left by an earlier run would satisfy the existence check below, so it is removed
    // first.
    fs::remove(pdf);
    // A null note prints all the notes of the component in one job: two pages for the first and
    // one for the second.
    imp.d.ImprimirDANFSe(nullptr);
    ASSERT_TRUE(fs::exists(pdf));
    ASSERT_EQ(PaginasPDF(pdf), 3);
    EXPECT_TRUE(Contem(TextoPDF(pdf, 1), "Página: 1/2"));
    EXPECT_TRUE(Contem(TextoPDF(pdf, 2), "Página: 2/2"));
    const std::string p3 = TextoPDF(pdf, 3);
    EXPECT_TRUE(Contem(p3, "Página: 1/1"));
    EXPECT_TRUE(Contem(p3, b.Numero));
    (void)a;
}

TEST(DANFSeNacional, PreviewModalMostraAsNotasESalvaOPDF) {
    PastaTemp tmp;
    Impressao imp(tmp.caminho);
    imp.Carregar(Amostra(kAmostraNFSe));
    imp.Carregar(Trocar(Amostra(kAmostraNFSe), "<nNFSe>46</nNFSe>", "<nNFSe>47</nNFSe>"));
    imp.d.MostraPreview = true;
    imp.d.SetPathPDF((tmp.caminho / "pdf").string());
    const fs::path salvo = Artefatos("preview") / "salvo-do-preview.pdf";
    fs::remove(salvo);
    std::string sugerido;
    // Stands in for the dialog that asks for the file: it records the suggested name and answers
    // with another, so both can be checked.
    imp.d.EscolherArquivoPDF = [&](const std::string& s) {
        sugerido = s;
        return salvo.string();
    };
    bool visto = false;
    // ImprimirDANFSe does not return until the preview is closed, so the steps are queued before
    // the call and run inside the preview's own event loop.
    QTimer::singleShot(0, [&] {
        auto* w = QApplication::activeModalWidget();
        visto = w && w->windowTitle() == "DANFSe";
        if (!w) return;
        if (auto* acao = w->findChild<QAction*>("acaoSalvarPDF")) acao->trigger();
        // Closing the window is what lets ImprimirDANFSe return; without it the test would never
        // end.
        w->close();
    });
    imp.d.ImprimirDANFSe(nullptr);
    EXPECT_TRUE(visto);
    // Only nNFSe was changed in the second note, so both carry the same key and the suggestion
    // cannot show which of them named the file.
    EXPECT_EQ(sugerido, (tmp.caminho / "pdf" / (std::string(kChaveAmostra) + "-nfse.pdf")).string());
    ASSERT_TRUE(fs::exists(salvo));
    // The report remembers the file chosen in the dialog, not the one it suggested.
    EXPECT_EQ(imp.d.ArquivoPDF(), salvo.string());
    EXPECT_EQ(PaginasPDF(salvo), 2);
    EXPECT_TRUE(Contem(TextoPDF(salvo, 2), "47"));
    // One file holds both notes but has a single title, which is that of the last note.
    EXPECT_EQ(CampoPDF(salvo, "Title"), "NFSe - 47");
}

TEST(DANFSeNacional, ItensDetalhadosQuandoOProvedorPede) {
    Caso c("itens-detalhados");
    auto& nota = c.imp.Carregar(Amostra(kAmostraNFSe));
    // The switch belongs to the provider, not to the report, and is set after loading and before
    // printing.
    c.imp.nfse->Provider()->DefinirDetalharServico(true);
    for (const auto& [descricao, qtde, unitario] :
         {std::tuple{"Plantão de enfermagem diurno", 10.0, 120.0}, std::tuple{"Plantão noturno", 5.0, 130.0}}) {
        auto& it = nota.Servico.ItemServico.NovoItem();
        it.Descricao = descricao;
        it.Quantidade = qtde;
        it.ValorUnitario = unitario;
        it.ValorTotal = qtde * unitario;
        it.BaseCalculo = qtde * unitario;
        // The tax is 5% of each item: 60 for the first, whose total is 1,200.00, and 32.50 for the
        // second, whose total is 650.00.
        it.ValorIss = qtde * unitario * 0.05;
    }
    const std::string texto = c.Gerar(nota);
    for (const char* t : {"Valor Unitário", "Qtde", "Valor do Serviço", "Base Cálc. (%)", "Valor ISS",
                          "Plantão de enfermagem diurno", "Plantão noturno", "1.200,00", "650,00", "32,50"})
        EXPECT_TRUE(Contem(texto, t)) << t;
    // The item table takes the place of the description, so neither its caption nor the sample's
    // text may remain.
    EXPECT_FALSE(Contem(texto, "Descrição do Serviço"));
    EXPECT_FALSE(Contem(texto, "(VALOR EMPENHADO"));
}

TEST(DANFSeNacional, EntradasRuinsNaoDeixamArquivo) {
    PastaTemp tmp;
    {
        // No notes: the list's index error before any form exists.
        Impressao imp(tmp.caminho);
        imp.d.SetPathPDF((tmp.caminho / "vazia").string());
        EXPECT_THROW(imp.nfse->NotasFiscais().ImprimirPDF(), std::out_of_range);
        // The folder must not be created either when there is nothing to print.
        EXPECT_FALSE(fs::exists(tmp.caminho / "vazia"));
    }
    {
        // A folder that cannot be created.
        Impressao imp(tmp.caminho);
        // A regular file takes the place of the parent folder, so the folder for the PDF cannot be
        // made below it.
        GravarArquivo(tmp.caminho / "um-arquivo", "x");
        imp.d.SetPathPDF((tmp.caminho / "um-arquivo" / "pdf").string());
        imp.Carregar(Amostra(kAmostraNFSe));
        try {
            imp.nfse->NotasFiscais().ImprimirPDF();
            ADD_FAILURE();
        } catch (const platform::EFscException& e) {
            EXPECT_TRUE(Contem(e.what(), "Erro ao gerar PDF. Diretório: ")) << e.what();
            EXPECT_TRUE(Contem(e.what(), "não pode ser criado"));
        }
    }
    {
        // The final name is taken by a folder: the write fails and leaves nothing behind.
        Impressao imp(tmp.caminho);
        const fs::path pasta = tmp.caminho / "ocupado";
        // The folder with the PDF's name is given a child, because an empty one might be removed
        // or replaced and the write would then succeed.
        fs::create_directories(pasta / (std::string(kChaveAmostra) + "-nfse.pdf") / "dentro");
        imp.d.SetPathPDF(pasta.string());
        imp.Carregar(Amostra(kAmostraNFSe));
        EXPECT_ANY_THROW(imp.nfse->NotasFiscais().ImprimirPDF());
        int arquivos = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(pasta)) ++arquivos;
        // The single entry is the folder made above, so no partial or temporary file was left next
        // to it.
        EXPECT_EQ(arquivos, 1);
    }
    {
        // An unreadable logo prints the page without it.
        Impressao imp(tmp.caminho);
        imp.d.SetPathPDF((tmp.caminho / "logo").string());
        imp.d.LogoNFSe = "isto não é imagem nem arquivo";
        imp.Carregar(Amostra(kAmostraNFSe));
        imp.nfse->NotasFiscais().ImprimirPDF();
        EXPECT_TRUE(fs::is_regular_file(imp.d.ArquivoPDF()));
    }
}

TEST(DANFSeNacional, NumeroComCaracteresEstranhosNaoVaiAoNomeDoArquivo) {
    PastaTemp tmp;
    Impressao imp(tmp.caminho);
    const fs::path pasta = tmp.caminho / "pdf";
    imp.d.SetPathPDF(pasta.string());
    auto& nota = imp.Carregar(Amostra(kAmostraNFSe));
    // Without the ID there is no key to name the file, so the name has to be made from other data
    // of the note.
    nota.infNFSe.ID.clear();
    // Taken literally, the slashes and ".." would place the file outside the chosen folder.
    nota.Numero = "../../fora da pasta/46";
    nota.SeriePrestacao = "A;B";
    imp.d.ImprimirDANFSePDF(&nota);
    const fs::path arquivo = imp.d.ArquivoPDF();
    EXPECT_EQ(arquivo.parent_path(), pasta);
    const std::string nome = arquivo.filename().string();
    // Only unaccented letters, digits, dot, underscore and hyphen are accepted, which rules out
    // the spaces, slashes and semicolon given above.
    EXPECT_EQ(nome.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-"),
              std::string::npos)
        << nome;
    EXPECT_TRUE(fs::is_regular_file(arquivo));
}

TEST(DANFSeNacional, PDFParaUmFluxoUmDocumentoAposOOutro) {
    PastaTemp tmp;
    Impressao imp(tmp.caminho);
    imp.Carregar(Amostra(kAmostraNFSe));
    std::ostringstream fluxo;
    imp.d.ImprimirDANFSePDF(fluxo, nullptr);
    const std::string bytes = fluxo.str();
    // The stream must begin with the PDF signature, with nothing written before it.
    ASSERT_EQ(bytes.rfind("%PDF-", 0), 0u);
    const fs::path pdf = tmp.caminho / "fluxo.pdf";
    // pdftotext is run on a file, so the bytes of the stream are saved before being read back.
    GravarArquivo(pdf, bytes);
    EXPECT_TRUE(Contem(TextoPDF(pdf), kChaveAmostra));
}

// Two DANFSe made at once from two threads, each by a component of its own, as two
// transmissions print theirs: every page of each prints its note whole, the lines the line
// marker separates (the works' code and registration) on lines of their own.
TEST(DANFSeNacional, DuasImpressoesAoMesmoTempoEmDuasThreads) {
    // Each thread prints several times, so that the two are likely to overlap at different points
    // of the work.
    constexpr int kVezes = 8;
    // All that one thread uses. The two sides share no object, so a mixture found in the results
    // comes from state inside the printing code. The folder is declared before the component that
    // works in it and so outlives it.
    struct Lado {
        PastaTemp tmp;
        std::unique_ptr<Impressao> imp;
        nfse_model::TNFSe* nota = nullptr;
        std::vector<std::string> pdfs;
        // An exception that leaves a thread's function ends the whole program, so its text is kept
        // here and checked after the join.
        std::string erro;
    };
    Lado lados[2];
    for (int i = 0; i < 2; ++i) {
        lados[i].imp = std::make_unique<Impressao>(lados[i].tmp.caminho);
        lados[i].nota = &lados[i].imp->Carregar(Amostra(kAmostraNFSe));
        // Each side gets its own codes, so that a text from the other thread's note would be
        // noticed. Loading and filling happen before the threads start; only the printing runs at
        // the same time.
        lados[i].nota->ConstrucaoCivil.CodigoObra = "OBRA-" + std::to_string(i + 1);
        lados[i].nota->ConstrucaoCivil.inscImobFisc = "IMOB-" + std::to_string(i + 1);
    }
    auto imprimir = [](Lado& l) {
        try {
            for (int k = 0; k < kVezes; ++k) {
                std::ostringstream fluxo;
                // Printing to a stream keeps file names out of the test, and the results are
                // written and read only after both threads have ended.
                l.imp->d.ImprimirDANFSePDF(fluxo, l.nota);
                l.pdfs.push_back(fluxo.str());
            }
        } catch (const std::exception& e) {
            l.erro = e.what();
        }
    };
    // std::thread copies its arguments, and a Lado cannot be copied because of its unique_ptr; the
    // reference also lets the results come back to `lados`.
    std::thread a(imprimir, std::ref(lados[0]));
    std::thread b(imprimir, std::ref(lados[1]));
    a.join();
    b.join();
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("thread " + std::to_string(i + 1));
        const auto& l = lados[i];
        EXPECT_EQ(l.erro, "");
        // The count is asserted so that a thread that stopped early is not judged on fewer
        // documents than it should have made.
        ASSERT_EQ(l.pdfs.size(), static_cast<std::size_t>(kVezes));
        const std::string n = std::to_string(i + 1);
        for (std::size_t k = 0; k < l.pdfs.size(); ++k) {
            const fs::path pdf = l.tmp.caminho / ("danfse-" + std::to_string(k) + ".pdf");
            GravarArquivo(pdf, l.pdfs[k]);
            const std::string texto = TextoPDF(pdf);
            EXPECT_TRUE(Contem(texto, kChaveAmostra)) << k;
            std::istringstream linhas(texto);
            std::string linha;
            bool obra = false, imob = false;
            while (std::getline(linhas, linha)) {
                const std::string t = platform::Trim(linha);
                // The whole trimmed line must match. If the separator between the two were lost,
                // they would share a line and neither comparison would hold.
                obra |= t == "Cod. Obra: OBRA-" + n;
                imob |= t == "Insc. Imob.: IMOB-" + n;
            }
            EXPECT_TRUE(obra && imob) << k << "\n" << texto;
        }
    }
}

}  // namespace
