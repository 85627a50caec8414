// Backups and restores interrupted at chosen points, against the real gbak and real
// database files. A process runner of the test follows each gbak child through its output
// and, at the chosen line, freezes it (SIGSTOP: it is still running there) and kills it
// with SIGKILL; or it kills the program itself (SIGKILL on a child process of this test,
// this program again running only BackupInterrompido.Filho, the exit backup of the start-up
// thread), its gbak children then dying on their own as they would. Each row lists the
// files of the data folder and of the system's temporary folder before and after (and
// after the next start), and checks: the live database keeps its notes, no partial file
// under a backup or restore name, nothing of the database outside the data folder, nothing
// left after the next start, and the rotation keeping the seven newest verified backups.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/thread_inicio.h"
#include "foundation/thread_restaura.h"
#include "platform/Process.h"
#include "test_db_comum.h"
#include "tests/fakes/download_servico.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace foundation;

namespace {

constexpr int kNotas = 12000;
const std::string kPastaBackup = "copias/bkp";  // configured; its two levels are new

class DialogosGravados : public TKovrDialogosSemTela {
  public:
    std::vector<std::string> textos;
    void Mensagem(const std::string&, const std::string& t, const std::string& x, TIconeDialogo) override {
        textos.push_back(t + " | " + x);
    }
    bool Pergunta(const std::string&, const std::string&, const std::string&) override { return false; }
};

// Where a run is cut: the gbak child whose first argument is `Operacao` ("-b", "-c") and,
// for "-c", whose source is the backup stream ("stdin", the test restore of a backup) or
// a file (a restore), once its output holds `Linha`.
struct TPonto {
    std::string Operacao;
    bool DaCopia = false;
    std::string Linha;
};

enum class TAcao { FerramentaMorta, ProgramaMorto };

// The process runner of the test: the real one, watching the gbak children.
class Interruptor : public platform::IProcessRunner {
  public:
    Interruptor(TPonto Ponto, TAcao Acao, int Vezes) : ponto_(std::move(Ponto)), acao_(Acao), vezes_(Vezes) {}
    platform::ProcessResult Run(const platform::ProcessRequest& req) override {
        platform::ProcessRequest r = req;
        const bool gbak = fs::path(req.programa).filename() == "gbak";
        if (gbak && !req.argumentos.empty()) {
            AnotaCaminhos(req.argumentos);
            const bool daCopia = req.argumentos.size() > 2 && req.argumentos[2] == "stdin";
            if (req.argumentos[0] == ponto_.Operacao && (ponto_.Operacao != "-c" || daCopia == ponto_.DaCopia))
                r.aoProgredir = [this, feito = false](int pid, const std::string& saida) mutable {
                    if (feito || saida.find(ponto_.Linha) == std::string::npos) return;
                    feito = true;
                    Corta(pid);
                };
        }
        return real_.Run(r);
    }
    int Cortes() {
        std::lock_guard<std::mutex> g(m_);
        return cortes_;
    }
    int PassouDoPonto() {
        std::lock_guard<std::mutex> g(m_);
        return passou_;
    }
    std::vector<std::string> Caminhos() {
        std::lock_guard<std::mutex> g(m_);
        return caminhos_;
    }

  private:
    void Corta(int pid) {
        {
            std::lock_guard<std::mutex> g(m_);
            if (cortes_ >= vezes_) return;
            ++cortes_;
        }
        if (acao_ == TAcao::ProgramaMorto) ::raise(SIGKILL);
        // Frozen first: it is known to be still running at the chosen line when it dies.
        ::kill(pid, SIGSTOP);
        siginfo_t info{};
        ::waitid(P_PID, static_cast<id_t>(pid), &info, WSTOPPED | WEXITED | WNOWAIT);
        if (info.si_code != CLD_STOPPED) {
            std::lock_guard<std::mutex> g(m_);
            ++passou_;
        }
        ::kill(pid, SIGKILL);
    }
    // The files gbak is given: the test database and the stream of a backup must stay in
    // the data folder.
    void AnotaCaminhos(const std::vector<std::string>& a) {
        std::lock_guard<std::mutex> g(m_);
        for (const std::string& x : a)
            if (x.find('/') != std::string::npos) caminhos_.push_back(fs::absolute(x).lexically_normal().string());
    }
    platform::PosixProcessRunner real_;
    TPonto ponto_;
    TAcao acao_;
    int vezes_;
    std::mutex m_;
    int cortes_ = 0, passou_ = 0;
    std::vector<std::string> caminhos_;
};

struct TRunner {
    explicit TRunner(std::shared_ptr<platform::IProcessRunner> r) { platform::SetProcessRunner(std::move(r)); }
    ~TRunner() { platform::SetProcessRunner(nullptr); }
};

// The child process: the exit backup of the data folder KOVR_CORTE_PASTA, killed at the point
// KOVR_CORTE_PONTO ("<operation>|<stdin or file>|<line>").
TEST(BackupInterrompido, Filho) {
    const char* pasta = std::getenv("KOVR_CORTE_PASTA");
    const char* ponto = std::getenv("KOVR_CORTE_PONTO");
    if (!pasta || !ponto) GTEST_SKIP() << "só como processo filho";
    fs::current_path(pasta);
    std::string p = ponto;
    TPonto corte;
    corte.Operacao = p.substr(0, p.find('|'));
    p = p.substr(p.find('|') + 1);
    corte.DaCopia = p.substr(0, p.find('|')) == "stdin";
    corte.Linha = p.substr(p.find('|') + 1);
    DefineDialogos(std::make_shared<DialogosGravados>());
    CriaKovr();
    CriaConfig();
    TRunner runner(std::make_shared<Interruptor>(corte, TAcao::ProgramaMorto, 1));
    if (const char* restauro = std::getenv("KOVR_CORTE_RESTAURO")) {
        // A restore of the menu: "<backup>|<new database>".
        const std::string r = restauro;
        TRestauraThread t;
        t.Arquivo = r.substr(0, r.find('|'));
        t.Destino = r.substr(r.find('|') + 1);
        t.Executa();
        std::_Exit(3);
    }
    TInicioThread t(1);  // the exit backup, without a window to report to
    t.Executa();
    std::_Exit(3);  // killed before this in every case of the parent
}

// path -> "size mode" of every entry under the folder.
std::map<std::string, std::string> Arvore(const fs::path& raiz) {
    std::map<std::string, std::string> r;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(raiz, ec), fim; !ec && it != fim; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0) continue;
        std::ostringstream s;
        s << (S_ISDIR(st.st_mode) ? std::string("pasta") : std::to_string(st.st_size)) << " " << std::oct
          << (st.st_mode & 0777);
        r[fs::relative(it->path(), raiz).string()] = s.str();
    }
    return r;
}

// What came and what went between two listings, leaving out the logs.
std::string Diferenca(const std::map<std::string, std::string>& antes,
                      const std::map<std::string, std::string>& depois) {
    std::string r;
    auto ignora = [](const std::string& n) { return n == "Backup.log" || n == "Erros.log" || n == "Restauro.log"; };
    for (const auto& [n, v] : depois)
        if (!antes.count(n) && !ignora(n)) r += "+ " + n + " (" + v + ")\n";
    for (const auto& [n, v] : antes)
        if (!depois.count(n) && !ignora(n)) r += "- " + n + "\n";
    return r;
}

std::string Lista(const std::map<std::string, std::string>& a) {
    std::string r;
    for (const auto& [n, v] : a) r += "  " + n + " (" + v + ")\n";
    return r;
}

bool NomeDeBackup(const std::string& n) { return n.size() > 4 && n.compare(n.size() - 4, 4, ".fbk") == 0; }

// The backups of the folder under their final names, sorted.
std::vector<std::string> Backups() {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(kPastaBackup, ec))
        if (NomeDeBackup(e.path().filename().string())) r.push_back(e.path().filename().string());
    std::sort(r.begin(), r.end());
    return r;
}

// The notes of the live database, or of another database file of the data folder.
std::int64_t Notas(const std::string& banco = {}) {
    auto db = banco.empty() ? std::make_unique<TKovrDB>()
                            : std::make_unique<TKovrDB>(kovrtest::ConfigBanco(fs::current_path().string(), banco));
    db->OpenSQL("SELECT COUNT(*) FROM NFSE");
    const std::int64_t n = db->Query().Field(0).AsInt64();
    db->Conexao().Disconnect();
    LiberaRetencao();  // the program keeps the file it used last open
    return n;
}

enum class TOperacao { BackupDeSaida, Restauro, RestauroTruncado };

struct TCaso {
    std::string nome;
    TOperacao operacao;
    TPonto ponto;
    TAcao acao = TAcao::FerramentaMorta;
    int vezes = 1;         // how many runs of that child are cut
    int antigos = 7;       // verified backups already in the folder
    bool sucesso = false;  // the outcome the user is told (the program survives)
};

class BackupInterrompidoTabela : public ::testing::Test {
  protected:
    void SetUp() override {
        // The gbak children of a killed program come to this process, which waits for them.
        ASSERT_EQ(::prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
        DefineServicoDownload(servico.BaseUrl(), servico.CaFile());
    }
    void TearDown() override {
        ::prctl(PR_SET_CHILD_SUBREAPER, 0);
        DefineDialogos(nullptr);
    }
    kovr_fakes::DownloadServico servico;
};

TEST_F(BackupInterrompidoTabela, NadaParcialNemForaDaPastaDeDados) {
    const TPonto escritaDaCopia{"-b", false, "writing data for table NFSE"};
    const TPonto restauroTeste{"-c", true, "restoring data for table NFSE"};
    const TPonto restauro{"-c", false, "restoring data for table NFSE"};
    const std::vector<TCaso> casos = {
        {"backup sem interrupção, pastas novas", TOperacao::BackupDeSaida, {}, TAcao::FerramentaMorta, 0, 0, true},
        {"gbak -b morto na 1ª tentativa, a 2ª faz o backup", TOperacao::BackupDeSaida, escritaDaCopia,
         TAcao::FerramentaMorta, 1, 7, true},
        // The test restore that died is made again with a new stream, which it proves.
        {"gbak -c do restore-teste morto, a 2ª tentativa faz o backup", TOperacao::BackupDeSaida, restauroTeste,
         TAcao::FerramentaMorta, 1, 7, true},
        {"programa morto durante o gbak -b", TOperacao::BackupDeSaida, escritaDaCopia, TAcao::ProgramaMorto},
        {"programa morto durante o restore-teste", TOperacao::BackupDeSaida, restauroTeste, TAcao::ProgramaMorto},
        {"restauro de um .fbk truncado", TOperacao::RestauroTruncado, {}, TAcao::FerramentaMorta, 0, 0, false},
        {"restauro com o gbak morto", TOperacao::Restauro, restauro, TAcao::FerramentaMorta, 1, 0, false},
        {"programa morto durante o restauro", TOperacao::Restauro, restauro, TAcao::ProgramaMorto, 1, 0, false},
    };
    std::string relatorio;
    for (const TCaso& c : casos) {
        SCOPED_TRACE(c.nome);
        relatorio += "== " + c.nome + "\n";
        kovrtest::PastaTemporaria pasta;
        std::string sistema = (fs::temp_directory_path() / "kovr-sistema-XXXXXX").string();
        ASSERT_NE(::mkdtemp(sistema.data()), nullptr);
        const char* tmpdirAntes = std::getenv("TMPDIR");
        const std::string tmpdirAnterior = tmpdirAntes ? tmpdirAntes : "";
        ::setenv("TMPDIR", sistema.c_str(), 1);  // the system's temporary folder, watched
        auto dialogos = std::make_shared<DialogosGravados>();
        DefineDialogos(dialogos);
        CriaKovr();
        CriaConfig();
        Config->SetLocalBackup("./" + kPastaBackup);
        {
            TKovrDB db;
            db.CriarBanco();
            db.VersaoFirebird();
            // kNotas notes of 400 characters each: a stream of some megabytes.
            db.ExecuteSQL(
                "INSERT INTO NFSE (SERIE_DPS, NUMERO_DPS, DISCRIMINACAO) "
                "WITH RECURSIVE A AS (SELECT 0 AS X FROM RDB$DATABASE UNION ALL SELECT X + 1 FROM A WHERE X < " +
                    std::to_string(kNotas / 100 - 1) +
                    "), B AS (SELECT 0 AS Y FROM RDB$DATABASE UNION ALL SELECT Y + 1 FROM B WHERE Y < 99) "
                    "SELECT 1, X * 100 + Y, LPAD(X * 100 + Y, 400, 'Serviço prestado ') FROM A CROSS JOIN B",
                true);
        }
        std::string fbk;  // a verified backup of the live database, for the restores
        if (c.operacao != TOperacao::BackupDeSaida) {
            TKovrDB db;
            db.PastaTemporaria = pasta.Caminho();
            ASSERT_TRUE(db.BackupLocal());
            fbk = "origem.fbk";
            fs::rename(db.BackupAtual, fbk);
            fs::remove_all("copias");
            if (c.operacao == TOperacao::RestauroTruncado) {
                std::ifstream in(fbk, std::ios::binary);
                std::string bytes((std::istreambuf_iterator<char>(in)), {});
                std::ofstream("truncado.fbk", std::ios::binary) << bytes.substr(0, bytes.size() / 2);
            }
            fs::create_directories("restauro");
        }
        std::vector<std::string> antigos;
        if (c.antigos > 0) {
            fs::create_directories(kPastaBackup);
            for (int i = 1; i <= c.antigos; ++i) {
                // This installation's own (the rotation counts no other file).
                antigos.push_back("2026.01.0" + std::to_string(i) + "_10.00.00_" +
                                  TKovrDB::MarcaInstalacao(fs::current_path().string()) + ".fbk");
                kovrtest::Grava(kPastaBackup + "/" + antigos.back(), "um backup verificado de antes");
            }
        }
        const std::int64_t notas = Notas();
        ASSERT_EQ(notas, kNotas);
        const auto antes = Arvore(pasta.Caminho());
        const auto sistemaAntes = Arvore(sistema);
        relatorio += "antes:\n" + Lista(antes);

        auto interruptor = std::make_shared<Interruptor>(c.ponto, c.acao, c.vezes);
        std::string resultado;
        if (c.acao == TAcao::ProgramaMorto) {
            ::setenv("KOVR_CORTE_PASTA", pasta.Caminho().c_str(), 1);
            const std::string ponto =
                c.ponto.Operacao + "|" + (c.ponto.DaCopia ? "stdin" : "arquivo") + "|" + c.ponto.Linha;
            ::setenv("KOVR_CORTE_PONTO", ponto.c_str(), 1);
            if (c.operacao == TOperacao::Restauro)
                ::setenv("KOVR_CORTE_RESTAURO", (pasta.Arquivo(fbk) + "|" + pasta.Arquivo("restauro/DBR.fdb")).c_str(),
                         1);
            std::string exe = fs::read_symlink("/proc/self/exe").string();
            std::string filtro = "--gtest_filter=BackupInterrompido.Filho";
            char* argv[] = {exe.data(), filtro.data(), nullptr};
            pid_t pid = -1;
            ASSERT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
            ::unsetenv("KOVR_CORTE_PASTA");
            ::unsetenv("KOVR_CORTE_PONTO");
            ::unsetenv("KOVR_CORTE_RESTAURO");
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << "o programa não morreu no ponto: " << status;
            // Its gbak children, now ours, end on their own (broken stream, closed input).
            while (::waitpid(-1, &status, 0) > 0 || errno == EINTR) {
            }
            resultado = "programa morto";
        } else {
            TRunner runner(interruptor);
            if (c.operacao == TOperacao::BackupDeSaida) {
                TInicioThread t(1);
                t.Executa();
                EXPECT_TRUE(t.PodeFechar);
                EXPECT_EQ(t.ResultadoTipo, c.sucesso ? 0 : 1) << t.ResultadoMensagem;
                resultado = t.ResultadoMensagem;
            } else {
                TRestauraThread r;
                r.Arquivo = pasta.Arquivo(c.operacao == TOperacao::RestauroTruncado ? "truncado.fbk" : fbk);
                r.Destino = pasta.Arquivo("restauro/DBR.fdb");
                r.Executa();
                EXPECT_EQ(r.Sucesso, c.sucesso) << r.MensagemErro;
                resultado = r.Sucesso ? "restaurado" : r.MensagemErro.substr(0, r.MensagemErro.find('\r', 30));
            }
            // What the user is told.
            ASSERT_FALSE(dialogos->textos.empty());
            const std::string esperado =
                c.operacao == TOperacao::BackupDeSaida
                    ? (c.sucesso ? "Backup realizado com sucesso!" : "O backup falhou")
                    : (c.sucesso ? "Backup restaurado com sucesso.\r\rO banco restaurado foi gravado no arquivo:\r"
                                 : "Erro ao restaurar o backup!\rErro: ");
            EXPECT_NE(dialogos->textos.back().find(esperado), std::string::npos) << dialogos->textos.back();
            EXPECT_EQ(interruptor->Cortes(), c.vezes);
            EXPECT_EQ(interruptor->PassouDoPonto(), 0) << "a ferramenta terminou antes do ponto escolhido";
            for (const std::string& caminho : interruptor->Caminhos())
                EXPECT_EQ(caminho.rfind(pasta.Caminho() + "/", 0), 0u) << "fora da pasta de dados: " << caminho;
        }
        auto depois = Arvore(pasta.Caminho());
        if (c.acao == TAcao::ProgramaMorto && c.operacao == TOperacao::Restauro) {
            // The killed restore left its private folder (a database copy) beside DBR.fdb;
            // the next start removes it.
            std::string deixado;
            for (const auto& [n, v] : depois)
                if (n.rfind("restauro/.kovr-restauro-", 0) == 0 && n.find('/', 9) == std::string::npos) deixado = n;
            EXPECT_NE(deixado, "") << Lista(depois);
            relatorio += "depois do restauro morto (diferença):\n" + Diferenca(antes, depois);
            {
                TInicioThread t(0);
                t.Executa();
                EXPECT_NE(t.CodigoErro, 22) << t.Mensagem;
            }
            depois = Arvore(pasta.Caminho());
            relatorio += "depois do início seguinte:\n";
        }
        const std::string diferenca = Diferenca(antes, depois);
        const std::string diferencaSistema = Diferenca(sistemaAntes, Arvore(sistema));
        relatorio += "resultado: " + resultado + "\ndepois (diferença):\n" + diferenca +
                     "pasta temporária do sistema (diferença):\n" + diferencaSistema;

        // Never anything in the system's temporary folder; the live database keeps its notes.
        EXPECT_EQ(diferencaSistema, "");
        EXPECT_EQ(Notas(), notas);
        const std::vector<std::string> backups = Backups();
        if (c.operacao == TOperacao::BackupDeSaida && c.acao == TAcao::FerramentaMorta) {
            // Nothing but the one verified backup (when it worked) and the rotation's work.
            std::vector<std::string> esperados(antigos.begin(), antigos.end());
            std::string novo;
            if (c.sucesso) {
                ASSERT_EQ(backups.size(), std::min<std::size_t>(antigos.size() + 1, 7));
                novo = backups.back();
                esperados.push_back(novo);
                while (esperados.size() > 7) esperados.erase(esperados.begin());
                EXPECT_EQ(depois.at(kPastaBackup + "/" + novo).substr(depois.at(kPastaBackup + "/" + novo).find(' ')),
                          " 600");
            }
            EXPECT_EQ(backups, esperados);
            std::string esperada;
            if (c.antigos == 0) esperada += "+ copias (pasta 700)\n+ " + kPastaBackup + " (pasta 700)\n";
            if (c.sucesso)
                esperada += "+ " + kPastaBackup + "/" + novo + " (" + depois.at(kPastaBackup + "/" + novo) + ")\n";
            for (const auto& a : antigos)
                if (std::find(esperados.begin(), esperados.end(), a) == esperados.end())
                    esperada += "- " + kPastaBackup + "/" + a + "\n";
            // the scratch area stays, empty
            std::string semRascunho;
            std::istringstream linhas(diferenca);
            for (std::string l; std::getline(linhas, l);)
                if (l != "+ tmp (pasta 700)") semRascunho += l + "\n";
            EXPECT_EQ(semRascunho, esperada);
        } else if (c.operacao == TOperacao::BackupDeSaida) {
            // Killed: no new file under a backup name, the old ones untouched.
            EXPECT_EQ(backups, antigos);
            // The next start removes what was left; then a backup leaves the seven newest.
            {
                TInicioThread t(0);
                t.Executa();
                EXPECT_NE(t.CodigoErro, 22) << t.Mensagem;
                EXPECT_NE(t.CodigoErro, 3) << t.Mensagem;
            }
            const auto aposInicio = Arvore(pasta.Caminho());
            std::string restos;
            for (const auto& [n, v] : aposInicio)
                if ((n.rfind("tmp/", 0) == 0) || n.find(".parcial") != std::string::npos) restos += n + "\n";
            EXPECT_EQ(restos, "") << "restos depois do início";
            std::ifstream erros("Erros.log", std::ios::binary);
            const std::string registro((std::istreambuf_iterator<char>(erros)), {});
            EXPECT_NE(registro.find("ExecutarInicio: resto de um backup interrompido removido: "), std::string::npos)
                << registro;
            relatorio += "depois do início seguinte (diferença):\n" + Diferenca(antes, aposInicio);
            TInicioThread t(1);
            t.Executa();
            EXPECT_EQ(t.ResultadoTipo, 0) << t.ResultadoMensagem;
            const std::vector<std::string> finais = Backups();
            ASSERT_EQ(finais.size(), 7u);
            EXPECT_EQ(std::vector<std::string>(finais.begin(), finais.begin() + 6),
                      std::vector<std::string>(antigos.begin() + 1, antigos.end()));
            relatorio += "depois de um novo backup: " + std::to_string(finais.size()) + " backups, o mais novo " +
                         finais.back() + "\n";
        } else {
            // A failed restore leaves nothing (a killed one, nothing after the next start, which
            // makes its own files); a retry into the same folder is not refused.
            if (c.acao == TAcao::ProgramaMorto) {
                std::string emRestauro;
                std::istringstream linhas(Diferenca(antes, depois));
                for (std::string l; std::getline(linhas, l);)
                    if (l.find("restauro/") != std::string::npos || l.find("tmp/") != std::string::npos)
                        emRestauro += l + "\n";
                EXPECT_EQ(emRestauro, "");
            } else {
                EXPECT_EQ(Diferenca(antes, depois), "");
            }
            TRestauraThread r;
            r.Arquivo = pasta.Arquivo(fbk);
            r.Destino = pasta.Arquivo("restauro/DBR.fdb");
            r.Executa();
            EXPECT_TRUE(r.Sucesso) << r.MensagemErro;
            relatorio +=
                "nova tentativa com o .fbk inteiro: " + std::string(r.Sucesso ? "restaurado" : r.MensagemErro) + "\n";
            EXPECT_EQ(Notas("restauro/DBR.fdb"), notas);
            std::vector<std::string> naPasta;
            for (const auto& e : fs::directory_iterator("restauro")) naPasta.push_back(e.path().filename().string());
            EXPECT_EQ(naPasta, std::vector<std::string>{"DBR.fdb"});
        }
        relatorio += "\n";
        LiberaGlobais();
        if (tmpdirAntes)
            ::setenv("TMPDIR", tmpdirAnterior.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
        std::error_code ec;
        fs::remove_all(sistema, ec);
    }
    const std::string pastaArtefatos = std::string(KOVR_ARTIFACTS_DIR) + "/threads";
    fs::create_directories(pastaArtefatos);
    std::ofstream(pastaArtefatos + "/backup_interrompido.txt") << relatorio;
    std::cout << relatorio;
}

}  // namespace
