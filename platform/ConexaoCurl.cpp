/*
 * Wraps one libcurl easy handle: a constructor makes or adopts it, Aplica turns the policy into
 * options, and Executa runs the transfer. During that run libcurl calls the static functions,
 * which get the object back from their user pointer and fill its reply, flags and headers. The
 * handle therefore holds pointers into the object, which must stay in place until the handle is
 * released or cleaned up. Callbacks and the header switch are to be set before Executa.
 */
#include "platform/ConexaoCurl.h"

#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace platform {

namespace {

void IniciaCurl() {
    // Global initialisation must not run in two threads at once; call_once also makes later
    // callers wait until it has finished.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The caller's message, with the reason when libcurl itself is missing.
[[noreturn]] void FalhaInicio(const std::string& erroInicio) {
    const std::string motivo = MotivoCurlIndisponivel();
    throw EFscException(motivo.empty() ? erroInicio : erroInicio + ": " + motivo);
}

}  // namespace

TConexaoCurl::TConexaoCurl(const TPoliticaConexao& politica, const std::string& erroInicio) {
    IniciaCurl();
    h_ = curl_easy_init();
    if (h_ == nullptr) FalhaInicio(erroInicio);
    Aplica(politica);
}

TConexaoCurl::TConexaoCurl(CURL* guardado, const TPoliticaConexao& politica, const std::string& erroInicio) {
    IniciaCurl();
    if (guardado != nullptr) {
        curl_easy_reset(guardado);  // nothing of the request before, only its connections
        h_ = guardado;
    } else {
        h_ = curl_easy_init();
    }
    if (h_ == nullptr) FalhaInicio(erroInicio);
    Aplica(politica);
}

CURL* TConexaoCurl::Solta() {
    CURL* h = h_;
    // Cleared so that the destructor does not clean up a handle the caller now owns.
    h_ = nullptr;
    if (h != nullptr) {
        // Detached explicitly because curl_easy_reset leaves a share attached.
        curl_easy_setopt(h, CURLOPT_SHARE, nullptr);
        curl_easy_reset(h);  // no option left pointing into this object
    }
    // Freed only after the reset: libcurl keeps a pointer to the list, not a copy.
    curl_slist_free_all(cabecalhosReq_);
    cabecalhosReq_ = nullptr;
    return h;
}

TConexaoCurl::~TConexaoCurl() {
    if (h_ != nullptr) curl_easy_cleanup(h_);
    curl_slist_free_all(cabecalhosReq_);
}

// libcurl copies the string options, so the policy need not outlive the call, but it writes
// directly into erro_. UserAgent, VersaoTLS and SemProxyPara are set only when given; otherwise
// the handle keeps its present value, the default on a new or reset one.
void TConexaoCurl::Aplica(const TPoliticaConexao& p) {
    CURL* h = h_;
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, erro_);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, p.Protocolos.c_str());
    if (p.MaximoRedirecionamentos > 0) {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(h, CURLOPT_MAXREDIRS, p.MaximoRedirecionamentos);
        // Redirects have their own protocol list in libcurl, so limiting the first request alone
        // would not bind them.
        curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, p.Protocolos.c_str());
    } else {
        curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    }
    if (!p.UserAgent.empty()) curl_easy_setopt(h, CURLOPT_USERAGENT, p.UserAgent.c_str());

    // The server is always checked: its chain against the authorities, its name against the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (p.VersaoTLS != 0) curl_easy_setopt(h, CURLOPT_SSLVERSION, p.VersaoTLS);
    autoridades_.Preparar(h, p.ArquivoCA);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_FUNCTION, &TConexaoCurl::Contexto);
    curl_easy_setopt(h, CURLOPT_SSL_CTX_DATA, this);

    // An empty proxy turns off the environment's.
    if (!p.Proxy.empty() || !p.ProxyDoAmbiente) curl_easy_setopt(h, CURLOPT_PROXY, p.Proxy.c_str());
    if (!p.Proxy.empty() && !p.ProxyUsuario.empty()) {
        curl_easy_setopt(h, CURLOPT_PROXYUSERNAME, p.ProxyUsuario.c_str());
        curl_easy_setopt(h, CURLOPT_PROXYPASSWORD, p.ProxySenha.c_str());
    }
    if (!p.SemProxyPara.empty()) curl_easy_setopt(h, CURLOPT_NOPROXY, p.SemProxyPara.c_str());

    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, p.TimeoutMs > 0 ? p.TimeoutMs : 0L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, p.TimeoutConexaoMs > 0 ? p.TimeoutConexaoMs : 0L);
    // The two work as a pair: with SemDadosSegundos at 30, a transfer averaging under 1 byte per
    // second for 30 seconds is ended. Zero in both turns the check off.
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_LIMIT, p.SemDadosSegundos > 0 ? 1L : 0L);
    curl_easy_setopt(h, CURLOPT_LOW_SPEED_TIME, p.SemDadosSegundos > 0 ? p.SemDadosSegundos : 0L);
    if (p.TimeoutRespostaSegundos > 0) curl_easy_setopt(h, CURLOPT_SERVER_RESPONSE_TIMEOUT, p.TimeoutRespostaSegundos);

    maximo_ = p.MaximoResposta;
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &TConexaoCurl::Escreve);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
}

void TConexaoCurl::DefineCabecalhos(const std::vector<std::string>& linhas) {
    // The handle lets go of the old list before it is freed. If an append fails, the part already
    // built stays in cabecalhosReq_ for the destructor to free.
    curl_easy_setopt(h_, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(cabecalhosReq_);
    cabecalhosReq_ = nullptr;
    for (const auto& l : linhas) {
        curl_slist* n = curl_slist_append(cabecalhosReq_, l.c_str());
        if (n == nullptr) throw EFscException("Sem memória para os cabeçalhos da conexão.");
        cabecalhosReq_ = n;
    }
    curl_easy_setopt(h_, CURLOPT_HTTPHEADER, cabecalhosReq_);
}

CURLcode TConexaoCurl::Executa() {
    corpo_.clear();
    cabecalhos_.clear();
    recebidos_ = 0;
    excedeu_ = false;
    falhouAutoridades_ = false;
    // TextoErro prefers whatever is here, so text from an earlier run would hide the new failure.
    erro_[0] = '\0';
    if (GuardaCabecalhos) {
        curl_easy_setopt(h_, CURLOPT_HEADERFUNCTION, &TConexaoCurl::EscreveCabecalho);
        curl_easy_setopt(h_, CURLOPT_HEADERDATA, this);
    }
    if (Progresso) {
        curl_easy_setopt(h_, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(h_, CURLOPT_XFERINFOFUNCTION, &TConexaoCurl::Andamento);
        curl_easy_setopt(h_, CURLOPT_XFERINFODATA, this);
    }
    return curl_easy_perform(h_);
}

std::string TConexaoCurl::TextoErro(CURLcode rc) const {
    return erro_[0] != '\0' ? std::string(erro_) : std::string(curl_easy_strerror(rc));
}

long TConexaoCurl::Status() const {
    long s = 0;
    curl_easy_getinfo(h_, CURLINFO_RESPONSE_CODE, &s);
    return s;
}

// Returning less than total makes libcurl end with a write error. With a limit of 1000 and 900
// received, a piece of 100 passes, while one of 200 sets excedeu_ and none of it is delivered.
std::size_t TConexaoCurl::Escreve(char* dados, std::size_t tamanho, std::size_t n, void* usuario) {
    auto* c = static_cast<TConexaoCurl*>(usuario);
    const std::size_t total = tamanho * n;
    if (c->maximo_ > 0 && c->recebidos_ + total > c->maximo_) {
        c->excedeu_ = true;
        return 0;  // stops the transfer
    }
    c->recebidos_ += total;
    if (c->Destino) return c->Destino(dados, total) ? total : 0;
    c->corpo_.append(dados, total);
    return total;
}

std::size_t TConexaoCurl::EscreveCabecalho(char* dados, std::size_t tamanho, std::size_t n, void* usuario) {
    auto& linhas = static_cast<TConexaoCurl*>(usuario)->cabecalhos_;
    const std::string linha = TrimRight(std::string(dados, tamanho * n));
    // A new status line starts a new header block (after a redirect or a 100 Continue).
    if (linha.rfind("HTTP/", 0) == 0) linhas.clear();
    if (!linha.empty()) linhas.push_back(linha);
    // The full size is returned even for lines not kept, since any other number would stop the
    // transfer.
    return tamanho * n;
}

int TConexaoCurl::Andamento(void* usuario, curl_off_t total, curl_off_t recebidos, curl_off_t, curl_off_t) {
    auto* c = static_cast<TConexaoCurl*>(usuario);
    // A nonzero result makes libcurl abort, hence the inversion of the callback's answer.
    return c->Progresso(total, recebidos) ? 0 : 1;
}

// libcurl calls this while setting up a new TLS connection, before the handshake. The authorities
// go in first, so ContextoTLS receives a context that already has them; if they fail, it is not
// called, and the flag tells this cause apart from other TLS errors.
CURLcode TConexaoCurl::Contexto(CURL*, void* sslCtx, void* usuario) {
    auto* c = static_cast<TConexaoCurl*>(usuario);
    if (!c->autoridades_.Aplicar(static_cast<SSL_CTX*>(sslCtx))) {
        c->falhouAutoridades_ = true;
        return CURLE_SSL_CACERT_BADFILE;
    }
    return c->ContextoTLS ? c->ContextoTLS(sslCtx) : CURLE_OK;
}

}  // namespace platform
