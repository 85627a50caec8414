// The list of one month of notes out of 100,000 beside a bare list of the same rows (the
// Firebird API on a held attachment), and the import of national NFS-e files (time per file),
// with the national tools registered as the program's start registers them, beside a bare
// import of the same file (libxml2, OpenSSL and the Firebird API on a held attachment), on a
// real Firebird file in a temporary data folder. The accountant's package
// of the month is measured in bench/workflow (bench_pacote), with its CSV and ZIP.
// Run with ASAN_OPTIONS=detect_leaks=0 under the sanitizers (the engine is loaded).
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <openssl/x509v3.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <utility>

#include "bench/comum/lados.h"
#include "bench/comum/transmissao_bruta.h"
#include "bench/foundation/notas_bench.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse_import.h"
#include "platform/DateTime.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrServicosExternos.h"

using namespace foundation;
namespace fs = std::filesystem;
namespace bruta = kovr_bench::bruta;

namespace {

// A data folder with a fresh database, made the working folder.
struct Pasta {
    fs::path caminho;
    fs::path anterior = fs::current_path();
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-XXXXXX").string();
        if (!mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        caminho = modelo;
        fs::current_path(caminho);
        PreparaAmbienteFirebird();
        // The tool objects and controllers, as the program's start registers them.
        workflow::RegistraFerramentas();
        Config = std::make_shared<TConfig>();
        {
            TKovrDB db;
            db.CriarBanco();
            db.VersaoFirebird();
        }
        Config->CarregaConfig();
    }
    ~Pasta() {
        Config.reset();
        fs::current_path(anterior);
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
};

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// One note of the list as the bare side keeps it: every column of the statement (a NULL as
// an empty optional, the net value in ten-thousandths) and the state's name.
struct NotaDaLista {
    std::int32_t id = 0;
    std::optional<std::int16_t> situacao;
    std::optional<std::int64_t> numeroDps;
    std::optional<std::string> numeroNfse, chave;
    std::optional<ISC_DATE> data;
    std::string tomador;  // "(sem tomador)" when null or blank
    std::optional<std::int64_t> valorLiquido;
    std::optional<std::int64_t> ordem;
    std::string status;
};

// The bare counterpart of the month's list: one attachment of its own, held for the run as
// the program holds its idle one; per call a read-only read-committed transaction, the model's
// statement (SqlDoMes) prepared, its two DATE parameters set, every row fetched and copied into a
// NotaDaLista, the cursor closed, the statement freed and the transaction committed; then
// the rows sorted by their place, newest first.
class ListaBruta : public bench_foundation::AnexoBruto {
  public:
    explicit ListaBruta(const std::string& banco) : AnexoBruto(banco) {}

    ISC_DATE Data(unsigned ano, unsigned mes, unsigned dia) const {
        return master_->getUtilInterface()->encodeDate(ano, mes, dia);
    }

    std::vector<NotaDaLista> Le(ISC_DATE inicio, ISC_DATE fim) {
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = nullptr;
        Firebird::IStatement* stmt = nullptr;
        Firebird::IMessageMetadata *entrada = nullptr, *saida = nullptr;
        Firebird::IResultSet* rs = nullptr;
        std::vector<NotaDaLista> notas;
        try {
            tra = att_->startTransaction(&st, sizeof tpb, tpb);
            stmt = att_->prepare(&st, tra, 0, bench_foundation::SqlDoMes().c_str(), SQL_DIALECT_V6,
                                 Firebird::IStatement::PREPARE_PREFETCH_METADATA);
            entrada = stmt->getInputMetadata(&st);
            saida = stmt->getOutputMetadata(&st);
            std::vector<unsigned char> in(entrada->getMessageLength(&st)), out(saida->getMessageLength(&st));
            PoeData(st, entrada, 0, in, inicio);
            PoeData(st, entrada, 1, in, fim);
            const Campos c(st, saida);
            rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
            while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) notas.push_back(c.Nota(out.data()));
            rs->close(&st);
            rs = nullptr;
            saida->release();
            saida = nullptr;
            entrada->release();
            entrada = nullptr;
            stmt->free(&st);
            stmt = nullptr;
            tra->commit(&st);
            tra = nullptr;
        } catch (const Firebird::FbException& e) {
            char texto[1024];
            master_->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
            Solta(rs, saida, entrada, stmt, tra);
            st.dispose();
            throw std::runtime_error(std::string("a lista bruta falhou: ") + texto);
        } catch (...) {
            Solta(rs, saida, entrada, stmt, tra);
            st.dispose();
            throw;
        }
        st.dispose();
        std::sort(notas.begin(), notas.end(), [](const NotaDaLista& a, const NotaDaLista& b) {
            return a.ordem.value_or(0) > b.ordem.value_or(0);
        });
        return notas;
    }

  private:
    // Where each column of the output message lies, and the types the reading below expects.
    class Campos {
      public:
        Campos(Firebird::ThrowStatusWrapper& st, Firebird::IMessageMetadata* m) {
            static const unsigned tipos[kColunas] = {SQL_LONG,    SQL_SHORT,      SQL_INT64, SQL_VARYING, SQL_VARYING,
                                                     SQL_TYPE_DATE, SQL_VARYING, SQL_INT64, SQL_INT64};
            if (m->getCount(&st) != kColunas) throw std::runtime_error("a lista bruta não tem as colunas esperadas");
            for (unsigned i = 0; i < kColunas; ++i) {
                if ((m->getType(&st, i) & ~1u) != tipos[i])
                    throw std::runtime_error(std::string("a coluna ") + m->getAlias(&st, i) +
                                             " da lista bruta tem outro tipo");
                dados_[i] = m->getOffset(&st, i);
                nulo_[i] = m->getNullOffset(&st, i);
            }
        }

        NotaDaLista Nota(const unsigned char* msg) const {
            static const char* const nomes[] = {"Rascunho", "Transmitindo", "Autorizada", "Rejeitada", "Cancelada"};
            NotaDaLista n;
            n.id = Le<std::int32_t>(msg, 0).value_or(0);
            n.situacao = Le<std::int16_t>(msg, 1);
            n.numeroDps = Le<std::int64_t>(msg, 2);
            n.numeroNfse = Texto(msg, 3);
            n.chave = Texto(msg, 4);
            n.data = Le<ISC_DATE>(msg, 5);
            std::optional<std::string> tomador = Texto(msg, 6);
            if (tomador && tomador->find_first_not_of(' ') != std::string::npos)
                n.tomador = std::move(*tomador);
            else
                n.tomador = "(sem tomador)";
            n.valorLiquido = Le<std::int64_t>(msg, 7);
            n.ordem = Le<std::int64_t>(msg, 8);
            n.status = n.situacao && *n.situacao >= 0 && *n.situacao <= 4 ? nomes[*n.situacao] : "-";
            return n;
        }

      private:
        static constexpr unsigned kColunas = 9;
        bool Nulo(const unsigned char* msg, unsigned i) const {
            short nulo;
            std::memcpy(&nulo, msg + nulo_[i], sizeof nulo);
            return nulo != 0;
        }
        template <class T>
        std::optional<T> Le(const unsigned char* msg, unsigned i) const {
            if (Nulo(msg, i)) return std::nullopt;
            T v;
            std::memcpy(&v, msg + dados_[i], sizeof v);
            return v;
        }
        std::optional<std::string> Texto(const unsigned char* msg, unsigned i) const {
            if (Nulo(msg, i)) return std::nullopt;
            std::uint16_t n;
            std::memcpy(&n, msg + dados_[i], sizeof n);
            return std::string(reinterpret_cast<const char*>(msg + dados_[i] + 2), n);
        }
        unsigned dados_[kColunas] = {}, nulo_[kColunas] = {};
    };

    static void PoeData(Firebird::ThrowStatusWrapper& st, Firebird::IMessageMetadata* m, unsigned i,
                        std::vector<unsigned char>& msg, ISC_DATE d) {
        if ((m->getType(&st, i) & ~1u) != SQL_TYPE_DATE)
            throw std::runtime_error("o parâmetro " + std::to_string(i) + " da lista bruta não é uma data");
        std::memcpy(msg.data() + m->getOffset(&st, i), &d, sizeof d);
        const short nulo = 0;
        std::memcpy(msg.data() + m->getNullOffset(&st, i), &nulo, sizeof nulo);
    }

    // What a failed call leaves open: the transaction rolled back (let go when the engine
    // cannot), the rest let go.
    void Solta(Firebird::IResultSet* rs, Firebird::IMessageMetadata* saida, Firebird::IMessageMetadata* entrada,
               Firebird::IStatement* stmt, Firebird::ITransaction* tra) {
        if (rs) rs->release();
        if (saida) saida->release();
        if (entrada) entrada->release();
        if (stmt) stmt->release();
        if (!tra) return;
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        try {
            tra->rollback(&st);
        } catch (const Firebird::FbException&) {
            tra->release();
        }
        st.dispose();
    }
};

// Throws unless both sides read the month's notes, the same IDs with the same state's name in
// the same order.
void ConfereLista(const TKovrTabela& t, const std::vector<NotaDaLista>& notas) {
    const std::size_t esperadas = static_cast<std::size_t>(bench_foundation::kNotasNoMes);
    if (t.RecordCount() != esperadas)
        throw std::runtime_error("a lista do mês tem " + std::to_string(t.RecordCount()) + " notas");
    if (notas.size() != esperadas)
        throw std::runtime_error("a lista bruta do mês tem " + std::to_string(notas.size()) + " notas");
    const int id = t.IndiceColuna("ID"), status = t.IndiceColuna("STATUS");
    if (id < 0 || status < 0) throw std::runtime_error("a lista do mês não tem as colunas ID e STATUS");
    for (std::size_t i = 0; i < esperadas; ++i) {
        const auto& linha = t.Linhas[i];
        if (linha[static_cast<std::size_t>(id)].AsInt64() != notas[i].id ||
            linha[static_cast<std::size_t>(status)].AsString() != notas[i].status)
            throw std::runtime_error("as duas listas diferem na linha " + std::to_string(i) + ": nota " +
                                     linha[static_cast<std::size_t>(id)].AsString() + " (" +
                                     linha[static_cast<std::size_t>(status)].AsString() + ") e nota " +
                                     std::to_string(notas[i].id) + " (" + notas[i].status + ")");
    }
}

// With `aberto`, one more attachment of the program held open for the run, as another screen
// or thread of the program would hold.
std::unique_ptr<TKovrDB> OutroAnexo(bool aberto) {
    if (!aberto) return nullptr;
    auto db = std::make_unique<TKovrDB>();
    db->OpenSQL("SELECT 1 FROM RDB$DATABASE");
    db->Conexao().Commit();
    return db;
}

// The list of one month (4,247 notes out of 100,000, in date order) through the model, beside
// ListaBruta, in alternate order; the time is the model's. Per call the model makes a new
// database object, which takes over the process's idle attachment (after a ping) rather than
// attaching, starts a read-only transaction, prepares the same statement with the same
// parameters, fetches every row into its table of values, commits, frees the statement and
// leaves the attachment idle again; it then names each row's state, marks a note without a
// taker and sorts the rows by their place. The bare side does the same on its own held
// attachment. Both statements get the same plan, PLAN (NFSE INDEX (IDX_NFSE_ORDEM_LISTA)).
// What still differs: the program's layer (the settings read and the connection's DPB built
// anew, the file's identity checked by stat, the ping of the idle attachment, the ":NAME"
// parameters turned into markers, the input message rebuilt to the bound values' types,
// each value a tagged TKovrValor, the sort through a table of keys); the bare side reads the
// date as the engine's day number rather than converting it.
// With state.range(0) set, one more attachment of the program stays open during the run, as
// another screen or thread of the program would hold; the file stays open either way (the
// idle attachment and the bare side's own hold it), so the case only adds one attachment to
// the engine's.
void ListaDeUmMes(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta pasta;
        bench_foundation::InsereNotasEmOrdem(100000);
        const auto aberto = OutroAnexo(state.range(0) != 0);
        ListaBruta bruta(TKovrDB().Configuracao().LocalBancoCompleto);
        const TDateTime inicio = platform::EncodeDate(2026, 3, 1), fim = platform::EncodeDate(2026, 3, 31);
        const ISC_DATE inicioBruto = bruta.Data(2026, 3, 1), fimBruto = bruta.Data(2026, 3, 31);
        auto modelo = CriaNFSeModel();
        kovr_bench::Comparacao c;
        for (auto _ : state) {
            TKovrTabela t;
            std::vector<NotaDaLista> notas;
            const auto m =
                c.Rodada([&] { modelo->get(t, inicio, fim); }, [&] { notas = bruta.Le(inicioBruto, fimBruto); });
            state.SetIterationTime(m.ms / 1000);
            ConfereLista(t, notas);
        }
        state.counters["notas_no_mes"] = bench_foundation::kNotasNoMes;
        c.Relata(state, "modelo", "bruta", true);
    });
}
BENCHMARK(ListaDeUmMes)->Arg(0)->Arg(1)->Iterations(51)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare counterpart of one import, what a correct import of a national NFS-e file must do
// and nothing more, on one attachment of its own held for the run: the file read and parsed by
// libxml2 (no DTD, no network), its key taken from infNFSe's Id, its provider found to be this
// company, the leaves of the note and its line taken from the DPS inside (the reader's columns),
// then in one transaction the key looked up (a note is stored once), the note waiting for that
// DPS looked up (the file completes it rather than adding a second row), the municipality's
// name and state looked up, the note and its line inserted and committed; then the service's
// signature over infNFSe checked (the digest of its canonical form, the value under the
// certificate it carries, that certificate chained to the trusted authorities at the instant
// of dhProc), as the import says whether it was confirmed. Throws when the file has no key,
// is another company's, or the key or its DPS is already stored, as the program refuses or
// completes such a file.
class ImportacaoBruta : public bench_foundation::AnexoBruto {
  public:
    // The authorities the program trusts for the service's signatures: the system's, the data
    // folder's set and the environment's file (read once, whole, as a minimal client does).
    ImportacaoBruta(const std::string& banco, std::string empresa, const std::vector<std::string>& arquivos)
        : AnexoBruto(banco), empresa_(std::move(empresa)), autoridades_(X509_STORE_new()) {
        bool lidas = autoridades_ && X509_STORE_set_default_paths(autoridades_) == 1;
        for (const auto& a : arquivos)
            if (!a.empty()) lidas = lidas && X509_STORE_load_locations(autoridades_, a.c_str(), nullptr) == 1;
        if (!lidas) throw std::runtime_error("importação bruta: autoridades não lidas");
    }
    ~ImportacaoBruta() { X509_STORE_free(autoridades_); }

    // The key stored, and whether the service's signature was confirmed.
    std::pair<std::string, bool> Importa(const fs::path& arquivo) {
        const std::string texto = Le(arquivo);
        xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                                      XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (!doc || doc->intSubset || !xmlDocGetRootElement(doc)) {
            xmlFreeDoc(doc);
            throw std::runtime_error("importação bruta: o arquivo não é uma NFS-e legível: " + arquivo.string());
        }
        struct Libera {
            xmlDocPtr d;
            ~Libera() { xmlFreeDoc(d); }
        } libera{doc};
        xmlNodePtr raiz = xmlDocGetRootElement(doc);
        xmlNodePtr inf = Primeiro(raiz, "infNFSe"), dps = Primeiro(raiz, "infDPS");
        const std::string id = Atributo(inf, "Id");
        if (id.size() != 53 || id.rfind("NFS", 0) != 0)
            throw std::runtime_error("importação bruta: o arquivo não tem a chave: " + arquivo.string());
        Nota n;
        n.chave = id.substr(3);
        xmlNodePtr prest = Primeiro(dps, "prest"), serv = Primeiro(dps, "serv"), valores = Primeiro(dps, "valores"),
                   toma = Primeiro(dps, "toma");
        if (Documento(prest) != empresa_) throw std::runtime_error("importação bruta: a nota é de outra empresa");
        const std::string idDps = Atributo(dps, "Id");
        n.idDps = idDps.rfind("DPS", 0) == 0 ? idDps.substr(0, 45) : "";
        n.serie = std::atoi(Campo(dps, "serie").c_str());
        n.numeroDps = std::atoll(Campo(dps, "nDPS").c_str());
        n.numeroNfse = Campo(raiz, "nNFSe");
        n.emissao = Campo(dps, "dhEmi");
        n.processada = Campo(raiz, "dhProc");
        n.competencia = Campo(dps, "dCompet");
        n.ctribNac = Campo(serv, "cTribNac");
        n.ctribMun = Campo(serv, "cTribMun");
        n.cnbs = Campo(serv, "cNBS");
        n.valor = Campo(valores, "vServ");
        n.desconto = Campo(valores, "vDescIncond");
        n.aliquota = Campo(valores, "pAliq");
        if (n.aliquota.empty()) n.aliquota = Campo(Primeiro(inf, "valores"), "pAliqAplic");
        n.issRetido = Campo(valores, "tpRetISSQN") != "1";
        n.municipio = std::atoi(Campo(serv, "cLocPrestacao").c_str());
        n.tomadorDoc = Documento(toma);
        n.tomadorNome = Campo(toma, "xNome");
        n.producao = Campo(dps, "tpAmb") == "1";
        n.descricao = Campo(serv, "xDescServ");

        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = att_->startTransaction(&st, 0, nullptr);
        try {
            if (Conta(st, tra, "SELECT COUNT(*) FROM NFSE WHERE CHAVE = ?", {n.chave}) > 0)
                throw std::runtime_error("importação bruta: a nota já está cadastrada");
            if (Conta(st, tra,
                      "SELECT COUNT(*) FROM (SELECT FIRST 1 ID FROM NFSE WHERE ID_DPS = ? AND SITUACAO IN (0, 1, 3))",
                      {n.idDps}) > 0)
                throw std::runtime_error("importação bruta: uma nota aguarda esta DPS");
            std::string nome, uf;
            Municipio(st, tra, n.municipio, nome, uf);
            const std::int64_t nota = Insere(st, tra, n, nome, uf, texto);
            InsereItem(st, tra, nota, n);
            tra->commit(&st);
        } catch (...) {
            tra->rollback(&st);
            st.dispose();
            throw;
        }
        st.dispose();
        return {n.chave, AssinadaPelaSefin(doc, inf, Primeiro(raiz, "Signature"), n.processada)};
    }

  private:
    struct Nota {
        std::string chave, idDps, numeroNfse, emissao, processada, competencia, ctribNac, ctribMun, cnbs, valor,
            desconto, aliquota, tomadorDoc, tomadorNome, descricao;
        int serie = 0, municipio = 0;
        std::int64_t numeroDps = 0;
        bool issRetido = false, producao = false;
    };

    static bool Nome(xmlNodePtr n, const char* nome) {
        return n && n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0;
    }
    // The first element of that name below `no`, in document order.
    static xmlNodePtr Primeiro(xmlNodePtr no, const char* nome) {
        for (xmlNodePtr c = no ? no->children : nullptr; c; c = c->next) {
            if (c->type != XML_ELEMENT_NODE) continue;
            if (Nome(c, nome)) return c;
            if (xmlNodePtr r = Primeiro(c, nome)) return r;
        }
        return nullptr;
    }
    static std::string Conteudo(xmlNodePtr n) {
        if (!n) return {};
        xmlChar* c = xmlNodeGetContent(n);
        std::string t = c ? platform::Trim(reinterpret_cast<const char*>(c)) : std::string();
        xmlFree(c);
        return t;
    }
    static std::string Campo(xmlNodePtr no, const char* nome) { return Conteudo(Primeiro(no, nome)); }
    static std::string Documento(xmlNodePtr no) {
        std::string d = Campo(no, "CNPJ");
        return d.empty() ? Campo(no, "CPF") : d;
    }
    static std::string Atributo(xmlNodePtr n, const char* nome) {
        if (!n) return {};
        xmlChar* v = xmlGetNoNsProp(n, BAD_CAST nome);
        std::string t = v ? reinterpret_cast<const char*>(v) : "";
        xmlFree(v);
        return t;
    }

    // "aaaa-mm-ddThh:mm:ss..." as the engine's timestamp (the date alone for a date); false
    // when it is not one.
    bool DataHora(const std::string& t, ISC_TIMESTAMP& ts) const {
        if (t.size() < 10) return false;
        const unsigned ano = std::atoi(t.substr(0, 4).c_str()), mes = std::atoi(t.substr(5, 2).c_str()),
                       dia = std::atoi(t.substr(8, 2).c_str());
        if (ano == 0 || mes == 0 || dia == 0) return false;
        unsigned h = 0, m = 0, s = 0;
        if (t.size() >= 19) {
            h = std::atoi(t.substr(11, 2).c_str());
            m = std::atoi(t.substr(14, 2).c_str());
            s = std::atoi(t.substr(17, 2).c_str());
        }
        ts.timestamp_date = master_->getUtilInterface()->encodeDate(ano, mes, dia);
        ts.timestamp_time = master_->getUtilInterface()->encodeTime(h, m, s, 0);
        return true;
    }
    // A money text ("1234.5") in ten-thousandths.
    static std::int64_t Dinheiro(const std::string& t) {
        if (t.empty()) return 0;
        const auto p = t.find('.');
        std::string inteiro = t.substr(0, p), fracao = p == std::string::npos ? "" : t.substr(p + 1);
        fracao = (fracao + "0000").substr(0, 4);
        const std::int64_t v = std::atoll(inteiro.c_str()) * 10000 + std::atoll(fracao.c_str());
        return !inteiro.empty() && inteiro[0] == '-' ? -std::llabs(v) : v;
    }

    // A statement's parameters, by kind; each set as the statement's input types it.
    struct Valor {
        Valor(std::string t) : texto(std::move(t)), tipo(T::Texto) {}
        Valor(const char* t) : texto(t), tipo(T::Texto) {}
        static Valor Inteiro(std::int64_t i) {
            Valor v("");
            v.inteiro = i;
            v.tipo = T::Inteiro;
            return v;
        }
        static Valor Momento(const std::string& t) {
            Valor v(t);
            v.tipo = T::Momento;
            return v;
        }
        static Valor Nulo() {
            Valor v("");
            v.tipo = T::Nulo;
            return v;
        }
        static Valor Blob(const std::string& t) {
            Valor v(t);
            v.tipo = T::Blob;
            return v;
        }
        std::string texto;
        enum class T { Texto, Inteiro, Momento, Nulo, Blob } tipo;
        std::int64_t inteiro = 0;
    };

    std::vector<unsigned char> Mensagem(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra,
                                        Firebird::IMessageMetadata* m, const std::vector<Valor>& valores) {
        std::vector<unsigned char> msg(m->getMessageLength(&st) + 8);
        if (m->getCount(&st) != valores.size()) throw std::runtime_error("importação bruta: parâmetros do comando");
        for (unsigned i = 0; i < valores.size(); ++i) {
            const Valor& v = valores[i];
            unsigned char* d = msg.data() + m->getOffset(&st, i);
            short nulo = 0;
            const unsigned tipo = m->getType(&st, i) & ~1u;
            const int escala = m->getScale(&st, i);
            ISC_TIMESTAMP ts{};
            switch (v.tipo) {
                case Valor::T::Nulo:
                    nulo = -1;
                    break;
                case Valor::T::Momento:
                    if (!DataHora(v.texto, ts)) {
                        nulo = -1;
                    } else if (tipo == SQL_TYPE_DATE) {
                        std::memcpy(d, &ts.timestamp_date, sizeof ts.timestamp_date);
                    } else {
                        std::memcpy(d, &ts, sizeof ts);
                    }
                    break;
                case Valor::T::Blob: {
                    ISC_QUAD id;
                    Firebird::IBlob* blob = att_->createBlob(&st, tra, &id, 0, nullptr);
                    for (std::size_t p = 0; p < v.texto.size(); p += 32768)
                        blob->putSegment(&st, static_cast<unsigned>(std::min<std::size_t>(32768, v.texto.size() - p)),
                                         v.texto.data() + p);
                    blob->close(&st);
                    std::memcpy(d, &id, sizeof id);
                    break;
                }
                case Valor::T::Inteiro:
                case Valor::T::Texto:
                    if (tipo == SQL_VARYING) {
                        const std::uint16_t n = static_cast<std::uint16_t>(std::min<std::size_t>(v.texto.size(), m->getLength(&st, i)));
                        std::memcpy(d, &n, sizeof n);
                        std::memcpy(d + 2, v.texto.data(), n);
                    } else if (tipo == SQL_BOOLEAN) {
                        *d = v.inteiro != 0;
                    } else {
                        // An integer column, or a NUMERIC(15,4) given its money text.
                        const std::int64_t x = v.tipo == Valor::T::Texto && escala == -4 ? Dinheiro(v.texto) : v.inteiro;
                        if (tipo == SQL_SHORT) {
                            const auto y = static_cast<std::int16_t>(x);
                            std::memcpy(d, &y, sizeof y);
                        } else if (tipo == SQL_LONG) {
                            const auto y = static_cast<std::int32_t>(x);
                            std::memcpy(d, &y, sizeof y);
                        } else {
                            std::memcpy(d, &x, sizeof x);
                        }
                    }
                    break;
            }
            std::memcpy(msg.data() + m->getNullOffset(&st, i), &nulo, sizeof nulo);
        }
        return msg;
    }

    // Runs `sql` with its parameters; answers the first column (an integer) of its row, or 0.
    std::int64_t Conta(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const char* sql,
                       const std::vector<Valor>& valores, std::string* texto1 = nullptr, std::string* texto2 = nullptr) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql, SQL_DIALECT_V6,
                                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> in = Mensagem(st, tra, entrada, valores), out(saida->getMessageLength(&st));
        std::int64_t r = 0;
        if (saida->getCount(&st) > 0) {
            // A SELECT through a cursor; an INSERT ... RETURNING gives its row to execute.
            const bool cursor = stmt->getType(&st) == isc_info_sql_stmt_select;
            Firebird::IResultSet* rs = cursor ? stmt->openCursor(&st, tra, entrada, in.data(), saida, 0) : nullptr;
            if (!cursor) stmt->execute(&st, tra, entrada, in.data(), saida, out.data());
            if (!cursor || rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
                auto coluna = [&](unsigned i) -> std::string {
                    short nulo;
                    std::memcpy(&nulo, out.data() + saida->getNullOffset(&st, i), sizeof nulo);
                    if (nulo) return {};
                    const unsigned char* d = out.data() + saida->getOffset(&st, i);
                    if ((saida->getType(&st, i) & ~1u) == SQL_VARYING) {
                        std::uint16_t n;
                        std::memcpy(&n, d, sizeof n);
                        return std::string(reinterpret_cast<const char*>(d + 2), n);
                    }
                    std::int64_t x = 0;
                    if ((saida->getType(&st, i) & ~1u) == SQL_INT64)
                        std::memcpy(&x, d, sizeof x);
                    else {
                        std::int32_t y;
                        std::memcpy(&y, d, sizeof y);
                        x = y;
                    }
                    return std::to_string(x);
                };
                if (texto1) {
                    *texto1 = coluna(0);
                    if (texto2) *texto2 = coluna(1);
                } else {
                    r = std::atoll(coluna(0).c_str());
                }
            }
            if (rs) rs->close(&st);
        } else {
            stmt->execute(&st, tra, entrada, in.data(), nullptr, nullptr);
        }
        saida->release();
        entrada->release();
        stmt->free(&st);
        return r;
    }

    void Municipio(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, int codigo, std::string& nome,
                   std::string& uf) {
        Conta(st, tra, "SELECT NOME, UF FROM MUNICIPIOS WHERE CODIGO = ?", {Valor::Inteiro(codigo)}, &nome, &uf);
    }

    std::int64_t Insere(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const Nota& n,
                        const std::string& nome, const std::string& uf, const std::string& xml) {
        std::string id;
        Conta(st, tra,
              "INSERT INTO NFSE (SERIE_DPS, NUMERO_DPS, ID_DPS, DATA_EMISSAO, COMPETENCIA, TOMADOR_DOC, TOMADOR_NOME, "
              "CTRIB_NAC, CTRIB_MUN, CNBS, DISCRIMINACAO, VALOR_SERVICO, DESCONTO_INCOND, ALIQUOTA, ISS_RETIDO, "
              "COD_MUNIC_PREST, MUNIC_PREST, UF_PREST, SITUACAO, CHAVE, NUMERO_NFSE, DATA_AUTORIZACAO, PRODUCAO, XML, "
              "DATA_CADASTRO, HORA_CADASTRO) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 2, ?, ?, ?, "
              "?, ?, CURRENT_DATE, CURRENT_TIME) RETURNING ID",
              {Valor::Inteiro(n.serie), Valor::Inteiro(n.numeroDps), n.idDps, Valor::Momento(n.emissao),
               Valor::Momento(n.competencia), n.tomadorDoc, n.tomadorNome.substr(0, 150), n.ctribNac, n.ctribMun, n.cnbs,
               n.descricao.size() > 150 ? n.descricao.substr(0, 2000) : std::string(), n.valor, n.desconto,
               n.aliquota, Valor::Inteiro(n.issRetido), Valor::Inteiro(n.municipio), nome, uf, n.chave, n.numeroNfse,
               Valor::Momento(n.processada), Valor::Inteiro(n.producao), Valor::Blob(xml)},
              &id);
        if (id.empty()) throw std::runtime_error("importação bruta: a nota não foi gravada");
        return std::atoll(id.c_str());
    }

    void InsereItem(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, std::int64_t nota, const Nota& n) {
        Conta(st, tra,
              "INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, CTRIB_NAC, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ) VALUES (?, "
              "?, ?, 1, ?, ?, ?)",
              {Valor::Inteiro(nota), n.descricao.size() > 150 ? std::string("SERVICO") : n.descricao.substr(0, 500),
               n.ctribNac, n.valor, n.desconto, std::to_string(static_cast<double>(Dinheiro(n.valor) - Dinheiro(n.desconto)) / 10000)});
    }

    // The Base64 of a signature's element, its line breaks and blanks left out.
    static std::string DeBase64(std::string t) {
        t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\n' || c == '\r' || c == ' ' || c == '\t'; }),
                t.end());
        return bruta::DeBase64(t);
    }

    // Whether the certificate names the national service: a DNS name of nfse.gov.br or under it.
    static bool DoServicoNacional(X509* certificado) {
        auto* nomes = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(certificado, NID_subject_alt_name, nullptr, nullptr));
        bool servico = false;
        const std::string dominio = "nfse.gov.br";
        for (int i = 0; nomes && i < sk_GENERAL_NAME_num(nomes) && !servico; ++i) {
            const GENERAL_NAME* g = sk_GENERAL_NAME_value(nomes, i);
            if (g->type != GEN_DNS) continue;
            std::string nome(reinterpret_cast<const char*>(ASN1_STRING_get0_data(g->d.dNSName)),
                             static_cast<std::size_t>(ASN1_STRING_length(g->d.dNSName)));
            for (auto& c : nome) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            servico = nome == dominio ||
                      (nome.size() > dominio.size() + 1 && nome.compare(nome.size() - dominio.size() - 1, std::string::npos, "." + dominio) == 0);
        }
        GENERAL_NAMES_free(nomes);
        return servico;
    }

    // The service's signature over infNFSe: digest, value, the signer the national service, and
    // its certificate chained to the trusted authorities at the instant of processing.
    bool AssinadaPelaSefin(xmlDocPtr doc, xmlNodePtr inf, xmlNodePtr assinatura, const std::string& processada) {
        if (!inf || !assinatura) return false;
        try {
            xmlNodePtr info = Primeiro(assinatura, "SignedInfo"), ref = Primeiro(info, "Reference");
            if (!ref || Atributo(ref, "URI") != "#" + Atributo(inf, "Id")) return false;
            if (bruta::Base64(bruta::Resumo(bruta::Canonico(doc, inf), bruta::Algoritmo(Primeiro(ref, "DigestMethod")))) !=
                Campo(ref, "DigestValue"))
                return false;
            const std::string der = DeBase64(Campo(assinatura, "X509Certificate"));
            const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
            bruta::Posse<X509, X509_free> certificado(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
            if (!certificado) return false;
            const std::string valor = DeBase64(Campo(assinatura, "SignatureValue")),
                              assinado = bruta::Canonico(doc, info);
            bruta::Posse<EVP_MD_CTX, EVP_MD_CTX_free> ctx(EVP_MD_CTX_new());
            if (!ctx ||
                EVP_DigestVerifyInit(ctx.get(), nullptr, bruta::Algoritmo(Primeiro(info, "SignatureMethod")), nullptr,
                                     X509_get0_pubkey(certificado.get())) != 1 ||
                EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(valor.data()), valor.size(),
                                 reinterpret_cast<const unsigned char*>(assinado.data()), assinado.size()) != 1)
                return false;
            if (!DoServicoNacional(certificado.get())) return false;
            bruta::Posse<X509_STORE_CTX, X509_STORE_CTX_free> cadeia(X509_STORE_CTX_new());
            if (!cadeia || X509_STORE_CTX_init(cadeia.get(), autoridades_, certificado.get(), nullptr) != 1) return false;
            ISC_TIMESTAMP ts{};
            if (DataHora(processada, ts)) {
                unsigned ano, mes, dia, h, m, s, f;
                master_->getUtilInterface()->decodeDate(ts.timestamp_date, &ano, &mes, &dia);
                master_->getUtilInterface()->decodeTime(ts.timestamp_time, &h, &m, &s, &f);
                std::tm t{};
                t.tm_year = static_cast<int>(ano) - 1900;
                t.tm_mon = static_cast<int>(mes) - 1;
                t.tm_mday = static_cast<int>(dia);
                t.tm_hour = static_cast<int>(h);
                t.tm_min = static_cast<int>(m);
                t.tm_sec = static_cast<int>(s);
                X509_STORE_CTX_set_time(cadeia.get(), 0, timegm(&t));
            }
            return X509_verify_cert(cadeia.get()) == 1;
        } catch (const std::exception&) {
            return false;  // an algorithm or a text it cannot read: not confirmed
        }
    }

    std::string empresa_;
    X509_STORE* autoridades_;
};

// The sample the import reads: a real national NFS-e signed by the national service, its
// signature intact and its chain an ICP-Brasil one the program's set of authorities holds (the
// whole check runs and confirms it: digest, value, signer and chain), chosen by name so that a
// new sample in the folder never changes it.
const char* const kAmostraImportada = "nfse-1.01-rio-producao-sefin-assinada.xml";

// Removes the note of that key and its lines (outside the time: both sides import the same file).
void Remove(const std::string& chave) {
    TKovrDB db;
    db.ExecuteSQL("DELETE FROM NFSE WHERE CHAVE = '" + chave + "'", true);
}

// One national NFS-e file imported through the model with the national tools registered (read,
// parsed, its provider checked, the key and the DPS looked up, the note and its line inserted,
// committed, the service's signature checked), beside the bare import of the same file, in
// alternate order, one import per round for each side; the note is removed after each (not
// timed), so that both import the very file, its signature intact. The time is the model's.
// Each round checks that the model imported the file, and that both sides confirmed the
// service's signature ("assinatura_conferida" is 1 when it was confirmed); an import that fails
// stops the benchmark with its message. With state.range(0) set, another attachment holds the
// database open.
void ImportaArquivo(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta pasta;
        const fs::path amostra = fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / kAmostraImportada;
        const std::string texto = fs::exists(amostra) ? Le(amostra) : std::string();
        const std::size_t id = texto.find("Id=\"NFS"), prest = texto.find("<prest>");
        if (id == std::string::npos || prest == std::string::npos || !ErroDeXml(texto).empty())
            throw std::runtime_error("a amostra " + amostra.string() + " não é uma NFS-e nacional legível");
        const std::string chave = texto.substr(id + 7, 50);
        // The provider is this company, by its CNPJ or its CPF.
        const bool cnpj = texto.compare(prest + 7, 6, "<CNPJ>") == 0;
        const std::string documento = texto.substr(prest + (cnpj ? 13 : 12), cnpj ? 14 : 11);
        if (cnpj)
            Config->SetCNPJ(documento);
        else
            Config->SetCPF(documento);
        const auto aberto = OutroAnexo(state.range(0) != 0);
        // The program's own set of the service's authorities, as its start installs it.
        if (!TKovrApi::InstalaAutoridadesPadrao() && !fs::exists(ArquivoAutoridadesNFSe()))
            throw std::runtime_error("o conjunto de autoridades do programa não foi instalado");
        ImportacaoBruta bruta(TKovrDB().Configuracao().LocalBancoCompleto, documento,
                              {ArquivoAutoridadesNFSe(), workflow::ServicosExternos().ArquivoCA});
        auto modelo = CriaNFSeImportModel();
        kovr_bench::Comparacao c;
        bool conferida = false;
        std::string mensagem;
        for (auto _ : state) {
            TRetornoImportNFSe r;
            std::pair<std::string, bool> b;
            auto programa = [&] {
                const auto m = kovr_bench::Mede([&] { modelo->ImportarArquivo(amostra.string(), r); });
                if (!r.Sucesso) throw std::runtime_error("a importação de " + amostra.string() + " falhou: " + r.Mensagem);
                Remove(chave);
                return m;
            };
            auto bruto = [&] {
                const auto m = kovr_bench::Mede([&] { b = bruta.Importa(amostra); });
                if (b.first != chave) throw std::runtime_error("a importação bruta gravou outra chave");
                Remove(chave);
                return m;
            };
            kovr_bench::Medida p, q;
            if (c.ProgramaPrimeiro()) {
                p = programa();
                q = bruto();
            } else {
                q = bruto();
                p = programa();
            }
            c.Junta(p, q);
            state.SetIterationTime(p.ms / 1000);
            conferida = r.Mensagem.find("Assinatura da Sefin conferida.") != std::string::npos;
            mensagem = r.Mensagem;
            if (conferida != b.second)
                throw std::runtime_error("os dois lados divergem sobre a assinatura da Sefin: " + r.Mensagem);
            // The whole check ran only when it confirmed the signature.
            if (!conferida) throw std::runtime_error("a assinatura da Sefin não foi conferida: " + r.Mensagem);
        }
        state.counters["assinatura_conferida"] = conferida ? 1 : 0;
        state.SetLabel(mensagem);  // what the import said of the signature
        c.Relata(state, "importacao", "bruta", true);
    });
}
BENCHMARK(ImportaArquivo)->Arg(0)->Arg(1)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
