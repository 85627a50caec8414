// The crypto back-end for an A1 certificate held as a PKCS#12 file or byte string,
// on OpenSSL 3 (the "default" and "legacy" providers are loaded once for the process,
// so older files encrypted with RC2/3DES open too).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/FscDFeSSL.h"

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;
typedef struct X509_name_st X509_NAME;
typedef struct asn1_string_st ASN1_TIME;

namespace dfe {

class TCertContexto;

// Loads the OpenSSL providers the program needs; safe to call many times and from any
// thread. Returns false when a provider cannot be loaded.
bool InicializarOpenSSL();

// "Error: %d - %s" of the oldest queued OpenSSL error (the queue is emptied); "" when none.
std::string TextoErroOpenSSL();

// A PKCS#12 opened with its password: the key, the certificate and the CA chain.
struct TPKCS12Aberto {
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    std::vector<X509*> cadeia;
    TPKCS12Aberto() = default;
    TPKCS12Aberto(const TPKCS12Aberto&) = delete;
    TPKCS12Aberto& operator=(const TPKCS12Aberto&) = delete;
    ~TPKCS12Aberto();
    // Takes a reference of its own to each object given (null ones are skipped), on an empty
    // holder; false when OpenSSL refuses one (what was taken is freed with the holder).
    bool Referenciar(EVP_PKEY* k, X509* c, const std::vector<X509*>& ca);
    // Gives back every reference held.
    void Liberar();
};
// False (with the OpenSSL error text in erro) when the bytes are not a PKCS#12 or the
// password does not open it. What opened is kept for the process (only as OpenSSL objects,
// a few files at most, each for some minutes after its last use) under a MAC of the bytes and
// the password, so the same file with the same password is decrypted once; other bytes or
// another password are opened afresh, and a failure is never kept.
bool AbrirPKCS12(std::string_view dados, const std::string& senha, TPKCS12Aberto& saida, std::string& erro);
// Drops every PKCS#12 kept by AbrirPKCS12.
void EsquecerPKCS12Abertos();

class TDFeOpenSSL : public TDFeSSLCryptClass {
  public:
    explicit TDFeOpenSSL(TDFeSSL& ssl);
    ~TDFeOpenSSL() override;

    std::string NomeClasse() const override { return "TDFeOpenSSL"; }

    void* CertContextWinApi() override;
    void CarregarCertificadoDeDadosPFX() override;
    void Clear() override;
    std::string Versao() override;
    std::string CalcHash(std::string_view dados, TSSLDgst dgst, bool assina) override;
    bool ValidarHash(std::string_view dados, TSSLDgst dgst, std::string_view esperado, bool assinado) override;
    void DescarregarCertificado() override;
    bool CarregarCertificadoPublico(const std::string& certificado) override;

    // The digest's name for OpenSSL ("sha1", ...).
    static std::string NomeDigest(TSSLDgst dgst);

    // Held key and certificate (nullptr when none); owned by this object.
    EVP_PKEY* Chave() const { return chave_; }
    X509* Certificado() const { return certificado_; }
    // The CA certificates that came with the held PKCS#12; owned by this object.
    const std::vector<X509*>& Cadeia() const { return cadeia_; }
    // A reference of its own to the held key, certificate and chain, for the HTTPS client
    // (which then needs no second reading of the PKCS#12); false when no key is held.
    bool CopiarIdentidade(TPKCS12Aberto& saida) const;

  private:
    bool LerPKCS12(std::string& erro);
    void LerDadosX509(X509* cert);
    void LerDadosX509SemCache(X509* cert);
    void LiberarChave();

    EVP_PKEY* chave_ = nullptr;
    X509* certificado_ = nullptr;
    std::vector<X509*> cadeia_;
    std::string versao_;
    // The store's form of the certificate, for the store's HTTP client; made on first request.
    std::unique_ptr<TCertContexto> contexto_;
};

// Reads the ICP-Brasil identity otherNames of a certificate's subject alternative
// names: the CNPJ (2.16.76.1.3.3, first 14 characters) or, without it, the CPF
// (2.16.76.1.3.1, characters 9 to 19 of the natural person's data).
std::string CNPJouCPFDaExtensaoICP(X509* cert);

// The raw digest of `dados`; raises for a digest this OpenSSL does not offer.
std::string CalcularDigest(std::string_view dados, TSSLDgst dgst);
// The PKCS #1 v1.5 signature of `dados` with `chave`; false with the reason left in
// OpenSSL's error queue.
bool AssinarComChave(EVP_PKEY* chave, std::string_view dados, TSSLDgst dgst, std::string& assinatura);
// Whether `assinatura` is the signature of `dados` by the certificate's key.
bool VerificarComCertificado(X509* cert, std::string_view dados, TSSLDgst dgst, std::string_view assinatura);

// The certificate of a Base64 text of its DER bytes (owned by the caller); null when it is none.
X509* X509DeBase64(const std::string& certificado);
// A distinguished name as "C=BR, O=..., CN=..." (UTF-8).
std::string NomeX509(X509_NAME* nome);
// A certificate time as local date-time; 0 when absent.
platform::TDateTime DataX509(const ASN1_TIME* t);

}  // namespace dfe
