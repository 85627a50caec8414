#pragma once
// The database object: the program's only way into its Firebird file. One connection,
// one query bound to it, and the shared operations (statements, queries, database
// creation, engine version, table CONFIG, the cached lists of the combo boxes, the
// postal-code lookup, the duplicate checks), the schema and its migrations, the
// reference-data loaders and the backup and restore through the Firebird tools.
//
// A database object is short-lived: create it, work, commit what must persist, free it.
// Freeing rolls back whatever was not committed and detaches. Every failure is raised
// as EFscException whose text is the header "TKovrDB - <method>: Linha: <n>", the
// operation's sentence and, where a cause was caught, "Erro: <cause>", joined by CR.
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "foundation/KovrFirebird.h"
#include "foundation/KovrTypes.h"

namespace foundation {

class IConfig;  // foundation/KovrConfig.h

// Where the database object finds its file. Normally read from the settings object
// (the global Config); tests and tools may pass their own.
struct TKovrDBConfig {
    std::string LocalBanco;          // the path as stored ("./DB.fdb"), given to the tools
    std::string LocalBancoCompleto;  // the path the connection opens
    std::string UsuarioBanco = "SYSDBA";
    std::string SenhaBanco;  // plain text (the embedded engine does not check it)
    std::string LocalBackup = "./bkp";
    // Whose the backups are, in their names: the company's CNPJ or CPF (digits; may be
    // empty) and the installation's mark (MarcaInstalacao; empty: the working folder's).
    std::string Titular;
    std::string Instalacao;
};

// One run of a Firebird tool (gbak, gfix).
struct TResultadoFerramenta {
    bool Executou = false;  // started and ended with exit status 0
    std::string Saida;      // standard output and error
};

// Runs a Firebird tool with an argument vector. Replaceable so that tests can make the
// tools fail; the real one runs /usr/bin/<tool> through the platform's process runner.
// The two runs of gbak that make a verified backup.
struct TResultadoBackupVerificado {
    TResultadoFerramenta Backup;    // gbak -b into the backup file
    TResultadoFerramenta Restauro;  // gbak -c of that backup into the test database
    // The stream the test restore read, as it went into the backup file: its size and
    // SHA-256 (empty when the runner did not see it; the file is then what the restore read).
    std::uintmax_t Bytes = 0;
    std::string Resumo;
};

class IKovrFerramentas {
  public:
    virtual ~IKovrFerramentas() = default;
    virtual TResultadoFerramenta Executa(const std::string& Ferramenta, const std::vector<std::string>& Argumentos) = 0;
    // gbak's backup (ArgumentosBackup, which name Arquivo as its destination) and gbak's test
    // restore of it (ArgumentosRestauro, which name Arquivo as their source). The restore
    // counts only when BackupAceito says the backup does. By default one after the other,
    // the restore only for an accepted backup; the Firebird tools run both at once, the
    // restore reading the backup as it is written.
    virtual TResultadoBackupVerificado BackupVerificado(
        const std::vector<std::string>& ArgumentosBackup, const std::vector<std::string>& ArgumentosRestauro,
        const std::string& Arquivo, const std::function<bool(const TResultadoFerramenta&)>& BackupAceito);
};
std::shared_ptr<IKovrFerramentas> CriaFerramentasFirebird();

// One item of a cached list: the text shown and its integer code.
struct TItemLista {
    std::string Texto;
    int Codigo = 0;
    bool operator==(const TItemLista&) const = default;
};
using TListaCache = std::vector<TItemLista>;

// Reference files the loaders read from "./data/".
enum class TArquivoReferencia { Municipios, ListaServicos, Contabilidades };

class TKovrDB {
  public:
    // Reads the file, user and password from the global Config; raises line 123
    // ("Erro ao obter a senha do banco de dados!") when the password cannot be read.
    TKovrDB();
    explicit TKovrDB(TKovrDBConfig Config);
    ~TKovrDB();
    // The settings of a settings object (the stored password made plain); raises line
    // 123 when the password cannot be read.
    static TKovrDBConfig ConfigDe(IConfig& Config);
    TKovrDB(const TKovrDB&) = delete;
    TKovrDB& operator=(const TKovrDB&) = delete;

    // Last backup that succeeded and the outcome of the last backup or restore.
    std::string BackupAtual;
    bool Backup_OK = false;
    // What the last backup has to tell beside its outcome, in Portuguese: the reason it
    // failed (MotivoFalhaBackup, one sentence naming the file or folder) and, on success,
    // a warning the user must read (AvisoBackup: the clock behind the newest backup);
    // LogBackup: the backup's log, when it was written.
    std::string MotivoFalhaBackup, AvisoBackup, LogBackup;
    // The backup folder was not made because it would be created on the internal disk under
    // the mount root of removable media (a pendrive or disk not connected).
    bool DiscoDeBackupAusente = false;
    // Progress sink of the long operations; may be empty.
    std::shared_ptr<IKovrProgresso> Progresso;

    TKovrConexao& Conexao() { return *conexao_; }
    TKovrQuery& Query() { return *query_; }
    const TKovrDBConfig& Configuracao() const { return cfg_; }

    // Appends "<date time> - TKovrDB - <context>: <message>" to "./Erros.log"; never raises.
    void GravaLogErro(const std::string& Contexto, const std::string& Mensagem);

    // --- Statements ---------------------------------------------------------------
    bool ExecuteSQL(const std::string& SQL, bool Commit);
    bool OpenSQL(const std::string& SQL);
    // The engine version; then creates the missing tables and runs the migrations.
    std::string VersaoFirebird();
    // Creates the database file through the engine (no script, no password on disk).
    // Returns the report text.
    std::string CriarBanco();

    // --- Table CONFIG ---------------------------------------------------------------
    void setConfig(const std::string& Campo, const std::string& Valor);
    std::string getConfig(const std::string& Campo);
    // The values of the keys, as getConfig reads each, in one statement (a key without a
    // row reads empty).
    std::map<std::string, std::string> getConfigs(const std::vector<std::string>& Campos);

    // --- Lists and lookups ------------------------------------------------------------
    // The cached list of that name: filled from the query on first use, a copy handed out
    // (the cache may be invalidated by another thread at any time).
    TListaCache ListaCache(const std::string& Lista, const std::string& SQL, const std::string& CampoCodigo,
                           const std::string& CampoTexto);
    // Drops one list, or the whole cache when Lista is empty.
    static void InvalidaCache(const std::string& Lista = {});
    TListaCache ListaUF();
    TListaCache ListaMunicipios(const std::string& UF);
    TListaCache ListaContabilidades();
    void CarregaComboUF(IKovrCombo& Combo);
    void CarregaComboMunicipios(IKovrCombo& Combo, const std::string& UF);
    void CarregaComboContabilidades(IKovrCombo& Combo);
    std::string EmailContabilidade(int ID);
    bool BuscaCEP(int CEP, std::string& UF, std::string& Municipio, int& CodMunic);

    // --- Duplicate checks (Acao 1 new record, 2 edited record) -------------------------
    // Table and column must be names of the schema (checked), never user input.
    bool ExisteValor(const std::string& Tabela, const std::string& Campo, int Acao, int ID, const std::string& Valor);
    bool ExisteDoc(const std::string& Tabela, const std::string& CNPJ, const std::string& CPF, const std::string& IE,
                   int Acao, int ID);
    // An update or lock conflict (another user holds the row).
    static bool ErroDeBloqueio(const std::exception& E);

    // --- Schema -------------------------------------------------------------------
    // Creates what is missing and runs the migrations, unless the file is as the last
    // complete check stamped it (EsquemaComoCarimbado).
    void CriaTabelas();
    void AtualizaEstrutura();
    // True when the file's stamp names this schema's version and the catalogue's present
    // state (Estado; empty when it cannot be read), and CLIENTES holds its seed row: one
    // statement.
    bool EsquemaComoCarimbado(std::string& Estado);
    // That statement (CARIMBO, ESTADO, CLIENTES), for the benchmarks' bare start.
    static const char* SqlEstadoDoEsquema();
    bool ExisteTabela(const std::string& Tabela);
    bool ExisteIndice(const std::string& Indice);
    bool TabelaVazia(const std::string& Tabela);
    // Those of the tables (of the schema) that hold no row or are missing, asked in two
    // statements whatever their number.
    std::set<std::string> TabelasVazias(const std::vector<std::string>& Tabelas);
    bool ExisteColuna(const std::string& Tabela, const std::string& Coluna);
    bool CriaColuna(const std::string& Tabela, const std::string& Coluna, const std::string& Tipo);
    bool AjustaTamanhoColuna(const std::string& Tabela, const std::string& Coluna, int Tamanho);
    // An INTEGER column of the schema made BIGINT, its values kept; false when it is not
    // an INTEGER (already widened, another type, or missing).
    bool AlargaColunaInteira(const std::string& Tabela, const std::string& Coluna);
    // True when Tabela (and Coluna, when given) is a table/column of our schema.
    static bool NomeDoEsquema(const std::string& Tabela, const std::string& Coluna = {});
    // The characters a text column of the schema holds (VARCHAR(n): n); 0 for any other column
    // or a name outside the schema. The screens limit their fields by it.
    static int TamanhoDoEsquema(const std::string& Tabela, const std::string& Coluna);

    // --- Reference data (files of "./data/") ---------------------------------------------
    bool CriaMunicipios();
    bool CriaListaServicos();
    bool CriaContabilidades();
    // Download of a missing reference file; returns true when it installed the file. By
    // default the publisher's download client (TKovrApi) with the loader's progress sink;
    // an empty function puts that default back.
    using TBaixaReferencia = std::function<bool(TArquivoReferencia, std::shared_ptr<IKovrProgresso>)>;
    static void RegistraBaixaReferencia(TBaixaReferencia Baixa);
    // Writes the list of municipalities shipped with the program to data/municipios.csv
    // when that file is missing; true when it wrote it.
    static bool InstalaMunicipiosPadrao();
    // The same for the national service list, data/servicos_nacional.csv.
    static bool InstalaServicosPadrao();
    // Writes an embedded resource to a file when the file is missing (folders made, the
    // bytes written beside and renamed, so a half-written file never takes the name);
    // true when it wrote it. A resource that is missing or empty ships nothing.
    static bool InstalaRecurso(const std::string& Recurso, const std::string& Arquivo);

    // --- Backup and restore ---------------------------------------------------------
    bool BackupLocal();
    bool BackupExtraLocal(const std::string& Pasta);
    // Keeps the Manter newest backups of this installation in Pasta (BackupDestaInstalacao,
    // regular files of the user's own: a file another user put there
    // under such a name is left alone, as any other file), newest by modification order, and
    // never Recente (the name of the backup just made). While the clock is behind the newest
    // of them nothing is removed: told in AvisoBackup and the log. Each removal is logged.
    void RemoveBackupsAntigos(const std::string& Pasta, int Manter, std::vector<std::string>& Log,
                              const std::string& Recente = {});
    // The installation's mark in its backups' names: 8 hexadecimal digits of a digest of the
    // machine's name and the data folder's absolute path.
    static std::string MarcaInstalacao(const std::string& PastaDados);
    // The name of a backup of this installation made at Carimbo ("yyyy.mm.dd_hh.nn.ss"):
    // "<Carimbo>_<Titular>_<mark>.fbk", without "<Titular>_" when there is none; a second
    // one of the same name gets "-2", "-3", ... before ".fbk".
    std::string NomeBackup(const std::string& Carimbo, int Ordem = 1) const;
    // True when Nome is the name of a backup that this installation made (NomeBackup's form
    // with its mark, whatever the titular).
    bool BackupDestaInstalacao(const std::string& Nome) const;
    // Restores Backup into NovoBanco (never the working database, never over an existing
    // file); returns gbak's output. gbak writes into a private folder beside NovoBanco, and
    // the file takes its name only once the restore succeeded: a failure leaves nothing.
    std::string Restaura(const std::string& Backup, const std::string& NovoBanco);

    // The data folder's own scratch area ("tmp" in the working folder, mode 0700), where a
    // backup keeps its test database and its stream while it runs. Created when missing;
    // empty when it cannot be.
    static std::string PastaRascunho();
    // Removes what an interrupted backup or restore left: the contents of the scratch area,
    // the unfinished streams in Pasta that no running backup holds, and the private folders
    // (".kovr-restauro-*") of restores this data folder ran, noted in the scratch area.
    // A verified stream that had not yet taken its name (noted in the scratch area) is never
    // removed: it is kept as "<name>.fbk.verificado" (a note whose disk is not there waits
    // for the next start); Guardados receives those kept. Never raises; returns the paths
    // removed.
    static std::vector<std::string> LimpaRestosDeBackup(const std::string& Pasta,
                                                        std::vector<std::string>* Guardados = nullptr);

    // Seams of the backup: the tools, the waits between attempts, the free space of a
    // folder (empty result: could not be read) and the folder of the test database.
    std::shared_ptr<IKovrFerramentas> Ferramentas;
    std::function<void(int Milissegundos)> Aguarda;
    std::function<std::optional<std::uint64_t>(const std::string& Pasta)> EspacoLivre;
    std::string PastaTemporaria;  // empty: the scratch area

  private:
    TKovrDBConfig cfg_;
    std::unique_ptr<TKovrConexao> conexao_;
    std::unique_ptr<TKovrQuery> query_;
    std::unique_ptr<std::vector<std::string>> colunas_;  // "TABLE.COLUMN", sorted

    void Inicia();
    void Desconecta();
    bool Notifica(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao);
    // The per-row reports of a loader. Each report of the sink may be a blocking call to
    // the main thread, so a row is passed on only when it is the first of its title, or has
    // moved the bar by 1% of the rows since the last one passed on and a frame of the screen
    // (20 ms) has gone by since then, or 200 ms have gone by; FimLinhas passes on the last row
    // when it was held back.
    void NotificaLinha(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao);
    void FimLinhas();
    struct TLinhaPendente {
        int Maximo = 0, Posicao = 0;
        std::string Titulo, Descricao;
        bool Pendente = false;
        bool Algum = false;
        int MaximoMostrado = 0, PosicaoMostrada = 0;
        std::string TituloMostrado;
        std::chrono::steady_clock::time_point Quando;
    } linha_;
    bool GaranteArquivo(TArquivoReferencia Qual, const std::string& Arquivo, const std::string& Titulo, bool Espera);
    // One run of BackupExtraLocal, step by step (KovrDB_Backup.cpp).
    class TExecucaoBackup;
};

// The connection's current transaction over one block of work. Commit ends it; leaving
// the block by an exception rolls it back. Leaving the block normally without Commit
// leaves the transaction as it is: a read goes on in it. Never raises from its destructor.
// What a rollback that fails does is the guard's mode:
//   Ignora   - it is ignored, so the block's own failure is the one raised (a broken
//              attachment already dropped the transaction);
//   Levanta  - the rollback's own error is raised instead of the block's failure. A
//              destructor cannot raise while the block's failure unwinds, so in this mode
//              the block runs through Executa, which rolls back in its handler.
class TTransacao {
  public:
    enum class TModo { Ignora, Levanta };

    explicit TTransacao(TKovrConexao& Conexao, TModo Modo = TModo::Ignora)
        : conexao_(Conexao), modo_(Modo), excecoes_(std::uncaught_exceptions()) {}
    ~TTransacao() {
        if (!terminada_ && std::uncaught_exceptions() > excecoes_) Desfaz(conexao_);
    }
    TTransacao(const TTransacao&) = delete;
    TTransacao& operator=(const TTransacao&) = delete;

    void Commit() {
        conexao_.Commit();
        terminada_ = true;
    }
    // Rolls back what was not committed, a failure handled by the guard's mode.
    void Rollback() {
        terminada_ = true;
        if (modo_ == TModo::Levanta)
            conexao_.Rollback();
        else
            Desfaz(conexao_);
    }
    // Runs Bloco in the transaction and answers what it answers. When it raises, the
    // transaction is rolled back (Rollback) and Falha gets the block's failure: it raises
    // the caller's own message, or answers for the block. A Falha that answers nothing for
    // a block that answers something raises the block's failure again.
    template <class Bloco, class Falha>
    auto Executa(Bloco&& B, Falha&& F) -> decltype(B()) {
        try {
            return B();
        } catch (const std::exception& e) {
            Rollback();
            if constexpr (!std::is_void_v<decltype(F(e))>) {
                return F(e);
            } else {
                F(e);
                if constexpr (!std::is_void_v<decltype(B())>) throw;
            }
        }
    }
    // Rolls back what was not committed; a failure is ignored.
    static void Desfaz(TKovrConexao& Conexao) noexcept {
        try {
            Conexao.Rollback();
        } catch (...) {
        }
    }

  private:
    TKovrConexao& conexao_;
    const TModo modo_;
    const int excecoes_;
    bool terminada_ = false;
};

}  // namespace foundation
