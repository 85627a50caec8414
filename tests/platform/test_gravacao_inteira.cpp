// Whole-file writes: a new name, a replaced one, a folder that is missing or not writable,
// and writers racing on one name; the name always holds one complete content and no
// temporary file is left behind.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/GravacaoInteira.h"

namespace fs = std::filesystem;
using platform::GravarArquivoInteiro;

namespace {

struct Pasta {
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-gravacao-XXXXXX").string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        fs::permissions(caminho, fs::perms::owner_all, ec);
        fs::remove_all(caminho, ec);
    }
    std::string operator/(const std::string& nome) const { return (caminho / nome).string(); }
    std::vector<std::string> Nomes() const {
        std::vector<std::string> r;
        for (const auto& e : fs::directory_iterator(caminho)) r.push_back(e.path().filename().string());
        return r;
    }
    fs::path caminho;
};

std::string Ler(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(GravacaoInteira, NovoSubstituidoEVazio) {
    Pasta pasta;
    const std::string arquivo = pasta / "1-ger-nfse.json";
    struct Caso {
        const char* nome;
        std::string conteudo;
    };
    const Caso casos[] = {
        {"novo", std::string(6000, 'a')},
        {"substitui um maior", "curto"},
        {"substitui por vazio", ""},
        {"bytes quaisquer", std::string("\0\xFF\r\n<x/>", 8)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        ASSERT_EQ(GravarArquivoInteiro(arquivo, c.conteudo), 0);
        EXPECT_EQ(Ler(arquivo), c.conteudo);
        EXPECT_EQ(pasta.Nomes(), std::vector<std::string>{"1-ger-nfse.json"});  // no temporary left
    }
    // Created as any file of the program is: the process's umask applies.
    struct stat st {};
    ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
    const mode_t mascara = ::umask(0);
    ::umask(mascara);
    EXPECT_EQ(st.st_mode & 0777, 0666 & ~mascara);
}

TEST(GravacaoInteira, FalhaDevolveOErroSemDeixarNada) {
    Pasta pasta;
    EXPECT_EQ(GravarArquivoInteiro(pasta / "nao-existe/arquivo.xml", "x"), ENOENT);
    EXPECT_TRUE(pasta.Nomes().empty());
    // A folder in the way of the name: refused, and the folder is kept.
    fs::create_directory(pasta / "ocupado");
    EXPECT_NE(GravarArquivoInteiro(pasta / "ocupado", "x"), 0);
    EXPECT_TRUE(fs::is_directory(pasta / "ocupado"));
    EXPECT_EQ(pasta.Nomes(), std::vector<std::string>{"ocupado"});
    if (::geteuid() != 0) {  // root writes anywhere
        fs::create_directory(pasta / "so-leitura");
        fs::permissions(pasta / "so-leitura", fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(GravarArquivoInteiro(pasta / "so-leitura/a.xml", "x"), EACCES);
    }
}

// Writers racing on one name: the name ends with one of the contents, whole.
TEST(GravacaoInteira, EscritoresAoMesmoTempo) {
    Pasta pasta;
    const std::string arquivo = pasta / "nfse.xml";
    std::vector<std::string> conteudos;
    for (char c = 'a'; c < 'a' + 6; ++c) conteudos.emplace_back(20000 + (c - 'a') * 100, c);
    std::vector<std::thread> threads;
    std::vector<int> erros(conteudos.size(), -1);
    for (std::size_t i = 0; i < conteudos.size(); ++i)
        threads.emplace_back([&, i] {
            int e = 0;
            for (int k = 0; k < 30 && e == 0; ++k) e = GravarArquivoInteiro(arquivo, conteudos[i]);
            erros[i] = e;
        });
    for (auto& t : threads) t.join();
    for (int e : erros) EXPECT_EQ(e, 0);
    const std::string final = Ler(arquivo);
    EXPECT_NE(std::find(conteudos.begin(), conteudos.end(), final), conteudos.end()) << final.size();
    EXPECT_EQ(pasta.Nomes(), std::vector<std::string>{"nfse.xml"});
}

}  // namespace
