#pragma once
// The process-wide settings object (global Config): the machine settings of Config.ini
// (section DADOS), read when the object is created, and the company and fiscal settings
// of table CONFIG, read by CarregaConfig once the database is open. Getters return the
// value in memory; every setter normalises its value, keeps it and writes it through at
// once. The object is shared by the main thread and the workers: it guards itself.
//
// The certificate and e-mail passwords are stored encrypted in CONFIG (AES-256-GCM with
// the installation's key file) and held in memory as plain text; values written in the
// clear by older versions are still read.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Money.h"

namespace foundation {

class TKovrDB;


using platform::Currency;
using platform::TDateTime;

class IConfig {
  public:
    virtual ~IConfig() = default;
    // 1 to 47
    virtual std::string GetBairro() = 0;
    virtual int GetCEP() = 0;
    virtual std::string GetCNPJ() = 0;
    virtual int GetCodMunic() = 0;
    virtual std::string GetComplemento() = 0;
    virtual std::string GetContabilidadeEmail() = 0;
    virtual int GetContabilidadeID() = 0;
    virtual std::string GetSMTPHost() = 0;
    virtual int GetSMTPPorta() = 0;
    virtual std::string GetSMTPUsuario() = 0;
    virtual std::string GetSMTPSenha() = 0;
    virtual bool GetSMTPSSL() = 0;
    virtual std::string GetCPF() = 0;
    virtual std::string GetEmail() = 0;
    virtual std::string GetFantasia() = 0;
    virtual std::string GetIE() = 0;
    virtual int GetIndIEDest() = 0;
    virtual std::string GetLogradouro() = 0;
    virtual std::string GetMunicipio() = 0;
    virtual bool GetNFAmbienteProducao() = 0;
    virtual std::string GetNFLocalArquivos() = 0;
    virtual int GetNFSerieNFSe() = 0;
    virtual int GetNFNumeroNFSe() = 0;  // read from table CONFIG at every call
    virtual int GetNFSeRegimeApuracaoSN() = 0;
    virtual int GetNFSeRegimeEspecial() = 0;
    virtual Currency GetNFSePercTribSN() = 0;
    virtual std::string GetNFCertificadoA1() = 0;
    virtual TDateTime GetNFCertificadoVencimento() = 0;
    virtual std::string GetNFLocalExportModelos() = 0;
    virtual std::string GetNFLocalExportXML() = 0;
    virtual std::string GetNFLocalSchemas() = 0;
    virtual std::string GetNFSenhaCert() = 0;
    virtual std::string GetNFSerialWindows() = 0;
    virtual int GetNFTipoCert() = 0;
    virtual std::string GetNumero() = 0;
    virtual std::string GetRazao() = 0;
    virtual int GetRegime() = 0;
    virtual std::string GetTelefone() = 0;
    virtual std::string GetUF() = 0;
    virtual std::string GetUltimaPasta() = 0;
    virtual std::string GetUltimaPastaExportacao() = 0;
    virtual TDateTime GetUltimaVerificacaoTabelas() = 0;
    virtual std::string GetHashSistema() = 0;
    virtual std::string GetSenhaBanco() = 0;  // as stored (encrypted or scrambled)
    virtual std::string GetLocalBanco() = 0;
    virtual std::string GetLocalBancoCompleto() = 0;
    virtual std::string GetLocalBackup() = 0;
    // The PKCS#11 modules of Config.ini ("NF Modulos PKCS11"); no setter: the user writes it.
    virtual std::string GetNFModulosPKCS11() = 0;
    // The PEM file of authorities Config.ini adds for the service's signatures ("NF
    // Autoridades"), as written there; no setter: the user writes it.
    virtual std::string GetNFAutoridades() = 0;
    // 48 to 91
    virtual void SetBairro(const std::string& Valor) = 0;
    virtual void SetCEP(int Valor) = 0;
    virtual void SetCNPJ(const std::string& Valor) = 0;
    virtual void SetCodMunic(int Valor) = 0;
    virtual void SetComplemento(const std::string& Valor) = 0;
    virtual void SetContabilidadeEmail(const std::string& Valor) = 0;
    virtual void SetContabilidadeID(int Valor) = 0;
    virtual void SetSMTPHost(const std::string& Valor) = 0;
    virtual void SetSMTPPorta(int Valor) = 0;
    virtual void SetSMTPUsuario(const std::string& Valor) = 0;
    virtual void SetSMTPSenha(const std::string& Valor) = 0;
    virtual void SetSMTPSSL(bool Valor) = 0;
    virtual void SetCPF(const std::string& Valor) = 0;
    virtual void SetEmail(const std::string& Valor) = 0;
    virtual void SetFantasia(const std::string& Valor) = 0;
    virtual void SetIE(const std::string& Valor) = 0;
    virtual void SetIndIEDest(int Valor) = 0;
    virtual void SetLocalBackup(const std::string& Valor) = 0;
    virtual void SetLogradouro(const std::string& Valor) = 0;
    virtual void SetMunicipio(const std::string& Valor) = 0;
    virtual void SetNFAmbienteProducao(bool Valor) = 0;
    virtual void SetNFLocalArquivos(const std::string& Valor) = 0;
    virtual void SetNFSerieNFSe(int Valor) = 0;
    virtual void SetNFNumeroNFSe(int Valor) = 0;
    virtual void SetNFSeRegimeApuracaoSN(int Valor) = 0;
    virtual void SetNFSeRegimeEspecial(int Valor) = 0;
    virtual void SetNFSePercTribSN(Currency Valor) = 0;
    virtual void SetNFCertificadoA1(const std::string& Valor) = 0;
    virtual void SetNFCertificadoVencimento(TDateTime Valor) = 0;
    virtual void SetNFLocalExportModelos(const std::string& Valor) = 0;
    virtual void SetNFLocalExportXML(const std::string& Valor) = 0;
    virtual void SetNFLocalSchemas(const std::string& Valor) = 0;
    virtual void SetNFSenhaCert(const std::string& Valor) = 0;
    virtual void SetNFSerialWindows(const std::string& Valor) = 0;
    virtual void SetNFTipoCert(int Valor) = 0;
    virtual void SetNumero(const std::string& Valor) = 0;
    virtual void SetRazao(const std::string& Valor) = 0;
    virtual void SetRegime(int Valor) = 0;
    virtual void SetTelefone(const std::string& Valor) = 0;
    virtual void SetUF(const std::string& Valor) = 0;
    virtual void SetUltimaPasta(const std::string& Valor) = 0;
    virtual void SetUltimaPastaExportacao(const std::string& Valor) = 0;
    virtual void SetUltimaVerificacaoTabelas(TDateTime Valor) = 0;
    virtual void SetHashSistema(const std::string& Valor) = 0;
    // 92
    virtual std::string GetUsuarioBanco() = 0;
    // 93
    virtual void CarregaConfig() = 0;
    // The same through the connection `Db` to this configuration's database (the start's, so
    // the engine builds the text collations of one attachment only).
    virtual void CarregaConfig(TKovrDB& Db) = 0;
    // 94 to 98: the generic writers of table CONFIG.
    virtual void SetValor(const std::string& Campo, const std::string& Valor) = 0;
    virtual void SetValorInt(const std::string& Campo, int Valor) = 0;
    virtual void SetValorFloat(const std::string& Campo, Currency Valor) = 0;
    virtual void SetValorBool(const std::string& Campo, bool Valor) = 0;
    virtual void SetValorData(const std::string& Campo, TDateTime Valor) = 0;
    // What the user must be told about the installation key after CarregaConfig: a key made
    // anew because it was lost or damaged, and the passwords that must be typed again
    // because the key in place cannot read them. Empty when all is in order.
    virtual std::string AvisoChaveInstalacao() = 0;
    // What the user must be told about Config.ini after the start-up read: a damaged file
    // restored from its backup, or keys written with their defaults. Empty when all is in order.
    virtual std::string AvisoArquivoConfig() { return {}; }
};

// The settings object. Its constructor runs the start-up read of Config.ini in the working
// folder (or of the file given) and does not touch the database.
class TConfig : public IConfig {
  public:
    explicit TConfig(std::string ArquivoIni = "Config.ini");

    std::string GetBairro() override;
    int GetCEP() override;
    std::string GetCNPJ() override;
    int GetCodMunic() override;
    std::string GetComplemento() override;
    std::string GetContabilidadeEmail() override;
    int GetContabilidadeID() override;
    std::string GetSMTPHost() override;
    int GetSMTPPorta() override;
    std::string GetSMTPUsuario() override;
    std::string GetSMTPSenha() override;
    bool GetSMTPSSL() override;
    std::string GetCPF() override;
    std::string GetEmail() override;
    std::string GetFantasia() override;
    std::string GetIE() override;
    int GetIndIEDest() override;
    std::string GetLogradouro() override;
    std::string GetMunicipio() override;
    bool GetNFAmbienteProducao() override;
    std::string GetNFLocalArquivos() override;
    int GetNFSerieNFSe() override;
    int GetNFNumeroNFSe() override;
    int GetNFSeRegimeApuracaoSN() override;
    int GetNFSeRegimeEspecial() override;
    Currency GetNFSePercTribSN() override;
    std::string GetNFCertificadoA1() override;
    TDateTime GetNFCertificadoVencimento() override;
    std::string GetNFLocalExportModelos() override;
    std::string GetNFLocalExportXML() override;
    std::string GetNFLocalSchemas() override;
    std::string GetNFSenhaCert() override;
    std::string GetNFSerialWindows() override;
    int GetNFTipoCert() override;
    std::string GetNumero() override;
    std::string GetRazao() override;
    int GetRegime() override;
    std::string GetTelefone() override;
    std::string GetUF() override;
    std::string GetUltimaPasta() override;
    std::string GetUltimaPastaExportacao() override;
    TDateTime GetUltimaVerificacaoTabelas() override;
    std::string GetHashSistema() override;
    std::string GetSenhaBanco() override;
    std::string GetLocalBanco() override;
    std::string GetLocalBancoCompleto() override;
    std::string GetLocalBackup() override;
    std::string GetNFModulosPKCS11() override;
    std::string GetNFAutoridades() override;

    void SetBairro(const std::string& Valor) override;
    void SetCEP(int Valor) override;
    void SetCNPJ(const std::string& Valor) override;
    void SetCodMunic(int Valor) override;
    void SetComplemento(const std::string& Valor) override;
    void SetContabilidadeEmail(const std::string& Valor) override;
    void SetContabilidadeID(int Valor) override;
    void SetSMTPHost(const std::string& Valor) override;
    void SetSMTPPorta(int Valor) override;
    void SetSMTPUsuario(const std::string& Valor) override;
    void SetSMTPSenha(const std::string& Valor) override;
    void SetSMTPSSL(bool Valor) override;
    void SetCPF(const std::string& Valor) override;
    void SetEmail(const std::string& Valor) override;
    void SetFantasia(const std::string& Valor) override;
    void SetIE(const std::string& Valor) override;
    void SetIndIEDest(int Valor) override;
    void SetLocalBackup(const std::string& Valor) override;
    void SetLogradouro(const std::string& Valor) override;
    void SetMunicipio(const std::string& Valor) override;
    void SetNFAmbienteProducao(bool Valor) override;
    void SetNFLocalArquivos(const std::string& Valor) override;
    void SetNFSerieNFSe(int Valor) override;
    void SetNFNumeroNFSe(int Valor) override;
    void SetNFSeRegimeApuracaoSN(int Valor) override;
    void SetNFSeRegimeEspecial(int Valor) override;
    void SetNFSePercTribSN(Currency Valor) override;
    void SetNFCertificadoA1(const std::string& Valor) override;
    void SetNFCertificadoVencimento(TDateTime Valor) override;
    void SetNFLocalExportModelos(const std::string& Valor) override;
    void SetNFLocalExportXML(const std::string& Valor) override;
    void SetNFLocalSchemas(const std::string& Valor) override;
    void SetNFSenhaCert(const std::string& Valor) override;
    void SetNFSerialWindows(const std::string& Valor) override;
    void SetNFTipoCert(int Valor) override;
    void SetNumero(const std::string& Valor) override;
    void SetRazao(const std::string& Valor) override;
    void SetRegime(int Valor) override;
    void SetTelefone(const std::string& Valor) override;
    void SetUF(const std::string& Valor) override;
    void SetUltimaPasta(const std::string& Valor) override;
    void SetUltimaPastaExportacao(const std::string& Valor) override;
    void SetUltimaVerificacaoTabelas(TDateTime Valor) override;
    void SetHashSistema(const std::string& Valor) override;

    std::string GetUsuarioBanco() override;
    void CarregaConfig() override;
    void CarregaConfig(TKovrDB& Db) override;

    void SetValor(const std::string& Campo, const std::string& Valor) override;
    void SetValorInt(const std::string& Campo, int Valor) override;
    void SetValorFloat(const std::string& Campo, Currency Valor) override;
    void SetValorBool(const std::string& Campo, bool Valor) override;
    void SetValorData(const std::string& Campo, TDateTime Valor) override;
    std::string AvisoChaveInstalacao() override;
    std::string AvisoArquivoConfig() override;

  private:
    std::string arquivoIni_;
    std::string avisoArquivo_;
    std::string chaveRefeita_, chaveDanificada_;
    std::vector<std::string> segredosIlegiveis_;
    mutable std::recursive_mutex m_;
    // Settings file
    std::string SenhaBanco, LocalBanco, LocalBancoCompleto, UsuarioBanco, LocalBackup;
    // Table CONFIG
    std::string CNPJ, CPF, Razao, Fantasia, Logradouro, Numero, Telefone, Bairro;
    int CEP = 0;
    std::string UF, Municipio, Email, Complemento, IE;
    int IndIEDest = 0, Regime = 0, CodMunic = 0;
    TDateTime UltimaVerificacaoTabelas = 0;
    std::string HashSistema, NFCertificadoA1, NFLocalSchemas, NFLocalArquivos, NFSerialWindows, NFLocalExportXML,
        NFLocalExportModelos, NFSenhaCert, NFModulosPKCS11, NFAutoridades;
    int NFTipoCert = 0;
    TDateTime NFCertificadoVencimento = 0;
    bool NFAmbienteProducao = false;
    int NFSerieNFSe = 0, NFSeRegimeApuracaoSN = 0, NFSeRegimeEspecial = 0;
    Currency NFSePercTribSN;
    int ContabilidadeID = 0;
    std::string ContabilidadeEmail, SMTPHost;
    int SMTPPorta = 0;
    std::string SMTPUsuario, SMTPSenha;
    bool SMTPSSL = false;
    std::string UltimaPasta, UltimaPastaExportacao;

    void GravaTexto(const std::string& Campo, std::string& Campo_, std::string Valor);
    void GravaInt(const std::string& Campo, int& Campo_, int Valor);
};

// Text of a money value as the generic writer stores it ("12,5" with the Brazilian
// decimal comma, "0" for zero) and its reading back (0 when it is not a number).
std::string TextoMoedaConfig(Currency Valor);
Currency MoedaDoTextoConfig(const std::string& Texto);

}  // namespace foundation
