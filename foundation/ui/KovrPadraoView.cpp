/*
 * Gives the screens their default protocol answers, their input handlers and their tracking of
 * unsaved changes. The handlers read a control's text, pass it to the global Kovr or FscTools
 * objects and write the result back, so Kovr must exist before they run. Leaving a postal-code
 * edit can go on to a lookup that fills the state and city combos, from a replaceable source
 * shared by all screens or from the database. Change tracking compares each input's present value
 * with the one stored at its last mark.
 */
#include "foundation/ui/KovrPadraoView.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <algorithm>
#include <mutex>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/libBotao.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"

namespace foundation::ui {

namespace {

std::mutex mutexFonte;
TFonteCEP fonteCEP;

std::string S(const QString& q) { return q.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

void PintaControle(QWidget* c, std::uint32_t cor) {
    // The property keeps the colour as the number given, so CorDoControle can return it without
    // reading the style sheet back.
    c->setProperty("kovrCor", static_cast<uint>(cor));
    c->setStyleSheet(QStringLiteral("background-color: %1;").arg(CorBGR(cor).name()));
}

}  // namespace

std::optional<platform::Currency> LeValorDigitado(const QString& Texto) {
    return TextoParaValor(S(Texto));
}

QString TextoDoValor(platform::Currency Valor, int Casas) {
    // Casas outside 0 to 4 is brought to the nearest limit. With 2 the pattern becomes "#,##0.00";
    // with 0 it has no decimal part.
    Casas = std::clamp(Casas, 0, 4);
    std::string padrao = "#,##0";
    if (Casas > 0) padrao += "." + std::string(static_cast<std::size_t>(Casas), '0');
    return Q(platform::FormatCurrency(padrao, Valor.Round(Casas)));
}

void FormataCampoValor(QLineEdit* Edit, int Casas) {
    if (Edit->text().trimmed().isEmpty()) {
        Edit->setText(TextoDoValor(platform::Currency(), Casas));
        return;
    }
    // What cannot be read stays as typed: saving it is refused with a message, it never
    // becomes zero.
    if (const auto v = LeValorDigitado(Edit->text())) Edit->setText(TextoDoValor(*v, Casas));
}

void DefineFonteCEP(TFonteCEP fonte) {
    std::lock_guard<std::mutex> l(mutexFonte);
    fonteCEP = std::move(fonte);
}

TPadraoView::TPadraoView(QWidget* owner) : QWidget(owner) {
    setAutoFillBackground(true);
    // The style sheet gives a screen frame the program's background by this property.
    setProperty("kovrTela", true);
    setAttribute(Qt::WA_StyledBackground, true);
    // The colours now; the rules for the controls (and the Tab order) once the screen has
    // built them: the main window applies the look again then (here it finds none).
    if (Kovr) Kovr->AplicaEstilo(this);
}

void TPadraoView::NaoImplementado(const char* Metodo) {
    // The meta-object gives the class of the actual screen, not this base, so an empty screen
    // asked for GetID reports "foundation::ui::TViewVazia.GetID, não implementado".
    throw platform::EFscException(std::string(metaObject()->className()) + "." + Metodo + ", não implementado");
}

int TPadraoView::GetID() { NaoImplementado("GetID"); }
void TPadraoView::SetID(int) { NaoImplementado("SetID"); }
TAcao TPadraoView::GetAcao() { NaoImplementado("GetAcao"); }
void TPadraoView::SetAcao(TAcao) { NaoImplementado("SetAcao"); }
void TPadraoView::Iniciar() { NaoImplementado("Iniciar"); }

TBotao* TPadraoView::BotaoAtalho(TBotaoAtalho) { return nullptr; }
QWidget* TPadraoView::CampoBusca() { return nullptr; }
QAbstractItemView* TPadraoView::GradeDados() { return nullptr; }
QWidget* TPadraoView::ArvoreNavegacao() { return nullptr; }
bool TPadraoView::SelecionarAnterior() { return false; }
bool TPadraoView::SelecionarProximo() { return false; }

char32_t TPadraoView::PadraoValorKeyPress(char32_t t) { return Kovr->FiltraValor(t); }
char32_t TPadraoView::PadraoNumeroKeyPress(char32_t t) { return Kovr->FiltraNumero(t); }
char32_t TPadraoView::PadraoDocKeyPress(char32_t t) { return Kovr->FiltraDocumento(t); }

void TPadraoView::PadraoFoneExit(QLineEdit* e) { e->setText(Q(Kovr->FormataTelefone(S(e->text())))); }

void TPadraoView::PadraoCNPJ_CPF_Exit(QLineEdit* e) {
    e->setText(Q(Kovr->FormataDocumento(S(e->text()))));
    // The check reads the edit again and so sees the formatted text. Without FscTools the document
    // counts as invalid.
    const bool valido = FscTools && FscTools->ValidaDocumento(S(e->text()), false);
    PintaControle(e, valido ? CorDocumentoValido : CorDocumentoInvalido);
}

std::uint32_t TPadraoView::CorDoControle(QWidget* c) { return c->property("kovrCor").toUInt(); }

void TPadraoView::Normaliza(QWidget* c, bool maiusculas) {
    if (auto* e = qobject_cast<QLineEdit*>(c)) {
        e->setText(Q(Kovr->NormalizaTexto(S(e->text()), maiusculas, 0)));
    } else if (auto* m = qobject_cast<QPlainTextEdit*>(c)) {
        QStringList linhas = m->toPlainText().split(QLatin1Char('\n'));
        // Each line is normalised on its own and rejoined, so the breaks between lines are kept.
        // Setting the whole text back also resets the memo's undo history.
        for (auto& l : linhas) l = Q(Kovr->NormalizaTexto(S(l), maiusculas, 0));
        m->setPlainText(linhas.join(QLatin1Char('\n')));
    } else if (auto* t = qobject_cast<QTextEdit*>(c)) {
        QStringList linhas = t->toPlainText().split(QLatin1Char('\n'));
        for (auto& l : linhas) l = Q(Kovr->NormalizaTexto(S(l), maiusculas, 0));
        t->setPlainText(linhas.join(QLatin1Char('\n')));
    }
}

void TPadraoView::PadraoTextoExit(QWidget* c) { Normaliza(c, true); }
void TPadraoView::PadraoTextoLivreExit(QWidget* c) { Normaliza(c, false); }
void TPadraoView::PadraoNumeroExit(QLineEdit* e) { e->setText(Q(Kovr->SoNumeros(S(e->text()), false))); }
void TPadraoView::PadraoNumeroVazioExit(QLineEdit* e) { e->setText(Q(Kovr->SoNumeros(S(e->text()), true))); }
void TPadraoView::PadraoValorExit(QLineEdit* e) { FormataCampoValor(e, 2); }
void TPadraoView::PadraoValor4Exit(QLineEdit* e) { FormataCampoValor(e, 4); }

char32_t TPadraoView::PadraoComboBoxKeyPress(QComboBox* combo, char32_t t) {
    if (t == U'\r' || t == U'\n') return t;
    if (t == U'\b') {
        // Backspace drops the whole search and the selection, not just the last letter.
        BuscaCombo.clear();
        combo->setCurrentIndex(-1);
        return 0;
    }
    // The search text grows with each key: typing S and then P searches for "S" and then "SP".
    // Returning 0 keeps the combo box from also acting on the key.
    BuscaCombo += S(QString::fromUcs4(&t, 1));
    TKovrComboQt adaptador(combo);
    Kovr->SelecionaCombo(adaptador, BuscaCombo);
    return 0;
}

// BuscaCombo is one text for all combo boxes of the screen; without this, letters typed in the
// previous one would begin the next search.
void TPadraoView::PadraoComboBoxEnter(QComboBox*) { BuscaCombo.clear(); }

void TPadraoView::PadraoColaCNPJ_CPF(QWidget* c) {
    if (auto* e = qobject_cast<QLineEdit*>(c); e && e->text().trimmed().isEmpty()) {
        const std::string texto = Kovr->TextoClipboard();
        if (FscTools && FscTools->ValidaDocumento(texto, false)) e->setText(Q(Kovr->FormataDocumento(texto)));
    }
    // This stands outside the test, so a document left on the clipboard cannot be pasted into the
    // next empty edit too.
    Kovr->CopiaClipboard("");
}

void TPadraoView::PadraoCEP_Exit(QLineEdit* e) {
    const std::string cep = Kovr->SoNumeros(S(e->text()), true);
    e->setText(cep.empty() ? QString() : Q(Kovr->FormataCEP(Kovr->TextoParaInteiro(cep))));
    // The length is taken from the digits, not the number: "01310100" has 8 characters, but as an
    // integer it would lose its leading zero.
    if (cep.size() == 8) BuscaCEP(e, cep);
}

void TPadraoView::BuscaCEP(QLineEdit* e, const std::string& cep) {
    // The combos are found by object name alone: "EditTomadorCEP" gives "Tomador", then
    // "ComboBoxTomadorUF" and "ComboBoxTomadorXMun" or "ComboBoxTomadorMunicipio". Renaming one of
    // them ends the lookup without a message.
    QString base = e->objectName();
    if (base.startsWith(QLatin1String("Edit"))) base = base.mid(4);
    if (base.endsWith(QLatin1String("CEP"))) base.chop(3);
    auto* comboUF = findChild<QComboBox*>(QStringLiteral("ComboBox") + base + QStringLiteral("UF"));
    auto* comboMun = findChild<QComboBox*>(QStringLiteral("ComboBox") + base + QStringLiteral("XMun"));
    if (!comboMun) comboMun = findChild<QComboBox*>(QStringLiteral("ComboBox") + base + QStringLiteral("Municipio"));
    if (!comboUF || !comboMun) return;
    // A city already shown is kept, and the state with it.
    if (!comboMun->currentText().trimmed().isEmpty()) return;

    TFonteCEP fonte;
    {
        // The source is copied under the lock and called after its release, so a slow lookup holds
        // nobody up and the source may itself call DefineFonteCEP without a deadlock.
        std::lock_guard<std::mutex> l(mutexFonte);
        fonte = fonteCEP;
    }
    std::string uf, municipio;
    int cod = 0;
    TKovrComboQt ufs(comboUF), muns(comboMun);
    if (fonte.Busca) {
        if (!fonte.Busca(Kovr->TextoParaInteiro(cep), uf, municipio, cod)) return;
        // The state comes first because the city list is loaded for the state the combo then
        // shows. A failed lookup has returned before this and changes neither combo.
        Kovr->LocalizaCombo(ufs, uf);
        if (fonte.CarregaMunicipios) fonte.CarregaMunicipios(muns, S(comboUF->currentText()));
    } else {
        TKovrDB db;
        if (!db.BuscaCEP(Kovr->TextoParaInteiro(cep), uf, municipio, cod)) return;
        Kovr->LocalizaCombo(ufs, uf);
        db.CarregaComboMunicipios(muns, S(comboUF->currentText()));
    }
    if (cod > 0) Kovr->SelecionaComboCodigo(muns, cod);
    // The name is the fallback when there is no code or the code selected no row. The callback
    // below runs even if neither found a city.
    if (comboMun->currentIndex() < 0) Kovr->LocalizaCombo(muns, municipio);
    if (OnMunicipioSaida) OnMunicipioSaida(comboMun);
}

namespace {

// The value an input control shows, as compared for unsaved changes; false for what is no
// input (labels, buttons, the edit inside a combo box, which its combo box stands for).
bool ValorDoControle(const QWidget* w, QString& valor) {
    if (auto* c = qobject_cast<const QComboBox*>(w)) {
        // Index and text are both compared: typing in an editable combo box can change the text
        // alone, and rows with equal text differ by index.
        valor = QString::number(c->currentIndex()) + QLatin1Char('|') + c->currentText();
        return true;
    }
    if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        if (e->isReadOnly() || qobject_cast<const QComboBox*>(e->parentWidget()) ||
            qobject_cast<const QAbstractSpinBox*>(e->parentWidget()))
            return false;
        valor = e->text();
        return true;
    }
    if (auto* p = qobject_cast<const QPlainTextEdit*>(w)) {
        if (p->isReadOnly()) return false;
        valor = p->toPlainText();
        return true;
    }
    if (auto* t = qobject_cast<const QTextEdit*>(w)) {
        if (t->isReadOnly()) return false;
        valor = t->toPlainText();
        return true;
    }
    if (auto* s = qobject_cast<const QAbstractSpinBox*>(w)) {
        valor = s->text();
        return true;
    }
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        if (!b->isCheckable()) return false;
        valor = b->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    }
    if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        if (!g->isCheckable()) return false;
        valor = g->isChecked() ? QStringLiteral("1") : QStringLiteral("0");
        return true;
    }
    return false;
}

}  // namespace

void TPadraoView::MarcaSalvo(QWidget* Parte) {
    // A full mark forgets all earlier values; a mark of one part replaces only that part's and
    // leaves the others comparable.
    if (!Parte) salvos_.clear();
    QWidget* base = Parte ? Parte : this;
    QString valor;
    // findChildren leaves out the widget it is called on, so a Parte that is itself an input is
    // stored here.
    if (Parte && ValorDoControle(Parte, valor)) salvos_[Parte] = valor;
    for (const QWidget* w : base->findChildren<QWidget*>())
        if (ValorDoControle(w, valor)) salvos_[w] = valor;
    vigia_ = true;
}

bool TPadraoView::TemAlteracoes() {
    // DescartaAlteracoes clears only this flag. The stored values remain, so a later mark of one
    // part makes the older marks of the others count again.
    if (!vigia_) return false;
    QString valor;
    for (const QWidget* w : findChildren<QWidget*>()) {
        auto it = salvos_.find(w);
        // A control made after the mark holds nothing the user typed before it.
        if (it == salvos_.end()) continue;
        if (ValorDoControle(w, valor) && valor != it->second) return true;
    }
    return false;
}

bool TPadraoView::PintaLinhaGrid(bool Selecionada, std::uint32_t Cor, std::uint32_t CorDestaque, std::uint32_t& Fundo,
                                 std::uint32_t& Fonte) {
    // Fundo and Fonte are left untouched here, so the caller must keep its own colours on false.
    if (Cor == clDefault) return false;
    if (Selecionada) {
        Fundo = CorDestaque;
        Fonte = 0xFFFFFF;
    } else {
        Fundo = Cor;
        Fonte = CorDestaque;
    }
    return true;
}

// Only Iniciar is overridden, so the other protocol operations still raise.
TViewVazia::TViewVazia(QWidget* owner, TPagina Pagina) : TPadraoView(owner), pagina_(Pagina) {
    setObjectName(QStringLiteral("View%1").arg(NumeroDaPagina(Pagina)));
}

// A child widget created after its parent is visible stays hidden until it is shown.
void TViewVazia::Iniciar() { show(); }

}  // namespace foundation::ui
