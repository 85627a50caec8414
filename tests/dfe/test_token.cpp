// The certificate store on PKCS#11 tokens (A3): a SoftHSM2 token per test holding the test
// PKI's company key and certificate. The certificate is found by serial number and its data
// read; the PIN is presented once per process; wrong PINs, unknown serials, modules that do
// not load, keys that refuse to sign are each refused with their text; the token signs a DPS
// and a cancellation event that xmlsec1 verifies against the test CA; a process that signed on
// the token ends cleanly.
#include <gtest/gtest.h>

#include <openssl/err.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "apoio_dfe.h"
#include "dfe/FscDFeCry_WinUtils.h"
#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeWinCrypt.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "token_teste.h"

namespace {

using namespace dfe;
using dfe_test::Pki;
using dfe_test::TokenTeste;

const std::string kSamples = std::string(KOVR_SHARED_DIR) + "/samples/nfse-nacional";

// Serial, fingerprint... of a PEM of the PKI as openssl prints them.
std::string OpensslX509(const std::string& nome, const std::string& opcao) {
    auto r = dfe_test::Rodar("openssl", {"x509", "-in", Pki(nome + ".pem"), "-noout", opcao});
    std::string s = platform::Trim(r.saida);
    const auto igual = s.find('=');
    s = igual == std::string::npos ? s : s.substr(igual + 1);
    std::string out;
    for (char c : s)
        if (c != ':') out += c;
    return out;
}

std::string SerieEmpresa() { return OpensslX509("empresa", "-serial"); }

std::string Mensagem(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(sem erro)";
}

class Token : public ::testing::Test {
  protected:
    TokenTeste token{DFE_PKI_DIR};
};

TEST_F(Token, EncontraPelaSerieELeOsDados) {
    token.Importar("empresa");
    TDFeSSL ssl;
    // Lower case and blanks are the facade's to normalise.
    std::string serie = platform::AsciiLower(SerieEmpresa());
    serie.insert(2, " ");
    TokenTeste::ConfigurarA3(ssl, " " + serie + " ");
    ssl.CarregarCertificado();

    const TDadosCertificado& d = ssl.DadosCertificado();
    EXPECT_EQ(d.NumeroSerie, SerieEmpresa());
    EXPECT_EQ(d.HashSHA1, OpensslX509("empresa", "-fingerprint"));
    EXPECT_EQ(d.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(d.CNPJ, "11222333000181");  // the subject's digits are no CNPJ: the otherName's
    EXPECT_EQ(d.NomeEmissor, "Kovrinex Teste AC");
    EXPECT_NE(d.IssuerName().find("CN=Kovrinex Teste AC RFB v5"), std::string::npos);
    EXPECT_EQ(d.Tipo, TTipoCertificado::tcA3);
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd", d.DataVencimento), "2049-05-10");
    EXPECT_EQ(platform::FormatDateTime("yyyy-mm-dd", d.DataInicio).substr(0, 7), "2025-01");
    const std::string der = platform::Base64Decode(d.CertificadoBase64);
    auto r = dfe_test::Rodar("openssl", {"x509", "-in", Pki("empresa.pem"), "-outform", "DER"});
    EXPECT_EQ(der, r.saida);

    // The routines over the loaded context.
    auto* ctx = static_cast<TCertContexto*>(ssl.CertContextWinApi());
    ASSERT_NE(ctx, nullptr);
    EXPECT_TRUE(GetCertIsHardware(ctx));
    TInfoProvedor info;
    ASSERT_TRUE(GetProviderInfo(ctx, info, true));
    EXPECT_EQ(info.Modulo, dfe_test::kModuloSoftHSM);
    EXPECT_EQ(info.Token, "EMPRESA A3");
    EXPECT_NE(info.Biblioteca.find("SoftHSM"), std::string::npos) << info.Biblioteca;
    EXPECT_EQ(GetSerialNumber(nullptr), "");
    EXPECT_EQ(GetCNPJFromExtensions(nullptr), "");
}

TEST_F(Token, SemConfiguracaoOProxyDoP11KitAchaOToken) {
    // The default module loads every module the system registers, SoftHSM2 among them.
    token.Importar("empresa");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
    ssl.ModulosPKCS11.clear();
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.DadosCertificado().Tipo, TTipoCertificado::tcA3);
    TInfoProvedor info;
    ASSERT_TRUE(GetProviderInfo(static_cast<TCertContexto*>(ssl.CertContextWinApi()), info, true));
    EXPECT_EQ(info.Modulo, kModuloPKCS11Padrao);
    EXPECT_EQ(info.Token, "EMPRESA A3");
    EXPECT_EQ(ssl.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBinario, true).size(), 256u);
    // The listing through the proxy holds the user's certificates only, not the authorities the
    // system's trust module offers.
    ssl.LerCertificadosStore();
    ASSERT_EQ(ssl.ListaCertificados().Count(), 1);
    EXPECT_EQ(ssl.ListaCertificados()[0].NumeroSerie, SerieEmpresa());
    // Nor those of p11-kit's trust module, which offers the system's anchors as token objects.
    const std::string confianca = std::filesystem::path(kModuloPKCS11Padrao).parent_path() / "pkcs11/p11-kit-trust.so";
    if (std::filesystem::exists(confianca)) {
        ssl.ModulosPKCS11 = confianca + ";" + dfe_test::kModuloSoftHSM;
        ssl.LerCertificadosStore();
        ASSERT_EQ(ssl.ListaCertificados().Count(), 1);
        EXPECT_EQ(ssl.ListaCertificados()[0].NumeroSerie, SerieEmpresa());
    }
}

TEST_F(Token, CertificadoQueSobreviveAoFimDosModulos) {
    // At exit the modules end before components freed by later destructors: those only forget
    // their session, and a use in between fails with a text.
    token.Importar("empresa");
    auto ssl = std::make_unique<TDFeSSL>();
    TokenTeste::ConfigurarA3(*ssl, SerieEmpresa());
    ssl->CarregarCertificado();
    EncerrarTokensPKCS11();
    EXPECT_EQ(Mensagem([&] { ssl->CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true); }),
              "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado , erro: $00000190");
    ssl.reset();
    // And the store opens again afterwards.
    TDFeSSL outro;
    TokenTeste::ConfigurarA3(outro, SerieEmpresa());
    outro.CarregarCertificado();
    EXPECT_EQ(outro.CalcHash("x", TSSLDgst::dgstSHA1, TFormatoHash::fhBinario, true).size(), 256u);
}

// A process that signed on a token and then ends without ending the modules itself (the
// program does; any other way out relies on the exit): the child (this program again,
// running only FimDoProcesso.Filho) loads the module named in KOVR_TOKEN_FILHO, signs and
// lets the process end on its own. Each way a certificate can still be held at that moment
// is a row; the child must end with status 0 and print nothing of a crash.
TEST(FimDoProcesso, Filho) {
    const char* modulo = std::getenv("KOVR_TOKEN_FILHO");
    const char* modo = std::getenv("KOVR_TOKEN_MODO");
    if (modulo == nullptr || modo == nullptr) GTEST_SKIP() << "só como processo filho";
    const std::string m = modo;
    auto assina = [&](TDFeSSL& ssl) {
        TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
        ssl.ModulosPKCS11 = modulo;
        ssl.SSLDgst = TSSLDgst::dgstSHA256;  // the 1.01 DPS admits it (the 1.00 schemas fix SHA-1)
        const std::string xml = dfe_test::LerAmostra(kSamples + "/dps-1.01-regime-normal-ibscbs.xml");
        ASSERT_NE(ssl.Assinar(xml, "DPS", "infDPS").find("SignatureValue"), std::string::npos);
    };
    if (m == "solto") {
        // Released before the end: the modules alone are left loaded.
        TDFeSSL ssl;
        assina(ssl);
    } else if (m == "retido") {
        // Held by an object that outlives the test, freed by the exit itself (made before the
        // module was loaded, as the program's global component is).
        static TDFeSSL ssl;
        assina(ssl);
    } else {
        FAIL() << m;
    }
}

struct CasoFim {
    const char* nome;
    const char* modo;
    bool proxy;  // through p11-kit's proxy, which loads SoftHSM2 itself
};
class FimDoProcessoComToken : public ::testing::TestWithParam<CasoFim> {};

TEST_P(FimDoProcessoComToken, TerminaComStatusZero) {
    const auto& c = GetParam();
    TokenTeste token(DFE_PKI_DIR);
    token.Importar("empresa");
    platform::ProcessRequest req;
    req.programa = std::filesystem::read_symlink("/proc/self/exe").string();
    req.argumentos = {"--gtest_filter=FimDoProcesso.Filho"};
    req.ambiente = {{"KOVR_TOKEN_FILHO", c.proxy ? kModuloPKCS11Padrao : dfe_test::kModuloSoftHSM},
                    {"KOVR_TOKEN_MODO", c.modo}};
    // Under AddressSanitizer the module's own code is not watched and memory it freed stays
    // intact for a while: freed memory is filled at once, so a use after free crashes as it
    // does in a normal build.
    const char* asan = std::getenv("ASAN_OPTIONS");
    req.ambiente.emplace_back(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":max_free_fill_size=1048576:quarantine_size_mb=0");
    const auto r = platform::RunProcess(req);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("[  PASSED  ] 1 test"), std::string::npos) << r.saida;
    for (const char* queda : {"SEGV", "Sanitizer", "runtime error", "Aborted"})
        EXPECT_EQ(r.saida.find(queda), std::string::npos) << queda << "\n" << r.saida;
}

INSTANTIATE_TEST_SUITE_P(Modos, FimDoProcessoComToken,
                         ::testing::Values(CasoFim{"Solto", "solto", false}, CasoFim{"Retido", "retido", false},
                                           CasoFim{"SoltoPeloProxy", "solto", true},
                                           CasoFim{"RetidoPeloProxy", "retido", true}),
                         [](const auto& i) { return std::string(i.param.nome); });

TEST_F(Token, SerieQueNenhumTokenTemNemModuloQueNaoCarrega) {
    token.Importar("empresa");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, "0bad c0de");
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }), "Certificado Série: \"0BADC0DE\", não encontrado!");
    EXPECT_FALSE(ssl.CertificadoCarregado());

    TDFeSSL outro;
    TokenTeste::ConfigurarA3(outro, SerieEmpresa());
    outro.ModulosPKCS11 = dfe_test::kModuloSoftHSM + std::string(";/nao/existe/modulo.so");
    const std::string m = Mensagem([&] { outro.CarregarCertificado(); });
    EXPECT_EQ(m.rfind("TDFeWinCrypt. Erro ao abrir StoreName: My Location: 2\n", 0), 0u) << m;
    EXPECT_NE(m.find("/nao/existe/modulo.so"), std::string::npos) << m;
    EXPECT_FALSE(outro.CertificadoCarregado());
}

TEST(TokenAusente, SemTokenACertidaoNaoEEncontrada) {
    // A token folder with no token at all: only SoftHSM's free slot, uninitialised.
    dfe_test::PastaTemp tmp;
    std::filesystem::create_directories(tmp / "tokens");
    dfe_test::GravarArquivo(tmp / "conf", "directories.tokendir = " + tmp.Caminho() + "/tokens\n");
    ::setenv("SOFTHSM2_CONF", (tmp / "conf").c_str(), 1);
    {
        TDFeSSL ssl;
        TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
        EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
                  "Certificado Série: \"" + SerieEmpresa() + "\", não encontrado!");
        ssl.LerCertificadosStore();
        EXPECT_EQ(ssl.ListaCertificados().Count(), 0);
    }
    EncerrarTokensPKCS11();
    ::unsetenv("SOFTHSM2_CONF");
}

TEST_F(Token, PINUmaVezPorProcessoEDeNovoDepoisDeDescarregar) {
    token.Importar("empresa");
    const std::string serie = SerieEmpresa();
    {
        TDFeSSL a;
        TokenTeste::ConfigurarA3(a, serie);
        a.CarregarCertificado();
        EXPECT_EQ(ListaSeriesComPIN(), serie + ",");
        {
            // A second component in the same process: the PIN is not presented again, so even a
            // wrong one in its settings does not reach the token, and its signature works.
            TDFeSSL b;
            TokenTeste::ConfigurarA3(b, serie, "0000");
            b.CarregarCertificado();
            EXPECT_EQ(ListaSeriesComPIN(), serie + ",");
            EXPECT_EQ(b.CalcHash("abc", TSSLDgst::dgstSHA256, TFormatoHash::fhBinario, true).size(), 256u);
        }
        // The first keeps the login when the second goes.
        EXPECT_EQ(ListaSeriesComPIN(), serie + ",");
        EXPECT_EQ(a.CalcHash("abc", TSSLDgst::dgstSHA256, TFormatoHash::fhBinario, true).size(), 256u);
        a.DescarregarCertificado();
        EXPECT_EQ(ListaSeriesComPIN(), "");
    }
    // After unloading, the PIN is presented again: a wrong one now reaches the token.
    TDFeSSL c;
    TokenTeste::ConfigurarA3(c, serie, "0000");
    EXPECT_EQ(Mensagem([&] { c.CarregarCertificado(); }),
              "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    EXPECT_EQ(c.Senha(), "");
    EXPECT_FALSE(c.CertificadoCarregado());
    EXPECT_EQ(ListaSeriesComPIN(), "");
}

// PKCS#11 logs in per token: two certificates of one token share its one login, and
// letting go of either one (in both orders) leaves the other able to sign; the token logs
// out only with the last.
TEST_F(Token, DoisCertificadosNoMesmoTokenDividemOLogin) {
    token.Importar("empresa", "01");
    token.Importar("pessoa", "02");
    const std::string series[] = {SerieEmpresa(), OpensslX509("pessoa", "-serial")};
    for (int primeiro : {0, 1}) {
        SCOPED_TRACE(primeiro == 0 ? "empresa sai primeiro" : "pessoa sai primeiro");
        auto a = std::make_unique<TDFeSSL>();
        auto b = std::make_unique<TDFeSSL>();
        TokenTeste::ConfigurarA3(*a, series[0]);
        TokenTeste::ConfigurarA3(*b, series[1]);
        a->CarregarCertificado();
        b->CarregarCertificado();
        EXPECT_EQ(ListaSeriesComPIN(), series[0] + "," + series[1] + ",");
        TDFeSSL& fica = primeiro == 0 ? *b : *a;
        (primeiro == 0 ? a : b).reset();
        EXPECT_EQ(ListaSeriesComPIN(), series[1 - primeiro] + ",");
        EXPECT_EQ(Mensagem([&] { fica.CalcHash("abc", TSSLDgst::dgstSHA256, TFormatoHash::fhBinario, true); }),
                  "(sem erro)");
        fica.DescarregarCertificado();
        EXPECT_EQ(ListaSeriesComPIN(), "");
        // Logged out with the last one: a wrong PIN now reaches the token.
        TDFeSSL errado;
        TokenTeste::ConfigurarA3(errado, series[primeiro], "0000");
        EXPECT_EQ(Mensagem([&] { errado.CarregarCertificado(); }),
                  "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
        a.reset();
        b.reset();
        EncerrarTokensPKCS11();  // the refused PIN is forgotten for the next row
    }
}

// A serial whose first byte has the high bit set is written with the leading "00" its DER
// integer carries; the certificate is found by that form and by the one without it that
// older versions saved, and is listed in the first.
TEST_F(Token, SerieComZeroAEsquerdaEncontradaPelasDuasFormas) {
    struct Caso {
        const char* openssl;   // given to openssl -set_serial (hexadecimal)
        const char* completa;  // what the certificate carries
        const char* antiga;    // without leading zero bytes
    };
    const Caso casos[] = {
        {"A1B2C3D4", "00A1B2C3D4", "A1B2C3D4"},
        {"80", "0080", "80"},
        {"FF00000000000000000000000000000000000001", "00FF00000000000000000000000000000000000001",
         "FF00000000000000000000000000000000000001"},
        {"7F00AA", "7F00AA", "7F00AA"},
    };
    token.ImportarChave("empresa", "01");
    for (const auto& c : casos) {
        const std::string pem = token.CertificadoComSerie(c.openssl);
        token.ImportarCertificadoDe(pem, "01", c.openssl);
        // What the certificate carries, read from its DER by openssl: INTEGER, length, content.
        const std::string der = dfe_test::Rodar("openssl", {"x509", "-in", pem, "-outform", "DER"}).saida;
        const std::string completa = platform::HexDecode(c.completa);
        EXPECT_NE(der.find(std::string("\x02") + static_cast<char>(completa.size()) + completa), std::string::npos)
            << c.completa;
    }
    for (const auto& c : casos) {
        SCOPED_TRACE(c.openssl);
        for (const std::string& forma :
             {std::string(c.completa), std::string(c.antiga), platform::AsciiLower(std::string(c.antiga))}) {
            TDFeSSL ssl;
            TokenTeste::ConfigurarA3(ssl, forma);
            EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }), "(sem erro)") << forma;
            EXPECT_EQ(ssl.DadosCertificado().NumeroSerie, c.completa) << forma;
            EXPECT_EQ(GetSerialNumber(static_cast<TCertContexto*>(ssl.CertContextWinApi())), c.completa);
            EXPECT_EQ(ssl.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBinario, true).size(), 256u);
        }
        TDFeSSL outra;
        TokenTeste::ConfigurarA3(outra, std::string("01") + c.antiga);
        EXPECT_EQ(Mensagem([&] { outra.CarregarCertificado(); }),
                  "Certificado Série: \"01" + std::string(c.antiga) + "\", não encontrado!");
    }
    TDFeSSL lista;
    TokenTeste::ConfigurarA3(lista, "");
    lista.LerCertificadosStore();
    std::vector<std::string> listadas;
    for (int i = 0; i < lista.ListaCertificados().Count(); ++i)
        listadas.push_back(lista.ListaCertificados()[i].NumeroSerie);
    for (const auto& c : casos)
        EXPECT_NE(std::find(listadas.begin(), listadas.end(), c.completa), listadas.end()) << c.completa;

    struct Par {
        const char *doCertificado, *informado;
        bool mesmo;
    };
    for (const Par& p : {Par{"00A1B2", "00A1B2", true}, Par{"00A1B2", "A1B2", true}, Par{"A1B2", "00A1B2", true},
                         Par{"00A1B2", "0000A1B2", true}, Par{"00A1B2", "A1B3", false}, Par{"00A1B2", "", false},
                         Par{"", "", false}, Par{"1000", "10", false}, Par{"00", "0000", true}})
        EXPECT_EQ(MesmoNumeroSerie(p.doCertificado, p.informado), p.mesmo) << p.doCertificado << " " << p.informado;
}

TEST_F(Token, PINErradoERecusadoUmaVezENaoEReapresentado) {
    token.Importar("empresa");
    const std::string serie = SerieEmpresa();
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, serie, "9999");
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
              "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    EXPECT_EQ(ssl.Senha(), "");
    EXPECT_FALSE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.DadosCertificado().NumeroSerie, "");

    // The same wrong PIN set again (a fresh component from the same settings) is refused here,
    // not spent on the token; the right one then works.
    TDFeSSL outro;
    TokenTeste::ConfigurarA3(outro, serie, "9999");
    EXPECT_EQ(Mensagem([&] { outro.CarregarCertificado(); }),
              "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    outro.SetSenha(dfe_test::kPINToken);
    outro.CarregarCertificado();
    EXPECT_TRUE(outro.CertificadoCarregado());

    // Without a PIN nothing is presented and the key stays out of reach.
    outro.DescarregarCertificado();
    TDFeSSL semPin;
    TokenTeste::ConfigurarA3(semPin, serie, "");
    semPin.CarregarCertificado();
    EXPECT_EQ(Mensagem([&] { semPin.CalcHash("abc", TSSLDgst::dgstSHA1, TFormatoHash::fhBase64, true); }),
              "Falha em obter Provedor de Criptografia do Certificado. Erro: 00000101 , erro: $00000101");
}

TEST(TextosDoToken, CodigosDoPINEDoProvedor) {
    struct Caso {
        CK_RV rv;
        bool levantar;
        const char* texto;  // "" = accepted
    };
    const Caso casos[] = {
        {CKR_OK, true, ""},
        {CKR_USER_ALREADY_LOGGED_IN, true, ""},
        {CKR_PIN_INCORRECT, false, "O cartão não pode ser acessado porque o PIN errado foi apresentado."},
        {CKR_PIN_LOCKED, false,
         "O cartão não pode ser acessado porque o número máximo de tentativas de entrada de PIN foi atingido"},
        {CKR_TOKEN_NOT_PRESENT, false,
         "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado"},
        {CKR_PIN_EXPIRED, true, "Falha ao Definir PIN do Certificado. Erro: 000000A3"},
        {CKR_PIN_EXPIRED, false, ""},
    };
    for (const auto& c : casos)
        EXPECT_EQ(Mensagem([&] { CheckPINError(c.rv, c.levantar); }), *c.texto ? c.texto : "(sem erro)") << c.rv;
    EXPECT_EQ(GetCryptProviderErrorText(CKR_DEVICE_REMOVED),
              "Provedor de Criptografia não encontrado. Verifique a configuração do Certificado");
    EXPECT_EQ(GetCryptProviderErrorText(CKR_KEY_HANDLE_INVALID), "O recipiente da chave não pôde ser aberto");
    EXPECT_EQ(GetCryptProviderErrorText(CKR_KEY_SIZE_RANGE),
              "Estrutura de Chave obtida no Provedor de Criptografia está corrompida");
    EXPECT_EQ(GetCryptProviderErrorText(0x80001234UL),
              "Falha em obter Provedor de Criptografia do Certificado. Erro: 80001234");
}

TEST_F(Token, AssinaComAChaveDoTokenComoComOArquivo) {
    token.Importar("empresa");
    TDFeSSL a3;
    TokenTeste::ConfigurarA3(a3, SerieEmpresa());
    TDFeSSL a1;
    dfe_test::ConfigurarA1(a1);
    for (TSSLDgst d : {TSSLDgst::dgstSHA1, TSSLDgst::dgstSHA256, TSSLDgst::dgstSHA512}) {
        const std::string noToken = a3.CalcHash("conteúdo", d, TFormatoHash::fhBinario, true);
        // PKCS #1 v1.5 is deterministic: the token's signature is the file key's.
        EXPECT_EQ(noToken, a1.CalcHash("conteúdo", d, TFormatoHash::fhBinario, true));
        EXPECT_TRUE(a3.ValidarHash("conteúdo", d, noToken, true));
        EXPECT_FALSE(a3.ValidarHash("conteúdo!", d, noToken, true));
        EXPECT_EQ(a3.CalcHash("x", d, TFormatoHash::fhHexa), a1.CalcHash("x", d, TFormatoHash::fhHexa));
    }
    EXPECT_EQ(Mensagem([&] { a3.CalcHash("x", TSSLDgst::dgstRMD160, TFormatoHash::fhHexa, true); }),
              "Digest dgstRMD160 não suportado em TDFeWinCrypt");
    // The key never leaves the token.
    try {
        a3.SSLCryptClass().LerDadosPFX();
        ADD_FAILURE() << "exported";
    } catch (const EFscDFeExceptionNoPrivateKey& e) {
        EXPECT_STREQ(e.what(), "Certificado não permite Exportar Chave Privada.");
    }
}

TEST_F(Token, ChaveExtraivelSaiComoPKCS12) {
    token.ImportarChave("empresa", "01", true, true);
    token.ImportarCertificado("empresa", "01");
    token.ImportarCertificado("ca", "02");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
    const std::string pfx = ssl.SSLCryptClass().LerDadosPFX();
    // Opened with the password of the settings, it holds the company's key, its certificate and
    // the authority found on the token.
    TPKCS12Aberto p12;
    std::string erro;
    ASSERT_TRUE(AbrirPKCS12(pfx, dfe_test::kPINToken, p12, erro)) << erro;
    EXPECT_EQ(p12.cadeia.size(), 1u);
    TDFeSSL a1;
    a1.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    a1.SetDadosPFX(pfx);
    a1.SetSenha(dfe_test::kPINToken);
    EXPECT_EQ(a1.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true),
              ssl.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true));
    EXPECT_EQ(a1.CertNumeroSerie(), SerieEmpresa());
}

TEST_F(Token, ChaveQueNaoAssinaECertificadoSemChave) {
    token.ImportarChave("empresa", "01", false);
    token.ImportarCertificado("empresa", "01");
    token.ImportarCertificado("pessoa", "02");  // no key under its id
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
    EXPECT_EQ(Mensagem([&] { ssl.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true); }),
              "Falha ao assinar com a chave do Certificado (C_Sign) , erro: $00000068");
    EXPECT_TRUE(ssl.CertificadoCarregado());

    TDFeSSL pessoa;
    TokenTeste::ConfigurarA3(pessoa, OpensslX509("pessoa", "-serial"));
    pessoa.CarregarCertificado();
    EXPECT_EQ(pessoa.DadosCertificado().CNPJ, "39053344705");  // the CPF of the otherName
    EXPECT_EQ(Mensagem([&] { pessoa.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true); }),
              "O recipiente da chave não pôde ser aberto , erro: $00000060");
}

TEST_F(Token, ListaOStoreSemAutoridadesEEscolhePeloDialogo) {
    token.Importar("empresa");
    token.ImportarCertificado("pessoa", "02");
    token.ImportarCertificado("ca", "03");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, "");
    ssl.LerCertificadosStore();
    TListaCertificados& lista = ssl.ListaCertificados();
    ASSERT_EQ(lista.Count(), 2);
    // The token's object order is its own.
    const int iEmpresa = lista[0].RazaoSocial == "EMPRESA TESTE LTDA" ? 0 : 1;
    EXPECT_EQ(lista[iEmpresa].RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(lista[iEmpresa].CNPJ, "11222333000181");
    EXPECT_EQ(lista[iEmpresa].NumeroSerie, SerieEmpresa());
    EXPECT_EQ(lista[1 - iEmpresa].RazaoSocial, "FULANO DE TAL");
    EXPECT_EQ(lista[1 - iEmpresa].CNPJ, "39053344705");
    for (int i = 0; i < lista.Count(); ++i) EXPECT_EQ(lista[i].Tipo, TTipoCertificado::tcDesconhecido);
    EXPECT_FALSE(ssl.CertificadoCarregado());

    std::string titulo, texto;
    int linhas = 0;
    RegistrarDialogoSelecaoCertificado([&](const TListaCertificados& l, const std::string& t, const std::string& x) {
        titulo = t;
        texto = x;
        linhas = l.Count();
        for (int i = 0; i < l.Count(); ++i)
            if (l[i].RazaoSocial == "EMPRESA TESTE LTDA") return i;
        return -1;
    });
    EXPECT_EQ(ssl.SSLCryptClass().SelecionarCertificado(), SerieEmpresa());
    EXPECT_EQ(titulo, "Selecione um Certificado");
    EXPECT_EQ(texto, "Selecione o Certificado que deseja utilizar:");
    EXPECT_EQ(linhas, 2);
    EXPECT_EQ(ssl.NumeroSerie(), SerieEmpresa());
    EXPECT_TRUE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.DadosCertificado().Tipo, TTipoCertificado::tcA3);

    RegistrarDialogoSelecaoCertificado(
        [](const TListaCertificados&, const std::string&, const std::string&) { return -1; });
    EXPECT_EQ(ssl.SSLCryptClass().SelecionarCertificado(), "");
    EXPECT_FALSE(ssl.CertificadoCarregado());
    RegistrarDialogoSelecaoCertificado({});
}

TEST(StorePFX, PKCS12EmMemoriaComOsTextosDaImportacao) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    ssl.SetArquivoPFX(Pki("empresa.pfx"));
    ssl.SetSenha("errada");
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }), "PFXDataToCertContextWinApi: Senha informada está errada");
    ssl.SetArquivoPFX(Pki("nao-pkcs12.pfx"));
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
              "PFXDataToCertContextWinApi: DadosPFX informado não são válidos");

    dfe_test::PastaTemp tmp;
    auto r = dfe_test::Rodar("openssl", {"pkcs12", "-export", "-nokeys", "-in", Pki("empresa.pem"), "-out",
                                         tmp / "sem-chave.pfx", "-passout", "pass:" + dfe_test::kSenha});
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    ssl.SetArquivoPFX(tmp / "sem-chave.pfx");
    ssl.SetSenha(dfe_test::kSenha);
    EXPECT_EQ(Mensagem([&] { ssl.CarregarCertificado(); }),
              "PFXDataToCertContextWinApi: Falha ao localizar o Certificado com a Chave Privada.");

    ssl.SetArquivoPFX(Pki("empresa.pfx"));
    ssl.CarregarCertificado();
    EXPECT_EQ(ssl.DadosCertificado().Tipo, TTipoCertificado::tcA1);
    EXPECT_EQ(ssl.DadosCertificado().CNPJ, "11222333000181");
    TDFeSSL a1;
    dfe_test::ConfigurarA1(a1);
    EXPECT_EQ(ssl.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true),
              a1.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true));
    // The bytes it was given are what it hands out.
    EXPECT_EQ(ssl.SSLCryptClass().LerDadosPFX(), dfe_test::LerArquivo(Pki("empresa.pfx")));
    auto* ctx = static_cast<TCertContexto*>(ssl.CertContextWinApi());
    EXPECT_FALSE(GetCertIsHardware(ctx));
    TInfoProvedor info;
    EXPECT_FALSE(GetProviderInfo(ctx, info, false));
    // An export of a key in memory opens with the password it was given.
    const std::string exportado = ExportCertStoreToPFXData(ctx, "outra");
    TPKCS12Aberto p12;
    std::string erro;
    EXPECT_TRUE(AbrirPKCS12(exportado, "outra", p12, erro)) << erro;
}

// The DPS and the cancellation event signed on the token, verified by xmlsec1 and checked
// against their version's schema with xmllint: the 1.00 schemas fix the signature to RSA-SHA1
// and SHA-1, the 1.01 ones admit any algorithm, so the 1.01 DPS is signed with SHA-256.
struct CasoDocToken {
    const char* amostra;
    const char* raiz;
    const char* assinado;
    const char* artefato;
    const char* esquema;  // under the shared schemas' nfse-nacional folder
    TSSLDgst dgst;
    const char* assinatura;  // SignatureMethod and DigestMethod that follow
    const char* digest;
};
class AssinaNoToken : public ::testing::TestWithParam<CasoDocToken> {};

TEST_P(AssinaNoToken, VerificaComXmlsec1EValidaNoEsquema) {
    const auto& c = GetParam();
    TokenTeste token(DFE_PKI_DIR);
    token.Importar("empresa");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, SerieEmpresa());
    ssl.SSLDgst = c.dgst;
    const std::string assinado = ssl.Assinar(dfe_test::LerAmostra(kSamples + "/" + c.amostra), c.raiz, c.assinado);
    EXPECT_NE(assinado.find(std::string("<SignatureMethod Algorithm=\"") + c.assinatura + "\""), std::string::npos);
    EXPECT_NE(assinado.find(std::string("<DigestMethod Algorithm=\"") + c.digest + "\""), std::string::npos);

    const std::string pasta = std::string(KOVR_ARTIFACTS_DIR) + "/token";
    dfe_test::GravarArquivo(pasta + "/" + c.artefato, assinado);
    // The CA beside the artifacts for a person to verify with; the cases run at once in
    // processes of their own, so the copy takes its name by a rename and the check reads the
    // PKI's own file.
    const std::string copiaCA = pasta + "/test-ca.pem." + std::to_string(::getpid());
    std::filesystem::copy_file(Pki("ca.pem"), copiaCA, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::rename(copiaCA, pasta + "/test-ca.pem");
    auto r = dfe_test::Rodar(
        "xmlsec1", {"--verify", "--trusted-pem", Pki("ca.pem"), "--id-attr:Id", c.assinado, pasta + "/" + c.artefato});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    const std::string esquema = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/" + c.esquema;
    r = dfe_test::Rodar("xmllint", {"--noout", "--nonet", "--schema", esquema, pasta + "/" + c.artefato});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;

    // The facade's own check agrees (with the certificate in the signature, not the token's).
    std::string msg;
    EXPECT_TRUE(ssl.ValidarAssinatura(assinado, msg, c.assinado)) << msg;
}

constexpr const char* kRsaSha1 = "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
constexpr const char* kSha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
constexpr const char* kRsaSha256 = "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
constexpr const char* kSha256 = "http://www.w3.org/2001/04/xmlenc#sha256";

INSTANTIATE_TEST_SUITE_P(
    Amostras, AssinaNoToken,
    ::testing::Values(CasoDocToken{"dps-1.01-regime-normal-ibscbs.xml", "DPS", "infDPS", "ibscbs-dps-signed.xml",
                                   "1.01/DPS_v1.01.xsd", TSSLDgst::dgstSHA256, kRsaSha256, kSha256},
                      CasoDocToken{"dps-1.00-regime-normal.xml", "DPS", "infDPS", "regime-normal-dps-signed.xml",
                                   "1.00/DPS_v1.00.xsd", TSSLDgst::dgstSHA1, kRsaSha1, kSha1},
                      CasoDocToken{"pedRegEvento-1.00-cancelamento.xml", "pedRegEvento", "infPedReg",
                                   "cancelamento-pedRegEvento-signed.xml", "1.00/pedRegEvento_v1.00.xsd",
                                   TSSLDgst::dgstSHA1, kRsaSha1, kSha1}),
    [](const auto& i) { return platform::OnlyAlphaNum(i.param.artefato); });

}  // namespace
