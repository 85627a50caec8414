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
// program made) each committed on its own, the seed client; then what the first start of a day
// must ask the publisher (KOVRINEX_NFSE_URL_DOWNLOAD), over one connection kept for all of it,
// its server checked against the authorities of KOVRINEX_NFSE_ARQUIVO_CA (the benchmark lays
// them out as the system's store is, a file per authority, read only when asked for): the new version's
// hash; each reference file's hash, and the file fetched when the data folder's copy is not the
// published one (the municipalities' is the shipped list the program carries, put there before
// the clock), checked against it and written whole; the schemas' package unpacked; the hash of
// the authorities' set (the program carries its own). Then the municipalities, the accounting
// firms and the service list in one transaction, each through one prepared statement; a
// Config.ini naming the database and the day's check; then the screen the program's first start
// opens on, the settings a new company fills in (its issuer's tab in front, the others not
// built), painted and grabbed. It writes no copy of the schemas nor of the authorities of its
// own: those are the program's choices.
//
// Usage: inicio_bruto <data folder> <png> <width> <height> <first day yyyy-mm-dd>
//        <last day> <schema state sql> <config sql> <reference tables sql> <page sql>
//        <count sql> <message sql>
//        inicio_bruto --novo <data folder> <png> <width> <height> <schema file>
//        <database file relative to the data folder> <folder of authorities>
#include <curl/curl.h>
#include <fcntl.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <openssl/evp.h>
#include <unistd.h>
#include <zip.h>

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

// The lines of a text file (a BOM, CR LF or LF, and empty lines dropped).
std::vector<std::string> Linhas(const std::string& texto) {
    std::vector<std::string> linhas;
    std::size_t i = texto.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (i < texto.size()) {
        std::size_t f = texto.find_first_of("\r\n", i);
        if (f == std::string::npos) f = texto.size();
        if (f > i) linhas.push_back(texto.substr(i, f - i));
        i = f + 1;
    }
    return linhas;
}

std::vector<std::string> Campos(const std::string& linha) {
    std::vector<std::string> campos;
    std::size_t i = 0;
    for (;;) {
        const std::size_t f = linha.find(';', i);
        campos.push_back(linha.substr(i, f == std::string::npos ? std::string::npos : f - i));
        if (f == std::string::npos) return campos;
        i = f + 1;
    }
}

std::string Sha1Hex(const std::string& dados) {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned n = 0;
    if (EVP_Digest(dados.data(), dados.size(), md, &n, EVP_sha1(), nullptr) != 1) throw std::runtime_error("SHA-1");
    static const char hex[] = "0123456789abcdef";
    std::string r;
    for (unsigned i = 0; i < n; ++i) {
        r += hex[md[i] >> 4];
        r += hex[md[i] & 15];
    }
    return r;
}

// `dados` written to `destino` whole or not at all: a temporary file beside it, flushed to the
// disk, then renamed over it.
void GravaInteiro(const std::string& destino, const std::string& dados) {
    const std::string tmp = destino + ".tmp";
    const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("não criou " + tmp);
    std::size_t feito = 0;
    while (feito < dados.size()) {
        const ssize_t n = ::write(fd, dados.data() + feito, dados.size() - feito);
        if (n <= 0) {
            ::close(fd);
            throw std::runtime_error("não gravou " + tmp);
        }
        feito += static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0 || std::rename(tmp.c_str(), destino.c_str()) != 0)
        throw std::runtime_error("não gravou " + destino);
}

// The publisher's download service, over one connection kept for all the start's requests,
// its server checked against the authorities the program is told to trust, in the folder
// `autoridades` laid out as the system's store is (OpenSSL reads an authority from there when
// the check asks for it).
class Publicador {
  public:
    explicit Publicador(const std::string& autoridades) {
        const char* base = std::getenv("KOVRINEX_NFSE_URL_DOWNLOAD");
        if (!base || !*base) throw std::runtime_error("KOVRINEX_NFSE_URL_DOWNLOAD ausente");
        base_ = base;
        curl_global_init(CURL_GLOBAL_DEFAULT);
        h_ = curl_easy_init();
        if (!h_) throw std::runtime_error("libcurl");
        curl_easy_setopt(h_, CURLOPT_CAINFO, nullptr);
        curl_easy_setopt(h_, CURLOPT_CAPATH, autoridades.c_str());
        curl_easy_setopt(h_, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(h_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(h_, CURLOPT_WRITEFUNCTION, &Publicador::Junta);
    }
    ~Publicador() {
        curl_easy_cleanup(h_);
        curl_global_cleanup();
    }

    // The published hash of `nome`; empty when the service has none.
    std::string Hash(const std::string& nome) {
        std::string corpo;
        if (Get("/api/v1/download/hash/" + nome, corpo) != 200) return {};
        const std::size_t c = corpo.find("\"hash\"");
        const std::size_t a = c == std::string::npos ? c : corpo.find('"', corpo.find(':', c));
        const std::size_t f = a == std::string::npos ? a : corpo.find('"', a + 1);
        if (f == std::string::npos) throw std::runtime_error("hash ilegível de " + nome);
        return corpo.substr(a + 1, f - a - 1);
    }

    // `nome` into `destino` when the service publishes another copy than the one there (its
    // hash checked); false when the one there is the published one, or none is published.
    bool Atualiza(const std::string& nome, const std::string& destino) {
        const std::string hash = Hash(nome);
        if (hash.empty()) return false;
        if (fs::exists(destino) && Sha1Hex(LeArquivo(destino)) == hash) return false;
        std::string corpo;
        if (Get("/api/v1/download/" + nome, corpo) != 200) throw std::runtime_error("download de " + nome);
        if (Sha1Hex(corpo) != hash) throw std::runtime_error(nome + " adulterado");
        GravaInteiro(destino, corpo);
        return true;
    }

  private:
    static std::size_t Junta(char* p, std::size_t t, std::size_t n, void* destino) {
        static_cast<std::string*>(destino)->append(p, t * n);
        return t * n;
    }
    long Get(const std::string& rota, std::string& corpo) {
        const std::string url = base_ + rota;
        curl_easy_setopt(h_, CURLOPT_URL, url.c_str());
        curl_easy_setopt(h_, CURLOPT_WRITEDATA, &corpo);
        const CURLcode rc = curl_easy_perform(h_);
        if (rc != CURLE_OK) throw std::runtime_error(url + ": " + curl_easy_strerror(rc));
        long status = 0;
        curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &status);
        return status;
    }
    CURL* h_ = nullptr;
    std::string base_;
};

// The files of the zip `arquivo` under `pasta`, each written whole (no name may leave it).
void Descompacta(const std::string& arquivo, const std::string& pasta) {
    int erro = 0;
    zip_t* z = zip_open(arquivo.c_str(), ZIP_RDONLY, &erro);
    if (!z) throw std::runtime_error("zip ilegível: " + arquivo);
    const zip_int64_t n = zip_get_num_entries(z, 0);
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        if (zip_stat_index(z, static_cast<zip_uint64_t>(i), 0, &st) != 0 || !st.name) continue;
        const std::string nome = st.name;
        if (nome.empty() || nome.front() == '/' || nome.find("..") != std::string::npos) {
            zip_close(z);
            throw std::runtime_error("nome fora da pasta no zip: " + nome);
        }
        const std::string destino = pasta + "/" + nome;
        if (nome.back() == '/') {
            fs::create_directories(destino);
            continue;
        }
        fs::create_directories(fs::path(destino).parent_path());
        std::string dados(static_cast<std::size_t>(st.size), '\0');
        zip_file_t* f = zip_fopen_index(z, static_cast<zip_uint64_t>(i), 0);
        const bool lido = f && zip_fread(f, dados.data(), dados.size()) == static_cast<zip_int64_t>(dados.size());
        if (f) zip_fclose(f);
        if (!lido) {
            zip_close(z);
            throw std::runtime_error("não leu " + nome + " do zip");
        }
        GravaInteiro(destino, dados);
    }
    zip_close(z);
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

    // Prepares `sql` once for text parameters (the engine converts them to the columns' types);
    // Roda then runs it with each row's values.
    class Comando {
      public:
        Comando(Banco& b, const std::string& sql, unsigned largura) : b_(b) {
            stmt_ = b.att_->prepare(&b.st_, b.tra_, 0, sql.c_str(), 3, 0);
            Firebird::IMessageMetadata* proprio = stmt_->getInputMetadata(&b.st_);
            const unsigned quantos = proprio->getCount(&b.st_);
            Firebird::IMetadataBuilder* m = proprio->getBuilder(&b.st_);
            proprio->release();
            for (unsigned i = 0; i < quantos; ++i) {
                m->setType(&b.st_, i, SQL_VARYING | 1);
                m->setLength(&b.st_, i, largura);
                m->setCharSet(&b.st_, i, 4);  // UTF8
            }
            meta_ = m->getMetadata(&b.st_);
            m->release();
            msg_.assign(meta_->getMessageLength(&b.st_), 0);
        }
        ~Comando() {
            meta_->release();
            try {
                stmt_->free(&b_.st_);
            } catch (const FbException&) {
            }
        }
        void Roda(const std::vector<std::string>& valores) {
            for (unsigned i = 0; i < meta_->getCount(&b_.st_); ++i) {
                const std::string& v = i < valores.size() ? valores[i] : std::string();
                const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(v.size(), meta_->getLength(&b_.st_, i)));
                unsigned char* c = msg_.data() + meta_->getOffset(&b_.st_, i);
                std::memcpy(c, &n, sizeof n);
                std::memcpy(c + sizeof n, v.data(), n);
                const std::int16_t nulo = 0;
                std::memcpy(msg_.data() + meta_->getNullOffset(&b_.st_, i), &nulo, sizeof nulo);
            }
            stmt_->execute(&b_.st_, b_.tra_, meta_, msg_.data(), nullptr, nullptr);
        }

      private:
        Banco& b_;
        Firebird::IStatement* stmt_ = nullptr;
        Firebird::IMessageMetadata* meta_ = nullptr;
        std::vector<unsigned char> msg_;
    };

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
    // The first start of the day asks the publisher: for the new version (its hash), then for
    // each reference file, fetched when the copy in the data folder is not the published one (the
    // municipalities' is the program's shipped list, already there), the schemas' package
    // unpacked, and the authorities' set (the program carries its own).
    Publicador publicador(argv[8]);
    publicador.Hash("Emit.zip");
    const std::string dados = pasta + "/data";
    for (const char* nome : {"municipios.csv", "Contabilidade.txt", "servicos_nacional.csv", "ibpt.csv"})
        publicador.Atualiza(nome, dados + "/" + nome);
    if (publicador.Atualiza("Schemas.zip", dados + "/Schemas.zip")) Descompacta(dados + "/Schemas.zip", pasta + "/schemas");
    publicador.Hash("autoridades_nfse.pem");
    // The reference tables, in one transaction: the municipalities (header line skipped,
    // code;name;state per line), the accounting firms (id;name;e-mail) and the service list
    // (code;description).
    b.Inicia(false);
    bench_foundation::InsereMunicipiosBrutos(b.Status(), b.Anexo(), b.Transacao(), LeArquivo(dados + "/municipios.csv"));
    {
        Banco::Comando firmas(b, "UPDATE OR INSERT INTO CONTABILIDADES (ID, NOME, EMAIL) VALUES (?, ?, ?) MATCHING (ID)", 240);
        for (const auto& l : Linhas(LeArquivo(dados + "/Contabilidade.txt"))) firmas.Roda(Campos(l));
        Banco::Comando servicos(b, "INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES (?, ?)", 2000);
        for (const auto& l : Linhas(LeArquivo(dados + "/servicos_nacional.csv"))) {
            const std::size_t p = l.find(';');
            if (p == 6) servicos.Roda({l.substr(0, 6), l.substr(7)});
        }
    }
    b.Confirma();
    {
        std::ofstream out(pasta + "/Config.ini", std::ios::binary);
        out << "[DADOS]\nLocal Banco=" << relativo << "\nUltima Verificacao Tabelas="
            << QDate::currentDate().toString(Qt::ISODate).toStdString() << "\n";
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
        if (argc == 9 && std::strcmp(argv[1], "--novo") == 0) return Novo(argv);
        if (argc == 13) return Existente(argv);
        std::fprintf(stderr, "uso: inicio_bruto <pasta> <png> <largura> <altura> <primeiro dia> <último dia> <6 sql>\n"
                             "     inicio_bruto --novo <pasta> <png> <largura> <altura> <esquema> <banco relativo> "
                             "<pasta de autoridades>\n");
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
