#include "foundation/KovrSituacao.h"

namespace foundation {

namespace {

using S = TSituacaoNFSe;

bool Em(std::int32_t codigo, std::initializer_list<S> estados) {
    for (S s : estados)
        if (Codigo(s) == codigo) return true;
    return false;
}

}  // namespace

std::optional<TSituacaoNFSe> SituacaoNFSe(std::int32_t codigo) {
    if (codigo < Codigo(S::Rascunho) || codigo > Codigo(S::Cancelada)) return std::nullopt;
    return static_cast<S>(codigo);
}

std::string_view NomeSituacao(TSituacaoNFSe s) {
    switch (s) {
        case S::Rascunho:
            return "Rascunho";
        case S::Transmitindo:
            return "Transmitindo";
        case S::Autorizada:
            return "Autorizada";
        case S::Rejeitada:
            return "Rejeitada";
        case S::Cancelada:
            return "Cancelada";
    }
    return "-";
}

std::string_view NomeSituacao(std::int32_t codigo) {
    auto s = SituacaoNFSe(codigo);
    return s ? NomeSituacao(*s) : std::string_view("-");
}

std::optional<TCoresSituacao> CoresLinhaSituacao(std::int32_t codigo) {
    auto s = SituacaoNFSe(codigo);
    if (!s) return std::nullopt;
    switch (*s) {
        case S::Rascunho:
            return std::nullopt;
        case S::Transmitindo:
            return TCoresSituacao{0xF5C9A9, 0x800000};  // light blue, navy
        case S::Autorizada:
            return TCoresSituacao{0xEFFBEF, 0x008000};  // light green, green
        case S::Rejeitada:
            return TCoresSituacao{0xA9C9F5, 0x0030C0};  // light orange, dark orange
        case S::Cancelada:
            return TCoresSituacao{0xA9A9F5, 0x000080};  // light red, maroon
    }
    return std::nullopt;
}

std::uint32_t CorStatusSituacao(std::int32_t codigo) {
    if (Em(codigo, {S::Rascunho, S::Rejeitada})) return 0x0000FF;  // red
    if (Em(codigo, {S::Autorizada})) return 0x008000;              // green
    return 0x800000;                                               // navy
}

bool PodeAlterar(std::int32_t c) { return Em(c, {S::Rascunho, S::Rejeitada}); }
bool PodeTransmitir(std::int32_t c) { return Em(c, {S::Rascunho, S::Rejeitada}); }
bool PodeExcluir(std::int32_t c) { return Em(c, {S::Rascunho}); }
bool PodeConsultar(std::int32_t c) { return Em(c, {S::Transmitindo, S::Autorizada, S::Rejeitada, S::Cancelada}); }
bool ConsultaPorIdDPS(std::int32_t c) { return Em(c, {S::Transmitindo}); }
bool PodeCancelar(std::int32_t c) { return Em(c, {S::Autorizada}); }
bool PodeEnviarEmail(std::int32_t c) { return Em(c, {S::Autorizada}); }
bool NotaEmitida(std::int32_t c) { return Em(c, {S::Autorizada, S::Cancelada}); }
bool NotaPendente(std::int32_t c) { return Em(c, {S::Rascunho, S::Transmitindo, S::Rejeitada}); }

bool TransicaoPermitida(TSituacaoNFSe de, TSituacaoNFSe para) {
    if (de == para) return true;
    switch (de) {
        case S::Rascunho:
        case S::Rejeitada:
            return para == S::Transmitindo;
        case S::Transmitindo:
            return para == S::Autorizada || para == S::Rejeitada;
        case S::Autorizada:
            return para == S::Cancelada;
        case S::Cancelada:
            return false;
    }
    return false;
}

std::optional<TAcao> AcaoDoCodigo(std::int32_t codigo) {
    if (codigo < Codigo(TAcao::Nenhuma) || codigo > Codigo(TAcao::Reativar)) return std::nullopt;
    return static_cast<TAcao>(codigo);
}

}  // namespace foundation
