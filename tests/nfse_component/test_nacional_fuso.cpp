// The DPS of the national provider, written through the component under a manual time
// zone: dhEmi carries that offset and the DPS still passes the national schema.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "apoio.h"
#include "national/PadraoNacional_Provider.h"
#include "platform/DateTime.h"
#include "platform/Process.h"
#include "tests/national/nota_completa.h"

using namespace nfse_component;
using dfe::TTimeZoneConf;

namespace {

// Generates a DPS through the real national provider under a manual time zone, then has xmllint
// validate the written file against the national schema. A malformed zone must raise and leave the
// note without XML. No transport is supplied, as the tests stop at generation. Provider
// registration and time zone are process-wide, so the fixture sets them up and undoes them around
// each test.
const std::string kSchema = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/DPS_v1.01.xsd";

// The folder is created on demand; an existing one is not an error, so repeated runs can share it.
std::filesystem::path PastaArtefatos() {
    auto p = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "nfse_component";
    std::filesystem::create_directories(p);
    return p;
}

class NacionalFuso : public ::testing::Test {
  protected:
    void SetUp() override {
        // Registration comes before the municipality is set and the provider requested, otherwise
        // there would be no national provider to find.
        national::RegistrarProvedorNacional();
        c = teste::CriarComponente(pasta.caminho, "", nullptr);
        teste::DefinirProducao(*c, true);
        c->Configuracoes().Geral().SetCodigoMunicipio(3304557);
        ASSERT_NE(c->Provider(), nullptr);
    }
    void TearDown() override {
        platform::DefinirFusoHorario(platform::TModoFusoHorario::tzSistema);
        // The registry outlives the component, so the entry is overwritten with null to keep the
        // national provider from reaching tests that register their own.
        TFscNFSeXProviderManager::RegistrarProvedor(nfse_model::TnfseProvedor::proPadraoNacional, nullptr);
    }
    teste::PastaTemporaria pasta;
    std::unique_ptr<TFscNFSeX> c;
};

TEST_F(NacionalFuso, DhEmiComOFusoManualValidoNoSchema) {
    auto& tz = c->Configuracoes().WebServices().TimeZoneConf;
    tz.Modo = TTimeZoneConf::tzManual;
    tz.TimeZoneStr = "-02:00";
    auto& nota = c->NotasFiscais().New();
    national::teste::PreencherNota(nota.NFSe, false);

    const std::string xml = nota.GerarXML();
    // The offset is appended to the note's local time without shifting it: 14:30:00 stays 14:30:00
    // and gains -02:00.
    EXPECT_NE(xml.find("<dhEmi>2026-12-10T14:30:00-02:00</dhEmi>"), std::string::npos) << xml;

    const auto arquivo = PastaArtefatos() / "dps-fuso-manual.xml";
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before xmllint opens it. Binary mode keeps the bytes as generated.
    std::ofstream(arquivo, std::ios::binary) << xml;
    platform::ProcessRequest req;
    req.programa = "xmllint";
    // With --nonet xmllint fetches nothing from the network, so whatever the schema includes has
    // to be found locally.
    req.argumentos = {"--noout", "--nonet", "--schema", kSchema, arquivo.string()};
    const auto r = platform::RunProcess(req);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
}

TEST_F(NacionalFuso, FusoInvalidoNaoGeraDPS) {
    auto& tz = c->Configuracoes().WebServices().TimeZoneConf;
    tz.Modo = TTimeZoneConf::tzManual;
    tz.TimeZoneStr = "-2";
    auto& nota = c->NotasFiscais().New();
    national::teste::PreencherNota(nota.NFSe, false);
    EXPECT_THROW(nota.GerarXML(), platform::EFscException);
    EXPECT_TRUE(nota.XmlRps.empty());
}

}  // namespace
