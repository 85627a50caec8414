/*
 * Loads a provider's settings from the services INI and gives access to them by name or position.
 * Parameter text is split into a list that later lookups scan from the front. Addresses are read
 * per environment with the prefix "Pro" or "Hom", by walking a key list and asking TWebserviceInfo
 * for the member behind each key. The key list and the member table must therefore hold the same
 * names. The national services have a reader of their own, which changes one address at a time and
 * can run after the general one to replace what it set.
 */
#include "nfse_component/FscNFSeXParametros.h"

#include "platform/Text.h"

namespace nfse_component {

using platform::IniFile;

// ---------------------------------------------------------------------------
// TFscNFSeXConfigParams

void TFscNFSeXConfigParams::SetAsString(std::string_view texto) {
    // Reading the same text twice in a row must not add its entries twice. Only the last text is
    // remembered, so A, B, A does add A's entries again, but lookups still stop at the first ones.
    if (texto == asString_) return;
    asString_ = std::string(texto);
    // Entries are stored with "=", the separator Procurar looks for: "Aut:a,b|APIPropria:" becomes
    // "Aut=a,b" and "APIPropria=". Empty pieces, as between two bars in a row, are dropped.
    const std::string convertido = platform::ReplaceAll(texto, ":", "=");
    for (auto& parte : platform::Split(convertido, '|'))
        if (!parte.empty()) lista_.push_back(std::move(parte));
}

// Returns a pointer into lista_, so it must not be kept across a SetAsString call, which may move
// the entries. The name asked for is trimmed but the entry's own name is not, so blanks inside an
// entry's name count.
const std::string* TFscNFSeXConfigParams::Procurar(std::string_view nome) const {
    const std::string chave = platform::Trim(nome);
    for (const auto& entrada : lista_) {
        const auto igual = entrada.find('=');
        // An entry without "=" has no name to compare and is never found, so TemParametro is false
        // for it.
        if (igual == std::string::npos) continue;
        if (platform::EqualsIgnoreCase(std::string_view(entrada).substr(0, igual), chave)) return &entrada;
    }
    return nullptr;
}

bool TFscNFSeXConfigParams::TemParametro(std::string_view nome) const { return Procurar(nome) != nullptr; }

std::string TFscNFSeXConfigParams::ValorParametro(std::string_view nome) const {
    const std::string* entrada = Procurar(nome);
    if (!entrada) return {};
    // Procurar only returns entries that hold "=", so the find succeeds. For "APIPropria=" the
    // start equals the length, which substr accepts and answers with "". An absent parameter gives
    // "" too; TemParametro tells the two apart.
    return entrada->substr(entrada->find('=') + 1);
}

// This is a substring test, not a comparison of the comma-separated values: "ab" is found in
// "abc,d". An empty text is found in any value, even that of an absent parameter.
bool TFscNFSeXConfigParams::ParamTemValor(std::string_view nome, std::string_view texto) const {
    return platform::AsciiLower(ValorParametro(nome)).find(platform::AsciiLower(texto)) != std::string::npos;
}

void TConfigGeral::LerParams(const IniFile& ini, std::string_view secao) {
    Params.SetAsString(ini.ReadString(secao, "Params", ""));
}

// ---------------------------------------------------------------------------
// TWebserviceInfo / TConfigWebServices

std::string* TWebserviceInfo::Servico(std::string_view chave) {
    struct Par {
        std::string_view chave;
        std::string TWebserviceInfo::*membro;
    };
    // Each key is paired with a pointer to member, not an address, so one static table serves both
    // the production and the test environment objects.
    static const Par pares[] = {
        {"Recepcionar", &TWebserviceInfo::Recepcionar},
        {"ConsultarSituacao", &TWebserviceInfo::ConsultarSituacao},
        {"ConsultarLote", &TWebserviceInfo::ConsultarLote},
        {"ConsultarNFSeRps", &TWebserviceInfo::ConsultarNFSeRps},
        {"ConsultarNFSe", &TWebserviceInfo::ConsultarNFSe},
        {"ConsultarLinkNFSe", &TWebserviceInfo::ConsultarLinkNFSe},
        {"CancelarNFSe", &TWebserviceInfo::CancelarNFSe},
        {"GerarNFSe", &TWebserviceInfo::GerarNFSe},
        {"RecepcionarSincrono", &TWebserviceInfo::RecepcionarSincrono},
        {"SubstituirNFSe", &TWebserviceInfo::SubstituirNFSe},
        {"AbrirSessao", &TWebserviceInfo::AbrirSessao},
        {"FecharSessao", &TWebserviceInfo::FecharSessao},
        {"GerarToken", &TWebserviceInfo::GerarToken},
        {"EnviarEvento", &TWebserviceInfo::EnviarEvento},
        {"ConsultarEvento", &TWebserviceInfo::ConsultarEvento},
        {"ConsultarDFe", &TWebserviceInfo::ConsultarDFe},
        {"ConsultarParam", &TWebserviceInfo::ConsultarParam},
        {"ObterDANFSE", &TWebserviceInfo::ObterDANFSE},
        {"ConsultarNFSePorChave", &TWebserviceInfo::ConsultarNFSePorChave},
        {"ConsultarNFSePorFaixa", &TWebserviceInfo::ConsultarNFSePorFaixa},
        {"ConsultarNFSeServicoPrestado", &TWebserviceInfo::ConsultarNFSeServicoPrestado},
        {"ConsultarNFSeServicoTomado", &TWebserviceInfo::ConsultarNFSeServicoTomado},
        {"TesteEnvio", &TWebserviceInfo::TesteEnvio},
        {"ConsultarSeqRps", &TWebserviceInfo::ConsultarSeqRps},
    };
    for (const auto& p : pares)
        if (p.chave == chave) return &(this->*p.membro);
    return nullptr;
}

// LerUrls uses the member of each key without testing for null, so a key added here also needs its
// line in the table of TWebserviceInfo::Servico.
const std::vector<std::string_view>& TConfigWebServices::ChavesServicos() {
    static const std::vector<std::string_view> chaves = {"Recepcionar",
                                                         "ConsultarSituacao",
                                                         "ConsultarLote",
                                                         "ConsultarNFSeRps",
                                                         "ConsultarNFSe",
                                                         "ConsultarLinkNFSe",
                                                         "CancelarNFSe",
                                                         "GerarNFSe",
                                                         "RecepcionarSincrono",
                                                         "SubstituirNFSe",
                                                         "AbrirSessao",
                                                         "FecharSessao",
                                                         "GerarToken",
                                                         "EnviarEvento",
                                                         "ConsultarEvento",
                                                         "ConsultarDFe",
                                                         "ConsultarParam",
                                                         "ObterDANFSE",
                                                         "ConsultarNFSePorChave",
                                                         "ConsultarNFSePorFaixa",
                                                         "ConsultarNFSeServicoPrestado",
                                                         "ConsultarNFSeServicoTomado",
                                                         "TesteEnvio",
                                                         "ConsultarSeqRps"};
    return chaves;
}

void TConfigWebServices::LerUrls(const IniFile& ini, std::string_view secao, std::string_view prefixo,
                                 TWebserviceInfo& info) {
    const std::string pre(prefixo);
    // Read before the loop because its value is the default for the other keys. If
    // "ProRecepcionar" holds U and "ProConsultarLote" is missing, ConsultarLote becomes U; if both
    // are missing it becomes "".
    info.Recepcionar = ini.ReadString(secao, pre + "Recepcionar", "");
    for (const auto chave : ChavesServicos()) {
        if (chave == "Recepcionar") continue;
        *info.Servico(chave) = ini.ReadString(secao, pre + std::string(chave), info.Recepcionar);
    }
}

// Fills the service addresses only. LinkURL, NameSpace, XMLNameSpace, SoapAction and VersaoNT each
// have their own reader and can come from another section.
void TConfigWebServices::LerUrlProducao(const IniFile& ini, std::string_view secao) {
    LerUrls(ini, secao, "Pro", Producao);
}
void TConfigWebServices::LerUrlHomologacao(const IniFile& ini, std::string_view secao) {
    LerUrls(ini, secao, "Hom", Homologacao);
}
// Has no fallback to Recepcionar: a missing key sets "", which also clears a value read earlier
// from another section. The single-value readers below work the same way.
void TConfigWebServices::LerLinkURLProducao(const IniFile& ini, std::string_view secao) {
    Producao.LinkURL = ini.ReadString(secao, "ProLinkURL", "");
}
void TConfigWebServices::LerLinkURLHomologacao(const IniFile& ini, std::string_view secao) {
    Homologacao.LinkURL = ini.ReadString(secao, "HomLinkURL", "");
}
void TConfigWebServices::LerNameSpaceProducao(const IniFile& ini, std::string_view secao) {
    Producao.NameSpace = ini.ReadString(secao, "ProNameSpace", "");
}
void TConfigWebServices::LerNameSpaceHomologacao(const IniFile& ini, std::string_view secao) {
    Homologacao.NameSpace = ini.ReadString(secao, "HomNameSpace", "");
}
void TConfigWebServices::LerXMLNameSpaceProducao(const IniFile& ini, std::string_view secao) {
    Producao.XMLNameSpace = ini.ReadString(secao, "ProXMLNameSpace", "");
}
void TConfigWebServices::LerXMLNameSpaceHomologacao(const IniFile& ini, std::string_view secao) {
    Homologacao.XMLNameSpace = ini.ReadString(secao, "HomXMLNameSpace", "");
}
void TConfigWebServices::LerSoapActionProducao(const IniFile& ini, std::string_view secao) {
    Producao.SoapAction = ini.ReadString(secao, "ProSoapAction", "");
}
void TConfigWebServices::LerSoapActionHomologacao(const IniFile& ini, std::string_view secao) {
    Homologacao.SoapAction = ini.ReadString(secao, "HomSoapAction", "");
}
void TConfigWebServices::LerVersaoNTProducao(const IniFile& ini, std::string_view secao) {
    Producao.VersaoNT = ini.ReadString(secao, "ProVersaoNT", "");
}
void TConfigWebServices::LerVersaoNTHomologacao(const IniFile& ini, std::string_view secao) {
    Homologacao.VersaoNT = ini.ReadString(secao, "HomVersaoNT", "");
}

void TConfigWebServices::LerUrlServicoNacional(const IniFile& ini, std::string_view servico, std::string_view prefixo,
                                               TWebserviceInfo& info) {
    using nfse_model::TServicoAPIPadraoNacional;
    // Raises for a name that is not a national service.
    const TServicoAPIPadraoNacional s = nfse_model::CodigoParaTServicoAPIPadraoNacional(servico);
    // The service name and the INI key differ in case here: "ConsultarNFSeRPS" must become
    // "ConsultarNFSeRps", or the exact comparison in Servico would not find the member. The other
    // names serve as keys unchanged.
    const std::string_view chave =
        s == TServicoAPIPadraoNacional::sConsultarNFSeRPS ? std::string_view("ConsultarNFSeRps") : servico;
    std::string* membro = info.Servico(chave);
    // The default is "", not the Recepcionar address as in LerUrls. A service missing from
    // "PadraoNacional" thus loses any address set before, so this reader has to run after LerUrls
    // for its result to stand.
    if (membro) *membro = ini.ReadString("PadraoNacional", std::string(prefixo) + std::string(chave), "");
}

// The caller makes one call per service; the other addresses of Producao stay as they are.
void TConfigWebServices::LerUrlServicoNacionalProducao(const IniFile& ini, std::string_view servico) {
    LerUrlServicoNacional(ini, servico, "Pro", Producao);
}
void TConfigWebServices::LerUrlServicoNacionalHomologacao(const IniFile& ini, std::string_view servico) {
    LerUrlServicoNacional(ini, servico, "Hom", Homologacao);
}

// ---------------------------------------------------------------------------

std::array<TDocElement*, 24> TConfigMsgDados::Elementos() {
    return {&XmlRps,
            &LoteRps,
            &LoteRpsSincrono,
            &ConsultarSituacao,
            &ConsultarLote,
            &ConsultarNFSeRps,
            &ConsultarNFSe,
            &ConsultarNFSePorChave,
            &ConsultarNFSePorFaixa,
            &ConsultarNFSeServicoPrestado,
            &ConsultarNFSeServicoTomado,
            &ConsultarLinkNFSe,
            &CancelarNFSe,
            &GerarNFSe,
            &SubstituirNFSe,
            &AbrirSessao,
            &FecharSessao,
            &GerarToken,
            &EnviarEvento,
            &ConsultarEvento,
            &ConsultarDFe,
            &ConsultarParam,
            &ConsultarSeqRps,
            &ObterDANFSE};
}

// The order is not that of TConfigMsgDados::Elementos, so one index must not be used for both:
// position 3 is ConsultarNFSeRps here and ConsultarSituacao there. Validar is left out because it
// is a switch, not a file name. The pointers allow the names to be changed in place.
std::array<std::string*, 24> TConfigSchemas::Nomes() {
    return {&Recepcionar,
            &ConsultarSituacao,
            &ConsultarLote,
            &ConsultarNFSeRps,
            &ConsultarNFSe,
            &ConsultarNFSePorChave,
            &ConsultarNFSePorFaixa,
            &ConsultarNFSeServicoPrestado,
            &ConsultarNFSeServicoTomado,
            &CancelarNFSe,
            &GerarNFSe,
            &RecepcionarSincrono,
            &SubstituirNFSe,
            &AbrirSessao,
            &FecharSessao,
            &Teste,
            &GerarToken,
            &EnviarEvento,
            &ConsultarEvento,
            &ConsultarDFe,
            &ConsultarParam,
            &ConsultarSeqRps,
            &ConsultarLinkNFSe,
            &ObterDANFSE};
}

}  // namespace nfse_component
