// What the national provider tests share: a transport whose replies the test scripts
// (no network), a component under the national layout in a temporary folder with the
// official schemas and the test company's certificate, and the packing of replies.
#pragma once
#include "ferramentas_teste.h"

#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace national::teste {

namespace fs = std::filesystem;
using namespace nfse_component;

// Replies in order; each request is kept.
class TransporteRoteiro : public ITransporteNFSe {
  public:
    enum class Falha { nenhuma, naoEnviado, depoisDoEnvio };
    struct Resposta {
        int status = 200;
        std::string corpo;
        Falha falha = Falha::nenhuma;
    };
    void Enviar(const TRequisicaoHttp& req, TRespostaHttp& resp) override {
        recebidas.push_back(req);
        if (respostas.empty()) throw platform::EFscDFeException("sem resposta preparada");
        const Resposta r = respostas.front();
        respostas.pop_front();
        if (r.falha == Falha::naoEnviado) throw EFscNFSeNaoEnviado("Conexão recusada");
        if (r.falha == Falha::depoisDoEnvio) throw platform::EFscDFeException("Tempo esgotado");
        resp.Status = r.status;
        resp.Corpo = r.corpo;
    }
    std::deque<Resposta> respostas;
    std::vector<TRequisicaoHttp> recebidas;
};

using kovr_teste::GravarArquivo;
using kovr_teste::LerArquivo;

inline std::string Amostra(const std::string& nome) {
    return LerArquivo(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / nome);
}

// XML packed as the API packs it: the bytes as they are, gzip (or zlib), Base64.
inline std::string Gzip64(const std::string& xml) { return platform::Base64Encode(platform::GzipCompress(xml)); }
inline std::string Zlib64(const std::string& xml) { return platform::Base64Encode(platform::ZlibCompress(xml)); }

inline std::vector<std::string> ArquivosEm(const fs::path& pasta) {
    std::vector<std::string> r;
    if (!fs::exists(pasta)) return r;
    for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.is_regular_file()) r.push_back(e.path().string());
    std::sort(r.begin(), r.end());
    return r;
}

using kovr_teste::Rodar;

inline std::string SchemaOficial(const std::string& nome) {
    return std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/" + nome;
}

inline std::string Pki(const std::string& nome) { return std::string(NATIONAL_PKI_DIR) + "/" + nome; }

// The note written by the national DPS writer in layout 1.01 (Rio de Janeiro as the
// issuing city); quebra, when given, is the writer's line-break marker.
inline std::string EscreverDPS(nfse_model::TNFSe& n, nfse_model::TFscTipoAmbiente ambiente,
                               const std::string& quebra = "") {
    TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &n;
    w.Ambiente = ambiente;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = nfse_model::TVersaoNFSe::ve101;
    if (!quebra.empty()) w.Opcoes().QuebraLinha = quebra;
    w.GerarXml();
    return w.Documento().SalvarEmTexto();
}

class ProvedorNacionalTeste : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::SetClock(std::make_shared<platform::FixedClock>(platform::EncodeDateTime(2026, 12, 15, 10, 11, 12)));
        national::RegistrarProvedorNacional();
        static int contador = 0;
        pasta = fs::temp_directory_path() /
                ("kovr-nacional-prov-" + std::to_string(::getpid()) + "-" + std::to_string(++contador));
        fs::remove_all(pasta);
        // The schemas where the provider looks for them, in both environments.
        for (const char* ambiente : {"Producao", "Homologacao"}) {
            const fs::path destino = pasta / "schemas" / "PadraoNacional" / "1.01" / ambiente;
            fs::create_directories(destino.parent_path());
            fs::create_directory_symlink(fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional" / "1.01", destino);
        }
        transporte = std::make_shared<TransporteRoteiro>();
        c = std::make_unique<TFscNFSeX>();
        auto& cfg = c->Configuracoes();
        cfg.Arquivos().SetPathSalvar((pasta / "docs").string());
        cfg.Arquivos().SetPathSchemas((pasta / "schemas").string());
        cfg.Arquivos().PathGer = (pasta / "ger").string();
        cfg.Arquivos().Salvar = true;
        cfg.Arquivos().SetIniServicos((pasta / "FscNFSeXServicos.ini").string());  // absent: the embedded one
        cfg.Geral().LayoutNFSe = nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101;
        cfg.Geral().SetSSLLib(dfe::TSSLLib::libOpenSSL);
        cfg.Certificados().SetArquivoPFX(Pki("empresa.pfx"));
        cfg.Certificados().SetSenha("senha123");
        cfg.Geral().Emitente.CNPJ = "11.222.333/0001-81";
        cfg.WebServices().Ambiente = nfse_model::TFscTipoAmbiente::taProducao;
        c->DefinirTransporte(transporte);
        c->Aguardar = [](unsigned) {};
        cfg.Geral().SetCodigoMunicipio(3304557);
        provedor = std::dynamic_pointer_cast<TFscNFSeProviderPadraoNacional>(c->Provider());
        ASSERT_NE(provedor, nullptr);
    }
    void TearDown() override {
        c.reset();
        platform::SetClock(nullptr);
        std::error_code ec;
        fs::remove_all(pasta, ec);
    }

    // The cancellation of a note (reason 1 and its text) through the component.
    const TNFSeEnviarEventoResponse& PedirCancelamento(const std::string& chave, const std::string& motivo) {
        TInfEvento inf;
        inf.pedRegEvento.tpAmb = 1;
        inf.pedRegEvento.verAplic = "Kovrinex 1.0";
        inf.pedRegEvento.dhEvento = platform::EncodeDateTime(2026, 12, 15, 10, 11, 12);
        inf.pedRegEvento.chNFSe = chave;
        inf.pedRegEvento.tpEvento = nfse_model::TtpEvento::teCancelamento;
        inf.pedRegEvento.cMotivo = 1;
        inf.pedRegEvento.xMotivo = motivo;
        c->EnviarEvento(inf);
        return c->WebServices.EnviarEvento;
    }
    // The events of a note through the provider: one by type and sequence.
    const TNFSeConsultarEventoResponse& ConsultarEventos(const std::string& chave, nfse_model::TtpEvento tipo,
                                                         int seq) {
        auto& r = c->WebServices.ConsultarEvento;
        r.Clear();
        r.ChaveNFSe = chave;
        r.tpEvento = tipo;
        r.nSeqEvento = seq;
        provedor->ConsultarEvento();
        return r;
    }

    fs::path pasta;
    std::shared_ptr<TransporteRoteiro> transporte;
    std::unique_ptr<TFscNFSeX> c;
    std::shared_ptr<TFscNFSeProviderPadraoNacional> provedor;
};

}  // namespace national::teste
