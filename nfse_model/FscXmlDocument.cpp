/*
 * Wraps libxml2 trees in C++ objects that can be searched, edited and saved. Incoming text goes
 * through LerXmlExterno, which applies the size, DOCTYPE and depth limits before CarregarDeTexto
 * replaces the current document. Each node object owns its libxml2 element and frees the whole
 * subtree with it, while objects for the children are made separately from the constructor. The
 * document owns the xmlDoc, so the root object has to be destroyed before that xmlDoc is freed.
 * Failures are raised as EFscXmlException.
 */
#include "nfse_model/FscXmlDocument.h"

#include "platform/Codec.h"
#include "platform/Text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace nfse_model {

namespace {

// libxml2's own bound on a text without XML_PARSE_HUGE (XML_MAX_TEXT_LENGTH).
constexpr std::size_t kTamanhoSemHuge = 10000000;

// Whether the text starts in a one-byte-per-character form (no UTF-16 or UTF-32 mark, no NUL
// in its first bytes), so that DeclaraDoctype reads its prolog as libxml2 will.
bool PrologoLegivel(std::string_view t) {
    // Looking at the first 512 bytes is enough to spot UTF-16 or UTF-32 markup, whose ASCII
    // characters carry NUL bytes.
    const std::size_t n = std::min<std::size_t>(t.size(), 512);
    for (std::size_t i = 0; i < n; ++i)
        if (t[i] == '\0') return false;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(t[i]); };
    return !(t.size() >= 2 && ((b(0) == 0xFE && b(1) == 0xFF) || (b(0) == 0xFF && b(1) == 0xFE)));
}

// The depth of the tree below `raiz` (1 for a root without child elements), walked with a
// stack of its own, never by recursion; it stops counting one past the maximum.
int Profundidade(xmlNodePtr raiz) {
    if (!raiz) return 0;
    // Moving to a sibling keeps the level and climbing to a parent lowers it. For
    // <a><b/><c><d/></c></a> the level goes 1, 2 at b, still 2 at c, 3 at d, then back up to the
    // root, and the answer is 3.
    int maior = 1, nivel = 1;
    xmlNodePtr n = raiz;
    while (n) {
        xmlNodePtr filho = nullptr;
        for (xmlNodePtr c = n->children; c; c = c->next)
            if (c->type == XML_ELEMENT_NODE) {
                // Text and comments are passed over, since only elements add depth.
                filho = c;
                break;
            }
        if (filho) {
            n = filho;
            if (++nivel > maior) maior = nivel;
            // Leaving one past the maximum is enough for the caller's comparison and avoids
            // walking the rest of an over-deep tree.
            if (maior > kProfundidadeMaxima) return maior;
            continue;
        }
        // Up until an element with a next sibling element.
        while (n && n != raiz) {
            xmlNodePtr irmao = n->next;
            while (irmao && irmao->type != XML_ELEMENT_NODE) irmao = irmao->next;
            if (irmao) {
                n = irmao;
                break;
            }
            n = n->parent;
            --nivel;
        }
        if (n == raiz || !n) break;
    }
    return maior;
}

// The pointer is borrowed from the string, which must stay alive and unchanged while libxml2 reads
// it. libxml2 sees the text only up to the first NUL.
const xmlChar* X(const std::string& s) { return reinterpret_cast<const xmlChar*>(s.c_str()); }

std::string Texto(const xmlChar* s) { return s ? std::string(reinterpret_cast<const char*>(s)) : std::string(); }

void GarantirBiblioteca() {
    // Initialises the library once (thread-safe inside libxml2); changes no default.
    static const bool iniciada = [] {
        xmlInitParser();
        return true;
    }();
    (void)iniciada;
}

// Copies the message out of libxml2's error record, so the result outlives the parser context.
// Trailing line breaks are trimmed before the line is added, giving for example "... (linha 3)".
std::string MensagemErro(const xmlError* erro, const char* padrao) {
    if (!erro || !erro->message) return padrao;
    std::string msg = erro->message;
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ')) msg.pop_back();
    if (erro->line > 0) msg += " (linha " + std::to_string(erro->line) + ")";
    return msg;
}

// Collects the text of text and CDATA descendants. Entity references are not
// expanded: the parser keeps them unexpanded and so do we.
void ColetarTexto(const xmlNode* no, std::string& saida) {
    // Walks in document order and descends into child elements, so <a>x<b>y</b>z</a> gives "xyz".
    // Comments and processing instructions add nothing.
    for (const xmlNode* c = no->children; c; c = c->next) {
        switch (c->type) {
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                if (c->content) saida += reinterpret_cast<const char*>(c->content);
                break;
            case XML_ELEMENT_NODE:
                ColetarTexto(c, saida);
                break;
            default:
                break;
        }
    }
}

std::string SerializarNo(xmlDoc* doc, xmlNode* no) {
    (void)doc;
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) throw EFscXmlException("Erro ao serializar o XML");
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_AS_XML);
    // Stays at -1 when no save context could be made, so that case reaches the same error path as
    // a failed write.
    long r = -1;
    if (ctx) {
        r = xmlSaveTree(ctx, no);
        // Closing flushes what the context still holds into the buffer, so it has to come before
        // the buffer is read.
        xmlSaveClose(ctx);
    }
    std::string s;
    if (r != -1) s.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (r == -1) throw EFscXmlException(MensagemErro(xmlGetLastError(), "Erro ao serializar o XML"));
    return s;
}

}  // namespace

std::string RemoverCaracteresInvalidosXml(std::string_view textoArg) {
    // Bytes that are not UTF-8 would be written as they are and make the document
    // unreadable: each becomes U+FFFD.
    std::string valido;
    std::string_view texto = textoArg;
    if (!platform::IsValidUtf8(texto)) {
        valido = platform::Utf8Encode(platform::Utf8Decode(texto));
        texto = valido;
    }
    std::string r;
    r.reserve(texto.size());
    for (size_t i = 0; i < texto.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(texto[i]);
        // Working byte by byte does not damage accented letters, because the bytes of a multi-byte
        // UTF-8 character are all 0x80 or above. "A", 0x01, "B" becomes "AB".
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        // U+FFFE and U+FFFF are EF BF BE / EF BF BF in UTF-8.
        if (c == 0xEF && i + 2 < texto.size() && static_cast<unsigned char>(texto[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(texto[i + 2]) == 0xBE || static_cast<unsigned char>(texto[i + 2]) == 0xBF)) {
            // Skips the two continuation bytes; the loop's own increment skips the lead byte.
            i += 2;
            continue;
        }
        r.push_back(static_cast<char>(c));
    }
    return r;
}

// ---- attribute / namespace ----

std::string TFscXmlAttribute::Nome() const { return atributo_ ? Texto(atributo_->name) : std::string(); }

std::string TFscXmlAttribute::Conteudo() const {
    if (!atributo_ || !atributo_->parent) return {};
    // libxml2 returns an allocated copy here, which is why it is released with xmlFree after being
    // copied again.
    xmlChar* v = xmlGetNoNsProp(atributo_->parent, atributo_->name);
    std::string s = Texto(v);
    if (v) xmlFree(v);
    return s;
}

std::string TFscXmlNamespace::URI() const { return ns_ ? Texto(ns_->href) : std::string(); }
std::string TFscXmlNamespace::Prefixo() const { return ns_ ? Texto(ns_->prefix) : std::string(); }

// ---- lists ----

TFscXmlNode* TFscXMLNodeList::ObterItem(int indice) const {
    // An index out of range gives null instead of an exception. The pointer returned is borrowed:
    // the list keeps ownership.
    if (indice < 0 || indice >= Quantidade()) return nullptr;
    return itens_[static_cast<size_t>(indice)].get();
}

TFscXmlNode* TFscXMLNodeList::LocalizarPorNome(std::string_view nome) const {
    // Compares names without their prefix, so "ns:Item" is found as "Item". Only this list is
    // searched, not the descendants, and the first match in document order wins.
    for (const auto& n : itens_)
        if (n->NomeLocalVisao() == nome) return n.get();
    return nullptr;
}

std::vector<TFscXmlNode*> TFscXMLNodeList::LocalizarTodosPorNome(std::string_view nome) const {
    std::vector<TFscXmlNode*> r;
    for (const auto& n : itens_)
        if (n->NomeLocalVisao() == nome) r.push_back(n.get());
    return r;
}

TFscXmlNode* TFscXMLNodeList::LocalizarPorNomeCompleto(std::string_view nome) const {
    // Compares the name as libxml2 stores it. For a parsed element whose prefix is declared that
    // is already the local name, because libxml2 keeps the prefix in the namespace record.
    for (const auto& n : itens_)
        if (n->NomeVisao() == nome) return n.get();
    return nullptr;
}

std::vector<TFscXmlNode*> TFscXMLNodeList::LocalizarTodosPorNomeCompleto(std::string_view nome) const {
    std::vector<TFscXmlNode*> r;
    for (const auto& n : itens_)
        if (n->NomeVisao() == nome) r.push_back(n.get());
    return r;
}

TFscXmlAttribute* TFscXMLAttributeList::ObterItem(int indice) const {
    if (indice < 0 || indice >= Quantidade()) return nullptr;
    return itens_[static_cast<size_t>(indice)].get();
}

TFscXmlAttribute* TFscXMLAttributeList::LocalizarPorNome(std::string_view nome) const {
    for (const auto& a : itens_)
        if (a->Nome() == nome) return a.get();
    return nullptr;
}

TFscXmlNamespace* TFscXMLNamespaceList::ObterItem(int indice) const {
    if (indice < 0 || indice >= Quantidade()) return nullptr;
    return itens_[static_cast<size_t>(indice)].get();
}

// ---- node ----

namespace {

// The node objects freed by this thread, for the next ones it makes. Under AddressSanitizer
// every object goes back to the heap, so that a use after free is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kReservaNos = false;
#else
constexpr bool kReservaNos = true;
#endif
thread_local bool reservaEncerrada = false;  // the thread's reserve is gone (thread exit)
// Holds at most kMaximo blocks per thread. They come from the global operator new, so a node made
// on one thread and destroyed on another can simply join the second thread's reserve.
struct TReservaNos {
    static constexpr std::size_t kMaximo = 4096;
    std::vector<void*> livres;
    ~TReservaNos() {
        // The flag goes up first, so nodes destroyed later in the thread's exit go straight to the
        // heap instead of touching this vector.
        reservaEncerrada = true;
        for (void* p : livres) ::operator delete(p);
    }
};
TReservaNos* Reserva() {
    if (!kReservaNos || reservaEncerrada) return nullptr;
    static thread_local TReservaNos r;
    return &r;
}

}  // namespace

void* TFscXmlNode::operator new(std::size_t tamanho) {
    // The reserve holds blocks of exactly this size, so an object of another size, such as a
    // larger derived class, uses the heap.
    TReservaNos* r = tamanho == sizeof(TFscXmlNode) ? Reserva() : nullptr;
    if (r && !r->livres.empty()) {
        void* p = r->livres.back();
        r->livres.pop_back();
        return p;
    }
    return ::operator new(tamanho);
}

void TFscXmlNode::operator delete(void* p, std::size_t tamanho) noexcept {
    if (!p) return;
    TReservaNos* r = tamanho == sizeof(TFscXmlNode) ? Reserva() : nullptr;
    if (r && r->livres.size() < TReservaNos::kMaximo) {
        try {
            // The full capacity is taken once, so later insertions never reallocate inside this
            // noexcept function. If this allocation fails, the exception is swallowed and the
            // block is freed normally.
            if (r->livres.capacity() == 0) r->livres.reserve(TReservaNos::kMaximo);
            r->livres.push_back(p);
            return;
        } catch (...) {
        }
    }
    ::operator delete(p);
}

// Takes ownership of the libxml2 node: the destructor will free it unless Soltar runs first. Both
// pointers must be non-null.
TFscXmlNode::TFscXmlNode(TFscXmlDocument* documento, _xmlNode* no)
    : documento_(documento), no_(no), filhos_(this), atributos_(this), namespaces_(this) {
    if (!documento) throw EFscXmlException("XmlDocument não pode ser nulo.");
    if (!no) throw EFscXmlException("XmlNode não pode ser nulo.");
    // The local name is looked up by every search through a group: measured once.
    std::string_view n = NomeVisao();
    // The colon remains in the name when an element was created as "ns:Item" or parsed with an
    // undeclared prefix; the local name is then "Item".
    auto p = n.find(':');
    nomeLocal_ = p == std::string_view::npos ? n : n.substr(p + 1);
    Envolver();
}

// Wraps the namespace declarations and attributes at construction, for elements only. Children are
// left to EnvolverFilhos, so a large tree does not get an object for every node up front.
void TFscXmlNode::Envolver() {
    if (no_->type == XML_ELEMENT_NODE) {
        for (xmlNs* ns = no_->nsDef; ns; ns = ns->next)
            namespaces_.itens_.push_back(std::make_unique<TFscXmlNamespace>(this, ns));
    }
    if (no_->type == XML_ELEMENT_NODE) {
        for (xmlAttr* a = no_->properties; a; a = a->next)
            if (a->type == XML_ATTRIBUTE_NODE) atributos_.itens_.push_back(std::make_unique<TFscXmlAttribute>(this, a));
    }
}

void TFscXmlNode::EnvolverFilhos() const {
    filhosProntos_ = true;
    if (!no_) return;
    // Counting first lets the list be allocated once. Children of all types are wrapped, so in <a>
    // <b/></a> the blank text is item 0 and b is item 1.
    std::size_t n = 0;
    for (xmlNode* c = no_->children; c; c = c->next) ++n;
    filhos_.itens_.reserve(n);
    for (xmlNode* c = no_->children; c; c = c->next)
        filhos_.itens_.push_back(std::make_unique<TFscXmlNode>(documento_, c));
}

// Makes this object and the wrapped ones below it forget their libxml2 nodes without freeing them.
// It is used when libxml2 has freed the nodes or an ancestor is about to; the objects then answer
// with empty values.
void TFscXmlNode::Soltar() {
    for (auto& f : filhos_.itens_) f->Soltar();
    no_ = nullptr;
}

TFscXmlNode::~TFscXmlNode() {
    if (!no_) return;
    // The libxml2 subtree (children, attributes, declarations) goes with the node.
    for (auto& f : filhos_.itens_) f->Soltar();
    // Unlinking comes first so that the parent and siblings keep no pointer to the freed node.
    xmlUnlinkNode(no_);
    xmlFreeNode(no_);
    no_ = nullptr;
}

// The view points into libxml2's memory and is valid only while the node exists; Nome gives a copy
// that can be kept.
std::string_view TFscXmlNode::NomeVisao() const {
    return (no_ && no_->name) ? std::string_view(reinterpret_cast<const char*>(no_->name)) : std::string_view();
}

std::string_view TFscXmlNode::NomeLocalVisao() const { return no_ ? nomeLocal_ : std::string_view(); }

std::string TFscXmlNode::Nome() const { return std::string(NomeVisao()); }

std::string TFscXmlNode::NomeLocal() const { return std::string(NomeLocalVisao()); }

std::string TFscXmlNode::Conteudo() const {
    if (!no_) return {};
    switch (no_->type) {
        case XML_ELEMENT_NODE: {
            std::string s;
            ColetarTexto(no_, s);
            return s;
        }
        case XML_TEXT_NODE:
        case XML_CDATA_SECTION_NODE:
        case XML_COMMENT_NODE:
        case XML_PI_NODE:
            return Texto(no_->content);
        default:
            return {};
    }
}

std::string TFscXmlNode::XmlInterno() const {
    std::string r;
    if (!no_) return r;
    for (xmlNode* c = no_->children; c; c = c->next) r += SerializarNo(no_->doc, c);
    return r;
}

std::string TFscXmlNode::XmlExterno() const { return no_ ? SerializarNo(no_->doc, no_) : std::string(); }

// Adds to what the node already contains instead of replacing it, so two calls leave both texts.
void TFscXmlNode::DefinirConteudo(std::string_view texto) {
    if (!no_) return;
    GarantirFilhos();
    static constexpr std::string_view kAbre = "<![CDATA[";
    auto p = texto.find(kAbre);
    if (p != std::string_view::npos) {
        // When a CDATA mark is present, only the inside of the first block is stored:
        // "x<![CDATA[a<b]]>y" keeps "a<b". Without a closing "]]>" everything after the opening
        // mark is taken.
        auto ini = p + kAbre.size();
        auto fim = texto.find("]]>", ini);
        std::string dentro = RemoverCaracteresInvalidosXml(
            texto.substr(ini, fim == std::string_view::npos ? std::string_view::npos : fim - ini));
        xmlNode* cdata = xmlNewCDataBlock(no_->doc, X(dentro), static_cast<int>(dentro.size()));
        if (!cdata) throw EFscXmlException("Erro ao adicionar conteúdo");
        AdicionarFilho(std::make_unique<TFscXmlNode>(documento_, cdata));
        return;
    }
    std::string limpo = RemoverCaracteresInvalidosXml(texto);
    if (limpo.empty()) return;
    // The text is passed raw and escaped on saving, so callers give "A & B", not "A &amp; B".
    xmlNodeAddContent(no_, X(limpo));
}

TFscXmlNode* TFscXmlNode::CriarFilho(std::string_view nome, std::string_view namespaceURI, std::string_view prefixo) {
    return AdicionarFilho(documento_->CriarElemento(nome, namespaceURI, prefixo));
}

TFscXmlNode* TFscXmlNode::AdicionarFilho(std::unique_ptr<TFscXmlNode> no) {
    if (!no || !no->no_ || !no_) return nullptr;
    // The existing children must be wrapped before the new one is linked. Otherwise a later
    // EnvolverFilhos would wrap the new child a second time and two objects would free the same
    // element.
    GarantirFilhos();
    xmlNode* original = no->no_;
    // libxml2 may merge text and free the node it was given. Comparing the pointer it returns with
    // this node and with the original tells which object still has a live node.
    xmlNode* r = xmlAddChild(no_, original);
    if (!r) return nullptr;  // refused: the node object frees its own element
    if (r == no_) {
        // Text added to a text node: libxml2 appended it to this node and freed ours.
        no->Soltar();
        return this;
    }
    if (r != original) {
        // libxml2 merged an adjacent text node and freed ours: the surviving node is
        // already wrapped among the children.
        no->Soltar();
        for (auto& f : filhos_.itens_)
            if (f->no_ == r) return f.get();
        filhos_.itens_.push_back(std::make_unique<TFscXmlNode>(documento_, r));
        return filhos_.itens_.back().get();
    }
    no->documento_ = documento_;
    filhos_.itens_.push_back(std::move(no));
    return filhos_.itens_.back().get();
}

TFscXmlAttribute* TFscXmlNode::AdicionarAtributo(std::string_view nome, std::string_view valor) {
    if (!no_) throw EFscXmlException("Erro ao adicionar atributo");
    std::string n(nome), v = RemoverCaracteresInvalidosXml(valor);
    // Setting a name that already exists changes its value and returns the same attribute. The
    // loop below then returns the object already in the list, so no duplicate is added. An empty
    // name leads to the exception.
    xmlAttr* a = n.empty() ? nullptr : xmlSetProp(no_, X(n), X(v));
    if (!a) throw EFscXmlException("Erro ao adicionar atributo");
    for (auto& e : atributos_.itens_)
        if (e->Handle() == a) return e.get();
    atributos_.itens_.push_back(std::make_unique<TFscXmlAttribute>(this, a));
    return atributos_.itens_.back().get();
}

TFscXmlNamespace* TFscXmlNode::AdicionarNamespace(std::string_view uri, std::string_view prefixo) {
    auto vazio = [](std::string_view s) { return s.find_first_not_of(" \t\r\n") == std::string_view::npos; };
    if (vazio(uri)) throw EFscXmlException("Erro Namespace não pode ser vazio ou nulo");
    if (!no_) throw EFscXmlException("Erro ao adicionar namespace");
    std::string u(uri), p(prefixo);
    // A blank prefix declares the default namespace, written as xmlns="...". libxml2 returns null
    // when this node already declares the prefix, so a repeated declaration raises. The call only
    // adds the declaration and does not bind the element itself to it.
    xmlNs* ns = xmlNewNs(no_, X(u), vazio(prefixo) ? nullptr : X(p));
    if (!ns) throw EFscXmlException("Erro ao adicionar namespace");
    namespaces_.itens_.push_back(std::make_unique<TFscXmlNamespace>(this, ns));
    return namespaces_.itens_.back().get();
}

// ---- document ----

TFscXmlDocument::TFscXmlDocument(std::string_view nome, std::string_view namespaceURI, std::string_view prefixo) {
    GarantirBiblioteca();
    doc_ = xmlNewDoc(reinterpret_cast<const xmlChar*>("1.0"));
    if (!doc_) throw EFscXmlException("Erro ao criar o documento XML");
    if (!nome.empty()) {
        try {
            auto raiz = CriarElemento(nome);
            if (!namespaceURI.empty()) raiz->AdicionarNamespace(namespaceURI, prefixo);
            DefinirRaiz(std::move(raiz));
        } catch (...) {
            // A constructor that throws never gets its destructor run, so the document is freed
            // here, after the root object that points into it.
            raiz_.reset();
            xmlFreeDoc(doc_);
            throw;
        }
    }
}

TFscXmlDocument::~TFscXmlDocument() {
    // The root object frees its own subtree and needs the xmlDoc still alive to do it, so this
    // order cannot be swapped.
    raiz_.reset();
    if (doc_) xmlFreeDoc(doc_);
}

std::unique_ptr<TFscXmlNode> TFscXmlDocument::CriarElemento(std::string_view nome, std::string_view namespaceURI,
                                                            std::string_view prefixo) {
    std::string n(nome);
    // The element starts detached, owned by the returned object, and is freed with it if it is
    // never added. No namespace is passed, so a prefix appears in the output only when it is part
    // of nome.
    xmlNode* no = xmlNewDocNode(doc_, nullptr, X(n), nullptr);
    if (!no) throw EFscXmlException("Erro ao criar o elemento " + n);
    auto r = std::make_unique<TFscXmlNode>(this, no);
    if (!namespaceURI.empty()) r->AdicionarNamespace(namespaceURI, prefixo);
    return r;
}

TFscXmlNode* TFscXmlDocument::DefinirRaiz(std::unique_ptr<TFscXmlNode> no) {
    // A null argument leaves the current root in place and returns it; it does not clear the
    // document.
    if (!no) return raiz_.get();
    // The old root is freed before the new one is linked, so pointers to nodes of the old tree are
    // invalid from here on.
    raiz_.reset();
    xmlDocSetRootElement(doc_, no->no_);
    no->documento_ = this;
    raiz_ = std::move(no);
    return raiz_.get();
}

// Removes the root but keeps the xmlDoc, so DefinirRaiz can be called again on the same document.
void TFscXmlDocument::Limpar() { raiz_.reset(); }

void TFscXmlDocument::LevantarErro(const std::string& mensagem) const { throw EFscXmlException(mensagem); }

void TFscXmlDocument::CarregarDeTexto(std::string_view texto) {
    GarantirBiblioteca();
    xmlParserCtxtPtr ctx = xmlNewParserCtxt();
    if (!ctx) LevantarErro("Erro ao criar o leitor de XML");
    std::string recusa;
    xmlDoc* novo = LerXmlExterno(ctx, texto, "UTF-8", recusa);
    // A filled recusa means one of the program's own limits was hit and no document was returned.
    // Syntax errors leave it empty and are read from the context below.
    if (!recusa.empty()) {
        xmlFreeParserCtxt(ctx);
        LevantarErro(recusa);
    }
    if (!novo || !ctx->wellFormed) {
        // The error belongs to the context, so its text is copied before the context is freed.
        std::string msg = MensagemErro(xmlCtxtGetLastError(ctx), "XML mal formado");
        if (novo) xmlFreeDoc(novo);
        xmlFreeParserCtxt(ctx);
        LevantarErro(msg);
    }
    xmlFreeParserCtxt(ctx);
    xmlNode* raiz = xmlDocGetRootElement(novo);
    if (!raiz) {
        xmlFreeDoc(novo);
        LevantarErro("Documento XML sem elemento raiz");
    }
    // The current document is dropped only now that the new one has passed every check, so a
    // failed load leaves the old content usable. The old root object goes before its xmlDoc, and
    // node pointers obtained earlier become invalid.
    raiz_.reset();
    xmlFreeDoc(doc_);
    doc_ = novo;
    raiz_ = std::make_unique<TFscXmlNode>(this, raiz);
}

// The caller keeps ownership of the context and receives ownership of the returned document. A
// null result with an empty recusa means a missing context or a parse failure, whose details are
// in the context.
_xmlDoc* LerXmlExterno(_xmlParserCtxt* ctx, std::string_view texto, const char* codificacao, std::string& recusa) {
    // One limit for every document the program takes in, the same the inflaters of the
    // replies follow: what was inflated can be parsed, and nothing larger is.
    if (texto.size() > platform::kLimiteDocumento) {
        recusa = platform::MensagemLimiteExcedido("XML", platform::kLimiteDocumento);
        return nullptr;
    }
    recusa.clear();
    if (!ctx) return nullptr;
    GarantirBiblioteca();
    // libxml2 refuses a text node of more than 10 MB unless told the input may be huge;
    // the limit above bounds it instead.
    // A DOCTYPE is refused before the parse: without one the text has no entity of its own
    // to expand, whatever its size, and the huge-input option lifts no guard that matters.
    if (DeclaraDoctype(texto)) {
        recusa = kRecusaDoctype;
        return nullptr;
    }
    int opcoes = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    // Past 10 MB only a text whose prolog could be read (one byte per character up to the
    // root) takes the huge-input option; any other keeps libxml2's own guards.
    if (texto.size() > kTamanhoSemHuge && PrologoLegivel(texto)) opcoes |= XML_PARSE_HUGE;
    xmlDocPtr doc = xmlCtxtReadMemory(ctx, texto.data(), static_cast<int>(texto.size()), nullptr, codificacao, opcoes);
    if (!doc || !ctx->wellFormed) {
        // libxml2's own bound on the depth (below 10 MB) is the same refusal.
        const xmlError* e = xmlCtxtGetLastError(ctx);
        if (e && e->message && std::strstr(e->message, "Excessive depth") != nullptr) {
            if (doc) xmlFreeDoc(doc);
            recusa = RecusaProfundidade();
            return nullptr;
        }
    }
    // Catches a DOCTYPE the text scan could not recognise, for instance in UTF-16 where the
    // letters are separated by NUL bytes.
    if (doc && (doc->intSubset || doc->extSubset)) {
        xmlFreeDoc(doc);
        recusa = kRecusaDoctype;
        return nullptr;
    }
    // The tree is measured here as well because the huge-input option relaxes libxml2's own depth
    // bound.
    if (doc && Profundidade(xmlDocGetRootElement(doc)) > kProfundidadeMaxima) {
        xmlFreeDoc(doc);
        recusa = RecusaProfundidade();
        return nullptr;
    }
    return doc;
}

std::string RecusaProfundidade() {
    return "O XML tem mais de " + std::to_string(kProfundidadeMaxima) +
           " níveis de elementos um dentro do outro, o que nenhum documento da NFS-e tem, e não foi lido.";
}

// Skips a UTF-8 mark, blanks, comments and processing instructions, then decides on the first
// thing left. <?xml version="1.0"?><!-- a --><!DOCTYPE x> answers true, and a prolog followed by
// <a> answers false. An unclosed comment or instruction also answers false and is left for the
// parser to reject.
bool DeclaraDoctype(std::string_view t) {
    std::size_t i = 0;
    if (t.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < t.size()) {
        const char c = t[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (t.compare(i, 4, "<!--") == 0) {
            const auto f = t.find("-->", i + 4);
            if (f == std::string_view::npos) return false;
            i = f + 3;
        } else if (t.compare(i, 2, "<?") == 0) {
            const auto f = t.find("?>", i + 2);
            if (f == std::string_view::npos) return false;
            i = f + 2;
        } else {
            return t.compare(i, 9, "<!DOCTYPE") == 0;
        }
    }
    return false;
}

// Applies the size limit alone, without parsing. A text of exactly the limit passes.
void RecusarAcimaDoLimite(std::string_view texto) {
    if (texto.size() > platform::kLimiteDocumento)
        throw EFscXmlException(platform::MensagemLimiteExcedido("XML", platform::kLimiteDocumento));
}

std::string TFscXmlDocument::SalvarEmTexto() const {
    xmlBufferPtr buf = xmlBufferCreate();
    if (!buf) throw EFscXmlException("Erro ao salvar o XML");
    xmlSaveCtxtPtr ctx = xmlSaveToBuffer(buf, "UTF-8", OpcoesSalvar);
    long r = -1;
    if (ctx) {
        r = xmlSaveDoc(ctx, doc_);
        // Some of the output may be written only on closing, so a failure here counts as a failed
        // save even when xmlSaveDoc succeeded.
        if (xmlSaveClose(ctx) < 0) r = -1;
    }
    std::string s;
    if (r != -1) s.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    xmlBufferFree(buf);
    if (r == -1) throw EFscXmlException(MensagemErro(xmlGetLastError(), "Erro ao salvar o XML"));
    return s;
}

}  // namespace nfse_model
