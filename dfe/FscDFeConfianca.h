// Whether a signed document came from a signer the program trusts: the certificate whose key
// signs the element chains to the trusted authorities and was valid when it signed.
#pragma once

#include <ctime>
#include <string>

#include "dfe/FscDFeSSL.h"

namespace dfe {

// Whether the signature over `infElement` (local name) of the document verifies and was made
// by a certificate that chains to the trusted authorities, on one reading of the document:
// first the signature as TDFeSSL::ValidarAssinatura checks it (each reference's digest and
// SignatureValue, with the certificates of its KeyInfo and the crypto back-end of `ssl`;
// MsgAssinatura, in that check's words, when they fail); then the certificate whose key
// verifies, which must chain, through the other certificates there, to the authorities of the
// PEM file `ArquivoCA` (the system's store when empty) and be valid at `Instante`, when it
// signed (Unix time; 0 = now; MsgAutoridade, in Portuguese, when not).
bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const std::string& ArquivoCA, std::time_t Instante, std::string& MsgAssinatura,
                                std::string& MsgAutoridade);

}  // namespace dfe
