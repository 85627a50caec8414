#include "foundation/KovrFirebird.h"

#include <firebird/Interface.h>
#include <fcntl.h>
#include <ibase.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <atomic>
#include <cstdio>
#include <iostream>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <utility>

#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/Format.h"
#include "platform/Text.h"

using namespace Firebird;

namespace foundation {

namespace {

constexpr unsigned kCharSetUtf8 = 4;

std::string Maiusculas(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The client library also catches SIGTERM and SIGINT and then shuts down every attachment at
// once, under whatever statement runs: a start-up step failed with "connection shutdown", and
// the exit raced the library's shutdown thread. The program closes itself on those signals
// (the window's own handler, which still runs), so a shutdown asked by a signal is refused.
int RecusaDesligarPorSinal(const int motivo, const int, void*) { return motivo == fb_shutrsn_signal ? 1 : 0; }

IMaster* Master() {
    static IMaster* master = [] {
        IMaster* m = fb_get_master_interface();
        ISC_STATUS_ARRAY status{};
        fb_shutdown_callback(status, RecusaDesligarPorSinal, fb_shut_confirmation, nullptr);
        return m;
    }();
    return master;
}

}  // namespace

std::string MotivoFirebirdEmPortugues(const std::string& Texto) {
    // The more precise first: the engine's last words come after its general ones.
    static const std::pair<const char*, const char*> motivos[] = {
        {"no space left on device", "não há espaço livre no disco"},
        {"disk quota exceeded", "a cota de disco do usuário acabou"},
        {"read-only file system", "o disco só permite leitura"},
        {"incompatible with current", "o banco de dados já está aberto por outro programa"},
        {"no permission for read-write access", "o usuário não tem permissão para gravar no banco de dados"},
        {"no permission for read access", "o usuário não tem permissão para ler o banco de dados"},
        {"permission denied", "permissão negada"},
        {"file size is less than expected", "o arquivo do banco de dados está incompleto (menor do que o esperado)"},
        {"is not a valid database", "o arquivo não é um banco de dados do Firebird"},
        {"database file appears corrupt", "o arquivo do banco de dados está danificado"},
        {"wrong page type", "o arquivo do banco de dados está danificado"},
        {"no such file or directory", "o arquivo não existe"},
        {"too many open files", "há arquivos abertos demais no sistema"},
        {"i/o error during", "erro de leitura ou gravação no disco"},
    };
    const std::string t = platform::AsciiLower(Texto);
    for (const auto& [ingles, portugues] : motivos)
        if (t.find(ingles) != std::string::npos) return portugues;
    return {};
}

std::string TraduzMensagemFirebird(const std::string& Texto) {
    const std::string motivo = MotivoFirebirdEmPortugues(Texto);
    return motivo.empty() ? Texto : motivo;
}

namespace {

// Turns the engine's status into our exception: its text (lines joined by CR), the
// status codes and the SQLSTATE.
EKovrFirebird Converte(IStatus* status) {
    std::vector<char> buf(4096);
    unsigned n = Master()->getUtilInterface()->formatStatus(buf.data(), static_cast<unsigned>(buf.size()), status);
    std::string texto(buf.data(), std::min<std::size_t>(n, buf.size()));
    while (!texto.empty() && (texto.back() == '\n' || texto.back() == '\r' || texto.back() == ' ')) texto.pop_back();
    std::string msg;
    for (char c : texto) msg += (c == '\n') ? '\r' : c;
    std::vector<std::intptr_t> codigos;
    std::string sqlState;
    const intptr_t* v = status->getErrors();
    while (v && *v != isc_arg_end) {
        intptr_t tipo = *v++;
        intptr_t arg = *v++;
        if (tipo == isc_arg_gds)
            codigos.push_back(arg);
        else if (tipo == isc_arg_sql_state && arg)
            sqlState = reinterpret_cast<const char*>(arg);
        else if (tipo == isc_arg_cstring)
            v++;  // length, pointer
    }
    if (msg.empty()) msg = "Erro desconhecido do Firebird";
    // The reason in Portuguese first; the engine's own words follow it.
    if (const std::string motivo = MotivoFirebirdEmPortugues(msg); !motivo.empty()) msg = motivo + ":\r" + msg;
    return EKovrFirebird(msg, std::move(codigos), std::move(sqlState));
}

[[noreturn]] void Relanca(const FbException& e) { throw Converte(e.getStatus()); }

// ":NAME" outside literals, quoted names and comments becomes "?"; the names are
// returned in order (a repeated name appears once per use).
std::string TraduzParametros(const std::string& sql, std::vector<std::string>& nomes) {
    std::string out;
    out.reserve(sql.size());
    std::size_t i = 0, n = sql.size();
    auto identIni = [](char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; };
    auto ident = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$'; };
    while (i < n) {
        char c = sql[i];
        if (c == '\'' || c == '"') {
            std::size_t j = i + 1;
            while (j < n) {
                if (sql[j] == c) {
                    if (j + 1 < n && sql[j + 1] == c) {
                        j += 2;
                        continue;
                    }
                    break;
                }
                ++j;
            }
            std::size_t fim = std::min(j + 1, n);
            out.append(sql, i, fim - i);
            i = fim;
        } else if (c == '-' && i + 1 < n && sql[i + 1] == '-') {
            std::size_t j = sql.find('\n', i);
            if (j == std::string::npos) j = n;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            std::size_t j = sql.find("*/", i + 2);
            j = (j == std::string::npos) ? n : j + 2;
            out.append(sql, i, j - i);
            i = j;
        } else if (c == ':' && i + 1 < n && identIni(sql[i + 1])) {
            std::size_t j = i + 1;
            while (j < n && ident(sql[j])) ++j;
            nomes.push_back(Maiusculas(sql.substr(i + 1, j - i - 1)));
            out += '?';
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::string FormataNumerico(std::int64_t v, int escala) {
    if (escala >= 0) {
        std::string s = std::to_string(v);
        if (v != 0) s.append(static_cast<std::size_t>(escala), '0');
        return s;
    }
    bool neg = v < 0;
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    std::string dig = std::to_string(a);
    std::size_t casas = static_cast<std::size_t>(-escala);
    if (dig.size() <= casas) dig.insert(0, casas - dig.size() + 1, '0');
    std::string inteiro = dig.substr(0, dig.size() - casas);
    std::string frac = dig.substr(dig.size() - casas);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string s = (neg ? "-" : "") + inteiro;
    if (!frac.empty()) s += "." + frac;
    return s;
}

std::int64_t Pot10(int e) {
    std::int64_t p = 1;
    for (int k = 0; k < e; ++k) p *= 10;
    return p;
}

// Rescales a scaled integer, rounding half away from zero.
std::int64_t Reescala(std::int64_t v, int de, int para) {
    if (de == para) return v;
    if (de > para) return v * Pot10(de - para);
    std::int64_t d = Pot10(para - de);
    std::int64_t q = v / d, r = v % d;
    if (std::llabs(r) * 2 >= d) q += (v < 0 ? -1 : 1);
    return q;
}

std::string Apara(const std::string& s) {
    std::size_t a = 0, b = s.size();
    while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
    while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
    return s.substr(a, b - a);
}

}  // namespace

// ---------------------------------------------------------------- exception

EKovrFirebird::EKovrFirebird(const std::string& mensagem, std::vector<std::intptr_t> codigos, std::string sqlState)
    : platform::EFscException(mensagem), codigos_(std::move(codigos)), sqlState_(std::move(sqlState)) {}

bool EKovrFirebird::TemCodigo(std::intptr_t codigo) const {
    return std::find(codigos_.begin(), codigos_.end(), codigo) != codigos_.end();
}

bool EKovrFirebird::ConflitoDeBloqueio() const {
    return TemCodigo(isc_lock_conflict) || TemCodigo(isc_update_conflict) || TemCodigo(isc_deadlock) ||
           sqlState_ == "40001";
}

bool EKovrFirebird::BancoDanificado() const {
    return TemCodigo(isc_db_corrupt) || TemCodigo(isc_badpagtyp) || TemCodigo(isc_page_type_err) ||
           TemCodigo(isc_bad_db_format) || TemCodigo(isc_io_read_err) || TemCodigo(isc_bug_check);
}

bool EKovrFirebird::ViolacaoDeChave() const { return TemCodigo(isc_unique_key_violation) || TemCodigo(isc_no_dup); }

// ---------------------------------------------------------------- values

TKovrValor TKovrValor::DeInteiro(std::int64_t v) {
    TKovrValor r;
    r.tipo_ = Tipo::Inteiro;
    r.i_ = v;
    return r;
}
TKovrValor TKovrValor::DeNumerico(std::int64_t v, int escala) {
    TKovrValor r;
    r.tipo_ = Tipo::Numerico;
    r.i_ = v;
    r.escala_ = escala;
    return r;
}
TKovrValor TKovrValor::DeFlutuante(double v) {
    TKovrValor r;
    r.tipo_ = Tipo::Flutuante;
    r.d_ = v;
    return r;
}
TKovrValor TKovrValor::DeBooleano(bool v) {
    TKovrValor r;
    r.tipo_ = Tipo::Booleano;
    r.i_ = v ? 1 : 0;
    return r;
}
TKovrValor TKovrValor::DeTexto(std::string v) {
    TKovrValor r;
    r.tipo_ = Tipo::Texto;
    r.s_ = std::move(v);
    return r;
}
TKovrValor TKovrValor::DeBlob(std::string v) {
    TKovrValor r;
    r.tipo_ = Tipo::Blob;
    r.s_ = std::move(v);
    return r;
}
TKovrValor TKovrValor::DeData(platform::TDateTime v) {
    TKovrValor r;
    r.tipo_ = Tipo::Data;
    r.d_ = v;
    return r;
}
TKovrValor TKovrValor::DeHora(platform::TDateTime v) {
    TKovrValor r;
    r.tipo_ = Tipo::Hora;
    r.d_ = v;
    return r;
}
TKovrValor TKovrValor::DeDataHora(platform::TDateTime v) {
    TKovrValor r;
    r.tipo_ = Tipo::DataHora;
    r.d_ = v;
    return r;
}

bool TKovrValor::operator==(const TKovrValor& o) const {
    return tipo_ == o.tipo_ && i_ == o.i_ && escala_ == o.escala_ && d_ == o.d_ && s_ == o.s_;
}

std::string TKovrValor::AsString() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return {};
        case Tipo::Inteiro:
            return std::to_string(i_);
        case Tipo::Numerico:
            return FormataNumerico(i_, escala_);
        case Tipo::Flutuante: {
            // 15 significant digits with '.', whatever the locale (as "%.15g" in the C locale).
            char b[64];
            const auto r = std::to_chars(b, b + sizeof b, d_, std::chars_format::general, 15);
            return std::string(b, r.ptr);
        }
        case Tipo::Booleano:
            return i_ ? "True" : "False";
        case Tipo::Texto:
        case Tipo::Blob:
            return s_;
        case Tipo::Data:
            return platform::FormatDateTime("dd/mm/yyyy", d_);
        case Tipo::Hora:
            return platform::FormatDateTime("hh:nn:ss", d_);
        case Tipo::DataHora:
            return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", d_);
    }
    return {};
}

std::int64_t TKovrValor::AsInt64() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return 0;
        case Tipo::Inteiro:
        case Tipo::Booleano:
            return i_;
        case Tipo::Numerico:
            return Reescala(i_, escala_, 0);
        case Tipo::Flutuante:
        case Tipo::Data:
        case Tipo::Hora:
        case Tipo::DataHora:
            return static_cast<std::int64_t>(std::llround(d_));
        case Tipo::Texto:
        case Tipo::Blob: {
            std::string t = Apara(s_);
            errno = 0;
            char* fim = nullptr;
            long long v = std::strtoll(t.c_str(), &fim, 10);
            if (t.empty() || *fim != '\0' || errno == ERANGE)
                throw platform::EFscException("\"" + s_ + "\" não é um valor inteiro válido");
            return v;
        }
    }
    return 0;
}

std::int32_t TKovrValor::AsInteger() const {
    std::int64_t v = AsInt64();
    if (v < INT32_MIN || v > INT32_MAX)
        throw platform::EFscException("Valor fora da faixa de um inteiro: " + std::to_string(v));
    return static_cast<std::int32_t>(v);
}

double TKovrValor::AsFloat() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return 0;
        case Tipo::Inteiro:
        case Tipo::Booleano:
            return static_cast<double>(i_);
        case Tipo::Numerico:
            return static_cast<double>(i_) / static_cast<double>(Pot10(-escala_));
        case Tipo::Texto:
        case Tipo::Blob: {
            // '.' is the decimal point whatever the locale.
            const auto v = platform::TryStrToFloat(Apara(s_), '.');
            if (!v) throw platform::EFscException("\"" + s_ + "\" não é um valor numérico válido");
            return *v;
        }
        default:
            return d_;
    }
}

platform::Currency TKovrValor::AsCurrency() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return {};
        case Tipo::Inteiro:
        case Tipo::Booleano:
            return platform::Currency::FromInt(i_);
        case Tipo::Numerico:
            return platform::Currency::FromRaw(Reescala(i_, escala_, -4));
        case Tipo::Texto:
        case Tipo::Blob: {
            auto v = platform::Currency::TryParse(s_);
            if (!v) throw platform::EFscException("\"" + s_ + "\" não é um valor numérico válido");
            return *v;
        }
        default:
            return platform::Currency::FromDouble(d_);
    }
}

bool TKovrValor::AsBoolean() const {
    switch (tipo_) {
        case Tipo::Nulo:
            return false;
        case Tipo::Inteiro:
        case Tipo::Booleano:
        case Tipo::Numerico:
            return i_ != 0;
        case Tipo::Texto:
        case Tipo::Blob: {
            std::string t = Maiusculas(Apara(s_));
            return t == "TRUE" || t == "T" || t == "1";
        }
        default:
            return d_ != 0;
    }
}

platform::TDateTime TKovrValor::AsDateTime() const {
    switch (tipo_) {
        case Tipo::Data:
        case Tipo::Hora:
        case Tipo::DataHora:
        case Tipo::Flutuante:
            return d_;
        case Tipo::Inteiro:
            return static_cast<double>(i_);
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- table

int TKovrTabela::IndiceColuna(const std::string& nome) const {
    std::string n = Maiusculas(Apara(nome));
    for (std::size_t k = 0; k < Colunas.size(); ++k)
        if (Colunas[k] == n) return static_cast<int>(k);
    return -1;
}

const TKovrValor& TKovrTabela::Valor(std::size_t linha, const std::string& coluna) const {
    int k = IndiceColuna(coluna);
    if (k < 0) throw platform::EFscException("Campo " + coluna + " não encontrado");
    if (linha >= Linhas.size()) throw platform::EFscException("Linha " + std::to_string(linha) + " fora da tabela");
    return Linhas[linha][static_cast<std::size_t>(k)];
}

// ---------------------------------------------------------------- connection internals

namespace {

// Ends an engine object (a statement freed, an attachment detached); one the engine cannot
// end is released.
template <typename T, typename Fim>
void EncerraOuSolta(T* objeto, Fim fim) {
    ThrowStatusWrapper st(Master()->getStatus());
    try {
        fim(objeto, st);
    } catch (const FbException&) {
        objeto->release();
    }
    st.dispose();
}

void LiberaComando(IStatement* stmt) {
    EncerraOuSolta(stmt, [](IStatement* s, ThrowStatusWrapper& st) { s->free(&st); });
}

// Ends a read-only transaction (it changed nothing: its commit writes nothing).
void EncerraLeitura(ITransaction*& tra) {
    if (!tra) return;
    EncerraOuSolta(tra, [](ITransaction* t, ThrowStatusWrapper& st) { t->commit(&st); });
    tra = nullptr;
}

}  // namespace

// Statements prepared on an attachment that no query holds, oldest first: a query that asks
// for the same text again takes one instead of preparing it anew (preparing costs more than
// running a short statement). They go with the attachment when it is left idle, and are freed
// before it is detached.
// Counts the changes of the schema this process made (a statement that changes it prepared,
// and the end of its transaction): a statement prepared before one is never taken again.
std::atomic<unsigned long> geracaoDoEsquema{0};

// Where and how one field of the output message lies, read from its metadata once per
// prepared statement rather than once per execution or row.
struct TCampoSaida {
    unsigned nulo = 0, inicio = 0, tipo = 0, tamanho = 0;
    int escala = 0;
};

// A layout of messages the engine handed over, released with its holder.
struct TSoltaMetadados {
    void operator()(IMessageMetadata* m) const { m->release(); }
};
using TMetadados = std::unique_ptr<IMessageMetadata, TSoltaMetadados>;

// The layout of a statement's input message last built for the types of its values, kept
// with the statement for its next run with values of the same types: building one is several
// calls into the engine, more than a short statement's own run (a load of a reference table
// runs one INSERT per row). `forma` holds three numbers for each parameter: the type given to
// it (0: the statement's own), its length and its scale.
struct TEntradaPreparada {
    TMetadados meta;
    bool lida = false;                          // tipos and comprimentos read from the statement
    std::vector<unsigned> tipos, comprimentos;  // the statement's own, per parameter (no null bit)
    std::vector<unsigned> forma;
    void Limpa() { *this = TEntradaPreparada(); }
};

// What the engine tells of a prepared statement's output, asked for once: the layout of its
// message, its columns' names (upper case) and fields, and the statement's type. Each of those
// questions is a call into the engine's client, on every execution before.
struct TSaidaPreparada {
    TMetadados meta;  // null until read
    unsigned tipo = 0, comprimento = 0;
    std::vector<std::string> colunas;
    std::vector<TCampoSaida> campos;
};

struct TComandosLivres {
    struct Preparado {
        IStatement* stmt = nullptr;
        std::string sql;
        std::vector<std::string> nomes;
        unsigned long geracao = 0;
        TEntradaPreparada entrada;
        TSaidaPreparada saida;
    };
    static constexpr std::size_t kMaximo = 48;
    std::vector<Preparado> livres;

    void Guarda(Preparado&& p) {
        if (!p.stmt) return;
        if (p.geracao != geracaoDoEsquema.load()) {
            LiberaComando(p.stmt);
            p = Preparado{};
            return;
        }
        if (livres.size() >= kMaximo) {
            LiberaComando(livres.front().stmt);
            livres.erase(livres.begin());
        }
        livres.push_back(std::move(p));
        p = Preparado{};
    }
    bool Toma(const std::string& sql, Preparado& p) {
        const unsigned long geracao = geracaoDoEsquema.load();
        for (auto it = livres.rbegin(); it != livres.rend(); ++it) {
            if (it->sql != sql || it->geracao != geracao) continue;
            p = std::move(*it);
            livres.erase(std::next(it).base());
            return true;
        }
        return false;
    }
    void Libera() {
        for (auto& p : livres)
            if (p.stmt) LiberaComando(p.stmt);
        livres.clear();
    }
};

struct TKovrConexao::Impl {
    IAttachment* att = nullptr;
    std::vector<unsigned char> dpb;  // settings of the attachment, to hand it on when it ends
    ITransaction* tra = nullptr;
    // The attachment's read-only transaction, kept open between reads and handed on with the
    // attachment: read committed, each read sees what is committed when it runs, and the
    // engine starts it as already committed, so it holds back no clean-up of old record
    // versions. A read in it starts no transaction of its own (each start writes the
    // database's header page, a forced write). `tra` is it while `leituraMantida`.
    ITransaction* leitura = nullptr;
    bool leituraMantida = false;
    std::set<TKovrQuery*> queries;
    // Prepared statements of the queries; those no query holds any more wait in `livres` for
    // the same text.
    using Preparado = TComandosLivres::Preparado;
    std::map<TKovrQuery*, Preparado> preparados;
    TComandosLivres livres;
    bool mudouEsquema = false;  // the transaction running changes the schema

    // At the end of the transaction: a change of the schema takes effect then.
    void FimDaTransacao() {
        if (!mudouEsquema) return;
        mudouEsquema = false;
        ++geracaoDoEsquema;
    }

    // Every statement of the queries made free, for the attachment left idle.
    void SoltaPreparados() {
        for (auto& [q, p] : preparados) livres.Guarda(std::move(p));
        preparados.clear();
    }
    void LiberaPreparados() {
        for (auto& [q, p] : preparados)
            if (p.stmt) LiberaComando(p.stmt);
        preparados.clear();
        livres.Libera();
        EncerraLeitura(leitura);
    }
    // After an engine error in the kept transaction: it is ended, and the next read starts
    // another.
    void DescartaLeitura() {
        if (!leituraMantida) return;
        tra = nullptr;
        leituraMantida = false;
        EncerraLeitura(leitura);
    }
};

namespace {

std::vector<unsigned char> MontaDpb(const TKovrParametrosConexao& p, bool criar) {
    ThrowStatusWrapper st(Master()->getStatus());
    IXpbBuilder* dpb = nullptr;
    std::vector<unsigned char> r;
    try {
        dpb = Master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
        dpb->insertString(&st, isc_dpb_user_name, p.Usuario.empty() ? "SYSDBA" : p.Usuario.c_str());
        if (!p.Senha.empty()) dpb->insertString(&st, isc_dpb_password, p.Senha.c_str());
        dpb->insertString(&st, isc_dpb_lc_ctype, p.CharSet.empty() ? "UTF8" : p.CharSet.c_str());
        if (criar) {
            dpb->insertString(&st, isc_dpb_set_db_charset, "UTF8");
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
            dpb->insertInt(&st, isc_dpb_page_size, 8192);
        }
        const unsigned char* b = dpb->getBuffer(&st);
        r.assign(b, b + dpb->getBufferLength(&st));
        dpb->dispose();
    } catch (const FbException& e) {
        if (dpb) dpb->dispose();
        EKovrFirebird ex = Converte(e.getStatus());
        st.dispose();
        throw ex;
    }
    st.dispose();
    return r;
}

// Runs f with a throwing status; engine failures become EKovrFirebird.
template <typename F>
auto ComStatus(F&& f) {
    ThrowStatusWrapper st(Master()->getStatus());
    struct Libera {
        ThrowStatusWrapper& s;
        ~Libera() { s.dispose(); }
    } libera{st};
    try {
        return f(st);
    } catch (const FbException& e) {
        Relanca(e);
    }
}

}  // namespace

// ---------------------------------------------------------------- idle attachment

namespace {

// The embedded engine opens a database file (header, page cache, lock tables, its own
// threads) at the first attachment and closes it again when the last one ends, and each
// new attachment builds its own collations: together far more than the work of a short
// data-access call. A connection that ends therefore leaves its attachment idle (its
// transaction rolled back, its statements freed) and the next connection to the same
// file with the same settings takes it over; one is kept for the process. The file is
// known by device and inode, so a file deleted or replaced under the same name is never
// reached through it.
struct Retencao {
    std::mutex m;
    IAttachment* att = nullptr;
    TComandosLivres livres;           // the statements prepared on att
    ITransaction* leitura = nullptr;  // its kept read-only transaction
    std::string banco;
    std::vector<unsigned char> dpb;
    dev_t dev = 0;
    ino_t ino = 0;
    int suspensoes = 0;
    bool saidaRegistrada = false;
};

Retencao& Ret() {
    static Retencao* r = new Retencao;  // outlives every static object that might attach
    return *r;
}

bool Identidade(const std::string& banco, dev_t& dev, ino_t& ino) {
    struct stat st {};
    if (banco.empty() || ::stat(banco.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    dev = st.st_dev;
    ino = st.st_ino;
    return true;
}

void Desanexa(IAttachment* att) {
    EncerraOuSolta(att, [](IAttachment* a, ThrowStatusWrapper& st) { a->detach(&st); });
}

// The disk of the database file failed or turned read-only since it was opened. The engine
// writes the file as it lets it go, and a write that fails there raises its own exception
// through calls that let none pass (the program would end at once, saying nothing): such an
// attachment is left to the end of the process, which closes the file.
std::atomic<bool> abandonada{false};
bool DiscoDoBancoFalhou(const std::string& banco) {
    if (banco.empty()) return false;
    // Opened for writing and closed at once: the engine's lock of the file (flock) and ours
    // (an open-file-description lock) stay, as closing another descriptor leaves them.
    const int fd = ::open(banco.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return false;
    }
    const bool falhou = errno == EROFS || errno == EIO || errno == ENOTCONN || errno == ECONNABORTED ||
                        errno == ENODEV || errno == ENXIO;
    if (falhou) abandonada = true;
    return falhou;
}

// Ends the idle attachment; the caller holds the mutex. Failures are ignored: the
// attachment had nothing to lose.
void SoltaRetencao(Retencao& r) {
    if (!r.att) return;
    IAttachment* att = r.att;
    const bool falhou = DiscoDoBancoFalhou(r.banco);
    r.att = nullptr;
    r.banco.clear();
    r.dpb.clear();
    if (falhou) {
        for (auto& p : r.livres.livres) p.stmt->release();
        r.livres.livres.clear();
        if (r.leitura) r.leitura->release();
        r.leitura = nullptr;
        return;
    }
    r.livres.Libera();
    EncerraLeitura(r.leitura);
    Desanexa(att);
}

// Before an attachment: an idle attachment to a file that is no longer the one under its
// name (deleted, replaced) is ended, so the engine lets the stale file go.
void VerificaRetencao() {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    if (!r.att) return;
    dev_t dev;
    ino_t ino;
    bool existe = Identidade(r.banco, dev, ino);
    if (!existe || dev != r.dev || ino != r.ino) SoltaRetencao(r);
}

// The idle attachment, when it is one to this very file with these settings and still
// answers, with the statements prepared on it put in `livres` and its kept read-only
// transaction in `leitura`; nullptr otherwise.
IAttachment* TomaRetencao(const std::string& banco, const std::vector<unsigned char>& dpb, TComandosLivres& livres,
                          ITransaction*& leitura) {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    if (!r.att || r.suspensoes > 0 || r.dpb != dpb) return nullptr;
    dev_t dev;
    ino_t ino;
    if (!Identidade(banco, dev, ino) || dev != r.dev || ino != r.ino) return nullptr;
    IAttachment* att = r.att;
    r.att = nullptr;
    r.banco.clear();
    r.dpb.clear();
    TComandosLivres seus;
    seus.livres = std::move(r.livres.livres);
    r.livres.livres.clear();
    ITransaction* sua = r.leitura;
    r.leitura = nullptr;
    ThrowStatusWrapper st(Master()->getStatus());
    bool vivo = true;
    try {
        att->ping(&st);
    } catch (const FbException&) {
        vivo = false;
    }
    st.dispose();
    if (!vivo) {
        for (auto& p : seus.livres) p.stmt->release();
        if (sua) sua->release();
        Desanexa(att);
        return nullptr;
    }
    livres.livres = std::move(seus.livres);
    leitura = sua;
    return att;
}

// Keeps the attachment of a connection that ends, with nothing open in it but its kept
// read-only transaction (taken from `leitura`), in place of the idle one, with the statements
// prepared on it (taken from `livres`). False when it must be detached (the tools need the
// files free, or the file is gone), `livres` and `leitura` left as they were.
bool DevolveRetencao(IAttachment* att, const std::string& banco, const std::vector<unsigned char>& dpb,
                     TComandosLivres& livres, ITransaction*& leitura) {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    if (r.suspensoes > 0 || dpb.empty()) return false;
    dev_t dev;
    ino_t ino;
    if (!Identidade(banco, dev, ino)) return false;
    SoltaRetencao(r);
    r.att = att;
    r.livres.livres = std::move(livres.livres);
    livres.livres.clear();
    r.leitura = leitura;
    leitura = nullptr;
    r.banco = banco;
    r.dpb = dpb;
    r.dev = dev;
    r.ino = ino;
    if (!r.saidaRegistrada) {
        // Registered after the engine was loaded, so it runs before the engine's own
        // clean-up at exit.
        r.saidaRegistrada = true;
        std::atexit([] { LiberaRetencao(); });
    }
    return true;
}

}  // namespace

void LiberaRetencao() {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    SoltaRetencao(r);
}

void EncerraSeDiscoDoBancoFalhou(int Codigo) {
    LiberaRetencao();
    if (!abandonada) return;
    // The engine's clean-up at exit would write the file again, and end the program with its
    // own exception: the process ends here, its messages already given.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    ::_exit(Codigo);
}

std::string ArquivoRetido() {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    return r.att ? r.banco : std::string();
}

TKovrSemRetencao::TKovrSemRetencao() {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    ++r.suspensoes;
    SoltaRetencao(r);
}

TKovrSemRetencao::~TKovrSemRetencao() {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    --r.suspensoes;
}

void PreparaAmbienteFirebird() {
    std::lock_guard<std::mutex> l(platform::MutexAmbiente());
    const char* atual = std::getenv("FIREBIRD_LOCK");
    if (atual && *atual) return;
    std::string base;
    const char* run = std::getenv("XDG_RUNTIME_DIR");
    if (run && *run && ::access(run, W_OK) == 0)
        base = std::string(run) + "/kovrinex-firebird";
    else
        base = "/tmp/kovrinex-firebird-" + std::to_string(::geteuid());
    PastaPrivadaDoUsuario(base, "pasta de travas do banco de dados");
    ::setenv("FIREBIRD_LOCK", base.c_str(), 0);
}

void DefinePastaTravasFirebird(const std::string& Pasta) {
    std::lock_guard<std::mutex> l(platform::MutexAmbiente());
    ::setenv("FIREBIRD_LOCK", Pasta.c_str(), 1);
}

TKovrConexao::TKovrConexao(TKovrParametrosConexao parametros)
    : parametros_(std::move(parametros)), impl_(std::make_unique<Impl>()) {}

TKovrConexao::~TKovrConexao() {
    try {
        Disconnect();
    } catch (...) {
    }
}

bool TKovrConexao::Connected() const { return impl_->att != nullptr; }
bool TKovrConexao::InTransaction() const { return impl_->tra != nullptr; }

void TKovrConexao::Connect() {
    if (impl_->att) return;
    PreparaAmbienteFirebird();
    std::vector<unsigned char> dpb = MontaDpb(parametros_, false);
    VerificaRetencao();
    if (IAttachment* ocioso = TomaRetencao(parametros_.Banco, dpb, impl_->livres, impl_->leitura)) {
        impl_->att = ocioso;
        impl_->dpb = std::move(dpb);
        return;
    }
    impl_->att = ComStatus([&](ThrowStatusWrapper& st) {
        IProvider* prov = Master()->getDispatcher();
        struct Solta {
            IProvider* p;
            ~Solta() { p->release(); }
        } solta{prov};
        return prov->attachDatabase(&st, parametros_.Banco.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
    });
    impl_->dpb = std::move(dpb);
}

void TKovrConexao::CreateDatabase() {
    Disconnect();
    PreparaAmbienteFirebird();
    std::vector<unsigned char> dpb = MontaDpb(parametros_, true);
    VerificaRetencao();
    impl_->att = ComStatus([&](ThrowStatusWrapper& st) {
        IProvider* prov = Master()->getDispatcher();
        struct Solta {
            IProvider* p;
            ~Solta() { p->release(); }
        } solta{prov};
        return prov->createDatabase(&st, parametros_.Banco.c_str(), static_cast<unsigned>(dpb.size()), dpb.data());
    });
    // Later connections to the file attach with the ordinary settings.
    impl_->dpb = MontaDpb(parametros_, false);
}

void TKovrConexao::Disconnect() {
    if (!impl_->att) return;
    impl_->SoltaPreparados();
    bool limpo = true;
    if (impl_->tra) {
        try {
            Rollback();
        } catch (const std::exception&) {
            limpo = false;
        }
        if (impl_->tra) {
            impl_->tra->release();
            impl_->tra = nullptr;
            limpo = false;
        }
    }
    std::vector<unsigned char> dpb = std::move(impl_->dpb);
    impl_->dpb.clear();
    if (limpo && DevolveRetencao(impl_->att, parametros_.Banco, dpb, impl_->livres, impl_->leitura)) {
        impl_->att = nullptr;
        return;
    }
    impl_->LiberaPreparados();
    if (DiscoDoBancoFalhou(parametros_.Banco)) {
        impl_->att = nullptr;
        throw EKovrFirebird("O banco de dados " + parametros_.Banco +
                                " não pôde ser fechado: o disco falhou ou ficou somente para leitura",
                            {}, {});
    }
    ThrowStatusWrapper st(Master()->getStatus());
    try {
        impl_->att->detach(&st);
        impl_->att = nullptr;
    } catch (const FbException& e) {
        EKovrFirebird ex = Converte(e.getStatus());
        impl_->att->release();
        impl_->att = nullptr;
        st.dispose();
        throw ex;
    }
    st.dispose();
}

namespace {

// Connects, then starts a transaction with those parameters unless one is running.
template <std::size_t N>
void IniciaTransacao(TKovrConexao& Conexao, TKovrConexao::Impl& In, const unsigned char (&Tpb)[N]) {
    Conexao.Connect();
    if (In.tra) return;
    In.tra = ComStatus([&](ThrowStatusWrapper& st) { return In.att->startTransaction(&st, N, Tpb); });
}

}  // namespace

void TKovrConexao::StartTransaction() {
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    IniciaTransacao(*this, *impl_, tpb);
}

void TKovrConexao::StartTransactionLeitura() {
    // Read only and read committed: the engine starts it as already committed, so its end
    // writes nothing to the database file. It is the attachment's kept one (Impl::leitura).
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                        isc_tpb_nowait};
    Connect();
    if (impl_->tra) return;
    if (!impl_->leitura) IniciaTransacao(*this, *impl_, tpb);
    if (!impl_->leitura) impl_->leitura = impl_->tra;
    impl_->tra = impl_->leitura;
    impl_->leituraMantida = true;
}

void TKovrConexao::Commit() {
    if (!impl_->tra) return;
    if (impl_->leituraMantida) {
        // The read is over; the transaction stays for the next one.
        impl_->tra = nullptr;
        impl_->leituraMantida = false;
        return;
    }
    ComStatus([&](ThrowStatusWrapper& st) {
        impl_->tra->commit(&st);
        return 0;
    });
    impl_->tra = nullptr;
    impl_->FimDaTransacao();
}

void TKovrConexao::Rollback() {
    if (!impl_->att || !impl_->tra) return;
    if (impl_->leituraMantida) {
        // A read changes nothing to undo; the transaction stays for the next one.
        impl_->tra = nullptr;
        impl_->leituraMantida = false;
        return;
    }
    ITransaction* tra = impl_->tra;
    impl_->tra = nullptr;
    impl_->FimDaTransacao();
    ThrowStatusWrapper st(Master()->getStatus());
    try {
        tra->rollback(&st);
    } catch (const FbException& e) {
        EKovrFirebird ex = Converte(e.getStatus());
        tra->release();
        st.dispose();
        throw ex;
    }
    st.dispose();
}

std::int64_t TKovrConexao::ExecuteDirect(const std::string& sql) {
    TKovrQuery q(*this);
    q.SetSQL(sql);
    return q.ExecSQL();
}

// ---------------------------------------------------------------- query

TKovrQuery::TKovrQuery(TKovrConexao& conexao) : conexao_(conexao) { conexao_.Interno().queries.insert(this); }

TKovrQuery::~TKovrQuery() {
    auto& in = conexao_.Interno();
    auto it = in.preparados.find(this);
    if (it != in.preparados.end()) {
        // Free for the next query of the same text on this attachment.
        if (in.att != nullptr)
            in.livres.Guarda(std::move(it->second));
        else if (it->second.stmt)
            LiberaComando(it->second.stmt);
        in.preparados.erase(it);
    }
    in.queries.erase(this);
}

void TKovrQuery::Clear() { SetSQL(""); }

void TKovrQuery::Add(const std::string& linha) {
    std::string novo = sql_;
    if (!novo.empty()) novo += '\n';
    novo += linha;
    SetSQL(novo);
}

void TKovrQuery::SetSQL(const std::string& texto) {
    Close();
    if (texto != sql_) {
        sql_ = texto;
        params_.clear();
        std::vector<std::string> nomes;
        TraduzParametros(sql_, nomes);
        for (auto& n : nomes) params_[n];
    }
}

TKovrParametro& TKovrQuery::ParamByName(const std::string& nome) { return params_[Maiusculas(Apara(nome))]; }

std::vector<std::string> TKovrQuery::NomesParametros() const {
    std::vector<std::string> nomes, unicos;
    TraduzParametros(sql_, nomes);
    for (auto& n : nomes)
        if (std::find(unicos.begin(), unicos.end(), n) == unicos.end()) unicos.push_back(n);
    return unicos;
}

void TKovrQuery::Open() { Executa(true); }

std::int64_t TKovrQuery::ExecSQL() {
    Executa(true);
    return afetadas_;
}

void TKovrQuery::ExecSQLSemContagem() { Executa(false); }

void TKovrQuery::Close() {
    ativo_ = false;
    tabela_.reset();
    cursor_ = 0;
}

TKovrTabela TKovrQuery::TomaTabela() {
    std::shared_ptr<TKovrTabela> t = std::move(tabela_);
    Close();
    if (!t) return {};
    if (t.use_count() == 1) return std::move(*t);
    return *t;
}

namespace {

struct Mensagem {
    IMessageMetadata* meta = nullptr;
    std::vector<std::int64_t> buf;  // 8-byte aligned
    unsigned char* Dados() { return reinterpret_cast<unsigned char*>(buf.data()); }
    ~Mensagem() {
        if (meta) meta->release();
    }
};

std::string LeBlob(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, ISC_QUAD* id) {
    IBlob* blob = att->openBlob(&st, tra, id, 0, nullptr);
    std::string out;
    try {
        std::vector<char> seg(32768);
        for (;;) {
            unsigned lido = 0;
            int r = blob->getSegment(&st, static_cast<unsigned>(seg.size()), seg.data(), &lido);
            if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                out.append(seg.data(), lido);
            else
                break;
        }
        blob->close(&st);
    } catch (...) {
        blob->release();
        throw;
    }
    return out;
}

void GravaBlob(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, ISC_QUAD* id, const std::string& s) {
    IBlob* blob = att->createBlob(&st, tra, id, 0, nullptr);
    try {
        std::size_t pos = 0;
        while (pos < s.size()) {
            unsigned n = static_cast<unsigned>(std::min<std::size_t>(32768, s.size() - pos));
            blob->putSegment(&st, n, s.data() + pos);
            pos += n;
        }
        blob->close(&st);
    } catch (...) {
        blob->release();
        throw;
    }
}

std::vector<TCampoSaida> CamposSaida(ThrowStatusWrapper& st, IMessageMetadata* meta) {
    std::vector<TCampoSaida> campos(meta->getCount(&st));
    for (unsigned i = 0; i < campos.size(); ++i) {
        TCampoSaida& c = campos[i];
        c.nulo = meta->getNullOffset(&st, i);
        c.inicio = meta->getOffset(&st, i);
        c.tipo = meta->getType(&st, i) & ~1u;
        c.tamanho = meta->getLength(&st, i);
        c.escala = meta->getScale(&st, i);
    }
    return campos;
}

TKovrValor LeCampo(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, const TCampoSaida& campo,
                   const unsigned char* dados) {
    if (*reinterpret_cast<const short*>(dados + campo.nulo) != 0) return {};
    const unsigned char* p = dados + campo.inicio;
    const unsigned tipo = campo.tipo;
    const int escala = campo.escala;
    auto inteiro = [&](std::int64_t v) {
        return escala == 0 ? TKovrValor::DeInteiro(v) : TKovrValor::DeNumerico(v, escala);
    };
    switch (tipo) {
        case SQL_TEXT: {
            std::string s(reinterpret_cast<const char*>(p), campo.tamanho);
            while (!s.empty() && s.back() == ' ') s.pop_back();
            return TKovrValor::DeTexto(std::move(s));
        }
        case SQL_VARYING: {
            std::uint16_t n;
            std::memcpy(&n, p, 2);
            return TKovrValor::DeTexto(std::string(reinterpret_cast<const char*>(p + 2), n));
        }
        case SQL_SHORT: {
            std::int16_t v;
            std::memcpy(&v, p, 2);
            return inteiro(v);
        }
        case SQL_LONG: {
            std::int32_t v;
            std::memcpy(&v, p, 4);
            return inteiro(v);
        }
        case SQL_INT64: {
            std::int64_t v;
            std::memcpy(&v, p, 8);
            return inteiro(v);
        }
        case SQL_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return TKovrValor::DeFlutuante(v);
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double v;
            std::memcpy(&v, p, 8);
            return TKovrValor::DeFlutuante(v);
        }
        case SQL_BOOLEAN:
            return TKovrValor::DeBooleano(*p != 0);
        case SQL_TYPE_DATE: {
            ISC_DATE d;
            std::memcpy(&d, p, sizeof d);
            return TKovrValor::DeData(platform::FromIscDateTime(d, 0));
        }
        case SQL_TYPE_TIME: {
            ISC_TIME t;
            std::memcpy(&t, p, sizeof t);
            return TKovrValor::DeHora(platform::FromIscDateTime(15018, t));
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP ts;
            std::memcpy(&ts, p, sizeof ts);
            return TKovrValor::DeDataHora(platform::FromIscDateTime(ts.timestamp_date, ts.timestamp_time));
        }
        case SQL_BLOB: {
            ISC_QUAD id;
            std::memcpy(&id, p, sizeof id);
            return TKovrValor::DeBlob(LeBlob(st, att, tra, &id));
        }
        case SQL_NULL:
            return {};
        default:
            throw platform::EFscException("Tipo de campo não suportado: " + std::to_string(tipo));
    }
}

// The free statements of the idle attachment, when it is not this one's: a change of the
// schema on another attachment meets no statement left prepared on the tables it changes.
void LiberaLivresRetidos(IAttachment* proprio) {
    Retencao& r = Ret();
    std::lock_guard<std::mutex> lock(r.m);
    if (r.att != nullptr && r.att != proprio) r.livres.Libera();
}

// The statement prepared for the query's text: the one prepared before while the text is
// the same, else one of the same text left free on the attachment, else the text prepared
// anew (its ":NAME" parameters turned into markers). A statement that changes the schema
// frees every free statement first: none is left prepared against the tables as they were.
IStatement* PreparaComando(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, TKovrConexao::Impl& in,
                           TKovrConexao::Impl::Preparado& prep, const std::string& sql) {
    if (prep.stmt && prep.sql == sql) return prep.stmt;
    in.livres.Guarda(std::move(prep));
    if (in.livres.Toma(sql, prep)) return prep.stmt;
    prep.nomes.clear();
    prep.entrada.Limpa();
    prep.saida = TSaidaPreparada();
    std::string traduzido = TraduzParametros(sql, prep.nomes);
    prep.sql = sql;
    prep.geracao = geracaoDoEsquema.load();
    prep.stmt = att->prepare(&st, tra, 0, traduzido.c_str(), SQL_DIALECT_V6, IStatement::PREPARE_PREFETCH_METADATA);
    if (prep.stmt->getType(&st) == isc_info_sql_stmt_ddl) {
        ++geracaoDoEsquema;
        in.mudouEsquema = true;
        in.livres.Libera();
        LiberaLivresRetidos(att);
    }
    return prep.stmt;
}

// The type parameter i of the input message takes for the value bound to it, as three numbers
// (type, length, scale): a NULL keeps the statement's own type (0), and so does a text for a
// blob column. A text's length is the room the statement's own text parameter has when the
// text fits in it, else the next power of two: the engine reads a text's length from the
// value, and one layout serves every value of the column.
void FormaParametro(const TKovrValor& v, unsigned tipoOrig, unsigned comprimentoOrig, unsigned* f) {
    f[0] = f[1] = f[2] = 0;
    auto tipa = [f](unsigned tipo, unsigned tamanho, int escala = 0) {
        f[0] = tipo;
        f[1] = tamanho;
        f[2] = static_cast<unsigned>(escala);
    };
    switch (v.GetTipo()) {
        case TKovrValor::Tipo::Nulo:
            break;
        case TKovrValor::Tipo::Texto:
        case TKovrValor::Tipo::Blob: {
            if (tipoOrig == SQL_BLOB) break;
            const std::size_t n = std::max<std::size_t>(1, v.Str().size());
            std::size_t espaco = n;
            if ((tipoOrig == SQL_VARYING || tipoOrig == SQL_TEXT) && n <= comprimentoOrig)
                espaco = comprimentoOrig;
            else if (n <= 32765) {
                espaco = 64;
                while (espaco < n) espaco *= 2;
                espaco = std::min<std::size_t>(espaco, 32765);
            }
            tipa(SQL_VARYING, static_cast<unsigned>(espaco));
            break;
        }
        case TKovrValor::Tipo::Inteiro:
            tipa(SQL_INT64, 8);
            break;
        case TKovrValor::Tipo::Numerico:
            tipa(SQL_INT64, 8, v.Escala());
            break;
        case TKovrValor::Tipo::Flutuante:
            tipa(SQL_DOUBLE, 8);
            break;
        case TKovrValor::Tipo::Booleano:
            tipa(SQL_BOOLEAN, 1);
            break;
        case TKovrValor::Tipo::Data:
            tipa(SQL_TYPE_DATE, sizeof(ISC_DATE));
            break;
        case TKovrValor::Tipo::Hora:
            tipa(SQL_TYPE_TIME, sizeof(ISC_TIME));
            break;
        case TKovrValor::Tipo::DataHora:
            tipa(SQL_TIMESTAMP, sizeof(ISC_TIMESTAMP));
            break;
    }
}

// Gives parameter i of the layout being built the type FormaParametro chose.
void TipaParametro(ThrowStatusWrapper& st, IMetadataBuilder* b, unsigned i, const unsigned* f) {
    if (f[0] == 0) return;  // keeps the statement's own type
    b->setType(&st, i, f[0]);
    b->setLength(&st, i, f[1]);
    if (f[0] == SQL_VARYING)
        b->setCharSet(&st, i, kCharSetUtf8);
    else if (f[0] != SQL_BOOLEAN && f[0] != SQL_TYPE_DATE && f[0] != SQL_TYPE_TIME && f[0] != SQL_TIMESTAMP)
        b->setScale(&st, i, static_cast<int>(f[2]));
}

// Writes value v as parameter i of the input message (a text for a blob column becomes a
// blob of the transaction first).
void GravaParametro(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, Mensagem& entrada, unsigned i,
                    const TKovrValor& v) {
    unsigned char* d = entrada.Dados();
    short* nulo = reinterpret_cast<short*>(d + entrada.meta->getNullOffset(&st, i));
    unsigned char* p = d + entrada.meta->getOffset(&st, i);
    if (v.IsNull()) {
        *nulo = -1;
        return;
    }
    *nulo = 0;
    unsigned tipo = entrada.meta->getType(&st, i) & ~1u;
    switch (v.GetTipo()) {
        case TKovrValor::Tipo::Texto:
        case TKovrValor::Tipo::Blob:
            if (tipo == SQL_BLOB) {
                ISC_QUAD id;
                GravaBlob(st, att, tra, &id, v.Str());
                std::memcpy(p, &id, sizeof id);
            } else {
                std::uint16_t len = static_cast<std::uint16_t>(v.Str().size());
                if (v.Str().size() > 32765)
                    throw platform::EFscException("Texto longo demais para um parâmetro do comando SQL");
                std::memcpy(p, &len, 2);
                std::memcpy(p + 2, v.Str().data(), len);
            }
            break;
        case TKovrValor::Tipo::Inteiro:
        case TKovrValor::Tipo::Numerico: {
            std::int64_t x = v.Int();
            std::memcpy(p, &x, 8);
            break;
        }
        case TKovrValor::Tipo::Flutuante: {
            double x = v.Dbl();
            std::memcpy(p, &x, 8);
            break;
        }
        case TKovrValor::Tipo::Booleano:
            *p = v.Int() ? 1 : 0;
            break;
        case TKovrValor::Tipo::Data: {
            ISC_DATE x = platform::ToIscDate(v.Dbl());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case TKovrValor::Tipo::Hora: {
            ISC_TIME x = platform::ToIscTime(v.Dbl());
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case TKovrValor::Tipo::DataHora: {
            ISC_TIMESTAMP x{platform::ToIscDate(v.Dbl()), platform::ToIscTime(v.Dbl())};
            std::memcpy(p, &x, sizeof x);
            break;
        }
        case TKovrValor::Tipo::Nulo:
            break;
    }
}

// The input message of the statement: each parameter takes the type of the value bound to
// it, and the engine converts it to the column's type. A parameter never set is NULL. The
// layout is the one kept with the statement when the values have the same types as then.
void MontaEntrada(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, IStatement* stmt,
                  const std::vector<std::string>& nomes, const std::map<std::string, TKovrParametro>& params,
                  TEntradaPreparada& guardada, Mensagem& entrada) {
    // The statement's own input metadata, asked for once and only when needed.
    TMetadados original;
    auto propria = [&] {
        if (!original) original.reset(stmt->getInputMetadata(&st));
        return original.get();
    };
    if (!guardada.lida || guardada.tipos.size() != nomes.size()) {
        IMessageMetadata* orig = propria();
        const unsigned n = orig->getCount(&st);
        if (n != nomes.size())
            throw platform::EFscException("Parâmetros do comando SQL não conferem com os nomes informados");
        guardada.Limpa();
        for (unsigned i = 0; i < n; ++i) {
            guardada.tipos.push_back(orig->getType(&st, i) & ~1u);
            guardada.comprimentos.push_back(orig->getLength(&st, i));
        }
        guardada.lida = true;
    }
    const unsigned n = static_cast<unsigned>(nomes.size());
    std::vector<const TKovrValor*> valores(n);
    std::vector<unsigned> forma(3 * static_cast<std::size_t>(n));
    static const TKovrValor nulo;
    for (unsigned i = 0; i < n; ++i) {
        auto it = params.find(nomes[i]);
        const TKovrValor& v = it == params.end() ? nulo : it->second.Valor();
        valores[i] = &v;
        FormaParametro(v, guardada.tipos[i], guardada.comprimentos[i], &forma[3 * static_cast<std::size_t>(i)]);
    }
    if (!guardada.meta || forma != guardada.forma) {
        IMetadataBuilder* b = propria()->getBuilder(&st);
        struct SoltaB {
            IMetadataBuilder* b;
            ~SoltaB() { b->release(); }
        } soltaB{b};
        for (unsigned i = 0; i < n; ++i) TipaParametro(st, b, i, &forma[3 * static_cast<std::size_t>(i)]);
        guardada.meta.reset(b->getMetadata(&st));
        guardada.forma = std::move(forma);
    }
    guardada.meta->addRef();
    entrada.meta = guardada.meta.get();
    entrada.buf.assign(entrada.meta->getMessageLength(&st) / 8 + 1, 0);
    for (unsigned i = 0; i < n; ++i) GravaParametro(st, att, tra, entrada, i, *valores[i]);
}

// The output message of the statement, and its column names in the table.
void MontaSaida(ThrowStatusWrapper& st, IStatement* stmt, TSaidaPreparada& guardada, Mensagem& saida,
                TKovrTabela& tabela) {
    if (!guardada.meta) {
        TSaidaPreparada lida;
        lida.meta.reset(stmt->getOutputMetadata(&st));
        const unsigned nCampos = lida.meta->getCount(&st);
        for (unsigned i = 0; i < nCampos; ++i) {
            const char* alias = lida.meta->getAlias(&st, i);
            lida.colunas.push_back(Maiusculas(alias ? alias : ""));
        }
        lida.comprimento = lida.meta->getMessageLength(&st);
        lida.campos = CamposSaida(st, lida.meta.get());
        lida.tipo = stmt->getType(&st);
        guardada = std::move(lida);
    }
    guardada.meta->addRef();
    saida.meta = guardada.meta.get();
    tabela.Colunas = guardada.colunas;
    saida.buf.assign(guardada.comprimento / 8 + 1, 0);
}

// One row of the output message, each row with room for that many more values.
std::vector<TKovrValor> LeLinha(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra,
                                const std::vector<TCampoSaida>& campos, Mensagem& saida, std::size_t reserva) {
    std::vector<TKovrValor> linha;
    linha.reserve(campos.size() + reserva);
    for (const TCampoSaida& c : campos) linha.push_back(LeCampo(st, att, tra, c, saida.Dados()));
    return linha;
}

// A SELECT: every row of its cursor into the table; the affected count is the rows read.
void LeCursor(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, IStatement* stmt, Mensagem& entrada,
              Mensagem& saida, const std::vector<TCampoSaida>& campos, std::size_t reserva, TKovrTabela& tabela,
              std::int64_t& afetadas) {
    IResultSet* rs = stmt->openCursor(&st, tra, entrada.meta, entrada.Dados(), saida.meta, 0);
    try {
        while (rs->fetchNext(&st, saida.Dados()) == IStatus::RESULT_OK)
            tabela.Linhas.push_back(LeLinha(st, att, tra, campos, saida, reserva));
        rs->close(&st);
    } catch (...) {
        rs->release();
        throw;
    }
    afetadas = static_cast<std::int64_t>(tabela.Linhas.size());
}

// Any other statement: executed, its affected count, and the row of a RETURNING.
void ExecutaComando(ThrowStatusWrapper& st, IAttachment* att, ITransaction* tra, IStatement* stmt, Mensagem& entrada,
                    Mensagem& saida, const std::vector<TCampoSaida>& campos, bool contar, TKovrTabela& tabela,
                    std::int64_t& afetadas) {
    const bool retorna = !campos.empty();
    stmt->execute(&st, tra, entrada.meta, entrada.Dados(), retorna ? saida.meta : nullptr,
                  retorna ? saida.Dados() : nullptr);
    afetadas = contar || retorna ? static_cast<std::int64_t>(stmt->getAffectedRecords(&st)) : -1;
    // Firebird 3 returns a row of NULLs when UPDATE ... RETURNING matched nothing: the row
    // exists only when a record was touched.
    if (retorna && afetadas > 0) tabela.Linhas.push_back(LeLinha(st, att, tra, campos, saida, 0));
}

}  // namespace

void TKovrQuery::Executa(bool contar) {
    Close();
    afetadas_ = 0;
    auto& in = conexao_.Interno();
    conexao_.StartTransaction();
    IAttachment* att = in.att;
    ITransaction* tra = in.tra;
    auto tabela = std::make_shared<TKovrTabela>();
    // An engine error in the kept read-only transaction ends it: what it says of the
    // transaction is not known, and the next read starts another.
    struct Descarta {
        TKovrConexao::Impl& in;
        const int excecoes = std::uncaught_exceptions();
        ~Descarta() {
            if (std::uncaught_exceptions() > excecoes) in.DescartaLeitura();
        }
    } descarta{in};

    ComStatus([&](ThrowStatusWrapper& st) {
        auto& prep = in.preparados[this];
        IStatement* stmt = PreparaComando(st, att, tra, in, prep, sql_);
        Mensagem entrada;
        MontaEntrada(st, att, tra, stmt, prep.nomes, params_, prep.entrada, entrada);
        Mensagem saida;
        MontaSaida(st, stmt, prep.saida, saida, *tabela);
        const unsigned tipoStmt = prep.saida.tipo;
        const bool temCursor = tipoStmt == isc_info_sql_stmt_select || tipoStmt == isc_info_sql_stmt_select_for_upd;
        const std::vector<TCampoSaida>& campos = prep.saida.campos;
        if (temCursor)
            LeCursor(st, att, tra, stmt, entrada, saida, campos, colunasReservadas_, *tabela, afetadas_);
        else
            ExecutaComando(st, att, tra, stmt, entrada, saida, campos, contar, *tabela, afetadas_);
        return 0;
    });
    tabela_ = std::move(tabela);
    cursor_ = 0;
    ativo_ = true;
}

const std::vector<TKovrValor>& TKovrQuery::LinhaAtual() const {
    if (!tabela_ || cursor_ >= tabela_->Linhas.size()) throw platform::EFscException("Consulta sem registro atual");
    return tabela_->Linhas[cursor_];
}

bool TKovrQuery::Eof() const { return !tabela_ || cursor_ >= tabela_->Linhas.size(); }
bool TKovrQuery::IsEmpty() const { return !tabela_ || tabela_->Linhas.empty(); }
void TKovrQuery::First() { cursor_ = 0; }
void TKovrQuery::Next() {
    if (tabela_ && cursor_ < tabela_->Linhas.size()) ++cursor_;
}
std::size_t TKovrQuery::RecordCount() const { return tabela_ ? tabela_->Linhas.size() : 0; }

const TKovrValor& TKovrQuery::FieldByName(const std::string& nome) const {
    if (!tabela_) throw platform::EFscException("Consulta fechada: campo " + nome);
    int k = tabela_->IndiceColuna(nome);
    if (k < 0) throw platform::EFscException("Campo " + nome + " não encontrado");
    return LinhaAtual()[static_cast<std::size_t>(k)];
}

bool TKovrQuery::FindField(const std::string& nome) const { return tabela_ && tabela_->IndiceColuna(nome) >= 0; }

const TKovrValor& TKovrQuery::Field(std::size_t indice) const {
    const auto& l = LinhaAtual();
    if (indice >= l.size()) throw platform::EFscException("Campo " + std::to_string(indice) + " não existe");
    return l[indice];
}

std::size_t TKovrQuery::FieldCount() const { return tabela_ ? tabela_->Colunas.size() : 0; }

std::string TKovrQuery::FieldName(std::size_t indice) const {
    if (!tabela_ || indice >= tabela_->Colunas.size()) return {};
    return tabela_->Colunas[indice];
}

}  // namespace foundation
