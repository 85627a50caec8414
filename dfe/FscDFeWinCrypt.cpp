/*
 * Loads a certificate from PKCS#11 tokens or from PKCS#12 bytes, signs and verifies with it, and
 * keeps count across back-ends of who relies on each token's login. AbrirStore gathers the modules
 * and PercorrerStore turns every user certificate found into a context for a callback; the one
 * accepted becomes contexto_. LerInfoCertificadoCarregado needs that context: it fills dados_ and,
 * for a tcA3 certificate, joins the token's login or makes one. CalcHash and ValidarHash then work
 * from contexto_. DescarregarCertificado gives the login back before dropping the context, and the
 * shared counts live in EstadoPIN.
 */
#include "dfe/FscDFeWinCrypt.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <map>
#include <set>

#include "dfe/FscDFeOpenSSL.h"
#include "platform/Codec.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// Process-wide, touched only by the thread that loads certificates. PKCS#11 logs in per
// token, not per certificate: every certificate of a token shares the one login, which ends
// only when the last back-end relying on it lets go.
struct TEstadoPIN {
    std::string lista;                                       // serials followed by ","
    std::map<std::string, int> usosSerie;                    // back-ends holding each serial with a login
    std::map<std::string, int> usosToken;                    // back-ends relying on each token's login
    std::map<std::string, std::set<std::string>> recusados;  // token -> salted digests of refused PINs
    std::string sal;
    // Raised when every session ends: counts taken before belong to logins that are gone.
    unsigned geracao = 0;
};

// Never destroyed: components freed by exit-time destructors still unload through it.
TEstadoPIN& EstadoPIN() {
    static TEstadoPIN& e = *new TEstadoPIN;
    // The salt is drawn once and then kept: a refused PIN is recognised by comparing digests,
    // which match only under the same salt.
    if (e.sal.empty()) {
        unsigned char b[16];
        RAND_bytes(b, sizeof b);
        e.sal.assign(reinterpret_cast<const char*>(b), sizeof b);
    }
    return e;
}

std::string MarcaPIN(const std::string& pin) { return platform::Sha256(EstadoPIN().sal + pin); }

// The token itself, whichever module or slot reaches it: its manufacturer, model and serial
// (and, for a token without serial, its label, module and slot).
std::string ChaveToken(const TCertContexto& c) {
    // The \x1f separator keeps the parts apart: "AB" + "C" and "A" + "BC" give different keys.
    const TInfoProvedor& p = c.Provedor;
    std::string k = p.Fabricante + '\x1f' + p.Modelo + '\x1f' + p.SerieToken;
    if (p.SerieToken.empty()) k += '\x1f' + p.Token + '\x1f' + p.Modulo + '\x1f' + std::to_string(p.Slot);
    return k;
}

void RemoverDaLista(const std::string& serie) {
    auto& l = EstadoPIN().lista;
    const std::string alvo = serie + ",";
    for (auto p = l.find(alvo); p != std::string::npos; p = l.find(alvo)) l.erase(p, alvo.size());
}

// Empty until a dialogue is registered; SelecionarCertificado tests for that before calling it.
TDialogoSelecaoCertificado& Dialogo() {
    static TDialogoSelecaoCertificado& d = *new TDialogoSelecaoCertificado;
    return d;
}

// LerInfoCertificadoCarregado compares the text of a failed login with this one to tell a wrong
// PIN from other failures, so changing the wording in one place only would stop refused PINs from
// being remembered.
constexpr const char* kPINErrado = "O cartão não pode ser acessado porque o PIN errado foi apresentado.";

// A password copy that is wiped when it goes.
struct TSegredo {
    std::string v;
    // OPENSSL_cleanse is used because a plain memset on memory about to be freed may be optimised
    // away.
    ~TSegredo() {
        if (!v.empty()) OPENSSL_cleanse(v.data(), v.size());
    }
};

}  // namespace

void RegistrarDialogoSelecaoCertificado(TDialogoSelecaoCertificado dialogo) { Dialogo() = std::move(dialogo); }

std::string ListaSeriesComPIN() { return EstadoPIN().lista; }

// Advancing geracao makes back-ends that still hold a login skip their countdown when they unload
// later. Otherwise they would take away uses counted by logins made after this point.
void EncerrarTokensPKCS11() {
    auto& e = EstadoPIN();
    e.lista.clear();
    e.usosSerie.clear();
    e.usosToken.clear();
    e.recusados.clear();
    ++e.geracao;
    EncerrarModulosPKCS11();
}

TDFeWinCrypt::TDFeWinCrypt(TDFeSSL& ssl) : TDFeSSLCryptClass(ssl) {
    InicializarOpenSSL();
    Clear();
}

// Unloading has to happen here, while this class's own override and members still exist. An
// exception leaving a destructor would end the program, so failures are dropped.
TDFeWinCrypt::~TDFeWinCrypt() {
    try {
        DescarregarCertificado();
    } catch (...) {
    }
}

// An open store is reused only while every module in it is still active; a single inactive one
// makes the whole list load again.
void TDFeWinCrypt::AbrirStore() {
    bool ativos = true;
    for (TModuloPKCS11* m : store_) ativos = ativos && m->Ativo();
    if (storeAberto_ && ativos) return;
    store_.clear();
    for (const std::string& caminho : SepararModulosPKCS11(ssl_.ModulosPKCS11)) {
        try {
            store_.push_back(&CarregarModuloPKCS11(caminho));
        } catch (const std::exception& e) {
            // All or nothing: one module that fails to load empties the list, so a partial store
            // is never searched.
            store_.clear();
            throw EFscDFeException("TDFeWinCrypt. Erro ao abrir StoreName: " + ssl_.StoreName + " Location: " +
                                   std::to_string(static_cast<int>(ssl_.StoreLocation)) + "\n" + e.what());
        }
    }
    storeAberto_ = true;
}

// Calls fn on each user certificate until it returns true, then returns that context with a
// session of its own. A callback that returns false walks the whole store and the result is null.
// Modules and slots that fail to answer are skipped, so an unreadable token shows up as a
// certificate not found, not as an error.
std::unique_ptr<TCertContexto> TDFeWinCrypt::PercorrerStore(const std::function<bool(TCertContexto&)>& fn) {
    for (TModuloPKCS11* m : store_) {
        CK_FUNCTION_LIST* f = m->F();
        CK_ULONG n = 0;
        if (f->C_GetSlotList(CK_TRUE, nullptr, &n) != CKR_OK || n == 0) continue;
        std::vector<CK_SLOT_ID> slots(n);
        if (f->C_GetSlotList(CK_TRUE, slots.data(), &n) != CKR_OK) continue;
        // The second call writes the real count back into n, which can be lower if a token was
        // pulled out between the two calls.
        slots.resize(n);
        for (CK_SLOT_ID slot : slots) {
            CK_TOKEN_INFO ti{};
            if (f->C_GetTokenInfo(slot, &ti) != CKR_OK || (ti.flags & CKF_TOKEN_INITIALIZED) == 0) continue;
            CK_SESSION_HANDLE s = CK_INVALID_HANDLE;
            if (f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &s) != CKR_OK) continue;
            CK_OBJECT_CLASS classe = CKO_CERTIFICATE;
            CK_CERTIFICATE_TYPE tipo = CKC_X_509;
            const auto objetos = BuscarObjetosPKCS11(
                f, s, {{CKA_CLASS, &classe, sizeof classe}, {CKA_CERTIFICATE_TYPE, &tipo, sizeof tipo}});
            struct TLido {
                X509* cert;
                std::string id;
            };
            std::vector<TLido> proprios;
            std::vector<X509*> autoridades;
            for (CK_OBJECT_HANDLE o : objetos) {
                // An object with no value, or whose value is not a readable X.509 certificate, is
                // skipped and the rest of the token is still read.
                const std::string der = AtributoPKCS11(f, s, o, CKA_VALUE);
                const auto* p = reinterpret_cast<const unsigned char*>(der.data());
                X509* x = der.empty() ? nullptr : d2i_X509(nullptr, &p, static_cast<long>(der.size()));
                if (x == nullptr) {
                    ERR_clear_error();
                    continue;
                }
                // Authorities (basic constraints CA, or marked by the token as trusted or as an
                // authority, like the system's trust anchors) are the chain, not the user's.
                const std::string categoria = AtributoPKCS11(f, s, o, CKA_CERTIFICATE_CATEGORY);
                const bool autoridade =
                    (X509_get_extension_flags(x) & EXFLAG_CA) != 0 || AtributoBoolPKCS11(f, s, o, CKA_TRUSTED) ||
                    (categoria.size() == sizeof(CK_ULONG) && *reinterpret_cast<const CK_ULONG*>(categoria.data()) == 2);
                if (autoridade)
                    autoridades.push_back(x);
                else
                    proprios.push_back({x, AtributoPKCS11(f, s, o, CKA_ID)});
            }
            f->C_CloseSession(s);
            // True when the token lists raw RSA (CKM_RSA_X_509) among its mechanisms; it stays
            // false when the list cannot be read.
            bool semPadding = false;
            CK_ULONG nm = 0;
            if (f->C_GetMechanismList(slot, nullptr, &nm) == CKR_OK && nm > 0) {
                std::vector<CK_MECHANISM_TYPE> mecs(nm);
                if (f->C_GetMechanismList(slot, mecs.data(), &nm) == CKR_OK)
                    for (CK_ULONG i = 0; i < nm; ++i) semPadding = semPadding || mecs[i] == CKM_RSA_X_509;
            }
            std::unique_ptr<TCertContexto> achado;
            for (auto& l : proprios) {
                auto ctx = std::make_unique<TCertContexto>();
                ctx->Certificado = l.cert;
                // The context owns the certificate now. Clearing the pointer keeps the X509_free
                // loop below from freeing it a second time.
                l.cert = nullptr;
                ctx->IdChave = l.id;
                ctx->Modulo = m;
                ctx->TokenAssinaSemPadding = semPadding;
                ctx->Provedor = {m->Caminho(),
                                 m->Descricao(),
                                 slot,
                                 TextoPKCS11(ti.label, sizeof ti.label),
                                 TextoPKCS11(ti.serialNumber, sizeof ti.serialNumber),
                                 TextoPKCS11(ti.manufacturerID, sizeof ti.manufacturerID),
                                 TextoPKCS11(ti.model, sizeof ti.model)};
                for (X509* a : autoridades) {
                    // Every context of the token gets its own reference to each authority, so the
                    // references taken while reading can be released below.
                    X509_up_ref(a);
                    ctx->Cadeia.push_back(a);
                }
                // Once one is found fn is not called again, and the remaining contexts are freed
                // as the loop goes on. fn sees contexts whose session is not open yet.
                if (!achado && fn(*ctx)) achado = std::move(ctx);
            }
            for (auto& l : proprios) X509_free(l.cert);
            for (X509* a : autoridades) X509_free(a);
            if (achado) {
                // The session used for reading is already closed; the chosen context gets a new
                // one that lasts beyond this search. Failing here raises, because the certificate
                // exists but could not be used.
                const CK_RV rv = f->C_OpenSession(slot, CKF_SERIAL_SESSION, nullptr, nullptr, &achado->Sessao);
                if (rv != CKR_OK) {
                    achado->Sessao = CK_INVALID_HANDLE;
                    throw EFscDFeException(GetCryptProviderErrorText(rv));
                }
                return achado;
            }
        }
    }
    return nullptr;
}

// lerTipo is false when listing the store or reading a public certificate, where the hardware
// question is not asked. A failure to answer it leaves the type unknown and the other data is
// still read.
void TDFeWinCrypt::LerDadosCertificado(TCertContexto* ctx, TDadosCertificado& d, bool lerTipo) {
    d.Clear();
    if (lerTipo) {
        try {
            d.Tipo = GetCertIsHardware(ctx) ? TTipoCertificado::tcA3 : TTipoCertificado::tcA1;
        } catch (const std::exception&) {
            d.Tipo = TTipoCertificado::tcDesconhecido;
        }
    }
    d.NumeroSerie = GetSerialNumber(ctx);
    d.HashSHA1 = GetHashSHA1(ctx);
    d.SetSubjectName(GetSubjectName(ctx));
    // Must follow SetSubjectName, which derives the number from the subject; the extensions are
    // consulted only when the subject gave none.
    if (d.CNPJ.empty()) d.CNPJ = GetCNPJFromExtensions(ctx);
    d.DataVencimento = GetNotAfter(ctx);
    d.DataInicio = GetNotBefore(ctx);
    d.SetIssuerName(GetIssuerName(ctx));
    d.CertificadoBase64 = GetCertBase64(ctx);
}

// The pointer still belongs to this object and dies with the next unload or load.
void* TDFeWinCrypt::CertContextWinApi() {
    if (!CertificadoCarregado()) CarregarCertificado();
    return contexto_.get();
}

std::string TDFeWinCrypt::LerDadosPFX() {
    if (cachePFX_.empty()) {
        // Loading comes before the cache is filled because CarregarCertificado unloads first, and
        // unloading empties cachePFX_.
        if (!CertificadoCarregado()) CarregarCertificado();
        if (!ssl_.DadosPFX().empty()) {
            cachePFX_ = ssl_.DadosPFX();
        } else {
            TSegredo senha{ssl_.Senha()};
            cachePFX_ = ExportCertStoreToPFXData(contexto_.get(), senha.v);
        }
    }
    return cachePFX_;
}

// The bytes carry certificate and key together, so no token modules are kept open for them.
void TDFeWinCrypt::CarregarCertificadoDeDadosPFX() {
    store_.clear();
    storeAberto_ = false;
    TSegredo senha{ssl_.Senha()};
    contexto_ = PFXDataToCertContextWinApi(ssl_.DadosPFX(), senha.v);
}

void TDFeWinCrypt::CarregarCertificadoDeNumeroSerie() {
    AbrirStore();
    const std::string serie = ssl_.NumeroSerie();
    // A serial saved by older versions lacks the leading "00" byte: it still finds its certificate.
    contexto_ = PercorrerStore([&](TCertContexto& c) { return MesmoNumeroSerie(GetSerialNumber(&c), serie); });
    if (!contexto_) throw EFscDFeException("Certificado Série: \"" + serie + "\", não encontrado!");
}

void TDFeWinCrypt::LerInfoCertificadoCarregado() {
    if (!contexto_) throw EFscDFeException("Certificado Digital não Carregado!");
    LerDadosCertificado(contexto_.get(), dados_, true);
    carregado_ = true;
    if (dados_.Tipo != TTipoCertificado::tcA3) return;

    auto& e = EstadoPIN();
    const std::string serie = dados_.NumeroSerie;
    const std::string token = ChaveToken(*contexto_);
    // Counts this back-end as a user of both the token and the serial. The serial enters the list
    // only when its count leaves zero: two back-ends on serial 4A1F give a count of 2 but a single
    // "4A1F," in the list. Serial, token and generation are stored so that unloading can undo
    // exactly this.
    auto passaAUsar = [&] {
        ++e.usosToken[token];
        if (e.usosSerie[serie]++ == 0) e.lista += serie + ",";
        serieLogin_ = serie;
        tokenLogin_ = token;
        geracaoLogin_ = e.geracao;
        usaLogin_ = true;
    };
    if (e.usosToken[token] > 0) {
        // The token is logged in already in this process (for this certificate or another
        // one it holds): its login serves this back-end too.
        passaAUsar();
        return;
    }
    TSegredo senha{ssl_.Senha()};
    // Without a password the certificate stays loaded, with no login made or counted.
    if (senha.v.empty()) return;
    // A PIN the token refused is never presented again in this process: the program does
    // not spend the token's tries on its own.
    if (e.recusados[token].count(MarcaPIN(senha.v)) != 0) {
        ssl_.SetSenha("");
        throw EFscDFeException(kPINErrado);
    }
    try {
        SetCertificatePIN(contexto_.get(), senha.v, false);
    } catch (const EFscDFeException& ex) {
        // Only a wrong PIN is remembered. After any other failure, such as a removed card, the
        // same PIN may be presented again.
        if (std::string(ex.what()) == kPINErrado) e.recusados[token].insert(MarcaPIN(senha.v));
        // Emptying the password makes the next load stop at the empty check above until a new one
        // is set.
        ssl_.SetSenha("");
        throw;
    }
    passaAUsar();
}

// Names the modules open at the moment; with the store closed the answer is just "PKCS#11".
std::string TDFeWinCrypt::Versao() {
    std::string v = "PKCS#11";
    for (TModuloPKCS11* m : store_)
        v += " " + m->Caminho() + (m->Descricao().empty() ? "" : " (" + m->Descricao() + ")");
    return v;
}

void TDFeWinCrypt::ErroHash(const std::string& texto, CK_RV rv) const {
    throw EFscDFeException(texto + " , erro: $" + HexaRV(rv));
}

// A plain digest needs no certificate; only signing loads one.
std::string TDFeWinCrypt::CalcHash(std::string_view dados, TSSLDgst dgst, bool assina) {
    if (dgst == TSSLDgst::dgstRMD160) throw EFscDFeException("Digest dgstRMD160 não suportado em " + NomeClasse());
    if (!assina) return CalcularDigest(dados, dgst);
    ssl_.CarregarCertificadoSeNecessario();
    if (!contexto_) throw EFscDFeException("Certificado não pode ser carregado po MS CryptoAPI");
    EVP_PKEY* chave = contexto_->Chave();
    if (chave == nullptr) {
        const CK_RV rv = contexto_->NoToken() ? contexto_->UltimoRV : CKR_KEY_HANDLE_INVALID;
        ErroHash(GetCryptProviderErrorText(rv), rv);
    }
    // Reset so that the code read after a failure belongs to this signature and not to an earlier
    // operation.
    contexto_->UltimoRV = CKR_OK;
    std::string assinatura;
    if (!AssinarComChave(chave, dados, dgst, assinatura)) {
        const std::string openssl = TextoErroOpenSSL();
        const CK_RV rv = contexto_->UltimoRV;
        // A key outside a token leaves no PKCS#11 code, so its message comes from OpenSSL's error
        // text.
        if (!contexto_->NoToken()) throw EFscDFeException("CryptSignHash , erro: " + openssl);
        // Codes for a lost login, session, key or token get their own text, the rest a general
        // one. ErroHash raises in both branches, so the first never runs on into the second.
        switch (rv) {
            case CKR_USER_NOT_LOGGED_IN:
            case CKR_CRYPTOKI_NOT_INITIALIZED:
            case CKR_KEY_HANDLE_INVALID:
            case CKR_TOKEN_NOT_PRESENT:
            case CKR_DEVICE_REMOVED:
            case CKR_SESSION_HANDLE_INVALID:
            case CKR_SESSION_CLOSED:
                ErroHash(GetCryptProviderErrorText(rv), rv);
            default:
                ErroHash("Falha ao assinar com a chave do Certificado (C_Sign)", rv);
        }
    }
    return assinatura;
}

bool TDFeWinCrypt::ValidarHash(std::string_view dados, TSSLDgst dgst, std::string_view esperado, bool assinado) {
    if (dgst == TSSLDgst::dgstRMD160) throw EFscDFeException("Digest dgstRMD160 não suportado em " + NomeClasse());
    if (assinado) {
        // Tests contexto_ and not the loaded flag: CarregarCertificadoPublico fills the context
        // alone, and a certificate without its key is enough to verify a signature.
        if (!contexto_) CarregarCertificado();
        return VerificarComCertificado(contexto_->Certificado, dados, dgst, esperado);
    }
    const std::string calculado = CalcularDigest(dados, dgst);
    return std::string_view(esperado).find(calculado) != std::string_view::npos;
}

// The logout goes through contexto_, so the counts are settled before it is released. With two
// back-ends on one token, the first to unload takes the count from 2 to 1 and the login stays; the
// second reaches 0 and logs out. A login from an older generation is not counted down.
void TDFeWinCrypt::DescarregarCertificado() {
    if (usaLogin_ && geracaoLogin_ == EstadoPIN().geracao) {
        auto& e = EstadoPIN();
        // The token logs out only when no other back-end, of this certificate or of another
        // one on the same token, relies on its login.
        if (auto t = e.usosToken.find(tokenLogin_); t != e.usosToken.end() && --t->second <= 0) {
            if (contexto_) {
                try {
                    // A failed logout, for instance with the card already gone, must not stop the
                    // counts from being removed.
                    SetCertificatePIN(contexto_.get(), "", true);
                } catch (...) {
                }
            }
            e.usosToken.erase(t);
        }
        if (auto u = e.usosSerie.find(serieLogin_); u != e.usosSerie.end() && --u->second <= 0) {
            RemoverDaLista(serieLogin_);
            e.usosSerie.erase(u);
        }
    }
    // With the flag down, unloading twice does not count down twice.
    usaLogin_ = false;
    serieLogin_.clear();
    tokenLogin_.clear();
    contexto_.reset();
    store_.clear();
    storeAberto_ = false;
    cachePFX_.clear();
    TDFeSSLCryptClass::DescarregarCertificado();
}

// Drops the current certificate before the dialogue opens, so cancelling leaves none loaded and
// returns an empty serial.
std::string TDFeWinCrypt::SelecionarCertificado() {
    DescarregarCertificado();
    AbrirStore();
    TListaCertificados lista;
    PercorrerStore([&](TCertContexto& c) {
        LerDadosCertificado(&c, lista.New(), false);
        return false;
    });
    std::string serie;
    if (Dialogo()) {
        const int i = Dialogo()(lista, "Selecione um Certificado", "Selecione o Certificado que deseja utilizar:");
        // An index outside the list, such as -1, means nothing was chosen.
        if (i >= 0 && i < lista.Count()) serie = lista[i].NumeroSerie;
    } else {
        // NaoSuportado raises, so the store opened above is closed first.
        DescarregarCertificado();
        NaoSuportado("SelecionarCertificado");
    }
    DescarregarCertificado();
    if (!serie.empty()) {
        ssl_.SetNumeroSerie(serie);
        CarregarCertificado();
    }
    return serie;
}

void TDFeWinCrypt::LerCertificadosStore() {
    lista_.Clear();
    // Remembers whether the store was open, so that listing leaves it as found and does not take
    // the modules away from a certificate in use.
    const bool aberto = storeAberto_;
    AbrirStore();
    PercorrerStore([&](TCertContexto& c) {
        LerDadosCertificado(&c, lista_.New(), false);
        return false;
    });
    if (!aberto) {
        store_.clear();
        storeAberto_ = false;
    }
}

// Loads a certificate without a key, for verifying only; carregado_ is not set here. Unreadable
// text returns false with the previous certificate already unloaded, and so does a certificate
// with an empty subject, though that one stays in contexto_.
bool TDFeWinCrypt::CarregarCertificadoPublico(const std::string& certificado) {
    DescarregarCertificado();
    X509* x = X509DeBase64(certificado);
    if (x == nullptr) return false;
    contexto_ = std::make_unique<TCertContexto>();
    contexto_->Certificado = x;
    LerDadosCertificado(contexto_.get(), dados_, false);
    return !dados_.SubjectName().empty();
}

}  // namespace dfe
