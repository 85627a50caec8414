/*
 * Backs the dialog layer's calls with Qt widgets: message boxes, file pickers, clipboard, input
 * forms and a busy panel. Boxes are built by the Monta functions and run by TKovrDialogosQt, and
 * as they show they are measured, placed and, if too big, made to scroll. Whatever concerns the
 * main window goes through one mutex-guarded set of callbacks, copied out before each use, and an
 * empty callback is skipped. Long work started on the main thread moves to a worker while a local
 * event loop runs, and the worker's dialogs are sent back to the main thread.
 */
#include "foundation/ui/KovrDialogosQt.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QEventLoop>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTextEdit>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <mutex>

#include "foundation/KovrTrabalho.h"
#include "foundation/ui/KovrEstilo.h"
#include "platform/Text.h"

namespace foundation::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Our messages join lines with a lone CR; the screen wants LF.
QString Linhas(const std::string& s) {
    // CRLF goes first so that it counts as one break: "a\r\nb" gives "a\nb". Replacing the lone CR
    // first would leave two LFs there.
    return Q(platform::ReplaceAll(platform::ReplaceAll(s, "\r\n", "\n"), "\r", "\n"));
}

QWidget* JanelaAtiva() { return PaiDosDialogos(); }
// Declared here because PosicionaDialogo needs it before its body, which stands lower down beside
// the mutex and the callbacks it reads.
TJanelaDialogos JanelaDoPrograma();

}  // namespace

// --- Combo adapter ------------------------------------------------------------------------

int TKovrComboQt::Count() const { return combo_->count(); }
std::string TKovrComboQt::Texto(int i) const { return S(combo_->itemText(i)); }
// An item added without a code carries an invalid QVariant and gives nullopt, so a code of 0 stays
// distinct from no code at all.
std::optional<int> TKovrComboQt::Codigo(int i) const {
    const QVariant v = combo_->itemData(i);
    bool ok = false;
    const int c = v.toInt(&ok);
    if (!v.isValid() || !ok) return std::nullopt;
    return c;
}
int TKovrComboQt::ItemIndex() const { return combo_->currentIndex(); }
void TKovrComboQt::SetItemIndex(int i) { combo_->setCurrentIndex(i); }
void TKovrComboQt::Limpa() { combo_->clear(); }
void TKovrComboQt::Adiciona(const std::string& texto, std::optional<int> codigo) {
    combo_->addItem(Q(texto), codigo ? QVariant(*codigo) : QVariant());
}

// --- Filters and message boxes ----------------------------------------------------------

QString FiltroQt(const std::string& filtro) {
    const auto partes = platform::Split(filtro, '|');
    QStringList saida;
    for (std::size_t i = 0; i + 1 < partes.size(); i += 2) {
        QString padroes = Q(partes[i + 1]).split(';', Qt::SkipEmptyParts).join(' ');
        saida << QStringLiteral("%1 (%2)").arg(Q(partes[i]).trimmed(), padroes.trimmed());
    }
    return saida.join(QStringLiteral(";;"));
}

// Works on the size with the frame included, shrinking first and moving after, since the position
// depends on the final size. Without a window or a screen it does nothing.
void CabeNaTela(QWidget* Janela) {
    if (!Janela) return;
    QScreen* tela = Janela->screen();
    if (!tela) tela = QGuiApplication::primaryScreen();
    if (!tela) return;
    const QRect livre = tela->availableGeometry();
    // The window manager's frame takes its share of the screen too.
    const QSize moldura = Janela->frameGeometry().size() - Janela->size();
    // The floor of 1 keeps the size positive when the frame alone would fill the free area.
    const QSize cabe(std::max(1, livre.width() - moldura.width()), std::max(1, livre.height() - moldura.height()));
    const QSize tamanho = Janela->size();
    if (tamanho.width() > cabe.width() || tamanho.height() > cabe.height()) {
        const QSize novo = tamanho.boundedTo(cabe);
        // The limits come down before the resize, because Qt would hold the window to its old
        // minimum. With 1270x690 free, a 900x1200 window whose minimum is 800x1000 gets a minimum
        // of 800x690 and then the size 900x690.
        Janela->setMinimumSize(Janela->minimumSize().boundedTo(novo));
        Janela->setMaximumSize(Janela->maximumSize().boundedTo(cabe));
        Janela->resize(novo);
    }
    QRect g = Janela->frameGeometry();
    if (g.right() > livre.right()) g.moveRight(livre.right());
    if (g.bottom() > livre.bottom()) g.moveBottom(livre.bottom());
    // Left and top are corrected last, so they win if the frame is still larger than the area: the
    // title bar and the start of the content stay in view.
    if (g.left() < livre.left()) g.moveLeft(livre.left());
    if (g.top() < livre.top()) g.moveTop(livre.top());
    if (g.topLeft() != Janela->frameGeometry().topLeft()) Janela->move(g.topLeft());
}

void PosicionaDialogo(QWidget* Dialogo) {
    if (!Dialogo || !Dialogo->isWindow()) return;
    QWidget* principal = nullptr;
    if (const auto j = JanelaDoPrograma(); j.Janela) principal = j.Janela();
    // The main window is never centred on itself.
    if (principal == Dialogo) return;
    // The whole title in the title bar: its text, the window's icon and its close button.
    if (!qobject_cast<QMessageBox*>(Dialogo)) {
        const int titulo = QFontMetrics(QApplication::font()).horizontalAdvance(Dialogo->windowTitle()) + 120;
        if (Dialogo->width() < titulo) {
            // Equal limits mean a fixed width, which a plain resize could not change, so both
            // limits are moved together.
            if (Dialogo->minimumWidth() == Dialogo->maximumWidth())
                Dialogo->setFixedWidth(titulo);
            else {
                // The minimum must not pass the dialog's own maximum; a dialog with a narrower
                // maximum keeps it and its title may be cut.
                Dialogo->setMinimumWidth(std::min(titulo, Dialogo->maximumWidth()));
                Dialogo->resize(titulo, Dialogo->height());
            }
        }
    }
    // Over the middle of the program's window (the screen's when there is none shown).
    QRect base;
    if (principal && principal->isVisible())
        base = principal->frameGeometry();
    else if (QScreen* tela = Dialogo->screen() ? Dialogo->screen() : QGuiApplication::primaryScreen())
        base = tela->availableGeometry();
    if (base.isValid()) {
        const QSize moldura = Dialogo->frameGeometry().size() - Dialogo->size();
        const QSize inteira = Dialogo->size() + moldura;
        // Centres the dialog with its frame. Over a base at x 100 and 1000 wide, a dialog of 400
        // plus 10 of frame goes to 100 + (1000 - 410) / 2 = 395.
        Dialogo->move(base.x() + (base.width() - inteira.width()) / 2,
                      base.y() + (base.height() - inteira.height()) / 2);
    }
    CabeNaTela(Dialogo);
}

namespace {

// A message box that never outgrows its screen: when the box its text asks for would, the
// text goes into a scrolling area and the box takes the screen's size.
class TCaixaMensagem : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

    // The body's lines as written (the box measures them before it sizes itself).
    QStringList LinhasTexto;

  protected:
    // The text's minimum width must be set before the base class runs, as that call computes the
    // box's size from it. Only then can the result be compared with the screen; a box that fits is
    // just placed.
    void showEvent(QShowEvent* e) override {
        AlargaTexto();
        QMessageBox::showEvent(e);  // sizes the box to its text
        QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen();
        if (!tela) return;
        const QSize cabe = tela->availableGeometry().size() - (frameGeometry().size() - size());
        if (width() <= cabe.width() && height() <= cabe.height()) {
            PosicionaDialogo(this);
            return;
        }
        // This is the object name Qt itself gives the informative text's label. If it is not
        // found, the box is still cut to the screen, without the scrolling area.
        auto* texto = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        auto* grade = qobject_cast<QGridLayout*>(layout());
        // The label is moved once; a box shown again keeps the scrolling area it has.
        if (texto && grade && !rolagem_) {
            rolagem_ = new QScrollArea(this);
            rolagem_->setObjectName(QStringLiteral("RolagemTexto"));
            rolagem_->setFrameShape(QFrame::NoFrame);
            rolagem_->setWidgetResizable(true);
            // replaceWidget hands back the old layout item, which the caller owns. Deleting it
            // frees the item and not the label, which setWidget below gives to the scrolling area.
            delete grade->replaceWidget(texto, rolagem_);
            texto->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
            texto->setWordWrap(true);
            rolagem_->setWidget(texto);
        }
        tamanho_ = size().boundedTo(cabe);
        setFixedSize(tamanho_);
        PosicionaDialogo(this);
    }
    // The box sizes itself again on a change of style or font, from sizes that no longer
    // count the scrolled text: it keeps the size it took.
    bool event(QEvent* e) override {
        // The base class handles the event first, as that is where it may resize the box. Setting
        // the size again can re-enter here, but by then size() equals tamanho_ and it stops.
        const bool r = QMessageBox::event(e);
        if (rolagem_ && tamanho_.isValid() && size() != tamanho_) setFixedSize(tamanho_);
        return r;
    }

  private:
    // The body wraps at the width of its longest line (up to a readable limit): left to
    // itself the box takes the width of its short title and breaks a one-line question into
    // several short lines.
    void AlargaTexto() {
        auto* texto = findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!texto || LinhasTexto.isEmpty()) return;
        QScreen* tela = screen() ? screen() : QGuiApplication::primaryScreen();
        const int livre = tela ? tela->availableGeometry().width() : 1024;
        // The limit lies between 200 and 640: a free width of 1920 gives 640, 1024 gives 444 and
        // 700 gives 200.
        const int limite = std::max(200, std::min(640, livre - 580));
        const QFontMetrics fm(texto->font());
        int largura = 0;
        for (const QString& l : LinhasTexto) largura = std::max(largura, fm.horizontalAdvance(l));
        texto->setWordWrap(true);
        // Short text asks only for its own width, so a longest line of 300 gives 304; longer lines
        // wrap at the limit.
        texto->setMinimumWidth(std::min(largura + 4, limite));
    }

    QScrollArea* rolagem_ = nullptr;
    // Invalid until the box has been cut to the screen, which is what event() tests before it
    // holds the size.
    QSize tamanho_;
};

}  // namespace

std::unique_ptr<QMessageBox> MontaMensagem(const std::string& Legenda, const std::string& Titulo,
                                           const std::string& Texto, TIconeDialogo Icone) {
    auto nova = std::make_unique<TCaixaMensagem>(JanelaAtiva());
    // Set while the pointer still has the derived type, and before the box is shown: with no lines
    // AlargaTexto leaves the width alone.
    nova->LinhasTexto = Linhas(Texto).split(QLatin1Char('\n'));
    std::unique_ptr<QMessageBox> caixa = std::move(nova);
    caixa->setWindowTitle(Q(Legenda));
    // The box shows rich text, so a "<" or "&" in the caller's words must be escaped to appear as
    // typed.
    caixa->setText(QStringLiteral("<b>%1</b>").arg(Linhas(Titulo).toHtmlEscaped()));
    caixa->setTextFormat(Qt::RichText);
    // Escaping comes before the <br> tags go in; the other way round the tags would show as text.
    caixa->setInformativeText(Linhas(Texto).toHtmlEscaped().replace('\n', QStringLiteral("<br>")));
    switch (Icone) {
        case TIconeDialogo::Aviso:
            caixa->setIcon(QMessageBox::Warning);
            break;
        case TIconeDialogo::Erro:
            caixa->setIcon(QMessageBox::Critical);
            break;
        case TIconeDialogo::Informacao:
            caixa->setIcon(QMessageBox::Information);
            break;
        case TIconeDialogo::Pergunta:
            caixa->setIcon(QMessageBox::Question);
            break;
    }
    caixa->setStandardButtons(QMessageBox::Ok);
    return caixa;
}

std::unique_ptr<QMessageBox> MontaPergunta(const std::string& Legenda, const std::string& Titulo,
                                           const std::string& Texto) {
    auto caixa = MontaMensagem(Legenda, Titulo, Texto, TIconeDialogo::Pergunta);
    // Replaces the Ok button that MontaMensagem put in. The buttons must exist before the lines
    // below can fetch them by their codes.
    caixa->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    // S and N (alone or with Alt) answer, as the buttons' underlined letters say.
    caixa->button(QMessageBox::Yes)->setText(QStringLiteral("&Sim"));
    caixa->button(QMessageBox::No)->setText(QStringLiteral("&Não"));
    caixa->setDefaultButton(QMessageBox::No);
    // Esc or closing the window counts as No, so Pergunta answers true only on an explicit yes.
    caixa->setEscapeButton(QMessageBox::No);
    return caixa;
}

// Compares the button itself, as both options have the same role. The null test keeps a missing
// click from matching an option that was left null.
int TCaixaOpcoes::Resultado(QAbstractButton* clicado) const {
    if (clicado && clicado == opcao1) return mrYes;
    if (clicado && clicado == opcao2) return mrNo;
    return mrCancel;
}

TCaixaOpcoes MontaPerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                                 const std::string& Opcao1, const std::string& Opcao2, int Padrao) {
    TCaixaOpcoes r;
    r.caixa = MontaMensagem(Legenda, Titulo, Texto, TIconeDialogo::Pergunta);
    // Removes the Ok button from MontaMensagem, leaving the three added below.
    r.caixa->setStandardButtons(QMessageBox::NoButton);
    auto* b1 = r.caixa->addButton(Q(Opcao1), QMessageBox::AcceptRole);
    auto* b2 = r.caixa->addButton(Q(Opcao2), QMessageBox::AcceptRole);
    auto* bc = r.caixa->addButton(QStringLiteral("Cancelar"), QMessageBox::RejectRole);
    // The box owns the buttons, so these pointers hold only while r.caixa lives. Returning r moves
    // the owner and not the box, and they stay good.
    r.opcao1 = b1;
    r.opcao2 = b2;
    r.cancelar = bc;
    r.caixa->setEscapeButton(bc);
    // A Padrao that is neither mrYes nor mrNo makes Cancelar the default.
    r.caixa->setDefaultButton(Padrao == mrYes ? b1 : Padrao == mrNo ? b2 : bc);
    return r;
}

// --- The layer ---------------------------------------------------------------------------------

void TKovrDialogosQt::Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                               TIconeDialogo Icone) {
    MontaMensagem(Legenda, Titulo, Texto, Icone)->exec();
}

bool TKovrDialogosQt::Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) {
    return MontaPergunta(Legenda, Titulo, Texto)->exec() == QMessageBox::Yes;
}

int TKovrDialogosQt::PerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                                    const std::string& Opcao1, const std::string& Opcao2, int Padrao) {
    TCaixaOpcoes c = MontaPerguntaOpcoes(Legenda, Titulo, Texto, Opcao1, Opcao2, Padrao);
    c.caixa->exec();
    // The clicked button is asked for because exec() returns no meaningful standard code for
    // custom buttons.
    return c.Resultado(c.caixa->clickedButton());
}

namespace {
// A static inside a function is built on first use, so a form can be registered whatever the order
// in which the program's globals start.
TFormInformaTexto& FormTexto() {
    static TFormInformaTexto f;
    return f;
}
TFormInformaValor& FormValor() {
    static TFormInformaValor f;
    return f;
}
}  // namespace

void RegistraFormInformaTexto(TFormInformaTexto form) { FormTexto() = std::move(form); }
void RegistraFormInformaValor(TFormInformaValor form) { FormValor() = std::move(form); }

bool TKovrDialogosQt::InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                                   bool Senha) {
    // The first test is on the function object: calling an empty std::function would throw.
    return FormTexto() && FormTexto()(Titulo, Texto, Obrigatorio, Minusculas, Senha);
}

bool TKovrDialogosQt::InformaValor(const std::string& Titulo, int Casas, Currency& Valor) {
    return FormValor() && FormValor()(Titulo, Casas, Valor);
}

bool TKovrDialogosQt::AbreArquivos(const std::string& Titulo, const std::string& Filtro,
                                   const std::string& PastaInicial, bool Multiplos,
                                   std::vector<std::string>& Arquivos) {
    QFileDialog dlg(JanelaAtiva(), Q(Titulo), Q(PastaInicial), FiltroQt(Filtro));
    dlg.setFileMode(Multiplos ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    if (dlg.exec() != QDialog::Accepted) return false;
    // Cleared only after the user accepts, so cancelling leaves the caller's list as it was.
    Arquivos.clear();
    for (const QString& f : dlg.selectedFiles()) Arquivos.push_back(S(f));
    return !Arquivos.empty();
}

bool TKovrDialogosQt::EscolhePasta(const std::string& Titulo, const std::string& PastaInicial, std::string& Pasta) {
    const QString p = QFileDialog::getExistingDirectory(JanelaAtiva(), Q(Titulo), Q(PastaInicial));
    if (p.isEmpty()) return false;
    Pasta = S(p);
    return true;
}

bool TKovrDialogosQt::AbreURL(const std::string& URL) { return QDesktopServices::openUrl(QUrl::fromUserInput(Q(URL))); }

std::string TKovrDialogosQt::TextoClipboard() { return S(QGuiApplication::clipboard()->text()); }

void TKovrDialogosQt::CopiaClipboard(const std::string& Texto) { QGuiApplication::clipboard()->setText(Q(Texto)); }

// Tries each kind of control in turn; another kind, or null, gives an empty string.
std::string TKovrDialogosQt::TextoControle(QWidget* Controle) {
    if (auto* e = qobject_cast<QLineEdit*>(Controle)) return S(e->text());
    if (auto* p = qobject_cast<QPlainTextEdit*>(Controle)) return S(p->toPlainText());
    if (auto* t = qobject_cast<QTextEdit*>(Controle)) return S(t->toPlainText());
    if (auto* c = qobject_cast<QComboBox*>(Controle)) return S(c->currentText());
    return {};
}

// The ui:: prefix is needed: the bare name would find this method again and recurse without end.
void TKovrDialogosQt::AplicaEstilo(QWidget* Controle) { ui::AplicaEstilo(Controle); }

namespace {
std::mutex mutexJanela;
TJanelaDialogos janelaDialogos;
// Returns a copy, so the callbacks run with the mutex free. One that calls DefineJanelaDialogos
// would otherwise block on it.
TJanelaDialogos Janela() {
    std::lock_guard<std::mutex> l(mutexJanela);
    return janelaDialogos;
}
TJanelaDialogos JanelaDoPrograma() { return Janela(); }
}  // namespace

void DefineJanelaDialogos(TJanelaDialogos janela) {
    std::lock_guard<std::mutex> l(mutexJanela);
    janelaDialogos = std::move(janela);
}

QWidget* PaiDosDialogos() {
    // The visibility test passes over a modal dialog that is already hidden but still registered,
    // which would make a poor parent.
    if (QWidget* modal = QApplication::activeModalWidget(); modal && modal->isVisible()) return modal;
    if (const auto j = Janela(); j.Janela) {
        if (QWidget* w = j.Janela(); w && w->isVisible()) return w;
    }
    return QApplication::activeWindow();
}

void TKovrDialogosQt::AbreTela(int Pagina, int ID, TAcao Acao) {
    if (auto j = Janela(); j.AbreTela) j.AbreTela(static_cast<TPagina>(Pagina), ID, Acao);
}

void TKovrDialogosQt::MostraCarregando(bool Mostrar, const std::string& Texto) {
    // Kept so that MostraDetalhe can send the title again with each new detail; hiding the panel
    // clears it.
    tituloCarregando_ = Mostrar ? Texto : std::string();
    const auto j = Janela();
    if (j.MostraCarregando) j.MostraCarregando(Mostrar);
    if (Mostrar && j.TextoCarregando) j.TextoCarregando(Texto, {});
}

void TKovrDialogosQt::MostraDetalhe(const std::string& Texto) {
    if (auto j = Janela(); j.TextoCarregando) j.TextoCarregando(tituloCarregando_, Texto);
}

// Returns only when the work is done, though the window's events go on being handled meanwhile, so
// other code on the main thread can run during the call.
void TKovrDialogosQt::ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) {
    auto* app = QCoreApplication::instance();
    // Work already on a worker, on another thread or without an application runs directly in the
    // caller; the local loop is for the main thread alone.
    if (NoTrabalhador() || !app || QThread::currentThread() != app->thread()) {
        Trabalho();
        return;
    }
    // The layer in use (a test's recorder, or this one) answers the work's dialogs.
    auto camada = foundation::Dialogos();
    const auto j = Janela();
    // Ties the panel to the scope: it comes down on a normal return and also when an exception
    // leaves the function. It refers to j, which is declared earlier and so outlives it.
    struct Painel {
        TKovrDialogosQt& d;
        const TJanelaDialogos& j;
        Painel(TKovrDialogosQt& dd, const TJanelaDialogos& jj, const std::string& t) : d(dd), j(jj) {
            d.MostraCarregando(true, t);
            if (j.Troca) j.Troca(true);
        }
        ~Painel() {
            // An exception leaving a destructor would end the program, so whatever the callbacks
            // throw is swallowed here.
            try {
                if (j.Troca) j.Troca(false);
                d.MostraCarregando(false, {});
            } catch (...) {
            }
        }
    };
    Painel painel(*this, j, Texto);
    QObject contexto;  // lives on this thread: the worker's calls run here
    QEventLoop laco;
    // The worker waits until f has run on the main thread, which is why f can be captured by
    // reference. Called from the main thread itself, it would wait for ever.
    auto sincroniza = [&contexto](const std::function<void()>& f) {
        QMetaObject::invokeMethod(
            &contexto, [&f] { f(); }, Qt::BlockingQueuedConnection);
    };
    // The quit is queued rather than called: if it is posted before laco.exec() starts, it waits
    // in the queue and ends the loop once it runs, whereas a direct quit() at that point would be
    // lost. t is declared after contexto and laco, which its callbacks refer to, so it is
    // destroyed before them.
    TTrabalhoTroca t(Trabalho, camada, sincroniza, [&contexto, &laco] {
        QMetaObject::invokeMethod(
            &contexto, [&laco] { laco.quit(); }, Qt::QueuedConnection);
    });
    t.Start();
    laco.exec();
    t.Aguarda();
    // Comes last, after the loop and the wait; if it throws, painel's destructor still takes the
    // panel down.
    t.RelancaErro();
}

void UsaDialogosQt() { DefineDialogos(std::make_shared<TKovrDialogosQt>()); }

}  // namespace foundation::ui
