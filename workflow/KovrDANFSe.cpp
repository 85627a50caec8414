/*
 * Lends a DANFSe report to the note component for one job: print the notes to a PDF, or show them
 * in a preview. Both public functions go through ComDANFSe, which links the report, sets its
 * options and then runs the caller's lambda. The report is a local there, so no pointer to it may
 * outlive the call.
 */
#include "workflow/KovrDANFSe.h"

#include "danfse/FscNFSeXDANFSeRL.h"
#include "nfse_component/FscNFSeX.h"

namespace workflow {

namespace {

// The national DANFSe component linked to the note component while Trabalho runs.
template <class F>
auto ComDANFSe(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes, bool Preview, F Trabalho) {
    danfse::TFscNFSeXDANFSeRL d;
    NFSe.SetDANFSE(&d);
    struct Desliga {
        nfse_component::TFscNFSeX& n;
        ~Desliga() { n.SetDANFSE(nullptr); }  // the report goes before the component
    } desliga{NFSe};
    d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
    d.MostraPreview = Preview;
    d.MostraStatus = false;
    d.Cancelada = Opcoes.Cancelada;
    d.Sistema = Opcoes.Sistema;
    d.SetPathPDF(Opcoes.PathPDF);
    // The plain auto return type yields the path by value, so it outlives d.
    return Trabalho(d);
}

}  // namespace

std::string ImprimeDANFSePDF(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes) {
    return ComDANFSe(NFSe, Opcoes, false, [&](danfse::TFscNFSeXDANFSeRL& d) {
        NFSe.NotasFiscais().ImprimirPDF();
        return d.ArquivoPDF();
    });
}

void VisualizaDANFSe(nfse_component::TFscNFSeX& NFSe, const TOpcoesDANFSe& Opcoes) {
    ComDANFSe(NFSe, Opcoes, true, [](danfse::TFscNFSeXDANFSeRL& d) { d.ImprimirDANFSe(nullptr); });
}

}  // namespace workflow
