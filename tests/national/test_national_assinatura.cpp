// The full note's DPS in both layouts and the cancellation request, signed with the
// company's test certificate and checked by tools no one here wrote: xmlsec1 verifies
// each signature against the test CA, xmllint validates against the official schemas.
// The signed files stay under the artifacts folder with the CA beside them.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "ferramentas_teste.h"

#include "dfe/FscDFeSSL.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

using namespace nfse_model;
namespace fs = std::filesystem;

const std::string kPki = NATIONAL_PKI_DIR;
const std::string kSchemas = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/";

using kovr_teste::PastaArtefatos;
using kovr_teste::Rodar;
void Gravar(const fs::path& arquivo, const std::string& texto) { kovr_teste::GravarArquivo(arquivo, texto); }

// xmlsec1 with the test CA as the only trust, the identifier attribute declared on `elemento`.
platform::ProcessResult Xmlsec1(const fs::path& arquivo, const std::string& elemento) {
    return Rodar("xmlsec1",
                 {"--verify", "--trusted-pem", kPki + "/ca.pem", "--id-attr:Id", elemento, arquivo.string()});
}

// The schemas the program installs for restricted production: the official 1.01 set with the
// NT 009 layout's changes.
const std::string kSchemasNT009 = std::string(KOVR_SOURCE_DIR) + "/resources/schemas/nfse-nacional/1.01-nt009/";

platform::ProcessResult Xmllint(const fs::path& arquivo, const std::string& schema,
                                const std::string& pasta = kSchemas) {
    return Rodar("xmllint", {"--noout", "--nonet", "--schema", pasta + schema, arquivo.string()});
}

class Assinatura : public ::testing::Test {
  protected:
    void SetUp() override {
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.SetArquivoPFX(kPki + "/empresa.pfx");
        ssl.SetSenha("senha123");
        ssl.CarregarCertificado();
    }
    dfe::TDFeSSL ssl;
};

struct CasoDPS {
    const char* nome;
    TFscTipoAmbiente ambiente;
    bool nt009;
    // Where its schemas are: the NT 009 layout has elements the official 1.01 schemas do not
    // know, and is checked against the program's NT 009 set.
    const std::string* esquemas;
};

class AssinaDPS : public Assinatura, public ::testing::WithParamInterface<CasoDPS> {};

TEST_P(AssinaDPS, Xmlsec1VerificaEXmllintValida) {
    const CasoDPS& c = GetParam();
    TNFSe nota;
    national::teste::PreencherNota(nota, c.nt009);
    national::TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &nota;
    w.Ambiente = c.ambiente;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = TVersaoNFSe::ve101;
    ASSERT_TRUE(w.GerarXml());
    const std::string dps = w.Documento().SalvarEmTexto();
    const std::string assinado = ssl.Assinar(dps, "DPS", "infDPS", "", "", "", "Id");

    EXPECT_EQ(assinado.find('\n'), std::string::npos);
    EXPECT_NE(assinado.find("<Reference URI=\"#" + nota.InfID.ID + "\">"), std::string::npos);
    const std::string fim = "</Signature></DPS>";
    ASSERT_GE(assinado.size(), fim.size());
    EXPECT_EQ(assinado.substr(assinado.size() - fim.size()), fim);

    const fs::path arquivo = PastaArtefatos() / (std::string(c.nome) + "-dps-signed.xml");
    Gravar(arquivo, assinado);
    auto v = Xmlsec1(arquivo, "infDPS");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    EXPECT_NE(v.saida.find("OK"), std::string::npos) << v.saida;
    auto s = Xmllint(arquivo, "DPS_v1.01.xsd", *c.esquemas);
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // One changed value inside infDPS and the signature no longer holds.
    std::string alterado = assinado;
    const auto p = alterado.find("<vServ>10000.00</vServ>");
    ASSERT_NE(p, std::string::npos);
    alterado.replace(p, 23, "<vServ>10001.00</vServ>");
    const fs::path arquivoAlterado = PastaArtefatos() / (std::string(c.nome) + "-dps-alterado.xml.txt");
    Gravar(arquivoAlterado, alterado);
    EXPECT_NE(Xmlsec1(arquivoAlterado, "infDPS").codigoSaida, 0);
    fs::remove(arquivoAlterado);
}

INSTANTIATE_TEST_SUITE_P(Leiautes, AssinaDPS,
                         ::testing::Values(CasoDPS{"producao", TFscTipoAmbiente::taProducao, false, &kSchemas},
                                           CasoDPS{"producao-restrita", TFscTipoAmbiente::taHomologacao, true,
                                                   &kSchemasNT009}),
                         [](const auto& i) { return std::string(i.param.nt009 ? "ProducaoRestrita" : "Producao"); });

TEST_F(Assinatura, PedidoDeCancelamentoVerificaEValida) {
    national::TDadosPedRegEvento d;
    d.tpAmb = 1;
    d.verAplic = "Kovrinex 1.0";
    d.dhEvento = platform::EncodeDateTime(2026, 12, 11, 9, 15, 0);
    d.documentoAutor = "11905971000105";
    d.chNFSe = "33045572211905971000105000000000014625124504258429";
    d.tpEvento = TtpEvento::teCancelamento;
    d.cMotivo = 1;
    d.xMotivo = "Erro na emissao & no valor";
    const std::string pedido = national::GerarPedRegEvento(d);
    const std::string assinado = ssl.Assinar(pedido, "pedRegEvento", "infPedReg", "", "", "", "Id");
    EXPECT_NE(assinado.find("<Reference URI=\"#PRE" + national::IdPedRegEvento(d) + "\">"), std::string::npos);

    const fs::path arquivo = PastaArtefatos() / "cancelamento-pedRegEvento-signed.xml";
    Gravar(arquivo, assinado);
    auto v = Xmlsec1(arquivo, "infPedReg");
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    auto s = Xmllint(arquivo, "pedRegEvento_v1.01.xsd");
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // A certificate from an authority the verifier does not trust is refused.
    auto r = Rodar("xmlsec1",
                   {"--verify", "--trusted-pem", kPki + "/ca2.pem", "--id-attr:Id", "infPedReg", arquivo.string()});
    EXPECT_NE(r.codigoSaida, 0) << r.saida;
}

}  // namespace
