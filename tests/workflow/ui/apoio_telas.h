// The ground of the set-up screens' tests: a data folder of its own, the real main window
// started in it (offscreen) with the workflow's screens and tool objects registered, the
// lookups pointed at their local stand-ins, a recorder in place of the dialogs (it answers
// questions as the test says); the client screens use the workflow's client controller.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <QApplication>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/view_principal.h"
#include "apoio_telas_comum.h"
#include "tests/fakes/https_server.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrServicosExternos.h"
#include "workflow/ui/KovrTelas.h"

namespace apoio_telas {

namespace fs = std::filesystem;
using namespace foundation;
using namespace foundation::ui;
using apoio_telas_comum::Espera;
using apoio_telas_comum::SemIntervalo;

const std::string kPki = TELAS_PKI_DIR;

// Keeps every message; questions are answered by Resposta (no by default).
class Dialogos : public apoio_telas_comum::PelaJanela<TKovrDialogosSemTela> {
  public:
    struct Msg {
        std::string Legenda, Titulo, Texto;
    };
    std::vector<Msg> Mensagens;
    std::vector<std::string> Perguntas;
    bool Resposta = false;
    std::vector<std::string> Arquivos;  // the next file dialog's answer
    std::string Pasta;                  // the next folder dialog's answer
    void Mensagem(const std::string& l, const std::string& t, const std::string& x, TIconeDialogo) override {
        Mensagens.push_back({l, t, x});
    }
    bool Pergunta(const std::string&, const std::string& t, const std::string& x) override {
        Perguntas.push_back(t + "|" + x);
        if (t == "Saindo...") return false;
        return Resposta;
    }
    bool AbreArquivos(const std::string&, const std::string&, const std::string&, bool,
                      std::vector<std::string>& a) override {
        if (Arquivos.empty()) return false;
        a = Arquivos;
        return true;
    }
    bool EscolhePasta(const std::string&, const std::string&, std::string& p) override {
        if (Pasta.empty()) return false;
        p = Pasta;
        return true;
    }
    // Messages whose title or text contains the piece.
    int Conta(const std::string& trecho) const {
        int n = 0;
        for (const auto& m : Mensagens)
            if (m.Titulo.find(trecho) != std::string::npos || m.Texto.find(trecho) != std::string::npos) ++n;
        return n;
    }
    std::string Todas() const {
        std::string s;
        for (const auto& m : Mensagens) s += "[" + m.Legenda + " " + m.Titulo + ": " + m.Texto + "] ";
        return s;
    }
};

class Telas : public apoio_telas_comum::ComJanela<::testing::Test> {
  protected:
    fs::path pasta_, anterior_;
    std::shared_ptr<Dialogos> dialogos = std::make_shared<Dialogos>();

    void SetUp() override {
        anterior_ = fs::current_path();
        fs::path base = fs::temp_directory_path();
        if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string modelo = (base / "kovr-telas-XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta_ = modelo;
        fs::current_path(pasta_);
        DefineDialogos(dialogos);
        DefineServicoDownload("https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort()));
        workflow::RegistraFerramentas();
        workflow::ui::RegistraTelas();
        // The tests' set of the service's authorities as the data folder's set (the stand-in's
        // root and intermediate, as the program ships the real ones).
        fs::create_directories(pasta_ / "data");
        fs::copy_file(kPki + "/autoridades-sefin.pem", pasta_ / "data" / "autoridades_nfse.pem",
                      fs::copy_options::overwrite_existing);
        workflow::TServicosExternos s;
        s.ArquivoCA = kPki + "/ca.pem";
        s.TimeoutConsultaMs = 3000;
        s.UrlCNPJ = s.UrlCEP = "https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort());
        workflow::DefineServicosExternos(s);
    }

    void TearDown() override {
        if (janela) {
            janela->FechaSemPerguntar();
            Espera([&] { return !janela->isVisible(); });
            janela.reset();
        }
        workflow::RestauraServicosExternos();
        LiberaGlobais();
        DefineDialogos(nullptr);
        fs::current_path(anterior_);
        std::error_code ec;
        fs::remove_all(pasta_, ec);
    }

    // Starts the window in the data folder and waits for its first screen.
    void Abre() {
        janela = std::make_unique<TPrincipalView>();
        ASSERT_TRUE(janela->Inicia());
        janela->resize(1000, 670);
        janela->show();
        ASSERT_TRUE(Espera([&] { return !janela->Carregando && janela->Pagina != TPagina::Nenhuma; }, 300000))
            << janela->UltimoErro;
    }

    // The company of the test PKI's certificate, written as the configuration screen would.
    static void DefineEmpresa() {
        auto& c = *Config;
        c.SetCNPJ("11905971000105");
        c.SetRazao("EMPRESA TESTE LTDA");
        c.SetFantasia("KOVRINEX TESTE");
        c.SetUF("RJ");
        c.SetMunicipio("RIO DE JANEIRO");
        c.SetCodMunic(3304557);
    }

    // Opens a page through the window and answers its screen.
    template <class T>
    T* Pagina(TPagina p) {
        janela->AbreView(p);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == p; }));
        QApplication::processEvents();
        return Tela<T>();
    }

    // A key pressed in the main window (its shortcuts).
    void Tecla(Qt::Key k) {
        // The user's keys come slower than the buttons' double-click interval.
        if (janela->ViewAtual) SemIntervalo(janela->ViewAtual);
        // Shortcuts reach only the active window (a display without a window manager
        // activates nothing by itself).
        if (!janela->isActiveWindow()) {
            janela->activateWindow();
            QApplication::setActiveWindow(janela.get());
            QApplication::processEvents();
        }
        QTest::keyClick(janela.get(), k);
        QApplication::processEvents();
    }

    // One setting of table CONFIG as stored.
    static std::string Guardado(const std::string& campo) {
        TKovrDB db;
        return db.getConfig(campo);
    }
    // A button click as the user makes it (past the double-click interval).
    static void Clica(TBotao* b) {
        SemIntervalo(b);
        b->Click();
        QApplication::processEvents();
    }
};

}  // namespace apoio_telas
