// HTTPS with the company's certificate against a local server on 127.0.0.1.
#include <gtest/gtest.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509_vfy.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "dfe/FscDFeHttpCurl.h"
#include "dfe/FscDFeSSL.h"
#include "apoio_dfe.h"
#include "platform/AppFolder.h"
#include "platform/AutoridadesTLS.h"
#include "platform/ConexaoCurl.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "tests/fakes/https_server.h"

using namespace dfe;
using dfe_test::Pki;
using kovr_fakes::HttpsRequest;
using kovr_fakes::HttpsResponse;
using kovr_fakes::HttpsServer;

namespace {

kovr_fakes::HttpsServerConfig Servidor(const std::string& nome, bool exigeCliente = true) {
    return {Pki(nome + ".pem"), Pki(nome + ".key"), exigeCliente ? Pki("ca.pem") : std::string()};
}

// One POST from a facade of its own with the company's certificate (or the one of `pfx`),
// trusting `arquivoCA`: the internal error code and the exception text ("" when none).
std::pair<int, std::string> PostarConfiando(const std::string& arquivoCA, const std::string& url,
                                            const std::string& pfx = "empresa.pfx",
                                            const std::string& metodo = "POST") {
    TDFeSSL s;
    dfe_test::ConfigurarA1(s, pfx);
    s.ArquivoCA = arquivoCA;
    s.CarregarCertificado();
    auto& http = s.SSLHttpClass();
    http.Clear();
    if (metodo != "GET") http.DataReq = "x";
    std::string msg;
    try {
        http.ExecutarMetodo(metodo, url);
    } catch (const EFscDFeException& e) {
        msg = e.what();
    }
    return {http.InternalErrorCode, msg};
}

class Https : public ::testing::Test {
  protected:
    void SetUp() override {
        dfe_test::ConfigurarA1(ssl);
        ssl.ArquivoCA = Pki("ca.pem");
        ssl.CarregarCertificado();
    }
    // Posts and returns the exception text ("" when none).
    std::string Enviar(const std::string& url, const std::string& corpo = "x",
                       const std::vector<std::string>& cabecalhos = {}) {
        auto& http = ssl.SSLHttpClass();
        http.Clear();
        http.HeaderReq = cabecalhos;
        http.DataReq = corpo;
        http.MimeType = "application/json";
        try {
            http.ExecutarMetodo("POST", url);
        } catch (const EFscDFeException& e) {
            return e.what();
        }
        return {};
    }
    TDFeSSL ssl;
};

TEST_F(Https, CertificadoDoClienteApresentadoEAceito) {
    HttpsServer srv(Servidor("servidor"), [](const HttpsRequest&) {
        return HttpsResponse{201, std::string("resposta\0binaria", 16), "application/octet-stream", {{"X-Teste", "1"}}};
    });
    const std::string corpo("{\"dps\":\"\0\xff\"}", 13);
    auto& http = ssl.SSLHttpClass();
    ASSERT_EQ(Enviar(srv.Url("/nfse?x=1"), corpo, {"X-Extra: sim"}), "");
    EXPECT_EQ(http.HTTPResultCode, 201);
    EXPECT_EQ(http.InternalErrorCode, 0);
    EXPECT_EQ(http.DataResp, std::string("resposta\0binaria", 16));
    bool viuCabecalho = false;
    for (const auto& l : http.HeaderResp) viuCabecalho |= platform::StartsWithIgnoreCase(l, "X-Teste: 1");
    EXPECT_TRUE(viuCabecalho);

    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), 1u);
    const HttpsRequest& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/nfse?x=1");
    EXPECT_EQ(r.body, corpo);
    EXPECT_NE(r.clientSubject.find("CN=EMPRESA TESTE LTDA:00000000000000"), std::string::npos) << r.clientSubject;
    EXPECT_EQ(r.Header("Content-Type"), "application/json");
    EXPECT_EQ(r.Header("User-Agent"), "Synapse OpenSSL Fsc/1.0");
    EXPECT_EQ(r.Header("X-Extra"), "sim");
    EXPECT_EQ(r.Header("Host"), "127.0.0.1");
    EXPECT_FALSE(r.HasHeader("SOAPAction"));
}

// The client certificate comes from the key the crypto back-end holds, or else from the
// PKCS#12 bytes read for the connection itself; a wrong password there fails the request.
TEST_F(Https, OrigensDoCertificadoDoCliente) {
    struct Caso {
        const char* nome;
        bool carregado;     // loaded by the crypto back-end before the request
        bool descarregado;  // and unloaded again before it
        std::string senha;
        const char* erro;  // "" for a request that goes through
    };
    const Caso casos[] = {
        {"carregado", true, false, dfe_test::kSenha, ""},
        {"bytes sem carregar", false, false, dfe_test::kSenha, ""},
        {"descarregado depois", true, true, dfe_test::kSenha, ""},
        {"senha errada sem carregar", false, false, "errada", "Erro ao ler o Certificado para a conexão: "},
    };
    HttpsServer srv(Servidor("servidor"));
    const std::string pfx = dfe_test::LerArquivo(Pki("empresa.pfx"));
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        TDFeSSL s;
        dfe_test::ConfigurarA1(s);
        s.ArquivoCA = Pki("ca.pem");
        s.SetDadosPFX(pfx);
        s.SetSenha(c.senha);
        if (c.carregado) s.CarregarCertificado();
        if (c.descarregado) s.DescarregarCertificado();
        const std::size_t antes = srv.Requests().size();
        for (int vez = 0; vez < 2; ++vez) {
            auto& http = s.SSLHttpClass();
            http.Clear();
            http.DataReq = "x";
            std::string msg;
            try {
                http.ExecutarMetodo("POST", srv.Url("/nfse"));
            } catch (const EFscDFeException& e) {
                msg = e.what();
            }
            if (*c.erro == '\0') {
                EXPECT_EQ(msg, "");
            } else {
                EXPECT_NE(msg.find(c.erro), std::string::npos) << msg;
                EXPECT_NE(msg.find("mac verify failure"), std::string::npos) << msg;
            }
        }
        const auto reqs = srv.Requests();
        if (*c.erro != '\0') {
            EXPECT_EQ(reqs.size(), antes);
            continue;
        }
        ASSERT_EQ(reqs.size(), antes + 2);
        for (std::size_t i = antes; i < reqs.size(); ++i)
            EXPECT_NE(reqs[i].clientSubject.find("CN=EMPRESA TESTE LTDA:00000000000000"), std::string::npos)
                << reqs[i].clientSubject;
    }
}

// A fresh facade per call, as each new component makes it, on one certificate file: the
// server sees the certificate the file holds at each call, and a wrong password sends nothing,
// also after the same file opened with the right one.
TEST_F(Https, CadaChamadaApresentaOCertificadoDoArquivoAtual) {
    HttpsServer srv(Servidor("servidor"));
    dfe_test::PastaTemp pasta;
    const std::string arquivo = pasta / "certificado.pfx";
    struct Chamada {
        const char* nome;
        const char* pfx;  // copied over the file before the call; nullptr keeps it
        std::string senha;
        const char* titular;  // in the subject the server saw; nullptr when nothing may be sent
    };
    const Chamada chamadas[] = {
        {"empresa", "empresa.pfx", dfe_test::kSenha, "CN=EMPRESA TESTE LTDA:00000000000000"},
        {"senha errada depois da certa", nullptr, "errada", nullptr},
        {"arquivo trocado", "pessoa.pfx", dfe_test::kSenha, "CN=FULANO DE TAL"},
        {"de volta", "empresa.pfx", dfe_test::kSenha, "CN=EMPRESA TESTE LTDA:00000000000000"},
        {"senha errada outra vez", nullptr, "outra", nullptr},
    };
    for (const Chamada& c : chamadas) {
        SCOPED_TRACE(c.nome);
        if (c.pfx != nullptr) dfe_test::GravarArquivo(arquivo, dfe_test::LerArquivo(Pki(c.pfx)));
        TDFeSSL s;
        dfe_test::ConfigurarA1(s);
        s.ArquivoCA = Pki("ca.pem");
        s.SetArquivoPFX(arquivo);
        s.SetSenha(c.senha);
        const std::size_t antes = srv.Requests().size();
        std::string msg;
        try {
            s.CarregarCertificado();
            auto& http = s.SSLHttpClass();
            http.Clear();
            http.DataReq = "x";
            http.ExecutarMetodo("POST", srv.Url("/nfse"));
        } catch (const EFscDFeException& e) {
            msg = e.what();
        }
        const auto reqs = srv.Requests();
        if (c.titular == nullptr) {
            EXPECT_NE(msg.find("Provavelmente a senha está errada"), std::string::npos) << msg;
            EXPECT_EQ(reqs.size(), antes);
            continue;
        }
        EXPECT_EQ(msg, "");
        ASSERT_EQ(reqs.size(), antes + 1);
        EXPECT_NE(reqs.back().clientSubject.find(c.titular), std::string::npos) << reqs.back().clientSubject;
    }
}

TEST_F(Https, SoapActionEntreAspas) {
    HttpsServer srv(Servidor("servidor"));
    auto& http = ssl.SSLHttpClass();
    http.Clear();
    http.SoapAction = "urn:Enviar";
    http.ExecutarMetodo("POST", srv.Url());
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].Header("SOAPAction"), "\"urn:Enviar\"");
}

TEST_F(Https, Erro500ComCorpoVoltaComoDado) {
    HttpsServer srv(Servidor("servidor"), [](const HttpsRequest&) {
        return HttpsResponse{500, "{\"erro\":\"falhou\"}", "application/json", {}};
    });
    EXPECT_EQ(Enviar(srv.Url("/nfse")), "");
    EXPECT_EQ(ssl.SSLHttpClass().HTTPResultCode, 500);
    EXPECT_EQ(ssl.SSLHttpClass().DataResp, "{\"erro\":\"falhou\"}");
}

void ConfereTresLinhas(const std::string& msg, const std::string& url) {
    const auto linhas = platform::SplitLines(msg);
    ASSERT_GE(linhas.size(), 4u) << msg;
    EXPECT_EQ(linhas[0].rfind("Erro Interno: ", 0), 0u) << msg;
    EXPECT_NE(linhas[0], "Erro Interno: 0");
    EXPECT_EQ(linhas[1], "Erro HTTP: 0");
    EXPECT_EQ(linhas[2], "URL: " + url);
    EXPECT_FALSE(linhas[3].empty());
    EXPECT_NE(msg.find("\r\nErro HTTP: 0\r\nURL: "), std::string::npos);
}

TEST_F(Https, ServidorComOutroNomeERecusado) {
    HttpsServer srv(Servidor("outro-host"));
    const std::string url = srv.Url("/nfse");
    const std::string msg = Enviar(url);
    ConfereTresLinhas(msg, url);
    EXPECT_TRUE(srv.Requests().empty());
}

TEST_F(Https, ServidorForaDoArquivoDeCAsERecusado) {
    HttpsServer srv(Servidor("desconhecido"));
    const std::string url = srv.Url("/nfse");
    ConfereTresLinhas(Enviar(url), url);
    EXPECT_TRUE(srv.Requests().empty());
}

// A fresh facade per call, as each new component makes it: a later call to the same server
// with the same certificate and authorities resumes the TLS session; another certificate or
// other authorities never resume one made under the first (the server sees the certificate of
// each call), and a server the call must refuse is refused although sessions are at hand.
TEST_F(Https, SessaoTLSRetomadaSoComOMesmoCertificadoEAutoridades) {
    // Servers that close each connection after their reply: every call makes a new one.
    auto fecha = [](const HttpsRequest&) {
        HttpsResponse r;
        r.body = "ok";
        r.headers = {{"Connection", "close"}};
        return r;
    };
    HttpsServer srv(Servidor("servidor"), fecha);
    HttpsServer outroNome(Servidor("outro-host"), fecha);
    HttpsServer desconhecido(Servidor("desconhecido"), fecha);
    dfe_test::PastaTemp pasta;
    const std::string asDuas = pasta / "as-duas.pem";
    dfe_test::GravarArquivo(asDuas, dfe_test::LerArquivo(Pki("ca2.pem")) + dfe_test::LerArquivo(Pki("ca.pem")));
    const char* empresa = "CN=EMPRESA TESTE LTDA:00000000000000";
    const char* pessoa = "CN=FULANO DE TAL";
    struct Chamada {
        const char* nome;
        const HttpsServer* servidor;
        const char* pfx;
        std::string arquivoCA;
        const char* titular;  // in the subject the server saw; nullptr for a refused call
        bool retomada;
    };
    const Chamada chamadas[] = {
        {"primeira", &srv, "empresa.pfx", Pki("ca.pem"), empresa, false},
        {"segunda retoma", &srv, "empresa.pfx", Pki("ca.pem"), empresa, true},
        {"outro certificado", &srv, "pessoa.pfx", Pki("ca.pem"), pessoa, false},
        {"outro certificado retoma a sua", &srv, "pessoa.pfx", Pki("ca.pem"), pessoa, true},
        {"o primeiro outra vez", &srv, "empresa.pfx", Pki("ca.pem"), empresa, true},
        {"autoridades sem a do servidor", &srv, "empresa.pfx", Pki("ca2.pem"), nullptr, false},
        {"outras autoridades que o aceitam", &srv, "empresa.pfx", asDuas, empresa, false},
        {"servidor com outro nome", &outroNome, "empresa.pfx", Pki("ca.pem"), nullptr, false},
        {"servidor de autoridade desconhecida", &desconhecido, "empresa.pfx", Pki("ca.pem"), nullptr, false},
        {"de volta ao servidor", &srv, "empresa.pfx", Pki("ca.pem"), empresa, true},
    };
    for (const Chamada& c : chamadas) {
        SCOPED_TRACE(c.nome);
        TDFeSSL s;
        dfe_test::ConfigurarA1(s, c.pfx);
        s.ArquivoCA = c.arquivoCA;
        s.CarregarCertificado();
        const std::size_t antes = c.servidor->Requests().size();
        auto& http = s.SSLHttpClass();
        http.Clear();
        http.DataReq = "x";
        const std::string url = c.servidor->Url("/nfse");
        std::string msg;
        try {
            http.ExecutarMetodo("POST", url);
        } catch (const EFscDFeException& e) {
            msg = e.what();
        }
        const auto reqs = c.servidor->Requests();
        if (c.titular == nullptr) {
            ConfereTresLinhas(msg, url);
            EXPECT_EQ(reqs.size(), antes);
            continue;
        }
        EXPECT_EQ(msg, "");
        ASSERT_EQ(reqs.size(), antes + 1);
        EXPECT_NE(reqs.back().clientSubject.find(c.titular), std::string::npos) << reqs.back().clientSubject;
        EXPECT_EQ(reqs.back().sessionResumed, c.retomada);
    }
}

// A server that keeps its connections open gets the next call of the same certificate and
// authorities on the connection the last one left, with no new handshake; a call under another
// certificate, another authorities file or the same file with other authorities in it goes on
// a connection of its own.
TEST_F(Https, ConexaoGuardadaSoComOMesmoCertificadoEAutoridades) {
    HttpsServer srv(Servidor("servidor"));
    dfe_test::PastaTemp pasta;
    const std::string copia = pasta / "copia.pem", asDuas = pasta / "as-duas.pem";
    dfe_test::GravarArquivo(copia, dfe_test::LerArquivo(Pki("ca.pem")));
    dfe_test::GravarArquivo(asDuas, dfe_test::LerArquivo(Pki("ca2.pem")) + dfe_test::LerArquivo(Pki("ca.pem")));
    struct Chamada {
        const char* nome;
        const char* pfx;
        std::string arquivoCA;
        int conexao;  // of the server's numbering
    };
    const Chamada chamadas[] = {
        {"primeira", "empresa.pfx", Pki("ca.pem"), 1},
        {"segunda na mesma", "empresa.pfx", Pki("ca.pem"), 1},
        {"outro certificado", "pessoa.pfx", Pki("ca.pem"), 2},
        {"o primeiro na sua", "empresa.pfx", Pki("ca.pem"), 1},
        {"o outro na sua", "pessoa.pfx", Pki("ca.pem"), 2},
        {"outro arquivo de autoridades", "empresa.pfx", copia, 3},
        {"o mesmo arquivo outra vez", "empresa.pfx", copia, 3},
        {"o arquivo com outras autoridades", "empresa.pfx", copia, 4},
    };
    for (const Chamada& c : chamadas) {
        SCOPED_TRACE(c.nome);
        if (std::string(c.nome) == "o arquivo com outras autoridades")
            dfe_test::GravarArquivo(copia, dfe_test::LerArquivo(asDuas));
        // A query may ride a kept connection; a POST, which changes something at the service,
        // never does (see below).
        EXPECT_EQ(PostarConfiando(c.arquivoCA, srv.Url("/nfse"), c.pfx, "GET").second, "");
        const auto reqs = srv.Requests();
        ASSERT_FALSE(reqs.empty());
        EXPECT_EQ(reqs.back().connection, c.conexao);
        EXPECT_NE(reqs.back().clientSubject.find(std::string(c.pfx) == "pessoa.pfx" ? "CN=FULANO DE TAL"
                                                                                     : "CN=EMPRESA TESTE LTDA"),
                  std::string::npos)
            << reqs.back().clientSubject;
    }
    // A POST goes on a connection of its own even where a kept one would serve: if a kept
    // connection died before the answer, libcurl would send it again by itself.
    for (int i = 0; i < 2; ++i) {
        const int antes = srv.Requests().back().connection;
        EXPECT_EQ(PostarConfiando(copia, srv.Url("/nfse"), "empresa.pfx", "POST").second, "");
        EXPECT_GT(srv.Requests().back().connection, antes) << "POST numa conexão guardada";
    }
}

// Requests on several threads at once, two certificates taking turns: each goes through with
// its own certificate, whether it resumed a session or not.
TEST_F(Https, SessoesTLSEmVariasThreads) {
    HttpsServer srv(Servidor("servidor"));
    constexpr int kThreads = 4, kPorThread = 5;
    std::vector<std::string> erros(kThreads * kPorThread);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPorThread; ++i) {
                TDFeSSL s;
                dfe_test::ConfigurarA1(s, (t + i) % 2 == 0 ? "empresa.pfx" : "pessoa.pfx");
                s.ArquivoCA = Pki("ca.pem");
                auto& http = s.SSLHttpClass();
                try {
                    s.CarregarCertificado();
                    http.Clear();
                    http.DataReq = std::to_string(t) + "/" + std::to_string(i) + "/" + ((t + i) % 2 == 0 ? "E" : "P");
                    http.ExecutarMetodo("POST", srv.Url("/nfse"));
                } catch (const EFscDFeException& e) {
                    erros[t * kPorThread + i] = e.what();
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    for (const auto& e : erros) EXPECT_EQ(e, "");
    const auto reqs = srv.Requests();
    ASSERT_EQ(reqs.size(), static_cast<std::size_t>(kThreads * kPorThread));
    for (const auto& r : reqs) {
        SCOPED_TRACE(r.body);
        const bool empresa = !r.body.empty() && r.body.back() == 'E';
        EXPECT_NE(r.clientSubject.find(empresa ? "CN=EMPRESA TESTE LTDA:00000000000000" : "CN=FULANO DE TAL"),
                  std::string::npos)
            << r.clientSubject;
    }
}

// The authorities file is read at each call: replaced under the same name and modification
// time it is taken as it is now, and a file that is no PEM or is missing fails the call before
// anything is sent, with libcurl's own code; without a file the system's authorities do not
// know the test authority.
TEST_F(Https, ArquivoDeCAsLidoACadaChamada) {
    HttpsServer srv(Servidor("servidor"));
    const std::string url = srv.Url("/nfse");
    dfe_test::PastaTemp pasta;
    const std::string arquivo = pasta / "autoridades.pem";
    dfe_test::GravarArquivo(arquivo, dfe_test::LerArquivo(Pki("ca.pem")));
    const auto data = std::filesystem::last_write_time(arquivo);
    struct Chamada {
        const char* nome;
        std::string conteudo;  // written over the file before the call; "-" removes it
        std::string arquivoCA;
        int erroInterno;  // 0 for a request that goes through
    };
    const std::string outra = dfe_test::LerArquivo(Pki("ca2.pem"));
    const Chamada chamadas[] = {
        {"autoridade do servidor", "", arquivo, 0},
        {"trocado por outra autoridade", outra, arquivo, 60},
        {"de volta", dfe_test::LerArquivo(Pki("ca.pem")), arquivo, 0},
        {"as duas", outra + dfe_test::LerArquivo(Pki("ca.pem")), arquivo, 0},
        {"não é PEM", "isto não é um certificado\n", arquivo, 77},
        {"de volta outra vez", dfe_test::LerArquivo(Pki("ca.pem")), arquivo, 0},
        {"ausente", "-", arquivo, 77},
        {"sem arquivo: as do sistema", "", "", 60},
    };
    for (const Chamada& c : chamadas) {
        SCOPED_TRACE(c.nome);
        if (c.conteudo == "-") {
            std::filesystem::remove(arquivo);
        } else if (!c.conteudo.empty()) {
            dfe_test::GravarArquivo(arquivo, c.conteudo);
            std::filesystem::last_write_time(arquivo, data);
        }
        const std::size_t antes = srv.Requests().size();
        const auto [erro, msg] = PostarConfiando(c.arquivoCA, url);
        EXPECT_EQ(erro, c.erroInterno) << msg;
        if (c.erroInterno == 0) {
            EXPECT_EQ(msg, "");
            EXPECT_EQ(srv.Requests().size(), antes + 1);
        } else {
            ConfereTresLinhas(msg, url);
            EXPECT_EQ(msg.rfind("Erro Interno: " + std::to_string(c.erroInterno) + "\r\n", 0), 0u) << msg;
            EXPECT_EQ(srv.Requests().size(), antes);
        }
    }
}

// A file of authorities known from its last reading (an old file: its size and times are
// trusted to tell it) and then written over with another authority of the same size, its
// modification time put back: the next connection and the next signer check trust the new
// content, never the one remembered.
TEST_F(Https, ArquivoDeCAsAntigoReescritoComOMesmoTamanho) {
    HttpsServer srv(Servidor("servidor"));
    const std::string url = srv.Url("/nfse");
    dfe_test::PastaTemp pasta;
    const std::string arquivo = pasta / "autoridades.pem";
    std::string propria = dfe_test::LerArquivo(Pki("ca.pem")), outra = dfe_test::LerArquivo(Pki("ca2.pem"));
    const std::size_t tamanho = std::max(propria.size(), outra.size());
    propria.resize(tamanho, '\n');
    outra.resize(tamanho, '\n');
    dfe_test::GravarArquivo(arquivo, propria);
    const auto data = std::filesystem::last_write_time(arquivo);
    // Until its last change is old enough to be told by its times.
    for (;;) {
        struct stat st {};
        ASSERT_EQ(::stat(arquivo.c_str(), &st), 0);
        if (std::max(st.st_mtime, st.st_ctime) + 2 < std::time(nullptr)) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    auto postar = [&](int erroEsperado) {
        const auto [erro, msg] = PostarConfiando(arquivo, url);
        EXPECT_EQ(erro, erroEsperado) << msg;
    };
    // The server's certificate as a signer's chain: the authority file is the same cache.
    const std::string certificado = dfe_test::LerArquivo(Pki("servidor.pem"));
    auto assinante = [&] {
        X509_STORE* loja = platform::AutoridadesConfiaveis(arquivo);
        if (loja == nullptr) return false;
        BIO* bio = BIO_new_mem_buf(certificado.data(), static_cast<int>(certificado.size()));
        X509* cert = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
        BIO_free(bio);
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        const bool ok = cert && ctx && X509_STORE_CTX_init(ctx, loja, cert, nullptr) == 1 && X509_verify_cert(ctx) == 1;
        X509_STORE_CTX_free(ctx);
        X509_free(cert);
        X509_STORE_free(loja);
        return ok;
    };
    postar(0);
    EXPECT_TRUE(assinante());
    postar(0);

    dfe_test::GravarArquivo(arquivo, outra);
    std::filesystem::last_write_time(arquivo, data);
    postar(60);
    EXPECT_FALSE(assinante());

    dfe_test::GravarArquivo(arquivo, propria);
    std::filesystem::last_write_time(arquivo, data);
    EXPECT_TRUE(assinante());
    postar(0);
}

// The authorities of a file are found by their subject as OpenSSL finds them when it reads the
// whole file: for every authority of the system's bundle (some 150 certificates nobody here
// wrote, names in every encoding), the store asked for its subject gives exactly the
// certificates of the bundle with that subject, and a store built from the same file by
// OpenSSL itself gives the same; the same for a file that also holds a revocation list (read
// whole) and for the bundle beside a file of our own.
TEST(Autoridades, CadaAutoridadeAchadaPeloAssuntoComoOOpenSSLAcha) {
    const std::string sistema = "/etc/ssl/certs/ca-certificates.crt";
    if (!std::filesystem::exists(sistema)) GTEST_SKIP() << "sem " << sistema;
    auto certificados = [](const std::string& pem) {
        std::vector<X509*> r;
        BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
        while (X509* x = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) r.push_back(x);
        BIO_free(bio);
        ERR_clear_error();
        return r;
    };
    // The certificates of `loja` whose subject is that of `x`, as DER texts, in sorted order.
    auto doAssunto = [](X509_STORE* loja, X509* x) {
        std::vector<std::string> r;
        X509_STORE_CTX* ctx = X509_STORE_CTX_new();
        if (ctx && X509_STORE_CTX_init(ctx, loja, x, nullptr) == 1) {
            STACK_OF(X509)* achados = X509_STORE_CTX_get1_certs(ctx, X509_get_subject_name(x));
            for (int i = 0; achados && i < sk_X509_num(achados); ++i) {
                unsigned char* der = nullptr;
                const int n = i2d_X509(sk_X509_value(achados, i), &der);
                if (n > 0) r.emplace_back(reinterpret_cast<char*>(der), static_cast<std::size_t>(n));
                OPENSSL_free(der);
            }
            sk_X509_pop_free(achados, X509_free);
        }
        X509_STORE_CTX_free(ctx);
        std::sort(r.begin(), r.end());
        return r;
    };
    dfe_test::PastaTemp pasta;
    const std::string bundle = dfe_test::LerArquivo(sistema);
    const std::string propria = dfe_test::LerArquivo(Pki("ca.pem"));
    // A revocation list of the test authority, made with the openssl command.
    const std::string cnf = pasta / "ca.cnf";
    dfe_test::GravarArquivo(pasta / "index.txt", "");
    dfe_test::GravarArquivo(cnf, "[ca]\ndefault_ca=d\n[d]\ndatabase=" + (pasta / "index.txt") +
                                     "\ncrlnumber=" + (pasta / "crlnumber") + "\ndefault_md=sha256\ndefault_crl_days=30\n");
    dfe_test::GravarArquivo(pasta / "crlnumber", "01\n");
    const auto r = dfe_test::Rodar("openssl", {"ca", "-gencrl", "-config", cnf, "-keyfile", Pki("ca.key"), "-cert",
                                               Pki("ca.pem"), "-out", pasta / "lista.pem"});
    ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    const std::string lista = dfe_test::LerArquivo(pasta / "lista.pem");
    // The bundle's first half, whole certificates.
    std::size_t metade = 0;
    for (int i = 0; i < 60 && metade != std::string::npos; ++i) {
        metade = bundle.find("-----END CERTIFICATE-----", metade);
        if (metade != std::string::npos) metade += 26;
    }
    ASSERT_NE(metade, std::string::npos);
    const struct {
        const char* nome;
        std::vector<std::string> partes;  // the files, in order; the first is also read whole
    } casos[] = {
        {"o bundle do sistema", {bundle}},
        {"uma autoridade e sua lista de revogação", {propria + lista + bundle.substr(0, metade)}},
        {"o bundle ao lado de um arquivo próprio", {bundle, propria}},
    };
    int n = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::vector<std::string> arquivos;
        std::string tudo;
        for (const auto& parte : c.partes) {
            arquivos.push_back(pasta / ("autoridades" + std::to_string(n++) + ".pem"));
            dfe_test::GravarArquivo(arquivos.back(), parte);
            tudo += parte;
        }
        X509_STORE* nossa = arquivos.size() == 1 ? platform::AutoridadesConfiaveis(arquivos[0])
                                                 : platform::AutoridadesConfiaveis(arquivos, false, nullptr);
        ASSERT_NE(nossa, nullptr);
        X509_STORE* openssl = X509_STORE_new();
        for (const auto& a : arquivos) ASSERT_EQ(X509_STORE_load_locations(openssl, a.c_str(), nullptr), 1);
        const auto todos = certificados(tudo);
        ASSERT_GT(todos.size(), 0u);
        std::size_t conferidos = 0;
        for (X509* x : todos) {
            const auto esperados = doAssunto(openssl, x);
            ASSERT_FALSE(esperados.empty());
            char nome[256];
            EXPECT_EQ(doAssunto(nossa, x), esperados) << X509_NAME_oneline(X509_get_subject_name(x), nome, sizeof nome);
            ++conferidos;
        }
        EXPECT_EQ(conferidos, todos.size());
        for (X509* x : todos) X509_free(x);
        X509_STORE_free(openssl);
        X509_STORE_free(nossa);
    }
}

// A server whose certificate comes from an intermediate authority and who sends only its own
// certificate: an authorities file holding the intermediate alone is enough (it is trusted as
// an anchor, as libcurl does by default), the root alone is not.
TEST_F(Https, AutoridadeIntermediariaNoArquivo) {
    dfe_test::PastaTemp pasta;
    auto openssl = [&](std::vector<std::string> args) {
        const auto r = dfe_test::Rodar("openssl", std::move(args));
        ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    };
    dfe_test::GravarArquivo(pasta / "inter.ext",
                            "basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
    dfe_test::GravarArquivo(pasta / "folha.ext",
                            "basicConstraints=critical,CA:FALSE\nextendedKeyUsage=serverAuth\n"
                            "subjectAltName=DNS:localhost,IP:127.0.0.1\n");
    openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", pasta / "inter.key", "-out",
             pasta / "inter.csr", "-subj", "/CN=Intermediaria de Teste"});
    openssl({"x509", "-req", "-in", pasta / "inter.csr", "-CA", Pki("ca.pem"), "-CAkey", Pki("ca.key"), "-set_serial",
             "7001", "-days", "30", "-extfile", pasta / "inter.ext", "-out", pasta / "inter.pem"});
    openssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", pasta / "folha.key", "-out",
             pasta / "folha.csr", "-subj", "/CN=localhost"});
    openssl({"x509", "-req", "-in", pasta / "folha.csr", "-CA", pasta / "inter.pem", "-CAkey", pasta / "inter.key",
             "-set_serial", "7002", "-days", "30", "-extfile", pasta / "folha.ext", "-out", pasta / "folha.pem"});
    if (HasFatalFailure()) return;
    HttpsServer srv({pasta / "folha.pem", pasta / "folha.key", Pki("ca.pem")});
    const std::string raiz = dfe_test::LerArquivo(Pki("ca.pem"));
    const std::string inter = dfe_test::LerArquivo(pasta / "inter.pem");
    const struct {
        const char* nome;
        std::string pem;
        int erroInterno;
    } casos[] = {{"só a intermediária", inter, 0}, {"só a raiz", raiz, 60}, {"as duas", raiz + inter, 0}};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        dfe_test::GravarArquivo(pasta / "autoridades.pem", c.pem);
        ssl.ArquivoCA = pasta / "autoridades.pem";
        const std::string msg = Enviar(srv.Url("/nfse"));
        EXPECT_EQ(ssl.SSLHttpClass().InternalErrorCode, c.erroInterno) << msg;
    }
}

TEST_F(Https, PortaFechada) {
    const std::string url = "https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort()) + "/nfse";
    const std::string msg = Enviar(url);
    ConfereTresLinhas(msg, url);
    EXPECT_EQ(msg.rfind("Erro Interno: 7\r\n", 0), 0u) << msg;  // could not connect
    EXPECT_EQ(ssl.SSLHttpClass().InternalErrorCode, 7);
}

// libcurl is opened at the first request: where it cannot be (here a broken file found before
// the system's), the request fails before anything leaves and its message names the library.
// The child is this test program with the broken library on its path.
// This test program run again with only `teste` (a case that runs only in such a child) and the
// variables given added to its environment.
platform::ProcessResult RodaNoFilho(const std::string& teste,
                                    std::vector<std::pair<std::string, std::string>> ambiente) {
    platform::ProcessRequest req;
    req.programa = std::filesystem::read_symlink("/proc/self/exe").string();
    req.argumentos = {"--gtest_filter=" + teste};
    req.ambiente = std::move(ambiente);
    return platform::RunProcess(req);
}

TEST(SemLibcurl, NadaSaiEOMotivoEDito) {
    const char* url = std::getenv("KOVR_SEM_CURL_URL");
    if (url == nullptr) GTEST_SKIP() << "só no processo filho";
    const auto [codigo, msg] = PostarConfiando(Pki("ca.pem"), url);
    EXPECT_NE(msg.find("Não foi possível iniciar o cliente HTTP: Não foi possível carregar a biblioteca libcurl.so.4"),
              std::string::npos)
        << msg;
    EXPECT_NE(msg.find("/libcurl.so.4: "), std::string::npos) << msg;  // the loader names the broken file
}

TEST_F(Https, SemLibcurlNadaSaiEOMotivoEDito) {
    HttpsServer servidor(Servidor("servidor"));
    std::string pasta = (std::filesystem::temp_directory_path() / "kovr-sem-curl-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pasta.data()), nullptr);
    { std::ofstream(pasta + "/libcurl.so.4") << "não é uma biblioteca"; }
    const char* caminho = std::getenv("LD_LIBRARY_PATH");
    const auto r = RodaNoFilho(
        "SemLibcurl.NadaSaiEOMotivoEDito",
        {{"KOVR_SEM_CURL_URL", servidor.Url("/nfse")},
         {"LD_LIBRARY_PATH", pasta + (caminho && *caminho ? std::string(":") + caminho : "")}});
    std::filesystem::remove_all(pasta);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    EXPECT_NE(r.saida.find("[  PASSED  ] 1 test"), std::string::npos) << r.saida;
    EXPECT_TRUE(servidor.Requests().empty());
}

// The program changes its environment only under platform::MutexAmbiente; libcurl is opened in
// whatever thread asks first, and the libraries under it read the environment as they start.
TEST(AmbienteMudando, CurlAbreSemQueda) {
    if (std::getenv("KOVR_AMBIENTE_MUDANDO") == nullptr) GTEST_SKIP() << "só no processo filho";
    std::atomic<bool> aberta{false};
    std::thread escritor([&] {
        for (unsigned i = 0; !aberta.load(); ++i) {
            const std::string nome = "KOVR_MUDA_" + std::to_string(i % 64);
            std::lock_guard<std::mutex> l(platform::MutexAmbiente());
            if (i % 128 < 64)
                ::setenv(nome.c_str(), "1", 1);  // new names: glibc grows the variables' array
            else
                ::unsetenv(nome.c_str());
        }
    });
    const std::string motivo = platform::MotivoCurlIndisponivel();
    aberta = true;
    escritor.join();
    EXPECT_EQ(motivo, "");
}

TEST(CurlSobDemanda, AbertoComOAmbienteMudando) {
    for (int vez = 0; vez < 4; ++vez) {
        const auto r = RodaNoFilho("AmbienteMudando.CurlAbreSemQueda", {{"KOVR_AMBIENTE_MUDANDO", "1"}});
        ASSERT_EQ(r.codigoSaida, 0) << r.saida;
        ASSERT_NE(r.saida.find("[  PASSED  ] 1 test"), std::string::npos) << r.saida;
    }
}

TEST_F(Https, SemCertificadoDoClienteQuandoDesligado) {
    ssl.UseCertificateHTTP = false;
    {
        HttpsServer srv(Servidor("servidor", false));
        EXPECT_EQ(Enviar(srv.Url()), "");
        ASSERT_EQ(srv.Requests().size(), 1u);
        EXPECT_EQ(srv.Requests()[0].clientSubject, "");
    }
    HttpsServer exige(Servidor("servidor"));
    const std::string url = exige.Url();
    ConfereTresLinhas(Enviar(url), url);
    EXPECT_TRUE(exige.Requests().empty());
}

TEST_F(Https, ProxyDoAmbienteIgnorado) {
    HttpsServer srv(Servidor("servidor"));
    const std::string proxy = "http://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort());
    ::setenv("https_proxy", proxy.c_str(), 1);
    ::setenv("HTTPS_PROXY", proxy.c_str(), 1);
    ::setenv("ALL_PROXY", proxy.c_str(), 1);
    const std::string msg = Enviar(srv.Url());
    ::unsetenv("https_proxy");
    ::unsetenv("HTTPS_PROXY");
    ::unsetenv("ALL_PROXY");
    EXPECT_EQ(msg, "");
    EXPECT_EQ(srv.Requests().size(), 1u);
}

TEST_F(Https, VersaoNaoOferecida) {
    ssl.SSLType = TSSLType::LT_SSLv3;
    const std::string msg = Enviar("https://127.0.0.1:1/");
    EXPECT_NE(msg.find(", não suporta LT_SSLv3"), std::string::npos) << msg;
    EXPECT_EQ(msg.rfind("OpenSSL 3", 0), 0u) << msg;
}

TEST_F(Https, LerConteudoURL) {
    HttpsServer srv(Servidor("servidor"), [](const HttpsRequest& r) {
        return HttpsResponse{r.method == "GET" ? 200 : 405, "conteudo", "text/plain", {}};
    });
    EXPECT_EQ(ssl.LerConteudoURL(srv.Url("/arquivo")), "conteudo");
    EXPECT_EQ(ssl.SSLHttpClass().HTTPResultCode, 200);
}

// The certificate fetched from a URL, with its cache file.
class CertificadoPorURL : public ::testing::Test {
  protected:
    void SetUp() override {
        ssl.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
        ssl.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
        ssl.ArquivoCA = Pki("ca.pem");
        ssl.SetSenha(dfe_test::kSenha);
    }
    std::string Carregar(const std::string& url, const std::string& cache) {
        ssl.SetURLPFX(url);
        ssl.SetArquivoPFX(cache);
        try {
            ssl.CarregarCertificado();
        } catch (const EFscDFeException& e) {
            return e.what();
        }
        return {};
    }
    TDFeSSL ssl;
    dfe_test::PastaTemp tmp;
};

TEST_F(CertificadoPorURL, BaixaEGuardaNoCache) {
    const std::string pfx = dfe_test::LerArquivo(Pki("empresa.pfx"));
    HttpsServer srv(Servidor("servidor", false), [&](const HttpsRequest&) {
        return HttpsResponse{200, pfx, "application/x-pkcs12", {}};
    });
    EXPECT_EQ(Carregar(srv.Url("/cert.pfx"), tmp / "cache.pfx"), "");
    EXPECT_EQ(ssl.CertCNPJ(), "11222333000181");
    EXPECT_TRUE(ssl.UseCertificateHTTP);  // turned back on after the download
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].clientSubject, "");
    EXPECT_EQ(dfe_test::LerArquivo(tmp / "cache.pfx"), pfx);

    // With years of validity left the cache is used: nothing is downloaded.
    TDFeSSL outro;
    outro.SetSSLCryptLib(TSSLCryptLib::cryOpenSSL);
    outro.SetSSLHttpLib(TSSLHttpLib::httpOpenSSL);
    outro.SetSenha(dfe_test::kSenha);
    outro.SetURLPFX(srv.Url("/cert.pfx"));
    outro.SetArquivoPFX(tmp / "cache.pfx");
    outro.CarregarCertificado();
    EXPECT_EQ(outro.CertCNPJ(), "11222333000181");
    EXPECT_EQ(srv.Requests().size(), 1u);
}

TEST_F(CertificadoPorURL, Falhas) {
    struct Caso {
        int status;
        std::string corpo, inicio;
    };
    const std::vector<Caso> casos = {{404, "nada", "Http erro 404, baixando Certificado de "},
                                     {200, "", "Certificado obtido de "},
                                     {200, "não é um pfx", "Certificado obtido de "}};
    for (const auto& c : casos) {
        HttpsServer srv(Servidor("servidor", false), [&](const HttpsRequest&) {
            return HttpsResponse{c.status, c.corpo, "text/plain", {}};
        });
        const std::string url = srv.Url("/cert.pfx");
        const std::string msg = Carregar(url, tmp / "c.pfx");
        EXPECT_EQ(msg.rfind(c.inicio + url, 0), 0u) << msg;
        EXPECT_FALSE(ssl.CertificadoCarregado());
        EXPECT_FALSE(std::filesystem::exists(tmp / "c.pfx"));
    }
}

}  // namespace
