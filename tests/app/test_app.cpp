// The program started for real, as its window (offscreen, and under Xvfb when there is
// one): what a start leaves in the data folder, a second instance, a damaged Config.ini,
// a data folder that cannot be made, closing by a signal, and a picture of the window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrTools.h"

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

// A local port where nothing listens: the publisher's download service is "offline".
std::string PortaFechada() { return "https://127.0.0.1:9"; }

// The program's environment: its data folder, the offline download service, no leak check
// (the process loads the database engine) and the test mode.
QProcessEnvironment Ambiente(const fs::path& dados, const std::string& teste) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOVRINEX_NFSE_HOME", QString::fromStdString(dados.string()));
    env.insert("KOVRINEX_NFSE_URL_DOWNLOAD", QString::fromStdString(PortaFechada()));
    env.insert("KOVRINEX_NFSE_TESTE", QString::fromStdString(teste));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return env;
}

struct Resultado {
    int codigo = -1;
    bool normal = false;  // ended by itself, not by a signal or the time limit
    std::string saida;
};

// Only a program stuck for good fails: a busy machine makes it slower, never wrong.
Resultado Espera(QProcess& p, int ms = 600000) {
    Resultado r;
    const bool fim = p.waitForFinished(ms);
    if (!fim) p.kill(), p.waitForFinished(5000);
    r.normal = fim && p.exitStatus() == QProcess::NormalExit;
    r.codigo = p.exitCode();
    r.saida = p.readAll().toStdString();
    return r;
}

void Inicia(QProcess& p, const fs::path& dados, const std::string& teste, const QStringList& programa = {}) {
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(Ambiente(dados, teste));
    if (programa.isEmpty())
        p.start(KOVR_APP_BIN, {});
    else
        p.start(programa.front(), programa.mid(1));
    ASSERT_TRUE(p.waitForStarted(10000));
}

// Starts the program in dados; it closes by itself once its start-up ended.
Resultado Executa(const fs::path& dados) {
    QProcess p;
    Inicia(p, dados, "fechar");
    return Espera(p);
}

std::string Le(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Programa, PrimeiroESegundoInicio) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    auto r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    // The data folder, its runtime file, the settings and the database.
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
    EXPECT_NE(Le(dados / "Config.ini").find("Local Banco"), std::string::npos);
    EXPECT_TRUE(fs::exists(dados / "firebird.conf"));
    EXPECT_GT(fs::file_size(dados / "DB.fdb"), 0u);
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
    // Closed by itself: no exit backup.
    EXPECT_TRUE(!fs::exists(dados / "bkp") || fs::is_empty(dados / "bkp"));

    // A second start keeps what is there (a changed runtime file is not rewritten).
    std::ofstream(dados / "firebird.conf", std::ios::app) << "# ajuste local\n";
    const std::string conf = Le(dados / "firebird.conf");
    const auto tamanhoBanco = fs::file_size(dados / "DB.fdb");
    r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(Le(dados / "firebird.conf"), conf);
    EXPECT_GE(fs::file_size(dados / "DB.fdb"), tamanhoBanco);
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
}

TEST(Programa, SegundaInstanciaNaMesmaPastaERecusadaESinalFecha) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    const fs::path outra = t.caminho / "outra";
    // The first instance stays open until it is told to close.
    QProcess primeira;
    Inicia(primeira, dados, "janela");
    // Config.ini is written after the instance took the data folder.
    QElapsedTimer desde;
    desde.start();
    while (!fs::exists(dados / "Config.ini") && !primeira.waitForFinished(100) && desde.elapsed() < 600000) {
    }
    ASSERT_TRUE(fs::exists(dados / "Config.ini")) << primeira.readAll().toStdString();

    auto r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_NE(r.saida.find("Sistema já aberto\nO sistema já está aberto nesta máquina.\nUse a janela que já está "
                           "aberta (veja na barra de tarefas)."),
              std::string::npos)
        << r.saida;

    r = Executa(outra);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
    EXPECT_TRUE(fs::exists(outra / "DB.fdb"));

    // SIGTERM closes the first one cleanly (during or after its start-up), without a backup.
    primeira.terminate();
    r = Espera(primeira);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    // Nothing of the start-up failed under the signal (the database kept its connections).
    EXPECT_EQ(r.saida.find("Erro:"), std::string::npos) << r.saida;
    EXPECT_TRUE(!fs::exists(dados / "bkp") || fs::is_empty(dados / "bkp"));
    // Released: the next start in that folder is not refused.
    r = Executa(dados);
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
}

TEST(Programa, ConfigIniDanificadoVoltaDoBackup) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    ASSERT_EQ(Executa(dados).codigo, 0);
    foundation::GravaNFSerialWindows("SERIE-9", (dados / "Config.ini").string());
    foundation::GravaNFLocalArquivos("/notas", (dados / "Config.ini").string());
    std::ofstream(dados / "Config.ini", std::ios::trunc) << "";
    auto r = Executa(dados);
    ASSERT_EQ(r.codigo, 0) << r.saida;
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
    EXPECT_EQ(foundation::LeConfigIni((dados / "Config.ini").string()).NFSerialWindows, "SERIE-9");
}

TEST(Programa, InicioImpossivelDaUmErroClaro) {
    struct Caso {
        const char* nome;
        std::function<fs::path(const fs::path&)> prepara;  // returns the data folder
    } casos[] = {
        {"pasta de dados sob um arquivo",
         [](const fs::path& t) {
             std::ofstream(t / "arquivo") << "x";
             return t / "arquivo" / "nfse";
         }},
        {"Config.ini que não se lê",
         [](const fs::path& t) {
             fs::create_directories(t / "nfse" / "Config.ini");
             return t / "nfse";
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta t;
        const fs::path dados = c.prepara(t.caminho);
        auto r = Executa(dados);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, 1) << r.saida;
        EXPECT_NE(r.saida.find("Não foi possível iniciar o Kovrinex NFS-e:\n"), std::string::npos) << r.saida;
        EXPECT_FALSE(fs::exists(dados / "DB.fdb"));
    }
}

TEST(Programa, JanelaSobXvfb) {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "Xvfb não instalado";
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    const fs::path imagem = fs::path(KOVR_ARTIFACTS_DIR) / "app" / "main-window.png";
    std::error_code ec;
    fs::remove(imagem, ec);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = Ambiente(dados, "captura:" + imagem.string());
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", KOVR_APP_BIN});
    ASSERT_TRUE(p.waitForStarted(10000));
    auto r = Espera(p);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    QImage png(QString::fromStdString(imagem.string()));
    ASSERT_FALSE(png.isNull()) << r.saida;
    EXPECT_GE(png.width(), 1000);
    EXPECT_GE(png.height(), 670);
    std::set<QRgb> cores;
    for (int y = 0; y < png.height() && cores.size() < 3; y += 7)
        for (int x = 0; x < png.width() && cores.size() < 3; x += 7) cores.insert(png.pixel(x, y));
    EXPECT_GE(cores.size(), 3u) << "a janela saiu de uma cor só";
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
