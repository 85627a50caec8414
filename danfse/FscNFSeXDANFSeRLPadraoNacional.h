// The printed form "DANFSe v2.0" (Documento Auxiliar da NFS-e) of one national NFS-e:
// an A4 portrait page of bands 752 pixels wide. Bands 01 (logos and header) and 02
// (identification, QR code) head every page; 03 to 07 (provider, taker, recipient,
// intermediary, service) follow on the first page; 08 and 09 the detailed items (hidden
// for the national provider); 10 to 16 and the receipt stub close the note.
#pragma once

#include <string>

#include "danfse/FscNFSeXDANFSeRL.h"

namespace danfse {

class TfrlXDANFSeRLPadraoNacional : public TfrlXDANFSeRL {
  public:
    TfrlXDANFSeRLPadraoNacional();

    static TClasseFormDANFSe Classe();
    // The line-break marker shared by the form class; read as a copy taken under the lock it
    // is written with, so that forms printed from several threads never read it half written.
    static void DefinirQuebradeLinha(const std::string& marcador);
    static std::string QuebraLinhaDANFSe();

    void Montar() override;

    // The texts the bands print, also used by the tests.
    static std::string Dinheiro(double valor);         // "R$ 1.234,56"; "-" for 0
    static std::string DinheiroSempre(double valor);   // "R$ 0,00" too
    static std::string Percentual(double valor);       // "5,00%"; "-" for 0
    static std::string Nome(const std::string& nome);  // cut at 65 + "..."
    static std::string LinhaEndereco(const std::string& xLgr, const std::string& nro, const std::string& xCpl,
                                     const std::string& xBairro);  // cut at 77 + "..."

  private:
    void MontarBandas();
    void RLNFSeBeforePrint();
    void rlbBanda01_LogosBeforePrint(TRLBanda& b);
    void rlbBanda02_Ide_NFSeBeforePrint(TRLBanda& b);
    void rlbBanda03_EmitenteBeforePrint(TRLBanda& b);
    void rlbBanda04_TomadorBeforePrint(TRLBanda& b);
    void rlbBanda05_DestinatarioBeforePrint(TRLBanda& b);
    void rlbBanda06_IntermediarioBeforePrint(TRLBanda& b);
    void rlbBanda07_ServicoPrestadoBeforePrint(TRLBanda& b);
    void rlbBanda08_ItensServicoBeforePrint(TRLBanda& b);
    void rlbBanda10_TributacaoMunicipalBeforePrint(TRLBanda& b);
    void rlbBanda11_TributacaoFederalBeforePrint(TRLBanda& b);
    void rlbBanda12_TributacaoFederalIBSCBSBeforePrint(TRLBanda& b);
    void rlbBanda13_ValorTotaNFSeBeforePrint(TRLBanda& b);
    void rlbBanda14_InformacoesComplementaresBeforePrint(TRLBanda& b);
    void rlbBanda16_SistemaBeforePrint(TRLBanda& b, bool& imprimir);
    void rlbCanhotoBeforePrint(TRLBanda& b, bool& imprimir);

    bool detalhar_ = false;
    int itemIndice_ = 0;
};

}  // namespace danfse
