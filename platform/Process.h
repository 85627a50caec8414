#pragma once
// Child processes: an argument vector, never a shell. The child inherits only its
// standard input, output and error.
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct ProcessRequest {
    std::string programa;                                       // a path, or a name looked up in PATH
    std::vector<std::string> argumentos;                        // after argv[0]
    std::string pastaTrabalho;                                  // empty = current folder
    std::vector<std::pair<std::string, std::string>> ambiente;  // added to (or replacing in) ours
    std::string entrada;                                        // bytes written to the child's stdin, then closed
    int timeoutMs = 0;                                          // 0 = no limit; on expiry the child's group is killed
    // A descriptor the child reads as its stdin instead (the read end of a pipe this process
    // keeps writing to while the child runs); `entrada` is then ignored. The runner takes it
    // over: it is closed here once the child has it, or when the child cannot be started.
    // Last, so that requests written field by field keep their meaning.
    int entradaDescritor = -1;
    // Told the child's process id once it started (with no output yet), then everything it
    // wrote so far each time more arrived; called on the runner's thread while it waits.
    std::function<void(int pid, const std::string& saida)> aoProgredir = nullptr;
};

struct ProcessResult {
    int codigoSaida = -1;  // exit status; 128+signal when killed by a signal
    std::string saida;     // stdout and stderr merged, in arrival order
    bool tempoEsgotado = false;
};

class IProcessRunner {
  public:
    virtual ~IProcessRunner() = default;
    // Throws EFscException "Não foi possível executar \"<programa>\": <motivo>" when the
    // program cannot be started (missing, not executable, bad working folder) or the
    // request is malformed (a NUL byte in a text, an environment name with '=').
    virtual ProcessResult Run(const ProcessRequest& req) = 0;
};

// The real runner (posix_spawn).
class PosixProcessRunner : public IProcessRunner {
  public:
    ProcessResult Run(const ProcessRequest& req) override;
};

// The process-wide runner; tests may install another (nullptr restores the real one).
std::shared_ptr<IProcessRunner> GetProcessRunner();
void SetProcessRunner(std::shared_ptr<IProcessRunner> runner);
// GetProcessRunner()->Run(req).
ProcessResult RunProcess(const ProcessRequest& req);

}  // namespace platform
