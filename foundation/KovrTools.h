#pragma once
// The process-wide tools object (IKovr / TKovr) and the pure operations behind it.
//
// Pure operations (text clean-up, masks, rounding, number formatting, month boundaries,
// key filters, combo selection on IKovrCombo, archives, SHA-1, the password scrambler)
// are free functions usable without a screen; TKovr's methods call them.
// Everything that needs a screen (message boxes, input boxes, file and folder dialogs,
// opening a URL, the clipboard, styling a widget) goes through one replaceable
// interface, IKovrDialogos. foundation/ui implements it with Qt widgets; until one is
// set, a console implementation writes messages to stderr and answers every question
// with "no"/"cancel". Tests set a recorder.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KovrSituacao.h"
#include "foundation/KovrTypes.h"
#include "platform/Money.h"

class QWidget;

namespace foundation {

using platform::Currency;

// --- The dialog layer ---------------------------------------------------------
enum class TIconeDialogo { Aviso, Erro, Informacao, Pergunta };

// Result codes of the question dialogs.
constexpr int mrYes = 6;
constexpr int mrNo = 7;
constexpr int mrCancel = 2;

class IKovrDialogos {
  public:
    virtual ~IKovrDialogos() = default;
    // A message with one OK button. Legenda is the window's caption, Titulo the large
    // first line, Texto the body (lines joined by CR; the implementation shows them).
    virtual void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                          TIconeDialogo Icone) = 0;
    // Yes/No question, No being the default button. True only for Yes.
    virtual bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) = 0;
    // Three buttons: Opcao1 (6), Opcao2 (7), "Cancelar" (2). Padrao 6 or 7 makes that
    // option the default button, anything else "Cancelar". Any other way of closing gives 2.
    virtual int PerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                               const std::string& Opcao1, const std::string& Opcao2, int Padrao) = 0;
    // One-line text input. On confirmation Texto receives the form's text (trimmed of
    // spaces and control characters) and the result is true; otherwise Texto is unchanged.
    // Obrigatorio: OK refuses an empty text. Minusculas: lower case, else upper case.
    // Senha: the input is masked with "#".
    virtual bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                              bool Senha) = 0;
    // Numeric input showing Casas decimals; OK accepts only a value above zero.
    virtual bool InformaValor(const std::string& Titulo, int Casas, Currency& Valor) = 0;
    // File dialog. PastaInicial may be empty. Multiplos allows several files (all must
    // exist). Arquivos receives full paths. False when the user cancelled.
    virtual bool AbreArquivos(const std::string& Titulo, const std::string& Filtro, const std::string& PastaInicial,
                              bool Multiplos, std::vector<std::string>& Arquivos) = 0;
    virtual bool EscolhePasta(const std::string& Titulo, const std::string& PastaInicial, std::string& Pasta) = 0;
    // Opens an address or a file with the desktop's handler; false when none could be started.
    virtual bool AbreURL(const std::string& URL) = 0;
    // A preview window of the program: runs Janela, which shows it and returns once it was
    // closed (its result is answered). A layer without a screen runs nothing and answers false.
    virtual bool Visualiza(const std::function<bool()>& Janela) {
        (void)Janela;
        return false;
    }
    virtual std::string TextoClipboard() = 0;
    virtual void CopiaClipboard(const std::string& Texto) = 0;
    // The text of an input control (edit, memo, combo); "" for other widgets.
    virtual std::string TextoControle(QWidget* Controle) = 0;
    // The program's standard look and dialog keys (Enter moves on, Esc closes).
    virtual void AplicaEstilo(QWidget* Controle) = 0;
    // The main window, for code that is no screen (the controllers): asks for screen Pagina
    // (the window's page numbers, 0 to 8: NumeroDaPagina of a TPagina) handing it ID and Acao.
    virtual void AbreTela(int Pagina, int ID, TAcao Acao) = 0;
    // The same by the page's name, as the controllers ask.
    void AbreTela(TPagina Pagina, int ID, TAcao Acao) { AbreTela(NumeroDaPagina(Pagina), ID, Acao); }
    // Shows (with Texto in its main line) or hides the window's busy panel, which disables
    // the menu and the screen while it is shown.
    virtual void MostraCarregando(bool Mostrar, const std::string& Texto) = 0;
    // The busy panel's detail line; the window repaints at once.
    virtual void MostraDetalhe(const std::string& Texto) = 0;
    // An exchange with the outside (national API, lookups, SMTP): Trabalho runs on a worker
    // thread (foundation/KovrTrabalho.h) while the busy panel shows Texto, and this returns
    // once it ended. The window keeps painting and animating the panel, with its input
    // disabled; every dialog Trabalho asks for comes back to the calling thread. The panel
    // is hidden before an exception of Trabalho is raised again here. Called on a worker,
    // Trabalho runs there at once.
    virtual void ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) = 0;
};

// A dialog layer without a screen: every question is answered as cancelled, every
// input as not confirmed, and messages go nowhere. The console layer and the tests'
// recorders derive from it and override only what they show or record.
class TKovrDialogosSemTela : public IKovrDialogos {
  public:
    void Mensagem(const std::string&, const std::string&, const std::string&, TIconeDialogo) override {}
    bool Pergunta(const std::string&, const std::string&, const std::string&) override { return false; }
    int PerguntaOpcoes(const std::string&, const std::string&, const std::string&, const std::string&,
                       const std::string&, int) override {
        return mrCancel;
    }
    bool InformaTexto(const std::string&, std::string&, bool, bool, bool) override { return false; }
    bool InformaValor(const std::string&, int, Currency&) override { return false; }
    bool AbreArquivos(const std::string&, const std::string&, const std::string&, bool,
                      std::vector<std::string>&) override {
        return false;
    }
    bool EscolhePasta(const std::string&, const std::string&, std::string&) override { return false; }
    bool AbreURL(const std::string&) override { return false; }
    std::string TextoClipboard() override { return {}; }
    void CopiaClipboard(const std::string&) override {}
    std::string TextoControle(QWidget*) override { return {}; }
    void AplicaEstilo(QWidget*) override {}
    void AbreTela(int, int, TAcao) override {}
    void MostraCarregando(bool, const std::string&) override {}
    void MostraDetalhe(const std::string&) override {}
    // Without a window the caller just waits for the worker; the work's dialogs reach this
    // layer from the worker (the caller runs nothing meanwhile).
    void ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) override;
};

// The dialog layer in use (never empty: the console one until another is set).
std::shared_ptr<IKovrDialogos> Dialogos();
// nullptr puts the console implementation back.
void DefineDialogos(std::shared_ptr<IKovrDialogos> dialogos);

// --- Remembered folders -----------------------------------------------------
// Where TKovr keeps the last folders of its file dialogs. By default the settings object
// (Config: GetUltimaPasta/SetUltimaPasta, GetUltimaPastaExportacao/SetUltimaPastaExportacao).
struct TPastasLembradas {
    std::function<std::string()> UltimaPasta;
    std::function<void(const std::string&)> SetUltimaPasta;
    std::function<std::string()> UltimaPastaExportacao;
    std::function<void(const std::string&)> SetUltimaPastaExportacao;
};

// --- Error log ----------------------------------------------------------------
// Appends "<dd/mm/yyyy hh:nn:ss> - <Origem> - <Texto>" as one line to "./Erros.log" (line
// breaks of the text become blanks); never raises.
void GravaErrosLog(const std::string& Origem, const std::string& Texto) noexcept;

// --- Pure operations ----------------------------------------------------------
bool TextoVazio(const std::string& Texto);
std::string SoNumeros(const std::string& Texto, bool VazioSemDigitos);
int TextoParaInteiro(const std::string& Texto);
std::string BoolParaTexto(bool Valor);
bool TextoParaBool(const std::string& Texto);
std::string LimpaDocumento(const std::string& Texto);
std::string LinhasParaBarra(const std::string& Texto);
std::string BarraParaLinhas(const std::string& Texto);
std::string NormalizaTexto(const std::string& Texto, bool Maiusculas, int Tamanho);
std::string RemoveAcentos(const std::string& Texto);
std::string FormataCEP(int CEP);
std::string FormataDocumento(const std::string& Texto);
// The phone masks by the count of digits; what no mask fits comes back as typed (trimmed).
std::string FormataTelefone(const std::string& Texto);
// Up to 4 decimals through money (platform/Money.h): the nearest ten-thousandth, halves to
// even, then the decimals asked, halves away from zero. Raises EFscException for Casas above
// 10 and, for 0 to 4 decimals, for a value outside the money range.
double Arredonda(double Valor, std::uint8_t Casas);
// The exact product at 2 decimals, halves away from zero; raises EFscException when it does
// not fit the money range.
Currency MultiplicaValor(Currency A, Currency B);
// Brazilian separators ("1.234.567,89") whatever the process locale. Raises for Casas above 10.
std::string FormataNumero(double Valor, std::uint8_t Casas, bool Milhar);
std::string FormataNumeroTexto(const std::string& Texto, std::uint8_t Casas, bool Milhar);
std::string FormataInteiro(int Valor);
std::string FormataInteiroTexto(const std::string& Texto);
// A value typed or pasted into a money, rate or quantity field, read exactly the Brazilian
// way: "1.234,56", "1234,56", "10,5", "3", "-2,5"; a '.' before groups of three digits groups
// thousands ("1.234" is 1.234,00), one before one or two digits at the end is the decimal
// point ("1234.56", the keypad's decimal key; also before four or more, and after a lone 0:
// "1.2345", "0.125"); a leading "R$" and blanks are ignored ("R$ 1.234,56"). Empty when the
// text is empty or no such number ("abc", "1,2,3", "12.34,5", "1234.567", "1e5").
std::optional<Currency> TextoParaValor(const std::string& Texto);
TDateTime PrimeiroDiaMes(TDateTime Data);
TDateTime UltimoDiaMes(TDateTime Data);
// Key filters: the result replaces the key; U+0000 cancels it.
char32_t FiltraNumero(char32_t Tecla);
char32_t FiltraDocumento(char32_t Tecla);
char32_t FiltraValor(char32_t Tecla);
// Combo selection (items compared as RemoveAcentos(NormalizaTexto(x, true, 0))).
bool SelecionaCombo(IKovrCombo& Combo, const std::string& Texto);
bool LocalizaCombo(IKovrCombo& Combo, const std::string& Texto);
bool SelecionaComboCodigo(IKovrCombo& Combo, int Codigo);
int CodigoCombo(const IKovrCombo& Combo);
// "major.minor.revision.build" of this program.
std::string VersaoPrograma();

// Password scrambler: three upper-case hexadecimal digits per byte, position-dependent.
std::string CodificaSenha(const std::string& Texto);
// Raises EFscException when a group is not hexadecimal.
std::string DecodificaSenha(const std::string& Texto);

// --- Archives and hashes --------------------------------------------------------
// Reports of one archive operation to a progress sink (which may be empty).
class TKovrZipBridge {
  public:
    TKovrZipBridge(std::shared_ptr<IKovrProgresso> Progresso, std::string Titulo);
    void Progresso(double Percentual);
    void InicioArquivo(const std::string& NomeEntrada);
    const std::string& ArquivoAtual() const { return arquivoAtual_; }
    double UltimoPercentual() const { return ultimoPercentual_; }

  private:
    std::shared_ptr<IKovrProgresso> progresso_;
    std::string titulo_;
    std::string arquivoAtual_;
    double ultimoPercentual_ = 0;
};

// The most an archive may unpack to. The largest package of the download service (the
// database engine's runtime, the program itself) unpacks to well under 100 MB; an archive
// that claims or turns out to hold more is refused.
inline constexpr std::uint64_t kLimiteDescompactado = 512ull * 1024 * 1024;

// How Descompacta waits between attempts on a file it cannot create (tests pass their own),
// and how much it may write.
struct TOpcoesDescompacta {
    int Tentativas = 15;
    std::function<void(int tentativa)> Espera;  // empty: sleep 1000 ms
    std::uint64_t LimiteBytes = kLimiteDescompactado;
};

// Unpacks Arquivo into Pasta. Every entry is checked before anything is written: an
// entry with an absolute path, a ".." part or that is a link refuses the whole archive
// (EFscException), and nothing is ever written outside Pasta. Entries are written to
// temporary files that take their names only when the whole archive was read: a damaged
// archive, a full disk or more than LimiteBytes of content leave the folder as it was.
// A destination file that cannot be created is retried; the last failure raises the
// three-line message.
void Descompacta(const std::string& Arquivo, const std::string& Pasta, std::shared_ptr<IKovrProgresso> Progresso,
                 const TOpcoesDescompacta& Opcoes = {});
// Packs the existing files of Lista into ArquivoZip (flat; two files of the same name
// get distinct entry names). False when nothing was added.
bool Compacta(const std::vector<std::string>* Lista, const std::string& ArquivoZip,
              std::shared_ptr<IKovrProgresso> Progresso);
// 40 lower-case hexadecimal digits; raises when the file is missing or unreadable.
std::string ExtraiSha1(const std::string& Arquivo);

// Writes all bytes to a new file beside Destino, flushed, with the mode Modo, and renames it
// into place, so a failure never leaves a half-written file under the final name. Raises
// EFscException naming the file and the system's reason.
void GravaArquivoInteiro(const std::string& Destino, std::string_view Dados, unsigned Modo);
// Gives Origem the first free name of Nome(1), Nome(2), ... in the same file system without
// ever replacing a file that has the name (a no-replace rename, else a new link; on a file
// system with neither, a checked copy as CopiaConferidaSemSubstituir makes, and Origem then
// removed), and returns it. Raises EFscException naming the file and the system's reason.
std::string MoveSemSubstituir(const std::string& Origem, const std::function<std::string(int)>& Nome);
// Renames De to Para when no file has that name (a no-replace rename, else a new link and De
// removed): 0, EEXIST when the name is taken, ENOTSUP when the file system has neither,
// else the errno of the failure.
int RenomeiaSemSubstituir(const std::string& De, const std::string& Para);
// SHA-256 (32 bytes) of the whole file open as Fd, read from its start, and its size; false
// (errno set) on a read error.
bool ResumoDoArquivo(int Fd, std::string& Resumo, std::uintmax_t& Tamanho);
// The size and SHA-256 (32 bytes) a copy must have.
struct TConferenciaArquivo {
    std::uintmax_t Tamanho = 0;
    std::string Resumo;
};
// Copies Origem to a new file "<Temporario>XXXXXX" (the same folder as the names, mode of
// Origem), flushes it and reads it back: only a copy whose size and digest are those read
// from Origem (and Esperado's, when given) takes the first of Nome(1), Nome(2), ... that no
// file holds; the name under which it is returned. Origem is left as it is. Raises
// EFscException naming the file and the reason; the temporary copy is then gone.
std::string CopiaConferidaSemSubstituir(const std::string& Origem, const std::string& Temporario,
                                        const std::function<std::string(int)>& Nome,
                                        const TConferenciaArquivo* Esperado);
// A system error of a file operation in the user's words, naming the pendrive or disk where
// the error says it (removed, failing, read-only, full); else DescreveErroSistema.
std::string DescreveErroDeDisco(int Erro);

// The test mode may stop the program at a named point: it stops itself there (SIGSTOP, to be
// resumed with SIGCONT) or, with Morre, dies (SIGKILL). Points: "saida" (the exit backup
// begins), "publicacao" (a backup was verified and is about to take its name), "copia" (the
// first megabyte of a checked copy was written). Empty: no stop (the default).
void DefineParadaDeTeste(const std::string& Ponto, bool Morre);
void ParadaDeTeste(const char* Ponto);

// --- Single-instance guard ------------------------------------------------------
// Name of the guard of a data folder: "KovrinexNFSe_" + the folder with a trailing '/',
// upper-cased, every '/' and '\' turned into '_' and every ':' removed.
std::string NomeMutexInstancia(const std::string& Pasta);
// Takes the guard of Pasta (an exclusive flock on "travas/instancia.lock" inside the data
// folder Pasta, kept for the life of the process). False when another process holds it;
// true when held already. Raises EFscException when the lock folder is not a private
// folder of the user's (PastaTravas) or the lock file cannot be made.
bool InstanciaUnicaPasta(const std::string& Pasta);
// Takes the lock of the database file Banco (its real path, whatever link or data folder
// names it) for the life of the process: one program opens one database at a time. False
// when another program holds it, Outro then naming its data folder when it can be seen;
// true when held already, when the file does not exist yet or cannot be opened for writing
// (the engine then says why).
bool TravaBancoDeDados(const std::string& Banco, std::string& Outro);
// Checks, before the engine opens anything, that the data folder Pasta is the user's own,
// not writable by others, writable, and has EspacoMinimo bytes free (reserved for real);
// raises EFscException telling in Portuguese what is wrong and what to do.
void VerificaPastaDados(const std::string& Pasta, std::uint64_t EspacoMinimo);
// The lock folder of a data folder, "<Pasta>/travas": made with mode 0700 when missing;
// raises EFscException when it is a link, not a folder, or not the user's. A folder of
// the user's with a wider mode is narrowed to 0700. Holds the single-instance lock and the
// database engine's lock files (FIREBIRD_LOCK).
std::string PastaTravas(const std::string& Pasta);
// Makes Pasta (mode 0700) when missing and checks that it is a real folder (not a link) of
// the user's, narrowing a wider mode to 0700; raises EFscException, naming it as Descricao,
// otherwise. Returns Pasta.
std::string PastaPrivadaDoUsuario(const std::string& Pasta, const std::string& Descricao);

// --- Secrets at rest ----------------------------------------------------------------
// AES-256-GCM with the installation's key file (PastaChave/"Kovrinex.chave", mode 0600,
// created on first use). The text form is "KVX1:" + Base64(nonce | ciphertext | tag),
// 4 * ceil((28 + n) / 3) + 5 characters for n bytes of secret (a 150-byte secret fits 255).
// PastaChave empty: the working folder.
std::string CriptografaSegredo(const std::string& Texto, const std::string& PastaChave = {});
// Reverses CriptografaSegredo; a text without the "KVX1:" prefix is returned unchanged
// (old plain values). Raises EFscException when the text was tampered with or the key differs.
std::string DecriptografaSegredo(const std::string& Texto, const std::string& PastaChave = {});
bool SegredoCriptografado(const std::string& Texto);
// The key file of PastaChave (empty: the working folder).
std::string ArquivoChaveInstalacao(const std::string& PastaChave = {});
// Ausente: no key file; Danificada: a file that was read and is not a key (wrong size);
// Ilegivel: a key file that cannot be opened or read (permission, a link, a folder, a read
// error): it is not damaged and is never replaced.
enum class TEstadoChave { Legivel, Ausente, Danificada, Ilegivel };
TEstadoChave EstadoChaveInstalacao(const std::string& PastaChave = {});
// Why the key file cannot be read (empty when it can, or is missing or damaged).
std::string MotivoChaveIlegivel(const std::string& PastaChave = {});
// A new key in place of a missing or damaged one; a damaged file is kept beside it under
// a name of its own ("<key file>.danificada", then ".danificada.2", ...: an earlier one is
// never replaced), whose path is returned (empty when there was no file). Raises when the
// key file cannot be read (Ilegivel), without touching it.
std::string RefazChaveInstalacao(const std::string& PastaChave = {});
// The stored database password ("Senha Banco"): encrypted values are decrypted,
// scrambled ones unscrambled.
std::string RevelaSenhaBanco(const std::string& Armazenada, const std::string& PastaChave = {});

// --- The tools object -------------------------------------------------------------
class IKovr {
  public:
    virtual ~IKovr() = default;
    virtual void Aviso(const std::string& Titulo, const std::string& Texto) = 0;
    virtual void Erro(const std::string& Titulo, const std::string& Texto) = 0;
    virtual bool Confirmacao(const std::string& Titulo, const std::string& Texto) = 0;
    virtual int ConfirmacaoOpcoes(const std::string& Titulo, const std::string& Texto, const std::string& Opcao1,
                                  const std::string& Opcao2, int Padrao) = 0;
    virtual bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                              bool Senha) = 0;
    virtual bool InformaValor(const std::string& Titulo, int& Valor) = 0;
    virtual void Sucesso(const std::string& Texto) = 0;
    virtual bool AbreArquivo(const std::string& Titulo, const std::string& Filtro, std::string& Arquivo) = 0;
    virtual bool AbreArquivos(const std::string& Titulo, const std::string& Filtro,
                              std::vector<std::string>* Lista) = 0;
    // Pasta comes in as the folder to start in when no remembered one serves, and goes out
    // as the folder chosen (empty when cancelled).
    virtual bool EscolhePasta(const std::string& Titulo, std::string& Pasta, bool UsarUltimaPasta) = 0;
    virtual bool AbreURL(const std::string& URL) = 0;
    virtual void Descompacta(const std::string& Arquivo, const std::string& Pasta,
                             std::shared_ptr<IKovrProgresso> Progresso) = 0;
    virtual bool Compacta(const std::vector<std::string>* Lista, const std::string& ArquivoZip,
                          std::shared_ptr<IKovrProgresso> Progresso) = 0;
    virtual std::string CodificaSenha(const std::string& Texto) = 0;
    virtual std::string DecodificaSenha(const std::string& Texto) = 0;
    virtual std::string ExtraiSha1(const std::string& Arquivo) = 0;
    virtual bool CampoVazio(QWidget* Controle) = 0;
    virtual bool TextoVazio(const std::string& Texto) = 0;
    virtual TDateTime PrimeiroDiaMes(TDateTime Data) = 0;
    virtual TDateTime UltimoDiaMes(TDateTime Data) = 0;
    virtual bool SelecionaCombo(IKovrCombo& Combo, const std::string& Texto) = 0;
    virtual bool LocalizaCombo(IKovrCombo& Combo, const std::string& Texto) = 0;
    virtual bool SelecionaComboCodigo(IKovrCombo& Combo, int Codigo) = 0;
    virtual int CodigoCombo(const IKovrCombo& Combo) = 0;
    virtual std::string Versao() = 0;
    virtual int TextoParaInteiro(const std::string& Texto) = 0;
    virtual std::string BoolParaTexto(bool Valor) = 0;
    virtual bool TextoParaBool(const std::string& Texto) = 0;
    virtual double Arredonda(double Valor, std::uint8_t Casas) = 0;
    virtual Currency MultiplicaValor(Currency A, Currency B) = 0;
    virtual bool InstanciaUnica() = 0;
    virtual std::string SoNumeros(const std::string& Texto, bool VazioSemDigitos) = 0;
    virtual std::string NormalizaTexto(const std::string& Texto, bool Maiusculas, int Tamanho) = 0;
    virtual std::string LinhasParaBarra(const std::string& Texto) = 0;
    virtual std::string BarraParaLinhas(const std::string& Texto) = 0;
    virtual std::string RemoveAcentos(const std::string& Texto) = 0;
    virtual std::string FormataCEP(int CEP) = 0;
    virtual std::string FormataDocumento(const std::string& Texto) = 0;
    virtual std::string LimpaDocumento(const std::string& Texto) = 0;
    virtual std::string FormataTelefone(const std::string& Texto) = 0;
    virtual std::string FormataNumero(double Valor, std::uint8_t Casas, bool Milhar) = 0;
    virtual std::string FormataNumeroTexto(const std::string& Texto, std::uint8_t Casas, bool Milhar) = 0;
    virtual std::string FormataInteiro(int Valor) = 0;
    virtual std::string FormataInteiroTexto(const std::string& Texto) = 0;
    virtual void AplicaEstilo(QWidget* Controle) = 0;
    virtual char32_t FiltraNumero(char32_t Tecla) = 0;
    virtual char32_t FiltraDocumento(char32_t Tecla) = 0;
    virtual char32_t FiltraValor(char32_t Tecla) = 0;
    virtual std::string TextoClipboard() = 0;
    virtual void CopiaClipboard(const std::string& Texto) = 0;
};

// The tools object. Its constructor writes the runtime files (ArquivosRuntime) that are
// missing from Pasta (the working folder by default), showing a warning for a resource
// that is not embedded; a write failure raises.
class TKovr : public IKovr {
  public:
    explicit TKovr(std::string Pasta = {});
    // Writes one runtime file when it is missing (Arquivo relative to the folder).
    void ExtraiResource(const std::string& Arquivo);
    // Replaces where the remembered folders of the file dialogs are kept.
    void DefinePastasLembradas(TPastasLembradas pastas);
    const std::string& Pasta() const { return pasta_; }

    void Aviso(const std::string& Titulo, const std::string& Texto) override;
    void Erro(const std::string& Titulo, const std::string& Texto) override;
    bool Confirmacao(const std::string& Titulo, const std::string& Texto) override;
    int ConfirmacaoOpcoes(const std::string& Titulo, const std::string& Texto, const std::string& Opcao1,
                          const std::string& Opcao2, int Padrao) override;
    bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                      bool Senha) override;
    bool InformaValor(const std::string& Titulo, int& Valor) override;
    void Sucesso(const std::string& Texto) override;
    bool AbreArquivo(const std::string& Titulo, const std::string& Filtro, std::string& Arquivo) override;
    bool AbreArquivos(const std::string& Titulo, const std::string& Filtro, std::vector<std::string>* Lista) override;
    bool EscolhePasta(const std::string& Titulo, std::string& Pasta, bool UsarUltimaPasta) override;
    bool AbreURL(const std::string& URL) override;
    void Descompacta(const std::string& Arquivo, const std::string& Pasta,
                     std::shared_ptr<IKovrProgresso> Progresso) override;
    bool Compacta(const std::vector<std::string>* Lista, const std::string& ArquivoZip,
                  std::shared_ptr<IKovrProgresso> Progresso) override;
    std::string CodificaSenha(const std::string& Texto) override;
    std::string DecodificaSenha(const std::string& Texto) override;
    std::string ExtraiSha1(const std::string& Arquivo) override;
    bool CampoVazio(QWidget* Controle) override;
    bool TextoVazio(const std::string& Texto) override;
    TDateTime PrimeiroDiaMes(TDateTime Data) override;
    TDateTime UltimoDiaMes(TDateTime Data) override;
    bool SelecionaCombo(IKovrCombo& Combo, const std::string& Texto) override;
    bool LocalizaCombo(IKovrCombo& Combo, const std::string& Texto) override;
    bool SelecionaComboCodigo(IKovrCombo& Combo, int Codigo) override;
    int CodigoCombo(const IKovrCombo& Combo) override;
    std::string Versao() override;
    int TextoParaInteiro(const std::string& Texto) override;
    std::string BoolParaTexto(bool Valor) override;
    bool TextoParaBool(const std::string& Texto) override;
    double Arredonda(double Valor, std::uint8_t Casas) override;
    Currency MultiplicaValor(Currency A, Currency B) override;
    bool InstanciaUnica() override;
    std::string SoNumeros(const std::string& Texto, bool VazioSemDigitos) override;
    std::string NormalizaTexto(const std::string& Texto, bool Maiusculas, int Tamanho) override;
    std::string LinhasParaBarra(const std::string& Texto) override;
    std::string BarraParaLinhas(const std::string& Texto) override;
    std::string RemoveAcentos(const std::string& Texto) override;
    std::string FormataCEP(int CEP) override;
    std::string FormataDocumento(const std::string& Texto) override;
    std::string LimpaDocumento(const std::string& Texto) override;
    std::string FormataTelefone(const std::string& Texto) override;
    std::string FormataNumero(double Valor, std::uint8_t Casas, bool Milhar) override;
    std::string FormataNumeroTexto(const std::string& Texto, std::uint8_t Casas, bool Milhar) override;
    std::string FormataInteiro(int Valor) override;
    std::string FormataInteiroTexto(const std::string& Texto) override;
    void AplicaEstilo(QWidget* Controle) override;
    char32_t FiltraNumero(char32_t Tecla) override;
    char32_t FiltraDocumento(char32_t Tecla) override;
    char32_t FiltraValor(char32_t Tecla) override;
    std::string TextoClipboard() override;
    void CopiaClipboard(const std::string& Texto) override;

  private:
    TPastasLembradas PastasLembradas() const;
    std::string pasta_;
    std::optional<TPastasLembradas> pastas_;
};

}  // namespace foundation
