// The security facade of the document components: one object through which the
// document layers load the company's certificate, read its data, compute digests and
// RSA signatures, sign and validate XML and send HTTP requests. It owns three
// interchangeable back-ends (crypto, HTTP, XML signature), each chosen by an
// enumeration whose setter frees the old object and creates the new one.
#pragma once

#include <cstdint>
#include <functional>
#include <istream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"

struct _xmlDoc;

namespace dfe {

using platform::EFscDFeException;

// Raised by the store back-ends for a certificate without private key.
class EFscDFeExceptionNoPrivateKey : public EFscDFeException {
  public:
    using EFscDFeException::EFscDFeException;
};

// Each value's position is its stored number.
enum class TSSLCryptLib : std::uint8_t { cryNone, cryOpenSSL, cryCapicom, cryWinCrypt, cryCNGCrypt };
enum class TSSLHttpLib : std::uint8_t { httpNone, httpWinINet, httpWinHttp, httpOpenSSL, httpIndy };
enum class TSSLXmlSignLib : std::uint8_t { xsNone, xsXmlSec, xsMsXml, xsMsXmlCapicom, xsLibXml2 };
enum class TSSLLib : std::uint8_t { libNone, libOpenSSL, libCapicom, libCapicomSoap, libWinCrypt, libCustom };
enum class TSSLDgst : std::uint8_t { dgstMD2, dgstMD4, dgstMD5, dgstRMD160, dgstSHA, dgstSHA1, dgstSHA256, dgstSHA512 };
enum class TSSLStoreLocation : std::uint8_t { slMemory, slLocalMachine, slCurrentUser, slActiveDirectory, slSmartCard };
enum class TSSLC14NMode : std::uint8_t { cmC14N_1_0, cmC14N_EXCLUSIVE };
enum class TSSLType : std::uint8_t {
    LT_all,
    LT_SSLv2,
    LT_SSLv3,
    LT_TLSv1,
    LT_TLSv1_1,
    LT_TLSv1_2,
    LT_TLSv1_3,
    LT_SSHv2
};
enum class TFormatoHash : std::uint8_t { fhHexa, fhBase64, fhBinario };
enum class TTipoCertificado : std::uint8_t { tcDesconhecido, tcA1, tcA3 };

// "LT_TLSv1_2" and so on, for messages.
std::string SSLTypeParaStr(TSSLType v);

// Data of one certificate. Setting the subject derives the holder name and CNPJ/CPF;
// setting the issuer derives the issuer's common name.
class TDadosCertificado {
  public:
    std::string HashSHA1;
    std::string NomeEmissor;
    std::string CNPJ;
    platform::TDateTime DataVencimento = 0;
    std::string NumeroSerie;
    std::string RazaoSocial;
    TTipoCertificado Tipo = TTipoCertificado::tcDesconhecido;
    std::string CertificadoBase64;
    platform::TDateTime DataInicio = 0;

    const std::string& IssuerName() const { return issuerName_; }
    void SetIssuerName(std::string_view v);
    const std::string& SubjectName() const { return subjectName_; }
    void SetSubjectName(std::string_view v);

    // Empties everything except the thumbprint and the start date, which the next load overwrites.
    void Clear();

  private:
    std::string issuerName_;
    std::string subjectName_;
};

class TListaCertificados : public platform::TFscObjectList<TDadosCertificado> {
  public:
    TDadosCertificado& New() { return platform::TFscObjectList<TDadosCertificado>::New(); }
};

class TDFeSSL;

// Crypto back-end: the certificate and its key.
class TDFeSSLCryptClass {
  public:
    explicit TDFeSSLCryptClass(TDFeSSL& ssl);
    virtual ~TDFeSSLCryptClass();
    TDFeSSLCryptClass(const TDFeSSLCryptClass&) = delete;
    TDFeSSLCryptClass& operator=(const TDFeSSLCryptClass&) = delete;

    virtual std::string NomeClasse() const { return "TDFeSSLCryptClass"; }

    virtual void* CertContextWinApi();
    // PKCS#12 bytes of the certificate.
    virtual std::string LerDadosPFX();
    virtual void CarregarCertificadoDeArquivoPFX();
    virtual void CarregarCertificadoDeURLPFX();
    virtual void CarregarCertificadoDeDadosPFX();
    virtual void CarregarCertificadoDeNumeroSerie();
    virtual void LerInfoCertificadoCarregado();
    virtual void Clear();
    virtual std::string Versao();
    // Raw digest bytes, or the PKCS #1 v1.5 RSA signature of the digest when assina.
    virtual std::string CalcHash(std::string_view dados, TSSLDgst dgst, bool assina);
    virtual bool ValidarHash(std::string_view dados, TSSLDgst dgst, std::string_view esperado, bool assinado);
    virtual void DescarregarCertificado();
    virtual std::string SelecionarCertificado();
    virtual void LerCertificadosStore();
    virtual bool CarregarCertificadoPublico(const std::string& certificado);

    // Unloads, then loads from the first source set (URL, bytes, file, serial number).
    void CarregarCertificado();
    bool CertificadoCarregado() const { return carregado_; }
    TDadosCertificado& DadosCertificado() { return dados_; }
    TListaCertificados& ListaCertificados() { return lista_; }

  protected:
    [[noreturn]] void NaoSuportado(std::string_view operacao) const;
    TDFeSSL& ssl_;
    TDadosCertificado dados_;
    TListaCertificados lista_;
    bool carregado_ = false;
};

// The CNG back-end exists only on Windows: its choice is kept and every operation answers
// "não suportado". The store back-end (cryWinCrypt) is TDFeWinCrypt, on PKCS#11 tokens.
class TDFeWinSecCNGCrypt : public TDFeSSLCryptClass {
  public:
    using TDFeSSLCryptClass::TDFeSSLCryptClass;
    std::string NomeClasse() const override { return "TDFeWinSecCNGCrypt"; }
    void CarregarCertificadoDeDadosPFX() override { NaoSuportado("CarregarCertificadoDeDadosPFX"); }
};

// HTTP back-end. Bodies are bytes.
class TDFeSSLHttpClass {
  public:
    explicit TDFeSSLHttpClass(TDFeSSL& ssl);
    virtual ~TDFeSSLHttpClass();
    TDFeSSLHttpClass(const TDFeSSLHttpClass&) = delete;
    TDFeSSLHttpClass& operator=(const TDFeSSLHttpClass&) = delete;

    virtual std::string NomeClasse() const { return "TDFeSSLHttpClass"; }

    std::string DataResp;
    std::string DataReq;
    std::vector<std::string> HeaderReq;
    std::vector<std::string> HeaderResp;
    std::string URL;
    std::string Method;
    std::string MimeType;
    std::string SoapAction;
    int HTTPResultCode = 0;
    int InternalErrorCode = 0;

    virtual void ConfigurarHTTP();
    virtual std::string DescricaoErroInterno();
    // The base has no transport: it raises instead of pretending the request went out.
    virtual void Executar();
    virtual void Abortar();

    void Clear();
    void ExecutarMetodo(std::string_view metodo, std::string_view url);

  protected:
    TDFeSSL& ssl_;
};

// XML-signature back-end.
class TDFeSSLXmlSignClass {
  public:
    explicit TDFeSSLXmlSignClass(TDFeSSL& ssl) : ssl_(ssl) {}
    virtual ~TDFeSSLXmlSignClass() = default;
    TDFeSSLXmlSignClass(const TDFeSSLXmlSignClass&) = delete;
    TDFeSSLXmlSignClass& operator=(const TDFeSSLXmlSignClass&) = delete;

    virtual std::string NomeClasse() const { return "TDFeSSLXmlSignClass"; }

    virtual std::string Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                const std::string& infElement, const std::string& SignatureNode,
                                const std::string& SelectionNamespaces, const std::string& IdSignature,
                                const std::string& AtributoId, const std::string& IdValorAssinatura);
    // Signs the document in place, as Assinar signs its text (see TDFeSSL::AssinarDocumento);
    // false where this back-end signs text only.
    virtual bool AssinarDocumento(_xmlDoc* doc, const std::string& docElement, const std::string& infElement,
                                  const std::string& AtributoId, std::string& assinado);
    virtual bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    virtual bool ValidarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                                   const std::string& SignatureNode, const std::string& SelectionNamespaces);

    // The digest named by the SignatureMethod algorithm of a signed XML.
    static TSSLDgst LerDigestDoXML(std::string_view xml);

  protected:
    TDFeSSL& ssl_;
};

using TDFeSSLAntesDeAssinar = std::function<void(
    std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
    const std::string& SignatureNode, const std::string& SelectionNamespaces, const std::string& IdSignature)>;

class TDFeSSL {
  public:
    TDFeSSL();
    virtual ~TDFeSSL();
    TDFeSSL(const TDFeSSL&) = delete;
    TDFeSSL& operator=(const TDFeSSL&) = delete;

    // --- back-ends -----------------------------------------------------------
    TSSLCryptLib SSLCryptLib() const { return cryptLib_; }
    void SetSSLCryptLib(TSSLCryptLib v);
    TSSLHttpLib SSLHttpLib() const { return httpLib_; }
    void SetSSLHttpLib(TSSLHttpLib v);
    TSSLXmlSignLib SSLXmlSignLib() const { return xmlSignLib_; }
    void SetSSLXmlSignLib(TSSLXmlSignLib v);

    TDFeSSLCryptClass& SSLCryptClass() { return *crypt_; }
    TDFeSSLHttpClass& SSLHttpClass() { return *http_; }
    TDFeSSLXmlSignClass& SSLXmlSignClass() { return *xmlSign_; }

    // --- plain settings ------------------------------------------------------
    TSSLType SSLType = TSSLType::LT_TLSv1_2;
    TSSLDgst SSLDgst = TSSLDgst::dgstSHA1;
    TSSLC14NMode SSLC14NMode = TSSLC14NMode::cmC14N_1_0;
    TSSLStoreLocation StoreLocation = TSSLStoreLocation::slCurrentUser;
    std::string StoreName = "My";
    // The PKCS#11 modules that make up the certificate store of the store back-end, separated
    // by ";"; empty means p11-kit's proxy, which loads every module the system registers.
    std::string ModulosPKCS11;
    std::string ProxyHost, ProxyPort, ProxyUser;
    int TimeOut = 5000;
    bool TimeOutPorThread = false;
    std::string NameSpaceURI;
    bool UseCertificateHTTP = true;
    // PEM file of the certificate authorities trusted for HTTPS servers; empty means the
    // system's store.
    std::string ArquivoCA;
    TDFeSSLAntesDeAssinar AntesDeAssinar;

    // Kept scrambled in memory like the certificate password.
    std::string ProxyPass() const;
    void SetProxyPass(std::string_view v);

    // --- certificate sources -------------------------------------------------
    const std::string& ArquivoPFX() const { return arquivoPFX_; }
    void SetArquivoPFX(std::string_view v);
    const std::string& DadosPFX() const { return dadosPFX_; }
    void SetDadosPFX(std::string_view v);
    const std::string& URLPFX() const { return urlPFX_; }
    void SetURLPFX(std::string_view v);
    const std::string& NumeroSerie() const { return numeroSerie_; }
    void SetNumeroSerie(std::string_view v);
    // Kept scrambled in memory; the getter unscrambles.
    std::string Senha() const;
    void SetSenha(std::string_view v);

    // --- certificate ---------------------------------------------------------
    void CarregarCertificado();
    void CarregarCertificadoSeNecessario();
    void DescarregarCertificado();
    bool CertificadoCarregado() const;
    platform::TDateTime CertDataVencimento();
    std::string CertNumeroSerie();
    std::string CertRazaoSocial();
    std::string CertCNPJ();
    std::string CertNomeEmissor();
    void* CertContextWinApi();
    TDadosCertificado& DadosCertificado() { return crypt_->DadosCertificado(); }
    TListaCertificados& ListaCertificados() { return crypt_->ListaCertificados(); }
    void LerCertificadosStore() { crypt_->LerCertificadosStore(); }
    virtual bool CarregarCertificadoPublico(const std::string& certificado);

    // --- digests -------------------------------------------------------------
    std::string CalcHash(std::string_view texto, TSSLDgst dgst, TFormatoHash formato = TFormatoHash::fhBase64,
                         bool assina = false);
    // Raises "Stream inválido" for no stream and "Stream vazio" for an empty one.
    std::string CalcHash(std::istream* stream, TSSLDgst dgst, TFormatoHash formato = TFormatoHash::fhBase64,
                         bool assina = false);
    bool ValidarHash(std::string_view texto, TSSLDgst dgst, std::string_view esperado, bool assinado = false);
    bool ValidarHash(std::istream* stream, TSSLDgst dgst, std::string_view esperado, bool assinado = false);

    // --- XML -----------------------------------------------------------------
    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "",
                        const std::string& IdSignature = "", const std::string& AtributoId = "",
                        const std::string& IdValorAssinatura = "");
    // Signs a document a writer has just built (a libxml2 tree) without writing it out and
    // reading it back: the Signature goes in as the last child of docElement and `assinado`
    // gets the whole document as text behind the UTF-8 declaration, the same text Assinar
    // gives for the document's text with the line breaks taken out. False, with the document
    // as it was, where the tree could read back differently from its text or the set-up signs
    // text only (an AntesDeAssinar hook, another back-end, exclusive canonicalisation): the
    // caller then signs the text with Assinar. A failure to sign raises as Assinar does, the
    // document left as it was.
    bool AssinarDocumento(_xmlDoc* doc, const std::string& docElement, const std::string& infElement,
                          const std::string& AtributoId, std::string& assinado);
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro);
    bool ValidarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                           const std::string& SignatureNode = "", const std::string& SelectionNamespaces = "");

    // --- HTTP ----------------------------------------------------------------
    std::string LerConteudoURL(std::string_view url);

  private:
    void AposMudarFonte();

    TSSLCryptLib cryptLib_ = TSSLCryptLib::cryNone;
    TSSLHttpLib httpLib_ = TSSLHttpLib::httpNone;
    TSSLXmlSignLib xmlSignLib_ = TSSLXmlSignLib::xsNone;
    std::unique_ptr<TDFeSSLCryptClass> crypt_;
    std::unique_ptr<TDFeSSLHttpClass> http_;
    std::unique_ptr<TDFeSSLXmlSignClass> xmlSign_;

    std::string arquivoPFX_, dadosPFX_, urlPFX_, numeroSerie_;
    std::string senhaCifrada_, chaveSenha_;
    std::string proxyPassCifrada_, chaveProxy_;
};

// Scrambles a secret held in memory (symmetric: applying it twice with the same key
// gives the text back). The key is made from the time the secret was set.
std::string EmbaralharSegredo(std::string_view texto, std::string_view chave);
// "hhnnsszzz" of the current time.
std::string ChaveDoMomento();

}  // namespace dfe
