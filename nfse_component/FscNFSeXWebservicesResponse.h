#pragma once
// The outcome of every NFS-e web-service operation (one response object per operation,
// owned by the component), with its error, alert and summary lists, and the request
// records that queries, cancellations and events carry.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"
#include "platform/FscUtil.h"

namespace nfse_component {

using platform::TDateTime;

// ---------------------------------------------------------------------------
// Request records.

// What an NFS-e query asks for.
class TInfConsultaNFSe {
  public:
    nfse_model::TtpConsulta tpConsulta = nfse_model::TtpConsulta::tcPorNumero;
    nfse_model::TtpPeriodo tpPeriodo = nfse_model::TtpPeriodo::tpEmissao;
    nfse_model::TtpRetorno tpRetorno = nfse_model::TtpRetorno::trXml;
    std::string NumeroIniNFSe;
    std::string NumeroFinNFSe;
    std::string SerieNFSe;
    std::string NumeroLote;
    TDateTime DataInicial = 0;
    TDateTime DataFinal = 0;
    std::string CNPJPrestador;
    std::string IMPrestador;
    std::string CNPJTomador;
    std::string IMTomador;
    std::string CodigoVerificacao;
    std::string ChaveNFSe;
    std::int32_t Pagina = 1;
};

// The public-link query of municipal layouts.
class TInfConsultaLinkNFSe {
  public:
    TDateTime DtEmissao = 0;
    TDateTime Competencia = 0;
    std::string NumeroNFSe;
    std::string SerieNFSe;
    std::int32_t NumeroRps = 0;
    std::string SerieRps;
    std::string TipoRps;
    std::int32_t Pagina = 0;
    std::string CodigoVerificacao;
};

// A cancellation request of the municipal layouts (the national layout cancels with an event).
class TInfCancelamento {
  public:
    std::string NumeroNFSe;
    std::string SerieNFSe;
    std::string ChaveNFSe;
    TDateTime DataEmissaoNFSe = 0;
    std::string CodCancelamento;
    std::string MotCancelamento;
    std::string NumeroLote;
    std::int32_t NumeroRps = 0;
    std::string SerieRps;
    TDateTime DataEmisRps = 0;
    std::string NumeroNFSeSubst;
    std::string SerieNFSeSubst;
    std::string CodVerificacao;
    std::string email;
    std::string CodServ;
    std::int32_t CodMunicipio = 0;
    std::string tpCodigo;
};

// An event request, such as the cancellation of a national NFS-e.
class TpedRegEvento {
  public:
    std::string Id;  // built by the provider when it writes the request
    std::int32_t tpAmb = 0;
    std::string verAplic;
    TDateTime dhEvento = 0;
    std::string chNFSe;
    std::int32_t nPedRegEvento = 0;
    nfse_model::TtpEvento tpEvento = nfse_model::TtpEvento::teCancelamento;
    std::int32_t cMotivo = 0;
    std::string xMotivo;
    std::string chSubstituta;
};

class TInfEvento {
  public:
    std::string id;
    std::int32_t nSeqEvento = 0;
    std::int32_t nPedRegEvento = 0;
    std::string xMotivo;
    TpedRegEvento pedRegEvento;
};

// ---------------------------------------------------------------------------
// Error and alert entries.

class TNFSeEventoCollectionItem {
  public:
    std::string Codigo;  // the service's code or an X-code
    std::string Descricao;
    std::string Complemento;  // correction hint, shown in parentheses
};

class TNFSeEventoCollection : public platform::TFscObjectList<TNFSeEventoCollectionItem> {
  public:
    // Appends an entry with three empty texts and returns it.
    TNFSeEventoCollectionItem& New();
    // Appends an entry with the given texts and returns it.
    TNFSeEventoCollectionItem& Adicionar(std::string_view codigo, std::string_view descricao,
                                         std::string_view complemento = {});
    // True when an entry has this code.
    bool TemCodigo(std::string_view codigo) const;
};

// Adds the X802 alert of a file that could not be written: the path in the description,
// the reason in the complement.
void AlertarArquivoNaoGravado(TNFSeEventoCollection& alertas, std::string_view arquivo, std::string_view motivo);

// One document of a distribution query.
class TNFSeResumoCollectionItem {
  public:
    std::int32_t NSU = 0;
    TDateTime Data = 0;
    std::string ChaveAcesso;
    std::string TipoDocumento;
    std::string TipoEvento;
    std::string idNota;
    std::string NomeArq;
    std::int32_t nSeqEvento = 0;
    std::string IdEvento;
    nfse_model::TtpEvento tpEvento = nfse_model::TtpEvento::teCancelamento;
    std::string ArquivoXml;
};

class TNFSeResumoCollection : public platform::TFscObjectList<TNFSeResumoCollectionItem> {
  public:
    TNFSeResumoCollectionItem& New();
};

// ---------------------------------------------------------------------------
// Responses.

// How far the request of the last exchange got. Failures before the request left the
// program (no URL, an expired certificate, a connection or TLS handshake that failed)
// leave eeNaoEnviado: the service cannot have the request. eeEnviado means the request
// may have reached the service but no usable reply came back, so the outcome must be
// queried before anything is sent again. eeRespondido: a reply was received.
enum class TEstadoEnvio : std::uint8_t { eeNaoEnviado, eeEnviado, eeRespondido };

class TNFSeWebserviceResponse {
  public:
    TNFSeWebserviceResponse() = default;
    virtual ~TNFSeWebserviceResponse() = default;
    TNFSeWebserviceResponse(const TNFSeWebserviceResponse&) = delete;
    TNFSeWebserviceResponse& operator=(const TNFSeWebserviceResponse&) = delete;

    virtual void Clear();

    std::string Situacao;
    std::string DescSituacao;
    std::string NumeroLote;
    bool Sucesso = false;
    std::string NumeroNota;
    TDateTime Data = 0;
    bool Cancelada = false;
    std::string idNota;
    std::string NumeroRps;
    std::string ChaveAcesso;
    std::string Protocolo;
    std::string IdEvento;
    nfse_model::TtpEvento tpEvento = nfse_model::TtpEvento::teCancelamento;
    std::int32_t nSeqEvento = 0;
    std::string NomeArq;  // not reset by Clear
    TNFSeEventoCollection Alertas;
    TNFSeEventoCollection Erros;
    TNFSeResumoCollection Resumos;
    std::string XmlEnvio;
    std::string XmlRetorno;
    std::string ArquivoEnvio;
    std::string ArquivoRetorno;
    std::string HtmlRetorno;
    // Copies of the last exchange; not reset by Clear.
    std::string URL;
    std::string MetodoHttp;
    std::string CabecalhosHttp;
    // How far the last exchange got, and the HTTP status of its reply (0 when none).
    TEstadoEnvio EstadoEnvio = TEstadoEnvio::eeNaoEnviado;
    int HttpStatus = 0;
    // The provider read a reply of an HTTP error status as the service's own definitive
    // answer without errors (the national API's bare 404 "no such event"): not a failure.
    bool RespostaDefinitiva = false;

    const std::string& GetArquivoEnvio() const { return ArquivoEnvio; }
    void SetArquivoEnvio(std::string v) { ArquivoEnvio = std::move(v); }
    const std::string& GetArquivoRetorno() const { return ArquivoRetorno; }
    void SetArquivoRetorno(std::string v) { ArquivoRetorno = std::move(v); }
};

class TNFSeEmiteResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    std::int32_t MaxRps = 0;
    std::int32_t MinRps = 0;
    nfse_model::TmodoEnvio ModoEnvio = nfse_model::TmodoEnvio::meAutomatico;
    std::string ChaveNFSe;
    std::string NomeArqNFSe;
};

class TNFSeConsultaSituacaoResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
};

class TNFSeConsultaLoteRpsResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeConsultaLoteRpsResponse() { TNFSeConsultaLoteRpsResponse::Clear(); }
    void Clear() override;
    std::string CodigoVerificacao;
};

// A cancellation of the municipal layouts.
class TNFSeCancelamento {
  public:
    TDateTime DataHora = 0;
    std::string Pedido;
    std::string Sucesso;
    std::string Motivo;
};

class TNFSeConsultaNFSeporRpsResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeConsultaNFSeporRpsResponse() : Cancelamento(std::make_unique<TNFSeCancelamento>()) {}
    void Clear() override;
    std::string ChaveDPS;
    std::string Serie;
    std::string Tipo;
    std::string CodigoVerificacao;
    std::unique_ptr<TNFSeCancelamento> Cancelamento;
    std::string NumeroNotaSubstituida;
    // Created by the first Clear (the component always clears before use).
    std::unique_ptr<TInfConsultaNFSe> InfConsultaNFSe;
    std::string Link;
};

class TNFSeConsultaNFSeResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeConsultaNFSeResponse() { TNFSeConsultaNFSeResponse::Clear(); }
    void Clear() override;
    nfse_model::TMetodo Metodo = nfse_model::TMetodo::tmConsultarNFSe;
    // A new object after every Clear.
    std::unique_ptr<TInfConsultaNFSe> InfConsultaNFSe;
};

class TNFSeConsultaLinkNFSeResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeConsultaLinkNFSeResponse() { TNFSeConsultaLinkNFSeResponse::Clear(); }
    void Clear() override;
    nfse_model::TMetodo Metodo = nfse_model::TMetodo::tmConsultarLinkNFSe;
    std::unique_ptr<TInfConsultaLinkNFSe> InfConsultaLinkNFSe;
};

// A note cancelled by a municipal cancellation.
class TNotaCanceladaItem {
  public:
    std::string NumeroNota;
    std::string CodigoVerficacao;
    std::string InscricaoMunicipal;
};
using TNotasCanceladasCollection = platform::TFscObjectList<TNotaCanceladaItem>;

// The result of a municipal cancellation.
class TRetCancelamento {
  public:
    std::string Situacao;
    std::string Pedido;
    TDateTime DataHora = 0;
    TNotasCanceladasCollection NotasCanceladas;
};

class TNFSeCancelaNFSeResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeCancelaNFSeResponse() { TNFSeCancelaNFSeResponse::Clear(); }
    void Clear() override;
    std::int32_t Retorno = 0;
    std::unique_ptr<TInfCancelamento> InfCancelamento;
    std::unique_ptr<TRetCancelamento> RetCancelamento;
};

class TNFSeSubstituiNFSeResponse : public TNFSeCancelaNFSeResponse {
  public:
    // The content of the cancellation request that the substitution carries.
    std::string PedCanc;
};

class TNFSeGerarTokenResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    std::string Token;
    TDateTime DataExpiracao = 0;
};

class TNFSeAbreSessaoResponse : public TNFSeWebserviceResponse {};
class TNFSeFechaSessaoResponse : public TNFSeWebserviceResponse {};

class TNFSeEnviarEventoResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeEnviarEventoResponse() : InfEvento(std::make_unique<TInfEvento>()) {}
    void Clear() override;  // keeps InfEvento
    std::string idEvento;
    TDateTime DataRecebimento = 0;
    std::unique_ptr<TInfEvento> InfEvento;
};

class TNFSeConsultarEventoResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    std::string ChaveNFSe;
};

class TNFSeConsultarDFeResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    std::int32_t NSU = 0;
    std::string ChaveNFSe;
    std::string CNPJConsulta;
};

class TNFSeConsultarParamResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    nfse_model::TParamMunic tpParamMunic = nfse_model::TParamMunic::pmAliquota;
    std::int32_t CodigoMunicipio = 0;
    std::string CodigoServico;
    TDateTime Competencia = 0;
    std::string NumeroBeneficio;
    std::vector<std::string> Parametros;
};

class TNFSeConsultarSeqRpsResponse : public TNFSeWebserviceResponse {
  public:
    void Clear() override;
    std::string Serie;
    std::string TipoRps;
    std::string UltimoNumero;
    std::int32_t Sequencial = 0;
};

class TNFSeObterDANFSEResponse : public TNFSeWebserviceResponse {
  public:
    TNFSeObterDANFSEResponse() { TNFSeObterDANFSEResponse::Clear(); }
    void Clear() override;
    nfse_model::TMetodo Metodo = nfse_model::TMetodo::tmObterDANFSE;
    std::string ChaveNFSe;
};

// The message parameters a Preparar hook hands to the GerarMsgDados hook that writes
// the request.
class TNFSeParamsResponse {
  public:
    void Clear();
    std::string Xml;
    std::string NameSpaceMensagem;
    std::string PrefixoMensagem;
    std::string PrefixoRps;
    std::string AtributosNameSpace;
    std::string AtributosNameSpaceLote;
    std::string AtributoId;
    std::string AtributoVersao;
    std::string Versao;
    std::string Serie;
    std::string Motivo;
};

// One response object per operation, for the life of the component.
class TWebServices {
  public:
    TNFSeEmiteResponse GerarLote;
    TNFSeEmiteResponse Emite;
    TNFSeConsultaSituacaoResponse ConsultaSituacao;
    TNFSeConsultaLoteRpsResponse ConsultaLoteRps;
    TNFSeConsultaNFSeporRpsResponse ConsultaNFSeporRps;
    TNFSeConsultaNFSeResponse ConsultaNFSe;
    TNFSeConsultaLinkNFSeResponse ConsultaLinkNFSe;
    TNFSeCancelaNFSeResponse CancelaNFSe;
    TNFSeSubstituiNFSeResponse SubstituiNFSe;
    TNFSeGerarTokenResponse GerarToken;
    TNFSeEnviarEventoResponse EnviarEvento;
    TNFSeConsultarEventoResponse ConsultarEvento;
    TNFSeConsultarDFeResponse ConsultarDFe;
    TNFSeConsultarParamResponse ConsultarParam;
    TNFSeConsultarSeqRpsResponse ConsultarSeqRps;
    TNFSeObterDANFSEResponse ObterDANFSE;
};

}  // namespace nfse_component
