#include "platform/AutoridadesTLS.h"

#include <curl/curl.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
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
        for (auto& [chave, loja] : lojas) X509_STORE_free(loja);
        for (X509* c : certificados) X509_free(c);
        for (X509_CRL* l : listas) X509_CRL_free(l);
    }

    // A store of these authorities with the folder `pasta` looked up (none when empty) and
    // `flags` set, as a new reference; null when it cannot be made. Built once for each
    // folder and flags and shared by every connection and check that asks for it: adding the
    // system's some 150 authorities to a store costs more than a resumed connection, and a
    // store is only read once built (OpenSSL locks what its folder lookup keeps).
    X509_STORE* Loja(const std::string& pasta, unsigned long flags) const {
        std::lock_guard<std::mutex> l(m);
        auto& loja = lojas[{pasta, flags}];
        if (loja == nullptr) {
            X509_STORE* nova = X509_STORE_new();
            bool ok = nova != nullptr;
            for (X509* c : certificados) ok = ok && X509_STORE_add_cert(nova, c) == 1;
            for (X509_CRL* crl : listas) ok = ok && X509_STORE_add_crl(nova, crl) == 1;
            if (ok && !pasta.empty()) ok = X509_STORE_load_path(nova, pasta.c_str()) == 1;
            if (ok && flags != 0) ok = X509_STORE_set_flags(nova, flags) == 1;
            ERR_clear_error();
            if (!ok) {
                if (nova) X509_STORE_free(nova);
                lojas.erase({pasta, flags});
                return nullptr;
            }
            loja = nova;
        }
        return X509_STORE_up_ref(loja) == 1 ? loja : nullptr;
    }

  private:
    mutable std::mutex m;
    mutable std::map<std::pair<std::string, unsigned long>, X509_STORE*> lojas;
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
        // The file as it was when last read (the same file, size and times of change) is not
        // read again: the system's bundle is some 200 KB, asked for at every connection and
        // every signature check. Any write or replacement changes what this compares.
        struct stat st {};
        const bool identificado = ::stat(caminho.c_str(), &st) == 0;
        const Identidade antes = identificado ? IdentidadeDe(st) : Identidade{};
        if (identificado) {
            std::lock_guard<std::mutex> l(m_);
            auto it = arquivos_.find(caminho);
            if (it != arquivos_.end() && it->second.identidade && *it->second.identidade == antes)
                return it->second.conjunto;
        }
        std::string pem;
        {
            std::ifstream in(caminho, std::ios::binary);
            if (!in) return nullptr;
            in.seekg(0, std::ios::end);
            const auto tamanho = in.tellg();
            if (tamanho < 0 || static_cast<std::size_t>(tamanho) > kMaximoArquivo) return nullptr;
            in.seekg(0, std::ios::beg);
            // In one read: the bundle of the system is some 200 KB.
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
        // Only a file that did not change while it was read, and whose last change is older
        // than the file system's clock step, is known by its identity later: a file written
        // twice within one step would keep its times (a clock set back only means reading again).
        struct stat depois {};
        std::optional<Identidade> identidade;
        timespec agora{};
        if (identificado && ::stat(caminho.c_str(), &depois) == 0 && IdentidadeDe(depois) == antes &&
            static_cast<std::size_t>(st.st_size) == pem.size() && ::clock_gettime(CLOCK_REALTIME, &agora) == 0 &&
            std::max(st.st_mtim.tv_sec, st.st_ctim.tv_sec) + 2 < agora.tv_sec)
            identidade = antes;
        std::string resumo;
        try {
            resumo = Sha256Hex(pem);
        } catch (const std::exception&) {
            return nullptr;
        }
        {
            std::lock_guard<std::mutex> l(m_);
            auto it = arquivos_.find(caminho);
            if (it != arquivos_.end() && it->second.resumo == resumo) {
                it->second.identidade = identidade;
                return it->second.conjunto;
            }
        }
        auto conjunto = Ler(pem, resumo);
        if (!conjunto) return nullptr;
        std::lock_guard<std::mutex> l(m_);
        if (arquivos_.size() >= kMaximoArquivos && arquivos_.find(caminho) == arquivos_.end()) arquivos_.clear();
        arquivos_[caminho] = {resumo, identidade, conjunto};
        return conjunto;
    }

  private:
    // What tells one state of a file from another without reading it.
    using Identidade = std::array<long long, 7>;
    static Identidade IdentidadeDe(const struct stat& st) {
        return {static_cast<long long>(st.st_dev),          static_cast<long long>(st.st_ino),
                static_cast<long long>(st.st_size),         static_cast<long long>(st.st_mtim.tv_sec),
                static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
                static_cast<long long>(st.st_ctim.tv_nsec)};
    }
    struct Lido {
        std::string resumo;
        std::optional<Identidade> identidade;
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

X509_STORE* AutoridadesConfiaveis(const std::string& arquivoCA) {
    // OpenSSL's own defaults, with the variables that move them (SSL_CERT_FILE, SSL_CERT_DIR).
    auto padrao = [](const char* variavel, const char* valor) {
        const char* v = std::getenv(variavel);
        return std::string(v != nullptr && *v != 0 ? v : valor);
    };
    const std::string arquivo =
        arquivoCA.empty() ? padrao(X509_get_default_cert_file_env(), X509_get_default_cert_file()) : arquivoCA;
    const std::string pasta =
        arquivoCA.empty() ? padrao(X509_get_default_cert_dir_env(), X509_get_default_cert_dir()) : std::string();
    if (auto conjunto = TArquivosCA::Processo().Conjunto(arquivo)) return conjunto->Loja(pasta, 0);
    // What the cache cannot hold (a file too large, or none) is read as OpenSSL reads it.
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) return nullptr;
    bool alguma = false;
    if (!arquivoCA.empty()) alguma = X509_STORE_load_locations(store, arquivoCA.c_str(), nullptr) == 1;
    if (!pasta.empty()) alguma = X509_STORE_load_locations(store, nullptr, pasta.c_str()) == 1 || alguma;
    ERR_clear_error();
    if (!alguma) {
        X509_STORE_free(store);
        return nullptr;
    }
    return store;
}

X509_STORE* AutoridadesConfiaveis(const std::vector<std::string>& arquivos, bool sistema,
                                  std::vector<std::string>* naoLidos) {
    auto padrao = [](const char* variavel, const char* valor) {
        const char* v = std::getenv(variavel);
        return std::string(v != nullptr && *v != 0 ? v : valor);
    };
    std::vector<std::shared_ptr<const TConjuntoCA>> conjuntos;
    std::string chave;
    auto junta = [&](const std::string& arquivo, bool avisa) {
        auto c = TArquivosCA::Processo().Conjunto(arquivo);
        if (!c) {
            if (avisa && naoLidos) naoLidos->push_back(arquivo);
            return;
        }
        chave += c->resumo + '\n';
        conjuntos.push_back(std::move(c));
    };
    std::string pasta;
    if (sistema) {
        junta(padrao(X509_get_default_cert_file_env(), X509_get_default_cert_file()), false);
        pasta = padrao(X509_get_default_cert_dir_env(), X509_get_default_cert_dir());
    }
    for (const auto& a : arquivos)
        if (!a.empty()) junta(a, true);
    if (conjuntos.empty() && pasta.empty()) return nullptr;
    chave += "pasta " + pasta;
    // One store for each set of contents, kept with the contents it was made of.
    struct TLojaJunta {
        std::vector<std::shared_ptr<const TConjuntoCA>> conjuntos;
        X509_STORE* loja = nullptr;
    };
    static std::mutex m;
    static auto* lojas = new std::map<std::string, TLojaJunta>;  // left to the process's end
    std::lock_guard<std::mutex> l(m);
    auto it = lojas->find(chave);
    if (it == lojas->end()) {
        X509_STORE* nova = X509_STORE_new();
        bool ok = nova != nullptr;
        for (const auto& c : conjuntos) {
            for (X509* x : c->certificados) ok = ok && X509_STORE_add_cert(nova, x) == 1;
            for (X509_CRL* crl : c->listas) ok = ok && X509_STORE_add_crl(nova, crl) == 1;
        }
        if (ok && !pasta.empty()) ok = X509_STORE_load_path(nova, pasta.c_str()) == 1 || !conjuntos.empty();
        ERR_clear_error();
        if (!ok) {
            if (nova) X509_STORE_free(nova);
            return nullptr;
        }
        if (lojas->size() >= 8) {
            for (auto& [k, v] : *lojas) X509_STORE_free(v.loja);
            lojas->clear();
        }
        it = lojas->emplace(chave, TLojaJunta{std::move(conjuntos), nova}).first;
    }
    return X509_STORE_up_ref(it->second.loja) == 1 ? it->second.loja : nullptr;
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
    // As libcurl sets its own: the trusted store first, an authority of the file trusted as an anchor.
    X509_STORE* store = conjunto_->Loja(pasta_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    if (store == nullptr) return false;
    SSL_CTX_set_cert_store(ctx, store);  // takes the reference Loja gave
    return true;
}

}  // namespace platform
