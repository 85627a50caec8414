/*
 * Reads, repairs and rewrites one INI file so that a crash or a failed write does not cost the
 * settings in it. New content goes to a temporary file beside the target, is flushed, and takes
 * the real name by rename; the file it replaces becomes the backup only if it is sound.
 * LeConfigIni and GravaChave both hold one process-wide lock while they restore a damaged file,
 * load it, change it in memory and write it back. That order matters: loading before the restore
 * would start from a missing or cut file and save the loss. The public writers at the end only
 * prepare a value and pass it to GravaChave.
 */
#include "foundation/KovrConfigIni.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "platform/AppFolder.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace fs = std::filesystem;
using platform::EFscException;

namespace {

std::string Erro(int e) { return platform::DescreveErroSistema(e); }

std::string NomeCurto(const std::string& arquivo) { return fs::path(arquivo).filename().string(); }

// Writes the bytes to `arquivo` and flushes them to the disk; raises on failure.
void GravaFlush(const std::string& arquivo, const std::string& dados) {
    // O_TRUNC discards whatever an interrupted write left under the same temporary name. Mode 0600
    // keeps the file to its owner, but it applies only when the call creates the file.
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw EFscException("Não foi possível criar o arquivo " + arquivo + ": " + Erro(errno));
    if (!platform::EscreveTudo(fd, dados.data(), dados.size())) {
        // errno is copied first because close may overwrite it before the message is built.
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(e));
    }
    // The flush has to finish before the caller renames the file; otherwise a power cut could
    // leave the real name pointing at data that never reached the disk.
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(e));
    }
    if (::close(fd) != 0) throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(errno));
}

// A rename is lasting only once the folder entry itself is on disk. This is best effort: the new
// content is already in place, so a failure here is not reported. A bare "Config.ini" has no
// parent path and means the current folder, ".".
void FlushPasta(const std::string& arquivo) {
    std::string pasta = fs::path(arquivo).parent_path().string();
    if (pasta.empty()) pasta.assign(1, '.');
    int fd = ::open(pasta.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// One read-modify-write of the file at a time in this process (the start-up worker and
// the main thread both write it), so two writers never share the temporary file.
std::recursive_mutex& MutexArquivo() {
    static std::recursive_mutex m;
    return m;
}

std::string PastaDoArquivo(const std::string& arquivo) {
    std::error_code ec;
    // A relative name is resolved against the current folder: "Config.ini" with /data as working
    // folder gives "/data".
    fs::path p = fs::absolute(arquivo, ec).parent_path();
    return p.string();
}

}  // namespace

std::string SenhaPadraoBanco() {
    const char* s = std::getenv("KOVRINEX_NFSE_SENHA_BANCO");
    if (s && *s) return s;
    return "masterkey";
}

// --- TKovrIniFile ---------------------------------------------------------------------------

TKovrIniFile::TKovrIniFile(std::string Arquivo) : arquivo_(std::move(Arquivo)) {
    std::error_code ec;
    if (fs::exists(arquivo_, ec)) {
        try {
            LoadFromFile(arquivo_);
        } catch (const std::exception& e) {
            throw EFscException("Não foi possível ler o arquivo de configuração " + NomeCurto(arquivo_) + ": " +
                                e.what());
        }
    }
    // Filling the object from disk is not a change. Clearing the mark here lets Modified() tell
    // later whether a value was written after loading.
    SetModified(false);
}

void TKovrIniFile::GravarArquivo(bool GuardaBackup) {
    const std::string tmp = arquivo_ + ".tmp";
    const std::string bak = arquivo_ + ".bak";
    const std::string bakTmp = bak + ".tmp";
    // Removes both temporary files and returns the exception, which each call site throws itself.
    // An errno text passed as the argument is built before the unlink calls can change errno.
    auto falha = [&](const std::string& Motivo) {
        ::unlink(tmp.c_str());
        ::unlink(bakTmp.c_str());
        return EFscException("Não foi possível gravar o arquivo de configuração " + NomeCurto(arquivo_) + ": " + Motivo);
    };
    try {
        // The whole content is on disk under the temporary name before the current file or its
        // backup is touched.
        GravaFlush(tmp, ToString("\n"));
    } catch (const std::exception& e) {
        throw falha(e.what());
    }
    std::error_code ec;
    const bool temBackup = fs::exists(bak, ec);
    // The new backup is a copy of the file as it is, which takes the backup's name only once
    // the new file took its place: a write that fails leaves both as they were. A damaged
    // file, or one filled with defaults, never becomes the backup.
    bool novoBackup = false;
    // The test looks at the file on disk, not at this object. With GuardaBackup false an existing
    // .bak stays as it is, but when there is none a sound file is still copied, since one backup
    // is better than none.
    if (ConfigIniValido(arquivo_) && !ConfigIniDanificado(arquivo_) && (GuardaBackup || !temBackup)) {
        std::ifstream in(arquivo_, std::ios::binary);
        const std::string atual((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (in.bad()) throw falha("não foi possível ler o arquivo como estava");
        try {
            GravaFlush(bakTmp, atual);
        } catch (const std::exception& e) {
            throw falha(e.what());
        }
        novoBackup = true;
    }
    // Both names are in the same folder, so the rename swaps the content in one step and a reader
    // sees either the old file or the new one, not a half-written one.
    if (::rename(tmp.c_str(), arquivo_.c_str()) != 0) throw falha(Erro(errno));
    if (novoBackup && ::rename(bakTmp.c_str(), bak.c_str()) != 0) {
        // The settings were saved; the backup stays the one before.
        ::unlink(bakTmp.c_str());
    }
    // Comes after both renames, so a single folder flush covers the file and its backup.
    FlushPasta(arquivo_);
    // Reached only on success: after a failed write the object still counts as modified and Salva
    // will try again.
    SetModified(false);
}

void TKovrIniFile::Salva() {
    if (Modified()) GravarArquivo();
}

// --- Validity and recovery ----------------------------------------------------------------------

bool ConfigIniGrandeDemais(const std::string& Arquivo) {
    std::error_code ec;
    const auto tamanho = fs::file_size(Arquivo, ec);
    // A file whose size cannot be read, such as a missing one, is not too large. The limit itself
    // is allowed: 1048576 bytes pass, 1048577 do not.
    return !ec && tamanho > kTamanhoMaximoConfigIni;
}

bool ConfigIniValido(const std::string& Arquivo) {
    try {
        // The size is checked first, so an oversized file is rejected without being scanned.
        if (ConfigIniGrandeDemais(Arquivo)) return false;
        std::ifstream in(Arquivo, std::ios::binary);
        if (!in) return false;
        std::string linha;
        bool primeira = true;
        while (std::getline(in, linha)) {
            // Some editors put a UTF-8 byte order mark at the start of the file. Left in place, it
            // would keep a "[DADOS]" on the first line from matching.
            if (primeira && linha.rfind("\xEF\xBB\xBF", 0) == 0) linha.erase(0, 3);
            primeira = false;
            // The scan stops at the first match and says nothing about what follows. A file cut
            // off after this line is still valid here; ChavesPerdidasConfigIni finds that loss by
            // comparing with the backup.
            if (platform::EqualsIgnoreCase(platform::Trim(linha), "[DADOS]")) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

namespace {

// The keys of section DADOS of a file (none when it cannot be read).
std::vector<std::string> ChavesDados(const std::string& arquivo) {
    try {
        platform::IniFile ini;
        ini.LoadFromFile(arquivo);
        return ini.ReadSection(SecaoDados);
    } catch (...) {
        return {};
    }
}

std::string Absoluto(const std::string& arquivo) {
    std::error_code ec;
    const fs::path p = fs::absolute(arquivo, ec);
    // Used for messages to the user, so a path that cannot be resolved is shown as it was given
    // instead of raising.
    return ec ? arquivo : p.lexically_normal().string();
}

std::string Lista(const std::vector<std::string>& nomes) {
    std::string r;
    for (const auto& n : nomes) r += (r.empty() ? "" : ", ") + n;
    return r;
}

// Keeps a damaged file with content beside it under a name of its own; its new path, or
// empty when there was nothing to keep.
std::string GuardaDanificado(const std::string& arquivo) {
    std::error_code ec;
    // On error file_size returns the largest value, not 0, so ec is tested after it. An empty file
    // has nothing worth keeping and is left for the caller to replace.
    if (!fs::is_regular_file(arquivo, ec) || fs::file_size(arquivo, ec) == 0 || ec) return {};
    // The file is moved, not copied: afterwards its old name is free until the caller puts a new
    // file there.
    return MoveSemSubstituir(arquivo, [&](int n) {
        return arquivo + ".danificado" + (n == 1 ? std::string() : "." + std::to_string(n));
    });
}

}  // namespace

std::vector<std::string> ChavesPerdidasConfigIni(const std::string& Arquivo) {
    const std::string bak = Arquivo + ".bak";
    // Without a valid backup there is nothing to compare with, so no key counts as lost.
    if (!ConfigIniValido(bak)) return {};
    platform::IniFile atual;
    try {
        std::error_code ec;
        // When the file is missing, atual stays empty and each key of the backup is reported as
        // lost.
        if (fs::exists(Arquivo, ec)) atual.LoadFromFile(Arquivo);
    } catch (...) {
    }
    std::vector<std::string> perdidas;
    // Only key names are compared. A value that differs from the backup is an ordinary change, not
    // damage.
    for (const std::string& chave : ChavesDados(bak))
        if (!atual.ValueExists(SecaoDados, chave)) perdidas.push_back(chave);
    return perdidas;
}

bool ConfigIniDanificado(const std::string& Arquivo) {
    // A key deleted by hand while the backup still has it also counts as damage, and the next
    // restore brings it back. Without a valid backup, a file that has the section header but lacks
    // keys is not damaged; LeConfigIni fills in the keys it requires.
    return !ConfigIniValido(Arquivo) || !ChavesPerdidasConfigIni(Arquivo).empty();
}

bool RestauraConfigIni(const std::string& Arquivo, std::string* Aviso) {
    const std::string bak = Arquivo + ".bak";
    if (!ConfigIniValido(bak)) return false;
    const bool valido = ConfigIniValido(Arquivo);
    // The list is needed only for a valid file, where it decides whether to restore and later
    // names the missing keys in the notice.
    const std::vector<std::string> perdidas = valido ? ChavesPerdidasConfigIni(Arquivo) : std::vector<std::string>{};
    if (valido && perdidas.empty()) return false;
    std::error_code ec;
    // Recorded before the file is moved or replaced. symlink_status does not follow links, so a
    // link to a missing target counts as existing and is reported as damaged, not as absent.
    const bool existia = fs::exists(fs::symlink_status(Arquivo, ec));
    std::ifstream in(bak, std::ios::binary);
    std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EFscException("Não foi possível ler o arquivo " + bak + ".");
    const std::string tmp = Arquivo + ".tmp";
    // The copy is completed before the damaged file is moved, so a full disk leaves that file
    // where it was.
    try {
        GravaFlush(tmp, dados);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    std::string guardado;
    // If the damaged file cannot be put aside, the restore is given up instead of overwriting
    // content the user may still want.
    try {
        guardado = GuardaDanificado(Arquivo);
    } catch (...) {
        ::unlink(tmp.c_str());
        throw;
    }
    if (::rename(tmp.c_str(), Arquivo.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw EFscException("Não foi possível restaurar o arquivo " + Arquivo + " do backup: " + Erro(e));
    }
    FlushPasta(Arquivo);
    if (Aviso) {
        std::string motivo;
        // The cause is chosen from the state seen before the restore. Arquivo holds the good copy
        // by now, so the size is measured on the file put aside when there is one.
        if (!existia)
            motivo = "não foi encontrado";
        else if (!valido && ConfigIniGrandeDemais(guardado.empty() ? Arquivo : guardado))
            motivo = "estava danificado (maior do que 1 MB, o que nenhum arquivo de configuração é)";
        else if (!valido)
            motivo = "estava danificado (sem a seção [DADOS])";
        else
            motivo = "estava danificado (faltava: " + Lista(perdidas) + ")";
        *Aviso = "O arquivo de configuração " + Absoluto(Arquivo) + " " + motivo + " e foi restaurado do backup " +
                 Absoluto(bak) + "." +
                 (guardado.empty() ? std::string() : "\rO arquivo danificado ficou em " + Absoluto(guardado) + ".");
    }
    return true;
}

// --- Start-up read -------------------------------------------------------------------------------

std::string ExpandeLocalBanco(const std::string& LocalBanco, const std::string& PastaTrabalho) {
    const std::string& s = LocalBanco;
    if (s.rfind("\\\\", 0) == 0) return s;       // a network share
    if (s.size() >= 2 && s[1] == ':') return s;  // a drive
    if (!s.empty() && s[0] == '/') return s;
    // Backslashes are turned into slashes only to parse the path: ".\DB.fdb" is then understood as
    // "./DB.fdb". A value without an extension is returned with its own separators.
    const std::string barras = platform::ReplaceAll(s, "\\", "/");
    const fs::path p(barras);
    if (!p.has_extension()) return s;
    // With PastaTrabalho "/data", both "./DB.fdb" and "DB.fdb" become "/data/DB.fdb".
    return (fs::path(PastaTrabalho) / p).lexically_normal().string();
}

TValoresConfigIni LeConfigIni(const std::string& Arquivo) {
    std::lock_guard<std::recursive_mutex> trava(MutexArquivo());
    TValoresConfigIni v;
    const std::string pasta = PastaDoArquivo(Arquivo);
    // A key that is there and cannot be read is not damaged: nothing is changed, the start stops.
    const TEstadoChave chave = EstadoChaveInstalacao(pasta);
    if (chave == TEstadoChave::Ilegivel)
        throw EFscException(MotivoChaveIlegivel(pasta) +
                            "\rA chave da instalação guarda as senhas do sistema: ela não foi substituída. Corrija o "
                            "acesso ao arquivo (ele deve ser do usuário que abre o sistema, modo 0600) e abra o "
                            "sistema de novo.");
    try {
        RestauraConfigIni(Arquivo, &v.AvisoArquivo);
    } catch (...) {
        // A failed recovery leaves the file as it was; the read below decides.
    }
    TKovrIniFile ini(Arquivo);
    std::error_code ecArquivo;
    // Measured before anything is written. It separates a new installation, whose missing or empty
    // file is filled without a notice, from a file that lost keys.
    const bool tinhaConteudo = fs::is_regular_file(Arquivo, ecArquivo) && fs::file_size(Arquivo, ecArquivo) > 0;
    // A damaged key is put aside before anything is encrypted under it.
    if (chave == TEstadoChave::Danificada) {
        v.ChaveDanificada = RefazChaveInstalacao(pasta);
        v.ChaveRefeita = ArquivoChaveInstalacao(pasta);
    }
    // Adds a key only when it is absent; one that is present keeps its value. The names collected
    // here later decide whether the file is reported as incomplete.
    auto garante = [&](const char* chave, const std::string& padrao) {
        if (!ini.ValueExists(SecaoDados, chave)) {
            ini.WriteString(SecaoDados, chave, padrao);
            v.ChavesCriadas.push_back(chave);
        }
    };
    // garante makes the same test, but its arguments are evaluated before the call. The test here
    // avoids encrypting a default password that would not be used.
    if (!ini.ValueExists(SecaoDados, ChaveIni::SenhaBanco))
        garante(ChaveIni::SenhaBanco, CriptografaSegredo(SenhaPadraoBanco(), pasta));
    garante(ChaveIni::LocalBanco, PadraoIni::LocalBanco);
    garante(ChaveIni::UsuarioBanco, PadraoIni::UsuarioBanco);
    garante(ChaveIni::LocalBackup, PadraoIni::LocalBackup);
    if (!ini.ValueExists(SecaoDados, ChaveIni::UltimaVerificacaoTabelas)) {
        ini.WriteInteger(SecaoDados, ChaveIni::UltimaVerificacaoTabelas, 0);
        v.ChavesCriadas.push_back(ChaveIni::UltimaVerificacaoTabelas);
    }
    garante(ChaveIni::HashSistema, "");

    auto texto = [&](const char* chave, const char* padrao) { return ini.ReadString(SecaoDados, chave, padrao); };
    auto data = [&](const char* chave) { return static_cast<TDateTime>(ini.ReadInteger(SecaoDados, chave, 0)); };
    v.SenhaBanco = texto(ChaveIni::SenhaBanco, "");
    // Without its key the stored database password cannot be read back. The embedded engine
    // never checks it, so the start goes on with the installation's default under the key
    // in place (a new one when it was lost); the secrets kept under the old key are typed
    // again (TConfig says so).
    try {
        // Called only to learn whether the stored password can be read back; its result is dropped
        // and v.SenhaBanco keeps the stored form.
        RevelaSenhaBanco(v.SenhaBanco, pasta);
    } catch (const std::exception&) {
        // An encrypted value with no key in place shows that a key once existed and was lost. The
        // damaged case has already set ChaveRefeita above.
        if (chave == TEstadoChave::Ausente && SegredoCriptografado(v.SenhaBanco))
            v.ChaveRefeita = ArquivoChaveInstalacao(pasta);
        v.SenhaBanco = CriptografaSegredo(SenhaPadraoBanco(), pasta);
        ini.WriteString(SecaoDados, ChaveIni::SenhaBanco, v.SenhaBanco);
    }
    v.LocalBanco = texto(ChaveIni::LocalBanco, PadraoIni::LocalBanco);
    // The absolute form exists only in memory; the file keeps the path as written.
    v.LocalBancoCompleto = ExpandeLocalBanco(v.LocalBanco, pasta);
    v.UsuarioBanco = texto(ChaveIni::UsuarioBanco, PadraoIni::UsuarioBanco);
    v.LocalBackup = texto(ChaveIni::LocalBackup, PadraoIni::LocalBackup);
    v.UltimaVerificacaoTabelas = data(ChaveIni::UltimaVerificacaoTabelas);
    v.HashSistema = texto(ChaveIni::HashSistema, "");
    v.UltimaPasta = texto(ChaveIni::UltimaPasta, "");
    v.UltimaPastaExportacao = texto(ChaveIni::UltimaPastaExportacao, "");
    v.NFCertificadoA1 = texto(ChaveIni::NFCertificadoA1, PadraoIni::NFCertificadoA1);
    v.NFLocalSchemas = texto(ChaveIni::NFLocalSchemas, PadraoIni::NFLocalSchemas);
    v.NFLocalArquivos = texto(ChaveIni::NFLocalArquivos, PadraoIni::NFLocalArquivos);
    v.NFLocalExportXML = texto(ChaveIni::NFLocalExportXML, "");
    v.NFLocalExportModelos = texto(ChaveIni::NFLocalExportModelos, PadraoIni::NFLocalExportModelos);
    v.NFSerialWindows = texto(ChaveIni::NFSerialWindows, "");
    v.NFCertificadoVencimento = data(ChaveIni::NFCertificadoVencimento);
    v.NFModulosPKCS11 = platform::Trim(texto(ChaveIni::NFModulosPKCS11, ""));
    v.NFAutoridades = platform::Trim(texto(ChaveIni::NFAutoridades, ""));
    // A file that had lost keys (and no backup to bring them back) is kept as it was, and
    // the one filled with defaults does not take the backup's place.
    const bool preenchido = tinhaConteudo && !v.ChavesCriadas.empty();
    if (preenchido && ini.Modified()) {
        std::string guardado;
        try {
            // Once moved away, the incomplete file can no longer be taken as a backup by
            // GravarArquivo. If the move fails, the false passed below still protects an existing
            // backup.
            guardado = GuardaDanificado(Arquivo);
        } catch (const std::exception&) {
            // Still in place: the write below replaces it; the backup, when there is one, stays.
        }
        std::string aviso = "O arquivo de configuração " + Absoluto(Arquivo) +
                            " estava incompleto: foi gravado com os valores padrão de " + Lista(v.ChavesCriadas) + ".";
        if (!guardado.empty()) aviso += "\rO arquivo como estava ficou em " + Absoluto(guardado) + ".";
        // Both notices can apply in one start: a vanished file is restored from a backup that
        // itself lacks a required key, which is then filled with its default.
        v.AvisoArquivo += (v.AvisoArquivo.empty() ? "" : "\r") + aviso;
    }
    // A complete file whose password could be read is not rewritten. If only the password was
    // replaced, preenchido is false and the former file may become the backup.
    if (ini.Modified()) ini.GravarArquivo(!preenchido);
    return v;
}

// --- Writers ----------------------------------------------------------------------------------------

namespace {

// A non-null texto is written as text and inteiro is ignored; with null, inteiro is written.
void GravaChave(const std::string& arquivo, const char* chave, const std::string* texto, long long inteiro) {
    std::lock_guard<std::recursive_mutex> trava(MutexArquivo());
    std::string aviso;
    if (RestauraConfigIni(arquivo, &aviso)) GravaErrosLog("TKovrIniFile", aviso);
    // The file is loaded again on each call, so keys saved since the start by other writers are
    // kept.
    TKovrIniFile ini(arquivo);
    if (texto)
        ini.WriteString(SecaoDados, chave, *texto);
    else
        ini.WriteInteger(SecaoDados, chave, inteiro);
    // Writes even when the value did not change. The backup is then one write behind: a key saved
    // for the first time is not in it yet, so its loss could be noticed only after a further
    // write.
    ini.GravarArquivo();
}

std::string GravaTexto(const std::string& arquivo, const char* chave, const std::string& valor) {
    GravaChave(arquivo, chave, &valor, 0);
    return valor;
}

// Cuts toward zero, dropping the time of day: 45000.75 becomes 45000.
long long DiaInteiro(TDateTime v) { return static_cast<long long>(std::trunc(v)); }

}  // namespace

std::string GravaLocalBackup(const std::string& Valor, const std::string& Arquivo) {
    // The trimmed text is both written and returned, so memory and file agree.
    return GravaTexto(Arquivo, ChaveIni::LocalBackup, platform::Trim(Valor));
}
std::string GravaHashSistema(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::HashSistema, Valor);
}
std::string GravaUltimaPasta(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::UltimaPasta, platform::Trim(Valor));
}
std::string GravaUltimaPastaExportacao(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::UltimaPastaExportacao, platform::Trim(Valor));
}
std::string GravaNFCertificadoA1(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFCertificadoA1, platform::Trim(Valor));
}
std::string GravaNFLocalSchemas(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFLocalSchemas, platform::Trim(Valor));
}
std::string GravaNFLocalArquivos(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFLocalArquivos, platform::Trim(Valor));
}
std::string GravaNFLocalExportXML(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFLocalExportXML, platform::Trim(Valor));
}
std::string GravaNFLocalExportModelos(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFLocalExportModelos, platform::Trim(Valor));
}
std::string GravaNFSerialWindows(const std::string& Valor, const std::string& Arquivo) {
    return GravaTexto(Arquivo, ChaveIni::NFSerialWindows, platform::Trim(Valor));
}
TDateTime GravaUltimaVerificacaoTabelas(TDateTime Valor, const std::string& Arquivo) {
    GravaChave(Arquivo, ChaveIni::UltimaVerificacaoTabelas, nullptr, DiaInteiro(Valor));
    // The time of day lasts only as long as the caller keeps this value; the next LeConfigIni gets
    // the whole day from the file.
    return Valor;
}
TDateTime GravaNFCertificadoVencimento(TDateTime Valor, const std::string& Arquivo) {
    const long long dia = DiaInteiro(Valor);
    GravaChave(Arquivo, ChaveIni::NFCertificadoVencimento, nullptr, dia);
    // Returns the same whole day that a later LeConfigIni will read, so the value does not change
    // after a restart.
    return static_cast<TDateTime>(dia);
}

}  // namespace foundation
