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
// A third side is a minimal correct client written on the libraries alone (libxml2, OpenSSL,
// libcurl, libdeflate and zlib, the embedded engine's OO API), for a second stored note, put
// beside the whole of the program's transmission of a note as its controller runs it on the
// model and the tool object (the note read, its number reserved and the note read in the
// reservation's transaction, the DPS made, signed and kept in that same transaction, committed
// and transmitted, the reply stored): "razao_igual_nova" / "razao_cpu_igual_nova" with both on a
// new connection and a full handshake (the program's kept connections and sessions forgotten,
// the bare side on a handle of its own that keeps none), "razao_igual_retomada" /
// "razao_cpu_igual_retomada" with both on a new connection that resumes the TLS session their
// last request left, in pairs of their own in alternate order; "razao_min_igual_*" and
// "razao_cpu_min_igual_*" are of the minimums, "bruto_*_igual_*" the bare side's times. Each round both notes start as drafts.
// What the bare side does is what any correct client must do, nothing more:
//   the DPS number taken from the counter (one statement), the note moved to state 1 with it,
//       the DPS of that number signed (the enveloped signature over infDPS, inclusive C14N,
//       SHA-1, RSA-SHA1, the certificate opened once for the run) and kept in NFSE_DPS, all
//       committed in one transaction before anything leaves: after a crash the note must say
//       that its DPS may be at the service, and which one (inherent);
//   packed (gzip at level 6 with libdeflate, Base64, JSON) and posted once over TLS 1.2 with the
//       company's certificate, trusting the same authorities (read once into one store), on a
//       handle kept for the run, and always on a new connection (inherent: libcurl sends a POST
//       again by itself when a kept connection dies before the answer, and the service could
//       issue a second NFS-e), whose handshake resumes the TLS session the handle kept from the
//       last one (no client-certificate signature); the 201 checked (inherent: the service's
//       protocol);
//   the reply parsed, the NFS-e unpacked and read, and found to be this company's, under the key
//       of the reply, of the very DPS just sent (its number and its canonical form), signed
//       (digest and value, by the algorithms its SignedInfo names) by a certificate that chains
//       to the authorities (inherent: a note is only authorized on the service's word);
//   the NFS-e stored on the note (state 2, key, number, XML) and committed (inherent).
// It writes no exchange files, checks no schema before sending (the service checks it) and reads
// no settings: those are the program's choices, inside the program's time.
//
// The stand-in runs without its own signature and schema checks (an xmlsec1 process per
// request) and accepts a DPS identifier again (the bare request posts one body each time),
// so both sides cost the server alike. Each transmission has a DPS number of its own.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <nlohmann/json.hpp>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/comum/brutos.h"
#include "bench/comum/lados.h"
#include "bench/comum/pastas.h"
#include "bench/comum/transmissao_bruta.h"
#include "dfe/FscDFeSSL.h"
#include "dfe/FscDFeSessoesTLS.h"
#include "empresa_teste.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrSituacao.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "workflow/KovrNFSe.h"
#include "workflow/KovrServicosExternos.h"

extern "C" int __lsan_is_turned_off() { return 1; }  // the embedded engine's exit handlers

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

const std::string kPki = WORKFLOW_PKI_DIR;

// A data folder of its own as the working folder, with the company's database and
// settings, removed when the process ends (bench/comum/pastas.h says why).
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
        kovr_bench::RemoveAoSair(pasta);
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

// --- The same transmission written directly on the libraries --------------------------------
//
// One helper per step of what one program transmission does; TransmissaoBruta runs them in the
// program's order. Everything the program keeps between transmissions is kept here too, made
// before the rounds: the compiled schema, the trusted authorities, the compressor, the
// database attachment, the PKCS#12 file last opened. The steps the issue benchmark shares
// (steps 1 to 3 and 5 to 7) are in bench/comum/transmissao_bruta.h; the database's are here.

using namespace kovr_bench::bruta;

// --- step 4: the DPS kept on its note, on the embedded engine's OO API

Firebird::IMaster* Mestre() { return Firebird::fb_get_master_interface(); }

// Runs `f` with a status that throws; the engine's failure comes out with its text.
template <class F>
auto NoMotor(F&& f) {
    Firebird::ThrowStatusWrapper st(Mestre()->getStatus());
    struct Descarta {
        Firebird::ThrowStatusWrapper& s;
        ~Descarta() { s.dispose(); }
    } descarta{st};
    try {
        return f(st);
    } catch (const Firebird::FbException& e) {
        char texto[1024];
        Mestre()->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
        throw std::runtime_error(std::string("transmissão bruta: banco de dados: ") + texto);
    }
}

// A parameter of a statement: an integer, a text (a text blob for a blob column), or for a
// timestamp the current instant, as the statement's own input metadata types it.
struct Parametro {
    Parametro() = default;
    Parametro(std::int64_t i) : inteiro(i) {}
    Parametro(const std::string& t) : texto(t) {}
    std::int64_t inteiro = 0;
    std::string_view texto;
};

// Prepares and runs `sql` in `tra` with its parameters in order; answers the rows it changed.
// With `saida`, the statement returns one BIGINT (RETURNING), put there.
std::uint64_t Executa(Firebird::ThrowStatusWrapper& st, Firebird::IAttachment* att, Firebird::ITransaction* tra,
                      const char* sql, std::initializer_list<Parametro> parametros, std::int64_t* saida = nullptr) {
    Firebird::IStatement* cmd =
        att->prepare(&st, tra, 0, sql, SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
    struct Solta {
        Firebird::IReferenceCounted* o;
        ~Solta() {
            if (o) o->release();
        }
    } soltaCmd{cmd};
    Firebird::IMessageMetadata* meta = cmd->getInputMetadata(&st);
    Solta soltaMeta{meta};
    std::vector<std::int64_t> mensagem(meta->getMessageLength(&st) / 8 + 1);
    auto* dados = reinterpret_cast<unsigned char*>(mensagem.data());
    unsigned i = 0;
    for (const Parametro& p : parametros) {
        unsigned char* v = dados + meta->getOffset(&st, i);
        *reinterpret_cast<short*>(dados + meta->getNullOffset(&st, i)) = 0;
        switch (meta->getType(&st, i) & ~1u) {
            case SQL_SHORT: {
                const auto x = static_cast<std::int16_t>(p.inteiro);
                std::memcpy(v, &x, sizeof x);
                break;
            }
            case SQL_LONG: {
                const auto x = static_cast<std::int32_t>(p.inteiro);
                std::memcpy(v, &x, sizeof x);
                break;
            }
            case SQL_INT64:
                std::memcpy(v, &p.inteiro, sizeof p.inteiro);
                break;
            case SQL_VARYING: {
                Exige(p.texto.size() <= meta->getLength(&st, i), "texto longo demais para a coluna");
                const auto n = static_cast<std::uint16_t>(p.texto.size());
                std::memcpy(v, &n, sizeof n);
                std::memcpy(v + sizeof n, p.texto.data(), n);
                break;
            }
            case SQL_BLOB: {
                Firebird::IBlob* blob = att->createBlob(&st, tra, reinterpret_cast<ISC_QUAD*>(v), 0, nullptr);
                for (std::size_t pos = 0; pos < p.texto.size(); pos += 32768)
                    blob->putSegment(&st, static_cast<unsigned>(std::min<std::size_t>(32768, p.texto.size() - pos)),
                                     p.texto.data() + pos);
                blob->close(&st);
                break;
            }
            case SQL_TIMESTAMP: {
                const auto agora = std::chrono::system_clock::now();
                const std::time_t t = std::chrono::system_clock::to_time_t(agora);
                const auto fracao =
                    std::chrono::duration_cast<std::chrono::microseconds>(agora.time_since_epoch()).count() % 1000000 /
                    100;
                std::tm l{};
                ::localtime_r(&t, &l);
                auto* util = Mestre()->getUtilInterface();
                const ISC_TIMESTAMP ts{
                    util->encodeDate(static_cast<unsigned>(l.tm_year + 1900), static_cast<unsigned>(l.tm_mon + 1),
                                     static_cast<unsigned>(l.tm_mday)),
                    util->encodeTime(static_cast<unsigned>(l.tm_hour), static_cast<unsigned>(l.tm_min),
                                     static_cast<unsigned>(l.tm_sec), static_cast<unsigned>(fracao))};
                std::memcpy(v, &ts, sizeof ts);
                break;
            }
            default:
                Exige(false, "tipo de parâmetro inesperado");
        }
        ++i;
    }
    Exige(i == meta->getCount(&st), "parâmetros do comando");
    if (!saida) {
        cmd->execute(&st, tra, meta, dados, nullptr, nullptr);
        return cmd->getAffectedRecords(&st);
    }
    Firebird::IMessageMetadata* fora = cmd->getOutputMetadata(&st);
    Solta soltaFora{fora};
    Exige(fora->getCount(&st) == 1 && (fora->getType(&st, 0) & ~1u) == SQL_INT64, "retorno do comando");
    std::vector<std::int64_t> resposta(fora->getMessageLength(&st) / 8 + 1);
    auto* r = reinterpret_cast<unsigned char*>(resposta.data());
    cmd->execute(&st, tra, meta, dados, fora, r);
    Exige(*reinterpret_cast<short*>(r + fora->getNullOffset(&st, 0)) == 0, "o comando não retornou o número");
    std::memcpy(saida, r + fora->getOffset(&st, 0), sizeof *saida);
    return cmd->getAffectedRecords(&st);
}

// Runs `f` in a write transaction of `att` as the program's (read committed, record version, no
// wait) and commits it; a failure rolls it back and comes out with the engine's text.
template <class F>
void EmEscrita(Firebird::IAttachment* att, F&& f) {
    static const unsigned char escrita[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
    NoMotor([&](Firebird::ThrowStatusWrapper& st) {
        Firebird::ITransaction* tra = att->startTransaction(&st, sizeof escrita, escrita);
        try {
            f(st, tra);
            tra->commit(&st);
        } catch (...) {
            Firebird::CheckStatusWrapper s(Mestre()->getStatus());
            tra->rollback(&s);
            if (s.getState() & Firebird::IStatus::STATE_ERRORS) tra->release();
            s.dispose();
            throw;
        }
        return 0;
    });
}

// --- the whole transmission

struct TransmissaoBruta {
    // dpsDoPrograma: the signed DPS of the program's first transmission; what else it takes is
    // read from the settings once, here, and the certificate opened.
    TransmissaoBruta(const std::string& dpsDoPrograma, std::int32_t idNota, const std::string& arquivoCA,
                     std::string url_)
        : url(std::move(url_)),
          nota(idNota),
          rascunho(foundation::Codigo(foundation::TSituacaoNFSe::Rascunho)),
          transmitindo(foundation::Codigo(foundation::TSituacaoNFSe::Transmitindo)),
          autorizada(foundation::Codigo(foundation::TSituacaoNFSe::Autorizada)),
          pfx(workflow::CaminhoCertificadoA1()),
          senha(foundation::Config->GetNFSenhaCert()),
          cnpj(empresa_teste::CNPJEmpresa) {
        modelo = dpsDoPrograma;
        const auto assinatura = modelo.find("<Signature");
        const auto fim = modelo.find("</Signature>");
        Exige(assinatura != std::string::npos && fim != std::string::npos, "a DPS do programa não está assinada");
        modelo.erase(assinatura, fim + 12 - assinatura);
        const auto id = modelo.find("Id=\"DPS");
        Exige(id != std::string::npos, "a DPS do programa não tem Id");
        prefixoId = modelo.substr(id + 4, 30);  // "DPS", city, kind of document, CNPJ, series
        CarregaIdentidade(identidade, pfx, senha);
        autoridades.reset(X509_STORE_new());
        // The service's authorities too: the program's set in the data folder holds the tests'.
        Exige(autoridades && X509_STORE_load_locations(autoridades.get(), arquivoCA.c_str(), nullptr) == 1 &&
                  X509_STORE_load_locations(autoridades.get(), (kPki + "/autoridades-sefin.pem").c_str(), nullptr) ==
                      1 &&
                  X509_STORE_set_flags(autoridades.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1,
              "autoridades não lidas de " + arquivoCA);
        compressor.reset(libdeflate_alloc_compressor(6));
        Exige(compressor && guardado, "compressor ou handle da conexão");

        // The program's database file, attached once: the program leaves its attachment idle
        // between calls and takes it up again.
        const foundation::TKovrDBConfig banco = foundation::TKovrDB::ConfigDe(*foundation::Config);
        att = NoMotor([&](Firebird::ThrowStatusWrapper& st) {
            Firebird::IXpbBuilder* dpb =
                Mestre()->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
            dpb->insertString(&st, isc_dpb_user_name,
                              banco.UsuarioBanco.empty() ? "SYSDBA" : banco.UsuarioBanco.c_str());
            if (!banco.SenhaBanco.empty()) dpb->insertString(&st, isc_dpb_password, banco.SenhaBanco.c_str());
            dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
            Firebird::IProvider* provedor = Mestre()->getDispatcher();
            Firebird::IAttachment* a = provedor->attachDatabase(&st, banco.LocalBancoCompleto.c_str(),
                                                                dpb->getBufferLength(&st), dpb->getBuffer(&st));
            provedor->release();
            dpb->dispose();
            return a;
        });
    }
    ~TransmissaoBruta() {
        Firebird::CheckStatusWrapper st(Mestre()->getStatus());
        att->detach(&st);
        if (st.getState() & Firebird::IStatus::STATE_ERRORS) att->release();
        st.dispose();
    }
    TransmissaoBruta(const TransmissaoBruta&) = delete;
    TransmissaoBruta& operator=(const TransmissaoBruta&) = delete;

    // The draft note issued as a minimal correct client does it (see the head of the file): on
    // a new connection of a handle of its own (full handshake), or on a new connection of the
    // handle kept for the run (the TLS session resumed). Answers the DPS number used.
    std::int64_t Transmite(bool guardada) {
        // 1. The number, the note waiting for it and the signed DPS, committed together.
        std::int64_t numero = 0;
        std::string idDps, assinada;
        Posse<xmlDoc, xmlFreeDoc> dps;
        EmEscrita(att, [&](Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra) {
            Exige(Executa(st, att, tra,
                          "UPDATE CONFIG SET VALOR = CAST(CAST(VALOR AS BIGINT) + 1 AS VARCHAR(20)) WHERE CAMPO "
                          "= 'NF_NUMERO_NFSE' RETURNING CAST(OLD.VALOR AS BIGINT)",
                          {}, &numero) == 1,
                  "o contador da DPS não foi encontrado");
            idDps = prefixoId + Zeros15(numero);
            Exige(Executa(st, att, tra,
                          "UPDATE NFSE SET SITUACAO = ?, NUMERO_DPS = ?, ID_DPS = ? WHERE ID = ? AND SITUACAO = ?",
                          {transmitindo, numero, idDps, nota, rascunho}) == 1,
                  "a nota não é um rascunho");
            dps = LeXml(TextoDaDPS(modelo, idDps, numero));
            AssinaDPS(dps.get(), identidade);
            assinada = Serializa(dps.get());
            Executa(st, att, tra, "INSERT INTO NFSE_DPS (ID_NFSE, ID_DPS, XML, DATA_ENVIO) VALUES (?, ?, ?, ?)",
                    {nota, idDps, assinada, {}});
        });
        // 2. One POST.
        const std::string corpo = Empacota(compressor.get(), assinada);
        const std::string resposta =
            guardada ? PostaNoGuardado(corpo) : Posta(url, corpo, identidade, autoridades.get(), nullptr);
        // 3. The reply read and the NFS-e checked.
        const auto j = nlohmann::json::parse(resposta);
        const std::string chave = j.at("chaveAcesso").get<std::string>();
        std::string nfse = Descompacta(DeBase64(j.at("nfseXmlGZipB64").get<std::string>()));
        auto lida = LeXml(nfse);
        ConfereNFSe(lida.get(), chave, cnpj, numero, dps.get(), autoridades.get());
        const std::string numeroNfse = Texto(Filho(Filho(xmlDocGetRootElement(lida.get()), "infNFSe"), "nNFSe"));
        Exige(!numeroNfse.empty(), "a NFS-e não tem número");
        // 4. The NFS-e stored on its note.
        EmEscrita(att, [&](Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra) {
            Exige(Executa(st, att, tra,
                          "UPDATE NFSE SET SITUACAO = ?, CHAVE = ?, NUMERO_NFSE = ?, XML = ?, DATA_AUTORIZACAO = ? "
                          "WHERE ID = ? AND SITUACAO = ? AND ID_DPS = ?",
                          {autorizada, chave, numeroNfse, nfse, {}, nota, transmitindo, idDps}) == 1,
                  "a nota não aguardava a NFS-e");
        });
        return numero;
    }

    // One POST on the handle kept for the run, set up at its first request: on a new
    // connection each time (as the program's), resuming the TLS session the handle keeps.
    std::string PostaNoGuardado(const std::string& corpo) {
        if (!cabecalhos) {
            cabecalhos = CabecalhosJson();
            contexto = ContextoTLS{&identidade, autoridades.get()};
            PreparaPost(guardado.get(), url, cabecalhos.get(), &contexto);
            curl_easy_setopt(guardado.get(), CURLOPT_FRESH_CONNECT, 1L);
        }
        return PostaEm(guardado.get(), corpo, identidade);
    }

    std::string url, modelo, prefixoId;
    std::int32_t nota, rascunho, transmitindo, autorizada;
    std::string pfx, senha, cnpj;
    Posse<X509_STORE, X509_STORE_free> autoridades;
    Posse<libdeflate_compressor, libdeflate_free_compressor> compressor;
    Posse<CURL, curl_easy_cleanup> guardado{curl_easy_init()};
    Posse<curl_slist, curl_slist_free_all> cabecalhos;
    ContextoTLS contexto{};
    Firebird::IAttachment* att = nullptr;
    Identidade identidade;
};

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
        const std::int32_t servico = empresa_teste::ServicoDosItens();
        auto nota = empresa_teste::NotaGravada(servico);
        // The note of the bare transmissions: a second one of the same service.
        auto notaBruta = empresa_teste::NotaGravada(servico);
        if (!nota || !notaBruta) throw std::runtime_error("nota não gravada");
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
        const std::string url = api.Url("/SefinNacional/nfse");
        auto postar = [&] { return Postar(ssl, url, corpo); };
        postar();

        // The same request from a new facade that loads the certificate first, as every fresh
        // component does.
        auto postarNovo = [&] {
            dfe::TDFeSSL novo;
            ConfiguraSSL(novo, autoridades);
            return Postar(novo, url, corpo);
        };
        // The same work as the program's transmission on the libraries alone (see the head of
        // the file), for the second note: the signed DPS of the first transmission, the settings
        // and the paths taken once, here.
        TransmissaoBruta bruta(api.Recebidas().front().xml, notaBruta->GetID(), autoridades, url);
        // Far from the counter's numbers, which the whole transmissions below take.
        std::int64_t numero = nota->GetNumeroDPS() + 1000000;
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
        // The whole transmission of the controller on the model and the tool object, from a
        // draft: read, reserved (and read in the same transaction, left open), transmitted (the
        // signed DPS committed with the reservation before it leaves), the reply stored.
        // Outside the time, before it, both notes go back to drafts.
        auto rascunho = [&](std::int32_t id) {
            foundation::TKovrDB db;
            db.ExecuteSQL("UPDATE NFSE SET SITUACAO = " +
                              std::to_string(foundation::Codigo(foundation::TSituacaoNFSe::Rascunho)) +
                              ", CHAVE = NULL, NUMERO_NFSE = NULL, XML = NULL, REENVIA_DPS = NULL WHERE ID = " +
                              std::to_string(id),
                          true);
        };
        // Its phases' CPU time when the session is resumed: the note read, then reserved and read
        // as the reservation left it; the tool object's transmission; the reply stored.
        kovr_bench::Serie faseReserva, faseEnvio, faseGravacao;
        bool guardaFases = false;
        auto transmitirInteira = [&] {
            auto modelo = foundation::CriaNFSeModel();
            const std::int32_t id = nota->GetID();
            foundation::TRetornoNFSe q;
            decltype(modelo->find(id)) reservada;
            std::unique_ptr<foundation::IReservaDPS> aberta;
            const auto reserva = kovr_bench::Mede([&] {
                if (!modelo->find(id) || !(aberta = modelo->abreReservaDPS(id, reservada)) || !reservada)
                    throw std::runtime_error("a DPS não foi reservada");
            });
            const auto envio = kovr_bench::Mede([&] {
                auto ferramentas = foundation::CriaNFSeTools();
                if (!ferramentas->AssinaSemEspera()) throw std::runtime_error("o certificado não é um arquivo");
                if (!ferramentas->TransmitirReservada(reservada, nullptr, "SUPORTE MENSAL", *aberta, q))
                    throw std::runtime_error(q.Mensagem);
                aberta.reset();
            });
            const auto gravacao = kovr_bench::Mede([&] {
                if (!modelo->gravaRetorno(id, q)) throw std::runtime_error("o retorno não foi gravado");
            });
            if (!guardaFases) return;
            faseReserva.Junta(reserva);
            faseEnvio.Junta(envio);
            faseGravacao.Junta(gravacao);
        };
        auto confere = [&](std::int32_t id) {
            const auto n = foundation::CriaNFSeModel()->find(id);
            if (!n || n->GetSituacao() != foundation::Codigo(foundation::TSituacaoNFSe::Autorizada) ||
                n->GetChave().empty())
                throw std::runtime_error("a nota " + std::to_string(id) + " não ficou autorizada");
        };
        auto igual = [&](kovr_bench::Comparacao& c, bool guardada) {
            rascunho(nota->GetID());
            rascunho(notaBruta->GetID());
            guardaFases = guardada;
            c.Rodada(
                [&] {
                    if (!guardada) dfe::EsquecerSessoesTLS();
                    transmitirInteira();
                },
                [&] { bruta.Transmite(guardada); });
            confere(nota->GetID());
            confere(notaBruta->GetID());
        };

        // Each round: both on a new connection (the kept connections and sessions forgotten at
        // the start of each call, inside its time), then both on what the last request left
        // (its connection kept, or its session); each pair in alternate order. The bare request
        // from the facade kept goes after them. The minimal client has pairs of its own with the
        // program's whole transmission: on a new connection before the others (whose calls
        // forget the connections anyway), on a new connection resuming the session at the end
        // (the bare side's first session made here, before the rounds).
        kovr_bench::Comparacao nova, retomada, igualNova, igualRetomada;
        kovr_bench::Serie mantido;
        rascunho(notaBruta->GetID());
        bruta.Transmite(true);
        kovr_bench::EsperaAssentarem({autoridades, "data/autoridades_nfse.pem"});
        for (auto _ : estado) {
            igual(igualNova, false);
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
            igual(igualRetomada, true);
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
        // "*_igual_nova" / "*_igual_retomada": the program's whole transmission ("transmissao_*")
        // against the minimal correct client ("bruto_*"), on a new connection with a full handshake
        // / on a new connection resuming the TLS session.
        igualNova.Relata(estado, "transmissao", "bruto", true, "_igual_nova");
        igualRetomada.Relata(estado, "transmissao", "bruto", true, "_igual_retomada");
        estado.counters["cpu_fase_reserva_med_ms"] = faseReserva.MedianaCpu();
        estado.counters["cpu_fase_envio_med_ms"] = faseEnvio.MedianaCpu();
        estado.counters["cpu_fase_gravacao_med_ms"] = faseGravacao.MedianaCpu();
    });
}
BENCHMARK(Transmissao)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(101);

// --- The parts of one transmission that stay on this side ------------------------------------
//
// The program's side ("preparacao_*"): a component configured from the settings (the services
// file found, the provider built), the DPS of a stored note assembled and written, the
// certificate loaded for it, the DPS signed and checked against the schema; "configurar_ms",
// "montar_ms", "certificado_ms", "assinar_ms" and "validar_ms" are the medians of its phases
// over the rounds (the last round's component is freed at the start of each round, in its time
// but in no phase). Beside it, in alternate order, the bare side ("bruto_*", its phases
// "bruto_configurar_ms" and so on) does the same work for the same note on the libraries alone
// (libxml2 and OpenSSL, through bench/comum/transmissao_bruta.h and the bare INI of
// bench/comum/brutos.h), keeping between rounds what the program keeps for the process:
//   the services file looked at (its size and time) and read into the bare INI again only when
//       they changed (the program keeps the file's parse for the process by its path, size and
//       time), then the entries the configuration takes from it looked up: the municipality's
//       name, state, provider, version and params, the national provider's version and params,
//       every service address of both environments (a missing one takes the Recepcionar
//       address), their link, layout level and namespaces;
//   the DPS text the program writes for this note, taken once before the rounds, with its number
//       and identifier put in, and read;
//   the certificate file read, opened again only when its bytes changed (the program keeps what
//       it opened by a MAC of the bytes and the password);
//   the enveloped signature over infDPS as the program's signer makes it (inclusive C14N, SHA-1,
//       RSA-SHA1, the certificate) and the document written (with the UTF-8 declaration, which
//       the program leaves out here as the DPS text it signs has none);
//   the document checked against the schema compiled once, compiled again only when the file's
//       size or time changed (the program keeps its compiled schemas for the process so).
// Each round checks that both signed DPS passed the schema, that both sides found the same
// municipality and addresses, wrote the same DPS and the same signed text, and that the bare
// signature verifies under the authority the program trusts.
// What still differs: the program builds a component with its settings and the provider's (the
// schemas' names, the message elements, the signing options) and fills the DPS writer from the
// note and the company's settings (looking for the IBPT table on the way), where the bare side
// puts two values in a text; it looks at the services file with three calls and at the schema
// with four (a change of the schema folder is noticed too); it reads the municipality's
// addresses before the provider's take their place; for the certificate it computes the MAC of
// the file and the password and takes the certificate's data out again (serial, digest, names,
// dates, its Base64); it reads the signed text again for the schema, where the bare side checks
// the document it signed. The bare side takes the paths (services file, certificate, schema)
// and the password once, before the rounds.

// The entries of the services file one national configuration takes for a municipality.
struct ConfiguracaoBruta {
    struct Ambiente {
        std::vector<std::string> enderecos;  // in the order of TConfigWebServices::ChavesServicos
        std::string link, versaoNT, nameSpace, xmlNameSpace, soapAction;
    };
    std::string nome, uf, provedor, versaoCidade, paramsCidade, versao, params;
    Ambiente producao, homologacao;
};

// The services file's bare INI, read again only when the file's size or time changed.
struct ServicosBrutos {
    std::string arquivo;
    off_t tamanho = -1;
    timespec hora{};
    kovr_bench::IniBruto ini;

    const kovr_bench::IniBruto& Atual() {
        struct stat st {};
        Exige(::stat(arquivo.c_str(), &st) == 0 && S_ISREG(st.st_mode), "arquivo de serviços não encontrado");
        if (st.st_size == tamanho && st.st_mtim.tv_sec == hora.tv_sec && st.st_mtim.tv_nsec == hora.tv_nsec)
            return ini;
        std::ifstream f(arquivo, std::ios::binary);
        const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        Exige(f.good() || f.eof(), "arquivo de serviços não lido");
        ini.Carrega(texto);
        tamanho = st.st_size;
        hora = st.st_mtim;
        return ini;
    }
};

// The schema compiled once, compiled again only when the file's size or time changed.
struct SchemaBruto {
    std::string arquivo;
    off_t tamanho = -1;
    timespec hora{};
    Posse<xmlSchema, xmlSchemaFree> schema;

    xmlSchemaPtr Atual() {
        struct stat st {};
        Exige(::stat(arquivo.c_str(), &st) == 0 && S_ISREG(st.st_mode), "schema não encontrado: " + arquivo);
        if (schema && st.st_size == tamanho && st.st_mtim.tv_sec == hora.tv_sec && st.st_mtim.tv_nsec == hora.tv_nsec)
            return schema.get();
        Posse<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> p(xmlSchemaNewParserCtxt(arquivo.c_str()));
        schema.reset(p ? xmlSchemaParse(p.get()) : nullptr);
        Exige(schema != nullptr, "schema da DPS não compilado");
        tamanho = st.st_size;
        hora = st.st_mtim;
        return schema.get();
    }
};

void LeAmbiente(const kovr_bench::IniBruto& ini, const std::string& cidade, const std::string& provedor,
                const std::string& prefixo, ConfiguracaoBruta::Ambiente& a) {
    const auto& chaves = nfse_component::TConfigWebServices::ChavesServicos();
    a.enderecos.resize(chaves.size());
    const std::string recepcionar = ini.Le(provedor, prefixo + "Recepcionar", "");
    for (std::size_t i = 0; i < chaves.size(); ++i)
        a.enderecos[i] = chaves[i] == "Recepcionar" ? recepcionar : ini.Le(provedor, prefixo + std::string(chaves[i]), recepcionar);
    a.link = ini.Le(provedor, prefixo + "LinkURL", "");
    // The municipality's own, else the provider's.
    auto daCidade = [&](const char* chave) {
        std::string v = ini.Le(cidade, prefixo + chave, "");
        return v.empty() ? ini.Le(provedor, prefixo + chave, "") : v;
    };
    a.versaoNT = daCidade("VersaoNT");
    a.nameSpace = daCidade("NameSpace");
    a.xmlNameSpace = daCidade("XMLNameSpace");
    a.soapAction = daCidade("SoapAction");
}

void ConfiguraBruto(const kovr_bench::IniBruto& ini, const std::string& cidade, ConfiguracaoBruta& c) {
    c.nome = ini.Le(cidade, "Nome", "");
    c.uf = ini.Le(cidade, "UF", "");
    c.provedor = ini.Le(cidade, "Provedor", "");
    c.versaoCidade = ini.Le(cidade, "Versao", "");
    c.paramsCidade = ini.Le(cidade, "Params", "");
    // The national layout takes the national provider whatever the municipality names.
    const std::string nacional = "PadraoNacional";
    Exige(ini.TemSecao(nacional), "o arquivo de serviços não tem o provedor nacional");
    c.versao = ini.Le(nacional, "Versao", "1.00");
    c.params = ini.Le(nacional, "Params", "");
    LeAmbiente(ini, cidade, nacional, "Pro", c.producao);
    LeAmbiente(ini, cidade, nacional, "Hom", c.homologacao);
}

// Throws unless the program's configuration found what the bare side found.
void ConfereConfiguracao(nfse_component::TFscNFSeX& n, const ConfiguracaoBruta& c) {
    const auto& geral = n.Configuracoes().Geral();
    if (geral.xMunicipio() != c.nome || geral.xUF() != c.uf || geral.xProvedor() != c.provedor)
        throw std::runtime_error("os dois lados acharam outro município no arquivo de serviços");
    auto provedor = n.Provider();
    if (!provedor) throw std::runtime_error("o programa não montou o provedor");
    auto& ws = provedor->ConfigWebServices();
    const auto& chaves = nfse_component::TConfigWebServices::ChavesServicos();
    for (auto [info, a] : {std::pair{&ws.Producao, &c.producao}, std::pair{&ws.Homologacao, &c.homologacao}}) {
        for (std::size_t i = 0; i < chaves.size(); ++i)
            if (*info->Servico(chaves[i]) != a->enderecos[i])
                throw std::runtime_error("os dois lados acharam outro endereço de " + std::string(chaves[i]));
        if (info->LinkURL != a->link || info->VersaoNT != a->versaoNT || info->NameSpace != a->nameSpace ||
            info->XMLNameSpace != a->xmlNameSpace || info->SoapAction != a->soapAction)
            throw std::runtime_error("os dois lados acharam outro link, versão ou namespace no arquivo de serviços");
    }
}

double Ms(Relogio::time_point de, Relogio::time_point ate) {
    return std::chrono::duration<double, std::milli>(ate - de).count();
}

void PreparacaoLocal(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        PastaDeDados dados;
        auto cfg = kovr_fakes::ConfigDoPki(kPki);
        kovr_fakes::NationalApi api(cfg);
        std::ofstream("FscNFSeXServicos.ini", std::ios::binary)
            << kovr_fakes::ServicosIniNacional(api, std::to_string(empresa_teste::CodMunicEmpresa));
        auto nota = empresa_teste::NotaGravada(empresa_teste::ServicoDosItens());
        if (!nota) throw std::runtime_error("nota não gravada");
        foundation::TKovrApi::InstalaSchemasPadrao();
        const std::string schema = workflow::PastaSchemasNFSe() + "PadraoNacional/1.01/Producao/DPS_v1.01.xsd";

        // The program's side; its component lives until the start of the next round, for the
        // checks.
        std::unique_ptr<nfse_component::TFscNFSeX> componente;
        std::string xml, assinado, erro;
        bool valida = false;
        kovr_bench::Serie configurar, montar, certificado, assinar, validar;
        auto programa = [&] {
            componente.reset();
            const auto t0 = Relogio::now();
            componente = std::make_unique<nfse_component::TFscNFSeX>();
            auto& n = *componente;
            workflow::ConfiguraNFSe(n);
            const auto t1 = Relogio::now();
            workflow::MontaDPS(n, nota, nullptr, "SUPORTE MENSAL");
            xml = n.NotasFiscais().Items(0).GerarXML();
            const auto t2 = Relogio::now();
            n.SSL().CarregarCertificado();
            const auto t3 = Relogio::now();
            assinado = n.SSL().Assinar(xml, "DPS", "infDPS", "", "", "", "Id");
            const auto t4 = Relogio::now();
            valida = n.SSL().Validar(assinado, schema, erro);
            const auto t5 = Relogio::now();
            configurar.Junta({Ms(t0, t1), 0});
            montar.Junta({Ms(t1, t2), 0});
            certificado.Junta({Ms(t2, t3), 0});
            assinar.Junta({Ms(t3, t4), 0});
            validar.Junta({Ms(t4, t5), 0});
        };
        // Once before the rounds: what the program keeps for the process made, and the DPS
        // text it writes for this note taken for the bare side.
        programa();
        if (!valida) throw std::runtime_error("a DPS assinada não passou no schema: " + erro);
        configurar = montar = certificado = assinar = validar = kovr_bench::Serie();
        const std::string modelo = xml;

        // The bare side, with the paths and the password taken once.
        ServicosBrutos servicos;
        servicos.arquivo = (fs::current_path() / "FscNFSeXServicos.ini").string();
        SchemaBruto schemaBruto;
        schemaBruto.arquivo = schema;
        const std::string cidade = std::to_string(foundation::Config->GetCodMunic());
        const std::string pfx = workflow::CaminhoCertificadoA1();
        const std::string senha = foundation::Config->GetNFSenhaCert();
        const std::string idDps = platform::Trim(nota->GetIdDPS());
        const std::int64_t numero = nota->GetNumeroDPS();
        Identidade identidade;
        ConfiguracaoBruta configuracao;
        std::string dpsBruta, assinadoBruto;
        kovr_bench::Serie brutoConfigurar, brutoMontar, brutoCertificado, brutoAssinar, brutoValidar;
        auto bruto = [&] {
            const auto t0 = Relogio::now();
            ConfiguraBruto(servicos.Atual(), cidade, configuracao);
            const auto t1 = Relogio::now();
            dpsBruta = TextoDaDPS(modelo, idDps, numero);
            const auto t2 = Relogio::now();
            CarregaIdentidade(identidade, pfx, senha);
            const auto t3 = Relogio::now();
            auto doc = LeXml(dpsBruta);
            AssinaDPS(doc.get(), identidade);
            assinadoBruto = Serializa(doc.get());
            const auto t4 = Relogio::now();
            ValidaSchema(schemaBruto.Atual(), doc.get());
            const auto t5 = Relogio::now();
            brutoConfigurar.Junta({Ms(t0, t1), 0});
            brutoMontar.Junta({Ms(t1, t2), 0});
            brutoCertificado.Junta({Ms(t2, t3), 0});
            brutoAssinar.Junta({Ms(t3, t4), 0});
            brutoValidar.Junta({Ms(t4, t5), 0});
        };
        bruto();
        brutoConfigurar = brutoMontar = brutoCertificado = brutoAssinar = brutoValidar = kovr_bench::Serie();

        // The signer's certificate checked against the authority the program trusts.
        Posse<X509_STORE, X509_STORE_free> autoridades(X509_STORE_new());
        const std::string arquivoCA = workflow::ServicosExternos().ArquivoCA;
        Exige(autoridades && X509_STORE_load_locations(autoridades.get(), arquivoCA.c_str(), nullptr) == 1 &&
                  X509_STORE_set_flags(autoridades.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1,
              "autoridades não lidas de " + arquivoCA);

        kovr_bench::Comparacao c;
        for (auto _ : estado) {
            erro.clear();
            valida = false;
            assinado.clear();
            assinadoBruto.clear();
            const auto m = c.Rodada(programa, bruto);
            estado.SetIterationTime(m.ms / 1000);
            if (!valida) throw std::runtime_error("a DPS assinada pelo programa não passou no schema: " + erro);
            ConfereConfiguracao(*componente, configuracao);
            if (dpsBruta != xml) throw std::runtime_error("os dois lados escreveram outra DPS");
            // The program's signed text has no declaration, as the DPS text it signed.
            if (assinadoBruto != kDeclaracao + assinado)
                throw std::runtime_error("os dois lados assinaram a DPS com outro texto");
            auto lida = LeXml(assinadoBruto);
            xmlNodePtr raiz = xmlDocGetRootElement(lida.get());
            try {
                ConfereAssinatura(lida.get(), Filho(raiz, "infDPS"), Filho(raiz, "Signature"), autoridades.get());
            } catch (const std::exception& e) {
                throw std::runtime_error(std::string("a assinatura da DPS não confere: ") + e.what());
            }
        }
        c.Relata(estado, "preparacao", "bruto", true);
        estado.counters["configurar_ms"] = configurar.Mediana();
        estado.counters["montar_ms"] = montar.Mediana();
        estado.counters["certificado_ms"] = certificado.Mediana();
        estado.counters["assinar_ms"] = assinar.Mediana();
        estado.counters["validar_ms"] = validar.Mediana();
        estado.counters["bruto_configurar_ms"] = brutoConfigurar.Mediana();
        estado.counters["bruto_montar_ms"] = brutoMontar.Mediana();
        estado.counters["bruto_certificado_ms"] = brutoCertificado.Mediana();
        estado.counters["bruto_assinar_ms"] = brutoAssinar.Mediana();
        estado.counters["bruto_validar_ms"] = brutoValidar.Mediana();
    });
}
BENCHMARK(PreparacaoLocal)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(501);

}  // namespace
