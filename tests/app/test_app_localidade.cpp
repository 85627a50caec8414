// The program itself, started as from a Brazilian desktop session, transmits a note to the
// national API's stand-in and then queries it. A row per way the session names its locale
// (LANG alone, LC_ALL, only the numbers' category) and per environment (production,
// restricted production). On every row:
// - the note ends authorised with the NFS-e the service issued for its DPS, whose values are
//   the note's (three units at 1.028,80: 3.086,40);
// - the stand-in holds exactly one NFS-e, and received exactly one issue request;
// - the DANFSe the program made shows the value in the Brazilian form (pdftotext);
// - the query that follows finds the same NFS-e and changes nothing.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>
#include <clocale>
#include <string>

#include "tests/app/apoio_app_nota.h"

// The embedded engine's exit handlers crash LeakSanitizer: this program turns it off.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

using namespace apoio_app_nota;

struct Linha {
    const char* nome;
    Variaveis ambiente;  // the session's locale variables
    bool producao;
};

void PrintTo(const Linha& l, std::ostream* o) { *o << l.nome; }

const Variaveis kLang{{"LC_ALL", ""}, {"LC_NUMERIC", ""}, {"LANGUAGE", ""}, {"LANG", "pt_BR.UTF-8"}};
const Variaveis kLcAll{{"LC_ALL", "pt_BR.UTF-8"}, {"LANG", "pt_BR.UTF-8"}};
const Variaveis kSoNumeros{{"LC_ALL", ""}, {"LANG", "C.UTF-8"}, {"LC_NUMERIC", "pt_BR.UTF-8"}};

const std::string kConsultada = "Nota consultada: o XML foi atualizado.";

// The locale the rows name is installed (scripts/install-deps.sh makes it): without it every
// row would run in the C locale and prove nothing.
bool PtBRInstalado() {
    const char* antes = std::setlocale(LC_NUMERIC, nullptr);
    const std::string anterior = antes ? antes : "C";
    const bool ok = std::setlocale(LC_NUMERIC, "pt_BR.UTF-8") != nullptr;
    std::setlocale(LC_NUMERIC, anterior.c_str());
    return ok;
}

// The text of the DANFSe the program made after the authorisation: the test mode shows no
// preview and tells the PDF the desktop would open ("Abrir: <file>").
std::string TextoDoDANFSe(const std::string& saida) {
    const std::string marca = "Abrir: ";
    const auto i = saida.find(marca);
    if (i == std::string::npos) return {};
    const auto f = saida.find('\n', i + marca.size());
    const std::string pdf = saida.substr(i + marca.size(), f == std::string::npos ? f : f - i - marca.size());
    QProcess p;
    p.start("pdftotext", {"-layout", QString::fromStdString(pdf), "-"});
    if (!p.waitForFinished(kPacienciaMs)) return {};
    return p.readAllStandardOutput().toStdString();
}

class ProgramaNoLocalDoUsuario : public ProgramaComNota, public ::testing::WithParamInterface<Linha> {};

TEST_P(ProgramaNoLocalDoUsuario, TransmiteEConsultaANota) {
    ASSERT_TRUE(PtBRInstalado()) << "o locale pt_BR.UTF-8 não está instalado: rode scripts/install-deps.sh";
    const Linha& l = GetParam();
    Relatorio rel(std::string("localidade-") + l.nome);
    Saida s = Roda(dados_, "fechar", l.ambiente);
    rel.Passo("primeiro início", s.texto);
    ASSERT_TRUE(s.normal && s.codigo == 0) << s.texto;
    const std::int32_t id = Prepara(platform::Currency::Parse("1028.80"), l.producao);
    ASSERT_GT(id, 0);

    s = Roda(dados_, "clique:btnTransmitir:S", l.ambiente);
    rel.Passo("Transmitir", s.texto);
    EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
    EXPECT_EQ(s.texto.find("não era desta nota"), std::string::npos) << s.texto;
    ASSERT_EQ(api_->Emitidas().size(), 1u) << s.texto;
    const kovr_fakes::NFSeEmitida emitida = api_->Emitidas().front();
    const NotaGravada nota = Le(id);
    EXPECT_EQ(nota.situacao, foundation::Codigo(foundation::TSituacaoNFSe::Autorizada)) << s.texto;
    EXPECT_EQ(nota.idDps, emitida.idDps);
    EXPECT_EQ(nota.chave, emitida.chave);
    EXPECT_TRUE(nota.xml == emitida.xml) << "XML que não é o emitido pela Sefin para a DPS " << nota.idDps;
    EXPECT_NE(emitida.xml.find("<vServ>3086.40</vServ>"), std::string::npos) << emitida.xml;
    const std::string danfse = TextoDoDANFSe(s.texto);
    EXPECT_NE(danfse.find("3.086,40"), std::string::npos) << danfse;

    s = Roda(dados_, "clique:btnConsultar", l.ambiente);
    rel.Passo("Consultar", s.texto);
    EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
    EXPECT_NE(s.texto.find(kConsultada), std::string::npos) << s.texto;
    const NotaGravada consultada = Le(id);
    EXPECT_EQ(consultada.situacao, foundation::Codigo(foundation::TSituacaoNFSe::Autorizada));
    EXPECT_EQ(consultada.chave, nota.chave);
    EXPECT_EQ(consultada.numero, nota.numero);
    EXPECT_EQ(Emissoes(*api_), 1u);
    EXPECT_EQ(api_->Emitidas().size(), 1u) << "NFS-e a mais na Sefin";
    EXPECT_EQ(NotasGravadas(), 1);
}

INSTANTIATE_TEST_SUITE_P(Linhas, ProgramaNoLocalDoUsuario,
                         ::testing::Values(Linha{"LangPtBRProducao", kLang, true},
                                           Linha{"LangPtBRProducaoRestrita", kLang, false},
                                           Linha{"LcAllPtBRProducao", kLcAll, true},
                                           Linha{"SoNumerosPtBRProducaoRestrita", kSoNumeros, false}),
                         [](const ::testing::TestParamInfo<Linha>& i) { return std::string(i.param.nome); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
