// The accountant send report (the log of a period, a row deleted so that its month counts as
// not sent) and the change log (tree newest first, filter, detail memo, Up and Down).
#include "apoio_telas.h"
#include "platform/DateTime.h"
#include "workflow/ui/view_change_log.h"
#include "workflow/ui/view_nf_relatorio_envio_xml.h"

using namespace apoio_telas;
using workflow::ui::TChangeLogView;
using workflow::ui::TNFRelatorioEnvioXmlView;

namespace {

class Relatorios : public Telas {
  protected:
    void SetUp() override {
        Telas::SetUp();
        Abre();
    }
};

TEST_F(Relatorios, EnvioXmlMostraOPeriodoEExcluiUmMes) {
    auto log = CriaNFContabilidadeModel();
    const TDateTime hoje = platform::Now();
    const TDateTime mesPassado = platform::IncMonth(hoje, -1);
    ASSERT_TRUE(log->registra(ModeloNFSe, 3, mesPassado, true, false, meEmail, "contador@exemplo.com.br"));
    ASSERT_TRUE(log->registra(ModeloNFSe, 0, platform::IncMonth(hoje, -2), false, true, meArquivo, "/tmp/xmls"));

    auto* v = Pagina<TNFRelatorioEnvioXmlView>(TPagina::RelatorioEnvioXml);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->dtpInicio->date(), workflow::ui::DataQt(PrimeiroDiaMes(platform::IncMonth(hoje, -11))));
    EXPECT_EQ(v->dtpFim->date(), workflow::ui::DataQt(UltimoDiaMes(hoje)));
    ASSERT_EQ(v->BufDados->rowCount(), 2);
    EXPECT_EQ(v->LabelQtdReg->text(), "2 envio(s) no período");
    // (Both were registered in the same second: their order is the database's.)
    const QString passado = QString::fromStdString(platform::FormatDateTime("mm/yyyy", mesPassado));
    const int auto_ = v->BufDados->Texto(0, 0) == passado ? 1 : 0, manual = 1 - auto_;
    EXPECT_EQ(v->BufDados->Texto(auto_, 0).toStdString(),
              platform::FormatDateTime("mm/yyyy", platform::IncMonth(hoje, -2)));
    EXPECT_EQ(v->BufDados->Texto(auto_, 1), "NFS-e");
    EXPECT_EQ(v->BufDados->Texto(auto_, 4), "Arquivo");
    EXPECT_EQ(v->BufDados->Texto(auto_, 6), "Automático");
    EXPECT_EQ(v->BufDados->Texto(manual, 4), "E-mail");
    EXPECT_EQ(v->BufDados->Texto(manual, 6), "Manual");
    EXPECT_EQ(v->BufDados->Texto(manual, 3), "3");
    EXPECT_TRUE(v->BufDados->Texto(manual, 2).startsWith(
        QString::fromStdString(platform::FormatDateTime("dd/mm/yyyy ", platform::Now()))));
    // Grey for a month with nothing to send, green for one that carried notes.
    auto cor = [&](int linha, Qt::ItemDataRole papel) {
        return v->BufDados->data(v->BufDados->index(linha, 5), papel).value<QColor>();
    };
    EXPECT_EQ(cor(auto_, Qt::BackgroundRole), CorBGR(0xD6D6D6));
    EXPECT_EQ(cor(manual, Qt::BackgroundRole), CorBGR(0xEFFBEF));
    EXPECT_EQ(cor(manual, Qt::ForegroundRole), CorBGR(0x008000));

    // Deleting asks first; "no" keeps the row.
    workflow::ui::telas::SelecionaLinha(v->DBGridDados, manual);
    Clica(v->btnExcluir);
    ASSERT_EQ(dialogos->Perguntas.size(), 1u);
    EXPECT_NE(dialogos->Perguntas[0].find("Relatório de envio de XMLs|Excluir o registro do envio de " +
                                          platform::FormatDateTime("mm/yyyy", mesPassado) + " (NFS-e), feito em "),
              std::string::npos)
        << dialogos->Perguntas[0];
    EXPECT_NE(dialogos->Perguntas[0].find("Os XMLs que já foram para a contabilidade NÃO são desfeitos."),
              std::string::npos);
    EXPECT_EQ(v->BufDados->rowCount(), 2);
    TDateTime quando = 0;
    EXPECT_TRUE(CriaNFContabilidadeModel()->ultimoEnvio(ModeloNFSe, mesPassado, quando));
    dialogos->Resposta = true;
    Clica(v->btnExcluir);
    ASSERT_EQ(v->BufDados->rowCount(), 1);
    EXPECT_EQ(workflow::ui::telas::LinhaAtual(v->DBGridDados), 0);
    EXPECT_FALSE(CriaNFContabilidadeModel()->ultimoEnvio(ModeloNFSe, mesPassado, quando));
    EXPECT_EQ(v->LabelQtdReg->text(), "1 envio(s) no período");

    // An empty period disables "Excluir"; Esc goes back to the NFS-e list.
    v->dtpFim->setDate(v->dtpInicio->date().addDays(-1));
    EXPECT_EQ(v->BufDados->rowCount(), 0);
    EXPECT_FALSE(v->btnExcluir->isEnabled());
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(EsperaPagina(TPagina::NFSe));
}

TEST_F(Relatorios, HistoricoDeVersoesComFiltroEDetalhe) {
    auto* v = Pagina<TChangeLogView>(TPagina::Novidades);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->LabelVersao->text().toStdString(), "Versão instalada: " + Kovr->Versao());
    auto* t = v->TreeAlteracoes;
    ASSERT_GE(t->topLevelItemCount(), 2);
    // Newest first: the installed version heads the tree, expanded and selected, memo empty.
    EXPECT_TRUE(t->topLevelItem(0)->text(0).startsWith(QString::fromStdString("Versão " + Kovr->Versao() + " — ")))
        << t->topLevelItem(0)->text(0).toStdString();
    EXPECT_TRUE(t->topLevelItem(0)->isExpanded());
    EXPECT_EQ(t->currentItem(), t->topLevelItem(0));
    EXPECT_TRUE(v->MemoDetalhe->toPlainText().isEmpty());
    // Down (the tree without the focus) selects the first entry and shows its text.
    janela->activateWindow();
    v->EditFiltro->setFocus();
    QApplication::processEvents();
    QTest::keyClick(v->EditFiltro, Qt::Key_Down);
    ASSERT_EQ(t->currentItem(), t->topLevelItem(0)->child(0));
    EXPECT_TRUE(t->currentItem()->text(0).startsWith("Novo: "));
    EXPECT_TRUE(v->MemoDetalhe->toPlainText().startsWith("   ")) << v->MemoDetalhe->toPlainText().toStdString();
    EXPECT_GT(v->MemoDetalhe->toPlainText().size(), 20);
    QTest::keyClick(v->EditFiltro, Qt::Key_Up);
    EXPECT_EQ(t->currentItem(), t->topLevelItem(0));
    EXPECT_TRUE(v->MemoDetalhe->toPlainText().isEmpty());

    // The filter leaves the entries whose text contains the word.
    v->EditFiltro->setText("e-mail");
    int visiveis = 0;
    for (int i = 0; i < t->topLevelItemCount(); ++i)
        for (int j = 0; j < t->topLevelItem(i)->childCount(); ++j) {
            auto* e = t->topLevelItem(i)->child(j);
            if (e->isHidden()) continue;
            ++visiveis;
            EXPECT_TRUE(e->text(0).contains("e-mail", Qt::CaseInsensitive)) << e->text(0).toStdString();
        }
    EXPECT_GE(visiveis, 1);
    v->EditFiltro->clear();
    for (int j = 0; j < t->topLevelItem(1)->childCount(); ++j) EXPECT_FALSE(t->topLevelItem(1)->child(j)->isHidden());
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(EsperaPagina(TPagina::NFSe));
}

}  // namespace
