// What the DANFSe tests share: the NFS-e component of the national layout (no network,
// no certificate: it only reads notes), the sample notes, the artifact folder and the
// independent checking tools (pdftotext, pdftoppm, zbarimg, pdfinfo).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "danfse/FscNFSeXDANFSeRL.h"
#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "platform/Process.h"

namespace danfse_teste {

namespace fs = std::filesystem;

inline std::string LerArquivo(const fs::path& arquivo) {
    std::ifstream f(arquivo, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

inline void GravarArquivo(const fs::path& arquivo, const std::string& texto) {
    if (arquivo.has_parent_path()) fs::create_directories(arquivo.parent_path());
    std::ofstream(arquivo, std::ios::binary | std::ios::trunc) << texto;
}

inline platform::ProcessResult Rodar(const std::string& programa, std::vector<std::string> argumentos) {
    platform::ProcessRequest r;
    r.programa = programa;
    r.argumentos = std::move(argumentos);
    r.timeoutMs = 120000;
    return platform::RunProcess(r);
}

inline fs::path PastaAmostras() { return fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional"; }
inline std::string Amostra(const std::string& nome) { return LerArquivo(PastaAmostras() / nome); }
inline const char* kAmostraNFSe = "nfse-1.00-prestador-cpf-signed.xml";
inline const char* kChaveAmostra = "23140031100006672992383000000000004625120025708585";

// build/artifacts/danfse[/<sub>], created.
inline fs::path Artefatos(const std::string& sub = {}) {
    fs::path p = fs::path(KOVR_ARTIFACTS_DIR) / "danfse";
    if (!sub.empty()) p /= sub;
    fs::create_directories(p);
    return p;
}

// A temporary folder of the test, removed with it.
struct PastaTemp {
    PastaTemp() {
        static int n = 0;
        caminho = fs::temp_directory_path() / ("kovr-danfse-" + std::to_string(::getpid()) + "-" + std::to_string(++n));
        fs::remove_all(caminho);
        fs::create_directories(caminho);
    }
    ~PastaTemp() {
        std::error_code ec;
        fs::permissions(caminho, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

// The component as the program configures it for the national layout (the embedded
// services INI, Rio de Janeiro), in production or restricted production.
inline std::unique_ptr<nfse_component::TFscNFSeX> Componente(const fs::path& pasta, bool producao = true) {
    national::RegistrarProvedorNacional();
    auto c = std::make_unique<nfse_component::TFscNFSeX>();
    auto& cfg = c->Configuracoes();
    cfg.Arquivos().SetPathSalvar((pasta / "docs").string());
    cfg.Arquivos().SetPathSchemas((pasta / "schemas").string());
    cfg.Arquivos().PathNFSe = (pasta / "nfse").string();
    cfg.Arquivos().Salvar = false;
    cfg.Arquivos().SetIniServicos((pasta / "FscNFSeXServicos.ini").string());  // absent: the embedded one
    cfg.Geral().LayoutNFSe = nfse_model::TLayoutNFSe::lnfsPadraoNacionalv101;
    cfg.WebServices().Ambiente =
        producao ? nfse_model::TFscTipoAmbiente::taProducao : nfse_model::TFscTipoAmbiente::taHomologacao;
    cfg.Geral().SetCodigoMunicipio(3304557);
    return c;
}

// The text of a PDF (pdftotext -layout), one page or all (0).
inline std::string TextoPDF(const fs::path& pdf, int pagina = 0) {
    std::vector<std::string> args{"-layout", "-enc", "UTF-8"};
    if (pagina > 0) {
        args.insert(args.end(), {"-f", std::to_string(pagina), "-l", std::to_string(pagina)});
    }
    const fs::path txt = pdf.string() + (pagina > 0 ? "." + std::to_string(pagina) : std::string()) + ".txt";
    args.push_back(pdf.string());
    args.push_back(txt.string());
    auto r = Rodar("pdftotext", args);
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    return LerArquivo(txt);
}

inline int PaginasPDF(const fs::path& pdf) {
    auto r = Rodar("pdfinfo", {pdf.string()});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    const auto pos = r.saida.find("Pages:");
    if (pos == std::string::npos) return 0;
    return std::stoi(r.saida.substr(pos + 6));
}

// One field of pdfinfo's listing ("Title", "Keywords", ...), trimmed; "" when absent.
inline std::string CampoPDF(const fs::path& pdf, const std::string& campo) {
    auto r = Rodar("pdfinfo", {pdf.string()});
    std::istringstream in(r.saida);
    std::string linha;
    while (std::getline(in, linha)) {
        if (linha.rfind(campo + ":", 0) != 0) continue;
        std::string v = linha.substr(campo.size() + 1);
        v.erase(0, v.find_first_not_of(' '));
        return v;
    }
    return {};
}

// Page 1 as PNG at 100 dpi beside the PDF (same name, .png).
inline fs::path PngPagina1(const fs::path& pdf) {
    fs::path base = pdf;
    base.replace_extension();
    auto r = Rodar("pdftoppm", {"-png", "-r", "100", "-f", "1", "-l", "1", "-singlefile", pdf.string(), base.string()});
    EXPECT_EQ(r.codigoSaida, 0) << r.saida;
    return base.string() + ".png";
}

// The QR codes zbarimg reads in the image (one per line, as they decode).
inline std::string LerQRCode(const fs::path& png) {
    auto r = Rodar("zbarimg", {"--raw", "-q", png.string()});
    // stderr arrives merged: D-Bus complaints of the tool are not codes.
    std::string s, linha;
    std::istringstream in(r.saida);
    while (std::getline(in, linha)) {
        if (linha.rfind("Connection ", 0) == 0) continue;
        if (!s.empty()) s += "\n";
        s += linha;
    }
    return s;
}

inline bool Contem(const std::string& texto, const std::string& parte) {
    return texto.find(parte) != std::string::npos;
}

}  // namespace danfse_teste
