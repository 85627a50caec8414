#include "tests/fakes/https_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <stdexcept>
#include <chrono>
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

struct HttpsServer::Impl {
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
    Impl* impl = impl_.get();
    auto route = [impl](const httplib::Request& req, httplib::Response& res) {
        HttpsRequest r;
        r.method = req.method;
        r.path = req.target;
        for (const auto& [k, v] : req.headers) r.headers.emplace_back(k, v);
        r.body = req.body;
        if (req.ssl != nullptr) {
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
    impl_->thread = std::thread([impl] { impl->server->listen_after_bind(); });
    // stop() only ends a loop that is already running: one called before the loop
    // starts is lost and the join below would wait forever. Wait for the loop first.
    for (int i = 0; i < 10000 && !impl_->server->is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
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
