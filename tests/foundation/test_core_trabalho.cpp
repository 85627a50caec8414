// The worker of the exchanges without a window (the no-screen dialog layer): the work runs on
// a thread of its own, its dialogs on the caller's thread one at a time, its exception raised
// again on the caller after the busy panel was hidden, and an exchange asked for on the
// worker runs there at once.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "foundation/KovrTools.h"
#include "foundation/KovrTrabalho.h"

using namespace foundation;

namespace {

// Keeps the thread of each message and each panel change.
class Camada : public TKovrDialogosSemTela {
  public:
    struct Visto {
        std::string Texto;
        std::thread::id Thread;
    };
    std::vector<Visto> Mensagens;
    std::vector<std::string> Painel;
    void Mensagem(const std::string&, const std::string&, const std::string& Texto, TIconeDialogo) override {
        Mensagens.push_back({Texto, std::this_thread::get_id()});
    }
    bool Pergunta(const std::string&, const std::string&, const std::string& Texto) override {
        Mensagens.push_back({Texto, std::this_thread::get_id()});
        return true;
    }
    void MostraCarregando(bool Mostrar, const std::string& Texto) override {
        Painel.push_back(Mostrar ? "+" + Texto : "-");
    }
};

class Trabalho : public ::testing::Test {
  protected:
    std::shared_ptr<Camada> camada = std::make_shared<Camada>();
    void SetUp() override { DefineDialogos(camada); }
    void TearDown() override { DefineDialogos(nullptr); }
};

TEST_F(Trabalho, DialogosDoTrabalhoNaThreadDeQuemPediu) {
    const auto eu = std::this_thread::get_id();
    std::thread::id trabalhador, aninhado, chamador;
    bool resposta = false, dentro = false;
    Dialogos()->ExecutaOcupado("Consultando...", [&] {
        trabalhador = std::this_thread::get_id();
        dentro = NoTrabalhador();
        Dialogos()->Mensagem("Aviso:", "T", "um", TIconeDialogo::Aviso);
        resposta = Dialogos()->Pergunta("Confirmação:", "T", "dois");
        NoChamador([&] { chamador = std::this_thread::get_id(); });
        Dialogos()->ExecutaOcupado("De novo...", [&] { aninhado = std::this_thread::get_id(); });
    });
    EXPECT_NE(trabalhador, eu);
    EXPECT_TRUE(dentro);
    EXPECT_FALSE(NoTrabalhador());
    EXPECT_EQ(aninhado, trabalhador);
    EXPECT_EQ(chamador, eu);
    EXPECT_TRUE(resposta);
    ASSERT_EQ(camada->Mensagens.size(), 2u);
    for (const auto& m : camada->Mensagens) EXPECT_EQ(m.Thread, eu) << m.Texto;
    EXPECT_EQ(camada->Painel, (std::vector<std::string>{"+Consultando...", "-"}));
}

TEST_F(Trabalho, ExcecaoChegaAQuemPediuComOPainelEscondido) {
    std::vector<std::string> painelNaHora;
    try {
        Dialogos()->ExecutaOcupado("Transmitindo...", [&] {
            // Raised from a dialog run on the caller's thread, and from the worker itself.
            try {
                NoChamador([] { throw std::logic_error("no chamador"); });
            } catch (const std::logic_error& e) {
                EXPECT_STREQ(e.what(), "no chamador");
            }
            throw std::runtime_error("falhou");
        });
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "falhou");
        painelNaHora = camada->Painel;
    }
    EXPECT_EQ(painelNaHora, (std::vector<std::string>{"+Transmitindo...", "-"}));
}

}  // namespace
