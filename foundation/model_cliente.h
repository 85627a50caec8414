#pragma once
// The data-access object of table CLIENTES: list, load, count, duplicate checks and
// insert, update (with the optimistic check on VERSAO), deactivate and reactivate.
// Clients are never deleted.
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TClienteModel final : public IClienteModel {
  public:
    bool existeValor(const std::string& Coluna, const std::string& Valor) override;
    bool existeDoc() override;
    int quantidade() override;
    bool salvar(std::int32_t& ID) override;
    bool salvar() override;
    std::shared_ptr<ICliente> find(std::int32_t ID) override;
    IClienteModel& busca(const std::string& Texto) override;
    IClienteModel& acao(TAcao Acao) override;
    IClienteModel& entidade(std::shared_ptr<ICliente> Cliente) override;
    IClienteModel& ordem(const std::vector<std::string>& Colunas) override;
    void get(TKovrTabela& Dados, const std::vector<std::string>& Colunas) override;

  private:
    std::string busca_;
    TAcao acao_ = TAcao::Nenhuma;
    std::shared_ptr<ICliente> entidade_;
    std::vector<std::string> ordem_{"RAZAO", "FANTASIA"};
};

}  // namespace foundation
