// File names built from data, the XML declaration helpers and the embedded services INI.
#include <gtest/gtest.h>

#include <ostream>

#include "nfse_component/FscNFSeXNomes.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"

using namespace nfse_component;

namespace {

// Table-driven checks of three independent pieces: the cleaning of file names built from data, the
// detection and removal of an XML declaration, and the services INI embedded in the program. The
// first two compare pure functions with expected strings, row by row. The INI test loads the
// resource into memory, then checks chosen keys, the number of municipality sections and the
// scheme of the addresses.
struct CasoNome {
    const char* entrada;
    const char* saida;
};
// GoogleTest finds this overload by argument type. Without it the struct would be printed as raw
// bytes, pointer values included, which change from run to run.
void PrintTo(const CasoNome& c, std::ostream* os) {
    (void)c;
    *os << "caso";
}

class NomesSeguros : public ::testing::TestWithParam<CasoNome> {};

TEST_P(NomesSeguros, FicaNaPasta) { EXPECT_EQ(NomeArquivoSeguro(GetParam().entrada), GetParam().saida); }

// Unwanted characters are dropped, not replaced: "a b\c:d*e" becomes "abcde", and both bytes of
// the accented letter vanish. A dot survives inside "nome.xml", but ".." gives an empty string, so
// a caller must be ready for an empty name.
INSTANTIATE_TEST_SUITE_P(Tabela, NomesSeguros,
                         ::testing::Values(CasoNome{"123456-rps.xml", "123456-rps.xml"},
                                           CasoNome{"../../etc/passwd", "etcpasswd"},
                                           CasoNome{"/abs/nome.xml", "absnome.xml"}, CasoNome{"..", ""},
                                           CasoNome{"a b\\c:d*e", "abcde"}, CasoNome{"NFS\xC3\xA9-1", "NFS-1"}),
                         [](const auto& info) { return "caso" + std::to_string(info.index); });

struct CasoDeclaracao {
    const char* xml;
    bool utf8;
    const char* semDeclaracao;
};
void PrintTo(const CasoDeclaracao& c, std::ostream* os) {
    (void)c;
    *os << "caso";
}

class Declaracoes : public ::testing::TestWithParam<CasoDeclaracao> {};

// Both functions get the same input, so a row also shows that a declaration is removed whether or
// not it names UTF-8.
TEST_P(Declaracoes, DeteccaoERemocao) {
    const auto& c = GetParam();
    EXPECT_EQ(DeclaraUtf8(c.xml), c.utf8);
    EXPECT_EQ(RemoverDeclaracaoXml(c.xml), c.semDeclaracao);
}

// Quote style and letter case of the encoding do not matter. A line break after the declaration
// and a byte order mark before it are removed along with it. The words "utf-8 encoding" inside an
// element do not count as a declaration, and that text comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Tabela, Declaracoes,
    ::testing::Values(CasoDeclaracao{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><a/>", true, "<a/>"},
                      CasoDeclaracao{"<?xml version='1.0' encoding='utf-8'?>\r\n<a/>", true, "<a/>"},
                      CasoDeclaracao{"<?xml version=\"1.0\"?><a/>", false, "<a/>"},
                      CasoDeclaracao{"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><a/>", false, "<a/>"},
                      CasoDeclaracao{"\xEF\xBB\xBF<?xml version=\"1.0\"?><a/>", false, "<a/>"},
                      CasoDeclaracao{"<a>utf-8 encoding</a>", false, "<a>utf-8 encoding</a>"},
                      CasoDeclaracao{"", false, ""}),
    [](const auto& info) { return "caso" + std::to_string(info.index); });

TEST(ServicosIni, EmbutidoTemSecaoNacionalEMunicipios) {
    auto texto = platform::FindResource("FscNFSeXServicos");
    // The assertion ends the test when the resource is absent, because the optional is
    // dereferenced just below.
    ASSERT_TRUE(texto.has_value());
    platform::IniFile ini;
    ini.LoadFromString(*texto);
    EXPECT_EQ(ini.ReadString("PadraoNacional", "Versao", ""), "1.01");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "ProRecepcionar", ""), "https://sefin.nfse.gov.br/SefinNacional");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "HomRecepcionar", ""),
              "https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "HomConsultarDFe", ""),
              "https://adn.producaorestrita.nfse.gov.br/contribuintes");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "ProObterDANFSE", ""), "https://adn.nfse.gov.br");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "ProLinkURL", ""),
              "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=%CodVerif%");
    EXPECT_EQ(ini.ReadString("PadraoNacional", "HomVersaoNT", ""), "009.1.01");
    // ValueExists tells an absent key from an empty one, which ReadString with an empty default
    // could not.
    EXPECT_FALSE(ini.ValueExists("PadraoNacional", "ProGerarNFSe"));
    EXPECT_EQ(ini.ReadString("4106902", "Nome", ""), "Curitiba");
    EXPECT_EQ(ini.ReadString("4106902", "UF", ""), "PR");
    EXPECT_EQ(ini.ReadString("4106902", "Provedor", ""), "PadraoNacional");
    // A section whose name is exactly seven digits counts as a municipality; PadraoNacional and
    // other named sections are skipped.
    int municipios = 0;
    for (const auto& s : ini.ReadSections())
        if (s.size() == 7 && s.find_first_not_of("0123456789") == std::string::npos) ++municipios;
    EXPECT_EQ(municipios, 5571);
    // Every address is https.
    for (const auto& linha : ini.ReadSectionValues("PadraoNacional")) {
        // Splitting at the first equals sign keeps the later ones in the value, as in the
        // ProLinkURL address with its tpc=1. Values without "://", such as versions, are not
        // addresses and are passed over.
        const auto v = linha.substr(linha.find('=') + 1);
        if (v.find("://") != std::string::npos) {
            EXPECT_EQ(v.rfind("https://", 0), 0u) << linha;
        }
    }
}

}  // namespace
