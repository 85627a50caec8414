#pragma once
// Restores a backup into a new database file outside the main thread.
#include <functional>
#include <string>
#include <thread>

#include "foundation/thread_inicio.h"

namespace foundation {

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
