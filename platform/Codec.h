#pragma once
// Base64, gzip/zlib, SHA digests and hex. Binary data is held in std::string as bytes.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Exceptions.h"

namespace platform {

std::string Base64Encode(std::string_view dados);  // no line breaks
// Ignores blanks and line breaks; throws EFscException "Base64 inválido" otherwise.
std::string Base64Decode(std::string_view texto);

// The largest single document (an XML file, a reply's packed NFS-e or event) the program
// inflates or parses: the inflaters of the replies and the XML parser follow this one number.
inline constexpr std::size_t kLimiteDocumento = 16u * 1024u * 1024u;

// Raised when inflated data would exceed its limit; the message says the limit.
class EFscLimiteExcedido : public EFscException {
  public:
    using EFscException::EFscException;
};
// "Dados <nome> maiores que o limite de <limite> bytes".
std::string MensagemLimiteExcedido(std::string_view nome, std::size_t limite);

// gzip format (RFC 1952). Levels 0 (stored) to 12, -1 the default (6); what any gzip or
// zlib reader reads. Safe from any thread (each thread keeps its own compressors).
std::string GzipCompress(std::string_view dados, int nivel = 6);
// Throws EFscException for damaged data, EFscLimiteExcedido when the output would exceed
// maxSaida bytes.
std::string GzipDecompress(std::string_view dados, std::size_t maxSaida = 64u * 1024u * 1024u);
// Raw deflate inside a zlib or gzip wrapper (detected automatically).
std::string ZlibInflate(std::string_view dados, std::size_t maxSaida = 64u * 1024u * 1024u);
std::string ZlibCompress(std::string_view dados, int nivel = 6);

// Digests as raw bytes and as lower-case hex.
std::string Sha1(std::string_view dados);
std::string Sha256(std::string_view dados);
std::string Sha1Hex(std::string_view dados);
std::string Sha256Hex(std::string_view dados);
// SHA-1 of a file's contents, streamed; throws EFscException when it cannot be read.
std::string Sha1FileHex(const std::string& caminho);

std::string HexEncode(std::string_view dados, bool maiusculas = false);
// Throws EFscException for an odd length or a non-hex character.
std::string HexDecode(std::string_view texto);

}  // namespace platform
