#include "platform/AutoridadesTLS.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <vector>

#include "platform/Codec.h"

namespace platform {

// The certificates and revocation lists of one content of a PEM file; shared read-only.
struct TConjuntoCA {
    std::vector<X509*> certificados;
    std::vector<X509_CRL*> listas;
    std::string resumo;  // SHA-256 of the PEM bytes they were read from
    TConjuntoCA() = default;
    TConjuntoCA(const TConjuntoCA&) = delete;
    TConjuntoCA& operator=(const TConjuntoCA&) = delete;
    ~TConjuntoCA() {
        for (X509* c : certificados) X509_free(c);
        for (X509_CRL* l : listas) X509_CRL_free(l);
    }
};

namespace {

// Bigger than any bundle of authorities; a larger file is left to libcurl.
constexpr std::size_t kMaximoArquivo = 16u << 20;
constexpr std::size_t kMaximoArquivos = 4;

// What the PEM bytes hold, read as OpenSSL reads a CA file (certificates and revocation lists
// of the X509_INFO entries); null when they cannot be read or hold nothing.
std::shared_ptr<const TConjuntoCA> Ler(const std::string& pem, const std::string& resumo) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    STACK_OF(X509_INFO)* infos =
        PEM_X509_INFO_read_bio_ex(bio, nullptr, nullptr, const_cast<char*>(""), nullptr, nullptr);
    BIO_free(bio);
    if (infos == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    auto conjunto = std::make_shared<TConjuntoCA>();
    bool ok = true;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) {
            if (X509_up_ref(info->x509) != 1)
                ok = false;
            else
                conjunto->certificados.push_back(info->x509);
        }
        if (info->crl != nullptr) {
            if (X509_CRL_up_ref(info->crl) != 1)
                ok = false;
            else
                conjunto->listas.push_back(info->crl);
        }
    }
    sk_X509_INFO_pop_free(infos, X509_INFO_free);
    ERR_clear_error();
    if (!ok || (conjunto->certificados.empty() && conjunto->listas.empty())) return nullptr;
    conjunto->resumo = resumo;
    return conjunto;
}

// The files read by this process: for each path, the digest of the content last read and what it held.
class TArquivosCA {
  public:
    static TArquivosCA& Processo() {
        static TArquivosCA* p = new TArquivosCA;  // left to the process's end
        return *p;
    }

    std::shared_ptr<const TConjuntoCA> Conjunto(const std::string& caminho) {
        std::string pem;
        {
            std::ifstream in(caminho, std::ios::binary);
            if (!in) return nullptr;
            in.seekg(0, std::ios::end);
            const auto tamanho = in.tellg();
            if (tamanho < 0 || static_cast<std::size_t>(tamanho) > kMaximoArquivo) return nullptr;
            in.seekg(0, std::ios::beg);
            // In one read: the bundle of the system is some 200 KB, read at every connection.
            pem.resize(static_cast<std::size_t>(tamanho));
            in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
            if (in.bad()) return nullptr;
            pem.resize(static_cast<std::size_t>(in.gcount()));
            // A file that grew since its size was taken is read to its end, as before.
            if (in && in.peek() != std::char_traits<char>::eof()) {
                pem.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
                if (in.bad() || pem.size() > kMaximoArquivo) return nullptr;
            }
        }
        std::string resumo;
        try {
            resumo = Sha256Hex(pem);
        } catch (const std::exception&) {
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> l(m_);
            auto it = arquivos_.find(caminho);
            if (it != arquivos_.end() && it->second.resumo == resumo) return it->second.conjunto;
        }
        auto conjunto = Ler(pem, resumo);
        if (!conjunto) return nullptr;
        std::lock_guard<std::mutex> l(m_);
        if (arquivos_.size() >= kMaximoArquivos && arquivos_.find(caminho) == arquivos_.end()) arquivos_.clear();
        arquivos_[caminho] = {resumo, conjunto};
        return conjunto;
    }

  private:
    struct Lido {
        std::string resumo;
        std::shared_ptr<const TConjuntoCA> conjunto;
    };
    std::mutex m_;
    std::map<std::string, Lido> arquivos_;
};

std::string Informacao(CURL* h, CURLINFO info) {
    char* v = nullptr;
    if (curl_easy_getinfo(h, info, &v) != CURLE_OK || v == nullptr) return {};
    return v;
}

// libcurl's own defaults: the bundle and the folder of authorities it was built with.
struct TPadroesCurl {
    std::string arquivo, pasta;
};
const TPadroesCurl& Padroes() {
    static const TPadroesCurl p = [] {
        TPadroesCurl r;
#if LIBCURL_VERSION_NUM >= 0x075400
        if (CURL* h = curl_easy_init()) {
            r.arquivo = Informacao(h, CURLINFO_CAINFO);
            r.pasta = Informacao(h, CURLINFO_CAPATH);
            curl_easy_cleanup(h);
        }
#endif
        return r;
    }();
    return p;
}

}  // namespace

bool CarregaAutoridades(X509_STORE* store, const std::string& arquivoCA) {
    if (store == nullptr) return false;
    // OpenSSL's own defaults, with the variables that move them (SSL_CERT_FILE, SSL_CERT_DIR).
    auto padrao = [](const char* variavel, const char* valor) {
        const char* v = std::getenv(variavel);
        return std::string(v != nullptr && *v != 0 ? v : valor);
    };
    const std::string arquivo =
        arquivoCA.empty() ? padrao(X509_get_default_cert_file_env(), X509_get_default_cert_file()) : arquivoCA;
    bool alguma = false;
    if (auto conjunto = TArquivosCA::Processo().Conjunto(arquivo)) {
        for (X509* c : conjunto->certificados) alguma = X509_STORE_add_cert(store, c) == 1 || alguma;
        for (X509_CRL* l : conjunto->listas) X509_STORE_add_crl(store, l);
    } else if (!arquivoCA.empty()) {
        // What the cache cannot hold (a file too large) is read as OpenSSL reads it.
        alguma = X509_STORE_load_locations(store, arquivoCA.c_str(), nullptr) == 1;
    }
    if (arquivoCA.empty()) {
        const std::string pasta = padrao(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
        alguma = X509_STORE_load_locations(store, nullptr, pasta.c_str()) == 1 || alguma;
    }
    ERR_clear_error();
    return alguma;
}

TAutoridadesTLS::TAutoridadesTLS() = default;
TAutoridadesTLS::~TAutoridadesTLS() = default;

void TAutoridadesTLS::Preparar(CURL* h, const std::string& arquivoCA) {
    conjunto_.reset();
    pasta_.clear();
    identidade_.clear();
    const TPadroesCurl& padrao = Padroes();
    const std::string arquivo = arquivoCA.empty() ? padrao.arquivo : arquivoCA;
    std::shared_ptr<const TConjuntoCA> conjunto;
#if LIBCURL_VERSION_NUM >= 0x075700
    if (!arquivo.empty()) conjunto = TArquivosCA::Processo().Conjunto(arquivo);
#endif
    if (!conjunto) {
        // libcurl loads them itself, as it does without this class (also on a handle used before).
        if (!arquivo.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, arquivo.c_str());
        if (!padrao.pasta.empty()) curl_easy_setopt(h, CURLOPT_CAPATH, padrao.pasta.c_str());
        identidade_ = "arquivo " + arquivo + "\npasta " + padrao.pasta;
        return;
    }
    conjunto_ = std::move(conjunto);
    pasta_ = padrao.pasta;
    identidade_ = "conteudo " + conjunto_->resumo + "\npasta " + pasta_;
    curl_easy_setopt(h, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(h, CURLOPT_CAPATH, nullptr);
#if LIBCURL_VERSION_NUM >= 0x075700
    // Nor keeps a store of its own from one connection to the next.
    curl_easy_setopt(h, CURLOPT_CA_CACHE_TIMEOUT, 0L);
#endif
}

bool TAutoridadesTLS::Aplicar(SSL_CTX* ctx) const {
    if (!conjunto_) return true;
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return false;
    bool ok = true;
    for (X509* c : conjunto_->certificados) ok = ok && X509_STORE_add_cert(store, c) == 1;
    for (X509_CRL* l : conjunto_->listas) ok = ok && X509_STORE_add_crl(store, l) == 1;
    if (ok && !pasta_.empty()) ok = X509_STORE_load_path(store, pasta_.c_str()) == 1;
    // As libcurl sets its own: the trusted store first, an authority of the file trusted as an anchor.
    ok = ok && X509_STORE_set_flags(store, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1;
    if (!ok) {
        X509_STORE_free(store);
        ERR_clear_error();
        return false;
    }
    SSL_CTX_set_cert_store(ctx, store);
    return true;
}

}  // namespace platform
