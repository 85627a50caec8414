// Enumerations and their wire codes: every table round-trips, the named conversions
// keep their comparison rules, and the raising ones carry their exact messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "nfse_model/FscDFe_Conversao.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

using namespace nfse_model;

namespace {

// Checks the enumeration tables at three levels: a sweep over every type in TEnumeracoesComCodigo,
// literal tables of expected results for the named conversions, and direct tests of the generic
// lookups. ConfereTodas unrolls the type list and hands each type to ConfereTabela, which walks
// its values from value to code and back. The literal tables store lambdas, so a conversion runs
// only inside the loop that compares it. Resultado reduces a lookup result to an ordinal and a
// flag, so that different enumerations fit in one table. The tests share no mutable state and can
// run in any order.
template <typename E>
void ConfereTabela() {
    // The same assertions run for every enumeration, so without the type name in the trace a
    // failure could not be tied to its table.
    SCOPED_TRACE(std::string(TTabelaCodigos<E>::nome));
    // Holds the codes in upper case, since two codes that differ only in letter case could not be
    // told apart by the lenient lookup.
    std::set<std::string> vistos;
    for (E v : ValoresDe<E>()) {
        // The trace carries the ordinal because the code may be empty, as it is for trVazio, and
        // would then identify nothing.
        const int ordinal = static_cast<int>(v);
        SCOPED_TRACE("ordinal " + std::to_string(ordinal));
        const std::string codigo = EnumParaCodigo(v);
        // Both value -> code directions agree.
        EXPECT_EQ(codigo, EnumParaCodigoTabela(v));
        // Codes are plain ASCII and unique even when letter case is ignored.
        EXPECT_TRUE(
            std::all_of(codigo.begin(), codigo.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }));
        // An insert reports false when the key is already there. The empty text counts as a code
        // here too, so at most one value of an enumeration may map to it.
        EXPECT_TRUE(vistos.insert(platform::AsciiUpper(codigo)).second) << "repeated code " << codigo;
        // Code -> value, by the lenient and by the exact lookup.
        bool ok = false;
        // The flag starts false, so the check after this call proves that the lookup set it. It is
        // read in a separate statement, once the call has finished.
        EXPECT_EQ(CodigoParaEnum<E>(ok, codigo), v);
        EXPECT_TRUE(ok);
        EXPECT_EQ(CodigoTabelaParaEnum<E>(codigo), v);
        // The lenient lookup ignores letter case.
        ok = false;
        // The flag was reset just before, otherwise a success left by the earlier call could hide
        // a failure. Codes made of digits pass through unchanged, so this step matters for codes
        // with letters, such as the J of TOperacao.
        EXPECT_EQ(CodigoParaEnum<E>(ok, platform::AsciiLower(codigo)), v);
        EXPECT_TRUE(ok);
    }
    // One past the last value has no code.
    EXPECT_EQ(EnumParaCodigo(static_cast<E>(QuantidadeValores<E>())), "");
    // The cast relies on ordinals running from 0 without gaps, which makes the count the first
    // ordinal out of range. An empty answer does not by itself mean an invalid value, as some
    // valid values also have an empty code.
    EXPECT_EQ(EnumParaCodigoTabela(static_cast<E>(QuantidadeValores<E>())), "");
}

// The pointer parameter exists only so that the compiler can deduce the types of the tuple; it is
// never dereferenced, so callers pass null. The comma fold runs the checks from left to right, and
// a failed EXPECT in one type does not stop the next.
template <typename... E>
void ConfereTodas(std::tuple<E...>*) {
    (ConfereTabela<E>(), ...);
}

// Two enumerations with equal ordinals compare equal here, so the expected side of a case must be
// built from the same enumeration that the lookup returns.
struct Resultado {
    int ordinal;
    bool ok;
    // The defaulted comparison covers both members, so the right fallback value with the wrong
    // flag still fails.
    bool operator==(const Resultado&) const = default;
};
// Drops the enumeration type and keeps its number, which lets one table hold results of many
// lookups.
template <typename E>
Resultado R(E v, bool ok) {
    return {static_cast<int>(v), ok};
}
// Being in the namespace of Resultado, this is found by GoogleTest when it prints a failure.
// Ordinal 1 with a false flag reads "1/not ok" instead of a dump of bytes.
std::ostream& operator<<(std::ostream& o, const Resultado& r) { return o << r.ordinal << (r.ok ? "/ok" : "/not ok"); }

}  // namespace

TEST(EnumeracoesCodigos, EveryTableRoundTripsValueCodeValue) {
    ConfereTodas(static_cast<TEnumeracoesComCodigo*>(nullptr));
    // Pins the length of the type list. An enumeration dropped from it would leave the sweep
    // without any other failure, so adding or removing one means changing this number too.
    EXPECT_EQ(std::tuple_size_v<TEnumeracoesComCodigo>, 60u);
}

// The sweep takes its values from the same lists it checks and cannot notice a missing one. These
// literal counts are independent of them.
TEST(EnumeracoesCodigos, TableSizesMatchTheValueLists) {
    EXPECT_EQ(QuantidadeValores<TmecAFComexT>(), 27u);
    EXPECT_EQ(QuantidadeValores<TCST>(), 35u);
    EXPECT_EQ(QuantidadeValores<TCSTPis>(), 35u);
    EXPECT_EQ(QuantidadeValores<TtpEvento>(), 17u);
    EXPECT_EQ(QuantidadeValores<TnfseNaturezaOperacao>(), 114u);
    EXPECT_EQ(QuantidadeValores<TCSTIBSCBS>(), 19u);
    EXPECT_EQ(QuantidadeValores<TcCredPres>(), 14u);
    // This and the next check pin the ordinal of one value, not a count. An enumerator inserted
    // before either of them shifts it and fails here.
    EXPECT_EQ(static_cast<int>(TnfseProvedor::proXTRTecnologia), 146);
    EXPECT_EQ(static_cast<int>(TMetodo::tmObterDANFSE), 25);
}

// A table with two codes swapped would still round-trip in the sweep, so a sample of codes is
// compared with literals here.
TEST(EnumeracoesCodigos, ValueToCode) {
    // std::function hides the differing enumeration types behind one signature. The first member
    // of each case is only the label shown on failure.
    const std::vector<std::tuple<const char*, std::function<std::string()>, std::string>> casos = {
        {"TtpEmit teTomador", [] { return TtpEmitParaCodigo(TtpEmit::teTomador); }, "2"},
        {"TindFinal ifSim", [] { return TindFinalParaCodigo(TindFinal::ifSim); }, "1"},
        {"TindFinal ifNao", [] { return TindFinalParaCodigo(TindFinal::ifNao); }, "0"},
        {"TnfseNaturezaOperacao no17", [] { return TnfseNaturezaOperacaoParaCodigo(TnfseNaturezaOperacao::no17); },
         "17"},
        {"TnfseNaturezaOperacao no991", [] { return TnfseNaturezaOperacaoParaCodigo(TnfseNaturezaOperacao::no991); },
         "991"},
        {"TnfseNaturezaOperacao noNenhum",
         [] { return TnfseNaturezaOperacaoParaCodigo(TnfseNaturezaOperacao::noNenhum); }, ""},
        {"TCST cst98", [] { return TCSTParaCodigo(TCST::cst98); }, "98"},
        {"TCST cst49", [] { return TCSTParaCodigo(TCST::cst49); }, "49"},
        {"TCSTPis cstPis75", [] { return TCSTPisParaCodigo(TCSTPis::cstPis75); }, "75"},
        {"TmecAFComexT matsZPE", [] { return TmecAFComexTParaCodigo(TmecAFComexT::matsZPE); }, "26"},
        {"TtpRetPisCofins trVazio", [] { return TtpRetPisCofinsParaCodigo(TtpRetPisCofins::trVazio); }, ""},
        {"TtpEvento teNenhum", [] { return TtpEventoParaCodigo(TtpEvento::teNenhum); }, ""},
        {"TtpEvento teCancelamento", [] { return TtpEventoParaCodigo(TtpEvento::teCancelamento); }, "e101101"},
        {"TtpAjusteBC tajbc199", [] { return TtpAjusteBCParaCodigo(TtpAjusteBC::tajbc199); }, "199"},
        {"TtpOperGovNFSe togNenhum", [] { return TtpOperGovNFSeParaCodigo(TtpOperGovNFSe::togNenhum); }, ""},
        {"TParamMunic pmRetencoes", [] { return TParamMunicParaCodigo(TParamMunic::pmRetencoes); }, "Retencoes"},
        {"TtpConsulta tcPorChave", [] { return TtpConsultaParaCodigo(TtpConsulta::tcPorChave); }, "7"},
        {"TOperacao toIntermediacao", [] { return TOperacaoParaCodigo(TOperacao::toIntermediacao); }, "J"},
        {"TRegRec regMEI", [] { return TRegRecParaCodigo(TRegRec::regMEI); }, "12"},
        {"TVersaoNFSe ve302", [] { return TVersaoNFSeParaCodigo(TVersaoNFSe::ve302); }, "3.02"},
        {"TFscTipoAmbiente taHomologacao", [] { return TipoAmbienteParaStr(TFscTipoAmbiente::taHomologacao); }, "2"},
        {"TIndicador tiNao", [] { return IndicadorParaStr(TIndicador::tiNao); }, "0"},
        {"TtpEnteGov tcgNenhum", [] { return TpEnteGovParaStr(TtpEnteGov::tcgNenhum); }, ""},
        {"TtpEnteGov tcgComiteGestorIBS", [] { return TpEnteGovParaStr(TtpEnteGov::tcgComiteGestorIBS); }, "6"},
        {"TCSTIBSCBS cstNenhum", [] { return CSTIBSCBSParaStr(TCSTIBSCBS::cstNenhum); }, ""},
        {"TCSTIBSCBS cst515", [] { return CSTIBSCBSParaStr(TCSTIBSCBS::cst515); }, "515"},
        {"TcCredPres cp13", [] { return CCredPresParaStr(TcCredPres::cp13); }, "13"},
    };
    // The label is streamed because several cases expect the same text, the empty one above all,
    // and the values alone would not tell which case failed.
    for (const auto& [caso, f, esperado] : casos) EXPECT_EQ(f(), esperado) << caso;
}

// The fallback is an ordinary value of the enumeration, so callers have to test the flag before
// they use the result.
TEST(EnumeracoesCodigos, CodeToValueDefaultsToTheFirstValueWithOkFalse) {
    const std::vector<std::tuple<const char*, std::function<Resultado()>, Resultado>> casos = {
        {"tpEmit 3",
         [] {
             // The flag has no initial value, so the lookup must write it on every path, failure
             // included, before it is read below.
             bool ok;
             auto v = CodigoParaTtpEmit(ok, "3");
             // The lookup runs in its own statement first. Nested inside this call, the flag could
             // be read before it was set, since the order in which arguments are evaluated is
             // unspecified.
             return R(v, ok);
         },
         R(TtpEmit::teIntermediario, true)},
        {"tpEmit 7",
         [] {
             bool ok;
             // An unknown 7 gives tePrestador, which is also a legitimate result; only the false
             // flag tells the two apart.
             auto v = CodigoParaTtpEmit(ok, "7");
             return R(v, ok);
         },
         R(TtpEmit::tePrestador, false)},
        {"TOperacao a",
         [] {
             bool ok;
             auto v = CodigoParaTOperacao(ok, "a");
             return R(v, ok);
         },
         R(TOperacao::toSemDeducao, true)},
        {"mdPrestacao empty",
         [] {
             bool ok;
             auto v = CodigoParaTmdPrestacao(ok, "");
             return R(v, ok);
         },
         R(TmdPrestacao::mpNenhum, true)},
        {"mdPrestacao 5",
         [] {
             bool ok;
             // The fallback here is mpDesconhecido, while the empty text above is a real code that
             // gives mpNenhum.
             auto v = CodigoParaTmdPrestacao(ok, "5");
             return R(v, ok);
         },
         R(TmdPrestacao::mpDesconhecido, false)},
        {"CST empty",
         [] {
             bool ok;
             auto v = CodigoParaTCST(ok, "");
             return R(v, ok);
         },
         R(TCST::cstVazio, true)},
        {"CST 7 (needs two digits)",
         [] {
             bool ok;
             // Same value as for the empty text, but with a false flag: the code is matched as
             // text and not padded to 07.
             auto v = CodigoParaTCST(ok, "7");
             return R(v, ok);
         },
         R(TCST::cstVazio, false)},
        {"tpImunidade 0",
         [] {
             bool ok;
             // Zero is a real code in this table and does not mean that nothing was informed.
             auto v = CodigoParaTtpImunidade(ok, "0");
             return R(v, ok);
         },
         R(TtpImunidade::timImunidade, true)},
        {"TTipoEmissao c",
         [] {
             bool ok;
             auto v = CodigoParaTTipoEmissao(ok, "c");
             return R(v, ok);
         },
         R(TTipoEmissao::teContigenciaNFSe, true)},
        {"tpEvento 105102",
         [] {
             bool ok;
             // The table code of an event starts with the letter e, as in e101101. This lookup
             // takes the digits alone as well, and the next two cases show the prefix in either
             // letter case.
             auto v = CodigoParaTtpEvento(ok, "105102");
             return R(v, ok);
         },
         R(TtpEvento::teCancelamentoSubstituicao, true)},
        {"tpEvento e105102",
         [] {
             bool ok;
             auto v = CodigoParaTtpEvento(ok, "e105102");
             return R(v, ok);
         },
         R(TtpEvento::teCancelamentoSubstituicao, true)},
        {"tpEvento E305103",
         [] {
             bool ok;
             auto v = CodigoParaTtpEvento(ok, "E305103");
             return R(v, ok);
         },
         R(TtpEvento::teDesbloqueioPorOficio, true)},
        {"tpEvento without digits",
         [] {
             bool ok;
             // The fallback is teCancelamento, not teNenhum, so a caller that ignored the flag
             // would treat unreadable input as a cancellation.
             auto v = CodigoParaTtpEvento(ok, "abc");
             return R(v, ok);
         },
         R(TtpEvento::teCancelamento, false)},
        {"versao 1.01",
         [] {
             bool ok;
             auto v = CodigoParaTVersaoNFSe(ok, "1.01");
             return R(v, ok);
         },
         R(TVersaoNFSe::ve101, true)},
        {"versao 1.1",
         [] {
             bool ok;
             // Versions are compared as text, so 1.1 does not stand for 1.01.
             auto v = CodigoParaTVersaoNFSe(ok, "1.1");
             return R(v, ok);
         },
         R(TVersaoNFSe::ve100, false)},
        {"VersaoNT padded",
         [] {
             bool ok;
             // Blanks, tabs and line ends around the text are dropped before matching, which
             // leaves 009.1.01.
             auto v = CodigoParaTVersaoNT(ok, " \t009.1.01 \r\n");
             return R(v, ok);
         },
         R(TVersaoNT::vnt009, true)},
        {"VersaoNT 009",
         [] {
             bool ok;
             // The start of a version is not enough; the whole text has to match.
             auto v = CodigoParaTVersaoNT(ok, "009");
             return R(v, ok);
         },
         R(TVersaoNT::vntNenhuma, false)},
        {"VersaoNT 0",
         [] {
             bool ok;
             // Returns the same value as the failed case above, but with a true flag, because 0 is
             // the code of vntNenhuma.
             auto v = CodigoParaTVersaoNT(ok, "0");
             return R(v, ok);
         },
         R(TVersaoNT::vntNenhuma, true)},
        {"indFinal empty", [] { return R(CodigoParaTindFinal(""), true); }, R(TindFinal::ifNao, true)},
        {"indFinal blanks", [] { return R(CodigoParaTindFinal("  \t"), true); }, R(TindFinal::ifNao, true)},
        {"indFinal 1", [] { return R(CodigoParaTindFinal("1"), true); }, R(TindFinal::ifSim, true)},
        {"tpOper empty", [] { return R(CodigoParaTtpOperGovNFSe(""), true); }, R(TtpOperGovNFSe::togNenhum, true)},
        {"cMotivoEmisTI empty", [] { return R(CodigoParaTcMotivoEmisTI(""), true); },
         R(TcMotivoEmisTI::meNenhum, true)},
        {"tipoChaveDFe 9", [] { return R(CodigoParaTtipoChaveDFe("9"), true); }, R(TtipoChaveDFe::tcOutro, true)},
        {"CSTIBSCBS empty", [] { return R(StrParaCSTIBSCBS(""), true); }, R(TCSTIBSCBS::cstNenhum, true)},
        {"CSTIBSCBS 010", [] { return R(StrParaCSTIBSCBS("010"), true); }, R(TCSTIBSCBS::cst010, true)},
        {"tpEnteGov empty", [] { return R(StrParaTpEnteGov(""), true); }, R(TtpEnteGov::tcgNenhum, true)},
        {"cCredPres empty", [] { return R(StrParaCCredPres(""), true); }, R(TcCredPres::cpNenhum, true)},
        {"Indicador 0", [] { return R(StrParaIndicador("0"), true); }, R(TIndicador::tiNao, true)},
    };
    // The cases from indFinal on call lookups that return no flag, so their true is a constant. If
    // one of them raised, the test would end there, since nothing here catches it.
    for (const auto& [caso, f, esperado] : casos) EXPECT_EQ(f(), esperado) << caso;
}

// These lookups want the exact text: 09 is not 9, a leading blank is refused, and consultardfe
// fails in lower case. Blank-only input for indFinal is accepted in the test above, yet " 1" is
// refused here.
TEST(EnumeracoesCodigos, ExactLookupsRaiseWithTheirMessage) {
    // The refused input is the tail of each message and must appear unchanged; the last case shows
    // that percent signs in it are not taken as formatting. The two AjusteBC types expect
    // "invalido" without the accent, so a shared message builder has to keep both spellings.
    const std::vector<std::tuple<std::function<void()>, std::string>> casos = {
        {[] { CodigoParaTfinNFSe("3"); }, "Valor string inválido para TfinNFSe: 3"},
        {[] { CodigoParaTtipoChaveDFe("09"); }, "Valor string inválido para TtipoChaveDFe: 09"},
        {[] { CodigoParaTindFinal(" 1"); }, "Valor string inválido para TindFinal:  1"},
        {[] { CodigoParaTnfseNaturezaOperacao("16"); }, "Valor string inválido para TnfseNaturezaOperacao: 16"},
        {[] { CodigoParaTLogradouroLocalPrestacaoServico("3"); },
         "Valor string inválido para TLogradouroLocalPrestacaoServico: 3"},
        {[] { CodigoParaTcMotivoEmisTI("5"); }, "Valor string inválido para TcMotivoEmisTI: 5"},
        {[] { CodigoParaTServicoAPIPadraoNacional("consultardfe"); },
         "Valor string inválido para TServicoAPIPadraoNacional: consultardfe"},
        {[] { CodigoParaTIdLocalIncidencia("8"); }, "Valor string inválido para TIdLocalIncidencia: 8"},
        {[] { CodigoParaTindDest("2"); }, "Valor string inválido para TindDest: 2"},
        {[] { CodigoParaTtpReeRepRes("1"); }, "Valor string inválido para TtpReeRepRes: 1"},
        {[] { CodigoParaTtpAjusteBCLocImoveis("05"); }, "Valor string invalido para TtpAjusteBCLocImoveis: 05"},
        {[] { CodigoParaTtpAjusteBC("1"); }, "Valor string invalido para TtpAjusteBC: 1"},
        {[] { CodigoParaTtpOperGovNFSe("6"); }, "Valor string inválido para TtpOperGovNFSe: 6"},
        {[] { StrParaCSTIBSCBS("10"); }, "Valor string inválido para TCSTIBSCBS: 10"},
        {[] { StrParaTpEnteGov("7"); }, "Valor string inválido para TtpEnteGov: 7"},
        {[] { StrParaCCredPres("1"); }, "Valor string inválido para TcCredPres: 1"},
        {[] { StrParaIndicador("S"); }, "Valor string inválido para TIndicador: S"},
        {[] { CodigoParaTfinNFSe("%s%n"); }, "Valor string inválido para TfinNFSe: %s%n"},
    };
    for (const auto& [f, mensagem] : casos) {
        try {
            f();
            // Reached only when the call returned without raising. ADD_FAILURE does not leave the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "no exception for: " << mensagem;
        } catch (const platform::EFscException& e) {
            // A comparison of bytes, so the accented letters must have the same encoding in this
            // source and in the message.
            EXPECT_EQ(std::string(e.what()), mensagem);
        }
    }
}

TEST(EnumeracoesCodigos, TentativeGovernmentOperationLookupDoesNotRaise) {
    // Starts with a value other than the expected one, so the check after the call proves that the
    // output was written.
    TtpOperGovNFSe v = TtpOperGovNFSe::togFornecimento;
    EXPECT_TRUE(TentarCodigoParaTtpOperGovNFSe("4", v));
    EXPECT_EQ(v, TtpOperGovNFSe::togRecebimentoPagPosterior);
    // The leading blank is not stripped, and a failed attempt must leave the output as the caller
    // had it.
    EXPECT_FALSE(TentarCodigoParaTtpOperGovNFSe(" 4", v));
    EXPECT_EQ(v, TtpOperGovNFSe::togRecebimentoPagPosterior);
}

TEST(EnumeracoesCodigos, Descriptions) {
    // DescricaoCStatNFSe answers an unknown number with its own digits, so 104 gives "104" and -1
    // gives "-1". An empty code does not imply an empty description: trVazio is described by a
    // dash.
    const std::vector<std::tuple<std::function<std::string()>, std::string>> casos = {
        {[] { return TOptanteSNParaDescricao(TOptanteSN::osnNaoOptante); }, "Não"},
        {[] { return TOptanteSNParaDescricao(TOptanteSN::osnOptanteMEEPP); }, "ME/EPP"},
        {[] { return TambGerParaDescricao(TambGer::agSistemaNacional); }, "Sistema Nacional"},
        {[] { return TfinNFSeParaDescricao(TfinNFSe::fnfsCredito); }, "Crédito"},
        {[] { return TfinNFSeParaDescricao(TfinNFSe::fnfsDebito); }, "Débito"},
        {[] { return TtpEventoParaDescricao(TtpEvento::teCancelamento); }, "Cancelamento de NFS-e"},
        {[] { return TtpEventoParaDescricao(TtpEvento::teConfirmacaoTacita); }, "Confirmação Tácita"},
        {[] { return TtpEventoParaDescricao(TtpEvento::teNenhum); }, ""},
        {[] { return TtpRetPisCofinsParaDescricao(TtpRetPisCofins::trpiscofinscsllNaoRetido); },
         "PIS/COFINS/CSLL Não Retidos"},
        {[] { return TtpRetPisCofinsParaDescricao(TtpRetPisCofins::trCofinsCsllRetidoPisNaoRetido); },
         "PIS Não Retido, COFINS/CSLL Retidos"},
        {[] { return TtpRetPisCofinsParaDescricao(TtpRetPisCofins::trPisCsllRetidoCofinsNaoRetido); },
         "COFINS Não Retido, PIS/CSLL Retidos"},
        {[] { return TtpRetPisCofinsParaDescricao(TtpRetPisCofins::trVazio); }, "-"},
        {[] { return DescricaoCStatNFSe(100); }, "NFS-e Gerada"},
        {[] { return DescricaoCStatNFSe(101); }, "NFS-e de Substituição Gerada"},
        {[] { return DescricaoCStatNFSe(102); }, "NFS-e de Decisão Judicial"},
        {[] { return DescricaoCStatNFSe(103); }, "NFS-e Avulsa"},
        {[] { return DescricaoCStatNFSe(104); }, "104"},
        {[] { return DescricaoCStatNFSe(0); }, "0"},
        {[] { return DescricaoCStatNFSe(-1); }, "-1"},
    };
    for (const auto& [f, esperado] : casos) EXPECT_EQ(f(), esperado);
    // Every event has a description, and they are valid UTF-8.
    for (TtpEvento v : ValoresDe<TtpEvento>()) {
        const std::string d = TtpEventoParaDescricao(v);
        // Comparing the two truth values checks both directions at once: teNenhum must have no
        // text, and no other event may lack one.
        EXPECT_EQ(d.empty(), v == TtpEvento::teNenhum);
        EXPECT_TRUE(platform::IsValidUtf8(d));
    }
}

// The value a is the zero value. Several lists below leave it out or start with b, so that "first
// listed value" and "zero value" give different results.
enum class TTeste : std::uint8_t { a, b, c };

// The two lists are paired by position: the index of the matching text picks the value.
TEST(EnumeracoesGenericas, StrParaEnumeradoIgnoresCaseAndNeverRaises) {
    // Starts true so that the first failed lookup has to clear it.
    bool ok = true;
    // No text matches x, so the first listed value comes back, which is b and not the zero value
    // a.
    EXPECT_EQ(StrParaEnumerado(ok, "x", {"a", "b"}, {TTeste::b, TTeste::c}), TTeste::b);
    EXPECT_FALSE(ok);
    // B equals the text at index 1 once case is ignored, and index 1 of the values is c.
    EXPECT_EQ(StrParaEnumerado(ok, "B", {"a", "b"}, {TTeste::b, TTeste::c}), TTeste::c);
    EXPECT_TRUE(ok);
    // First equal text wins.
    EXPECT_EQ(StrParaEnumerado(ok, "a", {"A", "a"}, {TTeste::b, TTeste::c}), TTeste::b);
    EXPECT_TRUE(ok);
    // Accented letters fold too, whatever the locale.
    EXPECT_EQ(StrParaEnumerado(ok, "crédito", {"Débito", "CRÉDITO"}, {TTeste::a, TTeste::b}), TTeste::b);
    EXPECT_TRUE(ok);
    // Empty text matches an empty entry only.
    EXPECT_EQ(StrParaEnumerado(ok, "", {"1", ""}, {TTeste::a, TTeste::c}), TTeste::c);
    EXPECT_TRUE(ok);
    // Empty lists give the zero value without a crash.
    EXPECT_EQ(StrParaEnumerado(ok, "a", std::vector<std::string>{}, std::vector<TTeste>{}), TTeste::a);
    // The call before left the flag true, so this proves that the path for empty lists writes it
    // as well.
    EXPECT_FALSE(ok);
}

TEST(EnumeracoesGenericas, EnumeradoParaStrTakesTheLastOccurrence) {
    EXPECT_EQ(EnumeradoParaStr(TTeste::b, {"1", "2", "3"}, {TTeste::a, TTeste::b, TTeste::c}), "2");
    // The value b stands at positions 0 and 2, and the later one gives 3. The opposite lookup
    // takes the first match, so with repeated entries the two do not mirror each other.
    EXPECT_EQ(EnumeradoParaStr(TTeste::b, {"1", "2", "3"}, {TTeste::b, TTeste::a, TTeste::b}), "3");
    // A value that is not listed gives empty text, with no flag to tell it from an entry whose
    // text is empty.
    EXPECT_EQ(EnumeradoParaStr(TTeste::c, {"1", "2"}, {TTeste::a, TTeste::b}), "");
    // Lists of unequal length never read past the shorter one.
    EXPECT_EQ(EnumeradoParaStr(TTeste::c, {"1"}, {TTeste::a, TTeste::c}), "");
}

// The cases agree with one rule: the key starts at the first place where two digits stand side by
// side and runs to the end. A1B22 skips the lone 1 and gives 22, PRE05A9 keeps the letter after
// the pair, and A1B2C3 has no pair, so it gives nothing.
TEST(EnumeracoesGenericas, ExtrairChaveDoId) {
    const std::string digitos42(42, '7');
    const std::vector<std::pair<std::string, std::string>> casos = {
        {"DPS" + digitos42, digitos42},
        {"A1B22", "22"},
        {"ID1234", "1234"},
        {"PRE05A9", "05A9"},
        {"sem digitos", ""},
        {"A1B2C3", ""},
        {"", ""},
        {"9", ""},
    };
    // The identifier is added to the message because several cases expect an empty key.
    for (const auto& [id, esperado] : casos) EXPECT_EQ(ExtrairChaveDoId(id), esperado) << id;
}
