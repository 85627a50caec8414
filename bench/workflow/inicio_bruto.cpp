// The bare counterpart of the program's start, a process of its own that bench_inicio_programa
// starts beside the real program: what a minimal correct Qt program on the embedded engine must
// do to open on the NFS-e list of the month, and nothing more.
//
// Inherent steps, in order:
//  - the QApplication (a Qt Widgets program has one);
//  - Config.ini read, for the database's place ("Local Banco" of [DADOS]);
//  - the database file attached through the engine's own OO API;
//  - one read-only transaction with the start's reads: the schema's stamp beside the
//    catalogue's state (the statement the benchmark passes, the program's own), table CONFIG
//    and whether CLIENTES and the three reference tables hold rows (one statement each);
//  - the list's reads as the program's model makes them: the month's first page in the list's
//    order, the month's count when the page came whole, and the message of the first note
//    (the selected one's status line); the transaction committed;
//  - a main window of the program's window's size with a table widget holding the page (the
//    texts the program's grid shows, the row colours of each state), the status line and the
//    count on two labels; shown, and painted once it is exposed;
//  - the window grabbed and written as a PNG file, as the program's test mode does before it
//    closes (the benchmark runs the program in that mode, so both sides encode one picture);
//  - the attachment detached, exit status 0.
// It prints "linhas=<rows> ids=<sum of their IDs> total=<count> pintadas=<rows painted>" on
// stdout for the benchmark's checks.
//
// With "--novo" it is the bare first start in an empty data folder instead: the database file
// created with the program's settings (page size 8192, UTF8, dialect 3), the program's schema
// (the statements of a file the benchmark wrote from the engine's extraction of a database the
// program made) each committed on its own, the seed client, the municipalities of
// data/municipios.csv in one transaction through one prepared INSERT, a Config.ini naming the
// database, then the screen the program's first start opens on, the settings a new company
// fills in (its issuer's tab in front, the others not built), painted and grabbed.
//
// Usage: inicio_bruto <data folder> <png> <width> <height> <first day yyyy-mm-dd>
//        <last day> <schema state sql> <config sql> <reference tables sql> <page sql>
//        <count sql> <message sql>
//        inicio_bruto --novo <data folder> <png> <width> <height> <schema file>
//        <database file relative to the data folder>
#include <firebird/Interface.h>
#include <ibase.h>

#include "bench/foundation/municipios_bruto.h"

#include <QApplication>
#include <QColor>
#include <QComboBox>
#include <QDate>
#include <QElapsedTimer>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QMenuBar>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Firebird::FbException;
using Firebird::IStatus;
using Firebird::ThrowStatusWrapper;

std::string LeArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The value of `chave` in Config.ini's text (a "chave=valor" line).
std::string ValorDoIni(const std::string& texto, const std::string& chave) {
    std::size_t i = 0;
    while (i < texto.size()) {
        std::size_t f = texto.find('\n', i);
        if (f == std::string::npos) f = texto.size();
        std::string linha = texto.substr(i, f - i);
        i = f + 1;
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.compare(0, chave.size(), chave) == 0 && linha.size() > chave.size() && linha[chave.size()] == '=')
            return linha.substr(chave.size() + 1);
    }
    return {};
}

// A note as the list shows it.
struct Nota {
    std::int64_t id = 0;
    int situacao = -1;
    QString numeroNfse, numeroDps, chave, tomador, data, valor;
};

struct Estado {
    QString nome;
    QColor fundo, fonte, status;
};
const Estado& EstadoDe(int situacao) {
    static const Estado estados[] = {
        {QStringLiteral("Rascunho"), {}, {}, QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("Transmitindo"), QColor(0xA9, 0xC9, 0xF5), QColor(0x00, 0x00, 0x80), QColor(0x00, 0x00, 0x80)},
        {QStringLiteral("Autorizada"), QColor(0xEF, 0xFB, 0xEF), QColor(0x00, 0x80, 0x00), QColor(0x00, 0x80, 0x00)},
        {QStringLiteral("Rejeitada"), QColor(0xF5, 0xC9, 0xA9), QColor(0xC0, 0x30, 0x00), QColor(0xFF, 0x00, 0x00)},
        {QStringLiteral("Cancelada"), QColor(0xF5, 0xA9, 0xA9), QColor(0x80, 0x00, 0x00), QColor(0x00, 0x00, 0x80)},
    };
    static const Estado outro{QStringLiteral("-"), {}, {}, QColor(0x00, 0x00, 0x80)};
    return situacao >= 0 && situacao < 5 ? estados[situacao] : outro;
}

// The attachment and its statements.
class Banco {
  public:
    Banco() : master_(Firebird::fb_get_master_interface()), st_(master_->getStatus()) {}
    ~Banco() {
        try {
            if (tra_) tra_->rollback(&st_);
        } catch (const FbException&) {
        }
        try {
            if (att_) att_->detach(&st_);
        } catch (const FbException&) {
        }
        st_.dispose();
    }

    void Anexa(const std::string& arquivo) {
        Firebird::IXpbBuilder* dpb =
            master_->getUtilInterface()->getXpbBuilder(&st_, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st_, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st_, isc_dpb_lc_ctype, "UTF8");
        Firebird::IProvider* prov = master_->getDispatcher();
        att_ = prov->attachDatabase(&st_, arquivo.c_str(), dpb->getBufferLength(&st_), dpb->getBuffer(&st_));
        prov->release();
        dpb->dispose();
    }

    void Cria(const std::string& arquivo) {
        Firebird::IXpbBuilder* dpb =
            master_->getUtilInterface()->getXpbBuilder(&st_, Firebird::IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st_, isc_dpb_user_name, "SYSDBA");
        dpb->insertString(&st_, isc_dpb_lc_ctype, "UTF8");
        dpb->insertString(&st_, isc_dpb_set_db_charset, "UTF8");
        dpb->insertInt(&st_, isc_dpb_sql_dialect, 3);
        dpb->insertInt(&st_, isc_dpb_page_size, 8192);
        Firebird::IProvider* prov = master_->getDispatcher();
        att_ = prov->createDatabase(&st_, arquivo.c_str(), dpb->getBufferLength(&st_), dpb->getBuffer(&st_));
        prov->release();
        dpb->dispose();
    }

    void Inicia(bool leitura) {
        const unsigned char so[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version};
        tra_ = leitura ? att_->startTransaction(&st_, sizeof so, so) : att_->startTransaction(&st_, 0, nullptr);
    }
    void Confirma() {
        tra_->commit(&st_);
        tra_ = nullptr;
    }
    void Executa(const std::string& sql) { att_->execute(&st_, tra_, 0, sql.c_str(), 3, nullptr, nullptr, nullptr, nullptr); }

    // Runs `sql` with DATE parameters `datas` (yyyy-mm-dd) or one integer `inteiro`, handing
    // each row to `porLinha(meta, row)`; answers the rows.
    template <class F>
    std::size_t Le(const std::string& sql, const std::vector<QDate>& datas, const std::int64_t* inteiro, F&& porLinha) {
        Firebird::IStatement* stmt = att_->prepare(&st_, tra_, 0, sql.c_str(), 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* in = stmt->getInputMetadata(&st_);
        std::vector<unsigned char> entrada(in->getMessageLength(&st_));
        for (unsigned i = 0; i < in->getCount(&st_); ++i) {
            unsigned char* c = entrada.data() + in->getOffset(&st_, i);
            const unsigned tipo = in->getType(&st_, i) & ~1u;
            if (inteiro && tipo == SQL_INT64) {
                std::memcpy(c, inteiro, sizeof *inteiro);
            } else if (inteiro && tipo == SQL_LONG) {
                const std::int32_t v = static_cast<std::int32_t>(*inteiro);
                std::memcpy(c, &v, sizeof v);
            } else if (!inteiro && tipo == SQL_TYPE_DATE && i < datas.size()) {
                const QDate& d = datas[i];
                const ISC_DATE v = master_->getUtilInterface()->encodeDate(
                    static_cast<unsigned>(d.year()), static_cast<unsigned>(d.month()), static_cast<unsigned>(d.day()));
                std::memcpy(c, &v, sizeof v);
            } else {
                throw std::runtime_error("parâmetro inesperado em " + sql);
            }
            const std::int16_t nulo = 0;
            std::memcpy(entrada.data() + in->getNullOffset(&st_, i), &nulo, sizeof nulo);
        }
        Firebird::IMessageMetadata* out = stmt->getOutputMetadata(&st_);
        std::vector<unsigned char> linha(out->getMessageLength(&st_));
        Firebird::IResultSet* rs = stmt->openCursor(&st_, tra_, in, entrada.data(), out, 0);
        std::size_t n = 0;
        while (rs->fetchNext(&st_, linha.data()) == IStatus::RESULT_OK) {
            ++n;
            porLinha(out, linha.data());
        }
        rs->close(&st_);
        out->release();
        in->release();
        stmt->free(&st_);
        return n;
    }
    std::size_t Le(const std::string& sql) {
        return Le(sql, {}, nullptr, [](Firebird::IMessageMetadata*, const unsigned char*) {});
    }

    // Column `i` of a row: integer (SMALLINT to BIGINT, before its scale), text or date.
    bool Nulo(Firebird::IMessageMetadata* m, const unsigned char* l, unsigned i) {
        std::int16_t n;
        std::memcpy(&n, l + m->getNullOffset(&st_, i), sizeof n);
        return n != 0;
    }
    std::int64_t Inteiro(Firebird::IMessageMetadata* m, const unsigned char* l, unsigned i) {
        const unsigned char* c = l + m->getOffset(&st_, i);
        switch (m->getType(&st_, i) & ~1u) {
            case SQL_SHORT: {
                std::int16_t v;
                std::memcpy(&v, c, sizeof v);
                return v;
            }
            case SQL_LONG: {
                std::int32_t v;
                std::memcpy(&v, c, sizeof v);
                return v;
            }
            case SQL_INT64: {
                std::int64_t v;
                std::memcpy(&v, c, sizeof v);
                return v;
            }
        }
        throw std::runtime_error("coluna não inteira");
    }
    QString Texto(Firebird::IMessageMetadata* m, const unsigned char* l, unsigned i) {
        if (Nulo(m, l, i)) return {};
        const char* c = reinterpret_cast<const char*>(l + m->getOffset(&st_, i));
        const unsigned tipo = m->getType(&st_, i) & ~1u;
        if (tipo == SQL_VARYING) {
            std::uint16_t n;
            std::memcpy(&n, c, sizeof n);
            return QString::fromUtf8(c + sizeof n, n);
        }
        if (tipo == SQL_TEXT) return QString::fromUtf8(c, static_cast<qsizetype>(m->getLength(&st_, i))).trimmed();
        if (tipo == SQL_BLOB) return QStringLiteral("(blob)");
        throw std::runtime_error("coluna não texto");
    }
    QDate Data(Firebird::IMessageMetadata* m, const unsigned char* l, unsigned i) {
        if (Nulo(m, l, i)) return {};
        ISC_DATE d;
        std::memcpy(&d, l + m->getOffset(&st_, i), sizeof d);
        unsigned a = 0, mm = 0, dd = 0;
        master_->getUtilInterface()->decodeDate(d, &a, &mm, &dd);
        return QDate(static_cast<int>(a), static_cast<int>(mm), static_cast<int>(dd));
    }
    int Escala(Firebird::IMessageMetadata* m, unsigned i) { return m->getScale(&st_, i); }

    Firebird::IAttachment* Anexo() { return att_; }
    Firebird::ITransaction* Transacao() { return tra_; }
    ThrowStatusWrapper& Status() { return st_; }
    Firebird::IMaster* Master() { return master_; }

  private:
    Firebird::IMaster* master_;
    ThrowStatusWrapper st_;
    Firebird::IAttachment* att_ = nullptr;
    Firebird::ITransaction* tra_ = nullptr;
};

// The main window: the list of the month, its status line and its count.
class Janela : public QMainWindow {
  public:
    explicit Janela(const std::vector<Nota>& notas, std::int64_t total, const QString& status) {
        auto* centro = new QWidget(this);
        auto* layout = new QVBoxLayout(centro);
        auto* grade = new QTableWidget(static_cast<int>(notas.size()), 7, centro);
        grade->setHorizontalHeaderLabels({QStringLiteral("Data"), QStringLiteral("NFS-e"), QStringLiteral("DPS"),
                                          QStringLiteral("Tomador"), QStringLiteral("Valor"), QStringLiteral("Status"),
                                          QStringLiteral("Chave")});
        grade->setSelectionBehavior(QAbstractItemView::SelectRows);
        grade->setEditTriggers(QAbstractItemView::NoEditTriggers);
        grade->setWordWrap(false);
        grade->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        grade->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grade->verticalHeader()->setDefaultSectionSize(22);
        grade->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        grade->verticalHeader()->setFixedWidth(12);
        grade->horizontalHeader()->setStretchLastSection(true);
        const int larguras[] = {90, 50, 50, 175, 85, 165};
        for (int c = 0; c < 6; ++c) grade->setColumnWidth(c, larguras[c]);
        for (int r = 0; r < static_cast<int>(notas.size()); ++r) {
            const Nota& n = notas[static_cast<std::size_t>(r)];
            const Estado& e = EstadoDe(n.situacao);
            const QString textos[] = {n.data, n.numeroNfse, n.numeroDps, n.tomador, n.valor, e.nome, n.chave};
            for (int c = 0; c < 7; ++c) {
                auto* item = new QTableWidgetItem(textos[c]);
                item->setTextAlignment((c == 3 || c == 6 ? Qt::AlignLeft : c == 4 ? Qt::AlignRight : Qt::AlignHCenter) |
                                       Qt::AlignVCenter);
                if (e.fundo.isValid()) item->setBackground(e.fundo);
                if (e.fonte.isValid()) item->setForeground(e.fonte);
                grade->setItem(r, c, item);
            }
        }
        if (!notas.empty()) grade->selectRow(0);
        auto* linhaStatus = new QLabel(status, centro);
        auto* contagem = new QLabel(QStringLiteral("%1 registro(s)").arg(total), centro);
        layout->addWidget(grade, 1);
        layout->addWidget(linhaStatus);
        layout->addWidget(contagem);
        setCentralWidget(centro);
        grade_ = grade;
    }
    // The rows the grid's viewport shows.
    int Pintadas() const {
        const int primeira = grade_->rowAt(0);
        if (primeira < 0) return 0;
        int ultima = grade_->rowAt(grade_->viewport()->height() - 1);
        if (ultima < 0) ultima = grade_->rowCount() - 1;
        return ultima - primeira + 1;
    }

  private:
    QTableWidget* grade_ = nullptr;
};

// The settings screen a new company fills in, as the program's first start shows it: the
// window's menu, the screen's title and its close button, the four tabs with the issuer's one
// in front holding its fields (each labelled; the search buttons beside CNPJ, street and CEP),
// the save button, and the status line of the environment. Only the tab shown is built: a
// minimal program builds the others when they are opened.
class JanelaConfiguracao : public QMainWindow {
  public:
    JanelaConfiguracao() {
        for (const char* m : {"&Sistema", "&Cadastros", "F&iscal", "S&obre"}) menuBar()->addMenu(QString::fromUtf8(m));
        auto* centro = new QWidget(this);
        auto* layout = new QVBoxLayout(centro);
        auto* topo = new QHBoxLayout;
        topo->addWidget(new QLabel(QStringLiteral("Configurações:"), centro), 1);
        topo->addWidget(new QPushButton(QStringLiteral("X"), centro));
        layout->addLayout(topo);
        auto* abas = new QTabWidget(centro);
        auto* emissor = new QWidget(abas);
        auto* grade = new QGridLayout(emissor);
        // label, row, column, column span, kind (0 text, 1 text with search, 2 list, 3 code)
        struct Campo {
            const char* rotulo;
            int linha, coluna, largura, tipo;
        };
        const Campo campos[] = {
            {"CNPJ", 0, 0, 1, 1},        {"CPF", 0, 1, 1, 0},        {"IE", 0, 2, 1, 0},
            {"Indicador da IE", 0, 3, 1, 2}, {"Razão", 1, 0, 2, 0},  {"Fantasia", 1, 2, 2, 0},
            {"Logradouro", 2, 0, 2, 1},  {"Número", 2, 2, 1, 0},     {"Bairro", 2, 3, 1, 0},
            {"Complemento", 3, 0, 1, 0}, {"CEP", 3, 1, 1, 1},        {"UF", 3, 2, 1, 2},
            {"Município", 3, 3, 1, 2},   {"Código Município", 3, 4, 1, 3}, {"Telefone Principal", 4, 0, 1, 0},
            {"Email", 4, 1, 3, 0},       {"Regime", 5, 0, 2, 2},
        };
        for (const Campo& c : campos) {
            auto* caixa = new QVBoxLayout;
            caixa->addWidget(new QLabel(QString::fromUtf8(c.rotulo), emissor));
            auto* linha = new QHBoxLayout;
            if (c.tipo == 2)
                linha->addWidget(new QComboBox(emissor));
            else if (c.tipo == 3)
                linha->addWidget(new QLabel(QStringLiteral("-1"), emissor));
            else
                linha->addWidget(new QLineEdit(emissor));
            if (c.tipo == 1) linha->addWidget(new QToolButton(emissor));
            caixa->addLayout(linha);
            grade->addLayout(caixa, c.linha, c.coluna, 1, c.largura);
        }
        grade->setRowStretch(6, 1);
        grade->addWidget(new QPushButton(QStringLiteral("Salvar"), emissor), 7, 0);
        for (const char* aba : {"Dados", "Emissor", "Fiscal", "NFS-e"})
            abas->addTab(std::strcmp(aba, "Emissor") == 0 ? emissor : new QWidget(abas), QString::fromUtf8(aba));
        abas->setCurrentWidget(emissor);
        layout->addWidget(abas, 1);
        layout->addWidget(new QLabel(QStringLiteral("Ambiente: Homologação"), centro));
        setCentralWidget(centro);
    }
};

// Shows the window, waits for its first paint on the screen, and writes its picture, as the
// program's test mode does.
void MostraEGrava(QMainWindow& janela, int largura, int altura, const std::string& png) {
    janela.resize(largura, altura);
    janela.show();
    QElapsedTimer t;
    t.start();
    while ((!janela.windowHandle() || !janela.windowHandle()->isExposed()) && t.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    janela.repaint();
    QCoreApplication::processEvents();
    QPixmap imagem;
    if (QScreen* tela = janela.screen()) imagem = tela->grabWindow(janela.winId());
    if (imagem.isNull() || imagem.width() < janela.width()) imagem = janela.grab();
    if (!imagem.save(QString::fromStdString(png), "PNG")) throw std::runtime_error("imagem não gravada: " + png);
}

int Existente(char** argv) {
    const std::string pasta = argv[1], png = argv[2];
    const int largura = std::atoi(argv[3]), altura = std::atoi(argv[4]);
    const QDate primeiro = QDate::fromString(QString::fromLatin1(argv[5]), Qt::ISODate);
    const QDate ultimo = QDate::fromString(QString::fromLatin1(argv[6]), Qt::ISODate);
    const std::string ini = LeArquivo(pasta + "/Config.ini");
    std::string arquivo = ValorDoIni(ini, "Local Banco");
    if (arquivo.empty()) throw std::runtime_error("Config.ini sem Local Banco");
    if (arquivo.front() != '/') arquivo = pasta + "/" + arquivo;
    Banco b;
    b.Anexa(arquivo);
    b.Inicia(true);
    if (b.Le(argv[7]) == 0) throw std::runtime_error("sem o estado do esquema");
    b.Le(argv[8]);
    if (b.Le(argv[9]) != 1) throw std::runtime_error("sem as tabelas de apoio");
    std::vector<Nota> notas;
    const QLocale local(QLocale::Portuguese, QLocale::Brazil);
    std::int64_t ids = 0;
    b.Le(argv[10], {primeiro, ultimo}, nullptr, [&](Firebird::IMessageMetadata* m, const unsigned char* l) {
        // ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, DATA, TOMADOR_NOME, VALOR_LIQ, ORDEM
        Nota n;
        n.id = b.Inteiro(m, l, 0);
        ids += n.id;
        n.situacao = b.Nulo(m, l, 1) ? -1 : static_cast<int>(b.Inteiro(m, l, 1));
        if (!b.Nulo(m, l, 2)) n.numeroDps = QString::number(b.Inteiro(m, l, 2));
        n.numeroNfse = b.Texto(m, l, 3);
        n.chave = b.Texto(m, l, 4);
        n.data = b.Data(m, l, 5).toString(QStringLiteral("dd/MM/yyyy"));
        n.tomador = b.Texto(m, l, 6);
        if (n.tomador.trimmed().isEmpty()) n.tomador = QStringLiteral("(sem tomador)");
        double valor = b.Nulo(m, l, 7) ? 0 : static_cast<double>(b.Inteiro(m, l, 7));
        for (int e = b.Escala(m, 7); e < 0; ++e) valor /= 10;
        n.valor = local.toString(valor, 'f', 2);
        notas.push_back(std::move(n));
    });
    std::int64_t total = static_cast<std::int64_t>(notas.size());
    if (notas.size() >= 100)
        b.Le(argv[11], {primeiro, ultimo}, nullptr,
             [&](Firebird::IMessageMetadata* m, const unsigned char* l) { total = b.Inteiro(m, l, 0); });
    QString status = QStringLiteral("Status:");
    if (!notas.empty()) {
        QString mensagem;
        b.Le(argv[12], {}, &notas.front().id,
             [&](Firebird::IMessageMetadata* m, const unsigned char* l) { mensagem = b.Texto(m, l, 0); });
        status = QStringLiteral("Status: ") + EstadoDe(notas.front().situacao).nome;
        if (!mensagem.trimmed().isEmpty()) status += QStringLiteral(" - ") + mensagem.simplified();
    }
    b.Confirma();
    Janela janela(notas, total, status);
    MostraEGrava(janela, largura, altura, png);
    const int pintadas = janela.Pintadas();
    std::printf("linhas=%zu ids=%lld total=%lld pintadas=%d\n", notas.size(), static_cast<long long>(ids),
                static_cast<long long>(total), pintadas);
    return 0;
}

int Novo(char** argv) {
    const std::string pasta = argv[2], png = argv[3];
    const int largura = std::atoi(argv[4]), altura = std::atoi(argv[5]);
    // The schema: statements separated by a line holding ";" alone.
    std::vector<std::string> comandos;
    {
        const std::string texto = LeArquivo(argv[6]);
        std::size_t i = 0;
        while (i < texto.size()) {
            std::size_t f = texto.find("\n;\n", i);
            if (f == std::string::npos) f = texto.size();
            if (f > i) comandos.push_back(texto.substr(i, f - i));
            i = f + 3;
        }
    }
    if (comandos.empty()) throw std::runtime_error("esquema vazio");
    const std::string relativo = argv[7];
    fs::create_directories(fs::path(pasta + "/" + relativo).parent_path());
    Banco b;
    b.Cria(pasta + "/" + relativo);
    for (const auto& c : comandos) {
        b.Inicia(false);
        b.Executa(c);
        b.Confirma();
    }
    b.Inicia(false);
    b.Executa("INSERT INTO CLIENTES (INDIEDEST, RAZAO, FANTASIA, UF, ATIVO) VALUES (9, 'CONSUMIDOR SEM CADASTRO', "
              "'VENDA BALCAO', 'PR', TRUE)");
    b.Confirma();
    // The municipalities: header line skipped, code;name;state per line, one transaction.
    const std::string texto = LeArquivo(pasta + "/data/municipios.csv");
    b.Inicia(false);
    bench_foundation::InsereMunicipiosBrutos(b.Status(), b.Anexo(), b.Transacao(), texto);
    b.Confirma();
    {
        std::ofstream out(pasta + "/Config.ini", std::ios::binary);
        out << "[DADOS]\nLocal Banco=" << relativo << "\n";
        if (!out) throw std::runtime_error("Config.ini não gravado");
    }
    JanelaConfiguracao janela;
    MostraEGrava(janela, largura, altura, png);
    std::printf("linhas=0 ids=0 total=0 pintadas=0\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    try {
        if (argc == 8 && std::strcmp(argv[1], "--novo") == 0) return Novo(argv);
        if (argc == 13) return Existente(argv);
        std::fprintf(stderr, "uso: inicio_bruto <pasta> <png> <largura> <altura> <primeiro dia> <último dia> <6 sql>\n"
                             "     inicio_bruto --novo <pasta> <png> <largura> <altura> <esquema> <banco relativo>\n");
        return 2;
    } catch (const FbException& e) {
        char texto[1024];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
        std::fprintf(stderr, "início bruto: %s\n", texto);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "início bruto: %s\n", e.what());
    }
    return 1;
}
