// The national provider: the REST client of the national API, the provider that writes,
// signs, packs and posts the DPS and reads every reply, and the pieces that stand on
// their own (the event request text pedRegEvento, the checks of the values that enter a
// route or a file name, packing, message extraction).
#pragma once

#include "nfse_component/FscNFSeXProviderProprio.h"
#include "nfse_component/FscNFSeXWebserviceBase.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

#include <nlohmann/json_fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace national {

// The data of one event request.
struct TDadosPedRegEvento {
    int tpAmb = 2;
    std::string verAplic;
    platform::TDateTime dhEvento = 0;
    std::string documentoAutor;  // CNPJ or CPF of the emitter
    std::string chNFSe;          // access key, 50 characters
    bool cnpjComLetras = false;  // the environment's schema takes a CNPJ with letters
    nfse_model::TtpEvento tpEvento = nfse_model::TtpEvento::teCancelamento;
    int cMotivo = 0;
    std::string xMotivo;
    std::string chSubstituta;
    std::string versao = "1.01";
    std::string nameSpace = "http://www.sped.fazenda.gov.br/nfse";
};

// A value refused before it enters a route or a request: the framework's input code of
// the refusal (X118 key, X126 DPS identifier, X150 to X156) and its Portuguese text.
class EFscNFSeValorRecusado : public platform::EFscDFeException {
  public:
    EFscNFSeValorRecusado(std::string_view codigo, const std::string& mensagem)
        : platform::EFscDFeException(mensagem), Codigo(codigo) {}
    std::string Codigo;
};

// Checks before a value enters a route or a file name; each raises EFscNFSeValorRecusado
// with a clear message when the value does not have its form. With `letras` (an environment
// whose official schema takes an alphanumeric CNPJ) the CNPJ inside a key or identifier, and
// a CNPJ itself, may carry upper-case letters in its first 12 characters.
bool ChaveNFSeValida(std::string_view chave, bool letras = false);  // 50 digits
bool IdDPSValido(std::string_view id, bool letras = false);         // "DPS" + 42 digits
bool CNPJValido(std::string_view cnpj, bool letras = false);        // 14 digits
bool NSUValido(long long nsu);                                      // 0 or more
void ExigirChaveNFSe(std::string_view chave, bool letras = false);
void ExigirIdDPS(std::string_view id, bool letras = false);
// The text of the refusal of a key that ChaveNFSeValida refuses.
std::string TextoChaveInvalida(std::string_view chave, bool letras = false);

// The identifier of the request without "PRE": key + the six digits of the event code
// (56 characters).
std::string IdPedRegEvento(const TDadosPedRegEvento& dados);
// The whole request text, with XML declaration and no line breaks, ready to be
// signed on infPedReg. Raises for a key that is not 50 digits and for teNenhum.
std::string GerarPedRegEvento(const TDadosPedRegEvento& dados);

// --- routes of the national API; every value is checked first (raises when it is
// not of its form), so nothing from a reply or a note can change the path ---
std::string RotaEmitir();                               // "/nfse"
std::string RotaConsultarDPS(std::string_view idDps, bool letras = false);   // "/dps/" + Id
std::string RotaConsultarNFSe(std::string_view chave, bool letras = false);  // "/nfse/" + key
std::string RotaEnviarEvento(std::string_view chave, bool letras = false);   // "/nfse/" + key + "/eventos"
// One event of a note by its type and sequence (1 to 999): "/nfse/" + key + "/eventos/" + type
// + "/" + sequence in three digits. The service has no query of all events or of one type.
std::string RotaConsultarEventos(std::string_view chave, nfse_model::TtpEvento tipo, int nSeqEvento,
                                 bool letras = false);
std::string RotaDistribuicaoChave(std::string_view chave, bool letras = false);  // "/NFSe/" + key + "/Eventos"
std::string RotaDistribuicaoNSU(long long nsu, std::string_view cnpj, bool letras = false);
std::string RotaDANFSe(std::string_view chave, bool letras = false);  // "/danfse/" + key

// The Portuguese text of a schema error of libxml2 ("Element '{ns}pAliq': [facet 'pattern'] The
// value '10.00' is not accepted..."): the field by its Portuguese name and the value refused;
// the schema's own text is the error's detail.
std::string TextoDoErroDeSchema(std::string_view erro);

// --- packing of XML inside JSON ---
// Line breaks removed, gzip, standard Base64.
std::string EmpacotarXml(std::string_view xml);
// Base64 (decodificacoes times), then gzip or zlib by the data's header. The inflated
// text is limited to limite bytes: a larger reply raises instead of filling memory. One
// document is limited as the XML parser limits it.
inline constexpr std::size_t kLimiteDescompactado = platform::kLimiteDocumento;
// All the documents of one distribution (DFe) reply together, inflated: twice the largest
// single document, many times a real lot of 50 notes of some tens of kilobytes each.
inline constexpr std::size_t kLimiteLoteDFe = 2 * platform::kLimiteDocumento;
std::string DesempacotarXml(std::string_view base64, int decodificacoes = 1, std::size_t limite = kLimiteDescompactado);
// "&amp;lt;", "&amp;gt;", "&lt;", "&gt;" turned into "[" and "]", in that order.
std::string TrocarEscapesPorColchetes(std::string_view xml);

// --- messages of a reply ---
struct TMensagemNacional {
    std::string Codigo, Descricao, Complemento;
};
struct TMensagensNacionais {
    std::vector<TMensagemNacional> Erros, Alertas;
    bool Sucesso() const { return Erros.empty(); }
};
// The error keys "Erros", "erros", "erro", then the alert keys "Alertas", "alertas";
// each an array of messages or one message object; entries without a code are skipped.
// A text that is not JSON gives nothing (see TratarRespostaNaoJson).
TMensagensNacionais ExtrairMensagens(std::string_view json);
// A PDF or a JSON text unchanged; anything else (an HTML error page, an empty body)
// becomes the JSON object of one error E9999 whose description is the text received.
std::string TratarRespostaNaoJson(std::string_view resposta);
// The same extraction from an already parsed reply (nothing for a value that is not an object).
TMensagensNacionais ExtrairMensagens(const nlohmann::json& raiz);

// The route of a municipal-parameter query: "/parametrizacao/" + city + the kind's tail.
// The service code is regrouped 2.2.2.3 with dots, the competence written as a date-time at
// midnight ("2026-10-01T00:00:00").
// Raises for a city code that is not 7 digits and for a benefit number that is not digits.
std::string RotaConsultarParametros(int codigoMunicipio, nfse_model::TParamMunic tipo, std::string_view codigoServico,
                                    platform::TDateTime competencia, std::string_view numeroBeneficio);
// The service code as the parameter routes and replies name it ("01.07.00.001").
std::string FormatarCodigoServicoParam(std::string_view codigoServico);

// A reply that holds a PDF document (it starts with "%PDF-", blanks allowed before it).
bool EhPdf(std::string_view resposta);

// A response whose error list holds a code of the service itself (ours start with "X";
// E9999 stands for a reply that was not the service's JSON).
bool TemErroDoServico(const nfse_component::TNFSeWebserviceResponse& r);
// The service's own answer that what was asked for is not there: status 404 with an error
// of the service, and no sign of a failed exchange. A proxy's 404 page does not count.
bool NaoEncontradoNoServico(const nfse_component::TNFSeWebserviceResponse& r);

// --- the REST client of the national API: one object per exchange ---
class TFscNFSeXWebservicePadraoNacional : public nfse_component::TFscNFSeXWebserviceRest {
  public:
    TFscNFSeXWebservicePadraoNacional(nfse_component::TFscNFSeX& componente, nfse_model::TMetodo metodo,
                                      std::string url, std::string metodoHttp, std::string mimeType);

    // Every reply: a PDF or JSON unchanged, anything else the E9999 object.
    std::string TratarResposta(const std::string& retorno) override;
    // The replies are JSON: an XML error page is not a SOAP fault to raise, it becomes E9999.
    void VerificarErroHttp() override {}

    std::string ConsultarNFSePorRps(const std::string& cabecalho, const std::string& msg) override;
    std::string ConsultarNFSePorChave(const std::string& cabecalho, const std::string& msg) override;
    std::string GerarNFSe(const std::string& cabecalho, const std::string& msg) override;
    std::string EnviarEvento(const std::string& cabecalho, const std::string& msg) override;
    std::string ConsultarEvento(const std::string& cabecalho, const std::string& msg) override;
    std::string ConsultarDFe(const std::string& cabecalho, const std::string& msg) override;
    std::string ConsultarParam(const std::string& cabecalho, const std::string& msg) override;
    std::string ObterDANFSE(const std::string& cabecalho, const std::string& msg) override;

  private:
    std::string Enviar(const std::string& msg);
};

// --- the national provider ---
class TFscNFSeProviderPadraoNacional : public nfse_component::TFscNFSeProviderProprio {
  public:
    using TFscNFSeProviderProprio::TFscNFSeProviderProprio;

    std::string Rota;  // appended to the operation's URL
    std::string MetodoHTTP = "POST";
    std::string ChaveEvento;     // key of the note whose event is being sent

    void Configuracao() override;
    std::unique_ptr<nfse_model::TNFSeWClass> CriarGeradorXml(nfse_model::TNFSe& nota) override;
    std::unique_ptr<nfse_model::TNFSeRClass> CriarLeitorXml(nfse_model::TNFSe& nota) override;
    std::unique_ptr<nfse_component::TFscNFSeXWebservice> CriarClienteWebservice(nfse_model::TMetodo metodo) override;
    void ValidarSchema(nfse_component::TNFSeWebserviceResponse& resposta, nfse_model::TMetodo metodo) override;
    std::string AjustarMensagemEnvio(const std::string& mensagem, nfse_model::TMetodo metodo) override;
    std::string ObterPathSchemas() override;
    // Whether the official schema set of the environment in use takes an alphanumeric CNPJ
    // (its TSCNPJ pattern); without a readable set, what the published sets say: restricted
    // production takes one, production does not.
    bool CNPJComLetrasAceito();
    // A reply that says nothing of what became of the request is a communication outcome
    // (X999, eeEnviado), never a rejection; an event that did not succeed cancels nothing.
    void ClassificarRetorno(nfse_component::TNFSeWebserviceResponse& r) override;

    void PrepararEmitir(nfse_component::TNFSeEmiteResponse& r) override;
    void TratarRetornoEmitir(nfse_component::TNFSeEmiteResponse& r) override;
    void PrepararConsultaNFSeporRps(nfse_component::TNFSeConsultaNFSeporRpsResponse& r) override;
    void TratarRetornoConsultaNFSeporRps(nfse_component::TNFSeConsultaNFSeporRpsResponse& r) override;
    void PrepararConsultaNFSeporChave(nfse_component::TNFSeConsultaNFSeResponse& r) override;
    void TratarRetornoConsultaNFSeporChave(nfse_component::TNFSeConsultaNFSeResponse& r) override;
    void PrepararEnviarEvento(nfse_component::TNFSeEnviarEventoResponse& r) override;
    void TratarRetornoEnviarEvento(nfse_component::TNFSeEnviarEventoResponse& r) override;
    void PrepararConsultarEvento(nfse_component::TNFSeConsultarEventoResponse& r) override;
    void TratarRetornoConsultarEvento(nfse_component::TNFSeConsultarEventoResponse& r) override;
    void PrepararConsultarDFe(nfse_component::TNFSeConsultarDFeResponse& r) override;
    void TratarRetornoConsultarDFe(nfse_component::TNFSeConsultarDFeResponse& r) override;
    void PrepararConsultarParam(nfse_component::TNFSeConsultarParamResponse& r) override;
    void TratarRetornoConsultarParam(nfse_component::TNFSeConsultarParamResponse& r) override;
    void PrepararObterDANFSE(nfse_component::TNFSeObterDANFSEResponse& r) override;
    void TratarRetornoObterDANFSE(nfse_component::TNFSeObterDANFSEResponse& r) override;

    std::string RegimeEspecialTributacaoToStr(nfse_model::TnfseRegimeEspecialTributacao v) override;
    nfse_model::TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, std::string_view codigo) override;
    std::string RegimeEspecialTributacaoDescricao(nfse_model::TnfseRegimeEspecialTributacao v) override;

    // The error keys of a parsed reply into Erros, the alert keys into Alertas.
    virtual void ProcessarMensagensErros(nfse_component::TNFSeWebserviceResponse& r, const nlohmann::json& raiz);

  protected:
    // One event document (registration reply, events query, distribution) into the
    // response: IdEvento, nSeqEvento, Data, idNota, tpEvento, ArquivoRetorno; saved as
    // IdEvento + "-procEveNFSe", whose full name goes to NomeArq ("" when not written).
    // `recebido` is the XML as it came, `lido` the copy parsed.
    void LerEvento(nfse_component::TNFSeWebserviceResponse& r, const std::string& recebido, const std::string& lido);
    // A query's GET route: Rota, MetodoHTTP and the route kept as the request file.
    void DefinirConsulta(nfse_component::TNFSeWebserviceResponse& r, std::string rota);
    // Cancelada and DescSituacao by the event type just read.
    static void AplicarRegraCancelamento(nfse_component::TNFSeWebserviceResponse& r);
    // An NFS-e as it came into the note of the list with the DPS number it embeds (a new
    // note when none): the note keeps the XML as received, its model is read from the
    // copy with escaped brackets turned into square ones. Returns the note.
    nfse_component::TNotaFiscal& ReceberNFSe(const std::string& recebido, const std::string& lido,
                                             nfse_component::TNotaFiscal* nota);
};

// Registers the national provider with the provider factory for proPadraoNacional
// (called once at start-up; calling it again changes nothing).
void RegistrarProvedorNacional();

}  // namespace national
