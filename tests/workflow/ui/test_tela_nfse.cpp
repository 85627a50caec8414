// The NFS-e list through the real main window, on a real database: the period arrows, the
// count, the state colours and status line, each button's state check and warning, and what
// stays selected after an operation. The note controller is the recording one.
#include <QDateEdit>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QToolButton>

#include <filesystem>
#include <functional>
#include <vector>

#include "apoio_telas_nfse.h"
#include "platform/Exceptions.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_input.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

class TelaLista : public Telas {
  protected:
    std::shared_ptr<Controlador::Estado> ctl;
    int rascunho = 0, transmitindo = 0, autorizada = 0, rejeitada = 0, cancelada = 0;
    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        ctl = UsaControlador();
        rascunho = NovaNota(TSituacaoNFSe::Rascunho, "CLIENTE RASCUNHO", Currency::FromInt(100));
        transmitindo = NovaNota(TSituacaoNFSe::Transmitindo, "CLIENTE TRANSMITINDO", Currency::FromInt(200));
        autorizada = NovaNota(TSituacaoNFSe::Autorizada, "CLIENTE AUTORIZADA", Currency::FromRaw(12345678), "", "15");
        rejeitada = NovaNota(TSituacaoNFSe::Rejeitada, "CLIENTE REJEITADA", Currency::FromInt(400),
                             "E0014 - Conjunto de dados inválido\r\nConfira o tomador");
        cancelada = NovaNota(TSituacaoNFSe::Cancelada, "CLIENTE CANCELADA", Currency::FromInt(500), "", "16");
        AbreJanela(TPagina::NFSe);
        SemIntervalo(Lista());
    }
    TNFSeView* Lista() { return Tela<TNFSeView>(); }
    void Seleciona(int id) {
        const int linha = Lista()->BufDados->Localiza("ID", id);
        ASSERT_GE(linha, 0);
        SelecionaLinha(Lista()->DBGridDados, linha);
    }
    int IdAtual() { return Lista()->BufDados->Valor(LinhaAtual(Lista()->DBGridDados), "ID").AsInteger(); }

    static std::string Data(TDateTime d) { return platform::FormatDateTime("yyyy-mm-dd", d); }
    // `quantas` notes issued on `dias` days from `primeiroDia`, out of order (one in ten a
    // draft dated by its creation), written on a connection of their own as another program
    // would; `hora` the time of issue.
    static void InsereNotas(int quantas, const std::string& primeiroDia, int dias,
                            const std::string& hora = "10:00:00") {
        const std::string digitos =
            "(SELECT 0 N FROM RDB$DATABASE UNION ALL SELECT 1 FROM RDB$DATABASE UNION ALL SELECT 2 FROM "
            "RDB$DATABASE UNION ALL SELECT 3 FROM RDB$DATABASE UNION ALL SELECT 4 FROM RDB$DATABASE UNION ALL "
            "SELECT 5 FROM RDB$DATABASE UNION ALL SELECT 6 FROM RDB$DATABASE UNION ALL SELECT 7 FROM RDB$DATABASE "
            "UNION ALL SELECT 8 FROM RDB$DATABASE UNION ALL SELECT 9 FROM RDB$DATABASE)";
        foundation::TKovrDB db;
        db.ExecuteSQL(
            "INSERT INTO NFSE (SITUACAO, DATA_EMISSAO, DATA_CADASTRO, TOMADOR_NOME, VALOR_SERVICO, "
            "DESCONTO_INCOND, NUMERO_DPS, SERIE_DPS) SELECT IIF(MOD(I, 10) = 0, 0, 2), "
            "IIF(MOD(I, 10) = 0, NULL, DATEADD(MOD(I * 7, " +
                std::to_string(dias) + ") DAY TO TIMESTAMP '" + primeiroDia + " " + hora + "')), DATEADD(MOD(I * 3, " +
                std::to_string(dias) + ") DAY TO DATE '" + primeiroDia +
                "'), 'TOMADOR ' || I, 100 + I, 0, 1000 + I, 1 FROM (SELECT A.N + 10 * B.N + 100 * C.N "
                "AS I FROM " +
                digitos + " A, " + digitos + " B, " + digitos + " C) X WHERE I < " + std::to_string(quantas),
            true);
    }
    // The month's notes in the list's order, asked of the engine apart from the program's index.
    static std::vector<int> OrdemDoMes(TDateTime inicio) {
        std::vector<int> ids;
        foundation::TKovrDB db;
        auto& q = db.Query();
        q.SetSQL(
            "SELECT ID FROM NFSE WHERE COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) BETWEEN :A AND :B "
            "ORDER BY COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) DESC, ID DESC");
        q.ParamByName("A").SetDate(inicio);
        q.ParamByName("B").SetDate(foundation::UltimoDiaMes(inicio));
        q.Open();
        const auto t = q.TomaTabela();
        for (std::size_t i = 0; i < t.RecordCount(); ++i) ids.push_back(t.Valor(i, "ID").AsInteger());
        return ids;
    }
    // The list scrolled to its end, as often as the grid has more to read.
    void RolaAteOFim() {
        auto* barra = Lista()->DBGridDados->verticalScrollBar();
        for (int vez = 0; vez < 1000 && Lista()->BufDados->canFetchMore({}); ++vez) {
            barra->setValue(barra->maximum());
            QApplication::processEvents();
        }
    }
};

TEST_F(TelaLista, MesAtualContagemCoresEStatus) {
    auto* v = Lista();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->LabelTitulo->text(), "NFS-e");
    EXPECT_EQ(v->dtpInicio->date(), QDate(2026, 12, 1));
    EXPECT_EQ(v->dtpFim->date(), QDate(2026, 12, 31));
    EXPECT_EQ(v->LabelQtdReg->text(), "5 registro(s)");
    // Newest first, then the highest ID; the first row is current.
    EXPECT_EQ(IdAtual(), cancelada);
    EXPECT_EQ(v->LabelStatus->text(), "Status: Cancelada");

    const std::pair<int, int> estados[] = {
        {rascunho, 0}, {transmitindo, 1}, {autorizada, 2}, {rejeitada, 3}, {cancelada, 4}};
    for (const auto& [id, codigo] : estados) {
        SCOPED_TRACE(codigo);
        const int linha = v->BufDados->Localiza("ID", id);
        const QModelIndex i = v->BufDados->index(linha, 3);
        const auto cores = CoresLinhaSituacao(codigo);
        if (!cores) {
            EXPECT_FALSE(i.data(Qt::BackgroundRole).isValid());
        } else {
            EXPECT_EQ(i.data(Qt::BackgroundRole).value<QColor>(), foundation::ui::CorBGR(cores->Fundo));
            EXPECT_EQ(i.data(Qt::ForegroundRole).value<QColor>(), foundation::ui::CorBGR(cores->Fonte));
        }
        EXPECT_EQ(v->BufDados->Texto(linha, 5).toStdString(), std::string(NomeSituacao(codigo)));
        SelecionaLinha(v->DBGridDados, linha);
        EXPECT_EQ(v->LabelStatus->property("kovrCorStatus").toUInt(), CorStatusSituacao(codigo));
    }
    // Columns: the date, the money with thousands, the taker.
    const int linha = v->BufDados->Localiza("ID", autorizada);
    EXPECT_EQ(v->BufDados->Texto(linha, 0), "15/12/2026");
    EXPECT_EQ(v->BufDados->Texto(linha, 1), "15");
    EXPECT_EQ(v->BufDados->headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Valor");
    // The taker's column takes what the others leave: together they end inside the grid.
    auto* g = v->DBGridDados;
    EXPECT_GE(g->columnWidth(3), 150);
    EXPECT_LE(g->columnViewportPosition(6) + g->columnWidth(6), g->viewport()->width());
    EXPECT_GE(g->columnViewportPosition(6) + g->columnWidth(6), g->viewport()->width() - 16);

    // A rejected note: name, dash and message on one line, in red; the hint keeps the lines.
    Seleciona(rejeitada);
    EXPECT_EQ(v->LabelStatus->text(), "Status: Rejeitada - E0014 - Conjunto de dados inválido Confira o tomador");
    EXPECT_EQ(v->LabelStatus->toolTip(), "E0014 - Conjunto de dados inválido\nConfira o tomador");
    EXPECT_EQ(v->LabelStatus->property("kovrCorStatus").toUInt(), 0x0000FFu);

    // A selected row keeps its state colour: background in its text colour.
    Seleciona(autorizada);
    v->DBGridDados->setFocus();
    QApplication::processEvents();
    const QImage img = v->DBGridDados->viewport()->grab().toImage();
    const QRect r = v->DBGridDados->visualRect(v->BufDados->index(v->BufDados->Localiza("ID", autorizada), 3));
    EXPECT_EQ(img.pixelColor(r.right() - 3, r.center().y()), QColor(0x00, 0x80, 0x00));

    // The window's Down key moves the row while the grid does not have the focus.
    Seleciona(cancelada);
    v->btnNovo->setFocus();
    QTest::keyClick(v->btnNovo, Qt::Key_Down);
    EXPECT_EQ(LinhaAtual(v->DBGridDados), 1);
    EXPECT_NE(v->LabelStatus->text(), "Status: Cancelada");
}

TEST_F(TelaLista, SetasDoPeriodo) {
    auto* v = Lista();
    struct Caso {
        QDate inicio, fim;
        bool acima;
        QDate novoInicio, novoFim;
    } casos[] = {
        {{2026, 3, 15}, {2026, 4, 20}, true, {2026, 4, 1}, {2026, 4, 30}},
        {{2026, 5, 1}, {2026, 5, 31}, false, {2026, 4, 1}, {2026, 4, 30}},
        {{2026, 1, 1}, {2026, 1, 31}, false, {2025, 12, 1}, {2025, 12, 31}},
        {{2026, 1, 31}, {2026, 1, 31}, true, {2026, 2, 1}, {2026, 2, 28}},
        {{2026, 11, 1}, {2026, 11, 30}, true, {2026, 12, 1}, {2026, 12, 31}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.inicio.toString("dd/MM/yyyy").toStdString());
        // Picking the dates by hand reloads with exactly those dates.
        v->dtpInicio->setDate(c.inicio);
        v->dtpFim->setDate(c.fim);
        QTest::mouseClick(c.acima ? v->UpDownPeriodoAcima : v->UpDownPeriodoAbaixo, Qt::LeftButton);
        EXPECT_EQ(v->dtpInicio->date(), c.novoInicio);
        EXPECT_EQ(v->dtpFim->date(), c.novoFim);
    }
    EXPECT_EQ(v->LabelQtdReg->text(), "5 registro(s)");

    // A period without notes: count 0, bare status line, and every operation on a note warns.
    QTest::mouseClick(v->UpDownPeriodoAbaixo, Qt::LeftButton);
    EXPECT_EQ(v->LabelQtdReg->text(), "0 registro(s)");
    EXPECT_EQ(v->LabelStatus->text(), "Status:");
    EXPECT_TRUE(v->LabelStatus->styleSheet().isEmpty());
    const std::pair<TBotao*, const char*> botoes[] = {
        {v->btnEditar, "abrir"},          {v->btnExcluir, "excluir"},         {v->btnClonar, "clonar"},
        {v->btnTransmitir, "transmitir"}, {v->btnConsultar, "consultar"},     {v->btnCancelar, "cancelar"},
        {v->btnImprimir, "imprimir"},     {v->btnEmail, "enviar por e-mail"},
    };
    for (const auto& [b, verbo] : botoes) {
        SCOPED_TRACE(verbo);
        roteiro_->Esquece();
        Clica(b);
        EXPECT_TRUE(
            roteiro_->Viu(std::string("NFS-e|Não há NFS-e selecionada para ") + verbo + "!"));
    }
    roteiro_->Opcoes = {mrYes, mrNo};
    roteiro_->Esquece();
    Clica(v->btnXMLs);
    EXPECT_TRUE(roteiro_->Viu("XMLs|O que você quer fazer?"));
    EXPECT_TRUE(roteiro_->Viu("Não há NFS-e selecionada para exportar!"));
    Clica(v->btnXMLs);
    Clica(v->btnContabilidade);
    EXPECT_EQ(ctl->Chamadas, (std::vector<std::string>{"Importar", "EnviarContabilidadeManual:01/11/2026:30/11/2026"}));
}

TEST_F(TelaLista, CadaBotaoConfereOEstado) {
    auto* v = Lista();
    struct Caso {
        TBotao* botao;
        int* id;
        const char* titulo;
        const char* aviso;    // "" when the controller is called
        const char* chamada;  // the controller's operation
    } casos[] = {
        {v->btnExcluir, &autorizada, "Excluir NFS-e", "Somente NFS-e em RASCUNHO pode ser excluída!", ""},
        {v->btnExcluir, &transmitindo, "Excluir NFS-e", "Somente NFS-e em RASCUNHO pode ser excluída!", ""},
        {v->btnTransmitir, &autorizada, "Transmitir NFS-e",
         "Somente NFS-e em RASCUNHO ou REJEITADA pode ser transmitida!", ""},
        {v->btnTransmitir, &transmitindo, "Transmitir NFS-e",
         "Somente NFS-e em RASCUNHO ou REJEITADA pode ser transmitida!", ""},
        {v->btnConsultar, &rascunho, "Consultar NFS-e", "Só dá para consultar a nota que já foi enviada à Sefin!",
         ""},
        {v->btnConsultar, &transmitindo, "", "", "ConsultarNFSe"},
        {v->btnCancelar, &rejeitada, "Cancelar NFS-e", "Somente NFS-e AUTORIZADA pode ser cancelada!", ""},
        {v->btnCancelar, &transmitindo, "Cancelar NFS-e", "Somente NFS-e AUTORIZADA pode ser cancelada!", ""},
        {v->btnCancelar, &autorizada, "", "", "Cancelar"},
        {v->btnImprimir, &cancelada, "", "", "Imprimir"},
        {v->btnEmail, &autorizada, "", "", "EnviarEmail"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(std::string(c.titulo) + " " + c.chamada + " " + std::to_string(*c.id));
        Seleciona(*c.id);
        roteiro_->Esquece();
        ctl->Chamadas.clear();
        Clica(c.botao);
        if (*c.aviso) {
            EXPECT_TRUE(roteiro_->Viu(std::string(c.titulo) + "|" + c.aviso));
            EXPECT_TRUE(ctl->Chamadas.empty());
        } else {
            EXPECT_EQ(ctl->Chamadas, std::vector<std::string>{std::string(c.chamada) + ":" + std::to_string(*c.id)});
        }
        EXPECT_EQ(IdAtual(), *c.id);
    }
    // XMLs: export the selected note, import (the list reloads), or nothing.
    Seleciona(autorizada);
    ctl->Chamadas.clear();
    roteiro_->Opcoes = {mrYes, mrNo, mrCancel};
    Clica(v->btnXMLs);
    Clica(v->btnXMLs);
    Clica(v->btnXMLs);
    EXPECT_EQ(ctl->Chamadas, (std::vector<std::string>{"Exportar:" + std::to_string(autorizada), "Importar"}));
}

TEST_F(TelaLista, TransmitirMantemANotaSelecionada) {
    auto* v = Lista();
    ctl->Operacao = [](const std::string& op, int id) {
        if (op != "Transmitir") return true;
        TRetornoNFSe r;
        r.Veredito = TVereditoSefin::Autorizada;
        r.Chave = "33045572211905971000105000000000000999999";
        r.Numero = "77";
        // Reserved and sent, then answered.
        foundation::TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET SITUACAO = 1 WHERE ID = " + std::to_string(id), true);
        return CriaNFSeModel()->gravaRetorno(id, r);
    };
    Seleciona(rejeitada);
    // "No": nothing is sent.
    Clica(v->btnTransmitir);
    EXPECT_TRUE(roteiro_->Viu("Emissão da NFS-e|Transmitir a NFS-e de CLIENTE REJEITADA para a Sefin Nacional?"));
    EXPECT_TRUE(ctl->Chamadas.empty());
    roteiro_->Perguntas = {true};
    Clica(v->btnTransmitir);
    EXPECT_EQ(ctl->Chamadas, std::vector<std::string>{"Transmitir:" + std::to_string(rejeitada)});
    EXPECT_EQ(IdAtual(), rejeitada);
    EXPECT_EQ(v->BufDados->Valor(LinhaAtual(v->DBGridDados), "STATUS").AsString(), "Autorizada");
    EXPECT_EQ(v->LabelStatus->text(), "Status: Autorizada");
    EXPECT_EQ(v->LabelStatus->property("kovrCorStatus").toUInt(), 0x008000u);
}

// The list does not carry the messages: the status line reads the selected note's own, row
// after row, and again after a reload once the service's message changed.
TEST_F(TelaLista, StatusMostraAMensagemDaNotaSelecionada) {
    auto* v = Lista();
    const int outra =
        NovaNota(TSituacaoNFSe::Rejeitada, "CLIENTE OUTRA", Currency::FromInt(600), "E0200 - Outra falha");
    v->CarregaLista();
    const struct {
        int* id;
        const char* status;
    } casos[] = {
        {&rejeitada, "Status: Rejeitada - E0014 - Conjunto de dados inválido Confira o tomador"},
        {&autorizada, "Status: Autorizada"},
        {nullptr, "Status: Rejeitada - E0200 - Outra falha"},
        {&rascunho, "Status: Rascunho"},
        {&rejeitada, "Status: Rejeitada - E0014 - Conjunto de dados inválido Confira o tomador"},
    };
    for (const auto& c : casos) {
        Seleciona(c.id ? *c.id : outra);
        EXPECT_EQ(v->LabelStatus->text().toStdString(), c.status) << (c.id ? *c.id : outra);
    }
    TRetornoNFSe r;
    r.Veredito = TVereditoSefin::Recusada;
    r.Mensagem = "E0300 - Nova mensagem\rdo serviço";
    ASSERT_TRUE(CriaNFSeModel()->gravaRetorno(outra, r));
    Seleciona(outra);
    v->CarregaLista();
    EXPECT_EQ(IdAtual(), outra);
    EXPECT_EQ(v->LabelStatus->text().toStdString(), "Status: Rejeitada - E0300 - Nova mensagem do serviço");
    EXPECT_EQ(v->LabelStatus->toolTip().toStdString(), "E0300 - Nova mensagem\ndo serviço");
}

TEST_F(TelaLista, ExcluirSelecionaALinhaDeCimaEClonarAbreOEditor) {
    auto* v = Lista();
    // Rows by ID descending: cancelada, rejeitada, autorizada, transmitindo, rascunho.
    Seleciona(rascunho);
    const int acima = v->BufDados->Valor(LinhaAtual(v->DBGridDados) - 1, "ID").AsInteger();
    Clica(v->btnExcluir);
    EXPECT_EQ(ctl->Ultima(), "Excluir:" + std::to_string(rascunho));
    EXPECT_EQ(v->LabelQtdReg->text(), "4 registro(s)");
    EXPECT_EQ(v->BufDados->Localiza("ID", rascunho), -1);
    EXPECT_EQ(IdAtual(), acima);

    // A clone opens at once in the editor, as a new draft.
    Seleciona(autorizada);
    std::vector<TPagina> paginas;
    QObject::connect(&*janela, &QObject::objectNameChanged, [] {});
    Clica(v->btnClonar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro; }));
    auto* e = Tela<TNFSeCadastroView>();
    ASSERT_NE(e, nullptr);
    EXPECT_GT(e->GetID(), cancelada);
    EXPECT_EQ(ctl->Chamadas.back(), "AbrirCadastro:2:" + std::to_string(e->GetID()));
    EXPECT_TRUE(e->Editavel());
    EXPECT_EQ(CriaNFSeModel()->find(e->GetID())->GetSituacao(), Codigo(TSituacaoNFSe::Rascunho));
}

// An operation that raises after it changed the note: the list shows the note as stored
// (and the unexpected error), not the row it had before the click.
TEST_F(TelaLista, AListaRecarregaQuandoAOperacaoFalha) {
    auto* v = Lista();
    struct Caso {
        std::string op;
        TBotao* botao;
        int id;
        bool confirma;
        std::string statusDepois;  // "" when the note is gone
    };
    const Caso casos[] = {
        {"Excluir", v->btnExcluir, rascunho, false, ""},
        {"Transmitir", v->btnTransmitir, rejeitada, true, "Transmitindo"},
        {"ConsultarNFSe", v->btnConsultar, transmitindo, false, "Autorizada"},
        {"Cancelar", v->btnCancelar, autorizada, false, "Cancelada"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.op);
        ctl->Operacao = [&c](const std::string& op, int id) -> bool {
            if (op != c.op) return true;
            if (c.statusDepois.empty()) {
                foundation::TKovrDB db;
                db.ExecuteSQL("DELETE FROM NFSE WHERE ID = " + std::to_string(id), true);
            } else {
                // The change each operation makes: the reservation, the answer, the cancellation.
                TRetornoNFSe r;
                if (c.statusDepois == "Transmitindo") {
                    EXPECT_TRUE(CriaNFSeModel()->reservaDPS(id));
                } else if (c.statusDepois == "Autorizada") {
                    r.Veredito = TVereditoSefin::Autorizada;
                    EXPECT_TRUE(CriaNFSeModel()->gravaRetorno(id, r));
                } else {
                    EXPECT_TRUE(CriaNFSeModel()->gravaCancelamento(id, r));
                }
            }
            throw platform::EFscException("falha depois de gravar a nota");
        };
        Seleciona(c.id);
        if (c.confirma) roteiro_->Perguntas = {true};
        roteiro_->Esquece();
        Clica(c.botao);
        EXPECT_TRUE(roteiro_->Viu("Erro Inesperado: falha depois de gravar a nota"));
        const int linha = v->BufDados->Localiza("ID", c.id);
        if (c.statusDepois.empty()) {
            EXPECT_LT(linha, 0);
        } else {
            ASSERT_GE(linha, 0);
            EXPECT_EQ(v->BufDados->Valor(linha, "STATUS").AsString(), c.statusDepois);
        }
    }
}

// A month of more notes than a page: the list opens with one page and the month's count, the
// grid reads the others as the user scrolls to the end, in the list's order, each note once and
// none of the months around it; a reload keeps a note selected far down the list, and the
// window's Down key past the last row held reads the next page.
TEST_F(TelaLista, MesMaiorQueUmaPaginaChegaAoFimAoRolar) {
    auto* v = Lista();
    const TDateTime inicio = foundation::PrimeiroDiaMes(platform::Date());
    const auto insere = [&](int quantas, TDateTime primeiroDia, int dias) {
        InsereNotas(quantas, Data(primeiroDia), dias);
    };
    const int pagina = TNFSeView::kLinhasPorPagina;
    const int noMes = 2 * pagina + 45;  // with the five notes of the ground
    insere(noMes - 5, inicio, 28);
    insere(60, platform::IncMonth(inicio, -1), 28);
    insere(60, platform::IncMonth(inicio, 1), 28);
    const std::vector<int> esperado = OrdemDoMes(inicio);
    ASSERT_EQ(esperado.size(), static_cast<std::size_t>(noMes));

    // The period's arrows: the month reopened from its first page.
    QTest::mouseClick(v->UpDownPeriodoAbaixo, Qt::LeftButton);
    QTest::mouseClick(v->UpDownPeriodoAcima, Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_EQ(v->LabelQtdReg->text(), QStringLiteral("%1 registro(s)").arg(noMes));
    EXPECT_EQ(v->BufDados->rowCount(), pagina);
    EXPECT_EQ(IdAtual(), esperado.front());

    // Scrolled to the end, as often as the grid has more to read.
    RolaAteOFim();
    ASSERT_EQ(v->BufDados->rowCount(), noMes);
    EXPECT_FALSE(v->BufDados->canFetchMore({}));
    for (int i = 0; i < noMes; ++i) ASSERT_EQ(v->BufDados->ID(i), esperado[static_cast<std::size_t>(i)]) << i;
    EXPECT_EQ(v->LabelQtdReg->text(), QStringLiteral("%1 registro(s)").arg(noMes));
    EXPECT_EQ(v->BufDados->Total(), static_cast<std::size_t>(noMes));
    // The last row, selected, stays selected when the list reloads (and shows its state).
    SelecionaLinha(v->DBGridDados, noMes - 1);
    v->DBGridDados->scrollTo(v->BufDados->index(noMes - 1, 0));
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
    std::filesystem::create_directories(pasta);
    EXPECT_TRUE(janela->grab().save(QString::fromStdString((pasta / "lista_nfse_fim_do_mes.png").string()), "PNG"));
    v->CarregaLista();
    EXPECT_EQ(IdAtual(), esperado.back());
    EXPECT_EQ(LinhaAtual(v->DBGridDados), noMes - 1);
    EXPECT_EQ(v->LabelStatus->text(), "Status: Rascunho");
    EXPECT_EQ(v->LabelQtdReg->text(), QStringLiteral("%1 registro(s)").arg(noMes));

    // From the first page, the Down key of the window on the last row held reads the next page.
    QTest::mouseClick(v->UpDownPeriodoAbaixo, Qt::LeftButton);
    QTest::mouseClick(v->UpDownPeriodoAcima, Qt::LeftButton);
    ASSERT_EQ(v->BufDados->rowCount(), pagina);
    SelecionaLinha(v->DBGridDados, pagina - 1);
    v->btnNovo->setFocus();
    QTest::keyClick(v->btnNovo, Qt::Key_Down);
    EXPECT_EQ(LinhaAtual(v->DBGridDados), pagina);
    EXPECT_EQ(IdAtual(), esperado[static_cast<std::size_t>(pagina)]);
    EXPECT_GT(v->BufDados->rowCount(), pagina);
}

// The month's count is a moment's: notes another program adds to the month or takes from it
// while the list is open show as the user scrolls to the end, each once, and the count's line
// ends with what the grid holds; a last page that comes whole reads once more to find the end.
TEST_F(TelaLista, NotasQueChegamOuSaemDepoisDaContagemAparecemAoRolar) {
    const TDateTime inicio = foundation::PrimeiroDiaMes(platform::Date());
    const int pagina = TNFSeView::kLinhasPorPagina;
    const int contadas = 2 * pagina + 45;  // with the five notes of the ground
    struct Caso {
        const char* nome;
        std::function<void()> muda;
    };
    const Caso casos[] = {
        {"notas mais antigas que a primeira página chegam, além das páginas contadas",
         [&] { InsereNotas(60, Data(inicio), 3, "08:00:00"); }},
        {"duas notas além da primeira página saem",
         [&] {
             const std::vector<int> ids = OrdemDoMes(inicio);
             foundation::TKovrDB db;
             db.ExecuteSQL("DELETE FROM NFSE WHERE ID IN (" +
                               std::to_string(ids[static_cast<std::size_t>(pagina + 7)]) + ", " +
                               std::to_string(ids.back()) + ")",
                           true);
         }},
        {"o mês chega a três páginas inteiras",
         [&] { InsereNotas(3 * pagina - contadas, Data(inicio), 3, "08:00:00"); }},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        {
            foundation::TKovrDB db;
            db.ExecuteSQL("DELETE FROM NFSE WHERE ID NOT IN (" + std::to_string(rascunho) + ", " +
                              std::to_string(transmitindo) + ", " + std::to_string(autorizada) + ", " +
                              std::to_string(rejeitada) + ", " + std::to_string(cancelada) + ")",
                          true);
        }
        InsereNotas(contadas - 5, Data(inicio), 28);
        InsereNotas(40, Data(platform::IncMonth(inicio, -1)), 28);
        // The month reopened by the period's arrows, from its first page.
        auto* v = Lista();
        QTest::mouseClick(v->UpDownPeriodoAbaixo, Qt::LeftButton);
        QTest::mouseClick(v->UpDownPeriodoAcima, Qt::LeftButton);
        ASSERT_EQ(v->LabelQtdReg->text(), QStringLiteral("%1 registro(s)").arg(contadas));
        ASSERT_EQ(v->BufDados->rowCount(), pagina);

        caso.muda();
        const std::vector<int> esperado = OrdemDoMes(inicio);
        ASSERT_NE(esperado.size(), static_cast<std::size_t>(contadas));
        RolaAteOFim();
        // Every note of the month, once, in the list's order; the list at its end.
        ASSERT_EQ(v->BufDados->rowCount(), static_cast<int>(esperado.size()));
        for (std::size_t i = 0; i < esperado.size(); ++i)
            ASSERT_EQ(v->BufDados->ID(static_cast<int>(i)), esperado[i]) << i;
        EXPECT_FALSE(v->BufDados->canFetchMore({}));
        EXPECT_EQ(v->LabelQtdReg->text(), QStringLiteral("%1 registro(s)").arg(esperado.size()));
        for (const auto& m : dialogos_->Mensagens) ADD_FAILURE() << m.Titulo << ": " << m.Texto;
        if (&caso == &casos[0]) {
            const auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
            std::filesystem::create_directories(pasta);
            EXPECT_TRUE(janela->grab().save(
                QString::fromStdString((pasta / "lista_nfse_notas_apos_a_contagem.png").string()), "PNG"));
        }
    }
}

// The dialogs of the program's own layer on a screen 800 pixels high: the unexpected error
// with its whole execution path, a question and a choice of long texts each stay inside the
// screen, their buttons on it, their text scrolling.
TEST_F(TelaLista, DialogosLongosCabemNaTela) {
    auto* v = Lista();
    QScreen* tela = QGuiApplication::primaryScreen();
    ASSERT_NE(tela, nullptr);
    const QRect livre = tela->availableGeometry();
    ASSERT_LE(livre.height(), 800);
    std::string longa;
    for (int i = 1; i <= 80; ++i) longa += "linha " + std::to_string(i) + " do detalhe da falha\r\n";

    struct Visto {
        QRect caixa, ok;
        bool rola = false;
        bool aberto = false;
    };
    // Looks at the modal box once it is shown, leaves its picture, and presses its button.
    const auto olha = [&](Visto& visto, const std::string& nome, QMessageBox::StandardButton fecha) {
        QuandoAbrir<QMessageBox>([&visto, nome, fecha](QMessageBox* m) {
            visto.aberto = true;
            visto.caixa = m->frameGeometry();
            QAbstractButton* b = m->button(fecha);
            for (QAbstractButton* x : m->buttons())
                if (!b && x->text() == "Cancelar") b = x;
            if (b) visto.ok = QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
            visto.rola = m->findChild<QScrollArea*>() != nullptr;
            const std::filesystem::path pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
            std::filesystem::create_directories(pasta);
            EXPECT_TRUE(m->grab().save(QString::fromStdString((pasta / (nome + ".png")).string()), "PNG"));
            if (b) b->click();
        });
    };
    const auto confere = [&](const Visto& visto) {
        EXPECT_TRUE(visto.aberto);
        EXPECT_TRUE(livre.contains(visto.caixa))
            << visto.caixa.x() << "," << visto.caixa.y() << " " << visto.caixa.width() << "x" << visto.caixa.height();
        EXPECT_TRUE(livre.contains(visto.ok));
        EXPECT_TRUE(visto.rola);
    };

    // The unexpected error of an operation, through the window's report.
    class Real : public Roteiro {
      public:
        void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                      TIconeDialogo Icone) override {
            Roteiro::Mensagem(Legenda, Titulo, Texto, Icone);
            foundation::ui::TKovrDialogosQt().Mensagem(Legenda, Titulo, Texto, Icone);
        }
    };
    auto real = std::make_shared<Real>();
    foundation::DefineDialogos(real);
    ctl->Operacao = [&longa](const std::string&, int) -> bool {
        throw platform::EFscException("a consulta falhou:\r\n" + longa);
    };
    Seleciona(transmitindo);
    Visto erro;
    olha(erro, "erro_inesperado_tela_pequena", QMessageBox::Ok);
    Clica(v->btnConsultar);
    EXPECT_TRUE(real->Viu("Erro Inesperado: a consulta falhou:"));
    confere(erro);

    foundation::ui::TKovrDialogosQt qt;
    Visto pergunta;
    olha(pergunta, "pergunta_longa_tela_pequena", QMessageBox::No);
    EXPECT_FALSE(qt.Pergunta("Confirmação:", "Emissão da NFS-e", longa));
    confere(pergunta);
    Visto opcoes;
    olha(opcoes, "opcoes_longas_tela_pequena", QMessageBox::NoButton);
    EXPECT_EQ(qt.PerguntaOpcoes("Confirmação:", "XMLs", longa, "Exportar", "Importar", mrYes), mrCancel);
    confere(opcoes);
    // Any other dialog that asks for more than the screen gets the screen.
    TInputTextoView entrada(janela.get());
    entrada.resize(livre.width() + 400, livre.height() + 400);
    entrada.show();
    EXPECT_TRUE(livre.contains(entrada.frameGeometry()));
    entrada.hide();
    foundation::DefineDialogos(roteiro_);
}

}  // namespace
