// Speed of the tools object's everyday rules and of its archive and hash operations, each
// beside the bare code a plain C++ programmer would write for the same job (the standard
// library, Qt, libzip, OpenSSL), in alternate order over the rounds; each round checks that
// both sides gave the same result.
//
// The short calls are timed in batches (chamadas_por_rodada calls per round, the same inputs
// on both sides). The bare side of each case:
//   NormalizaTexto   QString: "…" replaced by "...", the control, invisible and surrogate
//                    characters dropped, dashes, curly quotes and '&' replaced, simplified(),
//                    toUpper(), left(60), trimmed(). Qt's simplified() also takes U+0085,
//                    U+1680, U+2028 and U+2029 as blanks and its toUpper() maps every script.
//   FormataNumero    snprintf("%.2f") with the '.' grouping and ',' before the decimals; the
//                    program rounds through the money class (to 4 decimals half to even, then
//                    half away from zero), snprintf the binary value once.
//   Mascaras         snprintf of the digit groups of the CNPJ, the phone and the CEP, after the
//                    same digit filters (the same masks for 8 to 12 digits, "0800" left as typed).
//   CompactaDescompacta  libzip's zip_file_add of each file and zip_close, then zip_fread of
//                    each entry into a file opened by fopen. The program also skips missing
//                    files, makes repeated names distinct, reports progress, refuses entries
//                    leaving the folder or linking, checks the size limit, and writes each file
//                    through a temporary renamed at the end.
//   ExtraiSha1       read(2) in 64 KB blocks into OpenSSL's EVP SHA-1, written as lower-case
//                    hex; the program reads through an ifstream and first checks the file exists.
#include <QString>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>

#include "bench/comum/brutos.h"
#include "bench/comum/lote.h"
#include "foundation/KovrTools.h"

using namespace foundation;
namespace fs = std::filesystem;
using kovr_bench::ComparaEmLote;

namespace {

constexpr int kChamadas = 10000;

std::string NormalizaQt(const std::string& texto, int tamanho) {
    QString s = QString::fromUtf8(texto);
    s.replace(QChar(0x2026), QStringLiteral("..."));
    QString r;
    r.reserve(s.size());
    for (const QChar c : s) {
        const char16_t u = c.unicode();
        if ((u < 0x20 && u != '\t' && u != '\n' && u != '\r') || u == 0x7F || u == 0xAD ||
            (u >= 0x200B && u <= 0x200D) || u == 0x2060 || u == 0xFEFF || c.isSurrogate())
            continue;
        if (u >= 0x2010 && u <= 0x2015)
            r.append(u'-');
        else if (u == 0x2018 || u == 0x2019 || u == 0x201B)
            r.append(u'\'');
        else if (u == 0x201C || u == 0x201D || u == 0x201F)
            r.append(u'"');
        else if (u == '&')
            r.append(u'E');
        else
            r.append(c);
    }
    return r.simplified().toUpper().left(tamanho).trimmed().toStdString();
}

void BM_NormalizaTexto(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        const std::string texto =
            "  Prestação de serviços de manutenção\t– “preventiva” & corretiva…  referente ao mês de março  ";
        ComparaEmLote(
            state, kChamadas, [&](int) { return NormalizaTexto(texto, true, 60); },
            [&](int) { return NormalizaQt(texto, 60); }, "qt");
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kChamadas *
                                static_cast<int64_t>(texto.size()));
    });
}
BENCHMARK(BM_NormalizaTexto)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_FormataNumero(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        std::vector<double> v(kChamadas);
        for (int i = 0; i < kChamadas; ++i) v[static_cast<std::size_t>(i)] = 1234567.891 + 0.01 * i;
        ComparaEmLote(
            state, kChamadas, [&](int i) { return FormataNumero(v[i], 2, true); },
            [&](int i) { return kovr_bench::NumeroBruto(v[i], 2, '.', ','); }, "snprintf");
    });
}
BENCHMARK(BM_FormataNumero)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// Digits of `texto` (and its letters in upper case when `letras`).
std::string Filtra(const std::string& texto, bool letras) {
    std::string r;
    for (char c : texto) {
        if (letras && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if ((c >= '0' && c <= '9') || (letras && c >= 'A' && c <= 'Z')) r.push_back(c);
    }
    return r;
}

std::string DocumentoBruto(const std::string& texto) {
    const std::string d = Filtra(texto, true);
    char b[32];
    if (d.size() == 14)
        std::snprintf(b, sizeof b, "%.2s.%.3s.%.3s/%.4s-%.2s", &d[0], &d[2], &d[5], &d[8], &d[12]);
    else if (d.size() == 11)
        std::snprintf(b, sizeof b, "%.3s.%.3s.%.3s-%.2s", &d[0], &d[3], &d[6], &d[9]);
    else
        return d;
    return b;
}

std::string TelefoneBruto(const std::string& texto) {
    std::string d = Filtra(texto, false);
    if (d.rfind("0800", 0) == 0) return texto;
    // The trunk zero before the area code goes.
    if ((d.size() == 11 && d[0] == '0') || d.size() == 12) d.erase(0, 1);
    char b[32];
    const char* p = d.c_str();
    switch (d.size()) {
        case 8:
        case 9:
            std::snprintf(b, sizeof b, "%.*s-%.4s", static_cast<int>(d.size() - 4), p, p + d.size() - 4);
            return b;
        case 10:
        case 11:
            std::snprintf(b, sizeof b, "(%.2s) %.*s-%.4s", p, static_cast<int>(d.size() - 6), p + 2, p + d.size() - 4);
            return b;
        default: {
            if (d.empty() || d == "0") return {};
            const auto i = texto.find_first_not_of(" \t\r\n"), f = texto.find_last_not_of(" \t\r\n");
            return texto.substr(i, f - i + 1);
        }
    }
}

std::string CepBruto(int cep) {
    if (cep <= 0) return {};
    char b[16];
    std::snprintf(b, sizeof b, "%05d-%03d", cep / 1000, cep % 1000);
    return b;
}

void BM_Mascaras(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        const std::string cnpj = "11.222.333/0001-81", fone = "(047) 99887-7665";
        using Tres = std::array<std::string, 3>;
        ComparaEmLote(
            state, kChamadas,
            [&](int) { return Tres{FormataDocumento(cnpj), FormataTelefone(fone), FormataCEP(88010001)}; },
            [&](int) { return Tres{DocumentoBruto(cnpj), TelefoneBruto(fone), CepBruto(88010001)}; }, "snprintf");
    });
}
BENCHMARK(BM_Mascaras)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

struct Pasta {
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("não foi possível criar a pasta temporária");
        caminho = modelo;
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

[[noreturn]] void FalhaZip(const std::string& o_que, zip_t* z) {
    const std::string causa = z ? zip_strerror(z) : "";
    if (z) zip_discard(z);
    throw std::runtime_error("libzip: " + o_que + " " + causa);
}

void CompactaBruto(const std::vector<std::string>& lista, const std::string& arquivo) {
    int erro = 0;
    zip_t* z = zip_open(arquivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
    if (!z) FalhaZip("não criou " + arquivo, nullptr);
    for (const auto& caminho : lista) {
        zip_source_t* fonte = zip_source_file(z, caminho.c_str(), 0, -1);
        if (!fonte) FalhaZip("não leu " + caminho, z);
        if (zip_file_add(z, fs::path(caminho).filename().c_str(), fonte, ZIP_FL_ENC_UTF_8) < 0) {
            zip_source_free(fonte);
            FalhaZip("não incluiu " + caminho, z);
        }
    }
    if (zip_close(z) != 0) FalhaZip("não gravou " + arquivo, z);
}

void DescompactaBruto(const std::string& arquivo, const fs::path& pasta) {
    int erro = 0;
    zip_t* z = zip_open(arquivo.c_str(), ZIP_RDONLY, &erro);
    if (!z) FalhaZip("não abriu " + arquivo, nullptr);
    std::vector<char> buf(1 << 16);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        const auto indice = static_cast<zip_uint64_t>(i);
        zip_file_t* f = zip_fopen_index(z, indice, 0);
        if (!f) FalhaZip("não abriu uma entrada de " + arquivo, z);
        std::FILE* saida = std::fopen((pasta / zip_get_name(z, indice, 0)).c_str(), "wb");
        zip_int64_t lidos = 0;
        while (saida && (lidos = zip_fread(f, buf.data(), buf.size())) > 0)
            if (std::fwrite(buf.data(), 1, static_cast<std::size_t>(lidos), saida) != static_cast<std::size_t>(lidos))
                lidos = -1;
        const bool gravou = saida && std::fclose(saida) == 0 && lidos == 0;
        zip_fclose(f);
        if (!gravou) FalhaZip("não extraiu uma entrada de " + arquivo, z);
    }
    zip_close(z);
}

std::string Conteudo(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A month of notes: `n` XML files of about 8 KB each, zipped and unzipped.
void BM_CompactaDescompacta(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta t;
        std::vector<std::string> lista, conteudos;
        std::mt19937 g(7);
        for (int i = 0; i < state.range(0); ++i) {
            const fs::path p = t.caminho / ("nota" + std::to_string(i) + ".xml");
            std::ostringstream texto;
            for (int k = 0; k < 100; ++k) texto << "<item n=\"" << g() << "\">Serviço prestado no mês</item>\n";
            std::ofstream(p, std::ios::binary) << texto.str();
            lista.push_back(p.string());
            conteudos.push_back(texto.str());
        }
        const std::string zip = (t.caminho / "mes.zip").string(), zipBruto = (t.caminho / "mes-bruto.zip").string();
        const fs::path destino = t.caminho / "saida", destinoBruto = t.caminho / "saida-bruta";
        // Every extracted file must hold what was zipped; the folders are emptied for the next round.
        const auto confere = [&](const fs::path& pasta) {
            for (std::size_t i = 0; i < lista.size(); ++i)
                if (Conteudo(pasta / fs::path(lista[i]).filename()) != conteudos[i])
                    throw std::runtime_error("o arquivo extraído em " + pasta.string() + " não é o compactado: " +
                                             lista[i]);
            fs::remove_all(pasta);
            fs::create_directories(pasta);
        };
        fs::create_directories(destino);
        fs::create_directories(destinoBruto);
        kovr_bench::Comparacao c;
        for (auto _ : state) {
            const auto m = c.Rodada(
                [&] {
                    if (!Compacta(&lista, zip, nullptr)) throw std::runtime_error("Compacta não gravou " + zip);
                    Descompacta(zip, destino.string(), nullptr);
                },
                [&] {
                    CompactaBruto(lista, zipBruto);
                    DescompactaBruto(zipBruto, destinoBruto);
                });
            state.SetIterationTime(m.ms / 1000);
            confere(destino);
            confere(destinoBruto);
        }
        c.Relata(state, "nosso", "libzip", true);
        state.SetItemsProcessed(state.iterations() * state.range(0));
    });
}
BENCHMARK(BM_CompactaDescompacta)->Arg(100)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

std::string Sha1Bruto(const std::string& caminho) {
    const int fd = ::open(caminho.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("não foi possível abrir " + caminho);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    EVP_DigestInit_ex(ctx.get(), EVP_sha1(), nullptr);
    std::vector<unsigned char> buf(1 << 16);
    ssize_t n = 0;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) EVP_DigestUpdate(ctx.get(), buf.data(), static_cast<std::size_t>(n));
    ::close(fd);
    if (n < 0) throw std::runtime_error("não foi possível ler " + caminho);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int tamanho = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &tamanho);
    char hex[2 * EVP_MAX_MD_SIZE + 1] = {};
    for (unsigned int i = 0; i < tamanho; ++i) std::snprintf(hex + 2 * i, 3, "%02x", md[i]);
    return hex;
}

void BM_ExtraiSha1(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta t;
        const fs::path p = t.caminho / "pacote.bin";
        {
            std::ofstream out(p, std::ios::binary);
            std::string bloco(1 << 20, 'x');
            for (int i = 0; i < state.range(0); ++i) out << bloco;
        }
        ComparaEmLote(
            state, 1, [&](int) { return ExtraiSha1(p.string()); }, [&](int) { return Sha1Bruto(p.string()); },
            "evp", true);
        state.SetBytesProcessed(state.iterations() * state.range(0) * (1 << 20));
    });
}
BENCHMARK(BM_ExtraiSha1)->Arg(32)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

}  // namespace
