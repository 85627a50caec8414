// The list of one month of notes out of 100,000, and the import of 1,000 national
// NFS-e files (time per file), on a real Firebird file in a temporary data folder.
// Run with ASAN_OPTIONS=detect_leaks=0 under the sanitizers (the engine is loaded).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/foundation/notas_bench.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse_import.h"
#include "platform/DateTime.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// A data folder with a fresh database, made the working folder.
struct Pasta {
    fs::path caminho;
    fs::path anterior = fs::current_path();
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-XXXXXX").string();
        if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        caminho = modelo;
        fs::current_path(caminho);
        PreparaAmbienteFirebird();
        Config = std::make_shared<TConfig>();
        {
            TKovrDB db;
            db.CriarBanco();
            db.VersaoFirebird();
        }
        Config->CarregaConfig();
    }
    ~Pasta() {
        Config.reset();
        fs::current_path(anterior);
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
};

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void ListaDeUmMes(benchmark::State& state) {
    Pasta pasta;
    bench_foundation::InsereNotasEmOrdem(100000);
    // With state.range(0) set, one more attachment stays open during the run, as another
    // screen or thread of the program would hold; the engine then keeps the file open
    // and its page cache warm between the model's own short-lived attachments.
    std::unique_ptr<TKovrDB> aberto;
    if (state.range(0)) {
        aberto = std::make_unique<TKovrDB>();
        aberto->OpenSQL("SELECT 1 FROM RDB$DATABASE");
        aberto->Conexao().Commit();
    }
    auto modelo = CriaNFSeModel();
    std::size_t linhas = 0;
    for (auto _ : state) {
        TKovrTabela t;
        modelo->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 31));
        linhas = t.RecordCount();
        benchmark::DoNotOptimize(linhas);
    }
    state.counters["notas_no_mes"] = static_cast<double>(linhas);
}
BENCHMARK(ListaDeUmMes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ImportaArquivo(benchmark::State& state) {
    Pasta pasta;
    fs::path amostra;
    for (const auto& f : fs::directory_iterator(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional")) {
        std::string t = Le(f.path());
        if (t.find("<infNFSe") != std::string::npos && t.find("<CPF>") != std::string::npos && ErroDeXml(t).empty())
            amostra = f.path();
    }
    std::string texto = Le(amostra);
    std::string chave = texto.substr(texto.find("Id=\"NFS") + 7, 50);
    std::string cpf = texto.substr(texto.find("<CPF>") + 5, 11);
    Config->SetCPF(cpf);
    fs::path dir = pasta.caminho / "arquivos";
    fs::create_directories(dir);
    const int n = static_cast<int>(state.max_iterations);
    for (int i = 0; i < n; ++i) {
        std::string k = chave.substr(0, 41) + platform::Poem_Zeros(static_cast<std::int64_t>(i), 9);
        std::ofstream(dir / (std::to_string(i) + ".xml"), std::ios::binary) << platform::ReplaceAll(texto, chave, k);
    }
    std::unique_ptr<TKovrDB> aberto;
    if (state.range(0)) {
        aberto = std::make_unique<TKovrDB>();
        aberto->OpenSQL("SELECT 1 FROM RDB$DATABASE");
        aberto->Conexao().Commit();
    }
    auto modelo = CriaNFSeImportModel();
    int i = 0, falhas = 0;
    for (auto _ : state) {
        TRetornoImportNFSe r;
        if (!modelo->ImportarArquivo((dir / (std::to_string(i++) + ".xml")).string(), r)) ++falhas;
    }
    state.counters["falhas"] = falhas;
}
BENCHMARK(ImportaArquivo)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
