/*
 * Carries one web service exchange from message to extracted result, and holds the HTTP transport
 * below it. ExecutarComHeader drives the path: it prepares the envelope, saves it, checks the
 * certificate, transmits, saves the raw reply, extracts the wanted node and saves that too. Envio,
 * Retorno and Prefixo are shared between these steps, so their order matters. Failures travel as
 * exceptions, with EFscNFSeNaoEnviado kept for those where the request did not reach the server.
 * The variants without SOAP and for REST replace only the preparation of the request and the Body
 * extraction.
 */
#include "nfse_component/FscNFSeXWebserviceBase.h"

#include <curl/curl.h>

#include <filesystem>
#include <fstream>

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "nfse_model/FscXmlUtil.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_component {

using nfse_model::TMetodo;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Transport over the security facade.

namespace {
// libcurl results that mean the request never left: nothing was written to the server.
bool FalhaAntesDoEnvio(int codigo) {
    // Only failures of address, connection or handshake belong here. A timeout or a break while
    // sending or receiving falls to the default, because the server may already have processed the
    // request and a repeat could issue a document twice.
    switch (codigo) {
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
        case CURLE_COULDNT_RESOLVE_PROXY:
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_CONNECT:
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        // The store's HTTP client reports the Windows HTTP codes: no name, no connection, a
        // server or client certificate refused in the handshake.
        case 12007:
        case 12029:
        case 12045:
        case 12157:
        case 12175:
        case 12185:
        case 12186:
            return true;
        default:
            return false;
    }
}
}  // namespace

// Copies the request into the HTTP client of the SSL object, runs it and copies the outcome back.
// The client is cleared first so that nothing from an earlier request remains in it.
void TTransporteDFeSSL::Enviar(const TRequisicaoHttp& requisicao, TRespostaHttp& resposta) {
    auto& http = ssl_.SSLHttpClass();
    http.Clear();
    http.URL = requisicao.URL;
    http.Method = requisicao.Metodo;
    http.MimeType = requisicao.MimeType;
    http.SoapAction = requisicao.SoapAction;
    http.HeaderReq = requisicao.Cabecalhos;
    http.DataReq = requisicao.Corpo;
    // The certificate switch belongs to the shared SSL object, so its value is kept here and put
    // back both after success and in the handler below.
    const bool usarCertificado = ssl_.UseCertificateHTTP;
    ssl_.UseCertificateHTTP = requisicao.UsarCertificado;
    try {
        http.Executar();
    } catch (const std::exception& e) {
        ssl_.UseCertificateHTTP = usarCertificado;
        // Status and internal code are copied before rethrowing, so the caller can still read them
        // from resposta although the call failed.
        resposta.Status = http.HTTPResultCode;
        resposta.ErroInterno = http.InternalErrorCode;
        // Both conditions are needed: an HTTP status other than 0 means a server answered,
        // whatever the internal code says. Other errors go on with their own type.
        if (http.HTTPResultCode == 0 && FalhaAntesDoEnvio(http.InternalErrorCode)) throw EFscNFSeNaoEnviado(e.what());
        throw;
    }
    ssl_.UseCertificateHTTP = usarCertificado;
    resposta.Status = http.HTTPResultCode;
    resposta.ErroInterno = http.InternalErrorCode;
    resposta.Corpo = http.DataResp;
    resposta.Cabecalhos = http.HeaderResp;
}

// ---------------------------------------------------------------------------

void SufixosArquivo(TMetodo metodo, std::string& envio, std::string& resposta) {
    struct Linha {
        TMetodo metodo;
        const char* envio;
        const char* resposta;
    };
    // Each method is paired with the suffixes of its request and reply files. With prefix 123,
    // tmRecepcionar gives 123-env-lot.xml for the message and 123-rec.xml for the result when the
    // format is 0. An empty pair turns saving off, since the save methods return on an empty
    // suffix. Some suffixes are shared, such as those of tmConsultarNFSePorChave and
    // tmObterDANFSE, so equal prefixes lead to equal file names.
    static const Linha tabela[] = {
        {TMetodo::tmRecepcionar, "env-lot", "rec"},
        {TMetodo::tmConsultarSituacao, "con-sit", "sit"},
        {TMetodo::tmConsultarLote, "con-lot", "lista-nfse-con-lot"},
        {TMetodo::tmConsultarNFSePorRps, "con-nfse-rps", "comp-nfse"},
        {TMetodo::tmConsultarNFSe, "con-nfse", "lista-nfse-con"},
        {TMetodo::tmConsultarNFSePorFaixa, "con-nfse-fai", "lista-nfse-fai"},
        {TMetodo::tmConsultarNFSeServicoPrestado, "con-nfse-ser-pres", "lista-nfse-ser-pres"},
        {TMetodo::tmConsultarNFSeServicoTomado, "con-nfse-ser-tom", "lista-nfse-ser-tom"},
        {TMetodo::tmCancelarNFSe, "ped-can", "can"},
        {TMetodo::tmGerar, "ger-nfse", "lista-nfse-ger"},
        {TMetodo::tmGerarLote, "", ""},
        {TMetodo::tmRecepcionarSincrono, "env-lot-sinc", "lista-nfse-sinc"},
        {TMetodo::tmSubstituirNFSe, "ped-sub", "sub"},
        {TMetodo::tmAbrirSessao, "abr-ses", "ret-abr"},
        {TMetodo::tmFecharSessao, "fec-ses", "ret-fec"},
        {TMetodo::tmTeste, "env-lot-teste", "rec-teste"},
        {TMetodo::tmTodos, "", ""},
        {TMetodo::tmGerarToken, "ped-token", "ret-token"},
        {TMetodo::tmEnviarEvento, "env-eve", "eve"},
        {TMetodo::tmConsultarEvento, "con-eve", "eve"},
        {TMetodo::tmConsultarDFe, "con-dfe", "dfe"},
        {TMetodo::tmConsultarParam, "con-param", "param"},
        {TMetodo::tmConsultarSeqRps, "con-seqrps", "seqrps"},
        {TMetodo::tmConsultarLinkNFSe, "con-link", "link"},
        {TMetodo::tmConsultarNFSePorChave, "con-nfse-chv", "lista-nfse-chv"},
        {TMetodo::tmObterDANFSE, "con-nfse-chv", "lista-nfse-chv"},
    };
    for (const auto& l : tabela) {
        if (l.metodo == metodo) {
            envio = l.envio;
            resposta = l.resposta;
            return;
        }
    }
    // A method absent from the table still gets usable names, so its files are saved under generic
    // suffixes.
    envio = "request";
    resposta = "response";
}

// The method fixes the file suffixes once, at construction; changing Metodo afterwards does not
// change ArqEnv or ArqResp.
TFscNFSeXWebservice::TFscNFSeXWebservice(TFscNFSeX& componente, TMetodo metodo, std::string url, std::string metodoHttp)
    : MetodoHttp(std::move(metodoHttp)),
      Metodo(metodo),
      URL(std::move(url)),
      componente_(componente),
      configuracoes_(componente.Configuracoes()) {
    SufixosArquivo(metodo, ArqEnv, ArqResp);
}

void TFscNFSeXWebservice::NaoImplementado(const std::string& servico) const {
    throw platform::EFscDFeException("Serviço " + servico + " não implementado para este provedor.");
}

void TFscNFSeXWebservice::GerarLog(const std::string& texto, bool /*exibir*/) {
    if (texto.empty()) return;
    // No message box from a library: the component's log handler decides what to show.
    bool tratado = false;
    componente_.GerarLog(texto, tratado);
}

void TFscNFSeXWebservice::GerarExcecao(const std::string& texto) {
    componente_.GerarExcecao(texto, nullptr);
    throw platform::EFscDFeException(texto);  // a handler took it; the exchange still stops
}

// Scans tag by tag without parsing the XML, so it also copes with text that is not well formed
// outside the Body.
std::string TFscNFSeXWebservice::ExtrairBody(const std::string& texto) {
    // The content of the first "Body" element, whatever its prefix.
    std::size_t pos = 0;
    while ((pos = texto.find('<', pos)) != std::string::npos) {
        // The slash is among the delimiters, so a closing tag yields an empty name and is passed
        // over, while an opening tag with attributes still yields only its name.
        std::size_t fimNome = texto.find_first_of(" \t\r\n/>", pos + 1);
        if (fimNome == std::string::npos) break;
        std::string nome = texto.substr(pos + 1, fimNome - pos - 1);
        const auto doisPontos = nome.find(':');
        const std::string local = doisPontos == std::string::npos ? nome : nome.substr(doisPontos + 1);
        if (local == "Body" && !nome.empty() && nome[0] != '/') {
            const std::size_t inicio = texto.find('>', fimNome);
            if (inicio == std::string::npos) break;
            // The closing tag is built from the full name, prefix included: a body opened as
            // s:Body ends at the first closing s:Body.
            const std::string fecho = "</" + nome + ">";
            const std::size_t fim = texto.find(fecho, inicio + 1);
            if (fim == std::string::npos) break;
            return texto.substr(inicio + 1, fim - inicio - 1);
        }
        pos = fimNome;
    }
    // With no Body, or one that is not closed, the whole text is returned, so a reply without an
    // envelope still reaches the later steps.
    return texto;
}

// The save methods store the result back into Prefixo. A timestamp drawn for the request is thus
// reused for the reply, and being all digits it passes the filter unchanged the second time.
std::string TFscNFSeXWebservice::PrefixoArquivo() {
    if (Prefixo.empty()) return platform::FormatDateTime("yyyymmddhhnnss", platform::Now());
    // Only letters and digits: the prefix comes from data (a lot number, a key) and names a file.
    return NomeArquivoSeguro(platform::OnlyAlphaNum(Prefixo));
}

std::string TFscNFSeXWebservice::Extensao(int formato) {
    switch (formato) {
        case 1:
            return ".json";
        case 2:
            return ".txt";
        default:
            return ".xml";
    }
}

// The folder is taken from the name itself, then from Path, then from the configured save folder;
// the first one that is not empty wins. A name that ends in a folder separator has no file part
// and is refused.
void TFscNFSeXWebservice::GravarArquivo(const std::string& nome, std::string texto) {
    const fs::path caminho(nome);
    if (caminho.filename().empty()) throw platform::EFscDFeException("Nome de arquivo não informado");
    std::string pasta = caminho.parent_path().string();
    if (pasta.empty()) pasta = Path;
    if (pasta.empty()) pasta = configuracoes_.Arquivos().PathSalvar();
    pasta = platform::PathWithDelim(pasta);
    texto = platform::ReplaceAll(texto, "<-><->", "");
    // Does nothing when the folder exists. A failure throws, and SalvarArquivo decides whether
    // that stops the exchange.
    fs::create_directories(pasta);
    GravarTextoSeguro(pasta + caminho.filename().string(), texto);
}

// Follows the same folder choice as GravarArquivo but touches no disk; it only tells the failure
// handler which path was meant.
std::string TFscNFSeXWebservice::CaminhoArquivo(const std::string& nome) const {
    const fs::path caminho(nome);
    if (caminho.has_parent_path()) return nome;
    std::string pasta = Path;
    if (pasta.empty()) pasta = configuracoes_.Arquivos().PathSalvar();
    return platform::PathWithDelim(pasta) + nome;
}

// Format 0 goes through the component's XML saver, and other formats are written by GravarArquivo.
// The manterDeclaracao flag counts only for the latter; for format 0 the XML declaration stays
// exactly when it declares UTF-8.
void TFscNFSeXWebservice::SalvarArquivo(const std::string& nome, const std::string& texto, int formato,
                                        bool manterDeclaracao) {
    try {
        if (formato == 0) {
            const std::string semDeclaracao = DeclaraUtf8(texto) ? texto : RemoverDeclaracaoXml(texto);
            componente_.SalvarArquivoXML(nome, semDeclaracao, Path, true);
        } else {
            GravarArquivo(nome, manterDeclaracao ? texto : RemoverDeclaracaoXml(texto));
        }
    } catch (const std::exception& e) {
        // With a handler set, a failed save is reported and the exchange goes on, so a full disk
        // does not hide a reply the server has already given. Without one the error reaches the
        // caller.
        if (!AoFalharGravacao) throw;
        AoFalharGravacao(CaminhoArquivo(nome), MotivoFalhaArquivo(e));
    }
}

// Two independent settings apply: the general one saves the bare message, and the web service one
// saves the envelope under a name with the soap suffix.
void TFscNFSeXWebservice::SalvarEnvio(const std::string& envio, const std::string& mensagem) {
    if (ArqEnv.empty()) return;
    const TConfigGeral& geral = componente_.Provider()->ConfigGeral();
    const bool salvarGeral = configuracoes_.Geral().Salvar;
    const bool salvarWS = configuracoes_.WebServices().Salvar;
    if (!salvarGeral && !salvarWS) return;
    Prefixo = PrefixoArquivo();
    const int formato = geral.FormatoArqEnvio;
    if (salvarGeral) SalvarArquivo(Prefixo + "-" + ArqEnv + Extensao(formato), mensagem, formato, false);
    // The extension follows FormatoArqEnvioSoap, but the way of writing looks at FormatoArqEnvio
    // first. If that is 0, the XML saver is used; if it is 1 and the soap format is 0, the file
    // ends in .xml and is written as plain text through format 2.
    if (salvarWS)
        SalvarArquivo(Prefixo + "-" + ArqEnv + "-soap" + Extensao(geral.FormatoArqEnvioSoap), envio,
                      formato == 0 ? 0 : (geral.FormatoArqEnvioSoap == 0 ? 2 : geral.FormatoArqEnvioSoap), false);
}

// Saves the reply as received, before fault handling and extraction, so it is on disk even when
// those steps throw.
void TFscNFSeXWebservice::SalvarRetornoCompleto(const std::string& retorno) {
    if (ArqResp.empty() || !configuracoes_.WebServices().Salvar) return;
    const TConfigGeral& geral = componente_.Provider()->ConfigGeral();
    Prefixo = PrefixoArquivo();
    const int formato = geral.FormatoArqRetornoSoap;
    // The query data may be absent, hence the null test. For a PDF reply the text is written
    // unaltered, provided the format is not 0.
    const auto* consulta = componente_.WebServices.ConsultaNFSe.InfConsultaNFSe.get();
    const bool pdf = consulta && consulta->tpRetorno == nfse_model::TtpRetorno::trPDF;
    SalvarArquivo(Prefixo + "-" + ArqResp + "-soap" + Extensao(formato), retorno, formato, pdf);
}

void TFscNFSeXWebservice::SalvarRetorno(const std::string& retorno) {
    if (ArqResp.empty() || !configuracoes_.Geral().Salvar) return;
    const TConfigGeral& geral = componente_.Provider()->ConfigGeral();
    Prefixo = PrefixoArquivo();
    const int formato = geral.FormatoArqRetorno;
    // The reply counts as a PDF when the PDF signature occurs anywhere in it, and its text is then
    // kept as it is in formats other than 0.
    SalvarArquivo(Prefixo + "-" + ArqResp + Extensao(formato), retorno, formato,
                  retorno.find("%PDF-") != std::string::npos);
}

// Overwrites each Authorization header already present, and appends one only if there was none, so
// the request does not carry two different keys.
void TFscNFSeXWebservice::DefinirCabecalhosHttp(std::vector<std::string>& cabecalhos) {
    if (componente_.Provider()->ConfigGeral().UsaCabecalhoAutorizacao) {
        const std::string linha = "Authorization: " + configuracoes_.Geral().Emitente.WSChaveAutoriz;
        bool trocado = false;
        for (auto& c : cabecalhos) {
            if (platform::StartsWithIgnoreCase(c, "Authorization:")) {
                c = linha;
                trocado = true;
            }
        }
        if (!trocado) cabecalhos.push_back(linha);
    }
    std::string texto;
    for (const auto& c : cabecalhos) {
        // The authorisation key is a secret: the copy kept for the response hides it.
        if (platform::StartsWithIgnoreCase(c, "Authorization:"))
            texto += "Authorization: ***\r\n";
        else
            texto += c + "\r\n";
    }
    CabecalhosHttp = texto;
}

// Builds the request afresh for each attempt. The authorisation is applied to a copy of
// cabecalhosIniciais_, so the initial list stays as PrepararEnvio left it.
void TFscNFSeXWebservice::ConfigurarHttp() {
    requisicao_ = TRequisicaoHttp{};
    requisicao_.URL = URL;
    requisicao_.Metodo = MetodoHttp;
    requisicao_.MimeType = MimeType;
    requisicao_.Cabecalhos = cabecalhosIniciais_;
    DefinirCabecalhosHttp(requisicao_.Cabecalhos);
    // Reads the switch that VerificarValidadeCertificado sets from the provider's configuration,
    // so that check has to run before the transmission.
    requisicao_.UsarCertificado = componente_.SSL().UseCertificateHTTP;
    // Only a method written exactly as POST takes Envio as its body.
    if (MetodoHttp == "POST") requisicao_.Corpo = Envio;
}

// Returns the element with its own tags, or an empty text when the reply has none.
std::string TFscNFSeXWebservice::ExtrairHtml(const std::string& retorno) {
    const auto inicio = retorno.find("<codigo_html>");
    if (inicio == std::string::npos) return {};
    const std::string fecho = "</codigo_html>";
    const auto fim = retorno.find(fecho, inicio);
    std::string html = fim == std::string::npos ? fecho : retorno.substr(inicio, fim + fecho.size() - inicio);
    return nfse_model::DesescaparMaiorMenor(html);
}

// The hook ExtrairRetorno calls before parsing; an empty result from it ends the extraction with
// an empty text.
std::string TFscNFSeXWebservice::TratarResposta(const std::string& retorno) { return ExtrairBody(retorno); }

// Looks for the fault in the root itself, then among the root's children, then inside a Body
// child. It returns quietly when there is none and throws when there is one, so code after the
// call can assume a reply without a fault in those places.
void TFscNFSeXWebservice::TratarFalha(const nfse_model::TFscXmlDocument& documento) {
    nfse_model::TFscXmlNode* raiz = documento.Raiz();
    if (!raiz) return;
    nfse_model::TFscXmlNode* falha = raiz->NomeLocal() == FaultNode ? raiz : raiz->Filhos().LocalizarPorNome(FaultNode);
    if (!falha) {
        // A whole SOAP envelope: the fault inside its Body.
        if (nfse_model::TFscXmlNode* corpo = raiz->Filhos().LocalizarPorNome("Body"))
            falha = corpo->Filhos().LocalizarPorNome(FaultNode);
    }
    if (!falha) return;
    auto texto = [&](std::string_view nome) {
        nfse_model::TFscXmlNode* no = falha->Filhos().LocalizarPorNome(nome);
        return no ? platform::Trim(no->Conteudo()) : std::string();
    };
    const std::string codigo = texto(FaultCodeNode);
    const std::string mensagem = texto(FaultStringNode);
    std::string erro;
    // One missing part is filled in: no code with the message Falha gives "999 - Falha", and code
    // 10 with no message gives "10 - Erro Desconhecido.". With both missing, the SOAP 1.2 names
    // Code, Reason and Detail are read instead.
    if (!codigo.empty() || !mensagem.empty())
        erro = (codigo.empty() ? "999" : codigo) + " - " + (mensagem.empty() ? "Erro Desconhecido." : mensagem);
    else
        erro = texto("Code") + " - " + texto("Reason") + " - " + texto("Detail");
    throw platform::EFscDFeException(erro);
}

// Sets the certificate switch even when the check itself is skipped, because ConfigurarHttp
// depends on it.
void TFscNFSeXWebservice::VerificarValidadeCertificado() {
    auto& ssl = componente_.SSL();
    ssl.UseCertificateHTTP = componente_.Provider()->ConfigGeral().UsaCertificadoHTTP;
    if (!ssl.UseCertificateHTTP) return;
    const auto& cert = configuracoes_.Certificados();
    // Without a serial number, PFX data or PFX file there is no certificate to ask for, so the
    // expiry date is not requested.
    const bool configurado = !cert.NumeroSerie().empty() || !cert.DadosPFX().empty() || !cert.ArquivoPFX().empty();
    if (!configurado || !cert.VerificarValidade) return;
    const platform::TDateTime vencimento = ssl.CertDataVencimento();
    // The comparison includes the time of day, so a certificate that ran out earlier today is
    // already refused. The exception type tells the caller that nothing was sent.
    if (vencimento < platform::Now())
        throw EFscNFSeNaoEnviado("Data de Validade do Certificado já expirou: " +
                                 platform::FormatDateBr(vencimento, "DD/MM/YYYY"));
}

void TFscNFSeXWebservice::Transmitir(const std::string& soapAction) {
    // Every request goes out over https: an address from the services file that is not
    // https is refused before anything is sent.
    if (!platform::StartsWithIgnoreCase(platform::Trim(URL), "https://"))
        throw EFscNFSeNaoEnviado("O endereço do serviço não usa https: " + URL);
    // At least one attempt is made, even with 0 configured. With 3, a retry asked for after the
    // third failure is no longer granted.
    const int maximo = std::max(1, configuracoes_.WebServices().Tentativas());
    for (int tentativa = 1;; ++tentativa) {
        bool retentar = false;
        bool tratado = false;
        // Cleared for each attempt, so the reply of a failed one cannot be taken for the answer of
        // the next.
        Retorno.clear();
        int status = 0;
        int erroInterno = 0;
        try {
            // A component handler, when set, replaces the HTTP transport completely. Its internal
            // error is turned into an exception so that both routes share the handling below.
            if (componente_.OnTransmit) {
                TransmissaoIniciada = true;
                componente_.OnTransmit(Envio, URL, soapAction, MimeType, Retorno, status, erroInterno);
                HttpStatus = status;
                if (erroInterno != 0) throw platform::EFscDFeException("Erro ao Transmitir");
            } else {
                EnviarHttp(status, erroInterno);
            }
            return;
        } catch (...) {
            if (!componente_.OnTransmitError) throw;
            // A permitted retry takes precedence over tratado. If the handler only marks the error
            // as treated, the method returns normally and the caller goes on with whatever Retorno
            // holds, which may be empty.
            componente_.OnTransmitError(status, erroInterno, URL, Envio, soapAction, retentar, tratado);
            if (retentar && tentativa < maximo) continue;
            if (tratado) return;
            throw;
        }
    }
}

void TFscNFSeXWebservice::EnviarHttp(int& status, int& erroInterno) {
    ConfigurarHttp();
    TRespostaHttp resposta;
    // Set before the call, so it remains true if the call throws; an error while building the
    // request leaves it untouched.
    TransmissaoIniciada = true;
    try {
        componente_.Transporte().Enviar(requisicao_, resposta);
    } catch (const EFscNFSeNaoEnviado&) {
        // Records that the request did not leave, then rethrows. Both handlers copy the codes
        // first because Transmitir passes them to OnTransmitError.
        NaoEnviado = true;
        status = resposta.Status;
        erroInterno = resposta.ErroInterno;
        throw;
    } catch (...) {
        status = resposta.Status;
        erroInterno = resposta.ErroInterno;
        throw;
    }
    status = resposta.Status;
    erroInterno = resposta.ErroInterno;
    HttpStatus = resposta.Status;
    Retorno = resposta.Corpo;
    // An empty reply is an error whatever its status, since there would be nothing to extract.
    if (Retorno.empty()) throw platform::EFscDFeException("WebService retornou um XML vazio.");
    if (Retorno.find('<') != std::string::npos && Retorno.find('>') != std::string::npos) VerificarErroHttp();
}

// The status alone raises no error. With 500 and a fault in the XML, TratarFalha throws here; with
// 500 and an ordinary document, the reply goes on to extraction, where the provider's own error
// messages can be read.
void TFscNFSeXWebservice::VerificarErroHttp() {
    if (!DeclaraUtf8(Retorno)) return;
    if (HttpStatus == 200 || HttpStatus == 201 || HttpStatus == 202) return;
    nfse_model::TFscXmlDocument documento;
    documento.CarregarDeTexto(Retorno);
    TratarFalha(documento);
}

std::string TFscNFSeXWebservice::ExtrairRetorno(const std::string& retorno, const std::vector<std::string>& caminho) {
    std::string texto = TratarResposta(retorno);
    if (texto.empty()) return {};
    // Plain text, such as JSON without angle brackets, and calls without a path skip the XML
    // parser and are returned as they are.
    if (texto.find('<') == std::string::npos || texto.find('>') == std::string::npos || caminho.empty()) return texto;
    nfse_model::TFscXmlDocument documento;
    documento.CarregarDeTexto(texto);
    // Faults are checked before the path is followed; otherwise the fallback to the root would
    // hand a fault back as a normal result.
    TratarFalha(documento);
    nfse_model::TFscXmlNode* raiz = documento.Raiz();
    if (!raiz) return texto;
    nfse_model::TFscXmlNode* achado = nullptr;
    // A root named a is taken whole, without following the path.
    if (raiz->Nome() == "a") {
        achado = raiz;
    } else {
        nfse_model::TFscXmlNode* no = raiz;
        // Each step searches the children of the node found before, starting below the root. For
        // the path X, Y the result is Y inside X; if Y is missing it is the root's child X, and if
        // X is missing too it is the root. The node is therefore not null at the end.
        for (const auto& passo : caminho) {
            no = no->Filhos().LocalizarPorNome(passo);
            if (!no) break;
        }
        achado = no;
        if (!achado) achado = raiz->Filhos().LocalizarPorNome(caminho.front());
        if (!achado) achado = raiz;
    }
    return UsarXmlExterno ? achado->XmlExterno() : achado->Conteudo();
}

std::string TFscNFSeXWebservice::Executar(const std::string& soapAction, const std::string& mensagem,
                                          const std::vector<std::string>& caminho,
                                          const std::vector<std::string>& namespaces) {
    return ExecutarComHeader(soapAction, mensagem, "", caminho, namespaces);
}

// The request is saved before the certificate check and the transmission, so it can be examined
// even if either fails. Transmitir reads Envio and fills Retorno, which the later steps use; the
// HTML is taken from the full reply, not from the extracted result.
std::string TFscNFSeXWebservice::ExecutarComHeader(const std::string& soapAction, const std::string& mensagem,
                                                   const std::string& soapHeader,
                                                   const std::vector<std::string>& caminho,
                                                   const std::vector<std::string>& namespaces) {
    Envio = PrepararEnvio(mensagem, soapAction, soapHeader, namespaces);
    SalvarEnvio(Envio, MsgOrig);
    VerificarValidadeCertificado();
    Transmitir(soapAction);
    SalvarRetornoCompleto(Retorno);
    HtmlRetorno = ExtrairHtml(Retorno);
    std::string resultado = ExtrairRetorno(Retorno, caminho);
    SalvarRetorno(resultado);
    return resultado;
}

// ---------------------------------------------------------------------------
// Services the base does not offer.

#define FSC_SERVICO_NAO_IMPLEMENTADO(METODO, TEXTO) \
    std::string TFscNFSeXWebservice::METODO(const std::string&, const std::string&) { NaoImplementado(TEXTO); }

// Each use defines a method that ignores both arguments and throws with the given text; Cancelar,
// for example, yields "Serviço Cancelar não implementado para este provedor.". The macro is
// undefined after the list so it does not leak further.
FSC_SERVICO_NAO_IMPLEMENTADO(Recepcionar, "Recepcionar")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarLote, "Consultar Lote")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarSituacao, "Consultar Situação")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSePorRps, "Consultar NFSe Por RPS")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSe, "Consultar NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSePorChave, "Consultar NFSe Por Chave")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSePorFaixa, "Consultar NFSe Por Faixa")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSeServicoPrestado, "Consultar Serviço Prestado NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarNFSeServicoTomado, "Consultar Serviço Tomado NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarLinkNFSe, "Consultar Link NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(Cancelar, "Cancelar")
FSC_SERVICO_NAO_IMPLEMENTADO(GerarNFSe, "Gerar NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(RecepcionarSincrono, "Recepcionar Síncrono")
FSC_SERVICO_NAO_IMPLEMENTADO(SubstituirNFSe, "Substituir NFSe")
FSC_SERVICO_NAO_IMPLEMENTADO(GerarToken, "Gerar Token")
FSC_SERVICO_NAO_IMPLEMENTADO(AbrirSessao, "Abrir Sessão")
FSC_SERVICO_NAO_IMPLEMENTADO(FecharSessao, "Fechar Sessão")
FSC_SERVICO_NAO_IMPLEMENTADO(TesteEnvio, "Teste Envio")
FSC_SERVICO_NAO_IMPLEMENTADO(EnviarEvento, "Enviar Evento")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarEvento, "Consultar Evento")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarDFe, "Consultar DFe")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarParam, "Consultar Parâmetro")
FSC_SERVICO_NAO_IMPLEMENTADO(ConsultarSeqRps, "Consultar Sequencial RPS")
FSC_SERVICO_NAO_IMPLEMENTADO(ObterDANFSE, "Obter DANFSE")

#undef FSC_SERVICO_NAO_IMPLEMENTADO

// ---------------------------------------------------------------------------

TFscNFSeXWebserviceNoSoap::TFscNFSeXWebserviceNoSoap(TFscNFSeX& componente, TMetodo metodo, std::string url,
                                                     std::string metodoHttp, std::string mimeType)
    : TFscNFSeXWebservice(componente, metodo, std::move(url), std::move(metodoHttp)) {
    // MimeType is a member of the base class, so it is assigned in the body and cannot stand in
    // the initialiser list.
    MimeType = std::move(mimeType);
}

// Without an envelope there is no Body to look for, so the text is passed on whole.
std::string TFscNFSeXWebserviceNoSoap::ExtrairBody(const std::string& texto) { return texto; }

// The message itself becomes the request; the SOAP header and the namespaces are ignored. The
// action travels as an HTTP header in the list that ConfigurarHttp copies.
std::string TFscNFSeXWebserviceNoSoap::PrepararEnvio(const std::string& mensagem, const std::string& soapAction,
                                                     const std::string&, const std::vector<std::string>&) {
    // HttpSend points to the client held by the component's SSL object and is not owned here.
    HttpSend = &componente_.SSL().SSLHttpClass();
    HttpSend->Clear();
    cabecalhosIniciais_ = {"SOAPAction: " + soapAction};
    return platform::FscStr(mensagem);
}

TFscNFSeXWebserviceRest::TFscNFSeXWebserviceRest(TFscNFSeX& componente, TMetodo metodo, std::string url,
                                                 std::string metodoHttp, std::string mimeType)
    : TFscNFSeXWebserviceNoSoap(componente, metodo, std::move(url), std::move(metodoHttp), "application/xml") {
    // Replaces the application/xml given to the base constructor with the type the caller asked
    // for.
    MimeType = std::move(mimeType);
}

// Sends no SOAPAction and clears the initial headers, so those of an earlier call are not
// repeated; the authorisation header may still be added later by DefinirCabecalhosHttp.
std::string TFscNFSeXWebserviceRest::PrepararEnvio(const std::string& mensagem, const std::string&, const std::string&,
                                                   const std::vector<std::string>&) {
    HttpSend = &componente_.SSL().SSLHttpClass();
    HttpSend->Clear();
    cabecalhosIniciais_.clear();
    return mensagem;
}

}  // namespace nfse_component
