// Bare counterparts shared by several benchmarks: a number written by snprintf with its digit
// grouping, and an INI text read into hash maps.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/IniFile.h"

namespace kovr_bench {

// `valor` with `casas` decimals as snprintf rounds it (the binary value, to nearest), `milhar`
// between groups of three integer digits (none when '\0') and `decimal` before the decimals.
inline std::string NumeroBruto(double valor, int casas, char milhar, char decimal) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.*f", casas, valor);
    const std::string_view s(buf, static_cast<std::size_t>(n));
    std::string r;
    std::size_t i = 0;
    if (s[0] == '-') {
        r.push_back('-');
        i = 1;
    }
    const std::size_t ponto = s.find('.');
    const std::size_t fimInteiro = ponto == std::string_view::npos ? s.size() : ponto;
    for (std::size_t k = i; k < fimInteiro; ++k) {
        if (milhar && k > i && (fimInteiro - k) % 3 == 0) r.push_back(milhar);
        r.push_back(s[k]);
    }
    if (ponto != std::string_view::npos) {
        r.push_back(decimal);
        r.append(s.substr(ponto + 1));
    }
    return r;
}

// The program's INI reader done plainly: the text parsed line by line into hash maps of
// lower-case section and key names, the first value of a repeated key kept. It does not keep
// the order of sections and keys nor their written case, which the program keeps for writing
// the file back.
class IniBruto {
  public:
    void Carrega(std::string_view texto) {
        secoes_.clear();
        if (texto.substr(0, 3) == "\xEF\xBB\xBF") texto.remove_prefix(3);
        std::unordered_map<std::string, std::string>* atual = nullptr;
        while (!texto.empty()) {
            const std::size_t fim = texto.find_first_of("\r\n");
            std::string_view linha = Apara(texto.substr(0, fim));
            if (fim == std::string_view::npos)
                texto = {};
            else
                texto.remove_prefix(fim + (texto[fim] == '\r' && fim + 1 < texto.size() && texto[fim + 1] == '\n' ? 2 : 1));
            if (linha.empty() || linha[0] == ';' || linha[0] == '#') continue;
            if (linha.front() == '[' && linha.back() == ']') {
                atual = &secoes_[Minusculas(Apara(linha.substr(1, linha.size() - 2)))];
                continue;
            }
            if (!atual) continue;
            const std::size_t igual = linha.find('=');
            const std::string_view chave = Apara(linha.substr(0, igual));
            if (chave.empty()) continue;
            atual->emplace(Minusculas(chave), igual == std::string_view::npos ? std::string()
                                                                              : std::string(Apara(linha.substr(igual + 1))));
        }
    }

    bool TemSecao(std::string_view secao) const { return secoes_.count(Minusculas(secao)) != 0; }

    std::string Le(std::string_view secao, std::string_view chave, const std::string& padrao) const {
        const auto s = secoes_.find(Minusculas(secao));
        if (s == secoes_.end()) return padrao;
        const auto v = s->second.find(Minusculas(chave));
        return v == s->second.end() ? padrao : v->second;
    }

    // Throws unless every section, key and value of `ini` is here and nothing else is.
    void Confere(const platform::IniFile& ini) const {
        std::size_t secoes = 0;
        for (const std::string& s : ini.ReadSections()) {
            const auto nossa = secoes_.find(Minusculas(s));
            if (nossa == secoes_.end()) throw std::runtime_error("a leitura bruta do INI não tem a seção " + s);
            ++secoes;
            const auto chaves = ini.ReadSection(s);
            if (chaves.size() != nossa->second.size())
                throw std::runtime_error("a leitura bruta do INI tem outras chaves na seção " + s);
            for (const std::string& k : chaves)
                if (Le(s, k, "\x01") != ini.ReadString(s, k, ""))
                    throw std::runtime_error("a leitura bruta do INI tem outro valor em " + s + "/" + k);
        }
        if (secoes != secoes_.size()) throw std::runtime_error("a leitura bruta do INI tem outras seções");
    }

  private:
    static std::string_view Apara(std::string_view s) {
        while (!s.empty() && static_cast<unsigned char>(s.front()) <= ' ') s.remove_prefix(1);
        while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.remove_suffix(1);
        return s;
    }
    static std::string Minusculas(std::string_view s) {
        std::string r(s);
        for (char& c : r)
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        return r;
    }
    std::unordered_map<std::string, std::unordered_map<std::string, std::string>> secoes_;
};

}  // namespace kovr_bench
