/*
 * Turns typed values into XML elements and collects the rule violations found on the way. A value
 * first passes through the local converters, which reduce missing or unreadable input to zero or
 * to no value, and is then formatted by kind, checked for occurrence and size, and wrapped in an
 * element that the caller must attach. Violations go to an alert list held by the writer and do
 * not by themselves stop an element from being made. The options steer formatting and can turn a
 * run into validation only, so set them before the first field is generated.
 */
#include "nfse_model/FscXmlWriter.h"
#include "nfse_model/FscNFSeXIdDPS.h"

#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"
#include "platform/Validador.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace nfse_model {

namespace {

using T = TTipoCampoXml;

// The cast selects the integer overload of Poem_Zeros; GerarCNPJCPF uses the one that takes text.
std::string Dois(int v) { return platform::Poem_Zeros(static_cast<std::int64_t>(v), 2); }
std::string Quatro(int v) { return platform::Poem_Zeros(static_cast<std::int64_t>(v), 4); }

// Left-pads with '0' to min characters; the zeros go after a minus sign.
std::string Preencher(std::string s, int min) {
    if (min <= 0) return s;
    const size_t alvo = static_cast<size_t>(min);
    // Length is counted in UTF-8 characters, not bytes. With min 4, "-5" has length 2, so two
    // zeros go in at position 1 and give "-005".
    const size_t n = platform::Utf8Length(s);
    if (n >= alvo) return s;
    size_t pos = (!s.empty() && s[0] == '-') ? 1 : 0;
    s.insert(pos, alvo - n, '0');
    return s;
}

// Text is decoded with the default "YYYY/MM/DD" pattern. No value and booleans match neither
// branch and stay 0, the day count that DataVazia recognises once decoded.
platform::TDateTime ValorParaDataHora(const TFscValor& v) {
    double d = 0;
    if (auto s = std::get_if<std::string>(&v))
        d = DecodificarDataHora(*s);
    else if (std::holds_alternative<double>(v) || std::holds_alternative<std::int32_t>(v) ||
             std::holds_alternative<std::int64_t>(v))
        d = ValorParaDouble(v);
    // Outside years 1 to 9999 there is no date to write.
    constexpr double kMenor = -693593.0, kMaior = 2958466.0;
    // NaN and infinities also become 0, so DecodeDateTime receives only finite day counts within
    // the limits.
    return (std::isfinite(d) && d > kMenor && d < kMaior) ? d : 0.0;
}

std::optional<std::int64_t> InteiroDoValor(const TFscValor& v, bool de64) {
    std::string t = platform::Trim(ValorParaTexto(v));
    std::int64_t r = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), r);
    // The whole trimmed text must be consumed: "12" converts, while "12.5", "12a" and "True" give
    // no value instead of a partial number.
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return std::nullopt;
    // Parsing is done in 64 bits, so the 32-bit range needs its own test: 3000000000 is accepted
    // for tcInteiro64 and refused for tcInteiro.
    if (!de64 && (r < std::numeric_limits<std::int32_t>::min() || r > std::numeric_limits<std::int32_t>::max()))
        return std::nullopt;
    return r;
}

std::optional<double> DoubleDoValor(const TFscValor& v) {
    if (std::holds_alternative<std::monostate>(v)) return std::nullopt;
    if (auto s = std::get_if<std::string>(&v)) {
        // The point is tried first and the comma only when that fails, so "12.5" and "12,5" both
        // read as 12.5.
        auto r = platform::TryStrToFloat(*s, '.');
        if (!r) r = platform::TryStrToFloat(*s, ',');
        if (!r || !std::isfinite(*r)) return std::nullopt;
        return r;
    }
    if (auto b = std::get_if<bool>(&v)) return *b ? 1.0 : 0.0;
    double d = ValorParaDouble(v);
    if (!std::isfinite(d)) return std::nullopt;
    return d;
}

// The default is not reached from GerarCampo, whose decimal branch lists the same eight kinds; a
// new decimal kind must be added in both places.
int CasasDecimais(T tipo) {
    switch (tipo) {
        case T::tcDecimal2:
            return 2;
        case T::tcDecimal3:
            return 3;
        case T::tcDecimal4:
            return 4;
        case T::tcDecimal5:
            return 5;
        case T::tcDecimal6:
            return 6;
        case T::tcDecimal7:
            return 7;
        case T::tcDecimal8:
            return 8;
        case T::tcDecimal10:
            return 10;
        default:
            return 0;
    }
}

}  // namespace

TFscXmlWriter::TFscXmlWriter() : documento_(std::make_unique<TFscXmlDocument>()) {
    // No XML declaration, no empty-element shorthand, UTF-8.
    documento_->OpcoesSalvar = TFscXmlDocument::kSalvarSemDeclaracao | TFscXmlDocument::kSalvarSemVazio;
}

TFscXmlWriter::~TFscXmlWriter() = default;

TFscXmlWriterOptions& TFscXmlWriter::Opcoes() {
    // Created here and not in the constructor, because CriarOpcoes is pure virtual and the derived
    // class does not exist yet at that point. An override must return an object, as the pointer is
    // dereferenced at once.
    if (!opcoes_) opcoes_ = CriarOpcoes();
    return *opcoes_;
}

std::unique_ptr<TFscXmlNode> TFscXmlWriter::CriarElemento(std::string_view tag, std::string_view ns,
                                                          std::string_view prefixoNs) {
    std::string nome = Prefixo.empty() ? std::string(tag) : Prefixo + ":" + std::string(tag);
    return documento_->CriarElemento(nome, ns, prefixoNs);
}

// 1899-12-30 is day 0 of the day count, so a value holding only a time of day also counts as
// having no date.
bool TFscXmlWriter::DataVazia(int ano, int mes, int dia) { return ano == 1899 && mes == 12 && dia == 30; }

void TFscXmlWriter::AdicionarAlerta(std::string_view id, std::string_view tag, std::string_view descricao,
                                    std::string_view msg) {
    // A blank message records nothing, which lets GerarCampo call this unconditionally after its
    // checks.
    if (platform::Trim(msg).empty()) return;
    std::string s = Opcoes().FormatoAlerta;
    s = platform::ReplaceAll(s, "%TAG%", tag);
    s = platform::ReplaceAll(s, "%ID%", id);
    s = platform::ReplaceAll(s, "%MSG%", msg);
    s = platform::ReplaceAll(s, "%DESCRICAO%", platform::Trim(descricao));
    alertas_.push_back(std::move(s));
}

std::string TFscXmlWriter::AlertasTexto() const {
    std::string r;
    for (const auto& a : alertas_) r += a + "\n";
    return r;
}

// The switch reduces the value to texto and vazio, on which the later steps work. The result is
// nullptr for a negative ocorrencia, in validation-only mode, or for an optional field judged
// empty.
std::unique_ptr<TFscXmlNode> TFscXmlWriter::GerarCampo(TTipoCampoXml tipo, std::string_view idArg,
                                                       std::string_view tagArg, int min, int max, int ocorrencia,
                                                       const TFscValor& valor, std::string_view descricao,
                                                       bool parseTexto, std::string_view atributoArg) {
    if (ocorrencia < 0) return nullptr;
    const std::string id = platform::Trim(idArg);
    const std::string tag = platform::Trim(tagArg);
    const std::string atributo = platform::Trim(atributoArg);
    TFscXmlWriterOptions& op = Opcoes();

    std::string texto;
    bool vazio = false;
    switch (tipo) {
        case T::tcTexto:
            texto = platform::Trim(ValorParaTexto(valor));
            vazio = texto.empty();
            break;
        case T::tcInteiro:
        case T::tcInteiro64: {
            auto n = InteiroDoValor(valor, tipo == T::tcInteiro64);
            texto = n ? std::to_string(*n) : "0";
            // Emptiness is tested before padding, since "0" padded to "000" would no longer match.
            // A required field whose value does not convert is written as zero and is not reported
            // as missing.
            vazio = texto == "0" && ocorrencia == 0;
            texto = Preencher(texto, min);
            break;
        }
        case T::tcData:
        case T::tcDataCompacta:
        case T::tcDataDMA:
        case T::tcDataHora: {
            auto p = platform::DecodeDateTime(ValorParaDataHora(valor));
            vazio = DataVazia(p.ano, p.mes, p.dia);
            if (tipo == T::tcDataDMA)
                texto = Dois(p.dia) + "/" + Dois(p.mes) + "/" + Quatro(p.ano);
            else
                texto = Quatro(p.ano) + "-" + Dois(p.mes) + "-" + Dois(p.dia);
            // Dropping the dashes turns "2024-03-05" into "20240305".
            if (tipo == T::tcDataCompacta) texto = platform::OnlyNumber(texto);
            if (tipo == T::tcDataHora) texto += "T" + Dois(p.hora) + ":" + Dois(p.minuto) + ":" + Dois(p.segundo);
            break;
        }
        case T::tcHora:
        case T::tcHoraCompacta: {
            auto p = platform::DecodeDateTime(ValorParaDataHora(valor));
            // Midnight counts as no time: an optional field is then left out and a required one
            // becomes an element without content.
            vazio = p.hora == 0 && p.minuto == 0 && p.segundo == 0;
            const char* sep = tipo == T::tcHora ? ":" : "";
            texto = Dois(p.hora) + sep + Dois(p.minuto) + sep + Dois(p.segundo);
            break;
        }
        case T::tcDigitos:
            texto = platform::Trim(ValorParaTexto(valor));
            vazio = texto.empty();
            // The alert does not depend on ocorrencia, and text with other characters is still
            // written as given.
            if (vazio || texto.find_first_not_of("0123456789") != std::string::npos)
                AdicionarAlerta(id, tag, descricao, "Conteúdo inválido");
            break;
        case T::tcDecimal2:
        case T::tcDecimal3:
        case T::tcDecimal4:
        case T::tcDecimal5:
        case T::tcDecimal6:
        case T::tcDecimal7:
        case T::tcDecimal8:
        case T::tcDecimal10: {
            // The caller's limits leave out the decimal separator, so both grow by one: with max
            // 4, "12.34" has length 5 and still fits. They are by-value parameters, so the caller
            // sees no change.
            if (!op.SuprimirDecimais) {
                ++max;
                ++min;
            }
            const int casas = CasasDecimais(tipo);
            auto d = DoubleDoValor(valor);
            double v = d.value_or(0.0);
            if (!d) {
                texto = "0.00";
            } else if (op.SuprimirDecimais && v == std::floor(v) && std::fabs(v) < 1e15) {
                texto = platform::FloatToStrDot(v, 0);
            } else {
                texto = platform::FloatToStrDot(v, casas);
                if (op.DecimalChar != '.') std::replace(texto.begin(), texto.end(), '.', op.DecimalChar);
            }
            // Zero is empty only for an optional field; a required zero is a real value and is
            // written. The test uses the number, not its text, so a tiny non-zero value is kept
            // even if its decimals round away.
            vazio = v == 0.0 && ocorrencia == 0;
            texto = Preencher(texto, min);
            break;
        }
        case T::tcLogico:
            // vazio stays false, so a boolean is written even when it is optional and false.
            texto = ValorParaLogico(valor) ? "true" : "false";
            break;
        case T::tcTextoOriginal:
            // Untrimmed, so a text of blanks alone is not empty. To keep outer blanks in the
            // element the caller must also pass parseTexto as false, because NormalizarTexto
            // trims.
            texto = ValorParaTexto(valor);
            vazio = texto.empty();
            break;
        case T::tcTextoZeros:
            texto = platform::Trim(ValorParaTexto(valor));
            vazio = texto.empty();
            // An empty text is not padded, otherwise a missing value would turn into a row of
            // zeros.
            if (!vazio) texto = Preencher(texto, min);
            break;
        default:
            break;
    }

    // Alert for occurrence and size.
    std::string msg;
    const auto tamanho = static_cast<long long>(platform::Utf8Length(texto));
    // The min > 0 condition keeps this alert silent for GerarCNPJCPF, which passes 0 and reports a
    // missing document itself.
    if (ocorrencia == 1 && vazio && min > 0) msg = "Nenhum valor informado";
    // Texts of one character are exempt: with min 3, "ab" is reported and "a" is not.
    if (msg.empty() && tamanho < min && tamanho > 1) msg = "Tamanho menor que o mínimo permitido";
    if (tamanho > max) msg = "Tamanho maior que o máximo permitido";
    // Size alerts quote the caller's value, not the padded or formatted text that was measured.
    if (!msg.empty() && msg.find("Nenhum valor informado") == std::string::npos && !vazio)
        msg += " [" + ValorParaTexto(valor) + "]";
    AdicionarAlerta(id, tag, descricao, msg);

    // Placed after the checks, so validation-only mode records the same alerts as a full run.
    if (op.SomenteValidar) return nullptr;
    // Returns before the attribute step, so an empty required element carries no attribute.
    if (ocorrencia == 1 && vazio) return CriarElemento(tag);
    if (ocorrencia == 1 || !vazio) {
        auto no = CriarElemento(tag);
        no->DefinirConteudo(
            parseTexto ? NormalizarTexto(op.RetirarEspacos, texto, op.RetirarAcentos, true, op.QuebraLinha) : texto);
        if (!atributo.empty()) {
            // Only the first '=' separates: "a=b=c" gives name "a" and value "b=c". Without '='
            // the whole text is the name and the value is empty.
            auto igual = atributo.find('=');
            std::string nome = platform::Trim(atributo.substr(0, igual));
            std::string val = igual == std::string::npos ? std::string() : platform::Trim(atributo.substr(igual + 1));
            no->AdicionarAtributo(nome, val);
        }
        return no;
    }
    return nullptr;
}

std::unique_ptr<TFscXmlNode> TFscXmlWriter::GerarCNPJCPF(std::string_view idCnpj, std::string_view idCpf,
                                                         std::string_view valorArg, bool obrigatorio,
                                                         bool preencherZeros) {
    // Punctuation goes but letters stay, so a document number containing letters reaches the
    // checks intact.
    std::string valor = platform::OnlyAlphaNum(platform::Trim(valorArg));
    const int ocorrencia = obrigatorio ? 1 : 0;
    std::unique_ptr<TFscXmlNode> no;
    if (InscricaoDPS(valor) == TInscricaoDPS::CPF) {  // the rule of the DPS identifier's type
        // Padding comes before GerarCampo so that the element and the check below see the same
        // 11-character value.
        if (preencherZeros && valor.size() != 11) valor = platform::Poem_Zeros(valor, 11);
        no = GerarCampo(T::tcTexto, idCpf, "CPF", 0, 11, ocorrencia, valor, "", true, "");
        if (!platform::ValidarCPF(valor)) AdicionarAlerta(idCpf, "CPF", "CPF", "Conteúdo inválido");
    } else {
        // A required document left empty is reported, not filled with fourteen zeros.
        if (preencherZeros && !valor.empty() && valor.size() != 14) valor = platform::Poem_Zeros(valor, 14);
        no = GerarCampo(T::tcTexto, idCnpj, "CNPJ", 0, 14, ocorrencia, valor, "", true, "");
        if (valor.empty()) {
            // An empty optional document gives neither element nor alert.
            if (obrigatorio) AdicionarAlerta(idCnpj, "CNPJ", "CNPJ", "Nenhum valor informado");
        } else if (!platform::ValidarCNPJ(valor)) {
            AdicionarAlerta(idCnpj, "CNPJ", "CNPJ", "Conteúdo inválido");
        }
    }
    // Judges the value after any padding and adds to the alerts above. With preencherZeros false,
    // a 12-character value is reported here under both ids joined by '-'.
    if (!valor.empty() && valor.size() != 11 && valor.size() != 14)
        AdicionarAlerta(std::string(idCnpj) + "-" + std::string(idCpf), "CNPJ-CPF", "CNPJ/CPF", "Conteúdo inválido");
    return no;
}

}  // namespace nfse_model
