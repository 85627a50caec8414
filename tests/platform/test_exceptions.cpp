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
        {ENOENT, "arquivo ou pasta não encontrado"},
        {EACCES, "permissão negada"},
        {ENOSPC, "não há espaço livre no disco"},
        {12345, "erro do sistema 12345"},
    };
    for (const auto& [erro, texto] : casos) EXPECT_EQ(DescreveErroSistema(erro), texto);
}

}  // namespace

// Not static and not inlined, so that its name is in the program's exported symbols.
[[gnu::noinline]] void kovr_teste_lanca_falha_de_gravacao() { throw EFscDFeException("disco cheio"); }

TEST(Exceptions, KeepTheCallStackWhereRaised) {
    try {
        kovr_teste_lanca_falha_de_gravacao();
        FAIL();
    } catch (const EFscException& e) {
        const auto caminho = e.CaminhoExecucao();
        ASSERT_GE(caminho.size(), 2u);
        // Innermost first: the function that raised it comes before the test that called it.
        std::size_t lanca = caminho.size(), teste = caminho.size();
        for (std::size_t i = 0; i < caminho.size(); ++i) {
            if (lanca == caminho.size() && caminho[i].find("kovr_teste_lanca_falha_de_gravacao") != std::string::npos)
                lanca = i;
            if (teste == caminho.size() && caminho[i].find("KeepTheCallStackWhereRaised") != std::string::npos)
                teste = i;
        }
        EXPECT_EQ(lanca, 0u) << caminho.front();  // the constructors that took it are left out
        EXPECT_LT(lanca, teste) << caminho.front();
        // A copy (as a catch by value makes) shows the same path.
        const EFscException copia = e;
        EXPECT_EQ(copia.CaminhoExecucao(), caminho);
    }
}
