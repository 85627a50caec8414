// The ';' CSV reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/Csv.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    try {
        const auto linhas = platform::ReadCsvString(std::string_view(reinterpret_cast<const char*>(dados), tamanho));
        std::size_t n = 0;
        // Adding up the row sizes touches each row that came back, so the result itself is read
        // and not just produced and dropped.
        for (const auto& l : linhas) n += l.size();
        (void)n;
    } catch (const std::exception&) {
    }
    return 0;
}
