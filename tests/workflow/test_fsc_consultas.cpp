// The CNPJ and postal code lookups against their local stand-ins: the company's data
// copied and normalised, only the cleaned CNPJ sent, and every failure (status, malformed
// or oversized reply, a missing key, a bad date, a stall) ending in its warning, the CNPJ
// ones also opening the government's enquiry page through the dialog layer.
#include "apoio_workflow.h"

#include "tests/fakes/consultas.h"

namespace {

using namespace apoio_workflow;
using kovr_fakes::RespostaCNPJ;

class Consultas : public Ambiente {
  protected:
    std::unique_ptr<kovr_fakes::ConsultaCNPJFake> cnpj_;
    std::unique_ptr<kovr_fakes::ConsultaCEPFake> cep_;
    workflow::TFscTools f_;
    // The tests only compare this address as text with what dialogos_ recorded, so nothing has to
    // answer there.
    const std::string pagina_ = "https://127.0.0.1:1/consulta-cnpj";

    void SetUp() override {
        // The base goes first, so the copy of the settings taken below starts from what it
        // prepared and only three addresses change.
        Ambiente::SetUp();
        cnpj_ = std::make_unique<kovr_fakes::ConsultaCNPJFake>(kPki);
        cep_ = std::make_unique<kovr_fakes::ConsultaCEPFake>(kPki);
        auto s = workflow::ServicosExternos();
        s.UrlCNPJ = cnpj_->Url();
        // The slash at the end is deliberate input: the paths expected later, such as
        // /ws/20011000/json/, have no doubled slash, so joining must cope with a base that already
        // ends in one.
        s.UrlCEP = cep_->Url() + "/";
        s.PaginaCNPJ = pagina_;
        workflow::DefineServicosExternos(s);
    }
    void TearDown() override {
        cnpj_.reset();
        cep_.reset();
        Ambiente::TearDown();
    }

    // Requires exactly one message and then empties the list, so the next lookup in the same test
    // starts counting from zero. It leaves dialogos_->Urls alone. The ASSERT leaves only this
    // helper, not the test that called it.
    void EsperaAviso(const std::string& metodo, const std::string& linha, const std::string& texto) {
        ASSERT_EQ(dialogos_->Mensagens.size(), 1u) << texto;
        EXPECT_EQ(dialogos_->Mensagens[0].Legenda, "Aviso:");
        EXPECT_EQ(dialogos_->Mensagens[0].Titulo, "TFscTools - " + metodo + ": Linha: " + linha);
        EXPECT_EQ(dialogos_->Mensagens[0].Texto, texto);
        dialogos_->Mensagens.clear();
    }
};

TEST_F(Consultas, CNPJTrazOsDadosDaEmpresa) {
    foundation::TDadosEmpresa d;
    // A value no lookup supplies, set so that the -1 expected below proves the record was reset.
    d.Regime = 3;
    f_.ConsultaCNPJ(" 11.905.971/0001-05 ", d);
    EXPECT_TRUE(dialogos_->Mensagens.empty());
    EXPECT_TRUE(dialogos_->Urls.empty());
    // The expected name goes through the same normaliser as the result, so the next check pins a
    // literal start as well. That literal stops before the cedilla and says nothing about accents.
    EXPECT_EQ(d.Razao, foundation::NormalizaTexto("Kovrinex Serviços de Informática Ltda", true, 60));
    EXPECT_EQ(d.Razao.rfind("KOVRINEX SERVI", 0), 0u);
    EXPECT_EQ(d.Fantasia, "KOVRINEX");
    EXPECT_EQ(d.Logradouro, "RUA DA ASSEMBLEIA");
    EXPECT_EQ(d.Numero, "10");
    EXPECT_EQ(d.Complemento, "SALA 201");
    EXPECT_EQ(d.Bairro, "CENTRO");
    EXPECT_EQ(d.CEP, 20011000);
    EXPECT_EQ(d.UF, "RJ");
    EXPECT_EQ(d.Municipio, "RIO DE JANEIRO");
    EXPECT_EQ(d.Telefone, "(21) 3233-2300");
    // Day and month are both below 13, so swapping them would still give a valid date; only this
    // comparison tells them apart.
    EXPECT_EQ(d.Abertura, platform::EncodeDate(2011, 3, 5));
    EXPECT_EQ(d.Email, "contato@kovrinex.com.br");
    EXPECT_EQ(d.Regime, -1);  // the record starts new; no lookup fills the regime
    const auto r = cnpj_->Recebidas();
    ASSERT_EQ(r.size(), 1u);
    EXPECT_EQ(r[0].path, "/v1/cnpj/11905971000105");

    // An alphanumeric CNPJ keeps its letters, upper-cased; a long name is cut at 60.
    cnpj_->DefineCampo("nome", std::string(80, 'x'));
    f_.ConsultaCNPJ("12.abc.345/01de-35", d);
    EXPECT_EQ(cnpj_->Recebidas().back().path, "/v1/cnpj/12ABC34501DE35");
    EXPECT_EQ(d.Razao, std::string(60, 'X'));
}

TEST_F(Consultas, CadaFalhaDoCNPJAvisaEAbreAPaginaDaReceita) {
    const std::string aviso =
        "Não foi possível o carregamento de dados automático!\rVocê será redirecionado para o site da receita!";
    auto com = [](int status, std::string corpo = {}, std::string semChave = {},
                  std::chrono::milliseconds demora = std::chrono::milliseconds(0)) {
        RespostaCNPJ r;
        r.status = status;
        r.corpo = std::move(corpo);
        r.semChave = std::move(semChave);
        r.demora = demora;
        return r;
    };
    struct Caso {
        const char* nome;
        RespostaCNPJ resposta;
        bool ateOCep;  // the fields before the missing key stay filled
    } casos[] = {
        {"404", com(404, R"({"status":"ERROR","message":"CNPJ inválido"})"), false},
        {"429", com(429, R"({"status":"ERROR","message":"Too many requests"})"), false},
        {"json quebrado", com(200, R"({"nome": "Kovrinex",)"), false},
        {"nao e objeto", com(200, R"(["nome"])"), false},
        {"sem uf", com(200, {}, "uf"), true},
        {"data ruim", com(200, {}, {}), true},
        // Held until the stand-in stops: the answer never comes within the limit.
        {"demora", com(200, {}, {}, std::chrono::minutes(10)), false},
        {"grande demais", com(200, std::string(1024 * 1024 + 10, ' ')), false},
    };
    // Without a browser on the desktop the page cannot open: the message then gives its address.
    const std::string semNavegador =
        "Não foi possível o carregamento de dados automático!\rO navegador não pôde ser aberto: consulte o CNPJ no "
        "site da Receita, em\r" +
        pagina_;
    // Each of the eight replies is tried with and without a browser, sixteen lookups in all.
    for (auto& c : casos)
        for (const bool navegador : {true, false}) {
            SCOPED_TRACE(std::string(c.nome) + (navegador ? "" : " sem navegador"));
            dialogos_->AbreUrls = navegador;
            const std::string doc = "11905971000105";
            cnpj_->Roteirizar(doc, c.resposta);
            // The field outlives the pass, so every other row has to write the good date back.
            // 31/02/2011 has the right form but names a day that does not exist.
            cnpj_->DefineCampo("abertura", std::string(c.nome) == "data ruim" ? "31/02/2011" : "05/03/2011");
            foundation::TDadosEmpresa d;
            d.Razao = "ANTIGA";
            const auto servicos = workflow::ServicosExternos();
            if (c.resposta.demora.count() > 0) {
                auto s = servicos;
                // Two seconds against a ten-minute delay makes the stall certain without slowing
                // the run. The settings saved above return right after the lookup, so the short
                // limit does not reach the next row.
                s.TimeoutConsultaMs = 2000;
                workflow::DefineServicosExternos(s);
            }
            f_.ConsultaCNPJ(doc, d);
            workflow::DefineServicosExternos(servicos);
            EsperaAviso("ConsultaCNPJ", "124", navegador ? aviso : semNavegador);
            // The page is requested in both passes: the list records the attempt even when the
            // browser fails to open.
            ASSERT_EQ(dialogos_->Urls.size(), 1u);
            EXPECT_EQ(dialogos_->Urls[0], pagina_);
            // EsperaAviso emptied only the messages; without this the next pass would count two
            // addresses.
            dialogos_->Limpa();
            // The record is filled field by field. A missing state or a bad date stops it after
            // the CEP, and what was copied stays; the other failures come before the first field
            // and leave a blank record.
            if (c.ateOCep) {
                EXPECT_EQ(d.Fantasia, "KOVRINEX");
                EXPECT_EQ(d.CEP, 20011000);
            } else {
                EXPECT_EQ(d.Razao, "");  // a new record: nothing of the caller's stays
                EXPECT_EQ(d.CEP, 0);
            }
        }

    dialogos_->AbreUrls = true;

    // Only the 14 cleaned characters reach the address; anything shorter is never sent.
    foundation::TDadosEmpresa d;
    // Thirteen digits and the x survive the cleaning, which makes 14 characters, so this is sent;
    // the dots and slashes cannot alter the path.
    f_.ConsultaCNPJ("1190597100010/../../x", d);
    EXPECT_EQ(cnpj_->Recebidas().back().path, "/v1/cnpj/1190597100010X");
    dialogos_->Limpa();
    const auto antes = cnpj_->Recebidas().size();
    // Cleans to 12 characters. The warning is the same as for a failed request, so only the
    // unchanged request count shows that nothing was sent.
    f_.ConsultaCNPJ("11.905.971/0001", d);
    EsperaAviso("ConsultaCNPJ", "124", aviso);
    EXPECT_EQ(cnpj_->Recebidas().size(), antes);
}

TEST_F(Consultas, CEPPreencheOEnderecoEMantemORestante) {
    foundation::TDadosEmpresa d;
    d.Numero = "99";
    // Lookup by CEP does not write the CEP field, so 123 must survive; the search by street below
    // does write it.
    d.CEP = 123;
    f_.ConsultaCEP("20011-000", d);
    EXPECT_TRUE(dialogos_->Mensagens.empty());
    EXPECT_EQ(d.Logradouro, "RUA DA ASSEMBLEIA");
    EXPECT_EQ(d.Bairro, "CENTRO");
    EXPECT_EQ(d.Municipio, "RIO DE JANEIRO");
    EXPECT_EQ(d.UF, "RJ");
    EXPECT_EQ(d.Numero, "99");
    EXPECT_EQ(d.CEP, 123);
    EXPECT_EQ(cep_->Recebidas().back().path, "/ws/20011000/json/");

    f_.ConsultaCEP(" -.- ", d);
    EsperaAviso("ConsultaCEP", "149", "O CEP não pode ser vazio!");
    // An empty CEP resets the whole record, while one that is not found clears the address and
    // keeps the number, as the next lookup shows.
    EXPECT_EQ(d.Numero, "");

    d.Numero = "7";
    f_.ConsultaCEP("99999-999", d);
    EsperaAviso("ConsultaCEP", "173", "Dados não localizados!");
    EXPECT_EQ(d.Logradouro, "");
    EXPECT_EQ(d.Municipio, "");
    EXPECT_EQ(d.UF, "");
    EXPECT_EQ(d.Numero, "7");

    f_.ConsultaCEP("2001100", d);  // seven digits: not a CEP
    EsperaAviso("ConsultaCEP", "173", "Dados não localizados!");
}

TEST_F(Consultas, CEPPorLogradouro) {
    foundation::TDadosEmpresa d;
    // The arguments go city, street, state, but the path goes state, city, street, with the outer
    // spaces trimmed and the inner ones sent as %20.
    f_.ConsultaCEP(" Rio de Janeiro ", "Copacabana", "RJ", "", d);
    EXPECT_TRUE(dialogos_->Mensagens.empty());
    EXPECT_EQ(d.CEP, 22041001);
    EXPECT_EQ(d.Logradouro, "AVENIDA NOSSA SENHORA DE COPACABANA");
    EXPECT_EQ(d.Bairro, "COPACABANA");
    EXPECT_EQ(d.Municipio, "RIO DE JANEIRO");
    EXPECT_EQ(d.UF, "RJ");
    EXPECT_EQ(cep_->Recebidas().back().path, "/ws/RJ/Rio%20de%20Janeiro/Copacabana/json/");

    // With a district, the address in it.
    cep_->Adiciona({"22250-040", "Rua Copacabana Nova", "", "Botafogo", "Rio de Janeiro", "RJ"});
    // Both addresses now match the street text, and the district picks between them regardless of
    // case.
    f_.ConsultaCEP("Rio de Janeiro", "Copacabana", "RJ", "botafogo", d);
    EXPECT_EQ(d.CEP, 22250040);

    // The first row leaves all three fields blank and gets the state's warning, so the state is
    // checked before the others.
    struct Caso {
        const char *municipio, *logradouro, *uf, *linha, *texto;
    } casos[] = {
        {"", "", " ", "191", "A UF precisa ser selecionada!"},
        {" ", "Rua", "RJ", "200", "O MUNICIPIO precisa ser selecionado!"},
        {"Rio de Janeiro", "  ", "RJ", "209", "O LOGRADOURO precsia ser preenchido!"},
        {"Rio de Janeiro", "Rua Que Nao Existe", "RJ", "235", "Dados não localizados!"},
    };
    for (const auto& c : casos) {
        // Filled again for every row, so the zero below proves that this lookup did the clearing.
        d.CEP = 5;
        d.Numero = "1";
        f_.ConsultaCEP(c.municipio, c.logradouro, c.uf, "", d);
        EsperaAviso("ConsultaCEP", c.linha, c.texto);
        EXPECT_EQ(d.CEP, 0) << c.texto;
        EXPECT_EQ(d.Logradouro, "") << c.texto;
    }
}

}  // namespace
