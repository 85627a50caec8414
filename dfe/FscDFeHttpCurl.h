// The HTTP back-end of the facade on libcurl over OpenSSL: TLS with the company's
// certificate as client certificate (taken from memory), the server's chain and host
// name verified against the configured CA file (or the system's store), no proxy from
// the environment, bodies as bytes. An HTTP status is data, not an error; transport
// failures raise.
#pragma once

#include <atomic>
#include <memory>
#include <string>

#include "dfe/FscDFeSSL.h"

namespace dfe {

struct TPKCS12Aberto;

// The libcurl protocol choice (minimum and maximum) of one TLS version; -1 for a choice that
// names no single TLS version.
long VersaoTLSCurl(TSSLType tipo);

class TDFeHttpOpenSSL : public TDFeSSLHttpClass {
  public:
    explicit TDFeHttpOpenSSL(TDFeSSL& ssl);
    ~TDFeHttpOpenSSL() override;

    std::string NomeClasse() const override { return "TDFeHttpOpenSSL"; }

    void ConfigurarHTTP() override;
    std::string DescricaoErroInterno() override;
    void Executar() override;
    // Ends a running request (from another thread).
    void Abortar() override;

    // Raises "%s, não suporta %s" for a version this OpenSSL cannot offer.
    void AjustarVersaoSSL(TSSLType versao);
    [[noreturn]] void TratarErro(const std::string& mensagem);

    static constexpr const char* kUserAgent = "Synapse OpenSSL Fsc/1.0";

  private:
    std::string erroSocket_;
    std::string ultimoErro_;
    // The crypto back-end's key, certificate and chain, when it holds them.
    std::unique_ptr<TPKCS12Aberto> identidade_;
    std::string pfx_;
    std::string senhaPfx_;
    std::atomic<bool> abortar_{false};
};

}  // namespace dfe
