// The schema of a database the program made, as the bare first starts create it: the engine's
// own extraction of its metadata (isql -x), in its order (CREATE TABLE, primary and foreign
// keys, indexes), one statement each.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench_foundation {

// The statements of isql's extraction, without its comments, its SET and COMMIT lines and
// its commented CREATE DATABASE.
inline std::vector<std::string> ComandosDaExtracao(const std::string& texto) {
    std::string limpo;
    for (std::size_t i = 0; i < texto.size();) {
        if (texto.compare(i, 2, "/*") == 0) {
            const std::size_t f = texto.find("*/", i + 2);
            if (f == std::string::npos) break;
            i = f + 2;
            continue;
        }
        limpo += texto[i++];
    }
    if (limpo.find("SET TERM") != std::string::npos)
        throw std::runtime_error("início bruto: a extração tem blocos de procedimento, não previstos aqui");
    std::vector<std::string> r;
    std::size_t i = 0;
    while (i < limpo.size()) {
        std::size_t f = limpo.find(';', i);
        if (f == std::string::npos) f = limpo.size();
        std::string c = limpo.substr(i, f - i);
        i = f + 1;
        const std::size_t a = c.find_first_not_of(" \t\r\n");
        if (a == std::string::npos) continue;
        c = c.substr(a, c.find_last_not_of(" \t\r\n") - a + 1);
        if (c.rfind("SET ", 0) == 0 || c.rfind("COMMIT", 0) == 0 || c.rfind("CREATE DATABASE", 0) == 0) continue;
        r.push_back(c);
    }
    return r;
}

// The schema statements of the database file `banco` (no attachment of this process may hold
// it: the extraction opens it in a process of its own).
inline std::vector<std::string> EsquemaDoBanco(const std::string& banco) {
    const std::string cmd = "isql-fb -x -ch UTF8 -user SYSDBA '" + banco + "' 2>&1";
    FILE* f = ::popen(cmd.c_str(), "r");
    if (!f) throw std::runtime_error("início bruto: isql-fb não pôde ser executado");
    std::string saida;
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) saida.append(buf, n);
    if (::pclose(f) != 0) throw std::runtime_error("início bruto: a extração do esquema falhou: " + saida);
    std::vector<std::string> comandos = ComandosDaExtracao(saida);
    if (comandos.empty()) throw std::runtime_error("início bruto: a extração do esquema veio vazia: " + saida);
    return comandos;
}

}  // namespace bench_foundation
