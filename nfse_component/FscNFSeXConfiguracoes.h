#pragma once
// The configuration tree of the NFS-e component: the document configuration extended
// with the NFS-e general settings (municipality, provider, layout version, issuer), the
// NFS-e folders and the issuer's data. Setting the municipality code selects the
// provider.
#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "dfe/FscDFeConfiguracoes.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"

namespace nfse_component {

class TFscNFSeX;

class TDadosEmitente {
  public:
    std::string NomeFantasia;
    std::string InscricaoEstadual;
    std::string Endereco;
    std::string Numero;
    std::string CEP;
    std::string Bairro;
    std::string Complemento;
    std::string Municipio;
    std::string UF;
    std::string CodigoMunicipio;
    std::string Telefone;
    std::string Email;
};

class TEmitenteConfNFSe {
  public:
    std::string CNPJ;
    std::string InscMun;
    std::string CodigoImobiliario;
    std::string RazSocial;
    std::string WSUser;
    std::string WSSenha;
    std::string WSFraseSecr;
    std::string WSChaveAcesso;
    std::string WSChaveAutoriz;
    TDadosEmitente DadosEmitente;
};

class TGeralConfNFSe : public dfe::TGeralConf {
  public:
    explicit TGeralConfNFSe(dfe::TConfiguracoes& dono);

    // IBGE code of the issuing municipality; a non-zero code loads its section of the
    // services INI and rebuilds the component's provider.
    std::int32_t CodigoMunicipio() const { return codigoMunicipio_; }
    void SetCodigoMunicipio(std::int32_t codigo);

    nfse_model::TVersaoNFSe Versao() const { return versao_; }
    // With a provider: kept when the provider supports it, else ve100; then applied.
    void SetVersao(nfse_model::TVersaoNFSe versao);

    nfse_model::TnfseProvedor Provedor = nfse_model::TnfseProvedor::proNenhum;
    const std::string& xProvedor() const { return xProvedor_; }
    const std::string& xMunicipio() const { return xMunicipio_; }
    const std::string& xUF() const { return xUF_; }
    std::string CNPJPrefeitura;
    bool ConsultaLoteAposEnvio = true;
    bool ConsultaAposCancelar = true;
    TEmitenteConfNFSe Emitente;
    bool MontarPathSchema = true;
    nfse_model::TLayout Layout() const { return layout_; }
    nfse_model::TLayoutNFSe LayoutNFSe = nfse_model::TLayoutNFSe::lnfsProvedor;
    nfse_model::TAssinaturas Assinaturas = nfse_model::TAssinaturas::taConfigProvedor;
    // The services INI of the last municipality selection (empty before one).
    const platform::IniFile& PIniParams() const;
    // Copies of the selected provider's flags (nothing reads them back).
    std::array<bool, 5> Autenticacao{};
    std::array<bool, 24> ServicosDisponibilizados{};
    nfse_model::TFormatoDiscriminacao FormatoDiscriminacao = nfse_model::TFormatoDiscriminacao::fdNenhum;
    std::array<bool, 3> Particularidades{};
    bool APIPropria() const { return apiPropria_; }
    bool GerarTodasSecoes = false;
    bool Documentar = false;

    // The inherited keys, then the NFS-e keys in the section SessaoIni ("NFSe"). The
    // web-service credentials are secrets and are never written (nor read back).
    void GravarIni(platform::IniFile& ini) const override;
    void LerIni(const platform::IniFile& ini) override;

  private:
    friend class TConfiguracoesNFSe;
    friend class TFscNFSeX;
    void CarregarParamsMunicipio();

    TFscNFSeX* componente_ = nullptr;
    std::int32_t codigoMunicipio_ = 0;
    nfse_model::TVersaoNFSe versao_ = nfse_model::TVersaoNFSe::ve100;
    std::string xProvedor_;
    std::string xMunicipio_;
    std::string xUF_;
    nfse_model::TLayout layout_ = nfse_model::TLayout::loABRASF;
    std::shared_ptr<const platform::IniFile> iniParams_;
    bool apiPropria_ = false;
};

class TArquivosConfNFSe : public dfe::TArquivosConf {
  public:
    explicit TArquivosConfNFSe(dfe::TConfiguracoes& dono);

    bool EmissaoPathNFSe = false;
    std::string PathGer;
    std::string PathRPS;
    std::string PathNFSe;
    std::string PathCan;
    bool NomeLongoNFSe = false;
    bool TabServicosExt() const { return tabServicosExt_; }
    void SetTabServicosExt(bool valor);
    // Empty: the program's folder followed by "TabServicos.ini" (kept).
    const std::string& IniTabServicos();
    void SetIniTabServicos(std::string valor) { iniTabServicos_ = std::move(valor); }

    void GravarIni(platform::IniFile& ini) const override;
    void LerIni(const platform::IniFile& ini) override;

    // Folders of the note files; the CNPJ, the registration and the reference date pick
    // the levels the folder settings ask for.
    std::string GetPathRPS(const std::string& cnpj, const std::string& ie, platform::TDateTime data);
    std::string GetPathNFSe(const std::string& cnpj, const std::string& ie, platform::TDateTime data);
    std::string GetPathCan(const std::string& cnpj, const std::string& ie, platform::TDateTime data);
    std::string GetPathEvento(const std::string& cnpj, const std::string& ie, platform::TDateTime data);

  private:
    friend class TConfiguracoesNFSe;
    std::string Pasta(const std::string& propria, const std::string& literal, const std::string& cnpj,
                      const std::string& ie, platform::TDateTime data);
    TFscNFSeX* componente_ = nullptr;
    bool tabServicosExt_ = false;
    std::string iniTabServicos_;
};

// The configuration of the NFS-e component: the document configuration with the NFS-e
// general and file parts; its INI section is "NFSe" and its services resource
// "FscNFSeXServicos".
class TConfiguracoesNFSe : public dfe::TConfiguracoes {
  public:
    explicit TConfiguracoesNFSe(dfe::TFscDFe* dono);
    TGeralConfNFSe& Geral();
    const TGeralConfNFSe& Geral() const;
    TArquivosConfNFSe& Arquivos();
    const TArquivosConfNFSe& Arquivos() const;
    // The NFS-e component the parts reach (set by the component once it is built).
    void DefinirComponente(TFscNFSeX* componente);

  protected:
    std::unique_ptr<dfe::TGeralConf> CriarGeralConf() override;
    std::unique_ptr<dfe::TArquivosConf> CriarArquivosConf() override;
};

}  // namespace nfse_component
