// Backup, verification, rotation and restore: with the real gbak and gfix, and with a
// replaced tool runner for the failure paths.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>

#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "platform/Codec.h"
#include "platform/DateTime.h"
#include "platform/Process.h"
#include "platform/Text.h"
#include "test_db_comum.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

std::string Le(const std::string& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

int Ocorrencias(const std::string& texto, const std::string& parte) {
    int n = 0;
    for (std::size_t p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
    return n;
}

// Tool runner of the tests: records each call and answers with the handler.
class FerramentasFalsas : public IKovrFerramentas {
  public:
    std::vector<std::vector<std::string>> chamadas;
    std::function<TResultadoFerramenta(const std::string&, const std::vector<std::string>&)> responde;
    TResultadoFerramenta Executa(const std::string& f, const std::vector<std::string>& a) override {
        std::vector<std::string> c{f};
        c.insert(c.end(), a.begin(), a.end());
        chamadas.push_back(c);
        return responde ? responde(f, a) : TResultadoFerramenta{true, ""};
    }
    int Conta(const std::string& f, const std::string& op) const {
        int n = 0;
        for (auto& c : chamadas)
            if (c[0] == f && c.size() > 1 && c[1] == op) ++n;
        return n;
    }
};

class Backup : public kovrtest::BancoTeste {
  protected:
    void Guarda(const std::string& nome) {
        std::string pasta = std::string(KOVR_ARTIFACTS_DIR) + "/db";
        fs::create_directories(pasta);
        fs::copy_file("Backup.log", pasta + "/" + nome, fs::copy_options::overwrite_existing);
    }
};

TEST_F(Backup, GbakDeVerdadeGeraVerificaERestaura) {
    {
        TKovrDB db(cfg);
        for (int i = 1; i <= 50; ++i)
            db.ExecuteSQL("INSERT INTO NFSE (SERIE_DPS, NUMERO_DPS, DISCRIMINACAO) VALUES (1, " + std::to_string(i) +
                              ", 'Serviço " + std::to_string(i) + "')",
                          true);
    }
    TKovrDB db(cfg);
    db.PastaTemporaria = pasta.Caminho();
    db.OpenSQL("SELECT COUNT(*) FROM NFSE");  // an open connection the backup must close
    ASSERT_TRUE(db.BackupLocal());
    EXPECT_TRUE(db.Backup_OK);
    EXPECT_FALSE(db.Conexao().Connected());
    ASSERT_FALSE(db.BackupAtual.empty());
    EXPECT_EQ(db.BackupAtual.rfind("./bkp/", 0), 0u) << db.BackupAtual;
    EXPECT_GE(fs::file_size(db.BackupAtual), 512u);
    std::string log = Le("Backup.log");
    Guarda("Backup.log");
    for (const char* linha :
         {"=== BACKUP INICIADO: ", "[INFO] Banco de origem: ./DB.fdb", "[OK] Desconectado do banco",
          "[TENTATIVA 1/3] Executando gbak...", "[OK] Arquivo criado: ./bkp/",
          "[OK] Verificação de integridade: BACKUP ÍNTEGRO!", "[OK] Banco temporário de teste removido",
          "[INFO] Backups desta instalação encontrados na pasta: 1", "[OK] Nenhum backup antigo para remover",
          "[OK] Banco liberado para conexões (já estava online)",
          "[SUCESSO] Backup concluído e verificado com sucesso!", "=== BACKUP FINALIZADO: "})
        EXPECT_NE(log.find(linha), std::string::npos) << linha << "\n" << log;
    EXPECT_EQ(log.find("[TENTATIVA 2/3]"), std::string::npos);
    // The database was never shut down: bringing it online is no warning.
    EXPECT_EQ(log.find("[AVISO]"), std::string::npos) << log;
    // the test database and its private folder are gone from the temporary folder
    for (auto& e : fs::directory_iterator(pasta.Caminho())) {
        EXPECT_EQ(e.path().filename().string().rfind("backup_teste_", 0), std::string::npos);
        EXPECT_EQ(e.path().filename().string().rfind("kovr-backup", 0), std::string::npos);
    }

    // the database is usable again after the tools ran
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM NFSE"), 50);

    fs::create_directories("restaurado");
    std::string saida = db.Restaura(db.BackupAtual, "restaurado/DBR.fdb");
    EXPECT_TRUE(db.Backup_OK);
    EXPECT_NE(platform::AsciiUpper(saida).find("FINISHING"), std::string::npos);
    auto cfgR = kovrtest::ConfigBanco(pasta.Caminho(), "restaurado/DBR.fdb");
    TKovrDB r(cfgR);
    r.OpenSQL("SELECT COUNT(*), MAX(DISCRIMINACAO) FROM NFSE");
    EXPECT_EQ(r.Query().Field(0).AsInteger(), 50);
    EXPECT_EQ(r.Query().Field(1).AsString(), "Serviço 9");
    r.Conexao().Disconnect();
    LiberaRetencao();  // the program keeps the file it used last open

    // an independent reader of the restored file
    platform::ProcessRequest isql;
    isql.programa = "/usr/bin/isql-fb";
    isql.argumentos = {"-q", "-user", "SYSDBA", pasta.Caminho() + "/restaurado/DBR.fdb"};
    isql.entrada = "SELECT COUNT(*) FROM CLIENTES WHERE RAZAO = 'CONSUMIDOR SEM CADASTRO';\nQUIT;\n";
    platform::ProcessResult p = platform::RunProcess(isql);
    EXPECT_EQ(p.codigoSaida, 0) << p.saida;
    EXPECT_NE(p.saida.find("1"), std::string::npos) << p.saida;
}

// The real tools when one of them fails: a backup is kept only when its test restore proved
// it, and a gbak that fails before it writes anything ends its attempt (no wait for its
// stream), three times, leaving no file behind.
TEST_F(Backup, GbakDeVerdadeQueFalhaNaoDeixaBackup) {
    struct Caso {
        std::string nome;
        std::string banco;       // the database the tools are given
        std::string temporaria;  // where the test restore goes
        std::vector<std::string> linhas;
        int tentativas;
        std::string motivo;  // the start of the reason the message gives
    };
    const std::vector<Caso> casos = {
        {"restauro-que-falha",
         pasta.Caminho() + "/DB.fdb",
         pasta.Caminho() + "/nao/existe",
         {"[OK] Arquivo criado: ./bkp/", "[ERRO] gbak restore-teste não executou: ",
          "[INFO] Arquivo de backup não verificado removido: ./bkp/",
          "[ERRO] Backup não verificado após 3 tentativas: o restore-teste falhou!"},
         3,
         "o restore de teste do backup falhou: "},
        {"backup-que-falha",
         pasta.Caminho() + "/nao-existe.fdb",
         pasta.Caminho(),
         {"[ERRO] gbak não executou. Retorno: ",
          "[ERRO] Backup falhou após 3 tentativas! Verificação de integridade ignorada."},
         3,
         "a ferramenta de backup (gbak) falhou: "},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::error_code ec;
        fs::remove_all("bkp", ec);
        auto cfgCaso = cfg;
        cfgCaso.LocalBancoCompleto = c.banco;
        TKovrDB db(cfgCaso);
        db.PastaTemporaria = c.temporaria;
        int esperas = 0;
        db.Aguarda = [&](int) { ++esperas; };
        try {
            db.BackupLocal();
            ADD_FAILURE() << "the backup should fail";
        } catch (const platform::EFscException& e) {
            // The reason first; the log, which was written, named by its place.
            const std::string m = e.what();
            EXPECT_EQ(m.rfind("TKovrDB - BackupExtraLocal: Linha: 1192\rO backup falhou: " + c.motivo, 0), 0u) << m;
            EXPECT_NE(m.find("\rO relatório do backup está em " + pasta.Caminho() + "/Backup.log."), std::string::npos)
                << m;
        }
        EXPECT_FALSE(db.Backup_OK);
        const std::string log = Le("Backup.log");
        Guarda("Backup_" + c.nome + ".log");
        for (const auto& l : c.linhas) EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
        EXPECT_EQ(Ocorrencias(log, "Executando gbak..."), c.tentativas);
        EXPECT_EQ(esperas, c.tentativas - 1);
        EXPECT_NE(log.find("[FALHA] O backup NÃO foi concluído com sucesso!"), std::string::npos);
        int fbk = 0;
        for (const auto& e : fs::directory_iterator("bkp")) fbk += e.path().extension() == ".fbk";
        EXPECT_EQ(fbk, 0);
        for (const auto& e : fs::directory_iterator(pasta.Caminho()))
            EXPECT_EQ(e.path().filename().string().rfind("kovr-backup", 0), std::string::npos) << e.path();
    }
    EXPECT_EQ(Conta("SELECT COUNT(*) FROM CLIENTES"), 1);  // the database itself is untouched
}

// Every file of a folder (folders end with '/'), sorted, for the reports.
std::vector<std::string> Conteudo(const std::string& pasta) {
    std::vector<std::string> r;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(pasta, ec))
        r.push_back(e.path().filename().string() + (e.is_directory() ? "/" : ""));
    std::sort(r.begin(), r.end());
    return r;
}

std::string Linhas(const std::vector<std::string>& v) {
    std::string r;
    for (const auto& l : v) r += "  " + l + "\n";
    return r;
}

void GuardaRelatorio(const std::string& nome, const std::string& texto) {
    const std::string pasta = std::string(KOVR_ARTIFACTS_DIR) + "/db";
    fs::create_directories(pasta);
    std::ofstream(pasta + "/" + nome) << texto;
    std::cout << texto;
}

// The rotation keeps the seven newest backups of this installation and nothing else counts:
// files the user made, another installation's backups in a shared folder, names of the
// program's older versions (whose they are cannot be told) and folders are left alone.
TEST_F(Backup, RotacaoSoContaOsBackupsDestaInstalacao) {
    auto meu = [](const std::string& dia, const std::string& resto = "12345678000199_a1b2c3d4") {
        return "2026.12." + dia + "_10.00.00_" + resto + ".fbk";
    };
    const std::vector<std::string> alheios = {
        "0-IMPORTANTE antes da migração.FBK", "copia manual.fbk", "2026.11.30_10.00.00.fbk",
        "2026.12.01_09.00.00_98765432000155_ffffffff.fbk", "2026.12.02_09.00.00_ffffffff.fbk",
        "2026.12.03_09.00.00_a1b2c3d4x.fbk", "2026.12.04_09.00.00_12345678000199_a1b2c3d4.fbk.parcial-abc123",
        "outro.txt"};
    struct Caso {
        std::string nome;
        std::vector<std::string> meus;       // oldest first
        std::vector<std::string> removidos;  // of mine
    };
    const std::vector<Caso> casos = {
        {"nove desta instalação entre arquivos alheios",
         {meu("01"), meu("02", "a1b2c3d4"), meu("03", "11122233000144_a1b2c3d4"), meu("04"), meu("05"), meu("05", "12345678000199_a1b2c3d4-2"),
          meu("06"), meu("07"), meu("08")},
         {meu("01"), meu("02", "a1b2c3d4")}},
        {"sete desta instalação e muitos alheios",
         {meu("01"), meu("02"), meu("03"), meu("04"), meu("05"), meu("06"), meu("07")},
         {}},
        {"nenhum desta instalação", {}, {}},
    };
    std::string relatorio;
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nome);
        std::error_code ec;
        fs::remove_all("bkp", ec);
        fs::create_directories("bkp/uma_pasta.fbk");
        for (const auto& n : alheios) kovrtest::Grava("bkp/" + n, "de outro: " + n);
        for (int i = 0; i < 9; ++i)
            kovrtest::Grava("bkp/2026.10.1" + std::to_string(i) + "_08.00.00_55555555000166_0f0f0f0f.fbk", "outra");
        for (const auto& n : c.meus) kovrtest::Grava("bkp/" + n, "meu");
        const auto antes = Conteudo("bkp");
        auto cfgCaso = cfg;
        cfgCaso.Instalacao = "a1b2c3d4";
        cfgCaso.Titular = "12345678000199";
        TKovrDB db(cfgCaso);
        std::vector<std::string> log;
        db.RemoveBackupsAntigos("bkp", 7, log);
        const auto depois = Conteudo("bkp");
        relatorio += "== " + c.nome + "\nantes:\n" + Linhas(antes) + "depois:\n" + Linhas(depois) + "log:\n" +
                     Linhas(log) + "\n";
        std::vector<std::string> esperado = antes;
        for (const auto& r : c.removidos) esperado.erase(std::find(esperado.begin(), esperado.end(), r));
        EXPECT_EQ(depois, esperado);
        EXPECT_EQ(log.front(), "[INFO] Backups desta instalação encontrados na pasta: " + std::to_string(c.meus.size()));
        for (const auto& r : c.removidos)
            EXPECT_NE(std::find(log.begin(), log.end(), "[OK] Backup antigo removido: " + r), log.end()) << r;
    }
    GuardaRelatorio("rotacao.txt", relatorio);
}

// Two installations sharing a backup folder that close in the same second each keep their
// backup, under a name that says whose it is; a name already taken is never replaced.
TEST_F(Backup, DuasInstalacoesNaMesmaPastaNoMesmoSegundo) {
    struct TInstalacao {
        std::string banco, marca, titular;
    };
    const TInstalacao a{"DB.fdb", "aaaaaaaa", "11111111000111"}, b{"B.fdb", "bbbbbbbb", "22222222000122"};
    {
        TKovrDB db(kovrtest::ConfigBanco(pasta.Caminho(), b.banco));
        db.CriarBanco();
        db.VersaoFirebird();
        db.ExecuteSQL("INSERT INTO NFSE (SERIE_DPS, NUMERO_DPS, DISCRIMINACAO) VALUES (1, 1, 'só da empresa B')", true);
    }
    LiberaRetencao();
    const platform::TDateTime instante = platform::EncodeDateTime(2026, 12, 16, 3, 50, 38, 0);
    platform::SetClock(std::make_shared<platform::FixedClock>(instante));
    struct Passo {
        std::string nome;
        const TInstalacao* quem;
        std::string esperado;  // the name the backup gets
    };
    const std::vector<Passo> passos = {
        {"empresa A fecha", &a, "2026.12.16_03.50.38_11111111000111_aaaaaaaa.fbk"},
        {"empresa B fecha no mesmo segundo", &b, "2026.12.16_03.50.38_22222222000122_bbbbbbbb.fbk"},
        {"empresa A de novo no mesmo segundo", &a, "2026.12.16_03.50.38_11111111000111_aaaaaaaa-2.fbk"},
    };
    const std::string compartilhada = pasta.Caminho() + "/compartilhada";
    std::map<std::string, std::string> publicados;  // name -> bytes
    std::string relatorio;
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.nome);
        auto c = kovrtest::ConfigBanco(pasta.Caminho(), p.quem->banco);
        c.Instalacao = p.quem->marca;
        c.Titular = p.quem->titular;
        const auto antes = Conteudo(compartilhada);
        TKovrDB db(c);
        db.PastaTemporaria = pasta.Caminho();
        ASSERT_TRUE(db.BackupExtraLocal(compartilhada));
        const std::string log = Le("Backup.log");
        EXPECT_EQ(db.BackupAtual, compartilhada + "/" + p.esperado) << log;
        EXPECT_NE(log.find("[OK] Backup verificado gravado como: " + compartilhada + "/" + p.esperado),
                  std::string::npos)
            << log;
        const auto depois = Conteudo(compartilhada);
        relatorio += "== " + p.nome + "\nantes:\n" + Linhas(antes) + "depois:\n" + Linhas(depois) + "\n";
        // Every backup published before is still there with its bytes.
        for (const auto& [nome, bytes] : publicados) EXPECT_EQ(Le(compartilhada + "/" + nome), bytes) << nome;
        publicados[p.esperado] = Le(compartilhada + "/" + p.esperado);
        EXPECT_EQ(depois.size(), publicados.size());
    }
    platform::SetClock(nullptr);
    // A's backup and B's are of different databases (B's holds a note A's lacks). A's two are of
    // the same unchanged database: their bytes differ only in the engine's header time, so they
    // are not compared.
    EXPECT_NE(publicados.at(passos[0].esperado), publicados.at(passos[1].esperado));
    GuardaRelatorio("backup_compartilhado.txt", relatorio);
}

// A test restore that fails gets the retry a failed stream gets: the second attempt's
// proved stream is the backup.
TEST_F(Backup, RestauroTesteQueFalhaTemNovaTentativa) {
    auto falsas = std::make_shared<FerramentasFalsas>();
    int restauros = 0;
    falsas->responde = [&](const std::string& f, const std::vector<std::string>& a) -> TResultadoFerramenta {
        if (f != "gbak") return {true, ""};
        if (a[0] == "-b") {
            kovrtest::Grava(a[7], std::string(4096, 'b'));
            return {true, "gbak: writing data for table NFSE\n"};
        }
        if (++restauros == 1) return {false, "gbak: ERROR:I/O error during \"read\" operation\n"};
        kovrtest::Grava(a[3], std::string(4096, 'r'));
        return {true, "gbak: finishing, closing, and going home\n"};
    };
    TKovrDB db(cfg);
    db.Ferramentas = falsas;
    int esperas = 0;
    db.Aguarda = [&](int) { ++esperas; };
    db.PastaTemporaria = pasta.Caminho();
    ASSERT_TRUE(db.BackupLocal()) << Le("Backup.log");
    const std::string log = Le("Backup.log");
    Guarda("Backup_restauro_teste_repetido.log");
    EXPECT_EQ(falsas->Conta("gbak", "-b"), 2);
    EXPECT_EQ(falsas->Conta("gbak", "-c"), 2);
    EXPECT_EQ(esperas, 1);
    for (const char* l : {"[TENTATIVA 2/3]", "[ERRO] gbak restore-teste não executou: ",
                          "[INFO] Arquivo de backup não verificado removido: ./bkp/",
                          "[OK] Verificação de integridade: BACKUP ÍNTEGRO!", "[SUCESSO] Backup concluído"})
        EXPECT_NE(log.find(l), std::string::npos) << l << "\n" << log;
    EXPECT_EQ(Conteudo("bkp"), std::vector<std::string>{fs::path(db.BackupAtual).filename().string()});
}

struct CasoTamanho {
    std::uintmax_t backup, teste;
    bool sucesso;
};

class TamanhosDeBackup : public Backup, public ::testing::WithParamInterface<CasoTamanho> {};

TEST_P(TamanhosDeBackup, LimitesDeQuinhentosEDozeBytes) {
    const CasoTamanho c = GetParam();
    auto falsas = std::make_shared<FerramentasFalsas>();
    falsas->responde = [&](const std::string& f, const std::vector<std::string>& a) -> TResultadoFerramenta {
        if (f == "gbak" && a[0] == "-b") kovrtest::Grava(a[7], std::string(c.backup, 'b'));
        if (f == "gbak" && a[0] == "-c") kovrtest::Grava(a[3], std::string(c.teste, 't'));
        return {true, f == "gbak" ? "gbak: saída" : ""};
    };
    TKovrDB db(cfg);
    db.Ferramentas = falsas;
    db.PastaTemporaria = pasta.Caminho();
    int esperas = 0;
    db.Aguarda = [&](int ms) {
        EXPECT_EQ(ms, 5000);
        ++esperas;
    };
    db.BackupAtual = "anterior.fbk";
    bool ok = false;
    try {
        ok = db.BackupLocal();
    } catch (const platform::EFscException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("TKovrDB - BackupExtraLocal: Linha: 1192\rO backup falhou: ", 0), 0u)
            << e.what();
    }
    EXPECT_EQ(ok, c.sucesso);
    EXPECT_EQ(db.Backup_OK, c.sucesso);
    EXPECT_EQ(db.BackupAtual == "anterior.fbk", !c.sucesso);
    std::string log = Le("Backup.log");
    EXPECT_EQ(falsas->Conta("gfix", "-online"), 1) << "liberação roda sempre";
    EXPECT_NE(log.find("[INFO] Backups desta instalação encontrados na pasta: "), std::string::npos);
    // no password on any command line
    for (auto& ch : falsas->chamadas)
        for (auto& arg : ch) {
            EXPECT_NE(arg, "masterkey");
            EXPECT_NE(arg, "-pass");
            EXPECT_NE(arg, "-password");
        }
    if (c.backup < 512) {
        Guarda("Backup_pequeno.log");
        EXPECT_EQ(Ocorrencias(log, "[ERRO] Arquivo muito pequeno: 300 bytes\n       Mínimo esperado: 512 bytes"), 3);
        EXPECT_EQ(esperas, 2);
        EXPECT_EQ(falsas->Conta("gbak", "-b"), 3);
        EXPECT_EQ(falsas->Conta("gbak", "-c"), 0);
        EXPECT_NE(log.find("[ERRO] Backup falhou após 3 tentativas! Verificação de integridade ignorada."),
                  std::string::npos);
        EXPECT_EQ(fs::exists("bkp") ? std::distance(fs::directory_iterator("bkp"), fs::directory_iterator()) : 0, 0);
    } else if (c.sucesso) {
        EXPECT_EQ(esperas, 0);
        EXPECT_EQ(falsas->Conta("gbak", "-c"), 1);
    } else {
        // A test restore too small to prove the stream: each attempt is made again.
        EXPECT_EQ(esperas, 2);
        EXPECT_EQ(falsas->Conta("gbak", "-c"), 3);
    }
    if (c.sucesso) {
        EXPECT_NE(log.find("[SUCESSO]"), std::string::npos);
    } else {
        EXPECT_NE(log.find("[FALHA] O backup NÃO foi concluído com sucesso!\n[AÇÃO] Informe o suporte IMEDIATAMENTE!"),
                  std::string::npos);
        EXPECT_EQ(log.find("=== BACKUP FINALIZADO"), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(Casos, TamanhosDeBackup,
                         ::testing::Values(CasoTamanho{300, 600, false}, CasoTamanho{512, 513, true},
                                           CasoTamanho{512, 512, false}));

TEST_F(Backup, DiscoCheioParaAntesDeQualquerFerramenta) {
    auto falsas = std::make_shared<FerramentasFalsas>();
    TKovrDB db(cfg);
    db.Ferramentas = falsas;
    // The minimum follows the database's size: the backup and its test restore, and a margin.
    db.EspacoLivre = [](const std::string&) { return std::optional<std::uint64_t>(10ULL * 1048576ULL + 5); };
    db.OpenSQL("SELECT 1 FROM RDB$DATABASE");
    try {
        db.BackupLocal();
        FAIL();
    } catch (const platform::EFscException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("TKovrDB - BackupExtraLocal: Linha: 955\rO backup falhou: não há espaço "
                                              "livre suficiente no disco de " +
                                                  fs::absolute(cfg.LocalBackup).lexically_normal().string() +
                                                  ": há 10 MB livres e ",
                                              0),
                  0u)
            << e.what();
    }
    EXPECT_TRUE(falsas->chamadas.empty());
    EXPECT_TRUE(db.Conexao().Connected());
    EXPECT_NE(db.MotivoFalhaBackup.find("Libere espaço nesse disco ou escolha outra pasta de backup"), std::string::npos)
        << db.MotivoFalhaBackup;
    std::string log = Le("Backup.log");
    EXPECT_NE(log.find("[ERRO CRÍTICO] Espaço em disco insuficiente em " + cfg.LocalBackup +
                       "!\nDisponível: 10 MB\nNecessário: "),
              std::string::npos)
        << log;
}

TEST_F(Backup, FerramentaQueNaoRodaViraAviso) {
    auto falsas = std::make_shared<FerramentasFalsas>();
    falsas->responde = [](const std::string& f, const std::vector<std::string>&) -> TResultadoFerramenta {
        return {false, "Não foi possível executar \"" + f + "\""};
    };
    TKovrDB db(cfg);
    db.Ferramentas = falsas;
    db.Aguarda = [](int) {};
    EXPECT_THROW(db.BackupLocal(), platform::EFscException);
    std::string log = Le("Backup.log");
    for (const char* l : {"[AVISO] gfix -rollback não executou: ", "[AVISO] gfix -mend não executou: ",
                          "[ERRO] gbak não executou. Retorno: Não foi possível executar \"gbak\"",
                          "[AVISO] gfix -online não executou: "})
        EXPECT_NE(log.find(l), std::string::npos) << l;
}

TEST_F(Backup, RestauracaoJulgadaPeloStatusEPelasLinhas) {
    struct Caso {
        std::string nome;
        bool executou;
        std::string saida;
        std::string destino;
        int linha;  // 0 = success
    };
    const std::string ok =
        "gbak:opened file x\ngbak:    restoring table NFSE\ngbak:finishing, closing, and going home\n";
    std::string longa;
    for (int i = 0; i < 400; ++i) longa += "gbak:    restoring data for table T" + std::to_string(i) + "\n";
    longa += "gbak: ERROR:I/O error during \"read\" operation for file \"bkp/x.fbk\"\ngbak:Exiting before completion "
             "due to errors\n";
    for (const Caso& c : std::vector<Caso>{
             {"sucesso", true, ok, "novo/DBR.fdb", 0},
             {"pasta chamada erros", true, "gbak: restoring into erros/DBR.fdb\n" + ok, "erros/DBR.fdb", 0},
             {"linha de erro", true, "gbak: ERROR:database already exists\n" + ok, "novo/DBR.fdb", 1263},
             {"erro em minúsculas", true, "gbak: erro inesperado\n" + ok, "novo/DBR.fdb", 1263},
             {"saida vazia", true, "  \n", "novo/DBR.fdb", 1263},
             {"sem finishing", true, "gbak: restoring table NFSE\n", "novo/DBR.fdb", 1278},
             {"nao executou", false, "gbak:Exiting before completion due to errors", "novo/DBR.fdb", 1256},
             {"saída longa com erro", false, longa, "novo/DBR.fdb", 1256}}) {
        SCOPED_TRACE(c.nome);
        const fs::path pastaDestino = fs::path(c.destino).parent_path();
        fs::create_directories(pastaDestino);
        auto falsas = std::make_shared<FerramentasFalsas>();
        // The stand-in writes a database wherever it is told to, as gbak does.
        falsas->responde = [&](const std::string&, const std::vector<std::string>& a) {
            kovrtest::Grava(a[4], std::string(600, 'r'));
            return TResultadoFerramenta{c.executou, c.saida};
        };
        TKovrDB db(cfg);
        db.Ferramentas = falsas;
        try {
            db.Restaura("bkp/x.fbk", c.destino);
            EXPECT_EQ(c.linha, 0);
            EXPECT_TRUE(db.Backup_OK);
        } catch (const platform::EFscException& e) {
            EXPECT_NE(std::string(e.what()).find("Restaura: Linha: " + std::to_string(c.linha) + "\r"),
                      std::string::npos)
                << e.what();
            EXPECT_FALSE(db.Backup_OK);
            // The message shows the error, not gbak's hundreds of lines: those go to the log.
            const std::string m = e.what();
            EXPECT_LT(m.size(), 700u) << m;
            if (c.nome == "saída longa com erro") {
                EXPECT_NE(m.find("gbak: ERROR:I/O error during \"read\" operation"), std::string::npos) << m;
                EXPECT_EQ(m.find("restoring data for table T1"), std::string::npos) << m;
                EXPECT_NE(m.find("A saída completa do gbak está em " + pasta.Caminho() + "/Restauro.log."),
                          std::string::npos)
                    << m;
                EXPECT_NE(Le("Restauro.log").find(longa), std::string::npos);
            }
        }
        ASSERT_EQ(falsas->chamadas.size(), 1u);
        // gbak writes into a private folder beside the destination; only a good restore
        // takes the destination's name, and nothing else is left in the folder.
        const auto& ch = falsas->chamadas[0];
        ASSERT_EQ(ch.size(), 8u);
        EXPECT_EQ((std::vector<std::string>{ch[0], ch[1], ch[2], ch[3], ch[4], ch[6], ch[7]}),
                  (std::vector<std::string>{"gbak", "-c", "-z", "-v", "bkp/x.fbk", "-user", "SYSDBA"}));
        EXPECT_EQ(ch[5].rfind((pastaDestino / ".kovr-restauro-").string(), 0), 0u) << ch[5];
        EXPECT_EQ(fs::path(ch[5]).filename(), "DBR.fdb");
        std::vector<std::string> deixados;
        for (const auto& e : fs::directory_iterator(pastaDestino)) deixados.push_back(e.path().filename().string());
        EXPECT_EQ(deixados, c.linha == 0 ? std::vector<std::string>{"DBR.fdb"} : std::vector<std::string>{});
        fs::remove_all(pastaDestino);
    }
}

}  // namespace

namespace {

// What a killed backup leaves goes at the next start: the scratch area's contents and the
// unfinished streams of the backup folder, except one that a running backup still holds
// (another data folder may share the backup folder); backups under their names stay.
TEST_F(Backup, RestosDeBackupInterrompidoSaemMenosOQueEstaEmUso) {
    kovrtest::Grava("tmp/kovr-backup-teste-abc123/backup_teste_2026.12.14_18.05.09.fdb", "cópia do banco");
    kovrtest::Grava("tmp/kovr-canal-def456/backup.fbk", "");
    kovrtest::Grava("bkp/2026.12.14_18.05.09.fbk.parcial-abc123", "meio backup");
    kovrtest::Grava("bkp/2026.12.14_18.06.00.fbk.parcial-emuso1", "backup em andamento");
    kovrtest::Grava("bkp/2026.12.13_18.00.00.fbk", "backup verificado");
    const int emUso = ::open("bkp/2026.12.14_18.06.00.fbk.parcial-emuso1", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(emUso, 0);
    ASSERT_EQ(::flock(emUso, LOCK_EX), 0);
    const std::vector<std::string> removidos = TKovrDB::LimpaRestosDeBackup("bkp");
    ::close(emUso);
    EXPECT_EQ(removidos.size(), 3u);
    std::vector<std::string> restam;
    for (const auto& e : fs::recursive_directory_iterator(".")) restam.push_back(e.path().lexically_normal().string());
    std::sort(restam.begin(), restam.end());
    EXPECT_EQ(restam, (std::vector<std::string>{"DB.fdb", "bkp", "bkp/2026.12.13_18.00.00.fbk",
                                                "bkp/2026.12.14_18.06.00.fbk.parcial-emuso1", "tmp"}));
}

// A backup killed between its verification and its name leaves a note in the scratch area:
// the next start keeps the stream the note names as "<name>.verificado" when it is the
// verified stream (its size and SHA-256), removes it as any leftover when it is not, and
// keeps a note whose disk is not there (no folder, or a folder on another device: the empty
// folder where the pendrive is mounted) for a later start; a note of a stream gone from a
// folder on its device goes.
TEST_F(Backup, InicioGuardaOBackupVerificadoQueNaoRecebeuONome) {
    const std::string bom(4096, 'v');
    kovrtest::Grava("bkp/2026.12.14_18.05.09.fbk.parcial-abc123", bom);
    kovrtest::Grava("bkp/2026.12.14_18.06.00.fbk.parcial-def456", bom + "cortado");
    const std::string pasta = fs::absolute("bkp").string();
    struct stat st {};
    ASSERT_EQ(::stat("bkp", &st), 0);
    auto nota = [&](const std::string& arquivo, const std::string& stream, const std::string& nome,
                    dev_t disco) {
        kovrtest::Grava(arquivo, stream + "\n" + nome + "\n" + std::to_string(bom.size()) + "\n" +
                                     platform::HexEncode(platform::Sha256(bom)) + "\n" + std::to_string(disco) + "\n");
    };
    nota("tmp/verificado-aaaaaa", pasta + "/2026.12.14_18.05.09.fbk.parcial-abc123",
         pasta + "/2026.12.14_18.05.09_a1b2c3d4.fbk.verificado", st.st_dev);
    nota("tmp/verificado-bbbbbb", pasta + "/2026.12.14_18.06.00.fbk.parcial-def456",
         pasta + "/2026.12.14_18.06.00_a1b2c3d4.fbk.verificado", st.st_dev);
    nota("tmp/verificado-cccccc", "/media/ninguem/PENDRIVE/2026.12.14_18.07.00.fbk.parcial-ghi789",
         "/media/ninguem/PENDRIVE/2026.12.14_18.07.00_a1b2c3d4.fbk.verificado", st.st_dev);
    nota("tmp/verificado-dddddd", pasta + "/2026.12.14_18.08.00.fbk.parcial-jkl012",
         pasta + "/2026.12.14_18.08.00_a1b2c3d4.fbk.verificado", st.st_dev + 1);
    nota("tmp/verificado-eeeeee", pasta + "/2026.12.14_18.09.00.fbk.parcial-mno345",
         pasta + "/2026.12.14_18.09.00_a1b2c3d4.fbk.verificado", st.st_dev);
    std::vector<std::string> guardados;
    const std::vector<std::string> removidos = TKovrDB::LimpaRestosDeBackup("bkp", &guardados);
    EXPECT_EQ(guardados, std::vector<std::string>{pasta + "/2026.12.14_18.05.09_a1b2c3d4.fbk.verificado"});
    EXPECT_EQ(Le("bkp/2026.12.14_18.05.09_a1b2c3d4.fbk.verificado"), bom);
    std::vector<std::string> restam;
    for (const auto& e : fs::recursive_directory_iterator(".")) restam.push_back(e.path().lexically_normal().string());
    std::sort(restam.begin(), restam.end());
    EXPECT_EQ(restam, (std::vector<std::string>{"DB.fdb", "bkp", "bkp/2026.12.14_18.05.09_a1b2c3d4.fbk.verificado", "tmp",
                                                "tmp/verificado-cccccc", "tmp/verificado-dddddd"}));
    EXPECT_NE(std::find(removidos.begin(), removidos.end(), "bkp/2026.12.14_18.06.00.fbk.parcial-def456"),
              removidos.end());
}

}  // namespace
