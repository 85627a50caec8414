// The configuration tree of a document component: general options, web services,
// certificate source, file locations and technical-responsible data. Several setters
// also configure the owning component's security facade, so certificate, timeouts,
// proxy and back-ends are set in one place.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/FscDFeSSL.h"
#include "nfse_model/FscDFe_Conversao.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"

namespace dfe {

using nfse_model::TFscTipoAmbiente;

// Emission mode of a document; its code is the position plus one (1 to 9).
enum class TFscTipoEmissao : std::uint8_t {
    teNormal,
    teContingencia,
    teSCAN,
    teDPEC,
    teFSDA,
    teSVCAN,
    teSVCRS,
    teSVCSP,
    teOffLine
};

enum class TTagOrdenacaoPath : std::uint8_t { opNenhum, opCNPJ, opModelo, opData, opLiteral, opIE };

// Time-zone settings of the web-service part.
struct TTimeZoneConf {
    enum TModo : std::uint8_t { tzSistema, tzPCN, tzManual };
    TModo Modo = tzSistema;
    std::string TimeZoneStr;
};

class TFscDFe;
class TConfiguracoes;

// A storage folder that could not be created: the folder and the system's error number.
class EFscPastaNaoCriada : public platform::EFscDFeException {
  public:
    EFscPastaNaoCriada(std::string pasta, int erro);
    std::string Pasta;
    int Erro;
};

// Base of the five parts: each knows its tree.
class TConfPart {
  public:
    explicit TConfPart(TConfiguracoes& dono) : dono_(dono) {}
    virtual ~TConfPart() = default;
    TConfPart(const TConfPart&) = delete;
    TConfPart& operator=(const TConfPart&) = delete;
    std::string Name;

  protected:
    // The owning component's facade, or nullptr when the tree has no component.
    TDFeSSL* SSL() const;
    TConfiguracoes& dono_;
};

class TGeralConf : public TConfPart {
  public:
    explicit TGeralConf(TConfiguracoes& dono);

    TSSLLib SSLLib() const { return sslLib_; }
    void SetSSLLib(TSSLLib v);
    TSSLCryptLib SSLCryptLib() const { return cryptLib_; }
    void SetSSLCryptLib(TSSLCryptLib v);
    TSSLHttpLib SSLHttpLib() const { return httpLib_; }
    void SetSSLHttpLib(TSSLHttpLib v);
    TSSLXmlSignLib SSLXmlSignLib() const { return xmlSignLib_; }
    void SetSSLXmlSignLib(TSSLXmlSignLib v);

    TFscTipoEmissao FormaEmissao = TFscTipoEmissao::teNormal;
    int FormaEmissaoCodigo() const { return static_cast<int>(FormaEmissao) + 1; }
    bool Salvar = true;
    bool ExibirErroSchema = true;
    std::string FormatoAlerta() const;
    void SetFormatoAlerta(std::string_view v) { formatoAlerta_ = v; }
    bool RetirarAcentos = true;
    bool RetirarEspacos = true;
    bool IdentarXML = false;
    bool ValidarDigest = true;

    static constexpr std::string_view kFormatoAlertaPadrao = "TAG:%TAGNIVEL% ID:%ID%/%TAG%(%DESCRICAO%) - %MSG%.";

    virtual void CopiarDe(const TGeralConf& origem);
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);

  private:
    void AtualizarSSLLib();
    TSSLLib sslLib_ = TSSLLib::libNone;
    TSSLCryptLib cryptLib_ = TSSLCryptLib::cryNone;
    TSSLHttpLib httpLib_ = TSSLHttpLib::httpNone;
    TSSLXmlSignLib xmlSignLib_ = TSSLXmlSignLib::xsNone;
    std::string formatoAlerta_{kFormatoAlertaPadrao};
    bool atualizarSSLLib_ = true;
};

class TWebServicesConf : public TConfPart {
  public:
    explicit TWebServicesConf(TConfiguracoes& dono) : TConfPart(dono) {}

    TSSLType SSLType() const { return sslType_; }
    void SetSSLType(TSSLType v);
    int TimeOut() const { return timeOut_; }
    void SetTimeOut(int v);
    bool TimeOutPorThread() const { return timeOutPorThread_; }
    void SetTimeOutPorThread(bool v);
    TTimeZoneConf TimeZoneConf;
    bool Visualizar = false;
    const std::string& UF() const { return uf_; }
    // Accepted only when it is one of the 27 abbreviations (case-sensitive).
    void SetUF(std::string_view v);
    int UFCodigo() const { return ufCodigo_; }
    TFscTipoAmbiente Ambiente = TFscTipoAmbiente::taHomologacao;
    int AmbienteCodigo() const { return Ambiente == TFscTipoAmbiente::taProducao ? 1 : 2; }
    const std::string& ProxyHost() const { return proxyHost_; }
    void SetProxyHost(std::string_view v);
    const std::string& ProxyPort() const { return proxyPort_; }
    void SetProxyPort(std::string_view v);
    const std::string& ProxyUser() const { return proxyUser_; }
    void SetProxyUser(std::string_view v);
    std::string ProxyPass() const;
    void SetProxyPass(std::string_view v);
    unsigned AguardarConsultaRet = 0;
    int Tentativas() const { return tentativas_; }
    void SetTentativas(int v) { tentativas_ = v <= 0 ? 5 : v; }
    unsigned IntervaloTentativas() const { return intervalo_; }
    void SetIntervaloTentativas(unsigned v) { intervalo_ = v <= 1000 ? 1000 : v; }
    bool AjustaAguardaConsultaRet = false;
    bool Salvar = false;
    std::vector<std::string> Params;
    std::string QuebradeLinha = "|";
    std::string ResourceName = "FscServicos";

    virtual std::string LerParamsDeArquivo() const;
    virtual std::string LerParamsDeResource() const;
    virtual void CopiarDe(const TWebServicesConf& origem);
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);
    virtual void LerParams();

  private:
    TSSLType sslType_ = TSSLType::LT_TLSv1_2;
    int timeOut_ = 5000;
    bool timeOutPorThread_ = false;
    std::string uf_ = "SP";
    int ufCodigo_ = 35;
    std::string proxyHost_, proxyPort_, proxyUser_;
    std::string proxyPassCifrada_, chaveProxy_;
    int tentativas_ = 5;
    unsigned intervalo_ = 1000;
};

class TCertificadosConf : public TConfPart {
  public:
    explicit TCertificadosConf(TConfiguracoes& dono) : TConfPart(dono) {}

    const std::string& URLPFX() const { return urlPFX_; }
    void SetURLPFX(std::string_view v);
    const std::string& ArquivoPFX() const { return arquivoPFX_; }
    void SetArquivoPFX(std::string_view v);
    const std::string& DadosPFX() const { return dadosPFX_; }
    void SetDadosPFX(std::string_view v);
    const std::string& NumeroSerie() const { return numeroSerie_; }
    void SetNumeroSerie(std::string_view v);
    std::string Senha() const;
    void SetSenha(std::string_view v);
    bool VerificarValidade = true;
    // PKCS#11 modules of the certificate store, separated by ";"; empty = p11-kit's proxy.
    const std::string& ModulosPKCS11() const { return modulosPKCS11_; }
    void SetModulosPKCS11(std::string_view v);

    virtual void CopiarDe(const TCertificadosConf& origem);
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);

  private:
    std::string urlPFX_, arquivoPFX_, dadosPFX_, numeroSerie_;
    std::string senhaCifrada_, chaveSenha_;
    std::string modulosPKCS11_;
};

struct TOrdenacaoPathItem {
    TTagOrdenacaoPath Item = TTagOrdenacaoPath::opNenhum;
    // "(nenhum)", "CNPJ", "Modelo", "Data", "Literal"; "" for opIE.
    std::string DisplayName() const;
};

struct TDownloadConf {
    std::string PathDownload;
    bool SepararPorNome = false;
};

class TArquivosConf : public TConfPart {
  public:
    explicit TArquivosConf(TConfiguracoes& dono) : TConfPart(dono) {}

    // Empty values become the working folder plus "Docs" / "Schemas" (with a trailing
    // '/'), fixed the first time they are read.
    std::string PathSalvar() const;
    void SetPathSalvar(std::string_view v) { pathSalvar_ = v; }
    std::string PathSchemas() const;
    void SetPathSchemas(std::string_view v) { pathSchemas_ = v; }
    std::string IniServicos() const;
    void SetIniServicos(std::string_view v) { iniServicos_ = v; }

    bool Salvar = true;
    bool AdicionarLiteral = false;
    bool SepararPorCNPJ = false;
    bool SepararPorIE = false;
    bool SepararPorModelo = false;
    bool SepararPorAno = false;
    bool SepararPorMes() const { return separarPorMes_; }
    void SetSepararPorMes(bool v);
    bool SepararPorDia() const { return separarPorDia_; }
    void SetSepararPorDia(bool v);
    std::vector<TOrdenacaoPathItem> OrdenacaoPath;
    TDownloadConf DownloadDFe;

    virtual void CopiarDe(const TArquivosConf& origem);
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);
    // The storage folder of a document (created); data 0 means now.
    virtual std::string MontarPath(std::string_view base, std::string_view literal, std::string_view cnpj,
                                   std::string_view ie, platform::TDateTime data, std::string_view modelo);

  private:
    mutable std::string pathSalvar_, pathSchemas_, iniServicos_;
    bool separarPorMes_ = false;
    bool separarPorDia_ = false;
};

class TRespTecConf : public TConfPart {
  public:
    explicit TRespTecConf(TConfiguracoes& dono) : TConfPart(dono) {}
    int IdCSRT = 0;
    std::string CSRT;
    virtual void CopiarDe(const TRespTecConf& origem);
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);
};

class TConfiguracoes {
  public:
    // dono: the owning component, or nullptr (the setters then only store). Derived
    // trees create their parts through the factories after construction with Criar().
    explicit TConfiguracoes(TFscDFe* dono);
    virtual ~TConfiguracoes();
    TConfiguracoes(const TConfiguracoes&) = delete;
    TConfiguracoes& operator=(const TConfiguracoes&) = delete;

    TGeralConf& Geral() { return *geral_; }
    const TGeralConf& Geral() const { return *geral_; }
    TWebServicesConf& WebServices() { return *webServices_; }
    const TWebServicesConf& WebServices() const { return *webServices_; }
    TCertificadosConf& Certificados() { return *certificados_; }
    const TCertificadosConf& Certificados() const { return *certificados_; }
    TArquivosConf& Arquivos() { return *arquivos_; }
    const TArquivosConf& Arquivos() const { return *arquivos_; }
    TRespTecConf& RespTec() { return *respTec_; }
    const TRespTecConf& RespTec() const { return *respTec_; }

    std::string SessaoIni;
    std::string ChaveIni;

    TFscDFe* Owner() const { return dono_; }

    virtual void CopiarDe(const TConfiguracoes& origem);
    // Writes every part; no password is ever written.
    virtual void GravarIni(platform::IniFile& ini) const;
    virtual void LerIni(const platform::IniFile& ini);

    // Creates the five parts (general, web services, certificates, files, technical
    // responsible) through the virtual factories; the constructor calls it for the base.
    void Criar();

  protected:
    virtual std::unique_ptr<TGeralConf> CriarGeralConf();
    virtual std::unique_ptr<TWebServicesConf> CriarWebServicesConf();
    virtual std::unique_ptr<TCertificadosConf> CriarCertificadosConf();
    virtual std::unique_ptr<TArquivosConf> CriarArquivosConf();
    virtual std::unique_ptr<TRespTecConf> CriarRespTecConf();

  private:
    TFscDFe* dono_;
    std::unique_ptr<TGeralConf> geral_;
    std::unique_ptr<TWebServicesConf> webServices_;
    std::unique_ptr<TCertificadosConf> certificados_;
    std::unique_ptr<TArquivosConf> arquivos_;
    std::unique_ptr<TRespTecConf> respTec_;
};

}  // namespace dfe
