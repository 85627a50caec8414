#include "dfe/FscWinHTTPReqResp.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstring>
#include <memory>
#include <mutex>

#include "dfe/FscDFeAutoridadesTLS.h"
#include "dfe/FscDFeCry_WinUtils.h"
#include "dfe/FscDFeHttpCurl.h"
#include "dfe/FscDFeOpenSSL.h"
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

void IniciarCurl() {
    static std::once_flag once;
    std::call_once(once, [] {
        InicializarOpenSSL();
        curl_global_init(CURL_GLOBAL_DEFAULT);
    });
}

}  // namespace

// What the callbacks of one transfer reach.
struct TTransferencia {
    TFscWinHTTPReqResp* cliente;
    TCertContexto* certificado;
    const TAutoridadesTLS* autoridades;

    static size_t Corpo(char* p, size_t t, size_t n, void* u) {
        static_cast<TTransferencia*>(u)->cliente->corpo_.append(p, t * n);
        return t * n;
    }
    static size_t Cabecalho(char* p, size_t t, size_t n, void* u) {
        auto& linhas = static_cast<TTransferencia*>(u)->cliente->cabecalhos_;
        const std::string linha = platform::TrimRight(std::string(p, t * n));
        if (linha.rfind("HTTP/", 0) == 0) linhas.clear();
        if (!linha.empty()) linhas.push_back(linha);
        return t * n;
    }
    static int Progresso(void* u, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        return static_cast<TTransferencia*>(u)->cliente->abortar_.load() ? 1 : 0;
    }
    // The store's certificate and its key (on the token or in memory) as client certificate.
    static CURLcode ContextoTLS(CURL*, void* sslctx, void* u) {
        auto* t = static_cast<TTransferencia*>(u);
        auto* ctx = static_cast<SSL_CTX*>(sslctx);
        if (!t->autoridades->Aplicar(ctx)) return CURLE_SSL_CACERT_BADFILE;
        TCertContexto* c = t->certificado;
        if (c == nullptr) return CURLE_OK;
        EVP_PKEY* chave = c->Chave();
        if (chave == nullptr) {
            t->cliente->erroChave_ = kSemChavePrivada;
            return CURLE_SSL_CERTPROBLEM;
        }
        if (SSL_CTX_use_certificate(ctx, c->Certificado) != 1 || SSL_CTX_use_PrivateKey(ctx, chave) != 1 ||
            SSL_CTX_check_private_key(ctx) != 1) {
            ERR_clear_error();
            t->cliente->erroChave_ = kFalhaChavePrivada;
            return CURLE_SSL_CERTPROBLEM;
        }
        for (X509* a : c->Cadeia) SSL_CTX_add1_chain_cert(ctx, a);
        // A token that cannot sign a raw block cannot make PSS signatures: offer PKCS #1 v1.5 only.
        if (c->NoToken() && !c->TokenAssinaSemPadding)
            SSL_CTX_set1_client_sigalgs_list(ctx, "RSA+SHA256:RSA+SHA384:RSA+SHA512:RSA+SHA1");
        c->UltimoRV = CKR_OK;
        return CURLE_OK;
    }
};

TFscWinHTTPReqResp::~TFscWinHTTPReqResp() { CloseConnection(); }

bool TFscWinHTTPReqResp::InternalOpenSession() {
    IniciarCurl();
    abortar_ = false;
    curl_ = curl_easy_init();
    if (curl_ == nullptr) {
        InternalErrorCode = kConexaoFalhou;
        return false;
    }
    curl_easy_setopt(curl_, CURLOPT_USERAGENT, UserAgent().c_str());
    curl_easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl_, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl_, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    // Redirects are followed by the exchange itself, step by step.
    curl_easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    const std::string proxy = ProxyHost.empty() ? std::string() : GetProxyHostAndPort();
    curl_easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
    return true;
}

bool TFscWinHTTPReqResp::SetConnectionTimeOut() {
    if (!TFscWinReqResp::SetConnectionTimeOut()) return false;
    // Without a time of its own the platform's: 60 s to connect, 30 s without data.
    const long ms = TimeOut > 0 ? TimeOut : 0;
    curl_easy_setopt(curl_, CURLOPT_CONNECTTIMEOUT_MS, ms > 0 ? ms : 60000L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl_, CURLOPT_LOW_SPEED_TIME, ms > 0 ? (ms + 999) / 1000 : 30L);
    return true;
}

bool TFscWinHTTPReqResp::AjustarVersaoTLS() {
    if (SSLType == TSSLType::LT_SSLv2 || SSLType == TSSLType::LT_SSLv3) {
        // This OpenSSL offers neither.
        InternalErrorCode = kCanalSeguro;
        return false;
    }
    long v = VersaoTLSCurl(SSLType);
    // Every version up to TLS 1.2 (SSL 2 and 3 are not offered here).
    if (v < 0) v = static_cast<long>(CURL_SSLVERSION_TLSv1_0) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2);
    curl_easy_setopt(curl_, CURLOPT_SSLVERSION, v);
    return true;
}

bool TFscWinHTTPReqResp::SetConnectionSSL() {
    if (!TFscWinReqResp::SetConnectionSSL()) return false;
    if (!UseSSL()) return true;
    return AjustarVersaoTLS();
}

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
    if (!platform::Trim(ProxyUser).empty()) {
        curl_easy_setopt(curl_, CURLOPT_PROXYUSERNAME, ProxyUser.c_str());
        if (!platform::Trim(ProxyPass).empty()) curl_easy_setopt(curl_, CURLOPT_PROXYPASSWORD, ProxyPass.c_str());
    }
    return true;
}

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
            curl_easy_getinfo(curl_, CURLINFO_SSL_VERIFYRESULT, &v);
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
    long s = 0;
    curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &s);
    HTTPResultCode = static_cast<int>(s);
}

bool TFscWinHTTPReqResp::SendData(const std::string& dados) {
    if (!TFscWinReqResp::SendData(dados)) return false;
    corpo_.clear();
    lido_ = 0;
    cabecalhos_.clear();
    enviado_ = false;
    erroChave_ = 0;
    status_ = 0;
    TAutoridadesTLS autoridades;
    TTransferencia t{this, usaCertificado_ && UseSSL() ? CertContext : nullptr, &autoridades};

    CURL* h = curl_;
    curl_easy_setopt(h, CURLOPT_URL, URL().c_str());
    const std::string& m = Method();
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
    struct curl_slist* lista = nullptr;
    {
        const std::string todos = CalculateHeaderReq();
        std::size_t ini = 0;
        while (ini <= todos.size()) {
            auto fim = todos.find("\r\n", ini);
            if (fim == std::string::npos) fim = todos.size();
            if (fim > ini) lista = curl_slist_append(lista, todos.substr(ini, fim - ini).c_str());
            ini = fim + 2;
        }
        lista = curl_slist_append(lista, "Expect:");
        lista = curl_slist_append(lista, "Accept:");
    }
    std::unique_ptr<curl_slist, void (*)(curl_slist*)> guarda(lista, curl_slist_free_all);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, lista);

    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!ArquivoCA.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, ArquivoCA.c_str());
    autoridades.Preparar(h, ArquivoCA);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &TTransferencia::ContextoTLS);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, &t);
    // Each send opens its own TLS session: the client certificate of this send is the one offered.
    curl_easy_setopt(h, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_SESSIONID_CACHE, 0L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TTransferencia::Corpo);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &t);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &TTransferencia::Cabecalho);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &TTransferencia::Progresso);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &t);

    const CURLcode rc = curl_easy_perform(h);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, nullptr);
    if (rc == CURLE_ABORTED_BY_CALLBACK || abortar_) throw EFscWinReqResp("Conexão foi abortada");
    if (rc != CURLE_OK) {
        UpdateErrorCodes(rc);
        return false;
    }
    long s = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &s);
    status_ = static_cast<int>(s);
    InternalErrorCode = 0;
    HTTPResultCode = status_;
    enviado_ = true;
    return true;
}

bool TFscWinHTTPReqResp::ReceiveResponse() {
    if (!TFscWinReqResp::ReceiveResponse()) return false;
    if (!enviado_) return false;
    HeaderResp = cabecalhos_;
    return true;
}

long TFscWinHTTPReqResp::ReadData(char* buf, std::size_t tamanho) {
    if (TFscWinReqResp::ReadData(buf, tamanho) < 0) return -1;
    const std::size_t n = std::min(tamanho, corpo_.size() - lido_);
    if (n > 0) std::memcpy(buf, corpo_.data() + lido_, n);
    lido_ += n;
    return static_cast<long>(n);
}

void TFscWinHTTPReqResp::CloseConnection() {
    requisicao_ = false;
    conexao_ = false;
    enviado_ = false;
    if (curl_ != nullptr) curl_easy_cleanup(curl_);
    curl_ = nullptr;
    corpo_.clear();
    lido_ = 0;
}

}  // namespace dfe
