#include "platform/Exceptions.h"

#include <cerrno>

#include "platform/FscUtil.h"

namespace platform {

EFscException::EFscException(const std::string& mensagem) : std::runtime_error(mensagem) {}

EFscDFeException::EFscDFeException(const std::string& mensagem) : EFscException(FscStr(mensagem)) {}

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

std::string DescreveErroSistema(int erro) {
    switch (erro) {
        case ENOENT: return "arquivo ou pasta não encontrado";
        case EACCES: case EPERM: return "permissão negada";
        case ENOTDIR: return "um componente do caminho não é uma pasta";
        case EISDIR: return "o caminho é uma pasta";
        case EEXIST: return "o arquivo já existe";
        case ENOSPC: return "não há espaço livre no disco";
        case EROFS: return "o sistema de arquivos é somente leitura";
        case ENAMETOOLONG: return "nome de arquivo longo demais";
        case ENOEXEC: return "o arquivo não é um programa executável";
        case ENOMEM: return "memória insuficiente";
        case EMFILE: case ENFILE: return "arquivos abertos demais";
        case EIO: return "erro de entrada e saída";
        case EBUSY: return "recurso ocupado";
        case EAGAIN: return "recurso temporariamente indisponível";
        case ELOOP: return "links simbólicos demais no caminho";
        case EXDEV: return "o destino está em outro sistema de arquivos";
        case ENOTEMPTY: return "a pasta não está vazia";
        default: return "erro do sistema " + std::to_string(erro);
    }
}

}  // namespace platform
