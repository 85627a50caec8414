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

std::string Erro(int e) { return std::strerror(e); }

std::string NomeCurto(const std::string& arquivo) { return fs::path(arquivo).filename().string(); }

// Writes the bytes to `arquivo` and flushes them to the disk; raises on failure.
void GravaFlush(const std::string& arquivo, const std::string& dados) {
    int fd = ::open(arquivo.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw EFscException("Não foi possível criar o arquivo " + arquivo + ": " + Erro(errno));
    if (!platform::EscreveTudo(fd, dados.data(), dados.size())) {
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(e));
    }
    if (::fsync(fd) != 0) {
        const int e = errno;
        ::close(fd);
        throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(e));
    }
    if (::close(fd) != 0) throw EFscException("Não foi possível gravar o arquivo " + arquivo + ": " + Erro(errno));
}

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
    SetModified(false);
}

void TKovrIniFile::GravarArquivo() {
    const std::string tmp = arquivo_ + ".tmp";
    const std::string bak = arquivo_ + ".bak";
    try {
        GravaFlush(tmp, ToString("\n"));
    } catch (const std::exception& e) {
        ::unlink(tmp.c_str());
        throw EFscException("Não foi possível gravar o arquivo de configuração " + NomeCurto(arquivo_) + ": " +
                            e.what());
    }
    if (ConfigIniValido(arquivo_)) {
        ::unlink(bak.c_str());
        ::rename(arquivo_.c_str(), bak.c_str());
    } else {
        ::unlink(arquivo_.c_str());  // a damaged file is not kept as backup
    }
    if (::rename(tmp.c_str(), arquivo_.c_str()) != 0) {
        const int e = errno;
        ::unlink(tmp.c_str());
        throw EFscException("Não foi possível gravar o arquivo de configuração " + NomeCurto(arquivo_) + ": " +
                            Erro(e));
    }
    FlushPasta(arquivo_);
    SetModified(false);
}

void TKovrIniFile::Salva() {
    if (Modified()) GravarArquivo();
}

// --- Validity and recovery ----------------------------------------------------------------------

bool ConfigIniValido(const std::string& Arquivo) {
    try {
        std::ifstream in(Arquivo, std::ios::binary);
        if (!in) return false;
        std::string linha;
        bool primeira = true;
        while (std::getline(in, linha)) {
            if (primeira && linha.rfind("\xEF\xBB\xBF", 0) == 0) linha.erase(0, 3);
            primeira = false;
            if (platform::EqualsIgnoreCase(platform::Trim(linha), "[DADOS]")) return true;
        }
        return false;
    } catch (...) {
        return false;
    }
}

bool RestauraConfigIni(const std::string& Arquivo) {
    const std::string bak = Arquivo + ".bak";
    if (ConfigIniValido(Arquivo) || !ConfigIniValido(bak)) return false;
    std::ifstream in(bak, std::ios::binary);
    std::string dados((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw EFscException("Não foi possível ler o arquivo " + bak + ".");
    const std::string tmp = Arquivo + ".tmp";
    try {
        GravaFlush(tmp, dados);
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
    return true;
}

// --- Start-up read -------------------------------------------------------------------------------

std::string ExpandeLocalBanco(const std::string& LocalBanco, const std::string& PastaTrabalho) {
    const std::string& s = LocalBanco;
    if (s.rfind("\\\\", 0) == 0) return s;       // a network share
    if (s.size() >= 2 && s[1] == ':') return s;  // a drive
    if (!s.empty() && s[0] == '/') return s;
    const std::string barras = platform::ReplaceAll(s, "\\", "/");
    const fs::path p(barras);
    if (!p.has_extension()) return s;
    return (fs::path(PastaTrabalho) / p).lexically_normal().string();
}

TValoresConfigIni LeConfigIni(const std::string& Arquivo) {
    std::lock_guard<std::recursive_mutex> trava(MutexArquivo());
    try {
        RestauraConfigIni(Arquivo);
    } catch (...) {
        // A failed recovery leaves the file as it was; the read below decides.
    }
    TKovrIniFile ini(Arquivo);
    TValoresConfigIni v;
    const std::string pasta = PastaDoArquivo(Arquivo);
    // A damaged key is put aside before anything is encrypted under it.
    const TEstadoChave chave = EstadoChaveInstalacao(pasta);
    if (chave == TEstadoChave::Danificada) {
        v.ChaveDanificada = RefazChaveInstalacao(pasta);
        v.ChaveRefeita = ArquivoChaveInstalacao(pasta);
    }
    auto garante = [&](const char* chave, const std::string& padrao) {
        if (!ini.ValueExists(SecaoDados, chave)) {
            ini.WriteString(SecaoDados, chave, padrao);
            v.ChavesCriadas.push_back(chave);
        }
    };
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
        RevelaSenhaBanco(v.SenhaBanco, pasta);
    } catch (const std::exception&) {
        if (chave == TEstadoChave::Ausente && SegredoCriptografado(v.SenhaBanco))
            v.ChaveRefeita = ArquivoChaveInstalacao(pasta);
        v.SenhaBanco = CriptografaSegredo(SenhaPadraoBanco(), pasta);
        ini.WriteString(SecaoDados, ChaveIni::SenhaBanco, v.SenhaBanco);
    }
    v.LocalBanco = texto(ChaveIni::LocalBanco, PadraoIni::LocalBanco);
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
    ini.Salva();
    return v;
}

// --- Writers ----------------------------------------------------------------------------------------

namespace {

void GravaChave(const std::string& arquivo, const char* chave, const std::string* texto, long long inteiro) {
    std::lock_guard<std::recursive_mutex> trava(MutexArquivo());
    RestauraConfigIni(arquivo);
    TKovrIniFile ini(arquivo);
    if (texto)
        ini.WriteString(SecaoDados, chave, *texto);
    else
        ini.WriteInteger(SecaoDados, chave, inteiro);
    ini.GravarArquivo();
}

std::string GravaTexto(const std::string& arquivo, const char* chave, const std::string& valor) {
    GravaChave(arquivo, chave, &valor, 0);
    return valor;
}

long long DiaInteiro(TDateTime v) { return static_cast<long long>(std::trunc(v)); }

}  // namespace

std::string GravaLocalBackup(const std::string& Valor, const std::string& Arquivo) {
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
    return Valor;
}
TDateTime GravaNFCertificadoVencimento(TDateTime Valor, const std::string& Arquivo) {
    const long long dia = DiaInteiro(Valor);
    GravaChave(Arquivo, ChaveIni::NFCertificadoVencimento, nullptr, dia);
    return static_cast<TDateTime>(dia);
}

}  // namespace foundation
