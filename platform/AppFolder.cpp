/*
 * Picks the program's data folder from the environment, creates and enters it, and offers the
 * low-level file helpers other code builds on. PreparaPastaDados takes the path from PastaDados,
 * has CriaPastas make each level, then changes the working folder of the whole process. A relative
 * KOVRINEX_NFSE_HOME is resolved against the working folder of the moment, so callers should keep
 * the returned path rather than ask again after that change. The path functions throw on failure,
 * while the bool helpers return false and leave the reason in errno.
 */
#include "platform/AppFolder.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <cstdlib>
#include <vector>

#include "platform/Exceptions.h"

namespace platform {

namespace {

std::string Env(const char* nome) {
    const char* v = std::getenv(nome);
    // An unset variable and an empty one look the same to callers, so both fall through to the
    // next choice.
    return v ? std::string(v) : std::string();
}

std::string SemBarraFinal(std::string p) {
    while (p.size() > 1 && p.back() == '/') p.pop_back();
    return p;
}

std::string Absoluto(const std::string& p) {
    if (!p.empty() && p[0] == '/') return p;
    std::vector<char> buf(4096);
    if (!::getcwd(buf.data(), buf.size()))
        throw EFscException("Não foi possível determinar a pasta atual: " + DescreveErroSistema(errno));
    return std::string(buf.data()) + "/" + p;
}

}  // namespace

std::mutex& MutexAmbiente() {
    static std::mutex m;
    return m;
}

std::string PastaDados() {
    std::string p = Env("KOVRINEX_NFSE_HOME");
    if (p.empty()) {
        const std::string xdg = Env("XDG_DATA_HOME");
        // The XDG rules ignore a relative XDG_DATA_HOME.
        if (!xdg.empty() && xdg[0] == '/') p = SemBarraFinal(xdg) + "/kovrinex-nfse";
    }
    if (p.empty()) {
        std::string home = Env("HOME");
        if (home.empty()) {
            if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) home = pw->pw_dir;
        }
        if (home.empty()) throw EFscException("Não foi possível determinar a pasta de dados do programa");
        p = SemBarraFinal(home) + "/.local/share/kovrinex-nfse";
    }
    return SemBarraFinal(Absoluto(p));
}

std::string PreparaPastaDados() {
    const std::string pasta = PastaDados();
    if (!CriaPastas(pasta, 0700))
        throw EFscException("Não foi possível criar a pasta de dados \"" + pasta + "\": " + DescreveErroSistema(errno));
    struct stat st {};
    if (::stat(pasta.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        throw EFscException("A pasta de dados \"" + pasta + "\" não é uma pasta");
    if (::chdir(pasta.c_str()) != 0)
        throw EFscException("Não foi possível entrar na pasta de dados \"" + pasta +
                            "\": " + DescreveErroSistema(errno));
    return pasta;
}

std::string CaminhoExecutavel() {
    std::vector<char> buf(4096);
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size() - 1);
    if (n <= 0) throw EFscException("Não foi possível determinar o caminho do programa: " + DescreveErroSistema(errno));
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

std::string PastaExecutavel() {
    const std::string c = CaminhoExecutavel();
    const std::size_t p = c.rfind('/');
    return p == std::string::npos ? std::string("./") : c.substr(0, p + 1);
}

bool CriaPastas(const std::string& Pasta, unsigned Modo) {
    // Starting at 1 skips the root slash: "/a/b" tries "/a" at i = 2, then "/a/b" at i = 4.
    for (std::size_t i = 1; i <= Pasta.size(); ++i) {
        if (i != Pasta.size() && Pasta[i] != '/') continue;
        const std::string parte = Pasta.substr(0, i);
        if (::mkdir(parte.c_str(), static_cast<mode_t>(Modo)) == 0) continue;
        if (errno != EEXIST) return false;
        struct stat st {};
        // EEXIST is also given for a plain file, so the type is checked; stat follows links, so a
        // link to a folder passes.
        if (::stat(parte.c_str(), &st) != 0) return false;
        if (!S_ISDIR(st.st_mode)) {
            errno = ENOTDIR;
            return false;
        }
    }
    return true;
}

bool SincronizaPasta(const std::string& Pasta) {
    const int fd = ::open(Pasta.empty() ? "." : Pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    // Saved because close may overwrite the errno that fsync left.
    const int e = errno;
    ::close(fd);
    errno = e;
    return ok;
}

bool EscreveTudo(int fd, const void* dados, std::size_t tamanho) {
    const char* p = static_cast<const char*>(dados);
    while (tamanho > 0) {
        const ssize_t n = ::write(fd, p, tamanho);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        tamanho -= static_cast<std::size_t>(n);
    }
    return true;
}

TIdentidadeArquivo IdentidadeArquivo(const struct stat& st) {
    // The order matters: IdentidadeDuravel reads positions 3 and 5 as the seconds of modification
    // and change.
    return {static_cast<long long>(st.st_dev),          static_cast<long long>(st.st_ino),
            static_cast<long long>(st.st_size),         static_cast<long long>(st.st_mtim.tv_sec),
            static_cast<long long>(st.st_mtim.tv_nsec), static_cast<long long>(st.st_ctim.tv_sec),
            static_cast<long long>(st.st_ctim.tv_nsec)};
}

bool IdentidadeDuravel(const TIdentidadeArquivo& Identidade) {
    // With the later of the two times at 100, this is false at 102 and true from 103.
    return std::max(Identidade[3], Identidade[5]) + 2 < static_cast<long long>(std::time(nullptr));
}

}  // namespace platform
