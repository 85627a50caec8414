// The notes the database and list benchmarks measure against: InsereNotas through one
// transaction and one prepared statement per table, two items per note and a 1.5 KB XML
// each; InsereNotasEmOrdem by the engine itself, list rows in date order with a fixed month.
#pragma once

#include <firebird/Interface.h>
#include <ibase.h>

#include <cstdio>
#include <string>

#include "foundation/KovrDB.h"
#include "foundation/model_nfse.h"
#include "platform/Money.h"

namespace bench_foundation {

// One attachment of the engine's own API to the database file, held for a benchmark's run: the
// bare counterparts read through it without the program's layer.
class AnexoBruto {
  public:
    explicit AnexoBruto(const std::string& banco) : master_(Firebird::fb_get_master_interface()) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::IXpbBuilder* dpb =
            master_->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        Firebird::IProvider* prov = master_->getDispatcher();
        att_ = prov->attachDatabase(&st, banco.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        prov->release();
        dpb->dispose();
        st.dispose();
    }
    ~AnexoBruto() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        try {
            att_->detach(&st);
        } catch (const Firebird::FbException&) {
            att_->release();
        }
        st.dispose();
    }
    AnexoBruto(const AnexoBruto&) = delete;
    AnexoBruto& operator=(const AnexoBruto&) = delete;

  protected:
    Firebird::IMaster* master_;
    Firebird::IAttachment* att_ = nullptr;
};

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

// The month the list benchmarks open and the notes it holds, whatever the table's size.
constexpr int kNotasNoMes = 4247;

// `total` authorised notes in date order, as a real table holds them (the ID follows the
// emission): total - 4,247 spread over the 424 days before the month, then the 4,247 of the
// month (by default March 2026, the month of the list benchmarks) spread over its days. Each
// note is created the day it is issued. One statement run by the engine itself.
inline void InsereNotasEmOrdem(int total, int ano = 2026, int mes = 3) {
    std::string d = "(SELECT 0 N FROM RDB$DATABASE";
    for (int i = 1; i < 10; ++i) d += " UNION ALL SELECT " + std::to_string(i) + " FROM RDB$DATABASE";
    d += ")";
    // As many decimal digits of I as the total needs (five up to 100,000).
    std::string numero = "A.N", tabelas = d + " A";
    long long peso = 10;
    for (int k = 1; peso < total || k < 5; ++k, peso *= 10) {
        const std::string t = "T" + std::to_string(k);
        numero += " + " + std::to_string(peso) + " * " + t + ".N";
        tabelas += ", " + d + " " + t;
    }
    char primeiro[48];
    std::snprintf(primeiro, sizeof primeiro, "%04d-%02d-01", ano, mes);
    const int dias = mes == 2 ? ((ano % 4 == 0 && (ano % 100 != 0 || ano % 400 == 0)) ? 29 : 28)
                     : (mes == 4 || mes == 6 || mes == 9 || mes == 11) ? 30
                                                                        : 31;
    const std::string antes = std::to_string(total - kNotasNoMes);
    const std::string dia = "IIF(I < " + antes + ", DATEADD(I * 424 / " + antes + " - 424 DAY TO TIMESTAMP '" +
                            primeiro + " 10:00:00'), DATEADD((I - " + antes + ") * " + std::to_string(dias) + " / " +
                            std::to_string(kNotasNoMes) + " DAY TO TIMESTAMP '" + primeiro + " 10:00:00'))";
    foundation::TKovrDB db;
    db.ExecuteSQL(
        "INSERT INTO NFSE (SITUACAO, DATA_EMISSAO, TOMADOR_NOME, TOMADOR_DOC, VALOR_SERVICO, DESCONTO_INCOND, "
        "NUMERO_DPS, SERIE_DPS, DATA_CADASTRO) SELECT 2, " +
            dia + ", 'TOMADOR ' || I, '52998224725', 100 + MOD(I, 50), 0, I + 1, 1, CAST(" + dia +
            " AS DATE) FROM (SELECT " + numero + " AS I FROM " + tabelas + ") X WHERE I < " + std::to_string(total) +
            " ORDER BY I",
        true);
}

// The statements the model runs for the list, as it writes them (foundation/model_nfse.cpp), so
// that the engine takes the same plan on both sides: the columns the list shows and a note's
// place in it, and the period's filter on that place (the index the list reads by; parameters:
// the period's first and last days).
inline std::string ColunasDoModelo() {
    return std::string(
               "ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) AS "
               "DATA, TOMADOR_NOME, COALESCE(VALOR_SERVICO, 0) - COALESCE(DESCONTO_INCOND, 0) AS VALOR_LIQ, ") +
           foundation::kOrdemListaNFSe + " AS ORDEM";
}
inline const std::string kPrimeiraDoMes = "DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648";
inline std::string FiltroDoMes() {
    const std::string ordem = foundation::kOrdemListaNFSe;
    return ordem + " >= " + kPrimeiraDoMes + " AND " + ordem +
           " <= DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 + 2147483647";
}
// The whole period, in no order: the model sorts the rows itself.
inline const std::string& SqlDoMes() {
    static const std::string sql = "SELECT " + ColunasDoModelo() + " FROM NFSE WHERE " + FiltroDoMes();
    return sql;
}

}  // namespace bench_foundation
