// The closed value sets of the NFS-e layers, their wire codes and display texts, and
// the lookups the NFS-e layers share (providers, versions, countries, currencies, the
// service-list file, the long note identifier, tag contents of XML held as text).
//
// Conversions follow five patterns, each written once as a template over the code table
// of its enumeration (nfse_model/FscDFe_Conversao.h):
//   <T>ParaCodigo(v)           value -> code ("" for a value without code)
//   CodigoPara<T>(ok, code)    code -> value, letter case ignored; unknown: first value, ok false
//   <T>ParaCodigo(v) (table)   value -> code read at the value's ordinal
//   CodigoPara<T>(code)        code -> value, exact; unknown: EFscException
//                              "Valor string inválido para <T>: <code>"
//   descriptions               <T>ParaDescricao(v)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <span>
#include <tuple>

#include "nfse_model/FscDFe_Conversao.h"
#include "platform/DateTime.h"

namespace nfse_model {

// Who issues the note (tpEmit).
enum class TtpEmit : std::uint8_t { tePrestador, teTomador, teIntermediario };
// Why the taker or intermediary issues (cMotivoEmisTI).
enum class TcMotivoEmisTI : std::uint8_t {
    meNenhum,
    meImportacao,
    meObrigadoEmitir,
    meEmitidoPorRecusa,
    meEmitidoPorRejeitar
};
// Simplified-regime situation (opSimpNac).
enum class TOptanteSN : std::uint8_t { osnNaoOptante, osnOptanteMEI, osnOptanteMEEPP };
// Assessment regime in the simplified regime (regApTribSN).
enum class TRegimeApuracaoSN : std::uint8_t { raFederaisMunicipalpeloSN, raFederaisSN, raFederaisMunicipalforaSN };
// Reason of a substitution (cMotivo).
enum class TcMotivo : std::uint8_t {
    cmDesenquadramento,
    cmEnquadramento,
    cmInclusao,
    cmExclusao,
    cmRejeicao,
    cmOutros
};
// Mode of a foreign-trade provision (mdPrestacao).
enum class TmdPrestacao : std::uint8_t {
    mpDesconhecido,
    mpTransfronteirico,
    mpConsumoBrasil,
    mpMovimentoTempPessoasFisicas,
    mpConsumoExterior,
    mpNenhum
};
// Link between the parties of a foreign-trade provision (vincPrest).
enum class TvincPrest : std::uint8_t {
    vpSemVinculo,
    vpControlada,
    vpControladora,
    vpColigada,
    vpMatriz,
    vpFilial,
    vpOutro,
    vpDesconhecido
};
// Support mechanism, provider side (mecAFComexP).
enum class TmecAFComexP : std::uint8_t {
    mapsDesconhecido,
    mapsNenhum,
    mapsACC,
    mapsACE,
    mapsBNDESPos,
    mapsBNDESPre,
    mapsFGE,
    mapsPROEXEqual,
    mapsPROEXFinanc
};
// Support mechanism, taker side (mecAFComexT).
enum class TmecAFComexT : std::uint8_t {
    matsDesconhecido,
    matsNenhum,
    matsAdmPublica,
    matsAlugueis,
    matsArredondamento,
    matsComissao,
    matsDespesas,
    matsEventosFIFASubsidiaria,
    matsEventosFIFA,
    matsFretes,
    matsMaterialAeronautico,
    matsPromocaoBens,
    matsPromocaoTuristicos,
    matsPromocaoBrasilExt,
    matsPromocaoServicoExt,
    matsRECINE,
    matsRECOPA,
    matsPatentes,
    matsREICOMP,
    matsREIDI,
    matsREPENEC,
    matsREPES,
    matsRETAERO,
    matsRETID,
    matsRoyalties,
    matsServicosAvaliacao,
    matsZPE
};
// Temporary movement of goods (movTempBens).
enum class TMovTempBens : std::uint8_t { mtDesconhecido, mtNao, mtVincDeclImport, mtVincDeclExport };
// Category of a right-of-way lease (categ).
enum class Tcateg : std::uint8_t { cLocacao, cSubLocacao, cArrendamento, cDireitoPassagem, cPermissao };
// Object of a right-of-way lease (objeto).
enum class Tobjeto : std::uint8_t { oFerrovia, oRodovia, oPostes, oCabos, oDutos, oCondutos };
// Vehicle category of a toll road (categVeic).
enum class TcategVeic : std::uint8_t {
    cvDesconhecido,
    cvAutomovel,
    cvCaminhao,
    cvAutomovelComSemiReboque,
    cvCaminhaoComSemiReboque,
    cvAutomovelComReboque,
    cvCaminhaoComReboque,
    cvCaminhaoTratorComSemiReboque,
    cvMotocicleta,
    cvVeiculoEspecial,
    cvVeiculoIsento
};
// Wheel set (rodagem).
enum class Trodagem : std::uint8_t { trSimples, trDupla };
// ISSQN taxation (tribISSQN).
enum class TtribISSQN : std::uint8_t { tiOperacaoTributavel, tiImunidade, tiExportacao, tiNaoIncidencia };
// Kind of immunity (tpImunidade).
enum class TtpImunidade : std::uint8_t {
    timNenhum,
    timImunidade,
    timPatrimonio,
    timTemplos,
    timPatrimonioPartidos,
    timLivros,
    timFonogramas
};
// ISSQN withholding (tpRetISSQN).
enum class TtpRetISSQN : std::uint8_t { trNaoRetido, trRetidoPeloTomador, trRetidoPeloIntermediario };
// Kind of municipal benefit (tpBM).
enum class TtpBM : std::uint8_t { tbIsencao, tbReducaoBCperc, tbReducaoBCvalor, tbAliquota, tbNenhum };
// Suspension of enforceability (tpSusp).
enum class TtpSusp : std::uint8_t { tsNenhum, tsDecisaoJudicial, tsProcessoAdm };
// PIS/COFINS tax situation (CST).
enum class TCST : std::uint8_t {
    cstVazio,
    cst00,
    cst01,
    cst02,
    cst03,
    cst04,
    cst05,
    cst06,
    cst07,
    cst08,
    cst09,
    cst49,
    cst50,
    cst51,
    cst52,
    cst53,
    cst54,
    cst55,
    cst56,
    cst60,
    cst61,
    cst62,
    cst63,
    cst64,
    cst65,
    cst66,
    cst67,
    cst70,
    cst71,
    cst72,
    cst73,
    cst74,
    cst75,
    cst98,
    cst99
};
// PIS/COFINS/CSLL withholding (tpRetPisCofins).
enum class TtpRetPisCofins : std::uint8_t {
    trpiscofinscsllNaoRetido,
    trpcRetido,
    trpcNaoRetido,
    trpiscofinscsllRetido,
    trpiscofinsRetidocsllNaoRetido,
    trPisRetidoCofinsCsllNaoRetido,
    trCofinsRetidoPisCsllNaoRetido,
    trCofinsCsllRetidoPisNaoRetido,
    trCsllRetidoPisCofinsNaoRetido,
    trPisCsllRetidoCofinsNaoRetido,
    trVazio
};
// Approximate-tax totals indicator (indTotTrib).
enum class TindTotTrib : std::uint8_t { indNao, indSim };
// Environment that generated the note (ambGer).
enum class TambGer : std::uint8_t { agPrefeitura, agSistemaNacional };
// Issue kind (tpEmis).
enum class TtpEmis : std::uint8_t { tePadraoNacional, teProprio };
// Issue process (procEmi).
enum class TprocEmi : std::uint8_t { peWebService, peWebFisco, peAppFisco };
// Event kinds; the code is the event element of the request.
enum class TtpEvento : std::uint8_t {
    teCancelamento,
    teCancelamentoSubstituicao,
    teAnaliseParaCancelamento,
    teCancelamentoDeferido,
    teCancelamentoIndeferido,
    teConfirmacaoPrestador,
    teConfirmacaoTomador,
    teConfirmacaoIntermediario,
    teConfirmacaoTacita,
    teRejeicaoPrestador,
    teRejeicaoTomador,
    teRejeicaoIntermediario,
    teAnulacaoRejeicao,
    teCancelamentoPorOficio,
    teBloqueioPorOficio,
    teDesbloqueioPorOficio,
    teNenhum
};
// Why a foreigner has no NIF (cNaoNIF).
enum class TNaoNIF : std::uint8_t { tnnNaoInformado, tnnDispensado, tnnNaoExigencia };
// Purpose of the note (finNFSe).
enum class TfinNFSe : std::uint8_t { fnfsRegular, fnfsCredito, fnfsDebito };
// Final-consumer indicator (indFinal).
enum class TindFinal : std::uint8_t { ifSim, ifNao };
// Whether taker, acquirer and recipient coincide (indDest).
enum class TindDest : std::uint8_t { idTomadorAdquirenteDestinatarioIguais, idTomadorAdquirenteIguais };
// Kind of a national document key (tipoChaveDFe).
enum class TtipoChaveDFe : std::uint8_t { tcNFSe, tcNFe, tcCTe, tcOutro };
// Kind of reimbursement, pass-through or resale (tpReeRepRes).
enum class TtpReeRepRes : std::uint8_t { trrr01, trrr02, trrr03, trrr04, trrr99 };
// Base adjustment of a property lease (tpAjusteBCLocImoveis).
enum class TtpAjusteBCLocImoveis : std::uint8_t { tabl01, tabl02, tabl03, tabl04, tabl99 };
// Kind of base adjustment (tpAjusteBC).
enum class TtpAjusteBC : std::uint8_t {
    tajbc2,
    tajbc5,
    tajbc6,
    tajbc7,
    tajbc8,
    tajbc9,
    tajbc99,
    tajbc101,
    tajbc102,
    tajbc103,
    tajbc104,
    tajbc105,
    tajbc199
};
// Kind of operation with a government body (tpOper).
enum class TtpOperGovNFSe : std::uint8_t {
    togNenhum,
    togFornecimento,
    togRecebimentoPag,
    togFornecimentoRealizado,
    togRecebimentoPagPosterior,
    togFornecimentoRecebimento
};
// Kind of a municipal-parameter query.
enum class TParamMunic : std::uint8_t {
    pmAliquota,
    pmHistoricoAliquota,
    pmConvenio,
    pmRegimesEspeciais,
    pmRetencoes,
    pmBeneficios
};
// Query services of the national section of the services settings.
enum class TServicoAPIPadraoNacional : std::uint8_t {
    sConsultarNFSeRPS,
    sConsultarNFSePorChave,
    sEnviarEvento,
    sConsultarEvento,
    sConsultarDFe,
    sConsultarParam,
    sObterDANFSE
};
// State of an issued note.
enum class TStatusNFSe : std::uint8_t { snNormal, snCancelado, snSubstituido };
// Nature of the operation (other layouts).
enum class TnfseNaturezaOperacao : std::uint8_t {
    no0,
    no1,
    no2,
    no3,
    no4,
    no5,
    no6,
    no7,
    no8,
    no9,
    no10,
    no11,
    no12,
    no13,
    no14,
    no15,
    no17,
    no18,
    no50,
    no51,
    no52,
    no53,
    no54,
    no55,
    no56,
    no57,
    no58,
    no59,
    no60,
    no61,
    no62,
    no63,
    no64,
    no65,
    no66,
    no67,
    no68,
    no69,
    no70,
    no71,
    no72,
    no78,
    no79,
    no81,
    no91,
    no101,
    no102,
    no103,
    no104,
    no105,
    no106,
    no107,
    no108,
    no109,
    no110,
    no111,
    no112,
    no113,
    no114,
    no115,
    no116,
    no117,
    no118,
    no119,
    no121,
    no200,
    no201,
    no202,
    no203,
    no300,
    no301,
    no302,
    no304,
    no305,
    no400,
    no401,
    no501,
    no511,
    no512,
    no515,
    no521,
    no522,
    no539,
    no541,
    no549,
    no551,
    no601,
    no602,
    no603,
    no611,
    no612,
    no613,
    no615,
    no616,
    no621,
    no622,
    no701,
    no702,
    no704,
    no705,
    no711,
    no712,
    no901,
    no902,
    no911,
    no912,
    no921,
    no931,
    no951,
    no952,
    no971,
    no981,
    no991,
    noNenhum
};
// Normal or contingency issue.
enum class TTipoEmissao : std::uint8_t { teNormalNFSe, teContigenciaNFSe };
// Global contract.
enum class TEmpreitadaGlobal : std::uint8_t { EgConstrucaoCivil, EgOutros };
// Who pays the freight.
enum class TnfseFrete : std::uint8_t { tfPrestador, tfTomador };
// Position of the receipt stub.
enum class TnfseCanhoto : std::uint8_t { tcNenhum, tcCabecalho, tcRodape };
// Collection regime.
enum class TRegRec : std::uint8_t {
    regNenhum,
    regMovimento,
    regCancelado,
    regIsento,
    regImune,
    regNaoIncidencia,
    regEstimativa,
    regSocLiberal,
    regSimplesNacional,
    regMEI
};
// Collection form.
enum class TFrmRec : std::uint8_t {
    frmNenhum,
    frmNormal,
    frmRetidoNaFonte,
    frmSimplesNacional,
    frmFixoAnual,
    frmSemRecolhimento,
    frmDevidoOutroMunicipio,
    frmFixoMensal
};
// Operation kind.
enum class TOperacao : std::uint8_t {
    toSemDeducao,
    toComDeducaoMateriais,
    toImuneIsenta,
    toDevolucaoSimplesRemessa,
    toIntermediacao
};
// Unit of measure.
enum class TUnidade : std::uint8_t {
    tuHora,
    tuQtde,
    tuMetroQuadrado,
    tuMetro,
    tuUnidadeMigrada5,
    tuMetroCubico,
    tuQuilo
};
// Kind of query.
enum class TtpConsulta : std::uint8_t {
    tcPorNumero,
    tcPorFaixa,
    tcPorPeriodo,
    tcServicoPrestado,
    tcServicoTomado,
    tcPorCodigoVerificacao,
    tcPorChave
};
// Posting kind.
enum class TTipoLancamento : std::uint8_t {
    tlDevidoNoMunicPrestador,
    tlDevidoNoMunicTomador,
    tlSimplesNacional,
    tlIsentoImune,
    tlCancelado
};
// PIS tax situation (other layouts).
enum class TCSTPis : std::uint8_t {
    cstPisVazio,
    cstPis00,
    cstPis01,
    cstPis02,
    cstPis03,
    cstPis04,
    cstPis05,
    cstPis06,
    cstPis07,
    cstPis08,
    cstPis09,
    cstPis49,
    cstPis50,
    cstPis51,
    cstPis52,
    cstPis53,
    cstPis54,
    cstPis55,
    cstPis56,
    cstPis60,
    cstPis61,
    cstPis62,
    cstPis63,
    cstPis64,
    cstPis65,
    cstPis66,
    cstPis67,
    cstPis70,
    cstPis71,
    cstPis72,
    cstPis73,
    cstPis74,
    cstPis75,
    cstPis98,
    cstPis99
};
// Place-of-service kind.
enum class TLocalPrestacao : std::uint8_t { lpMunicipio, lpForaMunicipio };
// Whose address is the place of service.
enum class TLogradouroLocalPrestacaoServico : std::uint8_t { llpTomador, llpPrestador };
// Place of incidence.
enum class TIdLocalIncidencia : std::uint8_t {
    liMunicipio,
    liMunicipioAdquirente,
    liLocalEntrega,
    liLocalPrestacao,
    liLocalEvento,
    liLocalImovel,
    liLocalIncidenciaIBS,
    liViaExplorada
};
// Layout version of a provider.
enum class TVersaoNFSe : std::uint8_t { ve100, ve101, ve102, ve103, ve200, ve201, ve202, ve203, ve204, ve302 };
// Technical-note version of the national layout (see CodigoParaTVersaoNT).
enum class TVersaoNT : std::uint8_t { vntNenhuma, vnt009 };

// Enumerations whose values never leave the program (no code table here).
enum class TStatusRPS : std::uint8_t { srNormal, srCancelado };
enum class TtpXML : std::uint8_t { txmlRPS, txmlNFSe, txmlEspelho };
enum class TAssinaturas : std::uint8_t { taConfigProvedor, taAssinar, taNaoAssinar };
enum class TTipoDANFSE : std::uint8_t { tpGeral, tpPadraoNacional };
enum class TLayout : std::uint8_t { loABRASF, loProprio, loPadraoNacional };
enum class TnfseExigibilidadeISS : std::uint8_t {
    exiExigivel,
    exiNaoIncidencia,
    exiIsencao,
    exiExportacao,
    exiImunidade,
    exiSuspensaDecisaoJudicial,
    exiSuspensaProcessoAdministrativo,
    exiISSFixo
};
enum class TnfseRegimeEspecialTributacao : std::uint8_t {
    retNenhum,
    retMicroempresaMunicipal,
    retEstimativa,
    retSociedadeProfissionais,
    retCooperativa,
    retMicroempresarioIndividual,
    retMicroempresarioEmpresaPP,
    retLucroReal,
    retLucroPresumido,
    retSimplesNacional,
    retImune,
    retEmpresaIndividualRELI,
    retEmpresaPP,
    retMicroEmpresario,
    retOutros,
    retMovimentoMensal,
    retISSQNAutonomos,
    retISSQNSociedade,
    retNotarioRegistrador,
    retTribFaturamentoVariavel,
    retFixo,
    retIsencao,
    retExigibSuspensaJudicial,
    retExigibSuspensaAdm
};
enum class TnfseSimNao : std::uint8_t { snSim, snNao };
enum class TnfseResponsavelRetencao : std::uint8_t { rtTomador, rtPrestador, rtIntermediario, rtNenhum };
enum class TTipoTributacaoRPS : std::uint8_t {
    ttTribnoMun,
    ttTribforaMun,
    ttTribnoMunIsento,
    ttTribforaMunIsento,
    ttTribnoMunImune,
    ttTribforaMunImune,
    ttTribnoMunSuspensa,
    ttTribforaMunSuspensa,
    ttExpServicos,
    ttSimplesNacional,
    ttRetidonoMun
};
enum class TSituacaoTrib : std::uint8_t {
    tsTributadaNoPrestador,
    tsTibutadaNoTomador,
    tsIsenta,
    tsImune,
    tsNaoTributada,
    tsFixo,
    tsOutroMunicipio
};
// Codes of the municipal layouts that the provider converts itself (its conversion
// operations hold their texts); the layouts of this program never write them.
// Yes, no, or not told.
enum class TnfseSimNaoOpc : std::uint8_t { snoSim, snoNao, snoNenhum };
// ISS withheld: yes, no, by tax substitution, or not told.
enum class TnfseISSRetido : std::uint8_t { irSim, irNao, irSubstituicao, irNenhum };
// Kind of the RPS, or none.
enum class TnfseTipoRPSOpc : std::uint8_t { troRPS, troNFConjugada, troCupom, troNenhum };
// Taxation of the service by letter.
enum class TnfseTributacaoServico : std::uint8_t {
    tsIsenta,
    tsNaoIncidencia,
    tsImune,
    tsExigibilidadeSuspensa,
    tsNaoTributavel,
    tsTributavel,
    tsTributavelFixo,
    tsTributavelSN,
    tsMEI
};
// Terms of payment (cpAPrazo has no code of its own).
enum class TnfseCondicaoPagamento : std::uint8_t {
    cpAVista,
    cpNaApresentacao,
    cpAPrazo,
    cpCartaoDebito,
    cpCartaoCredito,
    cpCheque,
    cpDeposito,
    cpOutros
};
// How the ISS is collected.
enum class TnfseTipoRecolhimento : std::uint8_t { trcNormal, trcRetido, trcSimplesNacional, trcFixo, trcIsento };
enum class TMetodo : std::uint8_t {
    tmRecepcionar,
    tmConsultarSituacao,
    tmConsultarLote,
    tmConsultarNFSePorRps,
    tmConsultarNFSe,
    tmConsultarNFSePorFaixa,
    tmConsultarNFSeServicoPrestado,
    tmConsultarNFSeServicoTomado,
    tmCancelarNFSe,
    tmGerar,
    tmGerarLote,
    tmRecepcionarSincrono,
    tmSubstituirNFSe,
    tmAbrirSessao,
    tmFecharSessao,
    tmTeste,
    tmTodos,
    tmGerarToken,
    tmEnviarEvento,
    tmConsultarEvento,
    tmConsultarDFe,
    tmConsultarParam,
    tmConsultarSeqRps,
    tmConsultarLinkNFSe,
    tmConsultarNFSePorChave,
    tmObterDANFSE
};
enum class TmodoEnvio : std::uint8_t { meAutomatico, meLoteAssincrono, meLoteSincrono, meUnitario, meTeste };
enum class TFormatoDiscriminacao : std::uint8_t { fdNenhum, fdConsolidado, fdTabulado, fdJson };
enum class TIndicacaoCpfCnpj : std::uint8_t { iccCPF, iccCNPJ, iccNaoInformado };
enum class TtpPeriodo : std::uint8_t { tpEmissao, tpCompetencia };
enum class TtpRetorno : std::uint8_t { trXml, trPDF };
enum class TtpDedRed : std::uint8_t {
    drAlimentacao,
    drMateriais,
    drProducaoExt,
    drReembolso,
    drRepasseConsorciado,
    drRepassePlanoSaude,
    drServicos,
    drSubEmpreitada,
    drProfissionalParceiro,
    drOutrasDeducoes
};
enum class TLayoutNFSe : std::uint8_t { lnfsProvedor, lnfsPadraoNacionalv1, lnfsPadraoNacionalv101 };
enum class TindCompGov : std::uint8_t { icgNenhum, icgSim, icgNao };
// Providers (ordinal 0: none set). A provider's name in the services settings is its
// value name without the prefix "pro".
enum class TnfseProvedor : std::uint8_t {
    proNenhum,
    proPadraoNacional,
    proAbaco,
    proABase,
    proActcon,
    proAdm,
    proADPM,
    proAEG,
    proAgape,
    proAgili,
    proAspec,
    proAssessorPublico,
    proAsten,
    proBalker,
    proBauhaus,
    proBetha,
    proBHISS,
    proBWSistemas,
    proCenti,
    proCIGA,
    proCitta,
    proConam,
    proContass,
    proCoplan,
    proCTA,
    proCTAConsult,
    proDataSmart,
    proDBSeller,
    proDeISS,
    proDesenvolve,
    proDigifred,
    proDSF,
    proeGoverneISS,
    proeISS,
    proEL,
    proElmar,
    proEloTech,
    proEquiplano,
    proeReceita,
    proEtherium,
    proFacundo,
    proFGMaiss,
    profintelISS,
    proFiorilli,
    proFisco,
    proFISSLex,
    proFuturize,
    proGeisWeb,
    progeNFe,
    proGestaoISS,
    proGiap,
    proGinfes,
    proGiss,
    proGovBR,
    proGovDigital,
    proGoverna,
    proHM2,
    proHorus,
    proiiBrasil,
    proInfisc,
    proIntertec,
    proIPM,
    proIsaneto,
    proISSBarueri,
    proISSCamacari,
    proISSCambe,
    proISSCampinas,
    proISSCuritiba,
    proISSDigital,
    proISSDSF,
    proISSe,
    proISSFortaleza,
    proISSGoiania,
    proISSIntel,
    proISSJoinville,
    proISSLegal,
    proISSLencois,
    proISSMap,
    proISSNatal,
    proISSNet,
    proISSPortoVelho,
    proISSRecife,
    proISSRio,
    proISSSalvador,
    proISSSaoPaulo,
    proISSSJP,
    proISSVitoria,
    proKalana,
    proLexsom,
    proLibre,
    proLink3,
    proMegaSoft,
    proMetropolisWeb,
    proMitra,
    proModernizacaoPublica,
    proNEAInformatica,
    proNFEletronica,
    proNFOnline,
    proNFSeBrasil,
    proNotaInteligente,
    proPrescon,
    proPriMax,
    proProdata,
    proPRODAUB,
    proPronim,
    proPublica,
    proPublicSoft,
    proRLZ,
    proSam,
    proSaatri,
    proSafeWeb,
    proSH3,
    proSiam,
    proSiapNet,
    proSiappa,
    proSiapSistemas,
    proSiat,
    proSigCorp,
    proSigep,
    proSigISS,
    proSigISSWeb,
    proSilTecnologia,
    proSimple,
    proSimplISS,
    proSintese,
    proSisPMJP,
    proSistemas4R,
    proSmarAPD,
    proSmart4,
    proSoftPlan,
    proSpeedGov,
    proSSInformatica,
    proSudoeste,
    proSysISS,
    proSystemPro,
    proTaxTecnologia,
    proTcheInfo,
    proTecnos,
    proThema,
    proTinus,
    proTiplan,
    proTributus,
    proVersaTecnologia,
    proVirtual,
    proWebFisco,
    proWebISS,
    proXTRTecnologia
};

// Code tables, one code per value in declared order.
FSC_TABELA_CODIGOS(TtpEmit, teIntermediario, "1", "2", "3");
FSC_TABELA_CODIGOS(TcMotivoEmisTI, meEmitidoPorRejeitar, "", "1", "2", "3", "4");
FSC_TABELA_CODIGOS(TOptanteSN, osnOptanteMEEPP, "1", "2", "3");
FSC_TABELA_CODIGOS(TRegimeApuracaoSN, raFederaisMunicipalforaSN, "1", "2", "3");
FSC_TABELA_CODIGOS(TcMotivo, cmOutros, "01", "02", "03", "04", "05", "99");
FSC_TABELA_CODIGOS(TmdPrestacao, mpNenhum, "0", "1", "2", "3", "4", "");
FSC_TABELA_CODIGOS(TvincPrest, vpDesconhecido, "0", "1", "2", "3", "4", "5", "6", "9");
FSC_TABELA_CODIGOS(TmecAFComexP, mapsPROEXFinanc, "00", "01", "02", "03", "04", "05", "06", "07", "08");
FSC_TABELA_CODIGOS(TmecAFComexT, matsZPE, "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10", "11", "12",
                   "13", "14", "15", "16", "17", "18", "19", "20", "21", "22", "23", "24", "25", "26");
FSC_TABELA_CODIGOS(TMovTempBens, mtVincDeclExport, "0", "1", "2", "3");
FSC_TABELA_CODIGOS(Tcateg, cPermissao, "1", "2", "3", "4", "5");
FSC_TABELA_CODIGOS(Tobjeto, oCondutos, "1", "2", "3", "4", "5", "6");
FSC_TABELA_CODIGOS(TcategVeic, cvVeiculoIsento, "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "10");
FSC_TABELA_CODIGOS(Trodagem, trDupla, "1", "2");
FSC_TABELA_CODIGOS(TtribISSQN, tiNaoIncidencia, "1", "2", "3", "4");
FSC_TABELA_CODIGOS(TtpImunidade, timFonogramas, "", "0", "1", "2", "3", "4", "5");
FSC_TABELA_CODIGOS(TtpRetISSQN, trRetidoPeloIntermediario, "1", "2", "3");
FSC_TABELA_CODIGOS(TtpBM, tbNenhum, "1", "2", "3", "4", "");
FSC_TABELA_CODIGOS(TtpSusp, tsProcessoAdm, "", "1", "2");
FSC_TABELA_CODIGOS(TCST, cst99, "", "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51", "52",
                   "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73", "74",
                   "75", "98", "99");
FSC_TABELA_CODIGOS(TtpRetPisCofins, trVazio, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "");
FSC_TABELA_CODIGOS(TindTotTrib, indSim, "0", "1");
FSC_TABELA_CODIGOS(TambGer, agSistemaNacional, "1", "2");
FSC_TABELA_CODIGOS(TtpEmis, teProprio, "1", "2");
FSC_TABELA_CODIGOS(TprocEmi, peAppFisco, "1", "2", "3");
FSC_TABELA_CODIGOS(TtpEvento, teNenhum, "e101101", "e105102", "e101103", "e105104", "e105105", "e202201", "e203202",
                   "e204203", "e205204", "e202205", "e203206", "e204207", "e205208", "e305101", "e305102", "e305103",
                   "");
FSC_TABELA_CODIGOS(TNaoNIF, tnnNaoExigencia, "0", "1", "2");
FSC_TABELA_CODIGOS(TfinNFSe, fnfsDebito, "0", "1", "2");
FSC_TABELA_CODIGOS(TindFinal, ifNao, "1", "0");
FSC_TABELA_CODIGOS(TindDest, idTomadorAdquirenteIguais, "0", "1");
FSC_TABELA_CODIGOS(TtipoChaveDFe, tcOutro, "1", "2", "3", "9");
FSC_TABELA_CODIGOS(TtpReeRepRes, trrr99, "01", "02", "03", "04", "99");
FSC_TABELA_CODIGOS_MSG(TtpAjusteBCLocImoveis, tabl99, "Valor string invalido para TtpAjusteBCLocImoveis: ", "01", "02",
                       "03", "04", "99");
FSC_TABELA_CODIGOS_MSG(TtpAjusteBC, tajbc199, "Valor string invalido para TtpAjusteBC: ", "2", "5", "6", "7", "8", "9",
                       "99", "101", "102", "103", "104", "105", "199");
FSC_TABELA_CODIGOS(TtpOperGovNFSe, togFornecimentoRecebimento, "", "1", "2", "3", "4", "5");
FSC_TABELA_CODIGOS(TParamMunic, pmBeneficios, "Aliquota", "HistoricoAliquota", "Convenio", "RegimesEspeciais",
                   "Retencoes", "Beneficios");
FSC_TABELA_CODIGOS(TServicoAPIPadraoNacional, sObterDANFSE, "ConsultarNFSeRPS", "ConsultarNFSePorChave", "EnviarEvento",
                   "ConsultarEvento", "ConsultarDFe", "ConsultarParam", "ObterDANFSE");
FSC_TABELA_CODIGOS(TStatusNFSe, snSubstituido, "1", "2", "3");
FSC_TABELA_CODIGOS(TnfseNaturezaOperacao, noNenhum, "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12",
                   "13", "14", "15", "17", "18", "50", "51", "52", "53", "54", "55", "56", "57", "58", "59", "60", "61",
                   "62", "63", "64", "65", "66", "67", "68", "69", "70", "71", "72", "78", "79", "81", "91", "101",
                   "102", "103", "104", "105", "106", "107", "108", "109", "110", "111", "112", "113", "114", "115",
                   "116", "117", "118", "119", "121", "200", "201", "202", "203", "300", "301", "302", "304", "305",
                   "400", "401", "501", "511", "512", "515", "521", "522", "539", "541", "549", "551", "601", "602",
                   "603", "611", "612", "613", "615", "616", "621", "622", "701", "702", "704", "705", "711", "712",
                   "901", "902", "911", "912", "921", "931", "951", "952", "971", "981", "991", "");
FSC_TABELA_CODIGOS(TTipoEmissao, teContigenciaNFSe, "N", "C");
FSC_TABELA_CODIGOS(TEmpreitadaGlobal, EgOutros, "1", "2");
FSC_TABELA_CODIGOS(TnfseFrete, tfTomador, "0", "1");
FSC_TABELA_CODIGOS(TnfseCanhoto, tcRodape, "0", "1", "2");
FSC_TABELA_CODIGOS(TRegRec, regMEI, "", "00", "02", "03", "04", "07", "08", "09", "11", "12");
FSC_TABELA_CODIGOS(TFrmRec, frmFixoMensal, "", "00", "01", "03", "04", "05", "06", "07");
FSC_TABELA_CODIGOS(TOperacao, toIntermediacao, "A", "B", "C", "D", "J");
FSC_TABELA_CODIGOS(TUnidade, tuQuilo, "1", "2", "3", "4", "5", "6", "7");
FSC_TABELA_CODIGOS(TtpConsulta, tcPorChave, "1", "2", "3", "4", "5", "6", "7");
FSC_TABELA_CODIGOS(TTipoLancamento, tlCancelado, "N", "T", "P", "R", "C");
FSC_TABELA_CODIGOS(TCSTPis, cstPis99, "", "00", "01", "02", "03", "04", "05", "06", "07", "08", "09", "49", "50", "51",
                   "52", "53", "54", "55", "56", "60", "61", "62", "63", "64", "65", "66", "67", "70", "71", "72", "73",
                   "74", "75", "98", "99");
FSC_TABELA_CODIGOS(TLocalPrestacao, lpForaMunicipio, "1", "2");
FSC_TABELA_CODIGOS(TLogradouroLocalPrestacaoServico, llpPrestador, "1", "2");
FSC_TABELA_CODIGOS(TIdLocalIncidencia, liViaExplorada, "0", "1", "2", "3", "4", "5", "6", "7");
FSC_TABELA_CODIGOS(TVersaoNFSe, ve302, "1.00", "1.01", "1.02", "1.03", "2.00", "2.01", "2.02", "2.03", "2.04", "3.02");
FSC_TABELA_CODIGOS(TVersaoNT, vnt009, "0", "009.1.01");

FSC_TABELA_DESCRICOES(TOptanteSN, osnOptanteMEEPP, "Não", "MEI", "ME/EPP");
FSC_TABELA_DESCRICOES(TambGer, agSistemaNacional, "Prefeitura", "Sistema Nacional");
FSC_TABELA_DESCRICOES(TfinNFSe, fnfsDebito, "Regular", "Crédito", "Débito");
FSC_TABELA_DESCRICOES(TtpEvento, teNenhum, "Cancelamento de NFS-e", "Cancelamento de NFS-e por Substituição",
                      "Solicitação de Análise Fiscal para Cancelamento de NFS-e",
                      "Cancelamento de NFS-e Deferido por Análise Fiscal",
                      "Cancelamento de NFS-e Indeferido por Análise Fiscal",
                      "Manifestação de NFS-e - Confirmação do Prestador",
                      "Manifestação de NFS-e - Confirmação do Tomador",
                      "Manifestação de NFS-e - Confirmação do Intermediário", "Confirmação Tácita",
                      "Manifestação de NFS-e - Rejeição do Prestador", "Manifestação de NFS-e - Rejeição do Tomador",
                      "Manifestação de NFS-e - Rejeição do Intermediário", "Anulação da Rejeição",
                      "Cancelamento de NFS-e por Ofício", "Bloqueio de NFS-e por Ofício",
                      "Desbloqueio de NFS-e por Ofício", "");

// Every enumeration that has a code table (the tests go over each of them).
using TEnumeracoesComCodigo =
    std::tuple<TFscTipoAmbiente, TIndicador, TtpEnteGov, TCSTIBSCBS, TcCredPres, TtpEmit, TcMotivoEmisTI, TOptanteSN,
               TRegimeApuracaoSN, TcMotivo, TmdPrestacao, TvincPrest, TmecAFComexP, TmecAFComexT, TMovTempBens, Tcateg,
               Tobjeto, TcategVeic, Trodagem, TtribISSQN, TtpImunidade, TtpRetISSQN, TtpBM, TtpSusp, TCST,
               TtpRetPisCofins, TindTotTrib, TambGer, TtpEmis, TprocEmi, TtpEvento, TNaoNIF, TfinNFSe, TindFinal,
               TindDest, TtipoChaveDFe, TtpReeRepRes, TtpAjusteBCLocImoveis, TtpAjusteBC, TtpOperGovNFSe, TParamMunic,
               TServicoAPIPadraoNacional, TStatusNFSe, TnfseNaturezaOperacao, TTipoEmissao, TEmpreitadaGlobal,
               TnfseFrete, TnfseCanhoto, TRegRec, TFrmRec, TOperacao, TUnidade, TtpConsulta, TTipoLancamento, TCSTPis,
               TLocalPrestacao, TLogradouroLocalPrestacaoServico, TIdLocalIncidencia, TVersaoNFSe, TVersaoNT>;

// The named conversions. A: value -> code through the built lists; B: code -> value,
// lenient (case ignored, first value with ok false); C: value -> code from the table;
// D: code -> value, exact, raising. Which of them an enumeration has is fixed by how
// the messages use it.
#define FSC_CONV_A(T) \
    inline std::string T##ParaCodigo(T v) { return EnumParaCodigo(v); }
#define FSC_CONV_B(T) \
    inline T CodigoPara##T(bool& ok, std::string_view codigo) { return CodigoParaEnum<T>(ok, codigo); }
#define FSC_CONV_C(T) \
    inline std::string T##ParaCodigo(T v) { return EnumParaCodigoTabela(v); }
#define FSC_CONV_D(T) \
    inline T CodigoPara##T(std::string_view codigo) { return CodigoTabelaParaEnum<T>(codigo); }

FSC_CONV_A(TtpEmit)
FSC_CONV_B(TtpEmit) FSC_CONV_C(TcMotivoEmisTI) FSC_CONV_D(TcMotivoEmisTI) FSC_CONV_A(TOptanteSN) FSC_CONV_B(
    TOptanteSN) FSC_CONV_A(TRegimeApuracaoSN) FSC_CONV_B(TRegimeApuracaoSN) FSC_CONV_A(TcMotivo) FSC_CONV_B(TcMotivo)
    FSC_CONV_A(TmdPrestacao) FSC_CONV_B(TmdPrestacao) FSC_CONV_A(TvincPrest) FSC_CONV_B(TvincPrest) FSC_CONV_A(
        TmecAFComexP) FSC_CONV_B(TmecAFComexP) FSC_CONV_A(TmecAFComexT) FSC_CONV_B(TmecAFComexT)
        FSC_CONV_A(TMovTempBens) FSC_CONV_B(TMovTempBens) FSC_CONV_A(Tcateg) FSC_CONV_B(Tcateg) FSC_CONV_A(
            Tobjeto) FSC_CONV_B(Tobjeto) FSC_CONV_A(TcategVeic) FSC_CONV_B(TcategVeic) FSC_CONV_A(Trodagem)
            FSC_CONV_B(Trodagem) FSC_CONV_A(TtribISSQN) FSC_CONV_B(TtribISSQN) FSC_CONV_A(TtpImunidade) FSC_CONV_B(
                TtpImunidade) FSC_CONV_A(TtpRetISSQN) FSC_CONV_B(TtpRetISSQN) FSC_CONV_A(TtpBM) FSC_CONV_B(TtpBM)
                FSC_CONV_A(TtpSusp) FSC_CONV_B(TtpSusp) FSC_CONV_A(TCST) FSC_CONV_B(TCST) FSC_CONV_A(
                    TtpRetPisCofins) FSC_CONV_B(TtpRetPisCofins) FSC_CONV_A(TindTotTrib) FSC_CONV_B(TindTotTrib)
                    FSC_CONV_A(TambGer) FSC_CONV_B(TambGer) FSC_CONV_A(TtpEmis) FSC_CONV_B(TtpEmis) FSC_CONV_A(
                        TprocEmi) FSC_CONV_B(TprocEmi) FSC_CONV_A(TtpEvento) FSC_CONV_A(TNaoNIF) FSC_CONV_B(TNaoNIF)
                        FSC_CONV_C(TfinNFSe) FSC_CONV_D(TfinNFSe) FSC_CONV_C(TindFinal) FSC_CONV_C(TindDest) FSC_CONV_D(
                            TindDest) FSC_CONV_C(TtipoChaveDFe) FSC_CONV_D(TtipoChaveDFe) FSC_CONV_C(TtpReeRepRes)
                            FSC_CONV_D(TtpReeRepRes) FSC_CONV_C(TtpAjusteBCLocImoveis) FSC_CONV_D(TtpAjusteBCLocImoveis)
                                FSC_CONV_C(TtpAjusteBC) FSC_CONV_D(TtpAjusteBC) FSC_CONV_C(TtpOperGovNFSe) FSC_CONV_D(
                                    TtpOperGovNFSe) FSC_CONV_A(TParamMunic) FSC_CONV_D(TServicoAPIPadraoNacional)
                                    FSC_CONV_A(TStatusNFSe) FSC_CONV_B(TStatusNFSe) FSC_CONV_C(TnfseNaturezaOperacao)
                                        FSC_CONV_D(TnfseNaturezaOperacao) FSC_CONV_A(TTipoEmissao) FSC_CONV_B(
                                            TTipoEmissao) FSC_CONV_A(TEmpreitadaGlobal) FSC_CONV_B(TEmpreitadaGlobal)
                                            FSC_CONV_A(TnfseFrete) FSC_CONV_B(TnfseFrete) FSC_CONV_A(TnfseCanhoto)
                                                FSC_CONV_B(TnfseCanhoto) FSC_CONV_A(TRegRec) FSC_CONV_B(TRegRec)
                                                    FSC_CONV_A(TFrmRec) FSC_CONV_B(TFrmRec) FSC_CONV_A(TOperacao)
                                                        FSC_CONV_B(TOperacao) FSC_CONV_A(TUnidade) FSC_CONV_B(TUnidade)
                                                            FSC_CONV_A(TtpConsulta) FSC_CONV_A(TTipoLancamento)
                                                                FSC_CONV_B(TTipoLancamento) FSC_CONV_A(TCSTPis)
                                                                    FSC_CONV_B(TCSTPis) FSC_CONV_A(TLocalPrestacao)
                                                                        FSC_CONV_B(TLocalPrestacao)
                                                                            FSC_CONV_D(TLogradouroLocalPrestacaoServico)
                                                                                FSC_CONV_C(TIdLocalIncidencia)
                                                                                    FSC_CONV_D(TIdLocalIncidencia)
                                                                                        FSC_CONV_A(TVersaoNFSe)
                                                                                            FSC_CONV_B(TVersaoNFSe)

#undef FSC_CONV_A
#undef FSC_CONV_B
#undef FSC_CONV_C
#undef FSC_CONV_D

    // The event code is looked up from the digits of the text with "e" in front, so the
    // bare number of a JSON reply ("101101") and the element name ("e101101") agree.
    TtpEvento CodigoParaTtpEvento(bool& ok, std::string_view codigo);

// An empty (or blank) code is "not final"; any other code must be "1" or "0" exactly.
TindFinal CodigoParaTindFinal(std::string_view codigo);

// The exact search of CodigoParaTtpOperGovNFSe without the exception.
bool TentarCodigoParaTtpOperGovNFSe(std::string_view codigo, TtpOperGovNFSe& valor);

// Display texts.
std::string TOptanteSNParaDescricao(TOptanteSN v);
std::string TambGerParaDescricao(TambGer v);
std::string TtpEventoParaDescricao(TtpEvento v);
std::string TfinNFSeParaDescricao(TfinNFSe v);
std::string TtpRetPisCofinsParaDescricao(TtpRetPisCofins v);
// Status code of a national NFS-e: 100 to 103 have a text, any other its number.
std::string DescricaoCStatNFSe(int cStat);

// ---------------------------------------------------------------------------
// Providers and versions.

// The provider whose value name is "pro" + nome (ASCII case ignored); proNenhum when
// none (an empty name included).
TnfseProvedor NomeParaTnfseProvedor(std::string_view nome);
// The value name of a provider without "pro" ("PadraoNacional").
std::string TnfseProvedorParaNome(TnfseProvedor v);

// "0" or "009.1.01" after trimming spaces and control characters, case ignored; an
// unknown text gives vntNenhuma with ok false.
TVersaoNT CodigoParaTVersaoNT(bool& ok, std::string_view codigo);

// ---------------------------------------------------------------------------
// Countries and currencies.

// Country tables: BACEN code and ISO 3166-1 alpha-2 (TabelaPaisesBacen, as written),
// and alpha-2, ISO 3166-1 numeric and BACEN code (TabelaPaisesISO, as read back).
struct TPaisBacen {
    int codigo;
    std::string_view sigla;
};
struct TPaisISO {
    std::string_view sigla;
    int codigoISO;
    int codigoBacen;
};
struct TMoeda {
    int codigoBacen;
    int codigoISO;
    std::string_view siglaISO;
};

std::span<const TPaisBacen> TabelaPaisesBacen();
std::span<const TPaisISO> TabelaPaisesISO();
std::span<const TMoeda> TabelaMoedas();

// Alpha-2 code of the first TabelaPaisesBacen row with that BACEN code; "" when none.
std::string CodigoBacenParaSiglaPais(int codigo);
// BACEN code of the TabelaPaisesISO entry with exactly that alpha-2 code; 0 when none.
int SiglaPaisParaCodigoBacen(std::string_view sigla);
int CodigoBacenParaCodigoISOPais(int codigo);
int CodigoISOPaisParaCodigoBacen(int codigoISO);
// ISO 4217 numeric code of the first TabelaMoedas row with that BACEN code; 0 when none.
int CodigoBacenMoedaParaCodigoISO(int codigo);

// ---------------------------------------------------------------------------
// Service list file, long note identifier, tag contents.

// The description of a service code from "TabServicos.txt" in the program's folder: the
// first line that contains the code, with that occurrence removed, trimmed and read from
// Windows-1252. "" when the file or the code is missing or no line has a description.
std::string ObterDescricaoServicoArquivo(std::string_view codigo);
// The same search over an explicit file (the program's call uses its own folder).
std::string ObterDescricaoServicoArquivo(std::string_view codigo, const std::string& arquivo);

// State code (2 digits) + date "YYMM" + document + model (2 digits) + number (15 digits).
std::string MontarChaveNFSe(int codigoUF, std::string_view documento, int modelo, platform::TDateTime data,
                            std::int64_t numero);

// The content of the first element named tag in an XML text (with its tags when
// manterTag); with permitirPrefixo an element written with a namespace prefix is found too.
std::string SepararConteudoTag(std::string_view texto, std::string_view tag, bool manterTag = false,
                               bool permitirPrefixo = true);

}  // namespace nfse_model
