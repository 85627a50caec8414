// The NFS-e list (page 5) opened by the real main window on the month of 4,247 notes, in a
// table of 10,000, 30,000 and 100,000 notes lying in date order (bench/foundation/notas_bench.h):
// the screen built, the list's first page and the month's count read through the model, the
// grid filled, laid out and painted, the status line of the selected note with its message
// (the clock stops when the grid has painted its rows), beside the bare Firebird run of the
// same statements the screen has the model run: the page, the count and the selected note's
// message (each statement prepared, run and every row fetched on an attachment held open,
// nothing kept). A second case reloads the list already shown, as the period arrows do; a
// third scrolls the list to the end of its first page, which reads the next one (beside the
// bare run of the model's statement for that page); a fourth times the model's page and count
// alone; a fifth reads the whole month through the model beside the bare run of the model's own
// statement. Every case runs its two sides in alternate order over its rounds (min and median
// of each, wall and CPU time of this thread, where the screen, the model and the engine all
// run) and checks that both read the same notes.
//
// Runs offscreen (QT_QPA_PLATFORM=offscreen), with the program's look and its Qt dialogs;
// a message shown during the run (a failed listing) stops it.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QScrollBar>
#include <QTableView>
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

// A parameter of a bare statement: a date (bound as the statement's DATE or TIMESTAMP) or an
// integer (INTEGER or BIGINT).
struct Parametro {
    platform::TDateTime data = 0;
    std::int64_t inteiro = 0;
    bool ehData = true;
};
Parametro Data(platform::TDateTime d) { return {d, 0, true}; }
Parametro Inteiro(std::int64_t v) { return {0, v, false}; }

// The columns of a row fetched by the bare query, read where the engine's message buffer
// holds them.
class Campos {
  public:
    struct Coluna {
        unsigned offset = 0, nulo = 0, tipo = 0, tamanho = 0;
        int escala = 0;
    };
    Campos(Firebird::IUtil* util, const std::vector<Coluna>& colunas, const unsigned char* linha)
        : util_(util), colunas_(colunas), linha_(linha) {}

    const Coluna& Descricao(unsigned i) const { return colunas_[i]; }
    bool Nulo(unsigned i) const { return *reinterpret_cast<const short*>(linha_ + colunas_[i].nulo) != 0; }
    // SMALLINT, INTEGER, BIGINT (a NUMERIC as stored, before its scale).
    std::int64_t Inteiro(unsigned i) const {
        const Coluna& c = colunas_[i];
        const unsigned char* p = linha_ + c.offset;
        if (c.tipo == SQL_SHORT) {
            std::int16_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        if (c.tipo == SQL_LONG) {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        if (c.tipo == SQL_INT64) {
            std::int64_t v;
            std::memcpy(&v, p, sizeof v);
            return v;
        }
        throw std::runtime_error("coluna " + std::to_string(i + 1) + " não é inteira");
    }
    // A NUMERIC with its scale.
    double Numero(unsigned i) const {
        double v = static_cast<double>(Inteiro(i));
        for (int e = colunas_[i].escala; e < 0; ++e) v /= 10;
        return v;
    }
    // The bytes a VARCHAR holds.
    std::uint16_t Bytes(unsigned i) const {
        std::uint16_t n;
        std::memcpy(&n, linha_ + colunas_[i].offset, sizeof n);
        return n;
    }
    // VARCHAR or CHAR, in the attachment's UTF-8; empty when null.
    QString Texto(unsigned i) const {
        if (Nulo(i)) return {};
        const Coluna& c = colunas_[i];
        const char* p = reinterpret_cast<const char*>(linha_ + c.offset);
        if (c.tipo == SQL_VARYING) return QString::fromUtf8(p + sizeof(std::uint16_t), Bytes(i));
        if (c.tipo == SQL_TEXT) return QString::fromUtf8(p, static_cast<qsizetype>(c.tamanho));
        throw std::runtime_error("coluna " + std::to_string(i + 1) + " não é texto");
    }
    QDate Data(unsigned i) const {
        const Coluna& c = colunas_[i];
        if (Nulo(i)) return {};
        if (c.tipo != SQL_TYPE_DATE) throw std::runtime_error("coluna " + std::to_string(i + 1) + " não é data");
        ISC_DATE d;
        std::memcpy(&d, linha_ + c.offset, sizeof d);
        unsigned ano = 0, mes = 0, dia = 0;
        util_->decodeDate(d, &ano, &mes, &dia);
        return QDate(static_cast<int>(ano), static_cast<int>(mes), static_cast<int>(dia));
    }

  private:
    Firebird::IUtil* util_;
    const std::vector<Coluna>& colunas_;
    const unsigned char* linha_;
};

// The bare query: one attachment of its own to the same file, held for the run; each call
// starts a read-only transaction, prepares the statement, opens its cursor, fetches every row
// into the engine's message buffer and commits.
class ConsultaBruta : public bench_foundation::AnexoBruto {
  public:
    explicit ConsultaBruta(const std::string& banco) : AnexoBruto(banco) {}

    // Runs one statement with its parameters and fetches every row; answers the rows read
    // (`soma` gathers the first column: an integer's value, a text's length).
    std::size_t Le(const std::string& sql, const std::vector<Parametro>& parametros, std::int64_t& soma) {
        return Percorre(sql, parametros, [&](const Campos& c) {
            if (c.Nulo(0)) return;
            const unsigned tipo = c.Descricao(0).tipo;
            if (tipo == SQL_INT64 || tipo == SQL_LONG)
                soma += c.Inteiro(0);
            else if (tipo == SQL_VARYING)
                soma += c.Bytes(0);
        });
    }

    // Runs one statement and hands each row fetched to `porLinha` (a Campos over the row);
    // answers the rows read.
    template <class PorLinha>
    std::size_t Percorre(const std::string& sql, const std::vector<Parametro>& parametros, PorLinha&& porLinha) {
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
        if (entrada->getCount(&st) != parametros.size()) throw std::runtime_error("parâmetros errados: " + sql);
        for (unsigned i = 0; i < entrada->getCount(&st); ++i) {
            const Parametro& p = parametros[i];
            unsigned char* destino = in.data() + entrada->getOffset(&st, i);
            const unsigned tipo = entrada->getType(&st, i) & ~1u;
            if (p.ehData && tipo == SQL_TYPE_DATE) {
                const ISC_DATE d = platform::ToIscDate(p.data);
                std::memcpy(destino, &d, sizeof d);
            } else if (p.ehData && tipo == SQL_TIMESTAMP) {
                ISC_TIMESTAMP ts{platform::ToIscDate(p.data), platform::ToIscTime(p.data)};
                std::memcpy(destino, &ts, sizeof ts);
            } else if (!p.ehData && tipo == SQL_INT64) {
                std::memcpy(destino, &p.inteiro, sizeof p.inteiro);
            } else if (!p.ehData && tipo == SQL_LONG) {
                const std::int32_t v = static_cast<std::int32_t>(p.inteiro);
                std::memcpy(destino, &v, sizeof v);
            } else {
                throw std::runtime_error("parâmetro " + std::to_string(i + 1) + " de tipo inesperado: " + sql);
            }
            *reinterpret_cast<short*>(in.data() + entrada->getNullOffset(&st, i)) = 0;
        }
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> out(saida->getMessageLength(&st));
        std::vector<Campos::Coluna> colunas(saida->getCount(&st));
        for (unsigned i = 0; i < colunas.size(); ++i)
            colunas[i] = {saida->getOffset(&st, i), saida->getNullOffset(&st, i), saida->getType(&st, i) & ~1u,
                          saida->getLength(&st, i), saida->getScale(&st, i)};
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        Firebird::IUtil* util = master_->getUtilInterface();
        std::size_t linhas = 0;
        while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
            ++linhas;
            porLinha(Campos(util, colunas, out.data()));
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

    // The table of `quantas` notes and the list shown on it.
    workflow::ui::TNFSeView* ListaMostrada(int quantas) {
        Notas(quantas);
        janela->TrocaView(TPagina::NFSe);
        Assenta();
        return Lista();
    }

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

const platform::TDateTime kInicio = platform::EncodeDate(2026, 3, 1), kFim = platform::EncodeDate(2026, 3, 31);
const int kPagina = workflow::ui::TNFSeView::kLinhasPorPagina;

// The statements the model runs for the list, as it writes them (foundation/model_nfse.cpp), so
// that the engine takes the same plan on both sides: the columns the list shows and a note's
// place in it, and the period's filter on that place (the index the list reads by).
std::string ColunasDoModelo() {
    return std::string(
               "ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) AS "
               "DATA, TOMADOR_NOME, COALESCE(VALOR_SERVICO, 0) - COALESCE(DESCONTO_INCOND, 0) AS VALOR_LIQ, ") +
           foundation::kOrdemListaNFSe + " AS ORDEM";
}
const std::string kPrimeiraDoMes = "DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648";
std::string FiltroDoMes() {
    const std::string ordem = foundation::kOrdemListaNFSe;
    return ordem + " >= " + kPrimeiraDoMes + " AND " + ordem +
           " <= DATEDIFF(DAY FROM DATE '1899-12-30' TO CAST(? AS DATE)) * 2147483648 + 2147483647";
}
std::string OrdemDaLista() { return std::string(" ORDER BY ") + foundation::kOrdemListaNFSe + " DESC"; }

// The month's first page in the list's order (parameters: the month's first and last days).
const std::string& SqlDaPagina() {
    static const std::string sql = "SELECT FIRST " + std::to_string(kPagina) + " " + ColunasDoModelo() +
                                   " FROM NFSE WHERE " + FiltroDoMes() + OrdemDaLista();
    return sql;
}
// The next page, after a place (parameters: the month's first day and that place).
const std::string& SqlDaPaginaSeguinte() {
    static const std::string sql = "SELECT FIRST " + std::to_string(kPagina) + " " + ColunasDoModelo() +
                                   " FROM NFSE WHERE " + foundation::kOrdemListaNFSe + " >= " + kPrimeiraDoMes +
                                   " AND " + foundation::kOrdemListaNFSe + " < ?" + OrdemDaLista();
    return sql;
}
// The whole month, in no order: the model sorts the rows itself.
const std::string& SqlDoMes() {
    static const std::string sql = "SELECT " + ColunasDoModelo() + " FROM NFSE WHERE " + FiltroDoMes();
    return sql;
}

// The month's count and a note's message (the status line's), as the model asks them.
const std::string& SqlDaContagem() {
    static const std::string sql = "SELECT COUNT(*) AS QTD FROM NFSE WHERE " + FiltroDoMes();
    return sql;
}
const std::string kSqlDaMensagem = "SELECT MENSAGEM FROM NFSE WHERE ID = ?";

// What the bare side read: the page's rows and the sum of their IDs, the month's count.
struct Lido {
    std::size_t linhas = 0;
    std::int64_t ids = 0, total = 0;
};

// The bare run of what the model reads for the screen: the month's first page, the month's
// count and, with `nota`, the message of that note (the status line's).
Lido PaginaDoMes(std::int64_t nota = 0) {
    Lido r;
    auto& bruta = *ambiente->bruta;
    r.linhas = bruta.Le(SqlDaPagina(), {Data(kInicio), Data(kFim)}, r.ids);
    bruta.Le(SqlDaContagem(), {Data(kInicio), Data(kFim)}, r.total);
    if (nota != 0) {
        std::int64_t texto = 0;
        bruta.Le(kSqlDaMensagem, {Inteiro(nota)}, texto);
        benchmark::DoNotOptimize(texto);
    }
    return r;
}

// The first note of the month's list (the one the screen selects when it opens).
std::int64_t PrimeiraDoMes() {
    std::int64_t id = 0;
    ambiente->bruta->Le("SELECT FIRST 1 ID FROM NFSE WHERE " + FiltroDoMes() + OrdemDaLista(),
                        {Data(kInicio), Data(kFim)}, id);
    return id;
}

// The sum of the IDs of rows [de, ate) of the screen's list.
std::int64_t IdsNaTela(workflow::ui::TNFSeView* lista, int de, int ate) {
    std::int64_t soma = 0;
    for (int i = de; i < ate; ++i) soma += lista->BufDados->Valor(i, "ID").AsInt64();
    return soma;
}

// The screen holds the month's first page (the same notes as the bare side read) and the
// month's count.
void ConfereTela(workflow::ui::TNFSeView* lista, const Lido& b) {
    const int linhas = lista->BufDados->rowCount();
    if (static_cast<std::size_t>(linhas) != b.linhas || IdsNaTela(lista, 0, linhas) != b.ids ||
        static_cast<std::int64_t>(lista->BufDados->Total()) != b.total || b.total != bench_foundation::kNotasNoMes)
        throw std::runtime_error("a lista não tem a primeira página e a contagem do mês");
}

// The same month (4,247 notes) in tables of 10,000, 30,000 and 100,000 notes: the list must not
// grow with the notes outside the month. The time of each round is the program's side.
void TamanhosDaTabela(benchmark::internal::Benchmark* b) {
    b->ArgName("notas")->Arg(10000)->Arg(30000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseManualTime();
}

// Runs `passo` and the event loop until the grid's next paint. `grade` gives the grid, or null
// while there is none yet (opening the page creates the screen): then it is watched from the
// moment `passo` made it.
template <class Passo, class Grade>
void AtePintar(Passo passo, Grade grade) {
    Pintura pintura;
    QWidget* vp = nullptr;
    if (auto* g = grade()) {
        vp = g->viewport();
        vp->installEventFilter(&pintura);
    }
    passo();
    if (vp == nullptr) {
        vp = grade()->viewport();
        vp->installEventFilter(&pintura);
    }
    EsperaPintura(pintura);
    vp->removeEventFilter(&pintura);
}

// The counters every list case gives besides the comparison's.
void Relata(benchmark::State& estado, const kovr_bench::Comparacao& c, const char* programa) {
    estado.counters["notas"] = ambiente->total;
    estado.counters["notas_no_mes"] = bench_foundation::kNotasNoMes;
    c.Relata(estado, programa, "consulta", true);
}

// Page 5 opened from the logo page: the screen created and started by the main window, shown,
// laid out and painted; beside the bare page, count and message of the note it selects.
void AbreLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        ambiente->Notas(static_cast<int>(estado.range(0)));
        auto& janela = *ambiente->janela;
        const std::int64_t selecionada = PrimeiraDoMes();
        kovr_bench::Comparacao c;
        Lido b;
        for (auto _ : estado) {
            janela.TrocaView(TPagina::Nenhuma);
            Ambiente::Assenta();
            const auto m = c.Rodada(
                [&] {
                    AtePintar([&] { janela.TrocaView(TPagina::NFSe); }, [&] {
                        auto* l = ambiente->Lista();
                        return l != nullptr ? l->DBGridDados : nullptr;
                    });
                },
                [&] { b = PaginaDoMes(selecionada); });
            estado.SetIterationTime(m.ms / 1000);
            ConfereTela(ambiente->Lista(), b);
            ambiente->VerificaMensagens();
        }
        Relata(estado, c, "abertura");
    });
}
BENCHMARK(AbreLista)->Apply(TamanhosDaTabela)->Iterations(21);

// The list already shown reloaded (the period arrows, the pickers, the reload after an
// operation): the query, the rows into the grid, the current note found again, the paint;
// beside the bare page, count and message of that note.
void RecarregaLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        auto* lista = ambiente->ListaMostrada(static_cast<int>(estado.range(0)));
        const std::int64_t selecionada = PrimeiraDoMes();
        kovr_bench::Comparacao c;
        Lido b;
        for (auto _ : estado) {
            const auto m = c.Rodada(
                [&] { AtePintar([&] { lista->CarregaLista(); }, [&] { return lista->DBGridDados; }); },
                [&] { b = PaginaDoMes(selecionada); });
            estado.SetIterationTime(m.ms / 1000);
            ConfereTela(lista, b);
            ambiente->VerificaMensagens();
        }
        Relata(estado, c, "recarga");
    });
}
BENCHMARK(RecarregaLista)->Apply(TamanhosDaTabela)->Iterations(21);

// The list shown on its first page, scrolled to the end of what it holds: the grid asks for the
// next page, the model reads it after the last row held, the rows go in and the grid paints
// them (the clock stops at that paint); beside the bare run of the model's statement for the
// same page after the same row.
void RolaLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        auto* lista = ambiente->ListaMostrada(static_cast<int>(estado.range(0)));
        auto* barra = lista->DBGridDados->verticalScrollBar();
        kovr_bench::Comparacao c;
        for (auto _ : estado) {
            lista->CarregaLista();
            Ambiente::Assenta();
            const std::int64_t apos = lista->BufDados->Valor(kPagina - 1, "ORDEM").AsInt64();
            std::size_t linhas = 0;
            std::int64_t ids = 0;
            const auto m = c.Rodada(
                [&] { AtePintar([&] { barra->setValue(barra->maximum()); }, [&] { return lista->DBGridDados; }); },
                [&] { linhas = ambiente->bruta->Le(SqlDaPaginaSeguinte(), {Data(kInicio), Inteiro(apos)}, ids); });
            estado.SetIterationTime(m.ms / 1000);
            if (lista->BufDados->rowCount() != 2 * kPagina) throw std::runtime_error("a grade não leu a página seguinte");
            if (linhas != static_cast<std::size_t>(kPagina) || IdsNaTela(lista, kPagina, 2 * kPagina) != ids)
                throw std::runtime_error("a página seguinte não é a mesma nos dois lados");
            ambiente->VerificaMensagens();
        }
        Relata(estado, c, "rolagem");
    });
}
BENCHMARK(RolaLista)->Apply(TamanhosDaTabela)->Iterations(21);

// The model's page and count alone (what the screen asks of the data layer), beside the bare
// run of the same two statements.
void ModeloDaPagina(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        ambiente->Notas(static_cast<int>(estado.range(0)));
        kovr_bench::Comparacao c;
        for (auto _ : estado) {
            foundation::TKovrTabela t;
            int total = 0;
            Lido b;
            const auto m = c.Rodada(
                [&] {
                    auto modelo = foundation::CriaNFSeModel();
                    modelo->pagina(t, kInicio, kFim, kPagina);
                    total = modelo->quantidade(kInicio, kFim);
                },
                [&] { b = PaginaDoMes(); });
            estado.SetIterationTime(m.ms / 1000);
            std::int64_t ids = 0;
            for (std::size_t i = 0; i < t.RecordCount(); ++i) ids += t.Valor(i, "ID").AsInt64();
            if (t.RecordCount() != b.linhas || ids != b.ids || total != b.total ||
                b.total != bench_foundation::kNotasNoMes)
                throw std::runtime_error("o modelo não tem a página do mês");
            ambiente->VerificaMensagens();
        }
        Relata(estado, c, "modelo");
    });
}
BENCHMARK(ModeloDaPagina)->Apply(TamanhosDaTabela)->Iterations(101);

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
                    lidas = ambiente->bruta->Le(SqlDoMes(), {Data(kInicio), Data(kFim)}, soma);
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
        c.Relata(estado, "modelo", "consulta", true);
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
