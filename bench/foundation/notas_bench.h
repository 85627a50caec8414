// The notes the database and list benchmarks measure against: InsereNotas through one
// transaction and one prepared statement per table, two items per note and a 1.5 KB XML
// each; InsereDoisAnosDeNotas by the engine itself, 100,000 list rows over 24 months.
#pragma once

#include <string>

#include "foundation/KovrDB.h"
#include "platform/Money.h"

namespace bench_foundation {

inline void InsereNotas(foundation::TKovrDB& db, int quantas) {
    foundation::TKovrQuery notas(db.Conexao()), itens(db.Conexao());
    notas.SetSQL(
        "INSERT INTO NFSE (ID, SERIE_DPS, NUMERO_DPS, DATA_EMISSAO, COMPETENCIA, TOMADOR_NOME, DISCRIMINACAO, "
        "VALOR_SERVICO, SITUACAO, XML) VALUES (:ID, 1, :ID, :DATA, :DATA, :NOME, :DISC, :VALOR, 2, :XML)");
    itens.SetSQL(
        "INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, QTD, VALOR_UNIT, VALOR_LIQ) VALUES (:NOTA, :DESCR, 1, "
        ":VALOR, :VALOR)");
    const std::string xml = "<NFSe><infNFSe>" + std::string(1500, 'x') + "</infNFSe></NFSe>";
    for (int i = 1; i <= quantas; ++i) {
        platform::Currency valor = platform::Currency::FromRaw(1000000 + i);
        notas.ParamByName("ID").SetInteger(i);
        notas.ParamByName("DATA").SetDateTime(46000 + i / 300);
        notas.ParamByName("NOME").SetString("TOMADOR " + std::to_string(i % 997));
        notas.ParamByName("DISC").SetString("Serviços prestados conforme contrato " + std::to_string(i));
        notas.ParamByName("VALOR").SetCurrency(valor);
        notas.ParamByName("XML").SetBlob(xml);
        notas.ExecSQL();
        for (int k = 0; k < 2; ++k) {
            itens.ParamByName("NOTA").SetInteger(i);
            itens.ParamByName("DESCR").SetString("Item " + std::to_string(k));
            itens.ParamByName("VALOR").SetCurrency(valor);
            itens.ExecSQL();
        }
    }
    db.Conexao().Commit();
}

// 100,000 authorised notes issued over the 730 days from 1 January 2025 (about 4,100 a
// month, 4,247 in March 2026), one statement run by the engine itself.
inline void InsereDoisAnosDeNotas() {
    std::string d = "(SELECT 0 N FROM RDB$DATABASE";
    for (int i = 1; i < 10; ++i) d += " UNION ALL SELECT " + std::to_string(i) + " FROM RDB$DATABASE";
    d += ")";
    foundation::TKovrDB db;
    db.ExecuteSQL(
        "INSERT INTO NFSE (SITUACAO, DATA_EMISSAO, TOMADOR_NOME, TOMADOR_DOC, VALOR_SERVICO, DESCONTO_INCOND, "
        "NUMERO_DPS, SERIE_DPS, DATA_CADASTRO) SELECT 2, DATEADD(MOD(I, 730) DAY TO TIMESTAMP '2025-01-01 "
        "10:00:00'), "
        "'TOMADOR ' || I, '52998224725', 100 + MOD(I, 50), 0, I + 1, 1, DATE '2025-01-01' FROM (SELECT "
        "A.N + 10 * B.N + 100 * C.N + 1000 * E.N + 10000 * F.N AS I FROM " +
            d + " A, " + d + " B, " + d + " C, " + d + " E, " + d + " F) X",
        true);
}

}  // namespace bench_foundation
