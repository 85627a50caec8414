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
// A third side does the whole work of the program's transmission on the libraries alone
// (libxml2, OpenSSL, libcurl, libdeflate and zlib, the embedded engine's OO API), for a second
// stored note and DPS numbers of its own: "razao_igual_nova" / "razao_cpu_igual_nova" put it
// against the program's transmission with both on a new connection (the program's sessions
// forgotten, the bare side on a handle of its own that keeps none), "razao_igual_retomada" /
// "razao_cpu_igual_retomada" with both resuming the session (the bare side keeps its sessions
// in a libcurl share of its own, as the program keeps them for the process), in pairs of their
// own in alternate order; "razao_min_igual_*" and "razao_cpu_min_igual_*" are of the minimums,
// "bruto_*_igual_*" the bare side's times. For each DPS it does what the program does: the
// text of the DPS the first transmission signed, its signature taken out and this number and
// identifier put in, read; the certificate file read, and opened again only when its bytes
// changed (the program keeps what it opened by a MAC of the bytes and the password); the
// enveloped signature over infDPS as the program's signer makes it (inclusive C14N, SHA-1,
// RSA-SHA1, the certificate); the DPS file written; the DPS checked against the schema
// compiled once; kept in NFSE_DPS behind the UPDATE that finds its note still waiting for it,
// and committed, on an attachment kept open (the program leaves its own idle between calls);
// packed (gzip at level 6 with libdeflate as the program, Base64, JSON) and the request file
// written; posted over TLS 1.2 with the company's certificate, trusting the same authorities
// (read once into one store, as the program keeps them parsed), the certificate's validity
// and the 201 checked; the reply file written; the NFS-e unpacked, read and written, and found
// to be this company's, under the key of the reply, of the very DPS just sent (its number and
// its canonical form), signed (digest and value, by the algorithms its SignedInfo names) by a
// certificate that chains to the authorities. Its files go to the program's folders with the
// program's names and sizes, each written as the program writes them (an unnamed file linked
// under its name once complete). It leaves out what the program does that the work itself
// does not need: a fresh component per transmission (settings, services file, provider, the
// DPS writer filled from the note), the key file read twice to reveal the certificate's and
// the database's passwords, the CA file read and hashed twice to notice a change, the check of
// its idle attachment (a stat and a ping), the signed text read again for the schema, the
// NFS-e read five times (once into the component's model) with its signature verified twice
// and the DPS sent read again, and the comparison of the taker, values and description with
// the note's for the messages it may add.
//
// The stand-in runs without its own signature and schema checks (an xmlsec1 process per
// request) and accepts a DPS identifier again (the bare request posts one body each time),
// so both sides cost the server alike. Each transmission has a DPS number of its own.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <libdeflate.h>
#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pkcs12.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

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
#include <vector>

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

// --- The same transmission written directly on the libraries --------------------------------
//
// One helper per step of what one program transmission does; TransmissaoBruta runs them in the
// program's order. Everything the program keeps between transmissions is kept here too, made
// before the rounds: the compiled schema, the trusted authorities, the compressor, the
// database attachment, the PKCS#12 file last opened.

template <auto Libera>
struct Liberador {
    template <class T>
    void operator()(T* p) const {
        Libera(p);
    }
};
template <class T, auto Libera>
using Posse = std::unique_ptr<T, Liberador<Libera>>;

void LiberaCadeia(STACK_OF(X509) * c) { sk_X509_pop_free(c, X509_free); }

void Exige(bool ok, const std::string& falha) {
    if (!ok) throw std::runtime_error("transmissão bruta: " + falha);
}

const xmlChar* X(const char* t) { return reinterpret_cast<const xmlChar*>(t); }
const unsigned char* U(std::string_view t) { return reinterpret_cast<const unsigned char*>(t.data()); }

constexpr const char* kDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr const char* kC14N = "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

std::string Zeros15(std::int64_t n) {
    std::string s = std::to_string(n);
    return std::string(s.size() < 15 ? 15 - s.size() : 0, '0') + s;
}

std::string Base64(std::string_view bytes) {
    std::string r((bytes.size() + 2) / 3 * 4 + 1, '\0');
    r.resize(static_cast<std::size_t>(
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(r.data()), U(bytes), static_cast<int>(bytes.size()))));
    return r;
}

std::string DeBase64(std::string_view texto) {
    Exige(texto.size() % 4 == 0, "Base64 inválido");
    std::string r(texto.size() / 4 * 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(r.data()), U(texto), static_cast<int>(texto.size()));
    Exige(n >= 0, "Base64 inválido");
    std::size_t preenchimento = 0;
    while (preenchimento < 2 && preenchimento < texto.size() && texto[texto.size() - 1 - preenchimento] == '=')
        ++preenchimento;
    r.resize(static_cast<std::size_t>(n) - preenchimento);
    return r;
}

std::string Resumo(std::string_view dados, const EVP_MD* algoritmo) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    Exige(EVP_Digest(dados.data(), dados.size(), md, &n, algoritmo, nullptr) == 1, "resumo");
    return std::string(reinterpret_cast<const char*>(md), n);
}

// --- XML: reading, finding, canonical form

Posse<xmlDoc, xmlFreeDoc> LeXml(std::string_view texto) {
    Posse<xmlDoc, xmlFreeDoc> d(
        xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, "UTF-8", XML_PARSE_NONET));
    Exige(d && xmlDocGetRootElement(d.get()), "XML mal formado");
    return d;
}

xmlNodePtr Filho(xmlNodePtr no, const char* nome) {
    for (xmlNodePtr c = no ? no->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrEqual(c->name, X(nome))) return c;
    return nullptr;
}

xmlNodePtr Caminho(xmlNodePtr no, std::initializer_list<const char*> nomes) {
    for (const char* n : nomes) no = Filho(no, n);
    return no;
}

std::string Texto(xmlNodePtr no) {
    if (!no) return {};
    xmlChar* t = xmlNodeGetContent(no);
    std::string r = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return r;
}

std::string Atributo(xmlNodePtr no, const char* nome) {
    xmlChar* t = no ? xmlGetProp(no, X(nome)) : nullptr;
    std::string r = t ? reinterpret_cast<const char*>(t) : "";
    xmlFree(t);
    return r;
}

// The nodes of `raiz`'s subtree, its namespace declarations and attributes included.
int NaSubarvore(void* raiz, xmlNodePtr no, xmlNodePtr pai) {
    for (xmlNodePtr n = no->type == XML_NAMESPACE_DECL ? pai : no; n; n = n->parent)
        if (n == raiz) return 1;
    return 0;
}

// Inclusive C14N 1.0 of the subtree of `no` with the namespaces it inherits, as a verifier
// of a same-document reference sees it (and as the program's signer writes it).
std::string Canonico(xmlDocPtr doc, xmlNodePtr no) {
    xmlOutputBufferPtr saida = xmlAllocOutputBuffer(nullptr);
    Exige(saida, "C14N");
    const int r = xmlC14NExecute(doc, NaSubarvore, no, XML_C14N_1_0, nullptr, 0, saida);
    std::string texto(reinterpret_cast<const char*>(xmlOutputBufferGetContent(saida)), xmlOutputBufferGetSize(saida));
    xmlOutputBufferClose(saida);
    Exige(r >= 0, "C14N");
    return texto;
}

// --- step 1: the DPS of this number, from the text the program sent (its signature taken out)

void Troca(std::string& texto, const std::string& abre, const std::string& fecha, const std::string& valor) {
    const auto i = texto.find(abre);
    const auto f = i == std::string::npos ? i : texto.find(fecha, i + abre.size());
    Exige(f != std::string::npos, "a DPS modelo não tem " + abre);
    texto.replace(i + abre.size(), f - i - abre.size(), valor);
}

std::string TextoDaDPS(const std::string& modelo, const std::string& idDps, std::int64_t numero) {
    std::string t = modelo;
    Troca(t, "Id=\"", "\"", idDps);  // the first identifier of the text is infDPS's
    Troca(t, "<nDPS>", "</nDPS>", std::to_string(numero));
    return t;
}

// --- step 2: the company's certificate and the enveloped signature over infDPS

// The key, certificate and chain of a PKCS#12 file, and the certificate's Base64 for KeyInfo.
struct Identidade {
    std::string pfx;  // the bytes they were opened from
    Posse<EVP_PKEY, EVP_PKEY_free> chave;
    Posse<X509, X509_free> certificado;
    Posse<STACK_OF(X509), LiberaCadeia> cadeia;
    std::string base64;
};

// The file read as every fresh component reads it; opened again only when its bytes changed
// since the last time (the program keeps what it opened by a MAC of the bytes and password).
void CarregaIdentidade(Identidade& id, const std::string& arquivo, const std::string& senha) {
    std::ifstream f(arquivo, std::ios::binary);
    Exige(f.is_open(), "certificado não lido: " + arquivo);
    std::string bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (id.certificado && bytes == id.pfx) return;
    const unsigned char* p = U(bytes);
    Posse<PKCS12, PKCS12_free> p12(d2i_PKCS12(nullptr, &p, static_cast<long>(bytes.size())));
    EVP_PKEY* chave = nullptr;
    X509* certificado = nullptr;
    STACK_OF(X509)* cadeia = nullptr;
    Exige(p12 && PKCS12_parse(p12.get(), senha.c_str(), &chave, &certificado, &cadeia) == 1 && certificado,
          "PKCS#12 não aberto");
    id.chave.reset(chave);
    id.certificado.reset(certificado);
    id.cadeia.reset(cadeia);
    unsigned char* der = nullptr;
    const int n = i2d_X509(certificado, &der);
    Exige(n > 0, "certificado sem DER");
    id.base64 = Base64(std::string_view(reinterpret_cast<const char*>(der), static_cast<std::size_t>(n)));
    OPENSSL_free(der);
    id.pfx = std::move(bytes);
}

std::string AssinaRSA(EVP_PKEY* chave, const EVP_MD* algoritmo, std::string_view dados) {
    Posse<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    std::size_t n = 0;
    Exige(ctx && EVP_DigestSignInit(ctx.get(), nullptr, algoritmo, nullptr, chave) == 1 &&
              EVP_DigestSign(ctx.get(), nullptr, &n, U(dados), dados.size()) == 1,
          "assinatura RSA");
    std::string s(n, '\0');
    Exige(EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(s.data()), &n, U(dados), dados.size()) == 1,
          "assinatura RSA");
    s.resize(n);
    return s;
}

// The Signature appended to the DPS as the program's signer makes it: SHA-1 of infDPS's
// canonical form, RSA-SHA1 of SignedInfo's, and the certificate.
void AssinaDPS(xmlDocPtr doc, const Identidade& id) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    xmlNodePtr inf = Filho(raiz, "infDPS");
    Exige(inf, "DPS sem infDPS");
    const std::string resumo = Base64(Resumo(Canonico(doc, inf), EVP_sha1()));
    xmlNodePtr assinatura = xmlNewChild(raiz, nullptr, X("Signature"), nullptr);
    xmlNsPtr ns = xmlNewNs(assinatura, X(kDsig), nullptr);
    xmlSetNs(assinatura, ns);
    auto no = [&](xmlNodePtr pai, const char* nome, const char* algoritmo = nullptr, const char* texto = nullptr) {
        xmlNodePtr n = xmlNewChild(pai, ns, X(nome), texto ? X(texto) : nullptr);
        if (algoritmo) xmlNewProp(n, X("Algorithm"), X(algoritmo));
        return n;
    };
    xmlNodePtr info = no(assinatura, "SignedInfo");
    no(info, "CanonicalizationMethod", kC14N);
    no(info, "SignatureMethod", "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
    xmlNodePtr ref = no(info, "Reference");
    xmlNewProp(ref, X("URI"), X(("#" + Atributo(inf, "Id")).c_str()));
    xmlNodePtr transformacoes = no(ref, "Transforms");
    no(transformacoes, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    no(transformacoes, "Transform", kC14N);
    no(ref, "DigestMethod", "http://www.w3.org/2000/09/xmldsig#sha1");
    no(ref, "DigestValue", nullptr, resumo.c_str());
    no(assinatura, "SignatureValue", nullptr,
       Base64(AssinaRSA(id.chave.get(), EVP_sha1(), Canonico(doc, info))).c_str());
    no(no(no(assinatura, "KeyInfo"), "X509Data"), "X509Certificate", nullptr, id.base64.c_str());
}

// The document as the program writes it: its UTF-8 declaration, no empty-element tags, no
// line breaks.
std::string Serializa(xmlDocPtr doc) {
    Posse<xmlBuffer, xmlBufferFree> buffer(xmlBufferCreate());
    xmlSaveCtxtPtr s =
        buffer ? xmlSaveToBuffer(buffer.get(), "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML)
               : nullptr;
    Exige(s, "serializador");
    const long r = xmlSaveTree(s, xmlDocGetRootElement(doc));
    xmlSaveClose(s);
    Exige(r >= 0, "DPS não serializada");
    return kDeclaracao + std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())));
}

// --- step 3: the schema, compiled once

void ValidaSchema(xmlSchemaPtr schema, xmlDocPtr doc) {
    Posse<xmlSchemaValidCtxt, xmlSchemaFreeValidCtxt> v(xmlSchemaNewValidCtxt(schema));
    Exige(v && xmlSchemaValidateDoc(v.get(), doc) == 0, "a DPS assinada não passou no schema");
}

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
std::uint64_t Executa(Firebird::ThrowStatusWrapper& st, Firebird::IAttachment* att, Firebird::ITransaction* tra,
                      const char* sql, std::initializer_list<Parametro> parametros) {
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
    cmd->execute(&st, tra, meta, dados, nullptr, nullptr);
    return cmd->getAffectedRecords(&st);
}

// guardaDPS: the note still waiting for this DPS touched (its row locked), the signed DPS
// stored beside it, committed; in a write transaction as the program's (read committed,
// record version, no wait).
void GuardaDPS(Firebird::IAttachment* att, std::int32_t idNota, std::int32_t transmitindo, std::int64_t numero,
               const std::string& idDps, const std::string& xml) {
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    NoMotor([&](Firebird::ThrowStatusWrapper& st) {
        Firebird::ITransaction* tra = att->startTransaction(&st, sizeof tpb, tpb);
        try {
            Exige(Executa(st, att, tra,
                          "UPDATE NFSE SET DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME "
                          "WHERE ID = ? AND SITUACAO = ? AND NUMERO_DPS = ? AND ID_DPS = ?",
                          {idNota, transmitindo, numero, idDps}) == 1,
                  "a nota não está aguardando a DPS " + idDps);
            Executa(st, att, tra, "INSERT INTO NFSE_DPS (ID_NFSE, ID_DPS, XML, DATA_ENVIO) VALUES (?, ?, ?, ?)",
                    {idNota, idDps, xml, {}});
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

// --- step 5: a file of the exchange, as the program writes it (an unnamed file of the folder
// linked under its name once complete)

void GravaArquivo(const fs::path& pasta, const std::string& nome, std::string_view dados) {
    const int fd = ::open(pasta.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    Exige(fd >= 0, "arquivo não criado em " + pasta.string());
    bool ok = true;
    for (std::string_view resto = dados; ok && !resto.empty();) {
        const ssize_t n = ::write(fd, resto.data(), resto.size());
        ok = n > 0;
        if (ok) resto.remove_prefix(static_cast<std::size_t>(n));
    }
    char proprio[64];
    std::snprintf(proprio, sizeof proprio, "/proc/self/fd/%d", fd);
    ok = ok && ::linkat(AT_FDCWD, proprio, AT_FDCWD, (pasta / nome).c_str(), AT_SYMLINK_FOLLOW) == 0;
    ok = ::close(fd) == 0 && ok;
    Exige(ok, "arquivo não gravado: " + (pasta / nome).string());
}

// --- step 6: packed and posted over TLS with the company's certificate

std::string Empacota(libdeflate_compressor* c, std::string_view xml) {
    std::string gz(libdeflate_gzip_compress_bound(c, xml.size()), '\0');
    gz.resize(libdeflate_gzip_compress(c, xml.data(), xml.size(), gz.data(), gz.size()));
    Exige(!gz.empty(), "gzip");
    return nlohmann::json{{"dpsXmlGZipB64", Base64(gz)}}.dump();
}

struct ContextoTLS {
    const Identidade* identidade;
    X509_STORE* autoridades;
};

// Each connection's TLS context: the company's key, certificate and chain, and the store of
// the trusted authorities built once.
CURLcode PoeIdentidade(CURL*, void* sslCtx, void* dados) {
    const auto* c = static_cast<const ContextoTLS*>(dados);
    auto* ctx = static_cast<SSL_CTX*>(sslCtx);
    const Identidade& id = *c->identidade;
    if (SSL_CTX_use_certificate(ctx, id.certificado.get()) != 1 || SSL_CTX_use_PrivateKey(ctx, id.chave.get()) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1)
        return CURLE_SSL_CERTPROBLEM;
    for (int i = 0; i < sk_X509_num(id.cadeia.get()); ++i)
        if (SSL_CTX_add1_chain_cert(ctx, sk_X509_value(id.cadeia.get(), i)) != 1) return CURLE_SSL_CERTPROBLEM;
    SSL_CTX_set1_cert_store(ctx, c->autoridades);
    return CURLE_OK;
}

std::size_t Junta(char* p, std::size_t tamanho, std::size_t n, void* destino) {
    static_cast<std::string*>(destino)->append(p, tamanho * n);
    return tamanho * n;
}

// One POST on a handle of its own (a new connection, as each request of the program); with
// `sessoes`, the TLS session kept there is resumed and the new one kept. TLS 1.2 as the
// program asks for it, no file of authorities read by libcurl.
std::string Posta(const std::string& url, const std::string& corpo, const Identidade& id, X509_STORE* autoridades,
                  CURLSH* sessoes) {
    Exige(X509_cmp_current_time(X509_get0_notAfter(id.certificado.get())) > 0, "certificado vencido");
    Posse<CURL, curl_easy_cleanup> h(curl_easy_init());
    Posse<curl_slist, curl_slist_free_all> cabecalhos(curl_slist_append(nullptr, "Content-Type: application/json"));
    Exige(h && cabecalhos, "libcurl");
    cabecalhos.reset(curl_slist_append(cabecalhos.release(), "Expect:"));
    ContextoTLS contexto{&id, autoridades};
    std::string resposta;
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(c, CURLOPT_SSLVERSION,
                     static_cast<long>(CURL_SSLVERSION_TLSv1_2) | static_cast<long>(CURL_SSLVERSION_MAX_TLSv1_2));
    curl_easy_setopt(c, CURLOPT_CAINFO, nullptr);
    curl_easy_setopt(c, CURLOPT_CAPATH, nullptr);
    curl_easy_setopt(c, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, &PoeIdentidade);
    curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &contexto);
    if (sessoes) curl_easy_setopt(c, CURLOPT_SHARE, sessoes);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, cabecalhos.get());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, corpo.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(corpo.size()));
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Junta);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &resposta);
    const CURLcode rc = curl_easy_perform(c);
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    Exige(rc == CURLE_OK, std::string("POST: ") + curl_easy_strerror(rc));
    Exige(status == 201, "resposta " + std::to_string(status));
    return resposta;
}

// --- step 7: the NFS-e of the reply, checked

std::string Descompacta(std::string_view gz) {
    z_stream zs{};
    Exige(inflateInit2(&zs, 15 + 16) == Z_OK, "gunzip");
    zs.next_in = const_cast<Bytef*>(U(gz));
    zs.avail_in = static_cast<uInt>(gz.size());
    std::string r;
    char buf[65536];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        r.append(buf, sizeof buf - zs.avail_out);
    }
    inflateEnd(&zs);
    Exige(rc == Z_STREAM_END, "gzip da NFS-e danificado");
    return r;
}

// The digest of an XML Signature algorithm (DigestMethod or SignatureMethod) of the RSA family.
const EVP_MD* Algoritmo(xmlNodePtr metodo) {
    const std::string a = Atributo(metodo, "Algorithm");
    if (a.ends_with("sha1")) return EVP_sha1();
    if (a.ends_with("sha256")) return EVP_sha256();
    if (a.ends_with("sha512")) return EVP_sha512();
    throw std::runtime_error("transmissão bruta: algoritmo não suportado: " + a);
}

// The signature over `alvo` (inclusive C14N, the algorithms it names): the digest of its
// canonical form, SignatureValue under the certificate of KeyInfo, that certificate issued
// under the trusted authorities.
void ConfereAssinatura(xmlDocPtr doc, xmlNodePtr alvo, xmlNodePtr assinatura, X509_STORE* autoridades) {
    xmlNodePtr info = Filho(assinatura, "SignedInfo");
    xmlNodePtr ref = Filho(info, "Reference");
    Exige(ref && Atributo(ref, "URI") == "#" + Atributo(alvo, "Id"), "a assinatura não é da NFS-e");
    Exige(Atributo(Filho(info, "CanonicalizationMethod"), "Algorithm") == kC14N, "C14N da NFS-e não suportada");
    Exige(
        Base64(Resumo(Canonico(doc, alvo), Algoritmo(Filho(ref, "DigestMethod")))) == Texto(Filho(ref, "DigestValue")),
        "DigestValue da NFS-e não confere");
    const std::string der = DeBase64(Texto(Caminho(assinatura, {"KeyInfo", "X509Data", "X509Certificate"})));
    const unsigned char* p = U(der);
    Posse<X509, X509_free> certificado(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    Exige(certificado != nullptr, "certificado da assinatura ilegível");
    const std::string valor = DeBase64(Texto(Filho(assinatura, "SignatureValue")));
    const std::string canonico = Canonico(doc, info);
    Posse<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
    Exige(ctx &&
              EVP_DigestVerifyInit(ctx.get(), nullptr, Algoritmo(Filho(info, "SignatureMethod")), nullptr,
                                   X509_get0_pubkey(certificado.get())) == 1 &&
              EVP_DigestVerify(ctx.get(), U(valor), valor.size(), U(canonico), canonico.size()) == 1,
          "SignatureValue da NFS-e não confere");
    Posse<X509_STORE_CTX, X509_STORE_CTX_free> cadeia(X509_STORE_CTX_new());
    Exige(cadeia && X509_STORE_CTX_init(cadeia.get(), autoridades, certificado.get(), nullptr) == 1 &&
              X509_verify_cert(cadeia.get()) == 1,
          "quem assinou a NFS-e não é de uma autoridade confiável");
}

// The NFS-e is this company's, under the key the reply names, of the DPS just sent (this
// number, the very document), signed by the service.
void ConfereNFSe(xmlDocPtr nfse, const std::string& chave, const std::string& cnpj, std::int64_t numero,
                 xmlDocPtr enviada, X509_STORE* autoridades) {
    xmlNodePtr raiz = xmlDocGetRootElement(nfse);
    xmlNodePtr inf = Filho(raiz, "infNFSe");
    Exige(xmlStrEqual(raiz->name, X("NFSe")) && inf, "a resposta não traz uma NFS-e");
    Exige(Atributo(inf, "Id") == "NFS" + chave, "a NFS-e não é a da chave recebida");
    Exige(Texto(Caminho(inf, {"emit", "CNPJ"})) == cnpj, "a NFS-e é de outro emitente");
    xmlNodePtr dps = Filho(inf, "DPS");
    Exige(Texto(Caminho(dps, {"infDPS", "nDPS"})) == std::to_string(numero), "a NFS-e é de outra DPS");
    Exige(Canonico(nfse, dps) == Canonico(enviada, xmlDocGetRootElement(enviada)),
          "a DPS da NFS-e não é a que foi enviada");
    ConfereAssinatura(nfse, inf, Filho(raiz, "Signature"), autoridades);
}

// --- the whole transmission

// Where the program's first transmission left a file whose name ends so.
fs::path ArquivoDeixado(const std::string& fim) {
    for (const auto& e : fs::recursive_directory_iterator(fs::current_path()))
        if (e.is_regular_file() && e.path().filename().string().ends_with(fim)) return e.path();
    throw std::runtime_error("a transmissão não deixou nenhum arquivo *" + fim);
}

struct TransmissaoBruta {
    // dpsDoPrograma: the signed DPS of the program's first transmission; what else it takes is
    // read from the settings and the data folder once, here.
    TransmissaoBruta(const std::string& dpsDoPrograma, std::int32_t idNota, const std::string& arquivoCA,
                     std::string url_)
        : url(std::move(url_)),
          nota(idNota),
          transmitindo(foundation::Codigo(foundation::TSituacaoNFSe::Transmitindo)),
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
        const fs::path rps = ArquivoDeixado("-rps.xml");
        recibos = rps.parent_path();
        prefixoRps = rps.filename().string().substr(0, rps.filename().string().size() - 8 - 15);
        docs = ArquivoDeixado("-ger-nfse.json").parent_path();
        notas = ArquivoDeixado("-nfse.xml").parent_path();

        Posse<xmlSchemaParserCtxt, xmlSchemaFreeParserCtxt> p(xmlSchemaNewParserCtxt(
            (workflow::PastaSchemasNFSe() + "PadraoNacional/1.01/Producao/DPS_v1.01.xsd").c_str()));
        schema.reset(p ? xmlSchemaParse(p.get()) : nullptr);
        Exige(schema != nullptr, "schema da DPS não compilado");
        autoridades.reset(X509_STORE_new());
        Exige(autoridades && X509_STORE_load_locations(autoridades.get(), arquivoCA.c_str(), nullptr) == 1 &&
                  X509_STORE_set_flags(autoridades.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN) == 1,
              "autoridades não lidas de " + arquivoCA);
        compressor.reset(libdeflate_alloc_compressor(6));
        sessoes.reset(curl_share_init());
        Exige(compressor && sessoes &&
                  curl_share_setopt(sessoes.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK,
              "compressor ou cache de sessões TLS");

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

    // The DPS `numero` (its note left waiting for it) issued: on a new connection, or resuming
    // the TLS session of this side's last resumed request.
    void Transmite(std::int64_t numero, bool retomar) {
        const std::string idDps = prefixoId + Zeros15(numero);
        const std::string lote = std::to_string(numero);
        auto dps = LeXml(TextoDaDPS(modelo, idDps, numero));
        CarregaIdentidade(identidade, pfx, senha);
        AssinaDPS(dps.get(), identidade);
        const std::string assinada = Serializa(dps.get());
        GravaArquivo(recibos, prefixoRps + Zeros15(numero) + "-rps.xml", assinada);
        ValidaSchema(schema.get(), dps.get());
        GuardaDPS(att, nota, transmitindo, numero, idDps, assinada);
        const std::string corpo = Empacota(compressor.get(), assinada);
        GravaArquivo(docs, lote + "-ger-nfse.json", corpo);
        const std::string resposta =
            Posta(url, corpo, identidade, autoridades.get(), retomar ? sessoes.get() : nullptr);
        GravaArquivo(docs, lote + "-lista-nfse-ger.json", resposta);
        const auto j = nlohmann::json::parse(resposta);
        const std::string chave = j.at("chaveAcesso").get<std::string>();
        std::string nfse = Descompacta(DeBase64(j.at("nfseXmlGZipB64").get<std::string>()));
        auto lida = LeXml(nfse);
        if (nfse.rfind("<?xml", 0) == 0) nfse.erase(0, nfse.find("?>") + 2);
        GravaArquivo(notas, chave + "-nfse.xml", kDeclaracao + nfse);
        ConfereNFSe(lida.get(), chave, cnpj, numero, dps.get(), autoridades.get());
    }

    std::string url, modelo, prefixoId, prefixoRps;
    std::int32_t nota, transmitindo;
    std::string pfx, senha, cnpj;
    fs::path recibos, docs, notas;
    Posse<xmlSchema, xmlSchemaFree> schema;
    Posse<X509_STORE, X509_STORE_free> autoridades;
    Posse<libdeflate_compressor, libdeflate_free_compressor> compressor;
    Posse<CURLSH, curl_share_cleanup> sessoes;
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
        // The same work as the program's transmission on the libraries alone (see the head of
        // the file), for the second note: the signed DPS of the first transmission, the settings
        // and the paths taken once, here.
        TransmissaoBruta bruta(api.Recebidas().front().xml, notaBruta->GetID(), autoridades, url);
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
        // The same for the bare side's note, with a number of the same sequence.
        std::int64_t numeroBruto = 0;
        auto proximaBruta = [&] {
            numeroBruto = ++numero;
            aguarda(notaBruta->GetID(), notaBruta->GetSerieDPS(), numeroBruto);
        };
        auto transmitir = [&] {
            if (!foundation::CriaNFSeTools()->TransmitirDPS(nota, nullptr, "SUPORTE MENSAL", r))
                throw std::runtime_error(r.Mensagem);
        };

        // Each round: both on a new connection (the sessions forgotten at the start of each
        // call, inside its time), then both resuming the session the last request left; each
        // pair in alternate order. The bare request from the facade kept goes after them.
        // The whole bare transmission has pairs of its own with the program's: on a new
        // connection before the others (whose calls forget the sessions anyway), resuming at the
        // end (the program's then resumes the session the kept facade left, the bare one the
        // session of its own last resumed request; the first made here, before the rounds).
        kovr_bench::Comparacao nova, retomada, igualNova, igualRetomada;
        kovr_bench::Serie mantido;
        proximaBruta();
        bruta.Transmite(numeroBruto, true);
        for (auto _ : estado) {
            proxima();
            proximaBruta();
            igualNova.Rodada(
                [&] {
                    dfe::EsquecerSessoesTLS();
                    transmitir();
                },
                [&] {
                    dfe::EsquecerSessoesTLS();
                    bruta.Transmite(numeroBruto, false);
                });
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
            proxima();
            proximaBruta();
            igualRetomada.Rodada(transmitir, [&] { bruta.Transmite(numeroBruto, true); });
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
        // "*_igual_nova" / "*_igual_retomada": the program's transmission ("transmissao_*")
        // against the bare one that does the same work ("bruto_*"), on a new connection /
        // resuming the session.
        igualNova.Relata(estado, "transmissao", "bruto", true, "_igual_nova");
        igualRetomada.Relata(estado, "transmissao", "bruto", true, "_igual_retomada");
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
