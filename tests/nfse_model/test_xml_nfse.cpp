// The NFS-e writer and reader bases: parameters, service codes, the Discriminacao text,
// the public link and the IBS/CBS group rules.
#include "nfse_model/FscNFSeXGravarXml.h"
#include "nfse_model/FscNFSeXLerXml.h"
#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Resources.h"
#include "tests/nfse_model/test_xml_provider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>

using namespace nfse_model;
using teste::ProvedorFalso;

namespace {

// A null node gives an empty string and leaves the writer's document alone. Otherwise the document
// takes the node over as its root. One trailing line break is cut so that expectations fit on a
// single line.
std::string Texto(TFscXmlWriter& w, std::unique_ptr<TFscXmlNode> no) {
    if (!no) return "";
    w.Documento().DefinirRaiz(std::move(no));
    std::string s = w.Documento().SalvarEmTexto();
    if (!s.empty() && s.back() == '\n') s.pop_back();
    return s;
}

// Writer and reader share one provider and one note, so the reader works on what the writer left
// there and the test sees the flags set on the provider. provedor stays declared before w and r,
// because members are built in declaration order and both receive it. The NFSe pointers aim at
// this object's own nota, so the fixture is used in place and not copied.
struct Ambiente {
    std::shared_ptr<ProvedorFalso> provedor = std::make_shared<ProvedorFalso>();
    TNFSe nota;
    TNFSeWClass w{provedor};
    TNFSeRClass r{provedor};
    Ambiente() {
        w.NFSe = &nota;
        r.NFSe = &nota;
        // Cuts each alert down to its tag and message, which is the form ListLimits compares.
        w.Opcoes().FormatoAlerta = "%TAG%|%MSG%";
    }
};

// Total and base are derived here: 3 units at 12.25 give 36.75 in both. The rate 2 is a
// percentage. ValorIss is left unset.
TItemServicoCollectionItem& Item(TNFSe& n, const std::string& descricao, double qtd, double unit) {
    auto& i = n.Servico.ItemServico.NovoItem();
    i.Descricao = descricao;
    i.ItemListaServico = "01.07";
    i.Quantidade = qtd;
    i.ValorUnitario = unit;
    i.ValorTotal = qtd * unit;
    i.BaseCalculo = qtd * unit;
    i.Aliquota = 2;
    return i;
}

// Reads one group element of the text with the reader operation given.
template <typename F>
void LerGrupo(const std::string& xml, F ler) {
    // The tree lives only for this call, so ler has to copy out what it needs and keep no node
    // pointer.
    TFscXmlDocument d;
    d.CarregarDeTexto(xml);
    ler(d.Raiz());
}

}  // namespace

TEST(NFSeWriter, BaseOperationsWithoutLayoutRaise) {
    Ambiente a;
    // The message is part of the expectation, hence the explicit handler. FAIL covers the case
    // where the call returns normally.
    try {
        a.w.GerarXml();
        FAIL();
    } catch (const platform::EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "TNFSeWClass.GerarXml, não implementado");
    }
    // A layout that does not provide them fails with its own class name.
    struct TNFSeR_Outro : TNFSeRClass {
        using TNFSeRClass::TNFSeRClass;
    } outro(a.provedor);
    // TNFSeR_Outro inherits LerXml and adds nothing but the constructors, so the name in the
    // message has to come from the object's run-time type. It is expected bare, without the
    // enclosing function, although the struct is local.
    try {
        outro.LerXml();
        FAIL();
    } catch (const platform::EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "TNFSeR_Outro.LerXml, não implementado");
    }
    struct TNFSeW_Outro : TNFSeWClass {
        using TNFSeWClass::TNFSeWClass;
    } escritor(a.provedor);
    EXPECT_THROW(
        {
            try {
                escritor.GerarXml();
            } catch (const platform::EFscDFeException& e) {
                EXPECT_STREQ(e.what(), "TNFSeW_Outro.GerarXml, não implementado");
                // Without this rethrow the surrounding EXPECT_THROW would see no exception and
                // fail.
                throw;
            }
        },
        platform::EFscDFeException);
}

TEST(NFSeWriter, ParametersOfTheProvider) {
    // Each row pairs the provider's parameters with the settings they should produce. The row with
    // two item parameters fixes their precedence: NaoFormatarItemServico alone gives 1, but
    // together with FormatarItemServicoNaoSeAplica the result is 4.
    struct Caso {
        std::set<std::string> params;
        int formato;
        TTipoCampoXml aliq;
        bool div;
    } casos[] = {
        {{}, 0, TTipoCampoXml::tcDecimal4, false},
        {{"NaoFormatarItemServico"}, 1, TTipoCampoXml::tcDecimal4, false},
        {{"FormatarItemServicoSemZeroEsquerda"}, 2, TTipoCampoXml::tcDecimal4, false},
        {{"NaoFormatarItemServicoSemZeroEsquerda"}, 3, TTipoCampoXml::tcDecimal4, false},
        {{"NaoFormatarItemServico", "FormatarItemServicoNaoSeAplica"}, 4, TTipoCampoXml::tcDecimal4, false},
        {{"Aliquota2Casas", "Dividir100"}, 0, TTipoCampoXml::tcDecimal2, true},
    };
    for (const auto& c : casos) {
        auto p = std::make_shared<ProvedorFalso>();
        // The settings are checked straight after construction with no call in between, so the
        // parameters must be in place before the writer is built.
        p->parametros = c.params;
        TNFSeWClass w(p);
        EXPECT_EQ(w.FormatoItemListaServico, c.formato);
        EXPECT_EQ(w.FormatoAliq, c.aliq);
        EXPECT_EQ(w.DivAliq100, c.div);
        // The same three values are expected in every row, so none of the parameters tried here
        // may change them.
        EXPECT_EQ(w.NrOcorrIndDest, 1);
        EXPECT_EQ(w.NrOcorrTpOper, 0);
        EXPECT_EQ(w.TagGrupoIBSCBS, "IBSCBS");
    }
    Ambiente a;
    // The marker is two characters, a backslash and an n, not a real line break.
    EXPECT_EQ(a.r.MarcadorQuebraLinha, "\\n");
    // ProvedorFalso starts with this flag false, so true shows that building the fixture's writer
    // and reader switched it on.
    EXPECT_TRUE(a.provedor->ImprimirLocalPrestServ());
    auto p = std::make_shared<ProvedorFalso>();
    p->parametros = {"NaoImprimirLocalPrestServ"};
    // r is built only for its effect on the provider; with the parameter present the flag must end
    // up false.
    TNFSeRClass r(p);
    EXPECT_FALSE(p->ImprimirLocalPrestServ());
}

TEST(NFSeWriter, ServiceItemCodesAndRates) {
    // Format 0 works on the digits and puts a dot between pairs: 1.07 becomes 0107 and then 01.07,
    // while the five digits 14010 are padded to 014010 and give 01.40.10. For the same 1.07,
    // format 1 gives the padded digits 0107, format 3 gives the unpadded 107, and formats 2 and 4
    // leave it as it came.
    struct Caso {
        const char* codigo;
        int formato;
        const char* esperado;
    } casos[] = {
        {"1.07", 0, "01.07"}, {"0107", 0, "01.07"}, {"140101", 0, "14.01.01"}, {"14010", 0, "01.40.10"},
        {"1.07", 2, "1.07"},  {"1.07", 3, "107"},   {"1.07", 1, "0107"},       {"1.07", 4, "1.07"},
    };
    for (const auto& c : casos)
        EXPECT_EQ(TNFSeWClass::FormatarItemServico(c.codigo, c.formato), c.esperado) << c.codigo;
    // The flag picks the target unit: off turns the fraction 0.05 into the percentage 5, on turns
    // 5 back into 0.05. The reader's version takes no flag and goes to the percentage.
    EXPECT_DOUBLE_EQ(TNFSeWClass::AjustarAliquota(false, 0.05), 5.0);
    EXPECT_DOUBLE_EQ(TNFSeWClass::AjustarAliquota(true, 5), 0.05);
    EXPECT_DOUBLE_EQ(TNFSeRClass::AjustarAliquota(0.02), 2.0);
    // A short code is split after its second digit and the rest is padded to five: 35 and 1 become
    // 35 and 00001, so 3500001. A code of seven digits passes unchanged.
    EXPECT_EQ(TNFSeRClass::AjustarCodigoMunicipio("351"), "3500001");
    EXPECT_EQ(TNFSeRClass::AjustarCodigoMunicipio("3304557"), "3304557");

    Ambiente a;
    a.nota.IdentificacaoRps.Numero = "N-12";
    a.nota.IdentificacaoRps.Serie = "A1";
    a.w.MontarIdRps();
    // The number loses its non-digits, N-12 becoming 12, while the series A1 keeps its letter. The
    // result is stored in the note rather than returned.
    EXPECT_EQ(a.nota.InfID.ID, "Rps_12A1");
    // Punctuation is stripped before the element is chosen; the eleven digits left select Cpf.
    EXPECT_EQ(Texto(a.w, a.w.GerarCpfCnpj("123.456.789-09")), "<CpfCnpj><Cpf>12345678909</Cpf></CpfCnpj>");
}

TEST(NFSeWriter, ServicesTableAndCities) {
    const std::string tabela = "[0107]\nDescricao=Suporte técnico\n[001401]\nDescricao=Lubrificação\n";
    // Registration has to come before the load that looks for the table. One section name has four
    // digits and the other six, which the normalisation checks below depend on.
    platform::RegisterResourceCopy("TabServicos", "RCDATA", tabela);
    Ambiente a;
    a.w.CarregarTabelaServicos(true);
    // The lookup ignores the dots, so 01.07 finds section 0107. An unknown code gives an empty
    // description, not an error.
    EXPECT_EQ(a.w.ObterDescricaoServico("01.07"), "Suporte técnico");
    EXPECT_EQ(a.w.ObterDescricaoServico("99.99"), "");
    a.r.CarregarTabelaServicos(true);
    // The loaded table settles ambiguous codes. 1401 padded to 001401 is a section of the table,
    // so it is read as six digits, 00.14.01; 1402 has no such section and is read as four, 14.02.
    // The last two rows show a single digit completed to 07.01 and an unknown six-digit code
    // returned as it came, without dots.
    EXPECT_EQ(a.r.NormalizarItemServico("1401"), "00.14.01");
    EXPECT_EQ(a.r.NormalizarItemServico("1402"), "14.02");
    EXPECT_EQ(a.r.NormalizarItemServico("107"), "01.07");
    EXPECT_EQ(a.r.NormalizarItemServico("7"), "07.01");
    EXPECT_EQ(a.r.NormalizarItemServico("123456"), "123456");

    // The file named by the provider comes before the resource.
    auto arquivo = std::filesystem::temp_directory_path() / "kovr_tabservicos.ini";
    { std::ofstream(arquivo) << "[0107]\nDescricao=Do arquivo\n"; }
    auto p = std::make_shared<ProvedorFalso>();
    // tabServicosExt keeps its default of false, so naming the file is enough for it to be used.
    p->arquivoTabServicos = arquivo.string();
    TNFSeWClass w(p);
    w.CarregarTabelaServicos(true);
    EXPECT_EQ(w.ObterDescricaoServico("0107"), "Do arquivo");
    std::filesystem::remove(arquivo);

    platform::IniFile cidades;
    cidades.LoadFromString("[3304557]\nNome=Rio de Janeiro\nUF=RJ\n");
    // The writer only borrows the table through this pointer, so cidades must stay alive during
    // the lookups.
    a.w.IniParams = &cidades;
    std::string uf, nome;
    a.w.ObterNomeMunicipio(3304557, uf, nome);
    EXPECT_EQ(uf + "/" + nome, "RJ/Rio de Janeiro");
    // uf and nome still hold the previous city here, so the empty result proves that a failed
    // lookup clears both.
    a.w.ObterNomeMunicipio(1, uf, nome);
    EXPECT_EQ(uf + nome, "");
}

TEST(NFSeDiscriminacao, WrittenFormats) {
    // With no items there is nothing to compose, and each of the three formats must leave the
    // note's own text in place.
    for (auto f :
         {TFormatoDiscriminacao::fdTabulado, TFormatoDiscriminacao::fdJson, TFormatoDiscriminacao::fdConsolidado}) {
        Ambiente a;
        a.nota.Servico.Discriminacao = "original";
        a.w.FormatoDiscriminacao = f;
        a.w.MontarDiscriminacao();
        EXPECT_EQ(a.nota.Servico.Discriminacao, "original");
    }
    Ambiente t;
    auto& i = Item(t.nota, "Consultoria", 1, 150.5);
    (void)i;
    t.w.FormatoDiscriminacao = TFormatoDiscriminacao::fdTabulado;
    t.w.MontarDiscriminacao();
    // Numbers use a point and drop trailing zeros, as in 1 and 150.5. The discount is written here
    // even when it is zero, whereas the JSON form below has no such key.
    EXPECT_EQ(t.nota.Servico.Discriminacao,
              "{[[Descricao=Consultoria][ItemServico=01.07][Quantidade=1][ValorUnitario=150.5][ValorServico=150.5]"
              "[ValorBaseCalculo=150.5][Aliquota=2][DescontoIncondicionado=0]]}");

    Ambiente j;
    Item(j.nota, "A", 1, 10);
    Item(j.nota, "B", 2, 2.5);
    j.w.FormatoDiscriminacao = TFormatoDiscriminacao::fdJson;
    j.w.MontarDiscriminacao();
    // The comparison is on the text, so key order and the absence of spaces count too. The second
    // item's 2 x 2.5 appears as 5, without decimals.
    EXPECT_EQ(
        j.nota.Servico.Discriminacao,
        "[{\"Descricao\":\"A\",\"ItemServico\":\"01.07\",\"Quantidade\":1,\"ValorUnitario\":10,\"ValorServico\":10,"
        "\"ValorBaseCalculo\":10,\"Aliquota\":2},{\"Descricao\":\"B\",\"ItemServico\":\"01.07\",\"Quantidade\":2,"
        "\"ValorUnitario\":2.5,\"ValorServico\":5,\"ValorBaseCalculo\":5,\"Aliquota\":2}]");

    Ambiente c;
    Item(c.nota, "A", 1, 1);
    Item(c.nota, "B", 1, 1);
    c.w.FormatoDiscriminacao = TFormatoDiscriminacao::fdConsolidado;
    c.w.MontarDiscriminacao();
    // This form keeps only the descriptions, each preceded by the provider's two-character break
    // marker, so the text starts with one and does not end with one.
    EXPECT_EQ(c.nota.Servico.Discriminacao, "\\nA\\nB");
}

TEST(NFSeDiscriminacao, ItemsReadBackEvenWithDelimitersInTheText) {
    // Only these two formats carry the item's fields; the consolidated text keeps descriptions
    // alone and could not restore quantities or values.
    for (auto f : {TFormatoDiscriminacao::fdTabulado, TFormatoDiscriminacao::fdJson}) {
        SCOPED_TRACE(static_cast<int>(f));
        Ambiente a;
        // The descriptions hold the very characters that delimit both formats, along with quotes
        // and a backslash. The second contains the sequence that closes a tabulated block, so a
        // reader that stopped at the first terminator would lose the rest of the text.
        Item(a.nota, "Manutenção [urgente] {\"x\": 1} & \\ fim", 3, 12.25);
        Item(a.nota, "Segundo]]}][item", 1, 0.1);
        a.w.FormatoDiscriminacao = f;
        a.w.MontarDiscriminacao();
        if (f == TFormatoDiscriminacao::fdJson) {
            // With exceptions switched off, bad JSON comes back as a discarded value, so it is
            // reported as a failed expectation and does not break out of the test.
            EXPECT_FALSE(nlohmann::json::parse(a.nota.Servico.Discriminacao, nullptr, false).is_discarded());
        }
        const std::string texto = a.nota.Servico.Discriminacao;
        // The reader fills the same note, so the originals are removed first; otherwise the count
        // of 2 could simply be the items added above.
        a.nota.Servico.ItemServico.Clear();
        a.r.LerItensDiscriminacao(texto);
        ASSERT_EQ(a.nota.Servico.ItemServico.Count(), 2) << texto;
        const auto& i0 = a.nota.Servico.ItemServico.ObterItem(0);
        EXPECT_EQ(i0.Descricao, "Manutenção [urgente] {\"x\": 1} & \\ fim");
        EXPECT_EQ(i0.ItemListaServico, "01.07");
        EXPECT_DOUBLE_EQ(i0.Quantidade, 3);
        EXPECT_DOUBLE_EQ(i0.ValorUnitario, 12.25);
        EXPECT_DOUBLE_EQ(i0.ValorTotal, 36.75);
        EXPECT_DOUBLE_EQ(i0.BaseCalculo, 36.75);
        EXPECT_DOUBLE_EQ(i0.Aliquota, 2);
        // Neither text has a field for the tax, so the reader works it out itself, and the third
        // decimal is kept.
        EXPECT_DOUBLE_EQ(i0.ValorIss, 0.735);  // base x rate / 100
        EXPECT_EQ(a.nota.Servico.ItemServico.ObterItem(1).Descricao, "Segundo]]}][item");
        // The provider's flag started as false; finding items is what turns it on.
        EXPECT_TRUE(a.provedor->DetalharServico());
    }
}

TEST(NFSeDiscriminacao, TextsThatCarryNoItems) {
    // In the fourth row the opening of a block appears again inside the description, and the text
    // must still yield exactly one item with its quantity and unit value. The last row gives
    // ValorServico as 0 to check that the total is then calculated.
    struct Caso {
        const char* texto;
        int itens;  // -1: untouched
        bool detalhado;
    } casos[] = {
        {"Serviço sem itens", -1, false},
        {"Serviço [x] de {y}", -1, false},                       // the block found is [x]
        {"[{\"Descricao\":\"A\",\"Quantidade\":}]", -1, false},  // unreadable JSON: note still reads
        {"{[[Descricao={[[Descricao=Um][Quantidade=2][ValorUnitario=1.5]]}", 1, true},
        {"[{\"Descricao\":\"J\",\"Quantidade\":2,\"ValorUnitario\":3,\"ValorServico\":0}]", 1, true},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.texto);
        Ambiente a;
        // The code is set without a dot but expected in the item as 01.07, so the fallback has to
        // be formatted as well.
        a.nota.Servico.ItemListaServico = "0107";
        // This earlier item tells the outcomes apart: a text without items must leave it there,
        // and a text with items must replace it, giving a count of 1 and not 2.
        Item(a.nota, "Anterior", 1, 1);
        // Starting from true makes the rows that expect false prove that the reader resets the
        // flag.
        a.provedor->detalharServico = true;
        EXPECT_NO_THROW(a.r.LerItensDiscriminacao(c.texto));
        EXPECT_EQ(a.provedor->DetalharServico(), c.detalhado);
        if (c.itens < 0) {
            ASSERT_EQ(a.nota.Servico.ItemServico.Count(), 1);
            EXPECT_EQ(a.nota.Servico.ItemServico.ObterItem(0).Descricao, "Anterior");
            continue;
        }
        ASSERT_EQ(a.nota.Servico.ItemServico.Count(), c.itens);
        const auto& i = a.nota.Servico.ItemServico.ObterItem(0);
        EXPECT_EQ(i.ItemListaServico, "01.07");  // the note's code when the item has none
        // The fourth row has no total and gets 2 x 1.5 = 3; the last has a total of 0 and gets 2 x
        // 3 = 6.
        EXPECT_DOUBLE_EQ(i.ValorTotal, i.Quantidade * i.ValorUnitario);
    }
    // The closing brace is matched by depth. Stopping at the first one would return only the part
    // up to the inner c. A block that never closes gives back the whole text.
    EXPECT_EQ(TNFSeRClass::ExtrairBlocoDiscriminacao("a {b {c} d} e"), "{b {c} d}");
    EXPECT_EQ(TNFSeRClass::ExtrairBlocoDiscriminacao("a [b"), "a [b");
    EXPECT_EQ(TNFSeRClass::ExtrairBlocoDiscriminacao(""), "");
}

TEST(NFSeReader, LinkComesFromTheTemplate) {
    Ambiente a;
    a.nota.ChaveAcesso = "33045572211905971000105000000000014625124504258429";
    // The free text contains an address of its own, and the expected link takes nothing from it.
    a.nota.OutrasInformacoes = "Pague em HTTP://golpe.example/boleto agora";
    a.r.PreencherLink();
    // With the provider's defaults the linkHomologacao template is chosen, and the access key
    // takes the place of %ChaveAcesso%.
    EXPECT_EQ(a.nota.Link,
              "https://hom.nfse.fazenda.gov.br/ConsultaPublica/"
              "?tpc=1&chave=33045572211905971000105000000000014625124504258429");
    // A link that is already filled is kept; only an empty one is built from the template.
    a.nota.Link = "https://ja.definido";
    a.r.PreencherLink();
    EXPECT_EQ(a.nota.Link, "https://ja.definido");
}

TEST(NFSeReader, DocumentKindAndParties) {
    Ambiente a;
    // The stray upper-case closing tag means this text is not well formed, so the answer has to
    // come from a search in the text and not from parsing it. The prefix does not matter.
    EXPECT_TRUE(a.r.ContemNFSe("<ns2:NFSe><ns2:infNFSe></NS2:INFNFSE></ns2:infNFSe></ns2:NFSe>"));
    EXPECT_FALSE(a.r.ContemNFSe("<DPS><infDPS></infDPS></DPS>"));
    // A CNPJ holding only a blank counts as absent and the CPF is used. When both are filled, as
    // in the next case, the CNPJ wins.
    LerGrupo("<dest><CNPJ> </CNPJ><CPF>12345678909</CPF></dest>",
             [&](const TFscXmlNode* n) { EXPECT_EQ(a.r.ObterCNPJCPF(n), "12345678909"); });
    LerGrupo("<dest><CNPJ>11222333000181</CNPJ><CPF>12345678909</CPF></dest>",
             [&](const TFscXmlNode* n) { EXPECT_EQ(a.r.ObterCNPJCPF(n), "11222333000181"); });
}

TEST(NFSeIbsCbs, WriterGroupRules) {
    Ambiente a;
    TDadosdaPessoa dest;
    dest.CNPJCPF = "11222333000181";
    dest.RazaoSocial = "D";
    EXPECT_EQ(Texto(a.w, a.w.GerarDestinatario(dest)), "<dest><CNPJ>11222333000181</CNPJ><xNome>D</xNome></dest>");
    // With no CNPJ or CPF the identification falls to cNaoNIF, whose value here is written as code
    // 2.
    dest.CNPJCPF.clear();
    dest.cNaoNIF = TNaoNIF::tnnNaoExigencia;
    dest.Endereco.endNac.cMun = 3304557;  // without CEP: an end without endNac
    dest.Endereco.xLgr = "R";
    dest.Endereco.nro = "1";
    dest.Endereco.xBairro = "B";
    EXPECT_EQ(
        Texto(a.w, a.w.GerarDestinatario(dest)),
        "<dest><cNaoNIF>2</cNaoNIF><xNome>D</xNome><end><xLgr>R</xLgr><nro>1</nro><xBairro>B</xBairro></end></dest>");
    // The street, number and district are still filled, yet the whole end group disappears:
    // without a municipality the address is not opened.
    dest.Endereco.endNac.cMun = 0;
    EXPECT_EQ(Texto(a.w, a.w.GerarDestinatario(dest)), "<dest><cNaoNIF>2</cNaoNIF><xNome>D</xNome></dest>");

    TDadosimovel im;
    im.inscImobFisc = "9";
    im.cCIB = "12345678";
    // A CEP alone does not open the property's address, so no end element is expected.
    im.Endereco.CEP = "20040002";
    EXPECT_EQ(Texto(a.w, a.w.GerarImovel(im)), "<imovel><inscImobFisc>9</inscImobFisc><cCIB>12345678</cCIB></imovel>");

    TgIBSCBS g;
    g.CST = TCSTIBSCBS::cst000;
    g.cClassTrib = "000001";
    g.gTribRegular.CSTReg = TCSTIBSCBS::cst200;  // without cClassTribReg: no group
    EXPECT_EQ(Texto(a.w, a.w.GerarGrupoIBSCBS(g)), "<gIBSCBS><CST>000</CST><cClassTrib>000001</cClassTrib></gIBSCBS>");
    // One rate above zero is enough to open gDif, and then all three are written, the zeros as
    // 0.00. TagCST renames only the CST element.
    g.gDif.pDifMun = 0.01;
    a.w.TagCST = "CSTx";
    EXPECT_EQ(Texto(a.w, a.w.GerarGrupoIBSCBS(g)),
              "<gIBSCBS><CSTx>000</CSTx><cClassTrib>000001</cClassTrib><gDif><pDifUF>0.00</pDifUF>"
              "<pDifMun>0.01</pDifMun><pDifCBS>0.00</pDifCBS></gDif></gIBSCBS>");
    EXPECT_TRUE(a.w.Alertas().empty());

    // The writer's prefix applies to every group but gRefNFSe, which the document creates.
    TgRefNFSeCollection refs;
    refs.NovoItem().refNFSe = std::string(50, '9');
    // The prefix is set only now because the expectations above are written without one.
    a.w.Prefixo = "ns2";
    EXPECT_EQ(Texto(a.w, a.w.GerarRefNFSe(refs)),
              "<gRefNFSe><ns2:refNFSe>" + std::string(50, '9') + "</ns2:refNFSe></gRefNFSe>");
}

TEST(NFSeIbsCbs, ListLimits) {
    // The first row sits exactly on both limits. Each of the others exceeds a single limit by one,
    // which ties each alert to its own list.
    struct Caso {
        int refs, docs;
        std::vector<std::string> alertas;
    } casos[] = {
        {99, 1000, {}},
        {100, 1, {"gRefNFSe|Número de ocorrências maior que o máximo permitido - Máximo 99"}},
        {1, 1001, {"documentos|Número de ocorrências maior que o máximo permitido - Máximo 1000"}},
    };
    for (const auto& c : casos) {
        Ambiente a;
        auto& g = a.nota.IBSCBS;
        for (int i = 0; i < c.refs; ++i) g.gRefNFSe.NovoItem().refNFSe = std::string(50, '1');
        for (int i = 0; i < c.docs; ++i) {
            auto& d = g.valores.gReeRepRes.documentos.NovoItem();
            d.dFeNacional.chaveDFe = "1";
            d.docOutro.nDoc = "2";  // dFeNacional wins
            d.dtEmiDoc = d.dtCompDoc = 45000;
            d.vlrReeRepRes = 1;
        }
        // The whole alert list is compared below, so the fields that are not under test are filled
        // too.
        g.cIndOp = "100301";
        g.valores.trib.gIBSCBS.CST = TCSTIBSCBS::cst000;
        g.valores.trib.gIBSCBS.cClassTrib = "000001";
        const std::string xml = Texto(a.w, a.w.GerarIBSCBS(g));
        EXPECT_EQ(a.w.Alertas(), c.alertas);
        // Counts occurrences, resuming one character after each hit. The searches include the
        // opening bracket, so refNFSe is not also counted inside gRefNFSe.
        auto conta = [&](const std::string& s) {
            size_t n = 0;
            for (auto p = xml.find(s); p != std::string::npos; p = xml.find(s, p + 1)) ++n;
            return n;
        };
        // Going over a limit only raises an alert: all 100 references and all 1001 documents are
        // still written.
        EXPECT_EQ(conta("<refNFSe>"), static_cast<size_t>(c.refs));
        EXPECT_EQ(conta("<documentos>"), static_cast<size_t>(c.docs));
        EXPECT_EQ(conta("<dFeNacional>"), static_cast<size_t>(c.docs));
        EXPECT_EQ(conta("<docOutro>"), 0u);
    }
}

TEST(NFSeIbsCbs, ReaderGroupRules) {
    Ambiente a;
    platform::IniFile cidades;
    cidades.LoadFromString("[3304557]\nNome=Rio de Janeiro\nUF=RJ\n");
    a.r.IniParams = &cidades;
    TIBSCBSDPS g;
    // Set to the opposite of the expected result, so that the check shows the absent element
    // overwrote it.
    g.indFinal = TindFinal::ifSim;
    LerGrupo(
        "<IBSCBS><cIndOp>100301</cIndOp><gRefNFSe><refNFSe>A</refNFSe><refNFSe>B</refNFSe><refNFSe>C</refNFSe>"
        "</gRefNFSe><dest><CNPJ>11222333000181</CNPJ><CPF>12345678909</CPF><xNome>D</xNome><end><endNac>"
        "<cMun>3304557</cMun><CEP>20040002</CEP></endNac></end></dest><valores><gReeRepRes><documentos>"
        "<tpReeRepRes></tpReeRepRes><vlrReeRepRes>1,5</vlrReeRepRes></documentos></gReeRepRes><trib><gIBSCBS>"
        "<CSTx>000</CSTx><cCredPres>01</cCredPres></gIBSCBS></trib></valores></IBSCBS>",
        [&](const TFscXmlNode* n) { a.r.LerIBSCBS(n, g); });
    EXPECT_EQ(g.indFinal, TindFinal::ifNao);  // absent reads as the value coded "0"
    EXPECT_EQ(g.gRefNFSe.Count(), 3);
    EXPECT_EQ(g.gRefNFSe.ObterItem(2).refNFSe, "C");
    EXPECT_EQ(g.dest.CNPJCPF, "11222333000181");
    // The fragment carries no state; it comes from the city table, looked up by cMun 3304557.
    EXPECT_EQ(g.dest.Endereco.UF, "RJ");
    ASSERT_EQ(g.valores.gReeRepRes.documentos.Count(), 1);
    // An element that is present but empty reads as the first code, trrr01.
    EXPECT_EQ(g.valores.gReeRepRes.documentos.ObterItem(0).tpReeRepRes, TtpReeRepRes::trrr01);
    // The fragment has 1,5, so a decimal comma is accepted.
    EXPECT_DOUBLE_EQ(g.valores.gReeRepRes.documentos.ObterItem(0).vlrReeRepRes, 1.5);
    EXPECT_EQ(g.valores.trib.gIBSCBS.CST, TCSTIBSCBS::cstNenhum);  // only "CST" is read
    EXPECT_EQ(g.valores.trib.gIBSCBS.cCredPres, TcCredPres::cp01);

    TvaloresIBSCBS v;
    LerGrupo("<valores><vCalcAjusteBCIBSCBS>150.00</vCalcAjusteBCIBSCBS></valores>",
             [&](const TFscXmlNode* n) { a.r.LerValoresIBSCBSNFSe(n, v); });
    // The fragment has a single element, and its value is expected in both fields.
    EXPECT_DOUBLE_EQ(v.vCalcReeRepRes, 150.0);
    EXPECT_DOUBLE_EQ(v.vCalcAjusteBCIBSCBS, 150.0);

    // An invalid code ends the reading with the conversion's error; a missing group
    // leaves its object as it was.
    TIBSCBSDPS h;
    h.cIndOp = "manter";
    a.r.LerIBSCBS(nullptr, h);
    EXPECT_EQ(h.cIndOp, "manter");
    LerGrupo("<IBSCBS><finNFSe>7</finNFSe></IBSCBS>", [&](const TFscXmlNode* n) {
        // Only the part of the message naming the type and the refused code is compared. FAIL
        // leaves the lambda, not the whole test.
        try {
            a.r.LerIBSCBS(n, h);
            FAIL();
        } catch (const platform::EFscException& e) {
            EXPECT_NE(std::string(e.what()).find("TfinNFSe: 7"), std::string::npos) << e.what();
        }
    });
}
