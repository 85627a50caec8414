/*
 * Feeds small CSV texts to the reader and compares the whole list of rows, first from strings,
 * then from a file on disk. The default separator is the semicolon, and a leading byte order mark
 * must not reach the first field.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "platform/Csv.h"
#include "platform/Exceptions.h"

using namespace platform;

namespace {

using Rows = std::vector<CsvRow>;

TEST(Csv, QuotesBomAndLineBreaks) {
    struct Caso {
        const char* texto;
        Rows linhas;
    };
    const Caso casos[] = {
        {"a;b;c\r\n1;2;3\r\n", {{"a", "b", "c"}, {"1", "2", "3"}}},
        {"\xEF\xBB\xBF"
         "a;b\n1;2",
         {{"a", "b"}, {"1", "2"}}},
        {"\"x;y\";\"diz \"\"oi\"\"\";z", {{"x;y", "diz \"oi\"", "z"}}},
        {"\"linha1\r\nlinha2\";fim\n", {{"linha1\r\nlinha2", "fim"}}},
        {"a;;\n;\n", {{"a", "", ""}, {"", ""}}},
        {"a\n\n\nb\n", {{"a"}, {"b"}}},  // empty lines give no row
        {"\"\";x", {{"", "x"}}},
        {"ab\"c;d", {{"ab\"c", "d"}}},  // a quote inside a field is text
        {"", {}},
    };
    for (const auto& c : casos) EXPECT_EQ(ReadCsvString(c.texto), c.linhas) << c.texto;
    // With a comma as separator the semicolon is plain text, so this gives two fields, not three.
    EXPECT_EQ(ReadCsvString("a,b;c", ','), (Rows{{"a", "b;c"}}));
}

TEST(Csv, UnterminatedQuoteIsAClearError) {
    try {
        ReadCsvString("a;b\n1;\"aberto\n2;3\n");
        FAIL() << "no error";
    } catch (const EFscException& e) {
        EXPECT_STREQ(e.what(), "Arquivo CSV inválido: aspas não fechadas (linha 2)");
    }
}

TEST(Csv, FromFile) {
    const auto arq = std::filesystem::temp_directory_path() / ("kovr_csv_" + std::to_string(::getpid()) + ".csv");
    {
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file before it is read.
        std::ofstream(arq, std::ios::binary) << "\xEF\xBB\xBF"
                                                "cod;desc\r\n01.01;\"Análise; sistemas\"\r\n";
    }
    EXPECT_EQ(ReadCsvFile(arq.string()), (Rows{{"cod", "desc"}, {"01.01", "Análise; sistemas"}}));
    std::filesystem::remove(arq);
    EXPECT_THROW(ReadCsvFile(arq.string()), EFscException);
}

}  // namespace
