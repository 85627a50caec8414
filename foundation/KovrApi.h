#pragma once
// Client of the publisher's download service: every file there has its SHA-1 published
// beside it; the client compares it with the local copy, downloads only what changed,
// checks what it downloaded and installs it. One object per start-up phase.
#include <atomic>
#include <cstdint>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "foundation/KovrTypes.h"

namespace foundation {

// The service's base address (https, no trailing slash) and the CA file that verifies it
// (empty: the system's trusted roots). By default the address comes from the environment
// variable KOVRINEX_NFSE_URL_DOWNLOAD, else the publisher's address, and the CA file from
// KOVRINEX_NFSE_ARQUIVO_CA (the one of every TLS server), else the system's roots.
void DefineServicoDownload(const std::string& BaseUrl, const std::string& ArquivoCA = {});
std::string UrlServicoDownload();

// A Debian package the program needs, found by any of its files.
struct TPacoteDebian {
    std::string Nome;
    std::vector<std::string> Arquivos;  // absolute paths; '*' in a folder part matches any folder
};
const std::vector<TPacoteDebian>& PacotesFirebird();
const std::vector<TPacoteDebian>& PacotesXml();
// Raises EFscException naming the first missing package (header from Metodo).
void VerificaPacotes(const std::vector<TPacoteDebian>& Pacotes, const std::string& Metodo);

// A folder setting as an absolute folder: trimmed, Padrao when empty, '\\' read as '/',
// without a leading "./", under the working folder unless it starts with '/', always with
// a trailing '/'.
std::string CaminhoAbsoluto(const std::string& Configurado, const std::string& Padrao);
// The schemas folder of a setting: CaminhoAbsoluto with the default "Schemas".
std::string CaminhoSchemas(const std::string& Configurado);
// The data folder's file of the authorities that, with the system's store, the national
// service's signatures chain to (absolute, under the working folder): the program's own set,
// or the newer one the publisher's download service delivered.
inline constexpr const char* kArquivoAutoridadesNFSe = "data/autoridades_nfse.pem";
std::string ArquivoAutoridadesNFSe();

class TKovrApi {
  public:
    TKovrApi();
    ~TKovrApi();

    std::shared_ptr<IKovrProgresso> Progresso;
    std::string ArquivoAtual;
    bool SemConexao = false;
    bool Falhou = false;
    // The routes AtualizaArquivo found the local copy of to be the published one (compared with
    // the publisher's hash, or just downloaded): not asked again by this object, nor by one they
    // are handed to later in the same start.
    std::set<std::string> Conferidos;
    std::string HashPendente;
    // Set by AtualizaSistema when a version exists but is not installed automatically.
    std::string AvisoVersao;
    // The running executable replaced by AtualizaSistema (empty: this process's).
    std::string Executavel;

    // The connection to the publisher an object's last answered request left open, taken out of
    // it for the next object of the same start (UsaConexao): the start's objects, one after the
    // other, then make one TLS handshake and not one each. Closed with the value when no object
    // takes it.
    class TConexao {
      private:
        friend class TKovrApi;
        struct TFecha {
            void operator()(void* h) const;  // curl_easy_cleanup
        };
        std::unique_ptr<void, TFecha> h_;
        std::string ca_;  // the authorities its server was checked under
    };
    TConexao LevaConexao();
    // The next requests go over `c` when it was made under this object's authorities and the
    // object keeps no connection of its own; `c` is closed otherwise.
    void UsaConexao(TConexao c);

    bool API_GET(const std::string& Rota, nlohmann::json& Json);
    std::string API_HASH(const std::string& Rota);
    bool API_DOWNLOAD(const std::string& Rota, const std::string& Destino, const std::string& HashEsperado,
                      bool Descompactar);
    bool AtualizaArquivo(const std::string& Rota, const std::string& ArquivoLocal);
    bool AtualizaMunicipios();
    bool AtualizaContabilidades();
    bool AtualizaServicos();
    bool AtualizaIBPT();
    bool AtualizaSchemas();
    bool FaltaPastaSchemas();
    void InstalaSchemas();
    // The service's official national schemas shipped with the program, written into the NFS-e
    // schemas folder: the set of production into ".../NFSe/PadraoNacional/1.01/Producao/", that
    // of restricted production (the NT 009 layout) into ".../Homologacao/". Done when the
    // "PadraoNacional" folder is missing, and when it holds only files that an earlier version
    // of the program installed itself and differs from the current sets (a folder the
    // publisher's package filled is left as it is); true when it wrote them.
    static bool InstalaSchemasPadrao();
    // The publisher's set of the authorities of the service's signatures, into
    // kArquivoAutoridadesNFSe when it differs from the local copy; true when it changed.
    bool AtualizaAutoridades();
    // The program's own set of those authorities (resources/confianca/), written into
    // kArquivoAutoridadesNFSe when the file is missing, or when it holds a set an earlier
    // version of the program installed and differs from the current one (a set the publisher
    // delivered is left as it is); true when it wrote it. A file that cannot be written raises.
    static bool InstalaAutoridadesPadrao();
    // Whether the publisher has a version of the program other than the one installed (its
    // hash kept in HashPendente). ExisteAtualizacao asks and compares in one go; the asking
    // alone, ConsultaVersaoPublicada, reads nothing but this object (it may run on a thread of
    // its own) and answers the published hash, empty when the service could not be asked
    // (Falhou set); ComparaVersao then compares it with the installed one.
    bool ExisteAtualizacao();
    std::string ConsultaVersaoPublicada();
    // Cuts short, from another thread, the exchange this object runs and any it starts later:
    // it ends within about a second as one that could not reach the service.
    void Interrompe() { interrompido_ = true; }
    bool ComparaVersao(const std::string& Publicada);
    bool AtualizaSistema();
    // Here the engine and the XML library come from Debian packages: these check them.
    bool VerificaFirebird();
    void VerificaDLLs();

    void ProgressoDownload(std::int64_t Total, std::int64_t Recebidos);
    // "1,5 MB de 2,0 MB" (one decimal) from 1 MiB on, else "250 KB de 500 KB": decimal comma
    // whatever the locale.
    static std::string TextoTamanho(std::int64_t Total, std::int64_t Recebidos);

  private:
    void Reporta(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao);
    void LimpaAtualizacao();
    std::string base_;
    std::string ca_;
    std::atomic<bool> interrompido_{false};
    // The libcurl handle of the object's last answered request, with its connection to the
    // service kept open for the next one.
    std::atomic<void*> conexao_{nullptr};
};

}  // namespace foundation
