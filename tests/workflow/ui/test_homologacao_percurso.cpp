// The first thing a new user does: a new data folder, left in "Homologação" (restricted
// production, the default), walked through the window alone: the company and its certificate,
// a client, a service, a note written in the editor, transmitted to the national API's stand-in
// in its restricted mode and authorised, its DANFSe with the homologation marks, then cancelled.
// Pictures of the way in build/artifacts/screens/homologacao_*.png.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <fstream>

#include "apoio_percurso.h"
#include "apoio_telas.h"
#include "apoio_telas_nfse.h"
#include "foundation/KovrSituacao.h"
#include "platform/Process.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "workflow/KovrNFSe.h"
#include "workflow/ui/view_busca.h"
#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_nfse.h"
#include "workflow/ui/view_nfse_cadastro.h"
#include "workflow/ui/view_servico.h"

using namespace apoio_telas;
using namespace workflow::ui;
using apoio_telas_nfse::QuandoAbrir;

namespace {

// The recorder of the set-up screens that also keeps the files opened (the DANFSe) and answers
// the cancellation's reason code and text.
class DialogosDoPercurso : public Dialogos {
  public:
    std::vector<std::string> Urls;
    // Whether the desktop has a handler for what is opened (false: none, as on a bare server).
    bool AbreUrls = true;
    bool AbreURL(const std::string& URL) override {
        Urls.push_back(URL);
        return AbreUrls;
    }
    bool InformaValor(const std::string&, int, platform::Currency& Valor) override {
        Valor = platform::Currency::FromInt(1);
        return true;
    }
    bool InformaTexto(const std::string&, std::string& Texto, bool, bool, bool) override {
        Texto = "ERRO NA EMISSAO DA NOTA";
        return true;
    }
};

std::string Conteudo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class Homologacao : public Telas {
  protected:
    std::shared_ptr<DialogosDoPercurso> roteiro = std::make_shared<DialogosDoPercurso>();
    std::unique_ptr<kovr_fakes::NationalApi> api;

    void SetUp() override {
        dialogos = roteiro;
        // As the program's main does.
        national::RegistrarProvedorNacional();
        Telas::SetUp();
        if (HasFatalFailure()) return;
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        cfg.producaoRestrita = true;
        cfg.xNomeEmitente = "EMPRESA TESTE LTDA";
        api = std::make_unique<kovr_fakes::NationalApi>(cfg);
        // The services file beside the program points the national API at the stand-in.
        std::ofstream(pasta_ / "FscNFSeXServicos.ini", std::ios::binary)
            << kovr_fakes::ServicosIniNacional(*api, "3304557");
    }
    void TearDown() override {
        Telas::TearDown();
        api.reset();
    }

    void Captura(const std::string& nome) { apoio_percurso::Captura(janela.get(), nome); }

    // The text of the DANFSe the last print opened, and its first page as a picture.
    std::string Danfse(const std::string& imagem) {
        EXPECT_FALSE(roteiro->Urls.empty()) << dialogos->Todas();
        if (roteiro->Urls.empty()) return {};
        const std::string pdf = roteiro->Urls.back();
        platform::ProcessRequest t;
        t.programa = "pdftotext";
        t.argumentos = {pdf, "-"};
        const auto r = platform::RunProcess(t);
        EXPECT_EQ(r.codigoSaida, 0) << r.saida;
        platform::ProcessRequest i;
        i.programa = "pdftoppm";
        i.argumentos = {"-png",        "-r", "60",
                        "-singlefile", pdf,  (fs::path(KOVR_ARTIFACTS_DIR) / "screens" / imagem).string()};
        platform::RunProcess(i);
        return r.saida;
    }

    TNFSeView* Lista() { return Tela<TNFSeView>(); }
    std::string SituacaoNaLista(int id) {
        const int linha = Lista()->BufDados->Localiza("ID", id);
        return linha < 0 ? "(fora da lista)" : Lista()->BufDados->Texto(linha, 5).toStdString();
    }
};

TEST_F(Homologacao, PastaNovaEmiteECancelaNaProducaoRestrita) {
    Abre();
    ASSERT_EQ(janela->Pagina, TPagina::Configuracao);
    // The start installed the service's official set of each environment.
    const fs::path schemas = fs::path(workflow::PastaSchemasNFSe()) / "PadraoNacional" / "1.01";
    const fs::path oficiais = fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional";
    for (const char* arquivo : {"tiposComplexos_v1.01.xsd", "tiposSimples_v1.01.xsd", "DPS_v1.01.xsd"}) {
        EXPECT_TRUE(Conteudo(schemas / "Producao" / arquivo) == Conteudo(oficiais / "1.01" / arquivo)) << arquivo;
        EXPECT_TRUE(Conteudo(schemas / "Homologacao" / arquivo) ==
                    Conteudo(oficiais / "1.01-producao-restrita" / arquivo))
            << arquivo;
    }
    EXPECT_FALSE(Config->GetNFAmbienteProducao()) << "a pasta nova começa em homologação";

    // The company and its certificate.
    auto* c = Tela<TConfigView>();
    ASSERT_NE(c, nullptr);
    apoio_percurso::DigitaEmpresa(c);
    Clica(c->btnSalvarEmissor);
    ASSERT_EQ(dialogos->Conta("Dados do emissor salvos com sucesso!"), 1) << dialogos->Todas();
    apoio_percurso::DigitaCertificado(c, kPki);
    Clica(c->btnSalvarFiscal);
    ASSERT_EQ(dialogos->Conta("Configurações fiscais salvas com sucesso!"), 1) << dialogos->Todas();
    Captura("homologacao_config_fiscal");
    EXPECT_FALSE(Config->GetNFAmbienteProducao());

    // A client.
    janela->AbreView(TPagina::Clientes);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
    Tecla(Qt::Key_F1);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    auto* e = Tela<TClienteCadastroView>();
    apoio_percurso::DigitaCliente(e);
    Tecla(Qt::Key_F3);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes)) << dialogos->Todas();

    // A service.
    auto* s = Pagina<TServicoView>(TPagina::Servicos);
    ASSERT_NE(s, nullptr);
    Tecla(Qt::Key_F1);
    apoio_percurso::DigitaServico(s);
    Tecla(Qt::Key_F3);
    ASSERT_EQ(s->BufDados->rowCount(), 1) << dialogos->Todas();

    // The note, written in the editor: the taker from the search, one item, the description.
    auto* l = Pagina<TNFSeView>(TPagina::NFSe);
    ASSERT_NE(l, nullptr);
    SemIntervalo(l);
    Clica(l->btnNovo);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSeCadastro && Tela<TNFSeCadastroView>(); }));
    auto* n = Tela<TNFSeCadastroView>();
    SemIntervalo(n);
    const int id = n->GetID();
    QuandoAbrir<TBuscaClienteView>([](TBuscaClienteView* f) {
        QTest::keyClicks(f->EditBusca, "cliente");
        QTest::keyClick(f->EditBusca, Qt::Key_Return);
    });
    Clica(n->btnBuscaCliente);
    ASSERT_TRUE(Espera([&] { return n->IdCliente() > 0; })) << dialogos->Todas();
    // The one service of the company.
    ASSERT_EQ(n->ComboBoxServico->count(), 1);
    n->ComboBoxServico->setCurrentIndex(0);
    n->EditQtd->setText("2");
    n->EditValorUnit->setText("1500,00");
    Clica(n->btnAdicionar);
    ASSERT_EQ(n->BufItens->rowCount(), 1) << dialogos->Todas();
    n->MemoDiscriminacao->setPlainText("Sistema de gestão, dezembro de 2026");
    Captura("homologacao_nota");
    Clica(n->btnSalvar);
    ASSERT_TRUE(Espera([&] { return janela->Pagina == TPagina::NFSe && Lista(); })) << dialogos->Todas();
    SemIntervalo(Lista());

    // Transmitted after the question: authorised by the restricted environment.
    dialogos->Resposta = true;
    Clica(Lista()->btnTransmitir);
    ASSERT_EQ(SituacaoNaLista(id), "Autorizada") << dialogos->Todas();
    dialogos->Resposta = false;
    const auto recebidas = api->Recebidas();
    ASSERT_FALSE(recebidas.empty());
    EXPECT_NE(recebidas[0].xml.find("<tpAmb>2</tpAmb>"), std::string::npos);
    EXPECT_NE(recebidas[0].xml.find("<finNFSe>0</finNFSe>"), std::string::npos) << recebidas[0].xml;
    EXPECT_TRUE(recebidas[0].falhas.empty()) << ::testing::PrintToString(recebidas[0].falhas);
    ASSERT_EQ(api->Emitidas().size(), 1u);
    Captura("homologacao_autorizada");

    // "Imprimir": the DANFSe marks the note as issued in homologation, by the note's own tpAmb.
    roteiro->Urls.clear();
    Clica(Lista()->btnImprimir);
    std::string texto = Danfse("homologacao_danfse");
    EXPECT_NE(texto.find("NFS-e emitida em Homologação"), std::string::npos) << texto;
    EXPECT_NE(texto.find("Tipo Ambiente: Homologação"), std::string::npos) << texto;
    EXPECT_EQ(texto.find("Tipo Ambiente: Produção"), std::string::npos) << texto;
    EXPECT_NE(texto.find("CLIENTE E FILHOS LTDA"), std::string::npos) << texto;

    // "Cancelar": the question, the reason's code and text; cancelled at the stand-in.
    dialogos->Resposta = true;
    Clica(Lista()->btnCancelar);
    dialogos->Resposta = false;
    EXPECT_EQ(dialogos->Conta("NFS-e CANCELADA na Sefin."), 1) << dialogos->Todas();
    EXPECT_EQ(SituacaoNaLista(id), "Cancelada");
    EXPECT_EQ(CriaNFSeModel()->find(id)->GetSituacao(), Codigo(TSituacaoNFSe::Cancelada));
    ASSERT_EQ(api->Emitidas().size(), 1u);
    EXPECT_TRUE(api->Emitidas()[0].cancelada);
    Captura("homologacao_cancelada");

    roteiro->Urls.clear();
    Clica(Lista()->btnImprimir);
    texto = Danfse("homologacao_danfse_cancelada");
    EXPECT_NE(texto.find("NFS-e CANCELADA"), std::string::npos) << texto;
    EXPECT_NE(texto.find("NFS-e emitida em Homologação"), std::string::npos) << texto;
}

}  // namespace
