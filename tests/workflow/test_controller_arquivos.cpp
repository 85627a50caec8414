// The note controller's drafts, files and e-mail: delete and clone with their questions,
// the DANFSe and the export of a note's files (three for a cancelled note, two for an
// authorised one, written under a temporary name and renamed), the automatic export that
// cannot use its folder, the import of a note and its cancellation chosen in reverse order
// with the refused files listed, and the e-mail of an authorised note as it arrives at a
// real SMTP server.
#include <set>

#include "apoio_controller.h"
#include "platform/Codec.h"
#include "platform/Text.h"
#include "tests/fakes/smtp.h"

namespace {

using namespace apoio_controller;
using S = TSituacaoNFSe;

class ControleArquivos : public Controle {
  protected:
    // A note authorised through the controller.
    std::int32_t Autorizada(const std::string& texto = "SUPORTE MENSAL") {
        const std::int32_t id = Rascunho(texto);
        EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
        roteiro_->Limpa();
        return id;
    }
    // A note authorised and cancelled through the controller.
    std::int32_t Cancelada() {
        const std::int32_t id = Autorizada("NOTA CANCELADA");
        roteiro_->Respostas = {"S", "1", "ERRO NA EMISSAO DA NOTA"};
        EXPECT_TRUE(workflow::NovoNFSeController()->Cancelar(id));
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Cancelada));
        roteiro_->Limpa();
        return id;
    }
    static std::set<std::string> Arquivos(const fs::path& pasta) {
        std::set<std::string> r;
        for (const auto& e : fs::directory_iterator(pasta)) r.insert(e.path().filename().string());
        return r;
    }
};

TEST_F(ControleArquivos, ExcluiEClonaRascunhos) {
    const std::int32_t id = Rascunho();
    const Dialogo exclui{"Confirmação:", "Exclusão da NFS-e",
                         "Excluir este rascunho de NFS-e?\r\n\r\nA exclusão é DEFINITIVA."};
    const Dialogo clona{"Confirmação:", "Clonar NFS-e",
                        "Clonar esta NFS-e?\r\n\r\nNasce um RASCUNHO novo, com o tomador, os itens, o local da "
                        "prestação e o texto.\r\nA competência vira a de hoje. Confira antes de transmitir."};
    auto c = workflow::NovoNFSeController();
    int novo = -1;
    roteiro_->Respostas = {"N"};
    EXPECT_FALSE(c->Clonar(id, novo));
    EXPECT_EQ(novo, 0);
    ConfereDialogos({clona}, 0);
    roteiro_->Respostas = {"S"};
    ASSERT_TRUE(c->Clonar(id, novo));
    EXPECT_GT(novo, id);
    EXPECT_EQ(Nota(novo)->GetDiscriminacao(), "SUPORTE MENSAL");
    ConfereDialogos({clona}, 0);
    roteiro_->Respostas = {"S"};
    int nenhum = -1;
    EXPECT_FALSE(c->Clonar(424242, nenhum));
    EXPECT_EQ(nenhum, 0);
    ConfereDialogos({clona, {"Aviso:", "Clonar NFS-e", "A nota não foi clonada!"}}, 0);

    roteiro_->Respostas = {"N"};
    EXPECT_FALSE(c->Excluir(novo));
    ConfereDialogos({exclui}, 0);
    EXPECT_EQ(Nota(novo)->GetID(), novo);
    roteiro_->Respostas = {"S"};
    EXPECT_TRUE(c->Excluir(novo));
    ConfereDialogos({exclui}, 0);
    EXPECT_EQ(Nota(novo)->GetID(), 0);
    // An authorised note is never deleted.
    const std::int32_t autorizada = Autorizada();
    roteiro_->Respostas = {"S"};
    EXPECT_FALSE(c->Excluir(autorizada));
    ConfereDialogos(
        {exclui, {"Aviso:", "Exclusão da NFS-e", "A nota não foi excluída: confira se ela ainda está em rascunho."}},
        0);
    EXPECT_EQ(Situacao(autorizada), foundation::Codigo(S::Autorizada));

    // A new draft is saved at once and gets its ID.
    auto n = foundation::CriaNFSeModel()->novo();
    n->SetDiscriminacao("NOVA");
    int nova = 0;
    ASSERT_TRUE(workflow::NovoNFSeController()->entidade(n).SalvarNovo(nova));
    EXPECT_GT(nova, 0);
    EXPECT_EQ(Situacao(nova), foundation::Codigo(S::Rascunho));
}

TEST_F(ControleArquivos, ExportaTresArquivosDaCanceladaEDoisDaAutorizada) {
    const std::int32_t autorizada = Autorizada(), cancelada = Cancelada();
    struct Caso {
        std::int32_t id;
        std::vector<std::string> sufixos;
    };
    // With no folder remembered yet, the dialog starts in the configured export folder; then in
    // the last one chosen.
    const fs::path configurada = pasta_ / "exportacao-configurada";
    fs::create_directories(configurada);
    foundation::Config->SetNFLocalExportXML(configurada.string());
    std::string inicialEsperada = configurada.string();
    for (const auto& c : {Caso{autorizada, {"-nfse.xml", "-nfse.pdf"}},
                          Caso{cancelada, {"-nfse.xml", "-nfse-cancelamento.xml", "-nfse.pdf"}}}) {
        const std::string chave = Nota(c.id)->GetChave();
        SCOPED_TRACE(chave);
        const fs::path pasta = pasta_ / ("exporta-" + std::to_string(c.id));
        fs::create_directories(pasta);
        // An older file of the same name is replaced.
        Gravar(pasta / (chave + "-nfse.xml"), "velho");
        roteiro_->Limpa();
        roteiro_->Respostas = {pasta.string()};
        EXPECT_TRUE(workflow::NovoNFSeController()->Exportar(c.id));
        // The end says where the files went.
        ConfereDialogos({{"Pasta", "Escolha a pasta para exportar a NFS-e", ""},
                         {"Informativo:", "Sucesso!", "NFS-e exportada. Os arquivos estão em:\r\n" + pasta.string()}},
                        0);
        EXPECT_EQ(roteiro_->PastasIniciais, (std::vector<std::string>{inicialEsperada}));
        inicialEsperada = pasta.string();
        EXPECT_EQ(roteiro_->Carregando, (std::vector<std::string>{"Exportando a NFS-e..."}));
        const auto arquivos = Arquivos(pasta);
        ASSERT_EQ(arquivos.size(), c.sufixos.size()) << ::testing::PrintToString(arquivos);
        for (const auto& a : arquivos) {
            EXPECT_EQ(a.rfind(chave, 0), 0u) << a;  // no temporary file left behind
            EXPECT_TRUE(std::any_of(c.sufixos.begin(), c.sufixos.end(), [&](const std::string& s) {
                return a == chave + s;
            })) << a;
        }
        EXPECT_EQ(Ler(pasta / (chave + "-nfse.xml")), foundation::CriaNFSeModel()->xmlNota(c.id));
        const auto texto = Rodar("pdftotext", {(pasta / (chave + "-nfse.pdf")).string(), "-"});
        EXPECT_EQ(texto.codigoSaida, 0);
        EXPECT_NE(texto.saida.find("CANCELADA") != std::string::npos, c.id == autorizada) << texto.saida;
    }
    // Cancelling the folder choice writes nothing; a note without XML is refused.
    roteiro_->Respostas = {Cancela};
    EXPECT_FALSE(workflow::NovoNFSeController()->Exportar(autorizada));
    ConfereDialogos({{"Pasta", "Escolha a pasta para exportar a NFS-e", ""}}, 0);
    EXPECT_FALSE(workflow::NovoNFSeController()->Exportar(Rascunho()));
    ConfereDialogos({{"Aviso:", "Exportação da NFS-e",
                      "Esta nota não tem XML gravado. Se ela está autorizada, use o Consultar para buscá-lo."}},
                    0);
    // Printing a draft is refused; an authorised note's PDF opens.
    EXPECT_FALSE(workflow::NovoNFSeController()->Imprimir(Rascunho()));
    ConfereDialogos({{"Aviso:", "DANFSE", "Esta nota ainda não foi autorizada: não há DANFSE."}}, 0);
    roteiro_->Urls.clear();
    EXPECT_TRUE(workflow::NovoNFSeController()->Imprimir(cancelada));
    ASSERT_EQ(roteiro_->Urls.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(roteiro_->Urls[0]));
    ConfereDialogos({}, 0);
    // With no program for PDF on the desktop the DANFSe is still written, and no warning
    // follows: an outside viewer is optional.
    roteiro_->Limpa();
    roteiro_->AbreUrls = false;
    EXPECT_TRUE(workflow::NovoNFSeController()->Imprimir(cancelada));
    ASSERT_EQ(roteiro_->Urls.size(), 1u);
    EXPECT_TRUE(fs::is_regular_file(roteiro_->Urls[0]));
    ConfereDialogos({}, 0);
}

// An export that cannot write one of its files says which were written and which not; the
// files already there stay. A folder in the file's place makes its write fail (even for root).
TEST_F(ControleArquivos, ExportacaoQueFalhaDizOQueFoiGravado) {
    const std::int32_t autorizada = Autorizada(), cancelada = Cancelada();
    struct Caso {
        const char* nome;
        std::int32_t id;
        const char* bloqueado;  // the file whose name is taken by a folder
        std::vector<std::string> textos;
    } casos[] = {
        {"XML da nota", autorizada, "-nfse.xml",
         {"Nada foi exportado: o XML da NFS-e (%-nfse.xml) não foi gravado.",
          "Não foi possível gravar o arquivo \"@/%-nfse.xml\": o caminho é uma pasta."}},
        {"XML do cancelamento", cancelada, "-nfse-cancelamento.xml",
         {"Foi gravado %-nfse.xml, mas o XML do cancelamento (%-nfse-cancelamento.xml) não foi gravado."}},
        {"PDF", autorizada, "-nfse.pdf", {"Foi gravado %-nfse.xml, mas o PDF (%-nfse.pdf) não foi gravado."}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        const std::string chave = Nota(c.id)->GetChave();
        const fs::path pasta = pasta_ / (std::string("falha-") + c.bloqueado);
        fs::create_directories(pasta / (chave + c.bloqueado) / "dentro");
        roteiro_->Limpa();
        roteiro_->Respostas = {pasta.string()};
        EXPECT_FALSE(workflow::NovoNFSeController()->Exportar(c.id));
        ASSERT_EQ(roteiro_->Dialogos.size(), 2u);
        const std::string texto = roteiro_->Dialogos.back().Texto;
        EXPECT_EQ(roteiro_->Dialogos.back().Titulo, "Exportação da NFS-e");
        EXPECT_EQ(texto.find("O XML foi gravado, mas o PDF não saiu"), std::string::npos) << texto;
        for (std::string t : c.textos) {
            t = platform::ReplaceAll(platform::ReplaceAll(t, "%", chave), "@", pasta.string());
            EXPECT_NE(texto.find(t), std::string::npos) << t << "\n---\n" << texto;
        }
        // Only what the message says was written is there, with no temporary file.
        for (const auto& a : Arquivos(pasta)) {
            EXPECT_EQ(a.rfind(chave, 0), 0u) << a;
            if (a != chave + c.bloqueado) {
                EXPECT_NE(texto.find(a), std::string::npos) << a;
            }
        }
    }
}

TEST_F(ControleArquivos, ExportacaoAutomaticaSemPastaUsavel) {
    // A folder below a plain file cannot be made.
    Gravar(pasta_ / "arquivo", "x");
    const std::string pasta = (pasta_ / "arquivo" / "xmls").string();
    struct Caso {
        std::string pasta, modelos;
        std::vector<Dialogo> dialogos;
    };
    const std::vector<Caso> casos = {
        {"", "NFSe", {}},
        {pasta, "NFe,CTe", {}},
        {pasta,
         " NFe,NFSe ",
         {{"Aviso:", "Exportação automática",
           "A NFS-e foi AUTORIZADA normalmente, mas a cópia automática do XML/PDF não saiu:\r\nNão foi possível usar a "
           "pasta: " +
               pasta + "\r\n\r\nConfira a pasta da exportação automática na aba Fiscal da Configuração."}}},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.modelos);
        foundation::Config->SetNFLocalExportXML(c.pasta);
        foundation::Config->SetNFLocalExportModelos(c.modelos);
        const std::int32_t id = Rascunho();
        roteiro_->Limpa();
        EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
        ConfereDialogos(c.dialogos, id);
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
        EXPECT_EQ(roteiro_->Urls.size(), 1u);  // the DANFSe opens all the same
    }
}

TEST_F(ControleArquivos, ImportaANotaAntesDoCancelamento) {
    const std::int32_t id = Cancelada();
    const std::string chave = Nota(id)->GetChave(), numero = Nota(id)->GetNumeroNFSe();
    const std::string evento = foundation::CriaNFSeModel()->xmlEvento(id);
    const fs::path pasta = pasta_ / "importar";
    Gravar(pasta / "1-cancelamento.xml", evento);
    const std::string xml = foundation::CriaNFSeModel()->xmlNota(id);
    Gravar(pasta / "2-nota.xml", xml);
    std::string outra = xml;
    for (std::size_t p; (p = outra.find(CNPJEmpresa)) != std::string::npos;) outra.replace(p, 14, "39847728000199");
    Gravar(pasta / "3-outra-empresa.xml", outra);
    Gravar(pasta / "4-quebrado.xml", "<NFSe><infNFSe Id=\"NFS");
    {
        // The note leaves the database: the files bring it back.
        foundation::TKovrDB db;
        db.ExecuteSQL("DELETE FROM NFSE_ITENS WHERE ID_NFSE = " + std::to_string(id), false);
        db.ExecuteSQL("DELETE FROM NFSE WHERE ID = " + std::to_string(id), true);
    }
    const std::string titulo = "Importar XMLs de NFS-e";
    const std::string filtro = "XML da NFS-e|*.xml|Todos os arquivos|*.*";
    const auto pergunta = [&](int n) {
        return Dialogo{"Confirmação:", titulo,
                       "Importar " + std::to_string(n) +
                           " arquivo(s)?\r\n\r\nEntra a nota desta empresa, do sistema da prefeitura ou do Padrão "
                           "Nacional, e o arquivo do\r\ncancelamento. Nota de outra empresa e chave já cadastrada são "
                           "recusadas.\r\n\r\nA nota da prefeitura entra SEM o XML nacional: rode o Consultar em cada "
                           "uma depois. É ele\r\nque busca o XML na Sefin e descobre se ela foi cancelada."};
    };
    const std::string atencao =
        "\r\n\r\nAtenção: esta listagem abre no MÊS CORRENTE. A nota de outro mês entrou no banco: mude o PERÍODO da "
        "tela, ou use as setas ao lado dele, para vê-la.";

    // Declining the question imports nothing.
    roteiro_->Respostas = {(pasta / "1-cancelamento.xml").string() + "\n" + (pasta / "2-nota.xml").string(), "N"};
    EXPECT_FALSE(workflow::NovoNFSeController()->Importar());
    ConfereDialogos({{"Arquivos", titulo, filtro}, pergunta(2)}, 0);

    // The cancellation chosen first goes in after its note.
    roteiro_->Respostas = {(pasta / "1-cancelamento.xml").string() + "\n" + (pasta / "2-nota.xml").string(), "S"};
    EXPECT_TRUE(workflow::NovoNFSeController()->Importar());
    ConfereDialogos({{"Arquivos", titulo, filtro},
                     pergunta(2),
                     {"Informativo:", "Sucesso!",
                      "2 importado(s), 0 recusado(s), de 2 arquivo(s).\r\n\r\nOK     2-nota.xml: nota nº " + numero +
                          " importada. Assinatura da Sefin conferida.\r\nOK     "
                          "1-cancelamento.xml: cancelamento gravado na nota." +
                          atencao}},
                    0);
    EXPECT_EQ(roteiro_->Detalhes,
              (std::vector<std::string>{"Arquivo 1 de 2: 2-nota.xml", "Arquivo 2 de 2: 1-cancelamento.xml"}));
    const std::int32_t novo = foundation::CriaNFSeModel()->idPorChave(chave);
    ASSERT_GT(novo, 0);
    EXPECT_EQ(Situacao(novo), foundation::Codigo(S::Cancelada));
    EXPECT_EQ(foundation::CriaNFSeModel()->xmlEvento(novo), evento);
    EXPECT_EQ(Nota(novo)->GetMensagem(), "Cancelamento importado: ERRO NA EMISSAO DA NOTA");

    // Duplicate, foreign and malformed files are refused with their lines; nothing imported
    // is a warning whose first line counts 0.
    roteiro_->Respostas = {(pasta / "2-nota.xml").string() + "\n" + (pasta / "3-outra-empresa.xml").string() + "\n" +
                               (pasta / "4-quebrado.xml").string(),
                           "S"};
    EXPECT_FALSE(workflow::NovoNFSeController()->Importar());
    ConfereDialogos({{"Arquivos", titulo, filtro},
                     pergunta(3),
                     {"Aviso:", titulo,
                      "0 importado(s), 3 recusado(s), de 3 arquivo(s).\r\n\r\nRECUSADO  2-nota.xml: Esta nota já está "
                      "cadastrada.\r\nRECUSADO  3-outra-empresa.xml: O prestador desta nota é 39.847.728/0001-99, e "
                      "não esta empresa.\r\nRECUSADO  4-quebrado.xml: {*}"}},
                    0);
    // No file chosen: nothing asked.
    roteiro_->Respostas = {Cancela};
    EXPECT_FALSE(workflow::NovoNFSeController()->Importar());
    ConfereDialogos({{"Arquivos", titulo, filtro}}, 0);

    // An NFS-e of the company re-signed with a certificate no trusted authority issued goes in
    // (it changes no stored note), as a warning: the user reads that its signature was not
    // confirmed, and whose it was.
    const std::int32_t reassinada = Autorizada("OUTRA NOTA");
    const std::string numeroOutra = Nota(reassinada)->GetNumeroNFSe();
    Gravar(pasta / "5-reassinada.xml",
           api_->AssinarAutoassinado(foundation::CriaNFSeModel()->xmlNota(reassinada), "NFSe", "infNFSe"));
    {
        foundation::TKovrDB db;
        db.ExecuteSQL("DELETE FROM NFSE_ITENS WHERE ID_NFSE = " + std::to_string(reassinada), false);
        db.ExecuteSQL("DELETE FROM NFSE WHERE ID = " + std::to_string(reassinada), true);
    }
    roteiro_->Respostas = {(pasta / "5-reassinada.xml").string(), "S"};
    EXPECT_TRUE(workflow::NovoNFSeController()->Importar());
    ConfereDialogos({{"Arquivos", titulo, filtro},
                     pergunta(1),
                     {"Aviso:", titulo,
                      "1 importado(s), 0 recusado(s), de 1 arquivo(s).\r\n\r\nAVISO  5-reassinada.xml: nota nº " +
                          numeroOutra +
                          " importada. Assinatura da Sefin NÃO conferida: a NFS-e foi assinada por Autoridade "
                          "Desconhecida, não pela Sefin. A nota fica marcada como não conferida até o Consultar trazer "
                          "a NFS-e da Sefin." +
                          atencao}},
                    0);
}

TEST_F(ControleArquivos, EmailDaNotaAutorizadaChegaInteiro) {
    const std::string usuario = "emissor@kovrinex.com.br", senha = "s3nh@-de-app";
    auto& cfg = *foundation::Config;
    cfg.SetSMTPHost("localhost");
    cfg.SetSMTPUsuario(usuario);
    cfg.SetSMTPSenha(senha);
    kovr_fakes::SmtpFake smtp(kPki, (pasta_ / "smtp").string(), kovr_fakes::SmtpFake::Modo::SSL, usuario, senha);
    cfg.SetSMTPPorta(smtp.Porta());
    cfg.SetSMTPSSL(true);

    const std::int32_t id = Autorizada();
    const auto nota = Nota(id);
    const std::string titulo = "Envio por e-mail";
    const Dialogo entrada{"Texto", "E-mail do tomador da NFS-e nº " + nota->GetNumeroNFSe(), ""};
    // Cancelling the address sends nothing.
    roteiro_->Respostas = {Cancela};
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarEmail(id));
    ConfereDialogos({entrada}, 0);

    const fs::path temp = pasta_ / "tmp";
    fs::create_directories(temp);
    setenv("TMPDIR", temp.c_str(), 1);
    roteiro_->Respostas = {"tomador@example.com"};
    const bool enviado = workflow::NovoNFSeController()->EnviarEmail(id);
    unsetenv("TMPDIR");
    ASSERT_TRUE(enviado);
    ConfereDialogos({entrada, {"Informativo:", "Sucesso!", "E-mail enviado para tomador@example.com."}}, 0);
    EXPECT_EQ(roteiro_->Carregando, (std::vector<std::string>{"Enviando o e-mail..."}));
    // The private folder of the attachments is gone.
    EXPECT_TRUE(fs::is_empty(temp));

    const auto m = smtp.Mensagens();
    ASSERT_EQ(m.size(), 1u);
    const auto& r = m[0];
    Gravar(PastaArtefatos() / "email-nfse.eml", r.bruta);
    EXPECT_TRUE(r.defeitos.empty()) << r.defeitos[0];
    EXPECT_EQ(r.para, (std::vector<std::string>{"tomador@example.com"}));
    EXPECT_EQ(r.subject, "Nota fiscal de serviço (NFS-e) da empresa EMPRESA TESTE LTDA");
    std::string corpo;
    for (char ch : r.corpo)
        if (ch != '\r') corpo += ch;
    EXPECT_EQ(corpo, "Segue em anexo a NFS-e nº " + nota->GetNumeroNFSe() +
                         " da empresa EMPRESA TESTE LTDA.\n\nChave de acesso: " + nota->GetChave() +
                         "\n\nEsse email foi gerado pelo sistema, favor não responder ou enviar algo por ele.\n");
    ASSERT_EQ(r.anexos.size(), 2u);
    EXPECT_EQ(r.anexos[0].nome, nota->GetChave() + "-nfse.xml");
    EXPECT_EQ(r.anexos[0].sha256, platform::Sha256Hex(foundation::CriaNFSeModel()->xmlNota(id)));
    EXPECT_EQ(r.anexos[1].nome, nota->GetChave() + "-nfse.pdf");
    // The PDF attached is the note's DANFSe: taken out of the message as received, it
    // shows the key.
    const fs::path eml = PastaArtefatos() / "email-nfse.eml", anexo = pasta_ / "anexo.pdf";
    const auto extrai =
        Rodar("python3", {"-c",
                          "import email,email.policy,sys\n"
                          "m=email.message_from_binary_file(open(sys.argv[1],'rb'),policy=email.policy.default)\n"
                          "p=[x for x in m.walk() if x.get_filename() and x.get_filename().endswith('.pdf')][0]\n"
                          "open(sys.argv[2],'wb').write(p.get_payload(decode=True))\n",
                          eml.string(), anexo.string()});
    ASSERT_EQ(extrai.codigoSaida, 0) << extrai.saida;
    EXPECT_EQ(r.anexos[1].sha256, platform::Sha256Hex(Ler(anexo)));
    const auto texto = Rodar("pdftotext", {anexo.string(), "-"});
    std::string digitos;
    for (char ch : texto.saida)
        if (ch >= '0' && ch <= '9') digitos += ch;
    EXPECT_NE(digitos.find(nota->GetChave().substr(3)), std::string::npos) << texto.saida;
    EXPECT_EQ(r.anexos[1].tipo, "application/pdf");

    // Only an authorised note with its XML goes.
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarEmail(Rascunho()));
    ConfereDialogos({{"Aviso:", titulo, "Só dá para enviar por e-mail a NFS-e AUTORIZADA!"}}, 0);
    EXPECT_EQ(smtp.Mensagens().size(), 1u);
}

}  // namespace
