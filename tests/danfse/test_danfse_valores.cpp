// The values of the DANFSe, band by band: every NFS-e of the samples folder (the one
// KOVR_AMOSTRAS_NACIONAIS names) and of the extra documents printed as PDF, and each value
// that pdftotext -layout shows under its caption in bands 02 to 06 and 10 to 13 compared
// with an independent reading of the note's XML formatted as the form formats it. A
// document never seen before fails only on a value printed wrong, naming the file, the
// band and the caption.
#include "apoio_danfse.h"
#include "leitura_danfse.h"

#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"

#include <algorithm>
#include <cctype>

namespace {

using namespace danfse_teste;
namespace dv = danfse_valores;

// What the documents of the folder hold that the bands print in other forms.
struct Cobertura {
    int notas = 0, destinatario = 0, intermediario = 0, tomadorExterior = 0, ibscbs = 0, simples = 0,
        pisCofinsRetidos = 0, duplaEscapa = 0;
};

// Prints one note into <saida>/<file>/ (build/artifacts/danfse/valores/<file>/ unless told) and
// returns the PDF's text.
std::string ImprimirNota(const fs::path& arquivo, const std::string& xml, const fs::path& trabalho,
                         const fs::path& saida = {}) {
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
    const fs::path pasta = saida.empty() ? Artefatos("valores/" + sub) : saida / sub;
    fs::create_directories(pasta);
    d.SetPathPDF(pasta.string());
    EXPECT_TRUE(c->NotasFiscais().CarregarDeTexto(xml));
    c->NotasFiscais().ImprimirPDF();
    const fs::path pdf = d.ArquivoPDF();
    c->SetDANFSE(nullptr);
    EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
    PngPagina1(pdf);
    return TextoPDF(pdf);
}

// Every NFS-e of the files printed and compared band by band with the independent reading of
// its XML, and the line of approximate taxes with what the note states; a note that cannot be
// printed is a failure naming it with the reason, and the others are still judged. The names
// of the notes judged.
std::vector<std::string> ConferirNotas(const std::vector<fs::path>& arquivos, const fs::path& trabalho,
                                       Cobertura& visto, const fs::path& saida = {}) {
    std::vector<std::string> julgadas;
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

        const bool julgada = kovr_amostras::Julgar(doc, [&] {
            const std::string texto = ImprimirNota(arquivo, doc.texto, trabalho, saida);
            for (const auto& diferenca : dv::Diferencas(texto, dv::BandasEsperadas(doc.texto)))
                ADD_FAILURE() << doc.nome << ": " << diferenca;
            const std::string linha = dv::LinhaTributosAproximados(x);
            EXPECT_TRUE(Contem(dv::Espacos(texto), linha)) << doc.nome << ": \"" << linha << "\" não impresso";
        });
        if (julgada) julgadas.push_back(doc.nome);
    }
    return julgadas;
}

TEST(DANFSeValores, CadaNFSeDaPastaBandaPorBandaContraOXml) {
    PastaTemp tmp;
    Cobertura visto;
    std::vector<fs::path> arquivos = kovr_amostras::Arquivos(kovr_amostras::PastaAmostras());
    for (const auto& a : kovr_amostras::Arquivos(kovr_amostras::PastaExtras())) arquivos.push_back(a);
    ConferirNotas(arquivos, tmp.caminho, visto);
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

// Documents the iteration has never seen, in a copy of the samples folder: a DPS of restricted
// production in the NT 009 layout (not a note: not printed) and an NFS-e of that layout issued
// under an alphanumeric CNPJ, whose masked CNPJ ("12.ABC.345/01DE-35") is compared with the XML's
// masked the same way. The note is judged to the end, band by band.
TEST(DANFSeValores, DocumentosNovosDaPastaBandaPorBanda) {
    PastaTemp tmp;
    Cobertura visto;
    std::vector<std::pair<std::string, std::string>> mais;
    for (const char* nome : {"dps-1.01-nt009-producao-restrita.xml", "nfse-1.01-cnpj-alfanumerico.xml"})
        mais.push_back({nome, kovr_amostras::LerArquivo(kovr_amostras::PastaCasos() / nome)});
    const fs::path copia = kovr_amostras::CopiaComExtras(tmp.caminho / "amostras", mais);
    const auto julgadas = ConferirNotas(kovr_amostras::Arquivos(copia), tmp.caminho, visto, tmp.caminho / "pdf");
    EXPECT_NE(std::find(julgadas.begin(), julgadas.end(), "nfse-1.01-cnpj-alfanumerico.xml"), julgadas.end());
    EXPECT_EQ(dv::Documento("12ABC34501DE35"), "12.ABC.345/01DE-35");
    EXPECT_GE(visto.notas, 5);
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

// What a note states printed as it states it, on small notes made from the shared samples
// (tests/amostras/casos), some of them changed by a row: each printed, read by pdftotext and
// compared band by band with its XML, and the one value the row is about given here too, so
// that the independent reading is held to it as well.
TEST(DANFSeValores, ValoresQueANotaDeclaraImpressosComoDeclarados) {
    const std::string semTribFed = "nfse-1.01-sem-tribfed.xml", simples = "nfse-1.01-simples-ptottribsn.xml",
                      nt009 = "nfse-1.01-nt009-ajustes-bc.xml";
    const std::string fimTribMun = "</tribMun>\n";
    const std::string descricao = "Descrição Contrib. Sociais-Retidas", exclusoes = "Exclusões e Reduções da BC",
                      base = "BC após Exclusões e Reduções",
                      lei = "Totais Aproximados dos Tributos cfe. Lei n. 12.741/2012: ";
    struct Caso {
        const char* nome;
        std::string arquivo;
        std::vector<std::pair<std::string, std::string>> trocas;  // the row's changes to the file
        std::string banda, legenda, esperado;                     // banda "14": the line of approximate taxes
    };
    const std::vector<Caso> casos = {
        // No PIS/COFINS withholding code, with or without its groups: the empty value.
        {"sem tribFed", semTribFed, {}, "11", descricao, "-"},
        {"tribFed vazio", semTribFed, {{fimTribMun, fimTribMun + "<tribFed/>\n"}}, "11", descricao, "-"},
        {"tribFed sem filhos", semTribFed, {{fimTribMun, fimTribMun + "<tribFed></tribFed>\n"}}, "11", descricao, "-"},
        {"tribFed sem piscofins",
         semTribFed,
         {{fimTribMun, fimTribMun + "<tribFed><vRetIRRF>150.00</vRetIRRF></tribFed>\n"}},
         "11",
         descricao,
         "-"},
        {"piscofins sem o código",
         semTribFed,
         {{fimTribMun, fimTribMun + "<tribFed><piscofins><CST>08</CST></piscofins></tribFed>\n"}},
         "11",
         descricao,
         "-"},
        {"sem tribFed na NT 009", nt009, {}, "11", descricao, "-"},
        // A Simples Nacional note that leaves out its assessment regime: the type's default.
        {"Simples sem regApTribSN",
         simples,
         {{"<regApTribSN>1</regApTribSN>", ""}},
         "03",
         "Regime de Apuração Tributária pelo SN",
         "Federais e Municipal pelo SN"},
        // The approximate taxes in the form the note states them.
        {"Simples Nacional com pTotTribSN", simples, {}, "14", "", lei + "Simples Nacional: 2,01 %"},
        {"percentuais com um zero",
         nt009,
         {},
         "14",
         "",
         lei + "Federais: 13,45 % Estaduais: 0,00 % Municipais: 5,00 %"},
        {"valores com um zero",
         semTribFed,
         {},
         "14",
         "",
         lei + "Federais: R$ 0,00 Estaduais: R$ 0,00 Municipais: R$ 500,00"},
        // Every exclusion of the NT 009 base: vISSQN 5,00, the reimbursement 10,50 and the
        // lease's condominium 5,00 beside a base of 79,50 over a service of 100,00.
        {"NT 009 com os dois ajustes", nt009, {}, "12", exclusoes, "R$ 20,50"},
        {"NT 009 com os dois ajustes: a base", nt009, {}, "12", base, "R$ 79,50"},
        // The foreign-trade adjustment of the base (here -2,00) is one of them, by its sign.
        {"NT 009 com o ajuste de comércio exterior",
         nt009,
         {{"</documentos>\n", "</documentos>\n<vAjusteBCIBSCBSComExt>-2.00</vAjusteBCIBSCBSComExt>\n"},
          {"<vBC>79.50</vBC>", "<vBC>77.50</vBC>"}},
         "12",
         exclusoes,
         "R$ 22,50"},
        // The 1.01 layout: vCalcReeRepRes, vISSQN and the note's PIS/COFINS.
        {"1.01 com reembolso e PIS/COFINS",
         semTribFed,
         {{fimTribMun, fimTribMun + "<tribFed><piscofins><CST>01</CST><vBCPisCofins>10000.00</vBCPisCofins>"
                                    "<pAliqPis>0.65</pAliqPis><pAliqCofins>3.00</pAliqCofins><vPis>65.00</vPis>"
                                    "<vCofins>300.00</vCofins><tpRetPisCofins>2</tpRetPisCofins></piscofins>"
                                    "</tribFed>\n"},
          {"<vCalcReeRepRes>0.00</vCalcReeRepRes>", "<vCalcReeRepRes>35.00</vCalcReeRepRes>"},
          {"<vBC>9500.00</vBC>", "<vBC>9100.00</vBC>"}},
         "12",
         exclusoes,
         "R$ 900,00"},
    };
    PastaTemp tmp;
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        std::string xml = kovr_amostras::LerArquivo(kovr_amostras::PastaCasos() / c.arquivo);
        for (const auto& [de, para] : c.trocas) xml = Trocar(xml, de, para);
        std::string sub = c.nome;
        for (char& ch : sub)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        const std::string texto = ImprimirNota("declarado-" + sub, xml, tmp.caminho);
        const dv::Xml x(xml);
        if (c.banda == "14") {
            EXPECT_EQ(dv::LinhaTributosAproximados(x), c.esperado);
            EXPECT_TRUE(Contem(dv::Espacos(texto), c.esperado)) << texto;
        } else {
            const auto bandas = dv::BandasEsperadas(xml);
            const auto b = std::find_if(bandas.begin(), bandas.end(),
                                        [&](const dv::Banda& e) { return e.nome.rfind(c.banda, 0) == 0; });
            ASSERT_NE(b, bandas.end());
            const auto cel = std::find_if(b->celulas.begin(), b->celulas.end(),
                                          [&](const dv::Celula& e) { return e.legenda == c.legenda; });
            ASSERT_NE(cel, b->celulas.end());
            EXPECT_EQ(cel->valor, c.esperado);
        }
        for (const auto& diferenca : dv::Diferencas(texto, dv::BandasEsperadas(xml))) ADD_FAILURE() << diferenca;
        // The exclusions and the base add up to the service value, as the note's values do.
        if (c.banda == "12") {
            EXPECT_NEAR(dv::ExclusoesBCIBSCBS(x) + x.V("infNFSe/IBSCBS/valores/vBC"),
                        x.V(std::string(dv::kDpsCaminho) + "valores/vServPrest/vServ"), 0.005);
        }
    }
}

}  // namespace
