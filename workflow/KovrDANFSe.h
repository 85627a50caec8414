#pragma once
// The one call through which the NFS-e tool object has the DANFSe printed: every note
// of the component's list (loaded from its NFS-e XML) to a PDF file in a folder, through
// the DANFSe component in the national layout. Needs the application object (Qt).
#include <string>

namespace nfse_component {
class TFscNFSeX;
}

namespace workflow {

struct TOpcoesDANFSe {
    bool Cancelada = false;  // the form shows the note as cancelled
    std::string Sistema;     // the software credit printed on the form
    std::string PathPDF;     // the folder of the PDF (exists, no trailing '/')
};

// Prints the notes of the component to a PDF in the national DANFSe layout, without
// preview or status window, and answers the PDF's path. Raises when the report fails.
std::string ImprimeDANFSePDF(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes);
// Shows the notes of the component in the DANFSe preview window (print and "Salvar PDF",
// suggested in PathPDF) and returns once it was closed. Raises when the report fails.
void VisualizaDANFSe(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes);

}  // namespace workflow
