#pragma once
// The e-mail of the program: one plain-text message with attachments, written here and
// sent through the user's SMTP account.
#include <string>
#include <vector>

namespace workflow {

struct TContaEmail {
    std::string Host;
    int Porta = 587;
    std::string Usuario;
    std::string Senha;
    bool SSL = false;       // implicit TLS; else STARTTLS (both required)
    int TimeoutMs = 30000;  // for each step: connecting, each reply, a transfer standing still
};

struct TMensagemEmail {
    std::string De, NomeDe;
    std::vector<std::string> Para, Copia;
    std::string ResponderPara;
    std::string Assunto;
    std::vector<std::string> Corpo;   // lines
    std::vector<std::string> Anexos;  // paths; each goes under its file name
};

// "" when the address is acceptable, else why not.
std::string ValidarEmail(const std::string& Email);
// The whole message (headers, body and attachments) as sent.
std::string MontaMensagem(const TMensagemEmail& Mensagem);
// Sends; raises EFscException with the server's or the connection's reason.
void EnviaMensagem(const TContaEmail& Conta, const TMensagemEmail& Mensagem);
// The SMTP account of the company settings.
TContaEmail ContaConfigurada();

}  // namespace workflow
