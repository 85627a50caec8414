// Writing the fully filled DPS in both layouts, and the program's national reader
// (TNFSeR_PadraoNacional::LerXml of a fresh reader into a fresh note, as the provider makes
// them for each note; the making of the two is not timed) on every readable sample of the
// shared samples, one sample per benchmark and all of them in one, beside libxml2's bare parse
// of the same bytes (xmlReadMemory with the reader's safety options, the document freed), the
// two in alternate order over the rounds (min and median of each, wall and CPU time). Each
// read is checked: the note read holds the sample's NFS-e and DPS numbers, the bare parse the
// sample's root element; a wrong or failed read stops the benchmark with its error.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/comum/lados.h"

namespace {

using namespace nfse_model;
namespace fs = std::filesystem;

void EscreverDPS(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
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
            const std::string xml = w.Documento().SalvarEmTexto();
            if (xml.find("<infDPS") == std::string::npos) throw std::runtime_error("a DPS não foi escrita");
            benchmark::DoNotOptimize(xml.data());
        }
    });
}
BENCHMARK(EscreverDPS)->Arg(0)->Arg(1);

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// libxml2's parse of the bytes with the reader's safety options; null when they do not parse.
xmlDocPtr Parse(const std::string& xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// The text of the first element named `nome`, in document order; empty when there is none.
std::string Texto(xmlNodePtr no, const char* nome) {
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(no->name, BAD_CAST nome) == 0) {
            xmlChar* c = xmlNodeGetContent(no);
            std::string t = c ? reinterpret_cast<const char*>(c) : "";
            xmlFree(c);
            const auto i = t.find_first_not_of(" \t\r\n"), f = t.find_last_not_of(" \t\r\n");
            return i == std::string::npos ? std::string() : t.substr(i, f - i + 1);
        }
        std::string t = Texto(no->children, nome);
        if (!t.empty()) return t;
    }
    return {};
}

// A sample and what libxml2 finds in it before the clock starts: its root element, and the
// numbers the reader must give back (the NFS-e's, none in a DPS, and the DPS's).
struct Amostra {
    std::string nome, xml, raiz, nNFSe, nDPS;
};

Amostra Carrega(const fs::path& arquivo) {
    Amostra a{arquivo.filename().string(), Le(arquivo), {}, {}, {}};
    xmlDocPtr d = Parse(a.xml);
    if (xmlNodePtr r = xmlDocGetRootElement(d)) {
        a.raiz = reinterpret_cast<const char*>(r->name);
        a.nNFSe = Texto(r, "nNFSe");
        a.nDPS = Texto(r, "nDPS");
    }
    xmlFreeDoc(d);
    return a;
}

// One read by the program's reader, as the national provider makes it: a fresh reader for a
// fresh note, made before the round and freed after it (only LerXml is timed).
struct Leitura {
    TNFSe nota;
    national::TNFSeR_PadraoNacional leitor{nullptr};
    explicit Leitura(const Amostra& a) {
        leitor.NFSe = &nota;
        leitor.Arquivo = a.xml;
    }
    void Le() {
        if (!leitor.LerXml()) throw std::runtime_error("o leitor recusou a amostra");
        benchmark::DoNotOptimize(nota.Numero.data());
    }
    // The note read holds the sample's numbers.
    void Confere(const Amostra& a) const {
        if (nota.infNFSe.nNFSe != a.nNFSe || nota.IdentificacaoRps.Numero != a.nDPS)
            throw std::runtime_error(a.nome + ": o leitor leu a NFS-e '" + nota.infNFSe.nNFSe + "' e a DPS '" +
                                     nota.IdentificacaoRps.Numero + "', e não '" + a.nNFSe + "' e '" + a.nDPS + "'");
    }
};

// libxml2's bare parse of the same bytes, the document freed; it must give the sample's root.
void ParseBruto(const Amostra& a) {
    xmlDocPtr d = Parse(a.xml);
    benchmark::DoNotOptimize(d);
    const xmlNodePtr r = xmlDocGetRootElement(d);
    const bool ok = r && a.raiz == reinterpret_cast<const char*>(r->name);
    xmlFreeDoc(d);
    if (!ok) throw std::runtime_error(a.nome + ": o libxml2 não leu o documento");
}

// The samples the reader reads: the DPS and NFS-e files that parse (the malformed one and
// the event are not notes).
std::vector<fs::path> Amostras() {
    std::vector<fs::path> r;
    for (const auto& f : fs::directory_iterator(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional")) {
        const std::string nome = f.path().filename().string();
        if (nome.rfind("dps-", 0) != 0 && nome.rfind("nfse-", 0) != 0) continue;
        if (Carrega(f.path()).raiz.empty()) continue;
        r.push_back(f.path());
    }
    std::sort(r.begin(), r.end());
    return r;
}

// The samples in one round: the reader reads each of them, libxml2 parses each of them, the two
// sides in alternate order; the time of a round is the reader's.
void Compara(benchmark::State& estado, const std::vector<Amostra>& amostras) {
    kovr_bench::Comparacao c;
    std::size_t bytes = 0;
    for (const auto& a : amostras) bytes += a.xml.size();
    for (auto _ : estado) {
        std::vector<std::unique_ptr<Leitura>> leituras;
        for (const auto& a : amostras) leituras.push_back(std::make_unique<Leitura>(a));
        const auto m = c.Rodada(
            [&] {
                for (auto& l : leituras) l->Le();
            },
            [&] {
                for (const auto& a : amostras) ParseBruto(a);
            });
        estado.SetIterationTime(m.ms / 1000);
        for (std::size_t i = 0; i < amostras.size(); ++i) leituras[i]->Confere(amostras[i]);
    }
    estado.counters["amostras"] = static_cast<double>(amostras.size());
    c.Relata(estado, "leitor", "xmlReadMemory", true);
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * bytes));
}

void LerAmostra(benchmark::State& estado, const fs::path& arquivo) {
    kovr_bench::Executa(estado, [&] { Compara(estado, {Carrega(arquivo)}); });
}

void LerTodasAsAmostras(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::vector<Amostra> amostras;
        for (const auto& a : Amostras()) amostras.push_back(Carrega(a));
        if (amostras.empty()) throw std::runtime_error("nenhuma amostra");
        Compara(estado, amostras);
    });
}
BENCHMARK(LerTodasAsAmostras)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

const bool registradas = [] {
    for (const auto& a : Amostras())
        benchmark::RegisterBenchmark(("LerAmostra/" + a.filename().string()).c_str(),
                                     [a](benchmark::State& e) { LerAmostra(e, a); })
            ->UseManualTime()
            ->Iterations(1001)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
