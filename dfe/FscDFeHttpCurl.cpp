#include "dfe/FscDFeHttpCurl.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>

#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeSessoesTLS.h"
#include "platform/ConexaoCurl.h"
#include "platform/Text.h"

namespace dfe {

namespace {

struct Contexto {
    const TPKCS12Aberto* identidade;
    const std::string* pfx;
    const std::string* senha;
    std::string erro;
};

// Puts the company's certificate and key into the TLS context, with its chain: those the
// crypto back-end already holds, or else opened from the PKCS#12 bytes held in memory.
CURLcode ContextoTLS(void* sslctx, Contexto* c) {
    TPKCS12Aberto lido;
    const TPKCS12Aberto* p12 = c->identidade;
    if (p12 == nullptr) {
        if (c->pfx == nullptr || c->pfx->empty()) return CURLE_OK;
        std::string erro;
        if (!AbrirPKCS12(*c->pfx, *c->senha, lido, erro)) {
            c->erro = "Erro ao ler o Certificado para a conexão: " + erro;
            return CURLE_SSL_CERTPROBLEM;
        }
        p12 = &lido;
    }
    auto* ctx = static_cast<SSL_CTX*>(sslctx);
    if (SSL_CTX_use_certificate(ctx, p12->certificado) != 1 || SSL_CTX_use_PrivateKey(ctx, p12->chave) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        c->erro = "Erro ao usar o Certificado na conexão: " + TextoErroOpenSSL();
        return CURLE_SSL_CERTPROBLEM;
    }
    for (X509* ca : p12->cadeia) {
        if (SSL_CTX_add1_chain_cert(ctx, ca) != 1) {
            c->erro = "Erro ao usar a cadeia do Certificado: " + TextoErroOpenSSL();
            return CURLE_SSL_CERTPROBLEM;
        }
    }
    return CURLE_OK;
}

std::string HostDaURL(const std::string& url) {
    std::string host;
    CURLU* u = curl_url();
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* h = nullptr;
        if (curl_url_get(u, CURLUPART_HOST, &h, 0) == CURLUE_OK && h != nullptr) host = h;
        curl_free(h);
    }
    curl_url_cleanup(u);
    return host;
}

// The client certificate a connection presents, as text for the TLS session cache and the
// connections kept: the digest of the certificate, or of the PKCS#12 bytes it is read from in
// the context callback with the password it is opened with (a kept connection is only reused
// by a request that would open the same bytes with the same password).
std::string IdentidadeCliente(const TPKCS12Aberto* p12, const std::string& pfx, const std::string& senha) {
    if (p12 != nullptr && p12->certificado != nullptr) {
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int n = 0;
        if (X509_digest(p12->certificado, EVP_sha256(), md, &n) != 1) return {};
        return "certificado " + std::string(reinterpret_cast<const char*>(md), n);
    }
    if (!pfx.empty()) return "pfx " + CalcularDigest(pfx + std::string(1, '\0') + senha, TSSLDgst::dgstSHA256);
    return "sem certificado";
}

}  // namespace

long VersaoTLSCurl(TSSLType tipo) {
    switch (tipo) {
        case TSSLType::LT_TLSv1:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_0);
        case TSSLType::LT_TLSv1_1:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_1) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_1);
        case TSSLType::LT_TLSv1_2:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
        case TSSLType::LT_TLSv1_3:
            return static_cast<long>(CURL_SSLVERSION_TLSv1_3) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_3);
        default:
            return -1;
    }
}

TDFeHttpOpenSSL::TDFeHttpOpenSSL(TDFeSSL& ssl) : TDFeSSLHttpClass(ssl) { InicializarOpenSSL(); }
TDFeHttpOpenSSL::~TDFeHttpOpenSSL() = default;

void TDFeHttpOpenSSL::ConfigurarHTTP() {
    TDFeSSLHttpClass::ConfigurarHTTP();
    HeaderResp.clear();
    ultimoErro_.clear();
    erroSocket_.clear();
    abortar_ = false;
    identidade_.reset();
    pfx_.clear();
    senhaPfx_.clear();
    if (ssl_.UseCertificateHTTP) {
        // The key and chain the OpenSSL back-end already opened serve the connection as they
        // are; any other back-end (or none loaded yet) hands over the PKCS#12 bytes.
        auto* openssl = dynamic_cast<const TDFeOpenSSL*>(&ssl_.SSLCryptClass());
        if (openssl != nullptr) {
            auto copia = std::make_unique<TPKCS12Aberto>();
            if (openssl->CopiarIdentidade(*copia)) identidade_ = std::move(copia);
        }
        if (!identidade_) {
            pfx_ = ssl_.SSLCryptClass().LerDadosPFX();
            senhaPfx_ = ssl_.Senha();
        }
    }
    AjustarVersaoSSL(ssl_.SSLType);
}

std::string TDFeHttpOpenSSL::DescricaoErroInterno() { return erroSocket_.empty() ? ultimoErro_ : erroSocket_; }

void TDFeHttpOpenSSL::Abortar() { abortar_ = true; }

void TDFeHttpOpenSSL::TratarErro(const std::string& mensagem) {
    ultimoErro_ = mensagem;
    throw EFscDFeException(mensagem);
}

void TDFeHttpOpenSSL::AjustarVersaoSSL(TSSLType versao) {
    switch (versao) {
        case TSSLType::LT_SSLv2:
        case TSSLType::LT_SSLv3:
        case TSSLType::LT_SSHv2:
            TratarErro(std::string(OpenSSL_version(OPENSSL_VERSION)) + ", não suporta " + SSLTypeParaStr(versao));
        default:
            break;
    }
}

void TDFeHttpOpenSSL::Executar() {
    ConfigurarHTTP();
    // The references to the key go with the request.
    struct Solta {
        std::unique_ptr<TPKCS12Aberto>& p;
        ~Solta() { p.reset(); }
    } solta{identidade_};

    // Proxy: only the configured one; an empty value turns off the environment's.
    std::string proxy;
    if (!ssl_.ProxyHost.empty()) {
        proxy = ssl_.ProxyHost + (ssl_.ProxyPort.empty() ? "" : ":" + ssl_.ProxyPort);
    }
    // TLS: the chosen version only, peer and host verified.
    long versao = VersaoTLSCurl(ssl_.SSLType);
    if (versao < 0) versao = CURL_SSLVERSION_TLSv1_2;
    platform::TPoliticaConexao politica;
    politica.Protocolos = "http,https";
    politica.ArquivoCA = ssl_.ArquivoCA;
    politica.VersaoTLS = versao;
    politica.TimeoutMs = politica.TimeoutConexaoMs = ssl_.TimeOut > 0 ? ssl_.TimeOut : 0;
    politica.UserAgent = kUserAgent;
    politica.ProxyDoAmbiente = false;
    politica.Proxy = proxy;
    politica.ProxyUsuario = ssl_.ProxyUser;
    politica.ProxySenha = ssl_.ProxyPass();

    // A request under a client certificate goes on a connection kept from the last one of the
    // same certificate, authorities, TLS version and proxy to the same server, when the server
    // kept it open: no new TCP connection, TLS context nor handshake. Its server was checked
    // when it was made; any other connection is made and checked anew.
    const std::string cliente = IdentidadeCliente(identidade_.get(), pfx_, senhaPfx_);
    const std::string chaveGuardada = cliente.empty() ? std::string()
                                                      : cliente + "\nca " + ssl_.ArquivoCA + "\nversao " +
                                                            std::to_string(versao) + "\nproxy " + proxy + "\n" +
                                                            ssl_.ProxyUser;
    TConexaoGuardada guardada;
    if (!chaveGuardada.empty()) guardada = TomarConexaoGuardada(chaveGuardada);

    // Outlives the connection below, which uses it until cleaned up.
    std::shared_ptr<void> sessoes;
    std::unique_ptr<platform::TConexaoCurl> conexao;
    std::string identidadeTLS;
    try {
        conexao = std::make_unique<platform::TConexaoCurl>(guardada.h, politica,
                                                           "Não foi possível iniciar o cliente HTTP");
        guardada.h = nullptr;  // the connection's now
        if (!cliente.empty()) {
            identidadeTLS = cliente + "\n" + conexao->IdentidadeAutoridades() + "\nversao " + std::to_string(versao) +
                            "\nproxy " + proxy;
            // Kept under other authorities (the file changed since): its connections are
            // closed, and this request makes its own.
            if (!guardada.identidade.empty() && guardada.identidade != identidadeTLS) {
                conexao.reset();
                conexao = std::make_unique<platform::TConexaoCurl>(politica, "Não foi possível iniciar o cliente HTTP");
            }
        }
    } catch (const std::exception& e) {
        if (guardada.h != nullptr) curl_easy_cleanup(guardada.h);
        TratarErro("Erro Interno: 0\r\nErro HTTP: 0\r\nURL: " + URL + "\n" + e.what());
    }
    platform::TConexaoCurl& c = *conexao;
    CURL* h = c.Handle();
    Contexto ctx{identidade_.get(), &pfx_, &senhaPfx_, {}};
    c.GuardaCabecalhos = true;
    c.Progresso = [this](curl_off_t, curl_off_t) { return !abortar_.load(); };
    c.ContextoTLS = [&ctx](void* sslctx) { return ContextoTLS(sslctx, &ctx); };

    curl_easy_setopt(h, CURLOPT_URL, URL.c_str());
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);

    // Method and body (bytes, never a text transform).
    const std::string metodo = platform::AsciiUpper(Method.empty() ? std::string("GET") : Method);
    if (metodo == "GET") {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (metodo == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, metodo.c_str());
    }
    // A request that changes something at the service (anything but GET and HEAD) goes on a
    // connection of its own: on a kept connection that dies before any answer, libcurl sends
    // the request again by itself, and the service would get it twice while the program
    // believes it sent it once. A request on a new connection that dies is told as lost.
    if (metodo != "GET" && metodo != "HEAD") curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    if (!DataReq.empty() || metodo == "POST" || metodo == "PUT") {
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, DataReq.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(DataReq.size()));
        if (metodo == "GET") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, "GET");
    }

    // Headers: content type, SOAP action, the caller's lines; Host without port.
    std::vector<std::string> linhas;
    if (!MimeType.empty()) linhas.push_back("Content-Type: " + MimeType);
    if (!SoapAction.empty()) linhas.push_back("SOAPAction: \"" + SoapAction + "\"");
    for (const auto& l : HeaderReq) linhas.push_back(l);
    const std::string host = HostDaURL(URL);
    if (!host.empty()) linhas.push_back("Host: " + host);
    linhas.push_back("Expect:");
    c.DefineCabecalhos(linhas);

    // A later request to the same server under the same certificate, authorities and TLS
    // settings resumes the session (no new signature with the key); any other one starts
    // afresh. Without a cache each request makes the full handshake, as before.
    if (!identidadeTLS.empty()) sessoes = CompartilharSessoesTLS(h, identidadeTLS);

    const CURLcode rc = c.Executa();
    HTTPResultCode = static_cast<int>(c.Status());
    InternalErrorCode = rc == CURLE_OK ? 0 : static_cast<int>(rc);

    if (rc != CURLE_OK) {
        erroSocket_ = c.TextoErro(rc);
        if (c.FalhouAutoridades()) ctx.erro = "Erro ao usar as autoridades certificadoras na conexão";
        if (!ctx.erro.empty()) erroSocket_ = ctx.erro + " (" + erroSocket_ + ")";
        TratarErro("Erro Interno: " + std::to_string(InternalErrorCode) + "\r\nErro HTTP: " +
                   std::to_string(HTTPResultCode) + "\r\nURL: " + URL + "\n" + DescricaoErroInterno());
    }
    DataResp = std::move(c.Corpo());
    HeaderResp = std::move(c.Cabecalhos());
    // The handle, with the connection the server left open, for the next request.
    if (!chaveGuardada.empty()) GuardarConexao(chaveGuardada, identidadeTLS, conexao->Solta());
}

}  // namespace dfe
