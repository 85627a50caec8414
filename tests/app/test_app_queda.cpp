// The program itself (its executable, its main window's NFS-e list) transmits a note to the
// national API's stand-in and is killed with SIGKILL while the stand-in holds the request it
// received and has not answered. Then the user's road, through the program started again:
// Consultar, and Transmitir where the note was released. A row per moment the held request
// is done at the service: before the program starts again, or only after the note went
// again. On every row:
// - the stand-in holds exactly one NFS-e for the note's DPS, and none for another DPS;
// - the note ends authorised with that NFS-e, as the service issued it, and no event;
// - the note's series, number and DPS identifier are those of the first transmission.
// The test process prepares the data folder through the program's models and reads it back,
// only while no program runs on it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <map>
#include <string>

#include "tests/app/apoio_app_nota.h"

// The embedded engine's exit handlers crash LeakSanitizer: this program turns it off.
extern "C" int __lsan_is_turned_off() { return 1; }

namespace {

using namespace apoio_app_nota;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;

struct Linha {
    const char* nome;
    // The stand-in finishes the held request (the NFS-e exists) before the program starts again.
    bool emitidaAntesDoReinicio;
};

void PrintTo(const Linha& l, std::ostream* o) { *o << l.nome; }

const std::string kAutorizada = "A nota foi encontrada na Sefin e está AUTORIZADA.";
const std::string kLiberada =
    "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.\n"
    "Ela vai com o mesmo número da DPS: a Sefin não emite duas NFS-e para ele.";
const std::string kSoRascunho = "Somente NFS-e em RASCUNHO ou REJEITADA pode ser transmitida!";
const std::string kConsultada = "Nota consultada: o XML foi atualizado.";

class ProgramaMortoNaTransmissao : public ProgramaComNota, public ::testing::WithParamInterface<Linha> {};

TEST_P(ProgramaMortoNaTransmissao, UmaNFSePorNota) {
    const Linha& l = GetParam();
    Relatorio rel(std::string("queda-") + l.nome);
    // The program's first start makes its data folder and database.
    Saida s = Roda(dados_, "fechar");
    rel.Passo("primeiro início", s.texto);
    ASSERT_TRUE(s.normal && s.codigo == 0) << s.texto;
    const std::int32_t id = Prepara();
    ASSERT_GT(id, 0);
    ASSERT_EQ(Le(id).situacao, foundation::Codigo(foundation::TSituacaoNFSe::Rascunho));

    // Transmitir on the list, the question answered yes; the stand-in holds the request it got.
    api_->Roteirizar(RotaNacional::Emitir, [] {
        RespostaRoteirizada r;
        r.tipo = RespostaRoteirizada::Tipo::Segura;
        return r;
    }());
    {
        foundation::TKovrSemRetencao livre;
        QProcess p;
        Inicia(p, dados_, "clique:btnTransmitir:S");
        ASSERT_TRUE(p.waitForStarted(60000)) << p.errorString().toStdString();
        const auto limite = std::chrono::steady_clock::now() + std::chrono::milliseconds(kPacienciaMs);
        bool chegou = false;
        while (!(chegou = api_->EsperarSegurados(1, std::chrono::milliseconds(20))) && !p.waitForFinished(20) &&
               std::chrono::steady_clock::now() < limite) {
        }
        const bool vivo = p.state() != QProcess::NotRunning;
        if (vivo) {
            ::kill(static_cast<pid_t>(p.processId()), SIGKILL);
            p.waitForFinished(kPacienciaMs);
        }
        const std::string texto = p.readAll().toStdString();
        rel.Passo("transmissão, morta com SIGKILL com o pedido no serviço", texto);
        ASSERT_TRUE(chegou) << "o pedido não chegou ao serviço\n" << texto;
        ASSERT_TRUE(vivo) << "o programa terminou sozinho\n" << texto;
        EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
    }
    EXPECT_TRUE(api_->Emitidas().empty());
    const NotaGravada primeira = Le(id);
    ASSERT_EQ(primeira.situacao, foundation::Codigo(foundation::TSituacaoNFSe::Transmitindo));
    ASSERT_FALSE(primeira.idDps.empty());

    if (l.emitidaAntesDoReinicio) {
        // The service finishes the request into the void: the NFS-e exists.
        api_->Soltar();
        ASSERT_TRUE(Espera([&] { return Emissoes(*api_) == 1; })) << "o serviço não terminou o pedido";
        ASSERT_EQ(api_->Emitidas().size(), 1u);
    }

    // Started again, the user queries the note.
    s = Roda(dados_, "clique:btnConsultar");
    rel.Passo("reinício: Consultar", s.texto);
    EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
    if (l.emitidaAntesDoReinicio) {
        EXPECT_NE(s.texto.find(kAutorizada), std::string::npos) << s.texto;
        EXPECT_EQ(Le(id).situacao, foundation::Codigo(foundation::TSituacaoNFSe::Autorizada));
        // And tries Transmitir again: refused, nothing leaves.
        s = Roda(dados_, "clique:btnTransmitir:S");
        rel.Passo("reinício: Transmitir de novo", s.texto);
        EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
        EXPECT_NE(s.texto.find(kSoRascunho), std::string::npos) << s.texto;
        EXPECT_EQ(Emissoes(*api_), 1u);
    } else {
        // Not at the service yet: released, to go with the same DPS.
        EXPECT_NE(s.texto.find(kLiberada), std::string::npos) << s.texto;
        const NotaGravada liberada = Le(id);
        EXPECT_EQ(liberada.situacao, foundation::Codigo(foundation::TSituacaoNFSe::Rejeitada));
        EXPECT_EQ(liberada.idDps, primeira.idDps);
        EXPECT_TRUE(api_->Emitidas().empty());
        s = Roda(dados_, "clique:btnTransmitir:S");
        rel.Passo("reinício: Transmitir de novo", s.texto);
        EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
        EXPECT_EQ(Le(id).situacao, foundation::Codigo(foundation::TSituacaoNFSe::Autorizada)) << s.texto;
        // Only now the held request is done at the service, with the same DPS.
        api_->Soltar();
        ASSERT_TRUE(Espera([&] { return Emissoes(*api_) == 2; })) << "o serviço não terminou o pedido";
        // The user queries once more: the note is the NFS-e the service has.
        s = Roda(dados_, "clique:btnConsultar");
        rel.Passo("depois do pedido segurado: Consultar", s.texto);
        EXPECT_TRUE(s.normal && s.codigo == 0) << s.texto;
        EXPECT_NE(s.texto.find(kConsultada), std::string::npos) << s.texto;
    }

    // Every transmission carried the DPS of the first one; the stand-in's answers, for the report.
    std::string pedidos;
    for (const auto& r : api_->Recebidas()) {
        if (r.rota != RotaNacional::Emitir) continue;
        EXPECT_EQ(kovr_fakes::NationalApi::IdDpsDosCampos(r.xml), primeira.idDps) << "transmitida com outra DPS";
        pedidos += "POST /nfse DPS " + kovr_fakes::NationalApi::IdDpsDosCampos(r.xml) + ": " + std::to_string(r.status);
        for (const auto& f : r.falhas) pedidos += " " + f;
        pedidos += "\n";
    }
    rel.Passo("pedidos de emissão que o serviço recebeu (na ordem em que terminaram)", pedidos);

    // One NFS-e for the note's DPS at the stand-in, none for any other.
    std::map<std::string, int> porDps;
    const kovr_fakes::NFSeEmitida* daNota = nullptr;
    const auto emitidas = api_->Emitidas();
    for (const auto& e : emitidas) {
        ++porDps[e.idDps];
        if (e.idDps == primeira.idDps) daNota = &e;
    }
    EXPECT_EQ(emitidas.size(), 1u) << "NFS-e a mais na Sefin";
    EXPECT_EQ(porDps[primeira.idDps], 1) << "duas NFS-e para a mesma nota";
    ASSERT_NE(daNota, nullptr) << "a Sefin não tem a NFS-e da DPS " << primeira.idDps;
    // The note is that NFS-e, as issued, with the DPS it went with the first time.
    const NotaGravada fim = Le(id);
    EXPECT_EQ(fim.situacao, foundation::Codigo(foundation::TSituacaoNFSe::Autorizada));
    EXPECT_EQ(fim.chave, daNota->chave);
    EXPECT_TRUE(fim.xml == daNota->xml) << "XML que não é o emitido pela Sefin para a DPS " << primeira.idDps;
    EXPECT_TRUE(fim.evento.empty()) << fim.evento;
    EXPECT_EQ(fim.serie, primeira.serie);
    EXPECT_EQ(fim.numero, primeira.numero);
    EXPECT_EQ(fim.idDps, primeira.idDps);
    EXPECT_EQ(NotasGravadas(), 1);
}

// The test mode's click fails loudly when the first screen has no such button (a fresh
// folder opens on the settings screen): the rows above cannot pass on a click that never ran.
TEST(ProgramaEmModoDeTeste, CliqueSemOBotaoNaTelaSaiComStatus1) {
    apoio_app::Pasta t{"kovr-app-queda"};
    const Saida s = Roda(t.caminho / "nfse", "clique:btnTransmitir:S");
    ASSERT_TRUE(s.normal) << s.texto;
    EXPECT_EQ(s.codigo, 1) << s.texto;
    EXPECT_NE(s.texto.find("KOVRINEX_NFSE_TESTE: a tela não tem o botão btnTransmitir para clicar."), std::string::npos)
        << s.texto;
}

INSTANTIATE_TEST_SUITE_P(Linhas, ProgramaMortoNaTransmissao,
                         ::testing::Values(Linha{"EmitidaAntesDoReinicio", true},
                                           Linha{"EmitidaSoDepoisDoReenvio", false}),
                         [](const ::testing::TestParamInfo<Linha>& i) { return std::string(i.param.nome); });

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
