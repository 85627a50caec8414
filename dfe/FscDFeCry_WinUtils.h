// Routines over a certificate of the store: serial, thumbprint, names, validity, DER, the
// ICP-Brasil CNPJ/CPF, where its key lives and the token that holds it; PKCS#12 bytes to and
// from a certificate; the PIN presented to a token; token failures as Portuguese texts.
//
// A certificate of the store (TCertContexto) is an X.509 certificate with its private key
// either on a PKCS#11 token (found by the certificate's CKA_ID; it never leaves the token)
// or in memory (a PKCS#12 imported by the program).
#pragma once

#include <p11-kit/pkcs11.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/FscDFePKCS11.h"
#include "dfe/FscDFeSSL.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace dfe {

// Where a certificate's key lives: the module and the token.
struct TInfoProvedor {
    std::string Modulo;      // path of the PKCS#11 module
    std::string Biblioteca;  // the module's manufacturer and description
    CK_SLOT_ID Slot = 0;
    std::string Token;  // token label
    std::string SerieToken;
    std::string Fabricante;
    std::string Modelo;
};

class TCertContexto {
  public:
    TCertContexto() = default;
    ~TCertContexto();
    TCertContexto(const TCertContexto&) = delete;
    TCertContexto& operator=(const TCertContexto&) = delete;

    // Owned.
    X509* Certificado = nullptr;
    // Other certificates offered with it (the chain of a PKCS#12, the authorities on the token).
    std::vector<X509*> Cadeia;

    // A key on a token: the module, the session opened for this certificate and the CKA_ID.
    TModuloPKCS11* Modulo = nullptr;
    CK_SESSION_HANDLE Sessao = CK_INVALID_HANDLE;
    std::string IdChave;
    TInfoProvedor Provedor;
    // The token's mechanisms that matter here.
    bool TokenAssinaSemPadding = false;

    // A private key in memory (from a PKCS#12), owned.
    EVP_PKEY* ChaveMemoria = nullptr;

    bool NoToken() const { return Modulo != nullptr; }
    // A token whose module is still in use.
    bool TokenAtivo() const { return Modulo != nullptr && Modulo->Ativo(); }

    // The key to sign with: the memory key, or a key object of OpenSSL whose private operation
    // runs on the token (made on first use, owned). Null for a certificate without key.
    EVP_PKEY* Chave();

    // The last PKCS#11 code met by the token key (CKR_OK when none).
    CK_RV UltimoRV = CKR_OK;

    // The handle of the token's private key matching the certificate (after login).
    CK_OBJECT_HANDLE BuscarChaveToken();

  private:
    EVP_PKEY* chaveToken_ = nullptr;
};

// Certificate routines (an empty result for a null context).
// Upper-case hexadecimal of the serial's DER content, leading zero byte kept ("00A1B2C3D4").
std::string GetSerialNumber(const TCertContexto* ctx);
// Whether a serial typed or saved (blanks removed, upper case) names the certificate whose
// GetSerialNumber is `doCertificado`: in that form, or in the one without leading zero
// bytes that older versions gave and saved.
bool MesmoNumeroSerie(std::string_view doCertificado, std::string_view informado);
std::string GetHashSHA1(const TCertContexto* ctx);
std::string GetSubjectName(const TCertContexto* ctx);
std::string GetIssuerName(const TCertContexto* ctx);
platform::TDateTime GetNotBefore(const TCertContexto* ctx);
platform::TDateTime GetNotAfter(const TCertContexto* ctx);
std::string GetCertBase64(const TCertContexto* ctx);
// True when the private key lives on a token (an A3 certificate).
bool GetCertIsHardware(const TCertContexto* ctx);
bool GetCSPProviderIsHardware(const TCertContexto* ctx);
// CNPJ, or without it the CPF, of the ICP-Brasil otherNames of the subject alternative name.
std::string GetCNPJFromExtensions(const TCertContexto* ctx);
// The module and token holding the key; false (or a raise, when `levantar`) for a key in memory.
bool GetProviderInfo(const TCertContexto* ctx, TInfoProvedor& info, bool levantar);

// Imports PKCS#12 bytes: a certificate with its key in memory.
std::unique_ptr<TCertContexto> PFXDataToCertContextWinApi(std::string_view dados, const std::string& senha);
// PKCS#12 bytes of the certificate, its chain and its key; EFscDFeExceptionNoPrivateKey when the
// token does not let the key out.
std::string ExportCertStoreToPFXData(TCertContexto* ctx, const std::string& senha);

// Presents the PIN to the token holding the key (C_Login); an empty PIN ends the login
// (C_Logout). A key in memory needs none. The PIN is used for the call only.
void SetCertificatePIN(TCertContexto* ctx, const std::string& pin, bool levantar);
// Judges the code of a PIN presentation.
void CheckPINError(CK_RV rv, bool levantar);
// Text for a failure to reach the token or its key.
std::string GetCryptProviderErrorText(CK_RV rv);

}  // namespace dfe
