#pragma once
// The NFS-e list (page 5), the main working screen: the notes of a period (a month by
// default) in a grid coloured by state, the status line of the current note, and one button
// for each operation on a note; every operation is run by a fresh NFS-e controller.
#include <QString>
#include <functional>
#include <string>

#include "foundation/KovrTypes.h"
#include "foundation/ui/KovrPadraoView.h"

class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QTableView;
class QToolButton;

namespace foundation::ui {
class TBotao;
}

namespace workflow::ui {

namespace telas {
class TModeloTabela;
}

class TNFSeView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TNFSeView(QWidget* owner = nullptr);
    // The rows read at a time: the list opens with one page and the count of the period, and
    // the grid reads the next page when it scrolls to the end of what it holds.
    static constexpr int kLinhasPorPagina = 100;

    void Iniciar() override;
    QAbstractItemView* GradeDados() override;

    void CarregaLista();
    // The list read again and the window painted at once, before the caller goes on.
    void MostraAgora();
    void AtualizaStatus();
    // The period moved one month: Acima true for the upper arrow (forward).
    void UpDownPeriodoClick(bool Acima);
    void dtpPeriodoChange();
    void FrameResize();
    // The current row's ID, or a warning naming the verb and false.
    bool IDSelecionado(const std::string& Verbo, int& ID);

    void btnNovoClick();
    void btnEditarClick();
    void btnExcluirClick();
    void btnClonarClick();
    void btnTransmitirClick();
    void btnConsultarClick();
    void btnCancelarClick();
    void btnImprimirClick();
    void btnXMLsClick();
    void btnEmailClick();
    void btnContabilidadeClick();

    // The period shown (the pickers' dates, at midnight).
    foundation::TDateTime Inicio() const;
    foundation::TDateTime Fim() const;
    void DefinePeriodo(foundation::TDateTime Inicio, foundation::TDateTime Fim);

    QLabel* LabelTitulo = nullptr;
    QTableView* DBGridDados = nullptr;
    telas::TModeloTabela* BufDados = nullptr;
    QLabel* LabelStatus = nullptr;
    QLabel* LabelQtdReg = nullptr;
    QGroupBox* GroupBoxPeriodo = nullptr;
    QDateEdit* dtpInicio = nullptr;
    QDateEdit* dtpFim = nullptr;
    QToolButton* UpDownPeriodoAcima = nullptr;
    QToolButton* UpDownPeriodoAbaixo = nullptr;
    QWidget* PanelBtn = nullptr;
    foundation::ui::TBotao *btnNovo = nullptr, *btnEditar = nullptr, *btnExcluir = nullptr, *btnClonar = nullptr,
                           *btnTransmitir = nullptr, *btnConsultar = nullptr, *btnCancelar = nullptr,
                           *btnImprimir = nullptr, *btnXMLs = nullptr, *btnEmail = nullptr, *btnContabilidade = nullptr;
    bool Pronto = false;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    // The screen's parts, top to bottom, and the reactions of their controls.
    QTableView* MontaGrade();
    QLabel* MontaStatus();
    QHBoxLayout* MontaPainelBotoes();
    QGroupBox* MontaPeriodo();
    QHBoxLayout* MontaBotoesRegistro();  // the period and the buttons that create, change and print
    QHBoxLayout* MontaBotoesEnvio();     // the buttons that talk to the service and send the files
    QLabel* MontaContagem();
    void LigaReacoes();

    // The month's figure on the count's line.
    void MostraTotal();
    // The current row's stored state number (-1 when none).
    int SituacaoAtual() const;
    void Avisa(const char* Titulo, const std::string& Texto);
    // Runs an operation that may change notes; a failure that leaves it reloads the list
    // first (the note may have changed before it) and then goes on to the caller.
    bool RecarregaSeFalhar(const std::function<bool()>& Operacao);
    // Set while the list is being reloaded: the status line (which reads the selected
    // note's message) is brought up to date once, at the end.
    bool carregandoLista_ = false;
};

}  // namespace workflow::ui
