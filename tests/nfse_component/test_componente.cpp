// The NFS-e component with a provider and a transport of the test: operations without a
// provider, the municipality road, note identifiers and file names, the note list.
#include <gtest/gtest.h>

#include <ostream>

#include <functional>

#include "apoio.h"
#include "nfse_component/FscNFSeXConsts.h"
#include "platform/DateTime.h"

using namespace nfse_component;
using nfse_model::TLayoutNFSe;
using nfse_model::TMetodo;
using nfse_model::TnfseProvedor;
using nfse_model::TVersaoNFSe;

namespace {

// Returns the message as a value, so tests compare text instead of catching. The fixed "(sem
// exceção)" keeps "did not throw" apart from an exception with an empty message. Exceptions not
// derived from std::exception pass through.
std::string MensagemDe(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(sem exceção)";
}

// ---------------------------------------------------------------------------
// Without a provider every operation answers "Nenhum provedor selecionado" and leaves its
// response as it was.

struct OperacaoSemProvedor {
    // One row per operation: how to call it, and which response object of the component it would
    // fill. The response is returned by reference, so it is valid just as long as the component.
    const char* nome;
    std::function<void(TFscNFSeX&)> executar;
    std::function<TNFSeWebserviceResponse&(TFscNFSeX&)> resposta;
};
// GoogleTest finds this by argument lookup and prints the case name on failure in place of the raw
// bytes of the struct. The other PrintTo functions here serve the same end.
void PrintTo(const OperacaoSemProvedor& c, std::ostream* os) { *os << c.nome; }

class SemProvedor : public ::testing::TestWithParam<OperacaoSemProvedor> {};

// The response is filled with leftovers first, because a fresh one could not show whether the
// operation cleared it before noticing that no provider is there.
TEST_P(SemProvedor, LevantaEMantemAResposta) {
    const auto& op = GetParam();
    TFscNFSeX c;
    auto& r = op.resposta(c);
    r.Situacao = "antes";
    r.Erros.Adicionar("A1", "erro anterior");
    r.Sucesso = true;
    EXPECT_EQ(MensagemDe([&] { op.executar(c); }), "Nenhum provedor selecionado");
    EXPECT_EQ(r.Situacao, "antes");
    EXPECT_EQ(r.Erros.Count(), 1);
    EXPECT_TRUE(r.Sucesso);
    // The status must not stay at the operation that was refused.
    EXPECT_EQ(c.Status(), 0);
}

TInfEvento EventoVazio() { return TInfEvento{}; }

// The lambdas spell out the reference return type: without it they would return a copy, and the
// test would inspect something other than the component's own response. The two NFS-e queries
// share ConsultaNFSe, while the DPS query answers in ConsultaNFSeporRps.
INSTANTIATE_TEST_SUITE_P(
    Operacoes, SemProvedor,
    ::testing::Values(
        OperacaoSemProvedor{"Emitir", [](TFscNFSeX& c) { c.Emitir("1", nfse_model::TmodoEnvio::meUnitario, false); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.Emite; }},
        OperacaoSemProvedor{"ConsultarNFSePorChave", [](TFscNFSeX& c) { c.ConsultarNFSePorChave("k"); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.ConsultaNFSe; }},
        OperacaoSemProvedor{"ConsultarNFSe", [](TFscNFSeX& c) { c.ConsultarNFSe(); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.ConsultaNFSe; }},
        OperacaoSemProvedor{"ConsultarDPSPorChave", [](TFscNFSeX& c) { c.ConsultarDPSPorChave("k"); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.ConsultaNFSeporRps; }},
        OperacaoSemProvedor{"ConsultarEvento",
                            [](TFscNFSeX& c) { c.ConsultarEvento("k", nfse_model::TtpEvento::teCancelamento, 1); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.ConsultarEvento; }},
        OperacaoSemProvedor{"ConsultarDFe", [](TFscNFSeX& c) { c.ConsultarDFe(3); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.ConsultarDFe; }},
        OperacaoSemProvedor{"EnviarEvento", [](TFscNFSeX& c) { c.EnviarEvento(EventoVazio()); },
                            [](TFscNFSeX& c) -> TNFSeWebserviceResponse& { return c.WebServices.EnviarEvento; }}),
    [](const auto& info) { return std::string(info.param.nome); });

// Notes reach the provider through the component that owns their list, so writing and reading fail
// with the same message as the operations.
TEST(SemProvedor, NotaNaoGeraNemLe) {
    TFscNFSeX c;
    auto& nota = c.NotasFiscais().New();
    EXPECT_EQ(MensagemDe([&] { nota.GerarXML(); }), "Nenhum provedor selecionado");
    EXPECT_EQ(MensagemDe([&] { nota.LerXML("<DPS/>"); }), "Nenhum provedor selecionado");
}

// Here the configuration does name the national provider, but no RegistroProvedor is alive to
// supply its factory. Setting the municipality succeeds, the provider stays null, and the error
// appears at the first operation.
TEST(SemProvedor, FabricaSemRegistroNaoDaProvedor) {
    teste::PastaTemporaria pasta;
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    EXPECT_EQ(c->Configuracoes().Geral().Provedor, TnfseProvedor::proPadraoNacional);
    EXPECT_EQ(c->Provider(), nullptr);
    EXPECT_EQ(MensagemDe([&] { c->ConsultarDFe(1); }), "Nenhum provedor selecionado");
}

// ---------------------------------------------------------------------------
// Municipality road.

class Municipio : public ::testing::Test {
  protected:
    // Registered before each test body runs and removed after it, so SetCodigoMunicipio finds
    // ProvedorTeste behind the national provider.
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
};

// Runs on the embedded services table, since no services text is given. It follows the
// municipality code to the name, the state, the national section's addresses and the provider
// built from them.
TEST_F(Municipio, LayoutNacionalEscolheASecaoNacional) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    auto& geral = c->Configuracoes().Geral();
    geral.SetCodigoMunicipio(4106902);
    EXPECT_EQ(geral.Provedor, TnfseProvedor::proPadraoNacional);
    EXPECT_EQ(geral.xProvedor(), "PadraoNacional");
    EXPECT_EQ(geral.Versao(), TVersaoNFSe::ve101);
    EXPECT_EQ(geral.xMunicipio(), "Curitiba");
    EXPECT_EQ(geral.xUF(), "PR");
    EXPECT_FALSE(geral.APIPropria());
    ASSERT_NE(c->Provider(), nullptr);
    EXPECT_EQ(geral.Layout(), nfse_model::TLayout::loProprio);
    // The flags of the provider are copied into the general settings.
    EXPECT_TRUE(geral.ServicosDisponibilizados[2]);

    // The base pointer is cast to the test's own class, which also proves that the registered
    // factory made it. The addresses below are those of the national section, not of the
    // municipality's.
    auto p = std::dynamic_pointer_cast<teste::ProvedorTeste>(c->Provider());
    ASSERT_NE(p, nullptr);
    const auto& ws = p->ConfigWebServices();
    EXPECT_EQ(ws.Producao.Recepcionar, "https://sefin.nfse.gov.br/SefinNacional");
    EXPECT_EQ(ws.Homologacao.Recepcionar, "https://sefin.producaorestrita.nfse.gov.br/SefinNacional");
    // No GerarNFSe key: the issue takes the Recepcionar address.
    EXPECT_EQ(ws.Producao.GerarNFSe, ws.Producao.Recepcionar);
    EXPECT_EQ(ws.Homologacao.GerarNFSe, ws.Homologacao.Recepcionar);
    EXPECT_EQ(ws.Producao.ConsultarDFe, "https://adn.nfse.gov.br/contribuintes");
    EXPECT_EQ(ws.Homologacao.ObterDANFSE, "https://adn.producaorestrita.nfse.gov.br");
    EXPECT_EQ(ws.Producao.VersaoNT, "0");
    EXPECT_EQ(ws.Homologacao.VersaoNT, "009.1.01");
    EXPECT_EQ(ws.Producao.LinkURL, "https://www.nfse.gov.br/ConsultaPublica/?tpc=1&chave=%CodVerif%");
    // The environment picks the address.
    EXPECT_EQ(p->ObterUrlServico(TMetodo::tmGerar), ws.Homologacao.Recepcionar);
    // A method without an address yields empty text rather than an error; CriarClienteWebservice
    // is what refuses it.
    EXPECT_EQ(p->ObterUrlServico(TMetodo::tmGerarLote), "");
}

// The environment is chosen before the municipality code, because setting the code is what brings
// in the provider and fills its configuration.
TEST_F(Municipio, ProducaoUsaOsEnderecosDeProducao) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    teste::DefinirProducao(*c, true);
    c->Configuracoes().Geral().SetCodigoMunicipio(3550308);
    auto p = std::dynamic_pointer_cast<teste::ProvedorTeste>(c->Provider());
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ObterUrlServico(TMetodo::tmGerar), "https://sefin.nfse.gov.br/SefinNacional");
    EXPECT_EQ(p->ObterUrlServico(TMetodo::tmConsultarDFe), "https://adn.nfse.gov.br/contribuintes");
    EXPECT_FALSE(p->ConfigGeral().AmbienteHomologacao);
    EXPECT_EQ(p->ConfigGeral().CodIBGE, "3550308");
    EXPECT_EQ(p->ConfigGeral().xMunicipio, "São Paulo");
}

// erro is the exact message expected from SetCodigoMunicipio. temProvedor is separate from it,
// because a code can be accepted and still leave the component without a provider.
struct CasoMunicipio {
    const char* nome;
    TLayoutNFSe layout;
    std::int32_t codigo;
    const char* erro;  // "" when accepted
    const char* xMunicipio;
    bool temProvedor;  // only the national provider is registered
};
void PrintTo(const CasoMunicipio& c, std::ostream* os) { *os << c.nome; }

class MunicipioTabela : public ::testing::TestWithParam<CasoMunicipio> {
  protected:
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
};

// One national section and four municipalities: one without a provider, one with a municipal
// provider, one with the national provider and one naming a provider that does not exist. Code
// 9999999 is left out on purpose of the cases that need an unknown municipality.
const char* kServicosTeste =
    "[PadraoNacional]\nVersao=1.01\nProRecepcionar=https://127.0.0.1:1/p\nHomRecepcionar=https://127.0.0.1:1/h\n"
    "[1111111]\nNome=Sem Provedor\nUF=PR\n"
    "[2222222]\nNome=Municipal\nUF=SP\nProvedor=WebISS\nVersao=***\n"
    "[3333333]\nNome=Nacional\nUF=RS\nProvedor=PadraoNacional\n"
    "[4444444]\nNome=Outro\nUF=SC\nProvedor=NaoExiste\n";

TEST_P(MunicipioTabela, Verificacoes) {
    const auto& k = GetParam();
    auto c = teste::CriarComponente(pasta.caminho, kServicosTeste, nullptr);
    // Set before the code, since the layout decides whether the municipality's own Provedor key
    // counts.
    c->Configuracoes().Geral().LayoutNFSe = k.layout;
    const std::string msg = MensagemDe([&] { c->Configuracoes().Geral().SetCodigoMunicipio(k.codigo); });
    EXPECT_EQ(msg, std::string(k.erro).empty() ? "(sem exceção)" : k.erro);
    EXPECT_EQ(c->Provider() != nullptr, k.temProvedor);
    // Checked even after an error: the name is stored before the provider is judged, so 1111111
    // fails and still leaves "Sem Provedor".
    EXPECT_EQ(c->Configuracoes().Geral().xMunicipio(), k.xMunicipio);
}

// Code 2222222 appears under both layouts. The national one ignores its municipal provider and
// gets ProvedorTeste; the provider layout honours it, raises no error and ends without a provider,
// as no factory is registered for it. Code 4444444 has a section, but its unknown provider name
// gives the same message as a missing municipality.
INSTANTIATE_TEST_SUITE_P(
    Tabela, MunicipioTabela,
    ::testing::Values(CasoMunicipio{"NacionalSemSecao", TLayoutNFSe::lnfsPadraoNacionalv101, 9999999, "", "", true},
                      CasoMunicipio{"NacionalComProvedorMunicipal", TLayoutNFSe::lnfsPadraoNacionalv101, 2222222, "",
                                    "Municipal", true},
                      CasoMunicipio{"ProvedorSemSecao", TLayoutNFSe::lnfsProvedor, 9999999,
                                    "Código do Município [9999999] não Encontrado.", "", false},
                      CasoMunicipio{"ProvedorSemNome", TLayoutNFSe::lnfsProvedor, 1111111,
                                    "CodIBGE/Município: [1111111/Sem Provedor] não está associado a nenhum Provedor.",
                                    "Sem Provedor", false},
                      CasoMunicipio{"ProvedorMunicipalSemFabrica", TLayoutNFSe::lnfsProvedor, 2222222, "", "Municipal",
                                    false},
                      CasoMunicipio{"ProvedorDesconhecido", TLayoutNFSe::lnfsProvedor, 4444444,
                                    "Código do Município [4444444] não Encontrado.", "Outro", false},
                      CasoMunicipio{"ProvedorNacional", TLayoutNFSe::lnfsProvedor, 3333333, "", "Nacional", true}),
    [](const auto& info) { return std::string(info.param.nome); });

// The national addresses now come from the test's text and no longer from the embedded table.
TEST_F(Municipio, ArquivoAoLadoDoProgramaSubstituiOEmbutido) {
    auto c = teste::CriarComponente(pasta.caminho, kServicosTeste, nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(3333333);
    auto p = c->Provider();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ConfigWebServices().Homologacao.Recepcionar, "https://127.0.0.1:1/h");
    // The section has no key for events, so they take the Recepcionar address, just as the issue
    // does.
    EXPECT_EQ(p->ConfigWebServices().Homologacao.EnviarEvento, "https://127.0.0.1:1/h");
    EXPECT_EQ(c->Configuracoes().Geral().xUF(), "RS");
}

// The byte E3 is "ã" in Latin-1 and is not valid UTF-8 in this position, so the name comes out
// right only if the file's encoding is recognised and converted. In such literals the letter after
// the escape must not be a hex digit, or it would become part of the escape.
TEST_F(Municipio, ArquivoEmLatin1) {
    auto c =
        teste::CriarComponente(pasta.caminho, "[PadraoNacional]\n[5555555]\nNome=S\xE3o Jo\xE3o\nUF=PR\n", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(5555555);
    EXPECT_EQ(c->Configuracoes().Geral().xMunicipio(), "São João");
}

// The default follows the working directory of the process, not the component's temporary folder;
// a path set explicitly is returned unchanged.
TEST_F(Municipio, TabelaDeServicosPadraoNaPastaDeTrabalho) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    auto& arq = c->Configuracoes().Arquivos();
    const std::string esperado = (std::filesystem::current_path() / "TabServicos.ini").string();
    EXPECT_EQ(arq.IniTabServicos(), esperado);
    arq.SetIniTabServicos("/outro/TabServicos.ini");
    EXPECT_EQ(arq.IniTabServicos(), "/outro/TabServicos.ini");
}

// Zero is stored without a lookup, so it raises no "não Encontrado" error. Comparing the pointers
// shows that the provider is the same object and was not rebuilt.
TEST_F(Municipio, CodigoZeroSoGuardaEMantemOProvedor) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto antes = c->Provider();
    c->Configuracoes().Geral().SetCodigoMunicipio(0);
    EXPECT_EQ(c->Configuracoes().Geral().CodigoMunicipio(), 0);
    EXPECT_EQ(c->Provider(), antes);
}

TEST_F(Municipio, PastasPorMes) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    // Fixes "today" in March 2026, so that the folder name for a call without a date can be
    // predicted.
    platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 3, 5, 10, 0, 0)));
    teste::SepararPorMes(*c);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto& arq = c->Configuracoes().Arquivos();
    const std::string base = (pasta.caminho / "xml").string();
    arq.PathNFSe = base;
    // A date of 0 means today, hence 202603; the event below brings its own date, 2 November 2025,
    // and goes to 202511 whatever the clock says. Both start from PathNFSe, and the CNPJ adds no
    // folder under these settings.
    EXPECT_EQ(arq.GetPathNFSe("12.345.678/0001-95", "", 0), base + "/202603");
    EXPECT_EQ(arq.GetPathEvento("", "", platform::EncodeDate(2025, 11, 2)), base + "/202511");
    // The clock is global to the process, so it is released here before other tests run. The
    // checks above use EXPECT, which does not return early and skip this line.
    platform::SetClock(nullptr);
}

// ---------------------------------------------------------------------------
// Note identifiers and file names.

struct CasoId {
    // preencher fills an empty note, so each case shows just the fields that its identifier
    // depends on.
    const char* nome;
    std::function<void(nfse_model::TNFSe&)> preencher;
    bool nomeLongo;
    const char* id;
};
void PrintTo(const CasoId& c, std::ostream* os) { *os << c.nome; }

class IdNota : public ::testing::TestWithParam<CasoId> {
  protected:
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
};

TEST_P(IdNota, Identificador) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    // Switches between the short identifier, made of number and series or of the NFS-e key, and
    // the long one made of date, CNPJ and number.
    c->Configuracoes().Arquivos().NomeLongoNFSe = GetParam().nomeLongo;
    nfse_model::TNFSe nota;
    GetParam().preencher(nota);
    EXPECT_EQ(c->GerarIdNota(&nota), GetParam().id);
}

INSTANTIATE_TEST_SUITE_P(Tabela, IdNota,
                         ::testing::Values(CasoId{"DpsSemNFSe",
                                                  [](nfse_model::TNFSe& n) {
                                                      // Without an NFS-e Id the name is the number
                                                      // followed by the series with nothing between them:
                                                      // "15" and "900" give "15900".
                                                      n.IdentificacaoRps.Numero = "15";
                                                      n.IdentificacaoRps.Serie = "900";
                                                  },
                                                  false, "15900"},
                                           CasoId{"NFSeLidaTemAChave",
                                                  [](nfse_model::TNFSe& n) {
                                                      n.IdentificacaoRps.Numero = "15";
                                                      // The digits of the NFS-e Id win over the DPS number
                                                      // 15, and the "NFS" prefix is dropped.
                                                      n.infNFSe.ID =
                                                          "NFS41069022212345678000195000000000000126010000000000000015";
                                                      n.infNFSe.nNFSe = "1";
                                                  },
                                                  false, "41069022212345678000195000000000000126010000000000000015"},
                                           CasoId{"IdSemDigitoUsaNumeroESerie",
                                                  [](nfse_model::TNFSe& n) {
                                                      n.Numero = "7";
                                                      n.SeriePrestacao = "1";
                                                      // An Id without digits counts as absent, so the name
                                                      // falls back to the note's own number and series:
                                                      // "7" and "1" give "71".
                                                      n.infNFSe.ID = "NFS";
                                                  },
                                                  false, "71"},
                                           CasoId{"DadosNaoSaemDaPasta",
                                                  [](nfse_model::TNFSe& n) {
                                                      // The identifier becomes a file name, so dots and
                                                      // slashes are dropped: "../../x" and "/1" leave
                                                      // "x1", which cannot lead out of the target folder.
                                                      n.IdentificacaoRps.Numero = "../../x";
                                                      n.IdentificacaoRps.Serie = "/1";
                                                  },
                                                  false, "x1"},
                                           CasoId{"NomeLongo",
                                                  [](nfse_model::TNFSe& n) {
                                                      n.IdentificacaoRps.Numero = "42";
                                                      n.Prestador.Identificacao.CNPJCPF = "12.345.678/0001-95";
                                                      // In the result, 2612 is the year and month of this
                                                      // date, the 14 digits of the CNPJ follow without
                                                      // punctuation, and the number 42 closes it, padded
                                                      // with zeros on the left.
                                                      n.DataEmissao = platform::EncodeDate(2026, 12, 15);
                                                  },
                                                  true, "3526121234567800019556000000000000042"}),
                         [](const auto& info) { return std::string(info.param.nome); });

// The null note is refused before a provider is asked for: this component has none, yet the
// message is about the note.
TEST(IdNotaSemNota, Levanta) {
    TFscNFSeX c;
    EXPECT_EQ(MensagemDe([&] { c.GerarIdNota(nullptr); }), "Não foi informado o objeto TNFSe para gerar a chave!");
}

TEST_F(Municipio, NomesDosArquivosDaNota) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto& nota = c->NotasFiscais().New();
    nota.NFSe.IdentificacaoRps.Numero = "10";
    nota.NFSe.IdentificacaoRps.Serie = "1";
    // "101" is number 10 followed by series 1, the same identifier that GerarIdNota gives, plus
    // the "-rps.xml" suffix.
    EXPECT_EQ(nota.NomeArquivoRps(), "101-rps.xml");
    // Either argument may be empty: without a file name the DPS name is calculated, and without a
    // folder PathRps is used. The folder passed here has no closing slash and gains one, while
    // PathRps already ends in a slash.
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto("", (pasta.caminho / "rps").string()),
              (pasta.caminho / "rps").string() + "/101-rps.xml");
    EXPECT_EQ(nota.CalcularNomeArquivoCompleto("a.xml", ""), nota.PathRps() + "a.xml");
    EXPECT_EQ(nota.PathRps().back(), '/');
    auto& vazia = c->NotasFiscais().New();
    // A note with neither number nor series yields an empty identifier, which is refused rather
    // than saved as a bare "-rps.xml".
    EXPECT_EQ(MensagemDe([&] { vazia.NomeArquivoRps(); }), "ID Inválido. Impossível Salvar XML");
}

// ---------------------------------------------------------------------------
// The note list.

struct CasoDeclaracaoNota {
    // The text stored in the note and what GetXmlNfse must return for it.
    const char* xml;
    const char* esperado;
};
void PrintTo(const CasoDeclaracaoNota& c, std::ostream* os) {
    (void)c;
    *os << "caso";
}

class XmlNfseComDeclaracao : public ::testing::TestWithParam<CasoDeclaracaoNota> {};

// No provider is registered, since the declaration is handled on the text alone and the XML is not
// read into the note.
TEST_P(XmlNfseComDeclaracao, UmaSoDeclaracaoUtf8) {
    TFscNFSeX c;
    auto& nota = c.NotasFiscais().New();
    nota.XmlNfse = GetParam().xml;
    EXPECT_EQ(nota.GetXmlNfse(), GetParam().esperado);
}

// A missing declaration is added, a complete one is not doubled, and one without an encoding is
// replaced together with the line break after it. Empty text stays empty, so a note without an
// NFS-e does not turn into a lone declaration.
INSTANTIATE_TEST_SUITE_P(Tabela, XmlNfseComDeclaracao,
                         ::testing::Values(CasoDeclaracaoNota{"<NFSe/>",
                                                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFSe/>"},
                                           CasoDeclaracaoNota{"<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFSe/>",
                                                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFSe/>"},
                                           CasoDeclaracaoNota{"<?xml version=\"1.0\"?>\n<NFSe/>",
                                                              "<?xml version=\"1.0\" encoding=\"UTF-8\"?><NFSe/>"},
                                           CasoDeclaracaoNota{"", ""}),
                         [](const auto& info) { return "caso" + std::to_string(info.index); });

TEST_F(Municipio, CarregarDeTextoDevolveOResultadoDoLeitor) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
    auto& lista = c->NotasFiscais();
    // The text opens with a UTF-8 byte order mark. It must be gone from the stored XmlRps, which
    // the check below expects to begin at "<DPS>".
    EXPECT_TRUE(lista.CarregarDeTexto("\xEF\xBB\xBF<DPS><infDPS><nDPS>5</nDPS><serie>2</serie></infDPS></DPS>"));
    ASSERT_EQ(lista.Count(), 1);
    EXPECT_EQ(lista.Items(0).NFSe.IdentificacaoRps.Numero, "5");
    EXPECT_EQ(lista.Items(0).XmlRps.rfind("<DPS>", 0), 0u);
    // LeitorTeste does not touch the Tomador, so this name is filled in by the component while
    // loading.
    EXPECT_EQ(lista.Items(0).NFSe.Tomador.RazaoSocial, "Tomador Não Identificado");
    // Not a note of the layout: false, and no half-read note stays in the list.
    EXPECT_FALSE(lista.CarregarDeTexto("<Outro/>"));
    EXPECT_EQ(lista.Count(), 1);
    // Not XML at all: the reader's error, and the list as it was.
    EXPECT_NE(MensagemDe([&] { lista.CarregarDeTexto("<DPS>&</DPS>"); }), "(sem exceção)");
    EXPECT_EQ(lista.Count(), 1);
}

// The municipality is not set, so there is no provider: searching the list works without one.
TEST_F(Municipio, Buscas) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    auto& lista = c->NotasFiscais();
    // The notes are added out of order, so the searches cannot depend on the list being sorted by
    // number.
    for (const char* n : {"30", "10", "20"}) {
        auto& nota = lista.New();
        nota.NFSe.IdentificacaoRps.Numero = n;
        nota.NFSe.IdentificacaoRps.Serie = "1";
        // Gives each note an NFS-e number different from its DPS number, 930 for DPS 30, so a
        // search on the wrong field would miss.
        nota.NFSe.Numero = std::string("9") + n;
        nota.NFSe.Prestador.Identificacao.CNPJCPF = "12345678000195";
    }
    // Leading zeros do not count: "0010" finds the note stored as "10".
    ASSERT_NE(lista.LocalizarPorNumeroRps("0010"), nullptr);
    EXPECT_EQ(lista.LocalizarPorNumeroRps("0010")->NFSe.IdentificacaoRps.Numero, "10");
    EXPECT_EQ(lista.LocalizarPorNumeroRps("11"), nullptr);
    ASSERT_NE(lista.LocalizarPorNumeroNfse("930"), nullptr);
    EXPECT_EQ(lista.LocalizarPorNumeroNfse("930")->NFSe.IdentificacaoRps.Numero, "30");
    ASSERT_NE(lista.LocalizarPorCnpjSerieRps("12345678000195", "1", "20"), nullptr);
    // CNPJ and number match here and the series does not; all three have to agree.
    EXPECT_EQ(lista.LocalizarPorCnpjSerieRps("12345678000195", "2", "20"), nullptr);
    // A second list on the same component starts empty and does not see the first one's notes; not
    // finding gives null, not an exception.
    TNotasFiscais vazia(c.get());
    EXPECT_EQ(vazia.LocalizarPorNumeroRps("1"), nullptr);
}

}  // namespace

namespace {

// Writes one component's settings to an INI held in memory and reads them into a second, fresh
// one, so whatever the second shows must have come through the INI.
TEST_F(Municipio, IniGravaELeAsChavesNFSeSemSegredos) {
    auto c = teste::CriarComponente(pasta.caminho, "", nullptr);
    auto& geral = c->Configuracoes().Geral();
    geral.SetCodigoMunicipio(4106902);
    geral.Emitente.CNPJ = "12345678000195";
    geral.Emitente.WSSenha = "segredo";
    geral.Emitente.WSChaveAutoriz = "chave-secreta";
    geral.Emitente.DadosEmitente.Email = "a@b.c";
    c->Configuracoes().Arquivos().PathNFSe = "/x/notas";
    c->Configuracoes().Arquivos().NomeLongoNFSe = true;
    platform::IniFile ini;
    c->Configuracoes().GravarIni(ini);
    EXPECT_EQ(ini.ReadString("NFSe", "CodigoMunicipio", ""), "4106902");
    EXPECT_EQ(ini.ReadString("NFSe", "Emitente.CNPJ", ""), "12345678000195");
    // The layout is stored as a number and not by name, so changing the order of TLayoutNFSe would
    // change the meaning of files already saved.
    EXPECT_EQ(ini.ReadString("NFSe", "LayoutNFSe", ""), "2");
    // The whole text is searched, not a single key, so the password and the authorisation key may
    // not appear under another name either.
    EXPECT_EQ(ini.ToString().find("segredo"), std::string::npos);
    EXPECT_EQ(ini.ToString().find("chave-secreta"), std::string::npos);

    auto d = teste::CriarComponente(pasta.caminho, "", nullptr);
    d->Configuracoes().LerIni(ini);
    EXPECT_EQ(d->Configuracoes().Geral().CodigoMunicipio(), 4106902);
    EXPECT_EQ(d->Configuracoes().Geral().xMunicipio(), "Curitiba");
    // An INI cannot hold a provider, so having one here shows that reading the municipality code
    // selects the municipality and its provider again.
    EXPECT_NE(d->Provider(), nullptr);
    EXPECT_EQ(d->Configuracoes().Geral().Emitente.DadosEmitente.Email, "a@b.c");
    // Since the password was left out of the INI, it reads back empty and has to be supplied again
    // after loading.
    EXPECT_EQ(d->Configuracoes().Geral().Emitente.WSSenha, "");
    EXPECT_EQ(d->Configuracoes().Arquivos().PathNFSe, "/x/notas");
    EXPECT_TRUE(d->Configuracoes().Arquivos().NomeLongoNFSe);
}

}  // namespace
