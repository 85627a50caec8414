// The request clients of the store's HTTP back-end: one exchange runs as a fixed sequence of
// steps (session, connection, request, send, receive, redirects), each with its own failure
// text, and errors are told by the Windows HTTP codes and texts users of the program know.
// The steps are implemented on libcurl by TFscWinHTTPReqResp and TFscWinINetReqResp.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "dfe/FscDFeSSL.h"
#include "platform/Exceptions.h"

namespace dfe {

class TCertContexto;

// Raised by the request clients; a transport failure like every other of this layer.
class EFscWinReqResp : public platform::EFscDFeException {
  public:
    using platform::EFscDFeException::EFscDFeException;
};

class TFscWinReqResp {
  public:
    TFscWinReqResp();
    virtual ~TFscWinReqResp();
    TFscWinReqResp(const TFscWinReqResp&) = delete;
    TFscWinReqResp& operator=(const TFscWinReqResp&) = delete;

    // Borrowed client certificate; never freed here.
    TCertContexto* CertContext = nullptr;
    std::vector<std::string> HeaderReq;
    std::vector<std::string> HeaderResp;
    std::uint32_t InternalErrorCode = 0;
    int HTTPResultCode = 0;
    std::string LogFile;
    std::string SoapAction;
    std::string MimeType;
    std::string Charset;
    std::string Data;
    std::string ProxyHost, ProxyPass, ProxyPort, ProxyUser;
    TSSLType SSLType = TSSLType::LT_all;
    int TimeOut = 10000;
    // PEM file of the authorities trusted for servers; empty = the system's.
    std::string ArquivoCA;

    const std::string& Method() const { return method_; }
    void SetMethod(std::string_view v);
    const std::string& URL() const { return url_; }
    void SetURL(std::string_view v);
    const std::string& URI() const { return uri_; }
    const std::string& Protocol() const { return protocolo_; }
    const std::string& Host() const { return host_; }
    const std::string& Port() const { return porta_; }

    bool UseSSL() const;
    bool UseCertificate() const { return UseSSL() && CertContext != nullptr; }
    int PortNumber() const;
    int RedirectCount() const { return redirects_; }

    void Clear();
    std::string CalculateHeaderReq() const;
    std::string GetProxyHostAndPort() const;
    std::string GetWinInetError(std::uint32_t code) const;

    // The exchange: the body of the last reply goes to `resposta` (replaced).
    void Execute(std::string& resposta);
    void Abort();

    virtual std::string UserAgent() const = 0;

  protected:
    virtual int GetHTTPResultCode() { return 0; }
    virtual bool IsSessionOpen() const = 0;
    virtual void ClearResponse();
    virtual bool InternalOpenSession() { return true; }
    virtual bool InternalOpenConnection();
    virtual bool InternalOpenRequest();
    virtual bool SetHeaderReq();
    virtual bool SendData(const std::string& dados);
    virtual bool ReceiveResponse();
    // Bytes copied into `buf` (0 at the end, -1 on failure).
    virtual long ReadData(char* buf, std::size_t tamanho);
    virtual bool SetConnectionTimeOut();
    virtual bool SetConnectionSSL();
    virtual bool SetConnectionCertificate();
    virtual bool SetConnectionSecurityFlags();
    virtual bool SetProxyUser();
    virtual void CloseConnection() {}
    virtual bool RequestOpen() const = 0;
    // Reads the user's proxy (FindIEProxy): on this platform the proxy variables of the environment.
    virtual void FindIEProxy();

    void CheckNotAborted() const;
    void Log(const std::string& linha) const;
    static std::string GetURLBasePath(const std::string& url);

  private:
    void CheckProxyParams();
    void OpenSession();
    void OpenConnection();
    void OpenRequest();
    void Send();
    void Receive(std::string& resposta);
    bool CheckRedirection();
    void AdjustForRedirection();
    [[noreturn]] void Falha(const char* formato) const;

    std::string method_ = "GET";
    std::string url_;
    std::string uri_, protocolo_, host_, porta_;
    int redirects_ = 0;
};

// The header line `nome` set to `valor` (replacing a line of that name, else appended).
void DefinirCabecalho(std::vector<std::string>& linhas, const std::string& nome, const std::string& valor);

}  // namespace dfe
