// The walk-through and the screenshots run on a display of their own: Xvfb started for the
// run (its display number read back through -displayfd) when it is installed, else offscreen.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/ui/view_principal.h"

// The embedded engine's exit handlers crash LeakSanitizer: this program turns it off (weak:
// the workflow tests' ground says the same).
extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return 1; }

namespace {

pid_t IniciaXvfb() {
    if (!std::filesystem::exists("/usr/bin/Xvfb")) return -1;
    int fd[2];
    if (pipe(fd) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        // The server dies with this program, and never holds its output open: a test run that
        // ends badly must not leave ctest waiting on a pipe.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int nulo = open("/dev/null", O_RDWR);
        if (nulo >= 0) {
            dup2(nulo, STDIN_FILENO);
            dup2(nulo, STDOUT_FILENO);
            dup2(nulo, STDERR_FILENO);
        }
        close(fd[0]);
        const std::string saida = std::to_string(fd[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", saida.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(fd[1]);
    // The server writes the number and the line end apart: the pipe stays open until the
    // whole line is read (closed earlier, the second write fails and the server quits).
    std::string numero;
    char c = 0;
    while (pid > 0 && numero.size() < 16) {
        const ssize_t n = read(fd[0], &c, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        numero.push_back(c);
    }
    close(fd[0]);
    if (c != '\n' || numero.empty()) {
        if (pid > 0) kill(pid, SIGTERM);
        return -1;
    }
    setenv("DISPLAY", (":" + numero).c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    return pid;
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    pid_t xvfb = -1;
    // Listing the tests (at build time) needs no display.
    if (!::testing::GTEST_FLAG(list_tests)) xvfb = IniciaXvfb();
    if (xvfb < 0) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    int r = 0;
    {
        foundation::ui::TAplicacao app(argc, argv);
        r = RUN_ALL_TESTS();
    }
    if (xvfb > 0) {
        kill(xvfb, SIGTERM);
        waitpid(xvfb, nullptr, 0);
    }
    return r;
}
