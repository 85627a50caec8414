// Text helpers and typed reading of element contents.
#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

using namespace nfse_model;
using T = TTipoCampoXml;

namespace {

// The typed value of <v>texto</v>.
TFscValor Ler(const std::string& texto, T tipo) {
    // The document lives only inside this call, so the value is read out before it dies. The text
    // is pasted between the tags unescaped: a "<" or "&" in it would be parsed as markup.
    TFscXmlDocument d;
    d.CarregarDeTexto("<v>" + texto + "</v>");
    return ObterConteudoTag(d.Raiz(), tipo);
}

// One reading: the expected value fixes both the content and the variant alternative that must
// come back.
struct CasoConteudo {
    const char* texto;
    T tipo;
    // The literal's type matters: std::int32_t{0} and std::int64_t{0} are different alternatives
    // and do not compare equal.
    TFscValor esperado;
};

}  // namespace

TEST(XmlUtil, ObterConteudoTagByKind) {
    // Shared by the cases ending in "-03:00" and ".123Z": both expect 10:20:30, so offset and
    // fraction are dropped, not converted or rounded.
    const double d31 = platform::EncodeDateTime(2026, 1, 31, 10, 20, 30);
    // Unreadable content mostly gives a zero of the right type rather than an error. An integer
    // keeps its digits and minus sign, so "12a3" gives 123, while a number too big for 32 bits
    // gives 0. A decimal may use either separator order, as both "1.234,56" and "1,234.56" give
    // 1234.56. A date without a day, "202601", falls on the first of the month. For a logical,
    // "TRUE" is true in capitals too, but "1" is false.
    const CasoConteudo casos[] = {
        {"  abc  ", T::tcTexto, std::string("abc")},
        {"0042", T::tcTextoZeros, std::string("0042")},
        {"12a3", T::tcInteiro, std::int32_t{123}},
        {"-5", T::tcInteiro, std::int32_t{-5}},  // the minus sign is kept
        {"abc", T::tcInteiro, std::int32_t{0}},
        {"99999999999", T::tcInteiro, std::int32_t{0}},  // does not fit 32 bits
        {"99999999999", T::tcInteiro64, std::int64_t{99999999999}},
        {"1.234,56", T::tcDecimal2, 1234.56},
        {"1,234.56", T::tcDecimal2, 1234.56},
        {"-0.5", T::tcDecimal4, -0.5},
        {"x", T::tcDecimal2, 0.0},
        {"2026-01-31T10:20:30-03:00", T::tcDataHora, d31},
        {"2026-01-31T10:20:30.123Z", T::tcDataHora, d31},
        {"2026-01-31", T::tcData, platform::EncodeDate(2026, 1, 31)},
        {"20260131", T::tcDataCompacta, platform::EncodeDate(2026, 1, 31)},
        {"202601", T::tcData, platform::EncodeDate(2026, 1, 1)},
        {"0000-00-00", T::tcData, 0.0},
        {"31/01/2026", T::tcDataDMA, platform::EncodeDate(2026, 1, 31)},
        {"01/31/2026", T::tcDataMDA, platform::EncodeDate(2026, 1, 31)},
        {"31012026", T::tcDataDMACompacta, platform::EncodeDate(2026, 1, 31)},
        {"10:20:30", T::tcHora, platform::EncodeTime(10, 20, 30)},
        {"10:20", T::tcHora, platform::EncodeTime(10, 20, 0)},
        {"102030", T::tcHoraCompacta, platform::EncodeTime(10, 20, 30)},
        {"TRUE", T::tcLogico, true},
        {"1", T::tcLogico, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.texto) + " kind " + std::to_string(static_cast<int>(c.tipo)));
        TFscValor v = Ler(c.texto, c.tipo);
        // Must be an ASSERT: with another alternative in v, the std::get<double> below would throw
        // instead of reporting the mismatch.
        ASSERT_EQ(v.index(), c.esperado.index());
        // Doubles get a tolerance because the parsed and the encoded value may differ in the last
        // bits; the other types must match exactly.
        if (auto d = std::get_if<double>(&c.esperado))
            EXPECT_NEAR(std::get<double>(v), *d, 1e-9);
        else
            EXPECT_EQ(v, c.esperado);
    }
}

// A null node is accepted and gives the empty value of the kind asked for. Variant equality also
// compares the alternative, so a decimal must come back as double 0.0, not as an integer 0.
TEST(XmlUtil, AbsentNodeGivesEmptyValues) {
    EXPECT_EQ(ObterConteudoTag(nullptr, T::tcDecimal2), TFscValor(0.0));
    EXPECT_EQ(ObterConteudoTag(nullptr, T::tcTexto), TFscValor(std::string()));
    EXPECT_EQ(ObterConteudoTag(nullptr, T::tcLogico), TFscValor(false));
    EXPECT_EQ(ObterConteudoTag(nullptr, T::tcDataHora), TFscValor(0.0));
    EXPECT_EQ(ObterConteudoTag(nullptr, T::tcHora), TFscValor(0.0));
}

// These inputs raise instead of falling back to 0.0 as "0000-00-00" does.
TEST(XmlUtil, InvalidTimesAndKindsRaise) {
    EXPECT_THROW(Ler("25:00:00", T::tcHora), platform::EFscException);
    EXPECT_THROW(Ler("3201", T::tcDataDMACompacta), platform::EFscException);
    try {
        Ler("x", static_cast<T>(30));
        // Reached only if nothing was thrown; FAIL then records the failure and leaves the test.
        FAIL();
    } catch (const platform::EFscException& e) {
        // The message carries both the element name and the offending text, here "v" and "x".
        EXPECT_STREQ(e.what(), "Node <v> com conteúdo inválido. x");
    }
}

TEST(XmlUtil, HookTakesOverReading) {
    // The hook sees the kind and the text, and its answer counts once it sets tratado. For "b" it
    // touches nothing, and the normal reading goes on.
    OnObterConteudoTag = [](const TFscXmlNode*, T tipo, const std::string& texto, TFscValor& valor, bool& tratado) {
        if (tipo == T::tcTexto && texto == "a") {
            valor = std::string("tratado");
            tratado = true;
        }
    };
    EXPECT_EQ(Ler("a", T::tcTexto), TFscValor(std::string("tratado")));
    EXPECT_EQ(Ler("b", T::tcTexto), TFscValor(std::string("b")));
    // The hook is global: left in place, it would also answer later tests that read "a" as text.
    OnObterConteudoTag = nullptr;
}

// Each escaping rule over the same awkward text: which characters it writes as what,
// what it drops, and that a reference already in the text is escaped again rather than
// taken as written (and read back as it was).
TEST(XmlUtil, RegrasDeEscape) {
    // The NUL is added as a char because a literal converted to std::string would end there. The
    // last two bytes are one UTF-8 letter, which every rule must leave whole.
    const std::string texto = std::string("a&b<c>d\"e'f[g]h{i}j\r\nk&lt;l") + '\0' + "\xC3\xA7";
    struct Caso {
        const char* nome;
        const TEscapesXml& regras;
        std::string escrito;
    };
    // The explicit length 3 keeps the leading NUL; without it the string would be empty.
    const std::string fim = std::string("\0\xC3\xA7", 3);
    // The sets differ in what they touch: the single-line one drops CR and LF, the attribute one
    // adds the double quote, "maior e menor" leaves "&" alone, and "tabulado" leaves "<" and ">"
    // but writes brackets and braces as numeric references.
    const Caso casos[] = {
        {"texto de uma linha", kEscapesTextoDeUmaLinha, "a&amp;b&lt;c&gt;d\"e'f[g]h{i}jk&amp;lt;l" + fim},
        {"atributo", kEscapesAtributo, "a&amp;b&lt;c&gt;d&quot;e'f[g]h{i}j\r\nk&amp;lt;l" + fim},
        {"maior e menor", kEscapesMaiorMenor, "a&b&lt;c&gt;d\"e'f[g]h{i}j\r\nk&lt;l" + fim},
        {"tabulado", kEscapesTabulado, "a&amp;b<c>d&quot;e'f&#91;g&#93;h&#123;i&#125;j\r\nk&amp;lt;l" + fim},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        EXPECT_EQ(EscaparXml(texto, c.regras), c.escrito);
        // The second overload appends to its target, so the "x" already there must survive.
        std::string saida = "x";
        EscaparXml(saida, texto, c.regras);
        EXPECT_EQ(saida, "x" + c.escrito);
    }
    // Only these two sets are checked for a full round trip. The single-line one has lost its line
    // break, and "maior e menor" leaves the original "&lt;" unmarked, so reading back would turn
    // it into "<".
    EXPECT_EQ(DesescaparTabulado(EscaparXml(texto, kEscapesTabulado)), texto);
    EXPECT_EQ(DesescaparXml(EscaparXml(texto, kEscapesAtributo)), texto);
    // Reading back: "&amp;" last, so that an escaped reference stays a reference.
    EXPECT_EQ(DesescaparXml("&lt;&gt;&quot;&apos;&amp;&amp;lt;&nbsp;"), "<>\"'&&lt;&nbsp;");
    // Unlike DesescaparXml, this one turns "&nbsp;" into a space and leaves "&apos;" as it is.
    EXPECT_EQ(DesescaparHtml("&lt;&gt;&quot;&apos;&amp;&amp;lt;&nbsp;"), "<>\"&apos;&&lt; ");
    EXPECT_EQ(DesescaparTabulado("&#91;&#93;&#123;&#125;&quot;&amp;&amp;#91;&lt;"), "[]{}\"&&#91;&lt;");
    // "&amp;" stays, matching an escape that never writes it, yet "&quot;" is read back.
    EXPECT_EQ(DesescaparMaiorMenor("&lt;&gt;&quot;&apos;&amp;lt;"), "<>\"&apos;&amp;lt;");
}

TEST(XmlUtil, TextHelpers) {
    // The CR LF pair counts as one break and gives a single ";".
    EXPECT_EQ(NormalizarTexto(true, "Ação  de\r\nteste ", true, true, ";"), "Acao de;teste");
    EXPECT_EQ(NormalizarTexto(false, "a  b\nc", false, true, "|"), "a  b|c");
    // Blanks beside a tag go even inside an element with text: " 1 " becomes "1".
    EXPECT_EQ(RemoverEspacosEntreTags("<a>\r\n   <b> 1 </b>  \n</a>"), "<a><b>1</b></a>");
    EXPECT_EQ(EscaparMaiorMenor("<a & b>"), "&lt;a & b&gt;");
    EXPECT_EQ(DesescaparMaiorMenor("&lt;a&gt; &quot;q&quot;"), "<a> \"q\"");
    EXPECT_EQ(RemoverCDATA(IncluirCDATA("x")), "x");
    // Only a prefix right after "<" or "</" goes; the one on the attribute stays.
    EXPECT_EQ(RemoverPrefixosConhecidos("<ns2:NFSe ns2:a=\"1\"><ns2:x/></ns2:NFSe>"), "<NFSe ns2:a=\"1\"><x/></NFSe>");
    EXPECT_EQ(RemoverPrefixosConhecidos(""), "");
    // The <br> becomes ";", while the real break, the tab and the "&#xD;" reference vanish, so "2"
    // and "3" join.
    EXPECT_EQ(NormalizarQuebrasDeLinha("<a>1<br>2&#xD;\n\t3</a>"), "<a>1;23</a>");
    // Split around the parser: the tags keep their whitespace, the text loses its breaks.
    EXPECT_EQ(TrocarBrMarcados("<a\n\tb=\"1\">1<br>2<br >3</br></a>"), "<a\n\tb=\"1\">1;2;3;</a>");
    EXPECT_EQ(NormalizarQuebrasNoConteudo("1\r\n2\t3&lt;4&gt;"), "1234");
    // A <br> escaped twice (read as "&lt;br /&gt;") is a line break; other text stays.
    for (const auto& [texto, lido] : std::initializer_list<std::pair<const char*, const char*>>{
             {"a&lt;br /&gt;b", "a|b"},
             {"a&lt;BR&gt;b&lt;/br&gt;c&lt;br/&gt;", "a|b|c|"},
             {"a&lt;bR   /&gt;b", "a|b"},
             {"&lt;b&gt;x&lt;/b&gt; &lt;brasil&gt; &lt;br", "&lt;b&gt;x&lt;/b&gt; &lt;brasil&gt; &lt;br"},
             {"1 &lt; 2", "1 &lt; 2"},
             {"", ""}})
        EXPECT_EQ(TrocarBrEscapadosDuasVezes(texto, "|"), lido) << texto;
    EXPECT_EQ(NormalizarTextoLogico("tRuE"), "True");
    EXPECT_EQ(NormalizarTextoLogico("sim"), "False");
    EXPECT_EQ(ObterConteudoAtributo(nullptr), "");
}

namespace {

// The removal of prefixes as the readers always did it: every "<" + prefix, then every "</"
// + prefix, replaced all over the text, prefix after prefix.
std::string PrefixosUmAUm(std::string r, const std::vector<std::string>& prefixos) {
    auto troca = [](std::string t, const std::string& de, const std::string& para) {
        std::string out;
        std::size_t pos = 0;
        // Continues after each match and never rescans its own output, so "<ns1:ns1:a>" loses one
        // prefix per pass. An empty search text would loop forever; the callers always pass at
        // least "<".
        for (std::size_t f; (f = t.find(de, pos)) != std::string::npos; pos = f + de.size())
            out += t.substr(pos, f - pos) + para;
        return out + t.substr(pos);
    };
    for (const auto& p : prefixos) {
        // An empty prefix would replace "<" by "<", so skipping it changes nothing.
        if (p.empty()) continue;
        // List order shows in the result: with ns1: before ns2:, "<ns1:ns2:a>x</ns2:ns1:a>"
        // becomes "<a>x</ns1:a>", because the ns1: pass is over when ns2: uncovers the last one.
        r = troca(r, "<" + p, "<");
        r = troca(r, "</" + p, "</");
    }
    return r;
}

}  // namespace

// The one-pass preparation of a received text gives what the replacements one after the
// other gave, and its checks only ever skip a text the replacements leave as it is: a table
// of the awkward cases, then texts drawn at random from the characters that matter.
TEST(XmlUtil, PreparacaoDoTextoIgualAsSubstituicoesUmaAUma) {
    // Names and order must match what RemoverPrefixosConhecidos applies, since the expected text
    // is built from this list.
    const std::vector<std::string> conhecidos = {
        "ns1:", "ns2:", "ns3:", "ns4:", "ns5:", "tc:", "ii:", "p1:", "nfse:", "m:", "s01:"};
    std::vector<std::string> textos = {
        "",
        "<ns1:ns2:a>x</ns2:ns1:a>",
        "<ns2:ns1:a/>",
        "<ns1:ns1:a>",
        "<<ns1:a></</ns1:a>",
        "<ns1:/ns2:x>",
        "</ns1:/ns1:x>",
        "<a ns2:b=\"1\"><tc:c/></a>",
        "<m:nfse:a>1<br>2<br >3</br>4<bra>5</br ></m:nfse:a>",
        "<x:y><abc:d>2025-12-15T11:11:09-03:00</abc:d></x:y>",
        "texto sem marcação: nenhuma",
        "<:a></:a><ns1:></ns1:>",
        "<a/:b><//ns1:c>",
        "<ns3:a\tb:c=\"ns4:\"></ns3:a >",
    };
    // A fixed seed, and "%" in place of a library distribution, give the same texts on each run
    // and platform, so a failure can be repeated.
    std::mt19937 gerador(20261215);
    // Whole fragments make matches frequent. "s01" has no colon, so that prefix forms only when
    // ":" is drawn next.
    const std::vector<std::string> pedacos = {"<", "</", "/", "ns1:", "ns2:", "tc:", "nfse:", "m:", "s01",
                                              "a", " ",  ">", ":",    "br",   "<br", "</br>", "\"", "="};
    for (int i = 0; i < 5000; ++i) {
        std::string t;
        const int n = static_cast<int>(gerador() % 16);
        for (int k = 0; k < n; ++k) t += pedacos[gerador() % pedacos.size()];
        textos.push_back(t);
    }
    for (const auto& t : textos) {
        const std::string esperado = PrefixosUmAUm(t, conhecidos);
        EXPECT_EQ(RemoverPrefixosConhecidos(t), esperado) << t;
        // "a" has no colon and eats into names: "<tc:ab>" becomes "<ab>", then "<b>". The empty
        // entry must have no effect.
        EXPECT_EQ(RemoverPrefixos(t, {"tc:", "", "ns1:", "a"}), PrefixosUmAUm(t, {"tc:", "", "ns1:", "a"})) << t;
        // With "/x" the opening form "<" + "/x" matches a closing tag: "<a></x>" becomes "<a><>".
        EXPECT_EQ(RemoverPrefixos(t, {"/x", "<y"}), PrefixosUmAUm(t, {"/x", "<y"})) << t;
        // One-way check: a "yes" with nothing to remove costs only time, but a "no" must mean the
        // text stays unchanged.
        if (!PodeTerPrefixoConhecido(t)) {
            EXPECT_EQ(esperado, t) << t;
        }
        if (!TemBrMarcado(t)) {
            EXPECT_EQ(TrocarBrMarcados(t), t) << t;
        }
    }
}
