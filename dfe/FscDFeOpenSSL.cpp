/*
 * Opens PKCS#12 files, reads certificate data, and computes and checks digests and signatures
 * through OpenSSL 3. Four process-wide stores spare repeated work: opened PKCS#12 files,
 * certificates parsed from DER, the data read of a certificate, and fetched digests. Each is
 * guarded by its own mutex and shares objects by reference count, so whoever receives a key,
 * certificate or digest frees its own reference. TDFeOpenSSL holds one identity at a time; signing
 * or checking loads it on demand, and loading another first releases the one held.
 */
#include "dfe/FscDFeOpenSSL.h"

#include "dfe/FscDFeCry_WinUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/params.h>
#include <openssl/pkcs12.h>
#include <openssl/provider.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/Codec.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// A memory BIO that lives as long as its scope, used to hand bytes to OpenSSL or collect text from
// it.
struct Bio {
    BIO* b;
    Bio() : b(BIO_new(BIO_s_mem())) {}
    ~Bio() { BIO_free_all(b); }
    // Reading consumes the BIO, so a second call gives only what was written since. The text comes
    // in blocks of up to 1024 bytes: 1500 bytes arrive as 1024 and then 476.
    std::string Texto() const {
        std::string out;
        char buf[1024];
        int n;
        while ((n = BIO_read(b, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }
};

struct MdCtx {
    EVP_MD_CTX* c = EVP_MD_CTX_new();
    ~MdCtx() { EVP_MD_CTX_free(c); }
};

// Holds one reference to a fetched digest; the destructor gives back that reference only, so a
// digest also kept by BuscaDigest lives on.
struct Md {
    EVP_MD* md = nullptr;
    ~Md() { EVP_MD_free(md); }
};

// Gives the trimmed value of the first otherName that has this OID and a string value, or an empty
// string. An entry with another value type does not end the search: the break leaves only the
// switch, and the loop goes on.
std::string Busca(GENERAL_NAMES* nomes, const char* oid) {
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME || g->d.otherName == nullptr) continue;
        char txt[80];
        // The last argument asks for the dotted number even where OpenSSL knows a name for the
        // OID, as the callers pass dotted numbers.
        if (OBJ_obj2txt(txt, sizeof txt, g->d.otherName->type_id, 1) <= 0 || std::string(txt) != oid) continue;
        const ASN1_TYPE* v = g->d.otherName->value;
        if (v == nullptr) continue;
        switch (v->type) {
            case V_ASN1_OCTET_STRING:
            case V_ASN1_UTF8STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_IA5STRING:
            case V_ASN1_VISIBLESTRING: {
                const ASN1_STRING* s = v->value.asn1_string;
                return platform::Trim(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                                  static_cast<std::size_t>(ASN1_STRING_length(s))));
            }
            default:
                break;
        }
    }
    return {};
}

}  // namespace

std::string NomeX509(X509_NAME* nome) {
    Bio bio;
    // The separator flag puts a comma and a space between the parts, which stay in the order they
    // have in the certificate, since no reversing flag is given.
    X509_NAME_print_ex(bio.b, nome, 0, XN_FLAG_SEP_CPLUS_SPC | ASN1_STRFLGS_UTF8_CONVERT);
    return bio.Texto();
}

platform::TDateTime DataX509(const ASN1_TIME* t) {
    std::tm tm{};
    if (t == nullptr || ASN1_TIME_to_tm(t, &tm) != 1) return 0;
    // The broken-down time is in UTC, hence timegm; mktime would take it for local time and shift
    // it by the zone before FromUnixLocal converts it.
    const std::time_t utc = timegm(&tm);
    return platform::FromUnixLocal(static_cast<std::int64_t>(utc));
}

bool InicializarOpenSSL() {
    // Threads arriving during the first call wait for it to end. The outcome stays in ok, so a
    // failed load is reported again by later calls and not retried.
    static std::once_flag once;
    static bool ok = false;
    static OSSL_PROVIDER* legado = nullptr;
    static OSSL_PROVIDER* padrao = nullptr;
    std::call_once(once, [] {
        legado = OSSL_PROVIDER_load(nullptr, "legacy");
        // Once a provider is loaded explicitly, OpenSSL no longer brings in the default one by
        // itself, so it has to be loaded beside the legacy one or the usual algorithms would be
        // missing.
        padrao = OSSL_PROVIDER_load(nullptr, "default");
        ok = legado != nullptr && padrao != nullptr;
        ERR_clear_error();
        // Given back at exit, before OpenSSL's own clean-up runs.
        std::atexit([] {
            if (legado != nullptr) OSSL_PROVIDER_unload(legado);
            if (padrao != nullptr) OSSL_PROVIDER_unload(padrao);
        });
    });
    return ok;
}

std::string TextoErroOpenSSL() {
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0) return {};
    char buf[1024];
    ERR_error_string_n(e, buf, sizeof buf);
    return "Error: " + std::to_string(static_cast<long>(e)) + " - " + buf;
}

TPKCS12Aberto::~TPKCS12Aberto() { Liberar(); }

// Pointers are nulled after being freed, so the holder can be filled again and the destructor's
// own call then finds nothing to free twice.
void TPKCS12Aberto::Liberar() {
    EVP_PKEY_free(chave);
    chave = nullptr;
    X509_free(certificado);
    certificado = nullptr;
    for (X509* c : cadeia) X509_free(c);
    cadeia.clear();
}

// A pointer is stored only once its count has been raised, so after a false return halfway the
// holder owns exactly what it contains. Existing pointers would be overwritten without being
// freed, which is why the holder must start empty.
bool TPKCS12Aberto::Referenciar(EVP_PKEY* k, X509* c, const std::vector<X509*>& ca) {
    if (k != nullptr) {
        if (EVP_PKEY_up_ref(k) != 1) return false;
        chave = k;
    }
    if (c != nullptr) {
        if (X509_up_ref(c) != 1) return false;
        certificado = c;
    }
    for (X509* a : ca) {
        if (X509_up_ref(a) != 1) return false;
        cadeia.push_back(a);
    }
    return true;
}

namespace {

// The PKCS#12 files this process has opened, so a new component does not decrypt the same
// file again: keyed on a MAC of the file's bytes and the password under a secret drawn once
// per process (a changed file or password misses and is opened afresh, a wrong password is
// never stored), holding only OpenSSL's objects. A few entries at most, each dropped after
// some minutes without use.
class TPKCS12Abertos {
  public:
    static TPKCS12Abertos& Processo() {
        static TPKCS12Abertos* p = new TPKCS12Abertos;  // left to the process's end
        return *p;
    }

    // The MAC of (bytes, password); false when it cannot be computed (nothing is cached then).
    bool Chave(std::string_view dados, const std::string& senha, std::string& chave) {
        // The secret is drawn on the first call. If that fails, segredoPronto_ stays false and
        // every later call returns false too, so AbrirPKCS12 works without the store.
        std::call_once(segredoFeito_, [this] {
            segredoPronto_ = RAND_bytes(segredo_, sizeof segredo_) == 1;
            ERR_clear_error();
        });
        if (!segredoPronto_) return false;
        // The data's length goes into the MAC first, low byte first (300 becomes 44, 1 and six
        // zeros), so the border between file and password counts. Without it, "ab" with password
        // "c" and "a" with password "bc" would feed the same bytes and share a key.
        unsigned char tam[8];
        std::uint64_t n = dados.size();
        for (int i = 0; i < 8; ++i) tam[i] = static_cast<unsigned char>(n >> (8 * i));
        EVP_MAC* mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
        EVP_MAC_CTX* ctx = mac != nullptr ? EVP_MAC_CTX_new(mac) : nullptr;
        char digest[] = "SHA256";
        OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("digest", digest, 0), OSSL_PARAM_construct_end()};
        unsigned char saida[EVP_MAX_MD_SIZE];
        std::size_t len = 0;
        // The chain stops at the first step that fails; a null ctx also covers a failed fetch.
        // Both objects are freed below whatever the result, as OpenSSL's free functions accept
        // null.
        const bool ok = ctx != nullptr && EVP_MAC_init(ctx, segredo_, sizeof segredo_, params) == 1 &&
                        EVP_MAC_update(ctx, tam, sizeof tam) == 1 &&
                        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1 &&
                        EVP_MAC_update(ctx, reinterpret_cast<const unsigned char*>(senha.data()), senha.size()) == 1 &&
                        EVP_MAC_final(ctx, saida, &len, sizeof saida) == 1;
        EVP_MAC_CTX_free(ctx);
        EVP_MAC_free(mac);
        if (!ok) {
            ERR_clear_error();
            return false;
        }
        chave.assign(reinterpret_cast<const char*>(saida), len);
        return true;
    }

    // A reference of its own to what was opened under `chave`; false when nothing is held.
    bool Buscar(const std::string& chave, TPKCS12Aberto& saida) {
        std::lock_guard<std::mutex> l(m_);
        Expirar();
        for (auto& e : entradas_) {
            if (e.chave != chave) continue;
            if (!saida.Referenciar(e.aberto->chave, e.aberto->certificado, e.aberto->cadeia)) return false;
            e.uso = Relogio::now();
            return true;
        }
        return false;
    }

    // Stores references of its own, so the caller's holder may be freed at any time afterwards. If
    // OpenSSL refuses one, nothing is stored and the file is simply decrypted again next time.
    void Guardar(const std::string& chave, const TPKCS12Aberto& aberto) {
        auto copia = std::make_unique<TPKCS12Aberto>();
        if (!copia->Referenciar(aberto.chave, aberto.certificado, aberto.cadeia)) return;
        std::lock_guard<std::mutex> l(m_);
        Expirar();
        // Two threads may both have missed and decrypted the same file; the first entry stays and
        // the second copy gives its references back on return.
        for (auto& e : entradas_)
            if (e.chave == chave) return;
        // A full store gives up the entry unused for longest: with four last used 9, 5, 3 and 1
        // minutes ago, the one of 9 minutes goes.
        if (entradas_.size() >= kMaximo) {
            auto velha = entradas_.begin();
            for (auto it = entradas_.begin(); it != entradas_.end(); ++it)
                if (it->uso < velha->uso) velha = it;
            entradas_.erase(velha);
        }
        entradas_.push_back({chave, std::move(copia), Relogio::now()});
    }

    // Gives back the store's references only; holders that already took their own keep a usable
    // key and certificate.
    void Esquecer() {
        std::lock_guard<std::mutex> l(m_);
        entradas_.clear();
    }

  private:
    using Relogio = std::chrono::steady_clock;
    static constexpr std::size_t kMaximo = 4;
    static constexpr std::chrono::minutes kSemUso{10};

    struct Entrada {
        std::string chave;
        std::unique_ptr<TPKCS12Aberto> aberto;
        // Time of storing or of the last hit, whichever is later.
        Relogio::time_point uso;
    };

    // Must be called with m_ held, as Buscar and Guardar do. No timer runs: an idle entry goes at
    // the first such call made more than ten minutes after its last use.
    void Expirar() {
        const auto agora = Relogio::now();
        std::erase_if(entradas_, [&](const Entrada& e) { return agora - e.uso > kSemUso; });
    }

    std::mutex m_;
    std::once_flag segredoFeito_;
    unsigned char segredo_[32] = {};
    bool segredoPronto_ = false;
    std::vector<Entrada> entradas_;
};

}  // namespace

void EsquecerPKCS12Abertos() { TPKCS12Abertos::Processo().Esquecer(); }

// Tries the store first, then parses and decrypts the bytes and stores the result. Expects an
// empty saida, since the pointers found are assigned over whatever it holds.
bool AbrirPKCS12(std::string_view dados, const std::string& senha, TPKCS12Aberto& saida, std::string& erro) {
    InicializarOpenSSL();
    // Errors left by earlier work would otherwise be the oldest in the queue, and TextoErroOpenSSL
    // would report them as the reason for a failure here.
    ERR_clear_error();
    auto& abertos = TPKCS12Abertos::Processo();
    std::string marca;
    const bool temMarca = abertos.Chave(dados, senha, marca);
    if (temMarca) {
        if (abertos.Buscar(marca, saida)) return true;
        // A lookup can fail after taking some references; they are given back before saida is
        // filled afresh.
        saida.Liberar();
    }
    Bio bio;
    BIO_write(bio.b, dados.data(), static_cast<int>(dados.size()));
    PKCS12* p12 = d2i_PKCS12_bio(bio.b, nullptr);
    if (p12 == nullptr) {
        erro = TextoErroOpenSSL();
        return false;
    }
    EVP_PKEY* chave = nullptr;
    X509* cert = nullptr;
    STACK_OF(X509)* ca = nullptr;
    const int r = PKCS12_parse(p12, senha.c_str(), &chave, &cert, &ca);
    PKCS12_free(p12);
    // A file that opens but carries no certificate counts as a failure too. A missing key does
    // not: saida.chave is then null.
    if (r <= 0 || cert == nullptr) {
        erro = TextoErroOpenSSL();
        EVP_PKEY_free(chave);
        X509_free(cert);
        sk_X509_pop_free(ca, X509_free);
        return false;
    }
    saida.chave = chave;
    saida.certificado = cert;
    for (int i = 0; i < sk_X509_num(ca); ++i) saida.cadeia.push_back(sk_X509_value(ca, i));
    // Frees only the stack itself, because its certificates now belong to saida.cadeia. The
    // failure path above frees both with sk_X509_pop_free.
    sk_X509_free(ca);
    if (temMarca) abertos.Guardar(marca, saida);
    return true;
}

std::string CNPJouCPFDaExtensaoICP(X509* cert) {
    auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(cert, NID_subject_alt_name, nullptr, nullptr));
    if (nomes == nullptr) return {};
    std::string doc = Busca(nomes, "2.16.76.1.3.3");
    if (!doc.empty()) {
        doc = doc.substr(0, 14);
    } else {
        // The first eight characters are skipped and the next eleven taken: 01011980 followed by
        // 12345678901 gives 12345678901. The size check keeps substr from throwing on a value
        // shorter than eight characters.
        const std::string pf = Busca(nomes, "2.16.76.1.3.1");
        doc = pf.size() > 8 ? pf.substr(8, 11) : std::string();
    }
    GENERAL_NAMES_free(nomes);
    return doc;
}

TDFeOpenSSL::TDFeOpenSSL(TDFeSSL& ssl) : TDFeSSLCryptClass(ssl) {
    InicializarOpenSSL();
    Clear();
}

TDFeOpenSSL::~TDFeOpenSSL() { DescarregarCertificado(); }

// Builds the store's context from the same PFX bytes and password on the first request and reuses
// it afterwards. The pointer returned belongs to contexto_ and is valid until
// DescarregarCertificado.
void* TDFeOpenSSL::CertContextWinApi() {
    if (!CertificadoCarregado()) CarregarCertificado();
    if (!contexto_) contexto_ = PFXDataToCertContextWinApi(ssl_.DadosPFX(), ssl_.Senha());
    return contexto_.get();
}

void TDFeOpenSSL::Clear() {
    TDFeSSLCryptClass::Clear();
    versao_.clear();
}

std::string TDFeOpenSSL::Versao() {
    // The text is kept after the first call, the failure message included, until Clear empties it.
    if (versao_.empty())
        versao_ = InicializarOpenSSL() ? OpenSSL_version(OPENSSL_VERSION) : "Erro ao carregar bibliotecas do OpenSSL";
    return versao_;
}

void TDFeOpenSSL::LiberarChave() {
    EVP_PKEY_free(chave_);
    chave_ = nullptr;
    X509_free(certificado_);
    certificado_ = nullptr;
    for (X509* c : cadeia_) X509_free(c);
    cadeia_.clear();
}

// The store's context goes together with the key; if it stayed, CertContextWinApi would keep
// handing out the former certificate after another one is loaded.
void TDFeOpenSSL::DescarregarCertificado() {
    contexto_.reset();
    LiberarChave();
    TDFeSSLCryptClass::DescarregarCertificado();
}

// Releases the held identity before opening the new one, so after a failure the object holds
// neither key nor certificate.
bool TDFeOpenSSL::LerPKCS12(std::string& erro) {
    LiberarChave();
    TPKCS12Aberto p12;
    if (!AbrirPKCS12(ssl_.DadosPFX(), ssl_.Senha(), p12, erro)) return false;
    // Ownership moves from p12 to this object. The pointers in p12 are nulled below, or its
    // destructor would free what is now held here; clear() makes sure the moved-from vector is
    // empty for the same reason.
    chave_ = p12.chave;
    certificado_ = p12.certificado;
    cadeia_ = std::move(p12.cadeia);
    p12.chave = nullptr;
    p12.certificado = nullptr;
    p12.cadeia.clear();
    LerDadosX509(certificado_);
    return true;
}

// A certificate set by CarregarCertificadoPublico comes without a key, so it gives false here.
bool TDFeOpenSSL::CopiarIdentidade(TPKCS12Aberto& saida) const {
    if (!CertificadoCarregado() || chave_ == nullptr || certificado_ == nullptr) return false;
    return saida.Referenciar(chave_, certificado_, cadeia_);
}

void TDFeOpenSSL::CarregarCertificadoDeDadosPFX() {
    if (!InicializarOpenSSL()) throw EFscDFeException("Erro ao carregar bibliotecas do OpenSSL");
    std::string erro;
    if (!LerPKCS12(erro))
        throw EFscDFeException("Erro ao ler informações do Certificado.\nProvavelmente a senha está errada\n" + erro);
}

namespace {

// The data read of the certificates last read, by the certificate object itself (a reference
// kept, so no other certificate can take its address): every new component opens the same
// certificate file, whose certificate the opened PKCS#12 files hand back as the same object,
// and each reply's check reads the service's certificate, which the certificates read from
// DER bytes hand back as the same object too; their names, extensions and DER text are the
// same every time. A few are kept, the last read first.
struct TDadosLidos {
    static constexpr std::size_t kMaximo = 8;
    std::mutex m;
    std::vector<std::pair<X509*, TDadosCertificado>> lidos;
};

TDadosLidos& DadosLidos() {
    static auto* d = new TDadosLidos;  // left to the process's end
    return *d;
}

}  // namespace

// Looks the certificate up by its address, and on a miss reads it and stores the result. The lock
// is released while reading, so other threads are not held up; the list is therefore searched
// again before inserting.
void TDFeOpenSSL::LerDadosX509(X509* cert) {
    auto& lidos = DadosLidos();
    if (cert != nullptr) {
        std::lock_guard<std::mutex> l(lidos.m);
        for (auto i = lidos.lidos.begin(); i != lidos.lidos.end(); ++i)
            if (i->first == cert) {
                dados_ = i->second;
                // Moves the entry to the front and shifts those before it by one: a hit on C in A,
                // B, C, D gives C, A, B, D. The data is copied first, because afterwards i points
                // at another entry.
                if (i != lidos.lidos.begin()) std::rotate(lidos.lidos.begin(), i, std::next(i));
                return;
            }
    }
    LerDadosX509SemCache(cert);
    if (cert == nullptr || X509_up_ref(cert) != 1) return;
    std::lock_guard<std::mutex> l(lidos.m);
    for (const auto& [c, d] : lidos.lidos)
        if (c == cert) {  // read meanwhile on another thread
            // Gives back the reference just taken for the list, which already holds one of its own
            // for this certificate.
            X509_free(cert);
            return;
        }
    lidos.lidos.emplace(lidos.lidos.begin(), cert, dados_);
    // The ninth entry pushes out the one unread for longest. Its reference and its entry go under
    // the same lock, so no lookup can match an address that has been freed.
    if (lidos.lidos.size() > TDadosLidos::kMaximo) {
        X509_free(lidos.lidos.back().first);
        lidos.lidos.pop_back();
    }
}

void TDFeOpenSSL::LerDadosX509SemCache(X509* cert) {
    dados_.Clear();
    // Taken from the integer's magnitude bytes as OpenSSL keeps them, without the sign padding of
    // DER: serial 128, encoded as 00 80, gives 80.
    const ASN1_INTEGER* serial = X509_get_serialNumber(cert);
    dados_.NumeroSerie =
        platform::HexEncode(std::string_view(reinterpret_cast<const char*>(ASN1_STRING_get0_data(serial)),
                                             static_cast<std::size_t>(ASN1_STRING_length(serial))),
                            true);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(cert, EVP_sha1(), md, &n) == 1)
        dados_.HashSHA1 = platform::HexEncode(std::string_view(reinterpret_cast<const char*>(md), n), true);
    dados_.SetSubjectName(NomeX509(X509_get_subject_name(cert)));
    // The extension is only the second source, so this has to follow SetSubjectName, which may
    // already have found the number in the subject.
    if (dados_.CNPJ.empty()) dados_.CNPJ = CNPJouCPFDaExtensaoICP(cert);
    dados_.DataVencimento = DataX509(X509_get0_notAfter(cert));
    dados_.DataInicio = DataX509(X509_get0_notBefore(cert));
    dados_.SetIssuerName(NomeX509(X509_get_issuer_name(cert)));
    // With a null pointer i2d_X509 allocates the buffer itself, which then has to go back through
    // OPENSSL_free.
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len > 0) {
        dados_.CertificadoBase64 =
            platform::Base64Encode(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len)));
        OPENSSL_free(der);
    }
    dados_.Tipo = TTipoCertificado::tcA1;
}

namespace {

// The certificates last read from DER bytes, by those exact bytes. Reading one (its key
// decoded through the providers) is most of the work of a signature check, and the
// service signs every document with the same few; a certificate read is never changed,
// so one serves every caller, each holding a reference of its own.
class TCertificadosLidos {
  public:
    // Returns a reference the caller must free, or null when the bytes do not parse. Parsing runs
    // outside the lock, so two threads that miss together may each insert an entry; lookups then
    // use the first one found.
    X509* Le(const std::string& der) {
        {
            std::lock_guard<std::mutex> l(m_);
            for (auto i = lidos_.begin(); i != lidos_.end(); ++i)
                if (i->first == der) {
                    // A hit leaves the order as it is, so entries leave the list in the order they
                    // were parsed, not by last use.
                    X509_up_ref(i->second);
                    return i->second;
                }
        }
        // d2i_X509 moves p past what it has parsed, which lets the comparison below see whether
        // bytes follow the certificate.
        const auto* p = reinterpret_cast<const unsigned char*>(der.data());
        X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
        if (cert == nullptr) {
            ERR_clear_error();
            return nullptr;
        }
        // Only bytes that are a whole certificate and nothing more are kept.
        if (p != reinterpret_cast<const unsigned char*>(der.data()) + der.size()) return cert;
        std::lock_guard<std::mutex> l(m_);
        // The count now covers two holders, the list and the caller; without this, the caller's
        // free would leave the list with a dead pointer.
        X509_up_ref(cert);
        lidos_.emplace(lidos_.begin(), der, cert);
        if (lidos_.size() > kMaximo) {
            X509_free(lidos_.back().second);
            lidos_.pop_back();
        }
        return cert;
    }

  private:
    static constexpr std::size_t kMaximo = 8;
    std::mutex m_;
    std::vector<std::pair<std::string, X509*>> lidos_;  // the last read first
};

}  // namespace

X509* X509DeBase64(const std::string& certificado) {
    std::string der;
    try {
        der = platform::Base64Decode(certificado);
    } catch (const std::exception&) {
        return nullptr;
    }
    // Kept for the whole process (never freed, so never after the library's own end).
    static auto* lidos = new TCertificadosLidos;
    return lidos->Le(der);
}

// Unloads first, so a private key of the former certificate never stays beside a different public
// one. If the text is no certificate, the object is left empty.
bool TDFeOpenSSL::CarregarCertificadoPublico(const std::string& certificado) {
    DescarregarCertificado();
    X509* cert = X509DeBase64(certificado);
    if (cert == nullptr) return false;
    // Takes over the reference X509DeBase64 returned; LiberarChave frees it later.
    certificado_ = cert;
    LerDadosX509(cert);
    return true;
}

// A value outside the cases gives an empty name.
std::string TDFeOpenSSL::NomeDigest(TSSLDgst dgst) {
    switch (dgst) {
        case TSSLDgst::dgstMD2:
            return "md2";
        case TSSLDgst::dgstMD4:
            return "md4";
        case TSSLDgst::dgstMD5:
            return "md5";
        case TSSLDgst::dgstRMD160:
            return "rmd160";
        case TSSLDgst::dgstSHA:
            return "sha";
        case TSSLDgst::dgstSHA1:
            return "sha1";
        case TSSLDgst::dgstSHA256:
            return "sha256";
        case TSSLDgst::dgstSHA512:
            return "sha512";
    }
    return {};
}

// The digest by kind, fetched from the providers once per process (a fetch takes the
// provider store's locks and costs more than hashing a DPS); each caller gets a reference
// of its own. A digest that could not be fetched is asked again next time.
static void BuscaDigest(TSSLDgst dgst, Md& md) {
    // Has to come before the fetch, since some of these digests, such as md4, are offered only by
    // the legacy provider.
    InicializarOpenSSL();
    static std::mutex m;
    // One slot for each value up to dgstSHA512. A value beyond that skips the table through the
    // size checks and is fetched each time.
    static EVP_MD* buscados[static_cast<int>(TSSLDgst::dgstSHA512) + 1] = {};
    const auto i = static_cast<std::size_t>(dgst);
    {
        std::lock_guard<std::mutex> l(m);
        EVP_MD* guardado = i < std::size(buscados) ? buscados[i] : nullptr;
        if (guardado != nullptr && EVP_MD_up_ref(guardado) == 1) {
            md.md = guardado;
            return;
        }
    }
    ERR_clear_error();
    const std::string nome = TDFeOpenSSL::NomeDigest(dgst);
    md.md = EVP_MD_fetch(nullptr, nome.c_str(), nullptr);
    if (md.md == nullptr) throw EFscDFeException("Erro ao carregar Digest: " + nome + "\n" + TextoErroOpenSSL());
    std::lock_guard<std::mutex> l(m);
    // The slot needs a reference of its own, because md gives its one back when the caller is
    // done. If another thread filled the slot during the fetch, it stays as it is and this caller
    // uses the digest it fetched.
    if (i < std::size(buscados) && buscados[i] == nullptr && EVP_MD_up_ref(md.md) == 1) buscados[i] = md.md;
}

// The result is raw bytes, not hex text: 20 for sha1, 32 for sha256. It may contain zero bytes, so
// its length must come from size().
std::string CalcularDigest(std::string_view dados, TSSLDgst dgst) {
    Md md;
    BuscaDigest(dgst, md);
    MdCtx ctx;
    unsigned char buf[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (EVP_DigestInit_ex(ctx.c, md.md, nullptr) != 1 || EVP_DigestUpdate(ctx.c, dados.data(), dados.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.c, buf, &tam) != 1)
        throw EFscDFeException("Erro ao calcular Digest: " + TDFeOpenSSL::NomeDigest(dgst) + "\n" + TextoErroOpenSSL());
    return std::string(reinterpret_cast<const char*>(buf), tam);
}

// Errors come out in two ways: a digest that cannot be fetched raises from BuscaDigest, while a
// failure to sign returns false. After false the content of assinatura is not a signature.
bool AssinarComChave(EVP_PKEY* chave, std::string_view dados, TSSLDgst dgst, std::string& assinatura) {
    Md md;
    BuscaDigest(dgst, md);
    MdCtx ctx;
    // One call into a buffer of the key's size; the context is used once, so OpenSSL need
    // not copy it to keep it reusable (as EVP_DigestSignFinal does otherwise).
    const int tamanhoChave = EVP_PKEY_get_size(chave);
    std::size_t tam = tamanhoChave > 0 ? static_cast<std::size_t>(tamanhoChave) : 0;
    if (ctx.c == nullptr || tam == 0) return false;
    EVP_MD_CTX_set_flags(ctx.c, EVP_MD_CTX_FLAG_FINALISE);
    assinatura.resize(tam);
    if (EVP_DigestSignInit(ctx.c, nullptr, md.md, nullptr, chave) != 1 ||
        EVP_DigestSign(ctx.c, reinterpret_cast<unsigned char*>(assinatura.data()), &tam,
                       reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) != 1)
        return false;
    // tam goes in as the buffer's capacity and comes back as the length written. With a 2048-bit
    // RSA key both are 256; for key types whose signatures vary in length the surplus is cut off
    // here.
    assinatura.resize(tam);
    return true;
}

bool VerificarComCertificado(X509* cert, std::string_view dados, TSSLDgst dgst, std::string_view assinatura) {
    Md md;
    BuscaDigest(dgst, md);
    // A borrowed pointer that belongs to the certificate, so it is not freed here.
    EVP_PKEY* pub = cert != nullptr ? X509_get0_pubkey(cert) : nullptr;
    MdCtx ctx;
    const bool ok =
        pub != nullptr && EVP_DigestVerifyInit(ctx.c, nullptr, md.md, nullptr, pub) == 1 &&
        EVP_DigestVerify(ctx.c, reinterpret_cast<const unsigned char*>(assinatura.data()), assinatura.size(),
                         reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1;
    // A failed check can leave errors queued, which a later TextoErroOpenSSL would report as the
    // cause of something else.
    ERR_clear_error();
    return ok;
}

// Without assina this needs no certificate at all. With it, the key is loaded on first use, and
// the result is the signature of dados, not its digest.
std::string TDFeOpenSSL::CalcHash(std::string_view dados, TSSLDgst dgst, bool assina) {
    if (!assina) return CalcularDigest(dados, dgst);
    if (chave_ == nullptr) CarregarCertificado();
    std::string out;
    if (!AssinarComChave(chave_, dados, dgst, out))
        throw EFscDFeException("Erro ao assinar com a chave do Certificado\n" + TextoErroOpenSSL());
    return out;
}

bool TDFeOpenSSL::ValidarHash(std::string_view dados, TSSLDgst dgst, std::string_view esperado, bool assinado) {
    if (assinado) {
        // Checking needs only the public key, so a certificate set by CarregarCertificadoPublico
        // is used as it stands; the configured one is loaded only when none is held.
        if (certificado_ == nullptr) CarregarCertificado();
        return VerificarComCertificado(certificado_, dados, dgst, esperado);
    }
    const std::string calculado = CalcHash(dados, dgst, false);
    return std::string_view(esperado).find(calculado) != std::string_view::npos;
}

}  // namespace dfe
