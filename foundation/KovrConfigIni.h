#pragma once
// The settings file Config.ini (section "DADOS") of the data folder: its keys and
// defaults, the safe write through "<file>.tmp" and "<file>.bak", the recovery of a
// damaged file from its backup, the start-up read and one writer per key.
//
// The settings object (TConfig, foundation/KovrConfig.h) calls LeConfigIni once when it is
// created and keeps the values; each of its setters of a key of this file calls the
// writer of that key and keeps the value the writer returns.
//
// Unlike a silent INI object, every failure to read or write the file raises
// EFscException with a Portuguese message, and a writer first restores a file that
// vanished or was damaged while the program ran from its backup, so one setter never
// leaves a file with a single key behind.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/IniFile.h"

namespace foundation {

using platform::TDateTime;

// The file name, relative to the working folder (the data folder).
inline constexpr const char* ArquivoConfigIni = "Config.ini";
inline constexpr const char* SecaoDados = "DADOS";

// The 15 keys of section DADOS.
namespace ChaveIni {
inline constexpr const char* SenhaBanco = "Senha Banco";
inline constexpr const char* LocalBanco = "Local Banco";
inline constexpr const char* UsuarioBanco = "Usuario Banco";
inline constexpr const char* LocalBackup = "Local Backup";
inline constexpr const char* UltimaVerificacaoTabelas = "Ultima Verificacao Tabelas";
inline constexpr const char* HashSistema = "Hash Sistema";
inline constexpr const char* UltimaPasta = "Ultima Pasta";
inline constexpr const char* UltimaPastaExportacao = "Ultima Pasta Exportacao";
inline constexpr const char* NFCertificadoA1 = "NF Certificado A1";
inline constexpr const char* NFLocalSchemas = "NF Local Schemas";
inline constexpr const char* NFLocalArquivos = "NF Local Arquivos";
inline constexpr const char* NFLocalExportXML = "NF Local Export XML";
inline constexpr const char* NFLocalExportModelos = "NF Local Export Modelos";
inline constexpr const char* NFSerialWindows = "NF Serial Windows";
inline constexpr const char* NFCertificadoVencimento = "NF Certificado Vencimento";
// Read only (the user writes it): the PKCS#11 modules of tokens and smart cards, paths
// separated by ";"; empty or absent means p11-kit's proxy.
inline constexpr const char* NFModulosPKCS11 = "NF Modulos PKCS11";
// Read only (the user writes it): a PEM file of authorities added to those trusted for the
// national service's signatures (the program's set and the system's store); empty or absent
// means none.
inline constexpr const char* NFAutoridades = "NF Autoridades";
}  // namespace ChaveIni

// Defaults of the keys ("./" is the data folder).
namespace PadraoIni {
inline constexpr const char* LocalBanco = "./DB.fdb";
inline constexpr const char* UsuarioBanco = "sysdba";
inline constexpr const char* LocalBackup = "./bkp";
inline constexpr const char* NFCertificadoA1 = "./cert.pfx";
inline constexpr const char* NFLocalSchemas = "./schemas";
inline constexpr const char* NFLocalArquivos = "./XMLs";
inline constexpr const char* NFLocalExportModelos = "NFSe";
}  // namespace PadraoIni

// The installation's default database password: the environment variable
// KOVRINEX_NFSE_SENHA_BANCO when set and not empty, else "masterkey".
std::string SenhaPadraoBanco();

// The values of section DADOS as the start-up read leaves them.
struct TValoresConfigIni {
    std::string SenhaBanco;  // as stored: encrypted (new files) or scrambled (older ones)
    std::string LocalBanco;
    std::string LocalBancoCompleto;
    std::string UsuarioBanco;
    std::string LocalBackup;
    TDateTime UltimaVerificacaoTabelas = 0;
    std::string HashSistema;
    std::string UltimaPasta;
    std::string UltimaPastaExportacao;
    std::string NFCertificadoA1;
    std::string NFLocalSchemas;
    std::string NFLocalArquivos;
    std::string NFLocalExportXML;
    std::string NFLocalExportModelos;
    std::string NFSerialWindows;
    TDateTime NFCertificadoVencimento = 0;
    std::string NFModulosPKCS11;
    std::string NFAutoridades;
    // Keys written with their defaults by this read (empty when the file was complete).
    std::vector<std::string> ChavesCriadas;
    // The installation key that this read made anew because it was lost or damaged (empty
    // when the key was in order), and where the damaged file was put aside (empty when the
    // key was missing).
    std::string ChaveRefeita;
    std::string ChaveDanificada;
    // What the user must be told about the file itself: a damaged file restored from its
    // backup, or keys written with their defaults into a file that had lost them (empty
    // when nothing of the kind happened).
    std::string AvisoArquivo;
};

// Our INI file: the platform's in-memory INI object bound to a file name, written only
// by the safe write. Nothing is written on destruction: call Salva().
class TKovrIniFile : public platform::IniFile {
  public:
    // Loads the file; a missing file gives an empty object, an unreadable one raises.
    explicit TKovrIniFile(std::string Arquivo);
    const std::string& Arquivo() const { return arquivo_; }
    // The safe write of the whole content: "<F>.tmp" written and flushed; when F is valid
    // and not damaged (ConfigIniDanificado) it becomes "<F>.bak" (replacing the old backup),
    // else F is replaced and the backup kept; then the temporary file becomes F.
    // GuardaBackup false: F never becomes the backup while one exists (F had keys filled
    // with their defaults). Raises EFscException on failure (the temporary file is removed,
    // F keeps its previous content).
    void GravarArquivo(bool GuardaBackup = true);
    // GravarArquivo when something changed since loading.
    void Salva();

  private:
    std::string arquivo_;
};

// No settings file is larger than this: a larger Config.ini is damaged (ConfigIniValido).
constexpr std::uintmax_t kTamanhoMaximoConfigIni = 1048576;
// True when the file is larger than kTamanhoMaximoConfigIni.
bool ConfigIniGrandeDemais(const std::string& Arquivo);

// True when the file exists, is not larger than kTamanhoMaximoConfigIni, can be read and
// has a line equal to "[DADOS]" (trimmed, ASCII case ignored).
bool ConfigIniValido(const std::string& Arquivo);
// The keys of section DADOS that "<Arquivo>.bak" has and Arquivo lacks (none when the
// backup is missing or not valid).
std::vector<std::string> ChavesPerdidasConfigIni(const std::string& Arquivo);
// Damaged: not valid (ConfigIniValido), or lacking a key of section DADOS that its valid
// backup "<Arquivo>.bak" has (a file cut short or a key name changed).
bool ConfigIniDanificado(const std::string& Arquivo);
// When Arquivo is damaged and "<Arquivo>.bak" is valid, copies the backup over it (flushed
// to disk); a damaged file with content is first kept beside it under a name of its own
// ("<Arquivo>.danificado", then ".danificado.2", ...). True when it restored; Aviso, when
// given, receives what the user must be told. Raises when the copy fails.
bool RestauraConfigIni(const std::string& Arquivo = ArquivoConfigIni, std::string* Aviso = nullptr);

// "Local Banco" made absolute against PastaTrabalho when it is relative and has a file
// extension ("./DB.fdb" and "DB.fdb" alike); absolute, drive ("X:") and share ("\\")
// paths and paths without extension are returned unchanged.
std::string ExpandeLocalBanco(const std::string& LocalBanco, const std::string& PastaTrabalho);

// The start-up read: restore a damaged file from the backup (failures ignored), write the
// six keys that must exist when they are missing (an existing file that lacked some is
// first kept beside it as a damaged one, and does not become the backup) ("Senha Banco" encrypted with the installation
// key, CriptografaSegredo of foundation/KovrTools.h), read all 15 keys with their
// defaults. A damaged installation key is put aside and replaced; a "Senha Banco" that
// the key in place cannot read back becomes the default password under that key (a new
// one when it was lost). Raises when the file cannot be read or written, and when the key
// file exists but cannot be read (nothing is changed then).
TValoresConfigIni LeConfigIni(const std::string& Arquivo = ArquivoConfigIni);

// --- Writers: one key each ------------------------------------------------------
// Each restores a vanished or damaged file from its backup, re-reads the file, writes
// its key into section DADOS with the safe write and returns the value to keep in
// memory. Text values are trimmed of spaces and control characters (Hash Sistema is
// kept as given); dates are written as their whole-day number. Raises EFscException
// when the file cannot be read or written.
std::string GravaLocalBackup(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaHashSistema(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaUltimaPasta(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaUltimaPastaExportacao(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFCertificadoA1(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFLocalSchemas(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFLocalArquivos(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFLocalExportXML(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFLocalExportModelos(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
std::string GravaNFSerialWindows(const std::string& Valor, const std::string& Arquivo = ArquivoConfigIni);
// Keeps the full date-time in memory (returned unchanged); the file gets the day.
TDateTime GravaUltimaVerificacaoTabelas(TDateTime Valor, const std::string& Arquivo = ArquivoConfigIni);
// Returns the date cut to its whole day.
TDateTime GravaNFCertificadoVencimento(TDateTime Valor, const std::string& Arquivo = ArquivoConfigIni);

}  // namespace foundation
