#include "foundation/thread_inicio.h"

#include <cxxabi.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <typeinfo>
#include <vector>

#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrConfigIni.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrFirebird.h"
#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace foundation {

namespace {

const char* const kClasse = "TInicioThread";

std::string Primeiros100(const std::string& s) {
    size_t i = 0;
    int n = 0;
    while (i < s.size() && n < 100) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        i += len;
        ++n;
    }
    std::string r = s.substr(0, std::min(i, s.size()));
    const auto a = r.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    return r.substr(a, r.find_last_not_of(" \t\r\n") - a + 1);
}

std::string NomeClasse(const std::exception& e) {
    int st = 0;
    char* d = abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &st);
    std::string r = (st == 0 && d) ? d : typeid(e).name();
    std::free(d);
    const auto p = r.rfind("::");
    return p == std::string::npos ? r : r.substr(p + 2);
}

std::string VersaoKovr() { return Kovr ? Kovr->Versao() : VersaoPrograma(); }

// A database file the engine found damaged: what the user is told, naming the file and
// where the backups are; empty for any other failure.
std::string MensagemBancoDanificado(const std::exception& e) {
    if (!Config) return {};
    const auto* fb = dynamic_cast<const EKovrFirebird*>(&e);
    bool danificado = fb && fb->BancoDanificado();
    // The database object passes the engine's text on inside its own message: the engine's
    // words for a damaged file.
    for (const char* sinal : {"I/O error during \"read\" operation", "File size is less than expected",
                              "database file appears corrupt", "wrong page type", "is not a valid database",
                              "internal Firebird consistency check"})
        danificado = danificado || std::string(e.what()).find(sinal) != std::string::npos;
    if (!danificado) return {};
    std::error_code ec;
    const std::string banco = fs::absolute(Config->GetLocalBancoCompleto(), ec).lexically_normal().string();
    const std::string backups = fs::absolute(Config->GetLocalBackup(), ec).lexically_normal().string();
    return "O banco de dados " + banco + " está danificado e não pode ser usado.\r" + e.what() +
           "\r\rNada foi gravado nele. Os backups ficam em " + backups +
           ": restaure o mais recente (menu Sistema, Restaurar Backup) e confira as últimas notas.";
}

void MostraErro(const std::string& titulo, const std::string& texto) {
    if (Kovr)
        Kovr->Erro(titulo, texto);
    else
        Dialogos()->Mensagem("Erro:", titulo, texto, TIconeDialogo::Erro);
}

bool ExtensaoIgual(const fs::path& p, const char* extensao) {
    return platform::EqualsIgnoreCase(p.extension().string(), extensao);
}

// A database file is created without asking only on the first start of a data folder:
// no database, no notes and no backups there. Anywhere else a missing database means that
// "Local Banco" names the wrong file (a damaged or edited Config.ini), and a new empty one
// would take the notes typed next away from the database that holds the others. Returns
// what shows the folder in use (empty on a first start).
std::string SinaisDeUso(const std::string& arquivoBanco) {
    std::error_code ec;
    std::vector<fs::path> pastas{fs::current_path(ec)};
    const fs::path pastaBanco = fs::absolute(arquivoBanco, ec).lexically_normal().parent_path();
    if (!fs::equivalent(pastaBanco, pastas.front(), ec)) pastas.push_back(pastaBanco);
    std::string r;
    bool algumBanco = false;
    for (const auto& pasta : pastas) {
        std::vector<std::string> bancos;
        std::error_code ecArquivo;
        for (fs::directory_iterator i(pasta, ec), fim; !ec && i != fim; i.increment(ec))
            if (ExtensaoIgual(i->path(), ".fdb") && i->is_regular_file(ecArquivo))
                bancos.push_back(i->path().filename().string());
        std::sort(bancos.begin(), bancos.end());
        if (bancos.empty()) continue;
        algumBanco = true;
        r += "Bancos de dados encontrados em " + pasta.string() + ":";
        for (const auto& b : bancos) r += " " + b;
        r += ".\r";
    }
    auto algum = [&](const std::string& pasta, const std::function<bool(const fs::path&)>& conta) {
        std::error_code e, eArquivo;
        for (fs::recursive_directory_iterator i(pasta, fs::directory_options::skip_permission_denied, e), fim;
             !e && i != fim; i.increment(e))
            if (i->is_regular_file(eArquivo) && conta(i->path())) return true;
        return false;
    };
    const std::string backups = Config->GetLocalBackup();
    if (algum(backups, [](const fs::path& p) { return ExtensaoIgual(p, ".fbk"); }))
        r += "Há backups em " + fs::absolute(backups, ec).lexically_normal().string() + ".\r";
    const std::string notas = Config->GetNFLocalArquivos();
    if (!notas.empty() && algum(notas, [](const fs::path&) { return true; }))
        r += "Há arquivos de notas em " + fs::absolute(notas, ec).lexically_normal().string() + ".\r";
    if (r.empty()) return r;
    if (!algumBanco) r = "Nenhum banco de dados (.fdb) foi encontrado em " + pastas.front().string() + ".\r" + r;
    r.pop_back();
    return r;
}

// The background load of the start-up, joined before anything that needs the database
// alone or frees the globals.
struct TSegundoPlano {
    std::mutex m;
    std::thread t;
    // The cancellation of its wait (EncerraSegundoPlano).
    std::mutex mEspera;
    std::condition_variable cvEspera;
    bool cancelada = false;
    // The last start-up's request for the publisher's version, and its client, which cuts it
    // short (EncerraConsultaVersao).
    std::thread versao;
    std::shared_ptr<TKovrApi> apiVersao;
    ~TSegundoPlano() {
        if (apiVersao) apiVersao->Interrompe();
        if (versao.joinable()) versao.join();
        if (t.joinable()) t.join();
    }
};
TSegundoPlano& SegundoPlano() {
    static TSegundoPlano s;
    return s;
}

// Cuts short the version request a start-up left and waits for its thread (about a second).
void EncerraConsultaVersao() {
    std::thread t;
    std::shared_ptr<TKovrApi> api;
    {
        std::lock_guard<std::mutex> l(SegundoPlano().m);
        t = std::move(SegundoPlano().versao);
        api = std::move(SegundoPlano().apiVersao);
    }
    if (api) api->Interrompe();
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

}  // namespace

std::function<void(int)> TInicioThread::EsperaSegundoPlano;

void TInicioThread::AguardaSegundoPlano() {
    std::thread t;
    {
        std::lock_guard<std::mutex> l(SegundoPlano().m);
        t = std::move(SegundoPlano().t);
    }
    if (t.joinable() && t.get_id() != std::this_thread::get_id()) t.join();
}

void TInicioThread::EncerraSegundoPlano() {
    {
        std::lock_guard<std::mutex> l(SegundoPlano().mEspera);
        SegundoPlano().cancelada = true;
    }
    SegundoPlano().cvEspera.notify_all();
    EncerraConsultaVersao();
    AguardaSegundoPlano();
}

bool TInicioThread::EsperaCancelavel(int Milissegundos) {
    auto& s = SegundoPlano();
    std::unique_lock<std::mutex> l(s.mEspera);
    return s.cvEspera.wait_for(l, std::chrono::milliseconds(Milissegundos), [&s] { return s.cancelada; });
}

void AjustaBarra(int Maximo, int Posicao, int& MaximoBarra, int& PosicaoBarra) {
    MaximoBarra = Maximo <= 0 ? 1 : Maximo;
    PosicaoBarra = Posicao < 0 ? 0 : std::min(Posicao, MaximoBarra);
}

TKovrProgressoUI::TKovrProgressoUI(TSincroniza Sincroniza, IJanelaInicio* Janela)
    : sincroniza_(std::move(Sincroniza)), janela_(Janela) {}

void TKovrProgressoUI::Atualiza(int Max, int Pos, const std::string& T, const std::string& D) {
    Maximo = Max;
    Posicao = Pos;
    Titulo = Primeiros100(T);
    Descricao = Primeiros100(D);
    auto mostra = [this] {
        if (janela_) janela_->MostraProgresso(Maximo, Posicao, Titulo, Descricao);
    };
    if (sincroniza_)
        sincroniza_(mostra);
    else
        mostra();
}

// The worker's waits besides the window, under one lock: the answer of the publisher's
// version request (3) and a stop (PedeParada).
struct TInicioThread::TEspera {
    std::mutex m;
    std::condition_variable cv;
    // Set by the request's thread; empty: the service could not be asked.
    std::optional<std::string> versao;
};

TInicioThread::TInicioThread(int M) : Modo(M), espera_(std::make_shared<TEspera>()) {}

TInicioThread::~TInicioThread() { Aguarda(); }

void TInicioThread::PedeParada() {
    {
        std::lock_guard<std::mutex> l(espera_->m);
        parar_ = true;
    }
    espera_->cv.notify_all();
}

void TInicioThread::DefineCarregando(bool Valor) {
    Carregando = Valor;
    Sync([this, Valor] {
        if (Janela) Janela->SetCarregando(Valor);
    });
}

bool TInicioThread::QuandoLivre(const std::function<void()>& f) {
    for (;;) {
        bool feito = false;
        Sync([&] {
            // A stop is asked on the main thread too: seen here before anything is asked.
            if (parar_ || (Janela && !Janela->Livre())) return;
            f();
            feito = true;
        });
        if (feito) return true;
        // Asked again each second.
        std::unique_lock<std::mutex> l(espera_->m);
        if (espera_->cv.wait_for(l, std::chrono::seconds(1), [this] { return parar_.load(); })) return false;
    }
}

void TInicioThread::Start() {
    thread_ = std::thread([this] { Executa(); });
}

void TInicioThread::Aguarda() {
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void TInicioThread::Sync(const std::function<void()>& f) {
    if (Sincroniza)
        Sincroniza(f);
    else
        f();
}

std::shared_ptr<TKovrProgressoUI> TInicioThread::NovoProgresso() {
    return std::make_shared<TKovrProgressoUI>(Sincroniza, Janela);
}

void TInicioThread::Executa() {
    try {
        if (Modo == 1)
            ExecutarBackup();
        else
            ExecutarInicio();
    } catch (const std::exception& e) {
        if (const std::string danificado = MensagemBancoDanificado(e); Modo == 0 && !danificado.empty())
            Erro(29, danificado);
        else if (Modo == 0)
            Erro(22,
                 "A abertura do sistema parou num erro inesperado e o sistema ficou bloqueado.\rFeche e abra o sistema "
                 "de novo; persistindo, avise o suporte.\r\r" +
                     NomeClasse(e) + ": " + e.what());
        else
            Erro(27, "Erro inesperado!\r" + NomeClasse(e) + ": " + e.what());
    }
    terminado_ = true;
    if (OnTerminate) Sync([this] { OnTerminate(*this); });
}

void TInicioThread::Erro(int Codigo, const std::string& Texto) {
    CodigoErro = Codigo;
    Mensagem = Texto;
    Sync([this] { SyncErro(); });
}

void TInicioThread::SyncErro() {
    std::string linha;
    switch (CodigoErro) {
        case 1:
        case 2:
        case 4:
        case 11:
        case 21:
        case 23:
        case 24:
        case 27:
        case 28:
            linha = "410";
            break;
        case 3:
            if (Janela) Janela->SetSair(true);
            linha = "422";
            break;
        case 22:
        case 29:
            linha = "432";
            break;
        default:
            return;  // 19: the update check failed; the start goes on and tries again next time
    }
    MostraErro(platform::CabecalhoErro(kClasse, "SyncErro", linha), "Erro: " + Mensagem);
    if (Janela) Janela->SetUltimoErro(Mensagem);
}

void TInicioThread::ExecutarInicio() {
    AguardaSegundoPlano();
    if (Modo == 2) {
        TKovrDB db;
        db.Progresso = NovoProgresso();
        TKovrApi api;
        api.Progresso = NovoProgresso();
        CarregarTabelasApoio(db, api, true, true);
        return;
    }
    std::error_code ec;
    // A damaged Config.ini was restored from its backup (or completed with defaults): said
    // first, since what it changed may stop the start below.
    if (const std::string aviso = Config->AvisoArquivoConfig(); !aviso.empty()) {
        GravaErrosLog(kClasse, "ExecutarInicio: " + aviso);
        Sync([aviso] {
            if (Kovr) Kovr->Aviso("Arquivo de configuração", aviso);
        });
    }
    // 1. The previous executable left by a self-update.
    const std::string velho = platform::CaminhoExecutavel() + ".old";
    if (fs::exists(velho, ec)) fs::remove(velho, ec);
    // What an exit backup killed half-way left: its stream and its copy of the database go;
    // a verified backup that had not taken its name stays, and the user is told.
    {
        std::vector<std::string> guardados;
        const std::vector<std::string> restos = TKovrDB::LimpaRestosDeBackup(Config->GetLocalBackup(), &guardados);
        std::string incompletos;
        for (const std::string& resto : restos) {
            GravaErrosLog(kClasse, "ExecutarInicio: resto de um backup interrompido removido: " + resto);
            if (resto.find(".fbk.parcial-") != std::string::npos) incompletos += "\r" + resto;
        }
        std::string aviso;
        for (const std::string& g : guardados) {
            GravaErrosLog(kClasse, "ExecutarInicio: backup verificado de um backup interrompido guardado: " + g);
            aviso += "\r" + g;
        }
        if (!aviso.empty())
            aviso = "O último backup foi interrompido antes de receber o seu nome. O backup verificado foi guardado "
                    "em:" + aviso + "\rÉ um backup completo: para restaurá-lo pelo menu, tire do nome do arquivo o "
                    "final \".verificado\".";
        if (!incompletos.empty())
            aviso += std::string(aviso.empty() ? "O último backup foi interrompido e não foi concluído." : "") +
                     "\rO arquivo incompleto que ele deixou foi removido:" + incompletos;
        if (!aviso.empty())
            Sync([aviso] {
                if (Kovr) Kovr->Aviso("Backup interrompido", aviso);
            });
    }

    // 2. First start of the day?
    const double hoje = std::floor(platform::Now());
    const double ultima = std::floor(Config->GetUltimaVerificacaoTabelas());
    PrimeiraVezHoje = hoje > ultima;

    // 3. New version of the program: the publisher is asked on a thread of its own while the
    // engine, the database and the reference tables start (the request waits on the network,
    // and its authorities are read for it). Its answer is taken, and the user asked, once they
    // are ready (13), or, when the start completed, once the window is open (16): a start
    // never waits for it. A start that stops drops it; the request then ends by itself, or is
    // cut short at exit (EncerraSegundoPlano).
    std::shared_ptr<TKovrApi> apiVersao;
    bool versaoNaThread = false;
    if (PrimeiraVezHoje && !parar_) {
        try {
            apiVersao = std::make_shared<TKovrApi>();
            EncerraConsultaVersao();  // one an earlier start of this process left
            std::lock_guard<std::mutex> l(SegundoPlano().m);
            SegundoPlano().versao = std::thread([apiVersao, espera = espera_] {
                std::string publicada;
                try {
                    publicada = apiVersao->ConsultaVersaoPublicada();
                } catch (...) {
                    // Not asked: no version to offer.
                }
                {
                    std::lock_guard<std::mutex> le(espera->m);
                    espera->versao = std::move(publicada);
                }
                espera->cv.notify_all();
            });
            SegundoPlano().apiVersao = apiVersao;
            versaoNaThread = true;
        } catch (const std::system_error&) {
            // No thread for it: asked at 13, on this one.
        } catch (const std::exception& e) {
            apiVersao.reset();
            Erro(19, std::string("Erro ao atualizar o sistema!\r") + e.what());
        }
    }
    // The published version; none when the start was stopped first.
    auto versaoPublicada = [&]() -> std::optional<std::string> {
        if (!versaoNaThread) return apiVersao->ConsultaVersaoPublicada();
        std::unique_lock<std::mutex> l(espera_->m);
        espera_->cv.wait(l, [this] { return espera_->versao || parar_; });
        if (parar_) return std::nullopt;
        return espera_->versao;
    };
    // True when the program is being restarted into its new version.
    auto ofereceAtualizacao = [&]() -> bool {
        // Once the window is open the busy panel covers the download, up to the restart.
        const bool janelaAberta = !Carregando;
        bool painel = false, reinicia = false;
        try {
            const std::optional<std::string> publicada = versaoPublicada();
            if (!publicada) return false;
            TKovrApi& api = *apiVersao;
            api.Progresso = NovoProgresso();
            if (!api.ComparaVersao(*publicada)) return false;
            const bool perguntou = QuandoLivre([&] {
                RespostaAtualizacao =
                    Kovr && Kovr->Confirmacao("Atualização disponível",
                                              "Existe uma versão nova do sistema.\rEle será fechado e reaberto "
                                              "automaticamente ao final.\r\rAtualizar agora?");
                if (RespostaAtualizacao && janelaAberta) {
                    painel = true;
                    DefineCarregando(true);
                }
            });
            if (perguntou && RespostaAtualizacao) {
                if (api.AtualizaSistema()) {
                    Sync([this] {
                        if (Janela) Janela->ReiniciaSistema();
                    });
                    reinicia = true;
                } else if (!api.AvisoVersao.empty()) {
                    const std::string aviso = api.AvisoVersao;
                    Sync([aviso] {
                        if (Kovr) Kovr->Aviso("Atualização disponível", aviso);
                    });
                }
            }
        } catch (const std::exception& e) {
            Erro(19, std::string("Erro ao atualizar o sistema!\r") + e.what());
        }
        if (painel) DefineCarregando(false);
        return reinicia;
    };
    if (parar_) return;

    // 4-12. Everything the start needs from the engine, the database and the publisher;
    // false when the start ends there.
    TKovrDBConfig cfg;
    bool falhouNoInicio = false;  // a download of the start failed: the day's check stays due
    bool semConexaoNoInicio = false;  // the publisher could not be reached: not asked again
    std::set<std::string> conferidosNoInicio;  // files the start found current: not asked again
    TKovrApi::TConexao conexaoDoInicio;  // to the publisher, for the day's check at 15
    auto etapas = [&]() -> bool {
        // 4. The database engine (a failure ends the start through code 22).
        {
            TKovrApi api;
            api.Progresso = NovoProgresso();
            api.VerificaFirebird();
        }
        // 5. The XML library.
        try {
            TKovrApi api;
            api.Progresso = NovoProgresso();
            api.VerificaDLLs();
        } catch (const std::exception& e) {
            Erro(24, std::string("Erro ao verificar/baixar as DLLs!\r") + e.what());
        }
        if (parar_) return false;

        // 6-8. Database file, connection, schema and migrations.
        auto db = std::make_unique<TKovrDB>();
        db->Progresso = NovoProgresso();
        const std::string arquivoBanco = Config->GetLocalBancoCompleto();
        if (!fs::exists(arquivoBanco, ec)) {
            const std::string uso = SinaisDeUso(arquivoBanco);
            if (!uso.empty()) {
                Erro(29, "O banco de dados configurado em \"Local Banco\" não existe: " + Config->GetLocalBanco() + " (" +
                             fs::absolute(arquivoBanco, ec).lexically_normal().string() + ").\r" + uso +
                             "\rNenhum banco novo foi criado. Corrija \"Local Banco\" em " +
                             fs::absolute(ArquivoConfigIni, ec).string() + " ou restaure um backup.");
                return false;
            }
            try {
                db->CriarBanco();
            } catch (const std::exception& e) {
                Erro(2, std::string("Erro ao criar banco de dados firebird!\r") + e.what());
            }
            // The new file is this program's from now on, as an existing one is from the start.
            if (std::string outro; !TravaBancoDeDados(arquivoBanco, outro)) {
                Erro(29, "O banco de dados " + fs::absolute(arquivoBanco, ec).lexically_normal().string() +
                             " já está aberto por outro Kovrinex NFS-e" +
                             (outro.empty() ? std::string() : ", o da pasta de dados " + outro) + ".");
                return false;
            }
        }
        try {
            Titulo = "Kovrinex NFS-e 2027 - Versão: " + VersaoKovr() + " - Firebird: " + db->VersaoFirebird();
            Sync([this] {
                if (Janela) Janela->DefineTitulo(Titulo);
            });
        } catch (const std::exception& e) {
            // A damaged file leaves the window open, for the restore of a backup.
            if (const std::string danificado = MensagemBancoDanificado(e); !danificado.empty())
                Erro(29, "Erro ao conectar ao banco de dados " + fs::absolute(arquivoBanco, ec).string() + "!\r" +
                             danificado);
            else
                Erro(3, "Erro ao conectar ao banco de dados " + fs::absolute(arquivoBanco, ec).string() + "!\r" +
                            e.what());
            return false;
        }
        if (parar_) return false;

        // 9. Company and NFS-e settings from table CONFIG, through the start's connection.
        Config->CarregaConfig(*db);
        if (const std::string aviso = Config->AvisoChaveInstalacao(); !aviso.empty())
            Sync([aviso] {
                if (Kovr) Kovr->Aviso("Chave da instalação", aviso);
            });

        // 10-11. Reference tables and schemas. Of the day's reference files only those of an
        // empty table are asked for here; the others are asked once the window is open (15).
        auto api = std::make_unique<TKovrApi>();
        api->Progresso = NovoProgresso();
        // On the connection the new version's question left, when it has its answer.
        if (apiVersao) api->UsaConexao(apiVersao->LevaConexao());
        CarregarTabelasApoio(*db, *api, PrimeiraVezHoje, false, true);
        if (parar_) return false;
        try {
            const bool ausente = api->FaltaPastaSchemas();
            if (ausente || PrimeiraVezHoje) {
                const bool mudou = api->AtualizaSchemas();
                if (mudou || ausente) api->InstalaSchemas();
            }
            // Without the publisher's package the program's own copy of the national schemas; a
            // copy an earlier version installed is brought up to date.
            TKovrApi::InstalaSchemasPadrao();
        } catch (const std::exception& e) {
            Erro(23, std::string("Erro ao atualizar os schemas da NFS-e!\r") + e.what());
        }
        // The authorities of the service's signatures: the program's own set when the file is
        // missing; the publisher's newer set is asked once the window is open (15).
        try {
            TKovrApi::InstalaAutoridadesPadrao();
        } catch (const std::exception& e) {
            Erro(23, std::string("Erro ao instalar as autoridades confiáveis da NFS-e!\r") + e.what());
        }
        // 12. The day's check is recorded at 15, with the files asked for there.
        falhouNoInicio = api->Falhou;
        semConexaoNoInicio = api->SemConexao;
        conferidosNoInicio = api->Conferidos;
        conexaoDoInicio = api->LevaConexao();
        cfg = db->Configuracao();
        api.reset();
        db.reset();
        return true;
    };
    const bool completo = etapas();
    // 13. A start that ended with an error offers the new version asked of the publisher at 3
    // before it ends (the new version may be what mends it).
    if (!completo) {
        if (apiVersao && !parar_) ofereceAtualizacao();
        return;
    }
    if (ContabilidadesEmSegundoPlano) {
        auto espera = EsperaSegundoPlano;
        {
            std::lock_guard<std::mutex> l(SegundoPlano().mEspera);
            SegundoPlano().cancelada = false;
        }
        std::lock_guard<std::mutex> l(SegundoPlano().m);
        SegundoPlano().t = std::thread([cfg, espera] {
            try {
                TKovrDB db(cfg);
                if (espera)
                    db.Aguarda = espera;
                else
                    db.Aguarda = [](int ms) { EsperaCancelavel(ms); };
                db.CriaContabilidades();
            } catch (const std::exception& e) {
                GravaErrosLog(kClasse, std::string("CarregarTabelasApoio: Erro ao criar contabilidades! ") + e.what());
            }
        });
    }

    // 14.
    DefineCarregando(false);
    // 15. The day's reference files and the authorities' set, asked of the publisher once the
    // window is open: a newer file replaces its table's rows while the user works (each load
    // in one transaction, read as it was until it commits), with no progress on the busy panel,
    // which an exchange of the user's may be showing; the firms' list left to the background is
    // that one's. The daily check counts only when every table's download of the day worked. The date only spares the
    // next start its checks: a write that fails is logged (the checks then run again at the
    // next start).
    if (PrimeiraVezHoje && !parar_) {
        bool falhou = falhouNoInicio;
        try {
            TKovrDB db(cfg);
            TKovrApi api;
            api.SemConexao = semConexaoNoInicio;
            // What the start asked of the publisher a moment ago (an empty table's file) is not
            // asked again.
            api.Conferidos = std::move(conferidosNoInicio);
            api.UsaConexao(std::move(conexaoDoInicio));
            CarregarTabelasApoio(db, api, true, false);
            falhou = falhou || api.Falhou;
            // The publisher's set of the authorities of the service's signatures, asked daily as
            // the tables are, replaces the file in one rename (a check reading it meanwhile
            // reads the old set or the new). A publisher without the file leaves the set in
            // place, and does not hold the day's check back.
            if (!parar_) api.AtualizaAutoridades();
        } catch (const std::exception& e) {
            falhou = true;
            GravaErrosLog(kClasse, std::string("ExecutarInicio: verificação diária das tabelas: ") + e.what());
        }
        if (!falhou && !parar_) {
            try {
                Config->SetUltimaVerificacaoTabelas(platform::Now());
            } catch (const std::exception& e) {
                GravaErrosLog(kClasse,
                              std::string("ExecutarInicio: a data da verificação diária não foi gravada: ") + e.what());
            }
        }
    }
    // 16. The new version, offered in the open window when its answer comes.
    if (apiVersao && !parar_) ofereceAtualizacao();
}

void TInicioThread::CarregarTabelasApoio(TKovrDB& Db, TKovrApi& Api, bool VerificarServidor, bool Forcar,
                                        bool SoVazias) {
    struct Tabela {
        const char* nome;
        bool (TKovrApi::*baixa)();
        bool (TKovrDB::*carrega)();
        int codigo;
        const char* texto;
    } tabelas[] = {
        {"MUNICIPIOS", &TKovrApi::AtualizaMunicipios, &TKovrDB::CriaMunicipios, 4, "Erro ao criar municípos!\r"},
        {"CONTABILIDADES", &TKovrApi::AtualizaContabilidades, &TKovrDB::CriaContabilidades, 21,
         "Erro ao criar contabilidades!\r"},
        {"LISTA_SERVICOS", &TKovrApi::AtualizaServicos, &TKovrDB::CriaListaServicos, 28,
         "Erro ao criar a lista de serviços!\r"},
    };
    std::error_code ec;
    // Which of them are empty, asked together once one is needed (a load changes no other).
    std::optional<std::set<std::string>> vazias;
    auto vazia = [&](const char* nome) {
        if (!vazias) vazias = Db.TabelasVazias({"MUNICIPIOS", "CONTABILIDADES", "LISTA_SERVICOS"});
        return vazias->count(nome) > 0;
    };
    for (const auto& t : tabelas) {
        if (parar_) return;
        // The firms' list the start left to the background is that load's own.
        if (ContabilidadesEmSegundoPlano && t.carrega == &TKovrDB::CriaContabilidades) continue;
        try {
            const bool novo = VerificarServidor && (!SoVazias || vazia(t.nome)) && (Api.*t.baixa)();
            // At start-up an empty firms' list whose file is missing waits for the publisher:
            // that is left to the background (AguardaSegundoPlano).
            if (Modo == 0 && !novo && !Forcar && t.carrega == &TKovrDB::CriaContabilidades &&
                !fs::exists("data/Contabilidade.txt", ec) && vazia(t.nome)) {
                ContabilidadesEmSegundoPlano = true;
                continue;
            }
            if (novo || Forcar || vazia(t.nome)) (Db.*t.carrega)();
        } catch (const std::exception& e) {
            Erro(t.codigo, t.texto + std::string(e.what()));
        }
    }
    if ((VerificarServidor && !SoVazias) || !fs::exists("data/ibpt.csv", ec)) Api.AtualizaIBPT();
}

void TInicioThread::ExecutarBackup() {
    ParadaDeTeste("saida");
    EncerraSegundoPlano();  // the backup's tools need the file alone; the exit waits for no retry
    bool ok = false;
    std::string falha, motivo, log, aviso;
    try {
        std::unique_ptr<TKovrDB> db;
        try {
            db = std::make_unique<TKovrDB>();
            db->Progresso = NovoProgresso();
            ok = db->BackupLocal();
            if (!ok) falha = "O backup não foi concluído.";
        } catch (const std::exception& e) {
            ok = false;
            falha = e.what();
        } catch (...) {
            ok = false;
            falha = "O backup parou num erro inesperado.";
        }
        if (db) {
            motivo = db->MotivoFalhaBackup;
            log = db->LogBackup;
            aviso = db->AvisoBackup;
            // A pendrive or disk not connected: the default folder is offered.
            if (!ok && db->DiscoDeBackupAusente) {
                std::error_code ec;
                const std::string padrao = (fs::current_path(ec) / "bkp").string();
                bool outra = false;
                Sync([&] {
                    outra = Kovr && Kovr->Confirmacao("Backup",
                                                      "O backup falhou: " + motivo +
                                                          ".\r\rFazer o backup agora na pasta padrão " + padrao + "?");
                });
                if (outra) {
                    try {
                        ok = db->BackupExtraLocal(padrao);
                        aviso = db->AvisoBackup;
                    } catch (const std::exception& e) {
                        ok = false;
                        falha = e.what();
                        motivo = db->MotivoFalhaBackup;
                        log = db->LogBackup;
                    }
                }
            }
        }
        PodeFechar = true;
    } catch (const std::exception& e) {
        PodeFechar = true;
        Erro(11, std::string("Erro ao realizar o backup!\r") + e.what());
    } catch (...) {
        PodeFechar = true;
        Erro(11, "Erro ao realizar o backup!\rO backup parou num erro inesperado.");
    }
    if (ok) {
        ResultadoTipo = 0;
        ResultadoMensagem = "Backup realizado com sucesso!";
        if (!aviso.empty()) ResultadoMensagem += "\rAtenção: " + aviso;
    } else if (!motivo.empty()) {
        // The reason first; the log only when it was written.
        ResultadoTipo = 1;
        ResultadoMensagem = "O backup falhou: " + motivo + ".";
        if (!log.empty()) ResultadoMensagem += "\rO relatório do backup está em " + log + ".";
    } else {
        ResultadoTipo = 1;
        ResultadoMensagem = "O backup falhou!\r" + falha;
    }
    Sync([this] {
        if (ResultadoTipo == 0) {
            if (Kovr) Kovr->Sucesso(ResultadoMensagem);
        } else {
            MostraErro(platform::CabecalhoErro(kClasse, "SyncResultadoBackup", "505"), ResultadoMensagem);
        }
    });
}

}  // namespace foundation
