// The SMTP server of the tests: Debian's aiosmtpd run by tests/fakes/smtp_servidor.py on
// 127.0.0.1 with a certificate of the test PKI, AUTH (PLAIN and/or LOGIN) over TLS, in
// implicit TLS or STARTTLS mode (or, to show that the program refuses it, without TLS).
// It saves each message as received; Mensagens() parses them with Python's email package
// (tests/fakes/smtp_ler.py) into what the tests compare.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

namespace kovr_fakes {

struct AnexoRecebido {
    std::string nome, sha256, tipo;
};

struct MensagemRecebida {
    std::string de;                 // envelope sender
    std::vector<std::string> para;  // envelope recipients
    std::string from, to, cc, replyTo, subject, date, messageId, mime, corpo;
    bool temCc = false, temReplyTo = false;
    // The addresses of From (display name, address) as the current parser and as the older
    // getaddresses read them: one each for a sound header.
    std::vector<std::pair<std::string, std::string>> enderecosFrom, enderecosFromAntigo;
    std::vector<AnexoRecebido> anexos;
    std::vector<std::string> defeitos;  // what the parser found wrong
    std::string bruta;                  // the message as received
};

class SmtpFake {
  public:
    enum class Modo { SSL, STARTTLS, SemTLS };
    // pastaPki: servidor.pem / servidor.key; pasta: where the messages are saved (made).
    SmtpFake(const std::string& pastaPki, const std::string& pasta, Modo modo, const std::string& usuario,
             const std::string& senha, const std::string& mecanismos = "PLAIN,LOGIN");
    ~SmtpFake();
    SmtpFake(const SmtpFake&) = delete;
    SmtpFake& operator=(const SmtpFake&) = delete;

    int Porta() const { return porta_; }
    std::vector<MensagemRecebida> Mensagens() const;
    // From now on each message is held once its data arrived, before the server answers,
    // until Soltar (or the server stops).
    void Segurar();
    // Waits until `n` messages in all have been held (true), or `limite` passed (false).
    bool EsperarSegurados(std::size_t n, std::chrono::milliseconds limite) const;
    // Lets every message held so far go on to its answer.
    void Soltar();

  private:
    std::string pasta_;
    pid_t pid_ = -1;
    int porta_ = 0;
};

}  // namespace kovr_fakes
