// One note through the issue path against the local stand-in of the national API on
// loopback (write the DPS, sign it, validate it against the schema, pack it, post it
// over TLS with the company's certificate, read the reply and the NFS-e back into the
// model), beside the same exchange as a bare TLS request with a prebuilt body over the
// same libcurl transport and certificate. The two run in alternate order over the rounds
// (min and median of each, wall time and this thread's CPU time: the stand-in answers from a
// thread of its own). EmissaoPeloComponente runs the path as the program does, through the
// NFS-e component (saving its files); EmissaoPorPartes calls the same pieces directly,
// without the component's framework.
//
// What differs between the sides is the emission path's own work, which the ratio measures: the
// bare request posts a body signed and packed once before the clock starts and takes the reply
// as bytes, where the path writes, signs, validates and packs its DPS and reads the NFS-e out of
// the reply. Both send the DPS of the same note, get the server's same work (an NFS-e made and
// signed) and resume the TLS session the process keeps for the company's certificate and the
// test authority.
//
// The stand-in runs without its own signature and schema checks here (they start an
// xmlsec1 process per request) and accepts a DPS identifier twice, so both sides cost
// the server the same: parse, issue, sign the NFS-e, answer.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nota_completa.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

#include "bench/comum/lados.h"
#include "dfe/FscDFeSSL.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>

namespace {

using namespace nfse_model;
using json = nlohmann::json;

const std::string kPki = NATIONAL_PKI_DIR;
const std::string kSchemaDps = std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/1.01/DPS_v1.01.xsd";

struct Ambiente {
    Ambiente() {
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
        ssl.SetArquivoPFX(kPki + "/empresa.pfx");
        ssl.SetSenha("senha123");
        ssl.ArquivoCA = kPki + "/ca.pem";
        ssl.CarregarCertificado();
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        cfg.verificarAssinatura = false;
        cfg.validarSchema = false;
        cfg.aceitarDuplicadas = true;
        api = std::make_unique<kovr_fakes::NationalApi>(cfg);
        url = api->Url("/sefinnacional/nfse");
    }

    // The writer's DPS signed as the provider signs it: in the writer's tree, else as text.
    std::string Assinar(const national::TNFSeW_PadraoNacional& w) {
        std::string assinado;
        if (!ssl.AssinarDocumento(w.Documento().Handle(), "DPS", "infDPS", "Id", assinado))
            assinado = ssl.Assinar(w.Documento().SalvarEmTexto(), "DPS", "infDPS", "", "", "", "Id");
        return assinado;
    }

    // The reply body of one POST of `corpo`.
    std::string Postar(const std::string& corpo) {
        auto& http = ssl.SSLHttpClass();
        http.Clear();
        http.MimeType = "application/json";
        http.DataReq = corpo;
        http.ExecutarMetodo("POST", url);
        if (http.HTTPResultCode != 201) throw std::runtime_error("resposta " + std::to_string(http.HTTPResultCode));
        return http.DataResp;
    }

    // The whole issue path for DPS number `numero`; returns the NFS-e number read back.
    std::string Emitir(long long numero) {
        TNFSe nota;
        national::teste::PreencherNota(nota, false);
        nota.IdentificacaoRps.Numero = std::to_string(numero);
        national::TNFSeW_PadraoNacional w(nullptr);
        w.NFSe = &nota;
        w.Ambiente = TFscTipoAmbiente::taProducao;
        w.CodMunEmit = 3304557;
        w.VersaoNFSe = TVersaoNFSe::ve101;
        w.GerarXml();
        const std::string assinado = Assinar(w);
        std::string erro;
        if (!ssl.Validar(assinado, kSchemaDps, erro)) throw std::runtime_error(erro);
        const std::string resposta = Postar(json{{"dpsXmlGZipB64", national::EmpacotarXml(assinado)}}.dump());

        const json j = json::parse(national::TratarRespostaNaoJson(resposta));
        if (!national::ExtrairMensagens(std::string_view(resposta)).Sucesso()) throw std::runtime_error(resposta);
        TNFSe lida;
        national::TNFSeR_PadraoNacional r(nullptr);
        r.NFSe = &lida;
        r.Arquivo =
            national::TrocarEscapesPorColchetes(national::DesempacotarXml(j.at("nfseXmlGZipB64").get<std::string>()));
        if (!r.LerXml()) throw std::runtime_error("NFS-e ilegível");
        return lida.infNFSe.nNFSe;
    }

    dfe::TDFeSSL ssl;
    std::unique_ptr<kovr_fakes::NationalApi> api;
    std::string url;
};

// The prebuilt body of the bare request: the same note, signed and packed once.
std::string CorpoPronto(Ambiente& a) {
    TNFSe nota;
    national::teste::PreencherNota(nota, false);
    national::TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &nota;
    w.Ambiente = TFscTipoAmbiente::taProducao;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = TVersaoNFSe::ve101;
    w.GerarXml();
    return json{{"dpsXmlGZipB64", national::EmpacotarXml(a.Assinar(w))}}.dump();
}

// Times `emitir(n)` against the bare request, alternating, and sets the counters. The bare
// reply must bring an NFS-e too.
template <class Emitir>
void Comparar(benchmark::State& estado, Ambiente& a, Emitir emitir) {
    const std::string corpo = CorpoPronto(a);
    a.Postar(corpo);  // the first handshake and the server's first answer out of the measure
    emitir(1);
    long long numero = 1;
    kovr_bench::Comparacao c;
    std::string resposta;
    for (auto _ : estado) {
        ++numero;
        const auto m = c.Rodada([&] { emitir(numero); }, [&] { resposta = a.Postar(corpo); });
        estado.SetIterationTime(m.ms / 1000);
        if (!national::ExtrairMensagens(std::string_view(resposta)).Sucesso() ||
            resposta.find("nfseXmlGZipB64") == std::string::npos)
            throw std::runtime_error("a requisição direta não emitiu: " + resposta);
    }
    c.Relata(estado, "emissao", "tls_bruto", true);
}

void EmissaoPeloComponente(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        Ambiente a;
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-bench-ponta-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        struct Remove {
            std::string pasta;
            ~Remove() {
                std::error_code ec;
                std::filesystem::remove_all(pasta, ec);
            }
        } remove{modelo};
        auto c = kovr_fakes::ComponenteNacional(*a.api, modelo, kPki);
        Comparar(estado, a, [&](long long numero) {
            c->NotasFiscais().Clear();
            auto& nota = c->NotasFiscais().New();
            national::teste::PreencherNota(nota.NFSe, false);
            nota.NFSe.IdentificacaoRps.Numero = std::to_string(numero);
            c->Emitir("1", TmodoEnvio::meUnitario, false);
            if (!c->WebServices.Emite.Sucesso || c->NotasFiscais().Items(0).NFSe.infNFSe.nNFSe.empty())
                throw std::runtime_error("emissão sem NFS-e");
        });
    });
}
BENCHMARK(EmissaoPeloComponente)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);

void EmissaoPorPartes(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        Ambiente a;
        Comparar(estado, a, [&](long long numero) {
            if (a.Emitir(numero).empty()) throw std::runtime_error("emissão sem NFS-e");
        });
    });
}
BENCHMARK(EmissaoPorPartes)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);

}  // namespace
