#pragma once
// The small HTTPS client of the lookups: GET only, peer and host verified against the
// trusted authorities of the settings, redirects followed only to https, a time limit
// and a size limit on the reply.
#include <string>

namespace workflow {

struct TRespostaHttp {
    long Status = 0;
    std::string Corpo;
};

// Raises EFscException with a Portuguese text when the request cannot be made, times out
// or the reply passes the size limit of the settings. Any status comes back as it is.
TRespostaHttp HttpGet(const std::string& Url);

// A text as one path segment of a URL (RFC 3986 unreserved characters kept).
std::string CodificaSegmentoUrl(const std::string& Texto);

}  // namespace workflow
