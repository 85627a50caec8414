#pragma once
// State registration (inscrição estadual) check digits of the 27 states, by each
// state's public rule.
#include <string>

namespace workflow {

// UF: two upper-case letters; IE: the registration cleaned to digits and letters (São
// Paulo's rural producers start with "P"). "ISENTO" is valid in every state; an empty
// registration or an unknown UF is not.
bool ValidarIE(const std::string& UF, const std::string& IE);

}  // namespace workflow
