// The store's HTTP client (httpWinHttp / httpWinINet) against the local HTTPS server: the
// token's key answers the server's demand for a client certificate; an unknown CA, a wrong
// host, a closed port, a key that refuses to sign and a stalled server fail with their texts
// and send nothing; redirects, headers and protocol choice follow the client's rules.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "apoio_dfe.h"
#include "dfe/FscDFeHttpWinApi.h"
#include "dfe/FscWinHTTPReqResp.h"
#include "platform/Text.h"
#include "tests/fakes/https_server.h"
#include "token_teste.h"

namespace {

using namespace dfe;
using dfe_test::Pki;
using dfe_test::TokenTeste;
using kovr_fakes::HttpsRequest;
using kovr_fakes::HttpsResponse;
using kovr_fakes::HttpsServer;

// The third field is the authority that client certificates must chain to. With `exigeCliente`
// false it stays empty, which the redirect test uses to connect without a certificate.
kovr_fakes::HttpsServerConfig Servidor(const std::string& nome, bool exigeCliente = true) {
    return {Pki(nome + ".pem"), Pki(nome + ".key"), exigeCliente ? Pki("ca.pem") : std::string()};
}

// openssl prints one line such as "serial=0A" with a line break; the text after '=' is kept and
// trimmed, giving "0A". If there is no '=', find gives npos, npos + 1 wraps to 0 and the whole
// output comes back, so a failed openssl run shows up as a serial that matches nothing.
std::string Serie() {
    auto r = dfe_test::Rodar("openssl", {"x509", "-in", Pki("empresa.pem"), "-noout", "-serial"});
    return platform::Trim(r.saida.substr(r.saida.find('=') + 1));
}

class HttpsToken : public ::testing::Test {
  protected:
    void SetUp() override {
        // The certificate goes into the token before the facade is configured to look for it by
        // its serial.
        token.Importar("empresa");
        TokenTeste::ConfigurarA3(ssl, Serie());
        ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
        ssl.ArquivoCA = Pki("ca.pem");
        ssl.TimeOut = 15000;
    }
    // Sends and returns the exception text ("" when none).
    std::string Enviar(const std::string& url, const std::string& metodo = "POST", const std::string& corpo = "x") {
        // The client is cleared before its fields are filled, because the tests send several times
        // through the same facade and then read the result from it. An empty return means only
        // that no EFscDFeException was thrown, not that the status was a success; an exception of
        // another type escapes and fails the test.
        auto& http = ssl.SSLHttpClass();
        http.Clear();
        http.DataReq = corpo;
        http.MimeType = "application/json";
        try {
            http.ExecutarMetodo(metodo, url);
        } catch (const EFscDFeException& e) {
            return e.what();
        }
        return {};
    }
    // Declared before `ssl`, so it is destroyed after it: the facade never outlives the token it
    // was configured with.
    TokenTeste token{DFE_PKI_DIR};
    TDFeSSL ssl;
};

TEST_F(HttpsToken, OServidorExigeOCertificadoEATokenResponde) {
    for (TSSLType versao : {TSSLType::LT_TLSv1_2, TSSLType::LT_TLSv1_3, TSSLType::LT_all}) {
        SCOPED_TRACE(SSLTypeParaStr(versao));
        ssl.SSLType = versao;
        // A new server on each pass keeps the request count at exactly one per protocol choice.
        HttpsServer srv(Servidor("servidor"), [](const HttpsRequest&) {
            // The length is given because the body holds a zero byte: 8 + 1 + 7 = 16. Built from
            // the literal alone, the string would end at "resposta".
            return HttpsResponse{
                201, std::string("resposta\0binaria", 16), "application/octet-stream", {{"X-Teste", "1"}}};
        });
        // The length again carries the bytes past the zero. It counts the 12 bytes written plus
        // the literal's own terminator, so the body that must arrive unchanged is 13 bytes long.
        const std::string corpo("{\"dps\":\"\0\xff\"}", 13);
        ASSERT_EQ(Enviar(srv.Url("/nfse?x=1"), "POST", corpo), "");
        auto& http = ssl.SSLHttpClass();
        EXPECT_EQ(http.HTTPResultCode, 201);
        EXPECT_EQ(http.DataResp, std::string("resposta\0binaria", 16));
        bool viu = false;
        for (const auto& l : http.HeaderResp) viu |= platform::StartsWithIgnoreCase(l, "X-Teste: 1");
        EXPECT_TRUE(viu);

        const auto reqs = srv.Requests();
        // An assertion that stops the test, since the next line indexes the first request.
        ASSERT_EQ(reqs.size(), 1u);
        const HttpsRequest& r = reqs[0];
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.path, "/nfse?x=1");
        EXPECT_EQ(r.body, corpo);
        EXPECT_NE(r.clientSubject.find("CN=EMPRESA TESTE LTDA:00000000000000"), std::string::npos) << r.clientSubject;
        EXPECT_EQ(r.Header("User-Agent"), "WinHTTP Fsc/1.0");
        // `Enviar` sets only "application/json"; the charset is added by the client.
        EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(r.Header("Accept-Charset"), "utf-8");
        EXPECT_EQ(r.Header("Host"), "127.0.0.1:" + std::to_string(srv.Port()));
        EXPECT_FALSE(r.HasHeader("SOAPAction"));
    }
    // The same exchange through the WinINet client carries its own user agent.
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinINet);
    // A server of its own, so the count below starts at zero. `ssl` still has the last protocol of
    // the loop, LT_all.
    HttpsServer srv(Servidor("servidor"));
    ASSERT_EQ(Enviar(srv.Url("/"), "GET", ""), "");
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_EQ(srv.Requests()[0].Header("User-Agent"), "WinINet Fsc/1.0");
    EXPECT_NE(srv.Requests()[0].clientSubject.find("EMPRESA TESTE LTDA"), std::string::npos);
}

// The authorities file is read at each send: replaced by another authority it refuses the
// server, put back it accepts it again.
TEST_F(HttpsToken, ArquivoDeCAsLidoACadaEnvio) {
    HttpsServer srv(Servidor("servidor"));
    dfe_test::PastaTemp pasta;
    // The path stays the same for all three sends and only the file's content changes, so a client
    // that kept the authorities from the first send would fail the second pass.
    ssl.ArquivoCA = pasta / "autoridades.pem";
    const struct {
        const char* pem;
        int codigo;
    } envios[] = {{"ca.pem", 0}, {"ca2.pem", 12045}, {"ca.pem", 0}};
    std::size_t esperados = 0;
    for (const auto& e : envios) {
        SCOPED_TRACE(e.pem);
        dfe_test::GravarArquivo(ssl.ArquivoCA, dfe_test::LerArquivo(Pki(e.pem)));
        const std::string msg = Enviar(srv.Url("/"));
        EXPECT_EQ(ssl.SSLHttpClass().InternalErrorCode, e.codigo) << msg;
        // The server lives through the whole loop and its count accumulates: 1 after the first
        // send, still 1 after the refused one, 2 after the third.
        if (e.codigo == 0) ++esperados;
        EXPECT_EQ(srv.Requests().size(), esperados);
    }
}

TEST_F(HttpsToken, FalhasComOsTextosDoCliente) {
    struct Caso {
        const char* servidor;
        int codigo;
        const char* texto;
    };
    const Caso casos[] = {
        {"desconhecido", 12045,
         "Falha Enviando a Requisição. Erro: 12045 - Certificado raiz não é confiável pelo provedor de confiança"},
        {"outro-host", 12175,
         "Falha Enviando a Requisição. Erro: 12175 - Um ou mais erros foram encontrados no certificado Secure Sockets "
         "Layer (SSL) enviado pelo servidor"},
    };
    for (const auto& c : casos) {
        // The certificate is what differs between the cases; the client trusts the same ca.pem in
        // both. Status 0 and an empty request list show that the failure came before any HTTP
        // exchange.
        HttpsServer srv(Servidor(c.servidor));
        EXPECT_EQ(Enviar(srv.Url("/")), c.texto);
        EXPECT_EQ(ssl.SSLHttpClass().InternalErrorCode, c.codigo);
        EXPECT_EQ(ssl.SSLHttpClass().HTTPResultCode, 0);
        EXPECT_TRUE(srv.Requests().empty()) << c.servidor;
    }
    const int porta = kovr_fakes::ClosedLocalPort();
    EXPECT_EQ(Enviar("https://127.0.0.1:" + std::to_string(porta) + "/"),
              "Falha Enviando a Requisição. Erro: 12029 - Conexão com o Servidor falhou");
    EXPECT_EQ(ssl.SSLHttpClass().InternalErrorCode, 12029);
    EXPECT_EQ(ssl.SSLHttpClass().DescricaoErroInterno(), "Erro: 12029 - Conexão com o Servidor falhou");

    // No client certificate for a server that demands one: the handshake ends, nothing arrives.
    HttpsServer exige(Servidor("servidor"));
    ssl.UseCertificateHTTP = false;
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // error number open.
    EXPECT_NE(Enviar(exige.Url("/")).rfind("Falha Enviando a Requisição. Erro: ", 0), std::string::npos);
    EXPECT_TRUE(exige.Requests().empty());
    // Put back before the stalled server, which also demands a certificate: without it the
    // handshake would fail and the handler that sleeps would not be reached.
    ssl.UseCertificateHTTP = true;

    // A stalled server: the time-out of the settings.
    HttpsServer lento(Servidor("servidor"), [](const HttpsRequest&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3500));
        return HttpsResponse{};
    });
    // Shorter than the handler's 3500 ms sleep, so the client gives up first; the fixture's 15000
    // would outlast it.
    ssl.TimeOut = 1000;
    EXPECT_EQ(Enviar(lento.Url("/")), "Falha Enviando a Requisição. Erro: 12002 - TimeOut de Requisição");

    // The text here starts with "Falha ajustando SSL" rather than "Falha Enviando": the protocol
    // choice is refused before the sending step.
    ssl.SSLType = TSSLType::LT_SSLv3;
    EXPECT_EQ(Enviar(exige.Url("/")), "Falha ajustando SSL. Erro: 12157 - Erro relacionado ao Canal Seguro");
}

TEST(HttpsTokenChave, ChaveQueNaoAssinaNaoAbreOCanal) {
    TokenTeste token(DFE_PKI_DIR);
    // Key and certificate are imported separately under the same "01", so that the key alone can
    // be given a different setting. The certificate is still found by its serial, and the failure
    // is reported as 12186, about the private key.
    token.ImportarChave("empresa", "01", false);
    token.ImportarCertificado("empresa", "01");
    TDFeSSL ssl;
    TokenTeste::ConfigurarA3(ssl, Serie());
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl.ArquivoCA = Pki("ca.pem");
    HttpsServer srv(Servidor("servidor"));
    auto& http = ssl.SSLHttpClass();
    http.Clear();
    // Stays empty if nothing is thrown, so a send that wrongly succeeds fails the comparison
    // below.
    std::string msg;
    try {
        http.ExecutarMetodo("GET", srv.Url("/"));
    } catch (const EFscDFeException& e) {
        msg = e.what();
    }
    EXPECT_EQ(msg,
              "Falha Enviando a Requisição. Erro: 12186 - Falha ao obter a Chave Privada do Certificado para "
              "comunicação segura");
    EXPECT_TRUE(srv.Requests().empty());
}

TEST(HttpsArquivo, OCertificadoDoArquivoTambemVaiPeloClienteDoStore) {
    TDFeSSL ssl;
    dfe_test::ConfigurarA1(ssl);
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl.ArquivoCA = Pki("ca.pem");
    HttpsServer srv(Servidor("servidor"));
    auto& http = ssl.SSLHttpClass();
    http.Clear();
    // No try here: an exception would fail the test by itself.
    http.ExecutarMetodo("GET", srv.Url("/"));
    EXPECT_EQ(http.HTTPResultCode, 200);
    ASSERT_EQ(srv.Requests().size(), 1u);
    EXPECT_NE(srv.Requests()[0].clientSubject.find("EMPRESA TESTE LTDA"), std::string::npos);
}

TEST(HttpsTokenChave, PINErradoNaoSaiEContaComoNaoEnviado) {
    TokenTeste token(DFE_PKI_DIR);
    token.Importar("empresa");
    TDFeSSL ssl;
    // The last argument is the wrong PIN. The failure then has the same code, 12186, as a key that
    // does not sign, but its text is the PIN message without the "Falha Enviando" prefix.
    TokenTeste::ConfigurarA3(ssl, Serie(), "0000");
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl.ArquivoCA = Pki("ca.pem");
    HttpsServer srv(Servidor("servidor"));
    auto& http = ssl.SSLHttpClass();
    http.Clear();
    std::string msg;
    try {
        http.ExecutarMetodo("GET", srv.Url("/"));
    } catch (const EFscDFeException& e) {
        msg = e.what();
    }
    EXPECT_EQ(msg, "O cartão não pode ser acessado porque o PIN errado foi apresentado.");
    // The code of a key out of reach: the transport counts the request as never sent.
    EXPECT_EQ(http.InternalErrorCode, 12186);
    EXPECT_EQ(http.HTTPResultCode, 0);
    EXPECT_TRUE(srv.Requests().empty());
}

// Redirects, without a client certificate.
TEST(HttpsRedirecionamento, SegueComAsRegrasDoCliente) {
    TDFeSSL ssl;
    ssl.SetSSLHttpLib(TSSLHttpLib::httpWinHttp);
    ssl.UseCertificateHTTP = false;
    ssl.ArquivoCA = Pki("ca.pem");
    HttpsServer srv(Servidor("servidor", false), [](const HttpsRequest& r) {
        HttpsResponse resp;
        // The target carries "; x=1", yet the path expected below is "/a/fim": the client drops
        // everything from the semicolon on.
        if (r.path == "/302") return HttpsResponse{302, "", "text/plain", {{"Location", "/a/fim; x=1"}}};
        // "fim" resolves against the folder of "/a/307", giving "/a/fim".
        if (r.path == "/a/307") return HttpsResponse{307, "", "text/plain", {{"Location", "fim"}}};
        if (r.path == "/laco") return HttpsResponse{301, "", "text/plain", {{"Location", "/laco"}}};
        // Any other path echoes method, path and body, so the reply shows what the client sent
        // after the redirect.
        resp.body = r.method + " " + r.path + " [" + r.body + "]";
        return resp;
    });
    auto& http = ssl.SSLHttpClass();
    auto enviar = [&](const std::string& metodo, const std::string& caminho) {
        http.Clear();
        http.DataReq = "corpo";
        http.MimeType = "application/json";
        http.ExecutarMetodo(metodo, srv.Url(caminho));
        return http.DataResp;
    };
    EXPECT_EQ(enviar("POST", "/302"), "GET /a/fim []");     // POST after 302 becomes GET without body
    // The brackets are empty although "corpo" was posted: the method is kept but the body is not
    // sent again.
    EXPECT_EQ(enviar("POST", "/a/307"), "POST /a/fim []");  // 307 keeps the method; relative target
    EXPECT_EQ(http.HTTPResultCode, 200);
    enviar("GET", "/laco");
    EXPECT_EQ(http.HTTPResultCode, 301);  // after 10 followed redirects the reply is returned
    // Each single redirect costs two requests, the first and the followed one; the loop costs the
    // first plus ten followed, 11.
    EXPECT_EQ(srv.Requests().size(), 2u + 2u + 11u);
}

TEST(ClienteWinHttp, CabecalhoHostEErros) {
    struct Caso {
        const char* url;
        const char* host;
    };
    const Caso casos[] = {{"https://nfse.exemplo.gov.br/api", "Host: nfse.exemplo.gov.br"},
                          {"https://nfse.exemplo.gov.br:8443/api", "Host: nfse.exemplo.gov.br:8443"},
                          {"http://nfse.exemplo.gov.br:443/", "Host: nfse.exemplo.gov.br:443"},
                          {"http://nfse.exemplo.gov.br", "Host: nfse.exemplo.gov.br"}};
    TFscWinHTTPReqResp c;
    for (const auto& k : casos) {
        // One client takes all the URLs in turn, so each call must replace the host and port of
        // the one before. The port is written only when it is not the scheme's default, hence 443
        // appears with http.
        c.SetURL(k.url);
        const std::string h = c.CalculateHeaderReq();
        EXPECT_EQ(h.substr(0, h.find("\r\n")), k.host) << k.url;
    }
    c.SetURL("https://x/a?b=1");
    EXPECT_EQ(c.URI(), "/a?b=1");
    EXPECT_EQ(c.PortNumber(), 443);
    c.SoapAction = "urn:a\"b";
    // The caller's Content-Type gives way to the client's own, while X-A passes through. The quote
    // inside SoapAction is doubled.
    c.HeaderReq = {"Content-Type: text/xml", "X-A: 1"};
    EXPECT_EQ(c.CalculateHeaderReq(),
              "Host: x\r\nContent-Type: text/html; charset=utf-8\r\nX-A: 1\r\nAccept-Charset: utf-8\r\nSOAPAction: "
              "\"urn:a\"\"b\"");
    EXPECT_EQ(c.GetWinInetError(0), "");
    EXPECT_EQ(c.GetWinInetError(12002), "Erro: 12002 - TimeOut de Requisição");
    // An unknown code keeps the number and the separator, with no description after it.
    EXPECT_EQ(c.GetWinInetError(12345), "Erro: 12345 - ");
    c.ProxyHost = "proxy";
    // Port "0" counts as no port, so the host stands alone.
    c.ProxyPort = "0";
    EXPECT_EQ(c.GetProxyHostAndPort(), "proxy");
    c.ProxyPort = "3128";
    EXPECT_EQ(c.GetProxyHostAndPort(), "proxy:3128");
}

}  // namespace
