/*
 * Cleans a client's texts as they are set and derives the name and document shown for it. The
 * setters strip or normalise first and cut to the width afterwards, so the fields already hold
 * their final form. GetNomeDocumento builds on GetNome and GetDocumento, which choose between the
 * paired fields at each call, so a later change to either field shows at once.
 */
#include "foundation/dbo_cliente.h"

#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "platform/Text.h"
#include "platform/Validador.h"

namespace foundation {

namespace {

// Names and addresses: normalised, upper case, at most `tamanho` characters.
std::string Texto(const std::string& valor, int tamanho) { return NormalizaTexto(valor, true, tamanho); }

}  // namespace

std::shared_ptr<ICliente> CriaCliente() { return std::make_shared<TCliente>(); }

void TCliente::SetBairro(const std::string& Valor) { BAIRRO_ = Texto(Valor, 60); }
void TCliente::SetCNPJ(const std::string& Valor) { CNPJ_ = platform::Utf8Left(LimpaDocumento(Valor), 14); }
void TCliente::SetComplemento(const std::string& Valor) { COMPLEMENTO_ = Texto(Valor, 60); }
// Stripping comes before the cut: "123.456.789-09" has 14 characters, and cut to 11 first it would
// keep only nine digits.
void TCliente::SetCPF(const std::string& Valor) { CPF_ = platform::Utf8Left(SoNumeros(Valor, true), 11); }
void TCliente::SetEmail(const std::string& Valor) { EMAIL_ = platform::AsciiLower(NormalizaTexto(Valor, false, 60)); }
void TCliente::SetEstadoCivil(const std::string& Valor) { ESTADO_CIVIL_ = Texto(Valor, 30); }
void TCliente::SetFantasia(const std::string& Valor) { FANTASIA_ = Texto(Valor, 60); }
void TCliente::SetIE(const std::string& Valor) { IE_ = platform::Utf8Left(SoNumeros(Valor, true), 20); }
void TCliente::SetLogradouro(const std::string& Valor) { LOGRADOURO_ = Texto(Valor, 60); }
void TCliente::SetMunicipio(const std::string& Valor) { MUNICIPIO_ = Texto(Valor, 60); }
void TCliente::SetNumero(const std::string& Valor) { NUMERO_ = Texto(Valor, 60); }
void TCliente::SetObs(const std::string& Valor) { OBS_ = NormalizaTexto(Valor, false, 1024); }
void TCliente::SetRazao(const std::string& Valor) { RAZAO_ = Texto(Valor, 60); }
void TCliente::SetTel1(const std::string& Valor) { TEL1_ = platform::Utf8Left(SoNumeros(Valor, true), 14); }
void TCliente::SetTel2(const std::string& Valor) { TEL2_ = platform::Utf8Left(SoNumeros(Valor, true), 14); }
void TCliente::SetUF(const std::string& Valor) { UF_ = Texto(Valor, 2); }

// A refused value raises no error and leaves the earlier limit in place: 9,999,999,999 is stored,
// 10,000,000,000 is not.
void TCliente::SetLimite(Currency Valor) {
    // A limit from ten billion up does not fit the column and is ignored.
    if (Valor < Currency::FromInt(10000000000LL)) LIMITE_ = Valor;
}

// Returns the CNPJ if it passes the check, otherwise the CPF just as stored, which may be empty or
// incomplete since it is not checked here.
std::string TCliente::GetDocumento() const {
    // The validation service of the workflow decides; before it exists (tests of this
    // layer, early start-up) the same check-digit rule is applied directly.
    bool valido =
        FscTools ? FscTools->ValidaDocumento(CNPJ_, false) : platform::ValidarDocumento(LimpaDocumento(CNPJ_), false);
    return valido ? CNPJ_ : CPF_;
}

std::string TCliente::GetNome() const { return RAZAO_.empty() ? FANTASIA_ : RAZAO_; }

// The cleaned length picks the label: 11 gives CPF, 14 gives CNPJ. A CPF stored as "12345" comes
// out as the name, " - " and 12345, with no label; with no document at all the name stands alone.
std::string TCliente::GetNomeDocumento() const {
    std::string nome = GetNome();
    std::string documento = GetDocumento();
    std::string limpo = LimpaDocumento(documento);
    if (limpo.empty()) return nome;
    if (limpo.size() == 11) return nome + " - CPF: " + FormataDocumento(limpo);
    if (limpo.size() == 14) return nome + " - CNPJ: " + FormataDocumento(limpo);
    return nome + " - " + documento;
}

}  // namespace foundation
