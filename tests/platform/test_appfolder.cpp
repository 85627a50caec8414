/*
 * Checks how the data folder is picked from the environment, created and entered, and how the
 * running program finds its own path. Tests that change variables do so through a local Env, whose
 * destructor puts the old values back when the test ends. The process's current folder is shared
 * state too, but Env does not cover it, so the test that moves it restores it by hand.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/AppFolder.h"
#include "platform/Exceptions.h"

using namespace platform;
namespace fs = std::filesystem;

namespace {

// Sets or clears environment variables for one test and restores them.
class Env {
  public:
    void Set(const char* nome, const char* valor) {
        Guarda(nome);
        if (valor)
            setenv(nome, valor, 1);
        else
            unsetenv(nome);
    }
    ~Env() {
        for (auto& [nome, v] : antigos_) {
            if (v.second)
                setenv(nome.c_str(), v.first.c_str(), 1);
            else
                unsetenv(nome.c_str());
        }
    }

  private:
    // Only the first call for a name stores anything, so a variable set twice in one test still
    // returns to its value from before the test. The flag tells a variable that was unset from one
    // that was set but empty.
    void Guarda(const char* nome) {
        if (antigos_.count(nome)) return;
        const char* v = std::getenv(nome);
        antigos_[nome] = {v ? v : "", v != nullptr};
    }
    std::map<std::string, std::pair<std::string, bool>> antigos_;
};

TEST(AppFolder, ResolutionOrder) {
    Env env;
    env.Set("KOVRINEX_NFSE_HOME", "/srv/kovr/");
    env.Set("XDG_DATA_HOME", "/xdg");
    env.Set("HOME", "/home/u");
    // The trailing slash is dropped, and this variable wins though the other two are set.
    EXPECT_EQ(PastaDados(), "/srv/kovr");
    env.Set("KOVRINEX_NFSE_HOME", nullptr);
    EXPECT_EQ(PastaDados(), "/xdg/kovrinex-nfse");
    env.Set("XDG_DATA_HOME", "relativo");  // ignored, as the XDG rules say
    EXPECT_EQ(PastaDados(), "/home/u/.local/share/kovrinex-nfse");
    env.Set("XDG_DATA_HOME", "");
    EXPECT_EQ(PastaDados(), "/home/u/.local/share/kovrinex-nfse");
}

TEST(AppFolder, PreparaCreatesAndEntersTheFolder) {
    const fs::path anterior = fs::current_path();
    const fs::path base = fs::temp_directory_path() / ("kovr_home_" + std::to_string(::getpid()));
    // Two missing levels, so the parents must be created as well.
    const fs::path pasta = base / "a" / "b";
    Env env;
    env.Set("KOVRINEX_NFSE_HOME", pasta.c_str());
    EXPECT_EQ(PreparaPastaDados(), pasta.string());
    EXPECT_TRUE(fs::is_directory(pasta));
    EXPECT_EQ(fs::current_path(), pasta);
    struct stat st {};
    ASSERT_EQ(::stat(pasta.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PreparaPastaDados(), pasta.string());  // a second time is fine

    // A file where the folder should be is refused with a clear error.
    const fs::path arquivo = base / "arquivo";
    {
        FILE* f = std::fopen(arquivo.c_str(), "w");
        std::fclose(f);
    }
    env.Set("KOVRINEX_NFSE_HOME", (arquivo / "dados").c_str());
    EXPECT_THROW(PreparaPastaDados(), EFscException);
    // Leave the folder before deleting the tree that contains it.
    fs::current_path(anterior);
    fs::remove_all(base);
}

TEST(AppFolder, ExecutablePath) {
    const std::string exe = CaminhoExecutavel();
    EXPECT_TRUE(fs::exists(exe));
    EXPECT_NE(exe.find("platform_tests"), std::string::npos);
    const std::string pasta = PastaExecutavel();
    EXPECT_EQ(pasta.back(), '/');
    // Searching backwards from position 0 can only match at the start, so this is a prefix check.
    EXPECT_EQ(exe.rfind(pasta, 0), 0u);
}

}  // namespace
