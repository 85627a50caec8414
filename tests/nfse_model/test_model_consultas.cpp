// Provider, version, country and currency lookups, the service-list file, the long note
// identifier and the tag-content extractor.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"

using namespace nfse_model;

namespace {

// Owns a unique folder for the lifetime of the object, and the destructor removes it even when a
// test returns early. Keep it as a local and don't copy it: the first copy destroyed would delete
// the folder the other still uses.
class PastaTemporaria {
  public:
    PastaTemporaria() {
        // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
        // literal.
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-model-XXXXXX").string();
        caminho_ = mkdtemp(modelo.data());
    }
    ~PastaTemporaria() {
        // The error_code overload reports a failed removal without throwing; an exception leaving
        // a destructor would end the process.
        std::error_code e;
        std::filesystem::remove_all(caminho_, e);
    }
    const std::string& Caminho() const { return caminho_; }
    std::string Grava(const std::string& nome, const std::string& conteudo) const {
        const std::string arquivo = caminho_ + "/" + nome;
        // Binary mode keeps "\r\n" and non-UTF-8 bytes exactly as given. The temporary stream
        // closes at the end of the statement, so the contents are on disk before the path is
        // returned.
        std::ofstream(arquivo, std::ios::binary) << conteudo;
        return arquivo;
    }

  private:
    std::string caminho_;
};

}  // namespace

// Letter case is ignored but nothing else is: a leading space or the enumerator's own "pro" prefix
// gives proNenhum. Unknown names, the empty name and "Nenhum" share that result, so a caller can't
// tell them apart.
TEST(Provedores, NameToProvider) {
    const std::vector<std::pair<std::string, TnfseProvedor>> casos = {
        {"PadraoNacional", TnfseProvedor::proPadraoNacional},
        {"padraonacional", TnfseProvedor::proPadraoNacional},
        {"Betha", TnfseProvedor::proBetha},
        {"fintelISS", TnfseProvedor::profintelISS},
        {"FINTELISS", TnfseProvedor::profintelISS},
        {"XTRTecnologia", TnfseProvedor::proXTRTecnologia},
        {"", TnfseProvedor::proNenhum},
        {"Nenhum", TnfseProvedor::proNenhum},
        {"Inexistente", TnfseProvedor::proNenhum},
        {"proBetha", TnfseProvedor::proNenhum},
        {" Betha", TnfseProvedor::proNenhum},
    };
    for (const auto& [nome, esperado] : casos) EXPECT_EQ(NomeParaTnfseProvedor(nome), esperado) << nome;
}

TEST(Provedores, EveryProviderNameRoundTrips) {
    // Relies on consecutive enumerators with proXTRTecnologia as the last; a provider added after
    // it would escape the loop unless the bound moves too.
    for (int i = 1; i <= static_cast<int>(TnfseProvedor::proXTRTecnologia); ++i) {
        const auto v = static_cast<TnfseProvedor>(i);
        const std::string nome = TnfseProvedorParaNome(v);
        // An empty name would be read back as proNenhum, so the walk stops at the first provider
        // without one.
        ASSERT_FALSE(nome.empty()) << i;
        EXPECT_EQ(NomeParaTnfseProvedor(nome), v) << nome;
    }
}

// The two directions are not inverses. 6980 gives MF, yet MF gives 6998 and it is SX that gives
// 6980; 3964 and 2496 both give US, but US gives 2496. Reading a code is case-sensitive and
// untrimmed, so "br" and "BR " give 0. Unknown input yields "" or 0.
TEST(Paises, BacenCodeToAlpha2AndBack) {
    const std::vector<std::pair<int, std::string>> escrita = {
        {1058, "BR"}, {6980, "MF"}, {3964, "US"}, {2496, "US"}, {132, "AF"}, {8958, "PA"}, {200, ""}, {0, ""}, {-1, ""},
    };
    for (const auto& [codigo, sigla] : escrita) EXPECT_EQ(CodigoBacenParaSiglaPais(codigo), sigla) << codigo;

    const std::vector<std::pair<std::string, int>> leitura = {
        {"BR", 1058}, {"SX", 6980}, {"MF", 6998}, {"CW", 200}, {"US", 2496}, {"br", 0}, {"XX", 0}, {"", 0}, {"BR ", 0},
    };
    for (const auto& [sigla, codigo] : leitura) EXPECT_EQ(SiglaPaisParaCodigoBacen(sigla), codigo) << sigla;
}

// These pairs hold in both directions. 200 maps to 531 here even though it has no two-letter code
// in the lookup above.
TEST(Paises, IsoNumericCodes) {
    const std::vector<std::tuple<int, int>> casos = {{1058, 76}, {2496, 840}, {6289, 826}, {7676, 756}, {200, 531}};
    for (const auto& [bacen, iso] : casos) {
        EXPECT_EQ(CodigoBacenParaCodigoISOPais(bacen), iso) << bacen;
        EXPECT_EQ(CodigoISOPaisParaCodigoBacen(iso), bacen) << iso;
    }
    EXPECT_EQ(CodigoBacenParaCodigoISOPais(3964), 0);  // only in the BACEN table
    EXPECT_EQ(CodigoISOPaisParaCodigoBacen(999), 0);
}

TEST(Paises, TablesAreConsistent) {
    const auto bacen = TabelaPaisesBacen();
    const auto iso = TabelaPaisesISO();
    ASSERT_EQ(bacen.size(), 248u);
    ASSERT_EQ(iso.size(), 248u);
    std::set<int> codigosBacen;
    for (const auto& p : bacen) {
        // insert reports false for a repeated key. In this table just the numeric code has to be
        // unique, since US appears under two codes; the ISO table below must be unique in all
        // three columns, which lets it be searched by each of them.
        EXPECT_TRUE(codigosBacen.insert(p.codigo).second) << p.codigo;
        EXPECT_EQ(p.sigla.size(), 2u);
    }
    std::set<std::string_view> siglas;
    std::set<int> numericos, bacenIso;
    std::set<std::pair<int, std::string_view>> paresIso;
    for (const auto& p : iso) {
        EXPECT_TRUE(siglas.insert(p.sigla).second) << p.sigla;
        EXPECT_TRUE(numericos.insert(p.codigoISO).second) << p.codigoISO;
        EXPECT_TRUE(bacenIso.insert(p.codigoBacen).second) << p.codigoBacen;
        paresIso.insert({p.codigoBacen, p.sigla});
    }
    // The two tables differ in exactly fifteen pairs on each side.
    int soBacen = 0;
    // Each comparison adds 1 when the pair is missing from the ISO table. Both tables have 248
    // rows with distinct BACEN codes, so 233 shared pairs leave fifteen on either side and
    // counting one side is enough.
    for (const auto& p : bacen) soBacen += paresIso.count({p.codigo, p.sigla}) == 0;
    EXPECT_EQ(soBacen, 15);
}

// An unknown currency gives 0, so callers have to read 0 as "not found".
TEST(Moedas, BacenCurrencyToIsoTakesTheFirstRow) {
    const std::vector<std::pair<int, int>> casos = {{790, 986}, {715, 990}, {45, 222}, {1, 0}, {0, 0}};
    for (const auto& [bacen, iso] : casos) EXPECT_EQ(CodigoBacenMoedaParaCodigoISO(bacen), iso) << bacen;
}

// The searched text is cut out of the matching line and the rest is trimmed. It needn't be a full
// code: "01" matches the 0107 line and leaves "07 Suporte...", and "Suporte" is cut from the
// middle, leaving two spaces. An empty code returns "" without matching a line.
TEST(TabServicos, DescriptionOfAServiceCode) {
    PastaTemporaria pasta;
    // The literal is split after \xe9 because a hex escape takes in all hex digits that follow,
    // and the "c" of "cnico" would be one. The first line holds single-byte accents that must come
    // out as UTF-8.
    const std::string arquivo = pasta.Grava("TabServicos.txt",
                                            "0107 Suporte t\xe9"
                                            "cnico em inform\xe1tica\r\n"
                                            "0105 \r\n"
                                            "0105   Licenciamento de programas \r\n"
                                            "1401 Lubrifica\xc3\xa7\xc3\xa3o e limpeza\n");
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"0107", "Suporte técnico em informática"},
        {"01", "07 Suporte técnico em informática"},
        {"0105", "Licenciamento de programas"},  // the first 0105 line has nothing after the code
        {"1401", "Lubrificação e limpeza"},      // a line already in UTF-8 is kept
        {"Suporte", "0107  técnico em informática"},
        {"9999", ""},
        {"", ""},
    };
    for (const auto& [codigo, esperado] : casos)
        EXPECT_EQ(ObterDescricaoServicoArquivo(codigo, arquivo), esperado) << codigo;
    EXPECT_EQ(ObterDescricaoServicoArquivo("0107", pasta.Caminho() + "/nao-existe.txt"), "");
}

// The same code is asked for before and after the file is written, which shows that a missing file
// isn't remembered between calls.
TEST(TabServicos, ReadsTheFileOfTheDataFolder) {
    PastaTemporaria pasta;
    const char* anterior = std::getenv("KOVRINEX_NFSE_HOME");
    // Copies the text because setenv may invalidate the pointer from getenv; afterwards that
    // pointer serves only as a was-it-set flag.
    const std::string guardado = anterior ? anterior : "";
    // The environment belongs to the whole process, so the old value is put back at the end. The
    // checks in between use EXPECT, since a failed ASSERT would return before the restore.
    setenv("KOVRINEX_NFSE_HOME", pasta.Caminho().c_str(), 1);
    EXPECT_EQ(ObterDescricaoServicoArquivo("0107"), "");
    pasta.Grava("TabServicos.txt", "0107 Suporte\n");
    EXPECT_EQ(ObterDescricaoServicoArquivo("0107"), "Suporte");
    if (anterior)
        setenv("KOVRINEX_NFSE_HOME", guardado.c_str(), 1);
    else
        unsetenv("KOVRINEX_NFSE_HOME");
}

TEST(ChaveNFSe, LongIdentifier) {
    const auto data = platform::EncodeDate(2026, 1, 31);
    // Built as 05 + 2601 + ABC + 56 + 000000000000007: the first number is padded to two digits,
    // the date gives two-digit year and month, and the last number is padded to fifteen. The text
    // in the middle is not padded.
    EXPECT_EQ(MontarChaveNFSe(5, "ABC", 56, data, 7), "052601ABC56000000000000007");
    EXPECT_EQ(MontarChaveNFSe(43, "12345678000199", 56, platform::EncodeDate(2009, 12, 1), 123456789012345),
              "43091212345678000199"
              "56"
              "123456789012345");
    // 2 + 4 + 14 + 2 + 15 = 37 characters, the length reached when the text has fourteen.
    EXPECT_EQ(MontarChaveNFSe(43, "12345678000199", 56, data, 0).size(), 37u);
    // A number longer than its width keeps its first fifteen digits.
    EXPECT_EQ(MontarChaveNFSe(35, "X", 56, data, 1234567890123456).substr(9), "123456789012345");
}

TEST(SepararConteudoTag, ContentOfTheFirstElement) {
    const std::string prefixado = "<a><ns2:Numero x=\"1\">v</ns2:Numero></a>";
    const std::string simples = "<a><Numero x=\"1\">v</Numero></a>";
    // Each row holds text, tag, manter, prefixo and expected result. With manter the element's own
    // tags stay around the content. With prefixo a name such as ns2:Numero also matches, and a
    // plain Numero is still found. Attributes don't hinder the match, and of two elements the
    // first counts. A missing closing tag, a name with no opening '<' before it, or an empty text
    // or tag gives "".
    const std::vector<std::tuple<std::string, std::string, bool, bool, std::string>> casos = {
        {prefixado, "Numero", false, true, "v"},
        {prefixado, "Numero", false, false, ""},
        {prefixado, "Numero", true, true, "<ns2:Numero x=\"1\">v</ns2:Numero>"},
        {simples, "Numero", false, true, "v"},
        {simples, "Numero", true, true, "<Numero x=\"1\">v</Numero>"},
        {simples, "Numero", true, false, "<Numero x=\"1\">v</Numero>"},
        {"<Numero>12</Numero><Numero>13</Numero>", "Numero", false, false, "12"},
        {"<a>sem</a>", "Numero", false, true, ""},
        {"<Numero>aberto", "Numero", false, false, ""},
        {":Numero>x</Numero>", "Numero", false, true, ""},
        {"", "Numero", false, true, ""},
        {simples, "", false, true, ""},
    };
    for (const auto& [texto, tag, manter, prefixo, esperado] : casos)
        EXPECT_EQ(SepararConteudoTag(texto, tag, manter, prefixo), esperado)
            << texto << " / " << tag << " " << manter << prefixo;
}
