#include <gtest/gtest.h>

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/Process.h"

using namespace platform;

namespace {

std::string Bytes(std::size_t n) {
    std::string s(n, '\0');
    std::uint32_t x = 12345;
    for (auto& c : s) {
        x = x * 1103515245u + 12345u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

TEST(Base64, KnownVectorsAndRoundTrip) {
    const std::pair<const char*, const char*> casos[] = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {"\xFF\xFE", "//4="},
    };
    for (const auto& [plano, b64] : casos) {
        EXPECT_EQ(Base64Encode(plano), b64);
        EXPECT_EQ(Base64Decode(b64), plano);
    }
    const std::string dados = Bytes(1000);
    EXPECT_EQ(Base64Decode(Base64Encode(dados)), dados);
    EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
    EXPECT_EQ(Base64Decode("Zm8"), "fo");  // padding may be left out
    for (const char* ruim : {"Zm9v!", "Z", "Zm=v", "Zg===", "Zm9vY", "Zm9vYmFy\x80", "Zm9v=Zm9v"})
        EXPECT_THROW(Base64Decode(ruim), EFscException) << ruim;
    // Line breaks and blanks anywhere (every column width, CR LF or LF), the URL alphabet, and
    // every length modulo 3 give the bytes back.
    for (std::size_t tamanho : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{200}, std::size_t{4001}}) {
        const std::string bytes = Bytes(tamanho);
        const std::string b64 = Base64Encode(bytes);
        for (std::size_t coluna : {std::size_t{1}, std::size_t{3}, std::size_t{64}, std::size_t{76}}) {
            for (const char* quebra : {"\r\n", "\n", " \t"}) {
                std::string quebrado;
                for (std::size_t i = 0; i < b64.size(); i += coluna) quebrado += b64.substr(i, coluna) + quebra;
                EXPECT_EQ(Base64Decode(quebrado), bytes) << tamanho << " " << coluna;
            }
        }
        std::string url = b64;
        for (auto& c : url) c = c == '+' ? '-' : c == '/' ? '_' : c;
        EXPECT_EQ(Base64Decode(url), bytes);
    }
}

TEST(Gzip, RoundTripAndToolCompatibility) {
    for (std::size_t n : {std::size_t{0}, std::size_t{1}, std::size_t{70000}, std::size_t{1} << 20}) {
        const std::string dados = Bytes(n);
        const std::string gz = GzipCompress(dados);
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ(static_cast<unsigned char>(gz[0]), 0x1F);
        EXPECT_EQ(static_cast<unsigned char>(gz[1]), 0x8B);
        EXPECT_EQ(GzipDecompress(gz), dados);
        EXPECT_EQ(ZlibInflate(gz), dados);
        EXPECT_EQ(ZlibInflate(ZlibCompress(dados)), dados);
    }
    // gzip(1) reads what we write.
    const std::string texto = "<NFSe>" + std::string(5000, 'a') + "</NFSe>";
    ProcessRequest r{"gzip", {"-dc"}, "", {}, GzipCompress(texto), 0};
    const ProcessResult res = RunProcess(r);
    EXPECT_EQ(res.codigoSaida, 0);
    EXPECT_EQ(res.saida, texto);
}

// Text shaped like a DPS: repeated tags with changing values, so every level finds matches.
std::string TextoDps(std::size_t n) {
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\">";
    for (int i = 0; s.size() < n; ++i)
        s += "<serv><cServ><cTribNac>01070" + std::to_string(i % 97) + "</cTribNac><xDescServ>SUPORTE MENSAL " +
             std::to_string(i * 7919) + "</xDescServ></cServ></serv>";
    return s + "</DPS>";
}

// zlib's own reader, with the CRC and length checks of the gzip trailer (or the Adler-32 of
// the zlib one); windowBits 15 + 16 reads gzip only, 15 zlib only.
std::string LidoPeloZlib(const std::string& dados, int windowBits) {
    z_stream zs{};
    EXPECT_EQ(inflateInit2(&zs, windowBits), Z_OK);
    std::string r(dados.size() * 50 + 1024, '\0');
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    zs.avail_in = static_cast<uInt>(dados.size());
    zs.next_out = reinterpret_cast<Bytef*>(r.data());
    zs.avail_out = static_cast<uInt>(r.size());
    const int rc = inflate(&zs, Z_FINISH);
    r.resize(zs.total_out);
    const bool tudoLido = zs.avail_in == 0;
    inflateEnd(&zs);
    EXPECT_EQ(rc, Z_STREAM_END);
    EXPECT_TRUE(tudoLido);
    return r;
}

// Every level and size, over the same compressor kept by the thread, writes a stream that
// gzip(1) and zlib read back whole, and the same input always gives the same bytes.
TEST(Gzip, EveryLevelIsReadByGzipAndZlib) {
    const std::vector<std::string> entradas = {"", "x", TextoDps(6600), Bytes(70000), TextoDps(300000)};
    for (int nivel : {-1, 0, 1, 6, 9, 12}) {
        for (const auto& dados : entradas) {
            SCOPED_TRACE("nivel " + std::to_string(nivel) + ", " + std::to_string(dados.size()) + " bytes");
            const std::string gz = GzipCompress(dados, nivel);
            EXPECT_EQ(GzipCompress(dados, nivel), gz);  // the kept state leaves nothing behind
            EXPECT_EQ(LidoPeloZlib(gz, 15 + 16), dados);
            EXPECT_EQ(GzipDecompress(gz), dados);
            const std::string zl = ZlibCompress(dados, nivel);
            EXPECT_EQ(LidoPeloZlib(zl, 15), dados);
            EXPECT_EQ(ZlibInflate(zl), dados);
            if (dados.size() > 6000) {  // gzip(1) checks the CRC and length of the trailer
                ProcessRequest r{"gzip", {"-t"}, "", {}, gz, 0};
                EXPECT_EQ(RunProcess(r).codigoSaida, 0);
            }
        }
    }
    // Compressing does shrink what repeats.
    EXPECT_LT(GzipCompress(TextoDps(6600)).size(), 6600u / 4);
}

// Threads that compress at once each use their own state: every stream is whole and equal to
// the one made alone.
TEST(Gzip, ThreadsCompressAtOnce) {
    const std::string dados = TextoDps(20000);
    const std::string esperado = GzipCompress(dados);
    std::vector<std::string> saidas(8);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < saidas.size(); ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 20; ++i) saidas[t] = GzipCompress(dados, i % 2 == 0 ? 6 : 1);
        });
    for (auto& t : threads) t.join();
    for (const auto& s : saidas) EXPECT_EQ(s, GzipCompress(dados, 1));
    EXPECT_EQ(GzipDecompress(esperado), dados);
}

TEST(Gzip, SizeLimitAndDamagedData) {
    const std::string bomba = GzipCompress(std::string(10u << 20, '\0'));  // 10 MiB of zeros, ~10 KiB packed
    EXPECT_THROW(GzipDecompress(bomba, 1u << 20), EFscException);
    EXPECT_EQ(GzipDecompress(bomba, 10u << 20).size(), 10u << 20);
    std::string danificado = GzipCompress(Bytes(5000));
    danificado[danificado.size() / 2] ^= 0x55;
    EXPECT_THROW(GzipDecompress(danificado), EFscException);
    const std::string cortado = GzipCompress(Bytes(5000)).substr(0, 100);
    EXPECT_THROW(GzipDecompress(cortado), EFscException);
    EXPECT_THROW(GzipDecompress("not gzip at all"), EFscException);
}

TEST(Digest, ShaVectorsAndFile) {
    EXPECT_EQ(Sha1Hex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(Sha1Hex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(Sha1("abc").size(), 20u);
    const auto arq = std::filesystem::temp_directory_path() / ("kovr_sha_" + std::to_string(::getpid()));
    const std::string dados = Bytes(200000);
    { std::ofstream(arq, std::ios::binary) << dados; }
    const ProcessResult r = RunProcess(ProcessRequest{"sha1sum", {arq.string()}, "", {}, "", 0});
    EXPECT_EQ(Sha1FileHex(arq.string()), r.saida.substr(0, 40));
    EXPECT_EQ(Sha1FileHex(arq.string()), Sha1Hex(dados));
    std::filesystem::remove(arq);
    EXPECT_THROW(Sha1FileHex(arq.string()), EFscException);
}

TEST(Hex, EncodeDecode) {
    EXPECT_EQ(HexEncode("\x01\xAB\xFF"), "01abff");
    EXPECT_EQ(HexEncode("\x01\xAB\xFF", true), "01ABFF");
    EXPECT_EQ(HexDecode("01abFF"), "\x01\xAB\xFF");
    EXPECT_THROW(HexDecode("abc"), EFscException);
    EXPECT_THROW(HexDecode("zz"), EFscException);
}

}  // namespace
