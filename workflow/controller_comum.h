#pragma once
// What the controllers share: the tools object, multi-line dialog texts and the main
// window's busy panel.
#include <cstddef>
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

// Shows the main window's busy panel with a text for its lifetime; it is hidden again
// also when an exception passes.
class TCarregando {
  public:
    explicit TCarregando(const std::string& Texto);
    ~TCarregando();
    TCarregando(const TCarregando&) = delete;
    TCarregando& operator=(const TCarregando&) = delete;
};

}  // namespace workflow
