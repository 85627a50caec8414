#pragma once
// The two modal search dialogs: TBuscaClienteView picks an active client (its ID),
// TBuscaServicoView a code of the official national service list. One design: a grid over
// the model's rows, a search field whose changes search again 300 ms after the last
// keystroke, the arrows moving the grid's row while typing, Enter searching at once and
// selecting, Esc closing without a choice.
//
// Use: create it, optionally preset the search text (SetBusca), exec(), read ID / Codigo
// (0 / empty: no choice), free it.
#include <QDialog>
#include <string>

class QLabel;
class QLineEdit;
class QTableView;
class QTimer;

namespace foundation::ui {
class TBotao;
}

namespace workflow::ui {

namespace telas {
class TModeloTabela;
}

class TBuscaView : public QDialog {
    Q_OBJECT
  public:
    // The search text; a change searches again after the pause (as typing does).
    void SetBusca(const QString& Texto);
    // The pause timer (300 ms, at rest when no search is pending).
    QTimer* TimerBusca = nullptr;
    QTableView* DBGridDados = nullptr;
    QLineEdit* EditBusca = nullptr;
    foundation::ui::TBotao* btnSelecionar = nullptr;
    telas::TModeloTabela* BufDados = nullptr;
    // How many searches ran (each fill of the grid, or each emptying of it).
    int Buscas = 0;

    void EditBuscaChange();
    void TimerBuscaTimer();
    void btnSelecionarClick();
    void Busca();

  protected:
    TBuscaView(QWidget* parent, const QString& Caption, int TamanhoBusca, telas::TModeloTabela* Modelo);
    // Fills the grid's model for the search text (already trimmed).
    virtual void Preenche(const std::string& Texto) = 0;
    // Takes the current row as the choice.
    virtual void Escolhe(int Linha) = 0;
    void showEvent(QShowEvent* e) override;
    bool eventFilter(QObject* alvo, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    virtual void AjustaColunas() {}

  private:
    void FormActivate();
    bool ativado_ = false;
};

class TBuscaClienteView : public TBuscaView {
    Q_OBJECT
  public:
    explicit TBuscaClienteView(QWidget* parent = nullptr);
    int ID = 0;

  protected:
    void Preenche(const std::string& Texto) override;
    void Escolhe(int Linha) override;
    void AjustaColunas() override;
};

class TBuscaServicoView : public TBuscaView {
    Q_OBJECT
  public:
    explicit TBuscaServicoView(QWidget* parent = nullptr);
    std::string Codigo;

  protected:
    void Preenche(const std::string& Texto) override;
    void Escolhe(int Linha) override;
    void AjustaColunas() override;
};

// Shows the client search modally; the chosen client's ID, 0 for none.
int BuscaCliente(QWidget* parent, const QString& Busca = {});
// Shows the service-list search modally; the chosen code, empty for none.
std::string BuscaServico(QWidget* parent, const QString& Busca = {});

}  // namespace workflow::ui
