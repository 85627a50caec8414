#pragma once
// Records that the layers of the program pass to each other, the codes they share (the
// main window's pages, the company's tax regime), the progress sink of long tasks and the
// small combo-box abstraction through which the pure code reaches a list control without
// depending on a widget toolkit.
#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KovrSituacao.h"
#include "platform/DateTime.h"

namespace foundation {

using platform::TDateTime;

// The screens of the main window, by the number the window keeps in Pagina. The controllers
// open them through the dialog layer (IKovrDialogos::AbreTela); the window's Qt layer
// registers the screen each one shows.
enum class TPagina : int {
    Nenhuma = 0,            // the logo only
    Clientes = 1,           // client list (TClienteView)
    ClienteCadastro = 2,    // client editor (TClienteCadastroView)
    Configuracao = 3,       // configuration (TConfigView)
    RelatorioEnvioXml = 4,  // report of the XML sent to the accountant (TNFRelatorioEnvioXmlView)
    NFSe = 5,               // NFS-e list, the home screen (TNFSeView)
    NFSeCadastro = 6,       // note editor (TNFSeCadastroView)
    Servicos = 7,           // services (TServicoView)
    Novidades = 8,          // change log (TChangeLogView)
};
inline constexpr int NumeroDaPagina(TPagina p) { return static_cast<int>(p); }

// The company's tax regime, by the code Config.ini keeps under REGIME (IConfig::GetRegime)
// and the configuration screen attaches to its choices. Other codes (0 when never set) are
// no regime.
enum class TRegime : int {
    SimplesNacional = 1,
    SimplesExcessoSublimite = 2,  // Simples Nacional above the sub-limit
    Normal = 3,
    MEI = 4,
};
inline constexpr int CodigoRegime(TRegime r) { return static_cast<int>(r); }
inline constexpr TRegime RegimeDoCodigo(int Codigo) { return static_cast<TRegime>(Codigo); }

// Company or address data found by the CNPJ and postal-code lookups.
struct TDadosEmpresa {
    std::string Razao;
    std::string Fantasia;
    int CEP = 0;  // 0 when unknown
    std::string UF;
    std::string Municipio;
    std::string Logradouro;
    std::string Numero;
    std::string Bairro;
    std::string Complemento;
    std::string Telefone;
    std::string Email;
    TDateTime Abertura = 0;  // 0 when unknown
    // Tax regime code of the company settings (a TRegime, 1 to 4); -1 = none. No lookup fills it.
    int Regime = -1;
};

// Data of a loaded certificate. Valid when CNPJ is not empty.
struct TDadosCert {
    std::string CNPJ;
    std::string RazaoSocial;
    std::string NumeroSerie;
    std::string Certificadora;
    TDateTime Vencimento = 0;
};

// What the service's answer says of the DPS or NFS-e asked about, as the tools judged it.
enum class TVereditoSefin {
    Autorizada,   // the note's own NFS-e, in force
    Cancelada,    // the note's own NFS-e, cancelled
    Recusada,     // refused for good: the DPS did not become an NFS-e (or this machine refused it before sending)
    SemResposta   // nothing certain: the request may have reached the service, the note keeps waiting
};

// The state a note takes from the verdict: 2 Autorizada, 4 Cancelada, 3 Rejeitada, or
// 1 Transmitindo while there is no answer.
constexpr TSituacaoNFSe SituacaoDoVeredito(TVereditoSefin v) {
    switch (v) {
        case TVereditoSefin::Autorizada:
            return TSituacaoNFSe::Autorizada;
        case TVereditoSefin::Cancelada:
            return TSituacaoNFSe::Cancelada;
        case TVereditoSefin::SemResposta:
            return TSituacaoNFSe::Transmitindo;
        case TVereditoSefin::Recusada:
            break;
    }
    return TSituacaoNFSe::Rejeitada;
}

// Result of the transmit, query and cancel operations of the NFS-e tool object.
struct TRetornoNFSe {
    bool Sucesso = false;
    TVereditoSefin Veredito = TVereditoSefin::Recusada;
    std::string Mensagem;
    std::string Chave;
    std::string Numero;
    TDateTime Data = 0;
    std::string Xml;
    std::string XmlEvento;
    // Refused on this machine before anything left it: the service cannot know the DPS.
    bool NaoEnviada = false;
    // The service answered with a cancellation of the note whose event could not be confirmed
    // as the service's own (Mensagem says why): nothing was stored, and a query may bring it.
    bool CancelamentoNaoConfirmado = false;
    // A refusal of a DPS sent again: an earlier request of it may still be at the service, so
    // the note refused keeps the DPS for its next transmission.
    bool MesmaDPS = false;
    // The codes of the answer's errors (the service's, or this machine's X codes), in order.
    std::vector<std::string> Codigos;
    bool TemCodigo(std::string_view Codigo) const {
        return std::find(Codigos.begin(), Codigos.end(), Codigo) != Codigos.end();
    }
};

// What an NFS-e is to a stored note.
enum class TConferenciaNFSe {
    DaNota,           // the note's own: its DPS, issuer, key, signature and content
    OutraNaMesmaDPS,  // a genuine NFS-e of the note's DPS identifier whose content is not the note's
    NaoEDaNota,       // not for this note (another DPS, another issuer, a broken key or signature)
    NaoConferida      // it could not be read or judged: it says nothing of the note
};

// Result of one XML import.
struct TRetornoImportNFSe {
    bool Sucesso = false;
    // True only when the file was refused because its provider is another company.
    bool OutraEmpresa = false;
    // The provider's CNPJ/CPF in the file matched the company.
    bool DaEmpresa = false;
    // Imported, but what it brought could not be confirmed (Mensagem says why): a warning,
    // not a plain success.
    bool Aviso = false;
    std::string Mensagem;
};

// Resets to: not successful, refused, every text empty, date 0.
void LimpaRetornoNFSe(TRetornoNFSe& retorno);
// Empties the four texts and sets the expiry to 0.
void LimpaDadosCert(TDadosCert& dados);

// Progress sink of long tasks. A producer may call it from any thread; the
// implementation decides how the report reaches the screen.
class IKovrProgresso {
  public:
    virtual ~IKovrProgresso() = default;
    virtual void Atualiza(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) = 0;
};

// A list control: items with a text and, optionally, an attached integer code, and a
// selected index (-1 = none). foundation/ui adapts a QComboBox to it; tests use a plain one.
class IKovrCombo {
  public:
    virtual ~IKovrCombo() = default;
    virtual int Count() const = 0;
    virtual std::string Texto(int indice) const = 0;
    // The integer attached to the item; empty when none is attached or it is not a number.
    virtual std::optional<int> Codigo(int indice) const = 0;
    virtual int ItemIndex() const = 0;
    virtual void SetItemIndex(int indice) = 0;
    virtual void Limpa() = 0;
    virtual void Adiciona(const std::string& texto, std::optional<int> codigo = std::nullopt) = 0;
};

}  // namespace foundation
