// The client model against a real database: save rules, the optimistic version check,
// lock conflicts, the duplicate-document rule and the search rules.
#include "foundation/KovrInterfaceModel.h"
#include "platform/Text.h"
#include "test_models_apoio.h"

using namespace foundation;

namespace {

// Fixture for the client tests, run on the database that the base class prepares. The tests build
// a new model per operation through CriaClienteModel(), chain acao() and entidade(), and finish
// with salvar(), find() or get(). Refusals are read from dialogos_, and what reached the table is
// checked through find() or a direct query with Valor().
class ClienteModelo : public apoio::BancoTeste {
  protected:
    // Inserts a client and hands back the id that salvar() writes into its out parameter. A failed
    // insert is reported with the last dialog text, but the test goes on with whatever id holds, 0
    // unless salvar() changed it.
    std::int32_t Novo(const std::string& razao, const std::string& cnpj = "", const std::string& cpf = "",
                      const std::string& tel = "") {
        auto c = CriaCliente();
        c->SetRazao(razao);
        c->SetCNPJ(cnpj);
        c->SetCPF(cpf);
        c->SetTel1(tel);
        std::int32_t id = 0;
        EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Incluir).entidade(c).salvar(id)) << dialogos_->Ultima();
        return id;
    }
    // Searches as the list screen would and returns just the names. The Ativo flag of the filter
    // entity picks active or inactive clients, and the fixed RAZAO order lets callers compare
    // whole vectors.
    std::vector<std::string> Busca(const std::string& texto, bool ativo = true) {
        auto filtro = CriaCliente();
        filtro->SetAtivo(ativo);
        TKovrTabela t;
        CriaClienteModel()->entidade(filtro).busca(texto).ordem({"RAZAO"}).get(t, {"ID", "RAZAO", "DOCUMENTO"});
        std::vector<std::string> r;
        for (std::size_t i = 0; i < t.RecordCount(); ++i) r.push_back(t.Valor(i, "RAZAO").AsString());
        return r;
    }
    // The stale version and the locked row give this same text, so the tests tell the two apart by
    // the dialog title.
    const std::string versao_ =
        "Outro usuário alterou este registro enquanto você editava.\rRecarregue o cadastro e salve novamente.";
};

}  // namespace

TEST_F(ClienteModelo, IncluiAtivoNaVersaoUm) {
    auto c = CriaCliente();
    c->SetRazao("Acme");
    c->SetCNPJ("11.222.333/0001-81");
    std::int32_t id = 0;
    ASSERT_TRUE(CriaClienteModel()->acao(TAcao::Incluir).entidade(c).salvar(id));
    EXPECT_GT(id, 0);
    // salvar() leaves the caller's entity as it was: the new id comes back through the parameter,
    // and the version must be read again with find().
    EXPECT_EQ(c->GetID(), 0);
    EXPECT_EQ(c->GetVersao(), 0);
    auto lido = CriaClienteModel()->find(id);
    EXPECT_TRUE(lido->GetAtivo());
    EXPECT_EQ(lido->GetVersao(), 1);
    EXPECT_EQ(lido->GetCNPJ(), "11222333000181");
    // The comparison runs inside the database, so its own clock decides what today is, and the
    // cast gives Valor() a text to return.
    EXPECT_EQ(
        Valor("SELECT CAST(DATA_CADASTRO = CURRENT_DATE AS VARCHAR(5)) FROM CLIENTES WHERE ID = " + std::to_string(id)),
        "TRUE");
    // An empty CPF is stored as NULL. COALESCE shows the difference, since an empty string would
    // come back as "" and not as 'nulo'.
    EXPECT_EQ(Valor("SELECT COALESCE(CPF, 'nulo') FROM CLIENTES WHERE ID = " + std::to_string(id)), "nulo");
}

TEST_F(ClienteModelo, AvisosQueNaoGravamNada) {
    struct Caso {
        TAcao acao;
        int id;
        const char* razao;
        const char* titulo;
        const char* texto;
    };
    // The last three cases carry a name, so the missing id is what refuses them. The titles hold
    // fixed numbers that must match the model's text exactly.
    const Caso casos[] = {
        {TAcao::Incluir, 0, "", "TClienteModel - salvar: Linha: 238", "O campo Razão é obrigatório"},
        {TAcao::Alterar, 0, "X", "TClienteModel - salvar: Linha: 247", "O ID do cliente não foi informado"},
        {TAcao::Inativar, 0, "X", "TClienteModel - salvar: Linha: 258", "O ID do cliente não foi informado"},
        {TAcao::Reativar, 0, "X", "TClienteModel - salvar: Linha: 258", "O ID do cliente não foi informado"},
    };
    std::string antes = Valor("SELECT COUNT(*) FROM CLIENTES");
    for (const auto& c : casos) {
        auto e = CriaCliente();
        e->SetRazao(c.razao);
        e->SetID(c.id);
        EXPECT_FALSE(CriaClienteModel()->acao(c.acao).entidade(e).salvar());
        // One message per turn: a refused save must not leave its message to the next case. The
        // ASSERT also keeps Mensagens[0] from being read on an empty list.
        ASSERT_EQ(dialogos_->Mensagens.size(), 1u);
        EXPECT_EQ(dialogos_->Mensagens[0].Legenda, "Aviso:");
        EXPECT_EQ(dialogos_->Mensagens[0].Titulo, c.titulo);
        EXPECT_EQ(dialogos_->Ultima(), c.texto);
    }
    // Without entidade() the model has no client at all, which is a warning of its own and not a
    // crash.
    EXPECT_FALSE(CriaClienteModel()->acao(TAcao::Incluir).salvar());
    EXPECT_EQ(dialogos_->Ultima(), "O cliente não foi informado para salvar!");
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM CLIENTES"), antes);
}

TEST_F(ClienteModelo, VersaoAntigaAvisaENaoGrava) {
    std::int32_t id = Novo("PRIMEIRO");
    auto c = CriaClienteModel()->find(id);
    c->SetRazao("SEGUNDO");
    // This save raises the stored row from version 1 to 2, while c keeps the 1 it was loaded with.
    // The next save through c therefore no longer matches the row.
    ASSERT_TRUE(CriaClienteModel()->acao(TAcao::Alterar).entidade(c).salvar());
    EXPECT_EQ(CriaClienteModel()->find(id)->GetVersao(), 2);
    c->SetRazao("TERCEIRO");  // same object, not reloaded: version 1
    EXPECT_FALSE(CriaClienteModel()->acao(TAcao::Alterar).entidade(c).salvar());
    EXPECT_EQ(dialogos_->Mensagens.at(0).Titulo, "TClienteModel - salvar: Linha: 376");
    EXPECT_EQ(dialogos_->Ultima(), versao_);
    EXPECT_EQ(CriaClienteModel()->find(id)->GetRazao(), "SEGUNDO");

    // Deactivating and reactivating ignore the version and keep it.
    EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Inativar).entidade(c).salvar());
    // find() also honours the Ativo flag of the model's entity, so an inactive client is found
    // just through a filter that asks for inactive ones.
    auto filtro = CriaCliente();
    filtro->SetAtivo(false);
    EXPECT_EQ(CriaClienteModel()->entidade(filtro).find(id)->GetVersao(), 2);
    EXPECT_EQ(CriaClienteModel()->find(id)->GetID(), 0);  // the model's entity is active: not found
    EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Reativar).entidade(c).salvar());
    EXPECT_EQ(CriaClienteModel()->find(id)->GetVersao(), 2);
}

TEST_F(ClienteModelo, LinhaPresaPorOutroUsuarioAvisa) {
    std::int32_t id = Novo("PRESO");
    TKovrDB outro;
    // The second connection leaves its update uncommitted, so it holds the row's lock while the
    // model tries to save.
    outro.ExecuteSQL("UPDATE CLIENTES SET OBS = 'editando' WHERE ID = " + std::to_string(id), false);
    // The read is not blocked by the lock and sees the last committed row, so the conflict shows
    // up at the save.
    auto c = CriaClienteModel()->find(id);
    c->SetRazao("MUDOU");
    EXPECT_FALSE(CriaClienteModel()->acao(TAcao::Alterar).entidade(c).salvar());
    EXPECT_EQ(dialogos_->Mensagens.at(0).Titulo, "TClienteModel - salvar: Linha: 394");
    EXPECT_EQ(dialogos_->Ultima(), versao_);
    // Rolling back frees the row and drops the other user's change. The name read next then shows
    // that the refused save wrote nothing.
    outro.Conexao().Rollback();
    EXPECT_EQ(CriaClienteModel()->find(id)->GetRazao(), "PRESO");
}

TEST_F(ClienteModelo, DocumentoRepetido) {
    Novo("A", "11222333000181");
    auto c = CriaCliente();
    c->SetRazao("B");
    c->SetCNPJ("11222333000181");
    EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Incluir).entidade(c).existeDoc());
    EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Incluir).entidade(c).existeValor("CNPJ", "11222333000181"));
    // A repeated document is raised as an exception, unlike the rules above that warn through a
    // dialog and return false. Its text has parts separated by carriage returns: the title, the
    // message and at least one more.
    try {
        CriaClienteModel()->acao(TAcao::Incluir).entidade(c).salvar();
        FAIL() << "deveria recusar o documento repetido";
    } catch (const std::exception& e) {
        auto linhas = platform::Split(e.what(), '\r');
        ASSERT_GE(linhas.size(), 3u);
        EXPECT_EQ(linhas[0], "TClienteModel - salvar: Linha: 403");
        EXPECT_EQ(linhas[1], "Já existe um cadastro com essa combinação de \"CNPJ, CPF e IE\".");
    }
    // Clients without any document never collide.
    Novo("SEM DOC 1");
    Novo("SEM DOC 2");
    // Four are the seed client, "A" and the two without a document; the refused "B" is not among
    // them.
    EXPECT_EQ(CriaClienteModel()->quantidade(), 4);  // the seed client included
}

TEST_F(ClienteModelo, RegrasDaBusca) {
    Novo("ALFA COMERCIO", "12345678000195");
    Novo("BETA SERVICOS", "", "52998224725", "4133334444");
    Novo("GAMA 123.456 LTDA");
    Novo("DELTA DISTRIBUIDORA DE BEBIDAS");
    // This name also begins with ALFA, so a search for "alfa" that returns one client proves that
    // inactive ones are left out.
    std::int32_t inativo = Novo("ALFA INATIVA");
    auto e = CriaCliente();
    // The id is enough to deactivate: this entity has no name, and the name rule is not applied to
    // it.
    e->SetID(inativo);
    CriaClienteModel()->acao(TAcao::Inativar).entidade(e).salvar();

    struct Caso {
        const char* busca;
        std::vector<std::string> esperado;
    };
    // "123.456" matches GAMA by the name as typed and ALFA by its digits 123456 inside
    // 12345678000195. The first 20 characters of the DELTA text are "DELTA DISTRIBUIDORA " with
    // the final blank, so the X that would spoil the match is cut off.
    const Caso casos[] = {
        {"alfa", {"ALFA COMERCIO"}},
        {"123.456", {"ALFA COMERCIO", "GAMA 123.456 LTDA"}},                  // name or the six digits in the CNPJ
        {"998224", {"BETA SERVICOS"}},                                        // CPF
        {"33334444", {"BETA SERVICOS"}},                                      // phone
        {"123456780001950", {}},                                              // 15 digits: names only
        {"DELTA DISTRIBUIDORA DXXXXXX", {"DELTA DISTRIBUIDORA DE BEBIDAS"}},  // cut to its first 20
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Busca(c.busca), c.esperado) << c.busca;
    }
    EXPECT_EQ(Busca("", false), std::vector<std::string>{"ALFA INATIVA"});
    EXPECT_EQ(Busca("").size(), 5u);  // the seed client and the four active ones
}

// Column names become part of the SQL text and cannot be bound as parameters, so both the field
// list and the order are checked against known names. A plain DESC and a lower-case name still
// pass.
TEST_F(ClienteModelo, NomesDeColunaVemDeUmaListaFixa) {
    TKovrTabela t;
    EXPECT_THROW(CriaClienteModel()->entidade(CriaCliente()).get(t, {"ID; DROP TABLE CLIENTES"}), std::exception);
    EXPECT_THROW(CriaClienteModel()->entidade(CriaCliente()).ordem({"RAZAO DESC, (SELECT 1)"}).get(t, {"ID"}),
                 std::exception);
    EXPECT_NO_THROW(CriaClienteModel()->entidade(CriaCliente()).ordem({"RAZAO DESC"}).get(t, {"ID", "razao"}));
    // An id that does not exist gives an empty entity with id 0, not a null pointer.
    EXPECT_EQ(CriaClienteModel()->find(0)->GetID(), 0);
}
