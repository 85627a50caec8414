// The national provider fed the bodies the real Sefin Nacional and ADN gave, as open
// libraries of the national layout recorded them, on the routes they were given on: each
// row reads one body through the provider and checks what that answer means. The bodies
// are copied as recorded; where the record shortens a value to "…" (a key, a packed
// document, a time), the row puts a real one of the same kind in its place.
#include "test_national_provider_apoio.h"

#include "nota_completa.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"

#include <nlohmann/json.hpp>

namespace {

using namespace national::teste;
using nfse_model::TParamMunic;
using nfse_model::TtpEvento;
using json = nlohmann::json;

// --- the recorded bodies -------------------------------------------------------------------

const char* const kE1 =
    R"({"tipoAmbiente":2,"versaoAplicativo":"SefinNacional_1.6.0","dataHoraProcessamento":"2026-05-01T05:24:44.7795203-03:00","idDPS":"DPS130260325451821700011700001100000000000001","erros":[{"Codigo":"E0160","Descricao":"No mes de competencia da NFS-e, a opcao de situacao perante o Simples Nacional, do prestador, informada na DPS nao esta de acordo com o cadastro Simples Nacional."}]})";
const char* const kE2 =
    R"({ "tipoAmbiente": 2, "versaoAplicativo": "SefinNacional_1.6.0", "dataHoraProcessamento": "2026-11-10T10:00:00-03:00", "erros": [{ "Codigo": "E1226", "Descricao": "Estrutura descompactada mal formada." }] })";
const char* const kE3 = "";
const char* const kE4 =
    R"({"tipoAmbiente":1,"versaoAplicativo":"SefinNacional_1.6.0","dataHoraProcessamento":"…","idDps":"DPS…","chaveAcesso":"…","nfseXmlGZipB64":"…","alertas":[]})";
const char* const kQ1 =
    R"({"tipoAmbiente": 2, "versaoAplicativo": "SefinNacional_1.6.0", "dataHoraProcessamento": "2026-08-07T21:58:58.0067623-03:00", "erro": {"codigo": "E2401", "descricao": "Chave de acesso não encontrada."}})";
const char* const kQ2 =
    R"({"tipoAmbiente": 0, "dataHoraProcessamento": "2026-08-07T21:58:57.9699743-03:00", "erro": {"codigo": "E2404", "descricao": "Não foi gerada uma NFS-e com o identificador de DPS informado."}})";
const char* const kEV1 =
    R"({"dataHoraProcessamento":"2026-08-04T07:13:04.3397841-03:00","tipoAmbiente":1,"versaoAplicativo":"SefinNacional_1.6.0","eventos":[{"chaveAcesso":"…","tipoEvento":101101,"numeroPedidoRegistroEvento":1,"dataHoraRecebimento":"2026-08-03T07:31:39.737","arquivoXml":"…"}]})";
const char* const kEV2 =
    R"({ "dataHoraProcessamento": "2026-09-20T23:42:49-03:00", "tipoAmbiente": 1, "versaoAplicativo": "SefinNacional_1.6.0" })";
const char* const kEV3 =
    R"({"tipoAmbiente":1,"versaoAplicativo":"…","dataHoraProcessamento":"…","eventoXmlGZipB64":"…"})";
const char* const kEV4 = "";
const char* const kEV6 =
    R"({"tipoAmbiente": 1, "versaoAplicativo": "SefinNacional_1.6.0", "dataHoraProcessamento": "2026-10-16T10:00:00-03:00", "erro": [{"codigo": "E1831", "descricao": "O evento não pode ser recepcionado pois a NFS-e indicada não existe no ADN."}]})";
const char* const kD1 =
    R"({"StatusProcessamento": "NENHUM_DOCUMENTO_LOCALIZADO", "LoteDFe": [], "Alertas": [], "Erros": [{"Mensagem": {}, "Codigo": "E2220", "Descricao": "Nenhum documento localizado - não existem documentos fiscais para o Contribuinte a partir do NSU informado."}], "TipoAmbiente": "HOMOLOGACAO", "VersaoAplicativo": "1.0.0.0", "DataHoraProcessamento": "2026-10-15T10:35:14.5687887-03:00"})";
const char* const kD2 =
    R"({"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[],"Alertas":[],"Erros":[{"Mensagem":{},"Codigo":"E2243","Descricao":"O CNPJ informado na consulta deve ter o mesmo CNPJ Base do Contribuinte solicitante."}],"TipoAmbiente":"PRODUCAO","VersaoAplicativo":"1.0.0.0","DataHoraProcessamento":"2026-10-15T11:00:00-03:00"})";
const char* const kP1 =
    R"({"parametrosConvenio":{"aderenteAmbienteNacional":1,"aderenteEmissorNacional":0,"situacaoEmissaoPadraoContribuintesRFB":1,"aderenteMAN":0,"permiteAproveitametoDeCreditos":true},"mensagem":"Parâmetros do convênio recuperados com sucesso."})";
const char* const kP2 =
    R"({"parametrosConvenio": null, "mensagem": "O convênio do o município <Teresina/PI> ainda não está ativo no Sistema Nacional da NFS-e"})";
const char* const kP3 =
    R"({"aliquotas": {"07.16.01.000": [{"Incidencia": "SIM", "Aliq": 5.00, "DtIni": "2025-12-24T00:00:00", "DtFim": null}]}, "mensagem": "Alíquotas recuperadas com sucesso."})";
const char* const kP4 =
    R"({"aliquotas": null, "mensagem": "Chamada mal formada. O código do serviço deve ser composto por nove dígitos."})";

// The NFS-e and the cancellation event that stand where the record shortened them.
const std::string kAmostraNFSe = "nfse-1.00-prestador-cpf-signed.xml";
const std::string kChaveNFSe = "23140031100006672992383000000000004625120025708585";
const std::string kIdDps = "DPS231400310000667299238300001000000000000046";
const std::string kAmostraEvento = "evento-1.01-unimake-cancelamento-registrado-compacto.xml";
const std::string kChaveEvento = "41069022248211664000126000000000003925126775998403";

// The body with each "…" of a shortened value replaced, in order.
std::string Preencher(std::string corpo, const std::vector<std::string>& valores) {
    for (const auto& v : valores) {
        const auto p = corpo.find("…");
        if (p == std::string::npos) break;
        corpo.replace(p, std::string("…").size(), v);
    }
    return corpo;
}

std::vector<std::string> Codigos(const TNFSeEventoCollection& lista) {
    std::vector<std::string> r;
    for (const auto& e : lista) r.push_back(e->Codigo);
    return r;
}

std::string Textos(const TNFSeEventoCollection& lista) {
    std::string r;
    for (const auto& e : lista) r += e->Codigo + " " + e->Descricao + "\n";
    return r;
}

class RespostasReais : public ProvedorNacionalTeste {
  protected:
    const TNFSeEmiteResponse& Emitir(const std::string& corpo, int status) {
        c->NotasFiscais().Clear();
        auto& nota = c->NotasFiscais().New();
        PreencherNota(nota.NFSe, false);
        nota.NFSe.IdentificacaoRps.Numero = "46";
        transporte->respostas.push_back({status, corpo});
        c->Emitir("46", nfse_model::TmodoEnvio::meUnitario, false);
        return c->WebServices.Emite;
    }
    const TNFSeEnviarEventoResponse& Cancelar(const std::string& corpo, int status) {
        transporte->respostas.push_back({status, corpo});
        return PedirCancelamento(kChaveEvento, "Erro na emissao da nota");
    }
    const TNFSeConsultarEventoResponse& Eventos(const std::string& corpo, int status) {
        transporte->respostas.push_back({status, corpo});
        return ConsultarEventos(kChaveEvento, TtpEvento::teCancelamento, 1);
    }
    const TNFSeConsultarDFeResponse& Distribuicao(const std::string& corpo, int status, const std::string& cnpj) {
        transporte->respostas.push_back({status, corpo});
        auto& r = c->WebServices.ConsultarDFe;
        r.Clear();
        r.NSU = 0;
        r.CNPJConsulta = cnpj;
        provedor->ConsultarDFe();
        return r;
    }
    const TNFSeConsultarParamResponse& Parametros(const std::string& corpo, int status, TParamMunic tipo,
                                                  const std::string& servico) {
        transporte->respostas.push_back({status, corpo});
        auto& r = c->WebServices.ConsultarParam;
        r.Clear();
        r.tpParamMunic = tipo;
        r.CodigoMunicipio = 2211001;
        r.CodigoServico = servico;
        r.Competencia = platform::EncodeDate(2026, 10, 1);
        provedor->ConsultarParam();
        return r;
    }
    std::string UltimaRota() const { return transporte->recebidas.empty() ? "" : transporte->recebidas.back().URL; }
};

// E1, E2: the service's refusal of the DPS, its codes and texts as they came; not a failure
// of the exchange. E3: the request was not read: nothing was issued, and the answer is no
// refusal of the note either (the note is asked about before anything goes again).
TEST_F(RespostasReais, Emissao) {
    const struct {
        const char* linha;
        const char* corpo;
        int status;
        std::vector<std::string> codigos;
        const char* descricao;
        TEstadoEnvio estado;
    } casos[] = {
        {"E1", kE1, 400, {"E0160"},
         "No mes de competencia da NFS-e, a opcao de situacao perante o Simples Nacional, do prestador, informada na "
         "DPS nao esta de acordo com o cadastro Simples Nacional.",
         TEstadoEnvio::eeRespondido},
        {"E2", kE2, 400, {"E1226"}, "Estrutura descompactada mal formada.", TEstadoEnvio::eeRespondido},
        {"E3", kE3, 415, {"X201", "X999"}, "WebService retornou um XML vazio.", TEstadoEnvio::eeEnviado},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.linha);
        const auto& r = Emitir(k.corpo, k.status);
        EXPECT_EQ(UltimaRota(), "https://sefin.nfse.gov.br/SefinNacional/nfse");
        EXPECT_EQ(Codigos(r.Erros), k.codigos) << Textos(r.Erros);
        ASSERT_GT(r.Erros.Count(), 0);
        EXPECT_EQ(r.Erros.Items(0).Descricao, k.descricao);
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.EstadoEnvio, k.estado);
        EXPECT_TRUE(r.NumeroNota.empty());
    }
}

// E4: issued: the NFS-e comes packed, with its key and number.
TEST_F(RespostasReais, EmissaoAutorizada) {
    const std::string nfse = Amostra(kAmostraNFSe);
    const auto& r = Emitir(Preencher(kE4, {"2026-12-15T10:12:13-03:00", kIdDps.substr(3), kChaveNFSe, Gzip64(nfse)}), 201);
    EXPECT_TRUE(r.Sucesso) << Textos(r.Erros);
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
    EXPECT_EQ(r.ChaveNFSe, kChaveNFSe);
    EXPECT_EQ(r.idNota, kIdDps);
    EXPECT_EQ(r.NumeroNota, "46");
    EXPECT_EQ(r.ArquivoRetorno, nfse);
}

// Q1, Q2: the service's own "not found" for a key and for a DPS identifier.
TEST_F(RespostasReais, ConsultasNaoEncontradas) {
    transporte->respostas.push_back({404, kQ1});
    c->ConsultarNFSePorChave(kChaveNFSe);
    const auto& q1 = c->WebServices.ConsultaNFSe;
    EXPECT_EQ(UltimaRota(), "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChaveNFSe);
    EXPECT_EQ(Codigos(q1.Erros), std::vector<std::string>{"E2401"}) << Textos(q1.Erros);
    EXPECT_EQ(q1.Erros.Items(0).Descricao, "Chave de acesso não encontrada.");
    EXPECT_TRUE(national::NaoEncontradoNoServico(q1));

    transporte->respostas.push_back({404, kQ2});
    c->ConsultarDPSPorChave(kIdDps);
    const auto& q2 = c->WebServices.ConsultaNFSeporRps;
    EXPECT_EQ(UltimaRota(), "https://sefin.nfse.gov.br/SefinNacional/dps/" + kIdDps);
    EXPECT_EQ(Codigos(q2.Erros), std::vector<std::string>{"E2404"}) << Textos(q2.Erros);
    EXPECT_EQ(q2.Erros.Items(0).Descricao, "Não foi gerada uma NFS-e com o identificador de DPS informado.");
    EXPECT_TRUE(national::NaoEncontradoNoServico(q2));
}

// EV1: the cancellation, its archive packed twice; EV3: the event alone, as the official
// description of the route gives it; EV2: the note has no such event, a definitive "not
// cancelled", neither an error nor a failure of the exchange.
TEST_F(RespostasReais, ConsultaDoCancelamento) {
    const std::string evento = Amostra(kAmostraEvento);
    const struct {
        const char* linha;
        std::string corpo;
        int status;
        bool cancelada;
    } casos[] = {
        {"EV1", Preencher(kEV1, {kChaveEvento, platform::Base64Encode(Gzip64(evento))}), 200, true},
        {"EV3", Preencher(kEV3, {"SefinNacional_1.6.0", "2026-08-04T07:13:04-03:00", Gzip64(evento)}), 200, true},
        {"EV2", kEV2, 404, false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.linha);
        const auto& r = Eventos(k.corpo, k.status);
        EXPECT_EQ(UltimaRota(), "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChaveEvento + "/eventos/101101/001");
        EXPECT_TRUE(r.Sucesso) << Textos(r.Erros);
        EXPECT_EQ(r.Erros.Count(), 0) << Textos(r.Erros);
        EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
        EXPECT_EQ(r.Cancelada, k.cancelada);
        EXPECT_EQ(r.DescSituacao, k.cancelada ? "Nota Cancelada" : "");
        if (k.cancelada) {
            EXPECT_EQ(r.IdEvento, kChaveEvento + "101101001");
            EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamento);
            EXPECT_EQ(r.idNota, kChaveEvento);
            EXPECT_EQ(r.ArquivoRetorno, evento);
        }
    }
}

// EV4, EV5: GET of the events route takes only POST, and a query by type alone is in no
// official description: neither is ever asked; the request is refused before it leaves.
TEST_F(RespostasReais, RotasDeEventosQueOServicoNaoTem) {
    transporte->respostas.push_back({405, kEV4});
    for (const auto& [tipo, seq] : std::vector<std::pair<TtpEvento, int>>{
             {TtpEvento::teNenhum, 0}, {TtpEvento::teNenhum, 3}, {TtpEvento::teCancelamento, 0}}) {
        const auto& r = ConsultarEventos(kChaveEvento, tipo, seq);
        EXPECT_FALSE(r.Sucesso);
        ASSERT_EQ(r.Erros.Count(), 1);
        EXPECT_EQ(r.Erros.Items(0).Codigo, tipo == TtpEvento::teNenhum ? "X153" : "X152");
        EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    }
    EXPECT_TRUE(transporte->recebidas.empty());
}

// EV6: the refusal of an event, `erro` an array in lower case: the service's refusal,
// which cancels nothing.
TEST_F(RespostasReais, EventoRecusado) {
    const auto& r = Cancelar(kEV6, 400);
    EXPECT_EQ(UltimaRota(), "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChaveEvento + "/eventos");
    EXPECT_EQ(Codigos(r.Erros), std::vector<std::string>{"E1831"}) << Textos(r.Erros);
    EXPECT_EQ(r.Erros.Items(0).Descricao, "O evento não pode ser recepcionado pois a NFS-e indicada não existe no ADN.");
    EXPECT_TRUE(r.Erros.Items(0).Complemento.empty());
    EXPECT_FALSE(r.Sucesso);
    EXPECT_FALSE(r.Cancelada);
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
}

// D1: nothing new from that NSU; D2: the ADN refuses a query of another company's CNPJ.
// Both the ADN's own answers, no documents, no failure of the exchange.
TEST_F(RespostasReais, Distribuicao) {
    const auto& d1 = Distribuicao(kD1, 404, "");
    EXPECT_EQ(UltimaRota(), "https://adn.nfse.gov.br/contribuintes/DFe/0");
    EXPECT_EQ(d1.Situacao, "NENHUM_DOCUMENTO_LOCALIZADO");
    EXPECT_EQ(d1.Resumos.Count(), 0);
    EXPECT_EQ(Codigos(d1.Erros), std::vector<std::string>{"E2220"}) << Textos(d1.Erros);
    EXPECT_EQ(d1.EstadoEnvio, TEstadoEnvio::eeRespondido);

    const auto& d2 = Distribuicao(kD2, 400, "39847728000199");
    EXPECT_EQ(UltimaRota(), "https://adn.nfse.gov.br/contribuintes/DFe/0?cnpjConsulta=39847728000199");
    EXPECT_EQ(d2.Resumos.Count(), 0);
    EXPECT_EQ(Codigos(d2.Erros), std::vector<std::string>{"E2243"}) << Textos(d2.Erros);
    EXPECT_EQ(d2.Erros.Items(0).Descricao,
              "O CNPJ informado na consulta deve ter o mesmo CNPJ Base do Contribuinte solicitante.");
    EXPECT_EQ(d2.EstadoEnvio, TEstadoEnvio::eeRespondido);
}

// P1, P3: the agreement and the rate, read into lines; P2, P4: the value null and the reason
// in `mensagem`: the service's definitive answer in its own words, never a failure of the
// exchange nor a "try later".
TEST_F(RespostasReais, ParametrosMunicipais) {
    const struct {
        const char* linha;
        const char* corpo;
        int status;
        TParamMunic tipo;
        const char* servico;
        std::string rota;
        std::vector<std::string> linhas;  // lines expected among the parameters
        const char* recusa;               // the service's reason, "" when it answered
    } casos[] = {
        {"P1", kP1, 200, TParamMunic::pmConvenio, "", "/parametrizacao/2211001/convenio",
         {"Mensagem: Parâmetros do convênio recuperados com sucesso.", "Aderente ao Ambiente Nacional: 1 - Sim",
          "Aderente ao Emissor Nacional: 0 - Não", "Aderente ao MAN: 0 - Não",
          "Permite Aproveitameto de Créditos: true"},
         ""},
        {"P2", kP2, 404, TParamMunic::pmConvenio, "", "/parametrizacao/2211001/convenio", {},
         "O convênio do o município <Teresina/PI> ainda não está ativo no Sistema Nacional da NFS-e"},
        {"P3", kP3, 200, TParamMunic::pmAliquota, "071601000",
         "/parametrizacao/2211001/07.16.01.000/2026-10-01T00:00:00/aliquota",
         {"Mensagem: Alíquotas recuperadas com sucesso.", "Insidencia: SIM", "Alíquota: 5.0",
          "Data Inicial: 24/12/2025", "Data Final: "},
         ""},
        {"P4", kP4, 400, TParamMunic::pmAliquota, "071601",
         "/parametrizacao/2211001/07.16.01/2026-10-01T00:00:00/aliquota", {},
         "Chamada mal formada. O código do serviço deve ser composto por nove dígitos."},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.linha);
        const auto& r = Parametros(k.corpo, k.status, k.tipo, k.servico);
        EXPECT_EQ(UltimaRota(), "https://adn.nfse.gov.br" + k.rota);
        EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
        for (const auto& l : k.linhas)
            EXPECT_NE(std::find(r.Parametros.begin(), r.Parametros.end(), l), r.Parametros.end()) << l;
        if (*k.recusa) {
            EXPECT_FALSE(r.Sucesso);
            EXPECT_EQ(Codigos(r.Erros), std::vector<std::string>{"X215"}) << Textos(r.Erros);
            ASSERT_EQ(r.Erros.Count(), 1);
            EXPECT_EQ(r.Erros.Items(0).Descricao, k.recusa);
            EXPECT_EQ(Textos(r.Erros).find("mais tarde"), std::string::npos);
        } else {
            EXPECT_TRUE(r.Sucesso) << Textos(r.Erros);
            EXPECT_EQ(r.Erros.Count(), 0);
        }
    }
}

}  // namespace
