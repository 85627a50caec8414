#include "foundation/ui/view_principal.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDate>
#include <QFrame>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QProgressBar>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <map>
#include <mutex>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_restaura.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libReiniciador.h"
#include "platform/AppFolder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"

namespace foundation::ui {

TPrincipalView* PrincipalView = nullptr;

namespace {

const char* const kClasse = "TPrincipalView";
std::mutex mutexViews;
std::map<int, TCriaView> criaViews;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QDate DataDe(TDateTime d) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(d))); }

}  // namespace

void RegistraCriaView(int Numero, TCriaView cria) {
    std::lock_guard<std::mutex> l(mutexViews);
    if (cria)
        criaViews[Numero] = std::move(cria);
    else
        criaViews.erase(Numero);
}

std::string TextoVencimentoCertificado(TDateTime Vencimento, TDateTime Hoje) {
    const double venc = std::floor(Vencimento);
    if (venc == 0) return {};
    const int d = static_cast<int>(venc - std::floor(Hoje));
    if (d < 0) return "Certificado VENCIDO em " + DataDe(venc).toString("dd/MM/yyyy").toStdString();
    if (d == 0) return "Certificado vence HOJE";
    if (d == 1) return "Falta 1 dia para vencer o certificado";
    return "Faltam " + std::to_string(d) + " dias para vencer o certificado";
}

std::string TextoErroInesperado(const std::string& Mensagem) {
    std::string texto = "Erro Inesperado: " + Mensagem + "\r\n\r\n";
    if (Mensagem.find("string right truncation") != std::string::npos) {
        std::string dica = "Um valor digitado (ou colado) é maior do que o campo aceita.";
        const std::string marca = "expected length ";
        const auto p = Mensagem.find(marca);
        if (p != std::string::npos) {
            std::string s = Mensagem.substr(p + marca.size(), 40);
            if (auto q = s.find(';'); q != std::string::npos) s = s.substr(0, q);
            if (auto q = s.find('\n'); q != std::string::npos) s = s.substr(0, q);
            const std::string a = ", actual ";
            if (auto q = s.find(a); q != std::string::npos) s.replace(q, a.size(), " caracteres e recebeu ");
            dica += "\r\nO campo aceita " + s + ".";
        }
        texto = dica + "\r\nConfira o último campo preenchido e tente de novo.\r\n\r\n" + texto;
    }
    texto += "--- Local da Falha ---\r\n";
    texto += "\r\n--- Caminho de Execução ---\r\n";
    return texto;
}

int ProximoQuadroCarregando(int Quadro) {
    const int n = Quadro + 1;
    return n > 36 ? 26 : n;
}

TPrincipalView::TPrincipalView(QWidget* owner) : QMainWindow(owner) {
    PrincipalView = this;
    setWindowTitle(Q(TituloBase));
    resize(1000, 670);
    setMinimumSize(1000, 670);
    panelViews_ = new QWidget(this);
    panelViews_->setObjectName("PanelViews");
    auto* lay = new QVBoxLayout(panelViews_);
    lay->setContentsMargins(0, 0, 0, 0);
    imageLogo_ = new QLabel(panelViews_);
    imageLogo_->setObjectName("ImageLogo");
    imageLogo_->setAlignment(Qt::AlignCenter);
    imageLogo_->setText("Kovrinex NFS-e");
    lay->addWidget(imageLogo_);
    setCentralWidget(panelViews_);
    for (int i = 0; i < 2; ++i) {
        status_[i] = new QLabel(this);
        status_[i]->setAlignment(Qt::AlignCenter);
        status_[i]->setMinimumWidth(width() / 2 - 10);
        statusBar()->addWidget(status_[i], 1);
    }
    statusBar()->setObjectName("StatusBarPrincipal");
    panelCarregando_ = new QFrame(this);
    panelCarregando_->setObjectName("PanelCarregando");
    panelCarregando_->setFrameShape(QFrame::Box);
    panelCarregando_->resize(320, 250);
    auto* lc = new QVBoxLayout(panelCarregando_);
    auto* imagem = new QLabel(panelCarregando_);
    imagem->setObjectName("ImageCarregando");
    imagem->setFixedSize(300, 150);
    lc->addWidget(imagem);
    labelTitulo_ = new QLabel("Titulo:", panelCarregando_);
    labelTitulo_->setObjectName("LabelTituloCarregando");
    labelDescr_ = new QLabel("Status:", panelCarregando_);
    labelDescr_->setObjectName("LabelDescr");
    barra_ = new QProgressBar(panelCarregando_);
    barra_->setObjectName("barra");
    lc->addWidget(labelTitulo_);
    lc->addWidget(labelDescr_);
    lc->addWidget(barra_);
    panelCarregando_->hide();
    timerCarregando_ = new QTimer(this);
    timerCarregando_->setInterval(100);
    connect(timerCarregando_, &QTimer::timeout, this, &TPrincipalView::TimerCarregandoTimer);
    timerVirada_ = new QTimer(this);
    timerVirada_->setInterval(600000);
    connect(timerVirada_, &QTimer::timeout, this, &TPrincipalView::TimerViradaTimer);
    reiniciador_ = new TReiniciador(this);
    reiniciador_->OnAntesReiniciar = [this] {
        FecharSemPerguntar = true;
        Sair = true;
    };
    Hoje = [] { return platform::Now(); };
    CriaMenu();
}

TPrincipalView::~TPrincipalView() {
    // Workers end before the window they report to.
    if (inicio_) inicio_->PedeParada();
    inicio_.reset();
    backup_.reset();
    restaura_.reset();
    if (PrincipalView == this) PrincipalView = nullptr;
}

void TPrincipalView::CriaMenu() {
    auto* sistema = menuBar()->addMenu("&Sistema");
    sistema->addAction("Último &Erro", this, &TPrincipalView::MenuUltimoErroClick);
    sistema->addAction("&Configurações", this, [this] { AbreView(3); });
    sistema->addAction("Restaurar &Backup", this, &TPrincipalView::MenuRestaurarBackupClick);
    sistema->addSeparator();
    sistema->addAction("&Reiniciar", this, &TPrincipalView::MenuReiniciarClick);
    menuBar()->addMenu("&Cadastros")->addAction("Clientes", this, [this] { AbreView(1); });
    auto* fiscal = menuBar()->addMenu("F&iscal");
    fiscal->addAction("NFS-e", this, [this] { AbreView(5); });
    fiscal->addAction("Serviços da NFS-e", this, [this] { AbreView(7); });
    fiscal->addAction("Relatório de Envio de &XML", this, [this] { AbreView(4); });
    menuBar()->addMenu("S&obre")->addAction("&Novidades", this, [this] { AbreView(8); });
    auto* esc = new QAction(this);
    esc->setShortcut(Qt::Key_Escape);
    connect(esc, &QAction::triggered, this, [this] {
        if (Pagina == 0) close();
        if (Pagina == 1 || Pagina == 3 || Pagina == 5) VoltaInicio();
    });
    addAction(esc);
}

bool TPrincipalView::Inicia() {
    CriaKovr();
    if (!Kovr->InstanciaUnica()) {
        Kovr->Aviso("Sistema já aberto",
                    "O sistema já está aberto nesta máquina.\rUse a janela que já está aberta (veja na barra de "
                    "tarefas).");
        return false;
    }
    CriaConfig();
    try {
        CriaFscTools();
    } catch (const std::exception&) {
        // No lookup service registered: the screens that need it say so when used.
    }
    Carregando = true;
    DataAbertura = platform::Now();
    MostraCarregando(true, false);
    inicio_ = std::make_unique<TInicioThread>(0);
    inicio_->Janela = this;
    inicio_->Sincroniza = [this](const std::function<void()>& f) { Sincroniza(f); };
    inicio_->OnTerminate = [this](TInicioThread&) {
        QMetaObject::invokeMethod(this, [this] { TerminaCarregando(); }, Qt::QueuedConnection);
    };
    inicio_->Start();
    Kovr->AplicaEstilo(this);
    return true;
}

void TPrincipalView::Sincroniza(const std::function<void()>& f) {
    if (QThread::currentThread() == thread())
        f();
    else
        QMetaObject::invokeMethod(this, [&f] { f(); }, Qt::BlockingQueuedConnection);
}

void TPrincipalView::TerminaCarregando() {
    inicio_.reset();  // the worker has returned from its last call
    MostraCarregando(false, false);
    if (Sair) {
        QCoreApplication::quit();
        return;
    }
    if (fecharAoTerminarInicio_) {
        // The user closed the window during the start-up: close now that the worker ended.
        FecharSemPerguntar = true;
        close();
        return;
    }
    if (Carregando) return;
    AtualizaTitulo();
    AtualizaVencimentoCertificado();
    MostraAmbiente();
    timerVirada_->start();
    const bool semDocumento = Kovr->TextoVazio(Config->GetCNPJ()) && Kovr->TextoVazio(Config->GetCPF());
    if (semDocumento) {
        AbreView(3);
    } else {
        AbreView(5);
        AvisaVencimentoCertificado();
    }
    QMetaObject::invokeMethod(this, [this] { EnvioAutomaticoContabilidade(); }, Qt::QueuedConnection);
}

void TPrincipalView::EnvioAutomaticoContabilidade() {
    if (EnvioAutomaticoFeito) return;
    EnvioAutomaticoFeito = true;
    // The automatic accountant send belongs to the note controller of the workflow; until
    // that controller's interface exists there is nothing to call here.
}

void TPrincipalView::AbreView(int n) {
    if (n == Pagina) return;
    QMetaObject::invokeMethod(this, [this, n] { TrocaView(n); }, Qt::QueuedConnection);
}

void TPrincipalView::TrocaView(int n) {
    panelViews_->setUpdatesEnabled(false);
    struct Fim {
        TPrincipalView* w;
        ~Fim() {
            w->ID = 0;
            w->Acao = 0;
            w->panelViews_->setUpdatesEnabled(true);
            w->panelViews_->update();
        }
    } fim{this};
    delete ViewAtual;
    ViewAtual = nullptr;
    Pagina = n;
    imageLogo_->setVisible(n == 0);
    if (n < 1 || n > 8) return;
    TCriaView cria;
    {
        std::lock_guard<std::mutex> l(mutexViews);
        if (auto it = criaViews.find(n); it != criaViews.end()) cria = it->second;
    }
    TPadraoView* v = cria ? cria(panelViews_) : new TViewVazia(panelViews_, n);
    panelViews_->layout()->addWidget(v);
    ViewAtual = v;
    if (v->UsaID()) v->SetID(ID);
    if (n == 2 || n == 6) v->SetAcao(Acao);
    v->Iniciar();
    v->show();
}

void TPrincipalView::MostraCarregando(bool Mostrar, bool Animar) {
    AnimarBarra = Animar;
    panelCarregando_->setVisible(Mostrar);
    if (Mostrar) {
        panelCarregando_->move((width() - panelCarregando_->width()) / 2, (height() - panelCarregando_->height()) / 2);
        panelCarregando_->raise();
        timerCarregando_->start();
    } else {
        timerCarregando_->stop();
        AnimarBarra = false;
    }
    barra_->setValue(0);
    labelTitulo_->clear();
    labelDescr_->clear();
    centralWidget()->setEnabled(!Mostrar);
    menuBar()->setEnabled(!Mostrar);
}

bool TPrincipalView::PainelCarregandoVisivel() const { return !panelCarregando_->isHidden(); }

void TPrincipalView::TimerCarregandoTimer() {
    quadro_ = ProximoQuadroCarregando(quadro_);
    if (AnimarBarra) {
        barra_->setMaximum(35);
        barra_->setValue(std::min(quadro_, 35));
    }
}

void TPrincipalView::MostraProgresso(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) {
    int m = 1, p = 0;
    AjustaBarra(Maximo, Posicao, m, p);
    barra_->setMaximum(m);
    barra_->setValue(p);
    labelTitulo_->setText(Q(Titulo));
    labelDescr_->setText(Q(Descricao));
}

void TPrincipalView::DefineTitulo(const std::string& Titulo) {
    TituloBase = Titulo;
    AtualizaTitulo();
}

std::string TPrincipalView::TituloCompleto() {
    const std::string f = Config ? Config->GetFantasia() : std::string();
    if (!Kovr || Kovr->TextoVazio(f)) return TituloBase;
    return f + "  -  " + TituloBase;
}

void TPrincipalView::AtualizaTitulo() { setWindowTitle(Q(TituloCompleto())); }

void TPrincipalView::MostraAmbiente() {
    status_[0]->setText(Config && Config->GetNFAmbienteProducao() ? "Ambiente: Produção" : "Ambiente: Homologação");
    status_[1]->setText(Config ? Q(TextoVencimentoCertificado(Config->GetNFCertificadoVencimento(), platform::Now()))
                               : QString());
}

QString TPrincipalView::TextoStatus(int painel) const { return status_[painel]->text(); }

void TPrincipalView::AtualizaVencimentoCertificado() {
    if (!Config || !FscTools || Config->GetNFTipoCert() != 0) return;
    const std::string arquivo = Config->GetNFCertificadoA1();
    std::error_code ec;
    if (arquivo.empty() || !std::filesystem::exists(arquivo, ec) || Kovr->TextoVazio(Config->GetNFSenhaCert())) return;
    TDadosCert dados;
    if (FscTools->LerCertificado(0, arquivo, Config->GetNFSenhaCert(), "", dados))
        Config->SetNFCertificadoVencimento(dados.Vencimento);
}

void TPrincipalView::AvisaVencimentoCertificado() {
    const TDateTime venc = Config->GetNFCertificadoVencimento();
    if (std::floor(venc) == 0) return;
    const int d = static_cast<int>(std::floor(venc) - std::floor(platform::Now()));
    if (d <= 30)
        Kovr->Aviso("Certificado digital",
                    TextoVencimentoCertificado(venc, platform::Now()) + ".\rSem certificado válido não se emite NFS-e.");
}

void TPrincipalView::VoltaInicio() {
    if (Pagina == 5)
        close();
    else
        AbreView(5);
}

void TPrincipalView::MenuUltimoErroClick() {
    Kovr->Aviso(platform::CabecalhoErro(kClasse, "MenuUltimoErroClick", "737"),
                Kovr->TextoVazio(UltimoErro) ? "Não há erros no momento!" : "Último erro:\r" + UltimoErro);
}

void TPrincipalView::MenuRestaurarBackupClick() {
    std::string arquivo;
    if (!Kovr->AbreArquivo("Escolha o arquivo de backup...", "Backup Firebird|*.fbk", arquivo)) return;
    std::string pasta;
    if (!Kovr->EscolhePasta("Escolha a pasta para o banco restaurado (DBR.fdb)...", pasta, false)) return;
    const std::string destino = platform::PathWithDelim(pasta) + "DBR.fdb";
    std::error_code ec;
    if (std::filesystem::exists(destino, ec)) {
        Kovr->Aviso(platform::CabecalhoErro(kClasse, "MenuRestaurarBackupClick", "819"),
                    "Já existe um arquivo \"DBR.fdb\" na pasta escolhida!\rMova ou apague esse arquivo, ou escolha "
                    "outra pasta.");
        return;
    }
    if (!Kovr->Confirmacao("Restaurar Backup...",
                           "Restaurar o backup:\r" + arquivo + "\r\rpara o arquivo:\r" + destino + "?"))
        return;
    MostraCarregando(true, false);
    restaura_ = std::make_unique<TRestauraThread>();
    restaura_->Arquivo = arquivo;
    restaura_->Destino = destino;
    restaura_->Janela = this;
    restaura_->Sincroniza = [this](const std::function<void()>& f) { Sincroniza(f); };
    restaura_->OnTerminate = [this](TRestauraThread&) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                restaura_.reset();
                MostraCarregando(false, false);
            },
            Qt::QueuedConnection);
    };
    restaura_->Start();
}

void TPrincipalView::MenuReiniciarClick() {
    if (Kovr->Confirmacao("Reiniciar o Sistema",
                          "O sistema vai fechar e abrir de novo.\r\nConfirme que não há venda ou lançamento em "
                          "andamento.\r\n\r\nReiniciar agora?"))
        ReiniciaSistema();
}

void TPrincipalView::ReiniciaSistema() {
    if (!reiniciador_->Reiniciar()) {
        // Nothing restarted: the next ordinary close still asks and backs up.
        FecharSemPerguntar = false;
        Sair = false;
        Kovr->Aviso(platform::CabecalhoErro(kClasse, "ReiniciaSistema", "877"),
                    "Não foi possível reabrir o sistema. Feche e abra de novo manualmente.");
    }
}

bool TPrincipalView::Ocupado() const {
    return (inicio_ && !inicio_->Terminado()) || (backup_ && !backup_->Terminado()) ||
           (restaura_ && !restaura_->Terminado());
}

void TPrincipalView::TimerViradaTimer() {
    if (std::floor(Hoje()) == std::floor(DataAbertura)) return;
    // Not while a dialog is open, nor while a reload, backup or restore runs.
    if (QApplication::activeModalWidget() || Ocupado()) return;
    timerVirada_->stop();
    ReiniciaSistema();
}

void TPrincipalView::closeEvent(QCloseEvent* e) {
    if (FecharSemPerguntar) {
        e->accept();
        return;
    }
    if (backup_) {  // the exit backup is running: it closes the window when it ends
        e->ignore();
        return;
    }
    if (!Kovr || !Kovr->Confirmacao("Saindo...", "Deseja realmente sair do Sistema?")) {
        e->ignore();
        return;
    }
    if (Carregando) {
        if (inicio_ && !inicio_->Terminado()) {
            // Not under the live worker: it stops at its next step and the window closes then.
            inicio_->PedeParada();
            fecharAoTerminarInicio_ = true;
            e->ignore();
            return;
        }
        e->accept();
        return;
    }
    e->ignore();
    MostraCarregando(true, false);
    backup_ = std::make_unique<TInicioThread>(1);
    backup_->Janela = this;
    backup_->Sincroniza = [this](const std::function<void()>& f) { Sincroniza(f); };
    backup_->OnTerminate = [this](TInicioThread&) {
        QMetaObject::invokeMethod(this, [this] { BackupTerminou(); }, Qt::QueuedConnection);
    };
    backup_->Start();
}

void TPrincipalView::BackupTerminou() {
    const bool pode = backup_ && backup_->PodeFechar;
    backup_.reset();
    MostraCarregando(false, false);
    if (pode) {
        FecharSemPerguntar = true;
        close();
    }
}

int ExecutaPrograma(int argc, char** argv) {
    QApplication::setApplicationName("NFS-e");
    QApplication app(argc, argv);
    try {
        platform::PreparaPastaDados();
    } catch (const std::exception& e) {
        Dialogos()->Mensagem("Erro:", "Kovrinex NFS-e", e.what(), TIconeDialogo::Erro);
        return 1;
    }
    DefineDialogos(std::make_shared<TKovrDialogosQt>());
    int rc = 0;
    {
        TPrincipalView janela;
        janela.Reiniciador()->Loaded();  // a restarted instance waits for its parent first
        if (!janela.Inicia()) return 0;
        janela.show();
        rc = app.exec();
    }
    LiberaGlobais();
    DefineDialogos(nullptr);
    return rc;
}

}  // namespace foundation::ui
