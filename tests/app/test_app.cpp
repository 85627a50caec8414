// The program started for real, as its window (offscreen, and under Xvfb when there is
// one): what a start leaves in the data folder, a second instance, a damaged Config.ini,
// a data folder that cannot be made, closing by a signal, and a picture of the window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/syscall.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include <QColor>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <vector>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "tests/app/apoio_app.h"

namespace fs = std::filesystem;

namespace {

using apoio_app::Ambiente;
using apoio_app::Executavel;
using apoio_app::Pasta;
using apoio_app::PortaFechada;

struct Resultado {
    int codigo = -1;
    bool normal = false;  // ended by itself, not by a signal or the time limit
    std::string saida;
};

// Only a program stuck for good fails: a busy machine makes it slower, never wrong.
Resultado Espera(QProcess& p, int ms = 600000) {
    Resultado r;
    const bool fim = p.waitForFinished(ms);
    if (!fim) p.kill(), p.waitForFinished(5000);
    r.normal = fim && p.exitStatus() == QProcess::NormalExit;
    r.codigo = p.exitCode();
    r.saida = p.readAll().toStdString();
    return r;
}

void Inicia(QProcess& p, const fs::path& dados, const std::string& teste, const QStringList& programa = {}) {
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setProcessEnvironment(Ambiente(dados, teste));
    if (programa.isEmpty())
        p.start(Executavel(), {});
    else
        p.start(programa.front(), programa.mid(1));
    ASSERT_TRUE(p.waitForStarted(10000));
}

// Starts the program in dados; it closes by itself once its start-up ended.
Resultado Executa(const fs::path& dados) {
    QProcess p;
    Inicia(p, dados, "fechar");
    return Espera(p);
}

std::string Le(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
}

TEST(Programa, PrimeiroESegundoInicio) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    auto r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    // The data folder, its runtime file, the settings and the database.
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
    EXPECT_NE(Le(dados / "Config.ini").find("Local Banco"), std::string::npos);
    EXPECT_TRUE(fs::exists(dados / "firebird.conf"));
    EXPECT_GT(fs::file_size(dados / "DB.fdb"), 0u);
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
    // Closed by itself: no exit backup.
    EXPECT_TRUE(!fs::exists(dados / "bkp") || fs::is_empty(dados / "bkp"));

    // A second start keeps what is there (a changed runtime file is not rewritten).
    std::ofstream(dados / "firebird.conf", std::ios::app) << "# ajuste local\n";
    const std::string conf = Le(dados / "firebird.conf");
    const auto tamanhoBanco = fs::file_size(dados / "DB.fdb");
    r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(Le(dados / "firebird.conf"), conf);
    EXPECT_GE(fs::file_size(dados / "DB.fdb"), tamanhoBanco);
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
}

TEST(Programa, SegundaInstanciaNaMesmaPastaERecusadaESinalFecha) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    const fs::path outra = t.caminho / "outra";
    // The first instance stays open until it is told to close.
    QProcess primeira;
    Inicia(primeira, dados, "janela");
    // Config.ini is written after the instance took the data folder.
    QElapsedTimer desde;
    desde.start();
    while (!fs::exists(dados / "Config.ini") && !primeira.waitForFinished(100) && desde.elapsed() < 600000) {
    }
    ASSERT_TRUE(fs::exists(dados / "Config.ini")) << primeira.readAll().toStdString();

    auto r = Executa(dados);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_NE(r.saida.find("Sistema já aberto\nO sistema já está aberto nesta máquina.\nUse a janela que já está "
                           "aberta (veja na barra de tarefas)."),
              std::string::npos)
        << r.saida;

    r = Executa(outra);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
    EXPECT_TRUE(fs::exists(outra / "DB.fdb"));

    // SIGTERM closes the first one cleanly (during or after its start-up), without a backup.
    primeira.terminate();
    r = Espera(primeira);
    ASSERT_TRUE(r.normal) << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    // Nothing of the start-up failed under the signal (the database kept its connections).
    EXPECT_EQ(r.saida.find("Erro:"), std::string::npos) << r.saida;
    EXPECT_TRUE(!fs::exists(dados / "bkp") || fs::is_empty(dados / "bkp"));
    // Released: the next start in that folder is not refused.
    r = Executa(dados);
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
}

TEST(Programa, ConfigIniDanificadoVoltaDoBackup) {
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    ASSERT_EQ(Executa(dados).codigo, 0);
    foundation::GravaNFSerialWindows("SERIE-9", (dados / "Config.ini").string());
    foundation::GravaNFLocalArquivos("/notas", (dados / "Config.ini").string());
    std::ofstream(dados / "Config.ini", std::ios::trunc) << "";
    auto r = Executa(dados);
    ASSERT_EQ(r.codigo, 0) << r.saida;
    EXPECT_TRUE(foundation::ConfigIniValido((dados / "Config.ini").string()));
    EXPECT_EQ(foundation::LeConfigIni((dados / "Config.ini").string()).NFSerialWindows, "SERIE-9");
}

TEST(Programa, InicioImpossivelDaUmErroClaro) {
    struct Caso {
        const char* nome;
        std::function<fs::path(const fs::path&)> prepara;  // returns the data folder
    } casos[] = {
        {"pasta de dados sob um arquivo",
         [](const fs::path& t) {
             std::ofstream(t / "arquivo") << "x";
             return t / "arquivo" / "nfse";
         }},
        {"Config.ini que não se lê",
         [](const fs::path& t) {
             fs::create_directories(t / "nfse" / "Config.ini");
             return t / "nfse";
         }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta t;
        const fs::path dados = c.prepara(t.caminho);
        auto r = Executa(dados);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, 1) << r.saida;
        EXPECT_NE(r.saida.find("Não foi possível iniciar o Kovrinex NFS-e:\n"), std::string::npos) << r.saida;
        EXPECT_FALSE(fs::exists(dados / "DB.fdb"));
    }
}

// --- What a start leaves on disk ------------------------------------------------------------

// Every file and folder under a folder (folders end with '/') with its bytes.
using Conteudo = std::map<std::string, std::string>;
Conteudo Lista(const fs::path& pasta) {
    Conteudo r;
    std::error_code ec;
    for (fs::recursive_directory_iterator i(pasta, ec), fim; !ec && i != fim; i.increment(ec)) {
        const std::string nome = fs::relative(i->path(), pasta).string();
        if (i->is_directory())
            r[nome + "/"] = "";
        else
            r[nome] = Le(i->path());
    }
    return r;
}

struct Diferenca {
    std::set<std::string> criados, removidos, alterados;
};
Diferenca Compara(const Conteudo& antes, const Conteudo& depois) {
    Diferenca d;
    for (const auto& [nome, bytes] : depois) {
        auto a = antes.find(nome);
        if (a == antes.end())
            d.criados.insert(nome);
        else if (a->second != bytes)
            d.alterados.insert(nome);
    }
    for (const auto& [nome, bytes] : antes)
        if (!depois.count(nome)) d.removidos.insert(nome);
    return d;
}
std::string Junta(const std::set<std::string>& nomes) {
    std::string r;
    for (const auto& n : nomes) r += (r.empty() ? "" : ", ") + n;
    return "{" + r + "}";
}

// isql-fb on a database file the program is not using; its output.
std::string Isql(const fs::path& banco, const std::string& sql, const fs::path& travas) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", QString::fromStdString(travas.string()));
    p.setProcessEnvironment(env);
    p.start("/usr/bin/isql-fb", {"-q", "-user", "SYSDBA", QString::fromStdString(banco.string())});
    if (!p.waitForStarted(10000)) return "isql-fb não iniciou";
    p.write(QByteArray::fromStdString(sql + "\n"));
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return p.readAll().toStdString();
}

// A data folder after its first start, its CONFIG holding a company name and a certificate
// password encrypted under its key.
void PreparaModelo(const fs::path& modelo, const fs::path& travas, const std::string& senhaCifrada) {
    auto r = Executa(modelo);
    ASSERT_EQ(r.codigo, 0) << r.saida;
    const std::string saida = Isql(modelo / "DB.fdb",
                                   "INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('RAZAO', 'EMPRESA MODELO LTDA');\n"
                                   "INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('NF_SENHA_CERT', '" +
                                       senhaCifrada + "');\nCOMMIT;",
                                   travas);
    ASSERT_EQ(saida.find("Statement failed"), std::string::npos) << saida;
}

void Corta(const fs::path& arquivo, const std::string& depoisDe) {
    const std::string texto = Le(arquivo);
    const auto p = texto.find(depoisDe);
    ASSERT_NE(p, std::string::npos) << texto;
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto.substr(0, p + depoisDe.size());
}

void Troca(const fs::path& arquivo, const std::string& de, const std::string& para) {
    std::string texto = Le(arquivo);
    const auto p = texto.find(de);
    ASSERT_NE(p, std::string::npos) << texto;
    texto.replace(p, de.size(), para);
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
}

// A database that "Local Banco" does not find stops the start unless the data folder was
// never used; a lost or damaged key costs only the passwords kept under it. Each row lists
// what the start created, removed and changed in the data folder.
TEST(Programa, BancoOuChaveQueFaltamNaoTrocamOBanco) {
    Pasta t;
    const fs::path modelo = t.caminho / "modelo";
    const fs::path travas = t.caminho / "travas";
    fs::create_directories(travas);
    fs::create_directories(modelo);
    const std::string senhaCifrada = foundation::CriptografaSegredo("segredo do certificado", modelo.string());
    PreparaModelo(modelo, travas, senhaCifrada);
    if (::testing::Test::HasFatalFailure()) return;

    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
        int codigo;
        std::vector<std::string> textos;  // "%" is the data folder
        std::set<std::string> criados, removidos, alterados;
        bool bancoIntacto;  // the company's rows and the stored password survive
    } casos[] = {
        {"Config.ini cortado dentro de Local Banco",
         [](const fs::path& d) { Corta(d / "Config.ini", "Local Banco=./DB"); },
         1,
         {"O banco de dados configurado em \"Local Banco\" não existe: ./DB (%/DB).",
          "Bancos de dados encontrados em %: DB.fdb.", "Nenhum banco novo foi criado.", "%/Config.ini"},
         // The start-up read completes the cut file with the missing keys; the file as it
         // was is kept aside (there is no backup to restore it from), and the log says so.
         {"Config.ini.danificado", "Erros.log"},
         {},
         {"Config.ini"},
         true},
        {"Local Banco noutro arquivo e só backups na pasta",
         [](const fs::path& d) {
             Troca(d / "Config.ini", "Local Banco=./DB.fdb", "Local Banco=./Empresa.fdb");
             fs::create_directories(d / "bkp");
             fs::rename(d / "DB.fdb", d / "bkp" / "2026-12-01.fbk");
         },
         1,
         {"não existe: ./Empresa.fdb (%/Empresa.fdb).", "Nenhum banco de dados (.fdb) foi encontrado em %.",
          "Há backups em %/bkp."},
         {},
         {},
         {},
         false},
        {"banco apagado e notas na pasta",
         [](const fs::path& d) {
             fs::remove(d / "DB.fdb");
             fs::create_directories(d / "XMLs" / "2026-12");
             std::ofstream(d / "XMLs" / "2026-12" / "nota.xml") << "<NFSe/>";
         },
         1,
         {"não existe: ./DB.fdb (%/DB.fdb).", "Há arquivos de notas em %/XMLs."},
         {},
         {},
         {},
         false},
        {"chave da instalação apagada",
         [](const fs::path& d) { fs::remove(d / "Kovrinex.chave"); },
         0,
         {"Chave da instalação\nA chave da instalação %/Kovrinex.chave não foi encontrada: foi criada uma chave nova "
          "e o banco de dados abre com a senha padrão.\nInforme de novo a senha do certificado digital em "
          "Configurações."},
         {"Kovrinex.chave", "Config.ini.bak", "Erros.log"},
         {},
         {"Config.ini", "DB.fdb"},
         true},
        {"chave da instalação danificada",
         [](const fs::path& d) { std::ofstream(d / "Kovrinex.chave", std::ios::binary | std::ios::trunc) << "curta"; },
         0,
         {"A chave da instalação %/Kovrinex.chave estava danificada (o arquivo danificado ficou em "
          "%/Kovrinex.chave.danificada): foi criada uma chave nova e o banco de dados abre com a senha padrão.\n"
          "Informe de novo a senha do certificado digital em Configurações."},
         {"Kovrinex.chave.danificada", "Config.ini.bak", "Erros.log"},
         {},
         {"Kovrinex.chave", "Config.ini", "DB.fdb"},
         true},
    };
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const fs::path dados = t.caminho / ("caso" + std::to_string(i++));
        fs::copy(modelo, dados, fs::copy_options::recursive);
        c.prepara(dados);
        const Conteudo antes = Lista(dados);
        auto r = Executa(dados);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, c.codigo) << r.saida;
        for (const std::string& modeloTexto : c.textos) {
            std::string texto = modeloTexto;
            for (auto p = texto.find('%'); p != std::string::npos; p = texto.find('%', p + 1)) {
                texto.replace(p, 1, dados.string());
                p += dados.string().size() - 1;
            }
            EXPECT_NE(r.saida.find(texto), std::string::npos) << texto << "\n---\n" << r.saida;
        }
        EXPECT_EQ(r.saida.find("o sistema ficou bloqueado"), std::string::npos) << r.saida;
        const Conteudo depois = Lista(dados);
        const Diferenca d = Compara(antes, depois);
        EXPECT_EQ(Junta(d.criados), Junta(c.criados));
        EXPECT_EQ(Junta(d.removidos), Junta(c.removidos));
        EXPECT_EQ(Junta(d.alterados), Junta(c.alterados));
        if (c.bancoIntacto) {
            const std::string saida = Isql(dados / "DB.fdb", "SELECT CAMPO, VALOR FROM CONFIG ORDER BY CAMPO;", travas);
            EXPECT_NE(saida.find("EMPRESA MODELO LTDA"), std::string::npos) << saida;
            // Kept for the old key: not erased, only asked for again.
            EXPECT_NE(saida.find(senhaCifrada), std::string::npos) << saida;
        }
    }
}

// --- Settings, installation key, locks and leftovers: each row lists the data folder ----

// A listing of a folder (names, sizes, modes; links with their target) for the report.
std::string Inventario(const fs::path& pasta) {
    std::string r;
    std::error_code ec;
    std::vector<std::string> linhas;
    for (fs::recursive_directory_iterator i(pasta, fs::directory_options::skip_permission_denied, ec), fim;
         !ec && i != fim; i.increment(ec)) {
        struct stat st {};
        if (::lstat(i->path().c_str(), &st) != 0) continue;
        std::ostringstream l;
        l << "  " << fs::relative(i->path(), pasta).string();
        if (S_ISLNK(st.st_mode))
            l << " -> " << fs::read_symlink(i->path(), ec).string();
        else if (S_ISDIR(st.st_mode))
            l << "/";
        else
            l << " (" << st.st_size << " bytes)";
        l << " " << std::oct << (st.st_mode & 0777) << std::dec << " uid " << st.st_uid;
        linhas.push_back(l.str());
        if (S_ISLNK(st.st_mode)) i.disable_recursion_pending();
    }
    std::sort(linhas.begin(), linhas.end());
    for (const auto& l : linhas) r += l + "\n";
    return r;
}

// The report of a table test: each row's files before and after and the program's output.
class Relatorio : public apoio_app::Relatorio {
  public:
    using apoio_app::Relatorio::Relatorio;
    void Linha(const std::string& caso, const fs::path& dados, const std::string& antes, const std::string& saida) {
        Acrescenta("== " + caso + "\nantes:\n" + antes + "saída do programa:\n" + saida + "depois:\n" +
                   Inventario(dados) + "\n");
    }
};

std::string Substitui(std::string texto, const fs::path& dados) {
    for (auto p = texto.find('%'); p != std::string::npos; p = texto.find('%', p + 1)) {
        texto.replace(p, 1, dados.string());
        p += dados.string().size() - 1;
    }
    return texto;
}

// A damaged Config.ini whose backup holds the keys it lost comes back from the backup, says
// so, and the backup is never replaced by it; a file that had lost keys with no backup to
// bring them back is kept aside as it was.
TEST(Programa, ConfigIniDanificadoVoltaDoBackupSemTrocarOBackup) {
    Pasta t;
    const fs::path modelo = t.caminho / "modelo";
    ASSERT_EQ(Executa(modelo).codigo, 0);
    // The user's settings, each written by the program's writer: the last write leaves a
    // backup holding every key.
    const std::string ini = (modelo / "Config.ini").string();
    foundation::GravaLocalBackup("/srv/backups/empresa", ini);
    foundation::GravaNFCertificadoA1("/home/empresa/certificado.pfx", ini);
    foundation::GravaNFLocalArquivos("/home/empresa/notas", ini);
    foundation::GravaNFLocalExportXML("/home/empresa/contador", ini);
    foundation::GravaNFSerialWindows("SERIE-9", ini);  // the backup now holds all of the above
    ASSERT_TRUE(fs::exists(modelo / "Config.ini.bak"));
    // A second model whose database has another name.
    const fs::path outroNome = t.caminho / "outro-nome";
    fs::copy(modelo, outroNome, fs::copy_options::recursive);
    fs::rename(outroNome / "DB.fdb", outroNome / "Empresa.fdb");
    for (const char* f : {"Config.ini", "Config.ini.bak"})
        Troca(outroNome / f, "Local Banco=./DB.fdb", "Local Banco=./Empresa.fdb");

    struct Caso {
        const char* nome;
        fs::path modelo;
        std::function<void(const fs::path&)> prepara;
        std::vector<std::string> textos;  // "%" is the data folder
        bool restaurado;                  // Config.ini holds the backup's content again
    } casos[] = {
        {"cortado logo depois de [DADOS]",
         modelo,
         [](const fs::path& d) { Corta(d / "Config.ini", "[DADOS]\n"); },
         {"O arquivo de configuração %/Config.ini estava danificado (faltava: ",
          "e foi restaurado do backup %/Config.ini.bak.", "O arquivo danificado ficou em %/Config.ini.danificado."},
         true},
        {"nome de uma chave danificado",
         modelo,
         [](const fs::path& d) { Troca(d / "Config.ini", "Local Backup=", "Local Bckup="); },
         {"estava danificado (faltava: Local Backup) e foi restaurado do backup %/Config.ini.bak."},
         true},
        {"cortado dentro de Local Banco",
         modelo,
         [](const fs::path& d) { Corta(d / "Config.ini", "Local Banco=./DB"); },
         {"estava danificado (faltava: ", "e foi restaurado do backup %/Config.ini.bak."},
         true},
        {"banco de outro nome e arquivo cortado",
         outroNome,
         [](const fs::path& d) { Corta(d / "Config.ini", "[DADOS]\n"); },
         {"e foi restaurado do backup %/Config.ini.bak."},
         true},
        {"sem [DADOS]",
         modelo,
         [](const fs::path& d) { std::ofstream(d / "Config.ini") << "lixo\n"; },
         {"estava danificado (sem a seção [DADOS]) e foi restaurado do backup %/Config.ini.bak."},
         true},
        {"arquivo de 2 MB",
         modelo,
         [](const fs::path& d) {
             std::ofstream f(d / "Config.ini", std::ios::app | std::ios::binary);
             const std::string linha = "; " + std::string(1022, 'x') + "\n";
             for (int i = 0; i < 2048; ++i) f << linha;
         },
         {"O arquivo de configuração %/Config.ini estava danificado (maior do que 1 MB, o que nenhum arquivo de "
          "configuração é) e foi restaurado do backup %/Config.ini.bak."},
         true},
        {"cortado e sem backup",
         modelo,
         [](const fs::path& d) {
             fs::remove(d / "Config.ini.bak");
             Corta(d / "Config.ini", "Local Backup=/srv/backups/empresa\n");
         },
         {"O arquivo de configuração %/Config.ini estava incompleto: foi gravado com os valores padrão de ",
          "O arquivo como estava ficou em %/Config.ini.danificado."},
         false},
    };
    Relatorio rel("config_ini_danificado");
    int i = 0;
    // A fatal failure ends its own row only.
    for (const auto& c : casos)
        [&] {
            SCOPED_TRACE(c.nome);
            const fs::path dados = t.caminho / ("caso" + std::to_string(i++));
            fs::copy(c.modelo, dados, fs::copy_options::recursive);
            c.prepara(dados);
            const Conteudo antes = Lista(dados);
            const std::string inventario = Inventario(dados);
            const std::string danificado = Le(dados / "Config.ini");
            auto r = Executa(dados);
            rel.Linha(c.nome, dados, inventario, r.saida);
            ASSERT_TRUE(r.normal) << r.saida;
            EXPECT_EQ(r.codigo, 0) << r.saida;
            for (const std::string& texto : c.textos)
                EXPECT_NE(r.saida.find(Substitui(texto, dados)), std::string::npos) << texto << "\n---\n" << r.saida;
            const Conteudo depois = Lista(dados);
            // The backup is never replaced by the damaged file.
            if (antes.count("Config.ini.bak")) {
                EXPECT_EQ(depois.at("Config.ini.bak"), antes.at("Config.ini.bak"));
            }
            EXPECT_FALSE(depois.count("Config.ini.bak") && depois.at("Config.ini.bak") == danificado);
            // The damaged file is kept as it was.
            ASSERT_TRUE(depois.count("Config.ini.danificado")) << Junta(Compara(antes, depois).criados);
            EXPECT_EQ(depois.at("Config.ini.danificado"), danificado);
            if (c.restaurado) {
                EXPECT_EQ(depois.at("Config.ini"), antes.at("Config.ini.bak"));
                const auto v = foundation::LeConfigIni((dados / "Config.ini").string());
                EXPECT_EQ(v.LocalBackup, "/srv/backups/empresa");
                EXPECT_EQ(v.NFCertificadoA1, "/home/empresa/certificado.pfx");
                EXPECT_EQ(v.NFLocalArquivos, "/home/empresa/notas");
                EXPECT_EQ(v.NFLocalExportXML, "/home/empresa/contador");
            }
            // A second start finds everything in order: no message, nothing changed.
            const Conteudo segunda = Lista(dados);
            r = Executa(dados);
            EXPECT_EQ(r.codigo, 0) << r.saida;
            EXPECT_EQ(r.saida.find("Arquivo de configuração"), std::string::npos) << r.saida;
            const Conteudo terceira = Lista(dados);
            for (const char* f : {"Config.ini", "Config.ini.bak", "Config.ini.danificado"})
                EXPECT_EQ(terceira.count(f) ? terceira.at(f) : "", segunda.count(f) ? segunda.at(f) : "") << f;
        }();
}

// The program run as another user (root can read any file: only another user meets a key it
// may not read). The data folder and its files become that user's. A user of this run only:
// the engine's predictable /tmp folder of that user, which one row plants, is then this
// run's alone, whoever else runs these tests on the machine at the same time.
const unsigned kOutroUid = 40000 + static_cast<unsigned>(::getpid()) % 20000;

void DaAoOutroUsuario(const fs::path& pasta) {
    std::error_code ec;
    ::chown(pasta.c_str(), kOutroUid, kOutroUid);
    for (fs::recursive_directory_iterator i(pasta, ec), fim; !ec && i != fim; i.increment(ec))
        ::lchown(i->path().c_str(), kOutroUid, kOutroUid);
}

Resultado ExecutaComo(const fs::path& dados, bool outroUsuario, const std::map<std::string, std::string>& env = {},
                      const std::vector<std::string>& semEnv = {}) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment e = Ambiente(dados, "fechar");
    for (const auto& [k, v] : env) e.insert(QString::fromStdString(k), QString::fromStdString(v));
    for (const auto& k : semEnv) e.remove(QString::fromStdString(k));
    p.setProcessEnvironment(e);
    if (outroUsuario) {
        e.insert("HOME", QString::fromStdString(dados.string()));
        p.setProcessEnvironment(e);
        p.start("/usr/bin/setpriv", {"--reuid=" + QString::number(kOutroUid), "--regid=" + QString::number(kOutroUid),
                                     "--clear-groups", Executavel()});
    } else {
        p.start(Executavel(), {});
    }
    if (!p.waitForStarted(10000)) return {};
    return Espera(p);
}

// A second damaged key never takes the place of the first (the first may be the real key);
// a key that is there and cannot be read is not damaged: the start stops and says why,
// and nothing in the data folder changes.
TEST(Programa, ChaveDanificadaGuardadaENaoLidaNuncaTrocada) {
    Pasta t;
    ::chmod(t.caminho.c_str(), 0755);  // the other user reaches its data folder
    const fs::path modelo = t.caminho / "modelo";
    ASSERT_EQ(Executa(modelo).codigo, 0);
    const std::string chaveReal = Le(modelo / "Kovrinex.chave");
    const bool root = ::geteuid() == 0;
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
        bool outroUsuario;
        int codigo;
        std::vector<std::string> textos;
        std::set<std::string> criados, removidos, alterados;
    } casos[] = {
        {"segunda chave danificada",
         [&](const fs::path& d) {
             // The first damage put the real key aside; a second one must not replace it.
             fs::rename(d / "Kovrinex.chave", d / "Kovrinex.chave.danificada");
             std::ofstream(d / "Kovrinex.chave", std::ios::binary | std::ios::trunc) << "curta";
         },
         false,
         0,
         {"(o arquivo danificado ficou em %/Kovrinex.chave.danificada.2)"},
         {"Kovrinex.chave.danificada.2", "Config.ini.bak"},
         {},
         {"Kovrinex.chave", "Config.ini", "DB.fdb"}},
        {"chave sem permissão de leitura",
         [&](const fs::path& d) {
             DaAoOutroUsuario(d);
             ::chown((d / "Kovrinex.chave").c_str(), 0, 0);  // root's, mode 0600
             ::chmod((d / "Kovrinex.chave").c_str(), 0600);
         },
         true,
         1,
         {"O arquivo de chave %/Kovrinex.chave não pôde ser lido: permissão negada", "ela não foi substituída"},
         {},
         {},
         {}},
        {"chave que é um link",
         [&](const fs::path& d) {
             fs::rename(d / "Kovrinex.chave", d / "chave-real");
             fs::create_symlink("chave-real", d / "Kovrinex.chave");
         },
         false,
         1,
         {"O arquivo de chave %/Kovrinex.chave não pôde ser lido: links simbólicos demais no caminho"},
         {},
         {},
         {}},
        {"chave que é uma pasta",
         [&](const fs::path& d) {
             fs::remove(d / "Kovrinex.chave");
             fs::create_directories(d / "Kovrinex.chave");
         },
         false,
         1,
         {"O arquivo de chave %/Kovrinex.chave não pôde ser lido: o caminho é uma pasta"},
         {},
         {},
         {}},
    };
    Relatorio rel("chave_da_instalacao");
    int i = 0;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.outroUsuario && !root) {
            std::cout << "[ pulado ] " << c.nome << ": só como root (roda o programa como outro usuário)" << std::endl;
            continue;
        }
        const fs::path dados = t.caminho / ("caso" + std::to_string(i++));
        fs::copy(modelo, dados, fs::copy_options::recursive);
        c.prepara(dados);
        const Conteudo antes = Lista(dados);
        const std::string inventario = Inventario(dados);
        auto r = ExecutaComo(dados, c.outroUsuario);
        rel.Linha(c.nome, dados, inventario, r.saida);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, c.codigo) << r.saida;
        for (const std::string& texto : c.textos)
            EXPECT_NE(r.saida.find(Substitui(texto, dados)), std::string::npos) << texto << "\n---\n" << r.saida;
        const Diferenca d = Compara(antes, Lista(dados));
        EXPECT_EQ(Junta(d.criados), Junta(c.criados));
        EXPECT_EQ(Junta(d.removidos), Junta(c.removidos));
        EXPECT_EQ(Junta(d.alterados), Junta(c.alterados));
        if (fs::exists(dados / "Kovrinex.chave.danificada")) {
            EXPECT_EQ(Le(dados / "Kovrinex.chave.danificada"), chaveReal);
        }
    }
}

// One program per data folder whatever its environment, its locks inside the data folder:
// a second start with another XDG_RUNTIME_DIR is refused while the first runs; the runtime
// folder and a planted /tmp lock folder of another user's stay untouched; a lock folder of
// the data folder that is a link is refused.
TEST(Programa, TravasNaPastaDeDados) {
    Pasta t;
    ::chmod(t.caminho.c_str(), 0755);
    Relatorio rel("travas");
    const fs::path runA = t.caminho / "run-a", runB = t.caminho / "run-b";
    fs::create_directories(runA);
    fs::create_directories(runB);
    ::chmod(runA.c_str(), 0700);
    ::chmod(runB.c_str(), 0700);
    // Each row on its own: a fatal failure ends its row only.
    [&] {
        SCOPED_TRACE("outro XDG_RUNTIME_DIR enquanto o primeiro roda");
        const fs::path dados = t.caminho / "nfse";
        QProcess primeira;
        primeira.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment e = Ambiente(dados, "janela");
        e.insert("XDG_RUNTIME_DIR", QString::fromStdString(runA.string()));
        primeira.setProcessEnvironment(e);
        primeira.start(Executavel(), {});
        ASSERT_TRUE(primeira.waitForStarted(10000));
        QElapsedTimer desde;
        desde.start();
        while (!fs::exists(dados / "Config.ini") && !primeira.waitForFinished(100) && desde.elapsed() < 600000) {
        }
        ASSERT_TRUE(fs::exists(dados / "Config.ini")) << primeira.readAll().toStdString();
        const std::string inventario = Inventario(dados);
        auto r = ExecutaComo(dados, false, {{"XDG_RUNTIME_DIR", runB.string()}});
        rel.Linha("outro XDG_RUNTIME_DIR enquanto o primeiro roda", dados, inventario, r.saida);
        EXPECT_EQ(r.codigo, 0) << r.saida;
        EXPECT_NE(r.saida.find("Sistema já aberto"), std::string::npos) << r.saida;
        primeira.terminate();
        r = Espera(primeira);
        EXPECT_EQ(r.codigo, 0) << r.saida;
        // Everything of the engine and the guard is in the data folder, nothing in the runtime folders.
        EXPECT_EQ(Inventario(runA), "");
        EXPECT_EQ(Inventario(runB), "");
        EXPECT_TRUE(fs::exists(dados / "travas" / "instancia.lock"));
        EXPECT_EQ(fs::status(dados / "travas").permissions() & fs::perms::all, fs::perms::owner_all);
        bool daEngine = false;
        std::error_code ec;
        for (fs::directory_iterator f(dados / "travas", ec), fim; !ec && f != fim; f.increment(ec))
            if (f->path().filename().string().rfind("fb_", 0) == 0) daEngine = true;
        EXPECT_TRUE(daEngine) << Inventario(dados / "travas");
    }();
    if (::geteuid() == 0)
        [&] {
            SCOPED_TRACE("pasta de travas do /tmp feita por outro usuário");
            // Another user (root here) made the engine's predictable folder for this one, open to all.
            const fs::path plantada = "/tmp/kovrinex-firebird-" + std::to_string(kOutroUid);
            std::error_code ec;
            fs::remove_all(plantada, ec);
            fs::create_directories(plantada);
            ::chmod(plantada.c_str(), 0777);
            const fs::path alvo = t.caminho / "alvo-do-outro";
            std::ofstream(alvo) << "arquivo do usuário";
            fs::create_symlink(alvo, plantada / "fb_init");
            const std::string antesPlantada = Inventario(plantada);
            const fs::path dados = t.caminho / "outro";
            fs::create_directories(dados);
            DaAoOutroUsuario(dados);
            ::chown(alvo.c_str(), kOutroUid, kOutroUid);
            ::chmod(alvo.c_str(), 0644);
            const std::string inventario = Inventario(dados);
            auto r = ExecutaComo(dados, true, {}, {"XDG_RUNTIME_DIR"});
            struct stat st {};
            ::stat(alvo.c_str(), &st);
            std::ostringstream modo;
            modo << std::oct << (st.st_mode & 07777);
            rel.Linha("pasta de travas do /tmp feita por outro usuário", dados, inventario,
                      r.saida + "o arquivo que o link plantado aponta: modo " + modo.str() + " (era 644)\n");
            EXPECT_EQ(r.codigo, 0) << r.saida;
            EXPECT_EQ(Inventario(plantada), antesPlantada);
            EXPECT_EQ(Le(alvo), "arquivo do usuário");
            EXPECT_EQ(modo.str(), "644") << "o engine mexeu no arquivo do usuário pelo link plantado";
            EXPECT_TRUE(fs::exists(dados / "travas" / "instancia.lock"));
            fs::remove_all(plantada, ec);
        }();
    [&] {
        SCOPED_TRACE("pasta de travas que é um link");
        const fs::path dados = t.caminho / "link";
        const fs::path fora = t.caminho / "fora";
        fs::create_directories(dados);
        fs::create_directories(fora);
        fs::create_directory_symlink(fora, dados / "travas");
        const std::string inventario = Inventario(dados);
        auto r = ExecutaComo(dados, false);
        rel.Linha("pasta de travas que é um link", dados, inventario, r.saida);
        EXPECT_EQ(r.codigo, 1) << r.saida;
        EXPECT_NE(r.saida.find("A pasta de travas " + (dados / "travas").string() +
                               " não é uma pasta (é um link ou um arquivo)"),
                  std::string::npos)
            << r.saida;
        EXPECT_EQ(Inventario(fora), "");
        EXPECT_FALSE(fs::exists(dados / "DB.fdb"));
    }();
}

// What a killed restore left beside the chosen DBR.fdb (a whole database copy) goes at the
// next start; a database cut short is reported as damaged, naming where the backups are.
TEST(Programa, InicioLimpaRestauroMortoEDizBancoDanificado) {
    Pasta t;
    const fs::path modelo = t.caminho / "modelo";
    ASSERT_EQ(Executa(modelo).codigo, 0);
    Relatorio rel("restauro_morto_e_banco_truncado");
    {
        SCOPED_TRACE("restauro morto");
        const fs::path dados = t.caminho / "restauro";
        fs::copy(modelo, dados, fs::copy_options::recursive);
        // What the restore leaves while gbak writes: its private folder beside the chosen
        // file, and its mark in the scratch area.
        const fs::path escolhida = t.caminho / "escolhida";
        const fs::path privada = escolhida / ".kovr-restauro-AbC123";
        fs::create_directories(privada);
        fs::copy_file(dados / "DB.fdb", privada / "DBR.fdb");
        fs::create_directories(dados / "tmp");
        std::ofstream(dados / "tmp" / "restauro-XyZ789") << privada.string() << "\n";
        std::ofstream(escolhida / "outro.txt") << "do usuário";
        const std::string inventario = Inventario(dados) + "pasta escolhida:\n" + Inventario(escolhida);
        auto r = Executa(dados);
        rel.Linha("restauro morto", dados, inventario, r.saida + "pasta escolhida depois:\n" + Inventario(escolhida));
        EXPECT_EQ(r.codigo, 0) << r.saida;
        EXPECT_FALSE(fs::exists(privada));
        EXPECT_FALSE(fs::exists(dados / "tmp" / "restauro-XyZ789"));
        EXPECT_EQ(Le(escolhida / "outro.txt"), "do usuário");
        EXPECT_NE(Le(dados / "Erros.log").find("resto de um backup interrompido removido: " + privada.string()),
                  std::string::npos);
    }
    {
        SCOPED_TRACE("banco truncado");
        const fs::path dados = t.caminho / "truncado";
        fs::copy(modelo, dados, fs::copy_options::recursive);
        fs::create_directories(dados / "bkp");
        std::ofstream(dados / "bkp" / "2026.12.01_10.00.00.fbk") << "um backup";
        fs::resize_file(dados / "DB.fdb", 8192);
        const std::string inventario = Inventario(dados);
        const std::string banco = Le(dados / "DB.fdb");
        auto r = Executa(dados);
        rel.Linha("banco truncado", dados, inventario, r.saida);
        EXPECT_EQ(r.codigo, 1) << r.saida;
        EXPECT_EQ(r.saida.find("o sistema ficou bloqueado"), std::string::npos) << r.saida;
        EXPECT_NE(r.saida.find("O banco de dados " + (dados / "DB.fdb").string() + " está danificado"),
                  std::string::npos)
            << r.saida;
        EXPECT_NE(r.saida.find("Os backups ficam em " + (dados / "bkp").string()), std::string::npos) << r.saida;
        EXPECT_EQ(Le(dados / "DB.fdb"), banco);
    }
}

// --- Two installations closing through their exit backup into one shared folder ----------

// gbak restores a backup into a new database file; its output.
std::string RestauraComGbak(const fs::path& backup, const fs::path& banco, const fs::path& travas) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("FIREBIRD_LOCK", QString::fromStdString(travas.string()));
    p.setProcessEnvironment(env);
    p.start("/usr/bin/gbak",
            {"-c", "-user", "SYSDBA", QString::fromStdString(backup.string()), QString::fromStdString(banco.string())});
    if (!p.waitForStarted(10000)) return "gbak não iniciou";
    p.closeWriteChannel();  // a backup cut short makes gbak ask for its next volume
    p.waitForFinished(600000);
    return p.readAll().toStdString();
}

// The file a program's backup log says the verified backup was written as ("" when none).
std::string BackupDoLog(const fs::path& dados) {
    const std::string log = Le(dados / "Backup.log");
    const std::string marca = "[OK] Backup verificado gravado como: ";
    const auto p = log.find(marca);
    if (p == std::string::npos) return "";
    std::string nome = log.substr(p + marca.size(), log.find('\n', p) - p - marca.size());
    while (!nome.empty() && (nome.back() == '\r' || nome.back() == ' ')) nome.pop_back();
    return nome;
}

// Two installations (two companies, each its own data folder) whose settings share one
// "Local Backup" close through their exit backup in the same second (the test mode stops the
// clock there): each keeps its own verified backup, under a name that says whose it is, and
// no file of the folder is replaced, neither the other one's nor one that was there before.
// Each backup is restored with gbak and read with isql.
TEST(Programa, DuasInstalacoesFechamComBackupNaMesmaPasta) {
    if (!fs::exists("/usr/bin/gbak") || !fs::exists("/usr/bin/isql-fb")) GTEST_SKIP() << "gbak/isql-fb não instalados";
    Pasta t;
    const fs::path compartilhada = t.caminho / "backups";
    const fs::path travas = t.caminho / "travas";
    fs::create_directories(compartilhada);
    fs::create_directories(travas);
    const std::string instante = "2026.12.16_03.50.38";
    // What an earlier version left there under the plain stamp of that same second.
    std::ofstream(compartilhada / (instante + ".fbk")) << "backup de uma versão anterior";
    struct Empresa {
        const char* pasta;
        const char* cnpj;
        const char* razao;
    } const empresas[] = {{"empresa-a", "11111111000111", "EMPRESA A LTDA"},
                          {"empresa-b", "22222222000122", "EMPRESA B LTDA"}};
    for (const Empresa& e : empresas) {
        const fs::path dados = t.caminho / e.pasta;
        auto r = Executa(dados);
        ASSERT_EQ(r.codigo, 0) << r.saida;
        const std::string saida =
            Isql(dados / "DB.fdb",
                 std::string("UPDATE OR INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('RAZAO', '") + e.razao +
                     "') MATCHING (CAMPO);\nUPDATE OR INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('CNPJ', '" + e.cnpj +
                     "') MATCHING (CAMPO);\nCOMMIT;",
                 travas);
        ASSERT_EQ(saida.find("Statement failed"), std::string::npos) << saida;
        foundation::GravaLocalBackup(compartilhada.string(), (dados / "Config.ini").string());
    }

    struct Passo {
        const char* nome;
        std::vector<int> quem;  // the companies that close together
    } const passos[] = {
        {"as duas fecham no mesmo segundo", {0, 1}},
        {"a empresa A fecha de novo no mesmo segundo", {0}},
    };
    std::map<std::string, std::string> naPasta;  // name -> bytes: what the folder must keep
    naPasta[instante + ".fbk"] = Le(compartilhada / (instante + ".fbk"));
    std::vector<std::pair<std::string, int>> deQuem;  // each backup a log reported, and its company
    std::map<int, std::string> primeiro;              // each company's first backup
    Relatorio rel("backup_compartilhado_na_saida");
    for (const Passo& p : passos) {
        SCOPED_TRACE(p.nome);
        const std::string antes = Inventario(compartilhada);
        std::vector<std::unique_ptr<QProcess>> programas;
        for (int i : p.quem) {
            programas.push_back(std::make_unique<QProcess>());
            Inicia(*programas.back(), t.caminho / empresas[i].pasta, "backup:" + instante);
        }
        std::string saidas;
        std::vector<std::string> escritos;
        for (std::size_t k = 0; k < programas.size(); ++k) {
            const Empresa& e = empresas[p.quem[k]];
            auto r = Espera(*programas[k]);
            escritos.push_back(BackupDoLog(t.caminho / e.pasta));
            saidas += std::string(e.pasta) + ":\n" + r.saida + "Backup.log: gravado como " + escritos.back() + "\n";
            EXPECT_TRUE(r.normal) << r.saida;
            EXPECT_EQ(r.codigo, 0) << r.saida;
            EXPECT_NE(r.saida.find("Backup realizado com sucesso!"), std::string::npos) << r.saida;
        }
        rel.Linha(p.nome, compartilhada, antes, saidas);
        // Nothing that was there was replaced.
        for (const auto& [nome, bytes] : naPasta) EXPECT_TRUE(Le(compartilhada / nome) == bytes) << "trocado: " << nome;
        for (std::size_t k = 0; k < escritos.size(); ++k) {
            const int i = p.quem[k];
            SCOPED_TRACE(empresas[i].pasta);
            const fs::path backup = escritos[k];
            ASSERT_EQ(backup.parent_path(), compartilhada) << backup;
            const std::string nome = backup.filename().string();
            EXPECT_FALSE(naPasta.count(nome)) << "gravado sobre um arquivo que já estava na pasta: " << nome;
            // The name says whose it is: the stamp, the company's CNPJ, the installation.
            EXPECT_EQ(nome.rfind(instante + "_" + empresas[i].cnpj + "_", 0), 0u) << nome;
            if (primeiro.count(i)) {
                EXPECT_EQ(nome, primeiro[i].substr(0, primeiro[i].size() - 4) + "-2.fbk");
            } else {
                primeiro[i] = nome;
            }
            ASSERT_TRUE(fs::exists(backup)) << nome;
            naPasta[nome] = Le(backup);
            deQuem.emplace_back(nome, i);
        }
        // The folder holds exactly what it held plus one backup per program that closed.
        std::set<std::string> nomes, esperados;
        for (const auto& f : fs::directory_iterator(compartilhada)) nomes.insert(f.path().filename().string());
        for (const auto& [nome, bytes] : naPasta) esperados.insert(nome);
        EXPECT_EQ(Junta(nomes), Junta(esperados));
    }
    ASSERT_EQ(primeiro.size(), 2u);
    // The installation's mark follows "<stamp>_<CNPJ>_".
    auto marca = [&](const std::string& nome) {
        const std::size_t p = instante.size() + 16;
        return nome.size() > p ? nome.substr(p) : std::string();
    };
    EXPECT_NE(marca(primeiro[0]), marca(primeiro[1])) << "as duas instalações têm a mesma marca";
    // Each backup a program reported is whole and holds its own company.
    int n = 0;
    for (const auto& [nome, i] : deQuem) {
        SCOPED_TRACE(std::string(empresas[i].pasta) + ": " + nome);
        const fs::path banco = t.caminho / ("restaurado-" + std::to_string(++n) + ".fdb");
        const std::string saida = RestauraComGbak(compartilhada / nome, banco, travas);
        ASSERT_TRUE(fs::exists(banco)) << saida;
        const std::string config =
            Isql(banco, "SELECT CAMPO, VALOR FROM CONFIG WHERE CAMPO IN ('RAZAO', 'CNPJ');", travas);
        EXPECT_NE(config.find(empresas[i].razao), std::string::npos) << config;
        EXPECT_NE(config.find(empresas[i].cnpj), std::string::npos) << config;
        EXPECT_EQ(config.find(empresas[1 - i].razao), std::string::npos) << config;
    }
}

// A small file system mounted for one test (root only); unmounted at the end.
class Disco {
  public:
    Disco(const fs::path& pasta, const char* tamanho) : pasta_(pasta) {
        fs::create_directories(pasta_);
        const std::string opcoes = std::string("size=") + tamanho + ",mode=0700";
        montado_ = ::mount("tmpfs", pasta_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, opcoes.c_str()) == 0;
        if (!montado_) motivo_ = std::strerror(errno);
    }
    ~Disco() {
        if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
    }
    bool Montado() const { return montado_; }
    const std::string& Motivo() const { return motivo_; }

  private:
    fs::path pasta_;
    bool montado_ = false;
    std::string motivo_;
};

// A first start that cannot install the shipped schemas or reference files says which file
// and why, and fails; what it could not finish leaves no half-written file. The full disk
// needs a mount; the other rows make the same writes fail where a folder should be.
TEST(Programa, PrimeiroInicioQueNaoInstalaOsArquivosDiz) {
    Pasta t;
    // What a first start installs when nothing stops it.
    const fs::path referencia = t.caminho / "referencia";
    auto r = Executa(referencia);
    ASSERT_EQ(r.codigo, 0) << r.saida;
    const Conteudo completo = Lista(referencia);
    ASSERT_TRUE(completo.count("schemas/NFSe/PadraoNacional/1.01/Producao/DPS_v1.01.xsd"));
    ASSERT_TRUE(completo.count("data/municipios.csv"));

    Disco disco(t.caminho / "disco", "3m");
    struct Caso {
        const char* nome;
        fs::path dados;
        std::function<void(const fs::path&)> prepara;
        std::vector<std::string> textos;  // "%" is the data folder
        bool semSchemas;
    } casos[] = {
        {"disco de 3 MB",
         t.caminho / "disco" / "nfse",
         [](const fs::path&) {},
         // The start's check of the data folder's disk comes before anything is written.
         {"Não foi possível iniciar o Kovrinex NFS-e:\nNão há espaço livre suficiente no disco da pasta de dados %: há ",
          "Libere espaço nesse disco"},
         true},
        {"arquivo no lugar da pasta dos schemas",
         t.caminho / "schemas" / "nfse",
         [](const fs::path& d) {
             fs::create_directories(d / "schemas");
             std::ofstream(d / "schemas" / "NFSe") << "x";
         },
         {"Erro ao atualizar os schemas da NFS-e!\nNão foi possível criar a pasta "
          "%/schemas/NFSe/PadraoNacional.tmp/1.01/",
          ": um componente do caminho não é uma pasta"},
         true},
        {"arquivo no lugar da pasta dos dados de referência",
         t.caminho / "dados" / "nfse",
         [](const fs::path& d) {
             fs::create_directories(d);
             std::ofstream(d / "data") << "x";
         },
         {"Erro ao criar municípos!\nNão foi possível criar a pasta %/data: ",
          "Erro ao criar a lista de serviços!\nNão foi possível criar a pasta %/data: "},
         false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        if (c.dados.parent_path() == t.caminho / "disco" && !disco.Montado()) {
            std::cout << "[ pulado ] " << c.nome << ": mount: " << disco.Motivo() << std::endl;
            continue;
        }
        c.prepara(c.dados);
        const Conteudo antes = Lista(c.dados);
        auto r = Executa(c.dados);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, 1) << r.saida;
        for (const std::string& modeloTexto : c.textos) {
            std::string texto = modeloTexto;
            if (const auto p = texto.find('%'); p != std::string::npos) texto.replace(p, 1, c.dados.string());
            EXPECT_NE(r.saida.find(texto), std::string::npos) << texto << "\n---\n" << r.saida;
        }
        // Nothing that was there is gone; everything new is a file of the complete first
        // start with all its bytes (the database and the settings are this folder's own).
        const Conteudo depois = Lista(c.dados);
        const Diferenca d = Compara(antes, depois);
        EXPECT_EQ(Junta(d.removidos), "{}");
        EXPECT_EQ(Junta(d.alterados), "{}");
        for (const auto& nome : d.criados) {
            SCOPED_TRACE(nome);
            const auto ref = completo.find(nome);
            if (nome == "Erros.log") continue;
            ASSERT_NE(ref, completo.end()) << "arquivo a mais";
            if (nome == "DB.fdb" || nome == "Config.ini" || nome == "Kovrinex.chave") continue;
            EXPECT_EQ(depois.at(nome).size(), ref->second.size()) << "arquivo incompleto";
            EXPECT_EQ(depois.at(nome) == ref->second, true);
        }
        if (c.semSchemas) {
            EXPECT_FALSE(depois.count("schemas/NFSe/PadraoNacional/")) << "schemas pela metade";
        }
    }
}

// Through its exit status a script learns that a start in test mode failed.
TEST(Programa, InicioQueFalhaSaiComStatusDiferenteDeZero) {
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
        int codigo;
        const char* texto;
    } casos[] = {
        {"pasta nova", [](const fs::path&) {}, 0, nullptr},
        {"banco que não é Firebird",
         [](const fs::path& d) {
             fs::create_directories(d);
             std::ofstream(d / "DB.fdb") << "isto nao e um banco Firebird";
         },
         1, "Erro ao conectar ao banco de dados "},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta t;
        const fs::path dados = t.caminho / "nfse";
        c.prepara(dados);
        auto r = Executa(dados);
        ASSERT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, c.codigo) << r.saida;
        if (c.texto) {
            EXPECT_NE(r.saida.find(c.texto), std::string::npos) << r.saida;
        }
    }
}

TEST(Programa, JanelaSobXvfb) {
    if (!fs::exists("/usr/bin/Xvfb") || !fs::exists("/usr/bin/xvfb-run")) GTEST_SKIP() << "Xvfb não instalado";
    Pasta t;
    const fs::path dados = t.caminho / "nfse";
    const fs::path imagem = fs::path(KOVR_ARTIFACTS_DIR) / "app" / "main-window.png";
    std::error_code ec;
    fs::remove(imagem, ec);
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment env = Ambiente(dados, "captura:" + imagem.string());
    env.insert("QT_QPA_PLATFORM", "xcb");
    p.setProcessEnvironment(env);
    p.start("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", Executavel()});
    ASSERT_TRUE(p.waitForStarted(10000));
    auto r = Espera(p);
    ASSERT_TRUE(r.normal) << r.saida;
    ASSERT_EQ(r.codigo, 0) << r.saida;
    QImage png(QString::fromStdString(imagem.string()));
    ASSERT_FALSE(png.isNull()) << r.saida;
    EXPECT_GE(png.width(), 1000);
    EXPECT_GE(png.height(), 670);
    std::set<QRgb> cores;
    for (int y = 0; y < png.height() && cores.size() < 3; y += 7)
        for (int x = 0; x < png.width() && cores.size() < 3; x += 7) cores.insert(png.pixel(x, y));
    EXPECT_GE(cores.size(), 3u) << "a janela saiu de uma cor só";
}

// --- Full disks, clocks gone back, pendrives, FAT and two programs on one database ---------

// A small FAT file system through FUSE (fusefat), the way a pendrive or a network share
// mounts: no no-replace rename, no links. Unmounted at the end.
class DiscoFat {
  public:
    DiscoFat(const fs::path& Imagem, const fs::path& Pasta, int Kb) : pasta_(Pasta), imagem_(Imagem) {
        if (!fs::exists("/usr/bin/fusefat") || !fs::exists("/usr/sbin/mkfs.vfat")) {
            motivo_ = "fusefat ou mkfs.vfat não instalados";
            return;
        }
        fs::create_directories(Pasta);
        const std::string img = Imagem.string(), dir = Pasta.string();
        const std::string cria = "dd if=/dev/zero of='" + img + "' bs=1K count=" + std::to_string(Kb) +
                                 " status=none && /usr/sbin/mkfs.vfat -F 32 '" + img + "' >/dev/null 2>&1 || "
                                 "/usr/sbin/mkfs.vfat '" + img + "' >/dev/null";
        if (std::system(cria.c_str()) != 0) {
            motivo_ = "mkfs.vfat falhou";
            return;
        }
        if (std::system(("/usr/bin/fusefat -o rw+ '" + img + "' '" + dir + "' >/dev/null 2>&1").c_str()) != 0) {
            motivo_ = "fusefat não montou a imagem (sem /dev/fuse?)";
            return;
        }
        montado_ = true;
    }
    ~DiscoFat() {
        if (montado_) ::umount2(pasta_.c_str(), MNT_DETACH);
    }
    bool Montado() const { return montado_; }
    const std::string& Motivo() const { return motivo_; }
    // The pendrive pulled out: its FUSE process killed, the mount left without it (ENOTCONN).
    bool Retira() {
        std::error_code ec;
        for (fs::directory_iterator p("/proc", ec), fim; !ec && p != fim; p.increment(ec)) {
            std::string linha = Le(p->path() / "cmdline");
            std::replace(linha.begin(), linha.end(), '\0', ' ');
            if (linha.rfind("/usr/bin/fusefat ", 0) == 0 && linha.find(imagem_.string()) != std::string::npos) {
                const pid_t pid = std::stoi(p->path().filename().string());
                // The signal only starts its end: the disk is out once the process has ended
                // and closed the FUSE device, so the program never meets it still serving.
                const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
                if (::kill(pid, SIGKILL) != 0) {
                    if (pidfd >= 0) ::close(pidfd);
                    return false;
                }
                if (pidfd >= 0) {
                    pollfd fim{pidfd, POLLIN, 0};
                    const int pronto = ::poll(&fim, 1, 600000);
                    ::close(pidfd);
                    return pronto == 1;
                }
                // A kernel without pidfd: its entry in /proc gone, or a zombie.
                QElapsedTimer desde;
                desde.start();
                while (desde.elapsed() < 600000) {
                    std::ifstream f(p->path() / "stat");
                    std::string estado;
                    if (!std::getline(f, estado)) return true;
                    const auto fecha = estado.rfind(')');
                    if (fecha != std::string::npos && fecha + 2 < estado.size() && estado[fecha + 2] == 'Z') return true;
                    ::poll(nullptr, 0, 10);
                }
                return false;
            }
        }
        return false;
    }
    // Plugged in again.
    bool Conecta() {
        ::umount2(pasta_.c_str(), MNT_DETACH);
        montado_ = std::system(("/usr/bin/fusefat -o rw+ '" + imagem_.string() + "' '" + pasta_.string() +
                                "' >/dev/null 2>&1").c_str()) == 0;
        return montado_;
    }

  private:
    fs::path pasta_, imagem_;
    bool montado_ = false;
    std::string motivo_;
};

// The backups of a folder that are this installation's (ending in its mark), by name.
std::set<std::string> BackupsCom(const fs::path& pasta, const std::string& marca) {
    std::set<std::string> r;
    std::error_code ec;
    for (fs::directory_iterator f(pasta, ec), fim; !ec && f != fim; f.increment(ec)) {
        const std::string n = f->path().filename().string();
        if (n.size() > marca.size() + 4 && n.compare(n.size() - 4, 4, ".fbk") == 0 &&
            n.find(marca) != std::string::npos)
            r.insert(n);
    }
    return r;
}

// The installation mark of one of its backups' names ("<stamp>_<CNPJ>_<mark>.fbk").
std::string MarcaDe(const std::string& nome) {
    const auto u = nome.rfind('_');
    return u == std::string::npos ? std::string() : nome.substr(u + 1, 8);
}

// Every row: a data folder of its own holding the company's rows and its last good backup,
// made by the program's own exit; something goes wrong; the row asserts that the last good
// backup still restores with the real gbak, that no row of the database is lost, that the
// next start works, and that the message the user reads names the reason.
class Danos : public ::testing::Test {
  protected:
    void SetUp() override {
        ::chmod(t_.caminho.c_str(), 0755);  // the other user of a row reaches its data folder
        travas_ = t_.caminho / "travas";
        fs::create_directories(travas_);
    }

    // A data folder after its first start with the company's rows, its backups going to Backup.
    fs::path NovaPasta(const std::string& Nome, const fs::path& Backup = {}) {
        const fs::path dados = t_.caminho / Nome;
        auto r = Executa(dados);
        EXPECT_EQ(r.codigo, 0) << r.saida;
        const std::string saida = Isql(dados / "DB.fdb",
                                       "INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('RAZAO', 'EMPRESA DANOS LTDA');\n"
                                       "INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('CNPJ', '33333333000133');\nCOMMIT;",
                                       travas_);
        EXPECT_EQ(saida.find("Statement failed"), std::string::npos) << saida;
        if (!Backup.empty()) foundation::GravaLocalBackup(Backup.string(), (dados / "Config.ini").string());
        return dados;
    }

    // The program closing through its exit backup with the clock at Instante; Programa: a
    // wrapper it runs under (a mount namespace, another user).
    Resultado Fecha(const fs::path& Dados, const std::string& Instante, const QStringList& Programa = {}) {
        QProcess p;
        Inicia(p, Dados, "backup:" + Instante, Programa);
        return Espera(p);
    }

    // The file the data folder's backup log says the verified backup was written as, absolute.
    static fs::path Publicado(const fs::path& Dados) {
        const fs::path b = BackupDoLog(Dados);
        return b.empty() || b.is_absolute() ? b : (Dados / b).lexically_normal();
    }

    // The good backup of a data folder's first exit; its path.
    fs::path BackupBom(const fs::path& Dados) {
        auto r = Fecha(Dados, "2026.12.16_10.00.00");
        EXPECT_NE(r.saida.find("Backup realizado com sucesso!"), std::string::npos) << r.saida;
        const fs::path b = Publicado(Dados);
        EXPECT_TRUE(!b.empty() && fs::exists(b)) << r.saida;
        return b;
    }

    // The backup restores with the real gbak and holds the company's rows.
    void Restaura(const fs::path& Backup) {
        SCOPED_TRACE("restauro de " + Backup.string());
        const fs::path banco = t_.caminho / ("restaurado-" + std::to_string(++restauros_) + ".fdb");
        const std::string saida = RestauraComGbak(Backup, banco, travas_);
        ASSERT_TRUE(fs::exists(banco)) << saida;
        const std::string config = Isql(banco, "SELECT CAMPO, VALOR FROM CONFIG WHERE CAMPO = 'RAZAO';", travas_);
        EXPECT_NE(config.find("EMPRESA DANOS LTDA"), std::string::npos) << config;
    }

    // No row lost, and the next start works.
    void ProximoInicio(const fs::path& Dados) {
        SCOPED_TRACE("próximo início");
        const std::string config =
            Isql(Dados / "DB.fdb", "SELECT CAMPO, VALOR FROM CONFIG WHERE CAMPO IN ('RAZAO', 'CNPJ');", travas_);
        EXPECT_NE(config.find("EMPRESA DANOS LTDA"), std::string::npos) << config;
        EXPECT_NE(config.find("33333333000133"), std::string::npos) << config;
        auto r = Executa(Dados);
        EXPECT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, 0) << r.saida;
    }

    // Waits until the running program holds the database file open (its start attached it).
    static void EsperaAbrir(QProcess& Programa, const fs::path& Banco) {
        QElapsedTimer desde;
        desde.start();
        while (!Programa.waitForFinished(200) && desde.elapsed() < 600000) {
            std::error_code ec;
            for (fs::directory_iterator f("/proc/" + std::to_string(Programa.processId()) + "/fd", ec), fim;
                 !ec && f != fim; f.increment(ec))
                if (fs::read_symlink(f->path(), ec) == Banco) return;
        }
    }

    // A copy of a data folder (without its engine's lock files) at Destino, its backups going
    // to Backup when given.
    static void Copia(const fs::path& Modelo, const fs::path& Destino, const fs::path& Backup = {}) {
        fs::copy(Modelo, Destino, fs::copy_options::recursive);
        fs::remove_all(Destino / "travas");
        if (!Backup.empty()) foundation::GravaLocalBackup(Backup.string(), (Destino / "Config.ini").string());
    }

    // Rows of a table of its own in the database, so that its backup is several megabytes
    // long (a copy that takes more than one write).
    void Enche(const fs::path& Dados) {
        // Text that does not compress: gbak packs repeated bytes.
        std::string linha = "UUID_TO_CHAR(GEN_UUID())";
        for (int i = 0; i < 24; ++i) linha += " || UUID_TO_CHAR(GEN_UUID())";
        const std::string saida = Isql(Dados / "DB.fdb",
                                       "CREATE TABLE ENCHIMENTO (X VARCHAR(1000));\nCOMMIT;\nSET TERM ^;\n"
                                       "EXECUTE BLOCK AS DECLARE I INT = 0; BEGIN WHILE (I < 5000) DO BEGIN "
                                       "INSERT INTO ENCHIMENTO VALUES (" + linha + "); I = I + 1; END END^\n"
                                       "SET TERM ;^\nCOMMIT;",
                                       travas_);
        EXPECT_EQ(saida.find("Statement failed"), std::string::npos) << saida;
    }

    // Waits until the program stopped itself where the test mode asked (":para:<point>").
    static bool EsperaParar(QProcess& Programa) {
        QElapsedTimer desde;
        desde.start();
        while (!Programa.waitForFinished(100) && desde.elapsed() < 600000) {
            std::ifstream f("/proc/" + std::to_string(Programa.processId()) + "/stat");
            std::string linha;
            std::getline(f, linha);
            const auto p = linha.rfind(')');
            if (p != std::string::npos && p + 2 < linha.size() && linha[p + 2] == 'T') return true;
        }
        return false;
    }

    // Every file of the folder under a backup's name (*.fbk) restores.
    void TodosRestauram(const fs::path& Pasta) {
        std::error_code ec;
        for (fs::directory_iterator f(Pasta, ec), fim; !ec && f != fim; f.increment(ec))
            if (f->path().extension() == ".fbk") Restaura(f->path());
    }

    void Textos(const std::string& Saida, const std::vector<std::string>& Textos) {
        for (const std::string& texto : Textos) EXPECT_NE(Saida.find(texto), std::string::npos) << texto << "\n---\n" << Saida;
    }

    Pasta t_{"kovr-danos"};
    fs::path travas_;
    int restauros_ = 0;
};

// Six copies of the good backup under this installation's names of later days, modified
// in 2030: the clock of the next three exits (2020) is behind all of them. Nothing is removed
// while the clock is behind: not the good backup, not the backup of an earlier of these exits.
TEST_F(Danos, RelogioAtrasDosBackupsMaisNovos) {
    Relatorio rel("danos_relogio");
    const fs::path dados = NovaPasta("nfse");
    const fs::path bom = BackupBom(dados);
    ASSERT_FALSE(bom.empty());
    const std::string nome = bom.filename().string();
    const fs::path pasta = bom.parent_path();
    for (int dia = 17; dia <= 22; ++dia) {
        const fs::path copia = pasta / ("2026.12." + std::to_string(dia) + nome.substr(10));
        fs::copy_file(bom, copia);
        const timespec futuro[2] = {{1893456000, 0}, {1893456000 + dia, 0}};  // 2030
        ::utimensat(AT_FDCWD, copia.c_str(), futuro, 0);
    }
    std::vector<fs::path> feitos{bom};
    for (const char* instante : {"2020.01.01_00.00.00", "2020.01.01_00.10.00", "2020.01.01_00.20.00"})
        [&] {
            SCOPED_TRACE(instante);
            const std::set<std::string> havia = BackupsCom(pasta, MarcaDe(nome));
            const std::string antes = Inventario(pasta);
            auto r = Fecha(dados, instante);
            rel.Linha(std::string("relógio em ") + instante + ", backups de 2026 e 2030", pasta, antes, r.saida);
            EXPECT_TRUE(r.normal) << r.saida;
            Textos(r.saida, {"Backup realizado com sucesso!\nAtenção: A data do computador (01/01/2020 00:",
                             ") é anterior à do backup mais recente desta instalação, ",
                             "O backup novo foi guardado, com a data errada no nome. Nenhum backup antigo foi "
                             "removido: os backups só são removidos com a data do computador certa."});
            const fs::path novo = Publicado(dados);
            ASSERT_FALSE(novo.empty()) << r.saida;
            EXPECT_EQ(novo.filename().string().rfind(std::string(instante) + "_", 0), 0u) << novo;
            ASSERT_TRUE(fs::exists(novo)) << "o backup que acabou de ser verificado foi apagado\n" << Inventario(pasta);
            const std::set<std::string> ha = BackupsCom(pasta, MarcaDe(nome));
            for (const std::string& n : havia) EXPECT_TRUE(ha.count(n)) << "removido com o relógio atrasado: " << n;
            EXPECT_EQ(ha.size(), havia.size() + 1) << Inventario(pasta);
            const std::string log = Le(dados / "Backup.log");
            EXPECT_EQ(log.find("[OK] Backup antigo removido"), std::string::npos) << log;
            EXPECT_NE(log.find("[OK] Nenhum backup antigo removido (a data do computador está atrasada)"),
                      std::string::npos)
                << log;
            feitos.push_back(novo);
        }();
    for (const fs::path& b : feitos) Restaura(b);
    ProximoInicio(dados);
}

// Another local user fills the shared backup folder with files named like this
// installation's backups, dated 2099: none of the user's backups goes.
TEST_F(Danos, ArquivosDeOutroUsuarioNaPastaCompartilhada) {
    if (::geteuid() != 0) GTEST_SKIP() << "só como root (os arquivos são de outro usuário)";
    Relatorio rel("danos_pasta_compartilhada");
    const fs::path compartilhada = t_.caminho / "compartilhada";
    fs::create_directories(compartilhada);
    ::chmod(compartilhada.c_str(), 01777);
    const fs::path dados = NovaPasta("nfse", compartilhada);
    const fs::path bom = BackupBom(dados);
    ASSERT_FALSE(bom.empty());
    const std::string nome = bom.filename().string();
    std::map<std::string, std::string> plantados;
    for (int dia = 1; dia <= 7; ++dia) {
        const std::string n = "2099.01.0" + std::to_string(dia) + nome.substr(10);
        std::ofstream(compartilhada / n) << "de outro usuário " << dia;
        ::chown((compartilhada / n).c_str(), kOutroUid, kOutroUid);
        plantados[n] = Le(compartilhada / n);
    }
    const std::string antes = Inventario(compartilhada);
    // A clock ahead of the real one: the user's own backups are all older than this exit.
    auto r = Fecha(dados, "2030.06.01_11.00.00");
    rel.Linha("sete arquivos de 2099 de outro usuário", compartilhada, antes, r.saida);
    Textos(r.saida, {"Backup realizado com sucesso!"});
    EXPECT_EQ(r.saida.find("Atenção"), std::string::npos) << r.saida;
    const fs::path novo = Publicado(dados);
    ASSERT_FALSE(novo.empty()) << r.saida;
    EXPECT_TRUE(fs::exists(novo)) << Inventario(compartilhada);
    EXPECT_TRUE(fs::exists(bom)) << Inventario(compartilhada);
    for (const auto& [n, bytes] : plantados) EXPECT_EQ(Le(compartilhada / n), bytes) << n;
    Restaura(bom);
    if (fs::exists(novo)) Restaura(novo);
    ProximoInicio(dados);
}

// The backup folder on a FAT pendrive through FUSE: no no-replace rename, no links. On a
// pendrive with room for the stream but not for its copy under the final name the verified
// backup stays under a name of its own, which the message gives.
TEST_F(Danos, BackupNumPendriveFat) {
    Relatorio rel("danos_fat");
    struct Caso {
        const char* nome;
        int kb;
        bool publicado;
    } casos[] = {{"pendrive FAT pelo FUSE", 65536, true}, {"pendrive FAT sem espaço para a cópia", 512, false}};
    int i = 0;
    for (const Caso& c : casos)
        [&] {
            SCOPED_TRACE(c.nome);
            const fs::path montagem = t_.caminho / ("pendrive" + std::to_string(++i));
            DiscoFat fat(t_.caminho / ("pendrive" + std::to_string(i) + ".img"), montagem, c.kb);
            if (!fat.Montado()) GTEST_SKIP() << fat.Motivo();
            const fs::path pasta = montagem / "backups";
            const fs::path dados = NovaPasta("nfse" + std::to_string(i), pasta);
            // On the full pendrive a backup of this installation dated ahead of the clock: a
            // failed backup's log never says that the new backup was kept.
            std::string adiantado;
            if (!c.publicado) {
                fs::create_directories(pasta);
                adiantado = "2030.01.01_00.00.00_33333333000133_" +
                            foundation::TKovrDB::MarcaInstalacao(dados.string()) + ".fbk";
                std::ofstream(pasta / adiantado) << std::string(600, 'b');
                const timespec futuro[2] = {{1893456000, 0}, {1893456000, 0}};  // 2030
                ::utimensat(AT_FDCWD, (pasta / adiantado).c_str(), futuro, 0);
            }
            const std::string antes = Inventario(montagem);
            auto r = Fecha(dados, "2026.12.16_10.00.00");
            rel.Linha(c.nome, montagem, antes, r.saida);
            std::set<std::string> nomes;
            for (const auto& f : fs::directory_iterator(pasta))
                if (f.path().filename() != adiantado) nomes.insert(f.path().filename().string());
            ASSERT_EQ(nomes.size(), 1u) << Junta(nomes);  // no stream under its temporary name
            const fs::path deixado = pasta / *nomes.begin();
            if (!adiantado.empty()) {
                EXPECT_TRUE(fs::exists(pasta / adiantado));
                const std::string log = Le(dados / "Backup.log");
                EXPECT_EQ(log.find("O backup novo foi guardado"), std::string::npos) << log;
            }
            if (c.publicado) {
                Textos(r.saida, {"Backup realizado com sucesso!"});
                EXPECT_EQ(Publicado(dados), deixado);
            } else {
                // What fusefat says of a full pendrive is its own (permission denied); the
                // place of the verified backup is the program's.
                EXPECT_EQ(deixado.extension(), ".verificado") << deixado;
                Textos(r.saida, {"O backup falhou: não foi possível gravar o backup como " +
                                     deixado.parent_path().string() + "/" + deixado.stem().string() + " (",
                                 "); o backup verificado ficou em " + deixado.string() + "."});
            }
            Restaura(deixado);
            ProximoInicio(dados);
            EXPECT_TRUE(fs::exists(deixado)) << "o início seguinte apagou o backup verificado";
        }();
}

// A backup to a FAT pendrive killed while it takes its name (the test mode kills the program
// at that point): no file under a backup's name is ever cut short, the verified backup is
// kept, and the next start says where.
TEST_F(Danos, BackupNumPendriveFatInterrompido) {
    Relatorio rel("danos_fat_interrompido");
    struct Caso {
        const char* nome;
        const char* ponto;
        bool retirado;  // the pendrive pulled out there instead
    } casos[] = {{"morto no meio da cópia do backup verificado", "copia", false},
                 {"morto antes de o backup verificado receber o nome", "publicacao", false},
                 {"pendrive retirado antes de o backup verificado receber o nome", "publicacao", true}};
    int i = 0;
    for (const Caso& c : casos)
        [&] {
            SCOPED_TRACE(c.nome);
            const fs::path montagem = t_.caminho / ("fat" + std::to_string(++i));
            DiscoFat fat(t_.caminho / ("fat" + std::to_string(i) + ".img"), montagem, 65536);
            if (!fat.Montado()) GTEST_SKIP() << fat.Motivo();
            const fs::path pasta = montagem / "backups";
            const fs::path dados = NovaPasta("nfse-fat" + std::to_string(i), pasta);
            Enche(dados);
            const fs::path bom = BackupBom(dados);
            ASSERT_FALSE(bom.empty());
            ASSERT_GT(fs::file_size(bom), 2u << 20) << "o backup cabe numa só gravação";
            const std::string antes = Inventario(montagem);
            const fs::path verificado = pasta / ("2026.12.16_11.00.00" + bom.filename().string().substr(19) + ".verificado");
            Resultado r;
            // Whether the program's own exit already told where the verified backup is.
            bool ditoNaSaida = false;
            if (c.retirado) {
                QProcess p;
                Inicia(p, dados, std::string("backup:2026.12.16_11.00.00:para:") + c.ponto);
                ASSERT_TRUE(EsperaParar(p)) << p.readAll().toStdString();
                ASSERT_TRUE(fat.Retira());
                ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
                r = Espera(p);
                EXPECT_TRUE(r.normal) << r.saida;
                Textos(r.saida, {"O backup falhou: não foi possível gravar o backup como ",
                                 "o pendrive ou disco foi retirado ou desconectado"});
                EXPECT_EQ(r.saida.find("erro do sistema"), std::string::npos) << r.saida;
                // The stop reaches the thread of the backup after the window's: under load it
                // may still name the verified stream before the disk is gone, and then meets the
                // pulled disk in the copy; its exit then says where the verified backup is, and
                // the next start does not say it again. Else the disk was gone before anything
                // was named and the next start keeps and names it.
                ditoNaSaida = r.saida.find("); o backup verificado ficou em " + verificado.string() + ".") !=
                              std::string::npos;
                if (!ditoNaSaida) Textos(r.saida, {" (o pendrive ou disco foi retirado ou desconectado)."});
                ASSERT_TRUE(fat.Conecta());
            } else {
                r = Fecha(dados, std::string("2026.12.16_11.00.00:morre:") + c.ponto);
                EXPECT_FALSE(r.normal) << "o programa não parou no ponto pedido\n" << r.saida;
            }
            const std::string depoisDaMorte = Inventario(montagem);
            // No file under a backup's name is cut short.
            TodosRestauram(pasta);
            const auto inicio = Executa(dados);
            rel.Linha(c.nome, montagem, antes,
                      r.saida + "depois da morte:\n" + depoisDaMorte + "início seguinte:\n" + inicio.saida);
            EXPECT_EQ(inicio.codigo, 0) << inicio.saida;
            if (ditoNaSaida)
                EXPECT_EQ(inicio.saida.find(verificado.string()), std::string::npos) << inicio.saida;
            else
                Textos(inicio.saida, {"Backup interrompido\nO último backup foi interrompido antes de receber o seu nome. O "
                                      "backup verificado foi guardado em:\n" + verificado.string() + "\n",
                                      "para restaurá-lo pelo menu, tire do nome do arquivo o final \".verificado\"."});
            std::set<std::string> nomes;
            for (const auto& f : fs::directory_iterator(pasta)) nomes.insert(f.path().filename().string());
            EXPECT_EQ(Junta(nomes), Junta({bom.filename().string(), verificado.filename().string()}));
            ASSERT_TRUE(fs::exists(verificado)) << Inventario(montagem);
            Restaura(verificado);
            TodosRestauram(pasta);
            // Told once: the next start has nothing to say of it.
            const auto outro = Executa(dados);
            EXPECT_EQ(outro.saida.find("Backup interrompido"), std::string::npos) << outro.saida;
            EXPECT_TRUE(fs::exists(verificado));
            ProximoInicio(dados);
        }();
}

// Full disks: the data folder's (the start stops and says what to free, no SIGBUS) and the
// backup folder's (the exit says where and how much); a backup folder with less than the
// old fixed 500 MB but room for this database's backup works.
TEST_F(Danos, DiscoCheio) {
    if (::geteuid() != 0) GTEST_SKIP() << "só como root (monta sistemas de arquivos)";
    Relatorio rel("danos_disco_cheio");
    const fs::path modelo = NovaPasta("modelo");
    const fs::path bom = BackupBom(modelo);
    ASSERT_FALSE(bom.empty());
    [&] {
        SCOPED_TRACE("pasta de dados num disco cheio");
        Disco disco(t_.caminho / "cheio", "96m");
        if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
        const fs::path dados = t_.caminho / "cheio" / "nfse";
        Copia(modelo, dados);
        // All but a few hundred KB taken.
        const fs::path enche = t_.caminho / "cheio" / "enche";
        {
            std::ofstream f(enche, std::ios::binary);
            const std::string mb(1 << 20, 'x');
            while (fs::space(t_.caminho / "cheio").available > (1u << 20) && f.write(mb.data(), mb.size())) {
            }
            const std::string kb(4096, 'x');
            while (fs::space(t_.caminho / "cheio").available > 300u * 1024 && f.write(kb.data(), kb.size()) &&
                   f.flush()) {
            }
        }
        const std::string antes = Inventario(dados);
        auto r = Executa(dados);
        rel.Linha("pasta de dados num disco cheio", dados, antes, r.saida);
        EXPECT_TRUE(r.normal) << "o programa caiu (SIGBUS?)\n" << r.saida;
        EXPECT_EQ(r.codigo, 1) << r.saida;
        Textos(r.saida, {"Não foi possível iniciar o Kovrinex NFS-e:\nNão há espaço livre suficiente no disco da pasta "
                         "de dados " + dados.string() + ": há 0 MB livres e o sistema precisa de pelo menos 32 MB",
                         "Libere espaço nesse disco"});
        fs::remove(enche);
        ProximoInicio(dados);
    }();
    [&] {
        SCOPED_TRACE("pasta de backup num disco sem espaço para o backup");
        Disco disco(t_.caminho / "pequeno", "2m");
        if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
        const fs::path dados = t_.caminho / "pequeno-nfse";
        const fs::path pasta = t_.caminho / "pequeno" / "bkp";
        Copia(modelo, dados, pasta);
        const std::string antes = Inventario(t_.caminho / "pequeno");
        auto r = Fecha(dados, "2026.12.16_12.00.00");
        rel.Linha("pasta de backup num disco de 2 MB", t_.caminho / "pequeno", antes, r.saida);
        Textos(r.saida, {"O backup falhou: não há espaço livre suficiente no disco de " + pasta.string() + ": há ",
                         "O relatório do backup está em " + dados.string() + "/Backup.log."});
        EXPECT_EQ(r.saida.find("Backup realizado com sucesso!"), std::string::npos) << r.saida;
        Restaura(bom);
        ProximoInicio(dados);
    }();
    [&] {
        SCOPED_TRACE("pasta de backup com menos de 500 MB e espaço para o backup");
        Disco disco(t_.caminho / "medio", "200m");
        if (!disco.Montado()) GTEST_SKIP() << disco.Motivo();
        const fs::path dados = t_.caminho / "medio-nfse";
        const fs::path pasta = t_.caminho / "medio" / "bkp";
        Copia(modelo, dados, pasta);
        const std::string antes = Inventario(t_.caminho / "medio");
        auto r = Fecha(dados, "2026.12.16_13.00.00");
        rel.Linha("pasta de backup num disco de 200 MB", t_.caminho / "medio", antes, r.saida);
        Textos(r.saida, {"Backup realizado com sucesso!"});
        const fs::path novo = Publicado(dados);
        ASSERT_FALSE(novo.empty()) << r.saida;
        EXPECT_EQ(novo.parent_path(), pasta);
        Restaura(novo);
        ProximoInicio(dados);
    }();
}

// "Local Backup" on a pendrive that is not plugged in, in a mount namespace of the program's
// own: /media/<user> exists (a tmpfs) and the pendrive's folder does not; or the pendrive's
// empty folder exists on the computer's disk, under /media/<user> or as the mount point
// /mnt/pendrive (a folder of the test on the root's disk bound on /media or /mnt). A pendrive
// mounted at /mnt/pendrive (a tmpfs) takes the backup.
TEST_F(Danos, PendriveNaoConectado) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "só como root, com unshare";
    if (std::system("/usr/bin/unshare -m true >/dev/null 2>&1") != 0) GTEST_SKIP() << "unshare -m não é permitido aqui";
    Relatorio rel("danos_pendrive");
    struct stat raiz {}, temporaria {};
    const bool noDiscoDaRaiz =
        ::stat("/", &raiz) == 0 && ::stat(t_.caminho.c_str(), &temporaria) == 0 && raiz.st_dev == temporaria.st_dev;
    struct Caso {
        const char* nome;
        std::string pasta;       // Local Backup
        std::string prepara;     // shell commands in the namespace; %: a folder of the test
        std::string olha;        // the folder listed after the exit
        std::vector<std::string> textos;
        bool noDiscoDaRaiz;      // needs the test's folder on the root's disk
    } casos[] = {
        {"pasta do pendrive que não existe", "/media/usuario/PENDRIVE/backups",
         "mount -t tmpfs -o size=1m tmpfs /media && mkdir -p /media/usuario", "/media/usuario",
         {"O backup falhou: o pendrive ou disco da pasta de backup /media/usuario/PENDRIVE/backups não está conectado "
          "(a pasta não existe em /media/usuario), e o backup não foi feito nele.",
          "em /media/usuario: \n"},
         false},
        {"pasta vazia do pendrive em /media/usuario", "/media/usuario/PENDRIVE/backups",
         "mkdir -p %/media && mount --bind %/media /media && mkdir -p /media/usuario/PENDRIVE", "/media/usuario/PENDRIVE",
         {"O backup falhou: o pendrive ou disco da pasta de backup /media/usuario/PENDRIVE/backups não está conectado "
          "(a pasta está no disco do computador, não num pendrive ou disco montado em /media), e o backup não foi "
          "feito nele.",
          "em /media/usuario/PENDRIVE: \n"},
         true},
        {"ponto de montagem /mnt/pendrive sem o pendrive", "/mnt/pendrive",
         "mkdir -p %/mnt && mount --bind %/mnt /mnt && mkdir -p /mnt/pendrive", "/mnt/pendrive",
         {"O backup falhou: o pendrive ou disco da pasta de backup /mnt/pendrive não está conectado (a pasta está no "
          "disco do computador, não num pendrive ou disco montado em /mnt), e o backup não foi feito nele.",
          "em /mnt/pendrive: \n"},
         true},
        {"pendrive montado em /mnt/pendrive", "/mnt/pendrive",
         "mkdir -p %/mnt && mount --bind %/mnt /mnt && mkdir -p /mnt/pendrive && "
         "mount -t tmpfs -o size=64m tmpfs /mnt/pendrive",
         "/mnt/pendrive", {"Backup realizado com sucesso!"}, true},
    };
    int i = 0;
    for (const Caso& c : casos)
        [&] {
            SCOPED_TRACE(c.nome);
            if (c.noDiscoDaRaiz && !noDiscoDaRaiz) {
                std::cout << "[ pulado ] " << c.nome << ": a pasta temporária não está no disco de /" << std::endl;
                return;
            }
            const fs::path dados = NovaPasta("nfse" + std::to_string(++i), c.pasta);
            const fs::path falsa = t_.caminho / ("raiz" + std::to_string(i));
            std::string prepara = c.prepara;
            for (auto p = prepara.find('%'); p != std::string::npos; p = prepara.find('%', p + 1)) {
                prepara.replace(p, 1, falsa.string());
                p += falsa.string().size() - 1;
            }
            const std::string antes = Inventario(dados);
            const QStringList programa = {
                "/usr/bin/unshare", "-m", "--propagation", "private", "/bin/sh", "-c",
                QString::fromStdString(prepara + " && \"$0\"; rc=$?; echo \"em " + c.olha + ": $(ls -A " + c.olha +
                                       ")\"; exit $rc"),
                Executavel()};
            auto r = Fecha(dados, "2026.12.16_10.00.00", programa);
            rel.Linha(c.nome, dados, antes, r.saida);
            EXPECT_TRUE(r.normal) << r.saida;
            Textos(r.saida, c.textos);
            if (std::string(c.textos.front()).rfind("O backup falhou", 0) == 0) {
                Textos(r.saida, {"Fazer o backup agora na pasta padrão " + (dados / "bkp").string() + "?"});
                EXPECT_EQ(r.saida.find("Backup realizado com sucesso!"), std::string::npos) << r.saida;
            }
            // Nothing of the program's on the computer's disk under the mount root.
            const std::string deixado = Inventario(falsa);
            EXPECT_EQ(deixado.find("backups"), std::string::npos) << deixado;
            EXPECT_EQ(deixado.find(".fbk"), std::string::npos) << deixado;
            ProximoInicio(dados);
        }();
}

// A Config.ini the system does not let be changed (chattr +i, undone at the end in every case)
// when the start must write it (the installation key was lost): the start says what it could
// not save, and Config.ini and Config.ini.bak stay exactly as they were.
TEST_F(Danos, ConfigIniImutavel) {
    if (::geteuid() != 0 || !fs::exists("/usr/bin/chattr")) GTEST_SKIP() << "só como root, com chattr";
    Relatorio rel("danos_config_imutavel");
    const fs::path dados = NovaPasta("nfse");
    const std::string ini = (dados / "Config.ini").string();
    foundation::GravaNFSerialWindows("SERIE-1", ini);
    foundation::GravaNFSerialWindows("SERIE-2", ini);  // the backup holds SERIE-1
    ASSERT_TRUE(fs::exists(dados / "Config.ini.bak"));
    fs::remove(dados / "Kovrinex.chave");
    struct Imutavel {
        std::string arquivo;
        bool feito = false;
        explicit Imutavel(std::string a) : arquivo(std::move(a)) {
            feito = std::system(("/usr/bin/chattr +i '" + arquivo + "' 2>/dev/null").c_str()) == 0;
        }
        ~Imutavel() {
            if (feito) std::system(("/usr/bin/chattr -i '" + arquivo + "'").c_str());
        }
    };
    const std::string config = Le(dados / "Config.ini"), backup = Le(dados / "Config.ini.bak");
    const std::string antes = Inventario(dados);
    Resultado r;
    {
        Imutavel imutavel(ini);
        if (!imutavel.feito) GTEST_SKIP() << "chattr +i não funciona em " << dados;
        r = Executa(dados);
        rel.Linha("Config.ini imutável e a chave da instalação perdida", dados, antes, r.saida);
        EXPECT_TRUE(r.normal) << r.saida;
        EXPECT_EQ(r.codigo, 1) << r.saida;
        Textos(r.saida, {"Não foi possível iniciar o Kovrinex NFS-e:\n",
                         "Não foi possível gravar o arquivo de configuração Config.ini: "});
        EXPECT_EQ(Le(dados / "Config.ini"), config);
        EXPECT_EQ(Le(dados / "Config.ini.bak"), backup) << "o backup do Config.ini mudou ou foi apagado";
        EXPECT_FALSE(fs::exists(dados / "Config.ini.tmp"));
        EXPECT_FALSE(fs::exists(dados / "Config.ini.bak.tmp"));
    }
    EXPECT_EQ(Le(dados / "Config.ini.bak"), backup);
    ProximoInicio(dados);
    EXPECT_EQ(foundation::LeConfigIni(ini).NFSerialWindows, "SERIE-2");
}

// The data folder on a disk that fails while the program runs (an ext4 image with
// errors=remount-ro, its error raised by the kernel's own trigger while the program waits at
// the start of its exit backup): the exit says what could not be done and the program ends
// normally; the backups made before still restore. Mounts and loop devices go at the end.
TEST_F(Danos, DiscoDeDadosFalhaDuranteOPrograma) {
    if (::geteuid() != 0 || !fs::exists("/usr/sbin/mkfs.ext4")) GTEST_SKIP() << "só como root, com mkfs.ext4";
    Relatorio rel("danos_disco_de_dados_falha");
    const fs::path imagem = t_.caminho / "dados.img", montagem = t_.caminho / "disco";
    fs::create_directories(montagem);
    struct Montagem {
        fs::path pasta;
        bool feita = false;
        ~Montagem() {
            // The loop device of "-o loop" goes with the unmount (autoclear).
            if (feita) std::system(("umount '" + pasta.string() + "' 2>/dev/null || umount -l '" + pasta.string() + "'").c_str());
        }
    } m{montagem};
    if (std::system(("truncate -s 160M '" + imagem.string() + "' && /usr/sbin/mkfs.ext4 -q -F '" + imagem.string() +
                     "' >/dev/null 2>&1").c_str()) != 0)
        GTEST_SKIP() << "mkfs.ext4 falhou";
    m.feita = std::system(("mount -o loop,errors=remount-ro '" + imagem.string() + "' '" + montagem.string() +
                           "' 2>/dev/null").c_str()) == 0;
    if (!m.feita) GTEST_SKIP() << "não foi possível montar uma imagem ext4 (sem dispositivos loop?)";
    // The file of the kernel that raises an error of that file system.
    std::string dispositivo;
    {
        std::ifstream f("/proc/self/mounts");
        std::string origem, ponto, resto;
        while (f >> origem >> ponto && std::getline(f, resto))
            if (ponto == montagem.string()) dispositivo = fs::path(origem).filename().string();
    }
    const fs::path gatilho = "/sys/fs/ext4/" + dispositivo + "/trigger_fs_error";
    if (dispositivo.empty() || !fs::exists(gatilho)) GTEST_SKIP() << "o kernel não tem " << gatilho;
    const fs::path dados = montagem / "nfse";
    fs::create_directories(dados);
    ::chmod(dados.c_str(), 0700);
    const fs::path modelo = NovaPasta("modelo");
    fs::remove_all(dados);
    Copia(modelo, dados);
    const fs::path bom = BackupBom(dados);
    ASSERT_FALSE(bom.empty());
    QProcess p;
    Inicia(p, dados, "backup:2026.12.16_12.00.00:para:saida");
    ASSERT_TRUE(EsperaParar(p)) << p.readAll().toStdString();
    std::ofstream(gatilho) << "1";
    const std::string antes = Inventario(dados);
    ::kill(static_cast<pid_t>(p.processId()), SIGCONT);
    auto r = Espera(p);
    std::string montado;
    {
        std::ifstream f("/proc/self/mounts");
        for (std::string l; std::getline(f, l);)
            if (l.find(" " + montagem.string() + " ") != std::string::npos) montado = l;
    }
    rel.Linha("disco de dados que ficou somente para leitura", dados, antes, r.saida + "montagem: " + montado + "\n");
    EXPECT_TRUE(r.normal) << "o programa caiu\n" << r.saida;
    EXPECT_EQ(r.codigo, 0) << r.saida;
    EXPECT_EQ(r.saida.find("terminate called"), std::string::npos) << r.saida;
    Textos(r.saida, {"O backup falhou: ", "o disco está somente para leitura"});
    EXPECT_EQ(r.saida.find("Backup realizado com sucesso!"), std::string::npos) << r.saida;
    Restaura(bom);
}

// Two data folders whose "Local Banco" is one DB.fdb: the second program is refused, naming
// the first one's data folder, in the engine's exclusive mode (the system's configuration)
// and in its shared mode (a configuration of the test's, SuperClassic).
TEST_F(Danos, DoisProgramasNoMesmoBanco) {
    Relatorio rel("danos_mesmo_banco");
    const fs::path a = NovaPasta("empresa");
    const fs::path b = NovaPasta("outra");
    Troca(b / "Config.ini", "Local Banco=./DB.fdb", "Local Banco=" + (a / "DB.fdb").string());
    if (fs::exists(b / "Config.ini.bak"))
        Troca(b / "Config.ini.bak", "Local Banco=./DB.fdb", "Local Banco=" + (a / "DB.fdb").string());
    // The engine's folder with a configuration in its shared mode.
    const fs::path raiz = "/usr/lib/x86_64-linux-gnu/firebird/3.0";
    const fs::path compartilhado = t_.caminho / "firebird-superclassic";
    bool temCompartilhado = fs::exists(raiz);
    if (temCompartilhado) {
        fs::create_directories(compartilhado);
        for (const auto& f : fs::directory_iterator(raiz))
            if (f.path().filename() != "firebird.conf") fs::create_symlink(f.path(), compartilhado / f.path().filename());
        std::ofstream(compartilhado / "firebird.conf") << "ServerMode = SuperClassic\n";
    }
    struct Modo {
        const char* nome;
        bool compartilhado;
    } modos[] = {{"modo exclusivo (configuração do sistema)", false}, {"modo compartilhado (SuperClassic)", true}};
    for (const Modo& m : modos) {
        SCOPED_TRACE(m.nome);
        if (m.compartilhado && !temCompartilhado) {
            std::cout << "[ pulado ] " << m.nome << ": " << raiz << " não existe" << std::endl;
            continue;
        }
        auto ambiente = [&](const fs::path& dados, const std::string& teste) {
            QProcessEnvironment e = Ambiente(dados, teste);
            if (m.compartilhado) e.insert("FIREBIRD", QString::fromStdString(compartilhado.string()));
            return e;
        };
        QProcess primeira;
        primeira.setProcessChannelMode(QProcess::MergedChannels);
        primeira.setProcessEnvironment(ambiente(a, "janela"));
        primeira.start(Executavel(), {});
        ASSERT_TRUE(primeira.waitForStarted(10000));
        EsperaAbrir(primeira, a / "DB.fdb");
        QProcess segunda;
        segunda.setProcessChannelMode(QProcess::MergedChannels);
        segunda.setProcessEnvironment(ambiente(b, "fechar"));
        segunda.start(Executavel(), {});
        ASSERT_TRUE(segunda.waitForStarted(10000));
        auto r = Espera(segunda);
        rel.Linha(m.nome, b, "", r.saida);
        EXPECT_TRUE(r.normal) << r.saida;
        Textos(r.saida, {"Sistema já aberto\nO banco de dados " + (a / "DB.fdb").string() +
                         " já está aberto por outro Kovrinex NFS-e, o da pasta de dados " + a.string() + "."});
        primeira.terminate();
        r = Espera(primeira);
        EXPECT_EQ(r.codigo, 0) << r.saida;
    }
    ProximoInicio(a);
}

// The data folder must be the user's own and not writable by others, and writable; the
// program makes no core dump.
TEST_F(Danos, PastaDeDadosDeOutrosOuAberta) {
    Relatorio rel("danos_pasta_de_dados");
    const bool root = ::geteuid() == 0;
    struct Caso {
        const char* nome;
        std::function<void(const fs::path&)> prepara;
        bool outroUsuario;
        std::string texto;  // "%" is the data folder
    } casos[] = {
        {"pasta aberta a todos (0777)", [](const fs::path& d) { ::chmod(d.c_str(), 0777); }, false,
         "Não foi possível iniciar o Kovrinex NFS-e:\nA pasta de dados % pode ser alterada por outros usuários "
         "(permissões 0777)"},
        {"pasta de outro usuário", [](const fs::path& d) { ::chown(d.c_str(), kOutroUid, kOutroUid); }, false,
         "Não foi possível iniciar o Kovrinex NFS-e:\nA pasta de dados % pertence a outro usuário (uid " +
             std::to_string(kOutroUid) + ")"},
        {"pasta sem permissão de gravação",
         [](const fs::path& d) {
             DaAoOutroUsuario(d);
             ::chmod(d.c_str(), 0500);
         },
         true, "Não foi possível iniciar o Kovrinex NFS-e:\nNão é possível gravar na pasta de dados %: permissão negada"},
    };
    int i = 0;
    for (const auto& c : casos)
        [&] {
            SCOPED_TRACE(c.nome);
            if ((c.outroUsuario || std::string(c.nome) == "pasta de outro usuário") && !root) {
                std::cout << "[ pulado ] " << c.nome << ": só como root" << std::endl;
                return;
            }
            const fs::path dados = NovaPasta("caso" + std::to_string(i++));
            const Conteudo antes = Lista(dados);
            const std::string inventario = Inventario(dados);
            c.prepara(dados);
            auto r = ExecutaComo(dados, c.outroUsuario);
            rel.Linha(c.nome, dados, inventario, r.saida);
            EXPECT_TRUE(r.normal) << r.saida;
            EXPECT_EQ(r.codigo, 1) << r.saida;
            Textos(r.saida, {Substitui(c.texto, dados)});
            EXPECT_EQ(r.saida.find("verifique o log"), std::string::npos) << r.saida;
            // Nothing changed; back as it was, the next start works.
            ::chmod(dados.c_str(), 0700);
            ::chown(dados.c_str(), ::geteuid(), ::getegid());
            std::error_code ec;
            for (fs::recursive_directory_iterator f(dados, ec), fim; !ec && f != fim; f.increment(ec))
                ::lchown(f->path().c_str(), ::geteuid(), ::getegid());
            const Diferenca d = Compara(antes, Lista(dados));
            EXPECT_EQ(Junta(d.criados), "{}");
            EXPECT_EQ(Junta(d.removidos), "{}");
            ProximoInicio(dados);
        }();
    [&] {
        SCOPED_TRACE("sem core dump");
        const fs::path dados = NovaPasta("core");
        QProcess p;
        Inicia(p, dados, "janela");
        EsperaAbrir(p, dados / "DB.fdb");  // the limits are set long before
        const std::string limites = Le("/proc/" + std::to_string(p.processId()) + "/limits");
        p.terminate();
        Espera(p);
        rel.Acrescenta("== sem core dump\n" + limites + "\n");
        EXPECT_NE(limites.find("Max core file size        0                    0"), std::string::npos) << limites;
    }();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
