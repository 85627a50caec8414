#pragma once
// The interface through which the NFS-e component and its note list reach the provider
// that runs their operations. It extends what the layout writers and readers see of a
// provider (nfse_model::IFscNFSeXProviderXml).
#include <memory>
#include <string>
#include <string_view>

#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "nfse_model/FscNFSeXProviderIntf.h"

namespace nfse_component {

class TConfigGeral;
class TConfigWebServices;
class TConfigMsgDados;
class TConfigAssinar;
class TConfigSchemas;

class IFscNFSeXProvider : public nfse_model::IFscNFSeXProviderXml {
  public:
    ~IFscNFSeXProvider() override = default;

    // Writes the note; the XML and the writer's alerts come back.
    virtual bool GerarXml(nfse_model::TNFSe& nota, std::string& xml, std::string& alertas) = 0;
    // Reads the text into the note; the text (the reader may rewrite it) and the kind of
    // document found come back.
    virtual bool LerXml(std::string& xml, nfse_model::TNFSe& nota, nfse_model::TtpXML& tipo) = 0;
    virtual bool GerarIni(nfse_model::TNFSe& nota, std::string& ini) = 0;
    virtual bool LerIni(const std::string& ini, nfse_model::TNFSe& nota) = 0;

    // The public operations; each works on its own response of the component's TWebServices.
    virtual void GerarLote() = 0;
    virtual void Emite() = 0;
    virtual void ConsultaSituacao() = 0;
    virtual void ConsultaLoteRps() = 0;
    virtual void ConsultaNFSeporRps() = 0;
    virtual void ConsultaNFSe() = 0;
    virtual void ConsultaLinkNFSe() = 0;
    virtual void CancelaNFSe() = 0;
    virtual void SubstituiNFSe() = 0;
    virtual void GerarToken() = 0;
    virtual void EnviarEvento() = 0;
    virtual void ConsultarEvento() = 0;
    virtual void ConsultarDFe() = 0;
    virtual void ConsultarParam() = 0;
    virtual void ConsultarSeqRps() = 0;
    virtual void ObterDANFSE() = 0;

    virtual TConfigGeral& ConfigGeral() = 0;
    virtual TConfigWebServices& ConfigWebServices() = 0;
    virtual TConfigMsgDados& ConfigMsgDados() = 0;
    virtual TConfigAssinar& ConfigAssinar() = 0;
    virtual TConfigSchemas& ConfigSchemas() = 0;

    virtual std::string ObterPathSchemas() = 0;
    virtual void AplicarVersao(nfse_model::TVersaoNFSe versao) = 0;
    virtual bool VersaoSuportada(nfse_model::TVersaoNFSe versao) = 0;

    // Enumeration conversions for the layout writers and readers, in the order of the
    // interface: to code, from code (ok tells whether the code was known; an unknown code
    // gives the first value) and description ("" for a value outside the list).
    virtual std::string SituacaoLoteRpsToStr(int situacao) = 0;  // 1..4 -> "1".."4"
    virtual int StrToSituacaoLoteRps(bool& ok, std::string_view codigo) = 0;
    virtual std::string SituacaoLoteRpsToDescricao(int situacao) = 0;
    virtual std::string SimNaoToStr(nfse_model::TnfseSimNao v) = 0;
    // An empty code is snNao.
    virtual nfse_model::TnfseSimNao StrToSimNao(bool& ok, std::string_view codigo) = 0;
    virtual std::string SimNaoDescricao(nfse_model::TnfseSimNao v) = 0;
    virtual std::string SimNaoOpcToStr(nfse_model::TnfseSimNaoOpc v) = 0;
    virtual nfse_model::TnfseSimNaoOpc StrToSimNaoOpc(bool& ok, std::string_view codigo) = 0;
    virtual std::string RegimeEspecialTributacaoToStr(nfse_model::TnfseRegimeEspecialTributacao v) = 0;
    virtual nfse_model::TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok,
                                                                                    std::string_view codigo) = 0;
    virtual std::string RegimeEspecialTributacaoDescricao(nfse_model::TnfseRegimeEspecialTributacao v) = 0;
    virtual std::string ISSRetidoToStr(nfse_model::TnfseISSRetido v) = 0;
    virtual nfse_model::TnfseISSRetido StrToISSRetido(bool& ok, std::string_view codigo) = 0;
    virtual std::string ISSRetidoDescricao(nfse_model::TnfseISSRetido v) = 0;
    // Raises EFscException for rtPrestador (or any value outside the three with a code).
    virtual std::string ResponsavelRetencaoToStr(nfse_model::TnfseResponsavelRetencao v) = 0;
    virtual nfse_model::TnfseResponsavelRetencao StrToResponsavelRetencao(bool& ok, std::string_view codigo) = 0;
    virtual std::string ResponsavelRetencaoDescricao(nfse_model::TnfseResponsavelRetencao v) = 0;
    virtual std::string NaturezaOperacaoDescricao(nfse_model::TnfseNaturezaOperacao v) = 0;
    virtual std::string TipoPessoaToStr(nfse_model::TTipoPessoa v) = 0;
    virtual nfse_model::TTipoPessoa StrToTipoPessoa(bool& ok, std::string_view codigo) = 0;
    virtual std::string ExigibilidadeISSToStr(nfse_model::TnfseExigibilidadeISS v) = 0;
    virtual nfse_model::TnfseExigibilidadeISS StrToExigibilidadeISS(bool& ok, std::string_view codigo) = 0;
    virtual std::string ExigibilidadeISSDescricao(nfse_model::TnfseExigibilidadeISS v) = 0;
    virtual std::string TipoRPSToStr(nfse_model::TnfseTipoRPSOpc v) = 0;
    virtual nfse_model::TnfseTipoRPSOpc StrToTipoRPS(bool& ok, std::string_view codigo) = 0;
    virtual std::string SituacaoTribToStr(nfse_model::TSituacaoTrib v) = 0;
    virtual nfse_model::TSituacaoTrib StrToSituacaoTrib(bool& ok, std::string_view codigo) = 0;
    virtual std::string TributacaoServicoToStr(nfse_model::TnfseTributacaoServico v) = 0;
    virtual nfse_model::TnfseTributacaoServico StrToTributacaoServico(bool& ok, std::string_view codigo) = 0;
    virtual std::string TributacaoServicoDescricao(nfse_model::TnfseTributacaoServico v) = 0;
    virtual std::string CondicaoPagamentoToStr(nfse_model::TnfseCondicaoPagamento v) = 0;
    virtual nfse_model::TnfseCondicaoPagamento StrToCondicaoPagamento(bool& ok, std::string_view codigo) = 0;
    virtual std::string DeducaoPorToStr(nfse_model::TDeducaoPor v) = 0;
    virtual nfse_model::TDeducaoPor StrToDeducaoPor(bool& ok, std::string_view codigo) = 0;
    virtual std::string TipoTributacaoRPSToStr(nfse_model::TTipoTributacaoRPS v) = 0;
    virtual nfse_model::TTipoTributacaoRPS StrToTipoTributacaoRPS(bool& ok, std::string_view codigo) = 0;
    virtual std::string TipoRecolhimentoToStr(nfse_model::TnfseTipoRecolhimento v) = 0;
    virtual nfse_model::TnfseTipoRecolhimento StrToTipoRecolhimento(bool& ok, std::string_view codigo) = 0;
    virtual std::string StatusRPSToStr(nfse_model::TStatusRPS v) = 0;
    virtual nfse_model::TStatusRPS StrToStatusRPS(bool& ok, std::string_view codigo) = 0;
    virtual std::string TipoDeducaoToStr(nfse_model::TtpDedRed v) = 0;
    virtual nfse_model::TtpDedRed StrToTipoDeducao(bool& ok, std::string_view codigo) = 0;
};

using IFscNFSeXProviderPtr = std::shared_ptr<IFscNFSeXProvider>;

}  // namespace nfse_component
