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

// A NUL byte would silently cut an argument; a '=' in a name would set another variable.
void ValidaPedido(const ProcessRequest& req) {
    if (req.programa.empty()) throw EFscException("Não foi possível executar: programa não informado");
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
}

// The program's name followed by its arguments.
std::vector<std::string> Argumentos(const ProcessRequest& req) {
    std::vector<std::string> args;
    args.push_back(req.programa);
    args.insert(args.end(), req.argumentos.begin(), req.argumentos.end());
    return args;
}

// Our environment, with the request's variables added or replacing ours.
std::vector<std::string> Ambiente(const ProcessRequest& req) {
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
    return env;
}

// The NULL-terminated vector of pointers into the texts that posix_spawn takes.
std::vector<char*> VetorC(std::vector<std::string>& textos) {
    std::vector<char*> v;
    for (auto& t : textos) v.push_back(t.data());
    v.push_back(nullptr);
    return v;
}

// The child's output (stdout and stderr) and input pipes, both ends of each.
struct Canais {
    Fd saidaLeitura, saidaEscrita, entradaLeitura, entradaEscrita;
};

void AbreCanais(const ProcessRequest& req, Canais& c) {
    int saidaPipe[2], entradaPipe[2];
    if (::pipe2(saidaPipe, O_CLOEXEC) != 0) Falha(req, errno);
    c.saidaLeitura.fd = saidaPipe[0];
    c.saidaEscrita.fd = saidaPipe[1];
    if (::pipe2(entradaPipe, O_CLOEXEC) != 0) Falha(req, errno);
    c.entradaLeitura.fd = entradaPipe[0];
    c.entradaEscrita.fd = entradaPipe[1];
}

// SIGPIPE blocked on this thread while the child runs, so that a child that stops reading
// makes our writes fail instead of ending the program. Restaura drops a SIGPIPE raised by
// our writes, then puts the mask back.
struct SemSigpipe {
    sigset_t bloqueio, anterior;
    SemSigpipe() {
        sigemptyset(&bloqueio);
        sigaddset(&bloqueio, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &bloqueio, &anterior);
    }
    void Restaura() {
        timespec zero{0, 0};
        while (sigtimedwait(&bloqueio, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
    }
};

// Starts the child on the pipes (the given input, when there is one, as its stdin). The
// child gets no other descriptor of ours, its own process group (so a timeout kills its
// children too), the default SIGPIPE and our signal mask without the SIGPIPE block.
pid_t IniciaFilho(const ProcessRequest& req, std::vector<std::string>& args, std::vector<std::string>& env,
                  const Canais& c, int entradaDada, SemSigpipe& sinais) {
    std::vector<char*> argv = VetorC(args), envp = VetorC(env);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_adddup2(&acoes, entradaDada >= 0 ? entradaDada : c.entradaLeitura.fd, 0);
    posix_spawn_file_actions_adddup2(&acoes, c.saidaEscrita.fd, 1);
    posix_spawn_file_actions_adddup2(&acoes, c.saidaEscrita.fd, 2);
    // The child gets no other descriptor of ours (database files, the instance lock).
    posix_spawn_file_actions_addclosefrom_np(&acoes, 3);
    if (!req.pastaTrabalho.empty()) posix_spawn_file_actions_addchdir_np(&acoes, req.pastaTrabalho.c_str());

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t padrao;
    sigemptyset(&padrao);
    sigaddset(&padrao, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &padrao);
    posix_spawnattr_setsigmask(&attr, &sinais.anterior);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const bool comCaminho = req.programa.find('/') != std::string::npos;
    const int rc = comCaminho ? posix_spawn(&pid, req.programa.c_str(), &acoes, &attr, argv.data(), envp.data())
                              : posix_spawnp(&pid, req.programa.c_str(), &acoes, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&acoes);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        sinais.Restaura();
        Falha(req, rc);
    }
    return pid;
}

// How the conversation with the child ended.
struct FimDoFilho {
    int status = 0;
    bool terminou = false;  // reaped (else it timed out or polling failed)
};

// Reads what the child wrote since the last time; the output pipe closes at its end.
void LeSaida(const ProcessRequest& req, pid_t pid, Fd& saida, ProcessResult& res, char* buf, std::size_t tamanho) {
    const ssize_t n = ::read(saida.fd, buf, tamanho);
    if (n > 0) {
        res.saida.append(buf, static_cast<std::size_t>(n));
        if (req.aoProgredir) req.aoProgredir(pid, res.saida);
    } else if (n == 0 || (errno != EINTR && errno != EAGAIN))
        saida.Close();
}

// Writes what the pipe takes of the request's input; the pipe closes once all of it went
// (or the child stopped reading).
void EscreveEntrada(const ProcessRequest& req, Fd& entrada, std::size_t& escrito) {
    const ssize_t n = ::write(entrada.fd, req.entrada.data() + escrito, req.entrada.size() - escrito);
    if (n > 0) escrito += static_cast<std::size_t>(n);
    if ((n < 0 && errno != EAGAIN && errno != EINTR) || escrito >= req.entrada.size()) entrada.Close();
}

// The child is gone; takes what is left of its output without waiting for its children.
void LeResto(Fd& saida, ProcessResult& res, char* buf, std::size_t tamanho) {
    if (saida.fd < 0) return;
    ::fcntl(saida.fd, F_SETFL, O_NONBLOCK);
    while (true) {
        const ssize_t n = ::read(saida.fd, buf, tamanho);
        if (n > 0)
            res.saida.append(buf, static_cast<std::size_t>(n));
        else
            break;
    }
}

// Reads the child's output and writes its input until it ends or the time is up.
FimDoFilho Conversa(const ProcessRequest& req, pid_t pid, Canais& c, ProcessResult& res) {
    FimDoFilho fim;
    std::size_t escrito = 0;
    const std::int64_t prazo = req.timeoutMs > 0 ? MonotonicMs() + req.timeoutMs : 0;
    char buf[65536];
    while (true) {
        pollfd fds[2];
        nfds_t nf = 0;
        int iSaida = -1, iEntrada = -1;
        if (c.saidaLeitura.fd >= 0) {
            iSaida = static_cast<int>(nf);
            fds[nf++] = pollfd{c.saidaLeitura.fd, POLLIN, 0};
        }
        if (c.entradaEscrita.fd >= 0) {
            iEntrada = static_cast<int>(nf);
            fds[nf++] = pollfd{c.entradaEscrita.fd, POLLOUT, 0};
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
            if (iSaida >= 0 && (fds[iSaida].revents & (POLLIN | POLLHUP | POLLERR)))
                LeSaida(req, pid, c.saidaLeitura, res, buf, sizeof buf);
            if (iEntrada >= 0 && (fds[iEntrada].revents & (POLLOUT | POLLERR | POLLHUP)))
                EscreveEntrada(req, c.entradaEscrita, escrito);
        }
        if (::waitpid(pid, &fim.status, WNOHANG) == pid) {
            fim.terminou = true;
            LeResto(c.saidaLeitura, res, buf, sizeof buf);
            break;
        }
    }
    return fim;
}

// A child out of time is killed with its group; then it is reaped.
void EncerraFilho(pid_t pid, const ProcessResult& res, FimDoFilho& fim) {
    if (res.tempoEsgotado) {
        ::kill(-pid, SIGKILL);
        ::kill(pid, SIGKILL);
    }
    if (!fim.terminou) {
        while (::waitpid(pid, &fim.status, 0) < 0 && errno == EINTR) {
        }
    }
}

// The exit status; 128+signal for a child killed by a signal.
int CodigoSaida(int status, int semCodigo) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return semCodigo;
}

}  // namespace

ProcessResult PosixProcessRunner::Run(const ProcessRequest& req) {
    Fd entradaDada{req.entradaDescritor};  // ours to close, whatever happens
    ValidaPedido(req);
    std::vector<std::string> args = Argumentos(req);
    std::vector<std::string> env = Ambiente(req);
    Canais canais;
    AbreCanais(req, canais);
    SemSigpipe sinais;
    const pid_t pid = IniciaFilho(req, args, env, canais, entradaDada.fd, sinais);
    canais.saidaEscrita.Close();
    canais.entradaLeitura.Close();
    // The child holds the given input now: the writer sees the end of the pipe when it goes.
    entradaDada.Close();

    ProcessResult res;
    FimDoFilho fim;
    try {
        if (req.aoProgredir) req.aoProgredir(pid, res.saida);
        if (req.entrada.empty() || req.entradaDescritor >= 0)
            canais.entradaEscrita.Close();
        else
            ::fcntl(canais.entradaEscrita.fd, F_SETFL, O_NONBLOCK);
        fim = Conversa(req, pid, canais, res);
    } catch (...) {
        // The caller's progress callback raised: the child is not left running nor
        // unreaped, and the thread's signal mask comes back as it was.
        res.tempoEsgotado = true;
        EncerraFilho(pid, res, fim);
        sinais.Restaura();
        throw;
    }
    canais.entradaEscrita.Close();
    EncerraFilho(pid, res, fim);
    sinais.Restaura();
    res.codigoSaida = CodigoSaida(fim.status, res.codigoSaida);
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
