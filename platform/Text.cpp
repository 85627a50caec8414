/*
 * Converts, trims, compares, searches and splits text held as UTF-8 bytes. The code-point
 * functions walk the input through one decoder, which steps a single byte over anything malformed,
 * so each loop advances and ends on any input. Case mapping exists at two levels: full code points
 * for Latin, Greek and Cyrillic letters, and ASCII only for the ignore-case comparisons, which
 * work on bytes. Positions are therefore code points in Utf8Copy but bytes in FindIgnoreCase. The
 * functions share no mutable state.
 */
#include "platform/Text.h"

#include <cstdint>

namespace platform {

namespace {

// Decodes one code point at s[i]; returns its length in bytes (1 for an invalid byte,
// with ok = false).
std::size_t DecodeOne(std::string_view s, std::size_t i, char32_t& cp, bool& ok) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    ok = true;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    }
    std::size_t n;
    char32_t min;
    // C0 and C1 are left out because they could only begin an overlong form of an ASCII character.
    // min holds the smallest value that needs n bytes, for the check after the loop.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        n = 2;
        cp = b0 & 0x1F;
        min = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        n = 3;
        cp = b0 & 0x0F;
        min = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        n = 4;
        cp = b0 & 0x07;
        min = 0x10000;
    } else {
        ok = false;
        cp = 0xFFFD;
        return 1;
    }
    // A sequence cut off by the end of the text consumes only its first byte; the bytes after it
    // are then examined on their own.
    if (i + n > s.size()) {
        ok = false;
        cp = 0xFFFD;
        return 1;
    }
    for (std::size_t k = 1; k < n; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            ok = false;
            cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // The lead byte alone can't exclude these: E0 80 80 decodes to 0, below min 0x800; F4 90 80 80
    // exceeds 0x10FFFF; ED A0 80 is a surrogate.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ok = false;
        cp = 0xFFFD;
        return 1;
    }
    return n;
}

// Without the unsigned cast, bytes from 0x80 up would be negative where char is signed, and
// trimming would eat into accented letters.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= ' '; }

}  // namespace

bool IsValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
        if (!ok) return false;
    }
    return true;
}

// An invalid byte counts as one character, the same way Utf8Copy counts it, so lengths and
// positions agree.
std::size_t Utf8Length(std::string_view s) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++n) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
    }
    return n;
}

// Start and count are in code points, start from zero. A start past the end gives an empty string,
// and a count larger than what remains takes the rest. Invalid bytes are copied unchanged.
std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count) {
    std::size_t i = 0, idx = 0;
    while (i < s.size() && idx < start) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
        ++idx;
    }
    const std::size_t begin = i;
    std::size_t taken = 0;
    while (i < s.size() && taken < count) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
        ++taken;
    }
    return std::string(s.substr(begin, i - begin));
}

std::string Utf8Left(std::string_view s, std::size_t count) { return Utf8Copy(s, 0, count); }

std::string Utf8CutBytes(std::string_view s, std::size_t maxBytes) {
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t cp;
        bool ok;
        const std::size_t n = DecodeOne(s, i, cp, ok);
        // A character is kept whole or dropped: "aé" is three bytes, so a limit of 2 gives "a".
        if (i + n > maxBytes) break;
        i += n;
    }
    return std::string(s.substr(0, i));
}

std::u32string Utf8Decode(std::string_view s) {
    std::u32string r;
    // Every code point uses at least one byte, so the byte count is an upper bound.
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
        // An invalid byte arrives here as U+FFFD, so encoding the result again does not restore
        // the original bytes.
        r.push_back(cp);
    }
    return r;
}

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogates and values beyond Unicode have no UTF-8 form; replacing them keeps the output
    // valid.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out.push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        // For U+00E9 the top bits give C0 | 3 = C3 and the low six give 80 | 29 = A9 (hex).
        out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

std::string Utf8Encode(std::u32string_view s) {
    std::string r;
    r.reserve(s.size());
    for (char32_t cp : s) AppendUtf8(r, cp);
    return r;
}

std::string TrimLeft(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && IsBlankOrControl(s[i])) ++i;
    return std::string(s.substr(i));
}

std::string TrimRight(std::string_view s) {
    std::size_t n = s.size();
    while (n > 0 && IsBlankOrControl(s[n - 1])) --n;
    return std::string(s.substr(0, n));
}

std::string Trim(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && IsBlankOrControl(s[i])) ++i;
    while (n > i && IsBlankOrControl(s[n - 1])) --n;
    return std::string(s.substr(i, n - i));
}

// Unlike Trim, this leaves tabs, line breaks and other control characters in place.
std::string TrimSpaces(std::string_view s) {
    std::size_t i = 0, n = s.size();
    while (i < n && s[i] == ' ') ++i;
    while (n > i && s[n - 1] == ' ') --n;
    return std::string(s.substr(i, n - i));
}

// Independent of the locale; bytes of multi-byte UTF-8 characters pass through unchanged.
char AsciiUpperChar(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char AsciiLowerChar(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string AsciiUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiUpperChar(c);
    return r;
}

std::string AsciiLower(std::string_view s) {
    std::string r(s);
    for (char& c : r) c = AsciiLowerChar(c);
    return r;
}

// Maps one code point to one code point, so U+00DF stays as it is here and Utf8Upper expands it.
// Letters outside the listed ranges, accented Greek among them, come back unchanged.
char32_t UpperCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') ? c - 0x20 : c;
    if (c == 0xB5) return 0x39C;
    // U+00F7 is the division sign, sitting among the lowercase letters.
    if ((c >= 0xE0 && c <= 0xFE && c != 0xF7)) return c - 0x20;
    if (c == 0xFF) return 0x178;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x131) return 'I';
        if (c == 0x17F) return 'S';
        if (c == 0x130 || c == 0x138 || c == 0x149 || c == 0x178) return c;
        // In these two runs capitals are odd (0x13A gives 0x139); in the rest of the block they
        // are even (0x101 gives 0x100).
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 0) ? c - 1 : c;
        return (c % 2 == 1) ? c - 1 : c;
    }
    if (c >= 0x3B1 && c <= 0x3C9 && c != 0x3C2) return c - 0x20;
    // Final sigma shares its capital with ordinary sigma; subtracting 0x20 would land on the
    // unassigned 0x3A2.
    if (c == 0x3C2) return 0x3A3;
    if (c >= 0x430 && c <= 0x44F) return c - 0x20;
    if (c >= 0x450 && c <= 0x45F) return c - 0x50;
    return c;
}

// Not an exact inverse of UpperCodePoint: capital sigma always becomes 0x3C3, even at the end of a
// word, and U+0130 becomes a plain 'i'.
char32_t LowerCodePoint(char32_t c) {
    if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
    if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
    if (c >= 0x100 && c <= 0x17F) {
        if (c == 0x130) return 'i';
        if (c == 0x178) return 0xFF;
        if (c == 0x131 || c == 0x138 || c == 0x149 || c == 0x17F) return c;
        if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return (c % 2 == 1) ? c + 1 : c;
        return (c % 2 == 0) ? c + 1 : c;
    }
    if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 0x20;
    if (c >= 0x410 && c <= 0x42F) return c + 0x20;
    if (c >= 0x400 && c <= 0x40F) return c + 0x50;
    return c;
}

// The byte length can change: U+0131 takes two bytes and becomes the one-byte 'I'. Offsets into s
// don't carry over to the result.
std::string Utf8Upper(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool ok;
        const std::size_t n = DecodeOne(s, i, cp, ok);
        if (!ok) {
            r.push_back(s[i]);  // invalid bytes pass through untouched
        } else if (cp == 0xDF) {
            r += "SS";
        } else {
            AppendUtf8(r, UpperCodePoint(cp));
        }
        i += n;
    }
    return r;
}

std::string Utf8Lower(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool ok;
        const std::size_t n = DecodeOne(s, i, cp, ok);
        if (!ok)
            r.push_back(s[i]);
        else
            AppendUtf8(r, LowerCodePoint(cp));
        i += n;
    }
    return r;
}

// ASCII folding keeps the length, so differing sizes settle it at once. "É" and "é" compare as
// different.
bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (AsciiLowerChar(a[i]) != AsciiLowerChar(b[i])) return false;
    return true;
}

bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && EqualsIgnoreCase(s.substr(0, prefix.size()), prefix);
}

bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && EqualsIgnoreCase(s.substr(s.size() - suffix.size()), suffix);
}

std::size_t FindIgnoreCase(std::string_view s, std::string_view part, std::size_t from) {
    // An empty part is found at from itself, including just past the last byte.
    if (part.empty()) return from <= s.size() ? from : std::string_view::npos;
    if (part.size() > s.size()) return std::string_view::npos;
    const char lo = AsciiLowerChar(part[0]), up = AsciiUpperChar(part[0]);
    // Testing the first byte against both cases avoids a full comparison at most positions. For a
    // one-byte part both remainders are empty, and i + 1 may equal s.size(), which substr accepts.
    for (std::size_t i = from; i + part.size() <= s.size(); ++i)
        if ((s[i] == lo || s[i] == up) && EqualsIgnoreCase(s.substr(i + 1, part.size() - 1), part.substr(1))) return i;
    return std::string_view::npos;
}

bool ContainsIgnoreCase(std::string_view s, std::string_view part) {
    return FindIgnoreCase(s, part) != std::string_view::npos;
}

int CompareIgnoreCase(std::string_view a, std::string_view b) {
    const std::size_t n = a.size() < b.size() ? a.size() : b.size();
    for (std::size_t i = 0; i < n; ++i) {
        // Compared as unsigned so that non-ASCII bytes sort after ASCII. Folding to lowercase puts
        // '_' before the letters.
        const auto ca = static_cast<unsigned char>(AsciiLowerChar(a[i]));
        const auto cb = static_cast<unsigned char>(AsciiLowerChar(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
    }
    if (a.size() == b.size()) return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::string Concat(std::initializer_list<std::string_view> partes) {
    std::size_t n = 0;
    for (auto p : partes) n += p.size();
    std::string r;
    r.reserve(n);
    for (auto p : partes) r.append(p);
    return r;
}

std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to) {
    // An empty from would match at pos forever without moving on.
    if (from.empty()) return std::string(s);
    std::string r;
    r.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        const std::size_t f = s.find(from, pos);
        if (f == std::string_view::npos) break;
        r.append(s.substr(pos, f - pos));
        r.append(to);
        // The search resumes after the match and never looks into inserted text, so replacing "a"
        // with "aa" ends.
        pos = f + from.size();
    }
    r.append(s.substr(pos));
    return r;
}

// Gives one piece more than there are separators: "a;;b" at ';' is "a", "", "b", and an empty text
// is one empty piece.
std::vector<std::string> Split(std::string_view s, char sep) {
    std::vector<std::string> r;
    std::size_t pos = 0;
    while (true) {
        const std::size_t f = s.find(sep, pos);
        if (f == std::string_view::npos) {
            r.emplace_back(s.substr(pos));
            break;
        }
        r.emplace_back(s.substr(pos, f - pos));
        pos = f + 1;
    }
    return r;
}

std::vector<std::string> SplitLines(std::string_view s) {
    std::vector<std::string> r;
    std::size_t start = 0, i = 0;
    while (i < s.size()) {
        if (s[i] == '\r' || s[i] == '\n') {
            r.emplace_back(s.substr(start, i - start));
            // CR LF counts as one break; a lone CR or LF also ends a line.
            if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
            ++i;
            start = i;
        } else {
            ++i;
        }
    }
    // A break at the very end adds no empty line, so "a\n" is one line and an empty text none,
    // unlike Split.
    if (start < s.size()) r.emplace_back(s.substr(start));
    return r;
}

namespace {
// Windows-1252 0x80..0x9F; the undefined bytes map to the C1 control of the same value.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                      0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
}  // namespace

std::string Cp1252ToUtf8(std::string_view s) {
    std::string r;
    r.reserve(s.size() + s.size() / 4);
    for (char ch : s) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80)
            r.push_back(ch);
        else if (b < 0xA0)
            AppendUtf8(r, kCp1252High[b - 0x80]);
        else
            AppendUtf8(r, b);
    }
    return r;
}

std::string Utf8ToCp1252(std::string_view s) {
    std::string r;
    r.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        char32_t cp;
        bool ok;
        i += DecodeOne(s, i, cp, ok);
        // Each invalid byte becomes its own '?', so a broken sequence may give several.
        if (!ok) {
            r.push_back('?');
            continue;
        }
        if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
            r.push_back(static_cast<char>(cp));
            continue;
        }
        char out = '?';
        // A reverse search of the table: U+20AC is at index 0 and becomes 0x80. A character
        // without an entry stays '?'.
        for (int k = 0; k < 32; ++k)
            if (kCp1252High[k] == cp) {
                out = static_cast<char>(0x80 + k);
                break;
            }
        r.push_back(out);
    }
    return r;
}

}  // namespace platform
