#include "platform/AutoridadesTLS.h"

#include <curl/curl.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/AppFolder.h"
#include "platform/Codec.h"

namespace platform {

namespace {

// The canonical hash of a name, as OpenSSL's folder lookup names its files; 0 when it cannot
// be taken.
unsigned long HashDoNome(const X509_NAME* nome) {
    int ok = 0;
    const unsigned long h = X509_NAME_hash_ex(nome, nullptr, nullptr, &ok);
    return ok ? h : 0;
}

}  // namespace

// The certificates and revocation lists of one content of a PEM file; shared read-only.
//
// A certificate is kept as its DER bytes, indexed by the hash of its subject, and decoded only
// when a verification asks for that subject: decoding the system's some 150 authorities (their
// public keys above all) costs some 35 ms of CPU, while a check needs one or two of them. A
// file with anything but plain certificates (trusted certificates, revocation lists, PEM
// headers) is decoded whole, as OpenSSL reads a CA file.
struct TConjuntoCA {
    struct Certificado {
        unsigned long hash = 0;  // of the subject
        std::size_t inicio = 0, tamanho = 0;  // DER bytes within `der`
        mutable X509* x509 = nullptr;  // decoded (at once, or when first asked for)
        mutable bool falhou = false;   // the DER did not decode
    };
    std::string der;
    std::vector<Certificado> certificados;  // in the file's order
    std::vector<X509_CRL*> listas;
    std::string resumo;  // SHA-256 of the PEM bytes they were read from
    TConjuntoCA() = default;
    TConjuntoCA(const TConjuntoCA&) = delete;
    TConjuntoCA& operator=(const TConjuntoCA&) = delete;
    ~TConjuntoCA() {
        for (auto& c : certificados)
            if (c.x509) X509_free(c.x509);
        for (X509_CRL* l : listas) X509_CRL_free(l);
    }

    // Every certificate of the subject `nome`, decoded on first use; their references stay here.
    void DoAssunto(const X509_NAME* nome, unsigned long hash, std::vector<X509*>& saida) const {
        std::lock_guard<std::mutex> l(m);
        for (const auto& c : certificados) {
            if (c.hash != hash) continue;
            if (c.x509 == nullptr && !c.falhou) {
                const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data()) + c.inicio;
                c.x509 = d2i_X509(nullptr, &p, static_cast<long>(c.tamanho));
                c.falhou = c.x509 == nullptr;
                ERR_clear_error();
            }
            if (c.x509 && X509_NAME_cmp(X509_get_subject_name(c.x509), nome) == 0) saida.push_back(c.x509);
        }
    }

  private:
    mutable std::mutex m;
};

namespace {

// Bigger than any bundle of authorities; a larger file is left to libcurl.
constexpr std::size_t kMaximoArquivo = 16u << 20;
constexpr std::size_t kMaximoArquivos = 4;

// The sets a store's lookup finds its certificates in, in order.
struct TFontes {
    std::vector<std::shared_ptr<const TConjuntoCA>> conjuntos;
};

// A verification asking for the issuers of a name: every certificate of that subject in the
// sets goes into the store (as OpenSSL's folder lookup puts in the files of the name's hash),
// the first one is the answer. Only certificates: the revocation lists are in the store.
int PorAssunto(X509_LOOKUP* ctx, X509_LOOKUP_TYPE tipo, const X509_NAME* nome, X509_OBJECT* ret) {
    if (tipo != X509_LU_X509 || nome == nullptr || ret == nullptr) return 0;
    const auto* fontes = static_cast<const TFontes*>(X509_LOOKUP_get_method_data(ctx));
    X509_STORE* loja = X509_LOOKUP_get_store(ctx);
    const unsigned long hash = HashDoNome(nome);
    if (fontes == nullptr || loja == nullptr || hash == 0) return 0;
    std::vector<X509*> achados;
    for (const auto& c : fontes->conjuntos) c->DoAssunto(nome, hash, achados);
    X509* primeiro = nullptr;
    for (X509* x : achados)
        if (X509_STORE_add_cert(loja, x) == 1 && primeiro == nullptr) primeiro = x;
    ERR_clear_error();
    if (primeiro == nullptr) return 0;
    // The answer borrows the store's reference, as the folder lookup's does: the caller takes
    // its own.
    if (X509_OBJECT_set1_X509(ret, primeiro) != 1) return 0;
    X509_free(primeiro);
    return 1;
}

void LiberaFontes(X509_LOOKUP* ctx) {
    delete static_cast<TFontes*>(X509_LOOKUP_get_method_data(ctx));
    X509_LOOKUP_set_method_data(ctx, nullptr);
}

X509_LOOKUP_METHOD* MetodoDosConjuntos() {
    static X509_LOOKUP_METHOD* const metodo = [] {  // left to the process's end
        X509_LOOKUP_METHOD* m = X509_LOOKUP_meth_new("kovrinex: autoridades lidas");
        if (m == nullptr) return m;
        if (X509_LOOKUP_meth_set_get_by_subject(m, PorAssunto) != 1 || X509_LOOKUP_meth_set_free(m, LiberaFontes) != 1) {
            X509_LOOKUP_meth_free(m);
            return static_cast<X509_LOOKUP_METHOD*>(nullptr);
        }
        return m;
    }();
    return metodo;
}

// A new store holding the revocation lists of `conjuntos` and finding their certificates by
// subject, then looking up the folder `pasta` (none when empty); null when it cannot be made.
// With no folder to fall back on, `pastaOpcional` false makes a folder that cannot be read fail it.
X509_STORE* NovaLoja(std::vector<std::shared_ptr<const TConjuntoCA>> conjuntos, const std::string& pasta,
                     bool pastaOpcional) {
    X509_LOOKUP_METHOD* metodo = MetodoDosConjuntos();
    X509_STORE* nova = metodo ? X509_STORE_new() : nullptr;
    bool ok = nova != nullptr;
    for (const auto& c : conjuntos)
        for (X509_CRL* crl : c->listas) ok = ok && X509_STORE_add_crl(nova, crl) == 1;
    if (ok && !conjuntos.empty()) {
        X509_LOOKUP* lookup = X509_STORE_add_lookup(nova, metodo);
        ok = lookup != nullptr && X509_LOOKUP_get_method_data(lookup) == nullptr;
        if (ok) {
            auto* fontes = new TFontes{std::move(conjuntos)};
            ok = X509_LOOKUP_set_method_data(lookup, fontes) == 1;
            if (!ok) delete fontes;
        }
    }
    if (ok && !pasta.empty()) ok = X509_STORE_load_path(nova, pasta.c_str()) == 1 || pastaOpcional;
    ERR_clear_error();
    if (!ok && nova) {
        X509_STORE_free(nova);
        nova = nullptr;
    }
    return nova;
}

// The store of `conjuntos` (see NovaLoja) with `flags` set, as a new reference; null when it
// cannot be made. One store for each set of contents, folder and flags, built once and shared
// by every connection and check that asks for it: a store is only read once built (OpenSSL
// locks what its lookups add).
X509_STORE* LojaDe(std::vector<std::shared_ptr<const TConjuntoCA>> conjuntos, const std::string& pasta,
                   unsigned long flags, bool pastaOpcional) {
    std::string chave;
    for (const auto& c : conjuntos) chave += c->resumo + '\n';
    chave += "pasta " + pasta + "\nflags " + std::to_string(flags) + (pastaOpcional ? " opcional" : "");
    static std::mutex m;
    static auto* lojas = new std::map<std::string, X509_STORE*>;  // left to the process's end
    std::lock_guard<std::mutex> l(m);
    auto it = lojas->find(chave);
    if (it == lojas->end()) {
        X509_STORE* nova = NovaLoja(std::move(conjuntos), pasta, pastaOpcional);
        if (nova && flags != 0 && X509_STORE_set_flags(nova, flags) != 1) {
            X509_STORE_free(nova);
            nova = nullptr;
        }
        ERR_clear_error();
        if (nova == nullptr) return nullptr;
        if (lojas->size() >= 8) {
            for (auto& [k, v] : *lojas) X509_STORE_free(v);
            lojas->clear();
        }
        it = lojas->emplace(chave, nova).first;
    }
    return X509_STORE_up_ref(it->second) == 1 ? it->second : nullptr;
}

// The DER bytes of the subject of the certificate `der`, by its structure alone (the fields
// before it are skipped, none decoded); false when it is not laid out as a certificate.
bool AssuntoDoDer(const unsigned char* der, long tamanho, const unsigned char** assunto, long* tamanhoAssunto) {
    auto cabecalho = [](const unsigned char*& p, long disponivel, long& conteudo, int& tag, int& classe) {
        return disponivel > 0 && (ASN1_get_object(&p, &conteudo, &tag, &classe, disponivel) & 0x80) == 0;
    };
    const unsigned char* p = der;
    const unsigned char* const fim = der + tamanho;
    long n = 0;
    int tag = 0, classe = 0;
    // Certificate ::= SEQUENCE { tbsCertificate SEQUENCE { [0] version OPTIONAL, serialNumber,
    // signature, issuer, validity, subject, ... } ... }
    if (!cabecalho(p, fim - p, n, tag, classe) || tag != V_ASN1_SEQUENCE) return false;
    if (!cabecalho(p, fim - p, n, tag, classe) || tag != V_ASN1_SEQUENCE) return false;
    const unsigned char* const fimTbs = p + n;
    for (int campo = 0; campo < 6; ++campo) {
        const unsigned char* inicio = p;
        if (!cabecalho(p, fimTbs - p, n, tag, classe) || n > fimTbs - p) return false;
        if (campo == 0 && classe != V_ASN1_CONTEXT_SPECIFIC) ++campo;  // no version field
        if (campo == 5) {
            if (tag != V_ASN1_SEQUENCE) return false;
            *assunto = inicio;
            *tamanhoAssunto = (p + n) - inicio;
            return true;
        }
        p += n;
    }
    return false;
}

// The certificates of PEM bytes made only of "CERTIFICATE" blocks, indexed without decoding
// them; false when the bytes hold anything else or a block cannot be read.
bool LerSoCertificados(const std::string& pem, TConjuntoCA& conjunto) {
    static const std::string inicio = "-----BEGIN ", fim = "-----END CERTIFICATE-----";
    static const std::string certificado = "-----BEGIN CERTIFICATE-----";
    std::size_t i = 0;
    while ((i = pem.find(inicio, i)) != std::string::npos) {
        if (pem.compare(i, certificado.size(), certificado) != 0) return false;
        const std::size_t corpo = i + certificado.size();
        const std::size_t f = pem.find(fim, corpo);
        if (f == std::string::npos) return false;
        // A header line ("Proc-Type: ...") is left to OpenSSL's reader.
        if (pem.find(':', corpo) < f) return false;
        std::vector<unsigned char> der(f - corpo);
        EVP_ENCODE_CTX* ctx = EVP_ENCODE_CTX_new();
        if (ctx == nullptr) return false;
        int n = 0, resto = 0;
        EVP_DecodeInit(ctx);
        const bool lido = EVP_DecodeUpdate(ctx, der.data(), &n, reinterpret_cast<const unsigned char*>(pem.data()) + corpo,
                                           static_cast<int>(f - corpo)) >= 0 &&
                          EVP_DecodeFinal(ctx, der.data() + n, &resto) == 1;
        EVP_ENCODE_CTX_free(ctx);
        if (!lido || n + resto <= 0) return false;
        const unsigned char* assunto = nullptr;
        long tamanhoAssunto = 0;
        if (!AssuntoDoDer(der.data(), n + resto, &assunto, &tamanhoAssunto)) return false;
        X509_NAME* nome = d2i_X509_NAME(nullptr, &assunto, tamanhoAssunto);
        const unsigned long hash = nome ? HashDoNome(nome) : 0;
        X509_NAME_free(nome);
        if (hash == 0) return false;
        TConjuntoCA::Certificado c;
        c.hash = hash;
        c.inicio = conjunto.der.size();
        c.tamanho = static_cast<std::size_t>(n + resto);
        conjunto.der.append(reinterpret_cast<const char*>(der.data()), c.tamanho);
        conjunto.certificados.push_back(c);
        i = f + fim.size();
    }
    return true;
}

// What the PEM bytes hold, read as OpenSSL reads a CA file (certificates and revocation lists
// of the X509_INFO entries); null when they cannot be read or hold nothing.
std::shared_ptr<const TConjuntoCA> Ler(const std::string& pem, const std::string& resumo) {
    auto conjunto = std::make_shared<TConjuntoCA>();
    if (LerSoCertificados(pem, *conjunto)) {
        ERR_clear_error();
        if (conjunto->certificados.empty()) return nullptr;
        conjunto->resumo = resumo;
        return conjunto;
    }
    conjunto = std::make_shared<TConjuntoCA>();
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    if (bio == nullptr) return nullptr;
    STACK_OF(X509_INFO)* infos =
        PEM_X509_INFO_read_bio_ex(bio, nullptr, nullptr, const_cast<char*>(""), nullptr, nullptr);
    BIO_free(bio);
    if (infos == nullptr) {
        ERR_clear_error();
        return nullptr;
    }
    bool ok = true;
    for (int i = 0; i < sk_X509_INFO_num(infos); ++i) {
        X509_INFO* info = sk_X509_INFO_value(infos, i);
        if (info->x509 != nullptr) {
            TConjuntoCA::Certificado c;
            c.hash = HashDoNome(X509_get_subject_name(info->x509));
            if (c.hash == 0 || X509_up_ref(info->x509) != 1) {
                ok = false;
            } else {
                c.x509 = info->x509;
                conjunto->certificados.push_back(c);
            }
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

}  // namespace

namespace {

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
        const TIdentidadeArquivo antes = identificado ? IdentidadeArquivo(st) : TIdentidadeArquivo{};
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
        // Only a file that did not change while it was read, and whose identity will tell its
        // next change, is known by its identity later.
        struct stat depois {};
        std::optional<TIdentidadeArquivo> identidade;
        if (identificado && ::stat(caminho.c_str(), &depois) == 0 && IdentidadeArquivo(depois) == antes &&
            static_cast<std::size_t>(st.st_size) == pem.size() && IdentidadeDuravel(antes))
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
    struct Lido {
        std::string resumo;
        std::optional<TIdentidadeArquivo> identidade;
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
    if (auto conjunto = TArquivosCA::Processo().Conjunto(arquivo)) return LojaDe({std::move(conjunto)}, pasta, 0, false);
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
    auto junta = [&](const std::string& arquivo, bool avisa) {
        auto c = TArquivosCA::Processo().Conjunto(arquivo);
        if (!c) {
            if (avisa && naoLidos) naoLidos->push_back(arquivo);
            return;
        }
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
    const bool pastaOpcional = !conjuntos.empty();
    return LojaDe(std::move(conjuntos), pasta, 0, pastaOpcional);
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
    X509_STORE* store = LojaDe({conjunto_}, pasta_, X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN, false);
    if (store == nullptr) return false;
    SSL_CTX_set_cert_store(ctx, store);  // takes the reference LojaDe gave
    return true;
}

}  // namespace platform
