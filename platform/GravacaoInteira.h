#pragma once
// Writing a whole file so that its name never shows a part of it: the name holds the old
// content or the complete new one (an interrupted write leaves no file and no scrap
// behind).
#include <string>
#include <string_view>

namespace platform {

// Writes `dados` to `destino` (whose folder must exist). A new name gets an unnamed file
// linked under it once written in full; an existing name is replaced through a temporary
// file renamed over it. Returns 0, or the errno of the step that failed (nothing is left
// behind then).
int GravarArquivoInteiro(const std::string& destino, std::string_view dados);

}  // namespace platform
