// A small object model over libxml2 through which the NFS-e layers build and read
// XML. Every object wraps a libxml2 structure; ownership runs top-down: a document
// owns its root object, a node owns its child, attribute and namespace lists, and a
// list owns its entries. Freeing a node object unlinks its element from the tree and
// frees it with its whole subtree.
//
// XML from outside is parsed without network access, without entity substitution and
// without loading a DTD; no libxml2 global default is ever changed.
#pragma once

#include "platform/Exceptions.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct _xmlDoc;
struct _xmlNode;
struct _xmlAttr;
struct _xmlNs;
struct _xmlParserCtxt;

namespace nfse_model {

// The exception of the XML object model; carries a message only.
class EFscXmlException : public platform::EFscException {
  public:
    using platform::EFscException::EFscException;
};

class TFscXmlDocument;
class TFscXmlNode;

class TFscXmlAttribute {
  public:
    TFscXmlAttribute(TFscXmlNode* dono, _xmlAttr* atributo) : dono_(dono), atributo_(atributo) {}
    std::string Nome() const;
    // The element's value for this name (read without namespace).
    std::string Conteudo() const;
    _xmlAttr* Handle() const { return atributo_; }

  private:
    TFscXmlNode* dono_;
    _xmlAttr* atributo_;
};

class TFscXmlNamespace {
  public:
    TFscXmlNamespace(TFscXmlNode* dono, _xmlNs* ns) : dono_(dono), ns_(ns) {}
    std::string URI() const;
    std::string Prefixo() const;
    _xmlNs* Handle() const { return ns_; }

  private:
    TFscXmlNode* dono_;
    _xmlNs* ns_;
};

class TFscXMLNodeList {
  public:
    explicit TFscXMLNodeList(TFscXmlNode* /*dono*/) {}
    int Quantidade() const { return static_cast<int>(itens_.size()); }
    TFscXmlNode* ObterItem(int indice) const;
    // First entry whose local name equals nome (exact, case-sensitive), or nullptr.
    TFscXmlNode* LocalizarPorNome(std::string_view nome) const;
    std::vector<TFscXmlNode*> LocalizarTodosPorNome(std::string_view nome) const;
    // The same, comparing the qualified name as stored.
    TFscXmlNode* LocalizarPorNomeCompleto(std::string_view nome) const;
    std::vector<TFscXmlNode*> LocalizarTodosPorNomeCompleto(std::string_view nome) const;

    auto begin() const { return itens_.begin(); }
    auto end() const { return itens_.end(); }

  private:
    friend class TFscXmlNode;
    std::vector<std::unique_ptr<TFscXmlNode>> itens_;
};

class TFscXMLAttributeList {
  public:
    explicit TFscXMLAttributeList(TFscXmlNode* /*dono*/) {}
    int Quantidade() const { return static_cast<int>(itens_.size()); }
    TFscXmlAttribute* ObterItem(int indice) const;
    TFscXmlAttribute* LocalizarPorNome(std::string_view nome) const;

  private:
    friend class TFscXmlNode;
    std::vector<std::unique_ptr<TFscXmlAttribute>> itens_;
};

class TFscXMLNamespaceList {
  public:
    explicit TFscXMLNamespaceList(TFscXmlNode* /*dono*/) {}
    int Quantidade() const { return static_cast<int>(itens_.size()); }
    TFscXmlNamespace* ObterItem(int indice) const;

  private:
    friend class TFscXmlNode;
    std::vector<std::unique_ptr<TFscXmlNamespace>> itens_;
};

class TFscXmlNode {
  public:
    // Wraps a libxml2 node and, recursively, its whole subtree.
    TFscXmlNode(TFscXmlDocument* documento, _xmlNode* no);
    ~TFscXmlNode();
    TFscXmlNode(const TFscXmlNode&) = delete;
    TFscXmlNode& operator=(const TFscXmlNode&) = delete;
    // A parsed document wraps every element it is read through, and frees them all with
    // it: the node objects are kept for reuse by the thread (a bounded number) instead of
    // going back to the heap one by one.
    static void* operator new(std::size_t tamanho);
    static void operator delete(void* p, std::size_t tamanho) noexcept;

    TFscXmlDocument* Documento() const { return documento_; }
    _xmlNode* Handle() const { return no_; }

    // The libxml2 name as stored: a parsed element has its name without prefix; an
    // element created under "prefix:tag" keeps that whole text.
    std::string Nome() const;
    // Nome after its first ':' (the whole name when it has none).
    std::string NomeLocal() const;
    // The same two names as views into the libxml2 node (valid while it lives).
    std::string_view NomeVisao() const;
    std::string_view NomeLocalVisao() const;
    // Text content of the node and its descendants.
    std::string Conteudo() const;
    std::string XmlInterno() const;
    std::string XmlExterno() const;

    // A text holding "<![CDATA[" appends a CDATA section with the text up to "]]>";
    // any other text is added to the node's content. Characters XML 1.0 forbids are
    // dropped: they could not be read back.
    void DefinirConteudo(std::string_view texto);

    TFscXmlNode* CriarFilho(std::string_view nome, std::string_view namespaceURI = {}, std::string_view prefixo = {});
    // Appends the node as the last child and takes it over; returns the node (or the
    // node that libxml2 merged it into). A null node is ignored.
    TFscXmlNode* AdicionarFilho(std::unique_ptr<TFscXmlNode> no);
    TFscXmlAttribute* AdicionarAtributo(std::string_view nome, std::string_view valor);
    TFscXmlNamespace* AdicionarNamespace(std::string_view uri, std::string_view prefixo = {});

    // The children are wrapped on the first look at them (a reader looks at a few groups
    // of a parsed document only); before any change to the node they are wrapped as well,
    // so the list holds what it held before the change, as when wrapped at once.
    TFscXMLNodeList& Filhos() {
        GarantirFilhos();
        return filhos_;
    }
    const TFscXMLNodeList& Filhos() const {
        GarantirFilhos();
        return filhos_;
    }
    TFscXMLAttributeList& Atributos() { return atributos_; }
    const TFscXMLAttributeList& Atributos() const { return atributos_; }
    TFscXMLNamespaceList& Namespaces() { return namespaces_; }
    const TFscXMLNamespaceList& Namespaces() const { return namespaces_; }

  private:
    friend class TFscXmlDocument;
    // Forgets the libxml2 handles of this node and its descendants, so that freeing
    // the libxml2 subtree at once does not free them twice.
    void Soltar();
    void Envolver();
    void GarantirFilhos() const {
        if (!filhosProntos_) EnvolverFilhos();
    }
    void EnvolverFilhos() const;

    TFscXmlDocument* documento_;
    _xmlNode* no_;
    mutable TFscXMLNodeList filhos_;
    mutable bool filhosProntos_ = false;
    std::string_view nomeLocal_;  // into the libxml2 name, which a node keeps for its life
    TFscXMLAttributeList atributos_;
    TFscXMLNamespaceList namespaces_;
};

class TFscXmlDocument {
  public:
    // libxml2 save flags.
    static constexpr int kSalvarFormatado = 1;
    static constexpr int kSalvarSemDeclaracao = 2;
    static constexpr int kSalvarSemVazio = 4;
    static constexpr int kSalvarComoXml = 32;

    // With an empty nome the document has no root; with a namespace URI it is declared
    // on the root (default namespace when prefixo is empty).
    explicit TFscXmlDocument(std::string_view nome = {}, std::string_view namespaceURI = {},
                             std::string_view prefixo = {});
    ~TFscXmlDocument();
    TFscXmlDocument(const TFscXmlDocument&) = delete;
    TFscXmlDocument& operator=(const TFscXmlDocument&) = delete;

    TFscXmlNode* Raiz() const { return raiz_.get(); }
    _xmlDoc* Handle() const { return doc_; }

    // A new element of this document, not attached anywhere yet.
    std::unique_ptr<TFscXmlNode> CriarElemento(std::string_view nome, std::string_view namespaceURI = {},
                                               std::string_view prefixo = {});
    // Frees the current root and makes no the root; returns it.
    TFscXmlNode* DefinirRaiz(std::unique_ptr<TFscXmlNode> no);
    void Limpar();

    // Parses a whole XML document (UTF-8). A failure raises EFscXmlException with the
    // parser's message and leaves the document as it was.
    void CarregarDeTexto(std::string_view texto);
    // The whole document as UTF-8 text, with the save flags of OpcoesSalvar.
    std::string SalvarEmTexto() const;

    // Sum of libxml2 save flags; {1, 32} by default.
    int OpcoesSalvar = kSalvarFormatado | kSalvarComoXml;

  private:
    [[noreturn]] void LevantarErro(const std::string& mensagem) const;

    _xmlDoc* doc_ = nullptr;
    std::unique_ptr<TFscXmlNode> raiz_;
};

// Text without the characters that XML 1.0 does not allow (C0 controls other than
// tab, line feed and carriage return; U+FFFE, U+FFFF); bytes that are not UTF-8
// become U+FFFD.
std::string RemoverCaracteresInvalidosXml(std::string_view texto);

// Parses a text from outside in the parser context `ctx` the one way every reader of the
// program does: no network, no entity substitution, no DTD loaded, errors kept in the
// context (not printed), libxml2's huge-input option above its plain 10 MB bound, and
// nothing above the one per-document limit (platform::kLimiteDocumento). Over the limit
// it parses nothing, returns nullptr and sets `recusa` to "Dados XML maiores que o limite
// de N bytes"; otherwise `recusa` is emptied and the result is libxml2's (the caller
// checks the context for well-formedness and its error). `codificacao` may be null.
_xmlDoc* LerXmlExterno(_xmlParserCtxt* ctx, std::string_view texto, const char* codificacao, std::string& recusa);

// Before anything is parsed, a document whose prolog declares a DOCTYPE is refused (the
// documents of the NFS-e have none, and a DTD is where entities that expand come from); after
// the parse, a tree deeper than kProfundidadeMaxima levels is refused, so that every walk over
// what LerXmlExterno returns is bounded. In both cases nullptr comes back with `recusa` set to
// the Portuguese text below.
inline constexpr int kProfundidadeMaxima = 256;
inline constexpr const char* kRecusaDoctype =
    "O XML tem uma declaração DOCTYPE, que os documentos da NFS-e não têm, e não foi lido.";
std::string RecusaProfundidade();
// True when the prolog of the text (before its first element) has a "<!DOCTYPE".
bool DeclaraDoctype(std::string_view texto);

// Raises EFscXmlException with that same refusal when a text is above the limit: a reader
// calls it before it copies or transforms the text, so that an oversized one costs nothing.
void RecusarAcimaDoLimite(std::string_view texto);

}  // namespace nfse_model
