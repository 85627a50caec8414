#pragma once
// The NFS-e component: the document component extended with the NFS-e configuration, the
// note list, one response per operation, an optional DANFSe link and the provider that
// does the work. Every public operation checks that a provider exists, prepares its
// response and hands over to the provider.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dfe/FscDFe.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "nfse_component/FscNFSeXInterface.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "nfse_component/FscNFSeXWebserviceBase.h"
#include "nfse_component/FscNFSeXWebservicesResponse.h"
#include "platform/Exceptions.h"

namespace nfse_component {

// The exception of the component and its configuration.
class EFscNFSeException : public platform::EFscDFeException {
  public:
    explicit EFscNFSeException(const std::string& mensagem) : platform::EFscDFeException(mensagem) {}
};

// Status of the component while an operation runs (numbers fixed, names ours).
namespace status {
inline constexpr std::uint8_t Ocioso = 0;
inline constexpr std::uint8_t Emissao = 1;
inline constexpr std::uint8_t ConsultaSituacao = 2;
inline constexpr std::uint8_t Consulta = 3;
inline constexpr std::uint8_t Cancelamento = 4;
inline constexpr std::uint8_t Substituicao = 5;
inline constexpr std::uint8_t Imprimindo = 6;
inline constexpr std::uint8_t EnviandoEmail = 7;
inline constexpr std::uint8_t LendoRetorno = 10;
inline constexpr std::uint8_t Enviando = 11;
inline constexpr std::uint8_t Evento = 12;
inline constexpr std::uint8_t ConsultaEvento = 13;
inline constexpr std::uint8_t ConsultaDFe = 14;
inline constexpr std::uint8_t ConsultaParam = 15;
inline constexpr std::uint8_t ConsultaSeqRps = 16;
inline constexpr std::uint8_t ObterDANFSe = 18;
}  // namespace status

// What the component sees of its DANFSe report (the report component implements it and
// links itself; it is not owned).
class IFscNFSeXDANFSe {
  public:
    virtual ~IFscNFSeXDANFSe() = default;
    virtual void DefinirProvedor(nfse_model::TnfseProvedor provedor) = 0;
    virtual void DefinirProducao(nfse_model::TnfseSimNao producao) = 0;
    // nullptr: every note of the linked component.
    virtual void ImprimirDANFSe(nfse_model::TNFSe* nota) = 0;
    virtual void ImprimirDANFSePDF(nfse_model::TNFSe* nota) = 0;
    // Called by the component when the link changes (nullptr: unlinked).
    virtual void SetFscNFSe(class TFscNFSeX* componente) = 0;
};

class TFscNFSeX : public dfe::TFscDFe {
  public:
    TFscNFSeX();
    ~TFscNFSeX() override;
    TFscNFSeX(const TFscNFSeX&) = delete;
    TFscNFSeX& operator=(const TFscNFSeX&) = delete;

    TConfiguracoesNFSe& Configuracoes();
    const TConfiguracoesNFSe& Configuracoes() const;
    std::string NomeModeloDFe() const override { return "NFSe"; }
    std::string LerNameSpaceURI() const override { return {}; }
    // Status 7 while the e-mail goes out, 0 afterwards even when it fails.
    void EnviarEmail(const std::string& para, const std::string& assunto,
                     const std::vector<std::string>* mensagem = nullptr, const std::vector<std::string>* cc = nullptr,
                     const std::vector<std::string>* anexos = nullptr, const std::string* streamAnexo = nullptr,
                     const std::string& nomeStreamAnexo = {}, const std::vector<std::string>* responderPara = nullptr,
                     const std::vector<std::string>* cco = nullptr) override;

    IFscNFSeXProviderPtr Provider() const { return provider_; }
    TNotasFiscais& NotasFiscais() { return *notasFiscais_; }
    TWebServices WebServices;
    // Called by Emitir with the signed documents about to leave, after the schema check and
    // before anything is sent; an exception it throws stops the issue with nothing sent
    // (error X803 with its message).
    std::function<void(const std::string&)> AntesDeEmitir;

    std::uint8_t Status() const { return status_; }
    // Fires OnStatusChange when the value changes.
    void DefinirStatus(std::uint8_t valor);

    // The DANFSe report (a link, not owned).
    IFscNFSeXDANFSe* DANFSE() const { return danfse_; }
    void SetDANFSE(IFscNFSeXDANFSe* danfse);
    // The report is going away: the link is cleared.
    void Notification(IFscNFSeXDANFSe* removido);

    // Rebuilds the provider for the current configuration (run by the municipality setter).
    void DefinirProvedor();

    // --- operations ---------------------------------------------------------------
    void Emitir(const std::string& numeroLote, nfse_model::TmodoEnvio modo, bool imprimir);
    void ConsultarNFSePorChave(const std::string& chave);
    void ConsultarNFSe();
    void ConsultarDPSPorChave(const std::string& chave);
    void ConsultarEvento(const std::string& chave, nfse_model::TtpEvento tipo, std::int32_t sequencia);
    void ConsultarDFe(std::int32_t nsu);
    void EnviarEvento(const TInfEvento& evento);

    // The identifier that names a note's files (digits, letters and '-' only).
    std::string GerarIdNota(nfse_model::TNFSe* nota);
    std::string LinkNFSe(const std::string& numero, const std::string& codigoVerificacao,
                         const std::string& chaveAcesso = {}, const std::string& valorServico = {},
                         const std::string& id = {});
    std::string CalcularHashIntegridade(const std::string& texto);

    // --- what the provider and the web-service clients use --------------------------
    // 1 production, 2 restricted production.
    int AmbienteCodigo();
    // The services INI text (external file when present, else the embedded one).
    std::string TextoServicosIni();
    std::string QuebradeLinhaWebServices();
    // The transport of the web-service clients: the HTTP back-end of the security facade
    // unless one was put in its place (tests use their own).
    ITransporteNFSe& Transporte();
    void DefinirTransporte(std::shared_ptr<ITransporteNFSe> transporte) { transporte_ = std::move(transporte); }
    // Waits between the follow-up queries of an issue; tests put a function that does not sleep.
    std::function<void(unsigned milissegundos)> Aguardar;

  private:
    IFscNFSeXProviderPtr provider_;
    std::unique_ptr<TNotasFiscais> notasFiscais_;
    IFscNFSeXDANFSe* danfse_ = nullptr;
    std::uint8_t status_ = 0;
    std::shared_ptr<ITransporteNFSe> transporte_;
    std::unique_ptr<TTransporteDFeSSL> transportePadrao_;
};

}  // namespace nfse_component
