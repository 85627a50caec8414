// The NFS-e component under the national layout, as the fuzz targets of the national
// reader, the services INI and the national API replies use it.
#pragma once

#include <memory>
#include <string>

#include "apoio_fuzz.h"
#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"

namespace kovr_fuzz {

// A component of the national layout for Rio de Janeiro, reading the services INI from
// `ini` (the embedded one when that file does not exist), saving no files.
inline std::unique_ptr<nfse_component::TFscNFSeX> ComponenteNacional(const std::string& ini = {}) {
    national::RegistrarProvedorNacional();
    auto c = std::make_unique<nfse_component::TFscNFSeX>();
    auto& cfg = c->Configuracoes();
    cfg.Arquivos().SetPathSalvar((Pasta() / "docs").string());
    cfg.Arquivos().PathGer = (Pasta() / "ger").string();
    cfg.Arquivos().Salvar = false;
    cfg.WebServices().Salvar = false;
    cfg.Geral().Salvar = false;
    cfg.Arquivos().SetIniServicos(ini.empty() ? (Pasta() / "sem-servicos.ini").string() : ini);
    cfg.Geral().LayoutNFSe = nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101;
    cfg.Geral().Emitente.CNPJ = "11.222.333/0001-81";
    cfg.WebServices().Ambiente = nfse_model::TFscTipoAmbiente::taProducao;
    c->Aguardar = [](unsigned) {};
    cfg.Geral().SetCodigoMunicipio(3304557);
    return c;
}

}  // namespace kovr_fuzz
