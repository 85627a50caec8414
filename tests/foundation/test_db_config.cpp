// The settings object with a real Config.ini and a real database: CONFIG round-trips,
// the setters' clean-ups, the loader's minimums and the encrypted passwords.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "foundation/KovrConfig.h"
#include "foundation/KovrConfigIni.h"
#include "foundation/KovrTools.h"
#include "foundation/KovrDB.h"
#include "test_db_comum.h"

using namespace foundation;

namespace {

// These tests compare three views of the same setting: what a TConfig holds in memory, what the
// CONFIG table or Config.ini stores, and what a second TConfig reads back. The fixture enters a
// temporary folder, builds the TConfig there and creates the database from that object's own
// connection settings, so the database exists before a test calls a setter or CarregaConfig.
// Gravado and Grava go straight to the table through a short-lived TKovrDB, which lets a test see
// or plant raw text without the setters' clean-up. Recarregado then shows what the loader makes of
// that text.
class Configuracao : public ::testing::Test {
  protected:
    // Must be declared before config: the folder has to be the working folder before SetUp builds
    // the TConfig, and, since members are destroyed in reverse order, it is removed only after the
    // TConfig is gone.
    kovrtest::PastaTemporaria pasta;
    std::unique_ptr<TConfig> config;
    void SetUp() override {
        config = std::make_unique<TConfig>();
        TKovrDB db(TKovrDB::ConfigDe(*config));
        db.CriarBanco();
        db.VersaoFirebird();
    }
    // Returns the text exactly as stored, or "" for a key that has no row, so an empty result
    // alone does not prove that a row exists.
    std::string Gravado(const std::string& chave) {
        TKovrDB db(TKovrDB::ConfigDe(*config));
        return db.getConfig(chave);
    }
    void Grava(const std::string& chave, const std::string& valor) {
        TKovrDB db(TKovrDB::ConfigDe(*config));
        db.setConfig(chave, valor);
    }
    // A new object has seen none of the setters' calls, so a value it returns cannot be left over
    // from the memory of config.
    std::unique_ptr<TConfig> Recarregado() {
        auto c = std::make_unique<TConfig>();
        c->CarregaConfig();
        return c;
    }
};

TEST_F(Configuracao, TabelaVaziaDaOsPadroesSemGravarNada) {
    config->CarregaConfig();
    EXPECT_EQ(config->GetNFSerieNFSe(), 1);
    EXPECT_EQ(config->GetNFSeRegimeApuracaoSN(), 1);
    EXPECT_EQ(config->GetContabilidadeID(), 5);
    EXPECT_EQ(config->GetSMTPPorta(), 587);
    EXPECT_FALSE(config->GetNFAmbienteProducao());
    EXPECT_EQ(config->GetCNPJ(), "");
    EXPECT_EQ(config->GetRazao(), "");
    EXPECT_EQ(config->GetNFNumeroNFSe(), 1);
    // Counting the rows after the getters shows that the defaults exist in memory only: neither
    // loading nor reading them inserts a row.
    TKovrDB db(TKovrDB::ConfigDe(*config));
    db.OpenSQL("SELECT COUNT(*) FROM CONFIG");
    EXPECT_EQ(db.Query().Field(0).AsInteger(), 0);
}

TEST_F(Configuracao, SettersLimpamOsTextos) {
    // le takes an IConfig so that the same reader serves both the object that was set and the
    // reloaded one.
    struct Caso {
        std::function<void()> define;
        const char* chave;
        std::string gravado;
        std::function<std::string(IConfig&)> le;
    };
    auto& c = *config;
    // Punctuation goes, letters are raised and the excess is cut: "12.abc.345/01de-35x9" becomes
    // 12ABC34501DE35X9, of which the first 14 characters stay. A number of 40 digits is cut to 30.
    // A port of -1 and an accounting firm of 0 are replaced by 587 and 5 already in the setter, so
    // the table gets the corrected value. The raw currency 62500 has four decimal places, hence
    // 6.25, and is stored with a comma.
    std::vector<Caso> casos = {
        {[&] { c.SetCNPJ("11.222.333/0001-81"); }, "CNPJ", "11222333000181", [](IConfig& x) { return x.GetCNPJ(); }},
        {[&] { c.SetCNPJ("12.abc.345/01de-35x9"); }, "CNPJ", "12ABC34501DE35", [](IConfig& x) { return x.GetCNPJ(); }},
        {[&] { c.SetCPF("123.456.789-09 "); }, "CPF", "12345678909", [](IConfig& x) { return x.GetCPF(); }},
        {[&] { c.SetCPF("sem dígitos"); }, "CPF", "", [](IConfig& x) { return x.GetCPF(); }},
        {[&] { c.SetUF("pr "); }, "UF", "PR", [](IConfig& x) { return x.GetUF(); }},
        {[&] { c.SetRazao("Silva & Filhos Ltda"); }, "RAZAO", "SILVA E FILHOS LTDA",
         [](IConfig& x) { return x.GetRazao(); }},
        {[&] { c.SetNumero(std::string(40, '9')); }, "NUMERO", std::string(30, '9'),
         [](IConfig& x) { return x.GetNumero(); }},
        {[&] { c.SetEmail(" Fiscal@Empresa.COM.br "); }, "EMAIL", "fiscal@empresa.com.br",
         [](IConfig& x) { return x.GetEmail(); }},
        {[&] { c.SetSMTPHost("  Smtp.Gmail .COM "); }, "SMTP_HOST", "smtp.gmail.com",
         [](IConfig& x) { return x.GetSMTPHost(); }},
        {[&] { c.SetSMTPUsuario(" Eu @Empresa.com"); }, "SMTP_USUARIO", "eu@empresa.com",
         [](IConfig& x) { return x.GetSMTPUsuario(); }},
        {[&] { c.SetSMTPPorta(-1); }, "SMTP_PORTA", "587", [](IConfig& x) { return std::to_string(x.GetSMTPPorta()); }},
        {[&] { c.SetContabilidadeID(0); }, "CONTABILIDADE_ID", "5",
         [](IConfig& x) { return std::to_string(x.GetContabilidadeID()); }},
        {[&] { c.SetNFAmbienteProducao(true); }, "NF_AMBIENTE_PRODUCAO", "TRUE",
         [](IConfig& x) { return std::string(x.GetNFAmbienteProducao() ? "T" : "F") + "RUE"; }},
        {[&] { c.SetNFSePercTribSN(platform::Currency::FromRaw(62500)); }, "NFSE_PERC_TRIB_SN", "6,25",
         [](IConfig& x) { return x.GetNFSePercTribSN().ToString(); }},
    };
    // Matched to casos by index, so a new case needs its entry at the same position here. The list
    // is separate because memory and table can differ in form: the last case is stored as "6,25"
    // but its ToString gives "6.2500".
    const std::vector<std::string> esperadoEmMemoria = {"11222333000181",
                                                        "12ABC34501DE35",
                                                        "12345678909",
                                                        "",
                                                        "PR",
                                                        "SILVA E FILHOS LTDA",
                                                        std::string(30, '9'),
                                                        "fiscal@empresa.com.br",
                                                        "smtp.gmail.com",
                                                        "eu@empresa.com",
                                                        "587",
                                                        "5",
                                                        "TRUE",
                                                        "6.2500"};
    // The cases share one config and one table, so the second CNPJ case also checks that a setter
    // replaces the row left by the first.
    for (std::size_t i = 0; i < casos.size(); ++i) {
        SCOPED_TRACE(casos[i].chave);
        casos[i].define();
        EXPECT_EQ(Gravado(casos[i].chave), casos[i].gravado);
        EXPECT_EQ(casos[i].le(c), esperadoEmMemoria[i]);
        EXPECT_EQ(casos[i].le(*Recarregado()), esperadoEmMemoria[i]);
    }
}

TEST_F(Configuracao, LeituraAplicaOsMinimos) {
    struct Caso {
        const char* chave;
        std::string gravado;
        std::function<int(IConfig&)> le;
        int esperado;
    };
    // These values are planted raw because a setter could correct them before they reached the
    // table. Numbers keep only their digits: "80.010-000" gives 80010000, and "-3" gives 3 rather
    // than the minimum of 1. Text without digits, or a zero, falls back to the default. For the
    // environment flag, "true" counts in either case and with spaces around it, but "1" does not.
    for (const Caso& c : std::vector<Caso>{
             {"SMTP_PORTA", "0", [](IConfig& x) { return x.GetSMTPPorta(); }, 587},
             {"SMTP_PORTA", "sem digitos", [](IConfig& x) { return x.GetSMTPPorta(); }, 587},
             {"SMTP_PORTA", "465 ", [](IConfig& x) { return x.GetSMTPPorta(); }, 465},
             {"NF_SERIE_NFSE", "0", [](IConfig& x) { return x.GetNFSerieNFSe(); }, 1},
             {"NFSE_REGIME_APURACAO_SN", "-3", [](IConfig& x) { return x.GetNFSeRegimeApuracaoSN(); }, 3},
             {"CONTABILIDADE_ID", "", [](IConfig& x) { return x.GetContabilidadeID(); }, 5},
             {"CEP", "80.010-000", [](IConfig& x) { return x.GetCEP(); }, 80010000},
             {"NF_AMBIENTE_PRODUCAO", " true ", [](IConfig& x) { return x.GetNFAmbienteProducao() ? 1 : 0; }, 1},
             {"NF_AMBIENTE_PRODUCAO", "1", [](IConfig& x) { return x.GetNFAmbienteProducao() ? 1 : 0; }, 0},
             {"SMTP_SSL", "TRUE", [](IConfig& x) { return x.GetSMTPSSL() ? 1 : 0; }, 1}}) {
        SCOPED_TRACE(std::string(c.chave) + "=" + c.gravado);
        Grava(c.chave, c.gravado);
        EXPECT_EQ(c.le(*Recarregado()), c.esperado);
    }
}

// The keys read together give what each reads alone: a key written in another case or with
// accents (CAMPO ignores both), a value with a quote, a key without a row, a key asked twice.
TEST_F(Configuracao, ChavesLidasJuntasComoCadaUmaSozinha) {
    {
        // Direct inserts keep the odd spellings of the keys. The doubled quote is SQL escaping, so
        // the stored value has a single one.
        TKovrDB db(TKovrDB::ConfigDe(*config));
        db.ExecuteSQL("INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('razao', 'Empresa d''Oeste')", true);
        db.ExecuteSQL("INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('MUNICÍPIOS', 'Curitiba')", true);
        db.ExecuteSQL("INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('CEP', ' 80010000 ')", true);
    }
    // Six requests with RAZAO twice give five entries. SEM_LINHA and o'tra have no row yet still
    // get an entry, with an empty value, and the quote in o'tra must not break the query built
    // from the keys.
    const std::vector<std::string> chaves = {"RAZAO", "MUNICIPIOS", "CEP", "SEM_LINHA", "o'tra", "RAZAO"};
    TKovrDB db(TKovrDB::ConfigDe(*config));
    const auto juntas = db.getConfigs(chaves);
    EXPECT_EQ(juntas.size(), 5u);
    for (const auto& c : chaves) {
        SCOPED_TRACE(c);
        // The result is keyed by the spelling asked for, not the one stored: the row MUNICÍPIOS is
        // found under MUNICIPIOS. The assertion comes first because at() throws on an absent key.
        ASSERT_EQ(juntas.count(c), 1u);
        EXPECT_EQ(juntas.at(c), db.getConfig(c));
    }
    EXPECT_EQ(juntas.at("RAZAO"), "Empresa d'Oeste");
    EXPECT_EQ(juntas.at("MUNICIPIOS"), "Curitiba");
    EXPECT_EQ(juntas.at("SEM_LINHA"), "");
    EXPECT_EQ(Recarregado()->GetCEP(), 80010000);
}

TEST_F(Configuracao, SerieZeroFicaNaMemoriaEViraUmAoRecarregar) {
    // The series minimum is applied by the loader and not by the setter, so 0 stays in memory and
    // in the table until the next load turns it into 1.
    config->SetNFSerieNFSe(0);
    EXPECT_EQ(config->GetNFSerieNFSe(), 0);
    EXPECT_EQ(Gravado("NF_SERIE_NFSE"), "0");
    EXPECT_EQ(Recarregado()->GetNFSerieNFSe(), 1);
}

TEST_F(Configuracao, NumeroDaDPSLidoSempreDaTabela) {
    EXPECT_EQ(config->GetNFNumeroNFSe(), 1);
    // The 1 returned above is a default, and asking for it leaves no row behind.
    EXPECT_EQ(Gravado("NF_NUMERO_NFSE"), "");
    config->SetNFNumeroNFSe(42);
    EXPECT_EQ(config->GetNFNumeroNFSe(), 42);
    Grava("NF_NUMERO_NFSE", "43");  // the note model increments it on its own
    EXPECT_EQ(config->GetNFNumeroNFSe(), 43);
}

TEST_F(Configuracao, SenhasGuardadasCifradasELidasEmClaro) {
    // The two passwords are cleaned differently: the certificate's loses only its outer spaces, as
    // inner ones may belong to it, while the SMTP one loses all of them.
    config->SetNFSenhaCert("  Senha do Certificado 123  ");
    config->SetSMTPSenha("s m t p Segredo");
    EXPECT_EQ(config->GetNFSenhaCert(), "Senha do Certificado 123");
    EXPECT_EQ(config->GetSMTPSenha(), "smtpSegredo");
    for (const char* chave : {"NF_SENHA_CERT", "SMTP_SENHA"}) {
        SCOPED_TRACE(chave);
        std::string gravado = Gravado(chave);
        EXPECT_TRUE(SegredoCriptografado(gravado)) << gravado;
        // Fragments are searched for instead of the whole password, so a partly readable value
        // would fail too. The size is that of the encrypted text, which is longer than the
        // password itself.
        EXPECT_EQ(gravado.find("Senha"), std::string::npos);
        EXPECT_EQ(gravado.find("Segredo"), std::string::npos);
        EXPECT_LE(gravado.size(), 255u);
    }
    auto outro = Recarregado();
    EXPECT_EQ(outro->GetNFSenhaCert(), "Senha do Certificado 123");
    EXPECT_EQ(outro->GetSMTPSenha(), "smtpSegredo");
    // a value written in the clear by an older version still reads
    Grava("SMTP_SENHA", "antiga");
    EXPECT_EQ(Recarregado()->GetSMTPSenha(), "antiga");
    // a secret too long for its encrypted form to fit is refused and nothing changes
    EXPECT_THROW(config->SetNFSenhaCert(std::string(200, 'x')), platform::EFscException);
    EXPECT_EQ(config->GetNFSenhaCert(), "Senha do Certificado 123");
}

TEST_F(Configuracao, ChavesDoArquivoGravamNoConfigIni) {
    config->SetLocalBackup("  ./copias  ");
    // The time of day is dropped: 14:30 on 10 March 2027 reads back as that date at midnight.
    config->SetNFCertificadoVencimento(platform::EncodeDateTime(2027, 3, 10, 14, 30, 0));
    EXPECT_EQ(config->GetLocalBackup(), "./copias");
    EXPECT_DOUBLE_EQ(config->GetNFCertificadoVencimento(), platform::EncodeDate(2027, 3, 10));
    // CarregaConfig is not called on this object, so the values can only come from Config.ini,
    // read during construction.
    TConfig outro;
    EXPECT_EQ(outro.GetLocalBackup(), "./copias");
    EXPECT_DOUBLE_EQ(outro.GetNFCertificadoVencimento(), platform::EncodeDate(2027, 3, 10));
    EXPECT_EQ(outro.GetLocalBancoCompleto(), pasta.Caminho() + "/DB.fdb");
    EXPECT_EQ(outro.GetUsuarioBanco(), "sysdba");
}

TEST_F(Configuracao, SettersEGettersDeVariasThreads) {
    config->CarregaConfig();
    std::vector<std::thread> ts;
    std::atomic<int> ruins{0};
    for (int t = 0; t < 3; ++t)
        ts.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                if (t == 0) config->SetRazao("EMPRESA " + std::to_string(i));
                std::string r = config->GetRazao();
                // rfind with position 0 is a "starts with" test. An empty name is accepted because
                // the other threads may read before the first write; a mangled one is counted in
                // an atomic, as all three threads may do so.
                if (!r.empty() && r.rfind("EMPRESA ", 0) != 0) ++ruins;
            }
        });
    for (auto& t : ts) t.join();
    EXPECT_EQ(ruins.load(), 0);
    // Only thread 0 writes, and in order, so after the joins the table must hold its last value,
    // whatever the interleaving with the readers.
    EXPECT_EQ(Gravado("RAZAO"), "EMPRESA 9");
}

}  // namespace
