/*
 * Checks a signer's certificate against the trusted authorities and reads from it who the signer
 * is. CadeiaConfiavel turns Base64 certificates into OpenSSL objects, fills a TAssinante from the
 * leaf, builds the chain as of the signing time and, when that fails, has MotivoDaCadeia put
 * OpenSSL's error into Portuguese. AssinanteEServicoNacional then works on the TAssinante alone.
 * The leaf's names are filled in even when the chain fails, so its answer has meaning after
 * CadeiaConfiavel returned true. No state is kept here between calls; the parsed authorities come
 * from the platform layer.
 */
#include "dfe/FscDFeConfianca.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <cctype>
#include <ctime>

#include "dfe/FscDFeOpenSSL.h"
#include "platform/AutoridadesTLS.h"

namespace dfe {

namespace {

// Converts whatever string type the certificate used into UTF-8. OpenSSL allocates the converted
// buffer, so it is copied and freed here; a null or unconvertible string gives "".
std::string Utf8(const ASN1_STRING* s) {
    if (s == nullptr) return {};
    unsigned char* p = nullptr;
    const int n = ASN1_STRING_to_UTF8(&p, s);
    if (n < 0 || p == nullptr) return {};
    std::string r(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
    OPENSSL_free(p);
    return r;
}

// Every value of that attribute of the name, in order.
std::vector<std::string> Valores(const X509_NAME* nome, int nid) {
    std::vector<std::string> r;
    // The search resumes after the index passed in, so -1 starts at the first entry, and a
    // negative result ends the loop.
    for (int i = -1; (i = X509_NAME_get_index_by_NID(nome, nid, i)) >= 0;)
        r.push_back(Utf8(X509_NAME_ENTRY_get_data(X509_NAME_get_entry(nome, i))));
    return r;
}

// A name as the user reads it: its (last) common name, else the whole name on one line.
std::string NomeLegivel(const X509_NAME* nome) {
    if (nome == nullptr) return "(sem nome)";
    const auto cn = Valores(nome, NID_commonName);
    // The last common name is taken; when it is empty, the whole subject is used as if there were
    // none.
    if (!cn.empty() && !cn.back().empty()) return cn.back();
    char linha[512] = {};
    // Given a buffer, OpenSSL cuts a long name to fit instead of allocating, so nothing has to be
    // freed.
    X509_NAME_oneline(nome, linha, sizeof linha - 1);
    return linha;
}

// Drops punctuation and any wrapping: "33.683.111/0001-07" becomes "33683111000107".
std::string Digitos(const std::string& t) {
    std::string r;
    for (char c : t)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

// The CNPJ that an ICP-Brasil certificate carries among its alternative names (2.16.76.1.3.3).
std::string CNPJDasAlternativas(const GENERAL_NAMES* nomes) {
    // A null list counts as -1 entries in OpenSSL, so the loop is skipped and the result is "".
    for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
        const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
        if (g->type != GEN_OTHERNAME || g->d.otherName == nullptr) continue;
        char oid[64] = {};
        // The last argument asks for the dotted number even when OpenSSL has a name for the
        // object, which the comparison below relies on.
        OBJ_obj2txt(oid, sizeof oid, g->d.otherName->type_id, 1);
        if (std::string(oid) != "2.16.76.1.3.3" || g->d.otherName->value == nullptr) continue;
        const ASN1_TYPE* v = g->d.otherName->value;
        // The value may be encoded as an octet string or as one of several text types; their bytes
        // are read alike and reduced to digits. Another type is passed over and the search goes
        // on.
        switch (v->type) {
            case V_ASN1_OCTET_STRING:
            case V_ASN1_PRINTABLESTRING:
            case V_ASN1_UTF8STRING:
            case V_ASN1_IA5STRING: {
                const ASN1_STRING* s = v->value.asn1_string;
                return Digitos(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)),
                                           static_cast<std::size_t>(ASN1_STRING_length(s))));
            }
            default:
                break;
        }
    }
    return {};
}

// Fills the names of the signer from the leaf alone. ICPBrasil is not decided here, since it
// depends on the root of a verified chain.
void LeAssinante(X509* folha, TAssinante& a) {
    const X509_NAME* sujeito = X509_get_subject_name(folha);
    a.Nome = NomeLegivel(sujeito);
    const auto cn = Valores(sujeito, NID_commonName);
    a.NomeComum = cn.empty() ? std::string() : cn.back();
    a.Unidades = Valores(sujeito, NID_organizationalUnitName);
    const auto serie = Valores(sujeito, NID_serialNumber);
    a.NumeroSerie = serie.empty() ? std::string() : serie.front();
    a.DNS.clear();
    a.CNPJ.clear();
    // Returns a new structure that must be freed here, or null when the extension is absent, which
    // leaves DNS and CNPJ empty.
    if (auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(folha, NID_subject_alt_name, nullptr, nullptr))) {
        for (int i = 0; i < sk_GENERAL_NAME_num(nomes); ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
            if (g->type == GEN_DNS) a.DNS.push_back(Utf8(g->d.dNSName));
        }
        a.CNPJ = CNPJDasAlternativas(nomes);
        GENERAL_NAMES_free(nomes);
    }
    // A failed parse leaves entries in the thread's OpenSSL error queue, where a later reader
    // would take them for its own.
    ERR_clear_error();
}

// Day, month and year in the machine's local time zone, as in "05/03/2024"; "" when the time
// cannot be converted.
std::string Data(std::time_t t) {
    char b[16] = {};
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr || std::strftime(b, sizeof b, "%d/%m/%Y", &tm) == 0) return {};
    return b;
}

// Why the chain could not be made, in the user's words.
std::string MotivoDaCadeia(X509_STORE_CTX* ctx, X509* folha, std::time_t quando, TAssinante& a) {
    const int erro = X509_STORE_CTX_get_error(ctx);
    X509* atual = X509_STORE_CTX_get_current_cert(ctx);
    // Some errors are not tied to a certificate; the leaf then stands in, so the message can still
    // name one.
    if (atual == nullptr) atual = folha;
    const std::string nomeAtual = NomeLegivel(X509_get_subject_name(atual));
    // Comparing pointers is enough, because the context works on the very leaf object it was
    // given.
    const std::string certificado = atual == folha ? "o certificado que assinou (" + nomeAtual + ")"
                                                   : "o certificado da autoridade \"" + nomeAtual + "\"";
    switch (erro) {
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
        case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
            // The missing authority is the issuer of the certificate where the chain stopped. It
            // is also stored apart, so a caller can use the name without parsing the message.
            a.AutoridadeAusente = NomeLegivel(X509_get_issuer_name(atual));
            return "falta a autoridade certificadora \"" + a.AutoridadeAusente + "\", que emitiu " + certificado +
                   ": ela não está entre as autoridades confiáveis";
        case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
            return "o certificado que assinou (" + nomeAtual +
                   ") é autoassinado: não foi emitido por uma autoridade confiável";
        case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
            return "a autoridade raiz \"" + nomeAtual + "\", da cadeia do certificado que assinou (" +
                   NomeLegivel(X509_get_subject_name(folha)) + "), não está entre as autoridades confiáveis";
        case X509_V_ERR_CERT_NOT_YET_VALID:
        case X509_V_ERR_CERT_HAS_EXPIRED:
            return certificado + " não era válido quando a assinatura foi feita (" + Data(quando) + ")";
        case X509_V_ERR_CERT_SIGNATURE_FAILURE:
            return "a assinatura da autoridade em " + certificado + " não confere";
        case X509_V_ERR_INVALID_CA:
            return certificado + " não é de uma autoridade certificadora, e foi usado como se fosse";
        case X509_V_ERR_CERT_REVOKED:
            return certificado + " foi revogado";
        default:
            return certificado + " não pôde ser validado pelas autoridades confiáveis (código " +
                   std::to_string(erro) + " da verificação)";
    }
}

std::string Minusculas(std::string t) {
    for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return t;
}

}  // namespace

bool CadeiaConfiavel(const std::vector<std::string>& certificados, std::size_t assinante,
                     const TAutoridadesAssinatura& Autoridades, std::time_t Instante, std::string& MsgErro,
                     TAssinante* Assinante) {
    TAssinante local;
    TAssinante& quem = Assinante ? *Assinante : local;
    // Clears what a reused structure may hold from an earlier signer.
    quem = TAssinante{};
    // Base64 inside XML is often broken into lines, so white space goes before decoding. The
    // certificate returned belongs to the caller.
    auto x509 = [](const std::string& base64) -> X509* {
        std::string limpo;
        for (char c : base64)
            if (!std::isspace(static_cast<unsigned char>(c))) limpo += c;
        return X509DeBase64(limpo);
    };
    if (assinante >= certificados.size()) {
        MsgErro = "o certificado da assinatura não pôde ser lido";
        return false;
    }
    X509* folha = x509(certificados[assinante]);
    STACK_OF(X509)* outros = sk_X509_new_null();
    X509_STORE_CTX* ctx = X509_STORE_CTX_new();
    X509_STORE* autoridades = nullptr;
    bool ok = false;
    if (folha && outros && ctx) {
        LeAssinante(folha, quem);
        for (std::size_t i = 0; i < certificados.size(); ++i)
            if (i != assinante)
                if (X509* c = x509(certificados[i])) sk_X509_push(outros, c);
        // Parsed once per content of the files and shared with every check: the system's
        // bundle costs more than the whole check.
        std::vector<std::string> naoLidos;
        autoridades = platform::AutoridadesConfiaveis(Autoridades.Arquivos, Autoridades.Sistema, &naoLidos);
        // Unreadable files do not stop the check but are added to a failure message, since the
        // missing authority may be in one: " (não foi possível ler as autoridades de a.pem, de
        // b.pem)".
        std::string semArquivo;
        for (const auto& a : naoLidos)
            semArquivo += (semArquivo.empty() ? " (não foi possível ler as autoridades de " : ", de ") + a;
        if (!semArquivo.empty()) semArquivo += ")";
        if (autoridades == nullptr) {
            MsgErro = "as autoridades confiáveis não puderam ser lidas" + semArquivo;
        } else if (X509_STORE_CTX_init(ctx, autoridades, folha, outros) == 1) {
            // Every certificate of the chain as it was when the document was signed: one that
            // expired since still vouches for what it signed then.
            const std::time_t quando = Instante > 0 ? Instante : std::time(nullptr);
            // The time is set on this context and not on the store, which other checks share.
            X509_STORE_CTX_set_time(ctx, 0, quando);
            if (X509_verify_cert(ctx) == 1) {
                ok = true;
                // Borrowed from the context, so it is not freed. The leaf comes first and the root
                // last, hence n - 1 below.
                STACK_OF(X509)* cadeia = X509_STORE_CTX_get0_chain(ctx);
                const int n = cadeia ? sk_X509_num(cadeia) : 0;
                if (n > 0) {
                    const auto o = Valores(X509_get_subject_name(sk_X509_value(cadeia, n - 1)), NID_organizationName);
                    quem.ICPBrasil = std::find(o.begin(), o.end(), "ICP-Brasil") != o.end();
                }
            } else {
                MsgErro = MotivoDaCadeia(ctx, folha, quando, quem) + semArquivo;
            }
        } else {
            MsgErro = "o certificado da assinatura não pôde ser conferido";
        }
    } else {
        MsgErro = "o certificado da assinatura não pôde ser lido";
    }
    ERR_clear_error();
    // The context refers to the store, the leaf and the stack, so it goes first. Freeing the store
    // gives back one reference; the stack is freed with the certificates in it.
    if (ctx) X509_STORE_CTX_free(ctx);
    if (autoridades) X509_STORE_free(autoridades);
    if (outros) sk_X509_pop_free(outros, X509_free);
    if (folha) X509_free(folha);
    return ok;
}

bool AssinanteEServicoNacional(const TAssinante& Assinante) {
    const std::string dominio = kDominioServicoNacional;
    const std::string sob = "." + dominio;
    auto doServico = [&](std::string nome) {
        nome = Minusculas(nome);
        // A fully qualified DNS name may end in a dot, which would defeat both comparisons.
        if (!nome.empty() && nome.back() == '.') nome.pop_back();
        return nome == dominio || (nome.size() > sob.size() && nome.compare(nome.size() - sob.size(), sob.size(), sob) == 0);
    };
    for (const auto& d : Assinante.DNS)
        if (doServico(d)) return true;
    if (doServico(Assinante.NomeComum)) return true;
    // From here on the signer is known by a CNPJ written in the certificate, which counts only
    // under an ICP-Brasil root.
    if (!Assinante.ICPBrasil) return false;
    const std::string cnpj = kCNPJServicoNacional;
    if (Assinante.NumeroSerie == cnpj || Assinante.CNPJ == cnpj) return true;
    if (std::find(Assinante.Unidades.begin(), Assinante.Unidades.end(), cnpj) != Assinante.Unidades.end()) return true;
    const std::string fim = ":" + cnpj;
    const std::string& n = Assinante.NomeComum;
    // Some text must precede the colon: "NOME:33683111000107" passes, ":33683111000107" alone does
    // not.
    return n.size() > fim.size() && n.compare(n.size() - fim.size(), fim.size(), fim) == 0;
}

}  // namespace dfe
