// The e-mail header writer: the input is the sender's display name and, after the first
// NUL byte, the subject (the whole input is both when it has none). Whatever the bytes,
// the headers are written in bounded time and hold the same three fields, on lines of at
// most 78 characters (the address here is short), each continuation line holding more
// than the folding space.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "apoio_fuzz.h"
#include "platform/CabecalhoEmail.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string entrada = kovr_fuzz::Texto(dados, tamanho);
    const auto nul = entrada.find('\0');
    const std::string nome = nul == std::string::npos ? entrada : entrada.substr(0, nul);
    const std::string assunto = nul == std::string::npos ? entrada : entrada.substr(nul + 1);
    const std::string s = platform::CabecalhoRemetente("From", nome, "emissor@kovrinex.com.br") +
                          platform::CabecalhoEnderecos("To", {"cliente@example.com"}) +
                          platform::CabecalhoTexto("Subject", assunto) + "\r\n";
    const std::size_t fimCabecalho = s.find("\r\n\r\n");
    if (fimCabecalho == std::string::npos) std::abort();
    int cabecalhos = 0;
    std::size_t i = 0;
    while (i <= fimCabecalho) {
        std::size_t fim = s.find("\r\n", i);
        const std::string linha = s.substr(i, fim - i);
        if (linha.size() > 78) std::abort();
        if (linha.find_first_of("\r\n") != std::string::npos) std::abort();
        if (linha.empty()) std::abort();
        if (linha[0] == ' ') {
            if (linha.find_first_not_of(' ') == std::string::npos) std::abort();
        } else {
            ++cabecalhos;
        }
        i = fim + 2;
    }
    if (cabecalhos != 3) std::abort();
    return 0;
}
