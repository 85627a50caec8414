// The accountant's package of March 2026 (4,247 notes, each with its key and a 1.5 KB XML) in
// a table of 10,000, 30,000 and 100,000 notes: the program's package (the month's XML files,
// the CSV report, the ZIP of them, MontaPacoteContabilidade) beside a bare one that does the
// same work (the same rows read by the Firebird API on an attachment held for the run, each XML
// written as <key>-nfse.xml, a CSV line per note with the same columns, the CSV written through
// a temporary file flushed to the disk as the program writes it, every file of the folder
// packed by libzip with deflate). The sides alternate which goes first, and
// each round writes into fresh folders of its own (rewriting a folder's files makes the file
// system flush the replaced ones, a cost that would fall on one side). The time is the
// program's; min and median of both sides and their ratios are counters.
#include <benchmark/benchmark.h>
#include <firebird/Interface.h>
#include <ibase.h>
#include <fcntl.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench/comum/lados.h"
#include "bench/foundation/notas_bench.h"
#include "empresa_teste.h"
#include "foundation/KovrDB.h"
#include "foundation/model_nfse_contabilidade.h"
#include "platform/DateTime.h"
#include "workflow/controller_nfse.h"

extern "C" int __lsan_is_turned_off() { return 1; }  // the embedded engine's exit handlers

namespace {

namespace fs = std::filesystem;

// A data folder with the company's database, made the working folder, removed at the end.
struct Pasta {
    fs::path caminho;
    fs::path anterior = fs::current_path();
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-pacote-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        caminho = modelo;
        fs::current_path(caminho);
        empresa_teste::PreparaEmpresa(WORKFLOW_PKI_DIR);
    }
    ~Pasta() {
        foundation::Config.reset();
        fs::current_path(anterior);
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
};

// The bare package: one attachment of its own, held for the run; each call starts a read-only
// transaction, prepares the month's statement (the program's columns and range), fetches every
// row, writes each XML to the folder as <key>-nfse.xml and a CSV line of the row's columns,
// then the CSV, then packs every file of the folder in name order. Answers the notes read.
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
        const unsigned colunas = saida->getCount(&st);
        const unsigned chave = 4, xml = 14;
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, entrada, in.data(), saida, 0);
        std::size_t linhas = 0;
        std::string texto, csv = std::string("\xEF\xBB\xBF") + foundation::CabecalhoRelatorioContabilidade + "\r\n";
        std::vector<char> segmento(32768);
        while (rs->fetchNext(&st, out.data()) == Firebird::IStatus::RESULT_OK) {
            ++linhas;
            // The CSV line: the columns from the number to the discount, then the key.
            for (unsigned c = 1; c < colunas; ++c) {
                if (c == chave || c == xml || c == xml + 1) continue;
                csv += Campo(st, saida, out, c) + ';';
            }
            csv += Campo(st, saida, out, chave) + "\r\n";
            if (*reinterpret_cast<short*>(out.data() + saida->getNullOffset(&st, xml))) continue;
            ISC_QUAD id;
            std::memcpy(&id, out.data() + saida->getOffset(&st, xml), sizeof id);
            Firebird::IBlob* blob = att_->openBlob(&st, tra, &id, 0, nullptr);
            texto.clear();
            for (;;) {
                unsigned lido = 0;
                const int r = blob->getSegment(&st, static_cast<unsigned>(segmento.size()), segmento.data(), &lido);
                if (r == Firebird::IStatus::RESULT_NO_DATA) break;
                texto.append(segmento.data(), lido);
            }
            blob->close(&st);
            std::ofstream(pasta / (Campo(st, saida, out, chave) + "-nfse.xml"), std::ios::binary) << texto;
        }
        rs->close(&st);
        saida->release();
        entrada->release();
        stmt->free(&st);
        tra->commit(&st);
        st.dispose();
        csv += std::string(12, ';') + "\r\n;;;;;;;;Total autorizado;0,00;;;\r\n";
        GravaSeguro(pasta / "Relatorio_NFSe_202603.csv", csv);
        Compacta(pasta, pasta / "Xml_NFSe_202603.zip");
        return linhas;
    }

  private:
    // The report written as the program writes it: a temporary file of the folder, flushed to
    // the disk, then renamed.
    static void GravaSeguro(const fs::path& arquivo, const std::string& conteudo) {
        const fs::path temporario = arquivo.string() + ".tmp";
        const int fd = ::open(temporario.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = fd >= 0 && ::write(fd, conteudo.data(), conteudo.size()) == static_cast<ssize_t>(conteudo.size());
        ok = fd >= 0 && ::fsync(fd) == 0 && ok;
        if (fd >= 0) ::close(fd);
        if (!ok || ::rename(temporario.c_str(), arquivo.c_str()) != 0)
            throw std::runtime_error("pacote bruto: o relatório não foi gravado");
    }

    // Column `c` of the row as text: strings as stored, integers (scaled when NUMERIC) in
    // decimal, instants as dd/mm/yyyy hh:nn:ss.
    static std::string Campo(Firebird::ThrowStatusWrapper& st, Firebird::IMessageMetadata* m,
                             const std::vector<unsigned char>& msg, unsigned c) {
        const unsigned char* p = msg.data() + m->getOffset(&st, c);
        if (*reinterpret_cast<const short*>(msg.data() + m->getNullOffset(&st, c))) return {};
        const int escala = m->getScale(&st, c);
        auto numero = [&](std::int64_t v) {
            if (escala >= 0) return std::to_string(v);
            std::int64_t div = 1;
            for (int i = 0; i < -escala; ++i) div *= 10;
            std::string r = std::to_string(v / div) + ',' + std::to_string((v < 0 ? -v : v) % div + div).substr(1);
            return r;
        };
        switch (m->getType(&st, c) & ~1u) {
            case SQL_VARYING: {
                std::uint16_t n = 0;
                std::memcpy(&n, p, sizeof n);
                return std::string(reinterpret_cast<const char*>(p + 2), n);
            }
            case SQL_TEXT:
                return std::string(reinterpret_cast<const char*>(p), m->getLength(&st, c));
            case SQL_SHORT: {
                std::int16_t v;
                std::memcpy(&v, p, sizeof v);
                return numero(v);
            }
            case SQL_LONG: {
                std::int32_t v;
                std::memcpy(&v, p, sizeof v);
                return numero(v);
            }
            case SQL_INT64: {
                std::int64_t v;
                std::memcpy(&v, p, sizeof v);
                return numero(v);
            }
            case SQL_TIMESTAMP: {
                ISC_TIMESTAMP ts;
                std::memcpy(&ts, p, sizeof ts);
                tm t{};
                isc_decode_timestamp(&ts, &t);
                char b[64];
                std::snprintf(b, sizeof b, "%02d/%02d/%04d %02d:%02d:%02d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900,
                              t.tm_hour, t.tm_min, t.tm_sec);
                return b;
            }
            default:
                return {};
        }
    }

    // Every file of the folder, in name order, into `zip` (deflate).
    static void Compacta(const fs::path& pasta, const fs::path& arquivo) {
        std::vector<std::string> nomes;
        for (const auto& e : fs::directory_iterator(pasta))
            if (e.is_regular_file()) nomes.push_back(e.path().filename().string());
        std::sort(nomes.begin(), nomes.end());
        int erro = 0;
        zip_t* z = zip_open(arquivo.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &erro);
        if (!z) throw std::runtime_error("pacote bruto: o ZIP não foi criado");
        for (const auto& nome : nomes) {
            zip_source_t* fonte = zip_source_file(z, (pasta / nome).c_str(), 0, -1);
            const zip_int64_t i = fonte ? zip_file_add(z, nome.c_str(), fonte, ZIP_FL_ENC_UTF_8) : -1;
            if (i < 0) {
                if (fonte) zip_source_free(fonte);
                zip_discard(z);
                throw std::runtime_error("pacote bruto: " + nome + " não entrou no ZIP");
            }
            zip_set_file_compression(z, static_cast<zip_uint64_t>(i), ZIP_CM_DEFLATE, 0);
        }
        if (zip_close(z) != 0) {
            zip_discard(z);
            throw std::runtime_error("pacote bruto: o ZIP não foi gravado");
        }
    }
};

void PacoteDoMes(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Pasta pasta;
        const int total = static_cast<int>(state.range(0));
        bench_foundation::InsereNotasEmOrdem(total);
        {
            foundation::TKovrDB db;
            db.ExecuteSQL("UPDATE NFSE SET CHAVE = LPAD(ID, 50, '0'), NUMERO_NFSE = ID, XML = '<NFSe><infNFSe>" +
                              std::string(1500, 'x') + "</infNFSe></NFSe>' WHERE DATA_EMISSAO >= '2026-03-01'",
                          true);
        }
        // Another attachment holds the file open, as the running program does.
        foundation::TKovrDB aberto;
        aberto.OpenSQL("SELECT 1 FROM RDB$DATABASE");
        aberto.Conexao().Commit();
        PacoteBruto bruto(aberto.Configuracao().LocalBancoCompleto);
        kovr_bench::Comparacao c;
        std::size_t rodada = 0;
        workflow::TPacoteContabilidade pacote;
        std::size_t lidas = 0;
        for (auto _ : state) {
            const fs::path doModelo = pasta.caminho / ("modelo-" + std::to_string(rodada));
            const fs::path doBruto = pasta.caminho / ("bruto-" + std::to_string(rodada));
            fs::create_directories(doModelo);
            fs::create_directories(doBruto);
            const auto m = c.Rodada(
                [&] {
                    if (!workflow::MontaPacoteContabilidade(doModelo.string(), platform::EncodeDate(2026, 3, 15), pacote))
                        throw std::runtime_error("o pacote do mês não foi montado");
                },
                [&] { lidas = bruto.Grava(doBruto, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 4, 1)); });
            state.SetIterationTime(m.ms / 1000);
            if (pacote.Notas != bench_foundation::kNotasNoMes || pacote.SemXml != 0 || pacote.Tamanho == 0 ||
                lidas != static_cast<std::size_t>(pacote.Notas))
                throw std::runtime_error("o pacote tem " + std::to_string(pacote.Notas) + " notas (" +
                                         std::to_string(pacote.SemXml) + " sem XML), o bruto " +
                                         std::to_string(lidas) + ", e não " +
                                         std::to_string(bench_foundation::kNotasNoMes));
            std::error_code ec;
            fs::remove_all(doModelo, ec);
            fs::remove_all(doBruto, ec);
            ++rodada;
        }
        state.counters["notas_no_mes"] = pacote.Notas;
        state.counters["zip_kb"] = static_cast<double>(pacote.Tamanho) / 1024;
        c.Relata(state, "pacote", "bruto");
    });
}
BENCHMARK(PacoteDoMes)
    ->ArgName("notas")
    ->Arg(10000)
    ->Arg(30000)
    ->Arg(100000)
    ->Iterations(11)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
