// The local stand-in of the national API seen from a bare HTTPS client with the company's
// certificate: what it issues passes xmllint and xmlsec1, every route answers as the
// service does, what it must refuse is refused with its code, and each scripted reply
// goes out as scripted. The end-to-end tests through the component rely on all of this.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "ferramentas_teste.h"
#include "tests/fakes/national_api.h"

#include "dfe/FscDFeSSL.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace nfse_model;
using kovr_fakes::NationalApi;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;
using json = nlohmann::json;
namespace fs = std::filesystem;

// The client's PFX, the authorities handed to xmlsec1 and the configuration of the local service
// are all read from this one folder, so both ends of the connection depend on the same set of
// certificates.
const std::string kPki = NATIONAL_PKI_DIR;
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/";

fs::path Artefatos() { return kovr_teste::PastaArtefatos(); }
using kovr_teste::Rodar;

// Writes a document of the service and checks it with xmllint against `schema`, and both
// its signatures with xmlsec1: the service's (the root's last child) and the company's
// on the document it embeds.
void ConferirDocumento(const std::string& xml, const std::string& nome, const std::string& schema) {
    const fs::path arquivo = Artefatos() / nome;
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the tools open it. Binary mode keeps the bytes as they were signed; a converted line
    // ending could spoil a digest.
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << xml;
    auto s = Rodar("xmllint", {"--noout", "--nonet", "--schema", kSchemas + schema, arquivo.string()});
    EXPECT_EQ(s.codigoSaida, 0) << nome << ": " << s.saida;
    // The first path finds a signature directly under the root, the second one exactly three
    // elements down, as in NFSe/infNFSe/DPS/Signature or its counterpart in an event. local-name()
    // spares declaring the namespace prefixes to xmlsec1.
    for (const char* no : {"/*/*[local-name()='Signature']", "/*/*/*/*[local-name()='Signature']"}) {
        // Without a DTD xmlsec1 does not know that Id is an identifier, so each signed element is
        // named or its reference would not resolve. One command serves notes and events, hence the
        // four names. The intermediate certificate is passed as untrusted: it may complete a chain
        // but not end one.
        auto v = Rodar("xmlsec1", {"--verify", "--trusted-pem", kPki + "/ca.pem", "--trusted-pem", kPki + "/sefin-raiz.pem", "--untrusted-pem", kPki + "/sefin-intermediaria.pem", "--id-attr:Id", "infNFSe",
                                   "--id-attr:Id", "infDPS", "--id-attr:Id", "infEvento", "--id-attr:Id", "infPedReg",
                                   "--node-xpath", no, arquivo.string()});
        EXPECT_EQ(v.codigoSaida, 0) << nome << " " << no << ": " << v.saida;
    }
}

// Keeps failure messages short when the body holds a whole packed document; a text under 400
// characters, even an empty one, comes back whole.
std::string Inicio(const std::string& s) { return s.substr(0, 400); }

// `vezes` is the number of Base64 layers around the gzip data: 1 for the documents the service
// issues, 2 for `arquivoXml` in the event query. A missing key makes `at` throw, which fails the
// test at once.
std::string Desempacotar(const json& j, const char* chave, int vezes = 1) {
    std::string s = j.at(chave).get<std::string>();
    for (int i = 0; i < vezes; ++i) s = platform::Base64Decode(s);
    return platform::GzipDecompress(s);
}

class PontaApi : public ::testing::Test {
  protected:
    void SetUp() override {
        // Set before any document is written, so that times can be compared as literals: the issue
        // test expects exactly 2026-12-15T10:11:12-03:00 as the processing time.
        platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
        ssl.SetArquivoPFX(kPki + "/empresa.pfx");
        ssl.SetSenha("senha123");
        ssl.ArquivoCA = kPki + "/ca.pem";
        // Ample for a local reply. The scripted-reply test lowers it to 500 when it wants the
        // client to give up.
        ssl.TimeOut = 15000;
        ssl.CarregarCertificado();
        // A new service for each test starts with no issued notes and no recorded requests, and
        // the counts checked in the tests rely on that.
        api = std::make_unique<NationalApi>(kovr_fakes::ConfigDoPki(kPki));
    }
    // The clock is set through a free function and not through the fixture, so the fixed one has
    // to be removed here or it would outlive the test.
    void TearDown() override { platform::SetClock(nullptr); }

    // The production DPS of the full note, optionally changed (the note, or the text) before it is signed.
    std::string DpsAssinada(const std::string& numero = "4321", void (*ajuste)(TNFSe&) = nullptr,
                            std::pair<std::string, std::string> troca = {}) {
        // `ajuste` changes the note before the XML is generated and `troca` changes the generated
        // text. Both come before the signature, so an altered DPS still verifies and can reach the
        // checks that follow the signature check. `ajuste` is a plain function pointer, so a
        // lambda passed to it cannot capture.
        TNFSe nota;
        national::teste::PreencherNota(nota, false);
        nota.IdentificacaoRps.Numero = numero;
        if (ajuste) ajuste(nota);
        national::TNFSeW_PadraoNacional w(nullptr);
        // The writer receives a pointer to the note, which must therefore stay alive until
        // GerarXml has run.
        w.NFSe = &nota;
        w.Ambiente = TFscTipoAmbiente::taProducao;
        w.CodMunEmit = 3304557;
        w.VersaoNFSe = TVersaoNFSe::ve101;
        w.GerarXml();
        std::string xml = w.Documento().SalvarEmTexto();
        // Replaces the first occurrence only. The text must be present: otherwise `find` gives
        // npos and `replace` throws std::out_of_range, so a stale pattern cannot pass unnoticed.
        if (!troca.first.empty()) xml.replace(xml.find(troca.first), troca.first.size(), troca.second);
        return ssl.Assinar(xml, "DPS", "infDPS", "", "", "", "Id");
    }

    // Builds the one-key body used both for a DPS and for an event request; a second key would be
    // refused with E1200.
    std::string Corpo(const std::string& chave, const std::string& xml) {
        return json{{chave, NationalApi::Empacotar(xml)}}.dump();
    }

    // Sends and returns the status; the body in `resposta`.
    int Enviar(const std::string& metodo, const std::string& rota, const std::string& corpo = {},
               std::string* resposta = nullptr) {
        auto& http = ssl.SSLHttpClass();
        // The HTTP object belongs to `ssl` and is reused from call to call. It is cleared first
        // and given its type and body afterwards, so that nothing from the previous request is
        // carried over.
        http.Clear();
        http.MimeType = "application/json";
        http.DataReq = corpo;
        // A refusal by the service is not an exception here: 400 or 404 is read from
        // HTTPResultCode below. An exception means that no usable reply came, as when the wait
        // runs out.
        http.ExecutarMetodo(metodo, api->Url("/SefinNacional" + rota));
        if (resposta) *resposta = http.DataResp;
        return http.HTTPResultCode;
    }

    // For replies that carry JSON. Those with an empty body, such as 405 or 415, are not valid
    // JSON and have to go through Enviar. The checks are EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    json EnviarJson(const std::string& metodo, const std::string& rota, const std::string& corpo, int esperado) {
        std::string r;
        EXPECT_EQ(Enviar(metodo, rota, corpo, &r), esperado) << metodo << " " << rota << ": " << Inicio(r);
        // With exceptions off, an unreadable body gives a discarded value, so the failure is
        // reported together with the text received.
        json j = json::parse(r, nullptr, false);
        EXPECT_FALSE(j.is_discarded()) << r;
        return j;
    }

    // Builds and signs the cancellation of any key, issued or not, so the same helper serves the
    // success, the repeated cancellation and the event on an unknown note.
    std::string Cancelamento(const std::string& chave) {
        national::TDadosPedRegEvento d;
        d.tpAmb = 1;
        d.verAplic = "Kovrinex 1.0";
        d.dhEvento = platform::EncodeDateTime(2026, 12, 15, 10, 30, 0);
        // The author is the provider of the note: the same fourteen digits stand in the DPS
        // identifier and in the access key checked below.
        d.documentoAutor = "11905971000105";
        d.chNFSe = chave;
        d.tpEvento = TtpEvento::teCancelamento;
        d.cMotivo = 1;
        d.xMotivo = "Erro na emissao";
        return ssl.Assinar(national::GerarPedRegEvento(d), "pedRegEvento", "infPedReg", "", "", "", "Id");
    }

    dfe::TDFeSSL ssl;
    std::unique_ptr<NationalApi> api;
};

TEST_F(PontaApi, EmiteConsultaCancelaEDistribui) {
    const std::string dps = DpsAssinada();
    json emitida = EnviarJson("POST", "/nfse", Corpo("dpsXmlGZipB64", dps), 201);
    // The identifier joins the municipality 3304557, a 2 for a CNPJ, the CNPJ 11905971000105, the
    // series in five digits (00900) and the number 4321 padded to fifteen.
    const std::string id = "DPS330455721190597100010500900000000000004321";
    EXPECT_EQ(emitida["idDps"], id);
    EXPECT_EQ(emitida["dataHoraProcessamento"], "2026-12-15T10:11:12-03:00");
    const std::string chave = emitida["chaveAcesso"];
    ASSERT_EQ(chave.size(), 50u);
    // Seven digits of municipality (3304557), two single digits (2 and 2) and the fourteen of the
    // CNPJ make the first 23.
    EXPECT_EQ(chave.substr(0, 23), "33045572211905971000105");
    // Thirteen digits of note number and four of year and month: 0000000000001 and 2612. The last
    // ten digits of the key are not compared.
    EXPECT_EQ(chave.substr(23, 17), "00000000000012612");  // number 1, issued 2026-12
    const std::string nfse = Desempacotar(emitida, "nfseXmlGZipB64");
    EXPECT_NE(nfse.find("<infNFSe Id=\"NFS" + chave + "\">"), std::string::npos);
    // The search text starts at the DPS element because the XML declaration in front of it cannot
    // stand inside another document.
    EXPECT_NE(nfse.find(dps.substr(dps.find("<DPS "))), std::string::npos);  // the DPS as sent, signature included
    ConferirDocumento(nfse, "standin-nfse.xml", "NFSe_v1.01.xsd");

    json porDps = EnviarJson("GET", "/dps/" + id, "", 200);
    EXPECT_EQ(porDps["chaveAcesso"], chave);
    json porChave = EnviarJson("GET", "/nfse/" + chave, "", 200);
    // The query must return the very text that was issued; a document written anew could differ in
    // bytes and lose its signatures.
    EXPECT_EQ(Desempacotar(porChave, "nfseXmlGZipB64"), nfse);

    json evento = EnviarJson("POST", "/nfse/" + chave + "/eventos",
                             Corpo("pedidoRegistroEventoXmlGZipB64", Cancelamento(chave)), 201);
    const std::string eventoXml = Desempacotar(evento, "eventoXmlGZipB64");
    // After EVT and the key come the event type 101101 and the sequence 001, the same two values
    // that the event query below takes in its route.
    EXPECT_NE(eventoXml.find("<infEvento Id=\"EVT" + chave + "101101001\">"), std::string::npos);
    ConferirDocumento(eventoXml, "standin-evento.xml", "evento_v1.01.xsd");
    EXPECT_TRUE(api->Emitidas().at(0).cancelada);
    // A second cancellation is refused.
    json outra = EnviarJson("POST", "/nfse/" + chave + "/eventos",
                            Corpo("pedidoRegistroEventoXmlGZipB64", Cancelamento(chave)), 400);
    // As the service refuses an event: "erro" is an array, its members in lower case.
    EXPECT_EQ(outra["erro"][0]["codigo"], "E0840");
    // The refusal of a DPS comes in `erros`, that of an event in `erro`. A reply with both would
    // hide which of the two the client has read.
    EXPECT_FALSE(outra.contains("erros"));

    // Events: by type and sequence only, the type a number, the archive Base64 twice.
    for (const char* seq : {"001", "1"}) {
        // The sequence counts as a number: 001 and 1 must find the same event.
        json ev = EnviarJson("GET", "/nfse/" + chave + "/eventos/101101/" + seq, "", 200);
        ASSERT_EQ(ev["eventos"].size(), 1u) << seq;
        EXPECT_EQ(ev["eventos"][0]["tipoEvento"], 101101);
        EXPECT_EQ(ev["eventos"][0]["numeroPedidoRegistroEvento"], 1);
        EXPECT_EQ(Desempacotar(ev["eventos"][0], "arquivoXml", 2), eventoXml) << seq;
    }
    // No such event: the envelope alone; the note of a key the service does not have, the same.
    for (const std::string& rota : {chave + "/eventos/105102/001", chave + "/eventos/101101/002",
                                   std::string(49, '1') + "9/eventos/101101/001"}) {
        json nenhum = EnviarJson("GET", "/nfse/" + rota, "", 404);
        // Exactly the three envelope members named below, so no error list may come with this 404.
        EXPECT_EQ(nenhum.size(), 3u) << nenhum.dump();
        for (const char* k : {"dataHoraProcessamento", "tipoAmbiente", "versaoAplicativo"})
            EXPECT_TRUE(nenhum.contains(k)) << k;
    }
    // No query of all events (the route takes only POST) nor of one type.
    std::string vazio = "-";
    // `vazio` starts as a dash, so finding it empty proves that the reply overwrote it with an
    // empty body.
    EXPECT_EQ(Enviar("GET", "/nfse/" + chave + "/eventos", "", &vazio), 405);
    EXPECT_EQ(vazio, "");
    vazio = "-";
    EXPECT_EQ(Enviar("GET", "/nfse/" + chave + "/eventos/101101", "", &vazio), 404);
    EXPECT_EQ(vazio, "");

    // Distribution from NSU 0: the NFS-e then the event; by key the same; from NSU 1 the event only.
    auto ConferirLote = [&](const std::string& rota, std::vector<std::string> tipos) {
        std::string r;
        const int st = Enviar("GET", rota, "", &r);
        json j = json::parse(r);
        EXPECT_EQ(st, tipos.empty() ? 404 : 200) << rota;
        ASSERT_EQ(j["LoteDFe"].size(), tipos.size()) << rota;
        for (std::size_t i = 0; i < tipos.size(); ++i) EXPECT_EQ(j["LoteDFe"][i]["TipoDocumento"], tipos[i]) << rota;
        EXPECT_EQ(j["StatusProcessamento"], tipos.empty() ? "NENHUM_DOCUMENTO_LOCALIZADO" : "DOCUMENTOS_LOCALIZADOS");
        if (tipos.empty()) {
            EXPECT_EQ(j["Erros"][0]["Codigo"], "E2220") << rota;
        }
    };
    ConferirLote("/DFe/0", {"NFSE", "EVENTO"});
    // The number in the route is the last one already received, so 1 skips the NFS-e and leaves
    // the event.
    ConferirLote("/DFe/1?cnpjConsulta=11905971000105", {"EVENTO"});
    // Another CNPJ has no documents here, although the batch from 0 is not empty for the company
    // itself.
    ConferirLote("/DFe/0?cnpjConsulta=39847728000199", {});
    ConferirLote("/NFSe/" + chave + "/Eventos", {"NFSE", "EVENTO"});

    // The DANFSe is a PDF that pdftotext reads.
    std::string pdf;
    ASSERT_EQ(Enviar("GET", "/danfse/" + chave, "", &pdf), 200);
    // `rfind` with position 0 is a starts-with test.
    ASSERT_EQ(pdf.rfind("%PDF-", 0), 0u);
    const fs::path arquivoPdf = Artefatos() / "standin-danfse.pdf";
    std::ofstream(arquivoPdf, std::ios::binary | std::ios::trunc) << pdf;
    // The dash makes pdftotext print to standard output, which Rodar returns in `saida`.
    auto texto = Rodar("pdftotext", {arquivoPdf.string(), "-"});
    EXPECT_NE(texto.saida.find("DANFSe " + chave), std::string::npos) << texto.saida;
    std::string naoAchado;
    EXPECT_EQ(Enviar("GET", "/danfse/" + std::string(50, '1'), "", &naoAchado), 404);
    // This route reports a missing note in a shape of its own, with `title` and `status` and none
    // of the service's error codes.
    EXPECT_NE(naoAchado.find("\"title\":\"Not Found\",\"status\":404"), std::string::npos);

    // Municipal parameters, the competence a date-time.
    const std::string competencia = "2026-12-15T00:00:00";
    EXPECT_EQ(EnviarJson("GET", "/parametrizacao/3304557/convenio", "", 200)["parametrosConvenio"]["aderenteMAN"], 0);
    EXPECT_TRUE(EnviarJson("GET", "/parametrizacao/3304557/01.01.01.000/" + competencia + "/aliquota", "",
                           200)["aliquotas"]
                    .contains("01.01.01.000"));
    EXPECT_TRUE(EnviarJson("GET", "/parametrizacao/3304557/" + competencia + "/retencoes", "", 200).contains("retencoes"));
    EXPECT_EQ(EnviarJson("GET", "/parametrizacao/3304557/01.01.01.000/historicoaliquotas", "",
                         200)["aliquotas"]["01.01.01.000"]
                  .size(),
              2u);
    EXPECT_TRUE(EnviarJson("GET", "/parametrizacao/3304557/01.01.01.000/" + competencia + "/regimes_especiais", "", 200)
                    .contains("regimesEspeciais"));
    EXPECT_EQ(EnviarJson("GET", "/parametrizacao/3304557/77/" + competencia + "/beneficio", "",
                         200)["beneficio"]["numeroBeneficio"],
              "77");
    // Refusals: the value null, the reason in `mensagem`, no errors.
    const json seisDigitos = EnviarJson("GET", "/parametrizacao/3304557/07.16.01/" + competencia + "/aliquota", "", 400);
    // The whole object is compared, so an extra member would fail too. The code 07.16.01 has six
    // digits where nine are required.
    EXPECT_EQ(seisDigitos, json::parse(R"({"aliquotas": null, "mensagem": "Chamada mal formada. O código do serviço deve ser composto por nove dígitos."})"));
    const json mesDiaAno = EnviarJson("GET", "/parametrizacao/3304557/01.01.01.000/12-15-2026/aliquota", "", 400);
    EXPECT_TRUE(mesDiaAno["aliquotas"].is_null());
    EXPECT_EQ(mesDiaAno["mensagem"].get<std::string>().rfind("Chamada mal formada.", 0), 0u);
    std::string semRota = "-";
    EXPECT_EQ(Enviar("GET", "/parametrizacao/3304557/desconhecido", "", &semRota), 404);
    EXPECT_EQ(semRota, "");

    // Every request came with the company's certificate; each one answered with success
    // passed the checks.
    for (const auto& r : api->Recebidas()) {
        EXPECT_NE(r.http.clientSubject.find("EMPRESA TESTE LTDA"), std::string::npos);
        // Read as an implication: recorded faults are allowed only where the answer was a refusal.
        EXPECT_TRUE(r.status >= 400 || r.falhas.empty()) << r.http.path;
    }
}

TEST_F(PontaApi, RecusaOQueOServicoRecusaria) {
    const std::string boa = DpsAssinada();
    std::string adulterada = boa;
    // One digit changes inside the signed part and the length stays at 23 characters, so the XML
    // remains well formed and only the digest fails.
    adulterada.replace(adulterada.find("<vServ>10000.00</vServ>"), 23, "<vServ>10001.00</vServ>");
    // The root is closed again after the cut; otherwise the document would be refused as
    // malformed, with E1202, before its signature was looked for.
    std::string semAssinatura = boa.substr(0, boa.find("<Signature")) + "</DPS>";
    struct Caso {
        const char* nome;
        std::string corpo;
        const char* codigo;
    };
    // Each case is sound up to the check it aims at. The last two are altered before signing, so
    // they pass the signature check. In the Id case the note's cLocEmi changes while CodMunEmit
    // stays 3304557, and the two disagree.
    const Caso casos[] = {
        {"chave a mais", json{{"dpsXmlGZipB64", NationalApi::Empacotar(boa)}, {"x", 1}}.dump(), "E1200"},
        {"zlib em vez de gzip", json{{"dpsXmlGZipB64", NationalApi::Empacotar(boa, true)}}.dump(), "E1201"},
        {"não é Base64", json{{"dpsXmlGZipB64", "%%%"}}.dump(), "E1201"},
        {"XML mal formado", Corpo("dpsXmlGZipB64", boa.substr(0, boa.size() - 3)), "E1202"},
        {"sem assinatura", Corpo("dpsXmlGZipB64", semAssinatura), "E1204"},
        {"alterada depois de assinada", Corpo("dpsXmlGZipB64", adulterada), "E1204"},
        {"Id que não confere", Corpo("dpsXmlGZipB64", DpsAssinada("4321", [](TNFSe& n) { n.cLocEmi = "3303302"; })),
         "E1205"},
        {"fora do schema",
         Corpo("dpsXmlGZipB64", DpsAssinada("4321", nullptr, {"<tpAmb>1</tpAmb>", "<tpAmb>7</tpAmb>"})), "E1235"},
    };
    for (const auto& c : casos) {
        json j = EnviarJson("POST", "/nfse", c.corpo, 400);
        ASSERT_TRUE(j.contains("erros")) << c.nome << ": " << Inicio(j.dump());
        EXPECT_EQ(j["erros"][0]["Codigo"], c.codigo) << c.nome << ": " << Inicio(j.dump());
    }
    // A refused DPS must leave no note behind; if one did, the valid DPS sent next could be taken
    // for a duplicate.
    EXPECT_TRUE(api->Emitidas().empty());
    // The same DPS twice: the second is a duplicate.
    EnviarJson("POST", "/nfse", Corpo("dpsXmlGZipB64", boa), 201);
    EXPECT_EQ(EnviarJson("POST", "/nfse", Corpo("dpsXmlGZipB64", boa), 400)["erros"][0]["Codigo"], "E0014");
    EXPECT_EQ(api->Emitidas().size(), 1u);
    // A body that is not JSON is not read: 415 with nothing in the body.
    std::string naoLido = "-";
    // Enviar still declares application/json, so the 415 comes from the body and not from the
    // content type.
    EXPECT_EQ(Enviar("POST", "/nfse", "dpsXmlGZipB64=abc", &naoLido), 415);
    EXPECT_EQ(naoLido, "");
    // What the service does not have: an NFS-e of that DPS, of that key, to register an event on.
    const json semDps = EnviarJson("GET", "/dps/DPS330455721190597100010500900000000000009999", "", 404);
    // In a failed query `erro` is a single object, while for a refused event it is an array. A
    // client has to accept both forms.
    EXPECT_EQ(semDps["erro"]["codigo"], "E2404");
    EXPECT_EQ(semDps["erro"]["descricao"], "Não foi gerada uma NFS-e com o identificador de DPS informado.");
    const std::string outraChave = std::string(49, '1') + "9";
    const json semChave = EnviarJson("GET", "/nfse/" + outraChave, "", 404);
    EXPECT_EQ(semChave["erro"]["codigo"], "E2401");
    EXPECT_EQ(semChave["erro"]["descricao"], "Chave de acesso não encontrada.");
    const json semNota = EnviarJson("POST", "/nfse/" + outraChave + "/eventos",
                                    Corpo("pedidoRegistroEventoXmlGZipB64", Cancelamento(outraChave)), 400);
    EXPECT_EQ(semNota["erro"][0]["codigo"], "E1831");
    EXPECT_FALSE(semNota["erro"][0].contains("complemento"));
    // Routes with values out of form.
    EXPECT_EQ(EnviarJson("GET", "/dps/DPS123", "", 400)["erros"][0]["Codigo"], "E1205");
    EXPECT_EQ(EnviarJson("GET", "/nfse/123", "", 400)["erros"][0]["Codigo"], "E1206");
    EXPECT_EQ(EnviarJson("GET", "/DFe/-1", "", 400)["erros"][0]["Codigo"], "E1208");
}

using T = RespostaRoteirizada::Tipo;
// The status does not decide every type: Html502 and Zlib are used below with the default 400 and
// answer 502 and 201.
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

TEST_F(PontaApi, RespostasRoteirizadas) {
    struct Caso {
        const char* nome;
        RespostaRoteirizada resposta;
        int status;
        std::vector<std::string> trechos;  // pieces of the body
        bool emite;                        // the DPS was taken
    };
    // An empty `trechos` means that the body itself must be empty. The raw reply is built in a
    // lambda called on the spot, because its content type and body are not parameters of R.
    const std::vector<Caso> casos = {
        {"erros maiúsculos",
         R(T::Erros, 400, {{"E0001", "Falha", "det"}}, {{"A1", "Aviso", ""}}, true),
         400,
         {"\"Erros\":[{\"Codigo\":\"E0001\"", "\"Alertas\":[{\"Codigo\":\"A1\""},
         false},
        {"erros minúsculos",
         R(T::Erros, 200, {{"E0002", "Falha", ""}}),
         200,
         {"\"erros\":[{\"codigo\":\"E0002\""},
         false},
        {"duplicada", R(T::DpsDuplicada), 400, {"\"Codigo\":\"E0014\""}, false},
        {"HTML 502", R(T::Html502), 502, {"<h1>502 Bad Gateway</h1>"}, false},
        {"corpo vazio", R(T::CorpoVazio, 200), 200, {}, false},
        {"com alertas",
         R(T::ComAlertas, 201, {}, {{"A0001", "Alerta de teste", ""}}),
         201,
         {"\"alertas\":[{\"codigo\":\"A0001\"", "\"chaveAcesso\""},
         true},
        {"bruta",
         [] {
             auto r = R(T::Bruta, 503);
             r.tipoConteudo = "text/plain";
             r.corpo = "fora do ar";
             return r;
         }(),
         503,
         {"fora do ar"},
         false},
    };
    int numero = 100;
    for (const auto& c : casos) {
        api->Roteirizar(RotaNacional::Emitir, c.resposta);
        const std::size_t antes = api->Emitidas().size();
        std::string r;
        // The number rises before use, so the seven cases take 101 to 107. A repeated number could
        // be refused as a duplicate once a case has issued its note.
        EXPECT_EQ(Enviar("POST", "/nfse", Corpo("dpsXmlGZipB64", DpsAssinada(std::to_string(++numero))), &r), c.status)
            << c.nome;
        if (c.trechos.empty()) {
            EXPECT_EQ(r, "") << c.nome;
        }
        for (const auto& t : c.trechos)
            EXPECT_NE(r.find(t), std::string::npos) << c.nome << ": " << t << "\n" << Inicio(r);
        // Compared with the count before the request, since the notes issued by earlier cases
        // remain in the list.
        EXPECT_EQ(api->Emitidas().size(), antes + (c.emite ? 1 : 0)) << c.nome;
        const auto rec = api->Recebidas().back();
        EXPECT_TRUE(rec.roteirizada);
        EXPECT_TRUE(rec.falhas.empty()) << c.nome;  // the request itself was sound
    }

    // zlib packing of the NFS-e.
    api->Roteirizar(RotaNacional::Emitir, R(T::Zlib));
    std::string r;
    ASSERT_EQ(Enviar("POST", "/nfse", Corpo("dpsXmlGZipB64", DpsAssinada("200")), &r), 201);
    const std::string z = platform::Base64Decode(json::parse(r)["nfseXmlGZipB64"].get<std::string>());
    // A zlib stream starts with 0x78 here, a gzip one with 0x1f, so this first byte tells the two
    // packings apart.
    EXPECT_EQ(static_cast<unsigned char>(z[0]), 0x78);
    EXPECT_NE(platform::ZlibInflate(z).find("<NFSe "), std::string::npos);

    // A reply later than the client waits (held until the client gave up): the client gives
    // up, the service still issued.
    api->Roteirizar(RotaNacional::Emitir, R(T::Segura));
    ssl.TimeOut = 500;
    EXPECT_THROW(Enviar("POST", "/nfse", Corpo("dpsXmlGZipB64", DpsAssinada("201"))), platform::EFscDFeException);
    // Only after the client has given up: released earlier, the reply could still arrive in time
    // and nothing would be thrown.
    api->Soltar();
}

TEST_F(PontaApi, SemCertificadoDoClienteNaoHaConversa) {
    dfe::TDFeSSL semCertificado;
    semCertificado.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    semCertificado.UseCertificateHTTP = false;
    // The authority is set as in the fixture, so the missing client certificate is the one thing
    // that can stop this connection.
    semCertificado.ArquivoCA = kPki + "/ca.pem";
    auto& http = semCertificado.SSLHttpClass();
    http.MimeType = "application/json";
    EXPECT_THROW(http.ExecutarMetodo("GET", api->Url("/SefinNacional/nfse/" + std::string(50, '1'))),
                 platform::EFscDFeException);
    // No request was recorded, so the connection was refused before any HTTP was exchanged.
    EXPECT_TRUE(api->Recebidas().empty());
}

}  // namespace
