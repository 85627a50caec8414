/*
 * Turns notes into printed pages, a preview or PDF files. Each print operation first runs
 * PrepararClasse, which fills the provider data and picks the form class, then builds one form per
 * note. Printing chains the forms into a single job and lays it out once, so the preview, the
 * printer and the preview's save button share the same pages. PDF output instead handles the notes
 * one by one, and files are written under a temporary name before taking the final one.
 */
#include "danfse/FscNFSeXDANFSeRL.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QToolBar>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <ostream>
#include <system_error>

#include "danfse/FscDFeReportFortes.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace danfse {

namespace fs = std::filesystem;
using nfse_model::TNFSe;

TfrlXDANFSeRL::TfrlXDANFSeRL() {
    RLNFSe.LarguraPagina = kLarguraA4;
    RLNFSe.AlturaPagina = kAlturaA4;
    RLNFSe.Info.Criador = CriadorPDF();
    // Every form prints exactly one record.
    RLNFSe.NeedData = [this]() {
        const bool r = umRegistro_;
        umRegistro_ = false;
        return r;
    };
}

TfrlXDANFSeRL::~TfrlXDANFSeRL() = default;

// Null until CriarForm has set FDANFSe, and also when the report has no linked component.
nfse_component::TFscNFSeX* TfrlXDANFSeRL::ObterFscNFSe() const { return FDANFSe ? FDANFSe->FscNFSe() : nullptr; }

TFscNFSeXDANFSeRL::TFscNFSeXDANFSeRL() = default;
TFscNFSeXDANFSeRL::~TFscNFSeXDANFSeRL() = default;

// Runs once per operation, before any form exists. PreencherDadosPrestador reads note 0, so the
// component's list must hold a note even when the caller passes its own. Provedor is refreshed
// from the configuration before the form class is chosen, and without a provider the line break
// text is empty.
TClasseFormDANFSe TFscNFSeXDANFSeRL::PrepararClasse() {
    PreencherDadosPrestador();
    auto& c = ExigirComponente();
    Provedor = c.Configuracoes().Geral().Provedor;
    TClasseFormDANFSe classe = ClasseFormDANFSe();
    classe.DefinirQuebradeLinha(c.Provider() ? c.Provider()->ConfigGeral().QuebradeLinha : std::string());
    return classe;
}

// A given note stands alone; null means the component's whole list. The pointers are not owned, so
// the list must not change while they are in use.
std::vector<TNFSe*> TFscNFSeXDANFSeRL::Notas(TNFSe* nota) {
    std::vector<TNFSe*> r;
    if (nota) {
        r.push_back(nota);
        return r;
    }
    for (auto& n : ExigirComponente().NotasFiscais()) r.push_back(&n->NFSe);
    return r;
}

std::unique_ptr<TfrlXDANFSeRL> TFscNFSeXDANFSeRL::CriarForm(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse,
                                                            TNFSe& nota) {
    auto form = classe.Criar();
    // Note and settings must be in place before Montar, which builds the form. The form keeps bare
    // pointers to both, so they have to outlive it.
    form->FNFSe = &nota;
    form->FDANFSe = &danfse;
    form->Montar();
    return form;
}

namespace {

QString Qs(const std::string& s) { return QString::fromStdString(s); }

void InfoDocumento(TRLReport& r, const TNFSe& nota) {
    r.Info.Titulo = Qs("NFSe - " + nota.Numero);
    r.Info.PalavrasChave =
        Qs("Número:" + nota.Numero + "; Data de emissão: " + platform::FormatDateBr(nota.DataEmissao) +
           "; Tomador: " + nota.Tomador.RazaoSocial + "; CNPJ: " + nota.Tomador.Identificacao.CNPJCPF +
           "; Valor total: " + platform::FormatFloatBr(nota.Servico.Valores.ValorServicos));
}

// Letters, digits, '.', '_' and '-' survive; anything else becomes '_'.
std::string NomeSeguro(const std::string& s) {
    // Works byte by byte, so an accented letter in UTF-8 becomes two underscores. Leading dots are
    // then dropped, which rules out hidden files and "..": "../a b" first gives ".._a_b", then
    // "_a_b". The result may be empty.
    std::string r;
    for (unsigned char ch : s) {
        const bool ok = (ch >= '0' && ch <= '9') || (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || ch == '.' ||
                        ch == '_' || ch == '-';
        r += ok ? static_cast<char>(ch) : '_';
    }
    while (!r.empty() && r.front() == '.') r.erase(0, 1);
    return r;
}

// The pages written as a PDF to a temporary file beside the target, then renamed into
// place: a failure never leaves a truncated PDF under the final name.
void GravarPDF(const std::vector<TRLPagina>& paginas, const TRLInfoDocumento& info, const fs::path& destino) {
    static std::atomic<unsigned> contador{0};
    // The temporary file sits in the target's own folder because a rename cannot cross file
    // systems. Process id and counter keep simultaneous saves apart: "nota.pdf" may become
    // ".nota.pdf.4242-1.tmp".
    const fs::path temp =
        destino.parent_path() / ("." + destino.filename().string() + "." + std::to_string(::getpid()) + "-" +
                                 std::to_string(++contador) + ".tmp");
    try {
        {
            QFile f(QString::fromStdString(temp.string()));
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw platform::EFscException("Erro ao gerar PDF. Não foi possível gravar " + destino.string() + ": " +
                                              f.errorString().toStdString());
            TRLReport::SalvarPDF(paginas, info, f);
            // Buffered data may fail only when it reaches the disk, for example when it is full,
            // so the flush is checked before the file can take its final name.
            if (!f.flush() || f.error() != QFileDevice::NoError)
                throw platform::EFscException("Erro ao gerar PDF. Não foi possível gravar " + destino.string() + ": " +
                                              f.errorString().toStdString());
            f.close();
        }
        // The block above has closed the file by now. An existing file under the final name is
        // replaced in one step.
        fs::rename(temp, destino);
    } catch (...) {
        // The error code overload keeps a failed removal from replacing the exception that is
        // being passed on.
        std::error_code ec;
        fs::remove(temp, ec);
        throw;
    }
}

}  // namespace

std::string TFscNFSeXDANFSeRL::NomeArquivoNota(TNFSe& nota) {
    std::string id = NomeSeguro(ExigirComponente().GerarIdNota(&nota));
    // An id left empty by the clean-up would give a file called just "-nfse.pdf".
    if (id.empty()) id = "NFSe";
    return id + "-nfse.pdf";
}

void TFscNFSeXDANFSeRL::ImprimirDANFSe(TNFSe* nota) {
    const TClasseFormDANFSe classe = PrepararClasse();
    // Has to come before the forms are built in Imprimir. With a null note, Tomador stays as it
    // was set.
    if (nota) PreencherDadosTomador(*nota);
    Imprimir(classe, *this, Notas(nota));
}

void TFscNFSeXDANFSeRL::ImprimirDANFSePDF(TNFSe* nota) {
    const TClasseFormDANFSe classe = PrepararClasse();
    for (TNFSe* n : Notas(nota)) {
        PreencherDadosTomador(*n);
        // A configured document name wins; otherwise the name comes from the note's own id.
        const std::string nome = NomeDocumento().empty() ? NomeArquivoNota(*n) : NomeDocumento();
        GuardarArquivoPDF(GetPathPDF() + nome);
        SalvarPDF(classe, *this, *n, ArquivoPDF());
    }
}

// Same steps as the file version, but no folder or file name is involved and ArquivoPDF keeps its
// value.
void TFscNFSeXDANFSeRL::ImprimirDANFSePDF(std::ostream& destino, TNFSe* nota) {
    const TClasseFormDANFSe classe = PrepararClasse();
    for (TNFSe* n : Notas(nota)) {
        PreencherDadosTomador(*n);
        SalvarPDF(classe, *this, *n, destino);
    }
}

void TFscNFSeXDANFSeRL::Imprimir(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse,
                                 const std::vector<TNFSe*>& notas) {
    if (notas.empty()) return;
    // Owns the forms for the whole job. The reports are linked by plain pointers, which stay valid
    // as the vector grows because only the unique_ptrs move, not the forms.
    std::vector<std::unique_ptr<TfrlXDANFSeRL>> forms;
    for (TNFSe* n : notas) {
        forms.push_back(CriarForm(classe, danfse, *n));
        InfoDocumento(forms.back()->RLNFSe, *n);
        // Page numbers start again with each note, although the notes share one job.
        forms.back()->RLNFSe.ReiniciarNumeroPagina = true;
        if (forms.size() > 1) forms[forms.size() - 2]->RLNFSe.ProximoRelatorio = &forms.back()->RLNFSe;
    }
    TRLReport& primeiro = forms.front()->RLNFSe;
    QPrinter impressora(QPrinter::HighResolution);
    impressora.setPageSize(QPageSize(QPageSize::A4));
    impressora.setPageOrientation(QPageLayout::Portrait);
    TDFeReportFortes::ConfigurarRelatorio(primeiro, danfse, &impressora);
    // The hook runs after the settings have been applied, so what it changes on the printer
    // prevails.
    if (danfse.AoPrepararImpressora) danfse.AoPrepararImpressora(impressora);
    // Laid out once, from the first report. The forms give their single record only once, so later
    // output must reuse these pages and not prepare them again.
    const auto paginas = primeiro.Preparar();
    impressora.setDocName(primeiro.Titulo);
    if (danfse.MostraPreview) {
        // Qt widgets cannot be created without a QApplication; a service running on a plain
        // QCoreApplication gets an exception here instead of an abort.
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw platform::EFscException("A visualização do DANFSe precisa da aplicação com janelas (QApplication).");
        QPrintPreviewDialog dialogo(&impressora);
        dialogo.setWindowTitle("DANFSe");
        // Called for each repaint and also when the user prints from the preview. Holding the
        // pages by reference works because exec() below does not return while the dialog is open.
        QObject::connect(&dialogo, &QPrintPreviewDialog::paintRequested,
                         [&paginas](QPrinter* p) { TRLReport::Imprimir(paginas, *p); });
        // Saving from the preview writes the job as a PDF with the last note's information.
        if (auto* barra = dialogo.findChild<QToolBar*>()) {
            // The preview's own print button (it opens the system's print dialog), named in
            // Portuguese whatever translation Qt found.
            const QString imprimir = QCoreApplication::translate("QPrintPreviewDialog", "Print");
            for (QAction* a : barra->actions()) {
                // Both the translated and the English caption are accepted, since the button's
                // text depends on the translation Qt has loaded.
                if (a->text() != imprimir && a->text() != QLatin1String("Print")) continue;
                a->setObjectName("acaoImprimir");
                a->setText("Imprimir");
                a->setToolTip("Imprimir (escolher a impressora)");
            }
            QAction* salvar = barra->addAction("Salvar PDF");
            salvar->setObjectName("acaoSalvarPDF");
            const TRLInfoDocumento info = forms.back()->RLNFSe.Info;
            const std::string sugestao = danfse.GetPathPDF() + danfse.NomeArquivoNota(*notas.back());
            // The information and the suggested name are captured by value: they belong to this
            // block, which ends before exec() starts, so references would dangle by the time the
            // button is clicked. The report, the dialog and the pages outlive exec().
            QObject::connect(salvar, &QAction::triggered, &dialogo, [&danfse, &dialogo, &paginas, info, sugestao] {
                const std::string arquivo =
                    danfse.EscolherArquivoPDF
                        ? danfse.EscolherArquivoPDF(sugestao)
                        : QFileDialog::getSaveFileName(&dialogo, "Salvar PDF", QString::fromStdString(sugestao),
                                                       "Documento PDF (*.pdf)")
                              .toStdString();
                // Cancelling the file dialog gives an empty name, which is a normal way out and
                // not an error.
                if (platform::Trim(arquivo).empty()) return;
                // Exceptions must not travel through Qt's event loop, so a failed save becomes a
                // warning and the preview stays open. ArquivoPDF changes only after the file is in
                // place.
                try {
                    const std::string destino = TDFeReportFortes::DefinirArquivoPDF(danfse, arquivo);
                    GravarPDF(paginas, info, destino);
                    danfse.GuardarArquivoPDF(destino);
                } catch (const std::exception& e) {
                    QMessageBox::warning(&dialogo, "Aviso:", QString::fromStdString(e.what()));
                }
            });
        }
        dialogo.exec();
        // Any printing was done from inside the preview; going on would print the job again.
        return;
    }
    // ConfigurarRelatorio sets this only when the preview is off. Rejecting the dialog ends the
    // job quietly, with nothing printed.
    if (primeiro.DialogoImpressao) {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
            throw platform::EFscException("O diálogo de impressão precisa da aplicação com janelas (QApplication).");
        QPrintDialog dialogo(&impressora);
        if (dialogo.exec() != QDialog::Accepted) return;
    }
    TRLReport::Imprimir(paginas, impressora);
}

void TFscNFSeXDANFSeRL::SalvarPDF(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse, TNFSe& nota,
                                  const std::string& arquivo) {
    auto form = CriarForm(classe, danfse, nota);
    // No printer is passed, so only the progress and dialog flags are set; copies and duplex mean
    // nothing for a PDF.
    TDFeReportFortes::ConfigurarRelatorio(form->RLNFSe, danfse);
    // Comes before the pages are laid out, so a missing name or a folder that cannot be created
    // fails early.
    const fs::path destino = TDFeReportFortes::DefinirArquivoPDF(danfse, arquivo);
    InfoDocumento(form->RLNFSe, nota);
    GravarPDF(form->RLNFSe.Preparar(), form->RLNFSe.Info, destino);
}

void TFscNFSeXDANFSeRL::SalvarPDF(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse, TNFSe& nota,
                                  std::ostream& destino) {
    auto form = CriarForm(classe, danfse, nota);
    TDFeReportFortes::ConfigurarRelatorio(form->RLNFSe, danfse);
    InfoDocumento(form->RLNFSe, nota);
    // The PDF is built in memory because the report writes to a Qt device, not to a std::ostream.
    // If the layout fails, nothing of this note has reached the stream.
    QByteArray bytes;
    {
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        form->RLNFSe.SalvarPDF(buffer);
    }
    destino.write(bytes.constData(), bytes.size());
    // Catches a write that failed and also a stream that was already in a failed state; the
    // exception stops the caller's loop, so later notes are not written.
    if (!destino) throw platform::EFscException("Erro ao gerar PDF. Não foi possível gravar no fluxo de saída.");
}

}  // namespace danfse
