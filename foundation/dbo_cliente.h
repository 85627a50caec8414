/*
 * Holds one client in memory behind the ICliente interface, one private field for each stored
 * value. Numbers, dates and flags are stored by the inline setters as given, while the text
 * setters and SetLimite, defined in the .cpp, change or refuse what they receive. The getters
 * return copies, so a change reaches the client only through a setter. No method locks, so threads
 * sharing a client must take turns.
 */
#pragma once
// A client (a row of CLIENTES). Every text is cleaned when it is set: documents and
// phones keep their digits (a CNPJ its digits and letters), names are normalised and
// upper-cased, each cut to its column's width in characters.
#include "foundation/KovrInterfaceData.h"

namespace foundation {

// Fields do not affect each other: setting a CPF leaves the CNPJ in place, and GetDocumento
// decides between them when asked. A new validation rule therefore belongs there or in the setter
// concerned.
class TCliente final : public ICliente {
  public:
    bool GetAtivo() const override { return ATIVO_; }
    std::string GetBairro() const override { return BAIRRO_; }
    std::int32_t GetCEP() const override { return CEP_; }
    std::string GetCNPJ() const override { return CNPJ_; }
    std::int32_t GetCodMunic() const override { return COD_MUNIC_; }
    std::string GetComplemento() const override { return COMPLEMENTO_; }
    std::string GetCPF() const override { return CPF_; }
    TDateTime GetDataCadastro() const override { return DATA_CADASTRO_; }
    // Derived at each call, with no field of its own, like GetNome and GetNomeDocumento; there is
    // nothing to set or keep in step.
    std::string GetDocumento() const override;
    std::string GetEmail() const override { return EMAIL_; }
    std::string GetEstadoCivil() const override { return ESTADO_CIVIL_; }
    std::string GetFantasia() const override { return FANTASIA_; }
    std::int32_t GetID() const override { return ID_; }
    std::string GetIE() const override { return IE_; }
    std::int16_t GetIndIEDest() const override { return INDIEDEST_; }
    Currency GetLimite() const override { return LIMITE_; }
    std::string GetLogradouro() const override { return LOGRADOURO_; }
    std::string GetMunicipio() const override { return MUNICIPIO_; }
    TDateTime GetNascimento() const override { return NASCIMENTO_; }
    std::string GetNome() const override;
    std::string GetNomeDocumento() const override;
    std::string GetNumero() const override { return NUMERO_; }
    std::string GetObs() const override { return OBS_; }
    std::string GetRazao() const override { return RAZAO_; }
    std::string GetTel1() const override { return TEL1_; }
    std::string GetTel2() const override { return TEL2_; }
    std::string GetUF() const override { return UF_; }
    std::int32_t GetVersao() const override { return VERSAO_; }

    void SetAtivo(bool Valor) override { ATIVO_ = Valor; }
    void SetBairro(const std::string& Valor) override;
    // Kept as a number, so leading zeros are lost: 01234-567 is held as 1234567 and must be padded
    // to eight digits to be shown.
    void SetCEP(std::int32_t Valor) override { CEP_ = Valor; }
    void SetCNPJ(const std::string& Valor) override;
    void SetCodMunic(std::int32_t Valor) override { COD_MUNIC_ = Valor; }
    void SetComplemento(const std::string& Valor) override;
    void SetCPF(const std::string& Valor) override;
    void SetDataCadastro(TDateTime Valor) override { DATA_CADASTRO_ = Valor; }
    void SetEmail(const std::string& Valor) override;
    void SetEstadoCivil(const std::string& Valor) override;
    void SetFantasia(const std::string& Valor) override;
    void SetID(std::int32_t Valor) override { ID_ = Valor; }
    void SetIE(const std::string& Valor) override;
    void SetIndIEDest(std::int16_t Valor) override { INDIEDEST_ = Valor; }
    // May leave the old value, so read GetLimite back if it matters whether the new one was taken.
    void SetLimite(Currency Valor) override;
    void SetLogradouro(const std::string& Valor) override;
    void SetMunicipio(const std::string& Valor) override;
    void SetNascimento(TDateTime Valor) override { NASCIMENTO_ = Valor; }
    void SetNumero(const std::string& Valor) override;
    void SetObs(const std::string& Valor) override;
    void SetRazao(const std::string& Valor) override;
    void SetTel1(const std::string& Valor) override;
    void SetTel2(const std::string& Valor) override;
    void SetUF(const std::string& Valor) override;
    // Plain storage: no other setter raises the version when a field changes, so that is up to the
    // code that uses it.
    void SetVersao(std::int32_t Valor) override { VERSAO_ = Valor; }

  private:
    // A new client starts active, unlike a new TServico, which starts inactive until
    // SetAtivo(true).
    bool ATIVO_ = true;
    std::string BAIRRO_;
    std::int32_t CEP_ = 0;
    std::string CNPJ_;
    std::int32_t COD_MUNIC_ = 0;
    std::string COMPLEMENTO_;
    std::string CPF_;
    TDateTime DATA_CADASTRO_ = 0;
    std::string EMAIL_;
    std::string ESTADO_CIVIL_;
    std::string FANTASIA_;
    // 0 until SetID is called; nothing in this class hands out identifiers.
    std::int32_t ID_ = 0;
    std::string IE_;
    std::int16_t INDIEDEST_ = 0;
    Currency LIMITE_;
    std::string LOGRADOURO_;
    std::string MUNICIPIO_;
    TDateTime NASCIMENTO_ = 0;
    std::string NUMERO_;
    std::string OBS_;
    std::string RAZAO_;
    std::string TEL1_;
    std::string TEL2_;
    std::string UF_;
    std::int32_t VERSAO_ = 0;
};

}  // namespace foundation
