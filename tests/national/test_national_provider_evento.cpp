// Events through the national provider: the signed request posted to the note's event
// route, the registration reply with the cancelled-note rule, and the events query.
#include "test_national_provider_apoio.h"

#include <nlohmann/json.hpp>

namespace {

using namespace national::teste;
using nfse_model::TtpEvento;
using json = nlohmann::json;

// The 50-digit access key used across these tests. It carries the issuer's CNPJ, 11222333000181,
// from its tenth digit on, the same number that the request must show in CNPJAutor.
const std::string kChave = "33045572211222333000181000000000004626120000000046";

// An event document as the API returns it.
std::string DocumentoEvento(const std::string& codigo, int seq, const std::string& motivo = "Erro de valor") {
    // The event identifier is key, event code and a three-digit sequence: code 101101 with
    // sequence 1 ends in 101101001. The request's identifier further down stops at the code, so
    // the two differ by those last three digits.
    const std::string id = kChave + codigo + platform::Poem_Zeros(seq, 3);
    // The two times differ on purpose of comparison: 10:12:13 is when the event was processed,
    // 10:11:12 when it was requested. The reason goes in unescaped, so a caller passing markup
    // characters must escape them first.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\" "
           "versao=\"1.01\"><infEvento Id=\"EVT" +
           id +
           "\"><verAplic>SefinNac</verAplic><ambGer>2</ambGer>"
           "<nSeqEvento>" +
           std::to_string(seq) +
           "</nSeqEvento><dhProc>2026-12-15T10:12:13-03:00</dhProc>"
           "<nDFSe>77</nDFSe><pedRegEvento versao=\"1.01\"><infPedReg Id=\"PRE" +
           kChave + codigo +
           "\"><tpAmb>1</tpAmb><verAplic>Kovrinex</verAplic><dhEvento>2026-12-15T10:11:12-03:00</dhEvento>"
           "<CNPJAutor>11222333000181</CNPJAutor><chNFSe>" +
           kChave +
           "</chNFSe>"
           "<e" +
           codigo + "><xDesc>x</xDesc><xMotivo>" + motivo + "</xMotivo></e" + codigo +
           "></infPedReg></pedRegEvento></infEvento></evento>";
}

// The event travels inside a JSON member, gzipped and then written as Base64, the same packing the
// request uses in the other direction.
std::string RespostaEvento(const std::string& doc) {
    return json{
        {"tipoAmbiente", 1}, {"dataHoraProcessamento", "2026-12-15T10:12:13-03:00"}, {"eventoXmlGZipB64", Gzip64(doc)}}
        .dump();
}

class Eventos : public ProvedorNacionalTeste {
  protected:
    // The ampersand in the reason makes each cancellation exercise XML escaping. The key can be
    // replaced, which lets the refusal test pass bad ones.
    const TNFSeEnviarEventoResponse& Cancelar(const std::string& chave = kChave) {
        return PedirCancelamento(chave, "Erro na emissao & no valor");
    }
    const TNFSeConsultarEventoResponse& Consultar(TtpEvento tipo, int seq) {
        return ConsultarEventos(kChave, tipo, seq);
    }
};

// Follows one cancellation from end to end: the posted body is unpacked, validated and its
// signature verified with outside tools, then the response fields and the stored files are
// compared with the event that came back.
TEST_F(Eventos, CancelamentoAssinadoValidoERegistrado) {
    const std::string doc = DocumentoEvento("101101", 1);
    // The reply has to be queued before the call, because the cancellation posts and reads its
    // answer within it.
    transporte->respostas.push_back({200, RespostaEvento(doc)});
    const auto& r = Cancelar();

    ASSERT_EQ(transporte->recebidas.size(), 1u);
    const auto& req = transporte->recebidas[0];
    EXPECT_EQ(req.URL, "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChave + "/eventos");
    EXPECT_EQ(req.Metodo, "POST");
    const json corpo = json::parse(req.Corpo);
    // One member in the body means that nothing travels beside the packed request.
    ASSERT_EQ(corpo.size(), 1u);
    // Unpacking runs in reverse order of packing: Base64 first, then gzip.
    const std::string pedido =
        platform::GzipDecompress(platform::Base64Decode(corpo.at("pedidoRegistroEventoXmlGZipB64").get<std::string>()));
    EXPECT_NE(pedido.find("<infPedReg Id=\"PRE" + kChave + "101101\">"), std::string::npos) << pedido;
    EXPECT_NE(pedido.find("<CNPJAutor>11222333000181</CNPJAutor>"), std::string::npos);
    EXPECT_NE(pedido.find("<xMotivo>Erro na emissao &amp; no valor</xMotivo>"), std::string::npos);
    // The external tools read a file, so the request is saved exactly as it was sent. Rebuilding
    // the XML here could change bytes that the signature covers.
    const fs::path arquivo =
        fs::path(KOVR_ARTIFACTS_DIR) / "national" / "provedor-cancelamento-pedRegEvento-signed.xml";
    GravarArquivo(arquivo, pedido);
    auto v =
        Rodar("xmllint", {"--noout", "--nonet", "--schema", SchemaOficial("pedRegEvento_v1.01.xsd"), arquivo.string()});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    // xmlsec1 needs to be told that Id on infPedReg is an identifier. With no DTD to declare it,
    // the signature's reference to that element could not be resolved and verification would fail
    // even for a good signature.
    auto s =
        Rodar("xmlsec1", {"--verify", "--trusted-pem", Pki("ca.pem"), "--id-attr:Id", "infPedReg", arquivo.string()});
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    EXPECT_TRUE(r.Sucesso) << (r.Erros.Count() ? r.Erros.Items(0).Descricao : "");
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
    EXPECT_TRUE(r.Cancelada);
    EXPECT_EQ(r.DescSituacao, "Nota Cancelada");
    // The response drops the EVT prefix of the document's Id but keeps the sequence, whereas the
    // request's Id checked below has neither prefix nor sequence.
    EXPECT_EQ(r.IdEvento, kChave + "101101001");
    EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamento);
    EXPECT_EQ(r.nSeqEvento, 1);
    EXPECT_EQ(r.idNota, kChave);
    // The date shown is the processing time, 10:12:13, not the 10:11:12 at which the event was
    // requested.
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn:ss", r.Data), "2026-12-15 10:12:13");
    EXPECT_EQ(r.ArquivoRetorno, doc);
    EXPECT_EQ(r.InfEvento->pedRegEvento.Id, kChave + "101101");
    // The request and the event as received are kept.
    int pedidos = 0, eventos = 0;
    // Counting matches, instead of stopping at the first, also catches a document saved twice. The
    // request is named by key and code, the event by key, code and sequence.
    for (const auto& a : ArquivosEm(pasta / "ger")) {
        if (a.find(kChave + "101101-pedRegEvento") != std::string::npos) ++pedidos;
        if (a.find(kChave + "101101001-procEveNFSe") != std::string::npos) {
            ++eventos;
            EXPECT_EQ(LerArquivo(a), doc);
            EXPECT_EQ(r.NomeArq, a);  // the response names the file of the event it returned
        }
    }
    EXPECT_EQ(pedidos, 1);
    EXPECT_EQ(eventos, 1);
    // A later event whose reply brings no event names no file.
    transporte->respostas.push_back({400, R"({"erros":[{"codigo":"E1235","descricao":"Prazo expirado"}]})"});
    EXPECT_TRUE(Cancelar().NomeArq.empty());
}

// One scripted reply to a cancellation and what the response must then hold. The error codes are
// compared in order, and success is derived from that list being empty, so it has no field of its
// own.
struct CasoRegistro {
    const char* nome;
    TransporteRoteiro::Resposta resposta;
    std::vector<std::string> erros;
    bool cancelada;
    // A reply that could be understood gives eeRespondido, even when it is a refusal with status
    // 400. Empty, HTML or malformed content leaves the state at eeEnviado: the request went out
    // but its outcome is unknown.
    TEstadoEnvio estado;
};

TEST_F(Eventos, RespostasDoRegistro) {
    // The same request, code 101101, is sent for each row, so the outcome follows the event in the
    // reply: 105104 cancels the note, 105105 does not. A 200 status is not enough either, as the
    // empty and the malformed event both end in errors.
    const CasoRegistro casos[] = {
        {"cancelamento indeferido",
         {200, RespostaEvento(DocumentoEvento("105105", 2))},
         {},
         false,
         TEstadoEnvio::eeRespondido},
        {"cancelamento deferido",
         {200, RespostaEvento(DocumentoEvento("105104", 2))},
         {},
         true,
         TEstadoEnvio::eeRespondido},
        {"pedido recusado",
         {400, R"({"erros":[{"codigo":"E0840","descricao":"Prazo de cancelamento expirado"}]})"},
         {"E0840"},
         false,
         TEstadoEnvio::eeRespondido},
        {"evento vazio",
         {200, json{{"eventoXmlGZipB64", Gzip64("")}}.dump()},
         {"X211", "X999"},
         false,
         TEstadoEnvio::eeEnviado},
        {"pagina HTML", {502, "<html>Bad Gateway</html>"}, {"E9999", "X999"}, false, TEstadoEnvio::eeEnviado},
        {"evento ilegivel",
         {200, json{{"eventoXmlGZipB64", Gzip64("<evento><x></evento>")}}.dump()},
         {"X999"},
         false,
         TEstadoEnvio::eeEnviado},
    };
    // The rows share one component, so they also show that a response starts afresh: the refusal
    // that follows the granted cancellation must not still read as cancelled.
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        transporte->respostas.push_back(k.resposta);
        const auto& r = Cancelar();
        std::vector<std::string> erros;
        for (const auto& e : r.Erros) erros.push_back(e->Codigo);
        EXPECT_EQ(erros, k.erros);
        EXPECT_EQ(r.Sucesso, k.erros.empty());
        EXPECT_EQ(r.Cancelada, k.cancelada);
        EXPECT_EQ(r.DescSituacao, k.cancelada ? "Nota Cancelada" : "");
        EXPECT_EQ(r.EstadoEnvio, k.estado);
    }
}

TEST_F(Eventos, ChaveAusenteOuInvalidaNaoEnvia) {
    // The rows cover a missing key, one of blanks, one of 49 digits, which is one short, and text
    // that is no key at all and would alter the path if it were placed in the route.
    for (const std::string chave :
         {"", "   ", "3304557221122233300018100000000000462612000000004", "../../etc/passwd"}) {
        SCOPED_TRACE(chave);
        const auto& r = Cancelar(chave);
        ASSERT_EQ(r.Erros.Count(), 1);
        EXPECT_EQ(r.Erros.Items(0).Codigo, "X118");
        // The blank key counts as missing, like the empty one, and gets the same wording. The
        // other two share the code X118 but their text is not pinned here.
        if (chave.find_first_not_of(' ') == std::string::npos) {
            EXPECT_EQ(r.Erros.Items(0).Descricao, "Chave da NFSe não informada.");
        }
    }
    EXPECT_TRUE(transporte->recebidas.empty());
}

TEST_F(Eventos, DataDoPedidoSegueOFusoDoComponente) {
    // A reference into the component's settings, so the assignments below take effect on the next
    // cancellation.
    auto& fuso = c->Configuracoes().WebServices().TimeZoneConf;
    fuso.Modo = dfe::TTimeZoneConf::tzManual;
    fuso.TimeZoneStr = "-02:00";
    transporte->respostas.push_back({200, RespostaEvento(DocumentoEvento("101101", 1))});
    Cancelar();
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    const std::string pedido = platform::GzipDecompress(platform::Base64Decode(
        json::parse(transporte->recebidas[0].Corpo).at("pedidoRegistroEventoXmlGZipB64").get<std::string>()));
    // The zone changes the offset written, not the clock reading: 10:11:12 stays and -02:00
    // follows it.
    EXPECT_NE(pedido.find("<dhEvento>2026-12-15T10:11:12-02:00</dhEvento>"), std::string::npos) << pedido;

    // A zone that is not an offset sends nothing.
    fuso.TimeZoneStr = "Brasilia";
    const auto& r = Cancelar();
    EXPECT_EQ(transporte->recebidas.size(), 1u);
    ASSERT_GE(r.Erros.Count(), 1);
    EXPECT_NE(r.Erros.Items(0).Descricao.find("Fuso horário inválido"), std::string::npos)
        << r.Erros.Items(0).Descricao;

    // The zone is put back in the component and, separately, in the platform layer, which is set
    // by a free function and would otherwise carry the manual zone into later tests.
    fuso.Modo = dfe::TTimeZoneConf::tzSistema;
    fuso.TimeZoneStr.clear();
    platform::DefinirFusoHorario(platform::TModoFusoHorario::tzSistema, "");
}

// The one route of the events query: type and sequence. A query of all events or of one
// type is no route of the service and is refused before it leaves.
TEST_F(Eventos, RotasDaConsulta) {
    // The sequence is padded to three digits, so 7 becomes 007 and 12 becomes 012, while 0 and
    // 1000 fall outside the range and give X152. With no event type the answer is X153, whatever
    // the sequence.
    const struct {
        TtpEvento tipo;
        int seq;
        std::string fim;  // "" refused
        const char* codigo;
    } casos[] = {
        {TtpEvento::teCancelamento, 1, "/eventos/101101/001", ""},
        {TtpEvento::teCancelamento, 7, "/eventos/101101/007", ""},
        {TtpEvento::teConfirmacaoTomador, 12, "/eventos/203202/012", ""},
        {TtpEvento::teNenhum, 0, "", "X153"},
        {TtpEvento::teNenhum, 5, "", "X153"},
        {TtpEvento::teCancelamento, 0, "", "X152"},
        {TtpEvento::teCancelamento, 1000, "", "X152"},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.fim + k.codigo);
        // Requests pile up over the rows, so a refused query is recognised by the count standing
        // still, not by an empty list.
        const std::size_t antes = transporte->recebidas.size();
        // A refused query consumes no reply. Queuing one for it would leave it waiting for the
        // next row.
        if (!k.fim.empty()) transporte->respostas.push_back({200, R"({"eventos":[]})"});
        const auto& r = Consultar(k.tipo, k.seq);
        if (k.fim.empty()) {
            EXPECT_EQ(transporte->recebidas.size(), antes);
            ASSERT_EQ(r.Erros.Count(), 1);
            EXPECT_EQ(r.Erros.Items(0).Codigo, k.codigo);
            continue;
        }
        EXPECT_TRUE(r.Sucesso);
        EXPECT_EQ(transporte->recebidas.back().URL, "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChave + k.fim);
        EXPECT_EQ(transporte->recebidas.back().Metodo, "GET");
        EXPECT_TRUE(transporte->recebidas.back().Corpo.empty());
    }
}

TEST_F(Eventos, ConsultaLeAteOPrimeiroEventoVazio) {
    // Three events, the middle one with an empty archive. Reading stops there, so the third,
    // though well formed, must leave no trace.
    json eventos = json::array();
    eventos.push_back(
        {{"chaveAcesso", kChave}, {"tipoEvento", "101101"}, {"arquivoXml", Gzip64(DocumentoEvento("101101", 1))}});
    eventos.push_back({{"chaveAcesso", kChave}, {"tipoEvento", "105102"}, {"arquivoXml", ""}});
    eventos.push_back(
        {{"chaveAcesso", kChave}, {"tipoEvento", "105105"}, {"arquivoXml", Gzip64(DocumentoEvento("105105", 3))}});
    transporte->respostas.push_back(
        {200, json{{"dataHoraProcessamento", "2026-12-15T10:20:00-03:00"}, {"eventos", eventos}}.dump()});
    const auto& r = Consultar(TtpEvento::teCancelamento, 1);
    ASSERT_EQ(r.Erros.Count(), 2);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X203");
    EXPECT_EQ(r.Erros.Items(1).Descricao,
              "Erro de Conexão: o WebService não deu uma resposta válida; repita a consulta mais tarde.");
    // The empty event still gets its summary, taken from the JSON members beside the archive,
    // which is why there are two summaries but one event read.
    ASSERT_EQ(r.Resumos.Count(), 2);
    EXPECT_EQ(r.Resumos.Items(0).TipoDocumento, "Evento de Cancelamento de NFS-e");
    EXPECT_EQ(r.Resumos.Items(1).TipoEvento, "105102");
    // The first event is the one the response shows; the third was not read.
    EXPECT_EQ(r.IdEvento, kChave + "101101001");
    EXPECT_TRUE(r.Cancelada);
}

TEST_F(Eventos, ConsultaPorSequenciaDecodificaDuasVezes) {
    // The archive is gzipped, put in Base64 and then put in Base64 again, so the reader has to
    // peel off two layers before it can decompress.
    const std::string doc = DocumentoEvento("105105", 2);
    json eventos = json::array(
        {{{"chaveAcesso", kChave}, {"tipoEvento", "105105"}, {"arquivoXml", platform::Base64Encode(Gzip64(doc))}}});
    transporte->respostas.push_back({200, json{{"eventos", eventos}}.dump()});
    const auto& r = Consultar(TtpEvento::teCancelamentoIndeferido, 2);
    EXPECT_TRUE(r.Sucesso) << (r.Erros.Count() ? r.Erros.Items(0).Descricao : "");
    EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamentoIndeferido);
    EXPECT_EQ(r.nSeqEvento, 2);
    EXPECT_FALSE(r.Cancelada);
    EXPECT_EQ(r.ArquivoRetorno, doc);

    // An archive encoded only once is read all the same.
    eventos[0]["arquivoXml"] = Gzip64(doc);
    transporte->respostas.push_back({200, json{{"eventos", eventos}}.dump()});
    EXPECT_TRUE(Consultar(TtpEvento::teCancelamentoIndeferido, 2).Sucesso);
}

}  // namespace
