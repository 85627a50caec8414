// The national provider through the component with scripted replies: its settings, the
// issue of a DPS (written, signed, validated, packed, posted) and every kind of reply.
#include "test_national_provider_apoio.h"

#include "nota_completa.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"

#include <nlohmann/json.hpp>

namespace {

using namespace national::teste;
using nfse_model::TMetodo;
using nfse_model::TmodoEnvio;
using Falha = TransporteRoteiro::Falha;
using json = nlohmann::json;

const std::string kAmostra = "nfse-1.00-prestador-cpf-signed.xml";
// Key and identifier belong to the sample above and must change with it: both carry the
// municipality 2314003 and the number 46, and the key also has the month 2512.
const std::string kChaveAmostra = "23140031100006672992383000000000004625120025708585";
const std::string kIdDpsAmostra = "DPS231400310000667299238300001000000000000046";

// Wraps an NFS-e in the envelope of a successful issue. Key and identifier stay those of the
// sample whatever text is passed in, and one alert is included so that a success with alerts is
// covered as well.
std::string RespostaAutorizada(const std::string& nfse, bool zlib = false) {
    return json{{"tipoAmbiente", 1},
                {"versaoAplicativo", "SefinNacional_1.5.0"},
                {"dataHoraProcessamento", "2025-12-15T11:11:10.123-03:00"},
                {"idDps", kIdDpsAmostra},
                {"chaveAcesso", kChaveAmostra},
                {"nfseXmlGZipB64", zlib ? Zlib64(nfse) : Gzip64(nfse)},
                {"alertas", json::array({{{"codigo", "A001"}, {"descricao", "Alerta de teste"}}})}}
        .dump();
}

class Emissao : public ProvedorNacionalTeste {
  protected:
    // The default number 46 is that of the DPS inside the sample, so the NFS-e in the reply finds
    // this note. Another number makes the two differ on purpose.
    TNotaFiscal& NovaNota(const std::string& numero = "46", bool nt009 = false) {
        auto& nota = c->NotasFiscais().New();
        PreencherNota(nota.NFSe, nt009);
        // Set after PreencherNota, which fills in the whole note and would overwrite it.
        nota.NFSe.IdentificacaoRps.Numero = numero;
        return nota;
    }
    // Returns a reference to the response kept by the component, not a copy: the next call reuses
    // the same object, so results have to be checked before sending again.
    const TNFSeEmiteResponse& Emitir() {
        c->Emitir("46", TmodoEnvio::meUnitario, false);
        return c->WebServices.Emite;
    }
};

TEST_F(Emissao, Configuracao) {
    const auto& g = provedor->ConfigGeral();
    EXPECT_EQ(g.Layout, nfse_model::TLayout::loPadraoNacional);
    // Two characters, a backslash and an n, not a line feed.
    EXPECT_EQ(g.QuebradeLinha, "\\n");
    EXPECT_EQ(g.ModoEnvio, TmodoEnvio::meUnitario);
    EXPECT_FALSE(g.ConsultaLote);
    EXPECT_EQ(g.FormatoArqEnvio, 1);
    EXPECT_EQ(g.FormatoArqRetornoSoap, 1);
    std::vector<int> oferecidos;
    // Positions start at 0 and the expected list at 1, so the service at index 2 is listed as 3.
    // Comparing the whole list also catches a service offered by mistake.
    for (int i = 0; i < static_cast<int>(g.ServicosDisponibilizados.size()); ++i)
        if (g.ServicosDisponibilizados[i]) oferecidos.push_back(i + 1);
    EXPECT_EQ(oferecidos, (std::vector<int>{3, 6, 14, 15, 16, 17, 20, 22}));
    EXPECT_TRUE(g.Particularidades[2]);
    EXPECT_EQ(provedor->ConfigWebServices().VersaoAtrib, "1.01");
    EXPECT_EQ(provedor->ConfigWebServices().Producao.VersaoNT, "0");
    // The two environments use different layouts, which is why NovaNota can fill in a note for NT
    // 009.
    EXPECT_EQ(provedor->ConfigWebServices().Homologacao.VersaoNT, "009.1.01");
    EXPECT_EQ(provedor->ConfigMsgDados().EnviarEvento.xmlns, "http://www.sped.fazenda.gov.br/nfse");
    EXPECT_EQ(provedor->ConfigSchemas().GerarNFSe, "DPS_v1.01.xsd");
    EXPECT_EQ(provedor->ConfigSchemas().EnviarEvento, "pedRegEvento_v1.01.xsd");
    EXPECT_EQ(provedor->ConfigSchemas().CancelarNFSe, "***");
    EXPECT_TRUE(provedor->ConfigAssinar().RpsGerarNFSe);
    EXPECT_TRUE(provedor->ConfigAssinar().EnviarEvento);
    // `filename` gives the last part of the path and would be empty after a trailing separator, so
    // this also fixes that the path has none.
    EXPECT_EQ(fs::path(provedor->ObterPathSchemas()).filename(), "Producao");
    // The environment changes on a provider already configured: the schema folder must be worked
    // out at each call and not kept from the start.
    c->Configuracoes().WebServices().Ambiente = nfse_model::TFscTipoAmbiente::taHomologacao;
    EXPECT_EQ(fs::path(provedor->ObterPathSchemas()).filename(), "Homologacao");
}

TEST_F(Emissao, RegimesEspeciais) {
    using R = nfse_model::TnfseRegimeEspecialTributacao;
    // The table is checked in both directions. The last entry has no code in this layout, so it
    // must give empty texts.
    const struct {
        R valor;
        const char* codigo;
        const char* descricao;
    } casos[] = {{R::retNenhum, "0", "0 - Nenhum"},
                 {R::retCooperativa, "1", "1 - Cooperativa"},
                 {R::retEstimativa, "2", "2 - Estimativa"},
                 {R::retMicroempresaMunicipal, "3", "3 - Microempresa Municipal"},
                 {R::retNotarioRegistrador, "4", "4 - Notário ou Registrador"},
                 {R::retISSQNAutonomos, "5", "5 - Profissional Autônomo"},
                 {R::retSociedadeProfissionais, "6", "6 - Sociedade de Profissionais"},
                 {R::retOutros, "9", "9 - Outros"},
                 {R::retLucroReal, "", ""}};
    for (const auto& k : casos) {
        EXPECT_EQ(provedor->RegimeEspecialTributacaoToStr(k.valor), k.codigo);
        EXPECT_EQ(provedor->RegimeEspecialTributacaoDescricao(k.valor), k.descricao);
        // Tests the first character, which is the terminator for an empty code; such an entry is
        // not read back.
        if (*k.codigo) {
            // Starts at the opposite of the expected result, so the conversion has to set it. The
            // check of the unknown code 7 does the same with true.
            bool ok = false;
            EXPECT_EQ(provedor->StrToRegimeEspecialTributacao(ok, k.codigo), k.valor);
            EXPECT_TRUE(ok);
        }
    }
    bool ok = true;
    provedor->StrToRegimeEspecialTributacao(ok, "7");
    EXPECT_FALSE(ok);
}

// The whole road: the DPS is written, signed, valid against the official schema, packed
// as the only key of the body and posted to /nfse; the NFS-e that comes back is stored
// exactly as received and read into the note.
TEST_F(Emissao, AutorizadaDePontaAPonta) {
    NovaNota();
    const std::string nfse = Amostra(kAmostra);
    // The reply is queued before the call because Emitir sends and reads within the same call.
    transporte->respostas.push_back({200, RespostaAutorizada(nfse)});
    const auto& r = Emitir();

    ASSERT_EQ(transporte->recebidas.size(), 1u);
    const auto& req = transporte->recebidas[0];
    EXPECT_EQ(req.URL, "https://sefin.nfse.gov.br/SefinNacional/nfse");
    EXPECT_EQ(req.Metodo, "POST");
    EXPECT_EQ(req.MimeType, "application/json");
    const json corpo = json::parse(req.Corpo);
    // The service refuses a body with any other key, so the count matters as much as the name.
    ASSERT_EQ(corpo.size(), 1u);
    const std::string dps =
        platform::GzipDecompress(platform::Base64Decode(corpo.at("dpsXmlGZipB64").get<std::string>()));
    // The DPS must travel on a single line, with no line feed even after the XML declaration.
    EXPECT_EQ(dps.find('\n'), std::string::npos);
    EXPECT_EQ(dps.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?><DPS", 0), 0u) << dps.substr(0, 80);

    // Checked by tools no one here wrote: the schema and the signature.
    const fs::path arquivo = fs::path(KOVR_ARTIFACTS_DIR) / "national" / "provedor-dps-signed.xml";
    GravarArquivo(arquivo, dps);
    auto v = Rodar("xmllint", {"--noout", "--nonet", "--schema", SchemaOficial("DPS_v1.01.xsd"), arquivo.string()});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    // The DPS carries just the company's signature at this point, so one authority and one
    // identifier name are enough.
    auto s = Rodar("xmlsec1", {"--verify", "--trusted-pem", Pki("ca.pem"), "--id-attr:Id", "infDPS", arquivo.string()});
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.Erros.Count(), 0) << r.Erros.Items(0).Codigo << " " << r.Erros.Items(0).Descricao;
    // Answered, as opposed to merely sent: the outcome is known and there is nothing to query.
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
    ASSERT_EQ(r.Alertas.Count(), 1);
    EXPECT_EQ(r.Alertas.Items(0).Codigo, "A001");
    EXPECT_EQ(r.ChaveNFSe, kChaveAmostra);
    EXPECT_EQ(r.ChaveAcesso, kChaveAmostra);
    EXPECT_EQ(r.idNota, kIdDpsAmostra);
    EXPECT_EQ(r.NumeroNota, "46");
    // The envelope says 11:11:10.123, so a second less here shows that the date was not taken from
    // the envelope.
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", r.Data), "2025-12-15 11:11:09");
    // The unpacked NFS-e is kept as the reply file, not the JSON that carried it.
    EXPECT_EQ(r.ArquivoRetorno, nfse);

    ASSERT_EQ(c->NotasFiscais().Count(), 1);
    const auto& nota = c->NotasFiscais().Items(0);
    EXPECT_TRUE(nota.Confirmada);
    EXPECT_EQ(nota.NFSe.infNFSe.nNFSe, "46");
    EXPECT_EQ(nota.XmlNfse, nfse);
    // Saved byte for byte as the service signed it.
    ASSERT_FALSE(r.NomeArqNFSe.empty());
    // The file is compared by hash with the sample on disk, so a byte order mark or a converted
    // line ending would show.
    EXPECT_EQ(platform::Sha1FileHex(r.NomeArqNFSe),
              platform::Sha1FileHex((fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / kAmostra).string()));
    // The signed DPS was saved beside the note.
    bool dpsSalva = false;
    // The name alone is not enough, since an unsigned copy could bear it too; the file must also
    // contain a signature.
    for (const auto& a : ArquivosEm(pasta))
        if (a.find("-rps.xml") != std::string::npos && LerArquivo(a).find("<Signature") != std::string::npos)
            dpsSalva = true;
    EXPECT_TRUE(dpsSalva);
}

// Escaped tags that the API leaves in text are read as square brackets; the note keeps
// the text as it came (the national signature covers it).
TEST_F(Emissao, EscapesLidosComoColchetesGuardadosComoRecebidos) {
    NovaNota();
    std::string nfse = Amostra(kAmostra);
    // The opening tag and the start of the text together pin the place. The ASSERT comes before
    // the replacement because `replace` throws on a position that was not found.
    const std::string antes = "<xDescServ>(VALOR";
    ASSERT_NE(nfse.find(antes), std::string::npos);
    nfse.replace(nfse.find(antes), antes.size(), "<xDescServ>&lt;b&gt;(VALOR");
    transporte->respostas.push_back({200, RespostaAutorizada(nfse)});
    const auto& r = Emitir();
    ASSERT_TRUE(r.Sucesso);
    const auto& nota = c->NotasFiscais().Items(0);
    // The tag &lt;b&gt; reaches the note as [b], while the stored XML and the saved file below
    // keep the escaped form.
    EXPECT_EQ(nota.NFSe.Servico.Discriminacao.rfind("[b](VALOR", 0), 0u) << nota.NFSe.Servico.Discriminacao;
    EXPECT_EQ(nota.XmlNfse, nfse);
    EXPECT_EQ(LerArquivo(r.NomeArqNFSe), nfse);
}

TEST_F(Emissao, NFSeDeOutraDPSEntraComoNovaNota) {
    // The sample belongs to DPS 46, so it matches no note in the component: note 47 stays
    // unconfirmed and the NFS-e is added as a second one.
    NovaNota("47");
    transporte->respostas.push_back({200, RespostaAutorizada(Amostra(kAmostra), true)});  // zlib, not gzip
    const auto& r = Emitir();
    ASSERT_TRUE(r.Sucesso);
    ASSERT_EQ(c->NotasFiscais().Count(), 2);
    EXPECT_FALSE(c->NotasFiscais().Items(0).Confirmada);
    EXPECT_TRUE(c->NotasFiscais().Items(1).Confirmada);
    EXPECT_EQ(c->NotasFiscais().Items(1).NFSe.IdentificacaoRps.Numero, "46");
    EXPECT_TRUE(fs::exists(r.NomeArqNFSe));
}

TEST_F(Emissao, IdDpsNaGrafiaMaiuscula) {
    NovaNota();
    json j = json::parse(RespostaAutorizada(Amostra(kAmostra)));
    // The body now holds both `idDps` and `idDPS`. The values differ, so the result shows that the
    // upper-case spelling is preferred.
    j["idDPS"] = "DPS000000000000000000000000000000000000000099";
    transporte->respostas.push_back({200, j.dump()});
    EXPECT_EQ(Emitir().idNota, "DPS000000000000000000000000000000000000000099");
}

TEST_F(Emissao, ErrosDePreparacaoNadaEnviado) {
    // Called without any note. The refusal is an entry in the error list, not an exception.
    const auto& r0 = Emitir();
    ASSERT_EQ(r0.Erros.Count(), 1);
    EXPECT_EQ(r0.Erros.Items(0).Codigo, "X002");
    EXPECT_EQ(r0.Erros.Items(0).Descricao, "Nenhum RPS adicionado ao componente.");

    NovaNota("46");
    NovaNota("47");
    const auto& r = Emitir();
    // `r0` and `r` refer to the same response, so a count of 1 also shows that the X002 of the
    // first call was cleared.
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X003");
    EXPECT_EQ(r.Erros.Items(0).Descricao,
              "Conjunto de DPS transmitidos (máximo de 1 DPS) excedido. Quantidade atual: 2");
    // The limit of one DPS is checked before signing, so the text to send holds no signature yet.
    EXPECT_EQ(r.ArquivoEnvio.find("Signature"), std::string::npos);
    EXPECT_TRUE(transporte->recebidas.empty());
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
}

TEST_F(Emissao, NotaRecusadaPeloGeradorNaoEnvia) {
    NovaNota().NFSe.IdentificacaoRps.Serie = "A1";
    // A try block and not EXPECT_THROW, because the message is checked too. An invalid series
    // leaves Emitir as an exception, unlike the preparation errors above, which are listed in the
    // response.
    try {
        Emitir();
        FAIL() << "a série inválida passou";
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "Série da DPS inválida: \"A1\". Informe de 1 a 5 dígitos.");
    }
    // The component must not be left in a busy state when the exception passes through it.
    EXPECT_EQ(c->Status(), 0);
    EXPECT_TRUE(transporte->recebidas.empty());
    EXPECT_FALSE(c->NotasFiscais().Items(0).Confirmada);
}

TEST_F(Emissao, SemEnderecoNaoEnvia) {
    NovaNota();
    // Only the production address for issuing is removed, the one this note would use. The missing
    // address is reported in the response and the transport is not called.
    provedor->ConfigWebServices().Producao.GerarNFSe.clear();
    const auto& r = Emitir();
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(
        r.Erros.Items(0).Descricao,
        "Erro de Conexão: Não informado a URL de Produção, favor entrar em contato com a Prefeitura ou Provedor.");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    EXPECT_TRUE(transporte->recebidas.empty());
}

// Every reply that is not an authorised NFS-e: the codes listed, nothing confirmed, and
// whether the DPS may have arrived (eeEnviado: keep the note in transmission and query
// it) or the service refused it with its own codes (eeRespondido).
struct CasoResposta {
    const char* nome;
    TransporteRoteiro::Resposta resposta;
    // Compared as complete lists, so order counts and an extra code fails the case.
    std::vector<std::string> erros;
    std::vector<std::string> alertas;
    TEstadoEnvio estado;
};

TEST_F(Emissao, RespostasSemAutorizacao) {
    const std::string html = "<html><body><h1>502 Bad Gateway</h1></body></html>";
    // Codes from the service with 400 or 409 settle the matter: eeRespondido and no X999.
    // Elsewhere X999 is added last, and the state is eeEnviado, even for a 500 with codes of its
    // own. Just the refused connection gives eeNaoEnviado, because nothing left the client.
    const CasoResposta casos[] = {
        {"erros maiusculos",
         {400, R"({"Erros":[{"Codigo":"E0310","Descricao":"Valor inválido","Complemento":"vServ"}]})"},
         {"E0310"},
         {},
         TEstadoEnvio::eeRespondido},
        {"erros minusculos e alertas",
         {400, R"({"erros":[{"codigo":"E0001","descricao":"a"},{"codigo":"E0002","descricao":"b"}],)"
               R"("alertas":[{"codigo":"A9","descricao":"c"}]})"},
         {"E0001", "E0002"},
         {"A9"},
         TEstadoEnvio::eeRespondido},
        {"as duas grafias, maiuscula primeiro",
         {400, R"({"erros":[{"codigo":"E2"}],"Erros":[{"Codigo":"E1"}],"erro":{"codigo":"E3"}})"},
         {"E1", "E2", "E3"},
         {},
         TEstadoEnvio::eeRespondido},
        {"DPS duplicada",
         {409, R"({"erros":[{"codigo":"E0014","descricao":"Conjunto de Série e Número da DPS já existe."}]})"},
         {"E0014"},
         {},
         TEstadoEnvio::eeRespondido},
        {"pagina HTML 502", {502, html}, {"E9999", "X999"}, {}, TEstadoEnvio::eeEnviado},
        {"HTML com status 200", {200, html}, {"E9999", "X999"}, {}, TEstadoEnvio::eeEnviado},
        {"corpo vazio", {200, ""}, {"X201", "X999"}, {}, TEstadoEnvio::eeEnviado},
        {"corpo vazio 504", {504, ""}, {"X201", "X999"}, {}, TEstadoEnvio::eeEnviado},
        {"erro do servidor com JSON",
         {500, R"({"erros":[{"codigo":"E999","descricao":"interno"}]})"},
         {"E999", "X999"},
         {},
         TEstadoEnvio::eeEnviado},
        {"status de erro sem mensagens",
         {429, R"({"mensagem":"muitas requisições"})"},
         {"X203", "X999"},
         {},
         TEstadoEnvio::eeEnviado},
        {"sucesso sem NFS-e", {201, R"({"chaveAcesso":"123"})"}, {"X203", "X999"}, {}, TEstadoEnvio::eeEnviado},
        {"JSON ilegivel", {200, "{nao e json}"}, {"X999"}, {}, TEstadoEnvio::eeEnviado},
        {"Base64 que nao descompacta", {200, R"({"nfseXmlGZipB64":"QUJD"})"}, {"X999"}, {}, TEstadoEnvio::eeEnviado},
        {"tempo esgotado", {0, "", Falha::depoisDoEnvio}, {"X999"}, {}, TEstadoEnvio::eeEnviado},
        {"conexao recusada", {0, "", Falha::naoEnviado}, {"X999"}, {}, TEstadoEnvio::eeNaoEnviado},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        while (c->NotasFiscais().Count() > 0) c->NotasFiscais().Delete(0);
        // The same component serves all the cases, so each one begins with a single new note; one
        // left over would trip the limit of one DPS.
        NovaNota();
        // One reply is queued for one send. If a case failed before reaching the transport, its
        // reply would stay and shift those of the following cases.
        transporte->respostas.push_back(k.resposta);
        const auto& r = Emitir();
        EXPECT_FALSE(r.Sucesso);
        std::vector<std::string> erros, alertas;
        for (const auto& e : r.Erros) erros.push_back(e->Codigo);
        for (const auto& a : r.Alertas) alertas.push_back(a->Codigo);
        EXPECT_EQ(erros, k.erros);
        EXPECT_EQ(alertas, k.alertas);
        EXPECT_EQ(r.EstadoEnvio, k.estado);
        EXPECT_TRUE(r.ChaveNFSe.empty());
        // In the case of success without an NFS-e the body does hold a key, 123, yet nothing of it
        // may reach the result.
        EXPECT_TRUE(r.NumeroNota.empty());
        ASSERT_EQ(c->NotasFiscais().Count(), 1);
        EXPECT_FALSE(c->NotasFiscais().Items(0).Confirmada);
        EXPECT_TRUE(c->NotasFiscais().Items(0).XmlNfse.empty());
    }
    // The page of a proxy is the description of E9999, as received.
    NovaNota();
    while (c->NotasFiscais().Count() > 1) c->NotasFiscais().Delete(0);
    transporte->respostas.push_back({502, html});
    const auto& r = Emitir();
    ASSERT_GE(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Descricao, html);
    // The status number is written into the text of the connection error, which follows the page
    // in the list.
    EXPECT_EQ(r.Erros.Items(1).Descricao,
              "Erro de Conexão: o WebService respondeu com o status HTTP 502; o pedido pode "
              "ter sido recebido, consulte antes de enviar de novo.");
    EXPECT_EQ(r.HttpStatus, 502);
}

// A reply delivered by the application's own transmit handler is treated the same way.
TEST_F(Emissao, RespostaVaziaPeloManipuladorDeTransmissao) {
    NovaNota();
    std::string url;
    // The handler takes the place of the transport: it gets the address as an argument and returns
    // body and status by reference. With status 200 and no body the result must be X201, as over
    // the network.
    c->OnTransmit = [&](const std::string&, const std::string& u, const std::string&, const std::string&,
                        std::string& retorno, int& status, int&) {
        url = u;
        retorno.clear();
        status = 200;
    };
    const auto& r = Emitir();
    EXPECT_EQ(url, "https://sefin.nfse.gov.br/SefinNacional/nfse");
    ASSERT_GE(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X201");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeEnviado);
    // The scripted transport saw nothing, so the DPS went through the handler and was not sent
    // twice.
    EXPECT_TRUE(transporte->recebidas.empty());
}

// The restricted-production layout goes to the restricted-production address and is
// checked against the schemas of that folder.
TEST_F(Emissao, ProducaoRestrita) {
    c->Configuracoes().WebServices().Ambiente = nfse_model::TFscTipoAmbiente::taHomologacao;
    NovaNota("46", true);
    // Queued although validation should stop the DPS: if it were sent after all, the call would
    // succeed and the checks below would fail.
    transporte->respostas.push_back({200, RespostaAutorizada(Amostra(kAmostra))});
    const auto& r = Emitir();
    // The NT 009 DPS is not accepted by the published 1.01 schemas: refused before sending.
    ASSERT_GE(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X800");
    EXPECT_TRUE(transporte->recebidas.empty());
    // Without validation it goes to the restricted-production host.
    provedor->ConfigSchemas().Validar = false;
    // The first reply was not used, so two are now waiting. They are identical, and it does not
    // matter which one answers.
    transporte->respostas.push_back({200, RespostaAutorizada(Amostra(kAmostra))});
    const auto& r2 = Emitir();
    EXPECT_TRUE(r2.Sucesso);
    // One request in all, from the second call; this confirms again that the refused attempt sent
    // nothing.
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    EXPECT_EQ(transporte->recebidas[0].URL, "https://sefin.producaorestrita.nfse.gov.br/SefinNacional/nfse");
    const json corpo = json::parse(transporte->recebidas[0].Corpo);
    const std::string dps =
        platform::GzipDecompress(platform::Base64Decode(corpo.at("dpsXmlGZipB64").get<std::string>()));
    // The environment code 2 inside the signed text must agree with the host the DPS was sent to.
    EXPECT_NE(dps.find("<tpAmb>2</tpAmb>"), std::string::npos);
}

}  // namespace

namespace {

// The state of the place of issue comes from the addresses the NFS-e itself carries, the
// emitter's first: an emitter the note held before the reading does not count.
TEST_F(ProvedorNacionalTeste, UFDoLocalDeEmissaoPeloEmitenteLido) {
    const std::string amostra = Amostra(kAmostra);
    // Reads one XML into a note whose emitter was filled in beforehand and returns the state
    // found. ZZ is no real state, so it would stand out if the old emitter were used.
    auto LerUF = [&](const std::string& xml) {
        nfse_model::TNFSe nota;
        nota.Emitente.Endereco.xMunicipio = "VARZEA ALEGRE";  // stale, and equal to xLocEmi
        nota.Emitente.Endereco.UF = "ZZ";
        // LerXml takes the text by non-const reference, so each reading works on a copy and the
        // sample stays intact for the next one.
        std::string texto = xml;
        nfse_model::TtpXML tipo{};
        EXPECT_TRUE(provedor->LerXml(texto, nota, tipo));
        return nota.infNFSe.UFLocEmi;
    };
    // No address named like xLocEmi: the state of cLocEmi in the city table.
    EXPECT_EQ(LerUF(amostra), "CE");
    // The emitter's municipality (and only the emitter's: the taker is elsewhere) named like
    // xLocEmi: the emitter's state.
    std::string xml = amostra;
    // Each pair replaces the first occurrence, so the emitter's address must come before the
    // taker's in the text. cLocEmi is left alone, and the city table would still give CE.
    for (const auto& [de, para] : std::vector<std::pair<std::string, std::string>>{
             {"<xLocEmi>VARZEA ALEGRE</xLocEmi>", "<xLocEmi>Rio de Janeiro</xLocEmi>"},
             {"<cMun>2314003</cMun>", "<cMun>3304557</cMun>"},
             {"<UF>CE</UF>", "<UF>PI</UF>"}})
        xml.replace(xml.find(de), de.size(), para);
    // PI is neither the CE of the table nor the real state of Rio de Janeiro, so it can only come
    // from the emitter's address in the XML.
    EXPECT_EQ(LerUF(xml), "PI");
}

}  // namespace
