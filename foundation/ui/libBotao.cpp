/*
 * Draws a flat push button and turns mouse releases and key presses into guarded runs of its
 * handler. Those events reach Click through ClickDeEvento; other code may call Click directly and
 * then receives the handler's exceptions itself. The event methods record state and ask for a
 * repaint, Desenho derives colours, text and position from that state, and paintEvent draws the
 * result. The flag ocupado_, set while the handler runs, blocks a second run and outranks the
 * disabled, pressed, hover and focus looks.
 */
#include "foundation/ui/libBotao.h"

#include <QApplication>
#include <QCursor>
#include <QEnterEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QTimer>
#include <chrono>
#include <exception>

#include "foundation/KovrTools.h"
#include "foundation/ui/view_principal.h"

namespace foundation::ui {

// Takes red from the lowest byte: 0xF5A542 gives red 0x42, green 0xA5 and blue 0xF5. Bits above
// the 24th are ignored.
QColor CorBGR(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>((bgr >> 8) & 0xFF),
                  static_cast<int>((bgr >> 16) & 0xFF));
}

std::int64_t RelogioMonotonicoMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

TBotao::TBotao(QWidget* owner) : QWidget(owner) {
    setCursor(Qt::PointingHandCursor);
    resize(120, 34);
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_Hover, true);
    QFont fonte(QStringLiteral("Segoe UI"), 12);
    setFont(fonte);
    setAttribute(Qt::WA_SetFont, true);
    // The busy cursor gives way to the normal one whenever the handler's own event loop
    // (a dialog it opened) becomes idle.
    ocioso_ = new QTimer(this);
    ocioso_->setInterval(0);
    connect(ocioso_, &QTimer::timeout, this, [this] {
        const QCursor* atual = QApplication::overrideCursor();
        // Only a wait cursor is replaced, so another shape set by the handler stays. The top
        // override is changed rather than popped, which keeps the one restoreOverrideCursor in
        // Click balanced.
        if (atual && atual->shape() == Qt::WaitCursor) QApplication::changeOverrideCursor(QCursor(Qt::ArrowCursor));
        ocioso_->stop();
    });
}

TBotao::~TBotao() { destruindo_ = true; }

void TBotao::SetCorNormal(std::uint32_t cor) {
    corNormal_ = cor;
    // Under the mouse the hover colour stays; leaveEvent picks up the new normal colour later.
    if (!hover_) corAtual_ = cor;
    update();
}

void TBotao::SetImages(TListaImagens* lista) {
    // The list is not owned: images_ becomes null when it is destroyed, and Desenho then leaves
    // the image out.
    images_ = lista;
    update();
}

void TBotao::SetImageIndex(int indice) {
    imageIndex_ = indice;
    update();
}

void TBotao::SetSpacing(int pixels) {
    spacing_ = pixels;
    update();
}

void TBotao::SetCaption(const QString& texto) {
    caption_ = texto;
    update();
}

void TBotao::DefineRelogio(TRelogioMs relogio) { relogio_ = std::move(relogio); }

void TBotao::Click() {
    if (ocupado_) return;
    const std::int64_t agora = relogio_ ? relogio_() : RelogioMonotonicoMs();
    // With an interval of 700 and a last click ended at 10000, a click at 10500 is dropped and one
    // at 10700 runs. An interval of 0 or less turns the check off.
    if (IntervaloClique > 0 && ultimoClique_ != 0 && agora - ultimoClique_ < IntervaloClique) return;

    ocupado_ = true;
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    ocioso_->start();
    // Paints the busy look at once; update() would wait for the event loop, which the handler may
    // hold until it ends.
    repaint();
    // The handler may delete this button. The pointer then turns null, and termina restores the
    // cursor without touching a member.
    QPointer<TBotao> vivo(this);
    auto termina = [&] {
        QApplication::restoreOverrideCursor();
        if (!vivo) return;
        ocioso_->stop();
        ocupado_ = false;
        // Counted from the handler's end, so clicks that queued up during a long run are dropped
        // too.
        ultimoClique_ = relogio_ ? relogio_() : RelogioMonotonicoMs();
        if (ultimoClique_ == 0) ultimoClique_ = 1;  // 0 means "never clicked"
        if (!destruindo_) update();
    };
    try {
        if (OnClick) OnClick();
        if (vivo) Q_EMIT Clicado();
    } catch (...) {
        termina();
        throw;
    }
    termina();
}

// Clicks that come from the mouse or the keyboard have no caller to pass a failure on to:
// it gets the unexpected-error report of the event loop (message box and Erros.log).
void TBotao::ClickDeEvento() {
    try {
        Click();
    } catch (...) {
        ReportaExcecaoAtual();
    }
}

TBotao::TDesenho TBotao::Desenho() const {
    TDesenho d;
    if (ocupado_) {
        d.Fundo = CorClick;
        d.Fonte = FontCorClick;
    } else if (isEnabled()) {
        // The pressed state has no flag of its own: it is read from corAtual_ holding CorClick,
        // and it comes before hover and focus.
        if (corAtual_ == CorClick) {
            d.Fundo = CorClick;
            d.Fonte = FontCorClick;
        } else if (hover_) {
            d.Fundo = CorHover;
            d.Fonte = FontCorHover;
        } else if (hasFocus()) {
            d.Fundo = CorFocus;
            d.Fonte = FontCorFocus;
        } else {
            d.Fundo = corNormal_;
            d.Fonte = FontCorNormal;
        }
    } else {
        d.Fundo = CorDisabled;
        d.Fonte = FontCorDisabled;
    }
    // paintEvent relies on this range check when it takes the image by index.
    d.Imagem = images_ && imageIndex_ >= 0 && imageIndex_ < images_->Count() && !ocupado_;
    d.Texto = (ocupado_ && !TextoAguarde.isEmpty()) ? TextoAguarde : caption_;
    d.Texto.remove(QLatin1Char('&'));
    const QFontMetrics fm(font());
    int total = d.Texto.isEmpty() ? 0 : fm.horizontalAdvance(d.Texto);
    if (d.Imagem) total += images_->Imagens.at(imageIndex_).width() + spacing_;
    // Centres image, gap and text as one block: width 120 with a 24 pixel image, gap 4 and 60
    // pixels of text gives (120 - 88) / 2 = 16. Content that is too wide starts at 2 and is cut on
    // the right.
    d.X = (width() - total) / 2;
    if (d.X < 2) d.X = 2;
    return d;
}

void TBotao::paintEvent(QPaintEvent*) {
    const TDesenho d = Desenho();
    QPainter p(this);
    p.fillRect(rect(), CorBGR(d.Fundo));
    int x = d.X;
    if (d.Imagem) {
        const QPixmap& img = images_->Imagens.at(imageIndex_);
        const int y = (height() - img.height()) / 2;
        if (isEnabled()) {
            p.drawPixmap(x, y, img);
        } else {
            p.save();
            p.setOpacity(0.4);
            p.drawPixmap(x, y, img);
            p.restore();
        }
        x += img.width() + spacing_;
    }
    if (!d.Texto.isEmpty()) {
        p.setFont(font());
        p.setPen(CorBGR(d.Fonte));
        const QFontMetrics fm(font());
        const int y = (height() - fm.height()) / 2;
        p.drawText(QRect(x, y, width() - x, fm.height()), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, d.Texto);
    }
    if (hasFocus()) {
        QPen pen(CorBGR(CorBordaFoco));
        pen.setWidth(2);
        p.setPen(pen);
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRect(QPoint(1, 1), QPoint(width() - 1, height() - 1)));
    }
}

void TBotao::enterEvent(QEnterEvent* e) {
    QWidget::enterEvent(e);
    hover_ = true;
    corAtual_ = CorHover;
    fonteAtual_ = FontCorHover;
    update();
}

void TBotao::leaveEvent(QEvent* e) {
    QWidget::leaveEvent(e);
    hover_ = false;
    corAtual_ = corNormal_;
    fonteAtual_ = FontCorNormal;
    update();
}

void TBotao::mousePressEvent(QMouseEvent* e) {
    if (!hasFocus() && focusPolicy() != Qt::NoFocus && isEnabled()) setFocus(Qt::MouseFocusReason);
    QWidget::mousePressEvent(e);
    // Any mouse button gives the pressed look, but only the left one, released inside the button,
    // clicks.
    corAtual_ = CorClick;
    fonteAtual_ = FontCorClick;
    update();
}

void TBotao::mouseReleaseEvent(QMouseEvent* e) {
    QWidget::mouseReleaseEvent(e);
    // Qt sends the release to the widget that took the press even when the mouse has moved off it,
    // so sliding away cancels the click.
    const bool dentro = rect().contains(e->position().toPoint());
    corAtual_ = hover_ ? CorHover : corNormal_;
    fonteAtual_ = hover_ ? FontCorHover : FontCorNormal;
    update();
    // Stays last, because the handler may delete this button.
    if (e->button() == Qt::LeftButton && dentro && isEnabled()) ClickDeEvento();
}

void TBotao::focusInEvent(QFocusEvent* e) {
    QWidget::focusInEvent(e);
    update();
}

void TBotao::focusOutEvent(QFocusEvent* e) {
    QWidget::focusOutEvent(e);
    // Losing the focus also ends a pressed look; hover_ is kept, so Desenho can still choose the
    // hover colours.
    corAtual_ = corNormal_;
    fonteAtual_ = FontCorNormal;
    update();
}

void TBotao::changeEvent(QEvent* e) {
    QWidget::changeEvent(e);
    if (e->type() == QEvent::EnabledChange) update();
}

void TBotao::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space) {
        e->accept();
        // A held key repeats this event; the busy flag and the interval in Click drop repeats that
        // come too soon.
        ClickDeEvento();
        return;
    }
    QWidget::keyPressEvent(e);
}

}  // namespace foundation::ui
