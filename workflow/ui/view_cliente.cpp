/*
 * Provides the client list and the client editor, joined through the client controller, which
 * opens one from the other. The list reloads whole through CarregaLista after a change of text or
 * of the active box, and uses ID as a one-time request for the row to select. The editor fills
 * defaults in Iniciar, loads a record over them when altering, and writes back in btnSalvarClick
 * after its checks. Exit reactions colour doubtful fields while the user types, but what can stop
 * a save is decided in btnSalvarClick. Two flags, AjustandoIndIE and IndIEManual, keep the
 * suggested indicator from replacing one the user picked.
 */
#include "workflow/ui/view_cliente.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"
#include "workflow/KovrNFSe.h"

namespace workflow::ui {

using foundation::FscTools;
using foundation::Kovr;
using foundation::TAcao;
using foundation::ui::CorDocumentoInvalido;
using foundation::ui::CorDocumentoValido;
using foundation::ui::TBotao;
using foundation::ui::TBotaoAtalho;
using foundation::ui::TKovrComboQt;

// ------------------------------------------------------------------ client list

TClienteView::TClienteView(QWidget* owner) : TPadraoView(owner) {
    setObjectName("ClienteView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Clientes:"));
    btnFecha = BotaoFechar(this, "btnFecha");
    LabeledEditBusca = NovoEdit(this, "LabeledEditBusca", 20);
    LabeledEditBusca->setToolTip(QStringLiteral("F7 - Buscar"));
    CheckBoxThemedAtivos = new QCheckBox(QStringLiteral("Ativos"), this);
    CheckBoxThemedAtivos->setObjectName("CheckBoxThemedAtivos");
    // Set before the signals are connected further down, so this does not start a search in a
    // half-built screen.
    CheckBoxThemedAtivos->setChecked(true);
    CheckBoxThemedAtivos->setFocusPolicy(Qt::ClickFocus);
    LabelQTD = new QLabel(QStringLiteral("0 registros encontrados"), this);
    LabelQTD->setObjectName("LabelQTD");
    LabelQTD->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    BufDados = new TModeloTabela(
        {
            {"ID", QStringLiteral("Código"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 60},
            {"DOCUMENTO", QStringLiteral("Documento"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Documento, 120},
            {"RAZAO", QStringLiteral("Razão"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 300},
            {"FANTASIA", QStringLiteral("Fantasia"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 250},
            {"NASCIMENTO", QString(), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Data, 0},
        },
        this);
    DBGridDados = CriaGrade(this, "DBGridDados", BufDados);
    btnNovo = NovoBotao(this, "btnNovo", QStringLiteral("Novo"), QStringLiteral("F1 - Novo"), imgNovo);
    btnEditar = NovoBotao(this, "btnEditar", QStringLiteral("Editar"), QStringLiteral("F2 - Editar"), imgEditar);
    btnExcluir = NovoBotao(this, "btnExcluir", QStringLiteral("Excluir"), QStringLiteral("F5 - Excluir"), imgExcluir,
                           QStringLiteral("Excluindo..."));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->addLayout(LinhaTitulo(LabelTitulo, btnFecha, Qt::AlignTop));
    auto* filtro = new QHBoxLayout();
    filtro->addWidget(CampoRotulado(this, QStringLiteral("Busca"), LabeledEditBusca), 0);
    LabeledEditBusca->setMinimumWidth(260);
    filtro->addWidget(CheckBoxThemedAtivos, 0, Qt::AlignBottom);
    filtro->addStretch(1);
    filtro->addWidget(LabelQTD, 0, Qt::AlignBottom);
    v->addLayout(filtro);
    v->addWidget(DBGridDados, 1);
    v->addLayout(FileiraBotoes({btnNovo, btnEditar, btnExcluir}));

    // The list is searched again at each change of the text, with no pause between keystrokes.
    connect(LabeledEditBusca, &QLineEdit::textChanged, this, [this] { CarregaLista(); });
    connect(CheckBoxThemedAtivos, &QCheckBox::toggled, this, [this] { CheckBoxThemedAtivosChange(); });
    btnNovo->OnClick = [this] { btnNovoClick(); };
    btnEditar->OnClick = [this] { btnEditarClick(); };
    btnExcluir->OnClick = [this] { btnExcluirClick(); };
    btnFecha->OnClick = [this] { btnFechaClick(); };
    // Going through the button's Click gives a double click the same path as a press of the
    // button.
    connect(DBGridDados, &QAbstractItemView::doubleClicked, this, [this] { btnEditar->Click(); });
    // From here on FrameResize may touch the grid; a resize event that comes earlier is ignored.
    Pronto = true;
}

TBotao* TClienteView::BotaoAtalho(TBotaoAtalho b) {
    switch (b) {
        case TBotaoAtalho::Novo:
            return btnNovo;
        case TBotaoAtalho::Editar:
            return btnEditar;
        // The same button restores clients while the active box is unchecked, so this shortcut
        // then restores too.
        case TBotaoAtalho::Excluir:
            return btnExcluir;
        default:
            return nullptr;
    }
}

void TClienteView::Iniciar() {
    CarregaLista();
    FrameResize();
}

void TClienteView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

void TClienteView::FrameResize() {
    if (!Pronto) return;
    // The two fixed columns' 180, the indicator and the scroll bar.
    const int resto = std::max(100, DBGridDados->width() - 180 - MargemGrade(DBGridDados));
    // The two shares round down and so never exceed the room: 1000 gives 550 and 450, while 101
    // gives 55 and 45 and leaves 1 pixel over.
    DBGridDados->setColumnWidth(2, resto * 55 / 100);
    DBGridDados->setColumnWidth(3, resto * 45 / 100);
}

void TClienteView::CarregaLista() {
    DBGridDados->setUpdatesEnabled(false);
    // Painting comes back even if the query throws, so the grid cannot stay frozen.
    struct Fim {
        QWidget* g;
        ~Fim() { g->setUpdatesEnabled(true); }
    } fim{DBGridDados};
    auto cliente = foundation::CriaCliente();
    // The box chooses between two separate lists: checked asks for the active clients, unchecked
    // for the inactive ones.
    cliente->SetAtivo(CheckBoxThemedAtivos->isChecked());
    auto modelo = foundation::CriaClienteModel();
    foundation::TKovrTabela dados;
    modelo->entidade(cliente)
        .busca(S(LabeledEditBusca->text()))
        .get(dados, {"ID", "DOCUMENTO", "RAZAO", "FANTASIA", "NASCIMENTO"});
    // The count is read before the next line moves the table away.
    LabelQTD->setText(Q(Kovr->FormataInteiro(static_cast<int>(dados.RecordCount())) + " registros encontrados."));
    BufDados->DefineDados(std::move(dados));
    // A requested client that the filter leaves out falls back to the first row.
    if (!LocalizaID(DBGridDados, ID)) SelecionaLinha(DBGridDados, 0);
    // The request is used up here; otherwise each later search would jump back to that same
    // client.
    ID = 0;
    const bool linhas = BufDados->rowCount() > 0;
    btnEditar->setEnabled(linhas);
    btnExcluir->setEnabled(linhas);
}

// The caption and picture follow the list shown, as btnExcluirClick takes its action from this
// same box.
void TClienteView::CheckBoxThemedAtivosChange() {
    if (CheckBoxThemedAtivos->isChecked()) {
        btnExcluir->SetCaption(QStringLiteral("Excluir"));
        btnExcluir->SetImageIndex(imgExcluir);
    } else {
        btnExcluir->SetCaption(QStringLiteral("Restaurar"));
        btnExcluir->SetImageIndex(imgRestaurar);
    }
    CarregaLista();
}

void TClienteView::btnNovoClick() {
    if (!btnNovo->isEnabled()) return;
    foundation::CriaClienteController()->acao(TAcao::Incluir).AbrirCadastro();
}

void TClienteView::btnEditarClick() {
    if (!btnEditar->isEnabled()) return;
    // Without a current row the ID is not positive, and the handler ends quietly.
    const int id = IDAtual(DBGridDados);
    if (id <= 0) return;
    // ID 1 is the built-in client for sales without a registered customer, so its editor is never
    // opened from here.
    if (id == 1) {
        Kovr->Aviso("Editar cliente",
                    "O cliente \"CONSUMIDOR SEM CADASTRO\" não pode ser editado!");
        return;
    }
    foundation::CriaClienteController()->acao(TAcao::Alterar).id(id).AbrirCadastro();
}

void TClienteView::btnExcluirClick() {
    if (!btnExcluir->isEnabled()) return;
    const int id = IDAtual(DBGridDados);
    if (id <= 0) return;
    auto cliente = foundation::CriaCliente();
    cliente->SetID(id);
    auto modelo = foundation::CriaClienteModel();
    // The rows shown share the state given by the box, so the box alone tells whether to
    // inactivate or reactivate.
    modelo->entidade(cliente).acao(CheckBoxThemedAtivos->isChecked() ? TAcao::Inativar : TAcao::Reativar);
    // On failure the list is not reloaded, so the selection stays on the client the user tried to
    // change.
    if (!modelo->salvar()) return;
    // The changed client leaves the list: the row above it ends selected.
    ID = BufDados->ID(std::max(0, LinhaAtual(DBGridDados) - 1));
    // With row 4 changed, the reload looks for the client of row 3. With row 0 changed it looks
    // for that client itself, no longer finds it and selects the new first row.
    CarregaLista();
}

void TClienteView::btnFechaClick() { foundation::ui::PrincipalView->VoltaInicio(); }

// ------------------------------------------------------------------ client editor

TClienteCadastroView::TClienteCadastroView(QWidget* owner) : TTelaRegistro(owner) {
    setObjectName("ClienteCadastroView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Cadastro Cliente:"));
    btnFechar = BotaoFechar(this, "btnFechar");
    EditTel02 = NovoEdit(this, "EditTel02", 30);
    dtpNascimento = telas::CriaData(this, "dtpNascimento");
    EditLimite = NovoEdit(this, "EditLimite", 10);
    EditLimite->setAlignment(Qt::AlignRight);
    ComboBoxEstadoCivil = new QComboBox(this);
    ComboBoxEstadoCivil->setObjectName("ComboBoxEstadoCivil");
    LabelObs = new QLabel(QStringLiteral("Observações (Ctrl + Enter quebra a linha)"), this);
    LabelObs->setObjectName("LabelObs");
    MemoObs = new QPlainTextEdit(this);
    MemoObs->setObjectName("MemoObs");
    MemoObs->setToolTip(QStringLiteral("Ctrl + Enter quebra a linha"));
    MemoObs->setProperty("kovrCaixaLivre", true);
    // Tab moves on to the next field instead of being typed into the notes.
    MemoObs->setTabChangesFocus(true);
    btnSalvar = NovoBotao(this, "btnSalvar", QStringLiteral("Salvar"), QStringLiteral("F3 - Salvar"), imgSalvar,
                          QStringLiteral("Salvando..."));

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->setSpacing(6);
    v->addLayout(LinhaTitulo(LabelTitulo, btnFechar, Qt::AlignTop));
    // The shared block hands back its grid, and this screen adds row 5 to it. The spans 3, 2, 2
    // and 3 fill columns 0 to 9 with no gap.
    auto* g = MontaBloco(this);
    g->addWidget(CampoRotulado(this, QStringLiteral("Telefone Adicional"), EditTel02), 5, 0, 1, 3);
    g->addWidget(CampoRotulado(this, QStringLiteral("Nascimento"), dtpNascimento), 5, 3, 1, 2);
    g->addWidget(CampoRotulado(this, QStringLiteral("Limite"), EditLimite), 5, 5, 1, 2);
    g->addWidget(CampoRotulado(this, QStringLiteral("Estado Civil"), ComboBoxEstadoCivil), 5, 7, 1, 3);
    v->addLayout(g);
    v->addWidget(LabelObs);
    v->addWidget(MemoObs, 1);
    v->addLayout(FileiraBotoes({btnSalvar}));

    FiltraTeclas(EditTel02, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    telas::CampoValor(EditLimite, 2);
    AoSair(EditTel02, [this] { PadraoFoneExit(EditTel02); });
    AoSair(MemoObs, [this] { PadraoTextoLivreExit(MemoObs); });
    connect(MemoObs, &QPlainTextEdit::textChanged, this, [this] { MemoObsChange(); });
    // This signal also fires when code changes the box; AjustandoIndIE is how the handler tells
    // the two apart.
    connect(ComboBoxIndIEDest, &QComboBox::currentIndexChanged, this, [this] { ComboBoxIndIEDestChange(); });
    btnSalvar->OnClick = [this] { btnSalvarClick(); };
    btnFechar->OnClick = [this] { btnFecharClick(); };
}

TBotao* TClienteCadastroView::BotaoAtalho(TBotaoAtalho b) {
    switch (b) {
        case TBotaoAtalho::Salvar:
            return btnSalvar;
        case TBotaoAtalho::Fechar:
            return btnFechar;
        default:
            return nullptr;
    }
}

// Puts defaults in first, then loads a client or prepares a new one according to Acao. The order
// matters: CarregaCliente selects in lists that must already be filled, and its values have to
// land on top of the defaults.
void TClienteCadastroView::Iniciar() {
    EditLimite->setText(QStringLiteral("0,00"));
    dtpNascimento->setDate(DataQt(platform::Now()));
    for (auto* b : {btnBuscaCNPJ, btnBuscaCEPLogr, btnBuscaCep}) b->setEnabled(false);
    EditCNPJ->setFocus();
    CarregaUFs();
    ComboBoxUFExit();
    CarregaIndicadores();
    ComboBoxEstadoCivil->clear();
    // The items carry the codes 1 to 5 in list order, but loading and saving go by the text, so
    // changing a text affects stored clients.
    int codigo = 1;
    for (const char* e : {"Solteiro(a)", "Casado(a)", "Divorciado(a)", "Viúvo(a)", "União Estável"})
        ComboBoxEstadoCivil->addItem(QString::fromUtf8(e), codigo++);
    // Adding the first item to an empty box selects it; this puts the box back to no choice.
    ComboBoxEstadoCivil->setCurrentIndex(-1);
    // The notes have not changed yet, so no signal has written the remaining count into the label.
    MemoObsChange();
    if (Acao == TAcao::Alterar && ID > 0) {
        auto c = foundation::CriaClienteModel()->find(ID);
        CarregaCliente(*c);
        LabelTitulo->setText(Q("Editando cliente: " + std::to_string(c->GetID()) + " - " + c->GetNome()));
    } else if (Acao == TAcao::Alterar) {
        Kovr->Aviso("Cliente", "Não foi informado o ID para a alteração do Cliente!");
    } else if (Acao == TAcao::Incluir) {
        LabelTitulo->setText(QStringLiteral("Criando novo cliente..."));
        // Goes through DefineIndIEDest and not straight to the box, so this default does not count
        // as the user's choice and later suggestions can replace it.
        DefineIndIEDest(9);
    } else {
        Kovr->Aviso("Cliente", "Ação inválida!");
    }
    // Comes last, after the defaults and any loaded client are in the fields, and is repeated
    // after each successful save.
    MarcaSalvo();
}

void TClienteCadastroView::CarregaCliente(const foundation::ICliente& c) {
    ID = c.GetID();
    // Kept unchanged until the save, which sends it back with the record.
    Versao = c.GetVersao();
    MostraParte({c.GetCNPJ(), c.GetCPF(), c.GetIE(), c.GetRazao(), c.GetFantasia(), c.GetLogradouro(), c.GetNumero(),
                 c.GetBairro(), c.GetComplemento(), c.GetCEP(), c.GetUF(), c.GetMunicipio(), c.GetCodMunic(),
                 c.GetTel1(), c.GetEmail()});
    {
        // Selecting the stored code fires the change signal, and without the flag each loaded
        // client would be marked as chosen by hand.
        AjustandoIndIE = true;
        TKovrComboQt ind(ComboBoxIndIEDest);
        Kovr->SelecionaComboCodigo(ind, c.GetIndIEDest());
        AjustandoIndIE = false;
    }
    // A stored code that differs from the suggestion is taken as a deliberate choice and is
    // protected. If 9 is stored and the fields suggest 2, the 9 stays. This has to follow
    // MostraParte, because the suggestion is worked out from the fields it fills.
    IndIEManual = c.GetIndIEDest() != IndicadorSugerido();
    EditTel02->setText(Q(Kovr->FormataTelefone(c.GetTel2())));
    if (c.GetNascimento() > 0) dtpNascimento->setDate(DataQt(c.GetNascimento()));
    EditLimite->setText(FormataMoeda(c.GetLimite(), 2, true));
    // The comparison ignores case, so a status stored in capitals still finds its item.
    ComboBoxEstadoCivil->setCurrentIndex(ComboBoxEstadoCivil->findText(Q(c.GetEstadoCivil()), Qt::MatchFixedString));
    // Line breaks become single characters here, and filling the field also refreshes the
    // remaining count through its change signal.
    MemoObs->setPlainText(Q(Kovr->BarraParaLinhas(c.GetObs())).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

// The first matching case wins. Without a state there is nothing to validate against, and -1 tells
// DefineIndIEDest to leave the box alone. With a state, "ISENTO" gives 2 and a registration valid
// for that state gives 1. An empty or invalid registration leaves the decision to the CNPJ: 2 when
// it is valid, 9 when it is not.
int TClienteCadastroView::IndicadorSugerido() {
    const std::string uf = S(ComboBoxUF->currentText().trimmed());
    if (uf.empty()) return -1;
    const std::string ie = Kovr->LimpaDocumento(S(EditIE->text()));
    if (ie == "ISENTO") return 2;
    if (!ie.empty() && FscTools->ValidaIE(uf, ie)) return 1;
    return CNPJValido() ? 2 : 9;
}

void TClienteCadastroView::DefineIndIEDest(int codigo) {
    // A choice made by hand outranks suggestions, and a negative code means there is none.
    if (IndIEManual || codigo < 0) return;
    AjustandoIndIE = true;
    // Clears the flag on an exception too; if it stayed set, the user's own choices would no
    // longer be noticed.
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{AjustandoIndIE};
    TKovrComboQt c(ComboBoxIndIEDest);
    Kovr->SelecionaComboCodigo(c, codigo);
}

void TClienteCadastroView::ComboBoxIndIEDestChange() {
    // Once set by a choice of the user, the mark keeps later suggestions out.
    if (!AjustandoIndIE) IndIEManual = true;
}

// Builds a new model for each question, carrying the ID being edited, the action and the three
// documents as typed at that moment. Nothing is kept between calls, so the answers follow the
// fields and not the record loaded earlier.
std::shared_ptr<foundation::IClienteModel> TClienteCadastroView::Modelo() {
    auto c = foundation::CriaCliente();
    c->SetID(ID);
    c->SetCNPJ(S(EditCNPJ->text()));
    c->SetCPF(S(EditCPF->text()));
    c->SetIE(S(EditIE->text()));
    auto m = foundation::CriaClienteModel();
    m->entidade(c).acao(Acao);
    return m;
}

bool TClienteCadastroView::ExisteValor(const std::string& coluna, const std::string& valor) {
    return Modelo()->existeValor(coluna, valor);
}

bool TClienteCadastroView::ExisteDocumento() { return Modelo()->existeDoc(); }

// Tests the combination of the three documents first, since that is what stops a save, and marks
// each filled field. When the combination is new, a CNPJ or CPF already in use is marked
// separately, as a hint that does not stop the save. Fields are only marked here, never set back
// to normal.
void TClienteCadastroView::MarcaDuplicados() {
    if (ExisteDocumento()) {
        for (auto* e : {EditCNPJ, EditCPF, EditIE})
            if (!e->text().trimmed().isEmpty()) PintaCampo(e, CorDocumentoInvalido);
        return;
    }
    const std::string cnpj = Kovr->LimpaDocumento(S(EditCNPJ->text()));
    if (!cnpj.empty() && ExisteValor("CNPJ", cnpj)) PintaCampo(EditCNPJ, CorDocumentoInvalido);
    const std::string cpf = Kovr->SoNumeros(S(EditCPF->text()), true);
    if (!cpf.empty() && ExisteValor("CPF", cpf)) PintaCampo(EditCPF, CorDocumentoInvalido);
}

void TClienteCadastroView::EditRazaoExit() {
    // The text is put in order first, so the copy and the duplicate search below work on its final
    // form.
    PadraoTextoExit(EditRazao);
    if (EditFantasia->text().trimmed().isEmpty()) EditFantasia->setText(EditRazao->text());
    const std::string razao = S(EditRazao->text());
    PintaCampo(EditRazao, !razao.empty() && ExisteValor("RAZAO", razao) ? CorDocumentoInvalido : CorDocumentoValido);
    // The trade name may just have been filled from this field, and text set by code causes no
    // loss of focus, so its exit reaction is called by hand.
    EditFantasiaExit();
}

void TClienteCadastroView::EditFantasiaExit() {
    EditFantasia->setText(Q(Kovr->NormalizaTexto(S(EditFantasia->text()), true, 60)));
    // Read back from the field, so the search uses exactly the text it now holds.
    const std::string f = S(EditFantasia->text());
    PintaCampo(EditFantasia, !f.empty() && ExisteValor("FANTASIA", f) ? CorDocumentoInvalido : CorDocumentoValido);
}

void TClienteCadastroView::AposConsultaCNPJ(const foundation::TDadosEmpresa& d) {
    if (d.Abertura > 0) dtpNascimento->setDate(DataQt(d.Abertura));
    // The looked-up data enters the fields without the user leaving them, so the exit reactions
    // for both names are started here.
    EditRazaoExit();
}

// Shows how many of the 1024 characters are left and cuts what goes beyond them, a pasted text
// included.
void TClienteCadastroView::MemoObsChange() {
    const int restam = 1024 - static_cast<int>(MemoObs->toPlainText().size());
    if (restam < 0) {
        // The notes keep at most 1024 characters.
        QString t = MemoObs->toPlainText().left(1024);
        MemoObs->setPlainText(t);
        MemoObs->moveCursor(QTextCursor::End);
        // setPlainText has already called this method again through the change signal. With 1030
        // characters the outer call sees -6 and cuts to 1024, and the inner one writes the label
        // with 0 left, so the outer must not write its own count.
        return;
    }
    LabelObs->setText(
        Q("Observações (Ctrl + Enter quebra a linha): Restam " + Kovr->FormataInteiro(restam) + " caracteres."));
}

// Checks run from the cheapest to the widest: the form of the documents, duplicates, the credit
// limit, the values refused for the shared fields, and last the confirmation about service notes.
// A failed check leaves the screen as typed and writes nothing.
void TClienteCadastroView::btnSalvarClick() {
    if (EditFantasia->text().trimmed().isEmpty()) EditFantasia->setText(EditRazao->text());
    std::string d = Kovr->LimpaDocumento(S(EditCNPJ->text()));
    // An empty CNPJ is accepted. The length test also refuses a valid 11-digit number typed into
    // this field, whatever the check digits say.
    if (!d.empty() && (d.size() != 14 || !FscTools->ValidaDocumento(d, false))) {
        PintaCampo(EditCNPJ, CorDocumentoInvalido);
        Kovr->Aviso("Salvar cliente",
                    "O CNPJ informado não é válido!\r\nConfira o número antes de salvar.");
        EditCNPJ->setFocus();
        return;
    }
    d = Kovr->SoNumeros(S(EditCPF->text()), true);
    // The same rule for the CPF: empty passes, anything else needs 11 digits and a valid number.
    if (!d.empty() && (d.size() != 11 || !FscTools->ValidaDocumento(d, false))) {
        PintaCampo(EditCPF, CorDocumentoInvalido);
        Kovr->Aviso("Salvar cliente",
                    "O CPF informado não é válido!\r\nConfira o número antes de salvar.");
        EditCPF->setFocus();
        return;
    }
    // Runs before the next test because its message sends the user to the fields marked in red.
    MarcaDuplicados();
    // Only the full combination stops the save; a CNPJ or CPF repeated alone has just been marked.
    if (ExisteDocumento()) {
        Kovr->Aviso("Salvar cliente",
                    "Já existe um cliente cadastrado com essa combinação de CNPJ, CPF e IE!\r\n"
                    "Confira os campos em vermelho antes de salvar.");
        return;
    }
    platform::Currency limite;
    // A limit that cannot be read ends the save here, before a record is built.
    if (!telas::LeCampoValor(EditLimite, "Limite", limite)) return;
    // The shared fields are read once, so the values checked on the next line are the same ones
    // stored below.
    const TDadosParte p = LeParte();
    if (RecusaValoresDaSefin(p, "do cliente", "Salvar cliente")) return;
    auto c = foundation::CriaCliente();
    // The whole record is rebuilt from the screen, so a field added to the editor must also be set
    // here to be saved.
    c->SetID(ID);
    c->SetVersao(Versao);
    c->SetCNPJ(p.CNPJ);
    c->SetCPF(p.CPF);
    c->SetIE(p.IE);
    TKovrComboQt ind(ComboBoxIndIEDest);
    c->SetIndIEDest(static_cast<std::int16_t>(Kovr->CodigoCombo(ind)));
    c->SetRazao(p.Razao);
    c->SetFantasia(p.Fantasia);
    c->SetLogradouro(p.Logradouro);
    c->SetNumero(p.Numero);
    c->SetBairro(p.Bairro);
    c->SetComplemento(p.Complemento);
    c->SetCEP(p.CEP);
    c->SetUF(p.UF);
    c->SetMunicipio(p.Municipio);
    c->SetCodMunic(p.CodMunic);
    c->SetTel1(p.Telefone);
    c->SetTel2(S(EditTel02->text()));
    c->SetEmail(p.Email);
    c->SetNascimento(DataKovr(dtpNascimento->date()));
    c->SetLimite(limite);
    c->SetEstadoCivil(S(ComboBoxEstadoCivil->currentText()));
    // The line breaks are turned into the stored form, the reverse of what CarregaCliente does.
    c->SetObs(Kovr->LinhasParaBarra(S(MemoObs->toPlainText())));
    // What the transmission will refuse about this client as a note's taker is said now; the
    // user may keep it so (the note can go without a taker).
    if (const auto recusas = workflow::RecusasDoCliente(*c); !recusas.empty()) {
        std::string texto = "A NFS-e com este cliente como tomador não pode ser transmitida assim:\r\n";
        for (const auto& r : recusas) texto += "\r\n- " + r;
        // Declining moves the focus and ends without saving. A document of 11 or 14 characters
        // counts as present, so the focus goes to the postal code; with another length it goes to
        // the CNPJ.
        if (!Kovr->Confirmacao("Salvar cliente", texto + "\r\n\r\nSalvar assim mesmo?")) {
            // Where the user completes it: the document, else the address.
            const auto doc = c->GetDocumento().size();
            (doc == 11 || doc == 14 ? EditCEP : EditCNPJ)->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    auto controle = foundation::CriaClienteController();
    controle->entidade(c).acao(Acao).reabrirLista(true);
    if (controle->Salvar()) {
        // Taken from the controller because a new client gets its ID in the save; btnFecharClick
        // then passes it on to the list.
        ID = controle->GetID();
        MarcaSalvo();
    }
}

// Passes the current ID along when it asks the controller for the list.
void TClienteCadastroView::btnFecharClick() { foundation::CriaClienteController()->id(ID).AbrirLista(); }

}  // namespace workflow::ui
