// Archives and hashes: real libzip archives in temporary folders, checked against sha1sum.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "apoio_arquivos.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"
#include "platform/Process.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

using apoio_arquivos::Grava;
using apoio_arquivos::Le;
using apoio_arquivos::Pasta;

// The hash comes from an outside program, so the expected value doesn't depend on the code under
// test. A failed run is reported with EXPECT because gtest's ASSERT macros can't be used in a
// function that returns a value.
std::string Sha1sum(const fs::path& p) {
    platform::ProcessRequest req;
    req.programa = "sha1sum";
    req.argumentos = {p.string()};
    auto r = platform::RunProcess(req);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    // A SHA-1 is 20 bytes, so sha1sum starts its line with 40 hex digits and the file name
    // follows. Empty output gives an empty string here, not an exception.
    return r.saida.substr(0, 40);
}

struct Relato {
    int maximo, posicao;
    std::string titulo, descricao;
};

// Keeps each report in arrival order. The tests hold it through a shared_ptr, so the list can
// still be read after the call that filled it.
class Gravador : public IKovrProgresso {
  public:
    std::vector<Relato> relatos;
    void Atualiza(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) override {
        relatos.push_back({Maximo, Posicao, Titulo, Descricao});
    }
};

// An archive written entry by entry with libzip, so the test can make hostile ones.
struct Entrada {
    std::string nome;
    std::string dados;
    // When true, dados holds the target path of a symbolic link instead of file contents.
    bool link = false;
};

// A failed ASSERT in here returns from this helper only; the calling test goes on.
void CriaZip(const fs::path& arquivo, const std::vector<Entrada>& entradas) {
    int erro = 0;
    zip_t* z = zip_open(arquivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    ASSERT_NE(z, nullptr);
    for (const auto& e : entradas) {
        // With the last argument 0 libzip neither copies nor frees the buffer, and it reads the
        // bytes only in zip_close. The loop must therefore refer to the caller's strings: a copy
        // made in each round would be gone by then.
        zip_source_t* s = zip_source_buffer(z, e.dados.data(), e.dados.size(), 0);
        const zip_int64_t i = zip_file_add(z, e.nome.c_str(), s, ZIP_FL_ENC_UTF_8);
        ASSERT_GE(i, 0) << zip_strerror(z);
        // Unix archives keep the file mode in the upper 16 bits of the external attributes:
        // S_IFLNK | 0777 is 0xA1FF, stored as 0xA1FF0000.
        if (e.link)
            zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(i), 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFLNK | 0777) << 16);
    }
    // The archive is written to disk at this point, while entradas is still alive.
    ASSERT_EQ(zip_close(z), 0);
}

std::vector<std::string> Conteudo(const fs::path& raiz) {
    std::vector<std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz)) r.push_back(fs::relative(e.path(), raiz).string());
    // Directory iteration has no fixed order, so the names are sorted before tests compare them
    // with literal lists. Folders are listed too.
    std::sort(r.begin(), r.end());
    return r;
}

TEST(Zip, CompactaEDescompactaComOMesmoSha1) {
    Pasta t;
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 gerador(42);
    std::string grande(300000, '\0');
    for (auto& c : grande) c = static_cast<char>(gerador() & 0xFF);
    Grava(t.caminho / "a" / "nota.xml", "<NFSe>um</NFSe>");
    Grava(t.caminho / "b" / "nota.xml", "<NFSe>dois</NFSe>");  // same name, another folder
    Grava(t.caminho / "a" / "binário.pdf", grande);
    Grava(t.caminho / "a" / "vazio.txt", "");
    // Five paths, one of them missing: Compacta must skip that one and still return true, which
    // leaves four entries.
    const std::vector<std::string> lista = {
        (t.caminho / "a" / "nota.xml").string(), (t.caminho / "b" / "nota.xml").string(),
        (t.caminho / "faltando.xml").string(), (t.caminho / "a" / "binário.pdf").string(),
        (t.caminho / "a" / "vazio.txt").string()};
    const fs::path zip = t.caminho / "mes.zip";
    // The target already exists and isn't an archive, so Compacta has to replace it rather than
    // add to it.
    Grava(zip, "arquivo antigo");
    auto progresso = std::make_shared<Gravador>();
    ASSERT_TRUE(Compacta(&lista, zip.string(), progresso));
    ASSERT_FALSE(progresso->relatos.empty());
    for (const auto& r : progresso->relatos) {
        EXPECT_EQ(r.titulo, "Compactando...");
        EXPECT_EQ(r.descricao, "");
        EXPECT_EQ(r.maximo, 100);
    }
    fs::create_directories(KOVR_ARTIFACTS_DIR "/foundation_core");
    fs::copy_file(zip, KOVR_ARTIFACTS_DIR "/foundation_core/compacta.zip", fs::copy_options::overwrite_existing);

    const fs::path destino = t.caminho / "saida";
    fs::create_directories(destino);
    auto progresso2 = std::make_shared<Gravador>();
    Descompacta(zip.string(), destino.string(), progresso2);
    // The folders of the sources are dropped, so the second nota.xml in list order becomes
    // nota_2.xml.
    EXPECT_EQ(Conteudo(destino), (std::vector<std::string>{"binário.pdf", "nota.xml", "nota_2.xml", "vazio.txt"}));
    EXPECT_EQ(Le(destino / "nota.xml"), "<NFSe>um</NFSe>");
    EXPECT_EQ(Le(destino / "nota_2.xml"), "<NFSe>dois</NFSe>");
    // Comparing with the source file checks the round trip; the next line hashes the extracted
    // file both ways, which checks ExtraiSha1 alone.
    EXPECT_EQ(ExtraiSha1((destino / "binário.pdf").string()), Sha1sum(t.caminho / "a" / "binário.pdf"));
    EXPECT_EQ(ExtraiSha1((destino / "binário.pdf").string()), Sha1sum(destino / "binário.pdf"));
    // This is the well-known SHA-1 of empty input.
    EXPECT_EQ(ExtraiSha1((destino / "vazio.txt").string()), "da39a3ee5e6b4b0d3255bfef95601890afd80709");

    std::vector<std::string> entradasRelatadas;
    for (const auto& r : progresso2->relatos) {
        EXPECT_EQ(r.titulo, "Descompactando mes.zip...");
        // An entry may be reported many times in a row, so runs of one name count once: a, a, b
        // gives a, b.
        if (entradasRelatadas.empty() || entradasRelatadas.back() != r.descricao)
            entradasRelatadas.push_back(r.descricao);
    }
    EXPECT_EQ(entradasRelatadas.size(), 4u);
    EXPECT_EQ(progresso2->relatos.back().posicao, 100);
}

TEST(Zip, ListaSemArquivosNaoGravaMasApagaOAntigo) {
    Pasta t;
    const fs::path zip = t.caminho / "mes.zip";
    Grava(zip, "antigo");
    const std::vector<std::string> lista = {(t.caminho / "nao-existe.xml").string()};
    EXPECT_FALSE(Compacta(&lista, zip.string(), nullptr));
    EXPECT_FALSE(fs::exists(zip));
    // Empty and null lists must both return false, also when there is no old archive left to
    // delete.
    const std::vector<std::string> vazia;
    EXPECT_FALSE(Compacta(&vazia, zip.string(), nullptr));
    EXPECT_FALSE(Compacta(nullptr, zip.string(), nullptr));
}

TEST(Zip, EntradasQueSairiamDaPastaSaoRecusadas) {
    // The good entry comes first in each case, so an extractor that checked names only as it wrote
    // them would already have left bom.txt behind. Backslashes and drive letters must be refused
    // even though Linux allows them in file names.
    const std::vector<std::vector<Entrada>> hostis = {
        {{"bom.txt", "ok"}, {"../fora.txt", "mal"}},
        {{"bom.txt", "ok"}, {"sub/../../fora.txt", "mal"}},
        {{"bom.txt", "ok"}, {"/tmp/kovr-fora-absoluto.txt", "mal"}},
        {{"bom.txt", "ok"}, {"..\\fora.txt", "mal"}},
        {{"bom.txt", "ok"}, {"C:\\fora.txt", "mal"}},
        {{"bom.txt", "ok"}, {"link", "/etc/passwd", true}},
    };
    for (std::size_t k = 0; k < hostis.size(); ++k) {
        Pasta t;
        const fs::path zip = t.caminho / "hostil.zip";
        CriaZip(zip, hostis[k]);
        // Two levels deep, so that "../fora.txt" would land in "dentro", where the listing below
        // would show it. The archive itself stays outside that folder.
        const fs::path destino = t.caminho / "dentro" / "destino";
        fs::create_directories(destino);
        EXPECT_THROW(Descompacta(zip.string(), destino.string(), nullptr), platform::EFscException) << k;
        EXPECT_TRUE(Conteudo(destino).empty()) << k;  // nothing written, not even the good entry
        EXPECT_EQ(Conteudo(t.caminho / "dentro"), std::vector<std::string>{"destino"}) << k;
        EXPECT_FALSE(fs::exists("/tmp/kovr-fora-absoluto.txt"));
    }
}

TEST(Zip, PastaQueELinkNaoELevadaParaFora) {
    Pasta t;
    const fs::path fora = t.caminho / "fora";
    const fs::path destino = t.caminho / "destino";
    fs::create_directories(fora);
    fs::create_directories(destino);
    // The entry name is harmless by itself; the way out is this link already on disk, so checking
    // names alone wouldn't catch it.
    fs::create_directory_symlink(fora, destino / "sub");
    const fs::path zip = t.caminho / "a.zip";
    CriaZip(zip, {{"sub/arquivo.txt", "x"}});
    EXPECT_THROW(Descompacta(zip.string(), destino.string(), nullptr), platform::EFscException);
    EXPECT_TRUE(fs::is_empty(fora));
}

TEST(Zip, ArquivoDanificadoOuAusenteFalhaSemRepetir) {
    Pasta t;
    const fs::path destino = t.caminho / "d";
    fs::create_directories(destino);
    int esperas = 0;
    TOpcoesDescompacta opcoes;
    opcoes.Espera = [&](int) { ++esperas; };
    Grava(t.caminho / "lixo.zip", "isto não é um zip");
    EXPECT_THROW(Descompacta((t.caminho / "lixo.zip").string(), destino.string(), nullptr, opcoes),
                 platform::EFscException);
    EXPECT_THROW(Descompacta((t.caminho / "nao-existe.zip").string(), destino.string(), nullptr, opcoes),
                 platform::EFscException);
    // This archive is valid, so the missing destination folder is the only cause of failure.
    CriaZip(t.caminho / "ok.zip", {{"a.txt", "a"}});
    EXPECT_THROW(Descompacta((t.caminho / "ok.zip").string(), (t.caminho / "sem-pasta").string(), nullptr, opcoes),
                 platform::EFscException);
    EXPECT_EQ(esperas, 0);
}

TEST(Zip, ArquivoQueNaoPodeSerCriadoERepetido) {
    Pasta t;
    const fs::path zip = t.caminho / "pacote.zip";
    CriaZip(zip, {{"primeiro.txt", "1"}, {"preso.txt", "novo"}});
    // In here preso.txt will be a folder with another inside, so a plain, non-recursive remove
    // can't clear it either.
    const fs::path destino = t.caminho / "d";
    // A folder in the place of the file: it cannot be created until the folder goes.
    fs::create_directories(destino / "preso.txt" / "conteudo");

    std::vector<int> esperas;
    TOpcoesDescompacta opcoes;
    opcoes.Espera = [&](int tentativa) { esperas.push_back(tentativa); };
    try {
        Descompacta(zip.string(), destino.string(), nullptr, opcoes);
        FAIL() << "deveria falhar";
    } catch (const platform::EFscException& e) {
        const std::string msg = e.what();
        // Searching backwards from position 0 can match only at the start, so a result of 0 means
        // "begins with".
        EXPECT_EQ(msg.rfind("Um arquivo do sistema está preso por outro programa.\r"
                            "Confira se o antivírus não está bloqueando a pasta do sistema e abra de novo.\r",
                            0),
                  0u)
            << msg;
        EXPECT_NE(msg.find("preso.txt"), std::string::npos);
        EXPECT_EQ(msg.find('\n'), std::string::npos);
    }
    // Waits are numbered from 1; after the fourteenth the exception comes instead of another wait.
    EXPECT_EQ(esperas.size(), 14u);
    EXPECT_EQ(esperas.back(), 14);

    // Released during the third wait: the extraction completes.
    esperas.clear();
    // The folder goes during wait 3, so the next attempt succeeds and no wait 4 is recorded.
    opcoes.Espera = [&](int tentativa) {
        esperas.push_back(tentativa);
        if (tentativa == 3) fs::remove_all(destino / "preso.txt");
    };
    Descompacta(zip.string(), destino.string(), nullptr, opcoes);
    EXPECT_EQ(esperas, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Le(destino / "preso.txt"), "novo");
    EXPECT_EQ(Le(destino / "primeiro.txt"), "1");
}

TEST(Zip, PastasDasEntradasSaoCriadas) {
    Pasta t;
    const fs::path zip = t.caminho / "schemas.zip";
    // "./" stands for the destination itself, and PadraoNacional has no entry of its own, so it
    // must be created from the file's path.
    CriaZip(zip, {{"./", ""}, {"NFSe/", ""}, {"NFSe/PadraoNacional/DPS_v1.00.xsd", "<xs/>"}, {"./leia.txt", "l"}});
    const fs::path destino = t.caminho / "d";
    fs::create_directories(destino);
    Grava(destino / "leia.txt", "antigo");
    Descompacta(zip.string(), destino.string(), nullptr);
    EXPECT_EQ(Le(destino / "NFSe" / "PadraoNacional" / "DPS_v1.00.xsd"), "<xs/>");
    EXPECT_EQ(Le(destino / "leia.txt"), "l");  // existing files are replaced
}

TEST(Sha1, ArquivoAusente) {
    try {
        ExtraiSha1("/nao/existe.bin");
        FAIL();
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "ExtraiSha1: Arquivo não encontrado: /nao/existe.bin");
    }
}

TEST(ZipBridge, RelatosComONomeSemPasta) {
    auto g = std::make_shared<Gravador>();
    TKovrZipBridge ponte(g, "Titulo");
    // Positions are truncated, not rounded: 12.9 is reported as 12.
    ponte.Progresso(12.9);
    // Starting a file sends a report of its own, which repeats the last position, 12, with the new
    // name.
    ponte.InicioArquivo("pasta/sub/arquivo.xml");
    ponte.Progresso(50.5);
    // Without a receiver the call must simply do nothing.
    TKovrZipBridge semSink(nullptr, "x");
    semSink.Progresso(10);
    ASSERT_EQ(g->relatos.size(), 3u);
    EXPECT_EQ(g->relatos[0].posicao, 12);
    EXPECT_EQ(g->relatos[0].descricao, "");
    EXPECT_EQ(g->relatos[1].posicao, 12);
    EXPECT_EQ(g->relatos[1].descricao, "arquivo.xml");
    EXPECT_EQ(g->relatos[2].posicao, 50);
}

}  // namespace
