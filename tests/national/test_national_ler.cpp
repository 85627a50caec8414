// The national reader: every NFS-e and DPS of the shared samples read with its values,
// the document kind by the root element, the derived values, and a DPS written, read
// and written again giving the same bytes.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_LerXml.h"
#include "nota_completa.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {

using namespace nfse_model;
using national::TNFSeR_PadraoNacional;
using national::TNFSeW_PadraoNacional;

const std::filesystem::path kAmostras = std::filesystem::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional";

std::string LerArquivo(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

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

// Every NFS-e and DPS of the folder must have a row here.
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

TEST(AmostrasNacionais, CadaNFSeEDPSLidaComSeusValores) {
    int lidas = 0;
    for (const auto& entrada : std::filesystem::directory_iterator(kAmostras)) {
        std::string nome = entrada.path().filename().string();
        if (entrada.path().extension() != ".xml" || nome.rfind("pedRegEvento", 0) == 0) continue;
        SCOPED_TRACE(nome);
        auto it = kEsperados.find(nome);
        ASSERT_NE(it, kEsperados.end()) << "amostra sem valores esperados";
        const auto& e = it->second;
        TNFSe nota;
        if (!e.legivel) {
            TNFSeR_PadraoNacional r(nullptr);
            r.NFSe = &nota;
            r.Arquivo = LerArquivo(entrada.path());
            try {
                r.LerXml();
                ADD_FAILURE() << "lida";
            } catch (const platform::EFscException& ex) {
                EXPECT_EQ(ex.what(), e.erro);
            }
            ++lidas;
            continue;
        }
        Ler(nota, LerArquivo(entrada.path()));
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
            EXPECT_NE(nota.DataEmissao, 0);
        }
        ++lidas;
    }
    EXPECT_EQ(lidas, static_cast<int>(kEsperados.size()));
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

// Federal retentions: the retained ISSQN is subtracted only from a total read from the note.
TEST(Retencoes, ISSRetidoSoSaiDoTotalLido) {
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
        double retencoes;
    } casos[] = {{"<vTotalRet>12.00</vTotalRet>", 7.0}, {"", 6.0}};
    for (const auto& c : casos) {
        std::string xml = base;
        xml.replace(xml.find("%TOTAL%"), 7, c.total);
        TNFSe n;
        Ler(n, xml);
        EXPECT_DOUBLE_EQ(n.Servico.Valores.RetencoesFederais, c.retencoes) << c.total;
        EXPECT_DOUBLE_EQ(n.Servico.Valores.ValorISSRetido, 5.0);
    }
}

std::string Escrever(TNFSe& n, bool nt009) {
    TNFSeW_PadraoNacional w(nullptr);
    w.NFSe = &n;
    w.Ambiente = nt009 ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
    w.CodMunEmit = 3304557;
    w.VersaoNFSe = TVersaoNFSe::ve101;
    w.Opcoes().QuebraLinha = "|";
    w.GerarXml();
    return w.Documento().SalvarEmTexto();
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
