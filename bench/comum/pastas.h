// Data folders a benchmark made, removed when its process ends instead of when the run that
// made them ends.
//
// On a file system without a journal (this machine's root is ext4 without one), the kernel,
// giving out an inode, passes over every inode of the group freed in the last minutes (up to
// six while their table block is unwritten) and looks each one up again: a file made right
// after thousands were removed costs a search of its own, half a millisecond here. Removed
// between runs, one run's folder would charge that search to the next run's side that makes
// the more files, the program's (the bare sides make few or none); removed at the process's
// end, it falls on no measure of this process.
#pragma once

#include <filesystem>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

namespace kovr_bench {

inline void RemoveAoSair(std::filesystem::path pasta) {
    struct Lista {
        std::mutex m;
        std::vector<std::filesystem::path> pastas;
        ~Lista() {
            for (const auto& p : pastas) {
                std::error_code ec;
                std::filesystem::remove_all(p, ec);
            }
        }
    };
    static Lista lista;
    std::lock_guard<std::mutex> l(lista.m);
    lista.pastas.push_back(std::move(pasta));
}

}  // namespace kovr_bench
