#include "foundation/ui/KovrEstilo.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>

namespace foundation::ui {

QString FolhaDeEstilo() {
    return QStringLiteral(
               "QDialog, QMainWindow, QWidget[kovrTela=\"true\"], QFrame#PanelCarregando { background-color: %1; }\n"
               "QComboBox, QAbstractItemView { background-color: %2; }\n"
               "QLabel { color: %3; font-family: \"Segoe UI\", \"Liberation Sans\", \"DejaVu Sans\"; }\n"
               "QAbstractItemView, QHeaderView { font-family: \"Segoe UI\", \"Liberation Sans\", \"DejaVu Sans\"; }\n"
               "QLabel#LabelTitulo { font-family: \"Segoe UI Semibold\", \"Liberation Sans\", \"DejaVu Sans\";"
               " font-size: 12pt; font-weight: 600; }\n")
        .arg(QLatin1String(CorFundo), QLatin1String(CorFundoLista), QLatin1String(CorRotulo));
}

namespace {

constexpr const char* kEstilizado = "kovrEstilizado";

// The next control in tab order that takes the focus by Tab.
void ProximoCampo(QWidget* atual) {
    QWidget* w = atual->nextInFocusChain();
    while (w != atual) {
        if ((w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && w->isEnabled() && w->isVisible() &&
            w->window() == atual->window() && !w->focusProxy()) {
            w->setFocus(Qt::TabFocusReason);
            return;
        }
        w = w->nextInFocusChain();
    }
}

// The input controls Enter moves on from, as Tab does: one-line edits, combo boxes and
// spin and date boxes. Memos keep Enter as a line break, buttons as their click.
bool AvancaComEnter(QWidget* w) {
    return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w);
}

// Enter moves on from an input control, Esc closes the form.
class TTeclasFormulario : public QObject {
  public:
    explicit TTeclasFormulario(QWidget* form) : QObject(form), form_(form) { setObjectName(Nome()); }
    static QString Nome() { return QStringLiteral("kovrTeclasFormulario"); }
    // The filter already attached to a window (found by name: the class has no meta-object).
    static TTeclasFormulario* Da(QWidget* janela) {
        QObject* o = janela->findChild<QObject*>(Nome(), Qt::FindDirectChildrenOnly);
        return static_cast<TTeclasFormulario*>(o);
    }

  protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() != QEvent::KeyPress) return false;
        auto* tecla = static_cast<QKeyEvent*>(evento);
        auto* w = qobject_cast<QWidget*>(alvo);
        if (!w || w->window() != form_) return false;
        if ((tecla->key() == Qt::Key_Return || tecla->key() == Qt::Key_Enter) &&
            (tecla->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && AvancaComEnter(form_->focusWidget())) {
            ProximoCampo(form_->focusWidget());
            return true;
        }
        if (tecla->key() == Qt::Key_Escape) {
            if (auto* d = qobject_cast<QDialog*>(form_))
                d->reject();
            else
                form_->close();
            return true;
        }
        return false;
    }

  private:
    QWidget* form_;
};

// Everything typed into a memo becomes upper case.
class TMaiusculasMemo : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() != QEvent::KeyPress) return false;
        auto* tecla = static_cast<QKeyEvent*>(evento);
        const QString t = tecla->text();
        if (t.isEmpty() || !t.at(0).isLetter() || t == t.toUpper()) return false;
        if (auto* p = qobject_cast<QPlainTextEdit*>(alvo)) {
            p->insertPlainText(t.toUpper());
            return true;
        }
        if (auto* x = qobject_cast<QTextEdit*>(alvo)) {
            x->insertPlainText(t.toUpper());
            return true;
        }
        return false;
    }
};

bool CaixaLivre(QWidget* w) { return w->property("kovrCaixaLivre").toBool(); }

void MaiusculasEdit(QLineEdit* e) {
    if (e->echoMode() != QLineEdit::Normal || CaixaLivre(e)) return;
    QObject::connect(e, &QLineEdit::textEdited, e, [e](const QString& texto) {
        const QString m = texto.toUpper();
        if (m == texto) return;
        const int pos = e->cursorPosition();
        e->setText(m);
        e->setCursorPosition(pos);
    });
}

bool Container(QWidget* w) {
    return qobject_cast<QGroupBox*>(w) || qobject_cast<QTabWidget*>(w) || qobject_cast<QStackedWidget*>(w) ||
           QByteArray(w->metaObject()->className()) == "QWidget" ||
           QByteArray(w->metaObject()->className()) == "QFrame";
}

void EstilaFilhos(QWidget* controle, TTeclasFormulario* teclas) {
    const auto filhos = controle->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    for (auto it = filhos.rbegin(); it != filhos.rend(); ++it) {
        QWidget* w = *it;
        if (teclas) w->installEventFilter(teclas);
        if (w->property(kEstilizado).toBool()) {
            if (Container(w)) EstilaFilhos(w, teclas);
            continue;
        }
        if (auto* c = qobject_cast<QComboBox*>(w)) {
            c->setCursor(Qt::PointingHandCursor);
            c->setEditable(false);
        }
        if (qobject_cast<QCheckBox*>(w)) w->setFocusPolicy(Qt::ClickFocus);
        if (auto* e = qobject_cast<QLineEdit*>(w)) MaiusculasEdit(e);
        if ((qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) && !CaixaLivre(w))
            w->installEventFilter(new TMaiusculasMemo(w));
        if (auto* g = qobject_cast<QTableView*>(w)) {
            g->setSelectionBehavior(QAbstractItemView::SelectRows);
            g->setSelectionMode(QAbstractItemView::SingleSelection);
            g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // ssVertical: the vertical bar always there (the grids' elastic column counts on it).
            g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        }
        w->setProperty(kEstilizado, true);
        if (Container(w)) EstilaFilhos(w, teclas);
    }
}

}  // namespace

void AplicaEstilo(QWidget* controle) {
    if (!controle) return;
    controle->setStyleSheet(FolhaDeEstilo());
    TTeclasFormulario* teclas = TTeclasFormulario::Da(controle->window());
    if (controle->isWindow() && controle->objectName() != QLatin1String("PrincipalView")) {
        if (!controle->property(kEstilizado).toBool()) {
            Qt::WindowFlags f = controle->windowFlags();
            f &= ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint | Qt::WindowContextHelpButtonHint);
            f |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
            controle->setWindowFlags(f);
            if (controle->layout())
                controle->layout()->setSizeConstraint(QLayout::SetFixedSize);
            else
                controle->setFixedSize(controle->size());
            if (QWidget* pai = controle->parentWidget()) {
                const QRect r = pai->window()->frameGeometry();
                controle->move(r.center() - controle->rect().center());
            }
        }
        if (!teclas && !controle->property("kovrTeclasProprias").toBool()) {
            teclas = new TTeclasFormulario(controle);
            controle->installEventFilter(teclas);
        }
    }
    controle->setProperty(kEstilizado, true);
    EstilaFilhos(controle, teclas);
}

}  // namespace foundation::ui
