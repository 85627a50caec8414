/*
 * Builds the settings screen, fills it from Config, checks what was typed and writes it back. The
 * constructor makes four tabs and wires their buttons; Iniciar later loads the values, and the
 * save buttons collect their changes in a TGravacaoConfig whose Conclui tells whether the save
 * worked. The Fiscal and NFS-e tabs are loaded and saved together. AtualizaCertificado is where
 * changes of certificate type, file, serial or password meet: it keeps the CNPJ and expiry date
 * that the mismatch and expiry warnings compare. While carregando_ is set, the production checkbox
 * asks nothing.
 */
#include "workflow/ui/view_config.h"

#include "nfse_model/FscNFSeXRegrasSefin.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <filesystem>
#include <functional>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"
#include "platform/Text.h"

namespace workflow::ui {

using foundation::Config;
using foundation::FscTools;
using foundation::IConfig;
using foundation::Kovr;
using foundation::ui::TBotao;
using foundation::ui::TKovrComboQt;

namespace {

// A password is kept encrypted in a setting of 255 characters: 158 bytes of it fit.
constexpr int kTamanhoSenha = 158;
constexpr int kTamanhoNumeroEmpresa = 30;

// The parent given here owns the combo. The item list may be left out for combos whose entries
// come later, such as the regime, the accounting offices and the token certificates.
QComboBox* Combo(QWidget* dono, const char* nome, std::initializer_list<const char*> itens = {}) {
    auto* c = new QComboBox(dono);
    c->setObjectName(nome);
    for (const char* i : itens) c->addItem(QString::fromUtf8(i));
    return c;
}

// Starts with the same style as the black case of Cor, so Cor(l, false) brings the label back to
// how it was made.
QLabel* Valor(QWidget* dono, const char* nome, const QString& texto) {
    auto* l = new QLabel(texto, dono);
    l->setObjectName(nome);
    l->setStyleSheet(QStringLiteral("font-weight: bold; color: black;"));
    return l;
}

// setStyleSheet replaces the whole sheet, so the bold weight has to be repeated in both colours or
// it would be lost on the first change.
void Cor(QLabel* l, bool vermelho) {
    l->setStyleSheet(vermelho ? QStringLiteral("font-weight: bold; color: red;")
                              : QStringLiteral("font-weight: bold; color: black;"));
}

QGroupBox* Secao(QWidget* dono, const QString& titulo) {
    auto* g = new QGroupBox(titulo, dono);
    g->setStyleSheet(QStringLiteral("QGroupBox { font-weight: bold; }"));
    return g;
}

// Gives the text exactly as typed. Aparado drops blanks at both ends, so a field holding nothing
// but blanks counts as empty there.
std::string Texto(QLineEdit* e) { return S(e->text()); }
std::string Aparado(QLineEdit* e) { return S(e->text().trimmed()); }

}  // namespace

// Builds and wires without reading a setting. The values come in Iniciar, which writes into fields
// of the four tabs and so needs them to exist already.
TConfigView::TConfigView(QWidget* owner) : TParteView(owner) {
    setObjectName("ConfigView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Configurações:"));
    btnFechar = BotaoFechar(this, "btnFechar");
    PageControlConfig = new QTabWidget(this);
    PageControlConfig->setObjectName("PageControlConfig");
    // Each page stands in its tab before its fields are made in it: a page filled first would
    // carry its whole tree of fields into the tab, every one of them restyled on the way.
    auto aba = [this](const char* nome, const QString& titulo) {
        // Created without a parent on purpose: addTab right below takes ownership of the page.
        auto* p = new QWidget;
        p->setObjectName(nome);
        PageControlConfig->addTab(p, titulo);
        return p;
    };
    // The order of these four calls fixes the page indexes: 0 Dados, 1 Emissor, 2 Fiscal, 3 NFS-e.
    // The save methods pass widget(1), widget(2) and widget(3) to MarcaSalvo, so moving a page
    // here means changing those numbers too.
    MontaDados(aba("PanelDados", QStringLiteral("Dados")));
    MontaEmissor(aba("PanelEmissor", QStringLiteral("Emissor")));
    MontaFiscal(aba("PanelFiscal", QStringLiteral("Fiscal")));
    MontaNFSe(aba("PanelNFSe", QStringLiteral("NFS-e")));
    // The screen opens on the Emissor tab, not on the first one.
    PageControlConfig->setCurrentIndex(1);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->addLayout(LinhaTitulo(LabelTitulo, btnFechar));
    v->addWidget(PageControlConfig, 1);
    btnFechar->OnClick = [this] { btnFecharClick(); };
}

TConfigView::~TConfigView() {
    DesligaGanchos(this);
    // The callback captures this view, so it is emptied before the members go away.
    if (atualizacao_) atualizacao_->OnTerminate = nullptr;
}

// Fields are created first, then placed in their boxes, and wired last, when everything the
// handlers touch exists. The tab mixes two independent groups, the backup folder and the e-mail
// account, which btnSalvarDadosClick saves one after the other.
void TConfigView::MontaDados(QWidget* p) {
    EditPastaBackupLocal = NovoEdit(p, "EditPastaBackupLocal", 255, true);
    btnBuscaLocalBackup =
        BotaoImagem(p, "btnBuscaLocalBackup", QStringLiteral("Selecionar a pasta do backup local"), imgAbrir);
    EditSmtpHost = NovoEdit(p, "EditSmtpHost", 100, true);
    EditSmtpPorta = NovoEdit(p, "EditSmtpPorta", 5, true);
    ComboBoxSmtpSeguranca = Combo(p, "ComboBoxSmtpSeguranca", {"STARTTLS (porta 587)", "SSL (porta 465)"});
    EditSmtpUsuario = NovoEdit(p, "EditSmtpUsuario", 100, true);
    EditSmtpSenha = NovoEdit(p, "EditSmtpSenha", kTamanhoSenha, true);
    EditSmtpSenha->setEchoMode(QLineEdit::Password);
    LabelSmtpAviso = new QLabel(
        QStringLiteral("Sem uma conta de e-mail configurada, o sistema não envia e-mail (nem a NFS-e ao cliente, "
                       "nem os XMLs à contabilidade). Exemplo com o Gmail: servidor smtp.gmail.com, porta 587, "
                       "STARTTLS, e no lugar da senha normal uma senha de app criada na conta Google."),
        p);
    LabelSmtpAviso->setObjectName("LabelSmtpAviso");
    LabelSmtpAviso->setWordWrap(true);
    btnTestarEmail = NovoBotao(p, "btnTestarEmail", QStringLiteral("Testar E-mail"),
                               QStringLiteral("Salva a conta e manda um e-mail de teste para ela mesma"), imgAbrir,
                               QStringLiteral("Enviando..."));
    btnAtualizarDados =
        NovoBotao(p, "btnAtualizarDados", QStringLiteral("Atualizar Dados"),
                  QStringLiteral("Recarrega municípios, NCM, CEST, IBPT... no banco a partir dos arquivos do servidor"),
                  imgEditar);
    btnSalvarDados =
        NovoBotao(p, "btnSalvarDados", QStringLiteral("Salvar"), QString(), imgSalvar, QStringLiteral("Salvando..."));

    auto* v = new QVBoxLayout(p);
    auto* backup = Secao(p, QStringLiteral("Backup Local"));
    auto* vb = new QVBoxLayout(backup);
    vb->addWidget(
        CampoRotulado(backup, QStringLiteral("Pasta do Backup local"), EditPastaBackupLocal, btnBuscaLocalBackup));
    v->addWidget(backup);
    auto* conta = Secao(p, QStringLiteral("Conta de e-mail (envio da NFS-e e dos XMLs para a contabilidade)"));
    auto* g = new QGridLayout(conta);
    g->addWidget(CampoRotulado(conta, QStringLiteral("Servidor SMTP"), EditSmtpHost), 0, 0, 1, 2);
    g->addWidget(CampoRotulado(conta, QStringLiteral("Porta"), EditSmtpPorta), 0, 2);
    g->addWidget(CampoRotulado(conta, QStringLiteral("Segurança"), ComboBoxSmtpSeguranca), 0, 3);
    g->addWidget(CampoRotulado(conta, QStringLiteral("Usuário (o e-mail da conta)"), EditSmtpUsuario), 1, 0, 1, 2);
    g->addWidget(CampoRotulado(conta, QStringLiteral("Senha de app"), EditSmtpSenha), 1, 2, 1, 2);
    g->addWidget(LabelSmtpAviso, 2, 0, 1, 4);
    // The weights 2, 2, 1, 2 share out the spare width: the server name spans two columns and gets
    // 4 parts of 7, the port 1 and the security mode 2.
    g->setColumnStretch(0, 2);
    g->setColumnStretch(1, 2);
    g->setColumnStretch(2, 1);
    g->setColumnStretch(3, 2);
    v->addWidget(conta);
    v->addStretch(1);
    v->addLayout(FileiraBotoes({btnSalvarDados, btnTestarEmail, btnAtualizarDados}));

    AoSair(EditPastaBackupLocal, [this] { PadraoTextoLivreExit(EditPastaBackupLocal); });
    // Host names ignore case, so lower-casing loses nothing and the stored form stays uniform.
    AoSair(EditSmtpHost, [this] { EditSmtpHost->setText(EditSmtpHost->text().trimmed().toLower()); });
    AoSair(EditSmtpUsuario, [this] { EditSmtpUsuario->setText(EditSmtpUsuario->text().trimmed().toLower()); });
    FiltraTeclas(EditSmtpPorta, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    // activated is emitted for a choice made by the user, not for setCurrentIndex. CarregaEmail
    // can therefore set the mode without the port being changed behind the stored value.
    connect(ComboBoxSmtpSeguranca, &QComboBox::activated, this, [this] { ComboBoxSmtpSegurancaChange(); });
    btnBuscaLocalBackup->OnClick = [this] { btnBuscaLocalBackupClick(); };
    btnTestarEmail->OnClick = [this] { btnTestarEmailClick(); };
    btnAtualizarDados->OnClick = [this] { btnAtualizarDadosClick(); };
    btnSalvarDados->OnClick = [this] { btnSalvarDadosClick(); };
}

// The company is edited with the same party block that the base class offers for other parties.
// This tab adds the regime below it, in row 5 across six columns, and its own save button.
void TConfigView::MontaEmissor(QWidget* p) {
    ComboBoxRegime = Combo(p, "ComboBoxRegime");
    btnSalvarEmissor =
        NovoBotao(p, "btnSalvarEmissor", QStringLiteral("Salvar"), QString(), imgSalvar, QStringLiteral("Salvando..."));
    auto* v = new QVBoxLayout(p);
    auto* g = MontaBloco(p);
    // The company's number is kept with at most 30 characters (a client's with 60).
    EditNumero->setMaxLength(kTamanhoNumeroEmpresa);
    g->addWidget(CampoRotulado(p, QStringLiteral("Regime"), ComboBoxRegime), 5, 0, 1, 6);
    v->addLayout(g);
    v->addStretch(1);
    v->addLayout(FileiraBotoes({btnSalvarEmissor}));
    btnSalvarEmissor->OnClick = [this] { btnSalvarEmissorClick(); };
}

// Lays the page out in three boxes: folders and files, certificate, accounting office. Nothing is
// read from the certificate while building; that happens in CarregaFiscal and then whenever a
// field that identifies the certificate changes.
void TConfigView::MontaFiscal(QWidget* p) {
    EditCertificadoA1 = NovoEdit(p, "EditCertificadoA1", 255, true);
    btnBuscaCertA1 = BotaoImagem(p, "btnBuscaCertA1", QString(), imgAbrir);
    EditLocalSchemas = NovoEdit(p, "EditLocalSchemas", 255, true);
    btnBuscaSchemas = BotaoImagem(p, "btnBuscaSchemas", QString(), imgAbrir);
    EditArquivosFiscais = NovoEdit(p, "EditArquivosFiscais", 255, true);
    EditArquivosFiscais->setToolTip(
        QStringLiteral("Pasta onde ficarão armazenados os xmls das notas\nfiscais, NFC, NFE, MDF, CTE e CTEOS"));
    btnBuscaLocalArquivosFiscais = BotaoImagem(p, "btnBuscaLocalArquivosFiscais", QString(), imgAbrir);
    EditLocalExportXml = NovoEdit(p, "EditLocalExportXml", 255, true);
    btnBuscaLocalExportXml = BotaoImagem(p, "btnBuscaLocalExportXml", QString(), imgAbrir);
    CheckGroupModelosExportAuto = new QGroupBox(QStringLiteral("Exportar automaticamente"), p);
    CheckGroupModelosExportAuto->setObjectName("CheckGroupModelosExportAuto");
    CheckBoxModeloNFSe = new QCheckBox(QStringLiteral("NFSe"), CheckGroupModelosExportAuto);
    CheckBoxModeloNFSe->setObjectName("CheckBoxModeloNFSe");
    (new QHBoxLayout(CheckGroupModelosExportAuto))->addWidget(CheckBoxModeloNFSe);
    ComboBoxTipoCertificado =
        Combo(p, "ComboBoxTipoCertificado", {"A1 - Arquivo .pfx", "A3 - Cartão + Leitor de Cartão USB"});
    CheckBoxAmbienteProducao = new QCheckBox(QStringLiteral("Ambiente de Produção"), p);
    CheckBoxAmbienteProducao->setObjectName("CheckBoxAmbienteProducao");
    EditSenhaCertificado = NovoEdit(p, "EditSenhaCertificado", kTamanhoSenha, true);
    EditSenhaCertificado->setEchoMode(QLineEdit::Password);
    // The zeros mean that no certificate has been read. AtualizaCertificado puts the same texts
    // back when a reading fails, so both places must be changed together.
    LabelVencimentoCertificado = Valor(p, "LabelVencimentoCertificado", QStringLiteral("00/00/0000"));
    LabelCNPJCertificado = Valor(p, "LabelCNPJCertificado", QStringLiteral("00.000.000/0000-00"));
    LabelRazaoCertificado = Valor(p, "LabelRazaoCertificado", QString());
    ComboBoxSerialCertificadoWindows = Combo(p, "ComboBoxSerialCertificadoWindows");
    ComboBoxContabilidades = Combo(p, "ComboBoxContabilidades");
    EditEmailContabilidade = NovoEdit(p, "EditEmailContabilidade", 60, true);
    btnSalvarFiscal =
        NovoBotao(p, "btnSalvarFiscal", QStringLiteral("Salvar"), QString(), imgSalvar, QStringLiteral("Salvando..."));

    auto* v = new QVBoxLayout(p);
    v->setSpacing(4);
    auto* locais = Secao(p, QStringLiteral("Locais"));
    auto* gl = new QGridLayout(locais);
    gl->setVerticalSpacing(2);
    gl->addWidget(CampoRotulado(locais, QStringLiteral("Certificado A1"), EditCertificadoA1, btnBuscaCertA1), 0, 0);
    gl->addWidget(CampoRotulado(locais, QStringLiteral("Local Schemas"), EditLocalSchemas, btnBuscaSchemas), 0, 1);
    gl->addWidget(CampoRotulado(locais, QStringLiteral("Local Arquivos Fiscais"), EditArquivosFiscais,
                                btnBuscaLocalArquivosFiscais),
                  1, 0);
    gl->addWidget(CampoRotulado(locais, QStringLiteral("Local padrão para exportar Documentos"), EditLocalExportXml,
                                btnBuscaLocalExportXml),
                  1, 1);
    v->addWidget(locais);
    auto* cert = Secao(p, QStringLiteral("Certificado"));
    auto* gc = new QGridLayout(cert);
    gc->setVerticalSpacing(2);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("Tipo do Certificado"), ComboBoxTipoCertificado), 0, 0);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("Senha do Certificado"), EditSenhaCertificado), 0, 1);
    gc->addWidget(CheckBoxAmbienteProducao, 0, 2, Qt::AlignBottom);
    gc->addWidget(CheckGroupModelosExportAuto, 0, 3);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("Certificado A3 do cartão ou token (leitor USB)"),
                                ComboBoxSerialCertificadoWindows),
                  1, 0, 1, 2);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("Vencimento do Certificado"), LabelVencimentoCertificado), 1, 2);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("CNPJ do Certificado"), LabelCNPJCertificado), 1, 3);
    gc->addWidget(CampoRotulado(cert, QStringLiteral("Razão do Certificado"), LabelRazaoCertificado), 2, 0, 1, 4);
    for (int c = 0; c < 4; ++c) gc->setColumnStretch(c, 1);
    v->addWidget(cert);
    auto* cont = Secao(p, QStringLiteral("Contabilidade"));
    auto* gt = new QGridLayout(cont);
    gt->addWidget(CampoRotulado(cont, QStringLiteral("Contabilidades"), ComboBoxContabilidades), 0, 0);
    gt->addWidget(CampoRotulado(cont, QStringLiteral("Email da Contabilidade"), EditEmailContabilidade), 0, 1);
    gt->setColumnStretch(0, 1);
    gt->setColumnStretch(1, 1);
    v->addWidget(cont);
    v->addStretch(1);
    v->addLayout(FileiraBotoes({btnSalvarFiscal}));

    // Leaving the password field is the moment when a failed reading is reported, because by then
    // the user has given what the file needs.
    AoSair(EditSenhaCertificado, [this] { EditSenhaCertificadoExit(); });
    // Another file typed in the field: its details, not the previous file's.
    // (the unreadable-file warning still waits for the password; an expired one is said).
    AoSair(EditCertificadoA1, [this] {
        // The date is remembered first because the silent call below replaces it. The expiry
        // warning is then given only if the date changed, so passing through the field again with
        // the same file does not repeat it.
        const platform::TDateTime antes = VencimentoCertificado;
        AtualizaCertificado(false);
        if (VencimentoCertificado != antes) AvisaCertificadoVencido();
    });
    // clicked comes from the user's action and not from setChecked, so neither loading the setting
    // nor undoing a refused choice brings the question up again.
    connect(CheckBoxAmbienteProducao, &QCheckBox::clicked, this, [this] { CheckBoxAmbienteProducaoClick(); });
    AoSair(EditEmailContabilidade,
           [this] { EditEmailContabilidade->setText(EditEmailContabilidade->text().trimmed().toLower()); });
    connect(ComboBoxTipoCertificado, &QComboBox::activated, this, [this] { ComboBoxTipoCertificadoChange(); });
    connect(ComboBoxSerialCertificadoWindows, &QComboBox::activated, this,
            [this] { ComboBoxSerialCertificadoWindowsChange(); });
    connect(ComboBoxContabilidades, &QComboBox::activated, this, [this] { ComboBoxContabilidadesChange(); });
    btnBuscaCertA1->OnClick = [this] { btnBuscaCertA1Click(); };
    btnBuscaSchemas->OnClick = [this] { btnBuscaSchemasClick(); };
    btnBuscaLocalArquivosFiscais->OnClick = [this] { btnBuscaLocalArquivosFiscaisClick(); };
    btnBuscaLocalExportXml->OnClick = [this] { btnBuscaLocalExportXmlClick(); };
    btnSalvarFiscal->OnClick = [this] { btnSalvarFiscalClick(); };
}

// Holds the numbering and tax options of the NFS-e. Loading and saving are shared with the Fiscal
// tab, so this method has no load or save counterpart of its own.
void TConfigView::MontaNFSe(QWidget* p) {
    EditNFSeSerie = NovoEdit(p, "EditNFSeSerie", 5);
    // Nine digits give at most 999,999,999, which still fits the 32-bit int that SalvaFiscal turns
    // the text into.
    EditNFSeNumero = NovoEdit(p, "EditNFSeNumero", 9);
    EditNFSeNumero->setToolTip(
        QStringLiteral("Quem vem do sistema da prefeitura continua depois do último número de DPS usado lá."));
    // The position carries the meaning: the stored code is the index plus one, so the first entry
    // is saved as 1 and the third as 3. New entries can't be put in between without shifting the
    // codes.
    ComboBoxNFSeApuracao =
        Combo(p, "ComboBoxNFSeApuracao",
              {"1 - Tributos federais e ISSQN pelo Simples", "2 - Federais pelo Simples, ISSQN pela NFS-e",
               "3 - Federais e ISSQN fora do Simples"});
    // Here the index is the stored code itself, 0 to 6, with no offset as in the combo above.
    ComboBoxNFSeRegEsp =
        Combo(p, "ComboBoxNFSeRegEsp",
              {"0 - Nenhum", "1 - Cooperativa", "2 - Estimativa", "3 - Microempresa municipal",
               "4 - Notário ou registrador", "5 - Profissional autônomo", "6 - Sociedade de profissionais"});
    EditNFSePercTribSN = NovoEdit(p, "EditNFSePercTribSN", 10);
    EditNFSePercTribSN->setAlignment(Qt::AlignRight);
    LabelNFSeAviso = new QLabel(
        QStringLiteral("Certificado, ambiente, empresa e o Regime são os das outras abas. A inscrição municipal não "
                       "vai na NFS-e. Esta versão emite para Simples Nacional, MEI e Regime Normal sem ISS retido."),
        p);
    LabelNFSeAviso->setObjectName("LabelNFSeAviso");
    LabelNFSeAviso->setWordWrap(true);
    btnSalvarNFSe =
        NovoBotao(p, "btnSalvarNFSe", QStringLiteral("Salvar"), QString(), imgSalvar, QStringLiteral("Salvando..."));
    auto* v = new QVBoxLayout(p);
    auto* g = new QGridLayout();
    g->addWidget(CampoRotulado(p, QStringLiteral("Série da DPS"), EditNFSeSerie), 0, 0);
    g->addWidget(CampoRotulado(p, QStringLiteral("Próximo número da DPS"), EditNFSeNumero), 0, 1);
    g->addWidget(
        CampoRotulado(p, QStringLiteral("Regime de apuração dos tributos do Simples (ME/EPP)"), ComboBoxNFSeApuracao),
        1, 0, 1, 2);
    g->addWidget(CampoRotulado(p, QStringLiteral("Regime especial de tributação municipal"), ComboBoxNFSeRegEsp), 2, 0,
                 1, 2);
    g->addWidget(CampoRotulado(p, QStringLiteral("Percentual aproximado dos tributos do Simples (%, opcional)"),
                               EditNFSePercTribSN),
                 3, 0, 1, 1);
    g->addWidget(LabelNFSeAviso, 4, 0, 1, 2);
    g->setColumnStretch(0, 1);
    g->setColumnStretch(1, 1);
    v->addLayout(g);
    v->addStretch(1);
    v->addLayout(FileiraBotoes({btnSalvarNFSe}));
    FiltraTeclas(EditNFSeSerie, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    FiltraTeclas(EditNFSeNumero, [this](char32_t t) { return PadraoNumeroKeyPress(t); });
    workflow::ui::telas::CampoValor(EditNFSePercTribSN, 2);
    AoSair(EditNFSeSerie, [this] { PadraoNumeroExit(EditNFSeSerie); });
    // Same handler as the button of the Fiscal tab: pressing either one saves both tabs.
    btnSalvarNFSe->OnClick = [this] { btnSalvarFiscalClick(); };
}

// ------------------------------------------------------------------ loading

void TConfigView::Iniciar() {
    // Raised before any field is filled, so that the production checkbox handler stays quiet
    // during loading.
    carregando_ = true;
    // A guard object lowers the flag on each way out, an exception included. If the flag stayed
    // up, switching to production would no longer ask for confirmation.
    struct Fim {
        bool& f;
        ~Fim() { f = false; }
    } fim{carregando_};
    EditPastaBackupLocal->setText(Q(Config->GetLocalBackup()));
    CarregaEmail();
    for (auto* b : {btnBuscaCNPJ, btnBuscaCEPLogr, btnBuscaCep}) b->setEnabled(false);
    // Lists come before values: CarregaEmissor further down selects the indicator and regime by
    // code, which needs the entries to be in place.
    CarregaUFs();
    ComboBoxUFExit();
    CarregaIndicadores();
    ComboBoxRegime->clear();
    using foundation::CodigoRegime;
    using foundation::TRegime;
    // The regime code travels as the item's data, so selecting and saving go by code and the order
    // shown to the user is free.
    ComboBoxRegime->addItem(QStringLiteral("Simples Nacional"), CodigoRegime(TRegime::SimplesNacional));
    ComboBoxRegime->addItem(QStringLiteral("Simples Nacional - excesso de sublimite"),
                            CodigoRegime(TRegime::SimplesExcessoSublimite));
    ComboBoxRegime->addItem(QStringLiteral("Regime Normal"), CodigoRegime(TRegime::Normal));
    ComboBoxRegime->addItem(QStringLiteral("MEI"), CodigoRegime(TRegime::MEI));
    // QComboBox selects the first entry by itself when items are added to an empty list. Without
    // this line a company with no stored regime could appear as Simples Nacional.
    ComboBoxRegime->setCurrentIndex(-1);
    CarregaEmissor();
    CarregaFiscal();
    // Comes last, so that the values just loaded become the saved state and are not taken for
    // changes by the user.
    MarcaSalvo();
}

// Used when the screen opens and again after SalvaEmail, so the fields then show what Config holds
// and not what was typed.
void TConfigView::CarregaEmail() {
    auto& c = *Config;
    EditSmtpHost->setText(Q(c.GetSMTPHost()));
    EditSmtpPorta->setText(QString::number(c.GetSMTPPorta()));
    // Index 0 is STARTTLS and 1 is SSL, in the order of the items given in MontaDados; SalvaEmail
    // makes the reverse conversion.
    ComboBoxSmtpSeguranca->setCurrentIndex(c.GetSMTPSSL() ? 1 : 0);
    EditSmtpUsuario->setText(Q(c.GetSMTPUsuario()));
    EditSmtpSenha->setText(Q(c.GetSMTPSenha()));
}

void TConfigView::CarregaEmissor() {
    auto& c = *Config;
    // The values are passed by position, so their order has to follow the fields of the structure
    // that MostraParte takes. Swapping two texts would still compile and show one in the place of
    // the other.
    MostraParte({c.GetCNPJ(), c.GetCPF(), c.GetIE(), c.GetRazao(), c.GetFantasia(), c.GetLogradouro(), c.GetNumero(),
                 c.GetBairro(), c.GetComplemento(), c.GetCEP(), c.GetUF(), c.GetMunicipio(), c.GetCodMunic(),
                 c.GetTelefone(), c.GetEmail()});
    TKovrComboQt ind(ComboBoxIndIEDest);
    Kovr->SelecionaComboCodigo(ind, c.GetIndIEDest());
    TKovrComboQt reg(ComboBoxRegime);
    Kovr->SelecionaComboCodigo(reg, c.GetRegime());
}

// Fills the Fiscal and the NFS-e tabs. It also runs after each SalvaFiscal attempt that gets past
// the percentage, to show the stored values again.
void TConfigView::CarregaFiscal() {
    auto& c = *Config;
    EditCertificadoA1->setText(Q(c.GetNFCertificadoA1()));
    EditLocalSchemas->setText(Q(c.GetNFLocalSchemas()));
    EditArquivosFiscais->setText(Q(c.GetNFLocalArquivos()));
    EditLocalExportXml->setText(Q(c.GetNFLocalExportXML()));
    bool nfse = false;
    // The setting is a comma-separated list. From "NFe, NFSe" the parts are "NFe" and " NFSe";
    // trimming makes the second equal to the checkbox caption and ticks it. An empty setting
    // leaves it unticked.
    for (const QString& m : Q(c.GetNFLocalExportModelos()).split(QLatin1Char(',')))
        if (m.trimmed() == CheckBoxModeloNFSe->text().trimmed()) nfse = true;
    CheckBoxModeloNFSe->setChecked(nfse);
    // A stored type other than 1 is shown as A1, so an unexpected value still gives a valid
    // selection.
    ComboBoxTipoCertificado->setCurrentIndex(c.GetNFTipoCert() == 1 ? 1 : 0);
    CheckBoxAmbienteProducao->setChecked(c.GetNFAmbienteProducao());
    EditSenhaCertificado->setText(Q(c.GetNFSenhaCert()));
    EditNFSeSerie->setText(QString::number(c.GetNFSerieNFSe()));
    // Kept as the reference for SalvaFiscal, which writes the number back only if the field no
    // longer shows this one.
    NumeroCarregado = c.GetNFNumeroNFSe();
    EditNFSeNumero->setText(QString::number(NumeroCarregado));
    // Clamped before the shift so the index stays within the three entries: a stored 0 becomes 1
    // and selects index 0, a stored 3 selects index 2, and a 9 is treated as 3.
    ComboBoxNFSeApuracao->setCurrentIndex(std::clamp(c.GetNFSeRegimeApuracaoSN(), 1, 3) - 1);
    ComboBoxNFSeRegEsp->setCurrentIndex(std::clamp(c.GetNFSeRegimeEspecial(), 0, 6));
    EditNFSePercTribSN->setText(FormataMoeda(c.GetNFSePercTribSN(), 2, true));
    {
        // The database object lives just for this block and is released before the certificate is
        // read. If the stored office is not in the list, the combo is left empty instead of
        // showing some other office.
        foundation::TKovrDB db;
        TKovrComboQt cont(ComboBoxContabilidades);
        db.CarregaComboContabilidades(cont);
        if (!Kovr->SelecionaComboCodigo(cont, c.GetContabilidadeID())) ComboBoxContabilidades->setCurrentIndex(-1);
    }
    EditEmailContabilidade->setText(Q(c.GetContabilidadeEmail()));
    // Must run before AtualizaCertificado: for a token it fills the list from which
    // SerialSelecionado takes the serial.
    AlternaTipoCertificado();
    // Silent on loading: the labels and colours are brought up to date, but opening the screen
    // raises no certificate warning from here.
    AtualizaCertificado(false);
}

// ------------------------------------------------------------------ certificate

void TConfigView::AlternaTipoCertificado() {
    // The fields of the type not in use are disabled, not emptied, so a file path is still there
    // when the user switches back. Each call with A3 selected lists the certificates again, so the
    // list follows what Windows offers at that moment.
    const bool a3 = ComboBoxTipoCertificado->currentIndex() == 1;
    EditCertificadoA1->setEnabled(!a3);
    btnBuscaCertA1->setEnabled(!a3);
    ComboBoxSerialCertificadoWindows->setEnabled(a3);
    if (a3) {
        TKovrComboQt c(ComboBoxSerialCertificadoWindows);
        FscTools->ListaCertificadosWindows(c);
    }
}

// Takes what follows the last bar of the chosen entry: "EMPRESA | 0A1B" gives "0A1B", and a text
// without a bar is used whole. With A1 selected the answer is empty, whatever the combo still
// shows.
std::string TConfigView::SerialSelecionado() {
    if (ComboBoxTipoCertificado->currentIndex() != 1) return {};
    const QString t = ComboBoxSerialCertificadoWindows->currentText();
    const int i = t.lastIndexOf(QLatin1Char('|'));
    return S((i >= 0 ? t.mid(i + 1) : t).trimmed());
}

// Reads the certificate described by the fields and either stores and shows its details or clears
// them, so the labels never mix two certificates. The parameter avisar governs the certificate
// warnings; labels, colours and stored values change either way.
void TConfigView::AtualizaCertificado(bool avisar) {
    const int tipo = ComboBoxTipoCertificado->currentIndex() == 1 ? 1 : 0;
    const std::string arquivo = Aparado(EditCertificadoA1);
    const std::string serial = SerialSelecionado();
    const std::string senha = Texto(EditSenhaCertificado);
    // With an error code, is_regular_file answers false for a path that can't be examined instead
    // of throwing, so a bad path just counts as no file. For a token, a chosen serial is enough.
    std::error_code ec;
    const bool presente =
        tipo == 1 ? !serial.empty() : (!arquivo.empty() && std::filesystem::is_regular_file(arquivo, ec));
    foundation::TDadosCert dados;
    // Without a password nothing can be read (and the reader would warn on its own).
    const bool lido =
        presente && !platform::Trim(senha).empty() && FscTools->LerCertificado(tipo, arquivo, senha, serial, dados);
    if (lido) {
        // Forgets the last reported failure, so that if the same combination stops working later
        // the user is told again.
        leituraAvisada_.clear();
        const std::string cnpj = Kovr->LimpaDocumento(dados.CNPJ);
        // Another certificate means another comparison with the issuer: the mismatch warning may
        // be given once more. Reading the same one again keeps it quiet.
        if (cnpj != CNPJCertificado) AvisouCNPJ = false;
        CNPJCertificado = cnpj;
        LabelCNPJCertificado->setText(Q(Kovr->FormataDocumento(cnpj)));
        LabelRazaoCertificado->setText(Q(dados.RazaoSocial));
        LabelVencimentoCertificado->setText(Q(platform::FormatDateTime("dd/mm/yyyy", dados.Vencimento)));
        // Compares with midnight of today, so the certificate counts as valid through its last
        // day. One that expires on 10/05 at 14:00 stays black all that day and turns red on 11/05.
        Cor(LabelVencimentoCertificado, dados.Vencimento < platform::DateOf(platform::Now()));
        // Has to be worked out before the next line overwrites the old date. The warning comes
        // after that assignment because AvisaCertificadoVencido reads the member, not the value
        // just read.
        const bool novo = VencimentoCertificado != dados.Vencimento;
        VencimentoCertificado = dados.Vencimento;
        if (avisar && novo) AvisaCertificadoVencido();
        // The expiry date goes to Config as soon as the certificate is read, without waiting for
        // the save button. If storing fails, the error is shown and the rest of the screen is
        // still updated.
        try {
            Config->SetNFCertificadoVencimento(dados.Vencimento);
        } catch (const std::exception& e) {
            Kovr->Erro("Configurações",
                       std::string("Não foi possível gravar o vencimento do certificado.\r\n") + e.what());
        }
        if (foundation::ui::PrincipalView) foundation::ui::PrincipalView->MostraAmbiente();
        // Offers the certificate's CNPJ as the issuer's only when that field is empty, and never
        // replaces a typed one. The length test leaves out a result that is not a full CNPJ. Done
        // before the comparison below, so a field just filled matches.
        if (cnpj.size() == 14 && EditCNPJ->text().trimmed().isEmpty()) {
            EditCNPJ->setText(Q(Kovr->FormataDocumento(cnpj)));
            PintaCampo(EditCNPJ, foundation::ui::CorDocumentoValido);
        }
        VerificaCNPJCertificado(avisar);
        return;
    }
    // Nothing was read, so whatever belonged to the previous certificate goes. The empty CNPJ
    // switches off the comparison with the issuer, and the zero date is what
    // AvisaCertificadoVencido takes as no certificate.
    CNPJCertificado.clear();
    VencimentoCertificado = 0;
    AvisouCNPJ = false;
    LabelCNPJCertificado->setText(QStringLiteral("00.000.000/0000-00"));
    LabelVencimentoCertificado->setText(QStringLiteral("00/00/0000"));
    Cor(LabelCNPJCertificado, false);
    Cor(LabelVencimentoCertificado, false);
    LabelRazaoCertificado->clear();
    // Having no file or serial chosen is not an error and stays silent. A chosen one with an empty
    // password does get here and is reported.
    if (presente && avisar) {
        // Once for each combination of type, file or serial and password.
        const std::string leitura = std::to_string(tipo) + "\n" + arquivo + "\n" + serial + "\n" +
                                    std::to_string(std::hash<std::string>{}(senha));
        // The parts are joined with line breaks so that neighbouring values do not run together,
        // and the password enters as a hash, so its text is not kept in the member. Leaving the
        // field again with nothing changed therefore shows no second warning.
        if (leitura != leituraAvisada_) {
            leituraAvisada_ = leitura;
            Kovr->Aviso("Certificado", "Não foi possível ler o certificado. Verifique o arquivo/serial e a senha.");
            // Back where it is corrected: the password of the file, or the token's certificate
            // (the focus had gone on to the next field when the warning came).
            workflow::ui::telas::FocaCampo(tipo == 1 ? static_cast<QWidget*>(ComboBoxSerialCertificadoWindows)
                                                     : EditSenhaCertificado);
        }
    }
}

void TConfigView::AvisaCertificadoVencido() {
    // Zero means no certificate was read. The day limit is the same as for the red label, so
    // colour and warning agree: no warning on the last valid day.
    if (VencimentoCertificado <= 0 || VencimentoCertificado >= platform::DateOf(platform::Now())) return;
    Kovr->Aviso("Certificado vencido",
                "O certificado digital venceu em " + platform::FormatDateTime("dd/mm/yyyy", VencimentoCertificado) +
                    ".\r\nCom ele a Sefin não autoriza NFS-e: escolha um certificado dentro da validade.");
}

void TConfigView::CheckBoxAmbienteProducaoClick() {
    // Switching production on is what needs a confirmation; switching it off goes through without
    // a question. A refusal unticks the box again, and nothing reaches Config until the tab is
    // saved.
    if (carregando_ || !CheckBoxAmbienteProducao->isChecked()) return;
    if (!Kovr->Confirmacao("Ambiente de Produção",
                           "No ambiente de Produção as NFS-e emitidas têm valor fiscal: valem como nota de "
                           "verdade e os tributos são devidos.\r\nUsar o ambiente de Produção?"))
        CheckBoxAmbienteProducao->setChecked(false);
}

void TConfigView::VerificaCNPJCertificado(bool avisar) {
    // The two are compared in cleaned form and only when both have 14 characters. While the
    // issuer's CNPJ is empty or half typed, or no certificate is read, there is no mismatch to
    // show.
    const std::string e = Kovr->LimpaDocumento(S(EditCNPJ->text()));
    if (CNPJCertificado.size() == 14 && e.size() == 14 && CNPJCertificado != e) {
        Cor(LabelCNPJCertificado, true);
        // The red label follows the comparison each time, but the message appears once. AvisouCNPJ
        // is lowered again by a match, another certificate, a failed reading or a press of the
        // fiscal save button.
        if (avisar && !AvisouCNPJ) {
            AvisouCNPJ = true;
            Kovr->Aviso("Certificado", "O CNPJ do certificado (" + Kovr->FormataDocumento(CNPJCertificado) +
                                           ") é diferente do CNPJ do emissor (" + Kovr->FormataDocumento(e) +
                                           ").\r\n\r\nA Sefin recusa a transmissão quando o certificado não "
                                           "pertence ao emitente. Confira o certificado selecionado ou o CNPJ na "
                                           "aba Emissor.");
        }
    } else {
        Cor(LabelCNPJCertificado, false);
        AvisouCNPJ = false;
    }
}

void TConfigView::ComboBoxTipoCertificadoChange() {
    // The switch comes first because it fills the token list; the reading that follows takes its
    // serial from there.
    AlternaTipoCertificado();
    AtualizaCertificado(true);
}

void TConfigView::ComboBoxSerialCertificadoWindowsChange() { AtualizaCertificado(true); }
void TConfigView::EditSenhaCertificadoExit() { AtualizaCertificado(true); }

void TConfigView::btnBuscaCertA1Click() {
    std::string arquivo;
    // Cancelling the dialog leaves both the path and the details of the current certificate as
    // they are.
    if (!Kovr->AbreArquivo("Selecione o Certificado A1", "Certificado A1|*.pfx", arquivo)) return;
    EditCertificadoA1->setText(Q(arquivo));
    // The password in the field belongs to the file chosen before: it is tried without a
    // word, and the password field is where the user goes next. The warning waits until a
    // password is given for this file (on leaving that field).
    AtualizaCertificado(false);
    // The CNPJ is left empty when the silent attempt fails. The cursor then goes to the password
    // with the old text selected, so typing replaces it, and leaving the field makes the attempt
    // that may warn.
    if (CNPJCertificado.empty()) {
        EditSenhaCertificado->setFocus(Qt::OtherFocusReason);
        EditSenhaCertificado->selectAll();
    }
}

namespace {
// The current folder goes into the dialog and the chosen one comes back in the same variable. On
// cancel the field keeps its text; the setting itself changes only when the tab is saved.
void EscolhePasta(QLineEdit* e, const char* titulo) {
    std::string pasta = S(e->text());
    if (Kovr->EscolhePasta(titulo, pasta, false)) e->setText(Q(pasta));
}
}  // namespace

void TConfigView::btnBuscaSchemasClick() { EscolhePasta(EditLocalSchemas, "Selecione a pasta dos Schemas"); }
void TConfigView::btnBuscaLocalArquivosFiscaisClick() {
    EscolhePasta(EditArquivosFiscais, "Selecione a pasta dos arquivos fiscais (XMLs)");
}
void TConfigView::btnBuscaLocalExportXmlClick() {
    EscolhePasta(EditLocalExportXml, "Selecione a pasta da exportação automática (XML e PDF)");
}
void TConfigView::btnBuscaLocalBackupClick() {
    EscolhePasta(EditPastaBackupLocal, "Selecione a pasta do backup local");
}

// Picking an office replaces the e-mail field with the address registered for it. The field can
// still be edited afterwards, since the address is saved as a setting of its own, apart from the
// office's code.
void TConfigView::ComboBoxContabilidadesChange() {
    TKovrComboQt c(ComboBoxContabilidades);
    foundation::TKovrDB db;
    EditEmailContabilidade->setText(Q(db.EmailContabilidade(Kovr->CodigoCombo(c))));
}

void TConfigView::ComboBoxSmtpSegurancaChange() {
    // The port follows the mode only while it is the other mode's default (or empty): a port
    // the user typed stays.
    const bool ssl = ComboBoxSmtpSeguranca->currentIndex() == 1;
    // Going to SSL, an empty field or 587 becomes 465, while 2525 is left alone. Going to STARTTLS
    // does the same the other way round.
    const QString porta = EditSmtpPorta->text().trimmed();
    if (porta.isEmpty() || porta == (ssl ? QStringLiteral("587") : QStringLiteral("465")))
        EditSmtpPorta->setText(ssl ? QStringLiteral("465") : QStringLiteral("587"));
}

void TConfigView::AposConsultaCNPJ(const foundation::TDadosEmpresa& d) {
    using foundation::CodigoRegime;
    using foundation::TRegime;
    // A regime outside this range, such as one the lookup did not fill in, leaves the user's
    // choice untouched. The test relies on SimplesNacional having the lowest code and MEI the
    // highest.
    if (d.Regime >= CodigoRegime(TRegime::SimplesNacional) && d.Regime <= CodigoRegime(TRegime::MEI)) {
        TKovrComboQt reg(ComboBoxRegime);
        Kovr->SelecionaComboCodigo(reg, d.Regime);
    }
}

// ------------------------------------------------------------------ saving

bool TConfigView::SalvaEmail() {
    // Shared by the save button and the e-mail test, and shows no success message itself; callers
    // go by the result.
    TGravacaoConfig g;
    const int porta = Kovr->TextoParaInteiro(S(EditSmtpPorta->text().trimmed()));
    g.Grava(&IConfig::GetSMTPHost, &IConfig::SetSMTPHost, Aparado(EditSmtpHost));
    // A port that does not give a positive number is stored as 587, even when SSL is selected.
    g.Grava(&IConfig::GetSMTPPorta, &IConfig::SetSMTPPorta, porta > 0 ? porta : 587);
    g.Grava(&IConfig::GetSMTPSSL, &IConfig::SetSMTPSSL, ComboBoxSmtpSeguranca->currentIndex() == 1);
    g.Grava(&IConfig::GetSMTPUsuario, &IConfig::SetSMTPUsuario, Aparado(EditSmtpUsuario));
    g.Grava(&IConfig::GetSMTPSenha, &IConfig::SetSMTPSenha, Texto(EditSmtpSenha));
    const bool ok = g.Conclui();
    // Reloaded whether or not the save worked, so the fields show what Config really holds,
    // including a port replaced by the default.
    CarregaEmail();
    // Marked field by field and not by page, because the backup folder stands on the same tab and
    // is saved separately.
    if (ok)
        for (QWidget* w : std::initializer_list<QWidget*>{EditSmtpHost, EditSmtpPorta, ComboBoxSmtpSeguranca,
                                                          EditSmtpUsuario, EditSmtpSenha})
            MarcaSalvo(w);
    return ok;
}

void TConfigView::btnSalvarDadosClick() {
    // The folder is saved on its own, before the account. If it fails, the old folder is shown
    // again and the account is not attempted; if the account fails afterwards, the folder stays
    // saved but no success message appears.
    TGravacaoConfig g;
    g.Grava(&IConfig::GetLocalBackup, &IConfig::SetLocalBackup, Texto(EditPastaBackupLocal));
    if (!g.Conclui()) {
        EditPastaBackupLocal->setText(Q(Config->GetLocalBackup()));
        return;
    }
    EditPastaBackupLocal->setText(Q(Config->GetLocalBackup()));
    MarcaSalvo(EditPastaBackupLocal);
    if (SalvaEmail()) Kovr->Sucesso("Dados salvos com sucesso!");
}

void TConfigView::btnTestarEmailClick() {
    // TestaEmail receives no account, just a place for its message, so what is on the screen has
    // to be stored first. A failed save ends the test here.
    if (!SalvaEmail()) return;
    std::string mensagem;
    bool ok = false;
    // ok and mensagem are captured by reference and read right after, so this depends on
    // ExecutaOcupado returning only when the work is done.
    foundation::Dialogos()->ExecutaOcupado("Testando o e-mail...", [&] { ok = FscTools->TestaEmail(mensagem); });
    if (ok)
        Kovr->Sucesso(mensagem);
    else
        Kovr->Aviso("Teste do e-mail", mensagem);
}

// Checks the fields in order and stops at the first bad one: campo then points to it and the text
// says why. An empty result means nothing was refused. Fields left empty pass, since these checks
// are about wrong values, not missing ones.
std::string TConfigView::CampoInvalidoEmissor(QWidget*& campo) {
    const std::string cnpj = Kovr->LimpaDocumento(S(EditCNPJ->text()));
    // The length is tested first, so an incomplete number is refused without asking for its check
    // digits.
    if (!cnpj.empty() && (cnpj.size() != 14 || !FscTools->ValidaDocumento(cnpj, false))) {
        campo = EditCNPJ;
        return "O CNPJ informado (" + S(EditCNPJ->text().trimmed()) + ") não é válido.";
    }
    const std::string cpf = Kovr->SoNumeros(S(EditCPF->text()), true);
    if (!cpf.empty() && (cpf.size() != 11 || !FscTools->ValidaDocumento(cpf, false))) {
        campo = EditCPF;
        return "O CPF informado (" + S(EditCPF->text().trimmed()) + ") não é válido.";
    }
    const std::string ie = Kovr->LimpaDocumento(S(EditIE->text()));
    const std::string uf = S(ComboBoxUF->currentText().trimmed());
    // "ISENTO" passes without a check. A number needs a UF, because ValidaIE judges it by the
    // state's rules; without one it is refused, with a message asking for the UF.
    if (!ie.empty() && ie != "ISENTO" && (uf.empty() || !FscTools->ValidaIE(uf, ie))) {
        campo = EditIE;
        return "A Inscrição Estadual informada (" + S(EditIE->text().trimmed()) + ") não é válida para " +
               (uf.empty() ? std::string("a UF (escolha a UF)") : "a UF " + uf) + ".";
    }
    TKovrComboQt mun(ComboBoxMunicipio);
    const QString municipio = ComboBoxMunicipio->currentText().trimmed();
    // Two conditions: the combo must give a positive code, and its text must be in the list. The
    // second refuses a typed name that is not an entry; findText wants an exact match, upper and
    // lower case included.
    if (!municipio.isEmpty() && (Kovr->CodigoCombo(mun) <= 0 || ComboBoxMunicipio->findText(municipio) < 0)) {
        campo = ComboBoxMunicipio;
        return "O município informado (" + S(municipio) + ") não é um município de " +
               (uf.empty() ? std::string("nenhuma UF") : uf) + ": escolha-o na lista.";
    }
    return {};
}

void TConfigView::btnSalvarEmissorClick() {
    {
        QWidget* campo = nullptr;
        const std::string erro = CampoInvalidoEmissor(campo);
        if (!erro.empty()) {
            // Only line edits can be painted. For the municipality, which is a combo, the cast
            // gives null and the focus alone shows the place.
            if (auto* e = qobject_cast<QLineEdit*>(campo)) PintaCampo(e, foundation::ui::CorDocumentoInvalido);
            Kovr->Aviso("Dados do emissor não salvos", erro + "\r\nCorrija o campo e salve de novo.");
            if (campo) campo->setFocus(Qt::OtherFocusReason);
            return;
        }
    }
    const TDadosParte p = LeParte();
    // A second refusal, on the values as they would be stored. Like the check above, it comes
    // before the first write, so a refused form leaves the settings as they were.
    if (RecusaValoresDaSefin(p, "da empresa", "Dados do emissor")) return;
    TGravacaoConfig g;
    g.Grava(&IConfig::GetCNPJ, &IConfig::SetCNPJ, p.CNPJ);
    g.Grava(&IConfig::GetCPF, &IConfig::SetCPF, p.CPF);
    g.Grava(&IConfig::GetIE, &IConfig::SetIE, p.IE);
    TKovrComboQt ind(ComboBoxIndIEDest);
    g.Grava(&IConfig::GetIndIEDest, &IConfig::SetIndIEDest, Kovr->CodigoCombo(ind));
    g.Grava(&IConfig::GetRazao, &IConfig::SetRazao, p.Razao);
    g.Grava(&IConfig::GetFantasia, &IConfig::SetFantasia, p.Fantasia);
    g.Grava(&IConfig::GetLogradouro, &IConfig::SetLogradouro, p.Logradouro);
    g.Grava(&IConfig::GetNumero, &IConfig::SetNumero, p.Numero);
    g.Grava(&IConfig::GetBairro, &IConfig::SetBairro, p.Bairro);
    g.Grava(&IConfig::GetComplemento, &IConfig::SetComplemento, p.Complemento);
    g.Grava(&IConfig::GetCEP, &IConfig::SetCEP, p.CEP);
    g.Grava(&IConfig::GetUF, &IConfig::SetUF, p.UF);
    g.Grava(&IConfig::GetMunicipio, &IConfig::SetMunicipio, p.Municipio);
    g.Grava(&IConfig::GetCodMunic, &IConfig::SetCodMunic, p.CodMunic);
    g.Grava(&IConfig::GetTelefone, &IConfig::SetTelefone, p.Telefone);
    // Lower-cased here as well, so the stored address does not depend on how the field was left.
    g.Grava(&IConfig::GetEmail, &IConfig::SetEmail, platform::Utf8Lower(p.Email));
    TKovrComboQt reg(ComboBoxRegime);
    g.Grava(&IConfig::GetRegime, &IConfig::SetRegime, Kovr->CodigoCombo(reg));
    const bool ok = g.Conclui();
    // Runs before the result is looked at, so the window title follows Config after a failed save
    // too.
    if (foundation::ui::PrincipalView) foundation::ui::PrincipalView->AtualizaTitulo();
    if (ok) {
        // Page 1 is Emissor, as added in the constructor. After a failure the page is not marked,
        // and its changes still count as unsaved.
        MarcaSalvo(PageControlConfig->widget(1));
        Kovr->Sucesso("Dados do emissor salvos com sucesso!");
    }
}

bool TConfigView::SalvaFiscal() {
    platform::Currency percentual;
    // Read before the batch is opened: if the percentage can't be used, the method leaves with
    // nothing written.
    if (!workflow::ui::telas::LeCampoValor(EditNFSePercTribSN, "Percentual aproximado dos tributos do Simples",
                                           percentual))
        return false;
    TGravacaoConfig g;
    g.Grava(&IConfig::GetNFCertificadoA1, &IConfig::SetNFCertificadoA1, Aparado(EditCertificadoA1));
    g.Grava(&IConfig::GetNFLocalSchemas, &IConfig::SetNFLocalSchemas, Aparado(EditLocalSchemas));
    g.Grava(&IConfig::GetNFLocalArquivos, &IConfig::SetNFLocalArquivos, Aparado(EditArquivosFiscais));
    g.Grava(&IConfig::GetNFLocalExportXML, &IConfig::SetNFLocalExportXML, Aparado(EditLocalExportXml));
    // The checkbox caption is itself the stored value, and CarregaFiscal compares with it.
    // Changing the caption would leave the box unticked for settings saved earlier.
    g.Grava(&IConfig::GetNFLocalExportModelos, &IConfig::SetNFLocalExportModelos,
            CheckBoxModeloNFSe->isChecked() ? S(CheckBoxModeloNFSe->text().trimmed()) : std::string());
    // Empty when A1 is selected, so saving with a file certificate also clears the stored serial.
    g.Grava(&IConfig::GetNFSerialWindows, &IConfig::SetNFSerialWindows, SerialSelecionado());
    g.Grava(&IConfig::GetNFTipoCert, &IConfig::SetNFTipoCert, ComboBoxTipoCertificado->currentIndex() == 1 ? 1 : 0);
    g.Grava(&IConfig::GetNFSenhaCert, &IConfig::SetNFSenhaCert, Aparado(EditSenhaCertificado));
    g.Grava(&IConfig::GetNFAmbienteProducao, &IConfig::SetNFAmbienteProducao, CheckBoxAmbienteProducao->isChecked());
    const int serie = Kovr->TextoParaInteiro(Aparado(EditNFSeSerie));
    // The series starts at 1: an empty field or a 0 is saved as 1, and the reload below shows it.
    g.Grava(&IConfig::GetNFSerieNFSe, &IConfig::SetNFSerieNFSe, serie > 0 ? serie : 1);
    // An empty combo has index -1; max turns that into 0, so the lowest code, 1, is stored. Index
    // 2 gives 3, the reverse of the shift in CarregaFiscal.
    g.Grava(&IConfig::GetNFSeRegimeApuracaoSN, &IConfig::SetNFSeRegimeApuracaoSN,
            std::max(0, ComboBoxNFSeApuracao->currentIndex()) + 1);
    g.Grava(&IConfig::GetNFSeRegimeEspecial, &IConfig::SetNFSeRegimeEspecial,
            std::max(0, ComboBoxNFSeRegEsp->currentIndex()));
    g.Grava(&IConfig::GetNFSePercTribSN, &IConfig::SetNFSePercTribSN,
            percentual);
    // The next number only when the user changed it: a number taken meanwhile by a
    // transmission is never rolled back.
    const std::string numeroTexto = Aparado(EditNFSeNumero);
    const int numero = Kovr->TextoParaInteiro(numeroTexto);
    const int novoNumero = numero > 0 ? numero : 1;
    // Suppose 41 was loaded and a transmission has since moved Config to 42. The field still says
    // "41", equal to the loaded number, so nothing is written and 42 stays. The comparison is by
    // text, so "041" counts as a change and is stored as 41.
    if (numeroTexto != std::to_string(NumeroCarregado)) {
        const int anterior = NumeroCarregado;
        // Written as a pair of functions instead of getter and setter: the first stores the new
        // number, the second puts back the one that was loaded.
        g.Grava([novoNumero] { Config->SetNFNumeroNFSe(novoNumero); },
                [anterior] { Config->SetNFNumeroNFSe(anterior); });
    }
    TKovrComboQt cont(ComboBoxContabilidades);
    // Without a list (none received yet) there was no choice: the office chosen before stays.
    if (ComboBoxContabilidades->count() > 0)
        g.Grava(&IConfig::GetContabilidadeID, &IConfig::SetContabilidadeID, Kovr->CodigoCombo(cont));
    g.Grava(&IConfig::GetContabilidadeEmail, &IConfig::SetContabilidadeEmail, Aparado(EditEmailContabilidade));
    const bool ok = g.Conclui();
    // The reload sets the production checkbox, so the flag is raised around it as in Iniciar.
    carregando_ = true;
    // Done after success and failure alike. It also renews NumeroCarregado, without which the next
    // save would compare with an outdated number.
    CarregaFiscal();
    carregando_ = false;
    if (ok) {
        // Both pages are marked because one save covers both, whichever button was pressed.
        MarcaSalvo(PageControlConfig->widget(2));
        MarcaSalvo(PageControlConfig->widget(3));
    }
    return ok;
}

void TConfigView::btnSalvarFiscalClick() {
    // The Simples percentage is judged before the save begins. Text that gives no amount is taken
    // as 0 in this check; SalvaFiscal reads the field again on its own.
    const std::string percentual = nfse_model::RecusaPercentualSimples(
        MoedaDoTexto(EditNFSePercTribSN->text()).value_or(platform::Currency::FromInt(0)).ToDouble());
    if (!percentual.empty()) {
        Kovr->Aviso("Configurações fiscais", percentual + "\r\nCorrija o campo antes de salvar.");
        workflow::ui::telas::FocaCampo(EditNFSePercTribSN);
        return;
    }
    // Lowered so that a mismatch is pointed out on each save and not just the first time. It is a
    // warning only: the save goes on.
    AvisouCNPJ = false;
    VerificaCNPJCertificado(true);
    const bool ok = SalvaFiscal();
    // Refreshed before the result is tested, so the environment shown in the main window follows
    // Config even after a failed save.
    if (foundation::ui::PrincipalView) foundation::ui::PrincipalView->MostraAmbiente();
    if (!ok) return;
    // An expired certificate does not prevent saving; the user is told after the values are stored
    // and before the success message.
    AvisaCertificadoVencido();
    Kovr->Sucesso("Configurações fiscais salvas com sucesso!");
}

// ------------------------------------------------------------------ reload and close

void TConfigView::btnAtualizarDadosClick() {
    // The pointer doubles as the busy mark: while it is set a second press does nothing, and
    // FimAtualizacaoDados clears it.
    if (atualizacao_) return;
    if (!Kovr->Confirmacao("Atualizar dados",
                           "Municípios e contabilidades serão recarregados no banco a partir dos arquivos do "
                           "servidor.\r\nAtualizar agora?"))
        return;
    auto* janela = foundation::ui::PrincipalView;
    if (janela) janela->MostraCarregando(true, true);
    atualizacao_ = std::make_unique<foundation::TInicioThread>(2);
    atualizacao_->Janela = janela;
    // Set only when there is a main window, since the function passes the work on to it. The
    // window is captured by pointer and so must outlive the reload.
    if (janela) atualizacao_->Sincroniza = [janela](const std::function<void()>& f) { janela->Sincroniza(f); };
    // The queued call moves the ending to the thread of this view. It also lets the callback
    // return first: FimAtualizacaoDados destroys the very object that is calling it.
    atualizacao_->OnTerminate = [this](foundation::TInicioThread&) {
        QMetaObject::invokeMethod(
            this, [this] { FimAtualizacaoDados(); }, Qt::QueuedConnection);
    };
    // Started last, when the window and both callbacks are in place.
    atualizacao_->Start();
}

void TConfigView::FimAtualizacaoDados() {
    // Releasing the object makes a new reload possible. The loading display is then taken down
    // before the message, which would otherwise appear over it.
    atualizacao_.reset();
    if (foundation::ui::PrincipalView) foundation::ui::PrincipalView->MostraCarregando(false, false);
    Kovr->Sucesso("Tabelas de apoio atualizadas!");
}

void TConfigView::btnFecharClick() { foundation::ui::PrincipalView->VoltaInicio(); }

}  // namespace workflow::ui
