// Messages shared by the data-access models: the "class - method: Linha: n" header, the
// warning dialog and the exception that carries the cause of a failed database step.
#pragma once

#include <exception>
#include <string>

namespace foundation {

class TMensagensModelo {
  public:
    explicit constexpr TMensagensModelo(const char* classe) : classe_(classe) {}

    std::string Cabecalho(const char* metodo, int linha) const;
    // "Aviso:" dialog with the given title and text.
    void Aviso(const std::string& titulo, const std::string& texto) const;
    // Raises the platform exception: header, the model's own sentence and the cause.
    [[noreturn]] void Falha(const char* metodo, int linha, const std::string& frase, const std::exception& causa) const;

  private:
    const char* classe_;
};

}  // namespace foundation
