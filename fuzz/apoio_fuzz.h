// What the fuzz targets share: the input as text and a folder of the process's own under
// the temporary folder (removed at exit).
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace kovr_fuzz {

inline std::string Texto(const std::uint8_t* dados, std::size_t tamanho) {
    return std::string(reinterpret_cast<const char*>(dados), tamanho);
}

inline const std::filesystem::path& Pasta() {
    static const std::filesystem::path pasta = [] {
        auto p = std::filesystem::temp_directory_path() / ("kovr-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(p);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(Pasta(), ec);
        });
        return p;
    }();
    return pasta;
}

}  // namespace kovr_fuzz
