#pragma once
// The program's standard look (one style sheet) and the keys of its dialogs.
#include <QObject>
#include <QString>
#include <functional>

class QKeyEvent;
class QWidget;

namespace foundation::ui {

// Colours of the look.
inline constexpr const char* CorFundo = "#FFBB08";       // forms and screen frames
inline constexpr const char* CorFundoLista = "#F8F9FA";  // combo boxes and grids
inline constexpr const char* CorRotulo = "#1976D2";      // labels and captions
inline constexpr const char* CorSelecao = "#0D47A1";     // the highlighted row / selected text
inline constexpr const char* CorTextoSelecao = "#FFFFFF";

// The style sheet applied to every form and screen frame.
QString FolhaDeEstilo();

// Applies the look to a form, a screen frame or a container and to what is inside it:
// the style sheet; on a window other than the one named "PrincipalView": fixed size,
// close button only, centred on its parent, and the dialog keys (Enter in a one-line
// edit moves to the next field, Esc closes) unless the window has the property
// "kovrTeclasProprias" set; edits type in upper case (not password fields, nor widgets
// with the property "kovrCaixaLivre"); check boxes are no tab stop; combo boxes are a
// list with a hand cursor (one with the property "kovrDigitavel" keeps its edit); grids
// select whole rows, scroll only vertically and let Tab go on to the next control, as
// memos and date boxes do (the arrow keys step a date's parts). On a form and on a screen
// frame the Tab order then follows the visual order (OrdemVisual). Call it once the
// controls exist: what is added later keeps the platform's defaults until it is called
// again. Applying it twice gives the same result. A screen frame gets the form's
// background when it has the property "kovrTela" set to true (and Qt::WA_StyledBackground).
void AplicaEstilo(QWidget* controle);

// Sets the Tab order of a form or a screen frame to the order its layouts show the
// controls in: top to bottom and left to right along box layouts, row by row in grids and
// forms, a tab widget's tab bar and then its pages in order; controls outside every layout
// come after the others of their container, as created.
void OrdemVisual(QWidget* tela);

// Gives the focus to the first field of the screen in its Tab order: the first enabled,
// shown edit, combo, spin or date box, memo, grid or tree that takes the focus by Tab
// (buttons and tab bars are passed over); the first control that takes it at all when the
// screen has no field. False when nothing there takes the focus.
bool FocaPrimeiroCampo(QWidget* tela);

// The main window's Enter-as-Tab (the component "FscEnterTab"): while Ativo answers true,
// Enter (the keypad's too, without other modifiers) moves the focus from the window's
// focused control to the next one exactly as Tab does: one-line edits, combo boxes, date
// boxes, memos (where Ctrl+Enter is the line break), grids and trees alike. A focused push
// button keeps Enter as its click.
class TEnterTab : public QObject {
  public:
    explicit TEnterTab(QWidget* Janela);
    bool EnterAsTab = true;
    std::function<bool()> Ativo;  // empty: always
    // For each key press the window sees before its target does: true when this was an Enter
    // for the focused control and the focus moved.
    bool Trata(QObject* Alvo, QKeyEvent* Tecla);

  private:
    QWidget* janela_;
};

}  // namespace foundation::ui
