// A small HTTPS server on 127.0.0.1 for tests: a given certificate and key, optionally
// requiring a client certificate issued by a given CA. Every request is recorded and
// answered by the test's handler.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kovr_fakes {

struct HttpsRequest {
    std::string method;
    std::string path;  // with the query string
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::string clientSubject;    // one-line subject of the client certificate, "" when none
    bool sessionResumed = false;  // the TLS session was resumed (no full handshake)
    // The TLS connection it came on, numbered from 1 in the order the connections were made
    // (0 without TLS): requests on one kept connection have the same number, and only the
    // first of them made a handshake (sessionResumed tells which kind).
    int connection = 0;
    // The connection's socket while the handler runs (-1 without TLS): a handler that holds
    // the request watches it to see the client give up.
    int socket = -1;
    // First value of a header (name without case), "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

struct HttpsResponse {
    int status = 200;
    std::string body;
    std::string contentType = "text/plain";
    std::vector<std::pair<std::string, std::string>> headers;
    // Close the TLS session instead of answering: the client sees the connection end
    // after its request, without any status.
    bool derrubarConexao = false;
};

struct HttpsServerConfig {
    std::string certFile;      // PEM
    std::string keyFile;       // PEM
    std::string clientCaFile;  // PEM; empty = no client certificate asked
};

class HttpsServer {
  public:
    using Handler = std::function<HttpsResponse(const HttpsRequest&)>;

    // Starts listening on 127.0.0.1 at a free port; the default handler answers 200 "ok".
    explicit HttpsServer(const HttpsServerConfig& config, Handler handler = {});
    ~HttpsServer();
    HttpsServer(const HttpsServer&) = delete;
    HttpsServer& operator=(const HttpsServer&) = delete;

    int Port() const { return port_; }
    std::string Url(const std::string& path = "/") const;
    std::vector<HttpsRequest> Requests() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    int port_ = 0;
};

// A port on 127.0.0.1 where nothing listens (bound, then closed).
int ClosedLocalPort();

}  // namespace kovr_fakes
