// The NFS-e tool object without the network: access keys and DPS identifiers, folders,
// the response texts, the DPS assembled from a note (regimes, approximate taxes, ISS,
// taker) and written by the national writer into a DPS that the 1.01 schema accepts, and
// the checks before transmission with every line in its order.
#include "apoio_workflow.h"

#include "nfse_component/FscNFSeX.h"
#include "platform/Text.h"

namespace {

using namespace apoio_workflow;
using namespace nfse_model;
using platform::Currency;
using workflow::TNFSeTools;

// Relative folders and certificate paths are expected to resolve under the working directory, so
// the expected values are built from it at run time instead of being written out.
std::string Cwd() { return fs::current_path().string(); }

// The tests drive the code mostly through the global foundation::Config: ConfiguraNFSe, MontaDPS,
// Validar and the path functions receive no configuration as an argument. A test therefore has to
// change Config before it calls Montado or the tool, since a later change does not reach a DPS
// already assembled.
class Ferramentas : public Ambiente {
  protected:
    TNFSeTools t_;

    // A configured component with the DPS of the note assembled in it.
    std::unique_ptr<nfse_component::TFscNFSeX> Montado(const std::shared_ptr<foundation::INFSe>& nota,
                                                       const std::shared_ptr<foundation::ICliente>& cliente,
                                                       const std::string& servico = "SUPORTE MENSAL") {
        // The component owns the assembled note, so it is returned by unique_ptr. A caller that
        // keeps a reference into the note must keep this pointer alive as long.
        auto n = std::make_unique<nfse_component::TFscNFSeX>();
        // Configuration comes first and the DPS is then assembled on the configured component. The
        // description, for one, is joined with the QuebradeLinha found in that component's
        // settings.
        workflow::ConfiguraNFSe(*n);
        workflow::MontaDPS(*n, nota, cliente, servico);
        return n;
    }
    // Returns a reference into the first note of the component, not a copy. That is why the tests
    // hold the result of Montado in a named variable before they read through it.
    static TNFSe& Dps(nfse_component::TFscNFSeX& n) { return n.NotasFiscais().Items(0).NFSe; }

    static void Ibpt(const std::string& linhas) {
        // Writes the header and the given rows at a path relative to the working directory, where
        // BuscaIBPT looks. A second call replaces the table: a later test step relies on the
        // earlier valid 0101 row being gone. The header has 13 columns, so a row needs all its
        // separators even when the last fields are empty.
        Gravar("data/ibpt.csv",
               "codigo;ex;tipo;descricao;nacionalfederal;importadosfederal;estadual;municipal;vigenciainicio;"
               "vigenciafim;chave;versao;fonte\n" +
                   linhas);
    }
};

TEST_F(Ferramentas, NormalizaAChaveDeAcesso) {
    // The key proper has 50 characters. The prefix goes when the cleaned text has 3 + 50 = 53
    // characters; with one digit fewer it has 52 and comes back whole. Cleaning drops blanks,
    // dots, hyphens and underscores but keeps letters, so a text that is no key at all still
    // returns something.
    const std::string k50 = "33045572211905971000105000000000001726120000000017";
    struct Caso {
        std::string entrada, esperado;
    } casos[] = {
        {"NFS" + k50, k50},
        {k50, k50},
        {"nfs" + k50, k50},  // upper-cased before the prefix test
        {" 3304-5572.2119 ", "330455722119"},
        {"NFS" + k50.substr(1), "NFS" + k50.substr(1)},  // 52 characters keep the prefix
        {"ABC-def_12", "ABCDEF12"},
    };
    for (const auto& c : casos) EXPECT_EQ(t_.NormalizaChave(c.entrada), c.esperado) << c.entrada;
}

TEST_F(Ferramentas, MontaOIdentificadorDaDPSComODocumentoDaEmpresa) {
    // The 45 characters are "DPS" (3), city 3304557 (7), document type 2 for a CNPJ (1), the
    // document (14), the series padded to 00001 (5) and the number padded with zeros (15).
    EXPECT_EQ(t_.MontaIdDPS(1, 17), "DPS330455721190597100010500001000000000000017");
    EXPECT_EQ(t_.MontaIdDPS(1, 17).size(), 45u);
    // With the CNPJ cleared the CPF takes its place: the type digit becomes 1, the punctuation
    // goes and the 11 digits are padded on the left to 14, giving 00052998224725. Series 900
    // becomes 00900.
    foundation::Config->SetCNPJ("");
    foundation::Config->SetCPF("529.982.247-25");
    EXPECT_EQ(t_.MontaIdDPS(900, 4321), "DPS330455710005299822472500900000000000004321");
    foundation::Config->SetCPF("");
    EXPECT_EQ(workflow::DocumentoEmitente(), "");
    // Without any document the identifier keeps its 45 characters: type 1 followed by 14 zeros.
    // The length therefore says nothing about whether a document was present; DocumentoEmitente
    // returning "" does.
    EXPECT_EQ(t_.MontaIdDPS(1, 1), "DPS330455710000000000000000001000000000000001");
}

TEST_F(Ferramentas, ResolvePastasNaPastaDeDados) {
    // Empty and blank settings fall back to XMLs, backslashes become slashes, a leading "./"
    // disappears and an absolute path keeps its root. The result ends in exactly one slash,
    // whether or not the setting had one, so callers can append a file name directly.
    const std::string d = Cwd();
    struct Caso {
        std::string configurado, esperado;
    } casos[] = {
        {"", d + "/XMLs/"},
        {"  ", d + "/XMLs/"},
        {"./Notas", d + "/Notas/"},
        {".\\Notas\\2026", d + "/Notas/2026/"},
        {"Notas", d + "/Notas/"},
        {"/srv/notas", "/srv/notas/"},
        {"/srv/notas/", "/srv/notas/"},
    };
    for (const auto& c : casos) EXPECT_EQ(workflow::CaminhoAbsoluto(c.configurado), c.esperado) << c.configurado;
    // The schema folder has its own default, Schemas, and PastaSchemasNFSe appends "NFSe/"
    // straight to the result, which works because the trailing slash is already there.
    EXPECT_EQ(workflow::CaminhoSchemas(""), d + "/Schemas/");
    EXPECT_EQ(workflow::PastaSchemasNFSe(),
              workflow::CaminhoSchemas(foundation::Config->GetNFLocalSchemas()) + "NFSe/");

    // A certificate is a file, so its rules differ from those of a folder: no slash is added at
    // the end, and an empty setting stays empty instead of becoming a default path.
    struct Certificado {
        std::string configurado, esperado;
    } certificados[] = {
        {"", ""},
        {"./cert.pfx", d + "/cert.pfx"},
        {"cert.pfx", d + "/cert.pfx"},
        {".\\certs\\empresa.pfx", d + "/certs/empresa.pfx"},
        {"/etc/kovr/a1.pfx", "/etc/kovr/a1.pfx"},
    };
    for (const auto& c : certificados) {
        foundation::Config->SetNFCertificadoA1(c.configurado);
        EXPECT_EQ(workflow::CaminhoCertificadoA1(), c.esperado) << c.configurado;
    }
}

TEST_F(Ferramentas, EscreveOsErrosEAlertasDaResposta) {
    // An empty response gives an empty message and is no communication error, so callers can test
    // the text for emptiness.
    nfse_component::TNFSeEmiteResponse r;
    EXPECT_EQ(workflow::MensagemRetorno(r), "");
    EXPECT_FALSE(workflow::ErroComunicacao(r));
    r.Erros.Adicionar("E0014", "DPS já existe", "");
    // The alert is added between errors on purpose: the message lists the errors first and the
    // alerts after them, whatever the order of arrival. The third argument of an alert does not
    // appear, while that of an error is shown in parentheses unless it is blank.
    r.Alertas.Adicionar("A001", "Campo opcional ausente", "ignorado");
    EXPECT_EQ(workflow::MensagemRetorno(r), "E0014 - DPS já existe\rAlerta: A001 - Campo opcional ausente");
    r.Erros.Adicionar("E0200", "Valor inválido", "  ");
    r.Erros.Adicionar("E0300", "Data inválida", "use dd/mm/aaaa");
    EXPECT_EQ(workflow::MensagemRetorno(r),
              "E0014 - DPS já existe\rE0200 - Valor inválido\rE0300 - Data inválida (use dd/mm/aaaa)\r"
              "Alerta: A001 - Campo opcional ausente");
    // Errors with an E code are an answer from the service. Three of them still do not make a
    // communication error.
    EXPECT_FALSE(workflow::ErroComunicacao(r));
    // The codes are the errors' own, never a code a text mentions, nor an alert's.
    r.Erros.Adicionar("E0312", "Serviço não permitido", "veja E0840 e X801");
    foundation::TRetornoNFSe lido;
    workflow::LeMensagens(r, lido);
    EXPECT_EQ(lido.Mensagem, workflow::MensagemRetorno(r));
    EXPECT_EQ(lido.Codigos, (std::vector<std::string>{"E0014", "E0200", "E0300", "E0312"}));
    EXPECT_TRUE(lido.TemCodigo("E0014"));
    // E0840 and X801 occur only inside a correction text and A001 belongs to an alert. "E001" is a
    // prefix of E0014, so codes must be compared whole, and the empty code must not match either.
    for (const char* citado : {"E0840", "X801", "A001", "E001", ""}) EXPECT_FALSE(lido.TemCodigo(citado)) << citado;
    for (const char* codigo : {"X999", "X201", "X203"}) {
        // The X code is placed second, so ErroComunicacao has to look past the first error to find
        // it.
        nfse_component::TNFSeEmiteResponse c;
        c.Erros.Adicionar("E0001", "x");
        c.Erros.Adicionar(codigo, "y");
        EXPECT_TRUE(workflow::ErroComunicacao(c)) << codigo;
    }

    // LerTag takes the first occurrence and needs both the bare opening tag and its closing tag. A
    // missing end or an attribute in the opening tag gives "", the same result as an absent tag,
    // so callers cannot tell these cases apart.
    EXPECT_EQ(workflow::LerTag("<a><nNFSe>123</nNFSe><nNFSe>9</nNFSe></a>", "nNFSe"), "123");
    EXPECT_EQ(workflow::LerTag("<a><nNFSe>123</a>", "nNFSe"), "");
    EXPECT_EQ(workflow::LerTag("<a><nNFSe id=\"1\">123</nNFSe></a>", "nNFSe"), "");
    EXPECT_EQ(workflow::LerTag("", "nNFSe"), "");
}

// --- DPS assembly -------------------------------------------------------------------

TEST_F(Ferramentas, TraduzOsRegimesDaEmpresa) {
    // Regimes 1 and 2 assemble to the same option. Assembly does not reject regime 2; the refusal
    // comes from Validar, as the test with all the problems shows.
    struct Caso {
        int regime;
        TOptanteSN optante;
    } regimes[] = {{1, TOptanteSN::osnOptanteMEEPP},
                   {2, TOptanteSN::osnOptanteMEEPP},
                   {3, TOptanteSN::osnNaoOptante},
                   {4, TOptanteSN::osnOptanteMEI}};
    for (const auto& c : regimes) {
        foundation::Config->SetRegime(c.regime);
        auto n = Montado(Nota(), nullptr);
        EXPECT_EQ(Dps(*n).OptanteSN, c.optante) << c.regime;
    }
    // Config keeps regime 4 from the last round of the loop above, so the two loops below run with
    // it. The values 1 to 3 map to the enumeration one by one.
    struct Apuracao {
        int valor;
        TRegimeApuracaoSN esperado;
    } apuracoes[] = {{1, TRegimeApuracaoSN::raFederaisMunicipalpeloSN},
                     {2, TRegimeApuracaoSN::raFederaisSN},
                     {3, TRegimeApuracaoSN::raFederaisMunicipalforaSN}};
    for (const auto& c : apuracoes) {
        foundation::Config->SetNFSeRegimeApuracaoSN(c.valor);
        auto n = Montado(Nota(), nullptr);
        EXPECT_EQ(Dps(*n).RegimeApuracaoSN, c.esperado) << c.valor;
    }
    using R = TnfseRegimeEspecialTributacao;
    // The position in this array is the configured number, so the order must follow the
    // configuration values 0 to 6 and not the order in which the enumeration is declared.
    const R especiais[] = {R::retNenhum,
                           R::retCooperativa,
                           R::retEstimativa,
                           R::retMicroempresaMunicipal,
                           R::retNotarioRegistrador,
                           R::retISSQNAutonomos,
                           R::retSociedadeProfissionais};
    for (int i = 0; i <= 6; ++i) {
        foundation::Config->SetNFSeRegimeEspecial(i);
        auto n = Montado(Nota(), nullptr);
        EXPECT_EQ(Dps(*n).RegimeEspecialTributacao, especiais[i]) << i;
    }
}

TEST_F(Ferramentas, CopiaANotaAEmpresaEOTomador) {
    auto nota = Nota();
    nota->SetCNBS("115021000");
    nota->SetDescontoIncond(Currency::FromInt(100));
    // The text holds the three forms of line break. Each becomes one separator, and CR LF must
    // give a single one: replacing CR and LF separately would put two between ANALISE and SUPORTE.
    auto n = Montado(nota, Cliente(), "ANALISE\r\nSUPORTE\rTREINO\nFIM");
    const TNFSe& d = Dps(*n);
    EXPECT_EQ(d.Numero, "17");
    EXPECT_EQ(d.NumeroLote, "17");
    EXPECT_EQ(d.IdentificacaoRps.Numero, "17");
    EXPECT_EQ(d.IdentificacaoRps.Serie, "1");
    EXPECT_EQ(d.verAplic, "KovrinexNFSe");
    EXPECT_EQ(d.tpEmit, TtpEmit::tePrestador);
    // The exact match requires platform::Now() to return the same value here as it did during
    // assembly.
    EXPECT_EQ(d.DataEmissao, platform::Now());
    EXPECT_EQ(d.Competencia, platform::Date());
    // The expected separator is read from the component rather than written out, so the test
    // follows the setting.
    const std::string q = n->Configuracoes().WebServices().QuebradeLinha;
    EXPECT_EQ(d.Servico.Discriminacao, "ANALISE" + q + "SUPORTE" + q + "TREINO" + q + "FIM");
    EXPECT_EQ(d.Servico.ItemListaServico, "010101");
    EXPECT_EQ(d.Servico.CodigoTributacaoMunicipio, "001");
    EXPECT_EQ(d.Servico.CodigoNBS, "115021000");
    EXPECT_EQ(d.Servico.CodigoMunicipio, "3304557");
    EXPECT_EQ(d.Servico.CodigoPais, 1058);
    EXPECT_DOUBLE_EQ(d.Servico.Valores.ValorServicos, 1000);
    EXPECT_DOUBLE_EQ(d.Servico.Valores.DescontoIncondicionado, 100);
    EXPECT_EQ(d.Prestador.Identificacao.CNPJCPF, CNPJEmpresa);
    EXPECT_EQ(d.Prestador.RazaoSocial, "EMPRESA TESTE LTDA");
    EXPECT_EQ(d.Prestador.Endereco.CEP, "20011000");
    EXPECT_EQ(d.Prestador.Endereco.CodigoMunicipio, "3304557");
    EXPECT_EQ(d.Prestador.Contato.Telefone, "2132332300");
    EXPECT_EQ(d.Tomador.Identificacao.CNPJCPF, "39847728000199");
    EXPECT_EQ(d.Tomador.RazaoSocial, Cliente()->GetRazao());
    EXPECT_EQ(d.Tomador.Endereco.CodigoMunicipio, "3303302");
    EXPECT_EQ(d.Tomador.Endereco.CEP, "24020077");
    EXPECT_EQ(d.Tomador.Endereco.Logradouro, "AV RIO BRANCO");
    EXPECT_EQ(d.Tomador.Endereco.CodigoPais, 1058);
    EXPECT_EQ(d.Tomador.Contato.Telefone, "2132332301");
    EXPECT_EQ(d.Tomador.Contato.Email, "cliente@example.com");

    // A client whose city code is 0 goes without address; no client, no taker.
    auto semEndereco = Cliente();
    semEndereco->SetCodMunic(0);
    semEndereco->SetTel1("");
    auto m = Montado(Nota(), semEndereco);
    // A city code of 0 suppresses the whole address, street and CEP included, although the client
    // still has them. The identification stays, so the DPS keeps its taker.
    const TNFSe& s = Dps(*m);
    EXPECT_EQ(s.Tomador.Identificacao.CNPJCPF, "39847728000199");
    EXPECT_EQ(s.Tomador.Endereco.CodigoMunicipio, "");
    EXPECT_EQ(s.Tomador.Endereco.Logradouro, "");
    EXPECT_EQ(s.Tomador.Endereco.CEP, "");
    EXPECT_EQ(s.Tomador.Contato.Telefone, "");
    auto sem = Montado(Nota(), nullptr);
    EXPECT_EQ(Dps(*sem).Tomador.Identificacao.CNPJCPF, "");
}

TEST_F(Ferramentas, IssRetidoLevaAAliquotaSoQuandoRetido) {
    auto nota = Nota();
    // Currency holds four decimals, so the raw value 26543 is 2.6543.
    nota->SetAliquota(Currency::FromRaw(26543));  // 2.6543 %
    auto l = Montado(nota, Cliente());
    // The note already has a rate here, yet both rate fields stay 0 because the ISS is not
    // withheld. The reference points into component l, so the later change to the note and the
    // second assembly do not affect it.
    const auto& livre = Dps(*l).Servico.Valores;
    EXPECT_EQ(livre.tribMun.tpRetISSQN, TtpRetISSQN::trNaoRetido);
    EXPECT_EQ(livre.Aliquota, 0);
    EXPECT_EQ(livre.tribMun.pAliq, 0);
    nota->SetISSRetido(true);
    auto n = Montado(nota, Cliente());
    const auto& retido = Dps(*n).Servico.Valores;
    EXPECT_EQ(retido.tribMun.tpRetISSQN, TtpRetISSQN::trRetidoPeloTomador);
    // The rate goes into two fields, the general one and the one of the municipal tax, and the two
    // must agree.
    EXPECT_DOUBLE_EQ(retido.Aliquota, 2.6543);
    EXPECT_DOUBLE_EQ(retido.tribMun.pAliq, 2.6543);
    EXPECT_EQ(retido.tribMun.tribISSQN, TtribISSQN::tiOperacaoTributavel);
    EXPECT_EQ(retido.tribFed.CST, TCST::cstVazio);
    EXPECT_EQ(retido.totTrib.indTotTrib, TindTotTrib::indNao);
}

TEST_F(Ferramentas, TributosAproximadosPeloPercentualDoSimplesOuPeloIBPT) {
    // The row of 0101 carries ";" in its description; a row of type 1 and a short row
    // of the same code come first and are skipped.
    Ibpt(
        "0101;;1;Nao servico;9.00;9.00;9.00;9.00;;;;;\n"
        "0101;;2;curto;1.00;1.00;1.00\n"
        "0101;;2;Analise; desenvolvimento; sistemas;13.45;15.45;0.00;2.01;01/01/2026;31/12/2026;ABC;26.1.A;IBPT\n"
        "0102;;2;Programacao;1,234.50;0.00;0.00;0.00;;;;;\n");
    auto nota = Nota();
    nota->SetDescontoIncond(Currency::FromInt(100));

    // The base is the value less the discount, 1000 - 100 = 900. Federal tax is 13.45 % of it,
    // 121.05, and municipal tax 2.01 %, 18.09. The national federal column is used: the imported
    // one, 15.45 %, would give 139.05.
    struct Caso {
        int regime;
        Currency percSN;
        double pTotTribSN, fed, est, mun;
        bool complemento;
    } casos[] = {
        {1, Currency::FromRaw(60000), 6, 0, 0, 0, false},          // Simples with its percentage: no lookup
        {1, Currency(), 0, 121.05, 0, 18.09, true},                // Simples without it falls back to the table
        {3, Currency::FromRaw(60000), 0, 121.05, 0, 18.09, true},  // Regime Normal: table
        {4, Currency(), 0, 0, 0, 0, false},                        // MEI: never
    };
    for (const auto& c : casos) {
        foundation::Config->SetRegime(c.regime);
        foundation::Config->SetNFSePercTribSN(c.percSN);
        auto n = Montado(nota, nullptr);
        const auto& d = Dps(*n).Servico;
        EXPECT_DOUBLE_EQ(d.Valores.totTrib.pTotTribSN, c.pTotTribSN) << c.regime;
        EXPECT_DOUBLE_EQ(d.Valores.totTrib.vTotTribFed, c.fed) << c.regime;
        EXPECT_DOUBLE_EQ(d.Valores.totTrib.vTotTribEst, c.est) << c.regime;
        EXPECT_DOUBLE_EQ(d.Valores.totTrib.vTotTribMun, c.mun) << c.regime;
        // The source note accompanies the amounts from the table and is absent when the Simples
        // percentage is used or the regime is MEI.
        EXPECT_EQ(d.infoCompl.xInfComp,
                  c.complemento ? "Tributos aproximados: fonte IBPT/" + workflow::ServicosExternos().FonteIBPT : "")
            << c.regime;
    }

    Currency f, e, m;
    EXPECT_TRUE(workflow::BuscaIBPT("01.02.01", f, e, m));  // "," as thousands separator
    // "1,234.50" is read as 1234.50, which is 12345000 in raw units of four decimals.
    EXPECT_EQ(f, Currency::FromRaw(12345000));
    EXPECT_FALSE(workflow::BuscaIBPT("010", f, e, m));  // fewer than four digits
    EXPECT_FALSE(workflow::BuscaIBPT("990101", f, e, m));
    // A rate that is not a number makes the lookup fail. The output f, which held 1234.50 after
    // the successful search, must then be zero, so a caller cannot pick up the rate of an earlier
    // code.
    Ibpt("0101;;2;x;abc;0;0;0;;;;;\n");
    EXPECT_FALSE(workflow::BuscaIBPT("010101", f, e, m));
    EXPECT_EQ(f, Currency());
    // A missing table counts as a code not found and raises no exception, so a note can be
    // assembled without it.
    fs::remove("data/ibpt.csv");
    EXPECT_FALSE(workflow::BuscaIBPT("010101", f, e, m));

    // A value of 0 after the discount leaves the complement empty.
    Ibpt("0101;;2;x;13.45;0;0;2.01;;;;;\n");
    foundation::Config->SetRegime(3);
    // The discount equals the value of 1000, so the base is 0 although the table has a matching
    // row.
    nota->SetDescontoIncond(Currency::FromInt(1000));
    auto zero = Montado(nota, nullptr);
    EXPECT_EQ(Dps(*zero).Servico.infoCompl.xInfComp, "");
}

// The DPS that the national writer makes of an assembled note passes the 1.01 schema;
// it stays under the artifacts for a person to open.
TEST_F(Ferramentas, ADpsMontadaPassaNoSchemaNacional) {
    Ibpt("0101;;2;Analise; desenvolvimento;13.45;15.45;0.00;2.01;;;;;\n");
    const fs::path artefatos = PastaArtefatos();
    struct Caso {
        const char* nome;
        int regime;
        bool retido, cliente, endereco;
        std::string servico;
    } casos[] = {
        {"simples-com-tomador", 1, false, true, true, "ANALISE; SUPORTE\r\nTREINAMENTO"},
        {"mei-sem-tomador", 4, false, false, false, "SERVICO AVULSO"},
        {"normal-tomador-sem-endereco", 3, false, true, false, "CONSULTORIA"},
        {"simples-iss-retido", 1, true, true, true, "MANUTENCAO"},
    };
    for (const auto& c : casos) {
        foundation::Config->SetRegime(c.regime);
        auto nota = Nota();
        nota->SetISSRetido(c.retido);
        // The rate is set in all four cases, including those without withholding, where the
        // assembly has to leave it out of the DPS.
        nota->SetAliquota(Currency::FromInt(2));
        auto cliente = c.cliente ? Cliente() : nullptr;
        // Clearing the city is how a case asks for a taker without address, since the assembly
        // skips the address when the code is 0.
        if (cliente && !c.endereco) cliente->SetCodMunic(0);
        auto n = Montado(nota, cliente, c.servico);
        const std::string xml = n->NotasFiscais().Items(0).GerarXML();
        const fs::path arquivo = artefatos / (std::string(c.nome) + "-dps.xml");
        // The file is written before the check, because xmllint reads it from disk and because a
        // DPS that fails stays available for inspection.
        Gravar(arquivo, xml);
        // xmllint must be installed on the machine. It exits with 0 when the document is valid,
        // and its output is added to the failure message to show which element was refused.
        const auto r = Rodar("xmllint", {"--noout", "--schema", kSchemas + "/DPS_v1.01.xsd", arquivo.string()});
        EXPECT_EQ(r.codigoSaida, 0) << c.nome << "\n" << r.saida;
        EXPECT_NE(xml.find("<verAplic>KovrinexNFSe</verAplic>"), std::string::npos) << c.nome;
    }
}

// --- validation ------------------------------------------------------------------------

TEST_F(Ferramentas, UmaNotaComTodosOsProblemasRecebeTodasAsLinhasEmOrdem) {
    foundation::Config->SetRegime(2);
    foundation::Config->SetCNPJ("");
    foundation::Config->SetCPF("");
    foundation::Config->SetCodMunic(0);
    foundation::Config->SetUF("");
    // A newly created note, not the filled one from Nota(), so that items, value and place of
    // service are missing. The schemas are not installed in this test either, which produces their
    // line.
    auto nota = foundation::CriaNFSe();
    nota->SetCTribNac("0101");
    // One below the lower limit of the discount. The upper limit is tested on its own further
    // down.
    nota->SetDescontoIncond(Currency::FromInt(-1));
    nota->SetCompetencia(platform::Date() + 1);
    nota->SetISSRetido(true);
    // The order of the lines is part of what is checked: the company first, then the schemas, the
    // note and the withholding. A new rule in Validar needs its line inserted here at the position
    // where it runs.
    const std::string esperado = platform::JuntaLinhas({
        "- Esta versão emite NFS-e só para Simples Nacional, MEI e Regime Normal. Confira o Regime em Configurações.",
        "- A empresa está sem CNPJ/CPF em Configurações.",
        "- A empresa está sem o código do município em Configurações.",
        "- A empresa está sem a UF em Configurações.",
        "- Os schemas da NFS-e não estão instalados em " + workflow::PastaSchemasNFSe() + ". Avise o suporte.",
        "- Lance pelo menos um item: é ele que traz o código do serviço.",
        "- A nota está sem valor.",
        "- O desconto não pode ser negativo nem chegar ao valor do serviço.",
        "- A nota está sem descrição do serviço.",
        "- A competência não pode ser uma data futura.",
        "- Informe o local da prestação do serviço (UF e município).",
        "- Com ISS retido a alíquota é obrigatória: é a efetiva da faixa do Simples, que o contador informa.",
        "- Com ISS retido é preciso identificar o tomador: é ele quem retém.",
    });
    // The blank description counts as none.
    EXPECT_EQ(t_.Validar(nota, nullptr, "  "), esperado);

    // This client has a city but no document and no address, so both client lines appear, one
    // after the other.
    auto cliente = foundation::CriaCliente();
    cliente->SetCodMunic(3303302);
    const std::string comCliente = t_.Validar(nota, cliente, "X");
    EXPECT_NE(comCliente.find("- O cliente está sem CNPJ/CPF. Complete o cadastro ou emita sem tomador.\r"
                              "- O endereço do cliente está incompleto: CEP, logradouro, número e bairro são "
                              "obrigatórios."),
              std::string::npos)
        << comCliente;
    // Giving a client is enough to drop the line about the missing taker; its missing document is
    // reported by the client's own line.
    EXPECT_EQ(comCliente.find("identificar o tomador"), std::string::npos);
}

TEST_F(Ferramentas, AsRegrasDaValidacaoNosSeusLimites) {
    // Without the installed schemas, their line would be added to each result below and the
    // comparisons with "" would fail.
    InstalaSchemas();
    EXPECT_EQ(t_.Validar(Nota(), Cliente(), "SUPORTE"), "");
    EXPECT_EQ(t_.Validar(Nota(), nullptr, "SUPORTE"), "");

    std::string texto;
    // The text has 4000 bytes, so a limit measured in bytes would refuse it. With one more letter
    // it has 2001 characters and fails.
    for (int i = 0; i < 2000; ++i) texto += "é";  // 2 bytes each, one character
    EXPECT_EQ(t_.Validar(Nota(), nullptr, texto), "");
    EXPECT_EQ(t_.Validar(Nota(), nullptr, texto + "a"),
              "- A descrição e os itens passam de 2000 caracteres (têm 2001). Encurte o texto.");

    auto amanha = Nota();
    amanha->SetCompetencia(platform::Date() + 1);
    EXPECT_EQ(t_.Validar(amanha, nullptr, "X"), "- A competência não pode ser uma data futura.");
    auto hojeTarde = Nota();
    // Now() carries the time of day and is later than Date() on the same day. The check must
    // compare days, or a note of today would be refused as future.
    hojeTarde->SetCompetencia(platform::Now());
    EXPECT_EQ(t_.Validar(hojeTarde, nullptr, "X"), "");

    auto desconto = Nota();
    desconto->SetDescontoIncond(Currency::FromInt(1000));
    EXPECT_EQ(t_.Validar(desconto, nullptr, "X"), "- O desconto não pode ser negativo nem chegar ao valor do serviço.");
    // Raw 9999999 is 999.9999, the largest amount below the value of 1000. A discount equal to the
    // value is refused, and one unit of the fourth decimal less is accepted.
    desconto->SetDescontoIncond(Currency::FromRaw(9999999));
    EXPECT_EQ(t_.Validar(desconto, nullptr, "X"), "");

    // ISS withheld: under Regime Normal only 13a for the rate, 13c still without client.
    auto retida = Nota();
    retida->SetISSRetido(true);
    // The retained note has no rate, yet under regime 3 the missing rate is not reported as well:
    // the refusal of the withholding replaces that line.
    foundation::Config->SetRegime(3);
    EXPECT_EQ(t_.Validar(retida, nullptr, "X"),
              "- No Regime Normal esta versão ainda não emite nota com ISS retido.\r"
              "- Com ISS retido é preciso identificar o tomador: é ele quem retém.");
    foundation::Config->SetRegime(1);
    EXPECT_EQ(t_.Validar(retida, Cliente(), "X"),
              "- Com ISS retido a alíquota é obrigatória: é a efetiva da faixa do Simples, que o contador informa.");
    retida->SetAliquota(Currency::FromInt(2));
    EXPECT_EQ(t_.Validar(retida, Cliente(), "X"), "");

    // A client without city passes the address check, whatever its address holds.
    auto semCidade = foundation::CriaCliente();
    semCidade->SetCPF("52998224725");
    EXPECT_EQ(t_.Validar(Nota(), semCidade, "X"), "");
    auto incompleto = Cliente();
    // A field holding a single blank counts as missing.
    incompleto->SetBairro(" ");
    EXPECT_EQ(t_.Validar(Nota(), incompleto, "X"),
              "- O endereço do cliente está incompleto: CEP, logradouro, número e bairro são obrigatórios.");
}

// The description is counted as the DPS carries it: the count that the check reports is the
// length of xDescServ in the DPS that the writer makes of the same text.
TEST_F(Ferramentas, ADescricaoEContadaComoADPSALeva) {
    InstalaSchemas();
    // The first case has 1000 + 999 = 1999 letters and yet counts 2001, because a line break takes
    // two characters in the DPS. CR LF takes two as well, 1000 + 998 + 2 = 2000, and stays within
    // the limit. "Æ" is written as two letters, 2 + 1999 = 2001, and the blanks at the ends are
    // trimmed before counting.
    struct Caso {
        const char* nome;
        std::string texto;
        std::size_t naDps;
    } casos[] = {
        {"uma quebra sozinha", std::string(1000, 'A') + "\n" + std::string(999, 'B'), 2001},
        {"CR LF", std::string(1000, 'A') + "\r\n" + std::string(998, 'B'), 2000},
        {"CR sozinho", std::string(1000, 'A') + "\r" + std::string(999, 'B'), 2001},
        {"letra que vira duas", "Æ" + std::string(1999, 'A'), 2001},
        {"brancos nas pontas", "  " + std::string(2000, 'A') + "  ", 2000},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // The component is a temporary that lives until the end of this statement, long enough
        // because the XML is stored in a string of its own.
        const std::string xml = Montado(Nota(), nullptr, c.texto)->NotasFiscais().Items(0).GerarXML();
        EXPECT_EQ(platform::Utf8Length(workflow::LerTag(xml, "xDescServ")), c.naDps);
        // The expected message is built from the length found in the DPS, so a difference between
        // the count in Validar and the text in the writer fails on one side or the other.
        const std::string esperado = c.naDps > 2000 ? "- A descrição e os itens passam de 2000 caracteres (têm " +
                                                          std::to_string(c.naDps) + "). Encurte o texto."
                                                    : std::string();
        EXPECT_EQ(t_.Validar(Nota(), nullptr, c.texto), esperado);
    }
}

}  // namespace
