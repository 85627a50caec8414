// The DANFSe component the application creates: it chooses the report form, builds one
// form per note and either previews or prints the forms as one chained job, or writes
// one PDF per note to a file or to a stream. TfrlXDANFSeRL is the base form (the band
// report of one note and its PDF information) from which the national form derives.
//
// What the workflow calls (one component per job, linked to a configured TFscNFSeX whose
// note list holds the notes):
//     danfse::TFscNFSeXDANFSeRL d;
//     nfse.SetDANFSE(&d);                          // or d.SetFscNFSe(&nfse)
//     d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
//     d.MostraPreview = false; d.MostraStatus = false; d.Cancelada = ...; d.Sistema = ...;
//     d.SetPathPDF(pasta);
//     nfse.NotasFiscais().ImprimirPDF();           // one <key>-nfse.pdf per note
//     d.ArquivoPDF();                               // the last file written
// d.ImprimirDANFSe(nullptr) previews (MostraPreview) or prints every note as one job;
// d.ImprimirDANFSePDF(stream, nota) writes the PDF bytes to a std::ostream.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "danfse/FscNFSeXDANFSeClass.h"
#include "danfse/FscRLReport.h"

class QPrinter;

namespace danfse {

class TFscNFSeXDANFSeRL;

class TfrlXDANFSeRL {
  public:
    TfrlXDANFSeRL();
    virtual ~TfrlXDANFSeRL();
    TfrlXDANFSeRL(const TfrlXDANFSeRL&) = delete;
    TfrlXDANFSeRL& operator=(const TfrlXDANFSeRL&) = delete;

    TRLReport RLNFSe;
    // The PDF filter's design values.
    static const char* CriadorPDF() { return "Fsc (Componente NFS-e)"; }

    nfse_model::TNFSe* FNFSe = nullptr;
    TFscNFSeXDANFSeRL* FDANFSe = nullptr;
    nfse_component::TFscNFSeX* ObterFscNFSe() const;

    // Builds the bands once the note and the component are set (the national form).
    virtual void Montar() {}

  protected:
    bool umRegistro_ = true;
};

// A form class: how to build one form and its class-wide line-break marker.
struct TClasseFormDANFSe {
    std::function<std::unique_ptr<TfrlXDANFSeRL>()> Criar;
    std::function<void(const std::string&)> DefinirQuebradeLinha;
};

// The form class of this program's DANFSe: the national form, the only one, which serves the
// national provider, the national DANFSe type and the national layout family. The form's own
// unit defines it (FscNFSeXDANFSeRLPadraoNacional.cpp), so that this base unit does not
// depend on the form built on it.
TClasseFormDANFSe ClasseFormDANFSe();

class TFscNFSeXDANFSeRL : public TFscNFSeXDANFSeClass {
  public:
    TFscNFSeXDANFSeRL();
    ~TFscNFSeXDANFSeRL() override;

    bool DetalharServico = false;
    int TamanhoLogoHeight = 0;
    int TamanhoLogoWidth = 0;

    // Runs on the printer of a print job before it is used (tests and the application may
    // send it to a file, for instance).
    std::function<void(QPrinter&)> AoPrepararImpressora;
    // Asks where the preview saves its PDF (given the suggested path; "" cancels). Empty:
    // the file dialog.
    std::function<std::string(const std::string& sugestao)> EscolherArquivoPDF;

    void ImprimirDANFSe(nfse_model::TNFSe* nota) override;
    void ImprimirDANFSePDF(nfse_model::TNFSe* nota) override;
    void ImprimirDANFSePDF(std::ostream& destino, nfse_model::TNFSe* nota) override;

    // The name a note's PDF gets: the note's identifier (letters, digits, '.', '_' and
    // '-' only) + "-nfse.pdf".
    std::string NomeArquivoNota(nfse_model::TNFSe& nota);

    // One form per note, chained: previewed or printed as one job.
    static void Imprimir(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse,
                         const std::vector<nfse_model::TNFSe*>& notas);
    // The note's PDF written to a temporary file beside `arquivo` and renamed into place.
    static void SalvarPDF(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse, nfse_model::TNFSe& nota,
                          const std::string& arquivo);
    static void SalvarPDF(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse, nfse_model::TNFSe& nota,
                          std::ostream& destino);

  private:
    TClasseFormDANFSe PrepararClasse();
    std::vector<nfse_model::TNFSe*> Notas(nfse_model::TNFSe* nota);
    static std::unique_ptr<TfrlXDANFSeRL> CriarForm(const TClasseFormDANFSe& classe, TFscNFSeXDANFSeRL& danfse,
                                                    nfse_model::TNFSe& nota);
};

}  // namespace danfse
