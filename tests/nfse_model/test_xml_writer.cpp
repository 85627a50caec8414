// The writer framework's field rules: formats, sizes, occurrences, alerts, rounding.
#include "nfse_model/FscNFSeXIdDPS.h"
#include "nfse_model/FscXmlWriter.h"
#include "platform/DateTime.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using namespace nfse_model;
using T = TTipoCampoXml;

namespace {

// A minimal concrete writer: the tests call the field methods directly and read the result through
// Texto, so GerarXml has nothing to build.
class Escritor : public TFscXmlWriter {
  public:
    std::unique_ptr<TFscXmlWriterOptions> CriarOpcoes() const override {
        return std::make_unique<TFscXmlWriterOptions>();
    }
    bool GerarXml() override { return true; }

    // The element as text ("" for none).
    std::string Texto(std::unique_ptr<TFscXmlNode> no) {
        // No node gives "", which keeps a field left out apart from one written empty as
        // "<x></x>".
        if (!no) return "";
        // The document takes ownership, and each call sets a new root, so one writer can render
        // several fields in turn.
        Documento().DefinirRaiz(std::move(no));
        std::string s = Documento().SalvarEmTexto();
        // Drops a single final newline added on saving. The empty check comes first because back()
        // on an empty string is undefined.
        if (!s.empty() && s.back() == '\n') s.pop_back();
        return s;
    }
};

// One call of GerarCampo with the XML and the complete, ordered list of alerts it must give. The
// defaulted members stand last so that most rows can omit them.
struct CasoCampo {
    const char* nome;
    T tipo;
    // Sizes are in characters. An occurrence of -1 never writes the field, 0 leaves it out when
    // empty, and 1 writes it even when empty.
    int min, max, ocorrencia;
    TFscValor valor;
    const char* xml;
    std::vector<std::string> alertas;
    bool parse = true;
    const char* atributo = "";
};

// The half second is there to show that the time is cut and not rounded: the date-time case
// expects 14:07:09.
const double k5Mar2024 = platform::EncodeDateTime(2024, 3, 5, 14, 7, 9, 500);

}  // namespace

TEST(XmlWriter, FieldRules) {
    const std::string menor = "Tamanho menor que o mínimo permitido";
    const std::string maior = "Tamanho maior que o máximo permitido";
    // Alerts do not stop the writing: "abcdef" over a maximum of 5 is still written whole. A
    // decimal's maximum grows by one for the point, so 1234567890123.45, with 16 characters,
    // passes a maximum of 15, while 12345678901234.50, with 17, does not. Ties go away from zero
    // by the decimal digits: 2.675 is held in binary slightly below the tie, yet must give 2.68. A
    // logical counts as filled even when false, and midnight counts as an empty time.
    const CasoCampo casos[] = {
        {"never written, even invalid", T::tcDigitos, 1, 5, -1, std::string("1.2"), "", {}},
        {"optional empty text", T::tcTexto, 1, 5, 0, std::string("  "), "", {}},
        {"required empty text", T::tcTexto, 1, 5, 1, std::string(""), "<x></x>", {"Nenhum valor informado"}},
        {"one char under min", T::tcTexto, 2, 5, 1, std::string("a"), "<x>a</x>", {}},
        {"two chars under min", T::tcTexto, 3, 5, 1, std::string("ab"), "<x>ab</x>", {menor + " [ab]"}},
        {"over max still written", T::tcTexto, 1, 5, 1, std::string("abcdef"), "<x>abcdef</x>", {maior + " [abcdef]"}},
        {"size counts characters", T::tcTexto, 1, 5, 1, std::string("ações"), "<x>acoes</x>", {}},
        {"text normalised", T::tcTexto, 1, 60, 1, std::string(" Ação  de\r\nteste "), "<x>Acao de;teste</x>", {}},
        {"text not normalised", T::tcTextoOriginal, 1, 60, 1, std::string(" a  b "), "<x> a  b </x>", {}, false},
        {"escaped text", T::tcTexto, 1, 60, 1, std::string("MXM & <J>"), "<x>MXM &amp; &lt;J&gt;</x>", {}},
        {"cdata text", T::tcTexto, 1, 60, 1, std::string("<![CDATA[a<b]]>"), "<x><![CDATA[a<b]]></x>", {}},
        {"attribute", T::tcTexto, 1, 60, 1, std::string("v"), "<x Id=\"X1\">v</x>", {}, true, " Id = X1 "},
        {"optional integer 0", T::tcInteiro, 1, 5, 0, 0, "", {}},
        {"required integer 0", T::tcInteiro, 1, 5, 1, 0, "<x>0</x>", {}},
        {"integer padded", T::tcInteiro, 3, 5, 1, 7, "<x>007</x>", {}},
        {"integer keeps sign", T::tcInteiro, 3, 5, 1, -5, "<x>-05</x>", {}},
        {"integer from text", T::tcInteiro, 1, 7, 1, std::string("3303302"), "<x>3303302</x>", {}},
        {"not an integer", T::tcInteiro, 1, 5, 1, std::string("12a"), "<x>0</x>", {}},
        {"32-bit overflow", T::tcInteiro, 1, 12, 1, std::int64_t{5000000000}, "<x>0</x>", {}},
        {"64-bit integer", T::tcInteiro64, 1, 12, 1, std::int64_t{5000000000}, "<x>5000000000</x>", {}},
        {"decimal places", T::tcDecimal2, 1, 15, 1, 1234.5, "<x>1234.50</x>", {}},
        {"max raised by the point", T::tcDecimal2, 1, 15, 1, 1234567890123.45, "<x>1234567890123.45</x>", {}},
        {"over raised max",
         T::tcDecimal2,
         1,
         15,
         1,
         12345678901234.5,
         "<x>12345678901234.50</x>",
         {maior + " [12345678901234.5]"}},
        {"tie 2.675", T::tcDecimal2, 1, 15, 1, 2.675, "<x>2.68</x>", {}},
        {"tie 0.125", T::tcDecimal2, 1, 15, 1, 0.125, "<x>0.13</x>", {}},
        {"tie -0.125", T::tcDecimal2, 1, 15, 1, -0.125, "<x>-0.13</x>", {}},
        {"tie 1.005", T::tcDecimal2, 1, 15, 1, 1.005, "<x>1.01</x>", {}},
        {"never -0.00", T::tcDecimal2, 1, 15, 1, -0.001, "<x>0.00</x>", {}},
        {"tie at 4 places", T::tcDecimal4, 1, 15, 1, 0.00005, "<x>0.0001</x>", {}},
        {"optional decimal 0", T::tcDecimal2, 1, 15, 0, 0.0, "", {}},
        {"decimal not a number", T::tcDecimal4, 1, 15, 1, std::string("abc"), "<x>0.00</x>", {}},
        {"decimal from text", T::tcDecimal2, 1, 15, 1, std::string("10.5"), "<x>10.50</x>", {}},
        {"optional empty date", T::tcData, 10, 10, 0, 0.0, "", {}},
        {"required empty date", T::tcData, 10, 10, 1, 0.0, "<x></x>", {"Nenhum valor informado"}},
        {"required empty date min 0", T::tcData, 0, 10, 1, 0.0, "<x></x>", {}},
        {"date", T::tcData, 10, 10, 1, k5Mar2024, "<x>2024-03-05</x>", {}},
        {"date-time without fraction", T::tcDataHora, 19, 19, 1, k5Mar2024, "<x>2024-03-05T14:07:09</x>", {}},
        {"compact date", T::tcDataCompacta, 8, 8, 1, k5Mar2024, "<x>20240305</x>", {}},
        {"day/month/year", T::tcDataDMA, 10, 10, 1, k5Mar2024, "<x>05/03/2024</x>", {}},
        {"time", T::tcHora, 8, 8, 1, k5Mar2024, "<x>14:07:09</x>", {}},
        {"compact time", T::tcHoraCompacta, 6, 6, 1, k5Mar2024, "<x>140709</x>", {}},
        {"date out of range", T::tcData, 10, 10, 0, 1e300, "", {}},
        {"optional midnight", T::tcHora, 8, 8, 0, platform::EncodeDate(2024, 3, 5), "", {}},
        {"digits with a dot", T::tcDigitos, 1, 5, 1, std::string("1.2"), "<x>1.2</x>", {"Conteúdo inválido"}},
        {"optional empty digits", T::tcDigitos, 1, 5, 0, std::string(""), "", {"Conteúdo inválido"}},
        {"logical", T::tcLogico, 1, 5, 1, true, "<x>true</x>", {}},
        {"logical never empty", T::tcLogico, 1, 5, 0, false, "<x>false</x>", {}},
        {"zeros", T::tcTextoZeros, 5, 5, 1, std::string("42"), "<x>00042</x>", {}},
        {"read-only kind", T::tcDataLida, 1, 5, 1, std::string("x"), "<x></x>", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Alerts pile up in the writer, so each case needs its own.
        Escritor w;
        // Reduces an alert to its bare message, so that the table need not repeat the identifier
        // and tag.
        w.Opcoes().FormatoAlerta = "%MSG%";
        EXPECT_EQ(
            w.Texto(w.GerarCampo(c.tipo, "#1", "x", c.min, c.max, c.ocorrencia, c.valor, "", c.parse, c.atributo)),
            c.xml);
        // Checked after the field is generated, since GerarCampo is what fills the list.
        EXPECT_EQ(w.Alertas(), c.alertas);
    }
}

TEST(XmlWriter, OptionsChangeTheForm) {
    Escritor w;
    // Drops the decimals only when they are all zero: 15.0 gives "15", but 15.25 stays whole.
    w.Opcoes().SuprimirDecimais = true;
    EXPECT_EQ(w.Texto(w.GerarCampo(T::tcDecimal2, "#1", "v", 1, 15, 1, 15.0)), "<v>15</v>");
    EXPECT_EQ(w.Texto(w.GerarCampo(T::tcDecimal2, "#1", "v", 1, 15, 1, 15.25)), "<v>15.25</v>");
    // Without the raised limit 16 characters are too many.
    w.GerarCampo(T::tcDecimal2, "#1", "v", 1, 15, 1, 1234567890123.45);
    // The count covers all three fields of this writer, so the first two must have given no alert.
    EXPECT_EQ(w.Alertas().size(), 1u);

    Escritor v;
    v.Opcoes().DecimalChar = ',';
    // With accents kept, "Ação" passes unchanged, while the break still becomes the configured
    // "|".
    v.Opcoes().RetirarAcentos = false;
    v.Opcoes().QuebraLinha = "|";
    EXPECT_EQ(v.Texto(v.GerarCampo(T::tcDecimal2, "#1", "v", 1, 15, 1, 1234.5)), "<v>1234,50</v>");
    EXPECT_EQ(v.Texto(v.GerarCampo(T::tcTexto, "#1", "t", 1, 15, 1, std::string("Ação\nB"))), "<t>Ação|B</t>");

    Escritor p;
    // The prefix goes on both the opening and the closing tag, though the caller passes the bare
    // name.
    p.Prefixo = "ns2";
    EXPECT_EQ(p.Texto(p.GerarCampo(T::tcDecimal2, "#1", "vBC", 1, 15, 1, 1.0)), "<ns2:vBC>1.00</ns2:vBC>");

    Escritor s;
    // The rules still run and alerts are recorded, but no node is built. Callers must accept a
    // null result even for a required field.
    s.Opcoes().SomenteValidar = true;
    EXPECT_EQ(s.GerarCampo(T::tcTexto, "#1", "xNome", 1, 5, 1, std::string("")), nullptr);
    EXPECT_EQ(s.Alertas().size(), 1u);
}

TEST(XmlWriter, AlertTemplate) {
    Escritor w;
    w.GerarCampo(T::tcTexto, "#1", "xNome", 1, 300, 1, std::string(""));
    ASSERT_EQ(w.Alertas().size(), 1u);
    // "%TAGNIVEL%" stays in the alert as literal text here, and an absent description leaves the
    // parentheses empty.
    EXPECT_EQ(w.Alertas()[0], "TAG:%TAGNIVEL% ID:#1/xNome() - Nenhum valor informado.");
    // A message of blanks alone adds nothing, so the size stays at 1.
    w.AdicionarAlerta("#2", "t", " Desc ", "   ");
    EXPECT_EQ(w.Alertas().size(), 1u);
    w.AdicionarAlerta("#2", "t", " Desc ", "m");
    // The description is trimmed before it enters the template: " Desc " becomes "Desc".
    EXPECT_EQ(w.Alertas()[1], "TAG:%TAGNIVEL% ID:#2/t(Desc) - m.");
    // Each alert ends with a newline, the last one included.
    EXPECT_EQ(w.AlertasTexto(), w.Alertas()[0] + "\n" + w.Alertas()[1] + "\n");
}

// The length after punctuation is removed chooses the element: 5 and 11 digits go to CPF, 12 to 14
// to CNPJ, and an empty value to CNPJ. With zeros on, the value is padded to 11 or 14, so "12345"
// becomes "00000012345", but padding does not spare it the alert. With zeros off, the 13-digit
// value stays short and is reported twice, once under the element's tag and once under "CNPJ-CPF".
TEST(XmlWriter, CnpjCpfRules) {
    struct Caso {
        const char* valor;
        bool obrigatorio, zeros;
        const char* xml;
        std::vector<std::string> alertas;
    } casos[] = {
        {"123.456.789-09", true, true, "<CPF>12345678909</CPF>", {}},
        {"12345", true, true, "<CPF>00000012345</CPF>", {"CPF|Conteúdo inválido"}},
        {"11.222.333/0001-81", true, true, "<CNPJ>11222333000181</CNPJ>", {}},
        {"1122233300018",
         true,
         false,
         "<CNPJ>1122233300018</CNPJ>",
         {"CNPJ|Conteúdo inválido", "CNPJ-CPF|Conteúdo inválido"}},
        {"112223330001", true, true, "<CNPJ>00112223330001</CNPJ>", {"CNPJ|Conteúdo inválido"}},
        // A required document left empty is reported instead of becoming fourteen zeros.
        {"", true, true, "<CNPJ></CNPJ>", {"CNPJ|Nenhum valor informado"}},
        {"", false, true, "", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.valor);
        Escritor w;
        // The tag is kept in the alert because the two alerts of the 13-digit case differ only
        // there.
        w.Opcoes().FormatoAlerta = "%TAG%|%MSG%";
        EXPECT_EQ(w.Texto(w.GerarCNPJCPF("#1", "#2", c.valor, c.obrigatorio, c.zeros)), c.xml);
        EXPECT_EQ(w.Alertas(), c.alertas);
    }
}

// The DPS identifier names the issuer's registration as the DPS carries it: its type is
// "1" exactly when the document goes into a CPF element, and its 14 characters are that
// element's value left-padded with zeros; for every length of document.
TEST(XmlWriter, IdDPSSegueOElementoDoDocumento) {
    // Formatted and plain documents, with digits and with letters; the lower-case one tests the
    // change to capitals.
    std::vector<std::string> documentos = {"123.456.789-09", "11.222.333/0001-81", "12ABC34501DE35", "ab1cd2ef3gh456"};
    // Fifteen digits, so that the loop also tries one length beyond the 14 characters the
    // identifier holds.
    const std::string digitos = "123456789012345";
    for (std::size_t n = 1; n <= digitos.size(); ++n) documentos.push_back(digitos.substr(0, n));
    for (const auto& doc : documentos) {
        SCOPED_TRACE(doc);
        Escritor w;
        const std::string xml = w.Texto(w.GerarCNPJCPF("#1", "#2", doc, true, true));
        // rfind from position 0 can match only at the start, so this asks whether the XML begins
        // with "<CPF>".
        const bool cpf = xml.rfind("<CPF>", 0) == 0;
        const std::string id = IdDPS("3304557", doc, "1", "6");
        // 3 letters, 7 digits of the first argument, 1 for the type, 14 for the document, then 5
        // and 15 for the last two arguments: 45 in all. The offsets below rest on this.
        ASSERT_EQ(id.size(), 45u);
        EXPECT_EQ(id.substr(0, 10), "DPS3304557");
        EXPECT_EQ(id[10], cpf ? '1' : '2') << xml;
        // Takes the text between the first ">" and the first "</", which works because the element
        // has no children.
        std::string valor = xml.substr(xml.find('>') + 1, xml.find("</") - xml.find('>') - 1);
        // The identifier holds capitals, so the element's value is raised before comparing. The
        // cast to unsigned char is needed because toupper is undefined for negative values.
        for (char& c : valor) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // With 15 characters, 14 - size() would wrap round to a huge unsigned count. For a CPF
        // such as 12345678909, three zeros go in front.
        if (valor.size() <= 14) {
            EXPECT_EQ(id.substr(11, 14), std::string(14 - valor.size(), '0') + valor) << xml;
        }
        // "1" padded to 5 digits followed by "6" padded to 15.
        EXPECT_EQ(id.substr(25), "00001000000000000006");
    }
}

TEST(XmlWriter, DocumentSavedWithoutDeclarationOrShorthand) {
    Escritor w;
    // Only the day itself counts as empty; the very next one is already a real date.
    EXPECT_TRUE(TFscXmlWriter::DataVazia(1899, 12, 30));
    EXPECT_FALSE(TFscXmlWriter::DataVazia(1899, 12, 31));
    auto raiz = w.CriarElemento("DPS");
    raiz->AdicionarNamespace("http://www.sped.fazenda.gov.br/nfse");
    // The parent takes ownership of the new field, which is written although empty because its
    // occurrence is 1.
    raiz->AdicionarFilho(w.GerarCampo(T::tcTexto, "#1", "xCpl", 1, 5, 1, std::string("")));
    // The empty child keeps separate opening and closing tags instead of "<xCpl/>", and does not
    // repeat the parent's namespace.
    EXPECT_EQ(w.Texto(std::move(raiz)), "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><xCpl></xCpl></DPS>");
}

// Whether an official schema set takes a CNPJ with letters is asked of its file as it is now:
// the answer follows a file replaced in place (another package installed over it).
TEST(XmlWriter, EsquemaDizSeAceitaCNPJComLetras) {
    namespace fs = std::filesystem;
    const fs::path esquemas = fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional";
    // Both sets use the same file name, so the different answers must come from the content.
    const fs::path restrita = esquemas / "1.01-producao-restrita" / "tiposSimples_v1.01.xsd";
    const fs::path producao = esquemas / "1.01" / "tiposSimples_v1.01.xsd";
    EXPECT_EQ(EsquemaAceitaCNPJComLetras(restrita.string()), std::optional<bool>(true));
    EXPECT_EQ(EsquemaAceitaCNPJComLetras(producao.string()), std::optional<bool>(false));
    // The process id keeps test runs going on at the same time from overwriting each other's copy.
    const fs::path copia = fs::temp_directory_path() / ("kovr-tipos-simples-" + std::to_string(::getpid()) + ".xsd");
    // The second round puts the first content back at the same path, so an answer remembered from
    // either earlier state would show up as wrong.
    for (int vez = 0; vez < 2; ++vez) {
        SCOPED_TRACE(vez);
        // From the second copy on the target exists, and copy_file would throw without
        // overwrite_existing.
        fs::copy_file(restrita, copia, fs::copy_options::overwrite_existing);
        EXPECT_EQ(EsquemaAceitaCNPJComLetras(copia.string()), std::optional<bool>(true));
        fs::copy_file(producao, copia, fs::copy_options::overwrite_existing);
        EXPECT_EQ(EsquemaAceitaCNPJComLetras(copia.string()), std::optional<bool>(false));
    }
    fs::remove(copia);
    // A missing file gives no answer, which is not the same as "no", even though this path was
    // answered a moment before.
    EXPECT_EQ(EsquemaAceitaCNPJComLetras(copia.string()), std::nullopt);
}
