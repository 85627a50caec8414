// Speed of the text and number helpers that run on every stored text and XML field.
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

#include "platform/Csv.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/IniFile.h"
#include "platform/Money.h"
#include "platform/Text.h"

namespace {

void BM_FormatFloatBr(benchmark::State& st) {
    double v = 1234567.891;
    for (auto _ : st) {
        benchmark::DoNotOptimize(platform::FormatFloat("#,###,##0.00", v));
        v += 0.01;
    }
}
BENCHMARK(BM_FormatFloatBr);

// Money: the exact product of quantity and unit price at 2 decimals, half away from zero,
// beside the floating product rounded the same way (what it replaced).
void BM_CurrencyMultiply(benchmark::State& st) {
    platform::Currency qtd = platform::Currency::FromRaw(12345), preco = platform::Currency::FromRaw(987654321);
    for (auto _ : st) {
        benchmark::DoNotOptimize(qtd.Multiply(preco, 2));
        qtd += platform::Currency::FromRaw(1);
    }
}
BENCHMARK(BM_CurrencyMultiply);

void BM_DoubleMultiplyRound(benchmark::State& st) {
    double qtd = 1.2345, preco = 98765.4321;
    for (auto _ : st) {
        double p = qtd * preco;
        benchmark::DoNotOptimize(std::copysign(std::floor(std::fabs(p) * 100.0 + 0.5) / 100.0, p));
        qtd += 0.0001;
    }
}
BENCHMARK(BM_DoubleMultiplyRound);

void BM_CurrencyPercent(benchmark::State& st) {
    platform::Currency base = platform::Currency::FromRaw(15000000), aliquota = platform::Currency::FromRaw(25000);
    for (auto _ : st) {
        benchmark::DoNotOptimize(base.Percent(aliquota, 2));
        base += platform::Currency::FromRaw(1);
    }
}
BENCHMARK(BM_CurrencyPercent);

void BM_FloatToStrDot(benchmark::State& st) {
    double v = 1500.5;
    for (auto _ : st) {
        benchmark::DoNotOptimize(platform::FloatToStrDot(v, 2));
        v += 0.01;
    }
}
BENCHMARK(BM_FloatToStrDot);

void BM_Utf8Upper(benchmark::State& st) {
    const std::string t = "Prestação de serviços de análise e desenvolvimento de sistemas, São Paulo";
    for (auto _ : st) benchmark::DoNotOptimize(platform::Utf8Upper(t));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}
BENCHMARK(BM_Utf8Upper);

void BM_TiraAcentos(benchmark::State& st) {
    const std::string t = "Prestação de serviços de análise e desenvolvimento de sistemas, São Paulo";
    for (auto _ : st) benchmark::DoNotOptimize(platform::TiraAcentos(t));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}
BENCHMARK(BM_TiraAcentos);

void BM_SeparaDados(benchmark::State& st) {
    std::string xml = "<NFSe><infNFSe Id=\"NFS1\">";
    for (int i = 0; i < 200; ++i)
        xml += platform::Concat({"<campo", std::to_string(i), ">valor</campo", std::to_string(i), ">"});
    xml += "<cStat>100</cStat></infNFSe></NFSe>";
    for (auto _ : st) benchmark::DoNotOptimize(platform::SeparaDados(xml, "cStat"));
}
BENCHMARK(BM_SeparaDados);

void BM_CsvRead(benchmark::State& st) {
    std::string csv;
    for (int i = 0; i < 1000; ++i)
        csv += platform::Concat({std::to_string(i), ";\"Serviço ", std::to_string(i), "; com separador\";1,5\r\n"});
    for (auto _ : st) benchmark::DoNotOptimize(platform::ReadCsvString(csv));
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * csv.size()));
}
BENCHMARK(BM_CsvRead);

void BM_IniLoadServices(benchmark::State& st) {
    // About the size of the services INI: thousands of sections of a few keys.
    std::string texto;
    for (int i = 0; i < 6000; ++i)
        texto += platform::Concat(
            {"[", std::to_string(3500000 + i), "]\nNome=Cidade ", std::to_string(i), "\nUF=SP\nProvedor=Nacional\n"});
    for (auto _ : st) {
        platform::IniFile ini;
        ini.LoadFromString(texto);
        benchmark::DoNotOptimize(ini.ReadString("3505999", "Nome", ""));
    }
    st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * texto.size()));
}
BENCHMARK(BM_IniLoadServices);

void BM_IniLookup(benchmark::State& st) {
    std::string texto;
    for (int i = 0; i < 6000; ++i) texto += platform::Concat({"[", std::to_string(3500000 + i), "]\nNome=Cidade\n"});
    platform::IniFile ini;
    ini.LoadFromString(texto);
    for (auto _ : st) benchmark::DoNotOptimize(ini.ReadString("3505999", "nome", ""));
}
BENCHMARK(BM_IniLookup);

}  // namespace
