// Header fields of an e-mail message, each returned as "Nome: ..." ended by CR LF and
// folded onto continuation lines at 78 columns; no line but one holding a single long
// address goes past it, and none reaches 998. Text that is not printable ASCII goes as
// UTF-8 encoded words of at most 75 characters, invalid UTF-8 replaced by U+FFFD; a line
// break in a text is encoded, never written, so no text adds a header.
#pragma once

#include <string>
#include <vector>

namespace platform {

// Free text (Subject): as written when it is printable ASCII words, else encoded words;
// a reader decodes the same text.
std::string CabecalhoTexto(const std::string& Nome, const std::string& Texto);
// A sender "display name <address>": the name, whatever its signs (",", "(", "<", "@"...),
// reads as one name, as plain words, a quoted string or encoded words.
std::string CabecalhoRemetente(const std::string& Nome, const std::string& NomeExibicao, const std::string& Endereco);
// A list of checked addresses, folded between them.
std::string CabecalhoEnderecos(const std::string& Nome, const std::vector<std::string>& Enderecos);

}  // namespace platform
