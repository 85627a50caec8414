#pragma once
// The parameter objects of a provider (general settings, service addresses per
// environment, message elements, signing and schema settings) and the readers that
// copy the services INI into them.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "nfse_model/FscNFSeXConversao.h"
#include "platform/IniFile.h"

namespace nfse_component {

// The parsed "Params" of a municipality and its provider: entries "name:values" joined
// by "|", several values of a name joined by ",", a name alone ("APIPropria:") is true.
class TFscNFSeXConfigParams {
  public:
    const std::string& AsString() const { return asString_; }
    // A text different from the last one adds its entries to the list (the list is never
    // emptied, so a municipality's entries stay ahead of its provider's).
    void SetAsString(std::string_view texto);

    bool TemParametro(std::string_view nome) const;
    // Value of the first entry with that name; "" when absent.
    std::string ValorParametro(std::string_view nome) const;
    // The text (case ignored) occurs in the parameter's value.
    bool ParamTemValor(std::string_view nome, std::string_view texto) const;

    // The "name=value" entries, in order.
    const std::vector<std::string>& Lista() const { return lista_; }

  private:
    const std::string* Procurar(std::string_view nome) const;
    std::vector<std::string> lista_;
    std::string asString_;
};

// General settings of a provider.
class TConfigGeral {
  public:
    std::string Identificador;
    std::string QuebradeLinha;
    bool UsaCertificadoHTTP = false;
    bool UsaCabecalhoAutorizacao = false;
    std::int32_t NumMaxRpsGerar = 0;
    std::int32_t NumMaxRpsEnviar = 0;
    std::int32_t NumMinRpsEnviar = 0;
    bool TabServicosExt = false;
    nfse_model::TmodoEnvio ModoEnvio = nfse_model::TmodoEnvio::meAutomatico;
    bool ConsultaSitLote = false;
    bool ConsultaLote = false;
    TFscNFSeXConfigParams Params;
    nfse_model::TnfseProvedor Provedor = nfse_model::TnfseProvedor::proNenhum;
    nfse_model::TVersaoNFSe Versao = nfse_model::TVersaoNFSe::ve100;
    std::string xMunicipio;
    bool AmbienteHomologacao = false;
    std::string CodIBGE;
    nfse_model::TLayout Layout = nfse_model::TLayout::loABRASF;
    std::string IniTabServicos;
    // Declared format of each saved file: 0 XML, 1 JSON, 2 text.
    std::uint8_t FormatoArqEnvio = 0;
    std::uint8_t FormatoArqRetorno = 0;
    std::uint8_t FormatoArqEnvioSoap = 0;
    std::uint8_t FormatoArqRetornoSoap = 0;
    std::uint8_t FormatoArqRecibo = 0;
    std::uint8_t FormatoArqNota = 0;
    std::uint8_t FormatoArqEvento = 0;
    // Flags the provider declares; counted from 1 in the texts, from 0 here.
    std::array<bool, 5> Autenticacao{};
    std::array<bool, 24> ServicosDisponibilizados{};
    std::array<bool, 3> Particularidades{};

    // "Params" of the section, through TFscNFSeXConfigParams::SetAsString.
    void LerParams(const platform::IniFile& ini, std::string_view secao);
};

// One environment's addresses.
class TWebserviceInfo {
  public:
    std::string LinkURL;
    std::string NameSpace;
    std::string XMLNameSpace;
    std::string Recepcionar;
    std::string ConsultarLote;
    std::string ConsultarNFSeRps;
    std::string ConsultarSituacao;
    std::string ConsultarNFSe;
    std::string ConsultarNFSePorChave;
    std::string ConsultarNFSePorFaixa;
    std::string ConsultarNFSeServicoPrestado;
    std::string ConsultarNFSeServicoTomado;
    std::string ConsultarLinkNFSe;
    std::string CancelarNFSe;
    std::string GerarNFSe;
    std::string RecepcionarSincrono;
    std::string SubstituirNFSe;
    std::string AbrirSessao;
    std::string FecharSessao;
    std::string TesteEnvio;
    std::string SoapAction;
    std::string GerarToken;
    std::string EnviarEvento;
    std::string ConsultarEvento;
    std::string ConsultarDFe;
    std::string ConsultarParam;
    std::string ConsultarSeqRps;
    std::string ObterDANFSE;
    std::string VersaoNT;

    // The service member named by a services INI key ("Recepcionar", "ObterDANFSE" ...);
    // nullptr for an unknown key.
    std::string* Servico(std::string_view chave);
};

class TConfigWebServices {
  public:
    std::string VersaoDados;
    std::string VersaoAtrib;
    std::string AtribVerLote;
    TWebserviceInfo Producao;
    TWebserviceInfo Homologacao;

    // The service keys in reading order; "Recepcionar" first, and every later key takes
    // the Recepcionar address when it is missing.
    static const std::vector<std::string_view>& ChavesServicos();

    void LerUrlProducao(const platform::IniFile& ini, std::string_view secao);
    void LerUrlHomologacao(const platform::IniFile& ini, std::string_view secao);
    void LerLinkURLProducao(const platform::IniFile& ini, std::string_view secao);
    void LerLinkURLHomologacao(const platform::IniFile& ini, std::string_view secao);
    void LerNameSpaceProducao(const platform::IniFile& ini, std::string_view secao);
    void LerNameSpaceHomologacao(const platform::IniFile& ini, std::string_view secao);
    void LerXMLNameSpaceProducao(const platform::IniFile& ini, std::string_view secao);
    void LerXMLNameSpaceHomologacao(const platform::IniFile& ini, std::string_view secao);
    void LerSoapActionProducao(const platform::IniFile& ini, std::string_view secao);
    void LerSoapActionHomologacao(const platform::IniFile& ini, std::string_view secao);
    void LerVersaoNTProducao(const platform::IniFile& ini, std::string_view secao);
    void LerVersaoNTHomologacao(const platform::IniFile& ini, std::string_view secao);
    // One national service ("ConsultarNFSeRPS", "ConsultarNFSePorChave", "EnviarEvento",
    // "ConsultarEvento", "ConsultarDFe", "ConsultarParam", "ObterDANFSE") from the section
    // "PadraoNacional"; any other name raises "Valor string inválido para
    // TServicoAPIPadraoNacional: <name>" and reads nothing.
    void LerUrlServicoNacionalProducao(const platform::IniFile& ini, std::string_view servico);
    void LerUrlServicoNacionalHomologacao(const platform::IniFile& ini, std::string_view servico);

  private:
    static void LerUrls(const platform::IniFile& ini, std::string_view secao, std::string_view prefixo,
                        TWebserviceInfo& info);
    static void LerUrlServicoNacional(const platform::IniFile& ini, std::string_view servico, std::string_view prefixo,
                                      TWebserviceInfo& info);
};

class TDocElement {
  public:
    std::string xmlns;
    std::string InfElemento;
    std::string DocElemento;
};

class TConfigMsgDados {
  public:
    std::string Prefixo;
    std::string PrefixoTS;
    std::string DadosCabecalho;
    TDocElement XmlRps;
    TDocElement LoteRps;
    TDocElement LoteRpsSincrono;
    TDocElement ConsultarSituacao;
    TDocElement ConsultarLote;
    TDocElement ConsultarNFSeRps;
    TDocElement ConsultarNFSe;
    TDocElement ConsultarNFSePorChave;
    TDocElement ConsultarNFSePorFaixa;
    TDocElement ConsultarNFSeServicoPrestado;
    TDocElement ConsultarNFSeServicoTomado;
    TDocElement ConsultarLinkNFSe;
    TDocElement CancelarNFSe;
    TDocElement GerarNFSe;
    TDocElement SubstituirNFSe;
    TDocElement AbrirSessao;
    TDocElement FecharSessao;
    TDocElement GerarToken;
    TDocElement EnviarEvento;
    TDocElement ConsultarEvento;
    TDocElement ConsultarDFe;
    TDocElement ConsultarParam;
    TDocElement ConsultarSeqRps;
    TDocElement ObterDANFSE;
    bool GerarNSLoteRps = false;         // municipal layouts: namespace on the lot element
    bool GerarPrestadorLoteRps = false;  // municipal layouts
    bool UsarNumLoteConsLote = false;

    // The 24 message elements.
    std::array<TDocElement*, 24> Elementos();
};

class TConfigAssinar {
  public:
    bool Rps = false;
    bool LoteRps = false;
    bool ConsultarSituacao = false;
    bool ConsultarLote = false;
    bool ConsultarNFSeRps = false;
    bool ConsultarNFSe = false;
    bool ConsultarNFSePorChave = false;
    bool ConsultarNFSePorFaixa = false;
    bool ConsultarNFSeServicoPrestado = false;
    bool ConsultarNFSeServicoTomado = false;
    bool ConsultarLinkNFSe = false;
    bool CancelarNFSe = false;
    bool RpsGerarNFSe = false;
    bool LoteGerarNFSe = false;
    bool RpsSubstituirNFSe = false;
    bool SubstituirNFSe = false;
    bool AbrirSessao = false;
    bool FecharSessao = false;
    bool GerarToken = false;
    bool EnviarEvento = false;
    bool ConsultarEvento = false;
    bool ConsultarDFe = false;
    bool ConsultarParam = false;
    bool ConsultarSeqRps = false;
    bool IncluirURI = false;
    bool AssinaturaAdicional = false;
    nfse_model::TAssinaturas Assinaturas = nfse_model::TAssinaturas::taConfigProvedor;
    std::string PrefixoIdAssinatura;
    bool ObterDANFSE = false;
};

// One schema file name per service ("***": the service is not offered).
class TConfigSchemas {
  public:
    std::string Recepcionar;
    std::string ConsultarSituacao;
    std::string ConsultarLote;
    std::string ConsultarNFSeRps;
    std::string ConsultarNFSe;
    std::string ConsultarNFSePorChave;
    std::string ConsultarNFSePorFaixa;
    std::string ConsultarNFSeServicoPrestado;
    std::string ConsultarNFSeServicoTomado;
    std::string CancelarNFSe;
    std::string GerarNFSe;
    std::string RecepcionarSincrono;
    std::string SubstituirNFSe;
    std::string AbrirSessao;
    std::string FecharSessao;
    std::string Teste;
    std::string GerarToken;
    std::string EnviarEvento;
    std::string ConsultarEvento;
    std::string ConsultarDFe;
    std::string ConsultarParam;
    std::string ConsultarSeqRps;
    std::string ConsultarLinkNFSe;
    std::string ObterDANFSE;
    bool Validar = false;

    std::array<std::string*, 24> Nomes();
};

}  // namespace nfse_component
