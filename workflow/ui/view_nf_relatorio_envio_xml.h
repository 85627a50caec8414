#pragma once
// The log of the monthly sends of XML files to the accountant (page 4), for a period, with
// the deletion of a log row so that its month counts as not sent.
#include <QDateEdit>
#include <vector>

#include "foundation/ui/KovrPadraoView.h"
#include "workflow/ui/view_cadastros_comum.h"

namespace workflow::ui {

class TNFRelatorioEnvioXmlView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TNFRelatorioEnvioXmlView(QWidget* owner);

    int GetID() override { return ID; }
    void SetID(int Valor) override { ID = Valor; }
    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;

    void CarregaLista();
    void dtpPeriodoChange();
    void btnExcluirClick();
    void btnFechaClick();

    QLabel* LabelTitulo;
    foundation::ui::TBotao* btnFecha;
    QTableView* DBGridDados;
    TModeloTabela* BufDados;
    QDateEdit* dtpInicio;
    QDateEdit* dtpFim;
    foundation::ui::TBotao* btnExcluir;
    QLabel* LabelQtdReg;

  protected:
    void resizeEvent(QResizeEvent* e) override;

  private:
    void FrameResize();
    void AtualizaBotao();
    int ID = 0;
    int Quantidade = 0;
    bool Pronto = false;
};

}  // namespace workflow::ui
