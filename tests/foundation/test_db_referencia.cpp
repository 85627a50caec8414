// The reference loaders on a real database: the shipped municipality list, and small
// files of our own for each rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

#include "foundation/KovrDB.h"
#include "test_db_comum.h"

using namespace foundation;
using kovrtest::Grava;
using kovrtest::SemListaEmbutida;

namespace {

// The tests write a reference file under data/, run the loader that fills the municipality,
// service or firm table from it, and read the result back with Conta and Texto, each through its
// own TKovrDB. A Contador set as the loader's Progresso records the reports, which ConfereLinhas
// checks against the rows and the measured time. Relative paths work because the fixture has made
// its temporary folder the working folder. The cached lists, the download handler and the embedded
// resources outlive a single TKovrDB, so tests that touch them reset or restore them.
class Contador : public IKovrProgresso {
  public:
    int chamadas = 0, ultimoMaximo = 0, ultimaPosicao = 0;
    std::string ultimoTitulo, ultimaDescricao;
    std::vector<int> posicoes;
    void Atualiza(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) override {
        ++chamadas;
        ultimoMaximo = Maximo;
        ultimaPosicao = Posicao;
        ultimoTitulo = Titulo;
        ultimaDescricao = Descricao;
        posicoes.push_back(Posicao);
    }
};

// The reports that reach the sink: the first row, then one each time the position moved by
// 1% of the maximum and 20 ms went by (more only when 200 ms went by between two rows), and
// the last row; always in order.
void ConfereLinhas(const Contador& c, int primeira, int ultima, int linhas, std::chrono::milliseconds duracao) {
    // front() and back() are undefined on an empty vector, so this must stop the helper first. It
    // returns from the helper only, and the calling test goes on.
    ASSERT_FALSE(c.posicoes.empty());
    EXPECT_EQ(c.posicoes.front(), primeira);
    EXPECT_EQ(c.posicoes.back(), ultima);
    EXPECT_TRUE(std::is_sorted(c.posicoes.begin(), c.posicoes.end()));
    // A step of 1% rounded down: up to (ultima - primeira) / passo steps after the first
    // report, and the last row besides.
    const long passo = std::max(1, c.ultimoMaximo / 100);
    // With a maximum of 5572 the step is 55, so rows 1 to 5571 allow 1 + 101 + 1 = 103 reports,
    // plus one for each full 200 ms. The step is kept at 1 or more, since a maximum below 100
    // would otherwise divide by zero. The number of rows caps it all, as a row is reported at most
    // once.
    const long limite = std::min<long>(linhas, 1 + (ultima - primeira) / passo + 1 + duracao.count() / 200);
    EXPECT_LE(static_cast<long>(c.posicoes.size()), limite);
    // And after the first, one report at most each 20 ms, the last row besides.
    EXPECT_LE(static_cast<long>(c.posicoes.size()), 2 + duracao.count() / 20);
}

class Referencia : public kovrtest::BancoTeste {
  protected:
    // The "<nenhum>" marker keeps a missing row apart from a row whose text is empty, which a test
    // may expect.
    std::string Texto(const std::string& sql) {
        TKovrDB db(cfg);
        db.OpenSQL(sql);
        return db.Query().Eof() ? std::string("<nenhum>") : db.Query().Field(0).AsString();
    }
};

TEST_F(Referencia, ListaDeMunicipiosDoProgramaCarregaInteira) {
    // The new folder has no municipality file, so the first call writes the program's list and
    // returns true.
    ASSERT_TRUE(TKovrDB::InstalaMunicipiosPadrao());
    EXPECT_FALSE(TKovrDB::InstalaMunicipiosPadrao());  // never over an existing file
    auto progresso = std::make_shared<Contador>();
    TKovrDB db(cfg);
    db.Progresso = progresso;
    // Only the load is timed, because the limits in ConfereLinhas grow with the duration and extra
    // time would loosen them.
    const auto t0 = std::chrono::steady_clock::now();
    EXPECT_TRUE(db.CriaMunicipios());
    const auto duracao = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS"), 5571);
    EXPECT_EQ(Conta("SELECT COUNT(DISTINCT UF) FROM MUNICIPIOS"), 27);
    EXPECT_EQ(Texto("SELECT NOME || '/' || UF FROM MUNICIPIOS WHERE CODIGO = 4106902"), "CURITIBA/PR");
    // Dividing by 100000 leaves the first two digits of the seven-digit code, the state's prefix:
    // 4106902 gives 41.
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS WHERE CAST(CODIGO / 100000 AS INTEGER) = 41"), 399);
    ConfereLinhas(*progresso, 1, 5571, 5571, duracao);
    {
        TKovrDB leitura(cfg);  // the last report names the last municipality loaded
        // The name is passed as a parameter because a municipality's name may contain an
        // apostrophe, which would end a quoted SQL text.
        leitura.Query().SetSQL("SELECT COUNT(*) FROM MUNICIPIOS WHERE NOME = :NOME");
        leitura.Query().ParamByName("NOME").SetString(progresso->ultimaDescricao);
        leitura.Query().Open();
        EXPECT_EQ(leitura.Query().Field(0).AsInt64(), 1) << progresso->ultimaDescricao;
    }
    // The maximum is one above the number of rows loaded, so the last report stops one short of
    // it.
    EXPECT_EQ(progresso->ultimoMaximo, 5572);
    EXPECT_EQ(progresso->ultimaPosicao, 5571);
    EXPECT_EQ(progresso->ultimoTitulo, "Criando Municípios...");
}

// The states' list a load of the municipalities leaves behind is the one the table gives: for
// each file in turn (a list asked for before each load), the list right after the load, then
// read again from the table, and the states expected where the file is plain.
TEST_F(Referencia, EstadosDaListaSaoOsDosMunicipiosCarregados) {
    struct Caso {
        const char* nome;
        std::string arquivo;
        TListaCache esperada;  // empty: whatever the table gives
    };
    // The number paired with a state is its codes' two-digit prefix, and the list is sorted by
    // state, not in file order: PR, SP, AC in the file come out as AC 12, PR 41, SP 35. The
    // irregular files have no fixed answer here; for them it is enough that the list kept by the
    // load equals the one read from the table.
    const std::vector<Caso> casos = {
        {"três estados", "CODIGO;NOME;UF\n4106902;Curitiba;PR\n3550308;São Paulo;SP\n1200013;Acrelândia;AC\n"
                         "4104808;Cascavel;PR\n",
         {{"AC", 12}, {"PR", 41}, {"SP", 35}}},
        {"estado em minúsculas ao lado do mesmo em maiúsculas",
         "CODIGO;NOME;UF\n4106902;Curitiba;PR\n4104808;Cascavel;pr\n3550308;São Paulo;SP\n", {}},
        {"um estado com códigos de dois prefixos",
         "CODIGO;NOME;UF\n4106902;Curitiba;PR\n3550308;São Paulo;PR\n", {}},
        {"estado de uma letra e estado vazio", "CODIGO;NOME;UF\n4106902;Curitiba;P\n3550308;São Paulo;\n", {}},
        {"outro arquivo simples", "CODIGO;NOME;UF\n3304557;Rio de Janeiro;RJ\n", {{"RJ", 33}}},
        {"sem municípios", "CODIGO;NOME;UF\n", {}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Grava("data/municipios.csv", c.arquivo);
        TKovrDB db(cfg);
        db.ListaUF();  // the list of the file before, in the cache
        ASSERT_TRUE(db.CriaMunicipios());
        const TListaCache depois = db.ListaUF();
        // Without this the next ListaUF could return the same cached list, and the comparison
        // would prove nothing about the table.
        db.InvalidaCache("UF");
        const TListaCache daTabela = db.ListaUF();
        EXPECT_EQ(depois, daTabela);
        if (!c.esperada.empty()) {
            EXPECT_EQ(depois, c.esperada);
        }
    }
    // The program's own list: its 27 states.
    std::remove("data/municipios.csv");
    // Returns true only because the last case's file has just been removed; an existing file would
    // be kept.
    ASSERT_TRUE(TKovrDB::InstalaMunicipiosPadrao());
    TKovrDB db(cfg);
    ASSERT_TRUE(db.CriaMunicipios());
    const TListaCache depois = db.ListaUF();
    db.InvalidaCache("UF");
    EXPECT_EQ(depois, db.ListaUF());
    ASSERT_EQ(depois.size(), 27u);
    EXPECT_EQ(depois.front(), (TItemLista{"AC", 12}));
    EXPECT_NE(std::find(depois.begin(), depois.end(), TItemLista{"PR", 41}), depois.end());
}

TEST_F(Referencia, ArquivoDeMunicipiosRuimMantemAsLinhasAnteriores) {
    // A valid file first, with CRLF line ends and a quoted name, so that there are two rows to
    // lose.
    Grava("data/municipios.csv", "CODIGO;NOME;UF\r\n4106902;Curitiba;PR\r\n3550308;\"São Paulo\";SP\r\n");
    {
        TKovrDB db(cfg);
        ASSERT_TRUE(db.CriaMunicipios());
    }
    ASSERT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS"), 2);
    // The four faults are a letter in the code, a missing column, an unclosed quote and a repeated
    // code. In the first and last the faulty row follows a valid one, so keeping the old table
    // also means undoing what was already inserted.
    for (const std::string& ruim :
         {std::string("CODIGO;NOME;UF\n4106902;Curitiba;PR\n41X6903;Outra;PR\n"),
          std::string("CODIGO;NOME;UF\n4106902;Curitiba\n"), std::string("CODIGO;NOME;UF\n4106902;\"Curitiba;PR\n"),
          std::string("CODIGO;NOME;UF\n4106902;Curitiba;PR\n4106902;De novo;PR\n")}) {
        SCOPED_TRACE(ruim);
        Grava("data/municipios.csv", ruim);
        TKovrDB db(cfg);
        try {
            db.CriaMunicipios();
            ADD_FAILURE() << "esperava erro";
        } catch (const platform::EFscException& e) {
            // Only the start of the message is compared, as the detail after it depends on the
            // fault. The 503 is the same for all four files, so it is not a row number of the CSV.
            EXPECT_EQ(std::string(e.what()).rfind(
                          "TKovrDB - CriaMunicipios: Linha: 503\rErro ao criar tabela municípios!\rErro: ", 0),
                      0u)
                << e.what();
        }
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS"), 2);
    }
    // A file with just its header is valid, unlike the faulty ones: the load succeeds and empties
    // the table.
    Grava("data/municipios.csv", "CODIGO;NOME;UF\r\n");
    TKovrDB db(cfg);
    EXPECT_TRUE(db.CriaMunicipios());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM MUNICIPIOS"), 0);
}

TEST_F(Referencia, ListaDeServicosSegueAsRegrasDasLinhas) {
    {
        // Two services of the user: the first has a code that is in the file and takes the
        // official description on loading, the second has a code that is not and keeps its own.
        TKovrDB db(cfg);
        db.ExecuteSQL("INSERT INTO SERVICOS (ID, DESCRICAO, CTRIB_NAC) VALUES (1, 'Mudada pelo usuário', '010101')",
                      true);
        db.ExecuteSQL("INSERT INTO SERVICOS (ID, DESCRICAO, CTRIB_NAC) VALUES (2, 'Própria', '999999')", true);
    }
    // Three rows survive: 010101, 010102 and 010106. The others lack a code of exactly six digits
    // or a description that is more than spaces. Only the first semicolon separates, so the second
    // one in 010102 stays in the text along with the quotes, and the 600 characters of 010106 are
    // cut to 500.
    Grava("data/servicos_nacional.csv",
          "Código;Descrição\n"
          "010101;Análise e desenvolvimento de sistemas\r\n"
          "  010102;Programação; inclusive \"web\"  \n"
          "01A103;Letra no código\n"
          "01010;Cinco dígitos\n"
          "010104;\n"
          "010105;   \n"
          "\n"
          "010106;" +
              std::string(600, 'x') + "\n");
    TKovrDB db(cfg);
    ASSERT_TRUE(db.CriaListaServicos());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM LISTA_SERVICOS"), 3);
    EXPECT_EQ(Texto("SELECT DESCR FROM LISTA_SERVICOS WHERE COD = '010102'"), "Programação; inclusive \"web\"");
    EXPECT_EQ(Conta("SELECT CHAR_LENGTH(DESCR) FROM LISTA_SERVICOS WHERE COD = '010106'"), 500);
    EXPECT_EQ(Texto("SELECT DESCRICAO FROM SERVICOS WHERE ID = 1"), "Análise e desenvolvimento de sistemas");
    EXPECT_EQ(Texto("SELECT DESCRICAO FROM SERVICOS WHERE ID = 2"), "Própria");

    // No row here is usable, so the loader returns false and leaves the three loaded rows instead
    // of emptying the table.
    Grava("data/servicos_nacional.csv", "01A101;Letra\nABCDEF;Só letras\n");
    EXPECT_FALSE(db.CriaListaServicos());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM LISTA_SERVICOS"), 3);

    // Without a file and without a shipped copy, nothing changes.
    std::filesystem::remove("data/servicos_nacional.csv");
    {
        // The inner block matters: leaving it registers the embedded list again, which the load
        // after it depends on.
        SemListaEmbutida semLista;
        EXPECT_FALSE(db.CriaListaServicos());
        EXPECT_EQ(Conta("SELECT COUNT(*) FROM LISTA_SERVICOS"), 3);
    }
    // With the shipped copy (the program's own), it is written and loaded.
    EXPECT_TRUE(db.CriaListaServicos());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM LISTA_SERVICOS"), 335);
    EXPECT_TRUE(std::filesystem::exists("data/servicos_nacional.csv"));
    EXPECT_FALSE(TKovrDB::InstalaServicosPadrao());  // never over an existing file
}

TEST_F(Referencia, ContabilidadesSaoSomadasNuncaApagadas) {
    // The cached lists are shared between database objects, so one left by an earlier test could
    // make the size checked below wrong.
    TKovrDB::InvalidaCache();
    {
        TKovrDB db(cfg);
        db.ExecuteSQL("INSERT INTO CONTABILIDADES (ID, NOME, EMAIL) VALUES (9, 'ANTIGA', 'a@a.com')", true);
        db.ExecuteSQL("INSERT INTO CONTABILIDADES (ID, NOME, EMAIL) VALUES (5, 'NOME VELHO', 'v@v.com')", true);
        ASSERT_EQ(db.ListaContabilidades().size(), 2u);  // cached
    }
    // The byte order mark is a separate literal because a hex escape takes in every hex digit that
    // follows, and the 5 would become part of it. The mark must be skipped or the first ID would
    // not read as a number. Firm 5 is updated, firm 7 is added without an e-mail, and the zero,
    // non-numeric, blank and fieldless lines are skipped; with the old firm 9 that makes three.
    Grava("data/Contabilidade.txt",
          "\xEF\xBB\xBF"
          "5;Kovrinex Contábil;CONTATO@KOVRINEX.COM.BR\r\n"
          "\r\n"
          "0;Zero;z@z.com\r\n"
          "abc;Sem número\r\n"
          "7;Só Nome\r\n"
          "semcampos\r\n");
    TKovrDB db(cfg);
    ASSERT_TRUE(db.CriaContabilidades());
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM CONTABILIDADES"), 3);
    EXPECT_EQ(Texto("SELECT EMAIL FROM CONTABILIDADES WHERE ID = 5"), "contato@kovrinex.com.br");
    EXPECT_EQ(Texto("SELECT EMAIL FROM CONTABILIDADES WHERE ID = 7"), "");
    EXPECT_EQ(Texto("SELECT NOME FROM CONTABILIDADES WHERE ID = 9"), "ANTIGA");
    EXPECT_EQ(db.ListaContabilidades().size(), 3u);  // the loader dropped the cached list
}

TEST_F(Referencia, ArquivoAusentePedeOServidor) {
    std::vector<TArquivoReferencia> pedidos;
    // The handler answers true for both files but writes only the firms' one, so the service load
    // shows what happens when a reported success leaves no file.
    TKovrDB::RegistraBaixaReferencia([&](TArquivoReferencia qual, std::shared_ptr<IKovrProgresso>) {
        pedidos.push_back(qual);
        if (qual == TArquivoReferencia::Contabilidades) Grava("data/Contabilidade.txt", "3;Baixada;b@b.com\n");
        return true;
    });
    auto progresso = std::make_shared<Contador>();
    int esperas = 0;
    {
        TKovrDB db(cfg);
        db.Progresso = progresso;
        // Replaces the real wait with a counter, so the test neither sleeps nor misses a wait.
        db.Aguarda = [&](int) { ++esperas; };
        EXPECT_TRUE(db.CriaContabilidades());
        // A program without its shipped service list asks the server for it too.
        SemListaEmbutida semLista;
        EXPECT_FALSE(db.CriaListaServicos());
    }
    // The handler is static and captures pedidos by reference; left registered, it would be called
    // by a later test after that vector is gone.
    TKovrDB::RegistraBaixaReferencia({});
    ASSERT_EQ(pedidos.size(), 2u);
    EXPECT_EQ(pedidos[0], TArquivoReferencia::Contabilidades);
    EXPECT_EQ(pedidos[1], TArquivoReferencia::ListaServicos);
    EXPECT_EQ(esperas, 0);  // the firms' file arrived: no wait
    EXPECT_EQ(progresso->ultimoTitulo, "Arquivo de serviços não encontrado em ./data/servicos_nacional.csv!");
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM CONTABILIDADES"), 1);
}

TEST_F(Referencia, CadaCargaMostraNoMaximoUmaLinhaPorCentoDasLinhas) {
    struct Caso {
        const char* arquivo;
        std::string conteudo;
        // A pointer to member lets both loaders go through the same checks.
        bool (TKovrDB::*carga)();
        const char* titulo;
        int primeira, ultima;
    };
    std::string servicos = "Código;Descrição\n", firmas;
    // The codes run from 100001 to 101000, so each has the six digits the service loader requires,
    // and cod has room for them and the terminator.
    for (int i = 1; i <= 1000; ++i) {
        char cod[8];
        std::snprintf(cod, sizeof cod, "%06d", 100000 + i);
        servicos += std::string(cod) + ";Serviço " + std::to_string(i) + "\n";
        firmas += std::to_string(i) + ";Firma " + std::to_string(i) + ";f" + std::to_string(i) + "@x.com\n";
    }
    // The last case has a single row, which is both the first and the last report. It runs after
    // the thousand firms because it also renames firm 1.
    const Caso casos[] = {
        {"data/servicos_nacional.csv", servicos, &TKovrDB::CriaListaServicos, "Criando lista de serviços...", 1, 1000},
        {"data/Contabilidade.txt", firmas, &TKovrDB::CriaContabilidades, "Criando CONTABILIDADES...", 1, 1000},
        {"data/Contabilidade.txt", "1;Uma só;u@x.com\n", &TKovrDB::CriaContabilidades, "Criando CONTABILIDADES...", 1,
         1},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.arquivo);
        Grava(c.arquivo, c.conteudo);
        auto progresso = std::make_shared<Contador>();
        TKovrDB db(cfg);
        db.Progresso = progresso;
        const auto t0 = std::chrono::steady_clock::now();
        ASSERT_TRUE((db.*c.carga)());
        const auto duracao =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
        // Positions start at 1 and there is one per row, so the last position also serves as the
        // number of rows.
        ConfereLinhas(*progresso, c.primeira, c.ultima, c.ultima, duracao);
        EXPECT_EQ(progresso->ultimoTitulo, c.titulo);
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM LISTA_SERVICOS"), 1000);
    // The one-row file updated the existing firm 1 and its name was raised to capitals, the
    // accented letter included.
    EXPECT_EQ(Texto("SELECT NOME FROM CONTABILIDADES WHERE ID = 1"), "UMA SÓ");
}

}  // namespace
