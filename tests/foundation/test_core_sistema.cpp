// Runtime files beside the data, the dialog wrappers of the tools object, the
// single-instance guard.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "foundation/KovrConfig.h"
#include "foundation/KovrConfigIni.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrTools.h"
#include "platform/Exceptions.h"

using namespace foundation;
namespace fs = std::filesystem;

namespace {

// The tests put a recording object in place of the program's dialogs, so that the wrappers of
// TKovr run with no screen. A test prepares an answer in the recorder, calls the wrapper, then
// checks both what the wrapper returned and what reached the recorder. DefineDialogos installs the
// recorder for the whole process, so the fixture sets it before each test and withdraws it
// afterwards. Each test also gets its own temporary folder, which serves as the data folder and is
// deleted at the end. The last two tests need no dialogs: they check the lock name derived from a
// folder and repeated requests for the same lock.
class Pasta {
  public:
    Pasta() {
        std::string modelo = (fs::temp_directory_path() / "kovr-sis-XXXXXX").string();
        // mkdtemp replaces the XXXXXX inside the string it is given, so it needs a writable buffer
        // that lives until the path is copied from the result.
        caminho = ::mkdtemp(modelo.data());
    }
    ~Pasta() {
        // With an error code remove_all reports a failure instead of throwing; an exception
        // leaving a destructor would end the whole test run.
        std::error_code ec;
        fs::remove_all(caminho, ec);
    }
    fs::path caminho;
};

std::string Le(const fs::path& p) {
    // Binary mode and stream buffer iterators keep every byte, blanks and line ends included. A
    // file that cannot be opened reads as an empty string, the same as an empty file.
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Records every dialog and answers with what the test prepared.
class Gravador : public TKovrDialogosSemTela {
  public:
    struct Mostrado {
        std::string legenda, titulo, texto;
        TIconeDialogo icone;
    };
    // Holds notices and questions together in the order of the calls, so its size counts both
    // kinds; questions are told apart by the Pergunta icon.
    std::vector<Mostrado> mensagens;
    bool respostaPergunta = false;
    int respostaOpcoes = mrCancel;
    int padraoRecebido = 0;
    std::optional<std::string> textoDigitado;  // empty: cancelled
    std::optional<std::string> valorDigitado;
    std::vector<std::string> arquivos;
    // Written by the file dialog and by the folder dialog alike: it holds the starting folder of
    // whichever ran last.
    std::string pastaInicialRecebida;
    std::string pasta;
    // Tells a dialog that was never opened from one that was opened and cancelled, since the
    // wrapper returns false for both.
    int dialogosDeArquivo = 0;
    std::string clipboard;

    void Mensagem(const std::string& l, const std::string& t, const std::string& x, TIconeDialogo i) override {
        mensagens.push_back({l, t, x, i});
    }
    bool Pergunta(const std::string& l, const std::string& t, const std::string& x) override {
        mensagens.push_back({l, t, x, TIconeDialogo::Pergunta});
        return respostaPergunta;
    }
    int PerguntaOpcoes(const std::string& l, const std::string& t, const std::string& x, const std::string&,
                       const std::string&, int padrao) override {
        mensagens.push_back({l, t, x, TIconeDialogo::Pergunta});
        padraoRecebido = padrao;
        return respostaOpcoes;
    }
    bool InformaTexto(const std::string&, std::string& texto, bool, bool, bool) override {
        // A cancelled dialog leaves the caller's text untouched, so any change seen after a cancel
        // was made by the wrapper.
        if (!textoDigitado) return false;
        texto = *textoDigitado;
        return true;
    }
    bool InformaValor(const std::string&, int, Currency& valor) override {
        if (!valorDigitado) return false;
        valor = Currency::Parse(*valorDigitado);
        return true;
    }
    bool AbreArquivos(const std::string&, const std::string&, const std::string& inicial, bool,
                      std::vector<std::string>& escolhidos) override {
        ++dialogosDeArquivo;
        pastaInicialRecebida = inicial;
        // The list is handed over even when empty, so a cancel (no file prepared) also clears what
        // the caller passed in.
        escolhidos = arquivos;
        return !arquivos.empty();
    }
    bool EscolhePasta(const std::string&, const std::string& inicial, std::string& p) override {
        pastaInicialRecebida = inicial;
        p = pasta;
        return !pasta.empty();
    }
    std::string TextoClipboard() override { return clipboard; }
    void CopiaClipboard(const std::string& t) override { clipboard = t; }
    // Only blanks, never an empty string: CampoVazio has to treat blanks as nothing typed. The
    // control is not looked at, so a test may pass nullptr.
    std::string TextoControle(QWidget*) override { return " \t "; }
};

class ComDialogos : public ::testing::Test {
  protected:
    void SetUp() override {
        dlg = std::make_shared<Gravador>();
        DefineDialogos(dlg);
    }
    // gtest runs this even when an ASSERT ended the test early, so one test's recorder is not left
    // installed for the next.
    void TearDown() override { DefineDialogos(nullptr); }
    std::shared_ptr<Gravador> dlg;
    Pasta pasta;
};

TEST_F(ComDialogos, ArquivosDeAmbienteSaoGravadosQuandoFaltam) {
    // The constructor is what writes the runtime files; nothing else is called before the check.
    TKovr kovr(pasta.caminho.string());
    const std::string original = Le(fs::path(KOVR_SOURCE_DIR) / "resources/runtime/firebird.conf");
    // Le gives an empty string for a missing file, so without this check two missing files would
    // compare as equal.
    ASSERT_FALSE(original.empty());
    EXPECT_EQ(Le(pasta.caminho / "firebird.conf"), original);  // byte for byte
    EXPECT_TRUE(dlg->mensagens.empty());

    // An existing file is never replaced, not even when damaged.
    std::ofstream(pasta.caminho / "firebird.conf") << "# meu";
    TKovr outra(pasta.caminho.string());
    EXPECT_EQ(Le(pasta.caminho / "firebird.conf"), "# meu");
    EXPECT_TRUE(dlg->mensagens.empty());

    // The warning shows the name without its final .DLL: libnaoexiste.so.DLL is reported as
    // libnaoexiste.so. An unknown resource gives one notice, no exception and no file.
    kovr.ExtraiResource("libnaoexiste.so.DLL");
    ASSERT_EQ(dlg->mensagens.size(), 1u);
    EXPECT_EQ(dlg->mensagens[0].legenda, "Aviso:");
    EXPECT_EQ(dlg->mensagens[0].titulo, "TKovr - ExtraiResource: Linha: 1590");
    EXPECT_EQ(dlg->mensagens[0].texto, "O resource libnaoexiste.so não foi encontrado!");
    EXPECT_FALSE(fs::exists(pasta.caminho / "libnaoexiste.so.DLL"));
}

TEST_F(ComDialogos, FalhaAoGravarImpedeOInicio) {
    // A data "folder" that cannot hold files (even for root): the write error propagates.
    std::ofstream(pasta.caminho / "arquivo") << "x";
    try {
        TKovr kovr((pasta.caminho / "arquivo").string());
        FAIL() << "deveria falhar";
    } catch (const platform::EFscException& e) {
        // The failure is reported by the exception alone, which must name the file that could not
        // be written; the recorder stays empty.
        EXPECT_NE(std::string(e.what()).find("firebird.conf"), std::string::npos) << e.what();
    }
    EXPECT_TRUE(dlg->mensagens.empty());
}

TEST_F(ComDialogos, MensagensEPerguntas) {
    TKovr kovr(pasta.caminho.string());
    kovr.Aviso("T1", "x");
    kovr.Erro("T2", "y");
    kovr.Sucesso("z");
    dlg->respostaPergunta = true;
    EXPECT_TRUE(kovr.Confirmacao("T3", "w"));
    ASSERT_EQ(dlg->mensagens.size(), 4u);
    EXPECT_EQ(dlg->mensagens[0].legenda, "Aviso:");
    EXPECT_EQ(dlg->mensagens[0].icone, TIconeDialogo::Aviso);
    EXPECT_EQ(dlg->mensagens[1].legenda, "Erro:");
    EXPECT_EQ(dlg->mensagens[1].icone, TIconeDialogo::Erro);
    EXPECT_EQ(dlg->mensagens[2].legenda, "Informativo:");
    EXPECT_EQ(dlg->mensagens[2].titulo, "Sucesso!");
    EXPECT_EQ(dlg->mensagens[2].texto, "z");
    EXPECT_EQ(dlg->mensagens[3].legenda, "Confirmação:");

    // Each pair is the dialog's answer and the number returned for it. Anything but yes or no ends
    // as cancel: 0 and -1, which match none of the buttons, both give 2.
    const std::pair<int, int> opcoes[] = {{mrYes, 6}, {mrNo, 7}, {mrCancel, 2}, {0, 2}, {-1, 2}};
    for (const auto& [resposta, esperado] : opcoes) {
        dlg->respostaOpcoes = resposta;
        EXPECT_EQ(kovr.ConfirmacaoOpcoes("T", "x", "Sim", "Não", 7), esperado);
        // The default button must reach the dialog unchanged, whatever the answer is.
        EXPECT_EQ(dlg->padraoRecebido, 7);
    }
    EXPECT_TRUE(kovr.CampoVazio(nullptr));
    kovr.CopiaClipboard("abc");
    EXPECT_EQ(kovr.TextoClipboard(), "abc");
}

TEST_F(ComDialogos, EntradaDeTextoEValor) {
    TKovr kovr(pasta.caminho.string());
    std::string texto = "antes";
    EXPECT_FALSE(kovr.InformaTexto("T", texto, true, false, false));
    EXPECT_EQ(texto, "antes");
    // Blanks are cut at both ends and the inner one stays: "  novo texto \t" becomes "novo texto".
    dlg->textoDigitado = "  novo texto \t";
    EXPECT_TRUE(kovr.InformaTexto("T", texto, true, false, false));
    EXPECT_EQ(texto, "novo texto");

    // A half goes to the even neighbour: 2.5 gives 2 while 3.5 gives 4. Rounding halves up would
    // give 3 for the first, and cutting the decimals would give 3 for the second.
    const std::pair<const char*, int> valores[] = {{"2.5", 2}, {"3.5", 4}, {"2.4999", 2}, {"7", 7}, {"0.5001", 1}};
    for (const auto& [digitado, esperado] : valores) {
        // Starts at a number no case expects, so a wrapper that returns true without storing the
        // value is noticed.
        int v = 99;
        dlg->valorDigitado = digitado;
        EXPECT_TRUE(kovr.InformaValor("Quantidade", v));
        EXPECT_EQ(v, esperado) << digitado;
    }
    dlg->valorDigitado.reset();
    int v = 99;
    EXPECT_FALSE(kovr.InformaValor("Quantidade", v));
    EXPECT_EQ(v, 99);
}

TEST_F(ComDialogos, PastasLembradasDosDialogos) {
    TKovr kovr(pasta.caminho.string());
    // The import folder exists and the export folder does not, which covers both outcomes of the
    // check made before a remembered folder is offered.
    std::string ultima = pasta.caminho.string(), ultimaExport = "/nao/existe";
    // Two pairs of read and write functions, import first, then export. They capture the locals by
    // reference, so the test sees in them what the wrapper stored.
    kovr.DefinePastasLembradas({[&] { return ultima; }, [&](const std::string& p) { ultima = p; },
                                [&] { return ultimaExport; }, [&](const std::string& p) { ultimaExport = p; }});

    EXPECT_FALSE(kovr.AbreArquivos("T", "XML|*.xml", nullptr));
    EXPECT_EQ(dlg->dialogosDeArquivo, 0);  // nothing shown without a list

    std::vector<std::string> lista = {"velho"};
    dlg->arquivos = {"/home/u/notas/a.xml", "/home/u/outras/b.xml"};
    EXPECT_TRUE(kovr.AbreArquivos("T", "XML|*.xml", &lista));
    EXPECT_EQ(dlg->pastaInicialRecebida, pasta.caminho.string());
    EXPECT_EQ(lista, dlg->arquivos);
    // The folder of the first chosen file is remembered, with a closing slash; the second file,
    // from /home/u/outras, does not count.
    EXPECT_EQ(ultima, "/home/u/notas/");

    dlg->arquivos.clear();
    EXPECT_FALSE(kovr.AbreArquivos("T", "XML|*.xml", &lista));
    EXPECT_TRUE(lista.empty());
    EXPECT_EQ(dlg->pastaInicialRecebida, "");  // the remembered folder does not exist

    std::string arquivo = "x";
    // On a cancel the single-file wrapper empties the caller's string, unlike InformaTexto, which
    // leaves it as it was.
    EXPECT_FALSE(kovr.AbreArquivo("T", "PFX|*.pfx", arquivo));
    EXPECT_EQ(arquivo, "");

    std::string escolhida = "x";
    dlg->pasta = "/exportar";
    EXPECT_TRUE(kovr.EscolhePasta("T", escolhida, true));
    EXPECT_EQ(dlg->pastaInicialRecebida, "");
    EXPECT_EQ(escolhida, "/exportar");
    EXPECT_EQ(ultimaExport, "/exportar");
    dlg->pasta = "/outra";
    // The last argument decides whether the choice is remembered: with true "/exportar" was
    // stored, with false "/outra" leaves that value in place.
    EXPECT_TRUE(kovr.EscolhePasta("T", escolhida, false));
    EXPECT_EQ(ultimaExport, "/exportar");
}

TEST_F(ComDialogos, GlobaisCriadasELiberadas) {
    const fs::path antes = fs::current_path();
    // CriaKovr takes no path and uses the current folder, which belongs to the whole process; it
    // is put back right after the call so that the checks and later tests do not run inside the
    // temporary folder.
    fs::current_path(pasta.caminho);
    CriaKovr();
    fs::current_path(antes);
    ASSERT_NE(Kovr, nullptr);
    EXPECT_TRUE(fs::exists(pasta.caminho / "firebird.conf"));

    struct FscFalso : IFscTools {
        void ConsultaCNPJ(const std::string&, TDadosEmpresa&) override {}
        void ConsultaCEP(const std::string&, TDadosEmpresa&) override {}
        void ConsultaCEP(const std::string&, const std::string&, const std::string&, const std::string&,
                         TDadosEmpresa&) override {}
        bool ValidaDocumento(const std::string& d, bool) override { return !d.empty(); }
        bool ValidaIE(const std::string&, const std::string&) override { return true; }
        TDadosEmpresa NovoDadosEmpresa() override { return {}; }
        bool LerCertificado(int, const std::string&, const std::string&, const std::string&, TDadosCert&) override {
            return false;
        }
        void ListaCertificadosWindows(IKovrCombo&) override {}
        bool EnviaEmail(const std::string&, const std::string&, const std::string&, const std::vector<std::string>&,
                        const std::vector<std::string>&, std::string&) override {
            return false;
        }
        bool TestaEmail(std::string&) override { return false; }
    };
    // With no factory registered, creation throws and the global stays null instead of holding a
    // half-made object.
    RegistraCriaFscTools(nullptr);
    EXPECT_THROW(CriaFscTools(), platform::EFscException);
    EXPECT_EQ(FscTools, nullptr);
    RegistraCriaFscTools([] { return std::make_shared<FscFalso>(); });
    CriaFscTools();
    auto primeiro = FscTools;
    CriaFscTools();  // a second call replaces the object
    EXPECT_NE(FscTools, primeiro);
    EXPECT_TRUE(FscTools->ValidaDocumento("x", false));
    // An empty initialiser gives Regime -1, not 0, so a regime not filled in differs from code 0.
    EXPECT_EQ(FscTools->NovoDadosEmpresa().Regime, -1);
    // The registration is global and LiberaGlobais is only checked for clearing the two objects,
    // so the factory is withdrawn by hand.
    RegistraCriaFscTools(nullptr);

    LiberaGlobais();
    EXPECT_EQ(Kovr, nullptr);
    EXPECT_EQ(FscTools, nullptr);
}

TEST_F(ComDialogos, PastasLembradasNoConfigIniPorPadrao) {
    const std::string ini = (pasta.caminho / "Config.ini").string();
    // With no call to DefinePastasLembradas, TKovr keeps the remembered folders in the global
    // Config, which must therefore exist before the dialogs run.
    Config = std::make_shared<TConfig>(ini);
    TKovr kovr(pasta.caminho.string());
    std::vector<std::string> lista;
    dlg->arquivos = {(pasta.caminho / "xml" / "nota.xml").string()};
    EXPECT_TRUE(kovr.AbreArquivos("Importar", "XML|*.xml", &lista));
    EXPECT_EQ(Config->GetUltimaPasta(), (pasta.caminho / "xml").string() + "/");
    // The folder was remembered before it existed. It has to be created before the next dialog, or
    // the wrapper would offer an empty starting folder.
    fs::create_directories(pasta.caminho / "xml");
    kovr.AbreArquivos("Importar", "XML|*.xml", &lista);
    EXPECT_EQ(dlg->pastaInicialRecebida, (pasta.caminho / "xml").string() + "/");

    std::string escolhida;
    dlg->pasta = pasta.caminho.string();
    EXPECT_TRUE(kovr.EscolhePasta("Exportar", escolhida, true));
    // Releasing the object before the file is read makes the checks below depend on what is on
    // disk, and leaves no global behind for other tests.
    Config.reset();
    const TValoresConfigIni v = LeConfigIni(ini);
    EXPECT_EQ(v.UltimaPasta, (pasta.caminho / "xml").string() + "/");
    EXPECT_EQ(v.UltimaPastaExportacao, pasta.caminho.string());
}

// The name is a fixed prefix plus the folder in capitals, accents included, with separators turned
// into underscores and a closing one added when absent: "/dados/ação" gives "_DADOS_AÇÃO_". Dots,
// hyphens and blanks stay. A drive's colon leaves no mark of its own, so "C:\" becomes "C_".
TEST(InstanciaUnica, NomeDaTrava) {
    const std::pair<const char*, const char*> casos[] = {
        {"C:\\Programas\\NFSe", "KovrinexNFSe_C_PROGRAMAS_NFSE_"},
        {"C:\\Programas\\NFSe\\", "KovrinexNFSe_C_PROGRAMAS_NFSE_"},
        {"/home/ana/.local/share/kovrinex-nfse", "KovrinexNFSe__HOME_ANA_.LOCAL_SHARE_KOVRINEX-NFSE_"},
        {"/home/ana/Notas Fiscais/", "KovrinexNFSe__HOME_ANA_NOTAS FISCAIS_"},
        {"/dados/ação", "KovrinexNFSe__DADOS_AÇÃO_"},
    };
    for (const auto& [pasta, nome] : casos) EXPECT_EQ(NomeMutexInstancia(pasta), nome) << pasta;
    // Folders that differ only in case share one lock name, even on a file system that keeps them
    // apart.
    EXPECT_EQ(NomeMutexInstancia("/Dados/NFSe"), NomeMutexInstancia("/dados/nfse"));
}

// A process that already holds the lock must not take itself for a second instance, also when the
// same folder is written with a closing slash or as "/.".
TEST(InstanciaUnica, MesmaPastaNoMesmoProcessoContinuaValendo) {
    Pasta p;
    EXPECT_TRUE(InstanciaUnicaPasta(p.caminho.string()));
    EXPECT_TRUE(InstanciaUnicaPasta(p.caminho.string() + "/"));
    EXPECT_TRUE(InstanciaUnicaPasta((p.caminho / ".").string()));
}

}  // namespace
