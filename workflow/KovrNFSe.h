#pragma once
// The NFS-e tool object: the only place where the application touches the NFS-e
// component. Every operation builds its own component, configures it from the company
// settings, runs one component operation, turns the response into a TRetornoNFSe and
// frees the component. No state is kept between calls.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrCore.h"
#include "platform/Money.h"

namespace nfse_component {
class TFscNFSeX;
class TNFSeWebserviceResponse;
}  // namespace nfse_component

namespace workflow {

using foundation::ICliente;
using foundation::INFSe;
using foundation::TRetornoNFSe;

class TNFSeTools : public foundation::INFSeTools {
  public:
    std::string NormalizaChave(const std::string& Chave) override;
    std::string MontaIdDPS(int Serie, int Numero) override;
    std::string Validar(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                        const std::string& Servico) override;
    bool TransmitirDPS(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                       const std::string& Servico, TRetornoNFSe& Retorno) override;
    bool AssinaSemEspera() override;
    bool TransmitirReservada(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                             const std::string& Servico, foundation::IReservaDPS& Reserva,
                             TRetornoNFSe& Retorno) override;
    bool ConsultarPorIdDPS(const std::string& IdDPS, TRetornoNFSe& Retorno) override;
    bool ConsultarPorChave(const std::string& Chave, TRetornoNFSe& Retorno) override;
    bool ConsultarCancelamento(const std::string& Chave, TRetornoNFSe& Retorno) override;
    bool CancelarNFSe(const std::string& Chave, int CodigoMotivo, const std::string& Motivo,
                      TRetornoNFSe& Retorno) override;
    bool GerarPDF(const std::string& XmlNFSe, bool Cancelada, const std::string& Pasta, std::string& ArquivoPDF,
                  std::string& Mensagem) override;
    bool VisualizarDANFSe(const std::string& XmlNFSe, bool Cancelada, std::string& Mensagem) override;
    foundation::TConferenciaNFSe ConfereNFSe(const std::string& XmlNFSe, const std::string& Chave,
                                             const INFSe& Nota, std::string& Motivo,
                                             bool ConteudoDaDPS = true) override;
    bool CancelamentoDaSefin(const std::string& XmlEvento, const std::string& Chave, std::string& Motivo) override;
    bool AssinaturaDaSefin(const std::string& XmlNFSe, std::string& Motivo) override;

  private:
    // The transmission of TransmitirDPS, the signed DPS kept on the note by Guarda (which
    // raises when it cannot be kept) before it leaves.
    bool Transmite(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                   const std::string& Servico, TRetornoNFSe& R,
                   const std::function<void(const std::string& Assinada)>& Guarda);
};

// --- The note's own documents ---------------------------------------------------------

// A key of the national form: 50 characters (digits, letters only in an alphanumeric CNPJ)
// whose last is the modulus-11 check digit of the other 49 (each character its code minus
// 48), and whose issuer's document (positions 10 to 23) is Documento (the company's,
// zero-padded to 14 characters).
bool ChaveNacionalDoEmitente(const std::string& Chave, const std::string& Documento);
// The key the event document carries (chNFSe of its request, else the key in the Id of
// infEvento); "" when it is not an event one can read.
std::string ChaveDoEvento(const std::string& XmlEvento);
// The message of a reply that was not for the note: why (Motivo, one reason a line), that
// nothing was stored and that the user should query again.
std::string RespostaDeOutraNota(const std::string& Motivo);
// The message of a reply that could not be read or checked: why, that nothing was stored, that
// the note still waits for the Sefin and that the user should query it.
std::string RespostaNaoConferida(const std::string& Motivo);
// The message of a reply that brought a cancellation of the note whose event is not confirmed
// as the service's own: that the service reported it, why it is not confirmed, that nothing
// was stored and that the user should query again.
std::string CancelamentoNaoConfirmado(const std::string& Motivo);
// The message of an NFS-e the check did not take as the note's: the one of the two above.
std::string RespostaNaoAceita(foundation::TConferenciaNFSe Conferencia, const std::string& Motivo);

// --- Configuration, identifiers and folders -------------------------------------

// Configures a fresh component for the national layout from the company settings.
void ConfiguraNFSe(nfse_component::TFscNFSeX& NFSe);
// The company's document: the cleaned CNPJ, else the cleaned CPF (0-9 and A-Z only).
std::string DocumentoEmitente();
// A configured folder as an absolute folder with a trailing '/': trimmed, Padrao when
// empty, without a leading "./", under the data folder unless it starts with '/'.
std::string CaminhoAbsoluto(const std::string& Configurado, const std::string& Padrao = "XMLs");
// The schemas folder of a setting (default "Schemas").
std::string CaminhoSchemas(const std::string& Configurado);
// The NFS-e schemas folder of the settings: CaminhoSchemas + "NFSe/". The national
// schemas lie in its subfolder "PadraoNacional".
std::string PastaSchemasNFSe();
// The absolute path of the A1 certificate file setting ("" when the setting is blank).
// A bare file name resolves into the data folder, like the default "./cert.pfx".
std::string CaminhoCertificadoA1();

// --- DPS assembly -------------------------------------------------------------------

// Fills the component's note list with the one note of the stored note, its client
// (may be empty: a note without taker) and the service text.
void MontaDPS(nfse_component::TFscNFSeX& NFSe, const std::shared_ptr<INFSe>& Nota,
              const std::shared_ptr<ICliente>& Cliente, const std::string& Servico);
// The characters the service text (the discrimination and the items) takes in the DPS's
// xDescServ, which holds at most kMaximoDescricaoDPS: each line break goes out as two.
inline constexpr std::size_t kMaximoDescricaoDPS = 2000;
std::size_t TamanhoDescricaoNaDPS(const std::string& Servico);

// --- What a transmission refuses ---------------------------------------------------------
// The checks of a note's transmission (TNFSeTools::Validar) about a service and a client,
// which the screens also run when one is saved. Each refusal is one sentence.

// A service whose NBS code (digits) is empty: the national DPS requires it. Servico names the
// service at the start of the sentence ("O serviço \"SUPORTE\""); "" when the code is there.
std::string RecusaNBS(const std::string& Servico, const std::string& NBS);
// What the transmission refuses about the client as the note's taker, in the order it says it.
std::vector<std::string> RecusasDoCliente(const ICliente& Cliente);

// The approximate-tax percentages of a service code in data/ibpt.csv; false (all 0)
// when the code has fewer than four digits, the file is missing or no row matches.
bool BuscaIBPT(const std::string& CodigoServico, platform::Currency& Federal, platform::Currency& Estadual,
               platform::Currency& Municipal);

// --- Responses ------------------------------------------------------------------------

// One line per error (code - description (complement)), then one per alert
// ("Alerta: " code - description), joined by CR, trimmed.
std::string MensagemRetorno(const nfse_component::TNFSeWebserviceResponse& Resposta);
// The answer's messages into the tools' result: its text (MensagemRetorno) and its error codes.
void LeMensagens(const nfse_component::TNFSeWebserviceResponse& Resposta, foundation::TRetornoNFSe& Retorno);
// An error list holding X999, X201 or X203: the request may have reached the API.
bool ErroComunicacao(const nfse_component::TNFSeWebserviceResponse& Resposta);
// The operation refused the request on this machine (its preparation, signature or
// schema check; the framework's X codes other than X999, X201 and X203): nothing was sent.
bool RecusaLocal(const nfse_component::TNFSeWebserviceResponse& Resposta);
// The text between the first <Tag> and the following </Tag> ("" when either is missing).
std::string LerTag(const std::string& Xml, const std::string& Tag);

// The creator registered with the foundation.
std::shared_ptr<foundation::INFSeTools> NovoNFSeTools();

}  // namespace workflow
