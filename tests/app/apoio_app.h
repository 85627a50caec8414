// What the tests that start the real executable share: a temporary folder, the program under
// test and the environment it runs in.
#pragma once

#include <stdlib.h>

#include <QProcessEnvironment>
#include <QString>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <system_error>
#include <utility>

namespace apoio_app {

// A folder of its own under the temporary folder, removed with everything in it.
class Pasta {
  public:
    explicit Pasta(const std::string& Prefixo = "kovr-app") {
        std::string modelo = (std::filesystem::temp_directory_path() / (Prefixo + "-XXXXXX")).string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        std::filesystem::remove_all(caminho, ec);
    }
    Pasta(const Pasta&) = delete;
    Pasta& operator=(const Pasta&) = delete;
    std::filesystem::path caminho;
};

// A local port where nothing listens: the publisher's download service is "offline".
inline std::string PortaFechada() { return "https://127.0.0.1:9"; }

// The program under test: the build's own, or the executable the environment variable
// KOVR_APP_BIN names (another build of it, e.g. an older commit's, to see which rows it fails).
inline QString Executavel() {
    const char* v = std::getenv("KOVR_APP_BIN");
    return QString::fromUtf8(v && *v ? v : KOVR_APP_BIN);
}

// The program's environment: its data folder, the offline download service, no leak check
// (the process loads the database engine) and the test mode.
inline QProcessEnvironment Ambiente(const std::filesystem::path& Dados, const std::string& Teste) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOVRINEX_NFSE_HOME", QString::fromStdString(Dados.string()));
    env.insert("KOVRINEX_NFSE_URL_DOWNLOAD", QString::fromStdString(PortaFechada()));
    env.insert("KOVRINEX_NFSE_TESTE", QString::fromStdString(Teste));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return env;
}

// A test's report: what it adds, printed and kept as build/artifacts/app/<nome>.txt once the
// test ends (also when it failed).
class Relatorio {
  public:
    explicit Relatorio(std::string Nome) : nome_(std::move(Nome)) {}
    virtual ~Relatorio() {
        const std::filesystem::path pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "app";
        std::error_code ec;
        std::filesystem::create_directories(pasta, ec);
        std::ofstream(pasta / (nome_ + ".txt")) << texto_;
        std::cout << texto_;
    }
    Relatorio(const Relatorio&) = delete;
    Relatorio& operator=(const Relatorio&) = delete;
    void Acrescenta(const std::string& Texto) { texto_ += Texto; }

  private:
    std::string nome_, texto_;
};

}  // namespace apoio_app
