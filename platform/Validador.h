#pragma once
// CPF and CNPJ check digits (public rules of the Receita Federal), masked input accepted.
#include <string_view>

namespace platform {

// 11 digits after removing '.', '-', '/' and blanks; all-equal digits refused.
bool ValidarCPF(std::string_view cpf);
// 14 characters after removing the mask: the first 12 digits or letters A-Z (lower case
// accepted), the last 2 digits. Each character is worth its ASCII code minus 48; weights
// 2..9 from the right, cyclic; digit = 11 - (sum mod 11), 0 when that is 10 or 11.
// All-equal characters refused.
bool ValidarCNPJ(std::string_view cnpj);
// 14 characters (after the mask is removed) are checked as a CNPJ, anything else as a
// CPF; an empty text is valid only when aceitaVazio.
bool ValidarDocumento(std::string_view documento, bool aceitaVazio = false);

}  // namespace platform
