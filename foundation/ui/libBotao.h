#pragma once
// The program's flat, coloured push button: image and caption, colours for hover, press
// and focus, a busy text while its click handler runs, and clicks that come too fast
// (within IntervaloClique milliseconds of the end of the last handled one) ignored.
#include <QColor>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

class QTimer;

namespace foundation::ui {

// Colours are kept as the program's colour numbers: blue in the high byte, red in the low
// byte (0x00BBGGRR). This is the one conversion to a Qt colour.
QColor CorBGR(std::uint32_t bgr);

// An ordered list of images shared by buttons. Destroying it clears the buttons' Images.
class TListaImagens : public QObject {
    Q_OBJECT
  public:
    explicit TListaImagens(QObject* owner = nullptr) : QObject(owner) {}
    QList<QPixmap> Imagens;
    int Count() const { return static_cast<int>(Imagens.size()); }
};

// Millisecond tick count used by the click interval (monotonic; tests replace it).
using TRelogioMs = std::function<std::int64_t()>;
std::int64_t RelogioMonotonicoMs();

class TBotao : public QWidget {
    Q_OBJECT
  public:
    explicit TBotao(QWidget* owner = nullptr);
    ~TBotao() override;

    // Colours (0x00BBGGRR).
    std::uint32_t CorNormal() const { return corNormal_; }
    void SetCorNormal(std::uint32_t cor);
    std::uint32_t CorHover = 0xF5A542;
    std::uint32_t CorClick = 0xA1470D;
    std::uint32_t CorFocus = 0xD27619;
    std::uint32_t CorBordaFoco = 0xF9CA90;
    std::uint32_t CorDisabled = 0xC0C0C0;
    std::uint32_t FontCorNormal = 0xFFFFFF;
    std::uint32_t FontCorHover = 0xFFFFFF;
    std::uint32_t FontCorClick = 0x800000;
    std::uint32_t FontCorFocus = 0xFFFFFF;
    std::uint32_t FontCorDisabled = 0x808080;

    TListaImagens* Images() const { return images_.data(); }
    void SetImages(TListaImagens* lista);
    int ImageIndex() const { return imageIndex_; }
    void SetImageIndex(int indice);
    int Spacing() const { return spacing_; }
    void SetSpacing(int pixels);
    int IntervaloClique = 700;
    QString TextoAguarde = QStringLiteral("Aguarde...");

    QString Caption() const { return caption_; }
    void SetCaption(const QString& texto);

    // The click handler (also emitted as the signal Clicado).
    std::function<void()> OnClick;
    // Replaces the tick count of the click interval (empty: the monotonic clock).
    void DefineRelogio(TRelogioMs relogio);

    // Runs the handler unless busy or too soon after the last handled click. An exception of
    // the handler ends the busy state and is passed on.
    void Click();

    bool Ocupado() const { return ocupado_; }
    bool Hover() const { return hover_; }
    std::int64_t UltimoClique() const { return ultimoClique_; }
    // Current fill colour as the reactions leave it (0x00BBGGRR).
    std::uint32_t CorAtual() const { return corAtual_; }

    // What Paint draws: fill and font colours, whether the image is drawn, the text and
    // the x where the content starts.
    struct TDesenho {
        std::uint32_t Fundo = 0;
        std::uint32_t Fonte = 0;
        bool Imagem = false;
        QString Texto;
        int X = 0;
    };
    TDesenho Desenho() const;

  Q_SIGNALS:
    void Clicado();

  protected:
    void paintEvent(QPaintEvent* e) override;
    void enterEvent(QEnterEvent* e) override;
    void leaveEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;

  private:
    void ClickDeEvento();
    std::uint32_t corNormal_ = 0xD27619;
    std::uint32_t corAtual_ = 0xD27619;
    std::uint32_t fonteAtual_ = 0xFFFFFF;
    QPointer<TListaImagens> images_;
    int imageIndex_ = -1;
    int spacing_ = 4;
    QString caption_;
    bool hover_ = false;
    bool ocupado_ = false;
    bool destruindo_ = false;
    std::int64_t ultimoClique_ = 0;
    TRelogioMs relogio_;
    QTimer* ocioso_ = nullptr;
};

}  // namespace foundation::ui
