// The restarter: the parent's id from the switch, the new instance's arguments, the wait for
// a parent that is this same program, and the start of a new instance.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "foundation/ui/libReiniciador.h"
#include "platform/AppFolder.h"

using foundation::ui::AguardaProcessoMesmoPrograma;
using foundation::ui::MesmoPrograma;
using foundation::ui::TReiniciador;

namespace {

// This test program doubles as the "other instance": KOVR_TESTE_FILHO=espera waits until its
// standard input closes; KOVR_TESTE_FILHO=<file> writes its arguments and folder there.
struct ModoFilho {
    ModoFilho() {
        const char* modo = std::getenv("KOVR_TESTE_FILHO");
        if (!modo) return;
        std::string m = modo;
        if (m == "espera") {
            char c;
            while (::read(0, &c, 1) > 0) {
            }
            ::_exit(0);
        }
        std::ofstream f(m + ".tmp");
        f << QDir::currentPath().toStdString() << "\n";
        const char* home = std::getenv("KOVRINEX_NFSE_HOME");
        f << (home ? home : "") << "\n";
        std::ifstream cmd("/proc/self/cmdline", std::ios::binary);
        std::string tudo((std::istreambuf_iterator<char>(cmd)), {});
        std::stringstream ss(tudo);
        std::string arg;
        std::getline(ss, arg, '\0');  // the executable
        while (std::getline(ss, arg, '\0')) f << arg << "\n";
        f.close();
        std::rename((m + ".tmp").c_str(), m.c_str());
        ::_exit(0);
    }
} modoFilho;

struct Filho {
    pid_t pid = -1;
    int escrita = -1;
};

// Starts `programa` with its standard input on a pipe we hold.
Filho IniciaFilho(const std::string& programa, const std::vector<std::string>& args, bool espera) {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    Filho f;
    f.pid = ::fork();
    if (f.pid == 0) {
        ::dup2(fds[0], 0);
        ::close(fds[0]);
        ::close(fds[1]);
        if (espera) ::setenv("KOVR_TESTE_FILHO", "espera", 1);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(programa.c_str()));
        for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(programa.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(fds[0]);
    f.escrita = fds[1];
    return f;
}

// Blocks until the child has become a zombie (or ended), without reaping it.
void AguardaZumbi(pid_t pid) {
    siginfo_t info{};
    ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT);
}

bool TerminouSemColher(pid_t pid) {
    siginfo_t info{};
    info.si_pid = 0;
    return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid;
}

}  // namespace

TEST(Reiniciador, LeOPidDoPai) {
    struct Caso {
        QStringList args;
        int pid;
    } casos[] = {
        {{}, 0},
        {{"--outro", "x"}, 0},
        {{"--kovrinex-reinicio=1234"}, 1234},
        {{"--KOVRINEX-REINICIO=77"}, 77},
        {{"--kovrinex-reinicio=10", "a", "--kovrinex-reinicio=20"}, 20},
        {{"--kovrinex-reinicio=abc"}, 0},
        {{"--kovrinex-reinicio=10", "--kovrinex-reinicio=x"}, 0},
        {{"--kovrinex-reinicio="}, 0},
    };
    for (const auto& c : casos) EXPECT_EQ(TReiniciador::LePIDPai(c.args), c.pid) << c.args.join(' ').toStdString();
}

TEST(Reiniciador, MontaParametros) {
    const QString sw = "--kovrinex-reinicio=" + QString::number(::getpid());
    TReiniciador r(nullptr, {"a b", "\"c d\"", "--kovrinex-reinicio=99", "e"});
    EXPECT_EQ(r.PIDPai(), 99);
    EXPECT_EQ(r.MontaParametros(), (QStringList{sw, "a b", "\"c d\"", "e"}));
    EXPECT_EQ(r.MontaParametrosTexto(), sw + " \"a b\" \"c d\" e");
    r.RepassarParametros = false;
    EXPECT_EQ(r.MontaParametros(), QStringList{sw});
}

TEST(Reiniciador, SemSwitchNaoEspera) {
    TReiniciador r(nullptr, {"qualquer"});
    EXPECT_EQ(r.PIDPai(), 0);
    r.AguardarProcessoAnterior();  // returns at once: nothing to wait for
    SUCCEED();
}

TEST(Reiniciador, EsperaOPaiQueEhEsteProgramaTerminar) {
    Filho f = IniciaFilho(platform::CaminhoExecutavel(), {}, true);
    ASSERT_GT(f.pid, 0);
    // The child runs this same program once exec is done; wait for it to be visible as such.
    while (!MesmoPrograma(f.pid)) std::this_thread::yield();
    std::thread fecha([&] { ::close(f.escrita); });
    TReiniciador r(nullptr, {"--kovrinex-reinicio=" + QString::number(f.pid)});
    r.TempoEspera = 600000;
    r.AguardarProcessoAnterior();
    fecha.join();
    EXPECT_TRUE(TerminouSemColher(f.pid));
    int st = 0;
    ASSERT_EQ(::waitpid(f.pid, &st, 0), f.pid);
    EXPECT_TRUE(WIFEXITED(st));
    // Its id no longer names a running process: the next wait goes on at once.
    EXPECT_TRUE(AguardaProcessoMesmoPrograma(f.pid, 600000, false));
}

TEST(Reiniciador, ForcarFechamentoEncerraOPai) {
    Filho f = IniciaFilho(platform::CaminhoExecutavel(), {}, true);
    while (!MesmoPrograma(f.pid)) std::this_thread::yield();
    EXPECT_TRUE(AguardaProcessoMesmoPrograma(f.pid, 0, true));
    int st = 0;
    ASSERT_EQ(::waitpid(f.pid, &st, 0), f.pid);
    EXPECT_TRUE(WIFSIGNALED(st));
    ::close(f.escrita);
}

TEST(Reiniciador, OutroProgramaNaoEhEsperadoNemEncerrado) {
    Filho f = IniciaFilho("/bin/cat", {}, false);
    // Wait until exec replaced the forked copy of this program.
    const std::string cat = std::filesystem::canonical("/bin/cat").string();
    for (;;) {
        char buf[256] = {};
        ssize_t n = ::readlink(("/proc/" + std::to_string(f.pid) + "/exe").c_str(), buf, sizeof buf - 1);
        if (n > 0 && std::string(buf, n) == cat) break;
        std::this_thread::yield();
    }
    EXPECT_FALSE(MesmoPrograma(f.pid));
    EXPECT_TRUE(AguardaProcessoMesmoPrograma(f.pid, 600000, true));  // returns at once
    EXPECT_FALSE(TerminouSemColher(f.pid));
    ::close(f.escrita);
    AguardaZumbi(f.pid);
    int st = 0;
    ASSERT_EQ(::waitpid(f.pid, &st, 0), f.pid);
    EXPECT_TRUE(WIFEXITED(st));  // it ended on its own when its input closed
}

TEST(Reiniciador, ReiniciarIniciaNovaInstanciaComOsArgumentos) {
    QTemporaryDir pasta;
    ASSERT_TRUE(pasta.isValid());
    const QString anterior = QDir::currentPath();
    QDir::setCurrent(pasta.path());
    const std::string saida = pasta.filePath("args.txt").toStdString();
    ::setenv("KOVR_TESTE_FILHO", saida.c_str(), 1);
    bool antes = false;
    TReiniciador r(nullptr, {"a b", "--kovrinex-reinicio=5"});
    r.OnAntesReiniciar = [&] { antes = true; };
    const bool ok = r.Reiniciar();
    ::unsetenv("KOVR_TESTE_FILHO");
    QDir::setCurrent(anterior);
    ASSERT_TRUE(ok);
    EXPECT_TRUE(antes);
    // The detached instance writes its file and ends; wait for the file.
    while (!std::ifstream(saida).good()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream f(saida);
    std::vector<std::string> linhas;
    for (std::string l; std::getline(f, l);) linhas.push_back(l);
    const std::string p = QDir(pasta.path()).canonicalPath().toStdString();
    ASSERT_EQ(linhas.size(), 4u);
    EXPECT_EQ(linhas[0], p);
    EXPECT_EQ(linhas[1], pasta.path().toStdString());
    EXPECT_EQ(linhas[2], "--kovrinex-reinicio=" + std::to_string(::getpid()));
    EXPECT_EQ(linhas[3], "a b");
}

TEST(Reiniciador, FalhaAoIniciarDevolveFalso) {
    TReiniciador r(nullptr, {});
    r.Executavel = "/nao/existe/kovrinex";
    EXPECT_FALSE(r.Reiniciar());
}
