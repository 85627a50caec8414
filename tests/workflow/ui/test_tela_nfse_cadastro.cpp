// The note editor through the real main window and the workflow's NFS-e controller, on a
// real database: a new draft stored as it opens, items stored at once with the totals, the
// taker picked in the client search, "Salvar" and closing, and read-only notes.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableView>

#include "apoio_telas_nfse.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_input.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

class TelaEditor : public Telas {
  protected:
    int servicoA = 0, servicoB = 0;
    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        servicoA = NovoServico("DESENVOLVIMENTO DE SISTEMAS", "010101", Currency::FromInt(150), true,
                               Currency::FromRaw(25000), 3303302, "NITEROI", "RJ");
        servicoB = NovoServico("PROGRAMACAO", "010201");
        AbreJanela(TPagina::NFSe);
    }
    TNFSeCadastroView* Editor() { return Tela<TNFSeCadastroView>(); }
    // "Novo" on the list: the editor opens on a stored draft.
    TNFSeCadastroView* Novo() {
        auto* lista = Tela<TNFSeView>();
        EXPECT_NE(lista, nullptr);
        if (!lista) return nullptr;
        Clica(lista->btnNovo);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro && Editor(); }));
        SemIntervalo(Editor());
        return Editor();
    }
    void Abre(int id) {
        auto c = CriaNFSeController();
        c->acao(TAcao::Alterar).id(id);
        c->AbrirCadastro();
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro && Editor(); }));
        SemIntervalo(Editor());
    }
    static void EscolheServico(TNFSeCadastroView* e, int id) {
        e->ComboBoxServico->setCurrentIndex(e->ComboBoxServico->findData(id));
    }
    void Tecla(Qt::Key k) {
        QWidget* alvo = QApplication::focusWidget() ? QApplication::focusWidget() : janela.get();
        QTest::keyClick(alvo, k);
    }
};

TEST_F(TelaEditor, NovoFechadoNaHoraNaoDeixaNada) {
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    EXPECT_GT(id, 0);
    EXPECT_EQ(e->GetAcao(), TAcao::Alterar);
    auto n = CriaNFSeModel()->find(id);
    EXPECT_EQ(n->GetSituacao(), Codigo(TSituacaoNFSe::Rascunho));
    EXPECT_EQ(e->LabelTitulo->text(), "NFS-e");
    EXPECT_EQ(e->EditCliente->text(), "(sem tomador)");
    EXPECT_EQ(e->ComboBoxUF->currentText(), "RJ");
    EXPECT_EQ(e->ComboBoxMunicipio->currentData().toInt(), CodMunicEmpresa);
    EXPECT_EQ(e->LabelTotal->text(), "Total: R$ 0,00   Desconto: R$ 0,00   Líquido: R$ 0,00");
    e->setFocus();
    Tecla(Qt::Key_Escape);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetID(), 0);

    // A typed discrimination keeps the draft on closing.
    e = Novo();
    ASSERT_NE(e, nullptr);
    const int outro = e->GetID();
    e->MemoDiscriminacao->setPlainText("Serviço de março");
    Clica(e->btnFecha);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
    EXPECT_EQ(CriaNFSeModel()->find(outro)->GetDiscriminacao(), "Serviço de março");
}

TEST_F(TelaEditor, ItensGravadosNaHoraComOsTotais) {
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    // Without a service: the warning, nothing stored.
    Clica(e->btnAdicionar);
    EXPECT_TRUE(roteiro_->Viu("Item da NFS-e|Escolha o serviço do item! O cadastro fica em Fiscal > Serviços."));

    // The first item's service sets the place of service, the ISS withholding and its rate.
    EscolheServico(e, servicoA);
    EXPECT_EQ(e->EditDescItem->text().toStdString(), CriaServicoModel()->find(servicoA)->GetDescricao());
    EXPECT_EQ(e->EditValorUnit->text(), "150,00");
    EXPECT_EQ(e->ComboBoxMunicipio->currentData().toInt(), 3303302);
    EXPECT_TRUE(e->CheckBoxISSRetido->isChecked());
    EXPECT_EQ(e->EditAliquota->text(), "2,50");

    // Bad entries: the item model's warnings; the entry stays as typed.
    struct Caso {
        const char *desc, *qtd, *unit, *desconto, *aviso;
    } ruins[] = {
        {"", "1", "100", "0", "Informe a descrição do item!"},
        {"X", "0", "100", "0", "Informe a quantidade e o valor unitário!"},
        {"X", "2", "100", "200", "O desconto não pode ser negativo nem chegar ao valor do item!"},
    };
    for (const auto& c : ruins) {
        SCOPED_TRACE(c.aviso);
        EscolheServico(e, servicoA);
        e->EditDescItem->setText(c.desc);
        e->EditQtd->setText(c.qtd);
        e->EditValorUnit->setText(c.unit);
        e->EditDesconto->setText(c.desconto);
        roteiro_->Esquece();
        Clica(e->btnAdicionar);
        EXPECT_TRUE(roteiro_->Viu(c.aviso));
        EXPECT_EQ(e->BufItens->rowCount(), 0);
        EXPECT_EQ(e->EditQtd->text(), c.qtd);
    }

    // 2 x 100,00 less 10,00; a lower-case description is stored in upper case.
    EscolheServico(e, servicoA);
    e->EditDescItem->setText("manutenção mensal");
    e->EditQtd->setText("2");
    e->EditValorUnit->setText("100,00");
    e->EditDesconto->setText("10,00");
    Clica(e->btnAdicionar);
    ASSERT_EQ(e->BufItens->rowCount(), 1);
    EXPECT_EQ(e->LabelTotal->text(), "Total: R$ 200,00   Desconto: R$ 10,00   Líquido: R$ 190,00");
    EXPECT_EQ(e->BufItens->Texto(0, 0), "MANUTENÇÃO MENSAL");
    EXPECT_EQ(e->BufItens->Texto(0, 1), "2");
    EXPECT_EQ(e->BufItens->Texto(0, 4), "190,00");
    EXPECT_EQ(e->EditQtd->text(), "1,0000");  // the entry is cleared
    auto n = CriaNFSeModel()->find(id);
    EXPECT_EQ(n->GetValorServico(), Currency::FromInt(200));
    EXPECT_EQ(n->GetDescontoIncond(), Currency::FromInt(10));

    // Later items leave the place of service alone; another national code is refused.
    e->ComboBoxMunicipio->setCurrentIndex(0);
    const int municipio = e->ComboBoxMunicipio->currentData().toInt();
    EscolheServico(e, servicoB);
    EXPECT_EQ(e->ComboBoxMunicipio->currentData().toInt(), municipio);
    e->EditValorUnit->setText("50,00");
    roteiro_->Esquece();
    Clica(e->btnAdicionar);
    EXPECT_TRUE(roteiro_->Viu("Esta nota já tem itens com o código de serviço 010101, e este é 010201."));
    EXPECT_EQ(e->BufItens->rowCount(), 1);
    EXPECT_EQ(e->EditValorUnit->text(), "50,00");

    // Removing the item stores it at once.
    Clica(e->btnRemover);
    EXPECT_EQ(e->BufItens->rowCount(), 0);
    EXPECT_EQ(e->LabelTotal->text(), "Total: R$ 0,00   Desconto: R$ 0,00   Líquido: R$ 0,00");
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetValorServico(), Currency());
}

TEST_F(TelaEditor, TomadorNaBuscaESalvarVoltaParaALista) {
    const int alfa = NovoCliente("ALFA SERVICOS LTDA", "39847728000199");
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TBuscaClienteView*>(m);
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f->EditBusca, "alfa");
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    e->setFocus();
    Tecla(Qt::Key_F2);
    ASSERT_TRUE(Espera([&] { return e->IdCliente() == alfa; }));
    EXPECT_EQ(e->EditCliente->text(), "ALFA SERVICOS LTDA - 39.847.728/0001-99");

    // The built-in client stands for no taker.
    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TBuscaClienteView*>(m);
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f->EditBusca, "consumidor");
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    Clica(e->btnBuscaCliente);
    ASSERT_TRUE(Espera([&] { return e->IdCliente() == 0; }));
    EXPECT_EQ(e->EditCliente->text(), "(sem tomador)");

    QuandoAbrir<QWidget>([](QWidget* m) {
        auto* f = qobject_cast<TBuscaClienteView*>(m);
        ASSERT_NE(f, nullptr);
        QTest::keyClicks(f->EditBusca, "alfa");
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    Clica(e->btnBuscaCliente);
    ASSERT_TRUE(Espera([&] { return e->IdCliente() == alfa; }));
    e->MemoDiscriminacao->setPlainText("Referente a dezembro");
    e->EditAliquota->setText("3,5");
    // F3 and F2 reach these buttons through the window's shortcut table.
    EXPECT_EQ(e->BotaoAtalho(foundation::ui::TBotaoAtalho::Salvar), e->btnSalvar);
    EXPECT_EQ(e->BotaoAtalho(foundation::ui::TBotaoAtalho::BuscaCliente), e->btnBuscaCliente);
    EXPECT_EQ(e->BotaoAtalho(foundation::ui::TBotaoAtalho::Fechar), e->btnFecha);
    Clica(e->btnSalvar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }))
        << (roteiro_->Vistos.empty() ? "" : roteiro_->Vistos.back());
    auto n = CriaNFSeModel()->find(id);
    EXPECT_EQ(n->GetIdCliente(), alfa);
    EXPECT_EQ(n->GetTomadorNome(), "ALFA SERVICOS LTDA");
    EXPECT_EQ(n->GetTomadorDoc(), "39847728000199");
    EXPECT_EQ(n->GetDiscriminacao(), "Referente a dezembro");
    EXPECT_EQ(n->GetAliquota(), Currency::FromRaw(35000));
    // The list starts on its first row.
    EXPECT_EQ(LinhaAtual(Tela<TNFSeView>()->DBGridDados), 0);
}

TEST_F(TelaEditor, NotaEnviadaAbreSoParaLeitura) {
    for (auto estado :
         {TSituacaoNFSe::Transmitindo, TSituacaoNFSe::Autorizada, TSituacaoNFSe::Cancelada, TSituacaoNFSe::Rejeitada}) {
        SCOPED_TRACE(std::string(NomeSituacao(estado)));
        const int id = NovaNota(estado, "CLIENTE X", Currency::FromInt(100), "", "42");
        Abre(id);
        auto* e = Editor();
        const bool editavel = estado == TSituacaoNFSe::Rejeitada;
        EXPECT_EQ(e->Editavel(), editavel);
        EXPECT_EQ(e->PanelCampos->isEnabled(), editavel);
        EXPECT_EQ(e->btnSalvar->isEnabled(), editavel);
        EXPECT_EQ(e->LabelTitulo->text(), "NFS-e nº 42");
        EXPECT_EQ(e->EditCliente->text(), "CLIENTE X");
        // The taker search does nothing even when clicked; closing stores nothing.
        if (!editavel) {
            e->btnBuscaCliente->Click();
            EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
            e->btnSemTomadorClick();
            e->btnSalvarClick();
            EXPECT_EQ(janela->Pagina, TPagina::NFSeCadastro);
        }
        e->MemoDiscriminacao->setPlainText("ALTERADO");
        Clica(e->btnFecha);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
        auto n = CriaNFSeModel()->find(id);
        EXPECT_EQ(n->GetTomadorNome(), "CLIENTE X");
        EXPECT_EQ(n->GetDiscriminacao(), editavel ? "ALTERADO" : "");
        EXPECT_EQ(n->GetSituacao(), Codigo(estado));
    }
}

// A note in the list opened with "Editar": the description column takes the grid's width less
// the other columns, once the grid has its size, and again at every size of the window.
TEST_F(TelaEditor, ColunaDaDescricaoNaLarguraDaGradeAoAbrir) {
    const int id = NovaNota(TSituacaoNFSe::Rascunho, "CLIENTE DA GRADE LTDA", Currency::FromInt(100), "", "", servicoA);
    janela->resize(1000, 670);
    janela->AbreView(TPagina::Clientes);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::Clientes; }));
    janela->AbreView(TPagina::NFSe);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe && Tela<TNFSeView>(); }));
    auto* lista = Tela<TNFSeView>();
    SemIntervalo(lista);
    SelecionaLinha(lista->DBGridDados, lista->BufDados->Localiza("ID", id));
    Clica(lista->btnEditar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro && Editor(); }));
    auto* g = Editor()->DBGridItens;
    // The fixed columns take 450 px; the row indicator, the scroll bar and the frame take
    // what this style gives them (never less than 23 px, the 473 of the classic look).
    const auto esperada = [g] { return std::max(200, g->width() - 450 - telas::MargemGrade(g)); };
    for (const QSize tamanho : {QSize(1000, 670), QSize(1280, 800), QSize(1000, 670)}) {
        SCOPED_TRACE(tamanho.width());
        janela->resize(tamanho);
        ASSERT_TRUE(Espera([&] { return g->isVisible() && g->width() > 600; }));
        // The layout sizes the grid on the loop's next turns; the width follows it.
        EXPECT_TRUE(Espera([&] { return g->columnWidth(0) == esperada(); }, 5000))
            << "coluna " << g->columnWidth(0) << ", grade " << g->width();
        EXPECT_GT(g->columnWidth(0), 200);
    }
}

// A description longer than its column, pasted: the memo keeps what fits and says so; "Salvar"
// then stores it. No database error reaches the user and nothing of the screen is lost.
TEST_F(TelaEditor, TextoColadoMaiorQueOCampoFicaNoLimiteESalva) {
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    QString longo;
    for (int i = 0; longo.size() < 2100; ++i) longo += QStringLiteral("ITEM %1; ").arg(i, 4, 10, QLatin1Char('0'));
    longo.truncate(2100);
    e->MemoDiscriminacao->setFocus();
    QGuiApplication::clipboard()->setText(longo);
    QTest::keyClick(e->MemoDiscriminacao, Qt::Key_V, Qt::ControlModifier);
    ASSERT_TRUE(Espera([&] { return roteiro_->Viu("O campo aceita 2000 caracteres e recebeu 2100."); }, 5000))
        << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText(), longo.left(2000));
    // Typing at the limit adds nothing (and tells nothing more).
    roteiro_->Esquece();
    QTest::keyClicks(e->MemoDiscriminacao, "XYZ");
    QApplication::processEvents();
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText().size(), 2000);
    EXPECT_TRUE(roteiro_->Vistos.empty()) << ::testing::PrintToString(roteiro_->Vistos);
    Clica(e->btnSalvar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; })) << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_FALSE(roteiro_->Viu("truncation"));
    EXPECT_EQ(QString::fromStdString(CriaNFSeModel()->find(id)->GetDiscriminacao()), longo.left(2000));
    // The item's description field holds its column's length.
    Abre(id);
    EXPECT_EQ(Editor()->EditDescItem->maxLength(), 500);
}

// A save the model refuses (the note left the draft state meanwhile): the screen keeps what
// was typed; Esc then asks before leaving without it, and stays on "no".
TEST_F(TelaEditor, SalvarRecusadoMantemOQueFoiDigitado) {
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    e->MemoDiscriminacao->setFocus();
    QTest::keyClicks(e->MemoDiscriminacao, "SERVICOS DE DEZEMBRO");
    const QString digitado = e->MemoDiscriminacao->toPlainText();
    ASSERT_FALSE(digitado.isEmpty());
    {
        TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET SITUACAO = 1 WHERE ID = " + std::to_string(id), true);
    }
    roteiro_->Esquece();
    Clica(e->btnSalvar);
    EXPECT_EQ(janela->Pagina, TPagina::NFSeCadastro);
    EXPECT_FALSE(roteiro_->Vistos.empty());  // the model said why
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText(), digitado);
    EXPECT_TRUE(e->PanelCampos->isEnabled());

    roteiro_->Esquece();
    roteiro_->Perguntas = {false};
    e->setFocus();
    Tecla(Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(roteiro_->Viu("NFS-e|A NFS-e não foi salva.")) << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_EQ(janela->Pagina, TPagina::NFSeCadastro);
    ASSERT_EQ(Editor(), e);
    EXPECT_EQ(e->MemoDiscriminacao->toPlainText(), digitado);
    // "Yes": the user chose to leave.
    roteiro_->Perguntas = {true};
    Clica(e->btnFecha);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
}

// The hint a database error of a text too long for its column turns into.
TEST(DicaCampoLongo, TextoMaiorQueAColunaDizOQueMudar) {
    const struct {
        std::string erro, dica;
    } casos[] = {
        {"TNFSeModel - salvar: Linha: 254\rErro ao salvar a NFS-e!\rarithmetic exception, numeric overflow, or "
         "string truncation\nstring right truncation\nexpected length 2000, actual 2100",
         "Um valor digitado (ou colado) é maior do que o campo aceita.\r\nO campo aceita 2000 caracteres e recebeu "
         "2100.\r\nConfira o último campo preenchido e tente de novo."},
        {"string right truncation\r  expected length 60, actual 75\rmais",
         "Um valor digitado (ou colado) é maior do que o campo aceita.\r\nO campo aceita 60 caracteres e recebeu "
         "75.\r\nConfira o último campo preenchido e tente de novo."},
        {"string right truncation",
         "Um valor digitado (ou colado) é maior do que o campo aceita.\r\nConfira o último campo preenchido e tente "
         "de novo."},
        {"deadlock\nupdate conflicts with concurrent update", ""},
        {"", ""},
    };
    for (const auto& c : casos) EXPECT_EQ(foundation::ui::DicaCampoLongo(c.erro), c.dica) << c.erro;
}

}  // namespace

namespace {

// A note whose imported NFS-e was not confirmed as the service's shows it in the list (beside
// its state, and on the status line with the note's message) and on its screen; an ordinary
// authorised note shows neither.
TEST_F(TelaEditor, NFSeNaoConferidaNaListaENaTela) {
    const int conferida = NovaNota(TSituacaoNFSe::Autorizada, "CLIENTE CONFERIDA", Currency::FromInt(100), "", "41");
    const int naoConferida =
        NovaNota(TSituacaoNFSe::Autorizada, "CLIENTE NAO CONFERIDA", Currency::FromInt(200), "", "42");
    {
        TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET NFSE_NAO_CONFERIDA = TRUE, MENSAGEM = 'NFS-e importada de um arquivo, sem a "
                      "assinatura da Sefin conferida: a NFS-e foi assinada por DISTRITO FEDERAL:00394601000126, não "
                      "pela Sefin. Use o Consultar para buscar na Sefin a NFS-e assinada por ela.' WHERE ID = " +
                          std::to_string(naoConferida),
                      true);
    }
    auto* lista = Tela<TNFSeView>();
    ASSERT_NE(lista, nullptr);
    lista->CarregaLista();
    const auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
    std::filesystem::create_directories(pasta);
    const struct {
        int id;
        const char* status;
        const char* linha;
        const char* png;
    } casos[] = {
        {conferida, "Autorizada", "Status: Autorizada", "lista_nfse_conferida.png"},
        {naoConferida, "Autorizada (não conferida)",
         "Status: Autorizada (não conferida) - NFS-e importada de um arquivo, sem a assinatura da Sefin conferida: a "
         "NFS-e foi assinada por DISTRITO FEDERAL:00394601000126, não pela Sefin. Use o Consultar para buscar na Sefin "
         "a NFS-e assinada por ela.",
         "lista_nfse_nao_conferida.png"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.status);
        const int linha = lista->BufDados->Localiza("ID", c.id);
        ASSERT_GE(linha, 0);
        EXPECT_EQ(lista->BufDados->Valor(linha, "STATUS").AsString(), c.status);
        SelecionaLinha(lista->DBGridDados, linha);
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(lista->LabelStatus->text().toStdString(), c.linha);
        EXPECT_TRUE(janela->grab().save(QString::fromStdString((pasta / c.png).string()), "PNG"));
    }
    for (const int id : {conferida, naoConferida}) {
        Abre(id);
        if (HasFatalFailure()) return;
        auto* e = Editor();
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        EXPECT_EQ(e->LabelNaoConferida->isVisible(), id == naoConferida);
        if (id == naoConferida) {
            EXPECT_EQ(e->LabelNaoConferida->text(), TNFSeCadastroView::kAvisoNaoConferida);
            EXPECT_TRUE(janela->grab().save(
                QString::fromStdString((pasta / "nota_nfse_nao_conferida.png").string()), "PNG"));
        }
        Clica(e->btnFecha);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
        lista = Tela<TNFSeView>();
    }
}

}  // namespace
