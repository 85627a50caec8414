/*
 * Stands in for the service side of the NFS-e component so that its tests run without a network or
 * the real layout. RegistroProvedor puts ProvedorTeste behind the national provider; once a test
 * sets a municipality code, the component builds it and asks it for a writer, a reader and a
 * client. An issued note goes through GeradorTeste into the request, ClienteTeste hands it to the
 * transport, TransporteTeste answers from its queue, and TratarRetornoEmitir turns the answer into
 * a protocol, an error or a loaded note. The registration is shared by the whole process, so it
 * has to be alive before the municipality is set.
 */
#include "apoio.h"

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "nfse_model/FscXmlDocument.h"
#include "platform/DateTime.h"

namespace teste {

using namespace nfse_component;
using nfse_model::TMetodo;

// The request is recorded before anything can throw, so a test can count attempts that failed as
// well as those that were answered.
void TransporteTeste::Enviar(const TRequisicaoHttp& req, TRespostaHttp& resp) {
    recebidas.push_back(req);
    if (respostas.empty()) throw platform::EFscDFeException("sem resposta preparada");
    // Copied, not referenced: the erase on the next line destroys the front element.
    const Resposta r = respostas.front();
    respostas.erase(respostas.begin());
    // The exception type tells the two failures apart: EFscNFSeNaoEnviado means nothing left,
    // while the general exception leaves open whether the service got the request.
    if (r.falha == Resposta::Falha::naoEnviado) throw EFscNFSeNaoEnviado("Conexão recusada");
    if (r.falha == Resposta::Falha::depoisDoEnvio) throw platform::EFscDFeException("Tempo esgotado");
    resp.Status = r.status;
    resp.Corpo = r.corpo;
}

namespace {

class GeradorTeste : public nfse_model::TNFSeWClass {
  public:
    using TNFSeWClass::TNFSeWClass;
    // Puts the whole document into ConteudoTexto as one piece. Number 15, series 900 and no issue
    // date give <Rps><infDPS Id="DPS15"><nDPS>15</nDPS><serie>900</serie></infDPS></Rps>; a
    // DataEmissao of 0 counts as no date and leaves dhEmi out.
    bool GerarXml() override {
        const auto& id = NFSe->IdentificacaoRps;
        // The issue date-time with its offset, as the national writer writes dhEmi.
        const std::string dhEmi =
            NFSe->DataEmissao != 0 ? "<dhEmi>" + platform::DateTimeToIso8601(NFSe->DataEmissao) + "</dhEmi>" : "";
        ConteudoTexto.push_back("<Rps><infDPS Id=\"DPS" + id.Numero + "\"><nDPS>" + id.Numero + "</nDPS><serie>" +
                                id.Serie + "</serie>" + dhEmi + "</infDPS></Rps>");
        return true;
    }
};

class LeitorTeste : public nfse_model::TNFSeRClass {
  public:
    using TNFSeRClass::TNFSeRClass;
    // The root element decides the kind of document. Returning false means "not a note of this
    // layout", which the note list turns into a refused load; malformed text fails earlier, in
    // CarregarDeTexto.
    bool LerXml() override {
        nfse_model::TFscXmlDocument doc;
        doc.CarregarDeTexto(Arquivo);
        auto* raiz = doc.Raiz();
        if (!raiz) return false;
        if (raiz->NomeLocal() == "NFSe") {
            TipoXml = nfse_model::TtpXML::txmlNFSe;
            auto* inf = raiz->Filhos().LocalizarPorNome("infNFSe");
            if (!inf) return false;
            // Absent Id, nNFSe or nDPS leaves the note's field as it was, so an NFS-e loaded over
            // an existing note keeps the DPS number it already had.
            if (auto* a = inf->Atributos().LocalizarPorNome("Id")) NFSe->infNFSe.ID = a->Conteudo();
            if (auto* n = inf->Filhos().LocalizarPorNome("nNFSe")) NFSe->infNFSe.nNFSe = n->Conteudo();
            if (auto* d = inf->Filhos().LocalizarPorNome("nDPS")) NFSe->IdentificacaoRps.Numero = d->Conteudo();
            return true;
        }
        // GeradorTeste writes Rps as the root, while tests also load texts rooted at DPS; both
        // hold the same infDPS.
        if (raiz->NomeLocal() == "DPS" || raiz->NomeLocal() == "Rps") {
            TipoXml = nfse_model::TtpXML::txmlRPS;
            auto* inf = raiz->Filhos().LocalizarPorNome("infDPS");
            if (!inf) return false;
            if (auto* d = inf->Filhos().LocalizarPorNome("nDPS")) NFSe->IdentificacaoRps.Numero = d->Conteudo();
            if (auto* s = inf->Filhos().LocalizarPorNome("serie")) NFSe->IdentificacaoRps.Serie = s->Conteudo();
            return true;
        }
        return false;
    }
};

class ClienteTeste : public TFscNFSeXWebserviceRest {
  public:
    using TFscNFSeXWebserviceRest::TFscNFSeXWebserviceRest;
    std::string GerarNFSe(const std::string&, const std::string& msg) override { return Enviar(msg); }
    std::string ConsultarNFSePorChave(const std::string&, const std::string& msg) override { return Enviar(msg); }
    std::string EnviarEvento(const std::string&, const std::string& msg) override { return Enviar(msg); }
    std::string Recepcionar(const std::string&, const std::string& msg) override { return Enviar(msg); }
    std::string ConsultarSituacao(const std::string&, const std::string& msg) override { return Enviar(msg); }

  private:
    // All operations share this road, so the address and verb given to the constructor are what
    // tell one request from another.
    std::string Enviar(const std::string& msg) {
        MsgOrig = msg;
        return Executar("", msg, {}, {});
    }
};

}  // namespace

// The base runs first so that the values set below stand over its own.
void ProvedorTeste::Configuracao() {
    TFscNFSeProviderProprio::Configuracao();
    ConfigGeral().ModoEnvio = nfse_model::TmodoEnvio::meUnitario;
    ConfigGeral().ConsultaLote = false;
    ConfigGeral().ServicosDisponibilizados[2] = true;
    ConfigMsgDados().XmlRps = {"", "infDPS", "Rps"};
    ConfigMsgDados().EnviarEvento = {"", "infPedReg", "pedRegEvento"};
    // The layout here is invented, and CriarComponente points the schema path at a folder it does
    // not create, so there is nothing to validate against.
    ConfigSchemas().Validar = false;
}

// The writer keeps a pointer to the caller's note, which must outlive it. shared_from_this
// requires the provider to be owned by a shared_ptr, as the one RegistroProvedor's factory returns
// is.
std::unique_ptr<nfse_model::TNFSeWClass> ProvedorTeste::CriarGeradorXml(nfse_model::TNFSe& nota) {
    ++geradoresCriados;
    auto g = std::make_unique<GeradorTeste>(shared_from_this());
    g->NFSe = &nota;
    return g;
}

std::unique_ptr<nfse_model::TNFSeRClass> ProvedorTeste::CriarLeitorXml(nfse_model::TNFSe& nota) {
    auto l = std::make_unique<LeitorTeste>(shared_from_this());
    l->NFSe = &nota;
    return l;
}

// The method is noted before the address is checked, so clientesCriados also lists attempts
// refused for want of an address.
std::unique_ptr<TFscNFSeXWebservice> ProvedorTeste::CriarClienteWebservice(TMetodo metodo) {
    clientesCriados.push_back(metodo);
    const std::string url = ObterUrlServico(metodo);
    if (url.empty()) throw platform::EFscDFeException("Não informado a URL do serviço.");
    return std::make_unique<ClienteTeste>(Componente(), metodo, url, "POST", "application/xml");
}

void ProvedorTeste::GerarMsgDadosEmitir(TNFSeEmiteResponse& r, TNFSeParamsResponse& p) { r.ArquivoEnvio = p.Xml; }

void ProvedorTeste::ClassificarRetorno(TNFSeWebserviceResponse&) { ++classificacoes; }

// The markers are tested in order: <falha> throws as an unreadable reply, <erro> records a
// rejection and stops, and the rest may carry a protocol, an NFS-e or both. A reply with just a
// Protocolo fills r.Protocolo and loads no note.
void ProvedorTeste::TratarRetornoEmitir(TNFSeEmiteResponse& r) {
    if (r.ArquivoRetorno.find("<falha>") != std::string::npos) throw platform::EFscDFeException("resposta ilegível");
    if (r.ArquivoRetorno.find("<erro>") != std::string::npos) {
        r.Erros.Adicionar("E1", "Rejeitada", "veja o campo");
        return;
    }
    const std::string protocolo = nfse_model::SepararConteudoTag(r.ArquivoRetorno, "Protocolo");
    if (!protocolo.empty()) r.Protocolo = protocolo;
    if (r.ArquivoRetorno.find("<NFSe") == std::string::npos) return;
    // The note whose DPS number the NFS-e names receives it (a new note when none).
    const std::string nDPS = nfse_model::SepararConteudoTag(r.ArquivoRetorno, "nDPS");
    TNotaFiscal& nota = CarregarXmlNota(Componente().NotasFiscais().LocalizarPorNumeroRps(nDPS), r.ArquivoRetorno);
    SalvarXmlNfse(nota);
    r.NomeArqNFSe = nota.NomeArq;
}

void ProvedorTeste::PrepararConsultaSituacao(TNFSeConsultaSituacaoResponse& r) {
    r.ArquivoEnvio = "<sit>" + r.Protocolo + "</sit>";
}

void ProvedorTeste::TratarRetornoConsultaSituacao(TNFSeConsultaSituacaoResponse& r) {
    r.Situacao = nfse_model::SepararConteudoTag(r.ArquivoRetorno, "Situacao");
}

void ProvedorTeste::PrepararConsultaNFSeporChave(TNFSeConsultaNFSeResponse& r) {
    r.ArquivoEnvio = "<chave>" + r.InfConsultaNFSe->ChaveNFSe + "</chave>";
}

// The Id is written back into the caller's event, not just into the XML, so both hold the same
// value. InfEvento must be set beforehand, as it is dereferenced at once.
void ProvedorTeste::PrepararEnviarEvento(TNFSeEnviarEventoResponse& r) {
    auto& p = r.InfEvento->pedRegEvento;
    p.Id = "PRE" + p.chNFSe + "101101";
    r.ArquivoEnvio =
        "<pedRegEvento><infPedReg Id=\"" + p.Id + "\"><xMotivo>" + p.xMotivo + "</xMotivo></infPedReg></pedRegEvento>";
}

RegistroProvedor::RegistroProvedor() {
    TFscNFSeXProviderManager::RegistrarProvedor(
        nfse_model::TnfseProvedor::proPadraoNacional,
        [](TFscNFSeX& c) -> IFscNFSeXProviderPtr { return TFscNFSeXProvider::Criar<ProvedorTeste>(&c); });
}
// Replaces the factory with an empty one, so tests that expect no provider are not affected by
// earlier ones. Two of these objects alive together would share the one entry, and the first to go
// would clear it for both.
RegistroProvedor::~RegistroProvedor() {
    TFscNFSeXProviderManager::RegistrarProvedor(nfse_model::TnfseProvedor::proPadraoNacional, nullptr);
}

PastaTemporaria::PastaTemporaria() {
    static int contador = 0;
    // The process id separates test programs running in parallel and the counter separates folders
    // within one program, as in kovr-nfse-comp-1234-1 and then -2.
    caminho = std::filesystem::temp_directory_path() /
              ("kovr-nfse-comp-" + std::to_string(::getpid()) + "-" + std::to_string(++contador));
    // Process ids are reused, so a folder left by a run that was cut short could still be here.
    std::filesystem::remove_all(caminho);
    std::filesystem::create_directories(caminho);
}
PastaTemporaria::~PastaTemporaria() {
    // The error_code form reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    std::filesystem::remove_all(caminho, ec);
}

// The component comes back without a municipality and so without a provider; the caller sets the
// remaining options and then calls SetCodigoMunicipio, which selects one.
std::unique_ptr<TFscNFSeX> CriarComponente(const std::filesystem::path& pasta, const std::string& servicosIni,
                                           std::shared_ptr<TransporteTeste> transporte) {
    auto c = std::make_unique<TFscNFSeX>();
    auto& cfg = c->Configuracoes();
    cfg.Arquivos().SetPathSalvar((pasta / "docs").string());
    cfg.Arquivos().SetPathSchemas((pasta / "schemas").string());
    cfg.Arquivos().PathGer = (pasta / "ger").string();
    // The services file beside the program overrides the embedded one; a missing file
    // leaves the embedded one.
    const auto arquivo = pasta / "FscNFSeXServicos.ini";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is handed over. Binary mode keeps the bytes as given, which the Latin-1 test depends
    // on.
    if (!servicosIni.empty()) std::ofstream(arquivo, std::ios::binary) << servicosIni;
    cfg.Arquivos().SetIniServicos(arquivo.string());
    cfg.Geral().LayoutNFSe = nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101;
    if (transporte) c->DefinirTransporte(transporte);
    // Waits requested through this hook return at once, so tests do not spend real time on them.
    c->Aguardar = [](unsigned) {};
    return c;
}

void DefinirProducao(TFscNFSeX& c, bool producao) {
    c.Configuracoes().WebServices().Ambiente =
        producao ? nfse_model::TFscTipoAmbiente::taProducao : nfse_model::TFscTipoAmbiente::taHomologacao;
}

void SepararPorMes(TFscNFSeX& c) { c.Configuracoes().Arquivos().SetSepararPorMes(true); }

// Replaces the docs folder that CriarComponente had set as the save path.
void SalvarTrocas(TFscNFSeX& c, const std::string& pasta) {
    c.Configuracoes().Geral().Salvar = true;
    c.Configuracoes().WebServices().Salvar = true;
    c.Configuracoes().Arquivos().SetPathSalvar(pasta);
}

std::vector<std::string> ArquivosEm(const std::filesystem::path& pasta) {
    std::vector<std::string> r;
    // Iterating a folder that does not exist would throw; here it just means no files were saved.
    if (!std::filesystem::exists(pasta)) return r;
    for (const auto& e : std::filesystem::recursive_directory_iterator(pasta))
        if (e.is_regular_file()) r.push_back(std::filesystem::relative(e.path(), pasta).string());
    // Directory order is unspecified, so sorting lets tests compare the list directly.
    std::sort(r.begin(), r.end());
    return r;
}

// A file that cannot be opened reads as empty text, so the result does not tell a missing file
// from an empty one.
std::string LerArquivo(const std::filesystem::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

}  // namespace teste
