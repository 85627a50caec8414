// The certificate expiry the main window stores from the company's PKCS#12 file, read
// with the test PKI's files through a certificate service built on the signing library.
#include <gtest/gtest.h>

#include <QString>
#include <cmath>
#include <ctime>
#include <filesystem>

#include "dfe/FscDFeSSL.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrConfigIni.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"
#include "platform/Process.h"
#include "test_db_comum.h"

using namespace foundation;
using namespace foundation::ui;

namespace {

const std::string kPki = SHELL_PKI_DIR;

// The certificate part of the lookup service: a fresh signing component loads the file.
class CertificadosPorArquivo : public IFscTools {
  public:
    // Counts every call, including those refused below, so a test can tell whether the window
    // asked the service at all.
    int leituras = 0;
    void ConsultaCNPJ(const std::string&, TDadosEmpresa&) override {}
    void ConsultaCEP(const std::string&, TDadosEmpresa&) override {}
    void ConsultaCEP(const std::string&, const std::string&, const std::string&, const std::string&,
                     TDadosEmpresa&) override {}
    bool ValidaDocumento(const std::string&, bool) override { return true; }
    bool ValidaIE(const std::string&, const std::string&) override { return true; }
    TDadosEmpresa NovoDadosEmpresa() override { return {}; }
    bool LerCertificado(int Tipo, const std::string& Arquivo, const std::string& Senha, const std::string&,
                        TDadosCert& Dados) override {
        ++leituras;
        // Cleared before any check, so a refused read cannot hand back the data of an earlier
        // certificate.
        Dados = TDadosCert{};
        // Only type 0 reads from a file. The global Kovr must already exist here, which the
        // fixture's SetUp ensures.
        if (Tipo != 0 || Kovr->TextoVazio(Senha) || !std::filesystem::exists(Arquivo)) return false;
        try {
            // The component is local to the call, so no file or password carries over to the next
            // read. Library, file and password are set before loading, and the getters are read
            // only after it.
            dfe::TDFeSSL ssl;
            ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
            ssl.SetArquivoPFX(Arquivo);
            ssl.SetSenha(Senha);
            ssl.CarregarCertificado();
            Dados.CNPJ = ssl.CertCNPJ();
            Dados.RazaoSocial = ssl.CertRazaoSocial();
            Dados.NumeroSerie = ssl.CertNumeroSerie();
            Dados.Vencimento = ssl.CertDataVencimento();
        } catch (const std::exception&) {
            // A wrong password or a file that is not PKCS#12 surfaces as an exception from the
            // library and is reported as an ordinary failed read.
            return false;
        }
        // A certificate without a CNPJ counts as not read, even though the other fields have been
        // filled.
        return !Dados.CNPJ.empty();
    }
    void ListaCertificadosWindows(IKovrCombo&) override {}
    bool EnviaEmail(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&,
                    const std::vector<std::string>&, std::string&) override {
        return false;
    }
    bool TestaEmail(std::string&) override { return false; }
};

// notAfter of the certificate in the PKCS#12 file as the openssl command reads it, in
// local time.
TDateTime VencimentoPeloOpenssl(const std::string& pfx) {
    // The expected date comes from a separate program, so the signing library is not checked
    // against itself. The first run turns the PKCS#12 file into PEM text, which the second takes
    // on its standard input.
    platform::ProcessRequest r;
    r.programa = "openssl";
    // Leaving out keys and CA certificates matters because x509 reads the first certificate it
    // finds, which must be the holder's.
    r.argumentos = {"pkcs12", "-in", pfx, "-nokeys", "-clcerts", "-passin", "pass:senha123"};
    const auto pem = platform::RunProcess(r);
    if (pem.codigoSaida != 0) throw std::runtime_error(pem.saida);
    platform::ProcessRequest x;
    x.programa = "openssl";
    x.argumentos = {"x509", "-noout", "-enddate", "-dateopt", "iso_8601"};
    x.entrada = pem.saida;
    const auto fim = platform::RunProcess(x);
    // notAfter=2049-05-10 23:59:59Z
    const auto p = fim.saida.find("notAfter=");
    if (fim.codigoSaida != 0 || p == std::string::npos) throw std::runtime_error(fim.saida);
    std::tm t{};
    // Skips the nine characters of "notAfter=" and stops before the trailing Z.
    if (!strptime(fim.saida.c_str() + p + 9, "%Y-%m-%d %H:%M:%S", &t)) throw std::runtime_error(fim.saida);
    // The parsed time is UTC, so timegm is needed; mktime would shift it by the zone offset. The
    // local conversion can change the day: 01:00Z is 22:00 of the previous day at UTC-3, and the
    // tests compare whole days.
    return platform::FromUnixLocal(static_cast<std::int64_t>(timegm(&t)));
}

class Certificado : public ::testing::Test {
  protected:
    // The order matters: the database settings are taken from Config, so CriaConfig must come
    // before the database is created.
    void SetUp() override {
        DefineDialogos(std::make_shared<TKovrDialogosSemTela>());
        CriaKovr();
        CriaConfig();
        TKovrDB db(TKovrDB::ConfigDe(*Config));
        db.CriarBanco();
        db.VersaoFirebird();
        // The global and the fixture share one object, so the tests can read and reset its counter
        // while the window uses it.
        FscTools = servico;
    }
    void TearDown() override {
        LiberaGlobais();
        DefineDialogos(nullptr);
    }
    // What the next start reads from Config.ini.
    TDateTime VencimentoGravado() { return LeConfigIni().NFCertificadoVencimento; }
    // As a member it is constructed before SetUp and destroyed after TearDown, so the folder
    // exists for as long as the globals do.
    kovrtest::PastaTemporaria pasta;
    std::shared_ptr<CertificadosPorArquivo> servico = std::make_shared<CertificadosPorArquivo>();
};

TEST_F(Certificado, GuardaOVencimentoDoArquivoA1) {
    struct Caso {
        const char* pfx;
        const char* status;  // start of the status bar's certificate panel
    } casos[] = {
        {"empresa.pfx", "Faltam "},
        {"vencido.pfx", "Certificado VENCIDO em "},
    };
    // One window serves both cases, so the expired certificate's date has to replace the one
    // stored by the first case.
    TPrincipalView janela;
    Config->SetNFTipoCert(0);
    Config->SetNFSenhaCert("senha123");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.pfx);
        const std::string pfx = kPki + "/" + c.pfx;
        Config->SetNFCertificadoA1(pfx);
        janela.AtualizaVencimentoCertificado();
        const TDateTime esperado = VencimentoPeloOpenssl(pfx);
        // Kept as the day of the expiry.
        EXPECT_EQ(Config->GetNFCertificadoVencimento(), std::floor(esperado));
        EXPECT_EQ(VencimentoGravado(), std::floor(esperado));
        // Refreshes the status bar before its panel is read. Only the start of the text is
        // compared, since the rest depends on the date.
        janela.MostraAmbiente();
        EXPECT_TRUE(janela.TextoStatus(1).startsWith(QString::fromUtf8(c.status)))
            << janela.TextoStatus(1).toStdString();
    }
}

TEST_F(Certificado, SemSenhaSemArquivoOuDaLojaGuardaOQueHavia) {
    // A whole number, so dropping the time of day could not alter it and an exact comparison
    // holds.
    const TDateTime antes = 47000;
    struct Caso {
        const char* nome;
        int tipo;
        std::string arquivo;
        std::string senha;
        int leituras;  // reads of the certificate service
    } casos[] = {
        {"senha vazia", 0, kPki + "/empresa.pfx", "   ", 0},
        {"arquivo ausente", 0, kPki + "/nao-existe.pfx", "senha123", 0},
        {"arquivo não informado", 0, "", "senha123", 0},
        {"certificado da loja", 1, kPki + "/empresa.pfx", "senha123", 0},
        {"senha errada", 0, kPki + "/empresa.pfx", "errada", 1},
        {"arquivo que não é PKCS#12", 0, kPki + "/nao-pkcs12.pfx", "senha123", 1},
    };
    TPrincipalView janela;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Set again for each case, so a value changed by one case cannot affect the next.
        Config->SetNFCertificadoVencimento(antes);
        Config->SetNFTipoCert(c.tipo);
        Config->SetNFSenhaCert(c.senha);
        Config->SetNFCertificadoA1(c.arquivo);
        servico->leituras = 0;
        janela.AtualizaVencimentoCertificado();
        // Tells the two kinds of failure apart: 0 means the window gave up before asking the
        // service, 1 means the service tried the file and failed. Both must leave the old date in
        // memory and in Config.ini.
        EXPECT_EQ(servico->leituras, c.leituras);
        EXPECT_EQ(Config->GetNFCertificadoVencimento(), antes);
        EXPECT_EQ(VencimentoGravado(), antes);
    }
}

}  // namespace
