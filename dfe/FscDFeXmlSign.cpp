#include "dfe/FscDFeXmlSign.h"

#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

#include <libxml/c14n.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlsave.h>
#include <libxml/xmlschemas.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <utility>
#include <vector>

#include "dfe/FscDFeConfianca.h"
#include "dfe/FscDFeOpenSSL.h"
#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/AutoridadesTLS.h"
#include "platform/Codec.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace dfe {

namespace {

constexpr const char* kNsDsig = "http://www.w3.org/2000/09/xmldsig#";
constexpr std::string_view kDeclaracaoUtf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";

const char* AlgC14N(TSSLC14NMode m) {
    return m == TSSLC14NMode::cmC14N_EXCLUSIVE ? "http://www.w3.org/2001/10/xml-exc-c14n#"
                                               : "http://www.w3.org/TR/2001/REC-xml-c14n-20010315";
}
const char* AlgAssinatura(TSSLDgst d) {
    if (d == TSSLDgst::dgstSHA256) return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha256";
    if (d == TSSLDgst::dgstSHA512) return "http://www.w3.org/2001/04/xmldsig-more#rsa-sha512";
    return "http://www.w3.org/2000/09/xmldsig#rsa-sha1";
}
const char* AlgDigest(TSSLDgst d) {
    if (d == TSSLDgst::dgstSHA256) return "http://www.w3.org/2001/04/xmlenc#sha256";
    if (d == TSSLDgst::dgstSHA512) return "http://www.w3.org/2001/04/xmlenc#sha512";
    return "http://www.w3.org/2000/09/xmldsig#sha1";
}

std::string TextoErro(const std::string& prefixo, const xmlError* e) {
    if (e == nullptr || e->code == 0) return prefixo;
    std::string s = prefixo + " --> " + std::to_string(e->code);
    if (e->message != nullptr && *e->message != '\0') s += " - " + platform::Trim(e->message);
    return s;
}

// A parsed document with its parser context, both freed together.
struct Documento {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    xmlDocPtr doc = nullptr;
    std::string recusa;  // the per-document limit refused the text
    ~Documento() {
        if (doc != nullptr) xmlFreeDoc(doc);
        if (ctxt != nullptr) xmlFreeParserCtxt(ctxt);
    }
    bool Ler(std::string_view texto) {
        if (ctxt == nullptr) return false;
        // Outside XML, read as every reader of the program reads it.
        doc = nfse_model::LerXmlExterno(ctxt, texto, nullptr, recusa);
        return doc != nullptr;
    }
    std::string Erro(const std::string& prefixo) const {
        if (!recusa.empty()) return recusa;
        return TextoErro(prefixo, ctxt != nullptr ? xmlCtxtGetLastError(ctxt) : nullptr);
    }
};

std::string LocalDe(std::string_view nome) {
    const auto p = nome.find(':');
    return std::string(p == std::string_view::npos ? nome : nome.substr(p + 1));
}

bool Casa(xmlNodePtr n, std::string_view local, const char* ns) {
    if (n == nullptr || n->type != XML_ELEMENT_NODE) return false;
    if (local != reinterpret_cast<const char*>(n->name)) return false;
    if (ns == nullptr) return true;
    return n->ns != nullptr && n->ns->href != nullptr &&
           std::strcmp(reinterpret_cast<const char*>(n->ns->href), ns) == 0;
}

// The start node when it matches, else its first matching descendant in document order.
xmlNodePtr LocalizarNo(xmlNodePtr inicio, std::string_view local, const char* ns = nullptr) {
    if (inicio == nullptr) return nullptr;
    if (platform::Trim(local).empty() || Casa(inicio, local, ns)) return inicio;
    for (xmlNodePtr c = inicio->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (xmlNodePtr r = LocalizarNo(c, local, ns)) return r;
    }
    return nullptr;
}

// A canonicalisation algorithm of the XML Signature standard: libxml2's mode, whether
// comments are kept, and the InclusiveNamespaces prefix list of exclusive C14N.
struct FormaC14N {
    int modo = XML_C14N_1_0;
    bool comentarios = false;
    std::vector<std::string> prefixos;
};

// The algorithm named by `uri`, or nothing when it is not a canonicalisation.
std::optional<FormaC14N> FormaDoAlgoritmo(std::string_view uri) {
    struct Nome {
        std::string_view uri;
        int modo;
        bool comentarios;
    };
    static constexpr Nome kNomes[] = {
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315", XML_C14N_1_0, false},
        {"http://www.w3.org/TR/2001/REC-xml-c14n-20010315#WithComments", XML_C14N_1_0, true},
        {"http://www.w3.org/2001/10/xml-exc-c14n#", XML_C14N_EXCLUSIVE_1_0, false},
        {"http://www.w3.org/2001/10/xml-exc-c14n#WithComments", XML_C14N_EXCLUSIVE_1_0, true},
        {"http://www.w3.org/2006/12/xml-c14n11", XML_C14N_1_1, false},
        {"http://www.w3.org/2006/12/xml-c14n11#WithComments", XML_C14N_1_1, true},
    };
    for (const auto& n : kNomes)
        if (n.uri == uri) return FormaC14N{n.modo, n.comentarios, {}};
    return std::nullopt;
}

FormaC14N FormaDoModo(TSSLC14NMode modo) {
    FormaC14N f;
    if (modo == TSSLC14NMode::cmC14N_EXCLUSIVE) f.modo = XML_C14N_EXCLUSIVE_1_0;
    return f;
}

struct Visibilidade {
    xmlNodePtr alvo;      // the subtree taken (the document node for all of it)
    xmlNodePtr excluido;  // a subtree left out (the enveloped signature), or nullptr
    bool semComentarios;  // comment nodes left out of the node-set
};

bool Dentro(xmlNodePtr n, xmlNodePtr raiz) {
    for (; n != nullptr; n = n->parent)
        if (n == raiz) return true;
    return false;
}

int Visivel(void* user, xmlNodePtr node, xmlNodePtr parent) {
    const auto* v = static_cast<const Visibilidade*>(user);
    xmlNodePtr base = node->type == XML_NAMESPACE_DECL ? parent : node;
    if (node->type == XML_ATTRIBUTE_NODE) base = node->parent;
    if (v->semComentarios && node->type == XML_COMMENT_NODE) return 0;
    if (v->excluido != nullptr && Dentro(base, v->excluido)) return 0;
    return Dentro(base, v->alvo) ? 1 : 0;
}

int Escreve(void* ctx, const char* buf, int len) {
    static_cast<std::string*>(ctx)->append(buf, static_cast<std::size_t>(len));
    return len;
}
int Fecha(void*) { return 0; }

// Canonical form of the node-set of `no`'s subtree (its inherited namespaces included,
// as a verifier's reference processing sees it), or of the whole document when no is
// nullptr; `excluido` and, with semComentarios, comments are left out.
std::string Canonizar(xmlDocPtr doc, xmlNodePtr no, const FormaC14N& forma, xmlNodePtr excluido = nullptr,
                      bool semComentarios = false) {
    std::string out;
    out.reserve(4096);
    xmlOutputBufferPtr buf = xmlOutputBufferCreateIO(Escreve, Fecha, &out, nullptr);
    if (buf == nullptr) throw EFscDFeException("Erro ao aplicar transformação C14N");
    Visibilidade vis{no != nullptr ? no : reinterpret_cast<xmlNodePtr>(doc), excluido, semComentarios};
    std::vector<xmlChar*> prefixos;
    for (const auto& p : forma.prefixos) prefixos.push_back(reinterpret_cast<xmlChar*>(const_cast<char*>(p.c_str())));
    prefixos.push_back(nullptr);
    const bool exclusivo = forma.modo == XML_C14N_EXCLUSIVE_1_0;
    const int r = xmlC14NExecute(doc, Visivel, &vis, forma.modo, exclusivo ? prefixos.data() : nullptr,
                                 forma.comentarios ? 1 : 0, buf);
    const int fechado = xmlOutputBufferClose(buf);
    if (r < 0 || fechado < 0 || out.empty()) throw EFscDFeException("Erro ao aplicar transformação C14N");
    return out;
}

std::string Serializar(xmlDocPtr doc, bool semDeclaracao, std::size_t tamanho = 0) {
    std::string out;
    out.reserve(tamanho);
    int opcoes = XML_SAVE_NO_EMPTY | XML_SAVE_AS_XML;
    if (semDeclaracao) opcoes |= XML_SAVE_NO_DECL;
    xmlSaveCtxtPtr s = xmlSaveToIO(Escreve, Fecha, &out, "UTF-8", opcoes);
    if (s == nullptr) throw EFscDFeException("Erro ao gravar o XML assinado");
    const long r = xmlSaveDoc(s, doc);
    xmlSaveClose(s);
    if (r < 0) throw EFscDFeException("Erro ao gravar o XML assinado");
    return out;
}

bool EhAssinatura(xmlNodePtr n) { return Casa(n, "Signature", kNsDsig); }

xmlNodePtr LocalizarAssinaturaExistente(xmlDocPtr doc, const std::string& infElement) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    if (raiz == nullptr) return nullptr;
    const std::string local = LocalDe(infElement);
    xmlNodePtr assinado = local.empty() ? nullptr : LocalizarNo(raiz, local);
    if (assinado != nullptr && assinado->parent != nullptr && assinado->parent->type == XML_ELEMENT_NODE) {
        for (xmlNodePtr c = assinado->parent->last; c != nullptr && c != assinado; c = c->prev)
            if (EhAssinatura(c)) return c;
    }
    if (assinado != nullptr)
        for (xmlNodePtr c = assinado->next; c != nullptr; c = c->next)
            if (EhAssinatura(c)) return c;
    // The root's last element: the whitespace of an indented document does not count.
    xmlNodePtr ultimo = raiz->last;
    while (ultimo != nullptr && ultimo->type != XML_ELEMENT_NODE) ultimo = ultimo->prev;
    if (EhAssinatura(ultimo)) return ultimo;
    for (xmlNodePtr c = raiz->next; c != nullptr; c = c->next)
        if (EhAssinatura(c)) return c;
    return nullptr;
}

// The signed element: by name from the root, or nullptr for the whole document.
xmlNodePtr ElementoAssinado(xmlDocPtr doc, const std::string& infElement) {
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    if (raiz == nullptr) throw EFscDFeException("Erro: Falha ao localizar o nó Raiz");
    const std::string local = LocalDe(infElement);
    if (local.empty()) return nullptr;
    xmlNodePtr n = LocalizarNo(raiz, local);
    if (n == nullptr) throw EFscDFeException("Erro: Falha ao localizar o nó de Assinatura");
    return n;
}

std::string Conteudo(xmlNodePtr n) {
    xmlChar* c = xmlNodeGetContent(n);
    std::string s = c != nullptr ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

std::string Atributo(xmlNodePtr n, const char* nome) {
    xmlChar* c = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(nome));
    std::string s = c != nullptr ? reinterpret_cast<const char*>(c) : "";
    xmlFree(c);
    return s;
}

xmlNodePtr Filho(xmlNodePtr assinatura, const char* nome) {
    xmlNodePtr n = LocalizarNo(assinatura, nome, kNsDsig);
    if (n == nullptr) throw EFscDFeException(std::string("Node ") + nome + " não encontrado");
    return n;
}

// The Signature element of MontarModeloAssinatura (certificate included, no identifiers)
// as nodes of `doc`, not yet linked.
xmlNodePtr NovaAssinatura(xmlDocPtr doc, const std::string& uri, TSSLC14NMode modo, TSSLDgst dgst) {
    auto x = [](const char* t) { return reinterpret_cast<const xmlChar*>(t); };
    xmlNodePtr sig = xmlNewDocNode(doc, nullptr, x("Signature"), nullptr);
    if (sig == nullptr) throw EFscDFeException("Erro ao selecionar os elementos do XML.");
    xmlNsPtr ns = xmlNewNs(sig, x(kNsDsig), nullptr);
    xmlSetNs(sig, ns);
    bool ok = ns != nullptr;
    auto filho = [&](xmlNodePtr pai, const char* nome, const char* algoritmo = nullptr) -> xmlNodePtr {
        xmlNodePtr n = ok ? xmlNewChild(pai, ns, x(nome), nullptr) : nullptr;
        if (n == nullptr || (algoritmo != nullptr && xmlNewProp(n, x("Algorithm"), x(algoritmo)) == nullptr))
            ok = false;
        return n;
    };
    const char* c14n = AlgC14N(modo);
    xmlNodePtr si = filho(sig, "SignedInfo");
    filho(si, "CanonicalizationMethod", c14n);
    filho(si, "SignatureMethod", AlgAssinatura(dgst));
    xmlNodePtr ref = filho(si, "Reference");
    const std::string valorUri = uri.empty() ? std::string() : "#" + uri;
    if (ok && xmlNewProp(ref, x("URI"), x(valorUri.c_str())) == nullptr) ok = false;
    xmlNodePtr transforms = filho(ref, "Transforms");
    filho(transforms, "Transform", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
    filho(transforms, "Transform", c14n);
    filho(ref, "DigestMethod", AlgDigest(dgst));
    filho(ref, "DigestValue");
    filho(sig, "SignatureValue");
    filho(filho(filho(sig, "KeyInfo"), "X509Data"), "X509Certificate");
    if (!ok) {
        xmlFreeNode(sig);
        throw EFscDFeException("Erro ao selecionar os elementos do XML.");
    }
    return sig;
}

}  // namespace

namespace {

// Prefix ("" for the default) and namespace of an in-scope declaration, as rendered.
struct NsVisivel {
    std::string prefixo;
    std::string uri;
};

std::string Texto(const xmlChar* t) { return t != nullptr ? reinterpret_cast<const char*>(t) : std::string(); }

// The canonical form and libxml2's serialiser each have their own escaping rules for text
// and for attribute values.
using nfse_model::TEscapesXml;
constexpr TEscapesXml kTextoCanonico{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#xD;"}};
constexpr TEscapesXml kAtributoCanonico{{'&', "&amp;"},  {'<', "&lt;"},   {'"', "&quot;"},
                                        {'\t', "&#x9;"}, {'\n', "&#xA;"}, {'\r', "&#xD;"}};
constexpr TEscapesXml kTextoSerializado{{'&', "&amp;"}, {'<', "&lt;"}, {'>', "&gt;"}, {'\r', "&#13;"}};
constexpr TEscapesXml kAtributoSerializado{{'&', "&amp;"}, {'<', "&lt;"},   {'>', "&gt;"},  {'"', "&quot;"},
                                           {'\t', "&#9;"}, {'\n', "&#10;"}, {'\r', "&#13;"}};

// Appends `t` (none: nothing) under `regras`.
void Escapar(std::string& out, const xmlChar* t, const TEscapesXml& regras) {
    if (t != nullptr) nfse_model::EscaparXml(out, reinterpret_cast<const char*>(t), regras);
}
void EscaparTexto(std::string& out, const xmlChar* t) { Escapar(out, t, kTextoCanonico); }
void EscaparAtributo(std::string& out, const xmlChar* t) { Escapar(out, t, kAtributoCanonico); }

void NomeQualificado(std::string& out, xmlNsPtr ns, const xmlChar* nome) {
    if (ns != nullptr && ns->prefix != nullptr) {
        out += reinterpret_cast<const char*>(ns->prefix);
        out += ':';
    }
    out += reinterpret_cast<const char*>(nome);
}

// True when every node below `n` is one the direct canonicaliser writes.
bool SoNosSimples(xmlNodePtr n) {
    for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next)
            if (v->type != XML_TEXT_NODE) return false;
    for (xmlNodePtr c = n->children; c != nullptr; c = c->next) {
        switch (c->type) {
            case XML_ELEMENT_NODE:
                if (!SoNosSimples(c)) return false;
                break;
            case XML_TEXT_NODE:
            case XML_CDATA_SECTION_NODE:
                break;
            default:
                return false;
        }
    }
    return true;
}

// The value of an attribute whose children are text nodes only.
std::string ValorAtributo(xmlAttrPtr a) {
    std::string v;
    for (xmlNodePtr t = a->children; t != nullptr; t = t->next) v += Texto(t->content);
    return v;
}

void EscreverElemento(xmlNodePtr e, std::vector<NsVisivel>& contexto, std::vector<NsVisivel> declarar,
                      std::string& out) {
    out += '<';
    NomeQualificado(out, e->ns, e->name);
    // Namespace declarations first, by prefix (the default one, prefix "", leads).
    std::sort(declarar.begin(), declarar.end(),
              [](const NsVisivel& a, const NsVisivel& b) { return a.prefixo < b.prefixo; });
    for (const auto& d : declarar) {
        out += d.prefixo.empty() ? " xmlns" : " xmlns:" + d.prefixo;
        out += "=\"";
        EscaparAtributo(out, reinterpret_cast<const xmlChar*>(d.uri.c_str()));
        out += '"';
    }
    // Attributes by namespace URI (none first), then by local name.
    std::vector<xmlAttrPtr> atributos;
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) atributos.push_back(a);
    std::sort(atributos.begin(), atributos.end(), [](xmlAttrPtr a, xmlAttrPtr b) {
        const char* ua = a->ns != nullptr && a->ns->href != nullptr ? reinterpret_cast<const char*>(a->ns->href) : "";
        const char* ub = b->ns != nullptr && b->ns->href != nullptr ? reinterpret_cast<const char*>(b->ns->href) : "";
        const int c = std::strcmp(ua, ub);
        if (c != 0) return c < 0;
        return std::strcmp(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(b->name)) < 0;
    });
    for (xmlAttrPtr a : atributos) {
        out += ' ';
        NomeQualificado(out, a->ns, a->name);
        out += "=\"";
        const std::string v = ValorAtributo(a);
        EscaparAtributo(out, reinterpret_cast<const xmlChar*>(v.c_str()));
        out += '"';
    }
    out += '>';
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) {
            EscaparTexto(out, c->content);
            continue;
        }
        // What the child declares that its parent's rendered context does not already
        // hold with the same value; an undeclared default ("") only where one was in force.
        std::vector<NsVisivel> proprias;
        const std::size_t marca = contexto.size();
        for (xmlNsPtr ns = c->nsDef; ns != nullptr; ns = ns->next) {
            const std::string prefixo = Texto(ns->prefix), uri = Texto(ns->href);
            const NsVisivel* atual = nullptr;
            for (auto it = contexto.rbegin(); it != contexto.rend(); ++it)
                if (it->prefixo == prefixo) {
                    atual = &*it;
                    break;
                }
            const std::string valorAtual = atual != nullptr ? atual->uri : std::string();
            if (valorAtual == uri) continue;
            proprias.push_back({prefixo, uri});
        }
        for (const auto& p : proprias) contexto.push_back(p);
        EscreverElemento(c, contexto, std::move(proprias), out);
        contexto.resize(marca);
    }
    out += "</";
    NomeQualificado(out, e->ns, e->name);
    out += '>';
}

}  // namespace

bool CanonizarElementoSimples(xmlNodePtr elemento, std::string& saida) {
    if (elemento == nullptr || elemento->type != XML_ELEMENT_NODE || !SoNosSimples(elemento)) return false;
    // At the top, every namespace in scope (the nearest declaration of each prefix), and no
    // xml: attribute above the element to inherit.
    std::vector<NsVisivel> escopo;
    for (xmlNodePtr n = elemento; n != nullptr && n->type == XML_ELEMENT_NODE; n = n->parent) {
        if (n != elemento)
            for (xmlAttrPtr a = n->properties; a != nullptr; a = a->next)
                if (a->ns != nullptr && a->ns->prefix != nullptr &&
                    std::strcmp(reinterpret_cast<const char*>(a->ns->prefix), "xml") == 0)
                    return false;
        for (xmlNsPtr ns = n->nsDef; ns != nullptr; ns = ns->next) {
            const std::string prefixo = Texto(ns->prefix);
            bool visto = false;
            for (const auto& e : escopo) visto = visto || e.prefixo == prefixo;
            if (!visto) escopo.push_back({prefixo, Texto(ns->href)});
        }
    }
    std::vector<NsVisivel> declarar;
    for (const auto& e : escopo)
        if (!(e.prefixo.empty() && e.uri.empty()) && e.prefixo != "xml") declarar.push_back(e);
    std::string out;
    out.reserve(4096);
    std::vector<NsVisivel> contexto = declarar;
    EscreverElemento(elemento, contexto, declarar, out);
    saida = std::move(out);
    return true;
}

std::string MontarModeloAssinatura(std::string_view uri, bool incluirCertificado, std::string_view IdSignature,
                                   TSSLC14NMode modo, std::string_view IdValorAssinatura, TSSLDgst dgst) {
    const std::string c14n = AlgC14N(modo);
    std::string s;
    s += "<Signature xmlns=\"" + std::string(kNsDsig) + "\"" + std::string(IdSignature) + ">";
    s += "<SignedInfo>";
    s += "<CanonicalizationMethod Algorithm=\"" + c14n + "\"></CanonicalizationMethod>";
    s += "<SignatureMethod Algorithm=\"" + std::string(AlgAssinatura(dgst)) + "\"></SignatureMethod>";
    s += "<Reference URI=\"" + (uri.empty() ? std::string() : "#" + std::string(uri)) + "\">";
    s += "<Transforms>";
    s += "<Transform Algorithm=\"http://www.w3.org/2000/09/xmldsig#enveloped-signature\"></Transform>";
    s += "<Transform Algorithm=\"" + c14n + "\"></Transform>";
    s += "</Transforms>";
    s += "<DigestMethod Algorithm=\"" + std::string(AlgDigest(dgst)) + "\"></DigestMethod>";
    s += "<DigestValue></DigestValue>";
    s += "</Reference>";
    s += "</SignedInfo>";
    s += "<SignatureValue" + std::string(IdValorAssinatura) + "></SignatureValue>";
    s += incluirCertificado ? "<KeyInfo><X509Data><X509Certificate></X509Certificate></X509Data></KeyInfo>"
                            : "<KeyInfo></KeyInfo>";
    s += "</Signature>";
    return s;
}

std::string ExtrairURI(std::string_view xml, std::string_view elemento, std::string_view atributo) {
    const std::string attr = atributo.empty() ? std::string("Id") : std::string(atributo);
    std::size_t inicio = 0;
    if (!elemento.empty()) {
        std::string abertura = "<";
        abertura.append(elemento);
        const auto p = xml.find(abertura);
        if (p != std::string_view::npos) inicio = p;
    }
    std::string igual = attr;
    igual.push_back('=');
    const auto pa = xml.find(igual, inicio);
    if (pa == std::string_view::npos) return {};
    const auto a1 = xml.find('"', pa + 2);
    if (a1 == std::string_view::npos) throw EFscDFeException("Não encontrei inicio do URI: aspas inicial");
    const auto a2 = xml.find('"', a1 + 1);
    if (a2 == std::string_view::npos) throw EFscDFeException("Não encontrei inicio do URI: aspas final");
    return std::string(xml.substr(a1 + 1, a2 - a1 - 1));
}

void TDFeSSLXmlSignLibXml2::AjustarParametrosAssinatura(std::string& SignatureNode, std::string& SelectionNamespaces) {
    SignatureNode = "Signature";
    SelectionNamespaces = kNsDsig;
}

std::string TDFeSSLXmlSignLibXml2::Assinar(const std::string& ConteudoXML, const std::string& docElement,
                                           const std::string& infElement, const std::string& SignatureNode,
                                           const std::string& SelectionNamespaces, const std::string& IdSignature,
                                           const std::string& AtributoId, const std::string& IdValorAssinatura) {
    std::string noAssinatura = SignatureNode, nsAssinatura = SelectionNamespaces;
    AjustarParametrosAssinatura(noAssinatura, nsAssinatura);

    // Line breaks go before the digest is taken: removing them afterwards would break the signature.
    std::string xml = platform::ChangeLineBreak(ConteudoXML, "");
    const std::string inicio = platform::AsciiLower(xml.substr(0, 50));
    const auto enc = inicio.find("encoding");
    const bool temUtf8 = enc != std::string::npos && inicio.find("utf-8", enc) != std::string::npos;
    if (!temUtf8) {
        std::string corpo = platform::TrimLeft(xml);
        if (corpo.rfind("<?xml", 0) == 0) {
            const auto fim = corpo.find("?>");
            corpo = fim == std::string::npos ? corpo : corpo.substr(fim + 2);
        }
        xml = std::string(kDeclaracaoUtf8) + corpo;
    }

    const std::string id = ExtrairURI(xml, docElement, AtributoId);

    Documento d;
    if (!d.Ler(xml)) throw EFscDFeException(d.Erro("Erro: Falha ao interpretar o XML \"xmlParseDoc\""));
    xmlDocPtr doc = d.doc;

    if (xmlNodePtr antiga = LocalizarAssinaturaExistente(doc, infElement)) {
        xmlUnlinkNode(antiga);
        xmlFreeNode(antiga);
    }
    AssinarNoDocumento(doc, id, docElement, infElement, IdSignature, IdValorAssinatura);

    std::string r = Serializar(doc, !temUtf8, xml.size() + ssl_.DadosCertificado().CertificadoBase64.size() + 2048);
    // Only the serialiser's own line breaks outside the root element are left to remove.
    if (!r.empty() && r.back() == '\n') r.pop_back();
    if (temUtf8) {
        const auto fim = r.find("?>");
        if (fim != std::string::npos && fim + 2 < r.size() && r[fim + 2] == '\n') r.erase(fim + 2, 1);
    }
    return r;
}

xmlNodePtr TDFeSSLXmlSignLibXml2::AssinarNoDocumento(xmlDocPtr doc, const std::string& id,
                                                     const std::string& docElement, const std::string& infElement,
                                                     const std::string& IdSignature,
                                                     const std::string& IdValorAssinatura) {
    xmlNodePtr assinado = nullptr;
    if (!id.empty()) {
        assinado = ElementoAssinado(doc, infElement);
        if (assinado == nullptr) assinado = xmlDocGetRootElement(doc);
    }
    std::string canonico;
    const FormaC14N forma = FormaDoModo(ssl_.SSLC14NMode);
    if (forma.modo != XML_C14N_1_0 || !CanonizarElementoSimples(assinado, canonico))
        canonico = Canonizar(doc, assinado, forma);

    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    xmlNodePtr alvo = docElement.empty() ? raiz : LocalizarNo(raiz, LocalDe(docElement));
    if (alvo == nullptr) throw EFscDFeException("Nenhum elemento encontrado");
    xmlNodePtr assinatura = nullptr;
    if (IdSignature.empty() && IdValorAssinatura.empty()) {
        // The usual template, built in place: the same elements a parse of the template
        // text gives, without a second parser and a copy for every document.
        assinatura = NovaAssinatura(doc, id, ssl_.SSLC14NMode, ssl_.SSLDgst);
        xmlAddChild(alvo, assinatura);
    } else {
        // Identifiers given as attribute text: the template, parsed inside a wrapper and
        // appended as the target's last children.
        const std::string modelo =
            "<a>" + MontarModeloAssinatura(id, true, IdSignature, ssl_.SSLC14NMode, IdValorAssinatura, ssl_.SSLDgst) +
            "</a>";
        Documento tpl;
        if (!tpl.Ler(modelo) || xmlDocGetRootElement(tpl.doc) == nullptr)
            throw EFscDFeException(tpl.Erro("Erro ao selecionar os elementos do XML."));
        for (xmlNodePtr c = xmlDocGetRootElement(tpl.doc)->children; c != nullptr; c = c->next) {
            xmlNodePtr copia = xmlDocCopyNode(c, doc, 1);
            if (copia == nullptr) throw EFscDFeException("Erro ao selecionar os elementos do XML.");
            xmlAddChild(alvo, copia);
            if (assinatura == nullptr && copia->type == XML_ELEMENT_NODE) assinatura = copia;
        }
    }
    if (assinatura == nullptr) throw EFscDFeException("Nenhum elemento encontrado");

    xmlNodePtr digest = Filho(assinatura, "DigestValue");
    const std::string valorDigest = ssl_.CalcHash(canonico, ssl_.SSLDgst, TFormatoHash::fhBase64, false);
    xmlNodeSetContent(digest, reinterpret_cast<const xmlChar*>(valorDigest.c_str()));

    xmlNodePtr signedInfo = Filho(assinatura, "SignedInfo");
    std::string canonicoSI;
    if (forma.modo != XML_C14N_1_0 || !CanonizarElementoSimples(signedInfo, canonicoSI))
        canonicoSI = Canonizar(doc, signedInfo, forma);
    xmlNodePtr valor = Filho(assinatura, "SignatureValue");
    const std::string valorAssinatura = ssl_.CalcHash(canonicoSI, ssl_.SSLDgst, TFormatoHash::fhBase64, true);
    xmlNodeSetContent(valor, reinterpret_cast<const xmlChar*>(valorAssinatura.c_str()));

    xmlNodePtr x509 = Filho(assinatura, "X509Certificate");
    const std::string& certificado = ssl_.DadosCertificado().CertificadoBase64;
    xmlNodeSetContent(x509, reinterpret_cast<const xmlChar*>(certificado.c_str()));
    return assinatura;
}

namespace {

// True when the bytes are UTF-8 that an XML parser reads back as they are: no control
// character but the tab (a line break would be taken out of the text before signing, a
// carriage return or other control comes back changed or refused), no U+FFFE or U+FFFF.
bool TextoIntacto(const xmlChar* t) {
    if (t == nullptr) return true;
    const auto* s = reinterpret_cast<const char*>(t);
    for (const xmlChar* p = t; *p != 0; ++p) {
        if (*p < 0x20 && *p != '\t') return false;
        if (p[0] == 0xEF && p[1] == 0xBF && (p[2] == 0xBE || p[2] == 0xBF)) return false;
    }
    return platform::IsValidUtf8(s);
}

// A text node the serialiser writes without escapes (libxml2 names it "textnoenc").
bool SemEscape(xmlNodePtr t) {
    return t->name != nullptr && std::strcmp(reinterpret_cast<const char*>(t->name), "textnoenc") == 0;
}

// True when the text of `e`'s subtree, read back, is the same tree for everything the signer
// and the serialiser look at: elements without prefixes in no namespace or in the default one
// in force, attributes without namespace or prefix, text nodes of plain text (no CDATA,
// comments, entity references or processing instructions), every string intact.
// `padrao` is the default namespace declaration in force above `e`.
bool ArvoreLidaIgual(xmlNodePtr e, xmlNsPtr padrao) {
    for (xmlNsPtr ns = e->nsDef; ns != nullptr; ns = ns->next) {
        // The serialiser writes a namespace as it stands and leaves the xml prefix out.
        if (ns->href == nullptr || !TextoIntacto(ns->href) || !TextoIntacto(ns->prefix) ||
            std::strpbrk(reinterpret_cast<const char*>(ns->href), "\"&<") != nullptr ||
            xmlStrEqual(ns->prefix, reinterpret_cast<const xmlChar*>("xml")))
            return false;
        if (ns->prefix == nullptr) padrao = ns;
    }
    if (e->ns != nullptr && e->ns != padrao) return false;
    if (std::strchr(reinterpret_cast<const char*>(e->name), ':') != nullptr || !TextoIntacto(e->name)) return false;
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
        const char* nome = reinterpret_cast<const char*>(a->name);
        if (a->ns != nullptr || std::strchr(nome, ':') != nullptr || std::strncmp(nome, "xmlns", 5) == 0 ||
            !TextoIntacto(a->name))
            return false;
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next)
            if (v->type != XML_TEXT_NODE || SemEscape(v) || !TextoIntacto(v->content)) return false;
    }
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            if (!ArvoreLidaIgual(c, padrao)) return false;
        } else if (c->type != XML_TEXT_NODE || SemEscape(c) || !TextoIntacto(c->content)) {
            return false;
        }
    }
    return true;
}

// `e` and its subtree as libxml2's serialiser writes them (no declaration, no empty-element
// tags, no indentation), for the trees ArvoreLidaIgual accepts and the Signature built here:
// text escapes &, < and >; attribute values also the quote, tab, line feed and carriage
// return; non-ASCII characters stay as they are, as in a document read from UTF-8 text.
void EscreverComoTexto(xmlNodePtr e, std::string& out) {
    out += '<';
    NomeQualificado(out, e->ns, e->name);
    for (xmlNsPtr ns = e->nsDef; ns != nullptr; ns = ns->next) {
        if (ns->prefix == nullptr) {
            out += " xmlns=\"";
        } else {
            out += " xmlns:";
            out += reinterpret_cast<const char*>(ns->prefix);
            out += "=\"";
        }
        out += reinterpret_cast<const char*>(ns->href);
        out += '"';
    }
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
        out += ' ';
        NomeQualificado(out, a->ns, a->name);
        out += "=\"";
        for (xmlNodePtr v = a->children; v != nullptr; v = v->next) {
            if (v->content == nullptr) continue;
            Escapar(out, v->content, kAtributoSerializado);
        }
        out += '"';
    }
    out += '>';
    for (xmlNodePtr c = e->children; c != nullptr; c = c->next) {
        if (c->type == XML_ELEMENT_NODE) {
            EscreverComoTexto(c, out);
            continue;
        }
        Escapar(out, c->content, kTextoSerializado);
    }
    out += "</";
    NomeQualificado(out, e->ns, e->name);
    out += '>';
}

// The start tag of `e` as its text has it but for the form of escapes (which neither make
// nor break an "Id=" or a quote, and which an identifier taken from it may not hold); false
// for a namespace with a quote, which the serialiser would put in single quotes.
bool EtiquetaDeAbertura(xmlNodePtr e, std::string& out) {
    out += '<';
    out += reinterpret_cast<const char*>(e->name);
    for (xmlNsPtr ns = e->nsDef; ns != nullptr; ns = ns->next) {
        if (ns->href != nullptr && std::strchr(reinterpret_cast<const char*>(ns->href), '"') != nullptr) return false;
        out += ns->prefix == nullptr ? " xmlns" : std::string(" xmlns:") + reinterpret_cast<const char*>(ns->prefix);
        out += "=\"";
        EscaparAtributo(out, ns->href);
        out += '"';
    }
    for (xmlAttrPtr a = e->properties; a != nullptr; a = a->next) {
        out += ' ';
        out += reinterpret_cast<const char*>(a->name);
        out += "=\"";
        const std::string v = ValorAtributo(a);
        EscaparAtributo(out, reinterpret_cast<const xmlChar*>(v.c_str()));
        out += '"';
    }
    out += '>';
    return true;
}

}  // namespace

bool TDFeSSLXmlSignLibXml2::AssinarDocumento(xmlDocPtr doc, const std::string& docElement,
                                             const std::string& infElement, const std::string& AtributoId,
                                             std::string& assinado) {
    if (doc == nullptr || ssl_.SSLC14NMode != TSSLC14NMode::cmC14N_1_0) return false;
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    // The root alone in the document, named docElement: its text then opens with the
    // declaration and "<docElement", where the text route looks for the identifier.
    if (raiz == nullptr || doc->children != raiz || raiz->next != nullptr || raiz->prev != nullptr ||
        docElement != reinterpret_cast<const char*>(raiz->name))
        return false;
    if (doc->version != nullptr && std::strcmp(reinterpret_cast<const char*>(doc->version), "1.0") != 0) return false;
    if (!ArvoreLidaIgual(raiz, nullptr)) return false;
    if (LocalizarAssinaturaExistente(doc, infElement) != nullptr) return false;

    // The identifier as the text route takes it: the first "Id=" from the root's start tag
    // on, here found in the root's or its first child's start tag.
    xmlNodePtr primeiro = raiz->children;
    if (primeiro == nullptr || primeiro->type != XML_ELEMENT_NODE) return false;
    std::string etiquetas;
    if (!EtiquetaDeAbertura(raiz, etiquetas) || !EtiquetaDeAbertura(primeiro, etiquetas)) return false;
    std::string id;
    try {
        id = ExtrairURI(etiquetas, docElement, AtributoId);
    } catch (const EFscDFeException&) {
        return false;
    }
    if (id.empty() || id.find_first_of("&<>\"\t") != std::string::npos) return false;

    xmlNodePtr assinatura = nullptr;
    try {
        assinatura = AssinarNoDocumento(doc, id, docElement, infElement, "", "");
        std::string r;
        r.reserve(16384);
        r.assign(kDeclaracaoUtf8);
        EscreverComoTexto(raiz, r);
        assinado = std::move(r);
    } catch (...) {
        // The document goes back as it was, ready for the text route or for another try.
        if (assinatura == nullptr) assinatura = LocalizarAssinaturaExistente(doc, infElement);
        if (assinatura != nullptr) {
            xmlUnlinkNode(assinatura);
            xmlFreeNode(assinatura);
        }
        throw;
    }
    return true;
}

namespace {

// The compiled schemas of the process, by file and version: compiling the national DPS
// schema takes longer than validating a DPS, and a compiled schema is read-only, so one
// serves every component. A changed file or folder (new schemas installed) compiles again.
std::shared_ptr<const TSchemaCompilado> SchemaDoProcesso(const std::string& arquivo) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const auto tamanho = fs::file_size(arquivo, ec);
    if (ec) return std::make_shared<const TSchemaCompilado>(arquivo);  // raises the reader's error
    const auto hora = fs::last_write_time(arquivo, ec).time_since_epoch().count();
    const auto pasta = fs::last_write_time(fs::path(arquivo).parent_path(), ec).time_since_epoch().count();
    const std::string chave = std::to_string(tamanho) + ":" + std::to_string(hora) + ":" + std::to_string(pasta);
    static std::mutex m;
    static std::map<std::string, std::pair<std::string, std::shared_ptr<const TSchemaCompilado>>> cache;
    {
        std::lock_guard<std::mutex> l(m);
        auto i = cache.find(arquivo);
        if (i != cache.end() && i->second.first == chave) return i->second.second;
    }
    auto schema = std::make_shared<const TSchemaCompilado>(arquivo);
    std::lock_guard<std::mutex> l(m);
    cache[arquivo] = {chave, schema};
    return schema;
}

}  // namespace

bool TDFeSSLXmlSignLibXml2::Validar(const std::string& ConteudoXML, const std::string& ArqSchema,
                                    std::string& MsgErro) {
    try {
        return SchemaDoProcesso(ArqSchema)->Validar(ConteudoXML, MsgErro);
    } catch (const EFscDFeException& e) {
        MsgErro = e.what();
        return false;
    }
}

namespace {

constexpr const char* kNsExcC14N = "http://www.w3.org/2001/10/xml-exc-c14n#";
constexpr std::string_view kEnvelopada = "http://www.w3.org/2000/09/xmldsig#enveloped-signature";

[[noreturn]] void AlgoritmoNaoSuportado(const std::string& algoritmo) {
    throw EFscDFeException("Algoritmo não suportado na assinatura: \"" + algoritmo + "\"");
}

// The element children of `pai` with this local name and namespace, in order.
std::vector<xmlNodePtr> Filhos(xmlNodePtr pai, const char* local, const char* ns = kNsDsig) {
    std::vector<xmlNodePtr> r;
    for (xmlNodePtr c = pai != nullptr ? pai->children : nullptr; c != nullptr; c = c->next)
        if (Casa(c, local, ns)) r.push_back(c);
    return r;
}

// The canonicalisation a CanonicalizationMethod or Transform element names, with the
// InclusiveNamespaces prefix list of exclusive C14N ("#default" is the default namespace).
FormaC14N FormaDoElemento(xmlNodePtr metodo) {
    const std::string algoritmo = Atributo(metodo, "Algorithm");
    std::optional<FormaC14N> f = FormaDoAlgoritmo(algoritmo);
    if (!f) AlgoritmoNaoSuportado(algoritmo);
    if (f->modo == XML_C14N_EXCLUSIVE_1_0)
        for (xmlNodePtr inc : Filhos(metodo, "InclusiveNamespaces", kNsExcC14N)) {
            std::istringstream lista(Atributo(inc, "PrefixList"));
            for (std::string p; lista >> p;) f->prefixos.push_back(p);
        }
    return *f;
}

void ElementosComId(xmlNodePtr n, const std::string& id, std::vector<xmlNodePtr>& achados) {
    for (; n != nullptr; n = n->next) {
        if (n->type != XML_ELEMENT_NODE) continue;
        if (xmlHasNsProp(n, reinterpret_cast<const xmlChar*>("Id"), nullptr) != nullptr && Atributo(n, "Id") == id)
            achados.push_back(n);
        ElementosComId(n->children, id, achados);
    }
}

// The subtree a Reference URI points at: the one element whose Id it names, or nullptr
// (the whole document) for an empty URI.
xmlNodePtr AlvoDaReferencia(xmlDocPtr doc, const std::string& uri) {
    if (uri.empty()) return nullptr;
    if (uri.size() < 2 || uri[0] != '#' || uri.rfind("#xpointer(", 0) == 0)
        throw EFscDFeException("URI da referência não suportada: \"" + uri + "\"");
    std::vector<xmlNodePtr> achados;
    ElementosComId(xmlDocGetRootElement(doc), uri.substr(1), achados);
    if (achados.empty()) throw EFscDFeException("Erro: Elemento da referência \"" + uri + "\" não encontrado");
    // Two elements with one identifier would let a signed copy stand for the element read.
    if (achados.size() > 1) throw EFscDFeException("Erro: Identificador \"" + uri.substr(1) + "\" repetido no XML");
    return achados.front();
}

TSSLDgst DigestDaReferencia(xmlNodePtr referencia) {
    const std::string algoritmo = Atributo(Filho(referencia, "DigestMethod"), "Algorithm");
    if (algoritmo == "http://www.w3.org/2000/09/xmldsig#sha1") return TSSLDgst::dgstSHA1;
    if (algoritmo == "http://www.w3.org/2001/04/xmlenc#sha256") return TSSLDgst::dgstSHA256;
    if (algoritmo == "http://www.w3.org/2001/04/xmlenc#sha512") return TSSLDgst::dgstSHA512;
    AlgoritmoNaoSuportado(algoritmo);
}

// The octets a Reference's digest covers: its target as a node-set without comments (a
// same-document reference drops them), the enveloped signature taken out when a transform
// says so, then the canonicalisation its last transform names (inclusive C14N 1.0 without
// one).
std::string CanonicoDaReferencia(xmlDocPtr doc, xmlNodePtr assinatura, xmlNodePtr referencia) {
    xmlNodePtr alvo = AlvoDaReferencia(doc, Atributo(referencia, "URI"));
    xmlNodePtr excluido = nullptr;
    std::optional<FormaC14N> forma;
    for (xmlNodePtr transforms : Filhos(referencia, "Transforms"))
        for (xmlNodePtr t : Filhos(transforms, "Transform")) {
            const std::string algoritmo = Atributo(t, "Algorithm");
            if (forma)  // the canonical octets are final: no transform of a node-set follows them
                throw EFscDFeException("Transformação após a canonicalização não suportada: \"" + algoritmo + "\"");
            if (algoritmo == kEnvelopada)
                excluido = assinatura;
            else
                forma = FormaDoElemento(t);
        }
    return Canonizar(doc, alvo, forma.value_or(FormaC14N{}), excluido, true);
}

// Whether the signature is `elemento`'s own: one of its references names the element's
// identifier, or it signs the whole document and is the root or sits beside the element.
bool AssinaOElemento(xmlNodePtr assinatura, xmlNodePtr elemento) {
    const std::string id = Atributo(elemento, "Id");
    const bool raiz = elemento->parent != nullptr && elemento->parent->type == XML_DOCUMENT_NODE;
    const bool aoLado = raiz || assinatura->parent == elemento->parent;
    for (xmlNodePtr si : Filhos(assinatura, "SignedInfo"))
        for (xmlNodePtr ref : Filhos(si, "Reference")) {
            const std::string uri = Atributo(ref, "URI");
            if (uri.empty() ? aoLado : (!id.empty() && uri == "#" + id)) return true;
        }
    return false;
}

// The first signature in document order that covers `elemento`, among `n`, the siblings after
// it and everything below them; walked without recursion, whatever the depth of the tree.
xmlNodePtr AssinaturaDoElemento(xmlNodePtr n, xmlNodePtr elemento) {
    if (n == nullptr) return nullptr;
    const xmlNodePtr limite = n->parent;
    while (n != nullptr) {
        if (n->type == XML_ELEMENT_NODE) {
            if (EhAssinatura(n) && AssinaOElemento(n, elemento)) return n;
            if (n->children != nullptr) {
                n = n->children;
                continue;
            }
        }
        while (n != nullptr && n->next == nullptr) {
            n = n->parent;
            if (n == limite) return nullptr;
        }
        if (n != nullptr) n = n->next;
    }
    return nullptr;
}

// How many elements of that local name the tree under `inicio` holds (stops counting at 2).
std::size_t QuantosNos(xmlNodePtr inicio, std::string_view local) {
    std::size_t n = 0;
    std::vector<xmlNodePtr> pilha{inicio};
    while (!pilha.empty() && n < 2) {
        xmlNodePtr no = pilha.back();
        pilha.pop_back();
        if (no == nullptr || no->type != XML_ELEMENT_NODE) continue;
        if (Casa(no, local, nullptr)) ++n;
        for (xmlNodePtr c = no->children; c != nullptr; c = c->next) pilha.push_back(c);
    }
    return n;
}

// The element a check is about, when the document holds it once: with two of that name
// (a second one, unsigned, placed before the signed one) a reader and the check could read
// different ones, so neither is taken.
xmlNodePtr ElementoUnico(xmlNodePtr raiz, std::string_view local, std::string& MsgErro) {
    if (QuantosNos(raiz, local) > 1) {
        MsgErro = "Erro: O documento traz mais de um elemento \"" + std::string(local) + "\"";
        return nullptr;
    }
    return LocalizarNo(raiz, local);
}

// The certificate a verification loaded is let go on every way out.
struct TDescarregaAoSair {
    TDFeSSL& ssl;
    ~TDescarregaAoSair() {
        try {
            ssl.DescarregarCertificado();
        } catch (...) {
        }
    }
};

}  // namespace

namespace {

// The signature over `infElement` in the document read in `d`: each reference's digest and
// the SignatureValue, verified with the certificates of its KeyInfo (`certificados`, all of
// them in order). Answers the position of the one whose key verifies, or npos with MsgErro.
std::size_t ConfereAssinatura(TDFeSSL& ssl, const Documento& d, const std::string& infElement,
                              std::vector<std::string>& certificados, std::string& MsgErro) {
    constexpr std::size_t nenhum = std::string::npos;
    xmlNodePtr raiz = xmlDocGetRootElement(d.doc);
    if (raiz == nullptr) {
        MsgErro = "Erro: Falha ao localizar o nó Raiz";
        return nenhum;
    }
    // A named element is checked only against a signature of its own, never against
    // another element's signature that happens to enclose it.
    const std::string local = LocalDe(infElement);
    xmlNodePtr assinatura = nullptr;
    if (local.empty()) {
        assinatura = LocalizarAssinaturaExistente(d.doc, infElement);
    } else if (xmlNodePtr elemento = ElementoUnico(raiz, local, MsgErro)) {
        assinatura = AssinaturaDoElemento(raiz, elemento);
        if (assinatura == nullptr) {
            MsgErro = "Erro: O elemento \"" + infElement + "\" não está assinado";
            return nenhum;
        }
    }
    if (assinatura == nullptr) {
        if (MsgErro.empty()) MsgErro = "Erro: Falha ao localizar o nó de Assinatura";
        return nenhum;
    }

    xmlNodePtr signedInfo = Filho(assinatura, "SignedInfo");
    const FormaC14N formaSI = FormaDoElemento(Filho(signedInfo, "CanonicalizationMethod"));
    const TSSLDgst dgst = TDFeSSLXmlSignClass::LerDigestDoXML(
        "<SignatureMethod Algorithm=\"" + Atributo(Filho(signedInfo, "SignatureMethod"), "Algorithm") +
        "\"></SignatureMethod>");
    const std::vector<xmlNodePtr> referencias = Filhos(signedInfo, "Reference");
    if (referencias.empty()) throw EFscDFeException("Node Reference não encontrado");
    for (xmlNodePtr ref : referencias) {
        const std::string canonico = CanonicoDaReferencia(d.doc, assinatura, ref);
        const std::string esperado = platform::Base64Decode(Conteudo(Filho(ref, "DigestValue")));
        if (!ssl.ValidarHash(canonico, DigestDaReferencia(ref), esperado, false)) {
            xmlNodePtr alvo = AlvoDaReferencia(d.doc, Atributo(ref, "URI"));
            const std::string nome = !infElement.empty()
                                         ? infElement
                                         : reinterpret_cast<const char*>((alvo != nullptr ? alvo : raiz)->name);
            MsgErro = "DigestValue não confere. Conteúdo de \"" + nome + "\" foi alterado";
            return nenhum;
        }
    }

    const std::string canonicoSI = Canonizar(d.doc, signedInfo, formaSI);
    const std::string valor = platform::Base64Decode(Conteudo(Filho(assinatura, "SignatureValue")));
    // KeyInfo may carry the chain as well: the signer's certificate is the one whose key verifies.
    certificados.clear();
    for (xmlNodePtr info : Filhos(assinatura, "KeyInfo"))
        for (xmlNodePtr dados : Filhos(info, "X509Data"))
            for (xmlNodePtr cert : Filhos(dados, "X509Certificate")) certificados.push_back(Conteudo(cert));
    bool algumCertificado = false;
    for (std::size_t i = 0; i < certificados.size(); ++i) {
        if (!ssl.CarregarCertificadoPublico(certificados[i])) continue;
        algumCertificado = true;
        if (ssl.ValidarHash(canonicoSI, dgst, valor, true)) return i;
    }
    MsgErro = algumCertificado ? "SignatureValue não confere" : "Erro ao ler o certificado da assinatura";
    return nenhum;
}

}  // namespace

bool TDFeSSLXmlSignLibXml2::ValidarAssinatura(const std::string& ConteudoXML, std::string& MsgErro,
                                              const std::string& infElement, const std::string& SignatureNode,
                                              const std::string& SelectionNamespaces) {
    MsgErro.clear();
    std::string noAssinatura = SignatureNode, nsAssinatura = SelectionNamespaces;
    AjustarParametrosAssinatura(noAssinatura, nsAssinatura);
    const TDescarregaAoSair descarrega{ssl_};
    try {
        Documento d;
        if (!d.Ler(ConteudoXML)) {
            MsgErro = d.Erro("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
            return false;
        }
        std::vector<std::string> certificados;
        return ConfereAssinatura(ssl_, d, infElement, certificados, MsgErro) != std::string::npos;
    } catch (const std::exception& e) {
        MsgErro = e.what();
        return false;
    }
}

bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const TAutoridadesAssinatura& Autoridades, std::time_t Instante,
                                std::string& MsgAssinatura, std::string& MsgAutoridade, TAssinante* Assinante) {
    MsgAssinatura.clear();
    MsgAutoridade.clear();
    if (Assinante) *Assinante = TAssinante{};
    const TDescarregaAoSair descarrega{ssl};
    std::vector<std::string> certificados;
    std::size_t assinante = std::string::npos;
    try {
        Documento d;
        if (!d.Ler(ConteudoXML)) {
            MsgAssinatura = d.Erro("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
            return false;
        }
        assinante = ConfereAssinatura(ssl, d, infElement, certificados, MsgAssinatura);
    } catch (const std::exception& e) {
        MsgAssinatura = e.what();
        return false;
    }
    if (assinante == std::string::npos) return false;
    return CadeiaConfiavel(certificados, assinante, Autoridades, Instante, MsgAutoridade, Assinante);
}

bool AssinaturaConfiavelConfere(TDFeSSL& ssl, const std::string& ConteudoXML, const std::string& infElement,
                                const std::string& ArquivoCA, std::time_t Instante, std::string& MsgAssinatura,
                                std::string& MsgAutoridade) {
    TAutoridadesAssinatura autoridades;
    if (!ArquivoCA.empty()) autoridades = {{ArquivoCA}, false};
    return AssinaturaConfiavelConfere(ssl, ConteudoXML, infElement, autoridades, Instante, MsgAssinatura,
                                      MsgAutoridade);
}

// ---------------------------------------------------------------------------
// TSchemaCompilado

namespace {
void GuardaErro(void* ctx, xmlErrorPtr e) {
    auto* destino = static_cast<xmlError*>(ctx);
    xmlResetError(destino);
    xmlCopyError(e, destino);
}
struct ErroGuardado {
    xmlError e{};
    ~ErroGuardado() { xmlResetError(&e); }
};
}  // namespace

TSchemaCompilado::TSchemaCompilado(const std::string& arquivo) {
    ErroGuardado erro;
    xmlSchemaParserCtxtPtr pc = xmlSchemaNewParserCtxt(arquivo.c_str());
    if (pc == nullptr)
        throw EFscDFeException(
            TextoErro("Error: não foi possivel criar um contexto de validação para o Schema", xmlGetLastError()));
    xmlSchemaSetParserStructuredErrors(pc, GuardaErro, &erro.e);
    schema_ = xmlSchemaParse(pc);
    xmlSchemaFreeParserCtxt(pc);
    if (schema_ == nullptr) throw EFscDFeException(TextoErro("Erro: Schema inválido", &erro.e));
}

TSchemaCompilado::~TSchemaCompilado() {
    if (schema_ != nullptr) xmlSchemaFree(schema_);
}

bool TSchemaCompilado::Validar(std::string_view xml, std::string& MsgErro) const {
    Documento d;
    if (!d.Ler(xml) || xmlDocGetRootElement(d.doc) == nullptr) {
        MsgErro = d.Erro("Erro: Falha ao interpretar o XML \"xmlParseDoc\"");
        return false;
    }
    ErroGuardado erro;
    xmlSchemaValidCtxtPtr vc = xmlSchemaNewValidCtxt(schema_);
    if (vc == nullptr) {
        MsgErro = TextoErro("Erro: Não foi possivel criar um contexto para o Schema", xmlGetLastError());
        return false;
    }
    xmlSchemaSetValidStructuredErrors(vc, GuardaErro, &erro.e);
    const int r = xmlSchemaValidateDoc(vc, d.doc);
    xmlSchemaFreeValidCtxt(vc);
    if (r == 0) {
        MsgErro.clear();
        return true;
    }
    MsgErro = erro.e.code != 0 ? TextoErro("", &erro.e) : "Erro indefinido, ao validar o Documento com o Schema";
    return false;
}

}  // namespace dfe
