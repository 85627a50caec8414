/*
 * Answers company and postal code lookups over local HTTPS from tables in memory, so that a test
 * decides what comes back and when. Each class gives its server a lambda that passes the request
 * to Responde, which splits the path with Segmentos, copies the table under the mutex and builds
 * the JSON from that copy. A held request takes a rising number and sleeps until Soltar reaches
 * that number or the destructor sets parando. EsperarSegurados lets the test wait until a request
 * is really held before it goes on.
 */
#include "tests/fakes/consultas.h"

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <map>
#include <mutex>

namespace kovr_fakes {

namespace {

using nlohmann::json;

HttpsServerConfig ConfigServidor(const std::string& pki) {
    HttpsServerConfig c;
    c.certFile = pki + "/servidor.pem";
    c.keyFile = pki + "/servidor.key";
    return c;
}

HttpsResponse Json(int status, const std::string& corpo) {
    HttpsResponse r;
    r.status = status;
    r.body = corpo;
    r.contentType = "application/json; charset=utf-8";
    return r;
}

// The path without its query, split at '/', each segment percent-decoded.
std::vector<std::string> Segmentos(const std::string& caminho) {
    // Without a '?', find gives npos and substr keeps the whole path.
    std::string p = caminho.substr(0, caminho.find('?'));
    std::vector<std::string> r;
    std::string atual;
    auto fecha = [&] {
        if (!atual.empty()) r.push_back(atual);
        atual.clear();
    };
    // The split comes before the decoding, so an encoded slash stays inside its segment:
    // "/v1/cnpj/12%2F34?x=1" gives "v1", "cnpj" and "12/34".
    for (std::size_t i = 0; i < p.size(); ++i) {
        if (p[i] == '/') {
            // Empty pieces are dropped, so leading, doubled and trailing slashes do not change the
            // segment count the routes test.
            fecha();
        } else if (p[i] == '%' && i + 2 < p.size()) {
            atual += static_cast<char>(std::stoi(p.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            atual += p[i];
        }
    }
    fecha();
    return r;
}

}  // namespace

// The mutex m guards the counters, the flag and both maps, since the test may change them while
// requests are being answered. The one condition variable serves held requests, delayed requests
// and EsperarSegurados alike.
struct ConsultaCNPJFake::Impl {
    std::mutex m;
    std::condition_variable parar;
    bool parando = false;
    std::size_t segurados = 0, soltos = 0;  // requests held so far; how many of them were let go
    // The spaces around the telephone and the e-mail are sent as they stand; trimming is left to
    // the client.
    std::map<std::string, std::string> empresa = {
        {"nome", "Kovrinex Serviços de Informática Ltda"},
        {"fantasia", "Kovrinex"},
        {"logradouro", "Rua da Assembleia"},
        {"numero", "10"},
        {"complemento", "Sala 201"},
        {"bairro", "Centro"},
        {"cep", "20.011-000"},
        {"uf", "RJ"},
        {"municipio", "Rio de Janeiro"},
        {"telefone", " (21) 3233-2300 "},
        {"abertura", "05/03/2011"},
        {"email", " contato@kovrinex.com.br "},
    };
    std::map<std::string, RespostaCNPJ> roteiro;
    std::unique_ptr<HttpsServer> servidor;

    HttpsResponse Responde(const HttpsRequest& req) {
        const auto seg = Segmentos(req.path);
        if (req.method != "GET" || seg.size() != 3 || seg[0] != "v1" || seg[1] != "cnpj")
            return Json(404, R"({"status":"ERROR","message":"Rota desconhecida"})");
        RespostaCNPJ r;
        std::map<std::string, std::string> e;
        {
            // Script and company are copied on arrival, before any hold or delay: what the test
            // changes while the request is held shows only in later requests.
            std::lock_guard<std::mutex> l(m);
            auto i = roteiro.find(seg[2]);
            if (i != roteiro.end()) r = i->second;
            e = empresa;
        }
        if (r.segura) {
            std::unique_lock<std::mutex> l(m);
            // Each held request keeps its own number. With three held (1, 2, 3), Soltar sets
            // soltos to 3 and all go on; a fourth gets 4 and waits for the next Soltar.
            const std::size_t vez = ++segurados;
            // Wakes EsperarSegurados. It must be notify_all, because other held requests sleep on
            // the same variable and a single wake-up could go to one of them.
            parar.notify_all();
            parar.wait(l, [&] { return parando || soltos >= vez; });
        }
        if (r.demora.count() > 0) {
            std::unique_lock<std::mutex> l(m);
            // Wake-ups meant for others do not shorten the delay: the predicate sends the wait
            // back to sleep until the time is up or the server stops.
            parar.wait_for(l, r.demora, [this] { return parando; });
        }
        // A scripted body goes out as it is, even with status 200. A status other than 200 with no
        // body is answered with an empty one.
        if (!r.corpo.empty() || r.status != 200) return Json(r.status, r.corpo);
        json j = json::object();
        for (const auto& [k, v] : e)
            if (k != r.semChave) j[k] = v;
        // Set after the company's keys, so "status" and "cnpj" are present whatever semChave
        // names, and they replace values given for them through DefineCampo.
        j["status"] = "OK";
        j["cnpj"] = seg[2];
        return Json(200, j.dump());
    }
};

ConsultaCNPJFake::ConsultaCNPJFake(const std::string& pastaPki) : impl_(std::make_unique<Impl>()) {
    // The lambda keeps a plain pointer to Impl, which lives on the heap and outlasts the server
    // that calls it.
    Impl* i = impl_.get();
    impl_->servidor =
        std::make_unique<HttpsServer>(ConfigServidor(pastaPki), [i](const HttpsRequest& r) { return i->Responde(r); });
}

ConsultaCNPJFake::~ConsultaCNPJFake() {
    {
        // Changing the flag under the mutex keeps a request from testing it, missing the
        // notification and then sleeping on.
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->parando = true;
    }
    impl_->parar.notify_all();
    // Held requests wait with no time limit, so they are woken first; the server then ends while
    // the mutex and the maps its handler uses still exist.
    impl_->servidor.reset();
}

std::string ConsultaCNPJFake::Url() const { return "https://127.0.0.1:" + std::to_string(impl_->servidor->Port()); }

void ConsultaCNPJFake::DefineCampo(const std::string& chave, const std::string& valor) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->empresa[chave] = valor;
}

void ConsultaCNPJFake::Roteirizar(const std::string& cnpj, RespostaCNPJ resposta) {
    std::lock_guard<std::mutex> l(impl_->m);
    // The key is compared with the decoded path segment exactly, punctuation included. A second
    // script for the same key replaces the first.
    impl_->roteiro[cnpj] = std::move(resposta);
}

std::vector<HttpsRequest> ConsultaCNPJFake::Recebidas() const { return impl_->servidor->Requests(); }

bool ConsultaCNPJFake::EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(impl_->m);
    // The count is of all requests held since the start, released ones too: after one hold and
    // release, waiting for the next one takes n = 2.
    return impl_->parar.wait_for(l, limite, [&] { return impl_->segurados >= n; });
}

void ConsultaCNPJFake::Soltar() {
    {
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->soltos = impl_->segurados;
    }
    impl_->parar.notify_all();
}

struct ConsultaCEPFake::Impl {
    std::mutex m;
    std::condition_variable cv;
    bool segurar = false, parando = false;
    std::size_t segurados = 0, soltos = 0;
    std::vector<EnderecoCEP> enderecos = {
        {"20011-000", "Rua da Assembleia", "", "Centro", "Rio de Janeiro", "RJ"},
        {"22041-001", "Avenida Nossa Senhora de Copacabana", "de 583 a 1279 - lado ímpar", "Copacabana",
         "Rio de Janeiro", "RJ"},
        {"01310-100", "Avenida Paulista", "de 1 a 610 - lado par", "Bela Vista", "São Paulo", "SP"},
    };
    std::unique_ptr<HttpsServer> servidor;

    static json Objeto(const EnderecoCEP& e) {
        return json{{"cep", e.cep},
                    {"logradouro", e.logradouro},
                    {"complemento", e.complemento},
                    {"bairro", e.bairro},
                    {"localidade", e.localidade},
                    {"uf", e.uf},
                    {"ibge", ""},
                    {"gia", ""},
                    {"ddd", "21"},
                    {"siafi", ""}};
    }
    // Lowers case byte by byte. In the "C" locale the bytes of accented UTF-8 letters stay
    // unchanged, so those letters must come in the same case to match.
    static std::string Simples(std::string t) {
        for (auto& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return t;
    }

    HttpsResponse Responde(const HttpsRequest& req) {
        const auto seg = Segmentos(req.path);
        std::vector<EnderecoCEP> lista;
        {
            std::unique_lock<std::mutex> l(m);
            // The hold comes before the route is examined, so requests that will end in 400 or 404
            // are held too.
            if (segurar) {
                const std::size_t vez = ++segurados;
                cv.notify_all();
                cv.wait(l, [&] { return parando || soltos >= vez; });
            }
            // Copied after the hold, unlike the company lookup: an address added while the request
            // was held is already in its answer.
            lista = enderecos;
        }
        if (req.method == "GET" && seg.size() == 3 && seg[0] == "ws" && seg[2] == "json") {
            const std::string cep = seg[1];
            // The length is tested before the search, so "20011-000", with nine characters, gets
            // 400, while "20011000" is compared with the digits of each stored code.
            if (cep.size() != 8) return Json(400, "<html><body>Bad Request</body></html>");
            for (const auto& e : lista) {
                std::string digitos;
                for (char c : e.cep)
                    if (c >= '0' && c <= '9') digitos += c;
                if (digitos == cep) return Json(200, Objeto(e).dump());
            }
            // An unknown code of the right length is a success at the HTTP level; only the body
            // tells the client that nothing was found.
            return Json(200, R"({"erro": true})");
        }
        if (req.method == "GET" && seg.size() == 5 && seg[0] == "ws" && seg[4] == "json") {
            // State and city must be equal and the street need only contain the text:
            // "/ws/rj/rio%20de%20janeiro/assembleia/json/" finds "Rua da Assembleia". No match
            // gives an empty array with status 200.
            json r = json::array();
            for (const auto& e : lista)
                if (Simples(e.uf) == Simples(seg[1]) && Simples(e.localidade) == Simples(seg[2]) &&
                    Simples(e.logradouro).find(Simples(seg[3])) != std::string::npos)
                    r.push_back(Objeto(e));
            return Json(200, r.dump());
        }
        return Json(404, "<html><body>Not Found</body></html>");
    }
};

ConsultaCEPFake::ConsultaCEPFake(const std::string& pastaPki) : impl_(std::make_unique<Impl>()) {
    Impl* i = impl_.get();
    impl_->servidor =
        std::make_unique<HttpsServer>(ConfigServidor(pastaPki), [i](const HttpsRequest& r) { return i->Responde(r); });
}

ConsultaCEPFake::~ConsultaCEPFake() {
    {
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->parando = true;
    }
    impl_->cv.notify_all();
    impl_->servidor.reset();
}

void ConsultaCEPFake::Segurar() {
    std::lock_guard<std::mutex> l(impl_->m);
    // Soltar does not clear this flag, so requests that arrive after a release are held again.
    impl_->segurar = true;
}

bool ConsultaCEPFake::EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(impl_->m);
    return impl_->cv.wait_for(l, limite, [&] { return impl_->segurados >= n; });
}

void ConsultaCEPFake::Soltar() {
    {
        std::lock_guard<std::mutex> l(impl_->m);
        impl_->soltos = impl_->segurados;
    }
    impl_->cv.notify_all();
}

std::string ConsultaCEPFake::Url() const { return "https://127.0.0.1:" + std::to_string(impl_->servidor->Port()); }

void ConsultaCEPFake::Adiciona(const EnderecoCEP& endereco) {
    std::lock_guard<std::mutex> l(impl_->m);
    impl_->enderecos.push_back(endereco);
}

std::vector<HttpsRequest> ConsultaCEPFake::Recebidas() const { return impl_->servidor->Requests(); }

}  // namespace kovr_fakes
