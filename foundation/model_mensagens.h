// Messages shared by the data-access models: the "class - method: Linha: n" header, the
// warning dialog and the exception that carries the cause of a failed database step, and
// the run of such a step.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

#include "foundation/KovrDB.h"

namespace foundation {

class TMensagensModelo {
  public:
    explicit constexpr TMensagensModelo(const char* classe) : classe_(classe) {}

    std::string Cabecalho(const char* metodo, int linha) const;
    // "Aviso:" dialog with the given title and text.
    void Aviso(const std::string& titulo, const std::string& texto) const;
    // Raises the platform exception: header, the model's own sentence and the cause.
    [[noreturn]] void Falha(const char* metodo, int linha, const std::string& frase, const std::exception& causa) const;

    // One database step: Bloco(db) on a new database object, in its transaction, answering
    // what the block answers. When the block raises, what it did is rolled back and
    // Falha(causa) answers or raises in its place; a rollback that fails raises its own
    // error instead (TTransacao::TModo::Levanta).
    template <class FalhaDoBloco, class Bloco>
    auto NoBanco(FalhaDoBloco&& F, Bloco&& B) const {
        TKovrDB db;
        TTransacao transacao(db.Conexao(), TTransacao::TModo::Levanta);
        return transacao.Executa([&] { return B(db); }, std::forward<FalhaDoBloco>(F));
    }
    // The end of a save in its step: runs the statement of db's query. An insert hands back
    // the new row's ID (the statement returns it); an update that found no row is rolled
    // back, warned about (Aviso with titulo and texto) and answers false; otherwise the
    // step is committed and answers true.
    bool TerminaGravacao(TKovrDB& db, bool inclusao, std::int32_t& ID, const std::string& titulo,
                         const std::string& texto) const;
    // The same, the block's failure raised as Falha(metodo, linha, frase, causa).
    template <class Bloco>
    auto NoBanco(const char* metodo, int linha, const std::string& frase, Bloco&& B) const {
        return NoBanco([&](const std::exception& e) { Falha(metodo, linha, frase, e); }, std::forward<Bloco>(B));
    }

  private:
    const char* classe_;
};

}  // namespace foundation
