// The key object of a token key is an OpenSSL RSA key with a method of its own whose private
// operation runs C_Sign on the token; OpenSSL 3 keeps such keys on its legacy path, which is
// where the RSA method interface lives.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "dfe/FscDFeCry_WinUtils.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <mutex>

#include "dfe/FscDFeOpenSSL.h"
#include "platform/Codec.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// The first call registers one process-wide slot for attaching a context to an RSA object, and the
// static keeps it. Chave() and AssinarNoToken() must use the same index, or the signing callback
// would not find the context that owns the key.
int IndiceContexto() {
    static const int idx = RSA_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return idx;
}

// RSA private operation on the token: PKCS #1 v1.5 padding (the DigestInfo that OpenSSL
// built) with CKM_RSA_PKCS, an already padded block (PSS in TLS) with CKM_RSA_X_509.
int AssinarNoToken(int flen, const unsigned char* from, unsigned char* to, RSA* rsa, int padding) {
    // OpenSSL passes the callback nothing but the RSA object, so the context comes from its extra
    // data. A return of -1 tells OpenSSL the operation failed; the PKCS#11 reason stays in
    // UltimoRV for the paths that got as far as a usable context.
    auto* ctx = static_cast<TCertContexto*>(RSA_get_ex_data(rsa, IndiceContexto()));
    if (ctx == nullptr || !ctx->NoToken()) return -1;
    if (!ctx->TokenAtivo()) {
        ctx->UltimoRV = CKR_CRYPTOKI_NOT_INITIALIZED;
        return -1;
    }
    // Zeroed because both mechanisms take no parameter, which leaves the parameter pointer null
    // and its length 0.
    CK_MECHANISM mec{};
    if (padding == RSA_PKCS1_PADDING)
        mec.mechanism = CKM_RSA_PKCS;
    else if (padding == RSA_NO_PADDING)
        mec.mechanism = CKM_RSA_X_509;
    else {
        ctx->UltimoRV = CKR_MECHANISM_INVALID;
        return -1;
    }
    // The handle is looked up again for every signature and not cached, so a key that becomes
    // visible after a later login is found. On failure BuscarChaveToken() has already set
    // UltimoRV.
    const CK_OBJECT_HANDLE chave = ctx->BuscarChaveToken();
    if (chave == CK_INVALID_HANDLE) return -1;
    CK_FUNCTION_LIST* f = ctx->Modulo->F();
    CK_RV rv = f->C_SignInit(ctx->Sessao, &mec, chave);
    // In and out value: C_Sign reads it as the room in the output buffer and replaces it with the
    // signature length. A 2048-bit key gives 256, which is also what OpenSSL expects back from
    // this function.
    CK_ULONG tam = static_cast<CK_ULONG>(RSA_size(rsa));
    if (rv == CKR_OK)
        rv = f->C_Sign(ctx->Sessao, const_cast<unsigned char*>(from), static_cast<CK_ULONG>(flen), to, &tam);
    ctx->UltimoRV = rv;
    if (rv != CKR_OK) return -1;
    return static_cast<int>(tam);
}

// Copies OpenSSL's default RSA method and replaces its private operations, so public-key work and
// the building of the DigestInfo remain OpenSSL's own. All token keys share the single copy; the
// per-key state lives in the extra data, so the method must not be freed along with a key.
RSA_METHOD* MetodoToken() {
    static RSA_METHOD* m = [] {
        RSA_METHOD* r = RSA_meth_dup(RSA_PKCS1_OpenSSL());
        RSA_meth_set1_name(r, "Kovrinex PKCS#11");
        RSA_meth_set_priv_enc(r, AssinarNoToken);
        RSA_meth_set_priv_dec(r, nullptr);
        return r;
    }();
    return m;
}

// With a null output pointer i2d_X509 allocates the buffer itself, so it has to be released with
// OPENSSL_free after the copy. A certificate that cannot be encoded gives an empty string.
std::string DER(X509* cert) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(cert, &der);
    if (len <= 0) return {};
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return out;
}

// Being noreturn matters to callers such as CheckPINError(), whose cases end in this call without
// a break.
[[noreturn]] void Erro(const std::string& texto) { throw EFscDFeException(texto); }

}  // namespace

// The context owns both keys, the certificate, the chain and the session. The session is closed
// only while the module is still active, since the call goes through the module's function table.
// A token key points back to this object, so it must not be used for signing once the context is
// gone.
TCertContexto::~TCertContexto() {
    EVP_PKEY_free(chaveToken_);
    EVP_PKEY_free(ChaveMemoria);
    X509_free(Certificado);
    for (X509* c : Cadeia) X509_free(c);
    if (TokenAtivo() && Sessao != CK_INVALID_HANDLE) Modulo->F()->C_CloseSession(Sessao);
}

// Searches the open session for the private key that goes with the certificate. A failed search
// returns CK_INVALID_HANDLE and leaves in UltimoRV the most likely reason, worked out from the
// session state.
CK_OBJECT_HANDLE TCertContexto::BuscarChaveToken() {
    if (!NoToken()) return CK_INVALID_HANDLE;
    if (!TokenAtivo()) {
        UltimoRV = CKR_CRYPTOKI_NOT_INITIALIZED;
        return CK_INVALID_HANDLE;
    }
    CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
    std::vector<CK_ATTRIBUTE> modelo{{CKA_CLASS, &classe, sizeof classe}};
    // The template stores pointers to classe and IdChave, not copies, so both must stay unchanged
    // until the search ends. Without an identifier any private key matches and the first one found
    // is taken.
    if (!IdChave.empty()) modelo.push_back({CKA_ID, IdChave.data(), IdChave.size()});
    const auto achados = BuscarObjetosPKCS11(Modulo->F(), Sessao, modelo);
    if (!achados.empty()) return achados.front();
    // A private key stays hidden until the PIN is presented.
    CK_SESSION_INFO info{};
    // An empty result does not say why. In a public session the missing login explains it; in a
    // session already logged in, the key is taken as absent and reported as an invalid handle.
    const CK_RV rv = Modulo->F()->C_GetSessionInfo(Sessao, &info);
    if (rv != CKR_OK)
        UltimoRV = rv;
    else if (info.state == CKS_RO_PUBLIC_SESSION || info.state == CKS_RW_PUBLIC_SESSION)
        UltimoRV = CKR_USER_NOT_LOGGED_IN;
    else
        UltimoRV = CKR_KEY_HANDLE_INVALID;
    return CK_INVALID_HANDLE;
}

// Returns a key that the context keeps owning; the caller must not free it. For a token it builds,
// on first use, an RSA object with the public numbers alone, and its private operation is sent to
// AssinarNoToken(). Building it needs no PIN, because the numbers come from the certificate.
EVP_PKEY* TCertContexto::Chave() {
    if (!NoToken()) return ChaveMemoria;
    if (chaveToken_ != nullptr) return chaveToken_;
    EVP_PKEY* pub = X509_get0_pubkey(Certificado);
    const RSA* rsaPub = pub != nullptr ? EVP_PKEY_get0_RSA(pub) : nullptr;
    // Certificates with another key type, such as elliptic curve, stop here: the signing method
    // exists for RSA alone. The OpenSSL error is cleared so that a later call does not report it
    // as its own.
    if (rsaPub == nullptr) {
        ERR_clear_error();
        UltimoRV = CKR_KEY_TYPE_INCONSISTENT;
        return nullptr;
    }
    RSA* rsa = RSA_new();
    RSA_set_method(rsa, MetodoToken());
    // RSA_set0_key takes ownership of the numbers it receives, while rsaPub still belongs to the
    // certificate. Passing duplicates avoids freeing them twice. The private exponent is null
    // because it stays on the token.
    RSA_set0_key(rsa, BN_dup(RSA_get0_n(rsaPub)), BN_dup(RSA_get0_e(rsaPub)), nullptr);
    RSA_set_ex_data(rsa, IndiceContexto(), this);
    EVP_PKEY* k = EVP_PKEY_new();
    // The EVP_PKEY takes over the RSA object, so the destructor frees just the outer key.
    EVP_PKEY_assign_RSA(k, rsa);
    chaveToken_ = k;
    return chaveToken_;
}

// ---------------------------------------------------------------------------

std::string GetSerialNumber(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    // The content octets of the DER INTEGER, as the certificate carries them: a serial whose
    // first byte has the high bit set keeps the "00" that makes it positive. OpenSSL's own
    // bytes are the magnitude alone, without it.
    unsigned char* der = nullptr;
    // Encodes the whole INTEGER and then steps over its header. For a serial with bytes 90 01 the
    // DER is 02 03 00 90 01; ASN1_get_object moves p to the 00 and sets tamanho to 3, and the
    // result is "009001".
    const int n = i2d_ASN1_INTEGER(X509_get0_serialNumber(ctx->Certificado), &der);
    if (n <= 0) {
        ERR_clear_error();
        return {};
    }
    const unsigned char* p = der;
    long tamanho = 0;
    int tag = 0, classe = 0;
    std::string out;
    // Bit 0x80 of the result marks a malformed header; in that case, or with another tag, the
    // serial stays empty.
    if ((ASN1_get_object(&p, &tamanho, &tag, &classe, n) & 0x80) == 0 && tag == V_ASN1_INTEGER)
        out = platform::HexEncode(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(tamanho)),
                                  true);
    else
        ERR_clear_error();
    // Frees der and not p, because p has been moved into the middle of the buffer.
    OPENSSL_free(der);
    return out;
}

namespace {

// A serial without its leading zero bytes: the form older versions wrote.
std::string_view SemZerosAEsquerda(std::string_view s) {
    while (s.size() > 2 && s.substr(0, 2) == "00") s.remove_prefix(2);
    // The size test keeps the last byte, so "0000" becomes "00" and not an empty string.
    return s;
}

}  // namespace

// Accepts a serial written with or without the sign byte: "009001" and "9001" match, since both
// reduce to "9001". The comparison is case-sensitive, and an empty value on either side matches
// nothing, so a certificate without a readable serial is not picked by an empty setting.
bool MesmoNumeroSerie(std::string_view doCertificado, std::string_view informado) {
    if (doCertificado.empty() || informado.empty()) return false;
    return doCertificado == informado || SemZerosAEsquerda(doCertificado) == SemZerosAEsquerda(informado);
}

std::string GetHashSHA1(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (X509_digest(ctx->Certificado, EVP_sha1(), md, &n) != 1) Erro("GetHashSHA1: Erro obtendo \"CERT_HASH_PROP_ID\"");
    return platform::HexEncode(std::string_view(reinterpret_cast<const char*>(md), n), true);
}

std::string GetSubjectName(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    return NomeX509(X509_get_subject_name(ctx->Certificado));
}

std::string GetIssuerName(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    return NomeX509(X509_get_issuer_name(ctx->Certificado));
}

// Returns 0 when there is no certificate, so callers must not take that value for a real start
// date.
platform::TDateTime GetNotBefore(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return 0;
    return DataX509(X509_get0_notBefore(ctx->Certificado));
}

platform::TDateTime GetNotAfter(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return 0;
    return DataX509(X509_get0_notAfter(ctx->Certificado));
}

std::string GetCertBase64(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    return platform::Base64Encode(DER(ctx->Certificado));
}

bool GetCSPProviderIsHardware(const TCertContexto* ctx) { return ctx != nullptr && ctx->NoToken(); }

// Throws when the context has neither a token nor a key in memory, since the question has no
// answer without a key. A null context is simply false.
bool GetCertIsHardware(const TCertContexto* ctx) {
    if (ctx == nullptr) return false;
    if (!ctx->NoToken() && ctx->ChaveMemoria == nullptr) Erro(GetCryptProviderErrorText(CKR_KEY_HANDLE_INVALID));
    return GetCSPProviderIsHardware(ctx);
}

std::string GetCNPJFromExtensions(const TCertContexto* ctx) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    return platform::Trim(CNPJouCPFDaExtensaoICP(ctx->Certificado));
}

// A failure leaves info untouched; levantar decides whether it is an exception or a false result.
// Keys loaded from a PFX count as a failure, as they have no token provider to describe.
bool GetProviderInfo(const TCertContexto* ctx, TInfoProvedor& info, bool levantar) {
    if (ctx == nullptr || !ctx->NoToken()) {
        if (levantar) Erro("GetProviderInfo: Erro obtendo CERT_KEY_PROV_INFO_PROP_ID");
        return false;
    }
    info = ctx->Provedor;
    return true;
}

// Parses the data twice: first to tell malformed data from a wrong password, each with its own
// message, then through AbrirPKCS12() to get the contents. The resulting context holds its key in
// memory.
std::unique_ptr<TCertContexto> PFXDataToCertContextWinApi(std::string_view dados, const std::string& senha) {
    InicializarOpenSSL();
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(dados.data());
    PKCS12* p12 = d2i_PKCS12(nullptr, &p, static_cast<long>(dados.size()));
    if (p12 == nullptr) {
        ERR_clear_error();
        Erro("PFXDataToCertContextWinApi: DadosPFX informado não são válidos");
    }
    // A file without a MAC offers nothing to check the password against and passes on to the
    // opening step. An empty password is tried in two forms because PKCS#12 derives different keys
    // from an empty string and from no password at all.
    const bool senhaOk = PKCS12_mac_present(p12) == 0 || PKCS12_verify_mac(p12, senha.c_str(), -1) == 1 ||
                         (senha.empty() && PKCS12_verify_mac(p12, nullptr, 0) == 1);
    PKCS12_free(p12);
    ERR_clear_error();
    if (!senhaOk) Erro("PFXDataToCertContextWinApi: Senha informada está errada");
    TPKCS12Aberto aberto;
    std::string erro;
    if (!AbrirPKCS12(dados, senha, aberto, erro) || aberto.chave == nullptr)
        Erro("PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");
    auto ctx = std::make_unique<TCertContexto>();
    ctx->Certificado = aberto.certificado;
    ctx->ChaveMemoria = aberto.chave;
    ctx->Cadeia = aberto.cadeia;
    // The pointers now belong to the context, so the local holder is emptied to leave a single
    // owner.
    aberto.certificado = nullptr;
    aberto.chave = nullptr;
    aberto.cadeia.clear();
    return ctx;
}

namespace {

// The RSA key of a token when the token lets it out (not sensitive, extractable).
// A sensitive but extractable key comes out wrapped under a session AES key made for the
// purpose (then destroyed), and is unwrapped here.
EVP_PKEY* DesembrulharChave(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE h) {
    // The key made here is a 256-bit session object: tamanho is in bytes, and CKA_TOKEN false
    // keeps it out of permanent storage. It is created non-sensitive and extractable because its
    // value must be read back to undo the wrapping outside the token.
    CK_MECHANISM gerar{CKM_AES_KEY_GEN, nullptr, 0};
    CK_ULONG tamanho = 32;
    CK_BBOOL sim = CK_TRUE, nao = CK_FALSE;
    CK_OBJECT_CLASS classe = CKO_SECRET_KEY;
    CK_KEY_TYPE tipo = CKK_AES;
    CK_ATTRIBUTE modelo[] = {{CKA_CLASS, &classe, sizeof classe},
                             {CKA_KEY_TYPE, &tipo, sizeof tipo},
                             {CKA_VALUE_LEN, &tamanho, sizeof tamanho},
                             {CKA_TOKEN, &nao, sizeof nao},
                             {CKA_WRAP, &sim, sizeof sim},
                             {CKA_SENSITIVE, &nao, sizeof nao},
                             {CKA_EXTRACTABLE, &sim, sizeof sim}};
    CK_OBJECT_HANDLE aes = CK_INVALID_HANDLE;
    if (f->C_GenerateKey(s, &gerar, modelo, 7, &aes) != CKR_OK) return nullptr;
    std::string chaveAes = AtributoPKCS11(f, s, aes, CKA_VALUE);
    CK_MECHANISM embrulho{CKM_AES_KEY_WRAP_PAD, nullptr, 0};
    CK_ULONG n = 0;
    std::string embrulhada;
    // The first call, without a buffer, asks for the length; the second fills the buffer and may
    // lower n, hence the second resize. A failure leaves the text empty, which skips the
    // unwrapping below.
    if (f->C_WrapKey(s, &embrulho, aes, h, nullptr, &n) == CKR_OK) {
        embrulhada.resize(n);
        if (f->C_WrapKey(s, &embrulho, aes, h, reinterpret_cast<CK_BYTE_PTR>(embrulhada.data()), &n) == CKR_OK)
            embrulhada.resize(n);
        else
            embrulhada.clear();
    }
    // Runs whether or not the wrapping worked, so the temporary key does not linger in the
    // session. Its value has already been copied to chaveAes.
    f->C_DestroyObject(s, aes);
    EVP_PKEY* k = nullptr;
    if (chaveAes.size() == 32 && !embrulhada.empty()) {
        // Leaves 16 bytes of headroom for the cipher. A PKCS#8 block of 1218 bytes is padded to
        // 1224 and wrapped into 1232, so the buffer gets 1248; len1 + len2 then gives back the
        // true 1218, the length the parser needs.
        std::string pkcs8(embrulhada.size() + 16, '\0');
        int len1 = 0, len2 = 0;
        EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
        const auto* chave = reinterpret_cast<const unsigned char*>(chaveAes.data());
        auto* saida = reinterpret_cast<unsigned char*>(pkcs8.data());
        if (EVP_DecryptInit_ex(c, EVP_aes_256_wrap_pad(), nullptr, chave, nullptr) == 1 &&
            EVP_DecryptUpdate(c, saida, &len1, reinterpret_cast<const unsigned char*>(embrulhada.data()),
                              static_cast<int>(embrulhada.size())) == 1 &&
            EVP_DecryptFinal_ex(c, saida + len1, &len2) == 1) {
            const unsigned char* p = saida;
            PKCS8_PRIV_KEY_INFO* info = d2i_PKCS8_PRIV_KEY_INFO(nullptr, &p, len1 + len2);
            if (info != nullptr) k = EVP_PKCS82PKEY(info);
            PKCS8_PRIV_KEY_INFO_free(info);
        }
        EVP_CIPHER_CTX_free(c);
        // The buffer held the private key in the clear, so it is wiped before its memory is
        // released; the AES key gets the same treatment below.
        OPENSSL_cleanse(pkcs8.data(), pkcs8.size());
    }
    if (!chaveAes.empty()) OPENSSL_cleanse(chaveAes.data(), chaveAes.size());
    ERR_clear_error();
    return k;
}

// Builds a full software copy of the token key, which the caller must free. It returns null when
// the key is not found or the token refuses to export it, and takes the wrapping route when the
// key is sensitive.
EVP_PKEY* LerChaveExportavel(TCertContexto* ctx) {
    const CK_OBJECT_HANDLE h = ctx->BuscarChaveToken();
    if (h == CK_INVALID_HANDLE) return nullptr;
    CK_FUNCTION_LIST* f = ctx->Modulo->F();
    if (!AtributoBoolPKCS11(f, ctx->Sessao, h, CKA_EXTRACTABLE)) return nullptr;
    if (AtributoBoolPKCS11(f, ctx->Sessao, h, CKA_SENSITIVE)) return DesembrulharChave(f, ctx->Sessao, h);
    // An attribute the token does not give comes back empty and becomes a null number, which lets
    // the code below tell required parts from optional ones.
    auto bn = [&](CK_ATTRIBUTE_TYPE t) -> BIGNUM* {
        const std::string v = AtributoPKCS11(f, ctx->Sessao, h, t);
        return v.empty()
                   ? nullptr
                   : BN_bin2bn(reinterpret_cast<const unsigned char*>(v.data()), static_cast<int>(v.size()), nullptr);
    };
    BIGNUM *n = bn(CKA_MODULUS), *e = bn(CKA_PUBLIC_EXPONENT), *d = bn(CKA_PRIVATE_EXPONENT);
    BIGNUM *p = bn(CKA_PRIME_1), *q = bn(CKA_PRIME_2);
    BIGNUM *dp = bn(CKA_EXPONENT_1), *dq = bn(CKA_EXPONENT_2), *qi = bn(CKA_COEFFICIENT);
    // Modulus and both exponents are the minimum for a usable RSA key. BN_free accepts null, so
    // the loop can release whichever numbers were read.
    if (n == nullptr || e == nullptr || d == nullptr) {
        for (BIGNUM* b : {n, e, d, p, q, dp, dq, qi}) BN_free(b);
        return nullptr;
    }
    RSA* rsa = RSA_new();
    RSA_set0_key(rsa, n, e, d);
    // The primes, and below them the three CRT values, only speed up the private operation. Each
    // group is handed over complete or dropped, because the RSA_set0 functions need all their
    // values on a new key; whatever is not handed over must be freed here.
    if (p != nullptr && q != nullptr)
        RSA_set0_factors(rsa, p, q);
    else {
        BN_free(p);
        BN_free(q);
    }
    if (dp != nullptr && dq != nullptr && qi != nullptr)
        RSA_set0_crt_params(rsa, dp, dq, qi);
    else {
        BN_free(dp);
        BN_free(dq);
        BN_free(qi);
    }
    EVP_PKEY* k = EVP_PKEY_new();
    EVP_PKEY_assign_RSA(k, rsa);
    return k;
}

}  // namespace

// Packs certificate, private key and chain into a PKCS#12 protected by senha. Without a
// certificate it returns an empty string, but a key that cannot be had raises
// EFscDFeExceptionNoPrivateKey, so callers can tell that case apart by type.
std::string ExportCertStoreToPFXData(TCertContexto* ctx, const std::string& senha) {
    if (ctx == nullptr || ctx->Certificado == nullptr) return {};
    InicializarOpenSSL();
    EVP_PKEY* chave = nullptr;
    // Marks a key built just for this export. The key in memory belongs to the context, and
    // freeing it here would leave ChaveMemoria dangling.
    bool propria = false;
    if (ctx->NoToken()) {
        chave = LerChaveExportavel(ctx);
        propria = chave != nullptr;
    } else {
        chave = ctx->ChaveMemoria;
    }
    if (chave == nullptr) throw EFscDFeExceptionNoPrivateKey("Certificado não permite Exportar Chave Privada.");
    STACK_OF(X509)* ca = sk_X509_new_null();
    for (X509* c : ctx->Cadeia) sk_X509_push(ca, c);
    PKCS12* p12 = PKCS12_create(senha.c_str(), nullptr, chave, ctx->Certificado, ca, 0, 0, 0, 0, 0);
    // Frees the stack but not its elements, which still belong to Cadeia; sk_X509_pop_free would
    // destroy them.
    sk_X509_free(ca);
    if (propria) EVP_PKEY_free(chave);
    if (p12 == nullptr) Erro("ExportCertStoreToPFXData: Falha em \"PFXExportCertStoreEx\" Erro: " + TextoErroOpenSSL());
    unsigned char* der = nullptr;
    const int len = i2d_PKCS12(p12, &der);
    PKCS12_free(p12);
    if (len <= 0) Erro("ExportCertStoreToPFXData: Falha em calcular tamanho do buffer. Erro: " + TextoErroOpenSSL());
    std::string out(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
    OPENSSL_free(der);
    return out;
}

// An empty PIN means logging out, and a session that was not logged in counts as success. Contexts
// without a token are ignored. The login applies to the session that BuscarChaveToken() searches,
// so it is what makes a hidden key visible there.
void SetCertificatePIN(TCertContexto* ctx, const std::string& pin, bool levantar) {
    if (ctx == nullptr || !ctx->NoToken()) return;
    if (!ctx->TokenAtivo()) {
        CheckPINError(CKR_CRYPTOKI_NOT_INITIALIZED, levantar);
        return;
    }
    CK_FUNCTION_LIST* f = ctx->Modulo->F();
    CK_RV rv;
    if (pin.empty()) {
        rv = f->C_Logout(ctx->Sessao);
        if (rv == CKR_USER_NOT_LOGGED_IN) rv = CKR_OK;
    } else {
        rv = f->C_Login(ctx->Sessao, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(const_cast<char*>(pin.data())),
                        static_cast<CK_ULONG>(pin.size()));
    }
    CheckPINError(rv, levantar);
}

// A wrong or locked PIN and a lost token or session throw even when levantar is false; the flag
// governs only the remaining codes. Being logged in already counts as success, so presenting the
// PIN again is harmless.
void CheckPINError(CK_RV rv, bool levantar) {
    switch (rv) {
        case CKR_OK:
        case CKR_USER_ALREADY_LOGGED_IN:
            return;
        case CKR_PIN_INCORRECT:
        case CKR_PIN_LEN_RANGE:
            Erro("O cartão não pode ser acessado porque o PIN errado foi apresentado.");
        case CKR_PIN_LOCKED:
            Erro("O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi atingido");
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_DEVICE_REMOVED:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_SESSION_CLOSED:
            // A token that is gone cannot take the PIN; its key cannot be used either.
            Erro(GetCryptProviderErrorText(rv));
        default:
            if (levantar) Erro("Falha ao Definir PIN do Certificado. Erro: " + HexaRV(rv));
    }
}

// Groups the PKCS#11 codes by what the user can do about them. The reasons set by Chave() and by a
// search in a logged-in session have texts of their own, while a missing login or a refused
// mechanism falls to the default, which shows the code in hexadecimal.
std::string GetCryptProviderErrorText(CK_RV rv) {
    switch (rv) {
        case CKR_CRYPTOKI_NOT_INITIALIZED:
        case CKR_TOKEN_NOT_PRESENT:
        case CKR_DEVICE_REMOVED:
        case CKR_SLOT_ID_INVALID:
        case CKR_TOKEN_NOT_RECOGNIZED:
        case CKR_SESSION_HANDLE_INVALID:
        case CKR_SESSION_CLOSED:
            return "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado";
        case CKR_KEY_HANDLE_INVALID:
        case CKR_OBJECT_HANDLE_INVALID:
            return "O recipiente da chave não pôde ser aberto";
        case CKR_KEY_TYPE_INCONSISTENT:
        case CKR_KEY_SIZE_RANGE:
            return "Estrutura de Chave obtida no Provedor de Criptografia está corrompida";
        default:
            return "Falha em obter Provedor de Criptografia do Certificado. Erro: " + HexaRV(rv);
    }
}

}  // namespace dfe
