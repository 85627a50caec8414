/*
 * Carries the shared settings over to a report and its printer, and prepares the two outside
 * resources a report needs: the output file's folder and the logo image. The functions keep no
 * state, so they can be called in any order, and each changes only the objects passed to it or the
 * disk. Bad file names and folders raise exceptions, while an unreadable logo is only reported by
 * the return value.
 */
#include "danfse/FscDFeReportFortes.h"

#include <QByteArray>
#include <QPrinter>
#include <QPrinterInfo>

#include <filesystem>
#include <system_error>

#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace danfse {

namespace fs = std::filesystem;

void TDFeReportFortes::ConfigurarRelatorio(TRLReport& relatorio, const TFscDFeReport& danfe, QPrinter* impressora) {
    relatorio.MostrarProgresso = danfe.MostraStatus;
    // The print dialog is asked for only without a preview, since the preview has its own print
    // button.
    relatorio.DialogoImpressao = danfe.MostraSetup && !danfe.MostraPreview;
    // PDF output passes no printer and ends here. Zero copies also leaves the printer's name,
    // duplex mode and copy count untouched.
    if (!impressora || danfe.NumCopias() <= 0) return;
    const QString nome = QString::fromStdString(danfe.Impressora);
    if (!nome.isEmpty() && nome != impressora->printerName()) {
        // An unknown printer leaves the current one.
        if (!QPrinterInfo::printerInfo(nome).isNull()) impressora->setPrinterName(nome);
    }
    if (impressora->duplex() != QPrinter::DuplexNone) impressora->setDuplex(QPrinter::DuplexNone);
    if (impressora->copyCount() != danfe.NumCopias()) impressora->setCopyCount(danfe.NumCopias());
}

void TDFeReportFortes::AplicarMargens(TRLReport& relatorio, const TFscDFeReport& danfe) {
    relatorio.MargemSuperior = danfe.MargemSuperior;
    relatorio.MargemInferior = danfe.MargemInferior;
    relatorio.MargemEsquerda = danfe.MargemEsquerda;
    relatorio.MargemDireita = danfe.MargemDireita;
}

std::string TDFeReportFortes::DefinirArquivoPDF(const TFscDFeReport&, const std::string& arquivo) {
    const std::string nome = platform::Trim(arquivo);
    if (nome.empty()) throw platform::EFscException("Erro ao gerar PDF. Arquivo não informado");
    fs::path p(nome);
    // Only a bare name is joined to the current directory; "out/a.pdf" already has a parent and
    // stays relative.
    if (!p.has_parent_path()) p = fs::current_path() / p;
    const fs::path pasta = p.parent_path();
    std::error_code ec;
    if (!fs::is_directory(pasta, ec)) {
        fs::create_directories(pasta, ec);
        // The error of create_directories is not consulted: what counts is whether the folder
        // exists now, which also accepts one created meanwhile by another process.
        if (!fs::is_directory(pasta))
            throw platform::EFscException("Erro ao gerar PDF. Diretório: " + pasta.string() + " não pode ser criado");
    }
    return p.string();
}

bool TDFeReportFortes::CarregarImagemLogo(TRLImagem& imagem, const std::string& logo) {
    imagem.Imagem = QImage();
    const std::string texto = platform::Trim(logo);
    if (texto.empty()) return false;
    std::error_code ec;
    // Long text or text with a NUL byte is taken as image data, not as a path, and is kept away
    // from the file system. Once the text names an existing file, its content decides: a file that
    // is not an image gives false without trying the text as data.
    if (texto.size() < 4096 && texto.find('\0') == std::string::npos && fs::is_regular_file(fs::path(texto), ec)) {
        if (imagem.Imagem.load(QString::fromStdString(texto))) return true;
        imagem.Imagem = QImage();
        return false;
    }
    // Raw bytes come from the untrimmed logo, because trimming could cut bytes that belong to the
    // image. The Base64 attempt below can use the trimmed text, and stops at the first invalid
    // character instead of decoding garbage.
    const QByteArray bytes(logo.data(), static_cast<qsizetype>(logo.size()));
    if (imagem.Imagem.loadFromData(bytes)) return true;
    const auto base64 = QByteArray::fromBase64Encoding(QByteArray(texto.data(), static_cast<qsizetype>(texto.size())),
                                                       QByteArray::AbortOnBase64DecodingErrors);
    if (base64 && !base64.decoded.isEmpty() && imagem.Imagem.loadFromData(base64.decoded)) return true;
    imagem.Imagem = QImage();
    return false;
}

void TDFeReportFortes::PosicionarLogo(TRLImagem& imagem, const TExpandeLogoMarcaConfig& c) {
    imagem.Escalonar = c.Dimensionar;
    imagem.Esticar = c.Esticar;
    // With the four numbers below 1 the area set by the form stays. One value of 1 or more
    // replaces the whole rectangle, zeros included.
    if (c.Altura >= 1 || c.Esquerda >= 1 || c.Topo >= 1 || c.Largura >= 1)
        imagem.Area = QRectF(c.Esquerda, c.Topo, c.Largura, c.Altura);
}

}  // namespace danfse
