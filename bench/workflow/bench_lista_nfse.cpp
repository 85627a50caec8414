// The NFS-e list (page 5) opened by the real main window on the month of 4,247 notes, in a
// table of 10,000, 30,000 and 100,000 notes lying in date order (bench/foundation/notas_bench.h):
// the screen built, the list's first page and the month's count read through the model, the
// grid filled, laid out and painted, the status line of the selected note with its message
// (the clock stops when the grid has painted its rows), beside the bare Firebird queries of the
// same columns, the same page and the same count in the same run (each statement prepared, run
// and every row fetched on an attachment held open, nothing kept). The counter "ratio" is the
// first over the second; "pagina_ms" and "contagem_ms" split the bare time. A second case
// reloads the list already shown, as the period arrows do; a third scrolls the list to the end
// of its first page, which reads the next one (beside the bare query of that page); a fourth
// times the model's page and count alone; a fifth reads the whole month through the model
// beside the bare run of the model's own statement, the two in alternate order (min and median
// of each).
//
// Runs offscreen (QT_QPA_PLATFORM=offscreen), with the program's look and its Qt dialogs;
// a message shown during the run (a failed listing) stops it.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/comum/lados.h"
#include "bench/foundation/notas_bench.h"
#include "empresa_teste.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"
#include "workflow/ui/KovrTelas.h"
#include "workflow/ui/KovrTelasApoio.h"
#include "workflow/ui/view_nfse.h"

extern "C" int __lsan_is_turned_off() { return 1; }  // the embedded engine's exit handlers

namespace {

namespace fs = std::filesystem;
using Relogio = std::chrono::steady_clock;
using foundation::ui::TPagina;
using foundation::ui::TPrincipalView;

// The program's Qt dialogs, except that a message is kept instead of shown.
class Dialogos : public foundation::ui::TKovrDialogosQt {
  public:
    std::vector<std::string> Mensagens;
    void Mensagem(const std::string&, const std::string& Titulo, const std::string& Texto,
                  foundation::TIconeDialogo) override {
        Mensagens.push_back(Titulo + ": " + Texto);
    }
};

// The screen's month: March 2026 (the list opens on the month of "today").
const platform::TDateTime kHoje = platform::EncodeDateTime(2026, 3, 16, 9, 30, 0);

// The bare query: one attachment of its own to the same file, held for the run; each call
// starts a read-only transaction, prepares the statement, opens its cursor, fetches every row
// into the engine's message buffer and commits.
class ConsultaBruta : public bench_foundation::AnexoBruto {
  public:
    explicit ConsultaBruta(const std::string& banco) : AnexoBruto(banco) {}

    // Runs one statement of up to two date parameters (DATE or TIMESTAMP) and fetches every row;
    // answers the rows read (`soma` gathers the first column, an integer).
    std::size_t Le(const std::string& sql, platform::TDateTime inicio, platform::TDateTime fim, std::int64_t& soma) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        // Read only and read committed, as the program reads its lists: the engine starts it
        // as already committed, so its end writes nothing.
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
        Firebird::ITransaction* tra = att_->startTransaction(&st, sizeof tpb, tpb);
        Firebird::IStatement* stmt =
            att_->prepare(&st, tra, 0, sql.c_str(), SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        std::vector<unsigned char> in(entrada->getMessageLength(&st));
        const platform::TDateTime limites[2] = {inicio, fim};
        for (unsigned i = 0; i < entrada->getCount(&st) && i < 2; ++i) {
            if ((entrada->getType(&st, i) & ~1u) == SQL_TYPE_DATE) {
                const ISC_DATE d = platform::ToIscDate(limites[i]);
                std::memcpy(in.data() + entrada->getOffset(&st, i), &d, sizeof d);
            } else {
                ISC_TIMESTAMP ts{platform::ToIscDate(limites[i]), platform::ToIscTime(limites[i])};
                std::memcpy(in.data() + entrada->getOffset(&st, i), &ts, sizeof ts);
            }
            *reinterpret_cast<short*>(in.data() + entrada->getNullOffset(&st, i)) = 0;
        }
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> out(saida->getMessageLength(&st));
        const unsigned offset = saida->getOffset(&st, 0);
        const bool longo = (saida->getType(&st, 0) & ~1u) == SQL_INT64;
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        std::size_t linhas = 0;
        while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
            if (longo) {
                std::int64_t v;
                std::memcpy(&v, out.data() + offset, sizeof v);
                soma += v;
            } else {
                std::int32_t v;
                std::memcpy(&v, out.data() + offset, sizeof v);
                soma += v;
            }
            ++linhas;
        }
        rs->close(&st);
        saida->release();
        entrada->release();
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
        return linhas;
    }

    // The engine's plan of a statement.
    std::string Plano(const std::string& sql) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = att_->startTransaction(&st, 0, nullptr);
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql.c_str(), SQL_DIALECT_V6, 0);
        const char* p = stmt->getPlan(&st, false);
        std::string plano = p ? p : "";
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
        while (!plano.empty() && (plano.front() == '\n' || plano.front() == ' ')) plano.erase(0, 1);
        return plano;
    }
};

// The ground of the run, made once: a data folder with the company's database, the
// program's tools object, dialogs and screens, and the main window shown. The notes are
// laid in for each size (Notas).
struct Ambiente {
    fs::path anterior = fs::current_path(), pasta;
    std::shared_ptr<Dialogos> dialogos = std::make_shared<Dialogos>();
    std::unique_ptr<TPrincipalView> janela;
    std::unique_ptr<ConsultaBruta> bruta;

    Ambiente() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-lista-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        pasta = modelo;
        fs::current_path(pasta);
        platform::SetClock(std::make_shared<platform::FixedClock>(kHoje));
        empresa_teste::PreparaEmpresa(WORKFLOW_PKI_DIR);
        foundation::DefineDialogos(dialogos);
        foundation::CriaKovr();
        workflow::ui::RegistraTelas();
        janela = std::make_unique<TPrincipalView>();
        janela->show();
        Assenta();
        bruta = std::make_unique<ConsultaBruta>(foundation::TKovrDB().Configuracao().LocalBancoCompleto);
    }
    ~Ambiente() {
        bruta.reset();
        janela.reset();
        foundation::Kovr.reset();
        foundation::DefineDialogos(nullptr);
        foundation::Config.reset();
        platform::SetClock(nullptr);
        fs::current_path(anterior);
        std::error_code ec;
        fs::remove_all(pasta, ec);
    }

    // Every posted event handled (layouts, paints).
    static void Assenta() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents);
    }

    // The table holds `total` notes in date order: the notes of another size are deleted
    // (and their garbage collected) first.
    int total = 0;
    void Notas(int quantas) {
        if (quantas == total) return;
        janela->TrocaView(TPagina::Nenhuma);
        Assenta();
        {
            foundation::TKovrDB db;
            db.ExecuteSQL("DELETE FROM NFSE", true);
            db.OpenSQL("SELECT COUNT(*) FROM NFSE");
            db.Conexao().Commit();
        }
        bench_foundation::InsereNotasEmOrdem(quantas);
        total = quantas;
    }

    workflow::ui::TNFSeView* Lista() const { return qobject_cast<workflow::ui::TNFSeView*>(janela->ViewAtual); }

    void VerificaMensagens() const {
        if (!dialogos->Mensagens.empty()) throw std::runtime_error(dialogos->Mensagens.front());
    }
};

Ambiente* ambiente = nullptr;

// Marks the grid's first paint.
class Pintura : public QObject {
  public:
    bool Pintou = false;

  protected:
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) Pintou = true;
        return false;
    }
};

// Runs the event loop until the list's grid has painted (what the user waits for).
void EsperaPintura(const Pintura& pintura) {
    QElapsedTimer limite;
    limite.start();
    while (!pintura.Pintou) {
        if (limite.elapsed() > 10000) throw std::runtime_error("a grade não foi pintada");
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

double Ms(Relogio::time_point a, Relogio::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

const platform::TDateTime kInicio = platform::EncodeDate(2026, 3, 1), kFim = platform::EncodeDate(2026, 3, 31);

// The month's filter on the list's place of a note (the index the list reads by).
std::string FiltroDoMes() {
    return std::string(foundation::kOrdemListaNFSe) +
           " BETWEEN DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 "
           "AND DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 + 2147483647";
}

// The columns the list shows, as they are stored.
const char* const kColunas =
    "ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, DATA_EMISSAO, DATA_CADASTRO, TOMADOR_NOME, VALOR_SERVICO, "
    "DESCONTO_INCOND";

// The bare queries of what opening the list reads, timed apart: the first page of the month in
// the list's order and the month's count. `linhas` the page's rows, `total` the count.
struct Bruta {
    double pagina = 0, contagem = 0;
    std::size_t linhas = 0;
    std::int64_t total = 0;
};
Bruta PaginaDoMes() {
    static const std::string pagina = "SELECT FIRST " + std::to_string(workflow::ui::TNFSeView::kLinhasPorPagina) +
                                      " " + kColunas + " FROM NFSE WHERE " + FiltroDoMes() + " ORDER BY " +
                                      foundation::kOrdemListaNFSe + " DESC";
    static const std::string contagem = "SELECT COUNT(*) FROM NFSE WHERE " + FiltroDoMes();
    Bruta r;
    std::int64_t soma = 0;
    const auto t0 = Relogio::now();
    r.linhas = ambiente->bruta->Le(pagina, kInicio, kFim, soma);
    const auto t1 = Relogio::now();
    ambiente->bruta->Le(contagem, kInicio, kFim, r.total);
    const auto t2 = Relogio::now();
    benchmark::DoNotOptimize(soma);
    r.pagina = Ms(t0, t1);
    r.contagem = Ms(t1, t2);
    return r;
}

// The statement the model reads a whole month with (its columns, its place of a note, the
// period's first and last places), with the period's two dates as parameters; no order, the
// model sorts the rows itself.
const std::string& SqlDoMes() {
    static const std::string ordem = foundation::kOrdemListaNFSe;
    static const std::string sql =
        "SELECT ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) AS "
        "DATA, TOMADOR_NOME, COALESCE(VALOR_SERVICO, 0) - COALESCE(DESCONTO_INCOND, 0) AS VALOR_LIQ, " +
        ordem + " AS ORDEM FROM NFSE WHERE " + ordem +
        " >= DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 AND " + ordem +
        " <= DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 + 2147483647";
    return sql;
}

// Every figure per iteration: the program's, the bare page and count, their ratio.
void ContaPagina(benchmark::State& estado, double programa, const Bruta& soma, const char* nome) {
    const double n = static_cast<double>(estado.iterations());
    const double bruta = soma.pagina + soma.contagem;
    estado.counters["notas"] = ambiente->total;
    estado.counters[nome] = programa / n;
    estado.counters["bruta_ms"] = bruta / n;
    estado.counters["pagina_ms"] = soma.pagina / n;
    estado.counters["contagem_ms"] = soma.contagem / n;
    estado.counters["ratio"] = bruta > 0 ? programa / bruta : 0;
    estado.counters["notas_no_mes"] = static_cast<double>(soma.total) / n;
}

void Soma(Bruta& s, const Bruta& b) {
    s.pagina += b.pagina;
    s.contagem += b.contagem;
    s.linhas = b.linhas;
    s.total += b.total;
}

// The screen holds the month's first page and the month's count.
void ConfereTela(workflow::ui::TNFSeView* lista, const Bruta& b) {
    if (static_cast<std::size_t>(lista->BufDados->rowCount()) != b.linhas ||
        static_cast<std::int64_t>(lista->BufDados->Total()) != b.total || b.total != bench_foundation::kNotasNoMes)
        throw std::runtime_error("a lista não tem a primeira página e a contagem do mês");
}

// The same month (4,247 notes) in tables of 10,000, 30,000 and 100,000 notes: the list must not
// grow with the notes outside the month.
void TamanhosDaTabela(benchmark::internal::Benchmark* b) {
    b->ArgName("notas")
        ->Arg(10000)
        ->Arg(30000)
        ->Arg(100000)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->MinTime(3.0);
}

// Runs `passo` and gives the milliseconds until the grid's next paint. `grade` gives the grid,
// or null while there is none yet (opening the page creates the screen): then it is watched
// from the moment `passo` made it.
template <class Passo, class Grade>
double AtePintar(Passo passo, Grade grade) {
    Pintura pintura;
    QWidget* vp = nullptr;
    if (auto* g = grade()) {
        vp = g->viewport();
        vp->installEventFilter(&pintura);
    }
    const auto t0 = Relogio::now();
    passo();
    if (vp == nullptr) {
        vp = grade()->viewport();
        vp->installEventFilter(&pintura);
    }
    EsperaPintura(pintura);
    const auto t1 = Relogio::now();
    vp->removeEventFilter(&pintura);
    return Ms(t0, t1);
}

// Page 5 opened from the logo page: the screen created and started by the main window, shown,
// laid out and painted.
void AbreLista(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    auto& janela = *ambiente->janela;
    double tela = 0;
    Bruta bruta;
    for (auto _ : estado) {
        janela.TrocaView(TPagina::Nenhuma);
        Ambiente::Assenta();
        tela += AtePintar([&] { janela.TrocaView(TPagina::NFSe); }, [&] {
            auto* l = ambiente->Lista();
            return l != nullptr ? l->DBGridDados : nullptr;
        });
        auto* lista = ambiente->Lista();
        const Bruta b = PaginaDoMes();
        Soma(bruta, b);
        ConfereTela(lista, b);
        ambiente->VerificaMensagens();
    }
    ContaPagina(estado, tela, bruta, "abertura_ms");
}
BENCHMARK(AbreLista)->Apply(TamanhosDaTabela);

// The list already shown reloaded (the period arrows, the pickers, the reload after an
// operation): the query, the rows into the grid, the current note found again, the paint.
void RecarregaLista(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    auto& janela = *ambiente->janela;
    janela.TrocaView(TPagina::NFSe);
    Ambiente::Assenta();
    auto* lista = ambiente->Lista();
    double tela = 0;
    Bruta bruta;
    for (auto _ : estado) {
        tela += AtePintar([&] { lista->CarregaLista(); }, [&] { return lista->DBGridDados; });
        const Bruta b = PaginaDoMes();
        Soma(bruta, b);
        ConfereTela(lista, b);
        ambiente->VerificaMensagens();
    }
    ContaPagina(estado, tela, bruta, "recarga_ms");
}
BENCHMARK(RecarregaLista)->Apply(TamanhosDaTabela);

// The list shown on its first page, scrolled to the end of what it holds: the grid asks for the
// next page, the model reads it after the last row held, the rows go in and the grid paints
// them (the clock stops at that paint); beside the bare query of the same page after the same
// row.
void RolaLista(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    auto& janela = *ambiente->janela;
    janela.TrocaView(TPagina::NFSe);
    Ambiente::Assenta();
    auto* lista = ambiente->Lista();
    auto* barra = lista->DBGridDados->verticalScrollBar();
    const int pagina = workflow::ui::TNFSeView::kLinhasPorPagina;
    double tela = 0;
    Bruta bruta;
    for (auto _ : estado) {
        lista->CarregaLista();
        Ambiente::Assenta();
        const std::int64_t apos = lista->BufDados->Valor(pagina - 1, "ORDEM").AsInt64();
        tela += AtePintar([&] { barra->setValue(barra->maximum()); }, [&] { return lista->DBGridDados; });
        if (lista->BufDados->rowCount() != 2 * pagina) throw std::runtime_error("a grade não leu a página seguinte");
        const std::string sql = "SELECT FIRST " + std::to_string(pagina) + " " + kColunas + " FROM NFSE WHERE " +
                                foundation::kOrdemListaNFSe +
                                " >= DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 AND " +
                                foundation::kOrdemListaNFSe + " < " + std::to_string(apos) + " ORDER BY " +
                                foundation::kOrdemListaNFSe + " DESC";
        std::int64_t soma = 0;
        const auto b0 = Relogio::now();
        const std::size_t linhas = ambiente->bruta->Le(sql, kInicio, kFim, soma);
        const auto b1 = Relogio::now();
        benchmark::DoNotOptimize(soma);
        if (linhas != static_cast<std::size_t>(pagina)) throw std::runtime_error("a página seguinte não veio inteira");
        bruta.pagina += Ms(b0, b1);
        bruta.total += bench_foundation::kNotasNoMes;
        ambiente->VerificaMensagens();
    }
    ContaPagina(estado, tela, bruta, "rolagem_ms");
}
BENCHMARK(RolaLista)->Apply(TamanhosDaTabela);

// The model's page and count alone (what the screen asks of the data layer), beside the bare
// queries of them.
void ModeloDaPagina(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    double modelo = 0;
    Bruta bruta;
    for (auto _ : estado) {
        const auto t0 = Relogio::now();
        foundation::TKovrTabela t;
        auto m = foundation::CriaNFSeModel();
        m->pagina(t, kInicio, kFim, workflow::ui::TNFSeView::kLinhasPorPagina);
        const int total = m->quantidade(kInicio, kFim);
        const auto t1 = Relogio::now();
        modelo += Ms(t0, t1);
        const Bruta b = PaginaDoMes();
        Soma(bruta, b);
        if (t.RecordCount() != b.linhas || total != b.total)
            throw std::runtime_error("o modelo não tem a página do mês");
    }
    ContaPagina(estado, modelo, bruta, "modelo_ms");
}
BENCHMARK(ModeloDaPagina)->Apply(TamanhosDaTabela);

// The whole month through the model (a list read to its end) beside the bare run of the same
// statement (the model's SQL, so the engine takes the same plan on both sides: the label
// gives it), in alternate order; the time is the model's.
void ModeloDoMes(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        ambiente->Notas(static_cast<int>(estado.range(0)));
        kovr_bench::Comparacao c;
        std::size_t lidas = 0, linhas = 0;
        for (auto _ : estado) {
            const auto m = c.Rodada(
                [&] {
                    foundation::TKovrTabela t;
                    foundation::CriaNFSeModel()->get(t, kInicio, kFim);
                    linhas = t.Linhas.size();
                },
                [&] {
                    std::int64_t soma = 0;
                    lidas = ambiente->bruta->Le(SqlDoMes(), kInicio, kFim, soma);
                    benchmark::DoNotOptimize(soma);
                });
            estado.SetIterationTime(m.ms / 1000);
            if (linhas != lidas || lidas != static_cast<std::size_t>(bench_foundation::kNotasNoMes))
                throw std::runtime_error("o modelo leu " + std::to_string(linhas) + " notas do mês, a consulta " +
                                         std::to_string(lidas));
            ambiente->VerificaMensagens();
        }
        estado.counters["notas"] = ambiente->total;
        estado.counters["notas_no_mes"] = static_cast<double>(linhas);
        c.Relata(estado, "modelo", "consulta");
        estado.SetLabel(ambiente->bruta->Plano(SqlDoMes()));
    });
}
BENCHMARK(ModeloDoMes)
    ->ArgName("notas")
    ->Arg(100000)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(41);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    const std::string formato = kovr_bench::FormatoPedido(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    foundation::ui::TAplicacao app(argc, argv);
    int r = 0;
    try {
        Ambiente a;
        ambiente = &a;
        r = kovr_bench::RodaBenchmarks(formato);
        ambiente = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_lista_nfse: %s\n", e.what());
        r = 1;
    }
    benchmark::Shutdown();
    return r;
}
