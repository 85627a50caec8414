// A note end to end with the company's certificate on a token (A3): the NFS-e component set
// for the certificate store (cryWinCrypt) and its HTTP client (httpWinHttp) with the serial
// number finds the certificate on a SoftHSM2 token, signs the DPS there, talks TLS to the
// local stand-in of the national API with the token's key, and the note comes back
// authorised; its cancellation goes the same way.
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "ferramentas_teste.h"
#include "tests/dfe/token_teste.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

#include "nfse_component/FscNFSeX.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace nfse_model;
using namespace nfse_component;
using kovr_fakes::NationalApi;
namespace fs = std::filesystem;

const std::string kPki = NATIONAL_PKI_DIR;

std::string Erros(const TNFSeEventoCollection& lista) {
    std::string r;
    for (int i = 0; i < lista.Count(); ++i)
        r += lista.Items(i).Codigo + " - " + lista.Items(i).Descricao + " (" + lista.Items(i).Complemento + ")\n";
    return r;
}

std::string SerieEmpresa() {
    const auto s = kovr_teste::Rodar("openssl", {"x509", "-in", kPki + "/empresa.pem", "-noout", "-serial"}).saida;
    return platform::Trim(s.substr(s.find('=') + 1));
}

// The component of the national tests, set for the certificate store and its HTTP client with
// the company's certificate on the SoftHSM2 token.
std::unique_ptr<TFscNFSeX> ComponenteToken(const NationalApi& api, const std::string& nome, const std::string& pin) {
    const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "national" / nome;
    fs::remove_all(pasta);
    auto c = kovr_fakes::ComponenteNacional(api, pasta, kPki);
    auto& cfg = c->Configuracoes();
    cfg.Geral().SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
    cfg.Geral().SetSSLHttpLib(dfe::TSSLHttpLib::httpWinHttp);
    cfg.Certificados().SetArquivoPFX("");
    cfg.Certificados().SetNumeroSerie(SerieEmpresa());
    cfg.Certificados().SetSenha(pin);
    cfg.Certificados().SetModulosPKCS11(dfe_test::kModuloSoftHSM);
    c->NotasFiscais().Clear();
    auto& nota = c->NotasFiscais().New();
    national::teste::PreencherNota(nota.NFSe, false);
    nota.NFSe.IdentificacaoRps.Numero = "4321";
    return c;
}

TEST(PontaToken, EmiteECancelaComOCertificadoDoToken) {
    platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
    dfe_test::TokenTeste token(kPki);
    token.Importar("empresa");
    const std::string serie = SerieEmpresa();
    auto api = std::make_unique<NationalApi>(kovr_fakes::ConfigDoPki(kPki));
    auto c = ComponenteToken(*api, "token", dfe_test::kPINToken);
    c->Emitir("1", TmodoEnvio::meUnitario, false);
    const auto& e = c->WebServices.Emite;
    ASSERT_TRUE(e.Sucesso) << Erros(e.Erros);
    EXPECT_EQ(c->SSL().DadosCertificado().Tipo, dfe::TTipoCertificado::tcA3);
    EXPECT_EQ(c->SSL().DadosCertificado().NumeroSerie, serie);
    ASSERT_EQ(api->Emitidas().size(), 1u);
    const std::string chave = api->Emitidas()[0].chave;
    EXPECT_EQ(e.ChaveAcesso, chave);
    EXPECT_EQ(e.NumeroNota, "1");
    // The service checked the body, the DPS's signature (made on the token) and its schema, and
    // saw the token's certificate in the TLS handshake.
    auto rec = api->Recebidas();
    ASSERT_EQ(rec.size(), 1u);
    EXPECT_TRUE(rec[0].falhas.empty()) << rec[0].falhas.front();
    EXPECT_NE(rec[0].http.clientSubject.find("EMPRESA TESTE LTDA"), std::string::npos);
    EXPECT_EQ(rec[0].http.Header("User-Agent"), "WinHTTP Fsc/1.0");
    EXPECT_EQ(dfe::ListaSeriesComPIN(), serie + ",");

    TInfEvento ev;
    ev.pedRegEvento.chNFSe = chave;
    ev.pedRegEvento.tpEvento = TtpEvento::teCancelamento;
    ev.pedRegEvento.cMotivo = 1;
    ev.pedRegEvento.xMotivo = "Erro na emissão";
    ev.pedRegEvento.verAplic = "Kovrinex 1.0";
    ev.pedRegEvento.nPedRegEvento = 1;
    c->EnviarEvento(ev);
    const auto& r = c->WebServices.EnviarEvento;
    ASSERT_TRUE(r.Sucesso) << Erros(r.Erros);
    EXPECT_TRUE(r.Cancelada);
    rec = api->Recebidas();
    EXPECT_TRUE(rec.back().falhas.empty()) << rec.back().falhas.front();
    EXPECT_TRUE(api->Emitidas()[0].cancelada);

    c.reset();
    EXPECT_EQ(dfe::ListaSeriesComPIN(), "");
    api.reset();
    platform::SetClock(nullptr);
}

TEST(PontaToken, PINErradoNadaEnvia) {
    dfe_test::TokenTeste token(kPki);
    token.Importar("empresa");
    auto api = std::make_unique<NationalApi>(kovr_fakes::ConfigDoPki(kPki));
    auto c = ComponenteToken(*api, "token-pin-errado", "0000");
    std::string msg;
    try {
        c->Emitir("1", TmodoEnvio::meUnitario, false);
    } catch (const std::exception& ex) {
        msg = ex.what();
    }
    const auto& e = c->WebServices.Emite;
    EXPECT_FALSE(e.Sucesso);
    EXPECT_NE((msg + Erros(e.Erros)).find("O cartão não pode ser acessado porque o PIN errado foi apresentado."),
              std::string::npos)
        << msg << Erros(e.Erros);
    EXPECT_TRUE(api->Recebidas().empty());
    EXPECT_FALSE(c->SSL().CertificadoCarregado());
}

}  // namespace
