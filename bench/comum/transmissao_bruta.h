// The steps of one transmission written directly on the libraries (libxml2, OpenSSL, libcurl,
// libdeflate and zlib), for the benchmarks that put the program's issue path beside a bare side
// doing the same work: the DPS text of a number, the company's certificate and the enveloped
// signature over infDPS, the schema compiled once, the files of the exchange, the packed body
// posted over TLS with the company's certificate, and the NFS-e of the reply unpacked and
// checked. Header only: each benchmark program includes it in its single source.
#pragma once

#include <curl/curl.h>
#include <fcntl.h>
#include <libdeflate.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kovr_bench::bruta {

template <auto Libera>
struct Liberador {
    template <class T>
    void operator()(T* p) const {
        Libera(p);
    }
};
template <class T, auto Libera>
using Posse = std::unique_ptr<T, Liberador<Libera>>;

inline void LiberaCadeia(STACK_OF(X509) * c) { sk_X509_pop_free(c, X509_free); }

inline void Exige(bool ok, const std::string& falha) {
    if (!ok) throw std::runtime_error("transmissão bruta: " + falha);
}

inline const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }
inline const unsigned char* U(std::string_view t) { return reinterpret_cast<const unsigned char*>(t.data()); }

inline constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
inline constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
inline constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

inline std::string Zeros15(std::int64_t n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 15 ? 15 - s.size() : 0, '0') + s;
}

inline std::string Base64(std::string_view bytes) {
    std::string r((bytes.size() + 2) / 3 * 4 + 1, '\0');
    r.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), U(bytes), static_cast<int>(bytes.size()))));
    return r;
}

inline std::string DeBase64(std::string_view texto) {
    Exige(texto.size() % 4 == 0, "Base64 inválido");
    std::string r(texto.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()), U(texto), static_cast<int>(texto.size()));
    Exige(n >= 0, "Base64 inválido");
    std::size_t preenchimento = 0;
    while (preenchimento < 2 && preenchimento < texto.size() && texto[texto.size() - 1 - preenchimento] == '=')
        ++preenchimento;
    r.resize(static_cast<std::size_t>(n) - preenchimento);
    return r;
}

inline std::string Resumo(std::string_view dados, const EVP_MD* algoritmo) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    Exige(EVP_Digest(dados.data(), dados.size(), md, &n, algoritmo, nullptr) == 1, "resumo");
    return std::string(reinterpret_cast<const char*>(md), n);
}

// --- XML: reading, finding, canonical form

inline Posse<xmlDoc, xmlFreeDoc> LeXml(std::string_view texto) {
    Posse<xmlDoc, xmlFreeDoc> d(
        xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, "UTF-8", XML_PARSE_NONET));
    Exige(d && xmlDocGetRootElement(d.get()), "XML mal formado");
    return d;
}

inline xmlNodePtr Filho(xmlNodePtr no, const char* nome) {
    for (xmlNodePtr c = no ? no->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(nome))) return c;
    return nullptr;
}

inline xmlNodePtr Caminho(xmlNodePtr no, std::initializer_list<const char*> nomes) {
    for (const char* n : nomes) no = Filho(no, n);
    return no;
}

inline std::string Texto(xmlNodePtr no) {
    if (!no) return {};
    xmlChar* t = xmlNodeGetContent(no);
    std::string r = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return r;
}

inline std::string Atributo(xmlNodePtr no, const char* nome) {
    xmlChar* t = no ? xmlGetProp(no, X(nome)) : nullptr;
    std::string r = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return r;
}

// The nodes of `raiz`'s subtree, its namespace declarations and attributes included.
inline int NaSubarvore(void* raiz, xmlNodePtr no, xmlNodePtr pai) {
    for (xmlNodePtr n = no->type == XML_NAMESPACE_DECL ? pai : no; n; n = n->parent)
        if (n == raiz) return 1;
    return 0;
}

// Inclusive C14N 1.0 of the subtree of `no` with the namespaces it inherits, as a verifier
// of a same-document reference sees it (and as the program's signer writes it).
inline std::string Canonico(xmlDocPtr doc, xmlNodePtr no) {
    xmlOutputBufferPtr saida = xmlAllocOutputBuffer(nullptr);
    Exige(saida, "C14N");
    const int r = xmlC14NExecute(doc, NaSubarvore, no, XML_C14N_1_0, nullptr, 0, saida);
    std::string texto(reinterpret_cast<const char*>(xmlOutputBufferGetContent(saida)), xmlOutputBufferGetSize(saida));
    xmlOutputBufferClose(saida);
    Exige(r >= 0, "C14N");
    return texto;
}

// --- step 1: the DPS of this number, from the text the program sent (its signature taken out)

inline void Troca(std::string& texto, const std::string& abre, const std::string& fecha, const std::string& valor) {
    const auto i = texto.find(abre);
    const auto f = i == std::string::npos ? i : texto.find(fecha, i + abre.size());
    Exige(f != std::string::npos, "a DPS modelo não tem " + abre);
    texto.replace(i + abre.size(), f - i - abre.size(), valor);
}

inline std::string TextoDaDPS(const std::string& modelo, const std::string& idDps, std::int64_t numero) {
    std::string t = modelo;
    Troca(t, "Id=\"", "\"", idDps);  // the first identifier of the text is infDPS's
    Troca(t, "<nDPS>", "</nDPS>", std::to_string(numero));
    return t;
}

// --- step 2: the company's certificate and the enveloped signature over infDPS

// The key, certificate and chain of a PKCS#12 file, and the certificate's Base64 for KeyInfo.
struct Identidade {
    std::string pfx;  // the bytes they were opened from
    Posse<EVP_PKEY, EVP_PKEY_free> chave;
    Posse<X509, X509_free> certificado;
    Posse<STACK_OF(X509), LiberaCadeia> cadeia;
    std::string base64;
};

// The file read as every fresh component reads it; opened again only when its bytes changed
// since the last time (the program keeps what it opened by a MAC of the bytes and password).
inline void CarregaIdentidade(Identidade& id, const std::string& arquivo, const std::string& senha) {
    std::ifstream f(arquivo, std::ios::binary);
    Exige(f.is_open(), "certificado não lido: " + arquivo);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (id.certificado && bytes == id.pfx) return;
    const unsigned char* p = U(bytes);
    Posse<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    Exige(p12 && PKCS12_parse(p12.get(), senha.c_str(), &chave, &certificado, &cadeia) == 1 && certificado,
          "PKCS#12 não aberto");
    id.chave.reset(chave);
    id.certificado.reset(certificado);
    id.cadeia.reset(cadeia);
    unsigned char* der = nullptr;
    const int n = i2d_X509(certificado, &der);
    Exige(n > 0, "certificado sem DER");
    id.base64 = Base64(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n)));
    OPENSSL_free(der);
    id.pfx = std::move(bytes);
}

inline std::string AssinaRSA(EVP_PKEY* chave, const EVP_MD* algoritmo, std::string_view dados) {
    Posse<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    std::size_t n = 0;
    Exige(ctx && EVP_DigestSignInit(ctx.get(), nullptr, algoritmo, nullptr, chave) == 1 &&
              EVP_DigestSign(ctx.get(), nullptr, &n, U(dados), dados.size()) == 1,
          "assinatura RSA");
    std::string s(n, '\0');
    Exige(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(s.data()), &n, U(dados), dados.size()) == 1,
          "assinatura RSA");
    s.resize(n);
    return s;
}

// The Signature appended to the DPS as the program's signer makes it: SHA-1 of infDPS's
// canonical form, RSA-SHA1 of SignedInfo's, and the certificate.
inline void AssinaDPS(xmlDocPtr doc, const Identidade& id) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    xmlNodePtr inf = Filho(raiz, "infDPS");
    Exige(inf, "DPS sem infDPS");
    const std::string resumo = Base64(Resumo(Canonico(doc, inf), EVP_sha1()));
    xmlNodePtr assinatura = xmlNewChild(raiz, nullptr, X("Signature"), nullptr);
    xmlNsPtr ns = xmlNewNs(assinatura, X(kDsig), nullptr);
    xmlSetNs(assinatura, ns);
    auto no = [&](xmlNodePtr pai, const char* nome, const char* algoritmo = nullptr, const char* texto = nullptr) {
        xmlNodePtr n = xmlNewChild(pai, ns, X(nome), texto ? X(texto) : nullptr);
        if (algoritmo) xmlNewProp(n, X("Algorithm"), X(algoritmo));
        return n;
    };
    xmlNodePtr info = no(assinatura, "SignedInfo");
    no(info, "CanonicalizationMethod", kC14N);
    no(info, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = no(info, "Reference");
    xmlNewProp(ref, X("URI"), X(("#" + Atributo(inf, "Id")).c_str()));
    xmlNodePtr transformacoes = no(ref, "Transforms");
    no(transformacoes, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    no(transformacoes, "Transform", kC14N);
    no(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    no(ref, "DigestValue", nullptr, resumo.c_str());
    no(assinatura, "SignatureValue", nullptr,
       Base64(AssinaRSA(id.chave.get(), EVP_sha1(), Canonico(doc, info))).c_str());
    no(no(no(assinatura, "KeyInfo"), "X509Data"), "X509Certificate", nullptr, id.base64.c_str());
}

// The document as the program writes it: its UTF-8 declaration, no empty-element tags, no
// line breaks.
inline std::string Serializa(xmlDocPtr doc) {
    Posse<xmlBuffer, xmlBufferFree> buffer(xmlBufferCreate());
    xmlSaveCtxtPtr s =
        buffer ? xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML)
               : nullptr;
    Exige(s, "serializador");
    const long r = xmlSaveTree(s, xmlDocGetRootElement(doc));
    xmlSaveClose(s);
    Exige(r >= 0, "DPS não serializada");
    return kDeclaracao + std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())));
}

// --- step 3: the schema, compiled once

inline void ValidaSchema(xmlSchemaPtr schema, xmlDocPtr doc) {
    Posse<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> v(xmlSchemaNewValidCtxt(schema));
    Exige(v && xmlSchemaValidateDoc(v.get(), doc) == 0, "a DPS assinada não passou no schema");
}

// --- step 5: a file of the exchange, as the program writes it (an unnamed file of the folder
// linked under its name once complete)

inline void GravaArquivo(const std::filesystem::path& pasta, const std::string& nome, std::string_view dados) {
    const int fd = ::open(pasta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    Exige(fd >= 0, "arquivo não criado em " + pasta.string());
    bool ok = true;
    for (std::string_view resto = dados; ok && !resto.empty();) {
        const ssize_t n = ::write(fd, resto.data(), resto.size());
        ok = n > 0;
        if (ok) resto.remove_prefix(static_cast<std::size_t>(n));
    }
    char proprio[64];
    std::snprintf(proprio, sizeof proprio, "/proc/self/fd/%d", fd);
    ok = ok && ::linkat(AT_FDCWD, proprio, AT_FDCWD, (pasta / nome).c_str(), AT_SYMLINK_FOLLOW) == 0;
    ok = ::close(fd) == 0 && ok;
    Exige(ok, "arquivo não gravado: " + (pasta / nome).string());
}

// --- step 6: packed and posted over TLS with the company's certificate

inline std::string Empacota(libdeflate_compressor* c, std::string_view xml) {
    std::string gz(libdeflate_gzip_compress_bound(c, xml.size()), '\0');
    gz.resize(libdeflate_gzip_compress(c, xml.data(), xml.size(), gz.data(), gz.size()));
    Exige(!gz.empty(), "gzip");
    return nlohmann::json{{"dpsXmlGZipB64", Base64(gz)}}.dump();
}

struct ContextoTLS {
    const Identidade* identidade;
    X509_STORE* autoridades;
};

// Each connection's TLS context: the company's key, certificate and chain, and the store of
// the trusted authorities built once.
inline CURLcode PoeIdentidade(CURL*, void* sslCtx, void* dados) {
    const auto* c = static_cast<const ContextoTLS*>(dados);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    const Identidade& id = *c->identidade;
    if (SSL_CTX_use_certificate(ctx, id.certificado.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, id.chave.get()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1)
        return CURLE_SSL_CERTPROBLEM;
    for (int i = 0; i < sk_X509_num(id.cadeia.get()); ++i)
        if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(id.cadeia.get(), i)) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set1_cert_store(ctx, c->autoridades);
    return CURLE_OK;
}

inline std::size_t Junta(char* p, std::size_t tamanho, std::size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(p, tamanho * n);
    return tamanho * n;
}

// The request's header lines: JSON, no "Expect: 100-continue".
inline Posse<curl_slist, curl_slist_free_all> CabecalhosJson() {
    Posse<curl_slist, curl_slist_free_all> cabecalhos(curl_slist_append(nullptr, "Content-Type: application/json"));
    Exige(cabecalhos != nullptr, "libcurl");
    cabecalhos.reset(curl_slist_append(cabecalhos.release(), "Expect:"));
    Exige(cabecalhos != nullptr, "libcurl");
    return cabecalhos;
}

// The options of a POST to `url` on `c`: TLS 1.2 as the program asks for it, no file of
// authorities read by libcurl, the company's identity and the store of `contexto` put into each
// connection's TLS context, the headers, the reply appended to a string (see PostaEm).
inline void PreparaPost(CURL* c, const std::string& url, curl_slist* cabecalhos, ContextoTLS* contexto) {
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &PoeIdentidade);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, contexto);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Junta);
}

// One POST of `corpo` on `c` (prepared by PreparaPost), the certificate's validity and the 201
// checked; answers the reply's body.
inline std::string PostaEm(CURL* c, const std::string& corpo, const Identidade& id) {
    Exige(X509_cmp_current_time(X509_get0_notAfter(id.certificado.get())) > 0, "certificado vencido");
    std::string resposta;
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    Exige(rc == CURLE_OK, std::string("POST: ") + curl_easy_strerror(rc));
    Exige(status == 201, "resposta " + std::to_string(status));
    return resposta;
}

// One POST on a handle of its own (a new connection, as each request of the program); with
// `sessoes`, the TLS session kept there is resumed and the new one kept.
inline std::string Posta(const std::string& url, const std::string& corpo, const Identidade& id,
                         X509_STORE* autoridades, CURLSH* sessoes) {
    Posse<CURL, curl_easy_cleanup> h(curl_easy_init());
    Exige(h != nullptr, "libcurl");
    const auto cabecalhos = CabecalhosJson();
    ContextoTLS contexto{&id, autoridades};
    PreparaPost(h.get(), url, cabecalhos.get(), &contexto);
    if (sessoes) curl_easy_setopt(h.get(), CURLOPT_SHARE, sessoes);
    return PostaEm(h.get(), corpo, id);
}

// --- step 7: the NFS-e of the reply, checked

inline std::string Descompacta(std::string_view gz) {
    z_stream zs{};
    Exige(inflateInit2(&zs, 15 + 16) == Z_OK, "gunzip");
    zs.next_in = const_cast<Bytef*>(U(gz));
    zs.avail_in = static_cast<uInt>(gz.size());
    std::string r;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        r.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    Exige(rc == Z_STREAM_END, "gzip da NFS-e danificado");
    return r;
}

// The digest of an XML Signature algorithm (DigestMethod or SignatureMethod) of the RSA family.
inline const EVP_MD* Algoritmo(xmlNodePtr metodo) {
    const std::string a = Atributo(metodo, "Algorithm");
    if (a.ends_with("sha1")) return EVP_sha1();
    if (a.ends_with("sha256")) return EVP_sha256();
    if (a.ends_with("sha512")) return EVP_sha512();
    throw std::runtime_error("transmissão bruta: algoritmo não suportado: " + a);
}

// The signature over `alvo` (inclusive C14N, the algorithms it names): the digest of its
// canonical form, SignatureValue under the certificate of KeyInfo, that certificate issued
// under the trusted authorities.
inline void ConfereAssinatura(xmlDocPtr doc, xmlNodePtr alvo, xmlNodePtr assinatura, X509_STORE* autoridades) {
    xmlNodePtr info = Filho(assinatura, "SignedInfo");
    xmlNodePtr ref = Filho(info, "Reference");
    Exige(ref && Atributo(ref, "URI") == "#" + Atributo(alvo, "Id"), "a assinatura não é da NFS-e");
    Exige(Atributo(Filho(info, "CanonicalizationMethod"), "Algorithm") == kC14N, "C14N da NFS-e não suportada");
    Exige(
        Base64(Resumo(Canonico(doc, alvo), Algoritmo(Filho(ref, "DigestMethod")))) == Texto(Filho(ref, "DigestValue")),
        "DigestValue da NFS-e não confere");
    const std::string der = DeBase64(Texto(Caminho(assinatura, {"KeyInfo", "X509Data", "X509Certificate"})));
    const unsigned char* p = U(der);
    Posse<X509, X509_free> certificado(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    Exige(certificado != nullptr, "certificado da assinatura ilegível");
    const std::string valor = DeBase64(Texto(Filho(assinatura, "SignatureValue")));
    const std::string canonico = Canonico(doc, info);
    Posse<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    Exige(ctx &&
              EVP_DigestVerifyInit(ctx.get(), nullptr, Algoritmo(Filho(info, "SignatureMethod")), nullptr,
                                   X509_get0_pubkey(certificado.get())) == 1 &&
              EVP_DigestVerify(ctx.get(), U(valor), valor.size(), U(canonico), canonico.size()) == 1,
          "SignatureValue da NFS-e não confere");
    Posse<X509_STORE_CTX, X509_STORE_CTX_free> cadeia(X509_STORE_CTX_new());
    Exige(cadeia && X509_STORE_CTX_init(cadeia.get(), autoridades, certificado.get(), nullptr) == 1 &&
              X509_verify_cert(cadeia.get()) == 1,
          "quem assinou a NFS-e não é de uma autoridade confiável");
}

// The NFS-e is this company's, under the key the reply names, of the DPS just sent (this
// number, the very document), signed by the service.
inline void ConfereNFSe(xmlDocPtr nfse, const std::string& chave, const std::string& cnpj, std::int64_t numero,
                        xmlDocPtr enviada, X509_STORE* autoridades) {
    xmlNodePtr raiz = xmlDocGetRootElement(nfse);
    xmlNodePtr inf = Filho(raiz, "infNFSe");
    Exige(xmlStrEqual(raiz->name, X("NFSe")) && inf, "a resposta não traz uma NFS-e");
    Exige(Atributo(inf, "Id") == "NFS" + chave, "a NFS-e não é a da chave recebida");
    Exige(Texto(Caminho(inf, {"emit", "CNPJ"})) == cnpj, "a NFS-e é de outro emitente");
    xmlNodePtr dps = Filho(inf, "DPS");
    Exige(Texto(Caminho(dps, {"infDPS", "nDPS"})) == std::to_string(numero), "a NFS-e é de outra DPS");
    Exige(Canonico(nfse, dps) == Canonico(enviada, xmlDocGetRootElement(enviada)),
          "a DPS da NFS-e não é a que foi enviada");
    ConfereAssinatura(nfse, inf, Filho(raiz, "Signature"), autoridades);
}

}  // namespace kovr_bench::bruta
