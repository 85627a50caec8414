#pragma once
// File names built from data and the writing of the files the NFS-e layer saves.
#include <exception>
#include <string>
#include <string_view>

namespace nfse_component {

// The letters, digits, '-', '_' and '.' of a name built from data, without leading dots,
// so that it names a file inside its folder ("../x" becomes "x").
std::string NomeArquivoSeguro(std::string_view nome);

// Writes the text through a temporary file in the same folder and renames it over the
// target, so a failure never leaves a half-written file. Throws EFscDFeException with the
// file name when the file cannot be written.
void GravarTextoSeguro(const std::string& caminho, std::string_view texto);

// The reason of a failed file operation for a message: the system's description of the
// error for a file-system error, else the exception's text.
std::string MotivoFalhaArquivo(const std::exception& e);

// The first 50 characters, lower-cased, hold "encoding" followed later by "utf-8".
bool DeclaraUtf8(std::string_view xml);

// The text without its leading XML declaration ("<?xml ... ?>", after a byte-order
// mark or blanks); other texts unchanged.
std::string RemoverDeclaracaoXml(std::string_view xml);

// The whole (trimmed) text as a decimal integer; 0 when it is not one or does not fit.
long long InteiroOuZero(std::string_view texto);

inline constexpr std::string_view DeclaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

}  // namespace nfse_component
