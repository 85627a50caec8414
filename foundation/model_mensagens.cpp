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

}  // namespace foundation
