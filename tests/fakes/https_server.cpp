#include "tests/fakes/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <stdexcept>
#include <chrono>
#include <atomic>
#include <map>
#include <thread>

namespace kovr_fakes {

namespace {
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}
}  // namespace

std::string HttpsRequest::Header(const std::string& name) const {
    for (const auto& [k, v] : headers)
        if (SameName(k, name)) return v;
    return {};
}

bool HttpsRequest::HasHeader(const std::string& name) const {
    for (const auto& h : headers)
        if (SameName(h.first, name)) return true;
    return false;
}

// The server's TLS sessions by id, kept outside OpenSSL's own cache: the HTTP library frees
// each connection without a close_notify of its own, and OpenSSL drops a session so ended
// from its cache (and marks it unresumable), so no session would ever resume. A real server
// resumes them.
class SessoesDoServidor {
  public:
    ~SessoesDoServidor() {
        for (auto& [id, s] : sessoes_) SSL_SESSION_free(s);
    }
    static int Indice() {
        static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
        return i;
    }
    void Instalar(SSL_CTX* ctx) {
        SSL_CTX_set_ex_data(ctx, Indice(), this);
        SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_SERVER | SSL_SESS_CACHE_NO_INTERNAL);
        SSL_CTX_sess_set_new_cb(ctx, &SessoesDoServidor::Nova);
        SSL_CTX_sess_set_get_cb(ctx, &SessoesDoServidor::Buscar);
    }

  private:
    static SessoesDoServidor* De(SSL* ssl) {
        return static_cast<SessoesDoServidor*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), Indice()));
    }
    static int Nova(SSL* ssl, SSL_SESSION* sessao) {
        SessoesDoServidor* p = De(ssl);
        unsigned int n = 0;
        const unsigned char* id = SSL_SESSION_get_id(sessao, &n);
        // A copy: OpenSSL marks the connection's own session unresumable when it drops it.
        SSL_SESSION* copia = SSL_SESSION_dup(sessao);
        if (copia == nullptr) return 0;
        std::lock_guard<std::mutex> l(p->m_);
        auto& lugar = p->sessoes_[std::string(reinterpret_cast<const char*>(id), n)];
        if (lugar != nullptr) SSL_SESSION_free(lugar);
        lugar = copia;
        return 0;
    }
    static SSL_SESSION* Buscar(SSL* ssl, const unsigned char* id, int n, int* copia) {
        SessoesDoServidor* p = De(ssl);
        // A copy again, which the connection owns: the one kept stays resumable.
        *copia = 0;
        std::lock_guard<std::mutex> l(p->m_);
        auto it = p->sessoes_.find(std::string(reinterpret_cast<const char*>(id), static_cast<std::size_t>(n)));
        return it == p->sessoes_.end() ? nullptr : SSL_SESSION_dup(it->second);
    }
    std::mutex m_;
    std::map<std::string, SSL_SESSION*> sessoes_;
};

// The number of the TLS connection `ssl`, given at its first request (kept in the connection).
int NumeroDaConexao(SSL* ssl, std::atomic<int>& ultima) {
    static const int indice = SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    if (void* n = SSL_get_ex_data(ssl, indice)) return static_cast<int>(reinterpret_cast<std::intptr_t>(n));
    const int n = ++ultima;
    SSL_set_ex_data(ssl, indice, reinterpret_cast<void*>(static_cast<std::intptr_t>(n)));
    return n;
}

struct HttpsServer::Impl {
    SessoesDoServidor sessoes;  // first: outlives the server
    std::atomic<int> conexoes{0};
    std::unique_ptr<httplib::SSLServer> server;
    std::thread thread;
    mutable std::mutex mutex;
    std::vector<HttpsRequest> requests;
    Handler handler;
};

HttpsServer::HttpsServer(const HttpsServerConfig& config, Handler handler) : impl_(std::make_unique<Impl>()) {
    impl_->handler = handler ? std::move(handler) : Handler([](const HttpsRequest&) {
        HttpsResponse r;
        r.body = "ok";
        return r;
    });
    impl_->server =
        std::make_unique<httplib::SSLServer>(config.certFile.c_str(), config.keyFile.c_str(),
                                             config.clientCaFile.empty() ? nullptr : config.clientCaFile.c_str());
    if (!impl_->server->is_valid()) throw std::runtime_error("HttpsServer: invalid certificate or key");
    // Replies leave at once: with Nagle on, the body written after the headers waits for
    // the client's delayed ACK (about 40 ms on loopback), which would swamp any timing.
    impl_->server->set_tcp_nodelay(true);
    // Sessions resume as on a real server, which names the context its sessions belong to
    // (OpenSSL refuses to resume one that asked for a client certificate without it).
    static const unsigned char kContexto[] = "kovr-https-fake";
    SSL_CTX_set_session_id_context(impl_->server->ssl_context(), kContexto, sizeof kContexto - 1);
    impl_->sessoes.Instalar(impl_->server->ssl_context());
    Impl* impl = impl_.get();
    auto route = [impl](const httplib::Request& req, httplib::Response& res) {
        HttpsRequest r;
        r.method = req.method;
        r.path = req.target;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        if (req.ssl != nullptr) {
            r.sessionResumed = SSL_session_reused(const_cast<SSL*>(req.ssl)) == 1;
            r.connection = NumeroDaConexao(const_cast<SSL*>(req.ssl), impl->conexoes);
            r.socket = SSL_get_fd(req.ssl);
            if (X509* peer = SSL_get1_peer_certificate(req.ssl)) {
                char buf[512];
                X509_NAME_oneline(X509_get_subject_name(peer), buf, sizeof buf);
                r.clientSubject = buf;
                X509_free(peer);
            }
        }
        HttpsResponse out = impl->handler(r);
        {
            std::lock_guard<std::mutex> lock(impl->mutex);
            impl->requests.push_back(std::move(r));
        }
        if (out.derrubarConexao && req.ssl != nullptr) {
            // After its close_notify the session writes nothing more: the answer below is
            // dropped and the connection closes.
            SSL_shutdown(const_cast<SSL*>(req.ssl));
            return;
        }
        res.status = out.status;
        for (const auto& [k, v] : out.headers) res.set_header(k, v);
        res.set_content(out.body, out.contentType);
    };
    impl_->server->Get(".*", route);
    impl_->server->Post(".*", route);
    impl_->server->Put(".*", route);
    impl_->server->Delete(".*", route);
    port_ = impl_->server->bind_to_any_port("127.0.0.1");
    if (port_ <= 0) throw std::runtime_error("HttpsServer: cannot bind 127.0.0.1");
    // The socket already listens: connections wait in its queue until the loop accepts them.
    auto terminou = std::make_shared<std::atomic<bool>>(false);
    impl_->thread = std::thread([impl, terminou] {
        impl->server->listen_after_bind();
        *terminou = true;
    });
    // stop() only ends a loop that is already running: one called before the loop
    // starts is lost and the join below would wait forever. Wait for the loop first, however
    // long a busy machine takes to run the thread (or until the loop gave up).
    while (!impl_->server->is_running() && !*terminou) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

HttpsServer::~HttpsServer() {
    impl_->server->stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

std::string HttpsServer::Url(const std::string& path) const {
    return "https://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<HttpsRequest> HttpsServer::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requests;
}

int ClosedLocalPort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) throw std::runtime_error("ClosedLocalPort: socket");
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        ::close(s);
        throw std::runtime_error("ClosedLocalPort: bind");
    }
    ::close(s);
    return ntohs(a.sin_port);
}

}  // namespace kovr_fakes
