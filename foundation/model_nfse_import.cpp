#include "foundation/model_nfse_import.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>

#include <algorithm>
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
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace foundation {

// ---- Plain-text reading ------------------------------------------------------------

std::string LeArquivo(const std::string& Arquivo) {
    std::ifstream in(Arquivo, std::ios::binary);
    if (!in) throw platform::EFscException("Não foi possível abrir o arquivo \"" + Arquivo + "\".");
    std::ostringstream ss;
    ss << in.rdbuf();
    if (in.bad()) throw platform::EFscException("Não foi possível ler o arquivo \"" + Arquivo + "\".");
    std::string texto = ss.str();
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
    std::string v = platform::Trim(LeTag(Texto, Nome));
    // "&amp;" last, so that "&amp;lt;" reads as "&lt;" and not as "<".
    v = platform::ReplaceAll(v, "&lt;", "<");
    v = platform::ReplaceAll(v, "&gt;", ">");
    v = platform::ReplaceAll(v, "&quot;", "\"");
    v = platform::ReplaceAll(v, "&apos;", "'");
    v = platform::ReplaceAll(v, "&amp;", "&");
    return v;
}

Currency LeTagValor(std::string_view Texto, std::string_view Nome) {
    std::string v = LeTagTexto(Texto, Nome);
    // Only the XML number form: an optional sign, digits, an optional '.' and decimals.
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

std::string ErroDeXml(const std::string& Texto) {
    xmlParserCtxtPtr ctxt = xmlNewParserCtxt();
    if (!ctxt) return "Não foi possível conferir o XML do arquivo.";
    std::string erro;
    xmlDocPtr doc = nfse_model::LerXmlExterno(ctxt, Texto, nullptr, erro);
    if (erro.empty() && (!doc || !ctxt->wellFormed)) {
        const xmlError* e = xmlCtxtGetLastError(ctxt);
        erro = "O arquivo não é um XML bem formado";
        if (e && e->line > 0) erro += " (erro na linha " + std::to_string(e->line) + ")";
        erro += " e não foi importado.";
    }
    if (doc) xmlFreeDoc(doc);
    xmlFreeParserCtxt(ctxt);
    return erro;
}

std::string DocumentoEmpresa() {
    if (!Config) return "";
    std::string doc = LimpaDocumento(Config->GetCNPJ());
    if (doc.empty()) doc = LimpaDocumento(Config->GetCPF());
    return doc;
}

// ---- The import ------------------------------------------------------------------

namespace {

const std::string CRLF = "\r\n";

// A national access key: 50 digits and letters.
bool ChaveValida(std::string_view chave) {
    return chave.size() == 50 && std::all_of(chave.begin(), chave.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
           });
}

// The `tamanho` characters that start `desvio` bytes after the first `marca` of the text
// (fewer at the end of the file); empty when the text does not hold the mark.
std::string Apos(const std::string& texto, const std::string& marca, std::size_t desvio, std::size_t tamanho) {
    std::size_t p = texto.find(marca);
    if (p == std::string::npos) return "";
    return texto.substr(std::min(texto.size(), p + desvio), tamanho);
}

// The integer of a text of digits, whatever its leading zeros (the 15-digit number part of
// an IdDps); 0 when the text is not a number or its value does not fit the column.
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

// The note and its lines go in one transaction: a failure leaves nothing stored, and the
// file can be imported again.
struct ItemImportado {
    std::string Descricao;
    std::string CTribNac;
    Currency Quantidade, ValorUnitario, Desconto;
};

bool Grava(TKovrDB& db, const INFSe& nota, const std::string& xml, const std::vector<ItemImportado>& itens) {
    try {
        std::int32_t id = InsereNFSeImportada(db, nota, xml, "");
        if (id <= 0) {
            db.Conexao().Rollback();
            return false;
        }
        for (const auto& i : itens)
            InsereItemImportado(db, id, i.Descricao, i.CTribNac, i.Quantidade, i.ValorUnitario, i.Desconto);
        db.Conexao().Commit();
        return true;
    } catch (const std::exception& e) {
        db.Conexao().Rollback();
        throw platform::EFscException(platform::MensagemErro(platform::CabecalhoErro("TNFSeModel", "importa", 803),
                                                             "Erro ao importar a NFS-e!", e.what()));
    }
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

}  // namespace

std::shared_ptr<INFSeImportModel> CriaNFSeImportModel() { return std::make_shared<TNFSeImportModel>(); }

bool TNFSeImportModel::ehCancelamento(const std::string& Arquivo) {
    return LeArquivo(Arquivo).find("<e101101") != std::string::npos;
}

void TNFSeImportModel::limpaRetorno(TRetornoImportNFSe& Retorno) {
    Retorno.Sucesso = false;
    Retorno.OutraEmpresa = false;
    Retorno.DaEmpresa = false;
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
    std::string texto = LeArquivo(Arquivo);
    enum { Nenhum, Cancelamento, Municipal, Nacional } tipo = Nenhum;
    if (texto.find("<e101101") != std::string::npos)
        tipo = Cancelamento;
    else if (texto.find("<CompNfse") != std::string::npos)
        tipo = Municipal;
    else if (texto.find("<infNFSe") != std::string::npos)
        tipo = Nacional;
    if (tipo == Nenhum) return Falha(Retorno, "O arquivo não é uma NFS-e.");
    // Text search would read a broken file as if it were whole: refuse it first.
    std::string erro = ErroDeXml(texto);
    if (!erro.empty()) return Falha(Retorno, erro);
    switch (tipo) {
        case Cancelamento:
            return ImportarCancelamento(texto, Retorno);
        case Municipal:
            return ImportarNotaMunicipal(texto, Retorno);
        default:
            return ImportarNotaNacional(texto, Retorno);
    }
}

bool TNFSeImportModel::ImportarNotaNacional(const std::string& Texto, TRetornoImportNFSe& Retorno) {
    std::string dps = LeTag(Texto, "infDPS");
    std::string prest = LeTag(dps, "prest");
    std::string serv = LeTag(dps, "serv");
    std::string valores = LeTag(dps, "valores");
    std::string toma = LeTag(dps, "toma");

    std::string doc = LeTagTexto(prest, "CNPJ");
    if (doc.empty()) doc = LeTagTexto(prest, "CPF");
    if (doc != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno, "O prestador desta nota é " + FormataDocumento(doc) + ", e não esta empresa.");
    }
    Retorno.DaEmpresa = true;

    if (Texto.find("Id=\"NFS") == std::string::npos) return Falha(Retorno, "O arquivo não tem a chave da NFS-e.");
    std::string chave = Apos(Texto, "Id=\"NFS", 7, 50);
    // The key names the note and its files: only 50 letters and digits are accepted.
    if (!ChaveValida(chave)) return Falha(Retorno, "O arquivo não tem a chave da NFS-e.");
    // One database object for the whole note: the check, the look-ups and the insert.
    TKovrDB db;
    if (IdPorChave(db, chave) > 0) return Falha(Retorno, "Esta nota já está cadastrada.");

    auto nota = CriaNFSe();
    nota->SetIdDPS(Apos(Texto, "Id=\"DPS", 4, 45));
    nota->SetSerieDPS(Inteiro(LeTagTexto(dps, "serie")));
    nota->SetNumeroDPS(Inteiro(LeTagTexto(dps, "nDPS")));
    nota->SetNumeroNFSe(LeTagTexto(Texto, "nNFSe"));
    nota->SetDataEmissao(LeDataHora(LeTagTexto(dps, "dhEmi")));
    nota->SetDataAutorizacao(LeDataHora(LeTagTexto(Texto, "dhProc")));
    nota->SetCompetencia(platform::DateOf(LeDataHora(LeTagTexto(dps, "dCompet"))));
    nota->SetCTribNac(LeTagTexto(serv, "cTribNac"));
    nota->SetCTribMun(LeTagTexto(serv, "cTribMun"));
    nota->SetCNBS(LeTagTexto(serv, "cNBS"));
    nota->SetValorServico(LeTagValor(valores, "vServ"));
    nota->SetDescontoIncond(LeTagValor(valores, "vDescIncond"));
    // A DPS without its own rate (a company under the Simples Nacional, for one) still has the
    // rate the NFS-e applied, in the note's values ahead of its DPS.
    if (LeTagTexto(valores, "pAliq").empty())
        nota->SetAliquota(LeTagValor(LeTag(Texto.substr(0, Texto.find("<DPS")), "valores"), "pAliqAplic"));
    else
        nota->SetAliquota(LeTagValor(valores, "pAliq"));
    nota->SetISSRetido(LeTagTexto(valores, "tpRetISSQN") != "1");
    PreencheMunicipio(db, *nota, LeTagTexto(serv, "cLocPrestacao"));
    std::string tomaDoc = LeTagTexto(toma, "CNPJ");
    if (tomaDoc.empty()) tomaDoc = LeTagTexto(toma, "CPF");
    nota->SetTomadorDoc(tomaDoc);
    nota->SetTomadorNome(LeTagTexto(toma, "xNome"));
    nota->SetSituacao(Codigo(TSituacaoNFSe::Autorizada));
    nota->SetProducao(LeTagTexto(dps, "tpAmb") == "1");
    nota->SetMensagem("");
    nota->SetChave(chave);

    std::string descricao = platform::ReplaceAll(LeTagTexto(serv, "xDescServ"), "\\n", CRLF);
    std::string linha = descricao;
    if (descricao.size() > 150) {
        linha = "SERVICO";
        nota->SetDiscriminacao(descricao);
    }
    std::vector<ItemImportado> itens{
        {linha, nota->GetCTribNac(), Currency::FromInt(1), nota->GetValorServico(), nota->GetDescontoIncond()}};
    if (!Grava(db, *nota, Texto, itens)) return Falha(Retorno, "A nota não foi gravada.");
    Retorno.Sucesso = true;
    Retorno.Mensagem = "nota nº " + nota->GetNumeroNFSe() + " importada.";
    return true;
}

bool TNFSeImportModel::ImportarNotaMunicipal(const std::string& Texto, TRetornoImportNFSe& Retorno) {
    std::string prest = LeTag(LeTag(Texto, "PrestadorServico"), "IdentificacaoPrestador");
    std::string decl = LeTag(Texto, "InfDeclaracaoPrestacaoServico");
    std::string serv = LeTag(decl, "Servico");
    std::string valores = LeTag(serv, "Valores");
    std::string toma = LeTag(decl, "Tomador");

    std::string doc = LeTagTexto(prest, "Cnpj");
    if (doc.empty()) doc = LeTagTexto(prest, "Cpf");
    if (doc != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno, "O prestador desta nota é " + FormataDocumento(doc) + ", e não esta empresa.");
    }
    Retorno.DaEmpresa = true;

    std::string chave = LimpaDocumento(LeTagTexto(Texto, "ChaveAcessoNacional"));
    if (chave.size() != 50)
        return Falha(Retorno, "A nota não tem a chave de acesso nacional, e sem ela não há como buscá-la na Sefin.");
    // One database object for the whole note: the check, the look-ups and the insert.
    TKovrDB db;
    if (IdPorChave(db, chave) > 0) return Falha(Retorno, "Esta nota já está cadastrada.");

    auto nota = CriaNFSe();
    std::string idDps = LeTagTexto(Texto, "IdDps");
    nota->SetIdDPS(idDps);
    nota->SetSerieDPS(Inteiro(idDps.size() >= 30 ? idDps.substr(25, 5) : ""));
    nota->SetNumeroDPS(Inteiro(idDps.size() >= 45 ? idDps.substr(30, 15) : ""));
    nota->SetNumeroNFSe(LeTagTexto(Texto, "Numero"));
    nota->SetDataEmissao(LeDataHora(LeTagTexto(Texto, "DataEmissao")));
    nota->SetDataAutorizacao(nota->GetDataEmissao());
    nota->SetCompetencia(platform::DateOf(LeDataHora(LeTagTexto(decl, "Competencia"))));
    nota->SetDiscriminacao(LeTagTexto(serv, "Discriminacao"));
    nota->SetValorServico(LeTagValor(valores, "ValorServicos"));
    nota->SetDescontoIncond(LeTagValor(valores, "DescontoIncondicionado"));
    nota->SetAliquota(LeTagValor(valores, "Aliquota"));
    nota->SetISSRetido(LeTagTexto(serv, "IssRetido") == "1");
    PreencheMunicipio(db, *nota, LeTagTexto(serv, "CodigoMunicipio"));
    nota->SetTomadorNome(LeTagTexto(toma, "RazaoSocial"));
    std::string idToma = LeTag(toma, "IdentificacaoTomador");
    std::string tomaDoc = LeTagTexto(idToma, "Cnpj");
    if (tomaDoc.empty()) tomaDoc = LeTagTexto(idToma, "Cpf");
    nota->SetTomadorDoc(tomaDoc);
    std::string item = LeTagTexto(LeTag(serv, "ItemServico"), "ItemListaServico");
    if (!item.empty() && item.size() < 6) item.insert(0, 6 - item.size(), '0');
    nota->SetCTribNac(item);
    nota->SetSituacao(Codigo(Texto.find("<NfseCancelamento") != std::string::npos ? TSituacaoNFSe::Cancelada
                                                                                  : TSituacaoNFSe::Autorizada));
    nota->SetProducao(true);
    nota->SetMensagem("Importada do sistema da prefeitura. Use o Consultar para buscar o XML nacional.");
    nota->SetChave(chave);

    std::vector<ItemImportado> itens;
    std::size_t pos = 1;
    std::string conteudo;
    while (TagEntre(serv, "ItemServico", pos, conteudo)) {
        if (platform::Trim(conteudo).empty()) continue;
        itens.push_back({LeTagTexto(conteudo, "Descricao"), item, LeTagValor(conteudo, "Quantidade"),
                         LeTagValor(conteudo, "ValorUnitario"), LeTagValor(conteudo, "ValorDesconto")});
    }
    if (!Grava(db, *nota, "", itens)) return Falha(Retorno, "A nota não foi gravada.");
    Retorno.Sucesso = true;
    Retorno.Mensagem = "nota nº " + nota->GetNumeroNFSe() + " importada da prefeitura. Falta rodar o Consultar nela.";
    return true;
}

bool TNFSeImportModel::ImportarCancelamento(const std::string& Texto, TRetornoImportNFSe& Retorno) {
    // Only the event the national system registered counts: a cancellation request (the
    // program keeps its own requests too) says nothing about whether it was accepted.
    std::string evento = LeTag(Texto, "infEvento");
    if (evento.find("<e101101") == std::string::npos)
        return Falha(Retorno,
                     "O arquivo é um pedido de cancelamento, não o evento registrado. Use o Consultar na nota para "
                     "buscar o cancelamento.");
    std::string pedido = LeTag(evento, "infPedReg");
    std::string autor = LeTagTexto(pedido, "CNPJAutor");
    if (autor.empty()) autor = LeTagTexto(pedido, "CPFAutor");
    if (LimpaDocumento(autor) != DocumentoEmpresa()) {
        Retorno.OutraEmpresa = true;
        return Falha(Retorno,
                     "O cancelamento foi registrado por " + FormataDocumento(autor) + ", e não por esta empresa.");
    }
    Retorno.DaEmpresa = true;
    std::string chave = LeTagTexto(pedido, "chNFSe");
    if (!ChaveValida(chave)) return Falha(Retorno, "A chave da NFS-e deste cancelamento não é válida.");
    auto modelo = CriaNFSeModel();
    std::int32_t id = modelo->idPorChave(chave);
    if (id == 0) return Falha(Retorno, "A nota deste cancelamento não está cadastrada. Importe a nota junto.");
    TRetornoNFSe r;
    r.Sucesso = true;
    r.Situacao = Codigo(TSituacaoNFSe::Cancelada);
    r.Chave = chave;
    r.Mensagem = "Cancelamento importado: " + LeTagTexto(Texto, "xMotivo");
    r.XmlEvento = Texto;
    if (!modelo->gravaCancelamento(id, r)) return Falha(Retorno, "O cancelamento não foi gravado.");
    Retorno.Sucesso = true;
    Retorno.Mensagem = "cancelamento gravado na nota.";
    return true;
}

}  // namespace foundation
