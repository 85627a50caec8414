/*
 * Encodes a text with libqrencode and copies its modules into a square matrix framed by light
 * ones, or returns an empty matrix when there is nothing to encode or encoding fails.
 */
#include "danfse/FscQRCode.h"

#include <qrencode.h>

#include <memory>
#include <string>

namespace danfse {

TQRCodeMatriz PaintQrBitmap(std::string_view texto, int margem) {
    TQRCodeMatriz m;
    if (texto.empty()) return m;
    if (margem < 0) margem = 0;
    std::string dados = "\xEF\xBB\xBF";
    dados.append(texto);
    // Version 0: the smallest symbol that holds the data; NULL (ERANGE) when none does.
    std::unique_ptr<QRcode, decltype(&QRcode_free)> qr(
        QRcode_encodeData(static_cast<int>(dados.size()), reinterpret_cast<const unsigned char*>(dados.data()), 0,
                          QR_ECLEVEL_M),
        &QRcode_free);
    if (!qr || qr->width <= 0) return m;
    const int lado = qr->width;
    // The margin counts on both sides: a 25-module symbol with margin 1 gives 27.
    m.Largura = lado + 2 * margem;
    m.Modulos.assign(static_cast<std::size_t>(m.Largura) * static_cast<std::size_t>(m.Largura), 0);
    // Only the low bit of a libqrencode byte tells dark from light.
    for (int y = 0; y < lado; ++y)
        for (int x = 0; x < lado; ++x)
            m.Modulos[static_cast<std::size_t>((y + margem) * m.Largura + x + margem)] =
                (qr->data[y * lado + x] & 1) ? 1 : 0;
    return m;
}

}  // namespace danfse
