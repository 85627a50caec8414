// Signing a DPS as the program signs it when issuing (the national writer's own tree,
// signed in place through TDFeSSL::AssinarDocumento and written out once) beside a bare
// RSA-2048 signature of the same canonical bytes, and beside the text route (the tree
// written out, read back and signed, as before); signing it on a PKCS#11 token (SoftHSM2)
// beside signing it with the same key from a PKCS#12; and validating a DPS against a
// schema compiled once.
#include <benchmark/benchmark.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>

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

// A throw-away RSA-2048 key with a self-signed certificate, as PKCS#12 bytes.
struct Chave {
    EVP_PKEY* pkey = nullptr;
    std::string pfx;
    std::string certDer, chavePkcs8;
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
xmlNodePtr g_alvo = nullptr;
int Visivel(void*, xmlNodePtr node, xmlNodePtr parent) {
    xmlNodePtr b = node->type == XML_NAMESPACE_DECL ? parent : node->type == XML_ATTRIBUTE_NODE ? node->parent : node;
    for (; b != nullptr; b = b->parent)
        if (b == g_alvo) return 1;
    return 0;
}

// The canonical bytes of infDPS, as the signer digests them.
std::string CanonicoInfDPS(const std::string& xml) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, nullptr, XML_PARSE_NONET);
    for (xmlNodePtr c = xmlDocGetRootElement(doc)->children; c != nullptr; c = c->next)
        if (c->type == XML_ELEMENT_NODE && std::strcmp(reinterpret_cast<const char*>(c->name), "infDPS") == 0)
            g_alvo = c;
    std::string out;
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(Escreve, Fecha, &out, nullptr);
    xmlC14NExecute(doc, Visivel, nullptr, XML_C14N_1_0, nullptr, 0, buf);
    xmlOutputBufferClose(buf);
    xmlFreeDoc(doc);
    return out;
}

std::string AssinaturaBruta(EVP_PKEY* pkey, const std::string& dados) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    std::size_t tam = 512;
    std::string sig(tam, '\0');
    EVP_DigestSignInit(ctx, nullptr, EVP_sha1(), nullptr, pkey);
    EVP_DigestSign(ctx, reinterpret_cast<unsigned char*>(sig.data()), &tam,
                   reinterpret_cast<const unsigned char*>(dados.data()), dados.size());
    EVP_MD_CTX_free(ctx);
    sig.resize(tam);
    return sig;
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

void BM_AssinarDPS(benchmark::State& st) {
    dfe::TDFeSSL ssl;
    Configurar(ssl);
    for (auto _ : st) {
        st.PauseTiming();
        auto dps = std::make_unique<DPSEscrita>();
        st.ResumeTiming();
        benchmark::DoNotOptimize(AssinarArvore(ssl, *dps));
    }
}
BENCHMARK(BM_AssinarDPS)->Unit(benchmark::kMicrosecond);

void BM_RSA2048Bruto(benchmark::State& st) {
    const std::string can = CanonicoInfDPS(DPSEscrita().Texto());
    for (auto _ : st) benchmark::DoNotOptimize(AssinaturaBruta(ChaveBench().pkey, can));
}
BENCHMARK(BM_RSA2048Bruto)->Unit(benchmark::kMicrosecond);

// CPU time of the calling thread, in microseconds.
double CpuDaThreadUs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

// Runs `a` and `b` in the same loop; the counter "razao" is the time of `a` over the time of
// `b`, printed beside the mean time of each (`nomeA`, `nomeB`, in microseconds); "razao_cpu"
// is the same over the thread's CPU time, which a busy machine disturbs less. `preparar`
// runs before each round, outside both clocks. The two take turns at going first, so that
// neither is always the one that finds the caches as the other (or `preparar`) left them.
template <class A, class B, class P>
void Razao(benchmark::State& st, A a, B b, const char* nomeA, const char* nomeB, P preparar) {
    using clk = std::chrono::steady_clock;
    clk::duration ta{}, tb{};
    double ca = 0, cb = 0;
    auto medir = [](auto f, clk::duration& t, double& c) {
        const double c0 = CpuDaThreadUs();
        const auto t0 = clk::now();
        benchmark::DoNotOptimize(f());
        t += clk::now() - t0;
        c += CpuDaThreadUs() - c0;
    };
    bool aPrimeiro = true;
    for (auto _ : st) {
        st.PauseTiming();
        preparar();
        st.ResumeTiming();
        if (aPrimeiro) {
            medir(a, ta, ca);
            medir(b, tb, cb);
        } else {
            medir(b, tb, cb);
            medir(a, ta, ca);
        }
        aPrimeiro = !aPrimeiro;
    }
    const double n = static_cast<double>(st.iterations());
    st.counters[nomeA] = std::chrono::duration<double, std::micro>(ta).count() / n;
    st.counters[nomeB] = std::chrono::duration<double, std::micro>(tb).count() / n;
    st.counters[std::string(nomeA) + "_cpu"] = ca / n;
    st.counters[std::string(nomeB) + "_cpu"] = cb / n;
    st.counters["razao"] = tb.count() > 0 ? static_cast<double>(ta.count()) / static_cast<double>(tb.count()) : 0;
    st.counters["razao_cpu"] = cb > 0 ? ca / cb : 0;
}

template <class A, class B>
void Razao(benchmark::State& st, A a, B b, const char* nomeA = "a_us", const char* nomeB = "b_us") {
    Razao(st, a, b, nomeA, nomeB, [] {});
}

// Signing as the program issues over bare RSA of the same canonical bytes. Each round signs
// a tree the writer has just built (the writing is not timed: the text route pays it too).
void BM_RazaoAssinarSobreRSA(benchmark::State& st) {
    dfe::TDFeSSL ssl;
    Configurar(ssl);
    const std::string can = CanonicoInfDPS(DPSEscrita().Texto());
    if (AssinarArvore(ssl, DPSEscrita()) != AssinarTexto(ssl, DPSEscrita()))
        throw std::runtime_error("a árvore e o texto assinam diferente");
    std::unique_ptr<DPSEscrita> dps;
    Razao(
        st, [&] { return AssinarArvore(ssl, *dps); }, [&] { return AssinaturaBruta(ChaveBench().pkey, can); },
        "assinar_dps_us", "rsa2048_bruto_us", [&] { dps = std::make_unique<DPSEscrita>(); });
}
BENCHMARK(BM_RazaoAssinarSobreRSA)->Unit(benchmark::kMicrosecond);

// The text route from the same tree (written out, read back, signed) over bare RSA: what
// issuing cost before, and what a tree the signer cannot take still costs.
void BM_RazaoAssinarTextoSobreRSA(benchmark::State& st) {
    dfe::TDFeSSL ssl;
    Configurar(ssl);
    const std::string can = CanonicoInfDPS(DPSEscrita().Texto());
    std::unique_ptr<DPSEscrita> dps;
    Razao(
        st, [&] { return AssinarTexto(ssl, *dps); }, [&] { return AssinaturaBruta(ChaveBench().pkey, can); },
        "assinar_texto_us", "rsa2048_bruto_us", [&] { dps = std::make_unique<DPSEscrita>(); });
}
BENCHMARK(BM_RazaoAssinarTextoSobreRSA)->Unit(benchmark::kMicrosecond);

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

void BM_AssinarDPSNoToken(benchmark::State& st) {
    dfe::TDFeSSL ssl;
    ConfigurarToken(ssl);
    const std::string xml = Ler(kSamples + "dps-1.00-regime-normal.xml");
    for (auto _ : st) benchmark::DoNotOptimize(ssl.Assinar(xml, "DPS", "infDPS"));
}
BENCHMARK(BM_AssinarDPSNoToken)->Unit(benchmark::kMicrosecond);

// The same DPS signed on the token and with the same key from the PKCS#12: the token's time
// over the file's.
void BM_RazaoTokenSobrePKCS12(benchmark::State& st) {
    dfe::TDFeSSL token, arquivo;
    ConfigurarToken(token);
    Configurar(arquivo);
    const std::string xml = Ler(kSamples + "dps-1.00-regime-normal.xml");
    if (token.Assinar(xml, "DPS", "infDPS") != arquivo.Assinar(xml, "DPS", "infDPS"))
        throw std::runtime_error("o token e o arquivo assinam diferente");
    Razao(
        st, [&] { return token.Assinar(xml, "DPS", "infDPS"); }, [&] { return arquivo.Assinar(xml, "DPS", "infDPS"); },
        "token_us", "pkcs12_us");
}
BENCHMARK(BM_RazaoTokenSobrePKCS12)->Unit(benchmark::kMicrosecond);

void BM_ValidarDPSSchemaCompilado(benchmark::State& st) {
    const dfe::TSchemaCompilado schema(kSchemas + "1.01/DPS_v1.01.xsd");
    const std::string xml = Ler(kSamples + "dps-1.01-regime-normal-ibscbs.xml");
    std::string msg;
    for (auto _ : st) {
        if (!schema.Validar(xml, msg)) throw std::runtime_error(msg);
    }
}
BENCHMARK(BM_ValidarDPSSchemaCompilado)->Unit(benchmark::kMicrosecond);

}  // namespace
