// The document component base: schema files, saving XML, errors, services INI.
#include <gtest/gtest.h>

#include <filesystem>

#include "dfe/FscDFe.h"
#include "apoio_dfe.h"

using namespace dfe;
using dfe_test::LerArquivo;

namespace {

TEST(Componente, LocalizarArquivoSchema) {
    dfe_test::PastaTemp tmp;
    dfe_test::GravarArquivo(tmp / "DPS_v1.00.xsd", "x");
    dfe_test::GravarArquivo(tmp / "DPS_v1.01.xsd", "x");
    dfe_test::GravarArquivo(tmp / "evento.xsd", "x");
    TFscDFe dfe;
    dfe.Configuracoes().Arquivos().SetPathSchemas(tmp.Caminho());
    struct Caso {
        const char* nome;
        double pedida;
        const char* arquivo;
        double versao;
    };
    const Caso casos[] = {
        {"DPS", 1.01, "DPS_v1.01.xsd", 1.01}, {"DPS", 1.05, "DPS_v1.01.xsd", 1.01}, {"DPS", 0.50, "", 0},
        {"DPS", 1.00, "DPS_v1.00.xsd", 1.00}, {"evento", 0, "evento.xsd", 0},       {"", 1.0, "", 1.0}};
    for (const auto& c : casos) {
        double v = c.pedida;
        const std::string r = dfe.LocalizarArquivoSchema(c.nome, v);
        // An empty expected name must stay an empty string; joined to the folder it would compare
        // against a path.
        EXPECT_EQ(r, *c.arquivo ? tmp / c.arquivo : std::string()) << c.nome << " " << c.pedida;
        EXPECT_DOUBLE_EQ(v, c.versao) << c.nome << " " << c.pedida;
    }
    EXPECT_EQ(dfe.ExtrairVersaoSchema("DPS_v1.01.xsd"), "1.01");
    EXPECT_EQ(dfe.ExtrairVersaoSchema("DPS.xsd"), "");
    EXPECT_EQ(dfe.VersaoSchemaParaStr(1.5), "1.50");
    EXPECT_EQ(dfe.VersaoSchemaParaStr(0), "");
}

// A folder with no schema at all throws, unlike a folder that merely lacks a suitable version,
// which gives an empty path.
TEST(Componente, PastaDeSchemasVazia) {
    dfe_test::PastaTemp tmp;
    TFscDFe dfe;
    dfe.Configuracoes().Arquivos().SetPathSchemas(tmp.Caminho());
    double v = 1;
    try {
        dfe.LocalizarArquivoSchema("DPS", v);
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_EQ(std::string(e.what()), "Nenhum arquivo de Schema encontrado na pasta: \n" + tmp.Caminho() + "/");
    }
}

TEST(Componente, SalvarArquivoXML) {
    dfe_test::PastaTemp tmp;
    TFscDFe dfe;
    dfe.Configuracoes().Arquivos().SetPathSalvar(tmp / "Docs");
    // An empty `arquivo` marks a case that must throw; an empty `pasta` falls back to the
    // configured save folder.
    struct Caso {
        std::string nome, xml, pasta;
        bool utf8;
        std::string arquivo, conteudo;
    };
    const std::string decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
    // Whatever declaration the input carries, or none, the file starts with exactly one UTF-8
    // declaration. The `d.xml` bytes are Latin-1, flagged by `utf8` false, and must be converted.
    // Of the two names that climb out of the folder, the one with forward slashes is refused and
    // the one with backslashes is cut down to `fora.xml` inside it.
    const std::vector<Caso> casos = {
        {"123-nfse.xml", "<a/>", "", true, tmp / "Docs/123-nfse.xml", decl + "<a/>"},
        {"b.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><b/>", tmp / "x", true, tmp / "x/b.xml",
         decl + "<b/>"},
        {"c.xml", "<?xml version=\"1.0\" encoding=\"utf-8\"?><c><-><-></c>", tmp.Caminho(), true, tmp / "c.xml",
         decl + "<c></c>"},
        {"d.xml", "<d>A\xe7\xe3o</d>", tmp.Caminho(), false, tmp / "d.xml", decl + "<d>Ação</d>"},
        {"../../fora$1.xml", "<e/>", tmp / "y", true, "", ""},
        {"..\\..\\fora.xml", "<f/>", tmp / "z", true, tmp / "z/fora.xml", decl + "<f/>"},
    };
    for (const auto& c : casos) {
        if (c.arquivo.empty()) {
            EXPECT_THROW(dfe.SalvarArquivoXML(c.nome, c.xml, c.pasta, c.utf8), EFscDFeException) << c.nome;
            continue;
        }
        EXPECT_TRUE(dfe.SalvarArquivoXML(c.nome, c.xml, c.pasta, c.utf8));
        EXPECT_EQ(LerArquivo(c.arquivo), c.conteudo) << c.nome;
    }
    // From `tmp / "y"`, two steps up lead to the parent of `tmp`; the name is looked for without
    // its `$`, in case the character was dropped and the file written there.
    EXPECT_FALSE(std::filesystem::exists(tmp / "../fora1.xml"));
    try {
        // A path ending in a slash has no file name left to save under.
        dfe.SalvarArquivoXML(tmp.Caminho() + "/", "<a/>");
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "Nome de arquivo não informado");
    }
}

TEST(Componente, GerarExcecaoELog) {
    TFscDFe dfe;
    std::string linha;
    bool trata = true;
    // The handler captures `trata` by reference, so changing it later alters what the installed
    // handler answers. Answering true suppresses the exception; the line is logged either way, and
    // only the log carries the `ERRO: ` prefix.
    dfe.OnGerarLog = [&](const std::string& l, bool& tratado) {
        linha = l;
        tratado = trata;
    };
    EXPECT_NO_THROW(dfe.GerarExcecao("falhou"));
    EXPECT_EQ(linha, "ERRO: falhou");
    trata = false;
    const std::runtime_error causa("causa");
    try {
        // The cause's text is appended after a line break, in both the exception and the log.
        dfe.GerarExcecao("falhou", &causa);
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "falhou\ncausa");
    }
    EXPECT_EQ(linha, "ERRO: falhou\ncausa");
}

TEST(Componente, EmailSemComponente) {
    TFscDFe dfe;
    try {
        dfe.EnviarEmail("a@b", "assunto");
        FAIL();
    } catch (const EFscDFeException& e) {
        EXPECT_STREQ(e.what(), "Componente FscMail não associado");
    }
    EXPECT_EQ(StripHTML("<p>Olá &amp; <b>até</b></p>"), "Olá & até");
}

TEST(Componente, BuscarURLServico) {
    TFscDFe dfe;
    auto& ws = dfe.Configuracoes().WebServices();
    // Sections are named by document, state and environment, and `Usar` sends the lookup on to
    // another section. SP reaches its addresses through `NFe_SVRS_H`; MG and RJ point at each
    // other, PR points at a section that does not exist, and RS has no entry for the service.
    ws.Params = {"[NFe_SP_H]",
                 "Usar=NFe_SVRS_H",
                 "[NFe_SVRS_H]",
                 "NFeAutorizacao_4.00=https://svrs/autoriza",
                 "NFeAutorizacao_3.10=https://svrs/antigo",
                 "[NFe_MG_H]",
                 "Usar=NFe_RJ_H",
                 "[NFe_RJ_H]",
                 "Usar=NFe_MG_H",
                 "[NFe_PR_H]",
                 "Usar=NFe_XX_H",
                 "[NFe_RS_H]",
                 "Outra=1"};
    double v = 4.00;
    EXPECT_EQ(dfe.BuscarURLServico("NFe", "SP", TFscTipoAmbiente::taHomologacao, "NFeAutorizacao", v),
              "https://svrs/autoriza");
    // No 3.50 entry exists, so the highest one below it, 3.10, is used and written back to `v`;
    // 4.00 is above the request and is passed over.
    v = 3.50;
    EXPECT_EQ(dfe.BuscarURLServico("NFe", "SP", TFscTipoAmbiente::taHomologacao, "NFeAutorizacao", v),
              "https://svrs/antigo");
    EXPECT_DOUBLE_EQ(v, 3.10);
    const std::string ini = dfe.Configuracoes().Arquivos().IniServicos();
    struct Caso {
        const char* uf;
        std::string msg;
    };
    // The circular case goes from MG to RJ and back, and its message names the section met twice.
    // For PR the message names the missing target, not the section that pointed to it.
    const Caso casos[] = {
        {"MG", "Redirecionamento circular detectado: Sessão \"NFe_MG_H\" no arquivo \"" + ini + "\""},
        {"PR", "Sessão \"NFe_XX_H\", não encontrada no arquivo \"" + ini + "\""},
        {"RS",
         "URL para o serviço \"NFeAutorizacao\" não encontrada na sessão \"NFe_RS_H\" no arquivo \"" + ini + "\""},
        {"", "UF não pode ser vazia"},
    };
    for (const auto& c : casos) {
        // The lookup can write to its version argument, so each case starts from a fresh one.
        double x = 4.0;
        try {
            dfe.BuscarURLServico("NFe", c.uf, TFscTipoAmbiente::taHomologacao, "NFeAutorizacao", x);
            ADD_FAILURE() << c.uf;
        } catch (const EFscDFeException& e) {
            EXPECT_EQ(e.what(), c.msg);
        }
    }
}

TEST(Componente, ConfiguraOFacadeNaCriacao) {
    TFscDFe dfe;
    EXPECT_EQ(dfe.SSL().TimeOut, 5000);
    EXPECT_EQ(dfe.SSL().SSLCryptLib(), TSSLCryptLib::cryNone);
    // The handler is set on the component but must run when its facade signs. It gets the XML by
    // reference, and with no crypto library chosen the text it puts there is what `Assinar`
    // returns.
    dfe.SetOnAntesDeAssinar([](std::string& x, const std::string&, const std::string&, const std::string&,
                               const std::string&, const std::string&) { x = "<y/>"; });
    EXPECT_EQ(dfe.SSL().Assinar("<x/>", "x", "x"), "<y/>");
}

}  // namespace
