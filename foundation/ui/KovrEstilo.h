#pragma once
// The program's standard look (one style sheet) and the keys of its dialogs.
#include <QString>

class QWidget;

namespace foundation::ui {

// Colours of the look.
inline constexpr const char* CorFundo = "#FFBB08";       // forms and screen frames
inline constexpr const char* CorFundoLista = "#F8F9FA";  // combo boxes and grids
inline constexpr const char* CorRotulo = "#1976D2";      // labels and captions

// The style sheet applied to every form and screen frame.
QString FolhaDeEstilo();

// Applies the look to a form, a screen frame or a container and to what is inside it:
// the style sheet; on a window other than the one named "PrincipalView": fixed size,
// close button only, centred on its parent, and the dialog keys (Enter in a one-line
// edit moves to the next field, Esc closes) unless the window has the property
// "kovrTeclasProprias" set; edits type in upper case (not password fields, nor widgets
// with the property "kovrCaixaLivre"); check boxes are no tab stop; combo boxes are a
// list with a hand cursor; grids select whole rows and scroll only vertically.
// Applying it twice gives the same result. A screen frame gets the form's background when
// it has the property "kovrTela" set to true (and Qt::WA_StyledBackground).
void AplicaEstilo(QWidget* controle);

}  // namespace foundation::ui
