/*
 * Runs one HTTP exchange on a single libcurl handle. The session step creates the handle, the
 * steps after it only record settings in politica_ and flags, and SendData puts everything into
 * the handle and performs the whole transfer. The reply is kept in memory, from where
 * ReceiveResponse and ReadData hand it out. During the TLS handshake a callback loads the client
 * certificate and notes key failures in erroChave_. UpdateErrorCodes turns a failed transfer into
 * the Windows code that the base class puts into its message. The steps must run in the base
 * class's order, since later ones fail unless the handle and flags of earlier ones are set.
 */
#include "dfe/FscWinHTTPReqResp.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>

#include "dfe/FscDFeCry_WinUtils.h"
#include "dfe/FscDFeHttpCurl.h"
#include "dfe/FscDFeOpenSSL.h"
#include "platform/ConexaoCurl.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// Windows HTTP codes the exchange reports.
constexpr std::uint32_t kTimeOut = 12002;
constexpr std::uint32_t kNomeNaoResolvido = 12007;
constexpr std::uint32_t kConexaoFalhou = 12029;
constexpr std::uint32_t kConexaoEncerrada = 12030;
constexpr std::uint32_t kRaizNaoConfiavel = 12045;
constexpr std::uint32_t kCanalSeguro = 12157;
constexpr std::uint32_t kCertificadoServidor = 12175;
constexpr std::uint32_t kSemChavePrivada = 12185;
constexpr std::uint32_t kFalhaChavePrivada = 12186;

}  // namespace

// What the TLS context callback of one transfer reaches.
struct TTransferencia {
    TFscWinHTTPReqResp* cliente;
    TCertContexto* certificado;

    // The store's certificate and its key (on the token or in memory) as client certificate.
    static CURLcode ContextoTLS(void* sslctx, TTransferencia* t) {
        auto* ctx = static_cast<SSL_CTX*>(sslctx);
        TCertContexto* c = t->certificado;
        // No certificate for this send: the handshake goes on and authenticates only the server.
        if (c == nullptr) return CURLE_OK;
        EVP_PKEY* chave = c->Chave();
        if (chave == nullptr) {
            t->cliente->erroChave_ = kSemChavePrivada;
            return CURLE_SSL_CERTPROBLEM;
        }
        // The certificate must be set before the chain below, because OpenSSL attaches chain
        // certificates to the context's current certificate.
        if (SSL_CTX_use_certificate(ctx, c->Certificado) != 1 || SSL_CTX_use_PrivateKey(ctx, chave) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            // OpenSSL's error queue belongs to the thread; entries left here could be taken for
            // errors of a later TLS call.
            ERR_clear_error();
            t->cliente->erroChave_ = kFalhaChavePrivada;
            return CURLE_SSL_CERTPROBLEM;
        }
        // add1 takes a reference of its own, so the certificate context keeps ownership of Cadeia.
        for (X509* a : c->Cadeia) SSL_CTX_add1_chain_cert(ctx, a);
        // A token that cannot sign a raw block cannot make PSS signatures: offer PKCS #1 v1.5 only.
        if (c->NoToken() && !c->TokenAssinaSemPadding)
            SSL_CTX_set1_client_sigalgs_list(ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1");
        // Reset last, so that a failure UpdateErrorCodes finds here afterwards comes from using
        // the key in the handshake, not from loading it.
        c->UltimoRV = CKR_OK;
        return CURLE_OK;
    }
};

TFscWinHTTPReqResp::~TFscWinHTTPReqResp() { CloseConnection(); }

// Starts from an empty policy, so every step that writes to politica_ has to run after this one.
// The abort flag is cleared too, otherwise an earlier Abortar would make each following step
// throw.
bool TFscWinHTTPReqResp::InternalOpenSession() {
    InicializarOpenSSL();
    abortar_ = false;
    politica_ = {};
    politica_.Protocolos = "http,https";
    politica_.UserAgent = UserAgent();
    // Redirects are followed by the exchange itself, step by step.
    politica_.MaximoRedirecionamentos = 0;
    // The proxy variables were already read into ProxyHost by the base class, so libcurl must not
    // choose a proxy by itself.
    politica_.ProxyDoAmbiente = false;
    politica_.Proxy = ProxyHost.empty() ? std::string() : GetProxyHostAndPort();
    politica_.SemProxyPara = "localhost,127.0.0.1,::1";
    try {
        curl_ = std::make_unique<platform::TConexaoCurl>(politica_, "Não foi possível iniciar o cliente HTTP");
    } catch (const std::exception&) {
        InternalErrorCode = kConexaoFalhou;
        return false;
    }
    curl_easy_setopt(curl_->Handle(), CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    return true;
}

// The no-data limit counts whole seconds and is rounded up, so a short time never becomes 0:
// TimeOut 1500 gives 1500 ms to connect and (1500 + 999) / 1000 = 2 s without data.
bool TFscWinHTTPReqResp::SetConnectionTimeOut() {
    if (!TFscWinReqResp::SetConnectionTimeOut()) return false;
    // Without a time of its own the platform's: 60 s to connect, 30 s without data.
    const long ms = TimeOut > 0 ? TimeOut : 0;
    politica_.TimeoutConexaoMs = ms > 0 ? ms : 60000L;
    politica_.SemDadosSegundos = ms > 0 ? (ms + 999) / 1000 : 30L;
    return true;
}

bool TFscWinHTTPReqResp::AjustarVersaoTLS() {
    if (SSLType == TSSLType::LT_SSLv2 || SSLType == TSSLType::LT_SSLv3) {
        // This OpenSSL offers neither.
        InternalErrorCode = kCanalSeguro;
        return false;
    }
    // libcurl takes the lowest and the highest version in one long, which is why two constants are
    // joined below.
    long v = VersaoTLSCurl(SSLType);
    // Every version up to TLS 1.2 (SSL 2 and 3 are not offered here).
    if (v < 0) v = static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
    politica_.VersaoTLS = v;
    return true;
}

bool TFscWinHTTPReqResp::SetConnectionSSL() {
    if (!TFscWinReqResp::SetConnectionSSL()) return false;
    if (!UseSSL()) return true;
    return AjustarVersaoTLS();
}

// Nothing goes over the network yet: libcurl connects inside Executa. The flag records that the
// step was done, and InternalOpenRequest copies it to open the request.
bool TFscWinHTTPReqResp::InternalOpenConnection() {
    if (!TFscWinReqResp::InternalOpenConnection()) return false;
    conexao_ = true;
    return true;
}

bool TFscWinHTTPReqResp::InternalOpenRequest() {
    if (!TFscWinReqResp::InternalOpenRequest()) return false;
    requisicao_ = conexao_;
    return requisicao_;
}

bool TFscWinHTTPReqResp::SetConnectionCertificate() {
    if (!TFscWinReqResp::SetConnectionCertificate()) return false;
    usaCertificado_ = UseCertificate();
    return true;
}

bool TFscWinHTTPReqResp::SetProxyUser() {
    if (!TFscWinReqResp::SetProxyUser()) return false;
    // A user or password made only of spaces counts as none; any other is passed on untrimmed.
    politica_.ProxyUsuario = platform::Trim(ProxyUser).empty() ? std::string() : ProxyUser;
    politica_.ProxySenha = platform::Trim(ProxyPass).empty() ? std::string() : ProxyPass;
    return true;
}

// Chooses the code for Falha, which reads InternalErrorCode once SendData has returned false.
// Results not listed keep the starting value 12030. For a rejected server certificate OpenSSL's
// verify result decides: a self-signed one gives 12045, an expired one 12175.
void TFscWinHTTPReqResp::UpdateErrorCodes(CURLcode rc) {
    std::uint32_t code = kConexaoEncerrada;
    switch (rc) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            code = kNomeNaoResolvido;
            break;
        case CURLE_COULDNT_CONNECT:
            code = kConexaoFalhou;
            break;
        case CURLE_OPERATION_TIMEDOUT:
            code = kTimeOut;
            break;
        case CURLE_PEER_FAILED_VERIFICATION: {
            long v = X509_V_OK;
            curl_easy_getinfo(curl_->Handle(), CURLINFO_SSL_VERIFYRESULT, &v);
            switch (v) {
                case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
                case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
                case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
                case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
                case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
                case X509_V_ERR_CERT_UNTRUSTED:
                    code = kRaizNaoConfiavel;
                    break;
                default:  // host name, validity, usage
                    code = kCertificadoServidor;
                    break;
            }
            break;
        }
        case CURLE_SSL_CERTPROBLEM:
            // ContextoTLS has told a missing key (12185) from an unusable one (12186); without its
            // note the latter is reported.
            code = erroChave_ != 0 ? erroChave_ : kFalhaChavePrivada;
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_ENGINE_INITFAILED:
        case CURLE_SSL_CACERT_BADFILE:
            code = kCanalSeguro;
            break;
        default:
            break;
    }
    // A key that refused to sign the handshake.
    if (CertContext != nullptr && CertContext->NoToken() && CertContext->UltimoRV != CKR_OK) code = kFalhaChavePrivada;
    InternalErrorCode = code;
    HTTPResultCode = static_cast<int>(curl_->Status());
}

// Performs request and reply in one call and may run several times per session, once for each
// redirect, so all results of the previous send are reset first. Returns false with
// InternalErrorCode set on a transport failure and throws when the exchange was aborted. An HTTP
// error status is still a success here.
bool TFscWinHTTPReqResp::SendData(const std::string& dados) {
    if (!TFscWinReqResp::SendData(dados)) return false;
    corpo_.clear();
    lido_ = 0;
    cabecalhos_.clear();
    enviado_ = false;
    erroChave_ = 0;
    status_ = 0;
    // UseSSL is asked again because a redirect may have changed the protocol since
    // SetConnectionCertificate ran: after https to http no certificate is offered.
    TTransferencia t{this, usaCertificado_ && UseSSL() ? CertContext : nullptr};

    politica_.ArquivoCA = ArquivoCA;
    platform::TConexaoCurl& c = *curl_;
    c.Aplica(politica_);
    CURL* h = c.Handle();
    curl_easy_setopt(h, CURLOPT_URL, URL().c_str());
    const std::string& m = Method();
    // The handle keeps its options between sends. After a PUT answered with 303, the old custom
    // method would otherwise still be sent in place of GET.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_NOBODY, 0L);
    if (m == "GET" && dados.empty()) {
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else if (m == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else {
        // The body exactly as given, with its byte length.
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, dados.data());
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(dados.size()));
        if (m != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, m.c_str());
    }
    {
        std::vector<std::string> linhas;
        const std::string todos = CalculateHeaderReq();
        std::size_t ini = 0;
        // Splits at CRLF and skips empty lines. For "A: 1\r\nB: 2" (10 bytes) fim is 4 and then
        // 10; ini becomes 12 and ends the loop.
        while (ini <= todos.size()) {
            auto fim = todos.find("\r\n", ini);
            if (fim == std::string::npos) fim = todos.size();
            if (fim > ini) linhas.push_back(todos.substr(ini, fim - ini));
            ini = fim + 2;
        }
        // A name without a value makes libcurl drop the header it would add itself, here the
        // 100-continue request and the default Accept.
        linhas.push_back("Expect:");
        linhas.push_back("Accept:");
        c.DefineCabecalhos(linhas);
    }

    c.ContextoTLS = [&t](void* sslctx) { return TTransferencia::ContextoTLS(sslctx, &t); };
    // Each send opens its own TLS session: the client certificate of this send is the one offered.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    c.GuardaCabecalhos = true;
    // Polled during the transfer; this is how Abortar, called from another thread, reaches a
    // running Executa.
    c.Progresso = [this](curl_off_t, curl_off_t) { return !abortar_.load(); };

    const CURLcode rc = c.Executa();
    // The callback refers to the local t and must not outlive this call.
    c.ContextoTLS = nullptr;
    // The flag is tested as well, since an abort may arrive after the last progress call; it takes
    // precedence over any transfer result.
    if (rc == CURLE_ABORTED_BY_CALLBACK || abortar_) throw EFscWinReqResp("Conexão foi abortada");
    if (rc != CURLE_OK) {
        UpdateErrorCodes(rc);
        return false;
    }
    status_ = static_cast<int>(c.Status());
    corpo_ = std::move(c.Corpo());
    cabecalhos_ = std::move(c.Cabecalhos());
    InternalErrorCode = 0;
    HTTPResultCode = status_;
    enviado_ = true;
    return true;
}

bool TFscWinHTTPReqResp::ReceiveResponse() {
    if (!TFscWinReqResp::ReceiveResponse()) return false;
    if (!enviado_) return false;
    // AdjustForRedirection looks for Location in these lines.
    HeaderResp = cabecalhos_;
    return true;
}

// lido_ never passes the body's size, so the unsigned subtraction cannot wrap. A body of 40000
// bytes read with a 32768-byte buffer gives 32768, 7232 and then 0, which ends the caller's loop.
long TFscWinHTTPReqResp::ReadData(char* buf, std::size_t tamanho) {
    if (TFscWinReqResp::ReadData(buf, tamanho) < 0) return -1;
    const std::size_t n = std::min(tamanho, corpo_.size() - lido_);
    if (n > 0) std::memcpy(buf, corpo_.data() + lido_, n);
    lido_ += n;
    return static_cast<long>(n);
}

// May be called repeatedly and without an open session. Resetting curl_ makes IsSessionOpen false,
// so any step called afterwards throws until a new session is opened.
void TFscWinHTTPReqResp::CloseConnection() {
    requisicao_ = false;
    conexao_ = false;
    enviado_ = false;
    curl_.reset();
    corpo_.clear();
    lido_ = 0;
}

}  // namespace dfe
