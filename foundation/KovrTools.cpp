/*
 * Holds the general helpers of the program: access to the dialog layer, text and number
 * conversion, masks, rounding, key filters, combo box look-up and the password scrambler. The work
 * is done in free functions; TKovr mostly forwards to them and adds dialog captions, remembered
 * folders and the preparation of the runtime files. Dialogs are reached through Dialogos(), which
 * prefers the layer given for a worker and otherwise returns the shared one kept under a mutex.
 * Typed values meet a key filter first, then a reader such as TextoParaValor, and the Formata
 * functions turn values back into text.
 */
#include "foundation/KovrTools.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <mutex>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTrabalho.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Text.h"

#ifndef KOVR_VERSAO
// Used when the build defines no version. A value given by the build needs the same dotted form of
// numbers, because VersaoPrograma scans it that way.
#define KOVR_VERSAO "0.0.0.0"
#endif

namespace foundation {

namespace fs = std::filesystem;
using platform::EFscException;

// --- The dialog layer --------------------------------------------------------------

namespace {

// Without a screen: messages go to stderr, questions are answered "no"/"cancel".
class TKovrDialogosConsole : public TKovrDialogosSemTela {
  public:
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo) override {
        // The pair "\r\n" is replaced before the single "\r"; the other way round, each Windows
        // line break would print as two.
        std::string corpo = platform::ReplaceAll(platform::ReplaceAll(Texto, "\r\n", "\n"), "\r", "\n");
        std::cerr << Legenda << ' ' << Titulo << '\n' << corpo << std::endl;
    }
};

// A static inside a function is built on first use, and safely between threads, so the dialogs can
// be asked for even while other globals are still being initialised.
std::mutex& MutexDialogos() {
    static std::mutex m;
    return m;
}

// Touch this reference only with MutexDialogos held. It starts with the console layer and
// DefineDialogos never stores null in it, so callers use the pointer without a test.
std::shared_ptr<IKovrDialogos>& DialogosAtuais() {
    static std::shared_ptr<IKovrDialogos> d = std::make_shared<TKovrDialogosConsole>();
    return d;
}

}  // namespace

// Returns a copy of the shared pointer, not a reference: a layer in use stays alive even if
// DefineDialogos replaces it meanwhile. The worker's own layer is looked up first and needs no
// lock.
std::shared_ptr<IKovrDialogos> Dialogos() {
    if (auto d = DialogosDoTrabalhador()) return d;
    std::lock_guard<std::mutex> l(MutexDialogos());
    return DialogosAtuais();
}

void DefineDialogos(std::shared_ptr<IKovrDialogos> dialogos) {
    std::lock_guard<std::mutex> l(MutexDialogos());
    // A null argument brings the console layer back, which keeps the stored pointer valid.
    DialogosAtuais() = dialogos ? std::move(dialogos) : std::make_shared<TKovrDialogosConsole>();
}

void TKovrDialogosSemTela::ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) {
    // Work that already runs in a worker is simply called: no second worker is started and no
    // panel is shown.
    if (NoTrabalhador()) {
        Trabalho();
        return;
    }
    // Ties the busy panel to a scope, so it is hidden again even when RelancaErro throws. The
    // destructor swallows errors because an exception leaving a destructor ends the program.
    struct Painel {
        IKovrDialogos& d;
        Painel(IKovrDialogos& dd, const std::string& t) : d(dd) { d.MostraCarregando(true, t); }
        ~Painel() {
            try {
                d.MostraCarregando(false, {});
            } catch (...) {
            }
        }
    };
    auto camada = Dialogos();
    {
        Painel painel(*this, Texto);
        TTrabalhoTroca t(Trabalho, camada, {});
        // The order matters: the error of the work is known only after the wait, and is then
        // thrown again here for the caller. On leaving the scope t is destroyed before painel, so
        // the panel goes last.
        t.Start();
        t.Aguarda();
        t.RelancaErro();
    }
}

// --- Conversions -------------------------------------------------------------------

bool TextoVazio(const std::string& Texto) { return platform::Trim(Texto).empty(); }

std::string SoNumeros(const std::string& Texto, bool VazioSemDigitos) {
    std::string r;
    for (char c : Texto)
        if (c >= '0' && c <= '9') r += c;
    // Text without digits gives "0" by default, so the result can be read as a number; with
    // VazioSemDigitos it stays empty.
    if (r.empty() && !VazioSemDigitos) r.assign(1, '0');
    return r;
}

// Reads the digits alone, so "1.234" gives 1234. Text without digits gives 0, and so does a number
// too large for int.
int TextoParaInteiro(const std::string& Texto) {
    const std::string d = SoNumeros(Texto, false);
    long long v = 0;
    for (char c : d) {
        v = v * 10 + (c - '0');
        // Tested after each digit, so the loop stops long before v could overflow, however long
        // the text is.
        if (v > std::numeric_limits<int>::max()) return 0;
    }
    return static_cast<int>(v);
}

std::string BoolParaTexto(bool Valor) { return Valor ? "TRUE" : "FALSE"; }

// Accepts the word in any case and with blanks around it; other text, "1" included, is false.
bool TextoParaBool(const std::string& Texto) { return platform::AsciiUpper(platform::Trim(Texto)) == "TRUE"; }

std::string LimpaDocumento(const std::string& Texto) {
    std::string r;
    // Upper case comes first because the test keeps only A to Z and digits. For example "ab.12-3"
    // becomes "AB123".
    for (char c : platform::AsciiUpper(platform::Trim(Texto)))
        if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z')) r += c;
    return r;
}

std::string LinhasParaBarra(const std::string& Texto) {
    std::string s = platform::Trim(Texto);
    if (s.empty()) return s;
    // As in the console message, the pair "\r\n" must go first, or one line break would become two
    // bars. "a\r\n\r\nb" passes through "a\n\nb" and "a||b" and ends as "a|b".
    s = platform::ReplaceAll(s, "\r\n", "\n");
    s = platform::ReplaceAll(s, "\r", "\n");
    s = platform::ReplaceAll(s, "\n", "|");
    while (s.find("||") != std::string::npos) s = platform::ReplaceAll(s, "||", "|");
    // Repeated bars are already merged, so at most one is left to remove at each end.
    if (!s.empty() && s.front() == '|') s.erase(0, 1);
    if (!s.empty() && s.back() == '|') s.pop_back();
    return s;
}

std::string BarraParaLinhas(const std::string& Texto) {
    // The way back from LinhasParaBarra, but not an exact one: empty lines dropped there do not
    // return, and a bar the user typed becomes a line break.
    return platform::ReplaceAll(platform::Trim(Texto), "|", "\r\n");
}

namespace {

// The gaps at 0x09, 0x0A and 0x0D are deliberate: tab and line breaks belong to Espaco, which
// turns them into a blank. If they were removed here, words on two lines would run together.
bool Removido(char32_t c) {
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0x7F || c == 0xAD ||
           (c >= 0x200B && c <= 0x200D) || c == 0x2060 || (c >= 0xD800 && c <= 0xDFFF) || c == 0xFEFF ||
           c > 0xFFFF;  // beyond the basic plane (emoji and the like)
}

bool Espaco(char32_t c) {
    return c == 0x09 || c == 0x0A || c == 0x0D || c == 0x20 || c == 0xA0 || (c >= 0x2000 && c <= 0x200A) ||
           c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// Makes one clean line of free text: unwanted characters go, runs of blanks shrink to one, and
// typographic dashes and quotes become plain ones. With Maiusculas, "casa  &  cia" becomes "CASA E
// CIA". Text of blanks only gives an empty result.
std::string NormalizaTexto(const std::string& Texto, bool Maiusculas, int Tamanho) {
    if (platform::Trim(Texto).empty()) return {};
    // Done before the loop because the ellipsis grows from one character to three, while the loop
    // replaces one character by one.
    const std::string s = platform::ReplaceAll(Texto, "\xE2\x80\xA6", "...");
    std::u32string saida;
    saida.reserve(s.size());
    for (char32_t c : platform::Utf8Decode(s)) {
        if (Removido(c)) continue;
        if (Espaco(c))
            c = U' ';
        else if (c >= 0x2010 && c <= 0x2015)
            c = U'-';
        else if (c == 0x2018 || c == 0x2019 || c == 0x201B)
            c = U'\'';
        else if (c == 0x201C || c == 0x201D || c == 0x201F)
            c = U'"';
        else if (c == U'&')
            c = U'E';
        // Compares with the last character kept, not the last one read, so two blanks with a
        // removed character between them also become one.
        if (c == U' ' && !saida.empty() && saida.back() == U' ') continue;
        saida.push_back(c);
    }
    std::string r = platform::Trim(platform::Utf8Encode(saida));
    if (Maiusculas) r = platform::Utf8Upper(r);
    // Trimmed a second time because the cut may fall right after a blank: "CASA E CIA" cut to 5 is
    // "CASA ", then "CASA". Zero or a negative Tamanho means no limit.
    if (Tamanho > 0) r = platform::Trim(platform::Utf8Left(r, static_cast<std::size_t>(Tamanho)));
    return r;
}

// Replaces the accented letters of the table by plain ones, keeping their case. The comparison is
// by bytes, so an accent stored as a separate combining character is not found and stays, as do
// characters missing from the table.
std::string RemoveAcentos(const std::string& Texto) {
    static const std::pair<const char*, char> tabela[] = {
        {"á", 'a'}, {"à", 'a'}, {"ã", 'a'}, {"â", 'a'}, {"ä", 'a'}, {"é", 'e'}, {"è", 'e'}, {"ê", 'e'}, {"ë", 'e'},
        {"í", 'i'}, {"ì", 'i'}, {"î", 'i'}, {"ï", 'i'}, {"ó", 'o'}, {"ò", 'o'}, {"õ", 'o'}, {"ô", 'o'}, {"ö", 'o'},
        {"ú", 'u'}, {"ù", 'u'}, {"û", 'u'}, {"ü", 'u'}, {"ç", 'c'}, {"Á", 'A'}, {"À", 'A'}, {"Ã", 'A'}, {"Â", 'A'},
        {"Ä", 'A'}, {"É", 'E'}, {"È", 'E'}, {"Ê", 'E'}, {"Ë", 'E'}, {"Í", 'I'}, {"Ì", 'I'}, {"Î", 'I'}, {"Ï", 'I'},
        {"Ó", 'O'}, {"Ò", 'O'}, {"Õ", 'O'}, {"Ô", 'O'}, {"Ö", 'O'}, {"Ú", 'U'}, {"Ù", 'U'}, {"Û", 'U'}, {"Ü", 'U'},
        {"Ç", 'C'}, {"ñ", 'n'}, {"Ñ", 'N'}, {"ý", 'y'}, {"Ý", 'Y'}, {"ÿ", 'y'}, {"ð", 'd'},
    };
    std::string r;
    r.reserve(Texto.size());
    for (std::size_t i = 0; i < Texto.size();) {
        bool trocou = false;
        // The accented letters start with a byte of 0x80 or more in UTF-8, so plain ASCII skips
        // the search of the table.
        if (static_cast<unsigned char>(Texto[i]) >= 0x80) {
            for (const auto& [letra, simples] : tabela) {
                const std::size_t n = std::char_traits<char>::length(letra);
                // compare stops at the end of Texto, so a letter cut off at the end simply does
                // not match.
                if (Texto.compare(i, n, letra) == 0) {
                    r += simples;
                    i += n;
                    trocou = true;
                    break;
                }
            }
        }
        // Copying an unlisted character byte by byte is harmless in UTF-8: its remaining bytes are
        // continuation bytes, which never begin a letter of the table.
        if (!trocou) r += Texto[i++];
    }
    return r;
}

// --- Masks -------------------------------------------------------------------------

std::string FormataCEP(int CEP) {
    if (CEP <= 0) return {};
    char buf[16];
    // The number has lost its leading zeros and the padding restores them: 1234567 becomes
    // "01234567" and then "01234-567".
    std::snprintf(buf, sizeof buf, "%08d", CEP);
    const std::string_view d = std::string_view(buf).substr(0, 8);
    return platform::Concat({d.substr(0, 5), "-", d.substr(5, 3)});
}

// The mask depends only on the length left after cleaning, so text that already has its mask gives
// the same result. "12345678901" becomes "123.456.789-01"; any length other than 11 or 14 comes
// back cleaned but without a mask.
std::string FormataDocumento(const std::string& Texto) {
    const std::string d = LimpaDocumento(Texto);
    const std::string_view v(d);
    if (d.size() == 14)
        return platform::Concat(
            {v.substr(0, 2), ".", v.substr(2, 3), ".", v.substr(5, 3), "/", v.substr(8, 4), "-", v.substr(12, 2)});
    if (d.size() == 11)
        return platform::Concat({v.substr(0, 3), ".", v.substr(3, 3), ".", v.substr(6, 3), "-", v.substr(9, 2)});
    return d;
}

// Never throws: it may be called while another error is being handled, and a failure to write the
// log must not take its place.
void GravaErrosLog(const std::string& Origem, const std::string& Texto) noexcept {
    try {
        // The name is relative, so the log lies in the working folder of the moment. Entries are
        // added at the end.
        std::ofstream f("Erros.log", std::ios::app | std::ios::binary);
        if (!f) return;
        // Line breaks in the message become blanks, so that it takes up a single line of the log.
        const std::string linha =
            platform::ReplaceAll(platform::ReplaceAll(platform::ReplaceAll(Texto, "\r\n", " "), "\r", " "), "\n", " ");
        f << platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", platform::Now()) << " - " << Origem << " - " << linha
          << "\n";
    } catch (...) {
    }
}

std::string FormataTelefone(const std::string& Texto) {
    std::string d = SoNumeros(Texto, false);
    // SoNumeros answers "0" when there are no digits; clearing it sends that case to the empty
    // result at the end of the switch.
    if (d == "0") d.clear();
    // Numbers starting with 0800 have no area code to put in brackets, so they stay as typed.
    if (d.rfind("0800", 0) == 0) return Texto;
    // dA-B: digits A to B (1-based) of d.
    const std::string_view v(d);
    auto p = [v](std::size_t a, std::size_t b) { return v.substr(a - 1, b - a + 1); };
    using platform::Concat;
    switch (d.size()) {
        case 8:
            return Concat({p(1, 4), "-", p(5, 8)});
        case 9:
            return Concat({p(1, 5), "-", p(6, 9)});
        case 10:
            return Concat({"(", p(1, 2), ") ", p(3, 6), "-", p(7, 10)});
        case 11:
            // Eleven digits have two readings. With a leading zero, the zero is dropped and eight
            // digits follow the area code: "01112345678" gives "(11) 1234-5678". Otherwise nine
            // digits follow it: "11912345678" gives "(11) 91234-5678".
            if (d[0] == '0') return Concat({"(", p(2, 3), ") ", p(4, 7), "-", p(8, 11)});
            return Concat({"(", p(1, 2), ") ", p(3, 7), "-", p(8, 11)});
        case 12:
            return Concat({"(", p(2, 3), ") ", p(4, 8), "-", p(9, 12)});
        default:
            // No mask fits (a number with its country code, an extension, a short one): the
            // text stays as typed, so that leaving the field never erases what was written.
            return d.empty() ? std::string() : platform::Trim(Texto);
    }
}

// --- Rounding and number formats ------------------------------------------------------

double Arredonda(double Valor, std::uint8_t Casas) {
    if (Casas > 10) throw EFscException("Não é permitido precisão para arredondamento maior que 10!");
    const bool negativo = Valor < 0;
    double r = 0;
    // The two roundings can add up: 1.00496 with two decimals first becomes 1.0050 and then 1.01.
    // Callers that compare totals need the same path on both sides.
    if (Casas <= 4) {
        // Into money first (the nearest ten-thousandth, halves to even), then to the
        // decimals asked, halves away from zero.
        r = Currency::FromDouble(Valor, platform::RoundingMode::HalfEven).Round(Casas).ToDouble();
    } else {
        // Beyond money's four decimals the value stays a double.
        double f = 1;
        for (int i = 0; i < Casas; ++i) f *= 10;
        // Works on the absolute value so that halves move away from zero for negative numbers too;
        // floor(-2.5 + 0.5) would give -2 instead of -3. For example 0.1234567 with six decimals
        // is 123456.7, then 123457, then 0.123457.
        r = std::floor(std::fabs(Valor) * f + 0.5) / f;
    }
    return negativo ? -std::fabs(r) : r;
}

Currency MultiplicaValor(Currency A, Currency B) { return A.Multiply(B, 2); }

// Values that cannot be shown become a zero with the decimals asked, such as "0,00", so a screen
// or report always gets a number. Too many decimals is a caller's mistake and still throws, which
// is why that test stands before the try.
std::string FormataNumero(double Valor, std::uint8_t Casas, bool Milhar) {
    if (Casas > 10) throw EFscException("Não é permitido precisão para arrendoamento maior que 10!");
    std::string zero(1, '0');
    if (Casas > 0) zero.append(1, ',').append(Casas, '0');
    if (!std::isfinite(Valor)) return zero;
    double r = 0;
    try {
        r = Arredonda(Valor, Casas);
    } catch (const std::exception&) {
        return zero;
    }
    if (!std::isfinite(r)) return zero;
    // In the pattern the comma marks thousands and the point marks decimals, whatever the output
    // uses; FormatoBr chooses the characters written. So 1234.5 with two decimals and Milhar gives
    // "1.234,50".
    std::string padrao(Milhar ? "#,###,##0" : "#0");
    if (Casas > 0) padrao.append(1, '.').append(Casas, '0');
    if (Casas <= 4) {
        // Up to four decimals the text is made from Currency, as in Arredonda, so no binary
        // fraction shows in the digits. A value that does not fit gives the zero text.
        auto dinheiro = Currency::TryFromDouble(r);
        if (!dinheiro) return zero;
        return platform::FormatCurrency(padrao, *dinheiro, platform::FormatoBr);
    }
    return platform::FormatFloat(padrao, r, platform::FormatoBr);
}

std::string FormataNumeroTexto(const std::string& Texto, std::uint8_t Casas, bool Milhar) {
    // Text that is no number counts as 0 and is shown as zero; use TextoParaValor where a wrong
    // entry must be noticed.
    return FormataNumero(platform::StrToFloatDef(Texto, 0.0, ','), Casas, Milhar);
}

std::string FormataInteiro(int Valor) { return platform::FormatInteger(Valor, '.'); }

std::string FormataInteiroTexto(const std::string& Texto) { return FormataInteiro(TextoParaInteiro(Texto)); }

// --- Values typed ----------------------------------------------------------------------

namespace {

// Empty text is not "only digits". TextoParaValor relies on that to refuse "12," and ",50".
bool SoDigitos(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Thousands grouped by '.': a first group of one to three digits (not starting with 0), then
// groups of three ("1.234", "12.345.678").
bool MilharAgrupado(std::string_view s) {
    const auto ponto = s.find('.');
    if (ponto == std::string_view::npos || ponto == 0 || ponto > 3 || s[0] == '0') return false;
    if (!SoDigitos(s.substr(0, ponto))) return false;
    // The index goes from point to point in steps of four. In "1.234.567" it visits positions 1
    // and 5; in "1.23" the first group would end past the text, so the answer is false.
    for (std::size_t i = ponto; i < s.size(); i += 4)
        if (s[i] != '.' || i + 4 > s.size() || !SoDigitos(s.substr(i + 1, 3))) return false;
    return true;
}

std::string SemPontos(std::string_view s) {
    std::string r;
    for (char c : s)
        if (c != '.') r.push_back(c);
    return r;
}

// Blanks at the ends, the no-break space included (a value copied from a page or a sheet).
std::string_view Apara(std::string_view s) {
    // Returns how many bytes to cut, 0 meaning stop. The no-break space counts as 2 because UTF-8
    // writes it with two bytes.
    const auto branco = [](std::string_view t, bool inicio) -> std::size_t {
        if (t.empty()) return 0;
        const char c = inicio ? t.front() : t.back();
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') return 1;
        if (t.size() >= 2 && (inicio ? t.substr(0, 2) : t.substr(t.size() - 2)) == "\xC2\xA0") return 2;
        return 0;
    };
    for (std::size_t n; (n = branco(s, true)) > 0;) s.remove_prefix(n);
    for (std::size_t n; (n = branco(s, false)) > 0;) s.remove_suffix(n);
    return s;
}

}  // namespace

// Reads a money value as people type it, or returns empty; blank text is empty too, not zero. The
// separators decide the reading: "1.234,56" is 1234.56, "1.234" is 1234, "12.5" is 12.5, and
// "1.23,4" is refused because its points group no thousands.
std::optional<Currency> TextoParaValor(const std::string& Texto) {
    // Apara returns a view into Texto, so t points into the caller's string and nothing is copied
    // until numero is built.
    std::string_view t = Apara(Texto);
    // The sign before or after a leading "R$" ("-R$ 10,00", "R$ -10,00").
    bool comSinal = false, negativo = false;
    // Called on both sides of the currency sign, but comSinal lets it take one sign only. In "-R$
    // -10" the second minus stays in t, and the digit tests then refuse the text.
    const auto tiraSinal = [&] {
        if (comSinal || t.empty() || (t.front() != '-' && t.front() != '+')) return;
        comSinal = true;
        negativo = t.front() == '-';
        t = Apara(t.substr(1));
    };
    tiraSinal();
    if (t.size() >= 2 && (t[0] == 'R' || t[0] == 'r') && t[1] == '$') t = Apara(t.substr(2));
    tiraSinal();
    std::string numero;
    const auto virgula = t.find(',');
    if (virgula != std::string_view::npos) {
        // The decimal comma: before it digits, or thousands grouped; after it digits only.
        const std::string_view inteiro = t.substr(0, virgula), casas = t.substr(virgula + 1);
        if (!SoDigitos(casas)) return std::nullopt;
        if (SoDigitos(inteiro))
            numero = std::string(inteiro);
        else if (MilharAgrupado(inteiro))
            numero = SemPontos(inteiro);
        else
            return std::nullopt;
        numero += "." + std::string(casas);
    } else if (SoDigitos(t)) {
        // Whole digits and grouped thousands are tried before the decimal point, so "1.234" is
        // read as a thousand and never as 1.234.
        numero = std::string(t);
    } else if (MilharAgrupado(t)) {
        numero = SemPontos(t);
    } else {
        // One point that groups no thousands: the decimal point.
        const auto ponto = t.find('.');
        if (ponto == std::string_view::npos || t.find('.', ponto + 1) != std::string_view::npos) return std::nullopt;
        const std::string_view inteiro = t.substr(0, ponto), casas = t.substr(ponto + 1);
        if (!SoDigitos(inteiro) || !SoDigitos(casas)) return std::nullopt;
        // "0.125" is accepted because no group of thousands begins with 0. "123.456" does not get
        // this far: it was already read as 123456.
        if (casas.size() == 3 && inteiro != "0") return std::nullopt;  // "1234.567": thousands or decimals?
        numero = std::string(t);
    }
    // By now numero holds digits with at most one point, and the sign is put back in front.
    // Whether the value fits is left to TryParse, whose empty result is passed on.
    return Currency::TryParse((negativo ? "-" : "") + numero);
}

// --- Month boundaries ---------------------------------------------------------------

TDateTime PrimeiroDiaMes(TDateTime Data) {
    int a = 0, m = 0, d = 0;
    platform::DecodeDate(Data, a, m, d);
    // Only year and month are carried over, so the time of day in Data is dropped.
    return platform::EncodeDate(a, m, 1);
}

TDateTime UltimoDiaMes(TDateTime Data) {
    int a = 0, m = 0, d = 0;
    platform::DecodeDate(Data, a, m, d);
    // Ends at the last millisecond, so that a filter from PrimeiroDiaMes up to this value includes
    // everything dated on the last day.
    return platform::EncodeDateTime(a, m, platform::DaysInMonth(a, m), 23, 59, 59, 999);
}

// --- Key filters -----------------------------------------------------------------------

namespace {
constexpr char32_t kBackspace = 8;
constexpr char32_t kEnter = 13;
bool Digito(char32_t t) { return t >= U'0' && t <= U'9'; }
}  // namespace

// The filters return the key to accept, or 0 to refuse it. Backspace and Enter must pass, or the
// user could neither correct the field nor leave it with Enter.
char32_t FiltraNumero(char32_t Tecla) { return (Tecla == kBackspace || Tecla == kEnter || Digito(Tecla)) ? Tecla : 0; }

char32_t FiltraDocumento(char32_t Tecla) {
    if (Tecla == kBackspace || Tecla == kEnter || Digito(Tecla) || (Tecla >= U'A' && Tecla <= U'Z')) return Tecla;
    // Small letters are converted instead of refused, which matches LimpaDocumento: it keeps
    // letters in upper case only.
    if (Tecla >= U'a' && Tecla <= U'z') return Tecla - U'a' + U'A';
    return 0;
}

char32_t FiltraValor(char32_t Tecla) {
    // The point stays a point: it groups thousands ("1.234,56") or, typed on the keypad, is the
    // decimal point ("1234.56"); reading the value tells which (TextoParaValor).
    if (Tecla == kBackspace || Tecla == kEnter || Digito(Tecla) || Tecla == U',' || Tecla == U'.' || Tecla == U'-')
        return Tecla;
    return 0;
}

// --- Combo boxes -------------------------------------------------------------------------

namespace {
// The common form for comparing: upper case, single blanks, no accents. "São  Paulo" and "sao
// paulo" both become "SAO PAULO". NormalizaTexto runs first, and the table of RemoveAcentos has
// the capital letters it produces.
std::string FormaComparacao(const std::string& s) { return RemoveAcentos(NormalizaTexto(s, true, 0)); }
}  // namespace

// Takes the first item that begins with the text, even when several do. When none does, the
// current choice stays, unlike LocalizaCombo, which clears it.
bool SelecionaCombo(IKovrCombo& Combo, const std::string& Texto) {
    if (platform::Trim(Texto).empty()) return false;
    const std::string t = FormaComparacao(Texto);
    for (int i = 0; i < Combo.Count(); ++i) {
        if (platform::StartsWithIgnoreCase(FormaComparacao(Combo.Texto(i)), t)) {
            Combo.SetItemIndex(i);
            return true;
        }
    }
    return false;
}

// Searches from strict to loose: the same text ignoring case, then ignoring accents too, then a
// beginning that fits one item only. With "Pará" and "Paraná" in the list, "para" finds "Pará" in
// the second pass, "paran" finds "Paraná" in the third, and "par" fits both and chooses nothing.
bool LocalizaCombo(IKovrCombo& Combo, const std::string& Texto) {
    // Cleared before any test, so that each way out with false leaves nothing selected.
    Combo.SetItemIndex(-1);
    const std::string t = FormaComparacao(Texto);
    if (t.empty()) return false;
    const int n = Combo.Count();
    // The list's own case-insensitive look-up of the trimmed text.
    const std::string procurado = platform::Utf8Upper(platform::Trim(Texto));
    // Runs over the whole list before accents are ignored; otherwise, of two items that differ
    // only in an accent, the earlier one would win even when the other was typed exactly.
    for (int i = 0; i < n; ++i) {
        if (platform::Utf8Upper(Combo.Texto(i)) == procurado) {
            Combo.SetItemIndex(i);
            return true;
        }
    }
    for (int i = 0; i < n; ++i) {
        if (FormaComparacao(Combo.Texto(i)) == t) {
            Combo.SetItemIndex(i);
            return true;
        }
    }
    int unico = -1;
    for (int i = 0; i < n; ++i) {
        if (platform::StartsWithIgnoreCase(FormaComparacao(Combo.Texto(i)), t)) {
            if (unico >= 0) return false;  // two or more candidates: nothing is chosen
            unico = i;
        }
    }
    if (unico < 0) return false;
    Combo.SetItemIndex(unico);
    return true;
}

bool SelecionaComboCodigo(IKovrCombo& Combo, int Codigo) {
    for (int i = 0; i < Combo.Count(); ++i) {
        auto c = Combo.Codigo(i);
        // An item without a code never matches, not even when -1 is asked for, although
        // CodigoCombo reports -1 for such an item.
        if (c && *c == Codigo) {
            Combo.SetItemIndex(i);
            return true;
        }
    }
    Combo.SetItemIndex(-1);
    return true;
}

// Answers -1 for no selection, an index outside the list, an item without a code or an error while
// reading, so -1 should not be used as a real code.
int CodigoCombo(const IKovrCombo& Combo) {
    try {
        const int i = Combo.ItemIndex();
        if (i < 0 || i >= Combo.Count()) return -1;
        return Combo.Codigo(i).value_or(-1);
    } catch (...) {
        return -1;
    }
}

std::string VersaoPrograma() {
    int n[4] = {0, 0, 0, 0};
    std::sscanf(KOVR_VERSAO, "%d.%d.%d.%d", &n[0], &n[1], &n[2], &n[3]);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d.%d.%d.%d", n[0], n[1], n[2], n[3]);
    return buf;
}

// --- Password scrambler ----------------------------------------------------------------
// Each byte at position i (from 1) becomes (byte XOR k(i)) + 256 * (i mod 16), written as
// three hexadecimal digits, so equal characters give different digits at different places.

namespace {
// The mask keeps the key within one byte, so the XOR stays within one byte too. Position 1 gives
// 73 + 41 = 114 (0x72), position 2 gives 187 (0xBB). Coding and decoding both use this formula;
// changing it makes texts already coded unreadable.
unsigned ChavePosicao(std::size_t i) { return static_cast<unsigned>((i * 73u + 41u) & 0xFFu); }
}  // namespace

std::string CodificaSenha(const std::string& Texto) {
    const std::string s = platform::Trim(Texto);
    std::string r;
    r.reserve(s.size() * 3);
    for (std::size_t i = 1; i <= s.size(); ++i) {
        const unsigned b = static_cast<unsigned char>(s[i - 1]);
        // For "AA", the first letter gives 0x41 XOR 0x72 = 0x33, plus 256, written "133"; the
        // second gives 0x41 XOR 0xBB = 0xFA, plus 512, written "2FA".
        const unsigned v = (b ^ ChavePosicao(i)) + 256u * static_cast<unsigned>(i % 16);
        char buf[8];
        // The largest value is 255 + 256 * 15 = 4095, or FFF, so three digits always suffice.
        // DecodificaSenha depends on that fixed width.
        std::snprintf(buf, sizeof buf, "%03X", v);
        r += buf;
    }
    return r;
}

std::string DecodificaSenha(const std::string& Texto) {
    const std::string s = platform::Trim(Texto);
    std::string r;
    for (std::size_t g = 0; g + 3 <= s.size(); g += 3) {
        unsigned v = 0;
        for (std::size_t k = g; k < g + 3; ++k) {
            const char c = s[k];
            unsigned d = 0;
            if (c >= '0' && c <= '9')
                d = static_cast<unsigned>(c - '0');
            else if (c >= 'A' && c <= 'F')
                d = static_cast<unsigned>(c - 'A' + 10);
            else if (c >= 'a' && c <= 'f')
                d = static_cast<unsigned>(c - 'a' + 10);
            else
                throw EFscException("\"" + s.substr(g, 3) + "\" não é um valor hexadecimal válido.");
            v = v * 16 + d;
        }
        // Each group of three digits stands for one character, so the group's place gives back the
        // position, counted from 1 as when coding.
        const std::size_t i = g / 3 + 1;
        // The low byte holds the character and the first digit only the position, so the mask
        // drops it. The same XOR undoes itself: 0x33 XOR 0x72 is 0x41 again.
        r += static_cast<char>((v & 0xFFu) ^ ChavePosicao(i));
    }
    return r;
}

// --- TKovr -----------------------------------------------------------------------------------

TKovr::TKovr(std::string Pasta) : pasta_(std::move(Pasta)) {
    // An empty folder means the working folder at this moment; it is stored, so a later change of
    // the working folder does not move pasta_.
    if (pasta_.empty()) pasta_ = fs::current_path().string();
    RegistraResourcesRuntime();
    for (const auto& arq : ArquivosRuntime()) ExtraiResource(arq.Arquivo);
}

void TKovr::DefinePastasLembradas(TPastasLembradas pastas) { pastas_ = std::move(pastas); }

// Folders set through DefinePastasLembradas win over the settings.
TPastasLembradas TKovr::PastasLembradas() const {
    if (pastas_) return *pastas_;
    // The settings object, when it exists at the time of the dialog.
    TPastasLembradas p;
    // Config is read inside the functions, at each call, and not captured. The settings object may
    // therefore appear or go away after this structure was made; without it, reads give empty text
    // and writes do nothing.
    p.UltimaPasta = [] { return Config ? Config->GetUltimaPasta() : std::string(); };
    p.SetUltimaPasta = [](const std::string& v) {
        if (Config) Config->SetUltimaPasta(v);
    };
    p.UltimaPastaExportacao = [] { return Config ? Config->GetUltimaPastaExportacao() : std::string(); };
    p.SetUltimaPastaExportacao = [](const std::string& v) {
        if (Config) Config->SetUltimaPastaExportacao(v);
    };
    return p;
}

void TKovr::Aviso(const std::string& Titulo, const std::string& Texto) {
    Dialogos()->Mensagem("Aviso:", Titulo, Texto, TIconeDialogo::Aviso);
}

void TKovr::Erro(const std::string& Titulo, const std::string& Texto) {
    Dialogos()->Mensagem("Erro:", Titulo, Texto, TIconeDialogo::Erro);
}

bool TKovr::Confirmacao(const std::string& Titulo, const std::string& Texto) {
    return Dialogos()->Pergunta("Confirmação:", Titulo, Texto);
}

int TKovr::ConfirmacaoOpcoes(const std::string& Titulo, const std::string& Texto, const std::string& Opcao1,
                             const std::string& Opcao2, int Padrao) {
    const int r = Dialogos()->PerguntaOpcoes("Confirmação:", Titulo, Texto, Opcao1, Opcao2, Padrao);
    // Any answer that is neither yes nor no, such as a closed window, becomes mrCancel, so callers
    // have three results to handle.
    return (r == mrYes || r == mrNo) ? r : mrCancel;
}

bool TKovr::InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas, bool Senha) {
    // The dialog edits a copy, so a cancelled dialog leaves the caller's text as it was. An
    // accepted text is trimmed, passwords included.
    std::string t = Texto;
    if (!Dialogos()->InformaTexto(Titulo, t, Obrigatorio, Minusculas, Senha)) return false;
    Texto = platform::Trim(t);
    return true;
}

bool TKovr::InformaValor(const std::string& Titulo, int& Valor) {
    Currency v = Currency::FromInt(Valor);
    if (!Dialogos()->InformaValor(Titulo, 0, v)) return false;
    // Nearest whole number, halves to even.
    const std::int64_t q = v.Round(0, platform::RoundingMode::HalfEven).Raw() / Currency::Escala;
    // Checked while the value still has 64 bits; the cast to int would change a larger one
    // silently. Valor keeps its old content when this throws.
    if (q > std::numeric_limits<int>::max() || q < std::numeric_limits<int>::min())
        throw EFscException("O valor informado é grande demais.");
    Valor = static_cast<int>(q);
    return true;
}

void TKovr::Sucesso(const std::string& Texto) {
    Dialogos()->Mensagem("Informativo:", "Sucesso!", Texto, TIconeDialogo::Informacao);
}

bool TKovr::AbreArquivo(const std::string& Titulo, const std::string& Filtro, std::string& Arquivo) {
    // Emptied first, so the caller finds no old name after a cancel. Unlike AbreArquivos, this one
    // neither reads nor updates the remembered folder.
    Arquivo.clear();
    std::vector<std::string> escolhidos;
    if (!Dialogos()->AbreArquivos(Titulo, Filtro, {}, false, escolhidos) || escolhidos.empty()) return false;
    Arquivo = escolhidos.front();
    return true;
}

namespace {
bool PastaExiste(const std::string& p) {
    // With the error code, is_directory returns false for a path it cannot read instead of
    // throwing.
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
}
}  // namespace

bool TKovr::AbreArquivos(const std::string& Titulo, const std::string& Filtro, std::vector<std::string>* Lista) {
    if (!Lista) return false;
    Lista->clear();
    const TPastasLembradas pastas = PastasLembradas();
    // The functions inside the structure may be unset, since the caller of DefinePastasLembradas
    // fills it; calling an empty one would throw.
    std::string inicial = pastas.UltimaPasta ? pastas.UltimaPasta() : std::string();
    // The remembered folder may have been deleted or be on a drive no longer present; the dialog
    // then starts without one.
    if (!PastaExiste(inicial)) inicial.clear();
    std::vector<std::string> escolhidos;
    if (Dialogos()->AbreArquivos(Titulo, Filtro, inicial, true, escolhidos)) *Lista = escolhidos;
    if (!Lista->empty() && pastas.SetUltimaPasta) {
        // The folder of the first file is remembered for the next time, and only when something
        // was chosen, so a cancel keeps the old one.
        std::string pasta = fs::path(Lista->front()).parent_path().string();
        if (pasta.empty() || pasta.back() != '/') pasta += '/';
        pastas.SetUltimaPasta(pasta);
    }
    return !Lista->empty();
}

bool TKovr::EscolhePasta(const std::string& Titulo, std::string& Pasta, bool UsarUltimaPasta) {
    // The caller's folder is where the dialog starts when no remembered one serves (without
    // one the dialog would open in the working folder, the program's data folder).
    std::string inicial = PastaExiste(Pasta) ? Pasta : std::string();
    // Must come after inicial is taken from Pasta, or the caller's folder would be lost. After a
    // cancel the caller gets empty text.
    Pasta.clear();
    const TPastasLembradas pastas = PastasLembradas();
    if (UsarUltimaPasta && pastas.UltimaPastaExportacao) {
        // The remembered folder takes precedence over the caller's, but only while it exists.
        if (const std::string ultima = pastas.UltimaPastaExportacao(); PastaExiste(ultima)) inicial = ultima;
    }
    std::string escolhida;
    if (!Dialogos()->EscolhePasta(Titulo, inicial, escolhida) || escolhida.empty()) return false;
    Pasta = escolhida;
    if (UsarUltimaPasta && pastas.SetUltimaPastaExportacao) pastas.SetUltimaPastaExportacao(Pasta);
    return true;
}

bool TKovr::AbreURL(const std::string& URL) { return Dialogos()->AbreURL(URL); }

void TKovr::Descompacta(const std::string& Arquivo, const std::string& Pasta,
                        std::shared_ptr<IKovrProgresso> Progresso) {
    // The namespace is needed here and in the methods below: inside the class the bare name finds
    // the method itself, which would then call itself or fail to compile.
    foundation::Descompacta(Arquivo, Pasta, std::move(Progresso));
}

bool TKovr::Compacta(const std::vector<std::string>* Lista, const std::string& ArquivoZip,
                     std::shared_ptr<IKovrProgresso> Progresso) {
    return foundation::Compacta(Lista, ArquivoZip, std::move(Progresso));
}

std::string TKovr::CodificaSenha(const std::string& Texto) { return foundation::CodificaSenha(Texto); }
std::string TKovr::DecodificaSenha(const std::string& Texto) { return foundation::DecodificaSenha(Texto); }
std::string TKovr::ExtraiSha1(const std::string& Arquivo) { return foundation::ExtraiSha1(Arquivo); }
// The text of the control comes from the dialog layer, so this class handles the widget only as a
// pointer. A field holding just blanks counts as empty.
bool TKovr::CampoVazio(QWidget* Controle) { return foundation::TextoVazio(Dialogos()->TextoControle(Controle)); }
bool TKovr::TextoVazio(const std::string& Texto) { return foundation::TextoVazio(Texto); }
TDateTime TKovr::PrimeiroDiaMes(TDateTime Data) { return foundation::PrimeiroDiaMes(Data); }
TDateTime TKovr::UltimoDiaMes(TDateTime Data) { return foundation::UltimoDiaMes(Data); }
bool TKovr::SelecionaCombo(IKovrCombo& Combo, const std::string& Texto) {
    return foundation::SelecionaCombo(Combo, Texto);
}
bool TKovr::LocalizaCombo(IKovrCombo& Combo, const std::string& Texto) {
    return foundation::LocalizaCombo(Combo, Texto);
}
bool TKovr::SelecionaComboCodigo(IKovrCombo& Combo, int Codigo) {
    return foundation::SelecionaComboCodigo(Combo, Codigo);
}
int TKovr::CodigoCombo(const IKovrCombo& Combo) { return foundation::CodigoCombo(Combo); }
std::string TKovr::Versao() { return VersaoPrograma(); }
int TKovr::TextoParaInteiro(const std::string& Texto) { return foundation::TextoParaInteiro(Texto); }
std::string TKovr::BoolParaTexto(bool Valor) { return foundation::BoolParaTexto(Valor); }
bool TKovr::TextoParaBool(const std::string& Texto) { return foundation::TextoParaBool(Texto); }
double TKovr::Arredonda(double Valor, std::uint8_t Casas) { return foundation::Arredonda(Valor, Casas); }
Currency TKovr::MultiplicaValor(Currency A, Currency B) { return foundation::MultiplicaValor(A, B); }
// The question is asked for pasta_, the folder this object was built with, not for the program as
// a whole.
bool TKovr::InstanciaUnica() { return InstanciaUnicaPasta(pasta_); }
std::string TKovr::SoNumeros(const std::string& Texto, bool VazioSemDigitos) {
    return foundation::SoNumeros(Texto, VazioSemDigitos);
}
std::string TKovr::NormalizaTexto(const std::string& Texto, bool Maiusculas, int Tamanho) {
    return foundation::NormalizaTexto(Texto, Maiusculas, Tamanho);
}
std::string TKovr::LinhasParaBarra(const std::string& Texto) { return foundation::LinhasParaBarra(Texto); }
std::string TKovr::BarraParaLinhas(const std::string& Texto) { return foundation::BarraParaLinhas(Texto); }
std::string TKovr::RemoveAcentos(const std::string& Texto) { return foundation::RemoveAcentos(Texto); }
std::string TKovr::FormataCEP(int CEP) { return foundation::FormataCEP(CEP); }
std::string TKovr::FormataDocumento(const std::string& Texto) { return foundation::FormataDocumento(Texto); }
std::string TKovr::LimpaDocumento(const std::string& Texto) { return foundation::LimpaDocumento(Texto); }
std::string TKovr::FormataTelefone(const std::string& Texto) { return foundation::FormataTelefone(Texto); }
std::string TKovr::FormataNumero(double Valor, std::uint8_t Casas, bool Milhar) {
    return foundation::FormataNumero(Valor, Casas, Milhar);
}
std::string TKovr::FormataNumeroTexto(const std::string& Texto, std::uint8_t Casas, bool Milhar) {
    return foundation::FormataNumeroTexto(Texto, Casas, Milhar);
}
std::string TKovr::FormataInteiro(int Valor) { return foundation::FormataInteiro(Valor); }
std::string TKovr::FormataInteiroTexto(const std::string& Texto) { return foundation::FormataInteiroTexto(Texto); }
void TKovr::AplicaEstilo(QWidget* Controle) { Dialogos()->AplicaEstilo(Controle); }
char32_t TKovr::FiltraNumero(char32_t Tecla) { return foundation::FiltraNumero(Tecla); }
char32_t TKovr::FiltraDocumento(char32_t Tecla) { return foundation::FiltraDocumento(Tecla); }
char32_t TKovr::FiltraValor(char32_t Tecla) { return foundation::FiltraValor(Tecla); }
// The layer is asked for at each call and not kept, so one installed later by DefineDialogos
// serves from the next call on.
std::string TKovr::TextoClipboard() { return Dialogos()->TextoClipboard(); }
void TKovr::CopiaClipboard(const std::string& Texto) { Dialogos()->CopiaClipboard(Texto); }

}  // namespace foundation
