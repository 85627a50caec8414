/*
 * Gathers an action, an id and a client through chained setters, then opens a screen or saves
 * through a client model made for that call. The fields keep their values between calls, so a
 * reused controller starts from what was set last.
 */
#include "workflow/controller_cliente.h"

#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"

namespace workflow {

using namespace foundation;

void TClienteController::AbrirLista() { Dialogos()->AbreTela(TPagina::Clientes, id_, TAcao::Nenhuma); }

void TClienteController::AbrirCadastro() { Dialogos()->AbreTela(TPagina::ClienteCadastro, id_, acao_); }

IClienteController& TClienteController::acao(TAcao Acao) {
    acao_ = Acao;
    return *this;
}

IClienteController& TClienteController::id(int ID) {
    id_ = ID;
    return *this;
}

IClienteController& TClienteController::entidade(std::shared_ptr<ICliente> Cliente) {
    entidade_ = std::move(Cliente);
    return *this;
}

IClienteController& TClienteController::reabrirLista(bool Reabrir) {
    reabrirLista_ = Reabrir;
    return *this;
}

bool TClienteController::Salvar() {
    std::int32_t id = id_;
    const bool ok = CriaClienteModel()->acao(acao_).entidade(entidade_).salvar(id);
    // Kept before the list opens, because AbrirLista passes id_ on to the screen, and a new
    // client's id is known to the model first.
    id_ = id;
    // Activation and deactivation stay on the screen they came from.
    if (ok && reabrirLista_ && (acao_ == TAcao::Incluir || acao_ == TAcao::Alterar)) AbrirLista();
    return ok;
}

std::shared_ptr<IClienteController> NovoClienteController() { return std::make_shared<TClienteController>(); }

}  // namespace workflow
