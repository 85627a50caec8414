#include "platform/Process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include "platform/Exceptions.h"

extern char** environ;

namespace platform {

namespace {

std::int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

struct Fd {
    int fd = -1;
    ~Fd() { Close(); }
    void Close() {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
};

[[noreturn]] void Falha(const ProcessRequest& req, int erro) {
    throw EFscException("Não foi possível executar \"" + req.programa + "\": " + DescreveErroSistema(erro));
}

}  // namespace

ProcessResult PosixProcessRunner::Run(const ProcessRequest& req) {
    Fd entradaDada{req.entradaDescritor};  // ours to close, whatever happens
    if (req.programa.empty()) throw EFscException("Não foi possível executar: programa não informado");
    // A NUL byte would silently cut an argument; a '=' in a name would set another variable.
    auto temNulo = [](const std::string& s) { return s.find('\0') != std::string::npos; };
    if (temNulo(req.programa) || temNulo(req.pastaTrabalho))
        throw EFscException("Não foi possível executar \"" + req.programa.substr(0, req.programa.find('\0')) +
                            "\": caminho inválido");
    for (const auto& a : req.argumentos)
        if (temNulo(a)) throw EFscException("Não foi possível executar \"" + req.programa + "\": argumento inválido");
    for (const auto& kv : req.ambiente)
        if (kv.first.empty() || kv.first.find('=') != std::string::npos || temNulo(kv.first) || temNulo(kv.second))
            throw EFscException("Não foi possível executar \"" + req.programa + "\": variável de ambiente inválida \"" +
                                kv.first.substr(0, kv.first.find('\0')) + "\"");
    if (!req.pastaTrabalho.empty()) {
        struct stat st {};
        if (::stat(req.pastaTrabalho.c_str(), &st) != 0) Falha(req, errno);
        if (!S_ISDIR(st.st_mode)) Falha(req, ENOTDIR);
    }

    // Argument vector and environment.
    std::vector<std::string> args;
    args.push_back(req.programa);
    args.insert(args.end(), req.argumentos.begin(), req.argumentos.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string v(*e);
        const std::size_t eq = v.find('=');
        const std::string nome = v.substr(0, eq);
        bool substituido = false;
        for (const auto& kv : req.ambiente)
            if (kv.first == nome) substituido = true;
        if (!substituido) env.push_back(std::move(v));
    }
    for (const auto& kv : req.ambiente) env.push_back(kv.first + "=" + kv.second);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int saidaPipe[2], entradaPipe[2];
    if (::pipe2(saidaPipe, O_CLOEXEC) != 0) Falha(req, errno);
    Fd saidaLeitura{saidaPipe[0]}, saidaEscrita{saidaPipe[1]};
    if (::pipe2(entradaPipe, O_CLOEXEC) != 0) Falha(req, errno);
    Fd entradaLeitura{entradaPipe[0]}, entradaEscrita{entradaPipe[1]};

    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, entradaDada.fd >= 0 ? entradaDada.fd : entradaLeitura.fd, 0);
    posix_spawn_file_actions_adddup2(&acoes, saidaEscrita.fd, 1);
    posix_spawn_file_actions_adddup2(&acoes, saidaEscrita.fd, 2);
    // The child gets no other descriptor of ours (database files, the instance lock).
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
    if (!req.pastaTrabalho.empty()) posix_spawn_file_actions_addchdir_np(&acoes, req.pastaTrabalho.c_str());

    // The child gets its own process group (so a timeout kills its children too), the
    // default SIGPIPE and our signal mask without the SIGPIPE block we use while writing.
    sigset_t bloqueio, anterior;
    sigemptyset(&bloqueio);
    sigaddset(&bloqueio, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &bloqueio, &anterior);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t padrao;
    sigemptyset(&padrao);
    sigaddset(&padrao, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &padrao);
    posix_spawnattr_setsigmask(&attr, &anterior);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const bool comCaminho = req.programa.find('/') != std::string::npos;
    const int rc = comCaminho ? posix_spawn(&pid, req.programa.c_str(), &acoes, &attr, argv.data(), envp.data())
                              : posix_spawnp(&pid, req.programa.c_str(), &acoes, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    posix_spawnattr_destroy(&attr);
    auto restauraSinais = [&]() {
        // Drop a SIGPIPE raised by our writes, then restore the mask.
        timespec zero{0, 0};
        while (sigtimedwait(&bloqueio, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
    };
    if (rc != 0) {
        restauraSinais();
        Falha(req, rc);
    }
    saidaEscrita.Close();
    entradaLeitura.Close();
    // The child holds the given input now: the writer sees the end of the pipe when it goes.
    entradaDada.Close();

    ProcessResult res;
    if (req.aoProgredir) req.aoProgredir(pid, res.saida);
    std::size_t escrito = 0;
    if (req.entrada.empty() || req.entradaDescritor >= 0)
        entradaEscrita.Close();
    else
        ::fcntl(entradaEscrita.fd, F_SETFL, O_NONBLOCK);

    const std::int64_t prazo = req.timeoutMs > 0 ? MonotonicMs() + req.timeoutMs : 0;
    int status = 0;
    bool terminou = false;
    char buf[65536];
    while (true) {
        pollfd fds[2];
        nfds_t nf = 0;
        int iSaida = -1, iEntrada = -1;
        if (saidaLeitura.fd >= 0) {
            iSaida = static_cast<int>(nf);
            fds[nf++] = pollfd{saidaLeitura.fd, POLLIN, 0};
        }
        if (entradaEscrita.fd >= 0) {
            iEntrada = static_cast<int>(nf);
            fds[nf++] = pollfd{entradaEscrita.fd, POLLOUT, 0};
        }
        int espera = 50;
        if (prazo) {
            const std::int64_t resta = prazo - MonotonicMs();
            if (resta <= 0) {
                res.tempoEsgotado = true;
                break;
            }
            if (resta < espera) espera = static_cast<int>(resta);
        }
        const int pr = ::poll(nf ? fds : nullptr, nf, espera);
        if (pr < 0 && errno != EINTR) break;
        if (pr > 0) {
            if (iSaida >= 0 && (fds[iSaida].revents & (POLLIN | POLLHUP | POLLERR))) {
                const ssize_t n = ::read(saidaLeitura.fd, buf, sizeof buf);
                if (n > 0) {
                    res.saida.append(buf, static_cast<std::size_t>(n));
                    if (req.aoProgredir) req.aoProgredir(pid, res.saida);
                } else if (n == 0 || (errno != EINTR && errno != EAGAIN))
                    saidaLeitura.Close();
            }
            if (iEntrada >= 0 && (fds[iEntrada].revents & (POLLOUT | POLLERR | POLLHUP))) {
                const ssize_t n =
                    ::write(entradaEscrita.fd, req.entrada.data() + escrito, req.entrada.size() - escrito);
                if (n > 0) escrito += static_cast<std::size_t>(n);
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || escrito >= req.entrada.size())
                    entradaEscrita.Close();
            }
        }
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            terminou = true;
            if (saidaLeitura.fd >= 0) {
                // The child is gone; take what is left without waiting for its children.
                ::fcntl(saidaLeitura.fd, F_SETFL, O_NONBLOCK);
                while (true) {
                    const ssize_t n = ::read(saidaLeitura.fd, buf, sizeof buf);
                    if (n > 0)
                        res.saida.append(buf, static_cast<std::size_t>(n));
                    else
                        break;
                }
            }
            break;
        }
    }
    entradaEscrita.Close();
    if (res.tempoEsgotado) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    if (!terminou) {
        while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    restauraSinais();
    if (WIFEXITED(status))
        res.codigoSaida = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        res.codigoSaida = 128 + WTERMSIG(status);
    return res;
}

namespace {
std::mutex& RunnerMutex() {
    static std::mutex m;
    return m;
}
std::shared_ptr<IProcessRunner>& RunnerSlot() {
    static std::shared_ptr<IProcessRunner> r;
    return r;
}
}  // namespace

std::shared_ptr<IProcessRunner> GetProcessRunner() {
    std::lock_guard<std::mutex> g(RunnerMutex());
    if (!RunnerSlot()) RunnerSlot() = std::make_shared<PosixProcessRunner>();
    return RunnerSlot();
}

void SetProcessRunner(std::shared_ptr<IProcessRunner> runner) {
    std::lock_guard<std::mutex> g(RunnerMutex());
    RunnerSlot() = std::move(runner);
}

ProcessResult RunProcess(const ProcessRequest& req) { return GetProcessRunner()->Run(req); }

}  // namespace platform
