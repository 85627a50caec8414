#pragma once
// A real database for the model tests: each test gets its own data folder (made the
// working folder), a Config.ini, a fresh Firebird file with the program's schema, the
// company's settings, and a recorder in place of the dialogs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"

// The embedded engine's exit handlers crash LeakSanitizer, and the environment of the
// test run may not reach every process that loads it: these programs turn it off.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace apoio {

// Keeps every message the models show; answers every question with "no".
class Gravador : public foundation::TKovrDialogosSemTela {
  public:
    struct Mensagem {
        std::string Legenda, Titulo, Texto;
    };
    std::vector<Mensagem> Mensagens;

    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  foundation::TIconeDialogo) override {
        Mensagens.push_back({Legenda, Titulo, Texto});
    }

    // The text of the only message shown since the last call ("" when none).
    std::string Ultima() {
        std::string t = Mensagens.empty() ? std::string() : Mensagens.back().Texto;
        Mensagens.clear();
        return t;
    }
};

class BancoTeste : public ::testing::Test {
  protected:
    std::filesystem::path pasta_;
    std::filesystem::path anterior_;
    std::shared_ptr<Gravador> dialogos_ = std::make_shared<Gravador>();

    // The company of the tests: Curitiba, a valid CNPJ.
    static constexpr const char* CNPJEmpresa = "11222333000181";
    static constexpr int CodMunicEmpresa = 4106902;

    void SetUp() override {
        anterior_ = std::filesystem::current_path();
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-models-XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta_ = modelo;
        std::filesystem::current_path(pasta_);
        foundation::PreparaAmbienteFirebird();
        foundation::Config = std::make_shared<foundation::TConfig>();
        {
            foundation::TKovrDB db;
            db.CriarBanco();
            db.VersaoFirebird();
        }
        foundation::Config->CarregaConfig();
        foundation::Config->SetCNPJ(CNPJEmpresa);
        foundation::Config->SetCodMunic(CodMunicEmpresa);
        foundation::Config->SetMunicipio("CURITIBA");
        foundation::Config->SetUF("PR");
        foundation::DefineDialogos(dialogos_);
    }

    void TearDown() override {
        foundation::DefineDialogos(nullptr);
        foundation::Config.reset();
        std::filesystem::current_path(anterior_);
        std::error_code ec;
        std::filesystem::remove_all(pasta_, ec);
    }

    // One statement, committed.
    static void Executa(const std::string& sql) {
        foundation::TKovrDB db;
        db.ExecuteSQL(sql, true);
    }
    // The first column of the first row as text ("" when there is no row).
    static std::string Valor(const std::string& sql) {
        foundation::TKovrDB db;
        db.OpenSQL(sql);
        auto& q = db.Query();
        return q.IsEmpty() ? std::string() : q.Field(0).AsString();
    }
    static std::string Contador() { return Valor("SELECT VALOR FROM CONFIG WHERE CAMPO = 'NF_NUMERO_NFSE'"); }
};

}  // namespace apoio
