#pragma once
// The start-up sequence (mode 0), the exit backup (mode 1) and the forced reload of the
// reference tables (mode 2), run outside the main thread. The worker touches the window
// only through Sincroniza: a blocking call that runs the given function on the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "foundation/KovrTypes.h"

namespace foundation {

class TKovrDB;
class TKovrApi;

// Runs the function on the main thread and returns when it has run.
using TSincroniza = std::function<void(const std::function<void()>&)>;

// What the workers ask of the main window (always called through Sincroniza).
class IJanelaInicio {
  public:
    virtual ~IJanelaInicio() = default;
    virtual void DefineTitulo(const std::string& Titulo) = 0;
    virtual void SetCarregando(bool Carregando) = 0;
    virtual void ReiniciaSistema() = 0;
    virtual void SetSair(bool Sair) = 0;
    virtual void SetUltimoErro(const std::string& Erro) = 0;
    // The loading panel: bar maximum and position, title and detail.
    virtual void MostraProgresso(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) = 0;
    // Whether the window can take a question now: the update is offered once it can (no
    // exchange, backup or restore running and no dialog open).
    virtual bool Livre() { return true; }
};

// Progress sink of a worker: keeps the report (texts cut to 100 characters, trimmed) and
// shows it on the main thread's loading panel through a blocking call.
class TKovrProgressoUI : public IKovrProgresso {
  public:
    TKovrProgressoUI(TSincroniza Sincroniza, IJanelaInicio* Janela);
    void Atualiza(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) override;
    int Maximo = 0;
    int Posicao = 0;
    std::string Titulo;
    std::string Descricao;

  private:
    TSincroniza sincroniza_;
    IJanelaInicio* janela_;
};

// Panel values of a report: maximum 1 when 0 or less, position within 0..maximum.
void AjustaBarra(int Maximo, int Posicao, int& MaximoBarra, int& PosicaoBarra);

class TInicioThread {
  public:
    explicit TInicioThread(int Modo);
    ~TInicioThread();  // waits for the worker

    IJanelaInicio* Janela = nullptr;
    TSincroniza Sincroniza;  // empty: calls run on the worker itself (tests)
    // The end event, run through Sincroniza after the sequence ended.
    std::function<void(TInicioThread&)> OnTerminate;

    const int Modo;
    std::string Titulo;
    std::atomic<bool> PodeFechar{false};
    std::string Mensagem;
    int CodigoErro = 0;
    std::atomic<bool> Carregando{true};
    bool RespostaAtualizacao = false;
    std::string ResultadoMensagem;
    int ResultadoTipo = 0;
    bool PrimeiraVezHoje = false;

    // Starts the worker; Executa runs the same sequence in the calling thread.
    void Start();
    void Executa();
    // Asks the worker to stop at the next step (the window is closing); a start that completed
    // and waits for the publisher's version drops it at once.
    void PedeParada();
    bool ParadaPedida() const { return parar_; }
    bool Terminado() const { return terminado_; }
    void Aguarda();

    // The reference tables (used by modes 0 and 2). With SoVazias the publisher is asked only
    // for the tables that hold no rows (what the start cannot do without); the others keep what
    // they hold.
    void CarregarTabelasApoio(TKovrDB& Db, TKovrApi& Api, bool VerificarServidor, bool Forcar,
                              bool SoVazias = false);

    // The start-up (mode 0) leaves one load to the background, so that a start without the
    // publisher does not wait for it: the accounting firms' list while its file is missing
    // (the download and the 3 s wait that follows it, then the load when the file came). It
    // runs on its own thread with its own database object after the start-up ended; its
    // failures go to the error log. Waited for by a forced reload and the next start-up.
    // Returns at once when nothing runs.
    static void AguardaSegundoPlano();
    // The same at exit (the exit backup, LiberaGlobais): a retry sleeping its 3 s after the
    // publisher was unreachable is cut short, so the process ends at once; the list then
    // stays as it was and the next start tries again. So is the request for the publisher's
    // version that a start-up dropped without its answer.
    static void EncerraSegundoPlano();
    // The background load's wait: sleeps Milissegundos or until EncerraSegundoPlano, which
    // makes it return true. Each new background load starts uncancelled.
    static bool EsperaCancelavel(int Milissegundos);
    // The wait of that background load's database object (TKovrDB::Aguarda); empty:
    // EsperaCancelavel. Set before the start-up runs (tests).
    static std::function<void(int Milissegundos)> EsperaSegundoPlano;
    // True when the last start-up left the firms' list to the background.
    bool ContabilidadesEmSegundoPlano = false;

  private:
    void ExecutarInicio();
    void ExecutarBackup();
    void Sync(const std::function<void()>& f);
    void Erro(int Codigo, const std::string& Texto);
    void SyncErro();
    std::shared_ptr<TKovrProgressoUI> NovoProgresso();
    // Carregando, also on the window.
    void DefineCarregando(bool Valor);
    // Runs f on the main thread once the window is free (IJanelaInicio::Livre); false when
    // the start was stopped first.
    bool QuandoLivre(const std::function<void()>& f);
    std::thread thread_;
    // What the worker waits on besides the window: the publisher's version, a stop.
    struct TEspera;
    const std::shared_ptr<TEspera> espera_;
    std::atomic<bool> parar_{false};
    std::atomic<bool> terminado_{false};
};

}  // namespace foundation
