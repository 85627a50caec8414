#pragma once
// The note editor (page 6): the taker, the competence date, the place of service, ISS
// withholding, the items with their totals and the free text before the items. A new note
// is stored as a draft as the screen opens; each item added or removed is stored at once;
// "Salvar" stores the header and returns to the list. A note that is neither a draft nor
// rejected opens read-only.
#include <memory>
#include <string>

#include "foundation/KovrInterfaceData.h"
#include "foundation/ui/KovrPadraoView.h"
#include "workflow/ui/KovrTelasApoio.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QGroupBox;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTableView;

namespace foundation::ui {
class TBotao;
}

namespace workflow::ui {

namespace telas {
class TModeloTabela;
class TSeletorMunicipio;
}  // namespace telas

class TNFSeCadastroView : public telas::TTelaRegistro<foundation::ui::TPadraoView> {
    Q_OBJECT
  public:
    explicit TNFSeCadastroView(QWidget* owner = nullptr);

    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;

    void FrameResize();
    void ComboBoxUFExit();
    void ComboBoxServicoChange();
    void btnAdicionarClick();
    void btnRemoverClick();
    void btnBuscaClienteClick();
    void btnSemTomadorClick();
    void btnSalvarClick();
    void btnFechaClick();

    // The form as a note entity (header fields only).
    std::shared_ptr<foundation::INFSe> LeFormulario();

    bool Editavel() const { return editavel_; }
    int IdCliente() const { return idCliente_; }

    QLabel* LabelTitulo = nullptr;
    // What the screen says of a note whose imported NFS-e was not confirmed as the service's.
    static inline const QString kAvisoNaoConferida = QStringLiteral(
        "NFS-e NÃO CONFERIDA: ela veio de um arquivo importado cuja assinatura não foi confirmada como da Sefin. Use "
        "o Consultar para buscar na Sefin a NFS-e assinada por ela.");
    QLabel* LabelNaoConferida = nullptr;
    QWidget* PanelCampos = nullptr;
    QLineEdit* EditCliente = nullptr;
    foundation::ui::TBotao* btnBuscaCliente = nullptr;
    foundation::ui::TBotao* btnSemTomador = nullptr;
    QDateEdit* dtpCompetencia = nullptr;
    QComboBox* ComboBoxUF = nullptr;
    QComboBox* ComboBoxMunicipio = nullptr;
    telas::TSeletorMunicipio* Municipios = nullptr;
    QCheckBox* CheckBoxISSRetido = nullptr;
    QLineEdit* EditAliquota = nullptr;
    QGroupBox* GroupBoxItens = nullptr;
    QComboBox* ComboBoxServico = nullptr;
    QLineEdit* EditDescItem = nullptr;
    QLineEdit* EditQtd = nullptr;
    QLineEdit* EditValorUnit = nullptr;
    QLineEdit* EditDesconto = nullptr;
    foundation::ui::TBotao* btnAdicionar = nullptr;
    QTableView* DBGridItens = nullptr;
    telas::TModeloTabela* BufItens = nullptr;
    foundation::ui::TBotao* btnRemover = nullptr;
    QLabel* LabelTotal = nullptr;
    QPlainTextEdit* MemoDiscriminacao = nullptr;
    // "Discriminação (...): Restam N caracteres.", counted as the DPS carries the text with
    // the items.
    QLabel* LabelDiscriminacao = nullptr;
    foundation::ui::TBotao* btnSalvar = nullptr;
    foundation::ui::TBotao* btnFecha = nullptr;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    // The screen's parts, top to bottom, and the reactions of their controls.
    QHBoxLayout* MontaTitulo();
    QHBoxLayout* MontaTomador();    // the taker and the competence date
    QHBoxLayout* MontaLocalEISS();  // the place of service and the ISS withholding
    QGroupBox* MontaItens();        // the item entry, the items grid and the totals
    QHBoxLayout* MontaEntradaItem();
    QTableView* MontaGradeItens();
    QHBoxLayout* MontaTotais();
    QWidget* MontaDiscriminacao();
    QHBoxLayout* MontaRodape();  // the save button
    void LigaReacoes();

    void CarregaServicos();
    void CarregaMunicipios();
    void MostraTomador();
    void CarregaNota(const std::shared_ptr<foundation::INFSe>& Nota);
    void CarregaItens();
    void LimpaItem();
    // The characters the DPS's service text still takes (its limit less the discrimination
    // and the items as it will carry them), in LabelDiscriminacao.
    void MostraRestantes();
    // Stores the header (action 2); false when refused (the controller said why).
    bool GravaCabecalho();
    // A paste into the description that did not fit: how long it is allowed and what came.
    void AvisaTextoCortado(int Recebidos);

    bool pronto_ = false;
    bool editavel_ = true;
    int idCliente_ = 0;
    std::string tomadorDoc_;
    std::string tomadorNome_;
};

}  // namespace workflow::ui
