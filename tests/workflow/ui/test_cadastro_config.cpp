// The configuration screen through the main window: each tab's "Salvar" writes only its
// own settings (Config.ini and table CONFIG compared before and after each button), the A1
// certificate read after its password, the A3 list of a SoftHSM2 token with the saved
// serial preselected, the e-mail test against aiosmtpd, the next DPS number written only
// when edited, and a settings write that fails leaving everything as it was.
#include <functional>
#include <fstream>
#include <map>
#include <sstream>

#include "apoio_telas.h"
#include "tests/dfe/token_teste.h"
#include "tests/fakes/smtp.h"
#include "workflow/ui/view_config.h"

using namespace apoio_telas;
using workflow::ui::TConfigView;

namespace {

using Mapa = std::map<std::string, std::string>;

// The keys of Config.ini's section DADOS.
Mapa Ini() {
    Mapa m;
    std::ifstream f("Config.ini");
    std::string linha, secao;
    while (std::getline(f, linha)) {
        if (!linha.empty() && linha.back() == '\r') linha.pop_back();
        if (linha.rfind("[", 0) == 0) {
            secao = linha;
            continue;
        }
        const auto igual = linha.find('=');
        if (secao == "[DADOS]" && igual != std::string::npos) m[linha.substr(0, igual)] = linha.substr(igual + 1);
    }
    return m;
}

Mapa Tabela() {
    TKovrDB db;
    db.OpenSQL("SELECT CAMPO, VALOR FROM CONFIG");
    Mapa m;
    for (const auto& l : db.Query().Tabela()->Linhas) m[l[0].AsString()] = l[1].AsString();
    return m;
}

// The keys whose values differ (or exist on one side only).
std::vector<std::string> Mudou(const Mapa& a, const Mapa& b) {
    std::vector<std::string> r;
    for (const auto& [k, v] : b)
        if (!a.count(k) || a.at(k) != v) r.push_back(k);
    for (const auto& [k, v] : a)
        if (!b.count(k)) r.push_back(k);
    std::sort(r.begin(), r.end());
    return r;
}

using Lista = std::vector<std::string>;

class Configuracao : public Telas {
  protected:
    TConfigView* v = nullptr;
    void SetUp() override {
        Telas::SetUp();
        Abre();
        // No company yet: the window opened the configuration by itself, on "Emissor".
        ASSERT_EQ(janela->Pagina, TPagina::Configuracao);
        v = Tela<TConfigView>();
        ASSERT_NE(v, nullptr);
    }
    // Clicks a save button and answers what changed in Config.ini and in CONFIG.
    std::pair<Lista, Lista> Salva(TBotao* b) {
        const Mapa ini = Ini(), cfg = Tabela();
        Clica(b);
        return {Mudou(ini, Ini()), Mudou(cfg, Tabela())};
    }
};

TEST_F(Configuracao, CadaAbaGravaSoOsSeusValores) {
    EXPECT_EQ(v->PageControlConfig->currentIndex(), 1);
    EXPECT_EQ(v->PageControlConfig->tabText(0), "Dados");
    EXPECT_EQ(v->PageControlConfig->tabText(3), "NFS-e");

    // Dados: the backup folder (Config.ini) and the e-mail account (CONFIG).
    v->EditPastaBackupLocal->setText("/tmp/MeuBackup");
    v->EditSmtpHost->setText("smtp.exemplo.com.br");
    v->EditSmtpPorta->clear();
    v->EditSmtpUsuario->setText("conta@exemplo.com.br");
    v->EditSmtpSenha->setText("Senha De App");
    v->EditRazao->setText("NAO VAI");  // another tab's field: not saved here
    auto [ini, cfg] = Salva(v->btnSalvarDados);
    EXPECT_EQ(ini, (Lista{"Local Backup"}));
    EXPECT_EQ(cfg, (Lista{"SMTP_HOST", "SMTP_PORTA", "SMTP_SENHA", "SMTP_SSL", "SMTP_USUARIO"}));
    EXPECT_EQ(dialogos->Conta("Dados salvos com sucesso!"), 1);
    EXPECT_EQ(Ini()["Local Backup"], "/tmp/MeuBackup");
    EXPECT_EQ(Guardado("SMTP_PORTA"), "587");
    EXPECT_EQ(v->EditSmtpPorta->text(), "587");
    // The password is stored encrypted, never in the clear, and the field masks it.
    EXPECT_EQ(Guardado("SMTP_SENHA").rfind("KVX1:", 0), 0u);
    EXPECT_EQ(Guardado("SMTP_SENHA").find("Senha"), std::string::npos);
    EXPECT_EQ(v->EditSmtpSenha->echoMode(), QLineEdit::Password);
    v->ComboBoxSmtpSeguranca->setCurrentIndex(1);
    v->ComboBoxSmtpSegurancaChange();
    EXPECT_EQ(v->EditSmtpPorta->text(), "465");

    // Emissor: the company's keys only, the window's caption with the trade name.
    v->EditCNPJ->setText("11.222.333/0001-81");
    v->EditRazao->setText("EMPRESA TESTE LTDA");
    v->EditFantasia->setText("KOVRINEX TESTE");
    v->DefineUFMunicipio("RJ", "RIO DE JANEIRO");
    v->ComboBoxRegime->setCurrentIndex(0);
    v->EditNFSeSerie->setText("7");  // another tab's field
    std::tie(ini, cfg) = Salva(v->btnSalvarEmissor);
    EXPECT_TRUE(ini.empty()) << ini.front();
    const Lista emissor{"BAIRRO", "CEP",      "CNPJ",   "COD_MUNIC", "COMPLEMENTO", "CPF",
                        "EMAIL",  "FANTASIA", "IE",     "INDIEDEST", "LOGRADOURO",  "MUNICIPIOS",
                        "NUMERO", "RAZAO",    "REGIME", "TELEFONE",  "UF"};
    for (const auto& k : cfg) EXPECT_TRUE(std::count(emissor.begin(), emissor.end(), k)) << k;
    for (const char* k : {"CNPJ", "RAZAO", "FANTASIA", "UF", "MUNICIPIOS", "COD_MUNIC", "REGIME"})
        EXPECT_TRUE(std::count(cfg.begin(), cfg.end(), k)) << k;
    EXPECT_EQ(Guardado("CNPJ"), "11222333000181");
    EXPECT_EQ(Guardado("COD_MUNIC"), "3304557");
    EXPECT_TRUE(janela->windowTitle().contains("KOVRINEX TESTE")) << janela->windowTitle().toStdString();
    EXPECT_EQ(dialogos->Conta("Dados do emissor salvos com sucesso!"), 1);

    // Fiscal: the certificate, folders and accountant; the next number untouched.
    v->EditSenhaCertificado->setText("senha123");
    v->EditCertificadoA1->setText(QString::fromStdString(kPki + "/empresa.pfx"));
    v->CheckBoxModeloNFSe->setChecked(false);
    v->EditNFSeSerie->setText(QString::number(Config->GetNFSerieNFSe()));
    std::tie(ini, cfg) = Salva(v->btnSalvarFiscal);
    const Lista fiscalIni{"NF Certificado A1",       "NF Certificado Vencimento", "NF Local Arquivos",
                          "NF Local Export Modelos", "NF Local Export XML",       "NF Local Schemas",
                          "NF Serial Windows"};
    const Lista fiscal{"CONTABILIDADE_EMAIL",  "CONTABILIDADE_ID",     "NFSE_PERC_TRIB_SN", "NFSE_REGIME_APURACAO_SN",
                       "NFSE_REGIME_ESPECIAL", "NF_AMBIENTE_PRODUCAO", "NF_NUMERO_NFSE",    "NF_SENHA_CERT",
                       "NF_SERIE_NFSE",        "NF_TIPO_CERT"};
    for (const auto& k : ini) EXPECT_TRUE(std::count(fiscalIni.begin(), fiscalIni.end(), k)) << k;
    for (const auto& k : cfg) EXPECT_TRUE(std::count(fiscal.begin(), fiscal.end(), k)) << k;
    EXPECT_TRUE(std::count(ini.begin(), ini.end(), "NF Certificado A1"));
    EXPECT_FALSE(std::count(cfg.begin(), cfg.end(), "NF_NUMERO_NFSE"));
    EXPECT_EQ(Ini()["NF Local Export Modelos"], "");
    EXPECT_EQ(Guardado("NF_SENHA_CERT").rfind("KVX1:", 0), 0u);
    EXPECT_EQ(dialogos->Conta("Configurações fiscais salvas com sucesso!"), 1);
    EXPECT_FALSE(v->CheckBoxModeloNFSe->isChecked());

    // NFS-e: unchanged next number not written even when a note took one meanwhile.
    {
        TKovrDB db;
        db.setConfig("NF_NUMERO_NFSE", "41");
    }
    v->EditNFSePercTribSN->setText("6,5");
    std::tie(ini, cfg) = Salva(v->btnSalvarNFSe);
    // (The password is encrypted afresh at each save.)
    EXPECT_EQ(cfg, (Lista{"NFSE_PERC_TRIB_SN", "NF_SENHA_CERT"}));
    EXPECT_EQ(Guardado("NF_NUMERO_NFSE"), "41");
    EXPECT_EQ(v->EditNFSeNumero->text(), "41");
    v->EditNFSeNumero->setText("100");
    std::tie(ini, cfg) = Salva(v->btnSalvarNFSe);
    EXPECT_EQ(cfg, (Lista{"NF_NUMERO_NFSE", "NF_SENHA_CERT"}));
    EXPECT_EQ(Guardado("NF_NUMERO_NFSE"), "100");
}

TEST_F(Configuracao, CertificadoA1LidoDepoisDaSenhaEAvisoUmaVezPorMudanca) {
    // A wrong password: one warning per change of the reading, the placeholders shown.
    v->ComboBoxTipoCertificado->setCurrentIndex(0);
    v->EditCertificadoA1->setText(QString::fromStdString(kPki + "/empresa.pfx"));
    v->EditSenhaCertificado->setText("errada");
    v->EditSenhaCertificadoExit();
    v->EditSenhaCertificadoExit();
    const std::string aviso = "Não foi possível ler o certificado. Verifique o arquivo/serial e a senha.";
    EXPECT_EQ(dialogos->Conta(aviso), 1) << dialogos->Todas();
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "00.000.000/0000-00");
    EXPECT_EQ(v->LabelVencimentoCertificado->text(), "00/00/0000");
    v->EditSenhaCertificado->setText("errada2");
    v->EditSenhaCertificadoExit();
    EXPECT_EQ(dialogos->Conta(aviso), 2);

    // The right password: holder, CNPJ and expiry; the empty issuer CNPJ takes it.
    ASSERT_TRUE(v->EditCNPJ->text().isEmpty());
    v->EditSenhaCertificado->setText("senha123");
    v->EditSenhaCertificadoExit();
    EXPECT_EQ(dialogos->Conta(aviso), 2);
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "11.222.333/0001-81");
    EXPECT_FALSE(v->LabelRazaoCertificado->text().isEmpty());
    EXPECT_NE(v->LabelVencimentoCertificado->text(), "00/00/0000");
    EXPECT_EQ(v->EditCNPJ->text(), "11.222.333/0001-81");
    EXPECT_GT(Config->GetNFCertificadoVencimento(), 0);
    // Another company's CNPJ in the issuer field: the red label and one warning.
    v->EditCNPJ->setText("39847728000199");
    v->EditCNPJExit();
    v->EditCNPJExit();
    EXPECT_EQ(dialogos->Conta("O CNPJ do certificado (11.222.333/0001-81) é diferente do CNPJ do emissor "
                              "(39.847.728/0001-99)."),
              1)
        << dialogos->Todas();
    EXPECT_TRUE(v->LabelCNPJCertificado->styleSheet().contains("red"));
    // Nothing of this reached the settings before a save.
    EXPECT_EQ(Guardado("NF_SENHA_CERT"), "");
}

// The fields whose setting keeps fewer characters than a field would take: what is typed
// past the limit never gets in, and what got in is saved whole (a password is kept encrypted
// in 255 characters: 158 of it fit; the company's number has 30).
TEST_F(Configuracao, CamposLimitadosAoQueAConfiguracaoGuarda) {
    const struct {
        QLineEdit* campo;
        int aba, limite;
        TBotao* salvar;
        std::function<std::string()> guardado;
    } casos[] = {
        {v->EditSmtpSenha, 0, 158, v->btnSalvarDados, [] { return Config->GetSMTPSenha(); }},
        {v->EditNumero, 1, 30, v->btnSalvarEmissor, [] { return Config->GetNumero(); }},
        {v->EditSenhaCertificado, 2, 158, v->btnSalvarFiscal, [] { return Config->GetNFSenhaCert(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.campo->objectName().toStdString());
        v->PageControlConfig->setCurrentIndex(c.aba);
        EXPECT_EQ(c.campo->maxLength(), c.limite);
        c.campo->setFocus();
        c.campo->clear();
        QString longo;
        for (int i = 0; i < c.limite + 12; ++i) longo += QChar(QLatin1Char("ABCDEFGHJK"[i % 10]));
        QTest::keyClicks(c.campo, longo);
        EXPECT_EQ(c.campo->text(), longo.left(c.limite));
        dialogos->Mensagens.clear();
        Clica(c.salvar);
        EXPECT_EQ(dialogos->Conta("longa demais"), 0) << dialogos->Todas();
        EXPECT_EQ(dialogos->Conta("salv"), 1) << dialogos->Todas();
        EXPECT_EQ(c.guardado(), longo.left(c.limite).toStdString());
    }
}

// A file picked with the button while the field holds another file's password: no warning
// before the password for it is given; the password field is where the user goes next, and
// leaving it reads the file (with the warning for a wrong password).
TEST_F(Configuracao, CertificadoEscolhidoSoAvisaDepoisDaSenha) {
    const std::string aviso = "Não foi possível ler o certificado. Verifique o arquivo/serial e a senha.";
    v->PageControlConfig->setCurrentIndex(2);
    v->ComboBoxTipoCertificado->setCurrentIndex(0);
    v->EditSenhaCertificado->setText("senha-do-certificado-antigo");
    dialogos->Arquivos = {kPki + "/empresa.pfx"};
    Clica(v->btnBuscaCertA1);
    EXPECT_EQ(v->EditCertificadoA1->text().toStdString(), kPki + "/empresa.pfx");
    EXPECT_EQ(dialogos->Conta(aviso), 0) << dialogos->Todas();
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "00.000.000/0000-00");
    EXPECT_TRUE(Espera([&] { return v->EditSenhaCertificado->hasFocus(); }, 5000));
    // The password typed over the old one, then Tab: read, no warning.
    QTest::keyClicks(v->EditSenhaCertificado, "senha123");
    EXPECT_EQ(v->EditSenhaCertificado->text(), "senha123");
    QTest::keyClick(v->EditSenhaCertificado, Qt::Key_Tab);
    EXPECT_EQ(dialogos->Conta(aviso), 0) << dialogos->Todas();
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "11.222.333/0001-81");
    // A wrong one given for it: now the warning.
    v->EditSenhaCertificado->setFocus();
    v->EditSenhaCertificado->selectAll();
    QTest::keyClicks(v->EditSenhaCertificado, "errada");
    QTest::keyClick(v->EditSenhaCertificado, Qt::Key_Tab);
    EXPECT_EQ(dialogos->Conta(aviso), 1) << dialogos->Todas();
    // Picked again with the right password in the field: read at once, without a word.
    v->EditSenhaCertificado->setText("senha123");
    dialogos->Arquivos = {kPki + "/empresa.pfx"};
    Clica(v->btnBuscaCertA1);
    EXPECT_EQ(dialogos->Conta(aviso), 1);
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "11.222.333/0001-81");
}

TEST_F(Configuracao, A3ListaOsCertificadosDoTokenComOSerialGravado) {
    dfe_test::TokenTeste token(kPki);
    token.Importar("empresa", "01");
    v->ComboBoxTipoCertificado->setCurrentIndex(1);
    v->EditSenhaCertificado->setText(dfe_test::kPINToken);
    v->ComboBoxTipoCertificadoChange();
    ASSERT_GE(v->ComboBoxSerialCertificadoWindows->count(), 2) << dialogos->Todas();
    EXPECT_EQ(v->ComboBoxSerialCertificadoWindows->itemText(0), "");
    EXPECT_FALSE(v->EditCertificadoA1->isEnabled());
    // The empty first item clears the labels without a warning.
    EXPECT_EQ(v->ComboBoxSerialCertificadoWindows->currentIndex(), 0);
    EXPECT_EQ(dialogos->Conta("Não foi possível ler o certificado"), 0);
    v->ComboBoxSerialCertificadoWindows->setCurrentIndex(1);
    v->ComboBoxSerialCertificadoWindowsChange();
    EXPECT_EQ(v->LabelCNPJCertificado->text(), "11.222.333/0001-81") << dialogos->Todas();
    const std::string serial = v->SerialSelecionado();
    ASSERT_FALSE(serial.empty());
    Clica(v->btnSalvarFiscal);
    EXPECT_EQ(Ini()["NF Serial Windows"], serial);
    EXPECT_EQ(Guardado("NF_TIPO_CERT"), "1");
    // Opened again, the screen preselects the saved serial (what the other tabs hold unsaved
    // is let go on the way out).
    dialogos->Resposta = true;
    janela->AbreView(TPagina::Clientes);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
    dialogos->Resposta = false;
    auto* c = Pagina<TConfigView>(TPagina::Configuracao);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->ComboBoxTipoCertificado->currentIndex(), 1);
    EXPECT_EQ(c->SerialSelecionado(), serial);
    EXPECT_EQ(c->LabelCNPJCertificado->text(), "11.222.333/0001-81");
}

TEST_F(Configuracao, TestarEmailChegaAoServidor) {
    kovr_fakes::SmtpFake smtp(kPki, (pasta_ / "smtp").string(), kovr_fakes::SmtpFake::Modo::STARTTLS,
                              "conta@exemplo.com.br", "senha-de-app");
    v->EditSmtpHost->setText("127.0.0.1");
    v->EditSmtpPorta->setText(QString::number(smtp.Porta()));
    v->ComboBoxSmtpSeguranca->setCurrentIndex(0);
    v->EditSmtpUsuario->setText("conta@exemplo.com.br");
    v->EditSmtpSenha->setText("senha-de-app");
    Clica(v->btnTestarEmail);
    const auto msgs = smtp.Mensagens();
    ASSERT_EQ(msgs.size(), 1u) << dialogos->Todas();
    EXPECT_EQ(msgs[0].para, (std::vector<std::string>{"conta@exemplo.com.br"}));
    EXPECT_EQ(dialogos->Mensagens.back().Legenda, "Informativo:") << dialogos->Todas();
    // A wrong password: the warning titled for the test, and nothing new arrives.
    v->EditSmtpSenha->setText("outra");
    Clica(v->btnTestarEmail);
    EXPECT_EQ(dialogos->Mensagens.back().Titulo, "Teste do e-mail") << dialogos->Todas();
    EXPECT_EQ(smtp.Mensagens().size(), 1u);
    // The password never reached the error log.
    std::ifstream log("Erros.log");
    std::stringstream s;
    s << log.rdbuf();
    EXPECT_EQ(s.str().find("senha-de-app"), std::string::npos);
    EXPECT_EQ(s.str().find("outra"), std::string::npos);
}

TEST_F(Configuracao, GravacaoQueFalhaAvisaEDeixaTudoComoEstava) {
    // The settings file cannot be written (its temporary file's name is taken by a folder).
    std::filesystem::create_directory("Config.ini.tmp");
    const Mapa ini = Ini(), cfg = Tabela();
    v->EditPastaBackupLocal->setText("/tmp/OutroBackup");
    v->EditSmtpHost->setText("smtp.nao.vai");
    Clica(v->btnSalvarDados);
    EXPECT_EQ(dialogos->Conta("Dados salvos com sucesso!"), 0);
    EXPECT_EQ(dialogos->Conta("As configurações não foram salvas; ficaram como estavam."), 1) << dialogos->Todas();
    EXPECT_TRUE(Mudou(ini, Ini()).empty());
    EXPECT_TRUE(Mudou(cfg, Tabela()).empty());
    EXPECT_EQ(v->EditPastaBackupLocal->text().toStdString(), Config->GetLocalBackup());
    // The fiscal tab: the first of its writes fails, the CONFIG keys stay as they were.
    v->EditCertificadoA1->setText("/tmp/outro.pfx");
    v->EditSenhaCertificado->setText("nova");
    Clica(v->btnSalvarFiscal);
    EXPECT_EQ(dialogos->Conta("Configurações fiscais salvas com sucesso!"), 0);
    EXPECT_TRUE(Mudou(ini, Ini()).empty());
    EXPECT_TRUE(Mudou(cfg, Tabela()).empty());
    EXPECT_EQ(Config->GetNFSenhaCert(), "");
    std::filesystem::remove("Config.ini.tmp");
}

}  // namespace
