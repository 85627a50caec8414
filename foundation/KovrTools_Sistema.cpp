// The process side of the tools object: runtime files beside the data, the
// single-instance guard and the secrets kept at rest.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <vector>
#include <mutex>

#include "foundation/KovrCore.h"
#include "platform/AppFolder.h"
#include "foundation/KovrTools.h"
#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace foundation {

namespace fs = std::filesystem;
using platform::EFscException;

namespace {

std::string Erro(int e) { return platform::DescreveErroSistema(e); }

}  // namespace

void GravaArquivoInteiro(const std::string& destino, std::string_view dados, unsigned modo) {
    std::string modelo = destino + ".XXXXXX";
    int fd = ::mkstemp(modelo.data());
    if (fd < 0) throw EFscException("Não foi possível criar o arquivo " + destino + ": " + Erro(errno));
    auto falha = [&](const std::string& oque) {
        const int e = errno;
        ::close(fd);
        ::unlink(modelo.c_str());
        throw EFscException("Não foi possível " + oque + " o arquivo " + destino + ": " + Erro(e));
    };
    if (!platform::EscreveTudo(fd, dados.data(), dados.size())) falha("gravar");
    if (::fchmod(fd, static_cast<mode_t>(modo)) != 0 || ::fsync(fd) != 0) falha("gravar");
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(modelo.c_str());
        throw EFscException("Não foi possível gravar o arquivo " + destino + ": " + Erro(e));
    }
    if (::rename(modelo.c_str(), destino.c_str()) != 0) {
        const int e = errno;
        ::unlink(modelo.c_str());
        throw EFscException("Não foi possível gravar o arquivo " + destino + ": " + Erro(e));
    }
}

namespace {

// The stop of the test mode: a point of the program and what happens there.
struct TParadaDeTeste {
    std::mutex m;
    std::string ponto;
    bool morre = false;
};
TParadaDeTeste& Parada() {
    static TParadaDeTeste p;
    return p;
}

}  // namespace

bool ResumoDoArquivo(int Fd, std::string& Resumo, std::uintmax_t& Tamanho) {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    if (!ctx || EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) != 1) {
        EVP_MD_CTX_free(ctx);
        errno = ENOMEM;
        return false;
    }
    std::vector<char> buf(1 << 20);
    Tamanho = 0;
    off_t pos = 0;
    bool ok = true;
    while (true) {
        const ssize_t n = ::pread(Fd, buf.data(), buf.size(), pos);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
        pos += n;
        Tamanho += static_cast<std::uintmax_t>(n);
    }
    const int e = errno;
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (ok) ok = EVP_DigestFinal_ex(ctx, md, &tam) == 1;
    EVP_MD_CTX_free(ctx);
    if (!ok) {
        errno = e ? e : EIO;
        return false;
    }
    Resumo.assign(reinterpret_cast<const char*>(md), tam);
    return true;
}

namespace {

// Copies Origem into the new file Fd, flushes it and reads it back from the disk: true when
// what the disk holds has the size and digest of what was read from Origem (and of Esperado
// when given). errno says why otherwise (EILSEQ: the bytes read back differ).
bool CopiaEConfere(const std::string& Origem, int Fd, const TConferenciaArquivo* Esperado) {
    const int de = ::open(Origem.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (de < 0) return false;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    std::vector<char> buf(1 << 20);
    std::uintmax_t lidos = 0;
    bool primeiro = true;
    while (ok) {
        const ssize_t n = ::read(de, buf.data(), buf.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        EVP_DigestUpdate(ctx, buf.data(), static_cast<std::size_t>(n));
        lidos += static_cast<std::uintmax_t>(n);
        ok = platform::EscreveTudo(Fd, buf.data(), static_cast<std::size_t>(n));
        if (ok && primeiro) {
            primeiro = false;
            ParadaDeTeste("copia");
        }
    }
    int e = ok ? 0 : errno;
    ::close(de);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tam = 0;
    if (ok && EVP_DigestFinal_ex(ctx, md, &tam) != 1) ok = false, e = ENOMEM;
    EVP_MD_CTX_free(ctx);
    if (ok && ::fsync(Fd) != 0) ok = false, e = errno;
    if (!ok) {
        errno = e ? e : EIO;
        return false;
    }
    const std::string lido(reinterpret_cast<const char*>(md), tam);
    // What is read back comes from the disk, not from the pages just written.
    ::posix_fadvise(Fd, 0, 0, POSIX_FADV_DONTNEED);
    std::string gravado;
    std::uintmax_t tamanho = 0;
    if (!ResumoDoArquivo(Fd, gravado, tamanho)) return false;
    if (tamanho != lidos || gravado != lido ||
        (Esperado && (Esperado->Tamanho != lidos || (!Esperado->Resumo.empty() && Esperado->Resumo != lido)))) {
        errno = EILSEQ;
        return false;
    }
    return true;
}

}  // namespace

void DefineParadaDeTeste(const std::string& Ponto, bool Morre) {
    std::lock_guard<std::mutex> l(Parada().m);
    Parada().ponto = Ponto;
    Parada().morre = Morre;
}

void ParadaDeTeste(const char* Ponto) {
    bool morre = false;
    {
        std::lock_guard<std::mutex> l(Parada().m);
        if (Parada().ponto.empty() || Parada().ponto != Ponto) return;
        morre = Parada().morre;
    }
    ::kill(::getpid(), morre ? SIGKILL : SIGSTOP);
}

std::string DescreveErroDeDisco(int Erro) {
    switch (Erro) {
        case ENOTCONN:
        case ECONNABORTED:  // the FUSE process of the disk is gone
            return "o pendrive ou disco foi retirado ou desconectado";
        case ENODEV:
        case ENXIO:
        case ESHUTDOWN:
            return "o pendrive ou disco não está mais conectado";
        case EIO:
            return "erro de leitura ou gravação no disco (o pendrive ou disco pode ter sido retirado ou estar com "
                   "defeito)";
        case EROFS:
            return "o disco está somente para leitura (o sistema faz isso com um disco que apresentou erros)";
        case ENOSPC:
            return "não há espaço livre no disco";
        case EILSEQ:
            return "o que o disco guardou não é igual ao que foi gravado (o disco pode estar com defeito)";
        default:
            return platform::DescreveErroSistema(Erro);
    }
}

int RenomeiaSemSubstituir(const std::string& De, const std::string& Para) {
    if (::renameat2(AT_FDCWD, De.c_str(), AT_FDCWD, Para.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // A file system without the no-replace rename: a new link fails on an existing name.
    if (::link(De.c_str(), Para.c_str()) != 0) return errno == EEXIST ? EEXIST : ENOTSUP;
    ::unlink(De.c_str());
    return 0;
}

std::string CopiaConferidaSemSubstituir(const std::string& Origem, const std::string& Temporario,
                                        const std::function<std::string(int)>& Nome,
                                        const TConferenciaArquivo* Esperado) {
    struct stat st {};
    if (::stat(Origem.c_str(), &st) != 0)
        throw EFscException("Não foi possível ler o arquivo " + Origem + ": " + DescreveErroDeDisco(errno));
    std::string modelo = Temporario + "XXXXXX";
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0)
        throw EFscException("Não foi possível criar o arquivo " + modelo + ": " + DescreveErroDeDisco(errno));
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::flock(fd, LOCK_EX | LOCK_NB);  // another program's start leaves it alone while it is copied
    auto falha = [&](int e, const std::string& Texto) {
        ::close(fd);
        ::unlink(modelo.c_str());
        return EFscException(Texto + ": " + DescreveErroDeDisco(e));
    };
    ::fchmod(fd, st.st_mode & 0777);
    if (!CopiaEConfere(Origem, fd, Esperado)) throw falha(errno, "Não foi possível copiar " + Origem + " para " + modelo);
    // The copy is whole: it takes the first name no file holds. Without the no-replace rename
    // the name is looked at and then given; the names are this program's own (the same one
    // never runs twice on a data folder), so nothing of ours comes between the two.
    for (int n = 1; n <= 1000; ++n) {
        const std::string destino = Nome(n);
        struct stat existente {};
        if (::lstat(destino.c_str(), &existente) == 0) continue;
        if (errno != ENOENT) throw falha(errno, "Não foi possível gravar o arquivo " + destino);
        if (::rename(modelo.c_str(), destino.c_str()) != 0)
            throw falha(errno, "Não foi possível gravar o arquivo " + destino);
        ::close(fd);
        return destino;
    }
    throw falha(EEXIST, "Não foi possível gravar o arquivo " + Nome(1) + ": todos os nomes livres estão em uso");
}

std::string MoveSemSubstituir(const std::string& Origem, const std::function<std::string(int)>& Nome) {
    for (int n = 1; n <= 1000; ++n) {
        const std::string destino = Nome(n);
        const int rc = RenomeiaSemSubstituir(Origem, destino);
        if (rc == 0) return destino;
        if (rc == EEXIST) continue;
        if (rc != ENOTSUP)
            throw EFscException("Não foi possível mover o arquivo " + Origem + " para " + destino + ": " +
                                DescreveErroDeDisco(rc));
        // Nor links (FAT, most FUSE mounts and network shares): a checked copy takes the
        // name; the original goes only then.
        const std::string copia = CopiaConferidaSemSubstituir(
            Origem, (fs::path(destino).parent_path() / ("." + fs::path(destino).filename().string() + ".copia-")).string(),
            [&](int k) { return Nome(n + k - 1); }, nullptr);
        ::unlink(Origem.c_str());
        return copia;
    }
    throw EFscException("Não foi possível mover o arquivo " + Origem + ": todos os nomes livres estão em uso.");
}

// --- Runtime files ---------------------------------------------------------------------

void TKovr::ExtraiResource(const std::string& Arquivo) {
    const fs::path caminho = fs::path(pasta_) / Arquivo;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(caminho, ec))) return;  // an existing file is never replaced
    std::string nome = caminho.filename().string();
    const std::string extensao = caminho.extension().string();
    if (!extensao.empty()) nome = platform::FastStringReplace(nome, extensao, "", true);
    const auto dados = platform::FindResource(nome);
    if (!dados) {
        Aviso(platform::CabecalhoErro("TKovr", "ExtraiResource", "1590"),
              "O resource " + nome + " não foi encontrado!");
        return;
    }
    GravaArquivoInteiro(caminho.string(), *dados, 0644);
}

// --- Single-instance guard ---------------------------------------------------------------

std::string NomeMutexInstancia(const std::string& Pasta) {
    std::string p = Pasta;
    if (p.empty() || (p.back() != '/' && p.back() != '\\')) p += '/';
    std::string nome;
    for (char c : platform::Utf8Upper(p)) {
        if (c == '/' || c == '\\')
            nome += '_';
        else if (c != ':')
            nome += c;
    }
    return "KovrinexNFSe_" + nome;
}

std::string PastaPrivadaDoUsuario(const std::string& pasta, const std::string& Descricao) {
    if (::mkdir(pasta.c_str(), 0700) != 0 && errno != EEXIST)
        throw EFscException("Não foi possível criar a " + Descricao + " " + pasta + ": " + Erro(errno));
    // Opened without following a link, and judged on what was opened.
    const int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int e = errno;
        if (e == ELOOP || e == ENOTDIR)
            throw EFscException("A " + Descricao + " " + pasta +
                                " não é uma pasta (é um link ou um arquivo): remova-a e abra o sistema de novo.");
        throw EFscException("Não foi possível abrir a " + Descricao + " " + pasta + ": " + Erro(e));
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível abrir a " + Descricao + " " + pasta + ": " + Erro(e));
    }
    if (st.st_uid != ::geteuid()) {
        ::close(fd);
        throw EFscException("A " + Descricao + " " + pasta + " pertence a outro usuário (uid " +
                            std::to_string(st.st_uid) + "): remova-a e abra o sistema de novo.");
    }
    if ((st.st_mode & 07777) != 0700 && ::fchmod(fd, 0700) != 0) {
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível tornar privada a " + Descricao + " " + pasta + ": " + Erro(e));
    }
    ::close(fd);
    return pasta;
}

std::string PastaTravas(const std::string& Pasta) {
    std::error_code ec;
    fs::path absoluta = fs::absolute(Pasta.empty() ? fs::path(".") : fs::path(Pasta), ec);
    if (ec) absoluta = Pasta;
    return PastaPrivadaDoUsuario((absoluta.lexically_normal() / "travas").string(), "pasta de travas");
}

namespace {

std::mutex& MutexTravas() {
    static std::mutex m;
    return m;
}

// Lock file -> descriptor held for the life of the process.
std::map<std::string, int>& Travas() {
    static std::map<std::string, int> t;
    return t;
}

}  // namespace

bool InstanciaUnicaPasta(const std::string& Pasta) {
    std::lock_guard<std::mutex> l(MutexTravas());
    const std::string arquivo = PastaTravas(Pasta) + "/instancia.lock";
    if (Travas().count(arquivo)) return true;
    const int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw EFscException("Não foi possível criar a trava do sistema " + arquivo + ": " + Erro(errno));
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) return false;
        throw EFscException("Não foi possível travar " + arquivo + ": " + Erro(e));
    }
    Travas()[arquivo] = fd;
    return true;
}

namespace {

// The byte of the database file that its open program holds locked: far past any page the
// engine writes, in an open-file-description lock, which neither the engine's own locks of
// the file nor its closing of other descriptors of it release or meet.
constexpr off_t kByteDaTrava = off_t(1) << 40;

// The data folder (working folder) of another process that has Arquivo open; empty when
// none is seen (another user's processes are not visible).
std::string PastaDeQuemAbriu(const std::string& Arquivo) {
    std::error_code ec;
    const std::string eu = std::to_string(::getpid());
    for (fs::directory_iterator p("/proc", ec), fim; !ec && p != fim; p.increment(ec)) {
        const std::string pid = p->path().filename().string();
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == eu) continue;
        std::error_code e;
        for (fs::directory_iterator f(p->path() / "fd", e), ffim; !e && f != ffim; f.increment(e)) {
            std::error_code l;
            if (fs::read_symlink(f->path(), l) != fs::path(Arquivo) || l) continue;
            const fs::path pasta = fs::read_symlink(p->path() / "cwd", l);
            return l ? std::string() : pasta.string();
        }
    }
    return {};
}

}  // namespace

bool TravaBancoDeDados(const std::string& Banco, std::string& Outro) {
    Outro.clear();
    std::lock_guard<std::mutex> l(MutexTravas());
    std::error_code ec;
    const fs::path real = fs::canonical(Banco, ec);
    if (ec) return true;  // not there yet: created by this program
    const std::string chave = "banco:" + real.string();
    if (Travas().count(chave)) return true;
    // The engine could not write it either: it says why when it opens it.
    const int fd = ::open(real.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    struct flock f {};
    f.l_type = F_WRLCK;
    f.l_whence = SEEK_SET;
    f.l_start = kByteDaTrava;
    f.l_len = 1;
    if (::fcntl(fd, F_OFD_SETLK, &f) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EAGAIN || e == EACCES) {
            Outro = PastaDeQuemAbriu(real.string());
            return false;
        }
        return true;  // a file system without such locks: the engine's own guard remains
    }
    Travas()[chave] = fd;
    return true;
}

// --- Data folder checks --------------------------------------------------------------------

void VerificaPastaDados(const std::string& Pasta, std::uint64_t EspacoMinimo) {
    struct stat st {};
    if (::stat(Pasta.c_str(), &st) != 0)
        throw EFscException("Não foi possível abrir a pasta de dados " + Pasta + ": " + Erro(errno));
    if (st.st_uid != ::geteuid())
        throw EFscException("A pasta de dados " + Pasta + " pertence a outro usuário (uid " + std::to_string(st.st_uid) +
                            "): o sistema só usa uma pasta de dados do próprio usuário, que guarda a chave da "
                            "instalação e o banco de dados. Use uma pasta sua.");
    if ((st.st_mode & 022) != 0) {
        char modo[8];
        std::snprintf(modo, sizeof modo, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        throw EFscException("A pasta de dados " + Pasta + " pode ser alterada por outros usuários (permissões " + modo +
                            "): outra pessoa pode ter posto nela a chave ou as configurações do sistema. Confira o "
                            "que há nela e tire a permissão de gravação dos outros (chmod 700 " + Pasta +
                            ") antes de abrir o sistema.");
    }
    // What the engine needs before it opens anything (its lock files are mapped in memory: a
    // full disk would stop the program without a word), checked by reserving it for real.
    const auto semEspaco = [&](std::uint64_t livre) {
        return EFscException("Não há espaço livre suficiente no disco da pasta de dados " + Pasta + ": há " +
                             std::to_string(livre / 1048576ULL) + " MB livres e o sistema precisa de pelo menos " +
                             std::to_string(EspacoMinimo / 1048576ULL) +
                             " MB para abrir o banco de dados.\rLibere espaço nesse disco (apague arquivos que não "
                             "usa, esvazie a lixeira ou mova backups antigos para outro disco) e abra o sistema de "
                             "novo.");
    };
    std::error_code ec;
    const auto espaco = fs::space(Pasta, ec);
    if (!ec && espaco.available < EspacoMinimo) throw semEspaco(espaco.available);
    std::string modelo = (fs::path(Pasta) / ".kovr-espaco-XXXXXX").string();
    const int fd = ::mkstemp(modelo.data());
    if (fd < 0) {
        const int e = errno;
        if (e == ENOSPC || e == EDQUOT) throw semEspaco(ec ? 0 : espaco.available);
        throw EFscException("Não é possível gravar na pasta de dados " + Pasta + ": " + Erro(e) +
                            ". O sistema guarda nela o banco de dados, as configurações e as notas.");
    }
    const int r = ::posix_fallocate(fd, 0, static_cast<off_t>(std::min<std::uint64_t>(EspacoMinimo, 8ULL << 20)));
    ::close(fd);
    ::unlink(modelo.c_str());
    if (r == ENOSPC || r == EDQUOT) throw semEspaco(fs::space(Pasta, ec).available);
}

// --- Secrets at rest -------------------------------------------------------------------------

namespace {

constexpr const char* kPrefixo = "KVX1:";
constexpr std::size_t kTamChave = 32, kTamNonce = 12, kTamTag = 16;

std::string ArquivoChave(const std::string& pasta) {
    return (fs::path(pasta.empty() ? fs::current_path() : fs::path(pasta)) / "Kovrinex.chave").string();
}

// A key file that exists and cannot be opened or read: not damaged, never replaced.
struct EChaveIlegivel : EFscException {
    using EFscException::EFscException;
};

// Empty when the file does not exist; raises EChaveIlegivel when it cannot be opened or
// read, EFscException when what was read is not a key.
std::string LeChave(const std::string& arquivo) {
    int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        throw EChaveIlegivel("O arquivo de chave " + arquivo + " não pôde ser lido: " + Erro(errno));
    }
    std::string k(kTamChave + 1, '\0');
    ssize_t n;
    do {
        n = ::read(fd, k.data(), k.size());
    } while (n < 0 && errno == EINTR);
    const int e = errno;
    ::close(fd);
    if (n < 0) throw EChaveIlegivel("O arquivo de chave " + arquivo + " não pôde ser lido: " + Erro(e));
    if (n != static_cast<ssize_t>(kTamChave))
        throw EFscException("O arquivo de chave " + arquivo + " está danificado.");
    k.resize(kTamChave);
    return k;
}

// The installation key, created (mode 0600) on first use. Two processes creating it at
// once end with the same key: the file appears complete or not at all (link).
std::string ChaveInstalacao(const std::string& pasta, bool criar) {
    const std::string arquivo = ArquivoChave(pasta);
    std::string k = LeChave(arquivo);
    if (!k.empty() || !criar) return k;
    std::string nova(kTamChave, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(nova.data()), static_cast<int>(kTamChave)) != 1)
        throw EFscException("Não foi possível gerar a chave da instalação.");
    std::string modelo = arquivo + ".XXXXXX";
    const mode_t antes = ::umask(077);
    int fd = ::mkstemp(modelo.data());
    ::umask(antes);
    if (fd < 0) throw EFscException("Não foi possível criar o arquivo de chave " + arquivo + ": " + Erro(errno));
    const bool ok = ::fchmod(fd, 0600) == 0 &&
                    ::write(fd, nova.data(), nova.size()) == static_cast<ssize_t>(nova.size()) && ::fsync(fd) == 0;
    const int e = errno;
    ::close(fd);
    if (!ok) {
        ::unlink(modelo.c_str());
        throw EFscException("Não foi possível gravar o arquivo de chave " + arquivo + ": " + Erro(e));
    }
    const int r = ::link(modelo.c_str(), arquivo.c_str());
    const int e2 = errno;
    ::unlink(modelo.c_str());
    if (r != 0 && e2 != EEXIST)
        throw EFscException("Não foi possível gravar o arquivo de chave " + arquivo + ": " + Erro(e2));
    return LeChave(arquivo);
}

struct Ctx {
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    ~Ctx() { EVP_CIPHER_CTX_free(c); }
};

const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }
unsigned char* U(std::string& s) { return reinterpret_cast<unsigned char*>(s.data()); }

}  // namespace

std::string ArquivoChaveInstalacao(const std::string& PastaChave) { return ArquivoChave(PastaChave); }

TEstadoChave EstadoChaveInstalacao(const std::string& PastaChave) {
    try {
        return LeChave(ArquivoChave(PastaChave)).empty() ? TEstadoChave::Ausente : TEstadoChave::Legivel;
    } catch (const EChaveIlegivel&) {
        return TEstadoChave::Ilegivel;
    } catch (const std::exception&) {
        return TEstadoChave::Danificada;
    }
}

std::string MotivoChaveIlegivel(const std::string& PastaChave) {
    try {
        LeChave(ArquivoChave(PastaChave));
    } catch (const EChaveIlegivel& e) {
        return e.what();
    } catch (const std::exception&) {
    }
    return {};
}

std::string RefazChaveInstalacao(const std::string& PastaChave) {
    const std::string arquivo = ArquivoChave(PastaChave);
    std::string guardada;
    const TEstadoChave estado = EstadoChaveInstalacao(PastaChave);
    if (estado == TEstadoChave::Ilegivel) throw EFscException(MotivoChaveIlegivel(PastaChave));
    if (estado == TEstadoChave::Danificada) {
        // Each damaged file keeps a name of its own: an earlier one may be the real key.
        try {
            guardada = MoveSemSubstituir(arquivo, [&](int n) {
                return arquivo + ".danificada" + (n == 1 ? std::string() : "." + std::to_string(n));
            });
        } catch (const std::exception& e) {
            throw EFscException("Não foi possível guardar o arquivo de chave danificado " + arquivo + ": " + e.what());
        }
        ::chmod(guardada.c_str(), 0600);  // what is left of a key stays as private as the key
    }
    ChaveInstalacao(PastaChave, true);
    return guardada;
}

bool SegredoCriptografado(const std::string& Texto) { return Texto.rfind(kPrefixo, 0) == 0; }

std::string CriptografaSegredo(const std::string& Texto, const std::string& PastaChave) {
    const std::string chave = ChaveInstalacao(PastaChave, true);
    std::string nonce(kTamNonce, '\0');
    if (RAND_bytes(U(nonce), static_cast<int>(kTamNonce)) != 1)
        throw EFscException("Não foi possível criptografar o segredo.");
    Ctx ctx;
    std::string cifra(Texto.size() + 16, '\0');
    std::string tag(kTamTag, '\0');
    int n = 0, fim = 0;
    const std::string aad = "KVX1";
    bool ok = ctx.c && EVP_EncryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kTamNonce), nullptr) == 1 &&
              EVP_EncryptInit_ex(ctx.c, nullptr, nullptr, U(chave), U(nonce)) == 1 &&
              EVP_EncryptUpdate(ctx.c, nullptr, &n, U(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_EncryptUpdate(ctx.c, U(cifra), &n, U(Texto), static_cast<int>(Texto.size())) == 1 &&
              EVP_EncryptFinal_ex(ctx.c, U(cifra) + n, &fim) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTamTag), U(tag)) == 1;
    if (!ok) throw EFscException("Não foi possível criptografar o segredo.");
    cifra.resize(static_cast<std::size_t>(n + fim));
    return kPrefixo + platform::Base64Encode(nonce + cifra + tag);
}

namespace {

// The secrets this process deciphered, by the key file and the stored text: every database
// connection deciphers the database's password, and reading the key file costs more than the
// rest of opening a connection the engine keeps idle. An entry counts only while the key file
// is the one it was deciphered with (the same file, size and times of change); a key written
// within the file system's clock step is never remembered, as two writes in one step would
// keep its times.
class TSegredosDecifrados {
  public:
    using Identidade = platform::TIdentidadeArquivo;
    static std::optional<Identidade> IdentidadeDe(const std::string& arquivo) {
        struct stat st {};
        if (::lstat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
        return platform::IdentidadeArquivo(st);
    }
    std::optional<std::string> Busca(const std::string& chave, const std::optional<Identidade>& identidade) {
        if (!identidade) return std::nullopt;
        std::lock_guard<std::mutex> l(m_);
        const auto it = decifrados_.find(chave);
        if (it == decifrados_.end() || it->second.first != *identidade) return std::nullopt;
        return it->second.second;
    }
    void Guarda(const std::string& chave, const std::optional<Identidade>& antes, const std::optional<Identidade>& depois,
                const std::string& claro) {
        if (!antes || antes != depois || !platform::IdentidadeDuravel(*antes)) return;
        std::lock_guard<std::mutex> l(m_);
        if (decifrados_.size() >= 16) decifrados_.clear();
        decifrados_[chave] = {*antes, claro};
    }

  private:
    std::mutex m_;
    std::map<std::string, std::pair<Identidade, std::string>> decifrados_;
};

TSegredosDecifrados& SegredosDecifrados() {
    static auto* s = new TSegredosDecifrados;  // left to the process's end
    return *s;
}

}  // namespace

std::string DecriptografaSegredo(const std::string& Texto, const std::string& PastaChave) {
    if (!SegredoCriptografado(Texto)) return Texto;
    const std::string falha =
        "Não foi possível decifrar um segredo guardado: o valor foi alterado ou a chave da instalação "
        "(Kovrinex.chave) não é a mesma que o gravou.";
    const std::string arquivoChave = ArquivoChave(PastaChave);
    const std::string lembrado = arquivoChave + '\n' + Texto;
    const auto identidade = TSegredosDecifrados::IdentidadeDe(arquivoChave);
    if (auto claro = SegredosDecifrados().Busca(lembrado, identidade)) return *claro;
    std::string bruto;
    try {
        bruto = platform::Base64Decode(Texto.substr(std::char_traits<char>::length(kPrefixo)));
    } catch (const std::exception&) {
        throw EFscException(falha);
    }
    if (bruto.size() < kTamNonce + kTamTag) throw EFscException(falha);
    const std::string chave = ChaveInstalacao(PastaChave, false);
    if (chave.empty()) throw EFscException(falha);
    const std::string nonce = bruto.substr(0, kTamNonce);
    std::string tag = bruto.substr(bruto.size() - kTamTag);
    const std::string cifra = bruto.substr(kTamNonce, bruto.size() - kTamNonce - kTamTag);
    Ctx ctx;
    std::string claro(cifra.size() + 16, '\0');
    int n = 0, fim = 0;
    const std::string aad = "KVX1";
    bool ok = ctx.c && EVP_DecryptInit_ex(ctx.c, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kTamNonce), nullptr) == 1 &&
              EVP_DecryptInit_ex(ctx.c, nullptr, nullptr, U(chave), U(nonce)) == 1 &&
              EVP_DecryptUpdate(ctx.c, nullptr, &n, U(aad), static_cast<int>(aad.size())) == 1 &&
              EVP_DecryptUpdate(ctx.c, U(claro), &n, U(cifra), static_cast<int>(cifra.size())) == 1 &&
              EVP_CIPHER_CTX_ctrl(ctx.c, EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTamTag), U(tag)) == 1 &&
              EVP_DecryptFinal_ex(ctx.c, U(claro) + n, &fim) == 1;
    if (!ok) throw EFscException(falha);
    claro.resize(static_cast<std::size_t>(n + fim));
    SegredosDecifrados().Guarda(lembrado, identidade, TSegredosDecifrados::IdentidadeDe(arquivoChave), claro);
    return claro;
}

std::string RevelaSenhaBanco(const std::string& Armazenada, const std::string& PastaChave) {
    if (SegredoCriptografado(Armazenada)) return DecriptografaSegredo(Armazenada, PastaChave);
    return DecodificaSenha(Armazenada);
}

}  // namespace foundation
