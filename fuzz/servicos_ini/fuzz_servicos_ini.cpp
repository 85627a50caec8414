// The services INI reader: the input is the external services file the component reads
// when a municipality is chosen, under the national layout and under the providers' one.
#include <fstream>

#include "componente_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static const std::string arquivo = (kovr_fuzz::Pasta() / "FscNFSeXServicos.ini").string();
    static auto componente = kovr_fuzz::ComponenteNacional(arquivo);
    if (tamanho == 0) return 0;  // an empty file stands for none: the embedded INI is read
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(dados), static_cast<std::streamsize>(tamanho));
    // The component keeps the text it read: read again, as a fresh component would.
    componente->Configuracoes().WebServices().Params.clear();
    componente->CarregarIniServicos(false);
    auto& geral = componente->Configuracoes().Geral();
    for (auto layout : {nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101, nfse_model::TLayoutNFSe::lnfsProvedor})
        for (std::int32_t municipio : {3304557, 2314003}) {
            geral.LayoutNFSe = layout;
            try {
                geral.SetCodigoMunicipio(municipio);
            } catch (const std::exception&) {
                // A municipality or provider the file does not describe is refused with its message.
            }
        }
    return 0;
}
