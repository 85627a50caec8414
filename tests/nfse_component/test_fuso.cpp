// The component's time zone reaches the dates the writer puts an offset on: the
// machine's zone, a manual offset, and a wrong manual zone refused before any writing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "apoio.h"
#include "platform/DateTime.h"

using namespace nfse_component;
using dfe::TTimeZoneConf;

namespace {

// Drives the component with a test provider and a recording transport, and checks which UTC offset
// is written after the emission date. The tests set the mode and text of the zone configuration
// through one helper, then either generate the XML directly or issue the note that the fixture
// adds beforehand. Generating or issuing is what puts the configured zone in force for the whole
// process, so a refused zone is checked against the offset left by the one before it. The fixture
// restores the system zone after each test for the same reason.
const platform::TDateTime kEmissao = platform::EncodeDateTime(2026, 12, 15, 10, 11, 12);

std::string DhEmi(const std::string& fuso) { return "<dhEmi>2026-12-15T10:11:12" + fuso + "</dhEmi>"; }

class Fuso : public ::testing::Test {
  protected:
    void SetUp() override {
        transporte = std::make_shared<teste::TransporteTeste>();
        c = teste::CriarComponente(pasta.caminho, "", transporte);
        // The municipality selects the provider, so it is set before Provider() is asked for. If
        // the test provider is not the one returned, the cast gives null and the assertion keeps
        // the test body from running.
        c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
        provedor = std::dynamic_pointer_cast<teste::ProvedorTeste>(c->Provider());
        ASSERT_NE(provedor, nullptr);
        auto& nota = c->NotasFiscais().New();
        nota.NFSe.IdentificacaoRps.Numero = "7";
        nota.NFSe.IdentificacaoRps.Serie = "1";
        nota.NFSe.DataEmissao = kEmissao;
    }
    // The setting is process-wide: the other tests expect the machine's zone.
    void TearDown() override { platform::DefinirFusoHorario(platform::TModoFusoHorario::tzSistema); }

    // Only stores the two settings; nothing is checked here. A wrong text is refused later, when
    // the XML is generated or the note is issued.
    void Definir(TTimeZoneConf::TModo modo, const std::string& texto) {
        auto& tz = c->Configuracoes().WebServices().TimeZoneConf;
        tz.Modo = modo;
        tz.TimeZoneStr = texto;
    }
    std::string Gerar() {
        std::string xml, alertas;
        provedor->GerarXml(c->NotasFiscais().Items(0).NFSe, xml, alertas);
        return xml;
    }

    // Members are destroyed in reverse order, so the component goes before its folder and before
    // the provider registration.
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    std::shared_ptr<teste::TransporteTeste> transporte;
    std::unique_ptr<TFscNFSeX> c;
    std::shared_ptr<teste::ProvedorTeste> provedor;
};

TEST_F(Fuso, DataDeEmissaoComOFusoDoComponente) {
    // The date and time take 19 characters, so what is left from position 19 is the offset alone.
    // It is computed for the emission date and not for today, since daylight saving may give the
    // two different offsets.
    const std::string maquina =
        platform::DateTimeToIso8601(kEmissao, platform::LocalUtcOffsetMinutes(kEmissao)).substr(19);
    struct Caso {
        TTimeZoneConf::TModo modo;
        std::string texto, fusoEscrito;
    };
    // The rows share one component and run in order, so each system-zone row also proves that the
    // manual zone before it was dropped. A zero offset typed as -00:00 is written as +00:00.
    const std::vector<Caso> casos{
        {TTimeZoneConf::tzManual, "-02:00", "-02:00"},
        {TTimeZoneConf::tzManual, "+05:30", "+05:30"},
        {TTimeZoneConf::tzManual, "-00:00", "+00:00"},
        {TTimeZoneConf::tzManual, "+14:00", "+14:00"},
        // The machine's zone, whatever the text says; tzPCN behaves as tzSistema.
        {TTimeZoneConf::tzSistema, "-02:00", maquina},
        {TTimeZoneConf::tzPCN, "", maquina},
        // Back from a manual zone to the machine's.
        {TTimeZoneConf::tzManual, "-11:00", "-11:00"},
        {TTimeZoneConf::tzSistema, "", maquina},
    };
    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.texto + " modo " + std::to_string(caso.modo));
        Definir(caso.modo, caso.texto);
        const std::string xml = Gerar();
        EXPECT_NE(xml.find(DhEmi(caso.fusoEscrito)), std::string::npos) << xml;
    }
}

TEST_F(Fuso, FusoManualInvalidoRecusadoAntesDeEscrever) {
    // A valid zone first gives the baseline that the loop compares with: one generator created and
    // -02:00 in force.
    Definir(TTimeZoneConf::tzManual, "-02:00");
    Gerar();
    ASSERT_EQ(provedor->geradoresCriados, 1);
    // The text must match sign, two digits, colon and two digits exactly, so even a trailing space
    // is refused. Range counts too: +14:00 is accepted in the test above, while +14:30, +15:00 and
    // 60 minutes are not.
    for (const char* texto :
         {"", "-3:00", "03:00", "-0300", "-03:60", "+15:00", "+14:30", "-03:00 ", "UTC", "-03h00"}) {
        SCOPED_TRACE(texto);
        Definir(TTimeZoneConf::tzManual, texto);
        try {
            Gerar();
            ADD_FAILURE() << "fuso aceito";
        } catch (const platform::EFscException& e) {
            EXPECT_EQ(std::string(e.what()),
                      "Fuso horário inválido: \"" + std::string(texto) + "\". Informe o fuso no formato -03:00.");
        }
        // A count still at 1 shows that the refusal came before a generator was made for this
        // attempt.
        EXPECT_EQ(provedor->geradoresCriados, 1);
        // The previous zone is still the one in force.
        EXPECT_EQ(platform::DateTimeToIso8601(kEmissao), "2026-12-15T10:11:12-02:00");
    }
}

TEST_F(Fuso, EmissaoEnviaODPSComOFusoManual) {
    Definir(TTimeZoneConf::tzManual, "-02:00");
    // An error reply is enough, because only the body that was sent is inspected.
    transporte->respostas.push_back({200, "<erro>x</erro>"});
    c->Emitir("1", nfse_model::TmodoEnvio::meUnitario, false);
    ASSERT_EQ(transporte->recebidas.size(), 1u);
    EXPECT_NE(transporte->recebidas[0].Corpo.find(DhEmi("-02:00")), std::string::npos);
}

TEST_F(Fuso, EmissaoComFusoInvalidoNaoEnviaNada) {
    Definir(TTimeZoneConf::tzManual, "-3");
    // A wrong zone leaves Emitir as an exception; it is not turned into an error of the response
    // as a failed exchange is.
    EXPECT_THROW(c->Emitir("1", nfse_model::TmodoEnvio::meUnitario, false), platform::EFscException);
    EXPECT_TRUE(transporte->recebidas.empty());
    EXPECT_EQ(provedor->geradoresCriados, 0);
    EXPECT_TRUE(c->NotasFiscais().Items(0).XmlRps.empty());
}

}  // namespace
