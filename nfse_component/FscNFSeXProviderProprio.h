/*
 * The class declared here sits between the common provider base and the concrete providers that
 * override its hooks. Each service is cut into stages: a Preparar hook, a GerarMsgDados hook that
 * also gets the message parameters, and a TratarRetorno hook for the reply, all working on one
 * response object passed by reference. That object carries the data from stage to stage, because
 * the class declares no fields. Stages with an empty inline body do nothing until overridden,
 * while those without a body here have their default elsewhere. The NFS-e query is split once
 * more, with a set of virtual hooks for each kind of query.
 */
#pragma once
// The base of the providers whose messages follow a layout of their own: it builds the
// issue and substitution messages from the note list, routes the NFS-e query by its
// kind, and answers every hook a derived provider leaves alone with a default (nothing,
// or "Serviço %s não implementado para este provedor.").
#include "nfse_component/FscNFSeXProviderBase.h"

namespace nfse_component {

// The constructors are inherited unchanged, so a derived provider is built with the same arguments
// as the common base. Overriding one stage of a service leaves its other stages at their defaults,
// so look at the whole set of hooks when adding a service.
class TFscNFSeProviderProprio : public TFscNFSeXProvider {
  public:
    using TFscNFSeXProvider::TFscNFSeXProvider;

    void Configuracao() override;
    // The version is ignored and the check below accepts each value, so a provider whose layout
    // depends on the version has to override both.
    void AplicarVersao(nfse_model::TVersaoNFSe) override {}
    bool VersaoSuportada(nfse_model::TVersaoNFSe) override { return true; }

    // Line breaks normalised to LF, then every LF replaced (a blank text is returned unchanged).
    static std::string TrocarQuebraDeLinha(const std::string& texto, const std::string& troca);

    void PrepararEmitir(TNFSeEmiteResponse& r) override;
    // An empty body raises no error: if a derived provider omits this override, the parameters
    // simply stay as the caller passed them.
    void GerarMsgDadosEmitir(TNFSeEmiteResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoEmitir(TNFSeEmiteResponse&) override {}
    void PrepararConsultaSituacao(TNFSeConsultaSituacaoResponse&) override;
    void GerarMsgDadosConsultaSituacao(TNFSeConsultaSituacaoResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoConsultaSituacao(TNFSeConsultaSituacaoResponse&) override {}
    void PrepararConsultaLoteRps(TNFSeConsultaLoteRpsResponse&) override;
    void GerarMsgDadosConsultaLoteRps(TNFSeConsultaLoteRpsResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoConsultaLoteRps(TNFSeConsultaLoteRpsResponse&) override {}
    void PrepararConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse&) override;
    void GerarMsgDadosConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoConsultaNFSeporRps(TNFSeConsultaNFSeporRpsResponse&) override {}
    void PrepararConsultaNFSe(TNFSeConsultaNFSeResponse& r) override;
    // Empty, unlike the signing and reply stages of this query, so this method does not lead to
    // the message hooks of each kind declared further down.
    void GerarMsgDadosConsultaNFSe(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) override {}
    void AssinarConsultaNFSe(TNFSeConsultaNFSeResponse& r) override;
    void TratarRetornoConsultaNFSe(TNFSeConsultaNFSeResponse& r) override;
    void PrepararConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse&) override;
    void GerarMsgDadosConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoConsultaLinkNFSe(TNFSeConsultaLinkNFSeResponse&) override {}
    void PrepararCancelaNFSe(TNFSeCancelaNFSeResponse&) override;
    void GerarMsgDadosCancelaNFSe(TNFSeCancelaNFSeResponse&, TNFSeParamsResponse&) override {}
    void TratarRetornoCancelaNFSe(TNFSeCancelaNFSeResponse&) override {}
    void PrepararSubstituiNFSe(TNFSeSubstituiNFSeResponse& r) override;
    // Has a default outside this header, unlike the message hooks of issue and cancellation, which
    // are empty.
    void GerarMsgDadosSubstituiNFSe(TNFSeSubstituiNFSeResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoSubstituiNFSe(TNFSeSubstituiNFSeResponse&) override {}
    void PrepararGerarToken(TNFSeGerarTokenResponse&) override;
    // From here to ObterDANFSE the message stage also has a default body elsewhere, and only the
    // reply stage is empty. A provider that offers one of these services should check all three.
    void GerarMsgDadosGerarToken(TNFSeGerarTokenResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoGerarToken(TNFSeGerarTokenResponse&) override {}
    void PrepararEnviarEvento(TNFSeEnviarEventoResponse&) override;
    void GerarMsgDadosEnviarEvento(TNFSeEnviarEventoResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoEnviarEvento(TNFSeEnviarEventoResponse&) override {}
    void PrepararConsultarEvento(TNFSeConsultarEventoResponse&) override;
    void GerarMsgDadosConsultarEvento(TNFSeConsultarEventoResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoConsultarEvento(TNFSeConsultarEventoResponse&) override {}
    void PrepararConsultarDFe(TNFSeConsultarDFeResponse&) override;
    void GerarMsgDadosConsultarDFe(TNFSeConsultarDFeResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoConsultarDFe(TNFSeConsultarDFeResponse&) override {}
    void PrepararConsultarParam(TNFSeConsultarParamResponse&) override;
    void GerarMsgDadosConsultarParam(TNFSeConsultarParamResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoConsultarParam(TNFSeConsultarParamResponse&) override {}
    void PrepararConsultarSeqRps(TNFSeConsultarSeqRpsResponse&) override;
    void GerarMsgDadosConsultarSeqRps(TNFSeConsultarSeqRpsResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoConsultarSeqRps(TNFSeConsultarSeqRpsResponse&) override {}
    void PrepararObterDANFSE(TNFSeObterDANFSEResponse&) override;
    void GerarMsgDadosObterDANFSE(TNFSeObterDANFSEResponse&, TNFSeParamsResponse&) override;
    void TratarRetornoObterDANFSE(TNFSeObterDANFSEResponse&) override {}

    // The NFS-e query by kind.
    virtual void PrepararConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r);
    virtual void GerarMsgDadosConsultaNFSeporChave(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) {}
    // The query by key is the one kind with a signing hook of its own; the other four declare only
    // prepare, message and reply hooks.
    virtual void AssinarConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r);
    virtual void TratarRetornoConsultaNFSeporChave(TNFSeConsultaNFSeResponse&) {}
    virtual void PrepararConsultaNFSeporNumero(TNFSeConsultaNFSeResponse& r);
    virtual void GerarMsgDadosConsultaNFSeporNumero(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) {}
    virtual void TratarRetornoConsultaNFSeporNumero(TNFSeConsultaNFSeResponse&) {}
    virtual void PrepararConsultaNFSeporFaixa(TNFSeConsultaNFSeResponse& r);
    virtual void GerarMsgDadosConsultaNFSeporFaixa(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) {}
    virtual void TratarRetornoConsultaNFSeporFaixa(TNFSeConsultaNFSeResponse&) {}
    virtual void PrepararConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse& r);
    virtual void GerarMsgDadosConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) {}
    virtual void TratarRetornoConsultaNFSeServicoPrestado(TNFSeConsultaNFSeResponse&) {}
    virtual void PrepararConsultaNFSeServicoTomado(TNFSeConsultaNFSeResponse& r);
    virtual void GerarMsgDadosConsultaNFSeServicoTomado(TNFSeConsultaNFSeResponse&, TNFSeParamsResponse&) {}
    virtual void TratarRetornoConsultaNFSeServicoTomado(TNFSeConsultaNFSeResponse&) {}

  protected:
    // Marked noreturn, so it must leave by an exception: returning normally would be undefined
    // behaviour, and callers may omit a return value after it.
    [[noreturn]] void NaoImplementado(const std::string& servico);
    // The namespace attributes of the message element and the prefixes (steps shared by
    // the issue and the substitution).
    void MontarNameSpaces(const TDocElement& mensagem, TNFSeParamsResponse& p, std::string& atributos);
    // The note comes by non-const reference, so do not assume it is unchanged after the call. The
    // signing choice, the prefix and the id name are left to the caller.
    std::string XmlDaNota(TNotaFiscal& nota, bool assinar, const std::string& prefixoRps, const std::string& nomeId);
};

}  // namespace nfse_component
