/*
 * Fills, checks and reads back the fields that describe one party, and leaves a few virtual steps
 * for the derived screens to change. Typing switches the lookup buttons on and off, while leaving
 * a field formats it and colours it as valid or not. Most paths that change the UF end in
 * EditIEExit, because both the verdict on the state registration and the IE indicator depend on
 * the UF. Data enters through MostraParte or one of the three lookups and leaves through LeParte,
 * which reads the controls themselves. The lookups overwrite a field only when the answer has a
 * value for it.
 */
#include "workflow/ui/view_parte.h"

#include "nfse_model/FscNFSeXRegrasSefin.h"

#include <QGridLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "platform/Text.h"
#include "workflow/ui/KovrSeletorMunicipio.h"
#include "workflow/ui/view_cadastros_comum.h"

namespace workflow::ui {

using foundation::FscTools;
using foundation::Kovr;
using foundation::ui::CorDocumentoInvalido;
using foundation::ui::CorDocumentoValido;
using foundation::ui::TKovrComboQt;

namespace {

QComboBox* Combo(QWidget* dono, const char* nome) {
    auto* c = new QComboBox(dono);
    c->setObjectName(nome);
    c->setEditable(false);
    c->setMaxVisibleItems(16);
    return c;
}

}  // namespace

// The order matters: the control pointers have no initial value, so CriaCampos must run before
// anything that touches them. Municipios is created last, so nothing before LigaMunicipioEBuscas
// may use it. The three lookup buttons start disabled because the change handlers that enable them
// run only once some text changes. Laying out the block and loading the UF list are left to the
// derived screen.
TParteView::TParteView(QWidget* owner) : TPadraoView(owner) {
    CriaCampos();
    for (auto* b : {btnBuscaCNPJ, btnBuscaCEPLogr, btnBuscaCep}) b->setEnabled(false);
    CarregaIndicadores();
    FiltraDigitacao();
    LigaReacoes();
    LigaMunicipioEBuscas();
}

void TParteView::CriaCampos() {
    EditCNPJ = NovoEdit(this, "EditCNPJ", 30);
    btnBuscaCNPJ = BotaoImagem(this, "btnBuscaCNPJ", QStringLiteral("Buscar dados de uma empresa pelo CNPJ"), imgBusca);
    EditCPF = NovoEdit(this, "EditCPF", 30);
    EditIE = NovoEdit(this, "EditIE", 30);
    ComboBoxIndIEDest = Combo(this, "ComboBoxIndIEDest");
    EditRazao = NovoEdit(this, "EditRazao", 60);
    EditFantasia = NovoEdit(this, "EditFantasia", 60);
    EditLogradouro = NovoEdit(this, "EditLogradouro", 60);
    btnBuscaCEPLogr =
        BotaoImagem(this, "btnBuscaCEPLogr", QStringLiteral("Busca o CEP pelo nome do logradouro"), imgBusca);
    EditNumero = NovoEdit(this, "EditNumero", 60);
    EditBairro = NovoEdit(this, "EditBairro", 60);
    EditComplemento = NovoEdit(this, "EditComplemento", 60);
    EditCEP = NovoEdit(this, "EditCEP", 9);
    btnBuscaCep = BotaoImagem(this, "btnBuscaCep", QStringLiteral("Busca endereço pelo CEP"), imgBusca);
    ComboBoxUF = Combo(this, "ComboBoxUF");
    ComboBoxMunicipio = Combo(this, "ComboBoxMunicipio");
    LabelCodMunicValor = new QLabel(QStringLiteral("0000000"), this);
    LabelCodMunicValor->setObjectName("LabelCodMunicValor");
    LabelCodMunicValor->setAlignment(Qt::AlignCenter);
    LabelCodMunicValor->setStyleSheet(
        QStringLiteral("background-color: #000080; color: white; font-size: 13pt; font-weight: bold;"));
    LabelCodMunicValor->setMinimumHeight(26);
    EditTel01 = NovoEdit(this, "EditTel01", 30);
    EditEmail = NovoEdit(this, "EditEmail", 60);
    EditEmail->setProperty("kovrCaixaLivre", true);
}

// The filters act key by key and only narrow what can be typed. Whether the whole text is a valid
// document is decided when the field is left.
void TParteView::FiltraDigitacao() {
    FiltraTeclas(EditCNPJ, [this](char32_t t) { return PadraoDocKeyPress(t); });
    FiltraTeclas(EditCPF, [this](char32_t t) { return PadraoDocKeyPress(t); });
    FiltraTeclas(EditIE, [this](char32_t t) {
        // "ISENTO" is also typed here: letters pass, the IE rule decides.
        return (t >= U'a' && t <= U'z') || (t >= U'A' && t <= U'Z') ? PadraoDocKeyPress(t) : PadraoNumeroKeyPress(t);
    });
    // The hyphen is let through before the numeric filter is asked, so a CEP can be typed with its
    // separator, as in "01234-567".
    FiltraTeclas(EditCEP, [this](char32_t t) { return t == U'-' ? t : PadraoNumeroKeyPress(t); });
    FiltraTeclas(EditTel01, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
}

// The lambdas call the handlers through this when the event happens, so an override of
// EditRazaoExit or EditFantasiaExit in a derived screen is the one that runs. Changes only switch
// buttons; text is rewritten on leaving, so the cursor is not disturbed while the user types.
void TParteView::LigaReacoes() {
    connect(EditCNPJ, &QLineEdit::textChanged, this, [this] { EditCNPJChange(); });
    connect(EditCEP, &QLineEdit::textChanged, this, [this] { EditCEPChange(); });
    connect(EditLogradouro, &QLineEdit::textChanged, this, [this] { EditLogradouroChange(); });
    // The neighbourhood shares the street's handler because the search for a CEP by street needs
    // both fields filled.
    connect(EditBairro, &QLineEdit::textChanged, this, [this] { EditLogradouroChange(); });
    AoSair(EditCNPJ, [this] { EditCNPJExit(); });
    AoSair(EditCPF, [this] { EditCPFExit(); });
    AoSair(EditIE, [this] { EditIEExit(); });
    AoSair(EditRazao, [this] { EditRazaoExit(); });
    AoSair(EditFantasia, [this] { EditFantasiaExit(); });
    AoSair(EditNumero, [this] { EditNumeroExit(); });
    AoSair(EditLogradouro, [this] { PadraoTextoExit(EditLogradouro); });
    AoSair(EditBairro, [this] { PadraoTextoExit(EditBairro); });
    AoSair(EditComplemento, [this] { PadraoTextoExit(EditComplemento); });
    AoSair(EditCEP, [this] {
        PadraoCEP_Exit(EditCEP);
        ComboBoxMunicipioExit();
    });
    AoSair(EditTel01, [this] { PadraoFoneExit(EditTel01); });
    AoSair(EditEmail, [this] {
        // Lower case is applied after the normalisation, so the result is lower case whatever
        // letter case the normalisation gives.
        EditEmail->setText(Q(platform::Utf8Lower(Kovr->NormalizaTexto(S(EditEmail->text()), false, 60))));
    });
    AoEntrar(EditCNPJ, [this] {
        // ColaDocumento is asked at each entry, not once at construction, so a derived screen may
        // answer according to its current state. The base answer is false, which turns the paste
        // off.
        if (ColaDocumento()) PadraoColaCNPJ_CPF(EditCNPJ);
    });
    AoEntrar(EditCPF, [this] {
        if (ColaDocumento()) PadraoColaCNPJ_CPF(EditCPF);
    });
}

void TParteView::LigaMunicipioEBuscas() {
    // A UF or municipality chosen in the list acts at once, as leaving the combo does.
    Municipios = new telas::TSeletorMunicipio(
        ComboBoxUF, ComboBoxMunicipio, telas::TSeletorMunicipio::TRecarga::MantemMunicipio, telas::TSaida::Qualquer);
    // The code label is refreshed first, as the municipality list depends on the UF. Then the IE
    // rule runs again, because the same registration can be valid in one UF and invalid in
    // another.
    Municipios->AposUF = [this] {
        ComboBoxMunicipioExit();
        EditIEExit();
    };
    Municipios->AposMunicipio = [this] { ComboBoxMunicipioExit(); };
    OnMunicipioSaida = [this](QComboBox*) { ComboBoxMunicipioExit(); };

    btnBuscaCNPJ->OnClick = [this] { btnBuscaCNPJClick(); };
    btnBuscaCep->OnClick = [this] { btnBuscaCepClick(); };
    btnBuscaCEPLogr->OnClick = [this] { btnBuscaCEPLogrClick(); };
}

// This body runs before the QWidget base deletes the child controls, so the hooks are released
// while the fields they refer to still exist. The reactions capture this and must not outlive the
// screen.
TParteView::~TParteView() { DesligaGanchos(this); }

// The grid has twelve equal columns and the spans of each row add up to twelve: row 3, for
// instance, is 4 + 2 + 1 + 3 + 2. Rows 0 to 4 are taken, so a derived screen adds its own from row
// 5 on. The returned grid has no parent yet; the caller must place it in a layout or widget.
QGridLayout* TParteView::MontaBloco(QWidget* p) {
    auto* g = new QGridLayout();
    g->setHorizontalSpacing(8);
    g->setVerticalSpacing(6);
    g->addWidget(CampoRotulado(p, QStringLiteral("CNPJ"), EditCNPJ, btnBuscaCNPJ), 0, 0, 1, 3);
    g->addWidget(CampoRotulado(p, QStringLiteral("CPF"), EditCPF), 0, 3, 1, 3);
    g->addWidget(CampoRotulado(p, QStringLiteral("IE"), EditIE), 0, 6, 1, 3);
    g->addWidget(CampoRotulado(p, QStringLiteral("Indicador da IE"), ComboBoxIndIEDest), 0, 9, 1, 3);
    g->addWidget(CampoRotulado(p, QStringLiteral("Razão"), EditRazao), 1, 0, 1, 6);
    g->addWidget(CampoRotulado(p, QStringLiteral("Fantasia"), EditFantasia), 1, 6, 1, 6);
    g->addWidget(CampoRotulado(p, QStringLiteral("Logradouro"), EditLogradouro, btnBuscaCEPLogr), 2, 0, 1, 6);
    g->addWidget(CampoRotulado(p, QStringLiteral("Número"), EditNumero), 2, 6, 1, 2);
    g->addWidget(CampoRotulado(p, QStringLiteral("Bairro"), EditBairro), 2, 8, 1, 4);
    g->addWidget(CampoRotulado(p, QStringLiteral("Complemento"), EditComplemento), 3, 0, 1, 4);
    g->addWidget(CampoRotulado(p, QStringLiteral("CEP"), EditCEP, btnBuscaCep), 3, 4, 1, 2);
    g->addWidget(CampoRotulado(p, QStringLiteral("UF"), ComboBoxUF), 3, 6, 1, 1);
    g->addWidget(CampoRotulado(p, QStringLiteral("Município"), ComboBoxMunicipio), 3, 7, 1, 3);
    g->addWidget(CampoRotulado(p, QStringLiteral("Código Município"), LabelCodMunicValor), 3, 10, 1, 2);
    g->addWidget(CampoRotulado(p, QStringLiteral("Telefone Principal"), EditTel01), 4, 0, 1, 4);
    g->addWidget(CampoRotulado(p, QStringLiteral("Email"), EditEmail), 4, 4, 1, 8);
    for (int c = 0; c < 12; ++c) g->setColumnStretch(c, 1);
    return g;
}

// Unlike the indicators, the UF list is not loaded by the constructor, so the derived screen has
// to ask for it.
void TParteView::CarregaUFs() { Municipios->CarregaUFs(); }

void TParteView::CarregaIndicadores() {
    // Filling the list is no choice of the user.
    const QSignalBlocker bloqueio(ComboBoxIndIEDest);
    ComboBoxIndIEDest->clear();
    ComboBoxIndIEDest->addItem(QStringLiteral("Contribuinte"), 1);
    ComboBoxIndIEDest->addItem(QStringLiteral("Isento"), 2);
    ComboBoxIndIEDest->addItem(QStringLiteral("Não Contribuinte"), 9);
    // No indicator is selected until the IE rule or the screen chooses one; otherwise the first
    // item, "Contribuinte", could pass for a choice.
    ComboBoxIndIEDest->setCurrentIndex(-1);
}

// True means refused, so the caller must stop saving. All six checks run while the array is built,
// and the loop then reports the first refusal in array order. With both the phone and the
// neighbourhood refused, the user hears of the phone now and of the neighbourhood at the next
// attempt. The values tested are those in Dados, not the text on screen, so the caller decides
// what is checked.
bool TParteView::RecusaValoresDaSefin(const TDadosParte& Dados, const std::string& Parte, const std::string& Titulo) {
    const std::pair<std::string, QLineEdit*> recusas[] = {
        {nfse_model::RecusaTelefone("Telefone " + Parte, Dados.Telefone), EditTel01},
        {nfse_model::RecusaTextoSimples("E-mail " + Parte, Dados.Email), EditEmail},
        {nfse_model::RecusaTextoSimples("Logradouro " + Parte, Dados.Logradouro), EditLogradouro},
        {nfse_model::RecusaTextoSimples("Número do endereço " + Parte, Dados.Numero), EditNumero},
        {nfse_model::RecusaTextoSimples("Complemento do endereço " + Parte, Dados.Complemento), EditComplemento},
        {nfse_model::RecusaTextoSimples("Bairro " + Parte, Dados.Bairro), EditBairro},
    };
    for (const auto& [texto, campo] : recusas) {
        if (texto.empty()) continue;
        Kovr->Aviso(Titulo, texto + "\r\nCorrija o campo antes de salvar.");
        campo->setFocus();
        return true;
    }
    return false;
}

bool TParteView::CNPJValido() { return FscTools->ValidaDocumento(S(EditCNPJ->text()), false); }

void TParteView::EditCNPJChange() { btnBuscaCNPJ->setEnabled(CNPJValido()); }
// Only the length is tested: eight characters cover a CEP without its hyphen, nine one with it.
// "0123456" has seven and leaves the button disabled.
void TParteView::EditCEPChange() { btnBuscaCep->setEnabled(EditCEP->text().size() > 7); }
void TParteView::EditLogradouroChange() {
    btnBuscaCEPLogr->setEnabled(!EditLogradouro->text().trimmed().isEmpty() && !EditBairro->text().trimmed().isEmpty());
}

// The length of the cleaned document decides which field it belongs to. Eleven characters are a
// CPF: it is written formatted in EditCPF, and EditCNPJ is emptied and loses its colour. Fourteen
// stay here and are formatted. An invalid document keeps the text as typed, so the user can
// correct it. AposCNPJ runs in every case, after the move, so an override finds the fields in
// their final state.
void TParteView::EditCNPJExit() {
    const std::string d = Kovr->LimpaDocumento(S(EditCNPJ->text()));
    if (FscTools->ValidaDocumento(d, true)) {
        if (d.size() == 11) {
            EditCPF->setText(Q(Kovr->FormataDocumento(d)));
            PintaCampo(EditCPF, CorDocumentoValido);
            EditCNPJ->clear();
            PintaCampo(EditCNPJ, 0);
        } else if (d.size() == 14) {
            EditCNPJ->setText(Q(Kovr->FormataDocumento(d)));
            PintaCampo(EditCNPJ, CorDocumentoValido);
        }
    } else {
        PintaCampo(EditCNPJ, CorDocumentoInvalido);
    }
    AposCNPJ();
}

// The mirror of EditCNPJExit: fourteen characters go to the CNPJ field and eleven stay. Writing
// EditCNPJ also fires its change handler, which updates the company lookup button.
void TParteView::EditCPFExit() {
    const std::string d = Kovr->LimpaDocumento(S(EditCPF->text()));
    if (FscTools->ValidaDocumento(d, true)) {
        if (d.size() == 14) {
            EditCNPJ->setText(Q(Kovr->FormataDocumento(d)));
            PintaCampo(EditCNPJ, CorDocumentoValido);
            EditCPF->clear();
            PintaCampo(EditCPF, 0);
        } else if (d.size() == 11) {
            EditCPF->setText(Q(Kovr->FormataDocumento(d)));
            PintaCampo(EditCPF, CorDocumentoValido);
        }
    } else {
        PintaCampo(EditCPF, CorDocumentoInvalido);
    }
    AposCPF();
}

// The value is the code stored with the item, not its row: "Não Contribuinte" has code 9 but
// stands in the third row.
void TParteView::DefineIndicador(int codigo) {
    TKovrComboQt c(ComboBoxIndIEDest);
    Kovr->SelecionaComboCodigo(c, codigo);
}

// Without a UF the registration cannot be judged, so the colour is removed and the indicator stays
// as it was. With a UF, a valid IE gives 1 and "ISENTO" gives 2. An empty or invalid IE gives 2
// when the CNPJ field holds a valid document and 9 when it does not. A CPF typed in the CNPJ field
// has been moved out by the time it is left, so a person without an IE ends with 9.
void TParteView::EditIEExit() {
    const std::string ie = Kovr->LimpaDocumento(S(EditIE->text()));
    const std::string uf = S(ComboBoxUF->currentText().trimmed());
    if (uf.empty()) {
        PintaCampo(EditIE, 0);
        return;
    }
    if (ie.empty()) {
        PintaCampo(EditIE, 0);
        DefineIndicador(CNPJValido() ? 2 : 9);
        return;
    }
    if (ie == "ISENTO") {
        PintaCampo(EditIE, CorDocumentoValido);
        DefineIndicador(2);
        return;
    }
    if (FscTools->ValidaIE(uf, ie)) {
        PintaCampo(EditIE, CorDocumentoValido);
        DefineIndicador(1);
    } else {
        PintaCampo(EditIE, CorDocumentoInvalido);
        DefineIndicador(CNPJValido() ? 2 : 9);
    }
    AposIEPreenchida();
}

// The text is normalised before the copy, so both fields receive the same form. A trade name
// already filled is not overwritten.
void TParteView::EditRazaoExit() {
    if (EditFantasia->text().trimmed().isEmpty()) {
        PadraoTextoExit(EditRazao);
        EditFantasia->setText(EditRazao->text());
    }
}

void TParteView::EditFantasiaExit() { PadraoTextoExit(EditFantasia); }

void TParteView::EditNumeroExit() {
    PadraoTextoExit(EditNumero);
    // Tested after the normalisation, so a number made only of spaces also becomes "S/N".
    if (EditNumero->text().trimmed().isEmpty()) EditNumero->setText(QStringLiteral("S/N"));
}

void TParteView::ComboBoxUFExit() { Municipios->UFEscolhida(); }

// The label only displays the code; LeParte takes it from the combo. Code that changes the
// selection must call this to keep the two in step.
void TParteView::ComboBoxMunicipioExit() {
    TKovrComboQt c(ComboBoxMunicipio);
    LabelCodMunicValor->setText(QString::number(Kovr->CodigoCombo(c)));
}

// The zero stands where a municipality code could be given, so the choice rests on the name. The
// IE rule runs last because it reads the UF just selected.
void TParteView::DefineUFMunicipio(const std::string& uf, const std::string& municipio) {
    Municipios->Define(uf, 0, municipio);
    ComboBoxMunicipioExit();
    EditIEExit();
}

// The CNPJ and the IE are written before DefineUFMunicipio, because the IE rule it runs reads
// both. That rule also sets the IE indicator, so a screen that wants a stored indicator must set
// it after this call.
void TParteView::MostraParte(const TDadosParte& d) {
    EditCNPJ->setText(Q(d.CNPJ.empty() ? std::string() : Kovr->FormataDocumento(d.CNPJ)));
    EditCPF->setText(Q(d.CPF.empty() ? std::string() : Kovr->FormataDocumento(d.CPF)));
    EditIE->setText(Q(d.IE));
    EditRazao->setText(Q(d.Razao));
    EditFantasia->setText(Q(d.Fantasia));
    EditLogradouro->setText(Q(d.Logradouro));
    EditNumero->setText(Q(d.Numero));
    EditBairro->setText(Q(d.Bairro));
    EditComplemento->setText(Q(d.Complemento));
    EditCEP->setText(Q(Kovr->FormataCEP(d.CEP)));
    DefineUFMunicipio(d.UF, d.Municipio);
    EditTel01->setText(Q(Kovr->FormataTelefone(d.Telefone)));
    EditEmail->setText(Q(d.Email));
}

TDadosParte TParteView::LeParte() const {
    TDadosParte d;
    d.CNPJ = S(EditCNPJ->text());
    d.CPF = S(EditCPF->text());
    d.IE = S(EditIE->text());
    d.Razao = S(EditRazao->text());
    d.Fantasia = S(EditFantasia->text());
    d.Logradouro = S(EditLogradouro->text());
    d.Numero = S(EditNumero->text());
    d.Bairro = S(EditBairro->text());
    d.Complemento = S(EditComplemento->text());
    d.CEP = Kovr->TextoParaInteiro(S(EditCEP->text()));
    d.UF = S(ComboBoxUF->currentText());
    d.Municipio = S(ComboBoxMunicipio->currentText());
    TKovrComboQt mun(ComboBoxMunicipio);
    // A negative code, which would mean no usable selection, becomes 0, the value TDadosParte uses
    // for none.
    d.CodMunic = std::max(0, Kovr->CodigoCombo(mun));
    d.Telefone = S(EditTel01->text());
    d.Email = S(EditEmail->text());
    return d;
}

// The CNPJ is copied before the busy call, so the lookup works on a string and touches no control.
// Empty answers are skipped: if only the name and the street come back, the phone and e-mail
// already typed remain. The IE rule runs once more at the end, so it also covers anything
// AposConsultaCNPJ changes in the fields.
void TParteView::btnBuscaCNPJClick() {
    foundation::TDadosEmpresa d = FscTools->NovoDadosEmpresa();
    const std::string cnpj = S(EditCNPJ->text());
    foundation::Dialogos()->ExecutaOcupado("Consultando o CNPJ...", [&] { FscTools->ConsultaCNPJ(cnpj, d); });
    auto poe = [](QLineEdit* e, const std::string& v) {
        if (!v.empty()) e->setText(Q(v));
    };
    poe(EditRazao, d.Razao);
    poe(EditFantasia, d.Fantasia);
    poe(EditLogradouro, d.Logradouro);
    poe(EditNumero, d.Numero);
    poe(EditComplemento, d.Complemento);
    poe(EditBairro, d.Bairro);
    if (d.CEP > 0) EditCEP->setText(Q(Kovr->FormataCEP(d.CEP)));
    if (!d.UF.empty()) DefineUFMunicipio(d.UF, d.Municipio);
    if (!d.Telefone.empty()) EditTel01->setText(Q(Kovr->FormataTelefone(d.Telefone)));
    poe(EditEmail, d.Email);
    AposConsultaCNPJ(d);
    EditIEExit();
}

// The answer fills the street, neighbourhood, UF and municipality. The number and complement are
// left alone, since a CEP does not determine them.
void TParteView::btnBuscaCepClick() {
    foundation::TDadosEmpresa d = FscTools->NovoDadosEmpresa();
    const std::string cep = S(EditCEP->text());
    foundation::Dialogos()->ExecutaOcupado("Consultando o CEP...", [&] { FscTools->ConsultaCEP(cep, d); });
    if (!d.Logradouro.empty()) EditLogradouro->setText(Q(d.Logradouro));
    if (!d.Bairro.empty()) EditBairro->setText(Q(d.Bairro));
    if (!d.UF.empty()) DefineUFMunicipio(d.UF, d.Municipio);
    EditIEExit();
}

// The reverse search starts from the selected municipality and UF and the typed street and
// neighbourhood. Writing the CEP found also fires EditCEPChange, so the search by CEP becomes
// available.
void TParteView::btnBuscaCEPLogrClick() {
    foundation::TDadosEmpresa d = FscTools->NovoDadosEmpresa();
    const std::string municipio = S(ComboBoxMunicipio->currentText()), logradouro = S(EditLogradouro->text()),
                      uf = S(ComboBoxUF->currentText()), bairro = S(EditBairro->text());
    foundation::Dialogos()->ExecutaOcupado("Consultando o CEP...",
                                           [&] { FscTools->ConsultaCEP(municipio, logradouro, uf, bairro, d); });
    if (!d.Logradouro.empty()) EditLogradouro->setText(Q(d.Logradouro));
    if (!d.Bairro.empty()) EditBairro->setText(Q(d.Bairro));
    if (!d.UF.empty()) DefineUFMunicipio(d.UF, d.Municipio);
    if (d.CEP > 0) EditCEP->setText(Q(Kovr->FormataCEP(d.CEP)));
    EditIEExit();
}

}  // namespace workflow::ui
