#pragma once
// Helpers shared by the database object's source files.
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
TListaCache ListaCacheParam(TKovrDB& db, const std::string& Lista, const std::string& SQL,
                            const std::string& CampoCodigo, const std::string& CampoTexto,
                            const std::vector<std::pair<std::string, std::string>>& params);

}  // namespace foundation::kovrdb
