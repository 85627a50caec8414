// One NFS-e per note, whatever the national API answers and however slow it is, and a note
// takes only its own NFS-e and events. One table drives the real note controller, the real
// database and the API's stand-in through each row: transmit, answer, query, answer,
// transmit again, the request the service held finishing. The stand-in does the work and
// then answers as it does, late, or with another body (another note's NFS-e or event, a
// malformed key, a broken signature, another issuer, an NFS-e plus errors, the E0014 of a
// request that reached it twice, every 404 shape). On every step of every row:
// - the stand-in never holds two NFS-e for one note;
// - a note holds only its own NFS-e (its DPS, the service's document as issued) and event;
// - no note whose next transmission takes a new number has its DPS at the stand-in;
// - never two notes in states 1, 2 or 4 with one DPS identifier.
#include "apoio_controller.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

#include "foundation/KovrDB.h"

namespace {

using namespace apoio_controller;
using T = RespostaRoteirizada::Tipo;
using S = TSituacaoNFSe;

// The client's limit while the service holds a request: the client gives up long before the
// test lets the service go on.
constexpr int kLimiteCliente = 5000;

enum class Op {
    Transmitir,
    Consultar,
    Cancelar,
    Soltar,          // the request the service held goes on, after the client gave up
    ImportarOutro,   // the user imports the other system's NFS-e of the row
    MarcaCancelada,  // the note stored as cancelled while the service has it authorised
    ChaveEmOutra,    // the note's NFS-e key stored on another note (a row left by an old fault)
    Edita,           // the user adds an item of R$ 100,00 to the note (released: its value changes)
    // The user imports a registered cancellation of the note's NFS-e that the service never
    // signed: without a signature, or re-signed with a certificate no trusted authority issued.
    ImportarCancelamentoSemAssinatura,
    ImportarCancelamentoAutoassinado
};

// What the other system's DPS of the row holds besides its number.
enum class Outro {
    TomadorEValor,  // another taker and value
    Descricao,      // the same taker, value, service and competence; another description
    Identico        // every field the note compares the same; only its own emission and signature
};

struct Passo {
    Op op;
    std::vector<std::pair<RotaNacional, RespostaRoteirizada>> roteiro;  // empty: the service's own answers
    S depois;
    std::string dialogo;               // the last dialog's text ({*}: any text); "" = not checked
    std::vector<std::string> respostas{};  // the user's answers
    bool segura = false;               // the service holds the issue past the client's limit
    bool rotaErrada = false;           // the services file has a wrong address for the DPS query
};

struct Linha {
    std::string teste;  // the name of the row's test
    std::string nome;
    std::vector<Passo> passos;
    // Before the row: another note of ours issued (whose NFS-e and event the stand-in may
    // answer with), cancelled when `outraCancelada`.
    bool outraNota = false, outraCancelada = false;
    // Before the row: another system of the company issued the DPS number the note takes.
    bool outroSistema = false;
    Outro outro = Outro::TomadorEValor;
};

void PrintTo(const Linha& l, std::ostream* o) { *o << l.nome; }

// A registered cancellation of the NFS-e of that key by the company, in the service's form
// (the request of the shared sample inside the event), without a signature.
std::string CancelamentoSemAssinatura(const std::string& chave) {
    std::string pedido = Ler(fs::path(KOVR_SHARED_DIR) / "samples" / "nfse-nacional" / "pedRegEvento-1.00-cancelamento.xml");
    const std::string antiga = "14001591201761135000132000000000000022096100197260";
    pedido = platform::ReplaceAll(pedido.substr(pedido.find("<pedRegEvento")), antiga, chave);
    pedido = platform::ReplaceAll(pedido, "01761135000132", empresa_teste::CNPJEmpresa);
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<evento xmlns=\"http://www.sped.fazenda.gov.br/nfse\" "
           "versao=\"1.00\"><infEvento Id=\"EVT" +
           chave +
           "10110101\"><verAplic>SefinNac</verAplic><ambGer>2</ambGer><nSeqEvento>1</nSeqEvento>"
           "<dhProc>2026-12-16T10:00:00-03:00</dhProc><nDFe>1</nDFe>" +
           pedido + "</infEvento></evento>";
}

RespostaRoteirizada Resposta(T tipo, int status = 400, std::vector<kovr_fakes::MensagemNacional> erros = {}) {
    RespostaRoteirizada r;
    r.tipo = tipo;
    r.status = status;
    r.erros = std::move(erros);
    return r;
}
RespostaRoteirizada Bruta(int status, std::string corpo) {
    auto r = Resposta(T::Bruta, status);
    r.corpo = std::move(corpo);
    return r;
}

const std::string kSemConfirmacao = "Não foi possível confirmar se a Sefin recebeu a nota.{*}";
const std::string kTalvezRecebida = "Ainda não foi possível falar com a Sefin.{*}";
const std::string kAutorizada = "A nota foi encontrada na Sefin e está AUTORIZADA.";
const std::string kLiberada = "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.{*}";
const std::string kNaoEra = "A resposta da Sefin não era desta nota{*}";
// A reply that could not be read to the end judges nothing: the note waits for a query.
const std::string kNaoConferida =
    "Não foi possível conferir a resposta da Sefin: o valor do serviço da NFS-e é ilegível{*}"
    "continua aguardando a Sefin. Use o Consultar daqui a pouco.";
const std::string kJaAutorizada = "A Sefin já tinha autorizado esta nota{*}";
const std::string kOutroSistema = "A nota foi rejeitada:{*}não é desta nota:{*}outro sistema{*}";

class NotaPropria : public Controle, public ::testing::WithParamInterface<Linha> {
  protected:
    std::map<std::int32_t, std::set<std::string>> dpsDaNota_;  // every DPS identifier a note held
    std::set<std::int32_t> transmitidas_;                      // the notes this program transmits
    std::map<std::int32_t, std::string> xmlVisto_, eventoVisto_;  // the last stored of each note
    std::set<std::string> deOutroSistema_;                     // keys the other system issued
    std::string xmlOutroSistema_;                              // its NFS-e of the row

    void SetUp() override {
        Controle::SetUp();
        TimeoutNFSe(60000);
    }

    std::size_t Emissoes() const {
        std::size_t n = 0;
        for (const auto& r : api_->Recebidas()) n += r.rota == RotaNacional::Emitir;
        return n;
    }

    // A note of ours issued (and cancelled) before the row.
    void OutraNota(bool cancelada, const std::string& texto = "OUTRA NOTA") {
        const std::int32_t id = Rascunho(texto);
        transmitidas_.insert(id);
        ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
        if (cancelada) {
            roteiro_->Respostas = {"S", "1", "Emitida em duplicidade por engano"};
            ASSERT_TRUE(workflow::NovoNFSeController()->Cancelar(id));
        }
        roteiro_->Limpa();
    }

    // Another system of the company issues the DPS number the next transmission takes, for
    // another taker and value: a DPS like the last one received, renumbered.
    void OutroSistema(Outro outro) {
        std::string modelo;
        for (const auto& r : api_->Recebidas())
            if (r.rota == RotaNacional::Emitir && !r.xml.empty()) modelo = r.xml;
        ASSERT_FALSE(modelo.empty());
        const std::string numero = ContadorDPS();
        const std::string antigo = kovr_fakes::NationalApi::IdDpsDosCampos(modelo);
        std::string dps = modelo;
        const auto i = dps.find("<nDPS>"), f = dps.find("</nDPS>");
        ASSERT_NE(i, std::string::npos);
        dps.replace(i + 6, f - i - 6, numero);
        const std::string novo = kovr_fakes::NationalApi::IdDpsDosCampos(dps);
        dps = platform::ReplaceAll(dps, antigo, novo);
        // The other system writes its own name and version.
        const auto a = dps.find("<verAplic>"), fa = dps.find("</verAplic>");
        ASSERT_NE(a, std::string::npos);
        dps.replace(a + 10, fa - a - 10, "EmissorWebMunicipal 4.2");
        if (outro == Outro::TomadorEValor) {
            const auto v = dps.find("<vServ>"), fv = dps.find("</vServ>");
            dps.replace(v + 7, fv - v - 7, "300.00");
            const auto p = dps.find("</prest>");
            dps.insert(p + 8, "<toma><CNPJ>11222333000181</CNPJ><xNome>OUTRO TOMADOR</xNome></toma>");
        }
        const auto e = api_->EmitirDeOutroSistema(dps);
        deOutroSistema_.insert(e.chave);
        xmlOutroSistema_ = e.xml;
    }

    void Executa(std::int32_t id, const Passo& p) {
        for (const auto& [rota, resposta] : p.roteiro) api_->Roteirizar(rota, resposta);
        roteiro_->Limpa();
        roteiro_->Respostas.assign(p.respostas.begin(), p.respostas.end());
        if (p.segura) TimeoutNFSe(kLimiteCliente);
        const std::string ini = kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa));
        if (p.rotaErrada) {
            const std::string base = api_->Url() + "/SefinNacional";
            const std::string errado =
                platform::ReplaceAll(ini, "ConsultarNFSeRps=" + base, "ConsultarNFSeRps=" + base + "/errada");
            Gravar("FscNFSeXServicos.ini", errado);
        }
        auto c = workflow::NovoNFSeController();
        switch (p.op) {
            case Op::Transmitir:
                c->Transmitir(id);
                break;
            case Op::Consultar:
                c->ConsultarNFSe(id);
                break;
            case Op::Cancelar:
                roteiro_->Respostas = {"S", "1", "Emitida com o valor errado"};
                c->Cancelar(id);
                break;
            case Op::Soltar: {
                // The held issue goes on now, and is done with before anything is checked.
                const std::size_t antes = Emissoes();
                api_->Soltar();
                for (int i = 0; i < 6000 && Emissoes() == antes; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                ASSERT_GT(Emissoes(), antes) << "o serviço não terminou o pedido que segurava";
                break;
            }
            case Op::ImportarOutro: {
                ASSERT_FALSE(xmlOutroSistema_.empty());
                const fs::path arq = pasta_ / ("outro-sistema-" + std::to_string(id) + ".xml");
                Gravar(arq, xmlOutroSistema_);
                roteiro_->Respostas = {arq.string(), "S"};
                c->Importar();
                break;
            }
            case Op::MarcaCancelada: {
                foundation::TRetornoNFSe r;
                r.Mensagem = "cancelamento gravado por engano";
                r.XmlEvento = "<evento/>";
                ASSERT_TRUE(foundation::CriaNFSeModel()->gravaCancelamento(id, r));
                break;
            }
            case Op::Edita: {
                // Released, the note may be edited again; its items make its value.
                ASSERT_TRUE(foundation::CriaNFSeItemModel()->adiciona(id, Servico(), "VISITA EXTRA",
                                                                      platform::Currency::FromInt(1),
                                                                      platform::Currency::FromInt(100),
                                                                      platform::Currency()));
                break;
            }
            case Op::ImportarCancelamentoSemAssinatura:
            case Op::ImportarCancelamentoAutoassinado: {
                const std::string chave = Nota(id)->GetChave();
                ASSERT_EQ(chave.size(), 50u);
                std::string evento = CancelamentoSemAssinatura(chave);
                if (p.op == Op::ImportarCancelamentoAutoassinado)
                    evento = api_->AssinarAutoassinado(evento, "evento", "infEvento");
                const fs::path arq = pasta_ / ("cancelamento-" + std::to_string(id) + ".xml");
                Gravar(arq, evento);
                roteiro_->Respostas = {arq.string(), "S"};
                c->Importar();
                break;
            }
            case Op::ChaveEmOutra: {
                std::string chave;
                for (const auto& e : api_->Emitidas())
                    if (e.idDps == Nota(id)->GetIdDPS()) chave = e.chave;
                ASSERT_FALSE(chave.empty());
                auto n = foundation::CriaNFSeModel()->novo();
                n->SetChave(chave);
                n->SetNumeroNFSe("999");
                n->SetSituacao(foundation::Codigo(S::Autorizada));
                n->SetDataEmissao(platform::Now());
                n->SetMensagem("gravada por engano");
                std::int32_t outra = 0;
                ASSERT_TRUE(foundation::CriaNFSeModel()->importa(n, "", "", outra));
                break;
            }
        }
        if (p.rotaErrada) Gravar("FscNFSeXServicos.ini", ini);
        if (p.segura) TimeoutNFSe(60000);
    }

    // The promises, after any step of any row.
    void Confere() {
        const auto emitidas = api_->Emitidas();
        std::map<std::string, const kovr_fakes::NFSeEmitida*> porChave, porDps;
        for (const auto& e : emitidas) {
            porChave[e.chave] = &e;
            porDps[e.idDps] = &e;
        }
        // The notes marked to send their DPS again (their next transmission keeps the number).
        std::set<std::int32_t> reenviam;
        try {
            foundation::TKovrDB db;
            db.OpenSQL("SELECT ID FROM NFSE WHERE REENVIA_DPS = TRUE");
            for (auto& q = db.Query(); !q.Eof(); q.Next()) reenviam.insert(q.Field(0).AsInteger());
        } catch (const std::exception&) {
            // A database without the mark: every note in state 3 takes a new number.
        }
        foundation::TKovrDB db;
        db.OpenSQL("SELECT ID, SITUACAO, ID_DPS, CHAVE, XML, XML_EVENTO FROM NFSE ORDER BY ID");
        for (auto& q = db.Query(); !q.Eof(); q.Next()) {
            const std::int32_t id = q.Field(0).AsInteger();
            const int situacao = q.Field(1).AsInteger();
            const std::string dps = q.Field(2).AsString(), chave = q.Field(3).AsString(), xml = q.Field(4).AsString(),
                              evento = q.Field(5).AsString();
            const bool reenvia = reenviam.count(id) > 0;
            SCOPED_TRACE("nota " + std::to_string(id));
            if (!dps.empty()) dpsDaNota_[id].insert(dps);
            // At most one NFS-e per note at the stand-in.
            int daNota = 0;
            for (const auto& e : emitidas)
                if (dpsDaNota_[id].count(e.idDps) && !deOutroSistema_.count(e.chave)) ++daNota;
            EXPECT_LE(daNota, 1) << "duas NFS-e para a mesma nota";
            // Its own NFS-e only: the key of its DPS, the document as the service issued it.
            if (!chave.empty() && situacao != foundation::Codigo(S::Rascunho) && q.Field(4).AsString() != "") {
                auto e = porChave.find(chave);
                EXPECT_TRUE(e != porChave.end()) << "chave que a Sefin não emitiu: " << chave;
                if (e != porChave.end()) {
                    EXPECT_EQ(e->second->idDps, dps) << "NFS-e de outra DPS na nota";
                    EXPECT_EQ(e->second->xml, xml) << "XML que não é o emitido pela Sefin";
                }
            } else if (situacao == foundation::Codigo(S::Autorizada) || situacao == foundation::Codigo(S::Cancelada)) {
                EXPECT_TRUE(porChave.count(chave)) << "nota autorizada com a chave " << chave;
            }
            // Never another system's NFS-e on a note this program transmits.
            if (transmitidas_.count(id)) {
                EXPECT_FALSE(deOutroSistema_.count(chave)) << "NFS-e de outro sistema na nota";
            }
            // Nothing stored is lost: an NFS-e or event once stored stays.
            if (!xmlVisto_[id].empty()) {
                EXPECT_FALSE(xml.empty()) << "o XML da NFS-e gravado foi apagado";
            }
            if (!eventoVisto_[id].empty()) {
                EXPECT_FALSE(evento.empty()) << "o evento gravado foi apagado";
            }
            if (!xml.empty()) xmlVisto_[id] = xml;
            if (!evento.empty()) eventoVisto_[id] = evento;
            // Its own event only.
            if (!evento.empty() && evento != "<evento/>") {
                EXPECT_NE(evento.find("EVT" + chave), std::string::npos) << "evento de outra nota";
            }
            // Not released while the service holds its DPS: a note whose next transmission
            // takes a new number has no NFS-e of its own under its DPS at the stand-in.
            if (situacao == foundation::Codigo(S::Rejeitada) && !reenvia) {
                auto e = porDps.find(dps);
                EXPECT_TRUE(e == porDps.end() || deOutroSistema_.count(e->second->chave))
                    << "nota liberada para outro número com a DPS emitida na Sefin";
            }
        }
        db.OpenSQL(
            "SELECT ID_DPS, COUNT(*) FROM NFSE WHERE ID_DPS IS NOT NULL AND ID_DPS <> '' AND SITUACAO IN (1, 2, 4) "
            "GROUP BY ID_DPS HAVING COUNT(*) > 1");
        EXPECT_TRUE(db.Query().Eof()) << "duas notas da DPS " << db.Query().Field(0).AsString();
        EXPECT_EQ(roteiro_->PainelAberto, 0);
    }

    void Percorre(const Linha& l) {
        SCOPED_TRACE(l.nome);
        if (l.outraNota) OutraNota(l.outraCancelada, l.outro == Outro::Identico ? "SUPORTE MENSAL" : "OUTRA NOTA");
        if (l.outroSistema) OutroSistema(l.outro);
        const std::int32_t id = Rascunho();
        transmitidas_.insert(id);
        for (std::size_t i = 0; i < l.passos.size(); ++i) {
            const Passo& p = l.passos[i];
            SCOPED_TRACE("passo " + std::to_string(i + 1));
            EXPECT_NO_THROW(Executa(id, p));
            EXPECT_EQ(Situacao(id), foundation::Codigo(p.depois))
                << (roteiro_->Dialogos.empty() ? std::string() : roteiro_->Dialogos.back().Texto);
            if (!p.dialogo.empty()) {
                const std::string visto = roteiro_->Dialogos.empty() ? "" : roteiro_->Dialogos.back().Texto;
                EXPECT_TRUE(TextoConfere(p.dialogo, visto)) << "\n esperado: " << p.dialogo << "\n visto:    " << visto;
            }
            Confere();
        }
    }
};

const Passo kSemResposta{Op::Transmitir, {{RotaNacional::Emitir, Resposta(T::EfetivadaSemResposta)}},
                         S::Transmitindo, kSemConfirmacao};
const Passo kEncontra{Op::Consultar, {}, S::Autorizada, kAutorizada};
const Passo kAutoriza{Op::Transmitir, {}, S::Autorizada, ""};

Passo Emissao(T tipo, S depois, std::string dialogo) {
    return {Op::Transmitir, {{RotaNacional::Emitir, Resposta(tipo)}}, depois, std::move(dialogo)};
}
Passo ConsultaDPS(RespostaRoteirizada r, S depois, std::string dialogo, std::vector<std::string> respostas = {}) {
    return {Op::Consultar, {{RotaNacional::ConsultarDPS, std::move(r)}}, depois, std::move(dialogo),
            std::move(respostas)};
}

std::vector<Linha> Linhas() {
    const kovr_fakes::MensagemNacional rotaInexistente{"E1404", "Rota não encontrada.", ""};
    Passo segura{Op::Transmitir, {{RotaNacional::Emitir, Resposta(T::Segura)}}, S::Transmitindo, kSemConfirmacao};
    segura.segura = true;
    const Passo soltaSemNovaNFSe{Op::Soltar, {}, S::Autorizada, ""};
    const Passo liberadaCedo{Op::Consultar, {}, S::Rejeitada, kLiberada};
    Passo rotaErrada{Op::Consultar, {}, S::Transmitindo, kTalvezRecebida, {"N"}};
    rotaErrada.rotaErrada = true;
    return {
        // The service slower than the client: the query comes before the request is done.
        {"LentoReenvioAntesDoPrimeiro", "serviço mais lento que o cliente; consulta cedo; transmite de novo; o primeiro termina",
         {segura, liberadaCedo, kAutoriza, soltaSemNovaNFSe}},
        {"LentoPrimeiroAntesDoReenvio", "serviço mais lento; consulta cedo; o primeiro termina; transmite de novo",
         {segura, liberadaCedo, {Op::Soltar, {}, S::Rejeitada, ""},
          {Op::Transmitir, {}, S::Autorizada, kJaAutorizada}}},
        // Every 404 that is not the service's own "not here" for the DPS.
        {"Consulta404RotaNaoEncontrada", "consulta 404 E1404",
         {kSemResposta, ConsultaDPS(Resposta(T::Erros, 404, {rotaInexistente}), S::Transmitindo, kTalvezRecebida, {"N"}),
          kEncontra}},
        {"Consulta404DeGateway", "consulta 404 de gateway",
         {kSemResposta, ConsultaDPS(Bruta(404, "{\"erros\":[{\"codigo\":\"404\"}]}"), S::Transmitindo, kTalvezRecebida,
                                    {"N"}),
          kEncontra}},
        {"ConsultaPorRotaErrada", "consulta por rota errada no arquivo de serviços", {kSemResposta, rotaErrada, kEncontra}},
        // The issue answered after the work with another body.
        {"EmissaoNFSeComErros", "emissão: NFS-e desta nota com erros", {Emissao(T::NFSeComErros, S::Autorizada, "")}},
        {"EmissaoRepetidaE0014", "emissão: pedido repetido no caminho, E0014 da própria nota",
         {Emissao(T::RepetidaNoCaminho, S::Autorizada, kJaAutorizada)}},
        {"EmissaoNFSeDeOutraNota", "emissão: NFS-e de outra nota",
         {Emissao(T::OutraNFSe, S::Transmitindo, kSemConfirmacao), kEncontra},
         true},
        {"EmissaoChaveMalformada", "emissão: chave malformada",
         {Emissao(T::ChaveMalformada, S::Transmitindo, kSemConfirmacao), kEncontra}},
        {"EmissaoAssinaturaQuebrada", "emissão: assinatura quebrada",
         {Emissao(T::AssinaturaQuebrada, S::Transmitindo, kSemConfirmacao), kEncontra}},
        {"EmissaoOutroEmitente", "emissão: outro emitente", {Emissao(T::OutroEmitente, S::Transmitindo, kSemConfirmacao), kEncontra}},
        {"EmissaoValorIlegivel", "emissão: NFS-e desta nota com um valor que não se lê",
         {Emissao(T::ValorIlegivel, S::Transmitindo, kSemConfirmacao + kNaoConferida + "{*}"), kEncontra}},
        {"EmissaoRepetidaE0014ValorIlegivel", "emissão: E0014 da própria nota, cuja NFS-e tem um valor que não se lê",
         {{Op::Transmitir,
           {{RotaNacional::Emitir, Resposta(T::RepetidaNoCaminho)},
            {RotaNacional::ConsultarNFSe, Resposta(T::ValorIlegivel)}},
           S::Transmitindo,
           "A Sefin respondeu que já tem uma DPS com este número, e não foi possível conferir se é esta nota.{*}" +
               kNaoConferida + "{*}"},
          kEncontra}},
        // Re-signed on the way by a certificate no trusted authority issued: nothing is stored.
        {"EmissaoReassinadaAutoassinada", "emissão: a NFS-e reassinada com um certificado autoassinado",
         {Emissao(T::AutoAssinada, S::Transmitindo, kSemConfirmacao + "não pôde ser verificada{*}"), kEncontra}},
        {"EmissaoChaveForjada", "emissão: a NFS-e com outra chave, reassinada com um certificado autoassinado",
         {Emissao(T::ChaveForjada, S::Transmitindo, kSemConfirmacao + "não pôde ser verificada{*}"), kEncontra}},
        // The DPS query answered with another body.
        {"ConsultaChaveDeOutraDPS", "consulta: chave de outra DPS",
         {kSemResposta, ConsultaDPS(Resposta(T::OutraNFSe), S::Transmitindo, kNaoEra), kEncontra},
         true},
        {"ConsultaChaveMalformada", "consulta: chave malformada",
         {kSemResposta, ConsultaDPS(Resposta(T::ChaveMalformada), S::Transmitindo, kTalvezRecebida, {"N"}),
          kEncontra}},
        {"ConsultaPelaChaveOutraNFSe", "consulta pela chave: NFS-e de outra nota",
         {kSemResposta,
          {Op::Consultar, {{RotaNacional::ConsultarNFSe, Resposta(T::OutraNFSe)}}, S::Transmitindo, kNaoEra},
          kEncontra},
         true},
        {"ConsultaPelaChaveValorIlegivel", "consulta pela chave: NFS-e desta nota com um valor que não se lê",
         {kSemResposta,
          {Op::Consultar, {{RotaNacional::ConsultarNFSe, Resposta(T::ValorIlegivel)}}, S::Transmitindo, kNaoConferida},
          kEncontra}},
        // The number used by another system: refused for good, a new number next time.
        {"E0014DeOutroSistema", "E0014 de outro sistema; transmite de novo com outro número",
         {{Op::Transmitir, {}, S::Rejeitada, kOutroSistema}, kAutoriza},
         true,
         false,
         true},
        // The other system's NFS-e under the number is never this note's, however alike: its
        // DPS is not one this program sent.
        {"E0014DeOutroSistemaSoADescricao", "E0014 de outro sistema, NFS-e igual à nota salvo a descrição",
         {{Op::Transmitir, {}, S::Rejeitada, kOutroSistema}, kAutoriza},
         true,
         false,
         true,
         Outro::Descricao},
        {"E0014DeOutroSistemaIdentica", "E0014 de outro sistema, NFS-e igual à nota em tudo o que se compara",
         {{Op::Transmitir, {}, S::Rejeitada, kOutroSistema}, kAutoriza},
         true,
         false,
         true,
         Outro::Identico},
        // Released while the service still holds the first request, edited, sent again: the
        // NFS-e of the first request is the note's, whatever the note holds now.
        {"AlteradaDepoisDeLiberada", "serviço mais lento; consulta cedo; a nota é alterada; o primeiro termina; transmite de novo",
         {segura, liberadaCedo, {Op::Edita, {}, S::Rejeitada, ""}, {Op::Soltar, {}, S::Rejeitada, ""},
          {Op::Transmitir, {}, S::Autorizada, kJaAutorizada + "o valor do serviço da NFS-e é 1500,00, o da nota é 1600,00{*}"},
          {Op::Transmitir, {}, S::Autorizada, "Esta nota já está autorizada."}}},
        // The import of the other system's NFS-e completes nothing of this note.
        {"E0014DeOutroSistemaImportada", "E0014 de outro sistema; importa a NFS-e dele; transmite de novo",
         {{Op::Transmitir, {}, S::Rejeitada, kOutroSistema}, {Op::ImportarOutro, {}, S::Rejeitada, ""}, kAutoriza},
         true,
         false,
         true},
        // Cancellation.
        {"CancelamentoComEventoDeOutra", "cancelamento respondido com o evento de outra nota",
         {kAutoriza,
          {Op::Cancelar, {{RotaNacional::EnviarEvento, Resposta(T::OutroEvento)}}, S::Autorizada, "{*}não era desta nota{*}"},
          {Op::Consultar, {}, S::Cancelada, "Esta nota está CANCELADA na Sefin.{*}"}},
         true,
         true},
        {"CancelamentoJaRegistradoE0840", "cancelamento já registrado (E0840) depois de uma resposta perdida",
         {kAutoriza,
          {Op::Cancelar, {{RotaNacional::EnviarEvento, Resposta(T::RepetidaNoCaminho)}}, S::Cancelada,
           "A Sefin já tinha registrado o cancelamento{*}"}}},
        {"ConsultaDoCancelamentoOutroEvento", "consulta do cancelamento respondida com o evento de outra nota",
         {kAutoriza,
          {Op::Consultar, {{RotaNacional::ConsultarEventos, Resposta(T::OutroEvento)}}, S::Autorizada, ""}},
         true,
         true},
        // The events route's own "no such event" (its bare 404) does not undo a cancellation
        // the service signed.
        {"CanceladaComEventoConsulta404", "nota cancelada com o evento da Sefin; a consulta dos eventos responde 404",
         {kAutoriza,
          {Op::Cancelar, {}, S::Cancelada, "NFS-e CANCELADA na Sefin."},
          {Op::Consultar,
           {{RotaNacional::ConsultarEventos, Resposta(T::Defasada)}},
           S::Cancelada,
           "A Sefin respondeu agora que não tem o cancelamento desta nota, mas a nota guarda o evento{*}continua "
           "CANCELADA{*}"},
          {Op::Consultar, {}, S::Cancelada, "Esta nota está CANCELADA na Sefin.{*}"}}},
        // Only the service's own signed cancellation cancels a stored note.
        {"CancelamentoImportadoSemAssinatura", "cancelamento sem assinatura importado para uma nota autorizada",
         {kAutoriza,
          {Op::ImportarCancelamentoSemAssinatura, {}, S::Autorizada,
           "0 importado(s), 1 recusado(s), de 1 arquivo(s).{*}RECUSADO  {*}: O cancelamento não foi importado: a "
           "assinatura do evento não confere{*}A nota continua como está{*}"},
          {Op::Consultar, {}, S::Autorizada, ""}}},
        {"CancelamentoImportadoAutoassinado", "cancelamento reassinado com um certificado autoassinado importado",
         {kAutoriza,
          {Op::ImportarCancelamentoAutoassinado, {}, S::Autorizada,
           "0 importado(s), 1 recusado(s), de 1 arquivo(s).{*}RECUSADO  {*}: O cancelamento não foi importado: o "
           "evento foi assinado por {*}, não pela Sefin.{*}A nota continua como está{*}"},
          {Op::Consultar, {}, S::Autorizada, ""}}},
        {"CanceladaAquiAutorizadaNaSefin", "nota gravada como cancelada e autorizada na Sefin",
         {kAutoriza, {Op::MarcaCancelada, {}, S::Cancelada, ""},
          {Op::Consultar, {}, S::Autorizada, "A Sefin não tem o cancelamento desta nota{*}"}}},
        // The key already stored on another note.
        {"ChaveGravadaEmOutraNota", "chave da NFS-e já gravada em outra nota",
         {kSemResposta, {Op::ChaveEmOutra, {}, S::Transmitindo, ""},
          {Op::Consultar, {}, S::Transmitindo, "A chave de acesso {*} já está gravada na nota de ID {*}"}}},
    };
}

// Each row on a database and a stand-in of its own.
TEST_P(NotaPropria, UmaNFSePorNotaESoAsSuas) { Percorre(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Linhas, NotaPropria, ::testing::ValuesIn(Linhas()),
                         [](const ::testing::TestParamInfo<Linha>& i) { return i.param.teste; });

}  // namespace
