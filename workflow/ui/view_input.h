#pragma once
// The two small modal input forms: a text (TInputTextoView) and a number edited as money
// (TInputValorView). The tools object shows them through InformaTexto / InformaValor.
#include <QDialog>
#include <string>

#include "platform/Money.h"

class QLabel;
class QLineEdit;

namespace foundation::ui {
class TBotao;
}

namespace workflow::ui {

class TInputTextoView : public QDialog {
    Q_OBJECT
  public:
    explicit TInputTextoView(QWidget* parent = nullptr);
    // Caption and label.
    void SetTitulo(const std::string& Titulo);
    // Lower case when true, upper case when false (shown and kept).
    void SetMinusculas(bool Minusculas);
    // Characters masked with "#".
    void SetSenha(bool Senha);
    void SetTexto(const std::string& Texto);
    // The edit's text trimmed.
    std::string GetTexto() const;
    // OK: refuses an empty text when Obrigatorio, else confirms and closes.
    void btnOKClick();
    void EditDescrExit();

    bool Confirmado = false;
    bool Obrigatorio = true;

    QLabel* LabelDescr = nullptr;
    QLineEdit* EditDescr = nullptr;
    foundation::ui::TBotao* btnOK = nullptr;

  private:
    bool minusculas_ = false;
};

class TInputValorView : public QDialog {
    Q_OBJECT
  public:
    explicit TInputValorView(QWidget* parent = nullptr);
    // Caption and label; the form widens to show the whole label.
    void SetTitulo(const std::string& Titulo);
    // Shown with Decimais decimals, no thousands separator.
    void SetValor(platform::Currency Valor);
    // The text as money, exactly; 0 when it is not a number.
    platform::Currency GetValor() const;
    // OK: refuses a value that is not above zero (or not a number), else confirms and closes.
    void btnOKClick();
    void EditValorExit();

    bool Confirmado = false;
    int Decimais = 2;

    QLabel* LabelValor = nullptr;
    QLineEdit* EditValor = nullptr;
    foundation::ui::TBotao* btnOK = nullptr;
};

// The forms as the dialog layer shows them (registered by RegistraTelasNFSe).
bool InformaTextoForm(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas, bool Senha);
bool InformaValorForm(const std::string& Titulo, int Casas, platform::Currency& Valor);

}  // namespace workflow::ui
