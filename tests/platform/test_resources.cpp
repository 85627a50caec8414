/*
 * Checks lookup by name in the resource registry, for data embedded at link time and data
 * registered at run time; names match in any letter case.
 */
#include <gtest/gtest.h>

#include "platform/Exceptions.h"
#include "platform/Resources.h"

using namespace platform;

namespace {

TEST(Resources, EmbeddedFileFromAStaticLibrarySurvivesTheLinker) {
    // tests/platform/data/recurso.txt, embedded into a library nothing references.
    auto r = FindResource("TESTE.RECURSO");
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, "Kovrinex: recurso embutido ção\n");
    // Reads one byte past the counted size: the embedded data must end in a NUL that size() leaves
    // out.
    EXPECT_EQ(r->data()[r->size()], '\0');
    EXPECT_EQ(ResourceType("teste.recurso"), "TXT");
}

TEST(Resources, RegisterFindAndMissing) {
    static const char dados[] = "abc\0def";
    // The explicit length 7 keeps the inner NUL; a view made from the bare pointer would stop at
    // 3.
    RegisterResource("binario", "BIN", std::string_view(dados, 7));
    EXPECT_EQ(FindResource("Binario")->size(), 7u);
    {
        std::string temporario = "cópia";
        RegisterResourceCopy("copia", "TXT", temporario);
    }
    EXPECT_EQ(LoadResource("copia"), "cópia");
    RegisterResourceCopy("copia", "TXT", "nova");
    EXPECT_EQ(LoadResource("copia"), "nova");
    EXPECT_FALSE(FindResource("nao.existe"));
    EXPECT_EQ(ResourceType("nao.existe"), "");
    EXPECT_THROW(LoadResource("nao.existe"), EFscException);
    const auto nomes = ResourceNames();
    EXPECT_NE(std::find(nomes.begin(), nomes.end(), "binario"), nomes.end());
}

}  // namespace
