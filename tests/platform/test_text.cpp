/*
 * Pins down the text helpers, mostly through tables of input and expected output. UTF-8 strings
 * are measured, cut, validated and decoded, then trimmed, case-mapped, searched, split and
 * converted to and from Windows-1252. The cases keep three units apart: bytes, code points and
 * ASCII letters. Malformed input is covered too, because each helper treats it in its own way:
 * kept, replaced or reported.
 */
#include <gtest/gtest.h>

#include "platform/Text.h"

using namespace platform;

namespace {

struct CutCase {
    const char* texto;
    // One number, two units: code points for Utf8Left, bytes for Utf8CutBytes. With "ação" and 3,
    // the first keeps three characters and the second only "aç", which is 1 + 2 bytes.
    std::size_t n;
    std::size_t comprimento;  // code points of texto
    const char* esquerda;     // Utf8Left(texto, n)
    const char* bytes;        // Utf8CutBytes(texto, n)
};

TEST(Utf8, LengthLeftAndByteCut) {
    const CutCase casos[] = {
        {"", 3, 0, "", ""},
        {"abc", 5, 3, "abc", "abc"},
        {"ação", 2, 4, "aç", "a"},  // ç is 2 bytes: 2 bytes hold only "a"
        {"ação", 3, 4, "açã", "aç"},
        {"ÁÉÍÓÚ", 3, 5, "ÁÉÍ", "Á"},
        {"€uro", 1, 4, "€", ""},  // € is 3 bytes
        {"€uro", 3, 4, "€ur", "€"},
        {"a\xF0\x9F\x98\x80"
         "b",
         2, 3, "a\xF0\x9F\x98\x80", "a"},  // emoji is 4 bytes
        {"a\xF0\x9F\x98\x80"
         "b",
         5, 3,
         "a\xF0\x9F\x98\x80"
         "b",
         "a\xF0\x9F\x98\x80"},
        {"x\xFFy", 2, 3, "x\xFF", "x\xFF"},  // an invalid byte is one character
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        EXPECT_EQ(Utf8Length(c.texto), c.comprimento);
        EXPECT_EQ(Utf8Left(c.texto, c.n), c.esquerda);
        EXPECT_EQ(Utf8CutBytes(c.texto, c.n), c.bytes);
        // Reads as an implication: a valid text must still be valid after the cut, while the row
        // with \xFF is exempt.
        EXPECT_TRUE(IsValidUtf8(Utf8CutBytes(c.texto, c.n)) || !IsValidUtf8(c.texto));
    }
    // The start counts code points from zero: index 2 of "coração" is "r". A start beyond the end
    // gives an empty string.
    EXPECT_EQ(Utf8Copy("coração", 2, 3), "raç");
    EXPECT_EQ(Utf8Copy("abc", 5, 2), "");
}

TEST(Utf8, ValidityRejectsMalformedSequences) {
    const std::pair<const char*, bool> casos[] = {
        {"plain", true},
        {"São Paulo", true},
        {"\xE2\x82\xAC", true},
        {"\xC3", false},              // truncated
        {"\xC0\xAF", false},          // overlong '/'
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\x80", false},              // stray continuation
        {"ol\xE1", false},            // Windows-1252 "olá"
    };
    for (const auto& [t, ok] : casos) EXPECT_EQ(IsValidUtf8(t), ok) << t;
}

TEST(Utf8, DecodeEncodeRoundTripAndReplacement) {
    const std::string s = "Olá, €, \xF0\x9F\x98\x80!";
    EXPECT_EQ(Utf8Encode(Utf8Decode(s)), s);
    // The literal is split because a hex escape takes every hex digit that follows, so "\xFFb"
    // would be read as one escape.
    const std::u32string d = Utf8Decode(
        "a\xFF"
        "b");
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[1], U'\uFFFD');
    // Neither a surrogate nor a value above U+10FFFF can be encoded, so each becomes U+FFFD, the
    // bytes EF BF BD.
    EXPECT_EQ(Utf8Encode(std::u32string{char32_t(0xD800), char32_t(0x110000)}), "\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(Trim, PascalSemantics) {
    EXPECT_EQ(Trim(" \t\r\n abc \x01\x1F "), "abc");
    EXPECT_EQ(TrimLeft("  a b  "), "a b  ");
    EXPECT_EQ(TrimRight("  a b \n"), "  a b");
    // Only the space character is stripped here, so the outer tabs stay and shield the spaces
    // inside them.
    EXPECT_EQ(TrimSpaces("\t a \t"), "\t a \t");
    EXPECT_EQ(TrimSpaces("  a  "), "a");
    EXPECT_EQ(Trim("\xC2\xA0x\xC2\xA0"), "\xC2\xA0x\xC2\xA0");  // a no-break space is not <= ' '
    EXPECT_EQ(Trim(" \t "), "");
}

TEST(CaseMapping, FullUtf8UpperAndLower) {
    // Checked in one direction only, since upper-casing loses information: "ß" grows to "SS" and
    // "ı" becomes a plain "I". The signs × and ÷ sit among the Latin-1 letters and must not be
    // shifted with them.
    const std::pair<const char*, const char*> pares[] = {
        {"ação é ótima", "AÇÃO É ÓTIMA"},
        {"àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþ", "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞ"},
        {"āăąćčďđēęěğīıłńňőœřśşšţťūůűųźżž", "ĀĂĄĆČĎĐĒĘĚĞĪIŁŃŇŐŒŘŚŞŠŢŤŪŮŰŲŹŻŽ"},
        {"ÿ", "Ÿ"},
        {"straße", "STRASSE"},
        {"×÷", "×÷"},
        {"αβγ жук", "ΑΒΓ ЖУК"},
    };
    for (const auto& [min, mai] : pares) EXPECT_EQ(Utf8Upper(min), mai) << min;
    EXPECT_EQ(Utf8Lower("AÇÃO É ÓTIMA ŁÓDŹ ŸÀ"), "ação é ótima łódź ÿà");
    // The result is a bare "i", without the combining dot that full Unicode lower-casing would
    // add.
    EXPECT_EQ(Utf8Lower("İ"), "i");
    EXPECT_EQ(Utf8Upper("a\xFFz"), "A\xFFZ");  // invalid bytes pass through
    EXPECT_EQ(AsciiUpper("ação"), "AçãO");
    EXPECT_EQ(AsciiLower("AÇÃO"), "aÇÃo");
}

TEST(CaseInsensitive, AsciiComparisons) {
    EXPECT_TRUE(EqualsIgnoreCase("DADOS", "dados"));
    EXPECT_FALSE(EqualsIgnoreCase("DADOS", "dado"));
    EXPECT_FALSE(EqualsIgnoreCase("Ç", "ç"));  // ASCII only
    EXPECT_TRUE(StartsWithIgnoreCase("<NFSe versao", "<nfse"));
    EXPECT_TRUE(EndsWithIgnoreCase("nota.XML", ".xml"));
    EXPECT_TRUE(ContainsIgnoreCase("abc<infNFSe Id", "INFNFSE"));
    // The search starts at offset 2, past the match at 1, yet the result still counts from the
    // start of the string.
    EXPECT_EQ(FindIgnoreCase("aXbxc", "X", 2), 3u);
    EXPECT_EQ(FindIgnoreCase("abc", "d"), std::string_view::npos);
    EXPECT_LT(CompareIgnoreCase("abc", "ABD"), 0);
    EXPECT_EQ(CompareIgnoreCase("Abc", "aBC"), 0);
    EXPECT_GT(CompareIgnoreCase("abcd", "ABC"), 0);
}

TEST(ReplaceAndSplit, Cases) {
    EXPECT_EQ(ReplaceAll("aaa", "a", "aa"), "aaaaaa");  // no rescanning
    EXPECT_EQ(ReplaceAll("||x||", "||", "|"), "|x|");
    EXPECT_EQ(ReplaceAll("abc", "", "x"), "abc");
    EXPECT_EQ(Split("a;;b", ';'), (std::vector<std::string>{"a", "", "b"}));
    // The number of fields is the number of separators plus one, so an empty text yields one empty
    // field.
    EXPECT_EQ(Split("", ';'), (std::vector<std::string>{""}));
    EXPECT_EQ(Split(";", ';'), (std::vector<std::string>{"", ""}));
    // CR LF, a lone CR and a lone LF each end one line, and a final break adds no empty line,
    // unlike Split.
    EXPECT_EQ(SplitLines("a\r\nb\rc\nd\n"), (std::vector<std::string>{"a", "b", "c", "d"}));
    EXPECT_EQ(SplitLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
}

TEST(Windows1252, EveryByteRoundTrips) {
    std::string todos;
    // The counter is an int because an 8-bit one could never reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b) todos.push_back(static_cast<char>(b));
    const std::string utf8 = Cp1252ToUtf8(todos);
    EXPECT_TRUE(IsValidUtf8(utf8));
    // Windows-1252 leaves a few bytes unassigned, such as 0x81; these too need a distinct
    // character to come back unchanged.
    EXPECT_EQ(Utf8ToCp1252(utf8), todos);
}

TEST(Windows1252, KnownCharacters) {
    EXPECT_EQ(Cp1252ToUtf8("ol\xE1 \x80 \x93x\x94 \x85"), "olá € “x” …");
    EXPECT_EQ(Utf8ToCp1252("Ação € “”"), "A\xE7\xE3o \x80 \x93\x94");
    // One "?" per character, not per byte: the emoji takes four bytes but gives a single mark.
    EXPECT_EQ(Utf8ToCp1252("漢\xF0\x9F\x98\x80"), "??");  // no Windows-1252 byte
    EXPECT_EQ(Utf8ToCp1252("a\xFF"), "a?");               // invalid UTF-8
}

}  // namespace
