// The service model against a real database: the service-code rules, the official
// description, duplicates, deactivation and the searches of the official list.
#include "foundation/KovrInterfaceModel.h"
#include "test_models_apoio.h"

using namespace foundation;
using platform::Currency;

namespace {

// Fixture for the service model on a test database. Nothing is put in the official list up front:
// a test calls Lista() first when it needs codes, and the empty-list test relies on leaving it
// out.
class ServicoModelo : public apoio::BancoTeste {
  protected:
    // Codes go in as six digits without dots, the form the searches return. 071301 is inserted
    // before 070101 so that the search tests show results ordered by code, not by insertion.
    void Lista() {
        Executa("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('010101', 'Análise e desenvolvimento de sistemas.')");
        Executa("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('010102', 'Programação.')");
        // The text holds "0701" on purpose: a search for it must find this row by description
        // although its code begins with 0713.
        Executa(
            "INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('071301', 'Dedetização, desinfecção 0701 e congêneres.')");
        Executa("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('070101', 'Engenharia.')");
    }
    // The description differs from the official one, and the short name has lower case and a
    // double space, so a test can see what saving replaces or normalises.
    std::shared_ptr<IServico> Servico(const std::string& codigo) {
        auto s = CriaServico();
        s->SetCTribNac(codigo);
        s->SetDescricao("descrição do usuário");
        s->SetNomeAbreviado("sistemas  web");
        return s;
    }
    // Each call uses a new model, so no state passes from one save to the next. When given, id is
    // written even if the save fails, and stays 0 unless salvar sets it.
    bool Salva(TAcao acao, const std::shared_ptr<IServico>& s, std::int32_t* id = nullptr) {
        std::int32_t novo = 0;
        bool ok = CriaServicoModel()->acao(acao).entidade(s).salvar(novo);
        if (id) *id = novo;
        return ok;
    }
};

}  // namespace

TEST_F(ServicoModelo, NovoServicoLevaADescricaoOficial) {
    Lista();
    auto s = Servico("01.01.01");
    std::int32_t id = 0;
    ASSERT_TRUE(Salva(TAcao::Incluir, s, &id)) << dialogos_->Ultima();
    // Saving leaves the caller's entity without an ID; the new one comes back only through the out
    // parameter, so the stored row is read again below.
    EXPECT_EQ(s->GetID(), 0);
    auto lido = CriaServicoModel()->find(id);
    EXPECT_TRUE(lido->GetAtivo());
    EXPECT_EQ(lido->GetCTribNac(), "010101");
    EXPECT_EQ(lido->GetDescricao(), "Análise e desenvolvimento de sistemas.");
    EXPECT_EQ(lido->GetNomeAbreviado(), "SISTEMAS WEB");
    EXPECT_EQ(lido->GetCTribMun(), "");
    // COALESCE tells NULL from empty text: a NULL column would read 'nulo', so this requires a
    // blank NBS code to be stored as ''.
    EXPECT_EQ(Valor("SELECT COALESCE(CNBS, 'nulo') FROM SERVICOS WHERE ID = " + std::to_string(id)), "");
}

TEST_F(ServicoModelo, RegrasDosCodigos) {
    Lista();
    // Takes 010102 beforehand, which makes the third case below a duplicate.
    ASSERT_TRUE(Salva(TAcao::Incluir, Servico("010102")));
    struct Caso {
        const char* nac;
        const char* mun;
        const char* nbs;
        bool retido;
        int aliquota;
        std::string aviso;  // "" = saved
    };
    const std::string crlf = "\r\n";
    // The cases share one database, so order matters. The refused 010101 rows must store nothing,
    // or the later valid 010101 would fail as a duplicate. Dots are dropped before counting:
    // 7.13.01 leaves 71301, five digits, and is refused, while 07.13.01 leaves 071301 and is
    // saved.
    const Caso casos[] = {
        {"7.13.01", "", "", false, 0,
         "O código de tributação nacional tem 6 dígitos." + crlf + crlf +
             "Exemplo: 07.13.01 é 071301. A nota antiga da prefeitura mostra sem o zero da frente (71301)."},
        {"999999", "", "", false, 0, "O código 999999 não está na lista oficial de serviços!"},
        {"010102", "", "", false, 0, "Já existe um serviço cadastrado com o código 010102!"},
        {"010101", "12", "", false, 0, "O código de tributação municipal tem 3 dígitos, ou fica em branco!"},
        {"010101", "", "12345678", false, 0, "O código NBS tem 9 dígitos, ou fica em branco!"},
        {"010101", "", "", true, 0, "Com ISS retido, informe a alíquota!"},
        {"010101", "001", "123019100", true, 5, ""},
        {"07.13.01", "", "", false, 0, ""},
    };
    for (const auto& c : casos) {
        auto s = Servico(c.nac);
        s->SetCTribMun(c.mun);
        s->SetCNBS(c.nbs);
        s->SetISSRetido(c.retido);
        s->SetAliquota(Currency::FromInt(c.aliquota));
        bool ok = Salva(TAcao::Incluir, s);
        EXPECT_EQ(ok, c.aviso.empty()) << c.nac;
        if (!c.aviso.empty()) {
            // A refusal stops at one message; a second warning for the same save would fail here.
            ASSERT_EQ(dialogos_->Mensagens.size(), 1u) << c.nac;
            EXPECT_EQ(dialogos_->Mensagens[0].Titulo, "Serviço");
        }
        // Also checked for the saved cases, where no message may appear.
        EXPECT_EQ(dialogos_->Ultima(), c.aviso) << c.nac;
    }
}

TEST_F(ServicoModelo, ListaVaziaNaoDeixaCadastrar) {
    EXPECT_FALSE(Salva(TAcao::Incluir, Servico("010101")));
    EXPECT_EQ(dialogos_->Ultima(),
              "A lista oficial de serviços ainda não foi baixada.\r\n\r\n"
              "Confira a internet e clique em Atualizar Dados, na aba Dados de Configurações.");
    // With nothing in the list and the save refused, the result is an empty string, not an error.
    EXPECT_EQ(CriaServicoModel()->foraDaLista(), "");
}

TEST_F(ServicoModelo, AlteracaoInativacaoECodigoQueSaiuDaLista) {
    Lista();
    std::int32_t id = 0;
    ASSERT_TRUE(Salva(TAcao::Incluir, Servico("071301"), &id));
    // The code leaves the official list; the service keeps its own description.
    Executa("DELETE FROM LISTA_SERVICOS WHERE COD = '071301'");
    auto s = CriaServicoModel()->find(id);
    s->SetDescricao("Minha dedetização");
    s->SetValorPadrao(Currency::FromInt(150));
    // Being on the list is demanded of a new service but not of this update, so a service whose
    // code was withdrawn can still be edited.
    ASSERT_TRUE(Salva(TAcao::Alterar, s)) << dialogos_->Ultima();
    EXPECT_EQ(CriaServicoModel()->find(id)->GetDescricao(), "Minha dedetização");
    EXPECT_EQ(CriaServicoModel()->find(id)->GetValorPadrao(), Currency::FromInt(150));
    EXPECT_EQ(CriaServicoModel()->foraDaLista(), "071301");

    // Deactivation needs only the ID, and frees the code for another service.
    auto so = CriaServico();
    so->SetID(id);
    ASSERT_TRUE(Salva(TAcao::Inativar, so));
    // The row is kept and only marked inactive, so find still reads it, while foraDaLista and get
    // below leave it out.
    EXPECT_FALSE(CriaServicoModel()->find(id)->GetAtivo());
    EXPECT_EQ(CriaServicoModel()->foraDaLista(), "");
    TKovrTabela t;
    CriaServicoModel()->get(t);
    EXPECT_EQ(t.RecordCount(), 0u);

    // An update of a row that does not exist is not a success.
    auto fantasma = Servico("010101");
    // The code is on the list and free, so the missing row 777 is what makes the update fail.
    fantasma->SetID(777);
    EXPECT_FALSE(Salva(TAcao::Alterar, fantasma));
    EXPECT_FALSE(dialogos_->Ultima().empty());
    auto vazio = CriaServico();
    EXPECT_FALSE(Salva(TAcao::Alterar, vazio));
    EXPECT_EQ(dialogos_->Ultima(), "Não foi informado o ID para salvar o serviço!");
    // An unknown ID gives an object with ID 0 and inactive, not a null pointer, so callers test
    // the ID.
    EXPECT_EQ(CriaServicoModel()->find(4242)->GetID(), 0);
    EXPECT_FALSE(CriaServicoModel()->find(4242)->GetAtivo());
}

TEST_F(ServicoModelo, BuscaNaListaOficial) {
    Lista();
    struct Caso {
        const char* busca;
        std::vector<std::string> codigos;
    };
    // Expected codes are in ascending order, and the comparison checks that order too. An empty
    // search and "*" both return the whole list. "0101011" must not be cut to six digits, or it
    // would match 010101.
    const Caso casos[] = {
        {"0701%", {"070101", "071301"}},  // code prefix, or the text in the description
        {"programa", {"010102"}},         // case ignored
        {"0101011", {}},                  // seven digits: descriptions only
        {"", {"010101", "010102", "070101", "071301"}},
        {"*", {"010101", "010102", "070101", "071301"}},
    };
    for (const auto& c : casos) {
        TKovrTabela t;
        CriaServicoModel()->listaOficial(t, c.busca);
        std::vector<std::string> r;
        for (std::size_t i = 0; i < t.RecordCount(); ++i) r.push_back(t.Valor(i, "COD").AsString());
        EXPECT_EQ(r, c.codigos) << c.busca;
    }
    EXPECT_EQ(CriaServicoModel()->descricaoOficial("01.01.02"), "Programação.");
    // Dots are ignored, but a missing leading zero is not filled in: 10102 does not become 010102,
    // and an unmatched code gives an empty description.
    EXPECT_EQ(CriaServicoModel()->descricaoOficial("10102"), "");
}
