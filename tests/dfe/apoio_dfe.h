// Shared helpers of the dfe tests: the test PKI made by make_test_pki.cmake, files,
// and running the independent tools (openssl, xmlsec1, xmllint).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dfe/FscDFeSSL.h"
#include "platform/Process.h"

namespace dfe_test {

inline const std::string kSenha = "senha123";

inline std::string Pki(const std::string& nome) { return std::string(DFE_PKI_DIR) + "/" + nome; }

inline std::string LerArquivo(const std::string& caminho) {
    std::ifstream in(caminho, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A sample as signed in these tests. The IBS/CBS DPS of the samples is laid out as a
// production DPS but says tpAmb 2, whose layout is restricted production's: it is signed as
// the production DPS it is written as, so the signed file follows its environment's schema.
inline std::string LerAmostra(const std::string& caminho) {
    std::string xml = LerArquivo(caminho);
    if (std::filesystem::path(caminho).filename() == "dps-1.01-regime-normal-ibscbs.xml") {
        const std::string homologacao = "<tpAmb>2</tpAmb>";
        if (const auto p = xml.find(homologacao); p != std::string::npos) xml.replace(p, homologacao.size(), "<tpAmb>1</tpAmb>");
    }
    return xml;
}

inline void GravarArquivo(const std::string& caminho, const std::string& dados) {
    std::filesystem::create_directories(std::filesystem::path(caminho).parent_path());
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    out << dados;
}

inline platform::ProcessResult Rodar(const std::string& programa, std::vector<std::string> args,
                                     const std::string& entrada = {}) {
    platform::ProcessRequest req;
    req.programa = programa;
    req.argumentos = std::move(args);
    req.entrada = entrada;
    return platform::RunProcess(req);
}

inline std::string PastaArtefatos() {
    const std::string p = std::string(KOVR_ARTIFACTS_DIR) + "/dfe";
    std::filesystem::create_directories(p);
    return p;
}

// A fresh folder under the system's temporary folder, removed by the destructor.
class PastaTemp {
  public:
    PastaTemp() {
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-dfe-XXXXXX").string();
        caminho_ = ::mkdtemp(modelo.data()) ? modelo : std::string();
    }
    ~PastaTemp() {
        std::error_code ec;
        if (!caminho_.empty()) std::filesystem::remove_all(caminho_, ec);
    }
    const std::string& Caminho() const { return caminho_; }
    std::string operator/(const std::string& nome) const { return caminho_ + "/" + nome; }

  private:
    std::string caminho_;
};

// A facade with the OpenSSL crypto back-end and the given PKCS#12 of the test PKI.
inline void ConfigurarA1(dfe::TDFeSSL& ssl, const std::string& pfx = "empresa.pfx") {
    ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
    ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
    ssl.SetSSLHttpLib(dfe::TSSLHttpLib::httpOpenSSL);
    ssl.SetArquivoPFX(Pki(pfx));
    ssl.SetSenha(kSenha);
}

}  // namespace dfe_test
