/*
 * Text helpers for documents: character filters, zero padding, a small XML element reader, accent
 * removal, line-break and substring replacement, and Brazilian display masks. The mask functions
 * strip punctuation with the filters, check the length that is left and only then insert
 * separators. Document and phone numbers whose length does not fit come back as given, so callers
 * get no signal that formatting was skipped. The functions keep no state between calls.
 */
#include "platform/FscUtil.h"

#include "platform/Text.h"

namespace platform {

// Works byte by byte; the bytes of a multi-byte UTF-8 character are all above 0x7F, so none is
// mistaken for a digit.
std::string OnlyNumber(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r.push_back(c);
    return r;
}

std::string OnlyAlphaNum(std::string_view s) {
    std::string r;
    for (char c : s)
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) r.push_back(c);
    return r;
}

// Raises to upper case before filtering, so small letters survive as capitals:
// "12.abc.345/01de-35" gives "12ABC34501DE35".
std::string OnlyCPFCNPJAlphaNum(std::string_view s) {
    std::string r;
    for (char c : s) {
        c = AsciiUpperChar(c);
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) r.push_back(c);
    }
    return r;
}

// The width counts characters, not bytes, and is also a maximum: "123" at width 5 gives "00123",
// but "123456" at width 4 is cut to "1234".
std::string Poem_Zeros(std::string_view texto, std::size_t width) {
    const std::size_t len = Utf8Length(texto);
    if (len >= width) return Utf8Left(texto, width);
    return std::string(width - len, '0') + std::string(texto);
}

std::string Poem_Zeros(std::int64_t valor, std::size_t width) { return Poem_Zeros(std::to_string(valor), width); }

// Text that is already valid UTF-8, plain ASCII included, passes unchanged, so converting twice
// does no harm.
std::string FscStr(std::string_view s) {
    if (IsValidUtf8(s)) return std::string(s);
    return Cp1252ToUtf8(s);
}

std::string PathWithDelim(std::string_view path) {
    // An empty path stays empty; adding the delimiter would turn it into the root folder.
    if (path.empty()) return {};
    std::string r(path);
    if (r.back() == '\\') r.back() = '/';
    if (r.back() != '/') r.push_back('/');
    return r;
}

namespace {

bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::size_t Find(std::string_view s, std::string_view part, std::size_t from, bool ignorarCaixa) {
    return ignorarCaixa ? FindIgnoreCase(s, part, from) : s.find(part, from);
}

}  // namespace

// Returns the first element with this name, or its content without the tags when manterTag is
// false. An absent element, an unclosed one and, without manterTag, an empty one all give an empty
// string. The element ends at the first matching closing tag; nested elements of the same name are
// not counted.
std::string SeparaDados(std::string_view texto, std::string_view tag, bool manterTag, bool ignorarCaixa) {
    if (tag.empty()) return {};
    const std::string abre = Concat({"<", tag});
    const std::string fecha = Concat({"</", tag});
    std::size_t inicio = 0;
    while (true) {
        inicio = Find(texto, abre, inicio, ignorarCaixa);
        if (inicio == std::string_view::npos) return {};
        const std::size_t depois = inicio + abre.size();
        // The search text has no '>' so that tags with attributes match too. The next character
        // must therefore end the name, or a search for "dest" would stop at "<destino>".
        if (depois < texto.size() && (texto[depois] == '>' || texto[depois] == '/' || IsXmlBlank(texto[depois]))) break;
        inicio = depois;
    }
    const std::size_t fimAbertura = texto.find('>', inicio);
    if (fimAbertura == std::string_view::npos) return {};
    if (texto[fimAbertura - 1] == '/')  // <tag/>: an empty element
        return manterTag ? std::string(texto.substr(inicio, fimAbertura + 1 - inicio)) : std::string();
    std::size_t pos = fimAbertura + 1;
    while (true) {
        const std::size_t f = Find(texto, fecha, pos, ignorarCaixa);
        if (f == std::string_view::npos) return {};
        std::size_t k = f + fecha.size();
        while (k < texto.size() && IsXmlBlank(texto[k])) ++k;
        // Blanks are allowed before the '>' of the closing tag; a longer name such as "</destino>"
        // fails the test and the search goes on after it.
        if (k < texto.size() && texto[k] == '>') {
            if (manterTag) return std::string(texto.substr(inicio, k + 1 - inicio));
            return std::string(texto.substr(fimAbertura + 1, f - fimAbertura - 1));
        }
        pos = f + fecha.size();
    }
}

namespace {

// The plain letter(s) of an accented Latin letter, or nullptr.
const char* PlainLetter(char32_t c) {
    struct Faixa {
        char32_t de, ate;
        const char* letra;
    };
    // Latin-1 Supplement
    static const Faixa latin1[] = {
        {0xAA, 0xAA, "a"}, {0xBA, 0xBA, "o"}, {0xC0, 0xC5, "A"}, {0xC6, 0xC6, "AE"}, {0xC7, 0xC7, "C"},
        {0xC8, 0xCB, "E"}, {0xCC, 0xCF, "I"}, {0xD0, 0xD0, "D"}, {0xD1, 0xD1, "N"},  {0xD2, 0xD6, "O"},
        {0xD8, 0xD8, "O"}, {0xD9, 0xDC, "U"}, {0xDD, 0xDD, "Y"}, {0xE0, 0xE5, "a"},  {0xE6, 0xE6, "ae"},
        {0xE7, 0xE7, "c"}, {0xE8, 0xEB, "e"}, {0xEC, 0xEF, "i"}, {0xF0, 0xF0, "d"},  {0xF1, 0xF1, "n"},
        {0xF2, 0xF6, "o"}, {0xF8, 0xF8, "o"}, {0xF9, 0xFC, "u"}, {0xFD, 0xFD, "y"},  {0xFF, 0xFF, "y"}};
    for (const auto& f : latin1)
        if (c >= f.de && c <= f.ate) return f.letra;
    // Latin-1 characters missing from the table, such as the multiplication sign or the sharp s,
    // end here and count as having no plain form.
    if (c < 0x100 || c > 0x17F) return nullptr;
    // Latin Extended-A: pairs of capital and small letter. In these ranges the capital
    // has the odd code point; elsewhere the even one.
    const bool capitalImpar = (c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E);
    // These letters have no capital and small pair that the parity rule can tell apart, or become
    // two letters, so they are settled before the ranges below.
    switch (c) {
        case 0x130:
            return "I";
        case 0x131:
            return "i";
        case 0x132:
            return "IJ";
        case 0x133:
            return "ij";
        case 0x138:
            return "k";
        case 0x149:
            return "n";
        case 0x152:
            return "OE";
        case 0x153:
            return "oe";
        case 0x178:
            return "Y";
        case 0x17F:
            return "s";
        default:
            break;
    }
    struct Base {
        char32_t de, ate;
        char letra;
    };
    static const Base ext[] = {{0x100, 0x105, 'a'}, {0x106, 0x10D, 'c'}, {0x10E, 0x111, 'd'}, {0x112, 0x11B, 'e'},
                               {0x11C, 0x123, 'g'}, {0x124, 0x127, 'h'}, {0x128, 0x12F, 'i'}, {0x134, 0x135, 'j'},
                               {0x136, 0x137, 'k'}, {0x139, 0x142, 'l'}, {0x143, 0x148, 'n'}, {0x14A, 0x14B, 'n'},
                               {0x14C, 0x151, 'o'}, {0x154, 0x159, 'r'}, {0x15A, 0x161, 's'}, {0x162, 0x167, 't'},
                               {0x168, 0x173, 'u'}, {0x174, 0x175, 'w'}, {0x176, 0x177, 'y'}, {0x179, 0x17E, 'z'}};
    static const char* const maiusc[26] = {"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M",
                                           "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z"};
    static const char* const minusc[26] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                           "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    for (const auto& b : ext) {
        if (c >= b.de && c <= b.ate) {
            // U+0141 lies in an odd-capital range and is odd, so it gives "L"; U+0161 is odd
            // outside those ranges, so it gives "s".
            const bool capital = capitalImpar ? (c % 2 == 1) : (c % 2 == 0);
            return capital ? maiusc[b.letra - 'a'] : minusc[b.letra - 'a'];
        }
    }
    return nullptr;
}

}  // namespace

// Only precomposed letters with an entry in PlainLetter change. Other valid characters are copied
// whole, and a separate combining accent stays in the text.
std::string TiraAcentos(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b < 0x80) {
            r.push_back(s[i++]);
            continue;
        }
        // Decode one character; invalid bytes are copied unchanged.
        std::size_t n = (b >= 0xC2 && b <= 0xDF) ? 2 : (b >= 0xE0 && b <= 0xEF) ? 3 : (b >= 0xF0 && b <= 0xF4) ? 4 : 1;
        // The lead byte only suggests a length; a cut or malformed sequence advances by one byte,
        // so the scan picks up again at the next good character.
        if (n == 1 || i + n > s.size() || !IsValidUtf8(s.substr(i, n))) {
            r.push_back(s[i++]);
            continue;
        }
        const std::u32string cp = Utf8Decode(s.substr(i, n));
        if (const char* p = PlainLetter(cp[0]))
            r += p;
        else
            r.append(s.substr(i, n));
        i += n;
    }
    return r;
}

std::string ChangeLineBreak(std::string_view s, std::string_view marcador) {
    if (Trim(s).empty()) return std::string(s);
    // CRLF must be reduced first; otherwise its CR would become a second break. "a\r\nb\rc" with
    // marker "|" gives "a|b|c".
    std::string r = ReplaceAll(s, "\r\n", "\n");
    r = ReplaceAll(r, "\r", "\n");
    if (marcador != "\n") r = ReplaceAll(r, "\n", marcador);
    return r;
}

std::string FastStringReplace(std::string_view s, std::string_view de, std::string_view para, bool ignorarCaixa) {
    if (!ignorarCaixa) return ReplaceAll(s, de, para);
    // An empty search text would match without moving pos forward, and the loop would not end.
    if (de.empty()) return std::string(s);
    std::string r;
    std::size_t pos = 0;
    while (true) {
        const std::size_t f = FindIgnoreCase(s, de, pos);
        if (f == std::string_view::npos) break;
        r.append(s.substr(pos, f - pos));
        r.append(para);
        // The search resumes in the source after the match, so inserted text is not searched
        // again: replacing "a" with "aa" in "aA" gives "aaaa".
        pos = f + de.size();
    }
    r.append(s.substr(pos));
    return r;
}

std::string FormatDateBr(TDateTime data, std::string_view mascara) {
    // Zero is the empty date, so it shows as blank and not as 30/12/1899.
    if (data == 0) return {};
    return FormatDateTime(mascara.empty() ? std::string_view("dd/mm/yyyy") : mascara, data);
}

std::string FormatarCNPJ(std::string_view documento) {
    const std::string d = OnlyCPFCNPJAlphaNum(documento);
    if (d.size() != 14) return std::string(documento);
    return Concat(
        {d.substr(0, 2), ".", d.substr(2, 3), ".", d.substr(5, 3), "/", d.substr(8, 4), "-", d.substr(12, 2)});
}

std::string FormatarCPF(std::string_view documento) {
    const std::string d = OnlyNumber(documento);
    // The second count catches letters that OnlyNumber dropped: eleven digits plus a letter is not
    // accepted as a CPF.
    if (d.size() != 11 || OnlyCPFCNPJAlphaNum(documento).size() != 11) return std::string(documento);
    return Concat({d.substr(0, 3), ".", d.substr(3, 3), ".", d.substr(6, 3), "-", d.substr(9, 2)});
}

std::string FormatarCNPJouCPF(std::string_view documento) {
    const std::string d = OnlyCPFCNPJAlphaNum(documento);
    if (d.size() == 14) return FormatarCNPJ(d);
    if (d.size() == 11) return FormatarCPF(d);
    return std::string(documento);
}

std::string FormatarFone(std::string_view fone) {
    std::string d = OnlyNumber(fone);
    // This test must precede the removal of the leading zero, which would otherwise damage an
    // eleven-digit 0800 number.
    if (d.rfind("0800", 0) == 0) return std::string(fone);
    // Drops a leading zero before the area code: "01133334444" becomes "1133334444" and is shown
    // as "(11) 3333-4444".
    if ((d.size() == 11 || d.size() == 12) && d[0] == '0') d.erase(0, 1);
    switch (d.size()) {
        case 8:
            return Concat({d.substr(0, 4), "-", d.substr(4)});
        case 9:
            return Concat({d.substr(0, 5), "-", d.substr(5)});
        case 10:
            return Concat({"(", d.substr(0, 2), ") ", d.substr(2, 4), "-", d.substr(6)});
        case 11:
            return Concat({"(", d.substr(0, 2), ") ", d.substr(2, 5), "-", d.substr(7)});
        default:
            return std::string(fone);
    }
}

std::string FormatarCEP(std::string_view cep) {
    const std::string d = OnlyNumber(cep);
    if (d.empty()) return {};
    // Restores zeros lost on the left, as when the code was held as a number: "1310100" gives
    // "01310-100". More than eight digits are cut to the first eight.
    const std::string z = Poem_Zeros(d, 8);
    return Concat({z.substr(0, 5), "-", z.substr(5, 3)});
}

std::string FormatarCEP(std::int64_t cep) {
    // Zero and negative values count as no postal code and give an empty text.
    if (cep <= 0) return {};
    return FormatarCEP(std::to_string(cep));
}

}  // namespace platform
