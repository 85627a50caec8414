/*
 * Converts XML text to typed values and rewrites markup as plain text, without a parser.
 * ObterConteudoTag turns element content into a TFscValor: the trimmed text goes first to the hook
 * OnObterConteudoTag and, unless that settles it, to the conversion of the requested kind; the
 * ValorPara functions then bring the variant to a plain C++ type. Integers, decimals and most date
 * kinds read bad input as zero, while the compact day-first date and the time kinds raise
 * EFscException. In the text functions the order of the replacements matters. The hook is the one
 * piece of mutable state shared between calls.
 */
#include "nfse_model/FscXmlUtil.h"

#include "nfse_model/FscXmlDocument.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <cmath>
#include <limits>

namespace nfse_model {

// When set, it sees the node (possibly null), the kind and the trimmed text before the built-in
// conversion. Its value counts only if it also sets the handled flag.
TOnObterConteudoTag OnObterConteudoTag;

namespace {

// An empty search text has no meaningful match, so s comes back unchanged.
std::string SubstituirTudo(std::string s, std::string_view de, std::string_view para) {
    if (de.empty()) return s;
    return platform::ReplaceAll(s, de, para);
}

// Integer of the text's digits; a leading minus sign is kept. nullopt when there are
// no digits or the number does not fit.
template <typename T>
std::optional<T> InteiroDosDigitos(std::string_view texto) {
    std::string t = platform::Trim(texto);
    // The minus counts only as the first character after trimming: "-1.234" gives -1234, while "R$
    // -5" gives 5.
    bool negativo = !t.empty() && t[0] == '-';
    std::string d = platform::OnlyNumber(t);
    if (d.empty()) return std::nullopt;
    if (negativo) d.insert(d.begin(), '-');
    T v{};
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    // Overflow of T is reported through ec, so an oversized number gives nullopt and not a
    // truncated value.
    if (ec != std::errc() || p != d.data() + d.size()) return std::nullopt;
    return v;
}

// Both '.' and ',' are decimal separators; every separator but the last is dropped.
double DecimalLido(std::string_view texto) {
    std::string t = platform::Trim(texto);
    // The last separator decides, whichever of the two it is: "1.234,56" becomes "1234.56", but
    // "1.234" stays 1.234 and is not taken for a thousand. With no separator ultimo is npos, which
    // no index equals.
    auto ultimo = t.find_last_of(".,");
    std::string s;
    s.reserve(t.size());
    for (size_t i = 0; i < t.size(); ++i) {
        char c = t[i];
        if (c == '.' || c == ',') {
            if (i == ultimo) s.push_back('.');
            continue;
        }
        s.push_back(c);
    }
    auto v = platform::TryStrToFloat(s, '.');
    // Unreadable text, infinity and NaN all read as zero, so callers get a finite number.
    if (!v || !std::isfinite(*v)) return 0.0;
    return *v;
}

// Where the name after a '<' ends (or holds a ':').
bool FimDeNome(char c) {
    switch (c) {
        case ' ':
        case '\t':
        case '\r':
        case '\n':
        case '>':
        case '/':
        case '=':
        case '"':
        case '\'':
        case '<':
        case ':':
            return true;
        default:
            return false;
    }
}

// Strict read for the fixed-width date and time kinds: the whole text must be one number, so an
// empty piece, a blank or a trailing letter raises an exception naming the field.
int ParteInteira(std::string_view texto, std::string_view campo) {
    int v = 0;
    auto [p, ec] = std::from_chars(texto.data(), texto.data() + texto.size(), v);
    if (texto.empty() || ec != std::errc() || p != texto.data() + texto.size())
        throw platform::EFscException("'" + std::string(texto) + "' não é um valor válido para " + std::string(campo));
    return v;
}

// A start at or past the end gives an empty view, where substr alone would throw for a start past
// it; a piece that runs over the end is cut short.
std::string_view Trecho(std::string_view s, size_t ini, size_t n) {
    if (ini >= s.size()) return {};
    return s.substr(ini, n);
}

}  // namespace

std::string ValorParaTexto(const TFscValor& v) {
    struct V {
        std::string operator()(std::monostate) const { return {}; }
        std::string operator()(const std::string& s) const { return s; }
        std::string operator()(std::int32_t i) const { return std::to_string(i); }
        std::string operator()(std::int64_t i) const { return std::to_string(i); }
        std::string operator()(double d) const { return platform::FloatToStrG(d, '.'); }
        // The same spelling NormalizarTextoLogico produces, so a boolean turned to text reads back
        // through ValorParaLogico.
        std::string operator()(bool b) const { return b ? "True" : "False"; }
    };
    return std::visit(V{}, v);
}

std::int64_t ValorParaInteiro(const TFscValor& v) {
    struct V {
        std::int64_t operator()(std::monostate) const { return 0; }
        std::int64_t operator()(const std::string& s) const {
            std::string t = platform::Trim(s);
            std::int64_t r = 0;
            auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), r);
            // The whole trimmed text must be an integer that fits: "12,5" and "12abc" give 0, not
            // 12.
            if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return 0;
            return r;
        }
        std::int64_t operator()(std::int32_t i) const { return i; }
        std::int64_t operator()(std::int64_t i) const { return i; }
        std::int64_t operator()(double d) const {
            // The bound lies just under 2^63 (about 9.223e18), so llround cannot overflow. Halves
            // round away from zero: 2.5 gives 3 and -2.5 gives -3.
            if (!std::isfinite(d) || std::fabs(d) > 9.2e18) return 0;
            return static_cast<std::int64_t>(std::llround(d));
        }
        std::int64_t operator()(bool b) const { return b ? 1 : 0; }
    };
    return std::visit(V{}, v);
}

double ValorParaDouble(const TFscValor& v) {
    struct V {
        double operator()(std::monostate) const { return 0; }
        double operator()(const std::string& s) const {
            auto r = platform::TryStrToFloat(s, '.');
            // The comma is tried only when the reading with a point fails.
            if (!r) r = platform::TryStrToFloat(s, ',');
            return (r && std::isfinite(*r)) ? *r : 0.0;
        }
        double operator()(std::int32_t i) const { return i; }
        double operator()(std::int64_t i) const { return static_cast<double>(i); }
        double operator()(double d) const { return std::isfinite(d) ? d : 0.0; }
        double operator()(bool b) const { return b ? 1 : 0; }
    };
    return std::visit(V{}, v);
}

bool ValorParaLogico(const TFscValor& v) {
    if (auto b = std::get_if<bool>(&v)) return *b;
    if (auto s = std::get_if<std::string>(&v)) return NormalizarTextoLogico(platform::Trim(*s)) == "True";
    return ValorParaInteiro(v) != 0;
}

std::string NormalizarTexto(bool retirarEspacos, std::string_view texto, bool retirarAcentos, bool trocarQuebras,
                            std::string_view quebraLinha) {
    std::string r(texto);
    if (retirarAcentos) r = platform::TiraAcentos(r);
    // One pass can leave new pairs (four blanks become two), hence the repetition until none is
    // found. It runs before the line breaks are exchanged, so blanks that quebraLinha brings in
    // are not collapsed.
    if (retirarEspacos) {
        while (r.find("  ") != std::string::npos) r = platform::ReplaceAll(r, "  ", " ");
    }
    if (trocarQuebras) r = platform::ChangeLineBreak(r, quebraLinha);
    return platform::Trim(r);
}

// Blanks at the edges of an element's text go too, not only those between tags: "<a> x </a>"
// becomes "<a>x</a>". Each round takes one blank off each side of a bracket, so the loop runs
// until a round changes nothing.
std::string RemoverEspacosEntreTags(std::string_view xml) {
    std::string r = platform::ChangeLineBreak(xml, "");
    for (;;) {
        std::string antes = r;
        r = SubstituirTudo(r, " <", "<");
        r = SubstituirTudo(r, "> ", ">");
        if (r == antes) break;
    }
    return r;
}

// Appends to Saida, keeping what it holds. Bytes without an entry in the table are copied in whole
// runs, with inicio marking where the pending run starts. Texto must not be a view into Saida,
// whose buffer may move as it grows.
void EscaparXml(std::string& Saida, std::string_view Texto, const TEscapesXml& Regras) {
    std::size_t inicio = 0;
    for (std::size_t i = 0; i < Texto.size(); ++i) {
        // The cast keeps bytes above 127, as in UTF-8 sequences, from becoming a negative index
        // where char is signed.
        const char* troca = Regras.troca[static_cast<unsigned char>(Texto[i])];
        if (troca == nullptr) continue;
        Saida.append(Texto.data() + inicio, i - inicio);
        Saida += troca;
        inicio = i + 1;
    }
    Saida.append(Texto.data() + inicio, Texto.size() - inicio);
}

std::string EscaparXml(std::string_view Texto, const TEscapesXml& Regras) {
    std::string r;
    r.reserve(Texto.size());
    EscaparXml(r, Texto, Regras);
    return r;
}

namespace {

// Each reference replaced throughout, one after the other.
std::string Desescapar(std::string_view texto,
                       std::initializer_list<std::pair<std::string_view, std::string_view>> referencias) {
    // The list order is part of the result, since a later pair also sees what an earlier one
    // produced.
    std::string r(texto);
    for (const auto& [de, para] : referencias) r = platform::ReplaceAll(r, de, para);
    return r;
}

}  // namespace

std::string DesescaparXml(std::string_view texto) {
    // "&amp;" comes last so that only one level of escaping is undone: "&amp;lt;" becomes "&lt;".
    // Placed first, it would yield "<".
    return Desescapar(texto, {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}});
}

std::string DesescaparHtml(std::string_view texto) {
    return Desescapar(texto, {{"&nbsp;", " "}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&amp;", "&"}});
}

std::string DesescaparTabulado(std::string_view texto) {
    // Angle brackets are not in this list, so "&lt;" and "&gt;" stay escaped. "&amp;" is last here
    // as well, for the same single level of decoding.
    return Desescapar(
        texto, {{"&#91;", "["}, {"&#93;", "]"}, {"&#123;", "{"}, {"&#125;", "}"}, {"&quot;", "\""}, {"&amp;", "&"}});
}

std::string EscaparMaiorMenor(std::string_view texto) { return EscaparXml(texto, kEscapesMaiorMenor); }

std::string DesescaparMaiorMenor(std::string_view texto) {
    // "&amp;" is left alone, so "&amp;lt;" passes through unchanged.
    return Desescapar(texto, {{"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}});
}

std::string IncluirCDATA(std::string_view texto) { return "<![CDATA[" + std::string(texto) + "]]>"; }

// Drops the markers wherever they occur and keeps the content unescaped: "<![CDATA[a<b]]>" becomes
// "a<b", which may no longer be well-formed inside a document.
std::string RemoverCDATA(std::string_view texto) {
    return SubstituirTudo(SubstituirTudo(std::string(texto), "<![CDATA[", ""), "]]>", "");
}

std::string RemoverPrefixos(std::string_view xml, const std::vector<std::string>& prefixos) {
    // One pass over the text, with the result of replacing, prefix after prefix, every "<"
    // + prefix by "<" and then every "</" + prefix by "</": a prefix is only ever taken
    // right after a '<' (or its '/'), and once one is taken at a '<' only the prefixes after
    // it in the list can still be taken there.
    for (const auto& p : prefixos)
        if (p.find_first_of("</") != std::string::npos) {
            // A prefix holding a bracket or a slash could be matched across what an earlier
            // one removed: replaced the long way.
            std::string r(xml);
            for (const auto& q : prefixos) {
                if (q.empty()) continue;
                r = SubstituirTudo(r, "<" + q, "<");
                r = SubstituirTudo(r, "</" + q, "</");
            }
            return r;
        }
    // Prefixes that all end in ':' can only be taken where the name after the '<' (and its
    // '/') holds a ':' before it ends.
    const bool soComDoisPontos = std::all_of(prefixos.begin(), prefixos.end(), [](const std::string& p) {
        // The other characters that end a name must be absent too, or the scan below would stop
        // inside the prefix before reaching its ':'. Brackets and slashes were already ruled out
        // above, and empty prefixes are skipped later. One prefix that fails this turns the
        // shortcut off for the whole list.
        return p.empty() || (p.back() == ':' && p.find_first_of(" \t\r\n>=\"'") == std::string::npos);
    });
    std::string r;
    r.reserve(xml.size());
    std::size_t pos = 0;
    while (pos < xml.size()) {
        const std::size_t lt = xml.find('<', pos);
        if (lt == std::string_view::npos) break;
        // Copies up to and including the '<', leaving pos on the first character of the name or on
        // its '/'.
        r.append(xml.substr(pos, lt + 1 - pos));
        pos = lt + 1;
        if (soComDoisPontos) {
            std::size_t fim = pos < xml.size() && xml[pos] == '/' ? pos + 1 : pos;
            while (fim < xml.size() && !FimDeNome(xml[fim])) ++fim;
            // Nothing to take here: pos still stands right after the '<', so the name is copied
            // with the next run.
            if (fim == xml.size() || xml[fim] != ':') continue;
        }
        bool barra = false;  // the '/' after this '<' already copied
        // List order decides what goes. With "ns1:" before "ns2:", "<ns1:ns2:a>" becomes "<a>",
        // but "<ns2:ns1:a>" becomes "<ns1:a>", because "ns1:" has had its turn by then.
        for (const auto& p : prefixos) {
            if (p.empty()) continue;
            if (!barra && xml.substr(pos).starts_with(p)) pos += p.size();
            // In a closing tag the '/' is written when the first prefix is taken, and barra makes
            // later prefixes match directly at pos: "</ns1:ns2:a>" gives "</a>". If no prefix
            // matches, the '/' stays unread and is copied with the next run.
            if (!barra && pos < xml.size() && xml[pos] == '/' && xml.substr(pos + 1).starts_with(p)) {
                r.push_back('/');
                barra = true;
                pos += 1 + p.size();
            } else if (barra && xml.substr(pos).starts_with(p)) {
                pos += p.size();
            }
        }
    }
    // The rest after the last '<', or the whole text when it has none.
    r.append(xml.substr(std::min(pos, xml.size())));
    return r;
}

namespace {

// Each entry ends in ':' and holds no bracket, slash, blank, quote or equals sign, which lets
// RemoverPrefixos take its shortcut. PodeTerPrefixoConhecido relies on the same ending: an entry
// without the ':' would make it answer false for text that still needs the removal.
const std::vector<std::string>& PrefixosConhecidos() {
    static const std::vector<std::string> kPrefixos = {
        "ns1:", "ns2:", "ns3:", "ns4:", "ns5:", "tc:", "ii:", "p1:", "nfse:", "m:", "s01:"};
    return kPrefixos;
}

// Some name right after a '<' (or its '/') holds a ':': only then can a known prefix, all of
// which end in ':', be there.
bool AlgumNomeComDoisPontos(std::string_view xml) {
    // Found from each ':' (a text has few) back to where its name starts: a '<' or a "</".
    for (std::size_t c = xml.find(':'); c != std::string_view::npos; c = xml.find(':', c + 1)) {
        // Walks back to the start of the name. In "<a:b" it stops at the '<' and the answer is
        // true; in "<a>12:30" it stops at the '>' and the search goes on.
        std::size_t j = c;
        while (j > 0 && !FimDeNome(xml[j - 1])) --j;
        // The name starts at the beginning of the text, so no '<' can precede it.
        if (j == 0) continue;
        const char antes = xml[j - 1];
        if (antes == '<' || (antes == '/' && j >= 2 && xml[j - 2] == '<')) return true;
    }
    return false;
}

}  // namespace

std::string RemoverPrefixosConhecidos(std::string_view xml) { return RemoverPrefixos(xml, PrefixosConhecidos()); }

// False means RemoverPrefixosConhecidos would return the text unchanged. True is only a
// possibility, since an unknown prefix such as "<x:a" gives it too.
bool PodeTerPrefixoConhecido(std::string_view xml) { return AlgumNomeComDoisPontos(xml); }

std::string NormalizarQuebrasDeLinha(std::string_view xml) {
    // Line feeds go first so that a tag split by one, "<br\n>", is joined to "<br>" and recognised
    // below.
    std::string r = SubstituirTudo(std::string(xml), "\n", "");
    for (std::string_view br : {"<br >", "<br>", "</br>"}) r = SubstituirTudo(r, br, ";");
    // The doubly escaped brackets are deleted, not decoded: "&amp;lt;b&amp;gt;" leaves "b".
    for (std::string_view x : {"&#xD;", "&#xd;", "&amp;lt;", "&amp;gt;", "&#13;"}) r = SubstituirTudo(r, x, "");
    for (std::string_view x : {"\t", "\n", "\r"}) r = SubstituirTudo(r, x, "");
    return r;
}

// A cheap test that may say yes too often: "<br/>" and any name starting with "br" pass as well. A
// false guarantees that TrocarBrMarcados has nothing to replace.
bool TemBrMarcado(std::string_view xml) {
    // "<br" (which "<br >" and "<br>" begin with) or "</br>", looked for in one pass.
    for (std::size_t i = xml.find('<'); i != std::string_view::npos; i = xml.find('<', i + 1)) {
        const std::string_view resto = xml.substr(i + 1);
        if (resto.starts_with("br") || resto.starts_with("/br>")) return true;
    }
    return false;
}

std::string TrocarBrMarcados(std::string_view xml) {
    std::string r(xml);
    // Saves the three replacement passes for text without a candidate.
    if (!TemBrMarcado(xml)) return r;
    for (std::string_view br : {"<br >", "<br>", "</br>"}) r = SubstituirTudo(r, br, ";");
    return r;
}

std::string NormalizarQuebrasNoConteudo(std::string_view texto) {
    // "&amp;lt;" and "&amp;gt;" of the source read as "&lt;" and "&gt;"; "&#xD;" and
    // "&#13;" read as carriage returns.
    std::string r(texto);
    // Everything removed below begins with one of these four characters, so text without them is
    // returned as it is.
    if (std::none_of(texto.begin(), texto.end(),
                     [](char c) { return c == '&' || c == '\t' || c == '\n' || c == '\r'; }))
        return r;
    for (std::string_view x : {"&lt;", "&gt;", "\t", "\n", "\r"}) r = SubstituirTudo(r, x, "");
    return r;
}

namespace {
// ASCII letters only, independent of the locale.
char Minuscula(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
}  // namespace

// Replaces "&lt;br&gt;" and its variants, with a '/' before or after the name, blanks after it and
// any letter case. For "a&lt;BR /&gt;b" and ";" the match starts at 1, "&gt;" is found at 9,
// copying resumes at 13 and the result is "a;b". An "&lt;" that opens anything else is kept.
std::string TrocarBrEscapadosDuasVezes(std::string_view texto, std::string_view quebra) {
    std::size_t p = texto.find("&lt;");
    if (p == std::string_view::npos) return std::string(texto);
    const std::size_t n = texto.size();
    std::string r;
    std::size_t copiado = 0;
    for (; p != std::string_view::npos; p = texto.find("&lt;", p + 1)) {
        std::size_t k = p + 4;
        if (k < n && texto[k] == '/') ++k;
        if (k + 1 >= n || Minuscula(texto[k]) != 'b' || Minuscula(texto[k + 1]) != 'r') continue;
        k += 2;
        while (k < n && texto[k] == ' ') ++k;
        if (k < n && texto[k] == '/') ++k;
        if (texto.substr(k, 4) != "&gt;") continue;
        // copiado is the end of the last match, so this adds just the untouched text between two
        // breaks.
        r.append(texto.substr(copiado, p - copiado));
        r.append(quebra);
        copiado = k + 4;
        // Puts p on the last character of the match; the loop's p + 1 then resumes right behind
        // it.
        p = k + 3;
    }
    // A match leaves copiado at 10 or more, so zero means that nothing was replaced.
    if (copiado == 0) return std::string(texto);
    r.append(texto.substr(copiado));
    return r;
}

// Anything but "true" counts as "False", including "1" and an empty text. Blanks are not trimmed
// here, so callers trim first.
std::string NormalizarTextoLogico(std::string_view texto) {
    return platform::AsciiLower(texto) == "true" ? "True" : "False";
}

std::string ObterConteudoAtributo(const TFscXmlAttribute* atributo) {
    return atributo ? platform::Trim(atributo->Conteudo()) : std::string();
}

// Returns 0 for empty or unreadable input, so callers cannot tell the two apart. The pattern
// matters only for dates not recognised as year-first: "15/03/2024" needs it, "2024-03-15" does
// not.
platform::TDateTime DecodificarDataHora(std::string_view texto, std::string_view padrao) {
    std::string t = platform::Trim(texto);
    if (t.empty()) return 0;
    // Date and time split at the first 'T', else at the first blank.
    std::string data = t, hora;
    auto sep = t.find('T');
    if (sep == std::string::npos) sep = t.find(' ');
    if (sep != std::string::npos) {
        data = t.substr(0, sep);
        hora = platform::Trim(t.substr(sep + 1));
    }
    // Time: without 'Z', fraction of a second or time-zone suffix (the wall clock stays).
    if (!hora.empty()) {
        auto z = hora.find_first_of("Zz");
        if (z != std::string::npos) hora.erase(z);
        // The cut at the sign drops the offset without shifting the time: "10:20:30.123-03:00"
        // becomes "10:20:30.123", and the cut at the point then leaves "10:20:30".
        auto fuso = hora.find_first_of("+-");
        if (fuso != std::string::npos) hora.erase(fuso);
        auto frac = hora.find('.');
        if (frac != std::string::npos) hora.erase(frac);
        hora = platform::Trim(hora);
    }
    // Only the date part is changed, so a single separator remains for the checks and the split
    // below.
    std::replace(data.begin(), data.end(), '-', '/');
    bool soDigitos = !data.empty() && data.find_first_not_of("0123456789") == std::string::npos;
    if (soDigitos && data.size() == 6) {
        // Year and month alone take day 1: "202403" becomes "2024/03/01".
        data = data.substr(0, 4) + "/" + data.substr(4, 2) + "/01";
    } else if (soDigitos && data.size() == 8) {
        // Eight digits are taken as year first whatever the pattern: "20240315" becomes
        // "2024/03/15". Compact day-first dates therefore have their own kind in ObterConteudoTag.
        data = data.substr(0, 4) + "/" + data.substr(4, 2) + "/" + data.substr(6, 2);
    } else if (data.size() == 7) {
        // YYYY/MM or MM/YYYY, day 1.
        if (data[4] == '/')
            data = data + "/01";
        else if (data[2] == '/')
            data = data.substr(3, 4) + "/" + data.substr(0, 2) + "/01";
    }
    // A zero year, as in "0000-00-00", counts as no date.
    if (data.find("0000/") != std::string::npos || data.find("/0000") != std::string::npos) return 0;

    auto partes = platform::Split(data, '/');
    // Digit runs of other lengths and texts that are not dates have no three parts and end here.
    if (partes.size() != 3) return 0;
    int a = 0, m = 0, d = 0;
    // Accepts a part only if all of it is a number, so "15x" or an empty part fails the whole
    // date.
    auto ler = [](const std::string& s, int& v) {
        auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
        return !s.empty() && ec == std::errc() && p == s.data() + s.size();
    };
    bool ok;
    if (data.size() == 10 && data[4] == '/') {
        // A year written first is read as such whatever the pattern.
        ok = ler(partes[0], a) && ler(partes[1], m) && ler(partes[2], d);
    } else if (padrao == "DD/MM/YYYY") {
        ok = ler(partes[0], d) && ler(partes[1], m) && ler(partes[2], a);
    } else if (padrao == "MM/DD/YYYY") {
        ok = ler(partes[0], m) && ler(partes[1], d) && ler(partes[2], a);
    } else {
        // Any pattern other than the two above means year, month, day.
        ok = ler(partes[0], a) && ler(partes[1], m) && ler(partes[2], d);
    }
    if (!ok || !platform::IsValidDate(a, m, d)) return 0;
    int hh = 0, nn = 0, ss = 0;
    if (!hora.empty()) {
        auto hp = platform::Split(hora, ':');
        // Hour and minute are required, seconds optional. A malformed time discards the date as
        // well, instead of returning midnight.
        if (hp.size() < 2 || hp.size() > 3 || !ler(hp[0], hh) || !ler(hp[1], nn) || (hp.size() == 3 && !ler(hp[2], ss)))
            return 0;
    }
    auto r = platform::TryEncodeDateTime(a, m, d, hh, nn, ss);
    return r ? *r : 0;
}

TFscValor ObterConteudoTag(const TFscXmlNode* no, TTipoCampoXml tipo) {
    // A null node reads as empty text and still reaches the hook, which must cope with the null
    // pointer.
    std::string texto = no ? platform::Trim(no->Conteudo()) : std::string();
    if (OnObterConteudoTag) {
        TFscValor valor;
        bool tratado = false;
        OnObterConteudoTag(no, tipo, texto, valor, tratado);
        if (tratado) return valor;
    }
    using T = TTipoCampoXml;
    switch (tipo) {
        // All four text kinds give the trimmed content; the differences between them have no
        // effect on reading.
        case T::tcTexto:
        case T::tcDigitos:
        case T::tcTextoOriginal:
        case T::tcTextoZeros:
            return texto;
        case T::tcInteiro:
            // The width parsed also selects the variant's alternative, int32 here and int64 below.
            // A number too large for it gives 0.
            return InteiroDosDigitos<std::int32_t>(texto).value_or(0);
        case T::tcInteiro64:
            return InteiroDosDigitos<std::int64_t>(texto).value_or(0);
        case T::tcData:
        case T::tcDataHora:
        case T::tcDataCompacta:
        case T::tcDataLida:
            return DecodificarDataHora(texto, "YYYY/MM/DD");
        case T::tcDataDMA:
            return DecodificarDataHora(texto, "DD/MM/YYYY");
        case T::tcDataMDA:
            return DecodificarDataHora(texto, "MM/DD/YYYY");
        case T::tcDataDMACompacta: {
            // Written 0.0 so that the variant holds a double, as it does for a real date; a plain
            // 0 would select the integer alternative.
            if (texto.empty()) return 0.0;
            // Fixed positions, day first: "15032024" is cut into "15", "03" and "2024". A missing
            // or non-numeric piece raises instead of giving 0.
            int d = ParteInteira(Trecho(texto, 0, 2), "dia");
            int m = ParteInteira(Trecho(texto, 2, 2), "mês");
            int a = ParteInteira(Trecho(texto, 4, 4), "ano");
            return platform::EncodeDate(a, m, d);
        }
        case T::tcHora:
        case T::tcHoraCompacta: {
            if (texto.empty()) return 0.0;
            const bool compacta = tipo == T::tcHoraCompacta;
            int h = ParteInteira(Trecho(texto, 0, 2), "hora");
            // The plain form skips one separator character between the pairs: "10:20:30" is read
            // at 0, 3 and 6, the compact "102030" at 0, 2 and 4.
            int n = ParteInteira(Trecho(texto, compacta ? 2 : 3, 2), "minuto");
            int s = 0;
            auto ts = Trecho(texto, compacta ? 4 : 6, 2);
            // The result is not checked, so absent or non-numeric seconds leave s at 0, while a
            // bad hour or minute has already raised.
            std::from_chars(ts.data(), ts.data() + ts.size(), s);
            return platform::EncodeTime(h, n, s);
        }
        case T::tcLogico:
        case T::tcLogicoLido:
            return NormalizarTextoLogico(texto) == "True";
        case T::tcDecimal1:
        case T::tcDecimal2:
        case T::tcDecimal3:
        case T::tcDecimal4:
        case T::tcDecimal5:
        case T::tcDecimal6:
        case T::tcDecimal7:
        case T::tcDecimal8:
        case T::tcDecimal10:
            // The number of decimals in the kind does not round the value read.
            return DecimalLido(texto);
    }
    // Reached by a kind that no case covers; the message carries the element name, empty for a
    // null node, and the text.
    throw platform::EFscException("Node <" + (no ? no->Nome() : std::string()) + "> com conteúdo inválido. " + texto);
}

}  // namespace nfse_model
