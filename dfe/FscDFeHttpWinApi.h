// The HTTP back-end of the certificate store (`httpWinHttp`, `httpWinINet`): each request of
// the document layers is copied into a request client that runs the exchange step by step,
// with the store's certificate context (the token's key) as TLS client certificate.
#pragma once

#include <memory>
#include <string>

#include "dfe/FscDFeSSL.h"
#include "dfe/FscWinHTTPReqResp.h"

namespace dfe {

class TDFeHttpWinHttp : public TDFeSSLHttpClass {
  public:
    explicit TDFeHttpWinHttp(TDFeSSL& ssl);
    ~TDFeHttpWinHttp() override;

    std::string NomeClasse() const override { return "TDFeHttpWinHttp"; }

    void ConfigurarHTTP() override;
    std::string DescricaoErroInterno() override;
    void Executar() override;
    void Abortar() override;

    TFscWinHTTPReqResp& Cliente() { return *cliente_; }

  private:
    std::unique_ptr<TFscWinHTTPReqResp> cliente_;
};

}  // namespace dfe
