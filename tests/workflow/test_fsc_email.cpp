// E-mail through a real SMTP server (aiosmtpd) over implicit TLS and over STARTTLS with
// AUTH PLAIN and LOGIN: what arrives is parsed by Python's email package (recipients, Cc
// and Reply-To, subject and body in UTF-8, Date and Message-ID, every attachment byte-equal
// to its file); what could add a header is refused before anything is sent; the chosen
// security is never dropped; a wrong password ends in the hint; company names and
// subjects of any bytes and length go out as one sender and the same subject, on
// folded header lines.
#include "apoio_workflow.h"

#include "workflow/KovrEmail.h"

#include "platform/Codec.h"
#include "tests/fakes/https_server.h"
#include "tests/fakes/smtp.h"

namespace {

using namespace apoio_workflow;
using kovr_fakes::SmtpFake;

const std::string kUsuario = "emissor@kovrinex.com.br";
const std::string kSenha = "s3nh@-de-app";

// Drops every carriage return, so a body can be compared by its line feeds alone, whichever line
// ending the reader kept.
std::string SemCR(std::string t) {
    std::string r;
    for (char c : t)
        if (c != '\r') r += c;
    return r;
}

// The e-mail calls take their account from foundation::Config, not from arguments. SetUp writes
// host, user and password there, and Servidor adds the port and the security, so a test has to
// start a server before it sends.
class Email : public Ambiente {
  protected:
    workflow::TFscTools f_;
    fs::path anexos_;

    void SetUp() override {
        Ambiente::SetUp();
        auto& c = *foundation::Config;
        c.SetSMTPHost("localhost");
        c.SetSMTPUsuario(kUsuario);
        c.SetSMTPSenha(kSenha);
        anexos_ = pasta_ / "anexos";
        std::string binario;
        // 7919 leaves 239 when divided by 256, an odd step, so the bytes run 0, 239, 222 and so on
        // through all 256 values before repeating. The file therefore holds NUL, CR, LF and bytes
        // above 127, and any text conversion on the way would change its hash.
        for (int i = 0; i < 70000; ++i) binario += static_cast<char>((i * 7919) % 256);
        Gravar(anexos_ / "nota-17-nfse.pdf", "%PDF-1.4\n" + binario);
        // The accents in the name test how the attachment's name is encoded in its header, apart
        // from its content.
        Gravar(anexos_ / "nota-ação-17.xml", "<?xml version=\"1.0\"?><NFSe>ação</NFSe>\n");
    }

    // Starts a server and points the settings at it. SSL is true only for implicit TLS, so both
    // STARTTLS and SemTLS leave it false; a test that wants a mismatch has to change it after this
    // call. The caller owns the server and keeps the pointer while it sends and reads the
    // messages.
    std::unique_ptr<SmtpFake> Servidor(SmtpFake::Modo modo, const std::string& mecanismos = "PLAIN,LOGIN") {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        auto s = std::make_unique<SmtpFake>(kPki, (pasta_ / "smtp" / info->name()).string(), modo, kUsuario, kSenha,
                                            mecanismos);
        foundation::Config->SetSMTPPorta(s->Porta());
        foundation::Config->SetSMTPSSL(modo == SmtpFake::Modo::SSL);
        return s;
    }

    // The order counts: the PDF is expected as the first attachment received and the XML as the
    // second.
    std::vector<std::string> Anexos() const {
        return {(anexos_ / "nota-17-nfse.pdf").string(), (anexos_ / "nota-ação-17.xml").string()};
    }
};

TEST_F(Email, ChegaInteiroNosDoisModosDeSeguranca) {
    // Each server offers a single mechanism, so the client cannot fall back on the other one, and
    // the two passes cover both mechanisms and both kinds of TLS.
    struct Caso {
        SmtpFake::Modo modo;
        const char* mecanismos;
    } casos[] = {{SmtpFake::Modo::SSL, "PLAIN"}, {SmtpFake::Modo::STARTTLS, "LOGIN"}};
    const std::string assunto = "NFS-e nº 17 — Kovrinex Serviços de Informática (competência dezembro/2026)";
    // The empty line must survive as a blank line. In SMTP a lone dot ends the message, so a line
    // that starts with a dot travels with a second one, which the receiver removes; an error on
    // either side would show in this text.
    const std::vector<std::string> corpo = {"Olá, segue a NFS-e nº 17 emitida para a sua empresa.", "",
                                            ".linha que começa com ponto", "Atenciosamente, Ação & Cia."};
    for (const auto& c : casos) {
        SCOPED_TRACE(c.mecanismos);
        // The server lives for one pass only, and the next one writes its own port over this one
        // in the settings.
        auto s = Servidor(c.modo, c.mecanismos);
        std::string msg;
        // The spaces and capitals are there to be normalised: the envelope, the headers and the
        // success message all expect the trimmed, lower-case address.
        ASSERT_TRUE(f_.EnviaEmail(" Cliente@Example.COM ", "Contador@Example.com", assunto, corpo, Anexos(), msg))
            << msg;
        EXPECT_EQ(msg, "E-mail enviado para cliente@example.com");
        const auto m = s->Mensagens();
        ASSERT_EQ(m.size(), 1u);
        const auto& r = m[0];
        EXPECT_EQ(r.de, kUsuario);
        // These are the envelope recipients. The copy has to be here as well as in the Cc header,
        // since the server delivers by the envelope and not by the headers.
        EXPECT_EQ(r.para, (std::vector<std::string>{"cliente@example.com", "contador@example.com"}));
        EXPECT_EQ(r.to, "cliente@example.com");
        EXPECT_EQ(r.cc, "contador@example.com");
        // Answers go to the copy address, not to the account that sent the message.
        EXPECT_EQ(r.replyTo, "contador@example.com");
        EXPECT_EQ(r.from, "EMPRESA TESTE LTDA <" + kUsuario + ">");
        EXPECT_EQ(r.subject, assunto);
        // The first \n ends corpo[0] and the second stands for the empty corpo[1]; every line, the
        // last included, ends in one.
        EXPECT_EQ(SemCR(r.corpo), corpo[0] + "\n\n" + corpo[2] + "\n" + corpo[3] + "\n");
        EXPECT_FALSE(r.date.empty());
        EXPECT_FALSE(r.messageId.empty());
        EXPECT_EQ(r.mime, "1.0");
        // The index is evaluated only when the check fails, and then the list has at least one
        // entry.
        EXPECT_TRUE(r.defeitos.empty()) << r.defeitos[0];
        ASSERT_EQ(r.anexos.size(), 2u);
        EXPECT_EQ(r.anexos[0].nome, "nota-17-nfse.pdf");
        EXPECT_EQ(r.anexos[0].tipo, "application/pdf");
        EXPECT_EQ(r.anexos[0].sha256, platform::Sha256Hex(Ler(anexos_ / "nota-17-nfse.pdf")));
        EXPECT_EQ(r.anexos[1].nome, "nota-ação-17.xml");
        EXPECT_EQ(r.anexos[1].sha256, platform::Sha256Hex(Ler(anexos_ / "nota-ação-17.xml")));
        // The password never travels in the message.
        EXPECT_EQ(r.bruta.find(kSenha), std::string::npos);
    }
}

TEST_F(Email, CopiaIgualAoUsuarioNaoViraCcNemResponderPara) {
    auto s = Servidor(SmtpFake::Modo::STARTTLS);
    std::string msg;
    // The copy equals the account once it is trimmed and lower-cased, so it is dropped and the
    // message still goes out.
    ASSERT_TRUE(f_.EnviaEmail("cliente@example.com", " Emissor@Kovrinex.com.br ", "Nota", {"x"}, Anexos(), msg)) << msg;
    // A copy without an @ is dropped in the same quiet way, unlike one with a line break, which
    // the next test expects to be refused.
    ASSERT_TRUE(f_.EnviaEmail("cliente@example.com", "sem-arroba", "Nota", {"x"}, Anexos(), msg)) << msg;
    const auto m = s->Mensagens();
    ASSERT_EQ(m.size(), 2u);
    for (const auto& r : m) {
        // The header has to be absent, not merely empty.
        EXPECT_FALSE(r.temCc);
        EXPECT_FALSE(r.temReplyTo);
        EXPECT_EQ(r.para, std::vector<std::string>{"cliente@example.com"});
    }
}

TEST_F(Email, RecusaAntesDeEnviarOQuePoderiaMudarOCabecalho) {
    auto s = Servidor(SmtpFake::Modo::SSL);
    // The file really exists, so the refusal must come from the line break in its name and not
    // from a missing attachment.
    Gravar(anexos_ / "linha\nBcc: x@y.com.pdf", "x");
    struct Caso {
        std::string para, copia, assunto;
        std::vector<std::string> anexos;
        std::string mensagem;
    } casos[] = {
        {"cliente@example.com\r\nBcc: outro@example.com", "", "Nota", Anexos(),
         "E-mail do destinatário inválido: cliente@example.com\r\nbcc: outro@example.com"},
        {"cliente.example.com", "", "Nota", Anexos(), "E-mail do destinatário inválido: cliente.example.com"},
        {"cliente@example.com", "", "Nota", {}, "Não há anexo para enviar."},
        {"cliente@example.com",
         "",
         "Nota",
         {(anexos_ / "nao-existe.pdf").string()},
         "Anexo não encontrado: " + (anexos_ / "nao-existe.pdf").string()},
        {"cliente@example.com", "contador@example.com\nBcc: x@y.com", "Nota", Anexos(),
         "E-mail da cópia inválido: tem quebra de linha."},
        {"cliente@example.com", "", "Nota\r\nBcc: x@y.com", Anexos(),
         "O assunto do e-mail não pode ter quebra de linha."},
        {"cliente@example.com",
         "",
         "Nota",
         {(anexos_ / "linha\nBcc: x@y.com.pdf").string()},
         "Nome de anexo inválido (tem quebra de linha): linha\nBcc: x@y.com.pdf"},
    };
    // Each row has one thing wrong. The first shows that the address is lower-cased before it is
    // judged, since its message quotes "bcc" and not "Bcc".
    for (const auto& c : casos) {
        std::string msg;
        EXPECT_FALSE(f_.EnviaEmail(c.para, c.copia, c.assunto, {"corpo"}, c.anexos, msg)) << c.mensagem;
        EXPECT_EQ(msg, c.mensagem);
    }
    // Checked once for all seven rows: none of them may have reached the server.
    EXPECT_TRUE(s->Mensagens().empty());

    // A blank password makes the account incomplete, and both sending and testing then stop with
    // the same message.
    foundation::Config->SetSMTPSenha("");
    std::string msg;
    EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {}, Anexos(), msg));
    EXPECT_EQ(msg, "Para enviar e-mail, configure a sua conta de e-mail em Configurações › Dados.");
    EXPECT_FALSE(f_.TestaEmail(msg));
    EXPECT_EQ(msg, "Para enviar e-mail, configure a sua conta de e-mail em Configurações › Dados.");
}

TEST_F(Email, ASegurancaEscolhidaNuncaCaiParaTextoAberto) {
    std::string msg;
    {
        // STARTTLS chosen, the server offers none: refused, nothing delivered.
        auto s = Servidor(SmtpFake::Modo::SemTLS);
        // Servidor already leaves this false for the mode. False asks for STARTTLS, not for plain
        // text, so a server without TLS has to be refused.
        foundation::Config->SetSMTPSSL(false);
        EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {"x"}, Anexos(), msg));
        EXPECT_EQ(msg.rfind("Falha ao enviar o e-mail: ", 0), 0u) << msg;
        EXPECT_TRUE(s->Mensagens().empty());
    }
    {
        // A server whose certificate the trusted authorities do not vouch for.
        auto s = Servidor(SmtpFake::Modo::SSL);
        auto ext = workflow::ServicosExternos();
        // The clearing reaches beyond this block: the settings keep the empty value until the next
        // block sets the authority again.
        ext.ArquivoCA.clear();  // the system's roots only
        workflow::DefineServicosExternos(ext);
        EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {"x"}, Anexos(), msg));
        // Only the start of the message is fixed; the cause that follows it is left open.
        EXPECT_EQ(msg.rfind("Falha ao enviar o e-mail: ", 0), 0u) << msg;
        EXPECT_TRUE(s->Mensagens().empty());
    }
    {
        // Implicit TLS chosen against a STARTTLS port, and an unreachable server.
        auto s = Servidor(SmtpFake::Modo::STARTTLS);
        // Overrides the false that Servidor wrote. The client then opens with a TLS handshake
        // while the server waits to greet in plain text, and this must fail without trying
        // STARTTLS instead.
        foundation::Config->SetSMTPSSL(true);
        auto ext = workflow::ServicosExternos();
        // Trusts the test authority again. Without it the attempt could fail over the certificate
        // and would prove nothing about the mismatch.
        ext.ArquivoCA = kPki + "/ca.pem";
        workflow::DefineServicosExternos(ext);
        EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {"x"}, Anexos(), msg));
        EXPECT_TRUE(s->Mensagens().empty());
    }
    // The block's server is gone by now, so the refusal comes from a port where nothing listens.
    foundation::Config->SetSMTPPorta(kovr_fakes::ClosedLocalPort());
    EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {"x"}, Anexos(), msg));
    EXPECT_EQ(msg.rfind("Falha ao enviar o e-mail: ", 0), 0u) << msg;
}

TEST_F(Email, OTesteDaContaChegaAoProprioUsuarioOuDaADica) {
    auto s = Servidor(SmtpFake::Modo::STARTTLS);
    std::string msg;
    ASSERT_TRUE(f_.TestaEmail(msg)) << msg;
    EXPECT_EQ(msg, "E-mail de teste enviado para " + kUsuario + ". Confira a caixa de entrada.");
    auto m = s->Mensagens();
    ASSERT_EQ(m.size(), 1u);
    EXPECT_EQ(m[0].to, kUsuario);
    EXPECT_EQ(m[0].subject, "Teste do e-mail do NFSe");
    EXPECT_EQ(SemCR(m[0].corpo),
              "Este é um teste da conta de e-mail configurada no NFSe da Kovrinex.\n"
              "Se ele chegou, a NFS-e e os XMLs da contabilidade já podem sair por esta conta.\n");
    // The account test goes out with no attachment, which EnviaEmail would refuse.
    EXPECT_TRUE(m[0].anexos.empty());

    // Only the settings change; the running server still expects kSenha, so the login itself is
    // what fails.
    foundation::Config->SetSMTPSenha("senha-errada");
    EXPECT_FALSE(f_.TestaEmail(msg));
    const std::string dica =
        "Confira o servidor, a porta, a segurança, o usuário e a senha. Gmail e Outlook pedem a \"senha de app\" da "
        "conta, e não a senha normal.";
    // The message has three parts: this opening, the cause, and after \r\r the hint that closes
    // it. The checks pin the first and the last and leave the cause free, except that it must not
    // reveal the password.
    EXPECT_EQ(msg.rfind("Não foi possível enviar com esta conta:\r", 0), 0u) << msg;
    EXPECT_NE(msg.find("\r\r" + dica), std::string::npos) << msg;
    EXPECT_EQ(msg.substr(msg.size() - dica.size()), dica);
    EXPECT_EQ(msg.find("senha-errada"), std::string::npos);

    EXPECT_FALSE(f_.EnviaEmail("cliente@example.com", "", "Nota", {"x"}, Anexos(), msg));
    EXPECT_EQ(msg.rfind("Falha ao enviar o e-mail: ", 0), 0u) << msg;
    EXPECT_EQ(msg.find("senha-errada"), std::string::npos);
    // Still the one message from the successful test, so neither failed login delivered anything.
    EXPECT_EQ(s->Mensagens().size(), 1u);
}

// The header block of a message as sent, one entry per physical line.
std::vector<std::string> LinhasDoCabecalho(const std::string& bruta) {
    std::vector<std::string> linhas;
    std::size_t i = 0;
    // Stops at the empty line that closes the header, or when no line end is left, so no entry is
    // empty and callers may read its first character. For "A: 1\r\n b\r\n\r\ncorpo" the breaks at
    // 4 and 8 give "A: 1" and " b", and the one at 10, where i already stands, ends the loop.
    for (;;) {
        const std::size_t fim = bruta.find("\r\n", i);
        if (fim == std::string::npos || fim == i) break;
        linhas.push_back(bruta.substr(i, fim - i));
        i = fim + 2;
    }
    return linhas;
}

// Makes a looser comparison for names in which a reader may have added spaces between encoded
// words; it also hides real differences in spacing, so the exact check has to be made elsewhere.
std::string SemBrancos(std::string t) {
    t.erase(std::remove_if(t.begin(), t.end(), [](char c) { return c == ' ' || c == '\t'; }), t.end());
    return t;
}

// Cuts by bytes, not characters, so for accented text the size must fall between two characters:
// 1210 bytes of the 25-byte "Serviço de manutenção " end after 48 copies and "Serviço d". An empty
// parte would never end the loop.
std::string Repete(const std::string& parte, std::size_t tamanho) {
    std::string r;
    while (r.size() < tamanho) r += parte;
    return r.substr(0, tamanho);
}

TEST_F(Email, NomeEAssuntoDeQualquerTextoSaemComoUmRemetenteEOMesmoAssunto) {
    // The UTF-8 form of the replacement character, which a reader must see in place of each byte
    // that is not valid text.
    const std::string fffd = "\xEF\xBF\xBD";
    std::string fffd46;
    for (int k = 0; k < 46; ++k) fffd46 += fffd;
    // Continuation bytes with no lead byte. Each becomes one replacement character of three bytes,
    // so these 46 bytes grow to 138 and the folding has to count the converted size.
    const std::string continuacoes(46, '\x80');
    // Longer than the 998 characters SMTP allows on one line, so it can only travel folded.
    const std::string assuntoLongo = Repete("NFS-e 17 dos servicos prestados em dezembro de 2026, ", 1210);
    // Broken sequences are replaced byte by byte: \xE2\x82 gives two replacement characters and
    // \xF0\x9F\x98 three, while the "(" after \xC3 is kept. Text that already looks like an
    // encoded word has to be encoded itself, or the reader would decode it into something else.
    struct Caso {
        const char* caso;
        std::string nome, assunto;
        std::string nomeLido, assuntoLido;  // as a reader decodes them
    } casos[] = {
        {"virgula e parenteses", "SILVA, SOUZA (FILIAL) LTDA", "Nota", "SILVA, SOUZA (FILIAL) LTDA", "Nota"},
        {"sinais de endereco", "A \"B\" C; D: E <F> G@H.COM \\ I", "Nota", "A \"B\" C; D: E <F> G@H.COM \\ I", "Nota"},
        {"acentos e sinais", "AÇÃO, CIA & FILHOS (MATRIZ) <SP>", "Nota nº 17", "AÇÃO, CIA & FILHOS (MATRIZ) <SP>",
         "Nota nº 17"},
        {"46 bytes de continuacao", "EMPRESA " + continuacoes + " LTDA", "NFS-e " + continuacoes,
         "EMPRESA " + fffd46 + " LTDA", "NFS-e " + fffd46},
        {"so continuacoes", continuacoes + continuacoes, continuacoes + continuacoes + continuacoes, fffd46 + fffd46,
         fffd46 + fffd46 + fffd46},
        {"UTF-8 invalido", "EMPRESA \xC3\x28 \xE2\x82 \xFF, LTDA", "Nota \xF0\x9F\x98 \xC0\xAF fim",
         "EMPRESA " + fffd + "( " + fffd + fffd + " " + fffd + ", LTDA",
         "Nota " + fffd + fffd + fffd + " " + fffd + fffd + " fim"},
        {"assunto de 1210 caracteres", "EMPRESA TESTE LTDA", assuntoLongo, "EMPRESA TESTE LTDA", assuntoLongo},
        {"assunto de 1210 sem espaco", "EMPRESA TESTE LTDA", std::string(1210, 'x'), "EMPRESA TESTE LTDA",
         std::string(1210, 'x')},
        {"assunto longo com acentos", "EMPRESA TESTE LTDA", Repete("Serviço de manutenção ", 1210),
         "EMPRESA TESTE LTDA", Repete("Serviço de manutenção ", 1210)},
        {"nome longo com virgula", Repete("COMERCIO, SERVICOS ", 199), "  dois  espacos  ",
         Repete("COMERCIO, SERVICOS ", 199), "  dois  espacos  "},
        {"nome longo com acentos", Repete("SERVIÇOS TÉCNICOS, ", 130), "Nota", Repete("SERVIÇOS TÉCNICOS, ", 130),
         "Nota"},
        {"texto que parece palavra codificada", "=?UTF-8?B?QUJD?=, LTDA", "=?UTF-8?B?QUJD?=", "=?UTF-8?B?QUJD?=, LTDA",
         "=?UTF-8?B?QUJD?="},
        {"controles", "EMPRESA\tTESTE\x01LTDA", "Nota\tcom\x7f", "EMPRESA\tTESTE\x01LTDA", "Nota\tcom\x7f"},
    };
    auto s = Servidor(SmtpFake::Modo::STARTTLS);
    // Read after Servidor, since it copies the port and the security that Servidor has just
    // written to the settings.
    const workflow::TContaEmail conta = workflow::ContaConfigurada();
    for (const auto& c : casos) {
        // Built by hand so the sender's name can change with each row without touching the
        // settings, and without the attachments EnviaEmail insists on.
        workflow::TMensagemEmail m;
        m.De = kUsuario;
        m.NomeDe = c.nome;
        m.Para = {"cliente@example.com"};
        m.Assunto = c.assunto;
        m.Corpo = {"corpo"};
        ASSERT_NO_THROW(workflow::EnviaMensagem(conta, m)) << c.caso;
    }
    // The whole road too: the company name of the settings and a subject that once looped.
    foundation::Config->SetRazao("SILVA, SOUZA (FILIAL) LTDA");
    std::string msg;
    ASSERT_TRUE(f_.EnviaEmail("cliente@example.com", "", "NFS-e " + continuacoes, {"x"}, Anexos(), msg)) << msg;

    const auto recebidas = s->Mensagens();
    ASSERT_EQ(recebidas.size(), std::size(casos) + 1);
    // Runs one step past the table: the extra message is the one sent by EnviaEmail, and road
    // keeps casos from being indexed with it. Messages are matched to rows by the order of
    // sending.
    for (std::size_t k = 0; k <= std::size(casos); ++k) {
        const bool road = k == std::size(casos);
        const std::string caso = road ? "EnviaEmail" : casos[k].caso;
        const std::string nome = road ? "SILVA, SOUZA (FILIAL) LTDA" : casos[k].nomeLido;
        const std::string assunto = road ? "NFS-e " + fffd46 : casos[k].assuntoLido;
        SCOPED_TRACE(caso);
        const auto& r = recebidas[k];
        // One sender for both readers. getaddresses and decode_header join adjacent encoded
        // words as written; the header registry puts a space between them, so its name is
        // compared without blanks.
        const std::vector<std::pair<std::string, std::string>> um = {{nome, kUsuario}};
        EXPECT_EQ(r.enderecosFromAntigo, um);
        ASSERT_EQ(r.enderecosFrom.size(), 1u);
        EXPECT_EQ(SemBrancos(r.enderecosFrom[0].first), SemBrancos(nome));
        EXPECT_EQ(r.enderecosFrom[0].second, kUsuario);
        EXPECT_EQ(r.subject, assunto);
        EXPECT_TRUE(r.defeitos.empty()) << r.defeitos[0];
        const auto linhas = LinhasDoCabecalho(r.bruta);
        // Guards the loop below, which would pass without checking anything if the header came out
        // empty.
        ASSERT_GT(linhas.size(), 5u);
        for (const auto& l : linhas) {
            // 78 is the length the mail format recommends and 998 the one it requires, both
            // counted without the line ending, which LinhasDoCabecalho has already removed.
            EXPECT_LE(l.size(), 78u) << l;
            EXPECT_LE(l.size(), 998u);
            // A continuation line holds more than the folding space.
            if (l[0] == ' ') {
                EXPECT_NE(l.find_first_not_of(' '), std::string::npos) << l;
            }
        }
    }
}

}  // namespace
