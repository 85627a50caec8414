/*
 * Gives the program its access to the Firebird database through one connection, conexao_, and one
 * shared query, query_. Settings come from the configuration or from a ready struct, and Inicia
 * turns them into both objects. Since the methods share query_, a result left open by one is
 * closed by the next that needs it. Lists for the combos come from a process-wide cache under a
 * mutex, filled on first use and kept until invalidated. Most database failures are rethrown
 * through Falha with the method, a sentence for the user and the engine's text as cause.
 */
#include "foundation/KovrDB.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB_Interno.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace foundation {

namespace kovrdb {

// Builds the exception but does not throw it, so callers write "throw Falha(...)" and the control
// flow stays visible where the failure happens. linha is a fixed number chosen by the caller;
// getConfigs, for instance, reports itself with getConfig's name and number.
platform::EFscException Falha(const std::string& metodo, int linha, const std::string& frase,
                              const std::string& causa) {
    return platform::EFscException(
        platform::MensagemErro(platform::CabecalhoErro("TKovrDB", metodo, linha), frase, causa));
}

// Brings a table or column name to the form Firebird stores for unquoted identifiers, so "
// clientes " becomes "CLIENTES" before it is checked against the schema or bound to a system-table
// query.
std::string Nome(const std::string& s) { return platform::AsciiUpper(platform::Trim(s)); }

// Leaves Q prepared but not open: the caller opens it, reads TIPO and TAMANHO, and closes it. The
// names are bound as plain values, so they must already be in upper case as Nome returns them. The
// system tables pad names with blanks, hence the TRIM on both sides. An unknown column gives no
// row rather than an error.
void PreparaLeituraDaColuna(TKovrQuery& Q, const std::string& Tabela, const std::string& Coluna) {
    Q.Close();
    Q.SetSQL(
        "SELECT F.RDB$FIELD_TYPE AS TIPO, F.RDB$CHARACTER_LENGTH AS TAMANHO FROM RDB$RELATION_FIELDS RF "
        "JOIN RDB$FIELDS F ON TRIM(F.RDB$FIELD_NAME) = TRIM(RF.RDB$FIELD_SOURCE) "
        "WHERE TRIM(RF.RDB$RELATION_NAME) = :TABELA AND TRIM(RF.RDB$FIELD_NAME) = :CAMPO");
    Q.ParamByName("TABELA").SetString(Tabela);
    Q.ParamByName("CAMPO").SetString(Coluna);
}

}  // namespace kovrdb

using kovrdb::Falha;
using kovrdb::Nome;

namespace {

// The process-wide list cache. Lookups with their fill and the invalidations exclude
// each other; callers always receive a copy.
std::mutex g_cacheMutex;
// Hands out a bare reference, so g_cacheMutex must be held for as long as the map or one of its
// entries is used. Keys are list names, such as "UF", "CONTABILIDADE" or "MUNICIPIO|PR".
std::map<std::string, TListaCache>& Cache() {
    static std::map<std::string, TListaCache> cache;
    return cache;
}

}  // namespace

// Reads everything the connection needs in one go, so the object keeps its own copy of the
// settings. Whichever getter fails, the caller sees the same sentence with an empty cause, and the
// text of the inner error is not passed on.
TKovrDBConfig TKovrDB::ConfigDe(IConfig& C) {
    TKovrDBConfig c;
    try {
        c.LocalBanco = C.GetLocalBanco();
        c.LocalBancoCompleto = C.GetLocalBancoCompleto();
        c.UsuarioBanco = C.GetUsuarioBanco();
        c.LocalBackup = C.GetLocalBackup();
        c.SenhaBanco = RevelaSenhaBanco(C.GetSenhaBanco());
        c.Titular = LimpaDocumento(C.GetCNPJ());
        // The CPF counts only when nothing is left of the CNPJ after cleaning.
        if (c.Titular.empty()) c.Titular = LimpaDocumento(C.GetCPF());
    } catch (const std::exception&) {
        throw Falha("Create", 123, "Erro ao obter a senha do banco de dados!", {});
    }
    if (c.LocalBancoCompleto.empty()) c.LocalBancoCompleto = c.LocalBanco;
    return c;
}

// Needs the global Config, so CriaConfig must have run before.
TKovrDB::TKovrDB() {
    if (!Config) throw Falha("Create", 123, "Erro ao obter a senha do banco de dados!", {});
    cfg_ = ConfigDe(*Config);
    Inicia();
}

// The parameter hides the global Config, which this constructor does not need. From here on only
// cfg_ may be read, as the parameter has been moved from. Each of the two paths stands in for the
// other when it is empty.
TKovrDB::TKovrDB(TKovrDBConfig Config) : cfg_(std::move(Config)) {
    if (cfg_.LocalBancoCompleto.empty()) cfg_.LocalBancoCompleto = cfg_.LocalBanco;
    if (cfg_.LocalBanco.empty()) cfg_.LocalBanco = cfg_.LocalBancoCompleto;
    Inicia();
}

// Common end of both constructors; cfg_ must be complete by now. The query is built on the
// connection, so the connection has to exist first.
void TKovrDB::Inicia() {
    TKovrParametrosConexao p;
    p.Banco = cfg_.LocalBancoCompleto;
    p.Usuario = cfg_.UsuarioBanco.empty() ? "SYSDBA" : cfg_.UsuarioBanco;
    p.Senha = cfg_.SenhaBanco;
    p.CharSet = "UTF8";
    conexao_ = std::make_unique<TKovrConexao>(p);
    query_ = std::make_unique<TKovrQuery>(*conexao_);
    Ferramentas = CriaFerramentasFirebird();
}

// An exception leaving a destructor would end the program, so each stage catches and logs its own,
// and a failed disconnect does not keep the query from being closed. No null test is needed: a
// constructor that throws in Inicia never gets here.
TKovrDB::~TKovrDB() {
    try {
        if (conexao_->Connected()) {
            TTransacao::Desfaz(*conexao_);
            conexao_->Disconnect();
        }
    } catch (const std::exception& e) {
        GravaLogErro("Destroy: erro ao desconectar", e.what());
    }
    try {
        if (query_->Active()) query_->Close();
    } catch (const std::exception& e) {
        GravaLogErro("Destroy: erro ao fechar querys", e.what());
    }
    // Released in this order because query_ was built on *conexao_ and must not outlive it.
    colunas_.reset();
    query_.reset();
    conexao_.reset();
}

void TKovrDB::GravaLogErro(const std::string& Contexto, const std::string& Mensagem) {
    GravaErrosLog("TKovrDB", Contexto + ": " + Mensagem);
}

// Does nothing when already disconnected. Unlike the destructor it lets errors out, and CriarBanco
// turns them into its own message.
void TKovrDB::Desconecta() {
    if (!conexao_->Connected()) return;
    TTransacao::Desfaz(*conexao_);
    query_->Close();
    conexao_->Disconnect();
}

// Progresso may be null, in which case the step passes silently. The result is true either way.
bool TKovrDB::Notifica(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) {
    if (Progresso) Progresso->Atualiza(Maximo, Posicao, Titulo, Descricao);
    return true;
}

// Thins out the progress of row-by-row work, so that drawing does not cost more than the rows
// themselves. A step is one hundredth of Maximo but at least 1: 5000 rows give steps of 50, 80
// rows give steps of 1.
void TKovrDB::NotificaLinha(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) {
    if (!Progresso) return;
    TLinhaPendente& l = linha_;
    const auto agora = std::chrono::steady_clock::now();
    const int passo = Maximo / 100 > 1 ? Maximo / 100 : 1;
    const auto passou = agora - l.Quando;
    // Shown at once: the first row, a new title or maximum, and a position that went back, which
    // means another run began. Otherwise a full step must have passed and 20 ms with it, or 200 ms
    // alone, so slow rows still move the display. With 5000 rows, row 150 after row 100 is shown
    // only if 20 ms have gone by.
    const bool mostra = !l.Algum || Titulo != l.TituloMostrado || Maximo != l.MaximoMostrado ||
                        Posicao < l.PosicaoMostrada ||
                        (Posicao - l.PosicaoMostrada >= passo && passou >= std::chrono::milliseconds(20)) ||
                        passou >= std::chrono::milliseconds(200);
    // The row held back replaces the one held before it, so FimLinhas can still show the latest.
    if (!mostra) {
        l.Maximo = Maximo;
        l.Posicao = Posicao;
        l.Titulo = Titulo;
        l.Descricao = Descricao;
        l.Pendente = true;
        return;
    }
    l.Pendente = false;
    l.Algum = true;
    l.MaximoMostrado = Maximo;
    l.PosicaoMostrada = Posicao;
    l.TituloMostrado = Titulo;
    l.Quando = agora;
    Notifica(Maximo, Posicao, Titulo, Descricao);
}

// Call it when the rows end: if the last one shown was 990 and row 1000 was held back, row 1000 is
// shown now. Resetting the state keeps the next run from being measured against this one.
void TKovrDB::FimLinhas() {
    TLinhaPendente& l = linha_;
    if (l.Pendente && Progresso) Notifica(l.Maximo, l.Posicao, l.Titulo, l.Descricao);
    l = TLinhaPendente();
}

// ---------------------------------------------------------------- statements

bool TKovrDB::ExecuteSQL(const std::string& SQL, bool Commit) {
    try {
        TTransacao transacao(*conexao_);
        conexao_->ExecuteDirect(SQL);
        // With Commit false the guard goes out of scope without a commit, so the caller must not
        // count on this call having stored the change.
        if (Commit) transacao.Commit();
    } catch (const std::exception& e) {
        throw Falha("ExecuteSQL", 732, "Erro ao executar comando SQL!", e.what());
    }
    return true;
}

bool TKovrDB::OpenSQL(const std::string& SQL) {
    try {
        TTransacao transacao(*conexao_);
        // On success the result stays open in query_ for the caller to read and then close, as
        // VersaoFirebird does.
        query_->Close();
        query_->SetSQL(SQL);
        query_->Open();
    } catch (const std::exception& e) {
        std::string causa = e.what();
        // The two codes are searched in the text for any exception, and in the error's own code
        // list when it is an EKovrFirebird. Either hit selects the sentence about the Firebird
        // files instead of the one quoting the SQL.
        bool semMotor = causa.find("335544721") != std::string::npos || causa.find("335544722") != std::string::npos;
        if (auto* fb = dynamic_cast<const EKovrFirebird*>(&e))
            semMotor = semMotor || fb->TemCodigo(335544721) || fb->TemCodigo(335544722);
        if (semMotor) throw Falha("OpenSQL", 758, "Verifique se os arquivos firebird estão presentes!", causa);
        throw Falha("OpenSQL", 762, "Erro ao fazer consulta SQL: " + SQL + "!", causa);
    }
    return true;
}

// More than a read: once the version is known, CriaTabelas runs on every call.
std::string TKovrDB::VersaoFirebird() {
    std::string versao;
    try {
        OpenSQL("SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') AS VERSION FROM RDB$DATABASE");
        versao = query_->FieldByName("VERSION").AsString();
        // The version was copied into a string above, because the field cannot be relied on once
        // the query is closed. Closing and rolling back end this read before CriaTabelas starts.
        query_->Close();
        conexao_->Rollback();
    } catch (const std::exception& e) {
        throw Falha("VersaoFirebird", 779, "Não foi possível acessar o banco de dados em \"" + cfg_.LocalBanco + "\"",
                    e.what());
    }
    // Outside the try, so its errors keep their own message instead of being reported as a
    // database that could not be reached.
    CriaTabelas();
    return versao;
}

std::string TKovrDB::CriarBanco() {
    // With an error_code, exists returns false on a path it cannot examine instead of throwing;
    // creation then goes ahead and reports its own failure.
    std::error_code ec;
    if (fs::exists(cfg_.LocalBanco, ec) || fs::exists(cfg_.LocalBancoCompleto, ec))
        throw Falha("CriarBanco", 803, "O banco \"" + cfg_.LocalBanco + "\" já existe!", {});
    try {
        Desconecta();
    } catch (const std::exception& e) {
        throw Falha("CriarBanco", 819, "Erro ao desconectar!", e.what());
    }
    // The engine creates the file itself: no script and no password ever reach the disk.
    try {
        conexao_->CreateDatabase();
        // The connection is left closed after creation. No table is made here; that is left to
        // CriaTabelas.
        conexao_->Disconnect();
    } catch (const std::exception& e) {
        // A failure while cleaning up is swallowed, so the error reported is the one that stopped
        // the creation.
        try {
            conexao_->Disconnect();
        } catch (...) {
        }
        throw Falha("CriarBanco", 857, "Erro ao criar o banco de dados!", e.what());
    }
    return "Banco criado sem retorno!";
}

// ---------------------------------------------------------------- CONFIG

void TKovrDB::setConfig(const std::string& Campo, const std::string& Valor) {
    // getConfig and getConfigs normalize the key with the same arguments. Changing them in one
    // place only would make stored settings impossible to find.
    std::string campo = NormalizaTexto(Campo, true, 60);
    // Longer values are cut to 255 without an error, so what is read back may be shorter than what
    // was given.
    std::string valor = platform::Utf8Left(platform::Trim(Valor), 255);
    try {
        TTransacao transacao(*conexao_);
        query_->Close();
        // MATCHING (CAMPO) updates the row of an existing key and inserts one only when there is
        // none, so saving twice leaves a single row.
        query_->SetSQL("UPDATE OR INSERT INTO CONFIG (CAMPO, VALOR) VALUES (:CAMPO, :VALOR) MATCHING (CAMPO)");
        query_->ParamByName("CAMPO").SetString(campo);
        query_->ParamByName("VALOR").SetString(valor);
        query_->ExecSQL();
        transacao.Commit();
    } catch (const std::exception& e) {
        throw Falha("setConfig", 1678, "Erro ao salvar configuração!", e.what());
    }
}

std::string TKovrDB::getConfig(const std::string& Campo) {
    std::string campo = NormalizaTexto(Campo, true, 60);
    try {
        TTransacao transacao(*conexao_);
        query_->Close();
        query_->SetSQL("SELECT VALOR FROM CONFIG WHERE CAMPO = :CAMPO");
        query_->ParamByName("CAMPO").SetString(campo);
        query_->Open();
        // A key without a row reads as an empty string, which callers cannot tell from a value
        // stored empty.
        std::string v = query_->Eof() ? std::string() : query_->FieldByName("VALOR").AsString();
        query_->Close();
        return v;
    } catch (const std::exception& e) {
        throw Falha("getConfig", 1700, "Erro ao carregar configuração!", e.what());
    }
}

// Reads many settings with a single query. The result has an entry for each asked key under the
// caller's own spelling, so callers can look keys up without testing for them. An empty request
// does not touch the database.
std::map<std::string, std::string> TKovrDB::getConfigs(const std::vector<std::string>& Campos) {
    std::map<std::string, std::string> valores;
    if (Campos.empty()) return valores;
    // Every row read, and its key compared with the asked ones here, as CAMPO's collation
    // compares them in getConfig (no case, no accents, no spaces at the ends): the first asked
    // key of the same form names it. Compared by the engine, every row would meet every key
    // under that collation.
    // (The asked key as getConfig sends it; the row's as stored.)
    const auto forma = [](const std::string& c) { return RemoveAcentos(platform::Utf8Upper(platform::Trim(c))); };
    // Maps the comparison form of a key to its index in Campos. emplace keeps the first index, so
    // when Campos[0] and Campos[2] share a form, the row is stored under Campos[0] and the loop at
    // the end copies it to Campos[2].
    std::map<std::string, std::size_t> pedidas;
    for (std::size_t i = 0; i < Campos.size(); ++i) pedidas.emplace(forma(NormalizaTexto(Campos[i], true, 60)), i);
    try {
        TTransacao transacao(*conexao_);
        query_->Close();
        query_->SetSQL("SELECT CAMPO, VALOR FROM CONFIG");
        query_->Open();
        for (; !query_->Eof(); query_->Next()) {
            if (query_->Field(0).IsNull()) continue;
            const auto p = pedidas.find(forma(query_->Field(0).AsString()));
            if (p != pedidas.end()) valores.emplace(Campos[p->second], query_->Field(1).AsString());
        }
        query_->Close();
    } catch (const std::exception& e) {
        throw Falha("getConfig", 1700, "Erro ao carregar configuração!", e.what());
    }
    // A key asked twice is the same key; one without a row reads empty.
    for (const auto& c : Campos) {
        if (valores.count(c)) continue;
        const std::string n = NormalizaTexto(c, true, 60);
        std::string v;
        // Looks for another asked key with the same normalized text that already has its value;
        // when there is none, v stays empty.
        for (const auto& o : Campos)
            if (valores.count(o) && NormalizaTexto(o, true, 60) == n) v = valores[o];
        valores.emplace(c, v);
    }
    return valores;
}

// ---------------------------------------------------------------- lists

namespace {

// Runs the query with its named text parameters and returns the rows in query order. A row whose
// code cannot be used is kept with code 0, so its text still appears in the list.
TListaCache LeLista(TKovrQuery& q, const std::string& sql, const std::string& codigo, const std::string& texto,
                    const std::vector<std::pair<std::string, std::string>>& params) {
    q.Close();
    q.SetSQL(sql);
    for (auto& [n, v] : params) q.ParamByName(n).SetString(v);
    q.Open();
    TListaCache lista;
    for (; !q.Eof(); q.Next()) {
        TItemLista item;
        item.Texto = q.FieldByName(texto).AsString();
        std::string c = platform::Trim(q.FieldByName(codigo).AsString());
        try {
            std::size_t pos = 0;
            long long v = std::stoll(c, &pos);
            // The whole text must be a number that fits an int: "41" gives 41, "41a" stops at
            // position 2 of 3 and gives 0, "3000000000" is out of range and gives 0. An empty text
            // makes stoll throw and ends in the catch, also with 0.
            item.Codigo = (pos == c.size() && v >= INT32_MIN && v <= INT32_MAX) ? static_cast<int>(v) : 0;
        } catch (...) {
            item.Codigo = 0;
        }
        lista.push_back(std::move(item));
    }
    q.Close();
    return lista;
}

}  // namespace

// For lists without parameters. A hit is found by the name Lista alone and the SQL is not
// compared, so one name must always stand for one query.
TListaCache TKovrDB::ListaCache(const std::string& Lista, const std::string& SQL, const std::string& CampoCodigo,
                                const std::string& CampoTexto) {
    return kovrdb::ListaCacheParam(*this, Lista, SQL, CampoCodigo, CampoTexto, {});
}

namespace kovrdb {

// The lock is held during the query too, so two threads never fill the same list twice, at the
// price that other lookups wait for the database. The mutex is not recursive: nothing called from
// here may use the cache. On a miss the query of db is reused, which closes any result the caller
// had open in it.
TListaCache ListaCacheParam(TKovrDB& db, const std::string& Lista, const std::string& SQL,
                            const std::string& CampoCodigo, const std::string& CampoTexto,
                            const std::vector<std::pair<std::string, std::string>>& params) {
    std::lock_guard<std::mutex> trava(g_cacheMutex);
    auto& entrada = Cache()[Lista];
    // An empty list counts as not loaded, so a table without rows is queried again on each call
    // and its first rows appear without an invalidation.
    if (entrada.empty()) {
        // Read into a local first: if the query throws halfway, the entry stays empty and the next
        // call tries again.
        TListaCache nova = LeLista(db.Query(), SQL, CampoCodigo, CampoTexto, params);
        entrada = std::move(nova);
    }
    return entrada;
}

// Clears and seeds under one lock, so no lookup can fall between the two steps. Without UFs, or
// with an empty list, the states are read from the database when first asked for.
void RecomecaCache(std::optional<TListaCache> UFs) {
    std::lock_guard<std::mutex> trava(g_cacheMutex);
    Cache().clear();
    if (UFs && !UFs->empty()) Cache()["UF"] = std::move(*UFs);
}

}  // namespace kovrdb

// The name must be the exact key: "MUNICIPIO|PR" drops the towns of one state, and an empty name
// drops every list.
void TKovrDB::InvalidaCache(const std::string& Lista) {
    std::lock_guard<std::mutex> trava(g_cacheMutex);
    if (Lista.empty())
        Cache().clear();
    else
        Cache().erase(Lista);
}

// The state's code is the town's code without its last five digits: 4106902 / 100000 gives 41 in
// integer division. Grouping by both leaves one row for a state whose towns share that prefix.
TListaCache TKovrDB::ListaUF() {
    return ListaCache("UF",
                      "SELECT UF, CAST(CODIGO / 100000 AS INTEGER) AS COD FROM MUNICIPIOS "
                      "GROUP BY UF, CAST(CODIGO / 100000 AS INTEGER) ORDER BY UF",
                      "COD", "UF");
}

// Each UF has a cache entry of its own, under the text exactly as given, so "PR" and "pr" would be
// two entries. The value goes to the query as a parameter.
TListaCache TKovrDB::ListaMunicipios(const std::string& UF) {
    return kovrdb::ListaCacheParam(*this, "MUNICIPIO|" + UF,
                                   "SELECT NOME, CODIGO FROM MUNICIPIOS WHERE UF = :UF ORDER BY NOME", "CODIGO", "NOME",
                                   {{"UF", UF}});
}

// Once loaded, the list does not see changes to CONTABILIDADES until InvalidaCache is called for
// "CONTABILIDADE" or for everything.
TListaCache TKovrDB::ListaContabilidades() {
    return ListaCache("CONTABILIDADE", "SELECT ID, NOME FROM CONTABILIDADES ORDER BY NOME", "ID", "NOME");
}

void TKovrDB::CarregaComboUF(IKovrCombo& Combo) {
    Combo.Limpa();
    for (auto& i : ListaUF()) Combo.Adiciona(i.Texto, i.Codigo);
    // Must follow the filling, since the item is searched among those just added.
    LocalizaCombo(Combo, "PR");
}

void TKovrDB::CarregaComboMunicipios(IKovrCombo& Combo, const std::string& UF) {
    // The selection is remembered by text, because indexes change with the new list, and must be
    // read before Limpa. The range test covers a combo with nothing selected.
    int idx = Combo.ItemIndex();
    std::string atual = (idx >= 0 && idx < Combo.Count()) ? Combo.Texto(idx) : std::string();
    Combo.Limpa();
    for (auto& i : ListaMunicipios(UF)) Combo.Adiciona(i.Texto, i.Codigo);
    LocalizaCombo(Combo, atual);
}

void TKovrDB::CarregaComboContabilidades(IKovrCombo& Combo) {
    Combo.Limpa();
    for (auto& i : ListaContabilidades()) Combo.Adiciona(i.Texto, i.Codigo);
}

// Read from the table on each call, not from the cached list, so a changed address is seen at
// once. An ID of zero or less, or one without a row, gives an empty text.
std::string TKovrDB::EmailContabilidade(int ID) {
    if (ID <= 0) return {};
    query_->Close();
    query_->SetSQL("SELECT EMAIL FROM CONTABILIDADES WHERE ID = :ID");
    query_->ParamByName("ID").SetInteger(ID);
    query_->Open();
    std::string email =
        query_->Eof() ? std::string() : platform::Utf8Lower(platform::Trim(query_->FieldByName("EMAIL").AsString()));
    query_->Close();
    return email;
}

// Infers the town from clients already registered, widening the range until one fits. For 80010120
// it tries 80010120 alone, then 80010000 to 80010999, 80010000 to 80019999 and 80000000 to
// 80099999. The outputs are cleared first, so a CEP of zero or less returns false with nothing
// left over from an earlier call.
bool TKovrDB::BuscaCEP(int CEP, std::string& UF, std::string& Municipio, int& CodMunic) {
    UF.clear();
    Municipio.clear();
    CodMunic = 0;
    if (CEP <= 0) return false;
    for (int divisor : {1, 1000, 10000, 100000}) {
        int inicio = (CEP / divisor) * divisor;
        int fim = inicio + divisor - 1;
        query_->Close();
        // Only clients with both state and town filled in take part. Of several in the range the
        // latest registered wins, those without a date come last, and the higher ID breaks a tie.
        query_->SetSQL(
            "SELECT FIRST 1 UF, MUNICIPIO, COD_MUNIC FROM CLIENTES "
            "WHERE CEP BETWEEN :INICIO AND :FIM "
            "AND COALESCE(TRIM(UF), '') <> '' AND COALESCE(TRIM(MUNICIPIO), '') <> '' "
            "ORDER BY DATA_CADASTRO DESC NULLS LAST, ID DESC");
        query_->ParamByName("INICIO").SetInteger(inicio);
        query_->ParamByName("FIM").SetInteger(fim);
        query_->Open();
        if (!query_->Eof()) {
            UF = platform::Trim(query_->FieldByName("UF").AsString());
            Municipio = platform::Trim(query_->FieldByName("MUNICIPIO").AsString());
            CodMunic = query_->FieldByName("COD_MUNIC").AsInteger();
        }
        query_->Close();
        if (!UF.empty() && !Municipio.empty()) return true;
    }
    return false;
}

// ---------------------------------------------------------------- duplicate checks

namespace {

// Opens a "SELECT COUNT(*) AS QTD" query: whether it counted anything.
bool AlgumaLinhaConta(TKovrQuery& Q) {
    // Parameters must be bound before this call. A COUNT without GROUP BY returns one row even
    // when nothing matches, so there is no need to test for the end.
    Q.Open();
    bool existe = Q.FieldByName("QTD").AsInt64() > 0;
    Q.Close();
    return existe;
}

}  // namespace

// Tells whether Valor is already in the column. Acao 1 compares with every row; Acao 2 leaves out
// the row of ID, so a record being edited does not clash with itself. A blank value returns false
// before Acao and ID are checked.
bool TKovrDB::ExisteValor(const std::string& Tabela, const std::string& Campo, int Acao, int ID,
                          const std::string& Valor) {
    std::string tabela = Nome(Tabela), campo = Nome(Campo), valor = platform::Trim(Valor);
    if (tabela.empty())
        throw Falha("ExisteValor", 1724, "Não foi informada a TABELA para consulta de valor repetido!", {});
    if (campo.empty())
        throw Falha("ExisteValor", 1729, "Não foi informado o CAMPO para consulta de valor repetido!", {});
    if (valor.empty()) return false;
    if (Acao == 2 && ID == 0)
        throw Falha("ExisteValor", 1738, "Não foi informado o ID para consulta de valor repetido!", {});
    if (Acao != 1 && Acao != 2)
        throw Falha("ExisteValor", 1743, "Não foi informada a AÇÃO para consulta de valor repetido!", {});
    std::string frase = "Erro ao verificar se valor " + valor + " existe no campo " + campo + " da tabela " + tabela;
    // The names go into the statement text: only names of our own schema are accepted.
    if (!NomeDoEsquema(tabela, campo))
        throw Falha("ExisteValor", 1793, frase,
                    "Tabela ou campo fora do esquema do banco de dados: " + tabela + "." + campo);
    try {
        TTransacao transacao(*conexao_);
        kovrdb::PreparaLeituraDaColuna(*query_, tabela, campo);
        query_->Open();
        int tamanho = query_->Eof() ? 0 : query_->FieldByName("TAMANHO").AsInteger();
        query_->Close();
        // A value longer than the column cannot be in any row, so 20 characters against a column
        // of 14 answer false without a search. Both lengths are in characters, not bytes. A length
        // of 0 means none was found, and the test is skipped.
        if (tamanho > 0 && static_cast<int>(platform::Utf8Length(valor)) > tamanho) return false;
        std::string sql = "SELECT COUNT(*) AS QTD FROM " + tabela + " WHERE " + campo + " = :VALOR";
        if (Acao == 2) sql += " AND ID <> :ID";
        query_->SetSQL(sql);
        query_->ParamByName("VALOR").SetString(valor);
        // Bound under the same condition that put :ID into the statement; the two must change
        // together.
        if (Acao == 2) query_->ParamByName("ID").SetInteger(ID);
        return AlgumaLinhaConta(*query_);
    } catch (const std::exception& e) {
        throw Falha("ExisteValor", 1793, frase, e.what());
    }
}

// Looks for a row with the same combination of the three documents, not for any one of them. With
// only a CNPJ given, a row with that CNPJ and an IE filled in does not count as a repeat. With all
// three blank there is nothing to compare and the answer is false.
bool TKovrDB::ExisteDoc(const std::string& Tabela, const std::string& CNPJ, const std::string& CPF,
                        const std::string& IE, int Acao, int ID) {
    std::string tabela = Nome(Tabela);
    std::string cnpj = platform::Trim(CNPJ), cpf = platform::Trim(CPF), ie = platform::Trim(IE);
    if (tabela.empty())
        throw Falha("ExisteDoc", 1900, "Não foi informada a TABELA para consulta de documento repetido!", {});
    if (cnpj.empty() && cpf.empty() && ie.empty()) return false;
    if (Acao == 2 && ID == 0)
        throw Falha("ExisteDoc", 1908, "Não foi informado o ID para consulta de documento repetido!", {});
    if (Acao != 1 && Acao != 2)
        throw Falha("ExisteDoc", 1913, "Não foi informada a AÇÃO para consulta de documento repetido!", {});
    std::string frase = "Erro ao verificar documento repetido na tabela " + tabela;
    // The table name becomes part of the statement, so it must be a schema table that has all
    // three columns.
    if (!NomeDoEsquema(tabela, "CNPJ") || !NomeDoEsquema(tabela, "CPF") || !NomeDoEsquema(tabela, "IE"))
        throw Falha("ExisteDoc", 1959, frase, "Tabela fora do esquema do banco de dados: " + tabela);
    try {
        TTransacao transacao(*conexao_);
        std::string sql = "SELECT COUNT(*) AS QTD FROM " + tabela + " WHERE ";
        // In SQL a comparison with NULL is never true, so a blank document needs IS NULL. Rows
        // holding an empty text instead of NULL are not matched by it.
        sql += cnpj.empty() ? "CNPJ IS NULL" : "CNPJ = :CNPJ";
        sql += cpf.empty() ? " AND CPF IS NULL" : " AND CPF = :CPF";
        sql += ie.empty() ? " AND IE IS NULL" : " AND IE = :IE";
        if (Acao == 2) sql += " AND ID <> :ID";
        query_->Close();
        query_->SetSQL(sql);
        // A parameter exists only for a document that is not blank, so each binding repeats the
        // condition used to build the text.
        if (!cnpj.empty()) query_->ParamByName("CNPJ").SetString(cnpj);
        if (!cpf.empty()) query_->ParamByName("CPF").SetString(cpf);
        if (!ie.empty()) query_->ParamByName("IE").SetString(ie);
        if (Acao == 2) query_->ParamByName("ID").SetInteger(ID);
        return AlgumaLinhaConta(*query_);
    } catch (const std::exception& e) {
        throw Falha("ExisteDoc", 1959, frase, e.what());
    }
}

// Tells a lock conflict from other failures. The engine's own codes decide first; the text is
// searched as well, because an exception built by Falha is no longer an EKovrFirebird and carries
// the cause only as text. Upper-casing makes the search ignore case.
bool TKovrDB::ErroDeBloqueio(const std::exception& E) {
    if (auto* fb = dynamic_cast<const EKovrFirebird*>(&E); fb && fb->ConflitoDeBloqueio()) return true;
    std::string m = platform::AsciiUpper(E.what());
    return m.find("CONCURRENT UPDATE") != std::string::npos || m.find("LOCK CONFLICT") != std::string::npos ||
           m.find("DEADLOCK") != std::string::npos;
}

}  // namespace foundation
