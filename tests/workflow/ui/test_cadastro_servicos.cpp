// The services screen through the main window: create, edit and deactivate, the code rules
// of the service model shown as its warnings, the official description taken from the list,
// the place of service, the warning line of codes that left the list, and the keys.
#include "apoio_telas.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas;
using workflow::ui::IDAtual;
using workflow::ui::TServicoView;

namespace {

class Servicos : public Telas {
  protected:
    void SetUp() override {
        Telas::SetUp();
        Abre();
    }
    // The stored services: code, description, short name, municipal code, NBS, active, place.
    static std::vector<std::string> Guardados() {
        TKovrDB db;
        db.OpenSQL(
            "SELECT CTRIB_NAC, DESCRICAO, NOME_ABREVIADO, CTRIB_MUN, CNBS, ATIVO, COD_MUNIC_PREST, UF_PREST, "
            "ALIQUOTA, ISS_RETIDO FROM SERVICOS ORDER BY ID");
        std::vector<std::string> r;
        for (const auto& l : db.Query().Tabela()->Linhas) {
            std::string s;
            for (const auto& v : l) s += v.AsString() + "|";
            r.push_back(s);
        }
        return r;
    }
    void Preenche(TServicoView* v, const QString& codigo, const QString& mun, const QString& nbs) {
        v->EditCTribNac->setText(codigo);
        v->EditCTribNacExit();
        v->EditCTribMun->setText(mun);
        v->EditCNBS->setText(nbs);
    }
};

TEST_F(Servicos, CriaEditaEInativaComAsRegrasDoCodigo) {
    auto* v = Pagina<TServicoView>(TPagina::Servicos);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->BufDados->rowCount(), 0);
    EXPECT_FALSE(v->PanelCampos->isEnabled());
    EXPECT_FALSE(v->btnEditar->isEnabled());
    EXPECT_FALSE(v->LabelForaLista->isVisible());
    // F3 while browsing does nothing.
    Tecla(Qt::Key_F3);
    EXPECT_TRUE(dialogos->Mensagens.empty());

    Tecla(Qt::Key_F1);
    ASSERT_TRUE(v->PanelCampos->isEnabled());
    EXPECT_EQ(v->EditValorPadrao->text(), "0,00");
    // A service without its NBS code is saved when the user says so (asked first).
    dialogos->Resposta = true;
    // The refusals of the model, each leaving the panel as typed.
    struct Caso {
        QString codigo, mun, nbs;
        bool retido;
        QString aliquota;
        std::string aviso;
    } casos[] = {
        {"71301", "", "", false, "0,00", "O código de tributação nacional tem 6 dígitos."},
        {"999999", "", "", false, "0,00", "O código 999999 não está na lista oficial de serviços!"},
        {"010101", "12", "", false, "0,00", "O código de tributação municipal tem 3 dígitos, ou fica em branco!"},
        {"010101", "", "11502100", false, "0,00", "O código NBS tem 9 dígitos, ou fica em branco!"},
        {"010101", "", "", true, "0,00", "Com ISS retido, informe a alíquota!"},
    };
    for (const auto& c : casos) {
        dialogos->Mensagens.clear();
        Preenche(v, c.codigo, c.mun, c.nbs);
        v->CheckBoxISSRetido->setChecked(c.retido);
        v->EditAliquota->setText(c.aliquota);
        Tecla(Qt::Key_F3);
        EXPECT_EQ(dialogos->Conta(c.aviso), 1) << c.aviso << " / " << dialogos->Todas();
        EXPECT_TRUE(v->PanelCampos->isEnabled());
        EXPECT_EQ(v->EditCTribNac->text(), c.codigo);
        EXPECT_TRUE(Guardados().empty());
    }
    EXPECT_EQ(dialogos->Mensagens.back().Titulo, "Serviço");
    // A code off the list leaves the description empty; one on it shows the official text.
    Preenche(v, "999999", "", "");
    EXPECT_EQ(v->MemoDescricao->toPlainText(), "");
    Preenche(v, "010101", "001", "115021000");
    EXPECT_EQ(v->MemoDescricao->toPlainText(), QString::fromUtf8("Análise e desenvolvimento de sistemas."));
    v->CheckBoxISSRetido->setChecked(false);
    v->EditNomeAbreviado->setText("desenvolvimento");
    v->PadraoTextoExit(v->EditNomeAbreviado);
    Tecla(Qt::Key_F3);
    ASSERT_FALSE(v->PanelCampos->isEnabled()) << dialogos->Todas();
    ASSERT_EQ(v->BufDados->rowCount(), 1);
    EXPECT_EQ(Guardados().at(0),
              "010101|Análise e desenvolvimento de sistemas.|DESENVOLVIMENTO|001|115021000|True|0||0|False|");

    // A second service with a place of service; the same code again is refused.
    Tecla(Qt::Key_F1);
    Preenche(v, "010101", "", "");
    Tecla(Qt::Key_F3);
    EXPECT_EQ(dialogos->Conta("Já existe um serviço cadastrado com o código 010101!"), 1);
    Preenche(v, "010701", "", "");
    v->ComboBoxUF->setCurrentIndex(v->ComboBoxUF->findText("RJ"));
    v->ComboBoxUFExit();
    v->ComboBoxMunicipio->setCurrentIndex(v->ComboBoxMunicipio->findData(3303302));
    v->CheckBoxISSRetido->setChecked(true);
    v->EditAliquota->setText("2,5");
    Tecla(Qt::Key_F3);
    ASSERT_FALSE(v->PanelCampos->isEnabled()) << dialogos->Todas();
    ASSERT_EQ(v->BufDados->rowCount(), 2);
    EXPECT_NE(dialogos->Perguntas.back().find("está sem o código NBS"), std::string::npos);
    // The saved service ends selected (the grid is ordered by description).
    EXPECT_EQ(v->BufDados->Texto(workflow::ui::telas::LinhaAtual(v->DBGridDados), 2), "010701");
    EXPECT_EQ(v->BufDados->Texto(workflow::ui::telas::LinhaAtual(v->DBGridDados), 4), "RJ");
    EXPECT_NE(Guardados().at(1).find("|True|3303302|RJ|2.5|True|"), std::string::npos) << Guardados().at(1);

    // Edit keeps the stored description while the code stays; Esc cancels, Esc again leaves.
    const int id = IDAtual(v->DBGridDados);
    {
        TKovrDB db;
        db.ExecuteSQL("UPDATE SERVICOS SET DESCRICAO = 'TEXTO ANTIGO' WHERE ID = " + std::to_string(id), true);
    }
    v->CarregaLista();
    ASSERT_TRUE(workflow::ui::LocalizaID(v->DBGridDados, id));
    Tecla(Qt::Key_F2);
    ASSERT_TRUE(v->PanelCampos->isEnabled());
    EXPECT_EQ(v->EditAliquota->text(), "2,50");
    EXPECT_EQ(v->ComboBoxMunicipio->currentData().toInt(), 3303302);
    v->EditCTribNacExit();
    EXPECT_EQ(v->MemoDescricao->toPlainText(), "TEXTO ANTIGO");
    v->EditNomeAbreviado->setText("SUPORTE");
    Tecla(Qt::Key_F3);
    // (The service model itself writes the official text of the code on every save.)
    EXPECT_NE(Guardados().at(1).find("|SUPORTE|"), std::string::npos) << Guardados().at(1);
    ASSERT_TRUE(workflow::ui::LocalizaID(v->DBGridDados, id));
    Tecla(Qt::Key_F2);
    Tecla(Qt::Key_Escape);
    EXPECT_FALSE(v->PanelCampos->isEnabled());
    EXPECT_EQ(janela->Pagina, TPagina::Servicos);

    // A code that left the official list shows the red line.
    {
        TKovrDB db;
        db.ExecuteSQL("DELETE FROM LISTA_SERVICOS WHERE COD = '010701'", true);
    }
    v->CarregaLista();
    EXPECT_FALSE(v->LabelForaLista->isHidden());
    EXPECT_EQ(v->LabelForaLista->text(), "Código fora da lista oficial: 010701. Edite o serviço e escolha outro.");

    // Delete asks; "no" keeps it, "yes" deactivates it (never removed).
    dialogos->Resposta = false;
    ASSERT_TRUE(workflow::ui::LocalizaID(v->DBGridDados, id));
    Tecla(Qt::Key_F5);
    EXPECT_EQ(dialogos->Perguntas.back(), "Excluir serviço|Deseja realmente excluir o serviço selecionado?");
    EXPECT_EQ(v->BufDados->rowCount(), 2);
    dialogos->Resposta = true;
    Tecla(Qt::Key_F5);
    EXPECT_EQ(v->BufDados->rowCount(), 1);
    ASSERT_EQ(Guardados().size(), 2u);
    EXPECT_NE(Guardados().at(1).find("|False|3303302|"), std::string::npos) << Guardados().at(1);
    EXPECT_TRUE(v->LabelForaLista->isHidden());
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(EsperaPagina(TPagina::NFSe));
}

}  // namespace
