#include "workflow/ui/KovrTelas.h"

namespace workflow::ui {

void RegistraTelasCadastros() {}

}  // namespace workflow::ui
