// A note's whole road through the window, on a display of its own: written in the editor,
// transmitted to the national API's stand-in, authorised in the list, printed, e-mailed to the
// SMTP stand-in, cancelled with the program's own input dialogs, cancelled in the list and
// exported. Then the pictures of the list (notes
// in every state), the editor (with items) and each dialog at 1000 x 670, left in
// build/artifacts/screens/ for a person to look at.
#include <QComboBox>
#include <algorithm>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QScreen>
#include <fstream>
#include <functional>
#include <QTableView>

#include "apoio_telas_nacional.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "tests/fakes/smtp.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_input.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

namespace fs = std::filesystem;

class PercursoNFSe : public TelasNacional {
  protected:

    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        PreparaEmissaoNacional();
        AbreJanela(TPagina::NFSe);
        janela->resize(1000, 670);
        SemIntervalo(Lista());
    }
    void TearDown() override {
        api_.reset();
        Telas::TearDown();
    }

    TNFSeView* Lista() { return Tela<TNFSeView>(); }
    TNFSeCadastroView* Editor() { return Tela<TNFSeCadastroView>(); }
    int IdAtual() { return Lista()->BufDados->Valor(LinhaAtual(Lista()->DBGridDados), "ID").AsInteger(); }
    std::string SituacaoNaLista(int id) {
        const int linha = Lista()->BufDados->Localiza("ID", id);
        return linha < 0 ? "(fora da lista)" : Lista()->BufDados->Texto(linha, 5).toStdString();
    }

    TNFSeCadastroView* Novo() {
        Clica(Lista()->btnNovo);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro && Editor(); }));
        if (Editor()) SemIntervalo(Editor());
        return Editor();
    }
    static void Item(TNFSeCadastroView* e, int servico, const char* qtd, const char* unitario) {
        e->ComboBoxServico->setCurrentIndex(e->ComboBoxServico->findData(servico));
        e->EditQtd->setText(qtd);
        e->EditValorUnit->setText(unitario);
        Clica(e->btnAdicionar);
    }

    // The window as it is shown, saved as build/artifacts/screens/<nome>.png.
    void Captura(QWidget* w, const std::string& nome, QSize tamanho = {}) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
        fs::create_directories(pasta);
        const QPixmap p = w->grab();
        if (tamanho.isValid()) {
            EXPECT_EQ(p.size(), tamanho) << nome;
        }
        EXPECT_TRUE(p.save(QString::fromStdString((pasta / (nome + ".png")).string()), "PNG")) << nome;
    }

    // Every file under the data folder (a file that goes while it is read is left out).
    std::vector<fs::path> ArquivosDaPasta() {
        std::vector<fs::path> a;
        std::error_code ec;
        for (fs::recursive_directory_iterator i(pasta_, ec), fim; !ec && i != fim; i.increment(ec))
            if (i->is_regular_file(ec)) a.push_back(i->path());
        return a;
    }

    // The text of a PDF as pdftotext reads it (which fails on a PDF cut short).
    static std::string TextoDoPdf(const fs::path& pdf) {
        EXPECT_TRUE(fs::exists(pdf)) << pdf;
        const auto r = apoio_workflow::Rodar("pdftotext", {pdf.string(), "-"});
        EXPECT_EQ(r.codigoSaida, 0) << r.saida;
        return r.saida;
    }

    // The text of the DANFSe the last print opened.
    std::string UltimoPdf() {
        EXPECT_FALSE(roteiro_->Urls.empty());
        if (roteiro_->Urls.empty()) return {};
        return TextoDoPdf(roteiro_->Urls.back());
    }
};

TEST_F(PercursoNFSe, NotaDoEditorAteCanceladaNaLista) {
    const int cliente = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");

    // The editor: the taker from the search, two items (one removed again), the description.
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    const int id = e->GetID();
    QuandoAbrir<TBuscaClienteView>([](TBuscaClienteView* f) {
        QTest::keyClicks(f->EditBusca, "alfa");
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    Clica(e->btnBuscaCliente);
    ASSERT_TRUE(Espera([&] { return e->IdCliente() == cliente; }));
    Item(e, servico, "2", "1500,00");
    Item(e, servico, "1", "99,90");
    ASSERT_EQ(e->BufItens->rowCount(), 2) << (roteiro_->Vistos.empty() ? "" : roteiro_->Vistos.back());
    SelecionaLinha(e->DBGridItens, 1);
    Clica(e->btnRemover);
    ASSERT_EQ(e->BufItens->rowCount(), 1);
    EXPECT_EQ(e->LabelTotal->text(), "Total: R$ 3.000,00   Desconto: R$ 0,00   Líquido: R$ 3.000,00");
    e->MemoDiscriminacao->setPlainText("Sistema de gestão, dezembro de 2026");
    Clica(e->btnSalvar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe && Lista(); }))
        << (roteiro_->Vistos.empty() ? "" : roteiro_->Vistos.back());
    SemIntervalo(Lista());
    ASSERT_EQ(IdAtual(), id);
    EXPECT_EQ(SituacaoNaLista(id), "Rascunho");
    EXPECT_EQ(Lista()->BufDados->Texto(Lista()->BufDados->Localiza("ID", id), 4), "3.000,00");

    // Transmitted after the question: authorised, its DANFSe opened, still the selected row.
    roteiro_->Esquece();
    roteiro_->Perguntas = {true};
    Clica(Lista()->btnTransmitir);
    EXPECT_TRUE(roteiro_->Viu("Emissão da NFS-e|Transmitir a NFS-e de ALFA SERVICOS LTDA para a Sefin Nacional?"));
    ASSERT_EQ(SituacaoNaLista(id), "Autorizada") << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_EQ(IdAtual(), id);
    EXPECT_EQ(Lista()->LabelStatus->text().left(18), "Status: Autorizada");
    auto nota = CriaNFSeModel()->find(id);
    EXPECT_EQ(nota->GetChave().size(), 50u);
    EXPECT_FALSE(nota->GetNumeroNFSe().empty());
    EXPECT_EQ(Lista()->BufDados->Texto(Lista()->BufDados->Localiza("ID", id), 1).toStdString(), nota->GetNumeroNFSe());
    EXPECT_EQ(roteiro_->Urls.size(), 1u);
    Captura(janela.get(), "nfse_percurso_autorizada", {1000, 670});

    // "Imprimir": the DANFSe of the authorised note, with its key and the taker.
    roteiro_->Esquece();
    Clica(Lista()->btnImprimir);
    std::string texto = UltimoPdf();
    EXPECT_NE(texto.find("ALFA SERVICOS LTDA"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("CANCELADA"), std::string::npos);

    // "E-mail": the taker's address offered in the program's text dialog, confirmed with Enter;
    // the message reaches the SMTP stand-in with the XML and the DANFSe.
    const auto smtpDoEmissor = SmtpDoEmissor();
    auto& smtp = *smtpDoEmissor;
    roteiro_->Esquece();
    roteiro_->DialogosDeEntrada = true;
    // Enter in a text dialog's field confirms at once; in a value dialog it moves on to "OK",
    // and Enter there confirms.
    const auto enter = [](QWidget* d) { QTest::keyClick(d->focusWidget() ? d->focusWidget() : d, Qt::Key_Return); };
    QuandoAbrir<TInputTextoView>([enter](TInputTextoView* t) {
        EXPECT_EQ(t->EditDescr->text(), "financeiro@cliente.com.br");
        t->EditDescr->setFocus();
        enter(t);
        EXPECT_FALSE(t->isVisible());
    });
    Clica(Lista()->btnEmail);
    EXPECT_TRUE(roteiro_->Viu("Sucesso!|E-mail enviado para financeiro@cliente.com.br."))
        << ::testing::PrintToString(roteiro_->Vistos);
    const auto mensagens = smtp.Mensagens();
    ASSERT_EQ(mensagens.size(), 1u);
    EXPECT_EQ(mensagens[0].para, (std::vector<std::string>{"financeiro@cliente.com.br"}));
    ASSERT_EQ(mensagens[0].anexos.size(), 2u);
    EXPECT_EQ(mensagens[0].anexos[1].nome, nota->GetChave() + "-nfse.pdf");

    // "Cancelar": the question, then the reason's code and text typed in the program's dialogs.
    roteiro_->Esquece();
    roteiro_->Perguntas = {true};
    QuandoAbrir<TInputValorView>([enter](TInputValorView* v) {
        v->EditValor->setFocus();
        v->EditValor->selectAll();
        QTest::keyClicks(v->EditValor, "1");
        QuandoAbrir<TInputTextoView>([enter](TInputTextoView* t) {
            t->EditDescr->setFocus();
            QTest::keyClicks(t->EditDescr, "Erro na emissao da nota");
            enter(t);
            EXPECT_FALSE(t->isVisible());
        });
        enter(v);
        EXPECT_EQ(v->focusWidget(), v->btnOK);
        enter(v);
    });
    Clica(Lista()->btnCancelar);
    EXPECT_TRUE(roteiro_->Viu("Sucesso!|NFS-e CANCELADA na Sefin.")) << ::testing::PrintToString(roteiro_->Vistos);
    EXPECT_EQ(SituacaoNaLista(id), "Cancelada");
    EXPECT_EQ(IdAtual(), id);
    EXPECT_EQ(Lista()->LabelStatus->text().left(17), "Status: Cancelada");
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), Codigo(TSituacaoNFSe::Cancelada));
    const auto emitidas = api_->Emitidas();
    ASSERT_EQ(emitidas.size(), 1u);
    ASSERT_EQ(emitidas[0].eventos.size(), 1u);
    // Typed in lower case, shown and sent in upper case.
    EXPECT_NE(emitidas[0].eventos[0].find("ERRO NA EMISSAO DA NOTA"), std::string::npos) << emitidas[0].eventos[0];

    // Printed again, the DANFSe says it is cancelled.
    roteiro_->Esquece();
    Clica(Lista()->btnImprimir);
    texto = UltimoPdf();
    EXPECT_NE(texto.find("CANCELADA"), std::string::npos) << texto;
    Captura(janela.get(), "nfse_percurso_cancelada", {1000, 670});

    // "XMLs", then "Exportar a NFS-e selecionada": the note, its cancellation and its DANFSe
    // in the folder chosen.
    const fs::path pasta = pasta_ / "exportadas";
    fs::create_directories(pasta);
    roteiro_->Esquece();
    roteiro_->Opcoes = {foundation::mrYes};
    roteiro_->Pasta = pasta.string();
    Clica(Lista()->btnXMLs);
    std::vector<std::string> arquivos;
    for (const auto& a : fs::directory_iterator(pasta)) arquivos.push_back(a.path().filename().string());
    std::sort(arquivos.begin(), arquivos.end());
    const std::string chave = nota->GetChave();
    EXPECT_EQ(arquivos,
              (std::vector<std::string>{chave + "-nfse-cancelamento.xml", chave + "-nfse.pdf", chave + "-nfse.xml"}))
        << ::testing::PrintToString(roteiro_->Vistos);
}

// Runs Antes at each paint event of the widget it watches, before the widget paints.
class AntesDePintar : public QObject {
  public:
    explicit AntesDePintar(std::function<void()> Antes) : antes_(std::move(Antes)) {}

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) antes_();
        return false;
    }

  private:
    std::function<void()> antes_;
};

// Transmitted, the note is painted in the list as authorised, with its status line, before its
// DANFSe is made: nothing is in the PDF's folder yet (neither the PDF nor a part of it),
// nothing was opened and nothing told. The PDF comes after, whole; the picture of the screen
// as the DANFSe opened is left as nfse_autorizada_antes_do_danfse.png. When the PDF cannot be
// made the user is told so after the list showed the note, and the print made later makes it.
TEST_F(PercursoNFSe, ListaMostraAAutorizacaoAntesDoDANFSe) {
    const int cliente = NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
    struct Caso {
        const char* nome;
        bool semPdf;  // a file where the PDF's folder goes
    };
    fs::path pastaPdf;  // where the first DANFSe went
    for (const Caso& c : {Caso{"o PDF feito", false}, Caso{"o PDF impossível", true}}) {
        SCOPED_TRACE(c.nome);
        const int id = Rascunho(cliente, "ALFA SERVICOS LTDA");
        Lista()->CarregaLista();
        ASSERT_GE(Lista()->BufDados->Localiza("ID", id), 0);
        SelecionaLinha(Lista()->DBGridDados, Lista()->BufDados->Localiza("ID", id));
        const fs::path guardada = pastaPdf.string() + ".guardada";
        if (c.semPdf) {
            ASSERT_FALSE(pastaPdf.empty());
            fs::rename(pastaPdf, guardada);
            std::ofstream(pastaPdf) << "não é uma pasta";
        }

        // What was there when the grid was first painted with the note authorised.
        struct Pintada {
            bool vista = false, avisado = false;
            std::string status;
            std::vector<fs::path> arquivos;
            std::size_t abertos = 0;
        } lista;
        AntesDePintar observador([&] {
            if (lista.vista || SituacaoNaLista(id) != "Autorizada") return;
            lista.vista = true;
            lista.status = Lista()->LabelStatus->text().toStdString();
            lista.arquivos = ArquivosDaPasta();
            lista.abertos = roteiro_->Urls.size();
            lista.avisado = roteiro_->Viu("DANFSE|");
        });
        Lista()->DBGridDados->viewport()->installEventFilter(&observador);
        bool pintadaAntesDoPdf = false;
        QPixmap tela;
        roteiro_->AoAbrir = [&](const std::string&) {
            pintadaAntesDoPdf = lista.vista;
            // What the display shows as the DANFSe opens.
            tela = janela->screen()->grabWindow(janela->winId());
        };
        roteiro_->Esquece();
        roteiro_->Perguntas = {true};
        Clica(Lista()->btnTransmitir);
        ASSERT_TRUE(Espera([&] { return lista.vista; }))
            << "the list was never painted with the note authorised: " << ::testing::PrintToString(roteiro_->Vistos);
        Lista()->DBGridDados->viewport()->removeEventFilter(&observador);
        roteiro_->AoAbrir = nullptr;
        const auto nota = CriaNFSeModel()->find(id);
        EXPECT_EQ(SituacaoNFSe(nota->GetSituacao()), TSituacaoNFSe::Autorizada);

        EXPECT_EQ(lista.status.substr(0, 18), "Status: Autorizada") << lista.status;
        EXPECT_EQ(lista.abertos, 0u);
        EXPECT_FALSE(lista.avisado) << ::testing::PrintToString(roteiro_->Vistos);
        if (!c.semPdf) {
            ASSERT_EQ(roteiro_->Urls.size(), 1u) << ::testing::PrintToString(roteiro_->Vistos);
            const fs::path pdf = roteiro_->Urls[0];
            EXPECT_TRUE(pintadaAntesDoPdf) << "the DANFSe opened before the list showed the note authorised";
            for (const auto& a : lista.arquivos) EXPECT_NE(a.parent_path(), pdf.parent_path()) << a;
            const std::string texto = TextoDoPdf(pdf);
            EXPECT_NE(texto.find("ALFA SERVICOS LTDA"), std::string::npos) << texto;
            EXPECT_NE(texto.find(nota->GetNumeroNFSe()), std::string::npos) << texto;
            EXPECT_FALSE(roteiro_->Viu("DANFSE|")) << ::testing::PrintToString(roteiro_->Vistos);
            pastaPdf = pdf.parent_path();
            ASSERT_FALSE(tela.isNull());
            const fs::path capturas = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
            fs::create_directories(capturas);
            EXPECT_TRUE(tela.save(
                QString::fromStdString((capturas / "nfse_autorizada_antes_do_danfse.png").string()), "PNG"));
            continue;
        }
        // Told in Portuguese, after the list; no DANFSe opened.
        EXPECT_TRUE(roteiro_->Viu("DANFSE|Não foi possível gerar o PDF")) << ::testing::PrintToString(roteiro_->Vistos);
        EXPECT_TRUE(roteiro_->Urls.empty());
        // Printed once the folder is back, the note gets its DANFSe.
        fs::remove(pastaPdf);
        fs::rename(guardada, pastaPdf);
        roteiro_->Esquece();
        Clica(Lista()->btnImprimir);
        const std::string texto = UltimoPdf();
        EXPECT_NE(texto.find("ALFA SERVICOS LTDA"), std::string::npos) << texto;
        EXPECT_NE(texto.find(nota->GetNumeroNFSe()), std::string::npos) << texto;
        EXPECT_EQ(fs::path(roteiro_->Urls.back()).parent_path(), pastaPdf);
    }
}

TEST_F(PercursoNFSe, Capturas) {
    NovaNota(TSituacaoNFSe::Rascunho, "CLIENTE EM RASCUNHO LTDA", Currency::FromInt(100), "", "", servico);
    NovaNota(TSituacaoNFSe::Transmitindo, "CLIENTE TRANSMITINDO ME", Currency::FromInt(200), "", "", servico);
    NovaNota(TSituacaoNFSe::Autorizada, "CLIENTE AUTORIZADO S.A.", Currency::FromRaw(12345678), "", "15", servico);
    NovaNota(TSituacaoNFSe::Rejeitada, "CLIENTE REJEITADO LTDA", Currency::FromInt(400),
             "E0014 - Conjunto de dados inválido\r\nConfira o documento do tomador", "", servico);
    NovaNota(TSituacaoNFSe::Cancelada, "CLIENTE CANCELADO EIRELI", Currency::FromInt(500), "", "16", servico);
    janela->AbreView(TPagina::Clientes);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::Clientes; }));
    janela->AbreView(TPagina::NFSe);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe && Lista(); }));
    SemIntervalo(Lista());
    ASSERT_EQ(Lista()->BufDados->rowCount(), 5);
    SelecionaLinha(Lista()->DBGridDados, 1);
    // The money with thousands; the whole 50-digit key inside the grid.
    auto* g = Lista()->DBGridDados;
    int autorizada = -1;
    for (int l = 0; l < Lista()->BufDados->rowCount(); ++l)
        if (Lista()->BufDados->Texto(l, 1) == "15") autorizada = l;
    ASSERT_GE(autorizada, 0);
    EXPECT_EQ(Lista()->BufDados->Texto(autorizada, 4), "1.234,57");
    const QString chave = Lista()->BufDados->Texto(autorizada, 6);
    EXPECT_EQ(chave.size(), 50);
    EXPECT_GE(g->columnWidth(6), g->fontMetrics().horizontalAdvance(chave) + 8);
    EXPECT_LE(g->columnViewportPosition(6) + g->columnWidth(6), g->viewport()->width());
    EXPECT_GE(g->columnWidth(3), 150);
    Captura(janela.get(), "nfse_lista", {1000, 670});

    NovoCliente("ALFA SERVICOS LTDA", "39847728000199", "ALFA");
    auto* e = Novo();
    ASSERT_NE(e, nullptr);
    for (const char* qtd : {"1", "2", "3"}) Item(e, servico, qtd, "1234,50");
    ASSERT_EQ(e->BufItens->rowCount(), 3);
    e->MemoDiscriminacao->setPlainText("SERVIÇOS PRESTADOS EM DEZEMBRO");
    Captura(janela.get(), "nfse_cadastro", {1000, 670});

    // Each dialog as it opens over the window.
    QuandoAbrir<TBuscaClienteView>([&](TBuscaClienteView* f) {
        QTest::keyClicks(f->EditBusca, "alfa");
        ASSERT_TRUE(Espera([&] { return f->BufDados->rowCount() == 1; }));
        // The document, the last column, whole inside the grid.
        auto* g = f->DBGridDados;
        EXPECT_LE(g->columnViewportPosition(3) + g->columnWidth(3), g->viewport()->width());
        Captura(f, "busca_cliente", {980, 520});
        f->reject();
    });
    Clica(e->btnBuscaCliente);
    Clica(e->btnFecha);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));

    QuandoAbrir<TBuscaServicoView>([&](TBuscaServicoView* f) {
        const int todos = f->BufDados->rowCount();
        QTest::keyClicks(f->EditBusca, "desenvolvimento");
        ASSERT_TRUE(Espera([&] { return f->BufDados->rowCount() > 0 && f->BufDados->rowCount() < todos; }));
        Captura(f, "busca_servico", {970, 520});
        f->reject();
    });
    EXPECT_EQ(BuscaServico(janela.get(), ""), "");

    QuandoAbrir<TInputTextoView>([&](TInputTextoView* t) {
        QTest::keyClicks(t->EditDescr, "tomador@example.com");
        Captura(t, "dialogo_texto", {472, 108});
        t->reject();
    });
    std::string texto;
    EXPECT_FALSE(
        foundation::ui::TKovrDialogosQt().InformaTexto("Informe o e-mail do tomador", texto, true, true, false));
    QuandoAbrir<TInputValorView>([&](TInputValorView* v) {
        // As designed, wider to show the whole title.
        EXPECT_EQ(v->height(), 114);
        EXPECT_GT(v->width(), 127);
        Captura(v, "dialogo_valor");
        v->reject();
    });
    Currency valor = Currency::FromInt(1);
    EXPECT_FALSE(foundation::ui::TKovrDialogosQt().InformaValor(
        "Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros", 0, valor));
}

}  // namespace
