// The note controller's transmission, query and cancellation against the national API's
// stand-in: the note's life cycle as one table of steps, each with the stand-in's reply,
// the user's answers, the state stored afterwards and every dialog text the user sees;
// then the refusals before anything is sent, the cancellation inputs and the DPS numbers
// never used twice.
#include "apoio_controller.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>

namespace {

using namespace apoio_controller;
using T = RespostaRoteirizada::Tipo;
using S = TSituacaoNFSe;

// The three titles expected in the second field of a Dialogo. A success dialog shows "Sucesso!"
// and the second release question shows "Confirme", so those rows spell their title out instead of
// using one of these.
const std::string kEmissao = "Emissão da NFS-e";
const std::string kConsulta = "Consulta da NFS-e";
const std::string kCancelamento = "Cancelamento da NFS-e";

// Transmitir, Consultar and Cancelar go through the controller under test. CancelarNaSefin goes
// round it, so the service changes while the stored note does not. EsperarEmissao sends nothing
// and waits for an issue that was already under way when the client gave up.
enum class Op { Transmitir, Consultar, Cancelar, CancelarNaSefin, EsperarEmissao };

struct Passo {
    Op op;
    std::vector<std::pair<RotaNacional, RespostaRoteirizada>> roteiro;
    std::vector<std::string> respostas;
    S depois;
    std::vector<Dialogo> dialogos;
    int timeoutMs = 0;  // time limit of the exchanges of this step (0: the default)
};

struct Caso {
    std::string nome;
    std::vector<Passo> passos;
};

class ControleNFSe : public Controle {};

// The words in braces are markers for the comparison in ConfereDialogos, not text the user reads;
// {*} accepts any text. Everything outside them is compared as written, including the \r\n breaks,
// so a changed wording in the controller has to be changed here too.
const std::string kNaoConfirmada =
    "Não foi possível confirmar se a Sefin recebeu a nota.\r\n\r\n{msg}\r\n\r\n"
    "NÃO transmita de novo: use o Consultar daqui a pouco.";
const std::string kLiberar =
    "Ainda não foi possível falar com a Sefin.\r\n\r\n{*}\r\n\r\nVocê conferiu no Emissor Nacional "
    "(https://www.nfse.gov.br/EmissorNacional) que esta nota NÃO foi emitida e quer\r\nliberá-la para transmitir de "
    "novo?";
// The second of two questions. Releasing a note while the service cannot be reached takes a yes to
// kLiberar and then a yes to this one; a no to either leaves the note in Transmitindo.
const std::string kDobro = "Se a nota existir na Sefin, transmitir de novo vai gerar NFS-e em DOBRO. Liberar mesmo?";

TEST_F(ControleNFSe, CicloDeVidaDaNotaContraOServico) {
    const Passo autoriza{Op::Transmitir, {}, {}, S::Autorizada, {}};
    // An HTML 502 does not tell the program whether the DPS arrived, so the note must wait in
    // Transmitindo and not fall to Rejeitada. Here the DPS did not arrive: a later query with no
    // scripted reply finds nothing and releases the note.
    const Passo semResposta{Op::Transmitir,
                            {{RotaNacional::Emitir, R(T::Html502, 502)}},
                            {},
                            S::Transmitindo,
                            {{"Erro:", kEmissao, kNaoConfirmada}}};
    // Holds no answers, although its dialog is a question. A row that uses it has to copy it and
    // set respostas first.
    const Passo consultaSemResposta{Op::Consultar,
                                    {{RotaNacional::ConsultarDPS, R(T::Html502, 502)}},
                                    {},
                                    S::Transmitindo,
                                    {{"Confirmação:", kConsulta, kLiberar}}};
    // The figures in the case names are the stored states: 0 draft, 1 waiting for confirmation, 2
    // authorised, 3 rejected or released, 4 cancelled. Thus "0 -> 1 -> consulta sem resposta, duas
    // confirmações -> 3" sends, gets no usable answer, queries in vain and is released by two
    // answers of "S".
    const std::vector<Caso> casos = {
        {"0 -> 2", {autoriza}},
        {"0 -> 3 -> de novo -> 2",
         {{Op::Transmitir,
           {{RotaNacional::Emitir, R(T::Erros, 400, {{"E0312", "Código de tributação nacional inexistente.", ""}})}},
           {},
           S::Rejeitada,
           {{"Erro:", kEmissao, "A nota foi rejeitada:\r\n\r\n{msg}"}}},
          autoriza}},
        {"E0014",
         {{Op::Transmitir,
           {{RotaNacional::Emitir, R(T::DpsDuplicada)}},
           {},
           S::Rejeitada,
           {{"Erro:", kEmissao,
             "A nota foi rejeitada:\r\n\r\n{msg}\r\n\r\n"
             "Esse número de DPS já foi usado por outro sistema (por exemplo, o da prefeitura).\r\n"
             "Em Configurações, aba NFS-e, aumente o Próximo número da DPS para depois do último que\r\n"
             "a prefeitura usou, e transmita de novo."}}}}},
        {"0 -> 1 (a DPS chegou) -> consulta -> 2",
         {{Op::Transmitir,
           {{RotaNacional::Emitir, Demora(2500)}},
           {},
           S::Transmitindo,
           {{"Erro:", kEmissao, kNaoConfirmada}},
           1000},
          {Op::EsperarEmissao, {}, {}, S::Transmitindo, {}},
          {Op::Consultar,
           {},
           {},
           S::Autorizada,
           {{"Informativo:", "Sucesso!", "A nota foi encontrada na Sefin e está AUTORIZADA."}}}}},
        {"0 -> 1 (não chegou) -> consulta -> 3 -> de novo -> 2",
         {semResposta,
          {Op::Consultar,
           {},
           {},
           S::Rejeitada,
           {{"Aviso:", kConsulta, "A nota não chegou à Sefin. Ela foi liberada e pode ser transmitida de novo.{*}"}}},
          autoriza}},
        {"0 -> 1 -> consulta sem resposta, duas confirmações -> 3",
         {semResposta,
          {Op::Consultar,
           {{RotaNacional::ConsultarDPS, R(T::Html502, 502)}},
           {"S", "S"},
           S::Rejeitada,
           {{"Confirmação:", kConsulta, kLiberar}, {"Confirmação:", "Confirme", kDobro}}}}},
        {"0 -> 1 -> consulta sem resposta, recusa a primeira -> 1",
         {semResposta,
          [&] {
              // Copies the shared step, which is const, and adds a no to the first question. Only
              // one dialog is expected, because the second question must not follow a refusal.
              auto p = consultaSemResposta;
              p.respostas = {"N"};
              return p;
          }()}},
        {"0 -> 1 -> consulta sem resposta, recusa a segunda -> 1",
         {semResposta,
          {Op::Consultar,
           {{RotaNacional::ConsultarDPS, R(T::Html502, 502)}},
           {"S", "N"},
           S::Transmitindo,
           {{"Confirmação:", kConsulta, kLiberar}, {"Confirmação:", "Confirme", kDobro}}}}},
        {"2 -> cancela -> 4",
         {autoriza,
          {Op::Cancelar,
           {},
           {"S", "1", "ERRO NA EMISSAO DA NOTA"},
           S::Cancelada,
           {{"Confirmação:", kCancelamento,
             "Cancelar a NFS-e nº {numero} na Sefin?\r\n\r\nO cancelamento é DEFINITIVO."},
            {"Valor", "Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros", "1.0000"},
            {"Texto", "Descreva o motivo do cancelamento", ""},
            {"Informativo:", "Sucesso!", "NFS-e CANCELADA na Sefin."}}}}},
        {"2 -> cancelamento recusado -> 2",
         {autoriza,
          {Op::Cancelar,
           {{RotaNacional::EnviarEvento, R(T::CancelamentoRecusado)}},
           {"S", "2", "SERVICO NAO FOI PRESTADO"},
           S::Autorizada,
           {{"Confirmação:", kCancelamento,
             "Cancelar a NFS-e nº {numero} na Sefin?\r\n\r\nO cancelamento é DEFINITIVO."},
            {"Valor", "Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros", "1.0000"},
            {"Texto", "Descreva o motivo do cancelamento", ""},
            {"Aviso:", kCancelamento, "O cancelamento foi recusado:\r\n\r\nE1235 - {*}"}}}}},
        {"2 -> consulta encontra o cancelamento -> 4",
         {autoriza,
          {Op::CancelarNaSefin, {}, {}, S::Autorizada, {}},
          {Op::Consultar,
           {},
           {},
           S::Cancelada,
           {{"Aviso:", kConsulta, "Esta nota está CANCELADA na Sefin. O XML e o evento foram gravados."}}}}},
        {"2 -> consulta -> 2",
         {autoriza,
          {Op::Consultar,
           {},
           {},
           S::Autorizada,
           {{"Informativo:", "Sucesso!", "Nota consultada: o XML foi atualizado."}}}}},
        {"recusas dos estados 1, 2 e 4",
         {semResposta,
          {Op::Transmitir,
           {},
           {},
           S::Transmitindo,
           {{"Aviso:", kEmissao, "Esta nota já foi transmitida e está aguardando confirmação. Use o Consultar."}}},
          {Op::Cancelar,
           {},
           {},
           S::Transmitindo,
           {{"Aviso:", kCancelamento, "Só a nota autorizada pode ser cancelada!"}}},
          {Op::Consultar, {}, {}, S::Rejeitada, {{"Aviso:", kConsulta, "{*}"}}},
          autoriza,
          {Op::Transmitir, {}, {}, S::Autorizada, {{"Aviso:", kEmissao, "Esta nota já está autorizada."}}},
          {Op::Cancelar,
           {},
           {"S", "9", "NOTA EMITIDA EM DUPLICIDADE"},
           S::Cancelada,
           {{"Confirmação:", kCancelamento, "{*}"},
            {"Valor", "{*}", "1.0000"},
            {"Texto", "{*}", ""},
            {"Informativo:", "Sucesso!", "NFS-e CANCELADA na Sefin."}}},
          {Op::Transmitir, {}, {}, S::Cancelada, {{"Aviso:", kEmissao, "Esta nota está cancelada."}}},
          {Op::Cancelar,
           {},
           {},
           S::Cancelada,
           {{"Aviso:", kCancelamento, "Só a nota autorizada pode ser cancelada!"}}}}},
    };

    // The automatic copy after an authorisation goes to a folder of the settings.
    const fs::path exportacao = pasta_ / "exportacao";
    // Must be set before the first case runs: each step that authorises a note looks for the XML
    // and the PDF in this folder.
    foundation::Config->SetNFLocalExportXML(exportacao.string());
    foundation::Config->SetNFLocalExportModelos("NFSe");

    for (const auto& caso : casos) {
        SCOPED_TRACE(caso.nome);
        const std::int32_t id = Rascunho();
        // The note's DPS number after each step in which an issue request was recorded, in sending
        // order. A transmission refused locally adds nothing.
        std::vector<std::int32_t> numeros;
        for (std::size_t i = 0; i < caso.passos.size(); ++i) {
            const Passo& p = caso.passos[i];
            SCOPED_TRACE("passo " + std::to_string(i + 1));
            // Replies and answers are queued before the controller is called, because the call
            // runs to its end without returning to the test. Limpa comes before the answers are
            // assigned, so that the dialogs compared below are those of this step alone.
            for (const auto& [rota, resposta] : p.roteiro) api_->Roteirizar(rota, resposta);
            roteiro_->Limpa();
            roteiro_->Respostas.assign(p.respostas.begin(), p.respostas.end());
            if (p.timeoutMs) TimeoutNFSe(p.timeoutMs);
            const auto emitidasAntes = api_->Emitidas().size();
            // Counts the issue requests afresh at each call. Recebidas is kept in a local because
            // begin and end must come from the same list.
            const auto envios = [&] {
                const auto recebidas = api_->Recebidas();
                return std::count_if(recebidas.begin(), recebidas.end(),
                                     [](const auto& r) { return r.rota == RotaNacional::Emitir; });
            };
            const auto enviosAntes = envios();
            const auto urlsAntes = roteiro_->Urls.size();
            // A new controller for each step, so nothing carries over in memory: the step must
            // find the note's state in the database, as after a restart of the program.
            auto c = workflow::NovoNFSeController();
            switch (p.op) {
                case Op::Transmitir:
                    c->Transmitir(id);
                    break;
                case Op::Consultar:
                    c->ConsultarNFSe(id);
                    break;
                case Op::Cancelar:
                    c->Cancelar(id);
                    break;
                case Op::CancelarNaSefin: {
                    foundation::TRetornoNFSe r;
                    // Calls the fiscal tools directly with the stored key. The event is registered
                    // at the service but the note's row is left alone, so the step still expects
                    // Autorizada and only the next query turns the note into Cancelada.
                    ASSERT_TRUE(foundation::CriaNFSeTools()->CancelarNFSe(Nota(id)->GetChave(), 1,
                                                                          "Cancelada em outro sistema", r));
                    break;
                }
                case Op::EsperarEmissao:
                    // The target is one more than the count at the start of this same step, so the
                    // step has to follow directly on a transmission whose issue is still pending.
                    // Without the wait, the next query could arrive before the NFS-e exists and
                    // release the note.
                    EsperaEmitidas(emitidasAntes + 1);
                    break;
            }
            if (p.timeoutMs) TimeoutNFSe(60000);
            auto nota = Nota(id);
            EXPECT_EQ(nota->GetSituacao(), foundation::Codigo(p.depois));
            const bool autorizou =
                p.op == Op::Transmitir && p.depois == S::Autorizada && emitidasAntes < api_->Emitidas().size();
            ConfereDialogos(p.dialogos, id);
            if (envios() > enviosAntes) numeros.push_back(nota->GetNumeroDPS());
            // Queries and cancellations must never send an issue request. EsperarEmissao is left
            // out because the delayed request may be recorded only while it waits.
            if (p.op != Op::Transmitir && p.op != Op::EsperarEmissao) {
                EXPECT_EQ(envios(), enviosAntes);
            }
            if (autorizou) {
                // Authorised: the key is the stand-in's, the copy went to the export folder and
                // the DANFSe was opened through the desktop's handler.
                const auto emitida = api_->Emitidas().back();
                EXPECT_EQ(nota->GetChave(), emitida.chave);
                EXPECT_EQ(nota->GetIdDPS(), emitida.idDps);
                EXPECT_TRUE(fs::exists(exportacao / (emitida.chave + "-nfse.xml")));
                // Stops the test here when nothing was opened, since back() on an empty list is
                // undefined. The entry is used as a local file path, and the same file name must
                // exist in the export folder.
                ASSERT_EQ(roteiro_->Urls.size(), urlsAntes + 1);
                const fs::path pdf = roteiro_->Urls.back();
                EXPECT_TRUE(pdf.is_absolute()) << pdf;
                EXPECT_TRUE(fs::is_regular_file(pdf)) << pdf;
                EXPECT_TRUE(fs::is_regular_file(exportacao / pdf.filename())) << pdf.filename();
                EXPECT_EQ(roteiro_->Carregando,
                          (std::vector<std::string>{"Transmitindo a NFS-e para a Sefin Nacional...",
                                                    "Exportando o XML e o PDF da NFS-e..."}));
            }
        }
        // A number once left behind is never used again: the note takes a new one after a
        // refusal, and sends the same one again only while the service may hold its DPS
        // (the number it sent last).
        for (std::size_t i = 1; i < numeros.size(); ++i) {
            // Equal neighbours are a permitted resend. Any other number must not occur earlier: 5,
            // 5, 6 passes, because 6 is not among the first two, while 5, 6, 5 fails, because the
            // last 5 is counted once before it.
            if (numeros[i] == numeros[i - 1]) continue;
            EXPECT_EQ(std::count(numeros.begin(), numeros.begin() + static_cast<std::ptrdiff_t>(i), numeros[i]), 0)
                << numeros[i];
        }
        // The stand-in never holds two NFS-e for one note.
        std::map<std::string, int> porDps;
        // A missing map entry starts at 0, so the first NFS-e of a DPS gives 1 and a second would
        // give 2 and fail. The map is rebuilt for each case but runs over everything issued since
        // the test began.
        for (const auto& e : api_->Emitidas()) EXPECT_EQ(++porDps[e.idDps], 1) << e.idDps;
    }
}

TEST_F(ControleNFSe, RecusasAntesDeEnviarNaoGastamNumero) {
    const std::string contador = ContadorDPS();
    // A note whose client was deleted from the register (the row is gone).
    const std::int32_t semCliente = Rascunho();
    {
        // Written straight to the table to get a note whose client ID points to no row. The inner
        // block closes this database object before the controller opens the note.
        foundation::TKovrDB db;
        db.ExecuteSQL("UPDATE NFSE SET ID_CLIENTE = 999 WHERE ID = " + std::to_string(semCliente), true);
    }
    // A note that fails the checks: no value, no code.
    std::int32_t invalida = 0;
    {
        auto m = foundation::CriaNFSeModel();
        auto n = m->novo();
        // Saving accepts a note with nothing filled in; the checks that refuse it belong to the
        // transmission. The new ID comes back in invalida.
        ASSERT_TRUE(m->acao(foundation::TAcao::Incluir).entidade(n).salvar(invalida));
    }
    auto c = workflow::NovoNFSeController();
    EXPECT_FALSE(c->Transmitir(semCliente));
    ConfereDialogos(
        {{"Aviso:", kEmissao, "O cliente desta nota foi excluído do cadastro. Edite a nota e escolha outro."}}, 0);
    EXPECT_FALSE(c->Transmitir(invalida));
    ConfereDialogos({{"Aviso:", kEmissao, "A nota não pode ser transmitida:\r\n\r\n{*}"}}, 0);
    EXPECT_FALSE(c->Transmitir(424242));
    ConfereDialogos({{"Aviso:", kEmissao, "NFS-e não encontrada!"}}, 0);
    // Both notes are still drafts, so there is neither a DPS to query nor an NFS-e to cancel, and
    // the controller must say so without asking the service.
    EXPECT_FALSE(c->ConsultarNFSe(invalida));
    ConfereDialogos({{"Aviso:", kConsulta, "Esta nota ainda não foi autorizada: não há o que consultar."}}, 0);
    EXPECT_FALSE(c->Cancelar(invalida));
    ConfereDialogos({{"Aviso:", kCancelamento, "Só a nota autorizada pode ser cancelada!"}}, 0);
    for (auto id : {semCliente, invalida}) {
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Rascunho));
        EXPECT_EQ(Nota(id)->GetIdDPS(), "");
    }
    EXPECT_EQ(ContadorDPS(), contador);
    EXPECT_TRUE(api_->Recebidas().empty());
}

TEST_F(ControleNFSe, EntradasDoCancelamento) {
    const std::int32_t id = Rascunho();
    // One authorised note serves every entry below, since each of them must leave it authorised.
    // The cancellation that succeeds therefore has to come last.
    ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    roteiro_->Limpa();
    const std::string t = "Motivo: 1 - erro na emissão, 2 - serviço não prestado, 9 - outros";
    const std::string d = "Descreva o motivo do cancelamento";
    const std::string q = "Cancelar a NFS-e nº {numero} na Sefin?\r\n\r\nO cancelamento é DEFINITIVO.";
    const std::string quatorze = "MOTIVO CURTO 1";                // 14 characters
    // The five accented letters take two bytes each in UTF-8, so this text tells a limit in
    // characters from one in bytes: counted in bytes, 260 would be refused. One more "X" makes 256
    // characters, the first length that is too long.
    const std::string acentos = std::string(250, 'A') + "ÇÃÉÍÓ";  // 255 characters, 260 bytes
    ASSERT_EQ(quatorze.size(), 14u);

    struct Entrada {
        std::string nome;
        std::vector<std::string> respostas;
        std::vector<Dialogo> dialogos;
    };
    // A bad code or text does not end the cancellation: it warns and asks again, offering what was
    // typed, so "3" comes back as "3.0000". Each row therefore ends with a refusal at the first
    // question or with Cancela, which leaves the loop of questions.
    const std::vector<Entrada> entradas = {
        {"não confirma", {"N"}, {{"Confirmação:", kCancelamento, q}}},
        {"cancela o código", {"S", Cancela}, {{"Confirmação:", kCancelamento, q}, {"Valor", t, "1.0000"}}},
        {"código 3 perguntado de novo, depois cancela",
         {"S", "3", Cancela},
         {{"Confirmação:", kCancelamento, q},
          {"Valor", t, "1.0000"},
          {"Aviso:", kCancelamento, "O motivo é 1, 2 ou 9."},
          {"Valor", t, "3.0000"}}},
        {"14 caracteres recusados, depois cancela o texto",
         {"S", "9", quatorze, Cancela},
         {{"Confirmação:", kCancelamento, q},
          {"Valor", t, "1.0000"},
          {"Texto", d, ""},
          {"Aviso:", kCancelamento, "Descreva o motivo com 15 a 255 caracteres. O seu tem 14."},
          {"Texto", d, quatorze}}},
        {"256 caracteres recusados com a contagem",
         {"S", "1", acentos + "X", Cancela},
         {{"Confirmação:", kCancelamento, q},
          {"Valor", t, "1.0000"},
          {"Texto", d, ""},
          {"Aviso:", kCancelamento, "Descreva o motivo com 15 a 255 caracteres. O seu tem 256."},
          {"Texto", d, acentos + "X"}}},
    };
    for (const auto& e : entradas) {
        SCOPED_TRACE(e.nome);
        roteiro_->Respostas.assign(e.respostas.begin(), e.respostas.end());
        EXPECT_FALSE(workflow::NovoNFSeController()->Cancelar(id));
        ConfereDialogos(e.dialogos, id);
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    }
    // Nothing was sent to cancel.
    for (const auto& r : api_->Recebidas()) EXPECT_NE(r.rota, RotaNacional::EnviarEvento);

    // 255 characters (with accents) are accepted and reach the service.
    roteiro_->Respostas = {"S", "2", acentos};
    EXPECT_TRUE(workflow::NovoNFSeController()->Cancelar(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Cancelada));
    EXPECT_TRUE(api_->Emitidas().back().cancelada);
    ASSERT_FALSE(api_->Emitidas().back().eventos.empty());
    // Looks only for the 250 plain letters, so the check does not depend on how the accents are
    // written in the event's XML.
    EXPECT_NE(api_->Emitidas().back().eventos.back().find(std::string(250, 'A')), std::string::npos);
}

// After a rejection, a communication failure and a release, the counter in CONFIG and the
// DPS identifier of every note are distinct: no number is handed out twice. The rejected
// note takes a new number; the released one, whose DPS may be at the service, sends the
// same DPS again.
TEST_F(ControleNFSe, NumeroDaDPSNuncaReusado) {
    const std::int32_t a = Rascunho("NOTA A"), b = Rascunho("NOTA B"), c = Rascunho("NOTA C");
    api_->Roteirizar(RotaNacional::Emitir, R(T::Erros, 400, {{"E0312", "Código inexistente.", ""}}));
    workflow::NovoNFSeController()->Transmitir(a);  // rejected: 3
    api_->Roteirizar(RotaNacional::Emitir, R(T::Html502, 502));
    workflow::NovoNFSeController()->Transmitir(b);  // no answer: 1
    api_->Roteirizar(RotaNacional::ConsultarDPS, R(T::Html502, 502));
    // Both answers are needed to release b. Notes a and b then share the state Rejeitada, yet
    // their next transmissions must differ in the number they take.
    roteiro_->Respostas = {"S", "S"};
    workflow::NovoNFSeController()->ConsultarNFSe(b);  // released: 3
    ASSERT_EQ(Situacao(a), foundation::Codigo(S::Rejeitada));
    ASSERT_EQ(Situacao(b), foundation::Codigo(S::Rejeitada));
    // Only the refused DPS of a goes into the set. That of b is kept apart because b must send it
    // again, and inserting it here would make the uniqueness check below fail on a correct resend.
    std::set<std::string> ids{Nota(a)->GetIdDPS()};
    const std::string liberada = Nota(b)->GetIdDPS();
    for (auto id : {a, b, c}) ASSERT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    // The size of the set cannot show this: with a new number for b it would still be 4. If
    // numbers rose by one from 1, a would send 1, b 2, a again 3, b again 2 and c 4.
    EXPECT_EQ(Nota(b)->GetIdDPS(), liberada);
    foundation::TKovrDB db;
    db.OpenSQL("SELECT ID_DPS, NUMERO_DPS FROM NFSE WHERE ID IN (" + std::to_string(a) + "," + std::to_string(b) + "," +
               std::to_string(c) + ")");
    std::set<long long> numeros;
    for (auto& q = db.Query(); !q.Eof(); q.Next()) {
        EXPECT_TRUE(ids.insert(q.Field(0).AsString()).second) << q.Field(0).AsString();
        numeros.insert(q.Field(1).AsInteger());
    }
    EXPECT_EQ(ids.size(), 4u);  // the refused attempt and three authorised notes
    // The next number in CONFIG lies above every number used.
    EXPECT_GT(std::stoll(ContadorDPS()), *numeros.rbegin());
    EXPECT_EQ(api_->Emitidas().size(), 3u);
}

// What this machine refuses is refused before a DPS number is spent, or gives the number
// back: nothing reaches the Sefin's stand-in, the note keeps its state and has no DPS, the
// counter stays, and the user reads what to fix, never that the Sefin rejected the note.
TEST_F(ControleNFSe, RecusasDestaMaquinaNaoGastamNumeroNemSaem) {
    using Prepara = std::function<std::int32_t()>;
    // Adds a service without CNBS and returns the highest ID, which is the new row as long as
    // nothing else inserts services in between.
    const auto semNBS = [] {
        foundation::TKovrDB db;
        db.ExecuteSQL(
            "INSERT INTO SERVICOS (DESCRICAO, CTRIB_NAC, CTRIB_MUN, ATIVO) VALUES ('SUPORTE SEM NBS', '010101', '001', "
            "TRUE)",
            true);
        db.OpenSQL("SELECT MAX(ID) FROM SERVICOS");
        return db.Query().Field(0).AsInteger();
    };
    const auto sql = [](const std::string& comando) {
        foundation::TKovrDB db;
        db.ExecuteSQL(comando, true);
    };
    // Hides the Caso of the outer namespace within this test. Each prepara runs inside the loop
    // and returns the note to transmit; desfaz puts back a setting that the following cases depend
    // on.
    struct Caso {
        std::string nome;
        Prepara prepara;
        std::vector<Dialogo> dialogos;
        std::function<void()> desfaz;
    };
    const std::vector<Caso> casos = {
        {"2000 caracteres com uma quebra de linha sozinha",
         [&] {
             // The note's text and its item line make 2000 characters; the lone LF goes out
             // as two.
             const std::int32_t id = Rascunho("X");
             // If the description with "X" has 40 characters, resto is 1960 and the new text has
             // 980 + 1 + 980 = 1961. It replaces the single "X", so the whole is 39 + 1961 = 2000,
             // and 2001 once the LF counts as two. An odd resto gives its extra character to the
             // second half.
             const std::size_t resto =
                 2000 - platform::Utf8Length(foundation::CriaNFSeItemModel()->descricaoItens(id, "X"));
             const std::string texto = std::string(resto / 2, 'A') + "\n" + std::string(resto - resto / 2, 'B');
             sql("UPDATE NFSE SET DISCRIMINACAO = '" + texto + "' WHERE ID = " + std::to_string(id));
             EXPECT_EQ(platform::Utf8Length(
                           foundation::CriaNFSeItemModel()->descricaoItens(id, Nota(id)->GetDiscriminacao())),
                       2000u);
             return id;
         },
         {{"Aviso:", kEmissao,
           "A nota não pode ser transmitida:\r\n\r\n"
           "- A descrição e os itens passam de 2000 caracteres (têm 2001). Encurte o texto."}},
         {}},
        {"serviço sem NBS",
         [&] {
             auto m = foundation::CriaNFSeModel();
             auto n = m->novo();
             n->SetDiscriminacao("SUPORTE MENSAL");
             std::int32_t id = 0;
             EXPECT_TRUE(m->acao(foundation::TAcao::Incluir).entidade(n).salvar(id));
             EXPECT_TRUE(
                 foundation::CriaNFSeItemModel()->adiciona(id, semNBS(), "SUPORTE", platform::Currency::FromInt(1),
                                                           platform::Currency::FromInt(500), platform::Currency()));
             return id;
         },
         {{"Aviso:", kEmissao,
           "A nota não pode ser transmitida:\r\n\r\n"
           "- O serviço \"SUPORTE SEM NBS\" está sem o código NBS, que a NFS-e nacional exige. Preencha o NBS do "
           "serviço em Fiscal > Serviços da NFS-e (botão Editar) e transmita de novo."}},
         {}},
        {"o schema recusa a DPS (X800)",
         [&] {
             // The value passes the note's own checks and is stopped only by the schema, so the
             // dialog is an "Erro:" with code X800 and not the "Aviso:" of the first two cases.
             const std::int32_t id = Rascunho();
             sql("UPDATE NFSE SET CTRIB_MUN = 'ABC' WHERE ID = " + std::to_string(id));
             return id;
         },
         {{"Erro:", kEmissao,
           "A nota não foi enviada: o programa a recusou antes de mandá-la à Sefin, que não a recebeu.\r\n\r\n"
           "X800 - Erro de Validação: {*}cTribMun{*}\r\n\r\n"
           "Corrija o que a mensagem aponta (na nota, no cliente, no serviço ou em Configurações) e transmita de "
           "novo.\r\nO número da DPS não foi usado."}},
         {}},
        {"o certificado não abre (X801)",
         [&] {
             foundation::Config->SetNFSenhaCert("errada");
             return Rascunho();
         },
         {{"Erro:", kEmissao,
           "A nota não foi enviada: o programa a recusou antes de mandá-la à Sefin, que não a recebeu.\r\n\r\n"
           "X801 - {*}\r\n\r\n"
           "Confira o certificado digital e a senha dele em Configurações, aba Fiscal, e transmita de novo.\r\n"
           "O número da DPS não foi usado."}},
         [] { foundation::Config->SetNFSenhaCert("senha123"); }},
        {"o leiaute recusa a série",
         [&] {
             sql("UPDATE OR INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('NF_SERIE_NFSE', '123456') MATCHING (CAMPO)");
             return Rascunho();
         },
         {{"Erro:", kEmissao,
           "A nota não foi enviada: o programa a recusou antes de mandá-la à Sefin, que não a recebeu.\r\n\r\n"
           "A DPS não foi transmitida: Série da DPS inválida{*}\r\n\r\n"
           "Corrija o que a mensagem aponta (na nota, no cliente, no serviço ou em Configurações) e transmita de "
           "novo.\r\nO número da DPS não foi usado."}},
         [&] { sql("UPDATE CONFIG SET VALOR = '1' WHERE CAMPO = 'NF_SERIE_NFSE'"); }},
    };
    // The counter as the first reservation leaves it.
    sql("UPDATE OR INSERT INTO CONFIG (CAMPO, VALOR) VALUES ('NF_NUMERO_NFSE', '" +
        std::to_string(foundation::Config->GetNFNumeroNFSe()) + "') MATCHING (CAMPO)");
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        // Read before prepara, so that neither preparing nor refusing the note may move the
        // counter. It is compared as stored text, which is why its row was written before the
        // loop.
        const std::string contador = ContadorDPS();
        const std::int32_t id = c.prepara();
        roteiro_->Limpa();
        EXPECT_FALSE(workflow::NovoNFSeController()->Transmitir(id));
        ConfereDialogos(c.dialogos, id);
        const auto n = Nota(id);
        EXPECT_EQ(n->GetSituacao(), foundation::Codigo(S::Rascunho));
        EXPECT_EQ(n->GetNumeroDPS(), 0);
        EXPECT_EQ(n->GetIdDPS(), "");
        EXPECT_EQ(ContadorDPS(), contador);
        // The list is never emptied, so this also shows that no earlier case sent anything.
        EXPECT_TRUE(api_->Recebidas().empty());
        // Two cases change settings and put them back here, so that the next case fails for its
        // own reason. The check is needed because calling an empty std::function throws.
        if (c.desfaz) c.desfaz();
    }
}

// A note whose item's service got its NBS only after the item was added goes out with it.
TEST_F(ControleNFSe, NBSDadoAoServicoDepoisDoItemVaiNaDPS) {
    const std::int32_t id = Rascunho();
    {
        foundation::TKovrDB db;
        // The code is cleared on the service, on the item and on the note, so that no copy is left
        // for the first transmission to use. Afterwards only the service gets it back, which
        // proves that transmitting reads it from there.
        db.ExecuteSQL("UPDATE SERVICOS SET CNBS = NULL WHERE ID = " + std::to_string(Servico()), true);
        db.ExecuteSQL("UPDATE NFSE_ITENS SET CNBS = NULL WHERE ID_NFSE = " + std::to_string(id), true);
        db.ExecuteSQL("UPDATE NFSE SET CNBS = NULL WHERE ID = " + std::to_string(id), true);
    }
    ASSERT_EQ(Nota(id)->GetCNBS(), "");
    // Refused first, naming the service; the NBS is then filled in on the service.
    EXPECT_FALSE(workflow::NovoNFSeController()->Transmitir(id));
    ConfereDialogos({{"Aviso:", kEmissao, "A nota não pode ser transmitida:\r\n\r\n- O serviço \"SUPORTE\" {*}"}}, id);
    {
        foundation::TKovrDB db;
        db.ExecuteSQL("UPDATE SERVICOS SET CNBS = '115021000' WHERE ID = " + std::to_string(Servico()), true);
    }
    EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
    EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
    ASSERT_EQ(api_->Emitidas().size(), 1u);
    const auto recebidas = api_->Recebidas();
    // Exactly one request: the refused attempt sent nothing. The assertion also protects the
    // access to the first element below.
    ASSERT_EQ(recebidas.size(), 1u);
    EXPECT_NE(recebidas[0].xml.find("<cNBS>115021000</cNBS>"), std::string::npos) << recebidas[0].xml;
    EXPECT_TRUE(recebidas[0].falhas.empty());
}

}  // namespace
