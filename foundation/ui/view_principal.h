#pragma once
// The program's only top-level window: start-up with its loading panel and worker, one
// screen frame at a time, menu, status bar, exit backup, restore and restarts.
#include <QApplication>
#include <QElapsedTimer>
#include <QList>
#include <QMainWindow>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KovrTypes.h"
#include "foundation/thread_inicio.h"
#include "foundation/ui/KovrPadraoView.h"

class QAction;
class QLabel;
class QProgressBar;
class QTimer;
class QFrame;

namespace foundation {
class TRestauraThread;
}

namespace foundation::ui {

class TReiniciador;
class TEnterTab;

// The frame of a screen (TPagina::Clientes to TPagina::Novidades), created with the window's screen panel as owner;
// the workflow registers its screens at start, an unregistered page gets an empty frame.
// An empty function removes the registration. What the frame must offer the window is the
// contract of TPadraoView (foundation/ui/KovrPadraoView.h).
using TCriaView = std::function<TPadraoView*(QWidget* owner)>;
void RegistraCriaView(TPagina Pagina, TCriaView cria);

// Texts of the window, kept apart so that they can be checked without a window.
std::string TextoVencimentoCertificado(TDateTime Vencimento, TDateTime Hoje);
// What the user reads of an unexpected error: its reason in Portuguese first when it is one
// the engine's or the system's texts tell (a full disk, a permission...), the hint of
// DicaCampoLongo, the error itself, and Log (the file that holds the call path) when it was
// written. The call path itself is never shown.
std::string TextoErroInesperado(const std::string& Mensagem, const std::string& Log = {});
// What the user can do about a database error: for a text longer than its column ("string
// right truncation") the lines "Um valor digitado (ou colado) é maior do que o campo aceita.",
// "O campo aceita N caracteres e recebeu M." (when the error says so) and "Confira o último
// campo preenchido e tente de novo.", joined by CR LF; empty for any other error.
std::string DicaCampoLongo(const std::string& Mensagem);
int ProximoQuadroCarregando(int Quadro);

// Qt's own Portuguese (Brazil) catalogues for the standard dialogs and buttons (file, folder,
// print and colour dialogs, the message boxes' standard buttons), from Qt's translations
// folder (Debian: qt6-translations-l10n). False when they are not installed: those dialogs
// then speak English.
bool CarregaTraducoesQt();

// The application object of the program, in Portuguese (CarregaTraducoesQt): an exception
// that reaches the event loop from any handler is reported (ReportaErroInesperado) and the
// program goes on.
class TAplicacao : public QApplication {
  public:
    TAplicacao(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* e) override;
};

// The report of an unexpected error: one line in ./Erros.log with the call path and the
// message box with TextoErroInesperado.
void ReportaErroInesperado(const std::string& Mensagem, const std::vector<std::string>& Caminho = {});
// The same report for the exception being handled (called inside a catch block): its message
// and, for a program exception, the path it came by. Never raises.
void ReportaExcecaoAtual() noexcept;

class TPrincipalView : public QMainWindow, public IJanelaInicio {
    Q_OBJECT
  public:
    explicit TPrincipalView(QWidget* owner = nullptr);
    ~TPrincipalView() override;

    // Creation steps that need the program's services (tools object, guard, settings,
    // start-up worker). False when another instance holds the data folder.
    bool Inicia();

    TPagina Pagina = TPagina::Nenhuma;
    TPadraoView* ViewAtual = nullptr;
    // Handed to the next screen (SetID / SetAcao), cleared after each switch.
    int ID = 0;
    TAcao Acao = TAcao::Nenhuma;
    TPagina PaginaInicial = TPagina::NFSe;
    bool Carregando = true;
    bool Sair = false;
    bool FecharSemPerguntar = false;
    bool AnimarBarra = false;
    bool EnvioAutomaticoFeito = false;
    std::string UltimoErro;
    // The start-up reported an error (set when it ended).
    bool ErroNoInicio = false;
    std::string TituloBase = "Kovrinex NFS-e 2027";
    TDateTime DataAbertura = 0;

    // Asks for a screen: nothing when it is shown already, else the switch runs from the
    // event queue once the current event ended.
    void AbreView(TPagina n);
    // The switch itself (what AbreView queues). A screen with unsaved changes is left only
    // when the user agrees to discard them (PodeSairDaTela).
    void TrocaView(TPagina n);
    // True when the current screen holds no unsaved changes or the user chose to discard
    // them ("Não" is the default answer).
    bool PodeSairDaTela();
    // Whether the screen shown has no unsaved changes, or the user agrees to discard them
    // (the question PodeSairDaTela asks, without letting them go).
    bool PodeDescartarTela();
    void MostraCarregando(bool Mostrar, bool Animar);
    void AtualizaTitulo();
    std::string TituloCompleto();
    void MostraAmbiente();
    void VoltaInicio();
    void AtualizaVencimentoCertificado();
    void AvisaVencimentoCertificado();
    void MenuUltimoErroClick();
    void MenuRestaurarBackupClick();
    void MenuReiniciarClick();
    // The daily restart check (the 10-minute timer's tick).
    void TimerViradaTimer();
    void TimerCarregandoTimer();
    static void ApplicationPropertiesPrincipalException(const std::string& Mensagem,
                                                        const std::vector<std::string>& Caminho = {});

    // Closes without the exit question and without the exit backup (a signal from the
    // system): during the start-up once its worker stopped, during the exit backup or a
    // restore when that ends.
    void FechaSemPerguntar();
    // Closes as the user's "yes" to the exit question does: through the exit backup (the
    // program's test mode uses it).
    void FechaComBackup();
    // Runs once after the start-up ended and the first screen switch ran, or after its worker
    // ended when the start did not complete (the program's test mode uses it).
    std::function<void()> AoTerminarInicio;

    // The keyboard shortcuts (ActionListPrincipal), by object name ("ActionF1", ...).
    //
    // The function keys click the buttons the screen gives for them (TPadraoView::BotaoAtalho).
    // Up and Down (ActionCima / ActionBaixo) are not window shortcuts, so that memos, grids
    // and trees keep their arrow keys: the window's key filter takes them only
    //  - on the client list and the NFS-e list, to move the current row of the screen's GradeDados() unless that
    //    grid has the focus;
    //  - on the change log, to call the screen's SelecionarAnterior() / SelecionarProximo() unless
    //    its ArvoreNavegacao() has the focus; a screen whose operations answer false leaves
    //    the key to the focused control.
    // A focused combo box always keeps the key: it steps to the previous / next item itself
    // (none before the first or after the last) and emits its change signals. Triggering
    // ActionCima / ActionBaixo acts as the key pressed on the focused control.
    QAction* Atalho(const char* nome) const;
    // Enter moves the focus like Tab on every page where ActionEnter is off (all but 0 and
    // 1), memos included; a focused push button keeps Enter as its click.
    TEnterTab* EnterTab() const { return enterTab_; }
    int QuadroCarregando() const { return quadro_; }

    // IJanelaInicio (called on the main thread).
    void DefineTitulo(const std::string& Titulo) override;
    // The first false is the start-up's end: the first screen opens, while the worker may
    // still wait for the publisher's version. Later the worker raises the busy panel for the
    // download of a new version.
    void SetCarregando(bool c) override;
    bool Livre() override;
    void ReiniciaSistema() override;
    void SetSair(bool s) override { Sair = s; }
    void SetUltimoErro(const std::string& e) override { UltimoErro = e; }
    void MostraProgresso(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) override;

    // Runs f on the main thread and waits for it (f runs at once on the main thread). Once the
    // window is being destroyed a worker's call returns without running.
    void Sincroniza(const std::function<void()>& f);

    QString TextoStatus(int painel) const;
    bool Ocupado() const;  // a worker (start-up, backup, reload, restore, an exchange) is running
    // An exchange with the outside runs under the busy panel (IKovrDialogos::ExecutaOcupado):
    // the window refuses to close meanwhile.
    bool EmTroca() const { return trocas_ > 0; }
    TReiniciador* Reiniciador() const { return reiniciador_; }
    QTimer* TimerVirada() const { return timerVirada_; }
    // The busy panel is up (hidden from sight while a dialog shows over it, still busy).
    bool PainelCarregandoVisivel() const;
    // Today, for the daily restart (tests replace it).
    std::function<TDateTime()> Hoje;

  protected:
    void closeEvent(QCloseEvent* e) override;
    // Installed on the application: sees the Up, Down and Enter keys before the focused
    // control.
    bool eventFilter(QObject* obj, QEvent* e) override;

  private:
    // The start-up completed (SetCarregando): the first screen.
    void InicioConcluido();
    // The start-up's worker ended.
    void TerminaCarregando();
    // The screen switch asked for during an exchange, once it and its dialogs are over.
    void TrocaPendente();
    void BackupTerminou();
    void EnvioAutomaticoContabilidade();
    void CriaMenu();
    void MostraProgressoPendente();
    void CriaAtalhos();
    void ExecutaAtalho(const char* acao);
    bool ClicaBotao(TBotaoAtalho botao);
    // Up (Passo -1) or Down (+1) at window level; true when the window used the key.
    bool ExecutaSeta(int Passo);
    QAction* actionEnter_ = nullptr;
    TEnterTab* enterTab_ = nullptr;
    QWidget* panelViews_ = nullptr;
    QLabel* imageLogo_ = nullptr;
    QLabel* status_[2] = {nullptr, nullptr};
    QFrame* panelCarregando_ = nullptr;
    QLabel* labelTitulo_ = nullptr;
    QLabel* labelDescr_ = nullptr;
    QProgressBar* barra_ = nullptr;
    QTimer* timerCarregando_ = nullptr;
    // The last report of a long task not shown yet, and when the panel last showed one.
    struct TProgressoPendente {
        int Maximo = 1, Posicao = 0;
        std::string Titulo, Descricao;
    };
    std::optional<TProgressoPendente> progressoPendente_;
    QElapsedTimer progressoMostrado_;
    QTimer* timerVirada_ = nullptr;
    TReiniciador* reiniciador_ = nullptr;
    int quadro_ = 0;
    bool Restaurando() const;
    bool inicioConcluido_ = false;
    bool fecharAoTerminarInicio_ = false;
    bool fecharAoTerminarRestauro_ = false;
    bool fecharAoTerminarTroca_ = false;
    bool saidaConfirmada_ = false;
    int trocas_ = 0;
    bool painelPedido_ = false;
    QList<QPointer<QWidget>> dialogosSobrePainel_;
    std::optional<TPagina> paginaPendente_;
    std::unique_ptr<TInicioThread> inicio_;
    std::unique_ptr<TInicioThread> backup_;
    std::unique_ptr<TRestauraThread> restaura_;
    // Where the workers' calls (Sincroniza) wait; closed by the destructor.
    struct TChamadas;
    std::shared_ptr<TChamadas> chamadas_;
};

extern TPrincipalView* PrincipalView;

// Runs the whole program: application object, data folder, main window, event loop.
// Exit code 0, also when another instance already holds the data folder; 1 when the
// program could not start (the reason on stderr and in a message box).
//
// Test mode, only when the environment variable KOVRINEX_NFSE_TESTE is set: messages go to
// stderr and questions are answered "no" instead of dialogs ("janela": only that); with "fechar" the
// window closes by itself (no question, no exit backup) once the start-up ended and its
// first screen is shown; with "captura:<file>.png" it first saves a picture of itself there;
// with "clique:<button>[:<answers>]" it first clicks the button of that object name on the first
// screen (on the NFS-e list: for the note of its current row), the yes/no questions that follow
// answered in order by the letters S (yes) and N (no), the rest "no", and the exit status is 1
// when the screen has no such button enabled; with "backup:<yyyy.mm.dd_hh.nn.ss>" it closes
// through the exit backup, as the user's "yes" to the exit question does, its clock standing
// still at that instant from then on, followed by ":para:<point>" or ":morre:<point>" it stops
// (SIGSTOP) or dies (SIGKILL) at that point of the exit backup (ParadaDeTeste: "saida",
// "publicacao", "copia"). Any other value is ignored with a line on stderr.
int ExecutaPrograma(int argc, char** argv);

}  // namespace foundation::ui
