// Generic enumeration <-> wire-code lookups shared by every document layer, the
// code tables behind them, and the enumerations common to all document kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <ranges>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>

namespace nfse_model {

// ASCII letters compared without regard to case; every other byte exactly.
bool MesmoTextoSemCaixa(std::string_view a, std::string_view b);

// Raises EFscException with `prefixo` followed by `codigo` (prefixo is "Valor string
// inválido para <Tipo>: ").
[[noreturn]] void LancarCodigoInvalido(std::string_view prefixo, std::string_view codigo);

// Text -> value: the value paired with the first text equal to `texto` (letter case
// ignored); ok tells whether one was found. Without a match the first listed value
// comes back with ok false. Never raises.
template <std::ranges::forward_range Textos, std::ranges::forward_range Valores>
auto StrParaEnumerado(bool& ok, std::string_view texto, const Textos& textos, const Valores& valores)
    -> std::ranges::range_value_t<Valores> {
    using E = std::ranges::range_value_t<Valores>;
    ok = false;
    auto v = std::ranges::begin(valores);
    const auto vfim = std::ranges::end(valores);
    if (v == vfim) return E{};
    const E primeiro = *v;
    for (auto t = std::ranges::begin(textos); t != std::ranges::end(textos) && v != vfim; ++t, ++v) {
        if (MesmoTextoSemCaixa(std::string_view(*t), texto)) {
            ok = true;
            return *v;
        }
    }
    return primeiro;
}

template <typename E>
E StrParaEnumerado(bool& ok, std::string_view texto, std::initializer_list<std::string_view> textos,
                   std::initializer_list<E> valores) {
    return StrParaEnumerado<std::initializer_list<std::string_view>, std::initializer_list<E>>(ok, texto, textos,
                                                                                               valores);
}

// Value -> text: the text at the position of `valor` in the value list (its last
// occurrence when it is listed twice); "" when it is not listed. Never raises.
template <std::ranges::forward_range Textos, std::ranges::forward_range Valores>
std::string EnumeradoParaStr(std::ranges::range_value_t<Valores> valor, const Textos& textos, const Valores& valores) {
    std::string resultado;
    auto t = std::ranges::begin(textos);
    for (auto v = std::ranges::begin(valores); v != std::ranges::end(valores) && t != std::ranges::end(textos);
         ++v, ++t) {
        if (*v == valor) resultado = std::string(std::string_view(*t));
    }
    return resultado;
}

template <typename E>
std::string EnumeradoParaStr(E valor, std::initializer_list<std::string_view> textos,
                             std::initializer_list<E> valores) {
    return EnumeradoParaStr<std::initializer_list<std::string_view>, std::initializer_list<E>>(valor, textos, valores);
}

// ---------------------------------------------------------------------------
// Code tables. TTabelaCodigos<E> pairs value ordinal i with codigos[i]; `erro` is the
// message prefix of the raising text -> value conversion.
template <typename E>
struct TTabelaCodigos;

// Optional display texts, one per value, in the same order.
template <typename E>
struct TTabelaDescricoes;

template <typename E>
concept EnumComCodigos = std::is_enum_v<E> && requires {
    TTabelaCodigos<E>::codigos;
    TTabelaCodigos<E>::nome;
    TTabelaCodigos<E>::erro;
};

template <typename E>
constexpr std::size_t QuantidadeValores() {
    return TTabelaCodigos<E>::codigos.size();
}

// Every value of E, in declared order.
template <EnumComCodigos E>
constexpr auto ValoresDe() {
    std::array<E, QuantidadeValores<E>()> v{};
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = static_cast<E>(i);
    return v;
}


// Code -> value through the built lists (case ignored; first value with ok false).
template <EnumComCodigos E>
E CodigoParaEnum(bool& ok, std::string_view codigo) {
    return StrParaEnumerado(ok, codigo, TTabelaCodigos<E>::codigos, ValoresDe<E>());
}

// Value -> code read from the table at the value's ordinal.
template <EnumComCodigos E>
std::string EnumParaCodigoTabela(E valor) {
    const auto i = static_cast<std::size_t>(valor);
    const auto& c = TTabelaCodigos<E>::codigos;
    return i < c.size() ? std::string(c[i]) : std::string();
}

// Value -> code through the built lists (never fails; "" for a value without code). Every
// value is listed once, at its ordinal, so its code is the table's at that place.
template <EnumComCodigos E>
std::string EnumParaCodigo(E valor) {
    return EnumParaCodigoTabela(valor);
}

// Code -> value by exact comparison with the table, false when the code is not there.
template <EnumComCodigos E>
bool TentarCodigoTabelaParaEnum(std::string_view codigo, E& valor) {
    const auto& c = TTabelaCodigos<E>::codigos;
    if constexpr (QuantidadeValores<E>() > 16) {
        // A long table is searched through an index of its codes built once (the first value
        // of each code), as it is read for every field of every note.
        static const auto* const indice = [&c] {
            auto* m = new std::unordered_map<std::string_view, std::size_t>;
            for (std::size_t i = 0; i < c.size(); ++i) m->emplace(std::string_view(c[i]), i);
            return m;
        }();
        const auto it = indice->find(codigo);
        if (it == indice->end()) return false;
        valor = static_cast<E>(it->second);
        return true;
    }
    for (std::size_t i = 0; i < c.size(); ++i) {
        if (c[i] == codigo) {
            valor = static_cast<E>(i);
            return true;
        }
    }
    return false;
}

// Code -> value by exact comparison; raises EFscException for a code not in the table.
template <EnumComCodigos E>
E CodigoTabelaParaEnum(std::string_view codigo) {
    E valor{};
    if (!TentarCodigoTabelaParaEnum(codigo, valor)) LancarCodigoInvalido(TTabelaCodigos<E>::erro, codigo);
    return valor;
}

template <typename E>
std::string EnumParaDescricao(E valor) {
    const auto i = static_cast<std::size_t>(valor);
    const auto& d = TTabelaDescricoes<E>::descricoes;
    return i < d.size() ? std::string(d[i]) : std::string();
}

}  // namespace nfse_model

// Declares (inside namespace nfse_model) the code table of enumeration TIPO, whose last
// value is ULTIMO; the codes follow in value order. The compiler checks that there is
// one code per value.
#define FSC_TABELA_CODIGOS_MSG(TIPO, ULTIMO, ERRO, ...)                                               \
    template <>                                                                                       \
    struct TTabelaCodigos<TIPO> {                                                                     \
        static constexpr std::string_view nome = #TIPO;                                               \
        static constexpr std::string_view erro = ERRO;                                                \
        static constexpr auto codigos = std::to_array<std::string_view>({__VA_ARGS__});               \
    };                                                                                                \
    static_assert(TTabelaCodigos<TIPO>::codigos.size() == static_cast<std::size_t>(TIPO::ULTIMO) + 1, \
                  "one code per value of " #TIPO)

#define FSC_TABELA_CODIGOS(TIPO, ULTIMO, ...) \
    FSC_TABELA_CODIGOS_MSG(TIPO, ULTIMO, "Valor string inválido para " #TIPO ": ", __VA_ARGS__)

#define FSC_TABELA_DESCRICOES(TIPO, ULTIMO, ...)                                                            \
    template <>                                                                                             \
    struct TTabelaDescricoes<TIPO> {                                                                        \
        static constexpr auto descricoes = std::to_array<std::string_view>({__VA_ARGS__});                  \
    };                                                                                                      \
    static_assert(TTabelaDescricoes<TIPO>::descricoes.size() == static_cast<std::size_t>(TIPO::ULTIMO) + 1, \
                  "one description per value of " #TIPO)

namespace nfse_model {

// Environment of an operation.
enum class TFscTipoAmbiente : std::uint8_t { taProducao, taHomologacao };

enum class TIndicador : std::uint8_t { tiSim, tiNao };

// Kind of government body of an IBS/CBS operation.
enum class TtpEnteGov : std::uint8_t {
    tcgNenhum,
    tcgUniao,
    tcgEstados,
    tcgDistritoFederal,
    tcgMunicipios,
    tcgConsorcioPublico,
    tcgComiteGestorIBS
};

// IBS/CBS tax situation.
enum class TCSTIBSCBS : std::uint8_t {
    cstNenhum,
    cst000,
    cst010,
    cst011,
    cst200,
    cst220,
    cst221,
    cst222,
    cst400,
    cst410,
    cst510,
    cst515,
    cst550,
    cst620,
    cst800,
    cst810,
    cst811,
    cst820,
    cst830
};

// Presumed-credit code.
enum class TcCredPres : std::uint8_t {
    cpNenhum,
    cp01,
    cp02,
    cp03,
    cp04,
    cp05,
    cp06,
    cp07,
    cp08,
    cp09,
    cp10,
    cp11,
    cp12,
    cp13
};

FSC_TABELA_CODIGOS(TFscTipoAmbiente, taHomologacao, "1", "2");
FSC_TABELA_CODIGOS(TIndicador, tiNao, "1", "0");
FSC_TABELA_CODIGOS(TtpEnteGov, tcgComiteGestorIBS, "", "1", "2", "3", "4", "5", "6");
FSC_TABELA_CODIGOS(TCSTIBSCBS, cst830, "", "000", "010", "011", "200", "220", "221", "222", "400", "410", "510", "515",
                   "550", "620", "800", "810", "811", "820", "830");
FSC_TABELA_CODIGOS(TcCredPres, cp13, "", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12", "13");

std::string TipoAmbienteParaStr(TFscTipoAmbiente v);
std::string IndicadorParaStr(TIndicador v);
TIndicador StrParaIndicador(std::string_view s);
std::string TpEnteGovParaStr(TtpEnteGov v);
TtpEnteGov StrParaTpEnteGov(std::string_view s);
std::string CSTIBSCBSParaStr(TCSTIBSCBS v);
TCSTIBSCBS StrParaCSTIBSCBS(std::string_view s);
std::string CCredPresParaStr(TcCredPres v);
TcCredPres StrParaCCredPres(std::string_view s);

// The numeric key of an identifier: the rest of the text from the first digit that is
// immediately followed by another digit ("DPS" + 42 digits gives the 42 digits); ""
// when no two digits stand together.
std::string ExtrairChaveDoId(std::string_view id);

}  // namespace nfse_model
