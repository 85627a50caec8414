#pragma once
// The data-access object of table NFSE_ITENS, the service lines of a stored note. Every
// change of the lines recomputes, in the same transaction, the note's totals and service
// codes, so VALOR_SERVICO, DESCONTO_INCOND, CTRIB_NAC, CTRIB_MUN and CNBS always follow
// the lines.
#include <memory>
#include <string>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TKovrDB;

class TNFSeItemModel final : public INFSeItemModel {
  public:
    bool adiciona(std::int32_t IdNFSe, std::int32_t IdServico, const std::string& Descricao, Currency Quantidade,
                  Currency ValorUnitario, Currency Desconto) override;
    bool remove(std::int32_t IdItem) override;
    bool importa(std::int32_t IdNFSe, const std::string& Descricao, const std::string& CTribNac, Currency Quantidade,
                 Currency ValorUnitario, Currency Desconto) override;
    std::string descricaoItens(std::int32_t IdNFSe, const std::string& Discriminacao) override;
    void get(TKovrTabela& Dados, std::int32_t IdNFSe) override;

  private:
    static void CabecalhoServico(const TKovrTabela& Itens, std::string& Texto);
};

// Recomputes the note's totals and codes from its lines inside the caller's transaction.
void AtualizarTotais(TKovrDB& DB, std::int32_t IdNFSe);
// Inserts one imported line inside the caller's transaction (nothing is committed).
void InsereItemImportado(TKovrDB& DB, std::int32_t IdNFSe, const std::string& Descricao, const std::string& CTribNac,
                         Currency Quantidade, Currency ValorUnitario, Currency Desconto);

}  // namespace foundation
