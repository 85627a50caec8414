/*
 * Paints the logo and the loading frames with QPainter and loads the menu icons from embedded
 * resources. Both pictures share one sheet drawing, the blues and a font helper, and each call
 * paints a new pixmap at fixed pixel coordinates. DesenhaFolha leaves its own pen and brush on the
 * painter, so code drawing after it must set those it uses. The menu list is filled with blanks
 * before the icons that load take their places.
 */
#include "foundation/ui/KovrImagens.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPen>
#include <cmath>
#include <string>

#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/libBotao.h"
#include "platform/Resources.h"

namespace foundation::ui {

namespace {

const QColor kAzul(0x19, 0x76, 0xD2);
const QColor kAzulEscuro(0x0D, 0x47, 0xA1);
const QColor kAzulClaro(0x90, 0xCA, 0xF9);

QFont Fonte(int pontos, bool negrito) {
    QFont f(QStringLiteral("Liberation Sans"));
    // The size is in pixels, not points, so the text keeps its proportion to the fixed rectangles
    // it is drawn in.
    f.setPixelSize(pontos);
    f.setBold(negrito);
    return f;
}

// A sheet with its corner folded, the program's mark.
void DesenhaFolha(QPainter& p, const QRectF& r) {
    const qreal dobra = r.width() * 0.28;
    QPainterPath folha;
    folha.moveTo(r.left(), r.top());
    folha.lineTo(r.right() - dobra, r.top());
    folha.lineTo(r.right(), r.top() + dobra);
    folha.lineTo(r.right(), r.bottom());
    folha.lineTo(r.left(), r.bottom());
    folha.closeSubpath();
    p.setPen(QPen(kAzulEscuro, r.width() * 0.03));
    p.setBrush(Qt::white);
    p.drawPath(folha);
    QPainterPath canto;
    canto.moveTo(r.right() - dobra, r.top());
    canto.lineTo(r.right() - dobra, r.top() + dobra);
    canto.lineTo(r.right(), r.top() + dobra);
    canto.closeSubpath();
    p.setBrush(kAzulClaro);
    p.drawPath(canto);
    // Lines of text.
    p.setPen(QPen(kAzul, r.width() * 0.045, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
        // Heights run from 0.42 to 0.81 of the sheet in steps of 0.13; the fourth line ends at
        // 0.55 of the width instead of 0.85, like the end of a paragraph.
        const qreal y = r.top() + r.height() * (0.42 + 0.13 * i);
        const qreal fim = i == 3 ? r.left() + r.width() * 0.55 : r.right() - r.width() * 0.15;
        p.drawLine(QPointF(r.left() + r.width() * 0.15, y), QPointF(fim, y));
    }
}

QPixmap IconeEmbutido(const char* nome) {
    QPixmap px;
    if (auto dados = platform::FindResource(nome))
        px.loadFromData(reinterpret_cast<const uchar*>(dados->data()), static_cast<uint>(dados->size()), "PNG");
    return px;
}

}  // namespace

QPixmap LogoPrograma() {
    QPixmap px(400, 400);
    px.fill(Qt::transparent);
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kAzul);
    p.drawEllipse(QRectF(20, 20, 360, 360));
    DesenhaFolha(p, QRectF(125, 60, 150, 190));
    p.setPen(Qt::white);
    p.setFont(Fonte(54, true));
    p.drawText(QRectF(20, 255, 360, 62), Qt::AlignCenter, QStringLiteral("Kovrinex"));
    p.setFont(Fonte(34, false));
    p.drawText(QRectF(20, 312, 360, 40), Qt::AlignCenter, QStringLiteral("NFS-e"));
    return px;
}

QPixmap ImagemCarregando(int Quadro) {
    if (Quadro < 0 || Quadro >= kQuadrosCarregando) Quadro = kQuadrosCarregando - 1;
    QPixmap px(320, 180);
    px.fill(QColor(QLatin1String(CorFundo)));
    QPainter p(&px);
    p.setRenderHint(QPainter::Antialiasing);
    DesenhaFolha(p, QRectF(138, 58, 44, 56));
    const QRectF anel(105, 30, 110, 110);
    // The sheet drawing left a solid brush; without this the ellipse would be filled and cover the
    // sheet.
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(kAzulClaro, 9, Qt::SolidLine, Qt::FlatCap));
    p.drawEllipse(anel);
    p.setPen(QPen(kAzulEscuro, 9, Qt::SolidLine, Qt::RoundCap));
    // Qt angles: 1/16 degree, counter-clockwise from three o'clock.
    if (Quadro <= 25) {
        // Multiplying before the integer division keeps the precision: frame 0 gives 13 degrees,
        // frame 12 gives 180 and frame 25 the full 360. The negative span runs clockwise from
        // twelve o'clock.
        const int graus = (Quadro + 1) * 360 / 26;
        p.drawArc(anel, 90 * 16, -graus * 16);
    } else {
        // The 100-degree arc moves about 33 degrees clockwise per frame: frame 26 starts at 90,
        // frame 27 at 58 and frame 36 at -237. One more step is the top again, so the loop closes
        // without a jump.
        const int inicio = 90 - (Quadro - 26) * 360 / 11;
        p.drawArc(anel, inicio * 16, -100 * 16);
    }
    p.setPen(kAzulEscuro);
    p.setFont(Fonte(15, true));
    p.drawText(QRectF(0, 148, 320, 26), Qt::AlignCenter, QStringLiteral("Kovrinex NFS-e"));
    return px;
}

void PreencheImagensMenu(TListaImagens& Lista) {
    // Index of the image each menu item names, and the icon drawn there.
    static const std::pair<int, const char*> icones[] = {
        {3, "icone_dialog_warning"},        // Último Erro
        {5, "icone_system_users"},          // Clientes
        {6, "icone_preferences_system"},    // Configurações
        {10, "icone_document_revert"},      // Restaurar Backup
        {19, "icone_emblem_documents"},     // NFS-e
        {20, "icone_view_refresh"},         // Reiniciar
        {21, "icone_help_about"},           // Novidades
        {27, "icone_mail_send"},            // Relatório de Envio de XML
        {30, "icone_applications_system"},  // Serviços da NFS-e
    };
    QPixmap vazio(24, 24);
    vazio.fill(Qt::transparent);
    // Clearing first lets a second call rebuild the list. The loop makes 31 places, so index 30,
    // the highest in the table, exists before it is assigned.
    Lista.Imagens.clear();
    for (int i = 0; i <= 30; ++i) Lista.Imagens.append(vazio);
    for (const auto& [indice, nome] : icones) {
        QPixmap px = IconeEmbutido(nome);
        // An icon that is not found or does not decode is null, and its place stays transparent.
        if (!px.isNull()) Lista.Imagens[indice] = px;
    }
}

}  // namespace foundation::ui
