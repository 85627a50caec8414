#pragma once
// The controller of the note screens: every user operation on a stored note (save,
// delete, clone, transmit with the DPS-number reservation, query, cancel, print, export,
// import, e-mail) and the monthly send of the XML files to the accountant. It checks the
// note's state, asks the user what it needs through the dialog layer, drives the NFS-e
// tool object, stores the outcome through the NFS-e model and tells the user what
// happened. Each operation loads the note afresh; nothing is kept between operations but
// the action, the ID and the entity of the fluent set-up.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceData.h"
#include "foundation/KovrTypes.h"

namespace workflow {

class TNFSeController : public foundation::INFSeController {
  public:
    void AbrirLista() override;
    void AbrirCadastro() override;
    foundation::INFSeController& acao(foundation::TAcao Acao) override;
    foundation::INFSeController& id(int ID) override;
    foundation::INFSeController& entidade(std::shared_ptr<foundation::INFSe> NFSe) override;
    foundation::INFSeController& aoGravar(std::function<void()> Mostra) override;
    bool SalvarNovo(int& NovoID) override;
    bool Salvar() override;
    bool Excluir(int ID) override;
    bool Clonar(int ID, int& NovoID) override;
    bool Transmitir(int ID) override;
    bool ConsultarNFSe(int ID) override;
    bool Cancelar(int ID) override;
    bool Imprimir(int ID) override;
    bool Exportar(int ID) override;
    bool Importar() override;
    bool EnviarEmail(int ID) override;
    bool EnviarContabilidadeManual(foundation::TDateTime Inicio, foundation::TDateTime Fim) override;
    void EnviarContabilidadeAutomatico() override;

    // The month's package (Mes: any day of the month) sent by e-mail or, when too big and
    // the user agrees, saved to a folder; logged. False with the reason in Mensagem.
    bool EnviarContabilidade(bool Automatico, std::string& Mensagem, foundation::TDateTime Mes);
    // Writes the note's XML, its cancellation event (when stored) and its DANFSe PDF
    // into Pasta. False (the XML files stay) when the PDF could not be made.
    bool ExportarNota(int ID, const std::string& Pasta, std::string& Mensagem);
    // The copy to the export folder of the settings, right after an authorisation.
    void ExportacaoAutomatica(int ID);
    // A note left in state 1: looks for its DPS at the national API.
    void ConsultarDPS(const foundation::INFSe& NFSe);

  private:
    bool VerificaCliente(const foundation::INFSe& NFSe, std::shared_ptr<foundation::ICliente>& Cliente);

    foundation::TAcao acao_ = foundation::TAcao::Nenhuma;
    int id_ = 0;
    std::shared_ptr<foundation::INFSe> entidade_;
    std::function<void()> aoGravar_;
};

// --- Files ------------------------------------------------------------------------

// A file name made from a key or a number: only A-Z, a-z, 0-9, '.', '_' and '-' are kept
// (a name left empty or made only of dots becomes "_").
std::string NomeSeguro(const std::string& Texto);
// Writes Conteudo to Pasta/Nome through a temporary name in the same folder, renamed into
// place when complete (an existing file of that name is replaced only then). Raises
// EFscException when the file cannot be written; nothing half-written is left.
void GravaArquivoSeguro(const std::string& Pasta, const std::string& Nome, const std::string& Conteudo);
// Copies the file Origem to Pasta/Nome the same way.
void CopiaArquivoSeguro(const std::string& Origem, const std::string& Pasta, const std::string& Nome);

// A fresh private folder (mode 0700) under the user's temporary folder, named Prefixo +
// six random characters; removed with its contents when the object ends.
class TPastaTemporaria {
  public:
    explicit TPastaTemporaria(const std::string& Prefixo);
    ~TPastaTemporaria();
    TPastaTemporaria(const TPastaTemporaria&) = delete;
    TPastaTemporaria& operator=(const TPastaTemporaria&) = delete;
    bool Criada() const { return !pasta_.empty(); }
    // With a trailing '/'; empty when it could not be made.
    const std::string& Pasta() const { return pasta_; }
    // The name tried (for the message of a failure).
    const std::string& Modelo() const { return modelo_; }

  private:
    std::string pasta_, modelo_;
};

// --- The accountant's package ---------------------------------------------------------

// Attachment limit of the accountant's package (25 MB).
constexpr std::uintmax_t LimitePacoteContabilidade = 26214400;

// What one month's package holds once made in a folder.
struct TPacoteContabilidade {
    int Notas = 0;                   // notes in the report
    int SemXml = 0;                  // of which without an XML file
    std::string Relatorio, Arquivo;  // paths of the CSV report and the ZIP ("" when not made)
    std::uintmax_t Tamanho = 0;      // size of the ZIP in bytes
};
// Writes the month's XML files and the report into Pasta and packs them into
// "Xml_NFSe_<yyyymm>.zip" there. Nothing is packed when there are no notes or none has
// its XML. False when the package could not be made.
bool MontaPacoteContabilidade(const std::string& Pasta, foundation::TDateTime Mes, TPacoteContabilidade& Pacote);

// The creator registered with the foundation.
std::shared_ptr<foundation::INFSeController> NovoNFSeController();

}  // namespace workflow
