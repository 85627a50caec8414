#pragma once
// The web-service client base: one object per exchange that prepares the request, saves
// the request and reply files, checks the certificate, sends through the transport and
// extracts the useful part of the reply. Each service is a virtual operation that a
// concrete client overrides; the base answers "Serviço %s não implementado para este
// provedor." for all of them.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dfe/FscDFeSSL.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "nfse_model/FscXmlDocument.h"
#include "platform/Exceptions.h"

namespace nfse_component {

class TFscNFSeX;
class TConfiguracoesNFSe;

// One HTTP request as the transport sends it. Headers are "Name: value" lines.
struct TRequisicaoHttp {
    std::string URL;
    std::string Metodo;
    std::string MimeType;
    std::string SoapAction;
    std::string Corpo;
    std::vector<std::string> Cabecalhos;
    bool UsarCertificado = true;  // present the client certificate
};

struct TRespostaHttp {
    int Status = 0;
    int ErroInterno = 0;
    std::string Corpo;
    std::vector<std::string> Cabecalhos;
};

// A failure that happened before the request left the program: the service cannot have
// received it (no address, an address that is not https, an expired certificate, a
// connection or TLS handshake that failed).
class EFscNFSeNaoEnviado : public platform::EFscDFeException {
  public:
    explicit EFscNFSeNaoEnviado(const std::string& mensagem) : platform::EFscDFeException(mensagem) {}
};

// What carries a request to the service. The component's default sends through the
// HTTP back-end of its security facade; tests put their own in its place.
class ITransporteNFSe {
  public:
    virtual ~ITransporteNFSe() = default;
    // Sends and fills the reply (a reply with any status is not an exception). Raises
    // EFscNFSeNaoEnviado when the request certainly did not leave, any other exception
    // when it may have.
    virtual void Enviar(const TRequisicaoHttp& requisicao, TRespostaHttp& resposta) = 0;
};

// The transport over the HTTP back-end of a TDFeSSL.
class TTransporteDFeSSL : public ITransporteNFSe {
  public:
    explicit TTransporteDFeSSL(dfe::TDFeSSL& ssl) : ssl_(ssl) {}
    void Enviar(const TRequisicaoHttp& requisicao, TRespostaHttp& resposta) override;

  private:
    dfe::TDFeSSL& ssl_;
};

// File suffixes of a request and its reply by operation ("" writes no file).
void SufixosArquivo(nfse_model::TMetodo metodo, std::string& envio, std::string& resposta);

class TFscNFSeXWebservice {
  public:
    TFscNFSeXWebservice(TFscNFSeX& componente, nfse_model::TMetodo metodo, std::string url, std::string metodoHttp);
    virtual ~TFscNFSeXWebservice() = default;
    TFscNFSeXWebservice(const TFscNFSeXWebservice&) = delete;
    TFscNFSeXWebservice& operator=(const TFscNFSeXWebservice&) = delete;

    std::string Prefixo;
    std::string Path;
    std::string HtmlRetorno;
    dfe::TDFeSSLHttpClass* HttpSend = nullptr;  // not owned; set by PrepararEnvio
    std::string MetodoHttp;
    nfse_model::TMetodo Metodo;
    std::string FaultNode = "Fault";
    std::string FaultCodeNode = "faultcode";
    std::string FaultStringNode = "faultstring";
    std::string URL;
    std::string MimeType;
    std::string Envio;
    std::string Retorno;
    bool UsarXmlExterno = true;
    std::string CabecalhosHttp;
    std::string ArqEnv;
    std::string ArqResp;
    std::string MsgOrig;

    // How far the last exchange got (set by Transmitir): the transport was called, the
    // request certainly did not leave, and the HTTP status of the reply.
    bool TransmissaoIniciada = false;
    bool NaoEnviado = false;
    int HttpStatus = 0;

    // Where a request or reply file that could not be written is reported (its full path
    // and the reason). The files only record the exchange: with a handler the exchange goes
    // on without them; without one the failure raises.
    std::function<void(const std::string& arquivo, const std::string& motivo)> AoFalharGravacao;

    virtual void GerarLog(const std::string& texto, bool exibir = true);
    [[noreturn]] virtual void GerarExcecao(const std::string& texto);
    virtual std::string ExtrairBody(const std::string& texto);
    virtual std::string PrefixoArquivo();
    virtual void SalvarEnvio(const std::string& envio, const std::string& mensagem);
    virtual void SalvarRetornoCompleto(const std::string& retorno);
    virtual void SalvarRetorno(const std::string& retorno);
    virtual void DefinirCabecalhosHttp(std::vector<std::string>& cabecalhos);
    virtual std::string PrepararEnvio(const std::string& mensagem, const std::string& soapAction,
                                      const std::string& soapHeader, const std::vector<std::string>& namespaces) = 0;
    virtual std::string ExtrairRetorno(const std::string& retorno, const std::vector<std::string>& caminho);
    virtual std::string TratarResposta(const std::string& retorno);
    virtual void TratarFalha(const nfse_model::TFscXmlDocument& documento);
    virtual void VerificarValidadeCertificado();
    virtual void Transmitir(const std::string& soapAction);
    virtual void EnviarHttp(int& status, int& erroInterno);
    virtual void ConfigurarHttp();
    virtual void VerificarErroHttp();

    // Services (header data, message) -> reply.
    virtual std::string Recepcionar(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarLote(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarSituacao(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSePorRps(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSe(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSePorChave(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSePorFaixa(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSeServicoPrestado(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarNFSeServicoTomado(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarLinkNFSe(const std::string& cabecalho, const std::string& msg);
    virtual std::string Cancelar(const std::string& cabecalho, const std::string& msg);
    virtual std::string GerarNFSe(const std::string& cabecalho, const std::string& msg);
    virtual std::string RecepcionarSincrono(const std::string& cabecalho, const std::string& msg);
    virtual std::string SubstituirNFSe(const std::string& cabecalho, const std::string& msg);
    virtual std::string GerarToken(const std::string& cabecalho, const std::string& msg);
    virtual std::string AbrirSessao(const std::string& cabecalho, const std::string& msg);
    virtual std::string FecharSessao(const std::string& cabecalho, const std::string& msg);
    virtual std::string TesteEnvio(const std::string& cabecalho, const std::string& msg);
    virtual std::string EnviarEvento(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarEvento(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarDFe(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarParam(const std::string& cabecalho, const std::string& msg);
    virtual std::string ConsultarSeqRps(const std::string& cabecalho, const std::string& msg);
    virtual std::string ObterDANFSE(const std::string& cabecalho, const std::string& msg);

    std::string Executar(const std::string& soapAction, const std::string& mensagem,
                         const std::vector<std::string>& caminho, const std::vector<std::string>& namespaces);
    std::string ExecutarComHeader(const std::string& soapAction, const std::string& mensagem,
                                  const std::string& soapHeader, const std::vector<std::string>& caminho,
                                  const std::vector<std::string>& namespaces);
    static std::string ExtrairHtml(const std::string& retorno);

    TFscNFSeX& Componente() { return componente_; }

  protected:
    [[noreturn]] void NaoImplementado(const std::string& servico) const;
    // Writes a file of a non-XML format as plain text ("Nome de arquivo não informado"
    // for an empty name part).
    void GravarArquivo(const std::string& nome, std::string texto);
    void SalvarArquivo(const std::string& nome, const std::string& texto, int formato, bool manterDeclaracao);
    // The full path a save of this name writes to (its own folder, else Path, else PathSalvar).
    std::string CaminhoArquivo(const std::string& nome) const;
    static std::string Extensao(int formato);

    TFscNFSeX& componente_;
    TConfiguracoesNFSe& configuracoes_;
    TRequisicaoHttp requisicao_;
    std::vector<std::string> cabecalhosIniciais_;  // set by PrepararEnvio
};

// Sends the message without a SOAP envelope.
class TFscNFSeXWebserviceNoSoap : public TFscNFSeXWebservice {
  public:
    TFscNFSeXWebserviceNoSoap(TFscNFSeX& componente, nfse_model::TMetodo metodo, std::string url,
                              std::string metodoHttp, std::string mimeType);
    std::string ExtrairBody(const std::string& texto) override;
    std::string PrepararEnvio(const std::string& mensagem, const std::string& soapAction, const std::string& soapHeader,
                              const std::vector<std::string>& namespaces) override;
};

// Sends the message unchanged with the given MIME type.
class TFscNFSeXWebserviceRest : public TFscNFSeXWebserviceNoSoap {
  public:
    TFscNFSeXWebserviceRest(TFscNFSeX& componente, nfse_model::TMetodo metodo, std::string url, std::string metodoHttp,
                            std::string mimeType);
    std::string PrepararEnvio(const std::string& mensagem, const std::string& soapAction, const std::string& soapHeader,
                              const std::vector<std::string>& namespaces) override;
};

}  // namespace nfse_component
