/*
 * Talks to the Sefin Nacional REST service for NFS-e: builds the routes and event requests, packs
 * and unpacks the XML they carry, and reads the replies into the component's response objects. For
 * each operation a Preparar step checks the input and fills ArquivoEnvio, the client sends it, and
 * a TratarRetorno step reads ArquivoRetorno. Rota, MetodoHTTP and ChaveEvento are provider state
 * shared between those steps, so they have to be set before the client is created.
 * ClassificarRetorno then judges the finished response and separates a rejection by the service
 * from a failed communication.
 */
#include "national/PadraoNacional_Provider.h"

#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConsts.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "nfse_component/FscNFSeXProviderManager.h"
#include "nfse_model/FscDFe_Conversao.h"
#include "nfse_model/FscNFSeXIdDPS.h"
#include "nfse_model/FscNFSeXRegrasSefin.h"
#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace national {

using namespace nfse_model;

namespace {

// Element texts and the namespace and version attributes of the event request pass through here,
// so a reason typed with "<" or "&" does not break the document.
std::string Escapar(std::string_view s) { return nfse_model::EscaparXml(s, nfse_model::kEscapesTextoDeUmaLinha); }

// The tag is written as given and only the value is escaped. An empty value still produces the
// element, so a caller with an optional field has to decide before calling whether to write it at
// all.
std::string Elemento(std::string_view tag, std::string_view valor) {
    return "<" + std::string(tag) + ">" + Escapar(valor) + "</" + std::string(tag) + ">";
}

// The xDesc text of each event as the service's schemas enumerate it (the display texts of
// two event types lack the "Manifestação de NFS-e - " the schemas put in front of them).
std::string DescricaoEvento(TtpEvento t) {
    using E = TtpEvento;
    // Only the two types whose shared display text differs from the schema are listed; the other
    // types fall through to the shared description.
    switch (t) {
        case E::teConfirmacaoTacita:
            return "Manifestação de NFS-e - Confirmação Tácita";
        case E::teAnulacaoRejeicao:
            return "Manifestação de NFS-e - Anulação da Rejeição";
        default:
            return TtpEventoParaDescricao(t);
    }
}

}  // namespace

// In these checks `letras` says whether the environment's schema takes a CNPJ with letters, which
// is also why it applies to the key and to the DPS identifier: both contain the issuer's CNPJ.
bool ChaveNFSeValida(std::string_view chave, bool letras) { return nfse_model::ChaveNFSeBemFormada(chave, letras); }
bool IdDPSValido(std::string_view id, bool letras) { return nfse_model::IdDPSBemFormado(id, letras); }
bool CNPJValido(std::string_view cnpj, bool letras) { return nfse_model::CNPJBemFormado(cnpj, letras); }
// Zero is accepted as a starting point for the distribution query; only negative numbers are
// refused.
bool NSUValido(long long nsu) { return nsu >= 0; }

namespace {
// Said when a value has letters where the environment's schema takes digits alone.
constexpr const char* kSemLetrasNoAmbiente =
    " O leiaute deste ambiente da Sefin Nacional não aceita CNPJ alfanumérico (só dígitos).";
}  // namespace

// Writes the refusal for a key already known to be invalid. The hint about letters is added only
// when the same key would pass with letters allowed: a well-formed key with an alphanumeric CNPJ
// gets it in a digits-only environment, while a key of 49 characters gets only the request for 50
// digits.
std::string TextoChaveInvalida(std::string_view chave, bool letras) {
    std::string t = "Chave de acesso da NFS-e inválida: \"" + std::string(chave) + "\".";
    if (letras)
        return t + " Informe os 50 caracteres da chave: dígitos, com letras só no CNPJ do emitente.";
    t += " Informe os 50 dígitos da chave.";
    if (ChaveNFSeValida(chave, true)) t += kSemLetrasNoAmbiente;
    return t;
}

// Throws the exception type that carries an input code, which SemRecusa turns into an entry of the
// response's error list. Any route or document built with a key goes through this check first.
void ExigirChaveNFSe(std::string_view chave, bool letras) {
    if (!ChaveNFSeValida(chave, letras))
        throw EFscNFSeValorRecusado(nfse_component::Cod118, TextoChaveInvalida(chave, letras));
}

// Same pattern as ExigirChaveNFSe, for "DPS" plus 42 characters, which makes 45 in all.
void ExigirIdDPS(std::string_view id, bool letras) {
    if (IdDPSValido(id, letras)) return;
    std::string t = "Identificador da DPS inválido: \"" + std::string(id) + "\".";
    if (letras)
        t += " Informe \"DPS\" seguido de 42 caracteres: dígitos, com letras só no CNPJ do emitente.";
    else
        t += " Informe \"DPS\" seguido de 42 dígitos.";
    // The second check with letters allowed tells a malformed identifier from one that is refused
    // only by this environment's schema.
    if (!letras && IdDPSValido(id, true)) t += kSemLetrasNoAmbiente;
    throw EFscNFSeValorRecusado(nfse_component::Cod126, t);
}

// Routes are relative: CriarClienteWebservice appends them to the base address configured for the
// service.
std::string RotaEmitir() { return "/nfse"; }

// The identifier is put in the path without any escaping, so the check has to come before the text
// is joined.
std::string RotaConsultarDPS(std::string_view idDps, bool letras) {
    ExigirIdDPS(idDps, letras);
    return "/dps/" + std::string(idDps);
}

std::string RotaConsultarNFSe(std::string_view chave, bool letras) {
    ExigirChaveNFSe(chave, letras);
    return "/nfse/" + std::string(chave);
}

// The key is checked inside RotaConsultarNFSe, whose path this one extends.
std::string RotaEnviarEvento(std::string_view chave, bool letras) {
    return RotaConsultarNFSe(chave, letras) + "/eventos";
}

// Refusals come in a fixed order: the key first, through RotaEnviarEvento, then the type, then the
// sequence. The type goes into the path as its digits alone and the sequence with three digits, so
// sequence 1 ends the route as "/001".
std::string RotaConsultarEventos(std::string_view chave, TtpEvento tipo, int nSeqEvento, bool letras) {
    std::string r = RotaEnviarEvento(chave, letras);
    // The service answers an event by its type and sequence only: the events route itself
    // takes only the request (POST), and a query by type alone is not one of its routes.
    if (tipo == TtpEvento::teNenhum)
        throw EFscNFSeValorRecusado(nfse_component::Cod153,
                                    "Informe o tipo do evento: a Sefin Nacional consulta um evento pelo tipo e pela "
                                    "sequência.");
    // 999 is the largest sequence that fits the three digits of the route.
    if (nSeqEvento < 1 || nSeqEvento > 999)
        throw EFscNFSeValorRecusado(nfse_component::Cod152, "Sequência do evento deve estar entre 1 e 999.");
    return r + "/" + platform::OnlyNumber(TtpEventoParaCodigo(tipo)) + "/" + platform::Poem_Zeros(nSeqEvento, 3);
}

std::string RotaDistribuicaoChave(std::string_view chave, bool letras) {
    ExigirChaveNFSe(chave, letras);
    return "/NFSe/" + std::string(chave) + "/Eventos";
}

// The CNPJ is optional and becomes a query parameter. NSU 15 with no CNPJ gives "/DFe/15"; with
// one, "?cnpjConsulta=" and the CNPJ follow. An empty CNPJ is skipped, but one that is present and
// malformed refuses the whole query.
std::string RotaDistribuicaoNSU(long long nsu, std::string_view cnpj, bool letras) {
    if (!NSUValido(nsu))
        throw EFscNFSeValorRecusado(nfse_component::Cod150,
                                    "NSU inválido: " + std::to_string(nsu) + ". Informe um número a partir de 0.");
    std::string r = "/DFe/" + std::to_string(nsu);
    if (!cnpj.empty()) {
        if (!CNPJValido(cnpj, letras))
            throw EFscNFSeValorRecusado(
                nfse_component::Cod151,
                "CNPJ inválido para a consulta: \"" + std::string(cnpj) + "\"." +
                    (letras ? " Informe 14 caracteres: 12 dígitos ou letras maiúsculas e 2 dígitos verificadores."
                            : std::string(" Informe 14 dígitos.") + (CNPJValido(cnpj, true) ? kSemLetrasNoAmbiente : "")));
        r += "?cnpjConsulta=" + std::string(cnpj);
    }
    return r;
}

std::string RotaDANFSe(std::string_view chave, bool letras) {
    ExigirChaveNFSe(chave, letras);
    return "/danfse/" + std::string(chave);
}

// Joins the key and the digits of the event type, without the "PRE" that GerarPedRegEvento puts
// before it in the Id attribute. LerEvento relies on the same layout when it takes the type from
// position 50 of an event's id.
std::string IdPedRegEvento(const TDadosPedRegEvento& d) {
    return d.chNFSe + platform::OnlyNumber(TtpEventoParaCodigo(d.tpEvento));
}

// Builds the unsigned request of an event, in a single line. It throws EFscNFSeValorRecusado for a
// key or type that cannot be requested, before any text is written. dhEvento is formatted here, so
// the time zone has to be applied beforehand, as PrepararEnviarEvento does.
std::string GerarPedRegEvento(const TDadosPedRegEvento& d) {
    ExigirChaveNFSe(d.chNFSe, d.cnpjComLetras);
    if (d.tpEvento == TtpEvento::teNenhum)
        throw EFscNFSeValorRecusado(nfse_component::Cod153, "Tipo de evento não informado.");
    switch (d.tpEvento) {
        // Registered by the municipal tax administration, whose agent's CPF and process the
        // service's schema requires: a party of the note cannot ask for them.
        case TtpEvento::teCancelamentoDeferido:
        case TtpEvento::teCancelamentoIndeferido:
        case TtpEvento::teAnulacaoRejeicao:
        case TtpEvento::teCancelamentoPorOficio:
        case TtpEvento::teBloqueioPorOficio:
        case TtpEvento::teDesbloqueioPorOficio:
            throw EFscNFSeValorRecusado(nfse_component::Cod153, "O evento \"" + TtpEventoParaDescricao(d.tpEvento) +
                                                                    "\" é registrado pela administração tributária "
                                                                    "do município e não pode ser pedido pelo emitente.");
        default:
            break;
    }
    // The code serves twice: whole, as the name of the element holding the event's data, and
    // reduced to its digits in the Id.
    std::string codigo = TtpEventoParaCodigo(d.tpEvento);
    // Punctuation is removed so that the length can tell the two kinds of document apart below: a
    // formatted CNPJ of 18 characters loses its four marks and is left with 14, a formatted CPF
    // goes from 14 to 11.
    std::string autor = platform::AsciiUpper(platform::OnlyAlphaNum(d.documentoAutor));

    // The body is assembled in the order the elements appear in the document: xDesc, then cMotivo,
    // xMotivo and, for a substitution, chSubstituta.
    std::string corpo = Elemento("xDesc", DescricaoEvento(d.tpEvento));
    // The reason's text is optional in the substitution and in the rejections: one not given
    // is left out, never written empty (the schema wants 15 to 255 characters when it is there).
    const std::string xMotivo = platform::Trim(d.xMotivo);
    const std::string motivoOpcional = xMotivo.empty() ? std::string() : Elemento("xMotivo", xMotivo);
    // Event types differ in which elements follow xDesc and in how the reason code is written; a
    // type not listed sends xDesc alone.
    switch (d.tpEvento) {
        case TtpEvento::teCancelamento:
        case TtpEvento::teAnaliseParaCancelamento:
            // The reason's text is not optional for these two types, so its element is written
            // whatever it holds and an unsuitable text is left for the schema validation to
            // report.
            corpo += Elemento("cMotivo", std::to_string(d.cMotivo)) + Elemento("xMotivo", d.xMotivo);
            break;
        case TtpEvento::teRejeicaoPrestador:
        case TtpEvento::teRejeicaoTomador:
        case TtpEvento::teRejeicaoIntermediario:
            corpo += Elemento("cMotivo", std::to_string(d.cMotivo)) + motivoOpcional;
            break;
        case TtpEvento::teCancelamentoSubstituicao:
            // The substitution writes its reason code with two digits, so reason 1 is sent as
            // "01", whereas the other types send "1".
            corpo += Elemento("cMotivo", platform::Poem_Zeros(d.cMotivo, 2)) + motivoOpcional +
                     Elemento("chSubstituta", d.chSubstituta);
            break;
        default:
            break;
    }

    std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    x += "<pedRegEvento xmlns=\"" + Escapar(d.nameSpace) + "\" versao=\"" + Escapar(d.versao) + "\">";
    // This Id is what the signature refers to, and infPedReg is the element configured for signing
    // in Configuracao. Changing the prefix or the layout here affects both.
    x += "<infPedReg Id=\"PRE" + IdPedRegEvento(d) + "\">";
    x += Elemento("tpAmb", std::to_string(d.tpAmb));
    x += Elemento("verAplic", d.verAplic);
    x += Elemento("dhEvento", platform::DateTimeToIso8601(d.dhEvento));
    // Fourteen characters or more are sent as a CNPJ, fewer as a CPF. The length is that of the
    // cleaned value, not of what was configured.
    x += Elemento(autor.size() >= 14 ? "CNPJAutor" : "CPFAutor", autor);
    x += Elemento("chNFSe", d.chNFSe);
    x += "<" + codigo + ">" + corpo + "</" + codigo + ">";
    x += "</infPedReg></pedRegEvento>";
    return x;
}

// Packs a document for the JSON body: line breaks dropped, then gzip, then Base64 so the
// compressed bytes can travel as a JSON string. DesempacotarXml undoes the last two steps.
std::string EmpacotarXml(std::string_view xml) {
    std::string t;
    t.reserve(xml.size());
    for (char c : xml)
        if (c != '\r' && c != '\n') t.push_back(c);
    return platform::Base64Encode(platform::GzipCompress(t));
}

// Undoes as many Base64 layers as asked, then inflates. `limite` bounds the inflated size, so a
// small archive cannot expand without end; going over it raises EFscLimiteExcedido, which the
// distribution reader tells apart from other failures.
std::string DesempacotarXml(std::string_view base64, int decodificacoes, std::size_t limite) {
    std::string dados(base64);
    for (int i = 0; i < decodificacoes; ++i) dados = platform::Base64Decode(dados);
    // The bytes 1F 8B open a gzip stream; anything else is read as zlib. The size is tested first
    // because the data may decode to fewer than two bytes.
    if (dados.size() >= 2 && static_cast<unsigned char>(dados[0]) == 0x1f &&
        static_cast<unsigned char>(dados[1]) == 0x8b)
        return platform::GzipDecompress(dados, limite);
    return platform::ZlibInflate(dados, limite);
}

// Gives the text that is parsed, never the one that is stored. Escaped angle brackets inside a
// field, whether escaped once or twice, become square ones, so "&lt;b&gt;" and "&amp;lt;b&amp;gt;"
// both read as "[b]". Callers keep the received text apart, because a signed document altered like
// this would no longer match its signature.
std::string TrocarEscapesPorColchetes(std::string_view xml) {
    std::string r(xml);
    r = platform::ReplaceAll(std::move(r), "&amp;lt;", "[");
    r = platform::ReplaceAll(std::move(r), "&amp;gt;", "]");
    r = platform::ReplaceAll(std::move(r), "&lt;", "[");
    r = platform::ReplaceAll(std::move(r), "&gt;", "]");
    return r;
}

namespace {
// A missing key and a null both give "". A value that is not a string comes back in JSON notation,
// so the number 12 gives "12" and callers need not know whether the service quoted it.
std::string Texto(const nlohmann::json& o, const char* chave) {
    auto it = o.find(chave);
    if (it == o.end() || it->is_null()) return {};
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// Adds the messages under one key to the list, whether the service sent an array or a single
// object. A missing key adds nothing, so it can be tried with several spellings in turn.
void LerMensagens(const nlohmann::json& raiz, const char* chave, std::vector<TMensagemNacional>& lista) {
    auto it = raiz.find(chave);
    if (it == raiz.end()) return;
    auto um = [&](const nlohmann::json& m) {
        if (!m.is_object()) return;
        // The capitalised field names are tried first and the lower-case ones only when they give
        // no code. An entry without a code in either spelling is dropped.
        TMensagemNacional e{Texto(m, "Codigo"), Texto(m, "Descricao"), Texto(m, "Complemento")};
        if (e.Codigo.empty()) e = {Texto(m, "codigo"), Texto(m, "descricao"), Texto(m, "complemento")};
        if (!e.Codigo.empty()) lista.push_back(std::move(e));
    };
    if (it->is_array())
        for (const auto& m : *it) um(m);
    else
        um(*it);
}
}  // namespace

// The replies do not agree on the spelling of these keys, so each one is tried and whatever is
// found is added to the same list. A root that is not an object gives two empty lists.
TMensagensNacionais ExtrairMensagens(const nlohmann::json& raiz) {
    TMensagensNacionais r;
    if (!raiz.is_object()) return r;
    for (const char* k : {"Erros", "erros", "erro"}) LerMensagens(raiz, k, r.Erros);
    for (const char* k : {"Alertas", "alertas"}) LerMensagens(raiz, k, r.Alertas);
    return r;
}

// Parses without throwing: text that is not JSON simply has no messages. Callers that must tell
// such a reply from an error-free one use LerJson instead.
TMensagensNacionais ExtrairMensagens(std::string_view json) {
    auto raiz = nlohmann::json::parse(json, nullptr, false);
    if (raiz.is_discarded()) return {};
    return ExtrairMensagens(raiz);
}

// Lets a PDF or a JSON text through untouched and wraps anything else in an envelope like the
// service's own. An HTML page from a proxy thus becomes a reply with one error E9999 and the page
// as its description, which the JSON readers can handle and ClassificarResultado recognises as no
// answer from the service.
std::string TratarRespostaNaoJson(std::string_view resposta) {
    if (resposta.find("%PDF-") != std::string_view::npos) return std::string(resposta);
    std::string t = platform::Trim(resposta);
    // Only the first and last characters are looked at. A text that passes here but is malformed
    // inside is refused later by LerJson.
    if (!t.empty() && ((t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']')))
        return std::string(resposta);
    nlohmann::json j = {{"tipoAmbiente", ""}, {"versaoAplicativo", ""}, {"dataHoraProcessamento", ""},
                        {"idDps", ""},        {"chaveAcesso", ""},      {"nfseXmlGZipB64", ""}};
    j["erros"] = nlohmann::json::array(
        {{{"mensagem", ""}, {"codigo", "E9999"}, {"descricao", std::string(resposta)}, {"complemento", ""}}});
    // The reply may hold bytes that are not valid UTF-8, for which dump would throw by default;
    // here they are replaced instead, so the error still reaches the user.
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Stricter than the test in TratarRespostaNaoJson: only blanks may come before the marker. It
// decides what is saved as a PDF, so a text that merely mentions "%PDF-" further on does not
// count.
bool EhPdf(std::string_view resposta) {
    std::size_t i = 0;
    while (i < resposta.size() &&
           (resposta[i] == ' ' || resposta[i] == '\t' || resposta[i] == '\r' || resposta[i] == '\n'))
        ++i;
    return resposta.substr(i, 5) == "%PDF-";
}

std::string FormatarCodigoServicoParam(std::string_view codigoServico) {
    const std::string d = platform::OnlyNumber(codigoServico);
    std::string r;
    const std::size_t grupos[] = {2, 2, 2, 3};
    std::size_t pos = 0;
    for (std::size_t g : grupos) {
        if (pos >= d.size()) break;
        if (!r.empty()) r += '.';
        r += d.substr(pos, g);
        pos += g;
    }
    return r;
}

std::string RotaConsultarParametros(int codigoMunicipio, TParamMunic tipo, std::string_view codigoServico,
                                    platform::TDateTime competencia, std::string_view numeroBeneficio) {
    // The limits are simply those of a seven-digit number with no leading zero; whether the
    // municipality exists is left to the service.
    if (codigoMunicipio < 1000000 || codigoMunicipio > 9999999)
        throw EFscNFSeValorRecusado(nfse_component::Cod155,
                                    "Código do município inválido: " + std::to_string(codigoMunicipio) +
                                        ". Informe os 7 dígitos do código IBGE.");
    // The code is formatted for every kind of query, but only the rate, the rate history and the
    // special regimes put it in the route.
    const std::string codigo = FormatarCodigoServicoParam(codigoServico);
    // The competence as the service's routes declare it: a date-time at midnight.
    const std::string data = platform::FormatDateTime("yyyy-mm-dd", competencia) + "T00:00:00";
    std::string r = "/parametrizacao/" + std::to_string(codigoMunicipio);
    switch (tipo) {
        case TParamMunic::pmAliquota:
            return r + "/" + codigo + "/" + data + "/aliquota";
        case TParamMunic::pmHistoricoAliquota:
            return r + "/" + codigo + "/historicoaliquotas";
        case TParamMunic::pmConvenio:
            return r + "/convenio";
        case TParamMunic::pmRegimesEspeciais:
            return r + "/" + codigo + "/" + data + "/regimes_especiais";
        case TParamMunic::pmRetencoes:
            return r + "/" + data + "/retencoes";
        case TParamMunic::pmBeneficios: {
            // The benefit number is the only free text that goes into these paths, hence the
            // demand for digits alone. Blanks around it are tolerated, blanks or punctuation
            // inside are not.
            const std::string b = platform::Trim(numeroBeneficio);
            if (b.empty() || platform::OnlyNumber(b) != b)
                throw EFscNFSeValorRecusado(
                    nfse_component::Cod156,
                    "Número do benefício inválido: \"" + std::string(numeroBeneficio) + "\". Informe somente dígitos.");
            return r + "/" + b + "/" + data + "/beneficio";
        }
    }
    // Reached only by a value that no case names, as each case returns or throws.
    return {};
}

// ---------------------------------------------------------------------------
// The REST client

using namespace nfse_component;

TFscNFSeXWebservicePadraoNacional::TFscNFSeXWebservicePadraoNacional(TFscNFSeX& componente, TMetodo metodo,
                                                                     std::string url, std::string metodoHttp,
                                                                     std::string mimeType)
    : TFscNFSeXWebserviceRest(componente, metodo, std::move(url), std::move(metodoHttp), std::move(mimeType)) {}

// The base class handles the reply first and only what remains is wrapped, so the provider's
// readers get JSON, a PDF or an empty text.
std::string TFscNFSeXWebservicePadraoNacional::TratarResposta(const std::string& retorno) {
    const std::string texto = TFscNFSeXWebserviceRest::TratarResposta(retorno);
    // An empty reply stays empty: the provider reports it as X201.
    if (texto.empty()) return texto;
    return TratarRespostaNaoJson(texto);
}

// The single way out for all the operations of this client. It returns the reply, or "" for a
// reply without a body, and lets every other failure through to the caller.
std::string TFscNFSeXWebservicePadraoNacional::Enviar(const std::string& msg) {
    MsgOrig = msg;
    try {
        return Executar("", msg, {}, {});
    } catch (...) {
        // A reply with a status and no body reached us: it is an empty reply for the
        // provider to report (X201), not a failure of the connection.
        if (TransmissaoIniciada && !NaoEnviado && HttpStatus != 0 && Retorno.empty()) return {};
        throw;
    }
}

// This method and the ones below differ in name only: what sets the operations apart, the route
// and the HTTP method, was given to the client when it was created. The first argument is not
// used.
std::string TFscNFSeXWebservicePadraoNacional::ConsultarNFSePorRps(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::ConsultarNFSePorChave(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::GerarNFSe(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::EnviarEvento(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::ConsultarEvento(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::ConsultarDFe(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::ConsultarParam(const std::string&, const std::string& msg) {
    return Enviar(msg);
}
std::string TFscNFSeXWebservicePadraoNacional::ObterDANFSE(const std::string&, const std::string& msg) {
    return Enviar(msg);
}

// Codes that begin with "X" are the component's own and E9999 is the one TratarRespostaNaoJson
// makes up, so neither shows that the service itself spoke. One error with any other code is
// enough.
bool TemErroDoServico(const TNFSeWebserviceResponse& r) {
    for (const auto& e : r.Erros)
        if (!e->Codigo.empty() && e->Codigo[0] != 'X' && e->Codigo != "E9999") return true;
    return false;
}

// True only when the service itself says that what was asked for does not exist. The conditions
// add up, and any doubt gives false, because a wrong "not found" could lead a caller to take a
// note as never issued.
bool NaoEncontradoNoServico(const TNFSeWebserviceResponse& r) {
    if (r.HttpStatus != 404 || r.EstadoEnvio != TEstadoEnvio::eeRespondido) return false;
    // An entry for a communication failure, an empty reply or a reply without its document means
    // that the answer is not complete enough to conclude anything.
    if (r.Erros.TemCodigo(Cod999) || r.Erros.TemCodigo(Cod201) || r.Erros.TemCodigo(Cod203)) return false;
    if (!TemErroDoServico(r)) return false;
    // Every error is one of the service's messages ("E" and four digits) and none says the
    // route itself is unknown (E1404): a gateway's or a wrong address's 404 says nothing of
    // what was asked for.
    for (const auto& e : r.Erros) {
        const std::string& c = e->Codigo;
        const bool doServico = c.size() == 5 && c[0] == 'E' &&
                               std::all_of(c.begin() + 1, c.end(), [](char d) { return d >= '0' && d <= '9'; });
        if (!doServico || c == "E1404") return false;
    }
    // The answer comes in the service's own envelope, with the time it was processed.
    const auto j = nlohmann::json::parse(r.ArquivoRetorno, nullptr, false);
    if (!j.is_object()) return false;
    // Both spellings are accepted, since the distribution route writes its keys with a capital
    // letter.
    for (const char* chave : {"dataHoraProcessamento", "DataHoraProcessamento"})
        if (j.contains(chave) && j[chave].is_string()) return true;
    return false;
}

// ---------------------------------------------------------------------------
// The provider

namespace {

using nlohmann::json;

// For replies that must be JSON: here invalid text is an exception, not an empty value.
json LerJson(const std::string& texto) {
    json j = json::parse(texto, nullptr, false);
    if (j.is_discarded()) throw platform::EFscDFeException("a resposta do WebService não é um JSON válido.");
    return j;
}

// A JSON value as text: strings as they are, other values in JSON notation, missing or null "".
std::string TextoJson(const json& o, const char* chave) {
    // Accepts any JSON value as the container, so an array item that is not an object reads as
    // having no fields.
    if (!o.is_object()) return {};
    return Texto(o, chave);
}

// Zero stands for no date, both when the field is missing and when its text cannot be read as one.
platform::TDateTime DataHoraJson(const json& o, const char* chave) {
    const std::string t = TextoJson(o, chave);
    if (t.empty()) return 0;
    return platform::Iso8601ToDateTime(t).value_or(0);
}

// A declaration that does not state UTF-8 is replaced, not kept beside the new one, because a
// document can have only one.
std::string ComDeclaracaoUtf8(const std::string& xml) {
    if (DeclaraUtf8(xml)) return xml;
    return std::string(DeclaracaoUtf8) + RemoverDeclaracaoXml(xml);
}

// Line breaks go wherever they are, inside a field's text too. A break that has to survive must
// already have been written as the layout's line-break marker.
std::string SemQuebras(const std::string& xml) {
    std::string r;
    r.reserve(xml.size());
    for (char c : xml)
        if (c != '\r' && c != '\n') r.push_back(c);
    return r;
}

// Takes a null node and gives null back, which lets lookups be chained: if any step of the path is
// missing, the result of the whole chain is null and one test at the end is enough.
const TFscXmlNode* Filho(const TFscXmlNode* no, std::string_view nome) {
    return no ? no->Filhos().LocalizarPorNome(nome) : nullptr;
}

// A missing element and an empty one both give "", trimmed; callers that care about the difference
// need Filho.
std::string ConteudoFilho(const TFscXmlNode* no, std::string_view nome) {
    const TFscXmlNode* f = Filho(no, nome);
    return f ? platform::Trim(f->Conteudo()) : std::string();
}

std::string Atributo(const TFscXmlNode* no, std::string_view nome) {
    if (!no) return {};
    const auto* a = no->Atributos().LocalizarPorNome(nome);
    return a ? a->Conteudo() : std::string();
}

// The infDPS of the DPS an NFS-e embeds (or of a bare DPS).
const TFscXmlNode* InfDPSDe(const TFscXmlNode* raiz) {
    // A bare DPS has infDPS directly under the root; in an NFS-e the path is infNFSe, DPS, infDPS.
    if (!raiz) return nullptr;
    if (raiz->NomeLocal() == "DPS") return Filho(raiz, "infDPS");
    return Filho(Filho(Filho(raiz, "infNFSe"), "DPS"), "infDPS");
}

// After the request was sent, a reply the service did not answer with its own errors
// (a page of a proxy, an empty or unreadable body, an HTTP error status) or a server
// error says nothing about what became of the request: it is a communication outcome,
// never a rejection. The response shows it as eeEnviado and with an X999 entry, so the
// note stays in transmission and is queried before anything is sent again.
void ClassificarResultado(TNFSeWebserviceResponse& r) {
    // Here only issuing and sending an event use POST. They change something at the service, so
    // the message for them warns against simply sending again.
    const bool pedidoEnviado = r.MetodoHttp == "POST";
    // Nothing to reclassify when no reply arrived, or when the reader already marked the answer as
    // definitive, as happens for a 404 that means the note has no such event.
    if (r.EstadoEnvio != TEstadoEnvio::eeRespondido || r.RespostaDefinitiva) return;
    // X214 is the service's own "not found" for a DANFSe, X215 its answer to a parameter query.
    const bool servico = TemErroDoServico(r) || r.Erros.TemCodigo(Cod214) || r.Erros.TemCodigo(Cod215);
    const bool semResposta = r.Erros.TemCodigo("E9999") || r.Erros.TemCodigo(Cod201) || r.Erros.TemCodigo(Cod203) ||
                             r.Erros.TemCodigo(Cod211) || r.Erros.TemCodigo(Cod999);
    // Some cases: status 502 is a communication outcome even with errors of the service in the
    // body; status 400 with a service error remains a rejection; status 400 with a page wrapped as
    // E9999, or status 200 with an empty reply, is again a communication outcome.
    const bool comunicacao = r.HttpStatus >= 500 || (!servico && (r.HttpStatus >= 400 || semResposta));
    if (!comunicacao) return;
    r.EstadoEnvio = TEstadoEnvio::eeEnviado;
    // An X999 entry added by an earlier step is kept as it is, so the failure is reported only
    // once.
    if (!r.Erros.TemCodigo(Cod999)) {
        std::string motivo = r.HttpStatus >= 400
                                 ? "o WebService respondeu com o status HTTP " + std::to_string(r.HttpStatus)
                                 : std::string("o WebService não deu uma resposta válida");
        r.Erros.Adicionar(Cod999,
                          std::string(Desc999) + motivo +
                              (pedidoEnviado ? "; o pedido pode ter sido recebido, consulte antes de enviar de novo."
                                             : "; repita a consulta mais tarde."));
    }
    r.Sucesso = false;
}

struct TRegimeNacional {
    TnfseRegimeEspecialTributacao valor;
    const char* descricao;
};
const TRegimeNacional kDescricoesRegime[] = {
    {TnfseRegimeEspecialTributacao::retNenhum, "0 - Nenhum"},
    {TnfseRegimeEspecialTributacao::retCooperativa, "1 - Cooperativa"},
    {TnfseRegimeEspecialTributacao::retEstimativa, "2 - Estimativa"},
    {TnfseRegimeEspecialTributacao::retMicroempresaMunicipal, "3 - Microempresa Municipal"},
    {TnfseRegimeEspecialTributacao::retNotarioRegistrador, "4 - Notário ou Registrador"},
    {TnfseRegimeEspecialTributacao::retISSQNAutonomos, "5 - Profissional Autônomo"},
    {TnfseRegimeEspecialTributacao::retSociedadeProfissionais, "6 - Sociedade de Profissionais"},
    {TnfseRegimeEspecialTributacao::retOutros, "9 - Outros"},
};

// Formats a date of the parameter replies for display: "2026-01-01T00:00:00" becomes "01/01/2026",
// and the same day at half past twelve becomes "01/01/2026 12:30:00". A text that is not a date,
// or is empty, is returned as received, so nothing the service said is lost.
std::string DataParametro(const std::string& texto) {
    auto d = platform::Iso8601ToDateTime(texto);
    if (!d || *d == 0) return texto;
    // The whole part of the value counts days and the fraction is the time of day. A fraction
    // under 1e-9 of a day, less than a tenth of a millisecond, is rounding noise and counts as
    // midnight.
    const double fracao = *d - static_cast<double>(static_cast<long long>(*d));
    if (fracao < 1e-9) return platform::FormatDateTime("dd/mm/yyyy", *d);
    return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", *d);
}

// Adds two lines for each period of validity. An object with no "historico" array adds none, so
// callers need not check for it.
void Historico(const json& o, std::vector<std::string>& linhas) {
    auto it = o.find("historico");
    if (it == o.end() || !it->is_array()) return;
    for (const auto& h : *it) {
        linhas.push_back("Data Inicial: " + DataParametro(TextoJson(h, "dataInicioVigencia")));
        linhas.push_back("Data Final: " + DataParametro(TextoJson(h, "dataFimVigencia")));
    }
}

// The query by type and sequence sends its archive Base64-encoded twice; an archive that
// is already compressed after one decoding is read as it is instead of failing.
bool CompactadoAposUmaDecodificacao(const std::string& base64) {
    // Eight Base64 characters decode to six bytes, enough to see the signature without decoding
    // the whole archive. An archive encoded twice shows Base64 text at this point, such as "H4sI"
    // for gzip, and not the signature itself.
    std::string d;
    try {
        d = platform::Base64Decode(base64.substr(0, 8));
    } catch (const std::exception&) {
        // Text that cannot be decoded counts as not compressed; the full decoding that follows
        // reports the failure.
        return false;
    }
    if (d.size() < 2) return false;
    const auto b0 = static_cast<unsigned char>(d[0]), b1 = static_cast<unsigned char>(d[1]);
    // The first pair is the gzip signature; the others are the usual two-byte headers of a zlib
    // stream at its different compression levels.
    return (b0 == 0x1f && b1 == 0x8b) || (b0 == 0x78 && (b1 == 0x01 || b1 == 0x5e || b1 == 0x9c || b1 == 0xda));
}

// Returns a pointer into the given JSON, or null when the key is missing or holds another kind of
// value. The pointer is good only while that JSON exists and is not changed.
const json* Objeto(const json& o, const char* chave) {
    auto it = o.find(chave);
    return it != o.end() && it->is_object() ? &*it : nullptr;
}
const json* Lista(const json& o, const char* chave) {
    auto it = o.find(chave);
    return it != o.end() && it->is_array() ? &*it : nullptr;
}

}  // namespace

void TFscNFSeProviderPadraoNacional::Configuracao() {
    // The base settings come first, as everything below replaces part of them.
    TFscNFSeProviderProprio::Configuracao();
    const std::string versao = TVersaoNFSeParaCodigo(Componente().Configuracoes().Geral().Versao());

    auto& g = ConfigGeral();
    g.Layout = TLayout::loPadraoNacional;
    g.QuebradeLinha = std::string(kQuebraLinhaNacional);
    g.ModoEnvio = TmodoEnvio::meUnitario;
    g.ConsultaLote = false;
    g.FormatoArqEnvio = g.FormatoArqRetorno = g.FormatoArqEnvioSoap = g.FormatoArqRetornoSoap = 1;
    // Services are numbered from 1 while the list is indexed from 0, so service 3 is switched on
    // at index 2.
    for (int servico : {3, 6, 14, 15, 16, 17, 20, 22}) g.ServicosDisponibilizados[servico - 1] = true;
    g.Particularidades[2] = true;

    auto& ws = ConfigWebServices();
    ws.VersaoDados = versao;
    ws.VersaoAtrib = versao;
    ws.AtribVerLote = "versao";

    DefinirXmlNameSpace(std::string(kNameSpaceNacional));

    auto& m = ConfigMsgDados();
    m.UsarNumLoteConsLote = false;
    m.DadosCabecalho = GerarCabecalho("");
    // These names tell the shared code which element is signed and which one is the document
    // around it. They have to match what the writer and GerarPedRegEvento produce.
    m.XmlRps.InfElemento = "infDPS";
    m.XmlRps.DocElemento = "DPS";
    m.EnviarEvento.InfElemento = "infPedReg";
    m.EnviarEvento.DocElemento = "pedRegEvento";

    // The DPS is signed when a note is issued singly, the mode chosen above, and the event request
    // is signed as well. PrepararEmitir reads the first flag.
    ConfigAssinar().RpsGerarNFSe = true;
    ConfigAssinar().EnviarEvento = true;

    DefinirSchemas("***");
    auto& sc = ConfigSchemas();
    // The schema files carry the layout version in their names: version 1.01 gives
    // "DPS_v1.01.xsd". A new version therefore needs its files in the schema folder, not a change
    // here.
    const std::string dps = "DPS_v" + versao + ".xsd";
    sc.GerarNFSe = dps;
    sc.ConsultarNFSe = dps;
    sc.ConsultarNFSeRps = dps;
    sc.ConsultarEvento = dps;
    sc.EnviarEvento = "pedRegEvento_v" + versao + ".xsd";
}

std::unique_ptr<TNFSeWClass> TFscNFSeProviderPadraoNacional::CriarGeradorXml(TNFSe& nota) {
    // The writer holds a pointer to the note, not a copy, so the note has to outlive it. It also
    // shares ownership of this provider, which has to be managed by a shared pointer.
    auto g = std::make_unique<TNFSeW_PadraoNacional>(shared_from_this());
    g->NFSe = &nota;
    const auto& ws = ConfigWebServices();
    // The technical-note version is configured separately for each environment; when it is left
    // blank, each environment has its own default.
    g->VersaoNTProducao = ws.Producao.VersaoNT.empty() ? std::string("0") : ws.Producao.VersaoNT;
    g->VersaoNTHomologacao = ws.Homologacao.VersaoNT.empty() ? std::string("009.1.01") : ws.Homologacao.VersaoNT;
    g->NameSpace = NameSpacePadrao.empty() ? std::string(kNameSpaceNacional) : NameSpacePadrao;
    g->Identificador = ConfigGeral().Identificador;
    g->QuebraLinhaProvedor = ConfigGeral().QuebradeLinha;
    // The writer gets the same answer the routes and the event request use, so one document does
    // not accept a CNPJ that another refuses.
    g->CNPJComLetras = CNPJComLetrasAceito();
    return g;
}

std::unique_ptr<TNFSeRClass> TFscNFSeProviderPadraoNacional::CriarLeitorXml(TNFSe& nota) {
    auto l = std::make_unique<TNFSeR_PadraoNacional>(shared_from_this());
    l->NFSe = &nota;
    return l;
}

// Rota and MetodoHTTP are read here and fixed in the client. AjustarMensagemEnvio or
// DefinirConsulta therefore has to have run for the current operation; otherwise the client would
// go to the route of the previous one.
std::unique_ptr<TFscNFSeXWebservice> TFscNFSeProviderPadraoNacional::CriarClienteWebservice(TMetodo metodo) {
    const std::string url = ObterUrlServico(metodo);
    if (platform::Trim(url).empty()) {
        // Code 1 is production; any other code gets the message for the test environment.
        if (Componente().AmbienteCodigo() == 1)
            throw platform::EFscDFeException(
                "Não informado a URL de Produção, favor entrar em contato com a Prefeitura ou Provedor.");
        throw platform::EFscDFeException(
            "Não informado a URL de Homologação, favor entrar em contato com a Prefeitura ou Provedor.");
    }
    return std::make_unique<TFscNFSeXWebservicePadraoNacional>(Componente(), metodo, url + Rota, MetodoHTTP,
                                                               "application/json");
}

void TFscNFSeProviderPadraoNacional::ValidarSchema(TNFSeWebserviceResponse& resposta, TMetodo metodo) {
    // Only issuing and sending an event carry an XML document. For the queries ArquivoEnvio holds
    // a route, which no schema could validate.
    if (metodo != TMetodo::tmGerar && metodo != TMetodo::tmEnviarEvento) return;
    // Marks where this validation's errors begin, so entries that were already in the list are not
    // rewritten.
    const int antes = resposta.Erros.Count();
    TFscNFSeProviderProprio::ValidarSchema(resposta, metodo);
    // The user reads the field by its Portuguese name; the schema's own text stays as detail.
    for (int i = antes; i < resposta.Erros.Count(); ++i) {
        auto& e = resposta.Erros.Items(i);
        // Only an entry with the schema code and the standard opening text is reworded, since that
        // opening is what gets cut off to leave the validator's own message.
        if (e.Codigo != Cod800 || e.Descricao.rfind(Desc800, 0) != 0) continue;
        const std::string detalhe = e.Descricao.substr(Desc800.size());
        e.Descricao = TextoDoErroDeSchema(detalhe);
        e.Complemento = detalhe;
    }
}

std::string TextoDoErroDeSchema(std::string_view erro) {
    // libxml2 names the element as "Element '{namespace}name'" or "Element 'name'", and the
    // value refused as "The value 'x'".
    std::string campo, valor;
    // Example: "Element '{ns}CNPJ': The value '123' is not accepted" gives the field "CNPJ" and
    // the value "123". The offsets 9 here and 11 below are the lengths of the two texts searched
    // for, quote included.
    if (auto p = erro.find("Element '"); p != std::string_view::npos) {
        p += 9;
        const auto f = erro.find('\'', p);
        std::string_view nome = erro.substr(p, f == std::string_view::npos ? std::string_view::npos : f - p);
        // Drops the namespace, which ends at the last closing brace; a name without one is kept
        // whole.
        if (const auto ch = nome.rfind('}'); ch != std::string_view::npos) nome.remove_prefix(ch + 1);
        campo = std::string(nome);
    }
    if (auto p = erro.find("The value '"); p != std::string_view::npos) {
        p += 11;
        const auto f = erro.find('\'', p);
        // A value whose closing quote is missing is left out, and the message then says only that
        // the field is outside what is accepted.
        if (f != std::string_view::npos) valor = std::string(erro.substr(p, f - p));
    }
    if (campo.empty()) return std::string(Desc800) + "o documento tem um valor que a Sefin Nacional não aceita.";
    const std::string nome = nfse_model::NomeDoCampoSefin(campo);
    // A field with a known Portuguese name shows it with the tag in brackets; an unknown one shows
    // the tag alone.
    std::string t = std::string(Desc800) + "o campo " + (nome.empty() ? campo : nome + " (" + campo + ")");
    t += valor.empty() ? " está fora do que a Sefin Nacional aceita." : " tem um valor que a Sefin Nacional não aceita: \"" + valor + "\".";
    return t + " Confira o campo e transmita de novo.";
}

// For the two operations that send a document, sets the route and wraps the packed XML in the JSON
// field the service expects. Queries come back unchanged, as DefinirConsulta has already set their
// route.
std::string TFscNFSeProviderPadraoNacional::AjustarMensagemEnvio(const std::string& mensagem, TMetodo metodo) {
    if (metodo == TMetodo::tmGerar) {
        Rota = RotaEmitir();
        MetodoHTTP = "POST";
        return json{{"dpsXmlGZipB64", EmpacotarXml(mensagem)}}.dump();
    }
    if (metodo == TMetodo::tmEnviarEvento) {
        // The key comes from ChaveEvento, which PrepararEnviarEvento stores, because by now only
        // the text of the request is at hand. The route checks it again.
        Rota = RotaEnviarEvento(ChaveEvento, CNPJComLetrasAceito());
        MetodoHTTP = "POST";
        return json{{"pedidoRegistroEventoXmlGZipB64", EmpacotarXml(mensagem)}}.dump();
    }
    return mensagem;
}

void TFscNFSeProviderPadraoNacional::ClassificarRetorno(TNFSeWebserviceResponse& r) {
    // A refused or unanswered event request cancels nothing.
    if (!r.Sucesso && dynamic_cast<TNFSeEnviarEventoResponse*>(&r)) {
        r.Cancelada = false;
        r.DescSituacao.clear();
    }
    // Comes last because it weighs the errors and flags left by the reader of the reply, and may
    // turn Sucesso off.
    ClassificarResultado(r);
}

// Each environment has its own schema folder, so the same note may be accepted in one and refused
// in the other.
std::string TFscNFSeProviderPadraoNacional::ObterPathSchemas() {
    return TFscNFSeProviderProprio::ObterPathSchemas() +
           (Componente().AmbienteCodigo() == 1 ? "Producao" : "Homologacao");
}

// Decides whether a CNPJ may contain letters by reading the simple types of the environment's own
// schema, so replacing the schema files changes the rule without touching the code. When the
// schema gives no answer, production refuses letters and the other environment accepts them.
bool TFscNFSeProviderPadraoNacional::CNPJComLetrasAceito() {
    auto& cfg = Componente().Configuracoes();
    const std::string pasta = cfg.Geral().MontarPathSchema ? ObterPathSchemas() : cfg.Arquivos().PathSchemas();
    const std::string versao = ConfigWebServices().VersaoAtrib.empty() ? std::string("1.01")
                                                                       : ConfigWebServices().VersaoAtrib;
    if (auto r = nfse_model::EsquemaAceitaCNPJComLetras(platform::PathWithDelim(pasta) + "tiposSimples_v" + versao +
                                                        ".xsd"))
        return *r;
    return Componente().AmbienteCodigo() != 1;
}

std::string TFscNFSeProviderPadraoNacional::RegimeEspecialTributacaoToStr(TnfseRegimeEspecialTributacao v) {
    return national::RegimeEspecialTributacaoToStr(v);
}

TnfseRegimeEspecialTributacao TFscNFSeProviderPadraoNacional::StrToRegimeEspecialTributacao(bool& ok,
                                                                                            std::string_view codigo) {
    return national::StrToRegimeEspecialTributacao(ok, codigo);
}

std::string TFscNFSeProviderPadraoNacional::RegimeEspecialTributacaoDescricao(TnfseRegimeEspecialTributacao v) {
    // A regime outside the table gives an empty description.
    for (const auto& r : kDescricoesRegime)
        if (r.valor == v) return r.descricao;
    return {};
}

void TFscNFSeProviderPadraoNacional::ProcessarMensagensErros(TNFSeWebserviceResponse& r, const json& raiz) {
    // Adds to the response's lists without clearing them and does not touch Sucesso; callers work
    // that out from the errors afterwards. Alerts never make a reply a failure.
    const TMensagensNacionais m = ExtrairMensagens(raiz);
    for (const auto& e : m.Erros) r.Erros.Adicionar(e.Codigo, e.Descricao, e.Complemento);
    for (const auto& a : m.Alertas) r.Alertas.Adicionar(a.Codigo, a.Descricao, a.Complemento);
}

// `recebido` is the text as it came and `lido` the same text with escaped brackets replaced. The
// note's fields are read from the second, and the first becomes its stored XML. It is set before
// saving so that the file, too, gets the signed text.
TNotaFiscal& TFscNFSeProviderPadraoNacional::ReceberNFSe(const std::string& recebido, const std::string& lido,
                                                         TNotaFiscal* nota) {
    TNotaFiscal& n = CarregarXmlNota(nota, lido);
    // The note keeps, saves and sends on the NFS-e exactly as the service signed it.
    n.XmlNfse = recebido;
    SalvarXmlNfse(n);
    return n;
}

// --- issue ----------------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararEmitir(TNFSeEmiteResponse& r) {
    auto& notas = Componente().NotasFiscais();
    const int n = notas.Count();
    // Both limits are checked before returning, and with any error no document is generated.
    if (n == 0) r.Erros.Adicionar(Cod002, Desc002);
    if (n > r.MaxRps)
        r.Erros.Adicionar(Cod003, "Conjunto de DPS transmitidos (máximo de " + std::to_string(r.MaxRps) +
                                      " DPS) excedido. Quantidade atual: " + std::to_string(n));
    if (r.Erros.Count() > 0) return;

    // Names the attribute that the signature refers to; without the URI setting it falls back to
    // "ID".
    const std::string nomeId = ConfigAssinar().IncluirURI ? ConfigGeral().Identificador : std::string("ID");
    const bool lote = r.ModoEnvio == TmodoEnvio::meLoteAssincrono || r.ModoEnvio == TmodoEnvio::meLoteSincrono;
    const bool unitario = r.ModoEnvio == TmodoEnvio::meAutomatico || r.ModoEnvio == TmodoEnvio::meUnitario;
    // Each group of sending modes has its own signing flag, so a note can be signed when sent
    // alone and left unsigned in a batch, or the reverse.
    const bool assinar = (ConfigAssinar().Rps && lote) || (ConfigAssinar().RpsGerarNFSe && unitario);
    std::string juntos;
    // Notes are handled one after the other and the first failure ends the step; the notes before
    // it have already had their XML generated and saved.
    for (auto& nota : notas) {
        std::unique_ptr<nfse_model::TNFSeWClass> gerador;
        try {
            bool ok = false;
            gerador = GerarDocumento(nota->NFSe, ok);
            nota->Alertas = platform::FscStr(gerador->AlertasTexto());
        } catch (...) {
            // The writer refuses a note that breaks a rule of the layout: nothing is sent.
            Componente().DefinirStatus(0);
            // The status is reset before the exception goes on, so the component is not left
            // showing that it is still working.
            throw;
        }
        std::string xml;
        // The DPS is signed in the writer's own tree where that gives the text the text
        // route gives (the usual case), without writing the text and reading it back.
        if (assinar && gerador->TextoGerado().empty()) {
            try {
                // When this returns false, `xml` is still empty and the text route below does the
                // signing.
                if (Componente().SSL().AssinarDocumento(gerador->Documento().Handle(), "DPS", "infDPS", nomeId, xml))
                    r.ArquivoEnvio = xml;
            } catch (const std::exception& e) {
                // The unsigned text is kept on the note, so the document that could not be signed
                // can still be looked at.
                nota->XmlRps = TextoDoGerador(*gerador);
                r.Erros.Adicionar(Cod801, std::string(Desc801) + e.what());
                return;
            }
        }
        if (xml.empty()) {
            nota->XmlRps = TextoDoGerador(*gerador);
            // The declaration and the removal of line breaks have to come before the signature:
            // changing the text afterwards could invalidate it.
            xml = SemQuebras(ComDeclaracaoUtf8(nota->XmlRps));
            if (assinar) {
                try {
                    xml = Componente().SSL().Assinar(xml, "DPS", "infDPS", "", "", "", nomeId, "");
                } catch (const std::exception& e) {
                    r.Erros.Adicionar(Cod801, std::string(Desc801) + e.what());
                    return;
                }
                r.ArquivoEnvio = xml;
            }
        }
        nota->XmlRps = xml;
        SalvarXmlRps(*nota);
        juntos += xml;
    }
    // Replaces the single documents stored in the loop with the text of all notes together; for
    // one note the two are the same.
    r.ArquivoEnvio = juntos;
}

void TFscNFSeProviderPadraoNacional::TratarRetornoEmitir(TNFSeEmiteResponse& r) {
    // An empty body has to be caught before parsing, as it is not valid JSON either and would show
    // up as a less precise error.
    if (r.ArquivoRetorno.empty()) {
        r.Erros.Adicionar(Cod201, Desc201);
        return;
    }
    const json j = LerJson(r.ArquivoRetorno);
    ProcessarMensagensErros(r, j);
    r.Sucesso = r.Erros.Count() == 0;
    r.Data = DataHoraJson(j, "dataHoraProcessamento");
    // The identifier is looked up in two spellings, as the envelope made by TratarRespostaNaoJson
    // and the service's reply need not agree.
    r.idNota = TextoJson(j, "idDPS");
    if (r.idNota.empty()) r.idNota = TextoJson(j, "idDps");
    r.ChaveAcesso = TextoJson(j, "chaveAcesso");

    const std::string xml = TextoJson(j, "nfseXmlGZipB64");
    if (!xml.empty()) {
        // A value that already is XML text is taken as it is.
        const std::string recebido = xml.find('<') == std::string::npos ? DesempacotarXml(xml) : xml;
        if (platform::Trim(recebido).empty()) {
            r.Erros.Adicionar(Cod203, Desc203);
        } else {
            const std::string lido = TrocarEscapesPorColchetes(recebido);
            TFscXmlDocument doc;
            doc.CarregarDeTexto(lido);
            const TFscXmlNode* raiz = doc.Raiz();
            const TFscXmlNode* inf = Filho(raiz, "infNFSe");
            // Without this test a different document inside the envelope would be loaded into a
            // note as if it were authorised.
            if (!raiz || raiz->NomeLocal() != "NFSe" || !inf)
                throw platform::EFscDFeException("o XML retornado não é uma NFS-e.");
            r.ChaveNFSe = ExtrairChaveDoId(Atributo(inf, "Id"));
            r.NumeroNota = ConteudoFilho(inf, "nNFSe");
            // The processing time in the signed document replaces the envelope's, but only when it
            // can be read.
            if (auto d = platform::Iso8601ToDateTime(ConteudoFilho(inf, "dhProc"))) r.Data = *d;
            const std::string nDPS = ConteudoFilho(InfDPSDe(raiz), "nDPS");
            r.ArquivoRetorno = recebido;
            // The DPS number inside the NFS-e ties the reply to the note that was sent. It is read
            // from the document itself, not assumed from the order of sending.
            TNotaFiscal& nota = ReceberNFSe(recebido, lido, Componente().NotasFiscais().LocalizarPorNumeroRps(nDPS));
            r.NomeArqNFSe = nota.NomeArq;
        }
    } else if (r.Erros.Count() == 0) {
        // No error and no NFS-e: nothing says the note was authorised.
        r.Erros.Adicionar(Cod203, Desc203);
    }
}

// A query has no body, so its route is also recorded as what was sent. The route arrives already
// built: if building it throws, the previous route and method stay as they were.
void TFscNFSeProviderPadraoNacional::DefinirConsulta(TNFSeWebserviceResponse& r, std::string rota) {
    Rota = std::move(rota);
    MetodoHTTP = "GET";
    r.ArquivoEnvio = Rota;
}

// --- DPS query --------------------------------------------------------------------

namespace {
// Builds a request; a value refused on the way is the error of its input code, and nothing
// is sent. False when refused.
template <class F>
bool SemRecusa(TNFSeWebserviceResponse& r, F&& montar) {
    try {
        montar();
        return true;
    } catch (const EFscNFSeValorRecusado& e) {
        r.Erros.Adicionar(e.Codigo, e.what());
        return false;
    }
}
}  // namespace

void TFscNFSeProviderPadraoNacional::PrepararConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r) {
    // Despite its name the field has to hold the full DPS identifier, "DPS" and 42 characters, and
    // not just the number.
    const std::string id = platform::Trim(r.NumeroRps);
    if (id.empty()) {
        r.Erros.Adicionar(Cod126, Desc126);
        return;
    }
    SemRecusa(r, [&] { DefinirConsulta(r, RotaConsultarDPS(id, CNPJComLetrasAceito())); });
}

namespace {
// The access key of a request: false, with X118 in the list, when it is missing or not
// 50 digits, so that nothing is sent.
bool ChaveDoPedido(TNFSeWebserviceResponse& r, const std::string& chave, bool letras) {
    if (chave.empty()) {
        r.Erros.Adicionar(Cod118, Desc118);
        return false;
    }
    // A missing key gets the standard message, a malformed one a message that quotes it.
    if (!ChaveNFSeValida(chave, letras)) {
        r.Erros.Adicionar(Cod118, TextoChaveInvalida(chave, letras));
        return false;
    }
    return true;
}

// The start of every reply step: an empty reply is X201; else the parsed object with
// its messages collected, Sucesso and the processing date. Returns false to stop.
template <class Provedor>
bool IniciarRetorno(Provedor& p, TNFSeWebserviceResponse& r, json& j, const char* chaveData = "dataHoraProcessamento") {
    if (r.ArquivoRetorno.empty()) {
        r.Erros.Adicionar(Cod201, Desc201);
        return false;
    }
    j = LerJson(r.ArquivoRetorno);
    p.ProcessarMensagensErros(r, j);
    r.Sucesso = r.Erros.Count() == 0;
    // The name of the date field is a parameter because the distribution reply writes it with a
    // capital letter.
    r.Data = DataHoraJson(j, chaveData);
    return true;
}
}  // namespace

void TFscNFSeProviderPadraoNacional::TratarRetornoConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse& r) {
    json j;
    if (!IniciarRetorno(*this, r, j)) return;
    // The reply identifies the NFS-e only by its access key, so both fields receive it.
    r.idNota = TextoJson(j, "chaveAcesso");
    r.ChaveAcesso = r.idNota;
    // No error and no key: the reply does not say what became of the DPS.
    if (r.Erros.Count() == 0 && platform::Trim(r.idNota).empty()) {
        r.Erros.Adicionar(Cod203, Desc203);
        r.Sucesso = false;
    }
}

// --- NFS-e by key ------------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r) {
    const std::string chave = platform::Trim(r.InfConsultaNFSe->ChaveNFSe);
    if (!ChaveDoPedido(r, chave, CNPJComLetrasAceito())) return;
    if (!SemRecusa(r, [&] { DefinirConsulta(r, RotaConsultarNFSe(chave, CNPJComLetrasAceito())); })) return;
    // Set only once the request is accepted, so a refused one keeps the method it came with.
    r.Metodo = TMetodo::tmConsultarNFSePorChave;
}

void TFscNFSeProviderPadraoNacional::TratarRetornoConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r) {
    const std::string chave = platform::Trim(r.InfConsultaNFSe->ChaveNFSe);
    if (r.InfConsultaNFSe->tpRetorno == TtpRetorno::trPDF) {
        // Only a PDF is kept as the note's PDF; any other reply is read for its messages.
        if (EhPdf(r.ArquivoRetorno)) {
            SalvarPDFNfse(chave, r.ArquivoRetorno);
            r.Sucesso = true;
            return;
        }
        json j;
        if (!IniciarRetorno(*this, r, j)) return;
        // A valid reply with neither a PDF nor errors still means there is no PDF to deliver, and
        // X214 says so.
        if (r.Erros.Count() == 0) r.Erros.Adicionar(Cod214, Desc214);
    } else {
        json j;
        if (!IniciarRetorno(*this, r, j)) return;
        std::string xml = TextoJson(j, "nfseXmlGZipB64");
        // Handles a value that already is XML the same way as the reply to the issue.
        if (!xml.empty() && xml.find('<') == std::string::npos) xml = DesempacotarXml(xml);
        if (platform::Trim(xml).empty()) {
            // The service's own errors say why there is no NFS-e (its "not found" of the key).
            if (r.Erros.Count() == 0) r.Erros.Adicionar(Cod203, Desc203);
        } else {
            const std::string lido = TrocarEscapesPorColchetes(xml);
            TFscXmlDocument doc;
            doc.CarregarDeTexto(lido);
            const TFscXmlNode* raiz = doc.Raiz();
            if (!raiz || raiz->NomeLocal() != "NFSe" || !Filho(raiz, "infNFSe"))
                throw platform::EFscDFeException("o XML retornado não é uma NFS-e.");
            // From here on the response holds the NFS-e itself and no longer the envelope, so the
            // envelope has to be read before this point.
            r.ArquivoRetorno = xml;
            const std::string nDPS = ConteudoFilho(InfDPSDe(raiz), "nDPS");
            ReceberNFSe(xml, lido, Componente().NotasFiscais().LocalizarPorNumeroRps(nDPS));
        }
    }
}

// --- events ------------------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararEnviarEvento(TNFSeEnviarEventoResponse& r) {
    auto& p = r.InfEvento->pedRegEvento;
    const std::string chave = platform::Trim(p.chNFSe);
    if (!ChaveDoPedido(r, chave, CNPJComLetrasAceito())) return;
    auto& cfg = Componente().Configuracoes();
    TDadosPedRegEvento d;
    // Zero means not given: the environment then comes from the component and, below, the moment
    // of the event from the clock.
    d.tpAmb = p.tpAmb != 0 ? p.tpAmb : Componente().AmbienteCodigo();
    d.verAplic = p.verAplic;
    d.dhEvento = p.dhEvento != 0 ? p.dhEvento : platform::Now();
    // The author is always the configured issuer, whatever the event type.
    d.documentoAutor = cfg.Geral().Emitente.CNPJ;
    d.chNFSe = chave;
    d.cnpjComLetras = CNPJComLetrasAceito();
    d.tpEvento = p.tpEvento;
    d.cMotivo = p.cMotivo;
    d.xMotivo = p.xMotivo;
    d.chSubstituta = p.chSubstituta;
    d.versao = ConfigWebServices().VersaoAtrib;
    d.nameSpace = ConfigMsgDados().EnviarEvento.xmlns.empty() ? std::string(kNameSpaceNacional)
                                                              : ConfigMsgDados().EnviarEvento.xmlns;
    try {
        AplicarFusoHorario();  // dhEvento carries the same offset as the DPS's dhEmi
    } catch (const std::exception& e) {
        r.Erros.Adicionar(Cod157, e.what());
        return;
    }
    std::string xml;
    try {
        // Two kinds of failure are kept apart: a refused value is reported under its own code by
        // SemRecusa, anything else under X158. Either way nothing is stored for sending.
        if (!SemRecusa(r, [&] { xml = GerarPedRegEvento(d); })) return;
    } catch (const std::exception& e) {
        r.Erros.Adicionar(Cod158, std::string(Desc158) + e.what());
        return;
    }
    p.Id = IdPedRegEvento(d);
    r.ArquivoEnvio = SemQuebras(xml);
    // Kept for AjustarMensagemEnvio, which needs it for the route.
    ChaveEvento = chave;
    SalvarXmlEvento(p.Id + "-pedRegEvento", r.ArquivoEnvio, d.dhEvento);
}

// Four event types cancel the note. The others clear the flag and the text, so nothing is left
// over from an event read earlier into the same response. It uses r.tpEvento and therefore has to
// run after LerEvento.
void TFscNFSeProviderPadraoNacional::AplicarRegraCancelamento(TNFSeWebserviceResponse& r) {
    switch (r.tpEvento) {
        case TtpEvento::teCancelamento:
        case TtpEvento::teCancelamentoSubstituicao:
        case TtpEvento::teCancelamentoDeferido:
        case TtpEvento::teCancelamentoPorOficio:
            r.Cancelada = true;
            r.DescSituacao = "Nota Cancelada";
            break;
        default:
            r.Cancelada = false;
            r.DescSituacao.clear();
            break;
    }
}

// Reads one event into the response, taking the fields from `lido` and storing `recebido`. Each
// call overwrites the event fields of the previous one, so a caller that reads several has to copy
// them in between.
void TFscNFSeProviderPadraoNacional::LerEvento(TNFSeWebserviceResponse& r, const std::string& recebido,
                                               const std::string& lido) {
    TFscXmlDocument doc;
    doc.CarregarDeTexto(lido);
    const TFscXmlNode* raiz = doc.Raiz();
    if (!raiz) throw platform::EFscDFeException("o XML do evento está vazio.");
    // The event data may be the root or a child of it, and the request may sit inside the event or
    // stand alone. Filho and Atributo take null, so only the case where both groups are missing
    // needs an exception.
    const TFscXmlNode* infEvento = raiz->NomeLocal() == "infEvento" ? raiz : Filho(raiz, "infEvento");
    const TFscXmlNode* pedido = infEvento ? Filho(infEvento, "pedRegEvento") : nullptr;
    if (!pedido) pedido = raiz->NomeLocal() == "pedRegEvento" ? raiz : Filho(raiz, "pedRegEvento");
    const TFscXmlNode* infPedReg = Filho(pedido, "infPedReg");
    if (!infEvento && !infPedReg) throw platform::EFscDFeException("o XML não tem infEvento nem infPedReg.");
    std::string id = ExtrairChaveDoId(Atributo(infEvento, "Id"));
    // The registered event's id is preferred, and the request's is used when there is none.
    if (id.empty()) id = ExtrairChaveDoId(Atributo(infPedReg, "Id"));
    r.IdEvento = id;
    r.nSeqEvento = static_cast<std::int32_t>(InteiroOuZero(ConteudoFilho(infEvento, "nSeqEvento")));
    r.Data = platform::Iso8601ToDateTime(ConteudoFilho(infEvento, "dhProc")).value_or(0);
    r.idNota = ConteudoFilho(infPedReg, "chNFSe");
    bool ok = false;
    // The type is the six characters after the 50 of the access key. A shorter id, or a code that
    // is not known, ends as teNenhum, which AplicarRegraCancelamento treats as no cancellation.
    const TtpEvento tipo =
        CodigoParaTtpEvento(ok, id.size() > 50 ? std::string_view(id).substr(50, 6) : std::string_view());
    r.tpEvento = ok ? tipo : TtpEvento::teNenhum;
    r.ArquivoRetorno = recebido;
    // The id names the file, so an event without one is read but not saved.
    r.NomeArq = id.empty() ? std::string() : SalvarXmlEvento(id + "-procEveNFSe", recebido, platform::Now());
}

void TFscNFSeProviderPadraoNacional::TratarRetornoEnviarEvento(TNFSeEnviarEventoResponse& r) {
    r.NomeArq.clear();  // set again by the event this reply returns
    json j;
    if (!IniciarRetorno(*this, r, j)) return;
    std::string xml = TextoJson(j, "eventoXmlGZipB64");
    // A reply without an event leaves the event fields alone; its errors, if any, were already
    // collected by IniciarRetorno.
    if (!xml.empty()) {
        if (xml.find('<') == std::string::npos) xml = DesempacotarXml(xml);
        if (platform::Trim(xml).empty()) {
            r.Erros.Adicionar(Cod211, Desc211);
        } else {
            LerEvento(r, xml, TrocarEscapesPorColchetes(xml));
            AplicarRegraCancelamento(r);
        }
    }
}

void TFscNFSeProviderPadraoNacional::PrepararConsultarEvento(TNFSeConsultarEventoResponse& r) {
    const std::string chave = platform::Trim(r.ChaveNFSe);
    if (!ChaveDoPedido(r, chave, CNPJComLetrasAceito())) return;
    SemRecusa(r, [&] { DefinirConsulta(r, RotaConsultarEventos(chave, r.tpEvento, r.nSeqEvento, CNPJComLetrasAceito())); });
}

namespace {
// The service's answer that the note has no such event: 404 with its envelope alone (the
// time of processing, the environment, the version), no errors and no event.
bool SemEventoNoServico(const TNFSeWebserviceResponse& r, const json& j) {
    if (r.HttpStatus != 404 || !j.is_object() || !j.contains("dataHoraProcessamento") ||
        !j["dataHoraProcessamento"].is_string())
        return false;
    // One extra key is enough for false. With "erros" in the envelope the reply is a refusal, and
    // with an event it is an answer; neither says that the event does not exist.
    for (const auto& [chave, valor] : j.items())
        if (chave != "dataHoraProcessamento" && chave != "tipoAmbiente" && chave != "versaoAplicativo" &&
            !(chave == "alertas" && (valor.is_null() || valor.is_array())))
            return false;
    return true;
}
}  // namespace

void TFscNFSeProviderPadraoNacional::TratarRetornoConsultarEvento(TNFSeConsultarEventoResponse& r) {
    r.NomeArq.clear();  // set again by the event this reply returns
    json j;
    if (!IniciarRetorno(*this, r, j)) return;
    r.Cancelada = false;
    r.DescSituacao.clear();
    if (SemEventoNoServico(r, j)) {
        // Definitive: the note is not cancelled (or has no event of that type and sequence).
        r.RespostaDefinitiva = true;
        return;
    }
    // One event read into the response; false (the list's reading ends) when it is empty.
    auto ler = [&](std::string xml, bool lista) {
        try {
            // The list packs its archive in Base64 twice; one packed once is read all the same.
            if (!xml.empty() && xml.find('<') == std::string::npos)
                xml = DesempacotarXml(xml, lista && !CompactadoAposUmaDecodificacao(xml) ? 2 : 1);
            if (platform::Trim(xml).empty()) {
                r.Erros.Adicionar(Cod203, Desc203);
                return false;
            }
            LerEvento(r, xml, TrocarEscapesPorColchetes(xml));
            AplicarRegraCancelamento(r);
        } catch (const std::exception& e) {
            // A damaged event is reported and reading goes on with the next, unlike an empty one,
            // which ends the list.
            r.Erros.Adicionar(Cod999, std::string(Desc999) + e.what());
        }
        return true;
    };
    if (const json* eventos = Lista(j, "eventos")) {
        for (const auto& ev : *eventos) {
            // The summary is created before its archive is opened, so an event that fails to read
            // still appears in the list with its key and type.
            auto& resumo = r.Resumos.New();
            resumo.ChaveAcesso = TextoJson(ev, "chaveAcesso");
            resumo.TipoEvento = TextoJson(ev, "tipoEvento");
            bool ok = false;
            const TtpEvento tipo = CodigoParaTtpEvento(ok, resumo.TipoEvento);
            resumo.TipoDocumento = "Evento de " + (ok ? TtpEventoParaDescricao(tipo) : std::string());
            if (!ler(TextoJson(ev, "arquivoXml"), true)) break;
        }
    } else if (j.contains("eventoXmlGZipB64")) {
        // The event alone, as the official description of the route gives it.
        ler(TextoJson(j, "eventoXmlGZipB64"), false);
    }
}

// --- distribution ------------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararConsultarDFe(TNFSeConsultarDFeResponse& r) {
    const std::string chave = platform::Trim(r.ChaveNFSe);
    const std::string cnpj = platform::Trim(r.CNPJConsulta);
    const bool letras = CNPJComLetrasAceito();
    // With both a key and an NSU given, the key wins and the NSU and the CNPJ are ignored. The
    // routes are built inside SemRecusa because they are what checks the values.
    SemRecusa(r, [&] {
        DefinirConsulta(r, !chave.empty() ? RotaDistribuicaoChave(chave, letras)
                                          : RotaDistribuicaoNSU(r.NSU, cnpj, letras));
    });
}

void TFscNFSeProviderPadraoNacional::TratarRetornoConsultarDFe(TNFSeConsultarDFeResponse& r) {
    json j;
    if (!IniciarRetorno(*this, r, j, "DataHoraProcessamento")) return;
    r.Situacao = TextoJson(j, "StatusProcessamento");
    // The batch is read only with this exact status; any other leaves the summaries as they are,
    // with the status itself in Situacao for the caller.
    const json* lote = r.Situacao == "DOCUMENTOS_LOCALIZADOS" ? Lista(j, "LoteDFe") : nullptr;
    if (!lote) return;
    // The whole reply is bounded as well as each document: a reply of many documents
    // that each inflate near the limit must not fill the memory.
    std::size_t inflado = 0;
    for (const auto& doc : *lote) {
        auto& resumo = r.Resumos.New();
        resumo.NSU = static_cast<std::int32_t>(InteiroOuZero(TextoJson(doc, "NSU")));
        resumo.ChaveAcesso = TextoJson(doc, "ChaveAcesso");
        resumo.TipoDocumento = TextoJson(doc, "TipoDocumento");
        resumo.TipoEvento = TextoJson(doc, "TipoEvento");
        try {
            std::string xml = TextoJson(doc, "ArquivoXml");
            if (!xml.empty()) {
                // This cannot go below zero, as each document is inflated to at most what is left.
                // With made-up limits of 10 per document and 25 per reply, two documents of 10
                // leave 5, and the third may inflate only to 5.
                const std::size_t resta = kLimiteLoteDFe - inflado;
                try {
                    xml = DesempacotarXml(xml, 1, std::min(kLimiteDescompactado, resta));
                } catch (const platform::EFscLimiteExcedido&) {
                    // When at least the per-document limit was still available, the document
                    // itself is too large: the outer handler reports it and the loop goes on.
                    // Otherwise the reply's total ran out, and reading stops.
                    if (resta >= kLimiteDescompactado) throw;
                    // The rest of the reply is not read; what was read stays.
                    r.Erros.Adicionar(Cod999, std::string(Desc999) + platform::MensagemLimiteExcedido(
                                                                         "compactados da resposta", kLimiteLoteDFe));
                    break;
                }
                inflado += xml.size();
            }
            if (platform::Trim(xml).empty()) {
                r.Erros.Adicionar(Cod203, Desc203);
                break;
            }
            const std::string lido = TrocarEscapesPorColchetes(xml);
            // "NFSE" is a note, and any other type of document is read as an event.
            if (resumo.TipoDocumento == "NFSE") {
                TFscXmlDocument d;
                d.CarregarDeTexto(lido);
                const TFscXmlNode* inf = InfDPSDe(d.Raiz());
                if (!inf)
                    throw platform::EFscDFeException("o documento " + std::to_string(resumo.NSU) +
                                                     " não traz a DPS da NFS-e.");
                const TFscXmlNode* prest = Filho(inf, "prest");
                // The provider's CNPJ, or the CPF when there is none, together with series and
                // number picks the note. The number alone would not do here, as the reply can
                // bring notes of different providers.
                std::string documento = ConteudoFilho(prest, "CNPJ");
                if (documento.empty()) documento = ConteudoFilho(prest, "CPF");
                TNotaFiscal& nota = ReceberNFSe(xml, lido,
                                                Componente().NotasFiscais().LocalizarPorCnpjSerieRps(
                                                    documento, ConteudoFilho(inf, "serie"), ConteudoFilho(inf, "nDPS")));
                // The note keeps the NFS-e as received and its file is NomeArq: the
                // summary holds no second copy of it.
                resumo.NomeArq = nota.NomeArq;
            } else {
                LerEvento(r, xml, lido);
                // LerEvento writes into the response, so the values are copied to this document's
                // summary before the next event replaces them.
                resumo.nSeqEvento = r.nSeqEvento;
                resumo.Data = r.Data;
                resumo.IdEvento = r.IdEvento;
                resumo.tpEvento = r.tpEvento;
                resumo.idNota = r.idNota;
                resumo.NomeArq.clear();
                resumo.ArquivoXml = std::move(xml);
            }
        } catch (const std::exception& e) {
            // One document that cannot be read does not cost the rest: it is reported and the loop
            // continues.
            r.Erros.Adicionar(Cod999, std::string(Desc999) + e.what());
        }
    }
}

// --- municipal parameters ------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararConsultarParam(TNFSeConsultarParamResponse& r) {
    // The competence, municipality and benefit are checked or formatted while the route is built,
    // so a refused value is reported here and nothing is sent.
    SemRecusa(r, [&] {
        DefinirConsulta(r, RotaConsultarParametros(r.CodigoMunicipio, r.tpParamMunic, r.CodigoServico, r.Competencia,
                                                   r.NumeroBeneficio));
    });
}

namespace {
// The key of the value each kind of parameter query answers with.
const char* ChaveDoParametro(TParamMunic tipo) {
    // These names have to match the objects TratarRetornoConsultarParam looks for; the rate and
    // its history share one.
    switch (tipo) {
        case TParamMunic::pmAliquota:
        case TParamMunic::pmHistoricoAliquota:
            return "aliquotas";
        case TParamMunic::pmConvenio:
            return "parametrosConvenio";
        case TParamMunic::pmRegimesEspeciais:
            return "regimesEspeciais";
        case TParamMunic::pmRetencoes:
            return "retencoes";
        case TParamMunic::pmBeneficios:
            return "beneficio";
    }
    return "";
}
}  // namespace

void TFscNFSeProviderPadraoNacional::TratarRetornoConsultarParam(TNFSeConsultarParamResponse& r) {
    // Cleared first, so a failed query does not show the lines of the one before it.
    r.Parametros.clear();
    json j;
    if (!IniciarRetorno(*this, r, j)) return;
    auto& l = r.Parametros;
    const std::string mensagem = platform::Trim(TextoJson(j, "mensagem"));
    l.push_back("Mensagem: " + TextoJson(j, "mensagem"));
    // An answer whose value is null with the service's reason in `mensagem` is the service's
    // definitive answer (the municipality not in the national system, a call it refuses):
    // the reason is shown in its words, whatever the status.
    const char* chaveValor = ChaveDoParametro(r.tpParamMunic);
    if (j.is_object() && r.Erros.Count() == 0 && !mensagem.empty() && j.contains(chaveValor) &&
        j[chaveValor].is_null()) {
        // X215 counts as an answer of the service in ClassificarResultado, so a 4xx status with
        // such a message is not reported as a communication failure.
        r.Erros.Adicionar(Cod215, mensagem);
        return;
    }
    if (const json* aliquotas = Objeto(j, "aliquotas")) {
        if (const json* lista = Lista(*aliquotas, FormatarCodigoServicoParam(r.CodigoServico).c_str())) {
            for (const auto& a : *lista) {
                l.push_back("Insidencia: " + TextoJson(a, "Incidencia"));
                l.push_back("Alíquota: " + TextoJson(a, "Aliq"));
                l.push_back("Data Inicial: " + DataParametro(TextoJson(a, "DtIni")));
                l.push_back("Data Final: " + DataParametro(TextoJson(a, "DtFim")));
            }
        }
    }
    if (const json* conv = Objeto(j, "parametrosConvenio")) {
        // Shows the raw value and its reading. Only 1, sent as a number or as text, reads as yes;
        // a missing value reads as no.
        auto simNao = [&](const char* rotulo, const char* chave) {
            const std::string v = TextoJson(*conv, chave);
            l.push_back(std::string(rotulo) + v + (v == "1" ? " - Sim" : " - Não"));
        };
        simNao("Aderente ao Ambiente Nacional: ", "aderenteAmbienteNacional");
        simNao("Aderente ao Emissor Nacional: ", "aderenteEmissorNacional");
        simNao("Aderente ao MAN: ", "aderenteMAN");
        l.push_back("orig Cad: " + TextoJson(*conv, "origCad"));
        l.push_back("Permite Aproveitameto de Créditos: " + TextoJson(*conv, "permiteAproveitametoDeCreditos"));
    }
    if (const json* ret = Objeto(j, "retencoes")) {
        if (const json* art = Objeto(*ret, "artigoSexto")) {
            l.push_back("Habilitado: " + TextoJson(*art, "habilitado"));
            Historico(*art, l);
        }
        if (const json* mun = Lista(*ret, "retencoesMunicipais")) {
            for (const auto& m : *mun) {
                l.push_back("Descrição: " + TextoJson(m, "descricao"));
                l.push_back("Data Inicial: " + DataParametro(TextoJson(m, "dataInicioVigencia")));
                l.push_back("Data Final: " + DataParametro(TextoJson(m, "dataFimVigencia")));
                // A retention may cover several services, each with its own history, so the code
                // line has to come before the periods that belong to it.
                if (const json* servicos = Lista(m, "servicos")) {
                    for (const auto& s : *servicos) {
                        l.push_back("Código: " + TextoJson(s, "codigoCompleto"));
                        Historico(s, l);
                    }
                }
            }
        }
        if (const json* resp = Lista(*ret, "respTrib")) {
            for (const auto& t : *resp) {
                l.push_back("Tipo Inscrição: " + TextoJson(t, "tpInsc"));
                l.push_back("Inscrição: " + TextoJson(t, "insc"));
                Historico(t, l);
            }
        }
    }
    if (const json* regimes = Objeto(j, "regimesEspeciais")) {
        // The regimes of the service code: code and description, and their history.
        const json* lista = Lista(*regimes, FormatarCodigoServicoParam(r.CodigoServico).c_str());
        // With no list for the code, an empty array makes the loop run zero times. The expression
        // yields a temporary that lives until the loop ends.
        for (const auto& g : lista ? *lista : json::array()) {
            const std::string codigo = TextoJson(g, "codigo"), descricao = TextoJson(g, "descricao");
            l.push_back("Regime Especial: " + codigo + (descricao.empty() ? "" : " - " + descricao));
            Historico(g, l);
        }
    }
    if (const json* b = Objeto(j, "beneficio")) {
        l.push_back("Número do Benefício: " + TextoJson(*b, "numeroBeneficio"));
        l.push_back("Tipo do Benefício: " + TextoJson(*b, "tipoBeneficio"));
        // The description gets a line only when the service sent the field, whereas the other
        // fields always show one, even if blank.
        if (b->contains("descricao")) l.push_back("Descrição: " + TextoJson(*b, "descricao"));
        l.push_back("Data Inicial: " + DataParametro(TextoJson(*b, "dataInicioVigencia")));
        l.push_back("Data Final: " + DataParametro(TextoJson(*b, "dataFimVigencia")));
    }
}

// --- DANFSe --------------------------------------------------------------------------

void TFscNFSeProviderPadraoNacional::PrepararObterDANFSE(TNFSeObterDANFSEResponse& r) {
    const std::string chave = platform::Trim(r.ChaveNFSe);
    if (!ChaveDoPedido(r, chave, CNPJComLetrasAceito())) return;
    if (!SemRecusa(r, [&] { DefinirConsulta(r, RotaDANFSe(chave, CNPJComLetrasAceito())); })) return;
    r.Metodo = TMetodo::tmObterDANFSE;
}

void TFscNFSeProviderPadraoNacional::TratarRetornoObterDANFSE(TNFSeObterDANFSEResponse& r) {
    const std::string chave = platform::Trim(r.ChaveNFSe);
    // Searched in the raw text because this body is a generic 404 answer with none of the
    // service's messages: read as an envelope, it would seem free of errors.
    if (r.ArquivoRetorno.find("\"title\":\"Not Found\",\"status\":404") != std::string::npos) {
        r.Erros.Adicionar(Cod214, Desc214);
    } else if (EhPdf(r.ArquivoRetorno)) {
        SalvarPDFNfse(chave, r.ArquivoRetorno);
    } else {
        json j;
        if (!IniciarRetorno(*this, r, j)) return;
        // Only a PDF is saved as the DANFSe: a reply without one is no DANFSe.
        if (r.Erros.Count() == 0) r.Erros.Adicionar(Cod214, Desc214);
    }
}

void RegistrarProvedorNacional() {
    // Ties the provider to its entry in the manager's list, so this has to run before a component
    // asks for the national provider. The function given here creates a new provider for each
    // component; it must be owned by a shared pointer, since the writer and the reader take a
    // share in it.
    TFscNFSeXProviderManager::RegistrarProvedor(TnfseProvedor::proPadraoNacional,
                                                [](TFscNFSeX& c) -> nfse_component::IFscNFSeXProviderPtr {
                                                    return TFscNFSeXProvider::Criar<TFscNFSeProviderPadraoNacional>(&c);
                                                });
}

}  // namespace national
