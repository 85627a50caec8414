// Header fields of an e-mail message: RFC 5322 folding and RFC 2047 encoded words.
#include "platform/CabecalhoEmail.h"

#include <algorithm>
#include <string_view>

#include "platform/Codec.h"
#include "platform/Text.h"

namespace platform {

namespace {

// Header lines are folded at 78 columns (RFC 5322); an encoded word is at most 75 characters
// (RFC 2047). Only a single address longer than a line is left whole (still far below 998).
constexpr std::size_t kColunas = 78;
constexpr std::size_t kPalavraCodificada = 75;
const std::string kInicioPalavra = "=?UTF-8?B?";
const std::string kFimPalavra = "?=";

// Invalid UTF-8 becomes U+FFFD, one per bad byte, so that every character of a header text
// has a known length.
std::string Utf8Saneado(const std::string& t) { return IsValidUtf8(t) ? t : Utf8Encode(Utf8Decode(t)); }

// Bytes of the character that starts at `i` of valid UTF-8 (never 0, never past the end).
std::size_t BytesDoCaractere(const std::string& t, std::size_t i) {
    const auto c = static_cast<unsigned char>(t[i]);
    const std::size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    return std::min(n, t.size() - i);
}

// One header being written: tokens go on the current line, or on a continuation line
// (CR LF and a space) when they would take it past the fold column.
class Cabecalho {
  public:
    explicit Cabecalho(const std::string& nome) : texto_(nome + ":"), coluna_(nome.size() + 1) {}

    // Columns left on the current line for a token after its separating space.
    std::size_t Resta() const { return coluna_ + 1 >= kColunas ? 0 : kColunas - coluna_ - 1; }
    bool LinhaTemToken() const { return tokens_ > 0; }
    void Dobra() {
        texto_ += "\r\n";
        coluna_ = 0;
        tokens_ = 0;
    }
    // An unbreakable token; the first of the header stays on the name's line.
    void Token(const std::string& t) {
        if (tokens_ > 0 && t.size() > Resta()) Dobra();
        texto_ += ' ';
        ++coluna_;
        texto_ += t;
        coluna_ += t.size();
        ++tokens_;
    }
    std::string Texto() const { return texto_ + "\r\n"; }

  private:
    std::string texto_;
    std::size_t coluna_;
    std::size_t tokens_ = 0;
};

// The text as UTF-8 encoded words ("B" encoding) of whole characters, each sized to the
// room left on its line. A reader joins adjacent encoded words without the folding space.
void PalavrasCodificadas(Cabecalho& c, const std::string& texto) {
    const std::string t = Utf8Saneado(texto);
    const std::size_t moldura = kInicioPalavra.size() + kFimPalavra.size();
    // One character of up to 4 bytes takes 8 characters of Base64.
    const std::size_t minimo = moldura + 8;
    std::size_t i = 0;
    do {
        if (c.LinhaTemToken() && c.Resta() < minimo) c.Dobra();
        const std::size_t largura = std::min(kPalavraCodificada, std::max(c.Resta(), minimo));
        const std::size_t maxBytes = (largura - moldura) / 4 * 3;
        // Whole characters, ending after a space when one is in reach: readers that keep
        // a space between encoded words then show the words as written.
        std::size_t fim = i, aposEspaco = i;
        while (fim < t.size()) {
            const std::size_t n = BytesDoCaractere(t, fim);
            if (fim + n - i > maxBytes && fim > i) {
                if (aposEspaco > i) fim = aposEspaco;
                break;
            }
            fim += n;
            if (t[fim - 1] == ' ') aposEspaco = fim;
        }
        c.Token(kInicioPalavra + Base64Encode(t.substr(i, fim - i)) + kFimPalavra);
        i = fim;
    } while (i < t.size());
}

// Whether a text can go out as it is, words separated by single spaces and folded between
// them: printable ASCII, nothing a reader could take for an encoded word, no word too long
// for a line of its own.
bool TextoPlano(const std::string& t, std::size_t primeiraLinha) {
    if (t.empty()) return true;
    if (t.front() == ' ' || t.back() == ' ' || t.find("  ") != std::string::npos) return false;
    if (t.find("=?") != std::string::npos) return false;
    if (!std::all_of(t.begin(), t.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; })) return false;
    const std::size_t primeira = t.find(' ');
    if ((primeira == std::string::npos ? t.size() : primeira) > primeiraLinha) return false;
    std::size_t palavra = 0;
    for (char ch : t) {
        palavra = ch == ' ' ? 0 : palavra + 1;
        if (palavra > kColunas - 1) return false;
    }
    return true;
}

// Words separated by single spaces, folded at those spaces.
void Palavras(Cabecalho& c, const std::string& texto) {
    std::size_t i = 0;
    do {
        std::size_t fim = texto.find(' ', i);
        if (fim == std::string::npos) fim = texto.size();
        c.Token(texto.substr(i, fim - i));
        i = fim + 1;
    } while (i < texto.size());
}

bool Atext(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') ||
           std::string_view("!#$%&'*+-/=?^_`{|}~").find(ch) != std::string_view::npos;
}

// A display name is read as one name, never as addresses: plain words when it is only
// those, a quoted string when it is ASCII with other signs and fits the line, encoded
// words otherwise.
void NomeExibicaoEm(Cabecalho& c, const std::string& nome) {
    const bool ascii = std::all_of(nome.begin(), nome.end(), [](char ch) { return ch >= 0x20 && ch <= 0x7E; });
    if (ascii && TextoPlano(nome, c.Resta()) &&
        std::all_of(nome.begin(), nome.end(), [](char ch) { return ch == ' ' || Atext(ch); })) {
        Palavras(c, nome);
        return;
    }
    // Some readers lose a quoted string folded over lines: a longer one is encoded.
    if (ascii && nome.find("=?") == std::string::npos) {
        std::string aspas = "\"";
        for (char ch : nome) {
            if (ch == '"' || ch == '\\') aspas += '\\';
            aspas += ch;
        }
        aspas += '"';
        if (aspas.size() <= c.Resta()) {
            c.Token(aspas);
            return;
        }
    }
    PalavrasCodificadas(c, nome);
}

}  // namespace

std::string CabecalhoTexto(const std::string& Nome, const std::string& Texto) {
    Cabecalho c(Nome);
    if (TextoPlano(Texto, c.Resta()))
        Palavras(c, Texto);
    else
        PalavrasCodificadas(c, Texto);
    return c.Texto();
}

std::string CabecalhoRemetente(const std::string& Nome, const std::string& NomeExibicao, const std::string& Endereco) {
    Cabecalho c(Nome);
    if (!NomeExibicao.empty()) NomeExibicaoEm(c, NomeExibicao);
    c.Token("<" + Endereco + ">");
    return c.Texto();
}

std::string CabecalhoEnderecos(const std::string& Nome, const std::vector<std::string>& Enderecos) {
    Cabecalho c(Nome);
    for (std::size_t k = 0; k < Enderecos.size(); ++k) c.Token(Enderecos[k] + (k + 1 < Enderecos.size() ? "," : ""));
    return c.Texto();
}

}  // namespace platform
