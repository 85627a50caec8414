#pragma once
// The one place where the program reaches its three process-wide service objects
// (Kovr, Config, FscTools) and creates the objects behind the application's interfaces.
//
// Factories whose classes live in a higher library (the NFS-e tools, the lookup service
// and the controllers of the workflow) are filled through registration points: the
// workflow registers its creators at start-up, tests register fakes. A factory with
// nothing registered raises EFscException rather than return an empty reference.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrTypes.h"

namespace foundation {

class IKovr;    // foundation/KovrTools.h
class IConfig;  // foundation/KovrConfig.h
class IFscTools;
class INFSeTools;
class ICliente;  // foundation/KovrInterfaceData.h
class IServico;
class INFSe;
class IClienteModel;
class IServicoModel;
class INFSeModel;
class INFSeItemModel;
class INFSeImportModel;
class INFSeContabilidadeModel;
class INFContabilidadeModel;
class IClienteController;
class INFSeController;

// Lookup, document validation, certificate and e-mail service (class in the workflow).
class IFscTools {
  public:
    virtual ~IFscTools() = default;
    virtual void ConsultaCNPJ(const std::string& CNPJ, TDadosEmpresa& Dados) = 0;
    virtual void ConsultaCEP(const std::string& CEP, TDadosEmpresa& Dados) = 0;
    virtual void ConsultaCEP(const std::string& Municipio, const std::string& Logradouro, const std::string& UF,
                             const std::string& Bairro, TDadosEmpresa& Dados) = 0;
    virtual bool ValidaDocumento(const std::string& Documento, bool PermiteVazio) = 0;
    virtual bool ValidaIE(const std::string& UF, const std::string& IE) = 0;
    virtual TDadosEmpresa NovoDadosEmpresa() = 0;
    // Tipo 0: PKCS#12 file; otherwise a certificate of the system store chosen by serial number.
    virtual bool LerCertificado(int Tipo, const std::string& ArquivoPFX, const std::string& Senha,
                                const std::string& NumeroSerie, TDadosCert& Dados) = 0;
    virtual void ListaCertificadosWindows(IKovrCombo& Combo) = 0;
    virtual bool EnviaEmail(const std::string& Para, const std::string& Copia, const std::string& Assunto,
                            const std::vector<std::string>& Corpo, const std::vector<std::string>& Anexos,
                            std::string& Mensagem) = 0;
    virtual bool TestaEmail(std::string& Mensagem) = 0;
};

class IReservaDPS;

// The NFS-e tool object (class in the workflow), created fresh for each use.
class INFSeTools {
  public:
    virtual ~INFSeTools() = default;
    virtual std::string NormalizaChave(const std::string& Chave) = 0;
    // The 45-character DPS identifier.
    virtual std::string MontaIdDPS(int Serie, int Numero) = 0;
    // Text of the problems; empty when the note may be sent. Cliente may be empty.
    virtual std::string Validar(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                                const std::string& Servico) = 0;
    virtual bool TransmitirDPS(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                               const std::string& Servico, TRetornoNFSe& Retorno) = 0;
    // Whether the DPS is signed without waiting for anyone (a certificate file, no token's
    // PIN): then its reservation may stay open while it is made and signed.
    virtual bool AssinaSemEspera() = 0;
    // TransmitirDPS of the note of an open reservation (INFSeModel::abreReservaDPS): the signed
    // DPS is kept through Reserva, committed with the reservation, before it leaves.
    virtual bool TransmitirReservada(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                                     const std::string& Servico, IReservaDPS& Reserva, TRetornoNFSe& Retorno) = 0;
    virtual bool ConsultarPorIdDPS(const std::string& IdDPS, TRetornoNFSe& Retorno) = 0;
    virtual bool ConsultarPorChave(const std::string& Chave, TRetornoNFSe& Retorno) = 0;
    virtual bool ConsultarCancelamento(const std::string& Chave, TRetornoNFSe& Retorno) = 0;
    virtual bool CancelarNFSe(const std::string& Chave, int CodigoMotivo, const std::string& Motivo,
                              TRetornoNFSe& Retorno) = 0;
    virtual bool GerarPDF(const std::string& XmlNFSe, bool Cancelada, const std::string& Pasta, std::string& ArquivoPDF,
                          std::string& Mensagem) = 0;
    // Shows the note's DANFSe in the program's preview window (Imprimir opens the system's
    // print dialog, Salvar PDF writes it to a file); returns once the window was closed. False
    // with Mensagem when it could not be shown. The base has no preview.
    virtual bool VisualizarDANFSe(const std::string& XmlNFSe, bool Cancelada, std::string& Mensagem) {
        (void)XmlNFSe;
        (void)Cancelada;
        Mensagem = "A visualização do DANFSe não está disponível.";
        return false;
    }
    // Whether an NFS-e (its XML, and the key it came under; "" for the key of its Id) is the
    // stored note's own: its DPS is the note's, its issuer the company, its key of the national
    // form and the one of its Id, the signature of infNFSe verifies, and its DPS carries the
    // note's taker document, service code, values and competence (TConferenciaNFSe). Motivo:
    // why not; for the note's own, what else differs from the note (the description, the
    // taker's name), "" when nothing does. The base refuses: only the national tools can tell.
    virtual TConferenciaNFSe ConfereNFSe(const std::string& XmlNFSe, const std::string& Chave, const INFSe& Nota,
                                         std::string& Motivo, bool ConteudoDaDPS = true) {
        (void)ConteudoDaDPS;
        (void)XmlNFSe;
        (void)Chave;
        (void)Nota;
        Motivo = "a NFS-e não pôde ser conferida.";
        return TConferenciaNFSe::NaoEDaNota;
    }
    // Whether an event document is the service's own cancellation of the NFS-e of that key:
    // its key, a cancellation type, and the service's signature over infEvento. Motivo: why
    // not. The base refuses: only the national tools can tell.
    virtual bool CancelamentoDaSefin(const std::string& XmlEvento, const std::string& Chave, std::string& Motivo) {
        (void)XmlEvento;
        (void)Chave;
        Motivo = "o evento não pôde ser conferido.";
        return false;
    }
    // Whether the service signed the NFS-e: the signature over infNFSe verifies and its signer
    // chains to the trusted authorities. Motivo: why not. The base refuses: only the national
    // tools can tell.
    virtual bool AssinaturaDaSefin(const std::string& XmlNFSe, std::string& Motivo) {
        (void)XmlNFSe;
        Motivo = "a assinatura não pôde ser conferida.";
        return false;
    }
};

// The controller of the note screens (class in the workflow), created fresh for each use.
// The set-up operations store their argument and return the controller for one chain.
class INFSeController {
  public:
    virtual ~INFSeController() = default;
    virtual void AbrirLista() = 0;
    virtual void AbrirCadastro() = 0;
    virtual INFSeController& acao(TAcao Acao) = 0;  // Incluir or Alterar
    virtual INFSeController& id(int ID) = 0;
    virtual INFSeController& entidade(std::shared_ptr<INFSe> NFSe) = 0;
    // Mostra runs on the caller's thread as soon as an operation has stored the note's new
    // state, before the user is told about it and before its DANFSe is made, so the screen
    // that asked shows the stored state first. A controller that does not call it leaves
    // that to the screen once the operation returned.
    virtual INFSeController& aoGravar(std::function<void()> Mostra) {
        (void)Mostra;
        return *this;
    }
    virtual bool SalvarNovo(int& NovoID) = 0;
    virtual bool Salvar() = 0;
    virtual bool Excluir(int ID) = 0;
    virtual bool Clonar(int ID, int& NovoID) = 0;
    virtual bool Transmitir(int ID) = 0;
    virtual bool ConsultarNFSe(int ID) = 0;
    virtual bool Cancelar(int ID) = 0;
    virtual bool Imprimir(int ID) = 0;
    virtual bool Exportar(int ID) = 0;
    virtual bool Importar() = 0;
    virtual bool EnviarEmail(int ID) = 0;
    virtual bool EnviarContabilidadeManual(TDateTime Inicio, TDateTime Fim) = 0;
    // The previous month's XML files to the accountant, run once after start-up; it decides
    // itself whether anything is due and shows its own messages.
    virtual void EnviarContabilidadeAutomatico() = 0;
};

// The controller of the client screens (class in the workflow), created fresh for each use.
// The set-up operations store their argument and return the controller for one chain.
class IClienteController {
  public:
    virtual ~IClienteController() = default;
    virtual void AbrirLista() = 0;
    virtual void AbrirCadastro() = 0;
    // Incluir or Alterar; Inativar and Reativar go to the client model unchanged.
    virtual IClienteController& acao(TAcao Acao) = 0;
    virtual IClienteController& id(int ID) = 0;
    virtual IClienteController& entidade(std::shared_ptr<ICliente> Cliente) = 0;
    // Whether a successful save of a new or edited client opens the client list (default true).
    virtual IClienteController& reabrirLista(bool Reabrir) = 0;
    virtual bool Salvar() = 0;
    // The client's ID (after Salvar, the saved client's).
    virtual int GetID() = 0;
};

// --- Process-wide globals -------------------------------------------------
// Written only on the main thread, before the first worker starts and after the last
// one ended; workers read them without a lock.
extern std::shared_ptr<IKovr> Kovr;
extern std::shared_ptr<IConfig> Config;
extern std::shared_ptr<IFscTools> FscTools;

// Creators of the globals; calling one again replaces the global's object.
void CriaKovr();      // KovrCore.cpp: a TKovr on the working folder (writes missing runtime files)
void CriaConfig();    // KovrConfig.cpp: a TConfig (reads Config.ini)
void CriaFscTools();  // KovrCore.cpp: through the registered creator
// Releases Kovr, Config and FscTools, in that order (the end of the program).
void LiberaGlobais();

// --- Registration points for classes of higher libraries ---------------------
using TCriaFscTools = std::function<std::shared_ptr<IFscTools>()>;
using TCriaNFSeTools = std::function<std::shared_ptr<INFSeTools>()>;
using TCriaClienteController = std::function<std::shared_ptr<IClienteController>()>;
using TCriaNFSeController = std::function<std::shared_ptr<INFSeController>()>;
// An empty function removes the registration.
void RegistraCriaFscTools(TCriaFscTools cria);
void RegistraCriaNFSeTools(TCriaNFSeTools cria);
void RegistraCriaClienteController(TCriaClienteController cria);
void RegistraCriaNFSeController(TCriaNFSeController cria);
// Whether a creator of the note controller is registered.
bool NFSeControllerRegistrado();

// --- Factories (one fresh object per call, never empty) ----------------------
std::shared_ptr<IClienteModel> CriaClienteModel();                      // model_cliente.cpp
std::shared_ptr<IClienteController> CriaClienteController();            // KovrCore.cpp (registered)
std::shared_ptr<INFSeTools> CriaNFSeTools();                            // KovrCore.cpp (registered)
std::shared_ptr<INFSeModel> CriaNFSeModel();                            // model_nfse.cpp
std::shared_ptr<INFSeItemModel> CriaNFSeItemModel();                    // model_nfse_item.cpp
std::shared_ptr<IServicoModel> CriaServicoModel();                      // model_servico.cpp
std::shared_ptr<INFSeContabilidadeModel> CriaNFSeContabilidadeModel();  // model_nfse_contabilidade.cpp
std::shared_ptr<INFSeImportModel> CriaNFSeImportModel();                // model_nfse_import.cpp
std::shared_ptr<INFSeController> CriaNFSeController();                  // KovrCore.cpp (registered)
std::shared_ptr<INFContabilidadeModel> CriaNFContabilidadeModel();      // model_nf_contabilidade.cpp
std::shared_ptr<ICliente> CriaCliente();                                // dbo_cliente.cpp
std::shared_ptr<IServico> CriaServico();                                // dbo_servico.cpp
std::shared_ptr<INFSe> CriaNFSe();                                      // dbo_nfse.cpp

// SeVerdadeiro when Condicao holds, else SeFalso (both computed by the caller).
int IIf(bool Condicao, int SeVerdadeiro, int SeFalso);
std::string IIf(bool Condicao, const std::string& SeVerdadeiro, const std::string& SeFalso);
// Keeps a string literal from choosing the int overload.
inline std::string IIf(bool Condicao, const char* SeVerdadeiro, const char* SeFalso) {
    return IIf(Condicao, std::string(SeVerdadeiro), std::string(SeFalso));
}

// --- Runtime files written beside the data --------------------------------
// One file the program needs in its data folder; written from the embedded resource of
// the same name (the file name without its extension) when it is missing.
struct TArquivoRuntime {
    const char* Arquivo;  // relative to the data folder
    const char* Resource;
};
// The table, in writing order.
const std::vector<TArquivoRuntime>& ArquivosRuntime();
// Kept for callers that register resources explicitly; the embedded bytes of the table
// are registered before main (kovr_embed), so it has nothing left to do.
void RegistraResourcesRuntime();

}  // namespace foundation
