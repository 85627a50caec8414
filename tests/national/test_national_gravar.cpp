// The national DPS writer: both layouts validated with xmllint against the official
// schemas, the identifier, the refusals before writing and the layout switches.
#include "national/PadraoNacional_GravarXml.h"
#include "nfse_component/FscNFSeX.h"
#include "nota_completa.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace {

using namespace nfse_model;
using national::TNFSeW_PadraoNacional;

// The service's official schemas: production, and restricted production (the NT 009 layout).
const std::string kSchema = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/DPS_v1.01.xsd";
// Used for the rows of the NT 009 layout, whose DPS the production schema above refuses.
const std::string kSchemaRestrita =
    std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01-producao-restrita/DPS_v1.01.xsd";

// Creates the folder on each call and leaves an existing one alone, so any test here can run first
// or alone.
std::filesystem::path PastaArtefatos() {
    auto p = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "national";
    std::filesystem::create_directories(p);
    return p;
}

// The writer as the provider configures it for one environment.
std::unique_ptr<TNFSeW_PadraoNacional> Escritor(TNFSe& nota, TFscTipoAmbiente ambiente) {
    auto w = std::make_unique<TNFSeW_PadraoNacional>(nullptr);
    // The writer keeps a pointer to the note, which must outlive it. Generation also writes back:
    // the DPS identifier ends up in the note's InfID.ID, where the tests read it.
    w->NFSe = &nota;
    w->Ambiente = ambiente;
    w->CodMunEmit = 3304557;
    w->VersaoNFSe = TVersaoNFSe::ve101;
    // The bar is the line break mark. In the XML the break shows as a backslash followed by n,
    // which the first row of the Trechos test expects in xDescServ.
    w->Opcoes().QuebraLinha = "|";
    return w;
}

// Alerts are copied out after GerarXml and before the writer is destroyed on return. A failed
// generation is reported with EXPECT because ASSERT cannot be used in a function that returns a
// value.
std::string Gerar(TNFSe& nota, TFscTipoAmbiente ambiente, std::vector<std::string>* alertas = nullptr) {
    auto w = Escritor(nota, ambiente);
    EXPECT_TRUE(w->GerarXml());
    if (alertas) *alertas = w->Alertas();
    return w->Documento().SalvarEmTexto();
}

// Validates against production unless another schema is named. The result is returned unjudged,
// since some callers expect a refusal.
platform::ProcessResult Xmllint(const std::filesystem::path& arquivo, const std::string& schema = kSchema) {
    platform::ProcessRequest r;
    r.programa = "xmllint";
    r.argumentos = {"--noout", "--nonet", "--schema", schema, arquivo.string()};
    return platform::RunProcess(r);
}

// One environment with what its DPS must and must not contain. The environment selects the layout
// in the writer, while nt009 selects the matching data in the note, so the two have to agree in a
// row.
struct CasoLeiaute {
    const char* nome;
    TFscTipoAmbiente ambiente;
    bool nt009;
    // Elements that only one of the two layouts writes.
    std::vector<std::string> presentes, ausentes;
    // Elements the production schemas refuse: the NT 009 layout moves finNFSe into infDPS and
    // puts indDest right after the taker, neither of which production knows (xmllint stops
    // at the first refusal of infDPS, so these two name the layout). Such a DPS must pass the
    // official schemas of restricted production.
    std::set<std::string> recusadosPeloSchema;
};

// The element names of xmllint's "element X: Schemas validity error" lines.
std::set<std::string> ElementosComErro(const std::string& saida) {
    std::set<std::string> r;
    std::istringstream in(saida);
    for (std::string linha; std::getline(in, linha);) {
        // The name lies between the two marks. The first, ": element ", is 10 characters long,
        // hence the 10 below: a line with ": element finNFSe: Schemas validity error" gives
        // finNFSe. Lines without both marks, or with nothing between them, are skipped.
        auto p = linha.find(": element ");
        auto q = linha.find(": Schemas validity error");
        if (p != std::string::npos && q != std::string::npos && q > p + 10) r.insert(linha.substr(p + 10, q - p - 10));
    }
    return r;
}

class LeiauteDPS : public ::testing::TestWithParam<CasoLeiaute> {};

TEST_P(LeiauteDPS, NotaCompletaValidaNoSchemaOficial) {
    const auto& c = GetParam();
    TNFSe nota;
    national::teste::PreencherNota(nota, c.nt009);
    std::vector<std::string> alertas;
    std::string xml = Gerar(nota, c.ambiente, &alertas);
    // The complete note must raise no alert at all; each one found is a failure with its own text.
    for (const auto& a : alertas) ADD_FAILURE() << "alerta: " << a;
    auto arquivo = PastaArtefatos() / (std::string(c.nome) + "-dps.xml");
    std::ofstream(arquivo, std::ios::binary) << xml;
    // The official schema of the layout's own environment has to accept the DPS. Only then does a
    // refusal by production, checked next, show a difference of layout and not a bad document.
    if (c.nt009) {
        auto restrita = Xmllint(arquivo, kSchemaRestrita);
        EXPECT_EQ(restrita.codigoSaida, 0) << restrita.saida;
    }
    auto r = Xmllint(arquivo);
    if (c.recusadosPeloSchema.empty()) {
        EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    } else {
        // xmllint stops inside a group at its first refusal: the first pass names finNFSe of
        // infDPS, a copy without it names the refusals further down.
        EXPECT_NE(r.codigoSaida, 0);
        std::set<std::string> todos = ElementosComErro(r.saida);
        // The first pass must name finNFSe and nothing else. A further name here would mean that
        // the DPS departs from production somewhere the table does not list.
        EXPECT_EQ(todos, std::set<std::string>{"finNFSe"}) << r.saida;
        std::string copia = xml;
        // The element is cut with its exact value, so the note must carry finalidade 0. If the
        // text were absent, find would return npos and erase would throw.
        copia.erase(copia.find("<finNFSe>0</finNFSe>"), std::string_view("<finNFSe>0</finNFSe>").size());
        auto arquivo2 = PastaArtefatos() / (std::string(c.nome) + "-sem-finNFSe.xml.txt");
        std::ofstream(arquivo2, std::ios::binary) << copia;
        auto r2 = Xmllint(arquivo2);
        // The second pass adds to the first, so the sum is compared: finNFSe from the original and
        // indDest from the copy make up the row's set of two.
        for (const auto& e : ElementosComErro(r2.saida)) todos.insert(e);
        EXPECT_EQ(todos, c.recusadosPeloSchema) << r2.saida;
    }
    // The brackets are added here, so an entry may run over several tags: tpAmb>1</tpAmb is
    // searched for as <tpAmb>1</tpAmb>.
    for (const auto& tag : c.presentes) EXPECT_NE(xml.find("<" + tag + ">"), std::string::npos) << tag;
    for (const auto& tag : c.ausentes) EXPECT_EQ(xml.find("<" + tag + ">"), std::string::npos) << tag;
    // The identifier reads DPS, municipality 3304557, a 2 for a CNPJ, 11905971000105, series 900
    // as 00900 and number 4321 padded to 15 digits. It is the same in both layouts.
    EXPECT_EQ(nota.InfID.ID, "DPS330455721190597100010500900000000000004321");
}

// The closing lambda names each instance from nt009 and not from nome, because test names take no
// hyphen and must differ within the suite.
INSTANTIATE_TEST_SUITE_P(Ambientes, LeiauteDPS,
                         ::testing::Values(CasoLeiaute{"producao",
                                                       TFscTipoAmbiente::taProducao,
                                                       false,
                                                       {"vDedRed", "docDedRed", "tpAmb>1</tpAmb"},
                                                       {"finNFSe>0</finNFSe><chNFSeRej", "vAjusteBC", "bensMoveis"},
                                                       {}},
                                           CasoLeiaute{
                                               "producao-restrita",
                                               TFscTipoAmbiente::taHomologacao,
                                               true,
                                               {"vAjusteBC", "docAjusteBC", "bensMoveis", "gLocacao", "tpAmb>2</tpAmb", "nFatura",
                                                "nDUIMP", "nDUE", "nContCambio", "indDest"},
                                               {"vDedRed", "vServMoeda", "nDI"},
                                               {"finNFSe", "indDest"}}),
                         [](const auto& info) { return std::string(info.param.nt009 ? "NT009" : "SemNotaTecnica"); });

TEST(IdDPS, QuarentaECincoCaracteres) {
    struct Caso {
        const char *cMun, *doc, *serie, *numero, *esperado;
    };
    // Fields are trimmed, then padded with zeros on the left or cut on the right: municipality 7,
    // document 14, series 5, number 15. So 330455 becomes 0330455 and series 123456 becomes 12345.
    // A CPF of 11 digits puts 1 before the document and the other rows put 2, even an empty one.
    // Letters come out in capitals.
    const Caso casos[] = {
        {"3304557", "11.905.971/0001-05", "1", "6", "330455721190597100010500001000000000000006"},
        {"3304557", "123.456.789-09", "900", "4321", "330455710001234567890900900000000000004321"},
        {"3304557", "", "1", "1", "330455720000000000000000001000000000000001"},
        {" 330455 ", "ab1cd2ef3gh456", "A1", "12", "03304552AB1CD2EF3GH456000A1000000000000012"},
        {"33045579", "119059710001050", "123456", "1234567890123456", "330455721190597100010512345123456789012345"},
    };
    for (const auto& c : casos) {
        std::string id = TNFSeW_PadraoNacional::GerarIdDPS(c.cMun, c.doc, c.serie, c.numero);
        EXPECT_EQ(id, c.esperado) << c.doc;
        // The function returns 42 characters, 7 + 1 + 14 + 5 + 15, and the prefix brings them to
        // 45.
        EXPECT_EQ(("DPS" + id).size(), 45u);
    }
}

TEST(IdDPS, DocumentoDoPrestadorQuandoNaoHaEmitenteConfigurado) {
    TNFSe nota;
    national::teste::PreencherNota(nota, false);
    auto w = Escritor(nota, TFscTipoAmbiente::taProducao);
    // A configured issuer takes precedence over the note's provider, and its punctuation is
    // dropped.
    w->CNPJEmitente = "00.000.000/0001-91";
    w->GerarXml();
    // Position 10 follows DPS and the seven digits of the municipality. The 15 characters from
    // there are the document's kind and its 14 digits: 2 and 00000000000191.
    EXPECT_EQ(nota.InfID.ID.substr(10, 15), "200000000000191");
    nota.Prestador.Identificacao.CNPJCPF = "12345678909";
    // A new writer is needed because the first still holds the configured issuer. Without one, the
    // provider's CPF is used: 1, then the 11 digits padded to 14.
    auto w2 = Escritor(nota, TFscTipoAmbiente::taProducao);
    w2->GerarXml();
    EXPECT_EQ(nota.InfID.ID.substr(10, 15), "100012345678909");
}

// Each refusal comes before anything is written: the document stays without a root.
TEST(RecusasAntesDeGerar, MensagemClaraESemDocumento) {
    struct Caso {
        const char* nome;
        TFscTipoAmbiente ambiente;
        // Receives the note and the writer, since some refusals come from the data and others from
        // the writer's settings. A plain function pointer is enough because the lambdas capture
        // nothing.
        void (*ajustar)(TNFSe&, TNFSeW_PadraoNacional&);
        const char* mensagem;
    };
    // The same series may be refused for different reasons: its form, 1 to 5 digits, is checked in
    // production, while NT 009 also limits its value, so 90000 is refused there although it has
    // five digits. The recipient is refused both when its name is missing and when it is filled
    // but indDest says it is the taker.
    const Caso casos[] = {
        {"serie com letra", TFscTipoAmbiente::taProducao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IdentificacaoRps.Serie = "A1"; },
         "Série da DPS inválida: \"A1\". Informe de 1 a 5 dígitos."},
        {"serie longa", TFscTipoAmbiente::taProducao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IdentificacaoRps.Serie = "123456"; },
         "Série da DPS inválida: \"123456\". Informe de 1 a 5 dígitos."},
        {"serie vazia", TFscTipoAmbiente::taProducao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IdentificacaoRps.Serie = ""; },
         "Série da DPS inválida: \"\". Informe de 1 a 5 dígitos."},
        {"versao NT desconhecida", TFscTipoAmbiente::taProducao,
         [](TNFSe&, TNFSeW_PadraoNacional& w) { w.VersaoNTProducao = "010.1.01"; },
         "VersaoNT do Padrao Nacional nao suportada."},
        {"NT009 com leiaute 1.00", TFscTipoAmbiente::taHomologacao,
         [](TNFSe&, TNFSeW_PadraoNacional& w) { w.VersaoNFSe = TVersaoNFSe::ve100; },
         "NT009 exige a versao XML 1.01 da DPS."},
        {"NT009 série de 90000 em diante", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IdentificacaoRps.Serie = "90000"; },
         "Série da DPS inválida no leiaute da NT 009: \"90000\". Informe uma série de 1 a 89999."},
        {"NT009 finalidade", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IBSCBS.finNFSe = TfinNFSe::fnfsCredito; },
         "NT009: finalidade nao suportada pelo pacote de producao restrita de 20/10/2026."},
        {"NT009 destinatario sem nome", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IBSCBS.dest.RazaoSocial.clear(); },
         "NT009: informe o destinatario conforme indDest."},
        {"NT009 destinatario demais", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IBSCBS.indDest = TindDest::idTomadorAdquirenteDestinatarioIguais; },
         "NT009: informe o destinatario conforme indDest."},
        {"NT009 vDR", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.Servico.Valores.ValorDeducoes = 10; },
         "NT009: vDedRed e gReeRepRes nao existem no leiaute NT 009; use vAjusteBCISSQN, pAjusteBCISSQN ou "
         "docAjusteBC."},
        {"NT009 gReeRepRes", TFscTipoAmbiente::taHomologacao,
         [](TNFSe& n, TNFSeW_PadraoNacional&) { n.IBSCBS.valores.gReeRepRes.documentos.NovoItem(); },
         "NT009: vDedRed e gReeRepRes nao existem no leiaute NT 009; use vAjusteBCISSQN, pAjusteBCISSQN ou "
         "docAjusteBC."},
    };
    for (const auto& c : casos) {
        TNFSe nota;
        // The starting note is the complete one for that environment, so the single adjustment is
        // what causes the refusal.
        national::teste::PreencherNota(nota, c.ambiente == TFscTipoAmbiente::taHomologacao);
        auto w = Escritor(nota, c.ambiente);
        // Runs after the note and the writer are both filled; done earlier, the filling could
        // overwrite the change.
        c.ajustar(nota, *w);
        try {
            w->GerarXml();
            ADD_FAILURE() << c.nome << ": aceita";
        } catch (const nfse_component::EFscNFSeException& e) {  // the NFS-e layer's refusal
            // The whole message is compared, so a change of wording in the writer must be repeated
            // in the table.
            EXPECT_STREQ(e.what(), c.mensagem) << c.nome;
        }
        EXPECT_EQ(w->Documento().Raiz(), nullptr) << c.nome;
    }
}

TEST(VDRLidoDaNFSe, PassaSobNT009) {
    TNFSe nota;
    national::teste::PreencherNota(nota, true);
    nota.Servico.Valores.ValorDeducoes = 25;
    // The deduction equals the amount the NFS-e itself reports in vCalcDR, and that makes it
    // acceptable. In the refusal table a ValorDeducoes of 10 without this counterpart stops the
    // generation. Here the note passes, and vDedRed is simply left out.
    nota.infNFSe.valores.vCalcDR = 25;
    std::string xml = Gerar(nota, TFscTipoAmbiente::taHomologacao);
    EXPECT_EQ(xml.find("vDedRed"), std::string::npos);
}

// Layout switches of the service and values groups, one note changed per row.
TEST(Trechos, EscolhasDoEscritor) {
    // Here nt009 selects both the note's data and the environment. The fragments often join
    // neighbouring tags, so they check order and the absence of anything between them, not only
    // presence.
    struct Caso {
        const char* nome;
        bool nt009;
        void (*ajustar)(TNFSe&);
        std::vector<std::string> contem, naoContem;
    };
    const Caso casos[] = {
        {"descricao com barra",
         false,
         [](TNFSe&) {},
         {"<xDescServ>Analise de sistemas\\nSuporte mensal</xDescServ>"},
         {}},
        {"ordem sem NT", false, [](TNFSe&) {}, {"<cTribMun>001</cTribMun><xDescServ>"}, {}},
        {"ordem NT009", true, [](TNFSe&) {}, {"<cIntContrib>CTR77</cIntContrib><xDescServ>"}, {}},
        {"prestador emitente sem nome",
         false,
         [](TNFSe& n) {
             // When the provider issues its own DPS its name is left out, and the phone follows
             // the municipal registration directly. The reason for issue by another party is
             // cleared along with it.
             n.tpEmit = TtpEmit::tePrestador;
             n.cMotivoEmisTI = TcMotivoEmisTI::meNenhum;
         },
         {"<prest><CNPJ>11905971000105</CNPJ><IM>12345</IM><fone>"},
         {"Kovrinex Servicos"}},
        {"prestador sem CEP",
         false,
         [](TNFSe& n) { n.Prestador.Endereco.CEP.clear(); },
         {"<end><xLgr>Rua da Assembleia</xLgr>"},
         {}},
        {"tomador sem cidade",
         false,
         [](TNFSe& n) { n.Tomador.Endereco.CodigoMunicipio.clear(); },
         {"<xNome>Cliente &amp; Filhos</xNome><fone>"},
         {}},
        {"pDR antes de vDR",
         false,
         [](TNFSe& n) {
             // Percentage and value are both filled, and only one may be written: the percentage
             // wins and vDR must not appear.
             n.Servico.Valores.AliquotaDeducoes = 5;
             n.Servico.Valores.ValorDeducoes = 50;
         },
         {"<vDedRed><pDR>5.00</pDR></vDedRed>"},
         {"<vDR>"}},
        {"cCIB com zeros",
         false,
         [](TNFSe& n) {
             // The work's code comes out of the way first, so that the property number is the one
             // written. It is padded to eight digits: 1234 becomes 00001234.
             n.ConstrucaoCivil.CodigoObra.clear();
             n.ConstrucaoCivil.Cib = 1234;
         },
         {"<cCIB>00001234</cCIB>"},
         {"<cObra>"}},
        {"evento no exterior",
         false,
         [](TNFSe& n) { n.Servico.Evento.Endereco.UF = "SP"; },
         {"<xEstProvReg>SP</xEstProvReg>"},
         {}},
        {"MEI sem tribFed",
         false,
         [](TNFSe& n) {
             // For this kind of taxpayer the federal group is left out although the complete note
             // is the starting point, and the total of taxes is reduced to its indicator, 0.
             n.OptanteSN = TOptanteSN::osnOptanteMEI;
             n.Servico.Valores.totTrib.indTotTrib = TindTotTrib::indNao;
         },
         {"<totTrib><indTotTrib>0</indTotTrib></totTrib>"},
         {"<tribFed>"}},
        {"CST 08",
         false,
         [](TNFSe& n) { n.Servico.Valores.tribFed.CST = TCST::cst08; },
         {"<piscofins><CST>08</CST><tpRetPisCofins>1</tpRetPisCofins></piscofins>"},
         {"<vBCPisCofins>"}},
        {"percentuais zero",
         false,
         [](TNFSe& n) {
             // With these percentages at zero and the provider outside the simplified regime, the
             // total is written as amounts. The three values appear even at 0.00, since the group
             // needs them together.
             n.Servico.Valores.totTrib.pTotTribFed = n.Servico.Valores.totTrib.pTotTribMun = 0;
             n.OptanteSN = TOptanteSN::osnNaoOptante;
         },
         {"<vTotTrib><vTotTribFed>0.00</vTotTribFed><vTotTribEst>0.00</vTotTribEst><vTotTribMun>0.00</vTotTribMun></"
          "vTotTrib>"},
         {}},
        {"CST 410 sem grupo",
         true,
         [](TNFSe& n) {
             // The group is reset before the CST is set, so nothing from the complete note
             // remains. With CST 410 the trib group closes right after cClassTrib, with no inner
             // gIBSCBS.
             n.IBSCBS.valores.trib.gIBSCBS = TgIBSCBS{};
             n.IBSCBS.valores.trib.gIBSCBS.CST = TCSTIBSCBS::cst410;
             n.IBSCBS.valores.trib.gIBSCBS.cClassTrib = "410001";
         },
         {"<cClassTrib>410001</cClassTrib></trib>"},
         {"<gIBSCBS"}},
        {"CST 000 grupo vazio",
         true,
         [](TNFSe& n) {
             // The same empty data as in the row above with CST 000: this time the inner group is
             // written, even with nothing in it. The CST decides whether it appears, not its
             // content.
             n.IBSCBS.valores.trib.gIBSCBS = TgIBSCBS{};
             n.IBSCBS.valores.trib.gIBSCBS.CST = TCSTIBSCBS::cst000;
             n.IBSCBS.valores.trib.gIBSCBS.cClassTrib = "000001";
         },
         {"<gIBSCBS/>"},
         {}},
    };
    for (const auto& c : casos) {
        TNFSe nota;
        // Each row starts from a newly filled note, so one row's change cannot reach the next.
        national::teste::PreencherNota(nota, c.nt009);
        c.ajustar(nota);
        auto w = Escritor(nota, c.nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao);
        w->Documento().OpcoesSalvar = TFscXmlDocument::kSalvarComoXml;
        w->GerarXml();
        std::string xml = w->Documento().SalvarEmTexto();
        for (const auto& s : c.contem) EXPECT_NE(xml.find(s), std::string::npos) << c.nome << ": " << s << "\n" << xml;
        for (const auto& s : c.naoContem) EXPECT_EQ(xml.find(s), std::string::npos) << c.nome << ": " << s;
    }
}

TEST(Alertas, OcorrenciasAcimaDoMaximo) {
    TNFSe nota;
    national::teste::PreencherNota(nota, true);
    // Together with the items the complete note already has, these 98 pass the maximum of 99.
    for (int i = 0; i < 98; ++i) nota.Servico.infoCompl.gItemPed.NovoItem().xItemPed = "Item";
    nota.IBSCBS.tpEnteGov = TtpEnteGov::tcgComiteGestorIBS;
    std::vector<std::string> alertas;
    std::string xml = Gerar(nota, TFscTipoAmbiente::taHomologacao, &alertas);
    // Both findings are alerts and not refusals: Gerar still expects the generation to succeed.
    // The count is asserted first because the lines below index into the list.
    ASSERT_EQ(alertas.size(), 2u);
    EXPECT_NE(alertas[0].find("xItemPed"), std::string::npos);
    EXPECT_NE(alertas[0].find("Máximo 99"), std::string::npos);
    EXPECT_NE(alertas[1].find("tpEnteGov"), std::string::npos);
    // The value that raised the second alert is written all the same, so an alert does not remove
    // the element.
    EXPECT_NE(xml.find("<tpEnteGov>6</tpEnteGov>"), std::string::npos);
}

}  // namespace
