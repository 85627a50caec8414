// The read-only operations of the national provider with scripted replies: DPS query,
// NFS-e by key, distribution, municipal parameters and the DANFSe download.
#include "test_national_provider_apoio.h"

#include "nfse_component/FscNFSeXNotasFiscais.h"

#include <nlohmann/json.hpp>

namespace {

using namespace national::teste;
using nfse_model::TParamMunic;
using json = nlohmann::json;

// The signed NFS-e that the key query and the distribution both return. The tests compare it byte
// for byte with what the component keeps and saves, and expect note number 46 in it.
const std::string kAmostra = "nfse-1.00-prestador-cpf-signed.xml";
// A key of exactly 50 digits. The refused keys in this suite are empty, too short, or carry a path
// character.
const std::string kChave = "23140031100006672992383000000000004625120025708585";
// "DPS" followed by 42 digits, the only shape the query accepts before it builds the route.
// Anything else gives X126.
const std::string kIdDps = "DPS231400310000667299238300001000000000000046";
// The smallest body that starts with the PDF marker. The replies that must not be saved as a PDF
// are JSON or HTML, and a saved file is compared with this text in full.
const std::string kPdf = "%PDF-1.4\n1 0 obj<<>>endobj\ntrailer<<>>\n%%EOF\n";

// Keeps order and repeats, so comparing the result with a list checks how many errors there are
// and which came first. {"E9999", "X999"} fails if X999 comes first or if a third error is added.
std::vector<std::string> Codigos(const TNFSeEventoCollection& lista) {
    std::vector<std::string> r;
    for (const auto& e : lista) r.push_back(e->Codigo);
    return r;
}

// Each query helper clears the component's own response object, fills in the inputs, runs the
// operation and returns a reference to that object. A second call of the same helper therefore
// overwrites what an earlier reference shows, so read a result before asking again. The transport
// uses up one scripted reply per request; a request without a reply is still recorded before it
// throws, which is how the refusal tests can tell that nothing left.
class Consultas : public ProvedorNacionalTeste {
  protected:
    // Searches the whole temporary folder, so a test need not know which subfolder the provider
    // saves to. The length is checked first because the subtraction would wrap around for a path
    // shorter than the ending. The linked schema folders are not entered, as the recursive
    // iterator does not follow directory links by default.
    std::vector<std::string> ArquivosTerminadosEm(const std::string& fim) {
        std::vector<std::string> r;
        for (const auto& a : ArquivosEm(pasta))
            if (a.size() >= fim.size() && a.compare(a.size() - fim.size(), fim.size(), fim) == 0) r.push_back(a);
        return r;
    }
    // Goes through the component's general query, where the query type and the return type choose
    // the operation: by key, with the PDF itself as the reply body instead of JSON. The inputs are
    // set after Clear.
    const TNFSeConsultaNFSeResponse& ConsultarPdf(const std::string& chave) {
        auto& r = c->WebServices.ConsultaNFSe;
        r.Clear();
        r.InfConsultaNFSe->tpConsulta = nfse_model::TtpConsulta::tcPorChave;
        r.InfConsultaNFSe->tpRetorno = nfse_model::TtpRetorno::trPDF;
        r.InfConsultaNFSe->ChaveNFSe = chave;
        c->ConsultarNFSe();
        return r;
    }
    // An empty cnpj or chave means that the filter is not given. With a key the query becomes the
    // list of that note's events, and the NSU does not appear in the route.
    const TNFSeConsultarDFeResponse& Distribuicao(int nsu, const std::string& cnpj, const std::string& chave) {
        auto& r = c->WebServices.ConsultarDFe;
        r.Clear();
        r.NSU = nsu;
        r.CNPJConsulta = cnpj;
        r.ChaveNFSe = chave;
        provedor->ConsultarDFe();
        return r;
    }
    // Fills in the service code and the date for every type of parameter, although some routes use
    // neither. RotasDosParametros shows which inputs each type puts in its route.
    const TNFSeConsultarParamResponse& Parametros(TParamMunic tipo, int cidade, const std::string& beneficio = "") {
        auto& r = c->WebServices.ConsultarParam;
        r.Clear();
        r.tpParamMunic = tipo;
        r.CodigoMunicipio = cidade;
        r.CodigoServico = "01.07.00.001";
        // Becomes 2026-12-10T00:00:00 in the routes that carry a date.
        r.Competencia = platform::EncodeDate(2026, 12, 10);
        r.NumeroBeneficio = beneficio;
        provedor->ConsultarParam();
        return r;
    }
    // Saves under the same "-nfse.pdf" ending as the PDF query by key, so both tests look for
    // their file in the same way.
    const TNFSeObterDANFSEResponse& Danfse(const std::string& chave) {
        auto& r = c->WebServices.ObterDANFSE;
        r.Clear();
        r.ChaveNFSe = chave;
        provedor->ObterDANFSE();
        return r;
    }
};

TEST_F(Consultas, DPSPorIdentificador) {
    transporte->respostas.push_back(
        {200, json{{"dataHoraProcessamento", "2026-12-15T10:30:00-03:00"}, {"chaveAcesso", kChave}}.dump()});
    c->ConsultarDPSPorChave(kIdDps);
    // This reference stays bound to the component's response, so the loop further down sees each
    // new query through it without fetching it again.
    const auto& r = c->WebServices.ConsultaNFSeporRps;
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    EXPECT_EQ(transporte->recebidas[0].URL, "https://sefin.nfse.gov.br/SefinNacional/dps/" + kIdDps);
    EXPECT_EQ(transporte->recebidas[0].Metodo, "GET");
    EXPECT_TRUE(transporte->recebidas[0].Corpo.empty());
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.idNota, kChave);
    // The date keeps the clock time written in the reply: 10:30 with offset -03:00 is read as
    // 10:30, not as 13:30 UTC.
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd hh:nn", r.Data), "2026-12-15 10:30");

    // Only a reply with the service's own error list counts as answered. HTML, an empty body or a
    // missing key leaves the state at "sent", because the request went out but the reply settles
    // nothing, and X999 follows the specific code. Status 200 alone is not success.
    const struct {
        TransporteRoteiro::Resposta resposta;
        std::vector<std::string> erros;
        TEstadoEnvio estado;
    } casos[] = {
        {{404, R"({"erros":[{"codigo":"E0090","descricao":"DPS não encontrada"}]})"},
         {"E0090"},
         TEstadoEnvio::eeRespondido},
        {{502, "<html>proxy</html>"}, {"E9999", "X999"}, TEstadoEnvio::eeEnviado},
        {{200, ""}, {"X201", "X999"}, TEstadoEnvio::eeEnviado},
        // A reply without the key says nothing about the DPS.
        {{200, "{}"}, {"X203", "X999"}, TEstadoEnvio::eeEnviado},
        {{200, R"({"dataHoraProcessamento":"2026-12-15T10:30:00-03:00","chaveAcesso":""})"},
         {"X203", "X999"},
         TEstadoEnvio::eeEnviado},
    };
    // The successful query above left kChave in idNota, so finding it empty here also proves that
    // a new query drops the key of the one before.
    for (const auto& k : casos) {
        transporte->respostas.push_back(k.resposta);
        c->ConsultarDPSPorChave(kIdDps);
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(Codigos(r.Erros), k.erros);
        EXPECT_EQ(r.EstadoEnvio, k.estado);
        EXPECT_TRUE(r.idNota.empty());
    }
}

TEST_F(Consultas, IdentificadorDaDPSConferidoAntesDaRota) {
    // A null descricao means that only the code is checked. The last identifier ends in a slash,
    // which would add a segment to the route if it got through.
    const struct {
        const char* id;
        const char* descricao;
    } casos[] = {
        {"   ", "Chave da DPS não informada."},
        {"DPS123", "Identificador da DPS inválido: \"DPS123\". Informe \"DPS\" seguido de 42 dígitos."},
        {"DPS23140031000066729923830000100000000000004/", nullptr},
    };
    for (const auto& k : casos) {
        c->ConsultarDPSPorChave(k.id);
        const auto& r = c->WebServices.ConsultaNFSeporRps;
        // Exactly one error on every turn also shows that the errors of the previous call do not
        // pile up.
        ASSERT_EQ(r.Erros.Count(), 1) << k.id;
        EXPECT_EQ(r.Erros.Items(0).Codigo, "X126");
        if (k.descricao) {
            EXPECT_EQ(r.Erros.Items(0).Descricao, k.descricao);
        }
    }
    EXPECT_TRUE(transporte->recebidas.empty());
}

TEST_F(Consultas, NFSePorChave) {
    const std::string nfse = Amostra(kAmostra);
    // The same reply field may hold the packed XML or the XML as plain text. Both must lead to the
    // same note and the same file.
    const struct {
        const char* nome;
        std::string valor;
    } casos[] = {{"compactada", Gzip64(nfse)}, {"XML em texto", nfse}};
    // The list of notes is emptied on each turn, so the count of 1 below comes from this reply and
    // not from the turn before.
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        while (c->NotasFiscais().Count() > 0) c->NotasFiscais().Delete(0);
        transporte->respostas.push_back(
            {200, json{{"dataHoraProcessamento", "2026-12-15T10:30:00-03:00"}, {"nfseXmlGZipB64", k.valor}}.dump()});
        c->ConsultarNFSePorChave(kChave);
        const auto& r = c->WebServices.ConsultaNFSe;
        EXPECT_EQ(transporte->recebidas.back().URL, "https://sefin.nfse.gov.br/SefinNacional/nfse/" + kChave);
        EXPECT_EQ(transporte->recebidas.back().Metodo, "GET");
        EXPECT_TRUE(r.Sucesso) << (r.Erros.Count() ? r.Erros.Items(0).Descricao : "");
        EXPECT_EQ(r.Metodo, nfse_model::TMetodo::tmConsultarNFSePorChave);
        // The response keeps the unpacked NFS-e here, not the JSON that carried it.
        EXPECT_EQ(r.ArquivoRetorno, nfse);
        ASSERT_EQ(c->NotasFiscais().Count(), 1);
        const auto& nota = c->NotasFiscais().Items(0);
        EXPECT_TRUE(nota.Confirmada);
        EXPECT_EQ(nota.NFSe.infNFSe.nNFSe, "46");
        // The XML is signed, so the note and its file must hold it unchanged; reformatting it
        // could make the signature invalid.
        EXPECT_EQ(nota.XmlNfse, nfse);
        EXPECT_EQ(LerArquivo(nota.NomeArq), nfse);
    }
    // No NFS-e in the reply; a key that is not 50 digits never enters the route.
    transporte->respostas.push_back({200, R"({"nfseXmlGZipB64":""})"});
    c->ConsultarNFSePorChave(kChave);
    EXPECT_EQ(Codigos(c->WebServices.ConsultaNFSe.Erros), (std::vector<std::string>{"X203", "X999"}));
    // Taken after the last query that was meant to leave, so an equal count at the end shows that
    // none of the three bad keys reached the transport.
    const std::size_t enviados = transporte->recebidas.size();
    for (const std::string chave : {"", "2314003110000667299238300000000000462512002570858/", "abc"}) {
        c->ConsultarNFSePorChave(chave);
        EXPECT_EQ(Codigos(c->WebServices.ConsultaNFSe.Erros), (std::vector<std::string>{"X118"})) << chave;
    }
    EXPECT_EQ(transporte->recebidas.size(), enviados);
}

TEST_F(Consultas, PdfDaNotaSoQuandoARespostaEPdf) {
    transporte->respostas.push_back({200, kPdf});
    EXPECT_TRUE(ConsultarPdf(kChave).Sucesso);
    auto pdfs = ArquivosTerminadosEm(kChave + "-nfse.pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(LerArquivo(pdfs[0]), kPdf);
    // Removed so that the search after the failed query starts from no PDF at all; otherwise it
    // would find this one.
    fs::remove(pdfs[0]);

    transporte->respostas.push_back({404, R"({"erros":[{"codigo":"E404","descricao":"NFS-e não encontrada"}]})"});
    const auto& r = ConsultarPdf(kChave);
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(Codigos(r.Erros), (std::vector<std::string>{"E404"}));
    // Searches by the ending without the key, so a PDF saved under any name with that ending would
    // be caught.
    EXPECT_TRUE(ArquivosTerminadosEm("-nfse.pdf").empty());
}

TEST_F(Consultas, RotasDaDistribuicao) {
    // An NSU of 0 is valid and goes into the route. The CNPJ is added as a query parameter. When a
    // key is given it decides the route: NSU 12 with kChave gives the events of that note, and 12
    // is not in the URL.
    const struct {
        int nsu;
        const char* cnpj;
        std::string chave;
        std::string rota;
    } casos[] = {
        {0, "", "", "/DFe/0"},
        {12, "11222333000181", "", "/DFe/12?cnpjConsulta=11222333000181"},
        {12, "", kChave, "/NFSe/" + kChave + "/Eventos"},
    };
    for (const auto& k : casos) {
        // Finding no document is a successful answer with an empty list, not an error.
        transporte->respostas.push_back({200, R"({"StatusProcessamento":"NENHUM_DOCUMENTO_LOCALIZADO"})"});
        const auto& r = Distribuicao(k.nsu, k.cnpj, k.chave);
        EXPECT_EQ(transporte->recebidas.back().URL, "https://adn.nfse.gov.br/contribuintes" + k.rota);
        EXPECT_EQ(transporte->recebidas.back().Metodo, "GET");
        EXPECT_TRUE(r.Sucesso);
        EXPECT_EQ(r.Situacao, "NENHUM_DOCUMENTO_LOCALIZADO");
        EXPECT_EQ(r.Resumos.Count(), 0);
    }
    const std::size_t enviados = transporte->recebidas.size();
    EXPECT_FALSE(Distribuicao(-1, "", "").Sucesso);
    // Left unchecked, the text after "&" would become one more parameter of the URL.
    EXPECT_FALSE(Distribuicao(3, "11.222.333/0001-81&x=1", "").Sucesso);
    EXPECT_FALSE(Distribuicao(3, "", "123").Sucesso);
    EXPECT_EQ(transporte->recebidas.size(), enviados);
}

TEST_F(Consultas, DistribuicaoLeNotasEEventos) {
    // The note of the list with the provider's CPF, the series and the DPS number gets the NFS-e.
    auto& nota = c->NotasFiscais().New();
    // These three values are what ties the list's note to the NFS-e that arrives. The count of 1
    // after the query shows that the reply was placed in this note and no second one was added.
    nota.NFSe.Prestador.Identificacao.CNPJCPF = "06672992383";
    nota.NFSe.IdentificacaoRps.Serie = "00001";
    nota.NFSe.IdentificacaoRps.Numero = "46";
    const std::string nfse = Amostra(kAmostra);
    // The event's Id is "EVT", the 50-digit key, the type 101101 and the sequence 001. The
    // response drops the prefix, so IdEvento is expected as the key followed by 101101001.
    const std::string evento =
        "<evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"><infEvento Id=\"EVT" + kChave +
        "101101001\"><nSeqEvento>1</nSeqEvento><dhProc>2026-12-15T11:00:00-03:00</dhProc><pedRegEvento>"
        "<infPedReg Id=\"PRE" +
        kChave + "101101001\"><chNFSe>" + kChave +
        "</chNFSe></infPedReg></pedRegEvento>"
        "</infEvento></evento>";
    // One document is packed with gzip and the other with zlib, so both forms of compression have
    // to be recognised in the same batch.
    json lote = json::array();
    lote.push_back({{"NSU", 41}, {"ChaveAcesso", kChave}, {"TipoDocumento", "NFSE"}, {"ArquivoXml", Gzip64(nfse)}});
    lote.push_back({{"NSU", 42},
                    {"ChaveAcesso", kChave},
                    {"TipoDocumento", "EVENTO"},
                    {"TipoEvento", "101101"},
                    {"ArquivoXml", Zlib64(evento)}});
    transporte->respostas.push_back({200, json{{"StatusProcessamento", "DOCUMENTOS_LOCALIZADOS"},
                                               {"DataHoraProcessamento", "2026-12-15T11:05:00-03:00"},
                                               {"LoteDFe", lote}}
                                              .dump()});
    // The query asks from NSU 40, and the numbers expected below, 41 and 42, come from the
    // documents of the reply.
    const auto& r = Distribuicao(40, "", "");
    EXPECT_TRUE(r.Sucesso) << (r.Erros.Count() ? r.Erros.Items(0).Descricao : "");
    ASSERT_EQ(r.Resumos.Count(), 2);
    const auto& n = r.Resumos.Items(0);
    EXPECT_EQ(n.NSU, 41);
    EXPECT_TRUE(n.ArquivoXml.empty());  // the note and its file hold the NFS-e, once
    EXPECT_EQ(LerArquivo(n.NomeArq), nfse);
    ASSERT_EQ(c->NotasFiscais().Count(), 1);
    EXPECT_EQ(c->NotasFiscais().Items(0).XmlNfse, nfse);
    EXPECT_TRUE(c->NotasFiscais().Items(0).Confirmada);
    // The opposite of the note: an event gets no file, and its XML stays in the summary as the
    // only copy the response gives.
    const auto& e = r.Resumos.Items(1);
    EXPECT_EQ(e.NSU, 42);
    EXPECT_EQ(e.TipoEvento, "101101");
    EXPECT_EQ(e.IdEvento, kChave + "101101001");
    EXPECT_EQ(e.tpEvento, nfse_model::TtpEvento::teCancelamento);
    EXPECT_EQ(e.nSeqEvento, 1);
    EXPECT_EQ(e.idNota, kChave);
    EXPECT_TRUE(e.NomeArq.empty());
    EXPECT_EQ(e.ArquivoXml, evento);
    // The distribution reads events without cancelling anything.
    EXPECT_FALSE(r.Cancelada);
}

TEST_F(Consultas, RotasDosParametros) {
    // Each type takes only some of the inputs. The rate uses city, service and date; its history
    // drops the date; the agreement uses the city alone; the retentions skip the service; and a
    // benefit puts its own number where the service code would be.
    const struct {
        TParamMunic tipo;
        const char* beneficio;
        std::string rota;
    } casos[] = {
        {TParamMunic::pmAliquota, "", "/3304557/01.07.00.001/2026-12-10T00:00:00/aliquota"},
        {TParamMunic::pmHistoricoAliquota, "", "/3304557/01.07.00.001/historicoaliquotas"},
        {TParamMunic::pmConvenio, "", "/3304557/convenio"},
        {TParamMunic::pmRegimesEspeciais, "", "/3304557/01.07.00.001/2026-12-10T00:00:00/regimes_especiais"},
        {TParamMunic::pmRetencoes, "", "/3304557/2026-12-10T00:00:00/retencoes"},
        {TParamMunic::pmBeneficios, "33045570100001", "/3304557/33045570100001/2026-12-10T00:00:00/beneficio"},
    };
    for (const auto& k : casos) {
        transporte->respostas.push_back({200, R"({"mensagem":"ok"})"});
        const auto& r = Parametros(k.tipo, 3304557, k.beneficio);
        EXPECT_TRUE(r.Sucesso);
        EXPECT_EQ(transporte->recebidas.back().URL, "https://adn.nfse.gov.br/parametrizacao" + k.rota);
    }
    const std::size_t enviados = transporte->recebidas.size();
    // "1/../x" would climb out of the intended path, and 33045 has five digits where the accepted
    // code has seven. Both are refused before a request is made.
    EXPECT_FALSE(Parametros(TParamMunic::pmBeneficios, 3304557, "1/../x").Sucesso);
    EXPECT_FALSE(Parametros(TParamMunic::pmConvenio, 33045).Sucesso);
    EXPECT_EQ(transporte->recebidas.size(), enviados);
    EXPECT_EQ(national::FormatarCodigoServicoParam("0107"), "01.07");
}

TEST_F(Consultas, LinhasDosParametros) {
    // In this JSON library a braced list of pairs that start with a string becomes an object, and
    // one more pair of braces around it makes an array. The depth of the braces therefore decides
    // the shape of the reply, and the empty history needs json::array() because empty braces do
    // not make an array.
    const json resposta = {
        {"mensagem", "Parâmetros localizados"},
        {"aliquotas",
         {{"01.07.00.001",
           {{{"Incidencia", "Local"},
             {"Aliq", 2.5},
             {"DtIni", "2026-01-01T00:00:00"},
             {"DtFim", "2026-06-30T12:30:00"}}}}}},
        {"parametrosConvenio",
         {{"aderenteAmbienteNacional", 1},
          {"aderenteEmissorNacional", "1"},
          {"aderenteMAN", "0"},
          {"origCad", 2},
          {"permiteAproveitametoDeCreditos", true}}},
        {"retencoes",
         {{"artigoSexto",
           {{"habilitado", "1"}, {"historico", {{{"dataInicioVigencia", "2025-01-01"}, {"dataFimVigencia", ""}}}}}},
          {"retencoesMunicipais",
           {{{"descricao", "Construção"},
             {"dataInicioVigencia", "2025-02-01"},
             {"dataFimVigencia", "2025-12-31"},
             {"servicos", {{{"codigoCompleto", "070201"}, {"historico", json::array()}}}}}}},
          {"respTrib", {{{"tpInsc", 1}, {"insc", "11222333000181"}}}}}}};
    transporte->respostas.push_back({200, resposta.dump()});
    const auto& r = Parametros(TParamMunic::pmAliquota, 3304557);
    EXPECT_TRUE(r.Sucesso);
    // The whole list is compared, so order and label spelling count. A time of midnight is left
    // out (01/01/2026) while 12:30 is printed. An empty date still gives its label. The flags read
    // the same as number 1 or text "1". The service's empty history adds no line after its code.
    const std::vector<std::string> esperado = {
        "Mensagem: Parâmetros localizados",
        "Insidencia: Local",
        "Alíquota: 2.5",
        "Data Inicial: 01/01/2026",
        "Data Final: 30/06/2026 12:30:00",
        "Aderente ao Ambiente Nacional: 1 - Sim",
        "Aderente ao Emissor Nacional: 1 - Sim",
        "Aderente ao MAN: 0 - Não",
        "orig Cad: 2",
        "Permite Aproveitameto de Créditos: true",
        "Habilitado: 1",
        "Data Inicial: 01/01/2025",
        "Data Final: ",
        "Descrição: Construção",
        "Data Inicial: 01/02/2025",
        "Data Final: 31/12/2025",
        "Código: 070201",
        "Tipo Inscrição: 1",
        "Inscrição: 11222333000181",
    };
    EXPECT_EQ(r.Parametros, esperado);
}

// The special regimes of a service code and a benefit, each into its lines.
TEST_F(Consultas, LinhasDosRegimesEDoBeneficio) {
    // The regimes come in a list under the service code, and that code gets no line of its own.
    // The message is last in the reply but first among the lines.
    transporte->respostas.push_back(
        {200, R"({"regimesEspeciais":{"01.07.00.001":[{"codigo":6,"descricao":"Sociedade de Profissionais"}]},)"
              R"("mensagem":"Regimes especiais recuperados com sucesso."})"});
    // Checked in full before the benefit query, because both references point to the same response
    // object.
    const auto& regimes = Parametros(TParamMunic::pmRegimesEspeciais, 3304557);
    EXPECT_TRUE(regimes.Sucesso);
    EXPECT_EQ(regimes.Parametros, (std::vector<std::string>{"Mensagem: Regimes especiais recuperados com sucesso.",
                                                            "Regime Especial: 6 - Sociedade de Profissionais"}));
    // A null end date must give the same bare "Data Final: " line as an empty text does.
    transporte->respostas.push_back(
        {200, R"({"beneficio":{"numeroBeneficio":"33045570100001","tipoBeneficio":1,)"
              R"("dataInicioVigencia":"2025-01-01T00:00:00","dataFimVigencia":null},"mensagem":"ok"})"});
    const auto& beneficio = Parametros(TParamMunic::pmBeneficios, 3304557, "33045570100001");
    EXPECT_TRUE(beneficio.Sucesso);
    EXPECT_EQ(beneficio.Parametros,
              (std::vector<std::string>{"Mensagem: ok", "Número do Benefício: 33045570100001", "Tipo do Benefício: 1",
                                        "Data Inicial: 01/01/2025", "Data Final: "}));
}

TEST_F(Consultas, DanfseSalvoSoQuandoEPdf) {
    transporte->respostas.push_back({200, kPdf});
    const auto& r = Danfse(kChave);
    EXPECT_EQ(transporte->recebidas.back().URL, "https://adn.nfse.gov.br/danfse/" + kChave);
    EXPECT_EQ(transporte->recebidas.back().Metodo, "GET");
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.Metodo, nfse_model::TMetodo::tmObterDANFSE);
    auto pdfs = ArquivosTerminadosEm(kChave + "-nfse.pdf");
    ASSERT_EQ(pdfs.size(), 1u);
    EXPECT_EQ(LerArquivo(pdfs[0]), kPdf);
    // Cleared away so that each failing case below can demand that no PDF exists.
    fs::remove(pdfs[0]);

    // JSON without an error list gives X214 whatever the status, even 200. With a list, the
    // service's own code is reported instead. A body that is neither JSON nor PDF gives E9999 and
    // then X999.
    const struct {
        const char* nome;
        TransporteRoteiro::Resposta resposta;
        std::vector<std::string> erros;
    } casos[] = {
        {"404", {404, R"({"type":"about:blank","title":"Not Found","status":404})"}, {"X214"}},
        {"JSON sem erros", {200, R"({"dataHoraProcessamento":"2026-12-15T10:00:00"})"}, {"X214"}},
        {"JSON com erros", {400, R"({"erros":[{"codigo":"E1235","descricao":"Ambiente"}]})"}, {"E1235"}},
        {"HTML", {502, "<html>erro</html>"}, {"E9999", "X999"}},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        transporte->respostas.push_back(k.resposta);
        const auto& d = Danfse(kChave);
        EXPECT_FALSE(d.Sucesso);
        EXPECT_EQ(Codigos(d.Erros), k.erros);
        EXPECT_TRUE(ArquivosTerminadosEm("-nfse.pdf").empty());
    }
    // Both keys below must be stopped before the route is built; "../" in front of a valid key
    // would point it at another path.
    const std::size_t enviados = transporte->recebidas.size();
    EXPECT_EQ(Codigos(Danfse("").Erros), (std::vector<std::string>{"X118"}));
    EXPECT_EQ(Codigos(Danfse("../" + kChave).Erros), (std::vector<std::string>{"X118"}));
    EXPECT_EQ(transporte->recebidas.size(), enviados);
}

}  // namespace

namespace {

// Every value refused before anything is sent has an input code of its own, never the
// connection code X999, and the response says the request did not leave.
TEST_F(Consultas, RecusasDeEntradaNaoSaemENaoSaoErroDeConexao) {
    // Builds a complete cancellation from scratch on each call and lets the adjuster spoil one
    // field, so the refusal can only come from that field. The adjuster is a plain function
    // pointer, so only lambdas that capture nothing fit.
    auto evento = [&](void (*ajuste)(TpedRegEvento&)) -> const TNFSeWebserviceResponse& {
        auto& r = c->WebServices.EnviarEvento;
        r.Clear();
        auto& p = r.InfEvento->pedRegEvento;
        p = TpedRegEvento{};
        p.chNFSe = kChave;
        p.tpEvento = nfse_model::TtpEvento::teCancelamento;
        p.cMotivo = 1;
        p.xMotivo = "Erro na emissao";
        p.nPedRegEvento = 1;
        ajuste(p);
        provedor->EnviarEvento();
        return r;
    };
    // Returns the common base of the responses, so operations with different response types can
    // share one table.
    auto dps = [&](const std::string& id) -> const TNFSeWebserviceResponse& {
        c->ConsultarDPSPorChave(id);
        return c->WebServices.ConsultaNFSeporRps;
    };
    auto chave = [&](const std::string& ch) -> const TNFSeWebserviceResponse& {
        c->ConsultarNFSePorChave(ch);
        return c->WebServices.ConsultaNFSe;
    };
    using E = nfse_model::TtpEvento;
    // The operations are stored as functions so that each runs on its own turn of the loop and not
    // while the table is being built. They have to return references: a copy returned by value
    // would be gone before the checks read it.
    const struct {
        const char* nome;
        std::function<const TNFSeWebserviceResponse&()> operacao;
        const char* codigo;
        const char* trecho;  // of the description
    } casos[] = {{"DPS sem identificador", [&]() -> auto& {return dps("   ");
}
, "X126", "Chave da DPS não informada."
}  // namespace
, {"DPS com identificador curto", [&]() -> auto& {return dps("DPS123");
}
, "X126", "\"DPS123\""
}
, {"chave vazia", [&]() -> auto& {return chave("");
}
, "X118", "Chave da NFSe não informada."
}
, {"chave que não é de dígitos", [&]() -> auto& {return chave("abc");
}
, "X118", "\"abc\""
}
, {"PDF sem chave", [&]() -> auto& {return ConsultarPdf("");
}
, "X118", "não informada"
}
, {"DANFSe com caminho na chave", [&]() -> auto& {return Danfse("../" + kChave);
}
, "X118", "50 dígitos"
}
, {"NSU negativo", [&]() -> auto& {return Distribuicao(-1, "", "");
}
, "X150", "NSU inválido: -1."
}
, {"CNPJ com parâmetro a mais", [&]() -> auto& {return Distribuicao(3, "11.222.333/0001-81&x=1", "");
}
, "X151", "Informe 14 dígitos."
}
, {"distribuição com chave curta", [&]() -> auto& {return Distribuicao(3, "", "123");
}
, "X118", "\"123\""
}
, {"sequência acima de 999", [&]() -> auto& {return ConsultarEventos(kChave, E::teCancelamento, 1000);
}
, "X152", "entre 1 e 999"
}
, {"eventos com chave curta", [&]() -> auto& {return ConsultarEventos("123", E::teNenhum, 0);
}
, "X118", "\"123\""
}
, {"evento sem tipo", [&]() -> auto& {return evento([](TpedRegEvento& p) { p.tpEvento = E::teNenhum; });
}
, "X153", "Tipo de evento não informado."
}
, {"evento com chave curta", [&]() -> auto& {return evento([](TpedRegEvento& p) { p.chNFSe = "1"; });
}
, "X118", "\"1\""
}
, {"município de 3 dígitos", [&]() -> auto& {return Parametros(TParamMunic::pmConvenio, 123);
}
, "X155", "Código do município inválido: 123"
}
, {"benefício com letras", [&]() -> auto& {return Parametros(TParamMunic::pmBeneficios, 3304557, "12a");
}
, "X156", "\"12a\""
}
,
}
;
for (const auto& k : casos) {
    SCOPED_TRACE(k.nome);
    const auto& r = k.operacao();
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    // Demands exactly one code, which also rules out an added X999. It is an assertion that stops
    // the test, because the next check reads the first error.
    ASSERT_EQ(Codigos(r.Erros), std::vector<std::string>{k.codigo});
    EXPECT_NE(r.Erros.Items(0).Descricao.find(k.trecho), std::string::npos) << r.Erros.Items(0).Descricao;
}
// A time zone of the settings that is not an offset stops the event as well.
auto& fuso = c->Configuracoes().WebServices().TimeZoneConf;
// In manual mode the offset is taken from the text of the settings, and "Brasilia" cannot be read
// as one.
fuso.Modo = dfe::TTimeZoneConf::tzManual;
fuso.TimeZoneStr = "Brasilia";
// The adjuster changes nothing, so the event itself passes the checks and X157 comes from the time
// zone alone.
const auto& r = evento([](TpedRegEvento&) {});
EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
EXPECT_EQ(Codigos(r.Erros), std::vector<std::string>{"X157"});
// Holds for the whole test: no reply was ever scripted, and even a request that failed for lack of
// one would have been recorded.
EXPECT_TRUE(transporte->recebidas.empty());
}

}  // namespace
