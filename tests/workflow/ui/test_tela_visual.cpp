// Every screen through the real main window, on a display of its own: each page, each tab of
// the configuration and both editors, photographed at the window's minimum size (1000 x 670)
// and at 1280 x 800 as build/artifacts/screens/tela_<tela>_<largura>x<altura>.png, and the one
// look checked on each of them: every grid the same grid, every date picker the same format,
// every close button the same colour, every field with a lookup button level with its row.
#include <QComboBox>
#include <QDateEdit>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTableView>
#include <filesystem>
#include <map>

#include "apoio_telas_nfse.h"
#include "foundation/KovrDB.h"
#include "workflow/KovrFsc.h"
#include "workflow/ui/KovrSeletorMunicipio.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_change_log.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nf_relatorio_envio_xml.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas_nfse;
using namespace workflow::ui;
using namespace workflow::ui::telas;

namespace {

namespace fs = std::filesystem;

// One screen as a user reaches it: the name of its pictures and the way there.
struct TTela {
    std::string Nome;
    std::function<void()> Abre;
};

class Visual : public Telas {
  protected:
    int servico_ = 0;
    int cliente_ = 0;
    int rascunho_ = 0;

    void SetUp() override {
        Telas::SetUp();
        if (HasFatalFailure()) return;
        // The party screens check documents through the lookup and certificate service.
        workflow::RegistraFerramentas();
        foundation::CriaFscTools();
        servico_ = NovoServico("DESENVOLVIMENTO DE SISTEMAS SOB ENCOMENDA", "010101", Currency::FromInt(1500), true,
                               Currency::FromInt(5), CodMunicEmpresa, "RIO DE JANEIRO", "RJ");
        NovoServico("SUPORTE TÉCNICO EM INFORMÁTICA", "010701", Currency::FromInt(300));
        cliente_ = NovoCliente("ALFA SERVIÇOS DE ENGENHARIA LTDA", "39847728000199", "ALFA ENGENHARIA");
        NovoCliente("BETA COMÉRCIO DE MÁQUINAS S.A.", "11222333000181", "BETA MÁQUINAS");
        rascunho_ = NovaNota(TSituacaoNFSe::Rascunho, "ALFA SERVIÇOS DE ENGENHARIA LTDA", Currency::FromInt(1500), "",
                             "", servico_);
        CriaNFSeItemModel()->adiciona(rascunho_, servico_, "MANUTENÇÃO DO SISTEMA DE FATURAMENTO", Currency::FromInt(3),
                                      Currency::FromInt(250), Currency::FromInt(50));
        NovaNota(TSituacaoNFSe::Autorizada, "BETA COMÉRCIO DE MÁQUINAS S.A.", Currency::FromRaw(12345678), "", "15",
                 servico_);
        NovaNota(TSituacaoNFSe::Rejeitada, "GAMA TRANSPORTES LTDA", Currency::FromInt(400),
                 "E0014 - Conjunto de dados inválido\r\nConfira o documento do tomador", "", servico_);
        NovaNota(TSituacaoNFSe::Cancelada, "DELTA CONSULTORIA EIRELI", Currency::FromInt(500), "", "16", servico_);
        auto log = CriaNFContabilidadeModel();
        const platform::TDateTime hoje = platform::Now();
        log->registra(ModeloNFSe, 3, platform::IncMonth(hoje, -1), true, false, meEmail, "contador@exemplo.com.br");
        log->registra(ModeloNFSe, 0, platform::IncMonth(hoje, -2), false, true, meArquivo, "/tmp/xmls");
        AbreJanela(TPagina::NFSe);
        // The look the window takes at the end of its start (TPrincipalView::Inicia).
        foundation::Kovr->AplicaEstilo(janela.get());
    }

    void TearDown() override {
        Telas::TearDown();
        foundation::FscTools.reset();
    }

    // The page, opened through the window's menu road (AbreView), once it shows.
    template <class T>
    T* Pagina(TPagina p) {
        // What a test changed on the screen it leaves is let go ("Sim" to the discard question).
        roteiro_->Perguntas = {true};
        janela->AbreView(p);
        EXPECT_TRUE(Espera([&] { return janela->Pagina == p && Tela<T>(); })) << static_cast<int>(p);
        roteiro_->Perguntas.clear();
        if (auto* t = Tela<T>()) SemIntervalo(t);
        return Tela<T>();
    }

    // Every screen of the program, in the order a user meets them.
    std::vector<TTela> Telas_() {
        return {
            {"inicio", [&] { janela->AbreView(TPagina::Nenhuma); }},
            {"nfse",
             [&] {
                 auto* l = Pagina<TNFSeView>(TPagina::NFSe);
                 ASSERT_NE(l, nullptr);
                 SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", rascunho_));
             }},
            {"nfse_cadastro",
             [&] {
                 auto* l = Pagina<TNFSeView>(TPagina::NFSe);
                 ASSERT_NE(l, nullptr);
                 SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", rascunho_));
                 Clica(l->btnEditar);
                 ASSERT_TRUE(Espera([&] { return Tela<TNFSeCadastroView>() != nullptr; }));
                 SemIntervalo(Tela<TNFSeCadastroView>());
             }},
            {"clientes",
             [&] {
                 auto* l = Pagina<TClienteView>(TPagina::Clientes);
                 ASSERT_NE(l, nullptr);
                 LocalizaID(l->DBGridDados, cliente_);
             }},
            {"cliente_cadastro",
             [&] {
                 auto* l = Pagina<TClienteView>(TPagina::Clientes);
                 ASSERT_NE(l, nullptr);
                 ASSERT_TRUE(LocalizaID(l->DBGridDados, cliente_));
                 Clica(l->btnEditar);
                 ASSERT_TRUE(Espera([&] { return Tela<TClienteCadastroView>() != nullptr; }));
             }},
            {"servicos", [&] { ASSERT_NE(Pagina<TServicoView>(TPagina::Servicos), nullptr); }},
            {"servicos_edicao",
             [&] {
                 auto* s = Pagina<TServicoView>(TPagina::Servicos);
                 ASSERT_NE(s, nullptr);
                 ASSERT_TRUE(LocalizaID(s->DBGridDados, servico_));
                 Clica(s->btnEditar);
                 ASSERT_TRUE(s->PanelCampos->isEnabled());
             }},
            {"config_dados", [&] { Configuracao(0); }},
            {"config_emissor", [&] { Configuracao(1); }},
            {"config_fiscal", [&] { Configuracao(2); }},
            {"config_nfse", [&] { Configuracao(3); }},
            {"relatorio_envio_xml",
             [&] {
                 auto* r = Pagina<TNFRelatorioEnvioXmlView>(TPagina::RelatorioEnvioXml);
                 ASSERT_NE(r, nullptr);
                 ASSERT_EQ(r->BufDados->rowCount(), 2);
             }},
            {"novidades", [&] { ASSERT_NE(Pagina<TChangeLogView>(TPagina::Novidades), nullptr); }},
        };
    }

    void Configuracao(int aba) {
        auto* c = Pagina<TConfigView>(TPagina::Configuracao);
        ASSERT_NE(c, nullptr);
        c->PageControlConfig->setCurrentIndex(aba);
    }

    void Tamanho(QSize t) {
        janela->resize(t);
        ASSERT_TRUE(Espera([&] { return janela->size() == t; })) << t.width() << "x" << t.height();
    }

    // The window as it is shown, saved as build/artifacts/screens/tela_<nome>_<w>x<h>.png.
    void Captura(const std::string& nome) {
        for (int i = 0; i < 5; ++i) QApplication::processEvents();
        const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "screens";
        fs::create_directories(pasta);
        const QPixmap p = janela->grab();
        EXPECT_EQ(p.size(), janela->size()) << nome;
        const std::string arquivo =
            "tela_" + nome + "_" + std::to_string(p.width()) + "x" + std::to_string(p.height()) + ".png";
        EXPECT_TRUE(p.save(QString::fromStdString((pasta / arquivo).string()), "PNG")) << arquivo;
    }

    // Controls of the screen that the user sees.
    template <class T>
    std::vector<T*> Visiveis() {
        std::vector<T*> r;
        if (!janela->ViewAtual) return r;
        for (T* w : janela->ViewAtual->findChildren<T*>())
            if (w->isVisibleTo(janela.get())) r.push_back(w);
        return r;
    }
};

TEST_F(Visual, CadaTelaNosDoisTamanhos) {
    for (const QSize t : {QSize(1000, 670), QSize(1280, 800)}) {
        Tamanho(t);
        for (const auto& tela : Telas_()) {
            SCOPED_TRACE(tela.Nome + " " + std::to_string(t.width()) + "x" + std::to_string(t.height()));
            tela.Abre();
            if (HasFatalFailure()) return;
            Captura(tela.Nome);
            // Nothing of the screen outside the window's screen area.
            if (QWidget* v = janela->ViewAtual) {
                const QRect area = v->rect();
                for (auto* w : v->findChildren<QWidget*>())
                    if (w->isVisibleTo(v) && !w->isWindow()) {
                        const QRect r(w->mapTo(v, QPoint(0, 0)), w->size());
                        EXPECT_TRUE(area.contains(r))
                            << w->objectName().toStdString() << " " << w->metaObject()->className() << " at " << r.x()
                            << "," << r.y() << " " << r.width() << "x" << r.height();
                    }
            }
        }
    }
}

TEST_F(Visual, UmaSoAparenciaEmTodasAsTelas) {
    Tamanho({1000, 670});
    int grades = 0, datas = 0, fechar = 0, buscas = 0, campos_ = 0;
    for (const auto& tela : Telas_()) {
        SCOPED_TRACE(tela.Nome);
        tela.Abre();
        if (HasFatalFailure()) return;
        for (int i = 0; i < 5; ++i) QApplication::processEvents();

        // Every grid is the one grid: model/view over typed columns, the same rows, indicator,
        // titles and scroll bars.
        for (QTableView* g : Visiveis<QTableView>()) {
            SCOPED_TRACE(g->objectName().toStdString());
            ++grades;
            EXPECT_NE(ModeloDaGrade(g), nullptr);
            EXPECT_EQ(g->verticalHeader()->defaultSectionSize(), kAlturaLinhaGrade);
            EXPECT_EQ(g->verticalHeader()->width(), kLarguraIndicadorGrade);
            EXPECT_EQ(g->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
            EXPECT_FALSE(g->horizontalHeader()->highlightSections());
            EXPECT_EQ(g->selectionBehavior(), QAbstractItemView::SelectRows);
            EXPECT_EQ(g->selectionMode(), QAbstractItemView::SingleSelection);
            EXPECT_EQ(g->editTriggers(), QAbstractItemView::NoEditTriggers);
            EXPECT_EQ(g->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
            EXPECT_EQ(g->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
            EXPECT_FALSE(g->wordWrap());
            // The last column ends inside the grid (nothing cut at the right).
            int ultima = g->model()->columnCount() - 1;
            while (ultima > 0 && g->isColumnHidden(ultima)) --ultima;
            EXPECT_LE(g->columnViewportPosition(ultima) + g->columnWidth(ultima), g->viewport()->width());
            if (auto* m = g->model(); m && m->rowCount() > 0) {
                EXPECT_FALSE(m->headerData(0, Qt::Vertical, Qt::DisplayRole).isValid()) << "numbered rows";
                EXPECT_EQ(g->rowHeight(0), kAlturaLinhaGrade);
            }
        }

        // Every date picker shows the day the same way.
        for (QDateEdit* d : Visiveis<QDateEdit>()) {
            SCOPED_TRACE(d->objectName().toStdString());
            ++datas;
            EXPECT_EQ(d->displayFormat().toStdString(), "dd 'de' MMMM 'de' yyyy");
            EXPECT_EQ(d->locale(), QLocale(QLocale::Portuguese, QLocale::Brazil));
            EXPECT_TRUE(d->calendarPopup());
            EXPECT_FALSE(d->text().contains('/')) << d->text().toStdString();
        }

        // Every button's picture and caption fit inside it.
        for (TBotao* b : Visiveis<TBotao>()) {
            if (b->Caption().isEmpty()) continue;
            const int conteudo = QFontMetrics(b->font()).horizontalAdvance(b->Caption()) +
                                 (b->ImageIndex() >= 0 ? 24 + b->Spacing() : 0);
            EXPECT_LE(conteudo + 2 * 4, b->width()) << b->objectName().toStdString();
        }

        // No field narrower than it needs (squeezed under its neighbours).
        for (QWidget* w : Visiveis<QWidget>())
            if (qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w) || qobject_cast<QAbstractSpinBox*>(w)) {
                if (qobject_cast<QLineEdit*>(w) && qobject_cast<QAbstractSpinBox*>(w->parentWidget())) continue;
                EXPECT_GE(w->width(), w->minimumWidth()) << w->objectName().toStdString();
            }

        // Every close button is the same red one.
        for (TBotao* b : Visiveis<TBotao>())
            if (b->objectName() == "btnFecha" || b->objectName() == "btnFechar") {
                ++fechar;
                EXPECT_EQ(b->CorNormal(), kCorBotaoFechar) << b->objectName().toStdString();
                EXPECT_EQ(b->size(), QSize(34, 30)) << b->objectName().toStdString();
            }

        // The fields of a row (labels above them at the same height) are level and as tall as
        // each other, a field with a lookup (or folder) button beside it included, and its
        // button with it.
        std::map<int, std::vector<QWidget*>> linhas;  // by the top of the field's label
        std::vector<std::pair<QWidget*, TBotao*>> comBotao;
        for (QLabel* l : Visiveis<QLabel>()) {
            if (!l->parentWidget()) continue;
            // The caption names its field ("Label" + the field's name) or is its buddy.
            QWidget* campo = l->buddy();
            if (!campo && l->objectName().startsWith("Label") && l->objectName().size() > 5)
                campo = l->parentWidget()->findChild<QWidget*>(l->objectName().mid(5), Qt::FindDirectChildrenOnly);
            if (!campo || campo->parentWidget() != l->parentWidget() || !campo->isVisibleTo(janela.get())) continue;
            linhas[l->mapTo(janela.get(), QPoint(0, 0)).y()].push_back(campo);
            for (auto* b : l->parentWidget()->findChildren<TBotao*>(QString(), Qt::FindDirectChildrenOnly))
                comBotao.push_back({campo, b});
        }
        auto retangulo = [&](QWidget* w) { return QRect(w->mapTo(janela.get(), QPoint(0, 0)), w->size()); };
        for (const auto& [campo, botao] : comBotao) {
            ++buscas;
            SCOPED_TRACE(campo->objectName().toStdString() + " / " + botao->objectName().toStdString());
            EXPECT_EQ(retangulo(botao).top(), retangulo(campo).top());
            EXPECT_EQ(retangulo(botao).height(), retangulo(campo).height());
        }
        for (const auto& [topo, campos] : linhas) {
            if (campos.size() < 2 || qobject_cast<QPlainTextEdit*>(campos.front())) continue;
            const QRect primeiro = retangulo(campos.front());
            for (QWidget* outro : campos) {
                if (qobject_cast<QPlainTextEdit*>(outro)) continue;
                ++campos_;
                const QRect o = retangulo(outro);
                EXPECT_EQ(o.top(), primeiro.top())
                    << outro->objectName().toStdString() << " beside " << campos.front()->objectName().toStdString();
                EXPECT_EQ(o.height(), primeiro.height())
                    << outro->objectName().toStdString() << " beside " << campos.front()->objectName().toStdString();
            }
        }
    }
    // The walk met every kind of control it checks.
    EXPECT_GE(grades, 6);
    EXPECT_GE(datas, 5);
    EXPECT_GE(fechar, 7);
    EXPECT_GE(buscas, 8);
    EXPECT_GE(campos_, 40);
}

// The one UF -> municipality picker, the same on the three screens that have one: the UF list,
// a stored place shown by its code, a UF chosen by the user reloading the municipalities.
TEST_F(Visual, OMesmoSeletorDeMunicipioNasTresTelas) {
    auto confere = [&](const std::string& tela, TSeletorMunicipio* s) {
        SCOPED_TRACE(tela);
        ASSERT_NE(s, nullptr);
        EXPECT_GE(s->ComboUF()->count(), 27);
        s->Define("RJ", CodMunicEmpresa);
        EXPECT_EQ(s->UF(), "RJ");
        EXPECT_EQ(s->CodigoMunicipio(), CodMunicEmpresa);
        EXPECT_EQ(s->Municipio(), "RIO DE JANEIRO");
        // By the name as typed without its accent.
        s->Define("SP", 0, "SAO PAULO");
        EXPECT_EQ(s->Municipio(), "SÃO PAULO");
        EXPECT_EQ(s->CodigoMunicipio(), 3550308);
        s->Limpa();
        EXPECT_EQ(s->UF(), "");
        EXPECT_EQ(s->CodigoMunicipio(), 0);
        EXPECT_EQ(s->ComboMunicipio()->count(), 0);
        // The user's choice of a UF in its list reloads that UF's municipalities.
        s->ComboUF()->setCurrentIndex(s->ComboUF()->findText("RJ"));
        Q_EMIT s->ComboUF()->activated(s->ComboUF()->currentIndex());
        EXPECT_GT(s->ComboMunicipio()->count(), 50);
        EXPECT_GE(s->ComboMunicipio()->findText("NITERÓI"), 0);
        EXPECT_LT(s->ComboMunicipio()->findText("SÃO PAULO"), 0);
    };
    auto* servicos = Pagina<TServicoView>(TPagina::Servicos);
    ASSERT_NE(servicos, nullptr);
    Clica(servicos->btnNovo);
    confere("servicos", servicos->Municipios);
    auto* config = Pagina<TConfigView>(TPagina::Configuracao);
    ASSERT_NE(config, nullptr);
    confere("configuracao", config->Municipios);
    auto* l = Pagina<TNFSeView>(TPagina::NFSe);
    ASSERT_NE(l, nullptr);
    SelecionaLinha(l->DBGridDados, l->BufDados->Localiza("ID", rascunho_));
    Clica(l->btnEditar);
    ASSERT_TRUE(Espera([&] { return Tela<TNFSeCadastroView>() != nullptr; }));
    confere("nfse_cadastro", Tela<TNFSeCadastroView>()->Municipios);
}

}  // namespace
