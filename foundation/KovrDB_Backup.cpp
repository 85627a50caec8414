// Backup with verification and restore through the Firebird tools (gfix, gbak). The
// program holds no attachment while a tool runs: the embedded engine gives a file to one
// process at a time. No password goes on a tool's command line (the embedded engine does
// not check it).
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <openssl/evp.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <optional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/KovrDB.h"
#include "foundation/KovrDB_Interno.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace foundation {

using kovrdb::Falha;

namespace {

const std::string kSeparador = "----------------------------------------------";
const std::string kTitulo = "Realizando Backup Local...";
// Room left beside the backup and its test restore (the log, the engine's own files).
constexpr std::uint64_t kFolgaEspaco = 16ULL * 1048576ULL;
constexpr int kTentativas = 3;
constexpr std::uintmax_t kTamanhoMinimo = 512;
constexpr int kManter = 7;
// The scratch area in the data folder, and the mark of a backup stream not yet verified
// ("<time stamp>.fbk.parcial-XXXXXX"; it never ends in ".fbk", so the rotation skips it).
const char* const kRascunho = "tmp";
const std::string kParcial = ".fbk.parcial-";
// The mark in the scratch area of a restore's private folder while it runs: a killed
// restore leaves the folder (a whole database copy, wherever the user chose), and the
// next start finds it through the mark.
const char* const kMarcaRestauro = "restauro-";
const std::string kPrivadaRestauro = ".kovr-restauro-";
// The note in the scratch area of a verified stream not yet under its name (AnotaVerificado).
const char* const kMarcaVerificado = "verificado-";


// The program's own folder first, then the system's tools.
std::string CaminhoFerramenta(const std::string& Ferramenta) {
    std::string local;
    try {
        local = platform::PastaExecutavel() + "/" + Ferramenta;
    } catch (...) {
    }
    std::error_code ec;
    if (!local.empty() && fs::is_regular_file(local, ec) && ::access(local.c_str(), X_OK) == 0) return local;
    if (fs::exists("/usr/bin/" + Ferramenta, ec)) return "/usr/bin/" + Ferramenta;
    return Ferramenta;
}

// One run of a tool; Entrada >= 0: the read end of a pipe the tool reads as its input
// (taken over by the process runner).
TResultadoFerramenta Roda(const std::string& Ferramenta, const std::vector<std::string>& Argumentos, int Entrada = -1) {
    TResultadoFerramenta r;
    platform::ProcessRequest req;
    req.programa = CaminhoFerramenta(Ferramenta);
    req.argumentos = Argumentos;
    req.entradaDescritor = Entrada;
    try {
        platform::ProcessResult p = platform::RunProcess(req);
        r.Executou = p.codigoSaida == 0 && !p.tempoEsgotado;
        r.Saida = p.saida;
    } catch (const std::exception& e) {
        r.Executou = false;
        r.Saida = e.what();
    }
    return r;
}

// The arguments with one of them (the backup file) replaced.
std::vector<std::string> Troca(std::vector<std::string> Argumentos, const std::string& De, const std::string& Para) {
    for (auto& a : Argumentos)
        if (a == De) a = Para;
    return Argumentos;
}

class TFerramentasFirebird : public IKovrFerramentas {
  public:
    TResultadoFerramenta Executa(const std::string& Ferramenta, const std::vector<std::string>& Argumentos) override {
        PreparaAmbienteFirebird();
        // The tool opens the file in its own process: our idle attachment must not hold it.
        TKovrSemRetencao semRetencao;
        return Roda(Ferramenta, Argumentos);
    }

    // gbak -b writes the backup into a FIFO of a private folder; this thread copies what
    // comes out into the backup file and into the standard input of gbak -c, which restores
    // it ("stdin") into the test database at the same time. The verdict stays with each
    // tool's exit status and output, and with the files they leave.
    TResultadoBackupVerificado BackupVerificado(const std::vector<std::string>& ArgumentosBackup,
                                                const std::vector<std::string>& ArgumentosRestauro,
                                                const std::string& Arquivo,
                                                const std::function<bool(const TResultadoFerramenta&)>&) override {
        PreparaAmbienteFirebird();
        TKovrSemRetencao semRetencao;
        TResultadoBackupVerificado res;
        const std::string rascunho = TKovrDB::PastaRascunho();
        std::string modelo = rascunho + "/kovr-canal-XXXXXX";
        if (rascunho.empty() || !::mkdtemp(modelo.data())) {
            res.Backup.Saida =
                "Não foi possível criar a pasta temporária do backup: " + platform::DescreveErroSistema(errno);
            return res;
        }
        const std::string pasta = modelo;
        const std::string fifo = pasta + "/backup.fbk";
        struct Limpa {
            std::string pasta;
            ~Limpa() {
                std::error_code e;
                fs::remove_all(pasta, e);
            }
        } limpa{pasta};
        if (::mkfifo(fifo.c_str(), 0600) != 0) {
            res.Backup.Saida = "Não foi possível criar o canal do backup: " + platform::DescreveErroSistema(errno);
            return res;
        }
        // Opened without waiting: gbak may fail before it opens its end.
        const int canal = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int entrada[2] = {-1, -1};
        if (canal < 0 || ::pipe2(entrada, O_CLOEXEC) != 0) {
            res.Backup.Saida = "Não foi possível criar o canal do backup: " + platform::DescreveErroSistema(errno);
            if (canal >= 0) ::close(canal);
            return res;
        }

        // Larger pipes: fewer switches between the three processes for the same stream.
        ::fcntl(canal, F_SETPIPE_SZ, 1 << 20);
        ::fcntl(entrada[1], F_SETPIPE_SZ, 1 << 20);
        std::atomic<bool> backupTerminou{false};
        std::thread backup([&] {
            res.Backup = Roda("gbak", Troca(ArgumentosBackup, Arquivo, fifo));
            backupTerminou = true;
        });
        std::thread restauro(
            [&] { res.Restauro = Roda("gbak", Troca(ArgumentosRestauro, Arquivo, "stdin"), entrada[0]); });

        // A restore that ends early makes our writes fail (EPIPE), not the program end.
        sigset_t sinalPipe, anterior;
        sigemptyset(&sinalPipe);
        sigaddset(&sinalPipe, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &sinalPipe, &anterior);
        std::string erroArquivo;
        int paraRestauro = entrada[1];
        std::vector<char> buf(1 << 20);
        // Opened with the first bytes: a gbak that fails before writing leaves the file empty.
        int arquivo = -1;
        // The digest of the stream as it goes to the file: what the file must hold.
        EVP_MD_CTX* resumo = EVP_MD_CTX_new();
        bool temResumo = resumo && EVP_DigestInit_ex(resumo, EVP_sha256(), nullptr) == 1;
        auto repassa = [&](std::size_t n) {
            if (arquivo < 0 && erroArquivo.empty()) {
                arquivo = ::open(Arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
                if (arquivo < 0)
                    erroArquivo = "Não foi possível criar o arquivo " + Arquivo + ": " + DescreveErroDeDisco(errno);
            }
            if (arquivo >= 0 && erroArquivo.empty() && !platform::EscreveTudo(arquivo, buf.data(), n))
                erroArquivo = "Não foi possível gravar o arquivo " + Arquivo + ": " + DescreveErroDeDisco(errno);
            if (temResumo) temResumo = EVP_DigestUpdate(resumo, buf.data(), n) == 1;
            res.Bytes += n;
            if (paraRestauro >= 0 && !platform::EscreveTudo(paraRestauro, buf.data(), n)) {
                ::close(paraRestauro);  // the restore stopped reading: it reports why itself
                paraRestauro = -1;
            }
        };
        while (true) {
            pollfd p{canal, POLLIN, 0};
            const int pr = ::poll(&p, 1, 100);
            if (pr < 0 && errno != EINTR) break;
            if (pr > 0) {
                const ssize_t n = ::read(canal, buf.data(), buf.size());
                if (n > 0) {
                    repassa(static_cast<std::size_t>(n));
                    continue;
                }
                if (n == 0) break;  // gbak closed its end: the whole backup came
                if (errno == EAGAIN || errno == EINTR) continue;
                break;
            }
            if (pr == 0 && backupTerminou) {
                // gbak ended without (or after) opening its end: take what is left, then stop.
                const ssize_t n = ::read(canal, buf.data(), buf.size());
                if (n > 0) {
                    repassa(static_cast<std::size_t>(n));
                    continue;
                }
                break;
            }
        }
        if (paraRestauro >= 0) ::close(paraRestauro);  // the restore reads the end of the backup
        ::close(canal);
        if (arquivo >= 0 && ::close(arquivo) != 0 && erroArquivo.empty())
            erroArquivo = "Não foi possível gravar o arquivo " + Arquivo + ": " + DescreveErroDeDisco(errno);
        unsigned char md[EVP_MAX_MD_SIZE];
        unsigned int tam = 0;
        if (temResumo && EVP_DigestFinal_ex(resumo, md, &tam) == 1) res.Resumo.assign(reinterpret_cast<char*>(md), tam);
        EVP_MD_CTX_free(resumo);
        backup.join();
        restauro.join();
        timespec zero{0, 0};
        while (sigtimedwait(&sinalPipe, nullptr, &zero) > 0) {
        }
        pthread_sigmask(SIG_SETMASK, &anterior, nullptr);
        if (!erroArquivo.empty()) {
            res.Backup.Executou = false;
            res.Backup.Saida += (res.Backup.Saida.empty() ? "" : "\n") + erroArquivo;
        }
        return res;
    }
};

bool Vazia(const std::string& s) { return platform::Trim(s).empty(); }

std::string Milhar(std::uintmax_t n) { return platform::FormatInteger(static_cast<long long>(n), '.'); }

// Gives the file Caminho a name of its own beside it (Nome, else Nome.2, ...), which the start's
// clean-up does not take for a leftover: the name is made first, exclusively, so that the
// rename replaces only that empty file of ours. The new path; empty (errno set) when it
// could not.
std::string GuardaComo(const std::string& Caminho, const std::string& Nome) {
    for (int n = 1; n <= 100; ++n) {
        const std::string destino = Nome + (n == 1 ? std::string() : "." + std::to_string(n));
        const int fd = ::open(destino.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return {};
        }
        struct stat nosso {}, agora {};
        const bool meu = ::fstat(fd, &nosso) == 0;
        ::close(fd);
        if (meu && ::lstat(destino.c_str(), &agora) == 0 && agora.st_ino == nosso.st_ino &&
            agora.st_dev == nosso.st_dev && ::rename(Caminho.c_str(), destino.c_str()) == 0)
            return destino;
        const int e = errno;
        ::unlink(destino.c_str());
        errno = e;
        return {};
    }
    errno = EEXIST;
    return {};
}

// The stream of one backup attempt while it is not verified: a file of its own (mode 0600)
// in the backup folder, locked while this run holds it, removed unless it took its name.
struct TBackupParcial {
    std::string Caminho;
    int Fd = -1;
    bool Cria(const std::string& Prefixo) {
        Descarta();
        std::string modelo = Prefixo + "XXXXXX";
        Fd = ::mkstemp(modelo.data());
        if (Fd < 0) return false;
        ::fcntl(Fd, F_SETFD, FD_CLOEXEC);
        Caminho = modelo;
        ::flock(Fd, LOCK_EX | LOCK_NB);  // the start of another program leaves it alone
        return true;
    }
    // Keeps the stream under a name of its own beside it (GuardaComo); empty when it could not.
    std::string Guarda(const std::string& Nome) {
        if (Caminho.empty()) return {};
        const std::string destino = GuardaComo(Caminho, Nome);
        if (destino.empty()) return {};
        ::close(Fd);
        Fd = -1;
        Caminho.clear();
        return destino;
    }
    // Lets the file go without removing it (a verified stream that could not be kept under
    // a name of its own: the next start keeps it).
    void Solta() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
        Caminho.clear();
    }
    void Descarta() {
        if (Fd >= 0) ::close(Fd);
        if (!Caminho.empty()) ::unlink(Caminho.c_str());
        Fd = -1;
        Caminho.clear();
    }
    ~TBackupParcial() { Descarta(); }
};

// The lines of gbak's output that tell the error (those the verdict found), else its last lines.
std::string LinhasDoErro(const std::string& Saida, const std::vector<std::string>& Caminhos) {
    std::vector<std::string> linhas = platform::SplitLines(Saida), erros;
    for (const std::string& linha : linhas) {
        std::string l = linha;
        for (const std::string& c : Caminhos)
            if (!c.empty()) l = platform::ReplaceAll(l, c, " ");
        if (platform::AsciiUpper(l).find("ERRO") != std::string::npos) erros.push_back(platform::Trim(linha));
    }
    if (erros.empty())
        for (std::size_t i = linhas.size() > 5 ? linhas.size() - 5 : 0; i < linhas.size(); ++i)
            if (!Vazia(linhas[i])) erros.push_back(platform::Trim(linhas[i]));
    if (erros.size() > 10) erros.resize(10);
    std::string r;
    for (const auto& e : erros) r += (r.empty() ? "" : "\r") + e;
    return r;
}

struct TRemovePasta {
    std::string Pasta;
    ~TRemovePasta() {
        std::error_code ec;
        if (!Pasta.empty()) fs::remove_all(Pasta, ec);
    }
};

}  // namespace

std::shared_ptr<IKovrFerramentas> CriaFerramentasFirebird() { return std::make_shared<TFerramentasFirebird>(); }

TResultadoBackupVerificado IKovrFerramentas::BackupVerificado(
    const std::vector<std::string>& ArgumentosBackup, const std::vector<std::string>& ArgumentosRestauro,
    const std::string&, const std::function<bool(const TResultadoFerramenta&)>& BackupAceito) {
    TResultadoBackupVerificado r;
    r.Backup = Executa("gbak", ArgumentosBackup);
    if (BackupAceito(r.Backup)) r.Restauro = Executa("gbak", ArgumentosRestauro);
    return r;
}

bool TKovrDB::BackupLocal() { return BackupExtraLocal(cfg_.LocalBackup); }

// One run of BackupExtraLocal: its log, the names it works with and what each step found,
// one step a function, in the order they run. A step that cannot go on saves the log and
// raises; what the run holds (the unverified stream, the test database's private folder)
// goes with it in every case, the stream first.
class TKovrDB::TExecucaoBackup {
  public:
    TExecucaoBackup(TKovrDB& Db, const std::string& Pasta) : db_(Db), pasta_(Pasta) {}

    void Executa() {
        Inicia();
        IdentificaUsuario();
        CriaPastaDestino();
        VerificaEspacoEmDisco();
        NomeiaArquivos();
        DesconectaDoBanco();
        DesfazTransacoesEmLimbo();
        ReparaBanco();
        GeraBackupComRestauroTeste();
        RemoveBancoTeste();
        PublicaBackupVerificado();
        LiberaBancoParaConexoes();
        RemoveBackupsAntigos();
        Conclui();
        GravaLogFinal();
    }

  private:
    TKovrDB& db_;
    const std::string pasta_;
    std::vector<std::string> log_;
    int passo_ = 0;
    std::string usuario_, banco_, carimbo_, pastaComBarra_, arquivo_, bancoTeste_;
    std::string motivo_;  // the first reason the run met
    // Declared before the stream, so that the stream goes first.
    TRemovePasta removePastaTeste_;
    TBackupParcial parcial_;
    bool gerado_ = false, verificado_ = false, restauroFalhou_ = false;
    TResultadoFerramenta restauro_;
    TConferenciaArquivo conferencia_;  // the verified stream's size and digest
    std::string marcaVerificado_;      // the note of the verified stream (AnotaVerificado)
    std::string guardado_;             // the verified stream kept as "<name>.verificado"

    void Progresso(const std::string& Detalhe) { db_.Notifica(10, ++passo_, kTitulo, Detalhe); }
    static std::string Agora() { return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", platform::Now()); }

    void SalvaLog() const {
        db_.LogBackup.clear();
        std::ofstream f("Backup.log", std::ios::binary | std::ios::trunc);
        if (!f) throw platform::EFscException("Não foi possível gravar Backup.log");
        for (auto& l : log_) f << l << "\n";
        f.flush();
        if (!f) throw platform::EFscException("Não foi possível gravar Backup.log");
        std::error_code ec;
        db_.LogBackup = fs::absolute("Backup.log", ec).lexically_normal().string();
    }
    void SalvaLogSilencioso() const {
        try {
            SalvaLog();
        } catch (...) {
        }
    }

    // The first reason the run met, told to the user as the first line of the message.
    void Motivo(const std::string& Texto) {
        if (motivo_.empty()) motivo_ = Texto;
    }
    // Ends the run with the reason: the log saved first, so that the message points to it
    // only when it was written.
    [[noreturn]] void FalhaComMotivo(int Linha, const std::string& Texto) {
        Motivo(Texto);
        db_.Backup_OK = false;
        db_.MotivoFalhaBackup = motivo_;
        SalvaLogSilencioso();
        throw Falha("BackupExtraLocal", Linha,
                    "O backup falhou: " + motivo_ + "." +
                        (db_.LogBackup.empty() ? std::string() : "\rO relatório do backup está em " + db_.LogBackup + "."),
                    {});
    }

    void Espera(int Milissegundos) {
        if (db_.Aguarda)
            db_.Aguarda(Milissegundos);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(Milissegundos));
    }

    IKovrFerramentas& Ferramentas() {
        if (!db_.Ferramentas) db_.Ferramentas = CriaFerramentasFirebird();
        return *db_.Ferramentas;
    }

    // One run of gfix, told in the log: Aviso when it did not run, Ok when it had nothing
    // to say, Info followed by what it said otherwise.
    void Gfix(const std::vector<std::string>& Argumentos, const std::string& Aviso, const std::string& Ok,
              const std::string& Info) {
        auto r = Ferramentas().Executa("gfix", Argumentos);
        if (!r.Executou)
            log_.push_back(Aviso + r.Saida);
        else if (Vazia(r.Saida))
            log_.push_back(Ok);
        else
            log_.push_back(Info + r.Saida);
    }

    void Inicia() {
        Progresso("Iniciando...");
        log_.push_back("=== BACKUP INICIADO: " + Agora() + " ===");
        log_.push_back(kSeparador);
        db_.Backup_OK = false;
        db_.MotivoFalhaBackup.clear();
        db_.AvisoBackup.clear();
        db_.LogBackup.clear();
        db_.DiscoDeBackupAusente = false;
    }

    // The password was turned to plain text when the database object was created; the
    // tools do not receive it (the embedded engine does not check it).
    void IdentificaUsuario() {
        Progresso("Obtendo senha...");
        usuario_ = db_.cfg_.UsuarioBanco.empty() ? "SYSDBA" : db_.cfg_.UsuarioBanco;
    }

    void CriaPastaDestino() {
        Progresso("Determinando Destino...");
        std::error_code ec;
        // A folder under the mount root of removable media that is not there belongs to a
        // pendrive or disk not connected: made now, it would be on the internal disk.
        if (const std::string raiz = RaizDeMidiaRemovivel(pasta_); !raiz.empty()) {
            db_.DiscoDeBackupAusente = true;
            log_.push_back("[ERRO CRÍTICO] A pasta de backup " + pasta_ + " não existe e " + raiz +
                           " é onde o sistema monta pendrives e discos externos.");
            FalhaComMotivo(936, "o pendrive ou disco da pasta de backup " + pasta_ +
                                    " não está conectado (a pasta não existe em " + raiz +
                                    "), e o backup não foi feito nele");
        }
        // A folder under that mount root on the computer's own disk: the empty folder where
        // the pendrive or disk is mounted when it is there.
        if (const std::string raiz = RaizSemDiscoMontado(pasta_); !raiz.empty()) {
            db_.DiscoDeBackupAusente = true;
            log_.push_back("[ERRO CRÍTICO] A pasta de backup " + pasta_ + " está no disco do computador, não num "
                           "pendrive ou disco montado em " + raiz + ".");
            FalhaComMotivo(936, "o pendrive ou disco da pasta de backup " + pasta_ +
                                    " não está conectado (a pasta está no disco do computador, não num pendrive ou "
                                    "disco montado em " + raiz + "), e o backup não foi feito nele");
        }
        // New levels are private (0700), as the data folder: they hold copies of the database.
        const bool criou = platform::CriaPastas(pasta_, 0700);
        const int erro = errno;
        if (!criou || !fs::is_directory(pasta_, ec)) {
            log_.push_back("[ERRO CRÍTICO] Não foi possível criar o diretório: " + pasta_);
            FalhaComMotivo(936, "não foi possível criar a pasta de backup " + Onde(pasta_) + ": " +
                                    DescreveErroDeDisco(criou ? ENOTDIR : erro));
        }
    }

    // The mount root of removable media ("/media", "/media/<user>", "/run/media/<user>",
    // "/mnt") that is the nearest existing folder above Pasta when Pasta does not exist;
    // empty otherwise.
    static std::string RaizDeMidiaRemovivel(const std::string& Pasta) {
        std::error_code ec;
        fs::path p = fs::absolute(Pasta, ec).lexically_normal();
        if (ec || fs::exists(p, ec)) return {};
        while (p.has_relative_path() && !fs::exists(p, ec)) p = p.parent_path();
        std::vector<std::string> partes;
        for (const auto& parte : p.relative_path())
            if (!parte.empty()) partes.push_back(parte.string());
        const bool raiz = (partes.size() == 1 && (partes[0] == "media" || partes[0] == "mnt")) ||
                          (partes.size() == 2 && partes[0] == "media") ||
                          (partes.size() == 2 && partes[0] == "run" && partes[1] == "media") ||
                          (partes.size() == 3 && partes[0] == "run" && partes[1] == "media");
        return raiz ? p.string() : std::string();
    }

    // The mount root of removable media ("/media", "/run/media", "/mnt") that Pasta is under
    // when the nearest existing folder of Pasta is on the same file system as the folder that
    // holds the root (the computer's own disk): no pendrive or disk is mounted there. Empty
    // otherwise.
    static std::string RaizSemDiscoMontado(const std::string& Pasta) {
        std::error_code ec;
        fs::path p = fs::absolute(Pasta, ec).lexically_normal();
        if (ec) return {};
        std::vector<std::string> partes;
        for (const auto& parte : p.relative_path())
            if (!parte.empty()) partes.push_back(parte.string());
        fs::path raiz;
        if (partes.size() >= 2 && (partes[0] == "media" || partes[0] == "mnt"))
            raiz = fs::path("/") / partes[0];
        else if (partes.size() >= 3 && partes[0] == "run" && partes[1] == "media")
            raiz = "/run/media";
        else
            return {};
        while (p.has_relative_path() && !fs::exists(p, ec)) p = p.parent_path();
        struct stat pasta {}, fora {};
        if (p == raiz || ::stat(p.c_str(), &pasta) != 0 ||
            ::stat(raiz.parent_path().c_str(), &fora) != 0)
            return {};
        return pasta.st_dev == fora.st_dev ? raiz.string() : std::string();
    }

    std::optional<std::uint64_t> Livre(const std::string& Pasta, std::string& Erro) const {
        try {
            if (db_.EspacoLivre) {
                auto livre = db_.EspacoLivre(Pasta);
                if (!livre) Erro = "espaço livre indisponível";
                return livre;
            }
            // A file system that does not tell its size (FUSE mounts such as FAT pendrives
            // through fusefat) says 0 of 0: not a full disk.
            struct statvfs v {};
            if (::statvfs(Pasta.c_str(), &v) != 0) {
                Erro = platform::DescreveErroSistema(errno);
                return std::nullopt;
            }
            if (v.f_blocks == 0) {
                Erro = "o sistema de arquivos não informa o seu espaço livre";
                return std::nullopt;
            }
            return static_cast<std::uint64_t>(v.f_bavail) * v.f_frsize;
        } catch (const std::exception& e) {
            Erro = e.what();
        }
        return std::nullopt;
    }

    // A folder as the user reads it: absolute.
    static std::string Onde(const std::string& Pasta) {
        std::error_code ec;
        const fs::path p = fs::absolute(Pasta, ec);
        return ec ? Pasta : p.lexically_normal().string();
    }

    static std::string Mb(std::uint64_t Bytes) { return Milhar((Bytes + 1048575ULL) / 1048576ULL) + " MB"; }

    // The backup stream takes at most the database's size in the backup folder, and the
    // test restore the database's size in the data folder's scratch area: both on one disk
    // when they share it.
    void VerificaEspacoEmDisco() {
        Progresso("Verificando espaço em disco...");
        std::error_code ec;
        const std::uint64_t banco = fs::file_size(db_.cfg_.LocalBancoCompleto, ec);
        const std::uint64_t tamanho = ec ? 0 : banco;
        std::string rascunho = db_.PastaTemporaria.empty() ? PastaRascunho() : db_.PastaTemporaria;
        if (rascunho.empty()) rascunho = ".";
        struct stat a {}, b {};
        const bool mesmoDisco = ::stat(pasta_.c_str(), &a) == 0 && ::stat(rascunho.c_str(), &b) == 0 && a.st_dev == b.st_dev;
        struct TPedido {
            std::string pasta;
            std::uint64_t precisa;
            std::string para;
        };
        std::vector<TPedido> pedidos;
        if (mesmoDisco)
            pedidos.push_back({pasta_, 2 * tamanho + kFolgaEspaco, "o backup e o restore de teste do banco de dados de " +
                                                                       Mb(tamanho) + " precisam"});
        else {
            pedidos.push_back({pasta_, tamanho + kFolgaEspaco, "o backup do banco de dados de " + Mb(tamanho) + " precisa"});
            pedidos.push_back(
                {rascunho, tamanho + kFolgaEspaco, "o restore de teste do banco de dados de " + Mb(tamanho) + " precisa"});
        }
        for (const TPedido& p : pedidos) {
            std::string erroEspaco;
            const auto livre = Livre(p.pasta, erroEspaco);
            if (!livre) {
                log_.push_back("[AVISO] Não foi possível verificar espaço em disco em " + p.pasta + ": " + erroEspaco);
                continue;
            }
            if (*livre < p.precisa) {
                log_.push_back("[ERRO CRÍTICO] Espaço em disco insuficiente em " + p.pasta + "!");
                log_.push_back("Disponível: " + std::to_string(*livre / 1048576ULL) + " MB");
                log_.push_back("Necessário: " + Mb(p.precisa) + " (banco de dados de " + Mb(tamanho) + ")");
                FalhaComMotivo(955, "não há espaço livre suficiente no disco de " + Onde(p.pasta) + ": há " +
                                        std::to_string(*livre / 1048576ULL) + " MB livres e " + p.para + " de " +
                                        Mb(p.precisa) +
                                        ". Libere espaço nesse disco ou escolha outra pasta de backup");
            }
            log_.push_back("[OK] Espaço em disco em " + p.pasta + ": " + std::to_string(*livre / 1048576ULL) +
                           " MB disponíveis, necessários " + Mb(p.precisa));
        }
    }

    // The backup's name, and the test database's: a whole copy of the customer's data, it
    // goes into the data folder's scratch area, never a shared folder, in a private folder
    // of its own (mode 0700) removed at the end in every case; a start removes what a
    // killed run left.
    void NomeiaArquivos() {
        Progresso("Escrevendo em disco...");
        carimbo_ = platform::FormatDateTime("yyyy.mm.dd_hh.nn.ss", platform::Now());
        pastaComBarra_ = pasta_;
        if (!pastaComBarra_.empty() && pastaComBarra_.back() != '/') pastaComBarra_ += '/';
        arquivo_ = pastaComBarra_ + db_.NomeBackup(carimbo_);
        std::string temp = db_.PastaTemporaria.empty() ? PastaRascunho() : db_.PastaTemporaria;
        if (temp.empty()) temp = std::string("./") + kRascunho;
        std::string pastaTeste = (fs::path(temp) / "kovr-backup-teste-XXXXXX").string();
        if (!::mkdtemp(pastaTeste.data())) pastaTeste = temp;
        removePastaTeste_.Pasta = pastaTeste == temp ? std::string() : pastaTeste;
        bancoTeste_ = (fs::path(pastaTeste) / ("backup_teste_" + carimbo_ + ".fdb")).string();
        banco_ = db_.cfg_.LocalBancoCompleto;
        log_.push_back("[INFO] Banco de origem: " + db_.cfg_.LocalBanco);
        log_.push_back("[INFO] Arquivo de destino: " + arquivo_);
        log_.push_back(kSeparador);
    }

    void DesconectaDoBanco() {
        try {
            if (db_.conexao_->Connected()) {
                db_.Desconecta();
                log_.push_back("[OK] Desconectado do banco");
            } else {
                log_.push_back("[INFO] Já estava desconectado");
            }
        } catch (const std::exception& e) {
            log_.push_back(std::string("[AVISO] Erro ao desconectar: ") + e.what());
        }
        log_.push_back(kSeparador);
    }

    void DesfazTransacoesEmLimbo() {
        Gfix({"-rollback", "all", banco_, "-user", usuario_},
             "[AVISO] gfix -rollback não executou: ", "[OK] Transações em limbo: nenhuma encontrada",
             "[INFO] Transações em limbo: ");
    }

    void ReparaBanco() {
        Gfix({"-mend", banco_, "-user", usuario_},
             "[AVISO] gfix -mend não executou: ", "[OK] Mend: sem problemas encontrados", "[INFO] Mend: ");
        log_.push_back(kSeparador);
    }

    // The size of the unverified stream; none when it is missing or gbak wrote nothing.
    std::optional<std::uintmax_t> TamanhoDoParcial() const {
        std::error_code ec;
        if (parcial_.Caminho.empty() || !fs::exists(parcial_.Caminho, ec)) return std::nullopt;
        const std::uintmax_t t = fs::file_size(parcial_.Caminho, ec);
        if (!ec && t == 0) return std::nullopt;  // gbak wrote nothing into it
        return ec ? 0 : t;
    }

    void AguardaProximaTentativa(int Tentativa) {
        if (Tentativa >= kTentativas) return;
        log_.push_back("[INFO] Aguardando 5 segundos antes da próxima tentativa...");
        Espera(5000);
    }

    // Each attempt runs the backup and its test restore together; the restore of the
    // attempt that made the backup is the verification. The stream goes to a file of its
    // own in the backup folder, which takes the backup's name only once the test restore
    // proved it: an interrupted run never leaves a backup under that name.
    void GeraBackupComRestauroTeste() {
        Ferramentas();
        for (int n = 1; n <= kTentativas && !verificado_; ++n) TentaBackup(n);
        if (verificado_) return;
        log_.push_back(kSeparador);
        if (restauroFalhou_)
            log_.push_back("[ERRO] Backup não verificado após " + std::to_string(kTentativas) +
                           " tentativas: o restore-teste falhou!");
        else
            log_.push_back("[ERRO] Backup falhou após " + std::to_string(kTentativas) +
                           " tentativas! Verificação de integridade ignorada.");
    }

    void TentaBackup(int n) {
        Progresso("Gerando... (Tentativa " + std::to_string(n) + ")");
        log_.push_back("[TENTATIVA " + std::to_string(n) + "/" + std::to_string(kTentativas) + "] Executando gbak...");
        {
            std::error_code ec;
            fs::remove(bancoTeste_, ec);  // a test restore of an earlier attempt
        }
        if (!parcial_.Cria(pastaComBarra_ + carimbo_ + kParcial)) {
            const std::string erro = DescreveErroDeDisco(errno);
            log_.push_back("[ERRO] Não foi possível criar o arquivo do backup em " + pasta_ + ": " + erro);
            Motivo("não foi possível criar o arquivo do backup em " + Onde(pasta_) + ": " + erro);
            AguardaProximaTentativa(n);
            return;
        }
        JulgaBackup(RodaGbakComRestauroTeste());
        if (gerado_) {
            // A stream its test restore did not prove is not kept: the attempt is made again,
            // as one whose stream failed.
            VerificaIntegridade();
            if (verificado_) {
                if (conferencia_.Resumo.empty()) {
                    // A runner that did not see the stream: the file is what the restore read.
                    std::error_code ec;
                    conferencia_.Tamanho = fs::file_size(parcial_.Caminho, ec);
                }
                ::fsync(parcial_.Fd);
                AnotaVerificado(parcial_.Caminho);  // from now on a start keeps it
                return;
            }
            log_.push_back("[INFO] Arquivo de backup não verificado removido: " + parcial_.Caminho);
            gerado_ = false;
            restauroFalhou_ = true;
        }
        parcial_.Descarta();
        AguardaProximaTentativa(n);
    }

    // gbak's backup into the unverified stream, and gbak's test restore of it.
    TResultadoBackupVerificado RodaGbakComRestauroTeste() {
        const std::vector<std::string> argsBackup = {"-b",    "-v",    "-z", "-l", "-g", "-t", banco_, parcial_.Caminho,
                                                     "-user", usuario_};
        const std::vector<std::string> argsRestauro = {"-c", "-v", parcial_.Caminho, bancoTeste_, "-user", usuario_};
        auto aceito = [&](const TResultadoFerramenta& r) {
            const auto t = TamanhoDoParcial();
            return r.Executou && !Vazia(r.Saida) && t && *t >= kTamanhoMinimo;
        };
        return Ferramentas().BackupVerificado(argsBackup, argsRestauro, parcial_.Caminho, aceito);
    }

    // The backup of an attempt counts when gbak ran, said something and left a stream of
    // the minimum size; its test restore is then the one the verification judges.
    void JulgaBackup(const TResultadoBackupVerificado& par) {
        const TResultadoFerramenta& r = par.Backup;
        if (r.Executou && !Vazia(r.Saida)) {
            log_.push_back(r.Saida);
            if (const auto tamanho = TamanhoDoParcial()) {
                if (*tamanho >= kTamanhoMinimo) {
                    log_.push_back("[OK] Arquivo criado: " + parcial_.Caminho);
                    log_.push_back("[OK] Tamanho: " + Milhar(*tamanho) + " bytes");
                    gerado_ = true;
                    restauro_ = par.Restauro;
                    conferencia_ = {par.Bytes, par.Resumo};
                } else {
                    log_.push_back("[ERRO] Arquivo muito pequeno: " + std::to_string(*tamanho) + " bytes");
                    log_.push_back("       Mínimo esperado: " + std::to_string(kTamanhoMinimo) + " bytes");
                    parcial_.Descarta();
                }
            } else {
                log_.push_back("[ERRO] Arquivo .fbk NÃO foi criado em: " + parcial_.Caminho);
                parcial_.Descarta();
            }
        } else if (r.Executou) {
            log_.push_back("[ERRO] gbak não retornou nenhuma saída (possível falha silenciosa)");
            Motivo("a ferramenta de backup (gbak) terminou sem dizer nada");
        } else {
            log_.push_back("[ERRO] gbak não executou. Retorno: " + r.Saida);
            Motivo("a ferramenta de backup (gbak) falhou: " + CausaDaFerramenta(r.Saida));
        }
    }

    // The line of a tool's output that tells why it failed, in Portuguese when it is one of
    // the engine's or the system's texts.
    std::string CausaDaFerramenta(const std::string& Saida) const {
        const std::vector<std::string> linhas =
            platform::SplitLines(platform::ReplaceAll(LinhasDoErro(Saida, {parcial_.Caminho, bancoTeste_, banco_}), "\r", "\n"));
        // The last line is the engine's reason, unless an earlier one names the full disk.
        std::string causa = linhas.empty() ? std::string() : linhas.back();
        for (const std::string& l : linhas)
            if (platform::AsciiLower(l).find("no space left") != std::string::npos) causa = l;
        causa = TraduzMensagemFirebird(platform::Trim(causa));
        return causa.empty() ? std::string("sem mensagem") : causa;
    }

    void VerificaIntegridade() {
        Progresso("Verificando integridade do backup...");
        log_.push_back(kSeparador);
        log_.push_back("[INFO] Verificando integridade do backup (restore-teste)...");
        std::error_code ec;
        std::uintmax_t tamanhoTeste = fs::exists(bancoTeste_, ec) ? fs::file_size(bancoTeste_, ec) : 0;
        if (ec) tamanhoTeste = 0;
        if (restauro_.Executou && tamanhoTeste > kTamanhoMinimo) {
            log_.push_back("[OK] Verificação de integridade: BACKUP ÍNTEGRO!");
            log_.push_back("[OK] Banco temporário criado com " + Milhar(tamanhoTeste) + " bytes");
            verificado_ = true;
        } else if (restauro_.Executou) {
            log_.push_back("[ERRO] Restore-teste falhou! O backup pode estar corrompido!");
            log_.push_back("Retorno: " + restauro_.Saida);
            Motivo("o restore de teste do backup não criou o banco de teste " + bancoTeste_);
        } else {
            log_.push_back("[ERRO] gbak restore-teste não executou: " + restauro_.Saida);
            Motivo("o restore de teste do backup falhou: " + CausaDaFerramenta(restauro_.Saida));
        }
    }

    // After a failed backup only the restore that ran beside it can have left the file.
    void RemoveBancoTeste() {
        if (gerado_) Progresso("Apagando arquivo Temporário...");
        std::error_code ec;
        if (!fs::exists(bancoTeste_, ec)) return;
        if (fs::remove(bancoTeste_, ec) && !ec) {
            if (gerado_) log_.push_back("[OK] Banco temporário de teste removido");
        } else {
            log_.push_back("[AVISO] Não foi possível remover o banco temporário: " + bancoTeste_);
        }
    }

    // The note in the scratch area of a verified stream that has not yet taken its name: the
    // stream's path, the name it is kept under when it cannot take one, and the verified
    // stream's size and SHA-256 (hexadecimal; empty when not known), and the device of its
    // folder (a folder that is there on another device is a disk not connected). A start finds it
    // and keeps the stream (LimpaRestosDeBackup); it goes once the backup has its name, or
    // is kept under a name of its own that the message gives.
    void AnotaVerificado(const std::string& Caminho) {
        std::error_code ec;
        struct stat pasta {};
        const std::string disco = ::stat(pasta_.c_str(), &pasta) == 0 ? std::to_string(pasta.st_dev) : std::string();
        const std::string texto = fs::absolute(Caminho, ec).lexically_normal().string() + "\n" +
                                  fs::absolute(arquivo_ + ".verificado", ec).lexically_normal().string() + "\n" +
                                  std::to_string(conferencia_.Tamanho) + "\n" + platform::HexEncode(conferencia_.Resumo) +
                                  "\n" + disco + "\n";
        try {
            if (marcaVerificado_.empty()) {
                const std::string rascunho = PastaRascunho();
                if (rascunho.empty()) throw platform::EFscException(platform::DescreveErroSistema(errno));
                std::string modelo = rascunho + "/" + kMarcaVerificado + "XXXXXX";
                const int fd = ::mkstemp(modelo.data());
                if (fd < 0) throw platform::EFscException(platform::DescreveErroSistema(errno));
                const bool ok = platform::EscreveTudo(fd, texto.data(), texto.size()) && ::fsync(fd) == 0;
                const int e = errno;
                ::close(fd);
                marcaVerificado_ = modelo;
                if (!ok) throw platform::EFscException(platform::DescreveErroSistema(e));
            } else {
                GravaArquivoInteiro(marcaVerificado_, texto, 0600);
            }
        } catch (const std::exception& e) {
            log_.push_back(std::string("[AVISO] Não foi possível anotar o backup verificado na pasta temporária: ") +
                           e.what());
        }
    }
    void RemoveNotaVerificado() {
        if (marcaVerificado_.empty()) return;
        ::unlink(marcaVerificado_.c_str());
        marcaVerificado_.clear();
    }

    // The verified stream takes the first free name of the backup. A file system without the
    // no-replace rename and links gets a checked copy: the stream is first kept as
    // "<name>.verificado", a copy of it is written under a temporary name, flushed and read
    // back, and takes the backup's name only when its size and digest are the verified
    // stream's; the stream goes only then.
    bool Publica(std::string& Destino, std::string& Erro) {
        auto nome = [&](int n) { return pastaComBarra_ + db_.NomeBackup(carimbo_, n); };
        if (::fsync(parcial_.Fd) != 0) {
            Erro = DescreveErroDeDisco(errno);
            return false;
        }
        int rc = ENOTSUP;
        for (int n = 1; n <= 1000; ++n) {
            rc = RenomeiaSemSubstituir(parcial_.Caminho, nome(n));
            if (rc == EEXIST) continue;
            if (rc == 0) {
                Destino = nome(n);
                parcial_.Solta();
                return true;
            }
            break;
        }
        if (rc != ENOTSUP) {
            Erro = DescreveErroDeDisco(rc);
            return false;
        }
        log_.push_back("[INFO] O sistema de arquivos de " + pasta_ +
                       " não renomeia sem substituir: o backup é copiado e conferido");
        const std::string verificado = parcial_.Guarda(arquivo_ + ".verificado");
        if (verificado.empty()) {
            Erro = DescreveErroDeDisco(errno);
            return false;
        }
        guardado_ = verificado;
        AnotaVerificado(verificado);
        try {
            Destino = CopiaConferidaSemSubstituir(verificado, pastaComBarra_ + carimbo_ + kParcial, nome, &conferencia_);
        } catch (const std::exception& e) {
            Erro = e.what();
            return false;
        }
        platform::SincronizaPasta(pasta_);
        ::unlink(verificado.c_str());
        guardado_.clear();
        return true;
    }

    // A backup file is kept only when its restore proved it; a verified stream is kept until
    // a whole copy of it has the backup's name.
    void PublicaBackupVerificado() {
        if (verificado_) {
            ParadaDeTeste("publicacao");
            std::string erro, publicado;
            if (Publica(publicado, erro)) {
                arquivo_ = publicado;
                RemoveNotaVerificado();
                if (!platform::SincronizaPasta(pasta_))
                    log_.push_back("[AVISO] Não foi possível confirmar no disco a pasta " + pasta_ + ": " +
                                   DescreveErroDeDisco(errno));
                log_.push_back("[OK] Backup verificado gravado como: " + arquivo_);
            } else {
                log_.push_back("[ERRO] Não foi possível gravar o backup verificado como " + arquivo_ + ": " + erro);
                verificado_ = false;
                // A verified copy is never deleted because its name could not be given: it
                // stays under a name of its own, which the message tells.
                if (guardado_.empty()) guardado_ = parcial_.Guarda(arquivo_ + ".verificado");
                if (!guardado_.empty()) {
                    RemoveNotaVerificado();
                    log_.push_back("[AVISO] O backup verificado ficou em: " + guardado_);
                    Motivo("não foi possível gravar o backup como " + arquivo_ + " (" + erro +
                           "); o backup verificado ficou em " + guardado_);
                } else {
                    // Not even that (the disk is gone): the stream stays as it is, and the note
                    // makes the next start keep it.
                    if (!marcaVerificado_.empty()) {
                        log_.push_back("[AVISO] O backup verificado ficou em " + parcial_.Caminho +
                                       ": o próximo início o guarda como " + arquivo_ + ".verificado");
                        parcial_.Solta();
                    }
                    Motivo("não foi possível gravar o backup como " + arquivo_ + " (" + erro + ")");
                }
            }
        }
        if (!parcial_.Caminho.empty()) {
            log_.push_back("[INFO] Arquivo de backup não verificado removido: " + parcial_.Caminho);
            parcial_.Descarta();
        }
    }

    void LiberaBancoParaConexoes() {
        log_.push_back(kSeparador);
        Progresso("Liberando banco para novas conexões...");
        // The backup never shuts the database down: gfix refuses to bring an online database
        // online ("Target shutdown mode is invalid"), which only says it was never shut.
        auto r = Ferramentas().Executa("gfix", {"-online", "-user", usuario_, banco_});
        if (!r.Executou && platform::AsciiLower(r.Saida).find("target shutdown mode is invalid") != std::string::npos)
            log_.push_back("[OK] Banco liberado para conexões (já estava online)");
        else if (!r.Executou)
            log_.push_back("[AVISO] gfix -online não executou: " + r.Saida);
        else if (Vazia(r.Saida))
            log_.push_back("[OK] Banco liberado para conexões");
        else
            log_.push_back("[INFO] Liberar conexões: " + r.Saida);
        log_.push_back(kSeparador);
    }

    void RemoveBackupsAntigos() {
        try {
            db_.RemoveBackupsAntigos(pasta_, kManter, log_, verificado_ ? arquivo_ : std::string());
        } catch (const std::exception& e) {
            log_.push_back(std::string("[AVISO] Erro na rotação de backups: ") + e.what());
        }
        log_.push_back(kSeparador);
    }

    void Conclui() {
        if (!verificado_) {
            db_.Backup_OK = false;
            log_.push_back("[FALHA] O backup NÃO foi concluído com sucesso!");
            log_.push_back("[AÇÃO] Informe o suporte IMEDIATAMENTE!");
            FalhaComMotivo(1192, "o backup não foi verificado");
        }
        Progresso("Backup Local concluído com sucesso!");
        db_.Backup_OK = true;
        log_.push_back("[SUCESSO] Backup concluído e verificado com sucesso!");
        log_.push_back("[INFO] Arquivo: " + arquivo_);
        db_.BackupAtual = arquivo_;
    }

    void GravaLogFinal() {
        log_.push_back("=== BACKUP FINALIZADO: " + Agora() + " ===");
        try {
            SalvaLog();
        } catch (const std::exception& e) {
            throw Falha("BackupExtraLocal", 1203, "Não foi possível salvar o log de backup!", e.what());
        }
    }
};

bool TKovrDB::BackupExtraLocal(const std::string& Pasta) {
    TExecucaoBackup(*this, Pasta).Executa();
    return true;
}

namespace {

bool Digitos(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// "yyyy.mm.dd_hh.nn.ss"
bool Carimbo(const std::string& s) {
    static const char* const forma = "dddd.dd.dd_dd.dd.dd";
    if (s.size() != 19) return false;
    for (std::size_t i = 0; i < s.size(); ++i)
        if (forma[i] == 'd' ? !(s[i] >= '0' && s[i] <= '9') : s[i] != forma[i]) return false;
    return true;
}

std::string SoDigitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r += c;
    return r;
}

}  // namespace

std::string TKovrDB::MarcaInstalacao(const std::string& PastaDados) {
    char maquina[256] = {};
    if (::gethostname(maquina, sizeof maquina - 1) != 0) maquina[0] = '\0';
    std::error_code ec;
    fs::path pasta = fs::weakly_canonical(fs::absolute(PastaDados.empty() ? fs::path(".") : fs::path(PastaDados), ec), ec);
    return platform::Sha1Hex(std::string(maquina) + "\n" + pasta.string()).substr(0, 8);
}

std::string TKovrDB::NomeBackup(const std::string& Carimbo, int Ordem) const {
    const std::string marca = cfg_.Instalacao.empty() ? MarcaInstalacao({}) : cfg_.Instalacao;
    const std::string titular = SoDigitos(cfg_.Titular);
    return Carimbo + "_" + (titular.empty() ? "" : titular + "_") + marca +
           (Ordem > 1 ? "-" + std::to_string(Ordem) : std::string()) + ".fbk";
}

bool TKovrDB::BackupDestaInstalacao(const std::string& Nome) const {
    const std::string marca = cfg_.Instalacao.empty() ? MarcaInstalacao({}) : cfg_.Instalacao;
    if (Nome.size() < 20 + 4 || !Carimbo(Nome.substr(0, 19)) || Nome[19] != '_') return false;
    if (Nome.compare(Nome.size() - 4, 4, ".fbk") != 0) return false;
    std::string resto = Nome.substr(20, Nome.size() - 24);
    // "-<n>" of a second backup of the same second
    if (const auto h = resto.rfind('-'); h != std::string::npos && Digitos(resto.substr(h + 1))) resto.erase(h);
    if (resto == marca) return true;
    const auto u = resto.rfind('_');
    return u != std::string::npos && resto.substr(u + 1) == marca && Digitos(resto.substr(0, u));
}

void TKovrDB::RemoveBackupsAntigos(const std::string& Pasta, int Manter, std::vector<std::string>& Log,
                                  const std::string& Recente) {
    // Only regular files of the user's own count: in a shared folder another user can make
    // files of any name and any date, but cannot make them this user's.
    struct TBackup {
        std::string nome;
        timespec modificado{};
    };
    std::vector<TBackup> backups;
    const std::string recente = fs::path(Recente).filename().string();
    for (const auto& e : fs::directory_iterator(Pasta)) {
        std::string nome = e.path().filename().string();
        if (!BackupDestaInstalacao(nome)) continue;
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        backups.push_back({std::move(nome), st.st_mtim});
    }
    // Oldest first: by modification, which a name cannot change; the stamp and the order
    // within the second only among files of the same instant.
    auto ordem = [](const std::string& n) {
        const auto fim = n.size() - 4;
        const auto h = n.rfind('-', fim);
        int o = 1;
        if (h != std::string::npos && h > 20 && Digitos(n.substr(h + 1, fim - h - 1))) o = std::stoi(n.substr(h + 1, fim - h - 1));
        return std::make_pair(n.substr(0, 19), o);
    };
    std::sort(backups.begin(), backups.end(), [&](const TBackup& a, const TBackup& b) {
        if (a.modificado.tv_sec != b.modificado.tv_sec) return a.modificado.tv_sec < b.modificado.tv_sec;
        if (a.modificado.tv_nsec != b.modificado.tv_nsec) return a.modificado.tv_nsec < b.modificado.tv_nsec;
        return ordem(a.nome) < ordem(b.nome);
    });
    Log.push_back("[INFO] Backups desta instalação encontrados na pasta: " + std::to_string(backups.size()));
    Log.push_back("[INFO] Máximo a manter: " + std::to_string(Manter));
    // A clock behind the newest backup (a dead battery, a wrong year) names its backups
    // older than those it follows: told, since the user's dates are then wrong too.
    const TBackup* maisNovo = nullptr;
    for (const TBackup& b : backups)
        if (b.nome != recente) maisNovo = &b;
    const std::int64_t agora = platform::ToUnixLocal(platform::Now());
    // The order by modification is then wrong as well: nothing is removed until it is set.
    if (maisNovo && agora + 60 < maisNovo->modificado.tv_sec) {
        const std::string quando =
            platform::FormatDateTime("dd/mm/yyyy hh:nn", platform::FromUnixLocal(maisNovo->modificado.tv_sec));
        AvisoBackup = "A data do computador (" + platform::FormatDateTime("dd/mm/yyyy hh:nn", platform::Now()) +
                      ") é anterior à do backup mais recente desta instalação, " + maisNovo->nome + ", gravado em " +
                      quando + ": acerte a data e a hora do computador. " +
                      (recente.empty() ? std::string() : "O backup novo foi guardado, com a data errada no nome. ") +
                      "Nenhum backup antigo foi removido: os backups só são removidos com a data do computador certa.";
        Log.push_back("[AVISO] " + AvisoBackup);
        Log.push_back("[OK] Nenhum backup antigo removido (a data do computador está atrasada)");
        return;
    }
    int removidos = 0;
    std::size_t restam = backups.size();
    for (std::size_t i = 0; i < backups.size() && restam > static_cast<std::size_t>(std::max(Manter, 0)); ++i) {
        const std::string& nome = backups[i].nome;
        if (nome == recente) continue;  // the one just verified always stays
        try {
            std::error_code ec;
            --restam;
            if (fs::remove(fs::path(Pasta) / nome, ec) && !ec) {
                Log.push_back("[OK] Backup antigo removido: " + nome);
                ++removidos;
            } else {
                Log.push_back("[AVISO] Não foi possível remover: " + nome);
            }
        } catch (const std::exception& e) {
            Log.push_back("[AVISO] Erro ao remover " + nome + ": " + e.what());
        }
    }
    if (removidos > 0)
        Log.push_back("[INFO] Total de backups antigos removidos: " + std::to_string(removidos));
    else
        Log.push_back("[OK] Nenhum backup antigo para remover");
}

std::string TKovrDB::PastaRascunho() {
    if (::mkdir(kRascunho, 0700) != 0 && errno != EEXIST) return {};
    struct stat st {};
    if (::lstat(kRascunho, &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    std::error_code ec;
    const fs::path p = fs::absolute(kRascunho, ec);
    return ec ? std::string() : p.string();
}

namespace {

// The file holds the verified stream of the note: its size and, when the note has it, its
// SHA-256 (hexadecimal).
bool EhOStreamVerificado(int Fd, const std::string& Tamanho, const std::string& Resumo) {
    struct stat st {};
    if (::fstat(Fd, &st) != 0 || std::to_string(st.st_size) != Tamanho) return false;
    if (Resumo.empty()) return true;
    std::string resumo;
    std::uintmax_t tamanho = 0;
    return ResumoDoArquivo(Fd, resumo, tamanho) && platform::HexEncode(resumo) == Resumo;
}

}  // namespace

std::vector<std::string> TKovrDB::LimpaRestosDeBackup(const std::string& Pasta, std::vector<std::string>* Guardados) {
    std::vector<std::string> removidos;
    std::error_code ec;
    // The verified streams that had not taken their name when the backup was interrupted:
    // kept under a name of their own, never removed.
    std::vector<fs::path> notasQueFicam;
    std::vector<std::string> naoRemover;
    for (fs::directory_iterator it(kRascunho, ec), fim; !ec && it != fim; it.increment(ec)) {
        const std::string nome = it->path().filename().string();
        if (nome.rfind(kMarcaVerificado, 0) != 0 || nome.find('.') != std::string::npos) continue;
        std::ifstream f(it->path(), std::ios::binary);
        std::string stream, guardar, tamanho, resumo, disco;
        std::getline(f, stream);
        std::getline(f, guardar);
        std::getline(f, tamanho);
        std::getline(f, resumo);
        std::getline(f, disco);
        f.close();
        const fs::path caminho(stream);
        std::error_code e;
        if (!caminho.is_absolute() || guardar.empty()) continue;  // a cut note: the leftover of a note
        const auto tipo = fs::symlink_status(caminho, e).type();
        if (tipo == fs::file_type::regular && caminho.filename().string().find(kParcial) != std::string::npos) {
            // Still under its stream name: kept as "<name>.verificado" when no backup holds it.
            // Only the stream the test restore read: a disk pulled out before it held all of it
            // leaves a stream that is not that backup, a leftover as any other.
            const int fd = ::open(caminho.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            std::string guardado;
            if (fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0 && EhOStreamVerificado(fd, tamanho, resumo))
                guardado = GuardaComo(caminho.string(), guardar);
            else if (fd >= 0) {
                ::close(fd);
                continue;  // the leftover goes below with the other streams
            }
            if (fd >= 0) ::close(fd);
            if (!guardado.empty()) {
                platform::SincronizaPasta(caminho.parent_path().string());
                if (Guardados) Guardados->push_back(guardado);
            } else {
                naoRemover.push_back(caminho.string());
                notasQueFicam.push_back(it->path());
            }
        } else if (tipo == fs::file_type::regular) {
            if (Guardados) Guardados->push_back(caminho.string());  // kept already, as the note says
        } else {
            // Gone from its folder (it took its name, or was removed), unless the folder is not
            // there or is on another device: its disk is not connected, a later start sees it.
            struct stat pasta {};
            if (::stat(caminho.parent_path().c_str(), &pasta) != 0 || !S_ISDIR(pasta.st_mode) ||
                (!disco.empty() && disco != std::to_string(pasta.st_dev)))
                notasQueFicam.push_back(it->path());
        }
    }
    ec.clear();
    // The scratch area belongs to this data folder's one running program, which is starting.
    std::vector<fs::path> restos;
    for (fs::directory_iterator it(kRascunho, ec), fim; !ec && it != fim; it.increment(ec)) {
        if (std::find(notasQueFicam.begin(), notasQueFicam.end(), it->path()) != notasQueFicam.end()) continue;
        // A restore's mark names its private folder: removed when it is one (a real folder
        // of that name, not a link).
        if (it->path().filename().string().rfind(kMarcaRestauro, 0) == 0) {
            std::ifstream f(it->path(), std::ios::binary);
            std::string linha;
            std::getline(f, linha);
            const fs::path privada(linha);
            std::error_code e;
            if (privada.is_absolute() && privada.filename().string().rfind(kPrivadaRestauro, 0) == 0 &&
                fs::symlink_status(privada, e).type() == fs::file_type::directory)
                restos.push_back(privada);
        }
        restos.push_back(it->path());
    }
    // A stream of the backup folder may be another program's (folders may share a backup
    // folder): only one that no running backup holds locked is a leftover.
    ec.clear();
    for (fs::directory_iterator it(Pasta, ec), fim; !ec && it != fim; it.increment(ec)) {
        std::error_code e;
        if (!it->is_regular_file(e) || it->path().filename().string().find(kParcial) == std::string::npos) continue;
        const fs::path absoluto = fs::absolute(it->path(), e).lexically_normal();
        if (std::find(naoRemover.begin(), naoRemover.end(), absoluto.string()) != naoRemover.end()) continue;
        const int fd = ::open(it->path().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) restos.push_back(it->path());
        ::close(fd);
    }
    for (const fs::path& p : restos) {
        std::error_code e;
        fs::remove_all(p, e);
        if (!e) removidos.push_back(p.string());
    }
    if (!removidos.empty()) platform::SincronizaPasta(Pasta);
    return removidos;
}

namespace {

struct TMarcaRestauro {
    std::string Arquivo;
    ~TMarcaRestauro() {
        if (!Arquivo.empty()) ::unlink(Arquivo.c_str());
    }
};

}  // namespace

std::string TKovrDB::Restaura(const std::string& Backup, const std::string& NovoBanco) {
    try {
        Desconecta();
    } catch (const std::exception& e) {
        throw Falha("Restaura", 1232, "Erro ao desconectar", e.what());
    }
    if (!Ferramentas) Ferramentas = CriaFerramentasFirebird();
    const std::string usuario = cfg_.UsuarioBanco.empty() ? "SYSDBA" : cfg_.UsuarioBanco;
    std::error_code ec;
    if (fs::exists(fs::symlink_status(NovoBanco, ec)))
        throw Falha("Restaura", 1256, "Erro ao realizar restore", "O arquivo " + NovoBanco + " já existe.");
    // gbak writes into a private folder beside the new file, so that the file that takes
    // the name (a rename on the same file system) is always a whole restored database.
    const fs::path destino(NovoBanco);
    const std::string pasta = destino.parent_path().empty() ? std::string(".") : destino.parent_path().string();
    const std::string rascunho = PastaRascunho();
    if (rascunho.empty())
        throw Falha("Restaura", 1256, "Erro ao realizar restore",
                    std::string("Não foi possível criar a pasta temporária ") + kRascunho + ": " +
                        platform::DescreveErroSistema(errno));
    std::string privada = pasta + "/" + kPrivadaRestauro + "XXXXXX";
    if (!::mkdtemp(privada.data()))
        throw Falha(
            "Restaura", 1256, "Erro ao realizar restore",
            "Não foi possível criar a pasta temporária em " + pasta + ": " + platform::DescreveErroSistema(errno));
    TRemovePasta removePrivada{privada};
    TMarcaRestauro marca;
    {
        const std::string absoluta = fs::absolute(privada, ec).lexically_normal().string();
        std::string modelo = rascunho + "/" + kMarcaRestauro + "XXXXXX";
        const int fd = ::mkstemp(modelo.data());
        bool ok = fd >= 0;
        if (ok) {
            marca.Arquivo = modelo;
            const std::string linha = absoluta + "\n";
            ok = platform::EscreveTudo(fd, linha.data(), linha.size()) && ::fsync(fd) == 0;
        }
        const int e = errno;
        if (fd >= 0) ::close(fd);
        if (!ok)
            throw Falha("Restaura", 1256, "Erro ao realizar restore",
                        "Não foi possível gravar em " + rascunho + ": " + platform::DescreveErroSistema(e));
    }
    const std::string temporario = privada + "/" + destino.filename().string();
    TResultadoFerramenta r = Ferramentas->Executa("gbak", {"-c", "-z", "-v", Backup, temporario, "-user", usuario});
    // The whole output goes to the log; the message shows the lines that tell the error.
    auto falhaComSaida = [&](int linha, const std::string& frase, const std::string& saida) {
        std::string onde;
        try {
            std::ofstream f("Restauro.log", std::ios::binary | std::ios::trunc);
            f << "=== RESTORE DE " << Backup << " EM " << NovoBanco << ": "
              << platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", platform::Now()) << " ===\n"
              << saida << "\n";
            f.flush();
            if (f) onde = fs::absolute("Restauro.log", ec).lexically_normal().string();
        } catch (...) {
        }
        std::string causa = LinhasDoErro(saida, {temporario, Backup, NovoBanco});
        if (!onde.empty()) causa += "\rA saída completa do gbak está em " + onde + ".";
        return Falha("Restaura", linha, frase, causa);
    };
    if (!r.Executou) throw falhaComSaida(1256, "Erro ao realizar restore", r.Saida);
    std::string saida = r.Saida;
    if (Vazia(saida))
        throw Falha("Restaura", 1263, "Erro ao efetuar o restore, informe o suporte imediatamente!",
                    "O Restore não retornou nada!");
    // The output is judged line by line with the file names taken out, so that a folder
    // called "erros" does not fail a good restore.
    bool erro = false, terminou = false;
    for (const std::string& linha : platform::SplitLines(saida)) {
        std::string l = linha;
        for (const std::string& caminho : {temporario, Backup, NovoBanco})
            if (!caminho.empty()) l = platform::ReplaceAll(l, caminho, " ");
        std::string u = platform::AsciiUpper(l);
        if (u.find("ERRO") != std::string::npos) erro = true;
        if (u.find("FINISHING") != std::string::npos) terminou = true;
    }
    if (erro) throw falhaComSaida(1263, "Erro ao efetuar o restore, informe o suporte imediatamente!", saida);
    if (!terminou)
        throw falhaComSaida(1278, "Seu restore pode ter falhado, informe ao suporte o mais rápido possível!", saida);
    // Flushed, then given its name without replacing a file that appeared meanwhile.
    const int fd = ::open(temporario.c_str(), O_RDONLY | O_CLOEXEC);
    const bool gravado = fd >= 0 && ::fsync(fd) == 0;
    const int erroGravacao = errno;
    if (fd >= 0) ::close(fd);
    if (!gravado)
        throw Falha("Restaura", 1256, "Erro ao realizar restore",
                    "Não foi possível gravar " + temporario + ": " + platform::DescreveErroSistema(erroGravacao));
    int rc = ::renameat2(AT_FDCWD, temporario.c_str(), AT_FDCWD, NovoBanco.c_str(), RENAME_NOREPLACE);
    if (rc != 0 && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without the no-replace rename: a new link fails on an existing name.
        rc = ::link(temporario.c_str(), NovoBanco.c_str());
    }
    if (rc != 0)
        throw Falha("Restaura", 1256, "Erro ao realizar restore",
                    "Não foi possível gravar " + NovoBanco + ": " + platform::DescreveErroSistema(errno));
    platform::SincronizaPasta(pasta);
    Backup_OK = true;
    return saida;
}

}  // namespace foundation
