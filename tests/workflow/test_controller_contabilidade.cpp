// The monthly send of the XML files to the accountant, through a real SMTP server: the
// ZIP as it arrives (its entries by unzip, its report read by Python's csv module and
// compared byte for byte), the log row, a month with nothing to send that the automatic
// send does not repeat, pending notes listed fifteen at a time, the period and set-up
// refusals, and the attachment limit at exactly 26,214,400 bytes and one byte more.
#include <random>

#include "apoio_controller.h"
#include "platform/DateTime.h"
#include "platform/Text.h"
#include "tests/fakes/smtp.h"

namespace {

using namespace apoio_controller;
using S = TSituacaoNFSe;
using kovr_fakes::SmtpFake;
using platform::TDateTime;

const std::string kTitulo = "XMLs para a contabilidade";
const std::string kContador = "contador@example.com";

// One row of the send log as the tests compare it. PERIODO is the first day of the month as text.
// MEIO is 1 in the rows expected after an e-mail or an empty month, and 2 when the package was
// saved to a folder, in which case DESTINO holds that folder instead of the address.
struct Linha {
    std::string PERIODO;
    int QTD = 0;
    bool POSSUI = false;
    int MEIO = 0;
    std::string DESTINO;
    bool AUTOMATICO = false;
};

class ControleContabilidade : public Controle {
  protected:
    std::unique_ptr<SmtpFake> smtp_;

    void SetUp() override {
        Controle::SetUp();
        auto& c = *foundation::Config;
        c.SetSMTPHost("localhost");
        c.SetSMTPUsuario("emissor@kovrinex.com.br");
        c.SetSMTPSenha("s3nh@-de-app");
        c.SetContabilidadeID(1);
        // The spaces and capitals are deliberate: the tests expect the trimmed, lower-case address
        // in the dialogues, the message and the log.
        c.SetContabilidadeEmail(" Contador@Example.com ");
        smtp_ = std::make_unique<SmtpFake>(kPki, (pasta_ / "smtp").string(), SmtpFake::Modo::SSL,
                                           "emissor@kovrinex.com.br", "s3nh@-de-app");
        // The port is known once the fake server exists, so this setting has to come after its
        // creation.
        c.SetSMTPPorta(smtp_->Porta());
        c.SetSMTPSSL(true);
    }
    void TearDown() override {
        // The server is destroyed before the base fixture is torn down, because it was given a
        // folder under the inherited pasta_.
        smtp_.reset();
        Controle::TearDown();
    }

    std::int32_t Autorizada(const std::string& texto = "SUPORTE MENSAL") {
        const std::int32_t id = Rascunho(texto);
        // EXPECT is used instead of ASSERT because GoogleTest's fatal assertions need a function
        // that returns void, and this one returns the ID. A failed transmission is therefore
        // reported while the test goes on.
        EXPECT_TRUE(workflow::NovoNFSeController()->Transmitir(id));
        EXPECT_EQ(Situacao(id), foundation::Codigo(S::Autorizada));
        return id;
    }

    static std::vector<Linha> Registros() {
        foundation::TKovrDB db;
        // The order by ID gives the rows a fixed sequence, which comparing whole vectors needs.
        db.OpenSQL(
            "SELECT PERIODO, QTD, POSSUI, MEIO, DESTINO, AUTOMATICO FROM NF_CONTABILIDADE WHERE MODELO = 99 ORDER BY "
            "ID");
        std::vector<Linha> r;
        for (auto& q = db.Query(); !q.Eof(); q.Next())
            r.push_back({platform::FormatDateTime("dd/mm/yyyy", q.Field(0).AsDateTime()),
                         static_cast<int>(q.Field(1).AsInteger()), q.Field(2).AsBoolean(),
                         static_cast<int>(q.Field(3).AsInteger()), q.Field(4).AsString(), q.Field(5).AsBoolean()});
        return r;
    }

    // Writes the attachment of a saved message whose name ends in Sufixo to Destino.
    static void ExtraiAnexo(const fs::path& eml, const std::string& sufixo, const fs::path& destino) {
        // Python's own e-mail parser decodes the attachment, so the check does not lean on the
        // program's MIME code. It takes the first part whose name ends in the suffix; when there
        // is none, the index fails, Python exits with an error and the assertion below reports its
        // output.
        const auto r = Rodar("python3", {"-c",
                                         "import email,email.policy,sys\n"
                                         "m=email.message_from_binary_file(open(sys.argv[1],'rb'),"
                                         "policy=email.policy.default)\n"
                                         "p=[x for x in m.walk() if x.get_filename() and "
                                         "x.get_filename().endswith(sys.argv[2])][0]\n"
                                         "open(sys.argv[3],'wb').write(p.get_payload(decode=True))\n",
                                         eml.string(), sufixo, destino.string()});
        // A fatal failure leaves just this helper: the calling test continues and would then fail
        // on the missing file.
        ASSERT_EQ(r.codigoSaida, 0) << r.saida;
    }

    static void DefineHoje(platform::FixedClock& relogio, int ano, int mes, int dia) {
        relogio.Set(platform::EncodeDateTime(ano, mes, dia, 9, 0, 0));
    }
};

// EXPECT_EQ on vectors of Linha needs this operator. A field added to the struct must be added
// here too, or differences in it would go unnoticed.
bool operator==(const Linha& a, const Linha& b) {
    return a.PERIODO == b.PERIODO && a.QTD == b.QTD && a.POSSUI == b.POSSUI && a.MEIO == b.MEIO &&
           a.DESTINO == b.DESTINO && a.AUTOMATICO == b.AUTOMATICO;
}
// GoogleTest prints the rows through this operator when a comparison fails.
std::ostream& operator<<(std::ostream& o, const Linha& l) {
    return o << "{" << l.PERIODO << " " << l.QTD << " " << l.POSSUI << " " << l.MEIO << " " << l.DESTINO << " "
             << l.AUTOMATICO << "}";
}

TEST_F(ControleContabilidade, MesComNotasChegaComoUmZipComORelatorio) {
    const std::int32_t a = Autorizada("NOTA A"), b = Autorizada("NOTA B"), c = Autorizada("NOTA C");
    // The cancellation asks for three answers, taken in this order, the last being the reason as
    // text.
    roteiro_->Respostas = {"S", "1", "ERRO NA EMISSAO DA NOTA"};
    ASSERT_TRUE(workflow::NovoNFSeController()->Cancelar(b));
    {
        // A taker's name holding ";" and a discount on one note.
        foundation::TKovrDB db;
        // This is written straight to the table after authorisation. The semicolon is also the
        // report's separator, so the name must come out as "ACME, FILHOS" to keep the columns in
        // place.
        db.ExecuteSQL(
            "UPDATE NFSE SET TOMADOR_NOME = 'ACME; FILHOS', TOMADOR_DOC = '39847728000199', "
            "DESCONTO_INCOND = 10.5 WHERE ID = " +
                std::to_string(c),
            true);
    }
    roteiro_->Limpa();
    roteiro_->Respostas = {"S"};
    const auto dez = platform::EncodeDate(2026, 12, 1), fim = platform::EncodeDate(2026, 12, 31);
    ASSERT_TRUE(workflow::NovoNFSeController()->EnviarContabilidadeManual(dez, fim));
    ConfereDialogos({{"Confirmação:", kTitulo,
                      "Enviar os XMLs de NFS-e de 12/2026 para a contabilidade?\r\nPara: contador@example.com\r\n\r\n"
                      "Vai um .zip com os XMLs do mês e um relatório do período."},
                     {"Informativo:", "Sucesso!", "XMLs de 12/2026 (3 nota(s)) enviados para contador@example.com."}},
                    0);
    EXPECT_EQ(roteiro_->Carregando, (std::vector<std::string>{"Enviando os XMLs para a contabilidade..."}));
    // The count is 3 although one note was cancelled: a cancelled note still belongs to the
    // month's package.
    EXPECT_EQ(Registros(), (std::vector<Linha>{{"01/12/2026", 3, true, 1, kContador, false}}));

    const auto m = smtp_->Mensagens();
    ASSERT_EQ(m.size(), 1u);
    const fs::path artefatos = PastaArtefatos();
    const fs::path eml = artefatos / "contabilidade-202612.eml", zip = artefatos / "Xml_NFSe_202612.zip";
    // The raw message is kept as an artefact and is also the input from which ExtraiAnexo takes
    // the ZIP.
    Gravar(eml, m[0].bruta);
    EXPECT_EQ(m[0].para, (std::vector<std::string>{kContador, "contato@kovrinex.com.br"}));
    EXPECT_EQ(m[0].subject, "XMLs NFS-e 12/2026 - EMPRESA TESTE LTDA");
    // Carriage returns are dropped so that the comparison looks at the text and not at the line
    // endings used in transport.
    EXPECT_EQ(platform::ReplaceAll(m[0].corpo, "\r", ""),
              "Segue em anexo o arquivo com os XMLs de NFS-e de 12/2026.\n\nEmpresa: EMPRESA TESTE LTDA - "
              "11.905.971/0001-05\nNotas no período: 3\n\nVai junto um relatório .csv com as notas do período.\n\n"
              "Esse email foi gerado pelo sistema, favor não responder ou enviar algo por ele.\n");
    ASSERT_EQ(m[0].anexos.size(), 1u);
    EXPECT_EQ(m[0].anexos[0].nome, "Xml_NFSe_202612.zip");
    ExtraiAnexo(eml, ".zip", zip);

    // The entries: every XML of the month and the report, without folders.
    const auto lista = Rodar("unzip", {"-Z1", zip.string()});
    ASSERT_EQ(lista.codigoSaida, 0) << lista.saida;
    // A set is used because the order of the entries inside the ZIP does not matter.
    std::set<std::string> entradas;
    std::stringstream ls(lista.saida);
    for (std::string l; std::getline(ls, l);) entradas.insert(l);
    std::set<std::string> esperadas{"Relatorio_NFSe_202612.csv"};
    for (auto id : {a, b, c}) esperadas.insert(Nota(id)->GetChave() + "-nfse.xml");
    // The cancelled note contributes two files, its own XML and the cancellation's. With three
    // notes and the report that makes five entries.
    esperadas.insert(Nota(b)->GetChave() + "-nfse-cancelamento.xml");
    EXPECT_EQ(entradas, esperadas);
    const auto xml = Rodar("unzip", {"-p", zip.string(), Nota(a)->GetChave() + "-nfse.xml"});
    // The entry must equal the stored XML exactly, since any change to its bytes would break a
    // signed document.
    EXPECT_EQ(xml.saida, foundation::CriaNFSeModel()->xmlNota(a));

    // The report, byte for byte.
    const auto csv = Rodar("unzip", {"-p", zip.string(), "Relatorio_NFSe_202612.csv"});
    // The report starts with the UTF-8 byte order mark, has 13 columns separated by semicolons and
    // ends its lines with CR LF.
    std::string esperado =
        "\xEF\xBB\xBFNumero NFS-e;Serie DPS;Numero DPS;Data;Tomador;CNPJ / CPF;Codigo do servico;Local da "
        "prestacao;UF;Valor do servico;Desconto;Status;Chave\r\n";
    for (auto id : {a, b, c}) {
        auto n = Nota(id);
        esperado +=
            n->GetNumeroNFSe() + ";" + std::to_string(n->GetSerieDPS()) + ";" + std::to_string(n->GetNumeroDPS()) +
            ";" + platform::FormatDateTime("dd/mm/yyyy", n->GetDataEmissao()) + ";" +
            (id == c ? "ACME, FILHOS;39.847.728/0001-99" : ";") + ";010101;RIO DE JANEIRO;RJ;1500,00;" +
            (id == c ? "10,50" : "0,00") + ";" + (id == b ? "CANCELADA" : "AUTORIZADA") + ";" + n->GetChave() + "\r\n";
    }
    // The total leaves out the cancelled note and takes off the discount: 1500,00 for a plus
    // 1500,00 - 10,50 for c gives 2989,50. The empty line and the total line keep all 13 columns,
    // with the label in the ninth and the value in the tenth.
    esperado += ";;;;;;;;;;;;\r\n;;;;;;;;Total autorizado;2989,50;;;\r\n";
    EXPECT_EQ(csv.saida, esperado);
    // Python reads it as the accountant's spreadsheet would.
    const fs::path arquivoCsv = pasta_ / "relatorio.csv";
    Gravar(arquivoCsv, csv.saida);
    // The six rows are the header, three notes, the empty line and the total. Index 3 is note c,
    // whose name must still be one field, and index 2 is the cancelled note b.
    const auto py = Rodar("python3", {"-c",
                                      "import csv,sys\n"
                                      "r=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig',newline=''),"
                                      "delimiter=';'))\n"
                                      "print(len(r), len(r[0]), r[0][0], r[3][4], r[2][11], r[4]==['']*13, r[5][8], "
                                      "r[5][9], len(r[5]))\n",
                                      arquivoCsv.string()});
    EXPECT_EQ(py.saida, "6 13 Numero NFS-e ACME, FILHOS CANCELADA True Total autorizado 2989,50 13\n") << py.saida;

    // Sent already: asked before a repeat; declining sends nothing.
    roteiro_->Limpa();
    roteiro_->Respostas = {"N"};
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarContabilidadeManual(dez, fim));
    ASSERT_EQ(roteiro_->Dialogos.size(), 1u);
    // The {*} stands for the moment of the first send, which the test does not fix in its text.
    EXPECT_TRUE(TextoConfere("Os XMLs de NFS-e de 12/2026 JÁ foram enviados em {*}.\r\n\r\nMandar de novo?",
                             roteiro_->Dialogos[0].Texto))
        << roteiro_->Dialogos[0].Texto;
    roteiro_->Dialogos.clear();
    EXPECT_EQ(smtp_->Mensagens().size(), 1u);
}

TEST_F(ControleContabilidade, MesVazioRegistraZeroEOAutomaticoNaoRepete) {
    // Today is 15/12/2026: the automatic send looks at November, which has nothing.
    auto c = workflow::NovoNFSeController();
    c->EnviarContabilidadeAutomatico();
    ConfereDialogos({{"Informativo:", "Sucesso!", "Não há NFS-e autorizada em 11/2026: nada a enviar."}}, 0);
    // An empty month is logged too, with a count of zero, POSSUI false and the automatic flag set.
    // The second call below must then show nothing and add no row.
    EXPECT_EQ(Registros(), (std::vector<Linha>{{"01/11/2026", 0, false, 1, kContador, true}}));
    workflow::NovoNFSeController()->EnviarContabilidadeAutomatico();
    ConfereDialogos({}, 0);
    EXPECT_EQ(Registros().size(), 1u);
    EXPECT_TRUE(smtp_->Mensagens().empty());

    // Without an accountant, SMTP or production the automatic send stays silent.
    DefineHoje(*relogio_, 2027, 3, 2);
    struct Caso {
        std::string nome;
        // ajusta spoils a single setting and desfaz puts it back. The configuration is shared, so
        // without the second step one case would hide the next.
        std::function<void()> ajusta, desfaz;
    };
    auto& cfg = *foundation::Config;
    const std::vector<Caso> casos = {
        {"sem contabilidade", [&] { cfg.SetContabilidadeID(5); }, [&] { cfg.SetContabilidadeID(1); }},
        {"sem e-mail", [&] { cfg.SetContabilidadeEmail(" "); }, [&] { cfg.SetContabilidadeEmail(kContador); }},
        {"sem SMTP", [&] { cfg.SetSMTPHost(""); }, [&] { cfg.SetSMTPHost("localhost"); }},
        {"sem usuário", [&] { cfg.SetSMTPUsuario(""); }, [&] { cfg.SetSMTPUsuario("emissor@kovrinex.com.br"); }},
        {"homologação", [&] { cfg.SetNFAmbienteProducao(false); }, [&] { cfg.SetNFAmbienteProducao(true); }},
    };
    for (const auto& k : casos) {
        SCOPED_TRACE(k.nome);
        k.ajusta();
        workflow::NovoNFSeController()->EnviarContabilidadeAutomatico();
        ConfereDialogos({}, 0);
        k.desfaz();
    }
    EXPECT_EQ(Registros().size(), 1u);

    // The manual send's refusals.
    const std::string mes = "O envio para a contabilidade é sempre de UM MÊS INTEIRO.\r\n\r\n";
    struct Periodo {
        TDateTime inicio, fim;
        std::string texto;
    };
    // One period starts on the second day and the other covers two months. In both, the suggested
    // month is that of the start date, hence 01/11/2026 to 30/11/2026 each time.
    const std::vector<Periodo> periodos = {
        {platform::EncodeDate(2026, 11, 2), platform::EncodeDate(2026, 11, 30),
         mes + "Ajuste o período para 01/11/2026 a 30/11/2026 (ou para o mês que quiser mandar) e tente de novo."},
        {platform::EncodeDate(2026, 11, 1), platform::EncodeDate(2026, 12, 31),
         mes + "Ajuste o período para 01/11/2026 a 30/11/2026 (ou para o mês que quiser mandar) e tente de novo."},
    };
    for (const auto& p : periodos) {
        EXPECT_FALSE(workflow::NovoNFSeController()->EnviarContabilidadeManual(p.inicio, p.fim));
        ConfereDialogos({{"Aviso:", kTitulo, p.texto}}, 0);
    }
    cfg.SetNFAmbienteProducao(false);
    // The period is a valid whole month, so the refusal can come only from the test environment.
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarContabilidadeManual(platform::EncodeDate(2026, 11, 1),
                                                                           platform::EncodeDate(2026, 11, 30)));
    ConfereDialogos({{"Aviso:", kTitulo,
                      "O sistema está em ambiente de HOMOLOGAÇÃO (teste).\r\n\r\nXMLs de homologação não têm valor "
                      "fiscal e não são enviados para a contabilidade."}},
                    0);
    // Production is restored first so that the next refusal is about the office and not about the
    // environment.
    cfg.SetNFAmbienteProducao(true);
    // No office chosen while no list of offices was ever received: the list is what is missing.
    cfg.SetContabilidadeID(5);
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarContabilidadeManual(platform::EncodeDate(2026, 11, 1),
                                                                           platform::EncodeDate(2026, 11, 30)));
    ConfereDialogos({{"Aviso:", kTitulo,
                      "A lista de contabilidades não pôde ser atualizada: o servidor da Kovrinex não respondeu, e "
                      "nenhuma lista foi recebida antes.\r\n\r\nCom a internet de volta, use \"Atualizar Dados\" na "
                      "aba Dados da Configuração e escolha o escritório na aba Fiscal."}},
                    0);
}

TEST_F(ControleContabilidade, PendenciasBloqueiamOEnvio) {
    // Sixteen drafts are one more than the fifteen listed, which brings out the closing line "...
    // e mais 1". They were not transmitted, so each is shown with DPS 0.
    for (int i = 0; i < 16; ++i) Rascunho();
    // No answers are prepared because the refusal has to come before the confirmation question.
    EXPECT_FALSE(workflow::NovoNFSeController()->EnviarContabilidadeManual(platform::EncodeDate(2026, 12, 1),
                                                                           platform::EncodeDate(2026, 12, 31)));
    std::string lista;
    for (int i = 0; i < 15; ++i) lista += "\r\n   Rascunho - 15/12/2026 - DPS 0";
    ConfereDialogos({{"Aviso:", kTitulo,
                      "Existem 16 NFS-e pendente(s) em 12/2026, e o pacote não pode sair pela metade:" + lista +
                          "\r\n   ... e mais 1.\r\n\r\nTransmita, exclua ou consulte cada uma delas e mande depois."}},
                    0);
    // In January the automatic send finds December pending, warns and logs nothing.
    DefineHoje(*relogio_, 2027, 1, 4);
    workflow::NovoNFSeController()->EnviarContabilidadeAutomatico();
    ConfereDialogos({{"Aviso:", kTitulo,
                      "Os XMLs de NFS-e de 12/2026 ainda NÃO foram enviados para a contabilidade:\r\nhá 16 NFS-e "
                      "pendente(s) no período."}},
                    0);
    // Unlike an empty month, a blocked one leaves no log row, so it is not marked as handled.
    EXPECT_TRUE(Registros().empty());
    EXPECT_TRUE(smtp_->Mensagens().empty());
}

TEST_F(ControleContabilidade, LimiteDoAnexoEm26214400Bytes) {
    const std::int32_t id = Autorizada();
    // The note's stored XML grows with printable characters until the package has the size
    // wanted. The package's other entry (the report) does not change with the XML, so the
    // size is searched on a copy of the package's files and checked on the real one.
    const std::string base = foundation::CriaNFSeModel()->xmlNota(id);
    std::string fluxo;
    // A fixed seed gives the same characters on every run. The values go from 0x21 to 0x7E, 94
    // symbols carrying about 6.55 bits each, so deflate can shrink them to roughly 82 percent. A
    // stream 1.3 times the limit therefore still compresses to about 1.07 times the limit, which
    // leaves room above the target.
    auto geraFluxo = [&](unsigned semente) {
        std::mt19937 gerador(semente);
        fluxo.clear();
        for (std::uintmax_t i = 0; i < workflow::LimitePacoteContabilidade * 13 / 10; ++i)
            fluxo += static_cast<char>(0x21 + gerador() % 94);
    };
    workflow::TPastaTemporaria medida("medida_");
    workflow::TPacoteContabilidade modelo;
    // This first build supplies the report and the ZIP's path, which the size search then uses
    // again without going through the database at each step.
    ASSERT_TRUE(workflow::MontaPacoteContabilidade(medida.Pasta(), platform::EncodeDate(2026, 12, 1), modelo));
    const std::string xml = medida.Pasta() + Nota(id)->GetChave() + "-nfse.xml";
    const std::vector<std::string> arquivos{xml, modelo.Relatorio};
    // Each call rewrites the XML with the first n characters of the stream, compresses both files
    // again and returns the real size on disk, so the search measures instead of estimating.
    auto tamanho = [&](std::size_t n) {
        Gravar(xml, base + fluxo.substr(0, n));
        EXPECT_TRUE(foundation::Compacta(&arquivos, modelo.Arquivo, nullptr));
        return fs::file_size(modelo.Arquivo);
    };
    // The assertions inside leave only the lambda when they fail, not the test that calls it.
    auto ajusta = [&](std::uintmax_t alvo) {
        // A bracket narrowed by false position ends on the exact size, unless deflate's bit
        // packing makes one character add two bytes right there (it depends on the note's own
        // XML, which changes with the day): then another random stream is tried.
        std::size_t n = 0;
        bool achou = false;
        for (unsigned semente = 17; !achou && semente < 17 + 8; ++semente) {
            geraFluxo(semente);
            // For the limit plus one byte, hi is 34,078,721, one more than the stream's length;
            // substr then just stops at the end.
            std::size_t lo = 0, hi = static_cast<std::size_t>(alvo * 13 / 10);
            std::uintmax_t flo = tamanho(lo), fhi = tamanho(hi);
            // The target must lie strictly between the two sizes. This keeps the divisor below
            // above zero and the estimated position within the bracket.
            ASSERT_LT(flo, alvo);
            ASSERT_GT(fhi, alvo);
            for (int passo = 0; passo < 60 && hi - lo > 1; ++passo) {
                // The size is taken to grow in a straight line between the ends. With lo 0 giving
                // 2,000 bytes, hi 13,000 giving 12,000 and a target of 10,000, the next try is
                // 13,000 * 8,000 / 10,000 = 10,400 characters.
                n = lo + static_cast<std::size_t>(static_cast<double>(hi - lo) * static_cast<double>(alvo - flo) /
                                                  static_cast<double>(fhi - flo));
                // Staying strictly inside the bracket makes it shrink on every pass, even when the
                // estimate falls on an end. The loop condition hi - lo > 1 ensures that lo + 1
                // does not exceed hi - 1, as std::clamp requires.
                n = std::clamp(n, lo + 1, hi - 1);
                const auto f = tamanho(n);
                if (f == alvo) {
                    achou = true;
                    break;
                }
                // Replacing the end on the same side of the target keeps flo below it and fhi
                // above it for the next estimate.
                if (f < alvo) {
                    lo = n;
                    flo = f;
                } else {
                    hi = n;
                    fhi = f;
                }
            }
        }
        ASSERT_TRUE(achou) << "nenhum tamanho dá " << alvo;
        ASSERT_EQ(tamanho(n), alvo);
        foundation::TKovrDB db;
        auto& q = db.Query();
        q.SetSQL("UPDATE NFSE SET XML = :XML WHERE ID = :ID");
        // The stored XML becomes the very text just measured. It goes in as a blob parameter
        // because it is tens of megabytes long.
        q.ParamByName("XML").SetBlob(base + fluxo.substr(0, n));
        q.ParamByName("ID").SetInteger(id);
        q.ExecSQL();
        db.Conexao().Commit();
        // The package is now built from the stored note in a fresh folder, which proves that the
        // size found on the copy holds for the real path as well.
        workflow::TPastaTemporaria t("confere_");
        workflow::TPacoteContabilidade p;
        ASSERT_TRUE(workflow::MontaPacoteContabilidade(t.Pasta(), platform::EncodeDate(2026, 12, 1), p));
        ASSERT_EQ(p.Tamanho, alvo);
    };

    // Exactly the limit: e-mailed.
    ajusta(workflow::LimitePacoteContabilidade);
    const auto dez = platform::EncodeDate(2026, 12, 1), fim = platform::EncodeDate(2026, 12, 31);
    roteiro_->Limpa();
    roteiro_->Respostas = {"S"};
    EXPECT_TRUE(workflow::NovoNFSeController()->EnviarContabilidadeManual(dez, fim));
    ConfereDialogos({{"Confirmação:", kTitulo, "{*}"},
                     {"Informativo:", "Sucesso!", "XMLs de 12/2026 (1 nota(s)) enviados para contador@example.com."}},
                    0);
    // This one is fatal because the next line reads the first message.
    ASSERT_EQ(smtp_->Mensagens().size(), 1u);
    Gravar(PastaArtefatos() / "contabilidade-limite-25mb.eml", smtp_->Mensagens()[0].bruta);

    // One byte more: the automatic send only warns; the manual one offers to save it.
    ajusta(workflow::LimitePacoteContabilidade + 1);
    {
        // The send above logged December. Without removing that row the month would count as sent,
        // and the manual send would ask about a repeat instead of its usual question.
        foundation::TKovrDB db;
        db.ExecuteSQL("DELETE FROM NF_CONTABILIDADE", true);
    }
    // Both figures read 25 MB because 26,214,400 / 1,048,576 is exactly 25 and one more byte
    // disappears in the rounding.
    const std::string excesso = "O pacote de 12/2026 ficou com 25 MB e o limite de anexo é de 25 MB.";
    DefineHoje(*relogio_, 2027, 1, 4);
    workflow::NovoNFSeController()->EnviarContabilidadeAutomatico();
    ConfereDialogos({{"Aviso:", kTitulo, excesso}}, 0);
    // The warning leaves no log row, so the manual send that follows starts from an unsent month.
    EXPECT_TRUE(Registros().empty());

    const fs::path destino = pasta_ / "pacotes";
    fs::create_directories(destino);
    // The answers confirm the send, accept saving the file and name the folder, in the order of
    // the dialogues checked below.
    roteiro_->Respostas = {"S", "S", destino.string()};
    EXPECT_TRUE(workflow::NovoNFSeController()->EnviarContabilidadeManual(dez, fim));
    ConfereDialogos(
        {{"Confirmação:", kTitulo, "{*}"},
         {"Confirmação:", kTitulo, excesso + "\r\n\r\nQuer SALVAR o arquivo numa pasta, para mandar por outro meio?"},
         {"Pasta", "Escolha a pasta para salvar o pacote", ""},
         {"Informativo:", "Sucesso!", "Pacote de 12/2026 salvo em " + destino.string() + " (1 nota(s))."}},
        0);
    EXPECT_EQ(fs::file_size(destino / "Xml_NFSe_202612.zip"), workflow::LimitePacoteContabilidade + 1);
    // Saving counts as a delivery: the month is logged with the folder as its destination and the
    // automatic flag off.
    EXPECT_EQ(Registros(), (std::vector<Linha>{{"01/12/2026", 1, true, 2, destino.string(), false}}));
    // The one message is still that of the package at the limit; the larger one was not mailed.
    EXPECT_EQ(smtp_->Mensagens().size(), 1u);
}

}  // namespace
