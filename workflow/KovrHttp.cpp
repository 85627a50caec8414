#include "workflow/KovrHttp.h"

#include <curl/curl.h>

#include <memory>

#include "platform/Exceptions.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

namespace {

struct Leitura {
    std::string corpo;
    std::size_t limite = 0;
    bool excedeu = false;
};

std::size_t Escreve(char* dados, std::size_t tamanho, std::size_t n, void* usuario) {
    auto* l = static_cast<Leitura*>(usuario);
    const std::size_t total = tamanho * n;
    if (l->corpo.size() + total > l->limite) {
        l->excedeu = true;
        return 0;  // stops the transfer
    }
    l->corpo.append(dados, total);
    return total;
}

}  // namespace

TRespostaHttp HttpGet(const std::string& Url) {
    const TServicosExternos s = ServicosExternos();
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> h(curl_easy_init(), &curl_easy_cleanup);
    if (!h) throw platform::EFscException("Não foi possível iniciar a conexão HTTP.");
    Leitura l;
    l.limite = s.MaximoResposta;
    char erro[CURL_ERROR_SIZE] = {};
    CURL* c = h.get();
    curl_easy_setopt(c, CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(s.TimeoutConsultaMs));
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(s.TimeoutConsultaMs));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.ArquivoCA.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, s.ArquivoCA.c_str());
    curl_easy_setopt(c, CURLOPT_USERAGENT, "Kovrinex NFS-e");
    curl_easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &Escreve);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &l);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, erro);
    const CURLcode rc = curl_easy_perform(c);
    if (l.excedeu)
        throw platform::EFscException("A resposta passou de " + std::to_string(s.MaximoResposta / 1024) +
                                      " KiB e foi recusada.");
    if (rc != CURLE_OK)
        throw platform::EFscException(std::string("Falha na conexão: ") + (erro[0] ? erro : curl_easy_strerror(rc)));
    TRespostaHttp r;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &r.Status);
    r.Corpo = std::move(l.corpo);
    return r;
}

std::string CodificaSegmentoUrl(const std::string& Texto) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    for (unsigned char c : Texto) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            r += static_cast<char>(c);
        } else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

}  // namespace workflow
