// libcurl opened the first time the program asks it for something, not at the program's start.
// Most starts make no request (the reference files are checked once a day), and libcurl with what it rests on (HTTP/2, IDN,
// Kerberos, LDAP, SSH, RTMP and their own libraries, some twenty-five in all) was a third of
// what the loader mapped and relocated before main. The functions below are the ones the
// program calls, each one the library's own (found by dlsym in the library opened here, never
// in the program, so no definition here can call itself); the variadic ones pass their last
// argument on with the type libcurl reads for that option.
//
// When the library cannot be opened, nothing is sent: a handle is not made (curl_easy_init and
// the others answer NULL, curl_global_init CURLE_FAILED_INIT), and curl_easy_strerror and
// MotivoCurlIndisponivel name the library and what the loader said, so the caller's message
// says why.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>
#include <dlfcn.h>

#include "platform/AppFolder.h"
#include "platform/ConexaoCurl.h"

#include <cstdarg>
#include <string>

namespace {

struct TCurl {
    void* biblioteca = nullptr;
    std::string erro;
    CURLcode (*global_init)(long) = nullptr;
    CURL* (*easy_init)() = nullptr;
    CURLcode (*easy_setopt)(CURL*, CURLoption, ...) = nullptr;
    CURLcode (*easy_perform)(CURL*) = nullptr;
    void (*easy_cleanup)(CURL*) = nullptr;
    CURLcode (*easy_getinfo)(CURL*, CURLINFO, ...) = nullptr;
    void (*easy_reset)(CURL*) = nullptr;
    const char* (*easy_strerror)(CURLcode) = nullptr;
    curl_slist* (*slist_append)(curl_slist*, const char*) = nullptr;
    void (*slist_free_all)(curl_slist*) = nullptr;
    void (*free)(void*) = nullptr;
    CURLSH* (*share_init)() = nullptr;
    CURLSHcode (*share_setopt)(CURLSH*, CURLSHoption, ...) = nullptr;
    CURLSHcode (*share_cleanup)(CURLSH*) = nullptr;
    CURLU* (*url)() = nullptr;
    void (*url_cleanup)(CURLU*) = nullptr;
    CURLUcode (*url_get)(CURLU*, CURLUPart, char**, unsigned int) = nullptr;
    CURLUcode (*url_set)(CURLU*, CURLUPart, const char*, unsigned int) = nullptr;

    bool Aberta() const { return biblioteca != nullptr; }

    template <class F>
    bool Liga(F& funcao, const char* nome) {
        funcao = reinterpret_cast<F>(::dlsym(biblioteca, nome));
        if (funcao == nullptr && erro.empty()) erro = std::string("a função ") + nome + " não foi encontrada";
        return funcao != nullptr;
    }

    TCurl() {
        constexpr const char* kNome = "libcurl.so.4";
        {
            // The libraries it rests on read the environment as they start (GnuTLS, Kerberos),
            // in whatever thread asks first.
            std::lock_guard<std::mutex> l(platform::MutexAmbiente());
            biblioteca = ::dlopen(kNome, RTLD_LAZY | RTLD_LOCAL);
        }
        if (biblioteca == nullptr) {
            const char* e = ::dlerror();
            erro = e ? e : "motivo desconhecido";
        } else {
            bool ok = Liga(global_init, "curl_global_init");
            ok = Liga(easy_init, "curl_easy_init") && ok;
            ok = Liga(easy_setopt, "curl_easy_setopt") && ok;
            ok = Liga(easy_perform, "curl_easy_perform") && ok;
            ok = Liga(easy_cleanup, "curl_easy_cleanup") && ok;
            ok = Liga(easy_getinfo, "curl_easy_getinfo") && ok;
            ok = Liga(easy_reset, "curl_easy_reset") && ok;
            ok = Liga(easy_strerror, "curl_easy_strerror") && ok;
            ok = Liga(slist_append, "curl_slist_append") && ok;
            ok = Liga(slist_free_all, "curl_slist_free_all") && ok;
            ok = Liga(free, "curl_free") && ok;
            ok = Liga(share_init, "curl_share_init") && ok;
            ok = Liga(share_setopt, "curl_share_setopt") && ok;
            ok = Liga(share_cleanup, "curl_share_cleanup") && ok;
            ok = Liga(url, "curl_url") && ok;
            ok = Liga(url_cleanup, "curl_url_cleanup") && ok;
            ok = Liga(url_get, "curl_url_get") && ok;
            ok = Liga(url_set, "curl_url_set") && ok;
            // A library without one of them is not used at all (it stays mapped: a handle
            // it made could still be somewhere).
            if (!ok) biblioteca = nullptr;
        }
        if (biblioteca == nullptr)
            erro = std::string("Não foi possível carregar a biblioteca ") + kNome + " (pacote libcurl4): " + erro;
    }
};

// Opened once for the process, by the first caller of any thread.
const TCurl& Curl() {
    static const TCurl curl;
    return curl;
}

}  // namespace

std::string platform::MotivoCurlIndisponivel() {
    const TCurl& c = Curl();
    return c.Aberta() ? std::string() : c.erro;
}

extern "C" {

CURLcode curl_global_init(long flags) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.global_init(flags) : CURLE_FAILED_INIT;
}

CURL* curl_easy_init(void) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.easy_init() : nullptr;
}

CURLcode curl_easy_setopt(CURL* curl, CURLoption option, ...) {
    const TCurl& c = Curl();
    if (!c.Aberta()) return CURLE_FAILED_INIT;
    // The option's number says the type of its value (curl.h's CURLOPTTYPE_*).
    std::va_list ap;
    va_start(ap, option);
    CURLcode r;
    const int o = static_cast<int>(option);
    if (o < CURLOPTTYPE_OBJECTPOINT)
        r = c.easy_setopt(curl, option, va_arg(ap, long));
    else if (o < CURLOPTTYPE_FUNCTIONPOINT)
        r = c.easy_setopt(curl, option, va_arg(ap, void*));
    else if (o < CURLOPTTYPE_OFF_T)
        r = c.easy_setopt(curl, option, va_arg(ap, void (*)()));
    else if (o < CURLOPTTYPE_BLOB)
        r = c.easy_setopt(curl, option, va_arg(ap, curl_off_t));
    else
        r = c.easy_setopt(curl, option, va_arg(ap, void*));
    va_end(ap);
    return r;
}

CURLcode curl_easy_perform(CURL* curl) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.easy_perform(curl) : CURLE_FAILED_INIT;
}

void curl_easy_cleanup(CURL* curl) {
    const TCurl& c = Curl();
    if (c.Aberta()) c.easy_cleanup(curl);
}

CURLcode curl_easy_getinfo(CURL* curl, CURLINFO info, ...) {
    const TCurl& c = Curl();
    if (!c.Aberta()) return CURLE_FAILED_INIT;
    // Every CURLINFO takes a pointer to where its value goes.
    std::va_list ap;
    va_start(ap, info);
    const CURLcode r = c.easy_getinfo(curl, info, va_arg(ap, void*));
    va_end(ap);
    return r;
}

void curl_easy_reset(CURL* curl) {
    const TCurl& c = Curl();
    if (c.Aberta()) c.easy_reset(curl);
}

const char* curl_easy_strerror(CURLcode codigo) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.easy_strerror(codigo) : c.erro.c_str();
}

curl_slist* curl_slist_append(curl_slist* lista, const char* texto) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.slist_append(lista, texto) : nullptr;
}

void curl_slist_free_all(curl_slist* lista) {
    const TCurl& c = Curl();
    if (c.Aberta()) c.slist_free_all(lista);
}

void curl_free(void* p) {
    const TCurl& c = Curl();
    if (c.Aberta()) c.free(p);
}

CURLSH* curl_share_init(void) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.share_init() : nullptr;
}

CURLSHcode curl_share_setopt(CURLSH* share, CURLSHoption option, ...) {
    const TCurl& c = Curl();
    if (!c.Aberta()) return CURLSHE_NOT_BUILT_IN;
    std::va_list ap;
    va_start(ap, option);
    CURLSHcode r;
    switch (option) {
        case CURLSHOPT_SHARE:
        case CURLSHOPT_UNSHARE:
            r = c.share_setopt(share, option, va_arg(ap, int));  // a curl_lock_data
            break;
        case CURLSHOPT_LOCKFUNC:
        case CURLSHOPT_UNLOCKFUNC:
            r = c.share_setopt(share, option, va_arg(ap, void (*)()));
            break;
        default:
            r = c.share_setopt(share, option, va_arg(ap, void*));
            break;
    }
    va_end(ap);
    return r;
}

CURLSHcode curl_share_cleanup(CURLSH* share) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.share_cleanup(share) : CURLSHE_INVALID;
}

CURLU* curl_url(void) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.url() : nullptr;
}

void curl_url_cleanup(CURLU* url) {
    const TCurl& c = Curl();
    if (c.Aberta()) c.url_cleanup(url);
}

CURLUcode curl_url_get(CURLU* url, CURLUPart parte, char** texto, unsigned int flags) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.url_get(url, parte, texto, flags) : CURLUE_OUT_OF_MEMORY;
}

CURLUcode curl_url_set(CURLU* url, CURLUPart parte, const char* texto, unsigned int flags) {
    const TCurl& c = Curl();
    return c.Aberta() ? c.url_set(url, parte, texto, flags) : CURLUE_OUT_OF_MEMORY;
}

}  // extern "C"
