#pragma once
// Restores a backup into a new database file outside the main thread.
#include <functional>
#include <string>
#include <thread>

#include "foundation/thread_inicio.h"

namespace foundation {

// What a restore that succeeded tells: the database file written (Destino), that the program
// goes on with its database (BancoAtual, when known) and how to use the restored one.
std::string MensagemRestauro(const std::string& Destino, const std::string& BancoAtual);

class TRestauraThread {
  public:
    TRestauraThread() = default;
    ~TRestauraThread();
    std::string Arquivo;
    std::string Destino;
    std::string MensagemErro;
    bool Sucesso = false;
    IJanelaInicio* Janela = nullptr;
    TSincroniza Sincroniza;
    std::function<void(TRestauraThread&)> OnTerminate;

    void Start();
    void Executa();
    void Aguarda();
    bool Terminado() const { return terminado_; }

  private:
    void Sync(const std::function<void()>& f);
    std::thread thread_;
    std::atomic<bool> terminado_{false};
};

}  // namespace foundation
