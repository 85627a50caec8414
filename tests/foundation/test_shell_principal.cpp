// The main window offscreen: a start in a new data folder, screen switches, the exit
// question and backup, the daily restart; and the window's texts.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libReiniciador.h"
#include "foundation/ui/view_principal.h"
#include "test_db_comum.h"
#include "tests/fakes/download_servico.h"

extern "C" int __lsan_is_turned_off() { return 1; }

using namespace foundation;
using namespace foundation::ui;

namespace {

class DialogosGravados : public TKovrDialogosSemTela {
  public:
    std::vector<std::string> vistos;
    void Mensagem(const std::string&, const std::string& t, const std::string& x, TIconeDialogo) override {
        vistos.push_back(t + "|" + x);
    }
    bool Pergunta(const std::string&, const std::string& t, const std::string& x) override {
        vistos.push_back(t + "|" + x);
        return t == "Saindo...";
    }
    bool Viu(const std::string& trecho) const {
        for (const auto& v : vistos)
            if (v.find(trecho) != std::string::npos) return true;
        return false;
    }
};

// Runs the event loop until cond holds: the loop sleeps only until the next event, so each
// blocking call of a worker is answered at once.
bool Espera(const std::function<bool()>& cond) {
    QTimer pulso;  // keeps the loop waking even when nothing else happens
    pulso.start(50);
    QElapsedTimer limite;
    limite.start();
    while (!cond()) {
        if (limite.elapsed() > 300000) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace

TEST(PrincipalTextos, VencimentoDoCertificado) {
    const TDateTime hoje = 46000;
    struct Caso {
        TDateTime venc;
        std::string texto;
    } casos[] = {
        {0, ""},
        {hoje + 30, "Faltam 30 dias para vencer o certificado"},
        {hoje + 31, "Faltam 31 dias para vencer o certificado"},
        {hoje + 1.5, "Falta 1 dia para vencer o certificado"},
        {hoje + 0.2, "Certificado vence HOJE"},
        {hoje - 1, "Certificado VENCIDO em " + QDate(1899, 12, 30).addDays(45999).toString("dd/MM/yyyy").toStdString()},
    };
    for (const auto& c : casos) EXPECT_EQ(TextoVencimentoCertificado(c.venc, hoje + 0.7), c.texto);
}

TEST(PrincipalTextos, ErroDeTruncamento) {
    const std::string m =
        "arithmetic exception, numeric overflow, or string truncation\nstring right truncation\n"
        "expected length 60, actual 75";
    const std::string t = TextoErroInesperado(m);
    EXPECT_EQ(t.rfind("Um valor digitado (ou colado) é maior do que o campo aceita.\r\nO campo aceita 60 caracteres e "
                      "recebeu 75.\r\nConfira o último campo preenchido e tente de novo.\r\n\r\nErro Inesperado: ",
                      0),
              0u)
        << t;
    // The call path is never shown: the log that holds it is named when it was written.
    EXPECT_EQ(TextoErroInesperado("x"), "Erro Inesperado: x");
    EXPECT_EQ(TextoErroInesperado("x", "/dados/Erros.log"),
              "Erro Inesperado: x\r\n\r\nOs detalhes técnicos estão em /dados/Erros.log.");
    // A full disk says so first, in Portuguese.
    EXPECT_EQ(TextoErroInesperado("TNFSeModel - clona: Linha: 427\rErro ao clonar a NFS-e!\rErro: I/O error during "
                                  "\"write\" operation for file \"DB.fdb\"\rNo space left on device")
                  .rfind("Não há espaço livre no disco: a operação não foi concluída.\r\n\r\nErro Inesperado: ", 0),
              0u);
}

TEST(PrincipalTextos, QuadrosDaAnimacao) {
    int q = 0;
    std::vector<int> seq;
    for (int i = 0; i < 50; ++i) seq.push_back(q = ProximoQuadroCarregando(q));
    EXPECT_EQ(seq[35], 36);
    EXPECT_EQ(seq[36], 26);
    EXPECT_EQ(seq[47], 26);
}

class Principal : public ::testing::Test {
  protected:
    void SetUp() override {
        DefineDialogos(dialogos);
        DefineServicoDownload("https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort()));
    }
    void TearDown() override {
        LiberaGlobais();
        DefineDialogos(nullptr);
    }
    kovrtest::PastaTemporaria pasta;
    std::shared_ptr<DialogosGravados> dialogos = std::make_shared<DialogosGravados>();
};

TEST_F(Principal, InicioSemEmpresaAbreConfiguracaoEFechaComBackup) {
    TPrincipalView janela;
    EXPECT_GE(janela.minimumWidth(), 1000);
    EXPECT_GE(janela.minimumHeight(), 670);
    ASSERT_TRUE(janela.Inicia());
    janela.show();
    EXPECT_TRUE(janela.PainelCarregandoVisivel());
    ASSERT_TRUE(Espera([&] { return janela.Pagina == TPagina::Configuracao; })) << janela.UltimoErro;
    EXPECT_FALSE(janela.Carregando);
    EXPECT_TRUE(std::filesystem::exists("DB.fdb"));
    EXPECT_EQ(janela.TextoStatus(0), "Ambiente: Homologação");
    EXPECT_TRUE(janela.windowTitle().startsWith("Kovrinex NFS-e 2027 - Versão: "));
    EXPECT_FALSE(janela.PainelCarregandoVisivel());
    auto* v = qobject_cast<TViewVazia*>(janela.ViewAtual);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->Pagina(), TPagina::Configuracao);
    EXPECT_TRUE(janela.TimerVirada()->isActive());
    // No note controller registered: the automatic accountant send has nothing to run.
    ASSERT_TRUE(Espera([&] { return janela.EnvioAutomaticoFeito; }));
    EXPECT_FALSE(dialogos->Viu("Erro Inesperado"));

    // Screen switches: one frame at a time; the same number keeps its frame.
    for (TPagina n : {TPagina::Servicos, TPagina::Clientes, TPagina::NFSe}) {
        janela.AbreView(n);
        ASSERT_TRUE(Espera([&] { return janela.Pagina == n; }));
        EXPECT_EQ(qobject_cast<TViewVazia*>(janela.ViewAtual)->Pagina(), n);
        EXPECT_EQ(janela.findChildren<TPadraoView*>().size(), 1);
    }
    TPadraoView* atual = janela.ViewAtual;
    janela.AbreView(TPagina::NFSe);
    QApplication::processEvents();
    EXPECT_EQ(janela.ViewAtual, atual);

    // Closing asks, runs the exit backup and reports its result.
    janela.close();
    EXPECT_TRUE(dialogos->Viu("Saindo...|Deseja realmente sair do Sistema?"));
    ASSERT_TRUE(Espera([&] { return !janela.isVisible(); }));
    EXPECT_TRUE(dialogos->Viu("Backup realizado com sucesso!"));
    EXPECT_FALSE(std::filesystem::is_empty("bkp"));
}

// The note controller as the window uses it: only its automatic accountant send.
class ControladorDeTeste : public INFSeController {
  public:
    explicit ControladorDeTeste(std::function<void()> envio) : envio_(std::move(envio)) {}
    void AbrirLista() override {}
    void AbrirCadastro() override {}
    INFSeController& acao(TAcao) override { return *this; }
    INFSeController& id(int) override { return *this; }
    INFSeController& entidade(std::shared_ptr<INFSe>) override { return *this; }
    bool SalvarNovo(int&) override { return false; }
    bool Salvar() override { return false; }
    bool Excluir(int) override { return false; }
    bool Clonar(int, int&) override { return false; }
    bool Transmitir(int) override { return false; }
    bool ConsultarNFSe(int) override { return false; }
    bool Cancelar(int) override { return false; }
    bool Imprimir(int) override { return false; }
    bool Exportar(int) override { return false; }
    bool Importar() override { return false; }
    bool EnviarEmail(int) override { return false; }
    bool EnviarContabilidadeManual(TDateTime, TDateTime) override { return false; }
    void EnviarContabilidadeAutomatico() override { envio_(); }

  private:
    std::function<void()> envio_;
};

TEST_F(Principal, EnvioAutomaticoDaContabilidadeUmaVezDepoisDoInicio) {
    struct Registro {
        ~Registro() { RegistraCriaNFSeController(nullptr); }
    } registro;
    TPrincipalView janela;
    int criados = 0, envios = 0;
    bool depoisDoInicio = false;
    RegistraCriaNFSeController([&] {
        ++criados;
        return std::make_shared<ControladorDeTeste>([&] {
            ++envios;
            // The start-up ended and the first screen is already shown.
            depoisDoInicio =
                !janela.Carregando && !janela.PainelCarregandoVisivel() && janela.Pagina == TPagina::Configuracao;
        });
    });
    ASSERT_TRUE(janela.Inicia());
    janela.show();
    EXPECT_EQ(criados, 0);
    ASSERT_TRUE(Espera([&] { return envios > 0; })) << janela.UltimoErro;
    EXPECT_TRUE(depoisDoInicio);
    QTest::qWait(300);
    EXPECT_EQ(criados, 1);
    EXPECT_EQ(envios, 1);
    EXPECT_TRUE(janela.EnvioAutomaticoFeito);
}

TEST_F(Principal, FecharDuranteOInicioEsperaOTrabalhoSemBackup) {
    TPrincipalView janela;
    ASSERT_TRUE(janela.Inicia());
    janela.show();
    janela.close();  // asked while the start-up worker runs
    EXPECT_TRUE(dialogos->Viu("Saindo...|Deseja realmente sair do Sistema?"));
    ASSERT_TRUE(Espera([&] { return !janela.isVisible(); }));
    EXPECT_FALSE(janela.Ocupado());
    EXPECT_FALSE(dialogos->Viu("Backup"));
    EXPECT_FALSE(std::filesystem::exists("bkp") && !std::filesystem::is_empty("bkp"));
}

// The first start of the day asks the publisher for its version, and the publisher holds the
// request as a slow server does (read, nothing sent). The window opens its first screen, the
// loading panel gone, while the request is still held. Then, on each row:
// - "sem resposta": the close runs the exit backup and ends without offering the update and
//   without waiting for the request, which the exit cuts short;
// - "resposta tardia": the publisher answers a newer version only now; the update is still
//   offered (refused here), and the close goes as usual.
TEST_F(Principal, VersaoSemRespostaNaoSeguraOInicioNemASaida) {
    struct Linha {
        const char* nome;
        bool responde;  // the publisher answers once the first screen is open
    } linhas[] = {{"sem resposta", false}, {"resposta tardia", true}};
    for (const auto& l : linhas) {
        SCOPED_TRACE(l.nome);
        kovrtest::PastaTemporaria dados;
        dialogos->vistos.clear();
        kovr_fakes::DownloadServico servico;
        kovr_fakes::DownloadServico::Arquivo versao("versão nova");
        versao.segura = true;
        servico.Publica("Emit.zip", versao);
        DefineServicoDownload(servico.BaseUrl(), servico.CaFile());
        CriaKovr();
        CriaConfig();
        Config->SetHashSistema("0000000000000000000000000000000000000000");
        {
            TPrincipalView janela;
            ASSERT_TRUE(janela.Inicia());
            janela.show();
            ASSERT_TRUE(servico.EsperarSegurados(1, std::chrono::minutes(5)));
            ASSERT_TRUE(Espera([&] {
                return janela.Pagina == TPagina::Configuracao && !janela.PainelCarregandoVisivel();
            })) << janela.UltimoErro;
            EXPECT_FALSE(janela.Carregando);
            EXPECT_EQ(servico.Desistencias(), 0u) << "o início esperou o pedido da versão acabar";
            EXPECT_FALSE(dialogos->Viu("Atualização disponível|"));
            if (l.responde) {
                servico.Soltar();
                ASSERT_TRUE(Espera([&] { return dialogos->Viu("Atualização disponível|"); }));
                ASSERT_TRUE(Espera([&] { return !janela.Ocupado(); }));
            }
            janela.close();
            EXPECT_TRUE(dialogos->Viu("Saindo...|Deseja realmente sair do Sistema?"));
            ASSERT_TRUE(Espera([&] { return !janela.isVisible(); }));
            EXPECT_FALSE(janela.Ocupado());
            EXPECT_TRUE(dialogos->Viu("Backup realizado com sucesso!"));
            EXPECT_EQ(dialogos->Viu("Atualização disponível|"), l.responde);
        }
        // Without its answer the request was cut short by the exit, the publisher still holding it.
        if (!l.responde) {
            EXPECT_TRUE(servico.EsperarDesistencias(1, std::chrono::minutes(5)));
        }
        LiberaGlobais();
    }
}

// Answers the restore's file and folder dialogs and its question.
class DialogosDoRestauro : public DialogosGravados {
  public:
    std::string arquivo, pasta;
    bool AbreArquivos(const std::string&, const std::string&, const std::string&, bool,
                      std::vector<std::string>& a) override {
        a = {arquivo};
        return true;
    }
    bool EscolhePasta(const std::string&, const std::string&, std::string& p) override {
        p = pasta;
        return true;
    }
    bool Pergunta(const std::string& l, const std::string& t, const std::string& x) override {
        DialogosGravados::Pergunta(l, t, x);
        return t == "Restaurar Backup..." || t == "Saindo...";
    }
};

TEST_F(Principal, FecharDuranteORestauroNaoTravaOPrograma) {
    auto d = std::make_shared<DialogosDoRestauro>();
    d->arquivo = pasta.Arquivo("copia.fbk");
    kovrtest::Grava(d->arquivo, "isto não é um backup");
    DefineDialogos(d);
    CriaKovr();
    CriaConfig();
    for (bool porSinal : {false, true}) {
        SCOPED_TRACE(porSinal ? "sinal do sistema" : "fechar da janela");
        d->pasta = pasta.Arquivo(porSinal ? "destino-sinal" : "destino-janela");
        std::filesystem::create_directories(d->pasta);
        d->vistos.clear();
        TPrincipalView janela;
        janela.show();
        janela.MenuRestaurarBackupClick();
        ASSERT_TRUE(janela.Ocupado());
        // The restore's worker waits for the window: the close cannot happen under it.
        if (porSinal)
            janela.FechaSemPerguntar();
        else
            janela.close();
        EXPECT_TRUE(janela.isVisible());
        ASSERT_TRUE(Espera([&] { return !janela.Ocupado() && !janela.PainelCarregandoVisivel(); }));
        EXPECT_TRUE(d->Viu("Erro ao restaurar o backup!"));
        // A close asked by the user during the restore is dropped; one asked by the system
        // happens once the restore ended.
        if (porSinal) {
            ASSERT_TRUE(Espera([&] { return !janela.isVisible(); }));
        }
        EXPECT_EQ(janela.isVisible(), !porSinal);
        EXPECT_FALSE(d->Viu("Saindo..."));
    }
}

TEST_F(Principal, ViradaDoDiaReiniciaEFalhaLimpaOsSinais) {
    CriaKovr();
    TPrincipalView janela;
    janela.DataAbertura = 46000.9;
    janela.Reiniciador()->Executavel = "/nao/existe/kovrinex-nfse";
    janela.Hoje = [] { return 46000.95; };
    janela.TimerViradaTimer();  // same day: nothing
    EXPECT_FALSE(dialogos->Viu("Não foi possível reabrir o sistema."));
    janela.Hoje = [] { return 46001.01; };
    janela.TimerVirada()->start();
    janela.TimerViradaTimer();
    EXPECT_TRUE(dialogos->Viu("Não foi possível reabrir o sistema. Feche e abra de novo manualmente."));
    EXPECT_FALSE(janela.TimerVirada()->isActive());
    EXPECT_FALSE(janela.FecharSemPerguntar);
    EXPECT_FALSE(janela.Sair);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    TAplicacao app(argc, argv);
    return RUN_ALL_TESTS();
}
