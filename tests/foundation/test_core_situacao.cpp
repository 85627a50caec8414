// The life cycle of a stored note: what each state allows, the moves between states, and
// the names and colours the lists show.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "foundation/KovrSituacao.h"
#include "foundation/KovrTypes.h"

using namespace foundation;

namespace {

using S = TSituacaoNFSe;

// Tables of expected values are run against the free functions that rule the life cycle of a note.
// Stored numbers are first turned into states and names, then checked for what each state permits.
// Moves are tested at two levels: from state to state alone, and for a given change together with
// the resend flag. Numbers outside 0 to 4 are included because most of the functions take the bare
// stored number and must answer for an unknown one too. The tests share no data and can run in any
// order.
TEST(Situacao, NumerosGuardadosENomes) {
    struct Caso {
        std::int32_t codigo;
        std::optional<S> estado;
        const char* nome;
    };
    // -1 and 5 lie just outside the valid range: they yield no state and the name "-", not an
    // error.
    const Caso casos[] = {
        {0, S::Rascunho, "Rascunho"},   {1, S::Transmitindo, "Transmitindo"}, {2, S::Autorizada, "Autorizada"},
        {3, S::Rejeitada, "Rejeitada"}, {4, S::Cancelada, "Cancelada"},       {-1, std::nullopt, "-"},
        {5, std::nullopt, "-"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(SituacaoNFSe(c.codigo), c.estado);
        EXPECT_EQ(NomeSituacao(c.codigo), c.nome);
        if (c.estado) {
            EXPECT_EQ(Codigo(*c.estado), c.codigo);
        }
    }
}

// The state a note takes from each verdict of the national tools.
TEST(Situacao, EstadoDeCadaVeredito) {
    using V = TVereditoSefin;
    // No response is not a refusal: the note stays in Transmitindo, because its outcome is still
    // unknown.
    const std::pair<V, S> casos[] = {
        {V::Autorizada, S::Autorizada},
        {V::Cancelada, S::Cancelada},
        {V::Recusada, S::Rejeitada},
        {V::SemResposta, S::Transmitindo},
    };
    for (const auto& [veredito, estado] : casos) {
        SCOPED_TRACE(static_cast<int>(veredito));
        EXPECT_EQ(SituacaoDoVeredito(veredito), estado);
    }
    // A result nobody filled in is a refusal.
    EXPECT_EQ(SituacaoDoVeredito(TRetornoNFSe{}.Veredito), S::Rejeitada);
}

TEST(Situacao, OQueCadaEstadoPermite) {
    // Columns: alterar, transmitir, excluir, consultar, consulta pela DPS, cancelar, e-mail,
    // emitida (arquivos do contador), pendente (lista do contador).
    struct Caso {
        std::int32_t codigo;
        bool alt, trans, exc, cons, dps, canc, email, emit, pend;
    };
    // Every known state is either issued or pending, never both: 2 and 4 are issued, 0, 1 and 3
    // pending. A rejected note can be changed and sent again but not deleted. The unknown codes 7
    // and -1 permit nothing and appear in neither list.
    const Caso casos[] = {
        {0, true, true, true, false, false, false, false, false, true},
        {1, false, false, false, true, true, false, false, false, true},
        {2, false, false, false, true, false, true, true, true, false},
        {3, true, true, false, true, false, false, false, false, true},
        {4, false, false, false, true, false, false, false, true, false},
        {7, false, false, false, false, false, false, false, false, false},
        {-1, false, false, false, false, false, false, false, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        EXPECT_EQ(PodeAlterar(c.codigo), c.alt);
        EXPECT_EQ(PodeTransmitir(c.codigo), c.trans);
        EXPECT_EQ(PodeExcluir(c.codigo), c.exc);
        EXPECT_EQ(PodeConsultar(c.codigo), c.cons);
        EXPECT_EQ(ConsultaPorIdDPS(c.codigo), c.dps);
        EXPECT_EQ(PodeCancelar(c.codigo), c.canc);
        EXPECT_EQ(PodeEnviarEmail(c.codigo), c.email);
        EXPECT_EQ(NotaEmitida(c.codigo), c.emit);
        EXPECT_EQ(NotaPendente(c.codigo), c.pend);
    }
}

// The matrix is the union of the moves that the next test lists per change, so a move added to one
// table must be added to the other. For example, Rascunho to Cancelada is true only because of
// Importacao, and only Transmitindo leads back to Rascunho.
TEST(Situacao, TransicoesDoCiclo) {
    // Row: from; column: to (0 Rascunho .. 4 Cancelada).
    const bool permitida[5][5] = {
        {false, true, true, false, true},   // reserved for sending, or completed by an import
        {true, true, true, true, true},     // given back, the answer (or none), the release
        {false, false, true, false, true},  // a query stores it again, a cancellation
        {false, true, true, true, true},    // reserved again, a query, completed by an import
        {false, false, true, false, true},  // a cancellation without the service's event undone
    };
    for (int de = 0; de < 5; ++de)
        for (int para = 0; para < 5; ++para)
            EXPECT_EQ(TransicaoPermitida(static_cast<S>(de), static_cast<S>(para)), permitida[de][para])
                << NomeSituacao(de) << " -> " << NomeSituacao(para);
}

// Each change of the program over every state, with and without the resend flag, and every
// state it could go to: only the listed ones are allowed, each leaving the flag as listed.
TEST(Situacao, CadaMudancaSoNasTransicoesDaTabela) {
    using M = TMudancaSituacao;
    // N and R stand for the two values of the resend flag. Only Transmitindo and Rejeitada occur
    // below with R as the starting flag; any other state with R must be refused for every change.
    constexpr auto N = TReenvioDPS::NovoNumero;
    constexpr auto R = TReenvioDPS::MesmaDPS;
    // One allowed move: the state and flag before it, the state after it, and in depois the flag
    // that ReenvioApos must give.
    struct Permitida {
        S de;
        TReenvioDPS reenvio;
        S para;
        TReenvioDPS depois;
    };
    struct Caso {
        M mudanca;
        std::vector<Permitida> permitidas;
    };
    // Liberacao always sets R, and from there Reserva is refused: only ReservaMesmaDPS sends the
    // note again. A Resposta that leaves the note in Transmitindo keeps the flag, while one that
    // settles it clears it: Transmitindo with R goes to Autorizada with N. Devolucao with R may
    // return only to Rejeitada, not to Rascunho.
    const Caso casos[] = {
        {M::Reserva, {{S::Rascunho, N, S::Transmitindo, N}, {S::Rejeitada, N, S::Transmitindo, N}}},
        {M::ReservaMesmaDPS, {{S::Rejeitada, R, S::Transmitindo, R}}},
        {M::Devolucao,
         {{S::Transmitindo, N, S::Rascunho, N},
          {S::Transmitindo, N, S::Rejeitada, N},
          {S::Transmitindo, R, S::Rejeitada, R}}},
        {M::Resposta,
         {{S::Transmitindo, N, S::Transmitindo, N},
          {S::Transmitindo, R, S::Transmitindo, R},
          {S::Transmitindo, N, S::Autorizada, N},
          {S::Transmitindo, R, S::Autorizada, N},
          {S::Transmitindo, N, S::Rejeitada, N},
          {S::Transmitindo, R, S::Rejeitada, N},
          {S::Transmitindo, N, S::Cancelada, N},
          {S::Transmitindo, R, S::Cancelada, N},
          {S::Autorizada, N, S::Autorizada, N},
          {S::Rejeitada, N, S::Rejeitada, N},
          {S::Rejeitada, R, S::Rejeitada, N},
          {S::Cancelada, N, S::Cancelada, N}}},
        {M::Liberacao, {{S::Transmitindo, N, S::Rejeitada, R}, {S::Transmitindo, R, S::Rejeitada, R}}},
        {M::Cancelamento, {{S::Autorizada, N, S::Cancelada, N}, {S::Cancelada, N, S::Cancelada, N}}},
        {M::DesfazCancelamento, {{S::Cancelada, N, S::Autorizada, N}}},
        {M::Importacao,
         {{S::Rascunho, N, S::Autorizada, N},
          {S::Rascunho, N, S::Cancelada, N},
          {S::Transmitindo, N, S::Autorizada, N},
          {S::Transmitindo, N, S::Cancelada, N},
          {S::Transmitindo, R, S::Autorizada, N},
          {S::Transmitindo, R, S::Cancelada, N},
          {S::Rejeitada, N, S::Autorizada, N},
          {S::Rejeitada, N, S::Cancelada, N},
          {S::Rejeitada, R, S::Autorizada, N},
          {S::Rejeitada, R, S::Cancelada, N}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(NomeMudanca(c.mudanca)));
        // Five states, two flags and five targets make 50 combinations for each of the eight
        // changes, so a move allowed by mistake fails just as a missing one does.
        for (int de = 0; de < 5; ++de)
            for (TReenvioDPS reenvio : {N, R})
                for (int para = 0; para < 5; ++para) {
                    const TEstadoNFSe origem{static_cast<S>(de), reenvio};
                    // Stays null when the combination is not listed, and null is then the expected
                    // refusal.
                    const Permitida* p = nullptr;
                    for (const auto& x : c.permitidas)
                        if (x.de == origem.Situacao && x.reenvio == reenvio && x.para == static_cast<S>(para)) p = &x;
                    SCOPED_TRACE(std::string(NomeSituacao(de)) + (reenvio == R ? " (reenvio)" : "") + " -> " +
                                 std::string(NomeSituacao(para)));
                    EXPECT_EQ(TransicaoPermitida(c.mudanca, origem, static_cast<S>(para)), p != nullptr);
                    // The flag after a move is compared only for allowed moves; the table holds no
                    // value for the others.
                    if (p) {
                        EXPECT_EQ(ReenvioApos(c.mudanca, origem, p->para), p->depois);
                    }
                }
    }
}

TEST(Situacao, CoresDaListaEDaLinhaDeStatus) {
    struct Caso {
        std::int32_t codigo;
        // Empty when the row keeps its ordinary colours; otherwise the background first, then the
        // font.
        std::optional<std::pair<std::uint32_t, std::uint32_t>> linha;
        std::uint32_t status;
    };
    // The status colour exists for every code, even the unknown 9, but the row pair does not: 0
    // and 9 have none. The two need not agree: for 3 the row font is 0x0030C0 and the status
    // 0x0000FF.
    const Caso casos[] = {
        {0, std::nullopt, 0x0000FF},
        {1, std::make_pair(0xF5C9A9u, 0x800000u), 0x800000},
        {2, std::make_pair(0xEFFBEFu, 0x008000u), 0x008000},
        {3, std::make_pair(0xA9C9F5u, 0x0030C0u), 0x0000FF},
        {4, std::make_pair(0xA9A9F5u, 0x000080u), 0x800000},
        {9, std::nullopt, 0x800000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.codigo);
        auto cores = CoresLinhaSituacao(c.codigo);
        // Must stop the test on a mismatch, because the lines below read c.linha, which may be
        // empty.
        ASSERT_EQ(cores.has_value(), c.linha.has_value());
        if (cores) {
            EXPECT_EQ(cores->Fundo, c.linha->first);
            EXPECT_EQ(cores->Fonte, c.linha->second);
        }
        EXPECT_EQ(CorStatusSituacao(c.codigo), c.status);
    }
}

TEST(Situacao, CodigosDasAcoes) {
    EXPECT_EQ(Codigo(TAcao::Incluir), 1);
    EXPECT_EQ(Codigo(TAcao::Alterar), 2);
    EXPECT_EQ(Codigo(TAcao::Inativar), 3);
    EXPECT_EQ(Codigo(TAcao::Reativar), 4);
    // Converts each code to an action and back. Code 0 is valid as well, though not named above; 5
    // and -1 give no action.
    for (int c = 0; c <= 4; ++c) EXPECT_EQ(Codigo(*AcaoDoCodigo(c)), c);
    EXPECT_FALSE(AcaoDoCodigo(5));
    EXPECT_FALSE(AcaoDoCodigo(-1));
}

}  // namespace
