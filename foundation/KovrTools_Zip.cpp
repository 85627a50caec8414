// ZIP archives (libzip) and file hashes of the tools object.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>

#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace fs = std::filesystem;
using platform::EFscException;

// --- Progress bridge -----------------------------------------------------------------------

TKovrZipBridge::TKovrZipBridge(std::shared_ptr<IKovrProgresso> Progresso, std::string Titulo)
    : progresso_(std::move(Progresso)), titulo_(std::move(Titulo)) {}

// The percentage is kept so that InicioArquivo can report again with a new file name and an
// unchanged bar. The cast drops the fraction, so 99.9 is shown as 99.
void TKovrZipBridge::Progresso(double Percentual) {
    ultimoPercentual_ = Percentual;
    if (progresso_) progresso_->Atualiza(100, static_cast<int>(Percentual), titulo_, arquivoAtual_);
}

// Cuts at the last slash of either kind, so "notas/a.xml" shows as "a.xml". A name without a
// separator stays whole.
void TKovrZipBridge::InicioArquivo(const std::string& NomeEntrada) {
    std::string nome = NomeEntrada;
    const auto barra = nome.find_last_of("/\\");
    if (barra != std::string::npos) nome = nome.substr(barra + 1);
    arquivoAtual_ = nome;
    Progresso(ultimoPercentual_);
}

// --- Unzip ------------------------------------------------------------------------------------

namespace {

// A destination file that could not be created (the only failure that is retried).
class EArquivoPreso : public EFscException {
  public:
    using EFscException::EFscException;
};

// Owns the open archive. zip_discard drops pending changes without writing them, so any throw or
// early return leaves the archive uncommitted. Code that closes the archive itself must set z to
// null first.
struct Zip {
    zip_t* z = nullptr;
    ~Zip() {
        if (z) zip_discard(z);
    }
};

struct ArquivoZip {
    zip_file_t* f = nullptr;
    ~ArquivoZip() {
        if (f) zip_fclose(f);
    }
};

// Tells failures that may pass with time from those that waiting will not cure: full disk,
// exceeded quota, read-only file system and I/O error. Anything else, such as EACCES, counts as a
// held file and leads to another attempt in Descompacta.
bool ErroDeCriacao(int e) { return e != ENOSPC && e != EDQUOT && e != EROFS && e != EIO; }

[[noreturn]] void FalhaCriacao(const std::string& caminho, int e) {
    const std::string msg = "Não foi possível criar o arquivo " + caminho + ": " + platform::DescreveErroSistema(e);
    if (ErroDeCriacao(e)) throw EArquivoPreso(msg);
    throw EFscException(msg);
}

// The parts of an entry name; empty when the name would leave the folder.
std::vector<std::string> PartesSeguras(const std::string& nome, bool& seguro) {
    // Starts as false so that each early return means refusal. An empty result alone is not a
    // refusal, so callers must look at this flag.
    seguro = false;
    std::vector<std::string> partes;
    if (nome.empty() || nome[0] == '/' || nome[0] == '\\') return partes;
    if (nome.size() >= 2 && nome[1] == ':') return partes;  // a drive letter
    std::string atual;
    // Runs one step past the end so that the last part is flushed like the others. "a/./b//c.txt"
    // gives "a", "b", "c.txt".
    for (std::size_t i = 0; i <= nome.size(); ++i) {
        if (i == nome.size() || nome[i] == '/' || nome[i] == '\\') {
            // Any ".." is refused, even in "a/../b", which would stay inside the folder. This
            // keeps the check independent of what is on disk.
            if (atual == "..") return {};
            if (!atual.empty() && atual != ".") partes.push_back(atual);
            atual.clear();
        } else {
            atual += nome[i];
        }
    }
    seguro = true;  // "./" alone names the folder itself: nothing to write
    return partes;
}

bool EntradaLink(zip_t* z, zip_uint64_t i) {
    zip_uint8_t so = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(z, i, 0, &so, &atributos) != 0) return false;
    if (so != ZIP_OPSYS_UNIX) return false;
    // Unix archivers keep the file mode in the upper 16 bits. Attributes of 0xA1FF0000 shift to
    // 0xA1FF, whose type bits 0xA000 are S_IFLNK.
    return ((atributos >> 16) & S_IFMT) == S_IFLNK;
}

// Only the owner's execute bit survives from the archive: 0744 becomes 0755 and 0600 becomes 0644.
// Other bits, such as setuid, are never carried over. ExtraiEntrada applies the result because
// mkstemp creates files readable by their owner alone.
mode_t ModoEntrada(zip_t* z, zip_uint64_t i) {
    zip_uint8_t so = 0;
    zip_uint32_t atributos = 0;
    if (zip_file_get_external_attributes(z, i, 0, &so, &atributos) == 0 && so == ZIP_OPSYS_UNIX &&
        ((atributos >> 16) & S_IXUSR))
        return 0755;
    return 0644;
}

// What one attempt put on disk: the entries' temporary files with their destinations and
// the folders it made. Unless the attempt completes, all of it goes.
struct Extracao {
    std::vector<std::pair<std::string, fs::path>> arquivos;
    // Parents are recorded before their children. The destructor walks the list backwards because
    // rmdir removes only empty folders, and it runs after the temporary files are unlinked.
    std::vector<fs::path> pastas;
    bool concluida = false;
    Extracao() = default;
    // A copy would run the same cleanup twice and could delete files the other object had already
    // put in place.
    Extracao(const Extracao&) = delete;
    Extracao& operator=(const Extracao&) = delete;
    ~Extracao() {
        if (concluida) return;
        for (const auto& a : arquivos) ::unlink(a.first.c_str());
        for (auto p = pastas.rbegin(); p != pastas.rend(); ++p) ::rmdir(p->c_str());
    }
};

[[noreturn]] void FalhaLimite(const std::string& arquivo, zip_uint64_t limite) {
    throw EFscException("O arquivo compactado " + arquivo + " foi recusado: o conteúdo descompactado passaria de " +
                        std::to_string(limite / (1024 * 1024)) + " MB.");
}

// Creates (or checks) the folders of an entry below the destination; never follows a link.
fs::path PreparaPastas(const fs::path& raiz, const std::vector<std::string>& partes, std::size_t quantas,
                       const std::string& arquivo, Extracao& feito) {
    // Folder entries pass all their parts in quantas, file entries all but the last, so the file
    // name itself is never made into a folder.
    fs::path atual = raiz;
    for (std::size_t k = 0; k < quantas; ++k) {
        atual /= partes[k];
        struct stat st {};
        // lstat looks at the link itself. With stat, a link to a folder would pass as a folder and
        // entries would be written wherever it points.
        if (::lstat(atual.c_str(), &st) == 0) {
            if (S_ISLNK(st.st_mode))
                throw EFscException("O arquivo compactado " + arquivo + " foi recusado: a pasta " + atual.string() +
                                    " é um link.");
            if (!S_ISDIR(st.st_mode)) FalhaCriacao(atual.string(), ENOTDIR);
        } else if (::mkdir(atual.c_str(), 0755) == 0) {
            // Only folders made by this attempt are recorded, so a rollback leaves those that
            // already existed.
            feito.pastas.push_back(atual);
        } else if (errno != EEXIST) {
            FalhaCriacao(atual.string(), errno);
        }
    }
    return atual;
}

// Writes the entry to a temporary file beside its destination, counting what it writes
// against what the archive may still unpack to.
void ExtraiEntrada(zip_t* z, zip_uint64_t i, const fs::path& destino, const std::string& arquivo, Extracao& feito,
                   zip_uint64_t& resta, zip_uint64_t limite) {
    ArquivoZip f;
    f.f = zip_fopen_index(z, i, 0);
    if (!f.f) throw EFscException("O arquivo compactado " + arquivo + " está danificado: " + zip_strerror(z));
    // Staying in the destination's folder keeps both names on one file system, which rename needs.
    // mkstemp replaces the X's in place, so afterwards modelo holds the real name.
    std::string modelo = destino.string() + ".kovr-XXXXXX";
    int fd = ::mkstemp(modelo.data());
    if (fd < 0) FalhaCriacao(destino.string(), errno);
    // Registered before the first byte is written, so any later throw still removes the temporary
    // file.
    feito.arquivos.emplace_back(modelo, destino);
    struct Fecha {
        // A reference, so setting the outer fd to -1 after the explicit close also disarms this
        // guard.
        int& fd;
        ~Fecha() {
            if (fd >= 0) ::close(fd);
        }
    } fecha{fd};
    char buf[65536];
    for (;;) {
        const zip_int64_t n = zip_fread(f.f, buf, sizeof buf);
        if (n < 0)
            throw EFscException("O arquivo compactado " + arquivo + " está danificado: " + zip_file_strerror(f.f));
        if (n == 0) break;
        // Compared before subtracting, since resta is unsigned and would wrap. With 100000 bytes
        // allowed, a first block of 65536 leaves 34464, and a second full block is refused before
        // it is written.
        if (static_cast<zip_uint64_t>(n) > resta) FalhaLimite(arquivo, limite);
        resta -= static_cast<zip_uint64_t>(n);
        if (!platform::EscreveTudo(fd, buf, static_cast<std::size_t>(n))) {
            // errno is saved first because building the message may change it.
            const int e = errno;
            throw EFscException("Não foi possível gravar o arquivo " + destino.string() + ": " + platform::DescreveErroSistema(e));
        }
    }
    ::fchmod(fd, ModoEntrada(z, i));
    // Closed by hand because close can report a write error that write did not. fd becomes -1
    // before the throw, so the guard does not close it again.
    const int fechou = ::close(fd);
    const int e = errno;
    fd = -1;
    if (fechou != 0)
        throw EFscException("Não foi possível gravar o arquivo " + destino.string() + ": " + platform::DescreveErroSistema(e));
}

// One complete attempt in three passes: check every entry, write them all to temporary files, then
// rename them into place. Until the renames begin, existing destination files are untouched.
// EArquivoPreso tells the caller that another attempt may help.
void UmaExtracao(const std::string& Arquivo, const fs::path& raiz, TKovrZipBridge& ponte, zip_uint64_t limite) {
    int erro = 0;
    Zip z;
    z.z = zip_open(Arquivo.c_str(), ZIP_RDONLY, &erro);
    if (!z.z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, erro);
        const std::string causa = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw EFscException("Não foi possível abrir o arquivo compactado " + Arquivo + ": " + causa);
    }
    const zip_int64_t total = zip_get_num_entries(z.z, 0);
    struct Entrada {
        zip_uint64_t indice;
        std::vector<std::string> partes;
        bool pasta;
        zip_uint64_t tamanho;
    };
    std::vector<Entrada> entradas;
    zip_uint64_t bytesTotal = 0;
    // Every entry is checked before anything is written.
    for (zip_int64_t i = 0; i < total; ++i) {
        const char* nomeC = zip_get_name(z.z, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
        if (!nomeC) throw EFscException("O arquivo compactado " + Arquivo + " está danificado: " + zip_strerror(z.z));
        const std::string nome = nomeC;
        bool seguro = false;
        auto partes = PartesSeguras(nome, seguro);
        if (!seguro)
            throw EFscException("O arquivo compactado " + Arquivo + " foi recusado: a entrada \"" + nome +
                                "\" sairia da pasta de destino.");
        if (EntradaLink(z.z, static_cast<zip_uint64_t>(i)))
            throw EFscException("O arquivo compactado " + Arquivo + " foi recusado: a entrada \"" + nome +
                                "\" é um link.");
        zip_stat_t st;
        zip_stat_init(&st);
        zip_uint64_t tamanho = 0;
        // An entry without a known size counts as 0 here. It is still held to the limit by the
        // bytes counted in ExtraiEntrada.
        if (zip_stat_index(z.z, static_cast<zip_uint64_t>(i), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE))
            tamanho = st.size;
        // back() is valid because PartesSeguras has already refused empty names.
        const bool pasta = nome.back() == '/' || nome.back() == '\\';
        if (partes.empty()) continue;
        // bytesTotal never exceeds limite, so the subtraction stays in range. With a limit of 100
        // and 70 already counted, an entry of 40 is refused because 40 > 30.
        if (tamanho > limite - bytesTotal) FalhaLimite(Arquivo, limite);  // never wraps
        bytesTotal += tamanho;
        entradas.push_back({static_cast<zip_uint64_t>(i), std::move(partes), pasta, tamanho});
    }
    // What it really holds is counted as it is written (the sizes it declares were
    // checked above, before anything was written).
    Extracao extracao;
    // One allowance shared by all entries and renewed on each attempt.
    zip_uint64_t resta = limite;
    zip_uint64_t lido = 0;
    for (const auto& e : entradas) {
        ponte.InicioArquivo(e.partes.back());
        if (e.pasta) {
            PreparaPastas(raiz, e.partes, e.partes.size(), Arquivo, extracao);
        } else {
            const fs::path pasta = PreparaPastas(raiz, e.partes, e.partes.size() - 1, Arquivo, extracao);
            ExtraiEntrada(z.z, e.indice, pasta / e.partes.back(), Arquivo, extracao, resta, limite);
        }
        // Progress follows declared sizes, so 300 of 1200 bytes shows 25%. If the declared total
        // is zero, 100% is reported, avoiding a division by zero.
        lido += e.tamanho;
        ponte.Progresso(bytesTotal ? 100.0 * static_cast<double>(lido) / static_cast<double>(bytesTotal) : 100.0);
    }
    // rename replaces a link at the destination itself, never what it points to.
    for (const auto& [temporario, destino] : extracao.arquivos)
        if (::rename(temporario.c_str(), destino.c_str()) != 0) {
            const int e = errno;
            FalhaCriacao(destino.string(), e);
        }
    // Set only after the last rename. From here the destructor leaves files and folders alone.
    extracao.concluida = true;
}

}  // namespace

// Runs UmaExtracao until it succeeds or the attempts run out. Only EArquivoPreso is caught, so a
// damaged or refused archive fails at once. The destination folder must already exist.
void Descompacta(const std::string& Arquivo, const std::string& Pasta, std::shared_ptr<IKovrProgresso> Progresso,
                 const TOpcoesDescompacta& Opcoes) {
    TKovrZipBridge ponte(std::move(Progresso), "Descompactando " + fs::path(Arquivo).filename().string() + "...");
    std::error_code ec;
    if (!fs::is_directory(Pasta, ec)) throw EFscException("A pasta de destino " + Pasta + " não existe.");
    const fs::path raiz = fs::absolute(Pasta, ec).lexically_normal();
    // Zero or negative values still give one attempt.
    const int tentativas = Opcoes.Tentativas < 1 ? 1 : Opcoes.Tentativas;
    for (int tentativa = 1;; ++tentativa) {
        try {
            UmaExtracao(Arquivo, raiz, ponte, Opcoes.LimiteBytes);
            return;
        } catch (const EArquivoPreso& e) {
            // With 3 attempts, the waits come after the first and second, and the third failure
            // throws. The original cause is kept as the last line of the message.
            if (tentativa >= tentativas)
                throw EFscException(platform::JuntaLinhas(
                    {"Um arquivo do sistema está preso por outro programa.",
                     "Confira se o antivírus não está bloqueando a pasta do sistema e abra de novo.", e.what()}));
            // A supplied Espera replaces the one-second sleep and receives the number of the
            // attempt that just failed.
            if (Opcoes.Espera)
                Opcoes.Espera(tentativa);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
    }
}

// --- Zip --------------------------------------------------------------------------------------

namespace {

// libzip reports a fraction from 0 to 1, while the bridge expects 0 to 100. ud must be the
// TKovrZipBridge registered in Compacta.
void ProgressoZip(zip_t*, double fracao, void* ud) { static_cast<TKovrZipBridge*>(ud)->Progresso(fracao * 100.0); }

// "nota.xml", then "nota_2.xml", "nota_3.xml"... for later files of the same name.
std::string NomeDistinto(const std::string& nome, std::set<std::string>& usados) {
    // Names are compared in lower case, so "Nota.xml" after "nota.xml" becomes "Nota_2.xml" and
    // the two do not collide where case is ignored.
    auto chave = [](const std::string& s) { return platform::Utf8Lower(s); };
    if (usados.insert(chave(nome)).second) return nome;
    const fs::path p(nome);
    const std::string base = p.stem().string(), ext = p.extension().string();
    for (int n = 2;; ++n) {
        // Candidates are checked against the names in use too. If "nota_2.xml" was already added,
        // the second "nota.xml" becomes "nota_3.xml".
        std::string candidato = base + "_" + std::to_string(n) + ext;
        if (usados.insert(chave(candidato)).second) return candidato;
    }
}

}  // namespace

// Builds a flat archive from the listed files and replaces any existing one. Returns false when
// there is nothing to pack and throws when a step fails.
bool Compacta(const std::vector<std::string>* Lista, const std::string& ArquivoZip,
              std::shared_ptr<IKovrProgresso> Progresso) {
    if (!Lista || Lista->empty()) return false;
    std::error_code ec;
    // symlink_status does not follow links, so a dangling link is found too, and remove deletes
    // the link rather than its target.
    if (fs::exists(fs::symlink_status(ArquivoZip, ec)) && !fs::remove(ArquivoZip, ec))
        throw EFscException("Não foi possível apagar o arquivo " + ArquivoZip + ": " + platform::DescreveErroSistema(ec.value()));
    TKovrZipBridge ponte(std::move(Progresso), "Compactando...");
    int erro = 0;
    Zip z;
    z.z = zip_open(ArquivoZip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z.z) {
        zip_error_t ze;
        zip_error_init_with_code(&ze, erro);
        const std::string causa = zip_error_strerror(&ze);
        zip_error_fini(&ze);
        throw EFscException("Não foi possível criar o arquivo compactado " + ArquivoZip + ": " + causa);
    }
    std::set<std::string> usados;
    int adicionados = 0;
    for (const auto& caminho : *Lista) {
        if (!fs::is_regular_file(caminho, ec)) continue;  // missing files are skipped
        // Only the file name goes into the archive, so files from different folders can clash and
        // need NomeDistinto.
        const std::string nome = NomeDistinto(fs::path(caminho).filename().string(), usados);
        // Start 0 and length -1 mean the whole file. libzip reads the data during zip_close, so
        // the files must stay in place until then.
        zip_source_t* fonte = zip_source_file(z.z, caminho.c_str(), 0, -1);
        if (!fonte) throw EFscException("Não foi possível ler o arquivo " + caminho + ": " + zip_strerror(z.z));
        const zip_int64_t indice = zip_file_add(z.z, nome.c_str(), fonte, ZIP_FL_ENC_UTF_8);
        if (indice < 0) {
            // The archive takes ownership of the source only when zip_file_add succeeds. On
            // failure it must be freed here.
            zip_source_free(fonte);
            throw EFscException("Não foi possível incluir o arquivo " + caminho + ": " + zip_strerror(z.z));
        }
        zip_set_file_compression(z.z, static_cast<zip_uint64_t>(indice), ZIP_CM_DEFLATE, 0);
        ++adicionados;
    }
    // The Zip destructor discards the empty archive.
    if (adicionados == 0) return false;
    // The callback runs inside zip_close, in steps of about 1%. ponte is a local that outlives
    // that call, so no release function is passed.
    zip_register_progress_callback_with_state(z.z, 0.01, ProgressoZip, nullptr, &ponte);
    // The compressing and writing happen here. On failure the handle stays valid, so its error
    // text can be read and the destructor can still discard it.
    if (zip_close(z.z) != 0) {
        const std::string causa = zip_strerror(z.z);
        throw EFscException("Não foi possível gravar o arquivo compactado " + ArquivoZip + ": " + causa);
    }
    // A successful zip_close has freed the handle, and discarding it again would be a double free.
    z.z = nullptr;
    return fs::exists(ArquivoZip, ec);
}

// --- SHA-1 ------------------------------------------------------------------------------------

std::string ExtraiSha1(const std::string& Arquivo) {
    std::error_code ec;
    // The error_code overload does not throw, so a path that cannot be examined is also reported
    // as not found.
    if (!fs::exists(Arquivo, ec)) throw EFscException("ExtraiSha1: Arquivo não encontrado: " + Arquivo);
    return platform::Sha1FileHex(Arquivo);
}

}  // namespace foundation
