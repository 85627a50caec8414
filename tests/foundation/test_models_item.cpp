// The note item model against a real database: the line checks, the note's totals and
// codes that follow the lines, and the description text a transmitted DPS carries.
#include "foundation/KovrInterfaceModel.h"
#include "test_models_apoio.h"

using namespace foundation;
using platform::Currency;

namespace {

// Adds, refuses and removes lines of one draft note and checks what the note itself then holds:
// gross value, discount, service codes and description text. The fixture saves two services and
// the note beforehand, and the tests reach them through the IDs it keeps. After each change the
// note is read again through a new model, so a check sees stored values and not an object loaded
// earlier. Refusals are checked by a false result together with the last dialog text.
Currency M(const char* texto) { return Currency::Parse(texto); }

class ItemModelo : public apoio::BancoTeste {
  protected:
    std::int32_t nota_ = 0;
    // The two services differ in national code, which a note may not mix. The second has neither
    // municipal code nor NBS.
    std::int32_t sistemas_ = 0;  // 010101
    std::int32_t outro_ = 0;     // 070101

    void SetUp() override {
        apoio::BancoTeste::SetUp();
        Executa("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('010101', 'Análise e desenvolvimento de sistemas.')");
        Executa("INSERT INTO LISTA_SERVICOS (COD, DESCR) VALUES ('070101', 'Engenharia.')");
        sistemas_ = Servico("010101", "001", "115013000");
        outro_ = Servico("070101", "", "");
        auto m = CriaNFSeModel();
        // A fatal failure here makes the test framework skip the test body, so no test runs with a
        // note ID of 0.
        ASSERT_TRUE(m->acao(TAcao::Incluir).entidade(m->novo()).salvar(nota_));
    }
    std::int32_t Servico(const std::string& codigo, const std::string& mun, const std::string& nbs) {
        auto s = CriaServico();
        s->SetCTribNac(codigo);
        s->SetCTribMun(mun);
        s->SetCNBS(nbs);
        std::int32_t id = 0;
        // A non-fatal check, because the fatal kind cannot be used in a function that returns a
        // value. A refused save is reported with the dialog text that explains it.
        EXPECT_TRUE(CriaServicoModel()->acao(TAcao::Incluir).entidade(s).salvar(id)) << dialogos_->Ultima();
        return id;
    }
    bool Adiciona(std::int32_t servico, const std::string& descricao, const char* qtd, const char* unit,
                  const char* desconto) {
        return CriaNFSeItemModel()->adiciona(nota_, servico, descricao, M(qtd), M(unit), M(desconto));
    }
    std::shared_ptr<INFSe> Nota() { return CriaNFSeModel()->find(nota_); }
    // The IDs come in the order the model lists the lines. Tests that take the front one count on
    // it being the line added first.
    std::vector<std::int32_t> Itens() {
        TKovrTabela t;
        CriaNFSeItemModel()->get(t, nota_);
        std::vector<std::int32_t> r;
        for (std::size_t i = 0; i < t.RecordCount(); ++i) r.push_back(t.Valor(i, "ID").AsInteger());
        return r;
    }
};

}  // namespace

TEST_F(ItemModelo, ConferenciasDoItem) {
    struct Caso {
        const char* qtd;
        const char* unit;
        const char* desconto;
        const char* descricao;
        bool aceito;
        const char* aviso;
    };
    // The discount is held against the rounded line value: 3 x 33.333 = 99.999 becomes 100.00, so
    // 100.00 is refused and 99.99 passes. A description of blanks counts as empty. The accepted
    // row is last and expects no text, so the earlier warnings must be gone by then.
    const Caso casos[] = {
        {"3", "33.333", "100.00", "X", false, "O desconto não pode ser negativo nem chegar ao valor do item!"},
        {"3", "33.333", "-0.01", "X", false, "O desconto não pode ser negativo nem chegar ao valor do item!"},
        {"0", "10", "0", "X", false, "Informe a quantidade e o valor unitário!"},
        {"1", "0", "0", "X", false, "Informe a quantidade e o valor unitário!"},
        {"1", "10", "0", "   ", false, "Informe a descrição do item!"},
        {"3", "33.333", "99.99", "sistema   de  vendas", true, ""},
    };
    for (const auto& c : casos) {
        EXPECT_EQ(Adiciona(sistemas_, c.descricao, c.qtd, c.unit, c.desconto), c.aceito) << c.desconto;
        EXPECT_EQ(dialogos_->Ultima(), c.aviso);
    }
    TKovrTabela t;
    CriaNFSeItemModel()->get(t, nota_);
    // The five refused rows left nothing behind. The accepted one was stored in capitals with its
    // runs of spaces reduced to one.
    ASSERT_EQ(t.RecordCount(), 1u);
    EXPECT_EQ(t.Valor(0, "DESCRICAO").AsString(), "SISTEMA DE VENDAS");
    EXPECT_EQ(t.Valor(0, "VALOR_LIQ").AsCurrency(), M("0.01"));
    auto n = Nota();
    // The note keeps the gross value and the discount apart; the line's net value is 100.00 -
    // 99.99 = 0.01.
    EXPECT_EQ(n->GetValorServico(), M("100.00"));  // 3 x 33.333 rounded to 2 decimals
    EXPECT_EQ(n->GetDescontoIncond(), M("99.99"));
    EXPECT_EQ(n->GetCTribNac(), "010101");
    EXPECT_EQ(n->GetCTribMun(), "001");
    EXPECT_EQ(n->GetCNBS(), "115013000");

    // An unknown service and a missing note each have their own message, so the user learns which
    // of the two is absent.
    EXPECT_FALSE(CriaNFSeItemModel()->adiciona(nota_, 999, "X", M("1"), M("1"), M("0")));
    EXPECT_EQ(dialogos_->Ultima(), "Escolha o serviço do item!");
    EXPECT_FALSE(CriaNFSeItemModel()->adiciona(0, sistemas_, "X", M("1"), M("1"), M("0")));
    EXPECT_EQ(dialogos_->Mensagens.at(0).Titulo, "TNFSeItemModel - adiciona: Linha: 71");
    EXPECT_EQ(dialogos_->Ultima(), "Informe a NFS-e do item!");
}

TEST_F(ItemModelo, UmCodigoDeServicoPorNota) {
    ASSERT_TRUE(Adiciona(sistemas_, "A", "1", "10", "0"));
    EXPECT_FALSE(Adiciona(outro_, "B", "1", "10", "0"));
    EXPECT_EQ(dialogos_->Ultima(),
              "Esta nota já tem itens com o código de serviço 010101, e este é 070101.\r\n\r\n"
              "A NFS-e nacional leva um código só. Serviço de outro código vai em outra nota.");
    // The same code is accepted again. The totals become 10 + 2 x 5 = 20 with a discount of 1, and
    // the refused line adds nothing to them.
    ASSERT_TRUE(Adiciona(sistemas_, "B", "2", "5", "1"));
    auto n = Nota();
    EXPECT_EQ(n->GetValorServico(), M("20"));
    EXPECT_EQ(n->GetDescontoIncond(), M("1"));

    // Removing every line empties the totals and codes; then any code may come.
    for (std::int32_t item : Itens()) ASSERT_TRUE(CriaNFSeItemModel()->remove(item));
    n = Nota();
    EXPECT_EQ(n->GetValorServico(), Currency());
    EXPECT_EQ(n->GetDescontoIncond(), Currency());
    EXPECT_EQ(n->GetCTribNac(), "");
    EXPECT_EQ(n->GetCNBS(), "");
    ASSERT_TRUE(Adiciona(outro_, "C", "1", "7.5", "0"));
    EXPECT_EQ(Nota()->GetCTribNac(), "070101");
    EXPECT_FALSE(CriaNFSeItemModel()->remove(99999));
}

TEST_F(ItemModelo, RemoverOPrimeiroPassaOsCodigosAoSeguinte) {
    ASSERT_TRUE(Adiciona(sistemas_, "A", "1", "10", "0"));
    // Written straight to the table to get a line with the same national code but another NBS. The
    // note's totals do not know of it until the removal below works them out again from the lines
    // that remain.
    Executa(
        "INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC, CNBS) VALUES (" +
        std::to_string(nota_) + ", 'B', 1, 5, 0, 5, '010101', '999999999')");
    ASSERT_TRUE(CriaNFSeItemModel()->remove(Itens().front()));
    auto n = Nota();
    EXPECT_EQ(n->GetCNBS(), "999999999");
    EXPECT_EQ(n->GetValorServico(), M("5"));
}

TEST_F(ItemModelo, NotaQueSaiuDoRascunhoNaoMudaItens) {
    ASSERT_TRUE(Adiciona(sistemas_, "A", "1", "10", "0"));
    std::int32_t item = Itens().front();
    // Transmitting, authorized and cancelled. The state is forced by SQL, and both adding and
    // removing must be refused in each.
    for (int situacao : {1, 2, 4}) {
        Executa("UPDATE NFSE SET SITUACAO = " + std::to_string(situacao) + " WHERE ID = " + std::to_string(nota_));
        EXPECT_FALSE(Adiciona(sistemas_, "B", "1", "10", "0"));
        EXPECT_EQ(dialogos_->Ultima(), "Só a nota em rascunho ou rejeitada pode ser alterada!");
        EXPECT_FALSE(CriaNFSeItemModel()->remove(item));
        EXPECT_EQ(dialogos_->Ultima(), "Só a nota em rascunho ou rejeitada pode ser alterada!");
    }
    EXPECT_EQ(Itens().size(), 1u);
    EXPECT_EQ(Nota()->GetValorServico(), M("10"));
}

TEST_F(ItemModelo, TextoDaDescricaoDosServicos) {
    struct Linha {
        // A pointer to the fixture's field, read when the line is added.
        std::int32_t* servico;
        const char* descricao;
        const char* qtd;
        const char* unit;
        const char* desconto;
    };
    struct Caso {
        std::vector<Linha> linhas;
        const char* discriminacao;
        std::string esperado;
    };
    // The note's own text comes first, trimmed, then the service's description, then one row per
    // line. A whole quantity prints without decimals and 1.5 prints as 1,5000. The discount part
    // appears when there is one: 2 x 150 - 10 = 290.
    const Caso casos[] = {
        // One line of quantity 1 whose text is the service's own: the text alone.
        {{{&sistemas_, "Análise e desenvolvimento de sistemas.", "1", "1500", "0"}},
         "",
         "ANÁLISE E DESENVOLVIMENTO DE SISTEMAS."},
        {{{&sistemas_, "Consultoria", "2", "150", "10"}},
         "  Contrato 12/2026  ",
         "Contrato 12/2026\r\nAnálise e desenvolvimento de sistemas.\r\n"
         "2 x CONSULTORIA - R$ 150,00 - desconto R$ 10,00 = R$ 290,00"},
        {{{&sistemas_, "Horas", "1.5", "1234.5", "0"}, {&sistemas_, "Suporte", "1", "10", "0"}},
         "",
         "Análise e desenvolvimento de sistemas.\r\n1,5000 x HORAS - R$ 1.234,50 = R$ 1.851,75\r\n"
         "1 x SUPORTE - R$ 10,00 = R$ 10,00"},
    };
    for (const auto& c : casos) {
        // The cases share one note, so the lines of the previous case must go first or they would
        // show up in this text.
        for (std::int32_t item : Itens()) ASSERT_TRUE(CriaNFSeItemModel()->remove(item));
        for (const auto& l : c.linhas) ASSERT_TRUE(Adiciona(*l.servico, l.descricao, l.qtd, l.unit, l.desconto));
        EXPECT_EQ(CriaNFSeItemModel()->descricaoItens(nota_, c.discriminacao), c.esperado);
    }
}
