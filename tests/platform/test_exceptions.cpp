#include <gtest/gtest.h>

#include <cerrno>

#include "platform/Exceptions.h"

using namespace platform;

namespace {

TEST(Exceptions, HeaderAndMessageLines) {
    EXPECT_EQ(CabecalhoErro("TKovrDB", "Executar", "112"), "TKovrDB - Executar: Linha: 112");
    EXPECT_EQ(CabecalhoErro("TFscTools", "LerCertificado", 390), "TFscTools - LerCertificado: Linha: 390");
    EXPECT_EQ(JuntaLinhas({"a", "b", "c"}), "a\rb\rc");
    EXPECT_EQ(JuntaLinhas({}), "");
    EXPECT_EQ(MensagemErro("H", "Falha ao gravar."), "H\rFalha ao gravar.");
    EXPECT_EQ(MensagemErro("H", "Falha ao gravar.", "disco cheio"), "H\rFalha ao gravar.\rErro: disco cheio");
}

TEST(Exceptions, FamilyAndTextConversion) {
    try {
        throw EFscDFeException("TNFSeW.GerarXml, n\xE3o implementado");  // Windows-1252 text
    } catch (const EFscException& e) {
        EXPECT_STREQ(e.what(), "TNFSeW.GerarXml, não implementado");
    }
    EXPECT_STREQ(EFscDFeException("já UTF-8").what(), "já UTF-8");
    EXPECT_STREQ(EFscDFeException::TextoNativo("n\xE3o").what(), "n\xE3o");
    const std::runtime_error& base = EFscException("x");
    EXPECT_STREQ(base.what(), "x");
}

TEST(Exceptions, SystemErrorsInPortuguese) {
    const std::pair<int, const char*> casos[] = {
        {ENOENT, "arquivo ou pasta não encontrado"}, {EACCES, "permissão negada"},
        {ENOSPC, "não há espaço livre no disco"},    {12345, "erro do sistema 12345"},
    };
    for (const auto& [erro, texto] : casos) EXPECT_EQ(DescreveErroSistema(erro), texto);
}

}  // namespace
