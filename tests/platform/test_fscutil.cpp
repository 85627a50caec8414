/*
 * Compares the text helpers with exact expected strings, mostly through small tables that print
 * the failing input. Those calls work on literals and share no state, so the cases can run in any
 * order. The list case is different: it takes one list through a fixed sequence of steps, while a
 * counter raised and lowered by its entries shows when they are freed. Accented letters in the
 * literals are UTF-8, so the file has to keep that encoding.
 */
#include <gtest/gtest.h>

#include "platform/DateTime.h"
#include "platform/FscUtil.h"

using namespace platform;

namespace {

TEST(FscUtil, CharacterFilters) {
    EXPECT_EQ(OnlyNumber("(11) 3.456-7890 ramal 2"), "11345678902");
    EXPECT_EQ(OnlyNumber("abc"), "");
    EXPECT_EQ(OnlyAlphaNum("Cód. 01-Ab!"), "Cd01Ab");
    // Letters stay and are raised to upper case, because this kind of document number may hold
    // them. Accented letters are dropped, not folded, which is why the next check leaves only "O".
    EXPECT_EQ(OnlyCPFCNPJAlphaNum("12.abc.345/01de-35"), "12ABC34501DE35");
    EXPECT_EQ(OnlyCPFCNPJAlphaNum("ção"), "O");
}

TEST(FscUtil, PoemZerosPadsAndCutsOnTheRight) {
    struct Caso {
        const char* valor;
        std::size_t largura;
        const char* esperado;
    };
    // Padding goes on the left but cutting drops the right end, so "1234567" at width 5 gives
    // "12345" and not "34567".
    const Caso casos[] = {
        {"123", 5, "00123"}, {"12345", 5, "12345"}, {"1234567", 5, "12345"},
        {"", 3, "000"},      {"ab", 0, ""},         {"açã", 5, "00açã"},  // widths count characters
        {"çãõé", 2, "çã"},
    };
    for (const auto& c : casos) EXPECT_EQ(Poem_Zeros(c.valor, c.largura), c.esperado) << c.valor;
    EXPECT_EQ(Poem_Zeros(56, 2), "56");
    EXPECT_EQ(Poem_Zeros(7, 15), "000000000000007");
    EXPECT_EQ(Poem_Zeros(1234567890123456789LL, 15), "123456789012345");
    EXPECT_EQ(Poem_Zeros(0, 3), "000");
}

TEST(FscUtil, FscStrKeepsUtf8AndConvertsWindows1252) {
    EXPECT_EQ(FscStr("Não implementado"), "Não implementado");
    // E3 followed by a plain 'o' is not valid UTF-8, so the text is taken as Windows-1252, where
    // E3 is ã.
    EXPECT_EQ(FscStr("N\xE3o implementado"), "Não implementado");
    EXPECT_EQ(FscStr(""), "");
}

TEST(FscUtil, PathWithDelim) {
    EXPECT_EQ(PathWithDelim("/tmp"), "/tmp/");
    EXPECT_EQ(PathWithDelim("/tmp/"), "/tmp/");
    EXPECT_EQ(PathWithDelim("Schemas\\"), "Schemas/");
    // Empty stays empty: adding a delimiter would turn "no folder" into the root folder.
    EXPECT_EQ(PathWithDelim(""), "");
}

TEST(FscUtil, SeparaDados) {
    struct Caso {
        const char* xml;
        const char* tag;
        bool manter;
        const char* esperado;
    };
    // With manter the tags come back as they were written, attributes and letter case included;
    // without it only the content does. A self-closing element shows the difference: empty
    // content, but its own text with manter.
    const Caso casos[] = {
        {"<a><Numero>12</Numero></a>", "Numero", false, "12"},
        {"<a><Numero>12</Numero></a>", "Numero", true, "<Numero>12</Numero>"},
        {"<a><NumeroLote>9</NumeroLote><Numero>12</Numero></a>", "Numero", false, "12"},  // prefix of a longer name
        {"<a><numero x=\"1\">12</NUMERO ></a>", "Numero", false, "12"},                   // case ignored, attributes
        {"<a><numero x=\"1\">12</NUMERO ></a>", "Numero", true, "<numero x=\"1\">12</NUMERO >"},
        {"<ns2:infNFSe Id=\"N1\"><ns2:x>1</ns2:x></ns2:infNFSe>", "ns2:infNFSe", false, "<ns2:x>1</ns2:x>"},
        {"<a><Numero>12</a>", "Numero", false, ""},  // no closing tag
        {"<a></a>", "Numero", false, ""},
        {"<a><Numero/></a>", "Numero", false, ""},
        {"<a><Numero/></a>", "Numero", true, "<Numero/>"},
        {"<a><Numero>\r\n 1 \r\n</Numero></a>", "Numero", false, "\r\n 1 \r\n"},
    };
    for (const auto& c : casos) EXPECT_EQ(SeparaDados(c.xml, c.tag, c.manter), c.esperado) << c.xml;
    // The fourth argument set to false makes the name match by exact case; the table above relies
    // on its default, which ignores case.
    EXPECT_EQ(SeparaDados("<Numero>1</Numero>", "numero", false, false), "");
}

TEST(FscUtil, TiraAcentos) {
    EXPECT_EQ(TiraAcentos("áàãâä éèêë íìîï óòõôö úùûü ç ÁÀÃÂÄ ÉÈÊË ÍÌÎÏ ÓÒÕÔÖ ÚÙÛÜ Ç ñ Ñ ý Ý ÿ ð"),
              "aaaaa eeee iiii ooooo uuuu c AAAAA EEEE IIII OOOOO UUUU C n N y Y y d");
    // One letter may become two, as Œ does, so the result can hold more characters than the input.
    EXPECT_EQ(TiraAcentos("Łódź, Škoda, Œuvre, nº 5, 1ª"), "Lodz, Skoda, OEuvre, no 5, 1a");
    EXPECT_EQ(TiraAcentos("€ “x” \xF0\x9F\x98\x80 ß"), "€ “x” \xF0\x9F\x98\x80 ß");
    // The literal is split because the hex escape would otherwise swallow the 'b' as a further
    // digit.
    EXPECT_EQ(TiraAcentos("a\xE1"
                          "b"),
              "a\xE1"
              "b");  // invalid bytes kept
}

TEST(FscUtil, ChangeLineBreak) {
    // CR LF counts as one break, so four line-break bytes give three separators.
    EXPECT_EQ(ChangeLineBreak("a\r\nb\rc\nd"), "a;b;c;d");
    EXPECT_EQ(ChangeLineBreak("a\r\nb", ""), "ab");
    EXPECT_EQ(ChangeLineBreak("a\r\nb\r", "\n"), "a\nb\n");
    EXPECT_EQ(ChangeLineBreak("a\nb", "\\n"), "a\\nb");
    EXPECT_EQ(ChangeLineBreak(" \r\n ", "|"), " \r\n ");  // blank text is left alone
}

TEST(FscUtil, FastStringReplace) {
    EXPECT_EQ(FastStringReplace("%Cnpj% e %Cnpj%", "%Cnpj%", "1"), "1 e 1");
    EXPECT_EQ(FastStringReplace("A-a-A", "a", "x"), "A-x-A");
    EXPECT_EQ(FastStringReplace("A-a-A", "a", "x", true), "x-x-x");
    // An empty search text has no occurrence to replace, so the input comes back whole.
    EXPECT_EQ(FastStringReplace("abc", "", "x", true), "abc");
}

TEST(FscUtil, FormatDateBr) {
    const TDateTime d = EncodeDateTime(2026, 3, 7, 14, 5, 0);
    EXPECT_EQ(FormatDateBr(d), "07/03/2026");
    EXPECT_EQ(FormatDateBr(d, "DD/MM/YYYY"), "07/03/2026");
    EXPECT_EQ(FormatDateBr(d, "YYYYMMDD"), "20260307");
    EXPECT_EQ(FormatDateBr(0), "");
}

TEST(FscUtil, Masks) {
    // The length picks the mask: 14 characters or 11 digits. The 13-digit row fits neither and is
    // returned untouched.
    const std::pair<const char*, const char*> docs[] = {
        {"11222333000181", "11.222.333/0001-81"}, {"11.222.333/0001-81", "11.222.333/0001-81"},
        {"12abc34501de35", "12.ABC.345/01DE-35"}, {"52998224725", "529.982.247-25"},
        {"1122233300018", "1122233300018"},       {"", ""},
    };
    for (const auto& [in, out] : docs) EXPECT_EQ(FormatarCNPJouCPF(in), out) << in;
    // Eight or nine digits have no area code, ten or eleven do, and a leading zero before the area
    // code is dropped. "0800 123 4567" also has eleven digits starting with zero, yet must stay as
    // typed.
    const std::pair<const char*, const char*> fones[] = {
        {"34567890", "3456-7890"},          {"934567890", "93456-7890"},
        {"1134567890", "(11) 3456-7890"},   {"11934567890", "(11) 93456-7890"},
        {"01134567890", "(11) 3456-7890"},  {"011934567890", "(11) 93456-7890"},
        {"0800 123 4567", "0800 123 4567"}, {"1234567", "1234567"},
    };
    for (const auto& [in, out] : fones) EXPECT_EQ(FormatarFone(in), out) << in;
    EXPECT_EQ(FormatarCEP("01310-100"), "01310-100");
    // Seven digits are filled on the left to eight, 01310100, before the hyphen goes in.
    EXPECT_EQ(FormatarCEP("1310100"), "01310-100");
    EXPECT_EQ(FormatarCEP(123), "00000-123");
    EXPECT_EQ(FormatarCEP(0), "");
    EXPECT_EQ(FormatarCEP(""), "");
}

struct Item {
    // Without a counter the item is not counted, so the temporaries given to Find below leave
    // vivos alone.
    explicit Item(int v, int* vivos = nullptr) : valor(v), contador(vivos) {
        if (contador) ++*contador;
    }
    ~Item() {
        if (contador) --*contador;
    }
    int valor;
    int* contador;
};

TEST(FscObjectList, OwnsSortsAndFinds) {
    int vivos = 0;
    {
        TFscObjectList<Item> l;
        for (int v : {5, 3, 9, 1}) l.New(v, &vivos);
        EXPECT_EQ(l.Count(), 4);
        EXPECT_EQ(vivos, 4);
        l.Insert(0, std::make_unique<Item>(7, &vivos));
        EXPECT_EQ(l[0].valor, 7);
        const Item* tres = l.Get(2);
        EXPECT_EQ(l.IndexOf(tres), 2);
        // Negative, zero or positive gives the order; the subtraction cannot overflow with values
        // this small.
        auto cmp = [](const Item& a, const Item& b) { return a.valor - b.valor; };
        l.Sort(cmp);
        std::vector<int> ordem;
        for (const auto& p : l) ordem.push_back(p->valor);
        EXPECT_EQ(ordem, (std::vector<int>{1, 3, 5, 7, 9}));
        EXPECT_EQ(l.Find(Item(7), cmp), 3);
        EXPECT_EQ(l.Find(Item(4), cmp), -1);
        l.Delete(0);
        EXPECT_EQ(vivos, 4);
        // Four entries remain after the deletion, so index 4 is just past the end.
        EXPECT_THROW(l.Delete(4), std::out_of_range);
        EXPECT_THROW(l.Items(-1), std::out_of_range);
        // Extract passes ownership to the caller: the count stays at 4 until the pointer is reset.
        auto fora = l.Extract(0);
        EXPECT_EQ(vivos, 4);
        fora.reset();
        EXPECT_EQ(vivos, 3);
        l.Clear();
        EXPECT_EQ(vivos, 0);
        // Gives the list an entry to free when the block ends.
        l.New(1, &vivos);
    }
    EXPECT_EQ(vivos, 0);  // freeing the list frees its entries
}

}  // namespace
