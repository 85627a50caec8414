// The real program's start, as the user waits for it: the executable kovrinex-nfse started in
// a data folder and run until it has painted its main window on the month's NFS-e list and
// ended (test mode "captura": the window's picture written once the start-up ended, then the
// window closed without the question and the backup), beside a bare Qt Widgets program on the
// embedded engine that does what a minimal correct program must do to show the same list
// (bench/workflow/inicio_bruto.cpp, whose head lists its steps). Both are processes of their
// own, timed from the spawn to the end of the wait for them (wall), with the CPU time the
// child used (getrusage: user + system, all its threads), started in alternate order over the
// rounds; the counters give the minimum and the median of each and their ratios.
//
// Cases: an existing data folder of the test company (CNPJ set, so the window opens on the
// list) whose database holds 0, 100,000 and 1,000,000 notes, 4,247 of them in the current
// month (bench/foundation/notas_bench.h), each built once per run outside the clock by a first
// start of the program, the notes laid in by the engine, and one more start of the program
// on the list; the rounds' starts leave the folder as they found it, so it is not copied
// between rounds. The first start asks the publisher for every file and records the day's
// check, so every round is a start of the day after its first, as most of the user's are: no
// reference file and no new version asked for. The program trusts the stand-in through
// KOVRINEX_NFSE_ARQUIVO_CA, a file holding the system's roots and the stand-in's authority, so
// it reads as many authorities as on the user's machine. Setting up checks that the first
// start reached the stand-in for every file and recorded the day's check; each round, that
// it asked the stand-in nothing. And the first start
// in a new data folder, which creates the database: the bare side creates it with the
// program's schema (the engine's extraction of a database the program made), asks the
// publisher's stand-in what the first start of a day must ask (the new version; each reference
// file, fetched when the folder's copy is not the published one; the schemas' package), loads
// the municipalities, accounting firms and services the program loads, then shows the screen
// the program opens on there, the settings a new company fills in
// (bench/workflow/inicio_bruto.cpp).
//
// The publisher's stand-in (tests/fakes) answers both, with the program's shipped list of
// municipalities and the other reference files; it runs in this process, so its work is on
// neither side's CPU.
//
// Each round checks: both exited with status 0 and wrote their picture, of the same size; the
// bare side read the month's first page (100 rows, or the month's notes when fewer) and the
// month's count, and painted rows; both pictures show rows in the colour of an authorised note
// exactly when the month has notes; in a new folder, both databases hold the same tables and
// the same number of municipalities.
//
// What still differs: the program does everything its start-up does (bench_threads's head
// lists it: its globals, Config.ini's and the key's checks, the schema folders, the engine's
// checks, the progress panel), builds its whole main window (menus, the logo, the loading
// panel and its animation, its look), and its list screen's title, period pickers and eleven
// buttons; in a new folder it writes its settings, its key and its own copies of the national
// schemas and of the service's authorities, asks the publisher on the connection of each of its
// download objects (the version's check, the start's, the day's check once the window is open),
// and builds its whole settings screen (every tab, with its look, the states' and the issuer's
// state's municipalities in their lists), where the bare side builds the tab it shows.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "bench/comum/lados.h"
#include "bench/foundation/esquema_bruto.h"
#include "bench/foundation/notas_bench.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrTools.h"
#include "platform/Resources.h"
#include "tests/fakes/download_servico.h"

extern "C" int __lsan_is_turned_off() { return 1; }

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace foundation;

constexpr const char* kCNPJ = "11905971000105";

std::string LeArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One child process: its wall time, its CPU (user + system), its exit status and its output.
struct Processo {
    kovr_bench::Medida medida;
    int status = -1;
    std::string saida, erros;
};

// Runs `argv` with the environment `env` (NAME=value entries), stdout and stderr into files of
// `pasta`, and waits for it.
Processo Roda(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& pasta) {
    const std::string out = pasta + "/saida.txt", err = pasta + "/erros.txt";
    std::vector<char*> a, e;
    for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
    a.push_back(nullptr);
    for (const auto& s : env) e.push_back(const_cast<char*>(s.c_str()));
    e.push_back(nullptr);
    posix_spawn_file_actions_t acoes;
    posix_spawn_file_actions_init(&acoes);
    posix_spawn_file_actions_addopen(&acoes, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&acoes, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Processo p;
    pid_t pid = 0;
    const auto t0 = std::chrono::steady_clock::now();
    const int r = ::posix_spawn(&pid, a[0], &acoes, nullptr, a.data(), e.data());
    posix_spawn_file_actions_destroy(&acoes);
    if (r != 0) throw std::runtime_error("não foi possível executar " + argv[0] + ": " + std::strerror(r));
    rusage uso{};
    int status = 0;
    while (::wait4(pid, &status, 0, &uso) < 0)
        if (errno != EINTR) throw std::runtime_error("wait4: " + std::string(std::strerror(errno)));
    const auto t1 = std::chrono::steady_clock::now();
    auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3; };
    p.medida = {std::chrono::duration<double, std::milli>(t1 - t0).count(), ms(uso.ru_utime) + ms(uso.ru_stime)};
    p.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    p.saida = LeArquivo(out);
    p.erros = LeArquivo(err);
    return p;
}

// What a picture shows: its size and the bands of rows (runs of pixel lines) holding a stretch
// of 40 pixels of an authorised note's row colour.
struct Imagem {
    int largura = 0, altura = 0, faixas = 0;
};
Imagem LeImagem(const std::string& png) {
    QImage img(QString::fromStdString(png));
    if (img.isNull()) throw std::runtime_error("imagem ausente ou ilegível: " + png);
    img = img.convertToFormat(QImage::Format_RGB32);
    const QRgb autorizada = QColor(0xEF, 0xFB, 0xEF).rgb();
    Imagem r{img.width(), img.height(), 0};
    bool antes = false;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* linha = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        int seguidos = 0;
        bool tem = false;
        for (int x = 0; x < img.width() && !tem; ++x) {
            seguidos = (linha[x] & 0xFFFFFF) == (autorizada & 0xFFFFFF) ? seguidos + 1 : 0;
            tem = seguidos >= 40;
        }
        if (tem && !antes) ++r.faixas;
        antes = tem;
    }
    return r;
}

// Every reference file the start asks the publisher for; the municipalities are the program's
// own shipped list, the schemas' package a zip of one file (only the first starts fetch it, both
// sides; the program then installs its own copy of the national schemas). No new version is
// published.
void Publica(kovr_fakes::DownloadServico& s, const std::string& pasta) {
    {
        std::ofstream leia(pasta + "/LEIAME.txt", std::ios::binary);
        leia << "Pacote de schemas do serviço de teste.\n";
    }
    const std::vector<std::string> pacote = {pasta + "/LEIAME.txt"};
    if (!foundation::Compacta(&pacote, pasta + "/Schemas.zip", nullptr))
        throw std::runtime_error("o pacote de schemas não foi criado");
    s.Publica("Schemas.zip", LeArquivo(pasta + "/Schemas.zip"));
    const auto lista = platform::FindResource("municipios_padrao");
    if (!lista || lista->empty()) throw std::runtime_error("a lista de municípios do programa não está embutida");
    s.Publica("municipios.csv", std::string(*lista));
    s.Publica("Contabilidade.txt", "1;Contabilidade Um;um@exemplo.com.br\n2;Contabilidade Dois;dois@exemplo.com.br\n");
    s.Publica("servicos_nacional.csv", "010101;Análise e desenvolvimento de sistemas.\n");
    s.Publica("ibpt.csv", "codigo;ex;tipo\n");
}

// The certificates of the PEM file `arquivo` in the folder `pasta`, one file each named by the
// hash of its subject and a sequence number ("<hash>.<n>"), as OpenSSL's folder lookup finds them.
void PastaDeAutoridades(const std::string& arquivo, const std::string& pasta) {
    fs::create_directories(pasta);
    std::unique_ptr<BIO, decltype(&BIO_free)> in(BIO_new_file(arquivo.c_str(), "r"), BIO_free);
    if (!in) throw std::runtime_error("autoridades ilegíveis: " + arquivo);
    std::map<unsigned long, int> vistos;
    int quantos = 0;
    while (X509* x = PEM_read_bio_X509(in.get(), nullptr, nullptr, nullptr)) {
        std::unique_ptr<X509, decltype(&X509_free)> c(x, X509_free);
        const unsigned long h = X509_subject_name_hash(x);
        char nome[32];
        std::snprintf(nome, sizeof nome, "/%08lx.%d", h, vistos[h]++);
        std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new_file((pasta + nome).c_str(), "w"), BIO_free);
        if (!out || PEM_write_bio_X509(out.get(), x) != 1) throw std::runtime_error("autoridade não gravada em " + pasta);
        ++quantos;
    }
    ERR_clear_error();
    if (quantos == 0) throw std::runtime_error("nenhuma autoridade em " + arquivo);
}

// "yyyy-mm-dd" of the current month's first and last days.
struct Mes {
    int ano = 0, mes = 0;
    std::string primeiro, ultimo;
};
Mes MesAtual() {
    const std::time_t agora = std::time(nullptr);
    std::tm t{};
    ::localtime_r(&agora, &t);
    Mes m;
    m.ano = t.tm_year + 1900;
    m.mes = t.tm_mon + 1;
    const int dias = m.mes == 2 ? ((m.ano % 4 == 0 && (m.ano % 100 != 0 || m.ano % 400 == 0)) ? 29 : 28)
                     : (m.mes == 4 || m.mes == 6 || m.mes == 9 || m.mes == 11) ? 30
                                                                                : 31;
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-01", m.ano, m.mes);
    m.primeiro = b;
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", m.ano, m.mes, dias);
    m.ultimo = b;
    return m;
}

// The list's statements as the program's model writes them (bench/foundation/notas_bench.h).
std::string OrdemDaLista() { return std::string(" ORDER BY ") + kOrdemListaNFSe + " DESC"; }
std::string SqlDaPagina() {
    return "SELECT FIRST 100 " + bench_foundation::ColunasDoModelo() + " FROM NFSE WHERE " +
           bench_foundation::FiltroDoMes() + OrdemDaLista();
}
std::string SqlDaContagem() { return "SELECT COUNT(*) AS QTD FROM NFSE WHERE " + bench_foundation::FiltroDoMes(); }
const char* const kSqlDaMensagem = "SELECT MENSAGEM FROM NFSE WHERE ID = ?";
const char* const kSqlDasTabelasDeApoio =
    "SELECT (SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM CLIENTES)), "
    "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM MUNICIPIOS)), "
    "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM CONTABILIDADES)), "
    "(SELECT COUNT(*) FROM RDB$DATABASE WHERE EXISTS (SELECT 1 FROM LISTA_SERVICOS)) FROM RDB$DATABASE";

// The database file a data folder's Config.ini names.
std::string BancoDa(const std::string& pasta) {
    const std::string ini = LeArquivo(pasta + "/Config.ini");
    const std::string chave = "\nLocal Banco=";
    const std::size_t i = ini.find(chave);
    if (i == std::string::npos) throw std::runtime_error("Config.ini sem Local Banco em " + pasta);
    std::size_t f = ini.find_first_of("\r\n", i + chave.size());
    std::string b = ini.substr(i + chave.size(), f == std::string::npos ? std::string::npos : f - i - chave.size());
    return b.empty() || b.front() == '/' ? b : pasta + "/" + b;
}

// What a new database holds: its tables (by name), its municipalities, accounting firms and
// services of the national list.
struct VistaNova {
    std::string tabelas;
    long long quantasTabelas = 0, municipios = 0, firmas = 0, servicos = 0;
};
class LeitorNovo : public bench_foundation::AnexoBruto {
  public:
    explicit LeitorNovo(const std::string& banco) : AnexoBruto(banco) {}
    VistaNova Le() {
        Firebird::ThrowStatusWrapper st(master_->getStatus());
        VistaNova v;
        Firebird::ITransaction* tra = att_->startTransaction(&st, 0, nullptr);
        Percorre(st, tra,
                 "SELECT CAST(TRIM(RDB$RELATION_NAME) AS VARCHAR(63)) FROM RDB$RELATIONS WHERE "
                 "COALESCE(RDB$SYSTEM_FLAG, 0) = 0 ORDER BY 1",
                 [&](const std::string& t) {
                     v.tabelas += t + ",";
                     ++v.quantasTabelas;
                 });
        Percorre(st, tra, "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM MUNICIPIOS",
                 [&](const std::string& t) { v.municipios = std::stoll(t); });
        Percorre(st, tra, "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM CONTABILIDADES",
                 [&](const std::string& t) { v.firmas = std::stoll(t); });
        Percorre(st, tra, "SELECT CAST(COUNT(*) AS VARCHAR(20)) FROM LISTA_SERVICOS",
                 [&](const std::string& t) { v.servicos = std::stoll(t); });
        tra->commit(&st);
        st.dispose();
        return v;
    }

  private:
    template <class F>
    void Percorre(Firebird::ThrowStatusWrapper& st, Firebird::ITransaction* tra, const char* sql, F&& f) {
        Firebird::IStatement* stmt = att_->prepare(&st, tra, 0, sql, 3, Firebird::IStatement::PREPARE_PREFETCH_METADATA);
        Firebird::IMessageMetadata* meta = stmt->getOutputMetadata(&st);
        std::vector<unsigned char> linha(meta->getMessageLength(&st));
        Firebird::IResultSet* rs = stmt->openCursor(&st, tra, nullptr, nullptr, meta, 0);
        while (rs->fetchNext(&st, linha.data()) == Firebird::IStatus::RESULT_OK) {
            const unsigned char* c = linha.data() + meta->getOffset(&st, 0);
            std::uint16_t n;
            std::memcpy(&n, c, sizeof n);
            f(std::string(reinterpret_cast<const char*>(c + sizeof n), n));
        }
        rs->close(&st);
        meta->release();
        stmt->free(&st);
    }
};
VistaNova LeBancoNovo(const std::string& banco) {
    LiberaRetencao();
    try {
        LeitorNovo l(banco);
        return l.Le();
    } catch (const Firebird::FbException& e) {
        char texto[1024];
        Firebird::fb_get_master_interface()->getUtilInterface()->formatStatus(texto, sizeof texto, e.getStatus());
        throw std::runtime_error("leitura do banco novo " + banco + ": " + texto);
    }
}

struct Ambiente {
    std::string raiz;
    kovr_fakes::DownloadServico servico;
    Mes mes = MesAtual();
    std::vector<std::string> env;
    std::map<int, std::string> pastas;  // notes -> data folder
    // The same authorities as the file of KOVRINEX_NFSE_ARQUIVO_CA, laid out as the system's own
    // store is (a file per authority named by its subject's hash), which OpenSSL reads an
    // authority of only when a check asks for it: the bare first start trusts them so.
    std::string pastaAutoridades;
    int largura = 0, altura = 0;        // the program's window, as its picture shows it

    Ambiente() {
        std::string modelo = (fs::temp_directory_path() / "kovr-bench-programa-XXXXXX").string();
        if (!::mkdtemp(modelo.data())) throw std::runtime_error("mkdtemp");
        raiz = modelo;
        Publica(servico, raiz);
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "KOVRINEX_NFSE_", 14) != 0) env.emplace_back(*e);
        if (!std::getenv("QT_QPA_PLATFORM") && !std::getenv("DISPLAY")) env.emplace_back("QT_QPA_PLATFORM=offscreen");
        env.push_back("KOVRINEX_NFSE_URL_DOWNLOAD=" + servico.BaseUrl());
        // The system's roots and the stand-in's authority.
        const std::string autoridades = raiz + "/autoridades.pem";
        {
            std::ofstream out(autoridades, std::ios::binary);
            out << LeArquivo("/etc/ssl/certs/ca-certificates.crt") << "\n" << LeArquivo(servico.CaFile());
            if (!out) throw std::runtime_error("o arquivo de autoridades não foi gravado");
        }
        env.push_back("KOVRINEX_NFSE_ARQUIVO_CA=" + autoridades);
        pastaAutoridades = raiz + "/autoridades.d";
        PastaDeAutoridades(autoridades, pastaAutoridades);
        DefineDialogos(std::make_shared<TKovrDialogosSemTela>());
        PreparaAmbienteFirebird();
    }
    ~Ambiente() {
        std::error_code ec;
        fs::current_path("/", ec);
        fs::remove_all(raiz, ec);
    }

    // The program started in `pasta`, its picture written to `png`.
    Processo Programa(const std::string& pasta, const std::string& png) {
        std::vector<std::string> e = env;
        e.push_back("KOVRINEX_NFSE_HOME=" + pasta);
        e.push_back("KOVRINEX_NFSE_TESTE=captura:" + png);
        // The build's executable, or the one KOVR_APP_BIN names (as for the app tests), so an
        // earlier build can be put beside the same bare side.
        const char* outro = std::getenv("KOVR_APP_BIN");
        return Roda({outro && *outro ? outro : KOVR_PROGRAMA_BIN}, e, fs::path(png).parent_path().string());
    }
    Processo Bruto(const std::vector<std::string>& argv, const std::string& png) {
        return Roda(argv, env, fs::path(png).parent_path().string());
    }

    // Both sides of one round, in the order the comparison gives: the program's and the bare's.
    std::pair<Processo, Processo> Ambos(bool ProgramaPrimeiro, const std::string& pasta, const std::string& pngP,
                                        const std::vector<std::string>& argvBruto, const std::string& pngB) {
        Processo p, b;
        if (ProgramaPrimeiro) {
            p = Programa(pasta, pngP);
            b = Bruto(argvBruto, pngB);
        } else {
            b = Bruto(argvBruto, pngB);
            p = Programa(pasta, pngP);
        }
        return {std::move(p), std::move(b)};
    }

    static void Confere(const Processo& p, const std::string& lado) {
        if (p.status != 0)
            throw std::runtime_error(lado + " terminou com " + std::to_string(p.status) + ": " + p.erros + p.saida);
    }

    // Whether the stand-in was asked for `rota` since it had received `antes` requests.
    bool PediuDesde(std::size_t antes, const std::string& rota) const {
        const auto rotas = servico.Rotas();
        for (std::size_t i = antes; i < rotas.size(); ++i)
            if (rotas[i] == rota) return true;
        return false;
    }

    // The data folder of `notas` notes, made on first use.
    const std::string& Pasta(int notas) {
        auto i = pastas.find(notas);
        if (i != pastas.end()) return i->second;
        const std::string pasta = raiz + "/notas_" + std::to_string(notas);
        const std::string aux = raiz + "/aux_" + std::to_string(notas);
        fs::create_directories(aux);
        // The first start asks the stand-in for every file and records the day's check.
        const std::size_t antes = servico.Rotas().size();
        Confere(Programa(pasta, aux + "/primeiro.png"), "o primeiro início do programa");
        for (const char* nome : {"Schemas.zip", "municipios.csv", "Contabilidade.txt", "servicos_nacional.csv"})
            if (!PediuDesde(antes, std::string("/api/v1/download/hash/") + nome))
                throw std::runtime_error(std::string("o primeiro início não pediu ") + nome + " ao serviço");
        if (LeArquivo(pasta + "/Config.ini").find("\nUltima Verificacao Tabelas=0") != std::string::npos)
            throw std::runtime_error("o primeiro início não registrou a verificação diária");
        fs::current_path(pasta);
        CriaKovr();
        CriaConfig();
        Config->CarregaConfig();
        Config->SetCNPJ(kCNPJ);
        LiberaGlobais();
        LiberaRetencao();
        if (notas > 0) {
            CriaKovr();
            CriaConfig();
            bench_foundation::InsereNotasEmOrdem(notas, mes.ano, mes.mes);
            LiberaGlobais();
            LiberaRetencao();
        }
        // A start on the list, whose picture gives the window's size.
        Confere(Programa(pasta, aux + "/janela.png"), "o início do programa");
        const Imagem img = LeImagem(aux + "/janela.png");
        largura = img.largura;
        altura = img.altura;
        fs::current_path(raiz);
        return pastas[notas] = pasta;
    }
};

Ambiente& Amb() {
    static Ambiente a;
    return a;
}

// The last round's pictures, for a person to look at.
void GuardaImagens(const std::string& caso, const std::string& programa, const std::string& bruto) {
    const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "bench_inicio_programa";
    std::error_code ec;
    fs::create_directories(pasta, ec);
    fs::copy_file(programa, pasta / (caso + "-programa.png"), fs::copy_options::overwrite_existing, ec);
    fs::copy_file(bruto, pasta / (caso + "-bruto.png"), fs::copy_options::overwrite_existing, ec);
}

double Carga() {
    double c[1] = {0};
    return ::getloadavg(c, 1) == 1 ? c[0] : -1;
}

// Per round: the program's start and the bare one on the same data folder, in alternate
// order, each writing its picture into a folder of its own; the checks of the head.
void BM_InicioDoPrograma(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        const int notas = static_cast<int>(state.range(0));
        const std::string& pasta = a.Pasta(notas);
        const std::string dirP = a.raiz + "/rodada_programa", dirB = a.raiz + "/rodada_bruta";
        fs::create_directories(dirP);
        fs::create_directories(dirB);
        const std::string pngP = dirP + "/janela.png", pngB = dirB + "/janela.png";
        const std::vector<std::string> argvBruto = {KOVR_INICIO_BRUTO_BIN,
                                                    pasta,
                                                    pngB,
                                                    std::to_string(a.largura),
                                                    std::to_string(a.altura),
                                                    a.mes.primeiro,
                                                    a.mes.ultimo,
                                                    TKovrDB::SqlEstadoDoEsquema(),
                                                    "SELECT CAMPO, VALOR FROM CONFIG",
                                                    kSqlDasTabelasDeApoio,
                                                    SqlDaPagina(),
                                                    SqlDaContagem(),
                                                    kSqlDaMensagem};
        const long long noMes = notas > 0 ? bench_foundation::kNotasNoMes : 0;
        const std::string esperado = "linhas=" + std::to_string(std::min<long long>(noMes, 100)) + " ";
        kovr_bench::Comparacao comparacao;
        double carga = 0;
        int faixasP = 0, faixasB = 0, pintadas = 0;
        for (auto _ : state) {
            fs::remove(pngP);
            fs::remove(pngB);
            const std::size_t antes = a.servico.Rotas().size();
            auto [p, b] = a.Ambos(comparacao.ProgramaPrimeiro(), pasta, pngP, argvBruto, pngB);
            Ambiente::Confere(p, "o programa");
            Ambiente::Confere(b, "o início bruto");
            if (a.servico.Rotas().size() != antes)
                throw std::runtime_error("um início depois do primeiro do dia pediu algo ao serviço");
            const std::string total = " total=" + std::to_string(noMes) + " ";
            if (b.saida.rfind(esperado, 0) != 0 || b.saida.find(total) == std::string::npos)
                throw std::runtime_error("o início bruto não leu a página e a contagem do mês: " + b.saida);
            const std::size_t k = b.saida.find("pintadas=");
            pintadas = k == std::string::npos ? 0 : std::atoi(b.saida.c_str() + k + 9);
            if ((pintadas > 0) != (noMes > 0)) throw std::runtime_error("o início bruto não pintou a lista: " + b.saida);
            const Imagem ip = LeImagem(pngP), ib = LeImagem(pngB);
            if (ip.largura != ib.largura || ip.altura != ib.altura)
                throw std::runtime_error("as janelas têm tamanhos diferentes");
            if ((ip.faixas > 0) != (noMes > 0) || (ib.faixas > 0) != (noMes > 0))
                throw std::runtime_error("as imagens não mostram as notas do mês (programa " + std::to_string(ip.faixas) +
                                         " faixas, bruto " + std::to_string(ib.faixas) + ")");
            faixasP = ip.faixas;
            faixasB = ib.faixas;
            carga = std::max(carga, Carga());
            state.SetIterationTime(p.medida.ms / 1000);
            comparacao.Junta(p.medida, b.medida);
        }
        GuardaImagens("notas_" + std::to_string(notas), pngP, pngB);
        comparacao.Relata(state, "programa", "bruto", true);
        state.counters["faixas_programa"] = faixasP;
        state.counters["faixas_bruto"] = faixasB;
        state.counters["linhas_pintadas_bruto"] = pintadas;
        state.counters["carga_1min_max"] = carga;
    });
}
BENCHMARK(BM_InicioDoPrograma)
    ->ArgName("notas")
    ->Arg(0)
    ->Arg(100000)
    ->Arg(1000000)
    ->UseManualTime()
    ->Iterations(11)
    ->Unit(benchmark::kMillisecond);

// Per round: the program's first start in a new data folder beside the bare first start in
// another, both folders made before the clock (the bare one holding the municipalities file
// and the schema's statements); then both databases compared, and the publisher's files looked
// for in both folders.
void BM_PrimeiroInicioDoPrograma(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente& a = Amb();
        a.Pasta(0);  // the window's size
        // The schema and the database's place from a first start of the program.
        const std::string modelo = a.raiz + "/modelo";
        fs::create_directories(a.raiz + "/aux_modelo");
        Ambiente::Confere(a.Programa(modelo, a.raiz + "/aux_modelo/janela.png"), "o primeiro início do programa");
        const std::string banco = BancoDa(modelo);
        const std::string relativo = fs::relative(banco, modelo).string();
        const std::string municipios = LeArquivo(modelo + "/data/municipios.csv");
        if (municipios.empty()) throw std::runtime_error("o programa não deixou data/municipios.csv");
        LiberaRetencao();
        std::string esquema;
        for (const auto& c : bench_foundation::EsquemaDoBanco(banco)) esquema += c + "\n;\n";
        const std::string arquivoEsquema = a.raiz + "/esquema.sql";
        {
            std::ofstream out(arquivoEsquema, std::ios::binary);
            out << esquema;
        }
        const std::string dirP = a.raiz + "/rodada_programa", dirB = a.raiz + "/rodada_bruta";
        fs::create_directories(dirP);
        fs::create_directories(dirB);
        const std::string pngP = dirP + "/janela.png", pngB = dirB + "/janela.png";
        kovr_bench::Comparacao comparacao;
        double carga = 0;
        long long tabelas = 0, quantos = 0;
        int n = 0;
        for (auto _ : state) {
            const std::string pasta = a.raiz + "/nova_" + std::to_string(n);
            const std::string pastaBruta = a.raiz + "/nova_bruta_" + std::to_string(n++);
            fs::create_directories(pastaBruta + "/data");
            {
                std::ofstream out(pastaBruta + "/data/municipios.csv", std::ios::binary);
                out << municipios;
                if (!out) throw std::runtime_error("municipios.csv não gravado");
            }
            fs::remove(pngP);
            fs::remove(pngB);
            const std::vector<std::string> argvBruto = {KOVR_INICIO_BRUTO_BIN,     "--novo", pastaBruta, pngB,
                                                        std::to_string(a.largura), std::to_string(a.altura),
                                                        arquivoEsquema,            relativo,
                                                        a.pastaAutoridades};
            auto [p, b] = a.Ambos(comparacao.ProgramaPrimeiro(), pasta, pngP, argvBruto, pngB);
            Ambiente::Confere(p, "o primeiro início do programa");
            Ambiente::Confere(b, "o primeiro início bruto");
            const Imagem ip = LeImagem(pngP), ib = LeImagem(pngB);
            if (ip.largura != ib.largura || ip.altura != ib.altura)
                throw std::runtime_error("as janelas têm tamanhos diferentes");
            const VistaNova vp = LeBancoNovo(BancoDa(pasta)), vb = LeBancoNovo(pastaBruta + "/" + relativo);
            if (vp.tabelas != vb.tabelas || vp.quantasTabelas == 0)
                throw std::runtime_error("o programa e o início bruto criaram tabelas diferentes (" +
                                         std::to_string(vp.quantasTabelas) + " e " +
                                         std::to_string(vb.quantasTabelas) + ")");
            if (vp.municipios != vb.municipios || vp.municipios <= 0)
                throw std::runtime_error("o programa e o início bruto carregaram municípios diferentes (" +
                                         std::to_string(vp.municipios) + " e " + std::to_string(vb.municipios) + ")");
            if (vp.firmas != vb.firmas || vp.servicos != vb.servicos || vp.firmas <= 0 || vp.servicos <= 0)
                throw std::runtime_error("o programa e o início bruto carregaram tabelas de apoio diferentes");
            for (const std::string& p : {pasta, pastaBruta})
                if (!fs::exists(p + "/schemas/LEIAME.txt") || !fs::exists(p + "/data/ibpt.csv"))
                    throw std::runtime_error("os arquivos do publicador faltam em " + p);
            tabelas = vp.quantasTabelas;
            quantos = vp.municipios;
            carga = std::max(carga, Carga());
            state.SetIterationTime(p.medida.ms / 1000);
            comparacao.Junta(p.medida, b.medida);
            // Both folders go with the environment's at the process's end (bench/comum/pastas.h says
            // why): removed here, the next round's files, the program's more than the bare side's,
            // would pay for it.
            LiberaRetencao();
        }
        GuardaImagens("primeiro_inicio", pngP, pngB);
        comparacao.Relata(state, "programa", "bruto", true);
        state.counters["tabelas"] = static_cast<double>(tabelas);
        state.counters["municipios"] = static_cast<double>(quantos);
        state.counters["carga_1min_max"] = carga;
    });
}
BENCHMARK(BM_PrimeiroInicioDoPrograma)->UseManualTime()->Iterations(11)->Unit(benchmark::kMillisecond);

}  // namespace
