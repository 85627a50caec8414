/*
 * Fetches a URL for the lookups and encodes text for use inside one. HttpGet turns the current
 * settings into a connection policy, runs the request and raises on a failed transfer, but leaves
 * judging the HTTP status to its caller. It does not encode the URL, so variable parts go through
 * CodificaSegmentoUrl first.
 */
#include "workflow/KovrHttp.h"

#include "platform/ConexaoCurl.h"
#include "platform/Exceptions.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

TRespostaHttp HttpGet(const std::string& Url) {
    const TServicosExternos s = ServicosExternos();
    platform::TPoliticaConexao p;
    p.MaximoRedirecionamentos = 5;
    p.ArquivoCA = s.ArquivoCA;
    p.TimeoutMs = p.TimeoutConexaoMs = static_cast<long>(s.TimeoutConsultaMs);
    p.MaximoResposta = s.MaximoResposta;
    p.UserAgent = "Kovrinex NFS-e";
    platform::TConexaoCurl c(p, "Não foi possível iniciar a conexão HTTP.");
    curl_easy_setopt(c.Handle(), CURLOPT_URL, Url.c_str());
    curl_easy_setopt(c.Handle(), CURLOPT_ACCEPT_ENCODING, "");
    const CURLcode rc = c.Executa();
    // Tested before the curl code, so a reply over the limit gets its own message instead of the
    // general connection failure.
    if (c.ExcedeuLimite())
        throw platform::EFscException("A resposta passou de " + std::to_string(s.MaximoResposta / 1024) +
                                      " KiB e foi recusada.");
    if (rc != CURLE_OK) throw platform::EFscException("Falha na conexão: " + c.TextoErro(rc));
    TRespostaHttp r;
    r.Status = c.Status();
    r.Corpo = std::move(c.Corpo());
    return r;
}

std::string CodificaSegmentoUrl(const std::string& Texto) {
    static const char* hex = "0123456789ABCDEF";
    std::string r;
    // Unsigned, because a negative char would index outside hex. Each byte is encoded by itself:
    // "ç" in UTF-8 is C3 A7 and gives "%C3%A7". A "%" becomes "%25", so text already encoded must
    // not be passed again.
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
