/*
 * Keeps the notes of one component in a list and moves each between its data and its XML. Text
 * enters through CarregarDeTexto, which appends a note and has LerXML fill it by way of the
 * component's current provider; GerarXML goes the other way. The provider, settings and printing
 * object are asked of the component at each use, so the component must outlive its notes. The
 * three searches sort the list itself before looking, so a position noted earlier may name another
 * note afterwards.
 */
#include "nfse_component/FscNFSeXNotasFiscais.h"

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_model/FscXmlDocument.h"
#include <limits>

#include "platform/Text.h"

namespace nfse_component {

namespace {
// Runs in the constructors' initializer lists, since the reference member must be bound there and
// a null pointer has to be refused before it is dereferenced.
TFscNFSeX& Dono(TFscNFSeX* componente) {
    if (!componente) throw EFscNFSeException("AOwner deve ser do tipo TFscNFSeX");
    return *componente;
}

IFscNFSeXProviderPtr Provedor(TFscNFSeX& componente) {
    auto p = componente.Provider();
    if (!p) throw EFscNFSeException("Nenhum provedor selecionado");
    return p;
}

template <class I>
I Numero(const std::string& texto) {
    const std::string t = platform::Trim(texto);
    if (t.empty()) return 0;
    try {
        std::size_t usado = 0;
        const long long v = std::stoll(t, &usado);
        if (usado != t.size()) return 0;
        if (v < static_cast<long long>(std::numeric_limits<I>::min()) ||
            v > static_cast<long long>(std::numeric_limits<I>::max()))
            return 0;
        return static_cast<I>(v);
    } catch (...) {
        return 0;
    }
}

// Compares instead of subtracting, because a difference of two large values could overflow.
template <class T>
int Comparar(T a, T b) {
    return a < b ? -1 : (a > b ? 1 : 0);
}
}  // namespace

// ---------------------------------------------------------------------------

TNotaFiscal::TNotaFiscal(TFscNFSeX* componente) : componente_(Dono(componente)) {}

std::string TNotaFiscal::GerarXML() {
    auto p = Provedor(componente_);
    p->GerarXml(NFSe, XmlRps, Alertas);
    return XmlRps;
}

bool TNotaFiscal::LerXML(const std::string& xml) {
    // This check comes first, before a provider is needed or the text is copied.
    nfse_model::RecusarAcimaDoLimite(xml);
    auto p = Provedor(componente_);
    std::string texto = xml;
    nfse_model::TtpXML tipo{};
    const bool ok = p->LerXml(texto, NFSe, tipo);
    // The text is stored by kind even when ok is false, so a caller that gets false still finds it
    // in one of the three members. What is kept is the copy handed to the provider, not the
    // argument.
    switch (tipo) {
        case nfse_model::TtpXML::txmlNFSe:
            XmlNfse = texto;
            break;
        case nfse_model::TtpXML::txmlEspelho:
            XmlEspelho = texto;
            break;
        default:
            XmlRps = texto;
            break;
    }
    return ok;
}

void TNotaFiscal::SetXmlNfse(const std::string& xml) {
    LerXML(xml);
    // Set after the read, so the text is kept exactly as given even if LerXML stored it as another
    // kind. If LerXML throws, this line is not reached.
    XmlNfse = xml;
}

std::string TNotaFiscal::GetXmlNfse() const {
    if (XmlNfse.empty()) return {};
    if (DeclaraUtf8(XmlNfse)) return XmlNfse;
    // A declaration that does not name UTF-8 is replaced, never doubled.
    return std::string(DeclaracaoUtf8) + RemoverDeclaracaoXml(XmlNfse);
}

std::string TNotaFiscal::NomeArquivoRps() {
    const std::string id = componente_.GerarIdNota(&NFSe);
    // Without this check, notes with no ID would all be named "-rps.xml".
    if (id.empty()) throw EFscNFSeException("ID Inválido. Impossível Salvar XML");
    return id + "-rps.xml";
}

std::string TNotaFiscal::PathRps() {
    auto& arquivos = componente_.Configuracoes().Arquivos();
    const platform::TDateTime data = arquivos.EmissaoPathNFSe ? NFSe.DataEmissaoRps : platform::Now();
    return platform::PathWithDelim(arquivos.GetPathRPS(NFSe.Prestador.Identificacao.CNPJCPF,
                                                       NFSe.Prestador.Identificacao.InscricaoEstadual, data));
}

// The two parts are filled in separately: a given folder can go with a generated name and the
// reverse. The folder passes through PathWithDelim in both cases, because the name is simply
// appended to it.
std::string TNotaFiscal::CalcularNomeArquivoCompleto(std::string nome, std::string pasta) {
    if (nome.empty()) nome = NomeArquivoRps();
    pasta = pasta.empty() ? PathRps() : platform::PathWithDelim(pasta);
    return pasta + nome;
}

void TNotaFiscal::Imprimir() {
    IFscNFSeXDANFSe* danfse = componente_.DANFSE();
    if (!danfse) throw EFscNFSeException("Componente DANFSE não associado.");
    // Provider and environment are set before printing, on the object the component supplies, so
    // that they match this note's component.
    danfse->DefinirProvedor(componente_.Configuracoes().Geral().Provedor);
    danfse->DefinirProducao(componente_.AmbienteCodigo() == 1 ? nfse_model::TnfseSimNao::snSim
                                                              : nfse_model::TnfseSimNao::snNao);
    danfse->ImprimirDANFSe(&NFSe);
}

// ---------------------------------------------------------------------------

TNotasFiscais::TNotasFiscais(TFscNFSeX* componente) : componente_(Dono(componente)) {}

TNotaFiscal& TNotasFiscais::New() { return TFscObjectList<TNotaFiscal>::New(&componente_); }

bool TNotasFiscais::CarregarDeTexto(std::string xml, bool gerar) {
    if (xml.compare(0, 3, "\xEF\xBB\xBF") == 0) xml.erase(0, 3);
    TNotaFiscal& nota = New();
    bool ok = false;
    try {
        ok = nota.LerXML(xml);
    } catch (...) {
        // New has just appended the note, so the last position is the one to remove; the list is
        // as before when the exception goes on.
        Delete(Count() - 1);
        throw;
    }
    if (!ok) {
        // A note that could not be read is not kept half-filled in the list.
        Delete(Count() - 1);
        return false;
    }
    // Outside the try block: if GerarXML throws, the note that was read stays in the list.
    if (gerar) nota.GerarXML();
    return Count() > 0;
}

void TNotasFiscais::ImprimirPDF() {
    IFscNFSeXDANFSe* danfse = componente_.DANFSE();
    if (!danfse) throw EFscNFSeException("Componente DANFSE não associado.");
    danfse->ImprimirDANFSePDF(nullptr);
}

TNotaFiscal* TNotasFiscais::LocalizarPorNumeroRps(const std::string& numero) {
    if (Empty()) return nullptr;
    // The same comparer serves Sort and Find, and the key is a temporary note with just the
    // compared field set. Numbers compare by value, so "007" finds "7", and texts that Numero
    // turns into 0 compare as equal.
    auto cmp = [](const TNotaFiscal& a, const TNotaFiscal& b) {
        return Comparar(Numero<std::int32_t>(a.NFSe.IdentificacaoRps.Numero),
                        Numero<std::int32_t>(b.NFSe.IdentificacaoRps.Numero));
    };
    Sort(cmp);
    TNotaFiscal chave(&componente_);
    chave.NFSe.IdentificacaoRps.Numero = numero;
    const int i = Find(chave, cmp);
    return i < 0 ? nullptr : Get(i);
}

TNotaFiscal* TNotasFiscais::LocalizarPorNumeroNfse(const std::string& numero) {
    if (Empty()) return nullptr;
    auto cmp = [](const TNotaFiscal& a, const TNotaFiscal& b) {
        return Comparar(Numero<std::int64_t>(a.NFSe.Numero), Numero<std::int64_t>(b.NFSe.Numero));
    };
    Sort(cmp);
    TNotaFiscal chave(&componente_);
    chave.NFSe.Numero = numero;
    const int i = Find(chave, cmp);
    return i < 0 ? nullptr : Get(i);
}

TNotaFiscal* TNotasFiscais::LocalizarPorCnpjSerieRps(const std::string& cnpj, const std::string& serie,
                                                     const std::string& numero) {
    if (Empty()) return nullptr;
    auto chaveDe = [](const TNotaFiscal& n) {
        // Notes and key are built by the same lambda, with widths 14, 5 and 15 asked for the
        // parts, 34 characters together. The comparison is on text, not on numeric values as in
        // the other two searches.
        return platform::Poem_Zeros(n.NFSe.Prestador.Identificacao.CNPJCPF, 14) +
               platform::Poem_Zeros(n.NFSe.IdentificacaoRps.Serie, 5) +
               platform::Poem_Zeros(n.NFSe.IdentificacaoRps.Numero, 15);
    };
    auto cmp = [&](const TNotaFiscal& a, const TNotaFiscal& b) { return chaveDe(a).compare(chaveDe(b)); };
    Sort(cmp);
    TNotaFiscal chave(&componente_);
    chave.NFSe.Prestador.Identificacao.CNPJCPF = cnpj;
    chave.NFSe.IdentificacaoRps.Serie = serie;
    chave.NFSe.IdentificacaoRps.Numero = numero;
    const int i = Find(chave, cmp);
    return i < 0 ? nullptr : Get(i);
}

}  // namespace nfse_component
