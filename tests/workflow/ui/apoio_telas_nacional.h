// The note's road through the screens against the national API's stand-in: the stand-in, the
// services file pointing at it, the schemas, and a service a DPS can carry.
#pragma once

#include <memory>
#include <string>

#include "apoio_telas_nfse.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

namespace apoio_telas_nfse {

class TelasNacional : public Telas {
  protected:
    std::unique_ptr<kovr_fakes::NationalApi> api_;
    int servico = 0;  // with its municipal tax code and NBS given, so a note of it goes through Transmitir

    void PreparaEmissaoNacional() {
        api_ = std::make_unique<kovr_fakes::NationalApi>(kovr_fakes::ConfigDoPki(apoio_workflow::kPki));
        apoio_workflow::Gravar("FscNFSeXServicos.ini",
                               kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa)));
        InstalaSchemas();
        servico = NovoServico("DESENVOLVIMENTO DE SISTEMAS", "010101", Currency::FromInt(1500));
        TKovrDB db;
        db.ExecuteSQL(
            "UPDATE SERVICOS SET CTRIB_MUN = '001', CNBS = '115021000' WHERE ID = " + std::to_string(servico), true);
    }
};

}  // namespace apoio_telas_nfse
