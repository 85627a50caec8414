// The start-up thread (mode 0) from its start, as at the program's start, up to the moment it
// opens the window (SetCarregando(false); what it still does in the open window is not timed),
// beside a bare start doing what the start-up
// reads directly (IniciaBruto): Config.ini read, the files the start looks for looked for, the
// database file attached through the engine's own API with no attachment kept from before,
// one read-only transaction reading the engine's version, the schema's stamp beside the
// catalogue's state (one statement), table CONFIG (one statement), and whether CLIENTES and the
// three reference tables hold rows (one statement); the attachment is left open when the
// clock stops, as the program's start leaves its own for the window. That is what a minimal
// correct start must do: know the settings, that the file's schema is the one it works with,
// and whether the reference tables need loading. The two run in alternate order over the same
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
// and the installation key, loads the settings into its objects, checks the engine and the XML
// library, the schema folders and the program's own copy of the national schemas, asks the
// publisher for the schemas of the day on its first start of the day (the tables' files of the
// day are asked once the window is open), and reports its progress; with retem 0, every
// database object of the program opens the file again, where the bare start attaches once. The first start in a new data folder
// (BM_InicioEmPastaNova) has a bare counterpart of its own (CriaBancoBruto), described there.
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "bench/comum/lados.h"
#include "bench/foundation/esquema_bruto.h"
#include "bench/foundation/municipios_bruto.h"
#include "bench/foundation/notas_bench.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_inicio.h"
#include "platform/Money.h"
#include "platform/Resources.h"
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

// The loading panel of the window: keeps the last report, as the labels would, and the moment
// the start-up opened the window (its clock and the calling thread's CPU time then).
class JanelaPainel : public IJanelaInicio {
  public:
    void DefineTitulo(const std::string&) override {}
    void SetCarregando(bool c) override {
        if (c || aberta) return;
        aberta = true;
        quando = std::chrono::steady_clock::now();
        timespec t{};
        ::clock_gettime(relogioCpu, &t);
        cpuMs = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
    }
    // The CPU clock of the start-up's thread (this call may come on the main loop's).
    clockid_t relogioCpu = CLOCK_THREAD_CPUTIME_ID;
    bool aberta = false;
    std::chrono::steady_clock::time_point quando;
    double cpuMs = 0;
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

// One run of the start-up sequence in the calling thread, in the data folder, timed up to the
// moment it opened the window.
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
        ::pthread_getcpuclockid(::pthread_self(), &janela.relogioCpu);
        TInicioThread t(0);
        t.Janela = &janela;
        if (principal) t.Sincroniza = [principal](const std::function<void()>& f) { principal->Executa(f); };
        t.Executa();
        // The clock stops when the window opens (what the start-up does after that, in the
        // open window, is not the user's wait); a start that did not get there, at its end.
        const auto fim = janela.aberta ? janela.quando : std::chrono::steady_clock::now();
        r.segundos = std::chrono::duration<double>(fim - t0).count();
        r.cpuMs = (janela.aberta ? janela.cpuMs : kovr_bench::CpuDaThreadMs()) - c0;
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

// The bare start: what the start-up must read, done directly. Config.ini read, the files the
// start looks for looked for, the database file attached through the engine's own API (no
// attachment kept from before), one read-only transaction: the engine's version, the schema's
// stamp beside the catalogue's state (the program's own statement: the stamp says which
// schema the file has, the state that nobody changed it since), table CONFIG, and whether
// CLIENTES and the three reference tables hold rows.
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
            v.tabelas = Linhas(st, tra, TKovrDB::SqlEstadoDoEsquema());
            v.configuracoes = Linhas(st, tra, "SELECT CAMPO, VALOR FROM CONFIG");
            const char* const cheias =
                "SELECT (SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM CLIENTES)), "
                "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM MUNICIPIOS)), "
                "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM CONTABILIDADES)), "
                "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM LISTA_SERVICOS)) FROM RDB$DATABASE";
            Linhas(st, tra, cheias, {&n, &v.municipios, &v.contabilidades, &v.servicos});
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
    // The rows of `sql`, fetched one by one; each of `numeros` takes its column (the first,
    // the second, ...) of the last row (an integer).
    long long Linhas(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const char* sql,
                     std::initializer_list<long long*> numeros = {}) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> linha(meta->getMessageLength(&st));
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        long long n = 0;
        while (rs->fetchNext(&st, linha.data()) == Firebird::IStatus::RESULT_OK) {
            ++n;
            unsigned coluna = 0;
            for (long long* numero : numeros) {
                const unsigned char* c = linha.data() + meta->getOffset(&st, coluna);
                if ((meta->getType(&st, coluna) & ~1u) == SQL_INT64) {
                    std::int64_t x;
                    std::memcpy(&x, c, sizeof x);
                    *numero = x;
                } else {
                    std::int32_t x;
                    std::memcpy(&x, c, sizeof x);
                    *numero = x;
                }
                ++coluna;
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

// The bare first start: what the program's first start does in a new data folder, done
// directly on the engine's own API. The database file created with the program's settings
// (page size 8192, character set UTF8, dialect 3, attached as SYSDBA with UTF8), the
// program's schema run statement by statement, each in a transaction of its own committed
// before the next (as the program's start commits each object it creates), the seed client
// inserted and committed, then the municipalities file read and loaded in one transaction
// through one prepared INSERT executed per row, and committed; then detached.
//
// The statements are the ones a database the program created holds: before the rounds the
// program's start makes one (PastaModelo), and the engine's own extraction of its
// metadata (isql -x) gives its CREATE TABLE, primary and foreign keys and indexes, in its
// order. The municipalities file is the one the program's start loaded in that folder.
struct EsquemaBruto {
    std::vector<std::string> comandos;  // DDL, one statement each
    std::string municipios;             // the file the program loaded, copied into each bare folder
    std::string bancoRelativo;          // the database file within a data folder
};

EsquemaBruto PastaModelo(const std::string& raiz, LacoPrincipal& principal) {
    const std::string pasta = raiz + "/nova_modelo";
    fs::create_directories(pasta);
    Resultado r = Inicia(pasta, true, &principal);
    if (r.carregando) throw std::runtime_error("o início não terminou: " + r.mensagem);
    CriaKovr();
    CriaConfig();
    const std::string banco = fs::absolute(Config->GetLocalBancoCompleto()).string();
    LiberaGlobais();
    LiberaRetencao();  // the extraction opens the file in a process of its own
    EsquemaBruto e;
    e.bancoRelativo = fs::relative(banco, pasta).string();
    e.municipios = LeArquivo(pasta + "/data/municipios.csv");
    if (e.municipios.empty()) throw std::runtime_error("início bruto: o programa não deixou data/municipios.csv");
    e.comandos = bench_foundation::EsquemaDoBanco(banco);
    fs::current_path(raiz);
    fs::remove_all(pasta);
    return e;
}

// Raises the engine's status as an error of the bare start.
[[noreturn]] void FalhaBruta(Firebird::IMaster* master, const Firebird::FbException& e) {
    char texto[1024];
    master->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
    throw std::runtime_error(std::string("início bruto: ") + texto);
}

void CriaBancoBruto(const std::string& pasta, const EsquemaBruto& e) {
    fs::current_path(pasta);
    Firebird::IMaster* master = Firebird::fb_get_master_interface();
    Firebird::ThrowStatusWrapper st(master->getStatus());
    Firebird::IAttachment* att = nullptr;
    Firebird::ITransaction* tra = nullptr;
    try {
        const std::string banco = pasta + "/" + e.bancoRelativo;
        fs::create_directories(fs::path(banco).parent_path());
        Firebird::IXpbBuilder* dpb = master->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st, isc_dpb_page_size, 8192);
        Firebird::IProvider* prov = master->getDispatcher();
        att = prov->createDatabase(&st, banco.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        prov->release();
        dpb->dispose();
        // The schema, each statement committed on its own.
        for (const auto& c : e.comandos) {
            tra = att->startTransaction(&st, 0, nullptr);
            att->execute(&st, tra, 0, c.c_str(), 3, nullptr, nullptr, nullptr, nullptr);
            tra->commit(&st);
            tra = nullptr;
        }
        tra = att->startTransaction(&st, 0, nullptr);
        att->execute(&st, tra, 0,
                     "INSERT INTO CLIENTES (INDIEDEST, RAZAO, FANTASIA, UF, ATIVO) VALUES (9, 'CONSUMIDOR SEM "
                     "CADASTRO', 'VENDA BALCAO', 'PR', TRUE)",
                     3, nullptr, nullptr, nullptr, nullptr);
        tra->commit(&st);
        tra = nullptr;
        // The municipalities: header line skipped, code;name;state per line, one transaction.
        const std::string texto = LeArquivo("data/municipios.csv");
        tra = att->startTransaction(&st, 0, nullptr);
        att->execute(&st, tra, 0, "DELETE FROM MUNICIPIOS", 3, nullptr, nullptr, nullptr, nullptr);
        bench_foundation::InsereMunicipiosBrutos(st, att, tra, texto);
        tra->commit(&st);
        tra = nullptr;
        att->detach(&st);
        att = nullptr;
    } catch (const Firebird::FbException& ex) {
        if (tra) tra->release();
        if (att) att->release();
        st.dispose();
        FalhaBruta(master, ex);
    }
    st.dispose();
}

// What a new database holds: its tables (by name) and its municipalities.
struct VistaNova {
    std::vector<std::string> tabelas;
    long long municipios = 0;
};

class LeitorNovo : public bench_foundation::AnexoBruto {
  public:
    explicit LeitorNovo(const std::string& banco) : AnexoBruto(banco) {}
    VistaNova Le() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = nullptr;
        VistaNova v;
        try {
            tra = att_->startTransaction(&st, 0, nullptr);
            v.tabelas = Textos(st, tra,
                               "SELECT TRIM(RDB$RELATION_NAME) FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) "
                               "= 0 ORDER BY 1");
            const auto n = Textos(st, tra, "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM MUNICIPIOS");
            v.municipios = n.empty() ? -1 : std::stoll(n[0]);
            tra->commit(&st);
        } catch (const Firebird::FbException& e) {
            if (tra) tra->release();
            st.dispose();
            FalhaBruta(master_, e);
        }
        st.dispose();
        return v;
    }

  private:
    std::vector<std::string> Textos(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const char* sql) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> linha(meta->getMessageLength(&st));
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        std::vector<std::string> r;
        while (rs->fetchNext(&st, linha.data()) == Firebird::IStatus::RESULT_OK) {
            const unsigned char* c = linha.data() + meta->getOffset(&st, 0);
            std::uint16_t n;
            std::memcpy(&n, c, sizeof n);
            r.emplace_back(reinterpret_cast<const char*>(c + sizeof n), n);
        }
        rs->close(&st);
        meta->release();
        stmt->free(&st);
        return r;
    }
};

VistaNova LeBancoNovo(const std::string& banco) {
    LiberaRetencao();
    LeitorNovo l(banco);
    return l.Le();
}

// The first start in a new data folder: the database is created and the program's shipped
// list of municipalities (as the publisher's stand-in hands it out) loaded, every report of the loaders reaching the main thread through a blocking call,
// beside the bare first start (CriaBancoBruto). Per round each side gets a folder of its own,
// made before the clock starts (the bare one with the municipalities file the program loads
// already in place); the two run in alternate order, and after both the round checks that
// the two databases hold the same tables and the same number of municipalities. The counter
// "chamadas_bloqueantes" gives the blocking calls per start, "municipios" the rows loaded.
//
// What still differs: the program's start also does all it does in an existing folder (see
// the head of this file), writes Config.ini and the installation key, asks the publisher's
// stand-in for each reference file and downloads it (the bare side finds the municipalities
// file in place), loads the accounting firms and the national service list, writes its
// settings into CONFIG, installs the national schemas, checks every object before creating
// it, normalises each municipality's name, and reports its progress to the main thread; it
// creates the primary keys within CREATE TABLE, where the extraction adds them afterwards.
void BM_InicioEmPastaNova(benchmark::State& state) {
    Ambiente& a = Amb();
    // The publisher's stand-in hands out the program's shipped list of municipalities for this
    // benchmark (the other benchmarks keep their two-line file).
    const auto lista = platform::FindResource("municipios_padrao");
    if (!lista || lista->empty()) {
        state.SkipWithError("a lista de municípios do programa não está embutida");
        return;
    }
    a.servico.Publica("municipios.csv", std::string(*lista));
    struct Restaura {
        Ambiente& a;
        ~Restaura() { PublicaReferencias(a.servico); }
    } restaura{a};
    kovr_bench::Executa(state, [&] {
        LacoPrincipal principal;
        const EsquemaBruto esquema = PastaModelo(a.raiz, principal);
        kovr_bench::Comparacao comparacao;
        int n = 0;
        long chamadas = 0;
        long long municipios = 0;
        for (auto _ : state) {
            const std::string pasta = a.raiz + "/nova_" + std::to_string(n);
            const std::string pastaBruta = a.raiz + "/nova_bruta_" + std::to_string(n++);
            fs::create_directories(pasta);
            fs::create_directories(pastaBruta + "/data");
            {
                std::ofstream out(pastaBruta + "/data/municipios.csv", std::ios::binary);
                out << esquema.municipios;
                if (!out) throw std::runtime_error("início bruto: municipios.csv não gravado");
            }
            Resultado r;
            kovr_bench::Medida b;
            long antes = 0;
            auto programa = [&] {
                antes = principal.chamadas;
                r = Inicia(pasta, true, &principal);
                chamadas = principal.chamadas - antes;
            };
            auto bruto = [&] {
                LiberaRetencao();
                b = kovr_bench::Mede([&] { CriaBancoBruto(pastaBruta, esquema); });
            };
            if (comparacao.ProgramaPrimeiro()) {
                programa();
                bruto();
            } else {
                bruto();
                programa();
            }
            if (r.carregando) throw std::runtime_error("o início não terminou: " + r.mensagem);
            const VistaNova vp = LeBancoNovo(pasta + "/" + esquema.bancoRelativo);
            const VistaNova vb = LeBancoNovo(pastaBruta + "/" + esquema.bancoRelativo);
            if (vp.tabelas != vb.tabelas || vp.tabelas.empty())
                throw std::runtime_error("o programa e o início bruto criaram tabelas diferentes (" +
                                         std::to_string(vp.tabelas.size()) + " e " + std::to_string(vb.tabelas.size()) +
                                         ")");
            if (vp.municipios != vb.municipios || vp.municipios <= 0)
                throw std::runtime_error("o programa e o início bruto carregaram municípios diferentes (" +
                                         std::to_string(vp.municipios) + " e " + std::to_string(vb.municipios) + ")");
            municipios = vp.municipios;
            state.SetIterationTime(r.segundos);
            comparacao.Junta({r.segundos * 1000, r.cpuMs}, b);
            LiberaRetencao();
            fs::current_path(a.raiz);
            fs::remove_all(pasta);
            fs::remove_all(pastaBruta);
        }
        comparacao.Relata(state, "programa", "bruto", true);
        state.counters["chamadas_bloqueantes"] = static_cast<double>(chamadas);
        state.counters["municipios"] = static_cast<double>(municipios);
    });
}
BENCHMARK(BM_InicioEmPastaNova)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
