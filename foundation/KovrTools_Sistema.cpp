// The process side of the tools object: runtime files beside the data, the
// single-instance guard and the secrets kept at rest.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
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

std::string Erro(int e) { return std::strerror(e); }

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

namespace {

std::string PastaTravas() {
    const char* r = std::getenv("XDG_RUNTIME_DIR");
    std::error_code ec;
    if (r && *r && fs::is_directory(r, ec) && ::access(r, W_OK) == 0) return r;
    return "/tmp";
}

std::mutex& MutexTravas() {
    static std::mutex m;
    return m;
}

// Guard name -> descriptor held for the life of the process.
std::map<std::string, int>& Travas() {
    static std::map<std::string, int> t;
    return t;
}

}  // namespace

bool InstanciaUnicaPasta(const std::string& Pasta) {
    std::error_code ec;
    fs::path absoluta = fs::absolute(Pasta.empty() ? fs::path(".") : fs::path(Pasta), ec);
    if (ec) absoluta = Pasta;
    std::string pasta = absoluta.lexically_normal().string();
    std::string nome = NomeMutexInstancia(pasta);
    // A file name holds at most 255 bytes: a long folder is represented by its digest.
    if (nome.size() > 200) nome = "KovrinexNFSe_" + platform::Sha1Hex(nome);

    std::lock_guard<std::mutex> l(MutexTravas());
    if (Travas().count(nome)) return true;
    const std::string arquivo = PastaTravas() + "/" + nome + ".lock";
    int fd = ::open(arquivo.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return true;  // no guard can be made: the start goes on without one
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        return e != EWOULDBLOCK;
    }
    Travas()[nome] = fd;
    return true;
}

// --- Secrets at rest -------------------------------------------------------------------------

namespace {

constexpr const char* kPrefixo = "KVX1:";
constexpr std::size_t kTamChave = 32, kTamNonce = 12, kTamTag = 16;

std::string ArquivoChave(const std::string& pasta) {
    return (fs::path(pasta.empty() ? fs::current_path() : fs::path(pasta)) / "Kovrinex.chave").string();
}

// Empty when the file does not exist; raises when it exists but cannot be read as a key.
std::string LeChave(const std::string& arquivo) {
    int fd = ::open(arquivo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) return {};
        throw EFscException("O arquivo de chave " + arquivo + " não pôde ser lido: " + Erro(errno));
    }
    std::string k(kTamChave + 1, '\0');
    const ssize_t n = ::read(fd, k.data(), k.size());
    ::close(fd);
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
    } catch (const std::exception&) {
        return TEstadoChave::Danificada;
    }
}

std::string RefazChaveInstalacao(const std::string& PastaChave) {
    const std::string arquivo = ArquivoChave(PastaChave);
    std::string guardada;
    if (EstadoChaveInstalacao(PastaChave) == TEstadoChave::Danificada) {
        guardada = arquivo + ".danificada";
        if (::rename(arquivo.c_str(), guardada.c_str()) != 0)
            throw EFscException("Não foi possível substituir o arquivo de chave danificado " + arquivo + ": " +
                                Erro(errno));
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

std::string DecriptografaSegredo(const std::string& Texto, const std::string& PastaChave) {
    if (!SegredoCriptografado(Texto)) return Texto;
    const std::string falha =
        "Não foi possível decifrar um segredo guardado: o valor foi alterado ou a chave da instalação "
        "(Kovrinex.chave) não é a mesma que o gravou.";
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
    return claro;
}

std::string RevelaSenhaBanco(const std::string& Armazenada, const std::string& PastaChave) {
    if (SegredoCriptografado(Armazenada)) return DecriptografaSegredo(Armazenada, PastaChave);
    return DecodificaSenha(Armazenada);
}

}  // namespace foundation
