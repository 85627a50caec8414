/*
 * Serves published files and their hashes over local HTTPS, with a certificate made for each
 * instance in a temporary folder. Atende looks up the name from the path in arquivos_, which tests
 * change through Publica and Remove under the same mutex. For a file marked segura, the hash
 * request first waits in Segura until Soltar writes to its pipe or the client goes away, and the
 * two ends are counted apart. The destructor has to release the held requests before it stops the
 * server.
 */
#include "tests/fakes/download_servico.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>

#include "platform/Process.h"

namespace kovr_fakes {

namespace {
// This prefix itself begins with kDownload, so Atende must test it first; otherwise a hash request
// would look for a file called "hash/<name>".
const std::string kHash = "/api/v1/download/hash/";
const std::string kDownload = "/api/v1/download/";
}  // namespace

std::string DownloadServico::Sha1Hex(const std::string& bytes) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_Digest(bytes.data(), bytes.size(), md, &n, EVP_sha1(), nullptr);
    static const char* hex = "0123456789abcdef";
    std::string r;
    // The high half of the byte comes first: 0x3a gives 3 and then 10, written "3a". SHA-1 has 20
    // bytes, so the text has 40 characters.
    for (unsigned int i = 0; i < n; ++i) {
        r += hex[md[i] >> 4];
        r += hex[md[i] & 15];
    }
    return r;
}

DownloadServico::DownloadServico() {
    // A held answer is written after the client gave up and closed: the write must fail
    // with EPIPE, not end the test program.
    std::signal(SIGPIPE, SIG_IGN);
    char modelo[] = "/tmp/kovr-download-XXXXXX";
    if (!::mkdtemp(modelo)) throw std::runtime_error("mkdtemp");
    pasta_ = modelo;
    certFile_ = pasta_ + "/cert.pem";
    keyFile_ = pasta_ + "/key.pem";
    platform::ProcessRequest req;
    req.programa = "openssl";
    req.argumentos = {"req",
                      "-x509",
                      "-newkey",
                      "ec",
                      "-pkeyopt",
                      "ec_paramgen_curve:prime256v1",
                      "-nodes",
                      "-keyout",
                      keyFile_,
                      "-out",
                      certFile_,
                      "-days",
                      "2",
                      "-subj",
                      "/CN=127.0.0.1",
                      "-addext",
                      "subjectAltName=IP:127.0.0.1"};
    // The certificate must exist before the server is built, since its configuration points to
    // these files. The address is also in subjectAltName, where clients look when they check an IP
    // address.
    const auto r = platform::RunProcess(req);
    if (r.codigoSaida != 0) throw std::runtime_error("openssl req: " + r.saida);
    servidor_ = std::make_unique<HttpsServer>(HttpsServerConfig{certFile_, keyFile_, {}},
                                              [this](const HttpsRequest& q) { return Atende(q); });
}

DownloadServico::~DownloadServico() {
    {
        // The flag is set before Soltar: requests already waiting are in avisos_ and get their
        // byte there, and one that comes later sees the flag and releases itself. The lock is
        // dropped first because Soltar takes it again.
        std::lock_guard<std::mutex> l(mutex_);
        parando_ = true;
    }
    Soltar();
    servidor_.reset();
    std::error_code ec;
    std::filesystem::remove_all(pasta_, ec);
}

void DownloadServico::Publica(const std::string& nome, Arquivo arquivo) {
    std::lock_guard<std::mutex> l(mutex_);
    // The name is compared with the rest of the path as it stands, with no percent-decoding.
    // Publishing a name again replaces the whole entry.
    arquivos_[nome] = std::move(arquivo);
}

void DownloadServico::Remove(const std::string& nome) {
    std::lock_guard<std::mutex> l(mutex_);
    arquivos_.erase(nome);
}

std::string DownloadServico::BaseUrl() const { return "https://127.0.0.1:" + std::to_string(servidor_->Port()); }

std::vector<std::string> DownloadServico::Rotas() const {
    std::vector<std::string> r;
    for (const auto& q : servidor_->Requests()) r.push_back(q.path);
    return r;
}

std::vector<int> DownloadServico::Conexoes() const {
    std::vector<int> r;
    for (const auto& q : servidor_->Requests()) r.push_back(q.connection);
    return r;
}

int DownloadServico::Downloads(const std::string& nome) const {
    int n = 0;
    for (const auto& p : Rotas())
        if (p == kDownload + nome) ++n;
    return n;
}

bool DownloadServico::EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(mutex_);
    return mudou_.wait_for(l, limite, [&] { return segurados_ >= n; });
}

void DownloadServico::Soltar() {
    // The lock also keeps the descriptors open during the writes, because Segura takes its own out
    // of the list under this mutex before closing it.
    std::lock_guard<std::mutex> l(mutex_);
    for (const int aviso : avisos_) {
        const char c = 1;
        [[maybe_unused]] const ssize_t r = ::write(aviso, &c, 1);
    }
    // Only the requests held now are released; later ones add themselves again and wait for
    // another call.
    avisos_.clear();
}

std::size_t DownloadServico::Desistencias() const {
    std::lock_guard<std::mutex> l(mutex_);
    return desistencias_;
}

bool DownloadServico::EsperarDesistencias(std::size_t n, std::chrono::milliseconds limite) {
    std::unique_lock<std::mutex> l(mutex_);
    return mudou_.wait_for(l, limite, [&] { return desistencias_ >= n; });
}

bool DownloadServico::Segura(const HttpsRequest& req) {
    int aviso[2];
    // A pipe lets a single poll watch both the release and the client's socket, which a condition
    // variable could not do.
    if (::pipe2(aviso, O_CLOEXEC) != 0) throw std::runtime_error("pipe2");
    {
        std::lock_guard<std::mutex> l(mutex_);
        ++segurados_;
        // No Soltar will follow once the server is stopping, so the request writes its own byte
        // and the poll below returns at once.
        if (parando_) {
            const char c = 1;
            [[maybe_unused]] const ssize_t r = ::write(aviso[1], &c, 1);
        } else {
            avisos_.push_back(aviso[1]);
        }
    }
    mudou_.notify_all();
    // The request was read and nothing goes back: the client, waiting for the answer, sends
    // nothing more, so anything on its socket is its end (its close, or its TLS alert).
    pollfd p[2] = {{req.socket, POLLIN | POLLRDHUP, 0}, {aviso[0], POLLIN, 0}};
    // A signal can interrupt poll before either event; only then is it repeated. There is no time
    // limit.
    while (::poll(p, 2, -1) < 0 && errno == EINTR) {
    }
    // If the release and the client's end arrive together, the release wins and no desistência is
    // counted.
    const bool solto = (p[1].revents & POLLIN) != 0;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Must come before the close: the system may reuse the number, and Soltar would then write
        // into an unrelated descriptor.
        avisos_.erase(std::remove(avisos_.begin(), avisos_.end(), aviso[1]), avisos_.end());
        if (!solto) ++desistencias_;
    }
    mudou_.notify_all();
    ::close(aviso[0]);
    ::close(aviso[1]);
    return solto;
}

HttpsResponse DownloadServico::Atende(const HttpsRequest& req) {
    HttpsResponse resp;
    resp.status = 404;
    resp.body = "not found";
    if (req.method != "GET") return resp;
    bool segura = false;
    {
        std::lock_guard<std::mutex> l(mutex_);
        // Only the hash route can hold a request; the download of the same file is answered at
        // once.
        auto it = req.path.rfind(kHash, 0) == 0 ? arquivos_.find(req.path.substr(kHash.size())) : arquivos_.end();
        segura = it != arquivos_.end() && it->second.segura;
    }
    // Called without the mutex, which Segura takes itself and which the test needs for Soltar.
    if (segura && !Segura(req)) {
        resp.derrubarConexao = true;  // nobody waits for the answer any more
        return resp;
    }
    std::lock_guard<std::mutex> l(mutex_);
    if (req.path.rfind(kHash, 0) == 0) {
        // Looked up again because the file may have been replaced or removed during the hold; a
        // removed one gives 404.
        auto it = arquivos_.find(req.path.substr(kHash.size()));
        if (it == arquivos_.end()) return resp;
        const Arquivo& a = it->second;
        resp.status = a.statusHash;
        resp.contentType = "application/json";
        // A raw body wins over a given hash, and that over the SHA-1 of conteudo. The sum ignores
        // conteudoServido, so setting that field makes the download differ from its announced
        // hash.
        resp.body = a.corpoHash ? *a.corpoHash : "{\"hash\": \"" + (a.hash ? *a.hash : Sha1Hex(a.conteudo)) + "\"}";
        return resp;
    }
    if (req.path.rfind(kDownload, 0) == 0) {
        auto it = arquivos_.find(req.path.substr(kDownload.size()));
        if (it == arquivos_.end()) return resp;
        const Arquivo& a = it->second;
        resp.status = a.statusDownload;
        resp.contentType = "application/octet-stream";
        resp.body = a.conteudoServido ? *a.conteudoServido : a.conteudo;
        return resp;
    }
    return resp;
}

}  // namespace kovr_fakes
