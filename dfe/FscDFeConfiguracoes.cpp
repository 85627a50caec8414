/*
 * Holds the settings of a document component as a tree of five parts (general, web services,
 * certificates, files, technical contact) that can be copied and kept in an INI file. Setters that
 * matter to the security facade store the value and pass it on through TConfPart::SSL, so both
 * sides stay in step; copying and loading use the same setters for that reason. TConfiguracoes
 * creates the parts and runs each operation over them in a fixed order, general first. Settings
 * common to the document kinds go to fixed INI sections, the others to the section named by
 * SessaoIni, and are skipped when that name is empty.
 */
#include "dfe/FscDFeConfiguracoes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "dfe/FscDFe.h"
#include "platform/Codec.h"
#include "platform/FscUtil.h"
#include "platform/Resources.h"
#include "platform/Text.h"

namespace dfe {

// The base class is initialized before the members, so the message is built from `pasta` before
// the text is moved into Pasta. Pasta and Erro let a handler act on the failure without parsing
// the message.
EFscPastaNaoCriada::EFscPastaNaoCriada(std::string pasta, int erro)
    : platform::EFscDFeException("Não foi possível criar a pasta: " + pasta + " (" +
                                 platform::DescreveErroSistema(erro) + ")"),
      Pasta(std::move(pasta)),
      Erro(erro) {}

namespace {

// One named combination of the three back-ends. Each triple in the table is different, so a triple
// leads back to at most one TSSLLib; libCapicom and libCapicomSoap differ only in the HTTP part.
struct Preset {
    TSSLLib lib;
    TSSLCryptLib cry;
    TSSLHttpLib http;
    TSSLXmlSignLib xs;
};
// In the order AtualizarSSLLib tries them.
constexpr Preset kPresets[] = {
    {TSSLLib::libOpenSSL, TSSLCryptLib::cryOpenSSL, TSSLHttpLib::httpOpenSSL, TSSLXmlSignLib::xsLibXml2},
    {TSSLLib::libNone, TSSLCryptLib::cryNone, TSSLHttpLib::httpNone, TSSLXmlSignLib::xsNone},
    {TSSLLib::libCapicom, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpWinINet, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libCapicomSoap, TSSLCryptLib::cryCapicom, TSSLHttpLib::httpIndy, TSSLXmlSignLib::xsMsXmlCapicom},
    {TSSLLib::libWinCrypt, TSSLCryptLib::cryWinCrypt, TSSLHttpLib::httpWinHttp, TSSLXmlSignLib::xsLibXml2},
};

// A state's abbreviation and its IBGE code, as in "SP" and 35. SetUF compares the abbreviation
// exactly, so the table stays in capitals.
struct UFCod {
    const char* uf;
    int codigo;
};
constexpr UFCod kUFs[] = {{"AC", 12}, {"AL", 27}, {"AP", 16}, {"AM", 13}, {"BA", 29}, {"CE", 23}, {"DF", 53},
                          {"ES", 32}, {"GO", 52}, {"MA", 21}, {"MT", 51}, {"MS", 50}, {"MG", 31}, {"PA", 15},
                          {"PB", 25}, {"PR", 41}, {"PE", 26}, {"PI", 22}, {"RJ", 33}, {"RN", 24}, {"RS", 43},
                          {"RO", 11}, {"RR", 14}, {"SC", 42}, {"SP", 35}, {"SE", 28}, {"TO", 17}};

// These two sections are shared by the document kinds, whereas the section in SessaoIni belongs to
// one of them.
constexpr const char* kSecaoDFe = "DFe";
constexpr const char* kSecaoProxy = "Proxy";

// A folder under the process's current one. The error_code overload is used so that an unreadable
// current folder does not throw here.
std::string PastaDeTrabalho(const char* nome) {
    std::error_code ec;
    auto p = std::filesystem::current_path(ec);
    return platform::PathWithDelim(platform::PathWithDelim(p.string()) + nome);
}

// Serial numbers are often pasted in spaced groups: "0a 1b 2c" becomes "0A1B2C", the one form that
// is stored and handed to the facade.
std::string NormalizaSerie(std::string_view v) {
    std::string n;
    for (char c : v)
        if (c != ' ') n += c;
    return platform::Trim(platform::AsciiUpper(n));
}

}  // namespace

// Null when the tree was created without an owning component. Setters then just store the value,
// so each caller tests the result.
TDFeSSL* TConfPart::SSL() const {
    TFscDFe* c = dono_.Owner();
    return c != nullptr ? &c->SSL() : nullptr;
}

// ---------------------------------------------------------------------------
// TGeralConf

TGeralConf::TGeralConf(TConfiguracoes& dono) : TConfPart(dono) {}

// The facade is changed first: if it refuses the back-end by throwing, cryptLib_ keeps the old
// value. AtualizarSSLLib then finds the preset name for the new triple. The next two setters work
// alike.
void TGeralConf::SetSSLCryptLib(TSSLCryptLib v) {
    if (TDFeSSL* s = SSL()) s->SetSSLCryptLib(v);
    cryptLib_ = v;
    AtualizarSSLLib();
}

void TGeralConf::SetSSLHttpLib(TSSLHttpLib v) {
    if (TDFeSSL* s = SSL()) s->SetSSLHttpLib(v);
    httpLib_ = v;
    AtualizarSSLLib();
}

void TGeralConf::SetSSLXmlSignLib(TSSLXmlSignLib v) {
    if (TDFeSSL* s = SSL()) s->SetSSLXmlSignLib(v);
    xmlSignLib_ = v;
    AtualizarSSLLib();
}

// Applies a preset through the three single setters. The flag holds back AtualizarSSLLib
// meanwhile, as a half-applied triple has no name worth computing. A value without a preset, such
// as libCustom, changes no back-end and is just recorded.
void TGeralConf::SetSSLLib(TSSLLib v) {
    atualizarSSLLib_ = false;
    try {
        for (const auto& p : kPresets) {
            if (p.lib != v) continue;
            SetSSLCryptLib(p.cry);
            SetSSLHttpLib(p.http);
            SetSSLXmlSignLib(p.xs);
        }
    } catch (...) {
        // Some setters may already have taken effect, so the name is worked out from what is
        // really set. Going from libOpenSSL to libWinCrypt with the HTTP step failing leaves
        // cryWinCrypt with httpOpenSSL, which no preset has, hence libCustom.
        atualizarSSLLib_ = true;
        AtualizarSSLLib();
        throw;
    }
    atualizarSSLLib_ = true;
    sslLib_ = v;
}

// Derives sslLib_ from the three back-ends, so that it never names a preset they do not form. Does
// nothing while SetSSLLib is at work.
void TGeralConf::AtualizarSSLLib() {
    if (!atualizarSSLLib_) return;
    for (const auto& p : kPresets) {
        if (p.cry == cryptLib_ && p.http == httpLib_ && p.xs == xmlSignLib_) {
            sslLib_ = p.lib;
            return;
        }
    }
    sslLib_ = TSSLLib::libCustom;
}

// A format without a single known marker would print the same text for every alert, so the default
// replaces it. The stored text is left as it is, and that is what gets copied and saved.
std::string TGeralConf::FormatoAlerta() const {
    for (const char* m : {"%TAGNIVEL%", "%TAG%", "%ID%", "%MSG%", "%DESCRICAO%"})
        if (formatoAlerta_.find(m) != std::string::npos) return formatoAlerta_;
    return std::string(kFormatoAlertaPadrao);
}

// The preset alone cannot carry a custom combination, so the three back-ends are set one by one
// after it. Each goes through its setter, so this tree's own facade switches too.
void TGeralConf::CopiarDe(const TGeralConf& o) {
    SetSSLLib(o.SSLLib());
    SetSSLCryptLib(o.SSLCryptLib());
    SetSSLHttpLib(o.SSLHttpLib());
    SetSSLXmlSignLib(o.SSLXmlSignLib());
    FormaEmissao = o.FormaEmissao;
    Salvar = o.Salvar;
    ExibirErroSchema = o.ExibirErroSchema;
    formatoAlerta_ = o.formatoAlerta_;
    RetirarAcentos = o.RetirarAcentos;
    RetirarEspacos = o.RetirarEspacos;
    IdentarXML = o.IdentarXML;
    ValidarDigest = o.ValidarDigest;
}

// Enumerations are written as their ordinal numbers, which makes the order of the enumerators part
// of the file format: inserting one in the middle changes the meaning of saved files.
void TGeralConf::GravarIni(platform::IniFile& ini) const {
    ini.WriteInteger(kSecaoDFe, "SSLCryptLib", static_cast<int>(cryptLib_));
    ini.WriteInteger(kSecaoDFe, "SSLHttpLib", static_cast<int>(httpLib_));
    ini.WriteInteger(kSecaoDFe, "SSLXmlSignLib", static_cast<int>(xmlSignLib_));
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteInteger(s, "FormaEmissao", static_cast<int>(FormaEmissao));
    ini.WriteBool(s, "SalvarGer", Salvar);
    ini.WriteBool(s, "ExibirErroSchema", ExibirErroSchema);
    ini.WriteString(s, "FormatoAlerta", formatoAlerta_);
    ini.WriteBool(s, "RetirarAcentos", RetirarAcentos);
    ini.WriteBool(s, "RetirarEspacos", RetirarEspacos);
    ini.WriteBool(s, "IdentarXML", IdentarXML);
    ini.WriteBool(s, "ValidarDigest", ValidarDigest);
}

// The current value is the default of each read, so a missing key changes nothing.
void TGeralConf::LerIni(const platform::IniFile& ini) {
    // Guards the casts below: a number outside the enumeration is ignored and the current setting
    // stays. The limits must follow the enumerations if these grow.
    auto enumValido = [](long long v, int max) { return v >= 0 && v <= max; };
    const long long cry = ini.ReadInteger(kSecaoDFe, "SSLCryptLib", static_cast<int>(cryptLib_));
    const long long http = ini.ReadInteger(kSecaoDFe, "SSLHttpLib", static_cast<int>(httpLib_));
    const long long xs = ini.ReadInteger(kSecaoDFe, "SSLXmlSignLib", static_cast<int>(xmlSignLib_));
    if (enumValido(cry, 4)) SetSSLCryptLib(static_cast<TSSLCryptLib>(cry));
    if (enumValido(http, 4)) SetSSLHttpLib(static_cast<TSSLHttpLib>(http));
    if (enumValido(xs, 4)) SetSSLXmlSignLib(static_cast<TSSLXmlSignLib>(xs));
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    const long long fe = ini.ReadInteger(s, "FormaEmissao", static_cast<int>(FormaEmissao));
    if (enumValido(fe, 8)) FormaEmissao = static_cast<TFscTipoEmissao>(fe);
    Salvar = ini.ReadBool(s, "SalvarGer", Salvar);
    ExibirErroSchema = ini.ReadBool(s, "ExibirErroSchema", ExibirErroSchema);
    formatoAlerta_ = ini.ReadString(s, "FormatoAlerta", formatoAlerta_);
    RetirarAcentos = ini.ReadBool(s, "RetirarAcentos", RetirarAcentos);
    RetirarEspacos = ini.ReadBool(s, "RetirarEspacos", RetirarEspacos);
    IdentarXML = ini.ReadBool(s, "IdentarXML", IdentarXML);
    ValidarDigest = ini.ReadBool(s, "ValidarDigest", ValidarDigest);
}

// ---------------------------------------------------------------------------
// TWebServicesConf

void TWebServicesConf::SetSSLType(TSSLType v) {
    // An unchanged value stops here and does not reach the facade; the setters below follow the
    // same pattern.
    if (v == sslType_) return;
    sslType_ = v;
    if (TDFeSSL* s = SSL()) s->SSLType = v;
}

void TWebServicesConf::SetTimeOut(int v) {
    if (v == timeOut_) return;
    timeOut_ = v;
    if (TDFeSSL* s = SSL()) s->TimeOut = v;
}

void TWebServicesConf::SetTimeOutPorThread(bool v) {
    if (v == timeOutPorThread_) return;
    timeOutPorThread_ = v;
    if (TDFeSSL* s = SSL()) s->TimeOutPorThread = v;
}

// Keeps abbreviation and code together: both change or neither does. An unknown or lower-case text
// is ignored without an error, so after "SP" (35) a call with "sp" or "XX" leaves "SP" and 35.
void TWebServicesConf::SetUF(std::string_view v) {
    for (const auto& u : kUFs) {
        if (v == u.uf) {
            uf_ = u.uf;
            ufCodigo_ = u.codigo;
            return;
        }
    }
}

void TWebServicesConf::SetProxyHost(std::string_view v) {
    if (v == proxyHost_) return;
    proxyHost_ = v;
    if (TDFeSSL* s = SSL()) s->ProxyHost = proxyHost_;
}
void TWebServicesConf::SetProxyPort(std::string_view v) {
    if (v == proxyPort_) return;
    proxyPort_ = v;
    if (TDFeSSL* s = SSL()) s->ProxyPort = proxyPort_;
}
void TWebServicesConf::SetProxyUser(std::string_view v) {
    if (v == proxyUser_) return;
    proxyUser_ = v;
    if (TDFeSSL* s = SSL()) s->ProxyUser = proxyUser_;
}
// The password is held scrambled; the same function with the same key turns it back, so
// chaveProxy_ must always be the key that proxyPassCifrada_ was made with.
std::string TWebServicesConf::ProxyPass() const { return EmbaralharSegredo(proxyPassCifrada_, chaveProxy_); }
void TWebServicesConf::SetProxyPass(std::string_view v) {
    // Scrambling the new text with the old key allows the comparison without restoring the stored
    // password.
    if (EmbaralharSegredo(v, chaveProxy_) == proxyPassCifrada_) return;
    // Each change takes a new key, and it must be stored before the scrambling on the next line.
    // The facade receives the plain text.
    chaveProxy_ = ChaveDoMomento();
    proxyPassCifrada_ = EmbaralharSegredo(v, chaveProxy_);
    if (TDFeSSL* s = SSL()) s->SetProxyPass(v);
}

// Gives "" when there is no such file, which LerParams takes as the sign to use the embedded
// resource.
std::string TWebServicesConf::LerParamsDeArquivo() const {
    const std::string arquivo = platform::Trim(dono_.Arquivos().IniServicos());
    std::error_code ec;
    if (arquivo.empty() || !std::filesystem::is_regular_file(arquivo, ec)) return {};
    // Binary mode keeps the bytes and line ends as they are; splitting into lines comes later.
    std::ifstream in(arquivo, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string TWebServicesConf::LerParamsDeResource() const {
    auto r = platform::FindResource(ResourceName);
    return r ? std::string(*r) : std::string();
}

// The external file wins over the embedded resource, so services can be changed without a new
// build. An empty file counts as none.
void TWebServicesConf::LerParams() {
    std::string texto = LerParamsDeArquivo();
    if (texto.empty()) texto = LerParamsDeResource();
    Params = platform::SplitLines(texto);
}

// Values the facade also holds go through their setters, so that it follows the copy. The password
// is read in plain and scrambled again under a key of this object.
void TWebServicesConf::CopiarDe(const TWebServicesConf& o) {
    SetSSLType(o.SSLType());
    SetTimeOut(o.TimeOut());
    SetTimeOutPorThread(o.TimeOutPorThread());
    TimeZoneConf = o.TimeZoneConf;
    Visualizar = o.Visualizar;
    SetUF(o.UF());
    Ambiente = o.Ambiente;
    SetProxyHost(o.ProxyHost());
    SetProxyPort(o.ProxyPort());
    SetProxyUser(o.ProxyUser());
    SetProxyPass(o.ProxyPass());
    AguardarConsultaRet = o.AguardarConsultaRet;
    SetTentativas(o.Tentativas());
    SetIntervaloTentativas(o.IntervaloTentativas());
    AjustaAguardaConsultaRet = o.AjustaAguardaConsultaRet;
    Salvar = o.Salvar;
    QuebradeLinha = o.QuebradeLinha;
    ResourceName = o.ResourceName;
    Params = o.Params;
}

// The section of SessaoIni comes last, so that without one the state, time zone and proxy are
// still saved.
void TWebServicesConf::GravarIni(platform::IniFile& ini) const {
    ini.WriteString(kSecaoDFe, "UF", uf_);
    ini.WriteInteger(kSecaoDFe, "TimeZone.Modo", static_cast<int>(TimeZoneConf.Modo));
    ini.WriteString(kSecaoDFe, "TimeZone.Str", TimeZoneConf.TimeZoneStr);
    // The proxy password is not written: a saved configuration keeps no secret.
    ini.WriteString(kSecaoProxy, "Servidor", proxyHost_);
    ini.WriteString(kSecaoProxy, "Porta", proxyPort_);
    ini.WriteString(kSecaoProxy, "Usuario", proxyUser_);
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteInteger(s, "Ambiente", static_cast<int>(Ambiente));
    ini.WriteBool(s, "SalvarWS", Salvar);
    ini.WriteInteger(s, "Timeout", timeOut_);
    ini.WriteBool(s, "TimeoutPorThread", timeOutPorThread_);
    ini.WriteBool(s, "Visualizar", Visualizar);
    ini.WriteBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    ini.WriteInteger(s, "AguardarConsultaRet", AguardarConsultaRet);
    ini.WriteInteger(s, "IntervaloTentativas", intervalo_);
    ini.WriteInteger(s, "Tentativas", tentativas_);
    ini.WriteInteger(s, "SSLType", static_cast<int>(sslType_));
    ini.WriteString(s, "QuebradeLinha", QuebradeLinha);
}

// Missing keys keep the current values. The proxy password is not read, so one set earlier stays
// in force.
void TWebServicesConf::LerIni(const platform::IniFile& ini) {
    SetUF(ini.ReadString(kSecaoDFe, "UF", uf_));
    const long long modo = ini.ReadInteger(kSecaoDFe, "TimeZone.Modo", TimeZoneConf.Modo);
    // An unknown mode is ignored and the current one kept.
    if (modo >= 0 && modo <= 2) TimeZoneConf.Modo = static_cast<TTimeZoneConf::TModo>(modo);
    TimeZoneConf.TimeZoneStr = ini.ReadString(kSecaoDFe, "TimeZone.Str", TimeZoneConf.TimeZoneStr);
    SetProxyHost(ini.ReadString(kSecaoProxy, "Servidor", proxyHost_));
    SetProxyPort(ini.ReadString(kSecaoProxy, "Porta", proxyPort_));
    SetProxyUser(ini.ReadString(kSecaoProxy, "Usuario", proxyUser_));
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    const long long amb = ini.ReadInteger(s, "Ambiente", static_cast<int>(Ambiente));
    // Unlike the other enumerations, a wrong environment is an error and not ignored, since it
    // decides whether documents go to production or to testing. The state, time zone and proxy
    // read above are already applied when this throws.
    if (amb < 0 || amb > 1)
        throw platform::EFscException(std::to_string(amb) + " não é valor válido para TFscTipoAmbiente");
    Ambiente = static_cast<TFscTipoAmbiente>(amb);
    Salvar = ini.ReadBool(s, "SalvarWS", Salvar);
    SetTimeOut(static_cast<int>(ini.ReadInteger(s, "Timeout", timeOut_)));
    SetTimeOutPorThread(ini.ReadBool(s, "TimeoutPorThread", timeOutPorThread_));
    Visualizar = ini.ReadBool(s, "Visualizar", Visualizar);
    AjustaAguardaConsultaRet = ini.ReadBool(s, "AjustaAguardaConsultaRet", AjustaAguardaConsultaRet);
    AguardarConsultaRet = static_cast<unsigned>(ini.ReadInteger(s, "AguardarConsultaRet", AguardarConsultaRet));
    SetIntervaloTentativas(static_cast<unsigned>(ini.ReadInteger(s, "IntervaloTentativas", intervalo_)));
    SetTentativas(static_cast<int>(ini.ReadInteger(s, "Tentativas", tentativas_)));
    const long long t = ini.ReadInteger(s, "SSLType", static_cast<int>(sslType_));
    // Out of range, the current protocol stays.
    if (t >= 0 && t <= 7) SetSSLType(static_cast<TSSLType>(t));
    QuebradeLinha = ini.ReadString(s, "QuebradeLinha", QuebradeLinha);
}

// ---------------------------------------------------------------------------
// TCertificadosConf

void TCertificadosConf::SetURLPFX(std::string_view v) {
    // Each source of the certificate (URL, file, bytes) is kept and forwarded on its own; setting
    // one here does not clear the others in this object.
    if (v == urlPFX_) return;
    urlPFX_ = v;
    if (TDFeSSL* s = SSL()) s->SetURLPFX(v);
}
void TCertificadosConf::SetArquivoPFX(std::string_view v) {
    if (v == arquivoPFX_) return;
    arquivoPFX_ = v;
    if (TDFeSSL* s = SSL()) s->SetArquivoPFX(v);
}
void TCertificadosConf::SetDadosPFX(std::string_view v) {
    if (v == dadosPFX_) return;
    dadosPFX_ = v;
    if (TDFeSSL* s = SSL()) s->SetDadosPFX(v);
}
void TCertificadosConf::SetNumeroSerie(std::string_view v) {
    if (v == numeroSerie_) return;
    // From here on the normalized form is used, so the object and the facade hold the same text.
    numeroSerie_ = NormalizaSerie(v);
    if (TDFeSSL* s = SSL()) s->SetNumeroSerie(numeroSerie_);
}
// Same scheme as the proxy password: senhaCifrada_ can be read back only with the chaveSenha_ it
// was made with, so the two change together.
std::string TCertificadosConf::Senha() const { return EmbaralharSegredo(senhaCifrada_, chaveSenha_); }
void TCertificadosConf::SetSenha(std::string_view v) {
    if (EmbaralharSegredo(v, chaveSenha_) == senhaCifrada_) return;
    chaveSenha_ = ChaveDoMomento();
    senhaCifrada_ = EmbaralharSegredo(v, chaveSenha_);
    if (TDFeSSL* s = SSL()) s->SetSenha(v);
}

// The loaded certificate is dropped before the facade learns of the new modules, so that it cannot
// outlive the store it came from. This applies to the cryWinCrypt back-end.
void TCertificadosConf::SetModulosPKCS11(std::string_view v) {
    if (v == modulosPKCS11_) return;
    modulosPKCS11_ = v;
    if (TDFeSSL* s = SSL()) {
        // Another store: what was loaded from the old one goes.
        if (s->SSLCryptLib() == TSSLCryptLib::cryWinCrypt) s->DescarregarCertificado();
        s->ModulosPKCS11 = modulosPKCS11_;
    }
}

// Everything the facade needs passes through the setters; VerificarValidade is held here alone and
// is simply assigned.
void TCertificadosConf::CopiarDe(const TCertificadosConf& o) {
    SetURLPFX(o.URLPFX());
    SetArquivoPFX(o.ArquivoPFX());
    SetDadosPFX(o.DadosPFX());
    SetNumeroSerie(o.NumeroSerie());
    SetSenha(o.Senha());
    VerificarValidade = o.VerificarValidade;
    SetModulosPKCS11(o.ModulosPKCS11());
}

void TCertificadosConf::GravarIni(platform::IniFile& ini) const {
    ini.WriteString(kSecaoDFe, "URLPFX", urlPFX_);
    ini.WriteString(kSecaoDFe, "ArquivoPFX", arquivoPFX_);
    // The PFX is binary and an INI value is a line of text, so it is stored in Base64 and decoded
    // again by LerIni.
    ini.WriteString(kSecaoDFe, "DadosPFX", platform::Base64Encode(dadosPFX_));
    // The certificate password is not written: a saved configuration keeps no secret.
    ini.WriteString(kSecaoDFe, "NumeroSerie", numeroSerie_);
    ini.WriteBool(kSecaoDFe, "VerificarValidade", VerificarValidade);
    ini.WriteString(kSecaoDFe, "ModulosPKCS11", modulosPKCS11_);
}

// The password is not looked for in the file; the application sets it separately, and the one in
// use is left untouched.
void TCertificadosConf::LerIni(const platform::IniFile& ini) {
    SetURLPFX(ini.ReadString(kSecaoDFe, "URLPFX", urlPFX_));
    SetArquivoPFX(ini.ReadString(kSecaoDFe, "ArquivoPFX", arquivoPFX_));
    const std::string dados = ini.ReadString(kSecaoDFe, "DadosPFX", "");
    // An absent or empty key keeps the bytes already set instead of erasing them.
    if (!dados.empty()) {
        try {
            SetDadosPFX(platform::Base64Decode(dados));
        } catch (const std::exception&) {
            throw EFscDFeException("DadosPFX inválido no arquivo de configuração");
        }
    }
    SetNumeroSerie(ini.ReadString(kSecaoDFe, "NumeroSerie", numeroSerie_));
    VerificarValidade = ini.ReadBool(kSecaoDFe, "VerificarValidade", VerificarValidade);
    SetModulosPKCS11(ini.ReadString(kSecaoDFe, "ModulosPKCS11", modulosPKCS11_));
}

// ---------------------------------------------------------------------------
// TArquivosConf

std::string TOrdenacaoPathItem::DisplayName() const {
    switch (Item) {
        case TTagOrdenacaoPath::opNenhum:
            return "(nenhum)";
        case TTagOrdenacaoPath::opCNPJ:
            return "CNPJ";
        case TTagOrdenacaoPath::opModelo:
            return "Modelo";
        case TTagOrdenacaoPath::opData:
            return "Data";
        case TTagOrdenacaoPath::opLiteral:
            return "Literal";
        default:
            return {};
    }
}

// The default is resolved at the first call and then kept, so a later change of the current folder
// does not move it. The stored text is also trimmed and given its final delimiter, which lets
// callers append a name directly.
std::string TArquivosConf::PathSalvar() const {
    if (pathSalvar_.empty()) pathSalvar_ = PastaDeTrabalho("Docs");
    pathSalvar_ = platform::PathWithDelim(platform::Trim(pathSalvar_));
    return pathSalvar_;
}

std::string TArquivosConf::PathSchemas() const {
    if (pathSchemas_.empty()) pathSchemas_ = PastaDeTrabalho("Schemas");
    pathSchemas_ = platform::PathWithDelim(platform::Trim(pathSchemas_));
    return pathSchemas_;
}

// The default takes its name from ResourceName at the first call and is kept from then on. For
// "Servicos" it is "Servicos.ini" in the current folder.
std::string TArquivosConf::IniServicos() const {
    if (iniServicos_.empty()) {
        std::error_code ec;
        iniServicos_ = platform::PathWithDelim(std::filesystem::current_path(ec).string()) +
                       dono_.WebServices().ResourceName + ".ini";
    }
    return iniServicos_;
}

// Together with SetSepararPorDia this keeps one rule: separation by day implies separation by
// month. Switching the month off therefore switches the day off, and switching the day on brings
// the month with it.
void TArquivosConf::SetSepararPorMes(bool v) {
    separarPorMes_ = v;
    if (!v) separarPorDia_ = false;
}

void TArquivosConf::SetSepararPorDia(bool v) {
    separarPorDia_ = v;
    if (v) separarPorMes_ = true;
}

// Builds the folder for a document, one level for each item of OrdenacaoPath in that order,
// creates it and returns it. An empty base means PathSalvar. The result is a folder name and is
// not promised to end in a delimiter.
std::string TArquivosConf::MontarPath(std::string_view base, std::string_view literal, std::string_view cnpj,
                                      std::string_view ie, platform::TDateTime data, std::string_view modelo) {
    std::string dir = base.empty() ? PathSalvar() : std::string(base);
    // Without an order set by the application, one is made from the flags: CNPJ, IE, model, date,
    // literal. It stays in OrdenacaoPath, so later calls use the list and do not build it again.
    if (OrdenacaoPath.empty()) {
        auto add = [&](TTagOrdenacaoPath t) { OrdenacaoPath.push_back({t}); };
        if (SepararPorCNPJ) add(TTagOrdenacaoPath::opCNPJ);
        if (SepararPorIE) add(TTagOrdenacaoPath::opIE);
        if (SepararPorModelo) add(TTagOrdenacaoPath::opModelo);
        if (SepararPorAno || SepararPorMes() || SepararPorDia()) add(TTagOrdenacaoPath::opData);
        if (AdicionarLiteral) add(TTagOrdenacaoPath::opLiteral);
    }
    // Goes one level down: the delimiter is added before the name, never after it.
    auto nivel = [&](const std::string& nome) { dir = platform::PathWithDelim(dir) + nome; };
    for (const auto& item : OrdenacaoPath) {
        switch (item.Item) {
            case TTagOrdenacaoPath::opCNPJ: {
                std::string doc = platform::OnlyCPFCNPJAlphaNum(cnpj);
                // Without a CNPJ from the caller, that of the loaded certificate is used. The
                // certificate is asked only in this case, and if it gives none the level is left
                // out.
                if (doc.empty()) {
                    if (TDFeSSL* s = SSL()) doc = platform::OnlyCPFCNPJAlphaNum(s->DadosCertificado().CNPJ);
                }
                if (!doc.empty()) nivel(doc);
                break;
            }
            case TTagOrdenacaoPath::opModelo: {
                std::string m(modelo);
                // The component's own model name stands in for a missing one. If that is empty
                // too, appending it creates no further folder.
                if (m.empty() && dono_.Owner() != nullptr) m = dono_.Owner()->NomeModeloDFe();
                // Folder names from data keep letters and digits only.
                nivel(platform::OnlyAlphaNum(m));
                break;
            }
            case TTagOrdenacaoPath::opData: {
                // Zero means no date was given, so today's is used.
                const platform::TDateTime d = data == 0 ? platform::Now() : data;
                int a, m, dd;
                platform::DecodeDate(d, a, m, dd);
                const std::string ano = platform::Poem_Zeros(a, 4), mes = platform::Poem_Zeros(m, 2),
                                  dia = platform::Poem_Zeros(dd, 2);
                if (SepararPorAno) nivel(ano);
                if (SepararPorMes()) {
                    // Without a year level the month must carry the year, or the same month of
                    // different years would share a folder. For 5 March 2024 with days on, the
                    // path is 2024/03/05 with the year separated and 202403/05 without.
                    nivel(SepararPorAno ? mes : ano + mes);
                    if (SepararPorDia()) nivel(dia);
                }
                break;
            }
            case TTagOrdenacaoPath::opLiteral: {
                const std::string lit = platform::OnlyAlphaNum(literal);
                // Trailing slashes are removed from a copy, so that the comparison sees the last
                // folder name.
                std::string semBarra = dir;
                while (!semBarra.empty() && semBarra.back() == '/') semBarra.pop_back();
                // A base that already ends in the literal does not get it twice: "Docs/NFe" with
                // "nfe" stays as it is, the case being ignored.
                if (!lit.empty() && !platform::EndsWithIgnoreCase(semBarra, lit)) nivel(lit);
                break;
            }
            case TTagOrdenacaoPath::opIE: {
                // Keeps the digits only, so a text without any, such as "ISENTO", adds no level.
                const std::string n = platform::OnlyNumber(ie);
                if (!n.empty()) nivel(n);
                break;
            }
            default:
                break;
        }
    }
    std::error_code ec;
    // Creates the missing parents as well; a folder that already exists is no error.
    std::filesystem::create_directories(dir, ec);
    if (ec) throw EFscPastaNaoCriada(dir, ec.value());
    return dir;
}

// Reads the paths through the source's getters, so defaults it had not resolved yet are resolved
// now and both trees end up with the same folders.
void TArquivosConf::CopiarDe(const TArquivosConf& o) {
    pathSalvar_ = o.PathSalvar();
    pathSchemas_ = o.PathSchemas();
    iniServicos_ = o.IniServicos();
    Salvar = o.Salvar;
    AdicionarLiteral = o.AdicionarLiteral;
    SepararPorCNPJ = o.SepararPorCNPJ;
    SepararPorIE = o.SepararPorIE;
    SepararPorModelo = o.SepararPorModelo;
    SepararPorAno = o.SepararPorAno;
    // Copied directly, without the setters: the source already keeps the rule between month and
    // day.
    separarPorMes_ = o.separarPorMes_;
    separarPorDia_ = o.separarPorDia_;
    DownloadDFe = o.DownloadDFe;
    // Cleared first, so that the source's order replaces this one instead of being appended to it.
    OrdenacaoPath.clear();
    for (const auto& i : o.OrdenacaoPath) OrdenacaoPath.push_back(i);
}

// All of these settings belong to one document kind, so nothing is written without a section.
// Paths go through the getters, which means that a default is saved as the full folder it resolved
// to.
void TArquivosConf::GravarIni(platform::IniFile& ini) const {
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteString(s, "PathSalvar", PathSalvar());
    ini.WriteString(s, "PathSchemas", PathSchemas());
    ini.WriteString(s, "IniServicos", IniServicos());
    ini.WriteBool(s, "SalvarArq", Salvar);
    ini.WriteBool(s, "AdicionarLiteral", AdicionarLiteral);
    ini.WriteBool(s, "SepararPorCNPJ", SepararPorCNPJ);
    ini.WriteBool(s, "SepararPorIE", SepararPorIE);
    ini.WriteBool(s, "SepararPorModelo", SepararPorModelo);
    ini.WriteBool(s, "SepararPorAno", SepararPorAno);
    ini.WriteBool(s, "SepararPorMes", separarPorMes_);
    ini.WriteBool(s, "SepararPorDia", separarPorDia_);
    ini.WriteString(s, "Download.PathDownload", DownloadDFe.PathDownload);
    ini.WriteBool(s, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

// Paths are stored as read; the getters trim them and add the delimiter on first use.
void TArquivosConf::LerIni(const platform::IniFile& ini) {
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    pathSalvar_ = ini.ReadString(s, "PathSalvar", pathSalvar_);
    pathSchemas_ = ini.ReadString(s, "PathSchemas", pathSchemas_);
    iniServicos_ = ini.ReadString(s, "IniServicos", iniServicos_);
    Salvar = ini.ReadBool(s, "SalvarArq", Salvar);
    AdicionarLiteral = ini.ReadBool(s, "AdicionarLiteral", AdicionarLiteral);
    SepararPorCNPJ = ini.ReadBool(s, "SepararPorCNPJ", SepararPorCNPJ);
    SepararPorIE = ini.ReadBool(s, "SepararPorIE", SepararPorIE);
    SepararPorModelo = ini.ReadBool(s, "SepararPorModelo", SepararPorModelo);
    SepararPorAno = ini.ReadBool(s, "SepararPorAno", SepararPorAno);
    // The month must be read before the day. With month off and day on in the file, this order
    // ends with both on; the reverse would end with both off.
    SetSepararPorMes(ini.ReadBool(s, "SepararPorMes", separarPorMes_));
    SetSepararPorDia(ini.ReadBool(s, "SepararPorDia", separarPorDia_));
    DownloadDFe.PathDownload = ini.ReadString(s, "Download.PathDownload", DownloadDFe.PathDownload);
    DownloadDFe.SepararPorNome = ini.ReadBool(s, "Download.SepararPorNome", DownloadDFe.SepararPorNome);
}

// ---------------------------------------------------------------------------
// TRespTecConf

void TRespTecConf::CopiarDe(const TRespTecConf& o) {
    IdCSRT = o.IdCSRT;
    CSRT = o.CSRT;
}
// Both values live in the document kind's section, so without one there is nothing to write, and
// LerIni leaves them unchanged.
void TRespTecConf::GravarIni(platform::IniFile& ini) const {
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    ini.WriteInteger(s, "IdCSRT", IdCSRT);
    ini.WriteString(s, "CSRT", CSRT);
}
void TRespTecConf::LerIni(const platform::IniFile& ini) {
    const std::string& s = dono_.SessaoIni;
    if (s.empty()) return;
    IdCSRT = static_cast<int>(ini.ReadInteger(s, "IdCSRT", IdCSRT));
    CSRT = ini.ReadString(s, "CSRT", CSRT);
}

// ---------------------------------------------------------------------------
// TConfiguracoes

TConfiguracoes::TConfiguracoes(TFscDFe* dono) : dono_(dono) { Criar(); }
TConfiguracoes::~TConfiguracoes() = default;

// Each part receives a reference to this tree, through which it reaches the owner, the section
// name and the other parts. When this runs from the constructor, the object is still a plain
// TConfiguracoes, so the factories called are those of this class. Calling it again replaces the
// parts, and references to the old ones become invalid.
void TConfiguracoes::Criar() {
    geral_ = CriarGeralConf();
    geral_->Name = "GeralConf";
    webServices_ = CriarWebServicesConf();
    webServices_->Name = "WebServicesConf";
    certificados_ = CriarCertificadosConf();
    certificados_->Name = "CertificadosConf";
    arquivos_ = CriarArquivosConf();
    arquivos_->Name = "ArquivosConf";
    respTec_ = CriarRespTecConf();
    respTec_->Name = "RespTecConf";
}

// The factories are the place to supply a part of a derived type; the part must be given this tree
// as its owner.
std::unique_ptr<TGeralConf> TConfiguracoes::CriarGeralConf() { return std::make_unique<TGeralConf>(*this); }
std::unique_ptr<TWebServicesConf> TConfiguracoes::CriarWebServicesConf() {
    return std::make_unique<TWebServicesConf>(*this);
}
std::unique_ptr<TCertificadosConf> TConfiguracoes::CriarCertificadosConf() {
    return std::make_unique<TCertificadosConf>(*this);
}
std::unique_ptr<TArquivosConf> TConfiguracoes::CriarArquivosConf() { return std::make_unique<TArquivosConf>(*this); }
std::unique_ptr<TRespTecConf> TConfiguracoes::CriarRespTecConf() { return std::make_unique<TRespTecConf>(*this); }

// The general part goes first so that the crypto back-end is already chosen when the certificate
// part arrives, as SetModulosPKCS11 acts according to it. The owner and SessaoIni are not part of
// the copy.
void TConfiguracoes::CopiarDe(const TConfiguracoes& o) {
    geral_->CopiarDe(*o.geral_);
    webServices_->CopiarDe(*o.webServices_);
    certificados_->CopiarDe(*o.certificados_);
    arquivos_->CopiarDe(*o.arquivos_);
    respTec_->CopiarDe(*o.respTec_);
}

// The parts write different keys into the same sections, so a new key in a shared section must not
// repeat one that another part uses.
void TConfiguracoes::GravarIni(platform::IniFile& ini) const {
    geral_->GravarIni(ini);
    webServices_->GravarIni(ini);
    certificados_->GravarIni(ini);
    arquivos_->GravarIni(ini);
    respTec_->GravarIni(ini);
}

// Same order as CopiarDe, and for the same reason. It is not all or nothing: if the web service
// part throws on a wrong environment, the general part has been applied and the certificate, file
// and technical parts have not been read.
void TConfiguracoes::LerIni(const platform::IniFile& ini) {
    geral_->LerIni(ini);
    webServices_->LerIni(ini);
    certificados_->LerIni(ini);
    arquivos_->LerIni(ini);
    respTec_->LerIni(ini);
}

}  // namespace dfe
