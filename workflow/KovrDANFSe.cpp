#include "workflow/KovrDANFSe.h"

#include "danfse/FscNFSeXDANFSeRL.h"
#include "nfse_component/FscNFSeX.h"

namespace workflow {

std::string ImprimeDANFSePDF(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes) {
    danfse::TFscNFSeXDANFSeRL d;
    NFSe.SetDANFSE(&d);
    struct Desliga {
        nfse_component::TFscNFSeX& n;
        ~Desliga() { n.SetDANFSE(nullptr); }  // the report goes before the component
    } desliga{NFSe};
    d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
    d.MostraPreview = false;
    d.MostraStatus = false;
    d.Cancelada = Opcoes.Cancelada;
    d.Sistema = Opcoes.Sistema;
    d.SetPathPDF(Opcoes.PathPDF);
    NFSe.NotasFiscais().ImprimirPDF();
    return d.ArquivoPDF();
}

}  // namespace workflow
