// Kovrinex NFS-e: the program is its main window. The NFS-e component finds the national
// layout's provider through its factory, so it is registered before anything can ask.
#include "dfe/ui/FscDFeSelecaoCertificadoQt.h"
#include "foundation/ui/view_principal.h"
#include "national/PadraoNacional_Provider.h"

int main(int argc, char** argv) {
    national::RegistrarProvedorNacional();
    // The certificate store's selection dialog is the program's Qt list.
    dfe::ui::RegistrarDialogoSelecaoCertificadoQt();
    return foundation::ui::ExecutaPrograma(argc, argv);
}
