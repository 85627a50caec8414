#include "foundation/model_nfse_import.h"

#include <fcntl.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <limits>
#include <fstream>
#include <sstream>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse.h"
#include "foundation/model_nfse_item.h"
#include "nfse_model/FscXmlDocument.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

// ---- Plain-text reading ------------------------------------------------------------

std::string LeArquivo(const std::string& Arquivo) {
    // Judged before a byte is read: only a regular file within the documents' limit. Opened
    // without waiting, so that a FIFO or a device chosen by mistake is refused, not waited on.
    const int fd = ::open(Arquivo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        throw platform::EFscException("Não foi possível abrir o arquivo \"" + Arquivo +
                                      "\": " + platform::DescreveErroSistema(errno) + ".");
    struct Fecha {
        int fd;
        ~Fecha() { ::close(fd); }
    } fecha{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        throw platform::EFscException("Não foi possível ler o arquivo \"" + Arquivo +
                                      "\": " + platform::DescreveErroSistema(errno) + ".");
    if (!S_ISREG(st.st_mode))
        throw platform::EFscException("\"" + Arquivo + "\" não é um arquivo comum e não foi lido.");
    if (static_cast<std::uint64_t>(st.st_size) > platform::kLimiteDocumento)
        throw platform::EFscException(platform::MensagemLimiteExcedido("XML", platform::kLimiteDocumento));
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // One byte more than the limit tells a file that grew while it was read.
    std::string texto(static_cast<std::size_t>(st.st_size) + 1, '\0');
    std::size_t lidos = 0;
    while (lidos < texto.size()) {
        const ssize_t n = ::read(fd, texto.data() + lidos, texto.size() - lidos);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            throw platform::EFscException("Não foi possível ler o arquivo \"" + Arquivo +
                                          "\": " + platform::DescreveErroSistema(errno) + ".");
        if (n == 0) break;
        lidos += static_cast<std::size_t>(n);
        if (lidos > platform::kLimiteDocumento)
            throw platform::EFscException(platform::MensagemLimiteExcedido("XML", platform::kLimiteDocumento));
        if (lidos == texto.size()) texto.resize(texto.size() + 65536);
    }
    texto.resize(lidos);
    if (texto.size() >= 3 && static_cast<unsigned char>(texto[0]) == 0xEF &&
        static_cast<unsigned char>(texto[1]) == 0xBB && static_cast<unsigned char>(texto[2]) == 0xBF)
        texto.erase(0, 3);
    return texto;
}

bool TagEntre(std::string_view Texto, std::string_view Nome, std::size_t& Posicao, std::string& Valor) {
    Valor.clear();
    if (Posicao == 0 || Nome.empty() || Posicao > Texto.size()) {
        Posicao = 0;
        return false;
    }
    std::string abre = "<";
    abre += Nome;
    std::size_t de = Posicao - 1;
    while (true) {
        std::size_t p = Texto.find(abre, de);
        if (p == std::string_view::npos) break;
        std::size_t depois = p + abre.size();
        if (depois >= Texto.size()) break;
        char c = Texto[depois];
        if (!(c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == '/' || c == '>')) {
            de = p + 1;  // a longer name: go on searching
            continue;
        }
        std::size_t fim = Texto.find('>', p);
        if (fim == std::string_view::npos) break;
        if (Texto[fim - 1] == '/') {  // <Nome/> or <Nome a="1"/>
            Posicao = fim + 2;
            return true;
        }
        std::string fecha = "</";
        fecha += Nome;
        fecha += '>';
        std::size_t f = Texto.find(fecha, fim);
        if (f == std::string_view::npos) break;
        Valor.assign(Texto.substr(fim + 1, f - fim - 1));
        Posicao = f + fecha.size() + 1;
        return true;
    }
    Posicao = 0;
    return false;
}

std::string LeTag(std::string_view Texto, std::string_view Nome) {
    std::size_t pos = 1;
    std::string valor;
    TagEntre(Texto, Nome, pos, valor);
    return valor;
}

std::string LeTagTexto(std::string_view Texto, std::string_view Nome) {
    return nfse_model::DesescaparXml(platform::Trim(LeTag(Texto, Nome)));
}

namespace {

// A money value in the XML number form: an optional sign, digits, an optional '.' and
// decimals; 0 for anything else.
Currency Valor(std::string v) {
    std::size_t i = 0;
    if (i < v.size() && (v[i] == '-' || v[i] == '+')) ++i;
    std::size_t digitos = 0, pontos = 0;
    for (; i < v.size(); ++i) {
        if (v[i] >= '0' && v[i] <= '9')
            ++digitos;
        else if (v[i] == '.' && pontos == 0)
            ++pontos;
        else
            return Currency();
    }
    if (digitos == 0) return Currency();
    if (v[0] == '+') v.erase(0, 1);
    return Currency::TryParse(v).value_or(Currency());
}

}  // namespace

Currency LeTagValor(std::string_view Texto, std::string_view Nome) { return Valor(LeTagTexto(Texto, Nome)); }

namespace {

// The digits of characters [inicio, inicio + n) (1-based) as a number; -1 when they are
// missing or not all digits.
int Numero(std::string_view s, std::size_t inicio, std::size_t n) {
    if (s.size() < inicio - 1 + n) return -1;
    int v = 0;
    for (std::size_t i = inicio - 1; i < inicio - 1 + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return -1;
        v = v * 10 + (s[i] - '0');
    }
    return v;
}

}  // namespace

TDateTime LeDataHora(std::string_view Texto) {
    int ano = Numero(Texto, 1, 4), mes = Numero(Texto, 6, 2), dia = Numero(Texto, 9, 2);
    if (ano < 1 || !platform::IsValidDate(ano, mes, dia)) return 0;
    TDateTime data = platform::EncodeDate(ano, mes, dia);
    int hora = std::max(Numero(Texto, 12, 2), 0), minuto = std::max(Numero(Texto, 15, 2), 0),
        segundo = std::max(Numero(Texto, 18, 2), 0);
    if (hora < 24 && minuto < 60 && segundo < 60) data += platform::EncodeTime(hora, minuto, segundo);
    return data;
}

namespace {

constexpr const char* kDoctypeNaoImportado =
    "O arquivo tem uma declaração DOCTYPE, que os documentos da NFS-e não têm, e não foi importado.";

// The document of a well-formed text (freed by the caller), or null with the reason.
xmlDocPtr Analisa(const std::string& Texto, std::string& erro) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) {
        erro = "Não foi possível conferir o XML do arquivo.";
        return nullptr;
    }
    xmlDocPtr doc = nfse_model::LerXmlExterno(ctxt, Texto, nullptr, erro);
    if (erro == nfse_model::kRecusaDoctype) erro = kDoctypeNaoImportado;
    if (erro.empty() && (!doc || !ctxt->wellFormed || !xmlDocGetRootElement(doc))) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        erro = "O arquivo não é um XML bem formado";
        if (e && e->line > 0) erro += " (erro na linha " + std::to_string(e->line) + ")";
        erro += " e não foi importado.";
    }
    // A national document has no DOCTYPE: one that declares it (entities left unresolved,
    // an outside DTD) is not taken in as it stands.
    if (erro.empty() && doc && (doc->intSubset || doc->extSubset))
        erro = kDoctypeNaoImportado;
    if (!erro.empty() && doc) {
        xmlFreeDoc(doc);
        doc = nullptr;
    }
    xmlFreeParserCtxt(ctxt);
    return doc;
}

}  // namespace

std::string ErroDeXml(const std::string& Texto) {
    std::string erro;
    if (xmlDocPtr doc = Analisa(Texto, erro)) xmlFreeDoc(doc);
    return erro;
}

std::string DocumentoEmpresa() {
    if (!Config) return "";
    std::string doc = LimpaDocumento(Config->GetCNPJ());
    if (doc.empty()) doc = LimpaDocumento(Config->GetCPF());
    return doc;
}

// ---- Reading an import file ------------------------------------------------------

namespace {

const std::string CRLF = "\r\n";

// An element's local name: libxml2 keeps it apart from the prefix, except for a prefix
// no namespace declares, which stays in the name.
std::string_view Local(const xmlNode* n) {
    std::string_view nome(reinterpret_cast<const char*>(n->name));
    auto p = nome.rfind(':');
    return p == std::string_view::npos ? nome : nome.substr(p + 1);
}

bool Elemento(const xmlNode* n, std::string_view nome) { return n && n->type == XML_ELEMENT_NODE && Local(n) == nome; }

// The first element of that local name below `no` (itself excluded), in document order.
const xmlNode* Primeiro(const xmlNode* no, std::string_view nome) {
    if (!no) return nullptr;
    for (const xmlNode* c = no->children; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (Local(c) == nome) return c;
        if (const xmlNode* r = Primeiro(c, nome)) return r;
    }
    return nullptr;
}

// Every element of that local name below `no`, in document order, not looking inside one found.
void Todos(const xmlNode* no, std::string_view nome, std::vector<const xmlNode*>& achados) {
    for (const xmlNode* c = no ? no->children : nullptr; c; c = c->next) {
        if (c->type != XML_ELEMENT_NODE) continue;
        if (Local(c) == nome)
            achados.push_back(c);
        else
            Todos(c, nome, achados);
    }
}

// The text of an element (entities and character references decoded by the parser), trimmed.
std::string Conteudo(const xmlNode* n) {
    if (!n) return "";
    xmlChar* c = xmlNodeGetContent(n);
    std::string t = c ? platform::Trim(reinterpret_cast<const char*>(c)) : std::string();
    xmlFree(c);
    return t;
}

// The text of the first element of that name below `no`.
std::string Campo(const xmlNode* no, std::string_view nome) { return Conteudo(Primeiro(no, nome)); }

// A party's document: its CNPJ field, else its CPF field.
std::string Documento(const xmlNode* no, std::string_view cnpj, std::string_view cpf) {
    std::string d = Campo(no, cnpj);
    return d.empty() ? Campo(no, cpf) : d;
}

std::string Atributo(const xmlNode* n, const char* nome) {
    if (!n) return "";
    xmlChar* v = xmlGetNoNsProp(n, reinterpret_cast<const xmlChar*>(nome));
    std::string t = v ? reinterpret_cast<const char*>(v) : "";
    xmlFree(v);
    return t;
}

// An element with anything in it: an element, or a text other than blanks.
bool TemConteudo(const xmlNode* n) {
    for (const xmlNode* c = n->children; c; c = c->next)
        if (c->type == XML_ELEMENT_NODE) return true;
    return !Conteudo(n).empty();
}

// The integer of a text of digits, whatever its leading zeros (the series part of an
// IdDps); 0 when the text is not a number or its value does not fit the column.
int Inteiro(const std::string& texto) {
    std::string t = platform::Trim(texto);
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    std::int64_t valor = 0;
    for (char c : t) {
        valor = valor * 10 + (c - '0');
        if (valor > std::numeric_limits<std::int32_t>::max()) return 0;
    }
    return static_cast<int>(valor);
}

// A DPS number: a text of digits of up to 15 significant digits (the number part of an
// IdDps has its leading zeros); 0 when the text is not such a number.
std::int64_t NumeroDPS(const std::string& texto) {
    std::string t = platform::Trim(texto);
    if (t.empty() || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
    constexpr std::int64_t kMaior = 999999999999999;  // 15 digits
    std::int64_t valor = 0;
    for (char c : t) {
        valor = valor * 10 + (c - '0');
        if (valor > kMaior) return 0;
    }
    return valor;
}

using TTipo = TLeituraImportacao::TTipo;

// The kind of a text libxml2 cannot read: a start tag of e101101, CompNfse or infNFSe
// (any prefix) in it, in that order of precedence.
TTipo TipoPorMarcas(const std::string& texto) {
    bool cancelamento = false, municipal = false, nacional = false;
    for (std::size_t p = texto.find('<'); p != std::string::npos; p = texto.find('<', p + 1)) {
        std::size_t fim = p + 1;
        while (fim < texto.size() && (std::isalnum(static_cast<unsigned char>(texto[fim])) || texto[fim] == '_' ||
                                      texto[fim] == '-' || texto[fim] == '.' || texto[fim] == ':'))
            ++fim;
        std::string_view nome(texto.data() + p + 1, fim - p - 1);
        if (auto d = nome.rfind(':'); d != std::string_view::npos) nome.remove_prefix(d + 1);
        if (fim < texto.size() && !std::isspace(static_cast<unsigned char>(texto[fim])) && texto[fim] != '/' &&
            texto[fim] != '>')
            continue;
        cancelamento = cancelamento || nome == "e101101";
        municipal = municipal || nome == "CompNfse";
        nacional = nacional || nome == "infNFSe";
    }
    return cancelamento ? TTipo::Cancelamento
           : municipal  ? TTipo::Municipal
           : nacional   ? TTipo::Nacional
                        : TTipo::Nenhum;
}

// Each CR LF, LF or CR of a text made the national line-break marker (backslash and n).
std::string FinsDeLinhaComoMarcador(const std::string& texto) {
    if (texto.find_first_of("\r\n") == std::string::npos) return texto;
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r' || texto[i] == '\n') {
            r += "\\n";
            if (texto[i] == '\r' && i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
        } else {
            r += texto[i];
        }
    }
    return r;
}

void LeNacional(const xmlNode* doc, TLeituraImportacao& l) {
    const xmlNode* nfse = Primeiro(doc, "infNFSe");
    const xmlNode* dps = Primeiro(doc, "infDPS");
    const xmlNode* prest = Primeiro(dps, "prest");
    const xmlNode* serv = Primeiro(dps, "serv");
    const xmlNode* valores = Primeiro(dps, "valores");
    const xmlNode* toma = Primeiro(dps, "toma");

    l.Prestador = Documento(prest, "CNPJ", "CPF");
    const std::string id = Atributo(nfse, "Id");
    l.TemChave = id.rfind("NFS", 0) == 0;
    // The whole rest of the Id: one longer than a key is refused, never cut to a key.
    if (l.TemChave) l.Chave = id.substr(3);

    auto& nota = *l.Nota;
    const std::string idDps = Atributo(dps, "Id");
    nota.SetIdDPS(idDps.rfind("DPS", 0) == 0 ? idDps.substr(0, 45) : "");
    nota.SetSerieDPS(Inteiro(Campo(dps, "serie")));
    nota.SetNumeroDPS(NumeroDPS(Campo(dps, "nDPS")));
    nota.SetNumeroNFSe(Campo(doc, "nNFSe"));
    nota.SetDataEmissao(LeDataHora(Campo(dps, "dhEmi")));
    nota.SetDataAutorizacao(LeDataHora(Campo(doc, "dhProc")));
    nota.SetCompetencia(platform::DateOf(LeDataHora(Campo(dps, "dCompet"))));
    nota.SetCTribNac(Campo(serv, "cTribNac"));
    nota.SetCTribMun(Campo(serv, "cTribMun"));
    nota.SetCNBS(Campo(serv, "cNBS"));
    nota.SetValorServico(Valor(Campo(valores, "vServ")));
    nota.SetDescontoIncond(Valor(Campo(valores, "vDescIncond")));
    // A DPS without its own rate (a company under the Simples Nacional, for one) still has the
    // rate the NFS-e applied, in the note's own values beside its DPS.
    std::string aliquota = Campo(valores, "pAliq");
    if (aliquota.empty())
        for (const xmlNode* c = nfse ? nfse->children : nullptr; c; c = c->next)
            if (Elemento(c, "valores")) {
                aliquota = Campo(c, "pAliqAplic");
                break;
            }
    nota.SetAliquota(Valor(aliquota));
    nota.SetISSRetido(Campo(valores, "tpRetISSQN") != "1");
    l.CodigoMunicipio = Campo(serv, "cLocPrestacao");
    std::string tomaDoc = Documento(toma, "CNPJ", "CPF");
    nota.SetTomadorDoc(tomaDoc);
    nota.SetTomadorNome(Campo(toma, "xNome"));
    nota.SetSituacao(Codigo(TSituacaoNFSe::Autorizada));
    nota.SetProducao(Campo(dps, "tpAmb") == "1");
    nota.SetMensagem("");
    nota.SetChave(l.Chave);

    // The national marker, a line break of the source (LF, CR LF or CR) and a line break the
    // issuing system escaped twice are line breaks.
    std::string descricao = platform::ReplaceAll(
        nfse_model::TrocarBrEscapadosDuasVezes(FinsDeLinhaComoMarcador(Campo(serv, "xDescServ")), "\\n"), "\\n",
        CRLF);
    std::string linha = descricao;
    if (descricao.size() > 150) {
        linha = "SERVICO";
        nota.SetDiscriminacao(descricao);
    }
    l.Itens.push_back(
        {linha, nota.GetCTribNac(), Currency::FromInt(1), nota.GetValorServico(), nota.GetDescontoIncond()});
}

void LeMunicipal(const xmlNode* doc, TLeituraImportacao& l) {
    const xmlNode* prest = Primeiro(Primeiro(doc, "PrestadorServico"), "IdentificacaoPrestador");
    const xmlNode* decl = Primeiro(doc, "InfDeclaracaoPrestacaoServico");
    const xmlNode* serv = Primeiro(decl, "Servico");
    const xmlNode* valores = Primeiro(serv, "Valores");
    const xmlNode* toma = Primeiro(decl, "Tomador");

    l.Prestador = Documento(prest, "Cnpj", "Cpf");
    l.Chave = LimpaDocumento(Campo(doc, "ChaveAcessoNacional"));
    l.TemChave = l.Chave.size() == 50;

    auto& nota = *l.Nota;
    std::string idDps = Campo(doc, "IdDps");
    nota.SetIdDPS(idDps);
    nota.SetSerieDPS(Inteiro(idDps.size() >= 30 ? idDps.substr(25, 5) : ""));
    nota.SetNumeroDPS(NumeroDPS(idDps.size() >= 45 ? idDps.substr(30, 15) : ""));
    nota.SetNumeroNFSe(Campo(doc, "Numero"));
    nota.SetDataEmissao(LeDataHora(Campo(doc, "DataEmissao")));
    nota.SetDataAutorizacao(nota.GetDataEmissao());
    nota.SetCompetencia(platform::DateOf(LeDataHora(Campo(decl, "Competencia"))));
    nota.SetDiscriminacao(Campo(serv, "Discriminacao"));
    nota.SetValorServico(Valor(Campo(valores, "ValorServicos")));
    nota.SetDescontoIncond(Valor(Campo(valores, "DescontoIncondicionado")));
    nota.SetAliquota(Valor(Campo(valores, "Aliquota")));
    nota.SetISSRetido(Campo(serv, "IssRetido") == "1");
    l.CodigoMunicipio = Campo(serv, "CodigoMunicipio");
    nota.SetTomadorNome(Campo(toma, "RazaoSocial"));
    const xmlNode* idToma = Primeiro(toma, "IdentificacaoTomador");
    std::string tomaDoc = Documento(idToma, "Cnpj", "Cpf");
    nota.SetTomadorDoc(tomaDoc);
    std::string item = Campo(Primeiro(serv, "ItemServico"), "ItemListaServico");
    if (!item.empty() && item.size() < 6) item.insert(0, 6 - item.size(), '0');
    nota.SetCTribNac(item);
    nota.SetSituacao(Codigo(Primeiro(doc, "NfseCancelamento") ? TSituacaoNFSe::Cancelada : TSituacaoNFSe::Autorizada));
    nota.SetProducao(true);
    nota.SetMensagem("Importada do sistema da prefeitura. Use o Consultar para buscar o XML nacional.");
    nota.SetChave(l.Chave);

    std::vector<const xmlNode*> itens;
    Todos(serv, "ItemServico", itens);
    for (const xmlNode* i : itens)
        if (TemConteudo(i))
            l.Itens.push_back({Campo(i, "Descricao"), item, Valor(Campo(i, "Quantidade")),
                               Valor(Campo(i, "ValorUnitario")), Valor(Campo(i, "ValorDesconto"))});
}

void LeCancelamento(const xmlNode* doc, TLeituraImportacao& l) {
    // Only the event the national system registered counts: a cancellation request (the
    // program keeps its own requests too) says nothing about whether it was accepted.
    const xmlNode* evento = Primeiro(doc, "infEvento");
    l.EventoRegistrado = Primeiro(evento, "e101101") != nullptr;
    const xmlNode* pedido = Primeiro(evento, "infPedReg");
    l.Prestador = Documento(pedido, "CNPJAutor", "CPFAutor");
    l.Chave = Campo(pedido, "chNFSe");
    l.Motivo = Campo(doc, "xMotivo");
}

}  // namespace

TLeituraImportacao LeImportacao(const std::string& Texto) {
    TLeituraImportacao l;
    xmlDocPtr doc = Analisa(Texto, l.Erro);
    if (!doc) {
        l.Tipo = TipoPorMarcas(Texto);
        return l;
    }
    const xmlNode* raiz = reinterpret_cast<const xmlNode*>(doc);
    try {
        l.Tipo = Primeiro(raiz, "e101101")    ? TTipo::Cancelamento
                 : Primeiro(raiz, "CompNfse") ? TTipo::Municipal
                 : Primeiro(raiz, "infNFSe")  ? TTipo::Nacional
                                              : TTipo::Nenhum;
        if (l.Tipo != TTipo::Cancelamento && l.Tipo != TTipo::Nenhum) l.Nota = CriaNFSe();
        if (l.Tipo == TTipo::Cancelamento)
            LeCancelamento(raiz, l);
        else if (l.Tipo == TTipo::Municipal)
            LeMunicipal(raiz, l);
        else if (l.Tipo == TTipo::Nacional)
            LeNacional(raiz, l);
    } catch (...) {
        xmlFreeDoc(doc);
        throw;
    }
    xmlFreeDoc(doc);
    return l;
}

// ---- The import ------------------------------------------------------------------

namespace {

// A national access key: 50 digits and letters.
bool ChaveValida(std::string_view chave) {
    return chave.size() == 50 && std::all_of(chave.begin(), chave.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// The note and its lines go in one transaction: a failure leaves nothing stored, and the
// file can be imported again.
bool Grava(TKovrDB& db, const INFSe& nota, const std::string& xml, const std::vector<TItemImportado>& itens,
           bool naoConferida = false) {
    TTransacao transacao(db.Conexao(), TTransacao::TModo::Levanta);
    return transacao.Executa(
        [&] {
            std::int32_t id = InsereNFSeImportada(db, nota, xml, "");
            if (id <= 0) {
                db.Conexao().Rollback();
                return false;
            }
            if (naoConferida) {
                auto& q = db.Query();
                q.SetSQL("UPDATE NFSE SET NFSE_NAO_CONFERIDA = TRUE WHERE ID = :ID");
                q.ParamByName("ID").SetInteger(id);
                q.ExecSQL();
            }
            for (const auto& i : itens)
                InsereItemImportado(db, id, i.Descricao, i.CTribNac, i.Quantidade, i.ValorUnitario, i.Desconto);
            db.Conexao().Commit();
            return true;
        },
        [](const std::exception& e) {
            throw platform::EFscException(platform::MensagemErro(platform::CabecalhoErro("TNFSeModel", "importa", 803),
                                                                 "Erro ao importar a NFS-e!", e.what()));
        });
}

// The stored note with that key, read in the import's own transaction.
std::int32_t IdPorChave(TKovrDB& db, const std::string& chave) {
    auto& q = db.Query();
    q.SetSQL("SELECT ID FROM NFSE WHERE CHAVE = :CHAVE");
    q.ParamByName("CHAVE").SetString(chave);
    q.Open();
    std::int32_t id = q.IsEmpty() ? 0 : q.FieldByName("ID").AsInteger();
    q.Close();
    return id;
}

// The stored note still waiting for this DPS (a draft, one sent without a confirmed answer,
// or one released for a new sending), with its state.
std::int32_t IdPendentePorDps(TKovrDB& db, const std::string& idDps, int& situacao) {
    situacao = 0;
    if (platform::Trim(idDps).empty()) return 0;
    auto& q = db.Query();
    q.SetSQL(
        "SELECT FIRST 1 ID, SITUACAO FROM NFSE WHERE ID_DPS = :ID_DPS AND SITUACAO IN (:RASCUNHO, :TRANSMITINDO, "
        ":REJEITADA) ORDER BY ID");
    q.ParamByName("ID_DPS").SetString(idDps);
    q.ParamByName("RASCUNHO").SetInteger(Codigo(TSituacaoNFSe::Rascunho));
    q.ParamByName("TRANSMITINDO").SetInteger(Codigo(TSituacaoNFSe::Transmitindo));
    q.ParamByName("REJEITADA").SetInteger(Codigo(TSituacaoNFSe::Rejeitada));
    q.Open();
    std::int32_t id = q.IsEmpty() ? 0 : q.FieldByName("ID").AsInteger();
    if (id) situacao = q.FieldByName("SITUACAO").AsInteger();
    q.Close();
    return id;
}

// The NFS-e of the file is the stored note's own only as the note's road takes one: its DPS,
// issuer, key, signature and content (the national tools' check). A file without the
// national XML cannot be told apart.
bool EDaNota(const std::string& xml, const std::string& chave, std::int32_t id) {
    if (xml.empty()) return false;
    try {
        auto nota = CriaNFSeModel()->find(id);
        std::string motivo;
        return CriaNFSeTools()->ConfereNFSe(xml, chave, *nota, motivo) == TConferenciaNFSe::DaNota;
    } catch (const std::exception&) {
        return false;
    }
}

// The national tools' verdicts on the service's signature. Without them nothing can be
// confirmed, and nothing is taken as confirmed.
bool AssinadaPelaSefin(const std::string& xml, std::string& motivo) {
    try {
        return CriaNFSeTools()->AssinaturaDaSefin(xml, motivo);
    } catch (const std::exception&) {
        motivo = "a assinatura não pôde ser conferida.";
        return false;
    }
}
bool CancelamentoAssinadoPelaSefin(const std::string& xml, const std::string& chave, std::string& motivo) {
    try {
        return CriaNFSeTools()->CancelamentoDaSefin(xml, chave, motivo);
    } catch (const std::exception&) {
        motivo = "o evento não pôde ser conferido.";
        return false;
    }
}

enum class TPendente { Nenhuma, Completada, Aguardando };

// Completes the waiting note with the NFS-e of the file instead of adding a second row for
// it, when it is that note's own: its key, number, date and XML, and the state the file
// gives. A note of that DPS that still waits for the Sefin and is not the file's is left to
// its query (Aguardando): two notes of one DPS would both stand for it.
TPendente CompletaPendente(TKovrDB& db, const INFSe& nota, const std::string& xml, std::int32_t& idPendente) {
    int situacao = 0;
    const std::int32_t id = idPendente = IdPendentePorDps(db, nota.GetIdDPS(), situacao);
    if (id == 0) return TPendente::Nenhuma;
    db.Conexao().Commit();
    if (!EDaNota(xml, nota.GetChave(), id))
        return situacao == Codigo(TSituacaoNFSe::Transmitindo) ? TPendente::Aguardando : TPendente::Nenhuma;
    TRetornoNFSe r;
    r.Sucesso = true;
    // The file's NFS-e is in force or cancelled: LeNacional and LeMunicipal give it 2 or 4.
    r.Veredito = nota.GetSituacao() == Codigo(TSituacaoNFSe::Cancelada) ? TVereditoSefin::Cancelada
                                                                        : TVereditoSefin::Autorizada;
    r.Chave = nota.GetChave();
    r.Numero = nota.GetNumeroNFSe();
    r.Data = nota.GetDataAutorizacao();
    r.Xml = xml;
    r.Mensagem = nota.GetMensagem().empty() ? std::string("NFS-e importada do arquivo.") : nota.GetMensagem();
    return CriaNFSeModel()->gravaImportada(id, r) ? TPendente::Completada : TPendente::Nenhuma;
}

bool Aguardando(TRetornoImportNFSe& Retorno, std::int32_t id) {
    Retorno.Sucesso = false;
    Retorno.Mensagem = "a nota de ID " + std::to_string(id) +
                       " tem o número desta DPS e aguarda a Sefin. Use o Consultar nela antes de importar este "
                       "arquivo.";
    return false;
}

bool Completou(TRetornoImportNFSe& Retorno, const INFSe& nota) {
    Retorno.Sucesso = true;
    Retorno.Mensagem = "nota nº " + nota.GetNumeroNFSe() + " importada na nota da DPS nº " +
                       std::to_string(nota.GetNumeroDPS()) + ", que aguardava a Sefin.";
    return true;
}

}  // namespace

std::shared_ptr<INFSeImportModel> CriaNFSeImportModel() { return std::make_shared<TNFSeImportModel>(); }

bool TNFSeImportModel::ehCancelamento(const std::string& Arquivo) {
    try {
        return LeImportacao(LeArquivo(Arquivo)).Tipo == TTipo::Cancelamento;
    } catch (const std::exception&) {
        return false;  // the import of the file says why it cannot be read
    }
}

void TNFSeImportModel::limpaRetorno(TRetornoImportNFSe& Retorno) {
    Retorno.Sucesso = false;
    Retorno.OutraEmpresa = false;
    Retorno.DaEmpresa = false;
    Retorno.Aviso = false;
    Retorno.Mensagem.clear();
}

bool TNFSeImportModel::Falha(TRetornoImportNFSe& Retorno, const std::string& Texto) {
    Retorno.Sucesso = false;
    Retorno.Mensagem = Texto;
    return false;
}

void TNFSeImportModel::PreencheMunicipio(TKovrDB& db, INFSe& NFSe, const std::string& Codigo) {
    int codigo = Inteiro(Codigo);
    NFSe.SetCodMunicPrest(codigo);
    NFSe.SetMunicPrest("");
    NFSe.SetUFPrest("");
    auto& q = db.Query();
    q.SetSQL("SELECT NOME, UF FROM MUNICIPIOS WHERE CODIGO = :CODIGO");
    q.ParamByName("CODIGO").SetInteger(codigo);
    q.Open();
    if (!q.IsEmpty()) {
        NFSe.SetMunicPrest(q.FieldByName("NOME").AsString());
        NFSe.SetUFPrest(q.FieldByName("UF").AsString());
    }
    q.Close();
}

bool TNFSeImportModel::ImportarArquivo(const std::string& Arquivo, TRetornoImportNFSe& Retorno) {
    limpaRetorno(Retorno);
    std::string texto;
    try {
        texto = LeArquivo(Arquivo);
    } catch (const std::exception& e) {
        return Falha(Retorno, e.what());
    }
    const TLeituraImportacao leitura = LeImportacao(texto);
    if (leitura.Tipo == TTipo::Nenhum) return Falha(Retorno, "O arquivo não é uma NFS-e.");
    // A broken file would be read as if it were whole: it is refused first.
    if (!leitura.Erro.empty()) return Falha(Retorno, leitura.Erro);
    switch (leitura.Tipo) {
        case TTipo::Cancelamento:
            return ImportarCancelamento(texto, leitura, Retorno);
        case TTipo::Municipal:
            return ImportarNotaMunicipal(leitura, Retorno);
        default:
            return ImportarNotaNacional(texto, leitura, Retorno);
    }
}

bool TNFSeImportModel::ImportarNotaNacional(const std::string& Texto, const TLeituraImportacao& Leitura,
                                            TRetornoImportNFSe& Retorno) {
    if (Leitura.Prestador != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno,
                     "O prestador desta nota é " + FormataDocumento(Leitura.Prestador) + ", e não esta empresa.");
    }
    Retorno.DaEmpresa = true;
    // The key names the note and its files: only 50 letters and digits are accepted.
    if (!Leitura.TemChave || !ChaveValida(Leitura.Chave)) return Falha(Retorno, "O arquivo não tem a chave da NFS-e.");
    // One database object for the whole note: the check, the look-ups and the insert.
    TKovrDB db;
    if (IdPorChave(db, Leitura.Chave) > 0) return Falha(Retorno, "Esta nota já está cadastrada.");
    std::int32_t pendente = 0;
    switch (CompletaPendente(db, *Leitura.Nota, Texto, pendente)) {
        case TPendente::Completada:
            return Completou(Retorno, *Leitura.Nota);
        case TPendente::Aguardando:
            return Aguardando(Retorno, pendente);
        case TPendente::Nenhuma:
            break;
    }
    PreencheMunicipio(db, *Leitura.Nota, Leitura.CodigoMunicipio);
    // A note of its own changes no stored note: it goes in, and the user is told whether the
    // service's signature over it was confirmed. One that was not keeps that mark, with why,
    // until a query brings the service's own NFS-e.
    std::string porque;
    const bool conferida = AssinadaPelaSefin(Texto, porque);
    if (!conferida)
        Leitura.Nota->SetMensagem("NFS-e importada de um arquivo, sem a assinatura da Sefin conferida: " + porque +
                                  " Use o Consultar para buscar na Sefin a NFS-e assinada por ela.");
    if (!Grava(db, *Leitura.Nota, Texto, Leitura.Itens, !conferida)) return Falha(Retorno, "A nota não foi gravada.");
    Retorno.Sucesso = true;
    Retorno.Aviso = !conferida;
    Retorno.Mensagem = "nota nº " + Leitura.Nota->GetNumeroNFSe() + " importada. " +
                       (conferida ? std::string("Assinatura da Sefin conferida.")
                                  : "Assinatura da Sefin NÃO conferida: " + porque +
                                        " A nota fica marcada como não conferida até o Consultar trazer a NFS-e da "
                                        "Sefin.");
    return true;
}

bool TNFSeImportModel::ImportarNotaMunicipal(const TLeituraImportacao& Leitura, TRetornoImportNFSe& Retorno) {
    if (Leitura.Prestador != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno,
                     "O prestador desta nota é " + FormataDocumento(Leitura.Prestador) + ", e não esta empresa.");
    }
    Retorno.DaEmpresa = true;
    if (!Leitura.TemChave)
        return Falha(Retorno, "A nota não tem a chave de acesso nacional, e sem ela não há como buscá-la na Sefin.");
    // One database object for the whole note: the check, the look-ups and the insert.
    TKovrDB db;
    if (IdPorChave(db, Leitura.Chave) > 0) return Falha(Retorno, "Esta nota já está cadastrada.");
    std::int32_t pendente = 0;
    if (CompletaPendente(db, *Leitura.Nota, "", pendente) == TPendente::Aguardando)
        return Aguardando(Retorno, pendente);
    PreencheMunicipio(db, *Leitura.Nota, Leitura.CodigoMunicipio);
    if (!Grava(db, *Leitura.Nota, "", Leitura.Itens)) return Falha(Retorno, "A nota não foi gravada.");
    Retorno.Sucesso = true;
    Retorno.Mensagem =
        "nota nº " + Leitura.Nota->GetNumeroNFSe() + " importada da prefeitura. Falta rodar o Consultar nela.";
    return true;
}

bool TNFSeImportModel::ImportarCancelamento(const std::string& Texto, const TLeituraImportacao& Leitura,
                                            TRetornoImportNFSe& Retorno) {
    if (!Leitura.EventoRegistrado)
        return Falha(Retorno,
                     "O arquivo é um pedido de cancelamento, não o evento registrado. Use o Consultar na nota para "
                     "buscar o cancelamento.");
    if (LimpaDocumento(Leitura.Prestador) != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno, "O cancelamento foi registrado por " + FormataDocumento(Leitura.Prestador) +
                                  ", e não por esta empresa.");
    }
    Retorno.DaEmpresa = true;
    if (!ChaveValida(Leitura.Chave)) return Falha(Retorno, "A chave da NFS-e deste cancelamento não é válida.");
    auto modelo = CriaNFSeModel();
    std::int32_t id = modelo->idPorChave(Leitura.Chave);
    if (id == 0) return Falha(Retorno, "A nota deste cancelamento não está cadastrada. Importe a nota junto.");
    // Only the service's own signed event cancels a stored note.
    std::string porque;
    if (!CancelamentoAssinadoPelaSefin(Texto, Leitura.Chave, porque))
        return Falha(Retorno, "O cancelamento não foi importado: " + porque +
                                  " A nota continua como está; use o Consultar nela para buscar o cancelamento na "
                                  "Sefin.");
    TRetornoNFSe r;
    r.Sucesso = true;
    r.Veredito = TVereditoSefin::Cancelada;
    r.Chave = Leitura.Chave;
    r.Mensagem = "Cancelamento importado: " + Leitura.Motivo;
    r.XmlEvento = Texto;
    if (!modelo->gravaCancelamento(id, r)) return Falha(Retorno, "O cancelamento não foi gravado.");
    Retorno.Sucesso = true;
    Retorno.Mensagem = "cancelamento gravado na nota.";
    return true;
}

}  // namespace foundation
