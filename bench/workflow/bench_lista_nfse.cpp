// The NFS-e list (page 5) opened by the real main window on the month of 4,247 notes, in a
// table of 10,000, 30,000 and 100,000 notes lying in date order (bench/foundation/notas_bench.h):
// the screen built, the model's query and rows, the grid filled, laid out and painted, the
// status line of the selected note with its message (the clock stops when the grid has
// painted its rows), beside the bare Firebird query of the same columns in the same run
// (the statement prepared, run and every row fetched on an attachment held open, nothing
// kept). The counter "ratio" is the first over the second. A second case reloads the list
// already shown, as the period arrows do.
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
#include <QTableView>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/foundation/notas_bench.h"
#include "empresa_teste.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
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
// starts a transaction, prepares the statement, opens its cursor, fetches every row into
// the engine's message buffer and commits. Answers the rows read.
class ConsultaBruta {
  public:
    explicit ConsultaBruta(const std::string& banco) : master_(Firebird::fb_get_master_interface()) {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::IXpbBuilder* dpb =
            master_->getUtilInterface()->getXpbBuilder(&st, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st, isc_dpb_lc_ctype, "UTF8");
        Firebird::IProvider* prov = master_->getDispatcher();
        att_ = prov->attachDatabase(&st, banco.c_str(), dpb->getBufferLength(&st), dpb->getBuffer(&st));
        prov->release();
        dpb->dispose();
        st.dispose();
    }
    ~ConsultaBruta() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        try {
            att_->detach(&st);
        } catch (const Firebird::FbException&) {
            att_->release();
        }
        st.dispose();
    }

    // The month's rows: the columns the list shows, as they are stored, no ordering, by the
    // emission's index.
    std::size_t Le(platform::TDateTime inicio, platform::TDateTime fimSeguinte, std::int64_t& soma) {
        static const char* const sql =
            "SELECT ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, DATA_EMISSAO, DATA_CADASTRO, TOMADOR_NOME, "
            "VALOR_SERVICO, DESCONTO_INCOND FROM NFSE "
            "WHERE DATA_EMISSAO >= ? AND DATA_EMISSAO < ?";
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
        Firebird::ITransaction* tra = att_->startTransaction(&st, sizeof tpb, tpb);
        Firebird::IStatement* stmt =
            att_->prepare(&st, tra, 0, sql, SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        std::vector<unsigned char> in(entrada->getMessageLength(&st));
        const platform::TDateTime limites[2] = {inicio, fimSeguinte};
        for (unsigned i = 0; i < 2; ++i) {
            ISC_TIMESTAMP ts{platform::ToIscDate(limites[i]), platform::ToIscTime(limites[i])};
            std::memcpy(in.data() + entrada->getOffset(&st, i), &ts, sizeof ts);
            *reinterpret_cast<short*>(in.data() + entrada->getNullOffset(&st, i)) = 0;
        }
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> out(saida->getMessageLength(&st));
        const unsigned idOffset = saida->getOffset(&st, 0);
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        std::size_t linhas = 0;
        while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
            std::int32_t id;
            std::memcpy(&id, out.data() + idOffset, sizeof id);
            soma += id;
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

  private:
    Firebird::IMaster* master_;
    Firebird::IAttachment* att_ = nullptr;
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

// The bare query of the screen's month, timed; its rows in `linhas`.
double ConsultaDoMes(std::size_t& linhas) {
    std::int64_t soma = 0;
    const auto t0 = Relogio::now();
    linhas = ambiente->bruta->Le(platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 4, 1), soma);
    const auto t1 = Relogio::now();
    benchmark::DoNotOptimize(soma);
    return Ms(t0, t1);
}

void Conta(benchmark::State& estado, double tela, double bruta, std::size_t linhas, const char* nome) {
    const double n = static_cast<double>(estado.iterations());
    estado.counters["notas"] = ambiente->total;
    estado.counters[nome] = tela / n;
    estado.counters["consulta_ms"] = bruta / n;
    estado.counters["ratio"] = bruta > 0 ? tela / bruta : 0;
    estado.counters["notas_no_mes"] = static_cast<double>(linhas);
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

// Page 5 opened from the logo page: the screen created and started by the main window, shown,
// laid out and painted.
void AbreLista(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    auto& janela = *ambiente->janela;
    double tela = 0, bruta = 0;
    std::size_t linhas = 0, lidas = 0;
    for (auto _ : estado) {
        janela.TrocaView(TPagina::Nenhuma);
        Ambiente::Assenta();
        const auto t0 = Relogio::now();
        janela.TrocaView(TPagina::NFSe);
        auto* lista = ambiente->Lista();
        Pintura pintura;
        lista->DBGridDados->viewport()->installEventFilter(&pintura);
        EsperaPintura(pintura);
        const auto t1 = Relogio::now();
        lista->DBGridDados->viewport()->removeEventFilter(&pintura);
        tela += Ms(t0, t1);
        bruta += ConsultaDoMes(lidas);
        linhas = static_cast<std::size_t>(lista->BufDados->rowCount());
        if (linhas != lidas) throw std::runtime_error("a lista não tem as notas do mês");
        ambiente->VerificaMensagens();
    }
    Conta(estado, tela, bruta, linhas, "abertura_ms");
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
    double tela = 0, bruta = 0;
    std::size_t lidas = 0;
    for (auto _ : estado) {
        Pintura pintura;
        lista->DBGridDados->viewport()->installEventFilter(&pintura);
        const auto t0 = Relogio::now();
        lista->CarregaLista();
        EsperaPintura(pintura);
        const auto t1 = Relogio::now();
        lista->DBGridDados->viewport()->removeEventFilter(&pintura);
        tela += Ms(t0, t1);
        bruta += ConsultaDoMes(lidas);
        if (static_cast<std::size_t>(lista->BufDados->rowCount()) != lidas)
            throw std::runtime_error("a lista não tem as notas do mês");
        ambiente->VerificaMensagens();
    }
    Conta(estado, tela, bruta, lidas, "recarga_ms");
}
BENCHMARK(RecarregaLista)->Apply(TamanhosDaTabela);

// The model's query alone (what the screen asks of the data layer), beside the bare query.
void ModeloDoMes(benchmark::State& estado) {
    ambiente->Notas(static_cast<int>(estado.range(0)));
    double modelo = 0, bruta = 0;
    std::size_t lidas = 0, linhas = 0;
    for (auto _ : estado) {
        const auto t0 = Relogio::now();
        foundation::TKovrTabela t;
        foundation::CriaNFSeModel()->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 31));
        const auto t1 = Relogio::now();
        linhas = t.Linhas.size();
        modelo += Ms(t0, t1);
        bruta += ConsultaDoMes(lidas);
        if (linhas != lidas) throw std::runtime_error("o modelo não tem as notas do mês");
    }
    Conta(estado, modelo, bruta, linhas, "modelo_ms");
}
BENCHMARK(ModeloDoMes)->ArgName("notas")->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    foundation::ui::TAplicacao app(argc, argv);
    int r = 0;
    try {
        Ambiente a;
        ambiente = &a;
        benchmark::RunSpecifiedBenchmarks();
        ambiente = nullptr;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_lista_nfse: %s\n", e.what());
        r = 1;
    }
    benchmark::Shutdown();
    return r;
}
