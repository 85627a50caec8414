// The QR code of a printed document: the module matrix made by libqrencode, which the
// report draws as filled squares (vectors), so it stays sharp at any zoom.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace danfse {

struct TQRCodeMatriz {
    int Largura = 0;                    // modules per side, quiet zone included
    std::vector<std::uint8_t> Modulos;  // Largura * Largura, row by row; 1 = dark

    bool Vazia() const { return Largura == 0; }
    bool Escuro(int x, int y) const { return Modulos[static_cast<std::size_t>(y * Largura + x)] != 0; }
};

// The QR symbol of the text in byte mode: the UTF-8 bytes preceded by the UTF-8
// byte-order mark, error correction level M, with a quiet zone of `margem` light modules
// around it. An empty matrix when the text is empty or does not fit in a QR symbol.
TQRCodeMatriz PaintQrBitmap(std::string_view texto, int margem = 1);

}  // namespace danfse
