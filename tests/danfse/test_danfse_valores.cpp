// The values of the DANFSe, band by band: every NFS-e of the samples folder (the one
// KOVR_AMOSTRAS_NACIONAIS names) and of the extra documents printed as PDF, and each value
// that pdftotext -layout shows under its caption in bands 02 to 06 and 10 to 13 compared
// with an independent reading of the note's XML formatted as the form formats it. A
// document never seen before fails only on a value printed wrong, naming the file, the
// band and the caption.
#include "apoio_danfse.h"
#include "leitura_danfse.h"

#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"

namespace {

using namespace danfse_teste;
namespace dv = danfse_valores;

// What the documents of the folder hold that the bands print in other forms.
struct Cobertura {
    int notas = 0, destinatario = 0, intermediario = 0, tomadorExterior = 0, ibscbs = 0, simples = 0,
        pisCofinsRetidos = 0, duplaEscapa = 0;
};

// Prints one note into build/artifacts/danfse/valores/<file>/ and returns the PDF's text.
std::string ImprimirNota(const fs::path& arquivo, const std::string& xml, const fs::path& trabalho) {
    national::RegistrarProvedorNacional();
    auto c = Componente(trabalho);
    danfse::TFscNFSeXDANFSeRL d;
    c->SetDANFSE(&d);
    d.TipoDANFSE = nfse_model::TTipoDANFSE::tpPadraoNacional;
    d.MostraPreview = false;
    d.MostraStatus = false;
    // Without dots: a path with an extension names the PDF itself.
    std::string sub = arquivo.stem().string();
    std::replace(sub.begin(), sub.end(), '.', '_');
    const fs::path pasta = Artefatos("valores/" + sub);
    d.SetPathPDF(pasta.string());
    EXPECT_TRUE(c->NotasFiscais().CarregarDeTexto(xml));
    c->NotasFiscais().ImprimirPDF();
    const fs::path pdf = d.ArquivoPDF();
    c->SetDANFSE(nullptr);
    EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
    PngPagina1(pdf);
    return TextoPDF(pdf);
}

TEST(DANFSeValores, CadaNFSeDaPastaBandaPorBandaContraOXml) {
    PastaTemp tmp;
    Cobertura visto;
    std::vector<fs::path> arquivos = kovr_amostras::Arquivos(kovr_amostras::PastaAmostras());
    for (const auto& a : kovr_amostras::Arquivos(kovr_amostras::PastaExtras())) arquivos.push_back(a);
    for (const auto& arquivo : arquivos) {
        const kovr_amostras::Documento doc = kovr_amostras::Ler(arquivo);
        if (doc.tipo != kovr_amostras::Tipo::nfse) continue;
        SCOPED_TRACE(doc.nome);
        const dv::Xml x(doc.texto);
        const std::string dps = dv::kDpsCaminho;
        ++visto.notas;
        visto.destinatario += !x.T(dps + "IBSCBS/dest/xNome").empty();
        visto.intermediario += !x.T(dps + "interm/xNome").empty();
        visto.tomadorExterior += x.Tem(dps + "toma/end/endExt");
        visto.ibscbs += x.Tem("infNFSe/IBSCBS");
        visto.simples += x.T(dps + "prest/regTrib/opSimpNac") == "3";
        visto.pisCofinsRetidos += x.T(dps + "valores/trib/tribFed/piscofins/tpRetPisCofins") == "1";
        visto.duplaEscapa += doc.texto.find("&amp;lt;br") != std::string::npos;

        const std::string texto = ImprimirNota(arquivo, doc.texto, tmp.caminho);
        for (const auto& diferenca : dv::Diferencas(texto, dv::BandasEsperadas(doc.texto)))
            ADD_FAILURE() << doc.nome << ": " << diferenca;
    }
    // The folder and the extras together hold every form the bands print.
    EXPECT_GE(visto.notas, 4);
    EXPECT_GE(visto.destinatario, 1);
    EXPECT_GE(visto.intermediario, 1);
    EXPECT_GE(visto.tomadorExterior, 1);
    EXPECT_GE(visto.ibscbs, 2);
    EXPECT_GE(visto.simples, 1);
    EXPECT_GE(visto.pisCofinsRetidos, 1);
    EXPECT_GE(visto.duplaEscapa, 1);
}

std::string Trocar(std::string xml, const std::string& de, const std::string& para) {
    const auto pos = xml.find(de);
    EXPECT_NE(pos, std::string::npos) << de;
    if (pos != std::string::npos) xml.replace(pos, de.size(), para);
    return xml;
}

// A taker and a recipient abroad: their postal codes print as written, whatever their
// form, never punctuated as a CEP; the city and region as written beside them.
TEST(DANFSeValores, CodigoPostalDoExteriorComoEscrito) {
    PastaTemp tmp;
    const std::string base = kovr_amostras::LerArquivo(kovr_amostras::PastaExtras() / "nfse-1.01-tomador-exterior.xml");
    for (const char* codigo : {"H2X 1Y4", "SW1A 1AA", "10115", "1000-001", "75008", "K1A0B1"}) {
        SCOPED_TRACE(codigo);
        std::string xml =
            Trocar(base, "<cEndPost>H2X 1Y4</cEndPost>", std::string("<cEndPost>") + codigo + "</cEndPost>");
        xml = Trocar(xml, "<indDest>0</indDest>",
                     std::string("<indDest>1</indDest><dest><NIF>GB987654321</NIF><xNome>THAMES DATA LTD</xNome>"
                                 "<end><endExt><cPais>GB</cPais><cEndPost>") +
                         codigo +
                         "</cEndPost><xCidade>London</xCidade><xEstProvReg>Greater London</xEstProvReg></endExt>"
                         "<xLgr>BAKER STREET</xLgr><nro>221B</nro><xBairro>MARYLEBONE</xBairro></end></dest>");
        std::string sub = std::string("exterior-") + codigo;
        std::replace(sub.begin(), sub.end(), ' ', '_');
        const std::string texto = ImprimirNota(sub, xml, tmp.caminho);
        const auto bandas = dv::BandasEsperadas(xml);
        // The independent reading itself expects the code as written in both bands.
        for (const auto& b : bandas)
            if (b.nome.rfind("04", 0) == 0 || b.nome.rfind("05", 0) == 0) {
                ASSERT_EQ(b.celulas.size(), 8u) << b.nome;
                EXPECT_EQ(b.celulas[5].valor, codigo) << b.nome;
            }
        for (const auto& diferenca : dv::Diferencas(texto, bandas)) ADD_FAILURE() << diferenca;
        EXPECT_TRUE(Contem(texto, "London/Greater London"));
    }
}

// A note whose description fills the first page: the bands after it print on the
// second page, under the repeated header, and still read value by value.
TEST(DANFSeValores, BandasNaSegundaPaginaConferidas) {
    PastaTemp tmp;
    std::string descricao;
    for (int i = 1; descricao.size() < 1900; ++i)
        descricao += "Linha " + std::to_string(i) + " do servico prestado: manutencao e suporte tecnico.\\n";
    const std::string xml =
        Trocar(kovr_amostras::LerArquivo(kovr_amostras::PastaExtras() / "nfse-1.01-destinatario-intermediario.xml"),
               "<xDescServ>Analise e desenvolvimento de sistemas (MXM).&amp;lt;br /&amp;gt;Tributos aproximados "
               "conforme IBPT.</xDescServ>",
               "<xDescServ>" + descricao + "</xDescServ>");
    const std::string texto = ImprimirNota("descricao-longa", xml, tmp.caminho);
    ASSERT_TRUE(Contem(texto, "Página: 2/2"));
    for (const auto& diferenca : dv::Diferencas(texto, dv::BandasEsperadas(xml))) ADD_FAILURE() << diferenca;
}

}  // namespace
