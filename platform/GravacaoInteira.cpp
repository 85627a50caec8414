#include "platform/GravacaoInteira.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace platform {

namespace {

int EscreverTudo(int fd, std::string_view dados) {
    while (!dados.empty()) {
        const ssize_t n = ::write(fd, dados.data(), dados.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        dados.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

std::string PastaDe(const std::string& caminho) {
    const auto barra = caminho.find_last_of('/');
    if (barra == std::string::npos) return ".";
    return barra == 0 ? "/" : caminho.substr(0, barra);
}

// A name beside `destino` that no other writer of this process or another one takes.
std::string NomeTemporario(const std::string& destino) {
    static std::atomic<unsigned> contador{0};
    return destino + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(contador++);
}

// Through a named temporary file renamed over the destination (replaces atomically).
int PorRenomeacao(const std::string& destino, std::string_view dados) {
    const std::string temporario = NomeTemporario(destino);
    const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return errno;
    int erro = EscreverTudo(fd, dados);
    if (::close(fd) != 0 && erro == 0) erro = errno;
    if (erro == 0 && ::rename(temporario.c_str(), destino.c_str()) != 0) erro = errno;
    if (erro != 0) ::unlink(temporario.c_str());
    return erro;
}

}  // namespace

int GravarArquivoInteiro(const std::string& destino, std::string_view dados) {
    // The usual case, a name not yet taken: the content goes to an unnamed file of the
    // folder that appears under its name only once complete (no temporary name to create,
    // rename and remove). Where the file system has no unnamed files, the rename does it.
    const int fd = ::open(PastaDe(destino).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return PorRenomeacao(destino, dados);
    int erro = EscreverTudo(fd, dados);
    if (erro == 0) {
        char proprio[64];
        std::snprintf(proprio, sizeof proprio, "/proc/self/fd/%d", fd);
        if (::linkat(AT_FDCWD, proprio, AT_FDCWD, destino.c_str(), AT_SYMLINK_FOLLOW) != 0) {
            erro = errno;
            if (erro == EEXIST) {
                // Replacing a file: linked under a temporary name, then renamed over it.
                const std::string temporario = NomeTemporario(destino);
                erro = ::linkat(AT_FDCWD, proprio, AT_FDCWD, temporario.c_str(), AT_SYMLINK_FOLLOW) == 0 ? 0 : errno;
                if (erro == 0 && ::rename(temporario.c_str(), destino.c_str()) != 0) {
                    erro = errno;
                    ::unlink(temporario.c_str());
                }
            } else if (erro == ENOENT || erro == EPERM || erro == EACCES || erro == EXDEV || erro == ENOTDIR) {
                // No /proc here, or links refused: write it again the named way.
                ::close(fd);
                return PorRenomeacao(destino, dados);
            }
        }
    }
    if (::close(fd) != 0 && erro == 0) erro = errno;
    return erro;
}

}  // namespace platform
