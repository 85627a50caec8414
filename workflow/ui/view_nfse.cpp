/*
 * Shows the NFS-e of a period in a paged grid and starts the operations on them. The constructor
 * assembles the screen from the Monta methods, connects the signals and sets the current month;
 * Iniciar then does the first load. CarregaLista reads the first page and hands the model a
 * callback for the following ones. Most buttons take the selected ID from IDSelecionado, some also
 * check the note's state, and a controller does the work. Pronto and carregandoLista_ silence the
 * signals that code itself sets off while it changes the dates or the rows.
 */
#include "workflow/ui/view_nfse.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QScrollBar>
#include <QItemSelectionModel>
#include <QLabel>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrSituacao.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/libBotao.h"
#include "platform/Text.h"
#include "workflow/ui/KovrTelasApoio.h"

namespace workflow::ui {

using namespace telas;

using foundation::TAcao;
using foundation::TDateTime;
using foundation::ui::TBotao;

namespace {

// The key column's width as designed; wider when a whole 50-digit key needs it in this font.
constexpr int kLarguraChave = 320;

// FrameResize finds TOMADOR_NOME and CHAVE by these names, so the order here is free, but renaming
// either one would leave that column at its fixed width.
std::vector<TColunaGrade> ColunasLista() {
    return {
        {"DATA", QStringLiteral("Data"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Data, 80},
        {"NUMERO_NFSE", QStringLiteral("NFS-e"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 50},
        {"NUMERO_DPS", QStringLiteral("DPS"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 50},
        {"TOMADOR_NOME", QStringLiteral("Tomador"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 150},
        {"VALOR_LIQ", QStringLiteral("Valor"), Qt::AlignCenter, Qt::AlignRight, TTipoColuna::Moeda, 85},
        // Wide enough for a state with its mark of an NFS-e not confirmed ("Autorizada (não conferida)").
        {"STATUS", QStringLiteral("Status"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 165},
        {"CHAVE", QStringLiteral("Chave"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 320},
    };
}

// Gives the "#rrggbb" text that a Qt style sheet accepts as a colour.
QString CorCss(std::uint32_t bgr) { return foundation::ui::CorBGR(bgr).name(); }

}  // namespace

TNFSeView::TNFSeView(QWidget* owner) : TPadraoView(owner) {
    setObjectName(QStringLiteral("NFSeView"));
    Pronto = false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);

    LabelTitulo = new QLabel(QStringLiteral("NFS-e"), this);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    layout->addWidget(LabelTitulo);
    layout->addWidget(MontaGrade(), 1);
    layout->addWidget(MontaStatus());
    layout->addLayout(MontaPainelBotoes());
    layout->addWidget(MontaContagem());
    LigaReacoes();

    const TDateTime hoje = platform::Date();
    // The date signals are already connected at this point. Pronto is still false, so they load
    // nothing, and DefinePeriodo leaves it false.
    DefinePeriodo(foundation::PrimeiroDiaMes(hoje), foundation::UltimoDiaMes(hoje));
    Pronto = true;
}

QTableView* TNFSeView::MontaGrade() {
    BufDados = new TModeloTabela(ColunasLista(), this);
    BufDados->CoresLinha = [this](int linha) {
        // Rows get no colours until the screen is complete; after that the colours follow the
        // row's SITUACAO.
        if (!Pronto) return std::optional<foundation::TCoresSituacao>();
        return foundation::CoresLinhaSituacao(BufDados->Valor(linha, "SITUACAO").AsInteger());
    };
    DBGridDados = CriaGrade(this, "DBGridDados", BufDados);
    return DBGridDados;
}

QLabel* TNFSeView::MontaStatus() {
    LabelStatus = new QLabel(QStringLiteral("Status:"), this);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    Negrito(LabelStatus);
    LabelStatus->setMinimumHeight(34);
    LabelStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return LabelStatus;
}

QHBoxLayout* TNFSeView::MontaPainelBotoes() {
    // Two rows, centred under the grid.
    PanelBtn = new QWidget(this);
    PanelBtn->setObjectName(QStringLiteral("PanelBtn"));
    auto* grade = new QGridLayout(PanelBtn);
    grade->setContentsMargins(0, 0, 0, 0);
    grade->setHorizontalSpacing(6);
    grade->setVerticalSpacing(6);
    // Both rows of buttons take PanelBtn as their parent, so it has to exist before these two
    // calls.
    grade->addLayout(MontaBotoesRegistro(), 0, 0, Qt::AlignHCenter);
    grade->addLayout(MontaBotoesEnvio(), 1, 0, Qt::AlignHCenter);

    auto* rodape = new QHBoxLayout;
    rodape->addStretch(1);
    rodape->addWidget(PanelBtn);
    rodape->addStretch(1);
    return rodape;
}

QGroupBox* TNFSeView::MontaPeriodo() {
    GroupBoxPeriodo = new QGroupBox(QStringLiteral("Período"), PanelBtn);
    GroupBoxPeriodo->setObjectName(QStringLiteral("GroupBoxPeriodo"));
    auto* periodo = new QHBoxLayout(GroupBoxPeriodo);
    periodo->setContentsMargins(6, 2, 6, 4);
    periodo->setSpacing(4);
    dtpInicio = CriaData(GroupBoxPeriodo, "dtpInicio");
    dtpFim = CriaData(GroupBoxPeriodo, "dtpFim");
    auto* setas = new QVBoxLayout;
    setas->setSpacing(0);
    UpDownPeriodoAcima = new QToolButton(GroupBoxPeriodo);
    UpDownPeriodoAcima->setObjectName(QStringLiteral("UpDownPeriodoAcima"));
    UpDownPeriodoAcima->setArrowType(Qt::UpArrow);
    UpDownPeriodoAcima->setToolTip(QStringLiteral("Mês seguinte"));
    UpDownPeriodoAbaixo = new QToolButton(GroupBoxPeriodo);
    UpDownPeriodoAbaixo->setObjectName(QStringLiteral("UpDownPeriodoAbaixo"));
    UpDownPeriodoAbaixo->setArrowType(Qt::DownArrow);
    UpDownPeriodoAbaixo->setToolTip(QStringLiteral("Mês anterior"));
    // The order of this list is the order on screen: the up arrow, for the next month, stands
    // above the down arrow.
    for (auto* b : {UpDownPeriodoAcima, UpDownPeriodoAbaixo}) {
        b->setFixedSize(20, 14);
        // A click on an arrow leaves the keyboard focus where it was, for example on the grid.
        b->setFocusPolicy(Qt::NoFocus);
        setas->addWidget(b);
    }
    periodo->addWidget(dtpInicio);
    periodo->addWidget(dtpFim);
    periodo->addLayout(setas);
    return GroupBoxPeriodo;
}

QHBoxLayout* TNFSeView::MontaBotoesRegistro() {
    auto* linha = new QHBoxLayout;
    linha->setSpacing(6);
    linha->addWidget(MontaPeriodo());
    btnClonar = CriaBotao(PanelBtn, "btnClonar", QStringLiteral("Clonar"), 9);
    btnNovo = CriaBotao(PanelBtn, "btnNovo", QStringLiteral("Novo"), 1);
    btnEditar = CriaBotao(PanelBtn, "btnEditar", QStringLiteral("Editar"), 2);
    btnExcluir = CriaBotao(PanelBtn, "btnExcluir", QStringLiteral("Excluir"), 5);
    btnImprimir = CriaBotao(PanelBtn, "btnImprimir", QStringLiteral("Imprimir"), 7);
    for (TBotao* b : {btnClonar, btnNovo, btnEditar, btnExcluir, btnImprimir}) {
        // 100 is the least width, and a longer caption widens its button: a button needing 80 gets
        // 100, one needing 112 gets 112.
        b->setFixedSize(std::max(100, LarguraBotao(b)), 36);
        linha->addWidget(b, 0, Qt::AlignBottom);
    }
    return linha;
}

QHBoxLayout* TNFSeView::MontaBotoesEnvio() {
    auto* linha = new QHBoxLayout;
    linha->setSpacing(6);
    btnTransmitir =
        CriaBotao(PanelBtn, "btnTransmitir", QStringLiteral("Transmitir"), 19, QStringLiteral("Transmitindo"));
    btnConsultar =
        CriaBotao(PanelBtn, "btnConsultar", QStringLiteral("Consultar"), 20, QStringLiteral("Consultando..."));
    btnCancelar = CriaBotao(PanelBtn, "btnCancelar", QStringLiteral("Cancelar"), 21, QStringLiteral("Cancelando..."));
    btnXMLs = CriaBotao(PanelBtn, "btnXMLs", QStringLiteral("XMLs"), 27);
    btnEmail = CriaBotao(PanelBtn, "btnEmail", QStringLiteral("E-mail"), 33, QStringLiteral("Enviando..."));
    btnContabilidade =
        CriaBotao(PanelBtn, "btnContabilidade", QStringLiteral("Contabilidade"), 26, QStringLiteral("Enviando..."));
    for (TBotao* b : {btnTransmitir, btnConsultar, btnCancelar, btnXMLs, btnEmail, btnContabilidade}) {
        // Same rule as in the row above, with a minimum of 140 for Transmitir and Contabilidade
        // and 120 for the others.
        b->setFixedSize(std::max(b == btnContabilidade || b == btnTransmitir ? 140 : 120, LarguraBotao(b)), 36);
        linha->addWidget(b);
    }
    return linha;
}

QLabel* TNFSeView::MontaContagem() {
    LabelQtdReg = new QLabel(QStringLiteral("0 registros encontrados"), this);
    LabelQtdReg->setObjectName(QStringLiteral("LabelQtdReg"));
    LabelQtdReg->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return LabelQtdReg;
}

// Dereferences the buttons, date fields, model and grid, so it must run after the Monta methods
// have created them.
void TNFSeView::LigaReacoes() {
    btnNovo->OnClick = [this] { btnNovoClick(); };
    btnEditar->OnClick = [this] { btnEditarClick(); };
    btnExcluir->OnClick = [this] { btnExcluirClick(); };
    btnClonar->OnClick = [this] { btnClonarClick(); };
    btnTransmitir->OnClick = [this] { btnTransmitirClick(); };
    btnConsultar->OnClick = [this] { btnConsultarClick(); };
    btnCancelar->OnClick = [this] { btnCancelarClick(); };
    btnImprimir->OnClick = [this] { btnImprimirClick(); };
    btnXMLs->OnClick = [this] { btnXMLsClick(); };
    btnEmail->OnClick = [this] { btnEmailClick(); };
    btnContabilidade->OnClick = [this] { btnContabilidadeClick(); };
    connect(UpDownPeriodoAcima, &QToolButton::clicked, this, [this] { UpDownPeriodoClick(true); });
    connect(UpDownPeriodoAbaixo, &QToolButton::clicked, this, [this] { UpDownPeriodoClick(false); });
    connect(dtpInicio, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    connect(dtpFim, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    // Notes added or gone since the count show as the grid reads its pages.
    connect(BufDados, &TModeloTabela::TotalMudou, this, [this] { MostraTotal(); });
    // currentRowChanged stays quiet when the selection moves between cells of one row, so the
    // message is not read again for that.
    connect(DBGridDados->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] {
        // Filling the list moves the current row, and AtualizaStatus reads a message for the row
        // it shows. CarregaLista therefore holds this back and calls it once at the end.
        if (!carregandoLista_) AtualizaStatus();
    });
}

void TNFSeView::Iniciar() {
    CarregaLista();
    FrameResize();
}

QAbstractItemView* TNFSeView::GradeDados() { return DBGridDados; }

TDateTime TNFSeView::Inicio() const { return DataKovr(dtpInicio->date()); }
TDateTime TNFSeView::Fim() const { return DataKovr(dtpFim->date()); }

// Changes both dates without loading the list; a caller that wants the new period shown must call
// CarregaLista. The destructor puts back the value Pronto had, even after an exception, so it
// stays false when the constructor or UpDownPeriodoClick had it false.
void TNFSeView::DefinePeriodo(TDateTime Inicio, TDateTime Fim) {
    const bool pronto = Pronto;
    Pronto = false;
    struct Fim_ {
        bool& p;
        bool v;
        ~Fim_() { p = v; }
    } fim{Pronto, pronto};
    // With Pronto true, these two changes would load the list twice, the first time with the new
    // start and the old end.
    dtpInicio->setDate(DataQt(Inicio));
    dtpFim->setDate(DataQt(Fim));
}

void TNFSeView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

void TNFSeView::FrameResize() {
    // A resize can arrive while the screen is still being built, before the model and the grid
    // exist.
    if (!Pronto) return;
    const auto& colunas = BufDados->Colunas();
    // Measures fifty digits in the grid's font and adds 12 pixels. At 7 pixels a digit that is
    // 362; at 6 it would be 312, so the designed 320 stands.
    const int chave =
        std::max(kLarguraChave, DBGridDados->fontMetrics().horizontalAdvance(QString(50, QLatin1Char('0'))) + 12);
    const int margem = MargemGrade(DBGridDados);
    // Adds up the columns other than the taker's, with the key at its measured width. With a key
    // of 320 the sum is 750, so a grid 1000 wide with a margin of 20 leaves 230 for the taker. A
    // grid 800 wide would leave 30, so the column keeps its 150 and the columns together are wider
    // than the grid.
    int fixas = 0;
    for (const auto& c : colunas)
        if (c.Campo != "TOMADOR_NOME") fixas += c.Campo == "CHAVE" ? chave : c.Largura;
    for (int c = 0; c < static_cast<int>(colunas.size()); ++c) {
        const auto& coluna = colunas[static_cast<std::size_t>(c)];
        int largura = coluna.Campo == "CHAVE" ? chave : coluna.Largura;
        // The taker's column takes what is left of the grid.
        if (coluna.Campo == "TOMADOR_NOME") largura = std::max(150, DBGridDados->width() - fixas - margem);
        DBGridDados->setColumnWidth(c, largura);
    }
}

void TNFSeView::dtpPeriodoChange() {
    if (Pronto) CarregaLista();
}

// Moves to the whole month next to the one of the start date, whatever the period was. From 15/03
// to 20/05, the up arrow gives 01/04 to 30/04 and the down arrow 01/02 to the last day of
// February.
void TNFSeView::UpDownPeriodoClick(bool Acima) {
    const TDateTime d = platform::IncMonth(Inicio(), Acima ? 1 : -1);
    {
        // DefinePeriodo puts back the false it finds, and leaving this block sets true. The list
        // is then loaded once, by the call below, with Pronto already true.
        Pronto = false;
        struct Fim_ {
            bool& p;
            ~Fim_() { p = true; }
        } fim{Pronto};
        DefinePeriodo(foundation::PrimeiroDiaMes(d), foundation::UltimoDiaMes(d));
    }
    CarregaLista();
}

// Reads the period again and keeps the same note selected if it is still there. It may throw when
// the data cannot be read; the guards then restore painting and the loading flag.
void TNFSeView::CarregaLista() {
    DBGridDados->setUpdatesEnabled(false);
    struct Fim_ {
        QWidget* g;
        ~Fim_() { g->setUpdatesEnabled(true); }
    } fim{DBGridDados};
    const int atual = LinhaAtual(DBGridDados);
    // 0 stands for no remembered note: a model not yet opened, an empty list or no current row. It
    // is read before DefineDados replaces the rows.
    const std::int64_t lembrado =
        (BufDados->Aberto() && BufDados->rowCount() > 0 && atual >= 0) ? BufDados->Valor(atual, "ID").AsInt64() : 0;
    // The first page (down to the remembered note, wherever it is now) and the period's count;
    // the grid reads the next pages as it scrolls, each after the last row it holds.
    const TDateTime inicio = Inicio(), termino = Fim();
    foundation::TKovrTabela dados;
    auto modelo = foundation::CriaNFSeModel();
    modelo->pagina(dados, inicio, termino, kLinhasPorPagina, 0, static_cast<std::int32_t>(lembrado));
    // Fewer rows than a page means the period has been read to its end, so their number is the
    // total and no count is asked for. With a page of 100, 40 rows give a total of 40. At 100 rows
    // or more (the read goes on down to the remembered note) there may be others, and quantidade
    // is asked.
    const std::size_t total = dados.RecordCount() < static_cast<std::size_t>(kLinhasPorPagina)
                                  ? dados.RecordCount()
                                  : static_cast<std::size_t>(modelo->quantidade(inicio, termino));
    {
        // Held until the selection below is made, and cleared at the end of the block even if
        // something throws; a flag left true would stop the status line from following the
        // selection.
        carregandoLista_ = true;
        struct Fim_ {
            bool& c;
            ~Fim_() { c = false; }
        } fimCarga{carregandoLista_};
        // The dates are captured by value because the grid asks for further pages after this
        // method has returned. Those pages then belong to the period of this load, whatever the
        // date fields show by that time.
        BufDados->DefineDados(
            std::move(dados), total, kLinhasPorPagina, [inicio, termino](const foundation::TKovrTabela& lidas) {
                foundation::TKovrTabela mais;
                // With no rows held there is no last ORDEM to continue from, so an empty table
                // goes back.
                if (lidas.RecordCount() == 0) return mais;
                foundation::CriaNFSeModel()->pagina(mais, inicio, termino, kLinhasPorPagina,
                                                    lidas.Valor(lidas.RecordCount() - 1, "ORDEM").AsInt64());
                return mais;
            });
        MostraTotal();
        // A note that was deleted or has left the period is not found, and the first row is
        // selected instead.
        int linha = lembrado != 0 ? BufDados->Localiza("ID", lembrado) : -1;
        if (linha < 0) linha = 0;
        SelecionaLinha(DBGridDados, linha);
    }
    AtualizaStatus();
}

void TNFSeView::MostraTotal() { LabelQtdReg->setText(QStringLiteral("%1 registro(s)").arg(BufDados->Total())); }

// -1 means there is no row to take a state from. The buttons call IDSelecionado first, which has
// already warned and stopped them in that case.
int TNFSeView::SituacaoAtual() const {
    const int linha = LinhaAtual(DBGridDados);
    if (linha < 0 || !BufDados->Aberto()) return -1;
    return BufDados->Valor(linha, "SITUACAO").AsInteger();
}

// Rewrites the status line for the current row. Without a row it clears the text, the tooltip, the
// colour and the stored colour value together, so nothing of the previous note stays behind.
void TNFSeView::AtualizaStatus() {
    const int linha = LinhaAtual(DBGridDados);
    if (!BufDados->Aberto() || BufDados->rowCount() == 0 || linha < 0) {
        LabelStatus->setText(QStringLiteral("Status:"));
        LabelStatus->setToolTip(QString());
        LabelStatus->setStyleSheet(QString());
        LabelStatus->setProperty("kovrCorStatus", QVariant());
        return;
    }
    // The list does not carry the messages (up to 4,000 characters each): the selected
    // note's is read now. A message that cannot be read leaves the state alone on the line.
    std::string m;
    try {
        m = platform::Trim(foundation::CriaNFSeModel()->mensagem(BufDados->Valor(linha, "ID").AsInteger()));
    } catch (const std::exception&) {
    }
    std::string s = BufDados->Valor(linha, "STATUS").AsString();
    if (!m.empty()) {
        // The pair "\r\n" is replaced before the single characters, so one line break gives one
        // space: "A\r\nB" becomes "A B". Starting with the single ones would leave two spaces.
        std::string umaLinha = platform::ReplaceAll(m, "\r\n", " ");
        umaLinha = platform::ReplaceAll(platform::ReplaceAll(umaLinha, "\r", " "), "\n", " ");
        s += " - " + umaLinha;
    }
    LabelStatus->setText(Q("Status: " + s));
    // The tooltip shows the whole message with its line breaks kept, each form of break turned
    // into "\n".
    LabelStatus->setToolTip(Q(platform::ReplaceAll(platform::ReplaceAll(m, "\r\n", "\n"), "\r", "\n")));
    const std::uint32_t cor = foundation::CorStatusSituacao(BufDados->Valor(linha, "SITUACAO").AsInteger());
    // The selector names the label, so the colour does not spread to its tooltip.
    LabelStatus->setStyleSheet(QStringLiteral("QLabel#LabelStatus { color: %1; }").arg(CorCss(cor)));
    LabelStatus->setProperty("kovrCorStatus", static_cast<uint>(cor));
}

void TNFSeView::Avisa(const char* Titulo, const std::string& Texto) {
    foundation::Kovr->Aviso(Titulo, Texto);
}

// Gives the selected note's ID, or warns and returns false with ID at 0. Callers just return on
// false, since the user has been told. Verbo ends the sentence: "excluir" gives "Não há NFS-e
// selecionada para excluir!".
bool TNFSeView::IDSelecionado(const std::string& Verbo, int& ID) {
    ID = 0;
    const int linha = LinhaAtual(DBGridDados);
    if (!BufDados->Aberto() || BufDados->rowCount() == 0 || linha < 0) {
        Avisa("NFS-e", "Não há NFS-e selecionada para " + Verbo + "!");
        return false;
    }
    ID = BufDados->Valor(linha, "ID").AsInteger();
    return true;
}

// Runs an operation and passes its result on. If it throws, the list is read again first, because
// the note's stored state may have changed before the failure. A plain false does not reload; that
// is left to the caller.
bool TNFSeView::RecarregaSeFalhar(const std::function<bool()>& Operacao) {
    try {
        return Operacao();
    } catch (...) {
        // The failure is the one to report: a list that cannot be read now stays as it was.
        try {
            CarregaLista();
        } catch (...) {
        }
        // Stands outside the inner handler, so it raises the operation's own exception again and
        // not one from the reload.
        throw;
    }
}

void TNFSeView::btnNovoClick() {
    auto c = foundation::CriaNFSeController();
    // The action is set before the form opens. Incluir goes without an ID, while editing and
    // cloning use Alterar with the ID of an existing note.
    c->acao(TAcao::Incluir);
    c->AbrirCadastro();
}

void TNFSeView::btnEditarClick() {
    int id = 0;
    if (!IDSelecionado("abrir", id)) return;
    auto c = foundation::CriaNFSeController();
    c->acao(TAcao::Alterar).id(id);
    c->AbrirCadastro();
}

void TNFSeView::btnExcluirClick() {
    int id = 0;
    if (!IDSelecionado("excluir", id)) return;
    // The state comes from the loaded row, not from a new read.
    if (!foundation::PodeExcluir(SituacaoAtual())) {
        Avisa("Excluir NFS-e", "Somente NFS-e em RASCUNHO pode ser excluída!");
        return;
    }
    // A false result leaves the list and the selection untouched; an exception goes on to the
    // caller after the reload.
    if (!RecarregaSeFalhar([id] { return foundation::CriaNFSeController()->Excluir(id); })) return;
    // The row above ends selected (the first one when the deleted note was first).
    const int linha = LinhaAtual(DBGridDados);
    // Done before the reload, which remembers the current row's ID. With A, B and C listed and B
    // deleted, A is selected here and found again. With A deleted, its ID is no longer found and
    // CarregaLista falls back to the first row.
    if (linha > 0) SelecionaLinha(DBGridDados, linha - 1);
    CarregaLista();
}

void TNFSeView::btnClonarClick() {
    int id = 0;
    if (!IDSelecionado("clonar", id)) return;
    int novo = 0;
    // Clonar returns the new note's ID in novo. The copy already exists by then, so the form opens
    // to alter it and not to include another.
    if (!foundation::CriaNFSeController()->Clonar(id, novo)) return;
    auto c = foundation::CriaNFSeController();
    c->acao(TAcao::Alterar).id(novo);
    c->AbrirCadastro();
}

void TNFSeView::btnTransmitirClick() {
    int id = 0;
    if (!IDSelecionado("transmitir", id)) return;
    if (!foundation::PodeTransmitir(SituacaoAtual())) {
        Avisa("Transmitir NFS-e", "Somente NFS-e em RASCUNHO ou REJEITADA pode ser transmitida!");
        return;
    }
    const std::string tomador = BufDados->Valor(LinhaAtual(DBGridDados), "TOMADOR_NOME").AsString();
    if (!foundation::Kovr->Confirmacao("Emissão da NFS-e",
                                       "Transmitir a NFS-e de " + tomador + " para a Sefin Nacional?"))
        return;
    // The list shows the note's new state as soon as it is stored, before the message and the
    // DANFSe. A transmission that stored nothing, or a list that could not be read then (the
    // DANFSe still goes on), leaves the list to be read when the transmission returned.
    bool mostrada = false;
    // The result is not used: whether it is true or false, the line after this call reads the list
    // unless the callback already showed it. An exception skips that line, as RecarregaSeFalhar
    // has then tried the reload itself.
    RecarregaSeFalhar([&] {
        // The callback holds references to local variables of this method, so it must not be kept
        // and called after the method returns.
        return foundation::CriaNFSeController()
            ->aoGravar([&] {
                // A failed read must not leave the callback, or it would break into the
                // transmission in progress. mostrada then stays false, and the list is read later.
                try {
                    MostraAgora();
                    mostrada = true;
                } catch (...) {
                }
            })
            .Transmitir(id);
    });
    if (!mostrada) CarregaLista();
}

// repaint() draws at once, whereas update() would wait for the event loop. It has an effect on the
// grid because CarregaLista has turned its painting back on by the time it returns.
void TNFSeView::MostraAgora() {
    CarregaLista();
    // Painted now: the work that follows on this thread (the DANFSe) lets nothing paint.
    if (QWidget* w = window(); w && w->isVisible()) w->repaint();
}

void TNFSeView::btnConsultarClick() {
    int id = 0;
    if (!IDSelecionado("consultar", id)) return;
    if (!foundation::PodeConsultar(SituacaoAtual())) {
        Avisa("Consultar NFS-e", "Só dá para consultar a nota que já foi enviada à Sefin!");
        return;
    }
    // The list is read again below whether this returns true or false. If it throws, the reload
    // has been tried inside and the line below is not reached.
    RecarregaSeFalhar([id] { return foundation::CriaNFSeController()->ConsultarNFSe(id); });
    CarregaLista();
}

void TNFSeView::btnCancelarClick() {
    int id = 0;
    if (!IDSelecionado("cancelar", id)) return;
    if (!foundation::PodeCancelar(SituacaoAtual())) {
        Avisa("Cancelar NFS-e", "Somente NFS-e AUTORIZADA pode ser cancelada!");
        return;
    }
    // The result is ignored here too, so the list is read again even when Cancelar returns false.
    RecarregaSeFalhar([id] { return foundation::CriaNFSeController()->Cancelar(id); });
    CarregaLista();
}

// Checks that a note is selected but not its state, and leaves the list as it is.
void TNFSeView::btnImprimirClick() {
    int id = 0;
    if (!IDSelecionado("imprimir", id)) return;
    foundation::CriaNFSeController()->Imprimir(id);
}

void TNFSeView::btnXMLsClick() {
    // mrYes stands for the export and mrNo for the import; with another answer nothing is done.
    const int r = foundation::Kovr->ConfirmacaoOpcoes("XMLs", "O que você quer fazer?", "Exportar a NFS-e selecionada",
                                                      "Importar XMLs", foundation::mrYes);
    if (r == foundation::mrYes) {
        int id = 0;
        // Asked for only in this branch, so an import also works on an empty list.
        if (!IDSelecionado("exportar", id)) return;
        foundation::CriaNFSeController()->Exportar(id);
    } else if (r == foundation::mrNo) {
        // The list is read again when Importar returns true, or by RecarregaSeFalhar when it
        // throws.
        if (RecarregaSeFalhar([] { return foundation::CriaNFSeController()->Importar(); })) CarregaLista();
    }
}

void TNFSeView::btnEmailClick() {
    int id = 0;
    if (!IDSelecionado("enviar por e-mail", id)) return;
    foundation::CriaNFSeController()->EnviarEmail(id);
}

// Works on the period in the date fields and not on the selected note, so no selection is required
// and an empty list is not refused here.
void TNFSeView::btnContabilidadeClick() {
    foundation::CriaNFSeController()->EnviarContabilidadeManual(Inicio(), Fim());
}

}  // namespace workflow::ui
