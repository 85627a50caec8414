// The event request text, validated with xmllint against the official schema, and the
// checks of keys, DPS identifiers, CNPJs and NSUs before they enter a route.
#include "national/PadraoNacional_Provider.h"

#include "platform/Exceptions.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace national;
using nfse_model::TtpEvento;

const std::string kChave = "33045572211905971000105000000000014625124504258429";

struct CasoEvento {
    const char* nome;
    TtpEvento tipo;
    const char* autor;
    int cMotivo;
    std::vector<std::string> trechos;
};

TEST(PedRegEvento, ValidoNoSchemaOficial) {
    const CasoEvento casos[] = {
        {"cancelamento",
         TtpEvento::teCancelamento,
         "11.905.971/0001-05",
         2,
         {"<CNPJAutor>11905971000105</CNPJAutor>",
          "<e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>2</cMotivo>"
          "<xMotivo>Erro de valor &amp; prazo</xMotivo></e101101>"}},
        {"substituicao",
         TtpEvento::teCancelamentoSubstituicao,
         "11905971000105",
         1,
         {"<cMotivo>01</cMotivo>", "<chSubstituta>" + kChave + "</chSubstituta>"}},
        {"confirmacao-tomador",
         TtpEvento::teConfirmacaoTomador,
         "123.456.789-09",
         0,
         {"<CPFAutor>12345678909</CPFAutor>", "<e203202><xDesc>Manifestação de NFS-e - Confirmação do Tomador</xDesc></e203202>"}},
    };
    auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "national";
    std::filesystem::create_directories(pasta);
    for (const auto& c : casos) {
        TDadosPedRegEvento d;
        d.verAplic = "Kovrinex 1.0";
        d.dhEvento = platform::EncodeDateTime(2026, 12, 11, 9, 15, 0);
        d.documentoAutor = c.autor;
        d.chNFSe = kChave;
        d.tpEvento = c.tipo;
        d.cMotivo = c.cMotivo;
        d.xMotivo = "Erro de valor & prazo";
        d.chSubstituta = kChave;
        std::string xml = GerarPedRegEvento(d);
        EXPECT_EQ(xml.find('\n'), std::string::npos);
        EXPECT_EQ(("PRE" + IdPedRegEvento(d)).size(), 59u);
        EXPECT_EQ(xml.find("nPedRegEvento"), std::string::npos);
        for (const auto& t : c.trechos) EXPECT_NE(xml.find(t), std::string::npos) << c.nome << ": " << t << "\n" << xml;
        auto arquivo = pasta / (std::string(c.nome) + "-pedRegEvento.xml");
        std::ofstream(arquivo, std::ios::binary) << xml;
        platform::ProcessRequest r;
        r.programa = "xmllint";
        r.argumentos = {"--noout", "--nonet", "--schema",
                        std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/pedRegEvento_v1.01.xsd",
                        arquivo.string()};
        auto res = platform::RunProcess(r);
        EXPECT_EQ(res.codigoSaida, 0) << c.nome << ": " << res.saida;
    }
}

TEST(PedRegEvento, RecusaChaveInvalidaEEventoNenhum) {
    TDadosPedRegEvento d;
    for (const std::string& chave :
         {std::string(), kChave.substr(1), kChave + "0", "../" + kChave.substr(3), kChave.substr(0, 49) + "A"}) {
        d.chNFSe = chave;
        EXPECT_THROW(GerarPedRegEvento(d), platform::EFscDFeException) << chave;
    }
    d.chNFSe = kChave;
    d.tpEvento = TtpEvento::teNenhum;
    EXPECT_THROW(GerarPedRegEvento(d), platform::EFscDFeException);
}

TEST(ValoresDeRota, FormasAceitas) {
    struct {
        bool (*f)(std::string_view);
        std::string valor;
        bool ok;
    } casos[] = {
        {ChaveNFSeValida, kChave, true},
        {ChaveNFSeValida, kChave.substr(0, 49), false},
        {ChaveNFSeValida, kChave.substr(0, 49) + "/", false},
        {IdDPSValido, "DPS330455721190597100010500333000000000000006", true},
        {IdDPSValido, "DPS33045572119059710001050033300000000000000", false},
        {IdDPSValido, "dps330455721190597100010500333000000000000006", false},
        {IdDPSValido, "DPS33045572119059710001050033300000000000000%", false},
        {CNPJValido, "11905971000105", true},
        {CNPJValido, "11.905.971/0001-05", false},
    };
    for (const auto& c : casos) EXPECT_EQ(c.f(c.valor), c.ok) << c.valor;
    EXPECT_TRUE(NSUValido(0));
    EXPECT_FALSE(NSUValido(-1));
}

}  // namespace

#include "platform/Codec.h"

namespace {

TEST(Empacotamento, IdaEVoltaGzipEZlib) {
    const std::string xml = "<DPS>\r\n<infDPS>a\nb\rc</infDPS></DPS>";
    std::string b64 = EmpacotarXml(xml);
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    EXPECT_EQ(platform::GzipDecompress(platform::Base64Decode(b64)), "<DPS><infDPS>abc</infDPS></DPS>");
    EXPECT_EQ(DesempacotarXml(b64), "<DPS><infDPS>abc</infDPS></DPS>");
    EXPECT_EQ(DesempacotarXml(platform::Base64Encode(platform::ZlibCompress("<x/>"))), "<x/>");
    EXPECT_EQ(DesempacotarXml(platform::Base64Encode(b64), 2), "<DPS><infDPS>abc</infDPS></DPS>");
}

TEST(Empacotamento, LimiteDeDescompactacao) {
    std::string grande(1u << 20, 'a');
    std::string b64 = platform::Base64Encode(platform::GzipCompress(grande));
    EXPECT_THROW(DesempacotarXml(b64, 1, 1000), platform::EFscException);
    EXPECT_EQ(DesempacotarXml(b64, 1, grande.size()).size(), grande.size());
    EXPECT_THROW(DesempacotarXml("não é base64!"), platform::EFscException);
}

TEST(Empacotamento, EscapesViramColchetes) {
    EXPECT_EQ(TrocarEscapesPorColchetes("<a>&amp;lt;b&amp;gt; &lt;c&gt; &amp;</a>"), "<a>[b] [c] &amp;</a>");
}

TEST(Mensagens, ChavesEGrafias) {
    struct {
        const char* json;
        std::vector<std::string> erros, alertas;
    } casos[] = {
        {R"({"Erros":[{"Codigo":"E1","Descricao":"d1"}],"erros":[{"codigo":"E2","descricao":"d2"}]})",
         {"E1 d1", "E2 d2"},
         {}},
        {R"({"erro":{"Codigo":"","codigo":"E3","descricao":"d3","complemento":"c"}})", {"E3 d3"}, {}},
        {R"({"erros":[{"descricao":"sem codigo"}],"alertas":[{"codigo":"A1","descricao":"x"}]})", {}, {"A1 x"}},
        {R"({"Alertas":{"Codigo":"A2","Descricao":"y"},"chaveAcesso":"1"})", {}, {"A2 y"}},
        {"<html>502</html>", {}, {}},
    };
    for (const auto& c : casos) {
        auto m = ExtrairMensagens(c.json);
        std::vector<std::string> e, a;
        for (const auto& x : m.Erros) e.push_back(x.Codigo + " " + x.Descricao);
        for (const auto& x : m.Alertas) a.push_back(x.Codigo + " " + x.Descricao);
        EXPECT_EQ(e, c.erros) << c.json;
        EXPECT_EQ(a, c.alertas) << c.json;
        EXPECT_EQ(m.Sucesso(), c.erros.empty());
    }
}

TEST(Mensagens, RespostaQueNaoEJsonViraE9999) {
    for (const std::string& r : {std::string("<html><body>502 Bad Gateway</body></html>"), std::string()}) {
        auto m = ExtrairMensagens(TratarRespostaNaoJson(r));
        ASSERT_EQ(m.Erros.size(), 1u) << r;
        EXPECT_EQ(m.Erros[0].Codigo, "E9999");
        EXPECT_EQ(m.Erros[0].Descricao, r);
    }
    EXPECT_EQ(TratarRespostaNaoJson(" {\"a\":1} "), " {\"a\":1} ");
    EXPECT_EQ(TratarRespostaNaoJson("%PDF-1.4 ..."), "%PDF-1.4 ...");
}

}  // namespace

namespace {

TEST(Rotas, TabelaEValoresRecusados) {
    const std::string id = "DPS330455721190597100010500333000000000000006";
    struct {
        std::string rota, esperado;
    } casos[] = {
        {RotaEmitir(), "/nfse"},
        {RotaConsultarDPS(id), "/dps/" + id},
        {RotaConsultarNFSe(kChave), "/nfse/" + kChave},
        {RotaEnviarEvento(kChave), "/nfse/" + kChave + "/eventos"},
        {RotaConsultarEventos(kChave, TtpEvento::teNenhum, 0), "/nfse/" + kChave + "/eventos"},
        {RotaConsultarEventos(kChave, TtpEvento::teCancelamento, 0), "/nfse/" + kChave + "/eventos/101101"},
        {RotaConsultarEventos(kChave, TtpEvento::teCancelamento, 12), "/nfse/" + kChave + "/eventos/101101/012"},
        {RotaDistribuicaoChave(kChave), "/NFSe/" + kChave + "/Eventos"},
        {RotaDistribuicaoNSU(0, ""), "/DFe/0"},
        {RotaDistribuicaoNSU(42, "11905971000105"), "/DFe/42?cnpjConsulta=11905971000105"},
        {RotaDANFSe(kChave), "/danfse/" + kChave},
    };
    for (const auto& c : casos) EXPECT_EQ(c.rota, c.esperado);
    EXPECT_THROW(RotaConsultarDPS("DPS1/../x"), platform::EFscDFeException);
    EXPECT_THROW(RotaConsultarNFSe(kChave.substr(0, 49) + "?"), platform::EFscDFeException);
    EXPECT_THROW(RotaDANFSe(""), platform::EFscDFeException);
    EXPECT_THROW(RotaDistribuicaoNSU(-1, ""), platform::EFscDFeException);
    EXPECT_THROW(RotaDistribuicaoNSU(1, "119059710001&x=1"), platform::EFscDFeException);
    EXPECT_THROW(RotaConsultarEventos(kChave, TtpEvento::teNenhum, 3), platform::EFscDFeException);
}

}  // namespace
