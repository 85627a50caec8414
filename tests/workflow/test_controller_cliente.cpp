// The client controller: which screen it asks the main window for, with which ID and
// action, and when a save reopens the client list; the note controller's screens.
#include <tuple>

#include "apoio_controller.h"
#include "workflow/controller_cliente.h"

namespace {

using namespace apoio_controller;
using foundation::TAcao;
using Tela = std::tuple<int, int, TAcao>;

class ControleCliente : public Controle {
  protected:
    // The ID is left unset here, so an insert test reads the one given by the save through GetID.
    static std::shared_ptr<foundation::ICliente> Novo(const std::string& razao, const std::string& cnpj) {
        auto c = foundation::CriaCliente();
        c->SetRazao(razao);
        c->SetCNPJ(cnpj);
        c->SetAtivo(true);
        return c;
    }
};

TEST_F(ControleCliente, RegistradosNaFundacao) {
    EXPECT_NE(dynamic_cast<workflow::TClienteController*>(foundation::CriaClienteController().get()), nullptr);
    EXPECT_NE(dynamic_cast<workflow::TNFSeController*>(foundation::CriaNFSeController().get()), nullptr);
    EXPECT_TRUE(foundation::NFSeControllerRegistrado());
}

TEST_F(ControleCliente, AbreAsTelasComIDEAcao) {
    auto c = workflow::NovoClienteController();
    // Each expected tuple is screen number, ID and action. Opening the form passes the action on,
    // while opening the list from the same controller keeps ID 7 but reports Nenhuma.
    c->id(7).acao(TAcao::Alterar).AbrirCadastro();
    c->AbrirLista();
    auto n = workflow::NovoNFSeController();
    n->acao(TAcao::Incluir).id(9).AbrirCadastro();
    n->AbrirLista();
    EXPECT_EQ(roteiro_->Telas,
              (std::vector<Tela>{
                  {2, 7, TAcao::Alterar}, {1, 7, TAcao::Nenhuma}, {6, 9, TAcao::Incluir}, {5, 9, TAcao::Nenhuma}}));
}

TEST_F(ControleCliente, SalvarReabreAListaSoQuandoDeve) {
    // Inserted with the list reopened on the new client.
    auto c = workflow::NovoClienteController();
    auto cliente = Novo("CLIENTE UM LTDA", "39847728000199");
    // reabrirLista is not called here, yet the list is expected to open: reopening is the default
    // for an insert.
    ASSERT_TRUE(c->acao(TAcao::Incluir).entidade(cliente).Salvar());
    const int id = c->GetID();
    ASSERT_GT(id, 0);
    EXPECT_EQ(roteiro_->Telas, (std::vector<Tela>{{1, id, TAcao::Nenhuma}}));
    EXPECT_EQ(foundation::CriaClienteModel()->find(id)->GetRazao(), "CLIENTE UM LTDA");

    struct Caso {
        std::string nome;
        TAcao acao;
        bool reabrir;
        std::string razao;
        bool salva;
        bool abreLista;
    };
    // The order of the rows matters, because every row but the first works on the client stored
    // above. Reativar must follow Inativar, or the final check would find the client inactive.
    const std::vector<Caso> casos = {
        {"inclusão sem reabrir", TAcao::Incluir, false, "CLIENTE DOIS LTDA", true, false},
        {"alteração reabre", TAcao::Alterar, true, "CLIENTE UM ALTERADO", true, true},
        {"alteração sem reabrir", TAcao::Alterar, false, "CLIENTE UM DE NOVO", true, false},
        {"falha nunca troca de tela", TAcao::Alterar, true, "", false, false},
        {"inativar não reabre", TAcao::Inativar, true, "CLIENTE UM DE NOVO", true, false},
        {"reativar não reabre", TAcao::Reativar, true, "CLIENTE UM DE NOVO", true, false},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        roteiro_->Limpa();
        // The insert row uses another CNPJ than the client already stored. The alteration rows
        // start from the stored record and change its name below.
        auto e = k.acao == TAcao::Incluir ? Novo(k.razao, "11222333000181") : foundation::CriaClienteModel()->find(id);
        if (k.acao == TAcao::Alterar) e->SetRazao(k.razao);
        if (k.acao == TAcao::Inativar || k.acao == TAcao::Reativar) {
            // For these two actions the entity carries nothing but its ID, so the save has to work
            // without a name or CNPJ, and the name in the row goes unused.
            e = foundation::CriaCliente();
            e->SetID(id);
        }
        auto ctl = workflow::NovoClienteController();
        ctl->acao(k.acao).entidade(e).reabrirLista(k.reabrir);
        EXPECT_EQ(ctl->Salvar(), k.salva);
        const int salvo = ctl->GetID();
        if (k.salva) {
            EXPECT_GT(salvo, 0);
        }
        if (k.acao == TAcao::Incluir) {
            // An insert must create a second client, not write over the first.
            EXPECT_NE(salvo, id);
        }
        if (k.abreLista) {
            EXPECT_EQ(roteiro_->Telas, (std::vector<Tela>{{1, salvo, TAcao::Nenhuma}}));
        } else {
            EXPECT_TRUE(roteiro_->Telas.empty());
        }
        if (!k.salva) {
            // A refused save has to tell the user why, so at least one dialogue must have been
            // recorded.
            EXPECT_FALSE(roteiro_->Dialogos.empty());
        }
    }
    EXPECT_TRUE(foundation::CriaClienteModel()->find(id)->GetAtivo());
}

}  // namespace
