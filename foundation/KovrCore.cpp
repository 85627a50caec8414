#include "foundation/KovrCore.h"

#include "foundation/thread_inicio.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"

namespace foundation {

std::shared_ptr<IKovr> Kovr;
std::shared_ptr<IConfig> Config;
std::shared_ptr<IFscTools> FscTools;

void LimpaRetornoNFSe(TRetornoNFSe& retorno) { retorno = TRetornoNFSe{}; }

void LimpaDadosCert(TDadosCert& dados) { dados = TDadosCert{}; }

namespace {

// The registered creators. Like the globals, they are set on the main thread at start-up.
struct Registro {
    TCriaFscTools fscTools;
    TCriaNFSeTools nfseTools;
    TCriaClienteController clienteController;
    TCriaNFSeController nfseController;
};

Registro& Registrados() {
    static Registro r;
    return r;
}

template <class T>
std::shared_ptr<T> CriaRegistrado(const std::function<std::shared_ptr<T>()>& cria, const char* nome) {
    if (!cria) throw platform::EFscException(std::string("Nenhuma implementação registrada para ") + nome + ".");
    auto obj = cria();
    if (!obj) throw platform::EFscException(std::string("A criação de ") + nome + " não devolveu um objeto.");
    return obj;
}

}  // namespace

void CriaKovr() { Kovr = std::make_shared<TKovr>(); }

void CriaFscTools() { FscTools = CriaRegistrado(Registrados().fscTools, "IFscTools"); }

void LiberaGlobais() {
    TInicioThread::EncerraSegundoPlano();  // the start-up's background load uses them; no retry holds the exit
    Kovr.reset();
    Config.reset();
    FscTools.reset();
}

void RegistraCriaFscTools(TCriaFscTools cria) { Registrados().fscTools = std::move(cria); }
void RegistraCriaNFSeTools(TCriaNFSeTools cria) { Registrados().nfseTools = std::move(cria); }
void RegistraCriaClienteController(TCriaClienteController cria) { Registrados().clienteController = std::move(cria); }
void RegistraCriaNFSeController(TCriaNFSeController cria) { Registrados().nfseController = std::move(cria); }
bool NFSeControllerRegistrado() { return static_cast<bool>(Registrados().nfseController); }

std::shared_ptr<INFSeTools> CriaNFSeTools() { return CriaRegistrado(Registrados().nfseTools, "INFSeTools"); }

std::shared_ptr<IClienteController> CriaClienteController() {
    return CriaRegistrado(Registrados().clienteController, "IClienteController");
}

std::shared_ptr<INFSeController> CriaNFSeController() {
    return CriaRegistrado(Registrados().nfseController, "INFSeController");
}

int IIf(bool Condicao, int SeVerdadeiro, int SeFalso) { return Condicao ? SeVerdadeiro : SeFalso; }

std::string IIf(bool Condicao, const std::string& SeVerdadeiro, const std::string& SeFalso) {
    return Condicao ? SeVerdadeiro : SeFalso;
}

const std::vector<TArquivoRuntime>& ArquivosRuntime() {
    // The Firebird client, its tools and OpenSSL come from the system's packages; what the
    // data folder needs of its own is the embedded engine's configuration.
    static const std::vector<TArquivoRuntime> tabela = {
        {"firebird.conf", "firebird"},
    };
    return tabela;
}

void RegistraResourcesRuntime() {
    // kovr_embed (foundation/core.cmake) registers the embedded bytes before main.
}

}  // namespace foundation
