// Whether a signed document came from a signer the program trusts: the certificate whose key
// signs the element chains to the trusted authorities and was valid when it signed.
#pragma once

#include <ctime>
#include <string>

#include "dfe/FscDFeSSL.h"

namespace dfe {

// Whether the signature over `infElement` (local name) of the document is made by a
// certificate of its KeyInfo that chains, through the other certificates there, to the
// authorities of the PEM file `ArquivoCA` (the system's store when empty), the signer's
// certificate valid at `Instante`, when it signed (Unix time; 0 = now). The signature's digests are checked by ValidarAssinatura;
// this names the signer among the certificates (the one whose key verifies SignatureValue,
// with the crypto back-end of `ssl`) and checks its chain. MsgErro: why not, in Portuguese.
bool AssinaturaDeAutoridadeConfiavel(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                     const std::string& ArquivoCA, std::time_t Instante, std::string& MsgErro);

// Both checks on one reading of the document: the signature over `infElement` as
// TDFeSSL::ValidarAssinatura checks it (its digests and SignatureValue; MsgAssinatura, in that
// check's words, when they fail), then its signer's chain as above (MsgAutoridade).
bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const std::string& ArquivoCA, std::time_t Instante, std::string& MsgAssinatura,
                                std::string& MsgAutoridade);

}  // namespace dfe
