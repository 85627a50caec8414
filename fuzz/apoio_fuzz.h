// What the fuzz targets share: the input as text and a folder of the process's own.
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

// Under $KOVR_FUZZ_TMP when set (scripts/fuzz.sh removes that folder after each target:
// libFuzzer ends some runs without the exit handlers), else under the temporary folder.
inline const std::filesystem::path& Pasta() {
    static const std::filesystem::path pasta = [] {
        const char* base = std::getenv("KOVR_FUZZ_TMP");
        auto p =
            (base != nullptr && *base != '\0' ? std::filesystem::path(base) : std::filesystem::temp_directory_path()) /
            ("kovr-fuzz-" + std::to_string(::getpid()));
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
