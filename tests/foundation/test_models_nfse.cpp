// The note model against a real database: DPS numbering, the states a note goes
// through, results stored, copies, deletions and the list of a period.
#include <atomic>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "foundation/KovrIdDPS.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/model_nfse.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "test_models_apoio.h"

using namespace foundation;
using platform::Currency;

namespace {

// Takes notes through their life cycle and checks what is stored after each step. A test saves a
// draft through the model, forces another state by SQL where it needs one, calls one operation and
// reads the row back through a new model or plain SQL. Numbering rests on one CONFIG row,
// NF_NUMERO_NFSE, which holds the next number to give: a reservation takes it, moves the row on by
// one and puts the note in state 1. The other states are 0 draft, 2 authorized, 3 rejected and 4
// cancelled. Time comes from a clock the fixture installs, so emission dates can be foretold.
class NotaModelo : public apoio::BancoTeste {
  protected:
    // Kept as a member so that a test can move the time with Set after the clock is installed.
    std::shared_ptr<platform::FixedClock> relogio_ =
        std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 3, 10, 14, 30, 0));

    void SetUp() override {
        apoio::BancoTeste::SetUp();
        platform::SetClock(relogio_);
    }
    void TearDown() override {
        // Undone in the reverse order of SetUp, so the frozen time does not stay installed for the
        // tests of other fixtures.
        platform::SetClock(nullptr);
        apoio::BancoTeste::TearDown();
    }

    // A draft saved through the model, in the given state.
    std::int32_t Nota(int situacao = 0, const std::string& tomador = "FULANO") {
        auto m = CriaNFSeModel();
        auto n = m->novo();
        n->SetTomadorNome(tomador);
        n->SetTomadorDoc("52998224725");
        std::int32_t id = 0;
        EXPECT_TRUE(m->acao(TAcao::Incluir).entidade(n).salvar(id));
        // Only the state column is touched. A note forced to 2 therefore has no key, number or
        // message, unlike one that got there through the model.
        if (situacao != 0)
            Executa("UPDATE NFSE SET SITUACAO = " + std::to_string(situacao) + " WHERE ID = " + std::to_string(id));
        return id;
    }
    static void DefineConfig(const std::string& campo, const std::string& valor) {
        TKovrDB db;
        db.setConfig(campo, valor);
    }
};

}  // namespace

TEST_F(NotaModelo, ReservaONumeroDoContadorEMudaANotaNoMesmoCommit) {
    struct Caso {
        const char* serie;
        int esperada;
    };
    // An empty, zero or non-numeric series falls back to 1; a valid one is used as it is.
    for (const Caso& c : {Caso{"", 1}, Caso{"0", 1}, Caso{"abc", 1}, Caso{"7", 7}}) {
        DefineConfig("NF_SERIE_NFSE", c.serie);
        // Set again for each case, since the reservation of the previous one left the counter at
        // 42.
        DefineConfig("NF_NUMERO_NFSE", "41");
        std::int32_t id = Nota();
        // The note the reservation hands back is the one it stored.
        std::shared_ptr<INFSe> reservada;
        ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id, reservada)) << c.serie;
        ASSERT_TRUE(reservada) << c.serie;
        EXPECT_EQ(Contador(), "42");
        auto lida = CriaNFSeModel()->find(id);
        // The object handed back and the stored row must agree, because a caller may go on with
        // the first without reading the note again.
        for (const auto& n : {reservada, lida}) {
            EXPECT_EQ(n->GetID(), id);
            EXPECT_EQ(n->GetSituacao(), 1);
            EXPECT_EQ(n->GetNumeroDPS(), 41);
            EXPECT_EQ(n->GetSerieDPS(), c.esperada);
            EXPECT_EQ(n->GetIdDPS(), MontaIdDPS(CodMunicEmpresa, CNPJEmpresa, "", c.esperada, 41));
            // The emission is set one minute before the clock, 14:29 for 14:30. Dates count in
            // days, so the tolerance of 1e-6 is less than a tenth of a second.
            EXPECT_NEAR(n->GetDataEmissao(), platform::EncodeDateTime(2026, 3, 10, 14, 29, 0), 1e-6);
            EXPECT_EQ(n->GetMensagem(), "");
            EXPECT_EQ(n->GetTomadorNome(), "FULANO");
            EXPECT_EQ(n->GetProducao(), lida->GetProducao());
        }
    }
}

TEST_F(NotaModelo, NotaForaDeRascunhoOuRejeitadaNaoGastaNumero) {
    DefineConfig("NF_NUMERO_NFSE", "41");
    for (int situacao : {1, 2, 4}) {
        std::int32_t id = Nota(situacao);
        // Starts out holding a note, so the check below proves that a refused reservation empties
        // the pointer and does not just leave it alone.
        std::shared_ptr<INFSe> reservada = CriaNFSeModel()->novo();
        EXPECT_FALSE(CriaNFSeModel()->reservaDPS(id, reservada)) << situacao;
        EXPECT_FALSE(reservada) << situacao;
        // A refusal must not move the counter, or the numbering would have a gap for a DPS that
        // never existed.
        EXPECT_EQ(Contador(), "41");
        EXPECT_EQ(CriaNFSeModel()->find(id)->GetNumeroDPS(), 0);
    }
    EXPECT_FALSE(CriaNFSeModel()->reservaDPS(999));  // no such note
    EXPECT_EQ(Contador(), "41");
}

// A note the service refused takes the next number; one released without a definitive
// answer (its DPS may be at the service) goes again with the number it had.
TEST_F(NotaModelo, RejeitadaRecebeONumeroSeguinte) {
    DefineConfig("NF_NUMERO_NFSE", "41");
    std::int32_t id = Nota();
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id));
    // Moves the note from 1 to 3 and marks its DPS to be sent again. That mark, not the state, is
    // what makes the next reservation keep number 41.
    ASSERT_TRUE(CriaNFSeModel()->liberaReenvio(id, "sem resposta"));
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), 3);
    std::shared_ptr<INFSe> reservada;
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id, reservada));
    ASSERT_TRUE(reservada);
    EXPECT_EQ(reservada->GetSituacao(), 1);
    EXPECT_EQ(reservada->GetNumeroDPS(), 41);
    // The DPS identifier is also the old one, so the service can recognise a DPS it may already
    // have received.
    EXPECT_EQ(reservada->GetIdDPS(), CriaNFSeModel()->find(id)->GetIdDPS());
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetNumeroDPS(), 41);
    // The second reservation took nothing from the counter, which still stands where the first one
    // left it.
    EXPECT_EQ(Contador(), "42");
    TRetornoNFSe recusa;
    recusa.Veredito = TVereditoSefin::Recusada;
    recusa.Mensagem = "E0312 - recusada";
    // A definite refusal also leads to state 3 but drops the resend mark, so the reservation that
    // follows takes 42 and moves the counter to 43.
    ASSERT_TRUE(CriaNFSeModel()->gravaRetorno(id, recusa));
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id));
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetNumeroDPS(), 42);
    EXPECT_EQ(Contador(), "43");
}

TEST_F(NotaModelo, ContadorVazioComecaEmUm) {
    // With no counter row at all the first number is 1, and the row is created holding 2.
    Executa("DELETE FROM CONFIG WHERE CAMPO = 'NF_NUMERO_NFSE'");
    std::int32_t id = Nota();
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id));
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetNumeroDPS(), 1);
    EXPECT_EQ(Contador(), "2");
}

TEST_F(NotaModelo, ContadorInvalidoFalhaSemMudarNada) {
    DefineConfig("NF_NUMERO_NFSE", "4x1");
    std::int32_t id = Nota();
    try {
        CriaNFSeModel()->reservaDPS(id);
        // Reached only if the reservation returns, whatever its result: an unreadable counter has
        // to raise and not just answer false.
        FAIL() << "a reserva deveria falhar";
    } catch (const std::exception& e) {
        // The parts of the error text are joined by a carriage return alone. A line feed after it
        // would show at the start of the second part and break the comparison.
        auto linhas = platform::Split(e.what(), '\r');
        ASSERT_GE(linhas.size(), 3u);
        EXPECT_EQ(linhas[0], "TNFSeModel - reservaDPS: Linha: 505");
        EXPECT_EQ(linhas[1], "Erro ao reservar o número da DPS!");
        // Just the prefix is compared, since the rest is the text of the underlying error.
        EXPECT_EQ(linhas[2].rfind("Erro: ", 0), 0u);
    }
    // The unreadable value stays as it was typed and the note is still a draft, so the
    // transmission can be tried again once the setting is corrected.
    EXPECT_EQ(Contador(), "4x1");
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), 0);
}

TEST_F(NotaModelo, ReservaNoPrimeiroMinutoDoDiaFicaNaMeiaNoite) {
    // One minute before 00:00:30 would be 23:59:30 of the day before. The emission is held at
    // midnight so that the note keeps its day.
    relogio_->Set(platform::EncodeDateTime(2026, 3, 10, 0, 0, 30));
    std::int32_t id = Nota();
    ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id));
    EXPECT_NEAR(CriaNFSeModel()->find(id)->GetDataEmissao(), platform::EncodeDate(2026, 3, 10), 1e-6);
}

TEST_F(NotaModelo, ReservasSimultaneasRecebemNumerosDistintos) {
    DefineConfig("NF_NUMERO_NFSE", "100");
    constexpr int N = 6;
    std::vector<std::int32_t> ids;
    for (int i = 0; i < N; ++i) ids.push_back(Nota());
    // Integers and not booleans: a vector of bool packs its elements into shared bytes, and
    // threads writing neighbouring ones would race.
    std::vector<int> ok(N, 0);
    std::vector<std::string> erros(N);
    std::vector<std::thread> threads;
    for (int i = 0; i < N; ++i)
        threads.emplace_back([&, i] {
            // An exception that leaves a thread's function ends the whole program, so it is caught
            // here and its text shown by the check after the join.
            try {
                ok[i] = CriaNFSeModel()->reservaDPS(ids[i]);
            } catch (const std::exception& e) {
                erros[i] = e.what();
            }
        });
    for (auto& t : threads) t.join();
    std::set<int> numeros;
    for (int i = 0; i < N; ++i) {
        EXPECT_TRUE(ok[i]) << erros[i];
        numeros.insert(CriaNFSeModel()->find(ids[i])->GetNumeroDPS());
    }
    // Six different numbers with 100 as the lowest and 105 as the highest leave no room for a gap
    // or a repeat, and the counter ends at 106.
    EXPECT_EQ(numeros.size(), static_cast<std::size_t>(N));
    EXPECT_EQ(*numeros.begin(), 100);
    EXPECT_EQ(*numeros.rbegin(), 100 + N - 1);
    EXPECT_EQ(Contador(), std::to_string(100 + N));
}

// A reservation left open until its signed DPS is kept counts only once that DPS is committed
// with it: ended any other way, the note and the counter are as they were (the DPS never
// left), and a reservation of another note made meanwhile waits for it and takes the number
// that follows from how it ended.
TEST_F(NotaModelo, ReservaAbertaSoValeComADPSGuardada) {
    // Guarda commits the reservation with the signed XML, Descarta destroys the object without a
    // word, and Desfaz undoes it and leaves a reason on the note.
    enum class Fim { Guarda, Descarta, Desfaz };
    struct Caso {
        const char* nome;
        Fim fim;
        bool reenvio;  // a refused note whose DPS goes again with its number
    };
    const std::string xml = "<DPS><infDPS Id=\"x\"/><Signature/></DPS>";
    for (const Caso& c : {Caso{"guardada", Fim::Guarda, false}, Caso{"descartada", Fim::Descarta, false},
                          Caso{"desfeita", Fim::Desfaz, false}, Caso{"reenvio guardado", Fim::Guarda, true},
                          Caso{"reenvio desfeito", Fim::Desfaz, true}}) {
        SCOPED_TRACE(c.nome);
        DefineConfig("NF_NUMERO_NFSE", "41");
        const std::int32_t id = Nota(), outra = Nota();
        // Prepares a note in state 3 that already owns number 41, with the counter at 42.
        if (c.reenvio) {
            ASSERT_TRUE(CriaNFSeModel()->reservaDPS(id));
            ASSERT_TRUE(CriaNFSeModel()->liberaReenvio(id, "sem resposta"));
        }
        // Taken after the preparation, so that "as it was" means state 3 with number 41 in the
        // resend cases and a plain draft in the others.
        const auto antes = CriaNFSeModel()->find(id);
        const std::string contadorAntes = Contador();
        std::shared_ptr<INFSe> reservada;
        auto aberta = CriaNFSeModel()->abreReservaDPS(id, reservada);
        ASSERT_TRUE(aberta);
        ASSERT_TRUE(reservada);
        EXPECT_EQ(reservada->GetSituacao(), 1);
        // The same number by two routes: a new note reads it from the counter, a resend brings its
        // own.
        EXPECT_EQ(reservada->GetNumeroDPS(), 41);
        // Not committed: what others read is still the note as it was.
        EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), antes->GetSituacao());
        // Another reservation at the same time, on a connection of its own.
        bool okOutra = false;
        std::string erroOutra;
        // It must run on another thread. It waits for the open reservation to end, and on this
        // thread the switch below that ends it would never be reached.
        std::thread t([&] {
            try {
                okOutra = CriaNFSeModel()->reservaDPS(outra);
            } catch (const std::exception& e) {
                erroOutra = e.what();
            }
        });
        switch (c.fim) {
            case Fim::Guarda:
                aberta->Guarda(xml);
                EXPECT_TRUE(aberta->Guardada());
                break;
            case Fim::Descarta:
                // Dropping the object is all that happens here, so its destruction has to give the
                // number back.
                aberta.reset();
                break;
            case Fim::Desfaz:
                aberta->Desfaz("recusada pelo programa");
                EXPECT_FALSE(aberta->Guardada());
                break;
        }
        // Lets go of the reservation before the join, since the other thread may be waiting for
        // it. On a pointer already emptied this does nothing.
        aberta.reset();
        t.join();
        ASSERT_TRUE(okOutra) << erroOutra;
        const auto depois = CriaNFSeModel()->find(id);
        // Looked up by the identifier the reservation had, even when it was undone, to show that
        // no DPS was kept under it.
        const auto dps = CriaNFSeModel()->dpsEnviadas(id, reservada->GetIdDPS());
        const bool guardada = c.fim == Fim::Guarda;
        EXPECT_EQ(depois->GetSituacao(), guardada ? 1 : antes->GetSituacao());
        EXPECT_EQ(depois->GetNumeroDPS(), guardada ? 41 : antes->GetNumeroDPS());
        EXPECT_EQ(depois->GetIdDPS(), guardada ? reservada->GetIdDPS() : antes->GetIdDPS());
        EXPECT_EQ(dps, guardada ? std::vector<std::string>{xml} : std::vector<std::string>{});
        // Undoing stores its reason although the reservation itself is rolled back. Keeping clears
        // the message, and discarding leaves the earlier one.
        EXPECT_EQ(depois->GetMensagem(), c.fim == Fim::Desfaz ? "recusada pelo programa" : guardada ? "" : antes->GetMensagem());
        // The other note took the number the counter had once this one ended.
        const std::int64_t seguinte = std::stoll(contadorAntes) + (guardada && !c.reenvio ? 1 : 0);
        // New note kept: the counter goes from 41 to 42 and the other note gets 42. New note
        // dropped: the other gets 41. In a resend the counter was already at 42 and is not moved
        // by it, so the other gets 42 either way.
        EXPECT_EQ(CriaNFSeModel()->find(outra)->GetNumeroDPS(), seguinte);
        EXPECT_EQ(Contador(), std::to_string(seguinte + 1));
        // Stops at the first case that fails, so its messages are not buried under those of the
        // cases after it.
        if (HasFailure()) break;
    }
}

// The first two transmissions on a new database, at once from two connections: each gets
// its own number, and the counter is one row (a second one would stop every reservation
// after them). Several rounds, since the two must meet.
TEST_F(NotaModelo, PrimeirasReservasSimultaneasDeixamUmSoContador) {
    for (int rodada = 0; rodada < 20; ++rodada) {
        SCOPED_TRACE("rodada " + std::to_string(rodada));
        // Each round starts without the row, so both threads find it missing and both may try to
        // create it.
        Executa("DELETE FROM CONFIG WHERE CAMPO = 'NF_NUMERO_NFSE'");
        const std::int32_t ids[2] = {Nota(), Nota()};
        bool ok[2] = {false, false};
        std::string erros[2];
        std::atomic<int> prontas{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 2; ++i)
            threads.emplace_back([&, i] {
                // Each thread reports in and then spins until the other has too, which brings the
                // two reservations as close together as possible.
                ++prontas;
                while (prontas.load() < 2) std::this_thread::yield();
                try {
                    ok[i] = CriaNFSeModel()->reservaDPS(ids[i]);
                } catch (const std::exception& e) {
                    erros[i] = e.what();
                }
            });
        for (auto& t : threads) t.join();
        EXPECT_TRUE(ok[0]) << erros[0];
        EXPECT_TRUE(ok[1]) << erros[1];
        // Counted in the table, because two rows could still have given both threads a number.
        EXPECT_EQ(Valor("SELECT COUNT(*) FROM CONFIG WHERE CAMPO = 'NF_NUMERO_NFSE'"), "1");
        // Which thread gets 1 and which gets 2 is not fixed, so the numbers are compared as a set.
        const std::set<std::int64_t> numeros{CriaNFSeModel()->find(ids[0])->GetNumeroDPS(),
                                             CriaNFSeModel()->find(ids[1])->GetNumeroDPS()};
        EXPECT_EQ(numeros, (std::set<std::int64_t>{1, 2}));
        // The next one goes on from them.
        const std::int32_t depois = Nota();
        EXPECT_TRUE(CriaNFSeModel()->reservaDPS(depois));
        EXPECT_EQ(CriaNFSeModel()->find(depois)->GetNumeroDPS(), 3);
        if (HasFailure()) break;
    }
}

TEST_F(NotaModelo, RetornoNaoApagaChaveNemXmlGuardados) {
    std::int32_t id = Nota(1);
    TRetornoNFSe r;
    r.Veredito = TVereditoSefin::Autorizada;
    r.Mensagem = "autorizada";
    r.Chave = std::string(50, '1');
    r.Numero = "46";
    r.Data = platform::EncodeDateTime(2026, 3, 10, 14, 31, 5);
    r.Xml = "<NFSe/>";
    ASSERT_TRUE(CriaNFSeModel()->gravaRetorno(id, r));

    // A query's answer that brings nothing but its message.
    TRetornoNFSe semDados;
    semDados.Mensagem = "consultada";
    // The answer has no key, number or XML. Those fields must be read as "not brought" and leave
    // the stored ones alone, while the message is replaced.
    ASSERT_TRUE(CriaNFSeModel()->gravaConsulta(id, semDados, 2));
    auto n = CriaNFSeModel()->find(id);
    EXPECT_EQ(n->GetSituacao(), 2);
    EXPECT_EQ(n->GetMensagem(), "consultada");
    EXPECT_EQ(n->GetChave(), std::string(50, '1'));
    EXPECT_EQ(n->GetNumeroNFSe(), "46");
    EXPECT_EQ(CriaNFSeModel()->xmlNota(id), "<NFSe/>");
    EXPECT_EQ(CriaNFSeModel()->idPorChave(std::string(50, '1')), id);

    // A repeated authorization is accepted on a note already authorized. Its zero date counts as
    // absent, so 14:31:05 from the first answer remains.
    TRetornoNFSe semData = r;
    semData.Data = 0;
    ASSERT_TRUE(CriaNFSeModel()->gravaRetorno(id, semData));
    EXPECT_NEAR(CriaNFSeModel()->find(id)->GetDataAutorizacao(), r.Data, 1e-6);

    // A note that does not exist stores nothing and says so.
    EXPECT_FALSE(CriaNFSeModel()->gravaRetorno(9999, r));
    EXPECT_FALSE(CriaNFSeModel()->gravaCancelamento(9999, r));
}

TEST_F(NotaModelo, MensagemCortadaNoLimiteSemPartirCaractere) {
    std::int32_t id = Nota(1);
    struct Caso {
        std::string mensagem;
        std::size_t bytes;
    };
    // The limit is 4000 bytes, not characters. In the second text byte 4000 would be the first
    // half of a "ç", so the cut falls back to 3999: the "a" plus 1999 whole characters of two
    // bytes.
    const Caso casos[] = {
        {std::string(5000, 'x'), 4000},
        {"a" + platform::ReplaceAll(std::string(2500, '#'), "#", "ç"), 3999},  // 5001 bytes, "ç" is two
    };
    for (const auto& c : casos) {
        TRetornoNFSe r;
        r.Veredito = TVereditoSefin::Recusada;
        r.Mensagem = c.mensagem;
        // Both messages go to the same note. The second refusal finds it already rejected, and is
        // stored all the same.
        ASSERT_TRUE(CriaNFSeModel()->gravaRetorno(id, r));
        std::string guardada = CriaNFSeModel()->find(id)->GetMensagem();
        EXPECT_EQ(guardada.size(), c.bytes);
        EXPECT_TRUE(platform::IsValidUtf8(guardada));
        // What is kept is the start of the message unchanged, with no mark added where it was cut.
        EXPECT_EQ(guardada, c.mensagem.substr(0, c.bytes));
    }
}

TEST_F(NotaModelo, CancelamentoELiberacao) {
    std::int32_t autorizada = Nota(2);
    // An authorized note is not released for sending again; the answer is false and its state
    // stays.
    EXPECT_FALSE(CriaNFSeModel()->liberaReenvio(autorizada, "x"));
    EXPECT_EQ(CriaNFSeModel()->find(autorizada)->GetSituacao(), 2);
    TRetornoNFSe r;
    r.Mensagem = "cancelada";
    r.XmlEvento = "<evento/>";
    ASSERT_TRUE(CriaNFSeModel()->gravaCancelamento(autorizada, r));
    EXPECT_EQ(CriaNFSeModel()->find(autorizada)->GetSituacao(), 4);
    EXPECT_EQ(CriaNFSeModel()->xmlEvento(autorizada), "<evento/>");
    // An unknown note gives an empty text and no error.
    EXPECT_EQ(CriaNFSeModel()->xmlEvento(12345), "");
}

// A change the life cycle does not allow from where the note is raises, naming the states,
// and leaves the row as it was: state, flag, message, key, number, XML and event.
TEST_F(NotaModelo, MudancaForaDoCicloNaoMudaNada) {
    // Joins the columns into one text so that a single comparison covers them. Each column that
    // may be NULL is replaced first, since joining a NULL would turn the whole text into NULL. The
    // XML columns are cast to plain text, which is enough for the short values used here.
    const auto linha = [](std::int32_t id) {
        return Valor(
            "SELECT SITUACAO || '|' || COALESCE(REENVIA_DPS, FALSE) || '|' || COALESCE(MENSAGEM, '') || '|' || "
            "COALESCE(CHAVE, '') || '|' || COALESCE(NUMERO_DPS, 0) || '|' || COALESCE(CAST(XML AS VARCHAR(100)), "
            "'') || '|' || COALESCE(CAST(XML_EVENTO AS VARCHAR(100)), '') FROM NFSE WHERE ID = " +
            std::to_string(id));
    };
    TRetornoNFSe autoriza;
    autoriza.Veredito = TVereditoSefin::Autorizada;
    autoriza.Mensagem = "autorizada";
    autoriza.Chave = std::string(50, '7');
    autoriza.Numero = "9";
    autoriza.Xml = "<NFSe/>";
    TRetornoNFSe recusa;
    recusa.Veredito = TVereditoSefin::Recusada;
    recusa.Mensagem = "E0312 - recusada";
    TRetornoNFSe cancela;
    cancela.Mensagem = "cancelada";
    cancela.XmlEvento = "<evento/>";
    TRetornoNFSe consulta;
    // Never saved: it serves as the earlier state that devolveDPS is asked to return the note to.
    auto autorizada = CriaNFSeModel()->novo();
    autorizada->SetSituacao(2);
    struct Caso {
        const char* nome;
        int situacao;
        // The result is dropped on purpose of the type: these changes have to raise, so an answer
        // of false would count as a failure here.
        std::function<void(std::int32_t)> tenta;
        const char* recusa;
    };
    // What is allowed depends on the operation as well as on the two states. Importing over an
    // authorized note is refused, while the service's answer may authorize it again. State 7 has
    // no name, so the message gives its number.
    const Caso casos[] = {
        {"cancelar um rascunho", 0, [&](std::int32_t id) { CriaNFSeModel()->gravaCancelamento(id, cancela); },
         "o cancelamento não leva uma NFS-e Rascunho a Cancelada"},
        {"cancelar uma rejeitada", 3, [&](std::int32_t id) { CriaNFSeModel()->gravaCancelamento(id, cancela); },
         "o cancelamento não leva uma NFS-e Rejeitada a Cancelada"},
        {"autorizar uma cancelada pela resposta", 4,
         [&](std::int32_t id) { CriaNFSeModel()->gravaRetorno(id, autoriza); },
         "a resposta da Sefin não leva uma NFS-e Cancelada a Autorizada"},
        {"responder a um rascunho", 0, [&](std::int32_t id) { CriaNFSeModel()->gravaRetorno(id, autoriza); },
         "a resposta da Sefin não leva uma NFS-e Rascunho a Autorizada"},
        {"rejeitar uma autorizada", 2, [&](std::int32_t id) { CriaNFSeModel()->gravaRetorno(id, recusa); },
         "a resposta da Sefin não leva uma NFS-e Autorizada a Rejeitada"},
        {"uma situação que não existe", 1, [&](std::int32_t id) { CriaNFSeModel()->gravaConsulta(id, consulta, 7); },
         "a resposta da Sefin não leva uma NFS-e Transmitindo à situação 7"},
        {"importar sobre uma autorizada", 2, [&](std::int32_t id) { CriaNFSeModel()->gravaImportada(id, autoriza); },
         "a importação da NFS-e não leva uma NFS-e Autorizada a Autorizada"},
        {"devolver a DPS para autorizada", 1,
         [&](std::int32_t id) { CriaNFSeModel()->devolveDPS(id, *autorizada, 0, "x"); },
         "a devolução do número da DPS não leva uma NFS-e Transmitindo a Autorizada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::int32_t id = Nota(c.situacao);
        // Gives the message and the event known contents, so that a write which merely empties
        // them is noticed too.
        Executa("UPDATE NFSE SET MENSAGEM = 'antes', XML_EVENTO = '<antes/>' WHERE ID = " + std::to_string(id));
        const std::string antes = linha(id);
        try {
            c.tenta(id);
            ADD_FAILURE() << "a mudança não foi recusada";
        } catch (const std::exception& e) {
            // Searched for inside the text, because the exception may carry more around this
            // sentence.
            EXPECT_NE(std::string(e.what()).find(std::string("Mudança de situação recusada: ") + c.recusa),
                      std::string::npos)
                << e.what();
        }
        EXPECT_EQ(linha(id), antes);
    }
}

// The changes that leave only from given states answer false for a note elsewhere (another
// change got there first) and change nothing; from there, they make the change.
TEST_F(NotaModelo, MudancasDeUmaOrigemSoAPartirDela) {
    struct Caso {
        const char* nome;
        std::function<bool(std::int32_t)> muda;
        int de, para;
        bool reenvio;  // the flag after the change
        // The states the change must not leave from: every one of the five except its origin.
        std::vector<int> fora;
    };
    const Caso casos[] = {
        {"liberar",
         [](std::int32_t id) { return CriaNFSeModel()->liberaReenvio(id, "liberada"); },
         1,
         3,
         true,
         {0, 2, 3, 4}},
        {"desfazer o cancelamento",
         [](std::int32_t id) { return CriaNFSeModel()->desfazCancelamento(id, "corrigida"); },
         4,
         2,
         false,
         {0, 1, 2, 3}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        for (int situacao : c.fora) {
            std::int32_t id = Nota(situacao);
            EXPECT_FALSE(c.muda(id)) << situacao;
            // For state 2 the expected text is "2|FALSE|": same state, no resend mark, and no
            // message although one was passed to the call.
            EXPECT_EQ(Valor("SELECT SITUACAO || '|' || COALESCE(REENVIA_DPS, FALSE) || '|' || COALESCE(MENSAGEM, "
                            "'') FROM NFSE WHERE ID = " +
                            std::to_string(id)),
                      std::to_string(situacao) + "|FALSE|")
                << situacao;
        }
        std::int32_t id = Nota(c.de);
        EXPECT_TRUE(c.muda(id));
        // Releasing gives "3|TRUE", undoing a cancellation gives "2|FALSE". The mark is what later
        // tells a released note from a refused one, as both are in state 3.
        EXPECT_EQ(Valor("SELECT SITUACAO || '|' || REENVIA_DPS FROM NFSE WHERE ID = " + std::to_string(id)),
                  std::to_string(c.para) + (c.reenvio ? "|TRUE" : "|FALSE"));
        EXPECT_FALSE(c.muda(9999));
    }
}

TEST_F(NotaModelo, ExcluiSoRascunhoComOsItens) {
    std::int32_t rejeitada = Nota(3);
    // A rejected note can be edited but not deleted.
    EXPECT_FALSE(CriaNFSeModel()->exclui(rejeitada));
    std::int32_t rascunho = Nota();
    Executa("INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO) VALUES (" + std::to_string(rascunho) + ", 'A')");
    EXPECT_TRUE(CriaNFSeModel()->exclui(rascunho));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM NFSE WHERE ID = " + std::to_string(rascunho)), "0");
    // The lines are counted apart from the note, since rows left behind would belong to no note.
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM NFSE_ITENS WHERE ID_NFSE = " + std::to_string(rascunho)), "0");
}

TEST_F(NotaModelo, ClonaAutorizadaComoRascunhoSemNumeroNemChave) {
    std::int32_t id = Nota();
    Executa("INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC) VALUES (" +
            std::to_string(id) + ", 'A', 1, 10, 0, 10, '010101')");
    Executa("INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC) VALUES (" +
            std::to_string(id) + ", 'B', 2, 5, 1, 9, '010101')");
    // Sets by hand what the model would have worked out from the lines, 10 + 2 x 5 = 20 with a
    // discount of 1, because lines inserted by SQL do not update the note. It also fills in the
    // fields a copy must not inherit.
    Executa(
        "UPDATE NFSE SET SITUACAO = 2, CHAVE = 'K', NUMERO_DPS = 9, SERIE_DPS = 1, ID_DPS = 'DPS', VALOR_SERVICO = 20, "
        "DESCONTO_INCOND = 1, CTRIB_NAC = '010101', XML = '<x/>', COMPETENCIA = DATE '2020-01-01', ID_CLIENTE = 7 "
        "WHERE ID = " +
        std::to_string(id));
    std::int32_t novo = 0;
    ASSERT_TRUE(CriaNFSeModel()->clona(id, novo));
    auto c = CriaNFSeModel()->find(novo);
    EXPECT_EQ(c->GetSituacao(), 0);
    EXPECT_EQ(c->GetIdCliente(), 7);
    EXPECT_EQ(c->GetValorServico(), Currency::FromInt(20));
    EXPECT_EQ(c->GetDescontoIncond(), Currency::FromInt(1));
    EXPECT_EQ(c->GetCTribNac(), "010101");
    EXPECT_EQ(c->GetNumeroDPS(), 0);
    EXPECT_EQ(c->GetChave(), "");
    EXPECT_EQ(c->GetIdDPS(), "");
    EXPECT_EQ(CriaNFSeModel()->xmlNota(novo), "");
    // The copy takes the current date and not 2020-01-01. It is the database's own date, not the
    // fixture's clock, so the comparison is made in SQL.
    EXPECT_EQ(
        Valor("SELECT CAST(COMPETENCIA = CURRENT_DATE AS VARCHAR(5)) FROM NFSE WHERE ID = " + std::to_string(novo)),
        "TRUE");
    // The inner query sorts by ID before the names are joined, so this also proves that the lines
    // were copied in their order.
    EXPECT_EQ(Valor("SELECT LIST(DESCRICAO, ',') FROM (SELECT DESCRICAO FROM NFSE_ITENS WHERE ID_NFSE = " +
                    std::to_string(novo) + " ORDER BY ID)"),
              "A,B");
    EXPECT_FALSE(CriaNFSeModel()->clona(9999, novo));
    // The variable still held the ID of the good copy; a failed one sets it back to 0 so that the
    // caller cannot open the wrong note.
    EXPECT_EQ(novo, 0);
}

TEST_F(NotaModelo, ListaDoPeriodo) {
    std::int32_t semTomador = Nota(0, "");
    // Never transmitted, so it has no emission date, and its creation date decides the period it
    // falls in.
    Executa("UPDATE NFSE SET DATA_CADASTRO = DATE '2026-03-20' WHERE ID = " + std::to_string(semTomador));
    std::int32_t emitida = Nota(0, "CICRANO");
    Executa(
        "UPDATE NFSE SET DATA_EMISSAO = TIMESTAMP '2026-03-05 10:00:00', VALOR_SERVICO = 100, DESCONTO_INCOND = 3.5, "
        "SITUACAO = 2 WHERE ID = " +
        std::to_string(emitida));
    std::int32_t foraDoMes = Nota(0, "BELTRANO");
    // One second before the period starts, so it must be left out.
    Executa("UPDATE NFSE SET DATA_EMISSAO = TIMESTAMP '2026-02-28 23:59:59' WHERE ID = " + std::to_string(foraDoMes));
    TKovrTabela t;
    CriaNFSeModel()->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 31));
    ASSERT_EQ(t.RecordCount(), 2u);
    // Newest reference date first: the draft is dated by its creation, the other by its emission.
    EXPECT_EQ(t.Valor(0, "ID").AsInteger(), semTomador);
    EXPECT_EQ(t.Valor(0, "TOMADOR_NOME").AsString(), "(sem tomador)");
    EXPECT_EQ(t.Valor(0, "STATUS").AsString(), "Rascunho");
    EXPECT_EQ(t.Valor(1, "ID").AsInteger(), emitida);
    EXPECT_EQ(t.Valor(1, "STATUS").AsString(), "Autorizada");
    // The raw value counts ten-thousandths: 965000 is 96.50, the 100 of the service less the
    // discount of 3.50.
    EXPECT_EQ(t.Valor(1, "VALOR_LIQ").AsCurrency(), Currency::FromRaw(965000));
    // The list's date has lost the 10:00 of the emission.
    EXPECT_NEAR(t.Valor(1, "DATA").AsDateTime(), platform::EncodeDate(2026, 3, 5), 1e-6);
}

// Notes of one day come highest ID first, whatever their time of emission; the days newest
// first.
TEST_F(NotaModelo, ListaDoMesmoDiaPeloMaiorID) {
    const char* emissoes[] = {"2026-03-10 18:00:00", "2026-03-11 08:00:00", "2026-03-10 07:00:00",
                              "2026-03-10 12:00:00", "2026-03-09 23:59:59"};
    std::vector<std::int32_t> ids;
    for (const char* emissao : emissoes) {
        ids.push_back(Nota(2));
        Executa(std::string("UPDATE NFSE SET DATA_EMISSAO = TIMESTAMP '") + emissao +
                "' WHERE ID = " + std::to_string(ids.back()));
    }
    TKovrTabela t;
    CriaNFSeModel()->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 31));
    ASSERT_EQ(t.RecordCount(), ids.size());
    // The 11th comes first. The three notes of the 10th follow from the last created to the first,
    // although their times are 12:00, 07:00 and 18:00, and the 9th closes the list.
    const std::vector<std::int32_t> esperado = {ids[1], ids[3], ids[2], ids[0], ids[4]};
    for (std::size_t i = 0; i < esperado.size(); ++i) EXPECT_EQ(t.Valor(i, "ID").AsInteger(), esperado[i]) << i;
}

// The list a page at a time gives the whole list's rows in its order, each once, whatever the
// page's size; the count is the list's; a page asked to reach a note reads down to it (when
// the note is in the period) and then the page's rows after it.
TEST_F(NotaModelo, ListaPorPaginasEContagem) {
    // Two of them sit on the very edges of March, its first and its last second, and both belong
    // to the period.
    const char* emissoes[] = {"2026-03-10 18:00:00", "2026-03-11 08:00:00", "2026-03-10 07:00:00",
                              "2026-03-31 23:59:59", "2026-03-01 00:00:00", "2026-03-20 12:00:00"};
    std::vector<std::int32_t> ids;
    for (const char* emissao : emissoes) {
        ids.push_back(Nota(2));
        Executa(std::string("UPDATE NFSE SET DATA_EMISSAO = TIMESTAMP '") + emissao +
                "' WHERE ID = " + std::to_string(ids.back()));
    }
    const std::int32_t rascunho = Nota(0);  // dated by its creation
    Executa("UPDATE NFSE SET DATA_CADASTRO = DATE '2026-03-10' WHERE ID = " + std::to_string(rascunho));
    const std::int32_t fora = Nota(2);
    // Midnight of the day after the period's end, the first moment that must stay out.
    Executa("UPDATE NFSE SET DATA_EMISSAO = TIMESTAMP '2026-04-01 00:00:00' WHERE ID = " + std::to_string(fora));
    const TDateTime ini = platform::EncodeDate(2026, 3, 1), fim = platform::EncodeDate(2026, 3, 31);
    TKovrTabela todas;
    CriaNFSeModel()->get(todas, ini, fim);
    std::vector<std::int32_t> ordem;
    for (std::size_t i = 0; i < todas.RecordCount(); ++i) ordem.push_back(todas.Valor(i, "ID").AsInteger());
    // The draft shares the 10th with two issued notes and was created after them, so it comes
    // before both.
    ASSERT_EQ(ordem, (std::vector<std::int32_t>{ids[3], ids[5], ids[1], rascunho, ids[2], ids[0], ids[4]}));
    EXPECT_EQ(CriaNFSeModel()->quantidade(ini, fim), 7);
    EXPECT_EQ(CriaNFSeModel()->quantidade(platform::EncodeDate(2026, 4, 1), platform::EncodeDate(2026, 4, 30)), 1);
    EXPECT_EQ(CriaNFSeModel()->quantidade(platform::EncodeDate(2026, 5, 1), platform::EncodeDate(2026, 5, 31)), 0);

    // Sizes that divide the seven rows evenly or not, that match them exactly, and one larger than
    // the whole list.
    for (int tamanho : {1, 2, 3, 6, 7, 50}) {
        SCOPED_TRACE(tamanho);
        std::vector<std::int32_t> lidas;
        std::int64_t apos = 0;
        // The limit keeps a position that does not advance from looping for ever. The longest walk
        // needs eight turns: seven pages of one row and the empty page that ends it.
        for (int vez = 0; vez < 10; ++vez) {
            TKovrTabela t;
            CriaNFSeModel()->pagina(t, ini, fim, tamanho, apos);
            ASSERT_LE(t.RecordCount(), static_cast<std::size_t>(tamanho));
            if (t.RecordCount() == 0) break;
            for (std::size_t i = 0; i < t.RecordCount(); ++i) {
                lidas.push_back(t.Valor(i, "ID").AsInteger());
                // The row is the whole list's row.
                const std::size_t k = lidas.size() - 1;
                EXPECT_EQ(t.Valor(i, "STATUS").AsString(), todas.Valor(k, "STATUS").AsString());
                EXPECT_EQ(t.Valor(i, "TOMADOR_NOME").AsString(), todas.Valor(k, "TOMADOR_NOME").AsString());
                EXPECT_NEAR(t.Valor(i, "DATA").AsDateTime(), todas.Valor(k, "DATA").AsDateTime(), 1e-6);
            }
            // The last row's ORDEM is where the next page starts, and 0 asks for the first page.
            // With a size of 3 the pages bring 3, 3, 1 and then 0 rows.
            apos = t.Valor(t.RecordCount() - 1, "ORDEM").AsInt64();
        }
        EXPECT_EQ(lidas, ordem);
    }

    struct Caso {
        int maximo;
        std::int32_t ate;
        // The larger of the page's size and the note's position in the list: size 2 with the fifth
        // note gives 5 rows, size 4 with the third gives 4. A note outside the period has no
        // position, so the size alone counts.
        std::size_t linhas;
    } casos[] = {
        {2, ordem[4], 5},  // down to the fifth note, past the page's size
        {3, ordem[0], 3},  // the first note: the page as it is
        {4, ordem[2], 4},  // inside the page
        {2, ordem[6], 7},  // the last note
        {3, fora, 3},      // a note of another month: the page alone
        {3, 999999, 3},    // no such note
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::to_string(c.maximo) + " " + std::to_string(c.ate));
        TKovrTabela t;
        CriaNFSeModel()->pagina(t, ini, fim, c.maximo, 0, c.ate);
        ASSERT_EQ(t.RecordCount(), c.linhas);
        for (std::size_t i = 0; i < t.RecordCount(); ++i) EXPECT_EQ(t.Valor(i, "ID").AsInteger(), ordem[i]) << i;
    }
}

TEST_F(NotaModelo, ListaNomeiaCadaEstadoEUmTracoParaOQueNaoEEstado) {
    // The states are written as SQL text so that NULL can be among them.
    const std::pair<const char*, const char*> casos[] = {
        {"0", "Rascunho"}, {"1", "Transmitindo"}, {"2", "Autorizada"}, {"3", "Rejeitada"}, {"4", "Cancelada"},
        {"9", "-"},        {"NULL", "-"},
    };
    // Keyed by ID, so the check does not depend on the order of the list.
    std::map<std::int32_t, std::string> esperado;
    for (const auto& [situacao, nome] : casos) {
        std::int32_t id = Nota();
        Executa(std::string("UPDATE NFSE SET SITUACAO = ") + situacao + " WHERE ID = " + std::to_string(id));
        esperado[id] = nome;
    }
    TKovrTabela t;
    // A very wide period, since these notes are dated by their creation and the test does not set
    // that date.
    CriaNFSeModel()->get(t, platform::EncodeDate(2000, 1, 1), platform::EncodeDate(2099, 12, 31));
    ASSERT_EQ(t.RecordCount(), esperado.size());
    for (std::size_t i = 0; i < t.RecordCount(); ++i)
        EXPECT_EQ(t.Valor(i, "STATUS").AsString(), esperado[t.Valor(i, "ID").AsInteger()])
            << t.Valor(i, "ID").AsInteger();
    // A row without a state is read back as a draft.
    std::int32_t semEstado = esperado.rbegin()->first;
    EXPECT_EQ(CriaNFSeModel()->find(semEstado)->GetSituacao(), 0);
}

TEST_F(NotaModelo, SalvarRespeitaOEstadoEAExistencia) {
    std::int32_t transmitindo = Nota(1);
    auto n = CriaNFSeModel()->find(transmitindo);
    n->SetTomadorNome("OUTRO");
    EXPECT_FALSE(CriaNFSeModel()->acao(TAcao::Alterar).entidade(n).salvar());
    EXPECT_EQ(dialogos_->Ultima(), "Só a nota em rascunho ou rejeitada pode ser alterada!");
    // The refused save left the stored name alone; just the object in memory had the new one.
    EXPECT_EQ(CriaNFSeModel()->find(transmitindo)->GetTomadorNome(), "FULANO");

    auto nenhuma = CriaNFSeModel()->find(4242);
    // A search that finds nothing still returns an object, with ID 0, so callers test the ID and
    // not the pointer.
    EXPECT_EQ(nenhuma->GetID(), 0);
    // The state check lets a missing note through. The save has to notice by itself that no row
    // was changed, which the forced ID below puts to the test.
    EXPECT_TRUE(podeAlterar(4242));
    nenhuma->SetID(4242);
    EXPECT_FALSE(CriaNFSeModel()->acao(TAcao::Alterar).entidade(nenhuma).salvar());  // no such row: not saved
    EXPECT_FALSE(dialogos_->Ultima().empty());

    std::int32_t id = Nota(3);
    auto r = CriaNFSeModel()->find(id);
    r->SetTomadorNome(platform::ReplaceAll(std::string(100, '#'), "#", "é"));  // 200 bytes
    r->SetDiscriminacao("  texto  ");
    ASSERT_TRUE(CriaNFSeModel()->acao(TAcao::Alterar).entidade(r).salvar());
    auto salva = CriaNFSeModel()->find(id);
    // The name is cut at 150 bytes, which is 75 of these two-byte characters.
    EXPECT_EQ(salva->GetTomadorNome(), platform::ReplaceAll(std::string(75, '#'), "#", "é"));
    EXPECT_EQ(salva->GetDiscriminacao(), "texto");
    // Neither an action nor a note was given to this model, so there is nothing to save and the
    // dialog says so.
    EXPECT_FALSE(CriaNFSeModel()->salvar());
    EXPECT_EQ(dialogos_->Ultima(), "A NFS-e não foi informada para salvar!");
}

TEST_F(NotaModelo, NovoRascunhoComOsDadosDaEmpresa) {
    // Set before the draft is created, because novo takes the environment from the configuration
    // at that moment.
    Config->SetNFAmbienteProducao(true);
    auto n = CriaNFSeModel()->novo();
    EXPECT_EQ(n->GetID(), 0);
    EXPECT_EQ(n->GetSituacao(), 0);
    EXPECT_TRUE(n->GetProducao());
    // The day of the fixture's clock, without its 14:30.
    EXPECT_NEAR(n->GetCompetencia(), platform::EncodeDate(2026, 3, 10), 1e-6);
    EXPECT_EQ(n->GetCodMunicPrest(), CodMunicEmpresa);
    EXPECT_EQ(n->GetMunicPrest(), "CURITIBA");
    EXPECT_EQ(n->GetUFPrest(), "PR");
    std::int32_t id = 0;
    ASSERT_TRUE(CriaNFSeModel()->acao(TAcao::Incluir).entidade(n).salvar(id));
    // The environment is stored with the note, so it is checked on the row read back as well as on
    // the new draft.
    EXPECT_TRUE(CriaNFSeModel()->find(id)->GetProducao());
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), 0);
}
