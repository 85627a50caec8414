// The program started for real: first start, a second start, a second instance.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrTools.h"
#include "platform/Process.h"

namespace fs = std::filesystem;

namespace {

class Pasta {
public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-app-XXXXXX").string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

platform::ProcessResult Inicia(const fs::path& dados) {
    platform::ProcessRequest req;
    req.programa = KOVR_APP_BIN;
    req.ambiente = {{"KOVRINEX_NFSE_HOME", dados.string()}};
    req.timeoutMs = 60000;
    return platform::RunProcess(req);
}

TEST(Programa, PrimeiroESegundoInicio) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    auto r = Inicia(dados);
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("pasta de dados " + dados.string() + " preparada, 1 arquivo de ambiente gravado, "
                           "Config.ini criado com as configurações padrão, banco de dados em " +
                           (dados / "DB.fdb").string() + "."),
              std::string::npos)
        << r.saida;
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
    EXPECT_TRUE(fs::exists(dados / "firebird.conf"));

    r = Inicia(dados);
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("0 arquivos de ambiente gravados, Config.ini lido"), std::string::npos) << r.saida;
}

TEST(Programa, SegundaInstanciaNaMesmaPastaERecusada) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    const fs::path outra = t.caminho / "outra";
    fs::create_directories(dados);
    // This test process is the running instance of `dados`.
    ASSERT_TRUE(foundation::InstanciaUnicaPasta(dados.string()));

    auto r = Inicia(dados);
    EXPECT_EQ(r.codigoSaida, 1) << r.saida;
    EXPECT_NE(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
    EXPECT_FALSE(fs::exists(dados / "Config.ini"));  // it stopped before touching the settings

    r = Inicia(outra);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_TRUE(fs::exists(outra / "Config.ini"));
}

TEST(Programa, ConfigIniDanificadoVoltaDoBackup) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    ASSERT_EQ(Inicia(dados).codigoSaida, 0);
    foundation::GravaNFSerialWindows("SERIE-9", (dados / "Config.ini").string());
    foundation::GravaNFLocalArquivos("/notas", (dados / "Config.ini").string());
    std::ofstream(dados / "Config.ini", std::ios::trunc) << "";
    auto r = Inicia(dados);
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("Config.ini lido"), std::string::npos) << r.saida;
    EXPECT_EQ(foundation::LeConfigIni((dados / "Config.ini").string()).NFSerialWindows, "SERIE-9");
}

TEST(Programa, PastaDeDadosImpossivelDaUmErroClaro) {
    Pasta t;
    std::ofstream(t.caminho / "arquivo") << "x";
    auto r = Inicia(t.caminho / "arquivo" / "nfse");
    EXPECT_EQ(r.codigoSaida, 1);
    EXPECT_NE(r.saida.find("Não foi possível iniciar o Kovrinex NFS-e"), std::string::npos) << r.saida;
}

}  // namespace
