#pragma once
// The program's exception family and the standard header of re-raised failures.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

// Root of the program's own exceptions. The message is UTF-8 text. Each one keeps the
// call stack where it was raised, so that the report of an unexpected error can say
// where it came from.
class EFscException : public std::runtime_error {
  public:
    explicit EFscException(const std::string& mensagem);
    // One line per frame, innermost first (the run-time library's back-trace text, C++
    // names demangled where the program exports them); empty when it could not be taken.
    std::vector<std::string> CaminhoExecucao() const;

  private:
    std::shared_ptr<const std::vector<void*>> pilha_;  // shared: copying stays noexcept
};

// Exception of the document layers. The constructor turns a message that is not
// valid UTF-8 (Windows-1252 text) into UTF-8, so what() is always UTF-8.
class EFscDFeException : public EFscException {
  public:
    explicit EFscDFeException(const std::string& mensagem);
    // Keeps the message bytes exactly as given.
    static EFscDFeException TextoNativo(const std::string& mensagem);

  protected:
    struct Nativo {};
    EFscDFeException(Nativo, const std::string& mensagem);
};

// "%s - %s: Linha: %s" with the class name, the method name and a fixed line number.
std::string CabecalhoErro(const std::string& classe, const std::string& metodo, const std::string& linha);
std::string CabecalhoErro(const std::string& classe, const std::string& metodo, int linha);

// Joins message lines with a lone carriage return (no line feed).
std::string JuntaLinhas(const std::vector<std::string>& linhas);

// The usual re-raised failure text: header, the operation's sentence and, when a cause
// was caught (causa not empty), "Erro: <causa>", joined by CR.
std::string MensagemErro(const std::string& cabecalho, const std::string& frase, const std::string& causa = {});

// Portuguese description of a system error number (errno) for messages shown to the
// user: "arquivo ou pasta não encontrado", "permissão negada", ...; other numbers give
// "erro do sistema <n>".
std::string DescreveErroSistema(int erro);

}  // namespace platform
