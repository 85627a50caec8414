#include "dfe/FscDFePKCS11.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace dfe {

namespace {

// Never destroyed: exit-time destructors of components may still end their sessions.
std::mutex& Trava() {
    static std::mutex& m = *new std::mutex;
    return m;
}

std::map<std::string, std::unique_ptr<TModuloPKCS11>>& Modulos() {
    static auto& m = *new std::map<std::string, std::unique_ptr<TModuloPKCS11>>;
    return m;
}

}  // namespace

std::string HexaRV(CK_RV rv) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%08lX", static_cast<unsigned long>(rv) & 0xFFFFFFFFUL);
    return buf;
}

std::string TextoPKCS11(const unsigned char* campo, std::size_t tamanho) {
    return platform::Trim(std::string(reinterpret_cast<const char*>(campo), tamanho));
}

TModuloPKCS11& CarregarModuloPKCS11(const std::string& caminho) {
    std::lock_guard<std::mutex> g(Trava());
    auto& mods = Modulos();
    if (auto it = mods.find(caminho); it != mods.end()) return *it->second;

    void* lib = ::dlopen(caminho.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (lib == nullptr) {
        const char* e = ::dlerror();
        throw platform::EFscDFeException("Módulo PKCS#11 " + caminho +
                                         " não pôde ser carregado: " + (e != nullptr ? e : ""));
    }
    auto obter = reinterpret_cast<CK_C_GetFunctionList>(::dlsym(lib, "C_GetFunctionList"));
    CK_FUNCTION_LIST* f = nullptr;
    if (obter == nullptr || obter(&f) != CKR_OK || f == nullptr) {
        ::dlclose(lib);
        throw platform::EFscDFeException("Módulo PKCS#11 " + caminho + " não é uma biblioteca PKCS#11");
    }
    CK_C_INITIALIZE_ARGS args{};
    args.flags = CKF_OS_LOCKING_OK;
    const CK_RV rv = f->C_Initialize(&args);
    if (rv != CKR_OK && rv != CKR_CRYPTOKI_ALREADY_INITIALIZED) {
        ::dlclose(lib);
        throw platform::EFscDFeException("Módulo PKCS#11 " + caminho + " não pôde ser iniciado. Erro: " + HexaRV(rv));
    }
    auto m = std::make_unique<TModuloPKCS11>();
    m->caminho_ = caminho;
    m->biblioteca_ = lib;
    m->f_ = f;
    CK_INFO info{};
    if (f->C_GetInfo(&info) == CKR_OK)
        m->descricao_ = platform::Trim(TextoPKCS11(info.manufacturerID, sizeof info.manufacturerID) + " " +
                                       TextoPKCS11(info.libraryDescription, sizeof info.libraryDescription));
    auto& ref = *m;
    mods.emplace(caminho, std::move(m));
    // Exit handlers run in the reverse order of their registration, and the module registered
    // its own (the destructors of its globals) while it was loaded and initialised: registered
    // now, the end of the modules runs before the module tears itself down. One registered
    // earlier would call C_Finalize on a module already destroyed. The program and the tests
    // end the modules themselves before exit; this covers any other way out.
    std::atexit(EncerrarModulosPKCS11);
    return ref;
}

void EncerrarModulosPKCS11() {
    std::lock_guard<std::mutex> g(Trava());
    // The records stay (never freed): a certificate freed afterwards still asks Ativo().
    static auto& encerrados = *new std::vector<std::unique_ptr<TModuloPKCS11>>;
    for (auto& [caminho, m] : Modulos()) {
        m->ativo_ = false;
        m->f_->C_Finalize(nullptr);
        ::dlclose(m->biblioteca_);
        encerrados.push_back(std::move(m));
    }
    Modulos().clear();
}

std::vector<std::string> SepararModulosPKCS11(std::string_view lista) {
    std::vector<std::string> out;
    std::string atual;
    auto fecha = [&] {
        const std::string t = platform::Trim(atual);
        if (!t.empty()) out.push_back(t);
        atual.clear();
    };
    for (char c : lista) {
        if (c == ';')
            fecha();
        else
            atual += c;
    }
    fecha();
    if (out.empty()) out.emplace_back(kModuloPKCS11Padrao);
    return out;
}

std::string AtributoPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo) {
    CK_ATTRIBUTE a{tipo, nullptr, 0};
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK || a.ulValueLen == CK_UNAVAILABLE_INFORMATION) return {};
    std::string v(a.ulValueLen, '\0');
    a.pValue = v.data();
    if (f->C_GetAttributeValue(s, o, &a, 1) != CKR_OK) return {};
    v.resize(a.ulValueLen);
    return v;
}

bool AtributoBoolPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo) {
    CK_BBOOL v = CK_FALSE;
    CK_ATTRIBUTE a{tipo, &v, sizeof v};
    return f->C_GetAttributeValue(s, o, &a, 1) == CKR_OK && v == CK_TRUE;
}

std::vector<CK_OBJECT_HANDLE> BuscarObjetosPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s,
                                                  std::vector<CK_ATTRIBUTE> modelo) {
    std::vector<CK_OBJECT_HANDLE> out;
    if (f->C_FindObjectsInit(s, modelo.data(), modelo.size()) != CKR_OK) return out;
    CK_OBJECT_HANDLE h[32];
    CK_ULONG n = 0;
    while (f->C_FindObjects(s, h, 32, &n) == CKR_OK && n > 0) out.insert(out.end(), h, h + n);
    f->C_FindObjectsFinal(s);
    return out;
}

}  // namespace dfe
