// One NFS-e or DPS held in memory: a tree of plain blocks owned top-down. Every block
// is a member of its owner (never absent while the owner lives); lists own their
// entries. A new object starts with every field zero (empty text, 0, false, the first
// value of each enumeration) plus the few defaults set below and by TNFSe::Limpar.
#pragma once

#include <cstdint>
#include <string>

#include "nfse_model/FscDFe_Conversao.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"
#include "platform/FscUtil.h"

namespace nfse_model {

using platform::TDateTime;

// Enumerations of fields that only other layouts fill.
enum class TnfseSituacaoTributaria : std::uint8_t { stRetencao, stNormal, stSubstituicao };
// The order matters: TTipoRPS{} is trRPS, which is both the initial value of the fields and what
// Limpar restores.
enum class TTipoRPS : std::uint8_t { trRPS, trNFConjugada, trCupom };
// The first value is the unidentified person, so a party whose kind was not filled reads as
// tpPFNaoIdentificada.
enum class TTipoPessoa : std::uint8_t { tpPFNaoIdentificada, tpPF, tpPJdoMunicipio, tpPJforaMunicipio, tpPJforaPais };
// Three states, so that an address nobody has filled (eiNenhum, the zero value) can be told from
// an explicit no.
enum class TEnderecoInformado : std::uint8_t { eiNenhum, eiSim, eiNao };
enum class TTributacao : std::uint8_t { ttNenhuma, ttTributavel, ttIsenta, ttImune, ttNaoTributavel, ttSuspensa };
enum class TDeducaoPor : std::uint8_t { dpNenhum, dpPercentual, dpValor };
// Shared by the deduction of a service item and by the entries of the service's Deducao list; both
// start at tdNenhum.
enum class TTipoDeducao : std::uint8_t { tdNenhum, tdMateriais, tdSubEmpreitada, tdServicos, tdOutros };

// Owning list of model entries with indexed read and append.
template <class Item>
class TListaModelo : public platform::TFscObjectList<Item> {
  public:
    // The entry at a zero-based position; std::out_of_range outside the list.
    Item& ObterItem(int indice) { return this->Items(indice); }
    // Same access for a list reached through a const note; the entry comes back read-only.
    const Item& ObterItem(int indice) const { return this->Items(indice); }
    // Creates one entry, appends it and returns it.
    Item& NovoItem() { return this->template New<Item>(); }
};

// ---------------------------------------------------------------------------
// Identification and parties

struct TInfID {
    // TNFSe::InfID and the cancellation blocks use this type. It is separate from infNFSe.ID,
    // which is the one MontarLink reads.
    std::string ID;  // identifier of the signed element (the DPS Id)
};

// Used both for the note's own identification and for the one it replaces (RpsSubstituido), so a
// field added here appears in both.
struct TIdentificacaoRps {
    std::string Numero;  // nDPS
    std::string Serie;   // serie
    TTipoRPS Tipo{};
};

// Names a note inside a cancellation request. The city code is text here, while several IBS/CBS
// blocks keep theirs as a number.
struct TIdentificacaoNfse {
    std::string NumeroNFSe;
    std::string CNPJ;
    std::string InscricaoMunicipal;
    std::string CodigoMunicipio;
};

// Replacement data of the DPS. It is stored apart from TNFSe::NfseSubstituida and
// NfseSubstituidora, and Limpar clears those two but not this block.
struct TSubstituicao {
    std::string chSubstda;  // key of the note replaced
    TcMotivo cMotivo{};
    std::string xMotivo;
};

// Document numbers common to the party blocks. CNPJCPF is one field for both kinds of number, and
// nothing here ties its content to TipoPessoa.
struct TIdentificacao {
    std::string CNPJCPF;
    std::string InscricaoMunicipal;
    std::string InscricaoEstadual;
    std::string DocEstrangeiro;
    TTipoPessoa TipoPessoa{};
    std::string NIF;
    std::string CAEPF;
    // Starts at the first value of its enumeration, so a party with an empty NIF already carries a
    // reason code before anything sets one.
    TNaoNIF cNaoNIF{};
};

// The address of the parties, the event, the works and the service itself. The IBS/CBS groups use
// Tender and TenderImovel instead, which have other fields.
struct TEndereco {
    TEnderecoInformado EnderecoInformado{};
    std::string TipoLogradouro;
    std::string Logradouro;
    std::string Numero;
    std::string Complemento;
    std::string TipoBairro;
    std::string Bairro;
    std::string CodigoMunicipio;  // IBGE code
    std::string UF;
    std::string CEP;
    // Held beside CodigoMunicipio with nothing here linking the two; code that changes the city
    // has to update both.
    std::string xMunicipio;
    // A number with 0 as the unfilled state, so leading zeros of a country code are not kept and
    // must be added again where a fixed width is wanted.
    std::int32_t CodigoPais = 0;  // BACEN code
    std::string xPais;
    std::string PontoReferencia;
};

struct TContato {
    std::string Telefone;
    std::string Email;
    std::string TipoTelefone;
};

// The type of both TNFSe::Prestador and TNFSe::Emitente. MontarLink takes its CNPJ and municipal
// registration from Prestador.
struct TDadosPrestador {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
    std::string NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
};

struct TDadosTomador {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
    std::string NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
    // These three defaults apply on creation. Limpar leaves the parties alone, so a reused note
    // keeps the values last set here.
    TnfseSimNao AtualizaTomador = TnfseSimNao::snSim;
    TnfseSimNao TomadorExterior = TnfseSimNao::snNao;
    TnfseSimNao ConsumidorFinal = TnfseSimNao::snNao;
};

struct TDadosIntermediario {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
    TEndereco Endereco;
    TContato Contato;
    // Starts at stRetencao, the first value, whereas TValores::ISSRetido starts at stNormal; code
    // that reads this field has to allow for the different default.
    TnfseSituacaoTributaria IssRetido{};
};

// Has the same fields as TDadosPrestador but is a distinct type, so one cannot be assigned to the
// other as a whole. It holds the issuer inside infNFSe.
struct TDadosPessoa {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
    std::string NomeFantasia;
    TEndereco Endereco;
    TContato Contato;
};

// Supplier of a deduction or adjustment document.
struct TInfoPessoa {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
    TEndereco Endereco;
    TContato Contato;
};

// ---------------------------------------------------------------------------
// IBS/CBS groups and real estate

struct TgRefNFSeCollectionItem {
    std::string refNFSe;  // access key of a referenced note
};
// Entries come from NovoItem, which appends before the caller has filled the entry; create one
// just when there is a key to store.
class TgRefNFSeCollection : public TListaModelo<TgRefNFSeCollectionItem> {};

struct TendNac {
    std::int32_t cMun = 0;  // IBGE code
    std::string CEP;
    std::string UF;  // state of cMun, from the city table (no tag of its own)
};

struct TendExt {
    // The number 0 is the unfilled state. It differs in form from the two-letter code written out,
    // so a conversion stands between this field and the document.
    std::int32_t cPais = 0;  // BACEN code; written as the two-letter code
    std::string cEndPost;
    std::string xCidade;
    std::string xEstProvReg;
};

// The national and the foreign part both exist at the same time and no flag tells which one
// applies; readers have to judge by their contents.
struct Tender {
    TendNac endNac;
    TendExt endExt;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
    // Separate from endNac.UF; setting one does not set the other.
    std::string UF;
    std::string xMunicipio;  // name of endNac's city, from the city table (no tag of its own)
};

// The recipient (dest).
struct TDadosdaPessoa {
    std::string CNPJCPF;
    std::string NIF;
    TNaoNIF cNaoNIF{};
    std::string RazaoSocial;  // xNome
    Tender Endereco;          // end
    std::string Telefone;     // fone
    std::string Email;        // email
    std::string InscricaoMunicipal;
    std::string xPais;
    std::string TipoServico;
};

// The postal code sits directly here and there is no city code. For the property as a whole the
// city is TDadosimovel::cMun, while the entries of gUnidImob have no city field.
struct TenderImovel {
    std::string CEP;
    TendExt endExt;
    std::string xLgr;
    std::string nro;
    std::string xCpl;
    std::string xBairro;
};

// Rental figures of the property. Share, totals and discounts are stored as given, and no code
// here checks that they agree.
struct TgLocacao {
    double pCopropriedade = 0;
    double vTotOper = 0;
    double vDescIncondTot = 0;
    double vDescCondTot = 0;
    // 0 stands for no date, as in the other TDateTime fields of the note.
    TDateTime dVencOrig = 0;
};

// One adjustment: the type as a code, a free text for it, and the amount.
struct TgAjusteBCLocImoveisCollectionItem {
    TtpAjusteBCLocImoveis tpAjusteBCLocImoveis{};
    std::string xTpAjusteBCLocImoveis;
    double vAjusteBCLocImoveis = 0;
};
class TgAjusteBCLocImoveisCollection : public TListaModelo<TgAjusteBCLocImoveisCollectionItem> {};

// A unit of the property, with the same identification as TDadosimovel. Each unit owns its
// adjustments, so removing the unit removes them too.
struct TgUnidImobCollectionItem {
    std::string inscImobFisc;
    std::string cCIB;
    TenderImovel Endereco;
    TgAjusteBCLocImoveisCollection gAjusteBCLocImoveis;
};
class TgUnidImobCollection : public TListaModelo<TgUnidImobCollectionItem> {};

// Describes the property as a whole. Its units go in gUnidImob with identification and address of
// their own, which are not copied down from here.
struct TDadosimovel {
    std::string inscImobFisc;
    std::string cCIB;
    TenderImovel Endereco;
    std::int32_t cMun = 0;
    TgLocacao gLocacao;
    TgUnidImobCollection gUnidImob;
};

// The quantity is a whole number; a fractional one would lose its decimals on assignment.
struct TbensMoveisCollectionItem {
    std::string cNCMBemMovel;
    std::string xNCMBemMovel;
    std::int32_t qtdNCMBemMovel = 0;
};
class TbensMoveisCollection : public TListaModelo<TbensMoveisCollectionItem> {};

// Linked payments: nothing fills them yet.
struct TpgtoCollectionItem {};
// Derives straight from the platform list, so it lacks the ObterItem and NovoItem of the other
// lists in this header.
class TpgtoCollection : public platform::TFscObjectList<TpgtoCollectionItem> {};

struct TgPgtoVinc {
    TpgtoCollection pgto;
};

// Used by the entries of both documentos and docAjusteBC; a change here affects the two groups.
struct TdFeNacional {
    TtipoChaveDFe tipoChaveDFe{};
    std::string xTipoChaveDFe;
    std::string chaveDFe;
};

// The city is a number here, while TNFSeMun keeps it as text; moving a value between them takes a
// conversion.
struct TdocFiscalOutro {
    std::int32_t cMunDocFiscal = 0;
    std::string nDocFiscal;
    std::string xDocFiscal;
};

struct TdocOutro {
    std::string nDoc;
    std::string xDoc;
};

// A short supplier, with document numbers and name alone. Deduction and base-adjustment documents
// use TInfoPessoa, which adds address and contact.
struct Tfornec {
    std::string CNPJCPF;
    std::string NIF;
    TNaoNIF cNaoNIF{};
    std::string xNome;
};

// The three document blocks are all present in an entry and no field says which one was filled, so
// the choice rests on which of them has content.
struct TdocumentosCollectionItem {
    TdFeNacional dFeNacional;
    TdocFiscalOutro docFiscalOutro;
    TdocOutro docOutro;
    Tfornec fornec;
    TDateTime dtEmiDoc = 0;
    TDateTime dtCompDoc = 0;
    TtpReeRepRes tpReeRepRes{};
    std::string xTpReeRepRes;
    // The amount belongs to this document alone; no total is kept in the list.
    double vlrReeRepRes = 0;
};
class TdocumentosCollection : public TListaModelo<TdocumentosCollectionItem> {};

struct TgReeRepRes {
    TdocumentosCollection documentos;
};

// The tax situation code starts at cstNenhum, whose code is empty text, so an untouched group
// converts to "" and not to "000".
struct TgTribRegular {
    TCSTIBSCBS CSTReg{};
    std::string cClassTribReg;
};

// 0 is also the initial value, so a deferral of zero percent and one that was not given look the
// same.
struct TgDif {
    double pDifUF = 0;
    double pDifMun = 0;
    double pDifCBS = 0;
};

// CST and cCredPres start at ordinal 0, whose code is empty text. cst000 is ordinal 1 and gives
// "000", which makes "no code" and "code 000" different values.
struct TgIBSCBS {
    TCSTIBSCBS CST{};
    std::string cClassTrib;
    TcCredPres cCredPres{};
    TgTribRegular gTribRegular;
    TgDif gDif;
};

struct Ttrib {
    TgIBSCBS gIBSCBS;
};

// Groups the reimbursed documents with the tax codes. The amounts calculated for an issued note
// are kept in TIBSCBSNfse instead.
struct Tvalorestrib {
    TgReeRepRes gReeRepRes;
    Ttrib trib;
    std::uint8_t Marcador = 1;  // set to 1 on creation; nothing reads it
};

// IBS/CBS group of the DPS.
struct TIBSCBSDPS {
    TfinNFSe finNFSe{};
    TindFinal indFinal{};
    std::string cIndOp;
    TtpOperGovNFSe tpOper{};
    TgRefNFSeCollection gRefNFSe;
    // Starts at tcgNenhum, which converts to empty text; from there the ordinal matches the code,
    // tcgUniao being 1 and "1".
    TtpEnteGov tpEnteGov{};
    TindDest indDest{};
    TDadosdaPessoa dest;
    TDadosimovel imovel;
    TbensMoveisCollection bensMoveis;
    Tvalorestrib valores;
    TgPgtoVinc gPgtoVinc;
};

// The rate, its reduction and the effective rate are three stored figures. Changing one does not
// recalculate the others.
struct TUF {
    double pIBSUF = 0;
    double pRedAliqUF = 0;
    double pAliqEfetUF = 0;
};

struct TMun {
    double pIBSMun = 0;
    double pRedAliqMun = 0;
    double pAliqEfetMun = 0;
};

struct TFed {
    double pCBS = 0;
    double pRedAliqCBS = 0;
    double pAliqEfetCBS = 0;
};

// The base and the amounts calculated for it, followed by the rates for state, city and
// federation. The resulting taxes are in TtotCIBS.
struct TvaloresIBSCBS {
    double vBC = 0;
    double vCalcReeRepRes = 0;
    double vCalcAjusteBCIBSCBS = 0;
    double vCalcAjusteBCLocImoveis = 0;
    TUF uf;
    TMun mun;
    TFed fed;
};

// Rates and amounts of the issued note, unlike TgTribRegular, which carries the codes declared in
// the DPS.
struct TgTribRegularNFSe {
    double pAliqEfeRegIBSUF = 0;
    double vTribRegIBSUF = 0;
    double pAliqEfeRegIBSMun = 0;
    double vTribRegIBSMun = 0;
    double pAliqEfeRegCBS = 0;
    double vTribRegCBS = 0;
};

// Repeats field names of TUF, TMun, TFed and the total blocks, such as pIBSUF and vIBSUF; they are
// independent copies, so qualify them by their group when reading.
struct TgTribCompraGov {
    double pIBSUF = 0;
    double vIBSUF = 0;
    double pIBSMun = 0;
    double vIBSMun = 0;
    double pCBS = 0;
    double vCBS = 0;
};

struct TgIBSCredPres {
    double pCredPresIBS = 0;
    double vCredPresIBS = 0;
};

struct TgIBSUFTot {
    double vDifUF = 0;
    double vIBSUF = 0;
};

struct TgIBSMunTot {
    double vDifMun = 0;
    double vIBSMun = 0;
};

// vIBSTot is stored beside the state and city amounts and is not summed from them here, so the
// three have to be filled together.
struct TgIBS {
    double vIBSTot = 0;
    TgIBSCredPres gIBSCredPres;
    TgIBSUFTot gIBSUFTot;
    TgIBSMunTot gIBSMunTot;
};

struct TgCBSCredPres {
    double pCredPresCBS = 0;
    double vCredPresCBS = 0;
};

struct TgCBS {
    TgCBSCredPres gCBSCredPres;
    double vDifCBS = 0;
    double vCBS = 0;
};

// Closing figures of an issued note, with the regular taxation and government purchase groups next
// to the IBS and CBS totals.
struct TtotCIBS {
    double vTotNF = 0;
    TgTribRegularNFSe gTribRegular;
    TgTribCompraGov gTribCompraGov;
    TgIBS gIBS;
    TgCBS gCBS;
};

// IBS/CBS group of an issued NFS-e.
struct TIBSCBSNfse {
    // This type is what infNFSe.IBSCBS holds, while TNFSe::IBSCBS is a TIBSCBSDPS. The two members
    // share a name but not a layout: one has the declared data, the other the results.
    std::int32_t cLocalidadeIncid = 0;
    std::string xLocalidadeIncid;
    double pRedutor = 0;
    TvaloresIBSCBS valores;
    TtotCIBS totCIBS;
    std::string UFLocalidadeIncid;
};

// ---------------------------------------------------------------------------
// Service, values and taxes

struct TNFSeMun {
    // Text, so leading zeros of the city code and of the number survive.
    std::string cMunNFSeMun;
    std::string nNFSeMun;
    std::string cVerifNFSeMun;
};

struct TNFNFS {
    std::string nNFS;
    std::string modNFS;
    std::string serieNFS;
};

// A deduction or reduction document (documentos of vDedRed).
struct TDocDeducaoCollectionItem {
    // The document can be named by a key, by one of the two blocks or by a number. No field
    // records which form was used, so a reader has to look for the one with content.
    std::string chNFSe;
    std::string chNFe;
    TNFSeMun NFSeMun;
    TNFNFS NFNFS;
    std::string nDocFisc;
    std::string nDoc;
    TtpDedRed tpDedRed{};
    std::string xDescOutDed;
    TDateTime dtEmiDoc = 0;
    // The amount that could be deducted and the amount actually deducted are stored apart; no code
    // here compares them.
    double vDedutivelRedutivel = 0;
    double vDeducaoReducao = 0;
    TInfoPessoa fornec;
};
class TDocDeducaoCollection : public TListaModelo<TDocDeducaoCollectionItem> {};

// An adjustment of the ISSQN base by document. It reuses the document blocks of the IBS/CBS group
// but takes the fuller TInfoPessoa as supplier.
struct TdocAjusteBCCollectionItem {
    TtpAjusteBC tpAjusteBC{};
    std::string xTpAjusteBC;
    double vTotDoc = 0;
    double vAjusteAplic = 0;
    TDateTime dtEmiDoc = 0;
    TDateTime dtCompDoc = 0;
    TdFeNacional dFeNacional;
    TdocFiscalOutro docFiscalOutro;
    TdocOutro docOutro;
    TInfoPessoa fornec;
};
class TdocAjusteBCCollection : public TListaModelo<TdocAjusteBCCollectionItem> {};

// tpBM, tpSusp and tpImunidade name their "none" value outright, so their default does not depend
// on the order of those enumerations. tribISSQN and tpRetISSQN take the first value of theirs.
struct TtribMun {
    TtribISSQN tribISSQN{};
    std::int32_t cPaisResult = 0;  // BACEN code
    TtpBM tpBM = TtpBM::tbNenhum;
    std::string nBM;
    double vRedBCBM = 0;
    double pRedBCBM = 0;
    TtpSusp tpSusp = TtpSusp::tsNenhum;
    std::string nProcesso;
    TtpImunidade tpImunidade = TtpImunidade::timNenhum;
    double pAliq = 0;
    TtpRetISSQN tpRetISSQN{};
};

// Holds its own PIS and COFINS amounts. TValores has ValorPIS and ValorCOFINS as well, and setting
// one pair does not change the other.
struct TtribFed {
    TCST CST{};
    double vBCPisCofins = 0;
    double pAliqPis = 0;
    double pAliqCofins = 0;
    double vPis = 0;
    double vCofins = 0;
    TtpRetPisCofins tpRetPisCofins{};
    double vRetCP = 0;
    double vRetIRRF = 0;
    double vRetCSLL = 0;
    double vBCPCP = 0;
    double vBCCSLL = 0;
    double vBCPIRRF = 0;
};

// Approximate taxes can be held as amounts, as percentages or as the single pTotTribSN. All start
// at 0 and nothing here picks one form, so code that writes them must choose.
struct TtotTrib {
    double vTotTribFed = 0;
    double vTotTribEst = 0;
    double vTotTribMun = 0;
    double pTotTribFed = 0;
    double pTotTribEst = 0;
    double pTotTribMun = 0;
    // Named outright, so a new note starts at indSim whatever the order of the enumeration is.
    TindTotTrib indTotTrib = TindTotTrib::indSim;
    double pTotTribSN = 0;
};

// Joins the detailed tax groups with a flat set of totals. Limpar touches neither, so code that
// reuses a note has to reset amounts and document lists itself.
struct TValores {
    TDocDeducaoCollection DocDeducao;
    TtribMun tribMun;
    TtribFed tribFed;
    TtotTrib totTrib;
    TdocAjusteBCCollection docAjusteBC;

    double ValorServicos = 0;  // vServ
    double ValorDeducoes = 0;  // vDR
    double ValorPIS = 0;
    double ValorCOFINS = 0;
    double ValorINSS = 0;
    double ValorIRRF = 0;
    double ValorCSLL = 0;
    double ValorCPP = 0;
    // Withholding of the other layouts (second value, not withheld, by default); the
    // national layout carries it in tribMun.tpRetISSQN.
    TnfseSituacaoTributaria ISSRetido = TnfseSituacaoTributaria::stNormal;
    // TValoresNfse has a field of the same name; this one belongs to the service data.
    double ValorIss = 0;
    double OutrasRetencoes = 0;
    double BaseCalculo = 0;
    double Aliquota = 0;
    double AliquotaSN = 0;
    double AliqRetPIS = 0;
    double AliqRetCOFINS = 0;
    double AliqRetINSS = 0;
    double AliqRetIRRF = 0;
    double AliqRetCSLL = 0;
    double AliqRetCPP = 0;
    double OutrosDescontos = 0;
    // Source of %ValorServico% in MontarLink when the parameters bring no value.
    // TValoresNfse::ValorLiquidoNfse does not feed the link.
    double ValorLiquidoNfse = 0;
    double ValorISSRetido = 0;
    double DescontoCondicionado = 0;    // vDescCond
    double DescontoIncondicionado = 0;  // vDescIncond
    std::string xJustDeducao;
    std::string DescricaoOutrasRetencoes;
    double ValorRepasse = 0;
    double ValorTributavel = 0;
    double IrrfIndenizacao = 0;
    double ValorTaxaTurismo = 0;
    double ValorRecebido = 0;     // vReceb
    // A percentage, kept next to the amount in ValorDeducoes without being derived from it.
    double AliquotaDeducoes = 0;  // pDR
    double RetencoesFederais = 0;
    double TotalAproxTribServ = 0;
    double ValorIPI = 0;
    double ValorFinalCobrado = 0;
    double ValorInicialCobrado = 0;
    double ValorBCPIS = 0;
    double pAjusteBCISSQN = 0;
    double vAjusteBCISSQN = 0;
    // The foreign-trade adjustment the NT 009 layout adds to the IBS/CBS base (may be negative).
    double vAjusteBCIBSCBSComExt = 0;
    // Total of the issued note as the national reader derives it (the printed total).
    double ValorTotalNotaFiscal = 0;
};

// The enumerations take their first value on creation, so an unused block cannot be told from one
// filled with those values; look at the currency, amount or texts instead.
struct TComExterior {
    TmdPrestacao mdPrestacao{};
    TvincPrest vincPrest{};
    std::int32_t tpMoeda = 0;
    double vServMoeda = 0;
    TmecAFComexP mecAFComexP{};
    TmecAFComexT mecAFComexT{};
    TMovTempBens movTempBens{};
    std::string nDI;
    std::string nRE;
    std::int32_t mdic = 0;
    // The group of the NT 009 layout: invoice number and value, import (DUIMP) and export
    // (DU-E) declarations, exchange contract.
    std::string nFatura;
    // The value that goes with nFatura, separate from vServMoeda above.
    double vFatura = 0;
    std::string nDUIMP;
    std::string nDUE;
    std::string nContCambio;
};

// Lease of rights of way (lsadppu).
struct TLocacao {
    Tcateg categ{};
    Tobjeto objeto{};
    std::string extensao;
    std::int32_t nPostes = 0;
};

// Event (atvEvento).
struct TEvento {
    // The event has dates, an identifier and a full address at the same time, and no field says
    // whether the identifier or the address is the one in use.
    std::string xNome;
    TDateTime dtIni = 0;
    TDateTime dtFim = 0;
    std::string idAtvEvt;
    TEndereco Endereco;
};

// Road exploitation (explRod).
struct TExplRod {
    TcategVeic categVeic{};
    // A count with 0 as the unfilled state.
    std::int32_t nEixos = 0;
    Trodagem rodagem{};
    std::string sentido;
    std::string placa;
    std::string codAcessoPed;
    std::string codContrato;
};

struct TgItemPedCollectionItem {
    std::string xItemPed;
};
class TgItemPedCollection : public TListaModelo<TgItemPedCollectionItem> {};

// Additional data of the service. gItemPed is an owning list, so order items go with this block
// when the note is destroyed.
struct TinfoCompl {
    std::string idDocTec;
    std::string docRef;
    std::string xInfComp;
    std::string xPed;
    TgItemPedCollection gItemPed;
};

// The deduction attached to one service item, with an amount and no percentage. Deductions of the
// whole service are TDeducaoCollectionItem entries.
struct TDadosDeducao {
    TTipoDeducao TipoDeducao{};
    std::string CpfCnpj;
    double ValorDeduzir = 0;
};

struct TDadosProfissionalParceiro {
    TIdentificacao Identificacao;
    std::string RazaoSocial;
};

// One service item. The national road uses the first block of fields (the writer builds
// Discriminacao from them, the reader rebuilds them from it).
struct TItemServicoCollectionItem {
    std::string ItemListaServico;
    std::string xItemListaServico;
    std::string Descricao;
    // An item made by NovoItem starts with this unit; a reader that finds no unit in its source
    // leaves "UN" in place.
    std::string Unidade = "UN";
    double Quantidade = 0;
    double ValorUnitario = 0;
    // Stored, not computed: changing Quantidade or ValorUnitario leaves the total as it was.
    double ValorTotal = 0;
    double BaseCalculo = 0;
    double Aliquota = 0;
    double ValorIss = 0;
    double DescontoIncondicionado = 0;
    double ValorBCINSS = 0;

    TDadosDeducao DadosDeducao;
    TDadosProfissionalParceiro DadosProfissionalParceiro;
    TEndereco Endereco;

    // From here on the item carries its own copies of codes, rates and withholdings that
    // TDadosServico and TValores also have. No code here spreads values between the item and the
    // service.
    std::string CodServico;
    std::string codLCServico;
    std::string CodigoCnae;
    TUnidade TipoUnidade{};
    double QtdeDiaria = 0;
    double ValorTaxaTurismo = 0;
    double AliquotaDeducoes = 0;
    double ValorDeducoes = 0;
    std::string xJustDeducao;
    double AliqReducao = 0;
    double ValorReducao = 0;
    // Many amounts below come as a base, a rate and a result. The three are independent fields, so
    // code that alters a base has to set the result too.
    double ValorISSRetido = 0;
    double AliqISSST = 0;
    double ValorISSST = 0;
    double ValorBCCSLL = 0;
    double AliqRetCSLL = 0;
    double ValorCSLL = 0;
    double ValorBCPIS = 0;
    double AliqRetPIS = 0;
    double ValorPIS = 0;
    double ValorBCCOFINS = 0;
    double AliqRetCOFINS = 0;
    double ValorCOFINS = 0;
    double AliqRetINSS = 0;
    double ValorINSS = 0;
    double ValorBCRetIRRF = 0;
    double AliqRetIRRF = 0;
    double ValorIRRF = 0;
    double AliqRetCPP = 0;
    double ValorBCCPP = 0;
    double ValorCPP = 0;
    double ValorRecebido = 0;
    double DescontoCondicionado = 0;
    std::string CodMunPrestacao;
    // A plain number and not an enumeration, so the compiler does not check the values assigned to
    // it.
    std::int32_t SituacaoTributaria = 0;
    std::string CodCNO;
    double ValorTributavel = 0;
    double TotalAproxTribServ = 0;
    std::int32_t CodigoPais = 0;
    std::string CodigoTributacaoMunicipio;
    std::string CodigoNBS;
    std::string CodigoInterContr;
    std::string xNBS;
    std::string xMunicipioIncidencia;
    std::string InfAdicional;
    std::string NumeroProcesso;
    std::int32_t MunicipioIncidencia = 0;
    std::string CodigoServicoNacional;
    std::string CodigoTributacaoNacional;
    std::string xCodigoTributacaoMunicipio;
    std::string IdentifNaoExigibilidade;
    TTipoLancamento TipoLancamento{};
};
class TItemServicoCollection : public TListaModelo<TItemServicoCollectionItem> {};

// DeducaoPor tells whether PercentualDeduzir or ValorDeduzir is meant. Both fields exist whatever
// it says, and it starts at dpNenhum.
struct TDeducaoCollectionItem {
    TDeducaoPor DeducaoPor{};
    TTipoDeducao TipoDeducao{};
    std::string CNPJCPF;
    std::string NumeroNFReferencia;
    double ValorTotalReferencia = 0;
    double PercentualDeduzir = 0;
    double ValorDeduzir = 0;
};
class TDeducaoCollection : public TListaModelo<TDeducaoCollectionItem> {};

// A tax given by code and description, with rate and amount stored separately.
struct TImpostoCollectionItem {
    std::string Codigo;
    std::string Descricao;
    double Aliquota = 0;
    double Valor = 0;
};
class TImpostoCollection : public TListaModelo<TImpostoCollectionItem> {};

// The largest block of the note. Limpar empties ItemServico and Deducao in it and leaves the rest,
// so codes, texts and values survive a reset.
struct TDadosServico {
    TValores Valores;
    TItemServicoCollection ItemServico;
    TDeducaoCollection Deducao;
    TComExterior comExt;
    TLocacao Locacao;
    TEvento Evento;
    TExplRod explRod;
    TinfoCompl infoCompl;
    // Limpar does not empty this list, unlike ItemServico and Deducao above; filling a reused note
    // would add to the entries already there.
    TImpostoCollection Imposto;
    TEndereco Endereco;

    // A service item has a field of the same name; this one describes the service as a whole.
    std::string ItemListaServico;  // cTribNac
    std::string CodigoCnae;
    std::string CodigoTributacaoMunicipio;  // cTribMun
    std::string xCodigoTributacaoMunicipio;
    std::string Discriminacao;    // xDescServ
    std::string CodigoMunicipio;  // cLocPrestacao (IBGE)
    std::int32_t CodigoPais = 0;  // cPaisPrestacao (BACEN), when CodigoMunicipio is empty
    TnfseExigibilidadeISS ExigibilidadeISS{};
    std::int32_t MunicipioIncidencia = 0;
    std::string NumeroProcesso;
    std::string xItemListaServico;
    TnfseResponsavelRetencao ResponsavelRetencao{};
    std::string Descricao;
    TOperacao Operacao{};
    TTributacao Tributacao{};
    double ValorCargaTributaria = 0;
    double PercentualCargaTributaria = 0;
    std::string FonteCargaTributaria;
    // Declared with false, so a service counts as not rendered on public roads until something
    // sets it.
    bool PrestadoEmViasPublicas = false;
    TLocalPrestacao LocalPrestacao{};
    TTipoLancamento TipoLancamento{};
    std::string CodigoNBS;         // cNBS
    std::string CodigoInterContr;  // cIntContrib
    std::string IdentifNaoExigibilidade;
    // Kept beside the numeric MunicipioIncidencia; a change of city has to update both.
    std::string xMunicipioIncidencia;
    std::string CFPS;
    std::string InfAdicional;
    std::string xFormaPagamento;
    std::string cClassTrib;
    std::string INDOP;
    std::string CodigoServicoNacional;
    std::string CodigoTributacaoNacional;
    // Name of the municipality of the place of service, derived by the national reader.
    std::string xMunicipioPrestacao;
};

// Construction work (obra).
struct TDadosConstrucaoCivil {
    std::string CodigoObra;  // cObra
    std::string inscImobFisc;
    // Stored as a number, so leading zeros go: 00012345 is held as 12345 and needs padding back to
    // eight digits when shown or written.
    std::int32_t Cib = 0;  // cCIB, eight digits
    TEndereco Endereco;
    std::string nCei;
    std::string nProj;
    std::string nMatri;
    std::string nNumeroEncapsulamento;
    std::string TipoIdentificacaoObra;
    std::string ObrasOpcao;
};

struct TParcelasCollectionItem {
    std::string Parcela;
    TDateTime DataVencimento = 0;
    double Valor = 0;
};
class TParcelasCollection : public TListaModelo<TParcelasCollectionItem> {};

// QtdParcela is not tied to the number of entries in Parcelas. Limpar empties the list and leaves
// Condicao and QtdParcela, so they can differ after a reset.
struct TCondicaoPagamento {
    std::int32_t Condicao = 0;
    std::int32_t QtdParcela = 0;
    TParcelasCollection Parcelas;
};

// A hotel stay. The number of daily rates is stored, not worked out from CheckIn, and there is no
// check-out field.
struct TQuartoCollectionItem {
    std::int32_t CodigoInternoQuarto = 0;
    std::int32_t QtdHospedes = 0;
    TDateTime CheckIn = 0;
    std::int32_t QtdDiarias = 0;
    double ValorDiaria = 0;
};
class TQuartoCollection : public TListaModelo<TQuartoCollectionItem> {};

// One copy address in an entry of its own, so several addresses need several entries and no
// separator.
struct TemailCollectionItem {
    std::string emailCC;
};
class TemailCollection : public TListaModelo<TemailCollectionItem> {};

struct TDespesaCollectionItem {
    std::string nItemDesp;
    std::string xDesp;
    TDateTime dDesp = 0;
    double vDesp = 0;
};
class TDespesaCollection : public TListaModelo<TDespesaCollectionItem> {};

struct TGenericosCollectionItem {
    std::string Titulo;
    std::string Descricao;
};
class TGenericosCollection : public TListaModelo<TGenericosCollectionItem> {};

// Carrier data as flat fields, without the shared identification and address blocks; the city is a
// number and the rest of the address is text.
struct TDadosTransportadora {
    std::string xNomeTrans;
    std::string xCpfCnpjTrans;
    std::string xInscEstTrans;
    std::string xPlacaTrans;
    std::string xEndTrans;
    std::int32_t cMunTrans = 0;
    std::string xMunTrans;
    std::string xUFTrans;
    std::string xPaisTrans;
    // Starts at the first value of its enumeration, so an empty carrier block already shows a
    // freight type; judge by the name or document whether there is a carrier.
    TnfseFrete vTipoFreteTrans{};
};

struct TIdentificacaoOrgaoGerador {
    std::string CodigoMunicipio;
    std::string UF;
};

// ---------------------------------------------------------------------------
// Issued note and cancellation

struct TValoresNfse {
    double BaseCalculo = 0;       // vBC
    double Aliquota = 0;          // pAliqAplic
    double ValorIss = 0;          // vISSQN
    double ValorLiquidoNfse = 0;  // vLiq
    double vCalcDR = 0;
    // Text here, while TtribMun::tpBM is an enumeration; the two cannot be compared directly.
    std::string tpBM;
    double vCalcBM = 0;
    double vTotalRet = 0;
};

// Data that belongs to the issued note and not to the DPS. Limpar skips the whole block, so the
// previous note's contents remain in a reused object until overwritten.
struct TinfNFSe {
    // MontarLink uses this for %ID% when the parameters have no Id.
    std::string ID;  // the NFS-e Id
    std::string xLocEmi;
    std::string xLocPrestacao;
    std::string nNFSe;
    std::int32_t cLocIncid = 0;
    std::string xLocIncid;
    std::string xTribNac;
    std::string xTribMun;
    std::string xNBS;
    // TNFSe has a verAplic of its own; Limpar clears that one and keeps this.
    std::string verAplic;
    TambGer ambGer{};
    TtpEmis tpEmis{};
    TprocEmi procEmi{};
    // A plain number with 0 before a status was read.
    std::int32_t cStat = 0;
    TDateTime dhProc = 0;
    std::string nDFSe;
    TDadosPessoa emit;
    TValoresNfse valores;
    TIBSCBSNfse IBSCBS;
    std::string UFLocEmi;
    std::string UFLocIncid;
};

// The request names the note through IdentificacaoNfse and has an identifier apart from that of
// the confirmation that contains it.
struct TPedidoCancelamento {
    TInfID InfID;
    TIdentificacaoNfse IdentificacaoNfse;
    std::string CodCancel;
};

// Contains the request it answers. Limpar sets DataHora back to 0 and leaves Sucesso and Pedido,
// so a reused note has to set Sucesso again.
struct TConfirmacaoCancelamento {
    TInfID InfID;
    TPedidoCancelamento Pedido;
    bool Sucesso = false;
    TDateTime DataHora = 0;
};

// Parameters of TNFSe::MontarLink. Empty texts take the note's own values.
struct TLinkNFSeParam {
    std::int32_t Ambiente = 0;  // 0: ProLinkURL, anything else: HomLinkURL
    // Both templates may use the percent-sign markers that MontarLink replaces. The chosen one is
    // used even when empty, without turning to the other.
    std::string ProLinkURL;
    std::string HomLinkURL;
    std::string NumNFSe;
    std::string CodVerif;
    std::string ChaveAcesso;
    // Text, so a caller can give the amount in the format the link wants; the fallback formats the
    // number with FloatToStrG.
    std::string ValorServico;
    std::string CNPJ;
    std::string InscMun;
    // Has no counterpart taken from the note, so a template with %xMunicipio% needs it filled by
    // the caller.
    std::string xMunicipio;
    std::string Id;
};

// ---------------------------------------------------------------------------
// The note

class TNFSe {
  public:
    TNFSe();  // applies Limpar

    // A note can be moved but not copied. Pass it by reference, or hand it over with std::move
    // when it changes owner.
    TNFSe(const TNFSe&) = delete;
    TNFSe& operator=(const TNFSe&) = delete;
    TNFSe(TNFSe&&) noexcept = default;
    TNFSe& operator=(TNFSe&&) noexcept = default;

    // Partial reset: the identification, state and issued-note texts, some defaults, and
    // the lists ItemServico, Deducao, Parcelas, Quartos, email, Despesa and Genericos.
    // Parties, service texts and values, IBS/CBS groups and infNFSe keep their values.
    void Limpar();

    // The link template of the parameters filled with the note's data; "" without
    // parameters.
    std::string MontarLink(const TLinkNFSeParam* parametros) const;

    // Independent of SituacaoNfse below: Limpar resets that one to snNormal and leaves this
    // number.
    std::int32_t Situacao = 0;
    TStatusNFSe SituacaoNfse{};
    std::string NomeArq;
    TInfID InfID;
    TIdentificacaoRps IdentificacaoRps;
    // The date MontarLink puts in the link, even when DataEmissaoRps is set.
    TDateTime DataEmissao = 0;
    TnfseNaturezaOperacao NaturezaOperacao{};
    TnfseRegimeEspecialTributacao RegimeEspecialTributacao{};  // regEspTrib
    TnfseSimNao OptanteSimplesNacional{};
    TnfseSimNao OptanteMEISimei{};
    TDateTime DataOptanteSimplesNacional = 0;
    TLogradouroLocalPrestacaoServico LogradouLocalPrestacaoServico{};
    TnfseSimNao IncentivadorCultural{};
    // Starts at snSim and is not reset by Limpar. MontarLink does not look at it either: the
    // link's environment comes from the parameters.
    TnfseSimNao Producao = TnfseSimNao::snSim;
    TStatusRPS StatusRps{};
    // The reset covers number, series and type here, while in IdentificacaoRps it covers the type
    // alone.
    TIdentificacaoRps RpsSubstituido;
    TDateTime DataEmissaoRps = 0;  // written as dhEmi when set, else DataEmissao
    std::string SeriePrestacao;
    TDadosServico Servico;
    TQuartoCollection Quartos;
    TDadosPrestador Prestador;
    TDadosTomador Tomador;
    TDadosIntermediario Intermediario;
    TDadosConstrucaoCivil ConstrucaoCivil;
    TnfseSimNao DeducaoMateriais{};
    TCondicaoPagamento CondicaoPagamento;
    TDateTime DataPagamento = 0;
    std::string Numero;  // nNFSe
    // Fills %CodVerif%, and with letters and digits alone %CodVerifSoAlfanum%, when the parameters
    // have no code.
    std::string CodigoVerificacao;
    TDateTime Competencia = 0;  // dCompet
    std::string NfseSubstituida;
    std::string OutrasInformacoes;  // xOutInf
    std::string InformacoesComplementares;
    double ValorCredito = 0;
    TIdentificacaoOrgaoGerador OrgaoGerador;
    TValoresNfse ValoresNfse;
    // Default for the access key in the link. Limpar keeps it, so a reused note needs a new key
    // set before a link is built.
    std::string ChaveAcesso;
    // MontarLink returns its result and does not store it here; the caller assigns it if the note
    // has to carry it.
    std::string Link;
    std::string NumeroLote;
    std::string DescricaoCodigoTributacaoMunicipio;
    TDateTime dhRecebimento = 0;
    TConfirmacaoCancelamento NfseCancelamento;
    std::string NfseSubstituidora;
    std::string MotivoCancelamento;
    std::string JustificativaCancelamento;
    // The cancellation request inside NfseCancelamento has a CodCancel of its own; nothing here
    // copies one into the other.
    std::string CodigoCancelamento;
    std::string IdentificacaoRemessa;
    std::int32_t cNFSe = 0;
    std::string refNF;
    TTipoEmissao TipoEmissao{};
    TEmpreitadaGlobal EmpreitadaGlobal{};
    std::string ModeloNFSe;
    TnfseCanhoto Canhoto{};
    TDadosTransportadora Transportadora;
    TDespesaCollection Despesa;
    TnfseSimNao infAdicAT{};
    std::string TipoRecolhimento;
    TemailCollection email;
    TTipoTributacaoRPS TipoTributacaoRPS{};
    std::string Assinatura;
    TnfseSimNao Transacao{};
    TRegRec RegRec{};
    TFrmRec FrmRec{};
    TDateTime DataFatoGerador = 0;
    // These totals belong to the note; TDadosServico has PercentualCargaTributaria and
    // ValorCargaTributaria too, stored separately.
    double PercentualCargaTributaria = 0;
    double ValorCargaTributaria = 0;
    double PercentualCargaTributariaMunicipal = 0;
    double ValorCargaTributariaMunicipal = 0;
    double PercentualCargaTributariaEstadual = 0;
    double ValorCargaTributariaEstadual = 0;
    std::int32_t TipoNota = 0;
    std::string SiglaUF;
    std::int32_t EspecieDocumento = 0;
    std::int32_t SerieTalonario = 0;
    std::int32_t FormaPagamento = 0;
    // Not linked to QtdParcela or to the entries of CondicaoPagamento.Parcelas.
    std::int32_t NumeroParcelas = 0;
    std::int32_t id_sis_legado = 0;
    TSituacaoTrib SituacaoTrib{};
    TGenericosCollection Genericos;
    std::string verAplic;
    TtpEmit tpEmit{};
    // Limpar gives this and RegimeApuracaoSN named values, so their final default does not depend
    // on the order of the enumerations.
    TOptanteSN OptanteSN{};                // opSimpNac
    TRegimeApuracaoSN RegimeApuracaoSN{};  // regApTribSN
    TSubstituicao subst;
    TcMotivoEmisTI cMotivoEmisTI{};
    std::string cLocEmi;
    std::string chNFSeRej;
    // The declared IBS/CBS group. The calculated one of the issued note is infNFSe.IBSCBS, which
    // has a different type.
    TIBSCBSDPS IBSCBS;
    TinfNFSe infNFSe;
    std::string EqptoRecibo;
    TDateTime Vencimento = 0;
    TtpXML tpXML{};
    // A second party of the same type as Prestador. The link does not use it, so filling Emitente
    // alone leaves %Cnpj% and %InscMunic% empty unless the parameters bring them.
    TDadosPrestador Emitente;
    // These record counts and this amount are plain numbers that nothing here updates, and Limpar
    // leaves them as they are.
    std::int32_t QtdReg30 = 0;
    double ValReg30 = 0;
    std::int32_t QtdReg40 = 0;
    std::int32_t QtdReg50 = 0;
};

}  // namespace nfse_model
