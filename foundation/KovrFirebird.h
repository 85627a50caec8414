#pragma once
// Our thin layer over the Firebird 3 OO API (embedded engine): one connection with an
// explicit transaction (read committed, record version, no wait), and a query object with
// named parameters (":NAME"), typed getters, NULL handling and affected-row counts. An
// opened query copies its rows into an in-memory result table (TKovrTabela) that list
// screens and caches can keep after the query is closed.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Money.h"

namespace foundation {

// A failure reported by the engine. what() holds the engine's text (its lines joined by
// CR); the status codes (e.g. 335544345 lock conflict, 335544665 unique key) and the
// SQLSTATE are kept for callers that must tell one failure from another.
class EKovrFirebird : public platform::EFscException {
  public:
    EKovrFirebird(const std::string& mensagem, std::vector<std::intptr_t> codigos, std::string sqlState);
    const std::vector<std::intptr_t>& Codigos() const { return codigos_; }
    const std::string& SqlState() const { return sqlState_; }
    bool TemCodigo(std::intptr_t codigo) const;
    // An update conflict or lock conflict under NO WAIT (never a hang).
    bool ConflitoDeBloqueio() const;
    bool ViolacaoDeChave() const;
    // The database file itself is damaged: cut short, a page of the wrong type, not a
    // database, a read of the file that failed.
    bool BancoDanificado() const;

  private:
    std::vector<std::intptr_t> codigos_;
    std::string sqlState_;
};

// The reason in Portuguese of an engine's or tool's text (a full disk, a permission, a file
// another program holds, a file cut short...); empty when the text holds none it knows.
std::string MotivoFirebirdEmPortugues(const std::string& Texto);
// Texto with its reason in Portuguese when it has one the table knows, else Texto.
std::string TraduzMensagemFirebird(const std::string& Texto);

// One value read from or written to the database.
class TKovrValor {
  public:
    enum class Tipo { Nulo, Inteiro, Numerico, Flutuante, Booleano, Texto, Data, Hora, DataHora, Blob };

    TKovrValor() = default;
    static TKovrValor Nulo() { return {}; }
    static TKovrValor DeInteiro(std::int64_t v);
    static TKovrValor DeNumerico(std::int64_t v, int escala);  // v * 10^escala, escala <= 0
    static TKovrValor DeMoeda(platform::Currency v) { return DeNumerico(v.Raw(), -4); }
    static TKovrValor DeFlutuante(double v);
    static TKovrValor DeBooleano(bool v);
    static TKovrValor DeTexto(std::string v);
    static TKovrValor DeBlob(std::string v);  // text blob content
    static TKovrValor DeData(platform::TDateTime v);
    static TKovrValor DeHora(platform::TDateTime v);
    static TKovrValor DeDataHora(platform::TDateTime v);

    Tipo GetTipo() const { return tipo_; }
    bool IsNull() const { return tipo_ == Tipo::Nulo; }

    // Conversions in the manner of a dataset field: NULL reads as "", 0, false, 0.0.
    // A text that is not a number raises EFscException from AsInteger/AsFloat/AsCurrency.
    std::string AsString() const;
    std::int32_t AsInteger() const;
    std::int64_t AsInt64() const;
    double AsFloat() const;
    platform::Currency AsCurrency() const;
    bool AsBoolean() const;
    platform::TDateTime AsDateTime() const;

    // Raw access for the layer.
    std::int64_t Int() const { return i_; }
    int Escala() const { return escala_; }
    double Dbl() const { return d_; }
    const std::string& Str() const { return s_; }

    bool operator==(const TKovrValor& o) const;

  private:
    Tipo tipo_ = Tipo::Nulo;
    std::int64_t i_ = 0;  // integer, numeric (scaled), boolean
    int escala_ = 0;      // numeric scale
    double d_ = 0;        // float, date, time, timestamp (day count)
    std::string s_;       // text, blob
};

// The rows of one query, kept in memory. Field names are upper case as the engine
// reports them (aliases included); lookups ignore case.
class TKovrTabela {
  public:
    std::vector<std::string> Colunas;
    std::vector<std::vector<TKovrValor>> Linhas;

    int IndiceColuna(const std::string& nome) const;  // -1 when absent
    std::size_t RecordCount() const { return Linhas.size(); }
    const TKovrValor& Valor(std::size_t linha, const std::string& coluna) const;  // throws when absent
};

class TKovrConexao;

// Named parameter of a query. Set one value; the same name may appear several times
// in the statement.
class TKovrParametro {
  public:
    void Clear() { valor_ = TKovrValor(); }
    void SetNull() { valor_ = TKovrValor(); }
    void SetString(const std::string& v) { valor_ = TKovrValor::DeTexto(v); }
    void SetInteger(std::int64_t v) { valor_ = TKovrValor::DeInteiro(v); }
    void SetFloat(double v) { valor_ = TKovrValor::DeFlutuante(v); }
    void SetCurrency(platform::Currency v) { valor_ = TKovrValor::DeMoeda(v); }
    void SetBoolean(bool v) { valor_ = TKovrValor::DeBooleano(v); }
    void SetDate(platform::TDateTime v) { valor_ = TKovrValor::DeData(v); }
    void SetTime(platform::TDateTime v) { valor_ = TKovrValor::DeHora(v); }
    void SetDateTime(platform::TDateTime v) { valor_ = TKovrValor::DeDataHora(v); }
    void SetBlob(const std::string& v) { valor_ = TKovrValor::DeBlob(v); }
    void SetValor(const TKovrValor& v) { valor_ = v; }
    const TKovrValor& Valor() const { return valor_; }

  private:
    TKovrValor valor_;
};

// The query object: SQL text with ":NAME" parameters, Open (rows copied into memory,
// cursor on the first row) or ExecSQL (affected rows). Works inside the connection's
// current transaction; commit and rollback belong to the connection.
class TKovrQuery {
  public:
    explicit TKovrQuery(TKovrConexao& conexao);
    ~TKovrQuery();
    TKovrQuery(const TKovrQuery&) = delete;
    TKovrQuery& operator=(const TKovrQuery&) = delete;

    // SQL text. Changing it closes the query and clears the parameters.
    void Clear();
    void Add(const std::string& linha);  // appends a line
    void SetSQL(const std::string& texto);
    const std::string& SQL() const { return sql_; }

    // The parameter of that name (case ignored, created when missing). Raises when the
    // statement has no such parameter at Open/ExecSQL time? No: unknown names are kept
    // and ignored; a parameter of the statement that was never set is NULL.
    TKovrParametro& ParamByName(const std::string& nome);
    std::vector<std::string> NomesParametros() const;  // in order of first use in the SQL

    void Open();
    // Executes a statement that returns no cursor; a statement with RETURNING fills the
    // single returned row (see Fields). Returns the affected-row count.
    std::int64_t ExecSQL();
    // ExecSQL without asking the engine how many rows the statement touched, which costs about
    // as much as a small INSERT itself: for a load of many rows whose count no one reads.
    // RowsAffected is then -1 (a statement with RETURNING is counted as by ExecSQL).
    void ExecSQLSemContagem();
    void Close();
    bool Active() const { return ativo_; }

    std::int64_t RowsAffected() const { return afetadas_; }

    // Cursor over the rows read by Open (or the RETURNING row of ExecSQL).
    bool Eof() const;
    bool IsEmpty() const;
    void First();
    void Next();
    std::size_t RecordCount() const;
    std::size_t RecNo() const { return cursor_; }
    const TKovrValor& FieldByName(const std::string& nome) const;
    bool FindField(const std::string& nome) const;
    const TKovrValor& Field(std::size_t indice) const;
    std::size_t FieldCount() const;
    std::string FieldName(std::size_t indice) const;

    // The rows read, shared (the table is never changed after Open).
    std::shared_ptr<const TKovrTabela> Tabela() const { return tabela_; }
    // Room in each row that Open reads for that many more values, which the caller appends
    // after Open (a list's computed columns) without moving every row once more. Kept
    // across statements; 0 at first.
    void ReservaColunas(std::size_t Quantas) { colunasReservadas_ = Quantas; }
    // The rows read, handed over, and the query closed: moved out when no one else shares
    // them (see Tabela), copied otherwise; an empty table when the query is not open.
    TKovrTabela TomaTabela();

  private:
    TKovrConexao& conexao_;
    std::string sql_;
    std::map<std::string, TKovrParametro> params_;  // upper-case name
    std::shared_ptr<TKovrTabela> tabela_;
    std::size_t cursor_ = 0;
    bool ativo_ = false;
    std::int64_t afetadas_ = 0;
    std::size_t colunasReservadas_ = 0;

    void Executa(bool contar);
    const std::vector<TKovrValor>& LinhaAtual() const;
};

// Connection settings.
struct TKovrParametrosConexao {
    std::string Banco;  // database file
    std::string Usuario = "SYSDBA";
    std::string Senha;  // the embedded engine does not check it
    std::string CharSet = "UTF8";
};

// One attachment to a database file and its current transaction. The attachment opens
// on first use; the transaction starts implicitly with the first statement and ends
// with Commit or Rollback. Freeing the connection rolls back and detaches (the
// attachment itself may stay idle for the next connection, see TKovrSemRetencao).
class TKovrConexao {
  public:
    explicit TKovrConexao(TKovrParametrosConexao parametros = {});
    ~TKovrConexao();
    TKovrConexao(const TKovrConexao&) = delete;
    TKovrConexao& operator=(const TKovrConexao&) = delete;

    TKovrParametrosConexao& Parametros() { return parametros_; }
    const TKovrParametrosConexao& Parametros() const { return parametros_; }

    void Connect();
    void Disconnect();  // rolls back what was not committed
    bool Connected() const;
    bool InTransaction() const;
    void StartTransaction();  // no-op when one is running
    // The same for a transaction that only reads (a statement that writes then fails).
    void StartTransactionLeitura();
    void Commit();            // no-op without a transaction
    void Rollback();          // no-op when not connected or without a transaction

    // Executes one statement without parameters in the current transaction.
    std::int64_t ExecuteDirect(const std::string& sql);

    // Creates a new database file (default character set UTF8) and leaves this
    // connection attached to it.
    void CreateDatabase();

    struct Impl;
    Impl& Interno() { return *impl_; }

  private:
    TKovrParametrosConexao parametros_;
    std::unique_ptr<Impl> impl_;
};

// A connection that ends leaves its attachment idle (transaction rolled back, statements
// freed) for the next connection to the same file with the same settings: the engine then
// neither closes and reopens the file nor builds its collations again, which costs far
// more than a short data-access call. One idle attachment is kept for the process. Other
// processes (gbak, gfix, isql) get the file only when no attachment of ours is open: hold
// a TKovrSemRetencao while one runs. The idle attachment ends at exit, when another file's
// connection ends, when its file is deleted or replaced, and through LiberaRetencao.
class TKovrSemRetencao {
  public:
    TKovrSemRetencao();  // ends the idle attachment; none is kept until destruction
    ~TKovrSemRetencao();
    TKovrSemRetencao(const TKovrSemRetencao&) = delete;
    TKovrSemRetencao& operator=(const TKovrSemRetencao&) = delete;
};
void LiberaRetencao();
// At the end of the program: ends the idle attachment, and when an attachment had to be left
// to the engine because the disk of its file failed or turned read-only, ends the process
// with Codigo at once (the engine's own clean-up would end it with an unhandled exception).
void EncerraSeDiscoDoBancoFalhou(int Codigo);
// The file of the idle attachment; empty when none is kept.
std::string ArquivoRetido();

// Points the embedded engine's lock folder (FIREBIRD_LOCK) at a private folder of the
// user's when none was set: "$XDG_RUNTIME_DIR/kovrinex-firebird", else
// "/tmp/kovrinex-firebird-<uid>", checked as PastaPrivadaDoUsuario does (a folder another
// user made is refused). Runs before the first attachment; the child processes of the
// Firebird tools inherit it. Raises EFscException when the folder is not the user's.
void PreparaAmbienteFirebird();
// The program's own choice, made at start before any attachment: the lock folder of its
// data folder (PastaTravas), whatever the environment said.
void DefinePastaTravasFirebird(const std::string& Pasta);

}  // namespace foundation
