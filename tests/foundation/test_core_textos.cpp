// Text, mask, rounding and number rules of the tools object. Every case runs under the
// C locale and under the Brazilian one and must give the same output.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <locale>

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

using namespace foundation;
using platform::Currency;

namespace {

// Drives the text, mask, rounding and number functions through tables of input and expected
// output, once for each locale name given at the instantiation. The fixture switches the C locale
// and the C++ global locale before a case and puts both back to the classic one after it, so that
// nothing leaks into the next case. Below the instantiation come cases that take no locale: the
// combo look-ups over a list held in memory, the password coding and the factory registration,
// which is global state that its own case resets.
class Localidade : public ::testing::TestWithParam<const char*> {
  protected:
    void SetUp() override {
        // setlocale returns null for a locale the machine lacks. The fatal assertion then leaves
        // SetUp before the std::locale constructor, which would throw for the same name, and the
        // case body does not run.
        ASSERT_NE(std::setlocale(LC_ALL, GetParam()), nullptr) << "locale " << GetParam() << " não instalado";
        std::locale::global(std::locale(GetParam()));
    }
    // Also runs when SetUp failed, so the classic locale is back whatever happened before.
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        std::locale::global(std::locale::classic());
    }
};

// One row for NormalizaTexto: the first three fields are its arguments in order, the last is the
// whole expected text.
struct CasoTexto {
    const char* entrada;
    bool maiusculas;
    // Longest result, counted in characters and not bytes: 3 turns "áéíóú" into "áéí", which is
    // six bytes in UTF-8. The rows with 0 are not cut.
    int tamanho;
    const char* esperado;
};

TEST_P(Localidade, NormalizaTexto) {
    // The literals are split after some hex escapes because \x swallows every hex digit that
    // follows: "\xA0" and "c" in one literal would be read as a single longer escape. Tabs, line
    // breaks and the no-break space count as blanks and a run of them becomes one, while the soft
    // hyphen, the zero-width space and the byte order mark vanish without leaving a blank.
    // Trimming also follows the cut: "ab cd" cut at 3 is "ab ", and "ab" is expected.
    const CasoTexto casos[] = {
        {"  \t ", false, 0, ""},
        {"a\tb\xC2\xA0"
         "c  d",
         false, 0, "a b c d"},
        {"\xE2\x80\x9C"
         "aspas\xE2\x80\x9D e \xE2\x80\x98"
         "ap\xE2\x80\x99",
         false, 0, "\"aspas\" e 'ap'"},
        {"fim\xE2\x80\xA6", false, 0, "fim..."},
        {"ok \xF0\x9F\x98\x80!", false, 0, "ok !"},
        {"x\xC2\xAD"
         "y\xE2\x80\x8Bz\xEF\xBB\xBF",
         false, 0, "xyz"},
        {"A & B", false, 0, "A E B"},
        {"a\xE2\x80\x93"
         "b\xE2\x80\x94"
         "c",
         false, 0, "a-b-c"},
        {"linha1\r\nlinha2", false, 0, "linha1 linha2"},
        {"ação é já", true, 0, "AÇÃO É JÁ"},
        {"áéíóú", false, 3, "áéí"},
        {"ab cd", false, 3, "ab"},
        {"\x01"
         "ctl\x7F",
         false, 0, "ctl"},
    };
    for (const auto& c : casos) EXPECT_EQ(NormalizaTexto(c.entrada, c.maiusculas, c.tamanho), c.esperado) << c.entrada;
}

TEST_P(Localidade, ConversoesSimples) {
    // One input goes through four conversions, so a row shows side by side what each of them keeps
    // of the same text.
    struct Caso {
        const char* entrada;
        // Result with the flag off: a text without digits gives "0".
        const char* soNumeros;
        // Result with the flag on: a text without digits stays empty.
        const char* soNumerosVazio;
        // Read from the digits alone, so sign and separators are lost: "-12.345,6" gives 123456.
        // One above the largest int, 2147483648, gives 0 and does not wrap round, but leading
        // zeros are no overflow: the twenty digits ending in 42 still give 42.
        int inteiro;
        // Letters survive here in upper case, so " 12.abc.345/0001-xy " gives "12ABC3450001XY"
        // where the digits alone give "123450001".
        const char* documento;
    };
    const Caso casos[] = {
        {"", "0", "", 0, ""},
        {"abc", "0", "", 0, "ABC"},
        {"-12.345,6", "123456", "123456", 123456, "123456"},
        {"2147483647", "2147483647", "2147483647", 2147483647, "2147483647"},
        {"2147483648", "2147483648", "2147483648", 0, "2147483648"},
        {"00000000000000000042", "00000000000000000042", "00000000000000000042", 42, "00000000000000000042"},
        {" 12.abc.345/0001-xy ", "123450001", "123450001", 123450001, "12ABC3450001XY"},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(SoNumeros(c.entrada, false), c.soNumeros) << c.entrada;
        EXPECT_EQ(SoNumeros(c.entrada, true), c.soNumerosVazio) << c.entrada;
        EXPECT_EQ(TextoParaInteiro(c.entrada), c.inteiro) << c.entrada;
        EXPECT_EQ(LimpaDocumento(c.entrada), c.documento) << c.entrada;
    }
    EXPECT_EQ(BoolParaTexto(true), "TRUE");
    EXPECT_EQ(BoolParaTexto(false), "FALSE");
    // Blanks around the word and its case do not matter, but the whole word must match: "1" and
    // "TRUEX" are both false.
    EXPECT_TRUE(TextoParaBool("  true "));
    EXPECT_FALSE(TextoParaBool("1"));
    EXPECT_FALSE(TextoParaBool("TRUEX"));
    EXPECT_TRUE(TextoVazio(" \t\r\n"));
    EXPECT_FALSE(TextoVazio(" x "));
}

TEST_P(Localidade, LinhasEBarras) {
    // A run of breaks or bars counts as one separator and those at the ends are dropped, so
    // "um\r\n\r\ndois" gives one bar and no empty piece appears.
    const std::pair<const char*, const char*> paraBarra[] = {
        {"um\r\n\r\ndois", "um|dois"},
        {"um\rdois\ntres", "um|dois|tres"},
        {"\n\num\n\n", "um"},
        {"a||b", "a|b"},
        {"  ", ""},
    };
    for (const auto& [e, s] : paraBarra) EXPECT_EQ(LinhasParaBarra(e), s) << e;
    // The way back writes CR LF whatever break the text had at first, so a text with lone \n does
    // not return byte for byte.
    EXPECT_EQ(BarraParaLinhas(" um|dois "), "um\r\ndois");
}

TEST_P(Localidade, RemoveAcentos) {
    EXPECT_EQ(RemoveAcentos("áàãâä éèêë íìîï óòõôö úùûü ç ÁÀÃÂÄ ÉÈÊË ÍÌÎÏ ÓÒÕÔÖ ÚÙÛÜ Ç ñÑ ýÝÿð"),
              "aaaaa eeee iiii ooooo uuuu c AAAAA EEEE IIII OOOOO UUUU C nN yYyd");
    EXPECT_EQ(RemoveAcentos("Ŝ ß º 1-2"), "Ŝ ß º 1-2");  // nothing else changes
}

TEST_P(Localidade, Mascaras) {
    // The number is padded with zeros to eight digits, since an int cannot hold a leading one:
    // 1310100 gives "01310-100". Zero and negatives mean no code and give an empty text. With nine
    // digits the first eight are kept.
    const std::pair<int, const char*> ceps[] = {{0, ""},
                                                {-5, ""},
                                                {123, "00000-123"},
                                                {1310100, "01310-100"},
                                                {88010001, "88010-001"},
                                                {123456789, "12345-678"}};
    for (const auto& [e, s] : ceps) EXPECT_EQ(FormataCEP(e), s) << e;

    // The mask goes by length once the punctuation is off: fourteen characters, letters included,
    // take the longer one and eleven the shorter. Thirteen fit neither and come back as they were.
    // The rows already masked show that formatting twice changes nothing.
    const std::pair<const char*, const char*> docs[] = {
        {"11.222.333/0001-81", "11.222.333/0001-81"}, {"11222333000181", "11.222.333/0001-81"},
        {"12abc34501de35", "12.ABC.345/01DE-35"},     {"529.982.247-25", "529.982.247-25"},
        {"1122233300018", "1122233300018"},           {"", ""},
    };
    for (const auto& [e, s] : docs) EXPECT_EQ(FormataDocumento(e), s) << e;

    // Eight or nine digits have no area code, ten or eleven get one in brackets. A leading zero is
    // dropped before counting, so "04733221100" becomes a ten-digit number. "0800 123-4567" also
    // has eleven digits and a leading zero, yet it must keep its own shape, so that prefix has to
    // be told apart first.
    const std::pair<const char*, const char*> fones[] = {
        {"3322-1100", "3322-1100"},
        {"998877665", "99887-7665"},
        {"4733221100", "(47) 3322-1100"},
        {"47998877665", "(47) 99887-7665"},
        {"04733221100", "(47) 3322-1100"},
        {"(047) 99887-7665", "(47) 99887-7665"},
        {"0800 123-4567", "0800 123-4567"},
        // What no mask fits stays as typed (trimmed): leaving the field must not erase it.
        {"1234567", "1234567"},
        {"+55 21 98765-4321", "+55 21 98765-4321"},
        {" 21 98765-4321 r. 12 ", "21 98765-4321 r. 12"},
        {"", ""},
        {"0", ""},
        {"  ", ""},
    };
    for (const auto& [e, s] : fones) EXPECT_EQ(FormataTelefone(e), s) << e;
}

TEST_P(Localidade, Arredonda) {
    struct Caso {
        double valor;
        // Decimal places, from 0 to 10; 11 raises.
        std::uint8_t casas;
        double esperado;
    };
    // Halves go away from zero, judged on the decimal number as written. The double nearest 2.675
    // lies slightly below it, so rounding the stored value exactly would give 2.67 where 2.68 is
    // expected; 1.005 is the same trap. 2.5 giving 3 rules out rounding halves to the even digit.
    const Caso casos[] = {
        {2.675, 2, 2.68}, {-2.675, 2, -2.68}, {0.123456, 5, 0.12346},       {1.005, 2, 1.01}, {2.5, 0, 3.0},
        {-2.5, 0, -3.0},  {0.0049, 2, 0.0},   {123.456789, 10, 123.456789}, {1e-7, 6, 0.0},
    };
    for (const auto& c : casos) EXPECT_DOUBLE_EQ(Arredonda(c.valor, c.casas), c.esperado) << c.valor;
    EXPECT_THROW(
        {
            try {
                Arredonda(1.0, 11);
            } catch (const platform::EFscException& e) {
                EXPECT_STREQ(e.what(), "Não é permitido precisão para arredondamento maior que 10!");
                // Raised again after the text was checked, because the outer EXPECT_THROW has to
                // see the exception leave the block.
                throw;
            }
        },
        platform::EFscException);
}

TEST_P(Localidade, MultiplicaValorExato) {
    struct Caso {
        const char* a;
        const char* b;
        const char* produto;
    };
    // The product is rounded to two places, halves away from zero, and printed with four. 3 x
    // 0.3333 is 0.9999 and gives 1.0000; -1.5 x 0.005 is -0.0075 and gives -0.0100; 0.0049 falls
    // to zero.
    const Caso casos[] = {
        {"3", "0.3333", "1.0000"},
        {"-1.5", "0.005", "-0.0100"},
        {"-1.5", "-0.005", "0.0100"},
        {"33.3333", "3", "100.0000"},
        {"0.0049", "1", "0.0000"},
        {"0.005", "1", "0.0100"},
        {"123456.78", "1000", "123456780.0000"},
        {"1000000", "1000000", "1000000000000.0000"},  // beyond 64-bit intermediates: still exact
    };
    for (const auto& c : casos) {
        // Both factors are parsed from text, so no double takes part and no binary error can hide
        // in the expected result.
        const Currency r = MultiplicaValor(Currency::Parse(c.a), Currency::Parse(c.b));
        EXPECT_EQ(r.ToString(), c.produto) << c.a << " x " << c.b;
    }
    // A product beyond the money range raises: it never becomes an approximate double.
    EXPECT_THROW(MultiplicaValor(Currency::FromInt(1000000000), Currency::FromInt(1000000000)),
                 platform::EFscException);
}

TEST_P(Localidade, FormataNumero) {
    struct Caso {
        double valor;
        std::uint8_t casas;
        bool milhar;
        const char* esperado;
    };
    // Comma and point belong to the format and not to the locale, so the C locale must give
    // "1.234.567,89" too. A value that rounds to zero loses its sign: -0.001 gives "0,00". NaN,
    // infinity and 1e300 give zero, still with the number of places asked for.
    const Caso casos[] = {
        {1234567.891, 2, true, "1.234.567,89"},
        {1234567.891, 2, false, "1234567,89"},
        {1234567.891, 0, true, "1.234.568"},
        {-1234.5, 2, true, "-1.234,50"},
        {0.5, 0, false, "1"},
        {-0.001, 2, true, "0,00"},
        {2.675, 2, false, "2,68"},
        {0.123456, 6, false, "0,123456"},
        {1234.5678912, 7, true, "1.234,5678912"},
        {NAN, 3, true, "0,000"},
        {INFINITY, 0, true, "0"},
        {1e300, 2, true, "0,00"},
        {1e300, 10, false, "0,0000000000"},
    };
    for (const auto& c : casos) EXPECT_EQ(FormataNumero(c.valor, c.casas, c.milhar), c.esperado) << c.valor;
    // The limit of ten places holds for the number and for the text form, even when the value
    // itself is fine.
    EXPECT_THROW(FormataNumero(1.0, 11, true), platform::EFscException);
    EXPECT_THROW(FormataNumeroTexto("1", 11, true), platform::EFscException);

    // The text form takes a comma as decimal sign but no thousands point: "1234,5" is read,
    // "1.234,5" is not and gives "0,00", like a text without a number.
    const std::pair<const char*, const char*> textos[] = {
        {"1234,5", "1.234,50"}, {"-0,125", "-0,13"}, {"abc", "0,00"}, {"", "0,00"}, {"1.234,5", "0,00"}};
    for (const auto& [e, s] : textos) EXPECT_EQ(FormataNumeroTexto(e, 2, true), s) << e;

    EXPECT_EQ(FormataInteiro(1234567), "1.234.567");
    EXPECT_EQ(FormataInteiro(-1234), "-1.234");
    EXPECT_EQ(FormataInteiro(0), "0");
    EXPECT_EQ(FormataInteiroTexto("R$ 12.345"), "12.345");
}

TEST_P(Localidade, LimitesDoMes) {
    using namespace platform;
    // Each day of a leap February, with a time of day set, must give the same two ends: midnight
    // of day 1 and the last millisecond of day 29.
    for (int dia = 1; dia <= 29; ++dia) {
        const TDateTime d = EncodeDateTime(2024, 2, dia, 13, 45, 0);
        EXPECT_DOUBLE_EQ(UltimoDiaMes(d), EncodeDateTime(2024, 2, 29, 23, 59, 59, 999));
        EXPECT_DOUBLE_EQ(PrimeiroDiaMes(d), EncodeDate(2024, 2, 1));
    }
    EXPECT_DOUBLE_EQ(UltimoDiaMes(EncodeDate(2023, 2, 10)), EncodeDateTime(2023, 2, 28, 23, 59, 59, 999));
    // December is the edge where a step into the next month also changes the year; the result must
    // stay in 2026.
    EXPECT_DOUBLE_EQ(UltimoDiaMes(EncodeDate(2026, 12, 31)), EncodeDateTime(2026, 12, 31, 23, 59, 59, 999));
}

TEST_P(Localidade, FiltrosDeTecla) {
    struct Caso {
        // The key pressed, then what each of the three filters returns for it; 0 means the key is
        // refused.
        char32_t tecla, numero, documento, valor;
    };
    // The control codes 8 and 13 pass all three filters unchanged. Only the document filter
    // changes a key, 'a' into 'A', and it refuses 'ç' although that is a letter.
    const Caso casos[] = {
        {U'5', U'5', U'5', U'5'}, {8, 8, 8, 8},       {13, 13, 13, 13},   {U'.', 0, 0, U'.'}, {U',', 0, 0, U','},
        {U'-', 0, 0, U'-'},       {U'a', 0, U'A', 0}, {U'Z', 0, U'Z', 0}, {U'ç', 0, 0, 0},    {U' ', 0, 0, 0},
    };
    for (const auto& c : casos) {
        // The cast makes the failure message show the key's code as a number.
        EXPECT_EQ(FiltraNumero(c.tecla), c.numero) << static_cast<unsigned>(c.tecla);
        EXPECT_EQ(FiltraDocumento(c.tecla), c.documento) << static_cast<unsigned>(c.tecla);
        EXPECT_EQ(FiltraValor(c.tecla), c.valor) << static_cast<unsigned>(c.tecla);
    }
}

// What a money, rate or quantity field reads: the Brazilian forms, the keypad's decimal point,
// a pasted amount with its currency sign; what it cannot read is empty (never zero).
TEST_P(Localidade, ValorDigitado) {
    // With a comma present, points may only group by three: "1.234,56" is read and "12.34,5" is
    // not. Without a comma, a point before exactly three digits groups, so "1.234" is 1234, unless
    // the whole part is a lone zero, as in "0.125"; any other single point is decimal, as in
    // "1.2345". "1234.567" and "01.234" fit neither reading and are refused. Digits are needed on
    // both sides of the decimal sign, and a fifth decimal is rounded: "1,23456" gives 1.2346.
    const std::pair<const char*, const char*> casos[] = {
        {"1.234,56", "1234.56"},        {"1234,56", "1234.56"},     {"1234.56", "1234.56"},
        {"R$ 1.234,56", "1234.56"},     {"1.234", "1234"},          {"1.234.567", "1234567"},
        {"1.234.567,8", "1234567.8"},   {"10,5", "10.5"},           {"3", "3"},
        {"1234.5", "1234.5"},           {"1.5", "1.5"},             {"0.125", "0.125"},
        {"1.2345", "1.2345"},           {"-2,5", "-2.5"},           {"+2,5", "2.5"},
        {"-R$ 10,00", "-10"},           {"R$ -10,00", "-10"},       {"r$10", "10"},
        {" 1.234,56 ", "1234.56"},      {"R$\xC2\xA0" "1.234,56", "1234.56"}, {"0,00", "0"},
        {"1,23456", "1.2346"},
        {"", nullptr},                  {"  ", nullptr},            {"abc", nullptr},
        {"1,2,3", nullptr},             {"12.34,5", nullptr},       {"1234.567", nullptr},
        {"01.234", nullptr},            {"1.23.4", nullptr},        {"1e5", nullptr},
        {"1.234.", nullptr},            {".5", nullptr},            {"5,", nullptr},
        {"R$", nullptr},                {"-", nullptr},             {"--5", nullptr},
        {"R$ R$ 5", nullptr},           {"5 R$", nullptr},          {"1 234,56", nullptr},
        {"99999999999999999999", nullptr},
    };
    for (const auto& [texto, lido] : casos) {
        const auto v = TextoParaValor(texto);
        // A null expectation means no value at all, which differs from the row "0,00", whose value
        // is zero.
        if (lido) {
            // Fatal, so that the next line never reads an empty optional.
            ASSERT_TRUE(v.has_value()) << texto;
            EXPECT_EQ(*v, Currency::Parse(lido)) << texto;
        } else {
            // The streamed part is evaluated only when the check fails, that is, when there is a
            // value to print.
            EXPECT_FALSE(v.has_value()) << texto << " -> " << v->ToString();
        }
    }
}

// Test names may hold only letters, digits and underscores, so "pt_BR.UTF-8" cannot serve as it
// stands. The generator looks at the first letter alone: a further locale needs a name of its own
// here, or it would clash with one of these two.
INSTANTIATE_TEST_SUITE_P(CEBrasil, Localidade, ::testing::Values("C", "pt_BR.UTF-8"),
                         [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "ptBR"); });

// A plain list control.
class ComboSimples : public IKovrCombo {
  public:
    // Text and code of each item; an item may have no code.
    std::vector<std::pair<std::string, std::optional<int>>> itens;
    // -1 means that nothing is selected.
    int indice = -1;
    int Count() const override { return static_cast<int>(itens.size()); }
    // at() throws on a bad index, so a look-up that runs past the list fails the case instead of
    // reading stray memory.
    std::string Texto(int i) const override { return itens.at(static_cast<std::size_t>(i)).first; }
    std::optional<int> Codigo(int i) const override { return itens.at(static_cast<std::size_t>(i)).second; }
    int ItemIndex() const override { return indice; }
    void SetItemIndex(int i) override { indice = i; }
    // The index is reset along with the items, or it would point at an entry that is gone.
    void Limpa() override { itens.clear(), indice = -1; }
    void Adiciona(const std::string& t, std::optional<int> c) override { itens.emplace_back(t, c); }
};

TEST(Combo, SelecionaELocaliza) {
    ComboSimples c;
    // The last two entries differ only in case and a trailing blank, so they are equal once
    // normalised, and the look-up of "BLUMENAU" has to settle on the first of them.
    for (const char* t : {"São Paulo", "Santos", "SÃO JOSÉ", "Blumenau", "blumenau "}) c.Adiciona(t, std::nullopt);

    struct Caso {
        const char* texto;
        // Selection before each call. A text that is not found leaves it alone in SelecionaCombo
        // but clears it to -1 in LocalizaCombo, which is why most rows start from 3 and not from
        // -1.
        int indiceAntes;
        bool seleciona;
        int indiceSeleciona;
        bool localiza;
        int indiceLocaliza;
    };
    const Caso casos[] = {
        {"sao", 3, true, 0, false, -1},     // starts two items: Localiza chooses nothing
        {"san", 3, true, 1, true, 1},       // one item starts with it
        {"sao jose", 3, true, 2, true, 2},  // equal once normalised
        {"BLUMENAU", 0, true, 3, true, 3},  // the list's own look-up first
        {"  ", 3, false, 3, false, -1},    {"Curitiba", 3, false, 3, false, -1},
    };
    for (const auto& k : casos) {
        c.indice = k.indiceAntes;
        EXPECT_EQ(SelecionaCombo(c, k.texto), k.seleciona) << k.texto;
        EXPECT_EQ(c.indice, k.indiceSeleciona) << k.texto;
        // Set again because the first call may have moved the selection.
        c.indice = k.indiceAntes;
        EXPECT_EQ(LocalizaCombo(c, k.texto), k.localiza) << k.texto;
        EXPECT_EQ(c.indice, k.indiceLocaliza) << k.texto;
    }
}

TEST(Combo, Codigos) {
    ComboSimples c;
    c.Adiciona("um", 1);
    c.Adiciona("sem código", std::nullopt);
    c.Adiciona("sete", 7);
    EXPECT_EQ(CodigoCombo(c), -1);
    EXPECT_TRUE(SelecionaComboCodigo(c, 7));
    EXPECT_EQ(c.indice, 2);
    EXPECT_EQ(CodigoCombo(c), 7);
    // A code that is not in the list also returns true and clears the selection, so the index, not
    // the result, tells whether it was found.
    EXPECT_TRUE(SelecionaComboCodigo(c, 99));
    EXPECT_EQ(c.indice, -1);
    // A selected item without a code reads as -1, the same as no selection.
    c.indice = 1;
    EXPECT_EQ(CodigoCombo(c), -1);
}

TEST(Senha, EmbaralhaEDesembaralha) {
    const std::string senhas[] = {"masterkey", "a", "aaaaaaaaaaaaaaaaaaaa", "Çenha çom acento", "x y=z;#"};
    for (const auto& s : senhas) {
        const std::string c = CodificaSenha(s);
        // Three hex digits stand for each byte, not each letter: "masterkey" gives 27, while the
        // accented sample gives more than three per letter.
        EXPECT_EQ(c.size(), 3 * s.size());
        EXPECT_EQ(c.find_first_not_of("0123456789ABCDEF"), std::string::npos) << c;
        EXPECT_EQ(DecodificaSenha(c), s);
        EXPECT_EQ(DecodificaSenha(c + "F"), s);  // a short last group is ignored
    }
    EXPECT_EQ(CodificaSenha("masterkey").size(), 27u);
    const std::string aa = CodificaSenha("aa");
    EXPECT_NE(aa.substr(0, 3), aa.substr(3, 3));  // the same letter differs by position
    // Blanks at the ends do not survive the round trip; those inside do, as the samples above
    // show.
    EXPECT_EQ(DecodificaSenha(CodificaSenha("  senha  ")), "senha");
    // A full group with a character that is no hex digit raises, unlike the short last group,
    // which is skipped.
    EXPECT_THROW(DecodificaSenha("12G"), platform::EFscException);
}

TEST(Core, IIfEFabricas) {
    EXPECT_EQ(IIf(true, 1, 2), 1);
    EXPECT_EQ(IIf(false, 1, 2), 2);
    EXPECT_EQ(IIf(true, "sim", "nao"), "sim");
    EXPECT_EQ(IIf(false, std::string("sim"), std::string("nao")), "nao");
    EXPECT_EQ(VersaoPrograma(), "1.0.0.0");

    // A null function means that no factory is registered, and asking for the object then raises
    // instead of returning null.
    RegistraCriaNFSeTools(nullptr);
    EXPECT_THROW(CriaNFSeTools(), platform::EFscException);
    // The smallest object that satisfies the interface. Only NormalizaChave returns something the
    // case looks at, to show that a call reaches the object.
    struct Falso : INFSeTools {
        std::string NormalizaChave(const std::string& c) override { return c; }
        std::string MontaIdDPS(int, int) override { return {}; }
        std::string Validar(const std::shared_ptr<INFSe>&, const std::shared_ptr<ICliente>&,
                            const std::string&) override {
            return {};
        }
        bool TransmitirDPS(const std::shared_ptr<INFSe>&, const std::shared_ptr<ICliente>&, const std::string&,
                           TRetornoNFSe&) override {
            return false;
        }
        bool AssinaSemEspera() override { return false; }
        bool TransmitirReservada(const std::shared_ptr<INFSe>&, const std::shared_ptr<ICliente>&, const std::string&,
                                 IReservaDPS&, TRetornoNFSe&) override {
            return false;
        }
        bool ConsultarPorIdDPS(const std::string&, TRetornoNFSe&) override { return false; }
        bool ConsultarPorChave(const std::string&, TRetornoNFSe&) override { return false; }
        bool ConsultarCancelamento(const std::string&, TRetornoNFSe&) override { return false; }
        bool CancelarNFSe(const std::string&, int, const std::string&, TRetornoNFSe&) override { return false; }
        bool GerarPDF(const std::string&, bool, const std::string&, std::string&, std::string&) override {
            return false;
        }
    };
    RegistraCriaNFSeTools([] { return std::make_shared<Falso>(); });
    auto a = CriaNFSeTools();
    auto b = CriaNFSeTools();
    // The registered function runs on each request, so two callers never share an object, and
    // letting go of the first leaves the second usable.
    EXPECT_NE(a.get(), b.get());
    a.reset();
    EXPECT_EQ(b->NormalizaChave("x"), "x");
    // The registration is global and would outlive this case.
    RegistraCriaNFSeTools(nullptr);

    TRetornoNFSe r;
    r.Sucesso = true;
    r.Veredito = TVereditoSefin::Autorizada;
    r.Xml = "x";
    LimpaRetornoNFSe(r);
    EXPECT_FALSE(r.Sucesso);
    // A cleared result reads as refused, so one that was never filled in cannot pass for an
    // authorised one.
    EXPECT_EQ(r.Veredito, TVereditoSefin::Recusada);
    EXPECT_TRUE(r.Xml.empty());
    EXPECT_EQ(r.Data, 0);
}

}  // namespace
