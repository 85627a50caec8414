/*
 * Lists the services in a grid and edits one at a time in the panel below it. ModoEdicao switches
 * between browsing and editing, and the state of the buttons tells the handlers which of the two
 * is active. Acao and ID carry what Novo or Editar started through to btnSalvarClick, which builds
 * an entity from the fields and hands it to the model. After a save or an exclusion the grid is
 * read again from the model. Iniciar has to run after construction, since the constructor only
 * builds and connects the controls.
 */
#include "workflow/ui/view_servico.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/view_principal.h"
#include "workflow/KovrNFSe.h"
#include "workflow/ui/KovrSeletorMunicipio.h"

namespace workflow::ui {

using foundation::Kovr;
using foundation::TAcao;
using foundation::ui::TBotao;
using foundation::ui::TBotaoAtalho;
using foundation::ui::TKovrComboQt;

namespace {

// One search shared by all instances of the screen. As a local static it is built on first use, so
// it can be set before any screen exists. Until then it tests as false, and btnBuscaServicoClick
// shows a warning instead of searching.
TBuscaServicoOficial& Busca() {
    static TBuscaServicoOficial b;
    return b;
}

}  // namespace

void DefineBuscaServicoOficial(TBuscaServicoOficial b) { Busca() = std::move(b); }

// The parts are created before the layout that takes them in. Only the grid has a stretch factor,
// so extra height goes to the list while the panel and buttons keep theirs. Pronto is set last
// because a resize event can call FrameResize, which needs the grid.
TServicoView::TServicoView(QWidget* owner) : TPadraoView(owner) {
    setObjectName("ServicoView");
    auto* topo = MontaTitulo();
    MontaGrade();
    CriaCampos();
    DispoeCampos();
    auto* botoes = MontaBotoes();

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(6);
    v->addLayout(topo);
    v->addWidget(DBGridDados, 1);
    v->addWidget(PanelCampos);
    v->addLayout(botoes);

    LigaReacoes();
    Pronto = true;
}

QHBoxLayout* TServicoView::MontaTitulo() {
    LabelTitulo = NovoTitulo(this, QStringLiteral("Serviços da NFS-e:"));
    LabelForaLista = new QLabel(this);
    LabelForaLista->setObjectName("LabelForaLista");
    LabelForaLista->setStyleSheet(QStringLiteral("color: #FF0000; font-weight: bold;"));
    LabelForaLista->setWordWrap(true);
    LabelForaLista->hide();
    btnFecha = BotaoFechar(this, "btnFecha");
    auto* topo = new QHBoxLayout();
    topo->addWidget(LabelTitulo);
    topo->addWidget(LabelForaLista, 1);
    topo->addWidget(btnFecha, 0, Qt::AlignTop);
    return topo;
}

// The last four columns have fixed widths that add up to 160 + 80 + 200 + 50 = 490, the number
// FrameResize subtracts. Changing a width or adding a column here means changing it there too. The
// 300 of the first column is only a start, replaced at the first FrameResize.
void TServicoView::MontaGrade() {
    BufDados = new TModeloTabela(
        {
            {"DESCRICAO", QStringLiteral("Descrição"), Qt::AlignLeft, Qt::AlignLeft, TTipoColuna::Texto, 300},
            {"NOME_ABREVIADO", QStringLiteral("Nome abreviado"), Qt::AlignLeft, Qt::AlignLeft, TTipoColuna::Texto, 160},
            {"CTRIB_NAC", QStringLiteral("Código"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 80},
            {"MUNIC_PREST", QStringLiteral("Local padrão"), Qt::AlignLeft, Qt::AlignLeft, TTipoColuna::Texto, 200},
            {"UF_PREST", QStringLiteral("UF"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 50},
        },
        this);
    DBGridDados = CriaGrade(this, "DBGridDados", BufDados);
}

// Every field has PanelCampos as its parent, so enabling or disabling the panel in ModoEdicao
// reaches them all, the search button included.
void TServicoView::CriaCampos() {
    PanelCampos = new QFrame(this);
    PanelCampos->setObjectName("PanelCampos");
    PanelCampos->setFrameShape(QFrame::StyledPanel);
    EditCTribNac = NovoEdit(PanelCampos, "EditCTribNac", 6);
    btnBuscaServico = BotaoImagem(PanelCampos, "btnBuscaServico", QStringLiteral("Buscar na lista oficial"), imgBusca);
    EditCTribMun = NovoEdit(PanelCampos, "EditCTribMun", 3);
    EditCNBS = NovoEdit(PanelCampos, "EditCNBS", 9);
    EditNomeAbreviado = NovoEdit(PanelCampos, "EditNomeAbreviado", 100);
    MemoDescricao = new QPlainTextEdit(PanelCampos);
    MemoDescricao->setObjectName("MemoDescricao");
    // The description is not typed: it comes from the official list or from the stored service. It
    // can still take the focus by a click, for reading or copying, but is skipped by Tab.
    MemoDescricao->setReadOnly(true);
    MemoDescricao->setFocusPolicy(Qt::ClickFocus);
    MemoDescricao->setProperty("kovrCaixaLivre", true);
    MemoDescricao->setMaximumHeight(52);
    EditValorPadrao = NovoEdit(PanelCampos, "EditValorPadrao", 15);
    EditValorPadrao->setAlignment(Qt::AlignRight);
    CheckBoxISSRetido = new QCheckBox(QStringLiteral("ISS retido pelo tomador"), PanelCampos);
    CheckBoxISSRetido->setObjectName("CheckBoxISSRetido");
    EditAliquota = NovoEdit(PanelCampos, "EditAliquota", 6);
    EditAliquota->setAlignment(Qt::AlignRight);
    LabelLocal = new QLabel(QStringLiteral("Local padrão da prestação (em branco = cidade da empresa)"), PanelCampos);
    LabelLocal->setObjectName("LabelLocal");
    ComboBoxUF = new QComboBox(PanelCampos);
    ComboBoxUF->setObjectName("ComboBoxUF");
    ComboBoxUF->setMinimumWidth(64);
    ComboBoxMunicipio = new QComboBox(PanelCampos);
    ComboBoxMunicipio->setObjectName("ComboBoxMunicipio");
}

// Eight equal columns: row 0 uses 2 + 1 + 1 + 4, row 1 the full eight and row 2 1 + 2 + 1 + 4. A
// new field must fit these spans or take a new row.
void TServicoView::DispoeCampos() {
    auto* g = new QGridLayout(PanelCampos);
    g->setContentsMargins(8, 6, 8, 6);
    g->setVerticalSpacing(4);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("Cód. tributação nacional"), EditCTribNac, btnBuscaServico),
                 0, 0, 1, 2);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("Cód. municipal"), EditCTribMun), 0, 2);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("NBS"), EditCNBS), 0, 3);
    g->addWidget(
        CampoRotulado(PanelCampos, QStringLiteral("Nome abreviado (vai na descrição do item)"), EditNomeAbreviado), 0,
        4, 1, 4);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("Descrição oficial do serviço"), MemoDescricao), 1, 0, 1, 8);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("Valor padrão"), EditValorPadrao), 2, 0);
    g->addWidget(CheckBoxISSRetido, 2, 1, 1, 2, Qt::AlignBottom);
    g->addWidget(CampoRotulado(PanelCampos, QStringLiteral("Alíquota do ISS retido (%)"), EditAliquota), 2, 3);
    g->addLayout(DispoeLocalPadrao(), 2, 4, 1, 4);
    for (int c = 0; c < 8; ++c) g->setColumnStretch(c, 1);
}

QVBoxLayout* TServicoView::DispoeLocalPadrao() {
    auto* local = new QVBoxLayout();
    local->setSpacing(2);
    local->addWidget(LabelLocal);
    auto* h = new QHBoxLayout();
    auto* lUF = new QLabel(QStringLiteral("UF"), PanelCampos);
    auto* lMun = new QLabel(QStringLiteral("Município"), PanelCampos);
    h->addWidget(lUF);
    h->addWidget(ComboBoxUF);
    h->addWidget(lMun);
    h->addWidget(ComboBoxMunicipio, 1);
    local->addLayout(h);
    return local;
}

QHBoxLayout* TServicoView::MontaBotoes() {
    btnNovo = NovoBotao(this, "btnNovo", QStringLiteral("Novo"), QStringLiteral("F1 - Novo"), imgNovo);
    btnEditar = NovoBotao(this, "btnEditar", QStringLiteral("Editar"), QStringLiteral("F2 - Editar"), imgEditar);
    btnSalvar = NovoBotao(this, "btnSalvar", QStringLiteral("Salvar"), QStringLiteral("F3 - Salvar"), imgSalvar,
                          QStringLiteral("Salvando..."));
    btnCancelar =
        NovoBotao(this, "btnCancelar", QStringLiteral("Cancelar"), QStringLiteral("F4 - Cancelar"), imgCancelar);
    btnExcluir = NovoBotao(this, "btnExcluir", QStringLiteral("Excluir"), QStringLiteral("F5 - Excluir"), imgExcluir,
                           QStringLiteral("Excluindo..."));
    return FileiraBotoes({btnNovo, btnEditar, btnSalvar, btnCancelar, btnExcluir});
}

void TServicoView::LigaReacoes() {
    FiltraTeclas(EditCTribNac, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    FiltraTeclas(EditCTribMun, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    FiltraTeclas(EditCNBS, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    telas::CampoValor(EditValorPadrao, 2);
    telas::CampoValor(EditAliquota, 2);
    AoSair(EditCTribNac, [this] { EditCTribNacExit(); });
    AoSair(EditNomeAbreviado, [this] { PadraoTextoExit(EditNomeAbreviado); });
    // LimpaMunicipio differs from the party block, which asks for MantemMunicipio when the UF
    // changes.
    Municipios = new telas::TSeletorMunicipio(
        ComboBoxUF, ComboBoxMunicipio, telas::TSeletorMunicipio::TRecarga::LimpaMunicipio, telas::TSaida::Qualquer);
    btnBuscaServico->OnClick = [this] { btnBuscaServicoClick(); };
    btnNovo->OnClick = [this] { btnNovoClick(); };
    btnEditar->OnClick = [this] { btnEditarClick(); };
    btnSalvar->OnClick = [this] { btnSalvarClick(); };
    btnCancelar->OnClick = [this] { btnCancelarClick(); };
    btnExcluir->OnClick = [this] { btnExcluirClick(); };
    btnFecha->OnClick = [this] { btnFechaClick(); };
    connect(DBGridDados, &QAbstractItemView::doubleClicked, this, [this] { btnEditar->Click(); });
}

// The button is returned whether it is enabled or not, and the click handlers below check
// isEnabled themselves. A shortcut this screen does not serve gives nullptr.
TBotao* TServicoView::BotaoAtalho(TBotaoAtalho b) {
    switch (b) {
        case TBotaoAtalho::Novo:
            return btnNovo;
        case TBotaoAtalho::Editar:
            return btnEditar;
        case TBotaoAtalho::Salvar:
            return btnSalvar;
        case TBotaoAtalho::Cancelar:
            return btnCancelar;
        case TBotaoAtalho::Excluir:
            return btnExcluir;
        case TBotaoAtalho::Fechar:
            return btnFecha;
        default:
            return nullptr;
    }
}

// The UF list comes first so that a later Define has something to select from. ModoEdicao follows
// CarregaLista because it looks at the row count to decide whether Editar and Excluir are
// available.
void TServicoView::Iniciar() {
    Municipios->CarregaUFs();
    CarregaLista();
    LimpaCampos();
    ModoEdicao(false);
    FrameResize();
}

void TServicoView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

void TServicoView::FrameResize() {
    if (!Pronto) return;
    // The description takes what the fixed columns leave. With a grid 1200 wide and a margin of 20
    // it gets 1200 - 490 - 20 = 690; in a narrow window it stops at 200 and the grid has to
    // scroll.
    DBGridDados->setColumnWidth(0, std::max(200, DBGridDados->width() - 490 - MargemGrade(DBGridDados)));
}

// ID is an input here: the caller sets it to the service that should be selected after the reload.
// It is 0 on return, so a caller that still needs it must keep a copy.
void TServicoView::CarregaLista() {
    DBGridDados->setUpdatesEnabled(false);
    // The destructor runs on every way out, an exception included, so the grid is never left with
    // its painting turned off. It clears ID only at the end, after LocalizaID has used it.
    struct Fim {
        TServicoView* v;
        ~Fim() {
            v->ID = 0;
            v->DBGridDados->setUpdatesEnabled(true);
        }
    } fim{this};
    foundation::TKovrTabela dados;
    foundation::CriaServicoModel()->get(dados);
    // Counted before the move below, which hands the table's contents over to the grid's model.
    Quantidade = static_cast<int>(dados.RecordCount());
    BufDados->DefineDados(std::move(dados));
    // When no row has that ID, as after an exclusion, the first row is selected.
    if (!LocalizaID(DBGridDados, ID)) SelecionaLinha(DBGridDados, 0);
    AvisoForaLista();
}

// The codes come from the model at each reload, so the warning disappears once the last service in
// question has been changed and saved.
void TServicoView::AvisoForaLista() {
    const std::string codigos = foundation::CriaServicoModel()->foraDaLista();
    LabelForaLista->setText(Q("Código fora da lista oficial: " + codigos + ". Edite o serviço e escolha outro."));
    LabelForaLista->setVisible(!codigos.empty());
}

// Call it after the fields are filled or cleared, since entering the edit records their current
// values as the starting point for detecting changes. The grid is disabled during an edit so that
// the selected row cannot move away from the service in the panel.
void TServicoView::ModoEdicao(bool editando) {
    DBGridDados->setEnabled(!editando);
    btnNovo->setEnabled(!editando);
    PanelCampos->setEnabled(editando);
    btnSalvar->setEnabled(editando);
    btnCancelar->setEnabled(editando);
    // Without rows there is nothing to edit or exclude. The count is read at each call, so the
    // first service saved enables both buttons.
    const bool linhas = BufDados->rowCount() > 0;
    btnEditar->setEnabled(!editando && linhas);
    btnExcluir->setEnabled(!editando && linhas);
    // What the edit started with; outside it there is nothing to lose.
    if (editando)
        MarcaSalvo(PanelCampos);
    else
        DescartaAlteracoes();
}

// The loaded code and description are cleared with the fields. Otherwise a new service given the
// same code as the last one edited would show that one's stored description.
void TServicoView::LimpaCampos() {
    CodigoCarregado.clear();
    DescricaoCarregada.clear();
    MemoDescricao->clear();
    EditNomeAbreviado->clear();
    EditCTribNac->clear();
    EditCTribMun->clear();
    EditCNBS->clear();
    EditValorPadrao->setText(QStringLiteral("0,00"));
    EditAliquota->setText(QStringLiteral("0,00"));
    CheckBoxISSRetido->setChecked(false);
    Municipios->Limpa();
}

void TServicoView::ComboBoxUFExit() { Municipios->UFEscolhida(); }

void TServicoView::btnNovoClick() {
    if (!btnNovo->isEnabled()) return;
    Acao = TAcao::Incluir;
    // Zero marks a service not yet stored; btnSalvarClick replaces it with the number the model
    // returns.
    ID = 0;
    LimpaCampos();
    ModoEdicao(true);
    EditCTribNac->setFocus();
}

void TServicoView::btnEditarClick() {
    if (!btnEditar->isEnabled()) return;
    const int id = IDAtual(DBGridDados);
    if (id <= 0) return;
    Acao = TAcao::Alterar;
    ID = id;
    auto s = foundation::CriaServicoModel()->find(id);
    // The stored code and description are kept as a pair, so that EditCTribNacExit can tell an
    // untouched code from a changed one.
    CodigoCarregado = s->GetCTribNac();
    DescricaoCarregada = s->GetDescricao();
    MemoDescricao->setPlainText(Q(s->GetDescricao()));
    EditNomeAbreviado->setText(Q(s->GetNomeAbreviado()));
    EditCTribNac->setText(Q(s->GetCTribNac()));
    EditCTribMun->setText(Q(s->GetCTribMun()));
    EditCNBS->setText(Q(s->GetCNBS()));
    EditValorPadrao->setText(FormataMoeda(s->GetValorPadrao(), 2, true));
    EditAliquota->setText(FormataMoeda(s->GetAliquota(), 2, true));
    CheckBoxISSRetido->setChecked(s->GetISSRetido());
    // The municipality is selected by its code here, not by name as in the party block.
    Municipios->Define(s->GetUFPrest(), s->GetCodMunicPrest());
    ModoEdicao(true);
    EditCTribNac->setFocus();
}

// A changed code takes the description from the official list; the loaded code keeps the stored
// one. If "010101" was loaded and the user types "010201", the official text of the second
// appears, and typing "010101" again brings the stored text back.
void TServicoView::EditCTribNacExit() {
    const std::string codigo = S(EditCTribNac->text().trimmed());
    if (codigo != CodigoCarregado)
        MemoDescricao->setPlainText(Q(foundation::CriaServicoModel()->descricaoOficial(codigo)));
    else
        MemoDescricao->setPlainText(Q(DescricaoCarregada));
}

void TServicoView::btnBuscaServicoClick() {
    if (!Busca()) {
        Kovr->Aviso("Buscar serviço",
                    "A busca na lista oficial não está disponível nesta instalação.\r\n"
                    "Digite o código de tributação nacional (6 dígitos).");
        return;
    }
    // The search receives the code typed so far. An empty answer means nothing was chosen and
    // leaves the field as it is.
    const std::string codigo = Busca()(this, S(EditCTribNac->text()));
    if (!codigo.empty()) {
        EditCTribNac->setText(Q(codigo));
        // Setting the text from code does not count as leaving the field, so the description is
        // refreshed explicitly.
        EditCTribNacExit();
    }
}

// Nothing is stored until both amounts are read and any NBS refusal is accepted by the user. Each
// early return leaves the panel in edit mode with its contents intact.
void TServicoView::btnSalvarClick() {
    if (!btnSalvar->isEnabled()) return;
    platform::Currency valorPadrao, aliquota;
    // The test stops at the first field that cannot be read, so the user deals with one amount at
    // a time.
    if (!telas::LeCampoValor(EditValorPadrao, "Valor padrão", valorPadrao) ||
        !telas::LeCampoValor(EditAliquota, "Alíquota", aliquota))
        return;
    auto s = foundation::CriaServico();
    s->SetID(ID);
    s->SetDescricao(S(MemoDescricao->toPlainText()));
    s->SetNomeAbreviado(S(EditNomeAbreviado->text()));
    s->SetCTribNac(S(EditCTribNac->text()));
    s->SetCTribMun(S(EditCTribMun->text()));
    s->SetCNBS(S(EditCNBS->text()));
    s->SetValorPadrao(valorPadrao);
    s->SetAliquota(aliquota);
    s->SetISSRetido(CheckBoxISSRetido->isChecked());
    const int cod = Municipios->CodigoMunicipio();
    // Without a chosen municipality the three place fields of the new entity are not set, which is
    // the blank that LabelLocal describes as the company's city.
    if (cod > 0) {
        s->SetCodMunicPrest(cod);
        s->SetMunicPrest(Municipios->Municipio());
        s->SetUFPrest(S(ComboBoxUF->currentText()));
    }
    // What the transmission will refuse about this service is said now; the user may keep it so.
    const QString descricao = MemoDescricao->toPlainText().trimmed();
    // The message names the service by its description in quotes, or by its code when the
    // description is empty.
    const std::string nome = "O serviço " + (descricao.isEmpty() ? S(EditCTribNac->text().trimmed())
                                                                 : "\"" + S(descricao) + "\"");
    // The question is asked only when RecusaNBS returns a reason, because the && stops at an empty
    // one. Refusing to go on puts the focus on the NBS field.
    if (const std::string recusa = workflow::RecusaNBS(nome, Kovr->SoNumeros(S(EditCNBS->text()), true));
        !recusa.empty() &&
        !Kovr->Confirmacao("Serviço", recusa + "\r\nSem ele a NFS-e deste serviço não pode ser transmitida.\r\n\r\n"
                                      "Salvar assim mesmo?")) {
        EditCNBS->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto modelo = foundation::CriaServicoModel();
    modelo->acao(Acao).entidade(s);
    // Passed by reference: it goes in with the current ID and, for a new service, comes back with
    // the number to use.
    std::int32_t novo = ID;
    if (!modelo->salvar(novo)) return;  // the model said why; the panel stays as typed
    // Set before CarregaLista so that the reload selects the service just added. For a change, ID
    // already holds the edited one.
    if (Acao == TAcao::Incluir) ID = novo;
    CarregaLista();
    Acao = TAcao::Nenhuma;
    LimpaCampos();
    ModoEdicao(false);
}

// Drops the edit without asking; the question about lost changes belongs to btnFechaClick. The
// grid is not reloaded, so its selection stays where it was.
void TServicoView::btnCancelarClick() {
    if (!btnCancelar->isEnabled()) return;
    Acao = TAcao::Nenhuma;
    ID = 0;
    LimpaCampos();
    ModoEdicao(false);
}

// The model is asked to inactivate the service, not to delete it, and needs only an entity with
// its ID. If it refuses, the list stays as it is.
void TServicoView::btnExcluirClick() {
    if (!btnExcluir->isEnabled()) return;
    const int id = IDAtual(DBGridDados);
    if (id <= 0) return;
    if (!Kovr->Confirmacao("Excluir serviço", "Deseja realmente excluir o serviço selecionado?")) return;
    auto s = foundation::CriaServico();
    s->SetID(id);
    auto modelo = foundation::CriaServicoModel();
    modelo->acao(TAcao::Inativar).entidade(s);
    if (!modelo->salvar()) return;
    ID = 0;
    CarregaLista();
    // Evaluates the row count again, so that Editar and Excluir are disabled once the last service
    // has left the list.
    ModoEdicao(false);
}

void TServicoView::btnFechaClick() {
    // Cancelar is enabled only during an edit, so it serves as the test for one. Closing then ends
    // the edit and stays on the screen; a second close goes back to the start.
    if (btnCancelar->isEnabled()) {
        // Closing an edit with changes throws them away only when the user says so.
        if (foundation::ui::PrincipalView && !foundation::ui::PrincipalView->PodeSairDaTela()) return;
        btnCancelarClick();
    } else {
        foundation::ui::PrincipalView->VoltaInicio();
    }
}

}  // namespace workflow::ui
