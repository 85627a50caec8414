#pragma once
// The program's version history (page 8): a tree of versions, newest first, each with its
// entries, a filter over the tree and the detail text of the selected entry. The history is
// the embedded resource "historico_versoes" (resources/novidades/historico.txt).
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTreeWidget>
#include <string>
#include <utility>
#include <vector>

#include "foundation/ui/KovrPadraoView.h"
#include "workflow/ui/view_cadastros_comum.h"

namespace workflow::ui {

// The kinds of an entry, by their code (0 Novo, 1 Melhoria, 2 Correção).
enum class TTipoAlteracao : int { Novo = 0, Melhoria = 1, Correcao = 2 };

class TChangeLogView : public foundation::ui::TPadraoView {
    Q_OBJECT
  public:
    explicit TChangeLogView(QWidget* owner);

    int GetID() override { return ID; }
    void SetID(int Valor) override { ID = Valor; }
    void Iniciar() override;
    foundation::ui::TBotao* BotaoAtalho(foundation::ui::TBotaoAtalho Botao) override;
    QWidget* ArvoreNavegacao() override { return TreeAlteracoes; }
    bool SelecionarAnterior() override;
    bool SelecionarProximo() override;

    void Carrega();
    void TreeAlteracoesSelectionChanged();
    void EditFiltroChange();
    void btnFecharClick();

    QLabel* LabelTitulo;
    QLabel* LabelVersao;
    QTreeWidget* TreeAlteracoes;
    QLineEdit* EditFiltro;
    QPlainTextEdit* MemoDetalhe;
    foundation::ui::TBotao* btnFechar;

  private:
    void MontaHistorico();
    void AdicionaVersao(const std::string& Versao, const std::string& Data);
    void AdicionaItem(TTipoAlteracao Tipo, const std::string& Titulo, const std::string& Texto);
    // One detail text per entry with its kind.
    std::vector<std::pair<std::string, TTipoAlteracao>> Detalhes;
    QTreeWidgetItem* VersaoAtual = nullptr;
    int ID = 0;
};

}  // namespace workflow::ui
