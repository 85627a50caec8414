// A new data folder walked through the window alone: the configuration opens by itself, the
// company and its certificate are set, a client and a service are created, and the next
// start opens the NFS-e list. On the way every configuration tab and every other set-up
// screen is photographed at 1000 x 670 into build/artifacts/screens/.
#include "apoio_percurso.h"
#include "apoio_telas.h"
#include "platform/DateTime.h"
#include "workflow/ui/view_change_log.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nf_relatorio_envio_xml.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas;
using namespace workflow::ui;

namespace {

class Percurso : public Telas {
  protected:
    // The window as it is shown, saved as build/artifacts/screens/<nome>.png.
    void Captura(const std::string& nome) { apoio_percurso::Captura(janela.get(), nome); }
};

TEST_F(Percurso, PastaNovaAteAListaDeNotasPelaJanela) {
    Abre();
    // No company: the configuration opened by itself, on "Emissor".
    ASSERT_EQ(janela->Pagina, TPagina::Configuracao);
    auto* c = Tela<TConfigView>();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->PageControlConfig->currentIndex(), 1);

    // The company.
    apoio_percurso::DigitaEmpresa(c);
    Clica(c->btnSalvarEmissor);
    EXPECT_EQ(dialogos->Conta("Dados do emissor salvos com sucesso!"), 1) << dialogos->Todas();
    EXPECT_EQ(Config->GetCNPJ(), "11222333000181");
    Captura("config_emissor");

    // The certificate, read after its password.
    apoio_percurso::DigitaCertificado(c, kPki);
    EXPECT_EQ(c->LabelCNPJCertificado->text(), "11.222.333/0001-81") << dialogos->Todas();
    Clica(c->btnSalvarFiscal);
    EXPECT_EQ(dialogos->Conta("Configurações fiscais salvas com sucesso!"), 1) << dialogos->Todas();
    EXPECT_EQ(Config->GetNFCertificadoA1(), kPki + "/empresa.pfx");
    Captura("config_fiscal");
    c->PageControlConfig->setCurrentIndex(0);
    c->EditSmtpHost->setText("smtp.gmail.com");
    c->EditSmtpUsuario->setText("contato@kovrinex.com.br");
    c->EditSmtpSenha->setText("senha de app");
    Captura("config_dados");
    c->PageControlConfig->setCurrentIndex(3);
    Captura("config_nfse");

    // The e-mail settings were typed for the picture only: leaving asks, and "Sim" discards them.
    dialogos->Resposta = true;
    janela->AbreView(TPagina::Clientes);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
    dialogos->Resposta = false;
    EXPECT_EQ(dialogos->Perguntas,
              (std::vector<std::string>{
                  "Alterações não salvas|Há alterações nesta tela que ainda não foram salvas.\r\nDescartar as alterações?"}));
    Tecla(Qt::Key_F1);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    auto* e = Tela<TClienteCadastroView>();
    apoio_percurso::DigitaCliente(e);
    Captura("cliente_cadastro");
    Tecla(Qt::Key_F3);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes)) << dialogos->Todas();
    auto* l = Tela<TClienteView>();
    ASSERT_EQ(l->BufDados->rowCount(), 2);
    EXPECT_EQ(l->BufDados->Texto(workflow::ui::telas::LinhaAtual(l->DBGridDados), 2), "CLIENTE E FILHOS LTDA");
    Captura("clientes");

    // A service.
    auto* s = Pagina<TServicoView>(TPagina::Servicos);
    ASSERT_NE(s, nullptr);
    Tecla(Qt::Key_F1);
    apoio_percurso::DigitaServico(s);
    Tecla(Qt::Key_F3);
    ASSERT_EQ(s->BufDados->rowCount(), 1) << dialogos->Todas();
    Tecla(Qt::Key_F1);
    s->EditCTribNac->setText("010701");
    s->EditCTribNacExit();
    Captura("servicos");
    Tecla(Qt::Key_F4);

    // The accountant send report and the change log.
    ASSERT_TRUE(CriaNFContabilidadeModel()->registra(ModeloNFSe, 4, platform::IncMonth(platform::Now(), -1), true, true,
                                                     meEmail, "contador@exemplo.com.br"));
    ASSERT_TRUE(CriaNFContabilidadeModel()->registra(ModeloNFSe, 0, platform::IncMonth(platform::Now(), -2), false,
                                                     false, meArquivo, "/home/usuario/xmls"));
    ASSERT_NE(Pagina<TNFRelatorioEnvioXmlView>(TPagina::RelatorioEnvioXml), nullptr);
    Captura("relatorio_envio_xml");
    auto* n = Pagina<TChangeLogView>(TPagina::Novidades);
    ASSERT_NE(n, nullptr);
    n->TreeAlteracoes->setCurrentItem(n->TreeAlteracoes->topLevelItem(0)->child(1));
    Captura("novidades");

    // The next start opens the NFS-e list.
    janela->FechaSemPerguntar();
    ASSERT_TRUE(Espera([&] { return !janela->isVisible(); }));
    janela.reset();
    LiberaGlobais();
    Abre();
    EXPECT_EQ(janela->Pagina, TPagina::NFSe);
    EXPECT_EQ(Config->GetRazao(), "EMPRESA TESTE LTDA");
    EXPECT_EQ(CriaClienteModel()->quantidade(), 2);
    TKovrTabela servicos;
    CriaServicoModel()->get(servicos);
    EXPECT_EQ(servicos.RecordCount(), 1u);
}

}  // namespace
