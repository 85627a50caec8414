/*
 * Keeps one process-wide set of service addresses and limits behind a mutex and hands out copies,
 * so a caller's values do not change under it. The set is built from the struct defaults and the
 * environment on the first read, unless a definition came before. A reset makes the next read
 * build it again.
 */
#include "workflow/KovrServicosExternos.h"

#include <cstdlib>
#include <mutex>
#include <optional>

namespace workflow {

namespace {

std::mutex g_mutex;
std::optional<TServicosExternos> g_servicos;

void DoAmbiente(const char* nome, std::string& valor) {
    const char* v = std::getenv(nome);
    // A variable set to an empty text counts as unset and leaves the default in place.
    if (v && *v) valor = v;
}

TServicosExternos Padrao() {
    TServicosExternos s;
    DoAmbiente("KOVRINEX_NFSE_URL_CNPJ", s.UrlCNPJ);
    DoAmbiente("KOVRINEX_NFSE_URL_CEP", s.UrlCEP);
    DoAmbiente("KOVRINEX_NFSE_PAGINA_CNPJ", s.PaginaCNPJ);
    DoAmbiente("KOVRINEX_NFSE_ARQUIVO_CA", s.ArquivoCA);
    for (std::string* u : {&s.UrlCNPJ, &s.UrlCEP})
        while (!u->empty() && u->back() == '/') u->pop_back();
    return s;
}

}  // namespace

TServicosExternos ServicosExternos() {
    std::lock_guard<std::mutex> l(g_mutex);
    if (!g_servicos) g_servicos = Padrao();
    return *g_servicos;
}

void DefineServicosExternos(const TServicosExternos& Servicos) {
    std::lock_guard<std::mutex> l(g_mutex);
    g_servicos = Servicos;
    for (std::string* u : {&g_servicos->UrlCNPJ, &g_servicos->UrlCEP})
        while (!u->empty() && u->back() == '/') u->pop_back();
}

void RestauraServicosExternos() {
    std::lock_guard<std::mutex> l(g_mutex);
    g_servicos.reset();
}

}  // namespace workflow
