// The national samples read into the model by local name whatever prefix they use, and
// the IBS/CBS groups written back: equal to the sample, valid against the official
// schema, and stable through write -> read -> write.
#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscNFSeXLerXml.h"
#include "platform/DateTime.h"
#include "platform/IniFile.h"
#include "platform/Process.h"
#include "tests/amostras/amostras_nacionais.h"
#include "tests/nfse_model/test_xml_provider.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

using namespace nfse_model;
namespace fs = std::filesystem;

namespace {

const fs::path kAmostras = fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional";
const fs::path kEsquemaDPS = fs::path(KOVR_SHARED_DIR) / "schemas" / "nfse-nacional" / "1.01" / "DPS_v1.01.xsd";
// Documents written for schema validation go here. The tests do not delete them, so they can be
// inspected after a failure.
const fs::path kArtefatos = fs::path(KOVR_ARTIFACTS_DIR) / "nfse_model";

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string and no error, so a wrong path only shows up in the caller.
std::string LerArquivo(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void Gravar(const fs::path& p, const std::string& texto) {
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before
    // another process, such as xmllint, opens it.
    std::ofstream(p, std::ios::binary) << texto;
}

// Every element name gets the prefix, bound to the namespace the default one was.
std::string ComPrefixo(const std::string& xml, const std::string& prefixo) {
    if (prefixo.empty()) return xml;
    // A letter must follow the bracket, so the XML declaration and comments stay as they are. The
    // optional slash is carried over: with ns2, an opening DPS becomes ns2:DPS and its closing tag
    // keeps the slash in front of the prefix.
    std::string r = std::regex_replace(xml, std::regex("<(/?)([A-Za-z])"), "<$1" + prefixo + ":$2");
    // Every default declaration is rebound, nested ones included, so inner elements stay in their
    // own namespace. Declarations that already name a prefix do not match the pattern.
    return std::regex_replace(r, std::regex("xmlns=\""), "xmlns:" + prefixo + "=\"");
}

// A reader of the sample documents: identification, a few texts and the IBS/CBS groups,
// every element found by its local name.
class LeitorAmostra : public TNFSeRClass {
  public:
    using TNFSeRClass::TNFSeRClass;
    std::string NomeClasse() const override { return "LeitorAmostra"; }

    // Works from the outside in. An NFSe gives its own fields and then moves no to the DPS inside
    // it, which the next test handles exactly like a document whose root is a DPS. An evento is
    // likewise stepped down to its pedRegEvento. The tree is discarded at the end, so everything
    // has to be copied into the note before that.
    bool LerXml() override {
        if (!Documento) Documento = std::make_unique<TFscXmlDocument>();
        Documento->CarregarDeTexto(TratarXml(Arquivo));
        const TFscXmlNode* no = Documento->Raiz();
        // Decided from the raw text and with two outcomes only, so an event is marked txmlRPS as
        // well.
        TipoXml = ContemNFSe(Arquivo) ? TtpXML::txmlNFSe : TtpXML::txmlRPS;
        if (no->NomeLocal() == "NFSe") {
            const TFscXmlNode* inf = Filho(no, "infNFSe");
            NFSe->infNFSe.ID = ObterConteudoAtributo(inf->Atributos().LocalizarPorNome("Id"));
            NFSe->Numero = LerTexto(inf, "nNFSe");
            NFSe->infNFSe.dhProc = LerData(inf, "dhProc", TTipoCampoXml::tcDataHora);
            // This outer group goes to infNFSe.IBSCBS. The group of the same name inside the DPS
            // is read further down into the note's own IBSCBS, and the two must not be mixed.
            LerIBSCBSNFSe(Filho(inf, "IBSCBS"), NFSe->infNFSe.IBSCBS);
            no = Filho(inf, "DPS");
        }
        // no is null when an NFSe carries no DPS, so it is tested before its name is read.
        if (no && no->NomeLocal() == "DPS") {
            const TFscXmlNode* inf = Filho(no, "infDPS");
            NFSe->InfID.ID = ObterConteudoAtributo(inf->Atributos().LocalizarPorNome("Id"));
            NFSe->IdentificacaoRps.Numero = LerTexto(inf, "nDPS");
            NFSe->IdentificacaoRps.Serie = LerTexto(inf, "serie");
            NFSe->Servico.Discriminacao = LerTexto(Filho(Filho(inf, "serv"), "cServ"), "xDescServ");
            LerIBSCBS(Filho(inf, "IBSCBS"), NFSe->IBSCBS);
        } else if (no && no->NomeLocal() == "evento") {
            no = Filho(Filho(no, "infEvento"), "pedRegEvento");
        }
        if (no && no->NomeLocal() == "pedRegEvento") {
            const TFscXmlNode* inf = Filho(no, "infPedReg");
            // InfID.ID holds the request's Id for events and the DPS's Id for the other documents.
            NFSe->InfID.ID = ObterConteudoAtributo(inf->Atributos().LocalizarPorNome("Id"));
            NFSe->ChaveAcesso = LerTexto(inf, "chNFSe");
        }
        Documento.reset();
        return true;
    }
};

// A new provider on each call keeps flags set by one reader or writer from reaching another.
std::shared_ptr<teste::ProvedorFalso> Provedor() { return std::make_shared<teste::ProvedorFalso>(); }

// The group element as text (no trailing line break).
std::string Texto(TNFSeWClass& w, std::unique_ptr<TFscXmlNode> no) {
    w.Documento().DefinirRaiz(std::move(no));
    std::string s = w.Documento().SalvarEmTexto();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// A fresh writer with default settings makes the text depend on the note alone, which is why this
// text can stand for the model in comparisons.
std::string EscreverIBSCBS(TNFSe& nota) {
    TNFSeWClass w(Provedor());
    w.NFSe = &nota;
    return Texto(w, w.GerarIBSCBS(nota.IBSCBS));
}

// Reads an IBSCBS fragment (as the writer produced it) into a fresh note.
void LerFragmento(const std::string& fragmento, TNFSe& nota) {
    LeitorAmostra r(Provedor());
    r.NFSe = &nota;
    TFscXmlDocument d;
    d.CarregarDeTexto(fragmento);
    // The group operation is called directly because LerXml looks for a whole document and would
    // not recognise IBSCBS as a root.
    r.LerIBSCBS(d.Raiz(), nota.IBSCBS);
}

// The sample with its IBSCBS fragment replaced. The sample is laid out as a production DPS
// but says tpAmb 2, whose layout is restricted production's: the result is the production DPS
// it is written as, for production's schema.
std::string Emendar(const std::string& amostra, const std::string& fragmento) {
    // Both searches take the first match of the unprefixed tag, so the sample must hold a single
    // IBSCBS block written without a prefix. The old closing tag is skipped by its length, as the
    // fragment brings its own.
    auto ini = amostra.find("<IBSCBS>");
    auto fim = amostra.find("</IBSCBS>");
    EXPECT_NE(ini, std::string::npos);
    std::string r = amostra.substr(0, ini) + fragmento + amostra.substr(fim + std::string("</IBSCBS>").size());
    const std::string homologacao = "<tpAmb>2</tpAmb>";
    if (const auto p = r.find(homologacao); p != std::string::npos) r.replace(p, homologacao.size(), "<tpAmb>1</tpAmb>");
    return r;
}

platform::ProcessResult Xmllint(const fs::path& arquivo) {
    platform::ProcessRequest req;
    req.programa = "xmllint";
    // With --noout xmllint prints only its messages, and --nonet keeps it from fetching anything
    // over the network, so whatever the schema refers to has to be found locally.
    req.argumentos = {"--noout", "--nonet", "--schema", kEsquemaDPS.string(), arquivo.string()};
    return platform::RunProcess(req);
}

}  // namespace

namespace {

using kovr_amostras::Documento;
using kovr_amostras::Tipo;

// File names sorted by outcome. A file that is unreadable without being marked as such goes into
// neither list.
struct Resumo {
    std::vector<std::string> lidos, recusados;
};

// The sample reader's fields against the independent reading of the same file.
void ConferirComXPath(const TNFSe& n, const Documento& d) {
    const bool evento = d.tipo == Tipo::evento;
    EXPECT_EQ(kovr_amostras::SemPrefixo(n.InfID.ID), d.Campo(evento ? "evento.Id" : "dps.Id"));
    EXPECT_EQ(n.Numero, d.Campo("nNFSe"));
    // Only an NFSe has this Id; for other documents the reader leaves the field empty. The
    // independent reading gives the key without its NFS prefix, so it is added here.
    EXPECT_EQ(n.infNFSe.ID, d.tipo == Tipo::nfse ? "NFS" + d.Campo("chave") : "");
    EXPECT_EQ(n.IdentificacaoRps.Numero, d.Campo("nDPS"));
    EXPECT_EQ(n.IdentificacaoRps.Serie, d.Campo("serie"));
    EXPECT_EQ(n.ChaveAcesso, d.Campo("chNFSe"));
    // The framework reads the element's text; what a national text means is the national reader's.
    EXPECT_EQ(kovr_amostras::SemQuebras(n.Servico.Discriminacao), d.Campo("xDescServ.texto"));
    EXPECT_NEAR(n.infNFSe.dhProc, d.Data("dhProc"), 1e-6);
    EXPECT_EQ(n.IBSCBS.cIndOp, d.Campo("cIndOp"));
    // Half a cent absorbs binary rounding and still catches a difference of one cent.
    EXPECT_NEAR(n.infNFSe.IBSCBS.totCIBS.vTotNF, d.Valor("vTotNF"), 0.005);
    EXPECT_NEAR(n.infNFSe.IBSCBS.totCIBS.gIBS.vIBSTot, d.Valor("vIBSTot"), 0.005);
    EXPECT_NEAR(n.infNFSe.IBSCBS.totCIBS.gCBS.vCBS, d.Valor("vCBS"), 0.005);
}

// Every file of the folder, read under three prefixes with the same model, checked
// against the independent reading; a file that is not a document is refused by the
// parser and may only be one whose name says it is meant to be bad.
Resumo VerificarPasta(const fs::path& pasta) {
    Resumo resumo;
    for (const auto& arquivo : kovr_amostras::Arquivos(pasta)) {
        const Documento d = kovr_amostras::Ler(arquivo);
        SCOPED_TRACE(d.nome);
        if (d.tipo == Tipo::ruim) {
            // An unreadable file whose name does not announce it is recorded as a failure, and the
            // loop goes on so that the remaining files are checked too.
            if (!d.marcadoRuim) {
                ADD_FAILURE() << d.nome << ": " << d.motivo;
                continue;
            }
            TNFSe nota;
            LeitorAmostra r(Provedor());
            r.NFSe = &nota;
            r.Arquivo = d.texto;
            EXPECT_THROW(r.LerXml(), EFscXmlException);
            // The parser has to refuse the text before any field of the note is filled.
            EXPECT_EQ(nota.Numero, "");
            resumo.recusados.push_back(d.nome);
            continue;
        }
        std::string referencia;
        // The empty prefix must come first, because that pass sets referencia and the later ones
        // are compared with it.
        for (const std::string prefixo : {"", "ns2", "xyz"}) {
            SCOPED_TRACE("prefix " + prefixo);
            // A document that already names its elements with a prefix is read as it is.
            if (!prefixo.empty() && d.texto.find("xmlns=\"") == std::string::npos) continue;
            TNFSe nota;
            LeitorAmostra r(Provedor());
            r.NFSe = &nota;
            r.Arquivo = ComPrefixo(d.texto, prefixo);
            EXPECT_TRUE(r.LerXml());
            EXPECT_FALSE(nota.InfID.ID.empty());
            // Only the plain reading is compared with the independent one. The prefixed readings
            // have to equal the plain one, which covers them indirectly.
            if (prefixo.empty()) ConferirComXPath(nota, d);
            // The same model, whatever prefix: identification, texts and the IBS/CBS block.
            std::string obtido = nota.InfID.ID + "|" + nota.Numero + "|" + nota.IdentificacaoRps.Numero + "|" +
                                 nota.IdentificacaoRps.Serie + "|" + nota.ChaveAcesso + "|" +
                                 nota.Servico.Discriminacao + "|" + std::to_string(nota.infNFSe.dhProc) + "|" +
                                 EscreverIBSCBS(nota);
            if (prefixo.empty())
                referencia = obtido;
            else
                EXPECT_EQ(obtido, referencia);
        }
        resumo.lidos.push_back(d.nome);
    }
    return resumo;
}

}  // namespace

TEST(XmlSamples, EverySampleReadsByLocalNameWhateverPrefix) {
    const fs::path pasta = kovr_amostras::PastaAmostras();
    const Resumo r = VerificarPasta(pasta);
    // Each file must land in exactly one list, so one that was skipped would leave the sum short.
    EXPECT_EQ(r.lidos.size() + r.recusados.size(), kovr_amostras::Arquivos(pasta).size());
    // Keeps a folder with no readable document from passing with nothing checked.
    EXPECT_GE(r.lidos.size(), 1u);
}

// Documents the tests have never seen, added to a copy of the folder, are read and
// checked; an unreadable one that does not say it is bad fails.
TEST(XmlSamples, CopyWithNewDocumentsReadsWhole) {
    // The process id in the folder name keeps runs at the same time apart. The added document is a
    // sample with the white space between its tags removed, so the reading cannot depend on line
    // breaks.
    const fs::path copia = kovr_amostras::CopiaComExtras(
        fs::temp_directory_path() / ("kovr-amostras-" + std::to_string(::getpid())),
        {{"dps-1.00-em-uma-linha.xml",
          std::regex_replace(LerArquivo(kAmostras / "dps-1.00-simples-nacional.xml"), std::regex(">\\s+<"), "><")}});
    const Resumo r = VerificarPasta(copia);
    for (const auto& extra : kovr_amostras::Arquivos(kovr_amostras::PastaExtras())) {
        const std::string nome = extra.filename().string();
        // The name decides where an extra file is expected: among the refused when it contains
        // malformed, otherwise among those read.
        const auto& lista = nome.find("malformed") != std::string::npos ? r.recusados : r.lidos;
        EXPECT_NE(std::find(lista.begin(), lista.end(), nome), lista.end()) << nome;
    }
    EXPECT_NE(std::find(r.lidos.begin(), r.lidos.end(), "dps-1.00-em-uma-linha.xml"), r.lidos.end());
    Gravar(copia / "nfse-cortada.xml", "<NFSe><infNFSe Id=\"NFS1\">");
    // The cut file has no mark in its name, so VerificarPasta must report it. The macro captures
    // that failure and requires it to be the only one, which means all the other files have to
    // pass again in this second run.
    EXPECT_NONFATAL_FAILURE(VerificarPasta(copia), "nfse-cortada.xml: não é XML bem formado");
    fs::remove_all(copia);
}

TEST(XmlSamples, KnownValuesOfTheSamples) {
    TNFSe nfse;
    LeitorAmostra r(Provedor());
    r.NFSe = &nfse;
    r.Arquivo = LerArquivo(kAmostras / "nfse-1.00-prestador-cpf-signed.xml");
    r.LerXml();
    EXPECT_EQ(r.TipoXml, TtpXML::txmlNFSe);
    EXPECT_EQ(nfse.Numero, "46");
    // The number above comes from the outer infNFSe, while this Id belongs to the DPS nested
    // inside it, so both levels were read.
    EXPECT_EQ(nfse.InfID.ID, "DPS231400310000667299238300001000000000000046");
    EXPECT_DOUBLE_EQ(nfse.infNFSe.dhProc, platform::EncodeDateTime(2025, 12, 15, 11, 11, 9));

    TNFSe dps;
    LeitorAmostra l(Provedor());
    l.NFSe = &dps;
    l.Arquivo = LerArquivo(kAmostras / "dps-1.01-regime-normal-ibscbs.xml");
    l.LerXml();
    EXPECT_EQ(l.TipoXml, TtpXML::txmlRPS);
    EXPECT_EQ(dps.IBSCBS.finNFSe, TfinNFSe::fnfsRegular);
    EXPECT_EQ(dps.IBSCBS.indFinal, TindFinal::ifSim);
    EXPECT_EQ(dps.IBSCBS.cIndOp, "100301");
    EXPECT_EQ(dps.IBSCBS.indDest, TindDest::idTomadorAdquirenteDestinatarioIguais);
    EXPECT_EQ(dps.IBSCBS.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cst000);
    EXPECT_EQ(dps.IBSCBS.valores.trib.gIBSCBS.cClassTrib, "000001");
}

TEST(XmlSamples, MalformedSampleKeepsThePreviousTree) {
    TFscXmlDocument d;
    d.CarregarDeTexto(LerArquivo(kAmostras / "dps-1.00-regime-normal.xml"));
    // Comparing the pointer is stricter than comparing content: a failed load must not even
    // rebuild the tree, so nodes obtained earlier remain usable.
    const TFscXmlNode* raiz = d.Raiz();
    EXPECT_THROW(d.CarregarDeTexto(LerArquivo(kAmostras / "nfse-1.01-malformed-ampersand.xml")), EFscXmlException);
    EXPECT_EQ(d.Raiz(), raiz);
    EXPECT_EQ(d.Raiz()->NomeLocal(), "DPS");
    EXPECT_NE(d.Raiz()->Filhos().LocalizarPorNome("infDPS"), nullptr);
}

TEST(XmlSamples, IbsCbsGroupsEqualTheSampleAndValidate) {
    const std::string amostra = LerArquivo(kAmostras / "dps-1.01-regime-normal-ibscbs.xml");
    TNFSe nota;
    LeitorAmostra r(Provedor());
    r.NFSe = &nota;
    r.Arquivo = amostra;
    r.LerXml();
    const std::string escrito = EscreverIBSCBS(nota);

    // The sample's own fragment, without the indentation.
    TFscXmlDocument d;
    d.CarregarDeTexto(amostra);
    const TFscXmlNode* ibscbs = d.Raiz()->Filhos().LocalizarPorNome("infDPS")->Filhos().LocalizarPorNome("IBSCBS");
    ASSERT_NE(ibscbs, nullptr);
    // White space between tags is removed because the writer produces none. Comparing the text
    // also fixes the order of the elements and the format of the numbers.
    EXPECT_EQ(escrito, std::regex_replace(ibscbs->XmlExterno(), std::regex(">\\s+<"), "><"));

    const fs::path saida = kArtefatos / "ibscbs-1.01-regime-normal-dps.xml";
    // The schema describes a DPS, so the fragment is put back into the sample before it is
    // validated.
    Gravar(saida, Emendar(amostra, escrito));
    auto res = Xmllint(saida);
    EXPECT_EQ(res.codigoSaida, 0) << res.saida;
}

TEST(XmlSamples, FullIbsCbsBlockRoundTripsAndValidates) {
    TNFSe nota;
    auto& g = nota.IBSCBS;
    g.finNFSe = TfinNFSe::fnfsRegular;
    g.indFinal = TindFinal::ifNao;
    g.cIndOp = "100301";
    g.tpOper = TtpOperGovNFSe::togFornecimento;
    g.gRefNFSe.NovoItem().refNFSe = std::string(50, '1');
    g.gRefNFSe.NovoItem().refNFSe = std::string(50, '2');
    g.tpEnteGov = TtpEnteGov::tcgMunicipios;
    g.indDest = TindDest::idTomadorAdquirenteIguais;
    // Given with punctuation on purpose; the writer strips it, so the note read back holds only
    // the fourteen digits.
    g.dest.CNPJCPF = "11.222.333/0001-81";
    g.dest.RazaoSocial = "Destinatário & Filhos";
    g.dest.Endereco.endNac.cMun = 3304557;
    g.dest.Endereco.endNac.CEP = "20040002";
    g.dest.Endereco.xLgr = "Av. Rio Branco";
    g.dest.Endereco.nro = "1";
    g.dest.Endereco.xBairro = "Centro";
    g.dest.Telefone = "2132332300";
    g.dest.Email = "dest@exemplo.com.br";
    g.imovel.inscImobFisc = "123";
    g.imovel.cCIB = "12345678";
    auto& doc1 = g.valores.gReeRepRes.documentos.NovoItem();
    // The two documents take different branches: this one is identified by dFeNacional and the
    // second by docOutro.
    doc1.dFeNacional.tipoChaveDFe = TtipoChaveDFe::tcNFe;
    doc1.dFeNacional.chaveDFe = std::string(44, '3');
    doc1.fornec.CNPJCPF = "123.456.789-09";
    doc1.fornec.xNome = "Fornecedor";
    doc1.dtEmiDoc = platform::EncodeDate(2025, 12, 1);
    doc1.dtCompDoc = platform::EncodeDate(2025, 12, 2);
    doc1.tpReeRepRes = TtpReeRepRes::trrr02;
    // Three decimals against the two that are written, so the value has to be rounded on the way
    // out.
    doc1.vlrReeRepRes = 150.255;
    auto& doc2 = g.valores.gReeRepRes.documentos.NovoItem();
    doc2.docOutro.nDoc = "77";
    doc2.docOutro.xDoc = "Recibo";
    doc2.dtEmiDoc = platform::EncodeDate(2025, 11, 30);
    doc2.dtCompDoc = platform::EncodeDate(2025, 11, 30);
    doc2.tpReeRepRes = TtpReeRepRes::trrr99;
    doc2.xTpReeRepRes = "Outros";
    doc2.vlrReeRepRes = 10;
    auto& t = g.valores.trib.gIBSCBS;
    t.CST = TCSTIBSCBS::cst200;
    t.cClassTrib = "200001";
    t.cCredPres = TcCredPres::cp01;
    t.gTribRegular.CSTReg = TCSTIBSCBS::cst000;
    t.gTribRegular.cClassTribReg = "000001";
    // The municipal rate stays at zero; the other two are enough to open the group.
    t.gDif.pDifUF = 10;
    t.gDif.pDifCBS = 5.5;

    const std::string a = EscreverIBSCBS(nota);
    TNFSe lida;
    LerFragmento(a, lida);
    const std::string b = EscreverIBSCBS(lida);
    // The texts are compared and not the two notes, because writing changes some values: 150.255
    // is read back as 150.26 and the CNPJ loses its punctuation. From the first text onwards
    // nothing may change any more.
    EXPECT_EQ(a, b);
    EXPECT_NE(a.find("<vlrReeRepRes>150.26</vlrReeRepRes>"), std::string::npos) << a;
    // The accent is dropped and the ampersand escaped, so the name read back also differs from the
    // one set above.
    EXPECT_NE(a.find("<xNome>Destinatario &amp; Filhos</xNome>"), std::string::npos) << a;
    EXPECT_EQ(lida.IBSCBS.gRefNFSe.Count(), 2);
    EXPECT_EQ(lida.IBSCBS.dest.CNPJCPF, "11222333000181");
    EXPECT_EQ(lida.IBSCBS.valores.gReeRepRes.documentos.ObterItem(0).fornec.CNPJCPF, "12345678909");

    const fs::path saida = kArtefatos / "ibscbs-completo-dps.xml";
    Gravar(saida, Emendar(LerArquivo(kAmostras / "dps-1.01-regime-normal-ibscbs.xml"), a));
    auto res = Xmllint(saida);
    EXPECT_EQ(res.codigoSaida, 0) << res.saida;
}

TEST(XmlSamples, NfseIbsCbsTotalsReadAndRoundTrip) {
    // The malformed sample with its stray ampersand escaped carries a real totals block.
    std::string xml = LerArquivo(kAmostras / "nfse-1.01-malformed-ampersand.xml");
    // Without this replacement the parser refuses the file, as MalformedSampleKeepsThePreviousTree
    // shows.
    xml = std::regex_replace(xml, std::regex("MXM & JETTAX"), "MXM &amp; JETTAX");
    platform::IniFile cidades;
    cidades.LoadFromString("[3303302]\nNome=Niterói\nUF=RJ\n");
    TNFSe nota;
    LeitorAmostra r(Provedor());
    r.NFSe = &nota;
    // Set before LerXml, since the state of city 3303302 is looked up during the reading.
    r.IniParams = &cidades;
    r.Arquivo = xml;
    r.LerXml();
    const auto& g = nota.infNFSe.IBSCBS;
    EXPECT_EQ(g.cLocalidadeIncid, 3303302);
    EXPECT_EQ(g.xLocalidadeIncid, "Niterói");
    EXPECT_EQ(g.UFLocalidadeIncid, "RJ");
    EXPECT_DOUBLE_EQ(g.valores.vBC, 8740.0);
    EXPECT_DOUBLE_EQ(g.valores.uf.pIBSUF, 0.10);
    EXPECT_DOUBLE_EQ(g.valores.fed.pAliqEfetCBS, 0.90);
    EXPECT_DOUBLE_EQ(g.totCIBS.vTotNF, 9385.0);
    // The totals agree with the base and the rates checked above: 8740 x 0.10 / 100 = 8.74, and
    // for the CBS 8740 x 0.90 / 100 = 78.66.
    EXPECT_DOUBLE_EQ(g.totCIBS.gIBS.gIBSUFTot.vIBSUF, 8.74);
    EXPECT_DOUBLE_EQ(g.totCIBS.gCBS.vCBS, 78.66);

    TNFSeWClass w(Provedor());
    const std::string a = Texto(w, w.GerarIBSCBSNFSe(g));
    TFscXmlDocument d;
    d.CarregarDeTexto(a);
    TNFSe outra;
    // The same reader is kept for its city table and only its target changes. g still refers to
    // the first note, which the second reading must not touch.
    r.NFSe = &outra;
    r.LerIBSCBSNFSe(d.Raiz(), outra.infNFSe.IBSCBS);
    TNFSeWClass w2(Provedor());
    // The second writing is compared as text because the written name has lost its accent, so the
    // two notes differ in xLocalidadeIncid.
    EXPECT_EQ(Texto(w2, w2.GerarIBSCBSNFSe(outra.infNFSe.IBSCBS)), a);
    EXPECT_NE(a.find("<xLocalidadeIncid>Niteroi</xLocalidadeIncid>"), std::string::npos) << a;
}
