/*
 * Drives an HTTP exchange from start to end: Execute opens session, connection and request, then
 * repeats send and receive while redirects are followed. SetURL splits the address into the parts
 * that the header lines, the TLS choice and the redirects work from. The step methods here are
 * gates: they throw when the session is closed or aborted and otherwise tell whether the exchange
 * may go on, so an override calls them before its own work. A step that returns false ends in
 * Falha, which throws with the text for InternalErrorCode. The connection is closed on success and
 * on failure alike.
 */
#include "dfe/FscWinReqRespClass.h"

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sys/time.h>

#include "platform/Text.h"

namespace dfe {

namespace {

// Texts of the Windows HTTP codes the program tells its users.
const char* TextoCodigo(std::uint32_t code) {
    switch (code) {
        case 12002:
            return "TimeOut de Requisição";
        case 12007:
            return "O nome do servidor não pode ser resolvido";
        case 12029:
            return "Conexão com o Servidor falhou";
        case 12030:
            return "A conexão com o servidor foi redefinida ou encerrada, ou um protocolo SSL incompatível foi "
                   "encontrado";
        case 12031:
            return "A conexão com o servidor foi redefinida";
        case 12045:
            return "Certificado raiz não é confiável pelo provedor de confiança";
        case 12057:
            return "Revogação do Certificado não pode ser verificada porque o servidor de revogação está offline";
        case 12157:
            return "Erro relacionado ao Canal Seguro";
        case 12175:
            return "Um ou mais erros foram encontrados no certificado Secure Sockets Layer (SSL) enviado pelo servidor";
        case 12185:
            return "O contexto para o certificado de cliente SSL não tem uma chave privada associada a ele. O "
                   "certificado de cliente pode ter sido importado para o computador sem a chave privada";
        case 12186:
            return "Falha ao obter a Chave Privada do Certificado para comunicação segura";
        default:
            return "";
    }
}

// Accepts ASCII digits only; an empty text, a sign or a space makes it false. Callers test with it
// before std::atoi, which would quietly read "80x" as 80.
bool ENumero(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string Hora() {
    timeval tv{};
    ::gettimeofday(&tv, nullptr);
    std::tm tm{};
    const std::time_t t = tv.tv_sec;
    ::localtime_r(&t, &tm);
    char buf[32];
    // Local time with milliseconds cut, not rounded: 7999 microseconds are written as 007.
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d:%03d", tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(tv.tv_usec / 1000));
    return buf;
}

}  // namespace

// Names are compared trimmed and without regard to case, so "content-type : text/xml" is replaced
// by a new Content-Type. Only the first match changes, and it keeps its place; lines without a
// colon are passed over.
void DefinirCabecalho(std::vector<std::string>& linhas, const std::string& nome, const std::string& valor) {
    const std::string linha = nome + ": " + valor;
    for (auto& l : linhas) {
        const auto dp = l.find(':');
        if (dp != std::string::npos &&
            platform::AsciiLower(platform::Trim(l.substr(0, dp))) == platform::AsciiLower(nome)) {
            l = linha;
            return;
        }
    }
    linhas.push_back(linha);
}

TFscWinReqResp::TFscWinReqResp() { Clear(); }
TFscWinReqResp::~TFscWinReqResp() = default;

// Resets the request, not the whole object: the URL, the proxy fields, LogFile and ArquivoCA keep
// their values.
void TFscWinReqResp::Clear() {
    Data.clear();
    HeaderReq.clear();
    HeaderResp.clear();
    TimeOut = 10000;
    SetMethod("GET");
    MimeType = "text/html";
    Charset = "utf-8";
    SoapAction.clear();
    CertContext = nullptr;
    SSLType = TSSLType::LT_all;
    redirects_ = 0;
    HTTPResultCode = 0;
    InternalErrorCode = 0;
}

// Stored in upper case because the redirect rules and the transport compare it with literals such
// as "GET".
void TFscWinReqResp::SetMethod(std::string_view v) { method_ = platform::AsciiUpper(std::string(v)); }

void TFscWinReqResp::SetURL(std::string_view v) {
    if (v == url_) return;
    url_ = v;
    // protocol://[user[:pass]@]host[:port][/path][?query]; defaults http, localhost, "/".
    std::string resto = url_;
    protocolo_ = "http";
    const auto sep = resto.find("://");
    if (sep != std::string::npos) {
        protocolo_ = resto.substr(0, sep);
        resto = resto.substr(sep + 3);
    } else if (resto.rfind("//", 0) == 0) {
        resto = resto.substr(2);
    }
    // A query may follow the host directly: "srv?x=1" ends the authority at "?", and the URI
    // becomes "/?x=1".
    const auto fimAutoridade = resto.find_first_of("/?");
    std::string autoridade = resto.substr(0, fimAutoridade);
    uri_ = fimAutoridade == std::string::npos ? "/" : resto.substr(fimAutoridade);
    if (!uri_.empty() && uri_[0] == '?') uri_ = "/" + uri_;
    // The last "@" is the separator, so one inside the password does not cut the host short.
    const auto arroba = autoridade.rfind('@');
    if (arroba != std::string::npos) autoridade = autoridade.substr(arroba + 1);
    porta_.clear();
    // An IPv6 address has colons of its own, so the port is looked for only after the bracket:
    // "[::1]:8080" gives host "[::1]", brackets kept, and port 8080.
    if (!autoridade.empty() && autoridade[0] == '[') {
        const auto fecha = autoridade.find(']');
        host_ = autoridade.substr(0, fecha == std::string::npos ? std::string::npos : fecha + 1);
        if (fecha != std::string::npos && fecha + 1 < autoridade.size() && autoridade[fecha + 1] == ':')
            porta_ = autoridade.substr(fecha + 2);
    } else {
        const auto dp = autoridade.rfind(':');
        host_ = autoridade.substr(0, dp);
        if (dp != std::string::npos) porta_ = autoridade.substr(dp + 1);
    }
    if (host_.empty()) host_ = "localhost";
    if (porta_.empty()) porta_ = platform::AsciiUpper(protocolo_) == "HTTPS" ? "443" : "80";
}

// Answers for the current URL, so the result can change in the middle of an exchange when a
// redirect switches the protocol.
bool TFscWinReqResp::UseSSL() const { return platform::AsciiUpper(protocolo_) == "HTTPS"; }

// The length limit of five digits keeps std::atoi within range. A port that is not a number, is
// longer or is 0 falls back to the protocol's default, while porta_ keeps the text as given.
int TFscWinReqResp::PortNumber() const {
    const int n = ENumero(porta_) && porta_.size() < 6 ? std::atoi(porta_.c_str()) : 0;
    if (n != 0) return n;
    return UseSSL() ? 443 : 80;
}

// Works on a copy, so calling it for the log and again for the send adds nothing to HeaderReq.
// MimeType, Charset and SoapAction win over lines of the same name given by the caller; when they
// are empty, the caller's lines stay.
std::string TFscWinReqResp::CalculateHeaderReq() const {
    std::vector<std::string> linhas = HeaderReq;
    // The default port is left out of Host: https on 443 sends "srv", https on 8443 sends
    // "srv:8443".
    const bool portaPadrao = (porta_ == "80" && !UseSSL()) || (porta_ == "443" && UseSSL());
    linhas.insert(linhas.begin(), "Host: " + (portaPadrao ? host_ : host_ + ":" + porta_));
    if (!MimeType.empty())
        DefinirCabecalho(linhas, "Content-Type", MimeType + (Charset.empty() ? "" : "; charset=" + Charset));
    if (!Charset.empty()) DefinirCabecalho(linhas, "Accept-Charset", Charset);
    if (!SoapAction.empty()) {
        std::string a;
        for (char c : SoapAction) a += c == '"' ? std::string("\"\"") : std::string(1, c);
        DefinirCabecalho(linhas, "SOAPAction", "\"" + a + "\"");
    }
    std::string out;
    // Lines are joined by CRLF with none at the end; the transport splits them at the same mark.
    for (std::size_t i = 0; i < linhas.size(); ++i) out += (i ? "\r\n" : "") + linhas[i];
    return out;
}

// A port that is empty, not a number or 0 is left out and the host stands alone.
std::string TFscWinReqResp::GetProxyHostAndPort() const {
    if (ENumero(ProxyPort) && std::atoi(ProxyPort.c_str()) != 0) return ProxyHost + ":" + ProxyPort;
    return ProxyHost;
}

// 12002 gives "Erro: 12002 - TimeOut de Requisição". An unlisted code still shows its number, and
// 0 gives an empty text.
std::string TFscWinReqResp::GetWinInetError(std::uint32_t code) const {
    std::string texto = TextoCodigo(code);
    if (code != 0) texto = std::to_string(code) + " - " + texto;
    return texto.empty() ? texto : "Erro: " + texto;
}

// Opens and closes the file for each line, so what was logged is on file even if a later step
// throws. A file that cannot be opened is ignored without an error.
void TFscWinReqResp::Log(const std::string& linha) const {
    if (LogFile.empty()) return;
    std::ofstream out(LogFile, std::ios::app | std::ios::binary);
    out << Hora() << " - " << linha << "\n";
}

// Also throws when no session was ever opened, so a step called out of order reports the same text
// as an abort.
void TFscWinReqResp::CheckNotAborted() const {
    if (!IsSessionOpen()) throw EFscWinReqResp("Conexão foi abortada");
}

// Reads InternalErrorCode at the moment of the call, so a step has to set it before returning
// false.
void TFscWinReqResp::Falha(const char* formato) const {
    std::string f = formato;
    const auto p = f.find("%s");
    if (p != std::string::npos) f.replace(p, 2, GetWinInetError(InternalErrorCode));
    throw EFscWinReqResp(f);
}

void TFscWinReqResp::ClearResponse() {
    CloseConnection();
    HeaderResp.clear();
    redirects_ = 0;
}

bool TFscWinReqResp::InternalOpenConnection() {
    CheckNotAborted();
    return true;
}
// Returns true rather than RequestOpen, because the override marks the request as open only after
// this check.
bool TFscWinReqResp::InternalOpenRequest() {
    CheckNotAborted();
    return true;
}
bool TFscWinReqResp::SetHeaderReq() {
    CheckNotAborted();
    return RequestOpen();
}
bool TFscWinReqResp::SendData(const std::string&) {
    CheckNotAborted();
    return RequestOpen();
}
bool TFscWinReqResp::ReceiveResponse() {
    CheckNotAborted();
    return RequestOpen();
}
// 0 reads as the end of the body and -1 as a failure, so an override must test for a negative
// result before copying.
long TFscWinReqResp::ReadData(char*, std::size_t) {
    CheckNotAborted();
    return RequestOpen() ? 0 : -1;
}
// This step and SetConnectionSSL run before a request exists, so they depend on the session alone.
bool TFscWinReqResp::SetConnectionTimeOut() {
    CheckNotAborted();
    return IsSessionOpen();
}
bool TFscWinReqResp::SetConnectionSSL() {
    CheckNotAborted();
    return IsSessionOpen();
}
// From here on the steps belong to the request and fail if InternalOpenRequest has not opened it.
bool TFscWinReqResp::SetConnectionCertificate() {
    CheckNotAborted();
    return RequestOpen();
}
bool TFscWinReqResp::SetConnectionSecurityFlags() {
    CheckNotAborted();
    return RequestOpen();
}
bool TFscWinReqResp::SetProxyUser() {
    CheckNotAborted();
    return RequestOpen();
}

void TFscWinReqResp::FindIEProxy() {
    const char* nomes[] = {UseSSL() ? "https_proxy" : "http_proxy", UseSSL() ? "HTTPS_PROXY" : "HTTP_PROXY",
                           "all_proxy", "ALL_PROXY"};
    std::string texto;
    for (const char* n : nomes) {
        const char* v = std::getenv(n);
        if (v != nullptr && *v != '\0') {
            texto = v;
            break;
        }
    }
    Log("  FindIEProxy: " + texto);
    const auto esquema = texto.find("://");
    if (esquema != std::string::npos) texto = texto.substr(esquema + 3);
    const auto barra = texto.find('/');
    if (barra != std::string::npos) texto = texto.substr(0, barra);
    const auto arroba = texto.rfind('@');
    if (arroba != std::string::npos) texto = texto.substr(arroba + 1);
    const auto dp = texto.find(':');
    ProxyHost = dp == std::string::npos ? texto : texto.substr(0, dp);
    ProxyPort = dp == std::string::npos ? std::string() : texto.substr(dp + 1);
}

void TFscWinReqResp::CheckProxyParams() {
    // A proxy set by the caller is kept. One found in the environment stays in ProxyHost, so later
    // exchanges of this object do not search again.
    if (ProxyHost.empty()) FindIEProxy();
    Log("  CheckProxyParams: " + GetProxyHostAndPort());
}

void TFscWinReqResp::OpenSession() {
    Log("OpenSession, URL: " + url_ + ", Proxy: " + GetProxyHostAndPort());
    // Must come before InternalOpenSession, which builds its proxy setting from ProxyHost.
    CheckProxyParams();
    if (!InternalOpenSession()) Falha("Falha abrindo Sessão HTTP. %s");
    Log("  SetConnectionTimeOut " + std::to_string(TimeOut));
    if (!SetConnectionTimeOut()) Falha("Falha ajustando Timeout da Conexão. %s");
    Log(std::string("  SetConnectionSSL, UseSSL: ") + (UseSSL() ? "True" : "False"));
    if (!SetConnectionSSL()) Falha("Falha ajustando SSL. %s");
}

void TFscWinReqResp::OpenConnection() {
    Log("OpenConnection, Port: " + porta_ + ", Host: " + host_);
    if (!InternalOpenConnection()) Falha("Falha abrindo Conexão HTTP. %s");
}

void TFscWinReqResp::OpenRequest() {
    Log("OpenRequest, Method: " + method_ + ", URI: " + uri_ + ", UseSSL: " + (UseSSL() ? "True" : "False"));
    if (!InternalOpenRequest()) Falha("Falha abrindo Requisição HTTP. %s");
    Log(std::string("  SetConnectionCertificate, UseSSL: ") + (UseSSL() ? "True" : "False"));
    if (!SetConnectionCertificate()) Falha("Falha ajustando certificado na Conexão. %s");
    Log(std::string("  SetConnectionSecurityFlags, UseSSL: ") + (UseSSL() ? "True" : "False"));
    if (!SetConnectionSecurityFlags()) Falha("Falha ajustando parâmetros de segurança na Conexão. %s");
    Log("  SetProxyUser, User: " + ProxyUser);
    if (!SetProxyUser()) Falha("Falha ajustando Usuário no Proxy. %s");
}

void TFscWinReqResp::Send() {
    Log("Send");
    Log("  SetHeaderReq:\n" + CalculateHeaderReq());
    if (!SetHeaderReq()) Falha("Falha ajustando o Cabeçalho da Requisição. %s");
    Log("  SendData: " + std::to_string(Data.size()) + " bytes");
    if (!SendData(Data)) Falha("Falha Enviando a Requisição. %s");
    // Extra headers serve one send only; after a failure they remain, since Falha has thrown
    // before this line.
    HeaderReq.clear();
}

void TFscWinReqResp::Receive(std::string& resposta) {
    Log("Receive");
    Log("  ReceiveResponse");
    if (!ReceiveResponse()) Falha("Falha ao Receber Resposta. %s");
    // Each reply replaces the one before, so after redirects only the body of the last reply is
    // left.
    resposta.clear();
    std::vector<char> buf(32768);
    for (;;) {
        const long n = ReadData(buf.data(), buf.size());
        if (n < 0) Falha("Falha ao Ler Dados da Resposta. %s");
        if (n == 0) break;
        resposta.append(buf.data(), static_cast<std::size_t>(n));
    }
    Log("  Response Data: " + std::to_string(resposta.size()) + " bytes");
}

std::string TFscWinReqResp::GetURLBasePath(const std::string& url) {
    const auto p = url.rfind('/');
    return p == std::string::npos ? url : url.substr(0, p + 1);
}

// Follows at most ten redirects. The next redirect reply is not an error: it is returned as the
// result with its 3xx status, as is a status not listed here.
bool TFscWinReqResp::CheckRedirection() {
    const int s = HTTPResultCode;
    if ((s == 301 || s == 302 || s == 303 || s == 307) && redirects_ < 10) {
        AdjustForRedirection();
        return true;
    }
    return false;
}

void TFscWinReqResp::AdjustForRedirection() {
    ++redirects_;
    Log("AdjustForRedirection - " + std::to_string(redirects_));
    std::string alvo;
    for (const auto& l : HeaderResp) {
        if (platform::StartsWithIgnoreCase(l, "Location:")) {
            alvo = l.substr(9);
            break;
        }
    }
    alvo = platform::Trim(alvo.substr(0, alvo.find(';')));
    Log("  Location: " + alvo);
    const bool absoluto = alvo.rfind("//", 0) == 0 || alvo.find("://") != std::string::npos ||
                          platform::StartsWithIgnoreCase(alvo, "www.");
    if (absoluto)
        SetURL(alvo);
    else if (!alvo.empty() && alvo[0] == '/')
        // A path of the same server replaces the current path.
        SetURL(protocolo_ + "://" + host_ + ":" + porta_ + alvo);
    else
        SetURL(GetURLBasePath(url_) + alvo);
    Data.clear();
    HeaderReq.clear();
    HeaderResp.clear();
    MimeType = "text/html";
    const int s = HTTPResultCode;
    // 303 turns any method into GET, while 301 and 302 do so only for POST: a PUT answered with
    // 302 stays PUT, and 307 keeps the method.
    if (method_ != "GET" && (s == 303 || (method_ == "POST" && (s == 301 || s == 302)))) SetMethod("GET");
}

// Session, connection and request are opened once. A redirect repeats only Send and Receive, so
// SendData has to take URL, method and headers afresh each time.
void TFscWinReqResp::Execute(std::string& resposta) {
    ClearResponse();
    try {
        OpenSession();
        OpenConnection();
        OpenRequest();
        do {
            Send();
            Receive(resposta);
            // Must be set before CheckRedirection, which decides on this value.
            HTTPResultCode = GetHTTPResultCode();
        } while (CheckRedirection());
    } catch (...) {
        CloseConnection();
        throw;
    }
    CloseConnection();
}

void TFscWinReqResp::Abort() { CloseConnection(); }

}  // namespace dfe
