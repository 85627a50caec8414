// The download client against the local stand-in of the publisher's service.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "tests/fakes/download_servico.h"

namespace fs = std::filesystem;
using foundation::TKovrApi;
using kovr_fakes::DownloadServico;

namespace {

// Keeps the two texts of each progress report at the same index of two parallel lists, so a test
// can look at the first and last report and count how many arrived. The two numbers of a report
// are dropped.
struct Relatos : foundation::IKovrProgresso {
    std::vector<std::string> titulos, descricoes;
    void Atualiza(int, int, const std::string& t, const std::string& d) override {
        titulos.push_back(t);
        descricoes.push_back(d);
    }
};

// Reads the file as raw bytes. A file that cannot be opened yields an empty string instead of an
// error, so comparing the result with non-empty content also proves that the file exists.
std::string Le(const std::string& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(f)), {});
}

void Grava(const std::string& arquivo, const std::string& bytes) {
    // A bare name such as "Emit.zip" has an empty parent path, so "." takes its place and
    // create_directories always gets a folder it can accept.
    fs::create_directories(fs::path(arquivo).parent_path().empty() ? "." : fs::path(arquivo).parent_path());
    // The stream is a temporary that closes at the end of this statement, so the bytes are written
    // out before the next line of a test reads or publishes the file.
    std::ofstream(arquivo, std::ios::binary) << bytes;
}

// Every test works in a fresh working folder with the stand-in service configured.
class Api : public ::testing::Test {
  protected:
    // The tests name files relative to the current folder ("data/ibpt.csv"), so the whole process
    // moves into the new folder. mkdtemp writes the final name over the six X characters, which is
    // why the template is a writable array.
    void SetUp() override {
        char modelo[] = "/tmp/kovr-api-XXXXXX";
        ASSERT_NE(::mkdtemp(modelo), nullptr);
        pasta = modelo;
        anterior = fs::current_path();
        fs::current_path(pasta);
        foundation::DefineServicoDownload(servico.BaseUrl(), servico.CaFile());
    }
    // The process leaves the folder before it is deleted; otherwise the next test would start in a
    // current folder that no longer exists. Config is global, so it is cleared here to keep one
    // test's settings out of the next.
    void TearDown() override {
        foundation::Config.reset();
        fs::current_path(anterior);
        fs::remove_all(pasta);
    }
    // googletest builds a new fixture for each test, so the routes, downloads and connections
    // counted here belong to one test only.
    DownloadServico servico;
    std::string pasta;
    fs::path anterior;
};

}  // namespace

TEST_F(Api, HashIgualNaoBaixa) {
    servico.Publica("municipios.csv", "cod;nome\n1;A\n");
    Grava("data/municipios.csv", "cod;nome\n1;A\n");
    TKovrApi api;
    EXPECT_FALSE(api.AtualizaMunicipios());
    // AtualizaMunicipios returns false both for "nothing new" and for a failure; Falhou is what
    // tells the two apart.
    EXPECT_FALSE(api.Falhou);
    EXPECT_EQ(servico.Downloads("municipios.csv"), 0);
    // Only the hash route was asked: with equal hashes the client stops before the download route.
    EXPECT_EQ(servico.Rotas(), std::vector<std::string>{"/api/v1/download/hash/municipios.csv"});
}

TEST_F(Api, HashDiferenteBaixaEInstalaCriandoAPastaData) {
    const std::string novo(300000, 'x');
    servico.Publica("ibpt.csv", novo);
    auto relatos = std::make_shared<Relatos>();
    TKovrApi api;
    api.Progresso = relatos;
    EXPECT_TRUE(api.AtualizaIBPT());
    EXPECT_FALSE(api.Falhou);
    EXPECT_EQ(Le("data/ibpt.csv"), novo);
    // A finished download must leave no ".tmp" file beside the installed one.
    EXPECT_FALSE(fs::exists("data/ibpt.csv.tmp"));
    ASSERT_FALSE(relatos->titulos.empty());
    // The first report belongs to the hash check and the last one to the download, so both steps
    // have to report through the same Progresso object.
    EXPECT_EQ(relatos->titulos.front(), "Verificando atualizações...");
    EXPECT_EQ(relatos->descricoes.front(), "ibpt.csv");
    EXPECT_EQ(relatos->titulos.back(), "Baixando ibpt.csv...");
    // 300000 / 1024 is 292.97, shown rounded as 293 KB. The last report must show the full size on
    // both sides.
    EXPECT_EQ(relatos->descricoes.back(), "293 KB de 293 KB");
    // A second run finds the same hash and does nothing.
    TKovrApi outra;
    EXPECT_FALSE(outra.AtualizaIBPT());
    EXPECT_EQ(servico.Downloads("ibpt.csv"), 1);
}

// An object's requests, one file after the other, go over one connection kept open to the
// service (one TLS handshake for them all), a refused route included, and so do the next
// object's when it is handed that connection; what each downloads is the file published.
TEST_F(Api, PedidosDoObjetoNumaConexaoMantida) {
    servico.Publica("municipios.csv", "cod;nome\n1;A\n");
    servico.Publica("Contabilidade.txt", DownloadServico::Arquivo{"firmas", std::nullopt, 404});
    servico.Publica("ibpt.csv", std::string(200000, 'i'));
    {
        TKovrApi api;
        EXPECT_TRUE(api.AtualizaMunicipios());
        EXPECT_FALSE(api.AtualizaContabilidades());  // its hash route answers 404
        EXPECT_TRUE(api.AtualizaIBPT());
        EXPECT_FALSE(api.SemConexao);
    }
    EXPECT_EQ(Le("data/municipios.csv"), "cod;nome\n1;A\n");
    EXPECT_FALSE(fs::exists("data/Contabilidade.txt"));
    EXPECT_EQ(Le("data/ibpt.csv"), std::string(200000, 'i'));
    // Five requests: hash and download for municipios.csv, the refused hash for Contabilidade.txt,
    // then hash and download for ibpt.csv.
    ASSERT_EQ(servico.Rotas().size(), 5u);
    // Conexoes gives, for each request in order, the number of the connection that carried it;
    // five ones mean a single connection served them all.
    EXPECT_EQ(servico.Conexoes(), std::vector<int>(5, 1));
    // The service closed that one after its fifth request: another object makes its own. The
    // connection taken out of an object goes on in the next one that uses it; an object that
    // uses none makes its own, and so does one trusting another file of authorities (the same
    // authority in another file), whatever it is given.
    servico.Publica("ibpt.csv", "novo");
    // Declared outside the blocks below so that the connection outlives the object it was taken
    // from.
    TKovrApi::TConexao levada;
    {
        TKovrApi outra;
        EXPECT_TRUE(outra.AtualizaIBPT());
        levada = outra.LevaConexao();
    }
    EXPECT_EQ(Le("data/ibpt.csv"), "novo");
    {
        TKovrApi seguinte;
        seguinte.UsaConexao(std::move(levada));
        // False because the file on disk already equals the published "novo"; the call costs one
        // hash request, which is enough to show which connection it used.
        EXPECT_FALSE(seguinte.AtualizaIBPT());
        levada = seguinte.LevaConexao();
    }
    {
        TKovrApi sua;
        EXPECT_FALSE(sua.AtualizaIBPT());
    }
    const std::string copia = (fs::current_path() / "outra_ca.pem").string();
    fs::copy_file(servico.CaFile(), copia);
    foundation::DefineServicoDownload(servico.BaseUrl(), copia);
    {
        TKovrApi deOutraCa;
        deOutraCa.UsaConexao(std::move(levada));
        EXPECT_FALSE(deOutraCa.AtualizaIBPT());
    }
    // After the five ones, outra adds two requests on connection 2 (hash and download) and
    // seguinte one more on the same connection. Then sua opens connection 3 and deOutraCa
    // connection 4, each with a single hash request: 5 + 2 + 1 + 1 + 1 = 10 entries.
    EXPECT_EQ(servico.Conexoes(), (std::vector<int>{1, 1, 1, 1, 1, 2, 2, 2, 3, 4}));
}

TEST_F(Api, FalhasDeixamOArquivoLocalIntacto) {
    struct Caso {
        const char* nome;
        // The initialisers below give, in order: the content, the published hash (nullopt for the
        // content's own), the status of the hash route, the status of the download route, other
        // bytes to serve as the download, and another body for the hash route.
        DownloadServico::Arquivo arquivo;
        // Requests to the download route that the case must cause: 0 when the hash step already
        // fails, 1 when the file is fetched and then refused.
        int downloads;
    } casos[] = {
        {"hash 404", {"novo", std::nullopt, 404}, 0},
        {"download 404", {"novo", std::nullopt, 200, 404}, 1},
        {"adulterado", {"novo", std::nullopt, 200, 200, std::string("outro")}, 1},
        {"hash em maiusculas", {"novo", DownloadServico::Sha1Hex("novo").replace(0, 1, "A")}, 1},
        {"hash vazio", {"novo", std::string()}, 0},
        {"sem campo hash", {"novo", std::nullopt, 200, 200, std::nullopt, std::string("{\"h\":1}")}, 0},
        {"nao json", {"novo", std::nullopt, 200, 200, std::nullopt, std::string("<html>")}, 0},
    };
    for (auto& c : casos) {
        DownloadServico::Arquivo a = c.arquivo;
        // This row's hash is built here, the whole SHA-1 in capitals, and replaces the one in the
        // table. It stands for the same value, so the failure expected below shows that the
        // comparison is case-sensitive.
        if (std::string(c.nome) == "hash em maiusculas") {
            std::string h = DownloadServico::Sha1Hex("novo");
            // toupper is only defined for values of unsigned char and EOF, hence the cast before
            // the call.
            for (auto& ch : h) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            a.hash = h;
        }
        // The service's counter runs on through all the cases, so each one is judged by the
        // difference from this value.
        const int antes = servico.Downloads("Contabilidade.txt");
        servico.Publica("Contabilidade.txt", a);
        Grava("data/Contabilidade.txt", "antigo");
        // A new object per case, so the flags checked below come from this case and not from an
        // earlier one.
        TKovrApi api;
        EXPECT_FALSE(api.AtualizaContabilidades()) << c.nome;
        EXPECT_TRUE(api.Falhou) << c.nome;
        // A refused or malformed answer is still an answer. SemConexao must stay false here,
        // because once set it stops the object from asking for the files that follow.
        EXPECT_FALSE(api.SemConexao) << c.nome;
        EXPECT_EQ(Le("data/Contabilidade.txt"), "antigo") << c.nome;
        EXPECT_FALSE(fs::exists("data/Contabilidade.txt.tmp")) << c.nome;
        EXPECT_EQ(servico.Downloads("Contabilidade.txt") - antes, c.downloads) << c.nome;
    }
}

TEST_F(Api, MensagensDeErroDoGet) {
    struct Caso {
        DownloadServico::Arquivo arquivo;
        // Only a part of the message is looked for, since some texts end in "Erro: " or "Resposta:
        // " followed by details this table does not fix.
        std::string trecho;
    } casos[] = {
        {{"x", std::nullopt, 500},
         "Servidor retornou HTTP 500. Verifique a rota: /api/v1/download/hash/f.txt\r\nResposta: "},
        {{"x", std::nullopt, 200, 200, std::nullopt, std::string("  ")},
         "Servidor retornou HTTP 200, mas o corpo da resposta está vazio. Rota: /api/v1/download/hash/f.txt"},
        {{"x", std::nullopt, 200, 200, std::nullopt, std::string("nada")},
         "TKovrApi - API_GET: Linha: 290\rResposta recebida, mas não é um JSON válido.\rRota: "
         "/api/v1/download/hash/f.txt\rConteúdo: nada\rErro: "},
        {{"x", std::nullopt, 200, 200, std::nullopt, std::string("{}")},
         "TKovrApi - API_HASH: Linha: 453\rCampo \"hash\" ausente na resposta!\rArquivo: f.txt"},
        {{"x", std::string()}, "TKovrApi - API_HASH: Linha: 458\rServidor retornou hash vazio para: f.txt!"},
    };
    for (const auto& c : casos) {
        servico.Publica("f.txt", c.arquivo);
        TKovrApi api;
        try {
            // API_HASH is called directly because it lets the exception out; the Atualiza methods
            // answer the same kinds of failure with false and Falhou, which would hide the text.
            api.API_HASH("/api/v1/download/hash/f.txt");
            ADD_FAILURE() << c.trecho;
        } catch (const std::exception& e) {
            const std::string m = e.what();
            EXPECT_NE(m.find(c.trecho), std::string::npos) << m;
        }
    }
    TKovrApi api;
    nlohmann::json j;
    try {
        api.API_GET("", j);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // Here the whole message is compared. The inner refusal of the route arrives wrapped in
        // the outer text that names the service's address.
        EXPECT_EQ(std::string(e.what()), "TKovrApi - API_GET: Linha: 311\rErro ao efetuar GET em " + servico.BaseUrl() +
                                             "!\rErro: ARota não pode ser vazia.");
    }
}

TEST_F(Api, SemConexaoParaOsArquivosSeguintes) {
    // A local port with nobody listening makes the connection itself fail, unlike the HTTP errors
    // of the tests above.
    foundation::DefineServicoDownload("https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort()),
                                      servico.CaFile());
    auto relatos = std::make_shared<Relatos>();
    TKovrApi api;
    api.Progresso = relatos;
    EXPECT_FALSE(api.AtualizaMunicipios());
    EXPECT_TRUE(api.SemConexao);
    EXPECT_TRUE(api.Falhou);
    // The number of reports made so far serves as the measure: if later calls add none, they
    // returned before even announcing a check.
    const size_t depoisDoPrimeiro = relatos->titulos.size();
    EXPECT_FALSE(api.AtualizaServicos());
    EXPECT_FALSE(api.AtualizaIBPT());
    EXPECT_EQ(relatos->titulos.size(), depoisDoPrimeiro);  // no further attempt at all
    // A live service is not asked either once the flag is set.
    foundation::DefineServicoDownload(servico.BaseUrl(), servico.CaFile());
    servico.Publica("ibpt.csv", "x");
    TKovrApi viva;
    // Set by hand, with a service that would answer, to show that the flag alone stops the
    // request. The call still counts as a failure in Falhou.
    viva.SemConexao = true;
    EXPECT_FALSE(viva.AtualizaIBPT());
    EXPECT_TRUE(viva.Falhou);
    EXPECT_TRUE(servico.Rotas().empty());
}

TEST_F(Api, CertificadoNaoConfiavelEhComoSemConexao) {
    foundation::DefineServicoDownload(servico.BaseUrl(), "");  // the stand-in is not a trusted root
    servico.Publica("ibpt.csv", "x");
    TKovrApi api;
    EXPECT_FALSE(api.AtualizaIBPT());
    EXPECT_TRUE(api.SemConexao);
    EXPECT_FALSE(fs::exists("data/ibpt.csv"));
    // The certificate is refused during the TLS handshake, before an HTTP request is sent, so the
    // service records no route.
    EXPECT_TRUE(servico.Rotas().empty());
}

TEST_F(Api, EnderecoSemHttpsRecusado) {
    foundation::DefineServicoDownload("http://127.0.0.1:1");
    TKovrApi api;
    nlohmann::json j;
    try {
        api.API_GET("/x", j);
        ADD_FAILURE();
    } catch (const std::exception& e) {
        // The address is refused for its scheme, and the message must say so instead of reporting
        // a failed connection.
        EXPECT_NE(std::string(e.what()).find("não é HTTPS"), std::string::npos);
    }
}

TEST_F(Api, BaixaEDescompactaSchemas) {
    Grava("fonte/NFSe/PadraoNacional.txt", "schema");
    std::vector<std::string> lista{"fonte/NFSe/PadraoNacional.txt"};
    ASSERT_TRUE(foundation::Compacta(&lista, "pacote.zip", nullptr));
    servico.Publica("Schemas.zip", Le("pacote.zip"));
    TKovrApi api;
    EXPECT_TRUE(api.FaltaPastaSchemas());
    EXPECT_TRUE(api.AtualizaSchemas());
    api.InstalaSchemas();
    // The file was packed from fonte/NFSe/ but comes out directly under Schemas/: the source
    // folders are not kept.
    EXPECT_EQ(Le("Schemas/PadraoNacional.txt"), "schema");
    // The archive stays in data/ after the installation, unlike the one in the direct download
    // below.
    EXPECT_TRUE(fs::exists("data/Schemas.zip"));
    // A download with unpacking removes the archive.
    EXPECT_TRUE(api.API_DOWNLOAD("/api/v1/download/Schemas.zip", "pacotes/S.zip", "", true));
    EXPECT_EQ(Le("pacotes/PadraoNacional.txt"), "schema");
    EXPECT_FALSE(fs::exists("pacotes/S.zip"));
}

TEST_F(Api, AutoAtualizacaoTrocaOExecutavel) {
    fs::create_directories("prog");
    Grava("prog/kovrinex-nfse", "versao antiga");
    Grava("novo/Emit.exe", "versao nova");
    ::chmod("novo/Emit.exe", 0755);
    std::vector<std::string> lista{"novo/Emit.exe"};
    ASSERT_TRUE(foundation::Compacta(&lista, "Emit.zip", nullptr));
    servico.Publica("Emit.zip", Le("Emit.zip"));
    // ExisteAtualizacao compares the published hash with the one recorded in the global Config, so
    // a Config must exist first and hold a hash other than the package's.
    foundation::Config = std::make_shared<foundation::TConfig>();
    foundation::Config->SetHashSistema("0000000000000000000000000000000000000000");

    TKovrApi api;
    // Points the update at the file made above; this is the path that AtualizaSistema replaces. It
    // is absolute, so it does not depend on the current folder.
    api.Executavel = fs::absolute("prog/kovrinex-nfse").string();
    ASSERT_TRUE(api.ExisteAtualizacao());
    // ExisteAtualizacao leaves the published hash here, and AtualizaSistema checks the downloaded
    // package against it, so the two calls go in this order on the same object.
    EXPECT_EQ(api.HashPendente, DownloadServico::Sha1Hex(Le("Emit.zip")));
    ASSERT_TRUE(api.AtualizaSistema());
    EXPECT_EQ(Le("prog/kovrinex-nfse"), "versao nova");
    EXPECT_EQ(Le("prog/kovrinex-nfse.old"), "versao antiga");
    // The old program was written without execute permission, so the permission found now has to
    // come from the update.
    EXPECT_EQ(::access("prog/kovrinex-nfse", X_OK), 0);
    EXPECT_FALSE(fs::exists("atualizacao"));
    // The new hash is recorded only through the successful update; it is what makes the next
    // object below find nothing to do.
    EXPECT_EQ(foundation::Config->GetHashSistema(), DownloadServico::Sha1Hex(Le("Emit.zip")));
    // The same hash is no update any more.
    TKovrApi depois;
    EXPECT_FALSE(depois.ExisteAtualizacao());
}

TEST_F(Api, AutoAtualizacaoRecusadaDeixaOProgramaComoEstava) {
    fs::create_directories("prog");
    Grava("prog/kovrinex-nfse", "versao antiga");
    Grava("outro/Leiame.txt", "sem executavel");
    std::vector<std::string> semExe{"outro/Leiame.txt"};
    ASSERT_TRUE(foundation::Compacta(&semExe, "Emit.zip", nullptr));
    struct Caso {
        const char* nome;
        // Assigned straight to HashPendente in the loop, in place of a call to ExisteAtualizacao.
        std::string hashPendente;
        std::string servido;
        // Whether the refusal must also leave a text in AvisoVersao.
        bool aviso;
    } casos[] = {
        {"sem Emit.exe", DownloadServico::Sha1Hex(Le("Emit.zip")), Le("Emit.zip"), false},
        {"adulterado", DownloadServico::Sha1Hex(Le("Emit.zip")), "lixo", false},
        {"hash desconhecido", "", Le("Emit.zip"), true},
    };
    for (const auto& c : casos) {
        // The package's own hash is published in every case, while the bytes sent are those of the
        // case: "lixo" therefore arrives under a hash it does not match.
        servico.Publica("Emit.zip", {Le("Emit.zip"), std::nullopt, 200, 200, c.servido});
        TKovrApi api;
        api.Executavel = fs::absolute("prog/kovrinex-nfse").string();
        api.HashPendente = c.hashPendente;
        EXPECT_FALSE(api.AtualizaSistema()) << c.nome;
        EXPECT_EQ(Le("prog/kovrinex-nfse"), "versao antiga") << c.nome;
        // No ".old" file means the refusal came before the program was moved aside, or that the
        // move was fully undone.
        EXPECT_FALSE(fs::exists("prog/kovrinex-nfse.old")) << c.nome;
        EXPECT_FALSE(fs::exists("atualizacao")) << c.nome;
        EXPECT_EQ(!api.AvisoVersao.empty(), c.aviso) << c.nome;
    }
}

// Sizes use a decimal comma and 1024-based units. 2202010 bytes / 1048576 is 2.1000, shown as 2,1
// MB. A total of 1048575, one byte short of 1 MB, stays in KB and rounds up from 1023.999 to 1024
// KB.
TEST(ApiTextos, TamanhoDoDownload) {
    struct Caso {
        std::int64_t total, recebidos;
        const char* texto;
    } casos[] = {
        {2 * 1048576, 1048576, "1,0 MB de 2,0 MB"},
        {2 * 1048576 + 104858, 2 * 1048576 + 104858, "2,1 MB de 2,1 MB"},
        {500 * 1024, 250 * 1024, "250 KB de 500 KB"},
        {1048575, 0, "0 KB de 1024 KB"},
    };
    for (const auto& c : casos) EXPECT_EQ(TKovrApi::TextoTamanho(c.total, c.recebidos), c.texto);
}

TEST(ApiTextos, PacotesDoSistema) {
    // These two calls look at the machine running the test, so they pass only where the Firebird
    // and XML packages are installed.
    EXPECT_NO_THROW(foundation::VerificaPacotes(foundation::PacotesFirebird(), "VerificaFirebird"));
    EXPECT_NO_THROW(foundation::VerificaPacotes(foundation::PacotesXml(), "VerificaDLLs"));
    try {
        // A package is a name with the path patterns where its files may lie. No file matches this
        // one, so the exception must name the package.
        foundation::VerificaPacotes({{"pacote-inexistente", {"/nao/existe/*/lib.so"}}}, "VerificaFirebird");
        ADD_FAILURE();
    } catch (const std::exception& e) {
        EXPECT_NE(std::string(e.what()).find("Pacote do sistema ausente: pacote-inexistente!"), std::string::npos);
    }
}

// The setting is trimmed, backslashes become slashes, a relative path is taken from the current
// folder, and the result ends in exactly one slash whether or not the setting had one.
TEST(ApiTextos, PastaDeSchemas) {
    const std::string cwd = fs::current_path().string();
    struct Caso {
        const char* configurado;
        std::string esperado;
    } casos[] = {
        {"", cwd + "/Schemas/"},
        {"  ./schemas ", cwd + "/schemas/"},
        {".\\Meus\\Schemas", cwd + "/Meus/Schemas/"},
        {"/opt/schemas", "/opt/schemas/"},
        {"/opt/schemas/", "/opt/schemas/"},
    };
    for (const auto& c : casos) EXPECT_EQ(foundation::CaminhoSchemas(c.configurado), c.esperado) << c.configurado;
}

namespace {

// The files of a schema folder, by path under it, with their bytes.
std::map<std::string, std::string> Conteudos(const fs::path& pasta) {
    // A map keeps the paths sorted, so two folders compare equal whatever order the file system
    // lists them in.
    std::map<std::string, std::string> r;
    std::error_code ec;
    // A missing folder gives an empty map, the same as an empty one; with the error code the check
    // does not throw.
    if (!fs::is_directory(pasta, ec)) return r;
    for (const auto& e : fs::recursive_directory_iterator(pasta))
        if (e.is_regular_file()) r[e.path().lexically_relative(pasta).generic_string()] = Le(e.path().string());
    return r;
}

// Copies one level only. copy_file throws when the target exists, so the destination must not
// already hold files of the same names.
void CopiaConjunto(const fs::path& de, const fs::path& para) {
    fs::create_directories(para);
    for (const auto& e : fs::directory_iterator(de)) fs::copy_file(e.path(), para / e.path().filename());
}

}  // namespace

// The program's own copy of the national schemas: installed into a data folder that has none,
// brought up to date in a folder an earlier version filled itself, and never laid over a folder
// the publisher's package filled.
TEST_F(Api, SchemasDoProgramaInstaladosEAtualizados) {
    const fs::path oficiais = fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional";
    // The folder expected after an installation, keyed by path under PadraoNacional, such as
    // "1.01/Producao/" plus the file name. The two environments take their files from different
    // sets.
    std::map<std::string, std::string> atuais;
    for (const auto& [ambiente, conjunto] :
         {std::pair<const char*, const char*>{"Producao", "1.01"}, {"Homologacao", "1.01-producao-restrita"}})
        for (const auto& [nome, bytes] : Conteudos(oficiais / conjunto))
            atuais[std::string("1.01/") + ambiente + "/" + nome] = bytes;
    // With no source files, the comparisons below would match empty folders and prove nothing.
    ASSERT_FALSE(atuais.empty());

    const fs::path pasta = fs::current_path() / "Schemas" / "NFSe" / "PadraoNacional";
    struct Caso {
        const char* nome;
        // Runs inside the loop, after the Schemas folder has been removed, and builds the starting
        // state of the case.
        std::function<void()> prepara;
        bool escreve;   // the program writes its sets
        bool doEditor;  // what was there stays as it was
    };
    const Caso casos[] = {
        {"pasta sem schemas", [] {}, true, false},
        {"conjunto de 2025 que uma versão anterior instalou nos dois ambientes",
         [&] {
             for (const char* ambiente : {"Producao", "Homologacao"})
                 CopiaConjunto(oficiais / "1.01-2025", pasta / "1.01" / ambiente);
         },
         true, false},
        {"conjuntos atuais",
         [&] {
             for (const auto& [nome, bytes] : atuais) Grava((pasta / nome).string(), bytes);
         },
         false, true},
        {"pacote do editor com um arquivo que o programa nunca instalou",
         [&] {
             for (const char* ambiente : {"Producao", "Homologacao"})
                 CopiaConjunto(oficiais / "1.01-2025", pasta / "1.01" / ambiente);
             // One file beyond the sets the program installs is enough to make the whole folder
             // the publisher's, even though the rest is the 2025 set it would otherwise update.
             Grava((pasta / "1.00" / "DPS_v1.00.xsd").string(), Le((oficiais / "1.00" / "DPS_v1.00.xsd").string()));
         },
         false, true},
        {"pacote do editor com um schema alterado",
         [&] {
             for (const auto& [nome, bytes] : atuais) Grava((pasta / nome).string(), bytes);
             // Written over the current set, so a single file with changed bytes is the only
             // difference from the case that needs no update.
             Grava((pasta / "1.01" / "Producao" / "DPS_v1.01.xsd").string(), "<xs:schema/>");
         },
         false, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        fs::remove_all(fs::current_path() / "Schemas");
        c.prepara();
        // Taken after the preparation and before the call, as the state that must survive when
        // doEditor is true.
        const auto antes = Conteudos(pasta);
        EXPECT_EQ(TKovrApi::InstalaSchemasPadrao(), c.escreve);
        // The comparison covers the whole folder, so an update has to replace the old set: a 2025
        // file left over that the current sets lack would fail it.
        EXPECT_EQ(Conteudos(pasta), c.doEditor ? antes : atuais);
        // Neither a half-written copy nor the replaced folder may remain beside the installed one.
        EXPECT_FALSE(fs::exists(pasta.string() + ".tmp"));
        EXPECT_FALSE(fs::exists(pasta.string() + ".old"));
    }
}

// The program's own set of the service's authorities: written into a data folder that has
// none, as the certificates shipped in resources/confianca/ one after the other; a newer set
// the publisher's service has replaces it at the daily check, and is not laid over by the
// program's set afterwards; the same set published again is not downloaded again.
TEST_F(Api, AutoridadesDoProgramaInstaladasEAtualizadasPeloEditor) {
    const fs::path fonte = fs::path(KOVR_SOURCE_DIR) / "resources" / "confianca";
    std::string programa;
    for (const char* nome : {"icp-brasil.pem", "sectigo-ov-r36.pem"}) {
        programa += Le((fonte / nome).string());
        // A line break is added only when a file lacks one at its end, so that the END line of one
        // certificate never runs into the BEGIN line of the next.
        if (programa.back() != '\n') programa += '\n';
    }
    // Guards against comparing with an almost empty text if the certificates were not read.
    ASSERT_GT(programa.size(), 100000u);
    const std::string arquivo = "data/autoridades_nfse.pem";
    EXPECT_EQ(foundation::ArquivoAutoridadesNFSe(), (fs::current_path() / arquivo).string());

    EXPECT_TRUE(TKovrApi::InstalaAutoridadesPadrao());
    EXPECT_EQ(Le(arquivo), programa);
    EXPECT_FALSE(TKovrApi::InstalaAutoridadesPadrao());  // the current set: nothing to write

    // The publisher's newer set.
    const std::string editor = programa + Le((fonte / "sectigo-ov-r36.pem").string());
    servico.Publica("autoridades_nfse.pem", editor);
    {
        TKovrApi api;
        EXPECT_TRUE(api.AtualizaAutoridades());
        EXPECT_FALSE(api.Falhou);
    }
    EXPECT_EQ(Le(arquivo), editor);
    EXPECT_FALSE(TKovrApi::InstalaAutoridadesPadrao());
    // The program's set differs from this file, yet it must not be written over it; otherwise each
    // start would undo the publisher's update.
    EXPECT_EQ(Le(arquivo), editor);
    {
        TKovrApi api;
        EXPECT_FALSE(api.AtualizaAutoridades());
    }
    // The second object found equal hashes, so the only download is the first one.
    EXPECT_EQ(servico.Downloads("autoridades_nfse.pem"), 1);

    // A publisher without the file leaves the local one as it is.
    servico.Remove("autoridades_nfse.pem");
    {
        TKovrApi api;
        EXPECT_FALSE(api.AtualizaAutoridades());
    }
    EXPECT_EQ(Le(arquivo), editor);
}
