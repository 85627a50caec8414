// Kovrinex NFS-e: start of the program.
#include <filesystem>
#include <iostream>
#include <string>

#include "foundation/KovrConfigIni.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "platform/AppFolder.h"
#include "platform/Text.h"

namespace {

std::string ParaTerminal(const std::string& s) {
    return platform::ReplaceAll(platform::ReplaceAll(s, "\r\n", "\n"), "\r", "\n");
}

}  // namespace

int main() {
    namespace fs = std::filesystem;
    try {
        const std::string pasta = platform::PreparaPastaDados();
        int faltavam = 0;
        for (const auto& arq : foundation::ArquivosRuntime()) {
            std::error_code ec;
            if (!fs::exists(fs::path(pasta) / arq.Arquivo, ec)) ++faltavam;
        }
        foundation::CriaKovr();
        if (!foundation::Kovr->InstanciaUnica()) {
            std::cerr << "Sistema já aberto" << std::endl;
            return 1;
        }
        const foundation::TValoresConfigIni config = foundation::LeConfigIni();
        std::cout << "Kovrinex NFS-e " << foundation::Kovr->Versao() << ": pasta de dados " << pasta
                  << " preparada, " << faltavam << (faltavam == 1 ? " arquivo de ambiente gravado" : " arquivos de ambiente gravados")
                  << ", Config.ini " << (config.ChavesCriadas.empty() ? "lido" : "criado com as configurações padrão")
                  << ", banco de dados em " << config.LocalBancoCompleto << "." << std::endl;
        foundation::LiberaGlobais();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "Não foi possível iniciar o Kovrinex NFS-e:\n" << ParaTerminal(e.what()) << std::endl;
        return 1;
    }
}
