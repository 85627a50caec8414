/*
 * Reads a national NFS-e or DPS document into the note object NFSe. LerXml prepares the text,
 * parses it, decides from the root which kind it is and refuses anything without a note group. An
 * NFS-e goes through LerInfNFSe, which reads the issued note's own data, then the DPS nested in it
 * through LerInfDPS, and then derives totals; a bare DPS goes straight to LerInfDPS. The order
 * matters because the methods share NFSe: what the issued note states is stored first, and parts
 * of the DPS reading fill only what is still empty or look back at those values.
 */
#include "national/PadraoNacional_LerXml.h"

#include "national/PadraoNacional_GravarXml.h"
#include "platform/Exceptions.h"
#include "platform/Money.h"
#include "platform/Text.h"

#include <cmath>

namespace national {

using namespace nfse_model;

namespace {

using T = TTipoCampoXml;

// Runs a code conversion and drops its ok flag, so text the conversion does not know raises no
// error here: the field takes whatever value conv returns for it. E is given at the call because
// it cannot be deduced from the arguments; F is deduced.
template <class E, class F>
E Lenient(F conv, const std::string& s) {
    bool ok = false;
    return conv(ok, s);
}

// Keeps a value already read and takes the new one only for an empty field. LerPrestador relies on
// this so that the provider taken from emit wins over the prest group of the DPS.
void SeVazio(std::string& campo, const std::string& valor) {
    if (campo.empty()) campo = valor;
}

}  // namespace

TNFSeR_PadraoNacional::TNFSeR_PadraoNacional(IFscNFSeXProviderXmlPtr provider) : TNFSeRClass(std::move(provider)) {}

// Turns the marker left in the texts into CR LF. It needs MarcadorQuebraLinha, which LerXml sets
// before anything is read.
std::string TNFSeR_PadraoNacional::TrocarQuebras(std::string texto) const {
    return platform::ReplaceAll(std::move(texto), MarcadorQuebraLinha, "\r\n");
}

// An unrecognised root, or none, falls back to txmlRPS. That answer alone does not mean a DPS was
// found: TemNotaParaLer has to confirm the infDPS group before LerXml goes on.
TtpXML TNFSeR_PadraoNacional::TipoPelaRaiz(const TFscXmlNode* raiz) {
    if (!raiz) return TtpXML::txmlRPS;
    std::string_view nome = raiz->NomeLocalVisao();
    if (nome == "DPS") return TtpXML::txmlRPS;
    if (nome == "NFSe" || nome == "Nfse") return TtpXML::txmlNFSe;
    // A wrapper (a query reply) holding the note.
    for (const auto& filho : raiz->Filhos())
        if (filho->NomeLocalVisao() == "NFSe" || filho->NomeLocalVisao() == "Nfse" ||
            filho->NomeLocalVisao() == "infNFSe")
            return TtpXML::txmlNFSe;
    return TtpXML::txmlRPS;
}

// Searches with the same names and the same order as LerInfNFSe and LerInfDPS, so that what is
// accepted here is what those methods can find. If one side changes, the other must follow, or a
// document could pass this test and then be read as an empty note.
bool TNFSeR_PadraoNacional::TemNotaParaLer(const TFscXmlNode* raiz, TtpXML tipo) {
    if (!raiz) return false;
    if (tipo == TtpXML::txmlRPS) return Filho(raiz, "infDPS") != nullptr;
    const TFscXmlNode* inf = nullptr;
    if (const TFscXmlNode* n = Filho(raiz, "Nfse"))
        inf = Filho(n, "infNFSe");
    else if (const TFscXmlNode* n2 = Filho(raiz, "NFSe"))
        inf = Filho(n2, "infNFSe");
    // Covers a root that is itself the note, with infNFSe directly beneath it, besides the wrapper
    // holding an NFSe or Nfse element.
    return inf != nullptr || Filho(raiz, "infNFSe") != nullptr;
}

// Builds the refusal message from the root's local name. The NFSe and DPS branches are reached
// only when the root is right but its inner group is absent, because LerXml calls this after
// TemNotaParaLer has failed. Other roots are quoted by name.
std::string TNFSeR_PadraoNacional::TextoNaoENota(const TFscXmlNode* raiz) {
    const std::string nome = raiz ? std::string(raiz->NomeLocalVisao()) : std::string();
    std::string tipo;
    if (nome == "evento")
        tipo = "um evento da NFS-e (evento)";
    else if (nome == "pedRegEvento")
        tipo = "um pedido de registro de evento da NFS-e (pedRegEvento)";
    else if (nome == "NFSe" || nome == "Nfse")
        tipo = "uma NFS-e sem o grupo infNFSe";
    else if (nome == "DPS")
        tipo = "uma DPS sem o grupo infDPS";
    else
        tipo = "um documento de raiz <" + nome + ">";
    return "O XML não é uma NFS-e nem uma DPS: é " + tipo + ", e não foi lido como nota.";
}

// Extends the base reading for string values only; a value of another kind leaves as the base
// returned it. The steps run in a fixed order: escaped breaks become markers, then line feeds,
// then tabs, and the trim comes last so that it also removes blanks the earlier steps leave at the
// ends.
TFscValor TNFSeR_PadraoNacional::ObterConteudo(const TFscXmlNode* no, TTipoCampoXml tipo) {
    TFscValor v = TNFSeRClass::ObterConteudo(no, tipo);
    // A line break the issuing system escaped twice becomes the marker (so CR LF in the
    // texts that keep their breaks), not "br /" once the escaped brackets are dropped.
    if (auto* texto = std::get_if<std::string>(&v)) {
        // The parser has already undone one level of escaping, so an &lt; still visible here was
        // escaped twice. The search spares ordinary texts the replacement.
        if (texto->find("&lt;") != std::string::npos) *texto = TrocarBrEscapadosDuasVezes(*texto, MarcadorQuebraLinha);
        // In the service's texts a line feed of the source is a line break: the marker, as
        // the national texts write one, so that no two lines glue together.
        if (no && TextoComQuebras(no->NomeLocalVisao())) *texto = TabulacoesComoEspaco(FinsDeLinhaComoMarcador(*texto));
        *texto = platform::Trim(NormalizarQuebrasNoConteudo(*texto));
    }
    return v;
}

bool TNFSeR_PadraoNacional::TextoComQuebras(std::string_view nome) { return nome == "xDescServ" || nome == "xTribNac"; }

// Writes one marker per line break, whichever form the break has: "A", CR LF, "B", LF, "C" gives
// A, marker, B, marker, C. Two breaks in a row give two markers, so blank lines inside the text
// survive.
std::string TNFSeR_PadraoNacional::FinsDeLinhaComoMarcador(const std::string& texto) const {
    if (texto.find_first_of("\r\n") == std::string::npos) return texto;
    // The breaks at either end are no line of the text.
    const std::string t = platform::Trim(texto);
    std::string r;
    r.reserve(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' || t[i] == '\n') {
            r += MarcadorQuebraLinha;
            if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;  // CR LF is one break
        } else {
            r += t[i];
        }
    }
    return r;
}

// Drops tabs used as indentation and turns the ones between words into a single space. The text is
// walked marker by marker and character by character, so that a marker is copied whole and starts
// a new line.
std::string TNFSeR_PadraoNacional::TabulacoesComoEspaco(const std::string& texto) const {
    if (texto.find('\t') == std::string::npos) return texto;
    std::string r;
    r.reserve(texto.size());
    bool inicioDaLinha = true;
    for (std::size_t i = 0; i < texto.size();) {
        // The test for an empty marker is needed because an empty string matches at every position
        // and would advance i by zero, which never ends the loop.
        if (!MarcadorQuebraLinha.empty() && texto.compare(i, MarcadorQuebraLinha.size(), MarcadorQuebraLinha) == 0) {
            r += MarcadorQuebraLinha;
            i += MarcadorQuebraLinha.size();
            inicioDaLinha = true;
            continue;
        }
        const char c = texto[i++];
        if (c == '\t') {
            // One space between the words, none beside a space that is already there.
            const bool espacoAntes = r.empty() || r.back() == ' ';
            // In a run of tabs only the last one can write the space: for "a", tab, tab, "b", the
            // first tab sees another tab ahead and writes nothing, the second sees "b" and the
            // result is "a b". A tab next to a space adds nothing either.
            const bool espacoDepois = i < texto.size() && (texto[i] == ' ' || texto[i] == '\t');
            if (!inicioDaLinha && !espacoAntes && !espacoDepois) r += ' ';
            continue;
        }
        // Spaces and line ends do not count as the line's content, so a tab after leading spaces
        // is still indentation and is dropped.
        if (c != ' ' && c != '\r' && c != '\n') inicioDaLinha = false;
        r += c;
    }
    return r;
}

// Reads Arquivo into the NFSe object supplied beforehand and returns true; every refusal here is
// an exception, not a false result. Arquivo is replaced by its prepared form along the way, so
// after the call it may no longer hold the text as it was loaded.
bool TNFSeR_PadraoNacional::LerXml() {
    if (!NFSe) throw platform::EFscException("Nenhuma NFS-e informada para a leitura.");
    // Set before any text is read, since ObterConteudo writes this marker and TrocarQuebras looks
    // for it. Without a provider it is the two characters backslash and n, not a line feed.
    MarcadorQuebraLinha = Provider ? Provider->QuebradeLinha() : std::string("\\n");
    if (Arquivo.empty()) throw platform::EFscException("Arquivo xml não carregado.");
    // The limit of the parser applies before the text is copied or prepared.
    RecusarAcimaDoLimite(Arquivo);
    CarregarTabelaServicos(true);
    // Line breaks between and inside tags are left to the parser; the texts lose theirs
    // as they are read (ObterConteudo).
    // Each step copies the text only when it has something to change.
    Arquivo = TratarXml(Arquivo);
    if (TemBrMarcado(Arquivo)) Arquivo = TrocarBrMarcados(Arquivo);
    if (PodeTerPrefixoConhecido(Arquivo)) Arquivo = RemoverPrefixosConhecidos(Arquivo);
    // Documento owns the parsed tree, and raiz and the nodes passed to the reading methods point
    // into it. They are valid only until the reset at the end, so nothing may keep a node pointer
    // after that.
    Documento = std::make_unique<TFscXmlDocument>();
    Documento->CarregarDeTexto(Arquivo);
    const TFscXmlNode* raiz = Documento->Raiz();
    if (!raiz) throw platform::EFscException("Arquivo xml vazio.");
    TipoXml = TipoPelaRaiz(raiz);
    // Only a document that holds a note is read as one: an event or anything else is refused
    // with the kind of document it is, before anything of it is taken.
    if (!TemNotaParaLer(raiz, TipoXml)) throw platform::EFscException(TextoNaoENota(raiz));
    NFSe->tpXML = TipoXml;
    // A coded field whose group the document leaves out reads as that field absent inside
    // its group: the empty value where the type has one. Without piscofins (or tribFed, or
    // trib) no PIS/COFINS withholding is stated, which is not "nothing withheld".
    NFSe->Servico.Valores.tribFed.tpRetPisCofins = TtpRetPisCofins::trVazio;
    if (TipoXml == TtpXML::txmlNFSe)
        LerXmlNfse(raiz);
    else
        LerXmlDps(raiz);
    // Runs after either route because both fill Discriminacao through LerServico, with its markers
    // already changed to CR LF.
    LerItensDiscriminacao(NFSe->Servico.Discriminacao);
    Documento.reset();
    return true;
}

void TNFSeR_PadraoNacional::LerXmlNfse(const TFscXmlNode* raiz) {
    LerInfNFSe(raiz);
    PreencherLink();
}

void TNFSeR_PadraoNacional::LerXmlDps(const TFscXmlNode* raiz) { LerInfDPS(raiz); }

// Reads the issued note. emit and valores come before the DPS: LerPrestador fills only what emit
// left empty, LerTributacao takes the retained ISSQN from the ValorIss read here, and LerValores
// looks at vCalcDR. DerivarValores comes after the DPS because it needs the service value, the
// discounts and the federal taxes stated there.
void TNFSeR_PadraoNacional::LerInfNFSe(const TFscXmlNode* raiz) {
    const TFscXmlNode* inf = nullptr;
    if (auto n = Filho(raiz, "Nfse"))
        inf = Filho(n, "infNFSe");
    else if (auto n2 = Filho(raiz, "NFSe"))
        inf = Filho(n2, "infNFSe");
    if (!inf) inf = Filho(raiz, "infNFSe");
    if (!inf) return;

    auto& i = NFSe->infNFSe;
    // Both spellings are tried because XML attribute names are case-sensitive.
    const TFscXmlAttribute* a = inf->Atributos().LocalizarPorNome("Id");
    if (!a) a = inf->Atributos().LocalizarPorNome("id");
    // The key taken from the Id attribute also becomes CodigoVerificacao in DerivarValores.
    i.ID = ExtrairChaveDoId(ObterConteudoAtributo(a));
    i.xLocEmi = LerTexto(inf, "xLocEmi");
    i.xLocPrestacao = LerTexto(inf, "xLocPrestacao");
    i.nNFSe = LerTexto(inf, "nNFSe");
    i.cLocIncid = LerInteiro(inf, "cLocIncid");
    i.xLocIncid = LerTexto(inf, "xLocIncid");
    // Read before the DPS because LerServico prefers this text to the table's description of the
    // service.
    i.xTribNac = TrocarQuebras(LerTexto(inf, "xTribNac"));
    i.xTribMun = LerTexto(inf, "xTribMun");
    i.xNBS = LerTexto(inf, "xNBS");
    i.verAplic = LerTexto(inf, "verAplic");
    i.ambGer = Lenient<TambGer>(CodigoParaTambGer, LerTexto(inf, "ambGer"));
    i.tpEmis = Lenient<TtpEmis>(CodigoParaTtpEmis, LerTexto(inf, "tpEmis"));
    i.procEmi = Lenient<TprocEmi>(CodigoParaTprocEmi, LerTexto(inf, "procEmi"));
    i.cStat = LerInteiro(inf, "cStat");
    i.dhProc = LerData(inf, "dhProc", T::tcDataHora);
    i.nDFSe = LerTexto(inf, "nDFSe");

    NFSe->Servico.MunicipioIncidencia = i.cLocIncid;
    NFSe->Servico.xMunicipioIncidencia = i.xLocIncid;
    // The note's emission date is the processing time dhProc. The dhEmi of the DPS goes to
    // DataEmissaoRps, so the two dates stay apart.
    NFSe->DataEmissao = i.dhProc;
    if (i.UFLocIncid.empty()) {
        std::string uf, nome;
        ObterNomeMunicipio(i.cLocIncid, uf, nome);
        i.UFLocIncid = uf;
    }
    LerEmitente(Filho(inf, "emit"));
    LerValoresNFSe(Filho(inf, "valores"));
    // LerValoresNFSe has just set this field from the xOutInf inside valores; the one directly
    // under infNFSe serves only when that was empty. It has to happen before LerInfDPS, which
    // appends the substituted key and the complementary information and would make the field
    // non-empty.
    if (NFSe->OutrasInformacoes.empty()) NFSe->OutrasInformacoes = TrocarQuebras(LerTexto(inf, "xOutInf"));
    if (auto dps = Filho(inf, "DPS")) LerInfDPS(dps);
    DerivarValores();
    if (auto ib = Filho(inf, "IBSCBS")) {
        LerIBSCBSNFSe(ib, i.IBSCBS);
    }
    // Zero stands for no locality of its own in the IBSCBS group, or no such group at all; the
    // place where the ISSQN is due is then used, with code, name and UF taken together so that
    // they agree.
    if (i.IBSCBS.cLocalidadeIncid == 0) {
        i.IBSCBS.cLocalidadeIncid = i.cLocIncid;
        i.IBSCBS.xLocalidadeIncid = i.xLocIncid;
        i.IBSCBS.UFLocalidadeIncid = i.UFLocIncid;
    }
    // The emitter is the one read from emit above, not whatever the note held before.
    for (const TEndereco* e : {&NFSe->infNFSe.emit.Endereco, &NFSe->Prestador.Endereco, &NFSe->Tomador.Endereco,
                               &NFSe->Intermediario.Endereco})
        if (!i.xLocEmi.empty() && e->xMunicipio == i.xLocEmi) i.UFLocEmi = e->UF;
    if (i.UFLocEmi.empty()) {
        std::string uf, nome;
        // When no address gave a UF, it is looked up from cLocEmi, which LerInfDPS has read by
        // now. An empty or non-numeric code gives zero from strtol rather than an error.
        ObterNomeMunicipio(static_cast<int>(std::strtol(NFSe->cLocEmi.c_str(), nullptr, 10)), uf, nome);
        i.UFLocEmi = uf;
    }
}

// Reads emit and then copies it over the note's Prestador with plain assignments, empty values
// included. Fields left empty can still be completed by LerPrestador when the nested DPS is read.
void TNFSeR_PadraoNacional::LerEmitente(const TFscXmlNode* no) {
    if (!no) return;
    auto& e = NFSe->infNFSe.emit;
    e.Identificacao.CNPJCPF = ObterCNPJCPF(no);
    e.Identificacao.InscricaoMunicipal = LerTexto(no, "IM");
    e.RazaoSocial = LerTexto(no, "xNome");
    e.NomeFantasia = LerTexto(no, "xFant");
    e.Contato.Telefone = LerTexto(no, "fone");
    e.Contato.Email = LerTexto(no, "email");
    if (auto end = Filho(no, "enderNac")) {
        auto& d = e.Endereco;
        d.Logradouro = LerTexto(end, "xLgr");
        d.Numero = LerTexto(end, "nro");
        d.Complemento = LerTexto(end, "xCpl");
        d.Bairro = LerTexto(end, "xBairro");
        d.CodigoMunicipio = LerTexto(end, "cMun");
        d.UF = LerTexto(end, "UF");
        d.CEP = LerTexto(end, "CEP");
        std::string uf, nome;
        // The name of the municipality comes from the lookup by cMun, not from the document. The
        // UF written in the address has priority, and the looked-up one only fills a gap.
        ObterNomeMunicipio(std::atoi(d.CodigoMunicipio.c_str()), uf, nome);
        d.xMunicipio = nome;
        if (d.UF.empty()) d.UF = uf;
    }
    auto& p = NFSe->Prestador;
    p.Identificacao.CNPJCPF = e.Identificacao.CNPJCPF;
    p.Identificacao.InscricaoMunicipal = e.Identificacao.InscricaoMunicipal;
    p.RazaoSocial = e.RazaoSocial;
    p.NomeFantasia = e.NomeFantasia;
    p.Endereco.Logradouro = e.Endereco.Logradouro;
    p.Endereco.Numero = e.Endereco.Numero;
    p.Endereco.Complemento = e.Endereco.Complemento;
    p.Endereco.Bairro = e.Endereco.Bairro;
    p.Endereco.CodigoMunicipio = e.Endereco.CodigoMunicipio;
    p.Endereco.UF = e.Endereco.UF;
    p.Endereco.CEP = e.Endereco.CEP;
    p.Endereco.xMunicipio = e.Endereco.xMunicipio;
    p.Contato.Telefone = e.Contato.Telefone;
    p.Contato.Email = e.Contato.Email;
}

// Stores the amounts the issued note states, both under infNFSe.valores and in Servico.Valores.
// Two of the copies are provisional: RetencoesFederais still holds the whole vTotalRet, and
// ValorISSRetido holds the full ISSQN until the rest of the reading settles them.
void TNFSeR_PadraoNacional::LerValoresNFSe(const TFscXmlNode* no) {
    if (!no) return;
    auto& v = NFSe->infNFSe.valores;
    v.vCalcDR = LerDecimal(no, "vCalcDR");
    // The calculated deduction may come under either of two element names; the second is tried
    // only when the first gives zero.
    if (v.vCalcDR == 0) v.vCalcDR = LerDecimal(no, "vCalcAjusteBCISSQN");
    v.tpBM = LerTexto(no, "tpBM");
    v.vCalcBM = LerDecimal(no, "vCalcBM");
    v.BaseCalculo = LerDecimal(no, "vBC");
    v.Aliquota = LerDecimal(no, "pAliqAplic");
    v.ValorIss = LerDecimal(no, "vISSQN");
    v.vTotalRet = LerDecimal(no, "vTotalRet");
    v.ValorLiquidoNfse = LerDecimal(no, "vLiq");
    NFSe->OutrasInformacoes = TrocarQuebras(LerTexto(no, "xOutInf"));
    auto& s = NFSe->Servico.Valores;
    s.BaseCalculo = v.BaseCalculo;
    s.Aliquota = v.Aliquota;
    s.ValorIss = v.ValorIss;
    // LerTributacao replaces this when the DPS has a tribMun group: it stays the ISSQN amount if
    // the tax is retained and becomes zero if not.
    s.ValorISSRetido = v.ValorIss;
    s.RetencoesFederais = v.vTotalRet;
    s.ValorLiquidoNfse = v.ValorLiquidoNfse;
}

// Completes the totals once both the note and its DPS are read. Zero is taken as not stated, so an
// amount the note gives is kept and only the gaps are calculated. The retentions must be settled
// first, because the net value subtracts them.
void TNFSeR_PadraoNacional::DerivarValores() {
    auto& s = NFSe->Servico.Valores;
    auto& v = NFSe->infNFSe.valores;
    // Reached when the note gave no calculated deduction but the DPS states an adjustment amount:
    // an adjustment of 200 then becomes both vCalcDR and ValorDeducoes. LerValores handles the
    // opposite case, where vCalcDR is known and the DPS gives no amount.
    if (v.vCalcDR == 0 && s.vAjusteBCISSQN > 0) {
        v.vCalcDR = s.vAjusteBCISSQN;
        s.ValorDeducoes = s.vAjusteBCISSQN;
    }
    NFSe->Numero = NFSe->infNFSe.nNFSe;
    NFSe->CodigoVerificacao = NFSe->infNFSe.ID;
    if (s.BaseCalculo == 0) s.BaseCalculo = v.BaseCalculo;
    // The total read from the note (vTotalRet) includes the retained ISSQN, which leaves it;
    // without one, the federal retentions are summed from the DPS's federal taxes by its
    // PIS/COFINS withholding code, and that sum never held the ISSQN.
    if (s.RetencoesFederais != 0) {
        // With vTotalRet of 150 and a retained ISSQN of 50, 100 remains as federal. When the ISSQN
        // is not retained, LerTributacao has set ValorISSRetido to zero and the total stays as it
        // is.
        s.RetencoesFederais = platform::RoundAsMoney(s.RetencoesFederais - s.ValorISSRetido, 2);
    } else {
        // INSS and IRRF are added whatever the code says; the switch decides only about PIS,
        // COFINS and CSLL. With INSS 110, IRRF 15, PIS 6.50, COFINS 30 and CSLL 10, the code for
        // PIS and CSLL retained gives 110 + 15 + 6.50 + 10 = 141.50.
        double r = s.ValorINSS + s.ValorIRRF;
        using R = TtpRetPisCofins;
        switch (s.tribFed.tpRetPisCofins) {
            case R::trpiscofinscsllNaoRetido:
                break;
            case R::trpiscofinsRetidocsllNaoRetido:
                r += s.ValorPIS + s.ValorCOFINS;
                break;
            case R::trPisRetidoCofinsCsllNaoRetido:
                r += s.ValorPIS;
                break;
            case R::trCofinsRetidoPisCsllNaoRetido:
                r += s.ValorCOFINS;
                break;
            case R::trCofinsCsllRetidoPisNaoRetido:
                r += s.ValorCOFINS + s.ValorCSLL;
                break;
            case R::trCsllRetidoPisCofinsNaoRetido:
                r += s.ValorCSLL;
                break;
            case R::trPisCsllRetidoCofinsNaoRetido:
                r += s.ValorPIS + s.ValorCSLL;
                break;
            // Takes in each code without a case of its own, trVazio among them: the three amounts
            // are added as they were read, and those the document left at zero change nothing.
            default:
                r += s.ValorPIS + s.ValorCOFINS + s.ValorCSLL;
                break;
        }
        s.RetencoesFederais = platform::RoundAsMoney(r, 2);
    }
    // RetencoesFederais no longer contains the ISSQN at this point, so subtracting ValorISSRetido
    // beside it does not count the tax twice. Services of 1000, federal retentions of 100, ISSQN
    // of 50 and an unconditional discount of 20 give 830.
    if (s.ValorLiquidoNfse == 0)
        s.ValorLiquidoNfse =
            platform::RoundAsMoney(s.ValorServicos - s.RetencoesFederais - s.OutrasRetencoes - s.ValorISSRetido -
                                       s.DescontoIncondicionado - s.DescontoCondicionado,
                                   2);
    // Only the discounts leave this total, not the retentions: the same 1000 with a discount of 20
    // gives 980.
    if (s.ValorTotalNotaFiscal == 0)
        s.ValorTotalNotaFiscal =
            platform::RoundAsMoney(s.ValorServicos - s.DescontoCondicionado - s.DescontoIncondicionado, 2);
}

// ---------------------------------------------------------------- DPS

void TNFSeR_PadraoNacional::LerInfDPS(const TFscXmlNode* dps) {
    // The argument is the element that holds infDPS: the document root for a bare DPS, or the DPS
    // element nested in infNFSe.
    const TFscXmlNode* inf = Filho(dps, "infDPS");
    if (!inf) return;
    auto& n = *NFSe;
    const TFscXmlAttribute* a = inf->Atributos().LocalizarPorNome("Id");
    if (!a) a = inf->Atributos().LocalizarPorNome("id");
    n.InfID.ID = ExtrairChaveDoId(ObterConteudoAtributo(a));
    n.DataEmissaoRps = LerData(inf, "dhEmi", T::tcDataHora);
    n.verAplic = LerTexto(inf, "verAplic");
    n.IdentificacaoRps.Serie = LerTexto(inf, "serie");
    n.IdentificacaoRps.Numero = LerTexto(inf, "nDPS");
    n.Competencia = LerData(inf, "dCompet");
    n.tpEmit = Lenient<TtpEmit>(CodigoParaTtpEmit, LerTexto(inf, "tpEmit"));
    n.cMotivoEmisTI = CodigoParaTcMotivoEmisTI(LerTexto(inf, "cMotivoEmisTI"));
    n.cLocEmi = LerTexto(inf, "cLocEmi");
    n.chNFSeRej = LerTexto(inf, "chNFSeRej");
    std::string amb = LerTexto(inf, "tpAmb");
    // Production has to be stated: "2" and a missing tpAmb both read as not production, while any
    // other text reads as production.
    n.Producao = (amb == "2" || amb.empty()) ? TnfseSimNao::snNao : TnfseSimNao::snSim;
    LerSubstituicao(Filho(inf, "subst"));
    LerPrestador(Filho(inf, "prest"));
    if (auto t = Filho(inf, "toma"))
        LerParte(t, n.Tomador.Identificacao, n.Tomador.RazaoSocial, n.Tomador.Endereco, n.Tomador.Contato);
    if (auto t = Filho(inf, "interm"))
        LerParte(t, n.Intermediario.Identificacao, n.Intermediario.RazaoSocial, n.Intermediario.Endereco,
                 n.Intermediario.Contato);
    // The service and its values are read after the parties, and the two calls share Servico. Both
    // accept a missing group and leave the note's fields as they were.
    LerServico(Filho(inf, "serv"));
    LerValores(Filho(inf, "valores"));
    LerIBSCBS(Filho(inf, "IBSCBS"), n.IBSCBS);
    // Without the group, indFinal reads as absent in it: not a final consumer.
    if (!Filho(inf, "IBSCBS")) n.IBSCBS.indFinal = CodigoParaTindFinal("");
    // The NT 009 layout has the recipient at the root of infDPS (earlier drafts inside IBSCBS).
    if (const std::string ind = LerTexto(inf, "indDest"); !ind.empty()) n.IBSCBS.indDest = CodigoParaTindDest(ind);
    if (auto d = Filho(inf, "dest")) LerDestinatario(d, n.IBSCBS.dest);
    std::string fin = LerTexto(inf, "finNFSe");
    // Three sources in order: finNFSe at the root of infDPS, then the one LerIBSCBS has already
    // stored if the group really contains the element, and finally fnfsRegular. The element is
    // looked up again in the group because the stored value alone does not tell whether it was
    // read or was there before.
    n.IBSCBS.finNFSe = fin.empty() ? (Filho(inf, "IBSCBS") && !LerTexto(Filho(inf, "IBSCBS"), "finNFSe").empty()
                                          ? n.IBSCBS.finNFSe
                                          : TfinNFSe::fnfsRegular)
                                   : CodigoParaTfinNFSe(fin);
}

void TNFSeR_PadraoNacional::LerSubstituicao(const TFscXmlNode* no) {
    if (!no) return;
    auto& s = NFSe->subst;
    s.chSubstda = LerTexto(no, "chSubstda");
    s.cMotivo = Lenient<TcMotivo>(CodigoParaTcMotivo, LerTexto(no, "cMotivo"));
    s.xMotivo = LerTexto(no, "xMotivo");
    // Cuts the number out of the substituted note's key: 13 characters from index 23, that is,
    // characters 24 to 36. The length test keeps substr from throwing on a key that is too short;
    // such a key leaves the number empty.
    NFSe->NfseSubstituida = s.chSubstda.size() > 23 ? s.chSubstda.substr(23, 13) : std::string();
    // Added to the end so that the note's own additional information, read earlier, is kept.
    NFSe->OutrasInformacoes += "\r\nChave da NFSe Substituida: " + s.chSubstda;
}

// Address of a construction work or an event. Inside endExt the postal code has another name, so
// cEndPost replaces the CEP read just before; city and state are filled only for an address
// abroad.
void TNFSeR_PadraoNacional::LerEnderecoSimples(const TFscXmlNode* no, TEndereco& e) {
    if (!no) return;
    e.CEP = LerTexto(no, "CEP");
    if (auto ext = Filho(no, "endExt")) {
        e.CEP = LerTexto(ext, "cEndPost");
        e.xMunicipio = LerTexto(ext, "xCidade");
        e.UF = LerTexto(ext, "xEstProvReg");
    }
    e.Logradouro = LerTexto(no, "xLgr");
    e.Numero = LerTexto(no, "nro");
    e.Complemento = LerTexto(no, "xCpl");
    e.Bairro = LerTexto(no, "xBairro");
}

// Address of a party. With soVazios a field that already has content is kept, as LerPrestador
// needs after emit; without it the document's value replaces the field even when it is empty. The
// street, number, complement and district sit directly under the address element, so they are read
// the same way for national and foreign addresses.
void TNFSeR_PadraoNacional::LerEnderecoParte(const TFscXmlNode* no, TEndereco& e, bool soVazios) {
    if (!no) return;
    auto por = [soVazios](std::string& campo, const std::string& v) {
        if (!soVazios || campo.empty()) campo = v;
    };
    if (auto nac = Filho(no, "endNac")) {
        por(e.CodigoMunicipio, LerTexto(nac, "cMun"));
        por(e.CEP, LerTexto(nac, "CEP"));
        std::string uf, nome;
        ObterNomeMunicipio(std::atoi(LerTexto(nac, "cMun").c_str()), uf, nome);
        e.xMunicipio = nome;
        if (e.UF.empty()) e.UF = uf;
    } else if (auto ext = Filho(no, "endExt")) {
        int pais = SiglaPaisParaCodigoBacen(LerTexto(ext, "cPais"));
        // The country code is a number, so the lambda for strings cannot serve it; zero plays the
        // part of the empty string here.
        if (!soVazios || e.CodigoPais == 0) e.CodigoPais = pais;
        por(e.CEP, LerTexto(ext, "cEndPost"));
        por(e.xMunicipio, LerTexto(ext, "xCidade"));
        por(e.UF, LerTexto(ext, "xEstProvReg"));
    }
    por(e.Logradouro, LerTexto(no, "xLgr"));
    por(e.Numero, LerTexto(no, "nro"));
    por(e.Complemento, LerTexto(no, "xCpl"));
    por(e.Bairro, LerTexto(no, "xBairro"));
}

// Reads a customer, intermediary or supplier, replacing what the fields held. It does not test the
// node itself, so each caller checks that the group exists before calling.
void TNFSeR_PadraoNacional::LerParte(const TFscXmlNode* no, TIdentificacao& id, std::string& nome, TEndereco& end,
                                     TContato& contato) {
    id.CNPJCPF = ObterCNPJCPF(no);
    // The identifications exclude one another in this order: CNPJ or CPF, then NIF, then the code
    // saying why there is no NIF. A later one is read only when the earlier ones came out empty.
    if (id.CNPJCPF.empty()) id.NIF = LerTexto(no, "NIF");
    if (id.CNPJCPF.empty() && id.NIF.empty()) id.cNaoNIF = Lenient<TNaoNIF>(CodigoParaTNaoNIF, LerTexto(no, "cNaoNIF"));
    id.CAEPF = LerTexto(no, "CAEPF");
    id.InscricaoMunicipal = LerTexto(no, "IM");
    nome = LerTexto(no, "xNome");
    LerEnderecoParte(Filho(no, "end"), end, false);
    contato.Telefone = LerTexto(no, "fone");
    contato.Email = LerTexto(no, "email");
}

// Completes the provider without overwriting emit, whose data is already in Prestador when the DPS
// is nested in an issued note. For a bare DPS, LerEmitente does not run and this group is the
// source.
void TNFSeR_PadraoNacional::LerPrestador(const TFscXmlNode* no) {
    if (!no) return;
    auto& p = NFSe->Prestador;
    SeVazio(p.Identificacao.CNPJCPF, ObterCNPJCPF(no));
    if (p.Identificacao.CNPJCPF.empty()) SeVazio(p.Identificacao.NIF, LerTexto(no, "NIF"));
    if (p.Identificacao.CNPJCPF.empty() && p.Identificacao.NIF.empty())
        p.Identificacao.cNaoNIF = Lenient<TNaoNIF>(CodigoParaTNaoNIF, LerTexto(no, "cNaoNIF"));
    // Assigned directly, not through SeVazio, because LerEmitente does not fill this field and
    // there is no earlier value from the note to protect.
    p.Identificacao.CAEPF = LerTexto(no, "CAEPF");
    SeVazio(p.Identificacao.InscricaoMunicipal, LerTexto(no, "IM"));
    SeVazio(p.RazaoSocial, LerTexto(no, "xNome"));
    LerEnderecoParte(Filho(no, "end"), p.Endereco, true);
    SeVazio(p.Contato.Telefone, LerTexto(no, "fone"));
    SeVazio(p.Contato.Email, LerTexto(no, "email"));
    if (auto r = Filho(no, "regTrib")) {
        NFSe->OptanteSN = Lenient<TOptanteSN>(CodigoParaTOptanteSN, LerTexto(r, "opSimpNac"));
        NFSe->RegimeApuracaoSN = Lenient<TRegimeApuracaoSN>(CodigoParaTRegimeApuracaoSN, LerTexto(r, "regApTribSN"));
        bool ok = false;
        NFSe->RegimeEspecialTributacao = StrToRegimeEspecialTributacao(ok, LerTexto(r, "regEspTrib"));
    }
}

void TNFSeR_PadraoNacional::LerServico(const TFscXmlNode* no) {
    if (!no) return;
    auto& s = NFSe->Servico;
    if (auto l = Filho(no, "locPrest")) {
        s.CodigoMunicipio = LerTexto(l, "cLocPrestacao");
        s.CodigoPais = SiglaPaisParaCodigoBacen(LerTexto(l, "cPaisPrestacao"));
        std::string uf, nome;
        ObterNomeMunicipio(std::atoi(s.CodigoMunicipio.c_str()), uf, nome);
        // Name and UF are joined into one text, in the form "name/UF".
        s.xMunicipioPrestacao = nome + "/" + uf;
    }
    if (auto c = Filho(no, "cServ")) {
        s.ItemListaServico = LerTexto(c, "cTribNac");
        s.CodigoTributacaoMunicipio = LerTexto(c, "cTribMun");
        s.Discriminacao = TrocarQuebras(LerTexto(c, "xDescServ"));
        s.CodigoNBS = LerTexto(c, "cNBS");
        s.CodigoInterContr = LerTexto(c, "cIntContrib");
        // The description in the issued note wins over the table's. A bare DPS has no xTribNac to
        // read, so the text comes from the lookup by cTribNac.
        s.xItemListaServico =
            !NFSe->infNFSe.xTribNac.empty() ? NFSe->infNFSe.xTribNac : ObterDescricaoServico(s.ItemListaServico);
    }
    if (auto c = Filho(no, "comExt")) {
        auto& e = s.comExt;
        e.mdPrestacao = Lenient<TmdPrestacao>(CodigoParaTmdPrestacao, LerTexto(c, "mdPrestacao"));
        e.vincPrest = Lenient<TvincPrest>(CodigoParaTvincPrest, LerTexto(c, "vincPrest"));
        e.tpMoeda = LerInteiro(c, "tpMoeda");
        e.vServMoeda = LerDecimal(c, "vServMoeda");
        e.mecAFComexP = Lenient<TmecAFComexP>(CodigoParaTmecAFComexP, LerTexto(c, "mecAFComexP"));
        e.mecAFComexT = Lenient<TmecAFComexT>(CodigoParaTmecAFComexT, LerTexto(c, "mecAFComexT"));
        e.movTempBens = Lenient<TMovTempBens>(CodigoParaTMovTempBens, LerTexto(c, "movTempBens"));
        e.nDI = LerTexto(c, "nDI");
        e.nRE = LerTexto(c, "nRE");
        e.nFatura = LerTexto(c, "nFatura");
        e.vFatura = LerDecimal(c, "vFatura");
        e.nDUIMP = LerTexto(c, "nDUIMP");
        e.nDUE = LerTexto(c, "nDUE");
        e.nContCambio = LerTexto(c, "nContCambio");
        e.mdic = LerInteiro(c, "mdic");
    }
    if (auto c = Filho(no, "lsadppu")) {
        s.Locacao.categ = Lenient<Tcateg>(CodigoParaTcateg, LerTexto(c, "categ"));
        s.Locacao.objeto = Lenient<Tobjeto>(CodigoParaTobjeto, LerTexto(c, "objeto"));
        s.Locacao.extensao = LerTexto(c, "extensao");
        s.Locacao.nPostes = LerInteiro(c, "nPostes");
    }
    if (auto c = Filho(no, "obra")) {
        // The work is stored in the note's ConstrucaoCivil, not under Servico as the other groups
        // of this method are.
        auto& o = NFSe->ConstrucaoCivil;
        o.CodigoObra = LerTexto(c, "cObra");
        o.inscImobFisc = LerTexto(c, "inscImobFisc");
        o.Cib = LerInteiro(c, "cCIB");
        LerEnderecoSimples(Filho(c, "end"), o.Endereco);
    }
    if (auto c = Filho(no, "atvEvento")) {
        auto& e = s.Evento;
        e.xNome = LerTexto(c, "xNome");
        e.dtIni = LerData(c, "dtIni");
        e.dtFim = LerData(c, "dtFim");
        e.idAtvEvt = LerTexto(c, "idAtvEvt");
        LerEnderecoSimples(Filho(c, "end"), e.Endereco);
    }
    if (auto c = Filho(no, "explRod")) {
        auto& r = s.explRod;
        r.categVeic = Lenient<TcategVeic>(CodigoParaTcategVeic, LerTexto(c, "categVeic"));
        r.nEixos = LerInteiro(c, "nEixos");
        r.rodagem = Lenient<Trodagem>(CodigoParaTrodagem, LerTexto(c, "rodagem"));
        r.sentido = LerTexto(c, "sentido");
        r.placa = LerTexto(c, "placa");
        r.codAcessoPed = LerTexto(c, "codAcessoPed");
        r.codContrato = LerTexto(c, "codContrato");
    }
    if (auto c = Filho(no, "infoCompl")) {
        auto& i = s.infoCompl;
        i.idDocTec = LerTexto(c, "idDocTec");
        i.docRef = LerTexto(c, "docRef");
        i.xPed = LerTexto(c, "xPed");
        if (auto g = Filho(c, "gItemPed"))
            for (const TFscXmlNode* x : g->Filhos().LocalizarTodosPorNome("xItemPed"))
                i.gItemPed.NovoItem().xItemPed = x->Conteudo();
        i.xInfComp = TrocarQuebras(LerTexto(c, "xInfComp"));
        // Appended after whatever the note and the substitution have put there, on a new line.
        NFSe->OutrasInformacoes += "\r\n" + i.xInfComp;
    }
}

void TNFSeR_PadraoNacional::LerValores(const TFscXmlNode* no) {
    if (!no) return;
    auto& v = NFSe->Servico.Valores;
    if (auto g = Filho(no, "vServPrest")) {
        v.ValorRecebido = LerDecimal(g, "vReceb");
        v.ValorServicos = LerDecimal(g, "vServ");
    }
    if (auto g = Filho(no, "vDescCondIncond")) {
        v.DescontoIncondicionado = LerDecimal(g, "vDescIncond");
        v.DescontoCondicionado = LerDecimal(g, "vDescCond");
    }
    // Takes the deduction calculated in the issued note when the DPS states no amount, as when it
    // gives only a percentage: pDR present, vDR absent and vCalcDR of 200 give ValorDeducoes of
    // 200. An amount stated in the DPS is kept.
    auto regraVDR = [&] {
        if (v.ValorDeducoes == 0 && NFSe->infNFSe.valores.vCalcDR > 0) v.ValorDeducoes = NFSe->infNFSe.valores.vCalcDR;
    };
    // Supplies the null test that LerParte does not make, since a deduction document may come
    // without a supplier.
    auto lerFornec = [&](const TFscXmlNode* f, TInfoPessoa& p) {
        if (f) LerParte(f, p.Identificacao, p.RazaoSocial, p.Endereco, p.Contato);
    };
    if (auto g = Filho(no, "vDedRed")) {
        v.AliquotaDeducoes = LerDecimal(g, "pDR");
        v.ValorDeducoes = LerDecimal(g, "vDR");
        regraVDR();
        if (auto docs = Filho(g, "documentos"))
            for (const TFscXmlNode* d : docs->Filhos().LocalizarTodosPorNome("docDedRed")) {
                auto& it = v.DocDeducao.NovoItem();
                it.chNFSe = LerTexto(d, "chNFSe");
                it.chNFe = LerTexto(d, "chNFe");
                if (auto m = Filho(d, "NFSeMun")) {
                    it.NFSeMun.cMunNFSeMun = LerTexto(m, "cMunNFSeMun");
                    it.NFSeMun.nNFSeMun = LerTexto(m, "nNFSeMun");
                    it.NFSeMun.cVerifNFSeMun = LerTexto(m, "cVerifNFSeMun");
                }
                if (auto m = Filho(d, "NFNFS")) {
                    it.NFNFS.nNFS = LerTexto(m, "nNFS");
                    it.NFNFS.modNFS = LerTexto(m, "modNFS");
                    it.NFNFS.serieNFS = LerTexto(m, "serieNFS");
                }
                it.nDocFisc = LerTexto(d, "nDocFisc");
                it.nDoc = LerTexto(d, "nDoc");
                it.tpDedRed = Lenient<TtpDedRed>(CodigoParaTtpDedRed, LerTexto(d, "tpDedRed"));
                it.xDescOutDed = LerTexto(d, "xDescOutDed");
                it.dtEmiDoc = LerData(d, "dtEmiDoc");
                it.vDedutivelRedutivel = LerDecimal(d, "vDedutivelRedutivel");
                it.vDeducaoReducao = LerDecimal(d, "vDeducaoReducao");
                lerFornec(Filho(d, "fornec"), it.fornec);
            }
    }
    if (auto g = Filho(no, "vAjusteBC")) {
        v.pAjusteBCISSQN = LerDecimal(g, "pAjusteBCISSQN");
        v.vAjusteBCISSQN = LerDecimal(g, "vAjusteBCISSQN");
        v.vAjusteBCIBSCBSComExt = LerDecimal(g, "vAjusteBCIBSCBSComExt");
        // Applied here too because a document may carry vAjusteBC and no vDedRed, and the
        // deduction would then stay at zero.
        regraVDR();
        if (auto docs = Filho(g, "documentos"))
            for (const TFscXmlNode* d : docs->Filhos().LocalizarTodosPorNome("docAjusteBC")) {
                auto& it = v.docAjusteBC.NovoItem();
                it.tpAjusteBC = CodigoParaTtpAjusteBC(LerTexto(d, "tpAjusteBC"));
                it.xTpAjusteBC = LerTexto(d, "xTpAjusteBC");
                it.vTotDoc = LerDecimal(d, "vTotDoc");
                it.vAjusteAplic = LerDecimal(d, "vAjusteAplic");
                it.dtEmiDoc = LerData(d, "dtEmiDoc");
                it.dtCompDoc = LerData(d, "dtCompDoc");
                LerDFeNacional(Filho(d, "dFeNacional"), it.dFeNacional);
                LerDocFiscalOutro(Filho(d, "docFiscalOutro"), it.docFiscalOutro);
                LerDocOutro(Filho(d, "docOutro"), it.docOutro);
                lerFornec(Filho(d, "fornec"), it.fornec);
            }
    }
    LerTributacao(Filho(no, "trib"));
}

void TNFSeR_PadraoNacional::LerTributacao(const TFscXmlNode* no) {
    if (!no) return;
    auto& v = NFSe->Servico.Valores;
    if (auto m = Filho(no, "tribMun")) {
        auto& t = v.tribMun;
        t.tribISSQN = Lenient<TtribISSQN>(CodigoParaTtribISSQN, LerTexto(m, "tribISSQN"));
        t.cPaisResult = SiglaPaisParaCodigoBacen(LerTexto(m, "cPaisResult"));
        if (auto bm = Filho(m, "BM")) {
            t.nBM = LerTexto(bm, "nBM");
            t.vRedBCBM = LerDecimal(bm, "vRedBCBM");
            t.pRedBCBM = LerDecimal(bm, "pRedBCBM");
        }
        if (auto s = Filho(m, "exigSusp")) {
            t.tpSusp = Lenient<TtpSusp>(CodigoParaTtpSusp, LerTexto(s, "tpSusp"));
            t.nProcesso = LerTexto(s, "nProcesso");
        }
        t.tpImunidade = Lenient<TtpImunidade>(CodigoParaTtpImunidade, LerTexto(m, "tpImunidade"));
        t.tpRetISSQN = Lenient<TtpRetISSQN>(CodigoParaTtpRetISSQN, LerTexto(m, "tpRetISSQN"));
        t.pAliq = LerDecimal(m, "pAliq");
        // Any code other than trNaoRetido counts as retained, whoever retains it. The amount is
        // the ISSQN of the issued note, which is why LerValoresNFSe must have run before.
        if (t.tpRetISSQN != TtpRetISSQN::trNaoRetido) {
            v.ISSRetido = TnfseSituacaoTributaria::stRetencao;
            v.ValorISSRetido = NFSe->infNFSe.valores.ValorIss;
        } else {
            v.ISSRetido = TnfseSituacaoTributaria::stNormal;
            v.ValorISSRetido = 0;
        }
    }
    if (auto f = Filho(no, "tribFed")) {
        auto& t = v.tribFed;
        if (auto pc = Filho(f, "piscofins")) {
            t.CST = Lenient<TCST>(CodigoParaTCST, LerTexto(pc, "CST"));
            t.vBCPisCofins = LerDecimal(pc, "vBCPisCofins");
            t.pAliqPis = LerDecimal(pc, "pAliqPis");
            t.pAliqCofins = LerDecimal(pc, "pAliqCofins");
            t.vPis = LerDecimal(pc, "vPis");
            t.vCofins = LerDecimal(pc, "vCofins");
            std::string tp = LerTexto(pc, "tpRetPisCofins");
            // An empty code is set to trVazio by hand instead of going through the conversion,
            // which keeps "not stated" apart from "nothing withheld". DerivarValores treats the
            // two differently.
            t.tpRetPisCofins =
                tp.empty() ? TtpRetPisCofins::trVazio : Lenient<TtpRetPisCofins>(CodigoParaTtpRetPisCofins, tp);
        }
        t.vRetCP = LerDecimal(f, "vRetCP");
        t.vRetIRRF = LerDecimal(f, "vRetIRRF");
        t.vRetCSLL = LerDecimal(f, "vRetCSLL");
        // These copies are what DerivarValores sums. They are made outside the piscofins block so
        // that INSS, IRRF and CSLL still arrive when a document has tribFed without that group.
        v.ValorPIS = t.vPis;
        v.ValorCOFINS = t.vCofins;
        v.ValorINSS = t.vRetCP;
        v.ValorIRRF = t.vRetIRRF;
        v.ValorCSLL = t.vRetCSLL;
    }
    if (auto t = Filho(no, "totTrib")) {
        auto& tt = v.totTrib;
        if (auto g = Filho(t, "vTotTrib")) {
            tt.vTotTribFed = LerDecimal(g, "vTotTribFed");
            tt.vTotTribEst = LerDecimal(g, "vTotTribEst");
            tt.vTotTribMun = LerDecimal(g, "vTotTribMun");
        }
        if (auto g = Filho(t, "pTotTrib")) {
            tt.pTotTribFed = LerDecimal(g, "pTotTribFed");
            tt.pTotTribEst = LerDecimal(g, "pTotTribEst");
            tt.pTotTribMun = LerDecimal(g, "pTotTribMun");
        }
        std::string ind = LerTexto(t, "indTotTrib");
        // A missing indicator is converted as if the document said "1".
        tt.indTotTrib = Lenient<TindTotTrib>(CodigoParaTindTotTrib, ind.empty() ? std::string("1") : ind);
        tt.pTotTribSN = LerDecimal(t, "pTotTribSN");
    }
}

// Lets the base class read the common part of the group, then adds the movable goods, which are
// listed as repeated bensMoveis elements directly under it.
void TNFSeR_PadraoNacional::LerIBSCBS(const TFscXmlNode* no, TIBSCBSDPS& g) {
    if (!no) return;
    TNFSeRClass::LerIBSCBS(no, g);
    for (const TFscXmlNode* b : no->Filhos().LocalizarTodosPorNome("bensMoveis")) {
        auto& it = g.bensMoveis.NovoItem();
        it.cNCMBemMovel = LerTexto(b, "cNCMBemMovel");
        it.xNCMBemMovel = LerTexto(b, "xNCMBemMovel");
        it.qtdNCMBemMovel = LerInteiro(b, "qtdNCMBemMovel");
    }
}

// Two layouts share this element. If none of cMun, gLocacao and gUnidImob is present the base
// class reads it whole; one of them is enough to choose the reading below. The two are never
// combined for the same node.
void TNFSeR_PadraoNacional::LerImovel(const TFscXmlNode* no, TDadosimovel& im) {
    if (!no) return;
    if (!Filho(no, "cMun") && !Filho(no, "gLocacao") && !Filho(no, "gUnidImob")) {
        TNFSeRClass::LerImovel(no, im);
        return;
    }
    im.cMun = LerInteiro(no, "cMun");
    if (auto l = Filho(no, "gLocacao")) {
        im.gLocacao.pCopropriedade = LerDecimal(l, "pCopropriedade");
        im.gLocacao.vTotOper = LerDecimal(l, "vTotOper");
        im.gLocacao.vDescIncondTot = LerDecimal(l, "vDescIncondTot");
        im.gLocacao.vDescCondTot = LerDecimal(l, "vDescCondTot");
        im.gLocacao.dVencOrig = LerData(l, "dVencOrig");
    }
    for (const TFscXmlNode* u : no->Filhos().LocalizarTodosPorNome("gUnidImob")) {
        auto& it = im.gUnidImob.NovoItem();
        it.inscImobFisc = LerTexto(u, "inscImobFisc");
        it.cCIB = LerTexto(u, "cCIB");
        LerEnderecoImovel(Filho(u, "end"), it.Endereco);
        // The adjustments belong to their property unit, so they are sought under u and added to
        // that unit's own list, not to the property as a whole.
        for (const TFscXmlNode* a : u->Filhos().LocalizarTodosPorNome("gAjusteBCLocImoveis")) {
            auto& aj = it.gAjusteBCLocImoveis.NovoItem();
            aj.tpAjusteBCLocImoveis = CodigoParaTtpAjusteBCLocImoveis(LerTexto(a, "tpAjusteBCLocImoveis"));
            aj.xTpAjusteBCLocImoveis = LerTexto(a, "xTpAjusteBCLocImoveis");
            aj.vAjusteBCLocImoveis = LerDecimal(a, "vAjusteBCLocImoveis");
        }
    }
}

// The base class reads first. If CST stands directly under this node, it and cClassTrib then
// replace what the base stored; without a CST there, cClassTrib is not looked at and the base
// result stands.
void TNFSeR_PadraoNacional::LerTrib(const TFscXmlNode* no, Ttrib& t) {
    if (!no) return;
    TNFSeRClass::LerTrib(no, t);
    if (Filho(no, "CST")) {
        t.gIBSCBS.CST = StrParaCSTIBSCBS(LerTexto(no, "CST"));
        t.gIBSCBS.cClassTrib = LerTexto(no, "cClassTrib");
    }
}

}  // namespace national
