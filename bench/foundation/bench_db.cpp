// The local backup with its verification beside the same work done by the bare tools on the
// same database (100,000 notes with two items each), the two in alternate order over the
// rounds (min and median of each); and one CONFIG read with and without the idle attachment
// that keeps the file open, and on an object already attached, each beside the same read on
// the engine's own API (batches of reads per round, both sides' values checked).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/comum/lados.h"
#include "bench/comum/lote.h"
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

platform::ProcessResult Ferramenta(const std::string& programa, const std::vector<std::string>& argumentos) {
    platform::ProcessRequest req;
    req.programa = programa;
    req.argumentos = argumentos;
    TKovrSemRetencao livre;  // another process needs the file
    return platform::RunProcess(req);
}

// Starts a tool with its standard input, output and error on the given descriptors (-1:
// inherited); the others it does not inherit (they are opened with O_CLOEXEC).
pid_t Lanca(const std::vector<std::string>& argumentos, int entrada, int saida, int erro) {
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    if (entrada >= 0) posix_spawn_file_actions_adddup2(&acoes, entrada, 0);
    if (saida >= 0) posix_spawn_file_actions_adddup2(&acoes, saida, 1);
    if (erro >= 0) posix_spawn_file_actions_adddup2(&acoes, erro, 2);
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

std::uintmax_t Tamanho(const std::string& arquivo) {
    std::error_code ec;
    const std::uintmax_t t = fs::file_size(arquivo, ec);
    return ec ? 0 : t;
}

// The verified backup done by the bare tools, step for step as the program does it: gfix
// -rollback all and gfix -mend, then gbak -b with the backup's switches writing the backup to
// its standard output, tee copying it into the backup file and into the standard input of
// gbak -c restoring it into a test database at the same time (both verbose, their listing
// into a file), the backup file flushed, the test database removed, the backup given its name
// in place of the last one, and gfix -online. Throws when a tool failed or the files are not
// there.
//
// What only the program does: gbak's -z (the version line, which gbak writes into the stream
// itself when the backup goes to its standard output), the free space check, its log file and
// keeping the last seven backups (the bare side keeps one).
void BackupBruto(const Ambiente& a) {
    const std::string& banco = a.cfg.LocalBancoCompleto;
    const std::string parcial = a.pasta + "/bruto.fbk.parcial", final = a.pasta + "/bruto.fbk",
                      teste = a.pasta + "/bruto-teste.fdb", listagem = a.pasta + "/bruto.log";
    // A database already online makes gfix -online fail with that reason, which the program
    // takes as done.
    auto gfix = [&](const std::vector<std::string>& argumentos) {
        const auto r = Ferramenta("/usr/bin/gfix", argumentos);
        if (r.codigoSaida != 0 && r.saida.find("shutdown mode is invalid") == std::string::npos)
            throw std::runtime_error("gfix " + argumentos.front() + ": " + r.saida);
    };
    gfix({"-rollback", "all", banco, "-user", "SYSDBA"});
    gfix({"-mend", banco, "-user", "SYSDBA"});
    {
        TKovrSemRetencao livre;  // the tools need the file
        int doBackup[2], paraRestauro[2];
        if (::pipe2(doBackup, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
        if (::pipe2(paraRestauro, O_CLOEXEC) != 0) {
            ::close(doBackup[0]);
            ::close(doBackup[1]);
            throw std::runtime_error("pipe");
        }
        const int log = ::open(listagem.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const pid_t b = Lanca({"/usr/bin/gbak", "-b", "-v", "-l", "-g", "-t", banco, "stdout", "-user", "SYSDBA"}, -1,
                              doBackup[1], log);
        const pid_t t = Lanca({"/usr/bin/tee", parcial}, doBackup[0], paraRestauro[1], -1);
        const pid_t c =
            Lanca({"/usr/bin/gbak", "-c", "-v", "stdin", teste, "-user", "SYSDBA"}, paraRestauro[0], log, log);
        for (int d : {doBackup[0], doBackup[1], paraRestauro[0], paraRestauro[1]}) ::close(d);
        const int rb = Espera(b), rt = Espera(t), rc = Espera(c);
        if (log >= 0) ::close(log);
        if (rb != 0 || rt != 0 || rc != 0)
            throw std::runtime_error("gbak -b | tee | gbak -c: " + std::to_string(rb) + ", " + std::to_string(rt) +
                                     ", " + std::to_string(rc));
    }
    const int fd = ::open(parcial.c_str(), O_RDONLY | O_CLOEXEC);
    const bool gravado = fd >= 0 && ::fsync(fd) == 0;
    if (fd >= 0) ::close(fd);
    if (!gravado || Tamanho(parcial) < 512 || Tamanho(teste) < 512)
        throw std::runtime_error("o backup direto ou o seu restore de teste não foi gravado");
    fs::remove(teste);
    fs::rename(parcial, final);
    gfix({"-online", "-user", "SYSDBA", banco});
}

// Per round, in alternate order: the program's verified backup (limbo check, mend, gbak -b
// streamed into the backup file and into its test restore, rotation, online) and the same by
// the bare tools (BackupBruto). The time is the program's; the tools are other processes, so
// only wall time is compared.
void BM_BackupVerificadoContraGbak(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        kovr_bench::Comparacao c;
        for (auto _ : state) {
            const auto m = c.Rodada(
                [&] {
                    TKovrDB db(a.cfg);
                    db.Aguarda = [](int) {};
                    db.PastaTemporaria = a.pasta;
                    if (!db.BackupLocal()) throw std::runtime_error("o backup falhou: " + db.MotivoFalhaBackup);
                },
                [&] { BackupBruto(a); });
            state.SetIterationTime(m.ms / 1000);
        }
        fs::remove(a.pasta + "/bruto.fbk");
        c.Relata(state, "backup", "ferramentas");
    });
}
BENCHMARK(BM_BackupVerificadoContraGbak)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// The CONFIG value every read must give.
void ConfereCNPJ(const std::string& lido) {
    if (lido != "11222333000181") throw std::runtime_error("CONFIG leu o CNPJ '" + lido + "'");
}

// The bare CONFIG read on the engine's own API, on an attachment of its own (made with the
// object, or kept for the run): a read-committed transaction that writes (the program's),
// the statement prepared, its parameter bound, the cursor opened and its row read, the
// cursor closed; per call, or, with the statement and the transaction kept (Mantem), only
// the cursor's part.
class LeituraConfigBruta : public bench_foundation::AnexoBruto {
  public:
    explicit LeituraConfigBruta(const std::string& banco) : AnexoBruto(banco) {}
    ~LeituraConfigBruta() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Solta(st);
        st.dispose();
    }

    // One read from the start: transaction, statement, cursor, all freed, rolled back.
    std::string Le(const std::string& campo) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        try {
            Prepara(st);
            std::string v = Cursor(st, campo);
            Solta(st);
            st.dispose();
            return v;
        } catch (const Firebird::FbException& e) {
            throw Falha(st, e);
        }
    }

    // A read on the transaction and statement of the previous one (prepared at the first).
    std::string LeMantendo(const std::string& campo) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        try {
            if (!stmt_) Prepara(st);
            std::string v = Cursor(st, campo);
            st.dispose();
            return v;
        } catch (const Firebird::FbException& e) {
            throw Falha(st, e);
        }
    }

  private:
    void Prepara(Firebird::ThrowStatusWrapper& st) {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
        tra_ = att_->startTransaction(&st, sizeof tpb, tpb);
        stmt_ = att_->prepare(&st, tra_, 0, "SELECT VALOR FROM CONFIG WHERE CAMPO = ?", SQL_DIALECT_V6,
                              Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        entrada_ = stmt_->getInputMetadata(&st);
        saida_ = stmt_->getOutputMetadata(&st);
        in_.assign(entrada_->getMessageLength(&st), 0);
        out_.assign(saida_->getMessageLength(&st), 0);
    }

    std::string Cursor(Firebird::ThrowStatusWrapper& st, const std::string& campo) {
        const std::uint16_t n = static_cast<std::uint16_t>(campo.size());
        std::memcpy(in_.data() + entrada_->getOffset(&st, 0), &n, sizeof n);
        std::memcpy(in_.data() + entrada_->getOffset(&st, 0) + 2, campo.data(), n);
        *reinterpret_cast<short*>(in_.data() + entrada_->getNullOffset(&st, 0)) = 0;
        Firebird::IResultSet* rs = stmt_->openCursor(&st, tra_, entrada_, in_.data(), saida_, 0);
        std::string v;
        if (rs->fetchNext(&st, out_.data()) == Firebird::IStatus::RESULT_OK &&
            !*reinterpret_cast<const short*>(out_.data() + saida_->getNullOffset(&st, 0))) {
            std::uint16_t t;
            const unsigned char* c = out_.data() + saida_->getOffset(&st, 0);
            std::memcpy(&t, c, sizeof t);
            v.assign(reinterpret_cast<const char*>(c) + 2, t);
        }
        rs->close(&st);
        return v;
    }

    // Frees the statement and rolls the transaction back, as a data-access object ends.
    void Solta(Firebird::ThrowStatusWrapper& st) {
        if (entrada_) entrada_->release();
        if (saida_) saida_->release();
        entrada_ = saida_ = nullptr;
        try {
            if (stmt_) stmt_->free(&st);
            stmt_ = nullptr;
            if (tra_) tra_->rollback(&st);
            tra_ = nullptr;
        } catch (const Firebird::FbException&) {
            if (stmt_) stmt_->release();
            if (tra_) tra_->release();
            stmt_ = nullptr;
            tra_ = nullptr;
        }
    }

    std::runtime_error Falha(Firebird::ThrowStatusWrapper& st, const Firebird::FbException& e) {
        char texto[512];
        master_->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
        Solta(st);
        st.dispose();
        return std::runtime_error(std::string("leitura bruta do CONFIG: ") + texto);
    }

    Firebird::ITransaction* tra_ = nullptr;
    Firebird::IStatement* stmt_ = nullptr;
    Firebird::IMessageMetadata *entrada_ = nullptr, *saida_ = nullptr;
    std::vector<unsigned char> in_, out_;
};

// The CONFIG reads of one round, on each side.
constexpr int kLeiturasPorRodada = 200;

// One CONFIG read as the program does it: a new database object, the read, the object freed.
// The process keeps an idle attachment to the file, which the new object takes over (no
// attach: a transaction, the statement prepared, read, freed, rolled back). The bare side
// reads the same on an attachment of its own kept for the run, each read from its own
// transaction and statement to the rollback.
void BM_LeituraConfigObjetoNovo(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        {
            TKovrDB db(a.cfg);  // the first object after a tool run opens the file again
            ConfereCNPJ(db.getConfig("CNPJ"));
        }
        LeituraConfigBruta bruta(a.cfg.LocalBancoCompleto);
        kovr_bench::ComparaEmLote(
            state, kLeiturasPorRodada,
            [&](int) {
                TKovrDB db(a.cfg);
                return db.getConfig("CNPJ");
            },
            [&](int) { return bruta.Le("CNPJ"); }, "bruto", true);
        ConfereCNPJ(bruta.Le("CNPJ"));
    });
}
BENCHMARK(BM_LeituraConfigObjetoNovo)->UseManualTime()->Iterations(51)->Unit(benchmark::kMillisecond);

// The same without the idle attachment (as while a Firebird tool runs): the engine opens
// and closes the file for every database object. The bare side attaches for each read and
// detaches after it, with no other attachment open either.
void BM_LeituraConfigObjetoNovoSemRetencao(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        TKovrSemRetencao semRetencao;
        kovr_bench::ComparaEmLote(
            state, kLeiturasPorRodada / 10,
            [&](int) {
                TKovrDB db(a.cfg);
                return db.getConfig("CNPJ");
            },
            [&](int) { return LeituraConfigBruta(a.cfg.LocalBancoCompleto).Le("CNPJ"); }, "bruto", true);
        TKovrDB db(a.cfg);
        ConfereCNPJ(db.getConfig("CNPJ"));
    });
}
BENCHMARK(BM_LeituraConfigObjetoNovoSemRetencao)->UseManualTime()->Iterations(21)->Unit(benchmark::kMillisecond);

// One CONFIG read on an object already attached: the program keeps the statement prepared
// and the transaction the first read started, so each read runs the cursor alone; the bare
// side keeps its statement and transaction the same way.
void BM_LeituraConfigMesmaConexao(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        TKovrDB db(a.cfg);
        LeituraConfigBruta bruta(a.cfg.LocalBancoCompleto);
        ConfereCNPJ(db.getConfig("CNPJ"));
        ConfereCNPJ(bruta.LeMantendo("CNPJ"));
        kovr_bench::ComparaEmLote(
            state, kLeiturasPorRodada * 5, [&](int) { return db.getConfig("CNPJ"); },
            [&](int) { return bruta.LeMantendo("CNPJ"); }, "bruto", true);
    });
}
BENCHMARK(BM_LeituraConfigMesmaConexao)->UseManualTime()->Iterations(51)->Unit(benchmark::kMillisecond);

}  // namespace
