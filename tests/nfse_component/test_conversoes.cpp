// The provider's enumeration conversions, reached through the provider interface as the
// layout writers and readers reach them: every value's code and back, unknown codes,
// descriptions and values outside the lists.
#include <gtest/gtest.h>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apoio.h"

using namespace nfse_model;
using nfse_component::TFscNFSeX;
using P = nfse_component::IFscNFSeXProvider;

namespace {

// One group of conversions of one enumeration.
template <class E>
struct Grupo {
    // Pointers to member functions let one check body run against conversions with different names
    // and enumerations. They are called on a provider reference as (p.*g.paraCodigo)(valor), so a
    // virtual conversion still dispatches to the concrete provider.
    std::string (P::*paraCodigo)(E);
    // The bool reference reports whether the code was recognised. The returned value can't show
    // that by itself, since an unknown code yields a valid enumerator (padrao).
    E (P::*deCodigo)(bool&, std::string_view);
    std::string (P::*descricao)(E);                  // nullptr when the group has none
    // Checked in both directions, so a code may appear only once here: with two values on one
    // code, reading it back could match only one of them. An empty string is a legitimate entry
    // when the empty code reads back to a definite value.
    std::vector<std::pair<E, std::string>> codigos;  // every value with a code
    // Checked in one direction only. These values write an empty string, which can't lead back to
    // them. A value whose conversion raises doesn't belong here, because the check expects a
    // returned "".
    std::vector<E> semCodigo;                        // values that have no code
    // Expected together with ok set to false. In several groups it equals a value that also has a
    // code of its own, for example snSim for "1" and for "?", so only the flag tells the two
    // apart.
    E padrao;                                        // what an unknown code gives
    // May be a sample rather than the full list, and may include values without a code, whose
    // expected text is empty. It isn't looked at when descricao is nullptr.
    std::vector<std::pair<E, std::string>> descricoes;
    // Last member with a default, so the aggregate initialisers below can leave it out. Only the
    // group whose conversion to code throws passes true.
    bool foraRecusado = false;  // to code raises for a value outside the list
};

// Hides the enumeration type behind std::function, so groups over different enumerations can sit
// in one vector and be run by one loop.
struct Caso {
    std::string nome;
    // How many provider conversions the group exercises: two, or three when it has a description.
    // The test adds these up to check its coverage total.
    int conversoes;
    std::function<void(P&)> verificar;
};

// Turns a typed group into an untyped case. Nothing is checked here; the expectations run when
// verificar is called with a provider. Callers name E explicitly because a braced initialiser
// gives the compiler nothing to deduce it from.
template <class E>
Caso CasoDe(std::string nome, Grupo<E> g) {
    // To code and from code are present in each group; the description is the optional third.
    // SimNao therefore counts 3 and SimNaoOpc 2.
    const int n = 2 + (g.descricao ? 1 : 0);
    // The group is captured by copy because the lambda outlives this function's parameter; a
    // reference capture would dangle by the time the test runs the case.
    return {std::move(nome), n, [g](P& p) {
                for (const auto& [valor, codigo] : g.codigos) {
                    EXPECT_EQ((p.*g.paraCodigo)(valor), codigo) << "valor " << static_cast<int>(valor);
                    // Starts at the opposite of the expected result, so a conversion that never
                    // writes the flag fails the check below. The unknown-code loop does the same
                    // with true.
                    bool ok = false;
                    EXPECT_EQ((p.*g.deCodigo)(ok, codigo), valor) << "código '" << codigo << "'";
                    EXPECT_TRUE(ok) << "código '" << codigo << "'";
                }
                for (E valor : g.semCodigo) EXPECT_EQ((p.*g.paraCodigo)(valor), "") << static_cast<int>(valor);
                // 200 is meant to match no enumerator, so it exercises the fallback branch of the
                // conversions. A new enumerator with that number would break the checks that use
                // it.
                const E fora = static_cast<E>(200);
                // Out-of-list values follow one of two contracts: most groups return an empty
                // code, while a group marked foraRecusado must throw EFscException.
                if (g.foraRecusado)
                    EXPECT_THROW((p.*g.paraCodigo)(fora), platform::EFscException);
                else
                    EXPECT_EQ((p.*g.paraCodigo)(fora), "");
                // These must stay unknown to all groups, since the same three run against each.
                // "15" is one past the highest tax regime code, "14". "00" differs from the valid
                // RPS type code "0", so a numeric comparison would wrongly accept it. The empty
                // string is left out because several groups accept it as a code.
                for (const char* desconhecido : {"?", "15", "00"}) {
                    bool ok = true;
                    EXPECT_EQ((p.*g.deCodigo)(ok, desconhecido), g.padrao) << desconhecido;
                    EXPECT_FALSE(ok) << desconhecido;
                }
                // Calling through a null member pointer is undefined behaviour, so groups without
                // a description must stop here. Checks that apply to groups without descriptions
                // have to go above this line.
                if (!g.descricao) return;
                for (const auto& [valor, texto] : g.descricoes)
                    EXPECT_EQ((p.*g.descricao)(valor), texto) << static_cast<int>(valor);
                // Holds even for the group whose conversion to code throws: its description still
                // returns empty text for an unlisted value.
                EXPECT_EQ((p.*g.descricao)(fora), "");
            }};
}

// Builds the table of sixteen groups. Each sits in its own block so that the alias E can be
// reused, and the initialisers follow the member order of Grupo, so reordering that struct means
// reordering these too.
std::vector<Caso> Casos() {
    std::vector<Caso> c;
    {
        using E = TnfseSimNao;
        // The descriptions carry no code prefix here, unlike those of the other groups. The empty
        // code isn't listed because it reads as snNao without being what snNao writes;
        // SimNaoVazioEhNao covers it.
        c.push_back(CasoDe<E>("SimNao", {&P::SimNaoToStr,
                                         &P::StrToSimNao,
                                         &P::SimNaoDescricao,
                                         {{E::snSim, "1"}, {E::snNao, "2"}},
                                         {},
                                         E::snSim,
                                         {{E::snSim, "Sim"}, {E::snNao, "Não"}}}));
    }
    {
        using E = TnfseSimNaoOpc;
        // Here the empty code is a real one: it belongs to snoNenhum and reads back with ok true.
        // An unknown code gives snoSim rather than snoNenhum, so ignoring the flag would turn bad
        // input into a yes.
        c.push_back(CasoDe<E>("SimNaoOpc", {&P::SimNaoOpcToStr,
                                            &P::StrToSimNaoOpc,
                                            nullptr,
                                            {{E::snoSim, "1"}, {E::snoNao, "2"}, {E::snoNenhum, ""}},
                                            {},
                                            E::snoSim,
                                            {}}));
    }
    {
        using E = TnfseRegimeEspecialTributacao;
        // Three values write an empty code, but only retNenhum gets it back when read, so the
        // other two are in semCodigo. retNenhum is also the default: "" and "?" return the same
        // value, with ok true for the first and false for the second. The descriptions are a
        // sample that includes one value without a code.
        c.push_back(
            CasoDe<E>("RegimeEspecialTributacao",
                      {&P::RegimeEspecialTributacaoToStr,
                       &P::StrToRegimeEspecialTributacao,
                       &P::RegimeEspecialTributacaoDescricao,
                       {{E::retNenhum, ""},
                        {E::retMicroempresaMunicipal, "1"},
                        {E::retEstimativa, "2"},
                        {E::retSociedadeProfissionais, "3"},
                        {E::retCooperativa, "4"},
                        {E::retMicroempresarioIndividual, "5"},
                        {E::retMicroempresarioEmpresaPP, "6"},
                        {E::retLucroReal, "7"},
                        {E::retLucroPresumido, "8"},
                        {E::retSimplesNacional, "9"},
                        {E::retImune, "10"},
                        {E::retEmpresaIndividualRELI, "11"},
                        {E::retEmpresaPP, "12"},
                        {E::retMicroEmpresario, "13"},
                        {E::retOutros, "14"}},
                       {E::retMovimentoMensal, E::retExigibSuspensaAdm},
                       E::retNenhum,
                       {{E::retNenhum, ""},
                        {E::retMicroempresaMunicipal, "1 - Microempresa municipal"},
                        {E::retMicroempresarioIndividual, "5 - Microempresário Individual (MEI)"},
                        {E::retMicroempresarioEmpresaPP, "6 - Microempresário e Empresa de Pequeno Porte (ME EPP)"},
                        {E::retEmpresaIndividualRELI, "11 - Empresa Individual de Resp. Limitada (EIRELI)"},
                        {E::retOutros, "14 - Outros/Sem Vinculo"},
                        {E::retMovimentoMensal, ""}}}));
    }
    {
        using E = TnfseISSRetido;
        // Texts are compared exactly, so accents matter: "2 - Nao" is expected without one, while
        // SimNao expects "Não" with it. irNenhum has both an empty code and an empty description.
        c.push_back(
            CasoDe<E>("ISSRetido", {&P::ISSRetidoToStr,
                                    &P::StrToISSRetido,
                                    &P::ISSRetidoDescricao,
                                    {{E::irSim, "1"}, {E::irNao, "2"}, {E::irSubstituicao, "3"}, {E::irNenhum, ""}},
                                    {},
                                    E::irSim,
                                    {{E::irSim, "1 - Sim"},
                                     {E::irNao, "2 - Nao"},
                                     {E::irSubstituicao, "3 - Substituicao"},
                                     {E::irNenhum, ""}}}));
    }
    {
        using E = TnfseResponsavelRetencao;
        // rtPrestador appears only among the descriptions, where its text is empty. Its conversion
        // to code raises, so it can be in neither codigos nor semCodigo;
        // ResponsavelPrestadorRecusado checks it separately. The final true sets foraRecusado, so
        // value 200 must throw as well.
        c.push_back(
            CasoDe<E>("ResponsavelRetencao", {&P::ResponsavelRetencaoToStr,
                                              &P::StrToResponsavelRetencao,
                                              &P::ResponsavelRetencaoDescricao,
                                              {{E::rtTomador, "1"}, {E::rtIntermediario, "2"}, {E::rtNenhum, ""}},
                                              {},
                                              E::rtTomador,
                                              {{E::rtTomador, "1 - Tomador"},
                                               {E::rtIntermediario, "2 - Intermediário"},
                                               {E::rtPrestador, ""},
                                               {E::rtNenhum, ""}},
                                              true}));
    }
    {
        using E = TTipoPessoa;
        // No value has the empty code in this group, and an unknown code falls back to
        // tpPFNaoIdentificada, the value of code "1".
        c.push_back(CasoDe<E>("TipoPessoa", {&P::TipoPessoaToStr,
                                             &P::StrToTipoPessoa,
                                             nullptr,
                                             {{E::tpPFNaoIdentificada, "1"},
                                              {E::tpPF, "2"},
                                              {E::tpPJdoMunicipio, "3"},
                                              {E::tpPJforaMunicipio, "4"},
                                              {E::tpPJforaPais, "5"}},
                                             {},
                                             E::tpPFNaoIdentificada,
                                             {}}));
    }
    {
        using E = TnfseExigibilidadeISS;
        // The eight values have both a code and a description, and each description starts with
        // its own code, so a change to a code affects both lists.
        c.push_back(CasoDe<E>("ExigibilidadeISS",
                              {&P::ExigibilidadeISSToStr,
                               &P::StrToExigibilidadeISS,
                               &P::ExigibilidadeISSDescricao,
                               {{E::exiExigivel, "1"},
                                {E::exiNaoIncidencia, "2"},
                                {E::exiIsencao, "3"},
                                {E::exiExportacao, "4"},
                                {E::exiImunidade, "5"},
                                {E::exiSuspensaDecisaoJudicial, "6"},
                                {E::exiSuspensaProcessoAdministrativo, "7"},
                                {E::exiISSFixo, "8"}},
                               {},
                               E::exiExigivel,
                               {{E::exiExigivel, "1 - Exigível"},
                                {E::exiNaoIncidencia, "2 - Não Incidência"},
                                {E::exiIsencao, "3 - Isenção"},
                                {E::exiExportacao, "4 - Exportação"},
                                {E::exiImunidade, "5 - Imunidade"},
                                {E::exiSuspensaDecisaoJudicial, "6 - Suspensa Decisao Judicial"},
                                {E::exiSuspensaProcessoAdministrativo, "7 - Suspensa Processo Administrativo"},
                                {E::exiISSFixo, "8 - ISS Fixo"}}}));
    }
    {
        using E = TnfseTipoRPSOpc;
        // The absent value writes "0" here, not the empty string used by other groups. The unknown
        // code "00" must still be refused, which requires matching the whole text rather than its
        // number.
        c.push_back(
            CasoDe<E>("TipoRPS", {&P::TipoRPSToStr,
                                  &P::StrToTipoRPS,
                                  nullptr,
                                  {{E::troRPS, "1"}, {E::troNFConjugada, "2"}, {E::troCupom, "3"}, {E::troNenhum, "0"}},
                                  {},
                                  E::troRPS,
                                  {}}));
    }
    {
        using E = TSituacaoTrib;
        // The codes are lowercase letter pairs. tsFixo and tsOutroMunicipio write an empty code,
        // so writing either one loses the value.
        c.push_back(CasoDe<E>("SituacaoTrib", {&P::SituacaoTribToStr,
                                               &P::StrToSituacaoTrib,
                                               nullptr,
                                               {{E::tsTributadaNoPrestador, "tp"},
                                                {E::tsTibutadaNoTomador, "tt"},
                                                {E::tsIsenta, "is"},
                                                {E::tsImune, "im"},
                                                {E::tsNaoTributada, "nt"}},
                                               {E::tsFixo, E::tsOutroMunicipio},
                                               E::tsTributadaNoPrestador,
                                               {}}));
    }
    {
        using E = TnfseTributacaoServico;
        // Shares enumerator names such as tsIsenta and tsImune with TSituacaoTrib, but with other
        // codes: tsIsenta is "C" here and "is" there. The block-local alias E keeps the two
        // enumerations apart.
        c.push_back(
            CasoDe<E>("TributacaoServico", {&P::TributacaoServicoToStr,
                                            &P::StrToTributacaoServico,
                                            &P::TributacaoServicoDescricao,
                                            {{E::tsIsenta, "C"},
                                             {E::tsNaoIncidencia, "E"},
                                             {E::tsImune, "F"},
                                             {E::tsExigibilidadeSuspensa, "K"},
                                             {E::tsNaoTributavel, "N"},
                                             {E::tsTributavel, "T"},
                                             {E::tsTributavelFixo, "G"},
                                             {E::tsTributavelSN, "H"},
                                             {E::tsMEI, "M"}},
                                            {},
                                            E::tsIsenta,
                                            {{E::tsIsenta, "C - Isenta de ISS"},
                                             {E::tsNaoIncidencia, "E - Não Incidência no Município"},
                                             {E::tsImune, "F - Imune"},
                                             {E::tsExigibilidadeSuspensa, "K - Exigibilidade Susp.Dec.J/Proc.A"},
                                             {E::tsNaoTributavel, "N - Não Tributável"},
                                             {E::tsTributavel, "T - Tributável"},
                                             {E::tsTributavelFixo, "G - Tributável Fixo"},
                                             {E::tsTributavelSN, "H - Tributável S.N."},
                                             {E::tsMEI, "M - Micro Empreendedor Individual(MEI)"}}}));
    }
    {
        // The codes 1 to 7 belong to the values 0, 1, 5, 3, 6, 4, 7; value 2 has none.
        using E = TnfseCondicaoPagamento;
        // Computing the code as value plus one would be wrong: cpCheque is value 5 but has code
        // "3", and cpCartaoCredito is value 4 with code "6". The mapping has to be an explicit
        // table.
        c.push_back(CasoDe<E>("CondicaoPagamento", {&P::CondicaoPagamentoToStr,
                                                    &P::StrToCondicaoPagamento,
                                                    nullptr,
                                                    {{E::cpAVista, "1"},
                                                     {E::cpNaApresentacao, "2"},
                                                     {E::cpCheque, "3"},
                                                     {E::cpCartaoDebito, "4"},
                                                     {E::cpDeposito, "5"},
                                                     {E::cpCartaoCredito, "6"},
                                                     {E::cpOutros, "7"}},
                                                    {E::cpAPrazo},
                                                    E::cpAVista,
                                                    {}}));
    }
    {
        using E = TDeducaoPor;
        // The codes are whole words, compared with their capital letter. The empty code belongs to
        // dpNenhum, yet an unknown code gives dpPercentual.
        c.push_back(
            CasoDe<E>("DeducaoPor", {&P::DeducaoPorToStr,
                                     &P::StrToDeducaoPor,
                                     nullptr,
                                     {{E::dpPercentual, "Percentual"}, {E::dpValor, "Valor"}, {E::dpNenhum, ""}},
                                     {},
                                     E::dpPercentual,
                                     {}}));
    }
    {
        using E = TTipoTributacaoRPS;
        // Nine values have single-letter codes that don't follow the alphabet or the listing
        // order. The two in semCodigo write an empty string.
        c.push_back(CasoDe<E>("TipoTributacaoRPS", {&P::TipoTributacaoRPSToStr,
                                                    &P::StrToTipoTributacaoRPS,
                                                    nullptr,
                                                    {{E::ttTribnoMun, "T"},
                                                     {E::ttTribforaMun, "F"},
                                                     {E::ttTribnoMunIsento, "A"},
                                                     {E::ttTribforaMunIsento, "B"},
                                                     {E::ttTribnoMunImune, "M"},
                                                     {E::ttTribforaMunImune, "N"},
                                                     {E::ttTribnoMunSuspensa, "X"},
                                                     {E::ttTribforaMunSuspensa, "V"},
                                                     {E::ttExpServicos, "P"}},
                                                    {E::ttSimplesNacional, E::ttRetidonoMun},
                                                    E::ttTribnoMun,
                                                    {}}));
    }
    {
        // The codes 1 to 5 belong to the values 0, 1, 2, 4, 3.
        using E = TnfseTipoRecolhimento;
        // The last two are swapped against the numbering: trcIsento is value 4 with code "4", and
        // trcFixo is value 3 with code "5". Value plus one holds only for the first three.
        c.push_back(CasoDe<E>("TipoRecolhimento", {&P::TipoRecolhimentoToStr,
                                                   &P::StrToTipoRecolhimento,
                                                   nullptr,
                                                   {{E::trcNormal, "1"},
                                                    {E::trcRetido, "2"},
                                                    {E::trcSimplesNacional, "3"},
                                                    {E::trcIsento, "4"},
                                                    {E::trcFixo, "5"}},
                                                   {},
                                                   E::trcNormal,
                                                   {}}));
    }
    {
        using E = TStatusRPS;
        // With only two codes, an unknown one reads as srNormal and not as cancelled; the false
        // flag is the sole sign that the input wasn't recognised.
        c.push_back(CasoDe<E>("StatusRPS", {&P::StatusRPSToStr,
                                            &P::StrToStatusRPS,
                                            nullptr,
                                            {{E::srNormal, "1"}, {E::srCancelado, "2"}},
                                            {},
                                            E::srNormal,
                                            {}}));
    }
    {
        using E = TtpDedRed;
        // The codes run from "1" to "9" and then jump to "99", so the last one can't be derived
        // from its position in the list.
        c.push_back(CasoDe<E>("TipoDeducao", {&P::TipoDeducaoToStr,
                                              &P::StrToTipoDeducao,
                                              nullptr,
                                              {{E::drAlimentacao, "1"},
                                               {E::drMateriais, "2"},
                                               {E::drProducaoExt, "3"},
                                               {E::drReembolso, "4"},
                                               {E::drRepasseConsorciado, "5"},
                                               {E::drRepassePlanoSaude, "6"},
                                               {E::drServicos, "7"},
                                               {E::drSubEmpreitada, "8"},
                                               {E::drProfissionalParceiro, "9"},
                                               {E::drOutrasDeducoes, "99"}},
                                              {},
                                              E::drAlimentacao,
                                              {}}));
    }
    return c;
}

// Gives each test a fresh component and its provider. Members are destroyed in reverse order of
// declaration: the provider handle goes first, then the component, then the temporary folder and
// the registration, so nothing is removed while the component still exists. Keep that order when
// adding members.
class Conversoes : public ::testing::Test {
  protected:
    void SetUp() override {
        c = teste::CriarComponente(pasta.caminho, "", nullptr);
        // Set before the provider is requested, so that the component already has its municipality
        // when it supplies one.
        c->Configuracoes().Geral().SetCodigoMunicipio(4106902);
        provedor = c->Provider();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so the tests can
        // dereference provedor without checking it again.
        ASSERT_NE(provedor, nullptr);
    }
    teste::RegistroProvedor registro;
    teste::PastaTemporaria pasta;
    std::unique_ptr<TFscNFSeX> c;
    nfse_component::IFscNFSeXProviderPtr provedor;
};

TEST_F(Conversoes, CadaGrupoIdaEVoltaCodigoDesconhecidoEDescricoes) {
    // The groups above, the lot situation (three), the operation nature (one) and the
    // responsible-for-withholding group are the provider's forty-two conversions.
    int total = 3 + 1;
    for (const auto& caso : Casos()) {
        // Adds the group name to failure messages raised inside verificar, which otherwise show
        // only a value or a code that several groups may share.
        SCOPED_TRACE(caso.nome);
        caso.verificar(*provedor);
        total += caso.conversoes;
    }
    // The sixteen groups give 32 conversions to and from codes plus 6 descriptions, 38 in total;
    // the 4 counted at the start make 42. Adding or dropping a group, or giving one a description,
    // changes the sum, and this number must follow.
    EXPECT_EQ(total, 42);
}

// Kept apart from the table because the situation is a plain int, not an enumeration, and its
// description function has a different name pattern.
TEST_F(Conversoes, SituacaoDoLote) {
    const std::vector<std::pair<int, std::string>> descricoes{{1, "Lote Não Recebido"},
                                                              {2, "Lote Não Processado"},
                                                              {3, "Lote Processado com Erro"},
                                                              {4, "Lote Processado com Sucesso"}};
    for (const auto& [situacao, texto] : descricoes) {
        const std::string codigo = std::to_string(situacao);
        EXPECT_EQ(provedor->SituacaoLoteRpsToStr(situacao), codigo);
        bool ok = false;
        EXPECT_EQ(provedor->StrToSituacaoLoteRps(ok, codigo), situacao);
        EXPECT_TRUE(ok);
        EXPECT_EQ(provedor->SituacaoLoteRpsToDescricao(situacao), texto);
    }
    // The neighbours just outside the range 1 to 4, plus a negative number. None may be formatted
    // as a number: 5 must give "" and not "5".
    for (int fora : {0, 5, -1}) {
        EXPECT_EQ(provedor->SituacaoLoteRpsToStr(fora), "");
        EXPECT_EQ(provedor->SituacaoLoteRpsToDescricao(fora), "");
    }
    // Unlike in several groups above, the empty string is unknown here. "12" starts with a valid
    // digit, so it catches a conversion that looks only at the first character. Each of them
    // returns 1 with ok false.
    for (const char* desconhecido : {"", "0", "5", "12"}) {
        bool ok = true;
        EXPECT_EQ(provedor->StrToSituacaoLoteRps(ok, desconhecido), 1) << desconhecido;
        EXPECT_FALSE(ok) << desconhecido;
    }
}

// An absent answer counts as a recognised no: ok becomes true and the result is snNao, whereas an
// unknown code such as "?" gives snSim with ok false.
TEST_F(Conversoes, SimNaoVazioEhNao) {
    bool ok = false;
    EXPECT_EQ(provedor->StrToSimNao(ok, ""), TnfseSimNao::snNao);
    EXPECT_TRUE(ok);
}

TEST_F(Conversoes, ResponsavelPrestadorRecusado) {
    // Written as try and catch because EXPECT_THROW would check only the exception type, and the
    // message is part of what is tested. FAIL is reached only if the call returns normally.
    try {
        provedor->ResponsavelRetencaoToStr(TnfseResponsavelRetencao::rtPrestador);
        FAIL() << "rtPrestador não tem código";
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "Valor inválido para TnfseResponsavelRetencao: rtPrestador");
    }
    // A number outside the enumerators is refused like the named value, but only the exception
    // type is checked, not the message.
    EXPECT_THROW(provedor->ResponsavelRetencaoToStr(static_cast<TnfseResponsavelRetencao>(9)), platform::EFscException);
}

// Only the description of this enumeration is tested. The number in the text matches the
// enumerator's suffix, as in no921 and "921 - ...". no0, noNenhum and the unlisted 250 must give
// empty text instead of raising.
TEST_F(Conversoes, NaturezaDaOperacao) {
    using N = TnfseNaturezaOperacao;
    const std::vector<std::pair<N, std::string>> casos{
        {N::no1, "1 - Tributação no município"},
        {N::no2, "2 - Tributação fora do município"},
        {N::no921, "921 - ISS a ser recolhido pelo prestador do serviço"},
        {N::no0, ""},
        {N::noNenhum, ""},
        {static_cast<N>(250), ""}};
    for (const auto& [valor, texto] : casos)
        EXPECT_EQ(provedor->NaturezaOperacaoDescricao(valor), texto) << static_cast<int>(valor);
}

}  // namespace
