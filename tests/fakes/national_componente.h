// The NFS-e component as the program configures it for the national layout, pointed at
// the local stand-in of the national API: the services file beside the program (in the
// given folder) holds every address of both environments at the stand-in, the company's
// test certificate signs and identifies, the test CA is the only one trusted for HTTPS,
// and the provider's schema folder holds the service's official schemas of the environment
// (../shared: 1.01/ for production, 1.01-producao-restrita/ for restricted production). Header only: the
// national tests and benchmarks include it; the stand-in library does not depend on the
// component.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <tuple>

#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "tests/fakes/national_api.h"

namespace kovr_fakes {

// `versaoNTProducao` is the layout level of production ("ProVersaoNT").
inline std::string ServicosIniNacional(const NationalApi& api, const std::string& codigoMunicipio = "3304557",
                                       const std::string& versaoNTProducao = "0") {
    const std::string u = api.Url();
    std::string s = "[" + codigoMunicipio + "]\nNome=Rio de Janeiro\nUF=RJ\nProvedor=PadraoNacional\n\n";
    s += "[PadraoNacional]\nVersao=1.01\n";
    for (const auto& [amb, emissao, nt] :
         {std::tuple{"Pro", "/SefinNacional", versaoNTProducao.c_str()},
          std::tuple{"Hom", "/SefinNacional", "009.1.01"}}) {
        for (const char* k :
             {"Recepcionar", "EnviarEvento", "ConsultarNFSeRps", "ConsultarNFSePorChave", "ConsultarEvento"})
            s += std::string(amb) + k + "=" + u + emissao + "\n";
        s += std::string(amb) + "ConsultarDFe=" + u + "/contribuintes\n";
        s += std::string(amb) + "ConsultarParam=" + u + "\n" + amb + "ObterDANFSE=" + u + "\n";
        s += std::string(amb) + "LinkURL=" + u + "/ConsultaPublica/?tpc=1&chave=%CodVerif%\n";
        s += std::string(amb) + "VersaoNT=" + nt + "\n";
    }
    return s;
}

// A component in production (or restricted production) with its files under `pasta`,
// the certificates of the test PKI folder `pki` (empresa.pfx, ca.pem) and the emitter
// CNPJ 11905971000105.
inline std::unique_ptr<nfse_component::TFscNFSeX> ComponenteNacional(const NationalApi& api,
                                                                     const std::filesystem::path& pasta,
                                                                     const std::string& pki, bool producao = true,
                                                                     const std::string& versaoNTProducao = "0") {
    namespace fs = std::filesystem;
    national::RegistrarProvedorNacional();
    fs::create_directories(pasta);
    auto n = std::make_unique<nfse_component::TFscNFSeX>();
    auto& cfg = n->Configuracoes();
    cfg.Arquivos().SetPathSalvar((pasta / "trocas").string());
    cfg.Arquivos().SetPathSchemas((pasta / "schemas").string());
    cfg.Arquivos().PathGer = (pasta / "ger").string();
    cfg.Arquivos().PathNFSe = (pasta / "nfse").string();
    cfg.Arquivos().PathRPS = (pasta / "dps").string();
    cfg.Arquivos().PathCan = (pasta / "eventos").string();
    const fs::path ini = pasta / "FscNFSeXServicos.ini";
    std::ofstream(ini, std::ios::binary | std::ios::trunc) << ServicosIniNacional(api, "3304557", versaoNTProducao);
    cfg.Arquivos().SetIniServicos(ini.string());
    cfg.Geral().SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    cfg.Geral().SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    cfg.Geral().SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    cfg.Geral().Salvar = true;
    cfg.WebServices().Salvar = true;
    cfg.Certificados().SetArquivoPFX(pki + "/empresa.pfx");
    cfg.Certificados().SetSenha("senha123");
    n->SSL().ArquivoCA = pki + "/ca.pem";
    cfg.WebServices().Ambiente =
        producao ? nfse_model::TFscTipoAmbiente::taProducao : nfse_model::TFscTipoAmbiente::taHomologacao;
    cfg.WebServices().SetUF("RJ");
    cfg.WebServices().SetTimeOut(15000);
    cfg.Geral().Emitente.CNPJ = "11905971000105";
    cfg.Geral().LayoutNFSe = nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101;
    cfg.Geral().SetCodigoMunicipio(3304557);
    cfg.Geral().SetVersao(nfse_model::TVersaoNFSe::ve101);
    n->Aguardar = [](unsigned) {};
    if (auto p = n->Provider()) {
        fs::path destino = p->ObterPathSchemas();
        while (!destino.empty() && !destino.has_filename()) destino = destino.parent_path();
        fs::create_directories(destino.parent_path());
        if (!fs::exists(destino))
            fs::create_directory_symlink(
                producao ? std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01"
                         : std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01-producao-restrita",
                destino);
    }
    return n;
}

}  // namespace kovr_fakes
