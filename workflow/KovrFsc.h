#pragma once
// The lookup, certificate and e-mail service object behind IFscTools: company lookup by
// CNPJ, address lookups by postal code or street, CNPJ/CPF and state-registration
// checks, reading the company's certificate, listing the store's certificates and
// sending e-mail through the user's SMTP account.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrCore.h"

namespace dfe {
class TFscDFe;
}

namespace workflow {

using foundation::TDadosCert;
using foundation::TDadosEmpresa;

class TFscTools : public foundation::IFscTools {
  public:
    void ConsultaCNPJ(const std::string& CNPJ, TDadosEmpresa& Dados) override;
    void ConsultaCEP(const std::string& CEP, TDadosEmpresa& Dados) override;
    void ConsultaCEP(const std::string& Municipio, const std::string& Logradouro, const std::string& UF,
                     const std::string& Bairro, TDadosEmpresa& Dados) override;
    bool ValidaDocumento(const std::string& Documento, bool PermiteVazio) override;
    bool ValidaIE(const std::string& UF, const std::string& IE) override;
    TDadosEmpresa NovoDadosEmpresa() override;
    bool LerCertificado(int Tipo, const std::string& ArquivoPFX, const std::string& Senha,
                        const std::string& NumeroSerie, TDadosCert& Dados) override;
    void ListaCertificadosWindows(foundation::IKovrCombo& Combo) override;
    bool EnviaEmail(const std::string& Para, const std::string& Copia, const std::string& Assunto,
                    const std::vector<std::string>& Corpo, const std::vector<std::string>& Anexos,
                    std::string& Mensagem) override;
    bool TestaEmail(std::string& Mensagem) override;
};

// Configures the component's security facade: TLS 1.2, the libxml2 signature and, for
// kind 0, the PKCS#12 file through OpenSSL; any other kind reaches the system's
// certificates by serial number through the store back-end. The trusted certificate
// authorities are those of ServicosExternos().ArquivoCA.
void ConfiguraCertificado(dfe::TFscDFe& Componente, int Tipo, const std::string& ArquivoPFX, const std::string& Senha,
                          const std::string& NumeroSerie);

// True when the SMTP host, user and password are set; else the message says where to set them.
bool EmailConfigurado(std::string& Mensagem);

// The text shown in the detail line of the main window's busy panel while a slow
// operation runs (e-mail); empty: nothing is shown. The window registers it.
using TMostraDetalhe = std::function<void(const std::string& Texto)>;
void RegistraMostraDetalhe(TMostraDetalhe Mostra);
void MostraDetalhe(const std::string& Texto);

// The creator registered with the foundation.
std::shared_ptr<foundation::IFscTools> NovoFscTools();

// Registers the creators of both tool objects and of the note and client controllers with
// the foundation (the program's start). Defined in KovrRegistro.cpp, the one source that
// knows the controllers as well as the tool objects.
void RegistraFerramentas();

}  // namespace workflow
