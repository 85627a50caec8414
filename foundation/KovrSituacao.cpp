/*
 * Turns the stored state number of a note into its name, its colours and the actions it allows,
 * and decides which changes of state may happen. The questions that take a raw number go through
 * SituacaoNFSe or Em, so an unknown number gets a neutral answer instead of an error. A change is
 * judged in two steps: SaiDe looks at the state and resend flag being left, then
 * TransicaoPermitida looks at the destination. ReenvioApos gives the flag that goes with an
 * allowed change. Nothing is kept between calls.
 */
#include "foundation/KovrSituacao.h"

namespace foundation {

namespace {

using S = TSituacaoNFSe;

// Compares numbers instead of casting codigo to the enum, so a number that is no state matches
// nothing: PodeAlterar(7) compares 7 with 0 and 3 and answers false.
bool Em(std::int32_t codigo, std::initializer_list<S> estados) {
    for (S s : estados)
        if (Codigo(s) == codigo) return true;
    return false;
}

}  // namespace

std::optional<TSituacaoNFSe> SituacaoNFSe(std::int32_t codigo) {
    // The range test is enough only because the codes run from 0 to 4 without a gap. A state added
    // after Cancelada stays unknown here until the upper bound moves with it.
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
    // The names are views of string literals, so the result stays valid however long the caller
    // keeps it.
    return s ? NomeSituacao(*s) : std::string_view("-");
}

std::optional<TCoresSituacao> CoresLinhaSituacao(std::int32_t codigo) {
    auto s = SituacaoNFSe(codigo);
    if (!s) return std::nullopt;
    switch (*s) {
        case S::Rascunho:
            return std::nullopt;
        case S::Transmitindo:
            // The bytes read blue, green, red: F5 is the blue here, which makes the row light
            // blue. Rejeitada below has the same three bytes in reverse order and comes out
            // orange.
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
// The four states are listed rather than written as "not a draft", so that a number such as 9 is
// refused too.
bool PodeConsultar(std::int32_t c) { return Em(c, {S::Transmitindo, S::Autorizada, S::Rejeitada, S::Cancelada}); }
bool ConsultaPorIdDPS(std::int32_t c) { return Em(c, {S::Transmitindo}); }
bool PodeCancelar(std::int32_t c) { return Em(c, {S::Autorizada}); }
bool PodeEnviarEmail(std::int32_t c) { return Em(c, {S::Autorizada}); }
bool NotaEmitida(std::int32_t c) { return Em(c, {S::Autorizada, S::Cancelada}); }
// Together with NotaEmitida this splits the five states with no overlap. It is still not its
// negation: for a number that is no state both answer false.
bool NotaPendente(std::int32_t c) { return Em(c, {S::Rascunho, S::Transmitindo, S::Rejeitada}); }

std::string_view NomeMudanca(TMudancaSituacao m) {
    using M = TMudancaSituacao;
    switch (m) {
        case M::Reserva:
            return "a reserva do número da DPS";
        case M::ReservaMesmaDPS:
            return "o reenvio da mesma DPS";
        case M::Devolucao:
            return "a devolução do número da DPS";
        case M::Resposta:
            return "a resposta da Sefin";
        case M::Liberacao:
            return "a liberação para reenvio";
        case M::Cancelamento:
            return "o cancelamento";
        case M::DesfazCancelamento:
            return "a correção de um cancelamento sem o evento da Sefin";
        case M::Importacao:
            return "a importação da NFS-e";
    }
    return "-";
}

namespace {

bool Entre(S s, std::initializer_list<S> estados) {
    for (S e : estados)
        if (e == s) return true;
    return false;
}

}  // namespace

// A rejected note has one reservation open to it, chosen by the flag: without it Reserva leaves
// from state 3 and ReservaMesmaDPS does not, with it the reverse.
bool SaiDe(TMudancaSituacao m, TEstadoNFSe de) {
    using M = TMudancaSituacao;
    const bool reenvio = de.Reenvio == TReenvioDPS::MesmaDPS;
    // The flag lives only in states 1 and 3: a note elsewhere that carries it is left alone.
    if (reenvio && !Entre(de.Situacao, {S::Transmitindo, S::Rejeitada})) return false;
    switch (m) {
        case M::Reserva:
            return Entre(de.Situacao, {S::Rascunho, S::Rejeitada}) && !reenvio;
        case M::ReservaMesmaDPS:
            return de.Situacao == S::Rejeitada && reenvio;
        case M::Devolucao:
        case M::Liberacao:
            return de.Situacao == S::Transmitindo;
        case M::Resposta:
            return de.Situacao != S::Rascunho;
        case M::Cancelamento:
            // Cancelada is accepted as a start so that recording a cancellation twice is no error;
            // the note stays in state 4.
            return Entre(de.Situacao, {S::Autorizada, S::Cancelada});
        case M::DesfazCancelamento:
            return de.Situacao == S::Cancelada;
        case M::Importacao:
            return Entre(de.Situacao, {S::Rascunho, S::Transmitindo, S::Rejeitada});
    }
    return false;
}

bool TransicaoPermitida(TMudancaSituacao m, TEstadoNFSe de, TSituacaoNFSe para) {
    using M = TMudancaSituacao;
    // The cases below look mostly at the destination, so the start must be checked first. Without
    // this line Reserva would take an authorised note back to Transmitindo.
    if (!SaiDe(m, de)) return false;
    switch (m) {
        case M::Reserva:
        case M::ReservaMesmaDPS:
            return para == S::Transmitindo;
        // A flagged note in state 1 can return only to Rejeitada; an unflagged one may have come
        // from either state, so both are accepted.
        case M::Devolucao:
            // Back to the state before the reservation; a draft never carries the flag.
            return para == S::Rejeitada || (para == S::Rascunho && de.Reenvio == TReenvioDPS::NovoNumero);
        case M::Resposta:
            // A query stores the state the note has; only a note waiting for its answer moves.
            return para == de.Situacao ||
                   (de.Situacao == S::Transmitindo && Entre(para, {S::Autorizada, S::Rejeitada, S::Cancelada}));
        case M::Liberacao:
            return para == S::Rejeitada;
        case M::Cancelamento:
            return para == S::Cancelada;
        case M::DesfazCancelamento:
            return para == S::Autorizada;
        case M::Importacao:
            return Entre(para, {S::Autorizada, S::Cancelada});
    }
    return false;
}

// Does not check the change itself, so ask TransicaoPermitida first. One path through it:
// Liberacao sets the flag on a note going from 1 to 3, ReservaMesmaDPS keeps it on the way back to
// 1, and a Resposta that ends in Autorizada clears it.
TReenvioDPS ReenvioApos(TMudancaSituacao m, TEstadoNFSe de, TSituacaoNFSe para) {
    using M = TMudancaSituacao;
    switch (m) {
        case M::Liberacao:
            return TReenvioDPS::MesmaDPS;
        case M::ReservaMesmaDPS:
        case M::Devolucao:
            return de.Reenvio;
        case M::Resposta:
            // Without an answer the DPS may still be at the service; any answer settles it.
            return para == S::Transmitindo ? de.Reenvio : TReenvioDPS::NovoNumero;
        case M::Cancelamento:
        case M::Reserva:
        case M::DesfazCancelamento:
        case M::Importacao:
            return TReenvioDPS::NovoNumero;
    }
    return TReenvioDPS::NovoNumero;
}

bool TransicaoPermitida(TSituacaoNFSe de, TSituacaoNFSe para) {
    using M = TMudancaSituacao;
    // Tries the eight changes with both flags, because the caller gives only states. Transmitindo
    // to Rascunho, for example, passes only as Devolucao with NovoNumero. A new change must be
    // added to this list too, or this question ignores it.
    for (M m : {M::Reserva, M::ReservaMesmaDPS, M::Devolucao, M::Resposta, M::Liberacao, M::Cancelamento,
                M::DesfazCancelamento, M::Importacao})
        for (TReenvioDPS r : {TReenvioDPS::NovoNumero, TReenvioDPS::MesmaDPS})
            if (TransicaoPermitida(m, TEstadoNFSe{de, r}, para)) return true;
    return false;
}

std::optional<TAcao> AcaoDoCodigo(std::int32_t codigo) {
    // Zero is a valid code and gives Nenhuma, which is not the same as the empty result for an
    // unknown number.
    if (codigo < Codigo(TAcao::Nenhuma) || codigo > Codigo(TAcao::Reativar)) return std::nullopt;
    return static_cast<TAcao>(codigo);
}

}  // namespace foundation
