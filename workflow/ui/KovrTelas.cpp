/*
 * Runs the two registrations that make the workflow's screens available.
 */
#include "workflow/ui/KovrTelas.h"

namespace workflow::ui {

void RegistraTelas() {
    RegistraTelasNFSe();
    RegistraTelasCadastros();
}

}  // namespace workflow::ui
