// The municipalities' file loaded as the bare first starts load it: the header line skipped,
// code;name;state per line, every row through one prepared INSERT in the caller's transaction.
#pragma once

#include <firebird/Interface.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_foundation {

// Parses the text in memory, one row at a time, into a single message buffer laid out by the
// statement's own input metadata, and executes the statement once per row. Rows already sent stay
// pending when a malformed line throws, since nothing here commits or rolls back.
inline void InsereMunicipiosBrutos(Firebird::ThrowStatusWrapper& st, Firebird::IAttachment* att,
                                   Firebird::ITransaction* tra, const std::string& texto) {
    Firebird::IStatement* ins =
        att->prepare(&st, tra, 0, "INSERT INTO MUNICIPIOS (CODIGO, NOME, UF) VALUES (?, ?, ?)", 3, 0);
    Firebird::IMessageMetadata* meta = ins->getInputMetadata(&st);
    std::vector<unsigned char> msg(meta->getMessageLength(&st));
    // Zero marks a parameter as not null; set once, because the rows overwrite only the values.
    for (unsigned k = 0; k < 3; ++k) {
        const std::int16_t nulo = 0;
        std::memcpy(msg.data() + meta->getNullOffset(&st, k), &nulo, sizeof nulo);
    }
    // Writes a two-byte length, then the bytes, the layout of a VARCHAR; the clamp keeps the copy
    // inside the parameter's slot.
    auto poeTexto = [&](unsigned k, const std::string& v) {
        const unsigned cabe = meta->getLength(&st, k);
        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(v.size(), cabe));
        unsigned char* c = msg.data() + meta->getOffset(&st, k);
        std::memcpy(c, &n, sizeof n);
        std::memcpy(c + sizeof n, v.data(), n);
    };
    std::size_t i = texto.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    bool cabecalho = true;
    while (i < texto.size()) {
        std::size_t f = texto.find_first_of("\r\n", i);
        if (f == std::string::npos) f = texto.size();
        const std::string linha = texto.substr(i, f - i);
        i = f + 1;
        // CRLF counts as one line end; when the text ends without a break, i is past the end and
        // texto[f] is not read.
        if (i < texto.size() && texto[f] == '\r' && texto[i] == '\n') ++i;
        if (cabecalho) {
            cabecalho = false;
            continue;
        }
        if (linha.empty()) continue;
        const std::size_t p1 = linha.find(';'), p2 = linha.find(';', p1 + 1);
        if (p1 == std::string::npos || p2 == std::string::npos)
            throw std::runtime_error("início bruto: linha de município sem três campos: " + linha);
        const std::int32_t codigo = std::stoi(linha.substr(0, p1));
        std::memcpy(msg.data() + meta->getOffset(&st, 0), &codigo, sizeof codigo);
        poeTexto(1, linha.substr(p1 + 1, p2 - p1 - 1));
        // For "12;Ab;CD", p1 is 2 and p2 is 5, so the state starts at 6; without a fourth field,
        // substr stops at the line's end.
        poeTexto(2, linha.substr(p2 + 1, linha.find(';', p2 + 1) - p2 - 1));
        ins->execute(&st, tra, meta, msg.data(), nullptr, nullptr);
    }
    meta->release();
    ins->free(&st);
}

}  // namespace bench_foundation
