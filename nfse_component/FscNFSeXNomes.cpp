/*
 * Turns free text into file names and numbers, writes whole files, and finds or strips the XML
 * declaration of a text. The functions share no state and can be called in any order. Text that
 * does not fit gives an empty, zero or unchanged result, while a failed write is reported by an
 * exception.
 */
#include "nfse_component/FscNFSeXNomes.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "dfe/FscDFeConfiguracoes.h"
#include "platform/Exceptions.h"
#include "platform/GravacaoInteira.h"
#include "platform/Text.h"

namespace nfse_component {

std::string NomeArquivoSeguro(std::string_view nome) {
    std::string r;
    for (char c : nome) {
        const bool permitido = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                               c == '_' || c == '.';
        if (permitido) r += c;
    }
    // Dots are stripped after the filter because dropping other characters can bring dots to the
    // front: "/../x" is first "..x", then "x". A name made only of dots or dropped characters
    // gives "", which the caller must handle.
    const auto inicio = r.find_first_not_of('.');
    return inicio == std::string::npos ? std::string() : r.substr(inicio);
}

void GravarTextoSeguro(const std::string& caminho, std::string_view texto) {
    if (platform::GravarArquivoInteiro(caminho, texto) != 0)
        throw platform::EFscDFeException("Não foi possível gravar o arquivo: " + caminho);
}

std::string MotivoFalhaArquivo(const std::exception& e) {
    if (const auto* fs = dynamic_cast<const std::filesystem::filesystem_error*>(&e))
        return platform::DescreveErroSistema(fs->code().value());
    if (const auto* pasta = dynamic_cast<const dfe::EFscPastaNaoCriada*>(&e))
        return platform::DescreveErroSistema(pasta->Erro);
    return e.what();
}

long long InteiroOuZero(std::string_view texto) {
    const std::string t = platform::Trim(texto);
    if (t.empty()) return 0;
    try {
        std::size_t usado = 0;
        const long long v = std::stoll(t, &usado);
        // stoll stops at the first character it cannot use: "12a" gives 12 with usado 2, but the
        // size is 3, so the result is 0.
        return usado == t.size() ? v : 0;
    } catch (...) {
        return 0;
    }
}

bool DeclaraUtf8(std::string_view xml) {
    const std::string inicio = platform::AsciiLower(xml.substr(0, 50));
    const auto pos = inicio.find("encoding");
    return pos != std::string::npos && inicio.find("utf-8", pos) != std::string::npos;
}

std::string RemoverDeclaracaoXml(std::string_view xml) {
    std::size_t i = 0;
    if (xml.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < xml.size() && (xml[i] == ' ' || xml[i] == '\t' || xml[i] == '\r' || xml[i] == '\n')) ++i;
    if (xml.substr(i, 5) != "<?xml") return std::string(xml);
    const auto fim = xml.find("?>", i);
    if (fim == std::string::npos) return std::string(xml);
    std::size_t j = fim + 2;
    while (j < xml.size() && (xml[j] == '\r' || xml[j] == '\n')) ++j;
    // Line breaks after the declaration go with it, so a new declaration can be put directly in
    // front.
    return std::string(xml.substr(j));
}

}  // namespace nfse_component
