// The program's one way of making a libcurl connection (HTTPS to the national API, the lookups
// and the download service; SMTP over TLS). Whatever its user, a connection verifies the
// server's chain and host name, trusts the authorities of the given PEM file (read once per
// content for the whole process, see TAutoridadesTLS), goes through a proxy only as its policy
// says, keeps to its time limits and stops reading a reply past its size limit. The handle, its
// header list and its error text are owned here and freed with the object.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/AutoridadesTLS.h"

namespace platform {

// Why libcurl could not be opened, "" once it was: the loader's reason, told in the message of
// every connection that could not start for it.
std::string MotivoCurlIndisponivel();

struct TPoliticaConexao {
    // The protocols the connection may use, as libcurl names them ("https", "http,https",
    // "smtp,smtps").
    std::string Protocolos = "https";
    // Redirects followed, each only to one of Protocolos; 0 leaves them to the caller.
    long MaximoRedirecionamentos = 0;
    // PEM file of the trusted authorities; empty = libcurl's own bundle.
    std::string ArquivoCA;
    // CURLOPT_SSLVERSION; 0 leaves libcurl's default.
    long VersaoTLS = 0;
    // Limits of time: the whole exchange and the connection (0 = none / libcurl's default),
    // a transfer that sends or receives nothing for that many seconds, and each reply of the
    // server in the protocols that wait for one (SMTP); 0 = not set.
    long TimeoutMs = 0;
    long TimeoutConexaoMs = 0;
    long SemDadosSegundos = 0;
    long TimeoutRespostaSegundos = 0;
    // The largest reply read, in bytes; a larger one stops the transfer (ExcedeuLimite). 0 = none.
    std::size_t MaximoResposta = 0;
    std::string UserAgent;
    // The proxy: with Proxy empty, the environment's when ProxyDoAmbiente, none otherwise; a
    // Proxy given ("host[:port]") is the only one used, with its user when there is one.
    bool ProxyDoAmbiente = true;
    std::string Proxy;
    std::string ProxyUsuario, ProxySenha;
    // Hosts always reached directly (CURLOPT_NOPROXY); empty = not set.
    std::string SemProxyPara;
};

class TConexaoCurl {
  public:
    // The handle with the policy in force. Raises EFscException with `erroInicio` when libcurl
    // cannot make one.
    TConexaoCurl(const TPoliticaConexao& politica, const std::string& erroInicio);
    // The same on the handle `guardado` that Solta handed out earlier, with the connections it
    // kept open (a new handle when null); the object owns it from now on.
    TConexaoCurl(CURL* guardado, const TPoliticaConexao& politica, const std::string& erroInicio);
    ~TConexaoCurl();
    TConexaoCurl(const TConexaoCurl&) = delete;
    TConexaoCurl& operator=(const TConexaoCurl&) = delete;

    // Puts the policy into the handle again (a user that reuses one handle and learns its
    // settings step by step).
    void Aplica(const TPoliticaConexao& politica);

    CURL* Handle() const { return h_; }
    // Hands the handle out with its options reset, no share attached and its connections kept
    // open, for a later request of the same user to the same servers (see the constructor);
    // the object is left without a handle and must not run again.
    CURL* Solta();

    // The request's header lines (replacing those given before; none by default).
    void DefineCabecalhos(const std::vector<std::string>& linhas);

    // Where the reply's bytes go: by default into Corpo(); with a destination, to it (false
    // from it stops the transfer as a write error). The size limit holds for both.
    std::function<bool(const char*, std::size_t)> Destino;
    // Called while the transfer runs with the bytes expected (0 when unknown) and received;
    // false from it aborts the transfer.
    std::function<bool(curl_off_t total, curl_off_t recebidos)> Progresso;
    // The reply's header lines are kept (HeaderResp of the last block, after redirects and
    // 100 Continue) when set.
    bool GuardaCabecalhos = false;
    // Called with the TLS context of each connection after the authorities went into it: the
    // client certificate of the users that present one. Anything but CURLE_OK ends the exchange.
    std::function<CURLcode(void* sslCtx)> ContextoTLS;

    // Runs the transfer; the reply, its headers and the flags below start afresh.
    CURLcode Executa();
    // The text of a failure: libcurl's detailed message, or the code's text.
    std::string TextoErro(CURLcode rc) const;
    long Status() const;
    bool ExcedeuLimite() const { return excedeu_; }
    // The authorities read could not be put into the connection.
    bool FalhouAutoridades() const { return falhouAutoridades_; }
    // What the connection trusts, as text (see TAutoridadesTLS::Identidade).
    const std::string& IdentidadeAutoridades() const { return autoridades_.Identidade(); }
    std::string& Corpo() { return corpo_; }
    std::vector<std::string>& Cabecalhos() { return cabecalhos_; }

  private:
    static std::size_t Escreve(char* dados, std::size_t tamanho, std::size_t n, void* usuario);
    static std::size_t EscreveCabecalho(char* dados, std::size_t tamanho, std::size_t n, void* usuario);
    static int Andamento(void* usuario, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t);
    static CURLcode Contexto(CURL*, void* sslCtx, void* usuario);

    CURL* h_ = nullptr;
    curl_slist* cabecalhosReq_ = nullptr;
    TAutoridadesTLS autoridades_;
    std::size_t maximo_ = 0;
    std::size_t recebidos_ = 0;
    std::string corpo_;
    std::vector<std::string> cabecalhos_;
    bool excedeu_ = false;
    bool falhouAutoridades_ = false;
    char erro_[CURL_ERROR_SIZE] = {};
};

}  // namespace platform
