// The settings file: first start, safe write with backup, recovery, reading rules.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <fstream>
#include <thread>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// A temporary folder for one test, removed with it. The ini path is only named here, not created,
// so a test begins as a first start; the key file made by the code under test lands in the same
// folder.
class Pasta {
  public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-ini-XXXXXX").string();
        // mkdtemp writes the final name over the X's, so it needs a mutable buffer. The path
        // copies the text before modelo goes out of scope.
        caminho = ::mkdtemp(modelo.data());
        ini = (caminho / "Config.ini").string();
    }
    ~Pasta() {
        // The overload with an error code does not throw on a failed removal, which inside a
        // destructor would end the program.
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
    std::string ini;
};

void Grava(const std::string& p, const std::string& dados) { std::ofstream(p, std::ios::binary) << dados; }

// A file that cannot be opened reads as "", so comparing two reads does not prove that the file
// exists.
std::string Le(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Gives the keys in file order, so comparing the result checks the order as well as the names.
std::vector<std::string> ChavesDoArquivo(const std::string& p) {
    platform::IniFile f;
    f.LoadFromFile(p);
    return f.ReadSection(SecaoDados);
}

TEST(ConfigIni, PrimeiroInicioGravaAsSeisChaves) {
    Pasta t;
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(ChavesDoArquivo(t.ini),
              (std::vector<std::string>{"Senha Banco", "Local Banco", "Usuario Banco", "Local Backup",
                                        "Ultima Verificacao Tabelas", "Hash Sistema"}));
    EXPECT_FALSE(fs::exists(t.ini + ".bak"));  // there was no valid file to keep
    EXPECT_FALSE(fs::exists(t.ini + ".tmp"));
    EXPECT_EQ(v.ChavesCriadas.size(), 6u);
    EXPECT_EQ(v.LocalBanco, "./DB.fdb");
    EXPECT_EQ(v.LocalBancoCompleto, (t.caminho / "DB.fdb").string());
    EXPECT_EQ(v.UsuarioBanco, "sysdba");
    EXPECT_EQ(v.LocalBackup, "./bkp");
    EXPECT_EQ(v.UltimaVerificacaoTabelas, 0);
    EXPECT_EQ(v.HashSistema, "");
    // These defaults exist only in the returned values: the file was given just the six keys
    // listed above, and no NF key is among them.
    EXPECT_EQ(v.NFCertificadoA1, "./cert.pfx");
    EXPECT_EQ(v.NFLocalSchemas, "./schemas");
    EXPECT_EQ(v.NFLocalArquivos, "./XMLs");
    EXPECT_EQ(v.NFLocalExportModelos, "NFSe");
    EXPECT_EQ(v.NFLocalExportXML, "");
    // The default database password is stored encrypted, never in the clear.
    EXPECT_TRUE(SegredoCriptografado(v.SenhaBanco));
    EXPECT_EQ(Le(t.ini).find("masterkey"), std::string::npos);
    EXPECT_EQ(RevelaSenhaBanco(v.SenhaBanco, t.caminho.string()), "masterkey");
    struct stat st {};
    // The installation key is made beside the ini file during the first read, readable and
    // writable by its owner alone.
    ASSERT_EQ(::stat((t.caminho / "Kovrinex.chave").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A second start changes nothing.
    const std::string antes = Le(t.ini);
    // Reading a complete file must not write it: same bytes, no key reported as created, and no
    // .bak, which a write over a valid file would have left.
    const TValoresConfigIni v2 = LeConfigIni(t.ini);
    EXPECT_TRUE(v2.ChavesCriadas.empty());
    EXPECT_EQ(Le(t.ini), antes);
    EXPECT_FALSE(fs::exists(t.ini + ".bak"));
}

// The variable replaces the default only while it is set. It belongs to the whole process, so it
// is removed right after the read. The stored password still reveals "outra-senha", while the
// default is back to "masterkey", so it is looked up on each call and not remembered.
TEST(ConfigIni, SenhaPadraoDoBancoEUmaConfiguracao) {
    Pasta t;
    ::setenv("KOVRINEX_NFSE_SENHA_BANCO", "outra-senha", 1);
    const TValoresConfigIni v = LeConfigIni(t.ini);
    ::unsetenv("KOVRINEX_NFSE_SENHA_BANCO");
    EXPECT_EQ(RevelaSenhaBanco(v.SenhaBanco, t.caminho.string()), "outra-senha");
    EXPECT_EQ(SenhaPadraoBanco(), "masterkey");
}

TEST(ConfigIni, SenhaEmbaralhadaAntigaAindaELida) {
    Pasta t;
    // CodificaSenha gives the older scrambled form, which needs no key file. RevelaSenhaBanco must
    // read both forms, or existing installations would lose their password.
    Grava(t.ini, "[DADOS]\nSenha Banco=" + CodificaSenha("minhasenha") + "\n");
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(RevelaSenhaBanco(v.SenhaBanco, t.caminho.string()), "minhasenha");
}

// The .bak is one step deep: each write puts there the content that was in place just before it.
// Each function returns the value as the program goes on using it, trimmed for the backup folder
// and untouched for the hash.
TEST(ConfigIni, GravacaoGuardaOAnteriorNoBak) {
    Pasta t;
    LeConfigIni(t.ini);
    const std::string primeiro = Le(t.ini);
    EXPECT_EQ(GravaLocalBackup("  /srv/backup nfse  ", t.ini), "/srv/backup nfse");
    EXPECT_EQ(Le(t.ini + ".bak"), primeiro);
    EXPECT_FALSE(fs::exists(t.ini + ".tmp"));
    const std::string segundo = Le(t.ini);
    EXPECT_EQ(GravaHashSistema(" abc ", t.ini), " abc ");  // kept as given
    EXPECT_EQ(Le(t.ini + ".bak"), segundo);
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(v.LocalBackup, "/srv/backup nfse");
    EXPECT_EQ(v.HashSistema, "abc");  // the INI reading trims values
}

// Both functions write only the whole day number, but they differ in what they return: the
// certificate's date comes back cut to the day, the table check with its time. After the next read
// both are at midnight.
TEST(ConfigIni, DatasGuardamODia) {
    Pasta t;
    LeConfigIni(t.ini);
    const platform::TDateTime quando = platform::EncodeDateTime(2027, 3, 10, 14, 30, 0);
    const platform::TDateTime dia = platform::EncodeDate(2027, 3, 10);
    EXPECT_DOUBLE_EQ(GravaNFCertificadoVencimento(quando, t.ini), dia);
    EXPECT_DOUBLE_EQ(GravaUltimaVerificacaoTabelas(quando, t.ini), quando);  // memory keeps 14:30
    platform::IniFile f;
    f.LoadFromFile(t.ini);
    EXPECT_EQ(f.ReadString(SecaoDados, ChaveIni::NFCertificadoVencimento, ""),
              std::to_string(static_cast<long long>(dia)));
    EXPECT_EQ(f.ReadString(SecaoDados, ChaveIni::UltimaVerificacaoTabelas, ""),
              std::to_string(static_cast<long long>(dia)));
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_DOUBLE_EQ(v.NFCertificadoVencimento, dia);
    EXPECT_DOUBLE_EQ(v.UltimaVerificacaoTabelas, dia);
}

TEST(ConfigIni, RegrasDeLeitura) {
    Pasta t;
    // The section and one key are in lower case and the lines end in CRLF. That key is missing
    // from the created ones below, so names match regardless of case. "ontem" is no number and
    // reads as 0 instead of failing.
    Grava(t.ini,
          "[dados]\r\n"
          "NF Local Schemas=\r\n"
          "ultima verificacao tabelas=ontem\r\n"
          "NF Certificado Vencimento=46456\r\n"
          "Local Banco=dados/Base.FDB\r\n");
    EXPECT_TRUE(ConfigIniValido(t.ini));  // a lower-case header is valid
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(v.NFLocalSchemas, "");  // present but empty: not the default
    EXPECT_EQ(v.UltimaVerificacaoTabelas, 0);
    EXPECT_EQ(v.NFCertificadoVencimento, 46456);
    // A relative path is joined to the folder of the ini file, not to the working directory, and
    // keeps its letter case.
    EXPECT_EQ(v.LocalBancoCompleto, (t.caminho / "dados" / "Base.FDB").string());
    // Only the missing keys were added.
    EXPECT_EQ(v.ChavesCriadas,
              (std::vector<std::string>{"Senha Banco", "Usuario Banco", "Local Backup", "Hash Sistema"}));
}

// Relative names ending in .fdb are joined to the base folder and normalized, with a backslash
// after the dot accepted too. Unix absolute, drive-letter and network paths pass unchanged, and so
// does "./banco", the one row without the ending.
TEST(ConfigIni, ExpansaoDoLocalDoBanco) {
    const std::pair<const char*, const char*> casos[] = {
        {"DB.fdb", "/dados/DB.fdb"},
        {"./DB.fdb", "/dados/DB.fdb"},
        {".\\DB.fdb", "/dados/DB.fdb"},
        {"sub/../base.fdb", "/dados/base.fdb"},
        {"/var/lib/nfse/DB.fdb", "/var/lib/nfse/DB.fdb"},
        {"C:\\NFSe\\DB.fdb", "C:\\NFSe\\DB.fdb"},
        {"\\\\servidor\\nfse\\DB.fdb", "\\\\servidor\\nfse\\DB.fdb"},
        {"./banco", "./banco"},
    };
    for (const auto& [e, s] : casos) EXPECT_EQ(ExpandeLocalBanco(e, "/dados"), s) << e;
}

TEST(ConfigIni, ArquivoDanificadoERestauradoDoBakNoInicio) {
    // The length 3 is needed for the last case: built from the bare literal, the string would stop
    // at the first NUL and repeat the empty case.
    const std::vector<std::string> danos = {"", "lixo sem secao\n", "[OUTRA]\nx=1\n", std::string("\0\0\0", 3)};
    for (const auto& dano : danos) {
        Pasta t;
        LeConfigIni(t.ini);
        GravaNFSerialWindows("ABC123", t.ini);  // .bak now holds a valid file
        // This second write is what moves the file holding ABC123 into the .bak. The value
        // "/backup" exists only in the file damaged next, so the restore goes back one write and
        // loses it.
        GravaLocalBackup("/backup", t.ini);
        const std::string bom = Le(t.ini + ".bak");
        Grava(t.ini, dano);
        EXPECT_FALSE(ConfigIniValido(t.ini));
        const TValoresConfigIni v = LeConfigIni(t.ini);
        // The restore is byte for byte, and the restored file is complete, so the read adds
        // nothing to it.
        EXPECT_EQ(Le(t.ini), bom);
        EXPECT_EQ(v.NFSerialWindows, "ABC123");
        EXPECT_TRUE(v.ChavesCriadas.empty());
    }
}

// With nothing to restore from, the read goes on as a first start and leaves a valid file. Copying
// the damaged one to .bak would make a later restore bring the damage back.
TEST(ConfigIni, DanificadoSemBakValidoELidoComoEsta) {
    Pasta t;
    Grava(t.ini, "sem secao\n");
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(v.ChavesCriadas.size(), 6u);
    EXPECT_TRUE(ConfigIniValido(t.ini));
    EXPECT_FALSE(fs::exists(t.ini + ".bak"));  // the damaged file was not kept as backup
}

TEST(ConfigIni, GravacaoRestauraArquivoQueSumiu) {
    Pasta t;
    LeConfigIni(t.ini);
    // Two writes are needed for the .bak to hold "/notas": the first puts it in the file, the
    // second moves that file to the backup. SERIE1 is only in the file removed next.
    GravaNFLocalArquivos("/notas", t.ini);
    GravaNFSerialWindows("SERIE1", t.ini);
    fs::remove(t.ini);  // vanished while the program runs
    // The write has to restore the backup before setting its own key. Otherwise the new file would
    // hold this key alone, and the next read would fill in the database settings with defaults.
    GravaUltimaPasta(" /home/u/xml ", t.ini);
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(v.UltimaPasta, "/home/u/xml");
    EXPECT_EQ(v.NFLocalArquivos, "/notas");  // restored from the backup, not lost
    EXPECT_EQ(v.LocalBanco, "./DB.fdb");
    EXPECT_TRUE(v.ChavesCriadas.empty());  // the database settings survived
}

// Each write reads the whole file, changes one key and replaces the file. Unless the two threads
// take turns, one would put back an old value of the other's key. Each counts upwards, so the
// values left must be those of i = 19: "hash19" and 46000 + 19 = 46019.
TEST(ConfigIni, DuasThreadsGravandoNaoPerdemNada) {
    Pasta t;
    LeConfigIni(t.ini);
    std::thread a([&] {
        for (int i = 0; i < 20; ++i) GravaHashSistema("hash" + std::to_string(i), t.ini);
    });
    std::thread b([&] {
        for (int i = 0; i < 20; ++i) GravaUltimaVerificacaoTabelas(46000 + i, t.ini);
    });
    a.join();
    b.join();
    const TValoresConfigIni v = LeConfigIni(t.ini);
    EXPECT_EQ(v.HashSistema, "hash19");
    EXPECT_EQ(v.UltimaVerificacaoTabelas, 46019);
    EXPECT_FALSE(fs::exists(t.ini + ".tmp"));
}

TEST(ConfigIni, FalhaDeGravacaoEInformada) {
    Pasta t;
    LeConfigIni(t.ini);
    const std::string antes = Le(t.ini);
    // A folder with something in it under the temporary name makes opening that name for writing
    // fail, even for root, whom permission bits would not stop. A plain remove cannot clear it
    // either.
    fs::create_directories(t.ini + ".tmp/bloqueio");  // the temporary file cannot be created
    try {
        GravaLocalBackup("/outro", t.ini);
        FAIL() << "a falha deveria ser informada";
    } catch (const platform::EFscException& e) {
        EXPECT_NE(std::string(e.what()).find("Não foi possível gravar o arquivo de configuração Config.ini"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_EQ(Le(t.ini), antes);  // the file keeps its content
}

TEST(ConfigIni, ArquivoIlegivelImpedeOInicio) {
    Pasta t;
    // What is there but cannot be read must stop the start. Taken for a first start, it would lead
    // to a new file with default settings.
    fs::create_directories(t.ini);  // a folder in the place of the file
    EXPECT_THROW(LeConfigIni(t.ini), platform::EFscException);
}

// The stored database password is read back with the installation key. Without a key that
// reads it, the start-up read goes on with the default password under the key in place (a new
// one when the key was lost or damaged); a key in order is never replaced.
TEST(ConfigIni, ChaveQueFaltaOuNaoServeNaoBloqueiaASenhaDoBanco) {
    enum Chave { Apagada, Danificada, DeOutraInstalacao, EmOrdem };
    struct Caso {
        const char* nome;
        Chave chave;
        bool senhaAntiga;  // "Senha Banco" in the older scrambled form
        bool refeita;      // a new key file was made
    } casos[] = {
        {"chave apagada", Apagada, false, true},
        {"chave danificada", Danificada, false, true},
        {"chave de outra instalação", DeOutraInstalacao, false, false},
        {"chave apagada, senha no formato antigo", Apagada, true, false},
        {"chave em ordem", EmOrdem, false, false},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        Pasta t;
        const std::string pasta = t.caminho.string();
        const std::string arquivoChave = (t.caminho / "Kovrinex.chave").string();
        LeConfigIni(t.ini);
        // The older form is written after the first read has already made a key, so in this case
        // the key file exists but the stored password does not depend on it.
        if (c.senhaAntiga) {
            TKovrIniFile f(t.ini);
            f.WriteString(SecaoDados, ChaveIni::SenhaBanco, CodificaSenha("masterkey"));
            f.GravarArquivo();
        }
        const std::string chaveAntes = Le(arquivoChave);
        switch (c.chave) {
            case Apagada:
                fs::remove(arquivoChave);
                break;
            case Danificada:
                // Five bytes, too short to be taken for a key, so the file counts as damaged and
                // not as belonging to another installation.
                Grava(arquivoChave, "curta");
                break;
            case DeOutraInstalacao: {
                // Ciphering a secret in an empty folder makes a key there. The copy is a
                // well-formed key that just does not open this password, and it must be made
                // before outra is removed at the end of the block.
                Pasta outra;
                CriptografaSegredo("x", outra.caminho.string());
                fs::copy_file(outra.caminho / "Kovrinex.chave", arquivoChave, fs::copy_options::overwrite_existing);
                break;
            }
            case EmOrdem:
                break;
        }
        // Taken after the damage and before the read, so the later comparison shows what the read
        // itself did to the key file.
        const std::string chaveDepoisDoDano = fs::exists(arquivoChave) ? Le(arquivoChave) : "";
        const TValoresConfigIni v = LeConfigIni(t.ini);
        EXPECT_EQ(RevelaSenhaBanco(v.SenhaBanco, pasta), c.senhaAntiga ? "masterkey" : SenhaPadraoBanco());
        // The next start must find a password it can open, which proves that the replacement was
        // written to the file and not just returned.
        EXPECT_EQ(RevelaSenhaBanco(LeConfigIni(t.ini).SenhaBanco, pasta), RevelaSenhaBanco(v.SenhaBanco, pasta));
        EXPECT_EQ(v.ChaveRefeita, c.refeita ? arquivoChave : "");
        // A damaged key is set aside under another name, with its bytes and owner-only mode, and
        // is not thrown away. The other cases report no such file.
        EXPECT_EQ(v.ChaveDanificada, c.chave == Danificada ? arquivoChave + ".danificada" : "");
        if (c.chave == Danificada) {
            EXPECT_EQ(Le(arquivoChave + ".danificada"), "curta");
            struct stat st {};
            ASSERT_EQ(::stat((arquivoChave + ".danificada").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
        if (c.chave == DeOutraInstalacao || c.chave == EmOrdem) {
            EXPECT_EQ(Le(arquivoChave), chaveDepoisDoDano);  // a key in order is never replaced
        }
        if (c.chave == EmOrdem) {
            EXPECT_EQ(Le(arquivoChave), chaveAntes);
        }
        // Only the deleted key with the older password ends without a key file: nothing had to be
        // ciphered or deciphered, so none was made. For the plain deleted key, !senhaAntiga is
        // true and a file is expected.
        EXPECT_EQ(fs::exists(arquivoChave), !c.senhaAntiga || c.chave != Apagada);
    }
}

TEST(Segredos, CifraEDecifra) {
    Pasta t;
    const std::string pasta = t.caminho.string();
    // The empty secret must still give a ciphered text that reads back as empty. The 150-character
    // one checks that the stored form stays within 255 characters.
    const std::string segredos[] = {"", "senha", "çãõ ünïcode", std::string(150, 'x')};
    for (const auto& s : segredos) {
        const std::string c = CriptografaSegredo(s, pasta);
        EXPECT_TRUE(SegredoCriptografado(c));
        EXPECT_EQ(DecriptografaSegredo(c, pasta), s);
        EXPECT_NE(CriptografaSegredo(s, pasta), c);  // a fresh nonce every time
        if (s.size() == 150) {
            EXPECT_LE(c.size(), 255u);
        }
    }
    // Text without the ciphered form comes back as it is, so values stored in the clear stay
    // readable.
    EXPECT_EQ(DecriptografaSegredo("valor antigo em claro", pasta), "valor antigo em claro");
    std::string c = CriptografaSegredo("senha", pasta);
    // Swapping between A and B makes sure the character really changes. An altered text must be
    // refused, not deciphered into something else.
    c[c.size() - 3] = c[c.size() - 3] == 'A' ? 'B' : 'A';
    EXPECT_THROW(DecriptografaSegredo(c, pasta), platform::EFscException);
    EXPECT_THROW(DecriptografaSegredo("KVX1:%%%", pasta), platform::EFscException);
    Pasta outra;
    EXPECT_THROW(DecriptografaSegredo(CriptografaSegredo("senha", pasta), outra.caminho.string()),
                 platform::EFscException);
    EXPECT_FALSE(fs::exists(outra.caminho / "Kovrinex.chave"));  // reading never creates a key
}

// A secret deciphered once is deciphered again by the key file as it is now: the key written
// over with another one (its modification time put back), removed, or put back as it was, and
// the stored value reads or fails as it would in a new process, each step after the key file
// is old enough to be told by its times.
TEST(Segredos, DecifradoSoComAChaveQueEstaNoArquivo) {
    Pasta t;
    const std::string pasta = t.caminho.string();
    const std::string arquivo = (t.caminho / "Kovrinex.chave").string();
    const std::string cifrado = CriptografaSegredo("senha do banco", pasta);
    const std::string propria = Le(arquivo);
    Pasta outra;
    CriptografaSegredo("x", outra.caminho.string());
    const std::string alheia = Le((outra.caminho / "Kovrinex.chave").string());
    // The two keys have the same length, so the file's size cannot give away the exchange in the
    // steps below.
    ASSERT_EQ(propria.size(), alheia.size());
    const auto data = fs::last_write_time(arquivo);
    // Waits until the newer of the modification and change times is more than two whole seconds
    // old: for a time of 100 it goes on at 103. A missing file has no times, so it returns at
    // once.
    auto envelhece = [&] {
        for (;;) {
            struct stat st {};
            if (::stat(arquivo.c_str(), &st) != 0) return;
            if (std::max(st.st_mtime, st.st_ctime) + 2 < std::time(nullptr)) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    };
    // Rewrites the same file and puts the old modification time back. With size and modification
    // time equal, the change time, which cannot be set this way, is what still shows the exchange.
    auto grava = [&](const std::string& chave) {
        std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << chave;
        fs::last_write_time(arquivo, data);
    };
    // The order matters: each step starts from the key file the one before left, and from whatever
    // was remembered of earlier readings. The last step makes a new file, since the one before
    // removed it.
    const struct {
        const char* nome;
        std::function<void()> antes;
        bool le;
    } passos[] = {
        {"a chave que o cifrou", [] {}, true},
        {"outra vez, lembrado", [] {}, true},
        {"outra chave no mesmo arquivo", [&] { grava(alheia); }, false},
        {"a chave de volta", [&] { grava(propria); }, true},
        {"sem arquivo", [&] { fs::remove(arquivo); }, false},
        {"arquivo novo com a mesma chave", [&] { grava(propria); }, true},
    };
    for (const auto& p : passos) {
        SCOPED_TRACE(p.nome);
        p.antes();
        envelhece();
        // The second round repeats the reading with nothing changed in between, so a remembered
        // result must agree with a fresh one, failures included.
        for (int vez = 0; vez < 2; ++vez) {
            if (p.le)
                EXPECT_EQ(DecriptografaSegredo(cifrado, pasta), "senha do banco");
            else
                EXPECT_THROW(DecriptografaSegredo(cifrado, pasta), platform::EFscException);
        }
    }
}

}  // namespace
