// Inputs larger than the program takes in: an archive that unpacks to more than the limit
// (as it declares or as it really turns out), a damaged archive, and an NFS-e text above
// the per-document limit. Each is refused with a Portuguese message and leaves nothing:
// the destination folder holds exactly what it held, and the reader refuses the text
// before it copies it (no allocation of its size).
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "apoio_arquivos.h"
#include "foundation/KovrTools.h"
#include "national/PadraoNacional_LerXml.h"
#include "nfse_model/FscNFSeXClass.h"
#include "platform/Codec.h"
#include "platform/Exceptions.h"

// The largest block allocated through operator new while the counter is on.
// Every new here is malloc and every delete is free; with inlining an optimised
// build sees gtest's `new TestClass` meet this free and warns of a mismatch that
// is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
namespace {
std::atomic<bool> gContando{false};
std::atomic<std::size_t> gMaiorBloco{0};
}  // namespace

void* operator new(std::size_t n) {
    if (gContando.load(std::memory_order_relaxed)) {
        std::size_t atual = gMaiorBloco.load(std::memory_order_relaxed);
        while (n > atual && !gMaiorBloco.compare_exchange_weak(atual, n)) {
        }
    }
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    try {
        return operator new(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

namespace fs = std::filesystem;

using apoio_arquivos::Grava;
using apoio_arquivos::Le;
using apoio_arquivos::Pasta;

// Every file and folder below raiz with the content of each file.
std::map<std::string, std::string> Estado(const fs::path& raiz) {
    std::map<std::string, std::string> r;
    for (const auto& e : fs::recursive_directory_iterator(raiz))
        r[fs::relative(e.path(), raiz).string()] = e.is_regular_file() ? Le(e.path()) : "<pasta>";
    return r;
}

// An entry of an archive written byte by byte here, so that it can declare a size other
// than its own or carry damaged data: `bloco` repeated `vezes`.
struct EntradaZip {
    std::string nome;
    std::string bloco;
    std::size_t vezes = 1;
    std::int64_t tamanhoDeclarado = -1;  // -1: the real one
    bool danificada = false;
};

void U16(std::string& s, unsigned v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void U32(std::string& s, std::uint32_t v) {
    U16(s, v & 0xFFFF);
    U16(s, v >> 16);
}

// Raw deflate of the block repeated: with a full flush after each copy the compressor
// starts afresh, so every copy compresses to the same bytes and a gigabyte of zeros is
// written without compressing a gigabyte.
std::string DeflateRepetido(const std::string& bloco, std::size_t vezes) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
    auto passo = [&](const std::string& entrada, int modo) {
        std::string saida(entrada.size() + 4096, '\0');
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(entrada.data()));
        z.avail_in = static_cast<uInt>(entrada.size());
        std::string r;
        do {
            z.next_out = reinterpret_cast<Bytef*>(saida.data());
            z.avail_out = static_cast<uInt>(saida.size());
            deflate(&z, modo);
            r.append(saida.data(), saida.size() - z.avail_out);
        } while (z.avail_out == 0);
        return r;
    };
    const std::string primeiro = passo(bloco, Z_FULL_FLUSH);
    std::string r = primeiro;
    if (vezes > 1) {
        const std::string segundo = passo(bloco, Z_FULL_FLUSH);
        EXPECT_EQ(segundo, primeiro);
        r.reserve(primeiro.size() * vezes + 16);
        r += segundo;
        for (std::size_t k = 2; k < vezes; ++k) r += primeiro;
    }
    r += passo(std::string(), Z_FINISH);
    deflateEnd(&z);
    return r;
}

void CriaZip(const fs::path& arquivo, const std::vector<EntradaZip>& entradas) {
    std::string zip, central;
    for (const auto& e : entradas) {
        std::string dados = DeflateRepetido(e.bloco, e.vezes);
        if (e.danificada) dados[dados.size() / 2] ^= 0x55;
        const uLong crcBloco = crc32(0, reinterpret_cast<const Bytef*>(e.bloco.data()), e.bloco.size());
        uLong crc = crcBloco;
        for (std::size_t k = 1; k < e.vezes; ++k) crc = crc32_combine(crc, crcBloco, e.bloco.size());
        const std::uint64_t real = static_cast<std::uint64_t>(e.bloco.size()) * e.vezes;
        const auto declarado =
            static_cast<std::uint32_t>(e.tamanhoDeclarado < 0 ? real : static_cast<std::uint64_t>(e.tamanhoDeclarado));
        const auto deslocamento = static_cast<std::uint32_t>(zip.size());
        auto comum = [&](std::string& s) {
            U16(s, 20);    // version needed
            U16(s, 0);     // flags
            U16(s, 8);     // deflate
            U16(s, 0);     // time
            U16(s, 0x21);  // 1980-01-01
            U32(s, static_cast<std::uint32_t>(crc));
            U32(s, static_cast<std::uint32_t>(dados.size()));
            U32(s, declarado);
            U16(s, static_cast<unsigned>(e.nome.size()));
            U16(s, 0);  // extra
        };
        U32(zip, 0x04034b50);
        comum(zip);
        zip += e.nome + dados;
        U32(central, 0x02014b50);
        U16(central, 0x031E);  // made on Unix
        comum(central);
        U16(central, 0);  // comment
        U16(central, 0);  // disk
        U16(central, 0);  // internal attributes
        U32(central, 0100644u << 16);
        U32(central, deslocamento);
        central += e.nome;
    }
    const auto inicioCentral = static_cast<std::uint32_t>(zip.size());
    zip += central;
    U32(zip, 0x06054b50);
    U16(zip, 0);
    U16(zip, 0);
    U16(zip, static_cast<unsigned>(entradas.size()));
    U16(zip, static_cast<unsigned>(entradas.size()));
    U32(zip, static_cast<std::uint32_t>(central.size()));
    U32(zip, inicioCentral);
    U16(zip, 0);
    Grava(arquivo, zip);
}

// What a case did: the message it was refused with ("" when it was not refused).
using Acao = std::function<std::string(const fs::path& pasta)>;

std::string Mensagem(const std::function<void()>& f) {
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

Acao Descompactar(std::vector<EntradaZip> entradas, std::uint64_t limite = foundation::kLimiteDescompactado) {
    return [entradas, limite](const fs::path& pasta) {
        const fs::path zip = pasta / "pacote.zip";
        CriaZip(zip, entradas);
        const fs::path destino = pasta / "destino";
        // What the folder held before: it must hold just that after a refusal.
        Grava(destino / "existente.txt", "conteúdo antigo");
        Grava(destino / "sub" / "antigo.xsd", "<xs/>");
        const auto antes = Estado(destino);
        foundation::TOpcoesDescompacta opcoes;
        opcoes.LimiteBytes = limite;
        opcoes.Espera = [](int) {};
        const std::string msg =
            Mensagem([&] { foundation::Descompacta(zip.string(), destino.string(), nullptr, opcoes); });
        const auto depois = Estado(destino);
        EXPECT_EQ(depois, antes) << "a recusa deixou arquivos na pasta";
        fs::remove(zip);
        return msg;
    };
}

const std::string kZeros(1 << 20, '\0');

TEST(Limites, ArquivoOuTextoAcimaDoLimiteERecusadoSemDeixarNada) {
    const std::string limiteZip = " foi recusado: o conteúdo descompactado passaria de ";
    struct Caso {
        const char* caso;
        Acao acao;
        std::string mensagem;  // the message holds this
    } casos[] = {
        {"1 MB que se expande a 1 GB", Descompactar({{"bomba/zeros.bin", kZeros, 1024}}), limiteZip + "512 MB."},
        {"entradas que somam mais que o limite",
         Descompactar({{"novo/a.bin", kZeros, 1}, {"novo/b.bin", kZeros, 1}, {"novo/c.bin", kZeros, 1}}, 2u << 20),
         limiteZip + "2 MB."},
        {"conteúdo maior que o tamanho declarado",
         Descompactar({{"novo/pequeno.txt", "pequeno"}, {"novo/mentira.bin", kZeros, 3, 1000}}, 2u << 20),
         limiteZip + "2 MB."},
        {"segunda entrada danificada",
         Descompactar(
             {{"existente.txt", "conteúdo novo"}, {"novo/dois.txt", std::string(5000, 'x') + "fim", 1, -1, true}}),
         " está danificado: "},
        {"NFS-e acima de 16 MB",
         [](const fs::path&) {
             nfse_model::TNFSe nota;
             national::TNFSeR_PadraoNacional leitor(nullptr);
             leitor.NFSe = &nota;
             leitor.Arquivo = "<NFSe>" + std::string(platform::kLimiteDocumento, ' ') + "</NFSe>";
             gMaiorBloco = 0;
             gContando = true;
             const std::string msg = Mensagem([&] { leitor.LerXml(); });
             gContando = false;
             // The text was never copied: nothing of its size was allocated.
             EXPECT_LT(gMaiorBloco.load(), platform::kLimiteDocumento / 16);
             EXPECT_EQ(leitor.Arquivo.size(), platform::kLimiteDocumento + 13);
             return msg;
         },
         platform::MensagemLimiteExcedido("XML", platform::kLimiteDocumento)},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.caso);
        Pasta t;
        const std::string msg = c.acao(t.caminho);
        EXPECT_NE(msg.find(c.mensagem), std::string::npos) << msg;
        // Nothing of the attempt is left anywhere in the test's folder.
        for (const auto& e : fs::recursive_directory_iterator(t.caminho))
            EXPECT_EQ(e.path().filename().string().find(".kovr-"), std::string::npos) << e.path();
    }
}

// The same writer gives archives that unpack whole: the cases above fail for their
// reason only.
TEST(Limites, OMesmoArquivoDentroDoLimiteEDescompactado) {
    Pasta t;
    const fs::path zip = t.caminho / "pacote.zip";
    CriaZip(zip, {{"existente.txt", "conteúdo novo"}, {"novo/zeros.bin", kZeros, 3}});
    const fs::path destino = t.caminho / "destino";
    Grava(destino / "existente.txt", "conteúdo antigo");
    foundation::Descompacta(zip.string(), destino.string(), nullptr);
    EXPECT_EQ(Le(destino / "existente.txt"), "conteúdo novo");
    EXPECT_EQ(fs::file_size(destino / "novo" / "zeros.bin"), 3u << 20);
    EXPECT_EQ(platform::Sha256Hex(Le(destino / "novo" / "zeros.bin")),
              platform::Sha256Hex(std::string(3u << 20, '\0')));
}

}  // namespace
