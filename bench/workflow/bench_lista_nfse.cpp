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
// The three screen cases (open, reload, scroll) also put the program beside a bare screen that
// does the same work on plain Qt (the *_igual counters): the same bare statements, their rows
// read into Qt's own types and held by a QAbstractTableModel of its own, shown in a plain
// QTableView of the program's grid's size, column widths and font, with the texts the program's
// grid shows in each cell (the date as dd/MM/yyyy, the value in the Brazilian form, the state's
// name, a blank taker as "(sem tomador)") and its row colours; the selected note's status line
// (its message read) and the month's count on two QLabels. The bare screen is made on a bare
// window already shown, as the program's is made in its main window; its clock stops at its
// grid's paint, as the program's does; scrolled to the end of its first page, its model reads
// the next page after its last row and appends it. Each round measures the program once beside
// both bare sides (first in even rounds, last in odd ones), handles what a side left between the
// sides, outside the measures, and checks that the bare grid shows the program's notes, cell
// texts and colours, current row, status line and count. What still differs: the program's
// screen also builds its title, its period pickers and its eleven buttons, and is made by the
// main window (its look applied, the tab order, the first field focused); it takes the program's
// look (a style sheet over the screen, a delegate that paints the selected row in the state's
// colour, the status line coloured by a style sheet, where the bare screen has Qt's own style
// and a palette); and its rows go through the program's data layer (its connection and query,
// the table of values, the cells formatted from those values).
//
// Runs offscreen (QT_QPA_PLATFORM=offscreen), with the program's look and its Qt dialogs;
// a message shown during the run (a failed listing) stops it.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <stdlib.h>
#include <unistd.h>

#include <QAbstractTableModel>
#include <QApplication>
#include <QColor>
#include <QDate>
#include <QElapsedTimer>
#include <QEvent>
#include <QFont>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QPalette>
#include <QScrollBar>
#include <QTableView>
#include <QVBoxLayout>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iterator>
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
    // The bare screens' window: a plain top-level widget of the main window's size, shown
    // beside it (the main window stays the active one).
    std::unique_ptr<QWidget> janelaBruta;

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
        janelaBruta = std::make_unique<QWidget>();
        janelaBruta->resize(janela->size());
        new QVBoxLayout(janelaBruta.get());
        janelaBruta->show();
        janela->activateWindow();
        Assenta();
    }
    ~Ambiente() {
        janelaBruta.reset();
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

using bench_foundation::ColunasDoModelo;
using bench_foundation::FiltroDoMes;
using bench_foundation::kPrimeiraDoMes;
using bench_foundation::SqlDoMes;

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

// --- The bare screen ---------------------------------------------------------------------
//
// What the list shows, as a plain Qt program would show it from the same bare statements: the
// rows read into Qt's own types, a QAbstractTableModel of its own over them (the cell texts
// formatted when the view asks), a plain QTableView, a QLabel for the status line and another
// for the count.

// A note as the bare screen holds it: the columns of the model's statement (ColunasDoModelo).
struct NotaBruta {
    std::int64_t id = 0, numeroDps = 0, ordem = 0;
    bool temDps = false;
    int situacao = -1;
    QDate data;
    QString numeroNfse, chave, tomador;
    double valor = 0;
};

// A row of the page statements, in the order of ColunasDoModelo: ID, SITUACAO, NUMERO_DPS,
// NUMERO_NFSE, CHAVE, DATA, TOMADOR_NOME, VALOR_LIQ, ORDEM.
NotaBruta NotaDaLinha(const Campos& c) {
    NotaBruta n;
    n.id = c.Inteiro(0);
    n.situacao = c.Nulo(1) ? -1 : static_cast<int>(c.Inteiro(1));
    n.temDps = !c.Nulo(2);
    if (n.temDps) n.numeroDps = c.Inteiro(2);
    n.numeroNfse = c.Texto(3);
    n.chave = c.Texto(4);
    n.data = c.Data(5);
    n.tomador = c.Texto(6);
    // A blank taker's name shows as none, as the program's list shows it.
    if (n.tomador.trimmed().isEmpty()) n.tomador = QStringLiteral("(sem tomador)");
    n.valor = c.Nulo(7) ? 0 : c.Numero(7);
    n.ordem = c.Inteiro(8);
    return n;
}

// The notes of a page statement.
std::vector<NotaBruta> NotasBrutas(const std::string& sql, const std::vector<Parametro>& parametros) {
    std::vector<NotaBruta> notas;
    notas.reserve(static_cast<std::size_t>(kPagina));
    ambiente->bruta->Percorre(sql, parametros, [&](const Campos& c) { notas.push_back(NotaDaLinha(c)); });
    return notas;
}

// A note's state as the list shows it: its name, the row's colours (none for a draft) and the
// status line's colour.
struct EstadoBruto {
    QString nome;
    QColor fundo, fonte, status;
};
const EstadoBruto& Estado(int situacao) {
    static const EstadoBruto estados[] = {
        {QStringLiteral("Rascunho"), {}, {}, QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("Transmitindo"), QColor(0xA9, 0xC9, 0xF5), QColor(0x00, 0x00, 0x80), QColor(0x00, 0x00, 0x80)},
        {QStringLiteral("Autorizada"), QColor(0xEF, 0xFB, 0xEF), QColor(0x00, 0x80, 0x00), QColor(0x00, 0x80, 0x00)},
        {QStringLiteral("Rejeitada"), QColor(0xF5, 0xC9, 0xA9), QColor(0xC0, 0x30, 0x00), QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("Cancelada"), QColor(0xF5, 0xA9, 0xA9), QColor(0x80, 0x00, 0x00), QColor(0x00, 0x00, 0x80)},
    };
    static const EstadoBruto outro{QStringLiteral("-"), {}, {}, QColor(0x00, 0x00, 0x80)};
    return situacao >= 0 && situacao < 5 ? estados[situacao] : outro;
}

// The grid's model: the notes held, the month's count, and the next page read (after the last
// note held) when the view scrolls to the end while fewer notes than counted are held.
class ModeloBruto : public QAbstractTableModel {
  public:
    using Seguinte = std::function<std::vector<NotaBruta>(std::int64_t apos)>;
    using QAbstractTableModel::QAbstractTableModel;

    void Define(std::vector<NotaBruta> notas, std::size_t total, Seguinte seguinte) {
        beginResetModel();
        notas_ = std::move(notas);
        total_ = total;
        seguinte_ = std::move(seguinte);
        endResetModel();
    }
    const std::vector<NotaBruta>& Notas() const { return notas_; }
    std::size_t Total() const { return total_; }

    int rowCount(const QModelIndex& pai = {}) const override {
        return pai.isValid() ? 0 : static_cast<int>(notas_.size());
    }
    int columnCount(const QModelIndex& pai = {}) const override { return pai.isValid() ? 0 : 7; }

    QVariant data(const QModelIndex& indice, int papel) const override {
        if (!indice.isValid()) return {};
        const NotaBruta& n = notas_[static_cast<std::size_t>(indice.row())];
        switch (papel) {
            case Qt::DisplayRole:
            case Qt::ToolTipRole:
                switch (indice.column()) {
                    case 0:
                        return n.data.toString(QStringLiteral("dd/MM/yyyy"));
                    case 1:
                        return n.numeroNfse;
                    case 2:
                        return n.temDps ? QString::number(n.numeroDps) : QString();
                    case 3:
                        return n.tomador;
                    case 4:
                        return local_.toString(n.valor, 'f', 2);
                    case 5:
                        return Estado(n.situacao).nome;
                    case 6:
                        return n.chave;
                }
                return {};
            case Qt::TextAlignmentRole: {
                const int c = indice.column();
                const Qt::Alignment a = c == 3 || c == 6 ? Qt::AlignLeft : c == 4 ? Qt::AlignRight : Qt::AlignHCenter;
                return QVariant::fromValue(a | Qt::AlignVCenter);
            }
            case Qt::BackgroundRole: {
                const QColor& cor = Estado(n.situacao).fundo;
                return cor.isValid() ? QVariant(cor) : QVariant();
            }
            case Qt::ForegroundRole: {
                const QColor& cor = Estado(n.situacao).fonte;
                return cor.isValid() ? QVariant(cor) : QVariant();
            }
            default:
                return {};
        }
    }

    QVariant headerData(int secao, Qt::Orientation orientacao, int papel) const override {
        // The rows have no titles: a blank indicator at the grid's left.
        if (orientacao != Qt::Horizontal || secao < 0 || secao >= 7) return {};
        static const QString titulos[] = {QStringLiteral("Data"),    QStringLiteral("NFS-e"), QStringLiteral("DPS"),
                                          QStringLiteral("Tomador"), QStringLiteral("Valor"), QStringLiteral("Status"),
                                          QStringLiteral("Chave")};
        if (papel == Qt::DisplayRole) return titulos[secao];
        if (papel == Qt::TextAlignmentRole) return QVariant::fromValue(Qt::AlignCenter | Qt::AlignVCenter);
        return {};
    }

    bool canFetchMore(const QModelIndex& pai) const override {
        return !pai.isValid() && seguinte_ && !notas_.empty() && notas_.size() < total_;
    }
    void fetchMore(const QModelIndex& pai) override {
        if (!canFetchMore(pai)) return;
        std::vector<NotaBruta> mais = seguinte_(notas_.back().ordem);
        if (mais.empty()) {
            seguinte_ = {};
            return;
        }
        const int primeira = static_cast<int>(notas_.size());
        beginInsertRows({}, primeira, primeira + static_cast<int>(mais.size()) - 1);
        notas_.insert(notas_.end(), std::make_move_iterator(mais.begin()), std::make_move_iterator(mais.end()));
        endInsertRows();
    }

  private:
    std::vector<NotaBruta> notas_;
    std::size_t total_ = 0;
    Seguinte seguinte_;
    QLocale local_{QLocale::Portuguese, QLocale::Brazil};
};

// The program's grid as the bare one copies it: its size, its columns' widths and its font (the
// program's look names one; the default font would cut the longer numbers short).
struct MedidasDaGrade {
    QSize tamanho;
    std::vector<int> larguras;
    QFont fonte;
};
MedidasDaGrade MedidasDe(const workflow::ui::TNFSeView* lista) {
    MedidasDaGrade m{lista->DBGridDados->size(), {}, lista->DBGridDados->font()};
    for (int c = 0; c < lista->BufDados->columnCount(); ++c) m.larguras.push_back(lista->DBGridDados->columnWidth(c));
    return m;
}

// The bare screen, in the program's grid's font: the grid of its size and column widths, whole rows
// selected one at a time, rows of the program's height, a blank row indicator of its width,
// the vertical scroll bar always shown and no horizontal one; the status line and the count
// below it.
class TelaBruta : public QWidget {
  public:
    TelaBruta(QWidget* pai, const MedidasDaGrade& medidas) : QWidget(pai) {
        setFont(medidas.fonte);
        auto* layout = new QVBoxLayout(this);
        Grade = new QTableView(this);
        Modelo = new ModeloBruto(Grade);
        Grade->setModel(Modelo);
        Grade->setFixedSize(medidas.tamanho);
        Grade->setSelectionBehavior(QAbstractItemView::SelectRows);
        Grade->setSelectionMode(QAbstractItemView::SingleSelection);
        Grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
        Grade->setWordWrap(false);
        Grade->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        Grade->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        Grade->horizontalHeader()->setHighlightSections(false);
        Grade->verticalHeader()->setDefaultSectionSize(workflow::ui::telas::kAlturaLinhaGrade);
        Grade->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        Grade->verticalHeader()->setFixedWidth(workflow::ui::telas::kLarguraIndicadorGrade);
        for (int c = 0; c < static_cast<int>(medidas.larguras.size()); ++c)
            Grade->setColumnWidth(c, medidas.larguras[static_cast<std::size_t>(c)]);
        Status = new QLabel(QStringLiteral("Status:"), this);
        Status->setWordWrap(true);
        QFont negrito = Status->font();
        negrito.setBold(true);
        Status->setFont(negrito);
        Contagem = new QLabel(this);
        Contagem->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        layout->addWidget(Grade, 1);
        layout->addWidget(Status);
        layout->addWidget(Contagem);
    }

    // The month's first page and its count (the count only when the page came whole), the
    // rows into the grid, the note that was current selected again (the first one when it is
    // gone or there was none), and the status line of the selected note with its message.
    void Carrega() {
        const QModelIndex atual = Grade->currentIndex();
        const std::int64_t lembrada = atual.isValid() ? Modelo->Notas()[static_cast<std::size_t>(atual.row())].id : 0;
        std::vector<NotaBruta> notas = NotasBrutas(SqlDaPagina(), {Data(kInicio), Data(kFim)});
        std::size_t total = notas.size();
        if (total >= static_cast<std::size_t>(kPagina)) {
            std::int64_t contagem = 0;
            ambiente->bruta->Le(SqlDaContagem(), {Data(kInicio), Data(kFim)}, contagem);
            total = static_cast<std::size_t>(contagem);
        }
        Modelo->Define(std::move(notas), total, [](std::int64_t apos) {
            return NotasBrutas(SqlDaPaginaSeguinte(), {Data(kInicio), Inteiro(apos)});
        });
        Contagem->setText(QStringLiteral("%1 registro(s)").arg(total));
        int linha = 0;
        for (std::size_t i = 0; lembrada != 0 && i < Modelo->Notas().size(); ++i)
            if (Modelo->Notas()[i].id == lembrada) linha = static_cast<int>(i);
        if (Modelo->rowCount() > 0) Grade->selectRow(linha);
        MostraStatus();
    }

    void MostraStatus() {
        const QModelIndex atual = Grade->currentIndex();
        if (!atual.isValid()) {
            Status->setText(QStringLiteral("Status:"));
            return;
        }
        const NotaBruta& n = Modelo->Notas()[static_cast<std::size_t>(atual.row())];
        QString mensagem;
        ambiente->bruta->Percorre(kSqlDaMensagem, {Inteiro(n.id)}, [&](const Campos& c) { mensagem = c.Texto(0); });
        mensagem = mensagem.trimmed();
        QString texto = QStringLiteral("Status: ") + Estado(n.situacao).nome;
        if (!mensagem.isEmpty()) {
            QString umaLinha = mensagem;
            umaLinha.replace(QStringLiteral("\r\n"), QStringLiteral(" ")).replace(QLatin1Char('\r'), QLatin1Char(' '));
            texto += QStringLiteral(" - ") + umaLinha.replace(QLatin1Char('\n'), QLatin1Char(' '));
        }
        Status->setText(texto);
        Status->setToolTip(mensagem);
        QPalette cores = Status->palette();
        cores.setColor(QPalette::WindowText, Estado(n.situacao).status);
        Status->setPalette(cores);
    }

    QTableView* Grade = nullptr;
    ModeloBruto* Modelo = nullptr;
    QLabel* Status = nullptr;
    QLabel* Contagem = nullptr;
};

// A bare screen made on the bare window, not shown yet.
std::unique_ptr<TelaBruta> NovaTelaBruta(const MedidasDaGrade& medidas) {
    auto tela = std::make_unique<TelaBruta>(ambiente->janelaBruta.get(), medidas);
    ambiente->janelaBruta->layout()->addWidget(tela.get());
    return tela;
}

// The bare screen shows what the program's list shows: the same notes in the same rows with
// the same texts and colours in every cell, the same row current, the same status line and
// count, in a grid of the same size.
void ConfereTelaBruta(workflow::ui::TNFSeView* lista, const TelaBruta& tela) {
    const auto* programa = lista->BufDados;
    const ModeloBruto* bruto = tela.Modelo;
    auto falha = [](const std::string& o_que) {
        throw std::runtime_error("a tela bruta não mostra o que a lista mostra: " + o_que);
    };
    if (bruto->rowCount() != programa->rowCount() || bruto->columnCount() != programa->columnCount())
        falha("linhas ou colunas");
    for (int i = 0; i < programa->rowCount(); ++i) {
        if (bruto->Notas()[static_cast<std::size_t>(i)].id != programa->Valor(i, "ID").AsInt64())
            falha("a nota da linha " + std::to_string(i + 1));
        for (int c = 0; c < programa->columnCount(); ++c) {
            const QModelIndex a = programa->index(i, c), b = bruto->index(i, c);
            if (a.data(Qt::DisplayRole).toString() != b.data(Qt::DisplayRole).toString())
                falha("linha " + std::to_string(i + 1) + ", coluna " + std::to_string(c + 1) + ": \"" +
                      a.data(Qt::DisplayRole).toString().toStdString() + "\" e \"" +
                      b.data(Qt::DisplayRole).toString().toStdString() + "\"");
            for (int papel : {int(Qt::BackgroundRole), int(Qt::ForegroundRole)})
                if (a.data(papel).value<QColor>() != b.data(papel).value<QColor>())
                    falha("as cores da linha " + std::to_string(i + 1));
        }
    }
    for (int c = 0; c < programa->columnCount(); ++c)
        if (programa->headerData(c, Qt::Horizontal, Qt::DisplayRole) !=
                bruto->headerData(c, Qt::Horizontal, Qt::DisplayRole) ||
            lista->DBGridDados->columnWidth(c) != tela.Grade->columnWidth(c))
            falha("a coluna " + std::to_string(c + 1));
    if (lista->DBGridDados->currentIndex().row() != tela.Grade->currentIndex().row()) falha("a linha atual");
    if (lista->LabelStatus->text() != tela.Status->text()) falha("a linha de status");
    if (lista->LabelQtdReg->text() != tela.Contagem->text()) falha("a contagem");
    if (lista->DBGridDados->size() != tela.Grade->size()) falha("o tamanho da grade");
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

// The three sides of a screen case: the program, the bare statements alone and the bare
// screen, each measured once per round. The program runs first in even rounds and last in
// odd ones, the bare sides after it in that order and before it in the reverse one, so that
// what a side leaves behind falls on the others alike; both comparisons take the round's one
// measure of the program. The events a side leaves after its paint (the grid's delayed
// layouts, its timers) are handled between the sides and after the last one, outside every
// measure, so that none lands in the next side's.
struct TresLados {
    kovr_bench::Comparacao consulta, igual;

    // Answers the program's measure (for state.SetIterationTime).
    template <class Programa, class Consulta, class Tela>
    kovr_bench::Medida Rodada(Programa&& programa, Consulta&& bruta, Tela&& tela) {
        kovr_bench::Medida p, b, t;
        if (consulta.ProgramaPrimeiro()) {
            p = kovr_bench::Mede(programa);
            Ambiente::Assenta();
            b = kovr_bench::Mede(bruta);
            t = kovr_bench::Mede(tela);
        } else {
            t = kovr_bench::Mede(tela);
            Ambiente::Assenta();
            b = kovr_bench::Mede(bruta);
            p = kovr_bench::Mede(programa);
        }
        Ambiente::Assenta();
        consulta.Junta(p, b);
        igual.Junta(p, t);
        return p;
    }

    // The counters every list case gives: the program beside the bare statements (<programa>_*,
    // consulta_*, razao, razao_min, razao_cpu, razao_cpu_min) and beside the bare screen
    // (bruta_igual_*, razao_igual, razao_igual_min, razao_cpu_igual, razao_cpu_igual_min).
    void Relata(benchmark::State& estado, const char* programa) const {
        ::Relata(estado, consulta, programa);
        const kovr_bench::Serie &p = igual.Programa(), &t = igual.Bruto();
        estado.counters["bruta_igual_min_ms"] = t.Minimo();
        estado.counters["bruta_igual_med_ms"] = t.Mediana();
        estado.counters["cpu_bruta_igual_min_ms"] = t.MinimoCpu();
        estado.counters["cpu_bruta_igual_med_ms"] = t.MedianaCpu();
        estado.counters["razao_igual"] = kovr_bench::Razao(p.Mediana(), t.Mediana());
        estado.counters["razao_igual_min"] = kovr_bench::Razao(p.Minimo(), t.Minimo());
        estado.counters["razao_cpu_igual"] = kovr_bench::Razao(p.MedianaCpu(), t.MedianaCpu());
        estado.counters["razao_cpu_igual_min"] = kovr_bench::Razao(p.MinimoCpu(), t.MinimoCpu());
    }
};

// Page 5 opened from the logo page: the screen created and started by the main window, shown,
// laid out and painted; beside the bare page, count and message of the note it selects, and
// beside the bare screen made, filled, shown and painted on the bare window.
void AbreLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        auto& janela = *ambiente->janela;
        const MedidasDaGrade medidas = MedidasDe(ambiente->ListaMostrada(static_cast<int>(estado.range(0))));
        const std::int64_t selecionada = PrimeiraDoMes();
        TresLados lados;
        Lido b;
        std::unique_ptr<TelaBruta> tela;
        for (auto _ : estado) {
            janela.TrocaView(TPagina::Nenhuma);
            tela.reset();
            Ambiente::Assenta();
            const auto m = lados.Rodada(
                [&] {
                    AtePintar([&] { janela.TrocaView(TPagina::NFSe); }, [&] {
                        auto* l = ambiente->Lista();
                        return l != nullptr ? l->DBGridDados : nullptr;
                    });
                },
                [&] { b = PaginaDoMes(selecionada); },
                [&] {
                    AtePintar(
                        [&] {
                            tela = NovaTelaBruta(medidas);
                            tela->Carrega();
                            tela->show();
                        },
                        [&] { return tela != nullptr ? tela->Grade : nullptr; });
                });
            estado.SetIterationTime(m.ms / 1000);
            ConfereTela(ambiente->Lista(), b);
            ConfereTelaBruta(ambiente->Lista(), *tela);
            ambiente->VerificaMensagens();
        }
        lados.Relata(estado, "abertura");
    });
}
BENCHMARK(AbreLista)->Apply(TamanhosDaTabela)->Iterations(21);

// The list already shown reloaded (the period arrows, the pickers, the reload after an
// operation): the query, the rows into the grid, the current note found again, the paint;
// beside the bare page, count and message of that note, and beside the bare screen shown
// reloaded the same way.
void RecarregaLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        auto* lista = ambiente->ListaMostrada(static_cast<int>(estado.range(0)));
        const std::int64_t selecionada = PrimeiraDoMes();
        auto tela = NovaTelaBruta(MedidasDe(lista));
        tela->Carrega();
        tela->show();
        Ambiente::Assenta();
        TresLados lados;
        Lido b;
        for (auto _ : estado) {
            const auto m =
                lados.Rodada([&] { AtePintar([&] { lista->CarregaLista(); }, [&] { return lista->DBGridDados; }); },
                             [&] { b = PaginaDoMes(selecionada); },
                             [&] { AtePintar([&] { tela->Carrega(); }, [&] { return tela->Grade; }); });
            estado.SetIterationTime(m.ms / 1000);
            ConfereTela(lista, b);
            ConfereTelaBruta(lista, *tela);
            ambiente->VerificaMensagens();
        }
        lados.Relata(estado, "recarga");
    });
}
BENCHMARK(RecarregaLista)->Apply(TamanhosDaTabela)->Iterations(21);

// The list shown on its first page, scrolled to the end of what it holds: the grid asks for the
// next page, the model reads it after the last row held, the rows go in and the grid paints
// them (the clock stops at that paint); beside the bare run of the model's statement for the
// same page after the same row, and beside the bare screen on its first page scrolled the
// same way (its model reads the next page after its last row, the rows go in, the paint).
void RolaLista(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        auto* lista = ambiente->ListaMostrada(static_cast<int>(estado.range(0)));
        auto* barra = lista->DBGridDados->verticalScrollBar();
        auto tela = NovaTelaBruta(MedidasDe(lista));
        tela->show();
        auto* barraBruta = tela->Grade->verticalScrollBar();
        TresLados lados;
        for (auto _ : estado) {
            lista->CarregaLista();
            tela->Carrega();
            Ambiente::Assenta();
            if (barra->value() != 0 || barraBruta->value() != 0 || tela->Modelo->rowCount() != kPagina)
                throw std::runtime_error("as listas não voltaram à primeira página");
            const std::int64_t apos = lista->BufDados->Valor(kPagina - 1, "ORDEM").AsInt64();
            std::size_t linhas = 0;
            std::int64_t ids = 0;
            const auto m = lados.Rodada(
                [&] { AtePintar([&] { barra->setValue(barra->maximum()); }, [&] { return lista->DBGridDados; }); },
                [&] {
                    linhas = ambiente->bruta->Le(SqlDaPaginaSeguinte(), {Data(kInicio), Inteiro(apos)}, ids);
                },
                [&] { AtePintar([&] { barraBruta->setValue(barraBruta->maximum()); }, [&] { return tela->Grade; }); });
            estado.SetIterationTime(m.ms / 1000);
            if (lista->BufDados->rowCount() != 2 * kPagina) throw std::runtime_error("a grade não leu a página seguinte");
            if (linhas != static_cast<std::size_t>(kPagina) || IdsNaTela(lista, kPagina, 2 * kPagina) != ids)
                throw std::runtime_error("a página seguinte não é a mesma nos dois lados");
            ConfereTelaBruta(lista, *tela);
            ambiente->VerificaMensagens();
        }
        lados.Relata(estado, "rolagem");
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
