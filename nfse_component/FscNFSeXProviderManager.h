#pragma once
// The provider factory. This library holds no provider of a layout: the national
// provider registers itself for proPadraoNacional at start-up (tests register their
// own); every other value, and a value nobody registered, gives no provider.
#include <functional>
#include <memory>

#include "nfse_component/FscNFSeXInterface.h"

namespace nfse_component {

class TFscNFSeX;

using TFabricaProvedor = std::function<IFscNFSeXProviderPtr(TFscNFSeX& componente)>;

class TFscNFSeXProviderManager {
  public:
    TFscNFSeXProviderManager() = delete;

    // The provider for the component's general setting Provedor; empty for proNenhum,
    // for a value above the last provider and for a provider without a factory.
    static IFscNFSeXProviderPtr CriarProvedor(TFscNFSeX& componente);

    // Registers (or, with an empty function, removes) the factory of a provider. Only
    // proPadraoNacional is accepted: the other layouts are not part of this system.
    // Returns whether the factory was taken.
    static bool RegistrarProvedor(nfse_model::TnfseProvedor provedor, TFabricaProvedor fabrica);
};

}  // namespace nfse_component
