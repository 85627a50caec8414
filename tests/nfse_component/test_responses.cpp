// Web-service responses: what Clear resets, what it keeps, and the request records.
#include <gtest/gtest.h>

#include "nfse_component/FscNFSeXWebservicesResponse.h"

using namespace nfse_component;
using nfse_model::TmodoEnvio;
using nfse_model::TtpEvento;

namespace {

// Fills the response with values that differ from those expected after Clear, so the test can't
// pass on constructor defaults alone. Text marked "x" must be emptied, and text marked "mantido"
// must survive. A field added to the response needs a mark here and a check in ClearDaBase.
void Sujar(TNFSeWebserviceResponse& r) {
    r.Situacao = r.DescSituacao = r.NumeroLote = r.NumeroNota = r.idNota = "x";
    r.NumeroRps = r.ChaveAcesso = r.Protocolo = r.IdEvento = r.HtmlRetorno = "x";
    r.XmlEnvio = r.XmlRetorno = r.ArquivoEnvio = r.ArquivoRetorno = "x";
    r.URL = r.MetodoHttp = r.CabecalhosHttp = r.NomeArq = "mantido";
    r.Sucesso = r.Cancelada = true;
    r.Data = 5;
    r.tpEvento = TtpEvento::teBloqueioPorOficio;
    r.nSeqEvento = 3;
    r.EstadoEnvio = TEstadoEnvio::eeEnviado;
    r.HttpStatus = 500;
    // Three errors are added so that a Clear removing just one entry would still show in Count.
    for (int i = 0; i < 3; ++i) r.Erros.Adicionar("E" + std::to_string(i), "d");
    r.Alertas.Adicionar("A", "d", "c");
    r.Resumos.New().NSU = 4;
}

TEST(Responses, ClearDaBase) {
    TNFSeWebserviceResponse r;
    Sujar(r);
    r.Clear();
    for (const std::string* s :
         {&r.Situacao, &r.DescSituacao, &r.NumeroLote, &r.NumeroNota, &r.idNota, &r.NumeroRps, &r.ChaveAcesso,
          &r.Protocolo, &r.IdEvento, &r.HtmlRetorno, &r.XmlEnvio, &r.XmlRetorno, &r.ArquivoEnvio, &r.ArquivoRetorno})
        EXPECT_EQ(*s, "");
    // These four texts outlive Clear, so a caller that reuses the object sees the earlier values
    // until it assigns new ones.
    for (const std::string* s : {&r.URL, &r.MetodoHttp, &r.CabecalhosHttp, &r.NomeArq}) EXPECT_EQ(*s, "mantido");
    EXPECT_FALSE(r.Sucesso);
    EXPECT_FALSE(r.Cancelada);
    EXPECT_EQ(r.Data, 0);
    // The base resets to teCancelamento, unlike ConsultarEvento and ConsultaSituacao, which reset
    // to teNenhum.
    EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamento);
    EXPECT_EQ(r.nSeqEvento, 0);
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    EXPECT_EQ(r.HttpStatus, 0);
    EXPECT_EQ(r.Erros.Count(), 0);
    EXPECT_EQ(r.Alertas.Count(), 0);
    EXPECT_EQ(r.Resumos.Count(), 0);
}

// A new object and a cleared one are not equal, and both states are pinned here. ModoEnvio goes
// from meAutomatico to meLoteAssincrono, NSU from 0 to -1, and the record of ConsultaNFSeporRps
// from null to allocated, so Clear has to run before that record is used.
TEST(Responses, ValoresAntesEDepoisDoPrimeiroClear) {
    TWebServices ws;
    EXPECT_EQ(ws.Emite.ModoEnvio, TmodoEnvio::meAutomatico);
    EXPECT_EQ(ws.ConsultarDFe.NSU, 0);
    EXPECT_EQ(ws.ConsultaNFSeporRps.InfConsultaNFSe, nullptr);
    // These two records exist from construction and can be filled without a Clear first.
    ASSERT_NE(ws.ConsultaNFSe.InfConsultaNFSe, nullptr);
    ASSERT_NE(ws.EnviarEvento.InfEvento, nullptr);

    ws.Emite.Clear();
    ws.ConsultarDFe.Clear();
    ws.ConsultaNFSeporRps.Clear();
    EXPECT_EQ(ws.Emite.ModoEnvio, TmodoEnvio::meLoteAssincrono);
    EXPECT_EQ(ws.ConsultarDFe.NSU, -1);
    EXPECT_NE(ws.ConsultaNFSeporRps.InfConsultaNFSe, nullptr);
}

TEST(Responses, ClearDasDescendentes) {
    TWebServices ws;
    // Starts at the value the base Clear would leave, so finding teNenhum afterwards proves that
    // this class applies a reset of its own.
    ws.ConsultarEvento.tpEvento = TtpEvento::teCancelamento;
    ws.ConsultarEvento.ChaveNFSe = "k";
    ws.ConsultarEvento.nSeqEvento = 2;
    ws.ConsultarEvento.Clear();
    EXPECT_EQ(ws.ConsultarEvento.tpEvento, TtpEvento::teNenhum);
    EXPECT_EQ(ws.ConsultarEvento.ChaveNFSe, "");
    EXPECT_EQ(ws.ConsultarEvento.nSeqEvento, 0);

    ws.ConsultaSituacao.Clear();
    EXPECT_EQ(ws.ConsultaSituacao.tpEvento, TtpEvento::teNenhum);

    ws.ConsultarParam.Parametros = {"a"};
    ws.ConsultarParam.CodigoMunicipio = 7;
    ws.ConsultarParam.Clear();
    EXPECT_EQ(ws.ConsultarParam.tpParamMunic, nfse_model::TParamMunic::pmConvenio);
    EXPECT_EQ(ws.ConsultarParam.CodigoMunicipio, 0);
    EXPECT_TRUE(ws.ConsultarParam.Parametros.empty());

    // Starts from another method so that tmObterDANFSE can only come from Clear.
    ws.ObterDANFSE.Metodo = nfse_model::TMetodo::tmGerar;
    ws.ObterDANFSE.Clear();
    EXPECT_EQ(ws.ObterDANFSE.Metodo, nfse_model::TMetodo::tmObterDANFSE);
}

// Clear treats the two owned records differently. ConsultaNFSe ends with a blank one, so ChaveNFSe
// "k" is gone; EnviarEvento keeps its contents, so "chave" is still there and a caller reusing it
// must overwrite the old event data.
TEST(Responses, ClearRecriaOsRegistrosMasMantemOEvento) {
    TWebServices ws;
    const TInfConsultaNFSe* antes = ws.ConsultaNFSe.InfConsultaNFSe.get();
    ws.ConsultaNFSe.InfConsultaNFSe->ChaveNFSe = "k";
    ws.ConsultaNFSe.Clear();
    // ASSERT stops the test here, because the next line would dereference a null record.
    ASSERT_NE(ws.ConsultaNFSe.InfConsultaNFSe, nullptr);
    EXPECT_EQ(ws.ConsultaNFSe.InfConsultaNFSe->ChaveNFSe, "");
    (void)antes;

    ws.EnviarEvento.InfEvento->pedRegEvento.chNFSe = "chave";
    ws.EnviarEvento.Clear();
    EXPECT_EQ(ws.EnviarEvento.InfEvento->pedRegEvento.chNFSe, "chave");
}

// Pagina starts at 1 and not at 0, so a request that never sets it still carries a page number. A
// new event request defaults to teCancelamento, the same value a cleared base response holds.
TEST(Requisicoes, Padroes) {
    TInfConsultaNFSe c;
    EXPECT_EQ(c.Pagina, 1);
    EXPECT_EQ(c.tpRetorno, nfse_model::TtpRetorno::trXml);
    EXPECT_EQ(c.tpConsulta, nfse_model::TtpConsulta::tcPorNumero);
    TpedRegEvento p;
    EXPECT_EQ(p.tpEvento, TtpEvento::teCancelamento);
    EXPECT_EQ(p.nPedRegEvento, 0);
}

}  // namespace
