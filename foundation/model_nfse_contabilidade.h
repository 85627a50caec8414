#pragma once
// What the monthly send to the accountant needs of the notes: the month's notes that are
// not final yet, and the month's XML files with the report lines.
#include <string>
#include <vector>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TNFSeContabilidadeModel final : public INFSeContabilidadeModel {
  public:
    void pendencias(TKovrTabela& Dados, TDateTime Data) override;
    int gravaArquivos(const std::string& Pasta, std::vector<std::string>* Linhas, TDateTime Data, int& SemXml) override;
};

// Header line of the report (13 columns separated by ';').
extern const char* const CabecalhoRelatorioContabilidade;

}  // namespace foundation
