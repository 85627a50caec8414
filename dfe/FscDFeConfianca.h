// Whether a signed document came from a signer the program trusts: the certificate whose key
// signs the element chains to the trusted authorities and was valid when it signed; and who
// that signer is, as its certificate names it.
#pragma once

#include <ctime>
#include <string>
#include <vector>

#include "dfe/FscDFeSSL.h"

namespace dfe {

// The authorities a signer's certificate must chain to: the certificates of every PEM file
// of Arquivos (roots, and the intermediates under them, which the signed document does not
// have to carry) and, when Sistema, the system's store.
struct TAutoridadesAssinatura {
    std::vector<std::string> Arquivos;
    bool Sistema = true;
};

// The signer of a document, as its certificate names it.
struct TAssinante {
    std::string Nome;                   // the common name, else the subject on one line
    std::string NomeComum;              // the common name (CN); empty when it has none
    std::vector<std::string> DNS;       // the DNS names of its alternative names
    std::vector<std::string> Unidades;  // its organizational units (OU)
    std::string NumeroSerie;            // the serialNumber of its subject
    std::string CNPJ;                   // the CNPJ of an ICP-Brasil certificate's alternative names
    bool ICPBrasil = false;             // its chain ends at a root of ICP-Brasil
    // When the chain could not be made for want of an authority: the name of the authority
    // missing (the issuer of the last certificate that could be placed).
    std::string AutoridadeAusente;
};

// Whether the signature over `infElement` (local name) of the document verifies and was made
// by a certificate that chains to the trusted authorities, on one reading of the document:
// first the signature as TDFeSSL::ValidarAssinatura checks it (each reference's digest and
// SignatureValue, with the certificates of its KeyInfo and the crypto back-end of `ssl`;
// MsgAssinatura, in that check's words, when they fail); then the certificate whose key
// verifies, which must chain, through the other certificates there and the intermediates of
// the authorities, to a root of `Autoridades`, every certificate of the chain valid at
// `Instante`, when it signed (Unix time; 0 = now; MsgAutoridade, in Portuguese, naming the
// authority missing or the certificate at fault, when not). Assinante, when given, receives
// who signed (as soon as the signature verifies, whether or not the chain is made).
bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const TAutoridadesAssinatura& Autoridades, std::time_t Instante,
                                std::string& MsgAssinatura, std::string& MsgAutoridade, TAssinante* Assinante = nullptr);
// The same against the authorities of one PEM file, or the system's store alone when it is empty.
bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const std::string& ArquivoCA, std::time_t Instante, std::string& MsgAssinatura,
                                std::string& MsgAutoridade);

// Whether the certificate `certificados[assinante]` (Base64 DER, as a KeyInfo carries them)
// chains, through the others and the authorities, as above. MsgErro: why not; Assinante as above.
bool CadeiaConfiavel(const std::vector<std::string>& certificados, std::size_t assinante,
                     const TAutoridadesAssinatura& Autoridades, std::time_t Instante, std::string& MsgErro,
                     TAssinante* Assinante = nullptr);

// The national NFS-e service's own names: its domain and SERPRO's CNPJ, which runs it.
inline constexpr const char* kDominioServicoNacional = "nfse.gov.br";
inline constexpr const char* kCNPJServicoNacional = "33683111000107";

// Whether the signer is the national NFS-e service: a DNS name or common name that is the
// service's domain or a name under it (letter case aside: "*.nfse.gov.br",
// "www.producaorestrita.nfse.gov.br"), or an ICP-Brasil certificate of SERPRO's CNPJ (in the
// subject's serialNumber, an OU, the CNPJ of its alternative names, or the common name's
// ":<CNPJ>" end). A municipality's or a company's certificate is not.
bool AssinanteEServicoNacional(const TAssinante& Assinante);

}  // namespace dfe
