#pragma once
// The pictures of the main window: the product logo and the frames of the loading
// animation, drawn by the program, and the menu's 24 by 24 icons (from the Adwaita icon
// theme, embedded from resources/icons/).
#include <QPixmap>

namespace foundation::ui {

class TListaImagens;

// The product logo, 400 by 400.
QPixmap LogoPrograma();

// The frames of the loading animation, 320 by 180: 0 to 25 fill a ring once, 26 to 36 turn
// it (the window loops over those). An index outside 0..36 gives the last frame.
constexpr int kQuadrosCarregando = 37;
QPixmap ImagemCarregando(int Quadro);

// The menu's images at the index each menu item names; the other places hold an empty
// (transparent) 24 by 24 image.
void PreencheImagensMenu(TListaImagens& Lista);

}  // namespace foundation::ui
