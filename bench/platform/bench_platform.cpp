// Speed of the text and number helpers that run on every stored text and XML field, each
// beside the bare code a plain C++ programmer would write for the same job, in alternate
// order over the rounds; each round checks that both sides gave the same answers.
//
// The short calls are timed in batches (chamadas_por_rodada calls per round, the same inputs
// on both sides). The bare side of each case:
//   FormatFloatBr      snprintf("%.2f") and the '.' grouping with ',' before the decimals. The
//                      program rounds the 15-digit decimal text half away from zero, snprintf
//                      the binary value: they differ on a value lying at a half cent.
//   CurrencyMultiply   the 128-bit product of the two counts of ten-thousandths divided by
//                      10^6 with the half rounded away from zero; the program also checks the
//                      range of the result.
//   DoubleMultiplyRound the floating product rounded to cents (what the money class replaced)
//                      beside the program's exact product of the same amounts; they agree to the
//                      cent on these amounts, not on every one.
//   CurrencyPercent    as CurrencyMultiply, divided by 10^8.
//   FloatToStrDot      snprintf("%.2f"), with the same difference as FormatFloatBr.
//   Utf8Upper          QString::toUpper; Qt maps every script, the program's table Latin-1,
//                      Latin Extended-A, Greek and Cyrillic.
//   TiraAcentos        QString NFD normalisation with the combining marks dropped; the program
//                      also turns Æ, Ð, Ø, ª and º into plain letters and only touches Latin.
//   SeparaDados        std::search without letter case for "<cStat>" and "</cStat>"; the
//                      program also finds a tag with attributes or blanks before its '>'.
//   CsvRead            one loop over the bytes with a quoted state; the program also counts
//                      lines for its error message.
//   IniLoadServices,   the bare INI of bench/comum/brutos.h (hash maps of lower-case names),
//   IniLookup          checked once against the program's whole file before the clock.
#include <QString>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/comum/brutos.h"
#include "bench/comum/lote.h"
#include "platform/Csv.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/IniFile.h"
#include "platform/Money.h"
#include "platform/Text.h"

namespace {

using kovr_bench::ComparaEmLote;
using platform::Currency;

constexpr int kChamadas = 10000;
const std::string kFrase = "Prestação de serviços de análise e desenvolvimento de sistemas, São Paulo";

// The values of one batch: `base` and the next kChamadas values `passo` apart.
std::vector<double> Valores(double base, double passo) {
    std::vector<double> v(kChamadas);
    for (int i = 0; i < kChamadas; ++i) v[static_cast<std::size_t>(i)] = base + passo * i;
    return v;
}

// The quotient rounded to an integer, the half away from zero.
std::int64_t QuocienteBruto(__int128 n, __int128 d) {
    const __int128 q = n / d, r = n % d;
    if (2 * (r < 0 ? -r : r) >= d) return static_cast<std::int64_t>(n < 0 ? q - 1 : q + 1);
    return static_cast<std::int64_t>(q);
}

void BM_FormatFloatBr(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const auto v = Valores(1234567.891, 0.01);
        ComparaEmLote(
            st, kChamadas, [&](int i) { return platform::FormatFloat("#,###,##0.00", v[i]); },
            [&](int i) { return kovr_bench::NumeroBruto(v[i], 2, '.', ','); }, "snprintf");
    });
}
BENCHMARK(BM_FormatFloatBr)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// Money: the exact product of quantity and unit price at 2 decimals, half away from zero.
void BM_CurrencyMultiply(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const Currency preco = Currency::FromRaw(987654321);
        ComparaEmLote(
            st, kChamadas, [&](int i) { return Currency::FromRaw(12345 + i).Multiply(preco, 2).Raw(); },
            [&](int i) { return QuocienteBruto(static_cast<__int128>(12345 + i) * preco.Raw(), 1000000) * 100; },
            "int128");
    });
}
BENCHMARK(BM_CurrencyMultiply)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The same product beside the floating product rounded the same way (what it replaced).
void BM_DoubleMultiplyRound(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const Currency preco = Currency::FromRaw(987654321);
        ComparaEmLote(
            st, kChamadas, [&](int i) { return Currency::FromRaw(12345 + i).Multiply(preco, 2).Raw(); },
            [&](int i) {
                const double p = (1.2345 + 0.0001 * i) * 98765.4321;
                return std::llround(std::copysign(std::floor(std::fabs(p) * 100.0 + 0.5) / 100.0, p) * 10000.0);
            },
            "double");
    });
}
BENCHMARK(BM_DoubleMultiplyRound)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_CurrencyPercent(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const Currency aliquota = Currency::FromRaw(25000);
        ComparaEmLote(
            st, kChamadas, [&](int i) { return Currency::FromRaw(15000000 + i).Percent(aliquota, 2).Raw(); },
            [&](int i) {
                return QuocienteBruto(static_cast<__int128>(15000000 + i) * aliquota.Raw(), 100000000) * 100;
            },
            "int128");
    });
}
BENCHMARK(BM_CurrencyPercent)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_FloatToStrDot(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const auto v = Valores(1500.5, 0.01);
        ComparaEmLote(
            st, kChamadas, [&](int i) { return platform::FloatToStrDot(v[i], 2); },
            [&](int i) { return kovr_bench::NumeroBruto(v[i], 2, '\0', '.'); }, "snprintf");
    });
}
BENCHMARK(BM_FloatToStrDot)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// A text transformation of kFrase, kChamadas times on each side, against Qt's.
template <class Programa, class Bruto>
void Frase(benchmark::State& st, Programa programa, Bruto bruto) {
    kovr_bench::Executa(st, [&] {
        ComparaEmLote(
            st, kChamadas, [&](int) { return programa(kFrase); }, [&](int) { return bruto(kFrase); }, "qt");
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations()) * kChamadas * static_cast<int64_t>(kFrase.size()));
    });
}

std::string MaiusculasQt(const std::string& t) { return QString::fromUtf8(t).toUpper().toStdString(); }

std::string SemAcentosQt(const std::string& t) {
    const QString d = QString::fromUtf8(t).normalized(QString::NormalizationForm_D);
    QString r;
    r.reserve(d.size());
    for (const QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) r.append(c);
    return r.toStdString();
}

void BM_Utf8Upper(benchmark::State& st) {
    Frase(st, [](const std::string& t) { return platform::Utf8Upper(t); }, MaiusculasQt);
}
BENCHMARK(BM_Utf8Upper)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

void BM_TiraAcentos(benchmark::State& st) {
    Frase(st, [](const std::string& t) { return platform::TiraAcentos(t); }, SemAcentosQt);
}
BENCHMARK(BM_TiraAcentos)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The text between "<tag>" and "</tag>", letter case ignored.
std::string SeparaBruto(std::string_view xml, std::string_view tag) {
    const auto minuscula = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    const auto igual = [&](char a, char b) { return minuscula(a) == minuscula(b); };
    const std::string abre = "<" + std::string(tag) + ">", fecha = "</" + std::string(tag) + ">";
    const auto a = std::search(xml.begin(), xml.end(), abre.begin(), abre.end(), igual);
    if (a == xml.end()) return {};
    const auto f = std::search(a + static_cast<std::ptrdiff_t>(abre.size()), xml.end(), fecha.begin(), fecha.end(), igual);
    if (f == xml.end()) return {};
    return std::string(a + static_cast<std::ptrdiff_t>(abre.size()), f);
}

void BM_SeparaDados(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        std::string xml = "<NFSe><infNFSe Id=\"NFS1\">";
        for (int i = 0; i < 200; ++i)
            xml += platform::Concat({"<campo", std::to_string(i), ">valor</campo", std::to_string(i), ">"});
        xml += "<cStat>100</cStat></infNFSe></NFSe>";
        ComparaEmLote(
            st, 1000, [&](int) { return platform::SeparaDados(xml, "cStat"); },
            [&](int) { return SeparaBruto(xml, "cStat"); }, "search");
    });
}
BENCHMARK(BM_SeparaDados)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// The rows of a ';'-separated text: fields in double quotes may hold separators, line breaks
// and "" for a quote; an empty line gives no row.
std::vector<std::vector<std::string>> CsvBruto(std::string_view t) {
    if (t.substr(0, 3) == "\xEF\xBB\xBF") t.remove_prefix(3);
    std::vector<std::vector<std::string>> linhas;
    std::vector<std::string> linha;
    std::string campo;
    bool aspas = false, temAlgo = false;
    const auto fecha = [&] {
        if (temAlgo || !campo.empty()) {
            linha.push_back(std::move(campo));
            linhas.push_back(std::move(linha));
        }
        linha.clear();
        campo.clear();
        temAlgo = false;
    };
    for (std::size_t i = 0; i < t.size(); ++i) {
        const char c = t[i];
        if (aspas) {
            if (c != '"')
                campo.push_back(c);
            else if (i + 1 < t.size() && t[i + 1] == '"')
                campo.push_back(t[++i]);
            else
                aspas = false;
        } else if (c == '"' && campo.empty()) {
            aspas = temAlgo = true;
        } else if (c == ';') {
            linha.push_back(std::move(campo));
            campo.clear();
            temAlgo = true;
        } else if (c == '\r' || c == '\n') {
            fecha();
            if (c == '\r' && i + 1 < t.size() && t[i + 1] == '\n') ++i;
        } else {
            campo.push_back(c);
        }
    }
    if (aspas) throw std::runtime_error("CSV com aspas não fechadas");
    fecha();
    return linhas;
}

void BM_CsvRead(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        std::string csv;
        for (int i = 0; i < 1000; ++i)
            csv += platform::Concat({std::to_string(i), ";\"Serviço ", std::to_string(i), "; com separador\";1,5\r\n"});
        ComparaEmLote(
            st, 1, [&](int) { return platform::ReadCsvString(csv); }, [&](int) { return CsvBruto(csv); }, "bruto",
            true);
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * csv.size()));
    });
}
BENCHMARK(BM_CsvRead)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

// About the size of the services INI: thousands of sections of a few keys.
std::string IniDeCidades(bool chaves) {
    std::string texto;
    for (int i = 0; i < 6000; ++i)
        texto += platform::Concat({"[", std::to_string(3500000 + i), "]\nNome=Cidade ", std::to_string(i),
                                   chaves ? "\nUF=SP\nProvedor=Nacional\n" : "\n"});
    return texto;
}

// The program's INI and the bare one read from the same text, checked to hold the same.
void LeAmbos(const std::string& texto, platform::IniFile& ini, kovr_bench::IniBruto& bruto) {
    ini.LoadFromString(texto);
    bruto.Carrega(texto);
    bruto.Confere(ini);
}

void BM_IniLoadServices(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const std::string texto = IniDeCidades(true);
        {
            platform::IniFile ini;
            kovr_bench::IniBruto bruto;
            LeAmbos(texto, ini, bruto);
        }
        ComparaEmLote(
            st, 1,
            [&](int) {
                platform::IniFile ini;
                ini.LoadFromString(texto);
                return ini.ReadString("3505999", "Nome", "");
            },
            [&](int) {
                kovr_bench::IniBruto ini;
                ini.Carrega(texto);
                return ini.Le("3505999", "Nome", "");
            },
            "mapas", true);
        st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * texto.size()));
    });
}
BENCHMARK(BM_IniLoadServices)->UseManualTime()->Iterations(31)->Unit(benchmark::kMillisecond);

void BM_IniLookup(benchmark::State& st) {
    kovr_bench::Executa(st, [&] {
        const std::string texto = IniDeCidades(false);
        platform::IniFile ini;
        kovr_bench::IniBruto bruto;
        LeAmbos(texto, ini, bruto);
        ComparaEmLote(
            st, kChamadas, [&](int) { return ini.ReadString("3505999", "nome", ""); },
            [&](int) { return bruto.Le("3505999", "nome", ""); }, "mapas");
    });
}
BENCHMARK(BM_IniLookup)->UseManualTime()->Iterations(51)->Unit(benchmark::kMicrosecond);

}  // namespace
