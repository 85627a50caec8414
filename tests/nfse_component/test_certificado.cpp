// The web-service client refuses to send with an expired certificate: the response says
// "not sent" and the transport never sees the request.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Process.h"

using namespace nfse_component;

namespace {

std::string Pki(const std::string& nome) { return std::string(NFSE_COMPONENT_PKI_DIR) + "/" + nome; }

// The certificate's end date as openssl reads it, in the Brazilian form of the local day.
std::string VencimentoPeloOpenssl(const std::string& pem) {
    platform::ProcessRequest req;
    req.programa = "openssl";
    req.argumentos = {"x509", "-in", pem, "-noout", "-enddate", "-dateopt", "iso_8601"};
    const auto r = platform::RunProcess(req);
    // EXPECT does not stop the function, so the output is shown and the parsing below still runs.
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    // "notAfter=2021-01-01 00:00:00Z"
    std::string data = r.saida.substr(r.saida.find('=') + 1, 20);
    // The 20 characters kept end at the Z, dropping the line break; position 10 is the space
    // between date and time, so "2021-01-01 00:00:00Z" becomes "2021-01-01T00:00:00Z".
    data[10] = 'T';
    const auto local = platform::Iso8601ToLocal(data);
    EXPECT_TRUE(local.has_value()) << data;
    // The day depends on the time zone: midnight UTC on 2021-01-01 is still 31/12/2020 three hours
    // to the west, so the expected text must be built from the local time.
    return local ? platform::FormatDateTime("dd/mm/yyyy", *local) : std::string();
}

// The first three fields set up a case; enviado is the outcome expected, whether the request
// reaches the transport.
struct CasoCertificado {
    const char* nome;
    const char* pfx;
    bool verificarValidade;
    bool enviado;
};

class Certificado : public ::testing::TestWithParam<CasoCertificado> {};

TEST_P(Certificado, EmissaoSoSaiComCertificadoValido) {
    const auto& caso = GetParam();
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    auto transporte = std::make_shared<teste::TransporteTeste>();
    auto c = teste::CriarComponente(pasta.caminho, "", transporte);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    c->Configuracoes().Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
    auto& cert = c->Configuracoes().Certificados();
    cert.SetArquivoPFX(Pki(caso.pfx));
    cert.SetSenha("senha123");
    cert.VerificarValidade = caso.verificarValidade;
    auto& nota = c->NotasFiscais().New();
    nota.NFSe.IdentificacaoRps.Numero = "7";
    nota.NFSe.IdentificacaoRps.Serie = "1";
    // Serves the cases that do send. TratarRetornoEmitir turns it into a rejection, which is
    // enough, since those cases check that an answer came and not that the note was authorised.
    transporte->respostas.push_back({200, "<erro>x</erro>"});

    c->Emitir("1", nfse_model::TmodoEnvio::meUnitario, false);
    const auto& r = c->WebServices.Emite;
    if (caso.enviado) {
        EXPECT_EQ(transporte->recebidas.size(), 1u);
        EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeRespondido);
        return;
    }
    // The queued reply stays unused, and the refusal shows as a connection error in the response
    // with HTTP status 0, not as an exception out of Emitir.
    EXPECT_TRUE(transporte->recebidas.empty());
    EXPECT_FALSE(r.Sucesso);
    EXPECT_EQ(r.EstadoEnvio, TEstadoEnvio::eeNaoEnviado);
    EXPECT_EQ(r.HttpStatus, 0);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: Data de Validade do Certificado já expirou: " +
                                              VencimentoPeloOpenssl(Pki("vencido.pem")));
    // The component must be back at rest after the refusal, not stuck in the sending state.
    EXPECT_EQ(c->Status(), 0);
}

// The same expired file appears twice, with the check on and off, so the difference in outcome
// comes from VerificarValidade alone; the valid one shows that the check lets a good certificate
// through.
INSTANTIATE_TEST_SUITE_P(Tabela, Certificado,
                         ::testing::Values(CasoCertificado{"Vencido", "vencido.pfx", true, false},
                                           CasoCertificado{"VencidoSemVerificar", "vencido.pfx", false, true},
                                           CasoCertificado{"Valido", "empresa.pfx", true, true}),
                         [](const auto& info) { return std::string(info.param.nome); });

}  // namespace
