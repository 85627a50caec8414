/*
 * Runs a piece of work on a thread of its own and sends whatever needs the asking thread back to
 * it, holding the worker until that call is done. Executa fills the thread-local state that
 * DialogosDoTrabalhador, NoTrabalhador and NoChamador read, runs the work, then clears it. Calls
 * travel through the creator's Sincroniza or, without one, through a queue that Aguarda empties.
 * Exceptions cross between the threads as exception_ptr. The order of use is Start, Aguarda, then
 * RelancaErro.
 */
#include "foundation/KovrTrabalho.h"

#include "foundation/KovrTools.h"

namespace foundation {

namespace {

// The layer Dialogos() answers on a worker's thread (empty elsewhere).
thread_local std::shared_ptr<IKovrDialogos> dialogosDaThread;
thread_local bool noTrabalhador = false;
// Filled by Executa for its own thread alone. On an asking thread that is not itself a worker it
// stays empty, so a function already sent there may call NoChamador again and runs in place
// instead of waiting for itself.
thread_local TSincronizaDialogo sincronizaDaThread;

// Every call runs on the caller's thread; what it raised is raised again on the worker.
class TDialogosSincronizados : public IKovrDialogos {
  public:
    TDialogosSincronizados(std::shared_ptr<IKovrDialogos> Base, TSincronizaDialogo Sincroniza)
        : base_(std::move(Base)), sincroniza_(std::move(Sincroniza)) {}

    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override {
        Chama([&] { base_->Mensagem(Legenda, Titulo, Texto, Icone); });
    }
    bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) override {
        bool r = false;
        Chama([&] { r = base_->Pergunta(Legenda, Titulo, Texto); });
        return r;
    }
    int PerguntaOpcoes(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                       const std::string& Opcao1, const std::string& Opcao2, int Padrao) override {
        // Stays the answer if the synchroniser returns without having run the call; the bool
        // methods start at false for the same reason.
        int r = mrCancel;
        Chama([&] { r = base_->PerguntaOpcoes(Legenda, Titulo, Texto, Opcao1, Opcao2, Padrao); });
        return r;
    }
    // Texto is the worker's own variable, used from the other thread. No lock is needed because
    // the worker stands still in Chama meanwhile; the other output parameters rely on the same
    // wait.
    bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                      bool Senha) override {
        bool r = false;
        Chama([&] { r = base_->InformaTexto(Titulo, Texto, Obrigatorio, Minusculas, Senha); });
        return r;
    }
    bool InformaValor(const std::string& Titulo, int Casas, Currency& Valor) override {
        bool r = false;
        Chama([&] { r = base_->InformaValor(Titulo, Casas, Valor); });
        return r;
    }
    bool AbreArquivos(const std::string& Titulo, const std::string& Filtro, const std::string& PastaInicial,
                      bool Multiplos, std::vector<std::string>& Arquivos) override {
        bool r = false;
        Chama([&] { r = base_->AbreArquivos(Titulo, Filtro, PastaInicial, Multiplos, Arquivos); });
        return r;
    }
    bool EscolhePasta(const std::string& Titulo, const std::string& PastaInicial, std::string& Pasta) override {
        bool r = false;
        Chama([&] { r = base_->EscolhePasta(Titulo, PastaInicial, Pasta); });
        return r;
    }
    void AbreURL(const std::string& URL) override {
        Chama([&] { base_->AbreURL(URL); });
    }
    std::string TextoClipboard() override {
        std::string r;
        Chama([&] { r = base_->TextoClipboard(); });
        return r;
    }
    void CopiaClipboard(const std::string& Texto) override {
        Chama([&] { base_->CopiaClipboard(Texto); });
    }
    std::string TextoControle(QWidget* Controle) override {
        std::string r;
        Chama([&] { r = base_->TextoControle(Controle); });
        return r;
    }
    void AplicaEstilo(QWidget* Controle) override {
        Chama([&] { base_->AplicaEstilo(Controle); });
    }
    void AbreTela(int Pagina, int ID, TAcao Acao) override {
        Chama([&] { base_->AbreTela(Pagina, ID, Acao); });
    }
    void MostraCarregando(bool Mostrar, const std::string& Texto) override {
        Chama([&] { base_->MostraCarregando(Mostrar, Texto); });
    }
    void MostraDetalhe(const std::string& Texto) override {
        Chama([&] { base_->MostraDetalhe(Texto); });
    }
    // Already outside the caller's thread, under its busy panel.
    void ExecutaOcupado(const std::string&, const std::function<void()>& Trabalho) override { Trabalho(); }

  private:
    // The exception is caught inside the function sent, so it does not unwind through the
    // synchroniser, and is raised again here once that returned. The lambdas hold references to
    // this stack frame, so Sincroniza must not return before f has run.
    void Chama(const std::function<void()>& f) {
        std::exception_ptr erro;
        sincroniza_([&] {
            try {
                f();
            } catch (...) {
                erro = std::current_exception();
            }
        });
        if (erro) std::rethrow_exception(erro);
    }
    std::shared_ptr<IKovrDialogos> base_;
    TSincronizaDialogo sincroniza_;
};

}  // namespace

// Base must not be null by the time a dialog is asked for: the forwarding methods use it
// unchecked.
std::shared_ptr<IKovrDialogos> DialogosSincronizados(std::shared_ptr<IKovrDialogos> Base,
                                                     TSincronizaDialogo Sincroniza) {
    return std::make_shared<TDialogosSincronizados>(std::move(Base), std::move(Sincroniza));
}

std::shared_ptr<IKovrDialogos> DialogosDoTrabalhador() { return dialogosDaThread; }

bool NoTrabalhador() { return noTrabalhador; }

void NoChamador(const std::function<void()>& f) {
    if (!sincronizaDaThread) {
        f();
        return;
    }
    std::exception_ptr erro;
    sincronizaDaThread([&] {
        try {
            f();
        } catch (...) {
            erro = std::current_exception();
        }
    });
    if (erro) std::rethrow_exception(erro);
}

TTrabalhoTroca::TTrabalhoTroca(std::function<void()> Trabalho, std::shared_ptr<IKovrDialogos> Dialogos,
                               TSincronizaDialogo Sincroniza, std::function<void()> AoTerminar)
    : trabalho_(std::move(Trabalho)),
      dialogos_(std::move(Dialogos)),
      sincroniza_(std::move(Sincroniza)),
      aoTerminar_(std::move(AoTerminar)) {
    // With the creator's own Sincroniza, fila_ stays false and the queue, its counters and
    // terminou_ are left unused.
    if (sincroniza_) return;
    fila_ = true;
    sincroniza_ = [this](const std::function<void()>& f) {
        std::unique_lock<std::mutex> l(m_);
        pedidos_.push_back(&f);
        // The call's ticket: the third call gets 3 and wakes when atendidos_ reaches 3. The queue
        // may hold a bare pointer to f because the worker waits here until f was served.
        const std::size_t meu = ++enviados_;
        cv_.notify_all();
        cv_.wait(l, [&] { return atendidos_ >= meu; });
    };
}

TTrabalhoTroca::~TTrabalhoTroca() { Aguarda(); }

// One object serves one run: terminou_ and erro_ are not reset, and assigning over a thread that
// is still joinable ends the program.
void TTrabalhoTroca::Start() {
    thread_ = std::thread([this] { Executa(); });
}

void TTrabalhoTroca::Aguarda() {
    // Nothing to wait for if Start was not called or the thread was already joined; a worker that
    // gets here itself must not join itself.
    if (!thread_.joinable() || thread_.get_id() == std::this_thread::get_id()) return;
    if (fila_) {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return terminou_ || !pedidos_.empty(); });
            // Woken with an empty queue means terminou_ is set, so requests still pending are
            // served before the loop ends.
            if (pedidos_.empty()) break;
            const std::function<void()>* f = pedidos_.front();
            pedidos_.pop_front();
            // Released while f runs, since a dialog may stay open long; atendidos_ rises only
            // afterwards, which is what lets the worker go on.
            l.unlock();
            (*f)();  // Chama and NoChamador catch what it raises
            l.lock();
            ++atendidos_;
            cv_.notify_all();
        }
    }
    thread_.join();
}

void TTrabalhoTroca::Executa() {
    noTrabalhador = true;
    sincronizaDaThread = sincroniza_;
    dialogosDaThread = sincroniza_ ? DialogosSincronizados(dialogos_, sincroniza_) : dialogos_;
    try {
        trabalho_();
    } catch (...) {
        erro_ = std::current_exception();
    }
    dialogosDaThread.reset();
    sincronizaDaThread = nullptr;
    noTrabalhador = false;
    if (fila_) {
        std::lock_guard<std::mutex> l(m_);
        // Set under the mutex so that Aguarda cannot miss it between testing its condition and
        // going to sleep.
        terminou_ = true;
        cv_.notify_all();
    }
    // Runs after the thread-local state was cleared, so NoTrabalhador() is already false here. It
    // must not throw: it stands outside the try, and an exception leaving a thread's function ends
    // the program.
    if (aoTerminar_) aoTerminar_();
}

// Call it after Aguarda: the join is what makes the worker's write to erro_ visible here. Does
// nothing if the work ended without an exception.
void TTrabalhoTroca::RelancaErro() {
    if (erro_) std::rethrow_exception(erro_);
}

}  // namespace foundation
