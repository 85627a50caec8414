// Writing the fully filled DPS in both layouts, and the program's national reader
// (TNFSeR_PadraoNacional::LerXml of a fresh reader into a fresh note, as the provider makes
// them for each note; the making of the two is not timed) on every
// readable sample of ../shared/samples/nfse-nacional, timed beside libxml2's bare parse of
// the same bytes in the same run (xmlReadMemory with the reader's safety options, the
// document freed). The counter "razao" is the reader's time over the bare parse's.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace nfse_model;
namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;

void EscreverDPS(benchmark::State& estado) {
    bool nt009 = estado.range(0) != 0;
    TNFSe nota;
    national::teste::PreencherNota(nota, nt009);
    for (auto _ : estado) {
        national::TNFSeW_PadraoNacional w(nullptr);
        w.NFSe = &nota;
        w.Ambiente = nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
        w.CodMunEmit = 3304557;
        w.VersaoNFSe = TVersaoNFSe::ve101;
        w.GerarXml();
        benchmark::DoNotOptimize(w.Documento().SalvarEmTexto());
    }
}
BENCHMARK(EscreverDPS)->Arg(0)->Arg(1);

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// One read by the program's reader, as the national provider makes it: a fresh reader
// for a fresh note. Only LerXml is timed (into `tempo`); the note and the reader are made
// and freed outside the clock.
bool LeNota(const std::string& xml, Relogio::duration* tempo = nullptr) {
    TNFSe nota;
    national::TNFSeR_PadraoNacional r(nullptr);
    r.NFSe = &nota;
    r.Arquivo = xml;
    const auto t0 = Relogio::now();
    const bool ok = r.LerXml();
    if (tempo) *tempo += Relogio::now() - t0;
    benchmark::DoNotOptimize(nota.Numero.data());
    return ok;
}

bool ParseBruto(const std::string& xml) {
    xmlDocPtr d = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    benchmark::DoNotOptimize(d);
    const bool ok = d != nullptr;
    xmlFreeDoc(d);
    return ok;
}

// The samples the reader reads: the DPS and NFS-e files that parse (the malformed one and
// the event are not notes).
std::vector<fs::path> Amostras() {
    std::vector<fs::path> r;
    for (const auto& f : fs::directory_iterator(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional")) {
        const std::string nome = f.path().filename().string();
        if (nome.rfind("dps-", 0) != 0 && nome.rfind("nfse-", 0) != 0) continue;
        if (!ParseBruto(Le(f.path()))) continue;
        r.push_back(f.path());
    }
    std::sort(r.begin(), r.end());
    return r;
}

void LerAmostra(benchmark::State& estado, const fs::path& arquivo) {
    const std::string xml = Le(arquivo);
    if (!LeNota(xml)) {
        estado.SkipWithError("a amostra não foi lida");
        return;
    }
    Relogio::duration leitor{}, bruto{};
    for (auto _ : estado) {
        LeNota(xml, &leitor);
        const auto t1 = Relogio::now();
        ParseBruto(xml);
        bruto += Relogio::now() - t1;
    }
    const double n = static_cast<double>(estado.iterations());
    estado.counters["leitor_us"] = std::chrono::duration<double, std::micro>(leitor).count() / n;
    estado.counters["xmlReadMemory_us"] = std::chrono::duration<double, std::micro>(bruto).count() / n;
    estado.counters["razao"] =
        std::chrono::duration<double>(leitor).count() / std::chrono::duration<double>(bruto).count();
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * xml.size()));
}

// Every sample in one loop: the ratio of the sums.
void LerTodasAsAmostras(benchmark::State& estado) {
    std::vector<std::string> xmls;
    for (const auto& a : Amostras()) xmls.push_back(Le(a));
    Relogio::duration leitor{}, bruto{};
    for (auto _ : estado) {
        for (const auto& xml : xmls) {
            LeNota(xml, &leitor);
            const auto t1 = Relogio::now();
            ParseBruto(xml);
            bruto += Relogio::now() - t1;
        }
    }
    const double n = static_cast<double>(estado.iterations() * xmls.size());
    estado.counters["amostras"] = static_cast<double>(xmls.size());
    estado.counters["leitor_us"] = std::chrono::duration<double, std::micro>(leitor).count() / n;
    estado.counters["xmlReadMemory_us"] = std::chrono::duration<double, std::micro>(bruto).count() / n;
    estado.counters["razao"] =
        std::chrono::duration<double>(leitor).count() / std::chrono::duration<double>(bruto).count();
}
BENCHMARK(LerTodasAsAmostras);

const bool registradas = [] {
    for (const auto& a : Amostras())
        benchmark::RegisterBenchmark(("LerAmostra/" + a.filename().string()).c_str(),
                                     [a](benchmark::State& e) { LerAmostra(e, a); });
    return true;
}();

}  // namespace
