#pragma once
// UTF-8 text helpers. Every std::string of the program holds UTF-8; lengths counted in
// characters count code points. None of these depends on the process locale.
#include <cstddef>
#include <string>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace platform {

// --- UTF-8 ----------------------------------------------------------------
bool IsValidUtf8(std::string_view s);
// Number of code points. An invalid byte counts as one character.
std::size_t Utf8Length(std::string_view s);
// The first `count` code points.
std::string Utf8Left(std::string_view s, std::size_t count);
// `count` code points starting at code point `start` (0-based).
std::string Utf8Copy(std::string_view s, std::size_t start, std::size_t count);
// The longest prefix of at most `maxBytes` bytes that does not split a character.
std::string Utf8CutBytes(std::string_view s, std::size_t maxBytes);
// Decoding turns every invalid byte into U+FFFD; encoding writes U+FFFD for
// surrogates and values above U+10FFFF.
std::u32string Utf8Decode(std::string_view s);
std::string Utf8Encode(std::u32string_view s);
void AppendUtf8(std::string& out, char32_t cp);

// --- Trim -----------------------------------------------------------------
// Removes the characters <= ' ' (spaces and control characters) at the ends.
std::string Trim(std::string_view s);
std::string TrimLeft(std::string_view s);
std::string TrimRight(std::string_view s);
// Removes only blanks (' ') at the ends.
std::string TrimSpaces(std::string_view s);

// --- Case -----------------------------------------------------------------
char AsciiUpperChar(char c);
char AsciiLowerChar(char c);
std::string AsciiUpper(std::string_view s);
std::string AsciiLower(std::string_view s);
// Full upper/lower case of UTF-8 text: ASCII, Latin-1 Supplement, Latin Extended-A,
// Greek and Cyrillic basics. Fixed tables, independent of the locale; "ß" upper-cases to "SS".
std::string Utf8Upper(std::string_view s);
std::string Utf8Lower(std::string_view s);
char32_t UpperCodePoint(char32_t cp);
char32_t LowerCodePoint(char32_t cp);

// ASCII letters compared without case; other bytes must be equal.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);
bool StartsWithIgnoreCase(std::string_view s, std::string_view prefix);
bool EndsWithIgnoreCase(std::string_view s, std::string_view suffix);
bool ContainsIgnoreCase(std::string_view s, std::string_view part);
// Byte position of the first occurrence at or after `from`, or npos.
std::size_t FindIgnoreCase(std::string_view s, std::string_view part, std::size_t from = 0);
// <0, 0, >0 like strcmp, ASCII letters folded to lower case.
int CompareIgnoreCase(std::string_view a, std::string_view b);

// Joins the parts in one allocation. Prefer it to `"literal" + std::string` chains:
// GCC 12 at -O3 reports a false -Wrestrict on operator+(const char*, std::string&&).
std::string Concat(std::initializer_list<std::string_view> partes);

// --- Replace and split ----------------------------------------------------
// Every occurrence of `from` (not empty) replaced by `to`, left to right, without rescanning.
std::string ReplaceAll(std::string_view s, std::string_view from, std::string_view to);
// Splits on `sep`; "a;;b" gives {"a","","b"}; "" gives {""}.
std::vector<std::string> Split(std::string_view s, char sep);
// Splits text into lines at CR LF, CR or LF; a final line break adds no empty line.
std::vector<std::string> SplitLines(std::string_view s);

// --- Windows-1252 -----------------------------------------------------------
// The bytes 0x81, 0x8D, 0x8F, 0x90 and 0x9D, undefined in Windows-1252, become the C1
// control characters of the same number (as Windows does), so a round trip keeps them.
std::string Cp1252ToUtf8(std::string_view s);
// Characters without a Windows-1252 byte become '?'; invalid UTF-8 bytes become '?'.
std::string Utf8ToCp1252(std::string_view s);

}  // namespace platform
