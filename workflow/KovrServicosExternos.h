#pragma once
// Where the program reaches the public services around the NFS-e (the CNPJ and postal
// code lookups, the government's CNPJ enquiry page) and the texts it names them by.
// Each value has a public default and may be replaced by an environment variable at
// start (KOVRINEX_NFSE_URL_CNPJ, KOVRINEX_NFSE_URL_CEP, KOVRINEX_NFSE_PAGINA_CNPJ,
// KOVRINEX_NFSE_ARQUIVO_CA) or by DefineServicosExternos.
#include <string>

namespace workflow {

struct TServicosExternos {
    // Base address of the CNPJ lookup (https); the program appends "/v1/cnpj/" + the digits.
    std::string UrlCNPJ = "https://receitaws.com.br";
    // Base address of the postal code lookup (https), shaped like the public ViaCEP
    // service: "/ws/<cep>/json/" and "/ws/<UF>/<city>/<street>/json/".
    std::string UrlCEP = "https://viacep.com.br";
    // The government's CNPJ enquiry page, opened when the lookup fails.
    std::string PaginaCNPJ = "https://solucoes.receita.fazenda.gov.br/servicos/cnpjreva/cnpjreva_solicitacao.asp";
    // The national issuer's public web portal, where a user checks whether a note exists.
    std::string PortalEmissorNacional = "https://www.nfse.gov.br/EmissorNacional";
    // The public source of the approximate-tax table, named in the note's complement.
    std::string FonteIBPT = "deolhonoimposto.ibpt.org.br";
    // The software credit printed on the DANFSe.
    std::string Sistema = "Kovrinex NFS-e - www.kovrinex.com.br";
    // PEM file of the certificate authorities trusted for every TLS server the program
    // talks to (national API, lookups, SMTP); empty = the system's trusted roots.
    std::string ArquivoCA;
    // Time limit of one exchange with the national API, in milliseconds.
    int TimeoutNFSeMs = 60000;
    // Time limit of one lookup request, in milliseconds.
    int TimeoutConsultaMs = 15000;
    // Largest reply of a lookup that is read (bytes).
    std::size_t MaximoResposta = 1024 * 1024;
};

// The values in force (the environment is read on the first call).
TServicosExternos ServicosExternos();
void DefineServicosExternos(const TServicosExternos& Servicos);
// Back to the defaults and the environment.
void RestauraServicosExternos();

}  // namespace workflow
