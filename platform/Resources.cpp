/*
 * Keeps a process-wide table of named byte blocks behind one mutex. Registration adds or
 * overwrites an entry by name, and the lookups scan the table in order and hand out views rather
 * than copies of the bytes. A view is used after the lock is released, so the bytes behind it must
 * stay put even when the entry is replaced.
 */
#include "platform/Resources.h"

#include <deque>
#include <mutex>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace platform {

namespace {
struct Recurso {
    std::string nome, tipo;
    std::string_view dados;
};
struct Registro {
    std::mutex m;
    std::vector<Recurso> itens;
    std::deque<std::string> copias;  // stable storage for RegisterResourceCopy
};
// Built on the first call, so code registering from a static initializer before main finds it
// ready.
Registro& Reg() {
    static Registro r;
    return r;
}
// The caller must hold r.m. A repeated name keeps its place and its first spelling; only type and
// bytes change.
void Put(Registro& r, std::string_view nome, std::string_view tipo, std::string_view dados) {
    for (auto& i : r.itens) {
        if (EqualsIgnoreCase(i.nome, nome)) {
            i.tipo = std::string(tipo);
            i.dados = dados;
            return;
        }
    }
    r.itens.push_back(Recurso{std::string(nome), std::string(tipo), dados});
}
}  // namespace

void RegisterResource(std::string_view nome, std::string_view tipo, std::string_view dados) {
    Registro& r = Reg();
    std::lock_guard<std::mutex> g(r.m);
    Put(r, nome, tipo, dados);
}

void RegisterResourceCopy(std::string_view nome, std::string_view tipo, std::string_view dados) {
    Registro& r = Reg();
    std::lock_guard<std::mutex> g(r.m);
    // A deque's emplace_back never moves existing elements, so older views stay valid. A replaced
    // copy also stays here.
    r.copias.emplace_back(dados);
    Put(r, nome, tipo, r.copias.back());
}

std::optional<std::string_view> FindResource(std::string_view nome) {
    Registro& r = Reg();
    std::lock_guard<std::mutex> g(r.m);
    for (const auto& i : r.itens)
        if (EqualsIgnoreCase(i.nome, nome)) return i.dados;
    return std::nullopt;
}

std::string ResourceType(std::string_view nome) {
    Registro& r = Reg();
    std::lock_guard<std::mutex> g(r.m);
    for (const auto& i : r.itens)
        if (EqualsIgnoreCase(i.nome, nome)) return i.tipo;
    return {};
}

std::string_view LoadResource(std::string_view nome) {
    auto d = FindResource(nome);
    if (!d) throw EFscException("Recurso não encontrado: " + std::string(nome));
    return *d;
}

std::vector<std::string> ResourceNames() {
    Registro& r = Reg();
    std::lock_guard<std::mutex> g(r.m);
    std::vector<std::string> n;
    for (const auto& i : r.itens) n.push_back(i.nome);
    return n;
}

}  // namespace platform
