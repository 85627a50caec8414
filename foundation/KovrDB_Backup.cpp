// Backup with verification and restore through the Firebird tools (gfix, gbak). The
// program holds no attachment while a tool runs: the embedded engine gives a file to one
// process at a time. No password goes on a tool's command line (the embedded engine does
// not check it).
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/KovrDB.h"
#include "foundation/KovrDB_Interno.h"
#include "platform/AppFolder.h"
#include "platform/DateTime.h"
#include "platform/Format.h"
#include "platform/Process.h"
#include "platform/Text.h"

namespace fs = std::filesystem;

namespace foundation {

using kovrdb::Falha;

namespace {

const std::string kSeparador = "----------------------------------------------";
const std::string kTitulo = "Realizando Backup Local...";
constexpr std::uint64_t kEspacoMinimo = 524288000ULL;  // 500 MB
constexpr int kTentativas = 3;
constexpr std::uintmax_t kTamanhoMinimo = 512;
constexpr int kManter = 7;

class TFerramentasFirebird : public IKovrFerramentas {
  public:
    TResultadoFerramenta Executa(const std::string& Ferramenta, const std::vector<std::string>& Argumentos) override {
        TResultadoFerramenta r;
        PreparaAmbienteFirebird();
        // The tool opens the file in its own process: our idle attachment must not hold it.
        TKovrSemRetencao semRetencao;
        platform::ProcessRequest req;
        // The program's own folder first, then the system's tools.
        std::string local;
        try {
            local = platform::PastaExecutavel() + "/" + Ferramenta;
        } catch (...) {
        }
        std::error_code ec;
        if (!local.empty() && fs::is_regular_file(local, ec) && ::access(local.c_str(), X_OK) == 0)
            req.programa = local;
        else if (fs::exists("/usr/bin/" + Ferramenta, ec))
            req.programa = "/usr/bin/" + Ferramenta;
        else
            req.programa = Ferramenta;
        req.argumentos = Argumentos;
        try {
            platform::ProcessResult p = platform::RunProcess(req);
            r.Executou = p.codigoSaida == 0 && !p.tempoEsgotado;
            r.Saida = p.saida;
        } catch (const std::exception& e) {
            r.Executou = false;
            r.Saida = e.what();
        }
        return r;
    }
};

bool Vazia(const std::string& s) { return platform::Trim(s).empty(); }

std::string Milhar(std::uintmax_t n) { return platform::FormatInteger(static_cast<long long>(n), '.'); }

}  // namespace

std::shared_ptr<IKovrFerramentas> CriaFerramentasFirebird() { return std::make_shared<TFerramentasFirebird>(); }

bool TKovrDB::BackupLocal() { return BackupExtraLocal(cfg_.LocalBackup); }

bool TKovrDB::BackupExtraLocal(const std::string& Pasta) {
    std::vector<std::string> log;
    int passo = 0;
    auto progresso = [&](const std::string& detalhe) { Notifica(10, ++passo, kTitulo, detalhe); };
    auto salvaLog = [&]() {
        std::ofstream f("Backup.log", std::ios::binary | std::ios::trunc);
        if (!f) throw platform::EFscException("Não foi possível gravar Backup.log");
        for (auto& l : log) f << l << "\n";
        f.flush();
        if (!f) throw platform::EFscException("Não foi possível gravar Backup.log");
    };
    auto salvaLogSilencioso = [&]() {
        try {
            salvaLog();
        } catch (...) {
        }
    };
    auto agora = [] { return platform::FormatDateTime("dd/mm/yyyy hh:nn:ss", platform::Now()); };
    auto espera = [&](int ms) {
        if (Aguarda)
            Aguarda(ms);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    auto ferramenta = [&](const std::string& nome, const std::vector<std::string>& args) {
        if (!Ferramentas) Ferramentas = CriaFerramentasFirebird();
        return Ferramentas->Executa(nome, args);
    };

    // 1
    progresso("Iniciando...");
    log.push_back("=== BACKUP INICIADO: " + agora() + " ===");
    log.push_back(kSeparador);
    Backup_OK = false;

    // 2: the password was turned to plain text when this object was created; the tools
    // do not receive it (the embedded engine does not check it).
    progresso("Obtendo senha...");
    const std::string usuario = cfg_.UsuarioBanco.empty() ? "SYSDBA" : cfg_.UsuarioBanco;

    // 3
    progresso("Determinando Destino...");
    {
        std::error_code ec;
        fs::create_directories(Pasta, ec);
        if (!fs::is_directory(Pasta, ec)) {
            log.push_back("[ERRO CRÍTICO] Não foi possível criar o diretório: " + Pasta);
            salvaLogSilencioso();
            throw Falha("BackupExtraLocal", 936, "Não foi possível criar o diretório de backup: " + Pasta, {});
        }
    }

    // 4
    progresso("Verificando espaço em disco...");
    {
        std::optional<std::uint64_t> livre;
        std::string erroEspaco;
        try {
            if (EspacoLivre) {
                livre = EspacoLivre(Pasta);
                if (!livre) erroEspaco = "espaço livre indisponível";
            } else {
                livre = fs::space(Pasta).available;
            }
        } catch (const std::exception& e) {
            erroEspaco = e.what();
            livre.reset();
        }
        if (livre) {
            std::uint64_t mb = *livre / 1048576ULL;
            if (*livre < kEspacoMinimo) {
                log.push_back("[ERRO CRÍTICO] Espaço em disco insuficiente!");
                log.push_back("Disponível: " + std::to_string(mb) + " MB");
                log.push_back("Necessário: 500 MB (mínimo)");
                salvaLogSilencioso();
                throw Falha("BackupExtraLocal", 955, "Espaço em disco insuficiente para o backup", {});
            }
            log.push_back("[OK] Espaço em disco: " + std::to_string(mb) + " MB disponíveis");
        } else {
            log.push_back("[AVISO] Não foi possível verificar espaço em disco: " + erroEspaco);
        }
    }

    // 5
    progresso("Escrevendo em disco...");
    const std::string carimbo = platform::FormatDateTime("yyyy.mm.dd_hh.nn.ss", platform::Now());
    std::string pastaComBarra = Pasta;
    if (!pastaComBarra.empty() && pastaComBarra.back() != '/') pastaComBarra += '/';
    const std::string arquivo = pastaComBarra + carimbo + ".fbk";
    std::string temp = PastaTemporaria;
    if (temp.empty()) {
        std::error_code ec;
        temp = fs::temp_directory_path(ec).string();
        if (temp.empty()) temp = "/tmp";
    }
    // The process id keeps two programs (two data folders) that back up in the same second
    // apart in the shared temporary folder.
    const std::string bancoTeste =
        (fs::path(temp) / ("backup_teste_" + carimbo + "_" + std::to_string(::getpid()) + ".fdb")).string();
    const std::string banco = cfg_.LocalBancoCompleto;
    log.push_back("[INFO] Banco de origem: " + cfg_.LocalBanco);
    log.push_back("[INFO] Arquivo de destino: " + arquivo);
    log.push_back(kSeparador);

    // 6
    try {
        if (conexao_->Connected()) {
            Desconecta();
            log.push_back("[OK] Desconectado do banco");
        } else {
            log.push_back("[INFO] Já estava desconectado");
        }
    } catch (const std::exception& e) {
        log.push_back(std::string("[AVISO] Erro ao desconectar: ") + e.what());
    }
    log.push_back(kSeparador);

    // 7
    {
        auto r = ferramenta("gfix", {"-rollback", "all", banco, "-user", usuario});
        if (!r.Executou)
            log.push_back("[AVISO] gfix -rollback não executou: " + r.Saida);
        else if (Vazia(r.Saida))
            log.push_back("[OK] Transações em limbo: nenhuma encontrada");
        else
            log.push_back("[INFO] Transações em limbo: " + r.Saida);
    }
    // 8
    {
        auto r = ferramenta("gfix", {"-mend", banco, "-user", usuario});
        if (!r.Executou)
            log.push_back("[AVISO] gfix -mend não executou: " + r.Saida);
        else if (Vazia(r.Saida))
            log.push_back("[OK] Mend: sem problemas encontrados");
        else
            log.push_back("[INFO] Mend: " + r.Saida);
    }
    log.push_back(kSeparador);

    // 9
    bool gerado = false;
    for (int n = 1; n <= kTentativas && !gerado; ++n) {
        progresso("Gerando... (Tentativa " + std::to_string(n) + ")");
        log.push_back("[TENTATIVA " + std::to_string(n) + "/" + std::to_string(kTentativas) + "] Executando gbak...");
        auto r = ferramenta("gbak", {"-b", "-v", "-z", "-l", "-g", "-t", banco, arquivo, "-user", usuario});
        if (r.Executou && !Vazia(r.Saida)) {
            log.push_back(r.Saida);
            std::error_code ec;
            if (fs::exists(arquivo, ec)) {
                std::uintmax_t tamanho = fs::file_size(arquivo, ec);
                if (!ec && tamanho >= kTamanhoMinimo) {
                    log.push_back("[OK] Arquivo criado: " + arquivo);
                    log.push_back("[OK] Tamanho: " + Milhar(tamanho) + " bytes");
                    gerado = true;
                } else {
                    log.push_back("[ERRO] Arquivo muito pequeno: " + std::to_string(ec ? 0 : tamanho) + " bytes");
                    log.push_back("       Mínimo esperado: " + std::to_string(kTamanhoMinimo) + " bytes");
                    fs::remove(arquivo, ec);
                }
            } else {
                log.push_back("[ERRO] Arquivo .fbk NÃO foi criado em: " + arquivo);
            }
        } else if (r.Executou) {
            log.push_back("[ERRO] gbak não retornou nenhuma saída (possível falha silenciosa)");
        } else {
            log.push_back("[ERRO] gbak não executou. Retorno: " + r.Saida);
        }
        if (!gerado && n < kTentativas) {
            log.push_back("[INFO] Aguardando 5 segundos antes da próxima tentativa...");
            espera(5000);
        }
    }

    // 10, 11
    progresso("Verificando integridade do backup...");
    log.push_back(kSeparador);
    bool verificado = false;
    if (gerado) {
        log.push_back("[INFO] Verificando integridade do backup (restore-teste)...");
        std::error_code ec;
        fs::remove(bancoTeste, ec);
        auto r = ferramenta("gbak", {"-c", "-v", arquivo, bancoTeste, "-user", usuario});
        std::uintmax_t tamanhoTeste = fs::exists(bancoTeste, ec) ? fs::file_size(bancoTeste, ec) : 0;
        if (ec) tamanhoTeste = 0;
        if (r.Executou && tamanhoTeste > kTamanhoMinimo) {
            log.push_back("[OK] Verificação de integridade: BACKUP ÍNTEGRO!");
            log.push_back("[OK] Banco temporário criado com " + Milhar(tamanhoTeste) + " bytes");
            verificado = true;
        } else if (r.Executou) {
            log.push_back("[ERRO] Restore-teste falhou! O backup pode estar corrompido!");
            log.push_back("Retorno: " + r.Saida);
        } else {
            log.push_back("[ERRO] gbak restore-teste não executou: " + r.Saida);
        }
        progresso("Apagando arquivo Temporário...");
        if (fs::exists(bancoTeste, ec)) {
            if (fs::remove(bancoTeste, ec) && !ec)
                log.push_back("[OK] Banco temporário de teste removido");
            else
                log.push_back("[AVISO] Não foi possível remover o banco temporário: " + bancoTeste);
        }
    } else {
        log.push_back("[ERRO] Backup falhou após " + std::to_string(kTentativas) +
                      " tentativas! Verificação de integridade ignorada.");
    }

    // 12
    log.push_back(kSeparador);
    progresso("Liberando banco para novas conexões...");
    {
        auto r = ferramenta("gfix", {"-online", "-user", usuario, banco});
        if (!r.Executou)
            log.push_back("[AVISO] gfix -online não executou: " + r.Saida);
        else if (Vazia(r.Saida))
            log.push_back("[OK] Banco liberado para conexões");
        else
            log.push_back("[INFO] Liberar conexões: " + r.Saida);
    }
    log.push_back(kSeparador);

    // 13
    try {
        RemoveBackupsAntigos(Pasta, kManter, log);
    } catch (const std::exception& e) {
        log.push_back(std::string("[AVISO] Erro na rotação de backups: ") + e.what());
    }
    log.push_back(kSeparador);

    // 14
    if (verificado) {
        progresso("Backup Local concluído com sucesso!");
        Backup_OK = true;
        log.push_back("[SUCESSO] Backup concluído e verificado com sucesso!");
        log.push_back("[INFO] Arquivo: " + arquivo);
        BackupAtual = arquivo;
    } else {
        Backup_OK = false;
        log.push_back("[FALHA] O backup NÃO foi concluído com sucesso!");
        log.push_back("[AÇÃO] Informe o suporte IMEDIATAMENTE!");
        salvaLogSilencioso();
        throw Falha("BackupExtraLocal", 1192, "O backup falhou, verifique o log em \"./Backup.log\".", {});
    }

    // 15
    log.push_back("=== BACKUP FINALIZADO: " + agora() + " ===");
    try {
        salvaLog();
    } catch (const std::exception& e) {
        throw Falha("BackupExtraLocal", 1203, "Não foi possível salvar o log de backup!", e.what());
    }
    return true;
}

void TKovrDB::RemoveBackupsAntigos(const std::string& Pasta, int Manter, std::vector<std::string>& Log) {
    std::vector<std::string> nomes;
    for (const auto& e : fs::directory_iterator(Pasta)) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        std::string nome = e.path().filename().string();
        if (nome.size() >= 4 && platform::AsciiLower(nome.substr(nome.size() - 4)) == ".fbk") nomes.push_back(nome);
    }
    std::sort(nomes.begin(), nomes.end());
    Log.push_back("[INFO] Backups encontrados na pasta: " + std::to_string(nomes.size()));
    Log.push_back("[INFO] Máximo a manter: " + std::to_string(Manter));
    int removidos = 0;
    std::size_t i = 0;
    while (nomes.size() - i > static_cast<std::size_t>(std::max(Manter, 0))) {
        const std::string& nome = nomes[i];
        try {
            std::error_code ec;
            if (fs::remove(fs::path(Pasta) / nome, ec) && !ec) {
                Log.push_back("[OK] Backup antigo removido: " + nome);
                ++removidos;
            } else {
                Log.push_back("[AVISO] Não foi possível remover: " + nome);
            }
        } catch (const std::exception& e) {
            Log.push_back("[AVISO] Erro ao remover " + nome + ": " + e.what());
        }
        ++i;
    }
    if (removidos > 0)
        Log.push_back("[INFO] Total de backups antigos removidos: " + std::to_string(removidos));
    else
        Log.push_back("[OK] Nenhum backup antigo para remover");
}

std::string TKovrDB::Restaura(const std::string& Backup, const std::string& NovoBanco) {
    try {
        Desconecta();
    } catch (const std::exception& e) {
        throw Falha("Restaura", 1232, "Erro ao desconectar", e.what());
    }
    if (!Ferramentas) Ferramentas = CriaFerramentasFirebird();
    const std::string usuario = cfg_.UsuarioBanco.empty() ? "SYSDBA" : cfg_.UsuarioBanco;
    TResultadoFerramenta r = Ferramentas->Executa("gbak", {"-c", "-z", "-v", Backup, NovoBanco, "-user", usuario});
    if (!r.Executou) throw Falha("Restaura", 1256, "Erro ao realizar restore", r.Saida);
    std::string saida = r.Saida;
    if (Vazia(saida))
        throw Falha("Restaura", 1263, "Erro ao efetuar o restore, informe o suporte imediatamente!",
                    "O Restore não retornou nada!");
    // The output is judged line by line with the two file names taken out, so that a
    // folder called "erros" does not fail a good restore.
    bool erro = false, terminou = false;
    for (const std::string& linha : platform::SplitLines(saida)) {
        std::string l = linha;
        for (const std::string& caminho : {Backup, NovoBanco})
            if (!caminho.empty()) l = platform::ReplaceAll(l, caminho, " ");
        std::string u = platform::AsciiUpper(l);
        if (u.find("ERRO") != std::string::npos) erro = true;
        if (u.find("FINISHING") != std::string::npos) terminou = true;
    }
    if (erro) throw Falha("Restaura", 1263, "Erro ao efetuar o restore, informe o suporte imediatamente!", saida);
    if (!terminou)
        throw Falha("Restaura", 1278, "Seu restore pode ter falhado, informe ao suporte o mais rápido possível!",
                    saida);
    Backup_OK = true;
    return saida;
}

}  // namespace foundation
