// The notes the database benchmarks measure against: one transaction, one prepared
// statement per table, two items per note and a 1.5 KB XML each.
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

}  // namespace bench_foundation
