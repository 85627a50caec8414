// Kovrinex NFS-e: the program is its main window. The NFS-e component finds the national
// layout's provider through its factory, and the foundation its NFS-e tool object and lookup
// service through their registration points, so they are registered before anything can ask.
#include "app/provedores.h"
#include "foundation/ui/view_principal.h"

int main(int argc, char** argv) {
#if defined(KOVR_COM_PROVEDOR_NACIONAL) || defined(KOVR_COM_WORKFLOW)
    RegistraProvedores();
#endif
    return foundation::ui::ExecutaPrograma(argc, argv);
}
