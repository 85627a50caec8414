// The band-report layer: page headers on every page, memos that grow and push what follows,
// bands moved whole or split between lines onto the next page, page numbers of chained
// reports, skipped bands, real text in an embedded font, the PDF information and the QR
// symbol's limits.
#include "apoio_danfse.h"

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QFile>

#include <algorithm>
#include <iterator>
#include <sstream>

#include "danfse/FscQRCode.h"
#include "danfse/FscRLReport.h"

namespace {

using namespace danfse;
using namespace danfse_teste;

// Returns pointers into p.Operacoes, so the results hold only while the page lives and its
// operations are not changed. The match is a case-sensitive substring, so callers choose text that
// no other label on the page contains. An empty result is valid, and callers that index [0] rely
// on the text being there.
std::vector<const TRLOperacao*> Textos(const TRLPagina& p, const QString& parte) {
    std::vector<const TRLOperacao*> r;
    for (const auto& op : p.Operacoes)
        if (op.tipo == TRLOperacao::Tipo::Texto && op.Texto.contains(parte)) r.push_back(&op);
    return r;
}

QString Linhas(int n, const QString& prefixo) {
    QStringList l;
    for (int i = 1; i <= n; ++i) l << prefixo + QString::number(i).rightJustified(3, '0');
    return l.join("\r\n");
}

// A header, a title band holding a memo of `linhas` lines, and a summary band.
void Montar(TRLReport& r, int linhas, const QString& prefixo = "Linha ") {
    // The band names "cab" and "corpo", and the memo's "memo", are lookup keys: later tests fetch
    // them through Localizar and Texto to add a label or replace the text.
    auto& h = r.AdicionarBanda(TRLTipoBanda::btCabecalho, "cab", 40);
    h.Bordas = {true, true, true, true};
    h.Label("titulo", 4, 4, 300, 14, "CABEÇALHO DO RELATÓRIO", {12, true});
    auto& t = r.AdicionarBanda(TRLTipoBanda::btTitulo, "corpo", 30);
    t.Bordas = {false, true, true, true};
    t.Label("legenda", 4, 2, 200, 11, "Descrição", {9, true});
    auto& m = t.MemoTexto("memo", 4, 14, 700, 12);
    m.Caption = Linhas(linhas, prefixo);
    auto& s = r.AdicionarBanda(TRLTipoBanda::btSumario, "fim", 20);
    s.Label("fim", 4, 4, 200, 12, "FIM DO RELATÓRIO");
}

TEST(BandasRelatorio, MemoMaiorQueAPaginaSeDivideEntreLinhasComCabecalhoEmCadaPagina) {
    TRLReport r;
    Montar(r, 220);
    const auto paginas = r.Preparar();
    ASSERT_GE(paginas.size(), 3u);
    // The lowest y a drawing may reach, in pixels: page height less the bottom margin converted
    // from millimetres. Each operation is held to it with half a pixel of tolerance.
    const double base = r.AlturaPagina - MilimetrosParaPixels(r.MargemInferior);
    std::vector<QString> vistas;
    for (const auto& p : paginas) {
        EXPECT_EQ(Textos(p, "CABEÇALHO DO RELATÓRIO").size(), 1u);
        for (const auto& op : p.Operacoes) {
            EXPECT_LE(op.Area.bottom(), base + 0.5) << op.Texto.toStdString();
            // Pages and operations are walked in order, so vistas records the memo's lines as they
            // were laid out across page breaks. The prefix leaves out the header, legend and
            // summary texts.
            if (op.Texto.startsWith("Linha ")) vistas.push_back(op.Texto);
        }
    }
    // Every line once, in order: nothing cut off, nothing repeated.
    ASSERT_EQ(vistas.size(), 220u);
    for (int i = 0; i < 220; ++i) EXPECT_EQ(vistas[i], "Linha " + QString::number(i + 1).rightJustified(3, '0'));
    EXPECT_EQ(Textos(paginas.back(), "FIM DO RELATÓRIO").size(), 1u);
    // Total is known only once all pages are laid out, so the first page having it shows that it
    // was filled in afterwards.
    EXPECT_EQ(paginas.front().Total, static_cast<int>(paginas.size()));
}

TEST(BandasRelatorio, MemoQueCresceEmpurraOQueVemAbaixoEABandaSeguinte) {
    TRLReport r;
    auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "b", 50);
    // Five lines cannot fit in a 12 pixel memo, so it has to grow past its design bottom of 10 +
    // 12 = 22. Both labels at y = 30 start below that and must move down.
    b.MemoTexto("memo", 4, 10, 300, 12).Caption = "um\ndois\ntrês\nquatro\ncinco";
    b.Label("abaixo", 4, 30, 200, 12, "ABAIXO");
    b.Label("ao lado", 400, 30, 200, 12, "AO LADO");  // beside the memo's column, but below its design bottom
    b.Label("acima", 400, 4, 200, 12, "ACIMA");
    auto& s = r.AdicionarBanda(TRLTipoBanda::btSumario, "s", 20);
    s.Label("seguinte", 4, 2, 200, 12, "SEGUINTE");
    const auto paginas = r.Preparar();
    ASSERT_EQ(paginas.size(), 1u);
    const auto& p = paginas[0];
    // The bottom of the last line drawn stands for the grown memo's real end, since the pages hold
    // only operations and not the controls they came from.
    const double fimMemo = Textos(p, "cinco")[0]->Area.bottom();
    EXPECT_GE(Textos(p, "ABAIXO")[0]->Area.top(), fimMemo - 0.01);
    EXPECT_GE(Textos(p, "AO LADO")[0]->Area.top(), fimMemo - 0.01);
    const double topo = MilimetrosParaPixels(r.MargemSuperior);
    // This label sits at y = 4, above the memo's top of 10, so growth must leave it alone. With no
    // header band, the title band starts right at the top margin.
    EXPECT_NEAR(Textos(p, "ACIMA")[0]->Area.top(), topo + 4, 0.01);
    EXPECT_GE(Textos(p, "SEGUINTE")[0]->Area.top(), Textos(p, "ABAIXO")[0]->Area.bottom());
}

TEST(BandasRelatorio, BandaQueNaoCabeVaiInteiraParaAProximaPagina) {
    TRLReport r;
    r.AdicionarBanda(TRLTipoBanda::btCabecalho, "cab", 40).Label("c", 4, 4, 100, 12, "CAB");
    for (int i = 0; i < 12; ++i) {
        auto& b = r.AdicionarBanda(TRLTipoBanda::btSumario, QString("b%1").arg(i), 100);
        // The two labels mark the band's ends, at 2 and at 86 to 98 of its 100 pixels, so a split
        // band would put them on different pages. The space after the number stops "BANDA 1 TOPO"
        // from matching band 11.
        b.Label("topo", 4, 2, 200, 12, QString("BANDA %1 TOPO").arg(i));
        b.Label("base", 4, 86, 200, 12, QString("BANDA %1 BASE").arg(i));
    }
    const auto paginas = r.Preparar();
    ASSERT_EQ(paginas.size(), 2u);
    for (int i = 0; i < 12; ++i) {
        int topo = -1, base = -1;
        for (int k = 0; k < 2; ++k) {
            if (!Textos(paginas[k], QString("BANDA %1 TOPO").arg(i)).empty()) topo = k;
            if (!Textos(paginas[k], QString("BANDA %1 BASE").arg(i)).empty()) base = k;
        }
        EXPECT_EQ(topo, base) << "banda " << i << " dividida";
    }
    // The header is repeated on the page that the overflow opened.
    EXPECT_EQ(Textos(paginas[1], "CAB").size(), 1u);
}

TEST(BandasRelatorio, NumerosDePaginaDeRelatoriosEncadeados) {
    struct Caso {
        bool reiniciar;
        std::vector<std::pair<int, int>> esperado;
    };
    // Report a fills two pages and b one. When numbering restarts, each report counts alone: 1/2,
    // 2/2, then 1/1. Otherwise the chain counts as one document: 1/3, 2/3, 3/3.
    for (const Caso& c : {Caso{true, {{1, 2}, {2, 2}, {1, 1}}}, Caso{false, {{1, 3}, {2, 3}, {3, 3}}}}) {
        TRLReport a, b;
        Montar(a, 120);
        Montar(b, 3);
        for (TRLReport* r : {&a, &b}) {
            // The caption acts as a prefix: the page number and total are added after it, giving
            // for example "Página: 3/3".
            auto& pag = r->Localizar("cab")->Label("pag", 600, 4, 140, 12, "Página: ");
            pag.Info = TRLInfo::itPaginaDeTotal;
            r->ReiniciarNumeroPagina = c.reiniciar;
        }
        // Only a is prepared, and its result includes the pages of b. The link is a plain pointer,
        // so b has to stay alive through the call.
        a.ProximoRelatorio = &b;
        const auto paginas = a.Preparar();
        ASSERT_EQ(paginas.size(), c.esperado.size());
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            EXPECT_EQ(paginas[i].Numero, c.esperado[i].first);
            EXPECT_EQ(paginas[i].Total, c.esperado[i].second);
        }
        // The numbers reach the PDF's text.
        QBuffer buf;
        buf.open(QIODevice::WriteOnly);
        // Writes the pages already prepared, with no second layout, so the PDF carries the same
        // numbers checked above.
        TRLReport::SalvarPDF(paginas, a.Info, buf);
        PastaTemp tmp;
        const fs::path pdf = tmp.caminho / "encadeado.pdf";
        GravarArquivo(pdf, buf.data().toStdString());
        // The last entry is the third page in both cases, the one where restarting changes the
        // printed text: 1/1 against 3/3.
        const auto& [n, t] = c.esperado.back();
        EXPECT_TRUE(Contem(TextoPDF(pdf, 3), "Página: " + std::to_string(n) + "/" + std::to_string(t)));
    }
}

TEST(BandasRelatorio, RotuloLargoDemaisEncolheECabeNaSuaArea) {
    TRLReport r;
    auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "b", 30);
    // Ends in three plain dots, which differ from the single ellipsis character U+2026 that marks
    // a cut text. The whole string can therefore be compared to show that nothing was cut.
    const QString largo = QString(65, 'W') + "...";
    b.Label("largo", 4, 4, 400, 12, largo, {9, false});
    // Two hundred wide letters in 100 pixels do not fit even at 6 pixels, the size where shrinking
    // stops, so this text must also be cut.
    b.Label("enorme", 4, 16, 100, 12, QString(200, 'M'), {9, false});
    b.Label("curto", 420, 4, 100, 12, "CURTO", {9, false});
    const auto paginas = r.Preparar();
    // Measures the text again at the size the layout chose. Hinting and kerning are off so that
    // widths scale with the size and do not depend on letter pairs.
    auto cabe = [](const TRLOperacao& op) {
        QFont f(FamiliaFonteRelatorio());
        f.setPixelSize(op.Fonte.Pixels);
        f.setHintingPreference(QFont::PreferNoHinting);
        f.setKerning(false);
        return QFontMetricsF(f).horizontalAdvance(op.Texto) <= op.Area.width() + 0.01;
    };
    const auto* l = Textos(paginas[0], "WWWW")[0];
    EXPECT_LT(l->Fonte.Pixels, 9);
    EXPECT_EQ(l->Texto, largo);  // smaller, but whole
    EXPECT_TRUE(cabe(*l));
    const auto* e = Textos(paginas[0], "MMMM")[0];
    EXPECT_EQ(e->Fonte.Pixels, 6);
    EXPECT_TRUE(e->Texto.endsWith(QChar(0x2026)));
    EXPECT_TRUE(cabe(*e));
    // Text that already fits keeps the size it asked for.
    EXPECT_EQ(Textos(paginas[0], "CURTO")[0]->Fonte.Pixels, 9);
}

TEST(BandasRelatorio, BandaPuladaEControlesInvisiveisNaoDesenhamNada) {
    TRLReport r;
    auto& a = r.AdicionarBanda(TRLTipoBanda::btTitulo, "a", 30);
    a.Label("x", 4, 4, 100, 12, "PULADA");
    // The handler answers through the reference: setting imprimir to false drops the band during
    // preparation, while Visivel, used below, is set beforehand.
    a.BeforePrint = [](TRLBanda&, bool& imprimir) { imprimir = false; };
    auto& b = r.AdicionarBanda(TRLTipoBanda::btTitulo, "b", 30);
    b.Label("y", 4, 4, 100, 12, "OCULTO").Visivel = false;
    b.Label("z", 4, 16, 100, 12, "VISIVEL");
    auto& c = r.AdicionarBanda(TRLTipoBanda::btTitulo, "c", 30);
    c.Visivel = false;
    c.Label("w", 4, 4, 100, 12, "BANDA OCULTA");
    const auto paginas = r.Preparar();
    ASSERT_EQ(paginas.size(), 1u);
    EXPECT_TRUE(Textos(paginas[0], "PULADA").empty());
    EXPECT_TRUE(Textos(paginas[0], "OCULTO").empty());
    EXPECT_TRUE(Textos(paginas[0], "BANDA OCULTA").empty());
    // Must hold before the position check, which indexes the first match. Had the skipped band
    // taken its 30 pixels, this label would sit at 46 below the margin and not 16.
    ASSERT_EQ(Textos(paginas[0], "VISIVEL").size(), 1u);
    // The skipped band takes no room.
    EXPECT_NEAR(Textos(paginas[0], "VISIVEL")[0]->Area.top(), MilimetrosParaPixels(r.MargemSuperior) + 16, 0.01);
}

TEST(BandasRelatorio, PDFComTextoRealEmFonteEmbutidaEInformacoesDoDocumento) {
    TRLReport r;
    Montar(r, 2);
    // Replaces the two generated lines with accents, a cedilla and a long dash, characters outside
    // ASCII that come back from the PDF only if its fonts map glyphs to Unicode correctly.
    r.Localizar("corpo")->Texto("memo").Caption = "Ação de São João: ÇÉÍÓÚ àâêô ü — 1.234,56";
    r.Info.Titulo = "NFSe - 46";
    r.Info.Criador = "Fsc (Componente NFS-e)";
    r.Info.PalavrasChave = "Número:46; Tomador: ACME";
    PastaTemp tmp;
    const fs::path pdf = tmp.caminho / "texto.pdf";
    {
        // The enclosing block destroys the QFile, which flushes and closes it before the outside
        // tools read the same path.
        QFile f(QString::fromStdString(pdf.string()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        r.SalvarPDF(f);
    }
    const std::string texto = TextoPDF(pdf);
    EXPECT_TRUE(Contem(texto, "Ação de São João: ÇÉÍÓÚ àâêô ü — 1.234,56")) << texto;
    EXPECT_TRUE(Contem(texto, "CABEÇALHO DO RELATÓRIO"));
    const auto fontes = Rodar("pdffonts", {pdf.string()});
    EXPECT_TRUE(Contem(fontes.saida, "LiberationSans")) << fontes.saida;
    // Every font embedded (emb) with its Unicode map (uni): columns emb sub uni object gen.
    std::istringstream linhas(fontes.saida);
    std::string linha;
    int vistas = 0;
    while (std::getline(linhas, linha)) {
        // Skips the two heading lines of the table, which do not name a font type.
        if (!Contem(linha, "TrueType")) continue;
        std::istringstream campos(linha);
        std::vector<std::string> t{std::istream_iterator<std::string>(campos), {}};
        ASSERT_GE(t.size(), 5u);
        // Fields are counted from the end because the font type may itself contain a space. The
        // object ID takes the last two fields, so uni is third from the end and emb fifth.
        EXPECT_EQ(t[t.size() - 5], "yes") << linha;
        EXPECT_EQ(t[t.size() - 3], "yes") << linha;
        ++vistas;
    }
    // Without this count, a listing with no matching row would pass, since the loop would have
    // checked nothing.
    EXPECT_GE(vistas, 2);
    const auto info = Rodar("pdfinfo", {"-meta", pdf.string()});
    EXPECT_TRUE(Contem(info.saida, "NFSe - 46")) << info.saida;
    EXPECT_TRUE(Contem(info.saida, "Fsc (Componente NFS-e)"));
    EXPECT_TRUE(Contem(info.saida, "<pdf:Keywords>Número:46; Tomador: ACME</pdf:Keywords>"));
    // The information dictionary too, which every reader shows.
    EXPECT_EQ(CampoPDF(pdf, "Keywords"), "Número:46; Tomador: ACME");
    EXPECT_EQ(CampoPDF(pdf, "Title"), "NFSe - 46");
    EXPECT_EQ(CampoPDF(pdf, "Creator"), "Fsc (Componente NFS-e)");
    EXPECT_EQ(CampoPDF(pdf, "Pages"), "1");
}

TEST(BandasRelatorio, InformacoesDeUmPDFIlegivelODeixamComoEstava) {
    // Not empty, so an unchanged result comes from rejecting the file and not from having nothing
    // to add.
    const QList<QPair<QByteArray, QString>> extras{{"Keywords", "x"}};
    // Four ways to be unreadable: no bytes, no trailer, a trailer with no Info entry, and an Info
    // entry naming object 7, which is absent. Each must come back byte for byte.
    for (const QByteArray& ruim :
         {QByteArray(), QByteArray("%PDF-1.4\nsem trailer"),
          QByteArray("%PDF-1.4\ntrailer\n<< /Size 3 /Root 1 0 R >>\nstartxref\n9\n%%EOF"),
          QByteArray("%PDF-1.4\ntrailer\n<< /Size 3 /Info 7 0 R /Root 1 0 R >>\nstartxref\n9\n")})
        EXPECT_EQ(AcrescentarInfoPDF(ruim, extras), ruim);
}

TEST(BandasRelatorio, QRCodeDeTextoVazioOuGrandeDemaisFicaVazio) {
    EXPECT_TRUE(PaintQrBitmap("").Vazia());
    // The largest QR symbol holds 2953 bytes in byte mode at the lowest correction level, so 3000
    // lowercase letters fit in none.
    EXPECT_TRUE(PaintQrBitmap(std::string(3000, 'a')).Vazia());
    const auto m = PaintQrBitmap("https://exemplo.gov.br/?chave=123", 1);
    ASSERT_FALSE(m.Vazia());
    // One light module all around.
    for (int i = 0; i < m.Largura; ++i) {
        EXPECT_FALSE(m.Escuro(i, 0));
        EXPECT_FALSE(m.Escuro(0, i));
        EXPECT_FALSE(m.Escuro(i, m.Largura - 1));
        EXPECT_FALSE(m.Escuro(m.Largura - 1, i));
    }
    // The margin of one module moves the symbol's own corner from (0, 0) to (1, 1).
    EXPECT_TRUE(m.Escuro(1, 1));  // the finder pattern's corner
}

}  // namespace
