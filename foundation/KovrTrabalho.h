#pragma once
// The worker of one exchange with the outside (national API, lookups, SMTP): the work runs
// on a thread of its own while the thread that asked for it (the main thread) keeps its
// event loop, painting and animating the busy panel.
//
// The work creates its own objects (tool object, NFS-e component, models, each data-access
// call with its own database attachment); what the caller hands over (a loaded note, its
// client) is not touched by the caller until the worker ended. Every dialog the work asks
// for through Dialogos() runs on the caller's thread: the worker's Dialogos() answers a layer
// that takes each call there through Sincroniza and waits for it, one at a time.
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace foundation {

class IKovrDialogos;

// Runs a function on the caller's thread and returns when it has run.
using TSincronizaDialogo = std::function<void(const std::function<void()>&)>;

class TTrabalhoTroca {
  public:
    // Dialogos: the layer the work's dialogs go to. Sincroniza empty: the calls for the
    // caller's thread wait in a queue of this object that Aguarda serves (a caller without an
    // event loop). AoTerminar runs on the worker once the work ended (its last act there).
    TTrabalhoTroca(std::function<void()> Trabalho, std::shared_ptr<IKovrDialogos> Dialogos,
                   TSincronizaDialogo Sincroniza, std::function<void()> AoTerminar = {});
    ~TTrabalhoTroca();  // waits for the worker
    TTrabalhoTroca(const TTrabalhoTroca&) = delete;
    TTrabalhoTroca& operator=(const TTrabalhoTroca&) = delete;

    void Start();
    // Waits for the worker; without a Sincroniza of the creator's, runs meanwhile (on the
    // calling thread) what the worker sends there.
    void Aguarda();
    // Raises again, on the calling thread, what the work raised.
    void RelancaErro();

  private:
    void Executa();
    std::function<void()> trabalho_;
    std::shared_ptr<IKovrDialogos> dialogos_;
    TSincronizaDialogo sincroniza_;
    std::function<void()> aoTerminar_;
    std::exception_ptr erro_;
    std::thread thread_;
    // The queue of the calls for the caller's thread (without a Sincroniza of the creator's).
    bool fila_ = false;
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<const std::function<void()>*> pedidos_;
    std::size_t atendidos_ = 0, enviados_ = 0;
    bool terminou_ = false;
};

// The dialog layer of a worker: each call runs on the caller's thread through Sincroniza.
std::shared_ptr<IKovrDialogos> DialogosSincronizados(std::shared_ptr<IKovrDialogos> Base,
                                                     TSincronizaDialogo Sincroniza);

// The layer Dialogos() answers on the thread of a TTrabalhoTroca (empty on any other).
std::shared_ptr<IKovrDialogos> DialogosDoTrabalhador();
// True on the thread of a TTrabalhoTroca.
bool NoTrabalhador();
// Runs f on the thread that asked for the work when called on a worker that reports there
// (what needs that thread's objects, such as Qt's painter), else at once; returns when f ran.
void NoChamador(const std::function<void()>& f);

}  // namespace foundation
