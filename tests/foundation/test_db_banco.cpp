// The database object's shared operations on a real file: CONFIG, duplicate checks,
// postal-code ranges, list cache, lock conflicts, creation and error texts.
#include <gtest/gtest.h>

#include <thread>

#include "foundation/KovrDB.h"
#include "foundation/KovrDB_Interno.h"
#include "test_db_comum.h"

using namespace foundation;

namespace {

// Fixture for the tests that need a database; cfg and Conta, used throughout, come from the base.
// GoogleTest builds a new object for each TEST_F, so no member state passes from one test to the
// next.
class Banco : public kovrtest::BancoTeste {};

TEST_F(Banco, ConfigGravaUmaLinhaPorChave) {
    TKovrDB db(cfg);
    // A key that was never written reads as an empty text, not as an error.
    EXPECT_EQ(db.getConfig("NUNCA_GRAVADA"), "");
    // The same key in two spellings: the second write has to replace the first. The read through a
    // third spelling gives "2" and the count below finds one row.
    db.setConfig("serie", " 1 ");
    db.setConfig("SERIE", "2");
    // An overlong value is cut, not refused: 300 characters go in and the first 255 come back.
    db.setConfig("longa", std::string(300, 'x'));
    // Accents are folded in the key and kept in the value, so "ACENTUACAO" finds this entry and
    // still returns "ção".
    db.setConfig("acentuação", "ção");
    EXPECT_EQ(db.getConfig("Serie"), "2");
    EXPECT_EQ(db.getConfig("LONGA"), std::string(255, 'x'));
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM CONFIG WHERE CAMPO = 'SERIE'"), 1);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM CONFIG WHERE CAMPO = 'LONGA'"), 1);
    EXPECT_EQ(db.getConfig("ACENTUACAO"), "ção");
}

TEST_F(Banco, LiberarSemCommitNaoGrava) {
    {
        // The inner scope destroys db while its insert is still uncommitted (the false argument).
        // The count has to come after the closing brace, because the destructor is what is being
        // tested.
        TKovrDB db(cfg);
        db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (1, 'X', 'PR')", false);
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS"), 0);
}

// The guard of a block of work, for each way of leaving the block: the block's row, the
// transaction it leaves, and the failure that goes on being the block's own.
TEST_F(Banco, TransacaoDoBlocoConfirmaOuDesfaz) {
    enum class Saida { Commit, FalhaAntesDoCommit, FalhaDepoisDoCommit, SemCommit, ComandoQueFalha };
    struct Caso {
        const char* nome;
        Saida saida;
        // Expected as the block's own connection sees it, before the test's explicit rollback.
        bool linhaFica;
        // Expected once the guard has been destroyed, with db still alive.
        bool transacaoAberta;
    };
    const std::vector<Caso> casos = {
        {"commit", Saida::Commit, true, false},
        {"falha antes do commit", Saida::FalhaAntesDoCommit, false, false},
        {"falha depois do commit", Saida::FalhaDepoisDoCommit, true, false},
        {"saída normal sem commit: a transação segue", Saida::SemCommit, true, true},
        {"comando que falha desfaz o que o bloco fez antes", Saida::ComandoQueFalha, false, false},
    };
    // Each case takes its own code, so a row committed by an earlier case cannot enter a later
    // count: the first case leaves code 1 and the second looks for code 2.
    int codigo = 0;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string conta = "SELECT COUNT(*) FROM MUNICIPIOS WHERE CODIGO = " + std::to_string(++codigo);
        // Declared outside the try so that the connection outlives the guard and its state can be
        // examined afterwards.
        TKovrDB db(cfg);
        std::string falha;
        try {
            // The guard lives inside the try: on an exception it is destroyed during unwinding,
            // before the catch body runs, so the checks below see the state it left.
            kovrdb::TTransacao transacao(db.Conexao());
            db.ExecuteSQL(
                "INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (" + std::to_string(codigo) + ", 'X', 'PR')", false);
            if (c.saida == Saida::FalhaAntesDoCommit) throw std::runtime_error("falha do bloco");
            // The insert above has already succeeded when this statement fails on a missing table,
            // so the case shows that the whole block is undone and not just the failing command.
            if (c.saida == Saida::ComandoQueFalha) db.ExecuteSQL("INSERT INTO TABELA_INEXISTENTE VALUES (1)", false);
            if (c.saida != Saida::SemCommit) transacao.Commit();
            // The work is already committed here, so the guard must leave it alone: the row stays
            // although the block ends in an exception.
            if (c.saida == Saida::FalhaDepoisDoCommit) throw std::runtime_error("falha do bloco");
        } catch (const std::exception& e) {
            falha = e.what();
        }
        // The guard must not replace or wrap the block's exception: the thrown text arrives
        // unchanged, and a failing command arrives with the database object's own text.
        if (c.saida == Saida::FalhaAntesDoCommit || c.saida == Saida::FalhaDepoisDoCommit)
            EXPECT_EQ(falha, "falha do bloco");
        else if (c.saida == Saida::ComandoQueFalha)
            EXPECT_NE(falha.find("Erro ao executar comando SQL!"), std::string::npos) << falha;
        else
            EXPECT_EQ(falha, "");
        EXPECT_EQ(db.Conexao().InTransaction(), c.transacaoAberta);
        // Seen from the block's own connection; another one sees only what was committed.
        db.OpenSQL(conta);
        EXPECT_EQ(db.Query().Field(0).AsInt64(), c.linhaFica ? 1 : 0);
        // Ends whatever transaction is still open. For SemCommit this discards the row: the count
        // above gives 1 and the one below, through Conta, gives 0.
        db.Conexao().Rollback();
        EXPECT_EQ(Conta(conta), c.linhaFica && c.saida != Saida::SemCommit ? 1 : 0);
    }
    // Without an attachment there is nothing to undo, and undoing raises nothing.
    TKovrDB solto(cfg);
    // Constructing the object does not connect, which is what makes this the case without an
    // attachment.
    EXPECT_FALSE(solto.Conexao().Connected());
    kovrdb::TTransacao::Desfaz(solto.Conexao());
    EXPECT_FALSE(solto.Conexao().InTransaction());
}

// A block run by the guard, over a rollback that works and one that fails (the block's
// attachment ended by another connection): what the caller gets and what Falha sees, by
// the guard's mode.
TEST_F(Banco, TransacaoExecutaPorModo) {
    using TModo = TTransacao::TModo;
    struct Caso {
        const char* nome;
        TModo modo;
        // When true, the block has its own attachment ended before it throws, so the rollback that
        // follows has no working connection.
        bool desfazerFalha;
        bool falhaChamada;    // Falha got the block's failure
        bool erroDoDesfazer;  // the caller got the rollback's error instead
    };
    const std::vector<Caso> casos = {
        {"ignora, rollback que funciona", TModo::Ignora, false, true, false},
        {"levanta, rollback que funciona", TModo::Levanta, false, true, false},
        {"ignora, rollback que falha: a falha do bloco segue", TModo::Ignora, true, true, false},
        {"levanta, rollback que falha: o erro do rollback no lugar", TModo::Levanta, true, false, true},
    };
    int codigo = 100;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TKovrDB db(cfg);
        // CURRENT_CONNECTION is the server's id for this attachment. It is read before the block
        // starts, because the second connection needs it to pick the attachment to end.
        db.OpenSQL("SELECT CURRENT_CONNECTION FROM RDB$DATABASE");
        const std::int64_t conexao = db.Query().Field(0).AsInt64();
        db.Query().Close();
        std::string falha, erro;
        try {
            TTransacao transacao(db.Conexao(), c.modo);
            // Executa returns what the block returns or, after a failure, what the second function
            // returns. The first lambda needs its explicit int, since a body that only throws
            // would be deduced as void.
            const int r = transacao.Executa(
                [&]() -> int {
                    db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (" + std::to_string(++codigo) +
                                      ", 'X', 'PR')",
                                  false);
                    // This comes after the insert, so there is uncommitted work when the
                    // attachment is ended. The delete is committed at once through its true
                    // argument.
                    if (c.desfazerFalha) {
                        TKovrDB outro(cfg);
                        outro.ExecuteSQL(
                            "DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = " + std::to_string(conexao), true);
                    }
                    throw std::runtime_error("falha do bloco");
                },
                [&](const std::exception& e) {
                    // Stays empty if this function is not called, which is how the test tells that
                    // the rollback's error took the place of the block's failure.
                    falha = e.what();
                    return -1;
                });
            // Reached only if Executa returned. In the case where the rollback's error is raised,
            // control goes to the catch below and erro is filled instead.
            EXPECT_EQ(r, -1);
        } catch (const std::exception& e) {
            erro = e.what();
        }
        EXPECT_EQ(falha, c.falhaChamada ? "falha do bloco" : "");
        EXPECT_EQ(!erro.empty(), c.erroDoDesfazer) << erro;
        // Holds even where the rollback failed: the connection must not go on reporting a
        // transaction that no longer exists on the server.
        EXPECT_FALSE(db.Conexao().InTransaction());
        // The code was incremented inside the block, so this looks for the row that this case
        // inserted. It is gone in all four cases, since ending an attachment also discards its
        // uncommitted work.
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS WHERE CODIGO = " + std::to_string(codigo)), 0);
    }
    // A block that answers: its answer, nothing for Falha, the transaction as the block left it.
    TKovrDB db(cfg);
    TTransacao transacao(db.Conexao(), TModo::Levanta);
    bool chamada = false;
    // The two functions return different values, so 7 can only be the block's answer; the flag
    // confirms that the failure function did not run.
    EXPECT_EQ(transacao.Executa([] { return 7; },
                                [&](const std::exception&) {
                                    chamada = true;
                                    return 0;
                                }),
              7);
    EXPECT_FALSE(chamada);
}

TEST_F(Banco, ValorRepetido) {
    TKovrDB db(cfg);
    db.ExecuteSQL("INSERT INTO SERVICOS (ID, DESCRICAO, CTRIB_NAC) VALUES (10, 'Consultoria', '010101')", true);
    db.ExecuteSQL("INSERT INTO SERVICOS (ID, DESCRICAO, CTRIB_NAC) VALUES (11, 'Suporte', '010102')", true);
    struct Caso {
        const char* campo;
        // Action 1 compares with every row and is given id 0; action 2 leaves out the row with
        // this id. "Consultoria" belongs to row 10, so action 2 finds no repetition for id 10 but
        // finds one for id 11.
        int acao, id;
        std::string valor;
        bool existe;
    };
    for (const Caso& c :
         std::vector<Caso>{{"descricao", 1, 0, "consultoria", true},    // ci_ai column: case ignored
                           {"DESCRICAO", 1, 0, "CONSULTÓRIA", true},    // and accents
                           {"DESCRICAO", 2, 10, "Consultoria", false},  // its own row
                           {"DESCRICAO", 2, 11, "Consultoria", true},
                           {"CTRIB_NAC", 1, 0, " 010101 ", true},
                           {"CTRIB_NAC", 1, 0, "0101010", false},  // longer than VARCHAR(6): cannot be there
                           {"DESCRICAO", 3, 0, "", false},         // empty value wins over a bad action
                           {"DESCRICAO", 1, 0, "Outra", false}}) {
        SCOPED_TRACE(std::string(c.campo) + " " + c.valor);
        // The table name is padded and in lower case on purpose: it has to be trimmed and matched
        // without regard to case, as the column name is.
        EXPECT_EQ(db.ExisteValor(" servicos ", c.campo, c.acao, c.id, c.valor), c.existe);
    }
}

TEST_F(Banco, ValorRepetidoRecusaEntradasInvalidas) {
    TKovrDB db(cfg);
    struct Caso {
        std::string tabela, campo;
        int acao, id;
        std::string trecho;
    };
    // One bad input per row, with the text it must produce. The last two rows pass the emptiness
    // checks and fail later with a shared error: a column given as a piece of SQL, and a system
    // table.
    for (const Caso& c : std::vector<Caso>{{"", "DESCRICAO", 1, 0, "Linha: 1724\rNão foi informada a TABELA"},
                                           {"SERVICOS", " ", 1, 0, "Linha: 1729\rNão foi informado o CAMPO"},
                                           {"SERVICOS", "DESCRICAO", 2, 0, "Linha: 1738\rNão foi informado o ID"},
                                           {"SERVICOS", "DESCRICAO", 3, 0, "Linha: 1743\rNão foi informada a AÇÃO"},
                                           {"SERVICOS", "DESCRICAO = 'x' OR 1", 1, 0, "Linha: 1793"},
                                           {"RDB$DATABASE", "RDB$DESCRIPTION", 1, 0, "Linha: 1793"}}) {
        SCOPED_TRACE(c.tabela + "." + c.campo);
        try {
            // The value must not be empty here: an empty one answers false before the action is
            // examined, and the row with action 3 would then raise nothing.
            db.ExisteValor(c.tabela, c.campo, c.acao, c.id, "x");
            // ADD_FAILURE records the failure and lets the loop go on, where FAIL would leave the
            // test and skip the remaining rows.
            ADD_FAILURE() << "esperava erro";
        } catch (const platform::EFscException& e) {
            std::string m = e.what();
            // rfind with position 0 can match only at the start, so this is a prefix test.
            EXPECT_EQ(m.rfind("TKovrDB - ExisteValor: ", 0), 0u) << m;
            EXPECT_NE(m.find(c.trecho), std::string::npos) << m;
            EXPECT_EQ(m.find('\n'), std::string::npos) << "linhas separadas só por CR";
        }
    }
}

TEST_F(Banco, DocumentoRepetidoExigeNulosNosVazios) {
    TKovrDB db(cfg);
    // Row 20 leaves CNPJ and IE as NULL, while row 21 below stores an empty CNPJ. The search
    // treats the two differently.
    db.ExecuteSQL("INSERT INTO CLIENTES (ID, CPF) VALUES (20, '12345678909')", true);
    db.ExecuteSQL("INSERT INTO CLIENTES (ID, CNPJ, CPF) VALUES (21, '', '11144477735')", true);
    db.ExecuteSQL("INSERT INTO CLIENTES (ID, CNPJ, IE) VALUES (22, '11222333000181', 'ISENTO')", true);
    struct Caso {
        std::string cnpj, cpf, ie;
        int acao, id;
        bool existe;
    };
    // A document passed as empty requires NULL in that column. Thus the CNPJ of row 22 matches
    // together with "ISENTO", but not with an empty IE, because the row has one. With all three
    // empty the answer is false, even for action 2 without an id.
    for (const Caso& c : std::vector<Caso>{{"", "12345678909", "", 1, 0, true},
                                           {"", "12345678909", "", 2, 20, false},
                                           {"", "11144477735", "", 1, 0, false},  // its CNPJ is '' not NULL
                                           {"11222333000181", "", "ISENTO", 1, 0, true},
                                           {"11222333000181", "", "", 1, 0, false},
                                           {"", "", "", 2, 0, false}}) {
        SCOPED_TRACE(c.cnpj + "|" + c.cpf + "|" + c.ie);
        EXPECT_EQ(db.ExisteDoc("clientes", c.cnpj, c.cpf, c.ie, c.acao, c.id), c.existe);
    }
    // Refused inputs, in order: no table name, action 2 without an id, an unknown action, and a
    // table that is not accepted for this search.
    EXPECT_THROW(db.ExisteDoc("", "1", "", "", 1, 0), platform::EFscException);
    EXPECT_THROW(db.ExisteDoc("CLIENTES", "1", "", "", 2, 0), platform::EFscException);
    EXPECT_THROW(db.ExisteDoc("CLIENTES", "1", "", "", 5, 1), platform::EFscException);
    EXPECT_THROW(db.ExisteDoc("SERVICOS", "1", "", "", 1, 0), platform::EFscException);
}

TEST_F(Banco, CEPPorFaixas) {
    TKovrDB db(cfg);
    // The city is stored with spaces around it, and the exact search below expects it trimmed.
    db.ExecuteSQL(
        "INSERT INTO CLIENTES (ID, CEP, UF, MUNICIPIO, COD_MUNIC, DATA_CADASTRO) VALUES "
        "(30, 80010000, 'PR', ' CURITIBA ', 4106902, '2020-01-01')",
        true);
    db.ExecuteSQL(
        "INSERT INTO CLIENTES (ID, CEP, UF, MUNICIPIO, COD_MUNIC, DATA_CADASTRO) VALUES "
        "(31, 80010999, 'PR', 'CURITIBA NOVA', 4106903, '2024-01-01')",
        true);
    // Without a date this row must rank behind the dated ones: it shares the first five digits
    // with rows 30 and 31 but is not chosen.
    db.ExecuteSQL("INSERT INTO CLIENTES (ID, CEP, UF, MUNICIPIO, COD_MUNIC) VALUES (32, 80010500, 'PR', 'SEM DATA', 1)",
                  true);
    // The code matches exactly but has no city to give, so the search has to pass over this row.
    db.ExecuteSQL("INSERT INTO CLIENTES (ID, CEP, UF, MUNICIPIO) VALUES (33, 80099000, 'PR', '')", true);
    db.ExecuteSQL(
        "INSERT INTO CLIENTES (ID, CEP, UF, MUNICIPIO, COD_MUNIC) VALUES (34, 85800000, 'PR', 'CASCAVEL', 4104808)",
        true);
    struct Caso {
        int cep;
        bool achou;
        std::string municipio;
        int codigo;
    };
    // The search widens from the exact code to its first 5, 4 and 3 digits. For 80099000 the exact
    // row has no city, and neither the 80099 nor the 8009 range holds another row; 800 covers
    // 80000000 to 80099999, where row 31 has the newest date. Zero and negative codes find
    // nothing.
    for (const Caso& c :
         std::vector<Caso>{{80010000, true, "CURITIBA", 4106902},       // exact code
                           {80010123, true, "CURITIBA NOVA", 4106903},  // same first 5 digits: newest date first
                           {80019999, true, "CURITIBA NOVA", 4106903},  // 4 digits
                           {80099000, true, "CURITIBA NOVA", 4106903},  // exact row has no city: falls to wider ranges
                           {85899999, true, "CASCAVEL", 4104808},       // 3 digits
                           {12345678, false, "", 0},
                           {0, false, "", 0},
                           {-5, false, "", 0}}) {
        SCOPED_TRACE(c.cep);
        // The outputs start with values that no case expects, so a search that finds nothing must
        // actively clear them to empty texts and 0.
        std::string uf = "x", municipio = "x";
        int codigo = -1;
        EXPECT_EQ(db.BuscaCEP(c.cep, uf, municipio, codigo), c.achou);
        EXPECT_EQ(municipio, c.municipio);
        EXPECT_EQ(codigo, c.codigo);
        EXPECT_EQ(uf, c.achou ? "PR" : "");
    }
}

TEST_F(Banco, LinhaBloqueadaPorOutraConexaoDaAvisoImediato) {
    TKovrDB a(cfg), b(cfg);
    // The update stays uncommitted, so connection a keeps the row locked until its Commit below.
    a.ExecuteSQL("UPDATE CLIENTES SET VERSAO = VERSAO + 1 WHERE ID = 1", false);
    try {
        // Must fail at once instead of waiting: both connections run in this one thread, and a
        // commits only after this call, so a wait for the lock could not end by itself.
        b.ExecuteSQL("UPDATE CLIENTES SET VERSAO = VERSAO + 1 WHERE ID = 1", false);
        FAIL() << "esperava conflito";
    } catch (const platform::EFscException& e) {
        EXPECT_TRUE(TKovrDB::ErroDeBloqueio(e)) << e.what();
        EXPECT_NE(std::string(e.what()).find("Erro ao executar comando SQL!"), std::string::npos);
    }
    a.Conexao().Commit();
    // The version went from 1 to 2: a's update counted and the refused one added nothing.
    EXPECT_EQ(Conta("SELECT VERSAO FROM CLIENTES WHERE ID = 1"), 2);
    // These are plain exceptions carrying nothing but a text, so the decision has to come from the
    // message: a key violation is not a lock, a lock conflict is.
    EXPECT_FALSE(TKovrDB::ErroDeBloqueio(std::runtime_error("violation of PRIMARY or UNIQUE KEY")));
    EXPECT_TRUE(TKovrDB::ErroDeBloqueio(std::runtime_error("lock conflict on no wait transaction")));
}

// A combo of the tests: a plain list.
class ComboTeste : public IKovrCombo {
  public:
    std::vector<std::pair<std::string, std::optional<int>>> itens;
    // -1 means that nothing is selected.
    int indice = -1;
    int Count() const override { return static_cast<int>(itens.size()); }
    // There is no range check: i has to be between 0 and Count() - 1, so ItemIndex() can be passed
    // on only when something is selected.
    std::string Texto(int i) const override { return itens[static_cast<std::size_t>(i)].first; }
    std::optional<int> Codigo(int i) const override { return itens[static_cast<std::size_t>(i)].second; }
    int ItemIndex() const override { return indice; }
    void SetItemIndex(int i) override { indice = i; }
    // Clearing also drops the selection, so a loader that refills the list has to save the
    // selection first and set it again.
    void Limpa() override {
        itens.clear();
        indice = -1;
    }
    void Adiciona(const std::string& t, std::optional<int> c) override { itens.emplace_back(t, c); }
};

TEST_F(Banco, ListasEmCacheAteOCarregadorInvalidar) {
    // The cache is static and outlives each test's objects, so lists loaded by an earlier test in
    // the same process are dropped first.
    TKovrDB::InvalidaCache();
    TKovrDB db(cfg);
    db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (4106902, 'CURITIBA', 'PR')", true);
    db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (4104808, 'CASCAVEL', 'PR')", true);
    db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (3550308, 'SAO PAULO', 'SP')", true);
    ComboTeste uf;
    db.CarregaComboUF(uf);
    // Three cities give two states, each listed once. The expected codes are the first two digits
    // of the city codes: 4106902 gives 41 and 3550308 gives 35.
    ASSERT_EQ(uf.Count(), 2);
    EXPECT_EQ(uf.Texto(0), "PR");
    EXPECT_EQ(uf.Codigo(0), 41);
    EXPECT_EQ(uf.Codigo(1), 35);
    EXPECT_EQ(uf.ItemIndex(), 0);  // "PR" selected

    ComboTeste cidades;
    db.CarregaComboMunicipios(cidades, "PR");
    ASSERT_EQ(cidades.Count(), 2);
    // The list comes in name order, not insertion order: CASCAVEL was inserted after CURITIBA but
    // stands first, which puts CURITIBA at index 1.
    EXPECT_EQ(cidades.Texto(0), "CASCAVEL");
    EXPECT_EQ(cidades.Codigo(1), 4106902);
    // Selects CURITIBA, not the first item, so that the reload below can show whether the
    // selection is restored.
    cidades.SetItemIndex(1);
    // a new row is not seen while the list is cached...
    db.ExecuteSQL("INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (4105805, 'COLOMBO', 'PR')", true);
    db.CarregaComboMunicipios(cidades, "PR");
    EXPECT_EQ(cidades.Count(), 2);
    EXPECT_EQ(cidades.Texto(cidades.ItemIndex()), "CURITIBA");  // selection kept
    // ...until the cache is dropped
    TKovrDB::InvalidaCache();
    db.CarregaComboMunicipios(cidades, "PR");
    EXPECT_EQ(cidades.Count(), 3);

    db.ExecuteSQL("INSERT INTO CONTABILIDADES (ID, NOME, EMAIL) VALUES (5, 'KOVR', ' Contato@Kovr.com.br ')", true);
    ComboTeste cont;
    db.CarregaComboContabilidades(cont);
    ASSERT_EQ(cont.Count(), 1);
    EXPECT_EQ(cont.Codigo(0), 5);
    // The address was stored with spaces and capitals and is returned trimmed and in lower case.
    // Id 0 and an id without a row both give an empty text instead of an error.
    EXPECT_EQ(db.EmailContabilidade(5), "contato@kovr.com.br");
    EXPECT_EQ(db.EmailContabilidade(0), "");
    EXPECT_EQ(db.EmailContabilidade(99), "");
}

TEST_F(Banco, CacheCompartilhadoEntreThreadsEntregaCopias) {
    TKovrDB::InvalidaCache();
    {
        TKovrDB db(cfg);
        db.ExecuteSQL("INSERT INTO CONTABILIDADES (ID, NOME) VALUES (1, 'A')", true);
    }
    std::vector<std::thread> threads;
    // Worker threads only count mismatches here; the single assertion runs in the main thread
    // after they have finished.
    std::atomic<int> erros{0};
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Each thread opens its own database object, so the static cache is what they share.
            TKovrDB db(cfg);
            for (int i = 0; i < 20; ++i) {
                // One thread drops the cache before each of its 20 reads, so the other three read
                // while the list is being discarded and loaded again.
                if (t == 0) TKovrDB::InvalidaCache();
                TListaCache l = db.ListaContabilidades();
                // The size is tested first, so l[0] is not touched when the list is empty.
                if (l.size() != 1 || l[0].Texto != "A") ++erros;
            }
        });
    // Joining before the check makes the total final; it also keeps erros and cfg alive, as the
    // threads use them by reference.
    for (auto& th : threads) th.join();
    EXPECT_EQ(erros.load(), 0);
}

TEST_F(Banco, CriarBancoExistenteRecusa) {
    TKovrDB db(cfg);
    try {
        db.CriarBanco();
        FAIL();
    } catch (const platform::EFscException& e) {
        // The whole text is compared, including the carriage return between the position and the
        // message.
        EXPECT_EQ(std::string(e.what()), "TKovrDB - CriarBanco: Linha: 803\rO banco \"./DB.fdb\" já existe!");
    }
    // The refusal must come before any creation script is left in the working directory.
    EXPECT_FALSE(std::filesystem::exists("cria_banco.sql"));
}

TEST(BancoSemArquivo, VersaoDeArquivoAusenteDizOnde) {
    kovrtest::PastaTemporaria pasta;
    // The percent sign has to reach the message unchanged, which would fail if the path were
    // treated as part of a format string.
    auto cfg = kovrtest::ConfigBanco(pasta.Caminho(), "100%_ausente.fdb");
    TKovrDB db(cfg);
    try {
        db.VersaoFirebird();
        FAIL();
    } catch (const platform::EFscException& e) {
        std::string m = e.what();
        // Only the beginning is compared, because what follows "Erro: " is the detail of the
        // underlying failure.
        EXPECT_EQ(m.rfind("TKovrDB - VersaoFirebird: Linha: 779\rNão foi possível acessar o banco de dados em "
                          "\"./100%_ausente.fdb\"\rErro: ",
                          0),
                  0u)
            << m;
    }
}

TEST(BancoSemArquivo, CriarBancoEmPastaInexistenteFalhaSemDeixarArquivo) {
    kovrtest::PastaTemporaria pasta;
    // Two levels of the path do not exist. Creating the database is expected to fail here, not to
    // create the folders.
    auto cfg = kovrtest::ConfigBanco(pasta.Caminho(), "nao/existe/DB.fdb");
    TKovrDB db(cfg);
    try {
        db.CriarBanco();
        FAIL();
    } catch (const platform::EFscException& e) {
        EXPECT_NE(std::string(e.what()).find("Linha: 857\rErro ao criar o banco de dados!"), std::string::npos);
    }
    // A failed creation must leave nothing at the target path, or a later attempt could be refused
    // because the file already exists.
    EXPECT_FALSE(std::filesystem::exists(cfg.LocalBancoCompleto));
}

}  // namespace
