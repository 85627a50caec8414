/*
 * Restarts the program in two halves that run in different processes. In the old one, Reiniciar
 * starts a detached copy whose first argument carries the old process id, then queues the quit. In
 * the new one, the constructor reads that id and Loaded waits for the old process to end, killing
 * it after TempoEspera only when ForcarFechamento is set. Since the system reuses process ids, the
 * executable is compared before any wait or kill.
 */
#include "foundation/ui/libReiniciador.h"

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QMetaObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/AppFolder.h"

namespace foundation::ui {

namespace {

// Shared by all TReiniciador objects of the process: the first Loaded sets it and waits, later
// ones return at once.
std::atomic<bool> jaAguardou{false};

// Signal 0 delivers nothing and only checks the id; EPERM means the process exists but may not be
// signalled.
bool Existe(int pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// Whether the process is still running (a zombie has ended).
bool Vivo(int pid) {
    if (!Existe(pid)) return false;
    std::string stat = "/proc/" + std::to_string(pid) + "/stat";
    FILE* f = std::fopen(stat.c_str(), "re");
    if (!f) return false;
    char buf[512] = {};
    size_t n = std::fread(buf, 1, sizeof buf - 1, f);
    std::fclose(f);
    std::string s(buf, n);
    // The name in parentheses may itself hold blanks and parentheses, so the last one counts: in
    // "812 (a) b) S 1" the state is the S two characters after it.
    auto fim = s.rfind(')');
    if (fim == std::string::npos || fim + 2 >= s.size()) return true;
    const char estado = s[fim + 2];
    return estado != 'Z' && estado != 'X';
}

// Waits until pid has ended, at most ms milliseconds. True when it ended.
bool EsperaFim(int pid, int ms) {
    // The descriptor stays tied to this process even if its number is reused, and becomes readable
    // when it ends. Where the call fails, the loop below polls instead.
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    if (fd >= 0) {
        pollfd p{fd, POLLIN, 0};
        int r;
        do {
            // poll takes a negative time as no limit, so it becomes 0, a single check.
            r = ::poll(&p, 1, ms < 0 ? 0 : ms);
        } while (r < 0 && errno == EINTR);
        ::close(fd);
        return r > 0 || !Vivo(pid);
    }
    const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (Vivo(pid)) {
        if (std::chrono::steady_clock::now() >= limite) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace

// Compares device and inode, not paths, so an executable file replaced since the other process
// started counts as a different program. False also when either link cannot be read.
bool MesmoPrograma(int Pid) {
    if (Pid <= 0) return false;
    struct stat meu {
    }, outro{};
    const std::string exe = "/proc/" + std::to_string(Pid) + "/exe";
    if (::stat("/proc/self/exe", &meu) != 0 || ::stat(exe.c_str(), &outro) != 0) return false;
    return meu.st_dev == outro.st_dev && meu.st_ino == outro.st_ino;
}

bool AguardaProcessoMesmoPrograma(int Pid, int TempoEspera, bool Forcar) {
    // Waiting for this very process could only run out of time, so its own id counts as nothing to
    // wait for.
    if (Pid <= 0 || Pid == static_cast<int>(::getpid())) return true;
    if (!Vivo(Pid)) return true;
    // Another program that happens to hold the number now is neither waited for nor ended.
    if (!MesmoPrograma(Pid)) return true;
    if (EsperaFim(Pid, TempoEspera)) return true;
    if (!Forcar) return false;
    // Asked again because the number may have passed to another program during the wait.
    if (!MesmoPrograma(Pid)) return true;
    ::kill(Pid, SIGKILL);
    return EsperaFim(Pid, 5000);
}

TReiniciador::TReiniciador(QObject* owner, const QStringList& Argumentos) : QObject(owner) {
    if (Argumentos.isEmpty() && QCoreApplication::instance()) {
        argumentos_ = QCoreApplication::arguments();
        if (!argumentos_.isEmpty()) argumentos_.removeFirst();
    } else {
        argumentos_ = Argumentos;
    }
    pidPai_ = LePIDPai(argumentos_);
}

int TReiniciador::LePIDPai(const QStringList& argumentos) {
    const QString sw = QString::fromLatin1(SwitchReinicio);
    int pid = 0;
    for (const QString& a : argumentos) {
        if (!a.startsWith(sw, Qt::CaseInsensitive)) continue;
        bool ok = false;
        const int v = a.mid(sw.size()).toInt(&ok, 10);
        // A later switch replaces an earlier one even when its value is bad: 12 followed by "abc"
        // gives 0.
        pid = (ok && v > 0) ? v : 0;
    }
    return pid;
}

void TReiniciador::Loaded() {
    if (jaAguardou.exchange(true)) return;
    AguardarProcessoAnterior();
}

void TReiniciador::AguardarProcessoAnterior() {
    if (pidPai_ == 0) return;
    AguardaProcessoMesmoPrograma(pidPai_, TempoEspera, ForcarFechamento);
}

// Earlier switches are dropped so they do not pile up over restarts: process 200, itself started
// with the switch for 100 and "-x", passes on the switch for 200 and "-x".
QStringList TReiniciador::MontaParametros() const {
    QStringList r;
    r << QString::fromLatin1(SwitchReinicio) + QString::number(::getpid());
    if (RepassarParametros) {
        const QString sw = QString::fromLatin1(SwitchReinicio);
        for (const QString& a : argumentos_)
            if (!a.startsWith(sw, Qt::CaseInsensitive)) r << a;
    }
    return r;
}

QString TReiniciador::MontaParametrosTexto() const {
    QString texto;
    for (const QString& a : MontaParametros()) {
        if (!texto.isEmpty()) texto += QLatin1Char(' ');
        if (a.contains(QLatin1Char(' ')) && !a.startsWith(QLatin1Char('"')))
            texto += QLatin1Char('"') + a + QLatin1Char('"');
        else
            texto += a;
    }
    return texto;
}

bool TReiniciador::Reiniciar() {
    // Runs before the start is tried, so its effects remain on failure; ReiniciaSistema resets the
    // flags the window's hook sets here.
    if (OnAntesReiniciar) OnAntesReiniciar();
    QProcess p;
    p.setProgram(Executavel.isEmpty() ? QString::fromStdString(platform::CaminhoExecutavel()) : Executavel);
    p.setArguments(MontaParametros());
    // The new instance works in the same data folder as this one.
    const QString pasta = QDir::currentPath();
    p.setWorkingDirectory(pasta);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("KOVRINEX_NFSE_HOME"), pasta);
    p.setProcessEnvironment(env);
    p.setStandardInputFile(QProcess::nullDevice());
    if (!p.startDetached()) return false;
    // Queued, so the calling handler returns to the event loop before the application quits.
    if (auto* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    return true;
}

}  // namespace foundation::ui
