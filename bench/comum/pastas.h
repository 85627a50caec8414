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

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "platform/AppFolder.h"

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

// Waits until the files a run has just written (the trusted authorities, above all) are as old
// as a user's installed files are when a note is sent: the program reads such a file again,
// whole, for as long as its identity could still hide a change (platform::IdentidadeDuravel;
// the bundle of the system's authorities is some 200 KB). Without this wait, the first rounds
// of a run would measure that re-reading, which no user meets.
inline void EsperaAssentarem(std::initializer_list<std::string> arquivos) {
    for (const auto& a : arquivos) {
        struct stat st {};
        while (::stat(a.c_str(), &st) == 0 && !platform::IdentidadeDuravel(platform::IdentidadeArquivo(st)))
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace kovr_bench
