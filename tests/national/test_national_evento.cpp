// The event request text, validated with xmllint against the official schema, and the
// checks of keys, DPS identifiers, CNPJs and NSUs before they enter a route.
#include "national/PadraoNacional_Provider.h"

#include "platform/Exceptions.h"
#include "platform/Process.h"
#include "platform/Text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace national;
using nfse_model::TtpEvento;

// The key has 50 characters. Counting from zero, the CNPJ fills positions 9 to 22, so substr(9,
// 14) gives 11905971000105. The tests below cut, extend and alter this one value, and they depend
// on its length and on its being digits from end to end.
const std::string kChave = "33045572211905971000105000000000014625124504258429";
// The key of a company with an alphanumeric CNPJ (12ABC345000188), check digit and all.
const std::string kChaveAlfanumerica = "33045572212ABC345000188000000000000126120001047298";


// One row of the table: the event, who asks for it, the reason code, and the fragments the
// generated XML must contain. The autor may carry punctuation, since the generator has to write
// the bare digits.
struct CasoEvento {
    const char* nome;
    TtpEvento tipo;
    const char* autor;
    // Zero in the confirmations, whose expected fragments close the event element right after
    // xDesc, with no cMotivo.
    int cMotivo;
    std::vector<std::string> trechos;
};

// Every event request a party of the note can ask for, as the program writes it, validated with
// xmllint against the service's official sets of both environments (the request is the same in
// each; only the key pattern of restricted production is stricter).
TEST(PedRegEvento, ValidoNoSchemaOficial) {
    // The reason is given with a plain ampersand, so this fragment also proves the escaping to
    // &amp;. Here cMotivo is written as one digit, while the substitution row below expects two:
    // its reason 1 comes out as 01.
    const std::string cancelamento = "<e101101><xDesc>Cancelamento de NFS-e</xDesc><cMotivo>2</cMotivo>"
                                     "<xMotivo>Erro de valor &amp; prazo</xMotivo></e101101>";
    // The author's element follows from the number of digits: 11.905.971/0001-05 becomes a
    // CNPJAutor of 14, and 123.456.789-09 a CPFAutor of 11. The fragments of the analysis and of
    // the rejections stop at cMotivo and leave what follows to the schema check.
    const CasoEvento casos[] = {
        {"cancelamento", TtpEvento::teCancelamento, "11.905.971/0001-05", 2,
         {"<CNPJAutor>11905971000105</CNPJAutor>", cancelamento}},
        {"substituicao",
         TtpEvento::teCancelamentoSubstituicao,
         "11905971000105",
         1,
         {"<xDesc>Cancelamento de NFS-e por Substituição</xDesc><cMotivo>01</cMotivo>",
          "<chSubstituta>" + kChave + "</chSubstituta>"}},
        {"analise-fiscal",
         TtpEvento::teAnaliseParaCancelamento,
         "11905971000105",
         9,
         {"<e101103><xDesc>Solicitação de Análise Fiscal para Cancelamento de NFS-e</xDesc><cMotivo>9</cMotivo>"}},
        {"confirmacao-prestador",
         TtpEvento::teConfirmacaoPrestador,
         "11905971000105",
         0,
         {"<e202201><xDesc>Manifestação de NFS-e - Confirmação do Prestador</xDesc></e202201>"}},
        {"confirmacao-tomador",
         TtpEvento::teConfirmacaoTomador,
         "123.456.789-09",
         0,
         {"<CPFAutor>12345678909</CPFAutor>",
          "<e203202><xDesc>Manifestação de NFS-e - Confirmação do Tomador</xDesc></e203202>"}},
        {"confirmacao-intermediario",
         TtpEvento::teConfirmacaoIntermediario,
         "11905971000105",
         0,
         {"<e204203><xDesc>Manifestação de NFS-e - Confirmação do Intermediário</xDesc></e204203>"}},
        {"confirmacao-tacita",
         TtpEvento::teConfirmacaoTacita,
         "11905971000105",
         0,
         {"<e205204><xDesc>Manifestação de NFS-e - Confirmação Tácita</xDesc></e205204>"}},
        {"rejeicao-prestador",
         TtpEvento::teRejeicaoPrestador,
         "11905971000105",
         1,
         {"<e202205><xDesc>Manifestação de NFS-e - Rejeição do Prestador</xDesc><cMotivo>1</cMotivo>"}},
        {"rejeicao-tomador",
         TtpEvento::teRejeicaoTomador,
         "11905971000105",
         5,
         {"<e203206><xDesc>Manifestação de NFS-e - Rejeição do Tomador</xDesc><cMotivo>5</cMotivo>"}},
        {"rejeicao-intermediario",
         TtpEvento::teRejeicaoIntermediario,
         "11905971000105",
         9,
         {"<e204207><xDesc>Manifestação de NFS-e - Rejeição do Intermediário</xDesc><cMotivo>9</cMotivo>"}},
    };
    // xmllint reads each request from disk, so the folder has to exist before the first file is
    // written. The files stay there after the run and can be opened when a schema check fails.
    auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "national";
    std::filesystem::create_directories(pasta);
    for (const auto& c : casos) {
        for (int tpAmb : {1, 2}) {
            SCOPED_TRACE(std::string(c.nome) + " tpAmb " + std::to_string(tpAmb));
            TDadosPedRegEvento d;
            d.tpAmb = tpAmb;
            d.verAplic = "Kovrinex 1.0";
            d.dhEvento = platform::EncodeDateTime(2026, 12, 11, 9, 15, 0);
            d.documentoAutor = c.autor;
            d.chNFSe = kChave;
            d.tpEvento = c.tipo;
            d.cMotivo = c.cMotivo;
            // The reason's text and the substitute key are filled for every event, even those that
            // take neither. The confirmations show that the generator ignores what the event has
            // no place for: their element must close straight after xDesc.
            d.xMotivo = "Erro de valor & prazo";
            d.chSubstituta = kChave;
            std::string xml = GerarPedRegEvento(d);
            EXPECT_EQ(xml.find('\n'), std::string::npos);
            // IdPedRegEvento returns the identifier without its prefix. PRE takes 3 characters,
            // the key 50 and the event code 6, which makes 59.
            EXPECT_EQ(("PRE" + IdPedRegEvento(d)).size(), 59u);
            // The code comes with a leading letter, as in the element name e101101. The substr(1)
            // drops it because the Id takes the digits alone, so a cancellation's Id ends in
            // 101101.
            EXPECT_NE(xml.find("<infPedReg Id=\"PRE" + kChave + nfse_model::TtpEventoParaCodigo(c.tipo).substr(1) +
                               "\">"),
                      std::string::npos)
                << xml;
            EXPECT_EQ(xml.find("nPedRegEvento"), std::string::npos);
            // Fragments are searched for one by one, so their order within the request is not
            // checked here; the schema does that.
            for (const auto& t : c.trechos) EXPECT_NE(xml.find(t), std::string::npos) << t << "\n" << xml;
            // The name joins the case and the environment. Ten cases in two environments give
            // twenty files, and none overwrites another.
            auto arquivo =
                pasta / (std::string(c.nome) + (tpAmb == 1 ? "-producao" : "-restrita") + "-pedRegEvento.xml");
            // The stream is a temporary that is flushed and closed at the end of this statement,
            // so xmllint finds the whole file. A named stream still open at that point could leave
            // it reading a partial one. Binary mode keeps the bytes exactly as generated.
            std::ofstream(arquivo, std::ios::binary) << xml;
            platform::ProcessRequest r;
            r.programa = "xmllint";
            r.argumentos = {"--noout", "--nonet", "--schema",
                            std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/" +
                                (tpAmb == 1 ? "1.01" : "1.01-producao-restrita") + "/pedRegEvento_v1.01.xsd",
                            arquivo.string()};
            // Exit code 0 means that the file was validated. Any other code fails the case and
            // prints what xmllint said, whether the document was refused or the schema could not
            // be loaded.
            auto res = platform::RunProcess(r);
            EXPECT_EQ(res.codigoSaida, 0) << res.saida;
        }
    }
}

// The reason's text is optional in the substitution and in the three rejections: not given, it
// is left out (an empty element is refused by the schema), and the request is valid in both
// environments. A company with an alphanumeric CNPJ asks in restricted production with its
// key, letters and all, and that request is valid there too.
TEST(PedRegEvento, MotivoOpcionalSemTextoFicaDeForaEChaveAlfanumerica) {
    // A tpAmb of 0 runs the row in both environments, and another value runs it in that one alone.
    // The rows with the alphanumeric key use 2, because only restricted production takes letters
    // in a key.
    struct Caso {
        const char* nome;
        TtpEvento tipo;
        std::string chave;
        const char* motivo;
        int tpAmb;
    } casos[] = {
        {"substituicao", TtpEvento::teCancelamentoSubstituicao, kChave, "", 0},
        {"rejeicao-prestador", TtpEvento::teRejeicaoPrestador, kChave, "", 0},
        {"rejeicao-tomador", TtpEvento::teRejeicaoTomador, kChave, "  ", 0},
        {"rejeicao-intermediario", TtpEvento::teRejeicaoIntermediario, kChave, "", 0},
        {"cancelamento-alfanumerico", TtpEvento::teCancelamento, kChaveAlfanumerica, "Erro de valor & prazo", 2},
        {"substituicao-alfanumerico", TtpEvento::teCancelamentoSubstituicao, kChaveAlfanumerica, "", 2},
    };
    auto pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "national";
    std::filesystem::create_directories(pasta);
    for (const auto& c : casos) {
        for (int tpAmb : {1, 2}) {
            // The first four rows run twice and the two alphanumeric ones once, which gives ten
            // requests.
            if (c.tpAmb != 0 && c.tpAmb != tpAmb) continue;
            SCOPED_TRACE(std::string(c.nome) + " tpAmb " + std::to_string(tpAmb));
            TDadosPedRegEvento d;
            d.tpAmb = tpAmb;
            d.verAplic = "Kovrinex 1.0";
            d.dhEvento = platform::EncodeDateTime(2026, 12, 11, 9, 15, 0);
            // The author is the company inside the key, so author and key agree in each row:
            // 11905971000105 for the numeric key and 12ABC345000188 for the alphanumeric one.
            d.documentoAutor = c.chave.substr(9, 14);
            d.chNFSe = c.chave;
            // Letters are permitted in the whole of restricted production, also for the rows whose
            // key is numeric. The flag allows letters and does not demand them.
            d.cnpjComLetras = tpAmb == 2;
            d.tpEvento = c.tipo;
            d.cMotivo = 1;
            d.xMotivo = c.motivo;
            d.chSubstituta = c.chave;
            const std::string xml = GerarPedRegEvento(d);
            // Both sides are booleans: the element must be missing exactly when the trimmed reason
            // is empty. The row with two blanks therefore counts as not given, and the
            // alphanumeric cancellation, which has a reason, must write it.
            EXPECT_EQ(xml.find("<xMotivo") == std::string::npos, platform::Trim(c.motivo).empty()) << xml;
            EXPECT_NE(xml.find("<chNFSe>" + c.chave + "</chNFSe>"), std::string::npos) << xml;
            // This test shares case names such as substituicao with the one above and writes to
            // the same folder. The suffix keeps its files from replacing the earlier ones.
            const auto arquivo =
                pasta / (std::string(c.nome) + (tpAmb == 1 ? "-producao" : "-restrita") + "-sem-motivo-pedRegEvento.xml");
            std::ofstream(arquivo, std::ios::binary) << xml;
            platform::ProcessRequest r;
            r.programa = "xmllint";
            r.argumentos = {"--noout", "--nonet", "--schema",
                            std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/" +
                                (tpAmb == 1 ? "1.01" : "1.01-producao-restrita") + "/pedRegEvento_v1.01.xsd",
                            arquivo.string()};
            const auto res = platform::RunProcess(r);
            EXPECT_EQ(res.codigoSaida, 0) << res.saida;
        }
    }
}

// The events the municipal tax administration registers need its agent's CPF and process, which
// no party of the note has: the request is refused with a clear message and nothing is written.
TEST(PedRegEvento, EventosDaAdministracaoTributariaRecusados) {
    for (TtpEvento t : {TtpEvento::teCancelamentoDeferido, TtpEvento::teCancelamentoIndeferido,
                        TtpEvento::teAnulacaoRejeicao, TtpEvento::teCancelamentoPorOficio,
                        TtpEvento::teBloqueioPorOficio, TtpEvento::teDesbloqueioPorOficio}) {
        // Only the key and the event are filled. The refusal must come from the event itself, with
        // its own code, and not from the author or date left out here.
        TDadosPedRegEvento d;
        d.chNFSe = kChave;
        d.tpEvento = t;
        // A plain EXPECT_THROW would check the type alone. The exception is caught so that its
        // code and words can be compared; one of another type leaves the loop and fails the test.
        try {
            GerarPedRegEvento(d);
            ADD_FAILURE() << nfse_model::TtpEventoParaCodigo(t) << " aceito";
        } catch (const EFscNFSeValorRecusado& e) {
            EXPECT_EQ(e.Codigo, "X153");
            EXPECT_NE(std::string(e.what()).find("administração tributária"), std::string::npos) << e.what();
        }
    }
}

TEST(PedRegEvento, RecusaChaveInvalidaEEventoNenhum) {
    TDadosPedRegEvento d;
    // In order: an empty key, one of 49 characters, one of 51, then two of the right length with
    // wrong characters, a path prefix in front and a letter at the end. Length alone is therefore
    // not enough to pass.
    for (const std::string& chave :
         {std::string(), kChave.substr(1), kChave + "0", "../" + kChave.substr(3), kChave.substr(0, 49) + "A"}) {
        d.chNFSe = chave;
        EXPECT_THROW(GerarPedRegEvento(d), platform::EFscDFeException) << chave;
    }
    // The key is valid again from here, so the missing event is the only ground left for refusing.
    d.chNFSe = kChave;
    d.tpEvento = TtpEvento::teNenhum;
    EXPECT_THROW(GerarPedRegEvento(d), platform::EFscDFeException);
}

// Each value as a route takes it: in an environment whose schema takes digits alone, and in
// one that takes an alphanumeric CNPJ (letters only in the CNPJ's first 12 characters).
TEST(ValoresDeRota, FormasAceitas) {
    // Tells which of the three checks a row goes through, so that keys, DPS identifiers and CNPJs
    // can share one table.
    enum Teste { Chave, Id, Cnpj };
    struct {
        Teste f;
        std::string valor;
        // The first answer is for an environment of digits alone, the second for one that takes
        // letters. A numeric value is true in both, an alphanumeric CNPJ only in the second, and a
        // malformed value in neither.
        bool ok, okComLetras;
    } casos[] = {
        {Chave, kChave, true, true},
        {Chave, kChave.substr(0, 49), false, false},
        {Chave, kChave.substr(0, 49) + "/", false, false},
        {Chave, kChaveAlfanumerica, false, true},
        {Chave, "33045572112ABC345000188000000000000126120001047298", false, false},  // a CPF has no letters
        {Chave, "3304557A212ABC345000188000000000000126120001047298", false, false},  // letters outside the CNPJ
        {Chave, "33045572212abc345000188000000000000126120001047298", false, false},  // lower case
        {Chave, "33045572212ABC3450001AB000000000000126120001047298", false, false},  // letters in the check digits
        {Id, "DPS330455721190597100010500333000000000000006", true, true},
        {Id, "DPS33045572119059710001050033300000000000000", false, false},
        {Id, "dps330455721190597100010500333000000000000006", false, false},
        {Id, "DPS33045572119059710001050033300000000000000%", false, false},
        {Id, "DPS3304557212ABC34500018800001000000000000017", false, true},
        {Id, "DPS3304557112ABC34500018800001000000000000017", false, false},
        {Cnpj, "11905971000105", true, true},
        {Cnpj, "11.905.971/0001-05", false, false},
        {Cnpj, "12ABC345000188", false, true},
        {Cnpj, "12ABC3450001AB", false, false},
    };
    for (const auto& c : casos) {
        for (bool letras : {false, true}) {
            // Each value is checked both with and without letters, so a row also proves that
            // allowing letters does not loosen the rest: length, capitals, prefix and numeric
            // check digits still hold.
            const bool r = c.f == Chave ? ChaveNFSeValida(c.valor, letras)
                                        : c.f == Id ? IdDPSValido(c.valor, letras) : CNPJValido(c.valor, letras);
            EXPECT_EQ(r, letras ? c.okComLetras : c.ok) << c.valor << " letras " << letras;
        }
    }
    // Refused in production in words that say why.
    try {
        // The key is well formed, and false stands for an environment that takes digits alone. The
        // message must therefore give the layout's limit as the reason, besides quoting the key
        // and asking for 50 digits.
        ExigirChaveNFSe(kChaveAlfanumerica, false);
        ADD_FAILURE();
    } catch (const EFscNFSeValorRecusado& e) {
        EXPECT_EQ(e.Codigo, "X118");
        EXPECT_EQ(std::string(e.what()), "Chave de acesso da NFS-e inválida: \"" + kChaveAlfanumerica +
                                             "\". Informe os 50 dígitos da chave. O leiaute deste ambiente da Sefin "
                                             "Nacional não aceita CNPJ alfanumérico (só dígitos).");
    }
    // The same key refused above goes into the route unchanged once letters are allowed. The flag
    // has to reach the check inside the route function, as the CNPJ accepted with true and refused
    // with false shows next.
    EXPECT_EQ(RotaConsultarNFSe(kChaveAlfanumerica, true), "/nfse/" + kChaveAlfanumerica);
    EXPECT_EQ(RotaDistribuicaoNSU(0, "12ABC345000188", true), "/DFe/0?cnpjConsulta=12ABC345000188");
    EXPECT_THROW(RotaDistribuicaoNSU(0, "12ABC345000188", false), EFscNFSeValorRecusado);
    // Zero is a valid NSU, the one that gives the route /DFe/0; the refusal starts below it.
    EXPECT_TRUE(NSUValido(0));
    EXPECT_FALSE(NSUValido(-1));
}

}  // namespace

#include "platform/Codec.h"

namespace {

TEST(Empacotamento, IdaEVoltaGzipEZlib) {
    // The text holds a CR LF pair, a lone LF and a lone CR. Packing removes all three forms before
    // compressing, so a, b and c come back joined as abc.
    const std::string xml = "<DPS>\r\n<infDPS>a\nb\rc</infDPS></DPS>";
    std::string b64 = EmpacotarXml(xml);
    // The packed text must be one unbroken run of base64 characters, with no line breaks inserted
    // by the encoder.
    EXPECT_EQ(b64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The first check undoes the packing with the platform functions alone, which proves the
    // format by itself. If only DesempacotarXml were used, an error made alike in both directions
    // would go unnoticed.
    EXPECT_EQ(platform::GzipDecompress(platform::Base64Decode(b64)), "<DPS><infDPS>abc</infDPS></DPS>");
    EXPECT_EQ(DesempacotarXml(b64), "<DPS><infDPS>abc</infDPS></DPS>");
    // The reader also takes zlib data, with no argument to say so.
    EXPECT_EQ(DesempacotarXml(platform::Base64Encode(platform::ZlibCompress("<x/>"))), "<x/>");
    // The 2 is the number of base64 layers to remove. Here the packed text was encoded once more,
    // so one decoding would still leave base64 and not gzip data.
    EXPECT_EQ(DesempacotarXml(platform::Base64Encode(b64), 2), "<DPS><infDPS>abc</infDPS></DPS>");
}

TEST(Empacotamento, LimiteDeDescompactacao) {
    // A run of 1,048,576 equal letters packs into very little, so the limit has to be measured on
    // the inflated size and not on the text received.
    std::string grande(1u << 20, 'a');
    std::string b64 = platform::Base64Encode(platform::GzipCompress(grande));
    EXPECT_THROW(DesempacotarXml(b64, 1, 1000), platform::EFscException);
    // The limit is inclusive: a document of exactly that size is read whole, while the limit of
    // 1000 above refuses the same data.
    EXPECT_EQ(DesempacotarXml(b64, 1, grande.size()).size(), grande.size());
    // Text that is not base64 ends in the same exception type as an exceeded limit, so a caller
    // needs only one handler for both.
    EXPECT_THROW(DesempacotarXml("não é base64!"), platform::EFscException);
}

TEST(Empacotamento, EscapesViramColchetes) {
    // Escaped angle brackets turn into square ones whether escaped once or twice: both &lt; and
    // &amp;lt; give an opening bracket. Real tags and a lone &amp; stay as they are, which keeps
    // the text parseable.
    EXPECT_EQ(TrocarEscapesPorColchetes("<a>&amp;lt;b&amp;gt; &lt;c&gt; &amp;</a>"), "<a>[b] [c] &amp;</a>");
}

TEST(Mensagens, ChavesEGrafias) {
    // The rows cover the spellings a reply may use: capital or small initials, singular or plural,
    // an object or an array. When both spellings are present their errors are joined, an empty
    // Codigo gives way to codigo, and an error without any code is dropped.
    struct {
        const char* json;
        std::vector<std::string> erros, alertas;
    } casos[] = {
        {R"({"Erros":[{"Codigo":"E1","Descricao":"d1"}],"erros":[{"codigo":"E2","descricao":"d2"}]})",
         {"E1 d1", "E2 d2"},
         {}},
        {R"({"erro":{"Codigo":"","codigo":"E3","descricao":"d3","complemento":"c"}})", {"E3 d3"}, {}},
        {R"({"erros":[{"descricao":"sem codigo"}],"alertas":[{"codigo":"A1","descricao":"x"}]})", {}, {"A1 x"}},
        {R"({"Alertas":{"Codigo":"A2","Descricao":"y"},"chaveAcesso":"1"})", {}, {"A2 y"}},
        {"<html>502</html>", {}, {}},
    };
    for (const auto& c : casos) {
        auto m = ExtrairMensagens(c.json);
        std::vector<std::string> e, a;
        for (const auto& x : m.Erros) e.push_back(x.Codigo + " " + x.Descricao);
        for (const auto& x : m.Alertas) a.push_back(x.Codigo + " " + x.Descricao);
        EXPECT_EQ(e, c.erros) << c.json;
        EXPECT_EQ(a, c.alertas) << c.json;
        // Success means that no error was extracted; alerts do not count against it. The HTML row
        // also yields success, so a caller must pass a raw reply through TratarRespostaNaoJson
        // first, as the next test does.
        EXPECT_EQ(m.Sucesso(), c.erros.empty());
    }
}

TEST(Mensagens, RespostaQueNaoEJsonViraE9999) {
    // An HTML page and an empty body are both turned into a JSON error, with the body kept whole
    // as the description. Extraction then finds one error where the raw text would have given
    // none.
    for (const std::string& r : {std::string("<html><body>502 Bad Gateway</body></html>"), std::string()}) {
        auto m = ExtrairMensagens(TratarRespostaNaoJson(r));
        ASSERT_EQ(m.Erros.size(), 1u) << r;
        EXPECT_EQ(m.Erros[0].Codigo, "E9999");
        EXPECT_EQ(m.Erros[0].Descricao, r);
    }
    // JSON comes back untouched, outer blanks included, and so does text that starts as a PDF,
    // which must not be wrapped as an error.
    EXPECT_EQ(TratarRespostaNaoJson(" {\"a\":1} "), " {\"a\":1} ");
    EXPECT_EQ(TratarRespostaNaoJson("%PDF-1.4 ..."), "%PDF-1.4 ...");
}

}  // namespace

namespace {

TEST(Rotas, TabelaEValoresRecusados) {
    const std::string id = "DPS330455721190597100010500333000000000000006";
    // The event's sequence is padded to three digits, so 1 gives 001 and 12 gives 012. An empty
    // CNPJ leaves the query out. Letter case is part of each route: distribution uses /NFSe and
    // /Eventos, the others /nfse and /eventos.
    struct {
        std::string rota, esperado;
    } casos[] = {
        {RotaEmitir(), "/nfse"},
        {RotaConsultarDPS(id), "/dps/" + id},
        {RotaConsultarNFSe(kChave), "/nfse/" + kChave},
        {RotaEnviarEvento(kChave), "/nfse/" + kChave + "/eventos"},
        {RotaConsultarEventos(kChave, TtpEvento::teCancelamento, 1), "/nfse/" + kChave + "/eventos/101101/001"},
        {RotaConsultarEventos(kChave, TtpEvento::teCancelamento, 12), "/nfse/" + kChave + "/eventos/101101/012"},
        {RotaDistribuicaoChave(kChave), "/NFSe/" + kChave + "/Eventos"},
        {RotaDistribuicaoNSU(0, ""), "/DFe/0"},
        {RotaDistribuicaoNSU(42, "11905971000105"), "/DFe/42?cnpjConsulta=11905971000105"},
        {RotaDANFSe(kChave), "/danfse/" + kChave},
    };
    for (const auto& c : casos) EXPECT_EQ(c.rota, c.esperado);
    // The values become part of the path or the query as they are, so a slash, a question mark or
    // an ampersand would change the route. Each is refused by the value's own format check, not
    // escaped.
    EXPECT_THROW(RotaConsultarDPS("DPS1/../x"), platform::EFscDFeException);
    EXPECT_THROW(RotaConsultarNFSe(kChave.substr(0, 49) + "?"), platform::EFscDFeException);
    EXPECT_THROW(RotaDANFSe(""), platform::EFscDFeException);
    EXPECT_THROW(RotaDistribuicaoNSU(-1, ""), platform::EFscDFeException);
    EXPECT_THROW(RotaDistribuicaoNSU(1, "119059710001&x=1"), platform::EFscDFeException);
    // The service has no query of all events nor of one type.
    EXPECT_THROW(RotaConsultarEventos(kChave, TtpEvento::teNenhum, 3), platform::EFscDFeException);
    // A concrete event type and a sequence of at least 1 are both required: no type is refused
    // even with sequence 3, and a cancellation is refused with sequence 0.
    EXPECT_THROW(RotaConsultarEventos(kChave, TtpEvento::teNenhum, 0), platform::EFscDFeException);
    EXPECT_THROW(RotaConsultarEventos(kChave, TtpEvento::teCancelamento, 0), platform::EFscDFeException);
}

}  // namespace
