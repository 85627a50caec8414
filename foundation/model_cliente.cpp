/*
 * Reads and writes the rows of CLIENTES for the calling screens. The chained setters only store
 * the search text, action, entity and order; get, find, salvar and the duplicate checks read that
 * state later, and it stays set between calls. Column names given by callers are checked against
 * the schema before they are joined into the SQL, while values travel as parameters. A save is
 * validated before the database is touched, then runs as one step of Msg.NoBanco, which rolls it
 * back and hands over the error when it raises.
 */
#include "foundation/model_cliente.h"

#include <algorithm>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace {

const TMensagensModelo Msg("TClienteModel");

// Shown in two cases: the row is locked by another user, or the update matched no row with the
// version that was read.
const std::string TextoVersao = platform::JuntaLinhas(
    {"Outro usuário alterou este registro enquanto você editava.", "Recarregue o cadastro e salve novamente."});

// A column of CLIENTES named by the calling code; anything else is refused so that no
// text can change what the statement does.
std::string Coluna(const std::string& nome) {
    // Trimmed and upper-cased before the check, so " razao " is looked up, and returned, as RAZAO.
    std::string c = platform::AsciiUpper(platform::Trim(nome));
    if (!TKovrDB::NomeDoEsquema("CLIENTES", c))
        throw platform::EFscException("Coluna desconhecida na tabela CLIENTES: " + nome);
    return c;
}

// Besides real columns, a list may ask for "*" or for DOCUMENTO, a computed column that shows the
// CNPJ, or the CPF when the CNPJ is null or empty.
std::string ColunaLista(const std::string& nome) {
    std::string c = platform::AsciiUpper(platform::Trim(nome));
    if (c == "*") return c;
    if (c == "DOCUMENTO") return "CASE WHEN CNPJ IS NULL OR CNPJ = '' THEN CPF ELSE CNPJ END AS DOCUMENTO";
    return Coluna(c);
}

// The direction is taken off before the name is checked and put back afterwards: "razao desc"
// becomes RAZAO, passes Coluna, and comes out as "RAZAO DESC". Any other trailing text stays part
// of the name and is refused with it.
std::string ColunaOrdem(const std::string& nome) {
    std::string c = platform::AsciiUpper(platform::Trim(nome));
    for (const char* sufixo : {" DESC", " ASC"}) {
        std::string s = sufixo;
        if (c.size() > s.size() && c.compare(c.size() - s.size(), s.size(), s) == 0)
            return Coluna(c.substr(0, c.size() - s.size())) + s;
    }
    return Coluna(c);
}

std::string Junta(const std::vector<std::string>& partes) {
    std::string r;
    for (const auto& p : partes) {
        if (!r.empty()) r += ", ";
        r += p;
    }
    return r;
}

// Used for CNPJ, CPF and IE, which take part in the duplicate check of the table. Empty strings
// would count as equal values there, so clients without documents would collide; NULLs do not.
void TextoOuNulo(TKovrParametro& p, const std::string& v) {
    if (v.empty())
        p.SetNull();
    else
        p.SetString(v);
}

}  // namespace

std::shared_ptr<IClienteModel> CriaClienteModel() { return std::make_shared<TClienteModel>(); }

IClienteModel& TClienteModel::busca(const std::string& Texto) {
    busca_ = NormalizaTexto(Texto, false, 20);
    return *this;
}

// Must be called before salvar: the initial Nenhuma matches none of its branches, and nothing is
// written.
IClienteModel& TClienteModel::acao(TAcao Acao) {
    acao_ = Acao;
    return *this;
}

// The client is shared, not copied, so changes the caller makes to it before salvar are the ones
// stored.
IClienteModel& TClienteModel::entidade(std::shared_ptr<ICliente> Cliente) {
    entidade_ = std::move(Cliente);
    return *this;
}

// Replaces the default order; an empty list leaves out ORDER BY. The names are checked only when
// get runs.
IClienteModel& TClienteModel::ordem(const std::vector<std::string>& Colunas) {
    ordem_ = Colunas;
    return *this;
}

// The held entity serves as a filter: its active flag always applies, its ID only from 1 up. Dados
// is assigned after the query has opened, so a failed query leaves the caller's table as it was.
void TClienteModel::get(TKovrTabela& Dados, const std::vector<std::string>& Colunas) {
    // Names first: a wrong name is the caller's mistake, raised as it is.
    std::vector<std::string> colunas;
    for (const auto& c : Colunas) colunas.push_back(ColunaLista(c));
    std::vector<std::string> ordem;
    for (const auto& c : ordem_) ordem.push_back(ColunaOrdem(c));
    if (colunas.empty()) colunas.push_back("*");

    auto cliente = entidade_ ? entidade_ : CriaCliente();
    std::string doc = SoNumeros(busca_, true);
    std::string cond = "RAZAO CONTAINING :BUSCA OR FANTASIA CONTAINING :BUSCA";
    // The length of the document text decides which columns are searched: up to 11 characters CPF,
    // CNPJ and both phones, 12 to 14 CNPJ and phones, and from 15 on only the names.
    if (!doc.empty() && doc.size() <= 14)
        cond += " OR CNPJ CONTAINING :DOC OR TEL1 CONTAINING :DOC OR TEL2 CONTAINING :DOC";
    if (!doc.empty() && doc.size() <= 11) cond += " OR CPF CONTAINING :DOC";
    // The parentheses matter: AND binds tighter than OR, so without them a match on FANTASIA would
    // bring in clients whatever their ATIVO or ID.
    std::string sql = "SELECT " + Junta(colunas) + " FROM CLIENTES WHERE ATIVO = :ATIVO AND (" + cond + ")";
    if (cliente->GetID() >= 1) sql += " AND ID = :ID";
    if (!ordem.empty()) sql += " ORDER BY " + Junta(ordem);

    Msg.NoBanco("get", 127, "Erro ao listar clientes!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.Close();
        q.Clear();
        q.SetSQL(sql);
        q.ParamByName("ATIVO").SetBoolean(cliente->GetAtivo());
        q.ParamByName("BUSCA").SetString(busca_);
        // The same tests as when the SQL was built, since DOC and ID are parameters of the
        // statement only in those cases.
        if (!doc.empty() && doc.size() <= 14) q.ParamByName("DOC").SetString(doc);
        if (cliente->GetID() >= 1) q.ParamByName("ID").SetInteger(cliente->GetID());
        q.Open();
        Dados = *q.Tabela();
        q.Close();
    });
}

// Answers a blank client, not a null pointer, for ID 0 or when no row is found. The row comes
// through get, so the stored search text and the entity's active flag still apply.
std::shared_ptr<ICliente> TClienteModel::find(std::int32_t ID) {
    auto r = CriaCliente();
    if (ID == 0) return r;
    if (!entidade_) entidade_ = CriaCliente();
    // The ID is written into the held entity, which may be the caller's own object, and it keeps
    // narrowing later calls of get on this model.
    entidade_->SetID(ID);
    TKovrTabela t;
    get(t, {"*"});
    if (t.RecordCount() == 0) return r;
    auto v = [&](const char* c) -> const TKovrValor& { return t.Valor(0, c); };
    r->SetID(v("ID").AsInteger());
    r->SetIndIEDest(static_cast<std::int16_t>(v("INDIEDEST").AsInteger()));
    r->SetCNPJ(v("CNPJ").AsString());
    r->SetCPF(v("CPF").AsString());
    r->SetIE(v("IE").AsString());
    r->SetRazao(v("RAZAO").AsString());
    r->SetFantasia(v("FANTASIA").AsString());
    r->SetLogradouro(v("LOGRADOURO").AsString());
    r->SetNumero(v("NUMERO").AsString());
    r->SetBairro(v("BAIRRO").AsString());
    r->SetComplemento(v("COMPLEMENTO").AsString());
    r->SetCodMunic(v("COD_MUNIC").AsInteger());
    r->SetMunicipio(v("MUNICIPIO").AsString());
    r->SetUF(v("UF").AsString());
    r->SetCEP(v("CEP").AsInteger());
    r->SetTel1(v("TEL1").AsString());
    r->SetTel2(v("TEL2").AsString());
    r->SetEmail(v("EMAIL").AsString());
    r->SetNascimento(v("NASCIMENTO").AsDateTime());
    r->SetObs(v("OBS").AsString());
    r->SetLimite(v("LIMITE").AsCurrency());
    r->SetAtivo(v("ATIVO").AsBoolean());
    r->SetEstadoCivil(v("ESTADO_CIVIL").AsString());
    r->SetDataCadastro(v("DATA_CADASTRO").AsDateTime());
    // Has to be loaded with the rest: salvar sends it back in the WHERE of the update, which
    // matches only the version read here.
    r->SetVersao(v("VERSAO").AsInteger());
    return r;
}

bool TClienteModel::salvar() {
    std::int32_t id = 0;
    return salvar(id);
}

// ID starts as the entity's own and is replaced by the generated one on an insert. Missing data
// and lock conflicts are shown as warnings and answer false; other database errors raise.
bool TClienteModel::salvar(std::int32_t& ID) {
    if (!entidade_) {
        Msg.Aviso(Msg.Cabecalho("salvar", 227), "O cliente não foi informado para salvar!");
        return false;
    }
    const ICliente& c = *entidade_;
    ID = c.GetID();
    if (acao_ == TAcao::Incluir || acao_ == TAcao::Alterar) {
        if (c.GetRazao().empty()) {
            Msg.Aviso(Msg.Cabecalho("salvar", 238), "O campo Razão é obrigatório");
            return false;
        }
        if (acao_ == TAcao::Alterar && c.GetID() == 0) {
            Msg.Aviso(Msg.Cabecalho("salvar", 247), "O ID do cliente não foi informado");
            return false;
        }
    } else if (acao_ == TAcao::Inativar || acao_ == TAcao::Reativar) {
        if (c.GetID() == 0) {
            Msg.Aviso(Msg.Cabecalho("salvar", 258), "O ID do cliente não foi informado");
            return false;
        }
    } else {
        return false;  // no such action: nothing is written
    }

    // Another user holding the row is a warning and no save; a repeated document is said
    // as such.
    const auto falha = [&](const std::exception& e) {
        if (TKovrDB::ErroDeBloqueio(e)) {
            Msg.Aviso(Msg.Cabecalho("salvar", 394), TextoVersao);
            return false;
        }
        // The constraint is recognised by its name inside the engine's error text, so renaming it
        // in the schema means changing it here too.
        if (std::string(e.what()).find("UNQ_CLIENTES_CNPJ_CPF_IE") != std::string::npos)
            Msg.Falha("salvar", 403, "Já existe um cadastro com essa combinação de \"CNPJ, CPF e IE\".", e);
        Msg.Falha("salvar", 406, "Erro ao salvar cliente!", e);
    };
    return Msg.NoBanco(falha, [&](TKovrDB& db) {
        auto& q = db.Query();
        q.Close();
        q.Clear();
        // Only ATIVO is written. VERSAO is neither tested nor advanced, so an edit already open on
        // this client can still be saved with the version it read.
        if (acao_ == TAcao::Inativar || acao_ == TAcao::Reativar) {
            q.SetSQL("UPDATE CLIENTES SET ATIVO = :ATIVO WHERE ID = :ID");
            q.ParamByName("ATIVO").SetBoolean(acao_ == TAcao::Reativar);
            q.ParamByName("ID").SetInteger(c.GetID());
            q.ExecSQL();
            db.Conexao().Commit();
            return true;
        }
        // A new client is always active and dated by the server; RETURNING ID supplies the value
        // TerminaGravacao reads.
        if (acao_ == TAcao::Incluir) {
            q.SetSQL(
                "INSERT INTO CLIENTES (INDIEDEST, CNPJ, CPF, IE, RAZAO, FANTASIA, LOGRADOURO, NUMERO, BAIRRO, "
                "COMPLEMENTO, COD_MUNIC, MUNICIPIO, UF, CEP, TEL1, TEL2, EMAIL, NASCIMENTO, OBS, LIMITE, ESTADO_CIVIL, "
                "DATA_CADASTRO, ATIVO) VALUES (:INDIEDEST, :CNPJ, :CPF, :IE, :RAZAO, :FANTASIA, :LOGRADOURO, :NUMERO, "
                ":BAIRRO, :COMPLEMENTO, :COD_MUNIC, :MUNICIPIO, :UF, :CEP, :TEL1, :TEL2, :EMAIL, :NASCIMENTO, :OBS, "
                ":LIMITE, :ESTADO_CIVIL, CURRENT_DATE, TRUE) RETURNING ID");
        } else {
            // The version guards against lost edits: two users read VERSAO 4, the first save
            // matches 4 and stores 5, and the second, still asking for 4, finds no row. ATIVO and
            // DATA_CADASTRO are left out, so an ordinary edit keeps them.
            q.SetSQL(
                "UPDATE CLIENTES SET INDIEDEST = :INDIEDEST, CNPJ = :CNPJ, CPF = :CPF, IE = :IE, RAZAO = :RAZAO, "
                "FANTASIA = :FANTASIA, LOGRADOURO = :LOGRADOURO, NUMERO = :NUMERO, BAIRRO = :BAIRRO, "
                "COMPLEMENTO = :COMPLEMENTO, COD_MUNIC = :COD_MUNIC, MUNICIPIO = :MUNICIPIO, UF = :UF, CEP = :CEP, "
                "TEL1 = :TEL1, TEL2 = :TEL2, EMAIL = :EMAIL, NASCIMENTO = :NASCIMENTO, OBS = :OBS, LIMITE = :LIMITE, "
                "ESTADO_CIVIL = :ESTADO_CIVIL, VERSAO = VERSAO + 1 WHERE ID = :ID AND VERSAO = :VERSAO RETURNING ID");
            q.ParamByName("ID").SetInteger(c.GetID());
            q.ParamByName("VERSAO").SetInteger(c.GetVersao());
        }
        // From here on the parameters are common to both statements; a new column needs its place
        // in the INSERT, in the UPDATE and here.
        q.ParamByName("INDIEDEST").SetInteger(c.GetIndIEDest());
        TextoOuNulo(q.ParamByName("CNPJ"), c.GetCNPJ());
        TextoOuNulo(q.ParamByName("CPF"), c.GetCPF());
        TextoOuNulo(q.ParamByName("IE"), c.GetIE());
        q.ParamByName("RAZAO").SetString(c.GetRazao());
        q.ParamByName("FANTASIA").SetString(c.GetFantasia());
        q.ParamByName("LOGRADOURO").SetString(c.GetLogradouro());
        q.ParamByName("NUMERO").SetString(c.GetNumero());
        q.ParamByName("BAIRRO").SetString(c.GetBairro());
        q.ParamByName("COMPLEMENTO").SetString(c.GetComplemento());
        q.ParamByName("COD_MUNIC").SetInteger(c.GetCodMunic());
        q.ParamByName("MUNICIPIO").SetString(c.GetMunicipio());
        q.ParamByName("UF").SetString(c.GetUF());
        q.ParamByName("CEP").SetInteger(c.GetCEP());
        q.ParamByName("TEL1").SetString(c.GetTel1());
        q.ParamByName("TEL2").SetString(c.GetTel2());
        q.ParamByName("EMAIL").SetString(c.GetEmail());
        // Zero means no birth date; stored as a date it would read as 30 December 1899.
        if (c.GetNascimento() == 0)
            q.ParamByName("NASCIMENTO").SetNull();
        else
            q.ParamByName("NASCIMENTO").SetDate(c.GetNascimento());
        q.ParamByName("OBS").SetString(c.GetObs());
        q.ParamByName("LIMITE").SetCurrency(c.GetLimite());
        q.ParamByName("ESTADO_CIVIL").SetString(c.GetEstadoCivil());
        // No row: changed by someone else since it was read, or gone.
        return Msg.TerminaGravacao(db, acao_ == TAcao::Incluir, ID, Msg.Cabecalho("salvar", 376), TextoVersao);
    });
}

// Depends on acao and entidade being set first, as the action's code and the client's ID go into
// the check; without an entity the ID is 0.
bool TClienteModel::existeValor(const std::string& Coluna, const std::string& Valor) {
    TKovrDB db;
    return db.ExisteValor("CLIENTES", Coluna, Codigo(acao_), entidade_ ? entidade_->GetID() : 0, Valor);
}

bool TClienteModel::existeDoc() {
    if (!entidade_) return false;
    TKovrDB db;
    return db.ExisteDoc("CLIENTES", entidade_->GetCNPJ(), entidade_->GetCPF(), entidade_->GetIE(), Codigo(acao_),
                        entidade_->GetID());
}

// Counts the whole table, active and inactive clients alike, whatever search or entity is set.
int TClienteModel::quantidade() {
    TKovrDB db;
    db.OpenSQL("SELECT COUNT(ID) AS T FROM CLIENTES");
    return db.Query().FieldByName("T").AsInteger();
}

}  // namespace foundation
