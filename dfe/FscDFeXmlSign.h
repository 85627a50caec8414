// The enveloped XML signature of the national layout and validation against XML
// Schemas, on libxml2 (canonical XML) with the digests and RSA signature of the
// facade's crypto back-end. Every parse passes its own options: no network, no entity
// substitution, no DTD loading; no libxml2 global default is changed.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "dfe/FscDFeSSL.h"

typedef struct _xmlSchema* xmlSchemaPtr;
typedef struct _xmlNode* xmlNodePtr;

namespace dfe {

// The empty Signature element (no whitespace between elements) for a reference to
// `uri` (without "#"; empty gives URI="").
std::string MontarModeloAssinatura(std::string_view uri, bool incluirCertificado, std::string_view IdSignature,
                                   TSSLC14NMode modo, std::string_view IdValorAssinatura,
                                   TSSLDgst dgst = TSSLDgst::dgstSHA1);

// The value of the identifier attribute (`atributo`, empty = "Id") found after
// "<elemento" (or from the start of the text when `elemento` is empty); "" when the
// attribute is missing.
std::string ExtrairURI(std::string_view xml, std::string_view elemento, std::string_view atributo);

// The canonical form (inclusive C14N 1.0 without comments) of the subtree of `elemento`,
// written straight from the tree into `saida`, for the documents a signer meets: elements,
// attributes, text and CDATA. False (and `saida` untouched) for anything else below it
// (comments, processing instructions, entity references) or xml: attributes above it;
// libxml2's canonicaliser takes those.
bool CanonizarElementoSimples(xmlNodePtr elemento, std::string& saida);

// An XML Schema compiled once and used for many documents.
class TSchemaCompilado {
  public:
    // Raises EFscDFeException with the libxml2 error when the file is not a valid schema.
    explicit TSchemaCompilado(const std::string& arquivo);
    ~TSchemaCompilado();
    TSchemaCompilado(const TSchemaCompilado&) = delete;
    TSchemaCompilado& operator=(const TSchemaCompilado&) = delete;

    // True, or false with " --> <code> - <text>" of the last error.
    bool Validar(std::string_view xml, std::string& MsgErro) const;

  private:
    xmlSchemaPtr schema_ = nullptr;
};

class TDFeSSLXmlSignLibXml2 : public TDFeSSLXmlSignClass {
  public:
    using TDFeSSLXmlSignClass::TDFeSSLXmlSignClass;
    std::string NomeClasse() const override { return "TDFeSSLXmlSignLibXml2"; }

    std::string Assinar(const std::string& ConteudoXML, const std::string& docElement, const std::string& infElement,
                        const std::string& SignatureNode, const std::string& SelectionNamespaces,
                        const std::string& IdSignature, const std::string& AtributoId,
                        const std::string& IdValorAssinatura) override;
    bool AssinarDocumento(_xmlDoc* doc, const std::string& docElement, const std::string& infElement,
                          const std::string& AtributoId, std::string& assinado) override;
    bool Validar(const std::string& ConteudoXML, const std::string& ArqSchema, std::string& MsgErro) override;
    bool ValidarAssinatura(const std::string& ConteudoXML, std::string& MsgErro, const std::string& infElement,
                           const std::string& SignatureNode, const std::string& SelectionNamespaces) override;

    virtual void AjustarParametrosAssinatura(std::string& SignatureNode, std::string& SelectionNamespaces);

  private:
    // Appends to docElement of `doc` the Signature of the reference `id` over infElement
    // (the whole document for an empty id) and fills in its values; returns it.
    xmlNodePtr AssinarNoDocumento(_xmlDoc* doc, const std::string& id, const std::string& docElement,
                                  const std::string& infElement, const std::string& IdSignature,
                                  const std::string& IdValorAssinatura);
};

}  // namespace dfe
