/*
 * Checks the validators of Brazilian taxpayer numbers, with and without punctuation: CPF, CNPJ in
 * its numeric and alphanumeric forms, and the function that accepts either.
 */
#include <gtest/gtest.h>

#include "platform/Validador.h"

using namespace platform;

namespace {

TEST(Validador, Cpf) {
    // For 529.982.247 the weights 10 to 2 sum to 295, remainder 9 by 11, so the first digit is 11
    // - 9 = 2; the second comes out as 5. Repeated digits such as 111.111.111-11 satisfy this
    // arithmetic and need a rejection of their own.
    const std::pair<const char*, bool> casos[] = {
        {"529.982.247-25", true},  {"52998224725", true},     {"111.444.777-35", true},
        {"123.456.789-09", true},  {"529.982.247-24", false}, {"52998224735", false},  // wrong check digits
        {"111.111.111-11", false}, {"00000000000", false},                             // all equal
        {"5299822472", false},     {"529982247250", false},   {"", false},
        {"529.982.247-2A", false}, {"529x98224725", false},
    };
    for (const auto& [cpf, ok] : casos) EXPECT_EQ(ValidarCPF(cpf), ok) << cpf;
}

TEST(Validador, CnpjNumericAndAlphanumeric) {
    // "A" counts as 65 - 48 = 17, and lower-case letters must validate with the same check digits.
    const std::pair<const char*, bool> casos[] = {
        {"11.222.333/0001-81", true},
        {"11222333000181", true},
        {"33.000.167/0001-01", true},
        {"00.000.000/0001-91", true},
        {"11.222.333/0001-82", false},
        {"11222333000118", false},
        {"00000000000000", false},
        {"11111111111111", false},
        // Alphanumeric CNPJ: letters count as ASCII code - 48.
        {"12.ABC.345/01DE-35", true},
        {"12ABC34501DE35", true},
        {"12abc34501de35", true},
        {"12.ABC.345/01DE-36", false},
        {"12ABC34501DE3A", false},  // check digits are numeric
        {"12ABC34501D#35", false},
        {"1122233300018", false},
        {"", false},
    };
    for (const auto& [cnpj, ok] : casos) EXPECT_EQ(ValidarCNPJ(cnpj), ok) << cnpj;
}

TEST(Validador, DocumentoByLength) {
    EXPECT_TRUE(ValidarDocumento("11.222.333/0001-81"));
    EXPECT_TRUE(ValidarDocumento("529.982.247-25"));
    EXPECT_TRUE(ValidarDocumento("12ABC34501DE35"));
    EXPECT_FALSE(ValidarDocumento(""));
    EXPECT_TRUE(ValidarDocumento("", true));
    // Punctuation and spaces alone count as empty, which passes only when the second argument
    // allows it.
    EXPECT_TRUE(ValidarDocumento(" . - ", true));
    EXPECT_FALSE(ValidarDocumento("123"));
}

}  // namespace
