/*
 * Prepares certificates for the fiscal components and answers questions about documents and
 * certificates. LerCertificado goes through ConfiguraCertificado with a component of its own,
 * while ListaCertificadosWindows sets the store back-end directly, having no certificate to name
 * yet. Standard exceptions raised while they work with the component end there, as a false result
 * or an error dialog. The one piece of state shared between calls is the detail-line callback,
 * kept behind a mutex.
 */
#include "workflow/KovrFsc.h"

#include <filesystem>
#include <mutex>

#include "foundation/KovrConfig.h"
#include "dfe/FscDFeCry_WinUtils.h"
#include "foundation/KovrTools.h"
#include "nfse_component/FscNFSeX.h"
#include "platform/Exceptions.h"
#include "platform/Text.h"
#include "platform/Validador.h"
#include "workflow/KovrIE.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

namespace {

const char* const kClasse = "TFscTools";

// The token drivers of Config.ini; empty (p11-kit's proxy) without settings.
std::string ModulosPKCS11() { return foundation::Config ? foundation::Config->GetNFModulosPKCS11() : std::string(); }

void Aviso(const std::string& metodo, const char* linha, const std::string& texto) {
    foundation::Dialogos()->Mensagem("Aviso:", platform::CabecalhoErro(kClasse, metodo, linha), texto,
                                     foundation::TIconeDialogo::Aviso);
}

// Guards g_detalhe, so that registering a callback and showing a text may happen on different
// threads.
std::mutex g_detalheMutex;
TMostraDetalhe g_detalhe;

}  // namespace

void ConfiguraCertificado(dfe::TFscDFe& Componente, int Tipo, const std::string& ArquivoPFX, const std::string& Senha,
                          const std::string& NumeroSerie) {
    auto& cfg = Componente.Configuracoes();
    cfg.WebServices().SetSSLType(dfe::TSSLType::LT_TLSv1_2);
    cfg.Geral().SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    cfg.Certificados().SetSenha(Senha);
    if (Tipo == 0) {
        cfg.Geral().SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        cfg.Geral().SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
        cfg.Certificados().SetArquivoPFX(ArquivoPFX);
    } else {
        // Tokens and store certificates go through the facade's store back-end.
        cfg.Geral().SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
        cfg.Geral().SetSSLHttpLib(dfe::TSSLHttpLib::httpWinHttp);
        // Read from the settings at each call, so a changed driver list counts from the next
        // component configured.
        cfg.Certificados().SetModulosPKCS11(ModulosPKCS11());
        cfg.Certificados().SetNumeroSerie(NumeroSerie);
    }
    Componente.SSL().ArquivoCA = ServicosExternos().ArquivoCA;
}

// Replaces the callback registered before; an empty function turns the display off.
void RegistraMostraDetalhe(TMostraDetalhe Mostra) {
    std::lock_guard<std::mutex> l(g_detalheMutex);
    g_detalhe = std::move(Mostra);
}

void MostraDetalhe(const std::string& Texto) {
    TMostraDetalhe f;
    {
        // The callback is copied under the lock and called after it is released, so it may itself
        // register another without deadlock. A callback just replaced can therefore still run once
        // more, and what it captures must live that long.
        std::lock_guard<std::mutex> l(g_detalheMutex);
        f = g_detalhe;
    }
    if (f) f(Texto);
}

TDadosEmpresa TFscTools::NovoDadosEmpresa() { return TDadosEmpresa{}; }

// Emptiness is judged after the cleaning. Only 14 characters are tried as a CNPJ; a text of any
// other length, say 12, is left to the CPF check to judge.
bool TFscTools::ValidaDocumento(const std::string& Documento, bool PermiteVazio) {
    const std::string d = foundation::LimpaDocumento(Documento);
    if (d.empty()) return PermiteVazio;
    return d.size() == 14 ? platform::ValidarCNPJ(d) : platform::ValidarCPF(d);
}

// ValidarIE finds the state by its exact key, so " sp " has to become "SP" first.
bool TFscTools::ValidaIE(const std::string& UF, const std::string& IE) {
    return ValidarIE(platform::Utf8Upper(platform::Trim(UF)), foundation::LimpaDocumento(IE));
}

// True only when the certificate yields a CNPJ. After false, Dados is not always empty: a blank
// password, refused for every kind, leaves it as it came, and a certificate without a CNPJ leaves
// its other fields filled.
bool TFscTools::LerCertificado(int Tipo, const std::string& ArquivoPFX, const std::string& Senha,
                               const std::string& NumeroSerie, TDadosCert& Dados) {
    if (platform::Trim(Senha).empty()) {
        Aviso("LerCertificado", "390", "Senha do certificado não informada!");
        return false;
    }
    foundation::LimpaDadosCert(Dados);
    std::error_code ec;
    if (Tipo == 0) {
        // With the error code, a path that cannot be examined gives false instead of an exception,
        // which matters because this test is outside the try.
        if (!std::filesystem::is_regular_file(ArquivoPFX, ec)) return false;
    } else if (foundation::TextoVazio(NumeroSerie)) {
        return false;
    }
    try {
        nfse_component::TFscNFSeX n;
        ConfiguraCertificado(n, Tipo, ArquivoPFX, Senha, NumeroSerie);
        auto& ssl = n.SSL();
        ssl.CarregarCertificado();
        Dados.CNPJ = ssl.CertCNPJ();
        Dados.RazaoSocial = ssl.CertRazaoSocial();
        Dados.NumeroSerie = ssl.CertNumeroSerie();
        Dados.Certificadora = ssl.CertNomeEmissor();
        Dados.Vencimento = ssl.CertDataVencimento();
        return !Dados.CNPJ.empty();
    } catch (const std::exception&) {
        // A getter may fail after earlier fields were filled; clearing keeps half a certificate
        // from reaching the caller.
        foundation::LimpaDadosCert(Dados);
        return false;
    }
}

void TFscTools::ListaCertificadosWindows(foundation::IKovrCombo& Combo) {
    try {
        nfse_component::TFscNFSeX n;
        n.Configuracoes().Geral().SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
        n.Configuracoes().Geral().SetSSLHttpLib(dfe::TSSLHttpLib::httpWinHttp);
        n.Configuracoes().Certificados().SetModulosPKCS11(ModulosPKCS11());
        n.SSL().LerCertificadosStore();
        std::string serial = foundation::Config ? foundation::Config->GetNFSerialWindows() : std::string();
        // The saved serial is brought to one form before comparing: "0a 1b" becomes "0A1B".
        serial = platform::AsciiUpper(platform::ReplaceAll(serial, " ", ""));
        // Emptied only once the store has been read, so a failure up to here leaves the previous
        // list in place.
        Combo.Limpa();
        Combo.Adiciona("");
        // A position in the combo, not in the store's list: the entry added first and the skipped
        // certificates shift the two. With none skipped, certificate 0 is at position 1. Without a
        // match position 0 stays selected; with several, the last wins.
        int escolhido = 0;
        auto& lista = n.SSL().ListaCertificados();
        for (int i = 0; i < lista.Count(); ++i) {
            const auto& c = lista.Items(i);
            if (c.NumeroSerie.empty()) continue;
            Combo.Adiciona(c.RazaoSocial + " | " + c.NumeroSerie);
            // A serial saved by older versions, without the leading "00", still selects its certificate.
            if (dfe::MesmoNumeroSerie(c.NumeroSerie, serial)) escolhido = Combo.Count() - 1;
        }
        Combo.SetItemIndex(escolhido);
    } catch (const std::exception& e) {
        foundation::Dialogos()->Mensagem(
            "Erro:", "Certificados do Windows",
            std::string("Não foi possível listar os certificados instalados.\r\n") + e.what(),
            foundation::TIconeDialogo::Erro);
    }
}

std::shared_ptr<foundation::IFscTools> NovoFscTools() { return std::make_shared<TFscTools>(); }

}  // namespace workflow
