// The certificate authorities an HTTPS connection of libcurl trusts, read once per content
// of their PEM file for the whole process instead of once per connection, and each decoded
// only when a verification asks for its subject (decoding the system's bundle of some 150
// authorities costs some 35 ms of CPU; a check needs one or two of them). The file is read and hashed
// again whenever its identity (file, size, times of change) is not the one last read, so a
// changed file is taken as it is now; the connections share one store of those authorities,
// with the same authorities folder and the same verification flags libcurl gives the store
// it fills itself.
#pragma once

#include <memory>
#include <string>
#include <vector>

typedef void CURL;
typedef struct ssl_ctx_st SSL_CTX;
typedef struct x509_store_st X509_STORE;

namespace platform {

// A store of the authorities of the PEM file `arquivoCA`, or of OpenSSL's default file and
// folder when it is empty (the same ones X509_STORE_set_default_paths takes), parsed once per
// content of the file for the whole process and shared as for the connections: a new
// reference, for X509_STORE_free; null when none could be read.
X509_STORE* AutoridadesConfiaveis(const std::string& arquivoCA);
// A store of the authorities of every PEM file of `arquivos` together, and also of OpenSSL's
// default file and folder when `sistema` (the system's store): an authority of one file may
// stand above an intermediate of another. Each file is read once per content as above, and the
// store of one set of contents is built once and shared. The files that could not be read or
// hold no certificate are added to `naoLidos` (when given). A new reference, for
// X509_STORE_free; null when nothing could be read.
X509_STORE* AutoridadesConfiaveis(const std::vector<std::string>& arquivos, bool sistema,
                                  std::vector<std::string>* naoLidos);

struct TConjuntoCA;

class TAutoridadesTLS {
  public:
    TAutoridadesTLS();
    ~TAutoridadesTLS();
    TAutoridadesTLS(const TAutoridadesTLS&) = delete;
    TAutoridadesTLS& operator=(const TAutoridadesTLS&) = delete;

    // Reads `arquivoCA` (libcurl's built-in bundle when empty) and, when it holds certificates
    // or revocation lists, tells `h` not to load any file itself: Aplicar then puts them into
    // the connection. A file that cannot be read or holds none leaves `h` loading it as before,
    // so its failure is libcurl's own.
    void Preparar(CURL* h, const std::string& arquivoCA);
    // For the TLS context callback of the connection prepared: gives the context the store of
    // the authorities read; false when it cannot be made.
    bool Aplicar(SSL_CTX* ctx) const;
    // What the connection prepared trusts, as text: the digest of the authorities read (or the
    // file left to libcurl) and the authorities folder. Two connections with the same text
    // check the server alike.
    const std::string& Identidade() const { return identidade_; }

  private:
    std::shared_ptr<const TConjuntoCA> conjunto_;
    std::string pasta_;
    std::string identidade_;
};

}  // namespace platform
