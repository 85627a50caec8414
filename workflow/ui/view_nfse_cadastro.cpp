/*
 * Edits one NFS-e: the constructor builds the widgets, Iniciar loads the note whose ID and Acao
 * were set beforehand, and the button handlers carry out the changes. Items are stored as soon as
 * they are added or removed, while the header fields stay on the screen until GravaCabecalho
 * writes them. A new note is therefore stored first, to have an ID its items can refer to, and
 * from then on it is treated as a change. The chosen client lives in idCliente_, tomadorDoc_ and
 * tomadorNome_, not in the read-only box that shows it. editavel_, taken from the note's state,
 * blocks the handlers that change the note.
 */
#include "workflow/ui/view_nfse_cadastro.h"

#include "nfse_model/FscNFSeXRegrasSefin.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTableView>
#include <QVBoxLayout>
#include <functional>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrSituacao.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/view_principal.h"
#include "platform/Text.h"
#include "workflow/KovrNFSe.h"
#include "workflow/ui/KovrSeletorMunicipio.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_busca.h"

namespace workflow::ui {

using namespace telas;

using foundation::TAcao;
using foundation::ui::TBotao;
using foundation::ui::TBotaoAtalho;
using foundation::ui::TKovrComboQt;

namespace {

// Widths of the columns other than the description.
constexpr int kFixas = 450;
// The built-in client that stands for a sale without a registered client.
constexpr int kConsumidorSemCadastro = 1;

// The order matters: FrameResize stretches column 0, the description. The other widths add up to
// kFixas (80 + 100 + 90 + 100 + 80 = 450), so a width changed or a column added here has to be
// changed there too.
std::vector<TColunaGrade> ColunasItens() {
    return {
        {"DESCRICAO", QStringLiteral("Descrição"), Qt::AlignLeft, Qt::AlignLeft, TTipoColuna::Texto, 200},
        {"QTD", QStringLiteral("Qtd"), Qt::AlignCenter, Qt::AlignRight, TTipoColuna::Quantidade, 80},
        {"VALOR_UNIT", QStringLiteral("Vl. Unitário"), Qt::AlignCenter, Qt::AlignRight, TTipoColuna::Moeda, 100},
        {"DESCONTO", QStringLiteral("Desconto"), Qt::AlignCenter, Qt::AlignRight, TTipoColuna::Moeda, 90},
        {"VALOR_LIQ", QStringLiteral("Líquido"), Qt::AlignCenter, Qt::AlignRight, TTipoColuna::Moeda, 100},
        {"CTRIB_NAC", QStringLiteral("Código"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 80},
    };
}

// Shared by the label's first text and by MostraRestantes, which appends the count of characters
// to it.
QString TituloDiscriminacao() {
    return QStringLiteral("Discriminação (texto que vai antes dos itens; Ctrl+Enter quebra a linha)");
}

// A label above its control.
QWidget* Campo(QWidget* pai, const QString& rotulo, QWidget* controle) {
    auto* w = new QWidget(pai);
    auto* l = new QVBoxLayout(w);
    l->setContentsMargins(0, 0, 0, 0);
    l->setSpacing(1);
    auto* r = new QLabel(rotulo, w);
    // The buddy ties the label to its control, so that a mnemonic in the label would move the
    // focus there.
    r->setBuddy(controle);
    l->addWidget(r);
    // Adding the control to this layout makes it a child of w, whatever parent it was created
    // with.
    l->addWidget(controle);
    return w;
}

QLineEdit* Edit(QWidget* pai, const char* nome) {
    auto* e = new QLineEdit(pai);
    e->setObjectName(QString::fromLatin1(nome));
    e->setMinimumHeight(26);
    return e;
}

QComboBox* Combo(QWidget* pai, const char* nome) {
    auto* c = new QComboBox(pai);
    c->setObjectName(QString::fromLatin1(nome));
    c->setEditable(false);
    c->setMinimumHeight(26);
    return c;
}

// Runs a reaction whenever the watched widget changes size.
class TAoRedimensionar : public QObject {
  public:
    // The parent given here owns the filter; it watches nothing until it is passed to
    // installEventFilter.
    TAoRedimensionar(QObject* pai, std::function<void()> reacao) : QObject(pai), reacao_(std::move(reacao)) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Resize) reacao_();
        // False lets the event go on to the watched widget, which still has to lay itself out.
        return false;
    }

  private:
    std::function<void()> reacao_;
};

}  // namespace

TNFSeCadastroView::TNFSeCadastroView(QWidget* owner) : TTelaRegistro(owner) {
    setObjectName(QStringLiteral("NFSeCadastroView"));
    // Layout work may call FrameResize before the grid exists; while this is false it returns
    // without touching DBGridItens.
    pronto_ = false;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 6, 10, 6);
    layout->setSpacing(4);
    layout->addLayout(MontaTitulo());
    // Shown only for a note whose imported NFS-e was not confirmed as the service's.
    LabelNaoConferida = new QLabel(this);
    LabelNaoConferida->setObjectName(QStringLiteral("LabelNaoConferida"));
    LabelNaoConferida->setWordWrap(true);
    LabelNaoConferida->setStyleSheet(QStringLiteral("QLabel#LabelNaoConferida { color: #C03000; font-weight: bold; }"));
    LabelNaoConferida->hide();
    layout->addWidget(LabelNaoConferida);

    // The note's fields share this one panel, so that CarregaNota can disable them in a single
    // call. The title with its close button and the footer stay outside it: a note that can't be
    // changed can still be closed.
    PanelCampos = new QWidget(this);
    PanelCampos->setObjectName(QStringLiteral("PanelCampos"));
    auto* campos = new QVBoxLayout(PanelCampos);
    campos->setContentsMargins(0, 0, 0, 0);
    campos->setSpacing(4);
    campos->addLayout(MontaTomador());
    campos->addLayout(MontaLocalEISS());
    campos->addWidget(MontaItens(), 1);
    campos->addWidget(MontaDiscriminacao());
    layout->addWidget(PanelCampos, 1);
    layout->addLayout(MontaRodape());

    // Comes after all the Monta methods, because it uses the controls they create.
    LigaReacoes();
    ID = 0;
    Acao = TAcao::Nenhuma;
    editavel_ = true;
    idCliente_ = 0;
    pronto_ = true;
}

QHBoxLayout* TNFSeCadastroView::MontaTitulo() {
    LabelTitulo = new QLabel(QStringLiteral("NFS-e"), this);
    LabelTitulo->setObjectName(QStringLiteral("LabelTitulo"));
    btnFecha = CriaBotaoFechar(this, "btnFecha");
    return LinhaTitulo(LabelTitulo, btnFecha);
}

QHBoxLayout* TNFSeCadastroView::MontaTomador() {
    auto* linha = new QHBoxLayout;
    EditCliente = Edit(PanelCampos, "EditCliente");
    EditCliente->setReadOnly(true);
    // Tab skips the box, since nothing can be typed in it, but a click still allows its text to be
    // selected and copied.
    EditCliente->setFocusPolicy(Qt::ClickFocus);
    btnBuscaCliente = CriaBotao(PanelCampos, "btnBuscaCliente", QStringLiteral("Buscar"), 20);
    btnBuscaCliente->setToolTip(QStringLiteral("F2 - Buscar Cliente"));
    btnSemTomador = CriaBotao(PanelCampos, "btnSemTomador", QStringLiteral("Sem tomador"), 4);
    dtpCompetencia = CriaData(PanelCampos, "dtpCompetencia");
    dtpCompetencia->setMinimumHeight(26);
    linha->addWidget(Campo(PanelCampos, QStringLiteral("Tomador"), EditCliente), 1);
    linha->addWidget(btnBuscaCliente, 0, Qt::AlignBottom);
    linha->addWidget(btnSemTomador, 0, Qt::AlignBottom);
    linha->addWidget(Campo(PanelCampos, QStringLiteral("Competência"), dtpCompetencia));
    return linha;
}

// The combos are created empty: Municipios fills the states in Iniciar, and CarregaNota then
// selects the note's own place.
QHBoxLayout* TNFSeCadastroView::MontaLocalEISS() {
    auto* linha = new QHBoxLayout;
    ComboBoxUF = Combo(PanelCampos, "ComboBoxUF");
    ComboBoxUF->setMinimumWidth(70);
    ComboBoxMunicipio = Combo(PanelCampos, "ComboBoxMunicipio");
    CheckBoxISSRetido = new QCheckBox(QStringLiteral("ISS retido pelo tomador"), PanelCampos);
    CheckBoxISSRetido->setObjectName(QStringLiteral("CheckBoxISSRetido"));
    EditAliquota = Edit(PanelCampos, "EditAliquota");
    EditAliquota->setAlignment(Qt::AlignRight);
    EditAliquota->setMaximumWidth(170);
    linha->addWidget(Campo(PanelCampos, QStringLiteral("UF do local da prestação"), ComboBoxUF));
    linha->addWidget(Campo(PanelCampos, QStringLiteral("Município do local da prestação"), ComboBoxMunicipio), 1);
    linha->addWidget(CheckBoxISSRetido, 0, Qt::AlignBottom);
    linha->addWidget(Campo(PanelCampos, QStringLiteral("Alíquota do ISS retido (%)"), EditAliquota));
    return linha;
}

QGroupBox* TNFSeCadastroView::MontaItens() {
    GroupBoxItens = new QGroupBox(QStringLiteral("Itens"), PanelCampos);
    GroupBoxItens->setObjectName(QStringLiteral("GroupBoxItens"));
    auto* itens = new QVBoxLayout(GroupBoxItens);
    itens->setContentsMargins(6, 4, 6, 4);
    itens->setSpacing(3);
    itens->addLayout(MontaEntradaItem());
    itens->addWidget(MontaGradeItens(), 1);
    itens->addLayout(MontaTotais());
    return GroupBoxItens;
}

QHBoxLayout* TNFSeCadastroView::MontaEntradaItem() {
    auto* entrada = new QHBoxLayout;
    ComboBoxServico = Combo(GroupBoxItens, "ComboBoxServico");
    ComboBoxServico->setMinimumWidth(220);
    // The open list is wider than the closed combo, so that long service descriptions can be read
    // in it.
    ComboBoxServico->view()->setMinimumWidth(760);
    EditDescItem = Edit(GroupBoxItens, "EditDescItem");
    // The limit comes from the column's size in the schema, so the field doesn't take more
    // characters than the column is declared to hold.
    EditDescItem->setMaxLength(foundation::TKovrDB::TamanhoDoEsquema("NFSE_ITENS", "DESCRICAO"));
    EditQtd = Edit(GroupBoxItens, "EditQtd");
    EditValorUnit = Edit(GroupBoxItens, "EditValorUnit");
    EditDesconto = Edit(GroupBoxItens, "EditDesconto");
    for (QLineEdit* e : {EditQtd, EditValorUnit, EditDesconto}) {
        e->setAlignment(Qt::AlignRight);
        e->setFixedWidth(90);
    }
    btnAdicionar = CriaBotao(GroupBoxItens, "btnAdicionar", QStringLiteral("Lançar"), 1);
    entrada->addWidget(Campo(GroupBoxItens, QStringLiteral("Serviço"), ComboBoxServico), 2);
    entrada->addWidget(Campo(GroupBoxItens, QStringLiteral("Descrição do item"), EditDescItem), 3);
    entrada->addWidget(Campo(GroupBoxItens, QStringLiteral("Qtd"), EditQtd));
    entrada->addWidget(Campo(GroupBoxItens, QStringLiteral("Vl. Unitário"), EditValorUnit));
    entrada->addWidget(Campo(GroupBoxItens, QStringLiteral("Desconto"), EditDesconto));
    entrada->addWidget(btnAdicionar, 0, Qt::AlignBottom);
    return entrada;
}

// The model must exist before the grid that shows it. Setting a column's width doesn't change the
// size of the grid itself, so the resize filter installed here doesn't set itself off again.
QTableView* TNFSeCadastroView::MontaGradeItens() {
    BufItens = new TModeloTabela(ColunasItens(), this);
    DBGridItens = CriaGrade(GroupBoxItens, "DBGridItens", BufItens);
    DBGridItens->setMinimumHeight(90);
    // The description column follows the grid's own size, known only once the layout gave it.
    DBGridItens->installEventFilter(new TAoRedimensionar(DBGridItens, [this] { FrameResize(); }));
    return DBGridItens;
}

QHBoxLayout* TNFSeCadastroView::MontaTotais() {
    auto* rodape = new QHBoxLayout;
    btnRemover = CriaBotao(GroupBoxItens, "btnRemover", QStringLiteral("Remover item"), 5);
    // A placeholder until CarregaItens writes the stored total, discount and net value.
    LabelTotal = new QLabel(QStringLiteral("Total: R$ 0,00"), GroupBoxItens);
    LabelTotal->setObjectName(QStringLiteral("LabelTotal"));
    Negrito(LabelTotal);
    rodape->addWidget(btnRemover);
    rodape->addStretch(1);
    rodape->addWidget(LabelTotal);
    return rodape;
}

// The memo is limited to the size of the DISCRIMINACAO column. That is a different limit from the
// one MostraRestantes counts against, which also takes in the items' descriptions, so a text that
// fits here may still be too long for the NFS-e.
QWidget* TNFSeCadastroView::MontaDiscriminacao() {
    auto* memo = new TMemoLimitado(PanelCampos, foundation::TKovrDB::TamanhoDoEsquema("NFSE", "DISCRIMINACAO"));
    memo->AoCortar = [this](int recebidos) { AvisaTextoCortado(recebidos); };
    MemoDiscriminacao = memo;
    MemoDiscriminacao->setObjectName(QStringLiteral("MemoDiscriminacao"));
    MemoDiscriminacao->setFixedHeight(56);
    MemoDiscriminacao->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Enter alone moves on (the window's Enter-as-Tab); Ctrl+Enter is the line break.
    MemoDiscriminacao->setTabChangesFocus(true);
    QWidget* campo = Campo(PanelCampos, TituloDiscriminacao(), MemoDiscriminacao);
    // Campo returns only the wrapper, so the label it created is looked up inside it and kept for
    // MostraRestantes to rewrite.
    LabelDiscriminacao = campo->findChild<QLabel*>();
    LabelDiscriminacao->setObjectName(QStringLiteral("LabelDiscriminacao"));
    return campo;
}

// Counts what is left for the service description, built from the stored items plus the text now
// in the memo, saved or not. It runs at each change of the text and after the items are reloaded,
// since both alter the size.
void TNFSeCadastroView::MostraRestantes() {
    // There is no label to write to until MontaDiscriminacao has run.
    if (!LabelDiscriminacao) return;
    const std::string servico =
        foundation::CriaNFSeItemModel()->descricaoItens(ID, S(MemoDiscriminacao->toPlainText()));
    // The size is measured by TamanhoDescricaoNaDPS, not by the memo's own length. The subtraction
    // is signed so that an excess comes out negative: 30 characters too many give -30, shown below
    // as an excess of 30.
    const long long restam = static_cast<long long>(workflow::kMaximoDescricaoDPS) -
                             static_cast<long long>(workflow::TamanhoDescricaoNaDPS(servico));
    QString texto = TituloDiscriminacao() + QStringLiteral(": ");
    if (restam >= 0)
        texto += QStringLiteral("Restam %1 caracteres.").arg(Q(foundation::FormataInteiro(static_cast<int>(restam))));
    else
        texto += QStringLiteral("O texto ultrapassa em %1 caracteres o limite da NFS-e.")
                     .arg(Q(foundation::FormataInteiro(static_cast<int>(-restam))));
    LabelDiscriminacao->setText(texto);
}

QHBoxLayout* TNFSeCadastroView::MontaRodape() {
    auto* rodape = new QHBoxLayout;
    // Being outside PanelCampos, this button isn't disabled with the panel; CarregaNota sets its
    // state separately.
    btnSalvar = CriaBotao(this, "btnSalvar", QStringLiteral("Salvar"), 3, QStringLiteral("Salvando..."));
    btnSalvar->setToolTip(QStringLiteral("F3 - Salvar"));
    btnSalvar->setFixedSize(130, 36);
    rodape->addStretch(1);
    rodape->addWidget(btnSalvar);
    return rodape;
}

void TNFSeCadastroView::LigaReacoes() {
    btnFecha->OnClick = [this] { btnFechaClick(); };
    btnBuscaCliente->OnClick = [this] { btnBuscaClienteClick(); };
    btnSemTomador->OnClick = [this] { btnSemTomadorClick(); };
    btnAdicionar->OnClick = [this] { btnAdicionarClick(); };
    btnRemover->OnClick = [this] { btnRemoverClick(); };
    btnSalvar->OnClick = [this] { btnSalvarClick(); };
    Municipios = new TSeletorMunicipio(ComboBoxUF, ComboBoxMunicipio, TSeletorMunicipio::TRecarga::MantemMunicipio,
                                       TSaida::DoUsuario);
    // Changes made by code arrive here too, such as the reset to -1 in LimpaItem, so the handler
    // has to accept an index with no service.
    connect(ComboBoxServico, &QComboBox::currentIndexChanged, this, [this] { ComboBoxServicoChange(); });
    // The place's combos take a typed name through their picker.
    FiltraTeclas(ComboBoxServico, [this](char32_t t) { return PadraoComboBoxKeyPress(ComboBoxServico, t); });
    AoEntrar(ComboBoxServico, [this] { PadraoComboBoxEnter(ComboBoxServico); });
    // The second argument is the number of decimals: quantities take four, money and the rate take
    // two, matching the texts LimpaItem puts back.
    CampoValor(EditAliquota, 2);
    CampoValor(EditQtd, 4);
    CampoValor(EditValorUnit, 2);
    CampoValor(EditDesconto, 2);
    AoSair(EditDescItem, [this] { PadraoTextoExit(EditDescItem); });
    // The item's fields come filled by the service: entering one selects it, so that what is
    // typed replaces it.
    for (QLineEdit* e : {EditDescItem, EditQtd, EditValorUnit, EditDesconto}) SelecionaAoEntrar(e);
    connect(MemoDiscriminacao, &QPlainTextEdit::textChanged, this, [this] { MostraRestantes(); });
}

// Maps a shortcut to the button that performs it, so the key and the click share one handler. A
// shortcut this screen doesn't offer gives nullptr.
TBotao* TNFSeCadastroView::BotaoAtalho(TBotaoAtalho Botao) {
    switch (Botao) {
        case TBotaoAtalho::BuscaCliente:
            return btnBuscaCliente;
        case TBotaoAtalho::Salvar:
            return btnSalvar;
        case TBotaoAtalho::Fechar:
            return btnFecha;
        default:
            return nullptr;
    }
}

void TNFSeCadastroView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

// Gives the description column the width the others leave, but at least 200. With a margin of 20,
// a grid 900 wide gives 900 - 450 - 20 = 430; one 600 wide gives 130, raised to 200, and the
// columns are then wider than the grid.
void TNFSeCadastroView::FrameResize() {
    if (!pronto_) return;
    DBGridItens->setColumnWidth(0, std::max(200, DBGridItens->width() - kFixas - MargemGrade(DBGridItens)));
}

// The order counts: the states and services are loaded before the note that selects among them,
// and the entry fields are reset last.
void TNFSeCadastroView::Iniciar() {
    Municipios->CarregaUFs();
    FrameResize();
    CarregaServicos();
    if (Acao == TAcao::Incluir) {
        // The blank note is stored at once because adiciona needs an existing note's ID.
        // btnFechaClick deletes it again if it is left empty.
        auto nota = foundation::CriaNFSeModel()->novo();
        auto c = foundation::CriaNFSeController();
        int novo = 0;
        c->entidade(nota);
        if (!c->SalvarNovo(novo) || novo <= 0) {
            // Without a stored note there is nothing to edit, so the screen gives way to the list.
            foundation::CriaNFSeController()->AbrirLista();
            return;
        }
        // From here on the note exists; GravaCabecalho relies on this and saves with Alterar in
        // every case.
        Acao = TAcao::Alterar;
        ID = novo;
    }
    CarregaNota(foundation::CriaNFSeModel()->find(ID));
    CarregaItens();
    LimpaItem();
}

// Copies the stored header to the screen and sets what may be changed. Filling the memo also fires
// textChanged, so the count of remaining characters is refreshed on the way.
void TNFSeCadastroView::CarregaNota(const std::shared_ptr<foundation::INFSe>& Nota) {
    editavel_ = foundation::PodeAlterar(Nota->GetSituacao());
    const std::string numero = Nota->GetNumeroNFSe();
    LabelTitulo->setText(numero.empty() ? QStringLiteral("NFS-e") : Q("NFS-e nº " + numero));
    bool naoConferida = false;
    try {
        naoConferida = Nota->GetID() > 0 && foundation::CriaNFSeModel()->nfseNaoConferida(Nota->GetID());
    } catch (const std::exception&) {
        // Not readable: the note's screen opens all the same.
    }
    LabelNaoConferida->setText(kAvisoNaoConferida);
    LabelNaoConferida->setVisible(naoConferida);
    idCliente_ = Nota->GetIdCliente();
    tomadorDoc_ = Nota->GetTomadorDoc();
    tomadorNome_ = Nota->GetTomadorNome();
    MostraTomador();
    const platform::TDateTime competencia = Nota->GetCompetencia();
    // A note with no date shows today's, and since LeFormulario reads the picker, today's date is
    // what the next save stores.
    dtpCompetencia->setDate(DataQt(competencia > 0 ? competencia : platform::Date()));
    // The pair has to be replaced before the lone "\r": "A\r\nB" becomes "A\nB", while the
    // opposite order would give "A\n\nB", with a blank line that was never typed.
    MemoDiscriminacao->setPlainText(
        Q(platform::ReplaceAll(platform::ReplaceAll(Nota->GetDiscriminacao(), "\r\n", "\n"), "\r", "\n")));
    CheckBoxISSRetido->setChecked(Nota->GetISSRetido());
    EditAliquota->setText(FormataMoeda(Nota->GetAliquota().Round(2), 2, true));
    Municipios->Define(Nota->GetUFPrest(), Nota->GetCodMunicPrest());
    PanelCampos->setEnabled(editavel_);
    btnSalvar->setEnabled(editavel_);
}

// The name decides: without one the note counts as having no client, even if a document is
// present. The document is added only when there is one.
void TNFSeCadastroView::MostraTomador() {
    QString t;
    if (tomadorNome_.empty())
        t = QStringLiteral("(sem tomador)");
    else if (!tomadorDoc_.empty())
        t = Q(tomadorNome_ + " - " + foundation::FormataDocumento(tomadorDoc_));
    else
        t = Q(tomadorNome_);
    EditCliente->setText(t);
}

// Reloads the grid, the remaining count and the totals from the database, so the screen shows what
// was really stored. Called on opening and after an item is added, removed or refused.
void TNFSeCadastroView::CarregaItens() {
    DBGridItens->setUpdatesEnabled(false);
    {
        // The destructor turns painting back on even when the read throws; otherwise the grid
        // would stay frozen.
        struct Fim {
            QWidget* g;
            ~Fim() { g->setUpdatesEnabled(true); }
        } fim{DBGridItens};
        foundation::TKovrTabela t;
        foundation::CriaNFSeItemModel()->get(t, ID);
        BufItens->DefineDados(std::move(t));
        // Selects the last row; with no items the index passed is -1.
        SelecionaLinha(DBGridItens, BufItens->rowCount() - 1);
    }
    FrameResize();
    MostraRestantes();
    // The note is read again because the totals are taken from it, not added up from the rows. A
    // value of 100,00 with a discount of 10,00 shows a net value of 90,00.
    auto nota = foundation::CriaNFSeModel()->find(ID);
    const platform::Currency total = nota->GetValorServico(), desconto = nota->GetDescontoIncond();
    LabelTotal->setText(QStringLiteral("Total: R$ %1   Desconto: R$ %2   Líquido: R$ %3")
                            .arg(FormataMoeda(total, 2, true), FormataMoeda(desconto, 2, true),
                                 FormataMoeda(total - desconto, 2, true)));
}

void TNFSeCadastroView::LimpaItem() {
    // This fires ComboBoxServicoChange, which returns at once for -1 and so doesn't fill in the
    // fields being cleared.
    ComboBoxServico->setCurrentIndex(-1);
    EditDescItem->clear();
    EditQtd->setText(QStringLiteral("1,0000"));
    EditValorUnit->setText(QStringLiteral("0,00"));
    EditDesconto->setText(QStringLiteral("0,00"));
}

void TNFSeCadastroView::CarregaServicos() {
    // Qt selects the first entry added to an empty combo. Without the blocker that would run
    // ComboBoxServicoChange, which fills the item and possibly the note's place and ISS from a
    // service nobody chose.
    const QSignalBlocker bloqueio(ComboBoxServico);
    ComboBoxServico->clear();
    foundation::TKovrTabela t;
    foundation::CriaServicoModel()->get(t);
    for (std::size_t i = 0; i < t.RecordCount(); ++i)
        ComboBoxServico->addItem(Q(t.Valor(i, "DESCRICAO").AsString()), t.Valor(i, "ID").AsInteger());
    // Undoes that automatic selection, so the user has to choose a service.
    ComboBoxServico->setCurrentIndex(-1);
}

void TNFSeCadastroView::CarregaMunicipios() { Municipios->RecarregaMunicipios(); }

void TNFSeCadastroView::ComboBoxUFExit() { Municipios->UFEscolhida(); }

// Proposes the service's values for the new item; they stay editable and nothing is stored until
// btnAdicionarClick.
void TNFSeCadastroView::ComboBoxServicoChange() {
    if (ComboBoxServico->currentIndex() < 0) return;
    auto s = foundation::CriaServicoModel()->find(ComboBoxServico->currentData().toInt());
    if (!s || s->GetID() <= 0) return;
    // The short name is preferred, with the full description as the fallback. QLineEdit cuts
    // either one at the maximum length set in MontaEntradaItem.
    EditDescItem->setText(Q(!s->GetNomeAbreviado().empty() ? s->GetNomeAbreviado() : s->GetDescricao()));
    // A service with no default price leaves the price already in the field.
    if (s->GetValorPadrao() > platform::Currency()) EditValorUnit->setText(FormataMoeda(s->GetValorPadrao(), 2, true));
    // The place, the retention and the rate belong to the whole note, so only the service chosen
    // while it has no items sets them. Later services leave them alone, along with any correction
    // made by hand.
    if (!BufItens->Aberto() || BufItens->rowCount() == 0) {
        if (s->GetCodMunicPrest() > 0) Municipios->Define(s->GetUFPrest(), s->GetCodMunicPrest());
        CheckBoxISSRetido->setChecked(s->GetISSRetido());
        EditAliquota->setText(FormataMoeda(s->GetAliquota().Round(2), 2, true));
    }
}

// Stores the item straight away under the note's ID. When a check fails, what was typed stays in
// the fields for correction.
void TNFSeCadastroView::btnAdicionarClick() {
    if (!editavel_) return;
    if (ComboBoxServico->currentIndex() < 0) {
        foundation::Kovr->Aviso("Item da NFS-e", "Escolha o serviço do item! O cadastro fica em Fiscal > Serviços.");
        return;
    }
    // Applies the treatment the field gets on leaving it, before its text is read below.
    PadraoTextoExit(EditDescItem);
    platform::Currency qtd, unitario, desconto;
    // The fields are read in order and the first one that can't be read ends the attempt, so the
    // user deals with one field at a time.
    if (!LeCampoValor(EditQtd, "Qtd", qtd) || !LeCampoValor(EditValorUnit, "Vl. Unitário", unitario) ||
        !LeCampoValor(EditDesconto, "Desconto", desconto))
        return;
    bool gravou = false;
    try {
        gravou = foundation::CriaNFSeItemModel()->adiciona(ID, ComboBoxServico->currentData().toInt(),
                                                           S(EditDescItem->text()), qtd, unitario, desconto);
    } catch (const std::exception& e) {
        // The database refused it: say so, and show what is stored.
        foundation::Kovr->Erro("Item da NFS-e", e.what());
        CarregaItens();
        return;
    }
    // Refused without an exception: nothing is reloaded or cleared, and the item can be corrected
    // and tried again.
    if (!gravou) return;
    CarregaItens();
    LimpaItem();
    // The focus returns to the first field, ready for the next item.
    ComboBoxServico->setFocus();
}

void TNFSeCadastroView::btnRemoverClick() {
    if (!editavel_ || !BufItens->Aberto() || BufItens->rowCount() == 0) return;
    const int linha = LinhaAtual(DBGridItens);
    if (linha < 0) return;
    bool removeu = false;
    try {
        // The row's ID identifies the item itself; it comes from the loaded table although the
        // grid has no column for it.
        removeu = foundation::CriaNFSeItemModel()->remove(BufItens->Valor(linha, "ID").AsInteger());
    } catch (const std::exception& e) {
        foundation::Kovr->Erro("Item da NFS-e", e.what());
        CarregaItens();
        return;
    }
    if (removeu) CarregaItens();
}

void TNFSeCadastroView::btnBuscaClienteClick() {
    if (!editavel_) return;
    const int id = BuscaCliente(window());
    // No client was chosen, so the present one is kept.
    if (id <= 0) return;
    // The built-in client isn't recorded as a client: choosing it has the same effect as the
    // button for no client.
    if (id == kConsumidorSemCadastro) {
        btnSemTomadorClick();
        return;
    }
    auto c = foundation::CriaClienteModel()->find(id);
    if (!c || c->GetID() <= 0) return;
    // The note keeps its own copy of the document and name beside the client's ID. All three
    // change together, and reach the database at the next GravaCabecalho.
    idCliente_ = c->GetID();
    tomadorDoc_ = c->GetDocumento();
    tomadorNome_ = c->GetRazao();
    MostraTomador();
}

void TNFSeCadastroView::btnSemTomadorClick() {
    if (!editavel_) return;
    idCliente_ = 0;
    tomadorDoc_.clear();
    tomadorNome_.clear();
    MostraTomador();
}

// Builds a new entity with the header fields only. The items and totals aren't in it, and neither
// are the state and the number, so it isn't a full copy of the stored note.
std::shared_ptr<foundation::INFSe> TNFSeCadastroView::LeFormulario() {
    auto n = foundation::CriaNFSe();
    n->SetID(ID);
    n->SetCompetencia(DataKovr(dtpCompetencia->date()));
    n->SetIdCliente(idCliente_);
    n->SetTomadorDoc(tomadorDoc_);
    n->SetTomadorNome(tomadorNome_);
    n->SetDiscriminacao(S(MemoDiscriminacao->toPlainText()));
    n->SetISSRetido(CheckBoxISSRetido->isChecked());
    // An unreadable rate would become zero here without a word; GravaCabecalho checks the field
    // first, so the user is told instead.
    n->SetAliquota(LeMoeda(EditAliquota->text()).value_or(platform::Currency()));
    const QVariant cod = ComboBoxMunicipio->currentData();
    // With no municipality selected, or one without a code, 0 is stored.
    n->SetCodMunicPrest(ComboBoxMunicipio->currentIndex() >= 0 && cod.isValid() ? cod.toInt() : 0);
    n->SetMunicPrest(S(ComboBoxMunicipio->currentText()));
    n->SetUFPrest(S(ComboBoxUF->currentText()));
    return n;
}

// Checks the rate, then saves the header through the controller. It returns false for a refused
// field, a refused save or an exception, which it reports itself; both callers use the result to
// decide whether the screen may be left.
bool TNFSeCadastroView::GravaCabecalho() {
    platform::Currency aliquota;
    if (!LeCampoValor(EditAliquota, "Alíquota do ISS retido", aliquota)) return false;
    bool gravou = false;
    // The retained ISS's rate the Sefin refuses is told here, where it was typed.
    if (CheckBoxISSRetido->isChecked()) {
        const auto aliquota = LeMoeda(EditAliquota->text());
        // RecusaAliquotaISS gives the reason for a refusal, and an empty text means the rate is
        // accepted. It is asked only when the ISS is retained.
        const std::string recusa = nfse_model::RecusaAliquotaISS(aliquota ? aliquota->ToDouble() : 0);
        if (!recusa.empty()) {
            foundation::Kovr->Aviso("NFS-e", recusa + "\r\n\r\nA NFS-e não foi salva; o que foi digitado continua na tela.");
            EditAliquota->setFocus();
            return false;
        }
    }
    try {
        auto c = foundation::CriaNFSeController();
        c->acao(TAcao::Alterar).entidade(LeFormulario());
        gravou = c->Salvar();
    } catch (const std::exception& e) {
        // A text too long for its column gets what to change, not the database's words.
        const std::string dica = foundation::ui::DicaCampoLongo(e.what());
        if (!dica.empty())
            foundation::Kovr->Aviso("NFS-e",
                                    dica + "\r\n\r\nA NFS-e não foi salva; o que foi digitado continua na tela.");
        else
            foundation::Kovr->Erro(
                "NFS-e", std::string(e.what()) + "\r\n\r\nA NFS-e não foi salva; o que foi digitado continua na tela.");
    }
    return gravou;
}

void TNFSeCadastroView::AvisaTextoCortado(int Recebidos) {
    // The cast holds because MontaDiscriminacao creates the memo as a TMemoLimitado; a plain memo
    // put in its place would break it.
    const int maximo = static_cast<TMemoLimitado*>(MemoDiscriminacao)->Maximo();
    foundation::Kovr->Aviso("Discriminação",
                            "Um valor digitado (ou colado) é maior do que o campo aceita.\r\nO campo aceita " +
                                std::to_string(maximo) + " caracteres e recebeu " + std::to_string(Recebidos) +
                                ".\r\nO que passou do limite ficou de fora: confira o fim do texto.");
}

void TNFSeCadastroView::btnSalvarClick() {
    if (!btnSalvar->isEnabled() || !editavel_) return;
    if (GravaCabecalho()) {
        // A fresh controller opens the list and is given the ID of the note just saved.
        auto c = foundation::CriaNFSeController();
        c->id(ID);
        c->AbrirLista();
        return;
    }
    // Refused (the reason was told): the screen keeps what was typed, to be corrected and
    // saved again.
}

// Closing doesn't discard: an empty note is deleted, and any other editable one has its header
// saved. Leaving after a refused save loses only the header's changes, because items added or
// removed are already stored.
void TNFSeCadastroView::btnFechaClick() {
    if (ID > 0 && editavel_) {
        auto modelo = foundation::CriaNFSeModel();
        // The table must have been loaded: a list that was never read doesn't count as an empty
        // one, which could get the note deleted.
        const bool semItens = BufItens->Aberto() && BufItens->rowCount() == 0;
        const bool semTexto = platform::Trim(S(MemoDiscriminacao->toPlainText())).empty();
        // All three conditions are needed to delete: no items, no text other than blanks, and a
        // stored state that allows deletion, read again here. If one fails, the header is saved
        // instead.
        if (semItens && semTexto && foundation::PodeExcluir(modelo->find(ID)->GetSituacao())) {
            modelo->exclui(ID);
        } else if (!GravaCabecalho() &&
                   !foundation::Kovr->Confirmacao("NFS-e",
                                                  "A NFS-e não foi salva.\r\nSair mesmo assim, sem o que foi "
                                                  "digitado?")) {
            // The save was refused: leaving would lose what was typed, unless the user says so.
            return;
        }
    }
    foundation::CriaNFSeController()->AbrirLista();
}

}  // namespace workflow::ui
