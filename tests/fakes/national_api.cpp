/*
 * Plays a national NFS-e service over HTTPS for tests, with real XML validation, signing and
 * storage. Every HTTP request enters Impl::Atender, which strips the base path, picks the route,
 * takes the next scripted reply queued for it, runs the route's method and then lets the script
 * alter or replace the answer. Issued notes, events and the distribution list sit in Impl under
 * one mutex, released only while a scripted wait sleeps, so requests are worked one at a time. The
 * issue and event methods collect refusals as "code - text" strings, later turned into JSON.
 * Schemas and signers must be ready before the server starts.
 */
#include "tests/fakes/national_api.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlschemas.h>
#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <stdlib.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <csignal>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

#include "dfe/FscDFeSSL.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Process.h"
#include "tests/fakes/national_api_desvios.h"

namespace kovr_fakes {

namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// Nome compares every element with this namespace, so a DPS in another namespace, or in none, is
// refused as not being a DPS at all. The documents built here declare the same one.
constexpr const char* kNs = "http://www.sped.fazenda.gov.br/nfse";
constexpr const char* kVersaoAplicativo = "SefinNacTeste_1.0";
// Put in front of the NFS-e and the event built here. The document embedded in them loses its own
// through SemDeclaracao, because XML allows a declaration only at the very start.
constexpr const char* kDeclaracao = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

// The length must match exactly, which lets callers slice fixed positions afterwards. An empty
// text passes when n is 0, so callers that give s.size() as n test for empty separately.
bool SoDigitos(std::string_view s, std::size_t n) {
    if (s.size() != n) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A CNPJ as the service's schemas take it: 14 digits, or (where the environment's schema
// takes an alphanumeric CNPJ, as restricted production's since 2026) 12 digits or upper-case
// letters and 2 check digits, each character counted as its code minus 48.
bool CnpjDoAmbiente(std::string_view s, bool letras) {
    // The size comes first because substr(12) of a shorter view would throw. "12ABC34501DE35"
    // passes with letras and fails without. The last two characters are tested only for being
    // digits; no check digit is computed here.
    if (s.size() != 14 || !SoDigitos(s.substr(12), 2)) return false;
    for (char c : s.substr(0, 12))
        if (!((c >= '0' && c <= '9') || (letras && c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// An access key: the registration of type "2" (positions 10 to 23) may be an alphanumeric
// CNPJ where the environment takes one; all else digits.
bool ChaveDoAmbiente(std::string_view s, bool letras) {
    // Counted from 0: city 0 to 6, a digit at 7, the registration's type at 8, the registration 9
    // to 22, then 27 digits: 9 + 14 + 27 = 50.
    if (s.size() != 50) return false;
    if (SoDigitos(s, 50)) return true;
    // Reached only when some character is not a digit. Letters are accepted in the registration
    // alone and only with type '2', so a key of any other type must be digits throughout.
    return SoDigitos(s.substr(0, 9), 9) && s[8] == '2' && CnpjDoAmbiente(s.substr(9, 14), letras) &&
           SoDigitos(s.substr(23), 27);
}

// "DPS" + city (7) + type (1) + registration (14) + series (5) + number (15).
bool IdDpsDoAmbiente(std::string_view id, bool letras) {
    // 3 + 7 + 1 + 14 + 5 + 15 = 45. With the size and prefix settled here, the fixed slices below
    // cannot run past the end.
    if (id.size() != 45 || id.rfind("DPS", 0) != 0) return false;
    if (SoDigitos(id.substr(3), 42)) return true;
    // As in ChaveDoAmbiente, letters are possible only in a registration of type '2', here at
    // position 10; the 20 characters after it are series and number together.
    return SoDigitos(id.substr(3, 7), 7) && id[10] == '2' && CnpjDoAmbiente(id.substr(11, 14), letras) &&
           SoDigitos(id.substr(25), 20);
}

// Zeros("42", 5) gives "00042". A text already longer than n comes back whole, not cut, so a
// caller that needs a fixed width must bound the length beforehand.
std::string Zeros(std::string s, std::size_t n) {
    if (s.size() < n) s.insert(0, n - s.size(), '0');
    return s;
}

// Quotes are left as they are, so the result fits element text and not an attribute value. Each
// input character is read once, so the ampersand of an inserted entity is not escaped a second
// time.
std::string Escapar(std::string_view s) {
    std::string r;
    for (char c : s) {
        if (c == '&')
            r += "&amp;";
        else if (c == '<')
            r += "&lt;";
        else if (c == '>')
            r += "&gt;";
        else
            r += c;
    }
    return r;
}

// --- a parsed document: outside input, read without network, entities or DTDs ---
struct Xml {
    // Owned by this object and freed with it, which is why copying is disabled: two copies would
    // free the same tree. The nodes that Raiz, Filho and Caminho return point into the tree and
    // must not be used after the Xml is gone.
    xmlDocPtr doc = nullptr;
    std::string erro;
    explicit Xml(const std::string& texto) {
        xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
        if (ctxt) {
            // NONET keeps the parser off the network. The options that substitute entities or load
            // an external DTD are left out on purpose of the same rule; the last two flags keep
            // libxml2 from printing, since the message is taken from the context instead.
            doc = xmlCtxtReadMemory(ctxt, texto.data(), static_cast<int>(texto.size()), "recebido.xml", nullptr,
                                    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
            // Copied before the context is freed, because lastError's text belongs to the context.
            if (doc == nullptr) erro = ctxt->lastError.message ? ctxt->lastError.message : "XML mal formado";
            xmlFreeParserCtxt(ctxt);
        }
        while (!erro.empty() && (erro.back() == '\n' || erro.back() == ' ')) erro.pop_back();
        // No tree and no message still needs a text, as when the parser context could not be
        // created. A document with a DOCTYPE does have a tree but gets an error as well.
        if (doc == nullptr && erro.empty()) {
            erro = "XML mal formado";
        } else if (doc != nullptr && doc->intSubset != nullptr) {
            erro = "DOCTYPE não é aceito";
        }
    }
    ~Xml() {
        if (doc) xmlFreeDoc(doc);
    }
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;
    // Both tests are needed: a document refused for its DOCTYPE has a tree, and only erro tells it
    // apart.
    bool Ok() const { return doc != nullptr && erro.empty(); }
    xmlNodePtr Raiz() const { return doc ? xmlDocGetRootElement(doc) : nullptr; }
};

// Compares local name and namespace, not the prefix, so a prefixed element and one under a default
// namespace count as the same. A null node gives false, which lets callers pass the result of a
// failed lookup.
bool Nome(xmlNodePtr n, const char* local) {
    return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST local) == 0 && n->ns &&
           xmlStrcmp(n->ns->href, BAD_CAST kNs) == 0;
}

// Looks at direct children only and returns the first match. A null parent gives null, so lookups
// can be nested without a test at each level.
xmlNodePtr Filho(xmlNodePtr pai, const char* local) {
    if (!pai) return nullptr;
    for (xmlNodePtr c = pai->children; c; c = c->next)
        if (Nome(c, local)) return c;
    return nullptr;
}

// The element at a path of local names below `n`.
xmlNodePtr Caminho(xmlNodePtr n, std::initializer_list<const char*> nomes) {
    // A missing step turns n into null and it stays null to the end. For a DPS without vServPrest,
    // the path valores, vServPrest, vServ yields null, which Texto then reads as "".
    for (const char* nome : nomes) n = Filho(n, nome);
    return n;
}

std::string Texto(xmlNodePtr n) {
    if (!n) return {};
    // libxml2 hands back a newly allocated copy that must be released with xmlFree. An absent
    // element and an empty one both end as "", so callers cannot tell them apart by the text.
    xmlChar* c = xmlNodeGetContent(n);
    std::string r = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return r;
}

std::string Atributo(xmlNodePtr n, const char* nome) {
    if (!n) return {};
    // The copy is the caller's to free, as with xmlNodeGetContent. A missing attribute gives null
    // and so "", which the Id comparisons then report as a mismatch.
    xmlChar* c = xmlGetProp(n, BAD_CAST nome);
    std::string r = c ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return r;
}

// The signature has its own namespace, so Nome, tied to kNs, cannot find it. Only presence among
// the root's children is tested; whether the signature holds is for VerificarAssinatura.
bool TemAssinatura(xmlNodePtr raiz) {
    for (xmlNodePtr c = raiz ? raiz->children : nullptr; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE && xmlStrcmp(c->name, BAD_CAST "Signature") == 0 && c->ns &&
            xmlStrcmp(c->ns->href, BAD_CAST "http://www.w3.org/2000/09/xmldsig#") == 0)
            return true;
    return false;
}

// The XML text without its declaration, for embedding in another document.
std::string SemDeclaracao(const std::string& xml) {
    // Only a declaration at the very first byte is cut. A text without one, or with one that is
    // never closed, comes back whole, and everything after the closing mark is kept byte for byte.
    if (xml.rfind("<?xml", 0) != 0) return xml;
    const auto fim = xml.find("?>");
    return fim == std::string::npos ? xml : xml.substr(fim + 2);
}

// --- XML Schema compiled once ---
class Schema {
  public:
    // Compiling here lets each Validar reuse the result, and a wrong folder or broken schema stops
    // the NationalApi constructor instead of surfacing as a refusal of some later document.
    explicit Schema(const std::string& arquivo) {
        xmlSchemaParserCtxtPtr p = xmlSchemaNewParserCtxt(arquivo.c_str());
        if (p) {
            schema_ = xmlSchemaParse(p);
            xmlSchemaFreeParserCtxt(p);
        }
        if (!schema_) throw std::runtime_error("NationalApi: schema inválido: " + arquivo);
    }
    ~Schema() { xmlSchemaFree(schema_); }
    // The destructor frees schema_, so a copy would lead to a double free.
    Schema(const Schema&) = delete;
    Schema& operator=(const Schema&) = delete;

    // "" when valid, else the first error of the validator.
    std::string Validar(xmlDocPtr doc) const {
        // The context holds the state of one validation and is made anew per call; the compiled
        // schema is left as it was, so one Schema serves document after document.
        xmlSchemaValidCtxtPtr v = xmlSchemaNewValidCtxt(schema_);
        std::string erro;
        // libxml2 takes a plain C function here, so the lambda captures nothing and reaches the
        // text through the context pointer, which is the address of erro.
        xmlSchemaSetValidStructuredErrors(
            v,
            [](void* ctx, xmlErrorPtr e) {
                auto* s = static_cast<std::string*>(ctx);
                // The test for empty keeps the first message: one fault in a document often sets
                // off several reports, and only the first reaches the client.
                if (s->empty() && e && e->message) {
                    *s = e->message;
                    while (!s->empty() && (s->back() == '\n' || s->back() == ' ')) s->pop_back();
                }
            },
            &erro);
        // Zero is valid, a positive value a schema error, a negative one a failure of the
        // validator itself. Both of the latter count as a refusal.
        const int rc = xmlSchemaValidateDoc(v, doc);
        xmlSchemaFreeValidCtxt(v);
        // An empty result means valid to the callers, so a failure that produced no message needs
        // a text of its own.
        if (rc != 0 && erro.empty()) erro = "documento inválido";
        return rc == 0 ? std::string() : erro;
    }

  private:
    xmlSchemaPtr schema_ = nullptr;
};

// PKCS#12 bytes of a PEM certificate and key, for the signing facade.
std::string Pkcs12DosPem(const std::string& certFile, const std::string& keyFile, const char* senha) {
    // A file that cannot be opened reads as empty. No certificate or key comes out of it, and the
    // function ends in the same exception as for unreadable PEM.
    auto ler = [](const std::string& f) {
        std::ifstream in(f, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string certPem = ler(certFile), keyPem = ler(keyFile);
    // These memory BIOs read straight from the strings without copying them, so certPem and keyPem
    // must stay alive and unchanged until both PEM reads are done.
    BIO* bc = BIO_new_mem_buf(certPem.data(), static_cast<int>(certPem.size()));
    BIO* bk = BIO_new_mem_buf(keyPem.data(), static_cast<int>(keyPem.size()));
    X509* cert = PEM_read_bio_X509(bc, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bk, nullptr, nullptr, nullptr);
    BIO_free(bc);
    BIO_free(bk);
    std::string r;
    if (cert && key) {
        // The zeros select OpenSSL's default algorithms and iteration counts. The password given
        // here must be the one later passed to SetSenha on the signer that loads these bytes.
        if (PKCS12* p12 = PKCS12_create(senha, "servidor", key, cert, nullptr, 0, 0, 0, 0, 0)) {
            BIO* out = BIO_new(BIO_s_mem());
            if (i2d_PKCS12_bio(out, p12) == 1) {
                char* dados = nullptr;
                // The pointer leads into the BIO's own buffer, so the bytes are copied out before
                // BIO_free. The length is passed because PKCS#12 is binary and may hold zero
                // bytes.
                const long n = BIO_get_mem_data(out, &dados);
                r.assign(dados, static_cast<std::size_t>(n));
            }
            BIO_free(out);
            PKCS12_free(p12);
        }
    }
    // OpenSSL's free functions accept null, so this also covers the case where only one of the two
    // could be read.
    X509_free(cert);
    EVP_PKEY_free(key);
    if (r.empty()) throw std::runtime_error("NationalApi: certificado ou chave do servidor ilegível");
    return r;
}

// Check digit of the access key: modulus 11 with weights 2 to 9 from the right.
char DigitoChave(const std::string& corpo) {
    // For "123": 3*2 + 2*3 + 1*4 = 16, 16 % 11 = 5, and 11 - 5 gives '6'. After weight 9 the
    // weights start again at 2. A letter of an alphanumeric CNPJ counts as its code minus that of
    // '0', so 'A' is 17.
    int soma = 0, peso = 2;
    for (auto it = corpo.rbegin(); it != corpo.rend(); ++it) {
        soma += (*it - '0') * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    const int dv = 11 - soma % 11;
    // Remainders 1 and 0 give 10 and 11, which are not single digits; both become '0'.
    return static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

const char* UFdoMunicipio(const std::string& cMun) {
    static const std::map<std::string, const char*> uf = {
        {"11", "RO"}, {"12", "AC"}, {"13", "AM"}, {"14", "RR"}, {"15", "PA"}, {"16", "AP"}, {"17", "TO"},
        {"21", "MA"}, {"22", "PI"}, {"23", "CE"}, {"24", "RN"}, {"25", "PB"}, {"26", "PE"}, {"27", "AL"},
        {"28", "SE"}, {"29", "BA"}, {"31", "MG"}, {"32", "ES"}, {"33", "RJ"}, {"35", "SP"}, {"41", "PR"},
        {"42", "SC"}, {"43", "RS"}, {"50", "MS"}, {"51", "MT"}, {"52", "GO"}, {"53", "DF"}};
    // The first two digits of the city code name the state: "3304557" gives "33" and so "RJ".
    auto it = uf.find(cMun.substr(0, 2));
    // An unknown prefix falls back to "RJ" instead of failing, so the NFS-e gets a UF whatever
    // city the DPS names.
    return it == uf.end() ? "RJ" : it->second;
}

// A one-page PDF whose text pdftotext reads back.
std::string PdfDANFSe(const std::string& chave) {
    const std::string texto = "BT /F1 12 Tf 40 800 Td (DANFSe " + chave + ") Tj ET";
    // An object's number is its position in this list plus one, and the references such as "2 0 R"
    // rely on it. Inserting an object in the middle means renumbering them.
    std::vector<std::string> objetos = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 0 R >> >> "
        "/Contents 5 0 R >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Length " + std::to_string(texto.size()) + " >>\nstream\n" + texto + "\nendstream"};
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> posicoes;
    for (std::size_t i = 0; i < objetos.size(); ++i) {
        // The offset is taken before the object is written, as the cross-reference table must
        // point at its first byte. The header line is already in pdf and so is counted.
        posicoes.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objetos[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    // The table starts with the free entry 0, so five objects make six entries. The same count
    // goes into the trailer's Size.
    pdf += "xref\n0 " + std::to_string(objetos.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t p : posicoes) {
        char linha[32];
        // PDF wants entries of exactly 20 bytes: 10 digits, a space, 5 digits, a space, the letter
        // n, a space and the line break. A reader finds an entry by multiplying, so a shorter line
        // would shift all that follow.
        std::snprintf(linha, sizeof linha, "%010zu 00000 n \n", p);
        pdf += linha;
    }
    // The number after startxref is the byte offset of the table, saved before the table was
    // written; readers start from there.
    pdf += "trailer\n<< /Size " + std::to_string(objetos.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// A document that the official schema refuses: the service answers E1235 with the validator's message.
std::string FalhaDeSchema(const std::string& mensagem) { return "E1235 - Falha no esquema XML: " + mensagem; }

// EnviarEvento marks the note as cancelled for these codes and refuses them with E0840 once it is.
// Any other code is recorded without changing the note's state.
bool EventoCancela(const std::string& codigo) {
    return codigo == "101101" || codigo == "105102" || codigo == "105104" || codigo == "305101";
}

// With only status and body given, the type stays JSON; {415, "", ""} sends no body and an empty
// type. A default Saida also comes back from Emitir and EnviarEvento when they stop before taking
// effect, and Atender then replaces it.
struct Saida {
    int status = 200;
    std::string corpo;
    std::string tipo = "application/json";
};

// A list of messages as the service writes it: the members capitalised or in lower case; a
// complement only when there is one (the service's own refusals carry none).
json Mensagens(const std::vector<MensagemNacional>& lista, bool maiusculas) {
    // Starting from json::array() makes an empty list come out as [] and not as null.
    json a = json::array();
    for (const auto& m : lista) {
        json o = maiusculas ? json{{"Codigo", m.codigo}, {"Descricao", m.descricao}}
                            : json{{"codigo", m.codigo}, {"descricao", m.descricao}};
        if (!m.complemento.empty()) o[maiusculas ? "Complemento" : "complemento"] = m.complemento;
        a.push_back(std::move(o));
    }
    return a;
}

// A falha text "E1234 - description" back into a message.
MensagemNacional MensagemDaFalha(const std::string& falha) {
    // The split is at the first " - ", so later ones stay in the description: "E1202 - XML mal
    // formado: a - b" gives code E1202 and the rest as its text. A text without the separator is
    // kept whole under E9000.
    const auto p = falha.find(" - ");
    if (p == std::string::npos) return {"E9000", falha, ""};
    return {falha.substr(0, p), falha.substr(p + 3), ""};
}

// One entry of the distribution list, for a note or an event. chave is the note's key in both
// cases, tipoEvento is empty for a note, and xml is the signed text as it was stored.
struct DocumentoDistribuido {
    long long nsu = 0;
    std::string chave, tipoDocumento, tipoEvento, xml;
};

}  // namespace

// The methods that read or change the state below expect the caller to hold mutex already; they do
// not lock it, so they can call each other without a deadlock.
struct NationalApi::Impl {
    NationalApiConfig config;
    std::unique_ptr<Schema> schemaDps, schemaEvento;
    dfe::TDFeSSL assinador;
    std::unique_ptr<dfe::TDFeSSL> assinadorEvento;  // the events' own signer, when configured
    std::unique_ptr<dfe::TDFeSSL> autoassinado;  // the self-signed authority of the PKI folder, when used
    fs::path pastaTemp;
    // Numbers the temporary files handed to xmlsec1, so that no two documents of one instance
    // share a name.
    std::atomic<int> contador{0};

    // Guards the members below it, and also the config flags that EmitirDeOutroSistema switches
    // for a moment.
    mutable std::mutex mutex;
    std::condition_variable cv;
    // Set once, by the destructor, to end every scripted wait; otherwise a held request would keep
    // the server from stopping.
    bool parando = false;
    std::size_t segurados = 0, soltos = 0;  // requests held by Segura so far; how many of them were let go
    unsigned soltura = 0;  // advanced by SoltarRetidas: ends the delays running
    // One queue per route, used from the front. A route with an empty or absent queue behaves as
    // the normal service.
    std::map<RotaNacional, std::deque<RespostaRoteirizada>> roteiro;
    // Numbers are added and not removed. A second request with a number already here came on a
    // connection that the client kept open.
    std::set<int> conexoesVistas;  // the TLS connections a request came on
    // A request is added once it has been worked, so the order is that of completion: one that is
    // still held does not appear yet.
    std::vector<RequisicaoNacional> recebidas;
    std::vector<NFSeEmitida> emitidas;
    std::vector<DocumentoDistribuido> distribuicao;
    long long proximoNumero = 1;
    // Notes and events draw from the same counter: a first note takes 1 and its cancellation 2.
    // The values only rise, which DistribuicaoNSU relies on to return what is new.
    long long proximoNsu = 1;

    std::unique_ptr<HttpsServer> servidor;  // last: stopped first

    // A signer with the self-signed certificate of an authority no one trusts (ca2 of the
    // PKI folder of the server's certificate).
    dfe::TDFeSSL& Autoassinado() {
        // Built at the first use, so a PKI folder without ca2 serves every test that asks for no
        // self-signed document. The mutex held by the callers keeps two threads from building it
        // at once.
        if (!autoassinado) {
            const fs::path pki = fs::path(config.certFile).parent_path();
            autoassinado = std::make_unique<dfe::TDFeSSL>();
            autoassinado->SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
            autoassinado->SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
            autoassinado->SetDadosPFX(
                Pkcs12DosPem((pki / "ca2.pem").string(), (pki / "ca2.key").string(), "servidor"));
            autoassinado->SetSenha("servidor");
            autoassinado->CarregarCertificado();
        }
        return *autoassinado;
    }

    std::string Agora() const { return platform::DateTimeToIso8601(platform::Now(), config.fusoMinutos); }
    // The pointer leads into the vector emitidas and dies when a note is added, so use it before
    // the next issue and keep it no longer than the lock.
    NFSeEmitida* PorChave(const std::string& chave) {
        for (auto& e : emitidas)
            if (e.chave == chave) return &e;
        return nullptr;
    }
    // When duplicates are accepted, several notes can have the same DPS identifier; the one issued
    // first is returned.
    NFSeEmitida* PorIdDps(const std::string& id) {
        for (auto& e : emitidas)
            if (e.idDps == id) return &e;
        return nullptr;
    }

    // xmlsec1 with the trusted CA; "" when the signature holds, else the tool's complaint.
    std::string VerificarAssinatura(const std::string& xml, const char* elemento) {
        // xmlsec1 reads from disk, so the text goes to a file first. The braces around the stream
        // close it, and so flush it, before the tool starts.
        const fs::path arquivo = pastaTemp / ("recebido-" + std::to_string(++contador) + ".xml");
        { std::ofstream(arquivo, std::ios::binary) << xml; }
        platform::ProcessRequest r;
        r.programa = "xmlsec1";
        // Without a DTD, xmlsec1 does not know which attribute is an identifier; naming Id on this
        // element lets it resolve the signature's reference to the signed part.
        r.argumentos = {"--verify", "--trusted-pem", config.trustedCaFile, "--id-attr:Id", elemento, arquivo.string()};
        r.timeoutMs = 60000;
        const auto res = platform::RunProcess(r);
        std::error_code ec;
        // The error_code form does not throw, so a file that cannot be deleted does not change the
        // verdict on the signature.
        fs::remove(arquivo, ec);
        // The exit code alone decides. The output is read only to give the refusal a reason.
        if (res.codigoSaida == 0) return {};
        std::string motivo;
        // Goes through the output line by line and stops at the first line with "error" or "FAIL".
        // The last line may lack a line break, in which case q is npos and the loop ends after it.
        for (std::size_t p = 0; p < res.saida.size();) {
            auto q = res.saida.find('\n', p);
            std::string linha = res.saida.substr(p, q == std::string::npos ? std::string::npos : q - p);
            if (linha.find("error") != std::string::npos || linha.find("FAIL") != std::string::npos) {
                motivo = linha;
                break;
            }
            if (q == std::string::npos) break;
            p = q + 1;
        }
        return motivo.empty() ? "assinatura não confere" : motivo;
    }

    // The XML packed under the only key of a JSON body; "" with falhas filled when not.
    std::string Desempacotar(RequisicaoNacional& r, const char* chave) {
        // With exceptions switched off, a broken body comes back as a discarded value, which the
        // next test turns into a 415.
        json corpo = json::parse(r.http.body, nullptr, false);
        // The type is searched, not compared, so "application/json; charset=utf-8" passes. A
        // missing header reads as "" and is refused even when the body is good JSON.
        if (r.http.Header("Content-Type").find("application/json") == std::string::npos || corpo.is_discarded()) {
            // A body that is not JSON is not read at all: 415 with nothing in the body.
            r.falhas.push_back("415 - o corpo não é JSON.");
            // Set here because callers test for 415 before they look at falhas: this refusal has
            // no body, while the other faults of the envelope become a 400 with messages.
            r.status = 415;
            return {};
        }
        // The short-circuit order matters: size and contains are asked of an object only, and
        // corpo[chave] is read only once the key is known to exist.
        if (!corpo.is_object() || corpo.size() != 1 || !corpo.contains(chave) ||
            !corpo[chave].is_string()) {
            r.falhas.push_back(std::string("E1200 - O corpo deve ser um objeto JSON com a única chave ") + chave + ".");
            return {};
        }
        std::string bruto;
        try {
            bruto = platform::Base64Decode(corpo[chave].get<std::string>());
        } catch (const std::exception&) {
            r.falhas.push_back("E1201 - Conteúdo não está em Base64.");
            return {};
        }
        // 1f 8b are the first two bytes of every gzip stream. Testing them first gives other
        // content, such as a zlib stream, its own message instead of a failed decompression.
        if (bruto.size() < 2 || static_cast<unsigned char>(bruto[0]) != 0x1f ||
            static_cast<unsigned char>(bruto[1]) != 0x8b) {
            r.falhas.push_back("E1201 - Conteúdo não está compactado em GZip.");
            return {};
        }
        // An exception from the decompression becomes a refusal with status 400 instead of
        // escaping from the request handler.
        try {
            return platform::GzipDecompress(bruto, 4u * 1024u * 1024u);
        } catch (const std::exception&) {
            r.falhas.push_back("E1201 - GZip inválido.");
            return {};
        }
    }

    // The envelope of every answer of the Sefin: environment, version, time of processing.
    json Envelope() const {
        return {{"tipoAmbiente", 2}, {"versaoAplicativo", kVersaoAplicativo}, {"dataHoraProcessamento", Agora()}};
    }

    // The refusal of an issue (and of a malformed route): the key "erros", the members
    // capitalised, the DPS identifier as "idDPS" when there is one.
    Saida Erros(int status, const std::vector<std::string>& falhas, const std::string& idDps = {}) {
        std::vector<MensagemNacional> m;
        for (const auto& f : falhas) m.push_back(MensagemDaFalha(f));
        json j = Envelope();
        // Left out when the document could not be read far enough to know its identifier, as for a
        // body that is not valid Base64.
        if (!idDps.empty()) j["idDPS"] = idDps;
        j["erros"] = Mensagens(m, true);
        return {status, j.dump()};
    }

    // The refusal of an event request: the key "erro" holds an array, the members in lower case.
    Saida ErrosDoEvento(int status, const std::vector<std::string>& falhas) {
        std::vector<MensagemNacional> m;
        for (const auto& f : falhas) m.push_back(MensagemDaFalha(f));
        json j = Envelope();
        j["erro"] = Mensagens(m, false);
        return {status, j.dump()};
    }

    // "No NFS-e of that key": 404, the key "erro" holds one object, the members in lower case.
    Saida ChaveNaoEncontrada() {
        json j = Envelope();
        j["erro"] = {{"codigo", "E2401"}, {"descricao", "Chave de acesso não encontrada."}};
        return {404, j.dump()};
    }

    // "No NFS-e of that DPS": 404 as the service gives it (environment 0, no version).
    Saida DpsNaoEncontrada() {
        json j = {{"tipoAmbiente", 0}, {"dataHoraProcessamento", Agora()}};
        j["erro"] = {{"codigo", "E2404"}, {"descricao", "Não foi gerada uma NFS-e com o identificador de DPS informado."}};
        return {404, j.dump()};
    }

    // What a scripted reply changes in a route's normal work; the defaults are the plain service.
    // With efetivar false, the checks run but nothing is stored or numbered; zlib packs the XML in
    // that format instead of gzip.
    struct Opcoes {
        bool efetivar = true;
        bool zlib = false;
        std::vector<MensagemNacional> alertas;
        bool alertasMaiusculas = false;
    };

    // Without alerts the key is absent, not an empty list.
    void AcrescentarAlertas(json& j, const Opcoes& o) {
        if (!o.alertas.empty())
            j[o.alertasMaiusculas ? "Alertas" : "alertas"] = Mensagens(o.alertas, o.alertasMaiusculas);
    }

    // Faults of the envelope, the XML or its root return at once, because the later steps need a
    // readable infDPS. Faults of content are gathered and sent together. Nothing is stored until
    // all checks have passed.
    Saida Emitir(RequisicaoNacional& r, const Opcoes& o) {
        r.xml = Desempacotar(r, "dpsXmlGZipB64");
        if (r.status == 415) return {415, "", ""};
        if (!r.falhas.empty()) return Erros(400, r.falhas);
        // Must live to the end of the method: raiz, inf, prest and the nodes found below them
        // point into its tree.
        Xml doc(r.xml);
        if (!doc.Ok()) {
            r.falhas.push_back("E1202 - XML mal formado: " + doc.erro);
            return Erros(400, r.falhas);
        }
        xmlNodePtr raiz = doc.Raiz();
        xmlNodePtr inf = Filho(raiz, "infDPS");
        if (!Nome(raiz, "DPS") || !inf) {
            r.falhas.push_back("E1202 - O documento deve ser DPS com infDPS no namespace da NFS-e.");
            return Erros(400, r.falhas);
        }
        const std::string id = Atributo(inf, "Id");
        // The identifier is worked out again from the fields and compared with the one written in
        // the document. An empty result means that some field is missing or out of range, which is
        // refused as well.
        const std::string calculado = IdDpsDosCampos(r.xml);
        if (calculado.empty() || id != calculado)
            r.falhas.push_back("E1205 - Id da DPS (" + id + ") não corresponde aos campos da DPS (" + calculado + ").");
        if (config.validarSchema) {
            const std::string e = schemaDps->Validar(doc.doc);
            if (!e.empty()) r.falhas.push_back(FalhaDeSchema(e));
        }
        if (config.verificarAssinatura) {
            // An unsigned DPS gets its own clear message, and xmlsec1 is not started for it.
            if (!TemAssinatura(raiz))
                r.falhas.push_back("E1204 - DPS sem assinatura.");
            else if (std::string e = VerificarAssinatura(r.xml, "infDPS"); !e.empty())
                r.falhas.push_back("E1204 - Assinatura inválida: " + e);
        }
        if (!r.falhas.empty()) return Erros(400, r.falhas, id);
        // Tested only once the content is good, so a resent DPS that is also broken reports its
        // faults and not the duplicate.
        if (!config.aceitarDuplicadas && PorIdDps(id)) {
            r.falhas.push_back("E0014 - Conjunto de Série e Número da DPS já existente para o contribuinte.");
            return Erros(400, r.falhas, id);
        }
        // Placed before proximoNumero is touched, so a scripted refusal leaves no gap in the
        // numbers and no note behind. The same DPS can then be sent again and be issued.
        if (!o.efetivar) return {};

        // Issue: number, key, the NFS-e around the DPS as received, signed by the service.
        const std::string tpAmb = Texto(Filho(inf, "tpAmb"));
        const std::string cMun = Texto(Filho(inf, "cLocEmi"));
        xmlNodePtr prest = Filho(inf, "prest");
        const std::string cnpj = Texto(Filho(prest, "CNPJ")), cpf = Texto(Filho(prest, "CPF"));
        // A CPF has 11 digits and gets three zeros in front; a CNPJ already fills the 14. The key
        // has room for exactly 14.
        const std::string doc14 = Zeros(cnpj.empty() ? cpf : cnpj, 14);
        const long long numero = proximoNumero++;
        const std::string dhProc = Agora();
        // Two digits each of year and month out of the ISO date: "2026-10-01T..." gives "26" and
        // "10", so "2610".
        const std::string aamm = dhProc.substr(2, 2) + dhProc.substr(5, 2);
        // 7 + 1 + 1 + 14 + 13 + 4 + 9 = 49 characters. The Id check above has already proved the
        // sizes of city and registration. The last nine digits follow from the number, so 1 gives
        // 7919 + 104729 = 112648, written "000112648".
        std::string chave = cMun + "2" + (cnpj.empty() ? "1" : "2") + doc14 + Zeros(std::to_string(numero), 13) + aamm +
                            Zeros(std::to_string((numero * 7919 + 104729) % 1000000000), 9);
        // The check digit covers the 49 characters before it and brings the key to the 50 that
        // ChaveDoAmbiente expects.
        chave += DigitoChave(chave);
        const std::string cLocPrest = Texto(Caminho(inf, {"serv", "locPrest", "cLocPrestacao"}));
        const std::string vServ = Texto(Caminho(inf, {"valores", "vServPrest", "vServ"}));
        xmlNodePtr endNac = Caminho(prest, {"end", "endNac"});
        xmlNodePtr end = Filho(prest, "end");
        // Puts a default in place of an empty value, so the optional fields of a DPS still yield
        // filled elements in the NFS-e.
        auto ou = [](std::string v, const char* padrao) { return v.empty() ? std::string(padrao) : v; };
        std::string x =
            std::string(kDeclaracao) + "<NFSe xmlns=\"" + kNs + "\" versao=\"1.01\"><infNFSe Id=\"NFS" + chave + "\">";
        x += "<xLocEmi>MUNICIPIO " + cMun + "</xLocEmi>";
        x += "<xLocPrestacao>MUNICIPIO " + ou(cLocPrest, cMun.c_str()) + "</xLocPrestacao>";
        x += "<nNFSe>" + std::to_string(numero) + "</nNFSe>";
        // The place of incidence is the issuing city even when the service was provided in another
        // one.
        x += "<cLocIncid>" + cMun + "</cLocIncid><xLocIncid>MUNICIPIO " + cMun + "</xLocIncid>";
        x += "<xTribNac>Servico de teste do codigo " + Escapar(Texto(Caminho(inf, {"serv", "cServ", "cTribNac"}))) +
             "</xTribNac>";
        x += std::string("<verAplic>") + kVersaoAplicativo + "</verAplic><ambGer>2</ambGer><tpEmis>1</tpEmis>";
        x += "<procEmi>1</procEmi><cStat>100</cStat><dhProc>" + dhProc + "</dhProc>";
        x += "<nDFSe>" + std::to_string(numero) + "</nDFSe>";
        x += "<emit>" + (cnpj.empty() ? "<CPF>" + cpf + "</CPF>" : "<CNPJ>" + cnpj + "</CNPJ>");
        if (std::string im = Texto(Filho(prest, "IM")); !im.empty()) x += "<IM>" + Escapar(im) + "</IM>";
        // Texto returns text with its entities resolved, so names and addresses must be escaped
        // again, or an ampersand in a company's name would break the XML. A provider without xNome
        // gets the configured one.
        x += "<xNome>" + Escapar(ou(Texto(Filho(prest, "xNome")), config.xNomeEmitente.c_str())) + "</xNome>";
        // City and UF of the address come from this one value, so they agree with each other;
        // without a city in the address, the issuing one stands in.
        const std::string cMunEnd = ou(Texto(Filho(endNac, "cMun")), cMun.c_str());
        x += "<enderNac><xLgr>" + Escapar(ou(Texto(Filho(end, "xLgr")), "Rua Desconhecida")) + "</xLgr>";
        x += "<nro>" + Escapar(ou(Texto(Filho(end, "nro")), "S/N")) + "</nro>";
        if (std::string cpl = Texto(Filho(end, "xCpl")); !cpl.empty()) x += "<xCpl>" + Escapar(cpl) + "</xCpl>";
        x += "<xBairro>" + Escapar(ou(Texto(Filho(end, "xBairro")), "Centro")) + "</xBairro>";
        x += "<cMun>" + cMunEnd + "</cMun><UF>" + UFdoMunicipio(cMunEnd) + "</UF>";
        x += "<CEP>" + ou(Texto(Filho(endNac, "CEP")), "20000000") + "</CEP></enderNac>";
        if (std::string fone = Texto(Filho(prest, "fone")); !fone.empty()) x += "<fone>" + fone + "</fone>";
        if (std::string email = Texto(Filho(prest, "email")); !email.empty())
            x += "<email>" + Escapar(email) + "</email>";
        // Taxable base and net amount both repeat the value of the service; no deduction or
        // withholding is worked out.
        x += "</emit><valores><vBC>" + ou(vServ, "0.00") + "</vBC><vLiq>" + ou(vServ, "0.00") + "</vLiq></valores>";
        // The DPS goes in as text and only its declaration is removed. Parsing and writing it
        // again could alter bytes that its own signature covers.
        x += SemDeclaracao(r.xml) + "</infNFSe></NFSe>";
        // Signing comes last, because the signature covers the whole infNFSe: a change to the text
        // after this would break it.
        const std::string assinado = assinador.Assinar(x, "NFSe", "infNFSe", "", "", "", "Id");

        NFSeEmitida e;
        e.idDps = id;
        e.chave = chave;
        e.numero = std::to_string(numero);
        e.xml = assinado;
        emitidas.push_back(e);
        // The note and the distribution list keep the same signed text, so a client gets identical
        // XML by key, by NSU or in this answer.
        distribuicao.push_back({proximoNsu++, chave, "NFSE", "", assinado});

        // The environment is taken from the DPS here, while the query answers give 2 throughout.
        json j = {{"tipoAmbiente", tpAmb == "1" ? 1 : 2},
                  {"versaoAplicativo", kVersaoAplicativo},
                  {"dataHoraProcessamento", dhProc},
                  {"idDps", id},
                  {"chaveAcesso", chave},
                  {"nfseXmlGZipB64", Empacotar(assinado, o.zlib)}};
        AcrescentarAlertas(j, o);
        return {201, j.dump()};
    }

    Saida ConsultarDPS(RequisicaoNacional& r, const std::string& id, const Opcoes& o) {
        // An identifier of the wrong form is a 400; one of the right form that has no note is a
        // 404. Clients can tell a bad request from a DPS not yet issued.
        if (!IdDpsDoAmbiente(id, config.producaoRestrita)) {
            r.falhas.push_back("E1205 - Id da DPS inválido.");
            return Erros(400, r.falhas);
        }
        NFSeEmitida* e = PorIdDps(id);
        if (!e) return DpsNaoEncontrada();
        // The answer has the key and no XML; a client that needs the document asks for it by key
        // at ConsultarNFSe.
        json j = {{"tipoAmbiente", 2},
                  {"versaoAplicativo", kVersaoAplicativo},
                  {"dataHoraProcessamento", Agora()},
                  {"idDps", id},
                  {"chaveAcesso", e->chave}};
        AcrescentarAlertas(j, o);
        return {200, j.dump()};
    }

    // Records the refusal itself, so callers only choose the envelope: EnviarEvento uses
    // ErrosDoEvento, the others Erros.
    bool ChaveOk(RequisicaoNacional& r, const std::string& chave) {
        if (ChaveDoAmbiente(chave, config.producaoRestrita)) return true;
        r.falhas.push_back("E1206 - Chave de acesso inválida.");
        return false;
    }

    Saida ConsultarNFSe(RequisicaoNacional& r, const std::string& chave, const Opcoes& o) {
        if (!ChaveOk(r, chave)) return Erros(400, r.falhas);
        NFSeEmitida* e = PorChave(chave);
        if (!e) return ChaveNaoEncontrada();
        // The XML is the one signed at issue, also after a cancellation: events are kept beside
        // the note and do not change it.
        json j = {{"tipoAmbiente", 2},
                  {"versaoAplicativo", kVersaoAplicativo},
                  {"dataHoraProcessamento", Agora()},
                  {"chaveAcesso", chave},
                  {"nfseXmlGZipB64", Empacotar(e->xml, o.zlib)}};
        AcrescentarAlertas(j, o);
        return {200, j.dump()};
    }

    // Follows the order of Emitir, with the key of the route tested before the body is opened.
    // Refusals use the envelope of events, whose key is "erro" and not "erros".
    Saida EnviarEvento(RequisicaoNacional& r, const std::string& chave, const Opcoes& o) {
        if (!ChaveOk(r, chave)) return ErrosDoEvento(400, r.falhas);
        r.xml = Desempacotar(r, "pedidoRegistroEventoXmlGZipB64");
        if (r.status == 415) return {415, "", ""};
        if (!r.falhas.empty()) return ErrosDoEvento(400, r.falhas);
        Xml doc(r.xml);
        if (!doc.Ok()) {
            r.falhas.push_back("E1202 - XML mal formado: " + doc.erro);
            return ErrosDoEvento(400, r.falhas);
        }
        xmlNodePtr raiz = doc.Raiz();
        xmlNodePtr inf = Filho(raiz, "infPedReg");
        if (!Nome(raiz, "pedRegEvento") || !inf) {
            r.falhas.push_back("E1202 - O documento deve ser pedRegEvento com infPedReg no namespace da NFS-e.");
            return ErrosDoEvento(400, r.falhas);
        }
        const std::string chNFSe = Texto(Filho(inf, "chNFSe"));
        std::string codigo;
        // The type is read from the name of the element, 'e' followed by six digits: "e101101"
        // gives "101101". With several such elements the last one counts.
        for (xmlNodePtr c = inf->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE && c->name[0] == 'e' &&
                SoDigitos(reinterpret_cast<const char*>(c->name) + 1, 6))
                codigo = reinterpret_cast<const char*>(c->name) + 1;
        if (chNFSe != chave) r.falhas.push_back("E1206 - chNFSe do pedido difere da chave da rota.");
        if (codigo.empty()) r.falhas.push_back("E1207 - Pedido sem evento.");
        const std::string id = Atributo(inf, "Id");
        // "PRE", 50 characters of key and 6 of type make 59. The key is the one in the document,
        // so a document for another note fails on chNFSe above and not here as well.
        if (id != "PRE" + chNFSe + codigo)
            r.falhas.push_back("E1205 - Id do pedido (" + id + ") não corresponde aos campos do pedido.");
        if (config.validarSchema) {
            const std::string e = schemaEvento->Validar(doc.doc);
            if (!e.empty()) r.falhas.push_back(FalhaDeSchema(e));
        }
        if (config.verificarAssinatura) {
            if (std::string e = VerificarAssinatura(r.xml, "infPedReg"); !e.empty())
                r.falhas.push_back("E1204 - Assinatura inválida: " + e);
        }
        if (!r.falhas.empty()) return ErrosDoEvento(400, r.falhas);
        // The pointer stays good to the end of the method, since nothing here adds to emitidas.
        NFSeEmitida* nota = PorChave(chave);
        if (!nota)
            return ErrosDoEvento(400, {"E1831 - O evento não pode ser recepcionado pois a NFS-e indicada não existe no ADN."});
        // Only a second cancelling event is refused; other types are still accepted on a cancelled
        // note.
        if (EventoCancela(codigo) && nota->cancelada) {
            r.falhas.push_back("E0840 - NFS-e já cancelada.");
            return ErrosDoEvento(400, r.falhas);
        }
        // As in Emitir, this comes before any NSU is taken or the note is changed.
        if (!o.efetivar) return {};

        // The sequence of the event among the note's events of the same type.
        int nSeq = 1;
        // "EVT" and the key fill positions 0 to 52, so the type starts at 53. With two stored
        // events of this code and one of another, nSeq ends at 3.
        for (const auto& ev : nota->eventos) {
            Xml d(ev);
            if (Atributo(Filho(d.Raiz(), "infEvento"), "Id").substr(53, 6) == codigo) ++nSeq;
        }
        const std::string nPed = Zeros(std::to_string(nSeq), 3);
        const std::string dhProc = Agora();
        // Taken before the XML is built, because the same number goes into nDFSe and into the
        // distribution list.
        const long long nsu = proximoNsu++;
        std::string x = std::string(kDeclaracao) + "<evento xmlns=\"" + kNs + "\" versao=\"1.01\"><infEvento Id=\"EVT" +
                        chave + codigo + nPed + "\">";
        x += std::string("<verAplic>") + kVersaoAplicativo + "</verAplic><ambGer>2</ambGer>";
        // The Id has the sequence with three digits, "003", while the element has the plain number
        // 3.
        x += "<nSeqEvento>" + std::to_string(std::stoi(nPed)) + "</nSeqEvento><dhProc>" + dhProc + "</dhProc>";
        x += "<nDFSe>" + std::to_string(nsu) + "</nDFSe>" + SemDeclaracao(r.xml) + "</infEvento></evento>";
        const std::string assinado =
            (assinadorEvento ? *assinadorEvento : assinador).Assinar(x, "evento", "infEvento", "", "", "", "Id");
        // Stored twice on purpose: the note's list answers ConsultarEventos, and the distribution
        // list answers the queries by NSU and by key.
        nota->eventos.push_back(assinado);
        if (EventoCancela(codigo)) nota->cancelada = true;
        distribuicao.push_back({nsu, chave, "EVENTO", codigo, assinado});

        json j = {{"tipoAmbiente", 2},
                  {"versaoAplicativo", kVersaoAplicativo},
                  {"dataHoraProcessamento", dhProc},
                  {"eventoXmlGZipB64", Empacotar(assinado, o.zlib)}};
        AcrescentarAlertas(j, o);
        return {201, j.dump()};
    }

    // GET /nfse/{key}/eventos/{type}/{seq}: the one route of the events query. The event comes
    // in a list, its type a number, its archive the gzip in Base64 encoded once more; a note
    // without that event (or no note of that key) is the envelope alone, 404, no errors.
    Saida ConsultarEventos(RequisicaoNacional& r, const std::string& chave, const std::string& tipo,
                           const std::string& seq, const Opcoes& o) {
        if (!ChaveOk(r, chave)) return Erros(400, r.falhas);
        // At most three digits, tested before std::stoi, so the conversion can neither fail nor
        // overflow. "0" and "000" are refused, as sequences start at 1.
        if (!SoDigitos(tipo, 6) || seq.empty() || seq.size() > 3 || !SoDigitos(seq, seq.size()) || std::stoi(seq) < 1) {
            r.falhas.push_back("E1207 - Tipo de evento ou sequência inválidos.");
            return Erros(400, r.falhas);
        }
        NFSeEmitida* nota = PorChave(chave);
        json lista = json::array();
        // A key without a note gives an empty list, and so the same 404 as a note without the
        // event.
        for (const auto& ev : nota ? nota->eventos : std::vector<std::string>{}) {
            Xml d(ev);
            xmlNodePtr inf = Filho(d.Raiz(), "infEvento");
            const std::string idEvt = Atributo(inf, "Id");  // "EVT" + key + type + seq
            const std::string t = idEvt.substr(53, 6), s = idEvt.substr(59, 3);
            // Sequences are compared as numbers, so "1" in the route finds the event stored as
            // "001".
            if (t != tipo || std::stoi(s) != std::stoi(seq)) continue;
            // Empacotar already returns Base64 and it is encoded once more, so a client must
            // decode twice before it reaches the gzip bytes.
            lista.push_back({{"chaveAcesso", chave},
                             {"tipoEvento", std::stoi(t)},
                             {"numeroPedidoRegistroEvento", std::stoi(s)},
                             {"dataHoraRecebimento", Texto(Filho(inf, "dhProc"))},
                             {"arquivoXml", platform::Base64Encode(Empacotar(ev, o.zlib))}});
        }
        json j = {{"dataHoraProcessamento", Agora()}, {"tipoAmbiente", 2}, {"versaoAplicativo", kVersaoAplicativo}};
        if (lista.empty()) return {404, j.dump()};
        j["eventos"] = lista;
        AcrescentarAlertas(j, o);
        return {200, j.dump()};
    }

    // Shared by both distribution queries. docs points into distribuicao, which stays unchanged
    // while the caller holds the mutex. An empty docs decides three things together: the 404, the
    // status text and the E2220 entry.
    Saida Lote(const std::vector<const DocumentoDistribuido*>& docs, const Opcoes& o) {
        json lote = json::array();
        for (const auto* d : docs)
            lote.push_back({{"NSU", d->nsu},
                            {"ChaveAcesso", d->chave},
                            {"TipoDocumento", d->tipoDocumento},
                            {"TipoEvento", d->tipoEvento.empty() ? json(nullptr) : json(d->tipoEvento)},
                            {"ArquivoXml", Empacotar(d->xml, o.zlib)},
                            {"DataHoraGeracao", Agora()}});
        // The ADN's own keys (PascalCase); nothing from that NSU is a 404 with E2220.
        json erros = json::array();
        if (docs.empty())
            erros.push_back({{"Mensagem", json::object()},
                             {"Codigo", "E2220"},
                             {"Descricao",
                              "Nenhum documento localizado - não existem documentos fiscais para o Contribuinte a "
                              "partir do NSU informado."}});
        json j = {{"StatusProcessamento", docs.empty() ? "NENHUM_DOCUMENTO_LOCALIZADO" : "DOCUMENTOS_LOCALIZADOS"},
                  {"LoteDFe", lote},
                  {"Alertas", json::array()},
                  {"Erros", erros},
                  {"TipoAmbiente", "HOMOLOGACAO"},
                  {"VersaoAplicativo", "1.0.0.0"},
                  {"DataHoraProcessamento", Agora()}};
        return {docs.empty() ? 404 : 200, j.dump()};
    }

    Saida DistribuicaoNSU(RequisicaoNacional& r, const std::string& nsu, const std::string& consulta, const Opcoes& o) {
        // 18 digits are the most that surely fit a long long, so the std::stoll below cannot
        // overflow.
        const bool nsuOk = !nsu.empty() && nsu.size() <= 18 && SoDigitos(nsu, nsu.size());
        std::string cnpj;
        if (!consulta.empty()) {
            // The prefix has 13 characters, hence substr(13). The query must be this one parameter
            // and nothing more, because what follows the prefix is taken whole as the CNPJ.
            if (consulta.rfind("cnpjConsulta=", 0) != 0 || !CnpjDoAmbiente(consulta.substr(13), config.producaoRestrita))
                r.falhas.push_back("E1208 - cnpjConsulta deve ter 14 dígitos.");
            else
                cnpj = consulta.substr(13);
        }
        if (!nsuOk) r.falhas.push_back("E1208 - NSU inválido.");
        if (!r.falhas.empty()) return Erros(400, r.falhas);
        const long long a = std::stoll(nsu);
        std::vector<const DocumentoDistribuido*> docs;
        // Strictly greater: the client sends the last NSU it has, so 5 returns from 6 on and 0
        // returns everything. Positions 9 to 22 of the key are the issuer's registration, which
        // serves as the filter.
        for (const auto& d : distribuicao)
            if (d.nsu > a && (cnpj.empty() || d.chave.substr(9, 14) == cnpj)) docs.push_back(&d);
        return Lote(docs, o);
    }

    Saida DistribuicaoChave(RequisicaoNacional& r, const std::string& chave, const Opcoes& o) {
        if (!ChaveOk(r, chave)) return Erros(400, r.falhas);
        std::vector<const DocumentoDistribuido*> docs;
        // Events are stored under their note's key, so the answer holds the note and its events in
        // the order they were made.
        for (const auto& d : distribuicao)
            if (d.chave == chave) docs.push_back(&d);
        return Lote(docs, o);
    }

    // /parametrizacao/{city}/ + convenio, {code}/{date}/aliquota, {code}/historicoaliquotas,
    // {code}/{date}/regimes_especiais, {date}/retencoes, {benefit}/{date}/beneficio, the date
    // the competence as a date-time ("2026-10-01T00:00:00"). The answers carry `mensagem` and
    // the value's key; a refusal is the value null and its reason in `mensagem`, no `erros`.
    Saida Parametros(RequisicaoNacional& r, const std::vector<std::string>& seg) {
        // Tests the form only: 19 characters with separators at fixed positions and digits between
        // them. The length is tested first, so the indexing stays in range.
        auto data = [](const std::string& s) {
            return s.size() == 19 && s[4] == '-' && s[7] == '-' && s[10] == 'T' && s[13] == ':' && s[16] == ':' &&
                   SoDigitos(s.substr(0, 4), 4) && SoDigitos(s.substr(5, 2), 2) && SoDigitos(s.substr(8, 2), 2) &&
                   SoDigitos(s.substr(11, 2), 2) && SoDigitos(s.substr(14, 2), 2) && SoDigitos(s.substr(17, 2), 2);
        };
        // The service code "01.07.00.001": nine digits in groups of 2.2.2.3.
        auto codigo = [](const std::string& s) {
            return s.size() == 12 && s[2] == '.' && s[5] == '.' && s[8] == '.' && SoDigitos(s.substr(0, 2), 2) &&
                   SoDigitos(s.substr(3, 2), 2) && SoDigitos(s.substr(6, 2), 2) && SoDigitos(s.substr(9), 3);
        };
        // Takes the value's key so that a refusal has the same shape as a good answer, and records
        // the message in the request for the test to read.
        auto recusa = [&](int status, const char* chave, const std::string& mensagem) -> Saida {
            r.falhas.push_back(mensagem);
            return {status, json{{chave, nullptr}, {"mensagem", mensagem}}.dump()};
        };
        // Worked out before any check, because each refusal needs it. The number of segments
        // counts as well as the name: "aliquota" is known only as the fourth.
        const char* chave = seg.size() == 2 && seg[1] == "convenio" ? "parametrosConvenio"
                            : seg.size() == 3 && seg[2] == "retencoes" ? "retencoes"
                            : seg.size() == 4 && seg[3] == "regimes_especiais" ? "regimesEspeciais"
                            : seg.size() == 4 && seg[3] == "beneficio" ? "beneficio"
                            : (seg.size() == 4 && seg[3] == "aliquota") || (seg.size() == 3 && seg[2] == "historicoaliquotas")
                                ? "aliquotas"
                                : nullptr;
        if (!chave) return {404, "", ""};  // no such route
        if (!SoDigitos(seg[0], 7))
            return recusa(400, chave, "Chamada mal formada. O código do município deve ser composto por sete dígitos.");
        const bool historico = seg.size() == 3 && seg[2] == "historicoaliquotas";
        // Rates, rate history and special regimes have the service code in seg[1]. A benefit has
        // its own number there and the withholdings a date, so they skip this test.
        const bool comServico = (seg.size() == 4 && seg[3] != "beneficio") || historico;
        if (comServico && !codigo(seg[1]))
            return recusa(400, chave, "Chamada mal formada. O código do serviço deve ser composto por nove dígitos.");
        // The date is the third of four segments or the second of three. With two segments this
        // refers to "convenio", and the test below leaves it alone.
        const std::string& competencia = seg.size() == 4 ? seg[2] : seg[1];
        if (seg.size() > 2 && !historico && !data(competencia))
            return recusa(400, chave, "Chamada mal formada. A competência deve ser uma data e hora (aaaa-mm-ddThh:mm:ss).");
        // Comes after the tests of form, so a malformed request for an inactive city is a 400 and
        // not a 404.
        if (config.municipiosInativos.count(seg[0]))
            return recusa(404, chave, "O convênio do o município <MUNICIPIO " + seg[0] + "/" + UFdoMunicipio(seg[0]) +
                                          "> ainda não está ativo no Sistema Nacional da NFS-e");
        json j;
        if (seg.size() == 2) {
            j["parametrosConvenio"] = {{"aderenteAmbienteNacional", 1},
                                       {"aderenteEmissorNacional", 0},
                                       {"situacaoEmissaoPadraoContribuintesRFB", 1},
                                       {"aderenteMAN", 0},
                                       {"permiteAproveitametoDeCreditos", true}};
            j["mensagem"] = "Parâmetros do convênio recuperados com sucesso.";
        } else if (seg.size() == 4 && seg[3] == "aliquota") {
            // The value's key is the service code as it was asked for. The rate is a fixed one,
            // the same for each city and code.
            j["aliquotas"] = {
                {seg[1],
                 json::array({{{"Incidencia", "SIM"}, {"Aliq", 5.00}, {"DtIni", "2025-12-24T00:00:00"}, {"DtFim", nullptr}}})}};
            j["mensagem"] = "Alíquotas recuperadas com sucesso.";
        } else if (historico) {
            // The periods join without a gap: the first ends on 2025-12-23 and the second starts
            // the next day. The second agrees with what the "aliquota" route answers.
            j["aliquotas"] = {{seg[1], json::array({{{"Incidencia", "SIM"},
                                                     {"Aliq", 2.0},
                                                     {"DtIni", "2020-01-01T00:00:00"},
                                                     {"DtFim", "2025-12-23T00:00:00"}},
                                                    {{"Incidencia", "SIM"},
                                                     {"Aliq", 5.0},
                                                     {"DtIni", "2025-12-24T00:00:00"},
                                                     {"DtFim", nullptr}}})}};
            j["mensagem"] = "Alíquotas recuperadas com sucesso.";
        } else if (seg.size() == 3) {
            // The history was handled above and chave is not null, so three segments here can only
            // be the withholdings.
            j["retencoes"] = {
                {"artigoSexto",
                 {{"habilitado", true},
                  {"historico",
                   json::array({{{"dataInicioVigencia", "2025-01-01T00:00:00"}, {"dataFimVigencia", nullptr}}})}}},
                {"retencoesMunicipais", json::array({{{"descricao", "Retenção de serviços de limpeza"},
                                                      {"dataInicioVigencia", "2025-01-01T00:00:00"},
                                                      {"dataFimVigencia", nullptr},
                                                      {"servicos", json::array({{{"codigoCompleto", "07.10.01.000"},
                                                                                 {"historico", json::array()}}})}}})},
                {"respTrib", json::array()}};
            j["mensagem"] = "Retenções recuperadas com sucesso.";
        } else if (seg[3] == "regimes_especiais") {
            j["regimesEspeciais"] = {
                {seg[1], json::array({{{"codigo", 6}, {"descricao", "Sociedade de Profissionais"}}})}};
            j["mensagem"] = "Regimes especiais recuperados com sucesso.";
        } else {
            // SoDigitos accepts an empty text for size 0, so the empty segment is refused by the
            // second test.
            if (!SoDigitos(seg[1], seg[1].size()) || seg[1].empty())
                return recusa(400, chave, "Chamada mal formada. O número do benefício deve ser composto por dígitos.");
            j["beneficio"] = {
                {"numeroBeneficio", seg[1]}, {"tipoBeneficio", 1}, {"dataInicioVigencia", "2025-01-01T00:00:00"}};
            j["mensagem"] = "Benefício recuperado com sucesso.";
        }
        return {200, j.dump()};
    }

    Saida DANFSe(RequisicaoNacional& r, const std::string& chave) {
        if (!ChaveOk(r, chave)) return Erros(400, r.falhas);
        // This 404 has a general problem body and not the envelope of the other routes, so a
        // client must not expect "erro" in it.
        if (!PorChave(chave))
            return {404,
                    "{\"type\":\"https://tools.ietf.org/html/rfc7231#section-6.5.4\",\"title\":\"Not "
                    "Found\",\"status\":404}"};
        return {200, PdfDANFSe(chave), "application/pdf"};
    }

    static std::vector<std::string> Segmentos(const std::string& caminho) {
        std::vector<std::string> r;
        // Starts at 1 to skip the leading slash. "/nfse/K/eventos" gives three segments. A slash
        // at the end adds an empty one, so "/nfse/" has two and does not match the issue route.
        std::size_t p = 1;
        while (p <= caminho.size()) {
            auto q = caminho.find('/', p);
            if (q == std::string::npos) q = caminho.size();
            r.push_back(caminho.substr(p, q - p));
            p = q + 1;
        }
        return r;
    }

    // The answer changed on the way (national_api_desvios.cpp), the work done.
    void Desviar(const RespostaRoteirizada& rt, const RequisicaoNacional& r, const std::vector<std::string>& seg,
                 Saida& s) {
        // Built after the route has done its work, so a note just issued is already among
        // emitidas.
        desvio::Contexto c;
        c.rota = r.rota;
        // Only in these routes is the second segment a note's key; in the others chave keeps its
        // initial value.
        if (seg.size() >= 2 && (r.rota == RotaNacional::ConsultarNFSe || r.rota == RotaNacional::EnviarEvento ||
                                r.rota == RotaNacional::ConsultarEventos))
            c.chave = seg[1];
        c.porSequencia = r.rota == RotaNacional::ConsultarEventos && seg.size() == 5;
        c.emitidas = emitidas;
        c.assinarNFSe = [this](const std::string& x) { return assinador.Assinar(x, "NFSe", "infNFSe", "", "", "", "Id"); };
        c.assinarNFSeAutoassinado = [this](const std::string& x) {
            return Autoassinado().Assinar(x, "NFSe", "infNFSe", "", "", "", "Id");
        };
        // Runs the same request once more as the plain service would. It calls the route's method
        // and not Atender, which would block on the mutex already held. A fresh request object
        // keeps its refusals apart from r, and it is not added to recebidas.
        c.repetir = [&]() -> std::pair<int, std::string> {
            RequisicaoNacional outra;
            outra.http = r.http;
            outra.rota = r.rota;
            Saida segunda;
            if (r.rota == RotaNacional::Emitir)
                segunda = Emitir(outra, Opcoes{});
            else if (r.rota == RotaNacional::EnviarEvento)
                segunda = EnviarEvento(outra, c.chave, Opcoes{});
            else
                segunda = s;
            return {segunda.status, segunda.corpo};
        };
        desvio::Desviar(rt, c, s.status, s.corpo);
    }

    // Holds the request for `demora`, less when the server stops or the test lets it go.
    void Reter(std::unique_lock<std::mutex>& lock, std::chrono::milliseconds demora) {
        // The value at the start of the wait is remembered, so only a later SoltarRetidas ends it;
        // an earlier one does not shorten delays that begin afterwards.
        const unsigned minha = soltura;
        // The mutex is released during the wait, so other requests are served and may change the
        // state before this one goes on.
        cv.wait_for(lock, demora, [this, minha] { return parando || soltura != minha; });
    }

    // Runs on a server thread, possibly several at a time. The steps are: route, lock, scripted
    // reply, waits before the work, the work, changes to the answer, record, waits after the work.
    // A script that drops the connection leaves early.
    HttpsResponse Atender(const HttpsRequest& http) {
        RequisicaoNacional r;
        r.http = http;
        std::string caminho = http.path, consulta;
        if (auto q = caminho.find('?'); q != std::string::npos) {
            consulta = caminho.substr(q + 1);
            caminho.erase(q);
        }
        // The environments' base paths in front of the routes.
        for (const char* base : {"/SefinNacional", "/contribuintes"})
            if (caminho.rfind(base, 0) == 0 &&
                (caminho.size() == std::strlen(base) || caminho[std::strlen(base)] == '/')) {
                // "/SefinNacional/nfse" becomes "/nfse". The character after the base must be a
                // slash or the end, so a longer name that merely starts alike is left alone.
                caminho.erase(0, std::strlen(base));
                break;
            }
        // The route is matched on exact segment counts and case-sensitive names, which lets the
        // switch below index seg without testing its size.
        const auto seg = Segmentos(caminho);
        const bool get = http.method == "GET", post = http.method == "POST";
        if (post && seg.size() == 1 && seg[0] == "nfse")
            r.rota = RotaNacional::Emitir;
        else if (get && seg.size() == 2 && seg[0] == "dps")
            r.rota = RotaNacional::ConsultarDPS;
        else if (get && seg.size() == 2 && seg[0] == "nfse")
            r.rota = RotaNacional::ConsultarNFSe;
        else if (post && seg.size() == 3 && seg[0] == "nfse" && seg[2] == "eventos")
            r.rota = RotaNacional::EnviarEvento;
        else if (get && seg.size() == 5 && seg[0] == "nfse" && seg[2] == "eventos")
            r.rota = RotaNacional::ConsultarEventos;
        else if (get && seg.size() == 2 && seg[0] == "DFe")
            r.rota = RotaNacional::DistribuicaoNSU;
        else if (get && seg.size() == 3 && seg[0] == "NFSe" && seg[2] == "Eventos")
            r.rota = RotaNacional::DistribuicaoChave;
        else if (get && seg.size() >= 3 && seg[0] == "parametrizacao")
            r.rota = RotaNacional::Parametros;
        else if (get && seg.size() == 2 && seg[0] == "danfse")
            r.rota = RotaNacional::DANFSe;

        // Until here only local data was used. From here on the lock is held to the end, except
        // inside the waits.
        std::unique_lock<std::mutex> lock(mutex);
        using T = RespostaRoteirizada::Tipo;
        // A connection the client kept from an earlier request: a client sends a request that
        // dies on it, before any answer, again on a new connection by itself.
        const bool conexaoMantida = http.connection != 0 && !conexoesVistas.insert(http.connection).second;
        std::optional<RespostaRoteirizada> roteiro_;
        if (auto it = roteiro.find(r.rota); it != roteiro.end() && !it->second.empty()) {
            // A copy, because pop_front destroys the queued entry, and the queue may grow while
            // this request waits with the lock released.
            roteiro_ = it->second.front();
            // A connection dropped on a kept connection drops the request sent again as well:
            // the scripted loss is the request's, not only the old connection's.
            const bool queda = roteiro_->tipo == T::ConexaoDerrubada || roteiro_->tipo == T::EfetivadaSemResposta;
            // The request dropped on the kept connection is counted once, with the one sent again.
            if (!(queda && conexaoMantida)) {
                // A scripted drop meets a request on kept connection 1: the entry stays. The
                // client sends it again on new connection 2, which is dropped too, and only then
                // is the entry used up.
                it->second.pop_front();
                r.roteirizada = true;
            }
        }
        Opcoes o;
        if (roteiro_) {
            const T t = roteiro_->tipo;
            // These replies do the real work and change the timing, packing or delivery of its
            // answer. For the rest the route runs its checks only, and the answer is replaced
            // further down.
            o.efetivar = t == T::Zlib || t == T::Demora || t == T::Segura || t == T::ComAlertas ||
                         t == T::RespostaAtrasada || t == T::EfetivadaSemResposta || desvio::EDesvio(t);
            o.zlib = t == T::Zlib;
            if (t == T::ComAlertas) {
                o.alertas = roteiro_->alertas;
                o.alertasMaiusculas = roteiro_->chavesMaiusculas;
            }
            // This delay comes before the work, so a client that gives up meanwhile may still find
            // its note issued later. RespostaAtrasada waits after the work instead.
            if (t == T::Demora) Reter(lock, roteiro_->demora);
            if (t == T::Segura) {
                // A ticket number. Requests 1 and 2 are held and Soltar sets soltos to 2, so both
                // go on; a third gets 3 and waits for the next Soltar.
                const std::size_t vez = ++segurados;
                // Wakes EsperarSegurados, which waits on the same condition variable. With
                // different waiters sharing it, notify_one could wake the wrong one.
                cv.notify_all();
                cv.wait(lock, [&] { return parando || soltos >= vez; });
            }
        }

        if (roteiro_ && roteiro_->tipo == T::ConexaoDerrubada) {
            // Status 0 in the record means that the client got no answer. Returning here leaves
            // the request unread: no check ran and nothing was issued.
            r.status = 0;
            recebidas.push_back(r);
            HttpsResponse out;
            out.derrubarConexao = true;
            return out;
        }

        Saida s;
        switch (r.rota) {
            case RotaNacional::Emitir:
                s = Emitir(r, o);
                break;
            case RotaNacional::ConsultarDPS:
                s = ConsultarDPS(r, seg[1], o);
                break;
            case RotaNacional::ConsultarNFSe:
                s = ConsultarNFSe(r, seg[1], o);
                break;
            case RotaNacional::EnviarEvento:
                s = EnviarEvento(r, seg[1], o);
                break;
            case RotaNacional::ConsultarEventos:
                s = ConsultarEventos(r, seg[1], seg[3], seg[4], o);
                break;
            case RotaNacional::DistribuicaoNSU:
                s = DistribuicaoNSU(r, seg[1], consulta, o);
                break;
            case RotaNacional::DistribuicaoChave:
                s = DistribuicaoChave(r, seg[1], o);
                break;
            case RotaNacional::Parametros:
                // The leading "parametrizacao" is dropped, so the city is seg[0] inside
                // Parametros.
                s = Parametros(r, std::vector<std::string>(seg.begin() + 1, seg.end()));
                break;
            case RotaNacional::DANFSe:
                s = DANFSe(r, seg[1]);
                break;
            case RotaNacional::Desconhecida:
                // The events route takes only POST (405); a route the service does not have
                // is a 404 with nothing in the body.
                r.falhas.push_back("rota inexistente: " + http.method + " " + http.path);
                s = {seg.size() == 3 && seg[0] == "nfse" && seg[2] == "eventos" ? 405 : 404, "", ""};
                break;
        }

        if (roteiro_ && desvio::EDesvio(roteiro_->tipo)) Desviar(*roteiro_, r, seg, s);
        // The scripted answer replaces whatever the checks produced, but the faults they found
        // stay in r.falhas, so a test can still see that the request was bad.
        if (roteiro_ && !o.efetivar) {
            const auto& rt = *roteiro_;
            switch (rt.tipo) {
                case T::Erros: {
                    json j = {{"tipoAmbiente", 2},
                              {"versaoAplicativo", kVersaoAplicativo},
                              {"dataHoraProcessamento", Agora()}};
                    j[rt.chavesMaiusculas ? "Erros" : "erros"] = Mensagens(rt.erros, rt.chavesMaiusculas);
                    if (!rt.alertas.empty())
                        j[rt.chavesMaiusculas ? "Alertas" : "alertas"] = Mensagens(rt.alertas, rt.chavesMaiusculas);
                    s = {rt.status, j.dump()};
                    break;
                }
                case T::DpsDuplicada:
                    s = Erros(400, {"E0014 - Conjunto de Série e Número da DPS já existente para o contribuinte."});
                    break;
                case T::Html502:
                    s = {502,
                         "<html><head><title>502 Bad Gateway</title></head><body><center><h1>502 Bad "
                         "Gateway</h1></center>"
                         "<hr><center>nginx</center></body></html>",
                         "text/html"};
                    break;
                case T::CorpoVazio:
                    s = {rt.status, "", "application/json"};
                    break;
                case T::CancelamentoRecusado: {
                    std::vector<MensagemNacional> e = rt.erros;
                    // A refusal scripted without messages gets this one, so the body has at least
                    // one error.
                    if (e.empty())
                        e.push_back(
                            {"E1235", "Cancelamento de NFS-e não permitido: prazo para cancelamento expirado.", ""});
                    // As the service refuses an event: "erro" holds an array (or "Erros" when asked).
                    json j = Envelope();
                    j[rt.chavesMaiusculas ? "Erros" : "erro"] = Mensagens(e, rt.chavesMaiusculas);
                    s = {rt.status, j.dump()};
                    break;
                }
                case T::Bruta:
                    s = {rt.status, rt.corpo, rt.tipoConteudo};
                    break;
                // The queries answer as if the note or event did not exist although it may be
                // stored, like a service whose reads lag behind its writes. The stored state is
                // not touched.
                case T::Defasada:
                    if (r.rota == RotaNacional::ConsultarDPS)
                        s = DpsNaoEncontrada();
                    else if (r.rota == RotaNacional::ConsultarNFSe)
                        s = ChaveNaoEncontrada();
                    else if (r.rota == RotaNacional::ConsultarEventos)
                        s = {404, json{{"dataHoraProcessamento", Agora()},
                                       {"tipoAmbiente", 2},
                                       {"versaoAplicativo", kVersaoAplicativo}}
                                      .dump()};
                    break;
                default:
                    break;
            }
        }
        // 0 again marks a lost answer, but here the work was done: the note or event exists, and
        // the client has to find that out by a query.
        r.status = roteiro_ && roteiro_->tipo == T::EfetivadaSemResposta ? 0 : s.status;
        recebidas.push_back(r);
        if (roteiro_ && roteiro_->tipo == T::EfetivadaSemResposta) {
            HttpsResponse out;
            out.derrubarConexao = true;
            return out;
        }
        // The work is done and recorded; only the answer waits.
        if (roteiro_ && roteiro_->tipo == T::RespostaAtrasada) Reter(lock, roteiro_->demora);
        // Built from s, settled before any late wait, so what happens during that wait does not
        // change this answer.
        HttpsResponse out;
        out.status = s.status;
        out.body = s.corpo;
        out.contentType = s.tipo;
        return out;
    }
};

NationalApiConfig ConfigDoPki(const std::string& pastaPki) {
    NationalApiConfig c;
    c.certFile = pastaPki + "/servidor.pem";
    c.keyFile = pastaPki + "/servidor.key";
    c.clientCaFile = pastaPki + "/ca.pem";
    // A folder of only the TLS files (a test's own) signs with the server's certificate.
    std::error_code ec;
    // Certificate and key are set as a pair or both left empty; the constructor uses them only
    // when both are there. The error_code form gives false on a failure instead of throwing.
    if (fs::exists(pastaPki + "/sefin.pem", ec)) {
        c.assinaturaCertFile = pastaPki + "/sefin.pem";
        c.assinaturaKeyFile = pastaPki + "/sefin.key";
    }
    return c;
}

// The server is created last, since requests may arrive from that moment and need the schemas, the
// temporary folder and the signers.
NationalApi::NationalApi(const NationalApiConfig& config) : impl_(std::make_unique<Impl>()) {
    // A held reply is written after the client gave up and closed: the write must fail
    // with EPIPE, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    Impl& m = *impl_;
    m.config = config;
    // Without a CA of its own, signatures are checked against the one that issues the client
    // certificates.
    if (m.config.trustedCaFile.empty()) m.config.trustedCaFile = m.config.clientCaFile;
    // The service's official schemas of each environment: those of the shared folder when it is
    // there, else the same files as the program ships them.
    auto oficial = [](const char* pasta) {
        const fs::path compartilhada = fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional" / pasta;
        std::error_code ec;
        return fs::is_directory(compartilhada, ec)
                   ? compartilhada.string()
                   : (fs::path(KOVR_SOURCE_DIR) / "resources" / "schemas" / "nfse-nacional" / pasta).string();
    };
    if (m.config.schemaDir.empty()) m.config.schemaDir = oficial("1.01");
    if (m.config.clientCaFile.empty()) throw std::runtime_error("NationalApi: the client CA is required");
    m.proximoNumero = m.config.primeiroNumero;
    if (m.config.schemaDirRestrita.empty()) m.config.schemaDirRestrita = oficial("1.01-producao-restrita");
    // Chosen only after both folders have their defaults, so an empty setting does not end up as
    // the path.
    const std::string& schemas = m.config.producaoRestrita ? m.config.schemaDirRestrita : m.config.schemaDir;
    m.schemaDps = std::make_unique<Schema>(schemas + "/DPS_v1.01.xsd");
    m.schemaEvento = std::make_unique<Schema>(schemas + "/pedRegEvento_v1.01.xsd");
    std::string modelo = (fs::temp_directory_path() / "kovr-nacional-XXXXXX").string();
    // mkdtemp writes the final name over the X's in place, which is why modelo is a writable
    // string. Each instance gets its own folder, so parallel tests do not mix their files.
    if (!::mkdtemp(modelo.data())) throw std::runtime_error("NationalApi: mkdtemp");
    m.pastaTemp = modelo;
    m.assinador.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    m.assinador.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    // Both files must be given; with only one of them, the server's TLS certificate signs.
    const bool assinaturaPropria = !config.assinaturaCertFile.empty() && !config.assinaturaKeyFile.empty();
    m.assinador.SetDadosPFX(Pkcs12DosPem(assinaturaPropria ? config.assinaturaCertFile : config.certFile,
                                         assinaturaPropria ? config.assinaturaKeyFile : config.keyFile, "servidor"));
    m.assinador.SetSenha("servidor");
    // Data and password are set before this call, which loads the certificate from them; the
    // password is the one Pkcs12DosPem packed with.
    m.assinador.CarregarCertificado();
    // When not configured the pointer stays null, and EnviarEvento signs with the notes' signer.
    if (!config.assinaturaEventoCertFile.empty() && !config.assinaturaEventoKeyFile.empty()) {
        m.assinadorEvento = std::make_unique<dfe::TDFeSSL>();
        m.assinadorEvento->SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        m.assinadorEvento->SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        m.assinadorEvento->SetDadosPFX(
            Pkcs12DosPem(config.assinaturaEventoCertFile, config.assinaturaEventoKeyFile, "servidor"));
        m.assinadorEvento->SetSenha("servidor");
        m.assinadorEvento->CarregarCertificado();
    }
    Impl* impl = impl_.get();
    // The handler keeps a plain pointer to Impl. That holds because Impl owns the server, whose
    // destructor joins its thread before the other members go.
    m.servidor =
        std::make_unique<HttpsServer>(HttpsServerConfig{config.certFile, config.keyFile, m.config.clientCaFile},
                                      [impl](const HttpsRequest& r) { return impl->Atender(r); });
}

NationalApi::~NationalApi() {
    {
        // Set under the mutex so that a waiter cannot test its condition just before the change
        // and then miss the wake-up.
        std::lock_guard<std::mutex> lock(impl_->mutex);
        impl_->parando = true;
    }
    impl_->cv.notify_all();
    // Must follow the wake-up, since stopping waits for running requests, and must precede the
    // removal of the folder, where those requests may still write.
    impl_->servidor.reset();
    std::error_code ec;
    fs::remove_all(impl_->pastaTemp, ec);
}

int NationalApi::Port() const { return impl_->servidor->Port(); }

// An empty path gives the bare address without a trailing slash, ready for a route to be appended.
std::string NationalApi::Url(const std::string& path) const { return impl_->servidor->Url(path.empty() ? "" : path); }

void NationalApi::Roteirizar(RotaNacional rota, RespostaRoteirizada resposta) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // Each call adds one reply, used by one request of that route in the order given; requests to
    // other routes leave it in place.
    impl_->roteiro[rota].push_back(std::move(resposta));
}

bool NationalApi::EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    // segurados counts all requests held since the start, not those held now. After two were held
    // and let go, waiting for the next one takes n = 3. A count already reached returns true at
    // once.
    return impl_->cv.wait_for(lock, limite, [&] { return impl_->segurados >= n; });
}

void NationalApi::Soltar() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Raises the limit to the tickets given out so far, so requests that arrive later are held
        // again.
        impl_->soltos = impl_->segurados;
    }
    impl_->cv.notify_all();
}

void NationalApi::SoltarRetidas() {
    {
        std::lock_guard<std::mutex> lock(impl_->mutex);
        // Ends the delays of Demora and RespostaAtrasada that are running now. Requests held by
        // Segura do not look at this counter and need Soltar.
        ++impl_->soltura;
    }
    impl_->cv.notify_all();
}

// Issues directly through Emitir, without the server: the note is stored and distributed like any
// other, but recebidas gets no entry and no scripted reply is used up.
NFSeEmitida NationalApi::EmitirDeOutroSistema(const std::string& dpsXml) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Impl& m = *impl_;
    RequisicaoNacional r;
    r.rota = RotaNacional::Emitir;
    r.http.method = "POST";
    r.http.path = "/nfse";
    r.http.headers = {{"Content-Type", "application/json"}};
    r.http.body = json{{"dpsXmlGZipB64", Empacotar(dpsXml)}}.dump();
    const bool assinatura = m.config.verificarAssinatura, schema = m.config.validarSchema;
    // Switched off under the mutex, so no client request sees the loosened rules, and put back
    // right after. The form of the document, its Id and the duplicate check still apply.
    m.config.verificarAssinatura = m.config.validarSchema = false;
    const Saida s = m.Emitir(r, Impl::Opcoes{});
    m.config.verificarAssinatura = assinatura;
    m.config.validarSchema = schema;
    // Emitir reports refusals in its answer and not by an exception, so a test whose DPS was
    // refused would otherwise go on with someone else's note.
    if (s.status != 201 || m.emitidas.empty())
        throw std::runtime_error("NationalApi: a DPS de outro sistema não foi emitida: " + s.corpo);
    return m.emitidas.back();
}

std::string NationalApi::AssinarAutoassinado(const std::string& xml, const std::string& raiz,
                                             const std::string& elemento) {
    // Needed because Autoassinado may create the signer on this call, while a request does the
    // same.
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->Autoassinado().Assinar(desvio::SemAssinatura(xml), raiz, elemento, "", "", "", "Id");
}

std::vector<RequisicaoNacional> NationalApi::Recebidas() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    // A copy made under the lock: the caller can go through it while requests keep arriving, and
    // it does not grow afterwards.
    return impl_->recebidas;
}

std::vector<NFSeEmitida> NationalApi::Emitidas() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->emitidas;
}

std::string NationalApi::Empacotar(const std::string& xml, bool zlib) {
    // Both results are plain Base64 and differ only in the packed bytes. Desempacotar accepts the
    // gzip form alone.
    return platform::Base64Encode(zlib ? platform::ZlibCompress(xml) : platform::GzipCompress(xml));
}

std::string NationalApi::IdDpsDosCampos(const std::string& dpsXml) {
    Xml doc(dpsXml);
    // An unreadable document gives "", the same as bad fields; Emitir treats an empty result as a
    // mismatch.
    if (!doc.Ok()) return {};
    xmlNodePtr inf = Filho(doc.Raiz(), "infDPS");
    xmlNodePtr prest = Filho(inf, "prest");
    const std::string cMun = Texto(Filho(inf, "cLocEmi"));
    const std::string serie = Texto(Filho(inf, "serie")), nDPS = Texto(Filho(inf, "nDPS"));
    const std::string cnpj = Texto(Filho(prest, "CNPJ")), cpf = Texto(Filho(prest, "CPF"));
    // The limits are the widths in the identifier, 5 for the series and 15 for the number, so
    // Zeros can pad but not exceed them. The last test refuses a provider with both CNPJ and CPF,
    // and one with neither.
    if (!SoDigitos(cMun, 7) || serie.empty() || serie.size() > 5 || !SoDigitos(serie, serie.size()) || nDPS.empty() ||
        nDPS.size() > 15 || !SoDigitos(nDPS, nDPS.size()) || (cnpj.empty() == cpf.empty()))
        return {};
    // Only a CPF is padded. A CNPJ shorter than 14 stays short and is refused by the test below,
    // not filled up with zeros.
    const std::string doc14 = cnpj.empty() ? Zeros(cpf, 14) : cnpj;
    // The Id follows the document as given; whether the environment takes its letters is
    // the schema check's to say.
    if (!(cnpj.empty() ? SoDigitos(doc14, 14) : CnpjDoAmbiente(doc14, true))) return {};
    // City 3304557, CNPJ 12345678000195, series 1 and number 7 give "DPS" "3304557" "2"
    // "12345678000195" "00001" "000000000000007", 45 characters in all.
    return "DPS" + cMun + (cnpj.empty() ? "1" : "2") + doc14 + Zeros(serie, 5) + Zeros(nDPS, 15);
}

}  // namespace kovr_fakes
