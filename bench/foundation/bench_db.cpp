// The local backup with its verification against a bare "gbak -b" and a bare backup and
// restore of the same database (100,000 notes with two items each), and the cost of one CONFIG read with and without
// the idle attachment that keeps the file open.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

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

platform::ProcessResult Ferramenta(const std::string& programa, const std::vector<std::string>& argumentos) {
    platform::ProcessRequest req;
    req.programa = programa;
    req.argumentos = argumentos;
    TKovrSemRetencao livre;  // another process needs the file
    return platform::RunProcess(req);
}
platform::ProcessResult Gbak(const std::vector<std::string>& argumentos) {
    return Ferramenta("/usr/bin/gbak", argumentos);
}

// Per iteration, in the same run: the program's verified backup (limbo check, mend, gbak -b
// with its test restore beside it, rotation), a bare gbak -b of the same file, and that bare
// backup restored by a bare gbak -c. The counters give each time and the ratios of the
// verified backup to the bare backup, to the bare backup followed by the bare restore, and
// to the slower of those two alone. The bare gfix runs the backup makes around gbak (limbo
// transactions, mend, online) are timed too: with the slower gbak they are the floor a
// verified backup cannot go below.
void BM_BackupVerificadoContraGbak(benchmark::State& state) {
    Ambiente& a = Amb();
    double totalBackup = 0, totalB = 0, totalC = 0, totalGfix = 0;
    int n = 0;
    for (auto _ : state) {
        auto t0 = std::chrono::steady_clock::now();
        {
            TKovrDB db(a.cfg);
            db.Aguarda = [](int) {};
            db.PastaTemporaria = a.pasta;
            if (!db.BackupLocal()) state.SkipWithError("backup");
        }
        auto t1 = std::chrono::steady_clock::now();
        const std::string destino = a.pasta + "/bare.fbk", restaurado = a.pasta + "/bare.fdb";
        fs::remove(destino);
        fs::remove(restaurado);
        platform::ProcessResult b = Gbak({"-b", a.cfg.LocalBancoCompleto, destino, "-user", "SYSDBA"});
        auto t2 = std::chrono::steady_clock::now();
        platform::ProcessResult c = Gbak({"-c", destino, restaurado, "-user", "SYSDBA"});
        auto t3 = std::chrono::steady_clock::now();
        const std::string& banco = a.cfg.LocalBancoCompleto;
        Ferramenta("/usr/bin/gfix", {"-rollback", "all", banco, "-user", "SYSDBA"});
        Ferramenta("/usr/bin/gfix", {"-mend", banco, "-user", "SYSDBA"});
        Ferramenta("/usr/bin/gfix", {"-online", "-user", "SYSDBA", banco});
        auto t4 = std::chrono::steady_clock::now();
        if (b.codigoSaida != 0) state.SkipWithError(("gbak -b: " + b.saida).c_str());
        if (c.codigoSaida != 0) state.SkipWithError(("gbak -c: " + c.saida).c_str());
        state.SetIterationTime(Segundos(t1 - t0));
        totalBackup += Segundos(t1 - t0);
        totalB += Segundos(t2 - t1);
        totalC += Segundos(t3 - t2);
        totalGfix += Segundos(t4 - t3);
        ++n;
    }
    fs::remove(a.pasta + "/bare.fdb");
    state.counters["backup_s"] = totalBackup / n;
    state.counters["gbak_b_s"] = totalB / n;
    state.counters["gbak_c_s"] = totalC / n;
    state.counters["razao_b"] = totalBackup / totalB;
    state.counters["razao_b_c"] = totalBackup / (totalB + totalC);
    state.counters["gfix_s"] = totalGfix / n;
    state.counters["razao_maior"] = totalBackup / std::max(totalB, totalC);
    state.counters["razao_piso"] = totalBackup / (std::max(totalB, totalC) + totalGfix);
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
