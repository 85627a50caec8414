// Many short calls timed as one measure: each round makes the same batch of calls on the
// program's side and on the bare side (in the alternate order of Comparacao), keeps every
// result, and stops with an error when the two sides answer differently for any call.
#pragma once

#include <benchmark/benchmark.h>

#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "bench/comum/lados.h"

namespace kovr_bench {

// The counters of Comparacao::Relata plus "chamadas_por_rodada". `programa(i)` and `bruto(i)`
// answer the i-th call of the batch (0 <= i < chamadas); their answers must compare equal
// (with an operator== between the two types when they differ).
// Registered with ->UseManualTime()->Iterations(rounds).
template <class Programa, class Bruto>
void ComparaEmLote(benchmark::State& estado, int chamadas, Programa&& programa, Bruto&& bruto,
                   const std::string& nomeBruto = "bruto", bool cpu = false) {
    using Nosso = std::decay_t<decltype(programa(0))>;
    using Bruto_ = std::decay_t<decltype(bruto(0))>;
    std::vector<Nosso> nossos(static_cast<std::size_t>(chamadas));
    std::vector<Bruto_> brutos(nossos.size());
    Comparacao c;
    for (auto _ : estado) {
        const auto m = c.Rodada(
            [&] {
                for (int i = 0; i < chamadas; ++i) nossos[static_cast<std::size_t>(i)] = programa(i);
            },
            [&] {
                for (int i = 0; i < chamadas; ++i) brutos[static_cast<std::size_t>(i)] = bruto(i);
            });
        estado.SetIterationTime(m.ms / 1000);
        for (std::size_t i = 0; i < nossos.size(); ++i) {
            if (nossos[i] == brutos[i]) continue;
            std::string msg = "os dois lados responderam diferente na chamada " + std::to_string(i);
            if constexpr (std::is_convertible_v<const Nosso&, std::string_view> &&
                          std::is_convertible_v<const Bruto_&, std::string_view>)
                msg += ": \"" + std::string(std::string_view(nossos[i])) + "\" e \"" +
                       std::string(std::string_view(brutos[i])) + "\"";
            throw std::runtime_error(msg);
        }
    }
    estado.counters["chamadas_por_rodada"] = chamadas;
    c.Relata(estado, "nosso", nomeBruto, cpu);
}

}  // namespace kovr_bench
