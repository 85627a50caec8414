/*
 * Declares two Qt screens for clients: a list that shows rows from a table model and hands out the
 * ID of a record, and an editor built on the shared registration screen with its party block. The
 * editor takes part in that base through overridden hooks. Once a CNPJ, CPF or IE has been dealt
 * with, the base calls back and duplicates are marked again. When the base picks an IE indicator,
 * it passes through DefineIndicador to the editor's own setter.
 */
#pragma once
// The client list (page 1) and the client editor (page 2).
#include <QCheckBox>
#include <QDateEdit>
#include <QPlainTextEdit>
#include <QTableView>
#include <vector>

#include "workflow/ui/view_cadastros_comum.h"
#include "workflow/ui/view_parte.h"

namespace workflow::ui {

// The registered clients with a search field and the active/inactive switch; new, edit,
// deactivate and restore.
class TClienteView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TClienteView(QWidget* owner);

    int GetID() override { return ID; }
    void SetID(int Valor) override { ID = Valor; }
    bool UsaID() const override { return true; }
    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;
    QWidget* CampoBusca() override { return LabeledEditBusca; }
    QAbstractItemView* GradeDados() override { return DBGridDados; }

    void CarregaLista();
    void CheckBoxThemedAtivosChange();
    void btnNovoClick();
    void btnEditarClick();
    void btnExcluirClick();
    void btnFechaClick();

    QLabel* LabelTitulo;
    QTableView* DBGridDados;
    TModeloTabela* BufDados;
    QLineEdit* LabeledEditBusca;
    QCheckBox* CheckBoxThemedAtivos;
    QLabel* LabelQTD;
    foundation::ui::TBotao* btnNovo;
    foundation::ui::TBotao* btnEditar;
    foundation::ui::TBotao* btnExcluir;
    foundation::ui::TBotao* btnFecha;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void FrameResize();
    bool Pronto = false;
    // Zero until SetID stores a value; the pair above passes it through without any check.
    int ID = 0;
};

// Creates or edits one client: the party block with the client's own fields, the
// duplicate checks, the hand-chosen IE indicator and the save through the controller.
class TClienteCadastroView : public telas::TTelaRegistro<TParteView> {
    Q_OBJECT
  public:
    explicit TClienteCadastroView(QWidget* owner);
    // This body runs before the base destructors, and so before QObject deletes the child widgets;
    // the fields still exist while the hooks are released.
    ~TClienteCadastroView() override { DesligaGanchos(this); }

    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;

    void btnSalvarClick();
    void btnFecharClick();
    void MemoObsChange();
    void ComboBoxIndIEDestChange();
    void EditRazaoExit() override;
    void EditFantasiaExit() override;
    void MarcaDuplicados();
    int IndicadorSugerido();
    bool IndicadorManual() const { return IndIEManual; }

    QLabel* LabelTitulo;
    QLineEdit* EditTel02;
    QDateEdit* dtpNascimento;
    QLineEdit* EditLimite;
    QComboBox* ComboBoxEstadoCivil;
    QLabel* LabelObs;
    QPlainTextEdit* MemoObs;
    foundation::ui::TBotao* btnSalvar;
    foundation::ui::TBotao* btnFechar;

  protected:
    // CNPJ, CPF and IE lead to the same check, so duplicates are looked for again whichever of the
    // three changed last.
    void AposCNPJ() override { MarcaDuplicados(); }
    void AposCPF() override { MarcaDuplicados(); }
    // Bridge from the base's hook to the private setter, so both ways of setting the indicator
    // share one path.
    void DefineIndicador(int Codigo) override { DefineIndIEDest(Codigo); }
    void AposIEPreenchida() override { MarcaDuplicados(); }
    void AposConsultaCNPJ(const foundation::TDadosEmpresa& Dados) override;
    bool ColaDocumento() const override { return true; }

  private:
    void CarregaCliente(const foundation::ICliente& Cliente);
    void DefineIndIEDest(int Codigo);
    std::shared_ptr<foundation::IClienteModel> Modelo();
    bool ExisteValor(const std::string& Coluna, const std::string& Valor);
    bool ExisteDocumento();
    int Versao = 0;
    bool IndIEManual = false;
    bool AjustandoIndIE = false;
};

}  // namespace workflow::ui
