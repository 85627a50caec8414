// The start-up thread (mode 0) from its start to its end, as at the program's start, up to
// the moment the window opens its first screen: an existing data folder whose database holds
// 100,000 notes (two items each) beside one whose database holds none. Two grounds: the
// publisher's stand-in (tests/fakes) answering with every reference file, and the publisher
// unreachable (a closed local port) with the accounting firms' file never downloaded, as for
// a user without internet. Each data folder is prepared once per run; every iteration is a
// start in a fresh state (no attachment open, the globals created anew); what the start-up
// leaves to the background is waited for after the clock stopped. The two starts of a round
// run in alternate order; "razao" is the ratio of their medians, "razao_min" of their minimums.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "bench/comum/lados.h"
#include "bench/foundation/notas_bench.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_inicio.h"
#include "platform/Money.h"
#include "tests/fakes/download_servico.h"
#include "tests/fakes/https_server.h"

extern "C" int __lsan_is_turned_off() { return 1; }

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// Stands in for the main thread: the worker's blocking calls run here, one at a time,
// while the worker waits (as with the window's queued blocking invocation).
class LacoPrincipal {
  public:
    LacoPrincipal() : thread_([this] { Roda(); }) {}
    ~LacoPrincipal() {
        {
            std::lock_guard<std::mutex> l(m_);
            fim_ = true;
        }
        cv_.notify_all();
        thread_.join();
    }
    void Executa(const std::function<void()>& f) {
        bool feito = false;
        {
            std::lock_guard<std::mutex> l(m_);
            fila_.push_back({&f, &feito});
            ++chamadas;
        }
        cv_.notify_all();
        std::unique_lock<std::mutex> l(m_);
        cv_.wait(l, [&] { return feito; });
    }
    std::atomic<long> chamadas{0};

  private:
    struct Pedido {
        const std::function<void()>* f;
        bool* feito;
    };
    void Roda() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            cv_.wait(l, [&] { return fim_ || !fila_.empty(); });
            if (fila_.empty()) return;
            Pedido p = fila_.front();
            fila_.pop_front();
            l.unlock();
            (*p.f)();
            l.lock();
            *p.feito = true;
            cv_.notify_all();
        }
    }
    std::mutex m_;
    std::condition_variable cv_;
    std::deque<Pedido> fila_;
    bool fim_ = false;
    std::thread thread_;
};

// The loading panel of the window: keeps the last report, as the labels would.
class JanelaPainel : public IJanelaInicio {
  public:
    void DefineTitulo(const std::string&) override {}
    void SetCarregando(bool) override {}
    void ReiniciaSistema() override {}
    void SetSair(bool) override {}
    void SetUltimoErro(const std::string&) override {}
    void MostraProgresso(int m, int p, const std::string& t, const std::string& d) override {
        int mb = 0, pb = 0;
        AjustaBarra(m, p, mb, pb);
        titulo = t;
        descricao = d;
    }
    std::string titulo, descricao;
};

// One run of the start-up sequence in the calling thread, in the data folder.
struct Resultado {
    double segundos = 0;
    int codigoErro = 0;
    std::string mensagem;
    bool carregando = true;
    bool segundoPlano = false;
};

Resultado Inicia(const std::string& pasta, bool retem = true, LacoPrincipal* principal = nullptr) {
    fs::current_path(pasta);
    LiberaRetencao();  // a new process holds no attachment
    std::unique_ptr<TKovrSemRetencao> semRetencao;
    if (!retem) semRetencao = std::make_unique<TKovrSemRetencao>();
    auto t0 = std::chrono::steady_clock::now();
    CriaKovr();
    CriaConfig();
    Resultado r;
    {
        JanelaPainel janela;
        TInicioThread t(0);
        if (principal) {
            t.Janela = &janela;
            t.Sincroniza = [principal](const std::function<void()>& f) { principal->Executa(f); };
        }
        t.Executa();
        r.segundos = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.codigoErro = t.CodigoErro;
        r.mensagem = t.Mensagem;
        r.carregando = t.Carregando;
        r.segundoPlano = t.ContabilidadesEmSegundoPlano;
    }
    LiberaGlobais();  // waits for the background load too
    return r;
}

void InsereNotas(int quantas) {
    TKovrDB db;
    bench_foundation::InsereNotas(db, quantas);
}

// Every reference file the start-up asks the publisher for.
void PublicaReferencias(kovr_fakes::DownloadServico& servico) {
    servico.Publica("municipios.csv", "codigo;nome;uf\n3304557;Rio de Janeiro;RJ\n4106902;Curitiba;PR\n");
    servico.Publica("Contabilidade.txt",
                    "1;Contabilidade Um;um@exemplo.com.br\n2;Contabilidade Dois;dois@exemplo.com.br\n");
    servico.Publica("servicos_nacional.csv", "010101;Análise e desenvolvimento de sistemas.\n");
    servico.Publica("ibpt.csv", "codigo;ex;tipo\n");
}

struct Ambiente {
    std::string raiz;
    kovr_fakes::DownloadServico servico;
    const std::string fechado = "https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort());
    // notes -> data folder, with the stand-in answering and with the publisher unreachable
    std::map<int, std::string> pastas, pastasSemServidor;
    Ambiente() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-inicio-XXXXXX").string();
        raiz = mkdtemp(modelo.data());
        DefineDialogos(std::make_shared<TKovrDialogosSemTela>());
        PublicaReferencias(servico);
        ComServidor();
        for (int notas : {0, 100000}) {
            std::string pasta = raiz + "/notas_" + std::to_string(notas);
            fs::create_directories(pasta);
            // The first start creates the database and loads the reference data.
            Resultado r = Inicia(pasta);
            if (r.codigoErro == 3 || r.codigoErro == 22) throw std::runtime_error(r.mensagem);
            CriaKovr();
            CriaConfig();
            if (notas > 0) InsereNotas(notas);
            LiberaGlobais();
            pastas[notas] = pasta;
            // The same folder as a user without internet has it: the firms' file never came.
            const std::string sem = raiz + "/sem_servidor_" + std::to_string(notas);
            fs::copy(pasta, sem, fs::copy_options::recursive);
            fs::current_path(sem);
            fs::remove("data/Contabilidade.txt");
            CriaKovr();
            CriaConfig();
            {
                TKovrDB db;
                db.ExecuteSQL("DELETE FROM CONTABILIDADES", true);
            }
            LiberaGlobais();
            pastasSemServidor[notas] = sem;
        }
        LiberaRetencao();
    }
    ~Ambiente() {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(raiz, ec);
    }
    void ComServidor() { DefineServicoDownload(servico.BaseUrl(), servico.CaFile()); }
    void SemServidor() { DefineServicoDownload(fechado); }
};

Ambiente& Amb() {
    static Ambiente a;
    return a;
}

// Per iteration: a start with the 100,000 notes and one without notes, in alternate order;
// the counters give the minimum and the median of both and their ratios. Argument 0: no
// attachment is handed on from one database object to the next (every one makes the engine
// open the file again).
void Compara(benchmark::State& state, std::map<int, std::string>& pastas, bool retem) {
    kovr_bench::Comparacao comparacao;
    int segundoPlano = 0;
    for (auto _ : state) {
        Resultado c, v;
        if (comparacao.ProgramaPrimeiro()) {
            c = Inicia(pastas[100000], retem);
            v = Inicia(pastas[0], retem);
        } else {
            v = Inicia(pastas[0], retem);
            c = Inicia(pastas[100000], retem);
        }
        segundoPlano += c.segundoPlano + v.segundoPlano;
        if (c.carregando || v.carregando) {
            state.SkipWithError(("o início não terminou: " + c.mensagem + v.mensagem).c_str());
            break;
        }
        state.SetIterationTime(c.segundos);
        comparacao.Junta({c.segundos * 1000, 0}, {v.segundos * 1000, 0});
    }
    if (comparacao.Programa().Rodadas() == 0) return;
    comparacao.Relata(state, "com_notas", "sem_notas");
    state.counters["em_segundo_plano"] =
        static_cast<double>(segundoPlano) / (2.0 * static_cast<double>(comparacao.Programa().Rodadas()));
}

// The publisher's stand-in answering.
void BM_InicioCom100MilNotasContraBancoSemNotas(benchmark::State& state) {
    Ambiente& a = Amb();
    a.ComServidor();
    Compara(state, a.pastas, state.range(0) != 0);
}
BENCHMARK(BM_InicioCom100MilNotasContraBancoSemNotas)
    ->ArgName("retem")
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

// The publisher unreachable and the firms' file missing: the start-up leaves their download
// (and the wait after it) to the background; the counter "em_segundo_plano" is the share of
// starts that did.
void BM_InicioSemServidorCom100MilNotasContraBancoSemNotas(benchmark::State& state) {
    Ambiente& a = Amb();
    a.SemServidor();
    Compara(state, a.pastasSemServidor, true);
    a.ComServidor();
}
BENCHMARK(BM_InicioSemServidorCom100MilNotasContraBancoSemNotas)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

// The first start in a new data folder: the database is created and the shipped list of
// municipalities loaded, every report of the loaders reaching the main thread through a
// blocking call. The counter gives the blocking calls per start.
void BM_InicioEmPastaNova(benchmark::State& state) {
    Ambiente& a = Amb();
    LacoPrincipal principal;
    int n = 0;
    for (auto _ : state) {
        const std::string pasta = a.raiz + "/nova_" + std::to_string(n++);
        fs::create_directories(pasta);
        const long antes = principal.chamadas;
        Resultado r = Inicia(pasta, true, &principal);
        if (r.carregando) {
            state.SkipWithError(("o início não terminou: " + r.mensagem).c_str());
            break;
        }
        state.SetIterationTime(r.segundos);
        state.counters["chamadas_bloqueantes"] = static_cast<double>(principal.chamadas - antes);
        LiberaRetencao();
        fs::current_path(a.raiz);
        fs::remove_all(pasta);
    }
}
BENCHMARK(BM_InicioEmPastaNova)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace
