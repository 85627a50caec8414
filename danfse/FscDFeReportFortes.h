// Class operations shared by the report forms: configure a report and its printer,
// apply the margins, prepare the PDF file name and load or place a logo.
#pragma once

#include <string>

#include "danfse/FscDFeReport.h"
#include "danfse/FscRLReport.h"

class QPrinter;

namespace danfse {

class TDFeReportFortes {
  public:
    // Progress and print dialog from the settings; with NumCopias > 0 and a printer: the
    // named printer (a failure to select it is ignored), simplex, the copy count.
    static void ConfigurarRelatorio(TRLReport& relatorio, const TFscDFeReport& danfe, QPrinter* impressora = nullptr);
    static void AplicarMargens(TRLReport& relatorio, const TFscDFeReport& danfe);
    // The trimmed file name (in the program folder when it names no folder) with its
    // folder created. Raises "Erro ao gerar PDF. Arquivo não informado" for an empty name
    // and "Erro ao gerar PDF. Diretório: <pasta> não pode ser criado" when the folder
    // cannot be made.
    static std::string DefinirArquivoPDF(const TFscDFeReport& danfe, const std::string& arquivo);
    // Clears the image; loads the logo from a file, or from the text as image data (its
    // bytes, or Base64). False, with the image empty, when there is nothing readable.
    static bool CarregarImagemLogo(TRLImagem& imagem, const std::string& logo);
    static void PosicionarLogo(TRLImagem& imagem, const TExpandeLogoMarcaConfig& config);
};

}  // namespace danfse
