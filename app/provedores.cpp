// The NFS-e providers this program offers, registered with the component's factory. Kept
// apart from the window's sources: the document model has members whose names Qt's
// keywords take.
#include "app/provedores.h"

#ifdef KOVR_COM_PROVEDOR_NACIONAL
#include "national/PadraoNacional_Provider.h"
#endif
#ifdef KOVR_COM_WORKFLOW
#include "workflow/KovrFsc.h"
#endif

void RegistraProvedores() {
#ifdef KOVR_COM_PROVEDOR_NACIONAL
    national::RegistrarProvedorNacional();
#endif
#ifdef KOVR_COM_WORKFLOW
    workflow::RegistraFerramentas();
#endif
}
