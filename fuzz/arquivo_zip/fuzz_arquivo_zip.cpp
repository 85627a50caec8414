// The archive extractor: the input is a ZIP file unpacked into a folder of its own. Nothing
// may be written beside that folder, whatever the entries say.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "apoio_fuzz.h"
#include "foundation/KovrTools.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    namespace fs = std::filesystem;
    static const fs::path caixa = kovr_fuzz::Pasta() / "caixa";
    static const fs::path destino = caixa / "destino";
    static const std::string arquivo = (kovr_fuzz::Pasta() / "entrada.zip").string();
    std::error_code ec;
    fs::remove_all(caixa, ec);
    fs::create_directories(destino);
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(dados), static_cast<std::streamsize>(tamanho));
    foundation::TOpcoesDescompacta opcoes;
    opcoes.Tentativas = 1;
    opcoes.Espera = [](int) {};
    try {
        foundation::Descompacta(arquivo, destino.string(), nullptr, opcoes);
    } catch (const std::exception&) {
        // A broken or refused archive raises its message.
    }
    for (const auto& e : fs::directory_iterator(caixa))
        if (e.path() != destino) {
            std::fprintf(stderr, "escrito fora da pasta de destino: %s\n", e.path().c_str());
            std::abort();
        }
    for (const auto& e : fs::directory_iterator(kovr_fuzz::Pasta()))
        if (e.path() != caixa && e.path().string() != arquivo) {
            std::fprintf(stderr, "escrito fora da pasta de destino: %s\n", e.path().c_str());
            std::abort();
        }
    fs::remove_all(caixa, ec);
    return 0;
}
