// No note is lost or issued twice when the program dies in the middle of a transmission.
// A child process (this program again, running only MorteNoMeio.Filho) transmits a stored
// note on the same data folder and database and is killed with SIGKILL at each step: after
// the reservation and before the post (the address of the national API is a listener that
// accepts the connection and never answers), while the stand-in holds the request it
// received before answering (until the test lets it go), and right after the stand-in
// answered. The parent waits for each of these events as long as the child lives, never for
// a set time: a loaded machine only makes the child slower.
// Then a fresh controller in this process queries the note: it ends authorised with the
// stand-in's key when the stand-in registered the DPS, released to state 3 when it did
// not, and the stand-in never holds two NFS-e for one note.
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>

#include <map>

#include "apoio_controller.h"

extern char** environ;

namespace {

using namespace apoio_controller;
using T = RespostaRoteirizada::Tipo;
using S = TSituacaoNFSe;

// Only a child or a stand-in stuck for good fails a wait.
constexpr auto kPaciencia = std::chrono::minutes(10);

// The child: transmits the note KOVR_QUEDA_NOTA of the data folder KOVR_QUEDA_PASTA.
TEST(MorteNoMeio, Filho) {
    const char* pasta = std::getenv("KOVR_QUEDA_PASTA");
    const char* nota = std::getenv("KOVR_QUEDA_NOTA");
    if (!pasta || !nota) GTEST_SKIP() << "só como processo filho";
    fs::current_path(pasta);
    foundation::PreparaAmbienteFirebird();
    foundation::Config = std::make_shared<foundation::TConfig>();
    foundation::Config->CarregaConfig();
    foundation::Kovr = std::make_shared<foundation::TKovr>(pasta);
    foundation::DefineDialogos(std::make_shared<Roteiro>());
    national::RegistrarProvedorNacional();
    workflow::RegistraFerramentas();
    workflow::TServicosExternos s;
    s.ArquivoCA = kPki + "/ca.pem";
    workflow::DefineServicosExternos(s);
    workflow::NovoNFSeController()->Transmitir(std::stoi(nota));
    // Killed before this point in every case of the parent.
    std::_Exit(3);
}

// A TCP listener that accepts connections and never says a word.
class Mudo {
  public:
    Mudo() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t n = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
        porta_ = ntohs(a.sin_port);
    }
    ~Mudo() {
        for (int c : aceitas_) ::close(c);
        ::close(fd_);
    }
    int Porta() const { return porta_; }
    // Takes a connection that came and keeps it open; false when none came yet.
    bool Aceita() {
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) return false;
        aceitas_.push_back(c);
        return true;
    }

  private:
    int fd_ = -1, porta_ = 0;
    std::vector<int> aceitas_;
};

class MorteNoMeioDaTransmissao : public Controle {
  protected:
    pid_t Filho(std::int32_t id) {
        setenv("KOVR_QUEDA_PASTA", pasta_.c_str(), 1);
        setenv("KOVR_QUEDA_NOTA", std::to_string(id).c_str(), 1);
        std::string exe = fs::read_symlink("/proc/self/exe").string(), filtro = "--gtest_filter=MorteNoMeio.Filho";
        char* argv[] = {exe.data(), filtro.data(), nullptr};
        pid_t pid = -1;
        EXPECT_EQ(posix_spawn(&pid, exe.c_str(), nullptr, nullptr, argv, environ), 0);
        unsetenv("KOVR_QUEDA_PASTA");
        unsetenv("KOVR_QUEDA_NOTA");
        return pid;
    }
    void Mata(pid_t pid) {
        int status = fimDoFilho_;
        if (status == -1) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        fimDoFilho_ = -1;
        EXPECT_TRUE(WIFSIGNALED(status)) << "o filho terminou sozinho: " << status;
    }
    // The stand-in holds the transmission of the draft a child makes; once the stand-in tells
    // it holds the request, `antes` runs and the child is killed. Whether the request got there.
    bool MataComOPedidoSeguro(std::int32_t id, const std::function<void()>& antes = {}) {
        api_->Roteirizar(RotaNacional::Emitir, R(T::Segura));
        foundation::TKovrSemRetencao livre;
        const pid_t pid = Filho(id);
        const bool chegou =
            EnquantoViver(pid, [&] { return api_->EsperarSegurados(1, std::chrono::milliseconds(20)); });
        if (antes) antes();
        Mata(pid);
        return chegou;
    }

    // Waits until the condition holds (true) or the child ended without it (false), looking
    // every `passo` (0: as often as it can).
    bool EnquantoViver(pid_t pid, const std::function<bool()>& condicao,
                       std::chrono::milliseconds passo = std::chrono::milliseconds(20)) {
        const auto limite = std::chrono::steady_clock::now() + kPaciencia;
        while (!condicao()) {
            int status = 0;
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                fimDoFilho_ = status;
                return condicao();
            }
            if (std::chrono::steady_clock::now() > limite) return false;
            if (passo.count() == 0)
                std::this_thread::yield();
            else
                std::this_thread::sleep_for(passo);
        }
        return true;
    }
    // Waits until the condition holds.
    static bool Espera(const std::function<bool()>& condicao) {
        const auto limite = std::chrono::steady_clock::now() + kPaciencia;
        while (!condicao()) {
            if (std::chrono::steady_clock::now() > limite) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    int fimDoFilho_ = -1;  // wait status of a child that ended while waited for

    std::size_t EmissoesRecebidas() const {
        std::size_t n = 0;
        for (const auto& r : api_->Recebidas()) n += r.rota == RotaNacional::Emitir;
        return n;
    }
    // The fresh controller's query after the death, and what it must end in.
    void ConfereDepois(std::int32_t id) {
        ASSERT_EQ(Situacao(id), foundation::Codigo(S::Transmitindo));  // the reservation survived
        const std::string idDps = Nota(id)->GetIdDPS();
        std::map<std::string, int> porDps;
        std::string chave;
        for (const auto& e : api_->Emitidas()) {
            ++porDps[e.idDps];
            if (e.idDps == idDps) chave = e.chave;
        }
        roteiro_->Limpa();
        workflow::NovoNFSeController()->ConsultarNFSe(id);
        if (!chave.empty()) {
            EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
            EXPECT_EQ(Nota(id)->GetChave(), chave);
            ConfereDialogos({{"Informativo:", "Sucesso!", "A nota foi encontrada na Sefin e está AUTORIZADA."}}, 0);
        } else {
            EXPECT_EQ(Situacao(id), foundation::Codigo(S::Rejeitada));
            ConfereDialogos({{"Aviso:", "Consulta da NFS-e",
                              "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.{*}"}},
                            0);
            // It goes again with the same DPS (the service refuses a second one of that
            // identifier) and is issued once.
            EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
            EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
            EXPECT_EQ(Nota(id)->GetIdDPS(), idDps);
        }
        porDps.clear();
        for (const auto& e : api_->Emitidas()) EXPECT_EQ(++porDps[e.idDps], 1) << e.idDps;
        // One NFS-e for the note, whichever way it went.
        int daNota = 0;
        for (const auto& e : api_->Emitidas()) daNota += e.chave == Nota(id)->GetChave();
        EXPECT_EQ(daNota, 1);
    }
};

TEST_F(MorteNoMeioDaTransmissao, DepoisDaReservaAntesDoEnvio) {
    const std::int32_t id = Rascunho();
    // The API's address is a listener that accepts and never answers: nothing is posted.
    Mudo mudo;
    const std::string ini = Ler("FscNFSeXServicos.ini");
    Gravar("FscNFSeXServicos.ini",
           platform::ReplaceAll(ini, ":" + std::to_string(api_->Port()), ":" + std::to_string(mudo.Porta())));
    {
        foundation::TKovrSemRetencao livre;  // the child needs the database for itself
        const pid_t pid = Filho(id);
        // The connection comes once the number was reserved.
        const bool aceitou = EnquantoViver(pid, [&] { return mudo.Aceita(); });
        Mata(pid);
        ASSERT_TRUE(aceitou);
    }
    Gravar("FscNFSeXServicos.ini", ini);
    EXPECT_EQ(EmissoesRecebidas(), 0u);
    ConfereDepois(id);
}

TEST_F(MorteNoMeioDaTransmissao, ComOServicoSegurandoOPedido) {
    const std::int32_t id = Rascunho();
    // The stand-in tells once it holds the child's request.
    ASSERT_TRUE(MataComOPedidoSeguro(id, [&] { EXPECT_TRUE(api_->Emitidas().empty()); }))
        << "o pedido não chegou ao serviço";
    // Let go, the stand-in answers into the void (and registers what it got).
    api_->Soltar();
    ASSERT_TRUE(Espera([&] { return EmissoesRecebidas() == 1; })) << "o serviço não terminou o pedido";
    ConfereDepois(id);
}

// The program dies while the service holds its request; restarted, it queries before the
// service is done (the DPS is not there yet), the note is released and transmitted again,
// and only then the first request finishes: the note is still one NFS-e.
TEST_F(MorteNoMeioDaTransmissao, ServicoTerminaOPedidoDepoisDoReenvio) {
    const std::int32_t id = Rascunho();
    ASSERT_TRUE(MataComOPedidoSeguro(id)) << "o pedido não chegou ao serviço";
    ASSERT_EQ(Situacao(id), foundation::Codigo(S::Transmitindo));
    const std::string primeira = Nota(id)->GetIdDPS();
    roteiro_->Limpa();
    workflow::NovoNFSeController()->ConsultarNFSe(id);
    ConfereDialogos({{"Aviso:", "Consulta da NFS-e",
                      "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.{*}"}},
                    0);
    EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    const std::string chave = Nota(id)->GetChave();
    // The held request goes on now, into the void.
    api_->Soltar();
    ASSERT_TRUE(Espera([&] { return EmissoesRecebidas() == 2; })) << "o serviço não terminou o pedido";
    int daNota = 0;
    for (const auto& e : api_->Emitidas()) daNota += e.idDps == primeira || e.idDps == Nota(id)->GetIdDPS();
    EXPECT_EQ(daNota, 1) << "duas NFS-e para a mesma nota";
    EXPECT_EQ(Nota(id)->GetChave(), chave);
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
}

TEST_F(MorteNoMeioDaTransmissao, DepoisDaRespostaAntesDeGravar) {
    const std::int32_t id = Rascunho();
    foundation::TKovrSemRetencao livre;
    const pid_t pid = Filho(id);
    // Killed as soon as the stand-in issued the NFS-e (watched closely: the child stores the
    // answer a few milliseconds later).
    const bool emitiu = EnquantoViver(
        pid, [&] { return !api_->Emitidas().empty(); }, std::chrono::milliseconds(0));
    Mata(pid);
    ASSERT_TRUE(emitiu);
    if (Situacao(id) == foundation::Codigo(S::Autorizada)) {
        // The child stored the answer just before it died: the note is whole all the same.
        std::cerr << "O filho gravou a resposta antes de morrer.\n";
        EXPECT_EQ(Nota(id)->GetChave(), api_->Emitidas()[0].chave);
        EXPECT_EQ(api_->Emitidas().size(), 1u);
        return;
    }
    ConfereDepois(id);
}

}  // namespace
