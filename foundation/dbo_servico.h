/*
 * Holds one service in memory behind the IServico interface, with one setter and one getter for
 * each field and no checks between them. Several fields have the same names and types as those of
 * TNFSe, such as the tax codes, the rate and the place of service, but the two classes are not
 * linked: a value passes from one to the other only if calling code copies it.
 */
#pragma once
// A service the company sells (a row of SERVICOS); stores every value unchanged.
#include "foundation/KovrInterfaceData.h"

namespace foundation {

class TServico final : public IServico {
  public:
    std::int32_t GetID() const override { return ID_; }
    std::string GetDescricao() const override { return DESCRICAO_; }
    std::string GetNomeAbreviado() const override { return NOME_ABREVIADO_; }
    std::string GetCTribNac() const override { return CTRIB_NAC_; }
    std::string GetCTribMun() const override { return CTRIB_MUN_; }
    std::string GetCNBS() const override { return CNBS_; }
    // A default only: changing it does not touch the value of any TNFSe.
    Currency GetValorPadrao() const override { return VALOR_PADRAO_; }
    Currency GetAliquota() const override { return ALIQUOTA_; }
    bool GetISSRetido() const override { return ISS_RETIDO_; }
    std::int32_t GetCodMunicPrest() const override { return COD_MUNIC_PREST_; }
    std::string GetMunicPrest() const override { return MUNIC_PREST_; }
    std::string GetUFPrest() const override { return UF_PREST_; }
    bool GetAtivo() const override { return ATIVO_; }

    void SetID(std::int32_t Valor) override { ID_ = Valor; }
    void SetDescricao(const std::string& Valor) override { DESCRICAO_ = Valor; }
    void SetNomeAbreviado(const std::string& Valor) override { NOME_ABREVIADO_ = Valor; }
    void SetCTribNac(const std::string& Valor) override { CTRIB_NAC_ = Valor; }
    void SetCTribMun(const std::string& Valor) override { CTRIB_MUN_ = Valor; }
    void SetCNBS(const std::string& Valor) override { CNBS_ = Valor; }
    void SetValorPadrao(Currency Valor) override { VALOR_PADRAO_ = Valor; }
    void SetAliquota(Currency Valor) override { ALIQUOTA_ = Valor; }
    void SetISSRetido(bool Valor) override { ISS_RETIDO_ = Valor; }
    // The municipality's code, name and state are three separate values; setting the code does not
    // look up the other two, so set all three together.
    void SetCodMunicPrest(std::int32_t Valor) override { COD_MUNIC_PREST_ = Valor; }
    void SetMunicPrest(const std::string& Valor) override { MUNIC_PREST_ = Valor; }
    void SetUFPrest(const std::string& Valor) override { UF_PREST_ = Valor; }
    void SetAtivo(bool Valor) override { ATIVO_ = Valor; }

  private:
    std::int32_t ID_ = 0;
    std::string DESCRICAO_;
    std::string NOME_ABREVIADO_;
    std::string CTRIB_NAC_;
    std::string CTRIB_MUN_;
    std::string CNBS_;
    Currency VALOR_PADRAO_;
    Currency ALIQUOTA_;
    bool ISS_RETIDO_ = false;
    std::int32_t COD_MUNIC_PREST_ = 0;
    std::string MUNIC_PREST_;
    std::string UF_PREST_;
    // Starts inactive, the opposite of TCliente: code that creates a service for use must call
    // SetAtivo(true).
    bool ATIVO_ = false;
};

}  // namespace foundation
