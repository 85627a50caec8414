// Every user of the program's one connection set-up refuses a TLS server it must not trust,
// before a byte of the request leaves: a server whose certificate names another host, and one
// whose certificate comes from an authority outside the trusted file. Each row talks to the
// real stand-in of its service (the national API through both HTTP clients of the facade, the
// download service, the CNPJ and postal code lookups, SMTP in both security modes) and asserts
// the same invariant: refused with a clear error, nothing reached the server, nothing kept.
#include "apoio_workflow.h"

#include "dfe/FscDFeSSL.h"
#include "platform/Text.h"
#include "tests/dfe/token_teste.h"
#include "tests/fakes/consultas.h"
#include "tests/fakes/download_servico.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/smtp.h"
#include "workflow/KovrEmail.h"
#include "workflow/KovrHttp.h"

namespace {

using namespace apoio_workflow;
using kovr_fakes::SmtpFake;

const std::string kUsuario = "emissor@kovrinex.com.br";
const std::string kSenha = "s3nh@-de-app";

// What one row saw: the error the user gets ("" when none), how many requests or messages
// reached the server, and whether anything of the exchange was kept.
struct Desfecho {
    std::string erro;
    std::size_t recebidas = 0;
    bool guardou = false;
};

enum class Defeito { OutroHost, AutoridadeDesconhecida };

class RecusasTLS : public Ambiente {
  protected:
    // A folder shaped as the test PKI for the stand-ins (servidor.pem / .key, ca.pem), whose
    // server certificate has the defect; the program keeps trusting only the test CA.
    std::string PkiComDefeito(Defeito d) {
        const std::string nome = d == Defeito::OutroHost ? "outro-host" : "desconhecido";
        const fs::path p = pasta_ / ("pki-" + nome);
        fs::create_directories(p);
        fs::copy_file(fs::path(kPki) / (nome + ".pem"), p / "servidor.pem", fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(kPki) / (nome + ".key"), p / "servidor.key", fs::copy_options::overwrite_existing);
        fs::copy_file(fs::path(kPki) / "ca.pem", p / "ca.pem", fs::copy_options::overwrite_existing);
        return p.string();
    }

    Desfecho Nacional(Defeito d, dfe::TSSLHttpLib cliente) {
        kovr_fakes::NationalApi api(kovr_fakes::ConfigDoPki(PkiComDefeito(d)));
        dfe::TDFeSSL ssl;
        // The company's certificate as the service asks for one: in memory for the OpenSSL
        // client, on a token for the store's client.
        std::unique_ptr<dfe_test::TokenTeste> token;
        if (cliente == dfe::TSSLHttpLib::httpOpenSSL) {
            ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
            ssl.SetArquivoPFX(kPki + "/empresa.pfx");
            ssl.SetSenha("senha123");
        } else {
            token = std::make_unique<dfe_test::TokenTeste>(kPki);
            token->Importar("empresa");
            const auto r = Rodar("openssl", {"x509", "-in", kPki + "/empresa.pem", "-noout", "-serial"});
            dfe_test::TokenTeste::ConfigurarA3(ssl, platform::Trim(r.saida.substr(r.saida.find('=') + 1)));
        }
        ssl.SetSSLHttpLib(cliente);
        ssl.ArquivoCA = kPki + "/ca.pem";
        ssl.TimeOut = 60000;
        ssl.CarregarCertificado();
        auto& http = ssl.SSLHttpClass();
        http.Clear();
        http.DataReq = "{\"dpsXmlGZipB64\":\"x\"}";
        http.MimeType = "application/json";
        Desfecho r;
        try {
            http.ExecutarMetodo("POST", api.Url("/nfse"));
        } catch (const std::exception& e) {
            r.erro = e.what();
        }
        r.recebidas = api.Recebidas().size();
        r.guardou = !api.Emitidas().empty() || !http.DataResp.empty();
        return r;
    }

    Desfecho Download(Defeito d) {
        kovr_fakes::DownloadServico servico;
        servico.Publica("municipios.csv", "3304557;RIO DE JANEIRO;RJ\n");
        // The stand-in's certificate is its own, for 127.0.0.1: reached as localhost it names
        // another host; trusted through the test CA only, its authority is unknown.
        if (d == Defeito::OutroHost)
            foundation::DefineServicoDownload(
                "https://localhost:" + servico.BaseUrl().substr(servico.BaseUrl().rfind(':') + 1), servico.CaFile());
        else
            foundation::DefineServicoDownload(servico.BaseUrl(), kPki + "/ca.pem");
        const fs::path destino = pasta_ / "data" / "municipios.csv";
        foundation::TKovrApi api;
        Desfecho r;
        try {
            api.API_DOWNLOAD("/api/v1/download/municipios.csv", destino.string(),
                             kovr_fakes::DownloadServico::Sha1Hex("3304557;RIO DE JANEIRO;RJ\n"), false);
        } catch (const std::exception& e) {
            r.erro = e.what();
        }
        r.recebidas = servico.Rotas().size();
        std::error_code ec;
        r.guardou = fs::exists(destino, ec);
        foundation::DefineServicoDownload("", "");
        return r;
    }

    Desfecho Consulta(Defeito d, bool cnpj) {
        const std::string pki = PkiComDefeito(d);
        kovr_fakes::ConsultaCNPJFake servicoCNPJ(pki);
        kovr_fakes::ConsultaCEPFake servicoCEP(pki);
        auto s = workflow::ServicosExternos();
        s.UrlCNPJ = servicoCNPJ.Url();
        s.UrlCEP = servicoCEP.Url() + "/";
        s.PaginaCNPJ = "https://127.0.0.1:1/consulta-cnpj";
        workflow::DefineServicosExternos(s);
        workflow::TFscTools f;
        foundation::TDadosEmpresa dados;
        dialogos_->Limpa();
        if (cnpj)
            f.ConsultaCNPJ("11.905.971/0001-05", dados);
        else
            f.ConsultaCEP("20011-000", dados);
        Desfecho r;
        for (const auto& m : dialogos_->Mensagens) r.erro += m.Texto;
        // The warning says no more than that the lookup failed; the request itself says why.
        try {
            workflow::HttpGet(cnpj ? s.UrlCNPJ + "/v1/cnpj/11905971000105" : s.UrlCEP + "ws/20011000/json/");
        } catch (const std::exception& e) {
            r.erro += std::string("\n") + e.what();
        }
        r.recebidas = servicoCNPJ.Recebidas().size() + servicoCEP.Recebidas().size();
        r.guardou = !dados.Razao.empty() || !dados.Logradouro.empty() || !dados.Municipio.empty() || !dados.UF.empty();
        return r;
    }

    Desfecho Email(Defeito d, SmtpFake::Modo modo) {
        SmtpFake smtp(PkiComDefeito(d), (pasta_ / "smtp").string(), modo, kUsuario, kSenha);
        auto& c = *foundation::Config;
        c.SetSMTPHost("localhost");
        c.SetSMTPUsuario(kUsuario);
        c.SetSMTPSenha(kSenha);
        c.SetSMTPPorta(smtp.Porta());
        c.SetSMTPSSL(modo == SmtpFake::Modo::SSL);
        Gravar(pasta_ / "anexos" / "nota.xml", "<NFSe/>\n");
        workflow::TFscTools f;
        Desfecho r;
        if (f.EnviaEmail("cliente@example.com", "", "NFS-e", {"Segue a nota."},
                         {(pasta_ / "anexos" / "nota.xml").string()}, r.erro))
            r.erro.clear();
        r.recebidas = smtp.Mensagens().size();
        return r;
    }
};

TEST_F(RecusasTLS, TodoUsuarioDaConexaoRecusaOServidorNaoConfiavel) {
    // How the refusal reads: in libcurl's words, or in the store client's error codes.
    enum class Texto { Curl, Loja };
    struct Caso {
        const char* nome;
        std::function<Desfecho(Defeito)> executa;
        // What the error the user gets starts with or holds, whatever the defect.
        std::vector<std::string> diz;
        Texto texto;
    };
    const Caso casos[] = {
        {"API nacional, cliente OpenSSL",
         [this](Defeito d) { return Nacional(d, dfe::TSSLHttpLib::httpOpenSSL); },
         {"Erro Interno: 60\r\nErro HTTP: 0\r\nURL: https://127.0.0.1:"},
         Texto::Curl},
        {"API nacional, cliente do repositório",
         [this](Defeito d) { return Nacional(d, dfe::TSSLHttpLib::httpWinHttp); },
         {"Falha Enviando a Requisição. Erro: "},
         Texto::Loja},
        {"serviço de download",
         [this](Defeito d) { return Download(d); },
         {"Erro ao baixar arquivo /api/v1/download/municipios.csv!", "Sem conexão com o servidor: "},
         Texto::Curl},
        {"consulta de CNPJ",
         [this](Defeito d) { return Consulta(d, true); },
         {"Não foi possível o carregamento de dados automático!", "Falha na conexão: "},
         Texto::Curl},
        {"consulta de CEP",
         [this](Defeito d) { return Consulta(d, false); },
         {"Dados não localizados!", "Falha na conexão: "},
         Texto::Curl},
        {"e-mail com SSL",
         [this](Defeito d) { return Email(d, SmtpFake::Modo::SSL); },
         {"Falha ao enviar o e-mail: "},
         Texto::Curl},
        {"e-mail com STARTTLS",
         [this](Defeito d) { return Email(d, SmtpFake::Modo::STARTTLS); },
         {"Falha ao enviar o e-mail: "},
         Texto::Curl},
    };
    for (const Defeito d : {Defeito::OutroHost, Defeito::AutoridadeDesconhecida}) {
        for (const Caso& c : casos) {
            const bool host = d == Defeito::OutroHost;
            SCOPED_TRACE(std::string(c.nome) + (host ? ", certificado de outro host" : ", autoridade desconhecida"));
            const Desfecho r = c.executa(d);
            std::vector<std::string> trechos = c.diz;
            if (c.texto == Texto::Curl)
                trechos.push_back(host ? "SSL: no alternative certificate subject name matches target host name"
                                       : "SSL certificate problem: ");
            else
                trechos.push_back(host ? "Erro: 12175 - " : "Erro: 12045 - Certificado raiz não é confiável");
            for (const auto& trecho : trechos) EXPECT_NE(r.erro.find(trecho), std::string::npos) << r.erro;
            EXPECT_EQ(r.recebidas, 0u) << r.erro;
            EXPECT_FALSE(r.guardou) << r.erro;
        }
    }
}

}  // namespace
