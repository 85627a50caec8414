// The security facade: back-end choices, certificate sources, secrets, derivations.
#include <gtest/gtest.h>

#include <sstream>

#include "dfe/FscDFeHttpCurl.h"
#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeSSL.h"
#include "dfe/FscDFeXmlSign.h"
#include "apoio_dfe.h"

using namespace dfe;

namespace {

// Runs the action and returns the text of its refusal, or "<nada>" when it did not throw.
// Comparing with that marker therefore tells whether there was a refusal at all. Exceptions of
// other types pass through and fail the test.
std::string Erro(const std::function<void()>& f) {
    try {
        f();
    } catch (const EFscDFeException& e) {
        return e.what();
    }
    return "<nada>";
}

// Pins the values a caller gets without setting anything. Other tests here lean on them: the store
// error quotes the default StoreName, and the "none" choices answer with classes that refuse the
// work.
TEST(Facade, PadroesNaCriacao) {
    TDFeSSL ssl;
    EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryNone);
    EXPECT_EQ(ssl.SSLHttpLib(), TSSLHttpLib::httpNone);
    EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsNone);
    EXPECT_EQ(ssl.SSLType, TSSLType::LT_TLSv1_2);
    EXPECT_EQ(ssl.SSLDgst, TSSLDgst::dgstSHA1);
    EXPECT_EQ(ssl.TimeOut, 5000);
    EXPECT_TRUE(ssl.UseCertificateHTTP);
    EXPECT_EQ(ssl.StoreName, "My");
}

TEST(Facade, EscolhaDosBackEnds) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    // Casting the address gives null on a mismatch instead of throwing. Checking the concrete
    // class proves that the object itself was exchanged, not just the stored choice.
    EXPECT_NE(dynamic_cast<TDFeOpenSSL*>(&ssl.SSLCryptClass()), nullptr);
    ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    EXPECT_NE(dynamic_cast<TDFeHttpOpenSSL*>(&ssl.SSLHttpClass()), nullptr);
    ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
    EXPECT_NE(dynamic_cast<TDFeSSLXmlSignLibXml2*>(&ssl.SSLXmlSignClass()), nullptr);

    // The store back-end looks in the configured PKCS#11 modules; the CNG one keeps its choice
    // and answers "não suportado".
    ssl.SetSSLCryptLib(TSSLCryptLib::cryWinCrypt);
    EXPECT_EQ(ssl.SSLCryptClass().NomeClasse(), "TDFeWinCrypt");
    // With a serial number as the source, the load has to search the store, and the module path
    // given next does not exist, so it fails on opening.
    ssl.SetNumeroSerie("1A");
    ssl.ModulosPKCS11 = "/nao/existe/modulo-pkcs11.so";
    EXPECT_EQ(
        Erro([&] { ssl.CarregarCertificado(); }).rfind("TDFeWinCrypt. Erro ao abrir StoreName: My Location: 2\n", 0),
        0u);
    // Choosing this back-end succeeds, and the refusal comes only when an operation is called.
    ssl.SetSSLCryptLib(TSSLCryptLib::cryCNGCrypt);
    EXPECT_EQ(Erro([&] { ssl.CalcHash("x", TSSLDgst::dgstSHA1); }),
              "\"CalcHash\" não suportado em: TDFeWinSecCNGCrypt");
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(ssl.SSLHttpLib(), TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(ssl.SSLHttpClass().NomeClasse(), "TDFeHttpWinHttp");
    // The crypto back-end is still the one that refuses its operations. With the client
    // certificate switched off, the expected error is the failed connection and not a certificate
    // problem.
    ssl.UseCertificateHTTP = false;
    EXPECT_EQ(Erro([&] { ssl.LerConteudoURL("https://127.0.0.1:1/"); }),
              "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou");
}

// A refused choice ends differently by kind. The crypto back-end keeps the one already in place,
// while the HTTP and signing ones fall back to none, so a caller that catches the error must
// choose those again.
TEST(Facade, EscolhaRecusadaMantemOuDeixaONenhum) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    EXPECT_NE(Erro([&] { ssl.SetSSLCryptLib(TSSLCryptLib::cryCapicom); }), "<nada>");
    EXPECT_EQ(ssl.SSLCryptLib(), TSSLCryptLib::cryOpenSSL);
    EXPECT_NE(dynamic_cast<TDFeOpenSSL*>(&ssl.SSLCryptClass()), nullptr);

    ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    EXPECT_NE(Erro([&] { ssl.SetSSLHttpLib(TSSLHttpLib::httpIndy); }), "<nada>");
    EXPECT_EQ(ssl.SSLHttpLib(), TSSLHttpLib::httpNone);
    // After the fallback the object is the base class, still callable, which answers each request
    // with its own refusal.
    EXPECT_EQ(Erro([&] { ssl.LerConteudoURL("https://127.0.0.1/"); }),
              "\"Executar\" não suportado em: TDFeSSLHttpClass");

    for (auto v : {TSSLXmlSignLib::xsXmlSec, TSSLXmlSignLib::xsMsXml, TSSLXmlSignLib::xsMsXmlCapicom}) {
        // A working signer is set again in every round, otherwise the drop to none would be
        // visible only for the first value.
        ssl.SetSSLXmlSignLib(TSSLXmlSignLib::xsLibXml2);
        EXPECT_NE(Erro([&] { ssl.SetSSLXmlSignLib(v); }), "<nada>");
        EXPECT_EQ(ssl.SSLXmlSignLib(), TSSLXmlSignLib::xsNone);
        EXPECT_EQ(Erro([&] { ssl.Assinar("<a Id=\"x\"/>", "a", "a"); }),
                  "TDFeSSLXmlSignClass.Assinar, não implementado");
    }
}

// Setting one source clears the others, so a load has no two to choose between. The exception is a
// file set after a URL, which leaves the URL in place. The order of the calls below matters, since
// each step relies on the source set before it.
TEST(Facade, FontesDoCertificadoSeExcluem) {
    TDFeSSL ssl;
    ssl.SetURLPFX("https://exemplo/cert.pfx");
    ssl.SetArquivoPFX("/tmp/cache.pfx");
    EXPECT_EQ(ssl.URLPFX(), "https://exemplo/cert.pfx");  // the file is the URL's cache
    ssl.SetDadosPFX("bytes");
    EXPECT_TRUE(ssl.ArquivoPFX().empty());
    EXPECT_TRUE(ssl.URLPFX().empty());
    // The serial is normalised when set: blanks go, inside as well as around, and letters become
    // uppercase.
    ssl.SetNumeroSerie("  1a 2b ");
    EXPECT_EQ(ssl.NumeroSerie(), "1A2B");
    EXPECT_TRUE(ssl.DadosPFX().empty());
    ssl.SetArquivoPFX("/tmp/a.pfx");
    EXPECT_TRUE(ssl.NumeroSerie().empty());
    // Uses a new component with no source at all, because the outer one still has a file set.
    EXPECT_EQ(Erro([] {
                  TDFeSSL s;
                  s.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
                  s.CarregarCertificado();
              }),
              "DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
}

// A change of password or source drops the loaded certificate, while setting the value already
// held does nothing.
TEST(Facade, MudarSenhaDescarregaMesmoArquivoNao) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    // Saved now because a successful load empties ArquivoPFX and keeps the bytes instead.
    const std::string arquivo = ssl.ArquivoPFX();
    ssl.CarregarCertificado();
    ASSERT_TRUE(ssl.CertificadoCarregado());
    ssl.SetSenha(dfe_test::kSenha);  // same value: ignored
    EXPECT_TRUE(ssl.CertificadoCarregado());
    ssl.SetSenha("outra");
    EXPECT_FALSE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.Senha(), "outra");
    // Puts the working password back, since the load that follows could not open the file with the
    // other one.
    ssl.SetSenha(dfe_test::kSenha);
    ssl.CarregarCertificado();
    ssl.SetDadosPFX(ssl.DadosPFX());  // unchanged bytes
    EXPECT_TRUE(ssl.CertificadoCarregado());
    // The path is the same as at the start, but the component no longer holds it after the load,
    // so it counts as a new source and unloads the certificate.
    ssl.SetArquivoPFX(arquivo);
    EXPECT_FALSE(ssl.CertificadoCarregado());
}

// The scrambling is its own inverse: applying it again with the same key restores the text, and
// another key gives another result. The setter and getter of the proxy password must hand back the
// original text.
TEST(Facade, SegredoNaoFicaEmClaroNaMemoria) {
    const std::string chave = "101112123";
    const std::string cifrado = EmbaralharSegredo("minha senha", chave);
    EXPECT_NE(cifrado, "minha senha");
    EXPECT_EQ(cifrado.find("senha"), std::string::npos);
    EXPECT_EQ(EmbaralharSegredo(cifrado, chave), "minha senha");
    EXPECT_NE(EmbaralharSegredo("minha senha", "999999999"), cifrado);
    TDFeSSL ssl;
    ssl.SetProxyPass("segredo");
    EXPECT_EQ(ssl.ProxyPass(), "segredo");
}

// No load is called here. The first Cert accessor triggers it, and the following ones read the
// data already there.
TEST(Facade, CamposDoCertificadoCarregamQuandoPreciso) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    EXPECT_FALSE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    EXPECT_TRUE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.CertRazaoSocial(), "EMPRESA TESTE LTDA");
    EXPECT_EQ(ssl.CertNomeEmissor(), "Kovrinex Teste AC");
    EXPECT_FALSE(ssl.CertNumeroSerie().empty());
}

struct CasoSujeito {
    const char* sujeito;
    const char* razao;
    const char* cnpj;
};

class Sujeito : public ::testing::TestWithParam<CasoSujeito> {};

// Both fields are derived when the subject text is set, so the rules can be tested without a
// certificate.
TEST_P(Sujeito, DerivaRazaoECNPJ) {
    TDadosCertificado d;
    d.SetSubjectName(GetParam().sujeito);
    EXPECT_EQ(d.RazaoSocial, GetParam().razao);
    EXPECT_EQ(d.CNPJ, GetParam().cnpj);
}

// The name is the CN up to the ":", or up to the next comma when there is no ":". The document is
// kept only if its check digits hold. For 123456780001 the weighted sum is 222, which leaves 2
// modulo 11, so the first check digit must be 9. The value ending in 00 therefore gives an empty
// CNPJ, though the name is still read. An 11-digit CPF goes in the same field, and a CNPJ may
// contain letters.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Sujeito,
    ::testing::Values(
        CasoSujeito{"C=BR, O=ICP-Brasil, CN=EMPRESA X LTDA:11222333000181", "EMPRESA X LTDA", "11222333000181"},
        CasoSujeito{"C=BR, CN=FULANO DE TAL:39053344705", "FULANO DE TAL", "39053344705"},
        CasoSujeito{"C=BR, CN=EMPRESA Y:12345678000100", "EMPRESA Y", ""},
        CasoSujeito{"CN=SEM DOCUMENTO, O=Org", "SEM DOCUMENTO", ""}, CasoSujeito{"O=Sem CN", "", ""},
        CasoSujeito{"CN=ALFA:12ABC34501DE35", "ALFA", "12ABC34501DE35"},
        // A comma inside the holder name: the name ends at the ":".
        CasoSujeito{"C=BR, O=ICP-Brasil, CN=EMPRESA X, LTDA:11222333000181", "EMPRESA X, LTDA", "11222333000181"},
        CasoSujeito{"C=BR, CN=BETA, COMERCIO E SERVICOS:39053344705", "BETA, COMERCIO E SERVICOS", "39053344705"}));

// The issuer name is the CN without its RFB tail, or the whole CN when it has none. The second
// call replaces the first result, and Clear must empty both the source text and the derived name.
TEST(Facade, NomeDoEmissor) {
    TDadosCertificado d;
    d.SetIssuerName("C=BR, O=ICP-Brasil, CN=AC SERASA RFB v5");
    EXPECT_EQ(d.NomeEmissor, "AC SERASA");
    d.SetIssuerName("C=BR, CN=Outra AC, O=x");
    EXPECT_EQ(d.NomeEmissor, "Outra AC");
    d.Clear();
    EXPECT_TRUE(d.IssuerName().empty());
    EXPECT_TRUE(d.NomeEmissor.empty());
}

struct CasoDigestXml {
    const char* algoritmo;
    TSSLDgst dgst;
};
class DigestDoXml : public ::testing::TestWithParam<CasoDigestXml> {};
// The digest is taken from the signature method of the XML, so a document can be checked with the
// algorithm it was signed with. The reader is static and needs no component.
TEST_P(DigestDoXml, LeOAlgoritmo) {
    const std::string xml = std::string("<Signature><SignedInfo><SignatureMethod Algorithm=\"") + GetParam().algoritmo +
                            "\"/></SignedInfo></Signature>";
    EXPECT_EQ(TDFeSSLXmlSignClass::LerDigestDoXML(xml), GetParam().dgst);
}
// The part after "#" decides the digest. The last case is in uppercase, so the comparison must
// ignore case.
INSTANTIATE_TEST_SUITE_P(
    Tabela, DigestDoXml,
    ::testing::Values(CasoDigestXml{"http://www.w3.org/2000/09/xmldsig#rsa-sha1", TSSLDgst::dgstSHA1},
                      CasoDigestXml{"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", TSSLDgst::dgstSHA256},
                      CasoDigestXml{"http://www.w3.org/2001/04/xmldsig-more#RSA-SHA512", TSSLDgst::dgstSHA512}));

TEST(Facade, DigestDoXmlDesconhecido) {
    // No algorithm at all and an algorithm that is not supported give different messages. The
    // second quotes just the part after "#", and its two blanks before "não" are part of the
    // expected text.
    EXPECT_EQ(Erro([] { TDFeSSLXmlSignClass::LerDigestDoXML("<a/>"); }),
              "Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    EXPECT_EQ(Erro([] {
                  TDFeSSLXmlSignClass::LerDigestDoXML(
                      "<SignatureMethod Algorithm=\"http://www.w3.org/2001/04/xmldsig-more#hmac-md5\"/>");
              }),
              "Digest Algorithm, \"hmac-md5\"  não suportado");
}

TEST(Facade, HashDeStream) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    // The cast selects the stream overload, as a bare nullptr could also match a string parameter.
    EXPECT_EQ(Erro([&] { ssl.CalcHash(static_cast<std::istream*>(nullptr), TSSLDgst::dgstSHA1); }), "Stream inválido");
    std::istringstream vazio("");
    // An empty stream is refused and does not yield the digest of zero bytes.
    EXPECT_EQ(Erro([&] { ssl.CalcHash(&vazio, TSSLDgst::dgstSHA1); }), "Stream vazio");
    std::istringstream abc("abc");
    EXPECT_EQ(ssl.CalcHash(&abc, TSSLDgst::dgstSHA1, TFormatoHash::fhHexa), "A9993E364706816ABA3E25717850C26C9CD0D89D");
    std::istringstream abc2("abc");
    // The stream has content, so the refusal concerns the missing hash, which is an error here and
    // not a false result.
    EXPECT_EQ(Erro([&] { ssl.ValidarHash(&abc2, TSSLDgst::dgstSHA1, ""); }), "Hash vazio");
}

// The hook receives the XML by reference before the signer. If it changes the text, that text is
// returned as the final result and the built-in signer does not run. No signer is chosen here, so
// the first call would throw if the signer ran after the change.
TEST(Facade, AntesDeAssinar) {
    TDFeSSL ssl;
    int chamadas = 0;
    ssl.AntesDeAssinar = [&](std::string& xml, const std::string&, const std::string&, const std::string&,
                             const std::string&, const std::string&) {
        ++chamadas;
        if (xml.find("troca") != std::string::npos) xml = "<trocado/>";
    };
    EXPECT_EQ(ssl.Assinar("<a troca=\"1\"/>", "a", "a"), "<trocado/>");
    // Unchanged: the built-in signer runs (here the "none" signer, which refuses).
    EXPECT_EQ(Erro([&] { ssl.Assinar("<a/>", "a", "a"); }), "TDFeSSLXmlSignClass.Assinar, não implementado");
    // The hook was called both times, including when it left the XML alone.
    EXPECT_EQ(chamadas, 2);
}

}  // namespace
