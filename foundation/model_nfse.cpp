#include "foundation/model_nfse.h"

#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrIdDPS.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace {

const TMensagensModelo Msg("TNFSeModel");

IConfig& Cfg() {
    if (!Config) throw platform::EFscException("As configurações da empresa não foram carregadas.");
    return *Config;
}

// Byte limits of the stored texts never split a character: a cut UTF-8 sequence would
// make the engine refuse the whole row.
std::string Corta(const std::string& texto, std::size_t bytes) { return platform::Utf8CutBytes(texto, bytes); }

void Data(TKovrParametro& p, TDateTime v) {
    if (v == 0)
        p.SetNull();
    else
        p.SetDate(v);
}

void DataHora(TKovrParametro& p, TDateTime v) {
    if (v == 0)
        p.SetNull();
    else
        p.SetDateTime(v);
}

// A new row's creation date and time come from the program's clock, the one its emission
// dates and the month shown on the list come from.
void Cadastro(TKovrQuery& q) {
    const TDateTime agora = platform::Now();
    q.ParamByName("DATA_CADASTRO").SetDate(agora);
    q.ParamByName("HORA_CADASTRO").SetTime(agora);
}

const char* const ColunasNota =
    "ID, COALESCE(SERIE_DPS, 0) AS SERIE_DPS, COALESCE(NUMERO_DPS, 0) AS NUMERO_DPS, ID_DPS, DATA_EMISSAO, "
    "COMPETENCIA, COALESCE(ID_CLIENTE, 0) AS ID_CLIENTE, TOMADOR_DOC, TOMADOR_NOME, CTRIB_NAC, CTRIB_MUN, CNBS, "
    "DISCRIMINACAO, COALESCE(VALOR_SERVICO, 0) AS VALOR_SERVICO, COALESCE(DESCONTO_INCOND, 0) AS DESCONTO_INCOND, "
    "COALESCE(ALIQUOTA, 0) AS ALIQUOTA, COALESCE(ISS_RETIDO, FALSE) AS ISS_RETIDO, "
    "COALESCE(COD_MUNIC_PREST, 0) AS COD_MUNIC_PREST, MUNIC_PREST, UF_PREST, SITUACAO, "
    "CHAVE, NUMERO_NFSE, DATA_AUTORIZACAO, MENSAGEM, COALESCE(PRODUCAO, FALSE) AS PRODUCAO, DATA_CADASTRO";

// How often a reservation that met another one holding the counter is tried again.
constexpr int TentativasReserva = 200;

}  // namespace

void AcrescentaNomeSituacao(TKovrTabela& Dados) {
    int situacao = Dados.IndiceColuna("SITUACAO");
    // A note whose imported NFS-e was not confirmed as the service's says so beside its state.
    const int naoConferida = Dados.IndiceColuna("NAO_CONFERIDA");
    Dados.Colunas.push_back("STATUS");
    for (auto& linha : Dados.Linhas) {
        const TKovrValor& v = linha[situacao];
        std::string nome(v.IsNull() ? "-" : NomeSituacao(v.AsInteger()));
        if (naoConferida >= 0 && !linha[static_cast<std::size_t>(naoConferida)].IsNull() &&
            linha[static_cast<std::size_t>(naoConferida)].AsBoolean())
            nome += kNaoConferidaNaLista;
        linha.push_back(TKovrValor::DeTexto(nome));
    }
}

std::shared_ptr<INFSeModel> CriaNFSeModel() { return std::make_shared<TNFSeModel>(); }

TDateTime DataEmissaoAgora() {
    TDateTime agora = platform::Now();
    TDateTime antes = agora - 1.0 / 1440.0;
    if (platform::DayNumber(antes) < platform::DayNumber(agora)) return platform::DateOf(agora);
    return antes;
}

bool podeAlterar(std::int32_t ID) {
    auto nota = CriaNFSeModel()->find(ID);
    if (PodeAlterar(nota->GetSituacao())) return true;
    Msg.Aviso("NFS-e", "Só a nota em rascunho ou rejeitada pode ser alterada!");
    return false;
}

INFSeModel& TNFSeModel::acao(TAcao Acao) {
    acao_ = Acao;
    return *this;
}

INFSeModel& TNFSeModel::entidade(std::shared_ptr<INFSe> NFSe) {
    entidade_ = std::move(NFSe);
    return *this;
}

const char* const kOrdemListaNFSe =
    "(DATEDIFF(DAY FROM DATE '1899-12-30' TO COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO)) * 2147483648 + ID)";

namespace {

// The bounds of the period's places: the first day's lowest, the last day's highest.
const char* const kPrimeiraDoPeriodo = "DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(:DTINI AS DATE)) * 2147483648";
const char* const kUltimaDoPeriodo =
    "DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(:DTFIM AS DATE)) * 2147483648 + 2147483647";

// A stretch of the list: the places from De (included) to Ate (included, or excluded when
// AteExcluido), each an SQL expression, with the parameters they name. The engine reads it
// along IDX_NFSE_ORDEM_LISTA from its upper end only when the upper bound is the only
// condition on that side, so a page after a row is bounded by that row alone.
struct TTrecho {
    std::string De = kPrimeiraDoPeriodo, Ate = kUltimaDoPeriodo;
    bool AteExcluido = false;
    std::int64_t ParamDe = 0, ParamAte = 0;  // :DE and :ATE, when the bounds name them

    std::string Filtro() const {
        return std::string(kOrdemListaNFSe) + " >= " + De + " AND " + kOrdemListaNFSe + (AteExcluido ? " < " : " <= ") +
               Ate;
    }
    void Parametros(TKovrQuery& q, TDateTime DataInicial, TDateTime DataFinal) const {
        if (De == kPrimeiraDoPeriodo)
            q.ParamByName("DTINI").SetDate(platform::DateOf(DataInicial));
        else
            q.ParamByName("DE").SetInteger(ParamDe);
        if (Ate == kUltimaDoPeriodo)
            q.ParamByName("DTFIM").SetDate(platform::DateOf(DataFinal));
        else
            q.ParamByName("ATE").SetInteger(ParamAte);
    }
};

// Rows of the list in its order: the grid's columns only; the message (up to 4,000 characters)
// is read for the selected note alone (mensagem). Maximo 0 reads the whole stretch. A page is
// read by the engine along IDX_NFSE_ORDEM_LISTA, in order, and stops at its last row; a whole
// stretch (Inteiro) is read in the order the rows lie in the file and sorted here by their
// place, which costs less than walking the index row by row.
void LeLista(TKovrDB& db, TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal, const TTrecho& Trecho,
             int Maximo, bool Inteiro = false) {
    auto& q = db.Query();
    q.Close();
    std::string sql = std::string(Maximo > 0 ? "SELECT FIRST " + std::to_string(Maximo) + " " : "SELECT ") +
                      "ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, "
                      "COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) AS DATA, TOMADOR_NOME, "
                      "COALESCE(VALOR_SERVICO, 0) - COALESCE(DESCONTO_INCOND, 0) AS VALOR_LIQ, " +
                      kOrdemListaNFSe + " AS ORDEM, COALESCE(NFSE_NAO_CONFERIDA, FALSE) AS NAO_CONFERIDA FROM NFSE WHERE " +
                      Trecho.Filtro();
    if (!Inteiro) sql += std::string(" ORDER BY ") + kOrdemListaNFSe + " DESC";
    q.SetSQL(sql);
    Trecho.Parametros(q, DataInicial, DataFinal);
    q.ReservaColunas(1);  // STATUS
    q.Open();
    TKovrTabela t = q.TomaTabela();
    q.Close();
    AcrescentaNomeSituacao(t);
    // A note without a taker's name (null, empty or blanks, which the engine's comparison
    // with '' pads away) is shown as such; asked here rather than of the engine, whose
    // collation would compare every row read.
    const std::size_t tomador = static_cast<std::size_t>(t.IndiceColuna("TOMADOR_NOME"));
    for (auto& linha : t.Linhas) {
        TKovrValor& v = linha[tomador];
        if (v.IsNull() || v.AsString().find_first_not_of(' ') == std::string::npos)
            v = TKovrValor::DeTexto(std::string("(sem tomador)"));
    }
    if (Inteiro) {
        const std::size_t ordem = static_cast<std::size_t>(t.IndiceColuna("ORDEM"));
        std::vector<std::pair<std::int64_t, std::size_t>> chaves;
        chaves.reserve(t.Linhas.size());
        for (std::size_t i = 0; i < t.Linhas.size(); ++i) chaves.emplace_back(t.Linhas[i][ordem].AsInt64(), i);
        std::sort(chaves.begin(), chaves.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
        std::vector<std::vector<TKovrValor>> linhas;
        linhas.reserve(chaves.size());
        for (const auto& c : chaves) linhas.push_back(std::move(t.Linhas[c.second]));
        t.Linhas = std::move(linhas);
    }
    if (Dados.Colunas.empty()) {
        Dados = std::move(t);
    } else {
        for (auto& linha : t.Linhas) Dados.Linhas.push_back(std::move(linha));
    }
}

// Every row of the list below a place (a page that goes on from a row).
TTrecho Depois(std::int64_t Ordem) {
    TTrecho t;
    t.Ate = ":ATE";
    t.AteExcluido = true;
    t.ParamAte = Ordem;
    return t;
}

}  // namespace

void TNFSeModel::get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) {
    Msg.NoBanco("get", 144, "Erro ao listar as NFS-e!", [&](TKovrDB& db) {
        db.Conexao().StartTransactionLeitura();
        Dados = TKovrTabela();
        LeLista(db, Dados, DataInicial, DataFinal, TTrecho(), 0, true);
        db.Conexao().Commit();
    });
}

void TNFSeModel::pagina(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal, int Maximo, std::int64_t Apos,
                        std::int32_t AteID) {
    Msg.NoBanco("pagina", 145, "Erro ao listar as NFS-e!", [&](TKovrDB& db) {
        db.Conexao().StartTransactionLeitura();
        Dados = TKovrTabela();
        const TTrecho trecho = Apos != 0 ? Depois(Apos) : TTrecho();
        LeLista(db, Dados, DataInicial, DataFinal, trecho, std::max(Maximo, 1));
        std::int64_t alvo = 0;
        const auto naPagina = [&] {
            const std::size_t id = static_cast<std::size_t>(Dados.IndiceColuna("ID"));
            for (const auto& linha : Dados.Linhas)
                if (linha[id].AsInt64() == AteID) return true;
            return false;
        };
        if (AteID != 0 && !naPagina()) {
            // The note's place now (an operation may have moved its day), when it is in the
            // stretch the page reads from.
            auto& q = db.Query();
            q.SetSQL(std::string("SELECT ") + kOrdemListaNFSe + " AS ORDEM FROM NFSE WHERE ID = :NOTA AND " +
                     trecho.Filtro());
            q.ParamByName("NOTA").SetInteger(AteID);
            trecho.Parametros(q, DataInicial, DataFinal);
            q.Open();
            if (!q.IsEmpty()) alvo = q.FieldByName("ORDEM").AsInt64();
            q.Close();
        }
        if (alvo != 0) {
            // The note lies past the page: every row down to it, then what the page still has
            // room for.
            TTrecho ateANota = trecho;
            ateANota.De = ":DE";
            ateANota.ParamDe = alvo;
            Dados = TKovrTabela();
            LeLista(db, Dados, DataInicial, DataFinal, ateANota, 0, true);
            const int lidas = static_cast<int>(Dados.RecordCount());
            if (lidas < Maximo) LeLista(db, Dados, DataInicial, DataFinal, Depois(alvo), Maximo - lidas);
        }
        db.Conexao().Commit();
    });
}

int TNFSeModel::quantidade(TDateTime DataInicial, TDateTime DataFinal) {
    return Msg.NoBanco("quantidade", 146, "Erro ao contar as NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        const TTrecho periodo;
        q.SetSQL("SELECT COUNT(*) AS QTD FROM NFSE WHERE " + periodo.Filtro());
        periodo.Parametros(q, DataInicial, DataFinal);
        db.Conexao().StartTransactionLeitura();
        q.Open();
        const int r = static_cast<int>(q.FieldByName("QTD").AsInt64());
        q.Close();
        db.Conexao().Commit();
        return r;
    });
}

bool TNFSeModel::salvar() {
    std::int32_t id = 0;
    return salvar(id);
}

bool TNFSeModel::salvar(std::int32_t& ID) {
    ID = 0;
    if (!entidade_) {
        Msg.Aviso(Msg.Cabecalho("salvar", 179), "A NFS-e não foi informada para salvar!");
        return false;
    }
    const INFSe& n = *entidade_;
    ID = n.GetID();
    if (acao_ == TAcao::Alterar) {
        if (n.GetID() == 0) {
            Msg.Aviso(Msg.Cabecalho("salvar", 190), "Não foi informado o ID para salvar a NFS-e!");
            return false;
        }
        if (!podeAlterar(n.GetID())) return false;
    }
    return Msg.NoBanco("salvar", 254, "Erro ao salvar a NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        if (acao_ == TAcao::Incluir) {
            q.SetSQL(
                "INSERT INTO NFSE (COMPETENCIA, ID_CLIENTE, TOMADOR_DOC, TOMADOR_NOME, DISCRIMINACAO, ALIQUOTA, "
                "ISS_RETIDO, COD_MUNIC_PREST, MUNIC_PREST, UF_PREST, SITUACAO, PRODUCAO, DATA_CADASTRO, HORA_CADASTRO) "
                "VALUES (:COMPETENCIA, :ID_CLIENTE, :TOMADOR_DOC, :TOMADOR_NOME, :DISCRIMINACAO, :ALIQUOTA, "
                ":ISS_RETIDO, :COD_MUNIC_PREST, :MUNIC_PREST, :UF_PREST, :RASCUNHO, :PRODUCAO, :DATA_CADASTRO, "
                ":HORA_CADASTRO) "
                "RETURNING ID");
            q.ParamByName("RASCUNHO").SetInteger(Codigo(TSituacaoNFSe::Rascunho));
            q.ParamByName("PRODUCAO").SetBoolean(Cfg().GetNFAmbienteProducao());
            Cadastro(q);
        } else {
            q.SetSQL(
                "UPDATE NFSE SET COMPETENCIA = :COMPETENCIA, ID_CLIENTE = :ID_CLIENTE, TOMADOR_DOC = :TOMADOR_DOC, "
                "TOMADOR_NOME = :TOMADOR_NOME, DISCRIMINACAO = :DISCRIMINACAO, ALIQUOTA = :ALIQUOTA, "
                "ISS_RETIDO = :ISS_RETIDO, COD_MUNIC_PREST = :COD_MUNIC_PREST, MUNIC_PREST = :MUNIC_PREST, "
                "UF_PREST = :UF_PREST, DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME WHERE ID = :ID");
            q.ParamByName("ID").SetInteger(n.GetID());
        }
        Data(q.ParamByName("COMPETENCIA"), n.GetCompetencia());
        q.ParamByName("ID_CLIENTE").SetInteger(n.GetIdCliente());
        q.ParamByName("TOMADOR_DOC").SetString(n.GetTomadorDoc());
        q.ParamByName("TOMADOR_NOME").SetString(Corta(n.GetTomadorNome(), 150));
        q.ParamByName("DISCRIMINACAO").SetString(platform::Trim(n.GetDiscriminacao()));
        q.ParamByName("ALIQUOTA").SetCurrency(n.GetAliquota());
        q.ParamByName("ISS_RETIDO").SetBoolean(n.GetISSRetido());
        q.ParamByName("COD_MUNIC_PREST").SetInteger(n.GetCodMunicPrest());
        q.ParamByName("MUNIC_PREST").SetString(n.GetMunicPrest());
        q.ParamByName("UF_PREST").SetString(n.GetUFPrest());
        // No row has the ID: report it instead of a save that never happened.
        return Msg.TerminaGravacao(db, acao_ == TAcao::Incluir, ID, Msg.Cabecalho("salvar", 254),
                                   "A NFS-e não foi encontrada para salvar! Atualize a lista.");
    });
}

namespace {

// The stored note of that ID read into `n`, in the caller's transaction; `n` is left as it is
// when there is no such note.
void LeNota(TKovrDB& db, std::int32_t ID, INFSe& n) {
    auto& q = db.Query();
    q.SetSQL(std::string("SELECT ") + ColunasNota + " FROM NFSE WHERE ID = :ID");
    q.ParamByName("ID").SetInteger(ID);
    q.Open();
    if (!q.IsEmpty()) {
        auto f = [&](const char* c) -> const TKovrValor& { return q.FieldByName(c); };
        n.SetID(f("ID").AsInteger());
        n.SetSerieDPS(f("SERIE_DPS").AsInteger());
        n.SetNumeroDPS(f("NUMERO_DPS").AsInt64());
        n.SetIdDPS(f("ID_DPS").AsString());
        n.SetDataEmissao(f("DATA_EMISSAO").AsDateTime());
        n.SetCompetencia(f("COMPETENCIA").AsDateTime());
        n.SetIdCliente(f("ID_CLIENTE").AsInteger());
        n.SetTomadorDoc(f("TOMADOR_DOC").AsString());
        n.SetTomadorNome(f("TOMADOR_NOME").AsString());
        n.SetCTribNac(f("CTRIB_NAC").AsString());
        n.SetCTribMun(f("CTRIB_MUN").AsString());
        n.SetCNBS(f("CNBS").AsString());
        n.SetDiscriminacao(f("DISCRIMINACAO").AsString());
        n.SetValorServico(f("VALOR_SERVICO").AsCurrency());
        n.SetDescontoIncond(f("DESCONTO_INCOND").AsCurrency());
        n.SetAliquota(f("ALIQUOTA").AsCurrency());
        n.SetISSRetido(f("ISS_RETIDO").AsBoolean());
        n.SetCodMunicPrest(f("COD_MUNIC_PREST").AsInteger());
        n.SetMunicPrest(f("MUNIC_PREST").AsString());
        n.SetUFPrest(f("UF_PREST").AsString());
        // A row without a state is a draft.
        n.SetSituacao(f("SITUACAO").IsNull() ? Codigo(TSituacaoNFSe::Rascunho) : f("SITUACAO").AsInteger());
        n.SetChave(f("CHAVE").AsString());
        n.SetNumeroNFSe(f("NUMERO_NFSE").AsString());
        n.SetDataAutorizacao(f("DATA_AUTORIZACAO").AsDateTime());
        n.SetMensagem(f("MENSAGEM").AsString());
        n.SetProducao(f("PRODUCAO").AsBoolean());
        n.SetDataCadastro(f("DATA_CADASTRO").AsDateTime());
    }
    q.Close();
}

}  // namespace

std::shared_ptr<INFSe> TNFSeModel::find(std::int32_t ID) {
    auto n = CriaNFSe();
    Msg.NoBanco("find", 334, "Erro ao carregar a NFS-e!", [&](TKovrDB& db) {
        db.Conexao().StartTransactionLeitura();
        LeNota(db, ID, *n);
        db.Conexao().Commit();
    });
    return n;
}

std::shared_ptr<INFSe> TNFSeModel::novo() {
    auto n = CriaNFSe();
    n->SetCompetencia(platform::Date());
    n->SetSituacao(Codigo(TSituacaoNFSe::Rascunho));
    IConfig& c = Cfg();
    n->SetProducao(c.GetNFAmbienteProducao());
    n->SetCodMunicPrest(c.GetCodMunic());
    n->SetMunicPrest(c.GetMunicipio());
    n->SetUFPrest(c.GetUF());
    return n;
}

namespace {

// The note's life cycle in its one door. Every change of a stored note's state is made
// here, in the caller's transaction: the state and resend flag the note has now are read,
// the change is checked against the life cycle, and the row is written only while it still
// has them, so a change another step made meanwhile is never overwritten (0 rows).
//
// A change the life cycle does not allow from where the note is raises, and nothing is
// written. So does a reply, cancellation or import that meets a note in a state it never
// leaves from (they write whatever state the note has). The other changes leave only from
// given states, and a note no longer there is the race their callers expect: 0 rows.
struct TMudancaNota {
    TMudancaSituacao Tipo;
    std::int32_t Para;                                 // the state the note goes to
    std::string Tambem;                                // more assignments: ", COLUNA = :PARAM"
    std::string Condicao;                              // more conditions: " AND ..."
    std::function<void(TKovrQuery&)> Parametros = {};  // the parameters of both
};

bool RecusaForaDaOrigem(TMudancaSituacao m) {
    using M = TMudancaSituacao;
    return m == M::Resposta || m == M::Cancelamento || m == M::Importacao;
}

[[noreturn]] void Recusa(TMudancaSituacao m, TEstadoNFSe de, std::int32_t para) {
    std::string texto = "Mudança de situação recusada: " + std::string(NomeMudanca(m)) + " não leva uma NFS-e " +
                        std::string(NomeSituacao(de.Situacao));
    if (de.Reenvio == TReenvioDPS::MesmaDPS) texto += " liberada para reenvio";
    const auto destino = SituacaoNFSe(para);
    texto += destino ? " a " + std::string(NomeSituacao(*destino)) + "." : " à situação " + std::to_string(para) + ".";
    throw platform::EFscException(texto);
}

std::int64_t MudaSituacao(TKovrDB& db, std::int32_t ID, const TMudancaNota& m) {
    auto& q = db.Query();
    q.SetSQL("SELECT SITUACAO, COALESCE(REENVIA_DPS, FALSE) AS REENVIA FROM NFSE WHERE ID = :ID");
    q.ParamByName("ID").SetInteger(ID);
    q.Open();
    if (q.IsEmpty()) {
        q.Close();
        return 0;
    }
    const std::int32_t codigo =
        q.FieldByName("SITUACAO").IsNull() ? Codigo(TSituacaoNFSe::Rascunho) : q.FieldByName("SITUACAO").AsInteger();
    const auto reenvio = q.FieldByName("REENVIA").AsBoolean() ? TReenvioDPS::MesmaDPS : TReenvioDPS::NovoNumero;
    q.Close();
    const auto situacao = SituacaoNFSe(codigo);
    if (!situacao) throw platform::EFscException("A NFS-e guarda uma situação desconhecida: " + std::to_string(codigo));
    const TEstadoNFSe de{*situacao, reenvio};
    if (!SaiDe(m.Tipo, de) && !RecusaForaDaOrigem(m.Tipo)) return 0;
    const auto para = SituacaoNFSe(m.Para);
    if (!para || !TransicaoPermitida(m.Tipo, de, *para)) Recusa(m.Tipo, de, m.Para);
    q.SetSQL("UPDATE NFSE SET SITUACAO = :PARA_, REENVIA_DPS = :REENVIA_PARA_" + m.Tambem +
             ", DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME WHERE ID = :ID_ AND "
             "COALESCE(SITUACAO, 0) = :DE_ AND COALESCE(REENVIA_DPS, FALSE) = :REENVIA_DE_" +
             m.Condicao);
    q.ParamByName("PARA_").SetInteger(m.Para);
    q.ParamByName("REENVIA_PARA_").SetBoolean(ReenvioApos(m.Tipo, de, *para) == TReenvioDPS::MesmaDPS);
    q.ParamByName("ID_").SetInteger(ID);
    q.ParamByName("DE_").SetInteger(codigo);
    q.ParamByName("REENVIA_DE_").SetBoolean(reenvio == TReenvioDPS::MesmaDPS);
    if (m.Parametros) m.Parametros(q);
    return q.ExecSQL();
}

}  // namespace

bool TNFSeModel::exclui(std::int32_t ID) {
    return Msg.NoBanco("exclui", 371, "Erro ao excluir a NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("DELETE FROM NFSE WHERE ID = :ID AND SITUACAO = :RASCUNHO");
        q.ParamByName("ID").SetInteger(ID);
        q.ParamByName("RASCUNHO").SetInteger(Codigo(TSituacaoNFSe::Rascunho));
        std::int64_t linhas = q.ExecSQL();
        db.Conexao().Commit();
        return linhas > 0;
    });
}

bool TNFSeModel::clona(std::int32_t ID, std::int32_t& NovoID) {
    NovoID = 0;
    // The new ID is handed out only once the copy is committed.
    return Msg.NoBanco("clona", 427, "Erro ao clonar a NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(
            "SELECT ID_CLIENTE, TOMADOR_DOC, TOMADOR_NOME, CTRIB_NAC, CTRIB_MUN, CNBS, DISCRIMINACAO, VALOR_SERVICO, "
            "DESCONTO_INCOND, ALIQUOTA, ISS_RETIDO, COD_MUNIC_PREST, MUNIC_PREST, UF_PREST FROM NFSE WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        q.Open();
        if (q.IsEmpty()) {
            q.Close();
            db.Conexao().Rollback();
            return false;
        }
        auto origem = q.Tabela();
        q.Close();
        q.SetSQL(
            "INSERT INTO NFSE (COMPETENCIA, ID_CLIENTE, TOMADOR_DOC, TOMADOR_NOME, CTRIB_NAC, CTRIB_MUN, CNBS, "
            "DISCRIMINACAO, VALOR_SERVICO, DESCONTO_INCOND, ALIQUOTA, ISS_RETIDO, COD_MUNIC_PREST, MUNIC_PREST, "
            "UF_PREST, SITUACAO, PRODUCAO, DATA_CADASTRO, HORA_CADASTRO) VALUES (CURRENT_DATE, :ID_CLIENTE, "
            ":TOMADOR_DOC, :TOMADOR_NOME, :CTRIB_NAC, :CTRIB_MUN, :CNBS, :DISCRIMINACAO, :VALOR_SERVICO, "
            ":DESCONTO_INCOND, :ALIQUOTA, :ISS_RETIDO, :COD_MUNIC_PREST, :MUNIC_PREST, :UF_PREST, :RASCUNHO, "
            ":PRODUCAO, "
            ":DATA_CADASTRO, :HORA_CADASTRO) RETURNING ID");
        for (const auto& coluna : origem->Colunas) q.ParamByName(coluna).SetValor(origem->Valor(0, coluna));
        q.ParamByName("RASCUNHO").SetInteger(Codigo(TSituacaoNFSe::Rascunho));
        q.ParamByName("PRODUCAO").SetBoolean(Cfg().GetNFAmbienteProducao());
        Cadastro(q);
        q.ExecSQL();
        const std::int32_t novo = q.FieldByName("ID").AsInteger();
        q.Close();
        q.SetSQL(
            "INSERT INTO NFSE_ITENS (ID_NFSE, ID_SERVICO, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC, "
            "CTRIB_MUN, CNBS) SELECT :NOVO, ID_SERVICO, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC, "
            "CTRIB_MUN, CNBS FROM NFSE_ITENS WHERE ID_NFSE = :ID ORDER BY ID");
        q.ParamByName("NOVO").SetInteger(novo);
        q.ParamByName("ID").SetInteger(ID);
        q.ExecSQL();
        db.Conexao().Commit();
        NovoID = novo;
        return NovoID > 0;
    });
}

namespace {

enum class TMesmaDPS { NovoNumero, Reservada, Recusada };

// The note in state 3 marked to send its DPS again moves to state 1 with its series, number
// and identifier as they are, in the caller's transaction; the counter is not touched.
TMesmaDPS ReservaMesmaDPS(TKovrDB& db, std::int32_t ID) {
    auto& q = db.Query();
    q.SetSQL(
        "SELECT SITUACAO, COALESCE(REENVIA_DPS, FALSE) AS REENVIA, COALESCE(NUMERO_DPS, 0) AS NUMERO, ID_DPS "
        "FROM NFSE WHERE ID = :ID");
    q.ParamByName("ID").SetInteger(ID);
    q.Open();
    const bool marcada = !q.IsEmpty() && q.FieldByName("REENVIA").AsBoolean() &&
                         q.FieldByName("SITUACAO").AsInteger() == Codigo(TSituacaoNFSe::Rejeitada) &&
                         q.FieldByName("NUMERO").AsInt64() > 0 &&
                         !platform::Trim(q.FieldByName("ID_DPS").AsString()).empty();
    q.Close();
    if (!marcada) return TMesmaDPS::NovoNumero;
    const TMudancaNota m{TMudancaSituacao::ReservaMesmaDPS, Codigo(TSituacaoNFSe::Transmitindo),
                         ", DATA_EMISSAO = :DATA_EMISSAO, PRODUCAO = :PRODUCAO, MENSAGEM = NULL", "",
                         [](TKovrQuery& u) {
                             u.ParamByName("DATA_EMISSAO").SetDateTime(DataEmissaoAgora());
                             u.ParamByName("PRODUCAO").SetBoolean(Cfg().GetNFAmbienteProducao());
                         }};
    return MudaSituacao(db, ID, m) > 0 ? TMesmaDPS::Reservada : TMesmaDPS::Recusada;
}

// Whether a reservation that failed with e starts again (after a short wait): another
// reservation holds the counter row until it commits, or wrote the first counter at the same
// time (the unique key meets it, and the next attempt finds it).
bool ReservaTentaDeNovo(const std::exception& e, int tentativa) {
    const std::string m = platform::AsciiUpper(e.what());
    const bool contadorNovo =
        (m.find("UNIQUE KEY") != std::string::npos || m.find("DUPLICATE VALUE") != std::string::npos) &&
        m.find("CONFIG") != std::string::npos;
    if ((TKovrDB::ErroDeBloqueio(e) || contadorNovo) && tentativa < TentativasReserva) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return true;
    }
    return false;
}

// The reservation's steps in db's transaction, nothing committed: true with the number taken,
// the note in state 1 and read as it is then into Reservada (what the DPS is made of is what
// was stored when the number was taken); false, rolled back, when the note cannot be reserved.
// The signed DPS kept with its note, in the caller's transaction (sent now).
void InsereDPS(TKovrQuery& q, std::int32_t ID, const std::string& IdDPS, const std::string& Xml) {
    q.SetSQL("INSERT INTO NFSE_DPS (ID_NFSE, ID_DPS, XML, DATA_ENVIO) VALUES (:ID, :ID_DPS, :XML, :AGORA)");
    q.ParamByName("ID").SetInteger(ID);
    q.ParamByName("ID_DPS").SetString(IdDPS);
    q.ParamByName("XML").SetBlob(Xml);
    q.ParamByName("AGORA").SetDateTime(platform::Now());
    q.ExecSQL();
}

bool ReservaNaTransacao(TKovrDB& db, std::int32_t ID, std::shared_ptr<INFSe>& Reservada) {
    auto le = [&] {
        auto n = CriaNFSe();
        LeNota(db, ID, *n);
        Reservada = std::move(n);
    };
    const std::string chaveNumero = NormalizaTexto("NF_NUMERO_NFSE", true, 60);
    // A note whose DPS may be at the service goes again with that DPS: the service
    // refuses a second DPS of one identifier, so the note cannot become two NFS-e.
    switch (ReservaMesmaDPS(db, ID)) {
        case TMesmaDPS::Reservada:
            le();
            return true;
        case TMesmaDPS::Recusada:
            db.Conexao().Rollback();
            return false;
        case TMesmaDPS::NovoNumero:
            break;
    }
    int serie = TextoParaInteiro(db.getConfig("NF_SERIE_NFSE"));
    if (serie < 1) serie = 1;
    // One statement advances the counter and hands back the value it now holds: the
    // number before it is this note's, and the counter keeps the next one. A counter
    // missing or blank starts from the number of the settings, in the same statement,
    // so two first reservations at once never make two counters.
    const std::int64_t semente = platform::Trim(db.getConfig("NF_NUMERO_NFSE")).empty()
                                     ? std::max<std::int64_t>(Cfg().GetNFNumeroNFSe(), 1)
                                     : 1;
    auto& q = db.Query();
    q.SetSQL(
        "MERGE INTO CONFIG C USING (SELECT CAST(:CAMPO AS VARCHAR(60) CHARACTER SET UTF8) AS CAMPO, "
        "CAST(:SEGUINTE AS VARCHAR(20)) AS SEGUINTE FROM RDB$DATABASE) N ON C.CAMPO = N.CAMPO "
        "WHEN MATCHED THEN UPDATE SET VALOR = CASE WHEN TRIM(COALESCE(C.VALOR, '')) = '' THEN N.SEGUINTE "
        "ELSE CAST(CAST(C.VALOR AS BIGINT) + 1 AS VARCHAR(20)) END "
        "WHEN NOT MATCHED THEN INSERT (CAMPO, VALOR) VALUES (N.CAMPO, N.SEGUINTE) "
        "RETURNING NEW.VALOR AS SEGUINTE");
    q.ParamByName("CAMPO").SetString(chaveNumero);
    q.ParamByName("SEGUINTE").SetString(std::to_string(semente + 1));
    if (q.ExecSQL() == 0) throw platform::EFscException("O contador da DPS não foi encontrado.");
    std::string texto = platform::Trim(q.FieldByName("SEGUINTE").AsString());
    q.Close();
    if (texto.empty() || texto.size() > 18 || texto.find_first_not_of("0123456789") != std::string::npos)
        throw platform::EFscException("O contador da DPS guarda um número inválido: " + texto);
    texto = std::to_string(std::stoll(texto) - 1);
    std::int64_t numero = std::stoll(texto);
    if (numero < 1 || numero > 2147483647)
        throw platform::EFscException("O contador da DPS guarda um número inválido: " + texto);

    IConfig& c = Cfg();
    std::string idDPS = MontaIdDPS(c.GetCodMunic(), c.GetCNPJ(), c.GetCPF(), serie, numero);

    const TMudancaNota m{TMudancaSituacao::Reserva, Codigo(TSituacaoNFSe::Transmitindo),
                         ", SERIE_DPS = :SERIE, NUMERO_DPS = :NUMERO, ID_DPS = :ID_DPS, "
                         "DATA_EMISSAO = :DATA_EMISSAO, PRODUCAO = :PRODUCAO, MENSAGEM = NULL",
                         "", [&](TKovrQuery& u) {
                             u.ParamByName("SERIE").SetInteger(serie);
                             u.ParamByName("NUMERO").SetInteger(numero);
                             u.ParamByName("ID_DPS").SetString(idDPS);
                             u.ParamByName("DATA_EMISSAO").SetDateTime(DataEmissaoAgora());
                             u.ParamByName("PRODUCAO").SetBoolean(c.GetNFAmbienteProducao());
                         }};
    if (MudaSituacao(db, ID, m) == 0) {
        // The note is gone or no longer editable: the counter goes back with it.
        db.Conexao().Rollback();
        return false;
    }
    le();
    return true;
}

// A reservation whose transaction stays open until the signed DPS is kept with it.
class TReservaDPSAberta final : public IReservaDPS {
  public:
    TReservaDPSAberta(std::unique_ptr<TKovrDB> Db, std::int32_t ID, std::string IdDPS)
        : db_(std::move(Db)), id_(ID), idDps_(std::move(IdDPS)) {}
    ~TReservaDPSAberta() override {
        if (db_) TTransacao::Desfaz(db_->Conexao());
    }

    void Guarda(const std::string& Xml) override {
        if (!db_) throw platform::EFscException("A reserva da DPS não está mais aberta.");
        if (platform::Trim(idDps_).empty() || platform::Trim(Xml).empty())
            throw platform::EFscException("A DPS assinada está vazia.");
        try {
            // The note's row is locked by the reservation's own update since it was taken.
            InsereDPS(db_->Query(), id_, idDps_, Xml);
            db_->Conexao().Commit();
        } catch (const std::exception& e) {
            Solta();
            Msg.Falha("guardaDPS", 660, "Erro ao guardar a DPS enviada!", e);
        }
        guardada_ = true;
        // Its attachment idle again for the steps that follow.
        db_.reset();
    }

    bool Guardada() const override { return guardada_; }

    void Desfaz(const std::string& Mensagem) override {
        if (!db_) return;
        try {
            db_->Conexao().Rollback();
            // Back as it was; only the message says why it went nowhere.
            auto& q = db_->Query();
            q.SetSQL("UPDATE NFSE SET MENSAGEM = :MENSAGEM WHERE ID = :ID");
            q.ParamByName("MENSAGEM").SetString(Corta(Mensagem, 4000));
            q.ParamByName("ID").SetInteger(id_);
            q.ExecSQL();
            db_->Conexao().Commit();
        } catch (const std::exception& e) {
            Solta();
            Msg.Falha("devolveDPS", 540, "Erro ao devolver o número da DPS!", e);
        }
        db_.reset();
    }

  private:
    void Solta() noexcept {
        TTransacao::Desfaz(db_->Conexao());
        db_.reset();
    }

    std::unique_ptr<TKovrDB> db_;
    std::int32_t id_;
    std::string idDps_;
    bool guardada_ = false;
};

}  // namespace

bool TNFSeModel::reservaDPS(std::int32_t ID) {
    std::shared_ptr<INFSe> reservada;
    return reservaDPS(ID, reservada);
}

bool TNFSeModel::reservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) {
    Reservada.reset();
    for (int tentativa = 1;; ++tentativa) {
        // Another reservation holds the counter row until it commits: wait for it and start
        // again from the value it leaves (no answer from this attempt).
        const auto falha = [&](const std::exception& e) -> std::optional<bool> {
            if (ReservaTentaDeNovo(e, tentativa)) return std::nullopt;
            Msg.Falha("reservaDPS", 505, "Erro ao reservar o número da DPS!", e);
        };
        const std::optional<bool> reservada = Msg.NoBanco(falha, [&](TKovrDB& db) -> std::optional<bool> {
            if (!ReservaNaTransacao(db, ID, Reservada)) return false;
            db.Conexao().Commit();
            return true;
        });
        if (reservada) {
            if (!*reservada) Reservada.reset();
            return *reservada;
        }
        Reservada.reset();
    }
}

std::unique_ptr<IReservaDPS> TNFSeModel::abreReservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) {
    Reservada.reset();
    for (int tentativa = 1;; ++tentativa) {
        auto db = std::make_unique<TKovrDB>();
        try {
            if (!ReservaNaTransacao(*db, ID, Reservada)) {
                Reservada.reset();
                return nullptr;
            }
        } catch (const std::exception& e) {
            Reservada.reset();
            TTransacao::Desfaz(db->Conexao());
            if (ReservaTentaDeNovo(e, tentativa)) continue;
            Msg.Falha("reservaDPS", 505, "Erro ao reservar o número da DPS!", e);
        }
        return std::make_unique<TReservaDPSAberta>(std::move(db), ID, platform::Trim(Reservada->GetIdDPS()));
    }
}

bool TNFSeModel::devolveDPS(std::int32_t ID, const INFSe& Anterior, std::int64_t Reservado,
                            const std::string& Mensagem) {
    return Msg.NoBanco("devolveDPS", 540, "Erro ao devolver o número da DPS!", [&](TKovrDB& db) {
        const TMudancaNota m{
            TMudancaSituacao::Devolucao, Anterior.GetSituacao(),
            ", SERIE_DPS = :SERIE, NUMERO_DPS = :NUMERO, ID_DPS = :ID_DPS, DATA_EMISSAO = :DATA_EMISSAO, "
            "PRODUCAO = :PRODUCAO, MENSAGEM = :MENSAGEM",
            " AND NUMERO_DPS = :RESERVADO", [&](TKovrQuery& u) {
                // A draft had no number: its columns go back to empty.
                if (Anterior.GetNumeroDPS() > 0) {
                    u.ParamByName("SERIE").SetInteger(Anterior.GetSerieDPS());
                    u.ParamByName("NUMERO").SetInteger(Anterior.GetNumeroDPS());
                } else {
                    u.ParamByName("SERIE").SetNull();
                    u.ParamByName("NUMERO").SetNull();
                }
                if (Anterior.GetIdDPS().empty())
                    u.ParamByName("ID_DPS").SetNull();
                else
                    u.ParamByName("ID_DPS").SetString(Anterior.GetIdDPS());
                if (Anterior.GetDataEmissao() > 0)
                    u.ParamByName("DATA_EMISSAO").SetDateTime(Anterior.GetDataEmissao());
                else
                    u.ParamByName("DATA_EMISSAO").SetNull();
                u.ParamByName("PRODUCAO").SetBoolean(Anterior.GetProducao());
                u.ParamByName("MENSAGEM").SetString(Corta(Mensagem, 4000));
                u.ParamByName("RESERVADO").SetInteger(Reservado);
            }};
        auto& q = db.Query();
        if (MudaSituacao(db, ID, m) == 0) {
            db.Conexao().Rollback();
            return false;
        }
        // A DPS sent again kept the number it had: no number was taken, none goes back.
        if (Anterior.GetNumeroDPS() != Reservado) {
            q.SetSQL("UPDATE CONFIG SET VALOR = :RESERVADO WHERE CAMPO = :CAMPO AND TRIM(VALOR) = :SEGUINTE");
            q.ParamByName("RESERVADO").SetString(std::to_string(Reservado));
            q.ParamByName("CAMPO").SetString(NormalizaTexto("NF_NUMERO_NFSE", true, 60));
            q.ParamByName("SEGUINTE").SetString(std::to_string(static_cast<std::int64_t>(Reservado) + 1));
            q.ExecSQL();
        }
        db.Conexao().Commit();
        return true;
    });
}

namespace {

// What another row of the same DPS brings to the note it is merged into.
struct TOutraLinha {
    bool existe = false;
    int situacao = 0;
    std::string numero, xml, xmlEvento;
};

// A row that already holds the key of this note's result is the same NFS-e when it has the
// note's DPS identifier (an import of the NFS-e while the note waited): it is taken out,
// in the caller's transaction, so that the note itself receives the key. A row of another
// DPS is left alone, and the key's constraint refuses the result.
TOutraLinha RetiraOutraLinhaDaMesmaDPS(TKovrDB& db, std::int32_t ID, const std::string& Chave) {
    TOutraLinha r;
    auto& q = db.Query();
    q.SetSQL(
        "SELECT O.ID, O.SITUACAO, O.NUMERO_NFSE, O.XML, O.XML_EVENTO FROM NFSE O JOIN NFSE N ON N.ID = :ID "
        "WHERE O.CHAVE = :CHAVE AND O.ID <> N.ID AND N.ID_DPS IS NOT NULL AND N.ID_DPS <> '' AND O.ID_DPS = N.ID_DPS");
    q.ParamByName("ID").SetInteger(ID);
    q.ParamByName("CHAVE").SetString(Chave);
    q.Open();
    if (q.IsEmpty()) {
        q.Close();
        return r;
    }
    const std::int32_t outra = q.FieldByName("ID").AsInteger();
    r.existe = true;
    r.situacao = q.FieldByName("SITUACAO").AsInteger();
    r.numero = q.FieldByName("NUMERO_NFSE").AsString();
    r.xml = q.FieldByName("XML").AsString();
    r.xmlEvento = q.FieldByName("XML_EVENTO").AsString();
    q.Close();
    q.SetSQL("DELETE FROM NFSE WHERE ID = :ID");  // its items go with it
    q.ParamByName("ID").SetInteger(outra);
    q.ExecSQL();
    return r;
}

}  // namespace

namespace {

// The service's answer about the note's DPS, or the note's own NFS-e brought by an import,
// stored on the note with state Para (a stored number) in the caller's transaction and
// committed; false when there is no such note or it changed meanwhile.
bool GravaResposta(TKovrDB& db, std::int32_t ID, const TRetornoNFSe& Retorno, TMudancaSituacao Tipo,
                   std::int32_t Para) {
    TOutraLinha outra;
    if (!Retorno.Chave.empty()) outra = RetiraOutraLinhaDaMesmaDPS(db, ID, Retorno.Chave);
    // A cancellation already stored on the merged row is not lost.
    const bool cancelada = outra.existe && outra.situacao == Codigo(TSituacaoNFSe::Cancelada) &&
                           Para == Codigo(TSituacaoNFSe::Autorizada);
    const std::int32_t para = cancelada ? Codigo(TSituacaoNFSe::Cancelada) : Para;
    TRetornoNFSe ret = Retorno;
    if (ret.Xml.empty()) ret.Xml = outra.xml;
    if (ret.Numero.empty()) ret.Numero = outra.numero;
    // The service's answer settles the DPS (the resend flag, ReenvioApos): a note it
    // refused takes a new number next time.
    std::string sql = ", MENSAGEM = :MENSAGEM";
    // An empty key, number or XML never erases a stored one.
    if (!ret.Chave.empty()) sql += ", CHAVE = :CHAVE";
    if (!ret.Numero.empty()) sql += ", NUMERO_NFSE = :NUMERO_NFSE";
    bool data = Para == Codigo(TSituacaoNFSe::Autorizada) && ret.Data > 0;
    if (data) sql += ", DATA_AUTORIZACAO = :DATA_AUTORIZACAO";
    // The service's own NFS-e, checked as the note's, confirms what an import could not.
    if (!ret.Xml.empty()) sql += ", XML = :XML, NFSE_NAO_CONFERIDA = FALSE";
    const TMudancaNota m{Tipo, para, sql, "", [&](TKovrQuery& u) {
                             u.ParamByName("MENSAGEM").SetString(Corta(ret.Mensagem, 4000));
                             if (!ret.Chave.empty()) u.ParamByName("CHAVE").SetString(ret.Chave);
                             if (!ret.Numero.empty()) u.ParamByName("NUMERO_NFSE").SetString(ret.Numero);
                             if (data) u.ParamByName("DATA_AUTORIZACAO").SetDateTime(ret.Data);
                             if (!ret.Xml.empty()) u.ParamByName("XML").SetBlob(ret.Xml);
                         }};
    const std::int64_t linhas = MudaSituacao(db, ID, m);
    auto& q = db.Query();
    if (linhas > 0 && Retorno.MesmaDPS && para == Codigo(TSituacaoNFSe::Rejeitada)) {
        // The refused DPS goes again as it is: an earlier request of it may be at the service.
        q.SetSQL("UPDATE NFSE SET REENVIA_DPS = TRUE WHERE ID = :ID AND SITUACAO = :REJEITADA");
        q.ParamByName("ID").SetInteger(ID);
        q.ParamByName("REJEITADA").SetInteger(Codigo(TSituacaoNFSe::Rejeitada));
        q.ExecSQL();
    }
    if (linhas > 0 && cancelada && !outra.xmlEvento.empty()) {
        q.SetSQL("UPDATE NFSE SET XML_EVENTO = :XML_EVENTO WHERE ID = :ID");
        q.ParamByName("XML_EVENTO").SetBlob(outra.xmlEvento);
        q.ParamByName("ID").SetInteger(ID);
        q.ExecSQL();
    }
    if (linhas == 0) {
        // The merged row stays as it was.
        db.Conexao().Rollback();
        return false;
    }
    db.Conexao().Commit();
    return true;
}

}  // namespace

bool TNFSeModel::gravaRetorno(std::int32_t ID, const TRetornoNFSe& Retorno) {
    return gravaConsulta(ID, Retorno, Codigo(SituacaoDoVeredito(Retorno.Veredito)));
}

bool TNFSeModel::gravaConsulta(std::int32_t ID, const TRetornoNFSe& Retorno, std::int32_t Situacao) {
    return Msg.NoBanco("gravaRetorno", 567, "Erro ao gravar o retorno da NFS-e!",
                       [&](TKovrDB& db) { return GravaResposta(db, ID, Retorno, TMudancaSituacao::Resposta, Situacao); });
}

bool TNFSeModel::gravaImportada(std::int32_t ID, const TRetornoNFSe& Retorno) {
    return Msg.NoBanco("gravaImportada", 568, "Erro ao gravar a NFS-e importada na nota!",
                       [&](TKovrDB& db) { return GravaResposta(db, ID, Retorno, TMudancaSituacao::Importacao,
                                                        Codigo(SituacaoDoVeredito(Retorno.Veredito)));
                       });
}

bool TNFSeModel::gravaCancelamento(std::int32_t ID, const TRetornoNFSe& Retorno) {
    return Msg.NoBanco("gravaCancelamento", 607, "Erro ao gravar o cancelamento da NFS-e!", [&](TKovrDB& db) {
        // An empty event never erases a stored one.
        const bool evento = !platform::Trim(Retorno.XmlEvento).empty();
        const TMudancaNota m{TMudancaSituacao::Cancelamento, Codigo(TSituacaoNFSe::Cancelada),
                             std::string(", MENSAGEM = :MENSAGEM") + (evento ? ", XML_EVENTO = :XML_EVENTO" : ""), "",
                             [&](TKovrQuery& u) {
                                 u.ParamByName("MENSAGEM").SetString(Corta(Retorno.Mensagem, 4000));
                                 if (evento) u.ParamByName("XML_EVENTO").SetBlob(Retorno.XmlEvento);
                             }};
        std::int64_t linhas = MudaSituacao(db, ID, m);
        db.Conexao().Commit();
        return linhas > 0;
    });
}

namespace {

// A change of state that carries only the service's or the user's message.
bool MudaComMensagem(TKovrDB& db, std::int32_t ID, TMudancaSituacao Tipo, TSituacaoNFSe Para,
                     const std::string& Mensagem) {
    const TMudancaNota m{Tipo, Codigo(Para), ", MENSAGEM = :MENSAGEM", "",
                         [&](TKovrQuery& u) { u.ParamByName("MENSAGEM").SetString(Corta(Mensagem, 4000)); }};
    const std::int64_t linhas = MudaSituacao(db, ID, m);
    db.Conexao().Commit();
    return linhas > 0;
}

}  // namespace

bool TNFSeModel::desfazCancelamento(std::int32_t ID, const std::string& Mensagem) {
    return Msg.NoBanco("desfazCancelamento", 627, "Erro ao corrigir a situação da NFS-e!", [&](TKovrDB& db) {
        // The stored event stays: it is what the cancellation was recorded with.
        return MudaComMensagem(db, ID, TMudancaSituacao::DesfazCancelamento, TSituacaoNFSe::Autorizada, Mensagem);
    });
}

bool TNFSeModel::liberaReenvio(std::int32_t ID, const std::string& Mensagem) {
    return Msg.NoBanco("liberaReenvio", 648, "Erro ao liberar a NFS-e para reenvio!", [&](TKovrDB& db) {
        return MudaComMensagem(db, ID, TMudancaSituacao::Liberacao, TSituacaoNFSe::Rejeitada, Mensagem);
    });
}

bool TNFSeModel::guardaDPS(std::int32_t ID, std::int64_t Numero, const std::string& IdDPS, const std::string& Xml) {
    return Msg.NoBanco("guardaDPS", 660, "Erro ao guardar a DPS enviada!", [&](TKovrDB& db) {
        if (platform::Trim(IdDPS).empty() || platform::Trim(Xml).empty()) {
            db.Conexao().Rollback();
            return false;
        }
        auto& q = db.Query();
        // The row is locked by the update, so the note cannot leave state 1 meanwhile.
        q.SetSQL(
            "UPDATE NFSE SET DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME "
            "WHERE ID = :ID AND SITUACAO = :TRANSMITINDO AND NUMERO_DPS = :NUMERO AND ID_DPS = :ID_DPS");
        q.ParamByName("ID").SetInteger(ID);
        q.ParamByName("TRANSMITINDO").SetInteger(Codigo(TSituacaoNFSe::Transmitindo));
        q.ParamByName("NUMERO").SetInteger(Numero);
        q.ParamByName("ID_DPS").SetString(IdDPS);
        if (q.ExecSQL() == 0) {
            db.Conexao().Rollback();
            return false;
        }
        InsereDPS(q, ID, IdDPS, Xml);
        db.Conexao().Commit();
        return true;
    });
}

std::vector<std::string> TNFSeModel::dpsEnviadas(std::int32_t ID, const std::string& IdDPS) {
    return Msg.NoBanco("dpsEnviadas", 661, "Erro ao ler as DPS enviadas!", [&](TKovrDB& db) {
        std::vector<std::string> r;
        auto& q = db.Query();
        q.SetSQL("SELECT XML FROM NFSE_DPS WHERE ID_NFSE = :ID AND ID_DPS = :ID_DPS ORDER BY ID");
        q.ParamByName("ID").SetInteger(ID);
        q.ParamByName("ID_DPS").SetString(platform::Trim(IdDPS));
        db.Conexao().StartTransactionLeitura();
        q.Open();
        for (; !q.Eof(); q.Next()) r.push_back(q.FieldByName("XML").AsString());
        q.Close();
        db.Conexao().Commit();
        return r;
    });
}

std::string TNFSeModel::xmlColuna(std::int32_t ID, const std::string& Coluna) {
    // Only the two XML columns; the name never comes from outside.
    const std::string coluna = Coluna == "XML_EVENTO" ? "XML_EVENTO" : "XML";
    return Msg.NoBanco("xmlColuna", 683, "Erro ao carregar o XML da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT " + coluna + " FROM NFSE WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        db.Conexao().StartTransactionLeitura();
        q.Open();
        std::string r = q.IsEmpty() ? std::string() : q.FieldByName(coluna).AsString();
        q.Close();
        return r;
    });
}

std::string TNFSeModel::xmlNota(std::int32_t ID) { return xmlColuna(ID, "XML"); }

std::string TNFSeModel::xmlEvento(std::int32_t ID) { return xmlColuna(ID, "XML_EVENTO"); }

std::string TNFSeModel::mensagem(std::int32_t ID) {
    return Msg.NoBanco("mensagem", 731, "Erro ao ler a mensagem da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT MENSAGEM FROM NFSE WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        db.Conexao().StartTransactionLeitura();
        q.Open();
        std::string r = q.IsEmpty() ? std::string() : q.FieldByName("MENSAGEM").AsString();
        q.Close();
        return r;
    });
}

bool TNFSeModel::nfseNaoConferida(std::int32_t ID) {
    return Msg.NoBanco("nfseNaoConferida", 732, "Erro ao ler a conferência da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT COALESCE(NFSE_NAO_CONFERIDA, FALSE) AS NAO_CONFERIDA FROM NFSE WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        db.Conexao().StartTransactionLeitura();
        q.Open();
        const bool r = !q.IsEmpty() && q.FieldByName("NAO_CONFERIDA").AsBoolean();
        q.Close();
        return r;
    });
}

std::int32_t TNFSeModel::idPorChave(const std::string& Chave) {
    return Msg.NoBanco("idPorChave", 730, "Erro ao procurar a NFS-e pela chave!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT ID FROM NFSE WHERE CHAVE = :CHAVE");
        q.ParamByName("CHAVE").SetString(Chave);
        db.Conexao().StartTransactionLeitura();
        q.Open();
        std::int32_t r = q.IsEmpty() ? 0 : q.FieldByName("ID").AsInteger();
        q.Close();
        return r;
    });
}

std::int32_t InsereNFSeImportada(TKovrDB& DB, const INFSe& n, const std::string& Xml, const std::string& XmlEvento) {
    auto& q = DB.Query();
    q.SetSQL(
        "INSERT INTO NFSE (SERIE_DPS, NUMERO_DPS, ID_DPS, DATA_EMISSAO, COMPETENCIA, TOMADOR_DOC, TOMADOR_NOME, "
        "CTRIB_NAC, CTRIB_MUN, CNBS, DISCRIMINACAO, VALOR_SERVICO, DESCONTO_INCOND, ALIQUOTA, ISS_RETIDO, "
        "COD_MUNIC_PREST, MUNIC_PREST, UF_PREST, SITUACAO, CHAVE, NUMERO_NFSE, DATA_AUTORIZACAO, MENSAGEM, PRODUCAO, "
        "XML, XML_EVENTO, DATA_CADASTRO, HORA_CADASTRO) VALUES (:SERIE_DPS, :NUMERO_DPS, :ID_DPS, :DATA_EMISSAO, "
        ":COMPETENCIA, :TOMADOR_DOC, :TOMADOR_NOME, :CTRIB_NAC, :CTRIB_MUN, :CNBS, :DISCRIMINACAO, :VALOR_SERVICO, "
        ":DESCONTO_INCOND, :ALIQUOTA, :ISS_RETIDO, :COD_MUNIC_PREST, :MUNIC_PREST, :UF_PREST, :SITUACAO, :CHAVE, "
        ":NUMERO_NFSE, :DATA_AUTORIZACAO, :MENSAGEM, :PRODUCAO, :XML, :XML_EVENTO, :DATA_CADASTRO, "
        ":HORA_CADASTRO) "
        "RETURNING ID");
    q.ParamByName("SERIE_DPS").SetInteger(n.GetSerieDPS());
    q.ParamByName("NUMERO_DPS").SetInteger(n.GetNumeroDPS());
    q.ParamByName("ID_DPS").SetString(n.GetIdDPS());
    DataHora(q.ParamByName("DATA_EMISSAO"), n.GetDataEmissao());
    Cadastro(q);
    Data(q.ParamByName("COMPETENCIA"), n.GetCompetencia());
    q.ParamByName("TOMADOR_DOC").SetString(n.GetTomadorDoc());
    q.ParamByName("TOMADOR_NOME").SetString(Corta(n.GetTomadorNome(), 150));
    q.ParamByName("CTRIB_NAC").SetString(n.GetCTribNac());
    q.ParamByName("CTRIB_MUN").SetString(n.GetCTribMun());
    q.ParamByName("CNBS").SetString(n.GetCNBS());
    q.ParamByName("DISCRIMINACAO").SetString(Corta(n.GetDiscriminacao(), 2000));
    q.ParamByName("VALOR_SERVICO").SetCurrency(n.GetValorServico());
    q.ParamByName("DESCONTO_INCOND").SetCurrency(n.GetDescontoIncond());
    q.ParamByName("ALIQUOTA").SetCurrency(n.GetAliquota());
    q.ParamByName("ISS_RETIDO").SetBoolean(n.GetISSRetido());
    q.ParamByName("COD_MUNIC_PREST").SetInteger(n.GetCodMunicPrest());
    q.ParamByName("MUNIC_PREST").SetString(n.GetMunicPrest());
    q.ParamByName("UF_PREST").SetString(n.GetUFPrest());
    q.ParamByName("SITUACAO").SetInteger(n.GetSituacao());
    if (n.GetChave().empty())
        q.ParamByName("CHAVE").SetNull();
    else
        q.ParamByName("CHAVE").SetString(n.GetChave());
    q.ParamByName("NUMERO_NFSE").SetString(n.GetNumeroNFSe());
    DataHora(q.ParamByName("DATA_AUTORIZACAO"), n.GetDataAutorizacao());
    q.ParamByName("MENSAGEM").SetString(Corta(n.GetMensagem(), 4000));
    q.ParamByName("PRODUCAO").SetBoolean(n.GetProducao());
    if (Xml.empty())
        q.ParamByName("XML").SetNull();
    else
        q.ParamByName("XML").SetBlob(Xml);
    if (XmlEvento.empty())
        q.ParamByName("XML_EVENTO").SetNull();
    else
        q.ParamByName("XML_EVENTO").SetBlob(XmlEvento);
    q.ExecSQL();
    std::int32_t id = q.FieldByName("ID").AsInteger();
    q.Close();
    return id;
}

bool TNFSeModel::importa(std::shared_ptr<INFSe> NFSe, const std::string& Xml, const std::string& XmlEvento,
                         std::int32_t& ID) {
    ID = 0;
    // The new ID is handed out only once the note is committed.
    return Msg.NoBanco("importa", 803, "Erro ao importar a NFS-e!", [&](TKovrDB& db) {
        if (!NFSe) throw platform::EFscException("A NFS-e não foi informada.");
        const std::int32_t novo = InsereNFSeImportada(db, *NFSe, Xml, XmlEvento);
        db.Conexao().Commit();
        ID = novo;
        return ID > 0;
    });
}

}  // namespace foundation
