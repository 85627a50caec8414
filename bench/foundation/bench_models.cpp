// The list of one month of notes out of 100,000, and the import of national NFS-e files (time
// per file) beside a bare import of the same file (libxml2 and the Firebird API on a held
// attachment), on a real Firebird file in a temporary data folder. The accountant's package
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
#include <cstring>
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

void ListaDeUmMes(benchmark::State& state) {
    Pasta pasta;
    bench_foundation::InsereNotasEmOrdem(100000);
    // With state.range(0) set, one more attachment stays open during the run, as another
    // screen or thread of the program would hold; the engine then keeps the file open
    // and its page cache warm between the model's own short-lived attachments.
    std::unique_ptr<TKovrDB> aberto;
    if (state.range(0)) {
        aberto = std::make_unique<TKovrDB>();
        aberto->OpenSQL("SELECT 1 FROM RDB$DATABASE");
        aberto->Conexao().Commit();
    }
    auto modelo = CriaNFSeModel();
    std::size_t linhas = 0;
    for (auto _ : state) {
        TKovrTabela t;
        modelo->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 31));
        linhas = t.RecordCount();
        benchmark::DoNotOptimize(linhas);
        if (linhas != static_cast<std::size_t>(bench_foundation::kNotasNoMes)) {
            state.SkipWithError(("a lista do mês tem " + std::to_string(linhas) + " notas").c_str());
            break;
        }
    }
    state.counters["notas_no_mes"] = static_cast<double>(linhas);
}
BENCHMARK(ListaDeUmMes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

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
        std::unique_ptr<TKovrDB> aberto;
        if (state.range(0)) {
            aberto = std::make_unique<TKovrDB>();
            aberto->OpenSQL("SELECT 1 FROM RDB$DATABASE");
            aberto->Conexao().Commit();
        }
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
