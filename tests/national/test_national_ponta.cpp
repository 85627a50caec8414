// A note end to end through the NFS-e component and the national provider against the
// local stand-in of the national API (TLS with the company's certificate on 127.0.0.1):
// issue, query by DPS identifier, query by access key, cancellation and the query of the
// cancellation, with the responses, the key, number and dates, and the files saved.
// Then each scripted reply of the stand-in and the outcome the component gives it: a
// rejection with the service's codes, a communication outcome (never authorised, never
// rejected) for a proxy page, an empty body and a timeout, and a refused cancellation.
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "ferramentas_teste.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

#include "nfse_component/FscNFSeX.h"
#include "platform/DateTime.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace nfse_model;
using namespace nfse_component;
using kovr_fakes::NationalApi;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;
namespace fs = std::filesystem;
using T = RespostaRoteirizada::Tipo;

const std::string kPki = NATIONAL_PKI_DIR;
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01";
const std::string kIdDps = "DPS330455721190597100010500900000000000004321";

std::string Ler(const fs::path& arquivo) { return kovr_teste::LerArquivo(arquivo); }
using kovr_teste::Rodar;

// Every file below `pasta` (names relative to it).
std::vector<std::string> Arquivos(const fs::path& pasta) {
    std::vector<std::string> r;
    if (fs::exists(pasta))
        for (const auto& e : fs::recursive_directory_iterator(pasta))
            if (e.is_regular_file()) r.push_back(fs::relative(e.path(), pasta).string());
    std::sort(r.begin(), r.end());
    return r;
}

// The one file whose name ends with `fim`.
fs::path UmArquivo(const fs::path& pasta, const std::string& fim) {
    fs::path achado;
    int n = 0;
    for (const auto& nome : Arquivos(pasta))
        if (nome.size() >= fim.size() && nome.compare(nome.size() - fim.size(), fim.size(), fim) == 0) {
            achado = pasta / nome;
            ++n;
        }
    EXPECT_EQ(n, 1) << fim;
    return achado;
}

// A document the stand-in received, kept under `arquivo` and checked with xmllint against the
// service's official set: restricted production (the NT 009 layout) or production.
void ValidaNoSchemaOficial(const std::string& xml, const fs::path& arquivo, const std::string& xsd, bool restrita) {
    fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary) << xml;
    const std::string pasta = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/" +
                              (restrita ? "1.01-producao-restrita" : "1.01");
    auto s = Rodar("xmllint", {"--noout", "--nonet", "--schema", pasta + "/" + xsd, arquivo.string()});
    EXPECT_EQ(s.codigoSaida, 0) << arquivo << "\n" << s.saida;
}

std::set<std::string> Codigos(const TNFSeEventoCollection& lista) {
    std::set<std::string> r;
    for (int i = 0; i < lista.Count(); ++i) r.insert(lista.Items(i).Codigo);
    return r;
}

std::string Descricoes(const TNFSeEventoCollection& lista) {
    std::string r;
    for (int i = 0; i < lista.Count(); ++i)
        r += lista.Items(i).Codigo + " - " + lista.Items(i).Descricao + " (" + lista.Items(i).Complemento + ")\n";
    return r;
}

RespostaRoteirizada R(T tipo, int status = 400, std::vector<kovr_fakes::MensagemNacional> erros = {},
                      std::vector<kovr_fakes::MensagemNacional> alertas = {}, bool maiusculas = false) {
    RespostaRoteirizada r;
    r.tipo = tipo;
    r.status = status;
    r.erros = std::move(erros);
    r.alertas = std::move(alertas);
    r.chavesMaiusculas = maiusculas;
    return r;
}

class Ponta : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
        api = std::make_unique<NationalApi>(kovr_fakes::ConfigDoPki(kPki));
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        pasta = fs::path(KOVR_ARTIFACTS_DIR) / "national" / "ponta" /
                (std::string(info->test_suite_name()) + "-" + info->name());
        fs::remove_all(pasta);
        fs::create_directories(pasta);
        c = kovr_fakes::ComponenteNacional(*api, pasta, kPki);
    }
    void TearDown() override {
        c.reset();
        api.reset();
        platform::SetClock(nullptr);
    }

    TNotaFiscal& NovaNota(const std::string& numero = "4321") {
        c->NotasFiscais().Clear();
        auto& nota = c->NotasFiscais().New();
        national::teste::PreencherNota(nota.NFSe, false);
        nota.NFSe.IdentificacaoRps.Numero = numero;
        return nota;
    }

    TInfEvento Cancelamento(const std::string& chave) {
        TInfEvento e;
        e.pedRegEvento.chNFSe = chave;
        e.pedRegEvento.tpEvento = TtpEvento::teCancelamento;
        e.pedRegEvento.cMotivo = 1;
        e.pedRegEvento.xMotivo = "Erro na emissão";
        e.pedRegEvento.verAplic = "Kovrinex 1.0";
        e.pedRegEvento.nPedRegEvento = 1;
        return e;
    }

    std::unique_ptr<NationalApi> api;
    fs::path pasta;
    std::unique_ptr<TFscNFSeX> c;
};

TEST_F(Ponta, EmiteConsultaECancela) {
    ASSERT_NE(dynamic_cast<national::TFscNFSeProviderPadraoNacional*>(c->Provider().get()), nullptr);
    NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    ASSERT_TRUE(e.Sucesso) << Descricoes(e.Erros);
    EXPECT_EQ(e.EstadoEnvio, TEstadoEnvio::eeRespondido);
    ASSERT_EQ(api->Emitidas().size(), 1u);
    const auto emitida = api->Emitidas()[0];
    const std::string chave = emitida.chave;
    EXPECT_EQ(e.ChaveAcesso, chave);
    EXPECT_EQ(e.ChaveNFSe, chave);
    EXPECT_EQ(e.idNota, kIdDps);
    EXPECT_EQ(e.NumeroNota, "1");
    EXPECT_EQ(e.Data, platform::EncodeDateTime(2026, 12, 15, 10, 11, 12));
    EXPECT_EQ(e.ArquivoRetorno, emitida.xml);
    // What the service received passed all its checks: body key, gzip, Id, signature, schema.
    auto rec = api->Recebidas();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_EQ(rec[0].http.path, "/SefinNacional/nfse");
    EXPECT_TRUE(rec[0].falhas.empty()) << rec[0].falhas.front();
    EXPECT_NE(rec[0].http.clientSubject.find("EMPRESA TESTE LTDA"), std::string::npos);
    // The note holds the NFS-e as received, read into the model, and saved as received:
    // the service's signature still verifies on the saved file.
    const auto& nota = c->NotasFiscais().Items(0);
    EXPECT_EQ(nota.XmlNfse, emitida.xml);
    EXPECT_EQ(nota.NFSe.infNFSe.nNFSe, "1");
    EXPECT_EQ(nota.NFSe.infNFSe.ID, chave);
    ASSERT_FALSE(e.NomeArqNFSe.empty());
    EXPECT_EQ(fs::path(e.NomeArqNFSe).filename().string(), chave + "-nfse.xml");
    const std::string salvo = Ler(e.NomeArqNFSe);
    EXPECT_NE(salvo.find(emitida.xml.substr(emitida.xml.find("<NFSe "))), std::string::npos);
    auto v = Rodar("xmlsec1", {"--verify", "--trusted-pem", kPki + "/ca.pem", "--trusted-pem", kPki + "/sefin-raiz.pem", "--untrusted-pem", kPki + "/sefin-intermediaria.pem", "--id-attr:Id", "infNFSe", "--id-attr:Id",
                               "infDPS", "--node-xpath", "/*/*[local-name()='Signature']", e.NomeArqNFSe});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    auto s = Rodar("xmllint", {"--noout", "--nonet", "--schema", kSchemas + "/NFSe_v1.01.xsd", e.NomeArqNFSe});
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // Query by DPS identifier.
    c->ConsultarDPSPorChave(kIdDps);
    const auto& d = c->WebServices.ConsultaNFSeporRps;
    EXPECT_TRUE(d.Sucesso) << Descricoes(d.Erros);
    EXPECT_EQ(d.idNota, chave);
    EXPECT_EQ(d.Data, platform::EncodeDateTime(2026, 12, 15, 10, 11, 12));
    EXPECT_EQ(api->Recebidas().back().http.path, "/SefinNacional/dps/" + kIdDps);

    // Query by key: the same NFS-e into the same note.
    c->ConsultarNFSePorChave(chave);
    const auto& k = c->WebServices.ConsultaNFSe;
    EXPECT_TRUE(k.Sucesso) << Descricoes(k.Erros);
    EXPECT_EQ(k.ArquivoRetorno, emitida.xml);
    EXPECT_EQ(c->NotasFiscais().Count(), 1);
    EXPECT_EQ(api->Recebidas().back().http.path, "/SefinNacional/nfse/" + chave);

    // Cancellation.
    c->EnviarEvento(Cancelamento(chave));
    const auto& ev = c->WebServices.EnviarEvento;
    ASSERT_TRUE(ev.Sucesso) << Descricoes(ev.Erros);
    EXPECT_TRUE(ev.Cancelada);
    EXPECT_EQ(ev.DescSituacao, "Nota Cancelada");
    EXPECT_EQ(ev.tpEvento, TtpEvento::teCancelamento);
    EXPECT_EQ(ev.IdEvento, chave + "101101001");
    EXPECT_EQ(ev.idNota, chave);
    rec = api->Recebidas();
    EXPECT_EQ(rec.back().http.path, "/SefinNacional/nfse/" + chave + "/eventos");
    EXPECT_TRUE(rec.back().falhas.empty()) << rec.back().falhas.front();
    EXPECT_TRUE(api->Emitidas()[0].cancelada);

    // Query of the cancellation by type and sequence.
    c->ConsultarEvento(chave, TtpEvento::teCancelamento, 1);
    const auto& q = c->WebServices.ConsultarEvento;
    EXPECT_TRUE(q.Sucesso) << Descricoes(q.Erros);
    EXPECT_EQ(api->Recebidas().back().http.path, "/SefinNacional/nfse/" + chave + "/eventos/101101/001");
    ASSERT_EQ(q.Resumos.Count(), 1);
    EXPECT_EQ(q.Resumos.Items(0).TipoEvento, "101101");
    EXPECT_EQ(q.Resumos.Items(0).TipoDocumento, "Evento de Cancelamento de NFS-e");
    EXPECT_TRUE(q.Cancelada);
    EXPECT_EQ(q.ArquivoRetorno, api->Emitidas()[0].eventos.at(0));

    // The service has no query of all events: it is refused before it leaves.
    const std::size_t antes = api->Recebidas().size();
    c->ConsultarEvento(chave, TtpEvento::teNenhum, 0);
    EXPECT_EQ(api->Recebidas().size(), antes);
    EXPECT_EQ(Codigos(c->WebServices.ConsultarEvento.Erros), std::set<std::string>{"X153"});

    // Files: the DPS, the NFS-e, the request and the registered event, and the exchanges.
    const fs::path pedido = UmArquivo(pasta, chave + "101101-pedRegEvento.xml");
    EXPECT_NE(Ler(pedido).find("<chNFSe>" + chave + "</chNFSe>"), std::string::npos);
    const fs::path procEvento = UmArquivo(pasta, chave + "101101001-procEveNFSe.xml");
    auto ve =
        Rodar("xmlsec1", {"--verify", "--trusted-pem", kPki + "/ca.pem", "--trusted-pem", kPki + "/sefin-raiz.pem", "--untrusted-pem", kPki + "/sefin-intermediaria.pem", "--id-attr:Id", "infEvento", "--id-attr:Id",
                          "infPedReg", "--node-xpath", "/*/*[local-name()='Signature']", procEvento.string()});
    EXPECT_EQ(ve.codigoSaida, 0) << ve.saida;
    // The signed DPS is saved as it was sent, and the request file holds its packed body.
    const std::string dpsSalva = Ler(UmArquivo(pasta / "dps", "4321900-rps.xml"));
    EXPECT_NE(dpsSalva.find(rec[0].xml.substr(rec[0].xml.find("<DPS "))), std::string::npos);
    EXPECT_NE(Ler(UmArquivo(pasta / "trocas", "1-ger-nfse.json")).find("{\"dpsXmlGZipB64\":\""), std::string::npos);
}

// Each scripted reply to the issue and what the component makes of it. Nothing is marked
// authorised that was not, and a reply that may hide an issued note is never a rejection.
TEST_F(Ponta, RespostasDaEmissao) {
    struct Caso {
        const char* nome;
        RespostaRoteirizada resposta;
        bool sucesso;
        TEstadoEnvio estado;
        std::set<std::string> erros, alertas;
    };
    auto demora = R(T::Demora);
    demora.demora = std::chrono::milliseconds(4000);
    const std::vector<Caso> casos = {
        {"recusa com Erros e Alertas",
         R(T::Erros, 400, {{"E0312", "CNAE inválido", "cServ"}}, {{"A0100", "Aviso", ""}}, true),
         false,
         TEstadoEnvio::eeRespondido,
         {"E0312"},
         {"A0100"}},
        {"recusa com erros",
         R(T::Erros, 400, {{"E0401", "Tomador inválido", ""}, {"E0402", "CEP inválido", ""}}),
         false,
         TEstadoEnvio::eeRespondido,
         {"E0401", "E0402"},
         {}},
        {"DPS duplicada", R(T::DpsDuplicada), false, TEstadoEnvio::eeRespondido, {"E0014"}, {}},
        {"página HTML 502", R(T::Html502), false, TEstadoEnvio::eeEnviado, {"E9999", "X999"}, {}},
        {"corpo vazio", R(T::CorpoVazio, 200), false, TEstadoEnvio::eeEnviado, {"X201", "X999"}, {}},
        {"tempo esgotado", demora, false, TEstadoEnvio::eeEnviado, {"X999"}, {}},
        {"NFS-e em zlib", R(T::Zlib), true, TEstadoEnvio::eeRespondido, {}, {}},
        {"autorizada com alertas",
         R(T::ComAlertas, 201, {}, {{"A0200", "Alerta", ""}}),
         true,
         TEstadoEnvio::eeRespondido,
         {},
         {"A0200"}},
    };
    int numero = 500;
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        api->Roteirizar(RotaNacional::Emitir, caso.resposta);
        auto& nota = NovaNota(std::to_string(++numero));
        const bool esperaTempo = caso.resposta.tipo == T::Demora;
        if (esperaTempo) c->Configuracoes().WebServices().SetTimeOut(1500);
        c->Emitir("1", TmodoEnvio::meUnitario, false);
        if (esperaTempo) c->Configuracoes().WebServices().SetTimeOut(15000);
        const auto& e = c->WebServices.Emite;
        EXPECT_EQ(e.Sucesso, caso.sucesso) << Descricoes(e.Erros);
        EXPECT_EQ(e.EstadoEnvio, caso.estado) << Descricoes(e.Erros);
        EXPECT_EQ(Codigos(e.Erros), caso.erros) << Descricoes(e.Erros);
        EXPECT_EQ(Codigos(e.Alertas), caso.alertas);
        EXPECT_TRUE(api->Recebidas().back().falhas.empty());
        if (caso.sucesso) {
            EXPECT_EQ(e.ChaveNFSe.size(), 50u);
            EXPECT_FALSE(nota.XmlNfse.empty());
            EXPECT_FALSE(e.NomeArqNFSe.empty());
        } else {
            EXPECT_TRUE(e.ChaveNFSe.empty());
            EXPECT_TRUE(nota.XmlNfse.empty());
            EXPECT_TRUE(e.NomeArqNFSe.empty());
        }
    }
    // The HTML page itself is the E9999 description.
    api->Roteirizar(RotaNacional::Emitir, R(T::Html502));
    NovaNota(std::to_string(++numero));
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    bool viuPagina = false;
    for (int i = 0; i < e.Erros.Count(); ++i)
        viuPagina |= e.Erros.Items(i).Codigo == "E9999" &&
                     e.Erros.Items(i).Descricao.find("502 Bad Gateway") != std::string::npos;
    EXPECT_TRUE(viuPagina) << Descricoes(e.Erros);
}

// The same DPS sent again (a note queried too late, say) is refused by the service itself.
TEST_F(Ponta, MesmaDPSDuasVezes) {
    NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    ASSERT_TRUE(c->WebServices.Emite.Sucesso) << Descricoes(c->WebServices.Emite.Erros);
    NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    EXPECT_FALSE(e.Sucesso);
    EXPECT_EQ(e.EstadoEnvio, TEstadoEnvio::eeRespondido);
    EXPECT_EQ(Codigos(e.Erros), std::set<std::string>{"E0014"});
    EXPECT_EQ(api->Emitidas().size(), 1u);
    // The first note can still be found by its DPS identifier.
    c->ConsultarDPSPorChave(kIdDps);
    EXPECT_EQ(c->WebServices.ConsultaNFSeporRps.idNota, api->Emitidas()[0].chave);
}

TEST_F(Ponta, CancelamentoRecusado) {
    NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    ASSERT_TRUE(c->WebServices.Emite.Sucesso) << Descricoes(c->WebServices.Emite.Erros);
    const std::string chave = c->WebServices.Emite.ChaveNFSe;
    api->Roteirizar(RotaNacional::EnviarEvento, R(T::CancelamentoRecusado));
    c->EnviarEvento(Cancelamento(chave));
    const auto& ev = c->WebServices.EnviarEvento;
    EXPECT_FALSE(ev.Sucesso);
    EXPECT_FALSE(ev.Cancelada);
    EXPECT_EQ(ev.DescSituacao, "");
    EXPECT_EQ(ev.EstadoEnvio, TEstadoEnvio::eeRespondido);
    EXPECT_EQ(Codigos(ev.Erros), std::set<std::string>{"E1235"});
    EXPECT_NE(Descricoes(ev.Erros).find("prazo para cancelamento expirado"), std::string::npos);
    EXPECT_TRUE(api->Recebidas().back().falhas.empty());
    EXPECT_FALSE(api->Emitidas()[0].cancelada);
    // And the events query answers that the note has no such event: definitively not cancelled.
    c->ConsultarEvento(chave, TtpEvento::teCancelamento, 1);
    EXPECT_EQ(api->Recebidas().back().status, 404);
    EXPECT_FALSE(c->WebServices.ConsultarEvento.Cancelada);
    EXPECT_TRUE(c->WebServices.ConsultarEvento.Sucesso) << Descricoes(c->WebServices.ConsultarEvento.Erros);
    EXPECT_EQ(c->WebServices.ConsultarEvento.Erros.Count(), 0);
}

}  // namespace

namespace {

// Distribution, municipal parameters and the DANFSe through the provider of the component.
TEST_F(Ponta, DistribuicaoParametrosEDANFSe) {
    NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    ASSERT_TRUE(c->WebServices.Emite.Sucesso) << Descricoes(c->WebServices.Emite.Erros);
    const std::string chave = c->WebServices.Emite.ChaveNFSe;
    c->EnviarEvento(Cancelamento(chave));
    ASSERT_TRUE(c->WebServices.EnviarEvento.Sucesso) << Descricoes(c->WebServices.EnviarEvento.Erros);

    // Documents from NSU 0: the NFS-e into its note, then the cancellation.
    c->ConsultarDFe(0);
    const auto& dfe = c->WebServices.ConsultarDFe;
    EXPECT_TRUE(dfe.Sucesso) << Descricoes(dfe.Erros);
    EXPECT_EQ(api->Recebidas().back().http.path, "/contribuintes/DFe/0");
    EXPECT_EQ(dfe.Situacao, "DOCUMENTOS_LOCALIZADOS");
    ASSERT_EQ(dfe.Resumos.Count(), 2);
    EXPECT_EQ(dfe.Resumos.Items(0).NSU, 1);
    EXPECT_EQ(dfe.Resumos.Items(0).TipoDocumento, "NFSE");
    EXPECT_EQ(dfe.Resumos.Items(0).ChaveAcesso, chave);
    EXPECT_EQ(dfe.Resumos.Items(1).TipoDocumento, "EVENTO");
    EXPECT_EQ(dfe.Resumos.Items(1).IdEvento, chave + "101101001");
    EXPECT_EQ(c->NotasFiscais().Count(), 1);
    // Nothing after the last NSU.
    c->ConsultarDFe(2);
    EXPECT_EQ(c->WebServices.ConsultarDFe.Resumos.Count(), 0);
    EXPECT_EQ(c->WebServices.ConsultarDFe.Situacao, "NENHUM_DOCUMENTO_LOCALIZADO");

    // The municipality's agreement.
    auto& p = c->WebServices.ConsultarParam;
    p.Clear();
    p.tpParamMunic = TParamMunic::pmConvenio;
    p.CodigoMunicipio = 3304557;
    c->Provider()->ConsultarParam();
    EXPECT_TRUE(p.Sucesso) << Descricoes(p.Erros);
    EXPECT_EQ(api->Recebidas().back().http.path, "/parametrizacao/3304557/convenio");
    EXPECT_NE(std::find(p.Parametros.begin(), p.Parametros.end(), "Aderente ao MAN: 0 - Não"), p.Parametros.end());

    // The DANFSe is saved only when the reply is a PDF.
    auto& d = c->WebServices.ObterDANFSE;
    auto ObterDANFSe = [&](const std::string& ch) {
        d.Clear();
        d.ChaveNFSe = ch;
        c->Provider()->ObterDANFSE();
    };
    ObterDANFSe(chave);
    EXPECT_TRUE(d.Sucesso) << Descricoes(d.Erros);
    EXPECT_EQ(api->Recebidas().back().http.path, "/danfse/" + chave);
    const fs::path pdf = UmArquivo(pasta, ".pdf");
    auto texto = Rodar("pdftotext", {pdf.string(), "-"});
    EXPECT_NE(texto.saida.find("DANFSe " + chave), std::string::npos) << texto.saida;
    fs::remove(pdf);
    const std::string outra = std::string(49, '1') + "0";
    ObterDANFSe(outra);  // unknown key: the service's 404 page
    EXPECT_FALSE(d.Sucesso);
    EXPECT_EQ(Codigos(d.Erros).count("X214"), 1u) << Descricoes(d.Erros);
    auto bruta = R(T::Bruta, 200);
    bruta.corpo = "{\"mensagem\":\"sem documento\"}";
    api->Roteirizar(RotaNacional::DANFSe, bruta);
    ObterDANFSe(chave);  // JSON without errors is no DANFSe either
    EXPECT_FALSE(d.Sucesso);
    EXPECT_EQ(Codigos(d.Erros), std::set<std::string>{"X214"});
    for (const auto& nome : Arquivos(pasta)) EXPECT_NE(fs::path(nome).extension(), ".pdf") << nome;
}

}  // namespace

namespace {

// A reply that comes after the client stopped waiting: the note is not rejected, and the
// queries by DPS identifier and by key bring back the NFS-e the service did issue.
TEST_F(Ponta, TempoEsgotadoEDepoisConsulta) {
    auto demora = R(T::Demora);
    demora.demora = std::chrono::milliseconds(2500);
    api->Roteirizar(RotaNacional::Emitir, demora);
    auto& nota = NovaNota();
    c->Configuracoes().WebServices().SetTimeOut(1500);
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    c->Configuracoes().WebServices().SetTimeOut(15000);
    const auto& e = c->WebServices.Emite;
    EXPECT_FALSE(e.Sucesso);
    EXPECT_EQ(e.EstadoEnvio, TEstadoEnvio::eeEnviado) << Descricoes(e.Erros);
    EXPECT_TRUE(nota.XmlNfse.empty());
    // The late answer is the stand-in's: it comes, later on a busy machine.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (api->Emitidas().empty() && std::chrono::steady_clock::now() < limite)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(api->Emitidas().size(), 1u);

    c->ConsultarDPSPorChave(kIdDps);
    ASSERT_TRUE(c->WebServices.ConsultaNFSeporRps.Sucesso) << Descricoes(c->WebServices.ConsultaNFSeporRps.Erros);
    const std::string chave = c->WebServices.ConsultaNFSeporRps.idNota;
    EXPECT_EQ(chave, api->Emitidas()[0].chave);
    c->ConsultarNFSePorChave(chave);
    ASSERT_TRUE(c->WebServices.ConsultaNFSe.Sucesso) << Descricoes(c->WebServices.ConsultaNFSe.Erros);
    EXPECT_EQ(c->NotasFiscais().Count(), 1);
    EXPECT_EQ(c->NotasFiscais().Items(0).XmlNfse, api->Emitidas()[0].xml);
    EXPECT_EQ(c->NotasFiscais().Items(0).NFSe.infNFSe.nNFSe, "1");
}

// Angle brackets escaped in a text: the note and its file keep the NFS-e as the service
// signed it (the signature verifies), the model reads them as square brackets.
TEST_F(Ponta, EscapesFicamNoArquivoAssinado) {
    auto& nota = NovaNota();
    nota.NFSe.Servico.Discriminacao = "Analise <b>urgente</b>";
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    ASSERT_TRUE(e.Sucesso) << Descricoes(e.Erros);
    const std::string recebido = api->Emitidas()[0].xml;
    ASSERT_NE(recebido.find("&lt;b&gt;urgente&lt;/b&gt;"), std::string::npos);
    const auto& n = c->NotasFiscais().Items(0);
    EXPECT_EQ(n.XmlNfse, recebido);
    EXPECT_EQ(n.NFSe.Servico.Discriminacao, "Analise [b]urgente[/b]");
    EXPECT_NE(Ler(e.NomeArqNFSe).find("&lt;b&gt;urgente&lt;/b&gt;"), std::string::npos);
    auto v = Rodar("xmlsec1", {"--verify", "--trusted-pem", kPki + "/ca.pem", "--trusted-pem", kPki + "/sefin-raiz.pem", "--untrusted-pem", kPki + "/sefin-intermediaria.pem", "--id-attr:Id", "infNFSe", "--id-attr:Id",
                               "infDPS", "--node-xpath", "/*/*[local-name()='Signature']", e.NomeArqNFSe});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
}

// Production moves to the NT 009 layout by the services INI alone: with "ProVersaoNT" at
// "009.1.01" and the NT 009 set in production's schema folder, the program writes the production
// note in that layout (tpAmb 1), validates it against that set, and the service in production,
// checking against the same set, issues it; the note is then cancelled there.
TEST_F(Ponta, ProducaoNoLeiauteDaNT009PeloArquivoDeServicos) {
    const std::string nt009 = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01-producao-restrita";
    auto cfg = kovr_fakes::ConfigDoPki(kPki);
    cfg.schemaDir = nt009;
    NationalApi servico(cfg);
    auto comp = kovr_fakes::ComponenteNacional(servico, pasta / "producao-nt009", kPki, true, "009.1.01");
    ASSERT_TRUE(comp->Provider());
    fs::path destino = comp->Provider()->ObterPathSchemas();
    while (!destino.empty() && !destino.has_filename()) destino = destino.parent_path();
    fs::remove(destino);
    fs::create_directory_symlink(nt009, destino);

    comp->NotasFiscais().Clear();
    national::teste::PreencherNota(comp->NotasFiscais().New().NFSe, true);
    comp->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = comp->WebServices.Emite;
    ASSERT_TRUE(e.Sucesso) << Descricoes(e.Erros);
    ASSERT_EQ(servico.Recebidas().size(), 1u);
    const std::string dps = servico.Recebidas()[0].xml;
    for (const char* trecho : {"<tpAmb>1</tpAmb>", "<finNFSe>0</finNFSe>", "</toma><indDest>", "<nFatura>"})
        EXPECT_NE(dps.find(trecho), std::string::npos) << trecho;
    EXPECT_LT(dps.find("<finNFSe>"), dps.find("<cLocEmi>"));
    EXPECT_EQ(dps.find("<vServMoeda>"), std::string::npos);
    ValidaNoSchemaOficial(dps, pasta / "producao-nt009" / "dps-recebida.xml", "DPS_v1.01.xsd", true);

    comp->EnviarEvento(Cancelamento(e.ChaveNFSe));
    const auto& ev = comp->WebServices.EnviarEvento;
    EXPECT_TRUE(ev.Sucesso) << Descricoes(ev.Erros);
    EXPECT_TRUE(ev.Cancelada);
}

// In restricted production the DPS is written in the NT 009 layout, which the published
// 1.01 schemas do not know: the component refuses it before anything is sent.
// Restricted production takes the DPS in its own layout: the program's note issued there is
// authorised by the stand-in's restricted mode, and each environment refuses the other's layout
// after receiving it, naming finNFSe (required in infDPS there, unknown here).
TEST_F(Ponta, CadaAmbienteAceitaSoOSeuLeiaute) {
    struct Caso {
        const char* nome;
        bool apiRestrita, notaRestrita;
    };
    for (const Caso& k : {Caso{"restrita-restrita", true, true}, Caso{"restrita-producao", true, false},
                          Caso{"producao-restrita", false, true}, Caso{"producao-producao", false, false}}) {
        SCOPED_TRACE(k.nome);
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        cfg.producaoRestrita = k.apiRestrita;
        NationalApi servico(cfg);
        auto comp = kovr_fakes::ComponenteNacional(servico, pasta / k.nome, kPki, !k.notaRestrita);
        comp->NotasFiscais().Clear();
        auto& nota = comp->NotasFiscais().New();
        national::teste::PreencherNota(nota.NFSe, k.notaRestrita);
        comp->Emitir("1", TmodoEnvio::meUnitario, false);
        const auto& e = comp->WebServices.Emite;
        // The program's own check passed: the DPS reached the service, which decided.
        ASSERT_EQ(servico.Recebidas().size(), 1u) << Descricoes(e.Erros);
        const bool mesmoLeiaute = k.apiRestrita == k.notaRestrita;
        EXPECT_EQ(e.Sucesso, mesmoLeiaute) << Descricoes(e.Erros);
        EXPECT_EQ(servico.Emitidas().size(), mesmoLeiaute ? 1u : 0u);
        if (mesmoLeiaute) {
            EXPECT_EQ(e.ChaveNFSe.size(), 50u);
            const std::string tpAmb = k.notaRestrita ? "<tpAmb>2</tpAmb>" : "<tpAmb>1</tpAmb>";
            EXPECT_NE(servico.Emitidas()[0].xml.find(tpAmb), std::string::npos);
            // The note is cancelled in the same environment.
            comp->EnviarEvento(Cancelamento(e.ChaveNFSe));
            const auto& ev = comp->WebServices.EnviarEvento;
            EXPECT_TRUE(ev.Sucesso) << Descricoes(ev.Erros);
            EXPECT_TRUE(ev.Cancelada);
            EXPECT_TRUE(servico.Emitidas()[0].cancelada);
            // What the service received, checked by hand against its official set.
            const auto rec = servico.Recebidas();
            ASSERT_EQ(rec.size(), 2u);
            ValidaNoSchemaOficial(rec[0].xml, pasta / k.nome / "dps-recebida.xml", "DPS_v1.01.xsd", k.apiRestrita);
            ValidaNoSchemaOficial(rec[1].xml, pasta / k.nome / "cancelamento-pedRegEvento-recebido.xml",
                                  "pedRegEvento_v1.01.xsd", k.apiRestrita);
        } else {
            EXPECT_EQ(Codigos(e.Erros), std::set<std::string>{"E1235"}) << Descricoes(e.Erros);
            EXPECT_NE(Descricoes(e.Erros).find("finNFSe"), std::string::npos) << Descricoes(e.Erros);
        }
    }
}

}  // namespace

namespace {

// The folders of the exchange, note and event files cannot be created (a regular file
// stands where they should be, which stops root as well as anyone): every operation ends
// as it ends with the files written. A reply that arrived is read and classified, the
// note and the response keep the NFS-e as received, and each file that could not be
// written is one X802 alert with its path and the reason; nothing is an error.
TEST_F(Ponta, PastasQueNaoGravamNaoMudamOResultado) {
    const fs::path bloqueio = pasta / "bloqueio";
    std::ofstream(bloqueio) << "um arquivo, não uma pasta";
    auto& arq = c->Configuracoes().Arquivos();
    arq.SetPathSalvar((bloqueio / "trocas").string());
    arq.PathNFSe = (bloqueio / "nfse").string();
    arq.PathRPS = (bloqueio / "dps").string();
    arq.PathCan = (bloqueio / "eventos").string();
    arq.PathGer = (bloqueio / "ger").string();

    // The alerts of an operation: all X802 under the blocked folder, with a reason; the
    // names of the files they report.
    auto Alertas = [&](const TNFSeWebserviceResponse& r) {
        std::vector<std::string> nomes;
        for (int i = 0; i < r.Alertas.Count(); ++i) {
            const auto& a = r.Alertas.Items(i);
            EXPECT_EQ(a.Codigo, "X802") << a.Descricao;
            const std::string inicio = "Não foi possível gravar o arquivo: " + bloqueio.string() + "/";
            EXPECT_EQ(a.Descricao.rfind(inicio, 0), 0u) << a.Descricao;
            EXPECT_EQ(a.Complemento, "um componente do caminho não é uma pasta") << a.Descricao;
            nomes.push_back(fs::path(a.Descricao).filename().string());
        }
        return nomes;
    };
    auto Tem = [](const std::vector<std::string>& nomes, const std::string& fim) {
        for (const auto& n : nomes)
            if (n.size() >= fim.size() && n.compare(n.size() - fim.size(), fim.size(), fim) == 0) return true;
        return false;
    };
    auto Respondida = [&](const TNFSeWebserviceResponse& r, const char* operacao) {
        EXPECT_TRUE(r.Sucesso) << operacao << "\n" << Descricoes(r.Erros);
        EXPECT_EQ(r.Erros.Count(), 0) << operacao;
        EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido) << operacao;
        const auto nomes = Alertas(r);
        EXPECT_FALSE(nomes.empty()) << operacao;
        return nomes;
    };

    auto& nota = NovaNota();
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    auto nomes = Respondida(e, "emissão");
    ASSERT_EQ(api->Emitidas().size(), 1u);
    const auto emitida = api->Emitidas()[0];
    const std::string chave = emitida.chave;
    EXPECT_EQ(e.ChaveNFSe, chave);
    EXPECT_EQ(e.ChaveAcesso, chave);
    EXPECT_EQ(e.NumeroNota, "1");
    EXPECT_EQ(e.ArquivoRetorno, emitida.xml);
    EXPECT_EQ(nota.XmlNfse, emitida.xml);
    EXPECT_EQ(nota.NFSe.infNFSe.ID, chave);
    EXPECT_TRUE(e.NomeArqNFSe.empty()) << e.NomeArqNFSe;  // no file to name
    EXPECT_TRUE(nota.Confirmada);
    for (const char* fim : {"-rps.xml", "-ger-nfse.json", "-ger-nfse-soap.json", "-lista-nfse-ger-soap.json",
                            "-lista-nfse-ger.json", chave.c_str()})
        EXPECT_TRUE(Tem(nomes, fim == chave ? chave + "-nfse.xml" : std::string(fim))) << fim;
    EXPECT_EQ(nomes.size(), 6u);

    c->ConsultarDPSPorChave(kIdDps);
    Respondida(c->WebServices.ConsultaNFSeporRps, "consulta da DPS");
    EXPECT_EQ(c->WebServices.ConsultaNFSeporRps.idNota, chave);

    c->ConsultarNFSePorChave(chave);
    nomes = Respondida(c->WebServices.ConsultaNFSe, "consulta por chave");
    EXPECT_EQ(c->WebServices.ConsultaNFSe.ArquivoRetorno, emitida.xml);
    EXPECT_EQ(c->NotasFiscais().Items(0).XmlNfse, emitida.xml);
    EXPECT_TRUE(Tem(nomes, chave + "-nfse.xml"));

    c->EnviarEvento(Cancelamento(chave));
    const auto& ev = c->WebServices.EnviarEvento;
    nomes = Respondida(ev, "cancelamento");
    EXPECT_TRUE(ev.Cancelada);
    EXPECT_EQ(ev.IdEvento, chave + "101101001");
    EXPECT_EQ(ev.ArquivoRetorno, api->Emitidas()[0].eventos.at(0));
    EXPECT_TRUE(api->Emitidas()[0].cancelada);
    EXPECT_TRUE(Tem(nomes, "-pedRegEvento.xml"));
    EXPECT_TRUE(Tem(nomes, "-procEveNFSe.xml"));

    c->ConsultarEvento(chave, TtpEvento::teCancelamento, 1);
    Respondida(c->WebServices.ConsultarEvento, "consulta de eventos");
    EXPECT_TRUE(c->WebServices.ConsultarEvento.Cancelada);

    c->ConsultarDFe(0);
    const auto& dfe = c->WebServices.ConsultarDFe;
    Respondida(dfe, "distribuição");
    ASSERT_EQ(dfe.Resumos.Count(), 2);
    EXPECT_TRUE(dfe.Resumos.Items(0).NomeArq.empty());
    // The note keeps the NFS-e as received; the summary holds no second copy of it.
    EXPECT_TRUE(dfe.Resumos.Items(0).ArquivoXml.empty());
    bool guardada = false;
    for (int i = 0; i < static_cast<int>(c->NotasFiscais().Count()); ++i)
        guardada = guardada || c->NotasFiscais().Items(i).XmlNfse == emitida.xml;
    EXPECT_TRUE(guardada);

    auto& p = c->WebServices.ConsultarParam;
    p.Clear();
    p.tpParamMunic = TParamMunic::pmConvenio;
    p.CodigoMunicipio = 3304557;
    c->Provider()->ConsultarParam();
    Respondida(p, "parâmetros");
    EXPECT_FALSE(p.Parametros.empty());

    auto& d = c->WebServices.ObterDANFSE;
    d.Clear();
    d.ChaveNFSe = chave;
    c->Provider()->ObterDANFSE();
    nomes = Respondida(d, "DANFSe");
    EXPECT_TRUE(Tem(nomes, chave + "-nfse.pdf"));
    EXPECT_EQ(d.ArquivoRetorno.rfind("%PDF-", 0), 0u);  // the PDF stays in the response

    // Every request reached the service sound, and nothing was written anywhere.
    for (const auto& r : api->Recebidas()) EXPECT_TRUE(r.falhas.empty()) << r.http.path;
    EXPECT_EQ(Arquivos(pasta), (std::vector<std::string>{"FscNFSeXServicos.ini", "bloqueio"}));
}

}  // namespace
