/*
 * Fills the error, alert and summary lists of the service responses and returns each response
 * object to a blank state between operations. A derived Clear runs the base Clear first and then
 * sets its own fields, so a value that both assign ends up as the derived one. Some resets replace
 * owned request records with new objects, so whatever a caller puts in those records has to be
 * written after Clear. NomeArq and the copies of the last exchange (URL, MetodoHttp,
 * CabecalhosHttp) survive a reset.
 */
#include "nfse_component/FscNFSeXWebservicesResponse.h"

#include "nfse_component/FscNFSeXConsts.h"

namespace nfse_component {

using nfse_model::TtpEvento;

// The qualified call reaches the list's own New; unqualified, the name would resolve to this
// method and recurse without end.
TNFSeEventoCollectionItem& TNFSeEventoCollection::New() { return TFscObjectList<TNFSeEventoCollectionItem>::New(); }

TNFSeEventoCollectionItem& TNFSeEventoCollection::Adicionar(std::string_view codigo, std::string_view descricao,
                                                            std::string_view complemento) {
    auto& item = New();
    item.Codigo = codigo;
    item.Descricao = descricao;
    item.Complemento = complemento;
    return item;
}

// Scans linearly for an exact, case-sensitive match; an empty list gives false.
bool TNFSeEventoCollection::TemCodigo(std::string_view codigo) const {
    for (const auto& item : *this)
        if (item->Codigo == codigo) return true;
    return false;
}

// Nothing looks for an earlier entry, so two failed files give two alerts with the same code, told
// apart by the path in the description.
void AlertarArquivoNaoGravado(TNFSeEventoCollection& alertas, std::string_view arquivo, std::string_view motivo) {
    alertas.Adicionar(Cod802, std::string(Desc802) + std::string(arquivo), motivo);
}

TNFSeResumoCollectionItem& TNFSeResumoCollection::New() { return TFscObjectList<TNFSeResumoCollectionItem>::New(); }

namespace {
// Frees the entries from the last to the first.
template <class L>
void EsvaziarDoFim(L& lista) {
    // Going backwards keeps the remaining indexes valid: three entries go as 2, 1, 0, and an empty
    // list starts at -1 and skips the loop.
    for (int i = lista.Count() - 1; i >= 0; --i) lista.Delete(i);
}
}  // namespace

void TNFSeWebserviceResponse::Clear() {
    Situacao.clear();
    DescSituacao.clear();
    NumeroLote.clear();
    NumeroNota.clear();
    idNota.clear();
    NumeroRps.clear();
    ChaveAcesso.clear();
    Protocolo.clear();
    IdEvento.clear();
    HtmlRetorno.clear();
    XmlEnvio.clear();
    XmlRetorno.clear();
    ArquivoEnvio.clear();
    ArquivoRetorno.clear();
    Sucesso = false;
    Cancelada = false;
    Data = 0;
    tpEvento = TtpEvento::teCancelamento;
    nSeqEvento = 0;
    // Back to the not-sent state, so the progress of an earlier exchange cannot be taken for that
    // of the next one.
    EstadoEnvio = TEstadoEnvio::eeNaoEnviado;
    HttpStatus = 0;
    RespostaDefinitiva = false;
    EsvaziarDoFim(Erros);
    EsvaziarDoFim(Alertas);
    EsvaziarDoFim(Resumos);
}

void TNFSeEmiteResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    MaxRps = 0;
    MinRps = 0;
    ModoEnvio = nfse_model::TmodoEnvio::meLoteAssincrono;
    ChaveNFSe.clear();
    NomeArqNFSe.clear();
}

void TNFSeConsultaSituacaoResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    NumeroLote.clear();
    Situacao.clear();
    Protocolo.clear();
    // Must follow the base Clear, which sets teCancelamento; a status query starts with no event
    // type.
    tpEvento = TtpEvento::teNenhum;
}

void TNFSeConsultaLoteRpsResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    CodigoVerificacao.clear();
}

void TNFSeConsultaNFSeporRpsResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    ChaveDPS.clear();
    Serie.clear();
    Tipo.clear();
    CodigoVerificacao.clear();
    NumeroNotaSubstituida.clear();
    Link.clear();
    // Both records are replaced, not emptied, so pointers or references taken from the old ones
    // dangle after this.
    Cancelamento = std::make_unique<TNFSeCancelamento>();
    InfConsultaNFSe = std::make_unique<TInfConsultaNFSe>();
}

void TNFSeConsultaNFSeResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    Metodo = nfse_model::TMetodo::tmConsultarNFSe;
    InfConsultaNFSe = std::make_unique<TInfConsultaNFSe>();
}

void TNFSeConsultaLinkNFSeResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    Metodo = nfse_model::TMetodo::tmConsultarLinkNFSe;
    InfConsultaLinkNFSe = std::make_unique<TInfConsultaLinkNFSe>();
}

void TNFSeCancelaNFSeResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    InfCancelamento = std::make_unique<TInfCancelamento>();
    RetCancelamento = std::make_unique<TRetCancelamento>();
}

void TNFSeGerarTokenResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    Token.clear();
    DataExpiracao = 0;
}

// InfEvento is left alone, so an event request filled in beforehand survives. idEvento here and
// the base's IdEvento are separate fields differing only in case.
void TNFSeEnviarEventoResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    idEvento.clear();
    DataRecebimento = 0;
}

void TNFSeConsultarEventoResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    ChaveNFSe.clear();
    tpEvento = TtpEvento::teNenhum;
    nSeqEvento = 0;
}

void TNFSeConsultarDFeResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    // A cleared query holds -1, which keeps it distinct from one that asks for NSU 0.
    NSU = -1;
    ChaveNFSe.clear();
    CNPJConsulta.clear();
}

void TNFSeConsultarParamResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    tpParamMunic = nfse_model::TParamMunic::pmConvenio;
    CodigoMunicipio = 0;
    CodigoServico.clear();
    Competencia = 0;
    NumeroBeneficio.clear();
    Parametros.clear();
}

void TNFSeConsultarSeqRpsResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    Serie.clear();
    TipoRps.clear();
    UltimoNumero.clear();
    Sequencial = 0;
}

void TNFSeObterDANFSEResponse::Clear() {
    TNFSeWebserviceResponse::Clear();
    Metodo = nfse_model::TMetodo::tmObterDANFSE;
    ChaveNFSe.clear();
}

// Assigning a fresh object restores each member's default, so a field added later needs no line
// here.
void TNFSeParamsResponse::Clear() { *this = TNFSeParamsResponse{}; }

}  // namespace nfse_component
