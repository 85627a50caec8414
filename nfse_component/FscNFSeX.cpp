/*
 * Runs each operation in the same pattern: require a provider, clear the operation's response
 * object in WebServices, write the inputs into it and call the provider. Those provider calls take
 * no arguments, so the response object carries the inputs in and the results out. DefinirProvedor
 * has to have produced a provider first, otherwise the operations raise. Issuing goes further than
 * the rest: it can poll the batch and then print through the linked report. The remaining code
 * supplies what surrounds an exchange, such as file identifiers, links, the integrity hash, the
 * services text and the transport.
 */
#include "nfse_component/FscNFSeX.h"

#include "nfse_model/FscNFSeXIdDPS.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "nfse_component/FscNFSeXProviderManager.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_component {

using nfse_model::TmodoEnvio;

TFscNFSeX::TFscNFSeX() : dfe::TFscDFe([](dfe::TFscDFe& dono) { return std::make_unique<TConfiguracoesNFSe>(&dono); }) {
    Configuracoes().DefinirComponente(this);
    notasFiscais_ = std::make_unique<TNotasFiscais>(this);
    Aguardar = [](unsigned ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
}

// The report is unlinked first, while the component is still whole, so it keeps no pointer to a
// destroyed object. The notes go before the provider.
TFscNFSeX::~TFscNFSeX() {
    if (danfse_) danfse_->SetFscNFSe(nullptr);
    notasFiscais_.reset();
    provider_.reset();
}

void TFscNFSeX::DefinirStatus(std::uint8_t valor) {
    if (valor == status_) return;
    // Stored before the handler runs, so a handler that reads Status() sees the new value.
    status_ = valor;
    if (OnStatusChange) OnStatusChange();
}

void TFscNFSeX::SetDANFSE(IFscNFSeXDANFSe* danfse) {
    if (danfse == danfse_) return;
    IFscNFSeXDANFSe* antigo = danfse_;
    // The new link is in place before either report is called. A report that answers by calling
    // SetDANFSE with itself then meets the equality test above and the exchange ends there.
    danfse_ = danfse;
    if (antigo) antigo->SetFscNFSe(nullptr);
    if (danfse_) danfse_->SetFscNFSe(this);
}

void TFscNFSeX::Notification(IFscNFSeXDANFSe* removido) {
    // Only the linked report clears the link; a notice from a report that was already replaced
    // changes nothing.
    if (removido && removido == danfse_) danfse_ = nullptr;
}

void TFscNFSeX::DefinirProvedor() {
    // The old provider is let go before the new one is built, so if creation fails or gives null
    // no provider of the former configuration stays in use.
    provider_.reset();
    provider_ = TFscNFSeXProviderManager::CriarProvedor(*this);
    if (!provider_) return;
    auto& geral = Configuracoes().Geral();
    auto& cg = provider_->ConfigGeral();
    // Settings flow both ways here: the service table option goes into the provider, while
    // authentication, available services and particularities come back from it into the general
    // configuration.
    cg.TabServicosExt = Configuracoes().Arquivos().TabServicosExt();
    geral.Autenticacao = cg.Autenticacao;
    geral.ServicosDisponibilizados = cg.ServicosDisponibilizados;
    geral.Particularidades = cg.Particularidades;
}

namespace {
IFscNFSeXProvider& Exigir(const IFscNFSeXProviderPtr& p) {
    if (!p) throw EFscNFSeException("Nenhum provedor selecionado");
    return *p;
}
}  // namespace

void TFscNFSeX::Emitir(const std::string& numeroLote, TmodoEnvio modo, bool imprimir) {
    IFscNFSeXProvider& p = Exigir(provider_);
    auto& r = WebServices.Emite;
    r.Clear();
    r.NumeroLote = numeroLote;
    r.ModoEnvio = modo;
    p.Emite();
    // An error ends the issue here, with neither follow-up queries nor printing.
    if (r.Erros.Count() > 0) return;

    auto& geral = Configuracoes().Geral();
    const auto& cg = p.ConfigGeral();
    // The follow-up needs the option switched on, an asynchronous batch or a provider with its own
    // API, and a protocol or batch number to ask by.
    if (geral.ConsultaLoteAposEnvio && (modo == TmodoEnvio::meLoteAssincrono || geral.APIPropria()) &&
        (!r.Protocolo.empty() || !r.NumeroLote.empty())) {
        const auto& ws = Configuracoes().WebServices();
        if (cg.ConsultaSitLote) {
            auto& sit = WebServices.ConsultaSituacao;
            sit.Clear();
            sit.Protocolo = r.Protocolo;
            sit.NumeroLote = r.NumeroLote;
            Aguardar(ws.AguardarConsultaRet);
            // At least one query is made even when the configured number of attempts is 0.
            const int tentativas = std::max(1, ws.Tentativas());
            for (int i = 1;; ++i) {
                p.ConsultaSituacao();
                // A situation of 3 or more ends the polling, as does the last attempt. With 3
                // attempts and a situation that stays at 2, there are three queries with two
                // pauses between them and none after the third.
                if (InteiroOuZero(sit.Situacao) >= 3 || i >= tentativas) break;
                // The pause has a floor of one second: an interval of 200 waits 1000 ms.
                Aguardar(std::max<unsigned>(1000, ws.IntervaloTentativas()));
            }
        }
        if (cg.ConsultaLote) {
            auto& lote = WebServices.ConsultaLoteRps;
            lote.Clear();
            lote.Protocolo = r.Protocolo;
            lote.NumeroLote = p.ConfigMsgDados().UsarNumLoteConsLote ? r.NumeroLote : std::string();
            // The initial wait is made once per issue, so it is skipped when the situation polling
            // has already waited.
            if (!cg.ConsultaSitLote) Aguardar(ws.AguardarConsultaRet);
            p.ConsultaLoteRps();
        }
    }

    if (danfse_) {
        DefinirStatus(status::Imprimindo);
        for (auto& nota : NotasFiscais())
            if (nota->Confirmada && imprimir) nota->Imprimir();
        DefinirStatus(status::Ocioso);
    }
}

void TFscNFSeX::ConsultarNFSePorChave(const std::string& chave) {
    // Checked before the response is cleared, so a call without a provider leaves the previous
    // result untouched.
    Exigir(provider_);
    auto& r = WebServices.ConsultaNFSe;
    r.Clear();
    r.InfConsultaNFSe->tpConsulta = nfse_model::TtpConsulta::tcPorChave;
    r.InfConsultaNFSe->tpRetorno = nfse_model::TtpRetorno::trXml;
    r.InfConsultaNFSe->ChaveNFSe = chave;
    ConsultarNFSe();
}

// Clears nothing: the caller fills WebServices.ConsultaNFSe beforehand, as ConsultarNFSePorChave
// does.
void TFscNFSeX::ConsultarNFSe() { Exigir(provider_).ConsultaNFSe(); }

void TFscNFSeX::ConsultarDPSPorChave(const std::string& chave) {
    IFscNFSeXProvider& p = Exigir(provider_);
    auto& r = WebServices.ConsultaNFSeporRps;
    r.Clear();
    r.ChaveDPS = chave;
    r.NumeroRps = chave;
    p.ConsultaNFSeporRps();
}

void TFscNFSeX::ConsultarEvento(const std::string& chave, nfse_model::TtpEvento tipo, std::int32_t sequencia) {
    IFscNFSeXProvider& p = Exigir(provider_);
    auto& r = WebServices.ConsultarEvento;
    r.Clear();
    r.ChaveNFSe = chave;
    r.tpEvento = tipo;
    // A sequence below 1 becomes 1; there is no upper limit at this point.
    r.nSeqEvento = sequencia < 1 ? 1 : sequencia;
    p.ConsultarEvento();
}

void TFscNFSeX::ConsultarDFe(std::int32_t nsu) {
    IFscNFSeXProvider& p = Exigir(provider_);
    auto& r = WebServices.ConsultarDFe;
    r.Clear();
    r.NSU = nsu;
    r.ChaveNFSe.clear();
    p.ConsultarDFe();
}

void TFscNFSeX::EnviarEvento(const TInfEvento& evento) {
    IFscNFSeXProvider& p = Exigir(provider_);
    auto& r = WebServices.EnviarEvento;
    r.Clear();
    // The request is copied field by field into the response's own event, so a field added to
    // TpedRegEvento reaches the provider only if it is copied here too.
    const TpedRegEvento& de = evento.pedRegEvento;
    TpedRegEvento& para = r.InfEvento->pedRegEvento;
    para.tpAmb = de.tpAmb;
    para.verAplic = de.verAplic;
    para.dhEvento = de.dhEvento;
    para.chNFSe = de.chNFSe;
    para.nPedRegEvento = de.nPedRegEvento;
    para.tpEvento = de.tpEvento;
    para.cMotivo = de.cMotivo;
    // The reason becomes a single line without accents: "Serviço" and "errado" on two lines become
    // "Servico;errado".
    para.xMotivo = platform::TiraAcentos(platform::ChangeLineBreak(de.xMotivo, ";"));
    para.chSubstituta = de.chSubstituta;
    p.EnviarEvento();
}

std::string TFscNFSeX::GerarIdNota(nfse_model::TNFSe* nota) {
    if (!nota) throw EFscNFSeException("Não foi informado o objeto TNFSe para gerar a chave!");
    std::string numero;
    std::string serie;
    // Number and series are taken as a pair, from the NFS-e once it has a number and otherwise
    // from the RPS.
    if (!nota->Numero.empty()) {
        numero = nota->Numero;
        serie = nota->SeriePrestacao;
    } else {
        numero = nota->IdentificacaoRps.Numero;
        serie = nota->IdentificacaoRps.Serie;
    }
    const std::string documento = nota->Prestador.Identificacao.CNPJCPF;
    auto& geral = Configuracoes().Geral();
    if (geral.Provedor == nfse_model::TnfseProvedor::proPadraoNacional || geral.APIPropria() ||
        !nota->infNFSe.nNFSe.empty()) {
        // A national key keeps the letters of an alphanumeric CNPJ.
        const std::string chave = platform::Trim(nota->infNFSe.ID);
        if (nfse_model::ChaveNFSeBemFormada(chave, true)) return chave;
        // An ID that is not a well-formed key is reduced to its digits, so "DPS" followed by 42
        // digits gives those 42. An ID without digits falls through to the names built below.
        const std::string id = platform::OnlyNumber(nota->infNFSe.ID);
        if (!id.empty()) return id;
    }
    // Names a file: only letters, digits and '-' survive.
    if (Configuracoes().Arquivos().NomeLongoNFSe) {
        const std::int64_t n = InteiroOuZero(numero);
        return nfse_model::MontarChaveNFSe(Configuracoes().WebServices().UFCodigo(), platform::OnlyAlphaNum(documento),
                                           56, nota->DataEmissao, n);
    }
    // Number "12" with series "A/1" gives "12A1".
    return platform::OnlyAlphaNum(numero) + platform::OnlyAlphaNum(serie);
}

std::string TFscNFSeX::LinkNFSe(const std::string& numero, const std::string& codigoVerificacao,
                                const std::string& chaveAcesso, const std::string& valorServico,
                                const std::string& id) {
    nfse_model::TLinkNFSeParam p;
    // The link parameter counts from zero: production 1 becomes 0 and restricted production 2
    // becomes 1.
    p.Ambiente = AmbienteCodigo() - 1;
    if (provider_) {
        p.ProLinkURL = provider_->ConfigWebServices().Producao.LinkURL;
        p.HomLinkURL = provider_->ConfigWebServices().Homologacao.LinkURL;
    }
    p.NumNFSe = numero;
    p.CodVerif = codigoVerificacao;
    p.ChaveAcesso = chaveAcesso;
    p.ValorServico = valorServico;
    p.Id = id;
    p.CNPJ = Configuracoes().Geral().Emitente.CNPJ;
    p.InscMun = Configuracoes().Geral().Emitente.InscMun;
    p.xMunicipio = Configuracoes().Geral().xMunicipio();
    // The first note of the list builds the link whatever number was passed; with an empty list a
    // blank note does it from the parameters alone.
    if (NotasFiscais().Count() > 0) return NotasFiscais().Items(0).NFSe.MontarLink(&p);
    nfse_model::TNFSe vazia;
    return vazia.MontarLink(&p);
}

std::string TFscNFSeX::CalcularHashIntegridade(const std::string& texto) {
    std::string limpo;
    // Spaces, line breaks, control characters and non-ASCII bytes are left out, so "a b" and "ab"
    // give the same hash.
    for (unsigned char c : texto)
        if (c >= 33 && c <= 126) limpo += static_cast<char>(c);
    // Appended after the filter, so the access key enters the hash exactly as configured.
    limpo += Configuracoes().Geral().Emitente.WSChaveAcesso;
    return platform::AsciiLower(SSL().CalcHash(limpo, dfe::TSSLDgst::dgstSHA512, dfe::TFormatoHash::fhHexa));
}

// ---------------------------------------------------------------------------
// What the provider and the clients read of the document component.

TConfiguracoesNFSe& TFscNFSeX::Configuracoes() {
    // The cast holds because the constructor hands the base a factory that creates a
    // TConfiguracoesNFSe.
    return static_cast<TConfiguracoesNFSe&>(dfe::TFscDFe::Configuracoes());
}

const TConfiguracoesNFSe& TFscNFSeX::Configuracoes() const {
    return static_cast<const TConfiguracoesNFSe&>(dfe::TFscDFe::Configuracoes());
}

void TFscNFSeX::EnviarEmail(const std::string& para, const std::string& assunto,
                            const std::vector<std::string>* mensagem, const std::vector<std::string>* cc,
                            const std::vector<std::string>* anexos, const std::string* streamAnexo,
                            const std::string& nomeStreamAnexo, const std::vector<std::string>* responderPara,
                            const std::vector<std::string>* cco) {
    DefinirStatus(status::EnviandoEmail);
    try {
        dfe::TFscDFe::EnviarEmail(para, assunto, mensagem, cc, anexos, streamAnexo, nomeStreamAnexo, responderPara,
                                  cco);
    } catch (...) {
        DefinirStatus(status::Ocioso);
        throw;
    }
    DefinirStatus(status::Ocioso);
}

int TFscNFSeX::AmbienteCodigo() { return Configuracoes().WebServices().AmbienteCodigo(); }

std::string TFscNFSeX::TextoServicosIni() {
    const auto& params = Configuracoes().WebServices().Params;
    if (params.empty()) return IniServicos().ToString();
    std::string texto;
    for (const auto& linha : params) texto += linha + "\n";
    // An override file written in Latin-1 (as older copies of this file are) is read as such.
    if (!platform::IsValidUtf8(texto)) texto = platform::Cp1252ToUtf8(texto);
    return texto;
}

std::string TFscNFSeX::QuebradeLinhaWebServices() { return Configuracoes().WebServices().QuebradeLinha; }

ITransporteNFSe& TFscNFSeX::Transporte() {
    // A transport put in place takes precedence; otherwise the default is created over SSL() on
    // first use and kept for later calls.
    if (transporte_) return *transporte_;
    if (!transportePadrao_) transportePadrao_ = std::make_unique<TTransporteDFeSSL>(SSL());
    return *transportePadrao_;
}

}  // namespace nfse_component
