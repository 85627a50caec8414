#pragma once
// Helpers shared by the database object's source files.
#include <exception>
#include <optional>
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
// The transaction guard (foundation/KovrDB.h), by the name these sources know it.
using foundation::TTransacao;

TListaCache ListaCacheParam(TKovrDB& db, const std::string& Lista, const std::string& SQL,
                            const std::string& CampoCodigo, const std::string& CampoTexto,
                            const std::vector<std::pair<std::string, std::string>>& params);
// Empties the list cache, as InvalidaCache() does, and in the same step keeps `UFs` as the list
// of states ListaUF answers (when given: what its query would read from MUNICIPIOS as it is).
void RecomecaCache(std::optional<TListaCache> UFs);

}  // namespace foundation::kovrdb
