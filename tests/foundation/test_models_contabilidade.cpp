// The accountant send models against a real database: a seeded month's XML files and
// report lines, the pending notes, and the log of sends.
#include <fstream>
#include <sstream>

#include "foundation/KovrInterfaceModel.h"
#include "platform/Text.h"
#include "test_models_apoio.h"

using namespace foundation;

namespace {

namespace fs = std::filesystem;

// Reads a whole file in binary, so comparisons are byte for byte. A file that cannot be opened
// gives an empty string, and a missing XML thus fails as a mismatch.
std::string Le(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Fixture that writes notes straight into NFSE, without the note model, so that a test can set up
// any mix of state, key, XML and dates.
class Contabilidade : public apoio::BancoTeste {
  protected:
    // Inserts one note. An empty emission, key, customer, XML or event is stored as NULL, while
    // valor and desconto go into the statement as number literals. The NFS-e number is the DPS
    // number plus 100 with blanks around it: DPS 1 is stored as ' 101 ' and the report must show
    // 101.
    void Nota(int situacao, const std::string& emissao, const std::string& chave, const std::string& tomador,
              const std::string& valor, const std::string& desconto, const std::string& xml, const std::string& evento,
              int numeroDps, const char* producao = "NULL") {
        // The text is quoted as it stands, so the values passed in must not contain an apostrophe.
        auto texto = [](const std::string& v) { return v.empty() ? std::string("NULL") : "'" + v + "'"; };
        Executa(
            "INSERT INTO NFSE (SITUACAO, DATA_EMISSAO, CHAVE, TOMADOR_NOME, TOMADOR_DOC, CTRIB_NAC, MUNIC_PREST, "
            "UF_PREST, VALOR_SERVICO, DESCONTO_INCOND, XML, XML_EVENTO, NUMERO_NFSE, SERIE_DPS, NUMERO_DPS, "
            "DATA_CADASTRO, PRODUCAO) VALUES (" +
            std::to_string(situacao) + ", " + (emissao.empty() ? "NULL" : "TIMESTAMP '" + emissao + "'") + ", " +
            texto(chave) + ", " + texto(tomador) + ", '11222333000181', '010101', 'CURITIBA', 'PR', " + valor + ", " +
            desconto + ", " + texto(xml) + ", " + texto(evento) + ", ' " + std::to_string(numeroDps + 100) + " ', 1, " +
            std::to_string(numeroDps) + ", DATE '2026-03-02', " + producao + ")");
    }
};

}  // namespace

TEST_F(Contabilidade, ArquivosELinhasDoMes) {
    const std::string k1(50, 'A'), k2 = std::string(49, 'B') + "1";
    // The semicolon in the name is the report's column separator, so the report must write a comma
    // in its place.
    Nota(2, "2026-03-03 10:00:00", k1, "ALFA; BETA", "1000.10", "0.05", "<NFSe>1</NFSe>", "", 1);
    Nota(4, "2026-03-04 10:00:00", k2, "GAMA", "500", "0", "<NFSe>2</NFSe>", "<evento>2</evento>", 2);
    // This note has an XML but no key to name a file by: no file is written for it, and the report
    // marks it as having no stored XML.
    Nota(2, "2026-03-05 10:00:00", "", "DELTA", "0.03", "0.01", "<NFSe>3</NFSe>", "", 3);
    Nota(4, "2026-03-06 10:00:00", "", "EPSILON", "1", "0", "", "<evento>4</evento>", 4);
    Nota(4, "2026-03-07 10:00:00", "", "ZETA", "1", "0", "", "<evento>5</evento>", 5);
    // The first instant of April already belongs to the next month.
    Nota(2, "2026-04-01 00:00:00", std::string(50, 'C'), "OUTRO MES", "9", "0", "<x/>", "", 6);
    // A draft has no emission date, so it stays out of the package and comes back below among the
    // pending notes, by its creation date of 2 March.
    Nota(0, "", "", "RASCUNHO", "7", "0", "", "", 7);
    // Notes of restricted production (no fiscal value), authorised and cancelled in the same
    // month: neither in the package nor in its total. One marked production is.
    Nota(2, "2026-03-08 10:00:00", std::string(50, 'T'), "TESTE", "700", "0", "<NFSe>t</NFSe>", "", 8, "FALSE");
    Nota(4, "2026-03-09 10:00:00", std::string(50, 'U'), "TESTE", "800", "0", "<NFSe>u</NFSe>", "<evento>u</evento>", 9,
         "FALSE");
    Nota(2, "2026-03-10 10:00:00", "", "PRODUCAO", "0.02", "0", "", "", 10, "TRUE");

    fs::path saida = fs::path(KOVR_ARTIFACTS_DIR) / "models_contabilidade" / "2026-03";
    // Files left by an earlier run would spoil the count of directory entries at the end.
    fs::remove_all(saida);
    fs::create_directories(saida);
    // The junk line and the -1 prove that gravaArquivos() replaces the list and sets the counter
    // instead of adding to what the caller had.
    std::vector<std::string> linhas{"lixo"};
    int semXml = -1;
    int n =
        CriaNFSeContabilidadeModel()->gravaArquivos(saida.string(), &linhas, platform::EncodeDate(2026, 3, 15), semXml);
    // The result counts notes, not files: DPS 1 to 5 and 10. Four of them, 3, 4, 5 and 10, are
    // reported without a stored XML.
    EXPECT_EQ(n, 6);
    EXPECT_EQ(semXml, 4);
    // The total adds the authorised notes net of discount: 1000.10 - 0.05, 0.03 - 0.01 and 0.02
    // give 1000.09. Cancelled notes are listed but not added.
    const std::vector<std::string> esperadas = {
        "Numero NFS-e;Serie DPS;Numero DPS;Data;Tomador;CNPJ / CPF;Codigo do servico;Local da prestacao;UF;"
        "Valor do servico;Desconto;Status;Chave",
        "101;1;1;03/03/2026;ALFA, BETA;11.222.333/0001-81;010101;CURITIBA;PR;1000,10;0,05;AUTORIZADA;" + k1,
        "102;1;2;04/03/2026;GAMA;11.222.333/0001-81;010101;CURITIBA;PR;500,00;0,00;CANCELADA;" + k2,
        "103;1;3;05/03/2026;DELTA;11.222.333/0001-81;010101;CURITIBA;PR;0,03;0,01;AUTORIZADA - SEM XML GUARDADO;",
        "104;1;4;06/03/2026;EPSILON;11.222.333/0001-81;010101;CURITIBA;PR;1,00;0,00;CANCELADA - SEM XML GUARDADO;",
        "105;1;5;07/03/2026;ZETA;11.222.333/0001-81;010101;CURITIBA;PR;1,00;0,00;CANCELADA - SEM XML GUARDADO;",
        "110;1;10;10/03/2026;PRODUCAO;11.222.333/0001-81;010101;CURITIBA;PR;0,02;0,00;AUTORIZADA - SEM XML GUARDADO;",
        ";;;;;;;;;;;;",
        ";;;;;;;;Total autorizado;1000,09;;;",
    };
    EXPECT_EQ(linhas, esperadas);
    for (const auto& l : linhas) EXPECT_EQ(platform::Split(l, ';').size(), 13u) << l;

    // The report file is written by the test, not by the model, with a UTF-8 mark and CR LF line
    // ends. The temporary stream closes at the end of this statement, so the file is complete
    // before the folder is counted.
    std::ofstream(saida / "relatorio.csv", std::ios::binary) << "\xEF\xBB\xBF" << [&] {
        std::string t;
        for (const auto& l : linhas) t += l + "\r\n";
        return t;
    }();
    EXPECT_EQ(Le(saida / (k1 + "-nfse.xml")), "<NFSe>1</NFSe>");
    EXPECT_EQ(Le(saida / (k2 + "-nfse.xml")), "<NFSe>2</NFSe>");
    EXPECT_EQ(Le(saida / (k2 + "-nfse-cancelamento.xml")), "<evento>2</evento>");
    // Two cancelled notes without a key keep a file each.
    std::vector<std::string> cancelamentos;
    for (const auto& f : fs::directory_iterator(saida)) {
        std::string nome = f.path().filename().string();
        if (nome.find("cancelamento") != std::string::npos && nome.find(k2) == std::string::npos)
            cancelamentos.push_back(Le(f.path()));
    }
    // A directory is listed in no fixed order, so the contents are sorted before the comparison.
    std::sort(cancelamentos.begin(), cancelamentos.end());
    EXPECT_EQ(cancelamentos, (std::vector<std::string>{"<evento>4</evento>", "<evento>5</evento>"}));
    EXPECT_EQ(std::distance(fs::directory_iterator(saida), fs::directory_iterator()), 6);  // 5 XML + report

    TKovrTabela pendentes;
    // Any day stands for its month: the 31st here and the 15th above both mean March.
    CriaNFSeContabilidadeModel()->pendencias(pendentes, platform::EncodeDate(2026, 3, 31));
    ASSERT_EQ(pendentes.RecordCount(), 1u);  // the draft, dated by its creation
    EXPECT_EQ(pendentes.Valor(0, "NUMERO").AsInteger(), 7);
    EXPECT_EQ(pendentes.Valor(0, "STATUS").AsString(), "Rascunho");
}

// The month's package reads its own notes by the index of the emission, however many notes
// the other months hold: the rows the engine reads (in table order or through an index),
// counted by its monitoring tables (kept for the database while an attachment holds it
// open), stay far below the notes of the other months. The notes at the month's edges are the same as before.
TEST_F(Contabilidade, MesLidoPeloIndiceDaEmissao) {
    constexpr int kOutras = 20000;
    // 20,000 notes over the two years before the month, one statement run by the engine.
    std::string d = "(SELECT 0 N FROM RDB$DATABASE";
    // Builds a table of the digits 0 to 9, one SELECT per digit from the one-row RDB$DATABASE.
    for (int i = 1; i < 10; ++i) d += " UNION ALL SELECT " + std::to_string(i) + " FROM RDB$DATABASE";
    d += ")";
    // Five copies of the digit table, one per decimal place, give the numbers 0 to 99999, of which
    // the first 20,000 are kept. The integer division spreads them over days 0 to 729: the last
    // one, 19999 * 730 / 20000 = 729, falls on 26 February 2026, so none of them enters March.
    Executa(
        "INSERT INTO NFSE (SITUACAO, DATA_EMISSAO, TOMADOR_NOME, VALOR_SERVICO, DESCONTO_INCOND, NUMERO_DPS, "
        "SERIE_DPS, DATA_CADASTRO) SELECT 2, DATEADD(I * 730 / " +
        std::to_string(kOutras) + " DAY TO TIMESTAMP '2024-02-28 10:00:00'), 'OUTRO MES', 1, 0, I + 100, 1, "
        "DATE '2024-02-28' FROM (SELECT A.N + 10 * B.N + 100 * C.N + 1000 * E.N + 10000 * F.N AS I FROM " +
        d + " A, " + d + " B, " + d + " C, " + d + " E, " + d + " F) X WHERE I < " + std::to_string(kOutras));
    // The month's edges: its first and last instants in, the instants beside them out.
    Nota(2, "2026-02-28 23:59:59.999", std::string(50, 'A'), "FEVEREIRO", "1", "0", "<a/>", "", 1);
    Nota(2, "2026-03-01 00:00:00", std::string(50, 'B'), "PRIMEIRO", "1", "0", "<b/>", "", 2);
    Nota(4, "2026-03-15 12:00:00", std::string(50, 'C'), "MEIO", "1", "0", "<c/>", "<e/>", 3);
    Nota(2, "2026-03-31 23:59:59.999", std::string(50, 'D'), "ULTIMO", "1", "0", "<d/>", "", 4);
    Nota(2, "2026-04-01 00:00:00", std::string(50, 'E'), "ABRIL", "1", "0", "<e/>", "", 5);
    // Confirms that the bulk insert filled the table; with few notes the limit on rows read would
    // prove nothing.
    ASSERT_EQ(Valor("SELECT COUNT(*) FROM NFSE"), std::to_string(kOutras + 5));

    // The database's own figures count only while it is open: one attachment holds it.
    TKovrDB vigia;
    // Returns the rows read so far in the whole database, sequential and indexed reads added
    // together. The tests use the difference between two readings.
    auto lidasEmOrdem = [&] {
        vigia.OpenSQL(
            "SELECT R.MON$RECORD_SEQ_READS + R.MON$RECORD_IDX_READS FROM MON$DATABASE D JOIN MON$RECORD_STATS R "
            "ON R.MON$STAT_ID = D.MON$STAT_ID");
        const std::int64_t n = vigia.Query().Field(0).AsInt64();
        vigia.Query().Close();
        vigia.Conexao().Commit();  // the next reading takes a new picture
        return n;
    };
    const fs::path saida = pasta_ / "marco";
    fs::create_directories(saida);
    std::vector<std::string> linhas;
    int semXml = 0;
    const std::int64_t antes = lidasEmOrdem();
    const int n = CriaNFSeContabilidadeModel()->gravaArquivos(saida.string(), &linhas,
                                                              platform::EncodeDate(2026, 3, 20), semXml);
    const std::int64_t lidas = lidasEmOrdem() - antes;
    EXPECT_EQ(n, 3);
    // Six lines are the header, the three notes, the blank line and the total.
    ASSERT_EQ(linhas.size(), 6u);
    const char* const tomadores[] = {"PRIMEIRO", "MEIO", "ULTIMO"};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(platform::Split(linhas[i + 1], ';')[4], tomadores[i]) << linhas[i + 1];
    // Reading the whole table would cost more than 20,000 rows. The limit of half leaves room for
    // the other rows that the call and the counting read.
    EXPECT_LT(lidas, kOutras / 2) << "linhas lidas para separar o mês";
}

// A month without notes still gives the header, the blank line and a zero total, and writes no
// file. The list is optional: a null pointer asks for the files alone.
TEST_F(Contabilidade, MesSemNotas) {
    std::vector<std::string> linhas;
    int semXml = 0;
    fs::path vazia = pasta_ / "vazia";
    fs::create_directories(vazia);
    EXPECT_EQ(
        CriaNFSeContabilidadeModel()->gravaArquivos(vazia.string(), &linhas, platform::EncodeDate(2026, 1, 1), semXml),
        0);
    ASSERT_EQ(linhas.size(), 3u);
    EXPECT_EQ(linhas[2], ";;;;;;;;Total autorizado;0,00;;;");
    EXPECT_TRUE(fs::is_empty(vazia));
    EXPECT_EQ(
        CriaNFSeContabilidadeModel()->gravaArquivos(vazia.string(), nullptr, platform::EncodeDate(2026, 1, 1), semXml),
        0);
}

TEST_F(Contabilidade, RegistroDosEnvios) {
    auto m = CriaNFContabilidadeModel();
    TDateTime quando = 0;
    EXPECT_FALSE(m->ultimoEnvio(ModeloNFSe, platform::EncodeDate(2026, 2, 10), quando));
    // When no send is found, the out parameter keeps the 0 it came in with.
    EXPECT_EQ(quando, 0);
    ASSERT_TRUE(m->registra(ModeloNFSe, 3, platform::EncodeDate(2026, 2, 10), true, true, meEmail, "  conta@x.com  "));
    // The 300 characters are cut to the 255 checked below, so a long destination does not make the
    // log fail.
    ASSERT_TRUE(
        m->registra(ModeloNFSe, 0, platform::EncodeDate(2026, 2, 20), false, false, meArquivo, std::string(300, 'p')));
    // Fixed times replace those of the two inserts, so that which send is the later one does not
    // depend on the clock. QTD tells the rows apart, as the ids are not known here.
    Executa("UPDATE NF_CONTABILIDADE SET DATA_HORA = TIMESTAMP '2026-03-01 08:00:00' WHERE QTD = 3");
    Executa("UPDATE NF_CONTABILIDADE SET DATA_HORA = TIMESTAMP '2026-03-01 09:30:00' WHERE QTD = 0");
    EXPECT_TRUE(m->ultimoEnvio(ModeloNFSe, platform::EncodeDate(2026, 2, 1), quando));
    EXPECT_NEAR(quando, platform::EncodeDateTime(2026, 3, 1, 9, 30, 0), 1e-6);  // the later send
    // Both sends were made on 1 March but for February, so March has none: ultimoEnvio() goes by
    // the period, not by the time of sending.
    EXPECT_FALSE(m->ultimoEnvio(ModeloNFSe, platform::EncodeDate(2026, 3, 1), quando));
    EXPECT_EQ(Valor("SELECT CAST(PERIODO AS VARCHAR(10)) FROM NF_CONTABILIDADE WHERE QTD = 3"), "2026-02-01");
    EXPECT_EQ(Valor("SELECT CHAR_LENGTH(DESTINO) FROM NF_CONTABILIDADE WHERE QTD = 0"), "255");

    TKovrTabela t;
    // get() goes by the time of sending instead, and its last day counts whole: both sends of 1
    // March, for the February period, are listed, the newest first.
    m->get(t, platform::EncodeDate(2026, 3, 1), platform::EncodeDate(2026, 3, 1));
    ASSERT_EQ(t.RecordCount(), 2u);
    EXPECT_EQ(t.Valor(0, "QTD").AsInteger(), 0);
    EXPECT_EQ(t.Valor(0, "MEIO_DESCR").AsString(), "Arquivo");
    EXPECT_EQ(t.Valor(0, "ORIGEM").AsString(), "Manual");
    EXPECT_EQ(t.Valor(1, "DESTINO").AsString(), "conta@x.com");
    EXPECT_EQ(t.Valor(1, "MEIO_DESCR").AsString(), "E-mail");
    EXPECT_EQ(t.Valor(1, "ORIGEM").AsString(), "Automático");
    EXPECT_EQ(t.Valor(1, "MODELO_DESCR").AsString(), "NFS-e");

    // Id 0 is refused, but an id that matches no row still returns true, so true does not prove
    // that a row was removed.
    EXPECT_FALSE(m->excluir(0));
    EXPECT_TRUE(m->excluir(9999));
    EXPECT_TRUE(m->excluir(t.Valor(0, "ID").AsInteger()));
    EXPECT_EQ(Valor("SELECT COUNT(*) FROM NF_CONTABILIDADE"), "1");
}
