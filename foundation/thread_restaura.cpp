#include "foundation/thread_restaura.h"

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"

namespace foundation {

TRestauraThread::~TRestauraThread() { Aguarda(); }

void TRestauraThread::Start() {
    thread_ = std::thread([this] { Executa(); });
}

void TRestauraThread::Aguarda() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TRestauraThread::Sync(const std::function<void()>& f) {
    if (Sincroniza)
        Sincroniza(f);
    else
        f();
}

void TRestauraThread::Executa() {
    auto progresso = std::make_shared<TKovrProgressoUI>(Sincroniza, Janela);
    try {
        TKovrDB db;
        db.Progresso = progresso;
        progresso->Atualiza(2, 1, "Restaurando Backup...", "Executando o gbak, aguarde...");
        db.Restaura(Arquivo, Destino);
        progresso->Atualiza(2, 2, "Restaurando Backup...", "Concluído!");
        Sucesso = true;
        Sync([this] {
            if (Kovr) Kovr->Sucesso("Restore realizado com sucesso!\rBanco gerado em: " + Destino);
        });
    } catch (const std::exception& e) {
        Sucesso = false;
        MensagemErro = e.what();
        Sync([this] {
            const std::string titulo = platform::CabecalhoErro("TRestauraThread", "onSyncErro", "97");
            const std::string texto = "Erro ao restaurar o backup!\rErro: " + MensagemErro;
            if (Kovr)
                Kovr->Erro(titulo, texto);
            else
                Dialogos()->Mensagem("Erro:", titulo, texto, TIconeDialogo::Erro);
        });
    }
    terminado_ = true;
    if (OnTerminate) Sync([this] { OnTerminate(*this); });
}

}  // namespace foundation
