#pragma once
// Reader of ';'-separated files: BOM skipped, CR LF or LF, fields in double quotes may
// hold separators, line breaks and "" for a quote. An empty line gives no row.
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using CsvRow = std::vector<std::string>;

// Throws EFscException "Arquivo CSV inválido: aspas não fechadas (linha N)" for a
// quoted field that never closes (N is the 1-based line where it opened).
std::vector<CsvRow> ReadCsvString(std::string_view texto, char separador = ';');
// Also throws EFscException when the file cannot be read.
std::vector<CsvRow> ReadCsvFile(const std::string& caminho, char separador = ';');

}  // namespace platform
