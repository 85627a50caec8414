/*
 * Three abstract record types, client, service and note, hold one row's values each and do no
 * database work themselves. A factory makes an empty object, the caller fills it through the
 * setters, and a model from foundation/KovrInterfaceModel.h takes it through entidade and saves
 * it, or hands one back from find. Setters return nothing, so a refused or altered value shows
 * only when it is read back. Getters return copies, so editing a returned text changes nothing in
 * the object. The Currency and TDateTime aliases let these signatures go without the platform
 * prefix.
 */
#pragma once
// The entity interfaces of the data layer: a client (table CLIENTES), a service
// (table SERVICOS) and a stored note (table NFSE), with their factories.
// The stored note is always reached through INFSe; the document model of the
// NFS-e layers is a different thing.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/DateTime.h"
#include "platform/Money.h"

namespace foundation {

using platform::Currency;
using platform::TDateTime;

// A client (service taker). Every text is cleaned when it is set, so what reaches
// the database is already normalised.
class ICliente {
  public:
    // Virtual, so that deleting an implementation through a pointer to this interface runs the
    // implementation's own destructor.
    virtual ~ICliente() = default;

    virtual bool GetAtivo() const = 0;
    virtual std::string GetBairro() const = 0;
    // A number keeps no leading zeros: the code 01234567 is held as 1234567, so text output has to
    // pad it back to eight digits.
    virtual std::int32_t GetCEP() const = 0;
    // The stored field, valid or not. GetDocumento skips an invalid CNPJ and answers with the CPF,
    // so it can return an empty text while this one does not.
    virtual std::string GetCNPJ() const = 0;
    virtual std::int32_t GetCodMunic() const = 0;
    virtual std::string GetComplemento() const = 0;
    virtual std::string GetCPF() const = 0;
    virtual TDateTime GetDataCadastro() const = 0;
    // The CNPJ when it is a valid document, else the CPF (even when empty).
    virtual std::string GetDocumento() const = 0;
    virtual std::string GetEmail() const = 0;
    virtual std::string GetEstadoCivil() const = 0;
    virtual std::string GetFantasia() const = 0;
    virtual std::int32_t GetID() const = 0;
    virtual std::string GetIE() const = 0;
    virtual std::int16_t GetIndIEDest() const = 0;
    // SetLimite reports nothing when it ignores a value, so reading this back is how a caller
    // finds out: with 500 held, SetLimite of 10,000,000,000 leaves 500 here, while
    // 9,999,999,999.9999 is still accepted.
    virtual Currency GetLimite() const = 0;
    virtual std::string GetLogradouro() const = 0;
    virtual std::string GetMunicipio() const = 0;
    virtual TDateTime GetNascimento() const = 0;
    // RAZAO, or FANTASIA when RAZAO is empty.
    virtual std::string GetNome() const = 0;
    // The name followed by " - CPF: ", " - CNPJ: " and the masked document.
    virtual std::string GetNomeDocumento() const = 0;
    virtual std::string GetNumero() const = 0;
    virtual std::string GetObs() const = 0;
    // May be empty for a client that GetNome still names, because GetNome then falls back to
    // FANTASIA. Code that needs the column itself must read this one.
    virtual std::string GetRazao() const = 0;
    virtual std::string GetTel1() const = 0;
    virtual std::string GetTel2() const = 0;
    virtual std::string GetUF() const = 0;
    virtual std::int32_t GetVersao() const = 0;

    virtual void SetAtivo(bool Valor) = 0;
    virtual void SetBairro(const std::string& Valor) = 0;
    virtual void SetCEP(std::int32_t Valor) = 0;
    // existeDoc looks for another client with the same combination of CNPJ, CPF and IE, so a
    // change here can turn a unique client into a duplicate.
    virtual void SetCNPJ(const std::string& Valor) = 0;
    virtual void SetCodMunic(std::int32_t Valor) = 0;
    virtual void SetComplemento(const std::string& Valor) = 0;
    virtual void SetCPF(const std::string& Valor) = 0;
    virtual void SetDataCadastro(TDateTime Valor) = 0;
    virtual void SetEmail(const std::string& Valor) = 0;
    virtual void SetEstadoCivil(const std::string& Valor) = 0;
    virtual void SetFantasia(const std::string& Valor) = 0;
    virtual void SetID(std::int32_t Valor) = 0;
    virtual void SetIE(const std::string& Valor) = 0;
    // The parameter is 16 bits wide and a larger integer is converted without an error: 65537
    // arrives as 1.
    virtual void SetIndIEDest(std::int16_t Valor) = 0;
    // Ignored (the previous value stays) from 10,000,000,000.0000 up.
    virtual void SetLimite(Currency Valor) = 0;
    virtual void SetLogradouro(const std::string& Valor) = 0;
    virtual void SetMunicipio(const std::string& Valor) = 0;
    virtual void SetNascimento(TDateTime Valor) = 0;
    virtual void SetNumero(const std::string& Valor) = 0;
    virtual void SetObs(const std::string& Valor) = 0;
    virtual void SetRazao(const std::string& Valor) = 0;
    virtual void SetTel1(const std::string& Valor) = 0;
    virtual void SetTel2(const std::string& Valor) = 0;
    virtual void SetUF(const std::string& Valor) = 0;
    virtual void SetVersao(std::int32_t Valor) = 0;
};

// A service the company sells. Values are stored unchecked; the service model
// cleans and validates them when saving. A new service is inactive.
class IServico {
  public:
    virtual ~IServico() = default;

    virtual std::int32_t GetID() const = 0;
    virtual std::string GetDescricao() const = 0;
    virtual std::string GetNomeAbreviado() const = 0;
    // Held as text, unlike the numeric municipality code, so leading zeros survive.
    virtual std::string GetCTribNac() const = 0;
    virtual std::string GetCTribMun() const = 0;
    virtual std::string GetCNBS() const = 0;
    virtual Currency GetValorPadrao() const = 0;
    // Currency carries four decimals as a scaled integer, so a rate of 2.5 has the raw value 25000
    // and reaches the database with scale -4, without binary rounding.
    virtual Currency GetAliquota() const = 0;
    virtual bool GetISSRetido() const = 0;
    virtual std::int32_t GetCodMunicPrest() const = 0;
    virtual std::string GetMunicPrest() const = 0;
    virtual std::string GetUFPrest() const = 0;
    virtual bool GetAtivo() const = 0;

    virtual void SetID(std::int32_t Valor) = 0;
    virtual void SetDescricao(const std::string& Valor) = 0;
    virtual void SetNomeAbreviado(const std::string& Valor) = 0;
    virtual void SetCTribNac(const std::string& Valor) = 0;
    virtual void SetCTribMun(const std::string& Valor) = 0;
    virtual void SetCNBS(const std::string& Valor) = 0;
    virtual void SetValorPadrao(Currency Valor) = 0;
    virtual void SetAliquota(Currency Valor) = 0;
    virtual void SetISSRetido(bool Valor) = 0;
    virtual void SetCodMunicPrest(std::int32_t Valor) = 0;
    virtual void SetMunicPrest(const std::string& Valor) = 0;
    virtual void SetUFPrest(const std::string& Valor) = 0;
    // A new service starts inactive, so one meant to be active needs true here. The service model
    // lists Inativar among its actions but, unlike the client model, no Reativar.
    virtual void SetAtivo(bool Valor) = 0;
};

// A stored note. Values are stored unchecked; a fresh note is in state 0.
class INFSe {
  public:
    virtual ~INFSe() = default;

    virtual std::int32_t GetID() const = 0;
    virtual std::int32_t GetSerieDPS() const = 0;
    // 64 bits, while the series has 32; MontaIdDPS takes the same widths, so keeping the number in
    // an int could truncate it.
    virtual std::int64_t GetNumeroDPS() const = 0;
    virtual std::string GetIdDPS() const = 0;
    virtual TDateTime GetDataEmissao() const = 0;
    virtual TDateTime GetCompetencia() const = 0;
    virtual std::int32_t GetIdCliente() const = 0;
    // The note has its own document and name texts beside the client ID, so both can be read
    // without loading an ICliente.
    virtual std::string GetTomadorDoc() const = 0;
    virtual std::string GetTomadorNome() const = 0;
    virtual std::string GetCTribNac() const = 0;
    virtual std::string GetCTribMun() const = 0;
    virtual std::string GetCNBS() const = 0;
    virtual std::string GetDiscriminacao() const = 0;
    virtual Currency GetValorServico() const = 0;
    virtual Currency GetDescontoIncond() const = 0;
    virtual Currency GetAliquota() const = 0;
    virtual bool GetISSRetido() const = 0;
    virtual std::int32_t GetCodMunicPrest() const = 0;
    virtual std::string GetMunicPrest() const = 0;
    virtual std::string GetUFPrest() const = 0;
    // Reserving a DPS number needs state 0 or 3 and leads to 1; an authorised note is in 2 and a
    // cancelled one in 4. liberaReenvio takes 1 to 3, from where the DPS can go again.
    virtual std::int32_t GetSituacao() const = 0;
    virtual std::string GetChave() const = 0;
    virtual std::string GetNumeroNFSe() const = 0;
    virtual TDateTime GetDataAutorizacao() const = 0;
    virtual std::string GetMensagem() const = 0;
    virtual bool GetProducao() const = 0;
    // The period list places a note by this date when it has no emission date.
    virtual TDateTime GetDataCadastro() const = 0;

    virtual void SetID(std::int32_t Valor) = 0;
    virtual void SetSerieDPS(std::int32_t Valor) = 0;
    // MontaIdDPS builds the identifier from the series and this number, so changing either without
    // SetIdDPS leaves them disagreeing. guardaDPS keeps a signed DPS only when both number and
    // identifier match the note.
    virtual void SetNumeroDPS(std::int64_t Valor) = 0;
    virtual void SetIdDPS(const std::string& Valor) = 0;
    virtual void SetDataEmissao(TDateTime Valor) = 0;
    virtual void SetCompetencia(TDateTime Valor) = 0;
    virtual void SetIdCliente(std::int32_t Valor) = 0;
    virtual void SetTomadorDoc(const std::string& Valor) = 0;
    virtual void SetTomadorNome(const std::string& Valor) = 0;
    virtual void SetCTribNac(const std::string& Valor) = 0;
    virtual void SetCTribMun(const std::string& Valor) = 0;
    virtual void SetCNBS(const std::string& Valor) = 0;
    virtual void SetDiscriminacao(const std::string& Valor) = 0;
    virtual void SetValorServico(Currency Valor) = 0;
    virtual void SetDescontoIncond(Currency Valor) = 0;
    virtual void SetAliquota(Currency Valor) = 0;
    virtual void SetISSRetido(bool Valor) = 0;
    virtual void SetCodMunicPrest(std::int32_t Valor) = 0;
    virtual void SetMunicPrest(const std::string& Valor) = 0;
    virtual void SetUFPrest(const std::string& Valor) = 0;
    // Accepts any state, since the allowed transitions are enforced by the operations of
    // INFSeModel. Setting it by hand bypasses them.
    virtual void SetSituacao(std::int32_t Valor) = 0;
    virtual void SetChave(const std::string& Valor) = 0;
    virtual void SetNumeroNFSe(const std::string& Valor) = 0;
    virtual void SetDataAutorizacao(TDateTime Valor) = 0;
    virtual void SetMensagem(const std::string& Valor) = 0;
    virtual void SetProducao(bool Valor) = 0;
    virtual void SetDataCadastro(TDateTime Valor) = 0;
};

// One fresh object per call, never empty.
std::shared_ptr<ICliente> CriaCliente();
std::shared_ptr<IServico> CriaServico();
// Copying the pointer does not copy the note: a setter called through one holder is seen by all.
// devolveDPS needs the note as it was before the reservation, so that must be a separate object
// from the one being changed.
std::shared_ptr<INFSe> CriaNFSe();

}  // namespace foundation
