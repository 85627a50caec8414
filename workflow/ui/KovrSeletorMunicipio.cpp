#include "workflow/ui/KovrSeletorMunicipio.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLineEdit>
#include <QToolTip>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"

namespace workflow::ui::telas {

using foundation::ui::TKovrComboQt;

QString DobraNome(const QString& Texto) {
    const QString d = Texto.normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) r.append(c);
    return r.toUpper();
}

TDigitaNome::TDigitaNome(QComboBox* Combo, std::function<QString()> Nome, bool Feminino)
    : QObject(Combo), combo_(Combo), objeto_(Combo), nome_(std::move(Nome)), feminino_(Feminino) {
    setObjectName(QStringLiteral("DigitaNome"));
    // The typed text shows in the combo's own edit; the program's look keeps it so.
    combo_->setProperty("kovrDigitavel", true);
    combo_->setEditable(true);
    combo_->setInsertPolicy(QComboBox::NoInsert);
    QLineEdit* e = combo_->lineEdit();
    e->setCompleter(nullptr);
    e->setCursor(Qt::PointingHandCursor);
    // The edit, made now, sits at the end of the window's focus chain; Tab and Shift+Tab would
    // come back to the combo (its focus proxy) from there. It goes right after its combo, as
    // in a combo made editable before the widgets after it. Qt moves a widget that has a
    // proxy by that proxy's place (here, after itself: a chain with no end), so the edit is
    // moved with no proxy and gets it back at once.
    e->setFocusProxy(nullptr);
    QWidget::setTabOrder(combo_, e);
    e->setFocusProxy(combo_);
    combo_->installEventFilter(this);
    e->installEventFilter(this);
    combo_->view()->installEventFilter(this);
    // A paste (or any edit the keys below do not make) is read as a whole name.
    QObject::connect(e, &QLineEdit::textEdited, this, [this](const QString& t) {
        if (mudando_) return;
        digitado_.clear();
        recusado_.clear();
        if (t.trimmed().isEmpty() || !Digita(t.trimmed())) Mostra();
    });
    QObject::connect(combo_, &QComboBox::currentIndexChanged, this, [this] {
        if (!mudando_) digitado_.clear();
    });
}

int TDigitaNome::Procura(const QString& Texto) const {
    const QString t = DobraNome(Texto);
    if (t.isEmpty()) return -1;
    const int atual = combo_->currentIndex();
    if (atual >= 0 && DobraNome(combo_->itemText(atual)).startsWith(t)) return atual;
    for (int i = 0; i < combo_->count(); ++i)
        if (DobraNome(combo_->itemText(i)) == t) return i;
    for (int i = 0; i < combo_->count(); ++i)
        if (DobraNome(combo_->itemText(i)).startsWith(t)) return i;
    return -1;
}

bool TDigitaNome::Digita(const QString& Texto) {
    const int i = Procura(Texto);
    if (i < 0) {
        Avisa(Texto);
        return false;
    }
    digitado_ = Texto;
    recusado_.clear();
    mudando_ = true;
    combo_->setCurrentIndex(i);
    mudando_ = false;
    Mostra();
    return true;
}

void TDigitaNome::Apaga() {
    if (!recusado_.isEmpty()) {
        recusado_.chop(1);
        if (recusado_.isEmpty()) QToolTip::hideText();
        return;
    }
    if (digitado_.isEmpty()) return;
    digitado_.chop(1);
    while (digitado_.endsWith(QLatin1Char(' '))) digitado_.chop(1);
    if (!digitado_.isEmpty()) Digita(digitado_);
    Mostra();
}

void TDigitaNome::Mostra() {
    QLineEdit* e = combo_->lineEdit();
    if (!e) return;
    mudando_ = true;
    const QString texto = combo_->currentIndex() >= 0 ? combo_->itemText(combo_->currentIndex()) : QString();
    if (e->text() != texto) e->setText(texto);
    mudando_ = false;
    // What was typed before the cursor, the rest of the name selected.
    const int n = static_cast<int>(std::min(digitado_.size(), texto.size()));
    if (digitado_.isEmpty())
        e->selectAll();
    else
        e->setSelection(static_cast<int>(texto.size()), n - static_cast<int>(texto.size()));
}

void TDigitaNome::Avisa(const QString& Texto) {
    const int atual = combo_->currentIndex();
    const QString escolha =
        atual >= 0 ? QStringLiteral("continua ") + combo_->itemText(atual) : QStringLiteral("nada foi escolhido");
    aviso_ = QStringLiteral("%1 %2 começa com \"%3\": %4.")
                 .arg(feminino_ ? QStringLiteral("Nenhuma") : QStringLiteral("Nenhum"), nome_(),
                      Texto.trimmed().toUpper(), escolha);
    QToolTip::showText(combo_->mapToGlobal(QPoint(0, combo_->height())), aviso_, combo_);
}

bool TDigitaNome::eventFilter(QObject* Alvo, QEvent* Evento) {
    // Nothing while the combo is taken apart (it is a plain widget by then).
    if (!qobject_cast<QComboBox*>(objeto_)) return false;
    QLineEdit* e = combo_->lineEdit();
    switch (Evento->type()) {
        case QEvent::FocusIn:
            if (Alvo == combo_) {
                digitado_.clear();
                recusado_.clear();
                aviso_.clear();
            }
            return false;
        case QEvent::FocusOut:
            if (Alvo == combo_) {
                digitado_.clear();
                recusado_.clear();
                Mostra();
                if (e) e->deselect();
            }
            return false;
        case QEvent::MouseButtonPress:
            // A click on the text opens the list, as on a combo without an edit.
            if (Alvo == e && static_cast<QMouseEvent*>(Evento)->button() == Qt::LeftButton) {
                combo_->setFocus(Qt::MouseFocusReason);
                combo_->showPopup();
                return true;
            }
            return false;
        case QEvent::KeyPress:
            break;
        default:
            return false;
    }
    auto* tecla = static_cast<QKeyEvent*>(Evento);
    if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
    const bool lista = Alvo == combo_->view();
    if (Alvo != combo_ && Alvo != e && !lista) return false;
    if (tecla->key() == Qt::Key_Backspace && !lista) {
        Apaga();
        return true;
    }
    if (tecla->key() == Qt::Key_Delete && !lista) return true;
    const QString t = tecla->text();
    if (t.isEmpty() || !t.at(0).isPrint()) return false;
    // Typing with the list open goes on in the combo: the list's own search would take
    // the space as a choice and start again after a pause.
    if (lista) {
        combo_->hidePopup();
        combo_->setFocus(Qt::OtherFocusReason);
    }
    if (t == QLatin1String(" ") && recusado_.isEmpty() && (digitado_.isEmpty() || digitado_.endsWith(QLatin1Char(' '))))
        return true;
    // After a refused key the next ones are refused too, until Backspace takes them back.
    if (!recusado_.isEmpty() || !Digita(digitado_ + t)) {
        recusado_ += t;
        Avisa(digitado_ + recusado_);
        Mostra();
    }
    return true;
}

TSeletorMunicipio::TSeletorMunicipio(QComboBox* UF, QComboBox* Municipio, TRecarga Recarga, TSaida Quando)
    : QObject(UF), uf_(UF), municipio_(Municipio), recarga_(Recarga) {
    setObjectName(QStringLiteral("SeletorMunicipio"));
    digitaUF_ = new TDigitaNome(
        uf_, [] { return QStringLiteral("UF"); }, true);
    digitaMunicipio_ = new TDigitaNome(
        municipio_,
        [this] {
            const QString uf = uf_->currentText().trimmed();
            return uf.isEmpty() ? QStringLiteral("município") : QStringLiteral("município de ") + uf;
        },
        false);
    QObject::connect(uf_, &QComboBox::activated, this, [this] { UFEscolhida(); });
    AoSair(
        uf_, [this] { UFEscolhida(); }, Quando);
    QObject::connect(municipio_, &QComboBox::activated, this, [this] {
        if (AposMunicipio) AposMunicipio();
    });
    AoSair(
        municipio_,
        [this] {
            if (AposMunicipio) AposMunicipio();
        },
        Quando);
}

void TSeletorMunicipio::CarregaUFs() {
    foundation::TKovrDB db;
    TKovrComboQt c(uf_);
    db.CarregaComboUF(c);
    // A new record starts in the company's state.
    if (foundation::Config && !foundation::Config->GetUF().empty())
        foundation::LocalizaCombo(c, foundation::Config->GetUF());
}

void TSeletorMunicipio::RecarregaMunicipios() {
    if (recarga_ == TRecarga::LimpaMunicipio) municipio_->clear();
    TKovrComboQt c(municipio_);
    const std::string uf = UF();
    if (uf.empty()) {
        c.Limpa();
        return;
    }
    foundation::TKovrDB db;
    db.CarregaComboMunicipios(c, uf);
}

void TSeletorMunicipio::UFEscolhida() {
    RecarregaMunicipios();
    if (AposUF) AposUF();
}

void TSeletorMunicipio::Define(const std::string& UF, int CodMunicipio, const std::string& Municipio) {
    {
        TKovrComboQt c(uf_);
        foundation::LocalizaCombo(c, UF);
    }
    RecarregaMunicipios();
    TKovrComboQt m(municipio_);
    m.SetItemIndex(-1);
    if (CodMunicipio > 0) foundation::SelecionaComboCodigo(m, CodMunicipio);
    if (m.ItemIndex() < 0 && !Municipio.empty()) foundation::LocalizaCombo(m, Municipio);
}

void TSeletorMunicipio::Limpa() {
    uf_->setCurrentIndex(-1);
    municipio_->clear();
}

std::string TSeletorMunicipio::UF() const { return S(uf_->currentText().trimmed()); }

std::string TSeletorMunicipio::Municipio() const { return S(municipio_->currentText()); }

int TSeletorMunicipio::CodigoMunicipio() const {
    TKovrComboQt m(municipio_);
    return std::max(0, foundation::CodigoCombo(m));
}

}  // namespace workflow::ui::telas
