/*
 * Converts bytes held in strings to and from Base64, hex and compressed streams, and computes SHA
 * digests. Compression goes through Deflate, which borrows a libdeflate compressor kept per thread
 * and level; decompression goes through Inflate, which runs zlib piece by piece so that an output
 * limit can be enforced. In-memory digests share Digest, while a file is hashed in blocks. The
 * compressors are the only changing state that outlives a call.
 */
#include "platform/Codec.h"

#include <libdeflate.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <cerrno>
#include <fstream>
#include <memory>

#include "platform/Exceptions.h"

namespace platform {

namespace {
constexpr char kB64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Each 3 bytes form a 24-bit number cut into four 6-bit digits: "Man" is 0x4D616E, digits 19, 22,
// 5 and 46, so "TWFu".
std::string Base64Encode(std::string_view dados) {
    std::string r;
    r.reserve((dados.size() + 2) / 3 * 4);
    std::size_t i = 0;
    const auto* p = reinterpret_cast<const unsigned char*>(dados.data());
    for (; i + 3 <= dados.size(); i += 3) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8) | p[i + 2];
        r += kB64[(v >> 18) & 63];
        r += kB64[(v >> 12) & 63];
        r += kB64[(v >> 6) & 63];
        r += kB64[v & 63];
    }
    const std::size_t resto = dados.size() - i;
    // The bytes left over are placed at the top as if zeros followed, and '=' completes the group:
    // "M" is 0x4D0000, digits 19 and 16, so "TQ==".
    if (resto == 1) {
        const unsigned v = p[i] << 16;
        r += kB64[(v >> 18) & 63];
        r += kB64[(v >> 12) & 63];
        r += "==";
    } else if (resto == 2) {
        const unsigned v = (p[i] << 16) | (p[i + 1] << 8);
        r += kB64[(v >> 18) & 63];
        r += kB64[(v >> 12) & 63];
        r += kB64[(v >> 6) & 63];
        r += '=';
    }
    return r;
}

namespace {
// The value of each byte in base64 text: 0..63 a digit (both alphabets), kBranco a line
// break or blank that is skipped, kPad '=', kRuim anything else.
constexpr unsigned char kBranco = 64, kPad = 65, kRuim = 255;
struct TabelaB64 {
    unsigned char v[256];
    constexpr TabelaB64() : v() {
        // This comes first because the entries below overwrite it: a byte not named there stays
        // refused.
        for (auto& x : v) x = kRuim;
        for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kB64[i])] = static_cast<unsigned char>(i);
        v[static_cast<unsigned char>('-')] = 62;
        v[static_cast<unsigned char>('_')] = 63;
        for (char c : {' ', '\t', '\r', '\n'}) v[static_cast<unsigned char>(c)] = kBranco;
        v[static_cast<unsigned char>('=')] = kPad;
    }
};
constexpr TabelaB64 kTabelaB64;
}  // namespace

std::string Base64Decode(std::string_view texto) {
    // Room for the largest output: 7 digits make 5 bytes and get 7 / 4 * 3 + 3 = 6. The resize at
    // the end cuts it to the bytes written.
    std::string r(texto.size() / 4 * 3 + 3, '\0');
    std::size_t o = 0;
    const auto* t = reinterpret_cast<const unsigned char*>(texto.data());
    const std::size_t tam = texto.size();
    unsigned acc = 0;
    int bits = 0, pad = 0, n = 0;
    std::size_t i = 0;
    while (i < tam) {
        // Four digits at a boundary make three bytes at once: the bulk of any text.
        if (bits == 0 && pad == 0 && i + 4 <= tam) {
            const unsigned a = kTabelaB64.v[t[i]], b = kTabelaB64.v[t[i + 1]], c = kTabelaB64.v[t[i + 2]],
                           d = kTabelaB64.v[t[i + 3]];
            // The special values 64, 65 and 255 all contain bit 64, so one of them among the four
            // lifts the OR to 64 or more and sends the group to the slower path.
            if ((a | b | c | d) < 64) {
                const unsigned v = (a << 18) | (b << 12) | (c << 6) | d;
                r[o++] = static_cast<char>(v >> 16);
                r[o++] = static_cast<char>((v >> 8) & 0xFF);
                r[o++] = static_cast<char>(v & 0xFF);
                n += 4;
                i += 4;
                continue;
            }
        }
        const unsigned v = kTabelaB64.v[t[i++]];
        if (v == kBranco) continue;
        if (v == kPad) {
            ++pad;
            continue;
        }
        if (v == kRuim || pad > 0) throw EFscException("Base64 inválido");
        acc = (acc << 6) | v;
        bits += 6;
        ++n;
        // Over four digits bits goes 6, 4, 2, 0, so the fast path opens again after each complete
        // group, even one broken by a line end.
        if (bits >= 8) {
            bits -= 8;
            r[o++] = static_cast<char>((acc >> bits) & 0xFF);
        }
    }
    // A lone last digit holds 6 bits, too few for a byte. Padding may be absent, but if present
    // must complete the group: "TQ" and "TQ==" both give "M", while "TQ=" counts 2 + 1 = 3 and is
    // refused.
    if (n % 4 == 1 || pad > 2 || (pad > 0 && (n + pad) % 4 != 0)) throw EFscException("Base64 inválido");
    r.resize(o);
    return r;
}

namespace {

// The compressor of this thread for one level, made on first use and kept: a deflate state
// is a few hundred KB, and allocating and freeing it per call cost more than compressing a
// DPS. libdeflate compresses a whole buffer in one call into a standard gzip or zlib stream.
libdeflate_compressor* Compressor(int nivel) {
    if (nivel < 0) nivel = 6;  // zlib's Z_DEFAULT_COMPRESSION
    if (nivel > 12) nivel = 12;
    struct Compressores {
        libdeflate_compressor* porNivel[13] = {};
        ~Compressores() {
            for (auto* c : porNivel)
                if (c != nullptr) libdeflate_free_compressor(c);
        }
    };
    // The destructor runs when the thread ends, so callers must neither free the pointer nor hand
    // it to another thread.
    thread_local Compressores proprios;
    // A reference to the slot, so the new compressor stays there; after a failed allocation the
    // slot is still null and the next call tries again.
    auto*& c = proprios.porNivel[nivel];
    if (c == nullptr) c = libdeflate_alloc_compressor(nivel);
    if (c == nullptr) throw EFscException("Falha ao iniciar a compactação");
    return c;
}

enum class Formato { gzip, zlib };

std::string Deflate(std::string_view dados, int nivel, Formato formato) {
    libdeflate_compressor* c = Compressor(nivel);
    const bool gzip = formato == Formato::gzip;
    // The bound covers the worst case for this size, so one call has room even for data that does
    // not shrink.
    const std::size_t limite =
        gzip ? libdeflate_gzip_compress_bound(c, dados.size()) : libdeflate_zlib_compress_bound(c, dados.size());
    std::string r(limite, '\0');
    const std::size_t total = gzip ? libdeflate_gzip_compress(c, dados.data(), dados.size(), r.data(), r.size())
                                   : libdeflate_zlib_compress(c, dados.data(), dados.size(), r.data(), r.size());
    if (total == 0) throw EFscException("Falha ao compactar os dados");
    r.resize(total);
    return r;
}

std::string Inflate(std::string_view dados, std::size_t maxSaida, int windowBits, const char* nome) {
    // Zeroed fields make zlib use its own allocator. z_stream has no destructor, hence the
    // inflateEnd before each throw inside the loop.
    z_stream zs{};
    if (inflateInit2(&zs, windowBits) != Z_OK) throw EFscException("Falha ao iniciar a descompactação");
    std::string r;
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(dados.data()));
    zs.avail_in = static_cast<uInt>(dados.size());
    char buf[65536];
    int rc = Z_OK;
    while (rc != Z_STREAM_END) {
        zs.next_out = reinterpret_cast<Bytef*>(buf);
        zs.avail_out = sizeof buf;
        rc = inflate(&zs, Z_NO_FLUSH);
        // Z_BUF_ERROR, returned when a call can make no progress, lands here too, so input that is
        // empty or runs out can be reported as damaged.
        if (rc != Z_OK && rc != Z_STREAM_END) {
            inflateEnd(&zs);
            throw EFscException(std::string("Dados ") + nome + " danificados");
        }
        const std::size_t produzido = sizeof buf - zs.avail_out;
        // Tested before the append, so r never grows past maxSaida; output of exactly that size
        // passes.
        if (r.size() + produzido > maxSaida) {
            inflateEnd(&zs);
            throw EFscLimiteExcedido(MensagemLimiteExcedido(nome, maxSaida));
        }
        r.append(buf, produzido);
        if (rc == Z_OK && zs.avail_in == 0 && produzido == 0) {
            inflateEnd(&zs);
            throw EFscException(std::string("Dados ") + nome + " incompletos");
        }
    }
    inflateEnd(&zs);
    return r;
}

// len comes from the algorithm, 20 bytes for SHA-1 and 32 for SHA-256; the string is built with it
// because a digest may contain zero bytes.
std::string Digest(std::string_view dados, const EVP_MD* md) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (EVP_Digest(dados.data(), dados.size(), out, &len, md, nullptr) != 1)
        throw EFscException("Falha ao calcular o resumo criptográfico");
    return std::string(reinterpret_cast<char*>(out), len);
}

}  // namespace

std::string MensagemLimiteExcedido(std::string_view nome, std::size_t limite) {
    return "Dados " + std::string(nome) + " maiores que o limite de " + std::to_string(limite) + " bytes";
}

std::string GzipCompress(std::string_view dados, int nivel) { return Deflate(dados, nivel, Formato::gzip); }
std::string ZlibCompress(std::string_view dados, int nivel) { return Deflate(dados, nivel, Formato::zlib); }
// 15 is zlib's largest window, and the added 16 accepts only a gzip header, so a zlib stream is
// refused as damaged.
std::string GzipDecompress(std::string_view dados, std::size_t maxSaida) {
    return Inflate(dados, maxSaida, 15 + 16, "gzip");
}
std::string ZlibInflate(std::string_view dados, std::size_t maxSaida) {
    return Inflate(dados, maxSaida, 15 + 32, "compactados");
}

std::string Sha1(std::string_view dados) { return Digest(dados, EVP_sha1()); }
std::string Sha256(std::string_view dados) { return Digest(dados, EVP_sha256()); }
std::string Sha1Hex(std::string_view dados) { return HexEncode(Sha1(dados)); }
std::string Sha256Hex(std::string_view dados) { return HexEncode(Sha256(dados)); }

std::string Sha1FileHex(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    if (!in) throw EFscException("Não foi possível ler o arquivo \"" + caminho + "\": " + DescreveErroSistema(errno));
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr) != 1)
        throw EFscException("Falha ao calcular o resumo criptográfico");
    char buf[65536];
    // A short last read sets the end and fail flags, yet gcount still tells the bytes obtained, so
    // they are hashed before the loop tests the stream again.
    while (in) {
        in.read(buf, sizeof buf);
        const auto n = in.gcount();
        if (n > 0) EVP_DigestUpdate(ctx.get(), buf, static_cast<std::size_t>(n));
    }
    // Reaching the end of the file does not set bad, so this singles out a real read error.
    if (in.bad()) throw EFscException("Não foi possível ler o arquivo \"" + caminho + "\"");
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx.get(), out, &len);
    return HexEncode(std::string_view(reinterpret_cast<char*>(out), len));
}

std::string HexEncode(std::string_view dados, bool maiusculas) {
    const char* dig = maiusculas ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string r;
    r.reserve(dados.size() * 2);
    for (char c : dados) {
        // Unsigned, so b >> 4 stays within 0..15: 0xAF takes digits 10 and 15, "af".
        const auto b = static_cast<unsigned char>(c);
        r.push_back(dig[b >> 4]);
        r.push_back(dig[b & 15]);
    }
    return r;
}

// Works on pairs, in either case: "4d" gives 4 * 16 + 13 = 77, the byte 'M'. Empty text gives an
// empty result.
std::string HexDecode(std::string_view texto) {
    if (texto.size() % 2) throw EFscException("Texto hexadecimal inválido");
    auto val = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string r;
    r.reserve(texto.size() / 2);
    for (std::size_t i = 0; i < texto.size(); i += 2) {
        const int a = val(texto[i]), b = val(texto[i + 1]);
        if (a < 0 || b < 0) throw EFscException("Texto hexadecimal inválido");
        r.push_back(static_cast<char>(a * 16 + b));
    }
    return r;
}

}  // namespace platform
