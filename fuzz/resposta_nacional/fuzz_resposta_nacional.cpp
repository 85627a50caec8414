// The reply handling of the national API: JSON, the gzip/zlib and Base64 packing of the
// documents inside it, the messages, the PDF.
#include <cstdio>
#include <cstdlib>

#include "componente_fuzz.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "nfse_component/FscNFSeXWebserviceBase.h"
#include "platform/DateTime.h"

namespace {

class TransporteFuzz : public nfse_component::ITransporteNFSe {
  public:
    void Enviar(const nfse_component::TRequisicaoHttp&, nfse_component::TRespostaHttp& resposta) override {
        resposta.Status = status;
        resposta.Corpo = corpo;
    }
    int status = 200;
    std::string corpo;
};

const std::string kChave = "23140031100006672992383000000000004625120025708585";
const std::string kIdDps = "DPS231400310000667299238300001000000000000046";

// One operation with the input as the reply's body.
void Operacao(nfse_component::TFscNFSeX& c, int operacao) {
    switch (operacao) {
        case 0:
            c.ConsultarNFSePorChave(kChave);
            break;
        case 1:
            c.ConsultarDPSPorChave(kIdDps);
            break;
        case 2:
            c.ConsultarDFe(0);
            break;
        case 3:
            c.ConsultarEvento(kChave, nfse_model::TtpEvento::teCancelamento, 0);
            break;
        case 4:
            c.ConsultarEvento(kChave, nfse_model::TtpEvento::teCancelamento, 7);
            break;
        case 5: {
            auto& r = c.WebServices.ConsultarParam;
            r.Clear();
            r.CodigoMunicipio = 3304557;
            r.CodigoServico = "01.07.00.001";
            r.Competencia = platform::EncodeDate(2026, 12, 10);
            c.Provider()->ConsultarParam();
            break;
        }
        case 6: {
            auto& r = c.WebServices.ObterDANFSE;
            r.Clear();
            r.ChaveNFSe = kChave;
            c.Provider()->ObterDANFSE();
            break;
        }
        default: {
            auto& r = c.WebServices.ConsultarDFe;
            r.Clear();
            r.ChaveNFSe = kChave;
            c.Provider()->ConsultarDFe();
            break;
        }
    }
}

}  // namespace

// Every operation reads the input as its reply (status 200); the NFS-e and DANFSe
// queries also as a 404.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static auto transporte = std::make_shared<TransporteFuzz>();
    static auto componente = [] {
        auto c = kovr_fuzz::ComponenteNacional();
        c->DefinirTransporte(transporte);
        c->Configuracoes().WebServices().SetTentativas(1);
        return c;
    }();
    transporte->corpo = kovr_fuzz::Texto(dados, tamanho);
    const std::pair<int, int> casos[] = {{0, 200}, {1, 200}, {2, 200}, {3, 200}, {4, 200},
                                         {5, 200}, {6, 200}, {7, 200}, {0, 404}, {6, 404}};
    for (const auto& [operacao, status] : casos) {
        transporte->status = status;
        componente->NotasFiscais().Clear();
        try {
            Operacao(*componente, operacao);
        } catch (const std::exception& e) {
            // Reply problems become entries of the response's errors and never raise.
            std::fprintf(stderr, "a resposta levantou uma exceção (operação %d, status %d): %s\n", operacao, status,
                         e.what());
            std::abort();
        }
    }
    componente->NotasFiscais().Clear();
    return 0;
}
