/*
 * Prepares requests for providers with their own layout: it checks the input, builds and
 * optionally signs the note XML, works out namespaces and attributes, and hands the parts to a
 * GerarMsgDados hook that writes the message. Issuing and substitution share the same note and
 * namespace helpers. A note query is split by its tpConsulta into separate prepare, sign and reply
 * hooks, and the prepare step has to run first because it creates the query data the other two
 * read. Operations without a general form raise an exception until a derived provider overrides
 * them.
 */
#include "nfse_component/FscNFSeXProviderProprio.h"

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "nfse_component/FscNFSeXConsts.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_component {

using nfse_model::TMetodo;
using nfse_model::TmodoEnvio;
using nfse_model::TtpConsulta;

// Layout is set after the base has run, so nothing the base configures can replace it. A derived
// provider that overrides this has to call it to keep loProprio.
void TFscNFSeProviderProprio::Configuracao() {
    TFscNFSeXProvider::Configuracao();
    ConfigGeral().Layout = nfse_model::TLayout::loProprio;
}

// CRLF is reduced first so that a pair counts as one break: with ";" as troca, "a\r\nb\rc" becomes
// "a;b;c". An empty troca joins the lines with nothing between them. Text made only of blanks
// comes back untouched, breaks included.
std::string TFscNFSeProviderProprio::TrocarQuebraDeLinha(const std::string& texto, const std::string& troca) {
    if (platform::Trim(texto).empty()) return texto;
    std::string r = platform::ReplaceAll(texto, "\r\n", "\n");
    r = platform::ReplaceAll(r, "\r", "\n");
    if (troca != "\n") r = platform::ReplaceAll(r, "\n", troca);
    return r;
}

// Status goes back to 0 before the throw, because no later step of the caller runs to reset it.
// The name given becomes part of the message the user sees.
void TFscNFSeProviderProprio::NaoImplementado(const std::string& servico) {
    componente_.DefinirStatus(0);
    throw platform::EFscDFeException("Serviço " + servico + " não implementado para este provedor.");
}

// Gives the xmlns attributes for the message's root tag and the prefixes its elements need. With
// Prefixo "a", PrefixoTS "b" and the namespaces "u1" for the message and "u2" for the RPS,
// atributos is ` xmlns:a="u1" xmlns:b="u2"`, PrefixoMensagem "a:" and PrefixoRps "b:". Each
// attribute starts with a space so that it can follow a tag name directly. A message without a
// namespace adds no declaration of its own.
void TFscNFSeProviderProprio::MontarNameSpaces(const TDocElement& mensagem, TNFSeParamsResponse& p,
                                               std::string& atributos) {
    auto& m = ConfigMsgDados();
    p.NameSpaceMensagem = mensagem.xmlns;
    atributos.clear();
    if (!mensagem.xmlns.empty()) {
        if (!m.Prefixo.empty()) {
            atributos = " xmlns:" + m.Prefixo + "=\"" + mensagem.xmlns + "\"";
            p.PrefixoMensagem = m.Prefixo + ":";
        } else {
            atributos = " xmlns=\"" + mensagem.xmlns + "\"";
        }
    }
    if (!m.XmlRps.xmlns.empty()) {
        // When neither prefix is configured, a different RPS namespace is not declared here: the
        // message already uses the default xmlns, and a tag cannot carry that attribute twice.
        if (m.XmlRps.xmlns != mensagem.xmlns && (!m.Prefixo.empty() || !m.PrefixoTS.empty())) {
            if (!m.PrefixoTS.empty()) {
                atributos += " xmlns:" + m.PrefixoTS + "=\"" + m.XmlRps.xmlns + "\"";
                p.PrefixoRps = m.PrefixoTS + ":";
            } else {
                // Reached only with Prefixo filled in, so the message namespace has not taken the
                // default xmlns and the RPS can use it.
                atributos += " xmlns=\"" + m.XmlRps.xmlns + "\"";
            }
        } else if (!m.PrefixoTS.empty()) {
            p.PrefixoRps = m.PrefixoTS + ":";
        }
    }
}

// Turns one note into the fragment that goes inside the message. Breaks are removed before
// signing, since changing signed content afterwards would invalidate the signature.
std::string TFscNFSeProviderProprio::XmlDaNota(TNotaFiscal& nota, bool assinar, const std::string& prefixoRps,
                                               const std::string& nomeId) {
    auto& m = ConfigMsgDados();
    std::string xml = TrocarQuebraDeLinha(platform::FscStr(nota.GerarXML()), "");
    if (assinar) {
        // The document element is named with its prefix, as it appears in the XML, while
        // InfElemento is passed as configured.
        xml = componente_.SSL().Assinar(xml, prefixoRps + m.XmlRps.DocElemento, m.XmlRps.InfElemento, "", "", "",
                                        nomeId, GerarAtributoId(xml, m.XmlRps.DocElemento, nomeId));
        // Stored before SalvarXmlRps receives the note, so the note already carries its signed
        // text at that point. Without signing, this method leaves XmlRps alone.
        nota.XmlRps = xml;
    }
    SalvarXmlRps(nota);
    // An XML declaration is valid only at the very start of a document, so it must go before the
    // note is embedded in a larger one.
    return IncluirTagRps(RemoverDeclaracaoXml(xml));
}

// Checks add up instead of stopping at the first, so the caller sees all the problems at once: an
// empty list with MinRps 1 in a batch mode reports both Cod002 and Cod005. With any error, the
// notes are not touched and no message is built.
void TFscNFSeProviderProprio::PrepararEmitir(TNFSeEmiteResponse& r) {
    auto& notas = componente_.NotasFiscais();
    const int n = notas.Count();
    if (r.NumeroLote.empty()) r.Erros.Adicionar(Cod111, Desc111);
    if (n == 0) r.Erros.Adicionar(Cod002, Desc002);
    if (n > r.MaxRps)
        r.Erros.Adicionar(Cod003, "Conjunto de RPS transmitidos (máximo de " + std::to_string(r.MaxRps) +
                                      " RPS) excedido. Quantidade atual: " + std::to_string(n));
    // Unitary sending is exempt from the minimum, though not from the maximum above.
    if (n < r.MinRps && r.ModoEnvio != TmodoEnvio::meUnitario)
        r.Erros.Adicionar(Cod005, "Conjunto de RPS transmitidos (mínimo de " + std::to_string(r.MinRps) +
                                      " RPS). Quantidade atual: " + std::to_string(n));
    if (r.Erros.Count() > 0) return;

    // A note that already has a batch number keeps it. This precedes the XML generation below so
    // that the writer sees the number.
    for (auto& nota : notas)
        if (nota->NFSe.NumeroLote.empty()) nota->NFSe.NumeroLote = r.NumeroLote;

    auto& m = ConfigMsgDados();
    // Test and asynchronous modes both fall through to LoteRps.
    const TDocElement& mensagem = r.ModoEnvio == TmodoEnvio::meLoteSincrono ? m.LoteRpsSincrono
                                  : r.ModoEnvio == TmodoEnvio::meUnitario   ? m.GerarNFSe
                                                                            : m.LoteRps;
    TNFSeParamsResponse p;
    std::string atributos;
    MontarNameSpaces(mensagem, p, atributos);
    const std::string nomeId = ConfigAssinar().IncluirURI ? ConfigGeral().Identificador : std::string("ID");
    const bool lote = r.ModoEnvio == TmodoEnvio::meLoteAssincrono || r.ModoEnvio == TmodoEnvio::meLoteSincrono ||
                      r.ModoEnvio == TmodoEnvio::meTeste;
    // Batch modes, meTeste included, follow the Rps setting and unitary sending follows
    // RpsGerarNFSe. In any other mode the notes go unsigned.
    const bool assinar =
        (ConfigAssinar().Rps && lote) || (ConfigAssinar().RpsGerarNFSe && r.ModoEnvio == TmodoEnvio::meUnitario);
    std::string juntos;
    for (auto& nota : notas) juntos += XmlDaNota(*nota, assinar, p.PrefixoRps, nomeId);

    p.AtributosNameSpaceLote = m.GerarNSLoteRps ? atributos : std::string();
    const auto& ws = ConfigWebServices();
    // The leading space lets the attribute follow a tag name: AtribVerLote "versao" with
    // VersaoDados "1.00" gives ` versao="1.00"`. An empty attribute name omits the version
    // altogether.
    p.AtributoVersao = ws.AtribVerLote.empty() ? std::string() : " " + ws.AtribVerLote + "=\"" + ws.VersaoDados + "\"";
    p.AtributoId = GerarIdLote(r.NumeroLote);
    // XmlDaNota cleaned the text before signing; this pass removes breaks added after that, by the
    // signature or by IncluirTagRps.
    p.Xml = TrocarQuebraDeLinha(juntos, "");
    p.AtributosNameSpace = atributos;
    GerarMsgDadosEmitir(r, p);
}

// PedCanc must already hold the cancellation request, because a substitution carries it along with
// the new note. Without it nothing else is checked. Exactly one note has to be loaded.
void TFscNFSeProviderProprio::PrepararSubstituiNFSe(TNFSeSubstituiNFSeResponse& r) {
    if (r.PedCanc.empty()) {
        r.Erros.Adicionar(Cod107, Desc107);
        return;
    }
    auto& notas = componente_.NotasFiscais();
    if (notas.Count() == 0) r.Erros.Adicionar(Cod002, Desc002);
    if (notas.Count() > 1)
        r.Erros.Adicionar(Cod003, "Conjunto de RPS transmitidos (máximo de 1 RPS) excedido. Quantidade atual: " +
                                      std::to_string(notas.Count()));
    if (r.Erros.Count() > 0) return;
    auto& m = ConfigMsgDados();
    TNFSeParamsResponse p;
    std::string atributos;
    MontarNameSpaces(m.SubstituirNFSe, p, atributos);
    const std::string nomeId = ConfigAssinar().IncluirURI ? ConfigGeral().Identificador : std::string("ID");
    TNotaFiscal& nota = notas.Items(0);
    // The note is signed, if so configured, and passed to SalvarXmlRps here, before the message
    // hook runs. An exception from that hook does not undo either step.
    p.Xml = XmlDaNota(nota, ConfigAssinar().RpsSubstituirNFSe, p.PrefixoRps, nomeId);
    // Only the digits of the RPS number are used: "A-123" with the identifier "Id" gives `
    // Id="Sub_123"`. Without an identifier there is no attribute.
    const std::string& id = ConfigGeral().Identificador;
    p.AtributoId = id.empty() ? std::string()
                              : " " + id + "=\"Sub_" + platform::OnlyNumber(nota.NFSe.IdentificacaoRps.Numero) + "\"";
    p.NameSpaceMensagem = m.SubstituirNFSe.xmlns;
    p.AtributosNameSpace = atributos;
    GerarMsgDadosSubstituiNFSe(r, p);
}

// The method is chosen from the kind of query before the specific hook runs, so that hook can rely
// on r.Metodo or replace it. A missing InfConsultaNFSe is created with its defaults, and the sign
// and reply steps use it without testing for null.
void TFscNFSeProviderProprio::PrepararConsultaNFSe(TNFSeConsultaNFSeResponse& r) {
    if (!r.InfConsultaNFSe) r.InfConsultaNFSe = std::make_unique<TInfConsultaNFSe>();
    switch (r.InfConsultaNFSe->tpConsulta) {
        case TtpConsulta::tcPorFaixa:
        case TtpConsulta::tcPorPeriodo:
            r.Metodo = TMetodo::tmConsultarNFSePorFaixa;
            break;
        case TtpConsulta::tcServicoPrestado:
            r.Metodo = TMetodo::tmConsultarNFSeServicoPrestado;
            break;
        case TtpConsulta::tcServicoTomado:
            r.Metodo = TMetodo::tmConsultarNFSeServicoTomado;
            break;
        case TtpConsulta::tcPorChave:
            r.Metodo = TMetodo::tmConsultarNFSePorChave;
            break;
        // Covers queries by number and by verification code.
        default:
            r.Metodo = TMetodo::tmConsultarNFSe;
            break;
    }
    switch (r.InfConsultaNFSe->tpConsulta) {
        case TtpConsulta::tcPorNumero:
            PrepararConsultaNFSeporNumero(r);
            break;
        case TtpConsulta::tcPorFaixa:
        case TtpConsulta::tcPorPeriodo:
            PrepararConsultaNFSeporFaixa(r);
            break;
        case TtpConsulta::tcServicoPrestado:
            PrepararConsultaNFSeServicoPrestado(r);
            break;
        case TtpConsulta::tcServicoTomado:
            PrepararConsultaNFSeServicoTomado(r);
            break;
        case TtpConsulta::tcPorChave:
            PrepararConsultaNFSeporChave(r);
            break;
        // This kind of query is not supported by the layout: it is reported as a response error,
        // not raised as an exception like the hooks below.
        case TtpConsulta::tcPorCodigoVerificacao:
            r.Erros.Adicionar(Cod001, Desc001);
            break;
    }
}

void TFscNFSeProviderProprio::AssinarConsultaNFSe(TNFSeConsultaNFSeResponse& r) {
    switch (r.InfConsultaNFSe->tpConsulta) {
        case TtpConsulta::tcPorChave:
            AssinarConsultaNFSeporChave(r);
            break;
        case TtpConsulta::tcPorCodigoVerificacao:
            r.Erros.Adicionar(Cod001, Desc001);
            break;
        // Only the query by key has its own signing settings here; the other supported kinds use
        // the base's.
        default:
            TFscNFSeXProvider::AssinarConsultaNFSe(r);
            break;
    }
}

void TFscNFSeProviderProprio::TratarRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& r) {
    switch (r.InfConsultaNFSe->tpConsulta) {
        case TtpConsulta::tcPorNumero:
            TratarRetornoConsultaNFSeporNumero(r);
            break;
        case TtpConsulta::tcPorFaixa:
        case TtpConsulta::tcPorPeriodo:
            TratarRetornoConsultaNFSeporFaixa(r);
            break;
        case TtpConsulta::tcServicoPrestado:
            TratarRetornoConsultaNFSeServicoPrestado(r);
            break;
        case TtpConsulta::tcServicoTomado:
            TratarRetornoConsultaNFSeServicoTomado(r);
            break;
        case TtpConsulta::tcPorChave:
            TratarRetornoConsultaNFSeporChave(r);
            break;
        // No request is prepared for this kind, so there is no reply to read.
        case TtpConsulta::tcPorCodigoVerificacao:
            break;
    }
}

// The colon belongs to the prefix and is added only when there is one: Prefixo "ns" and
// DocElemento "X" give "ns:X", an empty Prefixo gives plain "X".
void TFscNFSeProviderProprio::AssinarConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r) {
    const TDocElement& e = ConfigMsgDados().ConsultarNFSePorChave;
    const std::string p = ConfigMsgDados().Prefixo.empty() ? std::string() : ConfigMsgDados().Prefixo + ":";
    AssinarMensagem(r, ConfigAssinar().ConsultarNFSePorChave, e, p + e.DocElemento, e.InfElemento);
}

// Raising in the prepare step ends the operation before a message exists. The same holds for the
// other Preparar defaults below.
void TFscNFSeProviderProprio::PrepararConsultaSituacao(TNFSeConsultaSituacaoResponse&) {
    NaoImplementado("Consulta Situação");
}
void TFscNFSeProviderProprio::PrepararConsultaLoteRps(TNFSeConsultaLoteRpsResponse&) {
    NaoImplementado("Consulta Lote RPS");
}
void TFscNFSeProviderProprio::PrepararConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse&) {
    NaoImplementado("ConsultaNFSe Por RPS");
}
void TFscNFSeProviderProprio::PrepararConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse&) {
    NaoImplementado("Preparar Consulta Link NFSe");
}
void TFscNFSeProviderProprio::PrepararCancelaNFSe(TNFSeCancelaNFSeResponse&) {
    NaoImplementado("Preparar Cancela NFSe");
}
// PrepararSubstituiNFSe is complete and ends by calling this, so a provider that supports
// substitution needs to override only the message step.
void TFscNFSeProviderProprio::GerarMsgDadosSubstituiNFSe(TNFSeSubstituiNFSeResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Substitui NFSe");
}
void TFscNFSeProviderProprio::PrepararGerarToken(TNFSeGerarTokenResponse&) { NaoImplementado("Preparar Gerar Token"); }
// The default PrepararGerarToken raises before reaching this. It matters to a provider that
// overrides the prepare step and calls this one from there; the later pairs work the same way.
void TFscNFSeProviderProprio::GerarMsgDadosGerarToken(TNFSeGerarTokenResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar Msg Dados Gerar Token");
}
void TFscNFSeProviderProprio::PrepararEnviarEvento(TNFSeEnviarEventoResponse&) {
    NaoImplementado("Preparar Enviar Evento");
}
void TFscNFSeProviderProprio::GerarMsgDadosEnviarEvento(TNFSeEnviarEventoResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Enviar Evento");
}
void TFscNFSeProviderProprio::PrepararConsultarEvento(TNFSeConsultarEventoResponse&) {
    NaoImplementado("Preparar Consultar Evento");
}
void TFscNFSeProviderProprio::GerarMsgDadosConsultarEvento(TNFSeConsultarEventoResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Consultar Evento");
}
void TFscNFSeProviderProprio::PrepararConsultarDFe(TNFSeConsultarDFeResponse&) {
    NaoImplementado("Preparar Consultar DFe");
}
void TFscNFSeProviderProprio::GerarMsgDadosConsultarDFe(TNFSeConsultarDFeResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Consultar DFe");
}
void TFscNFSeProviderProprio::PrepararConsultarParam(TNFSeConsultarParamResponse&) {
    NaoImplementado("Preparar Consultar Param");
}
void TFscNFSeProviderProprio::GerarMsgDadosConsultarParam(TNFSeConsultarParamResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Consultar Param");
}
void TFscNFSeProviderProprio::PrepararConsultarSeqRps(TNFSeConsultarSeqRpsResponse&) {
    NaoImplementado("Preparar Consultar Seq RPS");
}
void TFscNFSeProviderProprio::GerarMsgDadosConsultarSeqRps(TNFSeConsultarSeqRpsResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Consultar Seq RPS");
}
void TFscNFSeProviderProprio::PrepararObterDANFSE(TNFSeObterDANFSEResponse&) {
    NaoImplementado("Preparar Obter Danfse");
}
void TFscNFSeProviderProprio::GerarMsgDadosObterDANFSE(TNFSeObterDANFSEResponse&, TNFSeParamsResponse&) {
    NaoImplementado("Gerar MSG Dados Obter Danfse");
}
// PrepararConsultaNFSe calls this and the four hooks below once r.Metodo is set, so a provider
// overrides just the kinds of query it supports.
void TFscNFSeProviderProprio::PrepararConsultaNFSeporChave(TNFSeConsultaNFSeResponse&) {
    NaoImplementado("Prepara Consulta NFSe por Chave");
}
void TFscNFSeProviderProprio::PrepararConsultaNFSeporNumero(TNFSeConsultaNFSeResponse&) {
    NaoImplementado("Preparar Consulta NFSe por Numero");
}
// Serves queries by period as well as by number range, so an override has to look at tpConsulta to
// tell them apart.
void TFscNFSeProviderProprio::PrepararConsultaNFSeporFaixa(TNFSeConsultaNFSeResponse&) {
    NaoImplementado("Preparar Consulta NFSe por Faixa");
}
void TFscNFSeProviderProprio::PrepararConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse&) {
    NaoImplementado("Preparar Consulta NFSe Servico Prestado");
}
void TFscNFSeProviderProprio::PrepararConsultaNFSeServicoTomado(TNFSeConsultaNFSeResponse&) {
    NaoImplementado("Preparar Consulta NFSe Servico Tomado");
}

}  // namespace nfse_component
