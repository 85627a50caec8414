#pragma once
// What the controllers share: the tools object, multi-line dialog texts and the main
// window's busy panel.
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "foundation/KovrTools.h"

namespace workflow {

// The process-wide tools object (made on first use when the program has none yet).
foundation::IKovr& K();
// The lines of a dialog text joined by CR LF.
std::string Linhas(const std::vector<std::string>& Partes);
// A folder with '/' separators and a trailing '/'.
std::string PastaComBarra(const std::string& Pasta);
// Characters (not bytes) of a UTF-8 text.
std::size_t ContaCaracteres(const std::string& Texto);

// An exchange with the outside (national API, lookups, SMTP): Trabalho runs on a worker
// while the main window shows its busy panel with Texto and keeps painting it, input
// disabled; it returns once the work ended, and every dialog of the work is shown on this
// thread. The work makes its own tool object and models (each model call opens its own
// database attachment); what it is handed is not touched here until it ended. The panel is
// hidden also when an exception passes (raised again here).
void ExecutaTroca(const std::string& Texto, const std::function<void()>& Trabalho);

// Shows the main window's busy panel with a text for its lifetime (local work on this
// thread: files, the database); it is hidden again also when an exception passes.
class TCarregando {
  public:
    explicit TCarregando(const std::string& Texto);
    ~TCarregando();
    TCarregando(const TCarregando&) = delete;
    TCarregando& operator=(const TCarregando&) = delete;
};

}  // namespace workflow
