// TLS sessions kept for the whole process, so that a later HTTPS request to the same server
// resumes the session instead of making a full handshake (and a signature with the client
// certificate's key) again.
//
// libcurl keys its session cache on the host, the port and the TLS options it was given; it
// knows nothing of what the TLS context callback puts into the connection (the client
// certificate and the authorities trusted), so one cache shared by every request would let a
// request resume a session made under another certificate, or one whose server was checked
// against other authorities. Each identity (client certificate, authorities, TLS version and
// whatever else the caller puts into it) gets a cache of its own; a request only ever resumes
// sessions made under the same identity.
#pragma once

#include <memory>
#include <string>

typedef void CURL;

namespace dfe {

// Attaches `h` to the process's session cache of `identidade` (any text; only its digest is
// kept). The holder returned keeps the cache alive: release it only after `h` is cleaned up.
// Null (and `h` left without a cache) when libcurl cannot make one.
std::shared_ptr<void> CompartilharSessoesTLS(CURL* h, const std::string& identidade);

// Forgets every session kept: the next request to each server makes a full handshake (requests
// running keep theirs until they end).
void EsquecerSessoesTLS();

}  // namespace dfe
