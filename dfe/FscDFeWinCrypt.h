// The crypto back-end of the certificate store (`cryWinCrypt`): the store is the set of
// PKCS#11 tokens of the configured modules (TDFeSSL::ModulosPKCS11; by default p11-kit's
// proxy, so the user's installed token and smart-card drivers are found). It finds the
// company's certificate by serial number (or lets the user choose it), reads its data,
// presents the password to the token as its PIN once per process and token, signs and verifies with
// the token's key (which never leaves the token), lists the store's certificates, and also
// loads a PKCS#12 into memory. Its certificate context is what the store's HTTP client
// presents as TLS client certificate.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dfe/FscDFeCry_WinUtils.h"
#include "dfe/FscDFeSSL.h"

namespace dfe {

// The selection dialog: shows the certificates (holder, serial, issuer, validity) under the
// title and the text, and returns the index of the chosen one, or -1 when the user cancels.
using TDialogoSelecaoCertificado =
    std::function<int(const TListaCertificados& lista, const std::string& titulo, const std::string& texto)>;
// The program's dialog (the Qt one, registered at start); an empty function removes it.
void RegistrarDialogoSelecaoCertificado(TDialogoSelecaoCertificado dialogo);

// Serial numbers (each followed by ",") of the certificates loaded in this process that rely
// on their token's login (the PIN is presented once per token, for all its certificates).
std::string ListaSeriesComPIN();

// Ends every token session and login of the process and unloads the modules (the program
// when it shuts down; tests between cases).
void EncerrarTokensPKCS11();

class TDFeWinCrypt : public TDFeSSLCryptClass {
  public:
    explicit TDFeWinCrypt(TDFeSSL& ssl);
    ~TDFeWinCrypt() override;

    std::string NomeClasse() const override { return "TDFeWinCrypt"; }

    void* CertContextWinApi() override;
    std::string LerDadosPFX() override;
    void CarregarCertificadoDeDadosPFX() override;
    void CarregarCertificadoDeNumeroSerie() override;
    void LerInfoCertificadoCarregado() override;
    std::string Versao() override;
    std::string CalcHash(std::string_view dados, TSSLDgst dgst, bool assina) override;
    bool ValidarHash(std::string_view dados, TSSLDgst dgst, std::string_view esperado, bool assinado) override;
    void DescarregarCertificado() override;
    std::string SelecionarCertificado() override;
    void LerCertificadosStore() override;
    bool CarregarCertificadoPublico(const std::string& certificado) override;

    TCertContexto* Contexto() const { return contexto_.get(); }

  private:
    void AbrirStore();
    // Every end-entity certificate of the store's tokens, in module, slot and object order;
    // `fn` returns true to keep the one it was given (a session is then opened for it).
    std::unique_ptr<TCertContexto> PercorrerStore(const std::function<bool(TCertContexto&)>& fn);
    void LerDadosCertificado(TCertContexto* ctx, TDadosCertificado& dados, bool lerTipo);
    [[noreturn]] void ErroHash(const std::string& texto, CK_RV rv) const;

    std::unique_ptr<TCertContexto> contexto_;
    std::vector<TModuloPKCS11*> store_;
    bool storeAberto_ = false;
    std::string cachePFX_;
    // Whether this back-end counts among the users of its certificate's token login, and
    // under which serial and token it was counted.
    bool usaLogin_ = false;
    std::string serieLogin_, tokenLogin_;
    unsigned geracaoLogin_ = 0;
};

}  // namespace dfe
