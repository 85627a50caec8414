// PKCS#11 modules as this program's certificate store: the user's smart-card readers and
// tokens are reached through the modules named in a setting (by default p11-kit's proxy,
// which loads every module the system registers). A module is loaded and initialised once
// per process and stays loaded until EncerrarModulosPKCS11 (or the end of the process).
#pragma once

#include <p11-kit/pkcs11.h>

#include <string>
#include <string_view>
#include <vector>

namespace dfe {

#ifndef KOVR_P11KIT_PROXY
#define KOVR_P11KIT_PROXY "/usr/lib/x86_64-linux-gnu/p11-kit-proxy.so"
#endif
// The modules used when the setting is empty.
inline constexpr const char* kModuloPKCS11Padrao = KOVR_P11KIT_PROXY;

class TModuloPKCS11 {
  public:
    const std::string& Caminho() const { return caminho_; }
    CK_FUNCTION_LIST* F() const { return f_; }
    // False once EncerrarModulosPKCS11 ended it: its sessions are gone and nothing may call it.
    bool Ativo() const { return ativo_; }
    // Manufacturer and description of the library, as the module tells them.
    const std::string& Descricao() const { return descricao_; }

  private:
    friend TModuloPKCS11& CarregarModuloPKCS11(const std::string& caminho);
    friend void EncerrarModulosPKCS11();
    std::string caminho_;
    std::string descricao_;
    void* biblioteca_ = nullptr;
    CK_FUNCTION_LIST* f_ = nullptr;
    bool ativo_ = true;
};

// The module at `caminho`, loaded and initialised on first use. Raises EFscDFeException with
// the loader's or the module's reason when it cannot be used.
TModuloPKCS11& CarregarModuloPKCS11(const std::string& caminho);

// Finalises and unloads every module: sessions and logins of the process end. A certificate
// still held (by an object freed later at exit) then only forgets its session. The program
// runs it when it shuts down, tests between cases; it also runs at exit, before the exit-time
// clean-up of the modules loaded.
void EncerrarModulosPKCS11();

// The module paths of the setting: separated by ";" (blanks trimmed); the default when empty.
std::vector<std::string> SepararModulosPKCS11(std::string_view lista);

// A PKCS#11 return code as 8 upper-case hexadecimal digits.
std::string HexaRV(CK_RV rv);

// Trimmed text of a fixed-width, blank-padded PKCS#11 field.
std::string TextoPKCS11(const unsigned char* campo, std::size_t tamanho);

// Value of one attribute of an object; empty when it has none or cannot be read.
std::string AtributoPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo);
// Whether a Boolean attribute is set (false when absent).
bool AtributoBoolPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s, CK_OBJECT_HANDLE o, CK_ATTRIBUTE_TYPE tipo);

// Objects matching a template.
std::vector<CK_OBJECT_HANDLE> BuscarObjetosPKCS11(CK_FUNCTION_LIST* f, CK_SESSION_HANDLE s,
                                                  std::vector<CK_ATTRIBUTE> modelo);

}  // namespace dfe
