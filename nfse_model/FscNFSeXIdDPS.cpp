/*
 * Builds the text identifier of a DPS and tests whether identifiers, access keys and CNPJs have
 * the right shape. The builders pad and join their parts into fixed-width columns, and the checks
 * read the same columns back by position, so a width changed on one side has to change on the
 * other. The checks share the registration test, whose `letras` argument a caller can obtain from
 * the schema query at the end. That query's answers sit in a mutex-guarded cache, the state shared
 * between calls.
 */
#include "nfse_model/FscNFSeXIdDPS.h"

#include "platform/FscUtil.h"
#include "platform/Text.h"

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlregexp.h>
#include <sys/stat.h>

#include <map>
#include <mutex>

namespace nfse_model {

namespace {

std::string Documento(std::string_view documento) { return platform::OnlyCPFCNPJAlphaNum(documento); }

}  // namespace

TInscricaoDPS InscricaoDPS(std::string_view documento) {
    // Counted after the punctuation is dropped, so "123.456.789-01" has 11 characters and is a
    // CPF. An empty document counts zero and falls to CNPJ.
    const std::size_t n = Documento(documento).size();
    return n >= 1 && n <= 11 ? TInscricaoDPS::CPF : TInscricaoDPS::CNPJ;
}

std::string IdDPS(std::string_view cMun, std::string_view documento, std::string_view serie, std::string_view numero) {
    return IdDPS(cMun, InscricaoDPS(documento), documento, serie, numero);
}

std::string IdDPS(std::string_view cMun, TInscricaoDPS Tipo, std::string_view documento, std::string_view serie,
                  std::string_view numero) {
    // With city "3550308", CPF "12345678901", series "1" and number "42" the parts are DPS,
    // 3550308, 1, 00012345678901, 00001 and 000000000000042: 3 + 7 + 1 + 14 + 5 + 15 = 45
    // characters.
    std::string id = "DPS";
    id += platform::Poem_Zeros(platform::Trim(cMun), 7);
    id += Tipo == TInscricaoDPS::CPF ? "1" : "2";
    id += platform::Poem_Zeros(Documento(documento), 14);
    id += platform::Poem_Zeros(platform::Trim(serie), 5);
    id += platform::Poem_Zeros(platform::Trim(numero), 15);
    return id;
}

namespace {

bool Digito(char c) { return c >= '0' && c <= '9'; }
bool Maiuscula(char c) { return c >= 'A' && c <= 'Z'; }

bool SoDigitos(std::string_view s) {
    for (char c : s)
        if (!Digito(c)) return false;
    return true;
}

// The 14 characters of a registration inside a key or identifier: a CPF padded with zeros
// (type "1") or a CNPJ (type "2").
bool InscricaoBemFormada(char tipo, std::string_view doc, bool letras) {
    if (tipo == '1') return SoDigitos(doc);
    if (tipo != '2') return false;
    return CNPJBemFormado(doc, letras);
}

}  // namespace

bool TemLetras(std::string_view documento) {
    // Lower-case letters count here too, while CNPJBemFormado takes upper-case ones only.
    for (char c : documento)
        if (Maiuscula(platform::AsciiUpperChar(c))) return true;
    return false;
}

bool CNPJBemFormado(std::string_view cnpj, bool letras) {
    // The size is tested first because substr(12) throws on a shorter text.
    if (cnpj.size() != 14 || !SoDigitos(cnpj.substr(12))) return false;
    for (char c : cnpj.substr(0, 12))
        if (!Digito(c) && !(letras && Maiuscula(c))) return false;
    return true;
}

char DigitoChaveNFSe(std::string_view corpo) {
    int soma = 0, peso = 2;
    for (std::size_t i = corpo.size(); i-- > 0;) {
        soma += (static_cast<unsigned char>(corpo[i]) - 48) * peso;
        peso = peso == 9 ? 2 : peso + 1;
    }
    // For the body "12" the sum is 2*2 + 1*3 = 7, giving 11 - 7 = 4. Remainders 0 and 1 give 11
    // and 10, which have no single digit and become '0'.
    const int dv = 11 - soma % 11;
    return static_cast<char>('0' + (dv >= 10 ? 0 : dv));
}

bool ChaveNFSeBemFormada(std::string_view chave, bool letras, bool conferirDigito) {
    // The size test comes first so that the fixed positions exist: 0 to 8 are digits with the
    // registration type at 8, 9 to 22 hold the registration, and 23 to 49 are digits.
    if (chave.size() != 50 || !SoDigitos(chave.substr(0, 9)) || !SoDigitos(chave.substr(23)) ||
        !InscricaoBemFormada(chave[8], chave.substr(9, 14), letras)) {
        // Keys of other issuers (as the service's older notes) keep their digits-only shape.
        if (!(chave.size() == 50 && SoDigitos(chave))) return false;
    }
    return !conferirDigito || DigitoChaveNFSe(chave.substr(0, 49)) == chave[49];
}

bool IdDPSBemFormado(std::string_view id, bool letras) {
    if (id.size() != 45 || id.substr(0, 3) != "DPS") return false;
    const std::string_view c = id.substr(3);
    // An all-digit body passes at once, whatever its type digit; the column test below matters
    // only when letters are present.
    if (SoDigitos(c)) return true;
    return SoDigitos(c.substr(0, 7)) && InscricaoBemFormada(c[7], c.substr(8, 14), letras) && SoDigitos(c.substr(22));
}

namespace {

std::optional<bool> LeEsquemaAceitaCNPJComLetras(const std::string& arquivoTiposSimples);

}  // namespace

std::optional<bool> EsquemaAceitaCNPJComLetras(const std::string& arquivoTiposSimples) {
    // Asked at every transmission: the answer of each file is kept while the file keeps its
    // size and modification time (a schema package installed again is read again).
    struct stat st {};
    if (::stat(arquivoTiposSimples.c_str(), &st) != 0) return std::nullopt;
    struct Lido {
        off_t tamanho;
        timespec modificado;
        std::optional<bool> resposta;
    };
    static std::mutex m;
    static std::map<std::string, Lido> lidos;
    {
        // The lock covers just the lookup, not the parsing below. Two threads may therefore read
        // the same file at once, and the later one simply stores its answer again.
        std::lock_guard<std::mutex> l(m);
        auto it = lidos.find(arquivoTiposSimples);
        if (it != lidos.end() && it->second.tamanho == st.st_size &&
            it->second.modificado.tv_sec == st.st_mtim.tv_sec && it->second.modificado.tv_nsec == st.st_mtim.tv_nsec)
            return it->second.resposta;
    }
    const std::optional<bool> r = LeEsquemaAceitaCNPJComLetras(arquivoTiposSimples);
    std::lock_guard<std::mutex> l(m);
    // Keeps the map from growing without bound; dropped answers are read again when asked for.
    if (lidos.size() >= 16) lidos.clear();
    // The size and time were taken before the file was read, so a file replaced meanwhile no
    // longer matches the entry and is read again. An empty answer is kept as well.
    lidos[arquivoTiposSimples] = {st.st_size, st.st_mtim, r};
    return r;
}

namespace {

std::optional<bool> LeEsquemaAceitaCNPJComLetras(const std::string& arquivoTiposSimples) {
    // The program's own schema file, read without network, entities or DTD.
    xmlDocPtr doc = xmlReadFile(arquivoTiposSimples.c_str(), nullptr,
                                XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    if (!doc) return std::nullopt;
    // libxml2 keeps the namespace prefix apart from the node's name, so "xs:simpleType" and
    // "simpleType" both match.
    auto local = [](xmlNodePtr n, const char* nome) {
        return n->type == XML_ELEMENT_NODE && xmlStrcmp(n->name, BAD_CAST nome) == 0;
    };
    std::optional<bool> r;
    xmlNodePtr raiz = xmlDocGetRootElement(doc);
    for (xmlNodePtr t = raiz ? raiz->children : nullptr; t && !r; t = t->next) {
        if (!local(t, "simpleType")) continue;
        xmlChar* nome = xmlGetProp(t, BAD_CAST "name");
        const bool cnpj = nome && xmlStrcmp(nome, BAD_CAST "TSCNPJ") == 0;
        xmlFree(nome);
        if (!cnpj) continue;
        for (xmlNodePtr re = t->children; re && !r; re = re->next) {
            if (!local(re, "restriction")) continue;
            for (xmlNodePtr f = re->children; f && !r; f = f->next) {
                if (!local(f, "pattern")) continue;
                xmlChar* valor = xmlGetProp(f, BAD_CAST "value");
                xmlRegexpPtr exp = valor ? xmlRegexpCompile(valor) : nullptr;
                // The sample has letters among its first 12 characters and two final digits. The
                // first pattern that compiles decides, since every loop stops once r is set; one
                // that does not compile leaves the search going.
                if (exp) r = xmlRegexpExec(exp, BAD_CAST "12ABC34501DE35") == 1;
                xmlRegFreeRegexp(exp);
                xmlFree(valor);
            }
        }
    }
    xmlFreeDoc(doc);
    return r;
}

}  // namespace

}  // namespace nfse_model
