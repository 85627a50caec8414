/*
 * Holds the certificate, password and library settings in one facade and forwards the real work to
 * three replaceable engines: cryptography, HTTP and XML signing. The base classes of those engines
 * live here too and serve as the "none" choice, which mostly refuses by throwing. Setting a
 * certificate source or password only drops the loaded certificate; the next call that needs one
 * loads it again. Engines keep a reference to the facade, read their settings back from it, and
 * the URL source even downloads through the facade's own HTTP client. Changing a library destroys
 * the old engine together with whatever it had loaded.
 */
#include "dfe/FscDFeSSL.h"

#include <sys/stat.h>

#include <cmath>
#include <fstream>
#include <iterator>
#include <sstream>

#include "dfe/FscDFeHttpCurl.h"
#include "dfe/FscDFeHttpWinApi.h"
#include "dfe/FscDFeOpenSSL.h"
#include "dfe/FscDFeWinCrypt.h"
#include "dfe/FscDFeXmlSign.h"
#include "platform/Codec.h"
#include "platform/Text.h"
#include "platform/Validador.h"

namespace dfe {

namespace {

// Prefixes that LerDigestDoXML strips from an algorithm identifier: rsa-sha1 belongs to the first,
// rsa-sha256 and rsa-sha512 to the second.
constexpr std::string_view kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kNsDsigMore = "http://www.w3.org/2001/04/xmldsig-more#";

// Fills the first %d and the first %s by plain search. The text is inserted last and never scanned
// again, so a URL holding "%d0" or "%s" comes out unchanged. When %s stands before %d, or there is
// no %d, only %s is replaced and the number is ignored.
std::string Formata(const char* fmt, int n, std::string_view s) {
    std::string f(fmt);
    const auto pd = f.find("%d");
    const auto ps = f.find("%s");
    std::string out;
    if (pd != std::string::npos && (ps == std::string::npos || pd < ps)) {
        out = f.substr(0, pd) + std::to_string(n) + f.substr(pd + 2);
        const auto p2 = out.find("%s");
        if (p2 != std::string::npos) out = out.substr(0, p2) + std::string(s) + out.substr(p2 + 2);
    } else if (ps != std::string::npos) {
        out = f.substr(0, ps) + std::string(s) + f.substr(ps + 2);
    } else {
        out = f;
    }
    return out;
}

// The CN component of a distinguished name as "X=a, Y=b" prints it.
std::string ComponenteCN(std::string_view dn) {
    // "CN=AC EXEMPLO RFB G5, O=X" gives "AC EXEMPLO RFB G5". The value runs to the next comma, or
    // to the end when there is none; a name without CN gives an empty string.
    const auto p = dn.find("CN=");
    if (p == std::string_view::npos) return {};
    std::string_view resto = dn.substr(p + 3);
    const auto fim = resto.find(',');
    return std::string(fim == std::string_view::npos ? resto : resto.substr(0, fim));
}

}  // namespace

std::string SSLTypeParaStr(TSSLType v) {
    static const char* const nomes[] = {"LT_all",     "LT_SSLv2",   "LT_SSLv3",   "LT_TLSv1",
                                        "LT_TLSv1_1", "LT_TLSv1_2", "LT_TLSv1_3", "LT_SSHv2"};
    // The table is indexed by the enumerator's number, so its order must follow the declaration of
    // TSSLType. A value outside the table, including a negative one turned huge by the cast, gives
    // an empty string.
    const auto i = static_cast<std::size_t>(v);
    return i < std::size(nomes) ? nomes[i] : std::string();
}

// ---------------------------------------------------------------------------
// Secrets in memory

std::string EmbaralharSegredo(std::string_view texto, std::string_view chave) {
    // XORs the text with a stream of SHA-256 digests of the key and a block counter, so a second
    // call with the same key restores the original. Senha and ProxyPass depend on that symmetry.
    std::string out(texto);
    std::string bloco;
    for (std::size_t i = 0; i < out.size(); ++i) {
        // A new digest is needed every 32 bytes: byte 40 uses the digest of the key followed by
        // ":1", at index 8.
        if (i % 32 == 0) bloco = platform::Sha256(std::string(chave) + ":" + std::to_string(i / 32));
        out[i] = static_cast<char>(out[i] ^ bloco[i % 32]);
    }
    return out;
}

std::string ChaveDoMomento() { return platform::FormatDateTime("hhnnsszzz", platform::Now()); }

// ---------------------------------------------------------------------------
// TDadosCertificado

void TDadosCertificado::SetIssuerName(std::string_view v) {
    issuerName_ = v;
    std::string cn = ComponenteCN(v);
    // The issuer's name is cut where "RFB" begins, then trimmed: "AC EXEMPLO RFB G5" becomes "AC
    // EXEMPLO". Without that mark the whole CN is kept.
    const auto rfb = cn.find("RFB");
    if (rfb != std::string::npos) cn = cn.substr(0, rfb);
    NomeEmissor = platform::Trim(cn);
}

void TDadosCertificado::SetSubjectName(std::string_view v) {
    subjectName_ = v;
    // Cleared before the search, so a subject without a CN leaves both fields empty and not with
    // the previous holder's data.
    RazaoSocial.clear();
    CNPJ.clear();
    const auto p = v.find("CN=");
    if (p == std::string_view::npos) return;
    // A holder name may hold commas ("EMPRESA X, LTDA:11222333000181"): the name ends at
    // the ":" before the document; only a name without one ends at the next ",".
    const std::string_view resto = v.substr(p + 3);
    const auto dp = resto.find(':');
    if (dp == std::string_view::npos) {
        RazaoSocial = ComponenteCN(v);
        return;
    }
    RazaoSocial = std::string(resto.substr(0, dp));
    const std::string doc = platform::OnlyCPFCNPJAlphaNum(resto.substr(dp + 1, 14));
    // The field takes a CPF as well as a CNPJ, and stays empty when what follows the ":" passes
    // neither check.
    if (platform::ValidarCNPJ(doc) || platform::ValidarCPF(doc)) CNPJ = doc;
}

void TDadosCertificado::Clear() {
    NomeEmissor.clear();
    CNPJ.clear();
    DataVencimento = 0;
    issuerName_.clear();
    // An empty serial number is what the Cert... getters of TDFeSSL take as "nothing read yet", so
    // clearing it makes them try to load again.
    NumeroSerie.clear();
    RazaoSocial.clear();
    subjectName_.clear();
    Tipo = TTipoCertificado::tcDesconhecido;
    CertificadoBase64.clear();
}

// ---------------------------------------------------------------------------
// TDFeSSLCryptClass

TDFeSSLCryptClass::TDFeSSLCryptClass(TDFeSSL& ssl) : ssl_(ssl) {}
TDFeSSLCryptClass::~TDFeSSLCryptClass() = default;

// Has to throw on every path: the value-returning methods that call it, such as CalcHash and
// ValidarHash, have no return statement after it.
void TDFeSSLCryptClass::NaoSuportado(std::string_view operacao) const {
    throw EFscDFeException("\"" + std::string(operacao) + "\" não suportado em: " + NomeClasse());
}

void* TDFeSSLCryptClass::CertContextWinApi() { return nullptr; }
std::string TDFeSSLCryptClass::LerDadosPFX() { return ssl_.DadosPFX(); }

void TDFeSSLCryptClass::CarregarCertificadoDeArquivoPFX() {
    // A local copy is needed because SetDadosPFX, called further down, empties ArquivoPFX in the
    // facade.
    const std::string arquivo = ssl_.ArquivoPFX();
    std::ifstream in(arquivo, std::ios::binary);
    struct stat st {};
    // An empty name, a missing file, a directory or device, and a file that cannot be opened all
    // end in the same message.
    if (arquivo.empty() || ::stat(arquivo.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !in)
        throw EFscDFeException("Arquivo: " + arquivo + " não encontrado");
    // Read at once to the size it has; whatever it grew meanwhile follows.
    std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // Trims the buffer to what was really read. With a reported size of 100, a file that shrank to
    // 80 leaves 80 bytes and a failed stream, so the append is skipped; one that grew to 120
    // leaves the stream good and the other 20 are appended.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (in) bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // Makes the bytes the facade's certificate source in place of the file, so a later reload uses
    // them and does not read the disk again.
    ssl_.SetDadosPFX(bytes);
    CarregarCertificadoDeDadosPFX();
}

// Here ArquivoPFX serves as the local cache of the download. Both settings are copied first
// because SetDadosPFX empties them as soon as any content is accepted.
void TDFeSSLCryptClass::CarregarCertificadoDeURLPFX() {
    const std::string cache = ssl_.ArquivoPFX();
    const std::string url = ssl_.URLPFX();
    std::string cnpjCache;
    struct stat st {};
    if (!cache.empty() && ::stat(cache.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        CarregarCertificadoDeArquivoPFX();
        // The holder's document and the expiry date tested below come from this call; loading
        // alone is not relied on to fill them.
        LerInfoCertificadoCarregado();
        cnpjCache = dados_.CNPJ;
        const auto hoje = platform::DayNumber(platform::Now());
        const auto dias = platform::DayNumber(dados_.DataVencimento) - hoje;
        const bool arquivoDeHoje = platform::DayNumber(platform::FromUnixLocal(st.st_mtime)) == hoje;
        // The cache is enough while more than 15 days remain, or when it was written today, which
        // avoids repeated downloads on one day. With 16 days left it returns; with 15 left and a
        // file from yesterday it goes on to download.
        if (dias > 15 || arquivoDeHoje) return;
    }

    const bool usaCert = ssl_.UseCertificateHTTP;
    std::string corpo;
    // The request cannot depend on the certificate it is fetching. The caller's setting is put
    // back on both the normal and the exception path.
    ssl_.UseCertificateHTTP = false;
    try {
        corpo = ssl_.LerConteudoURL(url);
    } catch (...) {
        ssl_.UseCertificateHTTP = usaCert;
        throw;
    }
    ssl_.UseCertificateHTTP = usaCert;
    const int status = ssl_.SSLHttpClass().HTTPResultCode;
    // Accepts 200, 201 and 202. A 404 gives "Http erro 404, baixando Certificado de" followed by
    // the URL.
    if (status < 200 || status > 202)
        throw EFscDFeException(Formata("Http erro %d, baixando Certificado de %s", status, url));
    if (corpo.empty()) throw EFscDFeException(Formata("Certificado obtido de %s é inválido", 0, url));

    try {
        ssl_.SetDadosPFX(corpo);
        // Unloads explicitly because SetDadosPFX may not: it returns early when the bytes equal
        // the cached ones, and otherwise unloads only if the engine already reports a loaded
        // certificate, while CarregarCertificado raises that flag only at its end.
        DescarregarCertificado();
        CarregarCertificadoDeDadosPFX();
    } catch (const std::exception&) {
        throw EFscDFeException(Formata("Certificado obtido de %s é inválido", 0, url));
    }
    if (!cnpjCache.empty() && dados_.CNPJ != cnpjCache)
        throw EFscDFeException(Formata("CNPJ do Certificado obtido de %s é diferente do CNPJ atual", 0, url));

    if (!cache.empty()) {
        // Written through a temporary file so a failed write never leaves half a certificate.
        const std::string tmp = cache + ".tmp";
        {
            std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
            out.write(corpo.data(), static_cast<std::streamsize>(corpo.size()));
            if (!out) throw EFscDFeException("Arquivo: " + cache + " não pôde ser gravado");
        }
        // The temporary file sits beside the cache, so the rename stays within one directory and
        // replaces the old file in one step. The inner block exists to close the stream before
        // this point.
        if (std::rename(tmp.c_str(), cache.c_str()) != 0) {
            std::remove(tmp.c_str());
            throw EFscDFeException("Arquivo: " + cache + " não pôde ser gravado");
        }
    }
}

void TDFeSSLCryptClass::CarregarCertificadoDeDadosPFX() {
    throw EFscDFeException("\"CarregarCertificadoDeDadosPFX\" não implementado em: " + NomeClasse());
}
void TDFeSSLCryptClass::CarregarCertificadoDeNumeroSerie() { NaoSuportado("CarregarCertificadoDeNumeroSerie"); }
// Does nothing instead of throwing, because CarregarCertificado calls it for whatever engine is in
// use.
void TDFeSSLCryptClass::LerInfoCertificadoCarregado() {}
void TDFeSSLCryptClass::Clear() {
    dados_.Clear();
    lista_.Clear();
}
std::string TDFeSSLCryptClass::Versao() { return {}; }
std::string TDFeSSLCryptClass::CalcHash(std::string_view, TSSLDgst, bool) { NaoSuportado("CalcHash"); }
bool TDFeSSLCryptClass::ValidarHash(std::string_view, TSSLDgst, std::string_view, bool) { NaoSuportado("ValidarHash"); }
void TDFeSSLCryptClass::DescarregarCertificado() {
    Clear();
    carregado_ = false;
}
std::string TDFeSSLCryptClass::SelecionarCertificado() { NaoSuportado("SelecionarCertificado"); }
void TDFeSSLCryptClass::LerCertificadosStore() { NaoSuportado("LerCertificadosStore"); }
bool TDFeSSLCryptClass::CarregarCertificadoPublico(const std::string&) { NaoSuportado("CarregarCertificadoPublico"); }

void TDFeSSLCryptClass::CarregarCertificado() {
    // Unloading first means a failed load leaves no data of the previous certificate and the flag
    // down.
    DescarregarCertificado();
    Clear();
    // The URL must come before the file: both may be set together, the file being the URL's cache,
    // and testing the file first would mean the URL is never consulted.
    if (!ssl_.URLPFX().empty())
        CarregarCertificadoDeURLPFX();
    else if (!ssl_.DadosPFX().empty())
        CarregarCertificadoDeDadosPFX();
    else if (!ssl_.ArquivoPFX().empty())
        CarregarCertificadoDeArquivoPFX();
    else if (!ssl_.NumeroSerie().empty())
        CarregarCertificadoDeNumeroSerie();
    else
        throw EFscDFeException("DadosPFX, ArquivoPFX, URLPFX ou NumeroSerie não especificados !");
    LerInfoCertificadoCarregado();
    // Raised only after loading and reading both succeeded, so after an exception
    // CarregarCertificadoSeNecessario tries again.
    carregado_ = true;
}

// ---------------------------------------------------------------------------
// TDFeSSLHttpClass

TDFeSSLHttpClass::TDFeSSLHttpClass(TDFeSSL& ssl) : ssl_(ssl) { Clear(); }
TDFeSSLHttpClass::~TDFeSSLHttpClass() = default;

// Resets only results. ExecutarMetodo has already set Method and URL when this runs, so clearing
// request fields here would lose them.
void TDFeSSLHttpClass::ConfigurarHTTP() {
    DataResp.clear();
    HTTPResultCode = 0;
    InternalErrorCode = 0;
}
std::string TDFeSSLHttpClass::DescricaoErroInterno() { return {}; }
void TDFeSSLHttpClass::Executar() {
    // Runs before the throw so that the status and body of an earlier request cannot be taken for
    // the result of this one.
    ConfigurarHTTP();
    throw EFscDFeException("\"Executar\" não suportado em: " + NomeClasse());
}
void TDFeSSLHttpClass::Abortar() {}

void TDFeSSLHttpClass::Clear() {
    DataResp.clear();
    DataReq.clear();
    HeaderReq.clear();
    HeaderResp.clear();
    HTTPResultCode = 0;
    InternalErrorCode = 0;
    URL.clear();
    Method.clear();
    MimeType.clear();
    SoapAction.clear();
}

void TDFeSSLHttpClass::ExecutarMetodo(std::string_view metodo, std::string_view url) {
    // Method and URL are the only way Executar learns of the request; body and headers must be set
    // beforehand by the caller.
    Method = metodo;
    URL = url;
    Executar();
}

// ---------------------------------------------------------------------------
// TDFeSSLXmlSignClass

std::string TDFeSSLXmlSignClass::Assinar(const std::string&, const std::string&, const std::string&, const std::string&,
                                         const std::string&, const std::string&, const std::string&,
                                         const std::string&) {
    throw EFscDFeException(NomeClasse() + ".Assinar, não implementado");
}
bool TDFeSSLXmlSignClass::AssinarDocumento(_xmlDoc*, const std::string&, const std::string&, const std::string&,
                                           std::string&) {
    // Returns false where the other methods throw: it means the document route is not available
    // and the caller can still sign through the text route.
    return false;
}
bool TDFeSSLXmlSignClass::Validar(const std::string&, const std::string&, std::string&) {
    throw EFscDFeException("\"Validar\" não suportado em: " + NomeClasse());
}
bool TDFeSSLXmlSignClass::ValidarAssinatura(const std::string&, std::string&, const std::string&, const std::string&,
                                            const std::string&) {
    throw EFscDFeException("\"ValidarAssinatura\" não suportado em: " + NomeClasse());
}

// Scans the text without parsing it, and derives the digest from the first SignatureMethod, not
// from DigestMethod.
TSSLDgst TDFeSSLXmlSignClass::LerDigestDoXML(std::string_view xml) {
    std::string fragmento;
    const auto pm = xml.find("SignatureMethod");
    if (pm != std::string_view::npos) {
        const auto pa = xml.find("Algorithm=", pm);
        // "Algorithm=" is 10 characters long, so the quote is at pa + 10 and the value starts at
        // pa + 11; the bound guarantees the quote can be read. The value ends at the same kind of
        // quote that opened it, single or double.
        if (pa != std::string_view::npos && pa + 11 <= xml.size()) {
            const char aspas = xml[pa + 10];
            const auto fim = xml.find(aspas, pa + 11);
            if (fim != std::string_view::npos) {
                const std::string valor(xml.substr(pa + 11, fim - pa - 11));
                for (auto ns : {kNsDsig, kNsDsigMore}) {
                    if (valor.rfind(ns, 0) == 0) {
                        fragmento = platform::AsciiLower(valor.substr(ns.size()));
                        break;
                    }
                }
            }
        }
    }
    // Also reached when the identifier starts with neither known namespace. A known namespace with
    // another suffix gets the "não suportado" error at the end instead.
    if (fragmento.empty()) throw EFscDFeException("Não foi possivel recuperar o \"Digest Algorithm\" do XML");
    if (fragmento == "rsa-sha1") return TSSLDgst::dgstSHA1;
    if (fragmento == "rsa-sha256") return TSSLDgst::dgstSHA256;
    if (fragmento == "rsa-sha512") return TSSLDgst::dgstSHA512;
    throw EFscDFeException("Digest Algorithm, \"" + fragmento + "\"  não suportado");
}

// ---------------------------------------------------------------------------
// TDFeSSL

TDFeSSL::TDFeSSL()
    : crypt_(std::make_unique<TDFeSSLCryptClass>(*this)),
      http_(std::make_unique<TDFeSSLHttpClass>(*this)),
      xmlSign_(std::make_unique<TDFeSSLXmlSignClass>(*this)) {}

// Unloads while the facade's members still exist, since the engine refers back to them. An
// exception leaving a destructor would end the program, hence the empty catch.
TDFeSSL::~TDFeSSL() {
    try {
        crypt_->DescarregarCertificado();
    } catch (...) {
    }
}

void TDFeSSL::SetSSLCryptLib(TSSLCryptLib v) {
    if (v == cryptLib_) return;
    // Rejected before the reset, so the current engine and its certificate remain in place.
    if (v == TSSLCryptLib::cryCapicom) throw EFscDFeException("Suporte a Capicom foi desativado");
    // The loaded certificate goes with the old engine, but the source settings stay in the facade,
    // so the new engine can load it again on the next use.
    crypt_.reset();
    switch (v) {
        case TSSLCryptLib::cryOpenSSL:
            crypt_ = std::make_unique<TDFeOpenSSL>(*this);
            break;
        case TSSLCryptLib::cryWinCrypt:
            crypt_ = std::make_unique<TDFeWinCrypt>(*this);
            break;
        case TSSLCryptLib::cryCNGCrypt:
            crypt_ = std::make_unique<TDFeWinSecCNGCrypt>(*this);
            break;
        default:
            crypt_ = std::make_unique<TDFeSSLCryptClass>(*this);
            break;
    }
    cryptLib_ = v;
}

void TDFeSSL::SetSSLHttpLib(TSSLHttpLib v) {
    if (v == httpLib_) return;
    http_.reset();
    httpLib_ = v;
    switch (v) {
        case TSSLHttpLib::httpWinINet:
        // Both Windows choices share one client class; httpLib_ still records which of them was
        // asked for.
        case TSSLHttpLib::httpWinHttp:
            http_ = std::make_unique<TDFeHttpWinHttp>(*this);
            break;
        case TSSLHttpLib::httpOpenSSL:
            http_ = std::make_unique<TDFeHttpOpenSSL>(*this);
            break;
        case TSSLHttpLib::httpIndy:
            // The rejected choice leaves the "none" client, which refuses to send.
            http_ = std::make_unique<TDFeSSLHttpClass>(*this);
            httpLib_ = TSSLHttpLib::httpNone;
            throw EFscDFeException("Cliente HTTP Indy não está disponível");
        default:
            http_ = std::make_unique<TDFeSSLHttpClass>(*this);
            break;
    }
}

void TDFeSSL::SetSSLXmlSignLib(TSSLXmlSignLib v) {
    if (v == xmlSignLib_) return;
    xmlSign_.reset();
    switch (v) {
        case TSSLXmlSignLib::xsLibXml2:
            xmlSign_ = std::make_unique<TDFeSSLXmlSignLibXml2>(*this);
            break;
        case TSSLXmlSignLib::xsNone:
            xmlSign_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
            break;
        default: {
            // The rejected choice leaves the "none" signer, which refuses to sign.
            xmlSign_ = std::make_unique<TDFeSSLXmlSignClass>(*this);
            // The throw below skips the assignment at the end of the method, so the field is set
            // here to match the signer now installed.
            xmlSignLib_ = TSSLXmlSignLib::xsNone;
            const char* nome = v == TSSLXmlSignLib::xsXmlSec  ? "XmlSec"
                               : v == TSSLXmlSignLib::xsMsXml ? "MsXml"
                                                              : "MsXmlCapicom";
            throw EFscDFeException(std::string("Assinador ") + nome + " não está disponível");
        }
    }
    xmlSignLib_ = v;
}

void TDFeSSL::AposMudarFonte() {
    // Only unloads. Loading is left to the next use, so several settings can be changed in a row
    // without a load for each.
    if (crypt_->CertificadoCarregado()) crypt_->DescarregarCertificado();
}

void TDFeSSL::SetArquivoPFX(std::string_view v) {
    if (v == arquivoPFX_) return;
    arquivoPFX_ = v;
    // Leaves the URL alone, since a file and a URL together mean a cached download. An empty value
    // only blanks this field: other sources and the loaded certificate are untouched.
    if (!arquivoPFX_.empty()) {
        numeroSerie_.clear();
        dadosPFX_.clear();
        AposMudarFonte();
    }
}

void TDFeSSL::SetURLPFX(std::string_view v) {
    if (v == urlPFX_) return;
    urlPFX_ = v;
    if (!urlPFX_.empty()) {
        numeroSerie_.clear();
        dadosPFX_.clear();
        AposMudarFonte();
    }
}

void TDFeSSL::SetDadosPFX(std::string_view v) {
    if (v == dadosPFX_) return;
    dadosPFX_ = v;
    // Raw bytes replace every other source. The loading code relies on this when it turns file or
    // downloaded content into the current source.
    if (!dadosPFX_.empty()) {
        arquivoPFX_.clear();
        urlPFX_.clear();
        numeroSerie_.clear();
        AposMudarFonte();
    }
}

void TDFeSSL::SetNumeroSerie(std::string_view v) {
    std::string n;
    for (char c : v)
        if (c != ' ') n += c;
    // Normalised before the comparison, so "12 ab 3f" and "12AB3F" count as the same serial and do
    // not unload the certificate.
    n = platform::Trim(platform::AsciiUpper(n));
    if (n == numeroSerie_) return;
    numeroSerie_ = n;
    if (!numeroSerie_.empty()) {
        arquivoPFX_.clear();
        dadosPFX_.clear();
        urlPFX_.clear();
        AposMudarFonte();
    }
}

std::string TDFeSSL::Senha() const { return EmbaralharSegredo(senhaCifrada_, chaveSenha_); }

void TDFeSSL::SetSenha(std::string_view v) {
    // Encrypting the new text with the current key tells whether it changed without decrypting the
    // stored one. An unchanged password keeps the loaded certificate.
    if (!chaveSenha_.empty() && EmbaralharSegredo(v, chaveSenha_) == senhaCifrada_) return;
    if (chaveSenha_.empty() && v.empty()) return;
    // Key and encrypted text must change together, because Senha can only decrypt with the key
    // that was used here.
    chaveSenha_ = ChaveDoMomento();
    senhaCifrada_ = EmbaralharSegredo(v, chaveSenha_);
    AposMudarFonte();
}

std::string TDFeSSL::ProxyPass() const { return EmbaralharSegredo(proxyPassCifrada_, chaveProxy_); }

// Unlike SetSenha it leaves the loaded certificate alone, as the proxy password plays no part in
// opening it.
void TDFeSSL::SetProxyPass(std::string_view v) {
    chaveProxy_ = ChaveDoMomento();
    proxyPassCifrada_ = EmbaralharSegredo(v, chaveProxy_);
}

void TDFeSSL::CarregarCertificado() { crypt_->CarregarCertificado(); }
void TDFeSSL::CarregarCertificadoSeNecessario() {
    if (!crypt_->CertificadoCarregado()) CarregarCertificado();
}
void TDFeSSL::DescarregarCertificado() {
    // The pointer is null between the reset and the creation of the new engine in SetSSLCryptLib.
    if (crypt_) crypt_->DescarregarCertificado();
}
bool TDFeSSL::CertificadoCarregado() const { return crypt_->CertificadoCarregado(); }

// Each getter loads on demand, judging by the serial number. If the engine already reports a
// certificate but has no serial, nothing is loaded again and the field is returned as it stands.
#define FSC_CERT_CAMPO(TIPO, NOME, CAMPO)                                                      \
    TIPO TDFeSSL::NOME() {                                                                     \
        if (crypt_->DadosCertificado().NumeroSerie.empty()) CarregarCertificadoSeNecessario(); \
        return crypt_->DadosCertificado().CAMPO;                                               \
    }
FSC_CERT_CAMPO(platform::TDateTime, CertDataVencimento, DataVencimento)
FSC_CERT_CAMPO(std::string, CertNumeroSerie, NumeroSerie)
FSC_CERT_CAMPO(std::string, CertRazaoSocial, RazaoSocial)
FSC_CERT_CAMPO(std::string, CertCNPJ, CNPJ)
FSC_CERT_CAMPO(std::string, CertNomeEmissor, NomeEmissor)
#undef FSC_CERT_CAMPO

void* TDFeSSL::CertContextWinApi() {
    CarregarCertificadoSeNecessario();
    return crypt_->CertContextWinApi();
}

bool TDFeSSL::CarregarCertificadoPublico(const std::string& certificado) {
    // Runs even for an empty argument, so passing one unloads the current certificate and returns
    // false.
    DescarregarCertificado();
    if (certificado.empty()) return false;
    return crypt_->CarregarCertificadoPublico(certificado);
}

std::string TDFeSSL::CalcHash(std::string_view texto, TSSLDgst dgst, TFormatoHash formato, bool assina) {
    // The engine returns raw bytes and only the text form is chosen here: a 20-byte SHA-1 digest
    // becomes 40 hexadecimal digits or 28 Base64 characters. Other formats get the bytes
    // themselves, which may include zeros.
    const std::string bruto = crypt_->CalcHash(texto, dgst, assina);
    switch (formato) {
        case TFormatoHash::fhHexa:
            return platform::HexEncode(bruto, true);
        case TFormatoHash::fhBase64:
            return platform::Trim(platform::Base64Encode(bruto));
        default:
            return bruto;
    }
}

static std::string LerStream(std::istream* stream) {
    if (stream == nullptr) throw EFscDFeException("Stream inválido");
    // A stream already read to its end carries failure flags that would make the seek fail.
    // Reading starts at the beginning, wherever the caller had left the position.
    stream->clear();
    stream->seekg(0);
    std::string dados((std::istreambuf_iterator<char>(*stream)), std::istreambuf_iterator<char>());
    if (dados.empty()) throw EFscDFeException("Stream vazio");
    return dados;
}

std::string TDFeSSL::CalcHash(std::istream* stream, TSSLDgst dgst, TFormatoHash formato, bool assina) {
    return CalcHash(LerStream(stream), dgst, formato, assina);
}

bool TDFeSSL::ValidarHash(std::string_view texto, TSSLDgst dgst, std::string_view esperado, bool assinado) {
    return crypt_->ValidarHash(texto, dgst, esperado, assinado);
}

bool TDFeSSL::ValidarHash(std::istream* stream, TSSLDgst dgst, std::string_view esperado, bool assinado) {
    const std::string dados = LerStream(stream);
    if (esperado.empty()) throw EFscDFeException("Hash vazio");
    return ValidarHash(dados, dgst, esperado, assinado);
}

namespace {
// The declaration when the text opens with a UTF-8 one, else "".
std::string DeclaracaoUtf8(const std::string& xml) {
    // The search uses a lower-case copy of the first 50 characters, while the result is cut from
    // the original text and keeps its case. A usual declaration with version and encoding takes 38
    // characters and fits.
    const std::string inicio = platform::AsciiLower(xml.substr(0, 50));
    const auto enc = inicio.find("encoding");
    if (enc == std::string::npos || inicio.find("utf-8", enc) == std::string::npos) return {};
    const auto a = xml.find("<?");
    const auto b = xml.find("?>", a == std::string::npos ? 0 : a);
    if (a == std::string::npos || b == std::string::npos) return {};
    return xml.substr(a, b + 2 - a);
}
}  // namespace

std::string TDFeSSL::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                             const std::string& infElement, const std::string& SignatureNode,
                             const std::string& SelectionNamespaces, const std::string& IdSignature,
                             const std::string& AtributoId, const std::string& IdValorAssinatura) {
    const std::string declaracao = DeclaracaoUtf8(ConteudoXML);
    if (AntesDeAssinar) {
        std::string copia = ConteudoXML;
        AntesDeAssinar(copia, docElement, infElement, SignatureNode, SelectionNamespaces, IdSignature);
        // A hook that changes the text is taken to have signed it: its result is returned as is,
        // without the engine or the declaration handling below. An unchanged copy goes on to
        // normal signing.
        if (copia != ConteudoXML) return copia;
    }
    std::string r = xmlSign_->Assinar(ConteudoXML, docElement, infElement, SignatureNode, SelectionNamespaces,
                                      IdSignature, AtributoId, IdValorAssinatura);
    // Gives the result the same UTF-8 declaration as the input: added when the signer dropped it,
    // swapped when the signer wrote another, such as one without the encoding. An input without
    // such a declaration leaves the result untouched.
    if (!declaracao.empty()) {
        if (r.rfind("<?xml", 0) != 0) {
            r = declaracao + r;
        } else {
            const auto fim = r.find("?>");
            if (fim != std::string::npos && r.substr(0, fim + 2) != declaracao) r = declaracao + r.substr(fim + 2);
        }
    }
    return r;
}

bool TDFeSSL::AssinarDocumento(_xmlDoc* doc, const std::string& docElement, const std::string& infElement,
                               const std::string& AtributoId, std::string& assinado) {
    // A hook is handed the text and may replace it: only the text route can give it that.
    if (doc == nullptr || AntesDeAssinar) return false;
    return xmlSign_->AssinarDocumento(doc, docElement, infElement, AtributoId, assinado);
}

bool TDFeSSL::Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) {
    if (ArqSchema.empty()) throw EFscDFeException("Arquivo de Schema não especificado");
    struct stat st {};
    // Checked here so that a wrong path is reported as a missing file and not as a validation
    // failure.
    if (::stat(ArqSchema.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        throw EFscDFeException("Arquivo \n" + ArqSchema + "\nNão encontrado");
    MsgErro.clear();
    return xmlSign_->Validar(ConteudoXML, ArqSchema, MsgErro);
}

bool TDFeSSL::ValidarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                                const std::string& SignatureNode, const std::string& SelectionNamespaces) {
    return xmlSign_->ValidarAssinatura(ConteudoXML, MsgErro, infElement, SignatureNode, SelectionNamespaces);
}

std::string TDFeSSL::LerConteudoURL(std::string_view url) {
    // The client is shared, so leftovers of an earlier request are dropped first. The status is
    // not checked here: callers such as CarregarCertificadoDeURLPFX read HTTPResultCode
    // afterwards.
    http_->Clear();
    http_->ExecutarMetodo("GET", url);
    return http_->DataResp;
}

}  // namespace dfe
