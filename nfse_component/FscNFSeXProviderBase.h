#pragma once
// The provider base: the parameter objects of a provider with their defaults and the
// values of the services INI, the layout writer and reader, schema validation, the
// files of notes and events, and the one skeleton that every public operation follows.
//
// A provider is built in two steps because its configuration is virtual: construct it
// through TFscNFSeXProvider::Criar<T>(componente), which runs the most derived
// Configuracao (and so CarregarParams) before the provider is handed out.
#include <functional>
#include <memory>
#include <string>

#include "nfse_component/FscNFSeXInterface.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "nfse_component/FscNFSeXWebserviceBase.h"
#include "nfse_component/FscNFSeXWebservicesResponse.h"
#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscNFSeXLerXml.h"

namespace nfse_component {

class TFscNFSeX;
class TNotaFiscal;

class TFscNFSeXProvider : public IFscNFSeXProvider, public std::enable_shared_from_this<TFscNFSeXProvider> {
  public:
    // Raises EFscDFeException "Componente FscNFSeX não informado" without a component.
    explicit TFscNFSeXProvider(TFscNFSeX* componente);
    ~TFscNFSeXProvider() override = default;
    TFscNFSeXProvider(const TFscNFSeXProvider&) = delete;
    TFscNFSeXProvider& operator=(const TFscNFSeXProvider&) = delete;

    template <class T, class... Args>
    static std::shared_ptr<T> Criar(TFscNFSeX* componente, Args&&... args) {
        auto p = std::make_shared<T>(componente, std::forward<Args>(args)...);
        p->Configuracao();
        return p;
    }

    // --- set-up ----------------------------------------------------------------
    virtual void Configuracao();
    virtual void CarregarParams();
    virtual std::string GerarAtributoId(const std::string& xml, const std::string& elemento,
                                        const std::string& nomeAtributoId);

    virtual std::unique_ptr<nfse_model::TNFSeWClass> CriarGeradorXml(nfse_model::TNFSe& nota) = 0;
    virtual std::unique_ptr<nfse_model::TNFSeRClass> CriarLeitorXml(nfse_model::TNFSe& nota) = 0;
    virtual std::unique_ptr<TFscNFSeXWebservice> CriarClienteWebservice(nfse_model::TMetodo metodo) = 0;

    virtual void ValidarSchema(TNFSeWebserviceResponse& resposta, nfse_model::TMetodo metodo);
    virtual std::string IncluirTagRps(const std::string& xml);
    virtual std::string GerarIdLote(const std::string& lote);
    virtual std::string GerarIdCancelamento(const std::string& a, const std::string& b, const std::string& c);
    virtual std::string AjustarMensagemEnvio(const std::string& mensagem, nfse_model::TMetodo metodo);
    // After the reply step of an operation (and its Sucesso), what the provider makes of
    // the outcome as a whole (a reply that says nothing of the request, say); nothing in
    // the base.
    virtual void ClassificarRetorno(TNFSeWebserviceResponse& resposta);

    // --- hooks (Preparar, GerarMsgDados, Assinar, TratarRetorno) -------------------
    virtual void PrepararEmitir(TNFSeEmiteResponse& r) = 0;
    virtual void GerarMsgDadosEmitir(TNFSeEmiteResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarEmitir(TNFSeEmiteResponse& r);
    virtual void TratarRetornoEmitir(TNFSeEmiteResponse& r) = 0;
    virtual void PrepararConsultaSituacao(TNFSeConsultaSituacaoResponse& r) = 0;
    virtual void GerarMsgDadosConsultaSituacao(TNFSeConsultaSituacaoResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultaSituacao(TNFSeConsultaSituacaoResponse& r);
    virtual void TratarRetornoConsultaSituacao(TNFSeConsultaSituacaoResponse& r) = 0;
    virtual void PrepararConsultaLoteRps(TNFSeConsultaLoteRpsResponse& r) = 0;
    virtual void GerarMsgDadosConsultaLoteRps(TNFSeConsultaLoteRpsResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultaLoteRps(TNFSeConsultaLoteRpsResponse& r);
    virtual void TratarRetornoConsultaLoteRps(TNFSeConsultaLoteRpsResponse& r) = 0;
    virtual void PrepararConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r) = 0;
    virtual void GerarMsgDadosConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r);
    virtual void TratarRetornoConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r) = 0;
    virtual void PrepararConsultaNFSe(TNFSeConsultaNFSeResponse& r) = 0;
    virtual void GerarMsgDadosConsultaNFSe(TNFSeConsultaNFSeResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultaNFSe(TNFSeConsultaNFSeResponse& r);
    virtual void TratarRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& r) = 0;
    virtual void PrepararConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse& r) = 0;
    virtual void GerarMsgDadosConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse& r);
    virtual void TratarRetornoConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse& r) = 0;
    virtual void PrepararCancelaNFSe(TNFSeCancelaNFSeResponse& r) = 0;
    virtual void GerarMsgDadosCancelaNFSe(TNFSeCancelaNFSeResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarCancelaNFSe(TNFSeCancelaNFSeResponse& r);
    virtual void TratarRetornoCancelaNFSe(TNFSeCancelaNFSeResponse& r) = 0;
    virtual void PrepararSubstituiNFSe(TNFSeSubstituiNFSeResponse& r) = 0;
    virtual void GerarMsgDadosSubstituiNFSe(TNFSeSubstituiNFSeResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarSubstituiNFSe(TNFSeSubstituiNFSeResponse& r);
    virtual void TratarRetornoSubstituiNFSe(TNFSeSubstituiNFSeResponse& r) = 0;
    virtual void PrepararGerarToken(TNFSeGerarTokenResponse& r) = 0;
    virtual void GerarMsgDadosGerarToken(TNFSeGerarTokenResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarGerarToken(TNFSeGerarTokenResponse& r);
    virtual void TratarRetornoGerarToken(TNFSeGerarTokenResponse& r) = 0;
    virtual void PrepararEnviarEvento(TNFSeEnviarEventoResponse& r) = 0;
    virtual void GerarMsgDadosEnviarEvento(TNFSeEnviarEventoResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarEnviarEvento(TNFSeEnviarEventoResponse& r);
    virtual void TratarRetornoEnviarEvento(TNFSeEnviarEventoResponse& r) = 0;
    virtual void PrepararConsultarEvento(TNFSeConsultarEventoResponse& r) = 0;
    virtual void GerarMsgDadosConsultarEvento(TNFSeConsultarEventoResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultarEvento(TNFSeConsultarEventoResponse& r);
    virtual void TratarRetornoConsultarEvento(TNFSeConsultarEventoResponse& r) = 0;
    virtual void PrepararConsultarDFe(TNFSeConsultarDFeResponse& r) = 0;
    virtual void GerarMsgDadosConsultarDFe(TNFSeConsultarDFeResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultarDFe(TNFSeConsultarDFeResponse& r);
    virtual void TratarRetornoConsultarDFe(TNFSeConsultarDFeResponse& r) = 0;
    virtual void PrepararConsultarParam(TNFSeConsultarParamResponse& r) = 0;
    virtual void GerarMsgDadosConsultarParam(TNFSeConsultarParamResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultarParam(TNFSeConsultarParamResponse& r);
    virtual void TratarRetornoConsultarParam(TNFSeConsultarParamResponse& r) = 0;
    virtual void PrepararConsultarSeqRps(TNFSeConsultarSeqRpsResponse& r) = 0;
    virtual void GerarMsgDadosConsultarSeqRps(TNFSeConsultarSeqRpsResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarConsultarSeqRps(TNFSeConsultarSeqRpsResponse& r);
    virtual void TratarRetornoConsultarSeqRps(TNFSeConsultarSeqRpsResponse& r) = 0;
    virtual void PrepararObterDANFSE(TNFSeObterDANFSEResponse& r) = 0;
    virtual void GerarMsgDadosObterDANFSE(TNFSeObterDANFSEResponse& r, TNFSeParamsResponse& p) = 0;
    virtual void AssinarObterDANFSE(TNFSeObterDANFSEResponse& r);
    virtual void TratarRetornoObterDANFSE(TNFSeObterDANFSEResponse& r) = 0;

    // --- IFscNFSeXProvider ----------------------------------------------------------
    bool GerarXml(nfse_model::TNFSe& nota, std::string& xml, std::string& alertas) override;
    bool LerXml(std::string& xml, nfse_model::TNFSe& nota, nfse_model::TtpXML& tipo) override;
    bool GerarIni(nfse_model::TNFSe& nota, std::string& ini) override;
    bool LerIni(const std::string& ini, nfse_model::TNFSe& nota) override;

    void GerarLote() override;
    void Emite() override;
    void ConsultaSituacao() override;
    void ConsultaLoteRps() override;
    void ConsultaNFSeporRps() override;
    void ConsultaNFSe() override;
    void ConsultaLinkNFSe() override;
    void CancelaNFSe() override;
    void SubstituiNFSe() override;
    void GerarToken() override;
    void EnviarEvento() override;
    void ConsultarEvento() override;
    void ConsultarDFe() override;
    void ConsultarParam() override;
    void ConsultarSeqRps() override;
    void ObterDANFSE() override;

    TConfigGeral& ConfigGeral() override { return configGeral_; }
    TConfigWebServices& ConfigWebServices() override { return configWebServices_; }
    TConfigMsgDados& ConfigMsgDados() override { return configMsgDados_; }
    TConfigAssinar& ConfigAssinar() override { return configAssinar_; }
    TConfigSchemas& ConfigSchemas() override { return configSchemas_; }

    std::string ObterPathSchemas() override;

    std::string SituacaoLoteRpsToStr(int situacao) override;
    int StrToSituacaoLoteRps(bool& ok, std::string_view codigo) override;
    std::string SituacaoLoteRpsToDescricao(int situacao) override;
    std::string SimNaoToStr(nfse_model::TnfseSimNao v) override;
    nfse_model::TnfseSimNao StrToSimNao(bool& ok, std::string_view codigo) override;
    std::string SimNaoDescricao(nfse_model::TnfseSimNao v) override;
    std::string SimNaoOpcToStr(nfse_model::TnfseSimNaoOpc v) override;
    nfse_model::TnfseSimNaoOpc StrToSimNaoOpc(bool& ok, std::string_view codigo) override;
    std::string RegimeEspecialTributacaoToStr(nfse_model::TnfseRegimeEspecialTributacao v) override;
    nfse_model::TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, std::string_view codigo) override;
    std::string RegimeEspecialTributacaoDescricao(nfse_model::TnfseRegimeEspecialTributacao v) override;
    std::string ISSRetidoToStr(nfse_model::TnfseISSRetido v) override;
    nfse_model::TnfseISSRetido StrToISSRetido(bool& ok, std::string_view codigo) override;
    std::string ISSRetidoDescricao(nfse_model::TnfseISSRetido v) override;
    std::string ResponsavelRetencaoToStr(nfse_model::TnfseResponsavelRetencao v) override;
    nfse_model::TnfseResponsavelRetencao StrToResponsavelRetencao(bool& ok, std::string_view codigo) override;
    std::string ResponsavelRetencaoDescricao(nfse_model::TnfseResponsavelRetencao v) override;
    std::string NaturezaOperacaoDescricao(nfse_model::TnfseNaturezaOperacao v) override;
    std::string TipoPessoaToStr(nfse_model::TTipoPessoa v) override;
    nfse_model::TTipoPessoa StrToTipoPessoa(bool& ok, std::string_view codigo) override;
    std::string ExigibilidadeISSToStr(nfse_model::TnfseExigibilidadeISS v) override;
    nfse_model::TnfseExigibilidadeISS StrToExigibilidadeISS(bool& ok, std::string_view codigo) override;
    std::string ExigibilidadeISSDescricao(nfse_model::TnfseExigibilidadeISS v) override;
    std::string TipoRPSToStr(nfse_model::TnfseTipoRPSOpc v) override;
    nfse_model::TnfseTipoRPSOpc StrToTipoRPS(bool& ok, std::string_view codigo) override;
    std::string SituacaoTribToStr(nfse_model::TSituacaoTrib v) override;
    nfse_model::TSituacaoTrib StrToSituacaoTrib(bool& ok, std::string_view codigo) override;
    std::string TributacaoServicoToStr(nfse_model::TnfseTributacaoServico v) override;
    nfse_model::TnfseTributacaoServico StrToTributacaoServico(bool& ok, std::string_view codigo) override;
    std::string TributacaoServicoDescricao(nfse_model::TnfseTributacaoServico v) override;
    std::string CondicaoPagamentoToStr(nfse_model::TnfseCondicaoPagamento v) override;
    nfse_model::TnfseCondicaoPagamento StrToCondicaoPagamento(bool& ok, std::string_view codigo) override;
    std::string DeducaoPorToStr(nfse_model::TDeducaoPor v) override;
    nfse_model::TDeducaoPor StrToDeducaoPor(bool& ok, std::string_view codigo) override;
    std::string TipoTributacaoRPSToStr(nfse_model::TTipoTributacaoRPS v) override;
    nfse_model::TTipoTributacaoRPS StrToTipoTributacaoRPS(bool& ok, std::string_view codigo) override;
    std::string TipoRecolhimentoToStr(nfse_model::TnfseTipoRecolhimento v) override;
    nfse_model::TnfseTipoRecolhimento StrToTipoRecolhimento(bool& ok, std::string_view codigo) override;
    std::string StatusRPSToStr(nfse_model::TStatusRPS v) override;
    nfse_model::TStatusRPS StrToStatusRPS(bool& ok, std::string_view codigo) override;
    std::string TipoDeducaoToStr(nfse_model::TtpDedRed v) override;
    nfse_model::TtpDedRed StrToTipoDeducao(bool& ok, std::string_view codigo) override;

    // --- what the writers and readers see (nfse_model::IFscNFSeXProviderXml) ---------
    bool TemParametro(std::string_view nome) const override;
    std::string QuebradeLinha() const override;
    bool TabServicosExt() const override;
    std::string IniTabServicos() const override;
    std::string xMunicipio() const override;
    int Ambiente() const override;
    void DefinirDetalharServico(bool valor) override { detalharServico_ = valor; }
    bool DetalharServico() const override { return detalharServico_; }
    void DefinirImprimirLocalPrestServ(bool valor) override { imprimirLocalPrestServ_ = valor; }
    bool ImprimirLocalPrestServ() const override { return imprimirLocalPrestServ_; }
    std::string LinkURL(nfse_model::TFscTipoAmbiente ambiente) const override;

    // --- addresses, schemas, files ---------------------------------------------------
    std::string ObterUrlServico(nfse_model::TMetodo metodo);
    std::string GerarCabecalho(const std::string& nameSpace);
    void DefinirSchemas(const std::string& nome);
    void DefinirXmlNameSpace(const std::string& nameSpace);
    void DefinirNameSpaceValidacao(nfse_model::TMetodo metodo);
    std::string ObterCpfCnpjTag(const std::string& documento, const std::string& prefixo);
    std::string ObterInscMunTag(const std::string& inscricao, const std::string& prefixo);

    TNotaFiscal& CarregarXmlNota(TNotaFiscal* nota, const std::string& xml);
    void SalvarXmlRps(TNotaFiscal& nota);
    void SalvarXmlNfse(TNotaFiscal& nota);
    void SalvarXmlNfseComNome(const std::string& nome, const std::string& xml);
    void SalvarPDFNfse(const std::string& nome, const std::string& bytes);
    std::string SalvarXmlEvento(const std::string& nome, const std::string& xml, platform::TDateTime data);
    std::string SalvarXmlCancelamento(const std::string& nome, const std::string& xml);

    std::string NameSpacePadrao;
    TFscNFSeX& Componente() { return componente_; }

  protected:
    // Makes the component's time zone the one every written date-time offset follows;
    // raises for a manual zone that is not of the form -03:00.
    void AplicarFusoHorario();
    // The note written by the provider's writer, as GerarXml writes it, kept as the writer's
    // document (the writer is returned with it) for a caller that signs the tree itself;
    // `ok` is the writer's result.
    std::unique_ptr<nfse_model::TNFSeWClass> GerarDocumento(nfse_model::TNFSe& nota, bool& ok);
    // The text GerarXml gives for the writer's document.
    static std::string TextoDoGerador(const nfse_model::TNFSeWClass& gerador);

    // The skeleton of one public operation (see the class comment of the file).
    struct TEtapas {
        std::uint8_t status = 0;
        nfse_model::TMetodo metodo = nfse_model::TMetodo::tmTodos;
        std::function<void()> preparar;
        std::function<void()> assinar;
        // Runs after preparar and assinar (the method of a query can depend on them).
        std::function<nfse_model::TMetodo()> metodoApos;
        std::function<std::string(TFscNFSeXWebservice&, const std::string&, const std::string&)> servico;
        std::function<std::string()> prefixo;
        std::function<void(TFscNFSeXWebservice&)> antesDoEnvio;
        // Given the documents about to leave, once they passed the schema check; what it
        // throws stops the operation with nothing sent.
        std::function<void(const std::string&)> guardar;
        std::function<void()> tratar;
        bool ajustar = false;
        bool copiasCompletas = true;
        std::uint8_t statusEnvio = 11;
        bool copiarHtml = false;
    };
    void ExecutarOperacao(TNFSeWebserviceResponse& r, const TEtapas& etapas);
    // The Assinar hooks' shared body.
    void AssinarMensagem(TNFSeWebserviceResponse& r, bool assinar, const TDocElement& elemento,
                         const std::string& docElemento, const std::string& infElemento);
    // Runs `gravar`, which writes the file `arquivo` (a name, made the full path by
    // `gravar` once its folder is known). While an operation runs, a failure is an X802
    // alert of its response (path and reason) and gives false: the files only keep a copy
    // of what was exchanged, so they never change an outcome. Outside an operation the
    // failure raises.
    bool GravarOuAlertar(std::string& arquivo, const std::function<void()>& gravar);
    // Saves a file of the provider in the declared format (0 XML, 1 JSON, 2 text) in the
    // folder `pasta` gives (creating it); returns the full name, or "" when the file could
    // not be written (see GravarOuAlertar).
    std::string SalvarArquivoFormato(const std::function<std::string()>& pasta, const std::string& nome,
                                     const std::string& xml, int formato);
    // The same, raising on failure.
    std::string GravarArquivoFormato(const std::string& pasta, const std::string& nome, const std::string& xml,
                                     int formato);

    TFscNFSeX& componente_;

  private:
    TNFSeEventoCollection* alertasGravacao_ = nullptr;  // the running operation's alerts
    TConfigGeral configGeral_;
    TConfigWebServices configWebServices_;
    TConfigMsgDados configMsgDados_;
    TConfigAssinar configAssinar_;
    TConfigSchemas configSchemas_;
    bool detalharServico_ = false;
    bool imprimirLocalPrestServ_ = false;
};

}  // namespace nfse_component
