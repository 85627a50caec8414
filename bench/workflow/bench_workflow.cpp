// One stored note transmitted by the NFS-e tool object against the local stand-in of the
// national API on loopback, a fresh component per call as the program does it (settings
// read, services file found, provider built, DPS assembled, written, signed, validated,
// packed, posted over TLS with the company's certificate, reply read back), beside the same
// exchange as a bare TLS request with a prebuilt body over the same transport and
// certificate, in the same run. The bare request is made from a facade of its own that loads
// the certificate first, as every fresh component does. Each ratio puts the two sides on the
// same kind of connection:
//   "razao_nova" / "razao_cpu_nova": both on a new connection with a full handshake (the process's
//       TLS sessions forgotten before each): the first transmission of the process against
//       the bare request that finds no session either;
//   "razao_retomada" / "razao_cpu_retomada": both resuming the TLS session the last request
//       left (no client-certificate signature), as every transmission after the first to the
//       same server does.
// Each ratio is of the medians over the rounds ("razao_min*" of the minimums), the two sides
// of each in alternate order. "razao_cpu*" divide the CPU time of the calling thread alone
// (the stand-in answers on threads of its own in this process, so its work, signing the NFS-e it issues included, is
// kept out of the client's figure). "razao_bruto" puts the resumed transmission against the
// bare request from a facade kept between requests (its certificate loaded once). The
// argument chooses the authorities both trust: the test authority alone (0), or the
// system's bundle with it (1), as many as a user's machine parses for each connection.
//
// The stand-in runs without its own signature and schema checks (an xmlsec1 process per
// request) and accepts a DPS identifier again (the bare request posts one body each time),
// so both sides cost the server alike. Each transmission has a DPS number of its own.
#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <time.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

#include "bench/comum/lados.h"
#include "dfe/FscDFeSSL.h"
#include "dfe/FscDFeSessoesTLS.h"
#include "empresa_teste.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrSituacao.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "nfse_component/FscNFSeX.h"
#include "workflow/KovrNFSe.h"
#include "workflow/KovrServicosExternos.h"

extern "C" int __lsan_is_turned_off() { return 1; }  // the embedded engine's exit handlers

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

const std::string kPki = WORKFLOW_PKI_DIR;

// A data folder of its own as the working folder, with the company's database and
// settings, removed at the end.
struct PastaDeDados {
    PastaDeDados() {
        anterior = fs::current_path();
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-workflow-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        pasta = modelo;
        fs::current_path(pasta);
        empresa_teste::PreparaEmpresa(kPki);
    }
    ~PastaDeDados() {
        foundation::Config.reset();
        fs::current_path(anterior);
        std::error_code ec;
        fs::remove_all(pasta, ec);
    }
    fs::path anterior, pasta;
};

// The company's certificate on a security facade of its own, for the bare requests.
void ConfiguraSSL(dfe::TDFeSSL& ssl, const std::string& arquivoCA) {
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    ssl.SetArquivoPFX(kPki + "/empresa.pfx");
    ssl.SetSenha("senha123");
    ssl.ArquivoCA = arquivoCA;
    ssl.CarregarCertificado();
}

// The authorities both sides trust: the test authority alone (argument 0), or the system's
// bundle with the test authority added (1), the size of what a user's machine trusts.
std::string ArquivoCA(int conjunto) {
    if (conjunto == 0) return kPki + "/ca.pem";
    const std::string arquivo = (fs::current_path() / "autoridades.pem").string();
    std::ifstream sistema("/etc/ssl/certs/ca-certificates.crt", std::ios::binary);
    std::ifstream teste(kPki + "/ca.pem", std::ios::binary);
    if (!sistema || !teste) throw std::runtime_error("autoridades do sistema não encontradas");
    std::ofstream(arquivo, std::ios::binary) << sistema.rdbuf() << "\n" << teste.rdbuf();
    auto s = workflow::ServicosExternos();
    s.ArquivoCA = arquivo;
    workflow::DefineServicosExternos(s);
    return arquivo;
}

// The reply body of one POST of `corpo`.
std::string Postar(dfe::TDFeSSL& ssl, const std::string& url, const std::string& corpo) {
    auto& http = ssl.SSLHttpClass();
    http.Clear();
    http.MimeType = "application/json";
    http.DataReq = corpo;
    http.ExecutarMetodo("POST", url);
    if (http.HTTPResultCode != 201) throw std::runtime_error("resposta " + std::to_string(http.HTTPResultCode));
    return http.DataResp;
}

void Transmissao(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        PastaDeDados dados;
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        cfg.verificarAssinatura = false;
        cfg.validarSchema = false;
        cfg.aceitarDuplicadas = true;
        kovr_fakes::NationalApi api(cfg);
        std::ofstream("FscNFSeXServicos.ini", std::ios::binary)
            << kovr_fakes::ServicosIniNacional(api, std::to_string(empresa_teste::CodMunicEmpresa));
        foundation::TKovrApi::InstalaSchemasPadrao();
        auto nota = empresa_teste::NotaGravada(empresa_teste::ServicoDosItens());
        if (!nota) throw std::runtime_error("nota não gravada");
        const std::string autoridades = ArquivoCA(static_cast<int>(estado.range(0)));
        auto ferramentas = foundation::CriaNFSeTools();

        // The bare request: the DPS that the first transmission signed, packed once, from a
        // facade whose certificate is already loaded (it resumes the session as the program's
        // requests do).
        foundation::TRetornoNFSe r;
        if (!ferramentas->TransmitirDPS(nota, nullptr, "SUPORTE MENSAL", r)) throw std::runtime_error(r.Mensagem);
        const std::string corpo =
            nlohmann::json{{"dpsXmlGZipB64", kovr_fakes::NationalApi::Empacotar(api.Recebidas().back().xml)}}.dump();
        dfe::TDFeSSL ssl;
        ConfiguraSSL(ssl, autoridades);
        const std::string url = api.Url("/sefinnacional/nfse");
        auto postar = [&] { return Postar(ssl, url, corpo); };
        postar();

        // The same request from a new facade that loads the certificate first, as every fresh
        // component does.
        auto postarNovo = [&] {
            dfe::TDFeSSL novo;
            ConfiguraSSL(novo, autoridades);
            return Postar(novo, url, corpo);
        };
        std::int64_t numero = nota->GetNumeroDPS();
        // Each transmission is a DPS of its own number, as the user's are: the files of one
        // exchange never replace those of the last. The stored note is left waiting for that
        // DPS (state 1 with its number and identifier, as the reservation leaves it) before
        // the clock starts: the program sends only the DPS its note waits for.
        auto aguarda = [&](std::int32_t id, int serie, std::int64_t n) {
            const std::string idDps = platform::Trim(ferramentas->MontaIdDPS(serie, static_cast<int>(n)));
            foundation::TKovrDB db;
            db.ExecuteSQL("UPDATE NFSE SET SITUACAO = " +
                              std::to_string(foundation::Codigo(foundation::TSituacaoNFSe::Transmitindo)) +
                              ", NUMERO_DPS = " + std::to_string(n) + ", ID_DPS = '" + idDps +
                              "' WHERE ID = " + std::to_string(id),
                          true);
            return idDps;
        };
        auto proxima = [&] {
            nota->SetNumeroDPS(++numero);
            nota->SetIdDPS(aguarda(nota->GetID(), nota->GetSerieDPS(), numero));
        };
        auto transmitir = [&] {
            if (!foundation::CriaNFSeTools()->TransmitirDPS(nota, nullptr, "SUPORTE MENSAL", r))
                throw std::runtime_error(r.Mensagem);
        };

        // Each round: both on a new connection (the sessions forgotten at the start of each
        // call, inside its time), then both resuming the session the last request left; each
        // pair in alternate order. The bare request from the facade kept goes last.
        kovr_bench::Comparacao nova, retomada;
        kovr_bench::Serie mantido;
        for (auto _ : estado) {
            proxima();
            const auto m = nova.Rodada(
                [&] {
                    dfe::EsquecerSessoesTLS();
                    transmitir();
                },
                [&] {
                    dfe::EsquecerSessoesTLS();
                    benchmark::DoNotOptimize(postarNovo());
                });
            proxima();
            retomada.Rodada(transmitir, [&] { benchmark::DoNotOptimize(postarNovo()); });
            mantido.Junta(kovr_bench::Mede([&] { benchmark::DoNotOptimize(postar()); }));
            estado.SetIterationTime(m.ms / 1000);
        }
        // "*_nova": both on a new connection; "*_retomada": both resuming the session.
        nova.Relata(estado, "transmissao", "tls", true, "_nova");
        retomada.Relata(estado, "transmissao", "tls", true, "_retomada");
        // The same bare request from a facade kept between requests (its certificate loaded
        // once), resuming the session too.
        estado.counters["tls_bruto_med_ms"] = mantido.Mediana();
        estado.counters["cpu_tls_bruto_med_ms"] = mantido.MedianaCpu();
        estado.counters["razao_bruto"] = kovr_bench::Razao(retomada.Programa().Mediana(), mantido.Mediana());
    });
}
BENCHMARK(Transmissao)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);

// The parts of one transmission that stay on this side: a component configured from the
// settings (the services file found, the provider built), the DPS assembled, written and
// signed with the certificate loaded for it.
void PreparacaoLocal(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        PastaDeDados dados;
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        kovr_fakes::NationalApi api(cfg);
        std::ofstream("FscNFSeXServicos.ini", std::ios::binary)
            << kovr_fakes::ServicosIniNacional(api, std::to_string(empresa_teste::CodMunicEmpresa));
        auto nota = empresa_teste::NotaGravada(empresa_teste::ServicoDosItens());
        foundation::TKovrApi::InstalaSchemasPadrao();
        double configurar = 0, montar = 0, certificado = 0, assinar = 0, validar = 0;
        for (auto _ : estado) {
            const auto t0 = Relogio::now();
            nfse_component::TFscNFSeX n;
            workflow::ConfiguraNFSe(n);
            const auto t1 = Relogio::now();
            workflow::MontaDPS(n, nota, nullptr, "SUPORTE MENSAL");
            const std::string xml = n.NotasFiscais().Items(0).GerarXML();
            const auto t2 = Relogio::now();
            n.SSL().CarregarCertificado();
            const auto t3 = Relogio::now();
            const std::string assinado = n.SSL().Assinar(xml, "DPS", "infDPS", "", "", "", "Id");
            const auto t4 = Relogio::now();
            std::string erro;
            const bool valida = n.SSL().Validar(
                assinado, workflow::PastaSchemasNFSe() + "PadraoNacional/1.01/Producao/DPS_v1.01.xsd", erro);
            const auto t5 = Relogio::now();
            if (!valida) throw std::runtime_error("a DPS assinada não passou no schema: " + erro);
            validar += std::chrono::duration<double, std::milli>(t5 - t4).count();
            configurar += std::chrono::duration<double, std::milli>(t1 - t0).count();
            montar += std::chrono::duration<double, std::milli>(t2 - t1).count();
            certificado += std::chrono::duration<double, std::milli>(t3 - t2).count();
            assinar += std::chrono::duration<double, std::milli>(t4 - t3).count();
        }
        const double k = static_cast<double>(estado.iterations());
        estado.counters["configurar_ms"] = configurar / k;
        estado.counters["montar_ms"] = montar / k;
        estado.counters["certificado_ms"] = certificado / k;
        estado.counters["assinar_ms"] = assinar / k;
        estado.counters["validar_ms"] = validar / k;
    });
}
BENCHMARK(PreparacaoLocal)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

}  // namespace
