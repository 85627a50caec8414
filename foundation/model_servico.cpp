/*
 * Runs the queries on SERVICOS and LISTA_SERVICOS and guards each write with checks on the service
 * codes. A caller sets the action and the entity through the chained setters, then calls salvar,
 * which reads both from the object's fields. For an insert or an edit, salvar reduces the codes to
 * one form, compares them with the stored service and the official list through the lookup methods
 * here, and only then starts the write. Most database work goes through Msg.NoBanco, which
 * supplies the connection and takes the method name and error text of that step.
 */
#include "foundation/model_servico.h"

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace {

const TMensagensModelo Msg("TServicoModel");
const char* const TituloServico = "Serviço";
const std::string CRLF = "\r\n";

// Shared by get and find, so both return the same columns. COALESCE turns NULL numbers and flags
// into 0 or FALSE before the typed reads. The text must end without a comma, because find appends
// its own ATIVO column and get goes straight to FROM.
const char* const ColunasServico =
    "ID, DESCRICAO, NOME_ABREVIADO, CTRIB_NAC, CTRIB_MUN, CNBS, COALESCE(VALOR_PADRAO, 0) AS VALOR_PADRAO, "
    "COALESCE(ALIQUOTA, 0) AS ALIQUOTA, COALESCE(ISS_RETIDO, FALSE) AS ISS_RETIDO, "
    "COALESCE(COD_MUNIC_PREST, 0) AS COD_MUNIC_PREST, MUNIC_PREST, UF_PREST";

}  // namespace

std::shared_ptr<IServicoModel> CriaServicoModel() { return std::make_shared<TServicoModel>(); }

// Returns the object itself so calls can be chained. The action stays set after salvar, so a
// reused object repeats it until another is given.
IServicoModel& TServicoModel::acao(TAcao Acao) {
    acao_ = Acao;
    return *this;
}

// The entity is held by shared pointer and read when salvar runs, so changes made to it in between
// are saved too.
IServicoModel& TServicoModel::entidade(std::shared_ptr<IServico> Servico) {
    entidade_ = std::move(Servico);
    return *this;
}

void TServicoModel::get(TKovrTabela& Dados) {
    Msg.NoBanco("get", 89, "Erro ao listar os serviços!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(std::string("SELECT ") + ColunasServico + " FROM SERVICOS WHERE ATIVO = TRUE ORDER BY DESCRICAO");
        q.Open();
        Dados = *q.Tabela();
        q.Close();
    });
}

// Loads inactive services as well, unlike get, since the query filters by ID alone. When no row
// matches, the result is the object as CriaServico made it, so a caller can't detect a missing
// service by testing for null.
std::shared_ptr<IServico> TServicoModel::find(std::int32_t ID) {
    auto s = CriaServico();
    Msg.NoBanco("find", 143, "Erro ao carregar o serviço!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(std::string("SELECT ") + ColunasServico +
                 ", COALESCE(ATIVO, FALSE) AS ATIVO FROM SERVICOS WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        q.Open();
        if (!q.IsEmpty()) {
            s->SetID(q.FieldByName("ID").AsInteger());
            s->SetDescricao(q.FieldByName("DESCRICAO").AsString());
            s->SetNomeAbreviado(q.FieldByName("NOME_ABREVIADO").AsString());
            s->SetCTribNac(q.FieldByName("CTRIB_NAC").AsString());
            s->SetCTribMun(q.FieldByName("CTRIB_MUN").AsString());
            s->SetCNBS(q.FieldByName("CNBS").AsString());
            s->SetValorPadrao(q.FieldByName("VALOR_PADRAO").AsCurrency());
            s->SetAliquota(q.FieldByName("ALIQUOTA").AsCurrency());
            s->SetISSRetido(q.FieldByName("ISS_RETIDO").AsBoolean());
            s->SetCodMunicPrest(q.FieldByName("COD_MUNIC_PREST").AsInteger());
            s->SetMunicPrest(q.FieldByName("MUNIC_PREST").AsString());
            s->SetUFPrest(q.FieldByName("UF_PREST").AsString());
            s->SetAtivo(q.FieldByName("ATIVO").AsBoolean());
        }
        q.Close();
    });
    return s;
}

void TServicoModel::listaOficial(TKovrTabela& Dados, const std::string& Busca) {
    // Wildcards typed at the end are dropped, since the operators below already match partial
    // text: "07.13%*" becomes "07.13".
    std::string busca = platform::Trim(Busca);
    while (!busca.empty() && (busca.back() == '%' || busca.back() == '*')) busca.pop_back();
    std::string cod = SoNumeros(busca, true);
    // A full code has 6 digits, so anything longer can't be the start of one and only the
    // description is searched. An empty code is left out because STARTING WITH an empty text would
    // match every code.
    bool usaCod = !cod.empty() && cod.size() <= 6;
    Msg.NoBanco("listaOficial", 191, "Erro ao buscar na lista de serviços!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(std::string("SELECT COD, DESCR FROM LISTA_SERVICOS WHERE ") +
                 (usaCod ? "COD STARTING WITH :COD OR DESCR CONTAINING :BUSCA" : "DESCR CONTAINING :BUSCA") +
                 " ORDER BY COD");
        q.ParamByName("BUSCA").SetString(busca);
        // The COD parameter exists only in the longer form of the SQL, so this condition must stay
        // the same as the one that chose the text.
        if (usaCod) q.ParamByName("COD").SetString(cod);
        q.Open();
        Dados = *q.Tabela();
        q.Close();
    });
}

// Returns an empty text both for a code that isn't 6 digits long and for one absent from the list.
// Callers that must explain the difference need a further check, as salvar does with listaVazia.
std::string TServicoModel::descricaoOficial(const std::string& Codigo) {
    std::string cod = SoNumeros(Codigo, true);
    if (cod.size() != 6) return "";
    std::string r;
    Msg.NoBanco("descricaoOficial", 231, "Erro ao ler a lista de serviços!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT DESCR FROM LISTA_SERVICOS WHERE COD = :COD");
        q.ParamByName("COD").SetString(cod);
        q.Open();
        if (!q.IsEmpty()) r = q.FieldByName("DESCR").AsString();
        q.Close();
    });
    return r;
}

std::string TServicoModel::foraDaLista() {
    std::string r;
    Msg.NoBanco("foraDaLista", 276, "Erro ao conferir os serviços na lista oficial!", [&](TKovrDB& db) {
        auto& q = db.Query();
        // The first EXISTS keeps the result empty while the official list has no rows; without it
        // every active service would be reported as outside the list.
        q.SetSQL(
            "SELECT DISTINCT S.CTRIB_NAC FROM SERVICOS S WHERE S.ATIVO = TRUE "
            "AND EXISTS (SELECT 1 FROM LISTA_SERVICOS) "
            "AND NOT EXISTS (SELECT 1 FROM LISTA_SERVICOS L WHERE L.COD = S.CTRIB_NAC) ORDER BY S.CTRIB_NAC");
        q.Open();
        for (; !q.Eof(); q.Next()) {
            if (!r.empty()) r += ", ";
            r += q.FieldByName("CTRIB_NAC").AsString();
        }
        q.Close();
    });
    return r;
}

// The comparison is plain equality, so Codigo must already be in the stored form, such as 071301
// and not 07.13.01. Excluding ID lets a service keep its own code when edited.
bool TServicoModel::codigoCadastrado(const std::string& Codigo, std::int32_t ID) {
    return Msg.NoBanco("codigoCadastrado", 327, "Erro ao conferir o código do serviço!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT COUNT(*) AS T FROM SERVICOS WHERE CTRIB_NAC = :COD AND ATIVO = TRUE AND ID <> :ID");
        q.ParamByName("COD").SetString(Codigo);
        q.ParamByName("ID").SetInteger(ID);
        q.Open();
        // COUNT returns one row even when nothing matches, so no IsEmpty test is needed before the
        // read.
        bool r = q.FieldByName("T").AsInteger() > 0;
        q.Close();
        return r;
    });
}

// Opens its own connection outside Msg.NoBanco, so an exception from it reaches the caller without
// this class's error text.
bool TServicoModel::listaVazia() {
    TKovrDB db;
    return db.TabelaVazia("LISTA_SERVICOS");
}

bool TServicoModel::salvar() {
    std::int32_t id = 0;
    return salvar(id);
}

// ID receives the entity's own ID before the checks, so it can be nonzero even when the save is
// refused; only the return value tells success.
bool TServicoModel::salvar(std::int32_t& ID) {
    ID = 0;
    if (!entidade_) {
        Msg.Aviso(Msg.Cabecalho("salvar", 347), "O serviço não foi informado para salvar!");
        return false;
    }
    const IServico& s = *entidade_;
    ID = s.GetID();
    if (acao_ != TAcao::Incluir && acao_ != TAcao::Alterar && acao_ != TAcao::Inativar) return false;  // nothing to do
    // An ID of 0 names no stored row, so an edit or deactivation is refused before any query.
    if ((acao_ == TAcao::Alterar || acao_ == TAcao::Inativar) && s.GetID() == 0) {
        Msg.Aviso(Msg.Cabecalho("salvar", 356), "Não foi informado o ID para salvar o serviço!");
        return false;
    }
    // These reduced forms are the ones checked and also the ones stored, which keeps the equality
    // searches on CTRIB_NAC working.
    std::string nac = SoNumeros(s.GetCTribNac(), true);
    std::string mun = SoNumeros(s.GetCTribMun(), true);
    std::string nbs = SoNumeros(s.GetCNBS(), true);
    std::string descricao;
    // Deactivation skips these checks, so a service whose code has left the official list can
    // still be deactivated.
    if (acao_ == TAcao::Incluir || acao_ == TAcao::Alterar) {
        if (nac.size() != 6) {
            Msg.Aviso(TituloServico, "O código de tributação nacional tem 6 dígitos." + CRLF + CRLF +
                                         "Exemplo: 07.13.01 é 071301. A nota antiga da prefeitura mostra sem o zero da "
                                         "frente (71301).");
            return false;
        }
        // The code now in the table, read afresh. For an insert it is empty, so it differs from
        // any 6-digit code and the full checks run.
        std::string anterior = acao_ == TAcao::Alterar ? SoNumeros(find(s.GetID())->GetCTribNac(), true) : "";
        descricao = descricaoOficial(nac);
        // Only a new or changed code must be on the list and unused. A stored 071301 whose rate
        // alone is edited passes even after the list drops that code.
        if (nac != anterior) {
            if (descricao.empty()) {
                if (listaVazia())
                    Msg.Aviso(TituloServico, "A lista oficial de serviços ainda não foi baixada." + CRLF + CRLF +
                                                 "Confira a internet e clique em Atualizar Dados, na aba Dados de "
                                                 "Configurações.");
                else
                    Msg.Aviso(TituloServico, "O código " + nac + " não está na lista oficial de serviços!");
                return false;
            }
            if (codigoCadastrado(nac, s.GetID())) {
                Msg.Aviso(TituloServico, "Já existe um serviço cadastrado com o código " + nac + "!");
                return false;
            }
        } else if (descricao.empty()) {
            descricao = s.GetDescricao();  // the code left the list: keep the service's own text
        }
        if (!mun.empty() && mun.size() != 3) {
            Msg.Aviso(TituloServico, "O código de tributação municipal tem 3 dígitos, ou fica em branco!");
            return false;
        }
        if (!nbs.empty() && nbs.size() != 9) {
            Msg.Aviso(TituloServico, "O código NBS tem 9 dígitos, ou fica em branco!");
            return false;
        }
        // The rate is required only when ISS is withheld; otherwise it is stored as given, zero
        // included.
        if (s.GetISSRetido() && s.GetAliquota() <= Currency()) {
            Msg.Aviso(TituloServico, "Com ISS retido, informe a alíquota!");
            return false;
        }
    }

    return Msg.NoBanco("salvar", 488, "Erro ao salvar o serviço!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.Close();
        q.Clear();
        if (acao_ == TAcao::Inativar) {
            q.SetSQL(
                "UPDATE SERVICOS SET ATIVO = FALSE, DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME "
                "WHERE ID = :ID");
            q.ParamByName("ID").SetInteger(s.GetID());
        } else if (acao_ == TAcao::Incluir) {
            // The INSERT sets no ID, so RETURNING brings back the key of the new row for the
            // caller's ID.
            q.SetSQL(
                "INSERT INTO SERVICOS (DESCRICAO, NOME_ABREVIADO, CTRIB_NAC, CTRIB_MUN, CNBS, VALOR_PADRAO, ALIQUOTA, "
                "ISS_RETIDO, COD_MUNIC_PREST, MUNIC_PREST, UF_PREST, ATIVO, DATA_CADASTRO, HORA_CADASTRO) VALUES "
                "(:DESCRICAO, :NOME_ABREVIADO, :CTRIB_NAC, :CTRIB_MUN, :CNBS, :VALOR_PADRAO, :ALIQUOTA, :ISS_RETIDO, "
                ":COD_MUNIC_PREST, :MUNIC_PREST, :UF_PREST, TRUE, CURRENT_DATE, CURRENT_TIME) RETURNING ID");
        } else {
            // ATIVO and the registration date are left out, so editing an inactive service doesn't
            // reactivate it.
            q.SetSQL(
                "UPDATE SERVICOS SET DESCRICAO = :DESCRICAO, NOME_ABREVIADO = :NOME_ABREVIADO, CTRIB_NAC = :CTRIB_NAC, "
                "CTRIB_MUN = :CTRIB_MUN, CNBS = :CNBS, VALOR_PADRAO = :VALOR_PADRAO, ALIQUOTA = :ALIQUOTA, "
                "ISS_RETIDO = :ISS_RETIDO, COD_MUNIC_PREST = :COD_MUNIC_PREST, MUNIC_PREST = :MUNIC_PREST, "
                "UF_PREST = :UF_PREST, DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME WHERE ID = :ID");
            q.ParamByName("ID").SetInteger(s.GetID());
        }
        // The deactivation statement has only the ID parameter, so the other values are bound just
        // for the insert and the edit.
        if (acao_ != TAcao::Inativar) {
            // The text bound is the official description found above, not the one in the entity,
            // except when an unchanged code is no longer listed.
            q.ParamByName("DESCRICAO").SetString(NormalizaTexto(descricao, false, 500));
            q.ParamByName("NOME_ABREVIADO").SetString(NormalizaTexto(s.GetNomeAbreviado(), true, 100));
            q.ParamByName("CTRIB_NAC").SetString(nac);
            q.ParamByName("CTRIB_MUN").SetString(mun);
            q.ParamByName("CNBS").SetString(nbs);
            q.ParamByName("VALOR_PADRAO").SetCurrency(s.GetValorPadrao());
            q.ParamByName("ALIQUOTA").SetCurrency(s.GetAliquota());
            q.ParamByName("ISS_RETIDO").SetBoolean(s.GetISSRetido());
            q.ParamByName("COD_MUNIC_PREST").SetInteger(s.GetCodMunicPrest());
            q.ParamByName("MUNIC_PREST").SetString(s.GetMunicPrest());
            q.ParamByName("UF_PREST").SetString(s.GetUFPrest());
        }
        // No row has that ID: nothing was saved, and the caller must know it.
        return Msg.TerminaGravacao(db, acao_ == TAcao::Incluir, ID, TituloServico,
                                   "O serviço não foi encontrado para salvar! Atualize a lista.");
    });
}

}  // namespace foundation
