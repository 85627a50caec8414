/*
 * Starts real programs through RunProcess and checks the exit code, the captured output and what
 * remains afterwards: children, descriptors and the signal mask. A small helper runs shell
 * scripts, while cases that need input, a folder, variables or a callback fill in the request
 * themselves. A program that runs and fails reports a code; one that cannot be started raises an
 * exception. The last case replaces the runner behind RunProcess and has to put the normal one
 * back.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <thread>

#include "platform/Exceptions.h"
#include "platform/Process.h"

using namespace platform;

namespace {

// The script travels as one argument after -c, so only the shell interprets its quotes and
// variables.
ProcessResult Sh(const std::string& script, int timeoutMs = 0) {
    ProcessRequest r;
    r.programa = "/bin/sh";
    r.argumentos = {"-c", script};
    r.timeoutMs = timeoutMs;
    return RunProcess(r);
}

TEST(Process, ExitCodeAndMergedOutput) {
    // Death by signal is reported as 128 plus the signal number, as shells do; the script sends
    // signal 15 to its own shell.
    const std::pair<const char*, int> casos[] = {
        {"exit 0", 0}, {"exit 3", 3}, {"exit 255", 255}, {"kill -TERM $$", 128 + 15}};
    for (const auto& [script, codigo] : casos) EXPECT_EQ(Sh(script).codigoSaida, codigo) << script;
    const ProcessResult r = Sh("echo um; echo dois >&2; echo tres");
    // Error output appears between the two normal lines, so both streams must be collected
    // together in the order written.
    EXPECT_EQ(r.saida, "um\ndois\ntres\n");
    EXPECT_FALSE(r.tempoEsgotado);
}

TEST(Process, ArgumentsReachTheChildVerbatim) {
    ProcessRequest r;
    r.programa = "printf";  // looked up in PATH
    // No shell stands in between, so spaces, ';', $HOME and quotes arrive as typed, and the empty
    // argument still counts. printf repeats its format for each argument, giving five lines.
    r.argumentos = {"[%s]\\n", "a b", "x; rm -rf /", "$HOME", "'\"", ""};
    const ProcessResult res = RunProcess(r);
    EXPECT_EQ(res.codigoSaida, 0);
    EXPECT_EQ(res.saida, "[a b]\n[x; rm -rf /]\n[$HOME]\n['\"]\n[]\n");
}

TEST(Process, InputFolderAndEnvironment) {
    ProcessRequest r;
    r.programa = "/bin/cat";
    // cat writes back while it is still being fed. Sending all the input before reading any output
    // would fill both pipes and block both sides.
    r.entrada = std::string(1 << 20, 'x') + "fim";  // larger than a pipe buffer
    ProcessResult res = RunProcess(r);
    EXPECT_EQ(res.saida.size(), r.entrada.size());
    EXPECT_EQ(res.saida, r.entrada);

    // Resolves links first, because pwd in the child may print the real path.
    const auto pasta = std::filesystem::canonical(std::filesystem::temp_directory_path());
    ProcessRequest p;
    p.programa = "/bin/sh";
    p.argumentos = {"-c", "pwd; echo \"$KOVR_TESTE\"; echo \"$LC_ALL\""};
    p.pastaTrabalho = pasta.string();
    p.ambiente = {{"KOVR_TESTE", "valor com espaço"}, {"LC_ALL", "pt_BR.UTF-8"}};
    res = RunProcess(p);
    EXPECT_EQ(res.saida, pasta.string() + "\nvalor com espaço\npt_BR.UTF-8\n");
}

// A child reading a pipe that this process writes while it runs: it sees every byte and
// the end when the writer closes; a child that stops reading leaves the writer an error
// (no SIGPIPE), and a child that cannot start still takes the descriptor over.
TEST(Process, InputStreamedThroughADescriptor) {
    struct Caso {
        const char* script;
        // 3 MiB is 48 blocks of 65536 bytes, far more than a pipe normally holds, so the writer
        // notices when the reader goes away.
        std::size_t bytes;
        bool todosAceitos;
    } casos[] = {{"wc -c", 3u << 20, true}, {"head -c 10 >/dev/null; echo parou", 3u << 20, false}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.script);
        int p[2];
        // Close-on-exec keeps the write end out of the child; if the child held a copy, wc would
        // never see the end of its input.
        ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
        ProcessRequest r;
        r.programa = "/bin/sh";
        r.argumentos = {"-c", c.script};
        // RunProcess takes over the read end, so the test closes only the write end.
        r.entradaDescritor = p[0];
        ProcessResult res;
        // RunProcess returns only when the child has ended, so it needs its own thread while this
        // one writes. It starts before SIGPIPE is blocked below and so does not inherit that
        // block.
        std::thread filho([&] { res = RunProcess(r); });
        sigset_t pipe, anterior;
        sigemptyset(&pipe);
        sigaddset(&pipe, SIGPIPE);
        // With SIGPIPE blocked, writing to a pipe without a reader returns an error instead of
        // ending the test program.
        pthread_sigmask(SIG_BLOCK, &pipe, &anterior);
        const std::string bloco(65536, 'k');
        std::size_t escrito = 0;
        bool erro = false;
        while (escrito < c.bytes && !erro) {
            const ssize_t n = ::write(p[1], bloco.data(), bloco.size());
            if (n > 0)
                escrito += static_cast<std::size_t>(n);
            else
                erro = true;
        }
        ::close(p[1]);
        // Joining comes after the write end is closed: wc waits for that end, and the thread waits
        // for wc. Only then may res be read.
        filho.join();
        timespec zero{0, 0};
        // Takes any pending SIGPIPE out of the queue before the old mask returns; otherwise it
        // would be delivered at that moment.
        while (sigtimedwait(&pipe, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
        EXPECT_EQ(res.codigoSaida, 0);
        EXPECT_EQ(erro, !c.todosAceitos);
        EXPECT_EQ(res.saida, c.todosAceitos ? std::to_string(c.bytes) + "\n" : std::string("parou\n"));
    }
    int p[2];
    ASSERT_EQ(::pipe2(p, O_CLOEXEC), 0);
    ProcessRequest r;
    r.programa = "/nao/existe";
    r.entradaDescritor = p[0];
    EXPECT_THROW(RunProcess(r), EFscException);
    // F_GETFD fails on a closed descriptor, which shows that ownership passed even though nothing
    // was started.
    EXPECT_EQ(::fcntl(p[0], F_GETFD), -1);  // closed by the runner
    ::close(p[1]);
}

TEST(Process, ChildInheritsNoOtherDescriptor) {
    const int fd = ::open("/dev/null", O_RDONLY);  // no close-on-exec on purpose
    // Descriptors 0 to 2 are the child's own standard streams and would be open in any case.
    ASSERT_GE(fd, 3);
    const std::string n = std::to_string(fd);
    const ProcessResult r = Sh("if [ -e /proc/$$/fd/" + n + " ]; then echo aberto; else echo fechado; fi");
    ::close(fd);
    EXPECT_EQ(r.saida, "fechado\n");
}

TEST(Process, TimeoutKillsTheChildAndItsChildren) {
    // Whether "antes" was written before the limit depends on the machine's load;
    // what matters is that the run ends, killed, long before the script would.
    const ProcessResult r = Sh("echo antes; sleep 30; echo depois", 300);
    EXPECT_TRUE(r.tempoEsgotado);
    // Signal 9 is SIGKILL, giving 137.
    EXPECT_EQ(r.codigoSaida, 128 + 9);
    EXPECT_EQ(r.saida.find("depois"), std::string::npos);
}

TEST(Process, ProgressCallbackThatRaisesLeavesNoChildBehind) {
    // Raising at the start and after the first output: either way the child and its group
    // are killed and reaped before the error reaches the caller, and SIGPIPE is unblocked.
    for (const bool naSaida : {false, true}) {
        SCOPED_TRACE(naSaida ? "after output" : "at the start");
        ProcessRequest r;
        r.programa = "/bin/sh";
        r.argumentos = {"-c", "echo vivo; sleep 30"};
        int filho = -1;
        // Stores the pid before raising, so the checks below can ask about that child. With
        // naSaida false it raises on its first call.
        r.aoProgredir = [&](int pid, const std::string& saida) {
            filho = pid;
            if (!naSaida || !saida.empty()) throw std::runtime_error("interrompido");
        };
        EXPECT_THROW(RunProcess(r), std::runtime_error);
        ASSERT_GT(filho, 0);
        errno = 0;
        // waitpid would return 0 for a child still running and its pid for one not yet reaped; -1
        // with ECHILD means neither is left.
        EXPECT_EQ(::waitpid(filho, nullptr, WNOHANG), -1);
        EXPECT_EQ(errno, ECHILD);
        sigset_t atual;
        // With no new set given, this call only reads the current mask.
        pthread_sigmask(SIG_SETMASK, nullptr, &atual);
        EXPECT_FALSE(sigismember(&atual, SIGPIPE));
    }
}

TEST(Process, ChildThatLeavesABackgroundProcessDoesNotHang) {
    // The background sleep keeps the output pipe open; the run ends with the child.
    const ProcessResult r = Sh("sleep 3 & echo pronto");
    EXPECT_EQ(r.codigoSaida, 0);
    EXPECT_EQ(r.saida, "pronto\n");
}

TEST(Process, ProgramThatCannotStartIsAClearError) {
    const auto base = std::filesystem::temp_directory_path() / ("kovr_proc_" + std::to_string(::getpid()));
    std::filesystem::create_directories(base);
    const std::string semPermissao = (base / "sem_permissao").string(), lixo = (base / "lixo").string();
    // Both files get the same bytes: the first lacks the execute bit, the second has it but holds
    // no format the system can run.
    for (const auto& [arq, modo] : {std::pair{semPermissao, 0644}, std::pair{lixo, 0755}}) {
        FILE* f = std::fopen(arq.c_str(), "wb");
        std::fputs("\x01\x02 not a program\n", f);
        std::fclose(f);
        ::chmod(arq.c_str(), static_cast<mode_t>(modo));
    }
    // The last row names a valid program with a missing working folder, which must give the same
    // reason as a missing program.
    const std::pair<ProcessRequest, const char*> casos[] = {
        {ProcessRequest{semPermissao, {}, "", {}, "", 0}, "permissão negada"},
        {ProcessRequest{lixo, {}, "", {}, "", 0}, "não é um programa executável"},
        {ProcessRequest{"/nao/existe/gbak", {}, "", {}, "", 0}, "arquivo ou pasta não encontrado"},
        {ProcessRequest{"kovr-programa-que-nao-existe", {}, "", {}, "", 0}, "arquivo ou pasta não encontrado"},
        {ProcessRequest{"/bin/sh", {"-c", "true"}, "/nao/existe", {}, "", 0}, "arquivo ou pasta não encontrado"},
    };
    for (const auto& [req, motivo] : casos) {
        try {
            RunProcess(req);
            ADD_FAILURE() << req.programa;
        } catch (const EFscException& e) {
            const std::string m = e.what();
            // Searching backwards from position 0 can match only at the start, so this tests the
            // prefix.
            EXPECT_EQ(m.rfind("Não foi possível executar \"" + req.programa + "\": ", 0), 0u) << m;
            EXPECT_NE(m.find(motivo), std::string::npos) << m;
        }
    }
    std::filesystem::remove_all(base);
}

TEST(Process, MalformedRequestsAreRefused) {
    using namespace std::string_literals;
    // The s suffix keeps the bytes after the embedded null; the system calls would stop at it and
    // use a shorter text. A variable name containing '=' would set PATH instead of the name given,
    // and an empty name is refused too.
    const ProcessRequest casos[] = {
        {"", {}, "", {}, "", 0},
        {"/bin/echo", {"a\0b"s}, "", {}, "", 0},
        {"/bin/echo\0x"s, {}, "", {}, "", 0},
        {"/bin/echo", {}, "/tmp\0/x"s, {}, "", 0},
        {"/bin/echo", {}, "", {{"PATH=/tmp:X", "1"}}, "", 0},
        {"/bin/echo", {}, "", {{"", "1"}}, "", 0},
    };
    for (const auto& req : casos) {
        EXPECT_THROW(RunProcess(req), EFscException) << req.programa;
    }
}

TEST(Process, RunnerCanBeReplaced) {
    struct Gravador : IProcessRunner {
        std::vector<std::string> programas;
        ProcessResult Run(const ProcessRequest& req) override {
            programas.push_back(req.programa);
            return ProcessResult{0, "ok", false};
        }
    };
    // The test keeps its own share of the recorder, so the recorded names can be read after it has
    // been replaced.
    auto g = std::make_shared<Gravador>();
    SetProcessRunner(g);
    EXPECT_EQ(RunProcess(ProcessRequest{"gbak", {"-b"}, "", {}, "", 0}).saida, "ok");
    // A null runner brings back the normal one, as the real shell call at the end confirms; left
    // in place, the recorder would answer later calls.
    SetProcessRunner(nullptr);
    EXPECT_EQ(g->programas, (std::vector<std::string>{"gbak"}));
    EXPECT_EQ(Sh("echo real").saida, "real\n");
}

}  // namespace
