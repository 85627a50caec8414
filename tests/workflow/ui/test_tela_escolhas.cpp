// What the user picks and reads through the real main window, on a display of its own: the
// municipality and UF picker taking a typed name, the highlighted row of the lists legible,
// Qt's standard dialogs in Portuguese, every dialog over the middle of the window and inside
// the screen (the busy panel not behind a message box), typed values the screens keep, and
// the focus and the counter the screens give. The pictures go to
// build/artifacts/screens/escolha_*.png at 1000 x 670 and 1280 x 800.
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QToolTip>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "apoio_telas_nfse.h"
#include "foundation/KovrDB.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrNFSe.h"
#include "workflow/ui/KovrSeletorMunicipio.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

namespace fs = std::filesystem;

const QSize kTamanhos[] = {QSize(1000, 670), QSize(1280, 800)};

// The recorder, but the folder dialog and the message boxes are the program's own.
class DialogosReais : public Roteiro {
  public:
    bool CaixasReais = false;
    bool EscolhePasta(const std::string& Titulo, const std::string& Inicial, std::string& Escolhida) override {
        Vistos.push_back(Titulo + "|(pasta)");
        return foundation::ui::TKovrDialogosQt().EscolhePasta(Titulo, Inicial, Escolhida);
    }
    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override {
        Roteiro::Mensagem(Legenda, Titulo, Texto, Icone);
        if (CaixasReais) foundation::ui::TKovrDialogosQt().Mensagem(Legenda, Titulo, Texto, Icone);
    }
};

// Types the text key by key, accented letters included (QTest knows only ASCII keys).
void Digita(QWidget* w, const QString& texto) {
    for (const QChar c : texto) {
        if (c.unicode() < 0x80) {
            QTest::keyClick(w, c.toLatin1());
        } else {
            QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
            QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
    }
}

// WCAG's contrast of two colours (1 to 21).
double Contraste(QColor a, QColor b) {
    auto luz = [](QColor c) {
        auto canal = [](double v) {
            v /= 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * canal(c.red()) + 0.7152 * canal(c.green()) + 0.0722 * canal(c.blue());
    };
    double x = luz(a), y = luz(b);
    if (x < y) std::swap(x, y);
    return (x + 0.05) / (y + 0.05);
}

// How legible a painted row is: its ground is the colour most of its pixels have, its text
// the pixel that stands out most from it; the contrast between the two.
double ContrasteDaLinha(const QImage& imagem, QRect linha) {
    linha = linha.intersected(imagem.rect());
    std::map<QRgb, int> contagem;
    for (int y = linha.top(); y <= linha.bottom(); ++y)
        for (int x = linha.left(); x <= linha.right(); ++x) ++contagem[imagem.pixel(x, y) | 0xFF000000u];
    if (contagem.empty()) return 0;
    QRgb fundo = contagem.begin()->first;
    for (const auto& [cor, n] : contagem)
        if (n > contagem[fundo]) fundo = cor;
    double melhor = 1;
    for (const auto& [cor, n] : contagem) melhor = std::max(melhor, Contraste(QColor(fundo), QColor(cor)));
    return melhor;
}

class Escolhas : public Telas {
  protected:
    std::shared_ptr<DialogosReais> reais_ = std::make_shared<DialogosReais>();
    int servico_ = 0;
    int cliente_ = 0;
    int rascunho_ = 0;

    void SetUp() override {
        roteiro_ = reais_;
        Telas::SetUp();
        if (HasFatalFailure()) return;
        workflow::RegistraFerramentas();
        foundation::CriaFscTools();
        servico_ = NovoServico("DESENVOLVIMENTO DE SISTEMAS", "010101", Currency::FromInt(1500), false, Currency(),
                               CodMunicEmpresa, "RIO DE JANEIRO", "RJ");
        NovoServico("SUPORTE MENSAL", "010701", Currency::FromInt(300));
        cliente_ = NovoCliente("ALFA SERVIÇOS DE ENGENHARIA LTDA", "39847728000199", "ALFA ENGENHARIA");
        rascunho_ = NovaNota(TSituacaoNFSe::Rascunho, "ALFA SERVIÇOS DE ENGENHARIA LTDA", Currency::FromInt(1500), "",
                             "", servico_);
        AbreJanela(TPagina::NFSe);
        foundation::Kovr->AplicaEstilo(janela.get());
        Ativa();
    }

    void TearDown() override {
        Telas::TearDown();
        foundation::FscTools.reset();
    }

    // Keys go to the active window (a display without a window manager activates nothing).
    void Ativa() {
        janela->activateWindow();
        QApplication::setActiveWindow(janela.get());
        QApplication::processEvents();
    }

    void Tamanho(QSize t) {
        janela->resize(t);
        ASSERT_TRUE(Espera([&] { return janela->size() == t; }));
    }

    template <class T>
    T* Pagina(TPagina p) {
        janela->AbreView(p);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == p && Tela<T>(); })) << static_cast<int>(p);
        if (auto* t = Tela<T>()) SemIntervalo(t);
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        return Tela<T>();
    }

    // The configuration on the tab that holds the control.
    TConfigView* Configuracao(QWidget* (*campo)(TConfigView*)) {
        auto* c = Pagina<TConfigView>(TPagina::Configuracao);
        if (!c) return nullptr;
        QWidget* w = campo(c);
        for (int i = 0; i < c->PageControlConfig->count(); ++i)
            if (c->PageControlConfig->widget(i)->isAncestorOf(w)) c->PageControlConfig->setCurrentIndex(i);
        QApplication::processEvents();
        return c;
    }

    TNFSeCadastroView* Editor() {
        auto* l = Pagina<TNFSeView>(TPagina::NFSe);
        if (!l) return nullptr;
        SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", rascunho_));
        Clica(l->btnEditar);
        if (!Espera([&] { return Tela<TNFSeCadastroView>() != nullptr; })) return nullptr;
        SemIntervalo(Tela<TNFSeCadastroView>());
        QApplication::processEvents();
        return Tela<TNFSeCadastroView>();
    }

    // What the screen shows inside the window's frame, top-level popups and dialogs included.
    QImage Tela_(QWidget* sobre = nullptr) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QWidget* base = sobre ? sobre : janela.get();
        QImage imagem;
        if (QScreen* s = base->screen()) {
            const QRect r = janela->frameGeometry().united(sobre ? sobre->frameGeometry() : QRect());
            imagem = s->grabWindow(0, r.x(), r.y(), r.width(), r.height()).toImage();
        }
        if (imagem.isNull() || imagem.width() < janela->width()) imagem = base->grab().toImage();
        return imagem;
    }

    void Salva(const QImage& imagem, const std::string& nome) {
        const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
        fs::create_directories(pasta);
        const std::string arquivo =
            "escolha_" + nome + "_" + std::to_string(janela->width()) + "x" + std::to_string(janela->height()) + ".png";
        EXPECT_TRUE(imagem.save(QString::fromStdString((pasta / arquivo).string()), "PNG")) << arquivo;
    }

    // The dialog over the middle of the window, inside the screen, no wider than the window,
    // wide enough for its title.
    void ConfereLugar(QWidget* d) {
        SCOPED_TRACE(d->windowTitle().toStdString());
        const QRect j = janela->frameGeometry(), f = d->frameGeometry();
        EXPECT_LE(std::abs(f.center().x() - j.center().x()), 2) << f.x() << "," << f.y() << " " << f.width();
        EXPECT_LE(std::abs(f.center().y() - j.center().y()), 2) << f.x() << "," << f.y() << " " << f.height();
        EXPECT_LE(f.width(), janela->minimumWidth());
        if (QScreen* s = d->screen()) {
            EXPECT_TRUE(s->availableGeometry().contains(f));
        }
        const int titulo = QFontMetrics(QApplication::font()).horizontalAdvance(d->windowTitle());
        EXPECT_GE(d->width(), titulo + 100);
    }
};

// --- The municipality and UF picker ---------------------------------------------------------

QWidget* MunicipioDaEmpresa(TConfigView* c) { return c->Municipios->ComboMunicipio(); }

// Typed names, whole or their start, with or without case and accents: each picks its
// municipality, the one chosen before left behind; Enter moves on and the screen takes it.
TEST_F(Escolhas, NomeDigitadoEscolheOMunicipio) {
    auto* c = Configuracao(MunicipioDaEmpresa);
    ASSERT_NE(c, nullptr);
    TSeletorMunicipio* s = c->Municipios;
    QComboBox* m = s->ComboMunicipio();
    auto codigo = [m](const char* nome) {
        const int i = m->findText(QString::fromUtf8(nome));
        return i < 0 ? -1 : m->itemData(i).toInt();
    };
    struct Caso {
        const char* digitado;
        const char* escolhido;
    };
    const Caso casos[] = {
        {"RIO DE JANEIRO", "RIO DE JANEIRO"},
        {"rio de janeiro", "RIO DE JANEIRO"},
        {"NITER", "NITERÓI"},
        {"niteroi", "NITERÓI"},
        {"SAO GONCALO", "SÃO GONÇALO"},
        {"são joão de meriti", "SÃO JOÃO DE MERITI"},
        {"Rio das Ostras", "RIO DAS OSTRAS"},
        {"PETRÓPOLIS", "PETRÓPOLIS"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.digitado);
        // The place the user started from: the one the lists's own search landed on.
        s->Define("RJ", 3304300);
        ASSERT_EQ(m->currentText(), "RIO BONITO");
        Ativa();
        m->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Espera([&] { return m->hasFocus(); }));
        Digita(m, QString::fromUtf8(k.digitado));
        EXPECT_EQ(m->currentText().toStdString(), k.escolhido);
        EXPECT_EQ(s->CodigoMunicipio(), codigo(k.escolhido));
        EXPECT_TRUE(s->DigitacaoMunicipio()->Aviso().isEmpty()) << s->DigitacaoMunicipio()->Aviso().toStdString();
        if (std::string(k.digitado) == "RIO DE JANEIRO") {
            EXPECT_EQ(s->CodigoMunicipio(), 3304557);
            for (const QSize t : kTamanhos) {
                Tamanho(t);
                Salva(Tela_(), "municipio_digitado");
            }
            Tamanho(kTamanhos[0]);
        }
        // Enter accepts it and moves on; the screen shows the code it took.
        QTest::keyClick(m, Qt::Key_Return);
        EXPECT_TRUE(Espera([&] { return !m->hasFocus(); }));
        EXPECT_EQ(s->CodigoMunicipio(), codigo(k.escolhido));
        EXPECT_EQ(c->LabelCodMunicValor->text().toInt(), codigo(k.escolhido));
    }
}

// A name that matches nothing keeps the choice and says so; in the UF combo too.
TEST_F(Escolhas, NomeSemMunicipioMantemAEscolhaEAvisa) {
    auto* c = Configuracao(MunicipioDaEmpresa);
    ASSERT_NE(c, nullptr);
    TSeletorMunicipio* s = c->Municipios;
    struct Caso {
        QComboBox* combo;
        TDigitaNome* digitacao;
        const char* digitado;
        const char* fica;
        const char* aviso;
    };
    s->Define("RJ", 3303302);
    const Caso casos[] = {
        {s->ComboMunicipio(), s->DigitacaoMunicipio(), "XYZ", "NITERÓI",
         "Nenhum município de RJ começa com \"XYZ\": continua NITERÓI."},
        {s->ComboMunicipio(), s->DigitacaoMunicipio(), "NITEROX", "NITERÓI",
         "Nenhum município de RJ começa com \"NITEROX\": continua NITERÓI."},
        {s->ComboUF(), s->DigitacaoUF(), "ZZ", "RJ", "Nenhuma UF começa com \"ZZ\": continua RJ."},
        {s->ComboUF(), s->DigitacaoUF(), "sp", "SP", ""},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.digitado);
        Ativa();
        k.combo->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(Espera([&] { return k.combo->hasFocus(); }));
        Digita(k.combo, QString::fromUtf8(k.digitado));
        EXPECT_EQ(k.combo->currentText().toStdString(), k.fica);
        EXPECT_EQ(k.digitacao->Aviso().toStdString(), k.aviso);
        if (*k.aviso) {
            EXPECT_TRUE(QToolTip::isVisible());
            EXPECT_EQ(QToolTip::text().toStdString(), k.aviso);
        }
        QTest::keyClick(k.combo, Qt::Key_Return);
        EXPECT_TRUE(Espera([&] { return !k.combo->hasFocus(); }));
        EXPECT_EQ(k.combo->currentText().toStdString(), k.fica);
    }
    // The UF typed last reloaded the municipalities on leaving it.
    EXPECT_EQ(s->UF(), "SP");
    EXPECT_GE(s->ComboMunicipio()->findText("CAMPINAS"), 0);
}

// --- Legible highlighted rows ------------------------------------------------------------

TEST_F(Escolhas, LinhaDestacadaLegivelEmListasEGrades) {
    for (const QSize t : kTamanhos) {
        SCOPED_TRACE(std::to_string(t.width()));
        Tamanho(t);
        // The drop-down list of a combo, its second row highlighted.
        auto* c = Configuracao([](TConfigView* v) -> QWidget* { return v->ComboBoxRegime; });
        ASSERT_NE(c, nullptr);
        QComboBox* combo = c->ComboBoxRegime;
        ASSERT_GE(combo->count(), 2);
        combo->showPopup();
        QAbstractItemView* lista = combo->view();
        ASSERT_TRUE(Espera([&] { return lista->isVisible(); }));
        lista->setCurrentIndex(combo->model()->index(1, 0));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const QImage popup = lista->viewport()->grab().toImage();
        EXPECT_GE(ContrasteDaLinha(popup, lista->visualRect(lista->currentIndex())), 4.5);
        Salva(Tela_(lista->window()), "lista_destacada");
        combo->hidePopup();

        // A grid's selected row.
        auto* l = Pagina<TClienteView>(TPagina::Clientes);
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(LocalizaID(l->DBGridDados, cliente_));
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        QTableView* g = l->DBGridDados;
        const QImage grade = g->viewport()->grab().toImage();
        const int linha = LinhaAtual(g);
        QRect r = g->visualRect(g->model()->index(linha, 1));
        EXPECT_GE(ContrasteDaLinha(grade, r), 4.5);
    }
}

// --- Qt's dialogs in Portuguese -------------------------------------------------------------

TEST_F(Escolhas, DialogoDePastaEmPortugues) {
    for (const QSize t : kTamanhos) {
        SCOPED_TRACE(std::to_string(t.width()));
        Tamanho(t);
        auto* c = Configuracao([](TConfigView* v) -> QWidget* { return v->btnBuscaLocalExportXml; });
        ASSERT_NE(c, nullptr);
        bool viu = false;
        QuandoAbrir<QFileDialog>([&](QFileDialog* d) {
            viu = true;
            ASSERT_TRUE(Espera([&] { return d->isVisible(); }));
            QStringList textos;
            for (auto* l : d->findChildren<QLabel*>())
                if (l->isVisible()) textos << l->text();
            for (auto* b : d->findChildren<QPushButton*>())
                if (b->isVisible()) textos << b->text();
            const QString todos = textos.join('|');
            for (const char* ingles : {"Look in", "Directory:", "Choose", "Cancel|", "Files of type"})
                EXPECT_FALSE(todos.contains(QLatin1String(ingles))) << ingles << " in " << todos.toStdString();
            EXPECT_TRUE(todos.contains(QStringLiteral("Cancelar"))) << todos.toStdString();
            // The type column of the folders listed (the folder holds the data folder).
            QTreeView* lista = nullptr;
            for (auto* v : d->findChildren<QTreeView*>())
                if (v->isVisible()) lista = v;
            ASSERT_NE(lista, nullptr);
            ASSERT_TRUE(Espera([&] { return lista->model()->rowCount(lista->rootIndex()) > 0; }));
            QStringList tipos;
            for (int i = 0; i < lista->model()->rowCount(lista->rootIndex()); ++i)
                tipos << lista->model()->index(i, 2, lista->rootIndex()).data().toString();
            EXPECT_FALSE(tipos.contains(QStringLiteral("Folder"))) << tipos.join('|').toStdString();
            EXPECT_TRUE(tipos.contains(QStringLiteral("Pasta"))) << tipos.join('|').toStdString();
            ConfereLugar(d);
            Salva(Tela_(d), "pasta_portugues");
            d->reject();
        });
        Clica(c->btnBuscaLocalExportXml);
        EXPECT_TRUE(viu);
        EXPECT_TRUE(reais_->Viu("exportação automática"));
    }
}

// --- Dialogs over the window ----------------------------------------------------------------

TEST_F(Escolhas, DialogosNoMeioDaJanelaEDentroDaTela) {
    for (const QSize t : kTamanhos) {
        SCOPED_TRACE(std::to_string(t.width()));
        Tamanho(t);
        // The client search of the note editor.
        auto* e = Editor();
        ASSERT_NE(e, nullptr);
        bool buscou = false;
        QuandoAbrir<TBuscaClienteView>([&](TBuscaClienteView* f) {
            buscou = true;
            ConfereLugar(f);
            // The document, the last column, whole inside the grid.
            auto* g = f->DBGridDados;
            EXPECT_LE(g->columnViewportPosition(3) + g->columnWidth(3), g->viewport()->width());
            f->reject();
        });
        Clica(e->btnBuscaCliente);
        EXPECT_TRUE(buscou);

        // The text dialogs of the e-mail and of the cancellation's reason.
        reais_->DialogosDeEntrada = true;
        for (const char* titulo : {"E-mail do tomador da NFS-e nº 123456", "Descreva o motivo do cancelamento"}) {
            bool abriu = false;
            QuandoAbrir<QDialog>([&](QDialog* d) {
                abriu = true;
                EXPECT_EQ(d->windowTitle().toStdString(), titulo);
                ConfereLugar(d);
                d->reject();
            });
            std::string texto;
            foundation::Kovr->InformaTexto(titulo, texto, false, false, false);
            EXPECT_TRUE(abriu) << titulo;
        }
        reais_->DialogosDeEntrada = false;

        // A message box of a lookup: over the window, the busy panel not behind it, and the
        // panel back while the lookup goes on.
        reais_->CaixasReais = true;
        auto* painel = janela->findChild<QWidget*>("PanelCarregando");
        ASSERT_NE(painel, nullptr);
        bool caixa = false, painelAtras = true, painelDepois = false;
        QuandoAbrir<QMessageBox>([&](QMessageBox* b) {
            caixa = true;
            painelAtras = painel->isVisible();
            ConfereLugar(b);
            b->accept();
        });
        foundation::Dialogos()->ExecutaOcupado("Consultando o CNPJ", [&] {
            foundation::Kovr->Aviso("Consulta do CNPJ", "A empresa foi encontrada.");
            foundation::Dialogos()->MostraDetalhe("Gravando");
            bool visivel = false;
            foundation::ui::PrincipalView->Sincroniza([&] { visivel = painel->isVisible(); });
            painelDepois = visivel;
        });
        reais_->CaixasReais = false;
        EXPECT_TRUE(caixa);
        EXPECT_FALSE(painelAtras);
        EXPECT_TRUE(painelDepois);
        EXPECT_FALSE(painel->isVisible());
        EXPECT_FALSE(janela->PainelCarregandoVisivel());
        Clica(e->btnFecha);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe; }));
    }
}

// --- Typed values kept ----------------------------------------------------------------------

TEST_F(Escolhas, PortaDigitadaFicaAoTrocarASeguranca) {
    auto* c = Configuracao([](TConfigView* v) -> QWidget* { return v->EditSmtpPorta; });
    ASSERT_NE(c, nullptr);
    struct Caso {
        const char* porta;
        int modo;  // 0 STARTTLS, 1 SSL, chosen in the list
        const char* fica;
    };
    const Caso casos[] = {
        {"50025", 1, "50025"}, {"587", 1, "465"}, {"465", 0, "587"},     {"2525", 0, "2525"},
        {"465", 1, "465"},     {"", 1, "465"},    {"50025", 0, "50025"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(std::string(k.porta) + " -> " + std::to_string(k.modo));
        c->ComboBoxSmtpSeguranca->setCurrentIndex(1 - k.modo);
        Ativa();
        c->EditSmtpPorta->setFocus(Qt::TabFocusReason);
        c->EditSmtpPorta->selectAll();
        QTest::keyClick(c->EditSmtpPorta, Qt::Key_Backspace);
        QTest::keyClicks(c->EditSmtpPorta, k.porta);
        // The other mode chosen by the keyboard in the combo (as the user's choice in its list).
        c->ComboBoxSmtpSeguranca->setFocus(Qt::TabFocusReason);
        QTest::keyClick(c->ComboBoxSmtpSeguranca, k.modo == 1 ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(c->ComboBoxSmtpSeguranca->currentIndex(), k.modo);
        EXPECT_EQ(c->EditSmtpPorta->text().toStdString(), k.fica);
    }
}

TEST_F(Escolhas, CampoPreenchidoSelecionadoAoEntrar) {
    auto* e = Editor();
    ASSERT_NE(e, nullptr);
    e->ComboBoxServico->setCurrentIndex(e->ComboBoxServico->findData(servico_));
    // Filled by the service.
    ASSERT_FALSE(e->EditDescItem->text().isEmpty());
    struct Caso {
        QLineEdit* campo;
        const char* digitado;
        const char* fica;
    };
    const Caso casos[] = {
        {e->EditDescItem, "SUPORTE MENSAL", "SUPORTE MENSAL"},
        {e->EditValorUnit, "250", "250"},
        {e->EditQtd, "3", "3"},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.digitado);
        Ativa();
        // A click in the middle of the filled field, as the user makes it.
        QTest::mouseClick(k.campo, Qt::LeftButton, {}, k.campo->rect().center());
        ASSERT_TRUE(Espera([&] { return k.campo->hasFocus(); }));
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        QTest::keyClicks(k.campo, k.digitado);
        EXPECT_EQ(k.campo->text().toStdString(), k.fica);
    }
}

// --- Focus and counter --------------------------------------------------------------------

TEST_F(Escolhas, PrimeiroCampoDeCadaTelaComOFoco) {
    struct Caso {
        const char* nome;
        std::function<void()> abre;
    };
    const Caso casos[] = {
        {"nfse", [&] { Pagina<TNFSeView>(TPagina::NFSe); }},
        {"clientes", [&] { Pagina<TClienteView>(TPagina::Clientes); }},
        {"servicos", [&] { Pagina<TServicoView>(TPagina::Servicos); }},
        {"configuracao", [&] { Pagina<TConfigView>(TPagina::Configuracao); }},
        {"nfse_cadastro", [&] { Editor(); }},
        {"cliente_cadastro",
         [&] {
             auto* l = Pagina<TClienteView>(TPagina::Clientes);
             ASSERT_NE(l, nullptr);
             ASSERT_TRUE(LocalizaID(l->DBGridDados, cliente_));
             Clica(l->btnEditar);
             ASSERT_TRUE(Espera([&] { return Tela<TClienteCadastroView>() != nullptr; }));
         }},
        // Edit mode enables the fields with the typed pickers among them: the focus moves
        // along the chain there.
        {"servicos_edicao",
         [&] {
             auto* l = Pagina<TServicoView>(TPagina::Servicos);
             ASSERT_NE(l, nullptr);
             Clica(l->btnNovo);
         }},
    };
    for (const Caso& k : casos) {
        SCOPED_TRACE(k.nome);
        k.abre();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 3; ++i) QApplication::processEvents();
        QWidget* foco = janela->focusWidget();
        ASSERT_NE(foco, nullptr);
        EXPECT_TRUE(janela->ViewAtual->isAncestorOf(foco)) << foco->objectName().toStdString();
        EXPECT_TRUE(foco->isVisible() && foco->isEnabled()) << foco->objectName().toStdString();
        EXPECT_FALSE(qobject_cast<QAbstractButton*>(foco) || qobject_cast<TBotao*>(foco))
            << foco->objectName().toStdString();
        // The focus chain comes back to the window, each widget once: a widget linked to
        // itself would make Qt's next-field search turn for ever.
        std::set<QWidget*> vistos;
        QWidget* w = janela.get();
        do {
            ASSERT_TRUE(vistos.insert(w).second) << "volta a " << w->objectName().toStdString();
            w = w->nextInFocusChain();
        } while (w != janela.get());
    }
}

TEST_F(Escolhas, DiscriminacaoMostraOQueRestaNaDPS) {
    auto* e = Editor();
    ASSERT_NE(e, nullptr);
    auto* rotulo = e->findChild<QLabel*>("LabelDiscriminacao");
    ASSERT_NE(rotulo, nullptr);
    auto restam = [&] {
        const QString t = rotulo->text();
        const int i = t.indexOf(QStringLiteral("Restam "));
        EXPECT_GE(i, 0) << t.toStdString();
        return t.mid(i + 7).section(' ', 0, 0).remove('.').toInt();
    };
    // What the DPS will carry: the discrimination, then the items, each line break as two
    // characters.
    auto naDPS = [&] {
        const std::string servico = foundation::CriaNFSeItemModel()->descricaoItens(
            rascunho_, e->MemoDiscriminacao->toPlainText().toStdString());
        return static_cast<int>(workflow::kMaximoDescricaoDPS - workflow::TamanhoDescricaoNaDPS(servico));
    };
    const int inicio = restam();
    EXPECT_EQ(inicio, naDPS());
    Ativa();
    e->MemoDiscriminacao->setFocus(Qt::TabFocusReason);
    Digita(e->MemoDiscriminacao, QStringLiteral("SERVIÇOS"));
    const int letras = restam();
    EXPECT_EQ(letras, naDPS());
    // One character per letter, the accented one too, and the line to the items.
    EXPECT_EQ(inicio - letras, 8 + 2);
    QTest::keyClick(e->MemoDiscriminacao, Qt::Key_Return, Qt::ControlModifier);
    QTest::keyClicks(e->MemoDiscriminacao, "DEZ");
    EXPECT_EQ(letras - restam(), 2 + 3);
    EXPECT_EQ(restam(), naDPS());
}

}  // namespace
