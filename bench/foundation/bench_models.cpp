// The list of one month of notes out of 100,000 beside a bare list of the same rows (the
// Firebird API on a held attachment), and the import of national NFS-e files (time per file)
// beside a bare import of the same file (libxml2 and the Firebird API on a held attachment),
// on a real Firebird file in a temporary data folder. The accountant's package
// of the month is measured in bench/workflow (bench_pacote), with its CSV and ZIP.
// Run with ASAN_OPTIONS=detect_leaks=0 under the sanitizers (the engine is loaded).
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "bench/comum/lados.h"
#include "bench/foundation/notas_bench.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse_import.h"
#include "platform/DateTime.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

using namespace foundation;
namespace fs = std::filesystem;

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

// The bare counterpart of one import: one attachment of its own, held for the run; each file
// read, parsed by libxml2, its key taken from infNFSe's Id, looked up, the note inserted with
// its key and XML in one transaction and committed. Throws when the file has no key or the
// key is already stored, as the program refuses such a file.
class ImportacaoBruta : public bench_foundation::AnexoBruto {
  public:
    explicit ImportacaoBruta(const std::string& banco) : AnexoBruto(banco) {}

    void Importa(const fs::path& arquivo) {
        const std::string texto = Le(arquivo);
        xmlDocPtr doc = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr, XML_PARSE_NONET);
        if (!doc) throw std::runtime_error("importação bruta: o arquivo não é XML: " + arquivo.string());
        const std::string chave = ChaveDe(xmlDocGetRootElement(doc));
        xmlFreeDoc(doc);
        if (chave.size() != 50) throw std::runtime_error("importação bruta: o arquivo não tem a chave: " + arquivo.string());

        Firebird::ThrowStatusWrapper st(master_->getStatus());
        Firebird::ITransaction* tra = att_->startTransaction(&st, 0, nullptr);
        try {
            if (Existe(st, tra, chave)) throw std::runtime_error("importação bruta: a nota já está cadastrada");
            Insere(st, tra, chave, texto);
            tra->commit(&st);
        } catch (...) {
            tra->rollback(&st);
            st.dispose();
            throw;
        }
        st.dispose();
    }

  private:
    // The key of the first infNFSe under `n` (its Id without "NFS").
    static std::string ChaveDe(xmlNodePtr n) {
        for (; n; n = n->next) {
            if (n->type != XML_ELEMENT_NODE) continue;
            if (xmlStrcmp(n->name, BAD_CAST "infNFSe") == 0) {
                std::string chave;
                if (xmlChar* id = xmlGetProp(n, BAD_CAST "Id")) {
                    chave = reinterpret_cast<const char*>(id);
                    xmlFree(id);
                }
                return chave.rfind("NFS", 0) == 0 ? chave.substr(3) : std::string();
            }
            std::string chave = ChaveDe(n->children);
            if (!chave.empty()) return chave;
        }
        return {};
    }

    // Parameter `i` of message `msg` set to `texto` (a VARCHAR).
    static void PoeTexto(Firebird::ThrowStatusWrapper& st, Firebird::IMessageMetadata* m, unsigned i,
                         std::vector<unsigned char>& msg, const std::string& texto) {
        const std::uint16_t n = static_cast<std::uint16_t>(texto.size());
        std::memcpy(msg.data() + m->getOffset(&st, i), &n, sizeof n);
        std::memcpy(msg.data() + m->getOffset(&st, i) + 2, texto.data(), n);
        *reinterpret_cast<short*>(msg.data() + m->getNullOffset(&st, i)) = 0;
    }

    bool Existe(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const std::string& chave) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, "SELECT ID FROM NFSE WHERE CHAVE = ?", SQL_DIALECT_V6,
                                                   Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> in(entrada->getMessageLength(&st)), out(saida->getMessageLength(&st));
        PoeTexto(st, entrada, 0, in, chave);
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        const bool existe = rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK;
        rs->close(&st);
        saida->release();
        entrada->release();
        stmt->free(&st);
        return existe;
    }

    void Insere(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const std::string& chave,
                const std::string& xml) {
        Firebird::IStatement* stmt =
            att_->prepare(&st, tra, 0, "INSERT INTO NFSE (SITUACAO, CHAVE, XML) VALUES (2, ?, ?)", SQL_DIALECT_V6,
                          Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        std::vector<unsigned char> in(entrada->getMessageLength(&st));
        PoeTexto(st, entrada, 0, in, chave);
        ISC_QUAD id;
        Firebird::IBlob* blob = att_->createBlob(&st, tra, &id, 0, nullptr);
        for (std::size_t i = 0; i < xml.size(); i += 32768) {
            const std::size_t n = std::min<std::size_t>(32768, xml.size() - i);
            blob->putSegment(&st, static_cast<unsigned>(n), xml.data() + i);
        }
        blob->close(&st);
        std::memcpy(in.data() + entrada->getOffset(&st, 1), &id, sizeof id);
        *reinterpret_cast<short*>(in.data() + entrada->getNullOffset(&st, 1)) = 0;
        stmt->execute(&st, tra, entrada, in.data(), nullptr, nullptr);
        entrada->release();
        stmt->free(&st);
    }
};

// The sample the import reads: a national NFS-e of a provider with a CPF and a key of 50
// characters, chosen by name so that a new sample in the folder never changes it.
const char* const kAmostraImportada = "nfse-1.00-prestador-cpf-signed.xml";

// One national NFS-e file imported through the model (read, parsed, the key looked up, the
// note and its lines inserted, committed), beside the bare import of a copy with a key of its
// own, in alternate order, one file per round for each side; the time is the model's.
// Every copy of the sample has a key of its own; an import that fails stops the benchmark
// with its message. With state.range(0) set, another attachment holds the database open.
void ImportaArquivo(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta pasta;
        const fs::path amostra = fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / kAmostraImportada;
        const std::string texto = fs::exists(amostra) ? Le(amostra) : std::string();
        const std::size_t id = texto.find("Id=\"NFS"), cpf = texto.find("<CPF>");
        if (id == std::string::npos || cpf == std::string::npos || !ErroDeXml(texto).empty())
            throw std::runtime_error("a amostra " + amostra.string() + " não é uma NFS-e nacional legível");
        const std::string chave = texto.substr(id + 7, 50);
        Config->SetCPF(texto.substr(cpf + 5, 11));
        // Copies with keys of their own: the program's end in "1<number>", the bare side's in
        // "2<number>".
        const fs::path dir = pasta.caminho / "arquivos";
        fs::create_directories(dir);
        auto copia = [&](char lado, int i) {
            const std::string k = chave.substr(0, 40) + lado + platform::Poem_Zeros(static_cast<std::int64_t>(i), 9);
            const fs::path arquivo = dir / (std::string(1, lado) + "-" + std::to_string(i) + ".xml");
            std::ofstream(arquivo, std::ios::binary) << platform::ReplaceAll(texto, chave, k);
            return arquivo;
        };
        std::vector<fs::path> doPrograma, doBruto;
        for (int i = 0; i < static_cast<int>(state.max_iterations); ++i) {
            doPrograma.push_back(copia('1', i));
            doBruto.push_back(copia('2', i));
        }
        const auto aberto = OutroAnexo(state.range(0) != 0);
        ImportacaoBruta bruta(TKovrDB().Configuracao().LocalBancoCompleto);
        auto modelo = CriaNFSeImportModel();
        kovr_bench::Comparacao c;
        std::size_t i = 0;
        for (auto _ : state) {
            const auto m = c.Rodada(
                [&] {
                    TRetornoImportNFSe r;
                    if (!modelo->ImportarArquivo(doPrograma[i].string(), r) || !r.Sucesso)
                        throw std::runtime_error("a importação de " + doPrograma[i].string() + " falhou: " + r.Mensagem);
                },
                [&] { bruta.Importa(doBruto[i]); });
            state.SetIterationTime(m.ms / 1000);
            ++i;
        }
        TKovrDB db;
        db.OpenSQL("SELECT COUNT(*) AS N FROM NFSE");
        const std::int64_t gravadas = db.Query().FieldByName("N").AsInt64();
        db.Conexao().Commit();
        if (gravadas != static_cast<std::int64_t>(2 * i))
            throw std::runtime_error("a tabela tem " + std::to_string(gravadas) + " notas, e não " +
                                     std::to_string(2 * i));
        c.Relata(state, "importacao", "bruta", true);
    });
}
BENCHMARK(ImportaArquivo)->Arg(0)->Arg(1)->Iterations(500)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
