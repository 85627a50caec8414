#include "foundation/ui/view_principal.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QElapsedTimer>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLibraryInfo>
#include <QLocale>
#include <QLabel>
#include <QMenuBar>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QScreen>
#include <QSocketNotifier>
#include <QStatusBar>
#include <QStyle>
#include <QStyleOption>
#include <QTextEdit>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <cctype>
#include <clocale>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <utility>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_restaura.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/KovrImagens.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/libReiniciador.h"
#include "platform/AppFolder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace foundation::ui {

TPrincipalView* PrincipalView = nullptr;

namespace {

const char* const kClasse = "TPrincipalView";
std::mutex mutexViews;
std::map<TPagina, TCriaView> criaViews;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QDate DataDe(TDateTime d) { return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(d))); }

}  // namespace

void RegistraCriaView(TPagina Numero, TCriaView cria) {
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

std::string DicaCampoLongo(const std::string& Mensagem) {
    if (Mensagem.find("string right truncation") == std::string::npos) return {};
    std::string dica = "Um valor digitado (ou colado) é maior do que o campo aceita.";
    const std::string marca = "expected length ";
    const auto p = Mensagem.find(marca);
    if (p != std::string::npos) {
        std::string s = Mensagem.substr(p + marca.size(), 40);
        if (auto q = s.find(';'); q != std::string::npos) s = s.substr(0, q);
        if (auto q = s.find_first_of("\r\n"); q != std::string::npos) s = s.substr(0, q);
        const std::string a = ", actual ";
        if (auto q = s.find(a); q != std::string::npos) s.replace(q, a.size(), " caracteres e recebeu ");
        dica += "\r\nO campo aceita " + s + ".";
    }
    return dica + "\r\nConfira o último campo preenchido e tente de novo.";
}

std::string TextoErroInesperado(const std::string& Mensagem, const std::string& Log) {
    std::string texto = "Erro Inesperado: " + Mensagem;
    if (const std::string dica = DicaCampoLongo(Mensagem); !dica.empty()) texto = dica + "\r\n\r\n" + texto;
    if (std::string motivo = MotivoFirebirdEmPortugues(Mensagem); !motivo.empty()) {
        motivo[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(motivo[0])));
        texto = motivo + ": a operação não foi concluída.\r\n\r\n" + texto;
    }
    if (!Log.empty()) texto += "\r\n\r\nOs detalhes técnicos estão em " + Log + ".";
    return texto;
}

int ProximoQuadroCarregando(int Quadro) {
    const int n = Quadro + 1;
    return n > 36 ? 26 : n;
}

namespace {

// The logo, greyed while the window is disabled under the busy panel. QLabel greys its
// picture anew at every repaint (400 by 400 pixels, on every frame of the panel's
// animation); this one greys it once for each picture, palette and style.
class TLogo : public QLabel {
  public:
    using QLabel::QLabel;

  protected:
    void paintEvent(QPaintEvent* e) override {
        const QPixmap imagem = pixmap();
        if (isEnabled() || imagem.isNull()) {
            QLabel::paintEvent(e);
            return;
        }
        QStyleOption opcao;
        opcao.initFrom(this);
        if (cinza_.isNull() || imagemCinza_ != imagem.cacheKey() || paletaCinza_ != opcao.palette.cacheKey() ||
            estiloCinza_ != style()) {
            cinza_ = style()->generatedIconPixmap(QIcon::Disabled, imagem, &opcao);
            imagemCinza_ = imagem.cacheKey();
            paletaCinza_ = opcao.palette.cacheKey();
            estiloCinza_ = style();
        }
        QPainter p(this);
        drawFrame(&p);
        QRect area = contentsRect();
        area.adjust(margin(), margin(), -margin(), -margin());
        style()->drawItemPixmap(&p, area, QStyle::visualAlignment(QGuiApplication::layoutDirection(), alignment()),
                                cinza_);
    }

  private:
    QPixmap cinza_;
    qint64 imagemCinza_ = 0;
    qint64 paletaCinza_ = 0;
    const QStyle* estiloCinza_ = nullptr;
};

}  // namespace

struct TPrincipalView::TChamadas {
    std::mutex m;
    std::condition_variable cv;
    bool fechado = false;
};

TPrincipalView::TPrincipalView(QWidget* owner) : QMainWindow(owner), chamadas_(std::make_shared<TChamadas>()) {
    PrincipalView = this;
    // Code that is no screen (the controllers) reaches the window through the dialog layer.
    TJanelaDialogos janela;
    janela.Janela = [this]() -> QWidget* { return this; };
    janela.AbreTela = [this](TPagina pagina, int id, TAcao acao) {
        ID = id;
        Acao = acao;
        AbreView(pagina);
    };
    janela.MostraCarregando = [this](bool mostrar) { MostraCarregando(mostrar, false); };
    janela.TextoCarregando = [this](const std::string& titulo, const std::string& detalhe) {
        progressoPendente_.reset();
        labelTitulo_->setText(Q(titulo));
        labelDescr_->setText(Q(detalhe));
        repaint();
    };
    janela.Troca = [this](bool andamento) {
        trocas_ += andamento ? 1 : -1;
        // How long the other side takes is unknown: the bar shows that it works, not a share.
        if (trocas_ > 0)
            barra_->setRange(0, 0);
        else
            barra_->setRange(0, 1);
        // A screen switch asked for meanwhile runs now that the screen that started the
        // exchange is back from it.
        if (trocas_ == 0 && paginaPendente_)
            QMetaObject::invokeMethod(
                this, [this] { TrocaPendente(); }, Qt::QueuedConnection);
        // A close asked for by the system while the exchange ran: now that its reply is stored.
        if (trocas_ == 0 && fecharAoTerminarTroca_) {
            fecharAoTerminarTroca_ = false;
            QMetaObject::invokeMethod(
                this, [this] { FechaSemPerguntar(); }, Qt::QueuedConnection);
        }
    };
    DefineJanelaDialogos(std::move(janela));
    // The program's style treats every other top-level window as a dialog.
    setObjectName("PrincipalView");
    setWindowTitle(Q(TituloBase));
    resize(1000, 670);
    setMinimumSize(1000, 670);
    panelViews_ = new QWidget(this);
    panelViews_->setObjectName("PanelViews");
    auto* lay = new QVBoxLayout(panelViews_);
    lay->setContentsMargins(0, 0, 0, 0);
    imageLogo_ = new TLogo(panelViews_);
    imageLogo_->setObjectName("ImageLogo");
    imageLogo_->setAlignment(Qt::AlignCenter);
    imageLogo_->setPixmap(LogoPrograma());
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
    panelCarregando_->setAutoFillBackground(true);
    panelCarregando_->resize(320, 250);
    auto* lc = new QVBoxLayout(panelCarregando_);
    lc->setContentsMargins(0, 0, 0, 2);
    lc->setSpacing(2);
    auto* imagem = new QLabel(panelCarregando_);
    imagem->setObjectName("ImageCarregando");
    imagem->setFixedSize(320, 180);
    imagem->setPixmap(ImagemCarregando(0));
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
    CriaAtalhos();
    // Enter is the window's own where ActionEnter is on; elsewhere it moves on, and never
    // while busy.
    enterTab_ = new TEnterTab(this);
    enterTab_->Ativo = [this] { return !actionEnter_->isEnabled() && !PainelCarregandoVisivel(); };
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TPrincipalView::~TPrincipalView() {
    if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    // Workers end before the window they report to; a call of theirs still on its way (the
    // start-up's last one, after it dropped the publisher's version) returns unanswered.
    {
        std::lock_guard<std::mutex> l(chamadas_->m);
        chamadas_->fechado = true;
    }
    chamadas_->cv.notify_all();
    if (inicio_) inicio_->PedeParada();
    inicio_.reset();
    backup_.reset();
    restaura_.reset();
    TInicioThread::EncerraSegundoPlano();  // what the start-up left running uses the globals
    if (PrincipalView == this) {
        PrincipalView = nullptr;
        DefineJanelaDialogos({});
    }
}

void TPrincipalView::CriaMenu() {
    auto* imagens = new TListaImagens(this);
    imagens->setObjectName("ImageList24_menu");
    PreencheImagensMenu(*imagens);
    auto icone = [imagens](QAction* a, int indice) { a->setIcon(QIcon(imagens->Imagens.value(indice))); };
    auto* sistema = menuBar()->addMenu("&Sistema");
    icone(sistema->addAction("Último &Erro", this, &TPrincipalView::MenuUltimoErroClick), 3);
    icone(sistema->addAction("&Configurações", this, [this] { AbreView(TPagina::Configuracao); }), 6);
    icone(sistema->addAction("Restaurar &Backup", this, &TPrincipalView::MenuRestaurarBackupClick), 10);
    sistema->addSeparator();
    icone(sistema->addAction("&Reiniciar", this, &TPrincipalView::MenuReiniciarClick), 20);
    icone(menuBar()->addMenu("&Cadastros")->addAction("Clientes", this, [this] { AbreView(TPagina::Clientes); }), 5);
    auto* fiscal = menuBar()->addMenu("F&iscal");
    icone(fiscal->addAction("NFS-e", this, [this] { AbreView(TPagina::NFSe); }), 19);
    icone(fiscal->addAction("Serviços da NFS-e", this, [this] { AbreView(TPagina::Servicos); }), 30);
    icone(fiscal->addAction("Relatório de Envio de &XML", this, [this] { AbreView(TPagina::RelatorioEnvioXml); }), 27);
    icone(menuBar()->addMenu("S&obre")->addAction("&Novidades", this, [this] { AbreView(TPagina::Novidades); }), 21);
}

namespace {

// The buttons the shortcuts click, by screen.
struct TAtalho {
    const char* Acao;
    std::vector<QKeySequence> Teclas;
    std::map<TPagina, TBotaoAtalho> Botoes;
};

const std::vector<TAtalho>& Atalhos() {
    using P = TPagina;
    using B = TBotaoAtalho;
    static const std::vector<TAtalho> t = {
        {"ActionEsc",
         {QKeySequence(Qt::Key_Escape)},
         {{P::ClienteCadastro, B::Fechar},
          {P::RelatorioEnvioXml, B::Fechar},
          {P::NFSeCadastro, B::Fechar},
          {P::Servicos, B::Fechar},
          {P::Novidades, B::Fechar}}},
        // Up and Down have no window shortcut: the key filter routes them (ExecutaSeta).
        {"ActionCima", {}, {}},
        {"ActionBaixo", {}, {}},
        {"ActionEnter", {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}, {{P::Clientes, B::Editar}}},
        {"ActionF1", {QKeySequence(Qt::Key_F1)}, {{P::Clientes, B::Novo}, {P::Servicos, B::Novo}}},
        {"ActionF2",
         {QKeySequence(Qt::Key_F2)},
         {{P::Clientes, B::Editar}, {P::NFSeCadastro, B::BuscaCliente}, {P::Servicos, B::Editar}}},
        {"ActionF3",
         {QKeySequence(Qt::Key_F3)},
         {{P::ClienteCadastro, B::Salvar}, {P::NFSeCadastro, B::Salvar}, {P::Servicos, B::Salvar}}},
        {"ActionF4", {QKeySequence(Qt::Key_F4)}, {{P::Servicos, B::Cancelar}}},
        {"ActionF5", {QKeySequence(Qt::Key_F5)}, {{P::Clientes, B::Excluir}, {P::Servicos, B::Excluir}}},
        {"ActionF7", {QKeySequence(Qt::Key_F7)}, {}},
        {"ActionCtrlEnter",
         {QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Return)),
          QKeySequence(QKeyCombination(Qt::ControlModifier, Qt::Key_Enter)),
          QKeySequence(QKeyCombination(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_Enter))},
         {}},
    };
    return t;
}

}  // namespace

void TPrincipalView::CriaAtalhos() {
    for (const auto& a : Atalhos()) {
        auto* acao = new QAction(this);
        acao->setObjectName(a.Acao);
        acao->setShortcuts(QList<QKeySequence>(a.Teclas.begin(), a.Teclas.end()));
        const char* nome = a.Acao;
        connect(acao, &QAction::triggered, this, [this, nome] { ExecutaAtalho(nome); });
        addAction(acao);
        if (std::string(nome) == "ActionEnter") actionEnter_ = acao;
    }
}

QAction* TPrincipalView::Atalho(const char* nome) const { return findChild<QAction*>(nome); }

bool TPrincipalView::ClicaBotao(TBotaoAtalho botao) {
    if (!ViewAtual) return false;
    TBotao* b = ViewAtual->BotaoAtalho(botao);
    // A button the screen disabled or hid is not clicked by its key either.
    if (!b || b->isHidden() || !b->isEnabled()) return false;
    b->Click();
    return true;
}

void TPrincipalView::ExecutaAtalho(const char* acao) {
    if (PainelCarregandoVisivel()) return;  // no input while busy
    const std::string a = acao;
    if (a == "ActionEsc") {
        // Esc on an open drop-down list closes the list only.
        if (QWidget* lista = QApplication::activePopupWidget()) {
            lista->close();
            return;
        }
        if (auto* combo = qobject_cast<QComboBox*>(QApplication::focusWidget());
            combo && combo->view() && combo->view()->isVisible()) {
            combo->hidePopup();
            return;
        }
        if (Pagina == TPagina::Nenhuma) {
            close();
            return;
        }
        if (Pagina == TPagina::Clientes || Pagina == TPagina::Configuracao || Pagina == TPagina::NFSe) {
            VoltaInicio();
            return;
        }
    } else if (a == "ActionF7") {
        if (Pagina == TPagina::Clientes && ViewAtual)
            if (QWidget* busca = ViewAtual->CampoBusca()) busca->setFocus(Qt::ShortcutFocusReason);
        return;
    } else if (a == "ActionCima" || a == "ActionBaixo") {
        // The key itself, to the focused control of this window (or to the window).
        QWidget* foco = QApplication::focusWidget();
        QWidget* alvo = !foco ? this : (foco->window() == this ? foco : nullptr);
        if (!alvo) return;
        QKeyEvent tecla(QEvent::KeyPress, a == "ActionCima" ? Qt::Key_Up : Qt::Key_Down, Qt::NoModifier);
        QCoreApplication::sendEvent(alvo, &tecla);
        return;
    } else if (a == "ActionCtrlEnter") {
        // A line break at the cursor of an editable memo (Qt keeps it as a paragraph break;
        // the text is read back with CR LF).
        QWidget* foco = QApplication::focusWidget();
        if (auto* p = qobject_cast<QPlainTextEdit*>(foco)) {
            if (!p->isReadOnly()) p->insertPlainText(QStringLiteral("\n"));
        } else if (auto* t = qobject_cast<QTextEdit*>(foco)) {
            if (!t->isReadOnly()) t->insertPlainText(QStringLiteral("\n"));
        }
        return;
    }
    for (const auto& at : Atalhos()) {
        if (a != at.Acao) continue;
        if (auto it = at.Botoes.find(Pagina); it != at.Botoes.end()) ClicaBotao(it->second);
    }
}

namespace {

// The focused control is a combo box (or the edit box of an editable one).
bool FocoEmCombo(QWidget* foco) {
    return foco && (qobject_cast<QComboBox*>(foco) || qobject_cast<QComboBox*>(foco->parentWidget()));
}

// The previous / next row of a list grid, in the current column; the first row when none
// is current. Nothing moves before the first row or after the last one.
void MoveLinha(QAbstractItemView* grade, int Passo) {
    QAbstractItemModel* m = grade->model();
    const QModelIndex atual = grade->currentIndex();
    const QModelIndex pai = atual.isValid() ? atual.parent() : grade->rootIndex();
    const int linha = atual.isValid() ? atual.row() + Passo : 0;
    // A list read a page at a time reads its next page when the row passes the last one held.
    if (linha >= m->rowCount(pai) && m->canFetchMore(pai)) m->fetchMore(pai);
    if (linha < 0 || linha >= m->rowCount(pai)) return;
    const QModelIndex novo = m->index(linha, atual.isValid() ? atual.column() : 0, pai);
    grade->setCurrentIndex(novo);
    grade->scrollTo(novo);
}

}  // namespace

bool TPrincipalView::ExecutaSeta(int Passo) {
    if (PainelCarregandoVisivel() || !ViewAtual) return false;
    QWidget* foco = QApplication::focusWidget();
    // Qt's closed combo box already steps to the previous / next enabled item, stops at
    // either end and emits currentIndexChanged and activated: the key stays with it.
    if (FocoEmCombo(foco)) return false;
    auto temFoco = [foco](QWidget* w) { return w && foco && (w == foco || w->isAncestorOf(foco)); };
    if (Pagina == TPagina::Clientes || Pagina == TPagina::NFSe) {
        QAbstractItemView* grade = ViewAtual->GradeDados();
        if (!grade || !grade->model() || temFoco(grade)) return false;
        MoveLinha(grade, Passo);
        return true;
    }
    if (Pagina == TPagina::Novidades) {
        if (temFoco(ViewAtual->ArvoreNavegacao())) return false;
        return Passo < 0 ? ViewAtual->SelecionarAnterior() : ViewAtual->SelecionarProximo();
    }
    return false;
}

bool TPrincipalView::eventFilter(QObject* obj, QEvent* e) {
    // Every dialog of the program opens centred on this window, inside its screen, with its
    // whole title; the busy panel does not show behind it.
    if (e->type() == QEvent::Show) {
        if (auto* d = qobject_cast<QDialog*>(obj); d && d->isWindow()) {
            PosicionaDialogo(d);
            if (painelPedido_ && !dialogosSobrePainel_.contains(d)) {
                dialogosSobrePainel_.append(d);
                panelCarregando_->hide();
            }
        }
    }
    if (e->type() == QEvent::Hide && obj->isWidgetType()) {
        if (auto* d = qobject_cast<QDialog*>(obj); d && dialogosSobrePainel_.removeAll(d) > 0) {
            dialogosSobrePainel_.removeAll(nullptr);
            if (dialogosSobrePainel_.isEmpty() && painelPedido_) {
                panelCarregando_->show();
                panelCarregando_->raise();
            }
        }
    }
    // Esc on an open drop-down list is the list's: it closes the list, not the screen.
    if (e->type() == QEvent::ShortcutOverride && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape &&
        QApplication::activePopupWidget()) {
        e->accept();
        return true;
    }
    if (e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (enterTab_->Trata(obj, k)) return true;
        const bool seta = k->key() == Qt::Key_Up || k->key() == Qt::Key_Down;
        if (seta && (k->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            // Only the key's first delivery: to the focused control of this window, or to the
            // window itself when nothing has the focus (not again as it goes up to the parents).
            QWidget* foco = QApplication::focusWidget();
            const bool destino = foco ? (obj == foco && foco->window() == this) : obj == this;
            if (destino && ExecutaSeta(k->key() == Qt::Key_Up ? -1 : 1)) {
                k->accept();
                return true;
            }
        }
    }
    return QMainWindow::eventFilter(obj, e);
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
    // One program per database file, whatever data folder names it.
    if (std::string outro; !TravaBancoDeDados(Config->GetLocalBancoCompleto(), outro)) {
        std::error_code ec;
        Kovr->Aviso("Sistema já aberto",
                    "O banco de dados " +
                        std::filesystem::absolute(Config->GetLocalBancoCompleto(), ec).lexically_normal().string() +
                        " já está aberto por outro Kovrinex NFS-e" +
                        (outro.empty() ? std::string() : ", o da pasta de dados " + outro) +
                        ".\rUse a janela que já está aberta: um banco de dados é usado por um programa de cada vez.");
        return false;
    }
    try {
        CriaFscTools();
    } catch (const std::exception&) {
        // No lookup service registered: the screens that need it say so when used.
    }
    // The engine's environment is settled here, before the start's threads: they open libraries
    // that read the environment, and a setenv beside them can bring the program down.
    PreparaAmbienteFirebird();
    Carregando = true;
    DataAbertura = platform::Now();
    MostraCarregando(true, false);
    inicio_ = std::make_unique<TInicioThread>(0);
    inicio_->Janela = this;
    inicio_->Sincroniza = [this](const std::function<void()>& f) { Sincroniza(f); };
    inicio_->OnTerminate = [this](TInicioThread&) {
        QMetaObject::invokeMethod(
            this, [this] { TerminaCarregando(); }, Qt::QueuedConnection);
    };
    inicio_->Start();
    Kovr->AplicaEstilo(this);
    return true;
}

void TPrincipalView::Sincroniza(const std::function<void()>& f) {
    if (QThread::currentThread() == thread()) {
        f();
        return;
    }
    const auto chamadas = chamadas_;
    const auto feita = std::make_shared<bool>(false);
    {
        std::lock_guard<std::mutex> l(chamadas->m);
        if (chamadas->fechado) return;
    }
    QMetaObject::invokeMethod(
        this,
        [chamadas, feita, f] {
            struct Fim {
                TChamadas& c;
                bool& feita;
                ~Fim() {
                    {
                        std::lock_guard<std::mutex> l(c.m);
                        feita = true;
                    }
                    c.cv.notify_all();
                }
            } fim{*chamadas, *feita};
            if (!chamadas->fechado) f();
        },
        Qt::QueuedConnection);
    std::unique_lock<std::mutex> l(chamadas->m);
    chamadas->cv.wait(l, [&] { return *feita || chamadas->fechado; });
}

void TPrincipalView::SetCarregando(bool c) {
    Carregando = c;
    if (inicioConcluido_) {
        MostraCarregando(c, false);
    } else if (!c) {
        inicioConcluido_ = true;
        QMetaObject::invokeMethod(
            this, [this] { InicioConcluido(); }, Qt::QueuedConnection);
    }
}

bool TPrincipalView::Livre() {
    return !EmTroca() && !backup_ && !Restaurando() && !QApplication::activeModalWidget() &&
           !fecharAoTerminarInicio_;
}

void TPrincipalView::TerminaCarregando() {
    inicio_.reset();  // the worker has returned from its last call
    ErroNoInicio = !UltimoErro.empty();
    // A start that completed took the panel down already (and an exit backup may show it).
    if (!inicioConcluido_) MostraCarregando(false, false);
    if (Sair) {
        // quit() closes the windows first: this one closes without asking.
        FecharSemPerguntar = true;
        QCoreApplication::quit();
        return;
    }
    if (fecharAoTerminarInicio_) {
        // The user closed the window during the start-up: close now that the worker ended.
        FecharSemPerguntar = true;
        close();
        return;
    }
    if (!inicioConcluido_ && AoTerminarInicio)
        QMetaObject::invokeMethod(
            this, [this] { AoTerminarInicio(); }, Qt::QueuedConnection);
}

void TPrincipalView::InicioConcluido() {
    ErroNoInicio = !UltimoErro.empty();
    if (Sair || fecharAoTerminarInicio_) return;  // the worker's end closes the window
    MostraCarregando(false, false);
    AtualizaTitulo();
    AtualizaVencimentoCertificado();
    MostraAmbiente();
    timerVirada_->start();
    const bool semDocumento = Kovr->TextoVazio(Config->GetCNPJ()) && Kovr->TextoVazio(Config->GetCPF());
    if (semDocumento) {
        AbreView(TPagina::Configuracao);
    } else {
        AbreView(TPagina::NFSe);
        AvisaVencimentoCertificado();
    }
    QMetaObject::invokeMethod(
        this, [this] { EnvioAutomaticoContabilidade(); }, Qt::QueuedConnection);
    if (AoTerminarInicio)
        QMetaObject::invokeMethod(
            this, [this] { AoTerminarInicio(); }, Qt::QueuedConnection);
}

void TPrincipalView::EnvioAutomaticoContabilidade() {
    if (EnvioAutomaticoFeito) return;
    EnvioAutomaticoFeito = true;
    // The note controller comes from the workflow; without one there is nothing to send.
    if (!NFSeControllerRegistrado()) return;
    CriaNFSeController()->EnviarContabilidadeAutomatico();
}

void TPrincipalView::AbreView(TPagina n) {
    if (n == Pagina) return;
    QMetaObject::invokeMethod(
        this, [this, n] { TrocaView(n); }, Qt::QueuedConnection);
}

void TPrincipalView::TrocaPendente() {
    if (!paginaPendente_ || EmTroca()) return;
    // The exchange's result dialog still belongs to the screen's handler: after it.
    if (QApplication::activeModalWidget()) {
        QTimer::singleShot(20, this, [this] { TrocaPendente(); });
        return;
    }
    const TPagina p = *paginaPendente_;
    paginaPendente_.reset();
    TrocaView(p);
}

void TPrincipalView::TrocaView(TPagina n) {
    // Not under the screen whose handler waits for an exchange: it would come back to a
    // deleted screen.
    if (EmTroca()) {
        paginaPendente_ = n;
        return;
    }
    if (n != Pagina && !PodeSairDaTela()) return;
    actionEnter_->setEnabled(false);
    panelViews_->setUpdatesEnabled(false);
    struct Fim {
        TPrincipalView* w;
        ~Fim() {
            w->ID = 0;
            w->Acao = TAcao::Nenhuma;
            w->panelViews_->setUpdatesEnabled(true);
            w->panelViews_->update();
        }
    } fim{this};
    delete ViewAtual;
    ViewAtual = nullptr;
    Pagina = n;
    imageLogo_->setVisible(n == TPagina::Nenhuma);
    // Enter is the window's only on the logo and the client list; elsewhere it moves on.
    if (n == TPagina::Nenhuma) actionEnter_->setEnabled(true);
    if (NumeroDaPagina(n) < NumeroDaPagina(TPagina::Clientes) || NumeroDaPagina(n) > NumeroDaPagina(TPagina::Novidades))
        return;
    TCriaView cria;
    {
        std::lock_guard<std::mutex> l(mutexViews);
        if (auto it = criaViews.find(n); it != criaViews.end()) cria = it->second;
    }
    TPadraoView* v = cria ? cria(panelViews_) : new TViewVazia(panelViews_, n);
    panelViews_->layout()->addWidget(v);
    ViewAtual = v;
    // The standard look and the Tab order, now that the screen's controls exist.
    if (Kovr) Kovr->AplicaEstilo(v);
    if (v->UsaID()) v->SetID(ID);
    if (n == TPagina::ClienteCadastro || n == TPagina::NFSeCadastro) v->SetAcao(Acao);
    if (n == TPagina::Clientes) actionEnter_->setEnabled(true);
    v->Iniciar();
    v->show();
    // The first keys go to the screen: its first field, unless the screen chose one.
    QWidget* foco = focusWidget();
    if (!foco || !v->isAncestorOf(foco) || !foco->isVisibleTo(v) || !foco->isEnabled()) FocaPrimeiroCampo(v);
}

bool TPrincipalView::PodeDescartarTela() {
    if (!ViewAtual || !ViewAtual->TemAlteracoes()) return true;
    if (!Kovr) return true;
    return Kovr->Confirmacao("Alterações não salvas",
                             "Há alterações nesta tela que ainda não foram salvas.\r\nDescartar as alterações?");
}

bool TPrincipalView::PodeSairDaTela() {
    if (!PodeDescartarTela()) return false;
    if (ViewAtual) ViewAtual->DescartaAlteracoes();
    return true;
}

void TPrincipalView::MostraCarregando(bool Mostrar, bool Animar) {
    AnimarBarra = Animar;
    painelPedido_ = Mostrar;
    dialogosSobrePainel_.removeAll(nullptr);
    // Under a dialog the panel waits for it to close.
    panelCarregando_->setVisible(Mostrar && dialogosSobrePainel_.isEmpty());
    if (Mostrar) {
        panelCarregando_->move((width() - panelCarregando_->width()) / 2, (height() - panelCarregando_->height()) / 2);
        panelCarregando_->raise();
        timerCarregando_->start();
    } else {
        timerCarregando_->stop();
        AnimarBarra = false;
    }
    progressoPendente_.reset();
    barra_->setValue(0);
    labelTitulo_->clear();
    labelDescr_->clear();
    centralWidget()->setEnabled(!Mostrar);
    menuBar()->setEnabled(!Mostrar);
}

bool TPrincipalView::PainelCarregandoVisivel() const { return painelPedido_; }

void TPrincipalView::TimerCarregandoTimer() {
    MostraProgressoPendente();
    quadro_ = ProximoQuadroCarregando(quadro_);
    if (auto* imagem = panelCarregando_->findChild<QLabel*>("ImageCarregando"))
        imagem->setPixmap(ImagemCarregando(quadro_));
    if (AnimarBarra) {
        barra_->setMaximum(35);
        barra_->setValue(std::min(quadro_, 35));
    }
}

void TPrincipalView::MostraProgresso(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) {
    int m = 1, p = 0;
    AjustaBarra(Maximo, Posicao, m, p);
    progressoPendente_ = TProgressoPendente{m, p, Titulo, Descricao};
    // A long task reports far more steps than the panel's frames: while the panel animates,
    // the last report of each frame is the one shown, with that frame.
    if (timerCarregando_->isActive() && progressoMostrado_.isValid() &&
        progressoMostrado_.elapsed() < timerCarregando_->interval())
        return;
    MostraProgressoPendente();
}

void TPrincipalView::MostraProgressoPendente() {
    if (!progressoPendente_) return;
    const TProgressoPendente p = *std::exchange(progressoPendente_, std::nullopt);
    progressoMostrado_.start();
    // The bar would repaint itself at once on every visible step; it is painted with the
    // labels, in the window's next paint.
    barra_->setUpdatesEnabled(false);
    barra_->setMaximum(p.Maximo);
    barra_->setValue(p.Posicao);
    barra_->setUpdatesEnabled(true);
    labelTitulo_->setText(Q(p.Titulo));
    labelDescr_->setText(Q(p.Descricao));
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
        Kovr->Aviso("Certificado digital", TextoVencimentoCertificado(venc, platform::Now()) +
                                               ".\rSem certificado válido não se emite NFS-e.");
}

void TPrincipalView::VoltaInicio() {
    if (Pagina == TPagina::NFSe)
        close();
    else
        AbreView(TPagina::NFSe);
}

void TPrincipalView::MenuUltimoErroClick() {
    Kovr->Aviso("Último erro",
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
        Kovr->Aviso("Restaurar backup",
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
                if (fecharAoTerminarRestauro_) {
                    FecharSemPerguntar = true;
                    close();
                }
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
        Kovr->Aviso("Reiniciar o sistema",
                    "Não foi possível reabrir o sistema. Feche e abra de novo manualmente.");
    }
}

bool TPrincipalView::Ocupado() const {
    return (inicio_ && !inicio_->Terminado()) || (backup_ && !backup_->Terminado()) ||
           (restaura_ && !restaura_->Terminado()) || EmTroca();
}

void TPrincipalView::TimerViradaTimer() {
    if (std::floor(Hoje()) == std::floor(DataAbertura)) return;
    // Not while a dialog is open, nor while a reload, backup or restore runs.
    if (QApplication::activeModalWidget() || Ocupado()) return;
    timerVirada_->stop();
    ReiniciaSistema();
}

bool TPrincipalView::Restaurando() const { return restaura_ && !restaura_->Terminado(); }

void TPrincipalView::FechaSemPerguntar() {
    if (EmTroca()) {
        fecharAoTerminarTroca_ = true;
        return;
    }
    if (Restaurando()) {
        fecharAoTerminarRestauro_ = true;
        return;
    }
    if (inicio_ && !inicio_->Terminado()) {
        inicio_->PedeParada();
        fecharAoTerminarInicio_ = true;
        return;
    }
    if (backup_) return;  // the exit backup closes the window when it ends
    FecharSemPerguntar = true;
    close();
}

void TPrincipalView::FechaComBackup() {
    saidaConfirmada_ = true;
    close();
}

void TPrincipalView::ApplicationPropertiesPrincipalException(const std::string& Mensagem,
                                                             const std::vector<std::string>& Caminho) {
    // The call path goes to the log, for the support; the user reads where it is, when the
    // log could be written (not on a full disk).
    std::string texto = "Erro Inesperado: " + Mensagem;
    if (!Caminho.empty()) {
        texto += " | Caminho de Execução:";
        for (const auto& linha : Caminho) texto += " " + linha + ";";
    }
    std::error_code ec;
    const auto antes = std::filesystem::exists("Erros.log", ec) ? std::filesystem::file_size("Erros.log", ec) : 0;
    GravaErrosLog(kClasse, texto);
    const auto depois = std::filesystem::file_size("Erros.log", ec);
    const std::string log =
        !ec && depois > antes ? std::filesystem::absolute("Erros.log", ec).lexically_normal().string() : std::string();
    Dialogos()->Mensagem("NFS-e", "", TextoErroInesperado(Mensagem, log), TIconeDialogo::Erro);
}

void ReportaErroInesperado(const std::string& Mensagem, const std::vector<std::string>& Caminho) {
    TPrincipalView::ApplicationPropertiesPrincipalException(Mensagem, Caminho);
}

namespace {

// What Qt's Portuguese catalogue lacks and its standard dialogs show: the type column of the
// file and folder dialogs.
class TTraducaoComplementar : public QTranslator {
  public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* Contexto, const char* Texto, const char* Desambiguacao = nullptr,
                      int n = -1) const override {
        Q_UNUSED(Desambiguacao);
        Q_UNUSED(n);
        if (!Contexto || !Texto || std::strcmp(Contexto, "QAbstractFileIconProvider") != 0) return {};
        if (std::strcmp(Texto, "Folder") == 0) return QStringLiteral("Pasta");
        if (std::strcmp(Texto, "File Folder") == 0) return QStringLiteral("Pasta de arquivos");
        if (std::strcmp(Texto, "Drive") == 0) return QStringLiteral("Unidade");
        return {};
    }
};

}  // namespace

bool CarregaTraducoesQt() {
    auto* app = QCoreApplication::instance();
    if (!app) return false;
    // Installed once per application object (a second call finds them by name).
    if (app->findChild<QTranslator*>(QStringLiteral("TraducaoQt"), Qt::FindDirectChildrenOnly)) return true;
    const QString pasta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale brasil(QLocale::Portuguese, QLocale::Brazil);
    auto* t = new QTranslator(app);
    t->setObjectName(QStringLiteral("TraducaoQt"));
    // "qt" gathers the modules' catalogues (qtbase first); a system without it may still
    // have qtbase's alone.
    if (!t->load(brasil, QStringLiteral("qt"), QStringLiteral("_"), pasta) &&
        !t->load(brasil, QStringLiteral("qtbase"), QStringLiteral("_"), pasta)) {
        delete t;
        return false;
    }
    QCoreApplication::installTranslator(t);
    QCoreApplication::installTranslator(new TTraducaoComplementar(app));
    return true;
}

TAplicacao::TAplicacao(int& argc, char** argv) : QApplication(argc, argv) {
    // Qt took the whole locale from the environment; the C library's numbers stay in the "C"
    // form, so that a number of a document, the database or a file reads and writes the same
    // on every desktop (the screens show the Brazilian form through QLocale).
    std::setlocale(LC_NUMERIC, "C");
    CarregaTraducoesQt();
}

void ReportaExcecaoAtual() noexcept {
    std::string mensagem;
    std::vector<std::string> caminho;
    try {
        try {
            throw;
        } catch (const platform::EFscException& ex) {
            mensagem = ex.what();
            caminho = ex.CaminhoExecucao();
        } catch (const std::exception& ex) {
            mensagem = ex.what();
        } catch (...) {
            mensagem = "Exceção desconhecida.";
        }
    } catch (...) {
        mensagem = "Exceção desconhecida.";
    }
    // An error of the report itself stops here.
    try {
        ReportaErroInesperado(mensagem, caminho);
    } catch (...) {
    }
}

bool TAplicacao::notify(QObject* receiver, QEvent* e) {
    try {
        return QApplication::notify(receiver, e);
    } catch (...) {
        ReportaExcecaoAtual();
    }
    return false;
}

void TPrincipalView::closeEvent(QCloseEvent* e) {
    // Not during an exchange with the Sefin, the lookups or the e-mail server: the reply on
    // its way must be stored first. The panel says why nothing happens; the user closes
    // once it is gone.
    if (EmTroca()) {
        e->ignore();
        labelDescr_->setText(QStringLiteral("Aguarde o fim desta operação para fechar o sistema."));
        return;
    }
    // Not while a restore runs: the window would wait at its end for a worker that reports
    // to it.
    if (Restaurando()) {
        e->ignore();
        return;
    }
    if (FecharSemPerguntar) {
        e->accept();
        return;
    }
    if (backup_) {  // the exit backup is running: it closes the window when it ends
        e->ignore();
        return;
    }
    const bool confirmada = std::exchange(saidaConfirmada_, false);
    // Unsaved changes on the screen are asked about first, as leaving the screen asks: "Não"
    // keeps the window open on them. They stay watched until the window really closes (the
    // exit question may still be answered "Não", or the exit backup fail).
    if (!confirmada && !PodeDescartarTela()) {
        e->ignore();
        return;
    }
    if (!confirmada && (!Kovr || !Kovr->Confirmacao("Saindo...", "Deseja realmente sair do Sistema?"))) {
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
    // A start-up worker still waiting for the publisher's version drops it: no update is
    // offered during the exit.
    if (inicio_) inicio_->PedeParada();
    e->ignore();
    MostraCarregando(true, false);
    backup_ = std::make_unique<TInicioThread>(1);
    backup_->Janela = this;
    backup_->Sincroniza = [this](const std::function<void()>& f) { Sincroniza(f); };
    backup_->OnTerminate = [this](TInicioThread&) {
        QMetaObject::invokeMethod(
            this, [this] { BackupTerminou(); }, Qt::QueuedConnection);
    };
    backup_->Start();
}

void TPrincipalView::BackupTerminou() {
    const bool pode = backup_ && backup_->PodeFechar;
    backup_.reset();
    MostraCarregando(false, false);
    if (pode && inicio_ && !inicio_->Terminado()) {
        fecharAoTerminarInicio_ = true;  // the start-up's worker ends first (it was asked to stop)
    } else if (pode) {
        FecharSemPerguntar = true;
        close();
    }
}

namespace {

// SIGTERM and SIGINT close the window from the event loop (a pipe that the handler writes).
int pipeSinal[2] = {-1, -1};

extern "C" void AoSinal(int) {
    const char c = 1;
    [[maybe_unused]] const ssize_t r = ::write(pipeSinal[1], &c, 1);
}

class TSinais {
  public:
    explicit TSinais(TPrincipalView& janela) {
        if (::pipe2(pipeSinal, O_CLOEXEC | O_NONBLOCK) != 0) return;
        notificador_ = std::make_unique<QSocketNotifier>(pipeSinal[0], QSocketNotifier::Read);
        QObject::connect(notificador_.get(), &QSocketNotifier::activated, &janela, [&janela] {
            char buf[16];
            while (::read(pipeSinal[0], buf, sizeof buf) > 0) {
            }
            janela.FechaSemPerguntar();
        });
        struct sigaction sa {};
        sa.sa_handler = AoSinal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        sigaction(SIGTERM, &sa, &antigoTerm_);
        sigaction(SIGINT, &sa, &antigoInt_);
        ativo_ = true;
    }
    ~TSinais() {
        if (ativo_) {
            sigaction(SIGTERM, &antigoTerm_, nullptr);
            sigaction(SIGINT, &antigoInt_, nullptr);
        }
        notificador_.reset();
        for (int& fd : pipeSinal) {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    }

  private:
    std::unique_ptr<QSocketNotifier> notificador_;
    struct sigaction antigoTerm_ {};
    struct sigaction antigoInt_ {};
    bool ativo_ = false;
};

// The dialog layer of the test mode: the window keeps its look and its clipboard, but no
// dialog waits for a click. Messages and questions go to stderr; every question is answered
// "no" or "cancel", every input as not confirmed, no preview is shown and nothing is opened
// (the address goes to stderr); only the yes/no questions take the answers
// given to the test mode, in order ('S' yes, 'N' no), while there are any.
class TDialogosTeste : public TKovrDialogosQt {
  public:
    explicit TDialogosTeste(std::string Respostas = {}) : respostas_(std::move(Respostas)) {}
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo) override {
        Escreve(Legenda, Titulo, Texto);
    }
    bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) override {
        Escreve(Legenda, Titulo, Texto);
        if (respostas_.empty()) return false;
        const bool sim = respostas_.front() == 'S';
        respostas_.erase(0, 1);
        std::cerr << (sim ? "Resposta: sim" : "Resposta: não") << std::endl;
        return sim;
    }
    int PerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                       const std::string&, const std::string&, int) override {
        Escreve(Legenda, Titulo, Texto);
        return mrCancel;
    }
    bool InformaTexto(const std::string&, std::string&, bool, bool, bool) override { return false; }
    bool InformaValor(const std::string&, int, Currency&) override { return false; }
    bool AbreArquivos(const std::string&, const std::string&, const std::string&, bool,
                      std::vector<std::string>&) override {
        return false;
    }
    bool EscolhePasta(const std::string&, const std::string&, std::string&) override { return false; }
    // No preview window waits for a click either; what the desktop would open is told.
    bool Visualiza(const std::function<bool()>&) override { return false; }
    bool AbreURL(const std::string& URL) override {
        std::cerr << "Abrir: " << URL << std::endl;
        return false;
    }

  private:
    std::string respostas_;
    static void Escreve(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) {
        std::cerr << Legenda << ' ' << Titulo << '\n'
                  << platform::ReplaceAll(platform::ReplaceAll(Texto, "\r\n", "\n"), "\r", "\n") << std::endl;
    }
};

// The test mode of the environment variable KOVRINEX_NFSE_TESTE.
struct TModoTeste {
    bool Ativo = false;
    bool Fechar = false;
    std::string Captura;    // PNG file
    std::string Clique;     // object name of a button of the first screen
    std::string Respostas;  // the answers to the questions of that click
    std::optional<platform::TDateTime> Backup;  // closes through the exit backup, the clock stopped here
};

// "yyyy.mm.dd_hh.nn.ss", the stamp of a backup's name.
std::optional<platform::TDateTime> LeInstante(const std::string& texto) {
    int a, m, d, h, n, s;
    char resto;
    if (std::sscanf(texto.c_str(), "%4d.%2d.%2d_%2d.%2d.%2d%c", &a, &m, &d, &h, &n, &s, &resto) != 6)
        return std::nullopt;
    return platform::TryEncodeDateTime(a, m, d, h, n, s);
}

TModoTeste LeModoTeste() {
    TModoTeste m;
    const char* v = std::getenv("KOVRINEX_NFSE_TESTE");
    if (!v) return m;
    const std::string valor = v;
    const std::string prefixo = "captura:", clique = "clique:";
    if (valor == "janela") {
        m.Ativo = true;
    } else if (valor == "fechar") {
        m.Ativo = m.Fechar = true;
    } else if (valor.rfind(prefixo, 0) == 0 && valor.size() > prefixo.size() + 4 &&
               valor.compare(valor.size() - 4, 4, ".png") == 0) {
        m.Ativo = m.Fechar = true;
        m.Captura = valor.substr(prefixo.size());
    } else if (valor.rfind("backup:", 0) == 0) {
        // "backup:<instant>[:para:<point>|:morre:<point>]": the exit backup stops or dies there.
        const std::string resto = valor.size() > 26 ? valor.substr(26) : std::string();
        const bool para = resto.rfind(":para:", 0) == 0, morre = resto.rfind(":morre:", 0) == 0;
        const std::string ponto = para ? resto.substr(6) : morre ? resto.substr(7) : std::string();
        const bool pontoValido = ponto == "saida" || ponto == "publicacao" || ponto == "copia";
        if ((resto.empty() || pontoValido) && (m.Backup = LeInstante(valor.substr(7, 19)))) {
            m.Ativo = m.Fechar = true;
            DefineParadaDeTeste(ponto, morre);
        }
    } else if (valor.rfind(clique, 0) == 0) {
        // "clique:<button>[:<answers>]": a button name of letters and digits, answers of S and N.
        const std::string resto = valor.substr(clique.size());
        const auto p = resto.find(':');
        const std::string botao = resto.substr(0, p);
        const std::string respostas = p == std::string::npos ? std::string() : resto.substr(p + 1);
        const bool nomeValido = !botao.empty() && std::all_of(botao.begin(), botao.end(), [](unsigned char c) {
            return std::isalnum(c) != 0;
        });
        const bool respostasValidas =
            std::all_of(respostas.begin(), respostas.end(), [](char c) { return c == 'S' || c == 'N'; });
        if (nomeValido && respostasValidas) {
            m.Ativo = m.Fechar = true;
            m.Clique = botao;
            m.Respostas = respostas;
        }
    }
    if (!m.Ativo)
        std::cerr << "KOVRINEX_NFSE_TESTE ignorado: use janela, fechar, captura:<arquivo>.png, "
                     "clique:<botão>[:<respostas S/N>] ou backup:<aaaa.mm.dd_hh.nn.ss>[:para:<ponto>|:morre:<ponto>]"
                  << std::endl;
    return m;
}

// A picture of the window as the screen shows it, once it is on the screen and painted.
void SalvaJanela(TPrincipalView& janela, const std::string& arquivo) {
    QElapsedTimer t;
    t.start();
    while ((!janela.windowHandle() || !janela.windowHandle()->isExposed()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    janela.repaint();
    QCoreApplication::processEvents();
    QPixmap imagem;
    if (QScreen* tela = janela.screen()) imagem = tela->grabWindow(janela.winId());
    if (imagem.isNull() || imagem.width() < janela.width()) imagem = janela.grab();
    std::error_code ec;
    std::filesystem::create_directories(std::filesystem::path(arquivo).parent_path(), ec);
    if (!imagem.save(QString::fromStdString(arquivo), "PNG"))
        std::cerr << "Não foi possível gravar a imagem da janela em " << arquivo << std::endl;
}

// The click of the test mode on a button of the screen shown (on a list: for its current row),
// as the button's function key clicks it. False when the screen has no such button, or it is
// hidden or disabled.
bool ClicaNaTela(TPrincipalView& janela, const std::string& nome) {
    TBotao* b = janela.ViewAtual ? janela.ViewAtual->findChild<TBotao*>(QString::fromStdString(nome)) : nullptr;
    if (!b || b->isHidden() || !b->isEnabled()) {
        std::cerr << "KOVRINEX_NFSE_TESTE: a tela não tem o botão " << nome << " para clicar." << std::endl;
        return false;
    }
    try {
        b->Click();
    } catch (...) {
        ReportaExcecaoAtual();
    }
    return true;
}

// On stderr too, for a start from a terminal (the test mode's dialogs already write there).
void ErroAoIniciar(const std::string& motivo, bool soDialogo) {
    const std::string texto = "Não foi possível iniciar o Kovrinex NFS-e:\r" + motivo;
    if (!soDialogo)
        std::cerr << platform::ReplaceAll(platform::ReplaceAll(texto, "\r\n", "\n"), "\r", "\n") << std::endl;
    Dialogos()->Mensagem("Erro:", "Kovrinex NFS-e", texto, TIconeDialogo::Erro);
}

}  // namespace

// What the data folder's disk must have free before the engine opens anything: its lock
// files and the first growth of the database.
constexpr std::uint64_t kEspacoMinimoInicio = 32ULL * 1048576ULL;

int ExecutaPrograma(int argc, char** argv) {
    const TModoTeste teste = LeModoTeste();
    QApplication::setApplicationName("NFS-e");
    TAplicacao app(argc, argv);
    // Test mode: messages on stderr, no dialog waits for a click.
    if (teste.Ativo)
        DefineDialogos(std::make_shared<TDialogosTeste>(teste.Respostas));
    else
        DefineDialogos(std::make_shared<TKovrDialogosQt>());
    struct Fim {
        ~Fim() {
            LiberaGlobais();
            DefineDialogos(nullptr);
        }
    } fim;
    // No core dump: the process memory holds the installation's key and the passwords.
    const rlimit semCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &semCore);
    try {
        const std::string pasta = platform::PreparaPastaDados();
        VerificaPastaDados(pasta, kEspacoMinimoInicio);
        // The engine's lock files go beside the single-instance lock, in the data folder:
        // every program on this folder, whatever its environment, shares them.
        DefinePastaTravasFirebird(PastaTravas(pasta));
    } catch (const std::exception& e) {
        ErroAoIniciar(e.what(), teste.Ativo);
        return 1;
    }
    int rc = 0;
    {
        TPrincipalView janela;
        TSinais sinais(janela);
        janela.Reiniciador()->Loaded();  // a restarted instance waits for its parent first
        try {
            if (!janela.Inicia()) return 0;
        } catch (const std::exception& e) {
            ErroAoIniciar(e.what(), teste.Ativo);
            return 1;
        }
        bool semBotao = false;
        if (teste.Fechar)
            janela.AoTerminarInicio = [&janela, &semBotao, teste] {
                if (!teste.Captura.empty()) SalvaJanela(janela, teste.Captura);
                if (!teste.Clique.empty()) semBotao = !ClicaNaTela(janela, teste.Clique);
                if (teste.Backup) {
                    platform::SetClock(std::make_shared<platform::FixedClock>(*teste.Backup));
                    janela.FechaComBackup();
                } else {
                    janela.FechaSemPerguntar();
                }
            };
        janela.show();
        rc = app.exec();
        // A script that starts the program in test mode learns from the status that the start
        // failed, or that the button to click was not there.
        if (teste.Ativo && rc == 0 && (janela.ErroNoInicio || semBotao)) rc = 1;
    }
    EncerraSeDiscoDoBancoFalhou(rc);
    return rc;
}

}  // namespace foundation::ui
