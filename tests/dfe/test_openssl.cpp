// The OpenSSL crypto back-end against certificates made by the openssl command.
#include <gtest/gtest.h>

#include <filesystem>

#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeSSL.h"
#include "apoio_dfe.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

using namespace dfe;
using dfe_test::Pki;

namespace {

// What openssl itself reads from a certificate.
struct ViaOpenSSL {
    // Both values are uppercase hex with no separators, the form in which the tests compare them
    // with NumeroSerie and HashSHA1.
    std::string serial, sha1;
};
// Runs one x509 command and picks the two values out of its printed lines. Lines that match
// neither label are skipped, and a field whose label never appears stays empty.
ViaOpenSSL LerComOpenSSL(const std::string& pem) {
    ViaOpenSSL v;
    auto r = dfe_test::Rodar("openssl", {"x509", "-in", pem, "-noout", "-serial", "-fingerprint", "-sha1"});
    for (const auto& l : platform::SplitLines(r.saida)) {
        // The label has 7 characters, so "serial=1A2B" gives "1A2B".
        if (l.rfind("serial=", 0) == 0) v.serial = l.substr(7);
        // The label is searched for anywhere in the line because the digest name comes before it.
        // "Fingerprint=" has 12 characters, and the colons between the byte pairs are dropped, so
        // "AB:CD" becomes "ABCD".
        auto p = l.find("Fingerprint=");
        if (p != std::string::npos) v.sha1 = platform::ReplaceAll(l.substr(p + 12), ":", "");
    }
    return v;
}

// One file to load and what must be read from it. The pfx is what the component opens, while the
// pem is read by the openssl command to get the expected serial, fingerprint and DER.
struct CasoPfx {
    const char* pfx;
    const char* pem;
    const char* razao;
    const char* documento;
    // A function rather than a value, so the conversion to a date runs inside the test and not
    // while the parameter table is being built.
    platform::TDateTime (*vence)();
};

// Both expiry values lie above 2147483647, the largest signed 32-bit time, so these cases also
// cover dates after January 2038.
platform::TDateTime VenceEmpresa() { return platform::FromUnixLocal(2504303999); }  // 2049-05-10 23:59:59 UTC
platform::TDateTime VencePessoa() { return platform::FromUnixLocal(2524607999); }   // 2049-12-31 23:59:59 UTC

class CarregaPfx : public ::testing::TestWithParam<CasoPfx> {};

// Loads the PFX through the facade and compares it with two sources: the openssl command for the
// serial, fingerprint and DER, and the case table for the holder, document and expiry. Reading the
// PEM separately keeps the expected values independent of the code under test.
TEST_P(CarregaPfx, LeOsDadosDoCertificado) {
    const CasoPfx& c = GetParam();
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl, c.pfx);
    ssl.CarregarCertificado();
    // Fatal on purpose, since the field checks below mean nothing when no certificate is loaded.
    ASSERT_TRUE(ssl.CertificadoCarregado());
    const TDadosCertificado& d = ssl.DadosCertificado();
    const ViaOpenSSL esperado = LerComOpenSSL(Pki(c.pem));
    EXPECT_EQ(d.NumeroSerie, esperado.serial);
    EXPECT_EQ(d.HashSHA1, esperado.sha1);
    EXPECT_EQ(d.RazaoSocial, c.razao);
    EXPECT_EQ(d.CNPJ, c.documento);
    // The short issuer name leaves out the " RFB v5" tail of the CN, which the next check still
    // finds in the full issuer text.
    EXPECT_EQ(d.NomeEmissor, "Kovrinex Teste AC");
    EXPECT_NE(d.IssuerName().find("CN=Kovrinex Teste AC RFB v5"), std::string::npos);
    EXPECT_DOUBLE_EQ(d.DataVencimento, c.vence());
    EXPECT_EQ(d.Tipo, TTipoCertificado::tcA1);
    // The DER in Base64 is the certificate openssl reads from the PEM.
    auto der = dfe_test::Rodar("openssl", {"x509", "-in", Pki(c.pem), "-outform", "DER"});
    EXPECT_EQ(platform::Base64Decode(d.CertificadoBase64), der.saida);
    // After a file load the facade keeps the bytes, no longer the file.
    EXPECT_TRUE(ssl.ArquivoPFX().empty());
    EXPECT_EQ(ssl.DadosPFX(), dfe_test::LerArquivo(Pki(c.pfx)));
}

// The two empresa files share one PEM and one set of expected values, so a difference between
// those cases can only come from the PKCS#12 container.
INSTANTIATE_TEST_SUITE_P(
    Arquivos, CarregaPfx,
    ::testing::Values(CasoPfx{"empresa.pfx", "empresa.pem", "EMPRESA TESTE LTDA", "11222333000181", VenceEmpresa},
                      CasoPfx{"empresa-legacy.pfx", "empresa.pem", "EMPRESA TESTE LTDA", "11222333000181",
                              VenceEmpresa},
                      CasoPfx{"pessoa.pfx", "pessoa.pem", "FULANO DE TAL", "39053344705", VencePessoa}),
    [](const auto& i) {
        // GoogleTest accepts only letters, digits and underscores in a case name, so the extension
        // is cut at the first dot and the hyphen removed: "empresa-legacy.pfx" becomes
        // "empresalegacy". Names must also stay distinct within the suite.
        std::string n = i.param.pfx;
        return platform::OnlyAlphaNum(n.substr(0, n.find('.')));
    });

// The start of validity has a time of day away from midnight, so a lost time part or a wrong zone
// offset shows up as a different value.
TEST(OpenSSL, InicioDaValidadeEmHoraLocal) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    ssl.CarregarCertificado();
    EXPECT_DOUBLE_EQ(ssl.DadosCertificado().DataInicio,
                     platform::FromUnixLocal(1735787045));  // 2025-01-02 03:04:05 UTC
}

// One refused load. The name becomes the suffix of the test name, so it must be unique and
// alphanumeric.
struct CasoErro {
    const char* nome;
    const char* pfx;
    const char* senha;
    const char* trecho;  // in the third line (the OpenSSL error)
};

class ErroPfx : public ::testing::TestWithParam<CasoErro> {};

// Pins the layout of the refusal message: a fixed heading, a hint about the password, then the
// library's own error after "Error: ". Only a fragment of that last line is compared, not its full
// wording.
TEST_P(ErroPfx, ExplicaEmPortuguesENaoCarrega) {
    const CasoErro& c = GetParam();
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetArquivoPFX(Pki(c.pfx));
    ssl.SetSenha(c.senha);
    try {
        ssl.CarregarCertificado();
        // Reached only when the load did not throw. FAIL returns from the test, so the checks
        // after the catch are skipped.
        FAIL() << "carregou";
    } catch (const EFscDFeException& e) {
        const auto linhas = platform::SplitLines(e.what());
        // Must be fatal, because the lines below index up to the third element.
        ASSERT_GE(linhas.size(), 3u) << e.what();
        EXPECT_EQ(linhas[0], "Erro ao ler informações do Certificado.");
        EXPECT_EQ(linhas[1], "Provavelmente a senha está errada");
        EXPECT_EQ(linhas[2].rfind("Error: ", 0), 0u);
        EXPECT_NE(linhas[2].find(c.trecho), std::string::npos) << linhas[2];
    }
    // A refused load leaves nothing half done: the component reports no certificate, and its data
    // can still be read and is empty.
    EXPECT_FALSE(ssl.CertificadoCarregado());
    EXPECT_TRUE(ssl.DadosCertificado().NumeroSerie.empty());
}

// The first two cases fail at the integrity check of the container, which is where a wrong
// password is noticed, and an empty password counts as wrong too. The third holds bytes that do
// not decode as ASN.1, yet its message carries the same password hint on the second line.
INSTANTIATE_TEST_SUITE_P(Casos, ErroPfx,
                         ::testing::Values(CasoErro{"SenhaErrada", "empresa.pfx", "errada", "mac verify failure"},
                                           CasoErro{"SenhaErradaLegado", "empresa-legacy.pfx", "",
                                                    "mac verify failure"},
                                           CasoErro{"NaoEPkcs12", "nao-pkcs12.pfx", "senha123", "asn1"}),
                         [](const auto& i) { return std::string(i.param.nome); });

// What a load gives: the key object held, the serial read, and the text of a refusal ("" when loaded).
struct Carga {
    // Used only as an identity: the tests compare the address and neither dereference nor free it.
    // It stays null when the load was refused.
    EVP_PKEY* chave = nullptr;
    std::string serie, erro;
};
// Loads through the given component and turns a refusal into text, so one test can compare good
// and bad loads side by side. The component belongs to the caller and outlives the call, which
// matters because the returned key pointer refers to an object held by it.
Carga CarregarDe(TDFeSSL& ssl, const std::string& arquivo, const std::string& senha) {
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetArquivoPFX(arquivo);
    ssl.SetSenha(senha);
    Carga c;
    try {
        ssl.CarregarCertificado();
        // The reference form of dynamic_cast throws std::bad_cast if another back-end is active.
        // That is not caught here, so it fails the test instead of passing for a refusal.
        c.chave = dynamic_cast<TDFeOpenSSL&>(ssl.SSLCryptClass()).Chave();
        c.serie = ssl.CertNumeroSerie();
    } catch (const EFscDFeException& e) {
        c.erro = e.what();
    }
    return c;
}

// A PKCS#12 opened once is not decrypted again for the next component with the same file and
// password; a file replaced under the same name (same modification time), re-encrypted with
// another password, or a wrong password is read afresh, exactly as on a first load.
TEST(OpenSSL, PfxJaAbertoSoServeAoMesmoArquivoEASenha) {
    dfe_test::PastaTemp pasta;
    const std::string arquivo = pasta / "certificado.pfx";
    const std::string empresa = dfe_test::LerArquivo(Pki("empresa.pfx"));
    dfe_test::GravarArquivo(arquivo, empresa);
    // Kept so that the swapped file further down can be given the same modification time.
    const auto data = std::filesystem::last_write_time(arquivo);

    // Opened files are remembered across components, so earlier tests could have left this one
    // open. Clearing first makes the next load a true first load, whose error text serves as the
    // reference.
    EsquecerPKCS12Abertos();
    TDFeSSL frio;
    const Carga senhaErradaFria = CarregarDe(frio, arquivo, "errada");
    ASSERT_NE(senhaErradaFria.erro, "");

    // Both stay in scope to the end of the test, so later keys are compared with one whose
    // component still exists.
    TDFeSSL a, b;
    const Carga primeira = CarregarDe(a, arquivo, dfe_test::kSenha);
    const Carga segunda = CarregarDe(b, arquivo, dfe_test::kSenha);
    ASSERT_EQ(primeira.erro, "");
    ASSERT_EQ(segunda.erro, "");
    EXPECT_EQ(segunda.chave, primeira.chave);  // not decrypted again
    EXPECT_EQ(segunda.serie, primeira.serie);
    // RSA PKCS#1 v1.5 signatures have no random part, so the same key over the same data gives the
    // same text. This shows that the shared key works in both components.
    EXPECT_EQ(a.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true),
              b.CalcHash("x", TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, true));

    // A wrong password after the right one is refused with the same text as before.
    TDFeSSL c;
    const Carga errada = CarregarDe(c, arquivo, "errada");
    EXPECT_EQ(errada.erro, senhaErradaFria.erro);
    EXPECT_FALSE(c.CertificadoCarregado());

    // Another certificate under the same name and modification time.
    dfe_test::GravarArquivo(arquivo, dfe_test::LerArquivo(Pki("pessoa.pfx")));
    // Writing the file changed its time. With the old one put back, the time alone cannot reveal
    // that the content is different.
    std::filesystem::last_write_time(arquivo, data);
    TDFeSSL d;
    const Carga trocado = CarregarDe(d, arquivo, dfe_test::kSenha);
    ASSERT_EQ(trocado.erro, "");
    EXPECT_NE(trocado.chave, primeira.chave);
    EXPECT_NE(trocado.serie, primeira.serie);
    EXPECT_EQ(trocado.serie, LerComOpenSSL(Pki("pessoa.pem")).serial);

    // The same certificate re-encrypted with a new password: the old one no longer opens it.
    const auto r = dfe_test::Rodar("openssl", {"pkcs12", "-export", "-in", Pki("pessoa.pem"), "-inkey",
                                               Pki("pessoa.key"), "-out", arquivo, "-passout", "pass:nova"});
    // The export writes over the same path, so a failed command would leave the earlier file there
    // and make the following checks misleading.
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    TDFeSSL e, f;
    // This password opened the same path a moment ago. It has to be refused now, which shows that
    // an earlier success is not reused for new content.
    const Carga senhaVelha = CarregarDe(e, arquivo, dfe_test::kSenha);
    EXPECT_NE(senhaVelha.erro.find("Provavelmente a senha está errada"), std::string::npos) << senhaVelha.erro;
    EXPECT_FALSE(e.CertificadoCarregado());
    const Carga senhaNova = CarregarDe(f, arquivo, "nova");
    ASSERT_EQ(senhaNova.erro, "");
    // The re-encryption changed only the container, so the serial matches the one read before the
    // password changed.
    EXPECT_EQ(senhaNova.serie, trocado.serie);

    // Once forgotten, the file is decrypted again.
    EsquecerPKCS12Abertos();
    dfe_test::GravarArquivo(arquivo, empresa);
    TDFeSSL g;
    const Carga denovo = CarregarDe(g, arquivo, dfe_test::kSenha);
    ASSERT_EQ(denovo.erro, "");
    // The content and password equal those of the first load, so without the forgetting a shared
    // key would be expected. A different address with an equal serial means a new key object for
    // the same certificate.
    EXPECT_NE(denovo.chave, primeira.chave);
    EXPECT_EQ(denovo.serie, primeira.serie);
}

// A missing file has its own message with the full path, not the password hint of a file that
// fails to open. No password is set here, and its absence is not what gets reported.
TEST(OpenSSL, ArquivoInexistente) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetArquivoPFX(Pki("nao-existe.pfx"));
    try {
        ssl.CarregarCertificado();
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_EQ(std::string(e.what()), "Arquivo: " + Pki("nao-existe.pfx") + " não encontrado");
    }
}

// Expiry does not block a load: the certificate is read as usual, and it is up to the caller to
// compare the date. There is no explicit load call because the first Cert accessor does it.
TEST(OpenSSL, VencidoCarregaComADataPassada) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl, "vencido.pfx");
    EXPECT_DOUBLE_EQ(ssl.CertDataVencimento(), platform::FromUnixLocal(1609459200));  // 2021-01-01 UTC
    EXPECT_LT(ssl.CertDataVencimento(), platform::Now());
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");  // valid digits after the colon of the CN
}

// Signs with the component and checks the result twice, first with ValidarHash and then with the
// openssl command, so an error shared by signing and validating would still be caught.
TEST(OpenSSL, AssinaturaRsaConfereComOpenssl) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    const std::string dados = "<SignedInfo>conteudo</SignedInfo>";
    // The last argument asks for a signature with the private key instead of a plain digest. An
    // RSA signature is as long as the modulus, so 256 bytes means a 2048-bit key.
    const std::string assinatura = ssl.CalcHash(dados, TSSLDgst::dgstSHA1, TFormatoHash::fhBinario, true);
    EXPECT_EQ(assinatura.size(), 256u);
    EXPECT_TRUE(ssl.ValidarHash(dados, TSSLDgst::dgstSHA1, assinatura, true));
    EXPECT_FALSE(ssl.ValidarHash(dados + "x", TSSLDgst::dgstSHA1, assinatura, true));

    dfe_test::PastaTemp tmp;
    dfe_test::GravarArquivo(tmp / "sig.bin", assinatura);
    dfe_test::GravarArquivo(tmp / "dados.txt", dados);
    // The public key is taken from the PEM certificate and not from the PFX, so the check also
    // proves that the private key belongs to that certificate.
    auto pub =
        dfe_test::Rodar("openssl", {"x509", "-in", Pki("empresa.pem"), "-pubkey", "-noout", "-out", tmp / "pub.pem"});
    ASSERT_EQ(pub.codigoSaida, 0) << pub.saida;
    auto r = dfe_test::Rodar(
        "openssl", {"dgst", "-sha1", "-verify", tmp / "pub.pem", "-signature", tmp / "sig.bin", tmp / "dados.txt"});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("Verified OK"), std::string::npos);
}

// The expected size counts characters of the returned string, so it depends on the format as well
// as on the digest.
struct CasoDigest {
    TSSLDgst dgst;
    TFormatoHash formato;
    std::size_t tamanho;
};

class Digests : public ::testing::TestWithParam<CasoDigest> {};

// Plain digests need no certificate: only the back-end is chosen, and leaving out the last
// argument of CalcHash means that nothing is signed.
TEST_P(Digests, FormatoETamanho) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    const auto& c = GetParam();
    const std::string h = ssl.CalcHash("abc", c.dgst, c.formato);
    EXPECT_EQ(h.size(), c.tamanho);
    if (c.formato == TFormatoHash::fhHexa) {
        EXPECT_EQ(h, platform::AsciiUpper(h));
    }
    // The published SHA-1 test value for "abc". It catches a wrong algorithm that happens to give
    // the right length.
    if (c.dgst == TSSLDgst::dgstSHA1 && c.formato == TFormatoHash::fhHexa) {
        EXPECT_EQ(h, "A9993E364706816ABA3E25717850C26C9CD0D89D");
    }
    if (c.dgst == TSSLDgst::dgstSHA1 && c.formato == TFormatoHash::fhBinario) {
        EXPECT_TRUE(ssl.ValidarHash("abc", TSSLDgst::dgstSHA1, h, false));
        EXPECT_FALSE(ssl.ValidarHash("abd", TSSLDgst::dgstSHA1, h, false));
    }
}

// Hex takes two characters per byte, so 20 bytes give 40. Base64 takes four per started group of
// three: 20 bytes make 7 groups and 28 characters, 32 bytes make 11 groups and 44. In OpenSSL 3,
// MD4 belongs to the legacy provider, so that case depends on it being available.
INSTANTIATE_TEST_SUITE_P(Tabela, Digests,
                         ::testing::Values(CasoDigest{TSSLDgst::dgstSHA1, TFormatoHash::fhHexa, 40},
                                           CasoDigest{TSSLDgst::dgstSHA1, TFormatoHash::fhBase64, 28},
                                           CasoDigest{TSSLDgst::dgstSHA1, TFormatoHash::fhBinario, 20},
                                           CasoDigest{TSSLDgst::dgstSHA256, TFormatoHash::fhBase64, 44},
                                           CasoDigest{TSSLDgst::dgstSHA512, TFormatoHash::fhHexa, 128},
                                           CasoDigest{TSSLDgst::dgstMD5, TFormatoHash::fhHexa, 32},
                                           CasoDigest{TSSLDgst::dgstMD4, TFormatoHash::fhBinario, 16},
                                           CasoDigest{TSSLDgst::dgstRMD160, TFormatoHash::fhBinario, 20}));

TEST(OpenSSL, DigestDesconhecido) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    try {
        ssl.CalcHash("abc", TSSLDgst::dgstSHA, TFormatoHash::fhHexa);
        FAIL();
    } catch (const EFscDFeException& e) {
        // Only the start is compared, up to the line break after the digest name. What follows is
        // left open.
        EXPECT_EQ(std::string(e.what()).rfind("Erro ao carregar Digest: sha\n", 0), 0u) << e.what();
    }
}

// A public certificate takes the place of the loaded one. The data is filled in as before, but the
// private key is gone, so this state serves for reading and not for signing.
TEST(OpenSSL, CertificadoPublicoSemChave) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    ssl.CarregarCertificado();
    // Taken as copies, because the public load fills DadosCertificado again.
    const std::string b64 = ssl.DadosCertificado().CertificadoBase64;
    const std::string serial = ssl.DadosCertificado().NumeroSerie;
    EXPECT_TRUE(ssl.CarregarCertificadoPublico(b64));
    EXPECT_EQ(ssl.DadosCertificado().NumeroSerie, serial);
    auto* o = dynamic_cast<TDFeOpenSSL*>(&ssl.SSLCryptClass());
    ASSERT_NE(o, nullptr);
    EXPECT_EQ(o->Chave(), nullptr);
    // Three kinds of bad input give false instead of an exception: nothing at all, text that is
    // not Base64, and valid Base64 whose bytes are not a certificate.
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(""));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico("não é base64"));
    EXPECT_FALSE(ssl.CarregarCertificadoPublico(platform::Base64Encode("lixo")));
}

// Components that read other certificates in turn (the company's file, another file, the
// public certificate of a reply), round after round: each gets the data of its own.
TEST(OpenSSL, CertificadosLidosEmAlternanciaTrazemOsSeusDados) {
    const ViaOpenSSL empresa = LerComOpenSSL(Pki("empresa.pem")), pessoa = LerComOpenSSL(Pki("pessoa.pem"));
    auto der = dfe_test::Rodar("openssl", {"x509", "-in", Pki("pessoa.pem"), "-outform", "DER"});
    const std::string publico = platform::Base64Encode(der.saida);
    // The components are new in each round, so from the second round on they meet whatever the
    // earlier rounds left in shared state.
    for (int rodada = 0; rodada < 3; ++rodada) {
        TDFeSSL a, b, c;
        dfe_test::ConfigurarA1(a, "empresa.pfx");
        a.CarregarCertificado();
        dfe_test::ConfigurarA1(b, "pessoa.pfx");
        b.CarregarCertificado();
        // This component is also set up with a PFX, yet the data checked below must come from the
        // public certificate.
        dfe_test::ConfigurarA1(c);
        ASSERT_TRUE(c.CarregarCertificadoPublico(publico));
        // The checks start only after all three loads, so a later load that disturbed an earlier
        // component would be seen.
        EXPECT_EQ(a.DadosCertificado().NumeroSerie, empresa.serial) << rodada;
        EXPECT_EQ(a.DadosCertificado().CNPJ, "11222333000181") << rodada;
        EXPECT_EQ(b.DadosCertificado().NumeroSerie, pessoa.serial) << rodada;
        EXPECT_EQ(b.DadosCertificado().CNPJ, "39053344705") << rodada;
        EXPECT_EQ(c.DadosCertificado().HashSHA1, pessoa.sha1) << rodada;
        EXPECT_EQ(c.DadosCertificado().RazaoSocial, "FULANO DE TAL") << rodada;
    }
}

TEST(OpenSSL, VersaoDaBiblioteca) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(ssl.SSLCryptClass().Versao().rfind("OpenSSL 3", 0), 0u);
}

// This back-end takes a certificate from a file or bytes, not by serial number. The choice is
// accepted when set and refused at load time, with a message naming the operation and the class.
TEST(OpenSSL, NumeroSerieNaoSuportado) {
    TDFeSSL ssl;
    ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    ssl.SetNumeroSerie("1A2B");
    try {
        ssl.CarregarCertificado();
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "\"CarregarCertificadoDeNumeroSerie\" não suportado em: TDFeOpenSSL");
    }
}

}  // namespace
