/*
 * Keeps one factory, for the national provider, in a static slot guarded by a mutex, and creates
 * providers through it. Registration has to come before creation, otherwise the caller gets null.
 */
#include "nfse_component/FscNFSeXProviderManager.h"

#include <mutex>

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"

namespace nfse_component {

namespace {
// Function-local statics are built on first use, so a registration made during another unit's
// static initialisation finds them ready.
std::mutex& Trava() {
    static std::mutex m;
    return m;
}
TFabricaProvedor& FabricaNacional() {
    static TFabricaProvedor f;
    return f;
}
}  // namespace

bool TFscNFSeXProviderManager::RegistrarProvedor(nfse_model::TnfseProvedor provedor, TFabricaProvedor fabrica) {
    if (provedor != nfse_model::TnfseProvedor::proPadraoNacional) return false;
    std::lock_guard<std::mutex> g(Trava());
    FabricaNacional() = std::move(fabrica);
    return true;
}

IFscNFSeXProviderPtr TFscNFSeXProviderManager::CriarProvedor(TFscNFSeX& componente) {
    const auto provedor = componente.Configuracoes().Geral().Provedor;
    if (provedor != nfse_model::TnfseProvedor::proPadraoNacional) return nullptr;
    // Copied under the lock and called after its release, so a factory that itself registers does
    // not deadlock.
    TFabricaProvedor fabrica;
    {
        std::lock_guard<std::mutex> g(Trava());
        fabrica = FabricaNacional();
    }
    return fabrica ? fabrica(componente) : nullptr;
}

}  // namespace nfse_component
