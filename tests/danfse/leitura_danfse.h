// What a DANFSe must show, read from the XML of the note alone (XPath on local names and
// the shared list of municipalities, nothing of the program's readers or of its
// formatting routines), and what pdftotext -layout shows under each caption of a band.
// The bands compared are the identification (02), the parties (03 to 06) and the taxes
// and totals (10 to 13).
#pragma once

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/amostras/amostras_nacionais.h"

namespace danfse_valores {

// --- text as code points, so that a column of pdftotext is a character ---------------------

inline std::u32string U32(const std::string& s) {
    std::u32string r;
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        int n = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            n = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            n = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            n = 1;
        }
        ++i;
        for (int k = 0; k < n && i < s.size(); ++k, ++i) cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
        r.push_back(cp);
    }
    return r;
}

inline std::string U8(const std::u32string& s) {
    std::string r;
    for (char32_t cp : s) {
        if (cp < 0x80) {
            r.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            r.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            r.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            r.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            r.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return r;
}

// Runs of blanks made one, ends trimmed: how a value is compared.
inline std::string Espacos(const std::string& s) {
    std::string r;
    for (char c : s) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!r.empty() && r.back() != ' ') r.push_back(' ');
        } else {
            r.push_back(c);
        }
    }
    while (!r.empty() && r.back() == ' ') r.pop_back();
    return r;
}

// --- the printed forms, as the DANFSe writes them ---------------------------------------------

// 1234.5 -> "1.234,50"; a third decimal of 5 rounds away from zero (12.345 -> "12,35").
inline std::string Numero(double v) {
    const long long centavos = std::llround(v * 100.0 + (v >= 0 ? 1e-7 : -1e-7));
    const unsigned long long absoluto = static_cast<unsigned long long>(centavos < 0 ? -centavos : centavos);
    const std::string inteiro = std::to_string(absoluto / 100);
    std::string r = centavos < 0 ? "-" : "";
    for (std::size_t i = 0; i < inteiro.size(); ++i) {
        if (i && (inteiro.size() - i) % 3 == 0) r += '.';
        r += inteiro[i];
    }
    char cents[4];
    std::snprintf(cents, sizeof cents, "%02llu", absoluto % 100);
    return r + "," + cents;
}
inline bool Nulo(double v) { return std::fabs(v) < 0.005; }
inline std::string Dinheiro(double v) { return Nulo(v) ? "-" : "R$ " + Numero(v); }
inline std::string Percentual(double v) { return Nulo(v) ? "-" : Numero(v) + "%"; }
// The IBS/CBS band prints "-" for any value that is not positive.
inline std::string DinheiroPositivo(double v) { return v > 0.0049 ? Dinheiro(v) : "-"; }
inline std::string PercentualPositivo(double v) { return v > 0.0049 ? Percentual(v) : "-"; }

inline std::string Digitos(const std::string& s) {
    std::string r;
    for (char c : s)
        if (c >= '0' && c <= '9') r.push_back(c);
    return r;
}

// A CNPJ of 14 characters: twelve digits or capital letters (the alphanumeric CNPJ) and two
// check digits, masked as 12.ABC.345/01DE-35; a CPF of 11 digits as 123.456.789-09.
inline bool CNPJ(const std::string& d) {
    if (d.size() != 14 || Digitos(d.substr(12)).size() != 2) return false;
    for (char c : d.substr(0, 12))
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

inline std::string Documento(const std::string& d) {
    if (CNPJ(d))
        return d.substr(0, 2) + "." + d.substr(2, 3) + "." + d.substr(5, 3) + "/" + d.substr(8, 4) + "-" + d.substr(12);
    if (d.size() == 11 && Digitos(d) == d)
        return d.substr(0, 3) + "." + d.substr(3, 3) + "." + d.substr(6, 3) + "-" + d.substr(9);
    return d;
}

inline std::string Fone(const std::string& f) {
    std::string d = Digitos(f);
    if (d.rfind("0800", 0) == 0) return f;
    if ((d.size() == 11 || d.size() == 12) && d[0] == '0') d.erase(0, 1);
    switch (d.size()) {
        case 8:
            return d.substr(0, 4) + "-" + d.substr(4);
        case 9:
            return d.substr(0, 5) + "-" + d.substr(5);
        case 10:
            return "(" + d.substr(0, 2) + ") " + d.substr(2, 4) + "-" + d.substr(6);
        case 11:
            return "(" + d.substr(0, 2) + ") " + d.substr(2, 5) + "-" + d.substr(7);
        default:
            return f;
    }
}

// A Brazilian CEP: eight digits as 00000-000.
inline std::string Cep(const std::string& c) {
    std::string d = Digitos(c);
    if (d.empty()) return {};
    while (d.size() < 8) d.insert(0, "0");
    return d.substr(0, 5) + "-" + d.substr(5, 3);
}

// "2025-12-15..." -> "15/12/2025"; with the wall-clock time of a date-time (its offset
// is not applied).
inline std::string Data(const std::string& t) {
    if (t.size() < 10) return {};
    return t.substr(8, 2) + "/" + t.substr(5, 2) + "/" + t.substr(0, 4);
}
inline std::string DataHora(const std::string& t) {
    if (t.size() < 19) return Data(t);
    return Data(t) + " " + t.substr(11, 8);
}

inline std::string Cortado(const std::string& s, std::size_t n) {
    const std::u32string u = U32(s);
    return u.size() > n ? U8(u.substr(0, n)) + "..." : s;
}

inline std::string Juntar(const std::string& a, const std::string& sep, const std::string& b) {
    return a.empty() && b.empty() ? std::string() : a + sep + b;
}

inline std::string LinhaEndereco(const std::string& xLgr, const std::string& nro, const std::string& xCpl,
                                 const std::string& xBairro) {
    if (xLgr.empty() && nro.empty() && xCpl.empty() && xBairro.empty()) return {};
    return Cortado(xLgr + ", " + nro + ", " + (xCpl.empty() ? std::string() : xCpl + ", ") + xBairro, 77);
}

// IBGE code -> name and state, from the shared reference list.
struct Municipio {
    std::string nome, uf;
};
inline const std::map<int, Municipio>& Municipios() {
    static const std::map<int, Municipio> m = [] {
        std::map<int, Municipio> r;
        std::ifstream f(kovr_amostras::fs::path(KOVR_SHARED_DIR) / "data" / "municipios.csv");
        std::string linha;
        while (std::getline(f, linha)) {
            if (!linha.empty() && linha.back() == '\r') linha.pop_back();
            const auto a = linha.find(';'), b = linha.rfind(';');
            if (a == std::string::npos || a == b) continue;
            const int codigo = std::atoi(linha.substr(0, a).c_str());
            if (codigo > 0) r[codigo] = {linha.substr(a + 1, b - a - 1), linha.substr(b + 1)};
        }
        return r;
    }();
    return m;
}
inline Municipio MunicipioDe(const std::string& codigo) {
    auto it = Municipios().find(std::atoi(codigo.c_str()));
    return it == Municipios().end() ? Municipio{} : it->second;
}

// --- the XML, read by XPath -------------------------------------------------------------------

class Xml {
  public:
    explicit Xml(const std::string& texto) {
        doc_ = xmlReadMemory(texto.data(), static_cast<int>(texto.size()), nullptr, nullptr,
                             XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
        if (doc_) ctx_ = xmlXPathNewContext(doc_);
    }
    ~Xml() {
        if (ctx_) xmlXPathFreeContext(ctx_);
        if (doc_) xmlFreeDoc(doc_);
    }
    Xml(const Xml&) = delete;
    Xml& operator=(const Xml&) = delete;

    // The trimmed text of the first element at `caminho` ("infNFSe/valores/vBC") under the root.
    std::string T(const std::string& caminho) const {
        bool existe = false;
        return ctx_ ? kovr_amostras::detalhe::Avaliar(ctx_, "/*/" + kovr_amostras::detalhe::Caminho(caminho), existe)
                    : std::string();
    }
    bool Tem(const std::string& caminho) const {
        bool existe = false;
        if (ctx_) kovr_amostras::detalhe::Avaliar(ctx_, "/*/" + kovr_amostras::detalhe::Caminho(caminho), existe);
        return existe;
    }
    double V(const std::string& caminho) const {
        const std::string t = T(caminho);
        double v = 0;
        std::from_chars(t.data(), t.data() + t.size(), v);  // '.' whatever the locale
        return v;
    }
    // The sum of every element at `caminho`.
    double Soma(const std::string& caminho) const {
        if (!ctx_) return 0;
        const std::string expr = "sum(/*/" + kovr_amostras::detalhe::Caminho(caminho) + ")";
        xmlXPathObjectPtr o = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expr.c_str()), ctx_);
        const double r = o ? xmlXPathCastToNumber(o) : 0;
        if (o) xmlXPathFreeObject(o);
        return std::isnan(r) ? 0 : r;
    }

  private:
    xmlDocPtr doc_ = nullptr;
    xmlXPathContextPtr ctx_ = nullptr;
};

// --- the bands --------------------------------------------------------------------------------

struct Celula {
    std::string legenda, valor;
};

struct Banda {
    std::string nome;                   // "03 PRESTADOR / FORNECEDOR", for the messages
    std::string abertura;               // the text that opens the band on the page
    std::vector<Celula> celulas;        // the values under their captions
    std::vector<std::string> fixos;     // other fixed texts of the band (column limits)
    std::vector<std::string> ausentes;  // texts the page must not show
};

inline const char* kDpsCaminho = "infNFSe/DPS/infDPS/";

// A party of bands 03 to 06 from its group (`g`, a path ending in "/"): document, IM,
// phone, name, municipality, IBGE code and postal code, address, e-mail. The national
// address's city comes from the list; an address abroad prints its own city, region and
// postal code as written.
inline std::vector<Celula> Parte(const Xml& x, const std::string& g, bool comIM = true) {
    std::string documento = x.T(g + "NIF");
    if (documento.empty()) documento = Documento(x.T(g + "CNPJ") + x.T(g + "CPF"));
    const std::string e = g + "end/";
    std::string municipio, codigo;
    if (x.Tem(e + "endExt")) {
        municipio = Juntar(x.T(e + "endExt/xCidade"), "/", x.T(e + "endExt/xEstProvReg"));
        codigo = x.T(e + "endExt/cEndPost");
    } else {
        const std::string cMun = x.T(e + "endNac/cMun");
        const Municipio m = MunicipioDe(cMun);
        municipio = Juntar(m.nome, "/", m.uf);
        codigo = Juntar(cMun.empty() ? std::string() : std::to_string(std::atoi(cMun.c_str())), " / ",
                        Cep(x.T(e + "endNac/CEP")));
    }
    return {{"CNPJ / CPF / NIF", documento},
            {"Inscrição Municipal", comIM ? x.T(g + "IM") : std::string()},
            {"Telefone", Fone(x.T(g + "fone"))},
            {"Nome / Nome Empresarial", Cortado(x.T(g + "xNome"), 65)},
            {"Município / Sigla UF", municipio},
            {"Código IBGE / CEP", codigo},
            {"Endereço", LinhaEndereco(x.T(e + "xLgr"), x.T(e + "nro"), x.T(e + "xCpl"), x.T(e + "xBairro"))},
            {"E-mail", x.T(g + "email")}};
}

inline std::string Texto(const std::map<std::string, std::string>& tabela, const std::string& codigo,
                         const std::string& outro) {
    auto it = tabela.find(codigo);
    return it == tabela.end() ? outro : it->second;
}

// Bands 05 and 06: the party when its group has a name, else only the caption that says
// it is not identified.
inline Banda ParteOpcional(const Xml& x, const std::string& nome, const std::string& titulo,
                           const std::string& naoIdentificado, const std::string& grupo) {
    Banda b;
    b.nome = nome;
    if (!x.T(grupo + "xNome").empty()) {
        b.abertura = titulo;
        b.celulas = Parte(x, grupo, grupo.find("interm") != std::string::npos);
        b.ausentes = {naoIdentificado};
    } else {
        b.abertura = naoIdentificado;
        b.ausentes = {titulo};
    }
    return b;
}

// The purpose of the note: in infDPS (NT 009), else in the DPS's IBSCBS group.
inline std::string Finalidade(const Xml& x) {
    const std::string f = x.T(std::string(kDpsCaminho) + "finNFSe");
    return f.empty() ? x.T(std::string(kDpsCaminho) + "IBSCBS/finNFSe") : f;
}

// What the IBS/CBS base of the note leaves out of the service value, by the schemas' rule of
// each layout: vBC = vServ - vDescIncond - vCalcReeRepRes (1.01) or vCalcAjusteBCIBSCBS and
// vCalcAjusteBCLocImoveis (NT 009) - vISSQN - vPis - vCofins + vAjusteBCIBSCBSComExt (NT 009).
inline double ExclusoesBCIBSCBS(const Xml& x) {
    const std::string d = kDpsCaminho, v = d + "valores/", f = v + "trib/tribFed/piscofins/",
                      ibv = "infNFSe/IBSCBS/valores/";
    return x.V(v + "vDescCondIncond/vDescIncond") + x.V(ibv + "vCalcReeRepRes") + x.V(ibv + "vCalcAjusteBCIBSCBS") +
           x.V(ibv + "vCalcAjusteBCLocImoveis") + x.V("infNFSe/valores/vISSQN") + x.V(f + "vPis") + x.V(f + "vCofins") -
           x.V(v + "vAjusteBC/vAjusteBCIBSCBSComExt");
}

// The line of approximate taxes (Lei 12.741) of the complementary information: what totTrib
// states, in the one form it states it (the three values, the three percentages, or the
// Simples Nacional percentage), zeros when it states none.
inline std::string LinhaTributosAproximados(const Xml& x) {
    const std::string t = std::string(kDpsCaminho) + "valores/trib/totTrib/";
    const auto tres = [](const std::string& fed, const std::string& est, const std::string& mun) {
        return "Federais: " + fed + " Estaduais: " + est + " Municipais: " + mun;
    };
    const auto perc = [](double p) { return Numero(p) + " %"; };
    const auto soma = [&](const std::string& g) {
        return x.V(t + g + "Fed") + x.V(t + g + "Est") + x.V(t + g + "Mun");
    };
    std::string r;
    if (!Nulo(soma("vTotTrib/vTotTrib")))
        r = tres("R$ " + Numero(x.V(t + "vTotTrib/vTotTribFed")), "R$ " + Numero(x.V(t + "vTotTrib/vTotTribEst")),
                 "R$ " + Numero(x.V(t + "vTotTrib/vTotTribMun")));
    else if (!Nulo(soma("pTotTrib/pTotTrib")))
        r = tres(perc(x.V(t + "pTotTrib/pTotTribFed")), perc(x.V(t + "pTotTrib/pTotTribEst")),
                 perc(x.V(t + "pTotTrib/pTotTribMun")));
    else if (!Nulo(x.V(t + "pTotTribSN")))
        r = "Simples Nacional: " + perc(x.V(t + "pTotTribSN"));
    else
        r = tres("R$ 0,00", "R$ 0,00", "R$ 0,00");
    return "Totais Aproximados dos Tributos cfe. Lei n. 12.741/2012: " + r;
}

// Every band compared, in print order, with the values the note's XML gives.
inline std::vector<Banda> BandasEsperadas(const std::string& texto) {
    const Xml x(texto);
    const std::string n = "infNFSe/", d = kDpsCaminho, v = d + "valores/", t = v + "trib/", m = t + "tribMun/",
                      f = t + "tribFed/", ib = n + "IBSCBS/", ibv = ib + "valores/", tot = ib + "totCIBS/";
    std::vector<Banda> r;

    std::string chave = x.T(n + "@Id");
    chave = chave.substr(std::min(chave.size(), chave.find_first_of("0123456789")));
    const std::string cStat = x.T(n + "cStat");
    r.push_back({"02 identificação",
                 "CHAVE DE ACESSO DA NFS-E",
                 {{"CHAVE DE ACESSO DA NFS-E", chave},
                  {"NÚMERO DA NFS-E", x.T(n + "nNFSe")},
                  {"COMPETÊNCIA DA NFS-E", Data(x.T(d + "dCompet"))},
                  {"DATA E HORA DA EMISSÃO DA NFS-E", DataHora(x.T(n + "dhProc"))},
                  {"NÚMERO DA DPS", x.T(d + "nDPS")},
                  {"SÉRIE DA DPS", x.T(d + "serie")},
                  {"DATA E HORA DA EMISSÃO DA DPS", DataHora(x.T(d + "dhEmi"))},
                  // An absent or unknown code is the type's default: the provider.
                  {"EMITENTE DA NFS-E", Texto({{"2", "Tomador do Serviço"}, {"3", "Intermediário do Serviço"}},
                                              x.T(d + "tpEmit"), "Prestador do Serviço")},
                  {"SITUAÇÃO DA NFS-E", Texto({{"100", "NFS-e Gerada"},
                                               {"101", "NFS-e de Substituição Gerada"},
                                               {"102", "NFS-e de Decisão Judicial"},
                                               {"103", "NFS-e Avulsa"}},
                                              cStat, std::to_string(std::atoi(cStat.c_str())))},
                  {"FINALIDADE", Texto({{"1", "Crédito"}, {"2", "Débito"}}, Finalidade(x), "Regular")}},
                 {"A autenticidade desta NFS-e pode ser verificada", "pela leitura deste código QR ou pela consulta da",
                  "chave de acesso no portal nacional da NFS-e"},
                 {}});

    // 03: the emitter of the NFS-e, with the Simples Nacional lines of the DPS's provider.
    {
        Banda b{"03 PRESTADOR / FORNECEDOR", "PRESTADOR / FORNECEDOR", {}, {}, {}};
        const std::string e = n + "emit/", en = e + "enderNac/";
        std::string documento = x.T(e + "NIF");
        if (documento.empty()) documento = Documento(x.T(e + "CNPJ") + x.T(e + "CPF"));
        const Municipio mun = MunicipioDe(x.T(en + "cMun"));
        const std::string opSimpNac = x.T(d + "prest/regTrib/opSimpNac");
        b.celulas = {
            {"CNPJ / CPF / NIF", documento},
            {"Inscrição Municipal", x.T(e + "IM")},
            {"Telefone", Fone(x.T(e + "fone"))},
            {"Nome / Nome Empresarial", Cortado(x.T(e + "xNome"), 65)},
            {"Município / Sigla UF", Juntar(mun.nome, "/", x.T(en + "UF").empty() ? mun.uf : x.T(en + "UF"))},
            {"Código IBGE / CEP", Juntar(x.T(en + "cMun"), " / ", Cep(x.T(en + "CEP")))},
            {"Endereço", LinhaEndereco(x.T(en + "xLgr"), x.T(en + "nro"), x.T(en + "xCpl"), x.T(en + "xBairro"))},
            {"E-mail", x.T(e + "email")},
            // An absent or unknown code is the type's default: the first code ("1").
            {"Simples Nacional na Data de Competência",
             Texto({{"2", "Optante - Microempreendedor Individual (MEI)"}, {"3", "Optante - MicroEmpresa EPP"}},
                   opSimpNac, "Não Optante")},
            {"Regime de Apuração Tributária pelo SN",
             opSimpNac != "3" ? std::string("-")
                              : Texto({{"2", "Federais pelo SN"}, {"3", "Federais e Municipal fora SN"}},
                                      x.T(d + "prest/regTrib/regApTribSN"), "Federais e Municipal pelo SN")}};
        r.push_back(b);
    }
    // A note without a taker's name names it "Tomador Não Identificado".
    {
        std::vector<Celula> tomador = Parte(x, d + "toma/");
        for (auto& c : tomador)
            if (c.legenda == "Nome / Nome Empresarial" && c.valor.empty()) c.valor = "Tomador Não Identificado";
        r.push_back({"04 TOMADOR / ADQUIRENTE", "TOMADOR / ADQUIRENTE", tomador, {}, {}});
    }
    r.push_back(ParteOpcional(x, "05 DESTINATÁRIO DA OPERAÇÃO", "DESTINATÁRIO DA OPERAÇÃO",
                              "DESTINATÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e", d + "IBSCBS/dest/"));
    r.push_back(ParteOpcional(x, "06 INTERMEDIÁRIO DA OPERAÇÃO", "INTERMEDIÁRIO DA OPERAÇÃO",
                              "INTERMEDIÁRIO DO SERVIÇO NÃO IDENTIFICADO NA NFS-e", d + "interm/"));

    // 10: municipal taxation, from the DPS's tribMun and the NFS-e's values.
    {
        std::string local = "Nenhum";
        if (!x.T(n + "xLocIncid").empty()) {
            local = x.T(n + "xLocIncid") + " / " + MunicipioDe(x.T(n + "cLocIncid")).uf;
            if (!x.T(m + "cPaisResult").empty()) local += " / " + x.T(m + "cPaisResult");
        }
        std::string bm = x.T(n + "valores/tpBM");
        if (bm.empty()) bm = x.T(m + "BM/tpBM");
        double deducoes = x.Soma(v + "vDedRed/documentos/docDedRed/vDeducaoReducao");
        if (Nulo(deducoes)) deducoes = x.V(v + "vDedRed/vDR");
        const std::string processo = x.T(m + "exigSusp/nProcesso");
        r.push_back(
            {"10 TRIBUTAÇÃO MUNICIPAL (ISSQN)",
             "TRIBUTAÇÃO MUNICIPAL (ISSQN)",
             // An absent or unknown code is the type's default, the first code.
             {{"Tipo de Tributação do ISSQN", Texto({{"2", "Imunidade"}, {"3", "Exportação"}, {"4", "Não Incidência"}},
                                                    x.T(m + "tribISSQN"), "Operação Tributável")},
              {"Município / Sigla UF / Pais de Incidência do ISSQN", local},
              {"Regime Especial de Tributação", Texto({{"1", "Cooperativa"},
                                                       {"2", "Estimativa"},
                                                       {"3", "Microempresa Municipal"},
                                                       {"4", "Notario Registrador"},
                                                       {"5", "Autonomos"},
                                                       {"6", "Sociedade Profissionais"},
                                                       {"9", "Outros"}},
                                                      x.T(d + "prest/regTrib/regEspTrib"), "Nenhum")},
              {"Tipo de Imunidade do ISSQN", Texto({{"0", "Imunidade"},
                                                    {"1", "Patrimonio"},
                                                    {"2", "Templos"},
                                                    {"3", "Patrimonio Partidos"},
                                                    {"4", "Livros"},
                                                    {"5", "Fonogramas"}},
                                                   x.T(m + "tpImunidade"), "-")},
              {"Suspensão da Exigibilidade do ISSQN",
               Texto({{"1", "Decisão Judicial"}, {"2", "Processo Administrativo"}}, x.T(m + "exigSusp/tpSusp"), "Não")},
              {"Núm. do Processo Suspensão", processo.empty() ? std::string("-") : processo},
              {"Beneficio Municipal", Texto({{"1", "Isenção"},
                                             {"2", "Redução da BC (em porcentagem)"},
                                             {"3", "Redução da BC (em valor)"},
                                             {"4", "Alíquota Diferenciada"}},
                                            bm, "-")},
              {"Cálculo do BM", Dinheiro(x.V(n + "valores/vCalcBM"))},
              {"Total Deduções/Reduções", Dinheiro(deducoes)},
              {"Desconto Incondicionando", Dinheiro(x.V(v + "vDescCondIncond/vDescIncond"))},
              {"BC ISSQN", Dinheiro(x.V(n + "valores/vBC"))},
              {"Alíquota Aplicada", Percentual(x.V(n + "valores/pAliqAplic"))},
              {"Retenção do ISSQN", Texto({{"2", "Retido Pelo Tomador"}, {"3", "Retido Pelo Intermediário"}},
                                          x.T(m + "tpRetISSQN"), "Não Retido")},
              {"ISSQN Apurado", Dinheiro(x.V(n + "valores/vISSQN"))}},
             {},
             {}});
    }

    // 11: federal taxation; PIS and COFINS withheld count among the withheld contributions.
    {
        // An absent code, with or without its group (piscofins, tribFed), is the empty value ("-");
        // an unknown one the first value.
        const std::string tp = x.T(f + "piscofins/tpRetPisCofins");
        const bool vazio = tp.empty();
        const bool retido = tp == "1";
        const double pis = x.V(f + "piscofins/vPis"), cofins = x.V(f + "piscofins/vCofins"), csll = x.V(f + "vRetCSLL");
        static const std::map<std::string, std::string> kDescricoes = {{"0", "PIS/COFINS/CSLL Não Retidos"},
                                                                       {"1", "PIS/COFINS Retidos"},
                                                                       {"2", "PIS/COFINS Não Retidos"},
                                                                       {"3", "PIS/COFINS/CSLL Retidos"},
                                                                       {"4", "PIS/COFINS Retidos, CSLL Não Retido"},
                                                                       {"5", "PIS Retido, COFINS/CSLL Não Retido"},
                                                                       {"6", "COFINS Retido, PIS/CSLL Não Retido"},
                                                                       {"7", "PIS Não Retido, COFINS/CSLL Retidos"},
                                                                       {"8", "PIS/COFINS Não Retidos, CSLL Retido"},
                                                                       {"9", "COFINS Não Retido, PIS/CSLL Retidos"}};
        r.push_back({"11 TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
                     "TRIBUTAÇÃO FEDERAL (EXCETO CBS)",
                     {{"IRRF", Dinheiro(x.V(f + "vRetIRRF"))},
                      {"Contribuição Previdenciária-Retida", Dinheiro(x.V(f + "vRetCP"))},
                      {"Contribuições Sociais-Retidas", Dinheiro(retido ? pis + csll + cofins : csll)},
                      {"Descrição Contrib. Sociais-Retidas",
                       vazio ? std::string("-") : Texto(kDescricoes, tp, kDescricoes.at("0"))},
                      {"PIS - Débito Apuração Própria", Dinheiro(retido ? 0 : pis)},
                      {"COFINS-Débito Apuração Própria", Dinheiro(retido ? 0 : cofins)}},
                     {},
                     {}});
    }

    // 12: IBS and CBS, from the DPS's and the NFS-e's groups.
    {
        // The CST and its class in gIBSCBS, or straight under trib (NT 009).
        const std::string trib = d + "IBSCBS/valores/trib/";
        const std::string grupo = x.Tem(trib + "gIBSCBS/CST") ? trib + "gIBSCBS/" : trib;
        const std::string cst = x.T(grupo + "CST"), cIndOp = x.T(d + "IBSCBS/cIndOp");
        std::string cLoc = x.T(ib + "cLocalidadeIncid"), xLoc = x.T(ib + "xLocalidadeIncid");
        if (std::atoi(cLoc.c_str()) == 0) {
            // Without its own place, the IBS/CBS is due where the ISSQN is.
            cLoc = x.T(n + "cLocIncid");
            xLoc = x.T(n + "xLocIncid");
        }
        const double exclusoes = ExclusoesBCIBSCBS(x);
        const double redUF = x.V(ibv + "uf/pRedAliqUF"), redMun = x.V(ibv + "mun/pRedAliqMun"),
                     redCBS = x.V(ibv + "fed/pRedAliqCBS"), pUF = x.V(ibv + "uf/pIBSUF"),
                     pMun = x.V(ibv + "mun/pIBSMun");
        r.push_back(
            {"12 TRIBUTAÇÃO IBS / CBS",
             "TRIBUTAÇÃO IBS / CBS",
             {{"CST / cClassTrib",
               cst.empty() ? std::string("-") : cst + " / " + x.T(grupo + "cClassTrib")},
              {"Indicador de Operação / Código IBGE Incidência / Município Incidência / Sigla UF",
               cIndOp.empty() ? std::string("-")
                              : cIndOp + " / " + std::to_string(std::atoi(cLoc.c_str())) + " / " + xLoc + "/" +
                                    MunicipioDe(cLoc).uf},
              {"Exclusões e Reduções da BC", DinheiroPositivo(exclusoes)},
              {"BC após Exclusões e Reduções", DinheiroPositivo(x.V(ibv + "vBC"))},
              {"Red. Alíquota IBS / Red. Alíquota CBS",
               redUF + redMun + redCBS > 0 ? Numero(redUF) + "% " + Numero(redMun) + "% " + Numero(redCBS) + "%"
                                           : std::string("-")},
              {"Alíq. - IBS UF / IBS Mun", pUF + pMun > 0 ? Numero(pUF) + "% " + Numero(pMun) + "%" : std::string("-")},
              {"Alíq. Efetiva Municípal - IBS", PercentualPositivo(x.V(ibv + "mun/pAliqEfetMun"))},
              {"Valor Apurado Municipal - IBS", DinheiroPositivo(x.V(tot + "gIBS/gIBSMunTot/vIBSMun"))},
              {"Alíq. Efetiva Estadual - IBS", PercentualPositivo(x.V(ibv + "uf/pAliqEfetUF"))},
              {"Valor Apurado Estadual - IBS", DinheiroPositivo(x.V(tot + "gIBS/gIBSUFTot/vIBSUF"))},
              {"Valor Total Apurado - IBS", DinheiroPositivo(x.V(tot + "gIBS/vIBSTot"))},
              {"Alíquota - CBS", PercentualPositivo(x.V(ibv + "fed/pCBS"))},
              {"Alíq. Efetiva - CBS", PercentualPositivo(x.V(ibv + "fed/pAliqEfetCBS"))},
              {"Valor Total Apurado - CBS", DinheiroPositivo(x.V(tot + "gCBS/vCBS"))}},
             {},
             {}});
    }

    // 13: totals.
    {
        const double vTotNF = x.V(tot + "vTotNF"), vLiq = x.V(n + "valores/vLiq");
        r.push_back({"13 VALOR TOTAL DA NFS-E",
                     "VALOR TOTAL DA NFS-E",
                     {{"Valor da Operação / Serviço", Dinheiro(x.V(v + "vServPrest/vServ"))},
                      {"Desconto Incondicionado", Dinheiro(x.V(v + "vDescCondIncond/vDescIncond"))},
                      {"Desconto Condicionado", Dinheiro(x.V(v + "vDescCondIncond/vDescCond"))},
                      {"Total das Retenções (ISSQN / Federais)", Dinheiro(x.V(n + "valores/vTotalRet"))},
                      {"Valor Líquido da NFS-e", Dinheiro(vLiq)},
                      {"Total do IBS/CBS", Dinheiro(x.V(tot + "gCBS/vCBS") + x.V(tot + "gIBS/vIBSTot"))},
                      {"Valor Líquido da NFS-e + IBS/CBS", "R$ " + Numero(Nulo(vTotNF) ? vLiq : vTotNF)}},
                     {},
                     {}});
    }
    return r;
}

// The texts that open the bands not compared, where a compared band ends.
inline const std::vector<std::string>& AberturasDeOutrasBandas() {
    static const std::vector<std::string> a = {"SERVIÇO PRESTADO", "INFORMAÇÕES COMPLEMENTARES"};
    return a;
}

// --- the page, as pdftotext -layout lays it out -------------------------------------------------

// The column where `legenda` stands in `linha` as a whole text (from the line's start or
// after a blank, up to the line's end or two blanks), or npos.
inline std::size_t Coluna(const std::u32string& linha, const std::u32string& legenda, std::size_t desde = 0) {
    for (std::size_t p = linha.find(legenda, desde); p != std::u32string::npos; p = linha.find(legenda, p + 1)) {
        const std::size_t fim = p + legenda.size();
        const bool antes = p == 0 || linha[p - 1] == U' ';
        const bool depois =
            fim == linha.size() || (linha[fim] == U' ' && (fim + 1 == linha.size() || linha[fim + 1] == U' '));
        if (antes && depois) return p;
    }
    return std::u32string::npos;
}

// Pieces of a line separated by two blanks or more, with their columns.
struct Pedaco {
    std::size_t coluna;
    std::u32string texto;
};
inline std::vector<Pedaco> Pedacos(const std::u32string& linha) {
    std::vector<Pedaco> r;
    std::size_t i = 0;
    while (i < linha.size()) {
        while (i < linha.size() && linha[i] == U' ') ++i;
        if (i >= linha.size()) break;
        std::size_t j = i;
        while (j < linha.size() && !(linha[j] == U' ' && (j + 1 >= linha.size() || linha[j + 1] == U' '))) ++j;
        r.push_back({i, linha.substr(i, j - i)});
        i = j;
    }
    return r;
}

// The lines of one band on the page: from the line that opens it to the line that opens
// the next band (compared or not), searched in print order.
struct Pagina {
    std::vector<std::u32string> linhas;
    explicit Pagina(const std::string& texto) {
        std::istringstream in(texto);
        std::string l;
        while (std::getline(in, l)) {
            for (char& c : l)
                if (c == '\f' || c == '\r' || c == '\t') c = ' ';
            linhas.push_back(U32(l));
        }
    }
    // The first line at or after `desde` whose text starts with `abertura`.
    std::size_t Abre(const std::string& abertura, std::size_t desde) const {
        const std::u32string a = U32(abertura);
        for (std::size_t i = desde; i < linhas.size(); ++i) {
            const auto p = linhas[i].find_first_not_of(U' ');
            if (p != std::u32string::npos && linhas[i].compare(p, a.size(), a) == 0) return i;
        }
        return std::string::npos;
    }
};

// What pdftotext shows under `legenda` in the lines [inicio, fim) of a band whose fixed
// texts are `legendas`: the text of the first line below the caption with something in the
// caption's column (from the caption's column to the next caption's on its line); an
// empty value when that is the next row of captions. Nothing when the caption is missing.
inline std::optional<std::string> ValorSob(const Pagina& pg, std::size_t inicio, std::size_t fim,
                                           const std::string& legenda, const std::vector<std::string>& legendas) {
    const std::u32string l = U32(legenda);
    for (std::size_t i = inicio; i < fim; ++i) {
        const std::size_t c = Coluna(pg.linhas[i], l);
        if (c == std::u32string::npos) continue;
        std::size_t limite = std::u32string::npos;
        for (const auto& outra : legendas) {
            const std::size_t o = Coluna(pg.linhas[i], U32(outra), c + 1);
            if (o != std::u32string::npos && o > c && o < limite) limite = o;
        }
        // pdftotext may place a value a column or two off its caption.
        const std::size_t de = c >= 2 ? c - 2 : 0;
        const std::size_t ate = limite == std::u32string::npos ? limite : limite - 2;
        for (std::size_t j = i + 1; j < fim; ++j) {
            std::u32string valor;
            bool legendaAbaixo = false;
            for (const auto& p : Pedacos(pg.linhas[j])) {
                if (p.coluna < de || p.coluna >= ate) continue;
                // A caption is a piece of its own: a value that only starts like one is a value.
                for (const auto& outra : legendas)
                    if (p.texto == U32(outra)) legendaAbaixo = true;
                if (!valor.empty()) valor += U' ';
                valor += p.texto;
            }
            if (legendaAbaixo) return std::string();
            if (!valor.empty()) return Espacos(U8(valor));
        }
        return std::string();
    }
    return std::nullopt;
}

// Compares every band of `esperadas` with the page: a list of the differences, each
// naming the band, the caption, what was printed and what the XML gives.
inline std::vector<std::string> Diferencas(const std::string& texto, const std::vector<Banda>& esperadas) {
    std::vector<std::string> r;
    const Pagina pg(texto);
    // Where each band starts, in print order; the bands not compared only bound the others.
    std::vector<std::size_t> inicios;
    std::size_t desde = 0;
    for (const auto& b : esperadas) {
        const std::size_t i = pg.Abre(b.abertura, desde);
        if (i == std::string::npos) {
            r.push_back("banda " + b.nome + ": \"" + b.abertura + "\" não impresso");
            inicios.push_back(std::string::npos);
            continue;
        }
        inicios.push_back(i);
        desde = i + 1;
    }
    for (const auto& b : esperadas)
        for (const auto& a : b.ausentes)
            if (texto.find(a) != std::string::npos) r.push_back("banda " + b.nome + ": \"" + a + "\" impresso");
    for (std::size_t k = 0; k < esperadas.size(); ++k) {
        const auto& b = esperadas[k];
        if (inicios[k] == std::string::npos) continue;
        std::size_t fim = pg.linhas.size();
        for (std::size_t j = k + 1; j < esperadas.size(); ++j)
            if (inicios[j] != std::string::npos) {
                fim = inicios[j];
                break;
            }
        for (const auto& a : AberturasDeOutrasBandas()) {
            const std::size_t o = pg.Abre(a, inicios[k] + 1);
            if (o != std::string::npos && o < fim) fim = o;
        }
        std::vector<std::string> legendas = b.fixos;
        for (const auto& c : b.celulas) legendas.push_back(c.legenda);
        if (b.celulas.empty()) {
            // Only the caption that says the party is not identified.
            for (std::size_t i = inicios[k] + 1; i < fim; ++i)
                if (pg.linhas[i].find_first_not_of(U' ') != std::u32string::npos)
                    r.push_back("banda " + b.nome + ": linha a mais \"" + Espacos(U8(pg.linhas[i])) + "\"");
            continue;
        }
        for (const auto& c : b.celulas) {
            const auto lido = ValorSob(pg, inicios[k], fim, c.legenda, legendas);
            const std::string esperado = Espacos(c.valor);
            if (!lido)
                r.push_back("banda " + b.nome + ", \"" + c.legenda + "\": legenda não impressa");
            else if (*lido != esperado)
                r.push_back("banda " + b.nome + ", \"" + c.legenda + "\": impresso \"" + *lido + "\", o XML dá \"" +
                            esperado + "\"");
        }
    }
    return r;
}

}  // namespace danfse_valores
