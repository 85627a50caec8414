#pragma once
// The program's data folder and the executable's own path.
#include <array>
#include <cstddef>
#include <mutex>
#include <string>

struct stat;

namespace platform {

// Held by whoever changes the process's environment (setenv) and by whoever makes a library
// read it from another thread while the program runs (a library's start, on being opened): glibc's
// getenv does not survive a setenv made at the same time.
std::mutex& MutexAmbiente();

// KOVRINEX_NFSE_HOME, else $XDG_DATA_HOME/kovrinex-nfse, else ~/.local/share/kovrinex-nfse
// (HOME, else the user's home from the password database). Absolute, without a
// trailing '/'. Throws EFscException when no folder can be determined.
std::string PastaDados();
// Creates the data folder (and its parents, mode 0700 for new ones), makes it the
// working folder and returns it. Throws EFscException with the reason on failure.
std::string PreparaPastaDados();
// /proc/self/exe resolved.
std::string CaminhoExecutavel();
// The executable's folder with a trailing '/'.
std::string PastaExecutavel();

// Creates each missing level of the folder with the given mode (existing levels are left
// as they are); false on a failure, with errno telling why.
bool CriaPastas(const std::string& Pasta, unsigned Modo = 0700);
// Flushes a folder's entries (a name just created or renamed in it) to the disk.
bool SincronizaPasta(const std::string& Pasta);

// Writes every byte to the open descriptor, writing again after an interrupted or partial
// write; false on a failure, with errno telling why.
bool EscreveTudo(int fd, const void* dados, std::size_t tamanho);

// What tells one state of a file from another without reading it: its device, inode, size and
// times of modification and change (any write or replacement changes one of them).
using TIdentidadeArquivo = std::array<long long, 7>;
TIdentidadeArquivo IdentidadeArquivo(const struct stat& st);
// Whether a later state of the file is sure to show another identity: its last change is older
// than the file system's clock step (a file written twice within one step keeps its times; a
// clock set back only makes this false).
bool IdentidadeDuravel(const TIdentidadeArquivo& Identidade);

}  // namespace platform
