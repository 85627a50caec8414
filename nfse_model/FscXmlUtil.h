// Free routines around the XML object model: the normalisation of element text before
// it is written, the clean-up of received XML texts before parsing, escaping and CDATA
// helpers, and ObterConteudoTag, through which every reader turns an element's text
// into a typed value by its field kind.
#pragma once

#include "platform/DateTime.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace nfse_model {

class TFscXmlNode;
class TFscXmlAttribute;

// Field kinds shared by the writer and the readers; the numbers are fixed.
enum class TTipoCampoXml : std::uint8_t {
    tcTexto = 0,
    tcInteiro = 1,
    tcInteiro64 = 2,
    tcData = 3,
    tcDataHora = 4,
    tcDigitos = 5,
    tcDecimal1 = 6,
    tcDecimal2 = 7,
    tcDecimal3 = 8,
    tcDecimal4 = 9,
    tcDecimal5 = 10,
    tcDecimal6 = 11,
    tcDecimal7 = 12,
    tcDecimal8 = 13,
    tcDecimal10 = 14,
    tcHora = 15,
    tcDataCompacta = 16,
    tcHoraCompacta = 17,
    tcDataDMA = 18,
    tcDataLida = 19,
    tcLogico = 20,
    tcTextoOriginal = 21,
    tcTextoZeros = 22,
    tcDataMDA = 23,
    tcLogicoLido = 24,
    tcDataDMACompacta = 25,
};

// A field value: text, 32-bit or 64-bit integer, double (also a day-count date-time
// for the date and time kinds) or boolean. monostate is "no value".
using TFscValor = std::variant<std::monostate, std::string, std::int32_t, std::int64_t, double, bool>;

// Conversions of a value, used by the writer and by callers of ObterConteudoTag.
// Text of a value: text as is, integers in decimal, doubles in the shortest form with
// '.', booleans "True"/"False", no value "".
std::string ValorParaTexto(const TFscValor& v);
std::int64_t ValorParaInteiro(const TFscValor& v);  // 0 when it does not convert
double ValorParaDouble(const TFscValor& v);         // 0 when it does not convert
bool ValorParaLogico(const TFscValor& v);

// Takes over the reading of an element when it sets tratado. Process-wide, empty at
// start; set it before any reading starts.
using TOnObterConteudoTag = std::function<void(const TFscXmlNode* no, TTipoCampoXml tipo, const std::string& texto,
                                               TFscValor& valor, bool& tratado)>;
extern TOnObterConteudoTag OnObterConteudoTag;

// Accents removed (retirarAcentos), runs of blanks collapsed (retirarEspacos), line
// breaks replaced by quebraLinha (trocarQuebras), trimmed.
std::string NormalizarTexto(bool retirarEspacos, std::string_view texto, bool retirarAcentos = true,
                            bool trocarQuebras = true, std::string_view quebraLinha = ";");
// Line breaks removed and blanks right before '<' or after '>' removed.
std::string RemoverEspacosEntreTags(std::string_view xml);
// --- Escaping -------------------------------------------------------------------
// One escaping rule: what each character becomes when a text is written under it. A
// character without an entry is copied as it is; one whose entry is empty is dropped.
struct TEscapesXml {
    const char* troca[256] = {};
    constexpr TEscapesXml(std::initializer_list<std::pair<char, const char*>> regras) {
        for (const auto& [c, por] : regras) troca[static_cast<unsigned char>(c)] = por;
    }
};
// The text of an element that holds one line: '&', '<' and '>', and CR and LF dropped.
inline constexpr TEscapesXml kEscapesTextoDeUmaLinha{
    {'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', ""}, {'\n', ""}};
// An attribute value or any text between quotes: '&', '<', '>' and '"'.
inline constexpr TEscapesXml kEscapesAtributo{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'"', "&quot;"}};
// Only the angle brackets.
inline constexpr TEscapesXml kEscapesMaiorMenor{{'<', "&lt;"}, {'>', "&gt;"}};
// A value inside a tabulated description: the brackets and braces that delimit its items
// and a quote (which before a colon would make it read as JSON) as character references,
// and '&' with them, so that the reader can tell them apart (DesescaparTabulado).
inline constexpr TEscapesXml kEscapesTabulado{{'&', "&amp;"},  {'[', "&#91;"},  {']', "&#93;"},
                                              {'{', "&#123;"}, {'}', "&#125;"}, {'"', "&quot;"}};

// Appends Texto written under Regras to Saida, copying the runs between escapes at once.
void EscaparXml(std::string& Saida, std::string_view Texto, const TEscapesXml& Regras);
std::string EscaparXml(std::string_view Texto, const TEscapesXml& Regras);

// Reading references back. Each rule replaces its references one after the other, each
// throughout the text, "&amp;" last, so that "&amp;lt;" reads as "&lt;" and not as "<".
// The five predefined entities of XML: "&lt;", "&gt;", "&quot;", "&apos;", "&amp;".
std::string DesescaparXml(std::string_view texto);
// Text taken out of HTML: "&nbsp;" as a space, "&lt;", "&gt;", "&quot;", "&amp;".
std::string DesescaparHtml(std::string_view texto);
// What kEscapesTabulado writes: "&#91;", "&#93;", "&#123;", "&#125;", "&quot;", "&amp;".
std::string DesescaparTabulado(std::string_view texto);
// EscaparXml under kEscapesMaiorMenor; "&lt;", "&gt;" and "&quot;" read back.
std::string EscaparMaiorMenor(std::string_view texto);
std::string DesescaparMaiorMenor(std::string_view texto);
std::string IncluirCDATA(std::string_view texto);
std::string RemoverCDATA(std::string_view texto);
// "<" + prefix becomes "<" and "</" + prefix becomes "</", for each prefix in order.
std::string RemoverPrefixos(std::string_view xml, const std::vector<std::string>& prefixos);
// RemoverPrefixos with "ns1:" .. "ns5:", "tc:", "ii:", "p1:", "nfse:", "m:", "s01:".
std::string RemoverPrefixosConhecidos(std::string_view xml);
// False when RemoverPrefixosConhecidos would give the text back as it is (no name after a
// '<' holds a ':'); a reader then spares the copy.
bool PodeTerPrefixoConhecido(std::string_view xml);
std::string NormalizarQuebrasDeLinha(std::string_view xml);
// The same clean-up split around the parser, so that a line break inside a tag stays the
// whitespace the parser reads. Before parsing only the <br> forms written as markup
// become ";" (TrocarBrMarcados); after parsing an element's text loses its line feeds,
// carriage returns and tabs, however the source wrote them, and the angle brackets the
// source escaped twice (NormalizarQuebrasNoConteudo).
std::string TrocarBrMarcados(std::string_view xml);
// True when TrocarBrMarcados has something to replace.
bool TemBrMarcado(std::string_view xml);
std::string NormalizarQuebrasNoConteudo(std::string_view texto);
// An HTML line break that the issuing system escaped twice ("&amp;lt;br /&amp;gt;" in the
// source, the text "&lt;br /&gt;" once parsed) is a line break of the text: every "<br>",
// "<br/>", "<br />" and "</br>" so written, in any case, becomes `quebra`. Called on an
// element's text before NormalizarQuebrasNoConteudo drops the other escaped brackets.
std::string TrocarBrEscapadosDuasVezes(std::string_view texto, std::string_view quebra);
// "True" when the text in lower case is "true", else "False".
std::string NormalizarTextoLogico(std::string_view texto);
std::string ObterConteudoAtributo(const TFscXmlAttribute* atributo);

// The date-time text decoder of the readers; padrao is "YYYY/MM/DD", "DD/MM/YYYY" or
// "MM/DD/YYYY". 0 for an empty or unreadable text and for any text holding a zero year.
platform::TDateTime DecodificarDataHora(std::string_view texto, std::string_view padrao = "YYYY/MM/DD");

// The typed value of an element by field kind (nullptr reads as an empty text):
// text kinds give std::string, tcInteiro int32_t, tcInteiro64 int64_t, dates, times
// and decimals double, the logical kinds bool.
TFscValor ObterConteudoTag(const TFscXmlNode* no, TTipoCampoXml tipo);

}  // namespace nfse_model
