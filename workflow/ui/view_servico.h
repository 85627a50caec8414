#pragma once
// The company's services (page 7): the grid of active services and the edit panel below
// it, enabled only while a service is being created or edited.
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <functional>
#include <string>
#include <vector>

#include "foundation/KovrSituacao.h"
#include "foundation/ui/KovrPadraoView.h"
#include "workflow/ui/view_cadastros_comum.h"

class QHBoxLayout;
class QVBoxLayout;

namespace workflow::ui {

namespace telas {
class TSeletorMunicipio;
}

// The search of the official service list: shows the dialog with Texto in its search field
// and answers the chosen code (empty when none was chosen). The search dialogs register it.
using TBuscaServicoOficial = std::function<std::string(QWidget* Dono, const std::string& Texto)>;
void DefineBuscaServicoOficial(TBuscaServicoOficial Busca);

class TServicoView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TServicoView(QWidget* owner);
    ~TServicoView() override { DesligaGanchos(this); }

    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;

    void CarregaLista();
    void ComboBoxUFExit();
    void EditCTribNacExit();
    void btnBuscaServicoClick();
    void btnNovoClick();
    void btnEditarClick();
    void btnSalvarClick();
    void btnCancelarClick();
    void btnExcluirClick();
    void btnFechaClick();
    foundation::TAcao GetAcaoTela() const { return Acao; }

    QLabel* LabelTitulo;
    QLabel* LabelForaLista;
    foundation::ui::TBotao* btnFecha;
    QTableView* DBGridDados;
    TModeloTabela* BufDados;
    QFrame* PanelCampos;
    QLineEdit* EditCTribNac;
    foundation::ui::TBotao* btnBuscaServico;
    QLineEdit* EditCTribMun;
    QLineEdit* EditCNBS;
    QLineEdit* EditNomeAbreviado;
    QPlainTextEdit* MemoDescricao;
    QLineEdit* EditValorPadrao;
    QCheckBox* CheckBoxISSRetido;
    QLineEdit* EditAliquota;
    QLabel* LabelLocal;
    QComboBox* ComboBoxUF;
    QComboBox* ComboBoxMunicipio;
    telas::TSeletorMunicipio* Municipios;
    foundation::ui::TBotao* btnNovo;
    foundation::ui::TBotao* btnEditar;
    foundation::ui::TBotao* btnSalvar;
    foundation::ui::TBotao* btnCancelar;
    foundation::ui::TBotao* btnExcluir;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    // The screen's parts, top to bottom: the controls made in this order, then placed.
    QHBoxLayout* MontaTitulo();  // the title, the warning of a code out of the official list, the close button
    void MontaGrade();
    void CriaCampos();  // the edit panel and its fields
    void DispoeCampos();
    QVBoxLayout* DispoeLocalPadrao();  // the default place of service, under its caption
    QHBoxLayout* MontaBotoes();
    void LigaReacoes();

    void FrameResize();
    void AvisoForaLista();
    void ModoEdicao(bool Editando);
    void LimpaCampos();
    foundation::TAcao Acao = foundation::TAcao::Nenhuma;
    int Quantidade = 0;
    int ID = 0;
    bool Pronto = false;
    std::string CodigoCarregado, DescricaoCarregada;
};

}  // namespace workflow::ui
