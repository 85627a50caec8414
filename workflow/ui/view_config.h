#pragma once
// The configuration (page 3): the local backup folder and the e-mail account, the issuing
// company, the certificate and the fiscal folders, the accountant, the NFS-e numbering and
// tax regimes. Each tab's "Salvar" writes only that tab's settings.
#include <QCheckBox>
#include <QGroupBox>
#include <QTabWidget>
#include <memory>

#include "foundation/thread_inicio.h"
#include "workflow/ui/view_cadastros_comum.h"
#include "workflow/ui/view_parte.h"

namespace workflow::ui {

class TConfigView : public TParteView {
    Q_OBJECT
  public:
    explicit TConfigView(QWidget* owner);
    ~TConfigView() override;

    void Iniciar() override;

    void btnAtualizarDadosClick();
    void btnSalvarDadosClick();
    void btnTestarEmailClick();
    void ComboBoxSmtpSegurancaChange();
    void btnSalvarEmissorClick();
    void btnSalvarFiscalClick();
    void ComboBoxContabilidadesChange();
    void ComboBoxTipoCertificadoChange();
    void ComboBoxSerialCertificadoWindowsChange();
    void EditSenhaCertificadoExit();
    void CheckBoxAmbienteProducaoClick();
    void btnBuscaCertA1Click();
    void btnBuscaSchemasClick();
    void btnBuscaLocalArquivosFiscaisClick();
    void btnBuscaLocalExportXmlClick();
    void btnBuscaLocalBackupClick();
    void btnFecharClick();
    std::string SerialSelecionado();
    void AtualizaCertificado(bool Avisar);
    void VerificaCNPJCertificado(bool Avisar);

    QLabel* LabelTitulo;
    foundation::ui::TBotao* btnFechar;
    QTabWidget* PageControlConfig;
    // Dados
    QLineEdit* EditPastaBackupLocal;
    foundation::ui::TBotao* btnBuscaLocalBackup;
    QLineEdit* EditSmtpHost;
    QLineEdit* EditSmtpPorta;
    QComboBox* ComboBoxSmtpSeguranca;
    QLineEdit* EditSmtpUsuario;
    QLineEdit* EditSmtpSenha;
    QLabel* LabelSmtpAviso;
    foundation::ui::TBotao* btnTestarEmail;
    foundation::ui::TBotao* btnAtualizarDados;
    foundation::ui::TBotao* btnSalvarDados;
    // Emissor
    QComboBox* ComboBoxRegime;
    foundation::ui::TBotao* btnSalvarEmissor;
    // Fiscal
    QLineEdit* EditCertificadoA1;
    foundation::ui::TBotao* btnBuscaCertA1;
    QLineEdit* EditLocalSchemas;
    foundation::ui::TBotao* btnBuscaSchemas;
    QLineEdit* EditArquivosFiscais;
    foundation::ui::TBotao* btnBuscaLocalArquivosFiscais;
    QLineEdit* EditLocalExportXml;
    foundation::ui::TBotao* btnBuscaLocalExportXml;
    QGroupBox* CheckGroupModelosExportAuto;
    QCheckBox* CheckBoxModeloNFSe;
    QComboBox* ComboBoxTipoCertificado;
    QCheckBox* CheckBoxAmbienteProducao;
    QLineEdit* EditSenhaCertificado;
    QLabel* LabelVencimentoCertificado;
    QLabel* LabelCNPJCertificado;
    QLabel* LabelRazaoCertificado;
    QComboBox* ComboBoxSerialCertificadoWindows;
    QComboBox* ComboBoxContabilidades;
    QLineEdit* EditEmailContabilidade;
    foundation::ui::TBotao* btnSalvarFiscal;
    // NFS-e
    QLineEdit* EditNFSeSerie;
    QLineEdit* EditNFSeNumero;
    QComboBox* ComboBoxNFSeApuracao;
    QComboBox* ComboBoxNFSeRegEsp;
    QLineEdit* EditNFSePercTribSN;
    QLabel* LabelNFSeAviso;
    foundation::ui::TBotao* btnSalvarNFSe;

  protected:
    void AposCNPJ() override { VerificaCNPJCertificado(true); }
    void AposConsultaCNPJ(const foundation::TDadosEmpresa& Dados) override;

  private:
    void MontaDados(QWidget* p);
    void MontaEmissor(QWidget* p);
    void MontaFiscal(QWidget* p);
    void MontaNFSe(QWidget* p);
    void CarregaEmissor();
    void CarregaEmail();
    bool SalvaEmail();
    void CarregaFiscal();
    bool SalvaFiscal();
    void AlternaTipoCertificado();
    void FimAtualizacaoDados();
    // The company's documents and municipality as the tax authority takes them: the first
    // field that is not, named in the message (empty when all are).
    std::string CampoInvalidoEmissor(QWidget*& Campo);
    void AvisaCertificadoVencido();
    std::string CNPJCertificado;
    // The expiry of the certificate last read (0 when none was read).
    platform::TDateTime VencimentoCertificado = 0;
    bool AvisouCNPJ = false;
    int NumeroCarregado = 0;
    // The certificate reading last warned about (type, file, serial, password digest), so
    // that an unreadable certificate is reported once per change.
    std::string leituraAvisada_;
    bool carregando_ = false;
    std::unique_ptr<foundation::TInicioThread> atualizacao_;
};

}  // namespace workflow::ui
