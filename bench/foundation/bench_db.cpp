// The local backup with its verification against the bare pipe "gbak -b | gbak -c" of the
// same database (100,000 notes with two items each), which is what the verified backup runs
// (the backup streamed into a test restore at the same time), and the cost of one CONFIG read
// with and without the idle attachment that keeps the file open.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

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

// Starts a tool with its standard input and output on the given descriptors (-1: inherited).
pid_t Lanca(const std::vector<std::string>& argumentos, int entrada, int saida, const std::vector<int>& fecha) {
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    if (entrada >= 0) posix_spawn_file_actions_adddup2(&acoes, entrada, 0);
    if (saida >= 0) posix_spawn_file_actions_adddup2(&acoes, saida, 1);
    for (int d : fecha) posix_spawn_file_actions_addclose(&acoes, d);
    std::vector<char*> argv;
    for (const auto& a : argumentos) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &acoes, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&acoes);
    return pid;
}

int Espera(pid_t pid) {
    int st = 0;
    if (pid < 0 || waitpid(pid, &st, 0) < 0) return -1;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}

// The bare pipe: gbak -b writing the backup to its standard output, straight into the
// standard input of gbak -c restoring it, both with the backup's own switches but without
// their verbose listing. True when both ended well.
bool PipeGbak(const std::string& banco, const std::string& restaurado) {
    TKovrSemRetencao livre;  // the tools need the file
    int canal[2];
    if (::pipe2(canal, O_CLOEXEC) != 0) return false;
    const pid_t b =
        Lanca({"/usr/bin/gbak", "-b", "-l", "-g", "-t", banco, "stdout", "-user", "SYSDBA"}, -1, canal[1], {canal[0]});
    const pid_t c = Lanca({"/usr/bin/gbak", "-c", "stdin", restaurado, "-user", "SYSDBA"}, canal[0], -1, {canal[1]});
    ::close(canal[0]);
    ::close(canal[1]);
    const int rb = Espera(b), rc = Espera(c);
    return rb == 0 && rc == 0;
}

// Per iteration, in the same run: the program's verified backup (limbo check, mend, gbak -b
// streamed into its test restore, rotation) and the bare pipe gbak -b | gbak -c of the same
// file. The bare gfix runs the backup makes around gbak (limbo transactions, mend, online)
// are timed too: with the bare pipe they are the floor a verified backup cannot go below.
// Both ratios are printed: "razao_pipe", the verified backup over the bare pipe alone, and
// "razao_pipe_gfix", over the bare pipe plus the gfix runs (the same work as the backup's).
void BM_BackupVerificadoContraGbak(benchmark::State& state) {
    Ambiente& a = Amb();
    double totalBackup = 0, totalPipe = 0, totalGfix = 0;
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
        const std::string restaurado = a.pasta + "/bare.fdb";
        fs::remove(restaurado);
        const bool pipe = PipeGbak(a.cfg.LocalBancoCompleto, restaurado);
        auto t2 = std::chrono::steady_clock::now();
        const std::string& banco = a.cfg.LocalBancoCompleto;
        Ferramenta("/usr/bin/gfix", {"-rollback", "all", banco, "-user", "SYSDBA"});
        Ferramenta("/usr/bin/gfix", {"-mend", banco, "-user", "SYSDBA"});
        Ferramenta("/usr/bin/gfix", {"-online", "-user", "SYSDBA", banco});
        auto t3 = std::chrono::steady_clock::now();
        if (!pipe) state.SkipWithError("gbak -b | gbak -c");
        state.SetIterationTime(Segundos(t1 - t0));
        totalBackup += Segundos(t1 - t0);
        totalPipe += Segundos(t2 - t1);
        totalGfix += Segundos(t3 - t2);
        ++n;
    }
    fs::remove(a.pasta + "/bare.fdb");
    state.counters["backup_s"] = totalBackup / n;
    state.counters["pipe_s"] = totalPipe / n;
    state.counters["gfix_s"] = totalGfix / n;
    state.counters["razao_pipe"] = totalBackup / totalPipe;
    state.counters["razao_pipe_gfix"] = totalBackup / (totalPipe + totalGfix);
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
