/*
 * Gives the screens their shared building blocks: date and money fields, buttons, focus and key
 * hooks, a paged grid and a length-limited memo. A money field has its keys filtered while typing,
 * is reformatted on exit and is read back through LeCampoValor. The hooks are event filters owned
 * by the widget they watch and share one object name, by which DesligaGanchos removes them. The
 * grid model holds the first rows from DefineDados and gets further pages as the view scrolls; the
 * row colours reach the delegate through Qt::UserRole.
 */
#include "workflow/ui/KovrTelasApoio.h"

#include <QApplication>
#include <QDateEdit>
#include <QFontMetrics>
#include <QLocale>
#include <QPointer>
#include <QEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextCursor>
#include <QTableView>
#include <QTimer>

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrPadraoView.h"
#include "foundation/ui/view_principal.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/libBotao.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Resources.h"

namespace workflow::ui::telas {

using foundation::TKovrTabela;
using foundation::TKovrValor;
using foundation::ui::TBotao;
using foundation::ui::TListaImagens;

// --- Dates -------------------------------------------------------------------------------------

QDate DataQt(platform::TDateTime Data) {
    // Day 0 of the platform's dates is 30/12/1899, so day 2 is 01/01/1900 and day 45000 is
    // 15/03/2023. DateOf drops the time of day first.
    return QDate(1899, 12, 30).addDays(platform::DayNumber(platform::DateOf(Data)));
}

// The result has no time of day, so a value taken through DataQt and back keeps its day but loses
// its hour. An invalid QDate would pass 0, 0, 0 to EncodeDate.
platform::TDateTime DataKovr(const QDate& Data) { return platform::EncodeDate(Data.year(), Data.month(), Data.day()); }

QDateEdit* CriaData(QWidget* Pai, const char* Nome) {
    auto* d = new QDateEdit(Pai);
    d->setObjectName(QString::fromLatin1(Nome));
    d->setLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    d->setCalendarPopup(true);
    // The quoted 'de' is literal text; unquoted, its d would be read as the day.
    d->setDisplayFormat(QStringLiteral("dd 'de' MMMM 'de' yyyy"));
    // Measured in the field's own font, so the width follows the font size; the 40 pixels leave
    // room beyond the text.
    d->setMinimumWidth(QFontMetrics(d->font()).horizontalAdvance(QStringLiteral("30 de setembro de 2026")) + 40);
    return d;
}

// --- Money ---------------------------------------------------------------------------------

std::optional<Currency> LeMoeda(const QString& texto) { return foundation::ui::LeValorDigitado(texto); }

// A blank field counts as zero and succeeds. On text that is no number Valor keeps what it had,
// the user is told, the field gets the focus and the result is false, so a caller must stop there
// and not use Valor.
bool LeCampoValor(QLineEdit* Campo, const std::string& Nome, Currency& Valor) {
    if (Campo->text().trimmed().isEmpty()) {
        Valor = Currency();
        return true;
    }
    if (const auto v = LeMoeda(Campo->text())) {
        Valor = *v;
        return true;
    }
    foundation::Kovr->Aviso("Valor não reconhecido", "O campo " + Nome + " tem \"" + S(Campo->text().trimmed()) +
                                                         "\", que não é um número.\r\nEscreva o valor como "
                                                         "1.234,56 (vírgula antes dos centavos) e tente de novo.");
    FocaCampo(Campo);
    return false;
}

// Works for a field on a page not showing, even with stacks inside stacks: the walk up to the
// window turns each one to the page that holds the field.
void FocaCampo(QWidget* Campo) {
    if (!Campo) return;
    // From the field up: each stack of pages (a tab widget's) shows the page that holds it.
    for (QWidget* w = Campo; w && !w->isWindow(); w = w->parentWidget())
        if (auto* pilha = qobject_cast<QStackedWidget*>(w->parentWidget())) pilha->setCurrentWidget(w);
    // Comes after the pages are turned, since a widget on a hidden page cannot take the focus at
    // once.
    Campo->setFocus(Qt::OtherFocusReason);
    if (auto* e = qobject_cast<QLineEdit*>(Campo)) e->selectAll();
}

// Casas is held within 0 to 4, then turned into a pattern: 2 with Milhar gives "#,##0.00", 0
// without it gives "0", and 7 is treated as 4.
QString FormataMoeda(Currency valor, int Casas, bool Milhar) {
    if (Casas < 0) Casas = 0;
    if (Casas > 4) Casas = 4;
    std::string padrao = Milhar ? "#,##0" : "0";
    if (Casas > 0) padrao += "." + std::string(static_cast<std::size_t>(Casas), '0');
    return Q(platform::FormatCurrency(padrao, valor));
}

void ReformataMoeda(QLineEdit* Edit, int Casas) { foundation::ui::FormataCampoValor(Edit, Casas); }

// To be called once per field: each call adds another pair of filters.
void CampoValor(QLineEdit* Edit, int Casas) {
    // Room for what is pasted whole ("R$ 1.234.567,89"): a paste cut at the limit would read
    // as another value.
    if (Edit->maxLength() < kTamanhoCampoValor) Edit->setMaxLength(kTamanhoCampoValor);
    // Sees key presses, not pasted text, so a pasted value can still hold something unreadable;
    // LeCampoValor is what finally accepts or refuses it.
    FiltraTeclas(Edit, [](char32_t t) { return foundation::FiltraValor(t); });
    // Holding the raw Edit pointer is fine here, as the filter that keeps this function is a child
    // of Edit and goes with it.
    AoSair(Edit, [Edit, Casas] { ReformataMoeda(Edit, Casas); });
}

// --- Button pictures -------------------------------------------------------------------------

TListaImagens* ImagensBotoes() {
    // One list shared by the buttons, built on first use and owned by the application. The
    // QPointer turns null when the application object goes, so a dangling list is never returned.
    static QPointer<TListaImagens> lista;
    if (lista) return lista;
    lista = new TListaImagens(qApp);
    // Index of the picture each button names, and the icon drawn there.
    static const std::pair<int, const char*> icones[] = {
        {0, "botao_00"},  {1, "botao_01"},  {2, "botao_02"},  {3, "botao_03"},  {4, "botao_04"},  {5, "botao_05"},
        {6, "botao_06"},  {7, "botao_07"},  {8, "botao_08"},  {9, "botao_09"},  {19, "botao_19"}, {20, "botao_20"},
        {21, "botao_21"}, {26, "botao_26"}, {27, "botao_27"}, {33, "botao_33"}, {40, "botao_40"},
    };
    // Positions 0 to 40 all start as a transparent picture, because buttons address pictures by
    // number and the numbers have gaps. Index 10, or a picture whose resource is missing or
    // unreadable, then draws blank instead of shifting the others.
    QPixmap vazio(24, 24);
    vazio.fill(Qt::transparent);
    for (int i = 0; i <= 40; ++i) lista->Imagens.append(vazio);
    for (const auto& [indice, nome] : icones) {
        if (auto dados = platform::FindResource(nome)) {
            QPixmap px;
            px.loadFromData(reinterpret_cast<const uchar*>(dados->data()), static_cast<uint>(dados->size()), "PNG");
            if (!px.isNull()) lista->Imagens[indice] = px;
        }
    }
    return lista;
}

TBotao* CriaBotao(QWidget* Pai, const char* Nome, const QString& Caption, int Imagem, const QString& Aguarde) {
    auto* b = new TBotao(Pai);
    b->setObjectName(QString::fromLatin1(Nome));
    b->SetCaption(Caption);
    b->SetImages(ImagensBotoes());
    b->SetImageIndex(Imagem);
    b->TextoAguarde = Aguarde;
    // Must follow the caption and image settings, which LarguraBotao reads. With no caption it
    // returns 0 and the minimum of 100 applies.
    b->setMinimumSize(std::max(100, LarguraBotao(b)), 34);
    return b;
}

int LarguraBotao(const TBotao* b) {
    if (b->Caption().isEmpty()) return 0;  // a picture button keeps its designed size
    const QFontMetrics fm(b->font());
    const int imagem = b->ImageIndex() >= 0 ? 24 + b->Spacing() : 0;
    // Text, picture with its spacing, and 8 pixels on each side: a 60-pixel caption with a picture
    // and spacing 4 needs 60 + 28 + 16 = 104.
    return fm.horizontalAdvance(b->Caption()) + imagem + 2 * 8;
}

TBotao* CriaBotaoFechar(QWidget* Pai, const char* Nome) {
    auto* b = CriaBotao(Pai, Nome, QString(), 40);
    b->setToolTip(QStringLiteral("Fechar - ESC"));
    b->SetCorNormal(kCorBotaoFechar);
    // Replaces the minimum of at least 100 by 34 that CriaBotao has just set, so it has to come
    // after that call.
    b->setFixedSize(34, 30);
    // Esc and the mouse close the screen; Tab never stops here, so an Enter meant for the
    // last field cannot leave the screen unsaved.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
}

// The stretch pushes the close button to the far end. The row has no parent yet: the caller must
// add it to a layout or set it on a widget, which then owns it.
QHBoxLayout* LinhaTitulo(QWidget* Titulo, QWidget* Fechar, Qt::Alignment Alinhamento) {
    auto* h = new QHBoxLayout();
    h->addWidget(Titulo);
    h->addStretch(1);
    h->addWidget(Fechar, 0, Alinhamento);
    return h;
}

void Negrito(QWidget* Controle) {
    QFont f = Controle->font();
    f.setBold(true);
    Controle->setFont(f);
}

// --- Key filters and exit reactions ---------------------------------------------------------------

namespace {

// The name of every filter below (DesligaGanchos finds them by it).
const QString kGancho = QStringLiteral("kovrGancho");

// The filter function decides each printable key: 0 swallows it, the same character lets it
// through, and another one is inserted in its place. A function that maps 'a' to 'A' thus makes
// the field type capitals.
class TFiltroTeclas : public QObject {
  public:
    TFiltroTeclas(QObject* pai, std::function<char32_t(char32_t)> filtro) : QObject(pai), filtro_(std::move(filtro)) {
        setObjectName(kGancho);
    }

  protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() != QEvent::KeyPress) return false;
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const QString t = tecla->text();
        // Keys without text and Ctrl shortcuts go through untouched, so copy and paste keep
        // working.
        if (t.isEmpty() || (tecla->modifiers() & Qt::ControlModifier)) return false;
        // Read as UCS-4 so that a character stored as two UTF-16 units is judged whole.
        const char32_t original = t.toUcs4().value(0);
        // Backspace, Tab and Enter carry control characters as text; they must reach the field
        // unfiltered.
        if (!QChar::isPrint(original)) return false;
        const char32_t filtrado = filtro_(original);
        if (filtrado == 0) return true;
        if (filtrado != original) {
            // insert() acts as typing does: it replaces the selection and respects the maximum
            // length. The original key is then consumed, or both characters would appear.
            if (auto* e = qobject_cast<QLineEdit*>(alvo)) e->insert(QString::fromUcs4(&filtrado, 1));
            return true;
        }
        return false;
    }

  private:
    std::function<char32_t(char32_t)> filtro_;
};

// Runs a reaction on one kind of focus event. It returns false, so the widget still handles the
// event itself, after the reaction has run.
class TAoFoco : public QObject {
  public:
    TAoFoco(QObject* pai, QEvent::Type tipo, TSaida quando, std::function<void()> reacao)
        : QObject(pai), tipo_(tipo), quando_(quando), reacao_(std::move(reacao)) {
        setObjectName(kGancho);
    }

  protected:
    bool eventFilter(QObject*, QEvent* evento) override {
        if (evento->type() != tipo_) return false;
        // Only the user's moves count: a window losing the focus, a popup, or a widget
        // cleared as it is destroyed is no exit from the field.
        const Qt::FocusReason r = static_cast<QFocusEvent*>(evento)->reason();
        // The reason is checked for exits alone, and skipped when quando_ is Qualquer. A move made
        // by FocaCampo carries OtherFocusReason, so it does not set off a reaction limited to the
        // user's own exits.
        if (r == Qt::TabFocusReason || r == Qt::BacktabFocusReason || r == Qt::MouseFocusReason ||
            r == Qt::ShortcutFocusReason || tipo_ == QEvent::FocusIn || quando_ == TSaida::Qualquer)
            reacao_();
        return false;
    }

  private:
    QEvent::Type tipo_;
    TSaida quando_;
    std::function<void()> reacao_;
};

}  // namespace

void FiltraTeclas(QWidget* Edit, std::function<char32_t(char32_t)> Filtro) {
    Edit->installEventFilter(new TFiltroTeclas(Edit, std::move(Filtro)));
}

// Several reactions may be set on one control; Qt calls the filter installed last first, so they
// run in reverse order of these calls.
void AoSair(QWidget* Controle, std::function<void()> Reacao, TSaida Quando) {
    Controle->installEventFilter(new TAoFoco(Controle, QEvent::FocusOut, Quando, std::move(Reacao)));
}

// The TSaida value has no effect here, as TAoFoco reacts to every FocusIn.
void AoEntrar(QWidget* Controle, std::function<void()> Reacao) {
    Controle->installEventFilter(new TAoFoco(Controle, QEvent::FocusIn, TSaida::DoUsuario, std::move(Reacao)));
}

void SelecionaAoEntrar(QLineEdit* Edit) {
    // After the event: a click places the cursor once the focus arrived.
    Edit->installEventFilter(new TAoFoco(Edit, QEvent::FocusIn, TSaida::Qualquer, [Edit] {
        // The zero timer runs once the pending event is done. Edit is its context, so nothing runs
        // if the field is destroyed meanwhile, and hasFocus covers a focus that has already moved
        // on.
        QTimer::singleShot(0, Edit, [Edit] {
            if (Edit->hasFocus()) Edit->selectAll();
        });
    }));
}

// Deleting a filter also uninstalls it, so after this no hook under Tela runs. It must not be
// called from inside a reaction: that would destroy the function still running.
void DesligaGanchos(QWidget* Tela) {
    for (auto* o : Tela->findChildren<QObject*>(kGancho)) delete o;
}

// --- Grid model ---------------------------------------------------------------------------------

TModeloTabela::TModeloTabela(std::vector<TColunaGrade> Colunas, QObject* pai)
    : QAbstractTableModel(pai), colunas_(std::move(Colunas)), indices_(colunas_.size(), -1) {}

// For a complete list: with no seguinte_ the view never asks for more. A column whose field is not
// in the table gets index -1 and shows as empty.
void TModeloTabela::DefineDados(TKovrTabela Dados) {
    beginResetModel();
    dados_ = std::move(Dados);
    for (std::size_t c = 0; c < colunas_.size(); ++c) indices_[c] = dados_.IndiceColuna(colunas_[c].Campo);
    aberto_ = true;
    total_ = dados_.RecordCount();
    seguinte_ = {};
    endResetModel();
}

// For a list read in pages: Dados is the first page, Total the count known beforehand and Pagina
// the page size. The model reset makes the view drop indexes and selection, so a caller that wants
// the same row again has to locate it afterwards.
void TModeloTabela::DefineDados(TKovrTabela Dados, std::size_t Total, std::size_t Pagina, TSeguinte Seguinte) {
    beginResetModel();
    dados_ = std::move(Dados);
    for (std::size_t c = 0; c < colunas_.size(); ++c) indices_[c] = dados_.IndiceColuna(colunas_[c].Campo);
    aberto_ = true;
    total_ = std::max(Total, dados_.RecordCount());
    pagina_ = Pagina;
    // A full page may have more behind it even when the count says otherwise, for instance when
    // rows were added after counting.
    cheia_ = Pagina > 0 && dados_.RecordCount() >= Pagina;
    // 100 rows of 250 keep the loader; 40 rows with a total of 40 and pages of 100 drop it, and
    // the list is complete.
    seguinte_ = total_ > dados_.RecordCount() || cheia_ ? std::move(Seguinte) : TSeguinte();
    endResetModel();
}

void TModeloTabela::Fecha() {
    beginResetModel();
    dados_ = TKovrTabela();
    aberto_ = false;
    total_ = 0;
    seguinte_ = {};
    endResetModel();
}

// While pages remain this is the announced count; once the loader is gone it is the number of rows
// really held.
std::size_t TModeloTabela::Total() const { return seguinte_ ? total_ : dados_.RecordCount(); }

bool TModeloTabela::canFetchMore(const QModelIndex& pai) const {
    return !pai.isValid() && seguinte_ && (dados_.RecordCount() < total_ || cheia_);
}

void TModeloTabela::fetchMore(const QModelIndex& pai) {
    if (!canFetchMore(pai)) return;
    const std::size_t antes = Total();
    // Its destructor compares the totals on every way out, early returns included, after the rows
    // and seguinte_ are settled. With 200 rows held of 250 announced, a last page of 40 drops the
    // loader, Total() goes from 250 to 240 and the signal is sent.
    struct Aviso {
        TModeloTabela* m;
        std::size_t antes;
        ~Aviso() {
            if (m->Total() != antes) Q_EMIT m->TotalMudou();
        }
    } aviso{this, antes};
    TKovrTabela novas;
    // Called by the grid as it scrolls: a failure is reported as any unexpected error and the
    // list ends where it is, rather than leaving through the grid's own event handling.
    TSeguinte seguinte = seguinte_;
    try {
        novas = seguinte(dados_);
    } catch (...) {
        // Without the loader canFetchMore turns false, so neither scrolling nor LeTudo repeats the
        // failing call.
        seguinte_ = {};
        foundation::ui::ReportaExcecaoAtual();
        return;
    }
    // No more pages (fewer rows than counted when notes went since): the list is what it holds.
    if (novas.Linhas.empty() || novas.Colunas != dados_.Colunas) {
        // Rows with other columns are refused as well, since indices_ addresses values by position
        // in the first table.
        seguinte_ = {};
        return;
    }
    cheia_ = novas.Linhas.size() >= pagina_;
    const int primeira = static_cast<int>(dados_.RecordCount());
    // The range includes its last row, hence the -1: 40 rows after 200 are 200 to 239. It must be
    // announced before the rows are added.
    beginInsertRows({}, primeira, primeira + static_cast<int>(novas.Linhas.size()) - 1);
    for (auto& linha : novas.Linhas) dados_.Linhas.push_back(std::move(linha));
    endInsertRows();
    total_ = std::max(total_, dados_.RecordCount());
    if (!cheia_) seguinte_ = {};
}

// Ends because each fetchMore either adds rows or clears the loader.
void TModeloTabela::LeTudo() {
    while (canFetchMore({})) fetchMore({});
}

// A row out of range or an unknown field gives a shared null value instead of an error. The
// reference points into the model's table, so it must not be kept across a reload or a fetch.
const TKovrValor& TModeloTabela::Valor(int Linha, const std::string& Campo) const {
    static const TKovrValor nulo;
    if (Linha < 0 || static_cast<std::size_t>(Linha) >= dados_.RecordCount()) return nulo;
    const int c = dados_.IndiceColuna(Campo);
    if (c < 0) return nulo;
    return dados_.Linhas[static_cast<std::size_t>(Linha)][static_cast<std::size_t>(c)];
}

// Searches the rows loaded so far; a row on a later page is found after LeTudo. Nulls are skipped
// and the first match wins.
int TModeloTabela::Localiza(const std::string& Campo, std::int64_t Valor) const {
    const int c = dados_.IndiceColuna(Campo);
    if (c < 0) return -1;
    for (std::size_t i = 0; i < dados_.Linhas.size(); ++i) {
        const TKovrValor& v = dados_.Linhas[i][static_cast<std::size_t>(c)];
        if (!v.IsNull() && v.AsInt64() == Valor) return static_cast<int>(i);
    }
    return -1;
}

int TModeloTabela::ID(int Linha) const {
    const TKovrValor& v = Valor(Linha, "ID");
    return v.IsNull() ? 0 : v.AsInteger();
}

int TModeloTabela::rowCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : static_cast<int>(dados_.RecordCount());
}

int TModeloTabela::columnCount(const QModelIndex& pai) const {
    return pai.isValid() ? 0 : static_cast<int>(colunas_.size());
}

// Coluna is the grid's column, which indices_ turns into the table's. Bad positions, absent fields
// and nulls give an empty text.
QString TModeloTabela::Texto(int Linha, int Coluna) const {
    if (Linha < 0 || Linha >= rowCount() || Coluna < 0 || Coluna >= columnCount()) return {};
    const int c = indices_[static_cast<std::size_t>(Coluna)];
    if (c < 0) return {};
    const TKovrValor& v = dados_.Linhas[static_cast<std::size_t>(Linha)][static_cast<std::size_t>(c)];
    if (v.IsNull()) return {};
    switch (colunas_[static_cast<std::size_t>(Coluna)].Tipo) {
        case TTipoColuna::Texto:
            return Q(v.AsString());
        case TTipoColuna::Data:
            return Q(platform::FormatDateTime("dd/mm/yyyy", v.AsDateTime()));
        case TTipoColuna::DataHora:
            // In these patterns mm is the month, so minutes are written nn.
            return Q(platform::FormatDateTime("dd/mm/yyyy hh:nn", v.AsDateTime()));
        case TTipoColuna::MesAno:
            return Q(platform::FormatDateTime("mm/yyyy", v.AsDateTime()));
        case TTipoColuna::Moeda:
            return Q(platform::FormatCurrency("#,##0.00", v.AsCurrency()));
        case TTipoColuna::Quantidade:
            return Q(platform::FormatCurrency("#,##0.####", v.AsCurrency()));
        case TTipoColuna::Documento:
            return Q(foundation::FormataDocumento(v.AsString()));
    }
    return Q(v.AsString());
}

QVariant TModeloTabela::data(const QModelIndex& indice, int papel) const {
    if (!indice.isValid()) return {};
    const auto& col = colunas_[static_cast<std::size_t>(indice.column())];
    switch (papel) {
        case Qt::DisplayRole:
        case Qt::ToolTipRole:
            return Texto(indice.row(), indice.column());
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(col.Alinhamento | Qt::AlignVCenter);
        case Qt::BackgroundRole:
        case Qt::ForegroundRole:
        case Qt::UserRole: {
            // Without colours for the row the answer is empty and the view uses its own. UserRole
            // hands the font colour to TDelegadoCores.
            if (!CoresLinha) return {};
            const auto cores = CoresLinha(indice.row());
            if (!cores) return {};
            const std::uint32_t cor = (papel == Qt::ForegroundRole) ? cores->Fonte : cores->Fundo;
            if (papel == Qt::UserRole) return QVariant::fromValue(foundation::ui::CorBGR(cores->Fonte));
            return QVariant::fromValue(foundation::ui::CorBGR(cor));
        }
        default:
            return {};
    }
}

QVariant TModeloTabela::headerData(int secao, Qt::Orientation orientacao, int papel) const {
    if (orientacao != Qt::Horizontal || secao < 0 || secao >= columnCount()) return {};
    const auto& col = colunas_[static_cast<std::size_t>(secao)];
    if (papel == Qt::DisplayRole) return col.Titulo;
    if (papel == Qt::TextAlignmentRole) return QVariant::fromValue(col.AlinhamentoTitulo | Qt::AlignVCenter);
    return {};
}

// A selected row is painted white on its own font colour, so what the colour tells stays visible
// under the selection. The base call comes first, as it fills the palette changed here.
void TDelegadoCores::initStyleOption(QStyleOptionViewItem* opcao, const QModelIndex& indice) const {
    QStyledItemDelegate::initStyleOption(opcao, indice);
    const QVariant fonte = indice.data(Qt::UserRole);
    if (!fonte.isValid()) return;
    if (opcao->state & QStyle::State_Selected) {
        opcao->palette.setColor(QPalette::Highlight, fonte.value<QColor>());
        opcao->palette.setColor(QPalette::HighlightedText, Qt::white);
    }
}

namespace {

// The row indicator at the grid's left: a fixed width, so its size never depends on the rows
// (the header would otherwise measure a hundred of them after each reload to find it), and
// blank (the model gives the rows no titles).
class TIndicadorLinhas : public QHeaderView {
  public:
    TIndicadorLinhas(QWidget* pai) : QHeaderView(Qt::Vertical, pai) {}
    QSize sizeHint() const override { return {kLarguraIndicadorGrade, defaultSectionSize()}; }
};

}  // namespace

QTableView* CriaGrade(QWidget* Pai, const char* Nome, TModeloTabela* Modelo) {
    auto* g = new QTableView(Pai);
    g->setVerticalHeader(new TIndicadorLinhas(g));
    g->setObjectName(QString::fromLatin1(Nome));
    // The view does not take ownership of the model, which must outlive its use here. It is set
    // before the column widths, as the header has no sections without it.
    g->setModel(Modelo);
    g->setItemDelegate(new TDelegadoCores(g));
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setAlternatingRowColors(false);
    g->setWordWrap(false);
    g->verticalHeader()->setDefaultSectionSize(kAlturaLinhaGrade);
    g->verticalHeader()->setMinimumSectionSize(kAlturaLinhaGrade);
    g->verticalHeader()->setFixedWidth(kLarguraIndicadorGrade);
    g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    g->horizontalHeader()->setHighlightSections(false);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    for (int c = 0; c < static_cast<int>(Modelo->Colunas().size()); ++c) {
        const int largura = Modelo->Colunas()[static_cast<std::size_t>(c)].Largura;
        // A width of 0 or less hides the column, but its field stays readable through Valor.
        if (largura <= 0)
            g->setColumnHidden(c, true);
        else
            g->setColumnWidth(c, largura);
    }
    return g;
}

int MargemGrade(const QTableView* Grade) {
    // What the columns cannot use of the grid's width: an indicator of 12, a bar of 17 and a frame
    // of 1 make 31. The bar's size hint is used because its real width is not settled before
    // layout.
    return std::max(23, Grade->verticalHeader()->width() + Grade->verticalScrollBar()->sizeHint().width() +
                            2 * Grade->frameWidth());
}

TModeloTabela* ModeloDaGrade(const QAbstractItemView* Grade) {
    return Grade ? qobject_cast<TModeloTabela*>(Grade->model()) : nullptr;
}

int IDAtual(const QAbstractItemView* Grade) {
    const TModeloTabela* m = ModeloDaGrade(Grade);
    // With no current row LinhaAtual gives -1, which ID turns into 0, the same value as for no
    // grid.
    return m ? m->ID(LinhaAtual(Grade)) : 0;
}

// False leaves the selection as it was; a row on a page not yet loaded is not found.
bool LocalizaID(QAbstractItemView* Grade, int ID) {
    const TModeloTabela* m = ModeloDaGrade(Grade);
    if (!m || ID == 0) return false;
    const int linha = m->Localiza("ID", ID);
    if (linha < 0) return false;
    SelecionaLinha(Grade, linha);
    return true;
}

int LinhaAtual(const QAbstractItemView* Grade) {
    const QModelIndex i = Grade->currentIndex();
    return i.isValid() ? i.row() : -1;
}

void SelecionaLinha(QAbstractItemView* Grade, int Linha) {
    auto* m = Grade->model();
    if (!m || Linha < 0 || Linha >= m->rowCount()) return;
    Grade->setCurrentIndex(m->index(Linha, 0));
    // The current index is what LinhaAtual reads; this makes the highlighted selection match it
    // across the whole row.
    Grade->selectionModel()->select(m->index(Linha, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// --- Memo limited to its column -------------------------------------------------------------

TMemoLimitado::TMemoLimitado(QWidget* Pai, int Maximo) : QPlainTextEdit(Pai), maximo_(std::max(1, Maximo)) {
    connect(this, &QPlainTextEdit::textChanged, this, [this] { Limita(); });
}

void TMemoLimitado::insertFromMimeData(const QMimeData* Origem) {
    // Set around the base call because textChanged, and with it Limita, fires inside it.
    colando_ = true;
    QPlainTextEdit::insertFromMimeData(Origem);
    colando_ = false;
}

void TMemoLimitado::Limita() {
    // Removing the excess fires textChanged again; the flag stops that second entry.
    if (limitando_) return;
    const int tamanho = static_cast<int>(toPlainText().size());
    const int excesso = tamanho - maximo_;
    if (excesso <= 0) return;
    limitando_ = true;
    // What just went in ends at the cursor: the excess is taken from there, so that the text
    // already written stays whole.
    QTextCursor c = textCursor();
    // With a limit of 10, pasting 5 characters at position 3 of an 8-character text leaves the
    // cursor at 8 and an excess of 3: positions 5 to 8 go, and the old text stays whole. When the
    // cursor stands before the excess, as after setPlainText, the end is cut instead.
    const int fim = c.position() >= excesso ? c.position() : tamanho;
    c.setPosition(fim - excesso);
    c.setPosition(fim, QTextCursor::KeepAnchor);
    c.removeSelectedText();
    setTextCursor(c);
    limitando_ = false;
    // One key too many is dropped quietly; a paste that did not fit is told.
    // Told after the paste has ended (a dialog inside the edit's own key handling could
    // reenter it).
    if ((colando_ || excesso > 1) && AoCortar)
        QMetaObject::invokeMethod(
            this,
            [this, tamanho] {
                // Checked again because the handler may be cleared before the queued call runs. It
                // receives the length before the cut.
                if (AoCortar) AoCortar(tamanho);
            },
            Qt::QueuedConnection);
}

void TamanhoProjetado(QWidget* Dialogo, QSize Tamanho) {
    // A layout set to a fixed size constraint would impose its own size again, so this is reset
    // first.
    if (QLayout* l = Dialogo->layout()) l->setSizeConstraint(QLayout::SetDefaultConstraint);
    Dialogo->setFixedSize(Tamanho);
}

}  // namespace workflow::ui::telas
