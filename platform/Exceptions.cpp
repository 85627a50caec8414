/*
 * Records where an exception was raised and builds the Portuguese texts that report failures.
 * Construction stores only raw return addresses; they become readable lines when CaminhoExecucao
 * is called, so an exception that is caught and dropped costs no symbol lookup. The document-layer
 * exception passes its message through FscStr before the base class stores it, unless the tagged
 * constructor is chosen. The remaining functions keep no state: they join header, sentence and
 * optional cause into one message and map errno values to fixed phrases.
 */
#include "platform/Exceptions.h"

#include <cxxabi.h>
#include <execinfo.h>

#include <cerrno>
#include <cstdlib>

#include "platform/FscUtil.h"

namespace platform {

namespace {

// Deeper stacks lose their outermost frames. The buffer has one slot more than this, to make up
// for the frame of TomaPilha itself, which is dropped.
constexpr int kMaxQuadros = 64;

// Must stay out of line: once inlined, __builtin_return_address(0) would give the return address
// of the enclosing function, and the search below would drop one frame too many. Failures,
// including lack of memory for the vector, end as a null pointer, so taking the stack never
// replaces the error being raised.
[[gnu::noinline]] std::shared_ptr<const std::vector<void*>> TomaPilha() noexcept {
    try {
        void* quadros[kMaxQuadros + 1];
        const int n = ::backtrace(quadros, kMaxQuadros + 1);
        // The path starts at the caller of this function: the frames before it are this
        // function and, under a sanitizer, the library's own wrapper of backtrace.
        void* const chamador = __builtin_return_address(0);
        int inicio = 0;
        while (inicio < n && quadros[inicio] != chamador) ++inicio;
        // When the caller's address is not in the list, the whole list is kept: a few extra frames
        // are better than no path. With n == 0 this also gives 0, and the next test returns null.
        if (inicio == n) inicio = 0;
        if (n - inicio <= 0) return nullptr;
        return std::make_shared<const std::vector<void*>>(quadros + inicio, quadros + n);
    } catch (...) {
        return nullptr;
    }
}

// A constructor of an exception class ("ns::EXxxException::EXxxException(...)"): the frames
// that took the stack, not the place of the failure.
bool EhConstrutorDeExcecao(const std::string& linha) {
    // The first '(' opens the symbol and the second its parameter list, so a line whose name was
    // not demangled has no second one and is refused. For
    // "prog(platform::EFscException::EFscException(...)+0x1f)" the method is "EFscException" and
    // the class part ends with the same word, which marks a constructor.
    const auto abre = linha.find('(');
    if (abre == std::string::npos) return false;
    const auto fim = linha.find('(', abre + 1);
    if (fim == std::string::npos) return false;
    const std::string nome = linha.substr(abre + 1, fim - abre - 1);
    const auto sep = nome.rfind("::");
    if (sep == std::string::npos) return false;
    const std::string metodo = nome.substr(sep + 2);
    const std::string classe = nome.substr(0, sep);
    return metodo.find("Exception") != std::string::npos && classe.size() >= metodo.size() &&
           classe.compare(classe.size() - metodo.size(), metodo.size(), metodo) == 0;
}

// "prog(_ZN3fooEv+0x12) [0x...]" with the mangled name, when there is one, made readable.
std::string Legivel(const char* linha) {
    std::string s(linha);
    const auto abre = s.find('(');
    const auto mais = s.find('+', abre == std::string::npos ? 0 : abre);
    // A line such as "prog(+0x1234)" has no name between '(' and '+' and is returned as it is.
    if (abre == std::string::npos || mais == std::string::npos || mais == abre + 1) return s;
    const std::string nome = s.substr(abre + 1, mais - abre - 1);
    int estado = 0;
    char* claro = abi::__cxa_demangle(nome.c_str(), nullptr, nullptr, &estado);
    if (estado == 0 && claro) s.replace(abre + 1, nome.size(), claro);
    // __cxa_demangle allocates its result with malloc, so it is released with free; on failure the
    // pointer is null, which free accepts, and the raw name stays in the line.
    std::free(claro);
    return s;
}

}  // namespace

EFscException::EFscException(const std::string& mensagem) : std::runtime_error(mensagem), pilha_(TomaPilha()) {}

std::vector<std::string> EFscException::CaminhoExecucao() const {
    std::vector<std::string> linhas;
    if (!pilha_ || pilha_->empty()) return linhas;
    // The strings live in the same block as the pointer array, so the single free after the loop
    // releases everything and the individual entries must not be freed.
    char** simbolos = ::backtrace_symbols(pilha_->data(), static_cast<int>(pilha_->size()));
    if (!simbolos) return linhas;
    for (std::size_t i = 0; i < pilha_->size(); ++i) {
        std::string linha = Legivel(simbolos[i]);
        // Constructors are skipped only while nothing has been kept yet; one further out in the
        // path is a real part of the route and stays.
        if (linhas.empty() && EhConstrutorDeExcecao(linha)) continue;
        linhas.push_back(std::move(linha));
    }
    std::free(simbolos);
    return linhas;
}

EFscDFeException::EFscDFeException(const std::string& mensagem) : EFscException(FscStr(mensagem)) {}

// The empty Nativo tag only selects this overload, which leaves out the FscStr conversion.
EFscDFeException::EFscDFeException(Nativo, const std::string& mensagem) : EFscException(mensagem) {}

EFscDFeException EFscDFeException::TextoNativo(const std::string& mensagem) {
    return EFscDFeException(Nativo{}, mensagem);
}

std::string CabecalhoErro(const std::string& classe, const std::string& metodo, const std::string& linha) {
    return classe + " - " + metodo + ": Linha: " + linha;
}

std::string CabecalhoErro(const std::string& classe, const std::string& metodo, int linha) {
    return CabecalhoErro(classe, metodo, std::to_string(linha));
}

// The separator goes between items only, and empty items keep their place: {"a", "", "b"} gives
// "a\r\rb".
std::string JuntaLinhas(const std::vector<std::string>& linhas) {
    std::string r;
    for (std::size_t i = 0; i < linhas.size(); ++i) {
        if (i) r += '\r';
        r += linhas[i];
    }
    return r;
}

std::string MensagemErro(const std::string& cabecalho, const std::string& frase, const std::string& causa) {
    std::vector<std::string> l{cabecalho, frase};
    if (!causa.empty()) l.push_back("Erro: " + causa);
    return JuntaLinhas(l);
}

// On Linux EWOULDBLOCK equals EAGAIN and EOPNOTSUPP equals ENOTSUP, so they are already covered
// and adding their labels would be a duplicate-case error.
std::string DescreveErroSistema(int erro) {
    switch (erro) {
        case ENOENT:
            return "arquivo ou pasta não encontrado";
        case EACCES:
        case EPERM:
            return "permissão negada";
        case ENOTDIR:
            return "um componente do caminho não é uma pasta";
        case EISDIR:
            return "o caminho é uma pasta";
        case EEXIST:
            return "o arquivo já existe";
        case ENOSPC:
            return "não há espaço livre no disco";
        case EROFS:
            return "o sistema de arquivos é somente leitura";
        case ENAMETOOLONG:
            return "nome de arquivo longo demais";
        case ENOEXEC:
            return "o arquivo não é um programa executável";
        case ENOMEM:
            return "memória insuficiente";
        case EMFILE:
        case ENFILE:
            return "arquivos abertos demais";
        case EIO:
            return "erro de entrada e saída";
        case EBUSY:
            return "recurso ocupado";
        case EAGAIN:
            return "recurso temporariamente indisponível";
        case ELOOP:
            return "links simbólicos demais no caminho";
        case EXDEV:
            return "o destino está em outro sistema de arquivos";
        case ENOTEMPTY:
            return "a pasta não está vazia";
        case EDQUOT:
            return "a cota de disco do usuário acabou";
        case EFBIG:
            return "o arquivo ficou grande demais";
        case ETXTBSY:
            return "o arquivo está em uso por um programa";
        case EINVAL:
            return "argumento inválido";
        case EPIPE:
            return "o outro lado fechou o canal";
        case EINTR:
            return "operação interrompida";
        case EBADF:
            return "descritor de arquivo inválido";
        case ENXIO:
        case ENODEV:
            return "dispositivo não encontrado";
        case EMLINK:
            return "links demais para o arquivo";
        case EOVERFLOW:
            return "valor grande demais para o tipo";
        case ENOTSUP:
            return "operação não suportada";
        case ETIMEDOUT:
            return "tempo esgotado";
        case ECONNREFUSED:
            return "conexão recusada";
        case ECONNRESET:
            return "conexão encerrada pelo outro lado";
        case EHOSTUNREACH:
        case ENETUNREACH:
            return "rede ou máquina inalcançável";
        case ESTALE:
            return "arquivo de rede inválido (identificador expirado)";
        default:
            return "erro do sistema " + std::to_string(erro);
    }
}

}  // namespace platform
