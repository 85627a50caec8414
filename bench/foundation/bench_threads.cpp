// The start-up thread (mode 0) from its start to its end, as at the program's start, up to
// the moment the window opens its first screen, beside a bare start doing what the start-up
// reads directly (IniciaBruto): Config.ini read, the files the start looks for looked for, the
// database file attached through the engine's own API with no attachment kept from before,
// one read-only transaction reading the engine's version, the catalogue's tables, indexes and
// the columns the migrations look at, table CONFIG, and the rows of CLIENTES and of the three
// reference tables counted, then detached. The two run in alternate order over the same
// rounds, in the same data folder; the counters give the minimum and the median of each
// (wall and the calling thread's CPU time) and their ratios. An existing data folder whose
// database holds 100,000 notes (two items each) and one whose database holds none; two
// grounds: the publisher's stand-in (tests/fakes) answering with every reference file, and
// the publisher unreachable (a closed local port) with the accounting firms' file never
// downloaded, as for a user without internet. Each data folder is prepared once per run;
// every program start is in a fresh state (no attachment open, the globals created anew);
// what it leaves to the background is waited for after the clock stopped.
//
// What still differs: the program also creates its globals, restores or checks Config.ini
// and the installation key, checks every table, index and column of its schema one statement at a time (each in a transaction of
// its own) and runs the migrations' checks, loads the settings into its objects, checks the
// engine and the XML library, the schema folders and the program's own copy of the national
// schemas, and reports its progress; with retem 0, every database object of the program opens
// the file again, where the bare start attaches once. The first start in a new data folder
// (BM_InicioEmPastaNova) is measured alone: it has no bare counterpart yet.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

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
    double cpuMs = 0;  // the calling thread's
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
    const double c0 = kovr_bench::CpuDaThreadMs();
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
        r.cpuMs = kovr_bench::CpuDaThreadMs() - c0;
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
    std::map<int, std::string> bancos, bancosSemServidor;  // their database files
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
            bancos[notas] = fs::absolute(Config->GetLocalBancoCompleto()).string();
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
            bancosSemServidor[notas] = fs::absolute(Config->GetLocalBancoCompleto()).string();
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

// What the bare start saw in the database.
struct VistaBruta {
    long long tabelas = 0, configuracoes = 0, municipios = 0, contabilidades = 0, servicos = 0;
};

// The bare start: what the start-up reads, done directly. Config.ini read, the files the
// start looks for looked for, the database file attached through the engine's own API (no
// attachment kept from before), one read-only transaction: the engine's version, the
// catalogue's tables, indexes and the columns the migrations look at, table CONFIG, the rows
// of CLIENTES and of the three reference tables counted; then detached.
class InicioBruto : public bench_foundation::AnexoBruto {
  public:
    explicit InicioBruto(const std::string& banco) : AnexoBruto(banco) {}

    VistaBruta Le() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = nullptr;
        VistaBruta v;
        try {
            const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                         isc_tpb_rec_version};
            tra = att_->startTransaction(&st, sizeof tpb, tpb);
            long long n = 0;
            if (Linhas(st, tra, "SELECT RDB$GET_CONTEXT('SYSTEM', 'ENGINE_VERSION') FROM RDB$DATABASE") != 1)
                throw std::runtime_error("início bruto: sem a versão do motor");
            v.tabelas = Linhas(st, tra, "SELECT RDB$RELATION_NAME FROM RDB$RELATIONS WHERE RDB$FLAGS = 1");
            Linhas(st, tra, "SELECT RDB$INDEX_NAME FROM RDB$INDICES");
            Linhas(st, tra,
                   "SELECT RDB$RELATION_NAME, RDB$FIELD_NAME, RDB$FIELD_SOURCE FROM RDB$RELATION_FIELDS WHERE "
                   "RDB$RELATION_NAME IN ('SERVICOS', 'NFSE_ITENS', 'NFSE')");
            v.configuracoes = Linhas(st, tra, "SELECT CAMPO, VALOR FROM CONFIG");
            Linhas(st, tra, "SELECT COUNT(*) FROM CLIENTES", &n);
            Linhas(st, tra, "SELECT COUNT(*) FROM MUNICIPIOS", &v.municipios);
            Linhas(st, tra, "SELECT COUNT(*) FROM CONTABILIDADES", &v.contabilidades);
            Linhas(st, tra, "SELECT COUNT(*) FROM LISTA_SERVICOS", &v.servicos);
            tra->commit(&st);
        } catch (const Firebird::FbException& e) {
            if (tra) tra->release();
            char texto[512];
            master_->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
            st.dispose();
            throw std::runtime_error(std::string("início bruto: ") + texto);
        }
        st.dispose();
        return v;
    }

  private:
    // The rows of `sql`, fetched one by one; `numero` takes the first column of the last
    // row (an integer).
    long long Linhas(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const char* sql,
                     long long* numero = nullptr) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> linha(meta->getMessageLength(&st));
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        long long n = 0;
        while (rs->fetchNext(&st, linha.data()) == Firebird::IStatus::RESULT_OK) {
            ++n;
            if (!numero) continue;
            const unsigned char* c = linha.data() + meta->getOffset(&st, 0);
            if ((meta->getType(&st, 0) & ~1u) == SQL_INT64) {
                std::int64_t x;
                std::memcpy(&x, c, sizeof x);
                *numero = x;
            } else {
                std::int32_t x;
                std::memcpy(&x, c, sizeof x);
                *numero = x;
            }
        }
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        return n;
    }
};

std::string LeArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The bare start in the data folder `pasta`, whose database is `banco`.
VistaBruta IniciaBruto(const std::string& pasta, const std::string& banco, bool& semContabilidades) {
    fs::current_path(pasta);
    if (LeArquivo("Config.ini").empty()) throw std::runtime_error("início bruto: sem Config.ini");
    std::error_code ec;
    semContabilidades = !fs::exists("data/Contabilidade.txt", ec);
    if (!fs::exists(banco, ec) || !fs::exists("data/ibpt.csv", ec)) throw std::runtime_error("início bruto: faltam arquivos");
    InicioBruto anexo(banco);
    return anexo.Le();
}

// Per round: the program's start and the bare one (IniciaBruto) in the same data folder, in
// alternate order. Each round checks that the program's start ended with the window ready,
// that the bare one found the reference tables filled, and that the program left the firms'
// list to the background exactly when the bare start found it empty and its file missing.
// Argument retem 0: no attachment is handed on from one of the program's database objects to
// the next (every one makes the engine open the file again).
void Compara(benchmark::State& state, const std::string& pasta, const std::string& banco, bool retem) {
    kovr_bench::Executa(state, [&] {
        kovr_bench::Comparacao comparacao;
        int segundoPlano = 0;
        for (auto _ : state) {
            Resultado r;
            VistaBruta v;
            bool semArquivo = false;
            kovr_bench::Medida b;
            auto bruto = [&] {
                LiberaRetencao();  // as for the program: the engine opens the file anew
                b = kovr_bench::Mede([&] { v = IniciaBruto(pasta, banco, semArquivo); });
            };
            if (comparacao.ProgramaPrimeiro()) {
                r = Inicia(pasta, retem);
                bruto();
            } else {
                bruto();
                r = Inicia(pasta, retem);
            }
            if (r.carregando) throw std::runtime_error("o início não terminou: " + r.mensagem);
            if (v.tabelas == 0 || v.municipios == 0 || v.servicos == 0)
                throw std::runtime_error("início bruto: tabelas de apoio vazias (tabelas " + std::to_string(v.tabelas) +
                                         ", CONFIG " + std::to_string(v.configuracoes) + ", municípios " +
                                         std::to_string(v.municipios) + ", serviços " + std::to_string(v.servicos) +
                                         ")");
            if (r.segundoPlano != (semArquivo && v.contabilidades == 0))
                throw std::runtime_error("o programa e o início bruto divergem sobre as contabilidades");
            segundoPlano += r.segundoPlano;
            state.SetIterationTime(r.segundos);
            comparacao.Junta({r.segundos * 1000, r.cpuMs}, b);
        }
        comparacao.Relata(state, "programa", "bruto", true);
        state.counters["em_segundo_plano"] =
            static_cast<double>(segundoPlano) / static_cast<double>(comparacao.Programa().Rodadas());
    });
}

// The publisher's stand-in answering; arguments: the notes in the database, retem.
void BM_Inicio(benchmark::State& state) {
    Ambiente& a = Amb();
    a.ComServidor();
    const int notas = static_cast<int>(state.range(0));
    Compara(state, a.pastas[notas], a.bancos[notas], state.range(1) != 0);
}
BENCHMARK(BM_Inicio)
    ->ArgNames({"notas", "retem"})
    ->Args({100000, 1})
    ->Args({100000, 0})
    ->Args({0, 1})
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

// The publisher unreachable and the firms' file missing: the start-up leaves their download
// (and the wait after it) to the background; the counter "em_segundo_plano" is the share of
// starts that did.
void BM_InicioSemServidor(benchmark::State& state) {
    Ambiente& a = Amb();
    a.SemServidor();
    const int notas = static_cast<int>(state.range(0));
    Compara(state, a.pastasSemServidor[notas], a.bancosSemServidor[notas], true);
    a.ComServidor();
}
BENCHMARK(BM_InicioSemServidor)
    ->ArgName("notas")
    ->Arg(100000)
    ->Arg(0)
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
