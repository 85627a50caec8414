#pragma once
// The log of the monthly sends to the accountant (table NF_CONTABILIDADE).
#include <string>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TNFContabilidadeModel final : public INFContabilidadeModel {
  public:
    bool ultimoEnvio(int Modelo, TDateTime Data, TDateTime& DataHora) override;
    bool registra(int Modelo, int Quantidade, TDateTime Data, bool Possui, bool Automatico, int Meio,
                  const std::string& Destino) override;
    void get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) override;
    bool excluir(std::int32_t ID) override;
};

}  // namespace foundation
