// The publisher's download service on 127.0.0.1 over HTTPS, serving files the test puts in:
//   GET /api/v1/download/hash/<name>  ->  {"hash": "<sha-1 of the file>"}
//   GET /api/v1/download/<name>       ->  the file's bytes
// A file's hash route may hold its request as a slow server does: read, and nothing sent
// until the test lets it go.
// Its certificate (for 127.0.0.1) is made with the openssl command in a temporary folder;
// clients trust it through CaFile().
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tests/fakes/https_server.h"

namespace kovr_fakes {

class DownloadServico {
  public:
    DownloadServico();
    ~DownloadServico();

    struct Arquivo {
        Arquivo(std::string c = {}, std::optional<std::string> h = {}, int sh = 200, int sd = 200,
                std::optional<std::string> servido = {}, std::optional<std::string> corpo = {})
            : conteudo(std::move(c)),
              hash(std::move(h)),
              statusHash(sh),
              statusDownload(sd),
              conteudoServido(std::move(servido)),
              corpoHash(std::move(corpo)) {}
        std::string conteudo;
        std::optional<std::string> hash;  // published hash; empty optional = the real SHA-1
        int statusHash = 200;
        int statusDownload = 200;
        std::optional<std::string> conteudoServido;  // bytes served instead of conteudo (tampering)
        std::optional<std::string> corpoHash;        // raw body of the hash route
        // The hash route's request held, nothing sent, until Soltar or the server stops;
        // then answered as above. A client that gives up meanwhile is counted (Desistencias).
        bool segura = false;
    };
    void Publica(const std::string& nome, Arquivo arquivo);
    void Publica(const std::string& nome, const std::string& conteudo) { Publica(nome, Arquivo{conteudo}); }
    void Remove(const std::string& nome);

    std::string BaseUrl() const;  // "https://127.0.0.1:<port>" without a trailing slash
    const std::string& CaFile() const { return certFile_; }
    // Paths of the requests received, in order.
    std::vector<std::string> Rotas() const;
    // The TLS connection each of them came on, in the same order (numbered from 1 in the order
    // the connections were made): requests on one kept connection have the same number.
    std::vector<int> Conexoes() const;
    int Downloads(const std::string& nome) const;
    // Waits until `n` requests in all have been held (true), or `limite` passed (false).
    bool EsperarSegurados(std::size_t n, std::chrono::milliseconds limite);
    // Lets every request held so far go on to its answer.
    void Soltar();
    // Held requests whose client closed the connection before they were let go.
    std::size_t Desistencias() const;
    bool EsperarDesistencias(std::size_t n, std::chrono::milliseconds limite);

    static std::string Sha1Hex(const std::string& bytes);

  private:
    HttpsResponse Atende(const HttpsRequest& req);
    // Holds a request until Soltar, the server's end or the client's; false: the client's.
    bool Segura(const HttpsRequest& req);
    std::string pasta_, certFile_, keyFile_;
    mutable std::mutex mutex_;
    std::condition_variable mudou_;
    std::map<std::string, Arquivo> arquivos_;
    // The held requests: how many so far, how many the client gave up, and the pipes that
    // wake those still held.
    std::size_t segurados_ = 0, desistencias_ = 0;
    std::vector<int> avisos_;
    bool parando_ = false;
    std::unique_ptr<HttpsServer> servidor_;
};

}  // namespace kovr_fakes
