// The button: click interval through an injected clock, busy state, colours and layout.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QTest>
#include <stdexcept>

#include "foundation/ui/libBotao.h"

using foundation::ui::CorBGR;
using foundation::ui::TBotao;
using foundation::ui::TListaImagens;

namespace {

// Widgets need a live QApplication and none of these tests create one, so this check records a
// failure when the test program has not set one up.
void App() { ASSERT_NE(QApplication::instance(), nullptr); }

// Renders the widget off screen into an image of its own size, so the button need not be shown.
// The point must lie inside that size, which is why callers resize first. RGB32 has no
// transparency, so the pixel compares equal to an opaque QColor.
QColor Pixel(TBotao& b, int x, int y) {
    QImage img(b.size(), QImage::Format_RGB32);
    b.render(&img);
    return img.pixelColor(x, y);
}

}  // namespace

// The low byte is red and the high byte blue: 0xD27619 gives red 0x19, green 0x76, blue 0xD2.
TEST(Botao, ConverteCoresBGRUmaVez) {
    EXPECT_EQ(CorBGR(0xD27619), QColor(0x19, 0x76, 0xD2));
    EXPECT_EQ(CorBGR(0x800000), QColor(0x00, 0x00, 0x80));
    EXPECT_EQ(CorBGR(0xF9CA90), QColor(0x90, 0xCA, 0xF9));
}

// An ignored click does not restart the interval. With 700 and clicks at 1000, 1699 and 1700, the
// second comes after 699 and is dropped, while the third is measured from 1000, not from 1699, and
// runs.
TEST(Botao, IntervaloEntreCliques) {
    App();
    struct Caso {
        std::vector<std::int64_t> instantes;  // clock at each click (start == end: instant handler)
        int intervalo;
        int esperado;
    } casos[] = {
        {{1000, 1300}, 700, 1},        // 300 ms apart: the second is ignored
        {{1000, 1800}, 700, 2},        // 800 ms apart: both run
        {{1000, 1699, 1700}, 700, 2},  // exactly the interval counts again
        {{1000, 1001, 1002}, 0, 3},    // no interval
        {{0, 1}, 700, 1},              // a clock of 0 still counts as a handled click
    };
    for (const auto& c : casos) {
        // A new button for each case, so the last click of one case cannot block the first of the
        // next.
        TBotao b;
        b.IntervaloClique = c.intervalo;
        std::int64_t agora = 0;
        // The clock captures the variable by reference, so assigning it in the loop below moves
        // the button's time.
        b.DefineRelogio([&] { return agora; });
        int vezes = 0;
        b.OnClick = [&] { ++vezes; };
        for (auto t : c.instantes) {
            agora = t;
            b.Click();
        }
        EXPECT_EQ(vezes, c.esperado) << "intervalo " << c.intervalo << " cliques " << c.instantes.size();
    }
}

TEST(Botao, OcupadoIgnoraCliqueEMostraAguarde) {
    App();
    TBotao b;
    b.SetCaption("Salvar");
    b.resize(160, 34);
    int vezes = 0;
    bool ocupadoNoHandler = false;
    QString textoNoHandler;
    QColor fundoNoHandler;
    // The busy state lasts only while the handler runs, so it is sampled here and compared after
    // Click returns. The nested click must not reach the handler again, or the count would pass 1.
    b.OnClick = [&] {
        ++vezes;
        ocupadoNoHandler = b.Ocupado();
        textoNoHandler = b.Desenho().Texto;
        fundoNoHandler = Pixel(b, 5, 5);
        b.Click();  // a second click from inside the handler (as from a modal dialog)
    };
    b.Click();
    EXPECT_EQ(vezes, 1);
    EXPECT_TRUE(ocupadoNoHandler);
    EXPECT_EQ(textoNoHandler, "Aguarde...");
    EXPECT_EQ(fundoNoHandler, CorBGR(0xA1470D));
    EXPECT_FALSE(b.Ocupado());
    EXPECT_EQ(b.Desenho().Texto, "Salvar");
    // A null override cursor shows that none is left on the application's stack once the click has
    // ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Botao, ExcecaoDoHandlerEncerraOcupado) {
    App();
    TBotao b;
    std::int64_t agora = 5000;
    b.DefineRelogio([&] { return agora; });
    b.OnClick = [&] {
        // The clock moves from 5000 to 5100 during the handler, so the expected 5100 shows that
        // the last click is stamped when the handler ends, even by an exception.
        agora = 5100;
        throw std::runtime_error("falhou");
    };
    EXPECT_THROW(b.Click(), std::runtime_error);
    EXPECT_FALSE(b.Ocupado());
    EXPECT_EQ(b.UltimoClique(), 5100);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST(Botao, CoresDosEstados) {
    App();
    TBotao b;
    b.resize(120, 34);
    EXPECT_EQ(Pixel(b, 10, 10), QColor(0x19, 0x76, 0xD2));  // normal
    b.setEnabled(false);
    EXPECT_EQ(Pixel(b, 10, 10), QColor(0xC0, 0xC0, 0xC0));  // disabled
    // Enabled again first, because a disabled button paints grey instead of its normal colour.
    b.setEnabled(true);
    b.SetCorNormal(0x00FF00);
    EXPECT_EQ(b.CorAtual(), 0x00FF00u);
    EXPECT_EQ(Pixel(b, 10, 10), QColor(0, 0xFF, 0));
}

TEST(Botao, TeclasEnterEEspacoClicam) {
    App();
    for (auto tecla : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_A}) {
        TBotao b;
        b.IntervaloClique = 0;
        int vezes = 0;
        b.OnClick = [&] { ++vezes; };
        // keyClick sends both press and release, so a count of 1 also shows that the pair clicks
        // just once. Key_A is the control that must do nothing.
        QTest::keyClick(&b, tecla);
        EXPECT_EQ(vezes, tecla == Qt::Key_A ? 0 : 1) << tecla;
    }
}

TEST(Botao, MouseClicaUmaVez) {
    App();
    TBotao b;
    int vezes = 0;
    b.OnClick = [&] { ++vezes; };
    b.show();
    QTest::mouseClick(&b, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(vezes, 1);
}

TEST(Botao, DesenhoDaImagemEDoTexto) {
    App();
    TListaImagens lista;
    QPixmap img(16, 16);
    img.fill(Qt::red);
    lista.Imagens << img;
    struct Caso {
        int indice;
        QString caption;
        bool imagem;
        QString texto;
    } casos[] = {
        {0, "Novo", true, "Novo"},
        {1, "Novo", false, "Novo"},  // beyond the list: caption alone
        {-1, "&Salvar", false, "Salvar"},
        {0, "A&&B", true, "AB"},
    };
    for (const auto& c : casos) {
        TBotao b;
        b.resize(200, 34);
        b.SetImages(&lista);
        // The list holds one image, so only index 0 is valid; 1 and -1 must leave the caption
        // alone.
        b.SetImageIndex(c.indice);
        b.SetCaption(c.caption);
        const auto d = b.Desenho();
        EXPECT_EQ(d.Imagem, c.imagem) << c.indice;
        EXPECT_EQ(d.Texto, c.texto);
        // The width is measured on the text without ampersands, plus 16 for the image and 4 for
        // the gap. A 40 pixel text with an image takes 60, so drawing starts at (200 - 60) / 2 =
        // 70, and never left of 2.
        const int largura = QFontMetrics(b.font()).horizontalAdvance(c.texto) + (c.imagem ? 16 + 4 : 0);
        EXPECT_EQ(d.X, std::max(2, (200 - largura) / 2));
    }
    // A removed image list leaves the button without images.
    TBotao b;
    {
        TListaImagens temporaria;
        temporaria.Imagens << img;
        b.SetImages(&temporaria);
        b.SetImageIndex(0);
        // Confirms the image was in use before the list is destroyed at the end of this block, so
        // the later false can only come from that destruction.
        EXPECT_TRUE(b.Desenho().Imagem);
    }
    EXPECT_EQ(b.Images(), nullptr);
    EXPECT_FALSE(b.Desenho().Imagem);
}
