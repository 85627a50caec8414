#pragma once
// Files embedded in the program, found by name.
//
// Embedding: in the CMakeLists.txt of the target that needs the file,
//     include(KovrEmbed)
//     kovr_embed(<target> NAME <name> TYPE <type> FILE <path>)
// generates a source holding the bytes, adds it to <target> and makes every program
// that links <target> keep it (it is registered before main). Nothing else is needed:
//     auto dados = platform::FindResource("<name>");  // std::optional<std::string_view>
// The bytes live for the whole run; a terminating NUL follows them (not counted).
// Resources may also be registered at run time (tests do) with RegisterResource.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Registers (or replaces) a resource. The bytes must outlive every use (static data);
// RegisterResourceCopy keeps its own copy.
void RegisterResource(std::string_view nome, std::string_view tipo, std::string_view dados);
void RegisterResourceCopy(std::string_view nome, std::string_view tipo, std::string_view dados);
// Names compare without ASCII case.
std::optional<std::string_view> FindResource(std::string_view nome);
std::string ResourceType(std::string_view nome);  // "" when absent
// Throws EFscException "Recurso não encontrado: <nome>".
std::string_view LoadResource(std::string_view nome);
std::vector<std::string> ResourceNames();

}  // namespace platform
