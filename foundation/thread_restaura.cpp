/*
 * Restores a backup file into a separate database file on a worker thread. Start launches Executa,
 * which runs the restore, then shows the success or error dialog and fires OnTerminate, both
 * through Sync. The database in use is not switched; the success message explains how to swap the
 * files by hand.
 */
#include "foundation/thread_restaura.h"

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"

namespace foundation {

std::string MensagemRestauro(const std::string& Destino, const std::string& BancoAtual) {
    std::string t = "Backup restaurado com sucesso.\r\rO banco restaurado foi gravado no arquivo:\r" + Destino + "\r\r";
    // BancoAtual arrives empty when there is no Config, so the path line is dropped.
    t += BancoAtual.empty() ? std::string("O sistema continua usando o banco atual.")
                            : "O sistema continua usando o banco atual:\r" + BancoAtual;
    t += "\r\rPara trabalhar com o banco restaurado: feche o sistema, guarde uma cópia do banco atual e "
         "coloque o arquivo restaurado no lugar dele (ou indique-o em \"Local Banco\" no Config.ini da pasta de "
         "dados); depois abra o sistema de novo.";
    return t;
}

// The worker captures this, so it must end before the members go away.
TRestauraThread::~TRestauraThread() { Aguarda(); }

// Set Arquivo, Destino, Janela, Sincroniza and OnTerminate first: the worker reads them without a
// lock.
void TRestauraThread::Start() {
    thread_ = std::thread([this] { Executa(); });
}

void TRestauraThread::Aguarda() {
    // With Sincroniza empty, OnTerminate runs on the worker; a thread joining itself would fail,
    // hence the id check.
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
            if (Kovr) Kovr->Sucesso(MensagemRestauro(Destino, Config ? Config->GetLocalBancoCompleto() : ""));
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
    // Set before OnTerminate, so the handler already finds the work marked as ended, after success
    // or failure alike.
    terminado_ = true;
    if (OnTerminate) Sync([this] { OnTerminate(*this); });
}

}  // namespace foundation
