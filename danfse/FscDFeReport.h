// The settings every document report shares: printer, preview, copies, PDF folder and
// file name, margins, logo, credit lines and the number formats of quantities, unit
// values and rates.
#pragma once

#include <string>

namespace danfse {

enum class TDetFormato { tdetInteger, tdetMascara };

// Number formats: digit counts (kept within their limits) or mask texts.
class TCasasDecimais {
  public:
    TDetFormato Formato = TDetFormato::tdetInteger;
    int qCom() const { return qCom_; }
    void SetqCom(int v);  // 0..4
    int vUnCom() const { return vUnCom_; }
    void SetvUnCom(int v);  // 0..10
    int Aliquota() const { return aliquota_; }
    void SetAliquota(int v);  // 0..4
    std::string MaskqCom = ",0.00";
    std::string MaskvUnCom = ",0.00";
    std::string MaskAliquota = ",0.00";

  private:
    int qCom_ = 2;
    int vUnCom_ = 2;
    int aliquota_ = 2;
};

// Where the logo goes when ExpandeLogoMarca is set.
struct TExpandeLogoMarcaConfig {
    int Altura = 0;
    int Esquerda = 0;
    int Topo = 0;
    int Largura = 0;
    bool Dimensionar = false;
    bool Esticar = true;
};

class TFscDFeReport {
  public:
    TFscDFeReport();
    virtual ~TFscDFeReport() = default;
    TFscDFeReport(const TFscDFeReport&) = delete;
    TFscDFeReport& operator=(const TFscDFeReport&) = delete;

    std::string Impressora;  // printer name; empty = the default printer
    const std::string& NomeDocumento() const { return nomeDocumento_; }
    // Trimmed; a folder part goes to the PDF folder; a name without extension gets ".pdf".
    void SetNomeDocumento(std::string valor);
    int NumCopias() const { return numCopias_; }
    void SetNumCopias(int v) {
        if (v >= 0) numCopias_ = v;
    }
    bool MostraPreview = true;
    bool MostraSetup = false;
    bool MostraStatus = true;
    // The PDF folder with a trailing '/': the stored one, or the program folder + "pdf/";
    // with UsaSeparadorPathPDF composed by AplicarSeparadorPathPDF.
    std::string GetPathPDF();
    // Trimmed; a path with a file extension also sets NomeDocumento to its file name.
    void SetPathPDF(std::string valor);
    // Full path of the last PDF produced.
    const std::string& ArquivoPDF() const { return arquivoPDF_; }
    bool UsaSeparadorPathPDF = false;
    std::string Logo;  // a file name or the image data as text
    std::string Sistema;
    std::string Usuario;
    std::string Site;
    std::string Email;
    double MargemInferior = 8.0;
    double MargemSuperior = 8.0;
    double MargemEsquerda = 6.0;
    double MargemDireita = 5.1;
    bool ExpandeLogoMarca = false;
    TExpandeLogoMarcaConfig ExpandeLogoMarcaConfig;
    TCasasDecimais CasasDecimais;
    bool AlterarEscalaPadrao = false;
    int NovaEscala = 96;

    virtual std::string AplicarSeparadorPathPDF(const std::string& pasta);
    virtual std::string FormatarQCom(bool sempreComCasas, double valor);
    virtual std::string FormatarVUnCom(double valor);
    virtual std::string FormatarAliquota(double valor);

    // The credit line of the open-source component the reports come from.
    static const char* SistemaPadrao();

  protected:
    void GuardarArquivoPDF(std::string caminho) { arquivoPDF_ = std::move(caminho); }

  private:
    std::string nomeDocumento_;
    std::string pathPDF_;
    std::string arquivoPDF_;
    int numCopias_ = 1;
};

}  // namespace danfse
