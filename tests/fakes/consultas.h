// Local stand-ins of the two public lookup services the program uses, each HTTPS on
// 127.0.0.1 with the test PKI's server certificate:
// - the CNPJ lookup: GET /v1/cnpj/<14 characters> answers the company's JSON object (keys
//   "nome", "fantasia", "logradouro", "numero", "complemento", "bairro", "cep", "uf",
//   "municipio", "telefone", "abertura" dd/mm/yyyy, "email"); a test may script, per CNPJ,
//   a status, a raw body, a missing key or a stall;
// - the postal code lookup, shaped like the public ViaCEP service: GET /ws/<cep>/json/
//   (an object, or {"erro": true}) and GET /ws/<UF>/<city>/<street>/json/ (an array).
// Every request is recorded.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "tests/fakes/https_server.h"

namespace kovr_fakes {

struct RespostaCNPJ {
    int status = 200;
    std::string corpo;                    // empty: the company's object (below)
    std::string semChave;                 // this key left out of the object
    std::chrono::milliseconds demora{0};  // answered after this (ends early when the server stops)
    // Held until the test lets it go (Soltar), or the server stops; then answered as above.
    bool segura = false;
};

class ConsultaCNPJFake {
  public:
    // The server's certificate and key from a test PKI folder (servidor.pem / servidor.key).
    explicit ConsultaCNPJFake(const std::string& pastaPki);
    ~ConsultaCNPJFake();
    std::string Url() const;  // "https://127.0.0.1:<port>"
    // A key of the object answered for a CNPJ that has no script (see the .cpp for the
    // company it starts with).
    void DefineCampo(const std::string& chave, const std::string& valor);
    void Roteirizar(const std::string& cnpj, RespostaCNPJ resposta);
    std::vector<HttpsRequest> Recebidas() const;
    // Waits until `n` requests in all have been held (true), or `limite` passed (false).
    bool EsperarSegurados(std::size_t n, std::chrono::milliseconds limite);
    // Lets every request held so far go on to its answer.
    void Soltar();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// One address of the postal code stand-in.
struct EnderecoCEP {
    std::string cep, logradouro, complemento, bairro, localidade, uf;
};

class ConsultaCEPFake {
  public:
    explicit ConsultaCEPFake(const std::string& pastaPki);
    ~ConsultaCEPFake();
    std::string Url() const;
    // Adds to the addresses it knows (two in Rio de Janeiro and one in São Paulo at the start).
    void Adiciona(const EnderecoCEP& endereco);
    std::vector<HttpsRequest> Recebidas() const;
    // From now on every request is held until the test lets it go (Soltar), or the server stops.
    void Segurar();
    // Waits until `n` requests in all have been held (true), or `limite` passed (false).
    bool EsperarSegurados(std::size_t n, std::chrono::milliseconds limite);
    // Lets every request held so far go on to its answer.
    void Soltar();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kovr_fakes
