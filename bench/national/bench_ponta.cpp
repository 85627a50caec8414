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
// A third side does the same work as the path on the libraries alone (libxml2, OpenSSL,
// libcurl, libdeflate and zlib; bench/comum/transmissao_bruta.h), in pairs of its own with the
// path, in alternate order, each DPS of a number of its own: "razao_igual" / "razao_cpu_igual"
// (medians) and "razao_igual_min" / "razao_cpu_igual_min" (minimums) put the path against it,
// "igual_*" are its times. For each DPS it takes the text of the DPS the path sent in its first
// emission, its signature taken out and this number and identifier put in, and reads it; signs
// it as the path's signer does (inclusive C14N, SHA-1, RSA-SHA1, the certificate, opened once as
// the path keeps it loaded); checks it against the same schema compiled once; packs it (gzip at
// level 6 with libdeflate, Base64, JSON); posts it over TLS 1.2 with the company's certificate,
// trusting the test authority (read once into one store), resuming the session of its own last
// request (a libcurl share); checks the 201 and reads the reply; unpacks and reads the NFS-e and
// reads out of the tree what the model takes from it (the Id attributes and the text of every
// element of infNFSe and of its DPS), and checks that the NFS-e has a number and is of the very
// DPS just sent (its Id and nDPS). For EmissaoPeloComponente it also writes the component's
// files to its folders with the same sizes: the DPS, the request and the reply twice each (the
// message and what went on the wire) and the NFS-e; the component writes its exchange files
// over those of its lot "1" each time, the bare side under the number of each DPS (each file
// written unnamed and linked under its name once complete).
// It leaves out what the path does that the work itself does not need: the note filled into
// the model and the DPS writer's tree built from it (the bare side edits the text), the signed
// text read again for the schema, the reply's JSON read twice for its messages, the escapes of
// the NFS-e's text replaced, and the reader's conversions of what it reads into the model's
// types (numbers, dates, codes, the city names looked up, the description split into items);
// for the component, its framework too (the list of notes, the provider and its web service
// object, the messages and alerts it collects). Neither side checks the NFS-e's signature (the
// path does not).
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
#include "bench/comum/transmissao_bruta.h"
#include "dfe/FscDFeSSL.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using namespace nfse_model;
using json = nlohmann::json;
namespace fs = std::filesystem;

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
        url = api->Url("/SefinNacional/nfse");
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

namespace bruta = kovr_bench::bruta;

// Where the component's first emission left a file whose name ends so.
fs::path ArquivoDeixado(const fs::path& pasta, const std::string& fim) {
    for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.is_regular_file() && e.path().filename().string().ends_with(fim)) return e.path();
    throw std::runtime_error("a emissão não deixou nenhum arquivo *" + fim);
}

// The folders of the component's files and what its DPS file's name puts after the number
// (the series), from the files of its first emission, DPS 1.
struct PastasDoComponente {
    explicit PastasDoComponente(const fs::path& pasta) {
        const fs::path rps = ArquivoDeixado(pasta, "-rps.xml");
        recibos = rps.parent_path();
        const std::string nome = rps.filename().string();
        if (nome.rfind('1', 0) != 0) throw std::runtime_error("o arquivo da DPS 1 não começa pelo número: " + nome);
        sufixoRps = nome.substr(1, nome.size() - 1 - 8) + "-rps.xml";
        docs = ArquivoDeixado(pasta, "-ger-nfse.json").parent_path();
        notas = ArquivoDeixado(pasta, "-nfse.xml").parent_path();
    }
    fs::path recibos, docs, notas;
    std::string sufixoRps;
};

// The same issue on the libraries alone: the DPS the path sent, its signature taken out and
// this number and identifier put in, read; signed with the company's certificate (opened once,
// as the path's facade and component keep theirs loaded); checked against the schema compiled
// once; packed (gzip at level 6 with libdeflate, Base64, JSON); posted over TLS 1.2 resuming the
// session of this side's last request (a libcurl share of its own); the 201 and the reply read;
// the NFS-e unpacked, read, and every element the model takes read out of the tree. With the
// component's folders, the files the component saves written there too: the DPS, the request
// and the reply (each twice, as the component keeps the message and what went on the wire) and
// the NFS-e.
struct EmissaoBruta {
    EmissaoBruta(const std::string& dpsDoCaminho, std::string url_, std::optional<PastasDoComponente> pastas_)
        : url(std::move(url_)), pastas(std::move(pastas_)) {
        modelo = dpsDoCaminho;
        const auto assinatura = modelo.find("<Signature");
        const auto fim = modelo.find("</Signature>");
        bruta::Exige(assinatura != std::string::npos && fim != std::string::npos, "a DPS do caminho não está assinada");
        modelo.erase(assinatura, fim + 12 - assinatura);
        const auto id = modelo.find("Id=\"DPS");
        bruta::Exige(id != std::string::npos, "a DPS do caminho não tem Id");
        prefixoId = modelo.substr(id + 4, 30);  // "DPS", city, kind of document, CNPJ, series
        bruta::Posse<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> p(xmlSchemaNewParserCtxt(kSchemaDps.c_str()));
        schema.reset(p ? xmlSchemaParse(p.get()) : nullptr);
        bruta::Exige(schema != nullptr, "schema da DPS não compilado");
        autoridades.reset(X509_STORE_new());
        bruta::Exige(
            autoridades && X509_STORE_load_locations(autoridades.get(), (kPki + "/ca.pem").c_str(), nullptr) == 1 &&
                X509_STORE_load_locations(autoridades.get(), (kPki + "/autoridades-sefin.pem").c_str(), nullptr) == 1,
            "autoridades não lidas");
        bruta::CarregaIdentidade(identidade, kPki + "/empresa.pfx", "senha123");
        compressor.reset(libdeflate_alloc_compressor(6));
        sessoes.reset(curl_share_init());
        bruta::Exige(compressor && sessoes &&
                         curl_share_setopt(sessoes.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK,
                     "compressor ou cache de sessões TLS");
    }

    // Issues DPS `numero`; answers the NFS-e number read back and checks that the NFS-e is of
    // this very DPS.
    std::string Emite(long long numero) {
        const std::string idDps = prefixoId + bruta::Zeros15(numero);
        auto dps = bruta::LeXml(bruta::TextoDaDPS(modelo, idDps, numero));
        bruta::AssinaDPS(dps.get(), identidade);
        const std::string assinada = bruta::Serializa(dps.get());
        bruta::ValidaSchema(schema.get(), dps.get());
        const std::string corpo = bruta::Empacota(compressor.get(), assinada);
        const std::string resposta = bruta::Posta(url, corpo, identidade, autoridades.get(), sessoes.get());
        const auto j = json::parse(resposta);
        const std::string chave = j.at("chaveAcesso").get<std::string>();
        std::string nfse = bruta::Descompacta(bruta::DeBase64(j.at("nfseXmlGZipB64").get<std::string>()));
        auto lida = bruta::LeXml(nfse);
        xmlNodePtr inf = bruta::Filho(xmlDocGetRootElement(lida.get()), "infNFSe");
        campos.clear();
        LeCampos(inf);
        const std::string nNFSe = bruta::Texto(bruta::Filho(inf, "nNFSe"));
        xmlNodePtr infDps = bruta::Caminho(inf, {"DPS", "infDPS"});
        bruta::Exige(!nNFSe.empty() && bruta::Atributo(infDps, "Id") == idDps &&
                         bruta::Texto(bruta::Filho(infDps, "nDPS")) == std::to_string(numero),
                     "a NFS-e não é da DPS " + idDps);
        if (pastas) {
            const std::string n = std::to_string(numero);
            bruta::GravaArquivo(pastas->recibos, n + pastas->sufixoRps, assinada);
            for (const char* arquivo : {"-ger-nfse.json", "-ger-nfse-soap.json"})
                bruta::GravaArquivo(pastas->docs, n + arquivo, corpo);
            for (const char* arquivo : {"-lista-nfse-ger.json", "-lista-nfse-ger-soap.json"})
                bruta::GravaArquivo(pastas->docs, n + arquivo, resposta);
            if (nfse.rfind("<?xml", 0) == 0) nfse.erase(0, nfse.find("?>") + 2);
            bruta::GravaArquivo(pastas->notas, chave + "-nfse.xml", bruta::kDeclaracao + nfse);
        }
        return nNFSe;
    }

    // The Id attributes and the text of every element without child elements under `no`, as
    // the model takes them (name and text; the model converts them to its own types).
    void LeCampos(xmlNodePtr no) {
        if (!no) return;
        if (const std::string id = bruta::Atributo(no, "Id"); !id.empty()) campos.emplace_back("Id", id);
        bool folha = true;
        for (xmlNodePtr c = no->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) {
                folha = false;
                LeCampos(c);
            }
        if (folha) campos.emplace_back(reinterpret_cast<const char*>(no->name), bruta::Texto(no));
    }

    std::string url, modelo, prefixoId;
    std::optional<PastasDoComponente> pastas;
    bruta::Posse<xmlSchema, xmlSchemaFree> schema;
    bruta::Posse<X509_STORE, X509_STORE_free> autoridades;
    bruta::Posse<libdeflate_compressor, libdeflate_free_compressor> compressor;
    bruta::Posse<CURLSH, curl_share_cleanup> sessoes;
    bruta::Identidade identidade;
    std::vector<std::pair<std::string, std::string>> campos;
};

// Times `emitir(n)` against the bare request, alternating, and sets the counters. The bare
// reply must bring an NFS-e too. Each round then times the path again against the bare issue
// of the same work (its own pair, alternating too; "razao_igual*", "igual_*" the bare side's
// times), each DPS of a number of its own; `pasta`, when given, holds the component's files,
// which the bare issue writes too.
template <class Emitir>
void Comparar(benchmark::State& estado, Ambiente& a, Emitir emitir, const std::optional<fs::path>& pasta = {}) {
    const std::string corpo = CorpoPronto(a);
    a.Postar(corpo);  // the first handshake and the server's first answer out of the measure
    emitir(1);
    std::optional<PastasDoComponente> pastas;
    if (pasta) pastas.emplace(*pasta);
    EmissaoBruta bruta(a.api->Recebidas().back().xml, a.url, std::move(pastas));
    long long numero = 2;
    if (bruta.Emite(numero).empty()) throw std::runtime_error("emissão direta sem NFS-e");  // its first handshake
    kovr_bench::Comparacao c, igual;
    std::string resposta;
    for (auto _ : estado) {
        ++numero;
        const auto m = c.Rodada([&] { emitir(numero); }, [&] { resposta = a.Postar(corpo); });
        estado.SetIterationTime(m.ms / 1000);
        if (!national::ExtrairMensagens(std::string_view(resposta)).Sucesso() ||
            resposta.find("nfseXmlGZipB64") == std::string::npos)
            throw std::runtime_error("a requisição direta não emitiu: " + resposta);
        const long long doCaminho = ++numero, doBruto = ++numero;
        std::string nNFSe;
        igual.Rodada([&] { emitir(doCaminho); }, [&] { nNFSe = bruta.Emite(doBruto); });
        if (nNFSe.empty()) throw std::runtime_error("a emissão direta não trouxe o número da NFS-e");
    }
    c.Relata(estado, "emissao", "tls_bruto", true);
    const auto& b = igual.Bruto();
    const auto& p = igual.Programa();
    estado.counters["igual_min_ms"] = b.Minimo();
    estado.counters["igual_med_ms"] = b.Mediana();
    estado.counters["cpu_igual_min_ms"] = b.MinimoCpu();
    estado.counters["cpu_igual_med_ms"] = b.MedianaCpu();
    estado.counters["razao_igual"] = kovr_bench::Razao(p.Mediana(), b.Mediana());
    estado.counters["razao_igual_min"] = kovr_bench::Razao(p.Minimo(), b.Minimo());
    estado.counters["razao_cpu_igual"] = kovr_bench::Razao(p.MedianaCpu(), b.MedianaCpu());
    estado.counters["razao_cpu_igual_min"] = kovr_bench::Razao(p.MinimoCpu(), b.MinimoCpu());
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
        Comparar(
            estado, a,
            [&](long long numero) {
                c->NotasFiscais().Clear();
                auto& nota = c->NotasFiscais().New();
                national::teste::PreencherNota(nota.NFSe, false);
                nota.NFSe.IdentificacaoRps.Numero = std::to_string(numero);
                c->Emitir("1", TmodoEnvio::meUnitario, false);
                if (!c->WebServices.Emite.Sucesso || c->NotasFiscais().Items(0).NFSe.infNFSe.nNFSe.empty())
                    throw std::runtime_error("emissão sem NFS-e");
            },
            fs::path(modelo));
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
