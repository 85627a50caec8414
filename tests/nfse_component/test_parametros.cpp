// Provider parameters: the "Params" rules and the address readers of the services INI.
#include <gtest/gtest.h>

#include <ostream>

#include "nfse_component/FscNFSeXParametros.h"
#include "platform/Exceptions.h"

using namespace nfse_component;

namespace {

// One table row. The strings in textos go one after another into the same object, so a row can
// check accumulation as well as parsing; parametro is then looked up, and tem and valor hold the
// two expected answers.
struct CasoParams {
    const char* nome;
    std::vector<std::string> textos;  // assigned in order
    std::string parametro;
    bool tem;
    std::string valor;
};
// GoogleTest finds this overload by argument-dependent lookup, so it has to stay in the namespace
// of CasoParams. It makes a failing row show its name.
void PrintTo(const CasoParams& c, std::ostream* os) { *os << c.nome; }

class ParamsRegras : public ::testing::TestWithParam<CasoParams> {};

// Presence and value are checked separately because an empty value is ambiguous: BooleanoSemValor
// expects true with "", while Ausente expects false with "".
TEST_P(ParamsRegras, TemParametroEValor) {
    const auto& c = GetParam();
    TFscNFSeXConfigParams p;
    for (const auto& t : c.textos) p.SetAsString(t);
    EXPECT_EQ(p.TemParametro(c.parametro), c.tem);
    EXPECT_EQ(p.ValorParametro(c.parametro), c.valor);
}

// Entries are split at '|' and the name ends at ':', while commas stay inside the value. When two
// texts give the same name, the one assigned first wins: Chave stays "municipio", yet Outra from
// the second text is still found. GoogleTest uses nome as the test suffix, so it must be unique
// and hold only ASCII letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Tabela, ParamsRegras,
    ::testing::Values(
        CasoParams{"BooleanoSemValor",
                   {"APIPropria:|ServicosPadraoNacional:ConsultarDFe,ObterDANFSE"},
                   "APIPropria",
                   true,
                   ""},
        CasoParams{"ValoresJuntosPorVirgula",
                   {"APIPropria:|ServicosPadraoNacional:ConsultarDFe,ObterDANFSE"},
                   "ServicosPadraoNacional",
                   true,
                   "ConsultarDFe,ObterDANFSE"},
        CasoParams{"NomeSemCaixaEAparado", {"APIPropria:"}, "  apipropria ", true, ""},
        CasoParams{"Ausente", {"APIPropria:"}, "ServicosAPIPropria", false, ""},
        CasoParams{
            "MunicipioAntesDoProvedor", {"Chave:municipio", "Chave:provedor|Outra:x"}, "Chave", true, "municipio"},
        CasoParams{"ProvedorAcrescentado", {"Chave:municipio", "Chave:provedor|Outra:x"}, "Outra", true, "x"},
        CasoParams{"EntradaSemDoisPontosNaoTemNome", {"Solto"}, "Solto", false, ""},
        CasoParams{"TextoVazio", {""}, "", false, ""}),
    [](const auto& info) { return std::string(info.param.nome); });

// Repeating a text leaves the list at two entries, while a different text is appended to it.
// AsString gives back just the last text assigned, so it can't be used to rebuild the whole list.
TEST(Params, MesmoTextoDuasVezesNaoDuplica) {
    TFscNFSeXConfigParams p;
    p.SetAsString("A:1|B:2");
    p.SetAsString("A:1|B:2");
    // Entries are stored with '=' between name and value, although the input text uses ':'.
    EXPECT_EQ(p.Lista(), (std::vector<std::string>{"A=1", "B=2"}));
    p.SetAsString("C:3");
    EXPECT_EQ(p.Lista(), (std::vector<std::string>{"A=1", "B=2", "C=3"}));
    EXPECT_EQ(p.AsString(), "C:3");
}

// The match is a substring test over the whole value, so "DFe" is found inside "ConsultarDFe". A
// parameter that doesn't exist answers false, as an unmatched value does.
TEST(Params, ParamTemValorIgnoraCaixaEAceitaParte) {
    TFscNFSeXConfigParams p;
    p.SetAsString("APIPropria:|ServicosPadraoNacional:ConsultarDFe,ObterDANFSE");
    EXPECT_TRUE(p.ParamTemValor("ServicosPadraoNacional", "obterdanfse"));
    EXPECT_TRUE(p.ParamTemValor("ServicosPadraoNacional", "DFe"));
    EXPECT_FALSE(p.ParamTemValor("ServicosPadraoNacional", "EnviarEvento"));
    EXPECT_FALSE(p.ParamTemValor("Ausente", "x"));
}

platform::IniFile Ini(std::string_view texto) {
    platform::IniFile ini;
    ini.LoadFromString(texto);
    return ini;
}

// A service without a key of its own takes the Recepcionar address of the same environment. The
// loop walks ChavesServicos, so a service added to that list is covered without touching the test;
// ConsultarDFe is skipped because its own key is set.
TEST(LeitoresUrl, ChaveAusenteTomaORecepcionar) {
    auto ini = Ini("[S]\nProRecepcionar=https://a/r\nProConsultarDFe=https://a/dfe\n");
    TConfigWebServices ws;
    ws.LerUrlProducao(ini, "S");
    EXPECT_EQ(ws.Producao.Recepcionar, "https://a/r");
    EXPECT_EQ(ws.Producao.ConsultarDFe, "https://a/dfe");
    for (auto chave : TConfigWebServices::ChavesServicos()) {
        if (chave == "ConsultarDFe") continue;
        // Servico returns a pointer that is dereferenced here, so each listed key has to map to an
        // existing field.
        EXPECT_EQ(*ws.Producao.Servico(chave), "https://a/r") << chave;
    }
    // Reading the Pro keys leaves the Homologacao addresses untouched.
    EXPECT_EQ(ws.Homologacao.GerarNFSe, "");
}

// With no HomRecepcionar the fallback is itself empty: EnviarEvento ends as "", while GerarNFSe
// keeps the address from its own key.
TEST(LeitoresUrl, SemRecepcionarTudoVazio) {
    auto ini = Ini("[S]\nHomGerarNFSe=https://h/g\n");
    TConfigWebServices ws;
    ws.LerUrlHomologacao(ini, "S");
    EXPECT_EQ(ws.Homologacao.Recepcionar, "");
    EXPECT_EQ(ws.Homologacao.GerarNFSe, "https://h/g");
    EXPECT_EQ(ws.Homologacao.EnviarEvento, "");
}

// The fields start as "antes" to show that a read overwrites them even when the key is missing:
// EnviarEvento becomes "" instead of keeping its old address. The section isn't passed in; these
// readers take it from [PadraoNacional]. "ConsultarNFSeRPS" is accepted although field and key are
// spelled with "Rps".
TEST(LeitoresUrl, ServicoNacionalComPadraoVazio) {
    auto ini = Ini("[PadraoNacional]\nProConsultarNFSeRps=https://p/rps\nHomObterDANFSE=https://h/d\n");
    TConfigWebServices ws;
    ws.Producao.ConsultarNFSeRps = "antes";
    ws.Producao.EnviarEvento = "antes";
    ws.LerUrlServicoNacionalProducao(ini, "ConsultarNFSeRPS");
    ws.LerUrlServicoNacionalProducao(ini, "EnviarEvento");
    ws.LerUrlServicoNacionalHomologacao(ini, "ObterDANFSE");
    EXPECT_EQ(ws.Producao.ConsultarNFSeRps, "https://p/rps");
    EXPECT_EQ(ws.Producao.EnviarEvento, "");
    EXPECT_EQ(ws.Homologacao.ObterDANFSE, "https://h/d");
}

// The INI does contain ProLinkNFSe, so the exception comes from the service name being rejected
// and not from a missing key.
TEST(LeitoresUrl, ServicoNacionalDesconhecidoLevantaENaoLe) {
    auto ini = Ini("[PadraoNacional]\nProLinkNFSe=https://x\n");
    TConfigWebServices ws;
    // A try block is used because the exact message is compared as well as the type; FAIL ends the
    // test if nothing is thrown.
    try {
        ws.LerUrlServicoNacionalProducao(ini, "LinkNFSe");
        FAIL() << "sem exceção";
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "Valor string inválido para TServicoAPIPadraoNacional: LinkNFSe");
    }
    EXPECT_EQ(ws.Producao.LinkURL, "");
}

TEST(LeitoresUrl, LinkNameSpaceSoapActionVersaoNT) {
    auto ini =
        Ini("[S]\nProLinkURL=https://l/p?c=%CodVerif%\nHomLinkURL=https://l/h\nProNameSpace=ns\n"
            "HomXMLNameSpace=xns\nProSoapAction=sa\nHomVersaoNT=009.1.01\n");
    TConfigWebServices ws;
    ws.LerLinkURLProducao(ini, "S");
    ws.LerLinkURLHomologacao(ini, "S");
    ws.LerNameSpaceProducao(ini, "S");
    ws.LerXMLNameSpaceHomologacao(ini, "S");
    ws.LerSoapActionProducao(ini, "S");
    ws.LerVersaoNTHomologacao(ini, "S");
    // Only the Hom key exists, so this read must give "" and not borrow the value of the other
    // environment.
    ws.LerVersaoNTProducao(ini, "S");
    EXPECT_EQ(ws.Producao.LinkURL, "https://l/p?c=%CodVerif%");
    EXPECT_EQ(ws.Homologacao.LinkURL, "https://l/h");
    EXPECT_EQ(ws.Producao.NameSpace, "ns");
    EXPECT_EQ(ws.Homologacao.XMLNameSpace, "xns");
    EXPECT_EQ(ws.Producao.SoapAction, "sa");
    EXPECT_EQ(ws.Homologacao.VersaoNT, "009.1.01");
    EXPECT_EQ(ws.Producao.VersaoNT, "");
}

}  // namespace
