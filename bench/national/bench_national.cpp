// Writing the fully filled DPS in both layouts beside the same tree built and saved on libxml2
// alone (see "writing the DPS" below), and the program's national reader
// (TNFSeR_PadraoNacional::LerXml of a fresh reader into a fresh note, as the provider makes
// them for each note; the making of the two is not timed) on every readable sample of the
// shared samples, one sample per benchmark and all of them in one, beside libxml2's bare read
// of the same bytes (xmlReadMemory with the reader's safety options, the text of every leaf and
// every Id copied out as the reader takes them, the document freed), the
// two in alternate order over the rounds (min and median of each, wall and CPU time). Each
// read is checked: the note read holds the sample's NFS-e and DPS numbers, the bare parse the
// sample's root element; a wrong or failed read stops the benchmark with its error.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xmlsave.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>
#include <vector>

#include "bench/comum/lados.h"

namespace {

using namespace nfse_model;
namespace fs = std::filesystem;

// ---- writing the DPS
//
// The program's side: a fresh TNFSeW_PadraoNacional, as the provider makes one for each note,
// GerarXml over the note of PreencherNota and Documento().SalvarEmTexto(), the writer freed.
// The bare side builds the same tree on libxml2 alone (xmlNewDoc, xmlNewDocNode, xmlNewNs with
// the default namespace on the root, xmlNewProp, xmlNewChild and xmlNewTextChild) and saves it
// the way the program does (xmlSaveToBuffer in UTF-8 with no declaration and no empty-element
// shorthand, into a std::string), then frees the document. It formats the note's typed
// fields itself in each round: the values with snprintf and the program's two decimals, the
// integers with their widths, the dates from the day count, the issue instant with the
// offset of the local time zone (mktime) and the DPS identifier from the city, CNPJ, series
// and number. What it leaves out, and the ratio includes on the program's side: the layout
// rules (the bare side writes the fixed list of elements of this note in each layout, an
// optional text left out only when it is empty, where the program decides each group from
// the note's contents and refuses the values and groups the layout lacks), the clean-up of
// every text (trim, characters XML forbids, the line breaks of xDescServ), the model's
// enumerations turned into codes and the country table (the bare side writes the codes of
// this note as constants), the writer's own objects over each libxml2 node, and what a fresh
// writer sets up (its parameters, the service table it loads). Each round checks that the
// two sides wrote the same bytes.

// An element without text of its own, the last child of `pai`.
xmlNodePtr Grupo(xmlNodePtr pai, const char* nome) { return xmlNewChild(pai, nullptr, BAD_CAST nome, nullptr); }

// An element holding `texto` (escaped when saved).
void Campo(xmlNodePtr pai, const char* nome, const char* texto) {
    xmlNewTextChild(pai, nullptr, BAD_CAST nome, BAD_CAST texto);
}
void Campo(xmlNodePtr pai, const char* nome, const std::string& texto) { Campo(pai, nome, texto.c_str()); }

// An optional text: left out when empty.
void Opcional(xmlNodePtr pai, const char* nome, const std::string& texto) {
    if (!texto.empty()) Campo(pai, nome, texto);
}

// A value with the program's two decimals.
void Decimal(xmlNodePtr pai, const char* nome, double valor) {
    char b[40];
    std::snprintf(b, sizeof b, "%.2f", valor);
    Campo(pai, nome, b);
}

// An integer with at least `digitos` digits.
void Inteiro(xmlNodePtr pai, const char* nome, long long valor, int digitos = 1) {
    char b[32];
    std::snprintf(b, sizeof b, "%0*lld", digitos, valor);
    Campo(pai, nome, b);
}

// A day and time of the model (days since 1899-12-30, the time as the fraction).
struct Instante {
    int ano, mes, dia, hora, minuto, segundo;
};

Instante Decompoe(platform::TDateTime valor) {
    using namespace std::chrono;
    const double dias = std::floor(valor);
    const year_month_day d{sys_days{year{1899} / 12 / 30} + days{static_cast<long>(dias)}};
    const long s = std::lround((valor - dias) * 86400);
    return {static_cast<int>(d.year()), static_cast<int>(static_cast<unsigned>(d.month())),
            static_cast<int>(static_cast<unsigned>(d.day())), static_cast<int>(s / 3600),
            static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
}

void Data(xmlNodePtr pai, const char* nome, platform::TDateTime valor) {
    const Instante i = Decompoe(valor);
    char b[32];
    std::snprintf(b, sizeof b, "%04d-%02d-%02d", i.ano, i.mes, i.dia);
    Campo(pai, nome, b);
}

// A local instant with the offset the local time zone has at it.
void DataHoraLocal(xmlNodePtr pai, const char* nome, platform::TDateTime valor) {
    const Instante i = Decompoe(valor);
    std::tm tm{};
    tm.tm_year = i.ano - 1900;
    tm.tm_mon = i.mes - 1;
    tm.tm_mday = i.dia;
    tm.tm_hour = i.hora;
    tm.tm_min = i.minuto;
    tm.tm_sec = i.segundo;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    std::tm local{};
    localtime_r(&t, &local);
    const long fuso = local.tm_gmtoff / 60, absoluto = fuso < 0 ? -fuso : fuso;
    char b[48];
    std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d%c%02ld:%02ld", i.ano, i.mes, i.dia, i.hora, i.minuto,
                  i.segundo, fuso < 0 ? '-' : '+', absoluto / 60, absoluto % 60);
    Campo(pai, nome, b);
}

// endNac, then the street, number, complement and district of an address.
void EnderecoNacional(xmlNodePtr pai, const std::string& cMun, const std::string& cep) {
    xmlNodePtr e = Grupo(pai, "endNac");
    Campo(e, "cMun", cMun);
    Campo(e, "CEP", cep);
}
void RuaNumero(xmlNodePtr pai, const std::string& xLgr, const std::string& nro, const std::string& xCpl,
               const std::string& xBairro) {
    Campo(pai, "xLgr", xLgr);
    Campo(pai, "nro", nro);
    Opcional(pai, "xCpl", xCpl);
    Campo(pai, "xBairro", xBairro);
}
void Endereco(xmlNodePtr pai, const TEndereco& e) {
    xmlNodePtr end = Grupo(pai, "end");
    EnderecoNacional(end, e.CodigoMunicipio, e.CEP);
    RuaNumero(end, e.Logradouro, e.Numero, e.Complemento, e.Bairro);
}

// The recipient of the IBS/CBS group.
void Destinatario(xmlNodePtr pai, const TDadosdaPessoa& d) {
    xmlNodePtr no = Grupo(pai, "dest");
    Campo(no, "CNPJ", d.CNPJCPF);
    Campo(no, "xNome", d.RazaoSocial);
    xmlNodePtr end = Grupo(no, "end");
    EnderecoNacional(end, std::to_string(d.Endereco.endNac.cMun), d.Endereco.endNac.CEP);
    RuaNumero(end, d.Endereco.xLgr, d.Endereco.nro, d.Endereco.xCpl, d.Endereco.xBairro);
}

// The presumed credit, the regular taxation and the deferral of the IBS/CBS group, the last
// children of `no`.
void CreditoRegularDiferimento(xmlNodePtr no, const TgIBSCBS& g) {
    Campo(no, "cCredPres", "01");
    xmlNodePtr reg = Grupo(no, "gTribRegular");
    Campo(reg, "CSTReg", "010");
    Campo(reg, "cClassTribReg", g.gTribRegular.cClassTribReg);
    xmlNodePtr dif = Grupo(no, "gDif");
    Decimal(dif, "pDifUF", g.gDif.pDifUF);
    Decimal(dif, "pDifMun", g.gDif.pDifMun);
    Decimal(dif, "pDifCBS", g.gDif.pDifCBS);
}

// The DPS of the note of PreencherNota in one layout, on libxml2 alone.
xmlDocPtr MontaDPS(const TNFSe& n, bool nt009, int cMunEmit) {
    xmlDocPtr doc = xmlNewDoc(BAD_CAST "1.0");
    xmlNodePtr dps = xmlNewDocNode(doc, nullptr, BAD_CAST "DPS", nullptr);
    xmlDocSetRootElement(doc, dps);
    xmlNewNs(dps, BAD_CAST "http://www.sped.fazenda.gov.br/nfse", nullptr);
    xmlNewProp(dps, BAD_CAST "versao", BAD_CAST "1.01");

    const auto& p = n.Prestador;
    const long long serie = std::atoll(n.IdentificacaoRps.Serie.c_str());
    xmlNodePtr inf = Grupo(dps, "infDPS");
    char id[80];
    std::snprintf(id, sizeof id, "DPS%07d2%s%05lld%015lld", cMunEmit, p.Identificacao.CNPJCPF.c_str(), serie,
                  std::atoll(n.IdentificacaoRps.Numero.c_str()));
    xmlNewProp(inf, BAD_CAST "Id", BAD_CAST id);
    Campo(inf, "tpAmb", nt009 ? "2" : "1");
    DataHoraLocal(inf, "dhEmi", n.DataEmissaoRps);
    Campo(inf, "verAplic", n.verAplic);
    Inteiro(inf, "serie", serie);
    Campo(inf, "nDPS", n.IdentificacaoRps.Numero);
    Data(inf, "dCompet", n.Competencia);
    Campo(inf, "tpEmit", "2");
    Campo(inf, "cMotivoEmisTI", "2");
    if (nt009) Campo(inf, "finNFSe", "0");
    Campo(inf, "cLocEmi", n.cLocEmi);
    xmlNodePtr subst = Grupo(inf, "subst");
    Campo(subst, "chSubstda", n.subst.chSubstda);
    Campo(subst, "cMotivo", "99");
    Campo(subst, "xMotivo", n.subst.xMotivo);

    xmlNodePtr prest = Grupo(inf, "prest");
    Campo(prest, "CNPJ", p.Identificacao.CNPJCPF);
    Opcional(prest, "IM", p.Identificacao.InscricaoMunicipal);
    Campo(prest, "xNome", p.RazaoSocial);
    Endereco(prest, p.Endereco);
    Opcional(prest, "fone", p.Contato.Telefone);
    Opcional(prest, "email", p.Contato.Email);
    xmlNodePtr reg = Grupo(prest, "regTrib");
    Campo(reg, "opSimpNac", "3");
    Campo(reg, "regApTribSN", "3");
    Campo(reg, "regEspTrib", "6");

    const auto& t = n.Tomador;
    xmlNodePtr toma = Grupo(inf, "toma");
    Campo(toma, "CNPJ", t.Identificacao.CNPJCPF);
    Campo(toma, "xNome", t.RazaoSocial);
    Endereco(toma, t.Endereco);
    Opcional(toma, "fone", t.Contato.Telefone);
    Opcional(toma, "email", t.Contato.Email);
    const auto& g = n.IBSCBS;
    if (nt009) {
        Campo(inf, "indDest", "1");
        Destinatario(inf, g.dest);
    }

    const auto& i = n.Intermediario;
    xmlNodePtr interm = Grupo(inf, "interm");
    Campo(interm, "NIF", i.Identificacao.NIF);
    Campo(interm, "xNome", i.RazaoSocial);
    xmlNodePtr iend = Grupo(interm, "end");
    xmlNodePtr ext = Grupo(iend, "endExt");
    Campo(ext, "cPais", "CN");
    Campo(ext, "cEndPost", i.Endereco.CEP);
    Campo(ext, "xCidade", i.Endereco.xMunicipio);
    Campo(ext, "xEstProvReg", i.Endereco.UF);
    RuaNumero(iend, i.Endereco.Logradouro, i.Endereco.Numero, i.Endereco.Complemento, i.Endereco.Bairro);

    const auto& s = n.Servico;
    xmlNodePtr serv = Grupo(inf, "serv");
    Campo(Grupo(serv, "locPrest"), "cLocPrestacao", s.CodigoMunicipio);
    xmlNodePtr cserv = Grupo(serv, "cServ");
    Campo(cserv, "cTribNac", s.ItemListaServico);
    Campo(cserv, "cTribMun", s.CodigoTributacaoMunicipio);
    if (!nt009) Campo(cserv, "xDescServ", s.Discriminacao);
    Campo(cserv, "cNBS", s.CodigoNBS);
    Campo(cserv, "cIntContrib", s.CodigoInterContr);
    if (nt009) Campo(cserv, "xDescServ", s.Discriminacao);
    const auto& c = s.comExt;
    xmlNodePtr comExt = Grupo(serv, "comExt");
    Campo(comExt, "mdPrestacao", "1");
    Campo(comExt, "vincPrest", "0");
    Inteiro(comExt, "tpMoeda", c.tpMoeda, 3);
    if (nt009) {
        Campo(comExt, "nFatura", c.nFatura);
        Decimal(comExt, "vFatura", c.vFatura);
    } else {
        Decimal(comExt, "vServMoeda", c.vServMoeda);
    }
    Campo(comExt, "mecAFComexP", "00");
    Campo(comExt, "mecAFComexT", "00");
    Campo(comExt, "movTempBens", "1");
    if (nt009) {
        Campo(comExt, "nDUIMP", c.nDUIMP);
        Campo(comExt, "nDUE", c.nDUE);
        Inteiro(comExt, "mdic", c.mdic);
        Campo(comExt, "nContCambio", c.nContCambio);
    } else {
        Campo(comExt, "nDI", c.nDI);
        Inteiro(comExt, "mdic", c.mdic);
    }
    xmlNodePtr obra = Grupo(serv, "obra");
    Campo(obra, "inscImobFisc", n.ConstrucaoCivil.inscImobFisc);
    Campo(obra, "cObra", n.ConstrucaoCivil.CodigoObra);
    const auto& ev = s.Evento;
    xmlNodePtr evento = Grupo(serv, "atvEvento");
    Campo(evento, "xNome", ev.xNome);
    Data(evento, "dtIni", ev.dtIni);
    Data(evento, "dtFim", ev.dtFim);
    xmlNodePtr eend = Grupo(evento, "end");
    Campo(eend, "CEP", ev.Endereco.CEP);
    RuaNumero(eend, ev.Endereco.Logradouro, ev.Endereco.Numero, ev.Endereco.Complemento, ev.Endereco.Bairro);
    const auto& ic = s.infoCompl;
    xmlNodePtr info = Grupo(serv, "infoCompl");
    Campo(info, "idDocTec", ic.idDocTec);
    Campo(info, "docRef", ic.docRef);
    Campo(info, "xPed", ic.xPed);
    xmlNodePtr itens = Grupo(info, "gItemPed");
    for (int k = 0; k < ic.gItemPed.Count(); ++k) Campo(itens, "xItemPed", ic.gItemPed.ObterItem(k).xItemPed);
    Campo(info, "xInfComp", ic.xInfComp);

    const auto& v = s.Valores;
    xmlNodePtr valores = Grupo(inf, "valores");
    xmlNodePtr prestado = Grupo(valores, "vServPrest");
    Decimal(prestado, "vReceb", v.ValorRecebido);
    Decimal(prestado, "vServ", v.ValorServicos);
    xmlNodePtr desc = Grupo(valores, "vDescCondIncond");
    Decimal(desc, "vDescIncond", v.DescontoIncondicionado);
    Decimal(desc, "vDescCond", v.DescontoCondicionado);
    if (nt009) {
        xmlNodePtr aj = Grupo(valores, "vAjusteBC");
        Decimal(aj, "vAjusteBCISSQN", v.vAjusteBCISSQN);
        xmlNodePtr docs = Grupo(aj, "documentos");
        for (int k = 0; k < v.docAjusteBC.Count(); ++k) {
            const auto& d = v.docAjusteBC.ObterItem(k);
            xmlNodePtr no = Grupo(docs, "docAjusteBC");
            Campo(no, "tpAjusteBC", "2");
            Campo(no, "xTpAjusteBC", d.xTpAjusteBC);
            Decimal(no, "vTotDoc", d.vTotDoc);
            Decimal(no, "vAjusteAplic", d.vAjusteAplic);
            Data(no, "dtEmiDoc", d.dtEmiDoc);
            xmlNodePtr dfe = Grupo(no, "dFeNacional");
            Campo(dfe, "tipoChaveDFe", "2");
            Campo(dfe, "chaveDFe", d.dFeNacional.chaveDFe);
            xmlNodePtr f = Grupo(no, "fornec");
            Campo(f, "CNPJ", d.fornec.Identificacao.CNPJCPF);
            Campo(f, "xNome", d.fornec.RazaoSocial);
        }
    } else {
        xmlNodePtr docs = Grupo(Grupo(valores, "vDedRed"), "documentos");
        for (int k = 0; k < v.DocDeducao.Count(); ++k) {
            const auto& d = v.DocDeducao.ObterItem(k);
            xmlNodePtr no = Grupo(docs, "docDedRed");
            Campo(no, "chNFe", d.chNFe);
            Campo(no, "tpDedRed", "2");
            Data(no, "dtEmiDoc", d.dtEmiDoc);
            Decimal(no, "vDedutivelRedutivel", d.vDedutivelRedutivel);
            Decimal(no, "vDeducaoReducao", d.vDeducaoReducao);
            xmlNodePtr f = Grupo(no, "fornec");
            Campo(f, "CNPJ", d.fornec.Identificacao.CNPJCPF);
            Campo(f, "xNome", d.fornec.RazaoSocial);
            Endereco(f, d.fornec.Endereco);
        }
    }
    xmlNodePtr trib = Grupo(valores, "trib");
    const auto& tm = v.tribMun;
    xmlNodePtr mun = Grupo(trib, "tribMun");
    Campo(mun, "tribISSQN", "1");
    xmlNodePtr bm = Grupo(mun, "BM");
    Campo(bm, "nBM", tm.nBM);
    Decimal(bm, "pRedBCBM", tm.pRedBCBM);
    Campo(mun, "tpRetISSQN", "1");
    Decimal(mun, "pAliq", tm.pAliq);
    const auto& tf = v.tribFed;
    xmlNodePtr fed = Grupo(trib, "tribFed");
    xmlNodePtr pc = Grupo(fed, "piscofins");
    Campo(pc, "CST", "01");
    Decimal(pc, "vBCPisCofins", tf.vBCPisCofins);
    Decimal(pc, "pAliqPis", tf.pAliqPis);
    Decimal(pc, "pAliqCofins", tf.pAliqCofins);
    Decimal(pc, "vPis", tf.vPis);
    Decimal(pc, "vCofins", tf.vCofins);
    Campo(pc, "tpRetPisCofins", "1");
    Decimal(fed, "vRetCP", tf.vRetCP);
    Decimal(fed, "vRetIRRF", tf.vRetIRRF);
    Decimal(fed, "vRetCSLL", tf.vRetCSLL);
    xmlNodePtr tot = Grupo(Grupo(trib, "totTrib"), "pTotTrib");
    Decimal(tot, "pTotTribFed", v.totTrib.pTotTribFed);
    Decimal(tot, "pTotTribEst", v.totTrib.pTotTribEst);
    Decimal(tot, "pTotTribMun", v.totTrib.pTotTribMun);

    const auto& gi = g.valores.trib.gIBSCBS;
    xmlNodePtr ibs = Grupo(inf, "IBSCBS");
    if (!nt009) Campo(ibs, "finNFSe", "0");
    Campo(ibs, "indFinal", "1");
    Campo(ibs, "cIndOp", g.cIndOp);
    if (nt009) {
        xmlNodePtr im = Grupo(ibs, "imovel");
        Inteiro(im, "cMun", g.imovel.cMun, 7);
        xmlNodePtr loc = Grupo(im, "gLocacao");
        Decimal(loc, "pCopropriedade", g.imovel.gLocacao.pCopropriedade);
        Decimal(loc, "vTotOper", g.imovel.gLocacao.vTotOper);
        for (int k = 0; k < g.imovel.gUnidImob.Count(); ++k) {
            const auto& u = g.imovel.gUnidImob.ObterItem(k);
            xmlNodePtr un = Grupo(im, "gUnidImob");
            Campo(un, "inscImobFisc", u.inscImobFisc);
            Campo(un, "cCIB", u.cCIB);
            for (int j = 0; j < u.gAjusteBCLocImoveis.Count(); ++j) {
                xmlNodePtr a = Grupo(un, "gAjusteBCLocImoveis");
                Campo(a, "tpAjusteBCLocImoveis", "01");
                Decimal(a, "vAjusteBCLocImoveis", u.gAjusteBCLocImoveis.ObterItem(j).vAjusteBCLocImoveis);
            }
        }
        for (int k = 0; k < g.bensMoveis.Count(); ++k) {
            const auto& b = g.bensMoveis.ObterItem(k);
            xmlNodePtr bem = Grupo(ibs, "bensMoveis");
            Campo(bem, "cNCMBemMovel", b.cNCMBemMovel);
            Campo(bem, "xNCMBemMovel", b.xNCMBemMovel);
            Inteiro(bem, "qtdNCMBemMovel", b.qtdNCMBemMovel);
        }
        xmlNodePtr tr = Grupo(Grupo(ibs, "valores"), "trib");
        Campo(tr, "CST", "000");
        Campo(tr, "cClassTrib", gi.cClassTrib);
        CreditoRegularDiferimento(Grupo(tr, "gIBSCBS"), gi);
    } else {
        Campo(ibs, "indDest", "1");
        Destinatario(ibs, g.dest);
        xmlNodePtr im = Grupo(ibs, "imovel");
        Campo(im, "inscImobFisc", g.imovel.inscImobFisc);
        Campo(im, "cCIB", g.imovel.cCIB);
        xmlNodePtr gr = Grupo(Grupo(Grupo(ibs, "valores"), "trib"), "gIBSCBS");
        Campo(gr, "CST", "000");
        Campo(gr, "cClassTrib", gi.cClassTrib);
        CreditoRegularDiferimento(gr, gi);
    }
    return doc;
}

// The document saved as the program saves a DPS (UTF-8, no declaration, no empty-element
// shorthand), then freed.
std::string SalvaEFecha(xmlDocPtr doc) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlSaveCtxtPtr ctx = buf ? xmlSaveToBuffer(buf, "UTF-8", XML_SAVE_NO_DECL | XML_SAVE_NO_EMPTY) : nullptr;
    long r = -1;
    if (ctx) {
        r = xmlSaveDoc(ctx, doc);
        if (xmlSaveClose(ctx) < 0) r = -1;
    }
    std::string s;
    if (r != -1) s.assign(reinterpret_cast<const char*>(xmlBufferContent(buf)), xmlBufferLength(buf));
    if (buf) xmlBufferFree(buf);
    xmlFreeDoc(doc);
    if (r == -1) throw std::runtime_error("o libxml2 não salvou a DPS");
    return s;
}

// Where the two texts part, with a little of each from there.
std::string Diferenca(const std::string& a, const std::string& b) {
    std::size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    const std::size_t ini = i > 40 ? i - 40 : 0;
    return "a partir do byte " + std::to_string(i) + ": \"" + a.substr(ini, 120) + "\" e \"" + b.substr(ini, 120) +
           "\"";
}

void EscreverDPS(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        const bool nt009 = estado.range(0) != 0;
        constexpr int kCodMunEmit = 3304557;
        TNFSe nota;
        national::teste::PreencherNota(nota, nt009);
        kovr_bench::Comparacao c;
        std::string nosso, bruto;
        for (auto _ : estado) {
            nosso.clear();
            bruto.clear();
            const auto m = c.Rodada(
                [&] {
                    national::TNFSeW_PadraoNacional w(nullptr);
                    w.NFSe = &nota;
                    w.Ambiente = nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
                    w.CodMunEmit = kCodMunEmit;
                    w.VersaoNFSe = TVersaoNFSe::ve101;
                    w.GerarXml();
                    nosso = w.Documento().SalvarEmTexto();
                },
                [&] { bruto = SalvaEFecha(MontaDPS(nota, nt009, kCodMunEmit)); });
            estado.SetIterationTime(m.ms / 1000);
            if (nosso.find("<infDPS") == std::string::npos) throw std::runtime_error("a DPS não foi escrita");
            if (nosso != bruto)
                throw std::runtime_error("o escritor e o libxml2 escreveram DPS diferentes " + Diferenca(nosso, bruto));
        }
        estado.counters["bytes_dps"] = static_cast<double>(nosso.size());
        c.Relata(estado, "escritor", "libxml2", true);
    });
}
BENCHMARK(EscreverDPS)->Arg(0)->Arg(1)->UseManualTime()->Iterations(1001)->Unit(benchmark::kMicrosecond);

std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// libxml2's parse of the bytes with the reader's safety options; null when they do not parse.
xmlDocPtr Parse(const std::string& xml) {
    return xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8",
                         XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
}

// The text of the first element named `nome`, in document order; empty when there is none.
std::string Texto(xmlNodePtr no, const char* nome) {
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        if (xmlStrcmp(no->name, BAD_CAST nome) == 0) {
            xmlChar* c = xmlNodeGetContent(no);
            std::string t = c ? reinterpret_cast<const char*>(c) : "";
            xmlFree(c);
            const auto i = t.find_first_not_of(" \t\r\n"), f = t.find_last_not_of(" \t\r\n");
            return i == std::string::npos ? std::string() : t.substr(i, f - i + 1);
        }
        std::string t = Texto(no->children, nome);
        if (!t.empty()) return t;
    }
    return {};
}

// A sample and what libxml2 finds in it before the clock starts: its root element, and the
// numbers the reader must give back (the NFS-e's, none in a DPS, and the DPS's).
struct Amostra {
    std::string nome, xml, raiz, nNFSe, nDPS;
};

Amostra Carrega(const fs::path& arquivo) {
    Amostra a{arquivo.filename().string(), Le(arquivo), {}, {}, {}};
    xmlDocPtr d = Parse(a.xml);
    if (xmlNodePtr r = xmlDocGetRootElement(d)) {
        a.raiz = reinterpret_cast<const char*>(r->name);
        a.nNFSe = Texto(r, "nNFSe");
        a.nDPS = Texto(r, "nDPS");
    }
    xmlFreeDoc(d);
    return a;
}

// One read by the program's reader, as the national provider makes it: a fresh reader for a
// fresh note, made before the round and freed after it (only LerXml is timed).
struct Leitura {
    TNFSe nota;
    national::TNFSeR_PadraoNacional leitor{nullptr};
    explicit Leitura(const Amostra& a) {
        leitor.NFSe = &nota;
        leitor.Arquivo = a.xml;
    }
    void Le() {
        if (!leitor.LerXml()) throw std::runtime_error("o leitor recusou a amostra");
        benchmark::DoNotOptimize(nota.Numero.data());
    }
    // The note read holds the sample's numbers.
    void Confere(const Amostra& a) const {
        if (nota.infNFSe.nNFSe != a.nNFSe || nota.IdentificacaoRps.Numero != a.nDPS)
            throw std::runtime_error(a.nome + ": o leitor leu a NFS-e '" + nota.infNFSe.nNFSe + "' e a DPS '" +
                                     nota.IdentificacaoRps.Numero + "', e não '" + a.nNFSe + "' e '" + a.nDPS + "'");
    }
};

// What the bare read keeps of a document, as a reader must: the text of every leaf element
// and every Id attribute, by name.
struct LidoBruto {
    std::vector<std::pair<std::string, std::string>> folhas, ids;
};

void CopiaFolhas(xmlNodePtr no, LidoBruto& l) {
    for (; no; no = no->next) {
        if (no->type != XML_ELEMENT_NODE) continue;
        if (xmlChar* id = xmlGetProp(no, BAD_CAST "Id")) {
            l.ids.emplace_back(reinterpret_cast<const char*>(no->name), reinterpret_cast<const char*>(id));
            xmlFree(id);
        }
        bool folha = true;
        for (xmlNodePtr c = no->children; c && folha; c = c->next) folha = c->type != XML_ELEMENT_NODE;
        if (!folha) {
            CopiaFolhas(no->children, l);
            continue;
        }
        xmlChar* t = xmlNodeGetContent(no);
        l.folhas.emplace_back(reinterpret_cast<const char*>(no->name), t ? reinterpret_cast<const char*>(t) : "");
        xmlFree(t);
    }
}

// libxml2's bare read of the same bytes: parsed, every leaf's text and every Id copied out (what
// the reader takes from the document), the document freed; it must give the sample's root and
// numbers.
void ParseBruto(const Amostra& a) {
    xmlDocPtr d = Parse(a.xml);
    const xmlNodePtr r = xmlDocGetRootElement(d);
    const bool ok = r && a.raiz == reinterpret_cast<const char*>(r->name);
    LidoBruto l;
    if (ok) CopiaFolhas(r, l);
    benchmark::DoNotOptimize(l.folhas.data());
    xmlFreeDoc(d);
    if (!ok) throw std::runtime_error(a.nome + ": o libxml2 não leu o documento");
    auto valor = [&](const char* nome) {
        for (const auto& [n, v] : l.folhas) {
            if (n != nome) continue;
            const auto i = v.find_first_not_of(" \t\r\n"), f = v.find_last_not_of(" \t\r\n");
            return i == std::string::npos ? std::string() : v.substr(i, f - i + 1);
        }
        return std::string();
    };
    if (valor("nNFSe") != a.nNFSe || valor("nDPS") != a.nDPS)
        throw std::runtime_error(a.nome + ": a leitura bruta não achou os números da amostra");
}

// The samples the reader reads: the DPS and NFS-e files that parse (the malformed one and
// the event are not notes).
std::vector<fs::path> Amostras() {
    std::vector<fs::path> r;
    for (const auto& f : fs::directory_iterator(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional")) {
        const std::string nome = f.path().filename().string();
        if (nome.rfind("dps-", 0) != 0 && nome.rfind("nfse-", 0) != 0) continue;
        if (Carrega(f.path()).raiz.empty()) continue;
        r.push_back(f.path());
    }
    std::sort(r.begin(), r.end());
    return r;
}

// The samples in one round: the reader reads each of them, libxml2 parses each of them, the two
// sides in alternate order; the time of a round is the reader's.
void Compara(benchmark::State& estado, const std::vector<Amostra>& amostras) {
    kovr_bench::Comparacao c;
    std::size_t bytes = 0;
    for (const auto& a : amostras) bytes += a.xml.size();
    for (auto _ : estado) {
        std::vector<std::unique_ptr<Leitura>> leituras;
        for (const auto& a : amostras) leituras.push_back(std::make_unique<Leitura>(a));
        const auto m = c.Rodada(
            [&] {
                for (auto& l : leituras) l->Le();
            },
            [&] {
                for (const auto& a : amostras) ParseBruto(a);
            });
        estado.SetIterationTime(m.ms / 1000);
        for (std::size_t i = 0; i < amostras.size(); ++i) leituras[i]->Confere(amostras[i]);
    }
    estado.counters["amostras"] = static_cast<double>(amostras.size());
    c.Relata(estado, "leitor", "xmlReadMemory", true);
    estado.SetBytesProcessed(static_cast<std::int64_t>(estado.iterations() * bytes));
}

void LerAmostra(benchmark::State& estado, const fs::path& arquivo) {
    kovr_bench::Executa(estado, [&] { Compara(estado, {Carrega(arquivo)}); });
}

void LerTodasAsAmostras(benchmark::State& estado) {
    kovr_bench::Executa(estado, [&] {
        std::vector<Amostra> amostras;
        for (const auto& a : Amostras()) amostras.push_back(Carrega(a));
        if (amostras.empty()) throw std::runtime_error("nenhuma amostra");
        Compara(estado, amostras);
    });
}
BENCHMARK(LerTodasAsAmostras)->UseManualTime()->Iterations(201)->Unit(benchmark::kMicrosecond);

const bool registradas = [] {
    for (const auto& a : Amostras())
        benchmark::RegisterBenchmark(("LerAmostra/" + a.filename().string()).c_str(),
                                     [a](benchmark::State& e) { LerAmostra(e, a); })
            ->UseManualTime()
            ->Iterations(1001)
            ->Unit(benchmark::kMicrosecond);
    return true;
}();

}  // namespace
