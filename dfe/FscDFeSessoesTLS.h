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

// Forgets every session kept, and closes every connection kept: the next request to each server
// makes a new connection and a full handshake (requests running keep theirs until they end).
void EsquecerSessoesTLS();

// A libcurl handle kept with its open connections (TLS made under its client certificate, its
// server checked under its authorities), for the next request of the same user: `identidade`
// names all that went into its connections (client certificate, authorities, TLS version,
// proxy). Null when none is kept.
struct TConexaoGuardada {
    CURL* h = nullptr;
    std::string identidade;
};

// Takes a handle kept under `chave` (what the caller knows of the identity before making the
// request); no other request gets it until it is given back. The caller compares its
// identidade with the request's own and does not use a handle kept under another one.
TConexaoGuardada TomarConexaoGuardada(const std::string& chave);
// Keeps `h` (released by its request, see platform::TConexaoCurl::Solta) under `chave`, its
// connections made under `identidade`; past the number kept the handle is closed.
void GuardarConexao(const std::string& chave, const std::string& identidade, CURL* h);

}  // namespace dfe
