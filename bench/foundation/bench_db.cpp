// The local backup with its verification against a bare "gbak -b" of the same database
// (100,000 notes with two items each), and the cost of one CONFIG read with and without
// the idle attachment that keeps the file open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "bench/foundation/notas_bench.h"
#include "foundation/KovrDB.h"
#include "platform/Money.h"
#include "platform/Process.h"

extern "C" int __lsan_is_turned_off() { return 1; }

using namespace foundation;
namespace fs = std::filesystem;

namespace {

constexpr int kNotas = 100000;

struct Ambiente {
    std::string pasta;
    TKovrDBConfig cfg;
    Ambiente() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-db-XXXXXX").string();
        pasta = mkdtemp(modelo.data());
        fs::current_path(pasta);
        cfg.LocalBanco = "./DB.fdb";
        cfg.LocalBancoCompleto = pasta + "/DB.fdb";
        cfg.UsuarioBanco = "SYSDBA";
        cfg.LocalBackup = "./bkp";
        TKovrDB db(cfg);
        db.CriarBanco();
        db.VersaoFirebird();
        db.setConfig("CNPJ", "11222333000181");
        bench_foundation::InsereNotas(db, kNotas);
    }
    ~Ambiente() {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(pasta, ec);
    }
};

Ambiente& Amb() {
    static Ambiente a;
    return a;
}

double Segundos(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Per iteration: the program's backup (limbo check, mend, gbak -b, test restore, rotation)
// and a bare gbak -b of the same file; the counters give both and their ratio.
void BM_BackupVerificadoContraGbak(benchmark::State& state) {
    Ambiente& a = Amb();
    double totalBackup = 0, totalGbak = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            TKovrDB db(a.cfg);
            db.Aguarda = [](int) {};
            db.BackupLocal();
        }
        auto t1 = std::chrono::steady_clock::now();
        platform::ProcessRequest req;
        req.programa = "/usr/bin/gbak";
        std::string destino = a.pasta + "/bare.fbk";
        fs::remove(destino);
        req.argumentos = {"-b", a.cfg.LocalBancoCompleto, destino, "-user", "SYSDBA"};
        platform::ProcessResult r;
        {
            TKovrSemRetencao livre;  // another process needs the file
            r = platform::RunProcess(req);
        }
        auto t2 = std::chrono::steady_clock::now();
        if (r.codigoSaida != 0) state.SkipWithError(("gbak: " + r.saida).c_str());
        state.SetIterationTime(Segundos(t1 - t0));
        totalBackup += Segundos(t1 - t0);
        totalGbak += Segundos(t2 - t1);
        ++n;
    }
    state.counters["backup_s"] = totalBackup / n;
    state.counters["gbak_b_s"] = totalGbak / n;
    state.counters["razao"] = totalBackup / totalGbak;
}
BENCHMARK(BM_BackupVerificadoContraGbak)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// One CONFIG read as the program does it: a new database object (attach), the read, free.
// The process keeps an idle attachment to the file, so the engine keeps it open.
void BM_LeituraConfigObjetoNovo(benchmark::State& state) {
    Ambiente& a = Amb();
    {
        TKovrDB db(a.cfg);  // the first object after a tool run opens the file again
        db.getConfig("CNPJ");
    }
    for (auto _ : state) {
        TKovrDB db(a.cfg);
        benchmark::DoNotOptimize(db.getConfig("CNPJ"));
    }
}
BENCHMARK(BM_LeituraConfigObjetoNovo)->Unit(benchmark::kMicrosecond);

// The same without the idle attachment (as while a Firebird tool runs): the engine opens
// and closes the file for every database object.
void BM_LeituraConfigObjetoNovoSemRetencao(benchmark::State& state) {
    Ambiente& a = Amb();
    TKovrSemRetencao semRetencao;
    for (auto _ : state) {
        TKovrDB db(a.cfg);
        benchmark::DoNotOptimize(db.getConfig("CNPJ"));
    }
}
BENCHMARK(BM_LeituraConfigObjetoNovoSemRetencao)->Unit(benchmark::kMicrosecond);

// One CONFIG read on an object already attached.
void BM_LeituraConfigMesmaConexao(benchmark::State& state) {
    Ambiente& a = Amb();
    TKovrDB db(a.cfg);
    for (auto _ : state) benchmark::DoNotOptimize(db.getConfig("CNPJ"));
}
BENCHMARK(BM_LeituraConfigMesmaConexao)->Unit(benchmark::kMicrosecond);

}  // namespace
