// The answers of the national API's stand-in that are changed on the way: the service has
// done its work and answered, and what reaches the client is another body (what a relay, a
// gateway or a mix-up of replies would deliver). Kept apart from the service's own routes.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/fakes/national_api.h"

namespace kovr_fakes::desvio {

// The document text without its own signature (the last one; a DPS inside keeps its own).
std::string SemAssinatura(std::string x);

// Whether a scripted reply is one of these.
bool EDesvio(RespostaRoteirizada::Tipo tipo);

struct Contexto {
    RotaNacional rota = RotaNacional::Desconhecida;
    std::string chave;                    // the key of the request's route, when it has one
    bool porSequencia = false;            // an event route by type and sequence (packed twice)
    std::vector<NFSeEmitida> emitidas;    // what the service holds, the request's work done
    // Signs an NFS-e text as the service does.
    std::function<std::string(const std::string&)> assinarNFSe;
    // Signs an NFS-e text with a self-signed certificate no authority issued.
    std::function<std::string(const std::string&)> assinarNFSeAutoassinado;
    // The same request answered by the service again: status and body.
    std::function<std::pair<int, std::string>()> repetir;
};

// The body (and status) that leaves in place of the service's own answer.
void Desviar(const RespostaRoteirizada& roteiro, const Contexto& contexto, int& status, std::string& corpo);

}  // namespace kovr_fakes::desvio
