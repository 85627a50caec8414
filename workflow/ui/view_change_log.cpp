/*
 * Turns an embedded tab-separated text into a browsable tree of versions and entries, with a
 * filter and a detail pane. Carrega empties the state and has MontaHistorico read the text line by
 * line, each entry going under the version line most recently read. The detail texts live apart
 * from the tree, in Detalhes, and an entry finds its own through a number stored in its item. Tree
 * and vector must therefore be cleared and filled together. The filter only hides and shows items,
 * so those numbers stay valid while it is in use.
 */
#include "workflow/ui/view_change_log.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>
#include <sstream>

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace workflow::ui {

using foundation::Kovr;
using foundation::ui::TBotao;
using foundation::ui::TBotaoAtalho;

namespace {

const char* NomeTipo(TTipoAlteracao t) {
    switch (t) {
        case TTipoAlteracao::Novo:
            return "Novo";
        case TTipoAlteracao::Melhoria:
            return "Melhoria";
        default:
            return "Correção";
    }
}

// Empty fields in the middle are kept, but an empty last one is lost: a kind, a title and a
// closing tab give 2 fields, not 3, and MontaHistorico then skips the line.
std::vector<std::string> Campos(const std::string& linha) {
    std::vector<std::string> r;
    std::string campo;
    std::istringstream s(linha);
    while (std::getline(s, campo, '\t')) r.push_back(campo);
    return r;
}

}  // namespace

TChangeLogView::TChangeLogView(QWidget* owner) : TPadraoView(owner) {
    setObjectName("ChangeLogView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Alterações e Melhorias em Kovrinex Comercio:"));
    LabelVersao = new QLabel(QStringLiteral("Versão instalada: %1").arg(Q(Kovr->Versao())), this);
    LabelVersao->setObjectName("LabelVersao");
    btnFechar = BotaoFechar(this, "btnFechar");
    const QString visual =
        QStringLiteral("background-color: #F8F9FA; color: #1976D2; font-family: 'Segoe UI'; font-size: 10pt;");
    TreeAlteracoes = new QTreeWidget(this);
    TreeAlteracoes->setObjectName("TreeAlteracoes");
    TreeAlteracoes->setHeaderHidden(true);
    TreeAlteracoes->setRootIsDecorated(true);
    TreeAlteracoes->setSelectionBehavior(QAbstractItemView::SelectRows);
    TreeAlteracoes->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TreeAlteracoes->setStyleSheet(QStringLiteral("QTreeWidget { %1 }").arg(visual));
    EditFiltro = new QLineEdit(this);
    EditFiltro->setObjectName("EditFiltro");
    EditFiltro->setProperty("kovrCaixaLivre", true);
    EditFiltro->setToolTip(QStringLiteral("Buscar por palavra (caixa, nota, etiqueta...)"));
    EditFiltro->setPlaceholderText(QStringLiteral("Buscar por palavra (caixa, nota, etiqueta...)"));
    MemoDetalhe = new QPlainTextEdit(this);
    MemoDetalhe->setObjectName("MemoDetalhe");
    MemoDetalhe->setReadOnly(true);
    MemoDetalhe->setProperty("kovrCaixaLivre", true);
    // Tab passes over the detail text, which takes the focus on a click so that its text can still
    // be selected and copied.
    MemoDetalhe->setFocusPolicy(Qt::ClickFocus);
    MemoDetalhe->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoDetalhe->setStyleSheet(QStringLiteral("QPlainTextEdit { %1 }").arg(visual));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    auto* topo = new QHBoxLayout();
    auto* titulos = new QVBoxLayout();
    titulos->addWidget(LabelTitulo);
    titulos->addWidget(LabelVersao);
    topo->addLayout(titulos);
    topo->addStretch(1);
    topo->addWidget(btnFechar, 0, Qt::AlignTop);
    v->addLayout(topo);
    auto* corpo = new QHBoxLayout();
    auto* esquerda = new QVBoxLayout();
    esquerda->addWidget(EditFiltro);
    esquerda->addWidget(TreeAlteracoes, 1);
    corpo->addLayout(esquerda, 1);
    corpo->addWidget(MemoDetalhe, 1);
    v->addLayout(corpo, 1);

    connect(TreeAlteracoes, &QTreeWidget::itemSelectionChanged, this, [this] { TreeAlteracoesSelectionChanged(); });
    connect(EditFiltro, &QLineEdit::textChanged, this, [this] { EditFiltroChange(); });
    btnFechar->OnClick = [this] { btnFecharClick(); };
}

// Close is the one shortcut this screen answers; the others get null.
TBotao* TChangeLogView::BotaoAtalho(TBotaoAtalho b) { return b == TBotaoAtalho::Fechar ? btnFechar : nullptr; }

void TChangeLogView::Iniciar() {
    Carrega();
    TreeAlteracoes->setFocus();
}

void TChangeLogView::Carrega() {
    TreeAlteracoes->setUpdatesEnabled(false);
    TreeAlteracoes->clear();
    // The items' numbers count positions in this vector, so it has to be emptied along with the
    // tree.
    Detalhes.clear();
    // clear() has just deleted the item this pointed to; a leftover pointer would receive the next
    // entries.
    VersaoAtual = nullptr;
    MontaHistorico();
    TreeAlteracoes->setUpdatesEnabled(true);
    if (auto* primeiro = TreeAlteracoes->topLevelItem(0)) {
        primeiro->setExpanded(true);
        TreeAlteracoes->setCurrentItem(primeiro);
    }
    // Called directly because an empty tree sends no selection signal, and the detail of the
    // previous load would stay on screen.
    TreeAlteracoesSelectionChanged();
}

void TChangeLogView::MontaHistorico() {
    const auto dados = platform::FindResource("historico_versoes");
    // Without the resource the tree simply stays empty.
    if (!dados) return;
    std::istringstream s{std::string(*dados)};
    std::string linha;
    while (std::getline(s, linha)) {
        // getline cuts at the line feed only, so a file with Windows line ends would leave a
        // carriage return at the end of the last field.
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.empty() || linha[0] == '#') continue;
        const auto c = Campos(linha);
        // A line needs a kind and two more fields. Further fields are ignored, and so is a line
        // whose kind matches none of the names below.
        if (c.size() < 3) continue;
        if (c[0] == "Versão")
            AdicionaVersao(c[1], c[2]);
        else if (c[0] == "Novo")
            AdicionaItem(TTipoAlteracao::Novo, c[1], c[2]);
        else if (c[0] == "Melhoria")
            AdicionaItem(TTipoAlteracao::Melhoria, c[1], c[2]);
        else if (c[0] == "Correção")
            AdicionaItem(TTipoAlteracao::Correcao, c[1], c[2]);
    }
}

void TChangeLogView::AdicionaVersao(const std::string& versao, const std::string& data) {
    // Giving the tree as parent appends the item and makes the tree its owner, so versions appear
    // in the order of the text.
    VersaoAtual = new QTreeWidgetItem(TreeAlteracoes, {Q("Versão " + versao + " — " + data)});
}

void TChangeLogView::AdicionaItem(TTipoAlteracao tipo, const std::string& titulo, const std::string& texto) {
    // Entries that come before any version line are gathered under a substitute version dated
    // today, instead of being lost.
    if (!VersaoAtual) AdicionaVersao("(sem versão)", platform::FormatDateTime("dd/mm/yyyy", platform::Now()));
    Detalhes.emplace_back("   " + texto, tipo);
    auto* item = new QTreeWidgetItem(VersaoAtual, {Q(std::string(NomeTipo(tipo)) + ": " + titulo)});
    // The number is the size after the insertion, so it counts from 1: the first entry stores 1
    // and reads Detalhes[0]. Version items store nothing, which reads back as 0 and means no
    // detail.
    item->setData(0, Qt::UserRole, static_cast<int>(Detalhes.size()));
}

void TChangeLogView::TreeAlteracoesSelectionChanged() {
    MemoDetalhe->clear();
    auto* item = TreeAlteracoes->currentItem();
    // An item can stay current after it is deselected, so both are tested before a detail is
    // shown.
    if (!item || !item->isSelected()) return;
    const int i = item->data(0, Qt::UserRole).toInt();
    if (i >= 1 && i <= static_cast<int>(Detalhes.size()))
        MemoDetalhe->setPlainText(Q(Detalhes[static_cast<std::size_t>(i - 1)].first));
}

// Compares the text shown in the tree, ignoring case; the detail texts take no part. For "caixa",
// an entry titled "Caixa rápido" stays visible and its version is opened, while a version with no
// match in its entries or its own text is hidden. Clearing the field shows everything again but
// leaves the opened versions open.
void TChangeLogView::EditFiltroChange() {
    const QString palavra = EditFiltro->text().trimmed();
    for (int v = 0; v < TreeAlteracoes->topLevelItemCount(); ++v) {
        auto* versao = TreeAlteracoes->topLevelItem(v);
        bool algum = false;
        for (int e = 0; e < versao->childCount(); ++e) {
            auto* entrada = versao->child(e);
            const bool mostra = palavra.isEmpty() || entrada->text(0).contains(palavra, Qt::CaseInsensitive);
            entrada->setHidden(!mostra);
            algum = algum || mostra;
        }
        const bool propria = palavra.isEmpty() || versao->text(0).contains(palavra, Qt::CaseInsensitive);
        versao->setHidden(!algum && !propria);
        if (!palavra.isEmpty() && algum) versao->setExpanded(true);
    }
}

bool TChangeLogView::SelecionarAnterior() {
    auto* atual = TreeAlteracoes->currentItem();
    // itemAbove follows the order on screen, so hidden entries and those of closed versions are
    // passed over. With no current item the first version is taken.
    auto* novo = atual ? TreeAlteracoes->itemAbove(atual) : TreeAlteracoes->topLevelItem(0);
    if (novo) TreeAlteracoes->setCurrentItem(novo);
    // The answer is true at the end of the tree as well, where the selection just stays put.
    return true;
}

bool TChangeLogView::SelecionarProximo() {
    auto* atual = TreeAlteracoes->currentItem();
    // Like SelecionarAnterior, but downwards; the step from an open version goes to its first
    // visible entry.
    auto* novo = atual ? TreeAlteracoes->itemBelow(atual) : TreeAlteracoes->topLevelItem(0);
    if (novo) TreeAlteracoes->setCurrentItem(novo);
    return true;
}

void TChangeLogView::btnFecharClick() { foundation::ui::PrincipalView->VoltaInicio(); }

}  // namespace workflow::ui
