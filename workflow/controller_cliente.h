#pragma once
// The thin controller between the client screens and the client model: it opens the
// client list and editor in the main window and saves a client.
#include <memory>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceData.h"

namespace workflow {

class TClienteController : public foundation::IClienteController {
  public:
    void AbrirLista() override;
    void AbrirCadastro() override;
    foundation::IClienteController& acao(foundation::TAcao Acao) override;
    foundation::IClienteController& id(int ID) override;
    foundation::IClienteController& entidade(std::shared_ptr<foundation::ICliente> Cliente) override;
    foundation::IClienteController& reabrirLista(bool Reabrir) override;
    bool Salvar() override;
    int GetID() override { return id_; }

  private:
    foundation::TAcao acao_ = foundation::TAcao::Nenhuma;
    int id_ = 0;
    std::shared_ptr<foundation::ICliente> entidade_;
    bool reabrirLista_ = true;
};

// The creator registered with the foundation.
std::shared_ptr<foundation::IClienteController> NovoClienteController();

}  // namespace workflow
