/*
 * Fills the note model from NFS-e XML and from the item list packed into the Discriminacao text.
 * Each group reader takes a node and a model record, copies the fields and hands the child nodes
 * to the reader of the nested group; a null node makes it return with the record untouched, so
 * callers pass optional groups on without testing them. The item readers accept JSON or a
 * bracketed key=value layout, normalise service codes through the services table and derive
 * missing amounts. That table has to be loaded before codes are normalised or described. The
 * note's link is built last from the provider's addresses.
 */
#include "nfse_model/FscNFSeXLerXml.h"

#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Money.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <charconv>
#include <optional>

namespace nfse_model {

namespace {

using T = TTipoCampoXml;

// Drops everything but digits, so "01.05" gives 105. No digits at all, or more than 64 bits can
// hold, gives 0.
std::int64_t InteiroDosDigitos(std::string_view s) {
    std::string d = platform::OnlyNumber(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    if (d.empty() || ec != std::errc() || p != d.data() + d.size()) return 0;
    return v;
}

// Amounts of the items are currency values: four decimal places.
double Moeda(double v) {
    // A value that does not fit the currency type becomes 0 instead of raising an error.
    auto c = platform::Currency::TryFromDouble(v);
    return c ? c->ToDouble() : 0.0;
}

double NumeroJson(const nlohmann::json& obj, const char* chave) {
    auto it = obj.find(chave);
    if (it == obj.end()) return 0.0;
    // Amounts may come as JSON numbers or as quoted text; both end with the same currency
    // rounding. A missing key or any other JSON type counts as 0, which LerItensJson takes as "not
    // informed".
    if (it->is_number()) return Moeda(it->get<double>());
    if (it->is_string()) return Moeda(platform::ParseNumberDef(it->get<std::string>(), 0.0));
    return 0.0;
}

std::string TextoJson(const nlohmann::json& obj, const char* chave) {
    auto it = obj.find(chave);
    if (it == obj.end() || it->is_null()) return {};
    if (it->is_string()) return it->get<std::string>();
    // A service code written as a bare number, such as 105, still comes back as the text "105".
    return it->dump();
}

// Sets a field when the model has it (the end of a recipient carries the city name).
template <typename Obj>
void DefinirSeHouver(Obj& end, const std::string& nome) {
    if constexpr (requires { end.xMunicipio = nome; }) end.xMunicipio = nome;
}
template <typename Obj>
void DefinirUFSeHouver(Obj& obj, const std::string& uf) {
    // The `requires` test is settled at compile time for each record type, so one call serves
    // records with and without a UF field; without it the call does nothing.
    if constexpr (requires { obj.UF = uf; }) obj.UF = uf;
}
template <typename Obj>
bool UFVazia(const Obj& obj) {
    if constexpr (requires { obj.UF.empty(); })
        return obj.UF.empty();
    else
        return true;
}

}  // namespace

TNFSeRClass::TNFSeRClass(IFscNFSeXProviderXmlPtr provider) : Provider(std::move(provider)) {
    // The qualified call names the base version outright. An override in a derived class does not
    // run during construction and has to be called by that class.
    TNFSeRClass::ConfigurarParametros();
}

TNFSeRClass::~TNFSeRClass() = default;

// typeid of the dereferenced object yields the derived class, so the message raised by LerXml
// names the reader that lacks an implementation.
std::string TNFSeRClass::NomeClasse() const { return NomeClasseDe(typeid(*this)); }

bool TNFSeRClass::LerXml() { throw platform::EFscDFeException(NomeClasse() + ".LerXml, não implementado"); }

void TNFSeRClass::ConfigurarParametros() {
    // Without a provider the members keep their initial values.
    if (!Provider) return;
    MarcadorQuebraLinha = Provider->QuebradeLinha();
    // The parameter's presence is what counts, not its value: when it is absent printing is
    // switched on, and when present the provider's setting is left alone.
    if (!Provider->TemParametro("NaoImprimirLocalPrestServ")) Provider->DefinirImprimirLocalPrestServ(true);
}

bool TNFSeRClass::ContemNFSe(std::string_view xml) const {
    // Prefixes are removed and case is folded first, so one search covers the spellings of
    // different layouts. The text looked for is the end of a closing tag, so an opening tag alone
    // is not enough.
    std::string t = platform::AsciiLower(RemoverPrefixosConhecidos(xml));
    return t.find("/infnfse>") != std::string::npos || t.find("/identificacaonfse>") != std::string::npos;
}

// Hands the text back unchanged; the base reader has no layout to adapt it to.
std::string TNFSeRClass::TratarXml(std::string_view xml) { return std::string(xml); }

// ---------------------------------------------------------------- IBS/CBS of the DPS

void TNFSeRClass::LerIBSCBS(const TFscXmlNode* no, TIBSCBSDPS& g) {
    if (!no) return;
    std::string s = LerTexto(no, "finNFSe");
    // Converted only when the tag has text, so that an absent tag keeps the value the record
    // already had; indDest below follows the same rule. The other codes are converted even from
    // empty text.
    if (!s.empty()) g.finNFSe = CodigoParaTfinNFSe(s);
    g.indFinal = CodigoParaTindFinal(LerTexto(no, "indFinal"));
    g.cIndOp = LerTexto(no, "cIndOp");
    g.tpOper = CodigoParaTtpOperGovNFSe(LerTexto(no, "tpOper"));
    if (auto ref = no->Filhos().LocalizarPorNomeCompleto("gRefNFSe")) LerRefNFSe(ref, g.gRefNFSe);
    g.tpEnteGov = StrParaTpEnteGov(LerTexto(no, "tpEnteGov"));
    s = LerTexto(no, "indDest");
    if (!s.empty()) g.indDest = CodigoParaTindDest(s);
    LerDestinatario(Filho(no, "dest"), g.dest);
    LerImovel(Filho(no, "imovel"), g.imovel);
    LerValoresIBSCBS(Filho(no, "valores"), g.valores);
}

// Appends one entry per refNFSe element. The list is not cleared here, so reading twice into the
// same record would add the references again.
void TNFSeRClass::LerRefNFSe(const TFscXmlNode* no, TgRefNFSeCollection& lista) {
    if (!no) return;
    for (const TFscXmlNode* r : no->Filhos().LocalizarTodosPorNomeCompleto("refNFSe"))
        lista.NovoItem().refNFSe = r->Conteudo();
}

void TNFSeRClass::LerDestinatario(const TFscXmlNode* no, TDadosdaPessoa& d) {
    if (!no) return;
    d.CNPJCPF = ObterCNPJCPF(no);
    d.NIF = LerTexto(no, "NIF");
    // The converter demands a success flag, but it is not consulted: whatever the converter
    // returns for a missing or unknown code is stored.
    bool ok = false;
    d.cNaoNIF = CodigoParaTNaoNIF(ok, LerTexto(no, "cNaoNIF"));
    d.RazaoSocial = LerTexto(no, "xNome");
    LerEndereco(Filho(no, "end"), d.Endereco);
    d.Telefone = LerTexto(no, "fone");
    d.Email = LerTexto(no, "email");
}

void TNFSeRClass::LerEndereco(const TFscXmlNode* no, Tender& e) {
    if (!no) return;
    // The national address goes first because the city lookup below needs its cMun.
    LerEnderecoNacional(Filho(no, "endNac"), e.endNac);
    LerEnderecoExterior(Filho(no, "endExt"), e.endExt);
    e.xLgr = LerTexto(no, "xLgr");
    e.nro = LerTexto(no, "nro");
    e.xCpl = LerTexto(no, "xCpl");
    e.xBairro = LerTexto(no, "xBairro");
    std::string uf, nome;
    ObterNomeMunicipio(e.endNac.cMun, uf, nome);
    DefinirSeHouver(e, nome);
    // The city name is set regardless, but the UF from the table is used only when the address has
    // none, so a UF already present wins.
    if (UFVazia(e)) {
        DefinirUFSeHouver(e, uf);
        DefinirUFSeHouver(e.endNac, uf);
    }
}

void TNFSeRClass::LerEnderecoNacional(const TFscXmlNode* no, TendNac& e) {
    if (!no) return;
    e.cMun = LerInteiro(no, "cMun");
    e.CEP = LerTexto(no, "CEP");
}

void TNFSeRClass::LerEnderecoExterior(const TFscXmlNode* no, TendExt& e) {
    if (!no) return;
    // The model holds the country as the converted code, not as the text found in the XML.
    e.cPais = SiglaPaisParaCodigoBacen(LerTexto(no, "cPais"));
    e.cEndPost = LerTexto(no, "cEndPost");
    e.xCidade = LerTexto(no, "xCidade");
    e.xEstProvReg = LerTexto(no, "xEstProvReg");
}

void TNFSeRClass::LerImovel(const TFscXmlNode* no, TDadosimovel& im) {
    if (!no) return;
    im.inscImobFisc = LerTexto(no, "inscImobFisc");
    im.cCIB = LerTexto(no, "cCIB");
    LerEnderecoImovel(Filho(no, "end"), im.Endereco);
}

// A property's address has its CEP directly inside, with no endNac level, so there is no city code
// to look up here.
void TNFSeRClass::LerEnderecoImovel(const TFscXmlNode* no, TenderImovel& e) {
    if (!no) return;
    e.CEP = LerTexto(no, "CEP");
    LerEnderecoExteriorImovel(Filho(no, "endExt"), e.endExt);
    e.xLgr = LerTexto(no, "xLgr");
    e.nro = LerTexto(no, "nro");
    e.xCpl = LerTexto(no, "xCpl");
    e.xBairro = LerTexto(no, "xBairro");
}

// Fills the same record type as LerEnderecoExterior but reads no cPais, leaving the country code
// as it was.
void TNFSeRClass::LerEnderecoExteriorImovel(const TFscXmlNode* no, TendExt& e) {
    if (!no) return;
    e.cEndPost = LerTexto(no, "cEndPost");
    e.xCidade = LerTexto(no, "xCidade");
    e.xEstProvReg = LerTexto(no, "xEstProvReg");
}

void TNFSeRClass::LerValoresIBSCBS(const TFscXmlNode* no, Tvalorestrib& v) {
    if (!no) return;
    LerDocumentosReeRepRes(Filho(no, "gReeRepRes"), v.gReeRepRes);
    LerTrib(Filho(no, "trib"), v.trib);
}

void TNFSeRClass::LerDocumentosReeRepRes(const TFscXmlNode* no, TgReeRepRes& g) {
    if (!no) return;
    // Each "documentos" element becomes one item. A document group that is absent leaves its part
    // of the new item as created, so readers of the model tell the kind of document by which part
    // is filled.
    for (const TFscXmlNode* d : no->Filhos().LocalizarTodosPorNome("documentos")) {
        auto& item = g.documentos.NovoItem();
        LerDFeNacional(Filho(d, "dFeNacional"), item.dFeNacional);
        LerDocFiscalOutro(Filho(d, "docFiscalOutro"), item.docFiscalOutro);
        LerDocOutro(Filho(d, "docOutro"), item.docOutro);
        LerFornecedor(Filho(d, "fornec"), item.fornec);
        item.dtEmiDoc = LerData(d, "dtEmiDoc");
        item.dtCompDoc = LerData(d, "dtCompDoc");
        std::string tp = LerTexto(d, "tpReeRepRes");
        // Empty text skips the converter and gives the zero value of the enumeration.
        item.tpReeRepRes = tp.empty() ? TtpReeRepRes{} : CodigoParaTtpReeRepRes(tp);
        item.xTpReeRepRes = LerTexto(d, "xTpReeRepRes");
        item.vlrReeRepRes = LerDecimal(d, "vlrReeRepRes");
    }
}

void TNFSeRClass::LerDFeNacional(const TFscXmlNode* no, TdFeNacional& d) {
    if (!no) return;
    d.tipoChaveDFe = CodigoParaTtipoChaveDFe(LerTexto(no, "tipoChaveDFe"));
    d.xTipoChaveDFe = LerTexto(no, "xTipoChaveDFe");
    d.chaveDFe = LerTexto(no, "chaveDFe");
}

void TNFSeRClass::LerDocFiscalOutro(const TFscXmlNode* no, TdocFiscalOutro& d) {
    if (!no) return;
    d.cMunDocFiscal = LerInteiro(no, "cMunDocFiscal");
    d.nDocFiscal = LerTexto(no, "nDocFiscal");
    d.xDocFiscal = LerTexto(no, "xDocFiscal");
}

void TNFSeRClass::LerDocOutro(const TFscXmlNode* no, TdocOutro& d) {
    if (!no) return;
    d.nDoc = LerTexto(no, "nDoc");
    d.xDoc = LerTexto(no, "xDoc");
}

void TNFSeRClass::LerFornecedor(const TFscXmlNode* no, Tfornec& f) {
    if (!no) return;
    f.CNPJCPF = ObterCNPJCPF(no);
    f.NIF = LerTexto(no, "NIF");
    bool ok = false;
    f.cNaoNIF = CodigoParaTNaoNIF(ok, LerTexto(no, "cNaoNIF"));
    f.xNome = LerTexto(no, "xNome");
}

void TNFSeRClass::LerTrib(const TFscXmlNode* no, Ttrib& t) {
    if (!no) return;
    LerGrupoIBSCBS(Filho(no, "gIBSCBS"), t.gIBSCBS);
}

void TNFSeRClass::LerGrupoIBSCBS(const TFscXmlNode* no, TgIBSCBS& g) {
    if (!no) return;
    g.CST = StrParaCSTIBSCBS(LerTexto(no, "CST"));
    g.cClassTrib = LerTexto(no, "cClassTrib");
    g.cCredPres = StrParaCCredPres(LerTexto(no, "cCredPres"));
    LerTribRegular(Filho(no, "gTribRegular"), g.gTribRegular);
    LerDiferimento(Filho(no, "gDif"), g.gDif);
}

// The DPS version of this group carries the tax codes; the NFS-e group of the same tag name
// carries rates and amounts and is read by LerTribRegularNFSe.
void TNFSeRClass::LerTribRegular(const TFscXmlNode* no, TgTribRegular& g) {
    if (!no) return;
    g.CSTReg = StrParaCSTIBSCBS(LerTexto(no, "CSTReg"));
    g.cClassTribReg = LerTexto(no, "cClassTribReg");
}

void TNFSeRClass::LerDiferimento(const TFscXmlNode* no, TgDif& g) {
    if (!no) return;
    g.pDifUF = LerDecimal(no, "pDifUF");
    g.pDifMun = LerDecimal(no, "pDifMun");
    g.pDifCBS = LerDecimal(no, "pDifCBS");
}

// ---------------------------------------------------------------- IBS/CBS of the NFS-e

void TNFSeRClass::LerIBSCBSNFSe(const TFscXmlNode* no, TIBSCBSNfse& g) {
    if (!no) return;
    g.cLocalidadeIncid = LerInteiro(no, "cLocalidadeIncid");
    g.xLocalidadeIncid = LerTexto(no, "xLocalidadeIncid");
    std::string uf, nome;
    ObterNomeMunicipio(g.cLocalidadeIncid, uf, nome);
    // The XML carries the city code and name but the UF comes from the city settings; a city
    // missing there leaves it empty.
    g.UFLocalidadeIncid = uf;
    g.pRedutor = LerDecimal(no, "pRedutor");
    LerValoresIBSCBSNFSe(Filho(no, "valores"), g.valores);
    LerTotCIBS(Filho(no, "totCIBS"), g.totCIBS);
}

void TNFSeRClass::LerValoresIBSCBSNFSe(const TFscXmlNode* no, TvaloresIBSCBS& v) {
    if (!no) return;
    v.vBC = LerDecimal(no, "vBC");
    v.vCalcReeRepRes = LerDecimal(no, "vCalcReeRepRes");
    v.vCalcAjusteBCIBSCBS = LerDecimal(no, "vCalcAjusteBCIBSCBS");
    v.vCalcAjusteBCLocImoveis = LerDecimal(no, "vCalcAjusteBCLocImoveis");
    // Some layouts send this amount under the other tag. With vCalcReeRepRes at 0 and
    // vCalcAjusteBCIBSCBS at 150.00 both fields end as 150.00; a non-zero vCalcReeRepRes is kept.
    if (v.vCalcReeRepRes == 0) v.vCalcReeRepRes = v.vCalcAjusteBCIBSCBS;
    LerUF(Filho(no, "uf"), v.uf);
    LerMun(Filho(no, "mun"), v.mun);
    LerFed(Filho(no, "fed"), v.fed);
}

// The effective rate is stored as the XML gives it, not worked out from the rate and its
// reduction; LerMun and LerFed do the same.
void TNFSeRClass::LerUF(const TFscXmlNode* no, TUF& g) {
    if (!no) return;
    g.pIBSUF = LerDecimal(no, "pIBSUF");
    g.pRedAliqUF = LerDecimal(no, "pRedAliqUF");
    g.pAliqEfetUF = LerDecimal(no, "pAliqEfetUF");
}

void TNFSeRClass::LerMun(const TFscXmlNode* no, TMun& g) {
    if (!no) return;
    g.pIBSMun = LerDecimal(no, "pIBSMun");
    g.pRedAliqMun = LerDecimal(no, "pRedAliqMun");
    g.pAliqEfetMun = LerDecimal(no, "pAliqEfetMun");
}

void TNFSeRClass::LerFed(const TFscXmlNode* no, TFed& g) {
    if (!no) return;
    g.pCBS = LerDecimal(no, "pCBS");
    g.pRedAliqCBS = LerDecimal(no, "pRedAliqCBS");
    g.pAliqEfetCBS = LerDecimal(no, "pAliqEfetCBS");
}

// Totals are copied as sent: nothing here checks vTotNF or the IBS and CBS totals against the
// groups beneath them.
void TNFSeRClass::LerTotCIBS(const TFscXmlNode* no, TtotCIBS& g) {
    if (!no) return;
    g.vTotNF = LerDecimal(no, "vTotNF");
    LerTribRegularNFSe(Filho(no, "gTribRegular"), g.gTribRegular);
    LerTribCompraGov(Filho(no, "gTribCompraGov"), g.gTribCompraGov);
    LerGIBS(Filho(no, "gIBS"), g.gIBS);
    LerGCBS(Filho(no, "gCBS"), g.gCBS);
}

void TNFSeRClass::LerTribRegularNFSe(const TFscXmlNode* no, TgTribRegularNFSe& g) {
    if (!no) return;
    g.pAliqEfeRegIBSUF = LerDecimal(no, "pAliqEfeRegIBSUF");
    g.vTribRegIBSUF = LerDecimal(no, "vTribRegIBSUF");
    g.pAliqEfeRegIBSMun = LerDecimal(no, "pAliqEfeRegIBSMun");
    g.vTribRegIBSMun = LerDecimal(no, "vTribRegIBSMun");
    g.pAliqEfeRegCBS = LerDecimal(no, "pAliqEfeRegCBS");
    g.vTribRegCBS = LerDecimal(no, "vTribRegCBS");
}

void TNFSeRClass::LerTribCompraGov(const TFscXmlNode* no, TgTribCompraGov& g) {
    if (!no) return;
    g.pIBSUF = LerDecimal(no, "pIBSUF");
    g.vIBSUF = LerDecimal(no, "vIBSUF");
    g.pIBSMun = LerDecimal(no, "pIBSMun");
    g.vIBSMun = LerDecimal(no, "vIBSMun");
    g.pCBS = LerDecimal(no, "pCBS");
    g.vCBS = LerDecimal(no, "vCBS");
}

void TNFSeRClass::LerGIBS(const TFscXmlNode* no, TgIBS& g) {
    if (!no) return;
    g.vIBSTot = LerDecimal(no, "vIBSTot");
    LerGIBSCredPres(Filho(no, "gIBSCredPres"), g.gIBSCredPres);
    LerGIBSUFTot(Filho(no, "gIBSUFTot"), g.gIBSUFTot);
    LerGIBSMunTot(Filho(no, "gIBSMunTot"), g.gIBSMunTot);
}

void TNFSeRClass::LerGIBSCredPres(const TFscXmlNode* no, TgIBSCredPres& g) {
    if (!no) return;
    g.pCredPresIBS = LerDecimal(no, "pCredPresIBS");
    g.vCredPresIBS = LerDecimal(no, "vCredPresIBS");
}

void TNFSeRClass::LerGIBSUFTot(const TFscXmlNode* no, TgIBSUFTot& g) {
    if (!no) return;
    g.vDifUF = LerDecimal(no, "vDifUF");
    g.vIBSUF = LerDecimal(no, "vIBSUF");
}

void TNFSeRClass::LerGIBSMunTot(const TFscXmlNode* no, TgIBSMunTot& g) {
    if (!no) return;
    g.vDifMun = LerDecimal(no, "vDifMun");
    g.vIBSMun = LerDecimal(no, "vIBSMun");
}

void TNFSeRClass::LerGCBS(const TFscXmlNode* no, TgCBS& g) {
    if (!no) return;
    LerGCBSCredPres(Filho(no, "gCBSCredPres"), g.gCBSCredPres);
    g.vDifCBS = LerDecimal(no, "vDifCBS");
    g.vCBS = LerDecimal(no, "vCBS");
}

void TNFSeRClass::LerGCBSCredPres(const TFscXmlNode* no, TgCBSCredPres& g) {
    if (!no) return;
    g.pCredPresCBS = LerDecimal(no, "pCredPresCBS");
    g.vCredPresCBS = LerDecimal(no, "vCredPresCBS");
}

// ---------------------------------------------------------------- services table, codes

void TNFSeRClass::CarregarTabelaServicos(bool somenteUmaVez) {
    // With somenteUmaVez the table is parsed on the first call only. Without it the text is parsed
    // again, but the text itself is fetched just when TabServicos is empty.
    if (somenteUmaVez && TabServicosCarregada) return;
    if (TabServicos.empty()) {
        TabServicos = tabela_servicos::LerArquivo(Provider.get());
        // The embedded resource is the fallback for an external file that is not configured,
        // absent or empty.
        if (TabServicos.empty()) TabServicos = tabela_servicos::LerRecurso();
    }
    IniTabServicos.LoadFromString(TabServicos);
    // Set even when both sources gave nothing, so later once-only calls do not try again.
    TabServicosCarregada = true;
}

// Does not load the table itself: IniTabServicos holds nothing until CarregarTabelaServicos has
// run.
std::string TNFSeRClass::ObterDescricaoServico(std::string_view codigo) {
    return tabela_servicos::Descricao(Provider.get(), IniTabServicos, codigo);
}

void TNFSeRClass::ObterNomeMunicipio(int codigo, std::string& uf, std::string& nome) const {
    tabela_servicos::NomeMunicipio(IniParams, codigo, uf, nome);
}

// Values under 1 are taken as fractions: 0.05 becomes 5, while 5 stays 5. Exactly 1 is already a
// percentage, and 0 stays 0.
double TNFSeRClass::AjustarAliquota(double aliquota) { return aliquota < 1 ? aliquota * 100 : aliquota; }

std::string TNFSeRClass::AjustarCodigoMunicipio(std::string_view codigo) {
    // Codes of seven or more characters are already complete. A shorter one keeps its first two
    // characters and has the rest padded to five digits: "35308" becomes "35" + "00308" =
    // "3500308".
    if (platform::Utf8Length(codigo) > 6) return std::string(codigo);
    std::string inicio = platform::Utf8Copy(codigo, 0, 2);
    std::string resto = platform::Utf8Copy(codigo, 2, 5);
    std::int64_t n = 0;
    auto [p, ec] = std::from_chars(resto.data(), resto.data() + resto.size(), n);
    // A remainder that is empty or not wholly numeric counts as 0, so "35" gives "3500000".
    if (resto.empty() || ec != std::errc() || p != resto.data() + resto.size()) n = 0;
    return inicio + platform::Poem_Zeros(n, 5);
}

std::string TNFSeRClass::NormalizarItemServico(std::string_view codigo) {
    // Six or more characters are taken as already formatted and returned as they are.
    if (platform::Utf8Length(codigo) > 5) return std::string(codigo);
    std::int64_t n = InteiroDosDigitos(codigo);
    // A code below 100 is a group without a subitem and receives subitem 01: "7" becomes 701 and
    // then "07.01". Text with no digits is 0 and ends as "00.01".
    if (n < 100) n = n * 100 + 1;
    std::string curto = platform::Poem_Zeros(n, 4);
    curto = curto.substr(0, 2) + "." + curto.substr(2, 2);
    std::string longo = platform::Poem_Zeros(n, 6);
    longo = longo.substr(0, 2) + "." + longo.substr(2, 2) + "." + longo.substr(4, 2);
    // The three-part form is chosen only when the table describes it: "10501" is tried as
    // "01.05.01", and "1.05" as "00.01.05" before settling for "01.05". With no table loaded the
    // short form always results.
    return ObterDescricaoServico(longo).empty() ? curto : longo;
}

// ---------------------------------------------------------------- Discriminacao

std::string TNFSeRClass::ExtrairBlocoDiscriminacao(std::string_view texto) {
    if (texto.empty()) return {};
    // The first bracket found decides which pair is counted; brackets of the other kind are passed
    // over. Thus Obs: [{"a":1}] fim yields [{"a":1}], cut where the nesting returns to zero.
    auto ini = texto.find_first_of("[{");
    if (ini == std::string_view::npos) return std::string(texto);
    const char abre = texto[ini];
    const char fecha = abre == '[' ? ']' : '}';
    int nivel = 0;
    for (size_t i = ini; i < texto.size(); ++i) {
        if (texto[i] == abre)
            ++nivel;
        else if (texto[i] == fecha && --nivel == 0)
            return std::string(texto.substr(ini, i - ini + 1));
    }
    // A block that never closes is returned with the whole text, leaving the item readers to judge
    // it.
    return std::string(texto);
}

void TNFSeRClass::LerItensDiscriminacao(std::string_view discriminacao) {
    // Switched off before any test, so that each early return leaves the note without itemised
    // services; it is switched on again only when a reader reports success.
    if (Provider) Provider->DefinirDetalharServico(false);
    if (!NFSe) return;
    std::string bloco = ExtrairBlocoDiscriminacao(discriminacao);
    // Both layouts use square and curly brackets, so a text lacking one of the four is ordinary
    // prose and the items stay as they were.
    for (char c : {'[', ']', '{', '}'})
        if (bloco.find(c) == std::string::npos) return;
    // A quote followed by a colon appears after a JSON key but not in the key=value layout, which
    // writes Descricao= and ends each value with a bracket.
    const bool lidos = bloco.find("\":") != std::string::npos ? LerItensJson(bloco) : LerItensTabulados(bloco);
    if (lidos && Provider) Provider->DefinirDetalharServico(true);
}

bool TNFSeRClass::LerItensJson(std::string_view bloco) {
    // A block that is not valid JSON leaves the items as they were: the note still reads.
    nlohmann::json j = nlohmann::json::parse("{\"a\":" + std::string(bloco) + "}", nullptr, false);
    // Parsing runs with exceptions off, so bad input arrives here as a discarded value. The block
    // must be an array; the test comes before Clear, which would otherwise lose the existing
    // items.
    if (j.is_discarded() || !j.is_object() || !j["a"].is_array()) return false;
    auto& servico = NFSe->Servico;
    servico.ItemServico.Clear();
    for (const auto& e : j["a"]) {
        // Created before the type test, so an array element that is not an object still takes up a
        // place as an empty item.
        auto& item = servico.ItemServico.NovoItem();
        if (!e.is_object()) continue;
        std::string codigo = TextoJson(e, "ItemServico");
        // An item without its own code takes the code of the whole service.
        if (codigo.empty()) codigo = servico.ItemListaServico;
        item.ItemListaServico = NormalizarItemServico(codigo);
        item.xItemListaServico = ObterDescricaoServico(item.ItemListaServico);
        item.Descricao = TextoJson(e, "Descricao");
        item.Quantidade = NumeroJson(e, "Quantidade");
        item.ValorUnitario = NumeroJson(e, "ValorUnitario");
        item.ValorTotal = NumeroJson(e, "ValorServico");
        item.BaseCalculo = NumeroJson(e, "ValorBaseCalculo");
        item.Aliquota = NumeroJson(e, "Aliquota");
        item.ValorIss = NumeroJson(e, "ValorISS");
        // The order matters, as each derived amount feeds the next. With quantity 2, unit price 50
        // and rate 5, all else missing, the total becomes 100, the base 100 and the ISS 100 * 5 /
        // 100 = 5.
        if (item.ValorTotal == 0) item.ValorTotal = Moeda(item.Quantidade * item.ValorUnitario);
        if (item.BaseCalculo == 0) item.BaseCalculo = item.ValorTotal;
        item.ValorBCINSS = item.BaseCalculo;
        if (item.ValorIss == 0) item.ValorIss = Moeda(item.Aliquota * item.BaseCalculo / 100);
    }
    return true;
}

bool TNFSeRClass::LerItensTabulados(std::string_view blocoArg) {
    std::string texto(blocoArg);
    const std::string duplo = "{[[Descricao={[[Descricao=";
    // Collapses an opening that was written twice, which would otherwise put the second
    // "{[[Descricao=" inside the first description.
    if (texto.find(duplo) != std::string::npos) texto = platform::ReplaceAll(texto, duplo, "{[[Descricao=");
    auto corte = texto.find("]]}][");
    // Keeps the "]]}" that closes the first list and drops what follows it, so a second list stuck
    // to the first is not read as more items.
    if (corte != std::string::npos) texto.erase(corte + 3);

    auto& servico = NFSe->Servico;
    servico.ItemServico.Clear();
    size_t pos = 0;
    for (;;) {
        // Each item runs up to its "]]": a key missing in one item is not taken from the next.
        size_t fimItem = texto.find("]]", pos);
        if (fimItem == std::string::npos) fimItem = texto.size();
        auto valor = [&](std::string_view chave) -> std::string {
            std::string k = std::string(chave) + "=";
            auto p = texto.find(k, pos);
            // The search starts at the current item but may run past it; a hit at or beyond the
            // item's end counts as a missing key.
            if (p == std::string::npos || p >= fimItem) return {};
            auto ini = p + k.size();
            // A value ends at the first "]", which for the last key of an item is the start of its
            // "]]".
            auto fim = texto.find(']', ini);
            if (fim == std::string::npos) fim = texto.size();
            return texto.substr(ini, fim - ini);
        };
        auto numero = [&](std::string_view chave) {
            // Points become commas because the parser is told to use the comma as decimal
            // separator: "1234.56" is read as "1234,56". Text that is not a number gives 0.
            std::string v = platform::ReplaceAll(valor(chave), ".", ",");
            return Moeda(platform::StrToFloatDef(platform::Trim(v), 0.0, ','));
        };
        std::string descricao = valor("Descricao");
        // An item without a description marks the end of the list; the test comes before NovoItem
        // so that no blank item is added.
        if (descricao.empty()) break;
        std::string codigo = valor("ItemServico");
        if (codigo.empty()) codigo = servico.ItemListaServico;
        auto& item = servico.ItemServico.NovoItem();
        // Unescaped only after the value has been cut out, since the cut relies on the brackets of
        // the raw text.
        item.Descricao = DesescaparTabulado(descricao);
        item.ItemListaServico = NormalizarItemServico(DesescaparTabulado(codigo));
        item.xItemListaServico = ObterDescricaoServico(item.ItemListaServico);
        item.Quantidade = numero("Quantidade");
        item.ValorUnitario = numero("ValorUnitario");
        item.ValorTotal = numero("ValorServico");
        double base = numero("ValorBaseCalculo");
        item.Aliquota = numero("Aliquota");
        item.ValorIss = numero("ValorISS");
        // Missing amounts are completed in the same order as in LerItensJson: total, then base,
        // then ISS.
        if (item.ValorTotal == 0) item.ValorTotal = Moeda(item.Quantidade * item.ValorUnitario);
        if (base == 0) base = item.ValorTotal;
        item.BaseCalculo = base;
        item.ValorBCINSS = base;
        if (item.ValorIss == 0) item.ValorIss = Moeda(base * item.Aliquota / 100);
        // No "]]" was found for this item, so it was the last one; otherwise the next search
        // starts just past the two brackets.
        if (fimItem >= texto.size()) break;
        pos = fimItem + 2;
    }
    return true;
}

// ---------------------------------------------------------------- link

void TNFSeRClass::PreencherLink() {
    // A link already read from the XML is kept.
    if (!NFSe || !NFSe->Link.empty()) return;
    // The link always comes from the provider's template: an address found in the note's
    // free text would put any site into the DANFSe's QR code.
    NFSe->Link = platform::Trim(GerarLinkNFSe());
}

std::string TNFSeRClass::GerarLinkNFSe() {
    if (!NFSe) return {};
    TLinkNFSeParam p;
    if (Provider) {
        p.Ambiente = Provider->Ambiente();
        // Both environments' addresses are handed over along with the current environment, leaving
        // the choice to MontarLink. Without a provider the parameters stay at their defaults.
        p.ProLinkURL = Provider->LinkURL(TFscTipoAmbiente::taProducao);
        p.HomLinkURL = Provider->LinkURL(TFscTipoAmbiente::taHomologacao);
        p.xMunicipio = Provider->xMunicipio();
    }
    return NFSe->MontarLink(&p);
}

}  // namespace nfse_model
