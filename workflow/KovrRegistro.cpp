// The program's start wires the workflow into the foundation here: the creators of both tool
// objects and of the note and client controllers. It is the one source of the library that
// knows them all, so that none of the tool objects has to include the controllers built on it.
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrNFSe.h"
#include "workflow/controller_cliente.h"
#include "workflow/controller_nfse.h"

namespace workflow {

void RegistraFerramentas() {
    foundation::RegistraCriaFscTools(&NovoFscTools);
    foundation::RegistraCriaNFSeTools(&NovoNFSeTools);
    foundation::RegistraCriaNFSeController(&NovoNFSeController);
    foundation::RegistraCriaClienteController(&NovoClienteController);
    // The detail line of a slow operation goes to the main window's busy panel.
    RegistraMostraDetalhe([](const std::string& Texto) { foundation::Dialogos()->MostraDetalhe(Texto); });
}

}  // namespace workflow
