/*
 * Turns a municipality code into a provider, layout version and layout, saves and restores the
 * NFS-e settings in an INI section, and works out the folders of the note files.
 * TConfiguracoesNFSe builds the general and file parts through its factory overrides, and
 * DefinirComponente then gives both the component through which they reach the provider. Until
 * that link exists, setting a municipality code stores the number and selects nothing. Loading
 * runs the same selection as setting the code, so it can raise the same exceptions.
 */
#include "nfse_component/FscNFSeXConfiguracoes.h"

#include <filesystem>

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "platform/FscUtil.h"

namespace nfse_component {

using nfse_model::TLayoutNFSe;
using nfse_model::TnfseProvedor;
using nfse_model::TVersaoNFSe;

// ---------------------------------------------------------------------------
// TGeralConfNFSe

TGeralConfNFSe::TGeralConfNFSe(dfe::TConfiguracoes& dono) : dfe::TGeralConf(dono) {}

// Code 0 clears only the number: the municipality name, state, provider and version of the last
// selection stay as they were.
void TGeralConfNFSe::SetCodigoMunicipio(std::int32_t codigo) {
    codigoMunicipio_ = codigo;
    if (codigo != 0) CarregarParamsMunicipio();
}

void TGeralConfNFSe::SetVersao(TVersaoNFSe versao) {
    auto provider = componente_ ? componente_->Provider() : nullptr;
    // With no provider to ask, the version is stored unchecked, and a later municipality selection
    // may replace it.
    if (!provider) {
        versao_ = versao;
        return;
    }
    versao_ = provider->VersaoSuportada(versao) ? versao : TVersaoNFSe::ve100;
    provider->AplicarVersao(versao_);
}

const platform::IniFile& TGeralConfNFSe::PIniParams() const {
    // The function returns a reference, so the empty INI is static and outlives the call.
    static const platform::IniFile vazio;
    return iniParams_ ? *iniParams_ : vazio;
}

void TGeralConfNFSe::CarregarParamsMunicipio() {
    if (!componente_) return;
    // The services INI the component loaded (parsed once per process, shared read-only).
    iniParams_ = componente_->IniServicosCompartilhado();

    const std::string codigo = std::to_string(codigoMunicipio_);
    // The municipality code is itself the section name, so a code the INI lacks gives three empty
    // texts, which the checks further down rely on.
    xMunicipio_ = iniParams_->ReadString(codigo, "Nome", "");
    xUF_ = iniParams_->ReadString(codigo, "UF", "");
    xProvedor_ = iniParams_->ReadString(codigo, "Provedor", "");
    Provedor = nfse_model::NomeParaTnfseProvedor(xProvedor_);

    bool ok = false;
    // The city's version wins over the provider's, and "***" leaves versao_ untouched. With "1.00"
    // for the provider, a city with "1.01" gets 1.01, a city without the key gets 1.00, and a city
    // with "***" keeps the version set before this call.
    if (!xProvedor_.empty() && iniParams_->SectionExists(xProvedor_)) {
        const std::string doProvedor = iniParams_->ReadString(xProvedor_, "Versao", "1.00");
        const std::string daCidade = iniParams_->ReadString(codigo, "Versao", "");
        if (doProvedor.empty() || daCidade.empty())
            versao_ = nfse_model::CodigoParaTVersaoNFSe(ok, doProvedor);
        else if (daCidade != "***")
            versao_ = nfse_model::CodigoParaTVersaoNFSe(ok, daCidade);
    } else if (iniParams_->ReadString(codigo, "Versao", "") != "***") {
        // Without a provider section only the city's key counts, and a missing key reads as
        // "1.00".
        versao_ = nfse_model::CodigoParaTVersaoNFSe(ok, iniParams_->ReadString(codigo, "Versao", "1.00"));
    }

    std::string params = iniParams_->ReadString(codigo, "Params", "");
    // The provider's parameters are appended to the city's unless the city's text holds a '*',
    // which makes the city's list stand alone.
    if (params.find('*') == std::string::npos) params += iniParams_->ReadString(xProvedor_, "Params", "");
    // Only the presence of the name counts; whatever follows the colon is not read.
    apiPropria_ = params.find("APIPropria:") != std::string::npos;
    // Compares by position, so the enumerators of TVersaoNFSe must stay in ascending version
    // order. The version tested is the one from the INI, before a national layout replaces it
    // below.
    if (static_cast<int>(versao_) >= static_cast<int>(TVersaoNFSe::ve102)) apiPropria_ = false;

    // A national layout overrides the city's provider and version. It has to come before the two
    // checks below, so that a city with no provider of its own is accepted under these layouts.
    if (LayoutNFSe == TLayoutNFSe::lnfsPadraoNacionalv1 || LayoutNFSe == TLayoutNFSe::lnfsPadraoNacionalv101) {
        xProvedor_ = "PadraoNacional";
        Provedor = TnfseProvedor::proPadraoNacional;
        versao_ = LayoutNFSe == TLayoutNFSe::lnfsPadraoNacionalv101 ? TVersaoNFSe::ve101 : TVersaoNFSe::ve100;
    }

    // A known city without a provider gets its own message; the next check catches whatever else
    // ended as proNenhum. Either exception leaves the fields above already changed, but the
    // component's provider is not rebuilt.
    if (!xMunicipio_.empty() && xProvedor_.empty() && LayoutNFSe == TLayoutNFSe::lnfsProvedor)
        throw EFscNFSeException("CodIBGE/Município: [" + codigo + "/" + xMunicipio_ +
                                "] não está associado a nenhum Provedor.");
    if (Provedor == TnfseProvedor::proNenhum)
        throw EFscNFSeException("Código do Município [" + codigo + "] não Encontrado.");

    // Runs last, once provider and version are final. The layout is then copied from the
    // provider's own configuration, and keeps its former value if there is no provider.
    componente_->DefinirProvedor();
    if (auto provider = componente_->Provider()) layout_ = provider->ConfigGeral().Layout;
}

namespace {
// One row ties an INI key to a text of the issuer. Exactly one of the two member pointers must be
// set: saving and loading test emitente and otherwise follow dados without checking it.
struct CampoTexto {
    const char* chave;
    std::string TEmitenteConfNFSe::*emitente;
    std::string TDadosEmitente::*dados;
};
// The issuer's texts in writing order (the four credentials are left out: they are secrets).
const CampoTexto kCamposEmitente[] = {
    {"Emitente.CNPJ", &TEmitenteConfNFSe::CNPJ, nullptr},
    {"Emitente.InscMun", &TEmitenteConfNFSe::InscMun, nullptr},
    {"Emitente.CodigoImobiliario", &TEmitenteConfNFSe::CodigoImobiliario, nullptr},
    {"Emitente.RazSocial", &TEmitenteConfNFSe::RazSocial, nullptr},
    {"Emitente.WSUser", &TEmitenteConfNFSe::WSUser, nullptr},
    {"Emitente.Dados.NomeFantasia", nullptr, &TDadosEmitente::NomeFantasia},
    {"Emitente.Dados.InscricaoEstadual", nullptr, &TDadosEmitente::InscricaoEstadual},
    {"Emitente.Dados.Endereco", nullptr, &TDadosEmitente::Endereco},
    {"Emitente.Dados.Numero", nullptr, &TDadosEmitente::Numero},
    {"Emitente.Dados.CEP", nullptr, &TDadosEmitente::CEP},
    {"Emitente.Dados.Bairro", nullptr, &TDadosEmitente::Bairro},
    {"Emitente.Dados.Complemento", nullptr, &TDadosEmitente::Complemento},
    {"Emitente.Dados.Municipio", nullptr, &TDadosEmitente::Municipio},
    {"Emitente.Dados.UF", nullptr, &TDadosEmitente::UF},
    {"Emitente.Dados.CodigoMunicipio", nullptr, &TDadosEmitente::CodigoMunicipio},
    {"Emitente.Dados.Telefone", nullptr, &TDadosEmitente::Telefone},
    {"Emitente.Dados.Email", nullptr, &TDadosEmitente::Email},
};

// Reads an enumeration stored as its ordinal, keeping atual when the key is missing or the number
// falls outside 0 to maximo. With maximo 2, a stored 1 is taken and a stored 5 is ignored. The
// limit must grow with the enumeration, or new values will be dropped on loading.
template <class E>
E EnumeradoLido(const platform::IniFile& ini, const std::string& s, const char* chave, E atual, int maximo) {
    const long long v = ini.ReadInteger(s, chave, static_cast<int>(atual));
    // The range is checked on the wide integer before the cast, so a huge number cannot wrap into
    // a valid ordinal.
    return v >= 0 && v <= maximo ? static_cast<E>(v) : atual;
}
}  // namespace

// Enumerations are written as ordinals, so reordering their enumerators changes the meaning of
// files already saved. Provider, municipality name and state are not written here, since loading
// derives them again from the municipality code.
void TGeralConfNFSe::GravarIni(platform::IniFile& ini) const {
    dfe::TGeralConf::GravarIni(ini);
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteInteger(s, "CodigoMunicipio", codigoMunicipio_);
    ini.WriteString(s, "CNPJPrefeitura", CNPJPrefeitura);
    ini.WriteBool(s, "ConsultaLoteAposEnvio", ConsultaLoteAposEnvio);
    ini.WriteBool(s, "ConsultaAposCancelar", ConsultaAposCancelar);
    ini.WriteBool(s, "MontarPathSchema", MontarPathSchema);
    ini.WriteInteger(s, "LayoutNFSe", static_cast<int>(LayoutNFSe));
    ini.WriteInteger(s, "Assinaturas", static_cast<int>(Assinaturas));
    ini.WriteInteger(s, "FormatoDiscriminacao", static_cast<int>(FormatoDiscriminacao));
    ini.WriteBool(s, "APIPropria", apiPropria_);
    ini.WriteBool(s, "GerarTodasSecoes", GerarTodasSecoes);
    ini.WriteBool(s, "Documentar", Documentar);
    for (const auto& c : kCamposEmitente)
        ini.WriteString(s, c.chave, c.emitente ? Emitente.*c.emitente : Emitente.DadosEmitente.*c.dados);
}

// Each key falls back to the current value, so a partial INI changes only what it names. The
// municipality is selected again even when its key is missing, using the current code; if that
// selection throws, the keys after it are not read.
void TGeralConfNFSe::LerIni(const platform::IniFile& ini) {
    dfe::TGeralConf::LerIni(ini);
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    // The municipality first, so the provider is chosen with the layout in force.
    SetCodigoMunicipio(static_cast<std::int32_t>(ini.ReadInteger(s, "CodigoMunicipio", codigoMunicipio_)));
    CNPJPrefeitura = ini.ReadString(s, "CNPJPrefeitura", CNPJPrefeitura);
    ConsultaLoteAposEnvio = ini.ReadBool(s, "ConsultaLoteAposEnvio", ConsultaLoteAposEnvio);
    ConsultaAposCancelar = ini.ReadBool(s, "ConsultaAposCancelar", ConsultaAposCancelar);
    MontarPathSchema = ini.ReadBool(s, "MontarPathSchema", MontarPathSchema);
    // Read after the selection above, so a layout that differs from the current one takes effect
    // at the next municipality selection.
    LayoutNFSe = EnumeradoLido(ini, s, "LayoutNFSe", LayoutNFSe, 2);
    Assinaturas = EnumeradoLido(ini, s, "Assinaturas", Assinaturas, 2);
    FormatoDiscriminacao = EnumeradoLido(ini, s, "FormatoDiscriminacao", FormatoDiscriminacao, 3);
    // When the key is present, it replaces the value the selection has just derived from the INI
    // parameters.
    apiPropria_ = ini.ReadBool(s, "APIPropria", apiPropria_);
    GerarTodasSecoes = ini.ReadBool(s, "GerarTodasSecoes", GerarTodasSecoes);
    Documentar = ini.ReadBool(s, "Documentar", Documentar);
    for (const auto& c : kCamposEmitente) {
        std::string& campo = c.emitente ? Emitente.*c.emitente : Emitente.DadosEmitente.*c.dados;
        campo = ini.ReadString(s, c.chave, campo);
    }
}

// ---------------------------------------------------------------------------
// TArquivosConfNFSe

TArquivosConfNFSe::TArquivosConfNFSe(dfe::TConfiguracoes& dono) : dfe::TArquivosConf(dono) {}

// Keeps the flag here and also passes it to the current provider, which holds its own copy.
void TArquivosConfNFSe::SetTabServicosExt(bool valor) {
    tabServicosExt_ = valor;
    if (componente_)
        if (auto provider = componente_->Provider()) provider->ConfigGeral().TabServicosExt = valor;
}

const std::string& TArquivosConfNFSe::IniTabServicos() {
    // Files of the program live in its working folder (its data folder).
    if (iniTabServicos_.empty() && componente_) {
        // The error_code form does not throw; on failure the folder comes back as an empty path.
        // The result is kept, so a later change of working folder does not move the file, while
        // setting an empty name makes it be worked out again.
        std::error_code ec;
        iniTabServicos_ = platform::PathWithDelim(std::filesystem::current_path(ec).string()) + "TabServicos.ini";
    }
    return iniTabServicos_;
}

void TArquivosConfNFSe::GravarIni(platform::IniFile& ini) const {
    dfe::TArquivosConf::GravarIni(ini);
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteBool(s, "EmissaoPathNFSe", EmissaoPathNFSe);
    ini.WriteString(s, "PathGer", PathGer);
    ini.WriteString(s, "PathRps", PathRPS);
    ini.WriteString(s, "PathNFSe", PathNFSe);
    ini.WriteString(s, "PathCan", PathCan);
    ini.WriteBool(s, "NomeLongoNFSe", NomeLongoNFSe);
    ini.WriteBool(s, "TabServicosExt", tabServicosExt_);
}

void TArquivosConfNFSe::LerIni(const platform::IniFile& ini) {
    dfe::TArquivosConf::LerIni(ini);
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    EmissaoPathNFSe = ini.ReadBool(s, "EmissaoPathNFSe", EmissaoPathNFSe);
    PathGer = ini.ReadString(s, "PathGer", PathGer);
    PathRPS = ini.ReadString(s, "PathRps", PathRPS);
    PathNFSe = ini.ReadString(s, "PathNFSe", PathNFSe);
    PathCan = ini.ReadString(s, "PathCan", PathCan);
    NomeLongoNFSe = ini.ReadBool(s, "NomeLongoNFSe", NomeLongoNFSe);
    // Goes through the setter so that an existing provider receives the loaded flag too.
    SetTabServicosExt(ini.ReadBool(s, "TabServicosExt", tabServicosExt_));
}

// A folder of its own is handed to MontarPath together with the literal. Otherwise the base is
// PathGer with "NFSe", and the literal becomes a last level below it: with PathRPS empty, receipts
// go to "Recibos" under that path.
std::string TArquivosConfNFSe::Pasta(const std::string& propria, const std::string& literal, const std::string& cnpj,
                                     const std::string& ie, platform::TDateTime data) {
    if (!propria.empty()) return MontarPath(propria, literal, cnpj, ie, data, "");
    const std::string pasta = platform::PathWithDelim(MontarPath(PathGer, "NFSe", cnpj, ie, data, "")) + literal;
    std::error_code ec;
    // The last level was appended after MontarPath, so it is created here. A folder that already
    // exists is not an error.
    std::filesystem::create_directories(pasta, ec);
    if (ec) throw dfe::EFscPastaNaoCriada(pasta, ec.value());
    return pasta;
}

std::string TArquivosConfNFSe::GetPathRPS(const std::string& cnpj, const std::string& ie, platform::TDateTime data) {
    return Pasta(PathRPS, "Recibos", cnpj, ie, data);
}
std::string TArquivosConfNFSe::GetPathNFSe(const std::string& cnpj, const std::string& ie, platform::TDateTime data) {
    return Pasta(PathNFSe, "Notas", cnpj, ie, data);
}
std::string TArquivosConfNFSe::GetPathCan(const std::string& cnpj, const std::string& ie, platform::TDateTime data) {
    return Pasta(PathCan, "Can", cnpj, ie, data);
}
// Events have no setting of their own: they follow PathNFSe and differ from the notes only by the
// literal.
std::string TArquivosConfNFSe::GetPathEvento(const std::string& cnpj, const std::string& ie, platform::TDateTime data) {
    return Pasta(PathNFSe, "Eventos", cnpj, ie, data);
}

// ---------------------------------------------------------------------------
// TConfiguracoesNFSe

TConfiguracoesNFSe::TConfiguracoesNFSe(dfe::TFscDFe* dono) : dfe::TConfiguracoes(dono) {
    // Has to be called from this constructor, because during the base constructor virtual calls do
    // not yet reach the factories below.
    Criar();  // the NFS-e parts in place of the base ones
    // Can be set after the parts are built, since they read the section name from their owner at
    // each save or load.
    SessaoIni = "NFSe";
    WebServices().ResourceName = "FscNFSeXServicos";
}

std::unique_ptr<dfe::TGeralConf> TConfiguracoesNFSe::CriarGeralConf() {
    return std::make_unique<TGeralConfNFSe>(*this);
}

std::unique_ptr<dfe::TArquivosConf> TConfiguracoesNFSe::CriarArquivosConf() {
    return std::make_unique<TArquivosConfNFSe>(*this);
}

// Both parts keep a plain pointer and do not own the component, so it must outlive their use of
// it. Linking does not select a municipality by itself.
void TConfiguracoesNFSe::DefinirComponente(TFscNFSeX* componente) {
    Geral().componente_ = componente;
    Arquivos().componente_ = componente;
}

// The unchecked cast here and in the accessors below holds because the factories above create
// exactly these types; a factory returning another type would break it.
TGeralConfNFSe& TConfiguracoesNFSe::Geral() { return static_cast<TGeralConfNFSe&>(dfe::TConfiguracoes::Geral()); }
const TGeralConfNFSe& TConfiguracoesNFSe::Geral() const {
    return static_cast<const TGeralConfNFSe&>(dfe::TConfiguracoes::Geral());
}

TArquivosConfNFSe& TConfiguracoesNFSe::Arquivos() {
    return static_cast<TArquivosConfNFSe&>(dfe::TConfiguracoes::Arquivos());
}
const TArquivosConfNFSe& TConfiguracoesNFSe::Arquivos() const {
    return static_cast<const TArquivosConfNFSe&>(dfe::TConfiguracoes::Arquivos());
}

}  // namespace nfse_component
