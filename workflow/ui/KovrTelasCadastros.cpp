#include "foundation/ui/view_principal.h"
#include "workflow/ui/KovrTelas.h"
#include "workflow/ui/view_cliente.h"

namespace workflow::ui {

using foundation::ui::RegistraCriaView;
using foundation::ui::TPagina;

void RegistraTelasCadastros() {
    RegistraCriaView(TPagina::Clientes, [](QWidget* dono) { return new TClienteView(dono); });
    RegistraCriaView(TPagina::ClienteCadastro, [](QWidget* dono) { return new TClienteCadastroView(dono); });
}

}  // namespace workflow::ui
