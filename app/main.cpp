// Kovrinex NFS-e: the program is its main window. The NFS-e component finds the national
// layout's provider through its factory, and the foundation its NFS-e tool object and lookup
// service through their registration points, so they are registered before anything can ask.
#include "dfe/FscDFeWinCrypt.h"
#include "dfe/ui/FscDFeSelecaoCertificadoQt.h"
#include "foundation/ui/view_principal.h"
#include "national/PadraoNacional_Provider.h"
#include "workflow/KovrFsc.h"
#include "workflow/ui/KovrTelas.h"

int main(int argc, char** argv) {
    national::RegistrarProvedorNacional();
    // The certificate store's selection dialog is the program's Qt list.
    dfe::ui::RegistrarDialogoSelecaoCertificadoQt();
    workflow::RegistraFerramentas();
    workflow::ui::RegistraTelas();
    const int rc = foundation::ui::ExecutaPrograma(argc, argv);
    // The program's objects are gone (their certificates with them): the token modules end
    // here, while every library they rest on is still whole, not somewhere in the exit.
    dfe::EncerrarTokensPKCS11();
    return rc;
}
