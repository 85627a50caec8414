// The national NFS-e and DPS reader, through the component's load from text.
#include "componente_fuzz.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static auto componente = kovr_fuzz::ComponenteNacional();
    auto& notas = componente->NotasFiscais();
    notas.Clear();
    try {
        notas.CarregarDeTexto(kovr_fuzz::Texto(dados, tamanho));
    } catch (const std::exception&) {
        // A document that cannot be read is refused with an exception: that is the answer.
    }
    notas.Clear();
    return 0;
}
