#pragma once
// The life cycle of a stored note and the action codes of the editors and models.
//
// A note lives in one of five states, kept as a number in column SITUACAO of table NFSE
// (the numbers are stored: never renumber them):
//
//   0 Rascunho ──reserve the DPS number──▶ 1 Transmitindo ──stored result──▶ 2 Autorizada
//   3 Rejeitada ─reserve the DPS number──▶ 1                 ──stored result──▶ 3 Rejeitada
//   1 ──no answer from the API: stays 1; query by DPS identifier──▶ 2 or 3
//   1 ──released by the user after checking the national issuer──▶ 3
//   2 ──cancellation, or a query that finds one──▶ 4 Cancelada
//
// A save or a query may also store a note in the state it already has. Everything the
// screens and controllers decide from a state is asked here, never by comparing numbers.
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

// The number stored in column SITUACAO (and carried by TRetornoNFSe::Situacao).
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

// Whether the life cycle lets a stored note go from one state to the other (the same state
// included: a save or a query that changes nothing).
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
