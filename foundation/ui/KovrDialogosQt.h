#pragma once
// The dialog layer with Qt widgets.
#include <functional>
#include <QComboBox>
#include <QDialog>
#include <QMessageBox>
#include <functional>
#include <memory>
#include <string>

#include "foundation/KovrTools.h"

namespace foundation::ui {

// A QComboBox seen as IKovrCombo: the attached code is the item's data (an int).
class TKovrComboQt : public IKovrCombo {
  public:
    explicit TKovrComboQt(QComboBox* combo) : combo_(combo) {}
    int Count() const override;
    std::string Texto(int indice) const override;
    std::optional<int> Codigo(int indice) const override;
    int ItemIndex() const override;
    void SetItemIndex(int indice) override;
    void Limpa() override;
    void Adiciona(const std::string& texto, std::optional<int> codigo = std::nullopt) override;

  private:
    QComboBox* combo_;
};

// "XML|*.xml|Todos|*.*" (pairs of a description and patterns separated by ';') as a
// Qt filter: "XML (*.xml);;Todos (*.*)".
QString FiltroQt(const std::string& filtro);

// Keeps a window inside the free area of the screen it is on: one taller or wider than it
// is made smaller (a message box then scrolls its text) and moved in.
void CabeNaTela(QWidget* Janela);

// Places a dialog as it is shown: as wide as its title needs (a message box sizes itself),
// centred on the program's main window (on the screen when none is shown), then inside the
// screen (CabeNaTela).
void PosicionaDialogo(QWidget* Janela);

// The message boxes, built but not shown (the layer runs them; tests look at them).
std::unique_ptr<QMessageBox> MontaMensagem(const std::string& Legenda, const std::string& Titulo,
                                           const std::string& Texto, TIconeDialogo Icone);
// Yes/No with No as the default button.
std::unique_ptr<QMessageBox> MontaPergunta(const std::string& Legenda, const std::string& Titulo,
                                           const std::string& Texto);
struct TCaixaOpcoes {
    std::unique_ptr<QMessageBox> caixa;
    QAbstractButton* opcao1 = nullptr;
    QAbstractButton* opcao2 = nullptr;
    QAbstractButton* cancelar = nullptr;
    // 6, 7 or 2 for the button that closed the box (2 for any other way).
    int Resultado(QAbstractButton* clicado) const;
};
TCaixaOpcoes MontaPerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                                 const std::string& Opcao1, const std::string& Opcao2, int Padrao);

// The forms behind InformaTexto and InformaValor: the program's input dialogs
// (TInputTextoView and TInputValorView, workflow/ui/view_input.h), which the workflow registers
// at start. Until then (and after an empty function) the layer takes no input: both answer
// false, as the layer without a screen does.
using TFormInformaTexto =
    std::function<bool(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas, bool Senha)>;
using TFormInformaValor = std::function<bool(const std::string& Titulo, int Casas, Currency& Valor)>;
void RegistraFormInformaTexto(TFormInformaTexto form);
void RegistraFormInformaValor(TFormInformaValor form);

// What the dialog layer asks of the main window (the window sets it while it exists).
struct TJanelaDialogos {
    // The window the dialogs belong to (their parent, whose look they take).
    std::function<QWidget*()> Janela;
    std::function<void(TPagina Pagina, int ID, TAcao Acao)> AbreTela;
    std::function<void(bool Mostrar)> MostraCarregando;
    std::function<void(const std::string& Titulo, const std::string& Detalhe)> TextoCarregando;
    // An exchange with the outside started (true) or ended (false) under the busy panel.
    std::function<void(bool EmAndamento)> Troca;
};
// Empty members: nothing happens.
void DefineJanelaDialogos(TJanelaDialogos janela);
// The parent of a dialog about to open: the modal dialog open now (a message from inside it
// goes over it), else the main window, else the active window. Never QApplication's active
// window alone: just after a modal dialog closes there is none, and a box without a parent
// shows without the program's look.
QWidget* PaiDosDialogos();

class TKovrDialogosQt : public IKovrDialogos {
  public:
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override;
    bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) override;
    int PerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                       const std::string& Opcao1, const std::string& Opcao2, int Padrao) override;
    bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                      bool Senha) override;
    bool InformaValor(const std::string& Titulo, int Casas, Currency& Valor) override;
    bool AbreArquivos(const std::string& Titulo, const std::string& Filtro, const std::string& PastaInicial,
                      bool Multiplos, std::vector<std::string>& Arquivos) override;
    bool EscolhePasta(const std::string& Titulo, const std::string& PastaInicial, std::string& Pasta) override;
    bool AbreURL(const std::string& URL) override;
    bool Visualiza(const std::function<bool()>& Janela) override { return Janela && Janela(); }
    std::string TextoClipboard() override;
    void CopiaClipboard(const std::string& Texto) override;
    std::string TextoControle(QWidget* Controle) override;
    void AplicaEstilo(QWidget* Controle) override;
    void AbreTela(int Pagina, int ID, TAcao Acao) override;
    void MostraCarregando(bool Mostrar, const std::string& Texto) override;
    void MostraDetalhe(const std::string& Texto) override;
    // On the main thread: the work runs on a worker while a local event loop keeps the window
    // painting (its input is disabled by the busy panel); the work's dialogs come back here
    // through blocking queued calls.
    void ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) override;

  private:
    std::string tituloCarregando_;
};

// Installs TKovrDialogosQt as the program's dialog layer (needs a QApplication).
void UsaDialogosQt();

}  // namespace foundation::ui
