// Kovrinex NFS-e: the program is its main window.
#include "foundation/ui/view_principal.h"

int main(int argc, char** argv) { return foundation::ui::ExecutaPrograma(argc, argv); }
