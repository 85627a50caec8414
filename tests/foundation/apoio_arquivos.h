// What the archive tests share: a temporary folder of the test's own and whole-file reads
// and writes.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace apoio_arquivos {

namespace fs = std::filesystem;

class Pasta {
  public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-zip-XXXXXX").string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    Pasta(const Pasta&) = delete;
    Pasta& operator=(const Pasta&) = delete;
    fs::path caminho;
};

inline void Grava(const fs::path& p, const std::string& dados) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << dados;
}

inline std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace apoio_arquivos
