/*
 * Keeps the PDF target as two parts, folder and file name, and turns quantities, unit values and
 * rates into text. Both setters accept a full path and split it, so setting the name can change
 * the folder and setting the folder can change the name. Defaults and the optional subfolder are
 * worked out only when GetPathPDF is read, not when a value is stored. Number formatting picks
 * between the mask texts and a mask built from the clamped digit counts.
 */
#include "danfse/FscDFeReport.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace danfse {

namespace fs = std::filesystem;

namespace {

// Clamps to 0..maximo: with a limit of 4, 7 becomes 4 and -1 becomes 0.
int Limitar(int v, int maximo) { return v > maximo ? maximo : (v <= 0 ? 0 : v); }

// 2 gives ",0.00"; 0 gives ",0", without a decimal part.
std::string Mascara(int casas) { return casas > 0 ? ",0." + std::string(static_cast<std::size_t>(casas), '0') : ",0"; }

// Folder and file of a path written with '/' or '\'.
std::pair<std::string, std::string> Separar(const std::string& caminho) {
    const auto pos = caminho.find_last_of("/\\");
    if (pos == std::string::npos) return {std::string(), caminho};
    return {caminho.substr(0, pos + 1), caminho.substr(pos + 1)};
}

std::string PastaPrograma() { return platform::PathWithDelim(fs::current_path().string()); }

}  // namespace

void TCasasDecimais::SetqCom(int v) { qCom_ = Limitar(v, 4); }
void TCasasDecimais::SetvUnCom(int v) { vUnCom_ = Limitar(v, 10); }
void TCasasDecimais::SetAliquota(int v) { aliquota_ = Limitar(v, 4); }

const char* TFscDFeReport::SistemaPadrao() { return "Fsc - Componente NFS-e de código aberto"; }

TFscDFeReport::TFscDFeReport() : Sistema(SistemaPadrao()) {}

void TFscDFeReport::SetNomeDocumento(std::string valor) {
    if (valor == nomeDocumento_) return;
    valor = platform::Trim(valor);
    auto [pasta, nome] = Separar(valor);
    // "/tmp/out/nota" stores "/tmp/out/" here and "nota.pdf" below; a bare name leaves the stored
    // folder as it was.
    if (!pasta.empty()) pathPDF_ = platform::PathWithDelim(pasta);
    if (!nome.empty() && fs::path(nome).extension().empty()) nome += ".pdf";
    nomeDocumento_ = nome;
}

void TFscDFeReport::SetPathPDF(std::string valor) {
    if (valor == pathPDF_) return;
    valor = platform::Trim(valor);
    auto [pasta, nome] = Separar(valor);
    // An extension on the last part marks it as a file: "/tmp/a.pdf" keeps "/tmp/" and passes
    // "a.pdf" on. With a trailing delimiter the last part is empty, so the whole text is the
    // folder.
    if (!nome.empty() && !fs::path(nome).extension().empty()) {
        SetNomeDocumento(nome);
    } else {
        pasta = valor;  // a folder without extension, delimiter or not
    }
    pathPDF_ = pasta.empty() ? std::string() : platform::PathWithDelim(pasta);
}

std::string TFscDFeReport::GetPathPDF() {
    std::string p = platform::Trim(pathPDF_);
    if (p.empty()) p = PastaPrograma() + "pdf/";
    // The virtual call lets a derived class add subfolders; the delimiter is put back afterwards
    // because callers append the file name directly.
    if (UsaSeparadorPathPDF) p = platform::PathWithDelim(AplicarSeparadorPathPDF(p));
    return p;
}

std::string TFscDFeReport::AplicarSeparadorPathPDF(const std::string& pasta) { return pasta; }

std::string TFscDFeReport::FormatarQCom(bool sempreComCasas, double valor) {
    double inteira = 0;
    const double frac = std::modf(valor, &inteira);
    // A whole quantity such as 3 skips the fixed decimals unless sempreComCasas asks for them; 2.5
    // goes on to the mask or the digit count.
    if (!(frac > 0) && !sempreComCasas) return platform::FloatToStrG(valor, ',');
    if (CasasDecimais.Formato == TDetFormato::tdetMascara)
        return platform::FormatFloatBr(valor, CasasDecimais.MaskqCom);
    return platform::FormatFloatBr(valor, Mascara(CasasDecimais.qCom()));
}

std::string TFscDFeReport::FormatarVUnCom(double valor) {
    if (CasasDecimais.Formato == TDetFormato::tdetMascara)
        return platform::FormatFloatBr(valor, CasasDecimais.MaskvUnCom);
    return platform::FormatFloatBr(valor, Mascara(CasasDecimais.vUnCom()));
}

std::string TFscDFeReport::FormatarAliquota(double valor) {
    if (CasasDecimais.Formato == TDetFormato::tdetMascara)
        return platform::FormatFloatBr(valor, CasasDecimais.MaskAliquota);
    return platform::FormatFloatBr(valor, Mascara(CasasDecimais.Aliquota()));
}

}  // namespace danfse
