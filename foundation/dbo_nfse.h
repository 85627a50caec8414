/*
 * Holds one note in memory behind the INFSe interface, each setter writing one field and each
 * getter returning a copy of it. There is no check, cleaning or calculation, so what is read back
 * is exactly what was set. Consistency between fields, such as a state and the key that goes with
 * it, rests with the code that fills the note.
 */
#pragma once
// A stored note (a row of NFSE); stores every value unchanged. Not the document
// model of the NFS-e layers, which lives in another namespace.
#include "foundation/KovrInterfaceData.h"

namespace foundation {

// Setters are independent and may be called in any order. Changing the state does not clear the
// key, number, authorisation date or message, so code that moves a note to another state must set
// those as well.
class TNFSe final : public INFSe {
  public:
    std::int32_t GetID() const override { return ID_; }
    std::int32_t GetSerieDPS() const override { return SERIE_DPS_; }
    // 64 bits wide, unlike the series: a number above 2,147,483,647 would not fit the 32-bit type.
    // Keep that width in variables that carry it.
    std::int64_t GetNumeroDPS() const override { return NUMERO_DPS_; }
    std::string GetIdDPS() const override { return ID_DPS_; }
    TDateTime GetDataEmissao() const override { return DATA_EMISSAO_; }
    TDateTime GetCompetencia() const override { return COMPETENCIA_; }
    std::int32_t GetIdCliente() const override { return ID_CLIENTE_; }
    // The customer's document and name are the note's own texts, separate from ID_CLIENTE_.
    // Editing the TCliente does not change them; they change only through their setters.
    std::string GetTomadorDoc() const override { return TOMADOR_DOC_; }
    std::string GetTomadorNome() const override { return TOMADOR_NOME_; }
    // A text, so a code such as "010101" keeps its leading zero; turning it into a number on the
    // way would lose it.
    std::string GetCTribNac() const override { return CTRIB_NAC_; }
    std::string GetCTribMun() const override { return CTRIB_MUN_; }
    std::string GetCNBS() const override { return CNBS_; }
    std::string GetDiscriminacao() const override { return DISCRIMINACAO_; }
    // The amounts are not related here: a discount larger than the service value is stored without
    // complaint, and no net value is worked out.
    Currency GetValorServico() const override { return VALOR_SERVICO_; }
    Currency GetDescontoIncond() const override { return DESCONTO_INCOND_; }
    Currency GetAliquota() const override { return ALIQUOTA_; }
    bool GetISSRetido() const override { return ISS_RETIDO_; }
    std::int32_t GetCodMunicPrest() const override { return COD_MUNIC_PREST_; }
    std::string GetMunicPrest() const override { return MUNIC_PREST_; }
    std::string GetUFPrest() const override { return UF_PREST_; }
    std::int32_t GetSituacao() const override { return SITUACAO_; }
    std::string GetChave() const override { return CHAVE_; }
    std::string GetNumeroNFSe() const override { return NUMERO_NFSE_; }
    TDateTime GetDataAutorizacao() const override { return DATA_AUTORIZACAO_; }
    std::string GetMensagem() const override { return MENSAGEM_; }
    bool GetProducao() const override { return PRODUCAO_; }
    TDateTime GetDataCadastro() const override { return DATA_CADASTRO_; }

    void SetID(std::int32_t Valor) override { ID_ = Valor; }
    void SetSerieDPS(std::int32_t Valor) override { SERIE_DPS_ = Valor; }
    void SetNumeroDPS(std::int64_t Valor) override { NUMERO_DPS_ = Valor; }
    void SetIdDPS(const std::string& Valor) override { ID_DPS_ = Valor; }
    void SetDataEmissao(TDateTime Valor) override { DATA_EMISSAO_ = Valor; }
    void SetCompetencia(TDateTime Valor) override { COMPETENCIA_ = Valor; }
    void SetIdCliente(std::int32_t Valor) override { ID_CLIENTE_ = Valor; }
    void SetTomadorDoc(const std::string& Valor) override { TOMADOR_DOC_ = Valor; }
    void SetTomadorNome(const std::string& Valor) override { TOMADOR_NOME_ = Valor; }
    void SetCTribNac(const std::string& Valor) override { CTRIB_NAC_ = Valor; }
    void SetCTribMun(const std::string& Valor) override { CTRIB_MUN_ = Valor; }
    void SetCNBS(const std::string& Valor) override { CNBS_ = Valor; }
    // Stored whole, with no cut to a column width as TCliente does for its texts; a length limit
    // has to be applied before this call.
    void SetDiscriminacao(const std::string& Valor) override { DISCRIMINACAO_ = Valor; }
    void SetValorServico(Currency Valor) override { VALOR_SERVICO_ = Valor; }
    void SetDescontoIncond(Currency Valor) override { DESCONTO_INCOND_ = Valor; }
    void SetAliquota(Currency Valor) override { ALIQUOTA_ = Valor; }
    void SetISSRetido(bool Valor) override { ISS_RETIDO_ = Valor; }
    void SetCodMunicPrest(std::int32_t Valor) override { COD_MUNIC_PREST_ = Valor; }
    void SetMunicPrest(const std::string& Valor) override { MUNIC_PREST_ = Valor; }
    void SetUFPrest(const std::string& Valor) override { UF_PREST_ = Valor; }
    // Takes a plain integer, and one outside TSituacaoNFSe is stored too. SituacaoDoVeredito gives
    // the state that follows from an answer of the service, for example 2 for Autorizada, to be
    // cast to an integer before it is passed here.
    void SetSituacao(std::int32_t Valor) override { SITUACAO_ = Valor; }
    void SetChave(const std::string& Valor) override { CHAVE_ = Valor; }
    void SetNumeroNFSe(const std::string& Valor) override { NUMERO_NFSE_ = Valor; }
    void SetDataAutorizacao(TDateTime Valor) override { DATA_AUTORIZACAO_ = Valor; }
    void SetMensagem(const std::string& Valor) override { MENSAGEM_ = Valor; }
    void SetProducao(bool Valor) override { PRODUCAO_ = Valor; }
    void SetDataCadastro(TDateTime Valor) override { DATA_CADASTRO_ = Valor; }

  private:
    std::int32_t ID_ = 0;
    std::int32_t SERIE_DPS_ = 0;
    std::int64_t NUMERO_DPS_ = 0;
    std::string ID_DPS_;
    TDateTime DATA_EMISSAO_ = 0;
    TDateTime COMPETENCIA_ = 0;
    std::int32_t ID_CLIENTE_ = 0;
    std::string TOMADOR_DOC_;
    std::string TOMADOR_NOME_;
    std::string CTRIB_NAC_;
    std::string CTRIB_MUN_;
    std::string CNBS_;
    std::string DISCRIMINACAO_;
    // Money fields have no initial value written here and rely on Currency's default constructor.
    Currency VALOR_SERVICO_;
    Currency DESCONTO_INCOND_;
    Currency ALIQUOTA_;
    bool ISS_RETIDO_ = false;
    std::int32_t COD_MUNIC_PREST_ = 0;
    std::string MUNIC_PREST_;
    std::string UF_PREST_;
    // A new note starts at 0, which is none of the states 1 to 4 that SituacaoDoVeredito returns.
    std::int32_t SITUACAO_ = 0;
    std::string CHAVE_;
    std::string NUMERO_NFSE_;
    TDateTime DATA_AUTORIZACAO_ = 0;
    std::string MENSAGEM_;
    // False until set, so a note counts as production only after an explicit SetProducao(true).
    bool PRODUCAO_ = false;
    TDateTime DATA_CADASTRO_ = 0;
};

}  // namespace foundation
