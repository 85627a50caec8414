/*
 * Passes each request of the document layers to a request client, whose kind is fixed at
 * construction by the configured HTTP library. Executar fills the client through ConfigurarHTTP,
 * runs the exchange and copies status, error code and headers back into the base class's fields.
 * The proxy password is wiped from the client on each way out of Executar, by return or by
 * exception.
 */
#include "dfe/FscDFeHttpWinApi.h"

#include "dfe/FscDFeCry_WinUtils.h"

namespace dfe {

TDFeHttpWinHttp::TDFeHttpWinHttp(TDFeSSL& ssl) : TDFeSSLHttpClass(ssl) {
    if (ssl.SSLHttpLib() == TSSLHttpLib::httpWinINet)
        cliente_ = std::make_unique<TFscWinINetReqResp>();
    else
        cliente_ = std::make_unique<TFscWinHTTPReqResp>();
}

TDFeHttpWinHttp::~TDFeHttpWinHttp() = default;

void TDFeHttpWinHttp::ConfigurarHTTP() {
    TDFeSSLHttpClass::ConfigurarHTTP();
    TFscWinHTTPReqResp& c = *cliente_;
    // The same client serves every request of this object, so it is reset before being filled
    // again.
    c.Clear();
    c.ProxyHost = ssl_.ProxyHost;
    c.ProxyPort = ssl_.ProxyPort;
    c.ProxyUser = ssl_.ProxyUser;
    c.ProxyPass = ssl_.ProxyPass();
    c.SetURL(URL);
    c.SetMethod(Method);
    c.MimeType = MimeType;
    c.SoapAction = SoapAction;
    for (const auto& l : HeaderReq) c.HeaderReq.push_back(l);
    c.CertContext = ssl_.UseCertificateHTTP ? static_cast<TCertContexto*>(ssl_.CertContextWinApi()) : nullptr;
    c.SSLType = ssl_.SSLType;
    c.TimeOut = ssl_.TimeOut;
    c.ArquivoCA = ssl_.ArquivoCA;
    c.Data = DataReq;
}

std::string TDFeHttpWinHttp::DescricaoErroInterno() {
    return cliente_->GetWinInetError(static_cast<std::uint32_t>(InternalErrorCode));
}

void TDFeHttpWinHttp::Executar() {
    try {
        ConfigurarHTTP();
    } catch (...) {
        // The certificate (its key, its PIN) could not be had: nothing left.
        HTTPResultCode = 0;
        InternalErrorCode = 12186;
        cliente_->ProxyPass.clear();
        throw;
    }
    try {
        cliente_->Execute(DataResp);
    } catch (...) {
        // Copied before the rethrow, so the caller can still read the status and
        // DescricaoErroInterno can put the code into words.
        HTTPResultCode = cliente_->HTTPResultCode;
        InternalErrorCode = static_cast<int>(cliente_->InternalErrorCode);
        cliente_->ProxyPass.clear();
        throw;
    }
    HTTPResultCode = cliente_->HTTPResultCode;
    InternalErrorCode = static_cast<int>(cliente_->InternalErrorCode);
    HeaderResp = cliente_->HeaderResp;
    cliente_->ProxyPass.clear();
}

void TDFeHttpWinHttp::Abortar() { cliente_->Abortar(); }

}  // namespace dfe
