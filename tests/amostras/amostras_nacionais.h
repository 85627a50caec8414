// The national documents the tests iterate over, and an independent reading of each.
//
// The folder comes from the environment variable KOVR_AMOSTRAS_NACIONAIS (else the shared
// samples), so that a run can point the tests at a copy with documents of its own. Each
// file is classified by libxml2 alone: an NFS-e, a DPS, an event, or a file that is not
// one of those (only a name holding "malformed" may be such a file). The fields a user
// relies on are read by XPath on local names, with nothing of the program's readers, so
// a document that no table of known values lists is still checked value by value.
#pragma once

#include <charconv>
#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Process.h"

namespace kovr_amostras {

namespace fs = std::filesystem;

inline fs::path PastaAmostras() {
    const char* v = std::getenv("KOVR_AMOSTRAS_NACIONAIS");
    if (v && *v) return fs::path(v);
    return fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional";
}

// Real documents made from the shared samples in other shapes (tests/amostras/extras).
inline fs::path PastaExtras() { return fs::path(KOVR_SOURCE_DIR) / "tests" / "amostras" / "extras"; }

inline std::string LerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// Every regular file of the folder, by name (the README of the extras aside).
inline std::vector<fs::path> Arquivos(const fs::path& pasta) {
    std::vector<fs::path> r;
    for (const auto& e : fs::directory_iterator(pasta))
        if (e.is_regular_file() && e.path().extension() != ".md") r.push_back(e.path());
    std::sort(r.begin(), r.end());
    return r;
}

enum class Tipo { nfse, dps, evento, ruim };

struct Documento {
    fs::path arquivo;
    std::string nome, texto;
    Tipo tipo = Tipo::ruim;
    std::string motivo;                         // why a bad file is not a document
    std::string raiz, versao;                   // the root's local name and its versao attribute
    bool marcadoRuim = false;                   // the name says it is meant to be bad
    bool assinaturaNaRaiz = false;              // a signature as a child of the root (the NFS-e's own)
    std::map<std::string, std::string> campos;  // present fields only, trimmed

    bool Tem(const std::string& c) const { return campos.count(c) != 0; }
    std::string Campo(const std::string& c) const {
        auto it = campos.find(c);
        return it == campos.end() ? std::string() : it->second;
    }
    // The layout's number ('.' before the decimals) whatever the locale; 0 when there is none.
    double Valor(const std::string& c) const {
        const std::string t = Campo(c);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);
        return v;
    }
    // A national date or date-time (the offset is not applied, as the readers read it).
    platform::TDateTime Data(const std::string& c) const {
        int a = 0, m = 0, d = 0, h = 0, n = 0, s = 0;
        const std::string t = Campo(c);
        const int lidos = std::sscanf(t.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d", &a, &m, &d, &h, &n, &s);
        if (lidos < 3) return 0;
        return platform::EncodeDateTime(a, m, d, h, n, s);
    }
};

// The text without the line breaks and tabs of the source: what the readers keep of it.
inline std::string SemQuebras(std::string t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == '\r' || c == '\n' || c == '\t'; }), t.end());
    auto i = t.find_first_not_of(' ');
    auto f = t.find_last_not_of(' ');
    return i == std::string::npos ? std::string() : t.substr(i, f - i + 1);
}

// A text whose line breaks (LF, CR LF or CR; none at either end) are kept as the national
// texts write one, the two characters backslash and n; tabs dropped, blanks trimmed.
inline std::string ComQuebras(const std::string& t) {
    auto i = t.find_first_not_of(" \t\r\n");
    auto f = t.find_last_not_of(" \t\r\n");
    if (i == std::string::npos) return {};
    std::string r;
    for (std::size_t k = i; k <= f; ++k) {
        if (t[k] == '\r' || t[k] == '\n') {
            r += "\\n";
            if (t[k] == '\r' && k + 1 <= f && t[k + 1] == '\n') ++k;
        } else if (t[k] != '\t') {
            r += t[k];
        }
    }
    return r;
}

// A service description as a user reads it: each line break of the text, and an HTML line
// break escaped twice by the issuing system ("&amp;lt;br /&amp;gt;", read as "&lt;br /&gt;"),
// is a line break, which the national texts write as the two characters backslash and n.
inline std::string QuebrasDaDescricao(const std::string& t) {
    static const std::regex br("&lt;/?[bB][rR] */?&gt;");
    return std::regex_replace(t, br, "\\n");
}

// An Id attribute without its letter prefix ("NFS", "DPS", "PRE", "EVT").
inline std::string SemPrefixo(const std::string& id) {
    auto p = id.find_first_of("0123456789");
    return p == std::string::npos ? std::string() : id.substr(p);
}

namespace detalhe {

inline std::string Caminho(const std::string& passos) {
    // "a/b/c" -> "*[local-name()='a']/*[local-name()='b']/..."
    std::string r;
    std::size_t i = 0;
    while (i <= passos.size()) {
        auto f = passos.find('/', i);
        if (f == std::string::npos) f = passos.size();
        const std::string passo = passos.substr(i, f - i);
        if (!r.empty()) r += "/";
        r += passo[0] == '@' ? passo : "*[local-name()='" + passo + "']";
        i = f + 1;
    }
    return r;
}

inline std::string Avaliar(xmlXPathContextPtr ctx, const std::string& expr, bool& existe) {
    existe = false;
    xmlXPathObjectPtr n = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
    if (!n) return {};
    std::string r;
    if (n->type == XPATH_NODESET && n->nodesetval && n->nodesetval->nodeNr > 0) {
        existe = true;
        xmlChar* s = xmlXPathCastNodeToString(n->nodesetval->nodeTab[0]);
        r = s ? reinterpret_cast<const char*>(s) : "";
        xmlFree(s);
    }
    xmlXPathFreeObject(n);
    return SemQuebras(r);
}

// The text of the first node of `expr` as the parser gives it.
inline std::string TextoBruto(xmlXPathContextPtr ctx, const std::string& expr) {
    xmlXPathObjectPtr n = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx);
    std::string r;
    if (n && n->type == XPATH_NODESET && n->nodesetval && n->nodesetval->nodeNr > 0) {
        xmlChar* s = xmlXPathCastNodeToString(n->nodesetval->nodeTab[0]);
        r = s ? reinterpret_cast<const char*>(s) : "";
        xmlFree(s);
    }
    if (n) xmlXPathFreeObject(n);
    return r;
}

inline bool Existe(xmlXPathContextPtr ctx, const std::string& expr) {
    bool existe = false;
    Avaliar(ctx, expr, existe);
    return existe;
}

}  // namespace detalhe

// Classifies the file and reads its fields. Keys: NFS-e "nfse.Id" (as written), "chave", "nNFSe", "dhProc",
// "xLocEmi", "cLocIncid", "emit.doc", "emit.xNome", "vBC", "pAliqAplic", "vISSQN",
// "vTotalRet", "vLiq", "vTotNF", "vIBSTot", "vCBS"; DPS (also the one inside an NFS-e)
// "dps.Id", "serie", "nDPS", "dhEmi", "dCompet", "tpAmb", "prest.doc", "prest.xNome",
// "toma.doc", "toma.xNome", "interm.doc", "interm.xNome", "cTribNac", "cTribMun",
// "cNBS", "xDescServ" (as a user reads it), "xDescServ.texto" (the element's text without its breaks),
// "vServ", "tribISSQN", "tpRetISSQN", "pAliq", "vPis", "vCofins", "vRetCP", "vRetIRRF",
// "vRetCSLL", "cIndOp", "cClassTrib"; event "evento.Id" (of infPedReg), "registro.Id"
// (of infEvento, for a registered event), "chNFSe", "dhEvento", "autor.doc", "xMotivo",
// "tpEvento" (the name of the event's group, "e101101" for a cancellation).
inline Documento Ler(const fs::path& arquivo) {
    Documento d;
    d.arquivo = arquivo;
    d.nome = arquivo.filename().string();
    d.texto = LerArquivo(arquivo);
    d.marcadoRuim = d.nome.find("malformed") != std::string::npos;
    xmlDocPtr doc = xmlReadMemory(d.texto.data(), static_cast<int>(d.texto.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) {
        const xmlError* e = xmlGetLastError();
        d.motivo = "não é XML bem formado";
        if (e && e->message) d.motivo += ": " + SemQuebras(e->message) + " (linha " + std::to_string(e->line) + ")";
        return d;
    }
    xmlXPathContextPtr ctx = xmlXPathNewContext(doc);
    bool existe = false;
    xmlNodePtr elementoRaiz = xmlDocGetRootElement(doc);
    const std::string nomeRaiz =
        elementoRaiz && elementoRaiz->name ? reinterpret_cast<const char*>(elementoRaiz->name) : "";
    std::string base;
    auto campo = [&](const std::string& chave, const std::string& caminho) {
        bool tem = false;
        std::string v = detalhe::Avaliar(ctx, base + detalhe::Caminho(caminho), tem);
        if (tem) d.campos[chave] = v;
    };
    auto documento = [&](const std::string& chave, const std::string& grupo) {
        campo(chave, grupo + "/CNPJ");
        if (!d.Tem(chave)) campo(chave, grupo + "/CPF");
    };
    const std::string local = nomeRaiz.substr(nomeRaiz.find(':') == std::string::npos ? 0 : nomeRaiz.find(':') + 1);
    d.raiz = local;
    if (xmlChar* v = elementoRaiz ? xmlGetProp(elementoRaiz, reinterpret_cast<const xmlChar*>("versao")) : nullptr) {
        d.versao = reinterpret_cast<const char*>(v);
        xmlFree(v);
    }
    if (local == "NFSe" || local == "DPS") {
        d.tipo = local == "NFSe" ? Tipo::nfse : Tipo::dps;
        if (d.tipo == Tipo::nfse) {
            base = "/*/";
            campo("nfse.Id", "infNFSe/@Id");
            campo("chave", "infNFSe/@Id");
            if (d.Tem("chave")) d.campos["chave"] = SemPrefixo(d.campos["chave"]);
            for (const char* c : {"nNFSe", "dhProc", "xLocEmi", "cLocIncid"}) campo(c, std::string("infNFSe/") + c);
            documento("emit.doc", "infNFSe/emit");
            campo("emit.xNome", "infNFSe/emit/xNome");
            for (const char* c : {"vBC", "pAliqAplic", "vISSQN", "vTotalRet", "vLiq"})
                campo(c, std::string("infNFSe/valores/") + c);
            campo("vTotNF", "infNFSe/IBSCBS/totCIBS/vTotNF");
            campo("vIBSTot", "infNFSe/IBSCBS/totCIBS/gIBS/vIBSTot");
            campo("vCBS", "infNFSe/IBSCBS/totCIBS/gCBS/vCBS");
            detalhe::Avaliar(ctx, "/*/*[local-name()='Signature']", existe);
            d.assinaturaNaRaiz = existe;
            base = "/*/*[local-name()='infNFSe']/*[local-name()='DPS']/";
        } else {
            base = "/*/";
        }
        campo("dps.Id", "infDPS/@Id");
        if (d.Tem("dps.Id")) d.campos["dps.Id"] = SemPrefixo(d.campos["dps.Id"]);
        for (const char* c : {"serie", "nDPS", "dhEmi", "dCompet", "tpAmb"}) campo(c, std::string("infDPS/") + c);
        for (const char* p : {"prest", "toma", "interm"}) {
            documento(std::string(p) + ".doc", std::string("infDPS/") + p);
            campo(std::string(p) + ".xNome", std::string("infDPS/") + p + "/xNome");
        }
        for (const char* c : {"cTribNac", "cTribMun", "cNBS", "xDescServ"})
            campo(c, std::string("infDPS/serv/cServ/") + c);
        if (d.Tem("xDescServ")) {
            d.campos["xDescServ.texto"] = d.campos["xDescServ"];
            d.campos["xDescServ"] = QuebrasDaDescricao(
                ComQuebras(detalhe::TextoBruto(ctx, base + detalhe::Caminho("infDPS/serv/cServ/xDescServ"))));
        }
        campo("vServ", "infDPS/valores/vServPrest/vServ");
        for (const char* c : {"tribISSQN", "tpRetISSQN", "pAliq"})
            campo(c, std::string("infDPS/valores/trib/tribMun/") + c);
        for (const char* c : {"vPis", "vCofins"}) campo(c, std::string("infDPS/valores/trib/tribFed/piscofins/") + c);
        for (const char* c : {"vRetCP", "vRetIRRF", "vRetCSLL"})
            campo(c, std::string("infDPS/valores/trib/tribFed/") + c);
        campo("cIndOp", "infDPS/IBSCBS/cIndOp");
        campo("cClassTrib", "infDPS/IBSCBS/valores/trib/gIBSCBS/cClassTrib");
        if (!d.Tem("cClassTrib")) campo("cClassTrib", "infDPS/IBSCBS/valores/trib/cClassTrib");
        // A document is known by its groups; an Id missing or out of shape is the readers' to judge.
        if (d.tipo == Tipo::dps && !detalhe::Existe(ctx, "/*/*[local-name()='infDPS']")) {
            d.tipo = Tipo::ruim;
            d.motivo = "DPS sem infDPS";
        }
        if (d.tipo == Tipo::nfse && !detalhe::Existe(ctx, "/*/*[local-name()='infNFSe']")) {
            d.tipo = Tipo::ruim;
            d.motivo = "NFS-e sem infNFSe";
        }
    } else if (local == "pedRegEvento" || local == "evento") {
        d.tipo = Tipo::evento;
        base = "/*/";
        if (local == "evento") {
            campo("registro.Id", "infEvento/@Id");
            if (d.Tem("registro.Id")) d.campos["registro.Id"] = SemPrefixo(d.campos["registro.Id"]);
            base = "/*/*[local-name()='infEvento']/*[local-name()='pedRegEvento']/";
        }
        campo("evento.Id", "infPedReg/@Id");
        if (d.Tem("evento.Id")) d.campos["evento.Id"] = SemPrefixo(d.campos["evento.Id"]);
        for (const char* c : {"chNFSe", "dhEvento", "tpAmb"}) campo(c, std::string("infPedReg/") + c);
        campo("autor.doc", "infPedReg/CNPJAutor");
        if (!d.Tem("autor.doc")) campo("autor.doc", "infPedReg/CPFAutor");
        campo("xMotivo", "infPedReg/*/xMotivo");
        // The event's kind: the name of its group ("e101101" for a cancellation).
        xmlXPathObjectPtr o = xmlXPathEvalExpression(
            reinterpret_cast<const xmlChar*>(("local-name(" + base +
                                              "*[local-name()='infPedReg']/*[starts-with(local-name(), 'e')][1])")
                                                 .c_str()),
            ctx);
        if (o && o->type == XPATH_STRING && o->stringval && *o->stringval)
            d.campos["tpEvento"] = reinterpret_cast<const char*>(o->stringval);
        if (o) xmlXPathFreeObject(o);
        if (!detalhe::Existe(ctx, base + "*[local-name()='infPedReg']")) {
            d.tipo = Tipo::ruim;
            d.motivo = "evento sem infPedReg";
        }
    } else {
        d.motivo = "não é NFS-e, DPS nem evento (raiz " + nomeRaiz + ")";
    }
    xmlXPathFreeContext(ctx);
    xmlFreeDoc(doc);
    return d;
}

// The verdict of xmlsec1 on the NFS-e's own signature (the one under the root), the
// identifier declared on infNFSe; the certificate is not checked against a trust list.
inline bool AssinaturaValidaXmlsec(const fs::path& arquivo, std::string& saida) {
    platform::ProcessRequest r;
    r.programa = "xmlsec1";
    r.argumentos = {"--verify",      "--insecure",   "--id-attr:Id",
                    "infNFSe",       "--node-xpath", "/*/*[local-name()='Signature']",
                    arquivo.string()};
    r.timeoutMs = 60000;
    auto res = platform::RunProcess(r);
    saida = res.saida;
    return res.codigoSaida == 0;
}

// A copy of the samples folder with the extra documents added: the folder a test points
// its iteration at to prove that documents it has never seen are read.
// `fora` names extras left out.
inline fs::path CopiaComExtras(const fs::path& destino,
                               const std::vector<std::pair<std::string, std::string>>& mais = {},
                               const std::vector<std::string>& fora = {}) {
    fs::remove_all(destino);
    fs::create_directories(destino);
    // A samples folder that already holds some of the extras gets them once.
    for (const auto& a : Arquivos(PastaAmostras())) fs::copy_file(a, destino / a.filename());
    for (const auto& a : Arquivos(PastaExtras()))
        if (std::find(fora.begin(), fora.end(), a.filename().string()) == fora.end())
            fs::copy_file(a, destino / a.filename(), fs::copy_options::overwrite_existing);
    for (const auto& [nome, texto] : mais) std::ofstream(destino / nome, std::ios::binary) << texto;
    return destino;
}

// The documents of the tests' own (tests/amostras/casos): new shapes made from the shared
// samples, which no iteration lists; a test adds them to a copy of the samples folder.
inline fs::path PastaCasos() { return fs::path(KOVR_SOURCE_DIR) / "tests" / "amostras" / "casos"; }

// The environment a document was made for: 2 (restricted production) or 1 (production), from
// the DPS's tpAmb (also the one inside an NFS-e); a document without one is of production.
inline bool ProducaoRestrita(const Documento& d) { return d.Campo("tpAmb") == "2"; }

// Judges one document of an iteration: anything `julgar` raises is reported as a failure that
// names the document and gives the reason, and the iteration goes on with the next document.
// True when the document was judged to the end (no exception, no fatal failure of its own).
template <class F>
bool Julgar(const Documento& d, F&& julgar) {
    const bool fatalAntes = ::testing::Test::HasFatalFailure();
    try {
        julgar();
        return fatalAntes || !::testing::Test::HasFatalFailure();
    } catch (const std::exception& e) {
        ADD_FAILURE() << d.nome << ": não julgado: " << e.what();
    } catch (...) {
        ADD_FAILURE() << d.nome << ": não julgado: exceção desconhecida";
    }
    return false;
}

// A service description of 12 MB for an xDescServ, past libxml2's plain 10 MB bound on a
// text: with entities in it, so that libxml2 joins the text from pieces, where a parser
// without its huge-input option stops at 10 MB. Written form (`escrito`) and text read.
struct Descricao12MB {
    std::string escrito, lido;
    Descricao12MB() {
        const std::string linha = "manutencao de sistemas &amp; suporte tecnico\n";
        const std::string lida = "manutencao de sistemas & suporte tecnico\n";
        while (escrito.size() < 12u * 1000u * 1000u) {
            escrito += linha;
            lido += lida;
        }
    }
};

}  // namespace kovr_amostras
