/*
 * Keeps the program's settings in memory and writes each change through to where it lives:
 * Config.ini for machine settings, table CONFIG for company and fiscal ones. The constructor fills
 * the first group from the file, and CarregaConfig must run afterwards, with the database
 * reachable, to fill the second. Setters clean the value, then store it through the GravaTexto and
 * GravaInt helpers, the generic SetValor family or the Config.ini writers. One recursive mutex
 * guards the members, because public methods that hold it call others that take it again. Problems
 * met with the installation key are remembered along the way and worded for the user by
 * AvisoChaveInstalacao.
 */
#include "foundation/KovrConfig.h"

#include <filesystem>
#include <map>
#include <stdexcept>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

namespace {

using Trava = std::lock_guard<std::recursive_mutex>;

// Drops the spaces inside the text as well as those Trim takes from the ends, so "smtp. host"
// becomes "smtp.host". Inside the text only the space character goes; a tab there stays.
std::string SemEspacos(const std::string& s) {
    std::string r;
    for (char c : platform::Trim(s))
        if (c != ' ') r += c;
    return r;
}

// The encrypted form must fit the 255 characters of CONFIG.VALOR.
std::string Protege(const std::string& chave, const std::string& senha) {
    // An empty password is stored as empty text and not as the encryption of nothing, so clearing
    // a password leaves no ciphertext in the table.
    if (senha.empty()) return {};
    std::string cifrada = CriptografaSegredo(senha);
    // The length is measured after encryption because the encrypted text is what has to fit the
    // column. Both callers run this before they touch the member or the table, so a refused
    // password leaves the previous one in force.
    if (platform::Utf8Length(cifrada) > 255)
        throw platform::EFscException("A senha informada em " + chave +
                                      " é longa demais para ser guardada (máximo de " + "158 bytes)!");
    return cifrada;
}

}  // namespace

// Raw() counts ten-thousandths, so 125000 gives 12 and "5000", and with the trailing zeros removed
// the result is "12,5". A whole value loses its entire fraction and the comma with it: 120000
// gives "12".
std::string TextoMoedaConfig(Currency Valor) {
    std::int64_t raw = Valor.Raw();
    bool neg = raw < 0;
    // The sign is removed in unsigned arithmetic because the smallest 64-bit value has no positive
    // counterpart in the signed type, and negating it there would overflow.
    unsigned long long a = neg ? 0ULL - static_cast<unsigned long long>(raw) : static_cast<unsigned long long>(raw);
    std::string inteiro = std::to_string(a / 10000);
    std::string frac = std::to_string(a % 10000);
    // The fraction needs its leading zeros back before the trailing ones are cut: raw 10500 leaves
    // "500", padded to "0500", which gives "1,05". Without the padding it would read "1,5".
    frac.insert(0, 4 - frac.size(), '0');
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    std::string s = (neg && a != 0 ? "-" : "") + inteiro;
    if (!frac.empty()) s += "," + frac;
    return s;
}

Currency MoedaDoTextoConfig(const std::string& Texto) {
    auto v = Currency::TryParse(Texto);
    return v ? *v : Currency();
}

// Replaces the global object with one that holds only the Config.ini values; the members that come
// from table CONFIG keep their initial zeros and empty texts until CarregaConfig runs.
void CriaConfig() { Config = std::make_shared<TConfig>(); }

// The file is read once and its values copied to the members without the lock, since no other
// thread can have the object yet. The read uses arquivoIni_ because the parameter has already been
// moved from; the same path serves the Config.ini setters later.
TConfig::TConfig(std::string ArquivoIni) : arquivoIni_(std::move(ArquivoIni)) {
    TValoresConfigIni v = LeConfigIni(arquivoIni_);
    SenhaBanco = v.SenhaBanco;
    LocalBanco = v.LocalBanco;
    LocalBancoCompleto = v.LocalBancoCompleto;
    UsuarioBanco = v.UsuarioBanco;
    LocalBackup = v.LocalBackup;
    UltimaVerificacaoTabelas = v.UltimaVerificacaoTabelas;
    HashSistema = v.HashSistema;
    UltimaPasta = v.UltimaPasta;
    UltimaPastaExportacao = v.UltimaPastaExportacao;
    NFCertificadoA1 = v.NFCertificadoA1;
    NFLocalSchemas = v.NFLocalSchemas;
    NFLocalArquivos = v.NFLocalArquivos;
    NFLocalExportXML = v.NFLocalExportXML;
    NFLocalExportModelos = v.NFLocalExportModelos;
    NFSerialWindows = v.NFSerialWindows;
    NFCertificadoVencimento = v.NFCertificadoVencimento;
    NFModulosPKCS11 = v.NFModulosPKCS11;
    NFAutoridades = v.NFAutoridades;
    // What the read found out about the installation key is kept here, as AvisoChaveInstalacao is
    // asked for it later, after the database load.
    chaveRefeita_ = v.ChaveRefeita;
    chaveDanificada_ = v.ChaveDanificada;
    avisoArquivo_ = v.AvisoArquivo;
}

std::string TConfig::AvisoArquivoConfig() {
    Trava t(m_);
    return avisoArquivo_;
}

// ---------------------------------------------------------------- getters

#define KOVR_GET(Tipo, Nome)    \
    Tipo TConfig::Get##Nome() { \
        Trava t(m_);            \
        return Nome;            \
    }
// Each getter returns a copy made under the lock, so a text handed to one thread cannot change
// while another thread runs the setter.
KOVR_GET(std::string, Bairro)
KOVR_GET(int, CEP)
KOVR_GET(std::string, CNPJ)
KOVR_GET(int, CodMunic)
KOVR_GET(std::string, Complemento)
KOVR_GET(std::string, ContabilidadeEmail)
KOVR_GET(int, ContabilidadeID)
KOVR_GET(std::string, SMTPHost)
KOVR_GET(int, SMTPPorta)
KOVR_GET(std::string, SMTPUsuario)
KOVR_GET(std::string, SMTPSenha)
KOVR_GET(bool, SMTPSSL)
KOVR_GET(std::string, CPF)
KOVR_GET(std::string, Email)
KOVR_GET(std::string, Fantasia)
KOVR_GET(std::string, IE)
KOVR_GET(int, IndIEDest)
KOVR_GET(std::string, Logradouro)
KOVR_GET(std::string, Municipio)
KOVR_GET(bool, NFAmbienteProducao)
KOVR_GET(std::string, NFLocalArquivos)
KOVR_GET(int, NFSerieNFSe)
KOVR_GET(int, NFSeRegimeApuracaoSN)
KOVR_GET(int, NFSeRegimeEspecial)
KOVR_GET(Currency, NFSePercTribSN)
KOVR_GET(std::string, NFCertificadoA1)
KOVR_GET(TDateTime, NFCertificadoVencimento)
KOVR_GET(std::string, NFLocalExportModelos)
KOVR_GET(std::string, NFLocalExportXML)
KOVR_GET(std::string, NFLocalSchemas)
KOVR_GET(std::string, NFSenhaCert)
KOVR_GET(std::string, NFSerialWindows)
KOVR_GET(std::string, NFModulosPKCS11)
KOVR_GET(std::string, NFAutoridades)
KOVR_GET(int, NFTipoCert)
KOVR_GET(std::string, Numero)
KOVR_GET(std::string, Razao)
KOVR_GET(int, Regime)
KOVR_GET(std::string, Telefone)
KOVR_GET(std::string, UF)
KOVR_GET(std::string, UltimaPasta)
KOVR_GET(std::string, UltimaPastaExportacao)
KOVR_GET(TDateTime, UltimaVerificacaoTabelas)
KOVR_GET(std::string, HashSistema)
KOVR_GET(std::string, SenhaBanco)
KOVR_GET(std::string, LocalBanco)
KOVR_GET(std::string, LocalBancoCompleto)
KOVR_GET(std::string, LocalBackup)
KOVR_GET(std::string, UsuarioBanco)
#undef KOVR_GET

int TConfig::GetNFNumeroNFSe() {
    // No member holds this number: each call opens the database and reads the row again, so a
    // number written by another connection is seen. Anything below 1 is answered as 1.
    TKovrDB db(TKovrDB::ConfigDe(*this));
    int n = TextoParaInteiro(db.getConfig("NF_NUMERO_NFSE"));
    return n < 1 ? 1 : n;
}

// ---------------------------------------------------------------- loading

void TConfig::CarregaConfig() {
    // The overload called below takes the same mutex again, which works only because it is
    // recursive.
    Trava t(m_);
    TKovrDB db(TKovrDB::ConfigDe(*this));
    CarregaConfig(db);
}

// The lock is held for the whole load, so a getter on another thread waits and does not meet a
// half-loaded configuration. The caller's connection is used for the reads and for logging a
// password that cannot be decrypted.
void TConfig::CarregaConfig(TKovrDB& db) {
    Trava t(m_);
    // Every key below, read in one statement.
    const std::map<std::string, std::string> valores = db.getConfigs(
        {"CNPJ",         "CPF",          "RAZAO",          "FANTASIA",
         "LOGRADOURO",   "NUMERO",       "TELEFONE",       "BAIRRO",
         "CEP",          "UF",           "MUNICIPIOS",     "EMAIL",
         "COMPLEMENTO",  "IE",           "INDIEDEST",      "REGIME",
         "COD_MUNIC",    "NF_TIPO_CERT", "NF_SENHA_CERT",  "NF_AMBIENTE_PRODUCAO",
         "NF_SERIE_NFSE", "NFSE_REGIME_APURACAO_SN", "NFSE_REGIME_ESPECIAL", "NFSE_PERC_TRIB_SN",
         "CONTABILIDADE_ID", "CONTABILIDADE_EMAIL", "SMTP_HOST", "SMTP_PORTA",
         "SMTP_USUARIO", "SMTP_SENHA",   "SMTP_SSL"});
    // A field added below needs its key in the list above too. A key absent from the result stops
    // the load with a logic_error instead of passing for an empty setting.
    auto lido = [&](const char* c) {
        const auto it = valores.find(c);
        if (it == valores.end()) throw std::logic_error(std::string("CarregaConfig: chave não lida: ") + c);
        return it->second;
    };
    auto texto = [&](const char* c) { return lido(c); };
    auto inteiro = [&](const char* c) { return TextoParaInteiro(lido(c)); };
    auto booleano = [&](const char* c) { return TextoParaBool(lido(c)); };
    // Emptied at each load, otherwise loading again would name the same password twice in the
    // notice.
    segredosIlegiveis_.clear();
    auto segredo = [&](const char* c, const char* nome) {
        std::string v = lido(c);
        try {
            return DecriptografaSegredo(v);
        } catch (const std::exception& e) {
            // The installation key is gone or the value was changed: the user types the
            // password again; nothing else stops. The stored value stays, for the old key.
            db.GravaLogErro(std::string("CarregaConfig: ") + c, e.what());
            // The name kept is the wording shown to the user, not the key, because
            // AvisoChaveInstalacao puts it straight into its sentence.
            segredosIlegiveis_.push_back(nome);
            return std::string();
        }
    };
    CNPJ = texto("CNPJ");
    CPF = texto("CPF");
    Razao = texto("RAZAO");
    Fantasia = texto("FANTASIA");
    Logradouro = texto("LOGRADOURO");
    Numero = texto("NUMERO");
    Telefone = texto("TELEFONE");
    Bairro = texto("BAIRRO");
    CEP = inteiro("CEP");
    UF = texto("UF");
    Municipio = texto("MUNICIPIOS");
    Email = texto("EMAIL");
    Complemento = texto("COMPLEMENTO");
    IE = texto("IE");
    IndIEDest = inteiro("INDIEDEST");
    Regime = inteiro("REGIME");
    CodMunic = inteiro("COD_MUNIC");
    NFTipoCert = inteiro("NF_TIPO_CERT");
    NFSenhaCert = segredo("NF_SENHA_CERT", "a senha do certificado digital");
    NFAmbienteProducao = booleano("NF_AMBIENTE_PRODUCAO");
    NFSerieNFSe = inteiro("NF_SERIE_NFSE");
    // The minimums applied during this load change only the member; the row in the table keeps
    // what it had. A stored 0 is therefore read as series 1 each time.
    if (NFSerieNFSe < 1) NFSerieNFSe = 1;
    NFSeRegimeApuracaoSN = inteiro("NFSE_REGIME_APURACAO_SN");
    if (NFSeRegimeApuracaoSN < 1) NFSeRegimeApuracaoSN = 1;
    NFSeRegimeEspecial = inteiro("NFSE_REGIME_ESPECIAL");
    NFSePercTribSN = MoedaDoTextoConfig(texto("NFSE_PERC_TRIB_SN"));
    ContabilidadeID = inteiro("CONTABILIDADE_ID");
    // The same fallback as in SetContabilidadeID; the two must be changed together.
    if (ContabilidadeID < 1) ContabilidadeID = 5;
    ContabilidadeEmail = texto("CONTABILIDADE_EMAIL");
    SMTPHost = texto("SMTP_HOST");
    SMTPPorta = inteiro("SMTP_PORTA");
    if (SMTPPorta < 1) SMTPPorta = 587;
    SMTPUsuario = texto("SMTP_USUARIO");
    SMTPSenha = segredo("SMTP_SENHA", "a senha do e-mail (SMTP)");
    SMTPSSL = booleano("SMTP_SSL");
}

// Builds the notice from two sources: the key state found by the constructor and the unreadable
// passwords found by the last CarregaConfig. Called before that load, it can speak only of the
// key.
std::string TConfig::AvisoChaveInstalacao() {
    Trava t(m_);
    std::string aviso;
    if (!chaveRefeita_.empty()) {
        aviso =
            "A chave da instalação " + chaveRefeita_ +
            (chaveDanificada_.empty() ? " não foi encontrada"
                                      : " estava danificada (o arquivo danificado ficou em " + chaveDanificada_ + ")") +
            ": foi criada uma chave nova e o banco de dados abre com a senha padrão.";
    }
    if (!segredosIlegiveis_.empty()) {
        std::string quais = segredosIlegiveis_.front();
        // With both passwords unreadable this gives "a senha do certificado digital e a senha do
        // e-mail (SMTP)", in the order CarregaConfig reads them.
        for (std::size_t i = 1; i < segredosIlegiveis_.size(); ++i) quais += " e " + segredosIlegiveis_[i];
        // This explanation is needed only when the key was not made anew; otherwise the text above
        // has already given the reason.
        if (aviso.empty())
            aviso =
                "As senhas guardadas não podem ser lidas com a chave da instalação " + ArquivoChaveInstalacao() + ".";
        aviso += "\rInforme de novo " + quais + " em Configurações.";
    }
    return aviso;
}

// ---------------------------------------------------------------- generic writers

void TConfig::SetValor(const std::string& Campo, const std::string& Valor) {
    // Writes the table only. Called directly with a key that also has a member, such as "CEP", it
    // leaves the getter answering the old value until the next CarregaConfig.
    TKovrDB db(TKovrDB::ConfigDe(*this));
    db.setConfig(Campo, Valor);
}

void TConfig::SetValorInt(const std::string& Campo, int Valor) { SetValor(Campo, std::to_string(Valor)); }

// Uses the text form that MoedaDoTextoConfig reads back at load, whatever the locale.
void TConfig::SetValorFloat(const std::string& Campo, Currency Valor) { SetValor(Campo, TextoMoedaConfig(Valor)); }

void TConfig::SetValorBool(const std::string& Campo, bool Valor) { SetValor(Campo, BoolParaTexto(Valor)); }

// In the mask, nn stands for the minutes because mm is already the month.
void TConfig::SetValorData(const std::string& Campo, TDateTime Valor) {
    SetValor(Campo, platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", Valor));
}

// Campo is the key in the table and Campo_ the member it belongs to. The lock covers both steps,
// so two threads setting the same field cannot leave one's value in memory and the other's in the
// table.
void TConfig::GravaTexto(const std::string& Campo, std::string& Campo_, std::string Valor) {
    Trava t(m_);
    Campo_ = Valor;
    SetValor(Campo, Valor);
}

void TConfig::GravaInt(const std::string& Campo, int& Campo_, int Valor) {
    Trava t(m_);
    Campo_ = Valor;
    SetValorInt(Campo, Valor);
}

// ---------------------------------------------------------------- CONFIG setters

void TConfig::SetBairro(const std::string& V) { GravaTexto("BAIRRO", Bairro, NormalizaTexto(V, true, 60)); }
void TConfig::SetCEP(int V) { GravaInt("CEP", CEP, V); }
// The cut comes after the cleaning, so characters that LimpaDocumento removes do not use up the 14
// places.
void TConfig::SetCNPJ(const std::string& V) { GravaTexto("CNPJ", CNPJ, platform::Utf8Left(LimpaDocumento(V), 14)); }
void TConfig::SetCodMunic(int V) { GravaInt("COD_MUNIC", CodMunic, V); }
void TConfig::SetComplemento(const std::string& V) {
    GravaTexto("COMPLEMENTO", Complemento, NormalizaTexto(V, true, 60));
}
void TConfig::SetContabilidadeEmail(const std::string& V) {
    GravaTexto("CONTABILIDADE_EMAIL", ContabilidadeEmail, platform::Utf8Lower(NormalizaTexto(V, false, 60)));
}
void TConfig::SetContabilidadeID(int V) { GravaInt("CONTABILIDADE_ID", ContabilidadeID, V <= 0 ? 5 : V); }
void TConfig::SetSMTPHost(const std::string& V) {
    GravaTexto("SMTP_HOST", SMTPHost, platform::Utf8Left(platform::Utf8Lower(SemEspacos(V)), 100));
}
void TConfig::SetSMTPPorta(int V) { GravaInt("SMTP_PORTA", SMTPPorta, V <= 0 ? 587 : V); }
void TConfig::SetSMTPUsuario(const std::string& V) {
    GravaTexto("SMTP_USUARIO", SMTPUsuario, platform::Utf8Left(platform::Utf8Lower(SemEspacos(V)), 100));
}
void TConfig::SetSMTPSenha(const std::string& V) {
    // Spaces are dropped everywhere in this password, so "ab cd ef" is kept as "abcdef"; the
    // certificate password loses only what Trim takes from its ends.
    std::string senha;
    for (char c : V)
        if (c != ' ') senha += c;
    senha = platform::Utf8Left(senha, 255);
    // Encrypted before the lock and the assignment: when Protege raises, neither memory nor table
    // has changed.
    std::string guardada = Protege("SMTP_SENHA", senha);
    Trava t(m_);
    // The member holds the plain text, ready for GetSMTPSenha, while the table receives only the
    // encrypted form.
    SMTPSenha = senha;
    SetValor("SMTP_SENHA", guardada);
}
void TConfig::SetSMTPSSL(bool V) {
    Trava t(m_);
    SMTPSSL = V;
    SetValorBool("SMTP_SSL", V);
}
void TConfig::SetCPF(const std::string& V) { GravaTexto("CPF", CPF, platform::Utf8Left(SoNumeros(V, true), 11)); }
void TConfig::SetEmail(const std::string& V) {
    GravaTexto("EMAIL", Email, platform::Utf8Lower(NormalizaTexto(V, false, 60)));
}
void TConfig::SetFantasia(const std::string& V) { GravaTexto("FANTASIA", Fantasia, NormalizaTexto(V, true, 60)); }
void TConfig::SetIE(const std::string& V) { GravaTexto("IE", IE, NormalizaTexto(V, true, 14)); }
void TConfig::SetIndIEDest(int V) { GravaInt("INDIEDEST", IndIEDest, V); }
void TConfig::SetLogradouro(const std::string& V) { GravaTexto("LOGRADOURO", Logradouro, NormalizaTexto(V, true, 60)); }
void TConfig::SetMunicipio(const std::string& V) { GravaTexto("MUNICIPIOS", Municipio, NormalizaTexto(V, true, 60)); }
void TConfig::SetNFAmbienteProducao(bool V) {
    Trava t(m_);
    NFAmbienteProducao = V;
    SetValorBool("NF_AMBIENTE_PRODUCAO", V);
}
void TConfig::SetNFSerieNFSe(int V) { GravaInt("NF_SERIE_NFSE", NFSerieNFSe, V); }
// Has no member to update, since GetNFNumeroNFSe reads the table at every call.
void TConfig::SetNFNumeroNFSe(int V) { SetValorInt("NF_NUMERO_NFSE", V); }
void TConfig::SetNFSeRegimeApuracaoSN(int V) { GravaInt("NFSE_REGIME_APURACAO_SN", NFSeRegimeApuracaoSN, V); }
void TConfig::SetNFSeRegimeEspecial(int V) { GravaInt("NFSE_REGIME_ESPECIAL", NFSeRegimeEspecial, V); }
void TConfig::SetNFSePercTribSN(Currency V) {
    Trava t(m_);
    NFSePercTribSN = V;
    SetValorFloat("NFSE_PERC_TRIB_SN", V);
}
void TConfig::SetNFSenhaCert(const std::string& V) {
    // Spaces inside are kept here, as they can be part of the certificate's password.
    std::string senha = platform::Utf8Left(platform::Trim(V), 255);
    std::string guardada = Protege("NF_SENHA_CERT", senha);
    Trava t(m_);
    NFSenhaCert = senha;
    SetValor("NF_SENHA_CERT", guardada);
}
void TConfig::SetNFTipoCert(int V) { GravaInt("NF_TIPO_CERT", NFTipoCert, V); }
void TConfig::SetNumero(const std::string& V) { GravaTexto("NUMERO", Numero, NormalizaTexto(V, true, 30)); }
void TConfig::SetRazao(const std::string& V) { GravaTexto("RAZAO", Razao, NormalizaTexto(V, true, 60)); }
void TConfig::SetRegime(int V) { GravaInt("REGIME", Regime, V); }
void TConfig::SetTelefone(const std::string& V) { GravaTexto("TELEFONE", Telefone, NormalizaTexto(V, true, 30)); }
void TConfig::SetUF(const std::string& V) { GravaTexto("UF", UF, NormalizaTexto(V, true, 2)); }

// ---------------------------------------------------------------- Config.ini setters
// The writer re-reads the file, writes its one key with the safe write and returns the
// value to keep; a failure leaves the value in memory as it was.

#define KOVR_SET_INI(Nome, Tipo)            \
    void TConfig::Set##Nome(Tipo V) {       \
        Trava t(m_);                        \
        Nome = Grava##Nome(V, arquivoIni_); \
    }
// Holding the lock across the write makes reading the file, changing one key and saving it a
// single step among the threads that share this object; without it, two setters could each save a
// copy lacking the other's change. The member takes the value the writer returns, which may differ
// from V. A new setting of this kind needs its member, its Grava function and its line here.
KOVR_SET_INI(LocalBackup, const std::string&)
KOVR_SET_INI(HashSistema, const std::string&)
KOVR_SET_INI(UltimaPasta, const std::string&)
KOVR_SET_INI(UltimaPastaExportacao, const std::string&)
KOVR_SET_INI(NFCertificadoA1, const std::string&)
KOVR_SET_INI(NFLocalSchemas, const std::string&)
KOVR_SET_INI(NFLocalArquivos, const std::string&)
KOVR_SET_INI(NFLocalExportXML, const std::string&)
KOVR_SET_INI(NFLocalExportModelos, const std::string&)
KOVR_SET_INI(NFSerialWindows, const std::string&)
KOVR_SET_INI(UltimaVerificacaoTabelas, TDateTime)
KOVR_SET_INI(NFCertificadoVencimento, TDateTime)
#undef KOVR_SET_INI

}  // namespace foundation
