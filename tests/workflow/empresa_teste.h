// The company of the workflow tests and benchmarks in the working folder: a fresh
// Firebird database with the program's schema, the settings of the test PKI's company
// (Rio de Janeiro, production, the A1 file and its password), the national provider and
// the workflow's tool objects registered, the test CA trusted for TLS. No test framework:
// the benchmarks use it too.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrInterfaceModel.h"
#include "national/PadraoNacional_Provider.h"
#include "platform/Money.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrServicosExternos.h"

namespace empresa_teste {

inline constexpr const char* CNPJEmpresa = "11905971000105";
inline constexpr int CodMunicEmpresa = 3304557;

// The settings of the test PKI's company: Rio de Janeiro, production, the A1 file and its
// password.
inline void DadosDaEmpresa(foundation::IConfig& c, const std::string& pki) {
    c.SetCNPJ(CNPJEmpresa);
    c.SetRazao("EMPRESA TESTE LTDA");
    c.SetFantasia("KOVRINEX TESTE");
    c.SetLogradouro("RUA DA ASSEMBLEIA");
    c.SetNumero("10");
    c.SetComplemento("SALA 201");
    c.SetBairro("CENTRO");
    c.SetCEP(20011000);
    c.SetCodMunic(CodMunicEmpresa);
    c.SetMunicipio("RIO DE JANEIRO");
    c.SetUF("RJ");
    c.SetTelefone("(21) 3233-2300");
    c.SetEmail("contato@kovrinex.com.br");
    c.SetRegime(1);
    c.SetNFAmbienteProducao(true);
    c.SetNFTipoCert(0);
    c.SetNFCertificadoA1(pki + "/empresa.pfx");
    c.SetNFSenhaCert("senha123");
}

// The tests' set of the service's authorities (the stand-in's root and intermediate, as the
// program ships the real ones) as the data folder's set, in the working folder.
inline void InstalaAutoridadesDoServico(const std::string& pki) {
    namespace fs = std::filesystem;
    fs::create_directories("data");
    fs::copy_file(pki + "/autoridades-sefin.pem", "data/autoridades_nfse.pem", fs::copy_options::overwrite_existing);
}

inline void PreparaEmpresa(const std::string& pki) {
    foundation::PreparaAmbienteFirebird();
    foundation::Config = std::make_shared<foundation::TConfig>();
    {
        foundation::TKovrDB db;
        db.CriarBanco();
        db.VersaoFirebird();
    }
    auto& c = *foundation::Config;
    c.CarregaConfig();
    DadosDaEmpresa(c, pki);
    national::RegistrarProvedorNacional();
    workflow::RegistraFerramentas();
    InstalaAutoridadesDoServico(pki);
    workflow::TServicosExternos s;
    s.ArquivoCA = pki + "/ca.pem";
    // The lookups' stand-ins are local: their answers come, only later on a busy machine. The
    // limit is there for a stand-in stuck for good; a case about a late answer sets its own.
    s.TimeoutConsultaMs = 120000;
    workflow::DefineServicosExternos(s);
}

// A service of the items (one row); its ID.
inline std::int32_t ServicoDosItens() {
    foundation::TKovrDB db;
    db.ExecuteSQL(
        "INSERT INTO SERVICOS (DESCRICAO, CTRIB_NAC, CTRIB_MUN, CNBS, ATIVO) "
        "VALUES ('SUPORTE', '010101', '001', '115021000', TRUE)",
        true);
    db.OpenSQL("SELECT MAX(ID) FROM SERVICOS");
    return db.Query().Field(0).AsInteger();
}

// A note saved through the models, with one item of the service and its DPS number
// reserved, read back; empty when a step failed.
inline std::shared_ptr<foundation::INFSe> NotaGravada(std::int32_t servico) {
    auto m = foundation::CriaNFSeModel();
    auto n = m->novo();
    n->SetDiscriminacao("SUPORTE MENSAL");
    std::int32_t id = 0;
    if (!m->acao(foundation::TAcao::Incluir).entidade(n).salvar(id)) return nullptr;
    if (!foundation::CriaNFSeItemModel()->adiciona(id, servico, "SUPORTE", platform::Currency::FromInt(3),
                                                   platform::Currency::FromInt(500), platform::Currency()))
        return nullptr;
    if (!foundation::CriaNFSeModel()->reservaDPS(id)) return nullptr;
    return foundation::CriaNFSeModel()->find(id);
}

}  // namespace empresa_teste
