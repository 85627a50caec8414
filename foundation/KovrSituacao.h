#pragma once
// The life cycle of a stored note and the action codes of the editors and models.
//
// A note lives in one of five states, kept as a number in column SITUACAO of table NFSE
// (the numbers are stored: never renumber them), and a resend flag beside it, kept in
// column REENVIA_DPS (TReenvioDPS). Every change of a stored note's state is one of the
// changes of TMudancaSituacao, and TransicaoPermitida says from which state to which each
// may go:
//
//   Reserva            0 Rascunho, 3 Rejeitada (no resend flag) ──a new DPS number──▶ 1
//   ReservaMesmaDPS    3 with the resend flag ──the DPS as it was numbered──▶ 1 (flag kept)
//   Devolucao          1 ──the DPS never left this machine──▶ the state before: 0 or 3
//   Resposta           1 ──the service's answer──▶ 1 (no answer), 2, 3, or 4 (the NFS-e
//                        merged with a row already cancelled); a query stores 1 to 4 again
//   Liberacao          1 ──no definitive answer about the DPS──▶ 3 with the resend flag
//   Cancelamento       2 ──the service's cancellation──▶ 4; 4 again on a cancelled note
//   DesfazCancelamento 4 ──a cancellation recorded without the service's signed event,
//                        which the service has as authorised──▶ 2
//   Importacao         0, 1, 3 ──completed by the note's own imported NFS-e──▶ 2 or 4
//
// Any other change is refused. Everything the screens and controllers decide from a state
// is asked here, never by comparing numbers.
#include <cstdint>
#include <optional>
#include <string_view>

namespace foundation {

enum class TSituacaoNFSe : std::int32_t {
    Rascunho = 0,
    Transmitindo = 1,
    Autorizada = 2,
    Rejeitada = 3,
    Cancelada = 4,
};

// The number stored in column SITUACAO.
constexpr std::int32_t Codigo(TSituacaoNFSe s) { return static_cast<std::int32_t>(s); }
// The state of a stored number; empty for a number that is no state.
std::optional<TSituacaoNFSe> SituacaoNFSe(std::int32_t Codigo);

// The state's name as the lists show it: "Rascunho", "Transmitindo", "Autorizada",
// "Rejeitada", "Cancelada"; "-" for a number that is no state.
std::string_view NomeSituacao(TSituacaoNFSe s);
std::string_view NomeSituacao(std::int32_t Codigo);

// Colours as the platform writes them: 0x00BBGGRR (red in the low byte).
struct TCoresSituacao {
    std::uint32_t Fundo;  // row background
    std::uint32_t Fonte;  // row text
};
// The colours of a row of the note list; empty for a draft or a number that is no state
// (the grid's own colours).
std::optional<TCoresSituacao> CoresLinhaSituacao(std::int32_t Codigo);
// The font colour of the status line: red for a draft or a rejected note, green for an
// authorised one, navy for any other number.
std::uint32_t CorStatusSituacao(std::int32_t Codigo);

// The questions of the screens and controllers. Each takes the stored number, so a row of
// a list or an entity is asked directly; a number that is no state allows nothing.
bool PodeAlterar(std::int32_t Codigo);       // edit the note and its items: 0 or 3
bool PodeTransmitir(std::int32_t Codigo);    // reserve a DPS number and send: 0 or 3
bool PodeExcluir(std::int32_t Codigo);       // delete: 0 only
bool PodeConsultar(std::int32_t Codigo);     // query the national API: 1 to 4
bool ConsultaPorIdDPS(std::int32_t Codigo);  // the query looks for the DPS, not the key: 1
bool PodeCancelar(std::int32_t Codigo);      // cancel at the national API: 2 (with a key)
bool PodeEnviarEmail(std::int32_t Codigo);   // e-mail to the taker: 2
bool NotaEmitida(std::int32_t Codigo);       // an issued NFS-e (the accountant's files): 2 or 4
bool NotaPendente(std::int32_t Codigo);      // not issued yet (the accountant's pending list): 0, 1, 3

// The resend flag (column REENVIA_DPS): the note's DPS may be at the service, so the next
// transmission sends that DPS again, with its series, number and identifier, instead of
// taking a new number (the service refuses a second DPS of one identifier, so the note
// cannot become two NFS-e). Only a note in state 1 or 3 carries it.
enum class TReenvioDPS : bool {
    NovoNumero = false,
    MesmaDPS = true,
};

// A stored note's place in the life cycle: its state and its resend flag.
struct TEstadoNFSe {
    TSituacaoNFSe Situacao = TSituacaoNFSe::Rascunho;
    TReenvioDPS Reenvio = TReenvioDPS::NovoNumero;
    friend bool operator==(const TEstadoNFSe&, const TEstadoNFSe&) = default;
};

// The changes of state the program makes (see the table above).
enum class TMudancaSituacao {
    Reserva,
    ReservaMesmaDPS,
    Devolucao,
    Resposta,
    Liberacao,
    Cancelamento,
    DesfazCancelamento,
    Importacao,
};
// The change as the user reads it in a refusal: "a reserva do número da DPS", ...
std::string_view NomeMudanca(TMudancaSituacao m);

// Whether the change leaves from that state (whatever state it goes to).
bool SaiDe(TMudancaSituacao Mudanca, TEstadoNFSe De);
// Whether the change may take a note from one state to the other.
bool TransicaoPermitida(TMudancaSituacao Mudanca, TEstadoNFSe De, TSituacaoNFSe Para);
// The resend flag the note has after an allowed change.
TReenvioDPS ReenvioApos(TMudancaSituacao Mudanca, TEstadoNFSe De, TSituacaoNFSe Para);
// Whether some change of the program takes a stored note from one state to the other.
bool TransicaoPermitida(TSituacaoNFSe De, TSituacaoNFSe Para);

// Action codes handed to an editor and to the models' acao(): 1 new, 2 edit,
// 3 deactivate, 4 reactivate (0: none handed over). The numbers are those the main window
// passes to its screens.
enum class TAcao : std::int32_t {
    Nenhuma = 0,
    Incluir = 1,
    Alterar = 2,
    Inativar = 3,
    Reativar = 4,
};
constexpr std::int32_t Codigo(TAcao a) { return static_cast<std::int32_t>(a); }
// The action of a number; empty for a number that is no action.
std::optional<TAcao> AcaoDoCodigo(std::int32_t Codigo);

}  // namespace foundation
