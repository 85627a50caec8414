// The start-up sequence, the exit backup and the restore against real database files, with
// the publisher's service stood in on 127.0.0.1 and the dialogs recorded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <condition_variable>
#include <map>
#include <mutex>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_inicio.h"
#include "foundation/thread_restaura.h"
#include "test_db_comum.h"
#include "tests/fakes/download_servico.h"

namespace fs = std::filesystem;
using namespace foundation;

namespace {

struct Dialogo {
    std::string titulo, texto;
    TIconeDialogo icone;
};

class DialogosGravados : public TKovrDialogosSemTela {
  public:
    std::vector<Dialogo> vistos;
    std::function<void()> aoPerguntar;
    void Mensagem(const std::string&, const std::string& t, const std::string& x, TIconeDialogo i) override {
        vistos.push_back({t, x, i});
    }
    bool Pergunta(const std::string&, const std::string& t, const std::string& x) override {
        vistos.push_back({t, x, TIconeDialogo::Pergunta});
        if (aoPerguntar) aoPerguntar();
        return false;
    }
};

class JanelaGravada : public IJanelaInicio {
  public:
    std::string titulo;
    bool carregando = true, sair = false, reiniciou = false;
    std::string ultimoErro;
    std::vector<std::string> progresso;
    void DefineTitulo(const std::string& t) override { titulo = t; }
    void SetCarregando(bool c) override { carregando = c; }
    void ReiniciaSistema() override { reiniciou = true; }
    void SetSair(bool s) override { sair = s; }
    void SetUltimoErro(const std::string& e) override { ultimoErro = e; }
    void MostraProgresso(int, int, const std::string& t, const std::string&) override { progresso.push_back(t); }
};

class Inicio : public ::testing::Test {
  protected:
    void SetUp() override {
        DefineDialogos(dialogos);
        DefineServicoDownload(servico.BaseUrl(), servico.CaFile());
        CriaKovr();
        CriaConfig();
    }
    void TearDown() override {
        LiberaGlobais();
        DefineDialogos(nullptr);
    }
    // Every file of the day on the service, the municipalities' with that text; the local
    // schemas already match the service's.
    void PublicaArquivosDoDia(const std::string& municipios) {
        const std::map<std::string, std::string> arquivos = {
            {"municipios.csv", municipios},
            {"Contabilidade.txt", "1;Firma;f@x.com\n"},
            {"servicos_nacional.csv", "010101;Análise e desenvolvimento de sistemas.\n"},
            {"ibpt.csv", "codigo;ex;tipo\n"},
            {"Schemas.zip", "esquemas"},
        };
        for (const auto& [nome, conteudo] : arquivos) servico.Publica(nome, conteudo);
        kovrtest::Grava("data/Schemas.zip", "esquemas");
        fs::create_directories(CaminhoSchemas(Config->GetNFLocalSchemas()) + "NFSe/PadraoNacional");
    }
    kovrtest::PastaTemporaria pasta;
    kovr_fakes::DownloadServico servico;
    std::shared_ptr<DialogosGravados> dialogos = std::make_shared<DialogosGravados>();
    JanelaGravada janela;
};

}  // namespace

TEST_F(Inicio, PrimeiroInicioCriaOBancoECarregaOsDadosDeReferencia) {
    const TDateTime ultima = Config->GetUltimaVerificacaoTabelas();
    {
        TInicioThread t(0);
        t.Janela = &janela;
        bool terminou = false;
        t.OnTerminate = [&](TInicioThread&) { terminou = true; };
        t.Start();
        t.Aguarda();
        EXPECT_TRUE(terminou);
        EXPECT_TRUE(t.PrimeiraVezHoje);
        EXPECT_NE(t.CodigoErro, 3) << t.Mensagem;
        EXPECT_NE(t.CodigoErro, 22) << t.Mensagem;
    }
    EXPECT_TRUE(fs::exists("DB.fdb"));
    EXPECT_EQ(janela.titulo.rfind("Kovrinex NFS-e 2027 - Versão: ", 0), 0u) << janela.titulo;
    EXPECT_NE(janela.titulo.find(" - Firebird: "), std::string::npos);
    EXPECT_FALSE(janela.carregando);
    EXPECT_FALSE(janela.sair);
    {
        TKovrDB db;
        EXPECT_FALSE(db.TabelaVazia("MUNICIPIOS"));  // from the list shipped with the program
    }
    // The program's own set of the authorities of the service's signatures, asked of the
    // publisher first.
    EXPECT_GT(fs::file_size(kArquivoAutoridadesNFSe), 100000u);
    const auto rotas = servico.Rotas();
    EXPECT_NE(std::find(rotas.begin(), rotas.end(), "/api/v1/download/hash/autoridades_nfse.pem"), rotas.end());
    // The service had none of the files: the daily check stays due.
    EXPECT_EQ(Config->GetUltimaVerificacaoTabelas(), ultima);
    EXPECT_FALSE(janela.progresso.empty());
}

// The very first start with every file of the day published: the empty tables' files are asked
// for while the window waits, and the day's check once it is open does not ask for them again,
// going on over the connection the start left; every table is loaded from them and the day's
// check is recorded.
TEST_F(Inicio, PrimeiroInicioPedeCadaArquivoUmaVez) {
    PublicaArquivosDoDia("codigo;nome;uf\n4106902;Curitiba;PR\n9999999;Cidade Nova Do Dia;PR\n");
    kovrtest::Grava("data/ibpt.csv", "codigo;ex;tipo\n");  // the published one
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Executa();
        EXPECT_TRUE(t.PrimeiraVezHoje);
        EXPECT_EQ(t.CodigoErro, 0) << t.Mensagem;
    }
    TInicioThread::EncerraSegundoPlano();
    std::map<std::string, int> vezes;
    for (const auto& r : servico.Rotas()) ++vezes[r];
    for (const char* arquivo : {"municipios.csv", "Contabilidade.txt", "servicos_nacional.csv", "ibpt.csv"}) {
        EXPECT_EQ(vezes[std::string("/api/v1/download/hash/") + arquivo], 1) << arquivo;
        EXPECT_EQ(servico.Downloads(arquivo), std::string(arquivo) == "ibpt.csv" ? 0 : 1) << arquivo;
    }
    for (const auto& [rota, n] : vezes) EXPECT_EQ(n, 1) << rota;
    // The day's check once the window is open (here the tax table's file, already in the data
    // folder, and the authorities' set) went on over the connection the start left after the
    // schemas' package, the service not having closed it (it closes one after its fifth request).
    const auto rotas = servico.Rotas();
    const auto conexoes = servico.Conexoes();
    ASSERT_EQ(conexoes.size(), rotas.size());
    const auto pacote = std::find(rotas.begin(), rotas.end(), "/api/v1/download/hash/Schemas.zip");
    ASSERT_NE(pacote, rotas.end());
    const auto i = static_cast<std::size_t>(pacote - rotas.begin());
    ASSERT_LT(i + 1, rotas.size());
    EXPECT_EQ(rotas[i + 1], "/api/v1/download/hash/ibpt.csv");
    ASSERT_LT(std::count(conexoes.begin(), conexoes.begin() + static_cast<std::ptrdiff_t>(i + 1), conexoes[i]), 5);
    EXPECT_EQ(conexoes[i + 1], conexoes[i]);
    {
        TKovrDB db;
        for (const char* sql : {"SELECT COUNT(*) AS N FROM MUNICIPIOS WHERE CODIGO = 9999999",
                                "SELECT COUNT(*) AS N FROM CONTABILIDADES WHERE ID = 1",
                                "SELECT COUNT(*) AS N FROM LISTA_SERVICOS WHERE COD = '010101'"}) {
            db.OpenSQL(sql);
            EXPECT_EQ(db.Query().FieldByName("N").AsInteger(), 1) << sql;
        }
    }
    EXPECT_EQ(std::floor(Config->GetUltimaVerificacaoTabelas()), std::floor(platform::Now()));
}

// A new version published on the first start of the day: the publisher is asked while the
// engine and the database start, and the user is asked once the database is ready; refused,
// the start goes on to its end.
TEST_F(Inicio, VersaoNovaPerguntadaComOBancoPronto) {
    servico.Publica("Emit.zip", "versão nova");
    Config->SetHashSistema("0000000000000000000000000000000000000000");
    std::vector<bool> bancoPronto;
    dialogos->aoPerguntar = [&] { bancoPronto.push_back(fs::exists("DB.fdb") && !janela.titulo.empty()); };
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Start();
        t.Aguarda();
        EXPECT_TRUE(t.PrimeiraVezHoje);
        EXPECT_FALSE(t.RespostaAtualizacao);
    }
    std::vector<std::string> perguntas;
    for (const auto& d : dialogos->vistos)
        if (d.icone == TIconeDialogo::Pergunta) perguntas.push_back(d.titulo);
    ASSERT_EQ(perguntas, std::vector<std::string>{"Atualização disponível"});
    EXPECT_EQ(bancoPronto, std::vector<bool>{true});
    EXPECT_EQ(servico.Downloads("Emit.zip"), 0);
    EXPECT_FALSE(janela.reiniciou);
    EXPECT_FALSE(janela.carregando);
    EXPECT_FALSE(janela.sair);
}

// The daily check date is only a reminder for the next start: when Config.ini cannot take
// it, the start-up logs it and ends as usual; the checks then run again at the next start.
TEST_F(Inicio, DataDaVerificacaoQueNaoGravaNaoParaOInicio) {
    // Every file of the day is on the service (the local schemas already match it).
    PublicaArquivosDoDia("codigo;nome;uf\n4106902;Curitiba;PR\n");
    const TDateTime ultima = Config->GetUltimaVerificacaoTabelas();
    fs::create_directories("Config.ini.tmp/bloqueio");  // the safe write cannot make its temporary file
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Executa();
        EXPECT_TRUE(t.PrimeiraVezHoje);
        EXPECT_EQ(t.CodigoErro, 0) << t.Mensagem;
    }
    EXPECT_FALSE(janela.carregando);  // the start-up ended: the window opens its first screen
    for (const auto& d : dialogos->vistos) EXPECT_EQ(d.icone, TIconeDialogo::Pergunta) << d.texto;
    EXPECT_EQ(Config->GetUltimaVerificacaoTabelas(), ultima);
    std::ifstream log("Erros.log", std::ios::binary);
    const std::string linhas(std::istreambuf_iterator<char>(log), {});
    EXPECT_NE(linhas.find(" - TInicioThread - ExecutarInicio: a data da verificação diária não foi gravada: "
                          "Não foi possível gravar o arquivo de configuração Config.ini"),
              std::string::npos)
        << linhas;
    {
        TKovrDB db;
        EXPECT_FALSE(db.TabelaVazia("CONTABILIDADES"));
    }

    // Once the file takes it again, the next start of the day records the check.
    fs::remove_all("Config.ini.tmp");
    TInicioThread t(0);
    t.Janela = &janela;
    t.Executa();
    EXPECT_EQ(t.CodigoErro, 0) << t.Mensagem;
    EXPECT_EQ(std::floor(Config->GetUltimaVerificacaoTabelas()), std::floor(platform::Now()));
}

// On the first start of the day the publisher is asked for the files of the filled reference
// tables only once the window is open: nothing of theirs was asked when the start-up opened
// it, and a newer file published is in its table when the start-up ends, the day's check
// recorded.
TEST_F(Inicio, ArquivosDoDiaPedidosComAJanelaAberta) {
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Executa();
        ASSERT_NE(t.CodigoErro, 3) << t.Mensagem;
    }
    // That start left the empty firms' list, whose file is missing, to a load of its own that
    // waits for the publisher; it is ended here, or it could ask for the file published below
    // while the start under test opens its window.
    TInicioThread::EncerraSegundoPlano();
    PublicaArquivosDoDia("codigo;nome;uf\n4106902;Curitiba;PR\n9999999;Cidade Nova Do Dia;PR\n");
    kovrtest::Grava("data/Contabilidade.txt", "1;Firma;f@x.com\n");
    kovrtest::Grava("data/ibpt.csv", "codigo;ex;tipo\n");
    {
        TKovrDB db;
        db.CriaContabilidades();
    }
    Config->SetUltimaVerificacaoTabelas(0);  // the first start of the day
    const std::size_t antes = servico.Rotas().size();
    struct JanelaQueVeAsRotas : JanelaGravada {
        std::function<void()> aoAbrir;
        void SetCarregando(bool c) override {
            JanelaGravada::SetCarregando(c);
            if (!c && aoAbrir) aoAbrir();
        }
    } vendo;
    std::vector<std::string> pedidasAteAbrir;
    vendo.aoAbrir = [&] {
        const auto rotas = servico.Rotas();
        pedidasAteAbrir.assign(rotas.begin() + static_cast<std::ptrdiff_t>(antes), rotas.end());
    };
    {
        TInicioThread t(0);
        t.Janela = &vendo;
        t.Executa();
        EXPECT_TRUE(t.PrimeiraVezHoje);
        EXPECT_EQ(t.CodigoErro, 0) << t.Mensagem;
    }
    EXPECT_FALSE(vendo.carregando);
    for (const char* tabela : {"municipios.csv", "Contabilidade.txt", "servicos_nacional.csv", "ibpt.csv"})
        for (const auto& r : pedidasAteAbrir) EXPECT_EQ(r.find(tabela), std::string::npos) << r;
    EXPECT_EQ(servico.Downloads("municipios.csv"), 1);
    {
        TKovrDB db;
        db.OpenSQL("SELECT COUNT(*) AS N FROM MUNICIPIOS WHERE CODIGO = 9999999");
        EXPECT_EQ(db.Query().FieldByName("N").AsInteger(), 1);
    }
    EXPECT_EQ(std::floor(Config->GetUltimaVerificacaoTabelas()), std::floor(platform::Now()));
}

TEST_F(Inicio, BancoQueNaoAbreParaOInicioSemTrocarOArquivo) {
    const std::string caminho = Config->GetLocalBancoCompleto();
    const std::string lixo = "isto nao e um banco Firebird";
    std::ofstream(caminho, std::ios::binary) << lixo;
    TInicioThread t(0);
    t.Janela = &janela;
    t.Executa();
    // Not a database: reported as a damaged one, naming where the backups are; the window
    // stays for the restore.
    EXPECT_EQ(t.CodigoErro, 29) << t.Mensagem;
    EXPECT_EQ(t.Mensagem.rfind("Erro ao conectar ao banco de dados " + caminho + "!\r", 0), 0u) << t.Mensagem;
    EXPECT_NE(t.Mensagem.find("O banco de dados " + caminho + " está danificado"), std::string::npos) << t.Mensagem;
    EXPECT_NE(t.Mensagem.find("Os backups ficam em "), std::string::npos) << t.Mensagem;
    ASSERT_FALSE(dialogos->vistos.empty());
    EXPECT_NE(dialogos->vistos.back().texto.find("Erro ao conectar ao banco de dados"), std::string::npos);
    // The sequence stopped there: still loading, and the file is the one that was there.
    EXPECT_TRUE(janela.carregando);
    std::ifstream f(caminho, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), lixo);
}

TEST_F(Inicio, BackupDeSaidaInformaOResultado) {
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Executa();
    }
    dialogos->vistos.clear();
    TInicioThread b(1);
    b.Janela = &janela;
    b.Executa();
    EXPECT_TRUE(b.PodeFechar);
    EXPECT_EQ(b.ResultadoTipo, 0) << b.ResultadoMensagem;
    EXPECT_EQ(b.ResultadoMensagem, "Backup realizado com sucesso!");
    ASSERT_FALSE(dialogos->vistos.empty());
    EXPECT_NE(dialogos->vistos.back().texto.find("Backup realizado com sucesso!"), std::string::npos);
    // The restore of that backup into a new file.
    std::string ultimo;
    for (const auto& e : fs::directory_iterator("bkp"))
        if (e.path().extension() == ".fbk") ultimo = e.path().string();
    ASSERT_FALSE(ultimo.empty());
    TRestauraThread r;
    r.Arquivo = ultimo;
    r.Destino = pasta.Arquivo("DBR.fdb");
    r.Start();
    r.Aguarda();
    EXPECT_TRUE(r.Sucesso) << r.MensagemErro;
    EXPECT_TRUE(fs::exists(r.Destino));
}

TEST_F(Inicio, RestauracaoQueFalhaMostraOErro) {
    std::ofstream("ruim.fbk") << "nao e um backup";
    TRestauraThread r;
    r.Arquivo = pasta.Arquivo("ruim.fbk");
    r.Destino = pasta.Arquivo("DBR.fdb");
    r.Executa();
    EXPECT_FALSE(r.Sucesso);
    ASSERT_FALSE(dialogos->vistos.empty());
    EXPECT_EQ(dialogos->vistos.back().texto.rfind("Erro ao restaurar o backup!\rErro: ", 0), 0u)
        << dialogos->vistos.back().texto;
    EXPECT_TRUE(r.Terminado());
}

// A loader whose file is missing asks the publisher's service for it, through the program's
// own download client, and loads what arrived; a file the service lacks stays missing.
TEST_F(Inicio, ArquivoDeReferenciaAusenteVemDoServidor) {
    servico.Publica("Contabilidade.txt", "3;Contábil Baixada;B@B.COM\n");
    struct Relatos : IKovrProgresso {
        std::vector<std::string> descricoes;
        void Atualiza(int, int, const std::string&, const std::string& d) override { descricoes.push_back(d); }
    };
    auto relatos = std::make_shared<Relatos>();
    int esperas = 0;
    {
        TKovrDB db(kovrtest::ConfigBanco(pasta.Caminho()));
        db.CriarBanco();
        db.VersaoFirebird();
        db.Progresso = relatos;
        db.Aguarda = [&](int) { ++esperas; };
        EXPECT_TRUE(db.CriaContabilidades());
        {
            // A build without the shipped service list asks the server for it.
            kovrtest::SemListaEmbutida semLista;
            EXPECT_FALSE(db.CriaListaServicos());
        }
        EXPECT_EQ(db.ListaContabilidades().size(), 1u);
    }
    EXPECT_EQ(servico.Downloads("Contabilidade.txt"), 1);
    const auto rotas = servico.Rotas();
    EXPECT_NE(std::find(rotas.begin(), rotas.end(), "/api/v1/download/hash/servicos_nacional.csv"), rotas.end());
    EXPECT_TRUE(fs::exists("data/Contabilidade.txt"));
    EXPECT_FALSE(fs::exists("data/servicos_nacional.csv"));
    EXPECT_EQ(esperas, 0);  // the firms' file arrived; the service list has no wait
    EXPECT_NE(std::find(relatos->descricoes.begin(), relatos->descricoes.end(), "Tentando baixar do servidor..."),
              relatos->descricoes.end());
}

// With the firms' file missing and the publisher without it, the start-up ends without
// waiting for it: the download and its one wait of 3 s run in the background (here the wait
// is held until the test lets it go). The next start, with the file on the service, loads
// the firms within the start-up.
TEST_F(Inicio, ContabilidadesSemArquivoNaoSeguramOInicio) {
    std::mutex m;
    std::condition_variable cv;
    bool liberada = false;
    std::vector<int> esperas;
    TInicioThread::EsperaSegundoPlano = [&](int ms) {
        std::unique_lock<std::mutex> l(m);
        esperas.push_back(ms);
        cv.notify_all();
        cv.wait(l, [&] { return liberada; });
    };
    struct Libera {
        std::mutex& m;
        std::condition_variable& cv;
        bool& liberada;
        ~Libera() {
            {
                std::lock_guard<std::mutex> l(m);
                liberada = true;
            }
            cv.notify_all();
            TInicioThread::AguardaSegundoPlano();
            TInicioThread::EsperaSegundoPlano = nullptr;
        }
    } libera{m, cv, liberada};
    {
        TInicioThread t(0);
        t.Janela = &janela;
        t.Executa();  // returns while the background load is held in its wait
        EXPECT_EQ(t.CodigoErro, 0) << t.Mensagem;
        EXPECT_TRUE(t.ContabilidadesEmSegundoPlano);
    }
    EXPECT_FALSE(janela.carregando);
    {
        std::unique_lock<std::mutex> l(m);
        ASSERT_TRUE(cv.wait_for(l, std::chrono::minutes(2), [&] { return !esperas.empty(); }));
        liberada = true;
    }
    cv.notify_all();
    TInicioThread::AguardaSegundoPlano();
    EXPECT_EQ(esperas, std::vector<int>{3000});  // the one wait after the download
    {
        TKovrDB db;
        EXPECT_TRUE(db.TabelaVazia("CONTABILIDADES"));
    }

    servico.Publica("Contabilidade.txt", "7;Contábil Sete;sete@x.com\n");
    liberada = false;
    esperas.clear();
    {
        JanelaGravada outra;
        TInicioThread t(0);
        t.Janela = &outra;
        t.Executa();
        EXPECT_FALSE(t.ContabilidadesEmSegundoPlano);
        EXPECT_FALSE(outra.carregando);
    }
    TInicioThread::AguardaSegundoPlano();
    EXPECT_TRUE(esperas.empty());
    TKovrDB db;
    ASSERT_EQ(db.ListaContabilidades().size(), 1u);
}

// At exit a background retry sleeping after the publisher was unreachable is cut short:
// both ways out (the exit backup, and the end of the program without it) return while the
// retry's wait, here an hour long, is still due. The firms' list stays empty, for the next
// start to try again.
TEST_F(Inicio, SaidaNaoEsperaARetentativaDasContabilidades) {
    struct Saida {
        const char* nome;
        std::function<void()> sai;
    };
    const Saida saidas[] = {
        {"backup de saída",
         [] {
             TInicioThread b(1);
             b.Executa();
         }},
        {"fim do programa", [] { LiberaGlobais(); }},
    };
    for (const auto& saida : saidas) {
        SCOPED_TRACE(saida.nome);
        if (!Kovr) CriaKovr();
        if (!Config) CriaConfig();
        std::mutex m;
        std::condition_variable cv;
        bool dormindo = false;
        std::promise<bool> cancelada;
        TInicioThread::EsperaSegundoPlano = [&](int) {
            {
                std::lock_guard<std::mutex> l(m);
                dormindo = true;
            }
            cv.notify_all();
            cancelada.set_value(TInicioThread::EsperaCancelavel(60 * 60 * 1000));
        };
        {
            TInicioThread t(0);
            t.Janela = &janela;
            t.Executa();
            ASSERT_TRUE(t.ContabilidadesEmSegundoPlano);
        }
        {
            std::unique_lock<std::mutex> l(m);
            ASSERT_TRUE(cv.wait_for(l, std::chrono::minutes(2), [&] { return dormindo; }));
        }
        auto fim = std::async(std::launch::async, saida.sai);
        ASSERT_EQ(fim.wait_for(std::chrono::minutes(2)), std::future_status::ready)
            << "a saída esperou a retentativa";
        fim.get();
        auto resultado = cancelada.get_future();
        ASSERT_EQ(resultado.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_TRUE(resultado.get());
        TInicioThread::EsperaSegundoPlano = nullptr;
        if (!Config) CriaConfig();
        TKovrDB db;
        EXPECT_TRUE(db.TabelaVazia("CONTABILIDADES"));
    }
}

TEST(ProgressoUI, TextosCortadosEBarraAjustada) {
    JanelaGravada j;
    TKovrProgressoUI p({}, &j);
    const std::string longo = std::string(140, 'a') + "ção";
    p.Atualiza(0, 5, "  " + longo, "x");
    EXPECT_EQ(p.Titulo, std::string(98, 'a'));  // 100 characters, then trimmed of the 2 blanks
    p.Atualiza(1, 1, std::string(99, 'b') + "ção", "");
    EXPECT_EQ(p.Titulo, std::string(99, 'b') + "ç");
    struct Caso {
        int max, pos, maxBarra, posBarra;
    } casos[] = {{0, 5, 1, 1}, {-3, -1, 1, 0}, {10, 4, 10, 4}, {10, 11, 10, 10}};
    for (const auto& c : casos) {
        int m = 0, q = 0;
        AjustaBarra(c.max, c.pos, m, q);
        EXPECT_EQ(m, c.maxBarra);
        EXPECT_EQ(q, c.posBarra);
    }
}
