// The program started for real, as its window (offscreen, and under Xvfb when there is
// one): what a start leaves in the data folder, a second instance, a damaged Config.ini,
// a data folder that cannot be made, closing by a signal, and a picture of the window.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include <QColor>
#include <QCoreApplication>
#include <QImage>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrTools.h"

namespace fs = std::filesystem;

namespace {

class Pasta {
  public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-app-XXXXXX").string();
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

// A local port where nothing listens: the publisher's download service is "offline".
std::string PortaFechada() { return "https://127.0.0.1:9"; }

// The program's environment: its data folder, the offline download service, no leak check
// (the process loads the database engine) and the test mode.
QProcessEnvironment Ambiente(const fs::path& dados, const std::string& teste) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KOVRINEX_NFSE_HOME", QString::fromStdString(dados.string()));
    env.insert("KOVRINEX_NFSE_URL_DOWNLOAD", QString::fromStdString(PortaFechada()));
    env.insert("KOVRINEX_NFSE_TESTE", QString::fromStdString(teste));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("ASAN_OPTIONS", env.value("ASAN_OPTIONS") + ":detect_leaks=0");
    return env;
}

struct Resultado {
    int codigo = -1;
    bool normal = false;  // ended by itself, not by a signal or the time limit
    std::string saida;
};

Resultado Espera(QProcess& p, int ms = 120000) {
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
        p.start(KOVR_APP_BIN, {});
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
    for (int i = 0; i < 600 && !fs::exists(dados / "Config.ini"); ++i) ::usleep(100000);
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
         // The start-up read completes the cut file with the missing keys, nothing else.
         {"Config.ini.bak"},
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
         {"Erro ao atualizar os schemas da NFS-e!\nNão foi possível ", "%/schemas/NFSe/PadraoNacional.tmp/",
          ": No space left on device"},
         true},
        {"arquivo no lugar da pasta dos schemas",
         t.caminho / "schemas" / "nfse",
         [](const fs::path& d) {
             fs::create_directories(d / "schemas");
             std::ofstream(d / "schemas" / "NFSe") << "x";
         },
         {"Erro ao atualizar os schemas da NFS-e!\nNão foi possível criar a pasta "
          "%/schemas/NFSe/PadraoNacional.tmp/1.01/",
          ": Not a directory"},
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
    p.start("/usr/bin/xvfb-run", {"-a", "-s", "-screen 0 1280x1024x24", KOVR_APP_BIN});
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

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
