/*
 * Builds the headers, warnings and exceptions of the models and closes their saves, committing a
 * write or undoing an update that matched nothing.
 */
#include "foundation/model_mensagens.h"

#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"

namespace foundation {

std::string TMensagensModelo::Cabecalho(const char* metodo, int linha) const {
    return platform::CabecalhoErro(classe_, metodo, linha);
}

void TMensagensModelo::Aviso(const std::string& titulo, const std::string& texto) const {
    Dialogos()->Mensagem("Aviso:", titulo, texto, TIconeDialogo::Aviso);
}

void TMensagensModelo::Falha(const char* metodo, int linha, const std::string& frase,
                             const std::exception& causa) const {
    throw platform::EFscException(platform::MensagemErro(Cabecalho(metodo, linha), frase, causa.what()));
}

bool TMensagensModelo::TerminaGravacao(TKovrDB& db, bool inclusao, std::int32_t& ID, const std::string& titulo,
                                       const std::string& texto) const {
    auto& q = db.Query();
    std::int64_t linhas = q.ExecSQL();
    if (inclusao) {
        // Read before Close, while the row returned by the insert is still at hand.
        ID = q.FieldByName("ID").AsInteger();
    } else if (linhas == 0) {
        q.Close();
        // Rolled back before the dialog opens, so no transaction is held while the user reads the
        // warning.
        db.Conexao().Rollback();
        Aviso(titulo, texto);
        return false;
    }
    q.Close();
    db.Conexao().Commit();
    return true;
}

}  // namespace foundation
