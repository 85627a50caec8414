/*
 * Turns separated text into rows of string fields in one pass over the bytes. ReadCsvFile loads
 * the whole file into memory and hands it to ReadCsvString, which moves each finished field into
 * the current row and each finished row into the result.
 */
#include "platform/Csv.h"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "platform/Exceptions.h"

namespace platform {

std::vector<CsvRow> ReadCsvString(std::string_view texto, char separador) {
    if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
    std::vector<CsvRow> linhas;
    CsvRow atual;
    std::string campo;
    bool temConteudo = false;  // the current row has something (a field or a separator)
    std::size_t linha = 1;
    std::size_t i = 0;
    const std::size_t n = texto.size();
    // Runs at each line end and once after the loop, so a last line with no line break still
    // counts. "a;" gives two fields, the second empty, because the separator set temConteudo.
    auto fechaLinha = [&]() {
        if (temConteudo || !campo.empty()) {
            atual.push_back(std::move(campo));
            linhas.push_back(std::move(atual));
        }
        atual.clear();
        campo.clear();
        temConteudo = false;
    };
    while (i < n) {
        const char c = texto[i];
        // A quote opens a quoted field only at the start of a field; in ab"c it is plain text.
        if (c == '"' && campo.empty()) {
            const std::size_t abertura = linha;
            ++i;
            bool fechado = false;
            while (i < n) {
                if (texto[i] == '"') {
                    if (i + 1 < n && texto[i + 1] == '"') {
                        campo.push_back('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    fechado = true;
                    break;
                }
                if (texto[i] == '\n') ++linha;
                campo.push_back(texto[i++]);
            }
            if (!fechado)
                throw EFscException("Arquivo CSV inválido: aspas não fechadas (linha " + std::to_string(abertura) +
                                    ")");
            // Makes a line holding just "" a row with one empty field, not an empty line.
            temConteudo = true;
            // Anything after the closing quote up to the separator is kept as text.
            while (i < n && texto[i] != separador && texto[i] != '\r' && texto[i] != '\n') campo.push_back(texto[i++]);
            continue;
        }
        if (c == separador) {
            atual.push_back(std::move(campo));
            campo.clear();
            temConteudo = true;
            ++i;
        } else if (c == '\r' || c == '\n') {
            fechaLinha();
            // CR LF is one line break, so linha goes up once.
            if (c == '\r' && i + 1 < n && texto[i + 1] == '\n') ++i;
            ++i;
            ++linha;
        } else {
            campo.push_back(c);
            ++i;
        }
    }
    fechaLinha();
    return linhas;
}

std::vector<CsvRow> ReadCsvFile(const std::string& caminho, char separador) {
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw EFscException("Não foi possível ler o arquivo \"" + caminho + "\": " + DescreveErroSistema(errno));
    std::ostringstream ss;
    ss << in.rdbuf();
    // The temporary string lives until the call returns, as the string_view parameter needs.
    return ReadCsvString(ss.str(), separador);
}

}  // namespace platform
