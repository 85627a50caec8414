// The reply handling of the national API: JSON, the gzip/zlib and Base64 packing of the
// documents inside it, the messages, the PDF. An input that starts with '<' is a document:
// it is packed as the API packs it into the replies that carry one, so that the fuzzer
// works on the XML the provider reads back.
#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <vector>

#include "componente_fuzz.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "nfse_component/FscNFSeXWebserviceBase.h"
#include "platform/Codec.h"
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
            c.ConsultarEvento(kChave, nfse_model::TtpEvento::teCancelamento, 1);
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

// The replies (operation, body) that carry the document `xml`, packed as the API packs it.
std::vector<std::pair<int, std::string>> RespostasComDocumento(const std::string& xml) {
    const std::string gz = platform::Base64Encode(platform::GzipCompress(xml, 1));
    const std::string zl = platform::Base64Encode(platform::ZlibCompress(xml, 1));
    return {
        {0, R"({"dataHoraProcessamento":"2026-12-15T10:00:00-03:00","nfseXmlGZipB64":")" + gz + "\"}"},
        {2, R"({"StatusProcessamento":"DOCUMENTOS_LOCALIZADOS","LoteDFe":[{"NSU":1,"ChaveAcesso":")" + kChave +
                R"(","TipoDocumento":"NFSE","ArquivoXml":")" + zl + R"("},{"NSU":2,"ChaveAcesso":")" + kChave +
                R"(","TipoDocumento":"EVENTO","TipoEvento":"101101","ArquivoXml":")" + gz + "\"}]}"},
        {3, R"({"eventos":[{"chaveAcesso":")" + kChave + R"(","tipoEvento":"101101","arquivoXml":")" + gz + "\"}]}"},
        {4, R"({"eventos":[{"chaveAcesso":")" + kChave + R"(","tipoEvento":"101101","arquivoXml":")" +
                platform::Base64Encode(gz) + "\"}]}"},
    };
}

}  // namespace

// A document goes packed into the replies that carry one; any other input is the reply of
// every operation (status 200), and of the NFS-e and DANFSe queries also as a 404.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static auto transporte = std::make_shared<TransporteFuzz>();
    static auto componente = [] {
        auto c = kovr_fuzz::ComponenteNacional();
        c->DefinirTransporte(transporte);
        c->Configuracoes().WebServices().SetTentativas(1);
        return c;
    }();
    const std::string entrada = kovr_fuzz::Texto(dados, tamanho);
    std::vector<std::tuple<int, int, std::string>> casos;
    if (!entrada.empty() && entrada[0] == '<') {
        for (auto& [operacao, corpo] : RespostasComDocumento(entrada)) casos.emplace_back(operacao, 200, corpo);
    } else {
        for (int operacao = 0; operacao < 8; ++operacao) casos.emplace_back(operacao, 200, entrada);
        casos.emplace_back(0, 404, entrada);
        casos.emplace_back(6, 404, entrada);
    }
    for (const auto& [operacao, status, corpo] : casos) {
        transporte->status = status;
        transporte->corpo = corpo;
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
