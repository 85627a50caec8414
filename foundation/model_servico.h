#pragma once
// The data-access object of table SERVICOS and of the national service list
// (LISTA_SERVICOS): list, load, search the official list, insert, update and deactivate
// with the service-code rules of the national layout. Services are never deleted.
#include <memory>
#include <string>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TServicoModel final : public IServicoModel {
  public:
    IServicoModel& acao(TAcao Acao) override;
    IServicoModel& entidade(std::shared_ptr<IServico> Servico) override;
    bool salvar(std::int32_t& ID) override;
    bool salvar() override;
    std::shared_ptr<IServico> find(std::int32_t ID) override;
    void get(TKovrTabela& Dados) override;
    void listaOficial(TKovrTabela& Dados, const std::string& Busca) override;
    std::string descricaoOficial(const std::string& Codigo) override;
    std::string foraDaLista() override;

    // Another active service (not ID) uses the national code.
    bool codigoCadastrado(const std::string& Codigo, std::int32_t ID);
    // The official list is missing or empty.
    bool listaVazia();

  private:
    TAcao acao_ = TAcao::Nenhuma;
    std::shared_ptr<IServico> entidade_;
};

}  // namespace foundation
