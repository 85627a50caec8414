// Until the DANFSe report is part of the build, a PDF cannot be made: the call says so,
// and GerarPDF reports it as its failure message.
#include "workflow/KovrDANFSe.h"

#include "platform/Exceptions.h"

namespace workflow {

std::string ImprimeDANFSePDF(nfse_component::TFscNFSeX&, const TOpcoesDANFSe&) {
    throw platform::EFscException("o DANFSe ainda não está disponível nesta versão do programa.");
}

}  // namespace workflow
