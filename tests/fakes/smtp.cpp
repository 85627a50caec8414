/*
 * Starts a Python mail server as a child process and works with it through files in one folder and
 * through signals. The constructor blocks until the server's port file appears, so a finished
 * object has a port to connect to. Messages are then found in the folder as .eml files with a
 * .json companion, and Mensagens reads them all anew on each call, running a second script per
 * message. Holding messages goes by marker files, letting them go by SIGUSR1. The destructor ends
 * the child but leaves the folder.
 */
#include "tests/fakes/smtp.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "platform/Process.h"

extern char** environ;

namespace kovr_fakes {

namespace fs = std::filesystem;

namespace {

const std::string kPython = "/usr/bin/python3";  // Debian's, where python3-aiosmtpd lives

std::string Ler(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace

SmtpFake::SmtpFake(const std::string& pastaPki, const std::string& pasta, Modo modo, const std::string& usuario,
                   const std::string& senha, const std::string& mecanismos)
    : pasta_(pasta) {
    // An old "porta" file would end the wait below at once with a dead port, and old .eml files
    // would show up in Mensagens, so whatever the folder held is deleted.
    fs::remove_all(pasta_);
    fs::create_directories(pasta_);
    const std::string arquivoPorta = pasta_ + "/porta";
    const char* nomeModo = modo == Modo::SSL ? "ssl" : modo == Modo::STARTTLS ? "starttls" : "sem-tls";
    std::vector<std::string> args = {kPython,           std::string(KOVR_FAKES_DIR) + "/smtp_servidor.py",
                                     "--pasta",         pasta_,
                                     "--cert",          pastaPki + "/servidor.pem",
                                     "--chave",         pastaPki + "/servidor.key",
                                     "--modo",          nomeModo,
                                     "--usuario",       usuario,
                                     "--senha",         senha,
                                     "--mecanismos",    mecanismos,
                                     "--arquivo-porta", arquivoPorta};
    // posix_spawn takes mutable char pointers closed by a null one. They point into the strings of
    // args, which must stay unchanged until the spawn is done.
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawn(&pid_, kPython.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("SmtpFake: não foi possível iniciar o aiosmtpd");
    // As long as the server lives: a busy machine only makes Python slower to start. Only a
    // server stuck for good fails.
    const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    while (!fs::exists(arquivoPorta)) {
        int estado = 0;
        // With WNOHANG, waitpid gives 0 while the child runs and its pid once it has ended. That
        // call also reaps it, so the number no longer belongs to this object.
        if (waitpid(pid_, &estado, WNOHANG) == pid_) {
            pid_ = -1;
            throw std::runtime_error("SmtpFake: o aiosmtpd terminou ao iniciar");
        }
        if (std::chrono::steady_clock::now() > limite)
            throw std::runtime_error("SmtpFake: o aiosmtpd não abriu a porta");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    porta_ = std::stoi(Ler(arquivoPorta));
}

SmtpFake::~SmtpFake() {
    // kill with -1 would signal every process the user may signal, and with 0 the whole process
    // group.
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int estado = 0;
    // Polls for up to 5 seconds so the server can end by itself. SIGKILL cannot be ignored, so the
    // blocking wait after it returns, and no zombie is left.
    while (waitpid(pid_, &estado, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > limite) {
            kill(pid_, SIGKILL);
            waitpid(pid_, &estado, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

void SmtpFake::Segurar() { std::ofstream(fs::path(pasta_) / "segurar").put('1'); }

bool SmtpFake::EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) const {
    // The server is another process: it tells by a file, looked for until it is there.
    const auto fim = std::chrono::steady_clock::now() + limite;
    const fs::path marca = fs::path(pasta_) / ("segurado." + std::to_string(n));
    while (!fs::exists(marca)) {
        // The marker is looked for before the clock, so even a zero limit looks once.
        if (std::chrono::steady_clock::now() > fim) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void SmtpFake::Soltar() {
    if (pid_ > 0) kill(pid_, SIGUSR1);
}

std::vector<MensagemRecebida> SmtpFake::Mensagens() const {
    std::vector<fs::path> emls;
    for (const auto& e : fs::directory_iterator(pasta_))
        if (e.path().extension() == ".eml") emls.push_back(e.path());
    // Directory order is unspecified. Sorting is by name as text, so "10.eml" would come before
    // "2.eml".
    std::sort(emls.begin(), emls.end());
    std::vector<MensagemRecebida> r;
    for (const auto& eml : emls) {
        MensagemRecebida m;
        m.bruta = Ler(eml);
        // The envelope is in the file of the same name: "a.eml" goes with "a.json".
        auto env = nlohmann::json::parse(Ler(fs::path(eml).replace_extension(".json")));
        m.de = env.value("de", "");
        for (const auto& p : env["para"]) m.para.push_back(p.get<std::string>());
        // The parser runs as a process of its own for each message. Its time limit is 60 s plus 10
        // s per whole MiB: 25 MiB gives 310 s.
        platform::ProcessRequest req;
        req.programa = kPython;
        req.argumentos = {std::string(KOVR_FAKES_DIR) + "/smtp_ler.py", eml.string()};
        // Python's parser takes time in proportion to the message (25 MB attachments included).
        req.timeoutMs = static_cast<int>(60000 + m.bruta.size() / (1024 * 1024) * 10000);
        const auto saida = platform::RunProcess(req);
        if (saida.codigoSaida != 0) throw std::runtime_error("smtp_ler.py: " + saida.saida);
        auto j = nlohmann::json::parse(saida.saida);
        // An absent header comes as null and becomes "", so temCc and temReplyTo are what tell it
        // from an empty one.
        auto texto = [&](const char* k) { return j[k].is_null() ? std::string() : j[k].get<std::string>(); };
        m.from = texto("from");
        m.to = texto("to");
        m.cc = texto("cc");
        m.temCc = !j["cc"].is_null();
        m.replyTo = texto("reply_to");
        m.temReplyTo = !j["reply_to"].is_null();
        m.subject = texto("subject");
        m.date = texto("date");
        m.messageId = texto("message_id");
        m.mime = texto("mime");
        m.corpo = texto("corpo");
        for (const auto& a : j["anexos"])
            m.anexos.push_back({a["nome"].is_null() ? "" : a["nome"].get<std::string>(), a["sha256"], a["tipo"]});
        for (const auto& d : j["defeitos"]) m.defeitos.push_back(d);
        for (const auto& e : j["from_enderecos"]) m.enderecosFrom.emplace_back(e[0], e[1]);
        for (const auto& e : j["from_getaddresses"]) m.enderecosFromAntigo.emplace_back(e[0], e[1]);
        r.push_back(std::move(m));
    }
    return r;
}

}  // namespace kovr_fakes
