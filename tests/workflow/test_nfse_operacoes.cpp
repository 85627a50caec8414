// The NFS-e tool object against the local stand-in of the national API, reached through
// the external services file in the data folder as a user's installation would have it:
// a stored note transmitted, queried by DPS identifier and by key, cancelled and its
// cancellation queried, with the signed DPS checked by xmlsec1; then every scripted reply
// of the stand-in and the result each operation gives it, field by field, as one table.
#include "apoio_workflow.h"

#include <set>

#include "foundation/KovrInterfaceModel.h"
#include "nfse_component/FscNFSeX.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"

namespace {

using namespace apoio_workflow;
using foundation::TRetornoNFSe;
using kovr_fakes::NationalApi;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;
using T = RespostaRoteirizada::Tipo;

class Operacoes : public Ambiente {
  protected:
    std::unique_ptr<NationalApi> api_;
    workflow::TNFSeTools t_;

    void SetUp() override {
        Ambiente::SetUp();
        api_ = std::make_unique<NationalApi>(kovr_fakes::ConfigDoPki(kPki));
        // The services file beside the program takes the place of the embedded one.
        Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa)));
        InstalaSchemas();
    }
    void TearDown() override {
        api_.reset();
        Ambiente::TearDown();
    }

    // A note saved through the models with its DPS number reserved, read back.
    std::shared_ptr<foundation::INFSe> NotaGravada() {
        if (servico_ == 0) servico_ = empresa_teste::ServicoDosItens();
        auto n = empresa_teste::NotaGravada(servico_);
        EXPECT_TRUE(n);
        return n;
    }
    std::int32_t servico_ = 0;

    static RespostaRoteirizada R(T tipo, int status = 400, std::vector<kovr_fakes::MensagemNacional> erros = {}) {
        RespostaRoteirizada r;
        r.tipo = tipo;
        r.status = status;
        r.erros = std::move(erros);
        return r;
    }
};

TEST_F(Operacoes, TransmiteConsultaECancelaUmaNotaGravada) {
    const fs::path artefatos = PastaArtefatos();
    auto nota = NotaGravada();
    ASSERT_EQ(nota->GetSituacao(), foundation::Codigo(foundation::TSituacaoNFSe::Transmitindo));
    ASSERT_EQ(nota->GetIdDPS(), t_.MontaIdDPS(nota->GetSerieDPS(), nota->GetNumeroDPS()));

    TRetornoNFSe r;
    ASSERT_TRUE(t_.TransmitirDPS(nota, Cliente(), "SUPORTE MENSAL\rREF. 12/2026", r)) << r.Mensagem;
    ASSERT_EQ(api_->Emitidas().size(), 1u);
    const auto emitida = api_->Emitidas()[0];
    EXPECT_TRUE(r.Sucesso);
    EXPECT_EQ(r.Veredito, foundation::TVereditoSefin::Autorizada);
    EXPECT_EQ(r.Chave, emitida.chave);
    EXPECT_EQ(r.Chave.size(), 50u);
    EXPECT_EQ(r.Numero, emitida.numero);
    EXPECT_GT(r.Data, 0);
    EXPECT_NE(r.Xml.find("<NFSe"), std::string::npos);
    EXPECT_EQ(r.XmlEvento, "");
    EXPECT_EQ(emitida.idDps, nota->GetIdDPS());

    // What left is the DPS signed with the company's certificate; xmlsec1 agrees.
    const auto recebidas = api_->Recebidas();
    ASSERT_FALSE(recebidas.empty());
    EXPECT_TRUE(recebidas[0].falhas.empty()) << recebidas[0].falhas[0];
    const fs::path assinado = artefatos / "transmitida-dps-signed.xml";
    Gravar(assinado, recebidas[0].xml);
    const auto v =
        Rodar("xmlsec1", {"--verify", "--trusted-pem", kPki + "/ca.pem", "--id-attr:Id", "infDPS", assinado.string()});
    EXPECT_EQ(v.codigoSaida, 0) << v.saida;
    const auto s = Rodar("xmllint", {"--noout", "--schema", kSchemas + "/DPS_v1.01.xsd", assinado.string()});
    EXPECT_EQ(s.codigoSaida, 0) << s.saida;

    // Stored as the controller stores it.
    ASSERT_TRUE(foundation::CriaNFSeModel()->gravaRetorno(nota->GetID(), r));
    auto gravada = foundation::CriaNFSeModel()->find(nota->GetID());
    EXPECT_EQ(gravada->GetSituacao(), foundation::Codigo(foundation::TSituacaoNFSe::Autorizada));
    EXPECT_EQ(gravada->GetChave(), r.Chave);

    TRetornoNFSe d;
    ASSERT_TRUE(t_.ConsultarPorIdDPS(nota->GetIdDPS(), d)) << d.Mensagem;
    EXPECT_EQ(d.Veredito, foundation::TVereditoSefin::Autorizada);
    EXPECT_EQ(d.Chave, r.Chave);
    EXPECT_GT(d.Data, 0);
    EXPECT_EQ(d.Xml, "");

    TRetornoNFSe k;
    ASSERT_TRUE(t_.ConsultarPorChave(r.Chave, k)) << k.Mensagem;
    EXPECT_EQ(k.Veredito, foundation::TVereditoSefin::Autorizada);
    EXPECT_EQ(k.Chave, r.Chave);
    EXPECT_EQ(k.Numero, emitida.numero);
    EXPECT_NE(k.Xml.find("<NFSe"), std::string::npos);

    TRetornoNFSe antes;
    EXPECT_FALSE(t_.ConsultarCancelamento(r.Chave, antes));
    EXPECT_EQ(antes.Veredito, foundation::TVereditoSefin::Autorizada);
    EXPECT_EQ(antes.Chave, r.Chave);

    TRetornoNFSe c;
    ASSERT_TRUE(t_.CancelarNFSe(r.Chave, 1, "Erro na emissão", c)) << c.Mensagem;
    EXPECT_EQ(c.Veredito, foundation::TVereditoSefin::Cancelada);
    EXPECT_EQ(c.Chave, r.Chave);
    EXPECT_GT(c.Data, 0);
    EXPECT_NE(c.XmlEvento.find("e101101"), std::string::npos);
    EXPECT_TRUE(api_->Emitidas()[0].cancelada);
    Gravar(artefatos / "cancelamento-evento.xml", c.XmlEvento);

    TRetornoNFSe q;
    ASSERT_TRUE(t_.ConsultarCancelamento(r.Chave, q)) << q.Mensagem;
    EXPECT_EQ(q.Veredito, foundation::TVereditoSefin::Cancelada);
    EXPECT_NE(q.XmlEvento.find("e101101"), std::string::npos);
    EXPECT_GT(q.Data, 0);

    // Each operation is a fresh component: the first makes the full handshake, every later one
    // goes on the connection an earlier one left open, or on a new one that resumes the TLS
    // session it left, under the same certificate.
    const auto todas = api_->Recebidas();
    ASSERT_GE(todas.size(), 6u);
    std::set<int> conexoes;
    int completos = 0;
    for (std::size_t i = 0; i < todas.size(); ++i) {
        SCOPED_TRACE(i);
        if (conexoes.insert(todas[i].http.connection).second && !todas[i].http.sessionResumed) ++completos;
        EXPECT_NE(todas[i].http.clientSubject.find("CN=EMPRESA TESTE"), std::string::npos)
            << todas[i].http.clientSubject;
    }
    EXPECT_EQ(completos, 1);
    // The server keeps the connection open: the operations do not each make one.
    EXPECT_LT(conexoes.size(), todas.size());
}

// Each scripted reply and the result the operation gives it.
TEST_F(Operacoes, CadaRespostaDoServicoTemOSeuResultado) {
    auto nota = NotaGravada();
    TRetornoNFSe base;
    ASSERT_TRUE(t_.TransmitirDPS(nota, nullptr, "BASE", base)) << base.Mensagem;
    const std::string chave = base.Chave;

    enum Op { Transmitir, PorId, PorChave, ConsultaCanc, Cancelar };
    struct Caso {
        const char* nome;
        RotaNacional rota;
        RespostaRoteirizada resposta;
        Op op;
        foundation::TVereditoSefin veredito;
        const char* mensagem;  // a part of the message
    };
    std::vector<Caso> casos = {
        {"rejeicao", RotaNacional::Emitir,
         R(T::Erros, 400, {{"E0312", "Código de tributação nacional inexistente.", "Confira o item"}}), Transmitir,
         foundation::TVereditoSefin::Recusada,
         "E0312 - Código de tributação nacional inexistente. (Confira o item)"},
        {"dps-duplicada", RotaNacional::Emitir, R(T::DpsDuplicada), Transmitir,
         foundation::TVereditoSefin::Recusada, "E0014 - "},
        {"html-502", RotaNacional::Emitir, R(T::Html502, 502), Transmitir,
         foundation::TVereditoSefin::SemResposta, "X999 - Erro de Conexão"},
        {"corpo-vazio", RotaNacional::Emitir, R(T::CorpoVazio, 200), Transmitir,
         foundation::TVereditoSefin::SemResposta, "X201 - "},
        // Held until the client gave up, however long the machine takes to get there.
        {"demora", RotaNacional::Emitir, R(T::Segura), Transmitir, foundation::TVereditoSefin::SemResposta, "X999 - Erro de Conexão"},
        {"dps-nao-encontrada", RotaNacional::ConsultarDPS, R(T::Erros, 404, {{"E0404", "DPS não encontrada.", ""}}),
         PorId, foundation::TVereditoSefin::Recusada, "E0404 - DPS não encontrada."},
        {"dps-502", RotaNacional::ConsultarDPS, R(T::Html502, 502), PorId,
         foundation::TVereditoSefin::SemResposta, "X999 - Erro de Conexão"},
        // Only the service's "not found" settles a DPS: a refusal of the query or a reply
        // without the key leaves it unresolved.
        {"dps-403", RotaNacional::ConsultarDPS, R(T::Erros, 403, {{"E0403", "Acesso negado.", ""}}), PorId,
         foundation::TVereditoSefin::SemResposta, "E0403 - Acesso negado."},
        {"dps-sem-chave", RotaNacional::ConsultarDPS,
         [] {
             auto r = R(T::Bruta, 200);
             r.corpo = "{}";
             return r;
         }(),
         PorId, foundation::TVereditoSefin::SemResposta, "X203 - "},
        {"nfse-vazia", RotaNacional::ConsultarNFSe, R(T::CorpoVazio, 200), PorChave,
         foundation::TVereditoSefin::Recusada, "X201 - "},
        {"cancelamento-recusado", RotaNacional::EnviarEvento, R(T::CancelamentoRecusado), Cancelar,
         foundation::TVereditoSefin::Autorizada, "E1235 - "},
        // A cancellation sent without a reply of the service may have been registered.
        {"cancelamento-502", RotaNacional::EnviarEvento, R(T::Html502, 502), Cancelar,
         foundation::TVereditoSefin::SemResposta, "X999 - Erro de Conexão"},
        // Only the service's own answer says a note has no cancellation: a query without
        // one leaves it unknown.
        {"evento-502", RotaNacional::ConsultarEventos, R(T::Html502, 502), ConsultaCanc,
         foundation::TVereditoSefin::SemResposta, "X999 - Erro de Conexão"},
        {"evento-404-de-gateway", RotaNacional::ConsultarEventos,
         [] {
             auto r = R(T::Bruta, 404);
             r.corpo = "{\"erros\":[{\"codigo\":\"404\"}]}";
             return r;
         }(),
         ConsultaCanc, foundation::TVereditoSefin::SemResposta, "404"},
    };
    for (auto& c : casos) {
        SCOPED_TRACE(c.nome);
        api_->Roteirizar(c.rota, c.resposta);
        const bool demora = c.resposta.tipo == T::Segura;
        if (demora) {
            auto s = workflow::ServicosExternos();
            s.TimeoutNFSeMs = 1500;
            workflow::DefineServicosExternos(s);
        }
        TRetornoNFSe r;
        r.Mensagem = "de uma chamada anterior";
        r.Xml = "<velho/>";
        bool ok = true;
        switch (c.op) {
            case Transmitir:
                ok = t_.TransmitirDPS(NotaGravada(), nullptr, "SERVICO", r);
                break;
            case PorId:
                ok = t_.ConsultarPorIdDPS(nota->GetIdDPS(), r);
                break;
            case PorChave:
                ok = t_.ConsultarPorChave(chave, r);
                break;
            case ConsultaCanc:
                ok = t_.ConsultarCancelamento(chave, r);
                break;
            case Cancelar:
                ok = t_.CancelarNFSe(chave, 1, "Erro na emissão da nota", r);
                break;
        }
        if (demora) {
            api_->Soltar();
            auto s = workflow::ServicosExternos();
            s.TimeoutNFSeMs = 60000;
            workflow::DefineServicosExternos(s);
        }
        EXPECT_FALSE(ok);
        EXPECT_FALSE(r.Sucesso);
        EXPECT_EQ(r.Veredito, c.veredito);
        EXPECT_NE(r.Mensagem.find(c.mensagem), std::string::npos) << r.Mensagem;
        EXPECT_EQ(r.Xml, "");
        EXPECT_EQ(r.XmlEvento, "");
        EXPECT_EQ(r.Numero, "");
        if (c.op == Transmitir) {
            EXPECT_EQ(r.Chave, "");
            EXPECT_GT(r.Data, 0);  // the transmission never leaves the date at 0
        } else if (c.op == PorId) {
            EXPECT_EQ(r.Chave, "");
        } else if (c.op != PorChave) {
            EXPECT_EQ(r.Chave, chave);
        }
    }
    EXPECT_FALSE(api_->Emitidas()[0].cancelada);
}

// Failures of the program's own side: nothing is sent and the operation says why.
TEST_F(Operacoes, FalhasAntesDoEnvioDizemPorQue) {
    auto nota = NotaGravada();
    // A wrong password stops the signature: the component's own error, nothing sent.
    foundation::Config->SetNFSenhaCert("errada");
    TRetornoNFSe r;
    EXPECT_FALSE(t_.TransmitirDPS(nota, nullptr, "SERVICO", r));
    EXPECT_EQ(r.Veredito, foundation::TVereditoSefin::Recusada);
    EXPECT_EQ(r.Mensagem.rfind("X801 - ", 0), 0u) << r.Mensagem;
    EXPECT_GT(r.Data, 0);

    // A failure raised inside the operation before anything is sent (here the settings
    // are gone): refused, the prefix, and no date.
    auto guardado = foundation::Config;
    foundation::Config.reset();
    TRetornoNFSe x;
    EXPECT_FALSE(t_.TransmitirDPS(nota, nullptr, "SERVICO", x));
    EXPECT_EQ(x.Veredito, foundation::TVereditoSefin::Recusada);
    EXPECT_EQ(x.Mensagem, "A DPS não foi transmitida: As configurações não foram carregadas.");
    EXPECT_EQ(x.Data, 0);
    foundation::Config = guardado;

    TRetornoNFSe d;
    EXPECT_FALSE(t_.ConsultarPorIdDPS(nota->GetIdDPS(), d));
    EXPECT_EQ(d.Veredito, foundation::TVereditoSefin::SemResposta);
    EXPECT_EQ(d.Mensagem.rfind("Não foi possível consultar a DPS: ", 0), 0u) << d.Mensagem;

    TRetornoNFSe k;
    EXPECT_FALSE(t_.ConsultarPorChave(std::string(50, '1'), k));
    EXPECT_EQ(k.Veredito, foundation::TVereditoSefin::Recusada);
    EXPECT_EQ(k.Mensagem.rfind("Não foi possível consultar a NFS-e: ", 0), 0u) << k.Mensagem;

    TRetornoNFSe q;
    EXPECT_FALSE(t_.ConsultarCancelamento(std::string(50, '1'), q));
    EXPECT_EQ(q.Veredito, foundation::TVereditoSefin::SemResposta);
    EXPECT_EQ(q.Mensagem.rfind("Não foi possível consultar o cancelamento: ", 0), 0u) << q.Mensagem;

    TRetornoNFSe c;
    EXPECT_FALSE(t_.CancelarNFSe(std::string(50, '1'), 1, "Erro na emissão da nota", c));
    EXPECT_EQ(c.Veredito, foundation::TVereditoSefin::Autorizada);
    EXPECT_FALSE(c.Sucesso);
    EXPECT_TRUE(api_->Recebidas().empty());
}

TEST_F(Operacoes, OPdfPedeOXmlEDizPorQueNaoSaiu) {
    std::string pdf = "velho", msg;
    EXPECT_FALSE(t_.GerarPDF("  ", false, "", pdf, msg));
    EXPECT_EQ(pdf, "");
    EXPECT_EQ(msg, "A nota não tem o XML gravado. Use o Consultar para buscá-lo na Sefin.");
    EXPECT_FALSE(t_.GerarPDF("isto não é uma NFS-e", false, "", pdf, msg));
    EXPECT_EQ(msg, "Não foi possível ler o XML da nota.");
}

}  // namespace

