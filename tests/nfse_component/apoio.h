#pragma once
// What the component tests share: a provider of their own on the provider base, its
// writer and reader of a tiny DPS, a transport whose replies the test sets, and a
// component configured in a temporary folder with a services file of the test.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXProviderManager.h"
#include "nfse_component/FscNFSeXProviderProprio.h"

namespace teste {

// Replies in order; each request is kept.
class TransporteTeste : public nfse_component::ITransporteNFSe {
  public:
    struct Resposta {
        int status = 200;
        std::string corpo;
        enum class Falha { nenhuma, naoEnviado, depoisDoEnvio } falha = Falha::nenhuma;
    };
    void Enviar(const nfse_component::TRequisicaoHttp& req, nfse_component::TRespostaHttp& resp) override;
    std::vector<Resposta> respostas;
    std::vector<nfse_component::TRequisicaoHttp> recebidas;
};

// A provider with a layout of its own for the tests: its DPS is
// <Rps><infDPS Id="DPS..."><nDPS>n</nDPS><serie>s</serie>[<dhEmi>..</dhEmi>]</infDPS></Rps>, its issue
// posts the DPS as it is to the GerarNFSe address and the reply is an NFS-e XML.
class ProvedorTeste : public nfse_component::TFscNFSeProviderProprio {
  public:
    using TFscNFSeProviderProprio::TFscNFSeProviderProprio;
    void Configuracao() override;
    std::unique_ptr<nfse_model::TNFSeWClass> CriarGeradorXml(nfse_model::TNFSe& nota) override;
    std::unique_ptr<nfse_model::TNFSeRClass> CriarLeitorXml(nfse_model::TNFSe& nota) override;
    std::unique_ptr<nfse_component::TFscNFSeXWebservice> CriarClienteWebservice(nfse_model::TMetodo metodo) override;
    void GerarMsgDadosEmitir(nfse_component::TNFSeEmiteResponse& r, nfse_component::TNFSeParamsResponse& p) override;
    void TratarRetornoEmitir(nfse_component::TNFSeEmiteResponse& r) override;
    void PrepararConsultaNFSeporChave(nfse_component::TNFSeConsultaNFSeResponse& r) override;
    void PrepararEnviarEvento(nfse_component::TNFSeEnviarEventoResponse& r) override;
    void PrepararConsultaSituacao(nfse_component::TNFSeConsultaSituacaoResponse& r) override;
    void TratarRetornoConsultaSituacao(nfse_component::TNFSeConsultaSituacaoResponse& r) override;
    void ClassificarRetorno(nfse_component::TNFSeWebserviceResponse& r) override;

    std::vector<nfse_model::TMetodo> clientesCriados;
    int classificacoes = 0;  // outcomes classified
    int geradoresCriados = 0;
};

// Registers ProvedorTeste as the national provider for the life of the object.
struct RegistroProvedor {
    RegistroProvedor();
    ~RegistroProvedor();
};

// A temporary folder removed at the end.
struct PastaTemporaria {
    PastaTemporaria();
    ~PastaTemporaria();
    std::filesystem::path caminho;
};

// A component under the national layout with files in `pasta`, the given services
// file text (empty: the embedded one) and a test transport.
std::unique_ptr<nfse_component::TFscNFSeX> CriarComponente(const std::filesystem::path& pasta,
                                                           const std::string& servicosIni,
                                                           std::shared_ptr<TransporteTeste> transporte);

// Settings of the document configuration the tests change.
void DefinirProducao(nfse_component::TFscNFSeX& c, bool producao);
void SepararPorMes(nfse_component::TFscNFSeX& c);
// Request and reply files of every exchange into `pasta`.
void SalvarTrocas(nfse_component::TFscNFSeX& c, const std::string& pasta);

std::vector<std::string> ArquivosEm(const std::filesystem::path& pasta);  // relative names, sorted
std::string LerArquivo(const std::filesystem::path& arquivo);

}  // namespace teste
