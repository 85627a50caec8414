// The ground of the workflow tests: a data folder of its own (made the working folder), a
// real Firebird database with the program's schema, the company of the test PKI's
// certificate (CNPJ 11905971000105, Rio de Janeiro) in production, the workflow's tool
// objects registered with the foundation, the test CA trusted for TLS and a recorder in
// place of the dialogs.
#pragma once

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "empresa_teste.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrInterfaceData.h"
#include "foundation/KovrTools.h"
#include "national/PadraoNacional_Provider.h"
#include "platform/DateTime.h"
#include "platform/Process.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrNFSe.h"
#include "workflow/KovrServicosExternos.h"

// The embedded engine's exit handlers crash LeakSanitizer: these programs turn it off.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace apoio_workflow {

using empresa_teste::PreparaEmpresa;

namespace fs = std::filesystem;

const std::string kPki = WORKFLOW_PKI_DIR;
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01";

inline std::string Ler(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void Gravar(const fs::path& arquivo, const std::string& texto) {
    if (arquivo.has_parent_path()) fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
}

// A checking tool with its argument vector, never a shell.
inline platform::ProcessResult Rodar(const std::string& programa, std::vector<std::string> argumentos) {
    platform::ProcessRequest r;
    r.programa = programa;
    r.argumentos = std::move(argumentos);
    r.timeoutMs = 60000;
    return platform::RunProcess(r);
}

// The folder the workflow tests leave their documents in, with the test CA beside them as
// test-ca.pem (copied under a name of its own, then renamed: other test processes read it).
inline fs::path PastaArtefatos() {
    auto p = fs::path(KOVR_ARTIFACTS_DIR) / "workflow";
    fs::create_directories(p);
    const fs::path temp = p / ("test-ca.pem." + std::to_string(::getpid()));
    fs::copy_file(fs::path(kPki) / "ca.pem", temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, p / "test-ca.pem");
    return p;
}

// Keeps every message shown and every address opened; answers every question with "no".
class Gravador : public foundation::TKovrDialogosSemTela {
  public:
    struct Mensagem {
        std::string Legenda, Titulo, Texto;
    };
    std::vector<Mensagem> Mensagens;
    std::vector<std::string> Urls;

    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  foundation::TIconeDialogo) override {
        Mensagens.push_back({Legenda, Titulo, Texto});
    }
    // Whether the desktop has a handler for what is opened (false: none, as on a bare server).
    bool AbreUrls = true;
    // Runs as an address is opened, before it is kept (a test looks at the window then).
    std::function<void(const std::string& URL)> AoAbrir;
    bool AbreURL(const std::string& URL) override {
        if (AoAbrir) AoAbrir(URL);
        Urls.push_back(URL);
        return AbreUrls;
    }
    void Limpa() {
        Mensagens.clear();
        Urls.clear();
    }
};

class Ambiente : public ::testing::Test {
  protected:
    fs::path pasta_, anterior_;
    std::shared_ptr<Gravador> dialogos_ = std::make_shared<Gravador>();
    std::shared_ptr<platform::FixedClock> relogio_ =
        std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12));

    static constexpr const char* CNPJEmpresa = empresa_teste::CNPJEmpresa;
    static constexpr int CodMunicEmpresa = empresa_teste::CodMunicEmpresa;

    void SetUp() override {
        anterior_ = fs::current_path();
        std::string modelo = (fs::temp_directory_path() / "kovr-workflow-XXXXXX").string();
        ASSERT_NE(mkdtemp(modelo.data()), nullptr);
        pasta_ = modelo;
        fs::current_path(pasta_);
        platform::SetClock(relogio_);
        PreparaEmpresa(kPki);
        foundation::DefineDialogos(dialogos_);
    }

    void TearDown() override {
        workflow::RestauraServicosExternos();
        foundation::DefineDialogos(nullptr);
        foundation::Config.reset();
        platform::SetClock(nullptr);
        fs::current_path(anterior_);
        std::error_code ec;
        fs::remove_all(pasta_, ec);
    }

    // The national schemas where the settings put them, as the program installs them.
    static void InstalaSchemas() { foundation::TKovrApi::InstalaSchemasPadrao(); }

    // A note entity (not stored) with a value, a code and a place of service.
    static std::shared_ptr<foundation::INFSe> Nota() {
        auto n = foundation::CriaNFSe();
        n->SetSerieDPS(1);
        n->SetNumeroDPS(17);
        n->SetDataEmissao(platform::Now());
        n->SetCompetencia(platform::Date());
        n->SetCTribNac("010101");
        n->SetCTribMun("001");
        n->SetCNBS("115021000");  // the 1.01 schema requires cNBS
        n->SetValorServico(platform::Currency::FromInt(1000));
        n->SetCodMunicPrest(CodMunicEmpresa);
        n->SetMunicPrest("RIO DE JANEIRO");
        n->SetUFPrest("RJ");
        return n;
    }

    // A client with a valid CNPJ and a whole address in Niterói.
    static std::shared_ptr<foundation::ICliente> Cliente() {
        auto c = foundation::CriaCliente();
        c->SetID(2);
        c->SetCNPJ("39847728000199");
        c->SetRazao("CLIENTE & FILHOS LTDA");
        c->SetLogradouro("AV RIO BRANCO");
        c->SetNumero("123");
        c->SetBairro("CENTRO");
        c->SetCEP(24020077);
        c->SetCodMunic(3303302);
        c->SetMunicipio("NITEROI");
        c->SetUF("RJ");
        c->SetTel1("(21) 3233-2301");
        c->SetEmail("cliente@example.com");
        return c;
    }
};

}  // namespace apoio_workflow
