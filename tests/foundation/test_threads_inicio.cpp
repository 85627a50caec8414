// The start-up sequence, the exit backup and the restore against real database files, with
// the publisher's service stood in on 127.0.0.1 and the dialogs recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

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
    void Mensagem(const std::string&, const std::string& t, const std::string& x, TIconeDialogo i) override {
        vistos.push_back({t, x, i});
    }
    bool Pergunta(const std::string&, const std::string& t, const std::string& x) override {
        vistos.push_back({t, x, TIconeDialogo::Pergunta});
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
    // The service had none of the files: the daily check stays due.
    EXPECT_EQ(Config->GetUltimaVerificacaoTabelas(), ultima);
    EXPECT_FALSE(janela.progresso.empty());
}

TEST_F(Inicio, BancoQueNaoAbreParaOInicioSemTrocarOArquivo) {
    const std::string caminho = Config->GetLocalBancoCompleto();
    const std::string lixo = "isto nao e um banco Firebird";
    std::ofstream(caminho, std::ios::binary) << lixo;
    TInicioThread t(0);
    t.Janela = &janela;
    t.Executa();
    EXPECT_EQ(t.CodigoErro, 3) << t.Mensagem;
    EXPECT_EQ(t.Mensagem.rfind("Erro ao conectar ao banco de dados " + caminho + "!\r", 0), 0u) << t.Mensagem;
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
