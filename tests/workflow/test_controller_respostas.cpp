// The road of a note against every answer the national API can give, through the real note
// controller, the real database and the API's stand-in: one table whose rows each transmit
// a note, give the issue an answer, query it (DPS route, and the key route behind it) under
// other answers, and transmit again when the note was released. On every step of every row:
// the stand-in never holds two NFS-e for one note; a note in state 3 never has an NFS-e
// at the stand-in under its DPS unless the user released it with the two confirmations;
// no note stays in state 1 after the service's own answer about its DPS; the database holds
// one row per DPS identifier. A sibling table does the same for imports of the NFS-e of a
// waiting note and for the merge of such an import with the note by a query; a third one
// for the answers of the cancellation.
#include "apoio_controller.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace apoio_controller;
using T = RespostaRoteirizada::Tipo;
using S = TSituacaoNFSe;

// How long a held reply is held: far beyond any client's limit; the step lets it go once
// the client gave up, so nothing here waits for it.
constexpr int kRetida = 600000;
// The client's limit in the steps whose reply is held.
constexpr int kLimiteCliente = 5000;

enum class Op { Transmitir, Consultar, Cancelar, Importar, ImportarComoAntes };

struct Passo {
    Op op;
    std::vector<std::pair<RotaNacional, RespostaRoteirizada>> roteiro;  // empty: the service's own answers
    std::vector<std::string> respostas;                                 // the user's answers
    S depois;
    std::string dialogo;  // the text of the last dialog ({*} for any text); "" = not checked
    bool retida = false;  // the reply is held past the client's limit
    bool foraDoAr = false;  // nothing listens at the service's address: the connection is refused
};

struct Linha {
    std::string nome;
    std::vector<Passo> passos;
};

RespostaRoteirizada Resposta(T tipo, int status = 400, std::vector<kovr_fakes::MensagemNacional> erros = {}) {
    RespostaRoteirizada r;
    r.tipo = tipo;
    r.status = status;
    r.erros = std::move(erros);
    return r;
}
RespostaRoteirizada Bruta(int status, std::string corpo, std::string tipo = "application/json") {
    auto r = Resposta(T::Bruta, status);
    r.corpo = std::move(corpo);
    r.tipoConteudo = std::move(tipo);
    return r;
}
RespostaRoteirizada Retida(T tipo) {
    auto r = Resposta(tipo);
    r.demora = std::chrono::milliseconds(kRetida);
    return r;
}

// The answers of a service that says nothing about the DPS (or the note) asked for.
struct Indefinida {
    std::string nome;
    RespostaRoteirizada resposta;
    bool retida = false;
};
std::vector<Indefinida> RespostasIndefinidas() {
    return {
        {"200 {}", Bruta(200, "{}")},
        {"401 com código", Resposta(T::Erros, 401, {{"E0401", "Certificado não autorizado.", ""}})},
        {"403 com código", Resposta(T::Erros, 403, {{"E0403", "Acesso negado.", ""}})},
        {"408", Bruta(408, "")},
        {"429 com código", Resposta(T::Erros, 429, {{"E0429", "Limite de requisições excedido.", ""}})},
        {"500 com código", Resposta(T::Erros, 500, {{"E0500", "Erro interno.", ""}})},
        {"503 vazio", Resposta(T::CorpoVazio, 503)},
        {"página HTML 502", Resposta(T::Html502, 502)},
        {"página HTML 200", Bruta(200, "<html><body>Manutenção programada</body></html>", "text/html")},
        {"página HTML 404", Bruta(404, "<html><body><h1>404 Not Found</h1></body></html>", "text/html")},
        {"corpo ilegível", Bruta(200, "{\"chaveAcesso\":\"3304557")},
        {"tempo esgotado", Retida(T::Demora), true},
        {"conexão derrubada", Resposta(T::ConexaoDerrubada)},
    };
}

const std::string kSemConfirmacao =
    "Não foi possível confirmar se a Sefin recebeu a nota.\r\n\r\n{*}\r\n\r\n"
    "NÃO transmita de novo: use o Consultar daqui a pouco.";
const std::string kTalvezRecebida =
    "Ainda não foi possível falar com a Sefin.\r\n\r\n{*}\r\n\r\nA nota pode ter sido recebida: consulte de novo "
    "daqui a pouco.\r\n\r\nVocê conferiu no Emissor Nacional {*}";
const std::string kDobro = "Se a nota existir na Sefin, transmitir de novo vai gerar NFS-e em DOBRO. Liberar mesmo?";
const std::string kAutorizada = "A nota foi encontrada na Sefin e está AUTORIZADA.";
const std::string kLiberada =
    "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.\r\n"
    "Ela vai com o mesmo número da DPS: a Sefin não emite duas NFS-e para ele.";

class RespostasDoServico : public Controle {
  protected:
    // Every DPS identifier a note held, in order.
    std::map<std::int32_t, std::set<std::string>> dpsDaNota_;

    static std::string Arquivo(const fs::path& p, const std::string& texto) {
        Gravar(p, texto);
        return p.string();
    }

    std::size_t Roteirizadas() const {
        const auto r = api_->Recebidas();
        return static_cast<std::size_t>(std::count_if(r.begin(), r.end(), [](const auto& x) { return x.roteirizada; }));
    }

    void Executa(std::int32_t id, const Passo& p) {
        const std::size_t roteirizadasAntes = Roteirizadas();
        for (const auto& [rota, resposta] : p.roteiro) api_->Roteirizar(rota, resposta);
        roteiro_->Limpa();
        roteiro_->Respostas.assign(p.respostas.begin(), p.respostas.end());
        if (p.retida) TimeoutNFSe(kLimiteCliente);
        const std::string ini = kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa));
        if (p.foraDoAr)
            Gravar("FscNFSeXServicos.ini", platform::ReplaceAll(ini, ":" + std::to_string(api_->Port()),
                                                                ":" + std::to_string(kovr_fakes::ClosedLocalPort())));
        auto c = workflow::NovoNFSeController();
        using Operacao = bool (foundation::INFSeController::*)(int);
        const std::map<Op, Operacao> daNota{{Op::Transmitir, &foundation::INFSeController::Transmitir},
                                            {Op::Consultar, &foundation::INFSeController::ConsultarNFSe},
                                            {Op::Cancelar, &foundation::INFSeController::Cancelar}};
        if (auto f = daNota.find(p.op); f != daNota.end()) ((*c).*(f->second))(id);
        switch (p.op) {
            case Op::Transmitir:
            case Op::Consultar:
            case Op::Cancelar:
                break;
            case Op::Importar: {
                // The NFS-e of this note as the national portal hands it out.
                const auto dps = Nota(id)->GetIdDPS();
                std::string xml;
                for (const auto& e : api_->Emitidas())
                    if (e.idDps == dps) xml = e.xml;
                ASSERT_FALSE(xml.empty());
                roteiro_->Respostas.push_front("S");
                roteiro_->Respostas.push_front(Arquivo(pasta_ / ("portal-" + std::to_string(id) + ".xml"), xml));
                c->Importar();
                break;
            }
            case Op::ImportarComoAntes: {
                // A second row for the same NFS-e, as an import stored it before: what a note
                // waiting for the Sefin met when its own NFS-e was imported.
                const auto dps = Nota(id)->GetIdDPS();
                for (const auto& e : api_->Emitidas())
                    if (e.idDps == dps) {
                        auto n = foundation::CriaNFSeModel()->novo();
                        n->SetIdDPS(dps);
                        n->SetChave(e.chave);
                        n->SetNumeroNFSe(e.numero);
                        n->SetSituacao(foundation::Codigo(S::Autorizada));
                        n->SetDataEmissao(platform::Now());
                        n->SetMensagem("importada");
                        std::int32_t outra = 0;
                        ASSERT_TRUE(foundation::CriaNFSeModel()->importa(n, e.xml, "", outra));
                    }
                break;
            }
        }
        if (p.foraDoAr) Gravar("FscNFSeXServicos.ini", ini);
        if (p.retida) {
            api_->SoltarRetidas();
            TimeoutNFSe(60000);
        }
        // A held request is done with (and a late issue or event registered) before the next
        // step asks about it.
        for (int i = 0; i < 300 && Roteirizadas() < roteirizadasAntes + p.roteiro.size(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ASSERT_EQ(Roteirizadas(), roteirizadasAntes + p.roteiro.size());
    }

    // The invariants that hold after any step, whatever the answer.
    void Confere(std::int32_t id, const Passo& p, int antes) {
        auto nota = Nota(id);
        const int depois = nota->GetSituacao();
        if (!nota->GetIdDPS().empty()) dpsDaNota_[id].insert(nota->GetIdDPS());
        const auto emitidas = api_->Emitidas();
        int daNota = 0;
        bool atual = false;
        for (const auto& e : emitidas) {
            if (dpsDaNota_[id].count(e.idDps)) ++daNota;
            if (e.idDps == nota->GetIdDPS()) atual = true;
        }
        EXPECT_LE(daNota, 1) << "duas NFS-e para a mesma nota";
        const bool duasConfirmacoes = p.respostas == std::vector<std::string>{"S", "S"};
        // The service's own query behind its work: its "not found" of the DPS frees the note,
        // which goes again with the same DPS.
        const bool defasada = std::any_of(p.roteiro.begin(), p.roteiro.end(), [](const auto& r) {
            return r.first == RotaNacional::ConsultarDPS && r.second.tipo == T::Defasada;
        });
        if (depois == foundation::Codigo(S::Rejeitada) && antes != depois) {
            EXPECT_TRUE(!atual || duasConfirmacoes || defasada) << "nota liberada com a NFS-e emitida na Sefin";
        }
        // The number is never given up while the DPS may be at the service: a DPS of this note
        // that the stand-in issued is the note's DPS, and a note freed with it sends it again.
        for (const auto& e : emitidas)
            if (dpsDaNota_[id].count(e.idDps)) {
                EXPECT_EQ(e.idDps, nota->GetIdDPS()) << "número da DPS abandonado com a NFS-e emitida na Sefin";
            }
        if (depois == foundation::Codigo(S::Rejeitada) && atual) {
            foundation::TKovrDB r;
            r.OpenSQL("SELECT COALESCE(REENVIA_DPS, FALSE) FROM NFSE WHERE ID = " + std::to_string(id));
            EXPECT_TRUE(r.Query().Field(0).AsBoolean()) << "a próxima transmissão tomaria outro número da DPS";
        }
        // The service's own answer on the DPS route settles the note.
        const bool respostaDoServico =
            !p.foraDoAr && std::none_of(p.roteiro.begin(), p.roteiro.end(), [](const auto& r) {
                return r.first == RotaNacional::ConsultarDPS || r.first == RotaNacional::ConsultarNFSe;
            });
        if (p.op == Op::Consultar && antes == foundation::Codigo(S::Transmitindo) && respostaDoServico) {
            EXPECT_NE(depois, foundation::Codigo(S::Transmitindo)) << "nota em transmissão após a resposta da Sefin";
        }
        foundation::TKovrDB db;
        db.OpenSQL(
            "SELECT ID_DPS, COUNT(*) FROM NFSE WHERE ID_DPS IS NOT NULL AND ID_DPS <> '' GROUP BY ID_DPS "
            "HAVING COUNT(*) > 1");
        EXPECT_TRUE(db.Query().Eof()) << "duas linhas para a DPS " << db.Query().Field(0).AsString();
        EXPECT_EQ(roteiro_->PainelAberto, 0);
        EXPECT_TRUE(roteiro_->Respostas.empty());
    }

    // Runs each row on a new draft; `fim` checks the note at the end of its row.
    void Percorre(const std::vector<Linha>& linhas, const std::function<void(std::int32_t)>& fim = {}) {
        for (const auto& l : linhas) {
            SCOPED_TRACE(l.nome);
            const std::int32_t id = Rascunho();
            for (std::size_t i = 0; i < l.passos.size(); ++i) {
                const Passo& p = l.passos[i];
                SCOPED_TRACE("passo " + std::to_string(i + 1));
                const int antes = Situacao(id);
                EXPECT_NO_THROW(Executa(id, p));
                EXPECT_EQ(Situacao(id), foundation::Codigo(p.depois));
                if (!p.dialogo.empty()) {
                    const std::string visto = roteiro_->Dialogos.empty() ? "" : roteiro_->Dialogos.back().Texto;
                    EXPECT_TRUE(TextoConfere(p.dialogo, visto))
                        << "\n esperado: " << p.dialogo << "\n visto:    " << visto;
                }
                // The old import's second row is the starting point of a merge, not a step
                // of the road.
                if (p.op != Op::ImportarComoAntes) Confere(id, p, antes);
            }
            if (fim) fim(id);
        }
    }
};

// The steps the rows share. The issue: authorised with the reply too late, authorised with
// the reply lost on the way, or never received; then the service's own answers to the query.
const Passo kAtrasada{
    Op::Transmitir, {{RotaNacional::Emitir, Retida(T::RespostaAtrasada)}}, {}, S::Transmitindo, kSemConfirmacao, true};
const Passo kSemResposta{
    Op::Transmitir, {{RotaNacional::Emitir, Resposta(T::EfetivadaSemResposta)}}, {}, S::Transmitindo, kSemConfirmacao};
const Passo kPerdida{
    Op::Transmitir, {{RotaNacional::Emitir, Resposta(T::ConexaoDerrubada)}}, {}, S::Transmitindo, kSemConfirmacao};
const Passo kEncontra{Op::Consultar, {}, {}, S::Autorizada, kAutorizada};
const Passo kNaoEncontra{Op::Consultar, {}, {}, S::Rejeitada, kLiberada};
const Passo kAutoriza{Op::Transmitir, {}, {}, S::Autorizada, ""};

// A DPS query under an answer that settles nothing, the user declining the release.
Passo ConsultaIndefinida(const Indefinida& r) {
    return {Op::Consultar, {{RotaNacional::ConsultarDPS, r.resposta}}, {"N"}, S::Transmitindo, kTalvezRecebida,
            r.retida};
}

// Authorised, the reply lost or late: whatever the query hears, the note waits (also when
// the user declines only the second question), and the service's own answer finds it.
TEST_F(RespostasDoServico, NotaEmitidaSoSaiDaTransmissaoQuandoEncontrada) {
    std::vector<Linha> linhas;
    for (const auto& r : RespostasIndefinidas()) {
        auto recusaASegunda = ConsultaIndefinida(r);
        recusaASegunda.respostas = {"S", "N"};
        recusaASegunda.dialogo = kDobro;
        linhas.push_back({"emitida, resposta perdida; consulta: " + r.nome,
                          {kSemResposta, ConsultaIndefinida(r), recusaASegunda, kEncontra}});
    }
    linhas.push_back(
        {"emitida, resposta atrasada; consulta 429",
         {kAtrasada,
          ConsultaIndefinida({"429", Resposta(T::Erros, 429, {{"E0429", "Limite de requisições excedido.", ""}})}),
          kEncontra}});
    Percorre(linhas);
}

// Never received: only the service's own "not found" (or the user's release after both
// questions) frees the note, and the second transmission makes the one NFS-e.
TEST_F(RespostasDoServico, NotaNaoRecebidaSoELiberadaPeloNaoEncontrado) {
    std::vector<Linha> linhas;
    for (const auto& r : RespostasIndefinidas())
        linhas.push_back(
            {"não recebida; consulta: " + r.nome, {kPerdida, ConsultaIndefinida(r), kNaoEncontra, kAutoriza}});
    const Passo libera{Op::Consultar,
                       {{RotaNacional::ConsultarDPS, Resposta(T::Erros, 403, {{"E0403", "Acesso negado.", ""}})}},
                       {"S", "S"},
                       S::Rejeitada,
                       kDobro};
    linhas.push_back({"não recebida; consulta 403, liberada pelo usuário", {kPerdida, libera, kAutoriza}});
    auto foraDoAr = ConsultaIndefinida({"", {}});
    foraDoAr.roteiro.clear();
    foraDoAr.foraDoAr = true;
    linhas.push_back(
        {"não recebida; consulta com o serviço fora do ar", {kPerdida, foraDoAr, kNaoEncontra, kAutoriza}});
    Percorre(linhas);
}

// The issue's own answers: the ones that say nothing keep the note waiting until the query
// settles it; the service's refusal frees it at once.
TEST_F(RespostasDoServico, RespostasDaEmissao) {
    std::vector<Linha> linhas;
    for (const auto& r : RespostasIndefinidas()) {
        if (r.nome == "página HTML 404") continue;
        const bool recusa = r.resposta.tipo == T::Erros && r.resposta.status < 500;
        Passo emite{Op::Transmitir,
                    {{RotaNacional::Emitir, r.retida ? Retida(T::Demora) : r.resposta}},
                    {},
                    recusa ? S::Rejeitada : S::Transmitindo,
                    recusa ? "A nota foi rejeitada:{*}" : kSemConfirmacao,
                    r.retida};
        if (recusa)
            linhas.push_back({"emissão: " + r.nome, {emite, kAutoriza}});
        else if (r.retida)  // the service took the request in the end
            linhas.push_back({"emissão: " + r.nome, {emite, kEncontra}});
        else
            linhas.push_back({"emissão: " + r.nome, {emite, kNaoEncontra, kAutoriza}});
    }
    Percorre(linhas);
}

// The DPS query finds the DPS, and the query by key behind it gets each answer: a key
// alone does not show the NFS-e is the note's, so the note waits (the user declining the
// release) until the service's own answer brings the NFS-e; then the query by key under the
// same answers never moves it, and the service's own answer brings the XML again.
TEST_F(RespostasDoServico, ConsultaPorChaveNuncaMudaASituacao) {
    const Passo& atrasada = kSemResposta;
    std::vector<Linha> linhas;
    for (const auto& r : RespostasIndefinidas()) {
        linhas.push_back(
            {"chave: " + r.nome,
             {atrasada,
              {Op::Consultar, {{RotaNacional::ConsultarNFSe, r.resposta}}, {"N"}, S::Transmitindo, kTalvezRecebida,
               r.retida},
              kEncontra,
              {Op::Consultar,
               {{RotaNacional::ConsultarNFSe, r.resposta}},
               {},
               S::Autorizada,
               "Não foi possível consultar a nota:{*}",
               r.retida},
              {Op::Consultar, {}, {}, S::Autorizada, "Nota consultada: o XML foi atualizado."}}});
    }
    Percorre(linhas);
    // Every note ended with the XML that the service signed.
    for (const auto& e : api_->Emitidas()) {
        const auto id = foundation::CriaNFSeModel()->idPorChave(e.chave);
        EXPECT_GT(id, 0);
        EXPECT_EQ(foundation::CriaNFSeModel()->xmlNota(id), e.xml);
    }
}

// The NFS-e of a waiting note imported from the portal completes that note; a second row
// that an import left for it is merged into the note by the next query; and the month's
// pending list clears.
TEST_F(RespostasDoServico, ImportacaoCompletaANotaPendente) {
    const Passo& atrasada = kSemResposta;
    const Passo importa{Op::Importar, {}, {}, S::Autorizada, "{*}importada na nota da DPS nº {*}"};
    const Passo comoAntes{Op::ImportarComoAntes, {}, {}, S::Transmitindo, ""};
    const Passo& encontra = kEncontra;
    const Passo consultaChave{Op::Consultar, {}, {}, S::Autorizada, "Nota consultada: o XML foi atualizado."};
    const Passo liberaComDuas{
        Op::Consultar, {{RotaNacional::ConsultarDPS, Resposta(T::Html502, 502)}}, {"S", "S"}, S::Rejeitada, kDobro};
    const Passo chaveFalha{
        Op::Consultar, {{RotaNacional::ConsultarNFSe, Resposta(T::Html502, 502)}}, {}, S::Autorizada, kAutorizada};
    const std::vector<Linha> linhas = {
        {"em transmissão, importada", {atrasada, importa, consultaChave}},
        {"liberada pelo usuário, importada", {atrasada, liberaComDuas, importa, consultaChave}},
        {"segunda linha de uma importação, consulta da DPS junta", {atrasada, comoAntes, encontra, consultaChave}},
        {"segunda linha, consulta da DPS sem a chave, junta com o XML da importação",
         {atrasada, comoAntes, chaveFalha, consultaChave}},
    };
    Percorre(linhas, [](std::int32_t id) {
        auto nota = Nota(id);
        EXPECT_EQ(foundation::CriaNFSeModel()->idPorChave(nota->GetChave()), id);
        EXPECT_FALSE(nota->GetNumeroNFSe().empty());
        EXPECT_FALSE(foundation::CriaNFSeModel()->xmlNota(id).empty());
        // The note keeps its own item.
        foundation::TKovrTabela itens;
        foundation::CriaNFSeItemModel()->get(itens, id);
        EXPECT_EQ(itens.RecordCount(), 1u);
    });
    foundation::TKovrTabela pendentes;
    foundation::CriaNFSeContabilidadeModel()->pendencias(pendentes, platform::Now());
    EXPECT_EQ(pendentes.RecordCount(), 0u);
    foundation::TKovrDB db;
    db.OpenSQL("SELECT COUNT(*) FROM NFSE");
    EXPECT_EQ(db.Query().Field(0).AsInteger(), static_cast<int>(linhas.size()));
}

// A cancellation whose request may have reached the service is never told as refused: the
// user is sent to the query, which finds the event when the service registered it.
TEST_F(RespostasDoServico, CancelamentoSemRespostaNaoEhRecusa) {
    const Passo& autoriza = kAutoriza;
    const std::vector<std::string> motivo{"S", "1", "ERRO NA EMISSAO DA NOTA"};
    const std::string talvez =
        "Não foi possível confirmar o cancelamento: ele pode ter sido registrado na Sefin.{*}use o Consultar{*}";
    const std::string recusado = "O cancelamento foi recusado:\r\n\r\n{*}";
    const struct {
        std::string nome;
        RespostaRoteirizada resposta;
        bool retida, registrado;
        std::string dialogo;
    } casos[] = {
        {"registrado, resposta atrasada", Retida(T::RespostaAtrasada), true, true, talvez},
        {"tempo esgotado, registrado depois", Retida(T::Demora), true, true, talvez},
        {"registrado, resposta perdida", Resposta(T::EfetivadaSemResposta), false, true, talvez},
        {"conexão derrubada", Resposta(T::ConexaoDerrubada), false, false, talvez},
        {"página HTML 502", Resposta(T::Html502, 502), false, false, talvez},
        {"500 com código", Resposta(T::Erros, 500, {{"E0500", "Erro interno.", ""}}), false, false, talvez},
        {"corpo ilegível", Bruta(200, "{\"eventoXmlGZipB64\":"), false, false, talvez},
        {"recusado pelo serviço", Resposta(T::CancelamentoRecusado), false, false, recusado},
    };
    std::vector<Linha> linhas;
    for (const auto& k : casos)
        linhas.push_back(
            {k.nome,
             {autoriza,
              {Op::Cancelar, {{RotaNacional::EnviarEvento, k.resposta}}, motivo, S::Autorizada, k.dialogo, k.retida},
              {Op::Consultar,
               {},
               {},
               k.registrado ? S::Cancelada : S::Autorizada,
               k.registrado ? "Esta nota está CANCELADA na Sefin. O XML e o evento foram gravados."
                            : "Nota consultada: o XML foi atualizado."}}});
    Percorre(linhas);
}

// The service issues, its answer is lost, and its own queries lag behind the issue: the DPS
// query says it has no NFS-e of the DPS (the note is freed and goes again with the same DPS),
// the service refuses that DPS as one it already has (E0014), and the query behind it still
// finds nothing, once or twice. The note waits with its number, the user is sent to the
// query, and the query brings the one NFS-e. A DPS sent again and refused for its content
// keeps its number as well.
TEST_F(RespostasDoServico, ServicoDefasadoDepoisDaEmissao) {
    const RespostaRoteirizada defasada = Resposta(T::Defasada);
    const Passo consultaDefasada{Op::Consultar, {{RotaNacional::ConsultarDPS, defasada}}, {}, S::Rejeitada, kLiberada};
    const Passo reenvioDefasado{Op::Transmitir,
                                {{RotaNacional::ConsultarDPS, defasada}},
                                {},
                                S::Transmitindo,
                                "A Sefin respondeu que já tem a DPS nº {*} desta nota, enviada antes, mas a consulta "
                                "da Sefin ainda não mostra a NFS-e dela.\r\n\r\nE0014 - {*}\r\n\r\n"
                                "A nota continua aguardando a Sefin, com o mesmo número da DPS.\r\n"
                                "NÃO transmita de novo: use o Consultar daqui a pouco para trazer a NFS-e."};
    const std::vector<Linha> linhas = {
        {"emitida, resposta perdida; consulta defasada; E0014 e a busca defasada uma vez",
         {kSemResposta, consultaDefasada, reenvioDefasado, kEncontra}},
        {"emitida, resposta perdida; consulta defasada; E0014 e a busca defasada duas vezes",
         {kSemResposta, consultaDefasada, reenvioDefasado, consultaDefasada, reenvioDefasado, kEncontra}},
        // The DPS sent again is refused for its content: the first request may still be at
        // the service, and the note keeps its number.
        {"emitida, resposta perdida; consulta defasada; reenvio recusado; transmite de novo",
         {kSemResposta, consultaDefasada,
          {Op::Transmitir,
           {{RotaNacional::Emitir, Resposta(T::Erros, 400, {{"E0312", "Código de tributação nacional inexistente.", ""}})}},
           {},
           S::Rejeitada,
           "A nota foi rejeitada:{*}E0312 - {*}a nota vai com o mesmo número da DPS (nº {*}), porque um envio anterior "
           "dela pode ter chegado à Sefin."},
          {Op::Transmitir, {}, {}, S::Autorizada, "A Sefin já tinha autorizado esta nota: ela foi enviada antes{*}"}}},
    };
    Percorre(linhas, [this](std::int32_t id) {
        // The note holds the one NFS-e the service issued for it.
        auto nota = Nota(id);
        int daNota = 0;
        for (const auto& e : api_->Emitidas())
            if (e.idDps == nota->GetIdDPS()) {
                ++daNota;
                EXPECT_EQ(nota->GetNumeroNFSe(), e.numero);
            }
        EXPECT_EQ(daNota, 1);
    });
    EXPECT_EQ(api_->Emitidas().size(), linhas.size());
}

// The first Cancelar registered, its answer lost; the user presses Cancelar again, the
// service answers that the note is already cancelled (E0840), and the events query behind it
// fails. The user is not told of a refusal but sent to the query, which stores the event.
TEST_F(RespostasDoServico, CancelarDeNovoDepoisDaRespostaPerdida) {
    const std::vector<std::string> motivo{"S", "1", "ERRO NA EMISSAO DA NOTA"};
    const std::string talvez =
        "Não foi possível confirmar o cancelamento: ele pode ter sido registrado na Sefin.{*}use o Consultar{*}";
    const std::string jaCancelada =
        "A Sefin respondeu que esta nota já está cancelada:\r\n\r\nE0840 - NFS-e já cancelada.\r\n\r\n"
        "Não foi possível buscar agora o evento do cancelamento na Sefin.{*}"
        "NÃO cancele de novo: use o Consultar daqui a pouco para trazer o cancelamento.";
    const struct {
        std::string nome;
        RespostaRoteirizada eventos;
    } casos[] = {
        {"500 JSON", Resposta(T::Erros, 500, {{"E0500", "Erro interno.", ""}})},
        {"500 página HTML",
         Bruta(500, "<html><head><title>500 Internal Server Error</title></head><body><h1>Internal Server "
                    "Error</h1></body></html>",
               "text/html")},
        {"conexão derrubada", Resposta(T::ConexaoDerrubada)},
    };
    std::vector<Linha> linhas;
    for (const auto& k : casos)
        linhas.push_back(
            {"cancelamento registrado, resposta perdida; cancela de novo; eventos: " + k.nome,
             {kAutoriza,
              {Op::Cancelar, {{RotaNacional::EnviarEvento, Resposta(T::EfetivadaSemResposta)}}, motivo, S::Autorizada,
               talvez},
              {Op::Cancelar, {{RotaNacional::ConsultarEventos, k.eventos}}, motivo, S::Autorizada, jaCancelada},
              {Op::Consultar, {}, {}, S::Cancelada, "Esta nota está CANCELADA na Sefin. O XML e o evento foram gravados."}}});
    Percorre(linhas, [this](std::int32_t id) {
        // One cancellation at the service, and the note holds the service's own event.
        const auto nota = Nota(id);
        for (const auto& e : api_->Emitidas())
            if (e.chave == nota->GetChave()) {
                EXPECT_EQ(e.eventos.size(), 1u);
                EXPECT_TRUE(e.cancelada);
                ASSERT_FALSE(e.eventos.empty());
                EXPECT_EQ(foundation::CriaNFSeModel()->xmlEvento(id), e.eventos.front());
            }
    });
}

}  // namespace
