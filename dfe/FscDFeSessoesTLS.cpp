#include "dfe/FscDFeSessoesTLS.h"

#include <curl/curl.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "dfe/FscDFeOpenSSL.h"

namespace dfe {

namespace {

// More identities than a user switches between; past it the caches start over (those still
// in use by a request live on until it ends).
constexpr std::size_t kMaximoIdentidades = 8;

// One libcurl share holding TLS sessions, with a lock for each kind of data libcurl locks:
// requests run on worker threads as well as on the main one.
struct TCacheSessoes {
    CURLSH* share = nullptr;
    std::mutex travas[CURL_LOCK_DATA_LAST];

    TCacheSessoes() = default;
    TCacheSessoes(const TCacheSessoes&) = delete;
    TCacheSessoes& operator=(const TCacheSessoes&) = delete;
    ~TCacheSessoes() {
        if (share != nullptr) curl_share_cleanup(share);
    }

    static void Travar(CURL*, curl_lock_data dado, curl_lock_access, void* u) {
        static_cast<TCacheSessoes*>(u)->travas[Indice(dado)].lock();
    }
    static void Destravar(CURL*, curl_lock_data dado, void* u) {
        static_cast<TCacheSessoes*>(u)->travas[Indice(dado)].unlock();
    }
    static int Indice(curl_lock_data dado) {
        const int i = static_cast<int>(dado);
        return i >= 0 && i < CURL_LOCK_DATA_LAST ? i : 0;
    }

    bool Iniciar() {
        share = curl_share_init();
        if (share == nullptr) return false;
        return curl_share_setopt(share, CURLSHOPT_USERDATA, this) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_LOCKFUNC, &TCacheSessoes::Travar) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_UNLOCKFUNC, &TCacheSessoes::Destravar) == CURLSHE_OK &&
               curl_share_setopt(share, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION) == CURLSHE_OK;
    }
};

class TCachesDoProcesso {
  public:
    static TCachesDoProcesso& Processo() {
        static TCachesDoProcesso* p = new TCachesDoProcesso;  // left to the process's end
        return *p;
    }

    std::shared_ptr<TCacheSessoes> Cache(const std::string& chave) {
        std::lock_guard<std::mutex> l(m_);
        auto it = caches_.find(chave);
        if (it != caches_.end()) return it->second;
        auto cache = std::make_shared<TCacheSessoes>();
        if (!cache->Iniciar()) return nullptr;
        if (caches_.size() >= kMaximoIdentidades) caches_.clear();
        caches_.emplace(chave, cache);
        return cache;
    }

    void Esquecer() {
        std::lock_guard<std::mutex> l(m_);
        caches_.clear();
    }

  private:
    std::mutex m_;
    std::map<std::string, std::shared_ptr<TCacheSessoes>> caches_;
};

// The handles kept with their connections, by key; each is held by one request at a time.
class TConexoesDoProcesso {
  public:
    static TConexoesDoProcesso& Processo() {
        static TConexoesDoProcesso* p = new TConexoesDoProcesso;  // left to the process's end
        return *p;
    }

    TConexaoGuardada Tomar(const std::string& chave) {
        std::lock_guard<std::mutex> l(m_);
        auto it = guardadas_.find(chave);
        if (it == guardadas_.end() || it->second.empty()) return {};
        TConexaoGuardada g = std::move(it->second.back());
        it->second.pop_back();
        return g;
    }

    void Guardar(const std::string& chave, const std::string& identidade, CURL* h) {
        if (h == nullptr) return;
        std::vector<CURL*> fechar;
        {
            std::lock_guard<std::mutex> l(m_);
            if (guardadas_.find(chave) == guardadas_.end() && guardadas_.size() >= kMaximoIdentidades)
                Esvazia(fechar);
            auto& lista = guardadas_[chave];
            if (lista.size() < kMaximoPorIdentidade)
                lista.push_back({h, identidade});
            else
                fechar.push_back(h);
        }
        for (CURL* f : fechar) curl_easy_cleanup(f);
    }

    void Esquecer() {
        std::vector<CURL*> fechar;
        {
            std::lock_guard<std::mutex> l(m_);
            Esvazia(fechar);
        }
        for (CURL* f : fechar) curl_easy_cleanup(f);
    }

  private:
    // Requests of one user at the same time (a transmission and a query from another thread).
    static constexpr std::size_t kMaximoPorIdentidade = 2;

    void Esvazia(std::vector<CURL*>& fechar) {
        for (auto& [chave, lista] : guardadas_)
            for (auto& g : lista) fechar.push_back(g.h);
        guardadas_.clear();
    }

    std::mutex m_;
    std::map<std::string, std::vector<TConexaoGuardada>> guardadas_;
};

}  // namespace

TConexaoGuardada TomarConexaoGuardada(const std::string& chave) { return TConexoesDoProcesso::Processo().Tomar(chave); }

void GuardarConexao(const std::string& chave, const std::string& identidade, CURL* h) {
    TConexoesDoProcesso::Processo().Guardar(chave, identidade, h);
}

std::shared_ptr<void> CompartilharSessoesTLS(CURL* h, const std::string& identidade) {
    std::string chave;
    try {
        chave = CalcularDigest(identidade, TSSLDgst::dgstSHA256);
    } catch (const std::exception&) {
        return nullptr;
    }
    auto cache = TCachesDoProcesso::Processo().Cache(chave);
    if (!cache) return nullptr;
    if (curl_easy_setopt(h, CURLOPT_SHARE, cache->share) != CURLE_OK) return nullptr;
    return cache;
}

void EsquecerSessoesTLS() {
    TConexoesDoProcesso::Processo().Esquecer();
    TCachesDoProcesso::Processo().Esquecer();
}

}  // namespace dfe
