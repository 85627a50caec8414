// The request clients of the store's HTTP back-end on libcurl over OpenSSL. The TLS client
// certificate is the store's certificate context: its key signs the handshake on the token
// (or in memory for an imported PKCS#12). The server's chain and host are always verified;
// the loopback never goes through a proxy.
#pragma once

#include <curl/curl.h>

#include <atomic>
#include <memory>
#include <string>

#include "dfe/FscWinReqRespClass.h"
#include "platform/ConexaoCurl.h"

namespace dfe {

class TFscWinHTTPReqResp : public TFscWinReqResp {
  public:
    TFscWinHTTPReqResp() = default;
    ~TFscWinHTTPReqResp() override;

    std::string UserAgent() const override { return "WinHTTP Fsc/1.0"; }

    // Ends a running exchange (from another thread, too).
    void Abortar() { abortar_ = true; }

  protected:
    int GetHTTPResultCode() override { return status_; }
    bool IsSessionOpen() const override { return curl_ != nullptr && !abortar_; }
    bool InternalOpenSession() override;
    bool InternalOpenConnection() override;
    bool InternalOpenRequest() override;
    bool SendData(const std::string& dados) override;
    bool ReceiveResponse() override;
    long ReadData(char* buf, std::size_t tamanho) override;
    bool SetConnectionTimeOut() override;
    bool SetConnectionSSL() override;
    bool SetConnectionCertificate() override;
    bool SetProxyUser() override;
    void CloseConnection() override;
    bool RequestOpen() const override { return requisicao_; }

    // The protocol versions offered (WinINet leaves the platform's).
    virtual bool AjustarVersaoTLS();

  private:
    friend struct TTransferencia;
    void UpdateErrorCodes(CURLcode rc);

    std::unique_ptr<platform::TConexaoCurl> curl_;
    // What the steps of the session learn, put into the handle at each send.
    platform::TPoliticaConexao politica_;
    bool conexao_ = false;
    bool requisicao_ = false;
    bool enviado_ = false;
    bool usaCertificado_ = false;
    int status_ = 0;
    std::string corpo_;
    std::size_t lido_ = 0;
    std::vector<std::string> cabecalhos_;
    std::string erroCurl_;
    std::uint32_t erroChave_ = 0;
    std::atomic<bool> abortar_{false};
};

class TFscWinINetReqResp : public TFscWinHTTPReqResp {
  public:
    std::string UserAgent() const override { return "WinINet Fsc/1.0"; }

  protected:
    bool AjustarVersaoTLS() override { return true; }
};

}  // namespace dfe
