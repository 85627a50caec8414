// The configuration tree: setter rules, presets, propagation to the facade, folders, INI.
#include <gtest/gtest.h>

#include <filesystem>

#include "dfe/FscDFe.h"
#include "dfe/FscDFeConfiguracoes.h"
#include "dfe/FscDFeOpenSSL.h"
#include "apoio_dfe.h"
#include "platform/DateTime.h"

using namespace dfe;

namespace {

// Setters given a value they can't take raise nothing here: they either keep the previous value or
// put a valid one in its place, so a caller learns the outcome only by reading the property back.
TEST(Configuracoes, CorrecoesSilenciosas) {
    TConfiguracoes c(nullptr);
    auto& ws = c.WebServices();
    EXPECT_EQ(ws.UF(), "SP");
    EXPECT_EQ(ws.UFCodigo(), 35);
    // Lower case is not folded: "sc" is no known UF, so the earlier "SP" stays, and only "SC"
    // moves the code from 35 to 42.
    ws.SetUF("sc");
    EXPECT_EQ(ws.UF(), "SP");
    ws.SetUF("SC");
    EXPECT_EQ(ws.UFCodigo(), 42);
    // 1000 is the lower limit of the interval: 500 is raised to it, 1000 itself passes, and 1500
    // is kept.
    for (auto [dado, lido] : {std::pair{500u, 1000u}, {1000u, 1000u}, {1500u, 1500u}}) {
        ws.SetIntervaloTentativas(dado);
        EXPECT_EQ(ws.IntervaloTentativas(), lido);
    }
    // Zero and negative counts become the default of 5, not the nearest valid number, while a
    // small positive count such as 2 is kept.
    for (auto [dado, lido] : {std::pair{0, 5}, {-3, 5}, {2, 2}}) {
        ws.SetTentativas(dado);
        EXPECT_EQ(ws.Tentativas(), lido);
    }
    EXPECT_EQ(ws.AmbienteCodigo(), 2);
    auto& g = c.Geral();
    g.SetFormatoAlerta("sem marcadores");
    EXPECT_EQ(g.FormatoAlerta(), TGeralConf::kFormatoAlertaPadrao);
    // The message marker alone is enough for a format to be accepted; no other marker is required.
    g.SetFormatoAlerta("%MSG%");
    EXPECT_EQ(g.FormatoAlerta(), "%MSG%");
    g.FormaEmissao = TFscTipoEmissao::teOffLine;
    EXPECT_EQ(g.FormaEmissaoCodigo(), 9);
}

// SSLLib answers for the combination of the separate library choices, so changing one of them can
// move it to libCustom or to another preset.
TEST(Configuracoes, PresetsDeBibliotecas) {
    TConfiguracoes c(nullptr);
    auto& g = c.Geral();
    g.SetSSLLib(TSSLLib::libWinCrypt);
    EXPECT_EQ(g.SSLCryptLib(), TSSLCryptLib::cryWinCrypt);
    EXPECT_EQ(g.SSLHttpLib(), TSSLHttpLib::httpWinHttp);
    EXPECT_EQ(g.SSLXmlSignLib(), TSSLXmlSignLib::xsLibXml2);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libWinCrypt);
    // An OpenSSL HTTP library beside the WinCrypt crypto library matches no preset. Changing the
    // crypto library as well completes the OpenSSL one, since the XML signing library is already
    // xsLibXml2.
    g.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libCustom);
    g.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    EXPECT_EQ(g.SSLLib(), TSSLLib::libOpenSSL);
}

TEST(Configuracoes, SettersChegamAoFacade) {
    TFscDFe dfe;
    auto& c = dfe.Configuracoes();
    c.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    // The cast looks at the concrete back-end object, which shows that the preset replaced the
    // facade's implementation and not just a stored enum.
    EXPECT_NE(dynamic_cast<TDFeOpenSSL*>(&dfe.SSL().SSLCryptClass()), nullptr);
    c.WebServices().SetTimeOut(1234);
    c.WebServices().SetProxyHost("proxy.local");
    c.WebServices().SetProxyPass("pp");
    c.Certificados().SetArquivoPFX(dfe_test::Pki("empresa.pfx"));
    c.Certificados().SetSenha(dfe_test::kSenha);
    // The serial number is normalised before it is stored and passed on: spaces go, even inner
    // ones, and letters become upper case.
    c.Certificados().SetNumeroSerie(" ab cd ");
    EXPECT_EQ(c.Certificados().NumeroSerie(), "ABCD");
    EXPECT_EQ(dfe.SSL().NumeroSerie(), "ABCD");
    c.Certificados().SetModulosPKCS11("/opt/token/lib.so");
    EXPECT_EQ(dfe.SSL().ModulosPKCS11, "/opt/token/lib.so");
    // Setting the path again must not lose what was set earlier: CertCNPJ below comes from the
    // PKCS#12, which opens only with the password given before this step.
    c.Certificados().SetArquivoPFX("");
    c.Certificados().SetArquivoPFX(dfe_test::Pki("empresa.pfx"));
    EXPECT_EQ(dfe.SSL().TimeOut, 1234);
    EXPECT_EQ(dfe.SSL().ProxyHost, "proxy.local");
    EXPECT_EQ(dfe.SSL().ProxyPass(), "pp");
    EXPECT_EQ(dfe.SSL().Senha(), dfe_test::kSenha);
    EXPECT_EQ(dfe.SSL().CertCNPJ(), "11222333000181");
    // A rejected back-end leaves the tree's choice as it was.
    EXPECT_THROW(c.Geral().SetSSLHttpLib(TSSLHttpLib::httpIndy), EFscDFeException);
    // The expected value is the one the libOpenSSL preset chose at the start of the test.
    EXPECT_EQ(c.Geral().SSLHttpLib(), TSSLHttpLib::httpOpenSSL);
}

TEST(Configuracoes, MontarPath) {
    dfe_test::PastaTemp tmp;
    TConfiguracoes c(nullptr);
    auto& a = c.Arquivos();
    const platform::TDateTime marco = platform::EncodeDate(2025, 3, 17);
    a.SetSepararPorMes(true);
    // With month as the only separation, year and month share one folder name, "202503", and the
    // call also creates the folder on disk.
    EXPECT_EQ(a.MontarPath(tmp.Caminho(), "", "", "", marco, ""), tmp / "202503");
    EXPECT_TRUE(std::filesystem::is_directory(tmp / "202503"));
    // The derived order stays: later flags no longer change it.
    EXPECT_EQ(a.OrdenacaoPath.size(), 1u);
    a.SepararPorCNPJ = true;
    EXPECT_EQ(a.MontarPath(tmp.Caminho(), "", "11.222.333/0001-81", "", marco, ""), tmp / "202503");

    TConfiguracoes c2(nullptr);
    auto& b = c2.Arquivos();
    // A new tree is needed here because the first one already holds its derived order.
    b.SepararPorCNPJ = true;
    b.SepararPorAno = true;
    // Separating by day switches month on too, since a bare day number would mix the files of
    // different months.
    b.SetSepararPorDia(true);
    EXPECT_TRUE(b.SepararPorMes());
    b.SepararPorModelo = true;
    b.AdicionarLiteral = true;
    // The levels follow a fixed order, not the order in which the flags were set: CNPJ reduced to
    // its digits, model, year, month, day, literal. As the year has its own level, the month is
    // "03" and not "202503".
    EXPECT_EQ(b.MontarPath(tmp.Caminho(), "Can", "11.222.333/0001-81", "", marco, "NFSe"),
              tmp / "11222333000181/NFSe/2025/03/17/Can");
    // Data from outside never leaves the folder.
    TConfiguracoes c3(nullptr);
    c3.Arquivos().SepararPorModelo = true;
    EXPECT_EQ(c3.Arquivos().MontarPath(tmp.Caminho(), "", "", "", marco, "../../x"), tmp / "x");
    // The coupling also works backwards: switching month off takes day with it.
    b.SetSepararPorMes(false);
    EXPECT_FALSE(b.SepararPorDia());
}

TEST(Configuracoes, PastasPadraoNaPastaDeTrabalho) {
    TConfiguracoes c(nullptr);
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(c.Arquivos().PathSalvar(), cwd + "/Docs/");
    EXPECT_EQ(c.Arquivos().PathSchemas(), cwd + "/Schemas/");
    EXPECT_EQ(c.Arquivos().IniServicos(), cwd + "/FscServicos.ini");
    EXPECT_EQ(TOrdenacaoPathItem{TTagOrdenacaoPath::opNenhum}.DisplayName(), "(nenhum)");
    EXPECT_EQ(TOrdenacaoPathItem{TTagOrdenacaoPath::opIE}.DisplayName(), "");
}

TEST(Configuracoes, IniSemSenhasEIdaEVolta) {
    TConfiguracoes c(nullptr);
    c.SessaoIni = "NFSe";
    c.ChaveIni = "chave";
    c.Certificados().SetArquivoPFX("/a/b.pfx");
    c.Certificados().SetSenha("SenhaDoCertificado");
    // The list holds a semicolon, which some INI readers take as the start of a comment, so it
    // must come back whole.
    c.Certificados().SetModulosPKCS11("/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so; /opt/token/lib.so");
    c.WebServices().SetProxyHost("proxy");
    c.WebServices().SetProxyPass("SenhaDoProxy");
    c.WebServices().SetUF("MG");
    c.WebServices().Ambiente = TFscTipoAmbiente::taProducao;
    c.Geral().SetSSLLib(TSSLLib::libOpenSSL);
    c.RespTec().CSRT = "X";
    platform::IniFile ini;
    c.GravarIni(ini);
    const std::string texto = ini.ToString();
    // Both passwords begin with "SenhaDo", so one search covers them in clear text; the key checks
    // below would also catch a value written in another form.
    EXPECT_EQ(texto.find("SenhaDo"), std::string::npos) << texto;
    EXPECT_FALSE(ini.ValueExists("DFe", "Senha"));
    EXPECT_FALSE(ini.ValueExists("Proxy", "Senha"));

    TConfiguracoes d(nullptr);
    // The section name has to match the one used for writing, because it tells LerIni where to
    // find values such as Ambiente.
    d.SessaoIni = "NFSe";
    d.LerIni(ini);
    EXPECT_EQ(d.Certificados().ArquivoPFX(), "/a/b.pfx");
    EXPECT_EQ(d.Certificados().ModulosPKCS11(), "/usr/lib/x86_64-linux-gnu/opensc-pkcs11.so; /opt/token/lib.so");
    EXPECT_EQ(d.WebServices().UF(), "MG");
    EXPECT_EQ(d.WebServices().ProxyHost(), "proxy");
    EXPECT_EQ(d.WebServices().Ambiente, TFscTipoAmbiente::taProducao);
    EXPECT_EQ(d.Geral().SSLLib(), TSSLLib::libOpenSSL);
    EXPECT_EQ(d.RespTec().CSRT, "X");

    // An ordinal outside the enum must raise an error naming the value and the type, not be cast
    // silently.
    ini.WriteInteger("NFSe", "Ambiente", 7);
    try {
        d.LerIni(ini);
        FAIL();
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "7 não é valor válido para TFscTipoAmbiente");
    }
}

// Unlike the INI round trip, a copy between trees carries the certificate password.
TEST(Configuracoes, CopiarDe) {
    TConfiguracoes a(nullptr), b(nullptr);
    a.Certificados().SetSenha("x1");
    a.WebServices().SetTentativas(9);
    a.Arquivos().SepararPorCNPJ = true;
    // The item is added by hand, as no MontarPath call derives an order here. The copy must hold
    // exactly this one, even with SepararPorCNPJ on.
    a.Arquivos().OrdenacaoPath.push_back({TTagOrdenacaoPath::opLiteral});
    b.CopiarDe(a);
    EXPECT_EQ(b.Certificados().Senha(), "x1");
    EXPECT_EQ(b.WebServices().Tentativas(), 9);
    ASSERT_EQ(b.Arquivos().OrdenacaoPath.size(), 1u);
    EXPECT_EQ(b.Arquivos().OrdenacaoPath[0].Item, TTagOrdenacaoPath::opLiteral);
    EXPECT_EQ(b.Arquivos().PathSalvar(), a.Arquivos().PathSalvar());
}

}  // namespace
