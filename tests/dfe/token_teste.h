// A SoftHSM2 token of its own for one test: its configuration and token folder live in a
// temporary folder (SOFTHSM2_CONF points there while the token lives), and the key and
// certificate of the test PKI are written to it with pkcs11-tool. The destructor ends every
// token session of the process and removes the folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dfe/FscDFeWinCrypt.h"
#include "platform/Codec.h"
#include "platform/Process.h"

namespace dfe_test {

inline constexpr const char* kModuloSoftHSM = "/usr/lib/softhsm/libsofthsm2.so";
inline constexpr const char* kPINToken = "4321";

class TokenTeste {
  public:
    // `pki`: the folder made by make_test_pki.cmake.
    explicit TokenTeste(std::string pki, std::string rotulo = "EMPRESA A3") : pki_(std::move(pki)), rotulo_(rotulo) {
        std::string modelo = (std::filesystem::temp_directory_path() / "kovr-token-XXXXXX").string();
        pasta_ = ::mkdtemp(modelo.data()) ? modelo : std::string();
        std::filesystem::create_directories(pasta_ + "/tokens");
        std::ofstream(pasta_ + "/softhsm2.conf")
            << "directories.tokendir = " << pasta_ << "/tokens\nobjectstore.backend = file\nlog.level = ERROR\n";
        ::setenv("SOFTHSM2_CONF", (pasta_ + "/softhsm2.conf").c_str(), 1);
        Rodar("softhsm2-util",
              {"--init-token", "--free", "--label", rotulo_, "--pin", kPINToken, "--so-pin", "87654321"});
    }
    ~TokenTeste() {
        dfe::EncerrarTokensPKCS11();
        ::unsetenv("SOFTHSM2_CONF");
        std::error_code ec;
        if (!pasta_.empty()) std::filesystem::remove_all(pasta_, ec);
    }
    TokenTeste(const TokenTeste&) = delete;
    TokenTeste& operator=(const TokenTeste&) = delete;

    const std::string& Pasta() const { return pasta_; }
    const std::string& Rotulo() const { return rotulo_; }

    // Writes `<nome>.pem` as a certificate with CKA_ID `id`.
    void ImportarCertificado(const std::string& nome, const std::string& id) {
        const std::string der = pasta_ + "/" + nome + "-cert.der";
        Rodar("openssl", {"x509", "-in", pki_ + "/" + nome + ".pem", "-outform", "DER", "-out", der});
        Pkcs11Tool({"--write-object", der, "--type", "cert", "--id", id, "--label", nome});
    }
    // Writes `<nome>.key` as a private key with CKA_ID `id`; `assina` false leaves it unable to
    // sign; `extraivel` lets it leave the token (wrapped).
    void ImportarChave(const std::string& nome, const std::string& id, bool assina = true, bool extraivel = false) {
        const std::string der = pasta_ + "/" + nome + "-key.der";
        Rodar("openssl",
              {"pkcs8", "-topk8", "-nocrypt", "-in", pki_ + "/" + nome + ".key", "-outform", "DER", "-out", der});
        std::vector<std::string> args{"--write-object", der,  "--type",      "privkey", "--id", id,
                                      "--label",        nome, "--usage-sign"};
        if (extraivel) args.push_back("--extractable");
        Pkcs11Tool(args);
        std::filesystem::remove(der);
        if (!assina) TirarUsoDeAssinatura(id);
    }
    // Writes the certificate of the PEM file `pem` (anywhere) with CKA_ID `id` and label `rotulo`.
    void ImportarCertificadoDe(const std::string& pem, const std::string& id, const std::string& rotulo) {
        const std::string der = pasta_ + "/" + rotulo + "-cert.der";
        Rodar("openssl", {"x509", "-in", pem, "-outform", "DER", "-out", der});
        Pkcs11Tool({"--write-object", der, "--type", "cert", "--id", id, "--label", rotulo});
    }
    // A certificate of the company's key (`nome`.key of the PKI) with the serial `serieHexa`
    // (hexadecimal digits, as openssl takes them after "0x"), issued by the test CA, written
    // into the token's folder; returns its PEM path.
    std::string CertificadoComSerie(const std::string& serieHexa, const std::string& nome = "empresa") {
        const std::string base = pasta_ + "/serie-" + serieHexa;
        Rodar("openssl", {"req", "-new", "-key", pki_ + "/" + nome + ".key", "-subj",
                          "/C=BR/O=ICP-Brasil/CN=EMPRESA SERIE " + serieHexa.substr(0, 12), "-out", base + ".csr"});
        Rodar("openssl", {"x509", "-req", "-in", base + ".csr", "-CA", pki_ + "/ca.pem", "-CAkey", pki_ + "/ca.key",
                          "-set_serial", "0x" + serieHexa, "-days", "3650", "-sha256", "-out", base + ".pem"});
        return base + ".pem";
    }
    // Certificate and key of `nome` under one id.
    void Importar(const std::string& nome, const std::string& id = "01") {
        ImportarChave(nome, id);
        ImportarCertificado(nome, id);
    }

    // A facade set for the store back-end on this token.
    static void ConfigurarA3(dfe::TDFeSSL& ssl, const std::string& serie, const std::string& pin = kPINToken) {
        ssl.SetSSLCryptLib(dfe::TSSLCryptLib::cryWinCrypt);
        ssl.SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        ssl.ModulosPKCS11 = kModuloSoftHSM;
        ssl.SetNumeroSerie(serie);
        ssl.SetSenha(pin);
    }

  private:
    // pkcs11-tool writes every private key able to sign: the flag is cleared on the token itself,
    // and the login it needs is ended before the test goes on.
    void TirarUsoDeAssinatura(const std::string& idHex) {
        CK_FUNCTION_LIST* f = dfe::CarregarModuloPKCS11(kModuloSoftHSM).F();
        CK_ULONG n = 0;
        ASSERT_EQ(f->C_GetSlotList(CK_TRUE, nullptr, &n), CKR_OK);
        std::vector<CK_SLOT_ID> slots(n);
        ASSERT_EQ(f->C_GetSlotList(CK_TRUE, slots.data(), &n), CKR_OK);
        for (CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO ti{};
            if (f->C_GetTokenInfo(slot, &ti) != CKR_OK || dfe::TextoPKCS11(ti.label, sizeof ti.label) != rotulo_)
                continue;
            CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
            ASSERT_EQ(f->C_OpenSession(slot, CKF_SERIAL_SESSION | CKF_RW_SESSION, nullptr, nullptr, &s), CKR_OK);
            std::string pin = kPINToken;
            ASSERT_EQ(f->C_Login(s, CKU_USER, reinterpret_cast<CK_UTF8CHAR_PTR>(pin.data()), pin.size()), CKR_OK);
            CK_OBJECT_CLASS classe = CKO_PRIVATE_KEY;
            std::string id = platform::HexDecode(idHex);
            const auto chaves =
                dfe::BuscarObjetosPKCS11(f, s, {{CKA_CLASS, &classe, sizeof classe}, {CKA_ID, id.data(), id.size()}});
            ASSERT_EQ(chaves.size(), 1u);
            CK_BBOOL nao = CK_FALSE;
            CK_ATTRIBUTE a{CKA_SIGN, &nao, sizeof nao};
            EXPECT_EQ(f->C_SetAttributeValue(s, chaves[0], &a, 1), CKR_OK);
            f->C_Logout(s);
            f->C_CloseSession(s);
        }
    }
    void Pkcs11Tool(std::vector<std::string> args) {
        std::vector<std::string> todos{"--module", kModuloSoftHSM, "--token-label", rotulo_,
                                       "--login",  "--pin",        kPINToken};
        todos.insert(todos.end(), args.begin(), args.end());
        Rodar("pkcs11-tool", todos);
    }
    static void Rodar(const std::string& programa, std::vector<std::string> args) {
        platform::ProcessRequest req;
        req.programa = programa;
        req.argumentos = std::move(args);
        const auto r = platform::RunProcess(req);
        ASSERT_EQ(r.codigoSaida, 0) << programa << ": " << r.saida;
    }

    std::string pki_;
    std::string rotulo_;
    std::string pasta_;
};

}  // namespace dfe_test
