/*
 * Keeps the log of sends to the accountant in NF_CONTABILIDADE: it records a send, finds the
 * latest one of a month, lists them by date and deletes one. Each operation runs as its own step
 * of Msg.NoBanco, and the writes commit inside it. registra and ultimoEnvio agree on the period:
 * one stores the first day of the month, the other compares month and year.
 */
#include "foundation/model_nf_contabilidade.h"

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace {

const TMensagensModelo Msg("TNFContabilidadeModel");

}  // namespace

std::shared_ptr<INFContabilidadeModel> CriaNFContabilidadeModel() { return std::make_shared<TNFContabilidadeModel>(); }

bool TNFContabilidadeModel::ultimoEnvio(int Modelo, TDateTime Data, TDateTime& DataHora) {
    // Cleared first, so the caller gets 0 when the month has no send.
    DataHora = 0;
    int ano = 0, mes = 0, dia = 0;
    platform::DecodeDate(Data, ano, mes, dia);
    return Msg.NoBanco("ultimoEnvio", 74, "Erro ao consultar os envios para a contabilidade!", [&](TKovrDB& db) {
        auto& q = db.Query();
        // Any day finds its month: 17 March 2024 gives MES 3 and ANO 2024, which match a PERIODO
        // of 1 March 2024. NULLS LAST keeps a row without a time from being taken as the latest.
        q.SetSQL(
            "SELECT FIRST 1 DATA_HORA FROM NF_CONTABILIDADE WHERE MODELO = :MODELO "
            "AND EXTRACT(MONTH FROM PERIODO) = :MES AND EXTRACT(YEAR FROM PERIODO) = :ANO "
            "ORDER BY DATA_HORA DESC NULLS LAST");
        q.ParamByName("MODELO").SetInteger(Modelo);
        q.ParamByName("MES").SetInteger(mes);
        q.ParamByName("ANO").SetInteger(ano);
        q.Open();
        bool achou = !q.IsEmpty();
        if (achou) DataHora = q.FieldByName("DATA_HORA").AsDateTime();
        q.Close();
        return achou;
    });
}

bool TNFContabilidadeModel::registra(int Modelo, int Quantidade, TDateTime Data, bool Possui, bool Automatico, int Meio,
                                     const std::string& Destino) {
    return Msg.NoBanco("registra", 122, "Erro ao registrar o envio para a contabilidade!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(
            "INSERT INTO NF_CONTABILIDADE (PERIODO, MODELO, DATA_HORA, QTD, POSSUI, MEIO, DESTINO, AUTOMATICO) "
            "VALUES (:PERIODO, :MODELO, CURRENT_TIMESTAMP, :QTD, :POSSUI, :MEIO, :DESTINO, :AUTOMATICO)");
        q.ParamByName("PERIODO").SetDate(PrimeiroDiaMes(Data));
        q.ParamByName("MODELO").SetInteger(Modelo);
        q.ParamByName("QTD").SetInteger(Quantidade);
        q.ParamByName("POSSUI").SetBoolean(Possui);
        q.ParamByName("MEIO").SetInteger(Meio);
        // Trimmed before the cut, so blanks at the start do not use up the 255 allowed.
        q.ParamByName("DESTINO").SetString(platform::Utf8Left(platform::Trim(Destino), 255));
        q.ParamByName("AUTOMATICO").SetBoolean(Automatico);
        q.ExecSQL();
        db.Conexao().Commit();
        return true;
    });
}

void TNFContabilidadeModel::get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) {
    Msg.NoBanco("get", 183, "Erro ao listar os envios para a contabilidade!", [&](TKovrDB& db) {
        auto& q = db.Query();
        // The time is cast away before the comparison, so a send at 18:30 on the final day is
        // still listed. A null POSSUI reads as false, and codes without a description show as a
        // dash.
        q.SetSQL(
            "SELECT ID, PERIODO, DATA_HORA, QTD, DESTINO, COALESCE(POSSUI, FALSE) AS POSSUI, "
            "CASE MODELO WHEN 99 THEN 'NFS-e' ELSE '-' END AS MODELO_DESCR, "
            "CASE MEIO WHEN 1 THEN 'E-mail' WHEN 2 THEN 'Arquivo' ELSE '-' END AS MEIO_DESCR, "
            "CASE WHEN AUTOMATICO THEN 'Automático' ELSE 'Manual' END AS ORIGEM FROM NF_CONTABILIDADE "
            "WHERE CAST(DATA_HORA AS DATE) BETWEEN :INICIO AND :FIM ORDER BY DATA_HORA DESC, MODELO");
        q.ParamByName("INICIO").SetDate(platform::DateOf(DataInicial));
        q.ParamByName("FIM").SetDate(platform::DateOf(DataFinal));
        q.Open();
        Dados = *q.Tabela();
        q.Close();
    });
}

bool TNFContabilidadeModel::excluir(std::int32_t ID) {
    // Row IDs start at 1 here; anything lower is turned away without opening the database.
    if (ID <= 0) return false;
    return Msg.NoBanco("excluir", 225, "Erro ao excluir o registro de envio!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("DELETE FROM NF_CONTABILIDADE WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(ID);
        q.ExecSQL();
        db.Conexao().Commit();
        return true;
    });
}

}  // namespace foundation
