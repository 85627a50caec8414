// Small file and process helpers shared by the national tests.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Process.h"

namespace kovr_teste {

inline std::string LerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void GravarArquivo(const std::filesystem::path& arquivo, const std::string& texto) {
    if (arquivo.has_parent_path()) std::filesystem::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
}

// A checking tool (xmllint, xmlsec1, openssl) with its argument vector, never a shell.
inline platform::ProcessResult Rodar(const std::string& programa, std::vector<std::string> argumentos) {
    platform::ProcessRequest r;
    r.programa = programa;
    r.argumentos = std::move(argumentos);
    r.timeoutMs = 60000;
    return platform::RunProcess(r);
}

// The folder the national tests leave their documents in, with the test CA beside them as
// test-ca.pem. Other test processes may be reading it: a copy under a name of its own,
// then renamed into place.
inline std::filesystem::path PastaArtefatos() {
    namespace fs = std::filesystem;
    auto p = fs::path(KOVR_ARTIFACTS_DIR) / "national";
    fs::create_directories(p);
    const fs::path temp = p / ("test-ca.pem." + std::to_string(::getpid()));
    fs::copy_file(fs::path(NATIONAL_PKI_DIR) / "ca.pem", temp, fs::copy_options::overwrite_existing);
    fs::rename(temp, p / "test-ca.pem");
    return p;
}

}  // namespace kovr_teste
