#pragma once
// Helpers shared by the database object's source files.
#include <exception>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KovrDB.h"
#include "platform/Exceptions.h"

namespace foundation::kovrdb {

// The database object's failure: "TKovrDB - <metodo>: Linha: <linha>", the sentence and,
// when a cause is given, "Erro: <causa>", joined by CR.
platform::EFscException Falha(const std::string& metodo, int linha, const std::string& frase, const std::string& causa);
// Trimmed and upper-cased (table, index and column names).
std::string Nome(const std::string& s);
// Sets the query to read a column's type (TIPO) and length in characters (TAMANHO) from
// the system tables: no row when the table has no such column.
void PreparaLeituraDaColuna(TKovrQuery& Q, const std::string& Tabela, const std::string& Coluna);
// The connection's current transaction over one block of work. Commit ends it; leaving
// the block by an exception rolls it back, and a rollback that fails is ignored, so the
// block's own failure is the one raised (a broken attachment already dropped the
// transaction). Leaving the block normally without Commit leaves the transaction as it is:
// a read goes on in it. Never raises from its destructor.
class TTransacao {
  public:
    explicit TTransacao(TKovrConexao& Conexao) : conexao_(Conexao), excecoes_(std::uncaught_exceptions()) {}
    ~TTransacao() {
        if (!terminada_ && std::uncaught_exceptions() > excecoes_) Desfaz(conexao_);
    }
    TTransacao(const TTransacao&) = delete;
    TTransacao& operator=(const TTransacao&) = delete;

    void Commit() {
        conexao_.Commit();
        terminada_ = true;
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
    const int excecoes_;
    bool terminada_ = false;
};

TListaCache ListaCacheParam(TKovrDB& db, const std::string& Lista, const std::string& SQL,
                            const std::string& CampoCodigo, const std::string& CampoTexto,
                            const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace foundation::kovrdb
