// What the tests that run the real executable over a note share: the program started in a
// data folder (in the test mode, trusting the test CA, with the environment the test gives),
// the company, a service and a draft written through the program's models while no program
// runs there, and the note read back from the database.
#pragma once

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "national/PadraoNacional_Provider.h"
#include "platform/Money.h"
#include "tests/app/apoio_app.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "tests/workflow/empresa_teste.h"
#include "workflow/KovrFsc.h"

namespace apoio_app_nota {

namespace fs = std::filesystem;

inline const std::string kPki = APP_PKI_DIR;

// Only a program or a stand-in stuck for good fails a wait: a busy machine makes them slower.
constexpr int kPacienciaMs = 600000;

// Variables the program gets on top of the test's environment; an empty value removes one.
using Variaveis = std::map<std::string, std::string>;

// The program in dados, in the test mode `teste`, trusting the test CA for its TLS servers.
inline void Inicia(QProcess& p, const fs::path& dados, const std::string& teste, const Variaveis& extra = {}) {
    QProcessEnvironment env = apoio_app::Ambiente(dados, teste);
    env.insert("KOVRINEX_NFSE_ARQUIVO_CA", QString::fromStdString(kPki + "/ca.pem"));
    for (const auto& [nome, valor] : extra) {
        if (valor.empty())
            env.remove(QString::fromStdString(nome));
        else
            env.insert(QString::fromStdString(nome), QString::fromStdString(valor));
    }
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(env);
    p.start(apoio_app::Executavel(), {});
}

struct Saida {
    bool normal = false;  // ended by itself
    int codigo = -1;
    std::string texto;  // what it wrote: the test mode's dialogs
};

// A whole run of the program (it closes by itself after its click).
inline Saida Roda(const fs::path& dados, const std::string& teste, const Variaveis& extra = {}) {
    foundation::TKovrSemRetencao livre;  // the program needs the database for itself
    QProcess p;
    Inicia(p, dados, teste, extra);
    Saida s;
    if (!p.waitForStarted(60000)) {
        s.texto = "o programa não iniciou: " + p.errorString().toStdString();
        return s;
    }
    const bool fim = p.waitForFinished(kPacienciaMs);
    if (!fim) p.kill(), p.waitForFinished(10000);
    s.normal = fim && p.exitStatus() == QProcess::NormalExit;
    s.codigo = p.exitCode();
    s.texto = p.readAll().toStdString();
    return s;
}

// The note as stored.
struct NotaGravada {
    int situacao = -1;
    int serie = 0;
    long long numero = 0;
    std::string idDps, chave, xml, evento;
};

inline NotaGravada Le(std::int32_t id) {
    NotaGravada n;
    foundation::TKovrDB db;
    db.OpenSQL("SELECT SITUACAO, SERIE_DPS, NUMERO_DPS, ID_DPS, CHAVE, XML, XML_EVENTO FROM NFSE WHERE ID = " +
               std::to_string(id));
    auto& q = db.Query();
    if (q.Eof()) return n;
    n.situacao = q.Field(0).AsInteger();
    n.serie = q.Field(1).AsInteger();
    n.numero = q.Field(2).AsInt64();
    n.idDps = q.Field(3).AsString();
    n.chave = q.Field(4).AsString();
    n.xml = q.Field(5).AsString();
    n.evento = q.Field(6).AsString();
    return n;
}

inline int NotasGravadas() {
    foundation::TKovrDB db;
    db.OpenSQL("SELECT COUNT(*) FROM NFSE");
    return db.Query().Field(0).AsInteger();
}

inline std::size_t Emissoes(const kovr_fakes::NationalApi& api) {
    std::size_t n = 0;
    for (const auto& r : api.Recebidas()) n += r.rota == kovr_fakes::RotaNacional::Emitir;
    return n;
}

template <class F>
bool Espera(F condicao) {
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPacienciaMs);
    while (!condicao()) {
        if (std::chrono::steady_clock::now() > limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// What each run of the program wrote, for the row's report in the artifacts folder.
class Relatorio : public apoio_app::Relatorio {
  public:
    explicit Relatorio(const std::string& nome) : apoio_app::Relatorio(nome) {}
    void Passo(const std::string& passo, const std::string& saida) { Acrescenta("== " + passo + "\n" + saida + "\n"); }
};

// A test over one data folder the program made at its first start: the test process writes
// the company, a service and a draft into it through the program's models, and reads it back,
// only while no program runs on it.
class ProgramaComNota : public ::testing::Test {
  protected:
    apoio_app::Pasta t_{"kovr-app-nota"};
    fs::path dados_ = t_.caminho / "nfse";
    fs::path anterior_ = fs::current_path();
    std::unique_ptr<kovr_fakes::NationalApi> api_;

    void TearDown() override {
        foundation::LiberaRetencao();
        foundation::Kovr.reset();
        foundation::Config.reset();
        foundation::DefineDialogos(nullptr);
        fs::current_path(anterior_);
        api_.reset();
    }

    // The company of the test certificate (in production, or in restricted production), a
    // service and a draft with one item of three units at Unitario, written through the
    // program's models into the data folder; the services file points at the stand-in, which
    // works in the same environment. The draft's ID.
    std::int32_t Prepara(platform::Currency Unitario = platform::Currency::FromInt(500), bool Producao = true) {
        auto config = kovr_fakes::ConfigDoPki(kPki);
        config.producaoRestrita = !Producao;
        api_ = std::make_unique<kovr_fakes::NationalApi>(config);
        fs::current_path(dados_);
        // The stand-in's authorities as the data folder's set: the program keeps a set it finds.
        empresa_teste::InstalaAutoridadesDoServico(kPki);
        // The program's lock folder, so that the engine of this process and the program's agree.
        foundation::DefinePastaTravasFirebird((dados_ / "travas").string());
        foundation::DefineDialogos(std::make_shared<foundation::TKovrDialogosSemTela>());
        foundation::Config = std::make_shared<foundation::TConfig>();
        foundation::Kovr = std::make_shared<foundation::TKovr>(dados_.string());
        auto& c = *foundation::Config;
        c.CarregaConfig();
        empresa_teste::DadosDaEmpresa(c, kPki);
        c.SetNFAmbienteProducao(Producao);
        national::RegistrarProvedorNacional();
        workflow::RegistraFerramentas();
        const std::int32_t servico = empresa_teste::ServicoDosItens();
        auto m = foundation::CriaNFSeModel();
        auto n = m->novo();
        n->SetDiscriminacao("SUPORTE MENSAL");
        std::int32_t id = 0;
        EXPECT_TRUE(m->acao(foundation::TAcao::Incluir).entidade(n).salvar(id));
        EXPECT_TRUE(foundation::CriaNFSeItemModel()->adiciona(id, servico, "SUPORTE", platform::Currency::FromInt(3),
                                                              Unitario, platform::Currency()));
        std::ofstream(dados_ / "FscNFSeXServicos.ini", std::ios::binary | std::ios::trunc)
            << kovr_fakes::ServicosIniNacional(*api_, std::to_string(empresa_teste::CodMunicEmpresa));
        return id;
    }
};

}  // namespace apoio_app_nota
