// A local stand-in of the national NFS-e API for tests: HTTPS on 127.0.0.1 that requires
// the client certificate, with the routes, JSON keys and packing of the real service.
// It checks what it receives as the service does (the body key, Base64 and gzip, the XML
// well-formed and of the right root, the DPS identifier recomputed from its fields, the
// signature verified by the xmlsec1 command against the trusted CA, the document valid
// against the national schemas) and keeps what it authorised: the NFS-e it issued
// (signed with the server's own certificate, embedding the DPS as received), the events
// registered, and a distribution sequence (NSU). A test may put a scripted reply in place
// of the service's own for the next request of a route; every request is recorded with
// what was unpacked from it and the checks it failed.
#pragma once

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/fakes/https_server.h"

namespace kovr_fakes {

// The route a request reached.
enum class RotaNacional {
    Emitir,             // POST /nfse
    ConsultarDPS,       // GET /dps/{Id}
    ConsultarNFSe,      // GET /nfse/{key}
    EnviarEvento,       // POST /nfse/{key}/eventos
    ConsultarEventos,   // GET /nfse/{key}/eventos/{type}/{seq}
    DistribuicaoNSU,    // GET /DFe/{NSU}[?cnpjConsulta=]
    DistribuicaoChave,  // GET /NFSe/{key}/Eventos
    Parametros,         // GET /parametrizacao/{city}/...
    DANFSe,             // GET /danfse/{key}
    Desconhecida
};

struct MensagemNacional {
    std::string codigo, descricao, complemento;
};

// A reply put in place of the service's own for one request.
struct RespostaRoteirizada {
    enum class Tipo {
        Erros,                 // `status` and a JSON body with `erros` and `alertas`
        DpsDuplicada,          // the service's refusal of a DPS identifier already received
        Html502,               // the HTML page of a proxy, status 502
        CorpoVazio,            // `status` with nothing in the body
        Zlib,                  // the service's own answer with the XML packed as zlib, not gzip
        Demora,                // the service's own answer after `demora` (ends early when the server stops)
        Segura,                // the service's own answer once the test lets it go (Soltar), or the server stops
        ComAlertas,            // the service's own answer with `alertas` added
        CancelamentoRecusado,  // an event refused as the service refuses one: `erro` array (default E1235), status 400
        Bruta,                 // `status`, `tipoConteudo` and `corpo` as given
        // The service does the work (an NFS-e issued, an event registered) and its own
        // answer leaves only after `demora`: the reply that comes too late.
        RespostaAtrasada,
        // The connection is closed at the TLS level once the request was read, with no
        // HTTP answer at all; nothing is done with the request.
        ConexaoDerrubada,
        // The service does the work, then the connection is closed as above: the answer is
        // lost on the way.
        EfetivadaSemResposta,
        // The service's own query answered by a replica that has not caught up with the work
        // done: its "not found" of the route (the DPS, the key, the event), whatever it holds.
        Defasada,
        // --- answers changed on the way (national_api_desvios.cpp): the service does the
        // work as it does it, and the body that comes back is another one ---
        OutraNFSe,           // another NFS-e it issued (issue, DPS and key routes)
        ChaveMalformada,     // the key "3304557" (issue and DPS routes)
        AssinaturaQuebrada,  // its own NFS-e with one signed byte changed (issue and key routes)
        OutroEmitente,       // its own NFS-e re-signed with another company as issuer (issue and key routes)
        NFSeComErros,        // its own answer with `erros` added (default E0001)
        RepetidaNoCaminho,   // the request reached the service twice: the second's answer (E0014 for an issue)
        OutroEvento,         // the event of another NFS-e (event registration and event routes)
        // its own NFS-e re-signed by the service with the DPS's service value written in a form
        // the layout does not have ("1500,00"): a document the client cannot read to the end
        // (issue and key routes)
        ValorIlegivel,
        // its own NFS-e re-signed with a self-signed certificate (issue and key routes)
        AutoAssinada,
        // its own NFS-e under another key of the company, re-signed with a self-signed
        // certificate (issue and key routes; the reply's key too)
        ChaveForjada
    };
    Tipo tipo = Tipo::Erros;
    int status = 400;
    std::vector<MensagemNacional> erros, alertas;
    // Key spelling of the message lists: "Erros"/"Alertas" with "Codigo", "Descricao",
    // "Complemento" when true, else "erros"/"alertas" with the lower-case members.
    bool chavesMaiusculas = false;
    std::chrono::milliseconds demora{0};
    std::string tipoConteudo = "application/json";
    std::string corpo;
};

struct NationalApiConfig {
    std::string certFile, keyFile;  // the server's TLS certificate and key (PEM)
    // The certificate and key (PEM) that sign what the service issues (NFS-e, events), as the
    // service does: the XML carries this certificate alone. Empty = the TLS ones.
    std::string assinaturaCertFile, assinaturaKeyFile;
    // Another certificate and key (PEM) for the events alone; empty = the ones above.
    std::string assinaturaEventoCertFile, assinaturaEventoKeyFile;
    std::string clientCaFile;       // CA of the client certificates (PEM); required
    std::string trustedCaFile;      // CA that XML signatures must chain to (PEM); empty = clientCaFile
    // The official schemas the DPS and the event requests are checked against, as the service
    // checks them (a refusal is E1235 with the validator's message): `schemaDir` in production,
    // `schemaDirRestrita` in restricted production (test issuing, the NT 009 layout); empty = the
    // official set of the environment in the shared folder (1.01/, 1.01-producao-restrita/), or
    // the program's copy of it when that folder is missing. So a DPS in the production layout is
    // refused in restricted production (no `finNFSe` in `infDPS`) and the other way round.
    std::string schemaDir;
    bool producaoRestrita = false;
    std::string schemaDirRestrita;
    bool verificarAssinatura = true;
    bool validarSchema = true;
    bool aceitarDuplicadas = false;  // a DPS Id already issued gets a new NFS-e (for benchmarks)
    long long primeiroNumero = 1;    // number of the first NFS-e issued
    std::string xNomeEmitente = "EMPRESA TESTE LTDA";
    int fusoMinutos = -180;  // offset written in the service's date-times
    // Codes of the municipalities whose agreement is not active: the parameter routes answer
    // them with the service's refusal (404, the value null, the reason in `mensagem`).
    std::set<std::string> municipiosInativos;
};

// The configuration over a test PKI folder (servidor.pem/.key, ca.pem; the signer sefin.pem/.key,
// "*.nfse.gov.br" under an intermediate authority, sefin-intermediaria.pem, that the signed XML
// does not carry, under the root sefin-raiz.pem: autoridades-sefin.pem holds both authorities),
// as made by the tests' certificate script.
NationalApiConfig ConfigDoPki(const std::string& pastaPki);

// One request as the stand-in received it.
struct RequisicaoNacional {
    RotaNacional rota = RotaNacional::Desconhecida;
    HttpsRequest http;
    std::string xml;                  // the XML unpacked from the body ("" when none)
    std::vector<std::string> falhas;  // the checks it failed (texts of the errors answered)
    bool roteirizada = false;         // answered by a scripted reply
    int status = 0;                   // status answered
};

// What the service keeps of one NFS-e it issued.
struct NFSeEmitida {
    std::string idDps, chave, numero, xml;  // xml: the signed NFS-e as sent
    std::vector<std::string> eventos;       // signed event documents, in order
    bool cancelada = false;
};

class NationalApi {
  public:
    explicit NationalApi(const NationalApiConfig& config);
    ~NationalApi();
    NationalApi(const NationalApi&) = delete;
    NationalApi& operator=(const NationalApi&) = delete;

    int Port() const;
    // "https://127.0.0.1:<port>" + path.
    std::string Url(const std::string& path = "") const;

    // Queues a reply for the next request of the route (several queue in order).
    void Roteirizar(RotaNacional rota, RespostaRoteirizada resposta);
    // Ends every delay (`Demora`, `RespostaAtrasada`) now running: the replies held leave
    // at once. A test that made a client give up on a held reply calls it so that the
    // server's worker is free again without waiting for the delay.
    void SoltarRetidas();

    // Waits until `n` requests in all have been held by Segura replies (true), or `limite`
    // passed (false): a test knows this way that its request arrived, whatever the load.
    bool EsperarSegurados(std::size_t n, std::chrono::milliseconds limite);
    // Lets every request held so far go on to its answer.
    void Soltar();

    // Issues an NFS-e for a DPS that came from another system of the company (its text as
    // given, not checked): what the service then holds under that DPS identifier. Returns it.
    NFSeEmitida EmitirDeOutroSistema(const std::string& dpsXml);

    // The document re-signed over `elemento` (the element `raiz` holds it) with the self-signed
    // certificate of an authority no one trusts, as an intermediary would: a signature it held
    // is taken away first.
    std::string AssinarAutoassinado(const std::string& xml, const std::string& raiz, const std::string& elemento);

    std::vector<RequisicaoNacional> Recebidas() const;
    std::vector<NFSeEmitida> Emitidas() const;

    // Packing as the service does it: gzip (or zlib) and Base64.
    static std::string Empacotar(const std::string& xml, bool zlib = false);
    // The Id "DPS" + city (7) + document kind (1) + CNPJ/CPF (14) + series (5) + number (15)
    // from the fields of a DPS text; "" when a field is missing.
    static std::string IdDpsDosCampos(const std::string& dpsXml);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovr_fakes
