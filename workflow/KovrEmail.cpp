// E-mail of TFscTools: the message is written here (headers, the plain-text body and the attachments as MIME parts) and
// sent by libcurl's SMTP client over implicit TLS or STARTTLS, both required, with the server's certificate and host
// name verified.
#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>

#include "foundation/KovrConfig.h"
#include "foundation/KovrTools.h"
#include "platform/CabecalhoEmail.h"
#include "platform/Codec.h"
#include "platform/ConexaoCurl.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "workflow/KovrEmail.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

namespace fs = std::filesystem;

namespace {

// Either character alone counts, since a lone CR or LF may also be taken as a line end in a
// header.
bool TemQuebra(const std::string& t) { return t.find_first_of("\r\n") != std::string::npos; }

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 letters pass unchanged.
std::string Minusculas(std::string t) {
    for (auto& c : t)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return t;
}

// The cast matters where char is signed: the byte 0xC3 would be -61 there and pass as less than
// 0x80.
bool SoAscii(const std::string& t) {
    return std::all_of(t.begin(), t.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Base64 in lines of 76 characters, each ended by CR LF.
std::string Base64Linhas(const std::string& dados) {
    const std::string b = platform::Base64Encode(dados);
    std::string r;
    // Room for the text, two bytes per full line and two for a last short one. 100 bytes encode to
    // 136 characters, in lines of 76 and 60, so 136 + 2 + 2 = 140 is exactly what is written.
    // Empty data gives no line at all.
    r.reserve(b.size() + b.size() / 76 * 2 + 2);
    for (std::size_t i = 0; i < b.size(); i += 76) r += b.substr(i, 76) + "\r\n";
    return r;
}

// The file name as a header parameter: quoted when ASCII, else RFC 2231 (percent-encoded UTF-8).
std::string ParametroNome(const std::string& nomeParam, const std::string& valor) {
    // A quote or a backslash would end or escape the quoted form, so such names take the encoded
    // form even when ASCII. CR and LF are ASCII and stay as they are here, which is why EnviaEmail
    // refuses them in file names beforehand.
    if (SoAscii(valor) && valor.find_first_of("\"\\") == std::string::npos) return nomeParam + "=\"" + valor + "\"";
    static const char* hex = "0123456789ABCDEF";
    std::string r = nomeParam + "*=UTF-8''";
    // The unsigned type keeps c >> 4 within 0 to 15 for bytes above 0x7F. "nota é.pdf" becomes
    // nota%20%C3%A9.pdf.
    for (unsigned char c : valor) {
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_')
            r += static_cast<char>(c);
        else {
            r += '%';
            r += hex[c >> 4];
            r += hex[c & 15];
        }
    }
    return r;
}

// The extension is compared in lower case, so "NOTA.PDF" is a PDF too. An unknown or absent
// extension falls back to the generic binary type.
std::string TipoMime(const std::string& nome) {
    const std::string ext = Minusculas(fs::path(nome).extension().string());
    if (ext == ".pdf") return "application/pdf";
    if (ext == ".xml") return "application/xml";
    if (ext == ".zip") return "application/zip";
    if (ext == ".csv") return "text/csv";
    if (ext == ".txt") return "text/plain";
    return "application/octet-stream";
}

// Gives two hexadecimal digits per byte, so 12 bytes make 24 characters.
std::string Aleatorio(std::size_t bytes) {
    static const char* hex = "0123456789abcdef";
    std::random_device rd;
    std::string r;
    for (std::size_t i = 0; i < bytes; ++i) {
        const unsigned v = rd() & 0xFF;
        r += hex[v >> 4];
        r += hex[v & 15];
    }
    return r;
}

// The current local time in the form of the Date header. The day and month names come from fixed
// English tables because those of strftime follow the locale.
std::string DataRfc5322() {
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    static const char* dias[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* meses[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // tm_gmtoff is in seconds east of UTC. For -10800 the offset is -180 minutes; the sign is
    // taken off first, then 180 / 60 and 180 % 60 print as "-0300".
    long off = local.tm_gmtoff / 60;
    const char sinal = off < 0 ? '-' : '+';
    if (off < 0) off = -off;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d %c%02ld%02ld", dias[local.tm_wday], local.tm_mday,
                  meses[local.tm_mon], local.tm_year + 1900, local.tm_hour, local.tm_min, local.tm_sec, sinal, off / 60,
                  off % 60);
    return buf;
}

// Reads the whole file into memory, in binary mode so that no byte is translated.
std::string LerArquivo(const std::string& caminho) {
    std::ifstream f(caminho, std::ios::binary);
    if (!f) throw platform::EFscException("Não foi possível ler o anexo " + caminho);
    return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A host name, an IPv4 address or a bracketed IPv6 address.
bool HostValido(const std::string& h) {
    // Only the length and the characters are checked, not the form. Characters such as '/', '@' or
    // a space would change the meaning of the URL that EnviaMensagem builds from the host.
    if (h.empty() || h.size() > 253) return false;
    return std::all_of(h.begin(), h.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-' ||
               c == ':' || c == '[' || c == ']';
    });
}

// A message from the account's user, under the company's name.
TMensagemEmail MensagemDaConta(const TContaEmail& conta) {
    TMensagemEmail m;
    // The account's user doubles as the sender address, so it must be a full e-mail address;
    // EnviaMensagem refuses it otherwise.
    m.De = platform::Trim(conta.Usuario);
    m.NomeDe = platform::Trim(foundation::Config->GetRazao());
    // The name goes into the From header, where a line break would start another header line.
    m.NomeDe.erase(std::remove_if(m.NomeDe.begin(), m.NomeDe.end(), [](char c) { return c == '\r' || c == '\n'; }),
                   m.NomeDe.end());
    return m;
}

// The read position of one upload. dados is borrowed, so the text must stay alive and unchanged
// until the transfer ends.
struct Envio {
    const std::string* dados;
    std::size_t pos = 0;
};

// Read callback of libcurl: copies the next piece, at most tamanho * n bytes, and moves the
// position. With 40000 bytes and a buffer of 16384 the calls give 16384, 16384 and 7232; after
// that the answer is 0, which means the end of the data.
std::size_t Le(char* buffer, std::size_t tamanho, std::size_t n, void* usuario) {
    auto* e = static_cast<Envio*>(usuario);
    const std::size_t resta = e->dados->size() - e->pos;
    const std::size_t k = std::min(resta, tamanho * n);
    std::copy_n(e->dados->data() + e->pos, k, buffer);
    e->pos += k;
    return k;
}

}  // namespace

// Answers an empty text for a valid address and the reason otherwise, so callers test the result
// with empty(). Nothing is trimmed here: a space at either end makes the address invalid.
std::string ValidarEmail(const std::string& Email) {
    if (Email.empty()) return "E-mail vazio.";
    if (TemQuebra(Email)) return "E-mail com quebra de linha.";
    const auto arroba = Email.find('@');
    if (arroba == std::string::npos || arroba == 0 || Email.find('@', arroba + 1) != std::string::npos)
        return "E-mail sem o \"@\".";
    const std::string local = Email.substr(0, arroba);
    const std::string dominio = Email.substr(arroba + 1);
    for (char c : local)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              std::string(".!#$%&'*+/=?^_`{|}~-").find(c) != std::string::npos))
            return "E-mail com caractere inválido.";
    // local has at least one character by now, because an '@' at position 0 was refused, so
    // front() and back() are defined.
    if (local.front() == '.' || local.back() == '.' || local.find("..") != std::string::npos)
        return "E-mail com ponto fora do lugar.";
    // The size is tested first, which also keeps front() and back() off an empty domain. The
    // shortest domain accepted is of the form "a.b".
    if (dominio.size() < 3 || dominio.find('.') == std::string::npos || dominio.front() == '.' ||
        dominio.back() == '.' || dominio.find("..") != std::string::npos)
        return "Domínio do e-mail inválido.";
    // Only ASCII letters, digits, '.' and '-' pass, so a domain with accents has to be given in
    // its ASCII form.
    for (char c : dominio)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '-'))
            return "Domínio do e-mail inválido.";
    return {};
}

// Builds the complete message text: headers, a blank line, the text part, one part per attachment
// and the closing boundary. It raises when an attachment cannot be read.
std::string MontaMensagem(const TMensagemEmail& M) {
    // Each part's content is base64, whose alphabet has no '_', so the boundary cannot appear
    // inside the encoded data.
    const std::string fronteira = "=_kovrinex_" + Aleatorio(12);
    // Needs an address with '@', which EnviaMensagem checks before calling. Without one, npos + 1
    // wraps to 0 and the whole text would be taken as the domain.
    std::string dominio = M.De.substr(M.De.find('@') + 1);
    std::string s;
    s += "Date: " + DataRfc5322() + "\r\n";
    s += "Message-ID: <" + Aleatorio(16) + "@" + dominio + ">\r\n";
    s += platform::CabecalhoRemetente("From", M.NomeDe, M.De);
    s += platform::CabecalhoEnderecos("To", M.Para);
    if (!M.Copia.empty()) s += platform::CabecalhoEnderecos("Cc", M.Copia);
    if (!M.ResponderPara.empty()) s += platform::CabecalhoEnderecos("Reply-To", {M.ResponderPara});
    s += platform::CabecalhoTexto("Subject", M.Assunto);
    s += "MIME-Version: 1.0\r\n";
    // The second CR LF is the blank line that ends the headers; anything added to the headers must
    // come before it.
    s += "Content-Type: multipart/mixed; boundary=\"" + fronteira + "\"\r\n\r\n";
    s += "--" + fronteira + "\r\n";
    s += "Content-Type: text/plain; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
    std::string corpo;
    for (const auto& l : M.Corpo) corpo += l + "\r\n";
    // Base64 keeps the accented text in ASCII and the lines short, however long a line of the body
    // is.
    s += Base64Linhas(corpo);
    for (const auto& a : M.Anexos) {
        const std::string nomeArq = fs::path(a).filename().string();
        s += "--" + fronteira + "\r\n";
        s += "Content-Type: " + TipoMime(nomeArq) + "; " + ParametroNome("name", nomeArq) + "\r\n";
        s += "Content-Disposition: attachment; " + ParametroNome("filename", nomeArq) + "\r\n";
        s += "Content-Transfer-Encoding: base64\r\n\r\n";
        s += Base64Linhas(LerArquivo(a));
    }
    // The two hyphens after the boundary mark the end of the last part; without them a reader may
    // take the message as cut off.
    s += "--" + fronteira + "--\r\n";
    return s;
}

// Sends one message and returns only when the transfer succeeded; any failure raises. Host and
// sender are checked before the attachments are read. The recipients are used as given, so callers
// validate them first.
void EnviaMensagem(const TContaEmail& Conta, const TMensagemEmail& M) {
    if (!HostValido(Conta.Host)) throw platform::EFscException("Servidor SMTP inválido: " + Conta.Host);
    if (!ValidarEmail(M.De).empty()) throw platform::EFscException("E-mail do remetente inválido: " + M.De);
    const std::string dados = MontaMensagem(M);
    // The time limit is that of each step, not of the whole send: the connection, each reply
    // of the server, and a transfer that stops moving. A package of 25 MB on a slow line or a
    // busy machine takes longer than one step's limit and still arrives.
    const long segundos = std::max(1L, static_cast<long>((Conta.TimeoutMs + 999) / 1000));
    platform::TPoliticaConexao politica;
    politica.Protocolos = "smtp,smtps";
    politica.ArquivoCA = ServicosExternos().ArquivoCA;
    politica.TimeoutConexaoMs = static_cast<long>(Conta.TimeoutMs);
    // segundos is TimeoutMs rounded up to whole seconds, never below 1: 30000 gives 30, 1500 gives
    // 2499 / 1000 = 2, and 0 gives 1.
    politica.TimeoutRespostaSegundos = segundos;
    politica.SemDadosSegundos = segundos;
    platform::TConexaoCurl conexao(politica, "Não foi possível iniciar a conexão SMTP.");
    CURL* c = conexao.Handle();
    const std::string url =
        std::string(Conta.SSL ? "smtps://" : "smtp://") + Conta.Host + ":" + std::to_string(Conta.Porta);
    // These are the envelope recipients, to whom the server delivers. The Cc header alone sends
    // nothing, so the copies are added here too.
    curl_slist* rcpt = nullptr;
    for (const auto& p : M.Para) rcpt = curl_slist_append(rcpt, ("<" + p + ">").c_str());
    for (const auto& p : M.Copia) rcpt = curl_slist_append(rcpt, ("<" + p + ">").c_str());
    // libcurl keeps the pointer to the list without copying it, so the list must live until
    // Executa returns; the unique_ptr also frees it when an exception leaves the function.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> lista(rcpt, &curl_slist_free_all);
    const std::string de = "<" + M.De + ">";
    // dados and envio are locals that the callback reads during Executa, so both must stay in this
    // scope.
    Envio envio{&dados};
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    // The chosen security is required: a server without STARTTLS is refused, never
    // spoken to in plain text.
    curl_easy_setopt(c, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
    curl_easy_setopt(c, CURLOPT_USERNAME, Conta.Usuario.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, Conta.Senha.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, de.c_str());
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, lista.get());
    curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Le);
    curl_easy_setopt(c, CURLOPT_READDATA, &envio);
    // With the size known, libcurl can announce it to a server that supports SIZE, which may then
    // refuse a message that is too large before receiving it.
    curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(dados.size()));
    const CURLcode rc = conexao.Executa();
    if (rc != CURLE_OK) {
        std::string texto = conexao.TextoErro(rc);
        // A refused login gets a text of its own, because the user can correct it in the settings.
        if (rc == CURLE_LOGIN_DENIED) texto = "o servidor recusou o usuário ou a senha (" + texto + ")";
        throw platform::EFscException(texto);
    }
}

// Takes a fresh copy of the settings at each call, so a changed account applies to the next send.
TContaEmail ContaConfigurada() {
    auto& c = *foundation::Config;
    TContaEmail conta;
    conta.Host = platform::Trim(c.GetSMTPHost());
    conta.Porta = c.GetSMTPPorta();
    conta.Usuario = c.GetSMTPUsuario();
    conta.Senha = c.GetSMTPSenha();
    conta.SSL = c.GetSMTPSSL();
    conta.TimeoutMs = 30000;
    return conta;
}

bool EmailConfigurado(std::string& Mensagem) {
    auto& c = *foundation::Config;
    // The host and the user count as missing when they hold only blanks; the password is tested
    // exactly as stored. Mensagem is written only when the answer is false.
    if (!platform::Trim(c.GetSMTPHost()).empty() && !platform::Trim(c.GetSMTPUsuario()).empty() &&
        !c.GetSMTPSenha().empty())
        return true;
    Mensagem = "Para enviar e-mail, configure a sua conta de e-mail em Configurações › Dados.";
    return false;
}

// Checks everything before connecting and reports each refusal through Mensagem and a false
// result. The order decides which message the user sees when several things are wrong: account,
// recipient, attachments, then line breaks.
bool TFscTools::EnviaEmail(const std::string& Para, const std::string& Copia, const std::string& Assunto,
                           const std::vector<std::string>& Corpo, const std::vector<std::string>& Anexos,
                           std::string& Mensagem) {
    Mensagem.clear();
    const std::string para = Minusculas(platform::Trim(Para));
    const std::string copia = Minusculas(platform::Trim(Copia));
    if (!EmailConfigurado(Mensagem)) return false;
    if (!ValidarEmail(para).empty()) {
        Mensagem = "E-mail do destinatário inválido: " + para;
        return false;
    }
    if (Anexos.empty()) {
        Mensagem = "Não há anexo para enviar.";
        return false;
    }
    // The error_code form answers false for a path that cannot be examined, where the other form
    // would throw outside the try below. A folder is refused as well.
    std::error_code ec;
    for (const auto& a : Anexos)
        if (!fs::is_regular_file(a, ec)) {
            Mensagem = "Anexo não encontrado: " + a;
            return false;
        }
    // Nothing that could add a header line reaches the message.
    if (TemQuebra(copia)) {
        Mensagem = "E-mail da cópia inválido: tem quebra de linha.";
        return false;
    }
    if (TemQuebra(Assunto)) {
        Mensagem = "O assunto do e-mail não pode ter quebra de linha.";
        return false;
    }
    for (const auto& a : Anexos)
        if (TemQuebra(fs::path(a).filename().string())) {
            Mensagem = "Nome de anexo inválido (tem quebra de linha): " + fs::path(a).filename().string();
            return false;
        }
    try {
        const TContaEmail conta = ContaConfigurada();
        TMensagemEmail m = MensagemDaConta(conta);
        m.Para.push_back(para);
        // The copy is optional: when it is empty, invalid or the sender's own address, it is left
        // out and the message still goes to the recipient. copia is already in lower case, so the
        // sender is lowered for the comparison.
        if (!copia.empty() && copia != Minusculas(m.De) && ValidarEmail(copia).empty()) {
            m.Copia.push_back(copia);
            // The company sends from the account's user, but answers go to the copied address.
            m.ResponderPara = copia;
        }
        m.Assunto = Assunto;
        m.Corpo = Corpo;
        m.Anexos = Anexos;
        MostraDetalhe("Enviando o e-mail...");
        EnviaMensagem(conta, m);
        // Success means that the server accepted the message; a later bounce is not seen here.
        Mensagem = "E-mail enviado para " + para;
        return true;
    } catch (const std::exception& e) {
        Mensagem = std::string("Falha ao enviar o e-mail: ") + e.what();
        return false;
    }
}

// Sends a message from the account to itself through the same EnviaMensagem, so connection, TLS
// and login are tried exactly as in a real send. It does not go through EnviaEmail, which refuses
// a message without attachments.
bool TFscTools::TestaEmail(std::string& Mensagem) {
    Mensagem.clear();
    if (!EmailConfigurado(Mensagem)) return false;
    const TContaEmail conta = ContaConfigurada();
    try {
        TMensagemEmail m = MensagemDaConta(conta);
        // The recipient is the sender, so the check of M.De in EnviaMensagem covers both.
        m.Para.push_back(m.De);
        m.Assunto = "Teste do e-mail do NFSe";
        m.Corpo = {"Este é um teste da conta de e-mail configurada no NFSe da Kovrinex.",
                   "Se ele chegou, a NFS-e e os XMLs da contabilidade já podem sair por esta conta."};
        MostraDetalhe("Enviando o e-mail...");
        EnviaMensagem(conta, m);
        Mensagem = "E-mail de teste enviado para " + m.De + ". Confira a caixa de entrada.";
        return true;
    } catch (const std::exception& e) {
        // e.what() carries the reason from EnviaMensagem, shown between the general text and the
        // advice.
        Mensagem = platform::JuntaLinhas(
            {"Não foi possível enviar com esta conta:", e.what(), "",
             "Confira o servidor, a porta, a segurança, o usuário e a senha. Gmail e Outlook pedem a \"senha de "
             "app\" da conta, e não a senha normal."});
        return false;
    }
}

}  // namespace workflow
