/*
 * Turns an NFS-e invoice record into XML nodes for its IBS/CBS tax groups and into the service
 * description text and service code formats. Construction reads the provider's parameters into
 * fields (tag names, occurrence settings, group switches) that the node builders consult later.
 * Each builder creates one element, attaches its children through Anexar and hands ownership to
 * its caller, so a group grows by nested calls from GerarIBSCBS or GerarIBSCBSNFSe; a builder with
 * nothing to write may return null. The identifier and description methods write back into the
 * shared NFSe record instead. The service table has to be loaded with CarregarTabelaServicos
 * before descriptions are looked up in it.
 */
#include "nfse_model/FscNFSeXGravarXml.h"

#include "nfse_model/FscXmlUtil.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Resources.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <cxxabi.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace nfse_model {

namespace {

using T = TTipoCampoXml;
constexpr int kObr = TFscXmlWriter::kObrigatorio;
constexpr int kOpc = TFscXmlWriter::kOpcional;

// A JSON string literal; brackets and braces become \u escapes so that the block of
// items found by bracket counting is the whole array.
std::string TextoJson(std::string_view s) {
    std::string j = nlohmann::json(std::string(s)).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string r;
    r.reserve(j.size());
    for (char c : j) {
        switch (c) {
            case '[':
                r += "\\u005b";
                break;
            case ']':
                r += "\\u005d";
                break;
            case '{':
                r += "\\u007b";
                break;
            case '}':
                r += "\\u007d";
                break;
            default:
                r.push_back(c);
        }
    }
    return r;
}

// Reads the digits of a code as a number, so "14.01" gives 1401. Text without digits and values
// too large for 64 bits both give 0, which callers cannot tell apart from a real zero.
std::int64_t InteiroDosDigitos(std::string_view s) {
    std::string d = platform::OnlyNumber(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(d.data(), d.data() + d.size(), v);
    // Overflow arrives through ec; the pointer test also demands that the whole string was
    // consumed.
    if (d.empty() || ec != std::errc() || p != d.data() + d.size()) return 0;
    return v;
}

}  // namespace

// Gives the bare class name, falling back to the mangled name when demangling fails. The demangler
// allocates its buffer with malloc, hence std::free, which also accepts the null of a failed call.
std::string NomeClasseDe(const std::type_info& tipo) {
    int estado = 0;
    char* nome = abi::__cxa_demangle(tipo.name(), nullptr, nullptr, &estado);
    std::string r = (estado == 0 && nome) ? nome : tipo.name();
    std::free(nome);
    // Without namespaces or enclosing scopes.
    auto p = r.rfind("::");
    // The 2 skips the "::" itself: "nfse_model::TNFSeWClass" becomes "TNFSeWClass".
    return p == std::string::npos ? r : r.substr(p + 2);
}

// Provider has to be set before the body runs, since the parameters come from it. The qualified
// call runs this class's version only, so a derived class must apply its own settings after this
// constructor.
TNFSeWClass::TNFSeWClass(IFscNFSeXProviderXmlPtr provider) : Provider(std::move(provider)) {
    TNFSeWClass::ConfigurarParametros();
}

TNFSeWClass::~TNFSeWClass() = default;

std::unique_ptr<TFscXmlWriterOptions> TNFSeWClass::CriarOpcoes() const { return std::make_unique<TXmlWriterOptions>(); }

// No document layout exists at this level, so calling this version ends in an exception; a class
// that writes a document has to supply its own.
bool TNFSeWClass::GerarXml() { throw platform::EFscDFeException(NomeClasse() + ".GerarXml, não implementado"); }

// Resets every setting below to its default and then applies the provider's parameters. Without a
// provider each parameter counts as absent and the defaults stand.
void TNFSeWClass::ConfigurarParametros() {
    auto tem = [this](std::string_view p) { return Provider && Provider->TemParametro(p); };
    FormatoEmissao = T::tcDataHora;
    FormatoCompetencia = T::tcDataHora;
    FormatoItemListaServico = 0;
    // These tests are not exclusive and the last match wins, so their order is a priority: with
    // both NaoFormatarItemServico and FormatarItemServicoSemZeroEsquerda present the result is 2.
    // The numbers are the formato values of FormatarItemServico.
    if (tem("NaoFormatarItemServico")) FormatoItemListaServico = 1;
    if (tem("NaoFormatarItemServicoSemZeroEsquerda")) FormatoItemListaServico = 3;
    if (tem("FormatarItemServicoSemZeroEsquerda")) FormatoItemListaServico = 2;
    if (tem("FormatarItemServicoNaoSeAplica")) FormatoItemListaServico = 4;
    FormatoAliq = tem("Aliquota2Casas") ? T::tcDecimal2 : T::tcDecimal4;
    DivAliq100 = tem("Dividir100");
    // These values go into the occurrence argument of GerarCampo, the position where other fields
    // pass kObr or kOpc. Changing one here alters how its field is treated without touching the
    // builders.
    NrOcorrTpOper = 0;
    NrOcorrIndDest = 1;
    NrOcorrCST = 1;
    NrOcorrCCredPres = 0;
    NrOcorrCSTReg = 1;
    NrOcorrIndFinal = 0;
    NrOcorrCIndOp = 1;
    NrOcorrFinNFSe = 1;
    // Each switch can only suppress its group: a group is written when its switch is true and its
    // data is also present.
    GerarDest = GerarImovelIBSCBS = GerarGrupoReeRepRes = GerarTribRegularIBSCBS = GerarDifIBSCBS = true;
    TagGrupoIBSCBS = "IBSCBS";
    TagCST = "CST";
    TagCSTReg = "CSTReg";
    NrMinSerie = 1;
}

// Number "123" with series "A1" gives "Rps_123A1". Only the number is reduced to digits; the
// series is used as it stands.
void TNFSeWClass::MontarIdRps() {
    if (!NFSe) return;
    NFSe->InfID.ID = "Rps_" + platform::OnlyNumber(NFSe->IdentificacaoRps.Numero) + NFSe->IdentificacaoRps.Serie;
}

// Writes the same InfID.ID field as MontarIdRps, so whichever of the two runs last decides the
// identifier.
void TNFSeWClass::MontarIdDeclaracao() {
    if (!NFSe) return;
    NFSe->InfID.ID = "Dec_" + platform::OnlyNumber(NFSe->IdentificacaoRps.Numero) + NFSe->IdentificacaoRps.Serie;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarCnpj(std::string_view cnpj) {
    return GerarCampo(T::tcTexto, "#34", "Cnpj", 14, 14, kObr, platform::OnlyCPFCNPJAlphaNum(cnpj), "CNPJ(MF)");
}

// Picks the tag by the length left after punctuation is removed: 14 characters go to Cnpj, 11 to
// Cpf. Anything of 11 or fewer, including an empty document, takes the Cpf branch.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarCpfCnpj(std::string_view cpfCnpj) {
    auto no = CriarElemento("CpfCnpj");
    std::string doc = platform::OnlyCPFCNPJAlphaNum(cpfCnpj);
    if (doc.size() > 11)
        Anexar(*no, GerarCampo(T::tcTexto, "#34", "Cnpj", 14, 14, kObr, doc, "CNPJ(MF)"));
    else
        Anexar(*no, GerarCampo(T::tcTexto, "#34", "Cpf", 11, 11, kObr, doc, "CPF"));
    return no;
}

// ---------------------------------------------------------------- IBS/CBS of the DPS

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarIBSCBS(const TIBSCBSDPS& g) {
    // The sequence of Anexar calls below sets the order of the child elements, so a new field must
    // be inserted at its place in the layout and not simply added at the end.
    auto no = CriarElemento(TagGrupoIBSCBS);
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "finNFSe", 1, 1, NrOcorrFinNFSe, TfinNFSeParaCodigo(g.finNFSe)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "indFinal", 1, 1, NrOcorrIndFinal, TindFinalParaCodigo(g.indFinal)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cIndOp", 6, 6, NrOcorrCIndOp, g.cIndOp));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "tpOper", 1, 1, NrOcorrTpOper, TtpOperGovNFSeParaCodigo(g.tpOper)));
    if (g.gRefNFSe.Count() > 0) Anexar(*no, GerarRefNFSe(g.gRefNFSe));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "tpEnteGov", 1, 1, kOpc, TpEnteGovParaStr(g.tpEnteGov)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "indDest", 1, 1, NrOcorrIndDest, TindDestParaCodigo(g.indDest)));
    // The company name decides whether a recipient exists: one with a document number but no name
    // is left out.
    if (!g.dest.RazaoSocial.empty() && GerarDest) Anexar(*no, GerarDestinatario(g.dest));
    // GerarImovel applies its own test on top of this one. A property with only a street passes
    // here but comes back as null, because that method looks for cCIB, CEP or a foreign postal
    // code.
    if ((!g.imovel.cCIB.empty() || !g.imovel.Endereco.xLgr.empty()) && GerarImovelIBSCBS)
        Anexar(*no, GerarImovel(g.imovel));
    Anexar(*no, GerarValoresIBSCBS(g.valores));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarRefNFSe(const TgRefNFSeCollection& lista) {
    if (lista.Count() == 0) return nullptr;
    // The limit only raises an alert. With 100 references the alert is recorded and all 100 are
    // still written.
    if (lista.Count() > 99)
        AdicionarAlerta("BB02", "gRefNFSe", "Chave da NFS-e referenciada",
                        "Número de ocorrências maior que o máximo permitido - Máximo 99");
    // Created by the document itself: the writer's prefix does not apply to this group.
    auto no = Documento().CriarElemento("gRefNFSe");
    for (const auto& item : lista)
        Anexar(*no,
               GerarCampo(T::tcTexto, "#1", "refNFSe", 50, 50, kObr, item->refNFSe, "Chave da NFS-e referenciada"));
    return no;
}

// Writes exactly one identification, in order of preference: CNPJ/CPF, then the foreign NIF, then
// the code stating why there is no NIF.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarDestinatario(const TDadosdaPessoa& d) {
    auto no = CriarElemento("dest");
    if (!d.CNPJCPF.empty())
        Anexar(*no, GerarCNPJCPF("#1", "#1", d.CNPJCPF, true, true));
    else if (!d.NIF.empty())
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "NIF", 1, 40, kObr, d.NIF));
    else
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "cNaoNIF", 1, 1, kObr, TNaoNIFParaCodigo(d.cNaoNIF)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xNome", 1, 300, kObr, d.RazaoSocial));
    Anexar(*no, GerarEndereco(d.Endereco));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "fone", 6, 20, kOpc, d.Telefone));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "email", 1, 80, kOpc, d.Email));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarEndereco(const Tender& e) {
    // The municipality and country codes decide whether there is an address at all. When both are
    // 0 the result is null, even if street and number are filled.
    if (e.endNac.cMun == 0 && e.endExt.cPais == 0) return nullptr;
    auto no = CriarElemento("end");
    // A municipality takes precedence, so a country code given alongside it is ignored.
    if (e.endNac.cMun != 0)
        Anexar(*no, GerarEnderecoNacional(e.endNac));
    else
        Anexar(*no, GerarEnderecoExterior(e.endExt));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xLgr", 1, 255, kObr, e.xLgr));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "nro", 1, 60, kObr, e.nro));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xCpl", 1, 156, kOpc, e.xCpl));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xBairro", 1, 60, kObr, e.xBairro));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarEnderecoNacional(const TendNac& e) {
    // Without a CEP the municipality is dropped too, while the caller goes on to write street,
    // number and district.
    if (e.CEP.empty()) return nullptr;
    auto no = CriarElemento("endNac");
    Anexar(*no, GerarCampo(T::tcInteiro, "#1", "cMun", 7, 7, kObr, e.cMun));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "CEP", 8, 8, kObr, e.CEP));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarEnderecoExterior(const TendExt& e) {
    auto no = CriarElemento("endExt");
    // The record holds the numeric Bacen country code, but the field takes the two-letter
    // abbreviation, so it is converted here.
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cPais", 2, 2, kObr, CodigoBacenParaSiglaPais(e.cPais)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cEndPost", 1, 11, kObr, e.cEndPost));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xCidade", 1, 60, kObr, e.xCidade));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xEstProvReg", 1, 60, kObr, e.xEstProvReg));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarImovel(const TDadosimovel& im) {
    // A municipal registration alone does not justify the group; it is written only beside a cCIB
    // or an address.
    if (im.cCIB.empty() && im.Endereco.CEP.empty() && im.Endereco.endExt.cEndPost.empty()) return nullptr;
    auto no = CriarElemento("imovel");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "inscImobFisc", 1, 30, kOpc, im.inscImobFisc));
    // The property code and the address are alternatives, and the code wins when both are filled.
    if (!im.cCIB.empty())
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "cCIB", 1, 8, kObr, im.cCIB));
    else
        Anexar(*no, GerarEnderecoImovel(im.Endereco));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarEnderecoImovel(const TenderImovel& e) {
    // Unlike GerarEndereco, the choice between domestic and foreign rests on the postal codes and
    // not on municipality or country, and a domestic address is just the CEP with no endNac
    // element.
    if (e.CEP.empty() && e.endExt.cEndPost.empty()) return nullptr;
    auto no = CriarElemento("end");
    if (!e.CEP.empty())
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "CEP", 8, 8, kObr, e.CEP));
    else
        Anexar(*no, GerarEnderecoExteriorImovel(e.endExt));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xLgr", 1, 255, kObr, e.xLgr));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "nro", 1, 60, kObr, e.nro));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xCpl", 1, 156, kOpc, e.xCpl));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xBairro", 1, 60, kObr, e.xBairro));
    return no;
}

// Uses the same endExt tag as GerarEnderecoExterior but carries no country code, so the two
// builders are not interchangeable.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarEnderecoExteriorImovel(const TendExt& e) {
    auto no = CriarElemento("endExt");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cEndPost", 1, 11, kObr, e.cEndPost));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xCidade", 1, 60, kObr, e.xCidade));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xEstProvReg", 1, 60, kObr, e.xEstProvReg));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarValoresIBSCBS(const Tvalorestrib& v) {
    auto no = CriarElemento("valores");
    if (v.gReeRepRes.documentos.Count() > 0 && GerarGrupoReeRepRes) Anexar(*no, GerarReeRepRes(v.gReeRepRes));
    Anexar(*no, GerarTrib(v.trib));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarReeRepRes(const TgReeRepRes&) {
    auto no = CriarElemento("gReeRepRes");
    // The documents are read from NFSe->IBSCBS and not from the argument, so this group always
    // describes the current invoice. Each node is moved because the parent takes ownership.
    for (auto& d : GerarDocumentosReeRepRes()) Anexar(*no, std::move(d));
    return no;
}

// Returns one documentos node per record, in list order, or an empty vector when no invoice is
// set. Being separate from GerarReeRepRes, it lets the nodes be attached under a different parent.
std::vector<std::unique_ptr<TFscXmlNode>> TNFSeWClass::GerarDocumentosReeRepRes() {
    std::vector<std::unique_ptr<TFscXmlNode>> r;
    if (!NFSe) return r;
    const auto& lista = NFSe->IBSCBS.valores.gReeRepRes.documentos;
    for (const auto& d : lista) {
        auto no = CriarElemento("documentos");
        // At most one kind of source document is written, the first one filled in this order. If
        // none is filled, the supplier, dates, type and value are still written.
        if (!d->dFeNacional.chaveDFe.empty())
            Anexar(*no, GerarDFeNacional(d->dFeNacional));
        else if (d->docFiscalOutro.cMunDocFiscal > 0)
            Anexar(*no, GerarDocFiscalOutro(d->docFiscalOutro));
        else if (!d->docOutro.nDoc.empty())
            Anexar(*no, GerarDocOutro(d->docOutro));
        if (!d->fornec.xNome.empty()) Anexar(*no, GerarFornecedor(d->fornec));
        Anexar(*no, GerarCampo(T::tcData, "#1", "dtEmiDoc", 10, 10, kObr, d->dtEmiDoc));
        Anexar(*no, GerarCampo(T::tcData, "#1", "dtCompDoc", 10, 10, kObr, d->dtCompDoc));
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "tpReeRepRes", 2, 2, kObr, TtpReeRepResParaCodigo(d->tpReeRepRes)));
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "xTpReeRepRes", 0, 150, kOpc, d->xTpReeRepRes));
        Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vlrReeRepRes", 1, 15, kObr, d->vlrReeRepRes));
        r.push_back(std::move(no));
    }
    // Exactly 1000 documents pass silently and 1001 raise the alert; the full list is returned in
    // both cases.
    if (lista.Count() > 1000)
        AdicionarAlerta("#1", "documentos", "", "Número de ocorrências maior que o máximo permitido - Máximo 1000");
    return r;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarDFeNacional(const TdFeNacional& d) {
    auto no = CriarElemento("dFeNacional");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "tipoChaveDFe", 1, 1, kObr, TtipoChaveDFeParaCodigo(d.tipoChaveDFe)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xTipoChaveDFe", 1, 255, kOpc, d.xTipoChaveDFe));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "chaveDFe", 1, 50, kObr, d.chaveDFe));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarDocFiscalOutro(const TdocFiscalOutro& d) {
    auto no = CriarElemento("docFiscalOutro");
    Anexar(*no, GerarCampo(T::tcInteiro, "#1", "cMunDocFiscal", 7, 7, kObr, d.cMunDocFiscal));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "nDocFiscal", 1, 255, kObr, d.nDocFiscal));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xDocFiscal", 1, 255, kObr, d.xDocFiscal));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarDocOutro(const TdocOutro& d) {
    auto no = CriarElemento("docOutro");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "nDoc", 1, 255, kObr, d.nDoc));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xDoc", 1, 255, kObr, d.xDoc));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarFornecedor(const Tfornec& f) {
    auto no = CriarElemento("fornec");
    // Same order of preference as the recipient in GerarDestinatario, though the name limit here
    // is 150 instead of 300.
    if (!f.CNPJCPF.empty())
        Anexar(*no, GerarCNPJCPF("#1", "#1", f.CNPJCPF, true, true));
    else if (!f.NIF.empty())
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "NIF", 1, 40, kObr, f.NIF));
    else
        Anexar(*no, GerarCampo(T::tcTexto, "#1", "cNaoNIF", 1, 1, kObr, TNaoNIFParaCodigo(f.cNaoNIF)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xNome", 1, 150, kObr, f.xNome));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarTrib(const Ttrib& t) {
    auto no = CriarElemento("trib");
    Anexar(*no, GerarGrupoIBSCBS(t.gIBSCBS));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarGrupoIBSCBS(const TgIBSCBS& g) {
    auto no = CriarElemento("gIBSCBS");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", TagCST, 3, 3, NrOcorrCST, CSTIBSCBSParaStr(g.CST)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cClassTrib", 6, 6, kObr, g.cClassTrib));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cCredPres", 2, 2, NrOcorrCCredPres, CCredPresParaStr(g.cCredPres)));
    // Regular taxation needs both its CST and its classification; with either one missing the
    // group is skipped.
    if (g.gTribRegular.CSTReg != TCSTIBSCBS::cstNenhum && !g.gTribRegular.cClassTribReg.empty() &&
        GerarTribRegularIBSCBS)
        Anexar(*no, GerarTribRegular(g.gTribRegular));
    // One positive percentage is enough to open the group, and GerarDiferimento then passes all
    // three as mandatory. A deferral of 10 for the state alone therefore still includes the
    // municipal and CBS fields.
    if ((g.gDif.pDifUF > 0 || g.gDif.pDifMun > 0 || g.gDif.pDifCBS > 0) && GerarDifIBSCBS)
        Anexar(*no, GerarDiferimento(g.gDif));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarTribRegular(const TgTribRegular& g) {
    auto no = CriarElemento("gTribRegular");
    Anexar(*no, GerarCampo(T::tcTexto, "#1", TagCSTReg, 3, 3, NrOcorrCSTReg, CSTIBSCBSParaStr(g.CSTReg)));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "cClassTribReg", 6, 6, kObr, g.cClassTribReg));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarDiferimento(const TgDif& g) {
    auto no = CriarElemento("gDif");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pDifUF", 1, 15, kObr, g.pDifUF));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pDifMun", 1, 15, kObr, g.pDifMun));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pDifCBS", 1, 15, kObr, g.pDifCBS));
    return no;
}

// ---------------------------------------------------------------- IBS/CBS of the NFS-e

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarIBSCBSNFSe(const TIBSCBSNfse& g) {
    // The tag is fixed here, so a changed TagGrupoIBSCBS affects only the group built by
    // GerarIBSCBS.
    auto no = CriarElemento("IBSCBS");
    Anexar(*no, GerarCampo(T::tcInteiro, "#1", "cLocalidadeIncid", 7, 7, kObr, g.cLocalidadeIncid));
    Anexar(*no, GerarCampo(T::tcTexto, "#1", "xLocalidadeIncid", 1, 15, kObr, g.xLocalidadeIncid));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pRedutor", 1, 15, kOpc, g.pRedutor));
    Anexar(*no, GerarValoresIBSCBSNFSe(g.valores));
    Anexar(*no, GerarTotCIBS(g.totCIBS));
    return no;
}

// The base value is followed by the state, municipal and federal rates, always in that order and
// without any condition.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarValoresIBSCBSNFSe(const TvaloresIBSCBS& v) {
    auto no = CriarElemento("valores");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vBC", 1, 15, kObr, v.vBC));
    Anexar(*no, GerarUF(v.uf));
    Anexar(*no, GerarMun(v.mun));
    Anexar(*no, GerarFed(v.fed));
    return no;
}

// Nothing is calculated here or in the two groups after it: the effective rate must already
// reflect the reduction when it arrives. Only the reduction itself is optional.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarUF(const TUF& g) {
    auto no = CriarElemento("uf");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pIBSUF", 1, 7, kObr, g.pIBSUF));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pRedAliqUF", 1, 7, kOpc, g.pRedAliqUF));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pAliqEfetUF", 1, 7, kObr, g.pAliqEfetUF));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarMun(const TMun& g) {
    auto no = CriarElemento("mun");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pIBSMun", 1, 7, kObr, g.pIBSMun));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pRedAliqMun", 1, 7, kOpc, g.pRedAliqMun));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pAliqEfetMun", 1, 7, kObr, g.pAliqEfetMun));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarFed(const TFed& g) {
    auto no = CriarElemento("fed");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pCBS", 1, 7, kObr, g.pCBS));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pRedAliqCBS", 1, 7, kOpc, g.pRedAliqCBS));
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "pAliqEfetCBS", 1, 7, kObr, g.pAliqEfetCBS));
    return no;
}

// Totals are copied from the record. The IBS total is not derived from the state and municipal
// amounts, so whoever fills the record has to keep them consistent.
std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarTotCIBS(const TtotCIBS& g) {
    auto no = CriarElemento("totCIBS");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vTotNF", 1, 15, kObr, g.vTotNF));
    Anexar(*no, GerarGIBS(g.gIBS));
    Anexar(*no, GerarGCBS(g.gCBS));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarGIBS(const TgIBS& g) {
    auto no = CriarElemento("gIBS");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vIBSTot", 1, 15, kObr, g.vIBSTot));
    Anexar(*no, GerarGIBSUFTot(g.gIBSUFTot));
    Anexar(*no, GerarGIBSMunTot(g.gIBSMunTot));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarGIBSUFTot(const TgIBSUFTot& g) {
    auto no = CriarElemento("gIBSUFTot");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vIBSUF", 1, 15, kObr, g.vIBSUF));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarGIBSMunTot(const TgIBSMunTot& g) {
    auto no = CriarElemento("gIBSMunTot");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vIBSMun", 1, 15, kObr, g.vIBSMun));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeWClass::GerarGCBS(const TgCBS& g) {
    auto no = CriarElemento("gCBS");
    Anexar(*no, GerarCampo(T::tcDecimal2, "#1", "vCBS", 1, 15, kObr, g.vCBS));
    return no;
}

// ---------------------------------------------------------------- Discriminacao

std::string TNFSeWClass::MontarItemTabulado(const TItemServicoCollectionItem& i) {
    // Numbers follow the decimal character of the writer's options, unlike the JSON form, which
    // needs a point whatever the options say.
    const char dc = Opcoes().DecimalChar;
    auto n = [dc](double v) { return platform::FloatToStrG(v, dc); };
    // Every field sits in its own brackets and the item in one more pair, giving
    // [[Descricao=...][ItemServico=...]...]. That outer pair separates items, so no delimiter is
    // needed between them. Only the two free-text fields are escaped.
    return "[[Descricao=" + EscaparXml(i.Descricao, kEscapesTabulado) + "]" +
           "[ItemServico=" + EscaparXml(i.ItemListaServico, kEscapesTabulado) + "]" + "[Quantidade=" + n(i.Quantidade) +
           "]" + "[ValorUnitario=" + n(i.ValorUnitario) + "]" + "[ValorServico=" + n(i.ValorTotal) + "]" +
           "[ValorBaseCalculo=" + n(i.BaseCalculo) + "]" + "[Aliquota=" + n(i.Aliquota) + "]" +
           "[DescontoIncondicionado=" + n(i.DescontoIncondicionado) + "]]";
}

std::string TNFSeWClass::MontarItemJson(const TItemServicoCollectionItem& i) const {
    auto n = [](double v) { return platform::FloatToStrG(v, '.'); };
    // Texts pass through TextoJson, which supplies the quotes and hides brackets and braces. The
    // numbers are written bare as JSON numbers. The unconditional discount of the tabulated form
    // is not part of this one.
    return "{\"Descricao\":" + TextoJson(i.Descricao) + ",\"ItemServico\":" + TextoJson(i.ItemListaServico) +
           ",\"Quantidade\":" + n(i.Quantidade) + ",\"ValorUnitario\":" + n(i.ValorUnitario) +
           ",\"ValorServico\":" + n(i.ValorTotal) + ",\"ValorBaseCalculo\":" + n(i.BaseCalculo) +
           ",\"Aliquota\":" + n(i.Aliquota) + "}";
}

// Replaces the invoice's description with one assembled from its items. With no invoice or no
// items it returns early and leaves the existing description as it was.
void TNFSeWClass::MontarDiscriminacao() {
    if (!NFSe) return;
    auto& servico = NFSe->Servico;
    if (servico.ItemServico.Count() == 0) return;
    std::string acc;
    bool primeiro = true;
    for (const auto& item : servico.ItemServico) {
        switch (FormatoDiscriminacao) {
            case TFormatoDiscriminacao::fdTabulado:
                acc += MontarItemTabulado(*item);
                break;
            case TFormatoDiscriminacao::fdJson:
                // The comma goes before every item but the first, so two items give [{...},{...}]
                // with no trailing comma.
                if (!primeiro) acc += ",";
                acc += MontarItemJson(*item);
                break;
            default:
                // The break precedes each description, the first included: items A and B with ";"
                // give ";A;B". Descriptions are added unescaped.
                acc += (Provider ? Provider->QuebradeLinha() : std::string(";")) + item->Descricao;
                break;
        }
        primeiro = false;
    }
    if (FormatoDiscriminacao == TFormatoDiscriminacao::fdTabulado)
        servico.Discriminacao = "{" + acc + "}";
    else if (FormatoDiscriminacao == TFormatoDiscriminacao::fdJson)
        servico.Discriminacao = "[" + acc + "]";
    else
        servico.Discriminacao = acc;
}

// Every line ends in a newline, the last one too; with no lines the result is empty.
std::string TNFSeWClass::TextoGerado() const {
    std::string r;
    for (const auto& l : ConteudoTexto) r += l + "\n";
    return r;
}

// ---------------------------------------------------------------- services table

void TNFSeWClass::CarregarTabelaServicos(bool somenteUmaVez) {
    // Passing true reuses a table that is already loaded. Passing false parses again, but from the
    // text kept in TabServicos; the source is read only while that text is empty.
    if (somenteUmaVez && TabServicosCarregada) return;
    if (TabServicos.empty()) LerTabelaServicos();
    IniTabServicos.LoadFromString(TabServicos);
    // Set even when no table text was found, so later calls with true do not search for it again.
    TabServicosCarregada = true;
}

void TNFSeWClass::LerTabelaServicos() {
    std::string t = LerTabelaServicosArquivo();
    // The provider's file takes priority and the built-in resource is the fallback. A missing,
    // unreadable or empty file all arrive here as an empty string.
    if (t.empty()) t = LerTabelaServicosRecurso();
    TabServicos = t;
}

std::string TNFSeWClass::LerTabelaServicosArquivo() const { return tabela_servicos::LerArquivo(Provider.get()); }

std::string TNFSeWClass::LerTabelaServicosRecurso() const { return tabela_servicos::LerRecurso(); }

// Unless the provider uses an external table, this searches IniTabServicos, which holds nothing
// until CarregarTabelaServicos has run.
std::string TNFSeWClass::ObterDescricaoServico(std::string_view codigo) {
    return tabela_servicos::Descricao(Provider.get(), IniTabServicos, codigo);
}

void TNFSeWClass::ObterNomeMunicipio(int codigo, std::string& uf, std::string& nome) const {
    tabela_servicos::NomeMunicipio(IniParams, codigo, uf, nome);
}

namespace tabela_servicos {

std::string LerArquivo(const IFscNFSeXProviderXml* provider) {
    if (!provider) return {};
    std::string nome = platform::Trim(provider->IniTabServicos());
    std::error_code ec;
    // The error_code overload makes an invalid or inaccessible path count as "no file" instead of
    // throwing.
    if (nome.empty() || !std::filesystem::is_regular_file(nome, ec)) return {};
    // Binary mode keeps the bytes unchanged, with no line-ending conversion.
    std::ifstream f(nome, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

std::string LerRecurso() {
    auto r = platform::FindResource("TabServicos");
    return r ? std::string(*r) : std::string();
}

std::string Descricao(const IFscNFSeXProviderXml* provider, const platform::IniFile& tabela, std::string_view codigo) {
    std::string digitos = platform::OnlyNumber(codigo);
    // The external lookup comes before the empty check, so it also receives codes without digits.
    if (provider && provider->TabServicosExt()) return ObterDescricaoServicoArquivo(digitos);
    if (digitos.empty()) return {};
    // The digits are the section name: "14.01" reads Descricao from [1401]. Leading zeros count,
    // so "1.01" and "01.01" look in different sections, [101] and [0101].
    return platform::FscStr(tabela.ReadString(digitos, "Descricao", ""));
}

void NomeMunicipio(const platform::IniFile* params, int codigo, std::string& uf, std::string& nome) {
    // Both outputs are cleared first, so a caller never keeps values from an earlier lookup when
    // there are no parameters.
    uf.clear();
    nome.clear();
    if (!params) return;
    const std::string secao = std::to_string(codigo);
    uf = params->ReadString(secao, "UF", "");
    nome = params->ReadString(secao, "Nome", "");
}

}  // namespace tabela_servicos

// Going through a number and padding again restores lost leading zeros: "101" becomes 0101 and
// then "01.01". More than four digits selects the three-part form, so "10101" becomes 010101 and
// then "01.01.01".
std::string TNFSeWClass::PontuarItemServico(std::string_view codigo) {
    std::string d = platform::OnlyNumber(codigo);
    if (d.size() > 4) {
        std::string s = platform::Poem_Zeros(InteiroDosDigitos(d), 6);
        return s.substr(0, 2) + "." + s.substr(2, 2) + "." + s.substr(4, 2);
    }
    std::string s = platform::Poem_Zeros(InteiroDosDigitos(d), 4);
    return s.substr(0, 2) + "." + s.substr(2, 2);
}

std::string TNFSeWClass::FormatarItemServico(std::string_view codigo, int formato) {
    // Returns before any normalisation, so the code keeps its own punctuation and zeros.
    if (formato == 4) return std::string(codigo);
    std::string r = PontuarItemServico(codigo);
    // For code "107", punctuated as "01.07": format 1 gives "0107", 2 gives "1.07", 3 gives "107",
    // and other values keep "01.07". At most one leading zero is removed.
    switch (formato) {
        case 1:
            return platform::OnlyNumber(r);
        case 2:
            if (!r.empty() && r[0] == '0') r.erase(0, 1);
            return r;
        case 3:
            r = platform::OnlyNumber(r);
            if (!r.empty() && r[0] == '0') r.erase(0, 1);
            return r;
        default:
            return r;
    }
}

double TNFSeWClass::AjustarAliquota(bool dividir, double aliquota) {
    // A rate below 1 is taken as a fraction and scaled to a percentage: 0.05 becomes 5, while 5
    // stays 5 and 1 means 1 percent. With dividir both 0.05 and 5 end as 0.05, so callers may pass
    // either form.
    double r = aliquota < 1 ? aliquota * 100 : aliquota;
    return dividir ? r / 100 : r;
}

}  // namespace nfse_model
