#include "foundation/ui/KovrEstilo.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDialog>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QSet>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <algorithm>
#include <tuple>
#include <vector>

#include "foundation/ui/libBotao.h"

namespace foundation::ui {

QString FolhaDeEstilo() {
    return QStringLiteral(
               "QDialog, QMainWindow, QWidget[kovrTela=\"true\"], QFrame#PanelCarregando { background-color: %1; }\n"
               "QComboBox, QAbstractItemView { background-color: %2; }\n"
               // The highlighted row of every list, combo and grid, and the selected text of
               // every field: light text on a dark ground, legible on the lists' light one.
               "QComboBox, QAbstractItemView, QLineEdit, QAbstractSpinBox, QPlainTextEdit, QTextEdit {"
               " selection-background-color: %4; selection-color: %5; }\n"
               "QLabel { color: %3; font-family: \"Segoe UI\", \"Liberation Sans\", \"DejaVu Sans\"; }\n"
               "QAbstractItemView, QHeaderView { font-family: \"Segoe UI\", \"Liberation Sans\", \"DejaVu Sans\"; }\n"
               "QLabel#LabelTitulo { font-family: \"Segoe UI Semibold\", \"Liberation Sans\", \"DejaVu Sans\";"
               " font-size: 12pt; font-weight: 600; }\n")
        .arg(QLatin1String(CorFundo), QLatin1String(CorFundoLista), QLatin1String(CorRotulo), QLatin1String(CorSelecao),
             QLatin1String(CorTextoSelecao));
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
    // A field whose Enter confirms its form (a one-field input dialog) keeps it.
    if (w && w->property("kovrEnterConfirma").toBool()) return false;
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
        auto* p = qobject_cast<QPlainTextEdit*>(alvo);
        auto* x = qobject_cast<QTextEdit*>(alvo);
        // A read-only memo takes nothing.
        if ((!p && !x) || (p ? p->isReadOnly() : x->isReadOnly())) return false;
        // Shortcuts (Ctrl+V, Ctrl+A...) are no typed letters.
        if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return false;
        const QString t = tecla->text();
        if (t.isEmpty() || !t.at(0).isLetter() || t == t.toUpper()) return false;
        if (p)
            p->insertPlainText(t.toUpper());
        else
            x->insertPlainText(t.toUpper());
        return true;
    }
};

// Tab and Shift+Tab leave a date box for the next / previous control, as from any other
// field (Qt would step through its day, month and year first; the arrow keys still do).
class TTabSaiDaData : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* alvo, QEvent* evento) override {
        if (evento->type() != QEvent::KeyPress) return false;
        auto* tecla = static_cast<QKeyEvent*>(evento);
        if (tecla->key() != Qt::Key_Tab && tecla->key() != Qt::Key_Backtab) return false;
        if (tecla->modifiers() & (Qt::ControlModifier | Qt::AltModifier)) return false;
        auto* w = qobject_cast<QWidget*>(alvo);
        if (!w) return false;
        const bool volta = tecla->key() == Qt::Key_Backtab || (tecla->modifiers() & Qt::ShiftModifier);
        QKeyEvent tab(QEvent::KeyPress, volta ? Qt::Key_Backtab : Qt::Key_Tab, Qt::NoModifier);
        QCoreApplication::sendEvent(w->window(), &tab);
        return true;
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
            // A combo that takes a typed name keeps the edit that shows it.
            if (!c->property("kovrDigitavel").toBool()) c->setEditable(false);
        }
        if (qobject_cast<QCheckBox*>(w)) w->setFocusPolicy(Qt::ClickFocus);
        if (auto* d = qobject_cast<QDateTimeEdit*>(w)) {
            auto* filtro = new TTabSaiDaData(d);
            d->installEventFilter(filtro);
            if (auto* e = d->findChild<QLineEdit*>()) e->installEventFilter(filtro);
        }
        if (auto* e = qobject_cast<QLineEdit*>(w)) MaiusculasEdit(e);
        if ((qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w)) && !CaixaLivre(w))
            w->installEventFilter(new TMaiusculasMemo(w));
        // Tab leaves a memo and a grid for the next control, as it does everywhere else.
        if (auto* p = qobject_cast<QPlainTextEdit*>(w)) p->setTabChangesFocus(true);
        if (auto* x = qobject_cast<QTextEdit*>(w)) x->setTabChangesFocus(true);
        if (auto* g = qobject_cast<QTableView*>(w)) {
            g->setSelectionBehavior(QAbstractItemView::SelectRows);
            g->setSelectionMode(QAbstractItemView::SingleSelection);
            g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            // ssVertical: the vertical bar always there (the grids' elastic column counts on it).
            g->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
            g->setTabKeyNavigation(false);
        }
        w->setProperty(kEstilizado, true);
        if (Container(w)) EstilaFilhos(w, teclas);
    }
}

// --- Tab order by the layouts ------------------------------------------------------------

// Controls made of parts of their own (the Tab order stops at them, not inside).
bool Composto(QWidget* w) {
    return qobject_cast<QAbstractScrollArea*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
           qobject_cast<QTabBar*>(w) || qobject_cast<QAbstractButton*>(w) || qobject_cast<TBotao*>(w);
}

class TOrdemVisual {
  public:
    std::vector<QWidget*> Ordem;

    // The root may be a window; a window inside it (a popup, a dialog) has its own order.
    void Widget(QWidget* w, bool raiz = false) {
        if (!w || (w->isWindow() && !raiz) || vistos_.contains(w)) return;
        vistos_.insert(w);
        // A container that takes the focus (a tab widget, for its bar) stands before its parts.
        if (w->focusPolicy() != Qt::NoFocus) Ordem.push_back(w);
        if (Composto(w)) return;
        if (auto* t = qobject_cast<QTabWidget*>(w)) {
            Widget(t->tabBar());
            for (int i = 0; i < t->count(); ++i) Widget(t->widget(i));
        } else if (auto* p = qobject_cast<QStackedWidget*>(w)) {
            for (int i = 0; i < p->count(); ++i) Widget(p->widget(i));
        } else if (w->layout()) {
            Layout(w->layout());
        }
        // What no layout places, after the rest, as created.
        for (auto* f : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) Widget(f);
    }

  private:
    void Item(QLayoutItem* i) {
        if (!i) return;
        if (QWidget* w = i->widget())
            Widget(w);
        else if (QLayout* l = i->layout())
            Layout(l);
    }

    void Layout(QLayout* l) {
        std::vector<std::tuple<int, int, int>> itens;  // row, column, index
        if (auto* g = qobject_cast<QGridLayout*>(l)) {
            for (int i = 0; i < g->count(); ++i) {
                int r = 0, c = 0, rs = 0, cs = 0;
                g->getItemPosition(i, &r, &c, &rs, &cs);
                itens.emplace_back(r, c, i);
            }
        } else if (auto* f = qobject_cast<QFormLayout*>(l)) {
            for (int i = 0; i < f->count(); ++i) {
                int r = 0;
                QFormLayout::ItemRole papel = QFormLayout::FieldRole;
                f->getItemPosition(i, &r, &papel);
                itens.emplace_back(r, static_cast<int>(papel), i);
            }
        } else {
            const auto* b = qobject_cast<QBoxLayout*>(l);
            const bool inverso =
                b && (b->direction() == QBoxLayout::RightToLeft || b->direction() == QBoxLayout::BottomToTop);
            for (int i = 0; i < l->count(); ++i) itens.emplace_back(0, inverso ? l->count() - i : i, i);
        }
        std::stable_sort(itens.begin(), itens.end());
        for (const auto& [r, c, i] : itens) Item(l->itemAt(i));
    }

    QSet<QWidget*> vistos_;
};

}  // namespace

void OrdemVisual(QWidget* tela) {
    if (!tela) return;
    TOrdemVisual o;
    o.Widget(tela, true);
    auto& ordem = o.Ordem;
    ordem.erase(std::remove(ordem.begin(), ordem.end(), tela), ordem.end());
    for (std::size_t i = 1; i < ordem.size(); ++i) QWidget::setTabOrder(ordem[i - 1], ordem[i]);
}

bool FocaPrimeiroCampo(QWidget* tela) {
    if (!tela) return false;
    auto aceita = [tela](QWidget* w) {
        return w != tela && tela->isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) == Qt::TabFocus &&
               w->isEnabled() && w->isVisibleTo(tela) && !w->focusProxy();
    };
    auto campo = [](QWidget* w) {
        return qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
               qobject_cast<QPlainTextEdit*>(w) || qobject_cast<QTextEdit*>(w) || qobject_cast<QAbstractItemView*>(w);
    };
    QWidget* primeiro = nullptr;
    for (QWidget* w = tela->nextInFocusChain(); w && w != tela; w = w->nextInFocusChain()) {
        if (!aceita(w)) continue;
        if (campo(w)) {
            w->setFocus(Qt::TabFocusReason);
            return true;
        }
        if (!primeiro) primeiro = w;
    }
    if (!primeiro) return false;
    primeiro->setFocus(Qt::TabFocusReason);
    return true;
}

TEnterTab::TEnterTab(QWidget* Janela) : QObject(Janela), janela_(Janela) {
    setObjectName(QStringLiteral("FscEnterTab"));
}

bool TEnterTab::Trata(QObject* Alvo, QKeyEvent* Tecla) {
    if (!EnterAsTab || (Tecla->key() != Qt::Key_Return && Tecla->key() != Qt::Key_Enter)) return false;
    if ((Tecla->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // Only the key's first delivery, to the focused control of this window.
    QWidget* foco = QApplication::focusWidget();
    if (!foco || Alvo != foco || foco->window() != janela_) return false;
    if (qobject_cast<TBotao*>(foco) || (qobject_cast<QAbstractButton*>(foco) && !qobject_cast<QCheckBox*>(foco)))
        return false;
    if (Ativo && !Ativo()) return false;
    // Tab itself, to the window: the next control by the same rules.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(janela_, &tab);
    return true;
}

void AplicaEstilo(QWidget* controle) {
    if (!controle) return;
    // A control inside a window that already carries the look takes it from there: a copy of
    // the sheet of its own would make Qt parse it again, match every rule twice for each
    // control under it and polish them all once more. A window keeps its own.
    const QString folha = FolhaDeEstilo();
    bool herdada = false;
    for (QWidget* p = controle->isWindow() ? nullptr : controle->parentWidget(); p && !herdada; p = p->parentWidget())
        herdada = p->styleSheet() == folha;
    if (!herdada) controle->setStyleSheet(folha);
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
    const bool principal = controle->objectName() == QLatin1String("PrincipalView");
    if (!principal && (controle->isWindow() || controle->property("kovrTela").toBool())) OrdemVisual(controle);
}

}  // namespace foundation::ui
