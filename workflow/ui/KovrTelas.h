#pragma once
// The workflow's screens register their creators with the main window, and its input
// dialogs with the tools object, before the window starts.

namespace workflow::ui {

// Registers every screen and dialog of the workflow.
void RegistraTelas();

// The NFS-e list (page 5), the note editor (page 6), the search and input dialogs.
void RegistraTelasNFSe();
// The client list and editor (pages 1, 2), configuration (3), accountant send report (4),
// services (7) and change log (8).
void RegistraTelasCadastros();

}  // namespace workflow::ui
