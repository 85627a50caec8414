// What every benchmark of the program shares: a side and its bare counterpart measured in
// alternate order over the same rounds, the minimum and the median of each (wall time and the
// calling thread's CPU time), and a run that stops with an error when the work it times fails.
//
// A benchmark gives each round the same work on both sides; round k runs the program first
// when k is even and the bare counterpart first when it is odd, so that what one side leaves
// behind (the engine's cache, the file system's flush) falls on both alike.
#pragma once

#include <benchmark/benchmark.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace kovr_bench {

// CPU time of the calling thread, in milliseconds.
inline double CpuDaThreadMs() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Wall and CPU time of one call, in milliseconds.
struct Medida {
    double ms = 0, cpu = 0;
};

template <class F>
Medida Mede(F&& f) {
    const double c0 = CpuDaThreadMs();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    const double c1 = CpuDaThreadMs();
    return {std::chrono::duration<double, std::milli>(t1 - t0).count(), c1 - c0};
}

// The measures of one side over the rounds.
class Serie {
  public:
    void Junta(const Medida& m) {
        ms_.push_back(m.ms);
        cpu_.push_back(m.cpu);
    }
    std::size_t Rodadas() const { return ms_.size(); }
    double Minimo() const { return Min(ms_); }
    double Mediana() const { return Med(ms_); }
    double MinimoCpu() const { return Min(cpu_); }
    double MedianaCpu() const { return Med(cpu_); }

  private:
    static double Min(const std::vector<double>& v) { return v.empty() ? 0 : *std::min_element(v.begin(), v.end()); }
    static double Med(std::vector<double> v) {
        if (v.empty()) return 0;
        std::sort(v.begin(), v.end());
        const std::size_t m = v.size() / 2;
        return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
    }
    std::vector<double> ms_, cpu_;
};

inline double Razao(double a, double b) { return b > 0 ? a / b : 0; }

// The program's side and the bare counterpart, measured in alternate order.
class Comparacao {
  public:
    // One round: both sides, the program first in even rounds. Answers the program's measure
    // (for state.SetIterationTime).
    template <class Programa, class Bruto>
    Medida Rodada(Programa&& programa, Bruto&& bruto) {
        Medida p, b;
        if (rodadas_++ % 2 == 0) {
            p = Mede(programa);
            b = Mede(bruto);
        } else {
            b = Mede(bruto);
            p = Mede(programa);
        }
        programa_.Junta(p);
        bruto_.Junta(b);
        return p;
    }

    // For sides that time themselves: true when this round runs the program first; Junta then
    // takes the round's two measures.
    bool ProgramaPrimeiro() const { return rodadas_ % 2 == 0; }
    void Junta(const Medida& programa, const Medida& bruto) {
        ++rodadas_;
        programa_.Junta(programa);
        bruto_.Junta(bruto);
    }

    const Serie& Programa() const { return programa_; }
    const Serie& Bruto() const { return bruto_; }

    // The counters <programa>_min_ms, <programa>_med_ms, <bruto>_min_ms, <bruto>_med_ms,
    // "razao" (median over median), "razao_min" (minimum over minimum) and the rounds; with
    // `cpu`, the same of the thread's CPU time (cpu_*, razao_cpu, razao_cpu_min). `sufixo`
    // follows every name, for several comparisons in one benchmark.
    void Relata(benchmark::State& estado, const std::string& programa, const std::string& bruto, bool cpu = false,
                const std::string& sufixo = "") const {
        estado.counters[programa + "_min_ms" + sufixo] = programa_.Minimo();
        estado.counters[programa + "_med_ms" + sufixo] = programa_.Mediana();
        estado.counters[bruto + "_min_ms" + sufixo] = bruto_.Minimo();
        estado.counters[bruto + "_med_ms" + sufixo] = bruto_.Mediana();
        estado.counters["razao" + sufixo] = Razao(programa_.Mediana(), bruto_.Mediana());
        estado.counters["razao_min" + sufixo] = Razao(programa_.Minimo(), bruto_.Minimo());
        estado.counters["rodadas" + sufixo] = static_cast<double>(programa_.Rodadas());
        if (!cpu) return;
        estado.counters["cpu_" + programa + "_min_ms" + sufixo] = programa_.MinimoCpu();
        estado.counters["cpu_" + programa + "_med_ms" + sufixo] = programa_.MedianaCpu();
        estado.counters["cpu_" + bruto + "_min_ms" + sufixo] = bruto_.MinimoCpu();
        estado.counters["cpu_" + bruto + "_med_ms" + sufixo] = bruto_.MedianaCpu();
        estado.counters["razao_cpu" + sufixo] = Razao(programa_.MedianaCpu(), bruto_.MedianaCpu());
        estado.counters["razao_cpu_min" + sufixo] = Razao(programa_.MinimoCpu(), bruto_.MinimoCpu());
    }

  private:
    Serie programa_, bruto_;
    std::size_t rodadas_ = 0;
};

// Runs the body of a benchmark; an exception it lets out (its work failed) stops the
// benchmark with the error instead of a time.
template <class Corpo>
void Executa(benchmark::State& estado, Corpo&& corpo) {
    try {
        corpo();
    } catch (const std::exception& e) {
        estado.SkipWithError(e.what());
    }
}

// The report chosen by --benchmark_format (console or json), remembering whether any
// benchmark stopped with an error.
template <class Base>
class RelatorDeFalhas : public Base {
  public:
    bool Falhou = false;
    void ReportRuns(const std::vector<benchmark::BenchmarkReporter::Run>& runs) override {
        for (const auto& r : runs)
            if (r.error_occurred) Falhou = true;
        Base::ReportRuns(runs);
    }
};

// The format asked for on the command line; read before benchmark::Initialize takes the flag.
inline std::string FormatoPedido(int argc, char** argv) {
    std::string formato = "console";
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--benchmark_format=", 0) == 0) formato = a.substr(19);
    }
    return formato;
}

// Runs the benchmarks chosen on the command line, reported in `formato`; answers the exit
// status: 1 when any of them stopped with an error (its work failed), else 0.
inline int RodaBenchmarks(const std::string& formato = "console") {
    bool falhou = false;
    auto roda = [&](auto& relator) {
        benchmark::RunSpecifiedBenchmarks(&relator);
        falhou = relator.Falhou;
    };
    if (formato == "json") {
        RelatorDeFalhas<benchmark::JSONReporter> r;
        roda(r);
    } else {
        RelatorDeFalhas<benchmark::ConsoleReporter> r;
        roda(r);
    }
    if (falhou) std::fprintf(stderr, "um benchmark parou com erro: o trabalho que ele mede falhou\n");
    return falhou ? 1 : 0;
}

// The main() of a benchmark program once its own set-up is done (a program with a main() of
// its own calls it last): Google Benchmark's, except that a benchmark that stopped with an
// error makes the exit status 1.
inline int Principal(int argc, char** argv) {
    const std::string formato = FormatoPedido(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    const int r = RodaBenchmarks(formato);
    benchmark::Shutdown();
    return r;
}

}  // namespace kovr_bench
