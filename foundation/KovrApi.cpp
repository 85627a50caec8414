/*
 * Downloads data files, schemas, the authorities file and new program versions from an HTTPS
 * service and puts them in place on disk. Requests run through Get on a curl handle kept in the
 * object; API_HASH obtains a published hash through API_GET, and API_DOWNLOAD checks the file
 * against it. AtualizaArquivo builds its compare, download and rename cycle on these, while
 * AtualizaSistema replaces the executable once ComparaVersao has set HashPendente. SemConexao and
 * Falhou carry failures from one call to later ones. Schemas and authorities can also be installed
 * from the program's own resources.
 */
#include "foundation/KovrApi.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <set>
#include <nlohmann/json.hpp>
#include <string_view>
#include <utility>
#include <vector>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/Codec.h"
#include "platform/ConexaoCurl.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Resources.h"

namespace fs = std::filesystem;

namespace foundation {

namespace {

const char* const kClasse = "TKovrApi";
const char* const kPadraoUrl = "https://download.kovrinex.com.br";

// Guards urlDefinida and caDefinido, which DefineServicoDownload writes and both
// UrlServicoDownload and the TKovrApi constructor read.
std::mutex mutexServico;
std::string urlDefinida;
std::string caDefinido;

// A failure to reach the service (connection, name, time-out, TLS verification).
class ESemConexao : public platform::EFscException {
  public:
    using platform::EFscException::EFscException;
};

std::string Cabecalho(const char* metodo, const char* linha) { return platform::CabecalhoErro(kClasse, metodo, linha); }

// The text after the last slash: "/api/v1/download/ibpt.csv" gives "ibpt.csv". The hash routes and
// the progress texts are built from this name.
std::string NomeDaRota(const std::string& rota) {
    const auto p = rota.rfind('/');
    return p == std::string::npos ? rota : rota.substr(p + 1);
}

std::string Trim(const std::string& s) {
    const auto i = s.find_first_not_of(" \t\r\n");
    if (i == std::string::npos) return {};
    return s.substr(i, s.find_last_not_of(" \t\r\n") - i + 1);
}

// Where Get puts the body: the string when memoria is set, otherwise the open file, so one of the
// two must be set. falhaEscrita lets Get tell a failed disk write from a failure of the
// connection.
struct TEscrita {
    std::string* memoria = nullptr;
    std::FILE* arquivo = nullptr;
    bool falhaEscrita = false;
};

// One GET of url into memory or a file; it stops when `interrompido` turns true. Raises
// ESemConexao when the service cannot be reached, its certificate does not verify or the GET
// was cut short; returns the status otherwise. It runs on the handle `guardado` an earlier GET
// of the same object left (none: a new one), so that the object's requests go over the
// connection kept open to the service, with no new TLS handshake; it leaves the handle there
// again when the GET got an answer, and drops it with its connections when it did not. Two
// GETs of one object at once each run on a handle of their own.
long Get(const std::string& url, const std::string& ca, bool json, TEscrita& escrita,
         const std::atomic<bool>& interrompido, TKovrApi* progresso, std::atomic<void*>& guardado) {
    if (url.rfind("https://", 0) != 0)
        throw platform::EFscException("O endereço do serviço de download não é HTTPS: " + url);
    platform::TPoliticaConexao p;
    p.MaximoRedirecionamentos = 10;
    p.ArquivoCA = ca;
    p.TimeoutConexaoMs = 15000;
    // No data for 60 s ends the transfer.
    p.SemDadosSegundos = 60;
    // The exchange takes the kept handle and leaves null in one atomic step, so a second GET
    // running meanwhile finds null and gets a handle of its own.
    platform::TConexaoCurl c(static_cast<CURL*>(guardado.exchange(nullptr)), p,
                             "Não foi possível iniciar o cliente HTTP.");
    curl_easy_setopt(c.Handle(), CURLOPT_URL, url.c_str());
    if (json) c.DefineCabecalhos({"Accept: application/json"});
    // Returning false ends the transfer. A short fwrite, as on a full disk, sets falhaEscrita
    // first so that the error raised below names the cause.
    c.Destino = [&escrita](const char* dados, std::size_t total) {
        if (escrita.memoria) {
            escrita.memoria->append(dados, total);
            return true;
        }
        if (std::fwrite(dados, 1, total, escrita.arquivo) != total) {
            escrita.falhaEscrita = true;
            return false;
        }
        return true;
    };
    // libcurl calls it about once a second also while nothing arrives.
    c.Progresso = [progresso, &interrompido](curl_off_t total, curl_off_t recebidos) {
        // Only file downloads pass a progresso object; JSON requests pass null. The return value
        // is what makes interrompido stop a transfer in progress.
        if (progresso) progresso->ProgressoDownload(total, recebidos);
        return !interrompido;
    };
    const CURLcode rc = c.Executa();
    if (rc == CURLE_OK) {
        // The status is read while c still holds the handle, before Solta gives it up.
        const long status = c.Status();
        CURL* h = c.Solta();
        void* vazio = nullptr;
        // The handle is kept only if the slot is still empty. When another GET has put its own
        // there in the meantime, this one is closed, as nobody else would free it.
        if (!guardado.compare_exchange_strong(vazio, h)) curl_easy_cleanup(h);
        return status;
    }
    const std::string texto = c.TextoErro(rc);
    // A failed disk write raises the plain exception rather than ESemConexao, so the callers do
    // not set SemConexao and later requests are still tried.
    if (rc == CURLE_WRITE_ERROR && escrita.falhaEscrita)
        throw platform::EFscException("Não foi possível gravar o arquivo baixado: " + texto);
    // Every other curl error ends up here, including a transfer stopped through interrompido, so
    // an interruption also counts as having no connection.
    throw ESemConexao("Sem conexão com o servidor: " + texto);
}

// Goes through Kovr when that object exists and straight to the dialogs otherwise, so a warning
// can be shown without it.
void Avisa(const std::string& titulo, const std::string& texto) {
    if (Kovr)
        Kovr->Aviso(titulo, texto);
    else
        Dialogos()->Mensagem("Aviso:", titulo, texto, TIconeDialogo::Aviso);
}

bool ExisteCaminho(const std::string& padrao) {
    // '*' stands for any one folder.
    const auto p = padrao.find('*');
    if (p == std::string::npos) {
        std::error_code ec;
        return fs::exists(padrao, ec);
    }
    const std::string pai = padrao.substr(0, padrao.rfind('/', p) + 1);
    const auto fimParte = padrao.find('/', p);
    const std::string resto = fimParte == std::string::npos ? std::string() : padrao.substr(fimParte);
    std::error_code ec;
    // A parent that is missing or cannot be read sets ec, ends the loop and counts as no match.
    for (fs::directory_iterator it(pai, ec), fim; !ec && it != fim; it.increment(ec))
        if (ExisteCaminho(it->path().string() + resto)) return true;
    return false;
}

// Deletes without reporting failure: the callers use it for cleaning up, where the file may not
// exist at all.
void Remove(const std::string& arquivo) {
    std::error_code ec;
    fs::remove(arquivo, ec);
}

}  // namespace

void DefineServicoDownload(const std::string& BaseUrl, const std::string& ArquivoCA) {
    std::lock_guard<std::mutex> l(mutexServico);
    urlDefinida = BaseUrl;
    while (!urlDefinida.empty() && urlDefinida.back() == '/') urlDefinida.pop_back();
    caDefinido = ArquivoCA;
}

// The order is the address set by DefineServicoDownload, then a non-empty environment variable,
// then the default. It takes mutexServico itself, so it must not be called with that mutex held.
std::string UrlServicoDownload() {
    std::lock_guard<std::mutex> l(mutexServico);
    if (!urlDefinida.empty()) return urlDefinida;
    const char* env = std::getenv("KOVRINEX_NFSE_URL_DOWNLOAD");
    std::string url = env && *env ? env : kPadraoUrl;
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A package counts as installed when any one of its files is found, so the paths listed for it are
// alternatives. The '*' covers the folder named after the machine's architecture.
const std::vector<TPacoteDebian>& PacotesFirebird() {
    static const std::vector<TPacoteDebian> p = {
        {"firebird3.0-server-core",
         {"/usr/lib/*/firebird/3.0/plugins/libEngine12.so", "/usr/lib/firebird/3.0/plugins/libEngine12.so"}},
        {"libfbclient2", {"/usr/lib/*/libfbclient.so.2", "/usr/lib/libfbclient.so.2"}},
        {"firebird3.0-utils", {"/usr/bin/gbak"}},
    };
    return p;
}

const std::vector<TPacoteDebian>& PacotesXml() {
    static const std::vector<TPacoteDebian> p = {
        {"libxml2", {"/usr/lib/*/libxml2.so.2", "/usr/lib/libxml2.so.2"}},
        {"libxmlsec1-openssl", {"/usr/lib/*/libxmlsec1-openssl.so.1", "/usr/lib/libxmlsec1-openssl.so.1"}},
    };
    return p;
}

// Stops at the first package with none of its files present and raises an error that names it and
// the command to install it. Returning normally means that all were found.
void VerificaPacotes(const std::vector<TPacoteDebian>& Pacotes, const std::string& Metodo) {
    for (const auto& pacote : Pacotes) {
        bool achou = false;
        for (const auto& a : pacote.Arquivos)
            if (ExisteCaminho(a)) {
                achou = true;
                break;
            }
        if (!achou)
            throw platform::EFscException(platform::JuntaLinhas({platform::CabecalhoErro(kClasse, Metodo, "0"),
                                                                 "Pacote do sistema ausente: " + pacote.Nome + "!",
                                                                 "Instale-o com: apt-get install " + pacote.Nome}));
    }
}

std::string CaminhoSchemas(const std::string& Configurado) { return CaminhoAbsoluto(Configurado, "Schemas"); }

// The path is absolute because the current folder is put in front, so it holds only as long as the
// process does not change folders.
std::string ArquivoAutoridadesNFSe() {
    std::error_code ec;
    return (fs::current_path(ec) / kArquivoAutoridadesNFSe).string();
}

// Turns a configured folder into an absolute one that ends in a slash, which callers rely on when
// they append a subfolder. With the current folder "/opt/app", ".\Schemas" becomes "./Schemas",
// then "Schemas", then "/opt/app/Schemas/". A blank setting takes Padrao instead.
std::string CaminhoAbsoluto(const std::string& Configurado, const std::string& Padrao) {
    std::string s = Trim(Configurado);
    if (s.empty()) s = Padrao;
    for (auto& ch : s)
        if (ch == '\\') ch = '/';
    if (s.rfind("./", 0) == 0) s = s.substr(2);
    if (s.empty() || s[0] != '/') s = fs::current_path().string() + "/" + s;
    if (s.back() != '/') s += '/';
    return s;
}

// The address and the authorities file are copied here, so a later DefineServicoDownload affects
// only objects created after it. UrlServicoDownload runs before the lock is taken because it locks
// the same non-recursive mutex.
TKovrApi::TKovrApi() {
    base_ = UrlServicoDownload();
    std::lock_guard<std::mutex> l(mutexServico);
    ca_ = caDefinido;
    // The authorities file of every TLS server, when the environment names one.
    if (ca_.empty())
        if (const char* env = std::getenv("KOVRINEX_NFSE_ARQUIVO_CA"); env && *env) ca_ = env;
}

// Closes the handle left by the last successful GET, and with it the connection it kept open.
TKovrApi::~TKovrApi() {
    if (void* h = conexao_.exchange(nullptr)) curl_easy_cleanup(static_cast<CURL*>(h));
}

void TKovrApi::TConexao::TFecha::operator()(void* h) const { curl_easy_cleanup(static_cast<CURL*>(h)); }

// Moves the kept handle out of this object so that another can go on with its connection. The CA
// file travels with it for UsaConexao to compare, and the next GET here starts a new handle.
TKovrApi::TConexao TKovrApi::LevaConexao() {
    TConexao c;
    c.h_.reset(conexao_.exchange(nullptr));
    c.ca_ = ca_;
    return c;
}

// Takes over a handle from another object, unless its CA file differs: that connection was
// verified against other authorities.
void TKovrApi::UsaConexao(TConexao c) {
    if (!c.h_ || c.ca_ != ca_) return;
    void* vazio = nullptr;
    // Ownership is given up only after the handle is stored. If this object already has one, c
    // still owns the offered handle and closes it on return.
    if (conexao_.compare_exchange_strong(vazio, c.h_.get())) c.h_.release();
}

void TKovrApi::Reporta(int Maximo, int Posicao, const std::string& Titulo, const std::string& Descricao) {
    if (Progresso) Progresso->Atualiza(Maximo, Posicao, Titulo, Descricao);
}

// Returns true with Json filled in, or raises; it has no false result. On failure Json is set to
// null, so the caller is not left with an earlier value.
bool TKovrApi::API_GET(const std::string& Rota, nlohmann::json& Json) {
    try {
        if (Rota.empty()) throw platform::EFscException("ARota não pode ser vazia.");
        std::string corpo;
        TEscrita e;
        e.memoria = &corpo;
        const long status = Get(base_ + Rota, ca_, true, e, interrompido_, nullptr, conexao_);
        if (status != 200 && status != 206) {
            // Only the status passes through the fixed buffer. The route and the body, whose
            // lengths are not bounded, are appended as strings.
            char buf[128];
            std::snprintf(buf, sizeof buf, "Servidor retornou HTTP %ld. Verifique a rota: ", status);
            throw platform::EFscException(std::string(buf) + Rota + "\r\nResposta: " + corpo);
        }
        if (Trim(corpo).empty()) {
            char buf[128];
            std::snprintf(buf, sizeof buf,
                          "Servidor retornou HTTP %ld, mas o corpo da resposta está vazio. Rota: ", status);
            throw platform::EFscException(std::string(buf) + Rota);
        }
        try {
            Json = nlohmann::json::parse(corpo);
        } catch (const nlohmann::json::exception& ex) {
            throw platform::EFscException(
                platform::JuntaLinhas({Cabecalho("API_GET", "290"), "Resposta recebida, mas não é um JSON válido.",
                                       "Rota: " + Rota, "Conteúdo: " + corpo, std::string("Erro: ") + ex.what()}));
        }
        return true;
    } catch (const std::exception& ex) {
        // The error is raised again below as a plain EFscException, which loses its type, so the
        // lack of connection has to be recorded in SemConexao first.
        if (dynamic_cast<const ESemConexao*>(&ex)) SemConexao = true;
        Json = nullptr;
        throw platform::EFscException(platform::MensagemErro(
            Cabecalho("API_GET", "311"), "Erro ao efetuar GET em " + base_ + Rota + "!", ex.what()));
    }
}

// Does not return an empty hash: a missing field, null and an empty string all raise an error.
std::string TKovrApi::API_HASH(const std::string& Rota) {
    nlohmann::json j;
    API_GET(Rota, j);
    const std::string nome = NomeDaRota(Rota);
    if (!j.is_object() || !j.contains("hash"))
        throw platform::EFscException(Cabecalho("API_HASH", "453") +
                                      "\rCampo \"hash\" ausente na resposta!\rArquivo: " + nome);
    // A value that is neither a string nor null is taken as its JSON text, so the number 123 gives
    // "123".
    const auto& v = j["hash"];
    const std::string hash = v.is_string() ? v.get<std::string>() : (v.is_null() ? std::string() : v.dump());
    if (hash.empty())
        throw platform::EFscException(Cabecalho("API_HASH", "458") + "\rServidor retornou hash vazio para: " + nome +
                                      "!");
    return hash;
}

// Writes straight to Destino and deletes it on failure, so a caller that wants to keep an existing
// copy must give a temporary name, as AtualizaArquivo does. An empty HashEsperado costs one more
// request to fetch the hash.
bool TKovrApi::API_DOWNLOAD(const std::string& Rota, const std::string& Destino, const std::string& HashEsperado,
                            bool Descompactar) {
    // ProgressoDownload shows this name while the transfer runs, so it is set before the request.
    ArquivoAtual = NomeDaRota(Rota);
    std::string esperado = HashEsperado;
    if (esperado.empty()) {
        Reporta(1, 0, "Verificando arquivo...", ArquivoAtual);
        // Runs outside the try block below: when the hash cannot be had, Destino has not been
        // touched and is not deleted.
        esperado = API_HASH("/api/v1/download/hash/" + ArquivoAtual);
    }
    try {
        const fs::path destino(Destino);
        // A bare file name has no parent path, and the current folder stands in for it.
        const fs::path pasta = destino.has_parent_path() ? destino.parent_path() : fs::path(".");
        std::error_code ec;
        fs::create_directories(pasta, ec);
        // Errors of create_directories are ignored; what decides is whether the folder exists
        // afterwards.
        if (!fs::is_directory(pasta))
            throw platform::EFscException(Cabecalho("API_DOWNLOAD", "556") +
                                          "\rNão foi possível criar a pasta: " + pasta.string() + "!");
        long status = 0;
        {
            std::FILE* f = std::fopen(Destino.c_str(), "wb");
            if (!f)
                throw platform::EFscException("Não foi possível criar o arquivo: " + Destino + "! " +
                                              platform::DescreveErroSistema(errno));
            TEscrita e;
            e.arquivo = f;
            try {
                status = Get(base_ + Rota, ca_, false, e, interrompido_, this, conexao_);
            } catch (...) {
                // The file must be closed on this path as well, before the outer handler deletes
                // it.
                std::fclose(f);
                throw;
            }
            // Buffered data may reach the disk only at this point, so a full disk can show up in
            // fclose after every fwrite has succeeded.
            if (std::fclose(f) != 0)
                throw platform::EFscException("Não foi possível gravar o arquivo: " + Destino + "!");
        }
        if (status != 200 && status != 206) {
            char buf[96];
            std::snprintf(buf, sizeof buf, "Servidor retornou HTTP %ld. Verifique a rota: ", status);
            throw platform::EFscException(Cabecalho("API_DOWNLOAD", "579") + "\r" + buf + Rota + "!");
        }
        // The check comes before unpacking, so an archive with another hash is deleted without
        // being extracted.
        if (foundation::ExtraiSha1(Destino) != esperado)
            throw platform::EFscException("Download concluído, mas o arquivo está adulterado: " + Rota);
        if (Descompactar) {
            // Unpacks into the folder that holds the archive, then deletes the archive. Failing to
            // delete it only shows a warning, since the contents are already in place.
            foundation::Descompacta(Destino, pasta.string(), Progresso);
            std::error_code ec2;
            if (!fs::remove(Destino, ec2) || ec2)
                Avisa(Cabecalho("API_DOWNLOAD", "591"),
                      "O arquivo foi descompactado mas não pode ser apagado: " + Destino + "!");
        }
        return true;
    } catch (const std::exception& ex) {
        if (dynamic_cast<const ESemConexao*>(&ex)) SemConexao = true;
        Remove(Destino);
        throw platform::EFscException(platform::MensagemErro(Cabecalho("API_DOWNLOAD", "602"),
                                                             "Erro ao baixar arquivo " + Rota + "!", ex.what()));
    }
}

// Returns true only when the local file was replaced. False covers both an up-to-date file and a
// failure; Falhou tells the second apart.
bool TKovrApi::AtualizaArquivo(const std::string& Rota, const std::string& ArquivoLocal) {
    const std::string nome = NomeDaRota(Rota);
    // Once one request has failed to reach the service, the remaining files are not tried, which
    // spares a connection time-out for each.
    if (SemConexao) {
        Falhou = true;
        return false;
    }
    // Routes already compared or downloaded by this object are not asked for again.
    if (Conferidos.count(Rota) > 0) return false;
    Reporta(1, 0, "Verificando atualizações...", nome);
    std::string local;
    std::error_code ec;
    if (fs::exists(ArquivoLocal, ec)) {
        try {
            // A local file that cannot be hashed is treated like a missing one: the empty text
            // differs from the published hash, so a new copy is downloaded.
            local = foundation::ExtraiSha1(ArquivoLocal);
        } catch (const std::exception&) {
            local.clear();
        }
    }
    std::string servidor;
    try {
        servidor = API_HASH("/api/v1/download/hash/" + nome);
    } catch (const std::exception&) {
        Falhou = true;
        return false;
    }
    if (servidor.empty()) {
        Falhou = true;
        return false;
    }
    if (servidor == local) {
        Conferidos.insert(Rota);
        return false;
    }
    const std::string tmp = ArquivoLocal + ".tmp";
    try {
        // The hash just fetched is passed on, so API_DOWNLOAD does not request it a second time.
        API_DOWNLOAD(Rota, tmp, servidor, false);
    } catch (const std::exception&) {
        Falhou = true;
        Remove(tmp);
        return false;
    }
    // The new copy replaces the old one in one rename: the local file is never missing or
    // half-written.
    if (::rename(tmp.c_str(), ArquivoLocal.c_str()) != 0) {
        Falhou = true;
        Remove(tmp);
        return false;
    }
    // Recorded only after the rename, so a failed attempt can be repeated.
    Conferidos.insert(Rota);
    return true;
}

bool TKovrApi::AtualizaMunicipios() {
    return AtualizaArquivo("/api/v1/download/municipios.csv", "data/municipios.csv");
}
bool TKovrApi::AtualizaContabilidades() {
    return AtualizaArquivo("/api/v1/download/Contabilidade.txt", "data/Contabilidade.txt");
}
bool TKovrApi::AtualizaServicos() {
    return AtualizaArquivo("/api/v1/download/servicos_nacional.csv", "data/servicos_nacional.csv");
}
bool TKovrApi::AtualizaIBPT() { return AtualizaArquivo("/api/v1/download/ibpt.csv", "data/ibpt.csv"); }
bool TKovrApi::AtualizaAutoridades() {
    return AtualizaArquivo("/api/v1/download/autoridades_nfse.pem", kArquivoAutoridadesNFSe);
}
// The archive stays on disk as it came, because its own hash is compared with the published one
// next time. InstalaSchemas unpacks it.
bool TKovrApi::AtualizaSchemas() { return AtualizaArquivo("/api/v1/download/Schemas.zip", "data/Schemas.zip"); }

// Looks only for the folder, not for the files in it. Without a Config the default "Schemas"
// folder is used.
bool TKovrApi::FaltaPastaSchemas() {
    const std::string pasta =
        CaminhoSchemas(Config ? Config->GetNFLocalSchemas() : std::string()) + "NFSe/PadraoNacional";
    std::error_code ec;
    return !fs::is_directory(pasta, ec);
}

// Without a downloaded archive there is nothing to do and no error. The unpacked files go into the
// configured schemas folder, which is created when missing.
void TKovrApi::InstalaSchemas() {
    const std::string zip = "data/Schemas.zip";
    std::error_code ec;
    if (!fs::exists(zip, ec)) return;
    const std::string pasta = CaminhoSchemas(Config ? Config->GetNFLocalSchemas() : std::string());
    fs::create_directories(pasta, ec);
    if (!fs::is_directory(pasta, ec))
        throw platform::EFscException(Cabecalho("InstalaSchemas", "242") +
                                      "\rNão foi possível criar a pasta de schemas: " + pasta + "!");
    foundation::Descompacta(zip, pasta, Progresso);
}

namespace {

// SHA-256 of every national schema file that earlier versions of the program installed on
// their own (the 1.01 set of 2025 in both environments, then a set of the NT 009 layout derived
// by hand for restricted production). A folder holding only these was filled by the program and
// gets the current sets; one with any other file came from the publisher's package and is left
// as it is.
const std::set<std::string, std::less<>> kSchemasJaInstalados = {
    "0d06cc567d3b969588fa2aad55de365a77c2a6f4e8adbcd5508e2ff3177b187b",
    "0d07f9c607af4df1449d21ccedd8eb1ef30df04f21f9f50f4e2f18a805a762fa",
    "1b32bea21089dc232d78b62d805e9c07382f440d4e0ea2cb3fb6b82ebde68c11",
    "49848f732663aecb618d72ad6130c5c3240f0a10f3a1a8544b7d48a6c726046f",
    "568ceeff941f527ed972a8804482d3132f3bacd689a86a50990a6103eac33f46",
    "89ab79cb36ec48db9aec452d4f679577774d2a5986132eba221159fd9a099a58",
    "950245cbbdbacca5478f2b492958d50eb0178c13bb1050ff2d7c7c35bff678e4",
    "986d0a1c4d27454f712169849aa7c2380aaa4560bd9c920e0ff03ba6599ae28b",
    "ac2ce6a34254445fb36a768b7b6c14dbb0906101ec3900a5dbb8909adfa159a0",
    "af0bd2d8c50acba3d9c3f3f515426eca083b3f66e3211ce8dd48a7cf101818b8",
    "e8e09d525574cc224ca6d1f8d8eb0366043ab2a3aa8d0d234058e6244d60e371",
    "e90b6816d29cca0bd5ed8f86ad98d3b7b0d8bbfc11a7583e6ff8f98170fd4009",
    "ef4c1465413b5dcc2ab5b3e6118ba9d456bd23f8b109dc7ba89686b97fb30b84",
    "fe45e5250a48e519aba89fc6a472863b8e602ed957778fb64692804933a00d0c",
};

// The file's bytes; nullopt when it cannot be read.
std::optional<std::string> LeArquivoInteiro(const fs::path& arquivo) {
    std::ifstream in(arquivo, std::ios::binary);
    if (!in) return std::nullopt;
    std::string dados;
    std::error_code ec;
    // The size only serves to reserve memory; when it cannot be had, reading goes on and the
    // string grows as needed.
    const auto tamanho = fs::file_size(arquivo, ec);
    if (!ec) dados.reserve(static_cast<std::size_t>(tamanho));
    // In blocks, not a character at a time: a start reads every schema file this way.
    char bloco[65536];
    while (in.read(bloco, sizeof bloco) || in.gcount() > 0) dados.append(bloco, static_cast<std::size_t>(in.gcount()));
    // A short last block also makes read fail, but gcount still gives its length: 70000 bytes come
    // as 65536 and then 4464. Reaching the end is therefore no error, and only bad() marks a
    // failed read.
    if (in.bad()) return std::nullopt;
    return dados;
}

}  // namespace

// Returns true only when a set was written. False means that a resource set is missing, the folder
// is already current or holds files of unknown content, or a resource could not be written. It
// raises an error when the folders cannot be swapped.
bool TKovrApi::InstalaSchemasPadrao() {
    const std::string pasta =
        CaminhoSchemas(Config ? Config->GetNFLocalSchemas() : std::string()) + "NFSe/PadraoNacional";
    std::error_code ec;
    // The national provider reads the schemas of each environment from a folder of its own:
    // the service's official set of production and that of restricted production (the NT 009
    // layout).
    const std::pair<const char*, std::string> conjuntos[] = {{"Producao", "schema_nacional/"},
                                                             {"Homologacao", "schema_nacional_restrita/"}};
    std::vector<std::pair<std::string, std::string>> arquivos;  // resource, file under the folder
    for (const auto& [ambiente, prefixo] : conjuntos) {
        std::size_t achados = 0;
        for (const auto& n : platform::ResourceNames())
            if (n.rfind(prefixo, 0) == 0) {
                // "schema_nacional/a.xsd" becomes "1.01/Producao/a.xsd". The slash at the end of
                // the prefix keeps the first set from also matching the names under
                // "schema_nacional_restrita/".
                arquivos.emplace_back(n, std::string("1.01/") + ambiente + "/" + n.substr(prefixo.size()));
                ++achados;
            }
        // Both sets must be present, or nothing on disk is changed.
        if (achados == 0) return false;
    }
    const bool existe = fs::is_directory(pasta, ec);
    if (existe) {
        // Only a folder the program filled itself is brought up to date, and only when it differs.
        std::set<std::string> atuais, presentes;
        for (const auto& [recurso, arquivo] : arquivos) atuais.insert(arquivo);
        bool igual = true;
        for (auto it = fs::recursive_directory_iterator(pasta, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec)) continue;
            // Anything that is neither a folder nor a regular file, or cannot be read, leaves the
            // whole folder as it is.
            if (!it->is_regular_file(ec)) return false;
            const auto dados = LeArquivoInteiro(it->path());
            if (!dados) return false;
            const std::string relativo = it->path().lexically_relative(pasta).generic_string();
            presentes.insert(relativo);
            bool atual = false;
            // A file is current when the resource meant for the same relative path has the same
            // bytes. A known file in the wrong place is therefore not current, but may still be
            // replaced.
            for (const auto& [recurso, arquivo] : arquivos)
                if (arquivo == relativo) atual = platform::LoadResource(recurso) == *dados;
            if (!atual) {
                igual = false;
                if (!kSchemasJaInstalados.count(platform::Sha256Hex(*dados))) return false;
            }
        }
        if (ec) return false;
        // igual alone is not enough: it stays true for a folder with some files missing, or with
        // none. Comparing the two sets of names finds those gaps.
        if (igual && presentes == atuais) return false;
    }
    // Written into a folder of its own and renamed, so a half-written set never counts.
    const std::string temp = pasta + ".tmp";
    const std::string antiga = pasta + ".old";
    // Clears what an interrupted run may have left, so no stale file gets into the new set.
    fs::remove_all(temp, ec);
    // Nothing of a failed install stays behind.
    struct Limpa {
        const std::string& pasta;
        // Runs on every way out from here. After a successful install the folder has already been
        // renamed, so there is nothing left to delete. The local error code keeps the destructor
        // from throwing.
        ~Limpa() {
            std::error_code e;
            fs::remove_all(pasta, e);
        }
    } limpa{temp};
    // Up to here the installed folder is untouched, so a resource that cannot be written just ends
    // the attempt.
    for (const auto& [recurso, arquivo] : arquivos)
        if (!TKovrDB::InstalaRecurso(recurso, temp + "/" + arquivo)) return false;
    if (existe) {
        // The old set steps aside first and comes back when the new one cannot take its place.
        fs::remove_all(antiga, ec);
        // A folder cannot be renamed onto one that is not empty, which is why the previous ".old"
        // is deleted first.
        fs::rename(pasta, antiga, ec);
        if (ec) {
            // The reason is taken out of ec first, because fs::absolute below overwrites it.
            const std::string motivo = platform::DescreveErroSistema(ec.value());
            throw platform::EFscException("Não foi possível atualizar os schemas em " +
                                          fs::absolute(pasta, ec).string() + ": " + motivo);
        }
    }
    fs::rename(temp, pasta, ec);
    if (ec) {
        const std::string motivo = platform::DescreveErroSistema(ec.value());
        std::error_code e2;
        // Puts the old set back under its name. Its own error code is used and not checked, since
        // the error raised next is about the new set.
        if (existe) fs::rename(antiga, pasta, e2);
        throw platform::EFscException("Não foi possível instalar os schemas em " + fs::absolute(pasta, ec).string() +
                                      ": " + motivo);
    }
    if (existe) fs::remove_all(antiga, ec);
    return true;
}

namespace {

// SHA-256 of every set of authorities that earlier versions of the program installed on their
// own: a file holding one of them gets the current set; any other came from the publisher.
const std::set<std::string, std::less<>> kAutoridadesJaInstaladas = {};

// The program's own set: its PEM files one after the other, each ending its last line; empty
// when one is missing.
std::vector<std::string_view> PartesDasAutoridades() {
    std::vector<std::string_view> partes;
    for (const char* nome : {"autoridades_nfse/icp-brasil.pem", "autoridades_nfse/sectigo-ov-r36.pem"}) {
        const auto dados = platform::FindResource(nome);
        // One missing or empty file voids the whole list, so a partial set of authorities is not
        // installed.
        if (!dados || dados->empty()) return {};
        partes.push_back(*dados);
        // Without the line break, the END line of one file and the BEGIN line of the next would
        // run together. It is a part of its own because the views cannot be appended to.
        if (dados->back() != '\n') partes.emplace_back("\n");
    }
    return partes;
}
// Whether `dados` is the program's set, compared part by part.
bool SaoAsAutoridadesDoPrograma(std::string_view dados, const std::vector<std::string_view>& partes) {
    // Each part must match the start of what remains and is then cut off. Parts "AB", "\n" and
    // "CD" use up "AB\nCD" completely, while "AB\nCDE" leaves "E" and is no match. A text that is
    // too short gives a shorter substr and fails the comparison.
    for (const std::string_view p : partes) {
        if (dados.substr(0, p.size()) != p) return false;
        dados.remove_prefix(p.size());
    }
    return dados.empty();
}

}  // namespace

// Returns true only when the file was written. A missing resource returns false, and a failure to
// write raises an error that names the path.
bool TKovrApi::InstalaAutoridadesPadrao() {
    const std::vector<std::string_view> partes = PartesDasAutoridades();
    if (partes.empty()) return false;
    const std::string arquivo = kArquivoAutoridadesNFSe;
    std::error_code ec;
    if (fs::exists(arquivo, ec)) {
        // Only a set the program installed before is replaced: with none listed, the file stays
        // as it is without being read.
        if (kAutoridadesJaInstaladas.empty()) return false;
        const auto dados = LeArquivoInteiro(arquivo);
        if (!dados || SaoAsAutoridadesDoPrograma(*dados, partes) ||
            !kAutoridadesJaInstaladas.count(platform::Sha256Hex(*dados)))
            return false;
    }
    std::string programa;
    for (const std::string_view p : partes) programa += p;
    // Written beside it and renamed: the file is never missing or half-written.
    const fs::path destino = fs::absolute(arquivo, ec).lexically_normal();
    try {
        // create_directories also returns false when the folder already exists, so only an error
        // code counts as failure.
        if (!fs::is_directory(destino.parent_path(), ec) && !fs::create_directories(destino.parent_path(), ec) && ec)
            throw platform::EFscException(platform::DescreveErroSistema(ec.value()));
        GravaArquivoInteiro(destino.string(), programa, 0644);
    } catch (const std::exception& e) {
        throw platform::EFscException("Não foi possível instalar as autoridades confiáveis em " + destino.string() +
                                      ": " + e.what());
    }
    return true;
}

// Leaves HashPendente set when it returns true, which AtualizaSistema needs to start.
bool TKovrApi::ExisteAtualizacao() { return ComparaVersao(ConsultaVersaoPublicada()); }

// The hash of the published archive serves as the version. An empty result means it could not be
// fetched, and Falhou is then set.
std::string TKovrApi::ConsultaVersaoPublicada() {
    Reporta(1, 0, "Verificando atualizações...", "Sistema");
    try {
        return API_HASH("/api/v1/download/hash/Emit.zip");
    } catch (const std::exception&) {
        Falhou = true;
        return {};
    }
}

// Any difference from the stored hash counts as an update, as hashes have no order of newer and
// older. An empty Publicada is no update and clears an earlier HashPendente.
bool TKovrApi::ComparaVersao(const std::string& Publicada) {
    HashPendente.clear();
    const std::string instalado = Config ? Config->GetHashSistema() : std::string();
    if (!Publicada.empty() && Publicada != instalado) {
        HashPendente = Publicada;
        return true;
    }
    return false;
}

void TKovrApi::LimpaAtualizacao() {
    Remove("atualizacao/Emit.zip");
    Remove("atualizacao/Emit.exe");
    std::error_code ec;
    fs::remove_all("atualizacao", ec);
}

// Checks the conditions, downloads and unpacks into "atualizacao", then swaps the executable,
// putting the old one back if the new one cannot take its place. True means that the file on disk
// was replaced; the running process goes on with the old program.
bool TKovrApi::AtualizaSistema() {
    const std::string exe = Executavel.empty() ? platform::CaminhoExecutavel() : Executavel;
    const std::string old = exe + ".old";
    // The pending hash is used up by the attempt, whatever its result, so another one needs
    // ComparaVersao to set it again.
    const std::string hash = HashPendente;
    HashPendente.clear();
    AvisoVersao.clear();
    // The new version replaces the program only when its published hash is known (so the
    // download is checked) and the program's folder and file belong to this user.
    struct stat pasta {
    }, arquivo{};
    const std::string dir = fs::path(exe).parent_path().string();
    // Renaming changes the folder rather than the file, so the folder must be writable too. If
    // either stat fails, the answer is no.
    const bool doUsuario = ::stat(dir.c_str(), &pasta) == 0 && ::stat(exe.c_str(), &arquivo) == 0 &&
                           pasta.st_uid == ::geteuid() && arquivo.st_uid == ::geteuid() &&
                           ::access(dir.c_str(), W_OK) == 0;
    if (hash.empty() || !doUsuario) {
        AvisoVersao = "Uma nova versão do sistema está disponível, mas não pode ser instalada automaticamente.";
        return false;
    }
    LimpaAtualizacao();
    try {
        // The pending hash is passed on, so the archive must be the very one that was announced,
        // even if the service has published another since.
        API_DOWNLOAD("/api/v1/download/Emit.zip", "atualizacao/Emit.zip", hash, false);
    } catch (const std::exception&) {
        Falhou = true;
        LimpaAtualizacao();
        return false;
    }
    try {
        foundation::Descompacta("atualizacao/Emit.zip", "atualizacao", Progresso);
    } catch (const std::exception&) {
        LimpaAtualizacao();
        return false;
    }
    std::error_code ec;
    if (!fs::is_regular_file("atualizacao/Emit.exe", ec)) {
        LimpaAtualizacao();
        return false;
    }
    Reporta(1, 1, "Atualizando o sistema...", "Substituindo o executável");
    Remove(old);
    // A running executable can be renamed, as the process keeps its open file. From here until the
    // second rename no file has the program's name, so each failure must put the old one back.
    if (::rename(exe.c_str(), old.c_str()) != 0) {
        LimpaAtualizacao();
        return false;
    }
    // rename() does not cross file systems: copy into the program's folder first.
    const std::string novo = exe + ".new";
    fs::copy_file("atualizacao/Emit.exe", novo, fs::copy_options::overwrite_existing, ec);
    if (!ec) {
        struct stat st {};
        // The unpacked file may lack the owner's execute permission, without which the replaced
        // program could not be started.
        if (::stat(novo.c_str(), &st) == 0 && (st.st_mode & S_IXUSR) == 0) ::chmod(novo.c_str(), st.st_mode | S_IXUSR);
    }
    if (ec || ::rename(novo.c_str(), exe.c_str()) != 0) {
        Remove(novo);
        ::rename(old.c_str(), exe.c_str());
        LimpaAtualizacao();
        return false;
    }
    // Stored only after the swap, so a failed update is offered again at the next comparison. The
    // ".old" file stays until the next update deletes it.
    if (Config) Config->SetHashSistema(hash);
    LimpaAtualizacao();
    return true;
}

bool TKovrApi::VerificaFirebird() {
    VerificaPacotes(PacotesFirebird(), "VerificaFirebird");
    return true;
}

void TKovrApi::VerificaDLLs() { VerificaPacotes(PacotesXml(), "VerificaDLLs"); }

// The total alone chooses the unit for both figures, so it does not change during a download. With
// 256000 of 512000 bytes the text is "250 KB de 500 KB"; from 1048576 bytes on, both are in MB.
std::string TKovrApi::TextoTamanho(std::int64_t Total, std::int64_t Recebidos) {
    if (Total >= 1048576)
        return platform::FormatFloat("0.0", Recebidos / 1048576.0) + " MB de " +
               platform::FormatFloat("0.0", Total / 1048576.0) + " MB";
    return platform::FormatFloat("0", Recebidos / 1024.0) + " KB de " + platform::FormatFloat("0", Total / 1024.0) +
           " KB";
}

// Get calls this while a file arrives. A total of zero or less means that the length is not known,
// and nothing is shown, which also avoids dividing by zero. 256000 of 512000 bytes gives 50.
void TKovrApi::ProgressoDownload(std::int64_t Total, std::int64_t Recebidos) {
    if (Total <= 0 || !Progresso) return;
    const int pct = static_cast<int>(std::lround(static_cast<double>(Recebidos) * 100.0 / static_cast<double>(Total)));
    Progresso->Atualiza(100, pct, "Baixando " + ArquivoAtual + "...", TextoTamanho(Total, Recebidos));
}

}  // namespace foundation
