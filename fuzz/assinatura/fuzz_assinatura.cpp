// The signature check of a received document: the whole document's signature, then the
// own signature of each element a national document signs.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dfe/FscDFeSSL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    static dfe::TDFeSSL* ssl = [] {
        auto* s = new dfe::TDFeSSL();
        s->SetSSLCryptLib(dfe::TSSLCryptLib::cryOpenSSL);
        s->SetSSLXmlSignLib(dfe::TSSLXmlSignLib::xsLibXml2);
        return s;
    }();
    const std::string xml(reinterpret_cast<const char*>(dados), tamanho);
    for (const char* elemento : {"", "infNFSe", "infDPS", "infPedReg"}) {
        std::string msg;
        try {
            ssl->ValidarAssinatura(xml, msg, elemento);
        } catch (const std::exception&) {
        }
    }
    return 0;
}
