// The NFS-e providers this program offers, registered with the component's factory. Kept
// apart from the window's sources: the document model has members whose names Qt's
// keywords take.
#include "app/provedores.h"

#include "national/PadraoNacional_Provider.h"

void RegistraProvedores() { national::RegistrarProvedorNacional(); }
