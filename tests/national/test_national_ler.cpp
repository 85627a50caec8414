// The national reader: every NFS-e and DPS of the shared samples read with its values,
// the document kind by the root element, the derived values, and a DPS written, read
// and written again giving the same bytes.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"
#include "platform/Text.h"
#include "test_national_provider_apoio.h"
#include "tests/amostras/amostras_nacionais.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace nfse_model;
using national::TNFSeR_PadraoNacional;

void Ler(TNFSe& nota, const std::string& xml) {
    TNFSeR_PadraoNacional r(nullptr);
    r.NFSe = &nota;
    r.Arquivo = xml;
    ASSERT_TRUE(r.LerXml());
}

struct Esperado {
    TtpXML tipo;
    std::string id, serie, nDPS, prestador, tomador, numero, chave;
    double vServ, vLiq, issRetido;
    bool legivel = true;
    std::string erro = {};  // the parser's message for a file that is not XML
};

// Known values of the shared samples; a file not listed here is checked against the
// independent reading alone.
const std::map<std::string, Esperado> kEsperados = {
    {"dps-1.00-prestador-cpf.xml",
     {TtpXML::txmlRPS, "231400310000667299238300001000000000000046", "00001", "46", "06672992383", "10237604000100", "",
      "", 1850, 0, 0}},
    {"dps-1.00-regime-normal.xml",
     {TtpXML::txmlRPS, "420240420000000000000000007000000000000002", "00007", "2", "00000000000000", "00000000000000",
      "", "", 20, 0, 0}},
    {"dps-1.00-simples-nacional.xml",
     {TtpXML::txmlRPS, "140015920176113500013200900000000000000006", "900", "6", "01761135000132", "", "", "",
      999999999.99, 0, 0}},
    {"dps-1.01-regime-normal-ibscbs.xml",
     {TtpXML::txmlRPS, "330455721190597100010500333000000000000006", "333", "6", "11905971000105", "39847728000199", "",
      "", 10000, 0, 0}},
    {"nfse-1.00-prestador-cpf-signed.xml",
     {TtpXML::txmlNFSe, "231400310000667299238300001000000000000046", "00001", "46", "06672992383", "10237604000100",
      "46", "23140031100006672992383000000000004625120025708585", 1850, 1757.50, 92.50}},
    // A raw '&' in a name: the text is not XML and the parser's error is raised.
    {"nfse-1.01-malformed-ampersand.xml",
     {TtpXML::txmlNFSe, "", "", "", "", "", "", "", 0, 0, 0, false, "xmlParseEntityRef: no name (linha 98)"}},
};

void ConferirConhecidos(const TNFSe& nota, const Esperado& e) {
    EXPECT_EQ(nota.tpXML, e.tipo);
    EXPECT_EQ(nota.InfID.ID, e.id);
    EXPECT_EQ(nota.IdentificacaoRps.Serie, e.serie);
    EXPECT_EQ(nota.IdentificacaoRps.Numero, e.nDPS);
    EXPECT_EQ(nota.Prestador.Identificacao.CNPJCPF, e.prestador);
    EXPECT_EQ(nota.Tomador.Identificacao.CNPJCPF, e.tomador);
    EXPECT_EQ(nota.Numero, e.numero);
    EXPECT_EQ(nota.infNFSe.ID, e.chave);
    EXPECT_DOUBLE_EQ(nota.Servico.Valores.ValorServicos, e.vServ);
    if (e.tipo == TtpXML::txmlNFSe) {
        EXPECT_DOUBLE_EQ(nota.Servico.Valores.ValorLiquidoNfse, e.vLiq);
        EXPECT_DOUBLE_EQ(nota.Servico.Valores.ValorISSRetido, e.issRetido);
        EXPECT_EQ(nota.CodigoVerificacao, e.chave);
    }
}

using kovr_amostras::Documento;
using kovr_amostras::Tipo;

// The note against the independent XPath reading of the same file, field by field (an
// absent field reads as the empty value of its kind).
void ConferirComXPath(const TNFSe& n, const Documento& d) {
    using Texto = std::function<std::string(const TNFSe&)>;
    using Numero = std::function<double(const TNFSe&)>;
    const std::pair<const char*, Texto> textos[] = {
        {"chave", [](const TNFSe& x) { return x.infNFSe.ID; }},
        {"nNFSe", [](const TNFSe& x) { return x.Numero; }},
        {"xLocEmi", [](const TNFSe& x) { return x.infNFSe.xLocEmi; }},
        {"emit.doc", [](const TNFSe& x) { return x.infNFSe.emit.Identificacao.CNPJCPF; }},
        {"emit.xNome", [](const TNFSe& x) { return x.infNFSe.emit.RazaoSocial; }},
        {"dps.Id", [](const TNFSe& x) { return x.InfID.ID; }},
        {"serie", [](const TNFSe& x) { return x.IdentificacaoRps.Serie; }},
        {"nDPS", [](const TNFSe& x) { return x.IdentificacaoRps.Numero; }},
        {"toma.doc", [](const TNFSe& x) { return x.Tomador.Identificacao.CNPJCPF; }},
        {"toma.xNome", [](const TNFSe& x) { return x.Tomador.RazaoSocial; }},
        {"interm.doc", [](const TNFSe& x) { return x.Intermediario.Identificacao.CNPJCPF; }},
        {"interm.xNome", [](const TNFSe& x) { return x.Intermediario.RazaoSocial; }},
        {"cTribNac", [](const TNFSe& x) { return x.Servico.ItemListaServico; }},
        {"cTribMun", [](const TNFSe& x) { return x.Servico.CodigoTributacaoMunicipio; }},
        {"cNBS", [](const TNFSe& x) { return x.Servico.CodigoNBS; }},
        {"cIndOp", [](const TNFSe& x) { return x.IBSCBS.cIndOp; }},
        {"cClassTrib", [](const TNFSe& x) { return x.IBSCBS.valores.trib.gIBSCBS.cClassTrib; }},
    };
    for (const auto& [chave, f] : textos) EXPECT_EQ(f(n), d.Campo(chave)) << chave;
    const std::pair<const char*, Numero> numeros[] = {
        {"cLocIncid", [](const TNFSe& x) { return x.infNFSe.cLocIncid; }},
        {"vBC", [](const TNFSe& x) { return x.infNFSe.valores.BaseCalculo; }},
        {"pAliqAplic", [](const TNFSe& x) { return x.infNFSe.valores.Aliquota; }},
        {"vISSQN", [](const TNFSe& x) { return x.infNFSe.valores.ValorIss; }},
        {"vTotalRet", [](const TNFSe& x) { return x.infNFSe.valores.vTotalRet; }},
        {"vLiq", [](const TNFSe& x) { return x.infNFSe.valores.ValorLiquidoNfse; }},
        {"vTotNF", [](const TNFSe& x) { return x.infNFSe.IBSCBS.totCIBS.vTotNF; }},
        {"vIBSTot", [](const TNFSe& x) { return x.infNFSe.IBSCBS.totCIBS.gIBS.vIBSTot; }},
        {"vCBS", [](const TNFSe& x) { return x.infNFSe.IBSCBS.totCIBS.gCBS.vCBS; }},
        {"vServ", [](const TNFSe& x) { return x.Servico.Valores.ValorServicos; }},
        {"pAliq", [](const TNFSe& x) { return x.Servico.Valores.tribMun.pAliq; }},
        {"vPis", [](const TNFSe& x) { return x.Servico.Valores.ValorPIS; }},
        {"vCofins", [](const TNFSe& x) { return x.Servico.Valores.ValorCOFINS; }},
        {"vRetCP", [](const TNFSe& x) { return x.Servico.Valores.ValorINSS; }},
        {"vRetIRRF", [](const TNFSe& x) { return x.Servico.Valores.ValorIRRF; }},
        {"vRetCSLL", [](const TNFSe& x) { return x.Servico.Valores.ValorCSLL; }},
        {"dhProc", [](const TNFSe& x) { return x.infNFSe.dhProc; }},
        {"dhEmi", [](const TNFSe& x) { return x.DataEmissaoRps; }},
        {"dCompet", [](const TNFSe& x) { return x.Competencia; }},
    };
    for (const auto& [chave, f] : numeros) {
        const std::string k = chave;
        const double esperado = k[0] == 'd' ? d.Data(k) : d.Valor(k);
        EXPECT_NEAR(f(n), esperado, 0.005) << chave << " = " << d.Campo(k);
    }
    // The provider: the emitter of an NFS-e, else the DPS's prest.
    const bool emit = d.Tem("emit.doc");
    EXPECT_EQ(n.Prestador.Identificacao.CNPJCPF, d.Campo(emit ? "emit.doc" : "prest.doc"));
    EXPECT_EQ(n.Prestador.RazaoSocial, d.Campo(emit ? "emit.xNome" : "prest.xNome"));
    if (d.Tem("tribISSQN")) {
        EXPECT_EQ(TtribISSQNParaCodigo(n.Servico.Valores.tribMun.tribISSQN), d.Campo("tribISSQN"));
    }
    if (d.Tem("tpRetISSQN")) {
        EXPECT_EQ(TtpRetISSQNParaCodigo(n.Servico.Valores.tribMun.tpRetISSQN), d.Campo("tpRetISSQN"));
    }
    EXPECT_EQ(n.Producao, d.Campo("tpAmb") == "1" ? TnfseSimNao::snSim : TnfseSimNao::snNao);
    // Text without the source's line breaks, the provider's marker turned into CR LF.
    EXPECT_EQ(n.Servico.Discriminacao, platform::ReplaceAll(d.Campo("xDescServ"), "\\n", "\r\n"));
    EXPECT_EQ(n.tpXML, d.tipo == Tipo::nfse ? TtpXML::txmlNFSe : TtpXML::txmlRPS);
    if (d.tipo == Tipo::nfse) {
        EXPECT_EQ(n.CodigoVerificacao, d.Campo("chave"));
        EXPECT_NEAR(n.DataEmissao, d.Data("dhProc"), 1e-6);
    }
}

// What an iteration over a folder did with its files.
struct Resumo {
    std::vector<std::string> lidos, ignorados;
    int assinaturas = 0, validas = 0;  // signed NFS-e checked, and those both checks accept
};

// LerEvento of the national provider, protected there.
struct AcessoEvento : national::TFscNFSeProviderPadraoNacional {
    static auto Ler() { return &AcessoEvento::LerEvento; }
};

class AmostrasNacionais : public national::teste::ProvedorNacionalTeste {
  protected:
    // Every file of the folder: an NFS-e or DPS through the national reader, an event
    // through the provider's event reading, each against the independent reading; a
    // signed NFS-e verified by the program and by xmlsec1. Only a file named as meant to
    // be bad may be skipped; any other unreadable file is a failure with its reason.
    Resumo VerificarPasta(const fs::path& pasta) {
        Resumo r;
        for (const auto& arquivo : kovr_amostras::Arquivos(pasta)) {
            const Documento d = kovr_amostras::Ler(arquivo);
            SCOPED_TRACE(d.nome);
            auto conhecido = kEsperados.find(d.nome);
            if (d.tipo == Tipo::ruim) {
                if (!d.marcadoRuim) {
                    ADD_FAILURE() << d.nome << ": " << d.motivo;
                    continue;
                }
                // Refused by the reader too, with the parser's message.
                TNFSe nota;
                TNFSeR_PadraoNacional leitor(nullptr);
                leitor.NFSe = &nota;
                leitor.Arquivo = d.texto;
                try {
                    leitor.LerXml();
                    ADD_FAILURE() << "lido";
                } catch (const platform::EFscException& ex) {
                    if (conhecido != kEsperados.end()) {
                        EXPECT_EQ(ex.what(), conhecido->second.erro);
                    }
                }
                r.ignorados.push_back(d.nome);
                continue;
            }
            if (d.tipo == Tipo::evento) {
                nfse_component::TNFSeEnviarEventoResponse resp;
                ((*provedor).*AcessoEvento::Ler())(resp, d.texto, d.texto);
                EXPECT_EQ(resp.IdEvento, d.Campo(d.Tem("registro.Id") ? "registro.Id" : "evento.Id"));
                EXPECT_EQ(resp.idNota, d.Campo("chNFSe"));
                r.lidos.push_back(d.nome);
                continue;
            }
            TNFSe nota;
            Ler(nota, d.texto);
            if (HasFatalFailure()) return r;
            ConferirComXPath(nota, d);
            if (conhecido != kEsperados.end()) ConferirConhecidos(nota, conhecido->second);
            if (d.assinaturaNaRaiz) {
                std::string msg, saida;
                const bool nosso = c->SSL().ValidarAssinatura(d.texto, msg, "infNFSe");
                const bool xmlsec = kovr_amostras::AssinaturaValidaXmlsec(arquivo, saida);
                EXPECT_EQ(nosso, xmlsec) << "programa: " << msg << "\nxmlsec1: " << saida;
                ++r.assinaturas;
                if (nosso && xmlsec) ++r.validas;
            }
            r.lidos.push_back(d.nome);
        }
        return r;
    }
};

TEST_F(AmostrasNacionais, CadaArquivoLidoEConferido) {
    const auto arquivos = kovr_amostras::Arquivos(kovr_amostras::PastaAmostras());
    const Resumo r = VerificarPasta(kovr_amostras::PastaAmostras());
    EXPECT_EQ(r.lidos.size() + r.ignorados.size(), arquivos.size());
    EXPECT_GE(r.lidos.size(), 1u);
}

// A copy of the folder with documents no table lists (indented, re-prefixed, a DPS
// written by this program, a registered event, one more file meant to be bad): each is
// read and checked; a new unreadable file that does not say it is bad fails the test.
TEST_F(AmostrasNacionais, CopiaComDocumentosNovosLidaInteira) {
    TNFSe propria;
    national::teste::PreencherNota(propria, true);
    // The indented NFS-e 1.01 signed again here, with the test company's certificate (the
    // signatures of the samples were broken by their reformatting).
    std::string nfse = kovr_amostras::LerArquivo(kovr_amostras::PastaExtras() / "nfse-1.01-indentada.xml");
    const auto assinatura = nfse.find("<Signature", nfse.rfind("</infNFSe>"));
    ASSERT_NE(assinatura, std::string::npos);
    nfse.erase(assinatura, nfse.rfind("</NFSe>") - assinatura);
    const std::string assinada = c->SSL().Assinar(nfse, "NFSe", "infNFSe");
    const fs::path copia = kovr_amostras::CopiaComExtras(
        pasta / "amostras",
        {{"dps-1.01-escrita-pelo-programa.xml", national::teste::EscreverDPS(propria, TFscTipoAmbiente::taHomologacao)},
         {"nfse-1.01-assinada-de-novo.xml", assinada}});
    const Resumo r = VerificarPasta(copia);
    std::vector<std::string> novos;
    for (const auto& a : kovr_amostras::Arquivos(copia))
        if (!kEsperados.count(a.filename().string())) novos.push_back(a.filename().string());
    ASSERT_GE(novos.size(), 8u);
    for (const auto& nome : novos) {
        const bool lido = std::find(r.lidos.begin(), r.lidos.end(), nome) != r.lidos.end();
        const bool ignorado = std::find(r.ignorados.begin(), r.ignorados.end(), nome) != r.ignorados.end();
        EXPECT_TRUE(nome.find("malformed") != std::string::npos ? ignorado : lido) << nome;
    }
    EXPECT_GE(r.assinaturas, 4);
    EXPECT_GE(r.validas, 1);

    kovr_teste::GravarArquivo(copia / "dps-1.01-cortada.xml", "<DPS><infDPS Id=\"DPS1\"><nDPS>1</nDPS>");
    EXPECT_NONFATAL_FAILURE(VerificarPasta(copia), "dps-1.01-cortada.xml: não é XML bem formado");
    fs::remove(copia / "dps-1.01-cortada.xml");
    kovr_teste::GravarArquivo(copia / "outro-documento.xml", "<NFe><infNFe/></NFe>");
    EXPECT_NONFATAL_FAILURE(VerificarPasta(copia), "outro-documento.xml: não é NFS-e, DPS nem evento (raiz NFe)");
}

// The kind comes from the root element, not from text anywhere in the document.
TEST(TipoDoDocumento, PelaRaiz) {
    TNFSe a;
    Ler(a,
        "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\"><infDPS Id=\"DPS1\"><nDPS>7</nDPS><serv><cServ>"
        "<xDescServ>Consultoria NFSe de teste</xDescServ></cServ></serv></infDPS></DPS>");
    EXPECT_EQ(a.tpXML, TtpXML::txmlRPS);
    EXPECT_EQ(a.IdentificacaoRps.Numero, "7");
    TNFSe b;
    Ler(b, "<Retorno><NFSe versao=\"1.01\"><infNFSe Id=\"NFS12\"><nNFSe>9</nNFSe></infNFSe></NFSe></Retorno>");
    EXPECT_EQ(b.tpXML, TtpXML::txmlNFSe);
    EXPECT_EQ(b.Numero, "9");
}

// A document that holds no note is refused by the reader with the kind of document it is,
// nothing of it taken: an event, an event request, another root, a note or DPS without its group.
TEST(TipoDoDocumento, QueNaoENotaERecusadoPeloTipo) {
    const std::string ns = " xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"";
    const std::string pedido = "<pedRegEvento" + ns +
                               "><infPedReg Id=\"PRE1\"><tpAmb>2</tpAmb><chNFSe>1</chNFSe></infPedReg></pedRegEvento>";
    struct Caso {
        std::string xml, tipo;
    } casos[] = {
        {"<evento" + ns + "><infEvento Id=\"EVT1\"><nSeqEvento>1</nSeqEvento>" + pedido + "</infEvento></evento>",
         "um evento da NFS-e (evento)"},
        {pedido, "um pedido de registro de evento da NFS-e (pedRegEvento)"},
        {"<consulta><nNFSe>9</nNFSe></consulta>", "um documento de raiz <consulta>"},
        {"<NFSe" + ns + "><nNFSe>9</nNFSe></NFSe>", "uma NFS-e sem o grupo infNFSe"},
        {"<DPS" + ns + "><nDPS>7</nDPS></DPS>", "uma DPS sem o grupo infDPS"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.tipo);
        TNFSe n;
        TNFSeR_PadraoNacional r(nullptr);
        r.NFSe = &n;
        r.Arquivo = c.xml;
        try {
            r.LerXml();
            ADD_FAILURE() << "lido como nota";
        } catch (const platform::EFscException& e) {
            EXPECT_EQ(std::string(e.what()), "O XML não é uma NFS-e nem uma DPS: é " + c.tipo + ", e não foi lido como nota.");
        }
        EXPECT_EQ(n.Numero, "");
        EXPECT_EQ(n.IdentificacaoRps.Numero, "");
    }
}

TEST(Falhas, TextoVazioOuSemRaiz) {
    TNFSe n;
    TNFSeR_PadraoNacional r(nullptr);
    r.NFSe = &n;
    try {
        r.LerXml();
        ADD_FAILURE();
    } catch (const platform::EFscException& e) {
        EXPECT_STREQ(e.what(), "Arquivo xml não carregado.");
    }
}

// Federal retentions: the retained ISSQN is subtracted from the total read from the note,
// which includes it (12 - 5), never from the one summed from the DPS's federal taxes, which
// does not (CP 1 + IRRF 2 + PIS 3 by code 5 is 6), and from nothing when it is not retained.
TEST(Retencoes, ISSRetidoSaiDoTotalLidoOuSomado) {
    const char* base =
        "<NFSe><infNFSe Id=\"NFS1\"><valores><vISSQN>5.00</vISSQN>%TOTAL%</valores><DPS><infDPS Id=\"DPS1\"><valores>"
        "<vServPrest><vServ>100.00</vServ></vServPrest><trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>2</"
        "tpRetISSQN>"
        "</tribMun><tribFed><piscofins><CST>01</CST><vPis>3.00</vPis><vCofins>4.00</vCofins><tpRetPisCofins>5</"
        "tpRetPisCofins>"
        "</piscofins><vRetCP>1.00</vRetCP><vRetIRRF>2.00</vRetIRRF></tribFed></trib></valores></infDPS></DPS></"
        "infNFSe></NFSe>";
    struct Caso {
        const char* total;
        const char* retencao;  // tpRetISSQN
        double retencoes, issRetido;
    } casos[] = {{"<vTotalRet>12.00</vTotalRet>", "2", 7.0, 5.0},
                 {"", "2", 6.0, 5.0},
                 {"<vTotalRet>0.00</vTotalRet>", "3", 6.0, 5.0},
                 {"<vTotalRet>12.00</vTotalRet>", "1", 12.0, 0.0},
                 {"", "1", 6.0, 0.0}};
    for (const auto& c : casos) {
        std::string xml = base;
        xml.replace(xml.find("%TOTAL%"), 7, c.total);
        xml = platform::ReplaceAll(xml, "<tpRetISSQN>2</tpRetISSQN>", std::string("<tpRetISSQN>") + c.retencao +
                                                                          "</tpRetISSQN>");
        TNFSe n;
        Ler(n, xml);
        EXPECT_DOUBLE_EQ(n.Servico.Valores.RetencoesFederais, c.retencoes) << c.total << " " << c.retencao;
        EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorISSRetido, c.issRetido) << c.total << " " << c.retencao;
    }
}

// A coded field whose group the DPS leaves out reads as the field absent inside its group: no
// PIS/COFINS withholding code is the empty value whether piscofins, tribFed or trib is there or
// not, and without the IBS/CBS group the note is not for a final consumer, as an absent indFinal
// reads. A note read again does not keep the code of the document read before.
TEST(PadroesDosGruposAusentes, CodigoAusenteComOuSemOGrupo) {
    const std::string tribMun = "<tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>1</tpRetISSQN></tribMun>";
    const auto dps = [&](const std::string& trib, const std::string& ibscbs) {
        return "<DPS xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"><infDPS Id=\"DPS1\"><tpAmb>2</tpAmb>"
               "<valores><vServPrest><vServ>100.00</vServ></vServPrest>" +
               trib + "</valores>" + ibscbs + "</infDPS></DPS>";
    };
    const std::string ibscbs =
        "<IBSCBS><indFinal>1</indFinal><cIndOp>100301</cIndOp><valores><trib><gIBSCBS><CST>000"
        "</CST><cClassTrib>000001</cClassTrib></gIBSCBS></trib></valores></IBSCBS>";
    struct Caso {
        const char* nome;
        std::string xml;
        TtpRetPisCofins tpRetPisCofins;
        TindFinal indFinal;
    } casos[] = {
        {"sem trib",
         "<DPS><infDPS Id=\"DPS1\"><valores><vServPrest><vServ>100.00</vServ></vServPrest></valores>"
         "</infDPS></DPS>",
         TtpRetPisCofins::trVazio, TindFinal::ifNao},
        {"sem tribFed", dps("<trib>" + tribMun + "</trib>", ""), TtpRetPisCofins::trVazio, TindFinal::ifNao},
        {"tribFed vazio", dps("<trib>" + tribMun + "<tribFed/></trib>", ""), TtpRetPisCofins::trVazio,
         TindFinal::ifNao},
        {"tribFed sem piscofins", dps("<trib>" + tribMun + "<tribFed><vRetCSLL>4.65</vRetCSLL></tribFed></trib>", ""),
         TtpRetPisCofins::trVazio, TindFinal::ifNao},
        {"piscofins sem o código",
         dps("<trib>" + tribMun + "<tribFed><piscofins><CST>08</CST></piscofins></tribFed></trib>", ibscbs),
         TtpRetPisCofins::trVazio, TindFinal::ifSim},
        {"código 0",
         dps("<trib>" + tribMun +
                 "<tribFed><piscofins><CST>08</CST><tpRetPisCofins>0</tpRetPisCofins></piscofins>"
                 "<vRetCSLL>4.65</vRetCSLL></tribFed></trib>",
             ibscbs),
         TtpRetPisCofins::trpiscofinscsllNaoRetido, TindFinal::ifSim},
        {"código 1",
         dps("<trib>" + tribMun +
                 "<tribFed><piscofins><CST>08</CST><tpRetPisCofins>1</tpRetPisCofins></piscofins>"
                 "</tribFed></trib>",
             "<IBSCBS><cIndOp>100301</cIndOp><valores><trib><gIBSCBS><CST>000</CST><cClassTrib>000001"
             "</cClassTrib></gIBSCBS></trib></valores></IBSCBS>"),
         TtpRetPisCofins::trpcRetido, TindFinal::ifNao},
    };
    TNFSe reusada;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        TNFSe n;
        Ler(n, c.xml);
        EXPECT_EQ(n.Servico.Valores.tribFed.tpRetPisCofins, c.tpRetPisCofins);
        EXPECT_EQ(TtpRetPisCofinsParaDescricao(n.Servico.Valores.tribFed.tpRetPisCofins),
                  TtpRetPisCofinsParaDescricao(c.tpRetPisCofins));
        EXPECT_EQ(n.IBSCBS.indFinal, c.indFinal);
        // The same note object, read after the row before.
        Ler(reusada, c.xml);
        EXPECT_EQ(reusada.Servico.Valores.tribFed.tpRetPisCofins, c.tpRetPisCofins);
    }
    // Without a code, the CSLL the note says withheld (vRetCSLL) counts among the federal
    // retentions summed when the note gives no total.
    TNFSe nota;
    Ler(nota, "<NFSe><infNFSe Id=\"NFS1\"><valores><vISSQN>5.00</vISSQN></valores>" +
                  dps("<trib>" + tribMun + "<tribFed><vRetCSLL>4.65</vRetCSLL></tribFed></trib>", "") +
                  "</infNFSe></NFSe>");
    EXPECT_DOUBLE_EQ(nota.Servico.Valores.RetencoesFederais, 4.65);
}

std::string Escrever(TNFSe& n, bool nt009) {
    return national::teste::EscreverDPS(n, nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao, "|");
}

TEST(IdaEVolta, EscreverLerEscreverDaOsMesmosBytes) {
    for (bool nt009 : {false, true}) {
        TNFSe original;
        national::teste::PreencherNota(original, nt009);
        std::string primeiro = Escrever(original, nt009);
        TNFSe lida;
        Ler(lida, primeiro);
        EXPECT_EQ(Escrever(lida, nt009), primeiro) << (nt009 ? "NT009" : "sem nota tecnica");
    }
}

}  // namespace

namespace {

// Rules of the DPS reading beyond copying a tag into its field.
TEST(LeituraDPS, RegrasAlemDaCopia) {
    const std::string chave = "33045572211905971000105000000000000126012345678901";
    const std::string xml =
        "<DPS><infDPS Id=\"DPS3304557\"><tpAmb>2</tpAmb><subst><chSubstda>" + chave +
        "</chSubstda><cMotivo>99</cMotivo></subst><prest><CNPJ>11905971000105</CNPJ></prest><toma><NIF>X1</NIF>"
        "<xNome>Cliente</xNome><end><endExt><cPais>PT</cPais><cEndPost>1000-001</cEndPost><xCidade>Lisboa</xCidade>"
        "<xEstProvReg>LX</xEstProvReg></endExt><xLgr>Rua</xLgr><nro>1</nro><xBairro>B</xBairro></end></toma>"
        "<serv><cServ><cTribNac>010101</cTribNac><xDescServ>linha 1\\nlinha 2</xDescServ></cServ>"
        "<obra><cObra>OB1</cObra><end><CEP>20011000</CEP><xLgr>Obra</xLgr><nro>2</nro><xBairro>C</xBairro></end></"
        "obra></serv>"
        "<valores><vServPrest><vServ>10.00</vServ></vServPrest><trib><tribMun><tribISSQN>1</tribISSQN><tpRetISSQN>1</"
        "tpRetISSQN>"
        "</tribMun><totTrib><vTotTrib><vTotTribFed>0</vTotTribFed><vTotTribEst>0</vTotTribEst><vTotTribMun>0</"
        "vTotTribMun>"
        "</vTotTrib></totTrib></trib></valores><IBSCBS><indDest>0</indDest><valores><trib><CST>000</CST>"
        "<cClassTrib>000001</cClassTrib></trib></valores></IBSCBS></infDPS></DPS>";
    TNFSe n;
    Ler(n, xml);
    EXPECT_EQ(n.Producao, TnfseSimNao::snNao);
    EXPECT_EQ(n.NfseSubstituida, chave.substr(23, 13));
    EXPECT_NE(n.OutrasInformacoes.find("\r\nChave da NFSe Substituida: " + chave), std::string::npos);
    EXPECT_EQ(n.Tomador.Identificacao.NIF, "X1");
    EXPECT_EQ(n.Tomador.Endereco.CodigoPais, SiglaPaisParaCodigoBacen("PT"));
    EXPECT_EQ(n.Tomador.Endereco.CEP, "1000-001");
    EXPECT_EQ(n.Tomador.Endereco.xMunicipio, "Lisboa");
    EXPECT_EQ(n.Servico.Discriminacao, "linha 1\r\nlinha 2");
    EXPECT_EQ(n.ConstrucaoCivil.Endereco.Logradouro, "Obra");
    EXPECT_TRUE(n.Prestador.Endereco.Logradouro.empty());
    EXPECT_EQ(n.Servico.Valores.totTrib.indTotTrib, TindTotTrib::indSim);
    EXPECT_EQ(n.IBSCBS.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cst000);
    EXPECT_EQ(n.IBSCBS.valores.trib.gIBSCBS.cClassTrib, "000001");
    EXPECT_EQ(n.IBSCBS.finNFSe, TfinNFSe::fnfsRegular);
}

// Codes whose conversion refuses an unknown text stop the reading with a message.
TEST(LeituraDPS, CodigoDesconhecidoQueRecusa) {
    TNFSe n;
    TNFSeR_PadraoNacional r(nullptr);
    r.NFSe = &n;
    r.Arquivo = "<DPS><infDPS Id=\"DPS1\"><finNFSe>7</finNFSe></infDPS></DPS>";
    EXPECT_THROW(r.LerXml(), std::exception);
}

}  // namespace

namespace {

// What the service sends back comes in its current form and in the earlier one, and both are
// read alike: the registered event with nDFSe, the request Id of key and event code and no
// request number (current) or with nDFe, the three-digit number in the Id and nPedRegEvento
// (earlier); the NFS-e with xOutInf after valores (current) or right after emit (earlier).
class FormasDoRetorno : public national::teste::ProvedorNacionalTeste {};

TEST_F(FormasDoRetorno, EventoENFSeAtuaisEAnteriores) {
    const std::string chave = "33045572211905971000105000000000014625124504258429";
    const auto evento = [&](bool atual) {
        return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\" "
               "versao=\"1.01\"><infEvento Id=\"EVT" +
               chave +
               "101101001\"><verAplic>SefinNac_1.0</verAplic><ambGer>2</ambGer><nSeqEvento>1</nSeqEvento>"
               "<dhProc>2026-12-15T10:12:13-03:00</dhProc>" +
               (atual ? "<nDFSe>77</nDFSe>" : "<nDFe>77</nDFe>") + "<pedRegEvento versao=\"1.01\"><infPedReg Id=\"PRE" +
               chave + (atual ? "101101" : "101101001") +
               "\"><tpAmb>2</tpAmb><verAplic>Kovrinex</verAplic><dhEvento>2026-12-15T10:11:12-03:00</dhEvento>"
               "<CNPJAutor>11905971000105</CNPJAutor><chNFSe>" +
               chave + "</chNFSe>" + (atual ? "" : "<nPedRegEvento>001</nPedRegEvento>") +
               "<e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>1</cMotivo><xMotivo>Erro na emissao da "
               "nota</xMotivo></e101101></infPedReg></pedRegEvento></infEvento></evento>";
    };
    const auto nfse = [&](bool atual) {
        const std::string emit = "<emit><CNPJ>11905971000105</CNPJ><xNome>EMPRESA TESTE LTDA</xNome></emit>";
        const std::string valores = "<valores><vLiq>1500.00</vLiq></valores>";
        const std::string outras = "<xOutInf>Nota de teste</xOutInf>";
        return "<NFSe xmlns=\"http://www.sped.fazenda.gov.br/nfse\" versao=\"1.01\"><infNFSe Id=\"NFS" + chave +
               "\"><nNFSe>9</nNFSe><verAplic>SefinNac_1.0</verAplic><nDFSe>9</nDFSe>" +
               (atual ? emit + valores + outras : emit + outras + valores) + "</infNFSe></NFSe>";
    };
    for (bool atual : {true, false}) {
        SCOPED_TRACE(atual ? "forma atual" : "forma anterior");
        nfse_component::TNFSeEnviarEventoResponse r;
        const std::string xml = evento(atual);
        ((*provedor).*AcessoEvento::Ler())(r, xml, xml);
        EXPECT_EQ(r.IdEvento, chave + "101101001");
        EXPECT_EQ(r.idNota, chave);
        EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamento);
        EXPECT_EQ(r.nSeqEvento, 1);
        EXPECT_EQ(r.ArquivoRetorno, xml);

        TNFSe nota;
        Ler(nota, nfse(atual));
        EXPECT_EQ(nota.infNFSe.nNFSe, "9");
        EXPECT_EQ(nota.infNFSe.nDFSe, "9");
        EXPECT_EQ(nota.OutrasInformacoes, "Nota de teste");
        EXPECT_DOUBLE_EQ(nota.infNFSe.valores.ValorLiquidoNfse, 1500.00);
    }
    // The earlier form as the service really sent it (a registered cancellation of restricted
    // production).
    const Documento d = kovr_amostras::Ler(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" /
                                           "evento-1.01-unimake-cancelamento-registrado-compacto.xml");
    nfse_component::TNFSeEnviarEventoResponse r;
    ((*provedor).*AcessoEvento::Ler())(r, d.texto, d.texto);
    EXPECT_EQ(r.idNota, d.Campo("chNFSe"));
    EXPECT_EQ(r.tpEvento, TtpEvento::teCancelamento);
}

}  // namespace
