// The list of one month of notes out of 100,000, the import of 1,000 national NFS-e files
// (time per file), and the accountant's package of the month of 4,247 notes in a table of
// 10,000, 30,000 and 100,000 notes beside a bare counterpart (the same rows read by the
// Firebird API on a held attachment and their XML files written), on a real Firebird file in
// a temporary data folder.
// Run with ASAN_OPTIONS=detect_leaks=0 under the sanitizers (the engine is loaded).
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <vector>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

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
    }
    state.counters["notas_no_mes"] = static_cast<double>(linhas);
}
BENCHMARK(ListaDeUmMes)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void ImportaArquivo(benchmark::State& state) {
    Pasta pasta;
    fs::path amostra;
    for (const auto& f : fs::directory_iterator(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional")) {
        std::string t = Le(f.path());
        if (t.find("<infNFSe") != std::string::npos && t.find("<CPF>") != std::string::npos && ErroDeXml(t).empty())
            amostra = f.path();
    }
    std::string texto = Le(amostra);
    std::string chave = texto.substr(texto.find("Id=\"NFS") + 7, 50);
    std::string cpf = texto.substr(texto.find("<CPF>") + 5, 11);
    Config->SetCPF(cpf);
    fs::path dir = pasta.caminho / "arquivos";
    fs::create_directories(dir);
    const int n = static_cast<int>(state.max_iterations);
    for (int i = 0; i < n; ++i) {
        std::string k = chave.substr(0, 41) + platform::Poem_Zeros(static_cast<std::int64_t>(i), 9);
        std::ofstream(dir / (std::to_string(i) + ".xml"), std::ios::binary) << platform::ReplaceAll(texto, chave, k);
    }
    std::unique_ptr<TKovrDB> aberto;
    if (state.range(0)) {
        aberto = std::make_unique<TKovrDB>();
        aberto->OpenSQL("SELECT 1 FROM RDB$DATABASE");
        aberto->Conexao().Commit();
    }
    auto modelo = CriaNFSeImportModel();
    int i = 0, falhas = 0;
    for (auto _ : state) {
        TRetornoImportNFSe r;
        if (!modelo->ImportarArquivo((dir / (std::to_string(i++) + ".xml")).string(), r)) ++falhas;
    }
    state.counters["falhas"] = falhas;
}
BENCHMARK(ImportaArquivo)->Arg(0)->Arg(1)->Iterations(1000)->Unit(benchmark::kMillisecond);

// The bare counterpart of the accountant's package: one attachment of its own, held for the
// run; each call starts a read-only transaction, prepares the month's statement (the same
// columns, by the same range of the emission), fetches every row, reads each XML and writes
// it to the folder as <key>-nfse.xml. Answers the notes read.
class PacoteBruto : public bench_foundation::AnexoBruto {
  public:
    explicit PacoteBruto(const std::string& banco) : AnexoBruto(banco) {}

    std::size_t Grava(const fs::path& pasta, platform::TDateTime inicio, platform::TDateTime fim) {
        static const char* sql =
            "SELECT ID, NUMERO_NFSE, SERIE_DPS, COALESCE(NUMERO_DPS, 0) AS NUMERO_DPS, CHAVE, SITUACAO, DATA_EMISSAO, "
            "TOMADOR_NOME, TOMADOR_DOC, CTRIB_NAC, MUNIC_PREST, UF_PREST, COALESCE(VALOR_SERVICO, 0) AS "
            "VALOR_SERVICO, COALESCE(DESCONTO_INCOND, 0) AS DESCONTO_INCOND, XML, XML_EVENTO FROM NFSE WHERE "
            "SITUACAO IN (2, 4) AND DATA_EMISSAO >= ? AND DATA_EMISSAO < ? ORDER BY DATA_EMISSAO, ID";
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed,
                                            isc_tpb_rec_version, isc_tpb_nowait};
        Firebird::ITransaction* tra = att_->startTransaction(&st, sizeof tpb, tpb);
        Firebird::IStatement* stmt =
            att_->prepare(&st, tra, 0, sql, SQL_DIALECT_V6, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* entrada = stmt->getInputMetadata(&st);
        std::vector<unsigned char> in(entrada->getMessageLength(&st));
        const platform::TDateTime limites[2] = {inicio, fim};
        for (unsigned i = 0; i < 2; ++i) {
            ISC_TIMESTAMP ts{platform::ToIscDate(limites[i]), platform::ToIscTime(limites[i])};
            std::memcpy(in.data() + entrada->getOffset(&st, i), &ts, sizeof ts);
        }
        Firebird::IMessageMetadata* saida = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> out(saida->getMessageLength(&st));
        const unsigned chave = 4, xml = 14;
        const unsigned offChave = saida->getOffset(&st, chave), nulChave = saida->getNullOffset(&st, chave);
        const unsigned offXml = saida->getOffset(&st, xml), nulXml = saida->getNullOffset(&st, xml);
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        std::size_t linhas = 0;
        std::string texto;
        std::vector<char> segmento(32768);
        while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
            ++linhas;
            if (*reinterpret_cast<short*>(out.data() + nulChave) || *reinterpret_cast<short*>(out.data() + nulXml))
                continue;
            std::uint16_t n = 0;
            std::memcpy(&n, out.data() + offChave, sizeof n);
            const std::string nome(reinterpret_cast<const char*>(out.data() + offChave + 2), n);
            ISC_QUAD id;
            std::memcpy(&id, out.data() + offXml, sizeof id);
            Firebird::IBlob* blob = att_->openBlob(&st, tra, &id, 0, nullptr);
            texto.clear();
            for (;;) {
                unsigned lido = 0;
                const int r = blob->getSegment(&st, static_cast<unsigned>(segmento.size()), segmento.data(), &lido);
                if (r == Firebird::IStatus::RESULT_NO_DATA) break;
                texto.append(segmento.data(), lido);
            }
            blob->close(&st);
            std::ofstream(pasta / (nome + "-nfse.xml"), std::ios::binary | std::ios::trunc) << texto;
        }
        rs->close(&st);
        saida->release();
        entrada->release();
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
        return linhas;
    }
};

// The accountant's package of March 2026 (4,247 notes, each with its key and a 1.5 KB XML)
// in a table of state.range(0) notes: the model's run (the benchmark's time) beside the bare
// counterpart's, both on the month's files; "ratio" is the first over the second.
void PacoteDoMes(benchmark::State& state) {
    Pasta pasta;
    const int total = static_cast<int>(state.range(0));
    bench_foundation::InsereNotasEmOrdem(total);
    {
        TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET CHAVE = LPAD(ID, 50, '0'), NUMERO_NFSE = ID, XML = '<NFSe><infNFSe>" +
                          std::string(1500, 'x') + "</infNFSe></NFSe>' WHERE DATA_EMISSAO >= '2026-03-01'",
                      true);
    }
    // Another attachment holds the file open, as the running program does.
    TKovrDB aberto;
    aberto.OpenSQL("SELECT 1 FROM RDB$DATABASE");
    aberto.Conexao().Commit();
    PacoteBruto bruto(aberto.Configuracao().LocalBancoCompleto);
    const fs::path doModelo = pasta.caminho / "modelo", doBruto = pasta.caminho / "bruto";
    fs::create_directories(doModelo);
    fs::create_directories(doBruto);
    auto modelo = CriaNFSeContabilidadeModel();
    using Relogio = std::chrono::steady_clock;
    double somaModelo = 0, somaBruto = 0;
    int notas = 0;
    std::size_t lidas = 0;
    for (auto _ : state) {
        std::vector<std::string> linhas;
        int semXml = 0;
        const auto t0 = Relogio::now();
        notas = modelo->gravaArquivos(doModelo.string(), &linhas, platform::EncodeDate(2026, 3, 15), semXml);
        const auto t1 = Relogio::now();
        lidas = bruto.Grava(doBruto, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 4, 1));
        const auto t2 = Relogio::now();
        const double m = std::chrono::duration<double>(t1 - t0).count(), b = std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(m);
        somaModelo += m;
        somaBruto += b;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["notas_no_mes"] = notas;
    state.counters["linhas_brutas"] = static_cast<double>(lidas);
    state.counters["modelo_ms"] = somaModelo / n * 1000;
    state.counters["bruta_ms"] = somaBruto / n * 1000;
    state.counters["ratio"] = somaBruto > 0 ? somaModelo / somaBruto : 0;
}
BENCHMARK(PacoteDoMes)->Arg(10000)->Arg(30000)->Arg(100000)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
