#pragma once
// A temporary working folder per test (the program's data folder) holding a real
// Firebird database file; the folder is removed at the end.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/KovrDB.h"
#include "platform/Resources.h"

namespace kovrtest {

class PastaTemporaria {
  public:
    PastaTemporaria() {
        // A memory file system when there is one: the engine syncs every commit to disk,
        // and the tests create many small files.
        std::filesystem::path base = std::filesystem::temp_directory_path();
        if (access("/dev/shm", W_OK) == 0) base = "/dev/shm";
        std::string modelo = (base / "kovr-db-XXXXXX").string();
        char* p = mkdtemp(modelo.data());
        if (!p) throw std::runtime_error("mkdtemp");
        pasta_ = p;
        anterior_ = std::filesystem::current_path();
        std::filesystem::current_path(pasta_);
    }
    ~PastaTemporaria() {
        std::error_code ec;
        std::filesystem::current_path(anterior_, ec);
        std::filesystem::remove_all(pasta_, ec);
    }
    const std::string& Caminho() const { return pasta_; }
    std::string Arquivo(const std::string& nome) const { return pasta_ + "/" + nome; }

  private:
    std::string pasta_;
    std::filesystem::path anterior_;
};

inline foundation::TKovrDBConfig ConfigBanco(const std::string& pasta, const std::string& nome = "DB.fdb") {
    foundation::TKovrDBConfig c;
    c.LocalBanco = "./" + nome;
    c.LocalBancoCompleto = pasta + "/" + nome;
    c.UsuarioBanco = "SYSDBA";
    c.SenhaBanco = "masterkey";
    c.LocalBackup = "./bkp";
    return c;
}

inline void Grava(const std::string& arquivo, const std::string& conteudo) {
    std::filesystem::create_directories(std::filesystem::path(arquivo).parent_path().empty()
                                            ? std::filesystem::path(".")
                                            : std::filesystem::path(arquivo).parent_path());
    std::ofstream f(arquivo, std::ios::binary | std::ios::trunc);
    f << conteudo;
}

// A database object on a new file, schema created.
class BancoTeste : public ::testing::Test {
  protected:
    PastaTemporaria pasta;
    foundation::TKovrDBConfig cfg = ConfigBanco(pasta.Caminho());
    void SetUp() override {
        foundation::TKovrDB db(cfg);
        db.CriarBanco();
        db.VersaoFirebird();
    }
    std::int64_t Conta(const std::string& sql) {
        foundation::TKovrDB db(cfg);
        db.OpenSQL(sql);
        return db.Query().Field(0).AsInt64();
    }
};

// While it lives, the program has no shipped national service list (its resource is
// empty), as a build without one: a missing data/servicos_nacional.csv then comes only
// from the server.
class SemListaEmbutida {
  public:
    SemListaEmbutida() : original_(platform::FindResource("servicos_padrao")) {
        platform::RegisterResource("servicos_padrao", "CSV", {});
    }
    ~SemListaEmbutida() {
        if (original_) platform::RegisterResource("servicos_padrao", "CSV", *original_);
    }
    SemListaEmbutida(const SemListaEmbutida&) = delete;
    SemListaEmbutida& operator=(const SemListaEmbutida&) = delete;

  private:
    std::optional<std::string_view> original_;
};

}  // namespace kovrtest
