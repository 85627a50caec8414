/*
 * Turns the note held in NFSe into the XML tree of a national DPS, in one of two layouts chosen by
 * NT009(). GerarXml is the entry point: it settles the layout version, runs the checks that refuse
 * a note with an exception, computes the identifier and only then builds the tree from GerarInfDPS
 * down. Each builder returns the node it created, which the caller attaches, or a null pointer
 * when its group is absent. Problems found while building, such as too many occurrences, are added
 * as alerts and do not stop the writing. The order of the calls inside a builder is the order of
 * the elements in the document, so it is part of the layout.
 */
#include "national/PadraoNacional_GravarXml.h"

#include "nfse_component/FscNFSeX.h"
#include "nfse_model/FscNFSeXIdDPS.h"
#include "nfse_model/FscNFSeXRegrasSefin.h"
#include "nfse_model/FscXmlUtil.h"

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

#include <array>
#include <charconv>
#include <utility>
#include <vector>

namespace national {

using namespace nfse_model;

namespace {

using T = TTipoCampoXml;
// Occurrence arguments for the field helpers: kObr marks an element the layout requires, kOpc one
// that may be left out.
constexpr int kObr = TFscXmlWriter::kObrigatorio;
constexpr int kOpc = TFscXmlWriter::kOpcional;

// The integer value of a text; 0 when it is not a number.
std::int64_t Inteiro(std::string_view s) {
    // The whole trimmed text has to be a number. " 007 " gives 7, while "12a" gives 0 because
    // parsing stops before the end, and a value too large for 64 bits gives 0 through the error
    // code. A result of 0 therefore does not tell "0" from an unusable text.
    std::string t = platform::Trim(s);
    std::int64_t v = 0;
    auto [p, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
    if (t.empty() || ec != std::errc() || p != t.data() + t.size()) return 0;
    return v;
}

// The limit is appended where the alert is raised, so the text must keep its trailing space.
constexpr std::string_view kMaxOcorr = "Número de ocorrências maior que o máximo permitido - Máximo ";

// Searched by value in one direction and by code in the other, so each regime and each code may
// appear only once. The codes jump from 6 to 9, which is why they are paired explicitly and not
// taken from the position.
const std::array<std::pair<TnfseRegimeEspecialTributacao, std::string_view>, 8> kRegimes{{
    {TnfseRegimeEspecialTributacao::retNenhum, "0"},
    {TnfseRegimeEspecialTributacao::retCooperativa, "1"},
    {TnfseRegimeEspecialTributacao::retEstimativa, "2"},
    {TnfseRegimeEspecialTributacao::retMicroempresaMunicipal, "3"},
    {TnfseRegimeEspecialTributacao::retNotarioRegistrador, "4"},
    {TnfseRegimeEspecialTributacao::retISSQNAutonomos, "5"},
    {TnfseRegimeEspecialTributacao::retSociedadeProfissionais, "6"},
    {TnfseRegimeEspecialTributacao::retOutros, "9"},
}};

// Indexed by the numeric value of TtpDedRed, so this order must match the enum's. The tenth entry
// breaks the sequence: index 9 is the code "99".
constexpr std::array<std::string_view, 10> kDedRed{"1", "2", "3", "4", "5", "6", "7", "8", "9", "99"};

}  // namespace

// The code is written as regEspTrib by GerarRegimeTributacao.
std::string RegimeEspecialTributacaoToStr(TnfseRegimeEspecialTributacao v) {
    for (const auto& [r, c] : kRegimes)
        if (r == v) return std::string(c);
    // A regime that is not in the table gives an empty code, not an exception.
    return {};
}

// The code is trimmed before the search, so " 4 " finds retNotarioRegistrador. Callers have to
// look at ok: retNenhum comes back both for the valid code "0" and for an unknown one.
TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, std::string_view codigo) {
    std::string c = platform::Trim(codigo);
    for (const auto& [r, t] : kRegimes)
        if (t == c) {
            ok = true;
            return r;
        }
    ok = false;
    return TnfseRegimeEspecialTributacao::retNenhum;
}

// The cast to an unsigned index lets one comparison cover both ends: a negative enum value becomes
// a huge index and gives an empty text, like one past the table.
std::string TtpDedRedParaCodigo(TtpDedRed v) {
    auto i = static_cast<std::size_t>(v);
    return i < kDedRed.size() ? std::string(kDedRed[i]) : std::string();
}

// The inverse of TtpDedRedParaCodigo: the position where the code is found becomes the enum value,
// so "99" gives the value 9. With ok false the returned value is only a filler and must not be
// used.
TtpDedRed CodigoParaTtpDedRed(bool& ok, std::string_view codigo) {
    std::string c = platform::Trim(codigo);
    for (std::size_t i = 0; i < kDedRed.size(); ++i)
        if (kDedRed[i] == c) {
            ok = true;
            return static_cast<TtpDedRed>(i);
        }
    ok = false;
    return TtpDedRed::drAlimentacao;
}

TNFSeW_PadraoNacional::TNFSeW_PadraoNacional(IFscNFSeXProviderXmlPtr provider) : TNFSeWClass(std::move(provider)) {}

// The four short helpers below fix the field type and the "#1" identifier, leaving the builders to
// state tag, minimum and maximum size, occurrence and value. The size limits passed here are those
// of the element in the layout.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::Txt(std::string_view tag, int min, int max, int occ,
                                                        std::string_view v, std::string_view desc) {
    return GerarCampo(T::tcTexto, "#1", tag, min, max, occ, std::string(v), desc);
}
// Amounts and percentages alike go out through the two-decimal field type.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::Dec(std::string_view tag, int min, int max, int occ, double v) {
    return GerarCampo(T::tcDecimal2, "#1", tag, min, max, occ, v);
}
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::Int(std::string_view tag, int min, int max, int occ,
                                                        std::int64_t v) {
    return GerarCampo(T::tcInteiro64, "#1", tag, min, max, occ, v);
}
// The size is fixed at 10 characters, the length of a date such as 2026-12-10.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::Dat(std::string_view tag, int occ, double v) {
    return GerarCampo(T::tcData, "#1", tag, 10, 10, occ, v);
}

// Accepts 1 to 5 ASCII digits after trimming: "00001" passes, while an empty text, "123456" and
// "1A" do not. The digits are compared directly, so the locale has no influence. Passing this test
// also guarantees that Inteiro can read the series without falling back to 0.
bool TNFSeW_PadraoNacional::SerieValida(std::string_view serie) {
    std::string s = platform::Trim(serie);
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// Gives the same identifier as GerarXml stores in InfID.ID, without its first three characters.
// IdDPS must return at least three characters, otherwise substr throws.
std::string TNFSeW_PadraoNacional::GerarIdDPS(std::string_view cMun, std::string_view documento, std::string_view serie,
                                              std::string_view numero) {
    return nfse_model::IdDPS(cMun, documento, serie, numero).substr(3);
}

// An explicit cLocEmi wins. Without a usable one, the municipality comes from the address of
// whoever issues the DPS: the taker, the intermediary or, in any other case, the provider. The
// result is 0 when that address has no numeric code either.
int TNFSeW_PadraoNacional::ObterCodigoLocalEmissao() const {
    auto c = static_cast<int>(Inteiro(NFSe->cLocEmi));
    if (c != 0) return c;
    switch (NFSe->tpEmit) {
        case TtpEmit::teTomador:
            return static_cast<int>(Inteiro(NFSe->Tomador.Endereco.CodigoMunicipio));
        case TtpEmit::teIntermediario:
            return static_cast<int>(Inteiro(NFSe->Intermediario.Endereco.CodigoMunicipio));
        default:
            return static_cast<int>(Inteiro(NFSe->Prestador.Endereco.CodigoMunicipio));
    }
}

// The checks come before the document is touched, so a refused note leaves no half-built root.
// Refusals are raised as EFscNFSeException; the function returns true in every other normal
// ending.
bool TNFSeW_PadraoNacional::GerarXml() {
    if (!NFSe) throw nfse_component::EFscNFSeException("Nenhuma NFS-e informada para gerar a DPS.");
    ConfigurarParametros();
    CarregarTabelaServicos(true);

    bool ok = false;
    // Production and homologation carry separate layout versions, so the same note can be written
    // in different layouts depending on Ambiente.
    const std::string& textoNT = Ambiente == TFscTipoAmbiente::taProducao ? VersaoNTProducao : VersaoNTHomologacao;
    VersaoNT = CodigoParaTVersaoNT(ok, textoNT);
    // A blank version is accepted and keeps the value CodigoParaTVersaoNT returned for it; only a
    // text that is filled in and not recognised stops the note.
    if (!ok && !platform::Trim(textoNT).empty())
        throw nfse_component::EFscNFSeException("VersaoNT do Padrao Nacional nao suportada.");
    // Alerts of an earlier generation are dropped here, before the builders start adding those of
    // this one.
    Alertas().clear();

    // These combinations are refused before the general checks because the builders for this
    // layout have no element to carry them.
    if (NT009()) {
        if (VersaoNFSe != TVersaoNFSe::ve101)
            throw nfse_component::EFscNFSeException("NT009 exige a versao XML 1.01 da DPS.");
        const auto& ib = NFSe->IBSCBS;
        if (ib.finNFSe != TfinNFSe::fnfsRegular)
            throw nfse_component::EFscNFSeException(
                "NT009: finalidade nao suportada pelo pacote de producao restrita de 20/10/2026.");
        // indDest and the recipient's name must agree: the value that declares taker, acquirer and
        // recipient to be the same allows no separate recipient, and idTomadorAdquirenteIguais
        // requires one.
        if ((ib.indDest == TindDest::idTomadorAdquirenteDestinatarioIguais && !ib.dest.RazaoSocial.empty()) ||
            (ib.indDest == TindDest::idTomadorAdquirenteIguais && ib.dest.RazaoSocial.empty()))
            throw nfse_component::EFscNFSeException("NT009: informe o destinatario conforme indDest.");
        const auto& v = NFSe->Servico.Valores;
        // ValorDeducoes is tolerated when it equals the calculated vCalcDR exactly: with vCalcDR
        // at 100, a deduction of 100 passes and 100.01 is refused. Deduction documents are refused
        // whatever the value.
        if ((v.ValorDeducoes != 0 && v.ValorDeducoes != NFSe->infNFSe.valores.vCalcDR) || v.DocDeducao.Count() > 0 ||
            ib.valores.gReeRepRes.documentos.Count() > 0)
            throw nfse_component::EFscNFSeException(
                "NT009: vDedRed e gReeRepRes nao existem no leiaute NT 009; use vAjusteBCISSQN, pAjusteBCISSQN ou "
                "docAjusteBC.");
    }
    // Depends on the layout version settled above, since the groups it refuses differ between the
    // two layouts.
    ExigirGruposDoLeiaute();
    ExigirValoresDaSefin();
    // The series enters the identifier and the serie element: anything but 1 to 5 digits
    // would give a DPS whose identifier the national API recomputes differently.
    if (!SerieValida(NFSe->IdentificacaoRps.Serie))
        throw nfse_component::EFscNFSeException("Série da DPS inválida: \"" + NFSe->IdentificacaoRps.Serie +
                                                "\". Informe de 1 a 5 dígitos.");
    // The NT 009 layout keeps the series from 90000 on for the service's own issuers.
    if (NT009() && Inteiro(NFSe->IdentificacaoRps.Serie) > 89999)
        throw nfse_component::EFscNFSeException("Série da DPS inválida no leiaute da NT 009: \"" +
                                                NFSe->IdentificacaoRps.Serie + "\". Informe uma série de 1 a 89999.");

    // These locals feed the root attribute and the identifier. The configured CNPJEmitente takes
    // precedence over the provider's document in the note, so the identifier names the company
    // that issues.
    std::string versao = TVersaoNFSeParaCodigo(VersaoNFSe);
    std::string cMun = std::to_string(CodMunEmit);
    std::string doc = CNPJEmitente.empty() ? NFSe->Prestador.Identificacao.CNPJCPF : CNPJEmitente;
    // The company's own CNPJ: where the environment refuses its letters, the company settings
    // are what to change, before anything is written or signed.
    try {
        // The same check runs again for each party in GerarIdentificacao. Here it is wrapped, so
        // that the message for the company's own document also says where to correct it.
        ExigirCNPJDoAmbiente(doc, "da empresa");
    } catch (const nfse_component::EFscNFSeException& e) {
        throw nfse_component::EFscNFSeException(std::string(e.what()) +
                                                " Confira o CNPJ nas configurações da empresa (aba Emissor) ou "
                                                "emita em homologação (produção restrita).");
    }
    // Must be set before GerarInfDPS, which copies it into the identifying attribute of infDPS.
    NFSe->InfID.ID = nfse_model::IdDPS(cMun, doc, NFSe->IdentificacaoRps.Serie, NFSe->IdentificacaoRps.Numero);

    auto raiz = CriarElemento("DPS");
    raiz->AdicionarNamespace(NameSpace, Prefixo);
    raiz->AdicionarAtributo("versao", versao);
    // The document takes over the root node, and the raw pointer returned is used to fill it in
    // place. After the move, raiz can no longer be used.
    TFscXmlNode* dps = Documento().DefinirRaiz(std::move(raiz));
    // Runs before GerarInfDPS because GerarCodigoServico reads Discriminacao while building the
    // service group.
    if (FormatoDiscriminacao != TFormatoDiscriminacao::fdNenhum) MontarDiscriminacao();
    Anexar(*dps, GerarInfDPS());
    return true;
}

// Collects every refusal before throwing, so that one exception lists all the fields to correct.
// ExigirGruposDoLeiaute works differently and stops at its first problem.
void TNFSeW_PadraoNacional::ExigirValoresDaSefin() const {
    // The values the official schemas refuse stop the note here, in Portuguese and by field,
    // before anything is written or signed.
    std::vector<std::string> r;
    // The Recusa functions answer with the text of the refusal, and an empty text means the value
    // is accepted.
    const auto junta = [&r](std::string t) {
        if (!t.empty()) r.push_back(std::move(t));
    };
    const auto& v = NFSe->Servico.Valores;
    // Zero means that no rate was given, so it is not tested. The Simples percentage below is
    // tested only for osnOptanteMEEPP, the one case in which GerarTotalTributos writes it.
    if (v.tribMun.pAliq != 0) junta(RecusaAliquotaISS(v.tribMun.pAliq));
    if (NFSe->OptanteSN == TOptanteSN::osnOptanteMEEPP && v.totTrib.pTotTribSN != 0)
        junta(RecusaPercentualSimples(v.totTrib.pTotTribSN));
    // With endereco false only the telephone and e-mail are tested, since those are written for
    // the provider even when its address is not.
    const auto parte = [&](const std::string& quem, const TEndereco& e, const TContato& c, bool endereco) {
        junta(RecusaTelefone("Telefone " + quem, c.Telefone));
        junta(RecusaTextoSimples("E-mail " + quem, c.Email));
        if (!endereco) return;
        junta(RecusaTextoSimples("Logradouro " + quem, e.Logradouro));
        junta(RecusaTextoSimples("Número do endereço " + quem, e.Numero));
        junta(RecusaTextoSimples("Complemento do endereço " + quem, e.Complemento));
        junta(RecusaTextoSimples("Bairro " + quem, e.Bairro));
    };
    // The provider's address goes in the DPS only when someone else issues it.
    parte("do prestador", NFSe->Prestador.Endereco, NFSe->Prestador.Contato, NFSe->tpEmit != TtpEmit::tePrestador);
    // A taker or intermediary without a name is skipped here because GerarParte leaves the whole
    // group out in that case; leftover contact data then cannot block the note.
    if (!NFSe->Tomador.RazaoSocial.empty())
        parte("do tomador", NFSe->Tomador.Endereco, NFSe->Tomador.Contato, true);
    if (!NFSe->Intermediario.RazaoSocial.empty())
        parte("do intermediário", NFSe->Intermediario.Endereco, NFSe->Intermediario.Contato, true);
    if (r.empty()) return;
    std::string t;
    // The separator goes before each line except the first, so two refusals give "a\nb" with no
    // trailing break.
    for (const auto& l : r) t += (t.empty() ? "" : "\n") + l;
    throw nfse_component::EFscNFSeException(t);
}

// Each layout is tested for the groups that only the other one has. The tests must be kept in step
// with the builders: a group that becomes writable in a layout has to leave the list for it.
void TNFSeW_PadraoNacional::ExigirGruposDoLeiaute() const {
    // A group the environment's layout lacks is never dropped without a word: the note is
    // refused, naming the group and what the layout takes instead.
    const auto& v = NFSe->Servico.Valores;
    const auto& c = NFSe->Servico.comExt;
    const auto& g = NFSe->IBSCBS;
    const auto recusa = [](const std::string& texto) { throw nfse_component::EFscNFSeException(texto); };
    // Ends with a return, so what follows the block applies to the NT 009 layout only.
    if (!NT009()) {
        if (v.vAjusteBCISSQN > 0 || v.pAjusteBCISSQN > 0 || v.docAjusteBC.Count() > 0)
            recusa("O ajuste da base de cálculo do ISSQN (vAjusteBC: vAjusteBCISSQN, pAjusteBCISSQN, docAjusteBC) não "
                   "existe no leiaute de produção da Sefin Nacional; use a dedução/redução (vDR, vDedRed).");
        if (g.bensMoveis.Count() > 0)
            recusa("Os bens móveis da operação (bensMoveis) não existem no leiaute de produção da Sefin Nacional.");
        if (g.imovel.cMun > 0 || g.imovel.gUnidImob.Count() > 0 || g.imovel.gLocacao.vTotOper > 0 ||
            g.imovel.gLocacao.pCopropriedade > 0)
            recusa("O imóvel pelo município e unidades imobiliárias (imovel/cMun, gUnidImob, gLocacao) não existe no "
                   "leiaute de produção da Sefin Nacional; informe o imóvel pelo código CIB ou pelo endereço.");
        return;
    }
    // The same condition under which GerarServico writes comExt. Old values in a group that will
    // not be written do not refuse the note.
    if (c.tpMoeda > 0) {
        if (c.vServMoeda != 0)
            recusa("O valor do serviço em moeda estrangeira (comExt/vServMoeda) não existe no leiaute da NT 009; "
                   "informe a fatura (nFatura, vFatura).");
        if (!platform::Trim(c.nDI).empty() || !platform::Trim(c.nRE).empty())
            recusa("Os números da DI e do RE (comExt/nDI, nRE) não existem no leiaute da NT 009; informe a DUIMP "
                   "(nDUIMP) ou a DU-E (nDUE).");
    }
    // Applies only when the property's municipality is missing, because with cMun filled in
    // GerarIBSCBS takes the NT 009 form of the group.
    if (g.imovel.cMun <= 0 && (!g.imovel.cCIB.empty() || !g.imovel.Endereco.CEP.empty() ||
                               !g.imovel.Endereco.xLgr.empty() || !g.imovel.Endereco.endExt.cEndPost.empty()))
        recusa("O imóvel pelo código CIB ou pelo endereço (imovel/cCIB, imovel/end) não existe no leiaute da NT 009; "
               "informe o município do imóvel (imovel/cMun) e, em cada unidade imobiliária (gUnidImob), o CIB ou o "
               "endereço.");
}

// Required single fields come first and the groups follow in layout order. The group builders may
// hand over a null pointer, so Anexar has to go on accepting one.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarInfDPS() {
    auto no = CriarElemento("infDPS");
    // The attribute's name comes from Identificador; when that is empty, infDPS goes out without
    // an identifier.
    if (!Identificador.empty()) no->AdicionarAtributo(Identificador, NFSe->InfID.ID);
    Anexar(*no, Txt("tpAmb", 1, 1, kObr, TipoAmbienteParaStr(Ambiente)));
    // The RPS date is preferred and the note's date stands in when it is zero. With both at zero
    // an empty text goes to a required field, instead of a false date. The size of 25 matches a
    // time with its offset, as in 2026-12-15T10:00:00-03:00.
    TDateTime emissao = NFSe->DataEmissaoRps != 0 ? NFSe->DataEmissaoRps : NFSe->DataEmissao;
    Anexar(*no, Txt("dhEmi", 25, 25, kObr, emissao != 0 ? platform::DateTimeToIso8601(emissao) : std::string(),
                    "Data de emissão"));
    Anexar(*no, Txt("verAplic", 1, 20, kObr, NFSe->verAplic));
    // The series passed SerieValida in GerarXml, so Inteiro cannot silently turn a bad text into 0
    // on that path. "00012" arrives here as the number 12.
    Anexar(*no, Int("serie", NrMinSerie, 5, kObr, Inteiro(NFSe->IdentificacaoRps.Serie)));
    Anexar(*no, Txt("nDPS", 1, 15, kObr, NFSe->IdentificacaoRps.Numero));
    Anexar(*no, Dat("dCompet", kObr, NFSe->Competencia));
    Anexar(*no, Txt("tpEmit", 1, 1, kObr, TtpEmitParaCodigo(NFSe->tpEmit)));
    Anexar(*no, Txt("cMotivoEmisTI", 1, 1, kOpc, TcMotivoEmisTIParaCodigo(NFSe->cMotivoEmisTI)));
    if (NT009()) Anexar(*no, Txt("finNFSe", 1, 1, kObr, TfinNFSeParaCodigo(NFSe->IBSCBS.finNFSe)));
    Anexar(*no, Txt("chNFSeRej", 50, 50, kOpc, NFSe->chNFSeRej));
    Anexar(*no, Int("cLocEmi", 7, 7, kObr, ObterCodigoLocalEmissao()));
    Anexar(*no, GerarSubstituicao());
    Anexar(*no, GerarPrestador());
    Anexar(*no, GerarTomador());
    if (NT009()) {
        // The NT 009 layout names the recipient at the root of infDPS, right after the taker.
        const auto& g = NFSe->IBSCBS;
        Anexar(*no, Txt("indDest", 1, 1, kObr, TindDestParaCodigo(g.indDest)));
        // The limit of 150 is counted in characters, not bytes, so accented letters count once.
        // Exceeding it adds an alert and the recipient is still written.
        if (platform::Utf8Length(g.dest.RazaoSocial) > 150)
            AdicionarAlerta("#1", "xNome", "", "Tamanho maior que o máximo permitido");
        if (!g.dest.RazaoSocial.empty() && GerarDest) Anexar(*no, GerarDestinatario(g.dest));
    }
    Anexar(*no, GerarIntermediario());
    Anexar(*no, GerarServico());
    Anexar(*no, GerarValores());
    // Comes last and depends on TemIBSCBS, which looks at the data of the group and not at a
    // switch in the configuration.
    if (TemIBSCBS()) Anexar(*no, GerarIBSCBS(NFSe->IBSCBS));
    return no;
}

// The key of the replaced note decides whether the group exists; a reason without a key is not
// written.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarSubstituicao() {
    const auto& s = NFSe->subst;
    if (s.chSubstda.empty()) return nullptr;
    auto no = CriarElemento("subst");
    Anexar(*no, Txt("chSubstda", 1, 50, kObr, s.chSubstda));
    Anexar(*no, Txt("cMotivo", 2, 2, kObr, TcMotivoParaCodigo(s.cMotivo)));
    Anexar(*no, Txt("xMotivo", 15, 255, kOpc, s.xMotivo));
    return no;
}

// Only a 14-character document containing letters can be refused here, so a CPF, an empty document
// and an all-digit CNPJ pass. CNPJComLetras, when set, decides for any environment; when it is
// not, letters are accepted everywhere except in production.
void TNFSeW_PadraoNacional::ExigirCNPJDoAmbiente(std::string_view documento, const std::string& parte) const {
    const std::string d = platform::OnlyCPFCNPJAlphaNum(documento);
    const bool aceito = CNPJComLetras ? *CNPJComLetras : Ambiente != TFscTipoAmbiente::taProducao;
    if (d.size() != 14 || !nfse_model::TemLetras(d) || aceito) return;
    throw nfse_component::EFscNFSeException(
        "CNPJ " + parte + " inválido neste ambiente: \"" + platform::FormatarCNPJ(d) +
        "\" é um CNPJ alfanumérico, e o leiaute " +
        (Ambiente == TFscTipoAmbiente::taProducao ? "de produção" : "deste ambiente") +
        " da Sefin Nacional só aceita CNPJ de 14 dígitos. Nada foi assinado nem transmitido.");
}

// Writes exactly one of three identifications, in this order: CNPJ or CPF, the foreign NIF, or the
// reason for having none. A filled CNPJCPF therefore hides a NIF. The parte text is used only in
// the refusal message.
void TNFSeW_PadraoNacional::GerarIdentificacao(TFscXmlNode& pai, const TIdentificacao& id, const char* parte) {
    ExigirCNPJDoAmbiente(id.CNPJCPF, parte);
    if (!id.CNPJCPF.empty())
        Anexar(pai, GerarCNPJCPF("#1", "#1", id.CNPJCPF, true, true));
    else if (!id.NIF.empty())
        Anexar(pai, Txt("NIF", 1, 40, kObr, id.NIF));
    else
        Anexar(pai, Txt("cNaoNIF", 1, 1, kObr, TNaoNIFParaCodigo(id.cNaoNIF)));
    Anexar(pai, Txt("CAEPF", 1, 14, kOpc, id.CAEPF));
    Anexar(pai, Txt("IM", 1, 15, kOpc, id.InscricaoMunicipal));
}

// Shared by the party, construction and event addresses. It is called after the postal code or
// foreign block, which precedes the street in all of them.
void TNFSeW_PadraoNacional::GerarRuaNumero(TFscXmlNode& pai, const TEndereco& e) {
    Anexar(pai, Txt("xLgr", 1, 255, kObr, e.Logradouro));
    Anexar(pai, Txt("nro", 1, 60, kObr, e.Numero));
    Anexar(pai, Txt("xCpl", 1, 156, kOpc, e.Complemento));
    Anexar(pai, Txt("xBairro", 1, 60, kObr, e.Bairro));
}

// The general address fields take on foreign meanings here: CEP holds the postal code abroad,
// xMunicipio the city and UF the state, province or region.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarEnderecoExteriorParte(const TEndereco& e) {
    auto ext = CriarElemento("endExt");
    Anexar(*ext, Txt("cPais", 2, 2, kObr, CodigoBacenParaSiglaPais(e.CodigoPais)));
    Anexar(*ext, Txt("cEndPost", 1, 11, kObr, e.CEP));
    Anexar(*ext, Txt("xCidade", 1, 60, kObr, e.xMunicipio));
    Anexar(*ext, Txt("xEstProvReg", 1, 60, kObr, e.UF));
    return ext;
}

// An empty municipality code marks the address as foreign. Callers should therefore check that
// there is an address at all before calling, as GerarParte does with the municipality and country
// codes.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarEnderecoParte(const TEndereco& e, bool prestador) {
    auto no = CriarElemento("end");
    if (!e.CodigoMunicipio.empty()) {
        // For the provider, a municipality without a CEP leaves out the whole endNac block and
        // keeps just the street fields. For the other parties endNac is written even so, with an
        // empty required CEP.
        if (!prestador || !e.CEP.empty()) {
            auto nac = CriarElemento("endNac");
            Anexar(*nac, Txt("cMun", 7, 7, kObr, e.CodigoMunicipio));
            Anexar(*nac, Txt("CEP", 8, 8, kObr, e.CEP));
            no->AdicionarFilho(std::move(nac));
        }
    } else {
        no->AdicionarFilho(GerarEnderecoExteriorParte(e));
    }
    GerarRuaNumero(*no, e);
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarPrestador() {
    const auto& p = NFSe->Prestador;
    // Name and address are written only when someone other than the provider issues the DPS, the
    // same condition ExigirValoresDaSefin uses to test the provider's address. Telephone, e-mail
    // and tax regime are written in both cases.
    bool outroEmitente = NFSe->tpEmit != TtpEmit::tePrestador;
    auto no = CriarElemento("prest");
    GerarIdentificacao(*no, p.Identificacao, "do prestador");
    if (outroEmitente) {
        Anexar(*no, Txt("xNome", 1, 300, kOpc, p.RazaoSocial));
        if (!p.Endereco.Logradouro.empty()) Anexar(*no, GerarEnderecoParte(p.Endereco, true));
    }
    Anexar(*no, Txt("fone", 6, 20, kOpc, p.Contato.Telefone));
    Anexar(*no, Txt("email", 1, 80, kOpc, p.Contato.Email));
    Anexar(*no, GerarRegimeTributacao());
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarRegimeTributacao() {
    auto no = CriarElemento("regTrib");
    Anexar(*no, Txt("opSimpNac", 1, 1, kObr, TOptanteSNParaCodigo(NFSe->OptanteSN),
                    "Indicador do Optante pelo Simples Nacional"));
    // The assessment regime exists only for osnOptanteMEEPP; for the other options
    // RegimeApuracaoSN is ignored.
    if (NFSe->OptanteSN == TOptanteSN::osnOptanteMEEPP)
        Anexar(*no, Txt("regApTribSN", 1, 1, kObr, TRegimeApuracaoSNParaCodigo(NFSe->RegimeApuracaoSN)));
    Anexar(*no, Txt("regEspTrib", 1, 1, kObr, RegimeEspecialTributacaoToStr(NFSe->RegimeEspecialTributacao),
                    "Regime Especial de Tributação do ISSQN"));
    return no;
}

// One template serves the taker and the intermediary, whose types share the same field names.
// Being defined in this source, it is instantiated by the two functions below. The name decides
// whether the group exists: a party with only a document number is left out.
template <class Parte>
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarParte(const char* elemento, const Parte& p) {
    if (p.RazaoSocial.empty()) return nullptr;
    auto no = CriarElemento(elemento);
    // The element name doubles as the selector of the message, so any element other than "toma" is
    // reported as the intermediary.
    GerarIdentificacao(*no, p.Identificacao, std::string_view(elemento) == "toma" ? "do tomador" : "do intermediário");
    Anexar(*no, Txt("xNome", 1, 300, kObr, p.RazaoSocial));
    // Either code is enough to write the address: the municipality for one in Brazil, the country
    // for one abroad.
    if (!p.Endereco.CodigoMunicipio.empty() || p.Endereco.CodigoPais != 0)
        Anexar(*no, GerarEnderecoParte(p.Endereco, false));
    Anexar(*no, Txt("fone", 6, 20, kOpc, p.Contato.Telefone));
    Anexar(*no, Txt("email", 1, 80, kOpc, p.Contato.Email));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarTomador() { return GerarParte("toma", NFSe->Tomador); }

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarIntermediario() {
    return GerarParte("interm", NFSe->Intermediario);
}

// ---------------------------------------------------------------- service

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarServico() {
    // Place and code of the service are unconditional, while the other groups depend on one
    // deciding field each: the currency for foreign trade, extensao for the lease, xNome for the
    // event.
    const auto& s = NFSe->Servico;
    auto no = CriarElemento("serv");
    Anexar(*no, GerarLocalPrestacao());
    Anexar(*no, GerarCodigoServico());
    if (s.comExt.tpMoeda > 0) Anexar(*no, GerarComercioExterior());
    // This group is tied to version 1.00 as well as to the data, so it never appears under NT 009,
    // which GerarXml allows only with version 1.01.
    if (VersaoNFSe == TVersaoNFSe::ve100 && !s.Locacao.extensao.empty()) Anexar(*no, GerarLocacaoSublocacao());
    if (ExisteObra()) Anexar(*no, GerarObra());
    if (!s.Evento.xNome.empty()) Anexar(*no, GerarAtividadeEvento());
    Anexar(*no, GerarInformacoesComplementares());
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarLocalPrestacao() {
    const auto& s = NFSe->Servico;
    auto no = CriarElemento("locPrest");
    // The municipality wins when both are filled in; the country is written only for a service
    // without a municipality code.
    if (!s.CodigoMunicipio.empty())
        Anexar(*no, Txt("cLocPrestacao", 7, 7, kObr, s.CodigoMunicipio));
    else
        Anexar(*no, Txt("cPaisPrestacao", 2, 2, kObr, CodigoBacenParaSiglaPais(s.CodigoPais)));
    return no;
}

// Three kinds of line break end up as the provider's marker: the component's own marker, CRLF and
// a bare LF. With ";" as the component's marker and "|" as the provider's, "a;b\r\nc" becomes
// "a|b|c" before the normalisation.
std::string TNFSeW_PadraoNacional::DescricaoServico(std::string_view discriminacao, std::string_view quebraComponente,
                                                    std::string_view quebraProvedor, bool retirarAcentos,
                                                    bool retirarEspacos) {
    // Line breaks of a description read back from a DPS are carried the same way as the
    // writer's own marker, so that a note read and written again gives the same text.
    std::string desc = quebraComponente.empty() ? std::string(discriminacao)
                                                : platform::ReplaceAll(discriminacao, quebraComponente, quebraProvedor);
    // CRLF has to be replaced before the bare LF. In the other order the LF would be taken first
    // and a stray CR would stay in the text.
    desc = platform::ReplaceAll(platform::ReplaceAll(std::move(desc), "\r\n", quebraProvedor), "\n", quebraProvedor);
    // The clean-up of every text field; done again by the field itself, it changes nothing.
    return nfse_model::NormalizarTexto(retirarEspacos, platform::Trim(desc), retirarAcentos, true, quebraComponente);
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarCodigoServico() {
    const auto& s = NFSe->Servico;
    auto no = CriarElemento("cServ");
    const auto& op = Opcoes();
    // Prepared once and written at one of two places below: NT 009 puts xDescServ after
    // cIntContrib, the other layout puts it before cNBS.
    const std::string desc =
        DescricaoServico(s.Discriminacao, op.QuebraLinha, QuebraLinhaProvedor, op.RetirarAcentos, op.RetirarEspacos);
    Anexar(*no, Txt("cTribNac", 6, 6, kObr, s.ItemListaServico));
    Anexar(*no, Txt("cTribMun", 3, 3, kOpc, s.CodigoTributacaoMunicipio));
    if (!NT009()) Anexar(*no, Txt("xDescServ", 1, 2000, kObr, desc));
    Anexar(*no, Txt("cNBS", 9, 9, kOpc, s.CodigoNBS));
    Anexar(*no, Txt("cIntContrib", 1, 20, kOpc, s.CodigoInterContr));
    if (NT009()) Anexar(*no, Txt("xDescServ", 1, 2000, kObr, desc));
    return no;
}

// Reached only with a currency code above zero, as GerarServico tests. The middle fields are
// common to both layouts, and the two NT009() blocks around them hold what differs.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarComercioExterior() {
    const auto& c = NFSe->Servico.comExt;
    auto no = CriarElemento("comExt");
    Anexar(*no, Txt("mdPrestacao", 1, 1, kObr, TmdPrestacaoParaCodigo(c.mdPrestacao)));
    Anexar(*no, Txt("vincPrest", 1, 1, kObr, TvincPrestParaCodigo(c.vincPrest)));
    Anexar(*no, Int("tpMoeda", 3, 3, kObr, c.tpMoeda));
    if (NT009()) {
        // The NT 009 group: no value in the foreign currency nor DI/RE numbers; the invoice,
        // the DUIMP and DU-E declarations and the exchange contract in their place.
        Anexar(*no, Txt("nFatura", 1, 20, kOpc, c.nFatura));
        Anexar(*no, Dec("vFatura", 1, 15, kOpc, c.vFatura));
    } else {
        Anexar(*no, Dec("vServMoeda", 1, 15, kObr, c.vServMoeda));
    }
    Anexar(*no, Txt("mecAFComexP", 2, 2, kObr, TmecAFComexPParaCodigo(c.mecAFComexP)));
    Anexar(*no, Txt("mecAFComexT", 2, 2, kObr, TmecAFComexTParaCodigo(c.mecAFComexT)));
    Anexar(*no, Txt("movTempBens", 1, 1, kObr, TMovTempBensParaCodigo(c.movTempBens)));
    // This layout ends here because its last element, nContCambio, follows mdic. In the other
    // layout mdic itself closes the group, so the two endings cannot simply be merged.
    if (NT009()) {
        Anexar(*no, Txt("nDUIMP", 15, 15, kOpc, c.nDUIMP));
        Anexar(*no, Txt("nDUE", 14, 14, kOpc, c.nDUE));
        Anexar(*no, Int("mdic", 1, 1, kObr, c.mdic));
        Anexar(*no, Txt("nContCambio", 1, 20, kOpc, c.nContCambio));
        return no;
    }
    Anexar(*no, Txt("nDI", 1, 12, kOpc, c.nDI));
    Anexar(*no, Txt("nRE", 1, 12, kOpc, c.nRE));
    Anexar(*no, Int("mdic", 1, 1, kObr, c.mdic));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarLocacaoSublocacao() {
    const auto& l = NFSe->Servico.Locacao;
    auto no = CriarElemento("lsadppu");
    Anexar(*no, Txt("categ", 1, 1, kObr, TcategParaCodigo(l.categ)));
    Anexar(*no, Txt("objeto", 1, 1, kObr, TobjetoParaCodigo(l.objeto)));
    Anexar(*no, Txt("extensao", 1, 5, kObr, l.extensao));
    Anexar(*no, Int("nPostes", 1, 6, kObr, l.nPostes));
    return no;
}

// Tests the three ways GerarObra can identify the work: its code, the CIB or an address,
// recognised by its CEP. A property registration alone does not create the group. The two
// functions have to change together.
bool TNFSeW_PadraoNacional::ExisteObra() const {
    const auto& o = NFSe->ConstrucaoCivil;
    return !o.CodigoObra.empty() || o.Cib > 0 || !o.Endereco.CEP.empty();
}

// Unlike GerarEnderecoExteriorParte, this form has no country element; it serves the construction
// and event addresses.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarEnderecoExteriorSimples(const TEndereco& e) {
    auto ext = CriarElemento("endExt");
    Anexar(*ext, Txt("cEndPost", 1, 11, kObr, e.CEP));
    Anexar(*ext, Txt("xCidade", 1, 60, kObr, e.xMunicipio));
    Anexar(*ext, Txt("xEstProvReg", 1, 60, kObr, e.UF));
    return ext;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarObra() {
    const auto& o = NFSe->ConstrucaoCivil;
    auto no = CriarElemento("obra");
    Anexar(*no, Txt("inscImobFisc", 1, 30, kOpc, o.inscImobFisc));
    // The identifications exclude one another in this order, so a work code hides a CIB and a CIB
    // hides the address. inscImobFisc above may accompany any of them.
    if (!o.CodigoObra.empty())
        Anexar(*no, Txt("cObra", 1, 30, kObr, o.CodigoObra));
    else if (o.Cib > 0)
        Anexar(*no, Txt("cCIB", 1, 8, kObr, platform::Poem_Zeros(o.Cib, 8)));
    else
        Anexar(*no, GerarEnderecoObra());
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarEnderecoObra() {
    const auto& e = NFSe->ConstrucaoCivil.Endereco;
    auto no = CriarElemento("end");
    // A country code of 0, not filled in, is treated as domestic just like 1058. Any other code
    // gives the foreign form, where the same CEP field supplies cEndPost.
    if (e.CodigoPais == 0 || e.CodigoPais == 1058)
        Anexar(*no, Txt("CEP", 8, 8, kObr, e.CEP));
    else
        no->AdicionarFilho(GerarEnderecoExteriorSimples(e));
    GerarRuaNumero(*no, e);
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarAtividadeEvento() {
    const auto& ev = NFSe->Servico.Evento;
    auto no = CriarElemento("atvEvento");
    Anexar(*no, Txt("xNome", 1, 255, kObr, ev.xNome));
    Anexar(*no, Dat("dtIni", kObr, ev.dtIni));
    Anexar(*no, Dat("dtFim", kObr, ev.dtFim));
    // An event identifier replaces the address; the address is written only when there is none.
    if (!ev.idAtvEvt.empty())
        Anexar(*no, Txt("idAtvEvt", 1, 30, kObr, ev.idAtvEvt));
    else
        Anexar(*no, GerarEnderecoEvento());
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarEnderecoEvento() {
    const auto& e = NFSe->Servico.Evento.Endereco;
    auto no = CriarElemento("end");
    // For events, a filled UF selects the foreign form, in contrast to the construction address,
    // which goes by the country code.
    if (e.UF.empty())
        Anexar(*no, Txt("CEP", 8, 8, kObr, e.CEP));
    else
        no->AdicionarFilho(GerarEnderecoExteriorSimples(e));
    GerarRuaNumero(*no, e);
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarInformacoesComplementares() {
    const auto& i = NFSe->Servico.infoCompl;
    // Any one of the five pieces of data is enough to create the group; with none, the caller
    // receives a null pointer and no empty element appears.
    if (i.idDocTec.empty() && i.docRef.empty() && i.xInfComp.empty() && i.xPed.empty() && i.gItemPed.Count() == 0)
        return nullptr;
    auto no = CriarElemento("infoCompl");
    Anexar(*no, Txt("idDocTec", 1, 40, kOpc, i.idDocTec));
    Anexar(*no, Txt("docRef", 1, 255, kOpc, i.docRef));
    Anexar(*no, Txt("xPed", 1, 60, kOpc, i.xPed));
    if (i.gItemPed.Count() > 0) {
        auto g = CriarElemento("gItemPed");
        for (int k = 0; k < i.gItemPed.Count(); ++k)
            Anexar(*g, Txt("xItemPed", 1, 60, kObr, i.gItemPed.ObterItem(k).xItemPed));
        // The limit is checked after the loop and only raises an alert: 100 order items are all
        // written, with a warning that the maximum is 99.
        if (i.gItemPed.Count() > 99) AdicionarAlerta("#1", "xItemPed", "", std::string(kMaxOcorr) + "99");
        no->AdicionarFilho(std::move(g));
    }
    Anexar(*no, Txt("xInfComp", 1, 2000, kOpc, i.xInfComp));
    return no;
}

// ---------------------------------------------------------------- values

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarValores() {
    const auto& v = NFSe->Servico.Valores;
    auto no = CriarElemento("valores");
    auto sp = CriarElemento("vServPrest");
    Anexar(*sp, Dec("vReceb", 1, 15, kOpc, v.ValorRecebido));
    Anexar(*sp, Dec("vServ", 1, 15, kObr, v.ValorServicos));
    no->AdicionarFilho(std::move(sp));
    // The discount group is created when at least one discount is positive, and the other one, if
    // zero, goes in as an optional field.
    if (v.DescontoIncondicionado > 0 || v.DescontoCondicionado > 0) {
        auto d = CriarElemento("vDescCondIncond");
        Anexar(*d, Dec("vDescIncond", 1, 15, kOpc, v.DescontoIncondicionado));
        Anexar(*d, Dec("vDescCond", 1, 15, kOpc, v.DescontoCondicionado));
        no->AdicionarFilho(std::move(d));
    }
    // The two layouts put different groups in the same place, between the discounts and the taxes.
    // Either builder may return a null pointer when there is nothing to reduce.
    Anexar(*no, NT009() ? GerarAjusteBC() : GerarDeducaoReducao());
    Anexar(*no, GerarTributacao());
    return no;
}

// Only one form is written, in the order rate, amount, documents. With a rate of 10 and an amount
// of 50, the group carries only pDR with 10. Documents are used only when neither figure is
// positive.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarDeducaoReducao() {
    const auto& v = NFSe->Servico.Valores;
    if (v.AliquotaDeducoes <= 0 && v.ValorDeducoes <= 0 && v.DocDeducao.Count() == 0) return nullptr;
    auto no = CriarElemento("vDedRed");
    if (v.AliquotaDeducoes > 0) {
        Anexar(*no, Dec("pDR", 1, 5, kObr, v.AliquotaDeducoes));
    } else if (v.ValorDeducoes > 0) {
        Anexar(*no, Dec("vDR", 1, 15, kObr, v.ValorDeducoes));
    } else {
        auto docs = CriarElemento("documentos");
        for (int k = 0; k < v.DocDeducao.Count(); ++k) Anexar(*docs, GerarDocDedRed(v.DocDeducao.ObterItem(k)));
        if (v.DocDeducao.Count() > 1000) AdicionarAlerta("#1", "docDedRed", "", std::string(kMaxOcorr) + "1000");
        no->AdicionarFilho(std::move(docs));
    }
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarDocDedRed(const TDocDeducaoCollectionItem& d) {
    auto no = CriarElemento("docDedRed");
    // One origin is chosen per document, from the national NFS-e key down to the free number in
    // the last branch. The first one filled in wins, so an NFS-e key hides an NF-e key in the same
    // item.
    if (!d.chNFSe.empty()) {
        Anexar(*no, Txt("chNFSe", 50, 50, kObr, d.chNFSe));
    } else if (!d.chNFe.empty()) {
        Anexar(*no, Txt("chNFe", 44, 44, kObr, d.chNFe));
    } else if (!d.NFSeMun.cMunNFSeMun.empty()) {
        auto g = CriarElemento("NFSeMun");
        Anexar(*g, Txt("cMunNFSeMun", 7, 7, kObr, d.NFSeMun.cMunNFSeMun));
        Anexar(*g, Txt("nNFSeMun", 15, 15, kObr, d.NFSeMun.nNFSeMun));
        Anexar(*g, Txt("cVerifNFSeMun", 1, 9, kObr, d.NFSeMun.cVerifNFSeMun));
        no->AdicionarFilho(std::move(g));
    } else if (!d.NFNFS.nNFS.empty()) {
        auto g = CriarElemento("NFNFS");
        Anexar(*g, Txt("nNFS", 7, 7, kObr, d.NFNFS.nNFS));
        Anexar(*g, Txt("modNFS", 15, 15, kObr, d.NFNFS.modNFS));
        Anexar(*g, Txt("serieNFS", 1, 15, kObr, d.NFNFS.serieNFS));
        no->AdicionarFilho(std::move(g));
    } else if (!d.nDocFisc.empty()) {
        Anexar(*no, Txt("nDocFisc", 1, 255, kObr, d.nDocFisc));
    } else {
        Anexar(*no, Txt("nDoc", 1, 255, kOpc, d.nDoc));
    }
    Anexar(*no, Txt("tpDedRed", 1, 2, kObr, TtpDedRedParaCodigo(d.tpDedRed)));
    Anexar(*no, Txt("xDescOutDed", 1, 150, kOpc, d.xDescOutDed));
    Anexar(*no, Dat("dtEmiDoc", kObr, d.dtEmiDoc));
    Anexar(*no, Dec("vDedutivelRedutivel", 1, 15, kObr, d.vDedutivelRedutivel));
    Anexar(*no, Dec("vDeducaoReducao", 1, 15, kObr, d.vDeducaoReducao));
    // The supplier appears only when named, and the name is therefore passed as required.
    // GerarDocAjusteBC passes it as optional because there a document number is enough.
    if (!d.fornec.RazaoSocial.empty()) Anexar(*no, GerarFornecedorPessoa(d.fornec, kObr));
    return no;
}

// Differs from GerarDeducaoReducao in two ways: the amount comes before the percentage, and the
// documents accompany either of them. With an amount of 50, a percentage of 10 and two documents,
// the group carries the amount and both documents.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarAjusteBC() {
    const auto& v = NFSe->Servico.Valores;
    if (v.pAjusteBCISSQN <= 0 && v.vAjusteBCISSQN <= 0 && v.docAjusteBC.Count() == 0) return nullptr;
    auto no = CriarElemento("vAjusteBC");
    if (v.vAjusteBCISSQN > 0)
        Anexar(*no, Dec("vAjusteBCISSQN", 1, 15, kObr, v.vAjusteBCISSQN));
    else if (v.pAjusteBCISSQN > 0)
        Anexar(*no, Dec("pAjusteBCISSQN", 3, 5, kObr, v.pAjusteBCISSQN));
    if (v.docAjusteBC.Count() > 0) {
        auto docs = CriarElemento("documentos");
        for (int k = 0; k < v.docAjusteBC.Count(); ++k) Anexar(*docs, GerarDocAjusteBC(v.docAjusteBC.ObterItem(k)));
        if (v.docAjusteBC.Count() > 1000) AdicionarAlerta("#1", "docAjusteBC", "", std::string(kMaxOcorr) + "1000");
        no->AdicionarFilho(std::move(docs));
    }
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarDocAjusteBC(const TdocAjusteBCCollectionItem& d) {
    auto no = CriarElemento("docAjusteBC");
    Anexar(*no, Txt("tpAjusteBC", 1, 3, kObr, TtpAjusteBCParaCodigo(d.tpAjusteBC)));
    Anexar(*no, Txt("xTpAjusteBC", 1, 150, kOpc, d.xTpAjusteBC));
    Anexar(*no, Dec("vTotDoc", 1, 15, kObr, d.vTotDoc));
    Anexar(*no, Dec("vAjusteAplic", 1, 15, kObr, d.vAjusteAplic));
    Anexar(*no, Dat("dtEmiDoc", kOpc, d.dtEmiDoc));
    Anexar(*no, Dat("dtCompDoc", kOpc, d.dtCompDoc));
    // Exactly one origin follows the dates: the national key, another fiscal document or, when
    // neither has its number, the docOutro group.
    if (!d.dFeNacional.chaveDFe.empty())
        Anexar(*no, GerarDFeNacional(d.dFeNacional));
    else if (!d.docFiscalOutro.nDocFiscal.empty())
        Anexar(*no, GerarDocFiscalOutro(d.docFiscalOutro));
    else
        Anexar(*no, GerarDocOutro(d.docOutro));
    const auto& f = d.fornec;
    if (!f.Identificacao.CNPJCPF.empty() || !f.Identificacao.NIF.empty() || !f.RazaoSocial.empty())
        Anexar(*no, GerarFornecedorPessoa(f, kOpc));
    return no;
}

// The caller chooses through ocorrNome whether the name is required, as the two document groups
// differ only in that.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarFornecedorPessoa(const TInfoPessoa& f, int ocorrNome) {
    auto no = CriarElemento("fornec");
    GerarIdentificacao(*no, f.Identificacao, "do fornecedor");
    Anexar(*no, Txt("xNome", 1, 300, ocorrNome, f.RazaoSocial));
    if (!f.Endereco.CodigoMunicipio.empty() || f.Endereco.CodigoPais != 0)
        Anexar(*no, GerarEnderecoParte(f.Endereco, false));
    Anexar(*no, Txt("fone", 6, 20, kOpc, f.Contato.Telefone));
    Anexar(*no, Txt("email", 1, 80, kOpc, f.Contato.Email));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarTributacao() {
    auto no = CriarElemento("trib");
    Anexar(*no, GerarTributacaoMunicipal());
    // An MEI has no federal group at all, even when withheld amounts are filled in.
    if (NFSe->OptanteSN != TOptanteSN::osnOptanteMEI) Anexar(*no, GerarTributacaoFederal());
    Anexar(*no, GerarTotalTributos());
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarTributacaoMunicipal() {
    const auto& t = NFSe->Servico.Valores.tribMun;
    auto no = CriarElemento("tribMun");
    Anexar(*no, Txt("tribISSQN", 1, 1, kObr, TtribISSQNParaCodigo(t.tribISSQN)));
    if (t.cPaisResult > 0) Anexar(*no, Txt("cPaisResult", 2, 2, kOpc, CodigoBacenParaSiglaPais(t.cPaisResult)));
    // The kind of immunity has a meaning only with tiImunidade; for any other taxation it is not
    // written even if set.
    if (t.tribISSQN == TtribISSQN::tiImunidade)
        Anexar(*no, Txt("tpImunidade", 1, 1, kOpc, TtpImunidadeParaCodigo(t.tpImunidade)));
    // The process number decides whether the suspension group exists, and nBM below does the same
    // for the municipal benefit. Their other fields have no effect without those numbers.
    if (!t.nProcesso.empty()) {
        auto g = CriarElemento("exigSusp");
        Anexar(*g, Txt("tpSusp", 1, 1, kObr, TtpSuspParaCodigo(t.tpSusp)));
        Anexar(*g, Txt("nProcesso", 30, 30, kObr, t.nProcesso));
        no->AdicionarFilho(std::move(g));
    }
    if (!t.nBM.empty()) {
        auto g = CriarElemento("BM");
        Anexar(*g, Txt("nBM", 14, 14, kObr, t.nBM));
        // The reduction goes out as an amount or as a percentage, never both, and a positive
        // amount takes precedence.
        if (t.vRedBCBM > 0)
            Anexar(*g, Dec("vRedBCBM", 1, 15, kObr, t.vRedBCBM));
        else
            Anexar(*g, Dec("pRedBCBM", 1, 5, kOpc, t.pRedBCBM));
        no->AdicionarFilho(std::move(g));
    }
    Anexar(*no, Txt("tpRetISSQN", 1, 1, kObr, TtpRetISSQNParaCodigo(t.tpRetISSQN)));
    Anexar(*no, Dec("pAliq", 1, 3, kOpc, t.pAliq));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarTributacaoFederal() {
    const auto& t = NFSe->Servico.Valores.tribFed;
    // Skips the group only when there is neither a CST nor a positive withheld amount, so a
    // withheld IRRF alone is enough to create it, without piscofins inside.
    if (t.vRetCP <= 0 && t.vRetIRRF <= 0 && t.vRetCSLL <= 0 && t.CST == TCST::cstVazio) return nullptr;
    auto no = CriarElemento("tribFed");
    if (t.CST != TCST::cstVazio) {
        auto g = CriarElemento("piscofins");
        Anexar(*g, Txt("CST", 2, 2, kObr, TCSTParaCodigo(t.CST)));
        // For CST 00, 08 and 09 the base, rates and amounts are left out, though the withholding
        // type may still follow.
        if (t.CST != TCST::cst00 && t.CST != TCST::cst08 && t.CST != TCST::cst09) {
            Anexar(*g, Dec("vBCPisCofins", 1, 15, kObr, t.vBCPisCofins));
            Anexar(*g, Dec("pAliqPis", 1, 5, kObr, t.pAliqPis));
            Anexar(*g, Dec("pAliqCofins", 1, 5, kObr, t.pAliqCofins));
            Anexar(*g, Dec("vPis", 1, 15, kOpc, t.vPis));
            Anexar(*g, Dec("vCofins", 1, 15, kOpc, t.vCofins));
        }
        if (t.tpRetPisCofins != TtpRetPisCofins::trVazio)
            Anexar(*g, Txt("tpRetPisCofins", 1, 1, kOpc, TtpRetPisCofinsParaCodigo(t.tpRetPisCofins)));
        no->AdicionarFilho(std::move(g));
    }
    Anexar(*no, Dec("vRetCP", 1, 15, kOpc, t.vRetCP));
    Anexar(*no, Dec("vRetIRRF", 1, 15, kOpc, t.vRetIRRF));
    Anexar(*no, Dec("vRetCSLL", 1, 15, t.vRetCSLL > 0 ? kObr : kOpc, t.vRetCSLL));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarTotalTributos() {
    const auto& t = NFSe->Servico.Valores.totTrib;
    auto no = CriarElemento("totTrib");
    // The four forms are alternatives and the order decides. An osnOptanteMEEPP with pTotTribSN at
    // 0 and a federal percentage of 13.45 falls through to pTotTrib, where all three percentages
    // are written once any is positive. The last branch writes the amounts even when all are zero,
    // so totTrib is never empty.
    if (NFSe->OptanteSN == TOptanteSN::osnOptanteMEI && t.indTotTrib == TindTotTrib::indNao) {
        Anexar(*no, Txt("indTotTrib", 1, 1, kObr, TindTotTribParaCodigo(t.indTotTrib)));
    } else if (NFSe->OptanteSN == TOptanteSN::osnOptanteMEEPP && t.pTotTribSN > 0) {
        Anexar(*no, Dec("pTotTribSN", 1, 5, kObr, t.pTotTribSN));
    } else if (t.pTotTribFed > 0 || t.pTotTribEst > 0 || t.pTotTribMun > 0) {
        auto g = CriarElemento("pTotTrib");
        Anexar(*g, Dec("pTotTribFed", 1, 5, kObr, t.pTotTribFed));
        Anexar(*g, Dec("pTotTribEst", 1, 5, kObr, t.pTotTribEst));
        Anexar(*g, Dec("pTotTribMun", 1, 5, kObr, t.pTotTribMun));
        no->AdicionarFilho(std::move(g));
    } else {
        auto g = CriarElemento("vTotTrib");
        Anexar(*g, Dec("vTotTribFed", 1, 15, kObr, t.vTotTribFed));
        Anexar(*g, Dec("vTotTribEst", 1, 15, kObr, t.vTotTribEst));
        Anexar(*g, Dec("vTotTribMun", 1, 15, kObr, t.vTotTribMun));
        no->AdicionarFilho(std::move(g));
    }
    return no;
}

// ---------------------------------------------------------------- IBS/CBS

bool TNFSeW_PadraoNacional::TemIBSCBS() const {
    // Tells GerarInfDPS whether the group exists. Recipient, property or movable goods are enough
    // on their own; otherwise the answer depends on a CST having been chosen.
    const auto& g = NFSe->IBSCBS;
    // In the NT 009 layout the recipient stands outside the group.
    if ((!NT009() && !g.dest.RazaoSocial.empty()) || !g.imovel.cCIB.empty() || !g.imovel.Endereco.CEP.empty() ||
        !g.imovel.Endereco.endExt.cEndPost.empty())
        return true;
    if (NT009() && (g.imovel.cMun > 0 || g.bensMoveis.Count() > 0)) return true;
    return g.valores.trib.gIBSCBS.CST != TCSTIBSCBS::cstNenhum;
}

// Outside NT 009 the base class writes the whole group. The same fallback opens GerarValoresIBSCBS
// and GerarGrupoIBSCBS, so each override holds only what is particular to this layout.
std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarIBSCBS(const TIBSCBSDPS& g) {
    if (!NT009()) return TNFSeWClass::GerarIBSCBS(g);
    auto no = CriarElemento(TagGrupoIBSCBS);
    Anexar(*no, Txt("indFinal", 1, 1, NrOcorrIndFinal, TindFinalParaCodigo(g.indFinal)));
    Anexar(*no, Txt("cIndOp", 6, 6, kOpc, g.cIndOp));
    Anexar(*no, Txt("tpOper", 1, 1, NrOcorrTpOper, TtpOperGovNFSeParaCodigo(g.tpOper)));
    if (g.gRefNFSe.Count() > 0) Anexar(*no, GerarRefNFSe(g.gRefNFSe));
    Anexar(*no, Txt("tpEnteGov", 1, 1, kOpc, TpEnteGovParaStr(g.tpEnteGov)));
    // For these two kinds of entity the value has already been written; the alert reports it
    // without removing it.
    if (g.tpEnteGov == TtpEnteGov::tcgConsorcioPublico || g.tpEnteGov == TtpEnteGov::tcgComiteGestorIBS)
        AdicionarAlerta("#1", "tpEnteGov", "", "Conteúdo inválido");
    // The municipality selects the NT 009 form of the property group. The base class form is a
    // second choice and also needs GerarImovelIBSCBS to be on.
    if (g.imovel.cMun > 0)
        Anexar(*no, GerarImovelNT(g.imovel));
    else if ((!g.imovel.cCIB.empty() || !g.imovel.Endereco.xLgr.empty()) && GerarImovelIBSCBS)
        Anexar(*no, TNFSeWClass::GerarImovel(g.imovel));
    // The items stand directly in the group, with no enclosing element, and those past 1000 are
    // still written along with the alert.
    for (int k = 0; k < g.bensMoveis.Count(); ++k) Anexar(*no, GerarBensMoveis(g.bensMoveis.ObterItem(k)));
    if (g.bensMoveis.Count() > 1000) AdicionarAlerta("#1", "bensMoveis", "", std::string(kMaxOcorr) + "1000");
    Anexar(*no, GerarValoresIBSCBS(g.valores));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarImovelNT(const TDadosimovel& im) {
    auto no = CriarElemento("imovel");
    Anexar(*no, Int("cMun", 7, 7, kObr, im.cMun));
    const auto& l = im.gLocacao;
    // Either figure creates the lease group, and then both are written as required, so a missing
    // one goes in as zero. Discounts and due date have no influence on that.
    if (l.pCopropriedade > 0 || l.vTotOper > 0) {
        auto g = CriarElemento("gLocacao");
        Anexar(*g, Dec("pCopropriedade", 1, 6, kObr, l.pCopropriedade));
        Anexar(*g, Dec("vTotOper", 1, 15, kObr, l.vTotOper));
        Anexar(*g, Dec("vDescIncondTot", 1, 15, kOpc, l.vDescIncondTot));
        Anexar(*g, Dec("vDescCondTot", 1, 15, kOpc, l.vDescCondTot));
        Anexar(*g, Dat("dVencOrig", kOpc, l.dVencOrig));
        no->AdicionarFilho(std::move(g));
    }
    for (int k = 0; k < im.gUnidImob.Count(); ++k) Anexar(*no, GerarUnidadeImobiliaria(im.gUnidImob.ObterItem(k)));
    if (im.gUnidImob.Count() > 99) AdicionarAlerta("#1", "gUnidImob", "", std::string(kMaxOcorr) + "99");
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarUnidadeImobiliaria(const TgUnidImobCollectionItem& u) {
    auto no = CriarElemento("gUnidImob");
    Anexar(*no, Txt("inscImobFisc", 1, 30, kOpc, u.inscImobFisc));
    // Each unit is identified by its CIB or by its address. The address is built here because this
    // type has its own field names, such as xLgr and nro, and does not fit GerarRuaNumero.
    if (!u.cCIB.empty()) {
        Anexar(*no, Txt("cCIB", 8, 8, kObr, u.cCIB));
    } else {
        auto e = CriarElemento("end");
        Anexar(*e, Txt("CEP", 8, 8, kObr, u.Endereco.CEP));
        Anexar(*e, Txt("xLgr", 1, 255, kObr, u.Endereco.xLgr));
        Anexar(*e, Txt("nro", 1, 60, kObr, u.Endereco.nro));
        Anexar(*e, Txt("xCpl", 1, 156, kOpc, u.Endereco.xCpl));
        Anexar(*e, Txt("xBairro", 1, 60, kOpc, u.Endereco.xBairro));
        no->AdicionarFilho(std::move(e));
    }
    for (int k = 0; k < u.gAjusteBCLocImoveis.Count(); ++k) {
        const auto& a = u.gAjusteBCLocImoveis.ObterItem(k);
        auto g = CriarElemento("gAjusteBCLocImoveis");
        Anexar(*g, Txt("tpAjusteBCLocImoveis", 2, 2, kObr, TtpAjusteBCLocImoveisParaCodigo(a.tpAjusteBCLocImoveis)));
        Anexar(*g, Txt("xTpAjusteBCLocImoveis", 1, 150, kOpc, a.xTpAjusteBCLocImoveis));
        Anexar(*g, Dec("vAjusteBCLocImoveis", 1, 15, kObr, a.vAjusteBCLocImoveis));
        no->AdicionarFilho(std::move(g));
    }
    // As in the other lists, the count is compared after writing: 1001 adjustments give one alert
    // and all 1001 elements.
    if (u.gAjusteBCLocImoveis.Count() > 1000)
        AdicionarAlerta("#1", "gAjusteBCLocImoveis", "", std::string(kMaxOcorr) + "1000");
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarBensMoveis(const TbensMoveisCollectionItem& b) {
    auto no = CriarElemento("bensMoveis");
    Anexar(*no, Txt("cNCMBemMovel", 8, 8, kObr, b.cNCMBemMovel));
    Anexar(*no, Txt("xNCMBemMovel", 1, 150, kObr, b.xNCMBemMovel));
    Anexar(*no, Int("qtdNCMBemMovel", 1, 3, kObr, b.qtdNCMBemMovel));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarValoresIBSCBS(const Tvalorestrib& v) {
    if (!NT009()) return TNFSeWClass::GerarValoresIBSCBS(v);
    const auto& g = v.trib.gIBSCBS;
    auto no = CriarElemento("valores");
    auto trib = CriarElemento("trib");
    Anexar(*trib, Txt("CST", 3, 3, kObr, CSTIBSCBSParaStr(g.CST)));
    Anexar(*trib, Txt("cClassTrib", 6, 6, kObr, g.cClassTrib));
    // True when there is something to put inside gIBSCBS: presumed credit, regular taxation or a
    // deferral percentage above zero.
    bool completo = g.cCredPres != TcCredPres::cpNenhum || g.gTribRegular.CSTReg != TCSTIBSCBS::cstNenhum ||
                    g.gDif.pDifUF > 0 || g.gDif.pDifMun > 0 || g.gDif.pDifCBS > 0;
    if (completo) {
        Anexar(*trib, GerarGrupoIBSCBS(g));
    } else {
        using C = TCSTIBSCBS;
        // With no details, these CSTs still get a gIBSCBS element, but an empty one: CST 000
        // without credit or deferral carries it with no children. For the remaining CSTs the
        // element is left out entirely.
        switch (g.CST) {
            case C::cst000:
            case C::cst010:
            case C::cst011:
            case C::cst200:
            case C::cst221:
            case C::cst510:
            case C::cst515:
                trib->AdicionarFilho(CriarElemento("gIBSCBS"));
                break;
            default:
                break;
        }
    }
    no->AdicionarFilho(std::move(trib));
    return no;
}

std::unique_ptr<TFscXmlNode> TNFSeW_PadraoNacional::GerarGrupoIBSCBS(const TgIBSCBS& g) {
    if (!NT009()) return TNFSeWClass::GerarGrupoIBSCBS(g);
    auto no = CriarElemento("gIBSCBS");
    Anexar(*no, Txt("cCredPres", 2, 2, kOpc, CCredPresParaStr(g.cCredPres)));
    // Regular taxation needs both its CST and its classification code. With the CST alone,
    // GerarValoresIBSCBS still creates this group, but GerarTribRegular is not called.
    if (g.gTribRegular.CSTReg != TCSTIBSCBS::cstNenhum && !g.gTribRegular.cClassTribReg.empty())
        Anexar(*no, GerarTribRegular(g.gTribRegular));
    // One positive percentage among state, municipality and CBS is enough to write the deferral,
    // the same test GerarValoresIBSCBS applies.
    if (g.gDif.pDifUF > 0 || g.gDif.pDifMun > 0 || g.gDif.pDifCBS > 0) Anexar(*no, GerarDiferimento(g.gDif));
    return no;
}

}  // namespace national
