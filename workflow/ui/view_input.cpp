/*
 * Two modal dialogs ask for one line of text or one amount, and two functions run them for the
 * dialog layer. Each function builds its dialog on the stack, fills it, blocks in exec() and
 * writes to the caller's reference after a confirmed close. Confirmado carries that answer:
 * btnOKClick sets it once the input passes its check, so closing the dialog any other way leaves
 * the caller's variable as it was. The text dialog also holds its content in one letter case, both
 * while typing and when text is set by code.
 */
#include "workflow/ui/view_input.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/libBotao.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "workflow/ui/KovrTelasApoio.h"

namespace workflow::ui {

using namespace telas;

using platform::Currency;

namespace {

// Goes through the core object when it exists and straight to the dialog layer when Kovr is null,
// so a refused input is reported in both cases.
void Aviso(const std::string& Titulo, const std::string& Texto) {
    if (foundation::Kovr)
        foundation::Kovr->Aviso(Titulo, Texto);
    else
        foundation::Dialogos()->Mensagem("Aviso:", Titulo, Texto, foundation::TIconeDialogo::Aviso);
}

QWidget* JanelaAtiva() { return foundation::ui::PaiDosDialogos(); }

}  // namespace

// --- Text -------------------------------------------------------------------------------------

TInputTextoView::TInputTextoView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InputTextoView"));
    setWindowTitle(QStringLiteral("Digite um texto"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    LabelDescr = new QLabel(QStringLiteral("Descrição"), this);
    LabelDescr->setObjectName(QStringLiteral("LabelDescr"));
    auto* linha = new QHBoxLayout;
    EditDescr = new QLineEdit(this);
    EditDescr->setObjectName(QStringLiteral("EditDescr"));
    EditDescr->setProperty("kovrCaixaLivre", true);  // the form keeps the case it was given
    EditDescr->setMinimumHeight(28);
    btnOK = CriaBotao(this, "btnOK", QStringLiteral("OK"), 0);
    btnOK->setMinimumWidth(90);
    btnOK->OnClick = [this] { btnOKClick(); };
    linha->addWidget(EditDescr, 1);
    linha->addWidget(btnOK);
    layout->addWidget(LabelDescr);
    layout->addLayout(linha);
    // textEdited reports typing and not setText, so the setText below does not call this handler
    // again. For the same reason SetTexto and SetMinusculas convert the case themselves.
    connect(EditDescr, &QLineEdit::textEdited, this, [this](const QString& t) {
        const QString c = minusculas_ ? t.toLower() : t.toUpper();
        if (c == t) return;
        // setText sends the cursor to the end, so its place is kept and put back. Typing "b"
        // between the letters of "AC" gives "AbC", then "ABC" with the cursor still after the B.
        const int pos = EditDescr->cursorPosition();
        EditDescr->setText(c);
        EditDescr->setCursorPosition(pos);
    });
    AoSair(EditDescr, [this] { EditDescrExit(); });
    // Enter in the field confirms at once (it does not move on to the button first).
    EditDescr->setProperty("kovrEnterConfirma", true);
    connect(EditDescr, &QLineEdit::returnPressed, this, [this] { btnOKClick(); });
    foundation::ui::AplicaEstilo(this);
    TamanhoProjetado(this, {472, 108});
}

void TInputTextoView::SetTitulo(const std::string& Titulo) {
    // The title says what is asked; the line above the field, what to do.
    setWindowTitle(Q(Titulo));
    LabelDescr->setText(QStringLiteral("Digite e tecle Enter para confirmar:"));
}

void TInputTextoView::SetMinusculas(bool Minusculas) {
    minusculas_ = Minusculas;
    // Text already in the field is converted too, so this may be called before or after SetTexto.
    EditDescr->setText(Minusculas ? EditDescr->text().toLower() : EditDescr->text().toUpper());
}

void TInputTextoView::SetSenha(bool Senha) {
    EditDescr->setEchoMode(Senha ? QLineEdit::Password : QLineEdit::Normal);
    // 35 is the character code of "#". Without a mask the field's own sheet is emptied, which
    // drops the rule again.
    EditDescr->setStyleSheet(Senha ? QStringLiteral("QLineEdit { lineedit-password-character: 35; }") : QString());
    // The edit already takes the dialog's style sheet, whose rules it keeps until it is
    // polished again: a sheet of its own reaches its mask character only after that and a
    // style change (which reads the character again).
    EditDescr->style()->unpolish(EditDescr);
    EditDescr->style()->polish(EditDescr);
    QEvent mudou(QEvent::StyleChange);
    QCoreApplication::sendEvent(EditDescr, &mudou);
}

void TInputTextoView::SetTexto(const std::string& Texto) {
    const QString t = Q(Texto);
    EditDescr->setText(minusculas_ ? t.toLower() : t.toUpper());
}

std::string TInputTextoView::GetTexto() const { return platform::Trim(S(EditDescr->text())); }

void TInputTextoView::EditDescrExit() {
    const QString n = Q(foundation::NormalizaTexto(S(EditDescr->text()), false, 0));
    // Written back only when normalising changed something, since setText would move the cursor
    // and clear the undo history for nothing.
    if (n != EditDescr->text()) EditDescr->setText(n);
}

void TInputTextoView::btnOKClick() {
    // Enter confirms while the field still has the focus, so the clean-up tied to leaving it may
    // not have run yet.
    EditDescrExit();
    // GetTexto trims, so a text of spaces alone counts as empty here. When Obrigatorio is false an
    // empty text is confirmed like any other.
    if (Obrigatorio && GetTexto().empty()) {
        Aviso("Texto obrigatório", "Informe a descrição do item!");
        return;
    }
    // Set before accept(), which ends exec(); InformaTextoForm looks at this flag and not at the
    // dialog's result code.
    Confirmado = true;
    accept();
}

// --- Value ------------------------------------------------------------------------------------

TInputValorView::TInputValorView(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InputValorView"));
    setWindowTitle(QStringLiteral("Digite um valor"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 8, 12, 8);
    LabelValor = new QLabel(QStringLiteral("Valor"), this);
    LabelValor->setObjectName(QStringLiteral("LabelValor"));
    EditValor = new QLineEdit(QStringLiteral("0,00"), this);
    EditValor->setObjectName(QStringLiteral("EditValor"));
    EditValor->setAlignment(Qt::AlignRight);
    QFont f = EditValor->font();
    f.setPointSize(f.pointSize() + 4);
    EditValor->setFont(f);
    EditValor->setMinimumHeight(30);
    FiltraTeclas(EditValor, [](char32_t t) { return foundation::FiltraValor(t); });
    AoSair(EditValor, [this] { EditValorExit(); });
    btnOK = CriaBotao(this, "btnOK", QStringLiteral("OK"), 0);
    btnOK->OnClick = [this] { btnOKClick(); };
    layout->addWidget(LabelValor);
    layout->addWidget(EditValor);
    layout->addWidget(btnOK);
    foundation::ui::AplicaEstilo(this);
    TamanhoProjetado(this, {127, 114});
}

void TInputValorView::SetTitulo(const std::string& Titulo) {
    setWindowTitle(Q(Titulo));
    LabelValor->setText(Q(Titulo));
    const int margem = layout()->contentsMargins().left();
    // The left margin is counted twice to stand for both sides, which the constructor makes equal.
    // A label 200 pixels wide needs 200 + 2 * 12 = 224. The form grows to that if it is narrower,
    // keeps its height, and is not made smaller for a short title.
    const int precisa = QFontMetrics(LabelValor->font()).horizontalAdvance(LabelValor->text()) + 2 * margem;
    if (precisa > width()) TamanhoProjetado(this, {precisa, height()});
}

void TInputValorView::SetValor(Currency Valor) {
    // Rounds and formats with the current Decimais, so that must be set first; changing it later
    // does not rewrite the text already shown.
    EditValor->setText(FormataMoeda(Valor.Round(Decimais), Decimais, true));
}

Currency TInputValorView::GetValor() const { return LeMoeda(EditValor->text()).value_or(Currency()); }

void TInputValorView::EditValorExit() { ReformataMoeda(EditValor, Decimais); }

void TInputValorView::btnOKClick() {
    // Text that cannot be read becomes -1, which sends it to the same refusal as zero and negative
    // amounts. "0,00" is refused and "0,01" passes.
    const Currency v = LeMoeda(EditValor->text()).value_or(Currency::FromInt(-1));
    if (v <= Currency()) {
        Aviso("Valor", "Informe um valor maior que zero!");
        return;
    }
    Confirmado = true;
    accept();
}

// --- What the dialog layer shows ------------------------------------------------------------------

bool InformaTextoForm(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas, bool Senha) {
    TInputTextoView form(JanelaAtiva());
    form.SetTitulo(Titulo);
    form.Obrigatorio = Obrigatorio;
    form.SetMinusculas(Minusculas);
    form.SetSenha(Senha);
    form.SetTexto(Texto);
    form.exec();
    if (!form.Confirmado) return false;
    Texto = form.GetTexto();
    return true;
}

bool InformaValorForm(const std::string& Titulo, int Casas, Currency& Valor) {
    TInputValorView form(JanelaAtiva());
    form.SetTitulo(Titulo);
    // Keeps the decimals within 0 to 4: -1 becomes 0 and 7 becomes 4. It comes before SetValor,
    // which formats with it.
    form.Decimais = Casas < 0 ? 0 : Casas > 4 ? 4 : Casas;
    form.SetValor(Valor);
    form.exec();
    if (!form.Confirmado) return false;
    Valor = form.GetValor();
    return true;
}

}  // namespace workflow::ui
