// Signing a DPS as the program signs it when issuing, validating one against a schema
// compiled once, and signing on a PKCS#11 token; each case beside a counterpart doing the
// same work, the two in alternate order over the same rounds (min and median of each, wall
// and CPU time, and their ratios).
//
// - BM_AssinarDPS: TDFeSSL::AssinarDocumento on the national writer's own tree beside a bare
//   signer on libxml2 + OpenSSL in a tree the writer built the same way: xmlC14NExecute of
//   infDPS (inclusive C14N 1.0, no comments), SHA-1 digest, SignedInfo built with libxml2's
//   node calls and canonicalised the same way, RSA-SHA1 with the same key, SignatureValue and
//   KeyInfo/X509Data/X509Certificate added, the root written out by xmlSaveTree behind the
//   UTF-8 declaration. What still differs: the program canonicalises and writes with its own
//   serialisers (libxml2's C14N and writer only for trees they do not cover), checks first
//   that the tree reads back the same, and finds the identifier as the text route does.
// - BM_AssinarDPSTexto: the text route from the same tree (written out, read back, signed,
//   written out) beside the bare one: the tree written by xmlSaveTree without line breaks,
//   read by xmlReadMemory and signed as above. The program also looks for an old signature
//   and for the encoding declaration and reads with its own limits.
//   Both cases check each round that the two sides wrote the same bytes as the signed DPS
//   the program's own check accepted before the rounds.
// - BM_AssinarDPSTokenContraPKCS12: the program signing the same DPS the same way with the
//   key on a SoftHSM2 token and with the same key from a PKCS#12; only the key store differs,
//   and both must write the reference signed DPS.
// - BM_ValidarDPSSchemaCompilado: TSchemaCompilado::Validar beside xmlReadMemory and
//   xmlSchemaValidateDoc on a schema libxml2 compiled once, on a valid DPS and on the same
//   DPS with an element the schema refuses; both must give the expected verdict. The program
//   also reads through its own limits and keeps the first error for its message.
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

#include "bench/comum/lados.h"
#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeSSL.h"
#include "dfe/FscDFeWinCrypt.h"
#include "dfe/FscDFeXmlSign.h"
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_model/FscXmlDocument.h"
#include "platform/FscUtil.h"
#include "platform/Process.h"

namespace {

const std::string kSamples = std::string(KOVR_SHARED_DIR) + "/samples/nfse-nacional/";
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/";

std::string Ler(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string Base64(const std::string& dados) {
    std::string b(4 * ((dados.size() + 2) / 3) + 1, '\0');
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(b.data()),
                                  reinterpret_cast<const unsigned char*>(dados.data()), static_cast<int>(dados.size()));
    b.resize(static_cast<std::size_t>(n));
    return b;
}

// A throw-away RSA-2048 key with a self-signed certificate, as PKCS#12 bytes.
struct Chave {
    EVP_PKEY* pkey = nullptr;
    std::string pfx;
    std::string certDer, chavePkcs8;
    std::string certBase64;  // the certificate as KeyInfo carries it
    Chave() {
        dfe::InicializarOpenSSL();
        pkey = EVP_RSA_gen(2048);
        X509* x = X509_new();
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        X509_gmtime_adj(X509_getm_notBefore(x), 0);
        X509_gmtime_adj(X509_getm_notAfter(x), 3600L * 24 * 365);
        X509_set_pubkey(x, pkey);
        X509_NAME* n = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>("BENCH:11222333000181"), -1, -1, 0);
        X509_set_issuer_name(x, n);
        X509_sign(x, pkey, EVP_sha256());
        PKCS12* p12 = PKCS12_create("bench", nullptr, pkey, x, nullptr, 0, 0, 0, 0, 0);
        unsigned char* der = nullptr;
        const int len = i2d_PKCS12(p12, &der);
        pfx.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(len));
        OPENSSL_free(der);
        PKCS12_free(p12);
        der = nullptr;
        const int lc = i2d_X509(x, &der);
        certDer.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(lc));
        certBase64 = Base64(certDer);
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO* p8 = EVP_PKEY2PKCS8(pkey);
        der = nullptr;
        const int lk = i2d_PKCS8_PRIV_KEY_INFO(p8, &der);
        chavePkcs8.assign(reinterpret_cast<const char*>(der), static_cast<std::size_t>(lk));
        OPENSSL_free(der);
        PKCS8_PRIV_KEY_INFO_free(p8);
        X509_free(x);
    }
    ~Chave() { EVP_PKEY_free(pkey); }
};

Chave& ChaveBench() {
    static Chave c;
    return c;
}

int Escreve(void* ctx, const char* b, int n) {
    static_cast<std::string*>(ctx)->append(b, static_cast<std::size_t>(n));
    return n;
}
int Fecha(void*) { return 0; }
const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }

// The nodes of `alvo`'s subtree (its namespaces and attributes included).
int Visivel(void* alvo, xmlNodePtr node, xmlNodePtr parent) {
    xmlNodePtr b = node->type == XML_NAMESPACE_DECL ? parent : node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    for (; b != nullptr; b = b->parent)
        if (b == alvo) return 1;
    return 0;
}

// Inclusive C14N 1.0 without comments of `no`'s subtree.
std::string Canonico(xmlDocPtr doc, xmlNodePtr no) {
    std::string out;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(Escreve, Fecha, &out, nullptr);
    const int r = xmlC14NExecute(doc, Visivel, no, XML_C14N_1_0, nullptr, 0, buf);
    if (xmlOutputBufferClose(buf) < 0 || r < 0 || out.empty()) throw std::runtime_error("C14N bruta falhou");
    return out;
}

std::string Sha1(const std::string& dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    if (EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha1(), nullptr) != 1)
        throw std::runtime_error("SHA-1 bruto falhou");
    return std::string(reinterpret_cast<const char*>(md), n);
}

std::string RsaSha1(EVP_PKEY* pkey, const std::string& dados) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t tam = 512;
    std::string sig(tam, '\0');
    const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, pkey) == 1 &&
                    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &tam,
                                   reinterpret_cast<const unsigned char*>(dados.data()), dados.size()) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) throw std::runtime_error("RSA bruto falhou");
    sig.resize(tam);
    return sig;
}

constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";

// The bare signer: the enveloped signature of the program's DPS (inclusive C14N 1.0, SHA-1,
// RSA-SHA1, the certificate in KeyInfo) made directly on libxml2 and OpenSSL, in the tree of
// `doc`, which is then written out behind the UTF-8 declaration.
std::string AssinarBruto(xmlDocPtr doc) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    xmlNodePtr inf = raiz != nullptr ? xmlFirstElementChild(raiz) : nullptr;
    if (inf == nullptr || !xmlStrEqual(inf->name, X("infDPS"))) throw std::runtime_error("DPS sem infDPS");
    xmlChar* id = xmlGetProp(inf, X("Id"));
    if (id == nullptr) throw std::runtime_error("infDPS sem Id");
    const std::string uri = "#" + std::string(reinterpret_cast<const char*>(id));
    xmlFree(id);
    const std::string digest = Base64(Sha1(Canonico(doc, inf)));

    xmlNodePtr sig = xmlNewDocNode(doc, nullptr, X("Signature"), nullptr);
    xmlNsPtr ns = xmlNewNs(sig, X(kNsDsig), nullptr);
    xmlSetNs(sig, ns);
    auto filho = [ns](xmlNodePtr pai, const char* nome, const char* algoritmo = nullptr) {
        xmlNodePtr n = xmlNewChild(pai, ns, X(nome), nullptr);
        if (algoritmo != nullptr) xmlNewProp(n, X("Algorithm"), X(algoritmo));
        return n;
    };
    xmlNodePtr si = filho(sig, "SignedInfo");
    filho(si, "CanonicalizationMethod", kC14N);
    filho(si, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = filho(si, "Reference");
    xmlNewProp(ref, X("URI"), X(uri.c_str()));
    xmlNodePtr transforms = filho(ref, "Transforms");
    filho(transforms, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    filho(transforms, "Transform", kC14N);
    filho(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    xmlNewTextChild(ref, ns, X("DigestValue"), X(digest.c_str()));
    xmlAddChild(raiz, sig);

    const std::string valor = Base64(RsaSha1(ChaveBench().pkey, Canonico(doc, si)));
    xmlNewTextChild(sig, ns, X("SignatureValue"), X(valor.c_str()));
    xmlNodePtr dados = xmlNewChild(xmlNewChild(sig, ns, X("KeyInfo"), nullptr), ns, X("X509Data"), nullptr);
    xmlNewTextChild(dados, ns, X("X509Certificate"), X(ChaveBench().certBase64.c_str()));

    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    xmlSaveCtxtPtr s = xmlSaveToIO(Escreve, Fecha, &out, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML);
    const long r = s != nullptr ? xmlSaveTree(s, raiz) : -1;
    if (s == nullptr || xmlSaveClose(s) < 0 || r < 0) throw std::runtime_error("gravação bruta falhou");
    return out;
}

// The tree written out by libxml2 behind the UTF-8 declaration, without line breaks, as
// the provider hands it to the text route.
std::string TextoBruto(xmlDocPtr doc) {
    std::string t;
    xmlSaveCtxtPtr s = xmlSaveToIO(Escreve, Fecha, &t, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML);
    const long r = s != nullptr ? xmlSaveTree(s, xmlDocGetRootElement(doc)) : -1;
    if (s == nullptr || xmlSaveClose(s) < 0 || r < 0) throw std::runtime_error("gravação bruta falhou");
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    for (char c : t)
        if (c != '\r' && c != '\n') out.push_back(c);
    return out;
}

// The bare text route from the writer's tree: written out, read back by libxml2, signed.
std::string AssinarTextoBruto(xmlDocPtr arvore) {
    const std::string xml = TextoBruto(arvore);
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    if (doc == nullptr) throw std::runtime_error("o libxml2 não leu a DPS");
    struct Libera {
        xmlDocPtr d;
        ~Libera() { xmlFreeDoc(d); }
    } libera{doc};
    return AssinarBruto(doc);
}

void Configurar(dfe::TDFeSSL& ssl) {
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetDadosPFX(ChaveBench().pfx);
    ssl.SetSenha("bench");
    ssl.CarregarCertificado();
}

// The note of the sample, read once by the program's national reader (the writer sets its
// identifier, the same each time).
nfse_model::TNFSe& NotaDaAmostra() {
    static nfse_model::TNFSe nota;
    static const bool lida = [] {
        national::TNFSeR_PadraoNacional r(nullptr);
        r.NFSe = &nota;
        r.Arquivo = Ler(kSamples + "dps-1.00-regime-normal.xml");
        return r.LerXml();
    }();
    if (!lida) throw std::runtime_error("amostra ilegível");
    return nota;
}

// The DPS of that note in the national writer's own tree, as the provider writes it before
// signing (the writer keeps the tree).
struct DPSEscrita {
    std::unique_ptr<national::TNFSeW_PadraoNacional> w = std::make_unique<national::TNFSeW_PadraoNacional>(nullptr);
    DPSEscrita() {
        w->NFSe = &NotaDaAmostra();
        w->Ambiente = nfse_model::TFscTipoAmbiente::taProducao;
        w->CodMunEmit = 4202404;
        w->VersaoNFSe = nfse_model::TVersaoNFSe::ve100;
        w->GerarXml();
    }
    _xmlDoc* Documento() const { return w->Documento().Handle(); }
    // The text the provider signs on the text route: the tree written out, without line
    // breaks, behind the UTF-8 declaration.
    std::string Texto() const {
        std::string t = platform::FscStr(w->Documento().SalvarEmTexto());
        std::string r(nfse_component::DeclaracaoUtf8);
        for (char c : t)
            if (c != '\r' && c != '\n') r.push_back(c);
        return r;
    }
};

// The program's signing of the writer's tree; raises where the tree would go the text route.
std::string AssinarArvore(dfe::TDFeSSL& ssl, const DPSEscrita& dps) {
    std::string r;
    if (!ssl.AssinarDocumento(dps.Documento(), "DPS", "infDPS", "Id", r))
        throw std::runtime_error("o documento do gerador não foi assinado na árvore");
    return r;
}

// The text route from the same tree: written out, read back and signed.
std::string AssinarTexto(dfe::TDFeSSL& ssl, const DPSEscrita& dps) {
    return ssl.Assinar(dps.Texto(), "DPS", "infDPS", "", "", "", "Id");
}

// Each round signs, on each side, a tree the writer has just built (the writing is not
// timed: the text route pays it too); the two sides must write the same bytes, and the
// program's own check must accept them.
constexpr int kRodadas = 101;

// Signs once on both sides and answers the signed DPS they agree on.
std::string Referencia(dfe::TDFeSSL& ssl) {
    const std::string nosso = AssinarArvore(ssl, DPSEscrita());
    DPSEscrita bruta;
    if (TextoBruto(bruta.Documento()) != bruta.Texto()) throw std::runtime_error("o texto bruto difere do programa");
    if (AssinarBruto(bruta.Documento()) != nosso) throw std::runtime_error("o lado bruto assina diferente do programa");
    if (AssinarTexto(ssl, DPSEscrita()) != nosso) throw std::runtime_error("a árvore e o texto assinam diferente");
    std::string msg;
    if (!ssl.ValidarAssinatura(nosso, msg, "infDPS")) throw std::runtime_error("assinatura recusada: " + msg);
    return nosso;
}

// The program's route (`texto`: the tree written out, read back and signed; else signed in
// the writer's tree) beside the bare one doing the same.
void Assinar(benchmark::State& st, bool texto) {
    kovr_bench::Executa(st, [&] {
        dfe::TDFeSSL ssl;
        Configurar(ssl);
        const std::string esperado = Referencia(ssl);
        kovr_bench::Comparacao c;
        for (auto _ : st) {
            DPSEscrita nossa, bruta;
            std::string a, b;
            const auto m = c.Rodada([&] { a = texto ? AssinarTexto(ssl, nossa) : AssinarArvore(ssl, nossa); },
                                    [&] { b = texto ? AssinarTextoBruto(bruta.Documento()) : AssinarBruto(bruta.Documento()); });
            st.SetIterationTime(m.ms / 1000);
            if (a != esperado || b != esperado) throw std::runtime_error("uma assinatura saiu diferente");
        }
        c.Relata(st, "programa", "bruto", true);
    });
}

// Signing in the writer's tree, as the program issues.
void BM_AssinarDPS(benchmark::State& st) { Assinar(st, false); }
BENCHMARK(BM_AssinarDPS)->UseManualTime()->Iterations(kRodadas)->Unit(benchmark::kMicrosecond);

// The text route from the same tree: what issuing cost before, and what a tree the signer
// cannot take still costs.
void BM_AssinarDPSTexto(benchmark::State& st) { Assinar(st, true); }
BENCHMARK(BM_AssinarDPSTexto)->UseManualTime()->Iterations(kRodadas)->Unit(benchmark::kMicrosecond);

// A SoftHSM2 token of the benchmark's own (in a temporary folder) holding the same key and
// certificate as the PKCS#12 of ChaveBench.
struct TokenBench {
    std::string pasta;
    static constexpr const char* kModulo = "/usr/lib/softhsm/libsofthsm2.so";
    static void Rodar(const std::string& prog, std::vector<std::string> args) {
        platform::ProcessRequest r;
        r.programa = prog;
        r.argumentos = std::move(args);
        const auto res = platform::RunProcess(r);
        if (res.codigoSaida != 0) throw std::runtime_error(prog + ": " + res.saida);
    }
    TokenBench() {
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-bench-token-XXXXXX").string();
        pasta = ::mkdtemp(modelo.data());
        std::filesystem::create_directories(pasta + "/tokens");
        std::ofstream(pasta + "/conf") << "directories.tokendir = " << pasta << "/tokens\nlog.level = ERROR\n";
        ::setenv("SOFTHSM2_CONF", (pasta + "/conf").c_str(), 1);
        std::ofstream(pasta + "/k.der", std::ios::binary) << ChaveBench().chavePkcs8;
        std::ofstream(pasta + "/c.der", std::ios::binary) << ChaveBench().certDer;
        Rodar("softhsm2-util", {"--init-token", "--free", "--label", "BENCH", "--pin", "1234", "--so-pin", "12345678"});
        for (const char* tipo : {"privkey", "cert"})
            Rodar("pkcs11-tool",
                  {"--module", kModulo, "--token-label", "BENCH", "--login", "--pin", "1234", "--write-object",
                   pasta + (tipo[0] == 'p' ? "/k.der" : "/c.der"), "--type", tipo, "--id", "01"});
        std::filesystem::remove(pasta + "/k.der");
    }
    ~TokenBench() {
        dfe::EncerrarTokensPKCS11();
        std::error_code ec;
        std::filesystem::remove_all(pasta, ec);
    }
};

TokenBench& Token() {
    static TokenBench t;
    return t;
}

void ConfigurarToken(dfe::TDFeSSL& ssl) {
    Token();
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.ModulosPKCS11 = TokenBench::kModulo;
    ssl.SetNumeroSerie("01");
    ssl.SetSenha("1234");
    ssl.CarregarCertificado();
}

// The same DPS signed by the program on the token and with the same key from the PKCS#12:
// only the key store differs ("razao" is the token's over the file's).
void BM_AssinarDPSTokenContraPKCS12(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        dfe::TDFeSSL token, arquivo;
        ConfigurarToken(token);
        Configurar(arquivo);
        const std::string xml = Ler(kSamples + "dps-1.00-regime-normal.xml");
        const std::string esperado = arquivo.Assinar(xml, "DPS", "infDPS");
        std::string msg;
        if (!arquivo.ValidarAssinatura(esperado, msg, "infDPS")) throw std::runtime_error("assinatura recusada: " + msg);
        kovr_bench::Comparacao c;
        for (auto _ : st) {
            std::string a, b;
            const auto m = c.Rodada([&] { a = token.Assinar(xml, "DPS", "infDPS"); },
                                    [&] { b = arquivo.Assinar(xml, "DPS", "infDPS"); });
            st.SetIterationTime(m.ms / 1000);
            if (a != esperado || b != esperado) throw std::runtime_error("o token e o arquivo assinam diferente");
        }
        c.Relata(st, "token", "pkcs12", true);
    });
}
BENCHMARK(BM_AssinarDPSTokenContraPKCS12)->UseManualTime()->Iterations(kRodadas)->Unit(benchmark::kMicrosecond);

void SemMensagem(void*, xmlErrorPtr) {}

// The bare validation: the text read by libxml2 and validated against a schema compiled once.
bool ValidarBruto(xmlSchemaPtr schema, const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (doc == nullptr) return false;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema);
    if (vc == nullptr) throw std::runtime_error("sem contexto de validação");
    xmlSchemaSetValidStructuredErrors(vc, SemMensagem, nullptr);
    const int r = xmlSchemaValidateDoc(vc, doc);
    xmlSchemaFreeValidCtxt(vc);
    xmlFreeDoc(doc);
    return r == 0;
}

// A DPS against the national schema compiled once, by the program and bare; argument 1: the
// same DPS with an element the schema does not allow, which both must refuse.
void BM_ValidarDPSSchemaCompilado(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const std::string arquivo = kSchemas + "1.01/DPS_v1.01.xsd";
        const dfe::TSchemaCompilado schema(arquivo);
        xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(arquivo.c_str());
        xmlSchemaSetParserStructuredErrors(pc, SemMensagem, nullptr);
        std::unique_ptr<xmlSchema, void (*)(xmlSchemaPtr)> bruto(xmlSchemaParse(pc), xmlSchemaFree);
        xmlSchemaFreeParserCtxt(pc);
        if (!bruto) throw std::runtime_error("o libxml2 não compilou o schema");
        std::string xml = Ler(kSamples + "dps-1.01-regime-normal-ibscbs.xml");
        const bool valido = st.range(0) == 0;
        if (!valido) {
            const auto p = xml.find('>', xml.find("<infDPS"));
            if (p == std::string::npos) throw std::runtime_error("amostra sem infDPS");
            xml.insert(p + 1, "<naoExiste>1</naoExiste>");
        }
        kovr_bench::Comparacao c;
        for (auto _ : st) {
            std::string msg;
            bool a = !valido, b = !valido;
            const auto m = c.Rodada([&] { a = schema.Validar(xml, msg); }, [&] { b = ValidarBruto(bruto.get(), xml); });
            st.SetIterationTime(m.ms / 1000);
            if (a != valido || b != valido) throw std::runtime_error("veredito inesperado: " + msg);
        }
        c.Relata(st, "programa", "bruto", true);
    });
}
BENCHMARK(BM_ValidarDPSSchemaCompilado)
    ->ArgName("recusada")
    ->Arg(0)
    ->Arg(1)
    ->UseManualTime()
    ->Iterations(kRodadas)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
