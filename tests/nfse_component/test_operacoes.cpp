// The operation skeleton with the test provider and transport: status sequence, the
// framework's error codes, how far the request got, and the request and reply files.
#include <gtest/gtest.h>

#include <ostream>

#include "apoio.h"
#include "nfse_component/FscNFSeXConsts.h"
#include "platform/DateTime.h"
#include "platform/Process.h"

using namespace nfse_component;
using nfse_model::TmodoEnvio;
using Falha = teste::TransporteTeste::Resposta::Falha;

namespace {

// Issues, queries and sends events through the component while a test provider builds the requests
// and a scripted transport hands out queued replies and records what it was sent. A test queues
// replies first, calls an operation, then reads the response object under WebServices, the
// recorded requests and the list of status changes. Together these show how far a call got:
// stopped in preparation, signing or validation, failed in the exchange, or answered. Later cases
// cover file names, polling, schema checks and the real HTTPS back-end.
const char* kNFSe =
    "<NFSe><infNFSe Id=\"NFS41069022212345678000195000000000000126010000000000000015\"><nNFSe>15</nNFSe>"
    "<nDPS>7</nDPS></infNFSe></NFSe>";

// Base fixture for the operation tests: a component with a fixed clock, a fresh transport, and a
// list that gathers the status values in the order they were announced.
class Operacoes : public ::testing::Test {
  protected:
    void SetUp() override {
        // File prefixes fall back to the current date and time, so a fixed clock makes them
        // predictable. It replaces the process-wide clock, which TearDown gives back.
        platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
        transporte = std::make_shared<teste::TransporteTeste>();
        c = teste::CriarComponente(pasta.caminho, "", transporte);
        c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
        provedor = std::dynamic_pointer_cast<teste::ProvedorTeste>(c->Provider());
        ASSERT_NE(provedor, nullptr);
        // The list grows over the whole test and is not cleared between calls, so a test that
        // calls an operation twice sees both sequences joined.
        c->OnStatusChange = [this] { estados.push_back(c->Status()); };
    }
    void TearDown() override { platform::SetClock(nullptr); }

    // Adds a note with only the number and series filled, which is all the test provider writes
    // into its request.
    void NovaNota(const std::string& numero) {
        auto& nota = c->NotasFiscais().New();
        nota.NFSe.IdentificacaoRps.Numero = numero;
        nota.NFSe.IdentificacaoRps.Serie = "1";
    }

    // Destruction runs upwards from the last member: the component goes before the transport, the
    // folder and the registration it was built with.
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    std::shared_ptr<teste::TransporteTeste> transporte;
    std::unique_ptr<TFscNFSeX> c;
    std::shared_ptr<teste::ProvedorTeste> provedor;
    std::vector<int> estados;
};

TEST_F(Operacoes, EmissaoComSucesso) {
    NovaNota("7");
    transporte->respostas.push_back({200, kNFSe});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.Erros.Count(), 0);
    // Read with the other tests, 1 opens an issue, 11 appears once the exchange is attempted, 10
    // once a usable reply has arrived, and 0 ends the operation. Calls stopped earlier give only 1
    // and 0.
    EXPECT_EQ(estados, (std::vector<int>{1, 11, 10, 0}));
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    EXPECT_EQ(transporte->recebidas[0].URL, "https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
    EXPECT_EQ(transporte->recebidas[0].Metodo, "POST");
    EXPECT_EQ(transporte->recebidas[0].Corpo, "<Rps><infDPS Id=\"DPS7\"><nDPS>7</nDPS><serie>1</serie></infDPS></Rps>");
    EXPECT_EQ(r.URL, transporte->recebidas[0].URL);
    EXPECT_EQ(r.MetodoHttp, "POST");
    EXPECT_EQ(r.XmlRetorno, kNFSe);
    EXPECT_EQ(r.ArquivoRetorno, kNFSe);
    // The returned NFS-e went into the note and was saved.
    ASSERT_EQ(c->NotasFiscais().Count(), 1);
    const auto& nota = c->NotasFiscais().Items(0);
    EXPECT_TRUE(nota.Confirmada);
    EXPECT_EQ(nota.NFSe.infNFSe.nNFSe, "15");
    // The file name is the Id of the returned note without its "NFS" prefix, followed by
    // "-nfse.xml".
    EXPECT_EQ(std::filesystem::path(r.NomeArqNFSe).filename(),
              "41069022212345678000195000000000000126010000000000000015-nfse.xml");
    const std::string salvo = teste::LerArquivo(r.NomeArqNFSe);
    // The reply carries no declaration, so the one at position 0 was added on saving. Searching
    // again from position 1 shows that there is only one.
    EXPECT_EQ(salvo.rfind("<?xml", 0), 0u);
    EXPECT_EQ(salvo.find("<?xml", 1), std::string::npos);
    EXPECT_NE(salvo.find(kNFSe), std::string::npos);
    // Well-formed for a parser no one here wrote.
    platform::ProcessRequest xmllint;
    xmllint.programa = "xmllint";
    xmllint.argumentos = {"--noout", r.NomeArqNFSe};
    const auto resultado = platform::RunProcess(xmllint);
    EXPECT_EQ(resultado.codigoSaida, 0) << resultado.saida;
}

TEST_F(Operacoes, ErroDePreparacaoParaAntesDoEnvio) {
    // Two faults at once, an empty lot number and no note. Both are reported, in this order, so
    // preparation does not stop at the first.
    c->Emitir("", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 2);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X111");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Número do Lote não informado.");
    EXPECT_EQ(r.Erros.Items(1).Codigo, "X002");
    EXPECT_EQ(r.Erros.Items(1).Descricao, "Nenhum RPS adicionado ao componente.");
    EXPECT_EQ(estados, (std::vector<int>{1, 0}));
    EXPECT_TRUE(provedor->clientesCriados.empty());
    EXPECT_TRUE(transporte->recebidas.empty());
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
}

TEST_F(Operacoes, FalhaAoAssinar) {
    NovaNota("7");
    provedor->ConfigAssinar().LoteGerarNFSe = true;  // no certificate: signing fails
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X801");
    // The rest of the message depends on the signing library, so only the prefix and the presence
    // of some text after it are checked.
    EXPECT_EQ(r.Erros.Items(0).Descricao.rfind("Erro ao Assinar: ", 0), 0u);
    EXPECT_GT(r.Erros.Items(0).Descricao.size(), std::string("Erro ao Assinar: ").size());
    // The request stays as it was, unsigned.
    EXPECT_EQ(r.ArquivoEnvio.find("Signature"), std::string::npos);
    EXPECT_TRUE(provedor->clientesCriados.empty());
    EXPECT_EQ(estados, (std::vector<int>{1, 0}));
}

// A reply step that raises is an X999 error of the response, and every reply that arrived
// is classified; the reply step and the classification are skipped when the request was
// stopped before the exchange or the exchange failed.
TEST_F(Operacoes, RespostaQueFalhaNaLeituraEClassificada) {
    NovaNota("7");
    transporte->respostas.push_back({200, "<falha>x</falha>"});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: resposta ilegível");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
    EXPECT_EQ(estados, (std::vector<int>{1, 11, 10, 0}));
    EXPECT_EQ(provedor->classificacoes, 1);

    // The note from the first call is still in the list, so this second call gets as far as the
    // exchange and fails there.
    transporte->respostas.push_back({0, "", Falha::depoisDoEnvio});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    EXPECT_EQ(c->WebServices.Emite.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(provedor->classificacoes, 1);  // no reply: nothing read, nothing classified

    // With no note left the call stops in preparation. X002 at index 0 also shows that the X999 of
    // the previous call was cleared.
    c->NotasFiscais().Clear();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    EXPECT_EQ(c->WebServices.Emite.Erros.Items(0).Codigo, "X002");
    EXPECT_EQ(provedor->classificacoes, 1);
}

// One failed exchange: the scripted reply, an optional address, and the error text, sending state
// and transport use that must result.
struct CasoTroca {
    const char* nome;
    teste::TransporteTeste::Resposta resposta;
    const char* url;  // "" keeps the INI's
    const char* descricao;
    TEstadoEnvio estado;
    bool transporteChamado;
};
void PrintTo(const CasoTroca& c, std::ostream* os) { *os << c.nome; }

// Inherits the fixture and adds only the parameter, so each row runs with its own component,
// transport and status list.
class Troca : public Operacoes, public ::testing::WithParamInterface<CasoTroca> {};

TEST_P(Troca, ExcecaoViraX999) {
    const auto& k = GetParam();
    // The address is changed on the homologation entry, the environment this component issues in,
    // and only when the row gives one.
    if (std::string(k.url).size()) provedor->ConfigWebServices().Homologacao.GerarNFSe = k.url;
    NovaNota("7");
    transporte->respostas.push_back(k.resposta);
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.Erros.Items(0).Descricao, k.descricao);
    EXPECT_EQ(r.EstadoEnvio, k.estado);
    // Tells a request refused before the transport from one that the transport took and then
    // failed on.
    EXPECT_EQ(transporte->recebidas.size(), k.transporteChamado ? 1u : 0u);
    // The exchange copies are made also on failure.
    EXPECT_EQ(r.MetodoHttp, "POST");
    EXPECT_FALSE(r.URL.empty());
    // Status 10 is missing even in the rows where a reply did arrive, because an empty body or a
    // SOAP fault raises inside the exchange.
    EXPECT_EQ(estados, (std::vector<int>{1, 11, 0}));
}

// The rows cover the three sending states. A refused connection or an address without https leaves
// eeNaoEnviado; a timeout after sending leaves eeEnviado, where the service may already have
// handled the note; an empty body or a SOAP fault is still eeRespondido. The reply queued for the
// http address is never used.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Troca,
    ::testing::Values(
        CasoTroca{"DepoisDoEnvio",
                  {0, "", Falha::depoisDoEnvio},
                  "",
                  "Erro de Conexão: Tempo esgotado",
                  TEstadoEnvio::eeEnviado,
                  true},
        CasoTroca{"ConexaoRecusada",
                  {0, "", Falha::naoEnviado},
                  "",
                  "Erro de Conexão: Conexão recusada",
                  TEstadoEnvio::eeNaoEnviado,
                  true},
        CasoTroca{"EnderecoSemHttps",
                  {200, kNFSe},
                  "http://127.0.0.1:1/x",
                  "Erro de Conexão: O endereço do serviço não usa https: http://127.0.0.1:1/x",
                  TEstadoEnvio::eeNaoEnviado,
                  false},
        CasoTroca{"RespostaVazia",
                  {200, ""},
                  "",
                  "Erro de Conexão: WebService retornou um XML vazio.",
                  TEstadoEnvio::eeRespondido,
                  true},
        CasoTroca{"FalhaSoap",
                  {500,
                   "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
                   "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body><soap:Fault>"
                   "<faultcode>soap:Server</faultcode><faultstring>Falhou</faultstring></soap:Fault></soap:Body>"
                   "</soap:Envelope>"},
                  "",
                  "Erro de Conexão: soap:Server - Falhou",
                  TEstadoEnvio::eeRespondido,
                  true}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Operacoes, RetentativaTemLimite) {
    int chamadas = 0;
    c->OnTransmitError = [&](int, int, const std::string& url, const std::string&, const std::string&, bool& retentar,
                             bool&) {
        ++chamadas;
        EXPECT_EQ(url, "https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
        retentar = true;  // always asks again
    };
    NovaNota("7");
    // Ten failures are queued but five requests are expected, so it is the attempt limit that ends
    // the loop and not an empty queue.
    for (int i = 0; i < 10; ++i) transporte->respostas.push_back({0, "", Falha::depoisDoEnvio});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_EQ(transporte->recebidas.size(), 5u);  // Tentativas
    // The handler is also called after the fifth and last failure, when its request to retry no
    // longer has effect.
    EXPECT_EQ(chamadas, 5);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: Tempo esgotado");
    // Every attempt re-sent the same request.
    EXPECT_EQ(transporte->recebidas.front().Corpo, transporte->recebidas.back().Corpo);
}

TEST_F(Operacoes, FalhaTratadaTerminaSemResposta) {
    // Sets the last argument, which marks the failure as handled, and leaves the retry flag alone.
    c->OnTransmitError = [](int, int, const std::string&, const std::string&, const std::string&, bool&,
                            bool& tratado) { tratado = true; };
    NovaNota("7");
    transporte->respostas.push_back({0, "", Falha::depoisDoEnvio});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    // A handled failure leaves no error behind, so an empty error list does not prove success. The
    // state still says the request went out, the reply is empty and the note stays unconfirmed.
    EXPECT_EQ(r.Erros.Count(), 0);
    EXPECT_EQ(r.ArquivoRetorno, "");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeEnviado);
    EXPECT_FALSE(c->NotasFiscais().Items(0).Confirmada);
}

// After an asynchronous lot the situation is polled: an initial wait, then at least
// 1,000 ms between attempts, until the situation reaches 3 or the attempts run out.
struct CasoConsultaLote {
    const char* nome;
    // Configured interval in milliseconds; values under 1,000 are raised to 1,000 when waiting.
    unsigned intervalo;
    int tentativas;
    // Situations answered one by one, a reply for each query that is expected.
    std::vector<std::string> situacoes;
    // Expected waits in order: the initial one first, then those between queries.
    std::vector<unsigned> esperas;
};
void PrintTo(const CasoConsultaLote& c, std::ostream* os) { *os << c.nome; }

class ConsultaAposLote : public Operacoes, public ::testing::WithParamInterface<CasoConsultaLote> {};

TEST_P(ConsultaAposLote, EsperasETentativas) {
    const auto& k = GetParam();
    // Polling depends on this provider setting, and the call below uses the asynchronous mode.
    provedor->ConfigGeral().ConsultaSitLote = true;
    auto& ws = c->Configuracoes().WebServices();
    ws.AguardarConsultaRet = 300;
    ws.SetIntervaloTentativas(k.intervalo);
    ws.SetTentativas(k.tentativas);
    std::vector<unsigned> esperas;
    // Replaces the real wait, so the test records the durations and runs without sleeping.
    c->Aguardar = [&](unsigned ms) { esperas.push_back(ms); };
    NovaNota("7");
    // The first reply answers the lot and carries the protocol that the situation queries then
    // use.
    transporte->respostas.push_back({200, "<Protocolo>P1</Protocolo>"});
    for (const auto& s : k.situacoes) transporte->respostas.push_back({200, "<Situacao>" + s + "</Situacao>"});
    c->Emitir("1", TmodoEnvio::meLoteAssincrono, false);
    ASSERT_TRUE(c->WebServices.Emite.Sucesso);
    EXPECT_EQ(esperas, k.esperas);
    EXPECT_EQ(c->WebServices.ConsultaSituacao.Protocolo, "P1");
    EXPECT_EQ(c->WebServices.ConsultaSituacao.Situacao, k.situacoes.back());
    // An empty queue proves that each scripted situation was asked for; the exact list of waits
    // shows that there were no more.
    EXPECT_TRUE(transporte->respostas.empty());
}

// In the first row 500 is raised to 1000: wait 300, read "1", wait 1000, read "2", wait 1000, read
// "4" and stop, since 4 is past 3. With two attempts there is one wait between them and none after
// the last. "3a" is not taken as 3, so polling goes on.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ConsultaAposLote,
    ::testing::Values(CasoConsultaLote{"Intervalo500Espera1000", 500, 5, {"1", "2", "4"}, {300, 1000, 1000}},
                      CasoConsultaLote{"Intervalo2000", 2000, 5, {"1", "3"}, {300, 2000}},
                      CasoConsultaLote{"LimiteDeTentativas", 1000, 2, {"1", "x"}, {300, 1000}},
                      CasoConsultaLote{"SituacaoQueNaoEhNumero", 1000, 3, {"3a", "2", "3"}, {300, 1000, 1000}}),
    [](const auto& info) { return std::string(info.param.nome); });

TEST_F(Operacoes, SemEnderecoNaoEnvia) {
    // Only the homologation address of this operation is emptied, after the provider was
    // configured, so preparation passes and the exchange finds nowhere to send.
    provedor->ConfigWebServices().Homologacao.GerarNFSe.clear();
    NovaNota("7");
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    EXPECT_TRUE(transporte->recebidas.empty());
}

TEST_F(Operacoes, StatusHttpDeErroSemErrosNoCorpoEhErro) {
    NovaNota("7");
    // The body holds no error that the provider recognises, so the HTTP status alone has to make
    // the operation fail.
    transporte->respostas.push_back({500, "{\"mensagem\":\"falha interna\"}"});
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: o WebService respondeu com o status HTTP 500.");
    EXPECT_EQ(r.HttpStatus, 500);
    // Unlike a SOAP fault, this reply goes through the reading step, so status 10 is present.
    EXPECT_EQ(estados, (std::vector<int>{1, 11, 10, 0}));
}

TEST_F(Operacoes, ErroDoServicoNaRespostaParaAImpressao) {
    // Counts calls to either print method and remembers which component it was attached to.
    struct Danfse : IFscNFSeXDANFSe {
        int impressos = 0;
        TFscNFSeX* ligado = nullptr;
        void DefinirProvedor(nfse_model::TnfseProvedor) override {}
        void DefinirProducao(nfse_model::TnfseSimNao) override {}
        void ImprimirDANFSe(nfse_model::TNFSe*) override { ++impressos; }
        void ImprimirDANFSePDF(nfse_model::TNFSe*) override { ++impressos; }
        void SetFscNFSe(TFscNFSeX* comp) override { ligado = comp; }
    } danfse;
    // The component holds a pointer to a local object that dies before the fixture does, which is
    // why the test detaches it at the end.
    c->SetDANFSE(&danfse);
    EXPECT_EQ(danfse.ligado, c.get());
    NovaNota("7");
    transporte->respostas.push_back({200, "<erro>rejeitada</erro>"});
    // The last argument asks for printing. The service's rejection stops the operation before that
    // step, and the same call with a good reply prints once.
    c->Emitir("1", TmodoEnvio::meUnitario, true);
    EXPECT_FALSE(c->WebServices.Emite.Sucesso);
    EXPECT_EQ(c->WebServices.Emite.Erros.Items(0).Codigo, "E1");
    EXPECT_EQ(c->WebServices.Emite.Erros.Items(0).Complemento, "veja o campo");
    EXPECT_EQ(danfse.impressos, 0);

    transporte->respostas.push_back({200, kNFSe});
    c->Emitir("1", TmodoEnvio::meUnitario, true);
    EXPECT_TRUE(c->WebServices.Emite.Sucesso);
    EXPECT_EQ(danfse.impressos, 1);
    // Tells the component that the printer is going away; its pointer must be null afterwards.
    c->Notification(&danfse);
    EXPECT_EQ(c->DANFSE(), nullptr);
}

// Request and reply files: prefix from the lot number (cleaned) or the date-time, suffix by
// operation, "-soap" for the whole request and the raw reply, extension by format.
struct CasoArquivos {
    const char* nome;
    // Lot number as the caller gives it, before it is cleaned for use as a prefix.
    const char* lote;
    // 0 gives .xml files and 1 gives .json files.
    int formato;
    std::vector<std::string> arquivos;
};
void PrintTo(const CasoArquivos& c, std::ostream* os) { *os << c.nome; }

class ArquivosDaTroca : public Operacoes, public ::testing::WithParamInterface<CasoArquivos> {};

TEST_P(ArquivosDaTroca, Nomes) {
    const auto& k = GetParam();
    auto& cg = provedor->ConfigGeral();
    // The four files of an exchange have separate format settings; all are set alike so that one
    // extension is expected throughout.
    cg.FormatoArqEnvio = cg.FormatoArqRetorno = cg.FormatoArqEnvioSoap = cg.FormatoArqRetornoSoap =
        static_cast<std::uint8_t>(k.formato);
    teste::SalvarTrocas(*c, (pasta.caminho / "trocas").string());
    NovaNota("7");
    // The reply starts with a declaration, so the JSON rows can show that it is left out of the
    // saved files.
    transporte->respostas.push_back({200, std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?>") + kNFSe});
    c->Emitir(k.lote, TmodoEnvio::meUnitario, false);
    ASSERT_TRUE(c->WebServices.Emite.Sucesso) << c->WebServices.Emite.Erros.Items(0).Descricao;
    // The whole folder listing is compared, so an extra file fails the test just as a missing one
    // does.
    EXPECT_EQ(teste::ArquivosEm(pasta.caminho / "trocas"), k.arquivos);
    // The files of the exchange stay beside the build for a person to open.
    const auto artefatos = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "nfse_component" / k.nome;
    // Copies of an earlier run are removed first; copy_file would fail on a file that already
    // exists.
    std::filesystem::remove_all(artefatos);
    std::filesystem::create_directories(artefatos);
    for (const auto& a : k.arquivos) std::filesystem::copy_file(pasta.caminho / "trocas" / a, artefatos / a);
    if (k.formato == 1) {
        for (const auto& a : k.arquivos)
            EXPECT_EQ(teste::LerArquivo(pasta.caminho / "trocas" / a).find("<?xml"), std::string::npos) << a;
    }
}

// The prefix drops all punctuation, hyphens included: "1.234-5/6" becomes "123456" and
// "../../etc/x" becomes "etcx", so no separator is left to lead out of the folder. The expected
// names are in byte order, where '-' sorts before '.', which puts each "-soap" file ahead of its
// plain one.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ArquivosDaTroca,
    ::testing::Values(CasoArquivos{"LoteXml",
                                   "1.234-5/6",
                                   0,
                                   {"123456-ger-nfse-soap.xml", "123456-ger-nfse.xml", "123456-lista-nfse-ger-soap.xml",
                                    "123456-lista-nfse-ger.xml"}},
                      CasoArquivos{"LoteJson",
                                   "1.234-5/6",
                                   1,
                                   {"123456-ger-nfse-soap.json", "123456-ger-nfse.json",
                                    "123456-lista-nfse-ger-soap.json", "123456-lista-nfse-ger.json"}},
                      CasoArquivos{"LoteQueSairiaDaPasta",
                                   "../../etc/x",
                                   0,
                                   {"etcx-ger-nfse-soap.xml", "etcx-ger-nfse.xml", "etcx-lista-nfse-ger-soap.xml",
                                    "etcx-lista-nfse-ger.xml"}}),
    [](const auto& info) { return std::string(info.param.nome); });

// A query needs no note in the list. Its status sequence opens with 3 where an issue opens with 1,
// and the rest is the same.
TEST_F(Operacoes, ConsultaNomeiaPorNumerosEPagina) {
    teste::SalvarTrocas(*c, (pasta.caminho / "trocas").string());
    transporte->respostas.push_back({200, kNFSe});
    c->ConsultarNFSePorChave("41069022212345678000195000000000000126010000000000000015");
    EXPECT_TRUE(c->WebServices.ConsultaNFSe.Sucesso);
    EXPECT_EQ(estados, (std::vector<int>{3, 11, 10, 0}));
    // The prefix is 36 digits, thirty zeros and then 000001. The access key passed in is not part
    // of it.
    EXPECT_EQ(teste::ArquivosEm(pasta.caminho / "trocas"),
              (std::vector<std::string>{std::string(30, '0') + "000001-con-nfse-chv-soap.xml",
                                        std::string(30, '0') + "000001-con-nfse-chv.xml",
                                        std::string(30, '0') + "000001-lista-nfse-chv-soap.xml",
                                        std::string(30, '0') + "000001-lista-nfse-chv.xml"}));
}

TEST_F(Operacoes, SemPrefixoUsaDataHora) {
    TFscNFSeXWebserviceRest ws(*c, nfse_model::TMetodo::tmConsultarDFe, "https://x", "GET", "application/json");
    // No prefix has been set, so the fixed clock supplies it: 2026-12-15 10:11:12 becomes
    // 20261215101112.
    EXPECT_EQ(ws.PrefixoArquivo(), "20261215101112");
    // Once set, the prefix is cleaned when it is read; spaces, parentheses and punctuation go,
    // letters and digits stay.
    ws.Prefixo = "1.234-5/6 (a)";
    EXPECT_EQ(ws.PrefixoArquivo(), "123456a");
    // Both suffixes follow from the operation passed to the constructor, with nothing assigned by
    // the caller.
    EXPECT_EQ(ws.ArqEnv, "con-dfe");
    EXPECT_EQ(ws.ArqResp, "dfe");
}

// An operation with the suffixes expected for its request and its reply.
struct CasoSufixo {
    nfse_model::TMetodo metodo;
    const char* envio;
    const char* resposta;
};
void PrintTo(const CasoSufixo& c, std::ostream* os) {
    (void)c;
    *os << "caso";
}

class Sufixos : public ::testing::TestWithParam<CasoSufixo> {};

TEST_P(Sufixos, PorOperacao) {
    // Both strings are output arguments, filled by the one call.
    std::string envio, resposta;
    SufixosArquivo(GetParam().metodo, envio, resposta);
    EXPECT_EQ(envio, GetParam().envio);
    EXPECT_EQ(resposta, GetParam().resposta);
}

using M = nfse_model::TMetodo;
// Generating a lot and the "all" value have no suffixes, while a value outside the enumeration
// falls back to request and response. The DANFSE download shares both suffixes with the query by
// key, so with equal prefixes their files would have the same names.
INSTANTIATE_TEST_SUITE_P(Tabela, Sufixos,
                         ::testing::Values(CasoSufixo{M::tmRecepcionar, "env-lot", "rec"},
                                           CasoSufixo{M::tmGerar, "ger-nfse", "lista-nfse-ger"},
                                           CasoSufixo{M::tmGerarLote, "", ""}, CasoSufixo{M::tmTodos, "", ""},
                                           CasoSufixo{M::tmEnviarEvento, "env-eve", "eve"},
                                           CasoSufixo{M::tmConsultarEvento, "con-eve", "eve"},
                                           CasoSufixo{M::tmConsultarNFSePorRps, "con-nfse-rps", "comp-nfse"},
                                           CasoSufixo{M::tmConsultarNFSePorChave, "con-nfse-chv", "lista-nfse-chv"},
                                           CasoSufixo{M::tmObterDANFSE, "con-nfse-chv", "lista-nfse-chv"},
                                           CasoSufixo{M::tmConsultarParam, "con-param", "param"},
                                           CasoSufixo{M::tmConsultarDFe, "con-dfe", "dfe"},
                                           CasoSufixo{static_cast<M>(200), "request", "response"}),
                         [](const auto& info) { return "caso" + std::to_string(info.index); });

TEST_F(Operacoes, EventoLimpaOMotivoENaoMexeNoDoChamador) {
    TInfEvento evento;
    evento.pedRegEvento.chNFSe = "4106902";
    // Holds both kinds of line break and accented letters. The CR LF pair must become a single
    // semicolon, the same as the lone LF, and the accents are stripped.
    evento.pedRegEvento.xMotivo = "Erro na\r\nemissão\nação";
    evento.pedRegEvento.cMotivo = 2;
    transporte->respostas.push_back({200, "<ok/>"});
    c->EnviarEvento(evento);
    const auto& r = c->WebServices.EnviarEvento;
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.InfEvento->pedRegEvento.xMotivo, "Erro na;emissao;acao");
    EXPECT_EQ(r.InfEvento->pedRegEvento.cMotivo, 2);
    // The response works on its own copy, so cleaning the text must not reach the caller's event.
    EXPECT_EQ(evento.pedRegEvento.xMotivo, "Erro na\r\nemissão\nação");
    // Sending an event opens with status 12; the exchange and the end are the same as for an
    // issue.
    EXPECT_EQ(estados, (std::vector<int>{12, 11, 10, 0}));
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    EXPECT_NE(transporte->recebidas[0].Corpo.find("Erro na;emissao;acao"), std::string::npos);
}

TEST_F(Operacoes, EventoAssinadoSemCertificadoDaX801) {
    // Signing is switched on without a certificate, so the event stops at the signature with the
    // same code as an issue and nothing is sent.
    provedor->ConfigAssinar().EnviarEvento = true;
    TInfEvento evento;
    evento.pedRegEvento.chNFSe = "1";
    c->EnviarEvento(evento);
    const auto& r = c->WebServices.EnviarEvento;
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X801");
    EXPECT_TRUE(transporte->recebidas.empty());
}

TEST_F(Operacoes, ConsultaDeEventoComSequenciaZeroPedeAUm) {
    // The test provider offers no event query: the default hook raises after status 0.
    EXPECT_THROW(c->ConsultarEvento("k", nfse_model::TtpEvento::teCancelamento, 0), platform::EFscDFeException);
    EXPECT_EQ(c->WebServices.ConsultarEvento.nSeqEvento, 1);
    EXPECT_EQ(c->Status(), 0);
    // The field is moved off 1 first, so the 1 found afterwards must come from this call and not
    // from the one before. Negative numbers are treated like zero.
    c->WebServices.ConsultarEvento.nSeqEvento = 9;
    EXPECT_THROW(c->ConsultarEvento("k", nfse_model::TtpEvento::teCancelamento, -4), platform::EFscDFeException);
    EXPECT_EQ(c->WebServices.ConsultarEvento.nSeqEvento, 1);
}

TEST_F(Operacoes, ServicoQueOProvedorNaoOferece) {
    try {
        c->ConsultarDFe(5);
        FAIL();
    } catch (const platform::EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "Serviço Preparar Consultar DFe não implementado para este provedor.");
    }
    // The argument was stored in the response before the hook raised, and the status still
    // returned to 0.
    EXPECT_EQ(c->WebServices.ConsultarDFe.NSU, 5);
    EXPECT_EQ(c->Status(), 0);
}

}  // namespace

namespace {

TEST_F(Operacoes, CancelamentoESubstituicaoNaoOferecidos) {
    // The lambda returns the message, or an empty string if nothing is raised, so one comparison
    // checks both that the call fails and what it says.
    EXPECT_EQ(
        [&] {
            try {
                c->WebServices.CancelaNFSe.Clear();
                provedor->CancelaNFSe();
            } catch (const std::exception& e) {
                return std::string(e.what());
            }
            return std::string();
        }(),
        "Serviço Preparar Cancela NFSe não implementado para este provedor.");
    EXPECT_EQ(c->Status(), 0);
    // These calls go straight to the provider, so the test clears the response itself beforehand.
    c->WebServices.SubstituiNFSe.Clear();
    EXPECT_THROW(provedor->SubstituiNFSe(), platform::EFscDFeException);
    EXPECT_EQ(c->Status(), 0);
    EXPECT_TRUE(transporte->recebidas.empty());
}

TEST_F(Operacoes, GerarLoteNaoEnviaESalvaOLote) {
    NovaNota("7");
    // The provider is called directly here, so the test does the caller's part: clear the
    // response, then fill in lot number and mode, in that order, or Clear would wipe them.
    auto& r = c->WebServices.GerarLote;
    r.Clear();
    r.NumeroLote = "55";
    r.ModoEnvio = TmodoEnvio::meLoteAssincrono;
    provedor->GerarLote();
    EXPECT_TRUE(r.Sucesso);
    EXPECT_TRUE(provedor->clientesCriados.empty());
    EXPECT_TRUE(transporte->recebidas.empty());
    // The save path is joined without a separator, so it must already end in one. The name uses
    // "env-lot", the suffix of sending a lot.
    const std::string esperado = c->Configuracoes().Arquivos().PathSalvar() + "55-env-lot.xml";
    EXPECT_EQ(r.NomeArqNFSe, esperado);
    EXPECT_NE(teste::LerArquivo(esperado).find("<infDPS Id=\"DPS7\">"), std::string::npos);
    EXPECT_EQ(r.MinRps, 0);  // the lot keeps the cleared minimum
    EXPECT_EQ(estados, (std::vector<int>{1, 0}));
}

// The request is checked against the schema of the operation before it is sent.
class Schemas : public Operacoes {
  protected:
    // Gives the component a schema folder and turns validation on. It must run before the
    // operation; each test then picks the schema file for the issue.
    void PrepararPasta() {
        const auto pastaSchemas = pasta.caminho / "schemas";
        std::filesystem::create_directories(pastaSchemas);
        // The link gives the shared national schemas the folder name PadraoNacional, under which
        // the provider looks for them, without copying the files.
        std::filesystem::create_directory_symlink(std::filesystem::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional",
                                                  pastaSchemas / "PadraoNacional");
        c->Configuracoes().Arquivos().SetPathSchemas(pastaSchemas.string());
        c->SSL().SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        provedor->ConfigSchemas().Validar = true;
    }
};

TEST_F(Schemas, RequisicaoInvalidaDaX800ENaoEnvia) {
    PrepararPasta();
    // The test provider writes an Rps document, which the DPS schema does not accept, so
    // validation is certain to fail.
    provedor->ConfigSchemas().GerarNFSe = "DPS_v1.01.xsd";
    NovaNota("7");
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X800");
    // The detail comes from the XML library, so only the fixed prefix and the presence of some
    // text after it are checked.
    EXPECT_EQ(r.Erros.Items(0).Descricao.rfind("Erro de Validação: ", 0), 0u);
    EXPECT_GT(r.Erros.Items(0).Descricao.size(), std::string("Erro de Validação: ").size());
    EXPECT_TRUE(transporte->recebidas.empty());
    // The path is the configured folder, then the provider's name, then the version, with a
    // closing slash.
    EXPECT_EQ(provedor->ObterPathSchemas(), (pasta.caminho / "schemas" / "PadraoNacional" / "1.01").string() + "/");
}

TEST_F(Schemas, ServicoNaoOferecidoDaX001) {
    PrepararPasta();
    // Three asterisks in place of a file name mark the operation as not offered, which gives X001
    // instead of a validation error.
    provedor->ConfigSchemas().GerarNFSe = "***";
    NovaNota("7");
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X001");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Serviço não implementado pelo Provedor.");
    EXPECT_TRUE(transporte->recebidas.empty());
}

}  // namespace

namespace {

// Through the real HTTPS back-end: a refused connection is a failure before sending.
TEST(TransporteReal, ConexaoRecusadaNaoFoiEnviada) {
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    auto c = teste::CriarComponente(pasta.caminho,
                                    "[PadraoNacional]\nHomRecepcionar=https://127.0.0.1:1/SefinNacional\n", nullptr);
    c->SSL().SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto& nota = c->NotasFiscais().New();
    nota.NFSe.IdentificacaoRps.Numero = "7";
    nota.NFSe.IdentificacaoRps.Serie = "1";
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    // Nothing could have been delivered, so the state must differ from a timeout after sending.
    // The message is printed on failure to show what the back-end reported.
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado) << r.Erros.Items(0).Descricao;
    EXPECT_EQ(r.URL, "https://127.0.0.1:1/SefinNacional");
}

}  // namespace

namespace {

// An http address coming from the services INI meets the same refusal as one set on the provider:
// X999-style text naming the address, nothing sent and the transport not called.
TEST(ArquivoDeServicos, EnderecoSemHttpsNaoEhUsado) {
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    auto transporte = std::make_shared<teste::TransporteTeste>();
    auto c = teste::CriarComponente(pasta.caminho, "[PadraoNacional]\nHomRecepcionar=http://exemplo.invalid/nfse\n",
                                    transporte);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto& nota = c->NotasFiscais().New();
    nota.NFSe.IdentificacaoRps.Numero = "7";
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Descricao,
              "Erro de Conexão: O endereço do serviço não usa https: http://exemplo.invalid/nfse");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    EXPECT_TRUE(transporte->recebidas.empty());
}

}  // namespace
