/*
 * The registration function has an empty body, so calling it changes nothing.
 */
#include "workflow/ui/KovrTelas.h"

namespace workflow::ui {

void RegistraTelasNFSe() {}

}  // namespace workflow::ui
