/*
 * Runs the incremental search shared by two modal pickers and hands the picked row's key back
 * through a plain function call. Typing restarts TimerBusca, the timer calls Busca, and Busca has
 * the derived Preenche fill BufDados before it decides whether btnSelecionar is enabled. That
 * enabled state gates the choice: the button, Enter and a double click all end in
 * btnSelecionarClick, which calls Escolhe and then accepts. A preset text has to be set before
 * exec, because the first show decides whether to search at once.
 */
#include "workflow/ui/view_busca.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/libBotao.h"
#include "platform/Text.h"
#include "workflow/ui/KovrTelasApoio.h"

namespace workflow::ui {

using namespace telas;

// The derived constructor creates the model and passes it in; the dialog becomes its Qt parent and
// deletes it, so nobody else may.
TBuscaView::TBuscaView(QWidget* parent, const QString& Caption, int TamanhoBusca, TModeloTabela* Modelo)
    : QDialog(parent), BufDados(Modelo) {
    Modelo->setParent(this);
    setWindowTitle(Caption);
    // The form handles Enter and Esc itself (Enter selects, Esc closes).
    setProperty("kovrTeclasProprias", true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    DBGridDados = CriaGrade(this, "DBGridDados", Modelo);
    layout->addWidget(DBGridDados, 1);
    auto* painel = new QWidget(this);
    painel->setObjectName(QStringLiteral("PanelCampos"));
    auto* linha = new QHBoxLayout(painel);
    linha->setContentsMargins(0, 4, 0, 0);
    auto* rotulo = new QLabel(QStringLiteral("Busca"), painel);
    EditBusca = new QLineEdit(painel);
    EditBusca->setObjectName(QStringLiteral("EditBusca"));
    EditBusca->setMaxLength(TamanhoBusca);
    EditBusca->setMinimumWidth(320);
    EditBusca->setMinimumHeight(28);
    btnSelecionar = CriaBotao(painel, "btnSelecionar", QStringLiteral("Selecionar"), 0);
    btnSelecionar->setToolTip(QStringLiteral("Enter"));
    btnSelecionar->OnClick = [this] { btnSelecionarClick(); };
    linha->addStretch(1);
    linha->addWidget(rotulo);
    linha->addWidget(EditBusca);
    linha->addWidget(btnSelecionar);
    linha->addStretch(1);
    layout->addWidget(painel);
    TimerBusca = new QTimer(this);
    TimerBusca->setObjectName(QStringLiteral("TimerBusca"));
    TimerBusca->setSingleShot(false);
    TimerBusca->setInterval(300);
    connect(TimerBusca, &QTimer::timeout, this, [this] { TimerBuscaTimer(); });
    connect(EditBusca, &QLineEdit::textChanged, this, [this] { EditBuscaChange(); });
    connect(DBGridDados, &QAbstractItemView::doubleClicked, this, [this] { btnSelecionarClick(); });
    // Before the first search there is no row to choose, so Enter and a double click select
    // nothing until Busca finds one.
    btnSelecionar->setEnabled(false);
    foundation::ui::AplicaEstilo(this);
    // One filter watches the dialog, the field and the grid, so Enter and Esc act alike whichever
    // of them has the focus.
    installEventFilter(this);
    EditBusca->installEventFilter(this);
    DBGridDados->installEventFilter(this);
}

// setText signals only when the text differs, and that signal starts the timer; the search runs
// later, once an event loop such as exec's delivers the timeout.
void TBuscaView::SetBusca(const QString& Texto) { EditBusca->setText(Texto); }

// Each change starts the 300 ms over: changes at 0, 200 and 400 ms give a single search at 700.
void TBuscaView::EditBuscaChange() {
    TimerBusca->stop();
    TimerBusca->start();
}

void TBuscaView::TimerBuscaTimer() {
    // The timer is a repeating one, so without this stop the same search would run again every 300
    // ms.
    TimerBusca->stop();
    Busca();
}

void TBuscaView::Busca() {
    ++Buscas;
    const QString texto = EditBusca->text();
    const std::string aparado = platform::Trim(S(texto));
    // An empty field goes on to Preenche with an empty text, while a single letter or blanks alone
    // empty the grid: "a" trims to size 1 and two spaces trim to 0, both below 2.
    if (!texto.isEmpty() && aparado.size() < 2) {
        BufDados->Fecha();
        btnSelecionar->setEnabled(false);
        return;
    }
    DBGridDados->setUpdatesEnabled(false);
    // Turns painting back on at every way out, an exception from Preenche included; otherwise the
    // grid would stay frozen.
    struct Fim {
        QWidget* g;
        ~Fim() { g->setUpdatesEnabled(true); }
    } fim{DBGridDados};
    Preenche(aparado);
    SelecionaLinha(DBGridDados, 0);
    btnSelecionar->setEnabled(BufDados->rowCount() > 0);
}

void TBuscaView::btnSelecionarClick() {
    // A double click arrives here without passing through the button, so the enabled state has to
    // be tested here too.
    if (!btnSelecionar->isEnabled()) return;
    const int linha = LinhaAtual(DBGridDados);
    if (linha < 0) return;
    // The choice is stored before accept ends exec, since the caller reads it as soon as exec
    // returns.
    Escolhe(linha);
    accept();
}

void TBuscaView::FormActivate() {
    // A preset text already has the timer running, so searching here as well would run it twice.
    if (EditBusca->text().isEmpty()) Busca();
    EditBusca->setFocus();
}

void TBuscaView::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // Qt sends this event again whenever a hidden dialog is shown; the flag keeps the initial
    // search and focus to the first time.
    if (!ativado_) {
        ativado_ = true;
        FormActivate();
    }
}

void TBuscaView::resizeEvent(QResizeEvent* e) {
    QDialog::resizeEvent(e);
    AjustaColunas();
}

bool TBuscaView::eventFilter(QObject* alvo, QEvent* e) {
    if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(alvo, e);
    auto* k = static_cast<QKeyEvent*>(e);
    switch (k->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Enter pressed within the pause would otherwise choose from the rows of the previous
            // text, so the pending search runs first.
            if (TimerBusca->isActive()) {
                TimerBusca->stop();
                Busca();
            }
            if (btnSelecionar->isEnabled()) btnSelecionar->Click();
            // The key is consumed even when nothing can be chosen, which keeps QDialog's own Enter
            // handling from acting.
            return true;
        case Qt::Key_Escape:
            reject();
            return true;
        case Qt::Key_Up:
        case Qt::Key_Down:
            // From the field the arrows step the grid's row, starting at row 0 when none is
            // current; with the grid as target the key passes on, so the grid moves by itself and
            // not twice.
            if (alvo != DBGridDados) {
                const int atual = LinhaAtual(DBGridDados);
                const int proxima = atual < 0 ? 0 : atual + (k->key() == Qt::Key_Up ? -1 : 1);
                SelecionaLinha(DBGridDados, proxima);
                return true;
            }
            return false;
        default:
            return QDialog::eventFilter(alvo, e);
    }
}

// --- Clients -------------------------------------------------------------------------------------

TBuscaClienteView::TBuscaClienteView(QWidget* parent)
    : TBuscaView(
          parent, QStringLiteral("Selecione o cliente"), 20,
          new TModeloTabela({
              {"ID", QStringLiteral("ID"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 60},
              {"RAZAO", QStringLiteral("Razão"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 450},
              {"FANTASIA", QStringLiteral("Fantasia"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 400},
              {"DOCUMENTO", QStringLiteral("Documento"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 110},
          })) {
    setObjectName(QStringLiteral("BuscaClienteView"));
    // Inside the main window at its smallest (1000 pixels with its frame).
    TamanhoProjetado(this, {980, 520});
}

// "Fantasia" takes what the other columns (60, 450 and 110) leave of the grid (its width less
// their 620, the indicator and the scroll bar), the document shown whole.
void TBuscaClienteView::AjustaColunas() {
    // The 2 is the position of "Fantasia" in the constructor's column list and must follow it if
    // columns move. A grid 700 wide leaves at most 80, so the minimum of 200 applies.
    DBGridDados->setColumnWidth(2, std::max(200, DBGridDados->width() - 620 - MargemGrade(DBGridDados)));
}

void TBuscaClienteView::Preenche(const std::string& Texto) {
    auto filtro = foundation::CriaCliente();
    filtro->SetAtivo(true);
    auto modelo = foundation::CriaClienteModel();
    foundation::TKovrTabela t;
    // These names must match the column names given to the model in the constructor, and "ID" is
    // also what Escolhe reads.
    modelo->entidade(filtro).busca(Texto).get(t, {"ID", "RAZAO", "FANTASIA", "DOCUMENTO"});
    BufDados->DefineDados(std::move(t));
}

void TBuscaClienteView::Escolhe(int Linha) { ID = BufDados->Valor(Linha, "ID").AsInteger(); }

// --- Official service list -----------------------------------------------------------------------

TBuscaServicoView::TBuscaServicoView(QWidget* parent)
    : TBuscaView(parent, QStringLiteral("Selecione o serviço..."), 60,
                 new TModeloTabela({
                     {"COD", QStringLiteral("Código"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 80},
                     {"DESCR", QStringLiteral("Descrição"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 867},
                 })) {
    setObjectName(QStringLiteral("BuscaServicoView"));
    TamanhoProjetado(this, {970, 520});
}

void TBuscaServicoView::AjustaColunas() {
    // The 80 is the fixed width of the code column; column 1, the description, takes the rest but
    // not less than 200.
    DBGridDados->setColumnWidth(1, std::max(200, DBGridDados->width() - 80 - MargemGrade(DBGridDados)));
}

void TBuscaServicoView::Preenche(const std::string& Texto) {
    foundation::TKovrTabela t;
    foundation::CriaServicoModel()->listaOficial(t, Texto);
    BufDados->DefineDados(std::move(t));
}

void TBuscaServicoView::Escolhe(int Linha) { Codigo = BufDados->Valor(Linha, "COD").AsString(); }

int BuscaCliente(QWidget* parent, const QString& Busca) {
    TBuscaClienteView form(parent);
    // Setting the text before exec lets the first show find it and leave the search to the timer.
    if (!Busca.isEmpty()) form.SetBusca(Busca);
    form.exec();
    // Escolhe is the one place that writes the ID, so closing with Esc returns the initial 0.
    return form.ID;
}

std::string BuscaServico(QWidget* parent, const QString& Busca) {
    TBuscaServicoView form(parent);
    if (!Busca.isEmpty()) form.SetBusca(Busca);
    form.exec();
    return form.Codigo;
}

}  // namespace workflow::ui
