/*
 * Loads INI text into memory, reads and changes it, and compares values or the whole text written
 * back. One shared sample holds the awkward input for the reading rules and also serves as the
 * content of a real file in the last case. Reads pass a fallback value, which shows whether a key
 * was found and could be converted. Every case builds its own IniFile, so none depends on another.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Text.h"

using namespace platform;

namespace {

// Opens with a UTF-8 byte order mark, mixes CR LF with LF, puts a key before the first section and
// repeats both a key and a section in another case. The expectations below depend on these details
// and on the order of the lines.
const char* const kTexto =
    "\xEF\xBB\xBF; comentário\r\n"
    "solta=ignorada\r\n"
    "[DADOS]\r\n"
    "Banco = DB.fdb \r\n"
    "Vazio=\r\n"
    "Porta=3050\r\n"
    "Meio=12abc\r\n"
    "Hex=$1F\r\n"
    "Filtro=Arquivos XML|*.xml;*.XML\r\n"
    "Url=https://x/?a=1&b=2\r\n"
    "Ligado=1\r\n"
    "Desligado=0\r\n"
    "Texto=talvez\r\n"
    "Fator=1,5\r\n"
    "banco=repetida\r\n"
    "\r\n"
    "[Outra]\n"
    "Chave=Valor\n"
    "[dados]\n"
    "Extra=sim\n";

TEST(IniFile, ReadingRules) {
    IniFile ini;
    ini.LoadFromString(kTexto);
    struct Caso {
        const char* secao;
        const char* chave;
        const char* esperado;
    };
    // The fallback is for absent keys only: Vazio exists with no text and reads as "". A key
    // placed before the first header belongs to no section, so solta is not found under DADOS.
    const Caso strings[] = {
        {"DADOS", "Banco", "DB.fdb"},
        {"dados", "BANCO", "DB.fdb"},  // first value wins, case ignored
        {"DADOS", "Vazio", ""},
        {"DADOS", "Ausente", "padrão"},
        {"DADOS", "Filtro", "Arquivos XML|*.xml;*.XML"},  // ';' kept
        {"DADOS", "Url", "https://x/?a=1&b=2"},           // '=' after the first kept
        {"DADOS", "Extra", "sim"},                        // a repeated section merges
        {"Nenhuma", "Banco", "padrão"},
        {"DADOS", "solta", "padrão"},
    };
    for (const auto& c : strings) EXPECT_EQ(ini.ReadString(c.secao, c.chave, "padrão"), c.esperado) << c.chave;
    EXPECT_EQ(ini.ReadInteger("DADOS", "Porta", -1), 3050);
    // The whole value must be a number; "12abc" gives the fallback, not 12.
    EXPECT_EQ(ini.ReadInteger("DADOS", "Meio", -1), -1);
    EXPECT_EQ(ini.ReadInteger("DADOS", "Vazio", -1), -1);
    // A dollar sign marks hexadecimal: 1 x 16 + 15 = 31.
    EXPECT_EQ(ini.ReadInteger("DADOS", "Hex", -1), 31);
    EXPECT_EQ(ini.ReadInteger("DADOS", "Fator", -1), -1);
    // Here and in the next check the fallback is the opposite of the stored value, so returning it
    // by mistake would fail.
    EXPECT_TRUE(ini.ReadBool("DADOS", "Ligado", false));
    EXPECT_FALSE(ini.ReadBool("DADOS", "Desligado", true));
    EXPECT_TRUE(ini.ReadBool("DADOS", "Texto", true));
    EXPECT_FALSE(ini.ReadBool("DADOS", "Ausente", false));
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DADOS", "Fator", 0), 1.5);
    EXPECT_DOUBLE_EQ(ini.ReadFloat("DADOS", "Texto", 2.5), 2.5);
    // The merged section is listed once, under its first spelling.
    EXPECT_EQ(ini.ReadSections(), (std::vector<std::string>{"DADOS", "Outra"}));
    EXPECT_TRUE(ini.SectionExists("outra"));
    EXPECT_TRUE(ini.ValueExists("outra", "CHAVE"));
    EXPECT_FALSE(ini.ValueExists("outra", "Banco"));
    EXPECT_EQ(ini.ReadSection("Outra"), (std::vector<std::string>{"Chave"}));
    EXPECT_EQ(ini.ReadSectionValues("Outra"), (std::vector<std::string>{"Chave=Valor"}));
    EXPECT_FALSE(ini.Modified());
}

TEST(IniFile, WritingKeepsOrderAndMarksModified) {
    IniFile ini;
    ini.LoadFromString("[DADOS]\nA=1\nB=2\n");
    ini.WriteString("dados", "a", "1");
    EXPECT_FALSE(ini.Modified());  // same value
    ini.WriteString("dados", "a", "x;y=z");
    ini.WriteInteger("DADOS", "C", -7);
    ini.WriteBool("Nova", "Flag", true);
    EXPECT_TRUE(ini.Modified());
    // A changed key keeps its place and its first spelling, "A" and not "a"; new keys go to the
    // end of their section and new sections to the end of the text, after a blank line.
    EXPECT_EQ(ini.ToString(), "[DADOS]\nA=x;y=z\nB=2\nC=-7\n\n[Nova]\nFlag=1\n");
    ini.DeleteKey("DADOS", "b");
    ini.EraseSection("NOVA");
    EXPECT_EQ(ini.ToString("\r\n"), "[DADOS]\r\nA=x;y=z\r\nC=-7\r\n");
    // Loading the written text again proves that ';' and '=' inside a value survive the trip.
    IniFile volta;
    volta.LoadFromString(ini.ToString());
    EXPECT_EQ(volta.ReadString("DADOS", "A", ""), "x;y=z");
    volta.WriteFloat("DADOS", "F", 0.25);
    EXPECT_EQ(volta.ReadString("DADOS", "F", ""), "0.25");
}

TEST(IniFile, ManySectionsAndErasingKeepsLookupsRight) {
    std::string texto;
    for (int i = 0; i < 6000; ++i)
        texto += Concat({"[Cidade", std::to_string(i), "]\nNome=C", std::to_string(i), "\n"});
    IniFile ini;
    ini.LoadFromString(texto);
    EXPECT_EQ(ini.ReadSections().size(), 6000u);
    EXPECT_EQ(ini.ReadString("CIDADE5999", "nome", ""), "C5999");
    // Erases from the middle, so that sections after it change position; the lookups below must
    // still reach their own values.
    ini.EraseSection("cidade10");
    EXPECT_FALSE(ini.SectionExists("Cidade10"));
    EXPECT_EQ(ini.ReadString("Cidade11", "Nome", ""), "C11");
    EXPECT_EQ(ini.ReadString("Cidade5999", "Nome", ""), "C5999");
    // An erased name can be used again, but it returns as the last section, not in its old place.
    ini.WriteString("Cidade10", "Nome", "de novo");
    EXPECT_EQ(ini.ReadSections().back(), "Cidade10");
    EXPECT_EQ(ini.ReadString("cidade10", "nome", ""), "de novo");
    // The copy must hold its own data, since the original is cleared next.
    IniFile copia = ini;
    ini.Clear();
    EXPECT_FALSE(ini.SectionExists("Cidade11"));
    EXPECT_EQ(copia.ReadString("Cidade11", "Nome", ""), "C11");
}

TEST(IniFile, LoadFromFileAndMissingFile) {
    // The process id keeps runs on the same machine out of each other's folder.
    const auto pasta = std::filesystem::temp_directory_path() / ("kovr_ini_" + std::to_string(::getpid()));
    std::filesystem::create_directories(pasta);
    const auto arq = pasta / "Config.ini";
    { std::ofstream(arq, std::ios::binary) << kTexto; }
    IniFile ini;
    ini.LoadFromFile(arq.string());
    EXPECT_EQ(ini.ReadString("DADOS", "Banco", ""), "DB.fdb");
    EXPECT_THROW(ini.LoadFromFile((pasta / "nao-existe.ini").string()), EFscException);
    // Repeats the failing load because EXPECT_THROW does not give access to the message.
    try {
        ini.LoadFromFile((pasta / "nao-existe.ini").string());
    } catch (const EFscException& e) {
        EXPECT_NE(std::string(e.what()).find("não encontrado"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(pasta);
}

}  // namespace
