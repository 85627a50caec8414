// The report settings: the PDF folder and file name, the number formats, the provider and
// taker print data with their fallbacks, the link to the NFS-e component, the printer
// set-up, the PDF file name checks and the logo.
#include "apoio_danfse.h"

#include <QBuffer>
#include <QImage>
#include <QPrinter>

#include "danfse/FscDFeReportFortes.h"
#include "platform/Exceptions.h"

namespace {

using namespace danfse;
using namespace danfse_teste;

// A path with an extension is split at its last slash into folder and file name; one without an
// extension is taken whole as the folder. Either way the folder reads back with a closing slash.
TEST(ConfiguracoesRelatorio, PastaENomeDoPDF) {
    TFscDFeReport r;
    r.SetPathPDF("/tmp/notas/2026/nota.pdf");
    EXPECT_EQ(r.GetPathPDF(), "/tmp/notas/2026/");
    EXPECT_EQ(r.NomeDocumento(), "nota.pdf");
    r.SetPathPDF("/tmp/outra");
    EXPECT_EQ(r.GetPathPDF(), "/tmp/outra/");
    // The name is trimmed and completed with the extension, so "  recibo " reads back as
    // "recibo.pdf".
    r.SetNomeDocumento("  recibo ");
    EXPECT_EQ(r.NomeDocumento(), "recibo.pdf");
    // A name that brings a folder along moves the report there too: /tmp/terceira/ replaces
    // /tmp/outra/.
    r.SetNomeDocumento("/tmp/terceira/x.pdf");
    EXPECT_EQ(r.NomeDocumento(), "x.pdf");
    EXPECT_EQ(r.GetPathPDF(), "/tmp/terceira/");
    TFscDFeReport vazio;
    // Without a path of its own the report falls back to a pdf folder under the current directory,
    // read here at run time so the check holds wherever the tests are started.
    EXPECT_EQ(vazio.GetPathPDF(), fs::current_path().string() + "/pdf/");
    vazio.SetNumCopias(3);
    // A negative count is ignored, not clamped to zero: the 3 set before it stays.
    vazio.SetNumCopias(-2);
    EXPECT_EQ(vazio.NumCopias(), 3);
}

TEST(ConfiguracoesRelatorio, CasasDecimaisLimitadasEFormatos) {
    TFscDFeReport r;
    struct Caso {
        int valor, qCom, vUnCom, aliquota;
    };
    // The same value goes to the three setters, whose upper limits differ: qCom and Aliquota stop
    // at 4, vUnCom at 10, and below zero all give 0. So 12 reads back as 4, 10 and 4, while 3
    // passes unchanged.
    for (const Caso& c : {Caso{7, 4, 7, 4}, Caso{12, 4, 10, 4}, Caso{-1, 0, 0, 0}, Caso{3, 3, 3, 3}}) {
        r.CasasDecimais.SetqCom(c.valor);
        r.CasasDecimais.SetvUnCom(c.valor);
        r.CasasDecimais.SetAliquota(c.valor);
        EXPECT_EQ(r.CasasDecimais.qCom(), c.qCom) << c.valor;
        EXPECT_EQ(r.CasasDecimais.vUnCom(), c.vUnCom) << c.valor;
        EXPECT_EQ(r.CasasDecimais.Aliquota(), c.aliquota) << c.valor;
    }
    // A fresh report, because the last case left r with three decimals in its three settings and
    // the texts below expect the defaults.
    TFscDFeReport p;
    // The first argument says whether a whole quantity keeps its decimals: 3.0 prints "3" with
    // false and "3,00" with true. A fraction shows them even with false, as 2.5 does.
    EXPECT_EQ(p.FormatarQCom(false, 3.0), "3");
    EXPECT_EQ(p.FormatarQCom(true, 3.0), "3,00");
    EXPECT_EQ(p.FormatarQCom(false, 2.5), "2,50");
    EXPECT_EQ(p.FormatarVUnCom(1234.5), "1.234,50");
    EXPECT_EQ(p.FormatarAliquota(5), "5,00");
    // In mask mode the mask decides the decimals. It is written with a point for the decimals, but
    // the text still comes out with a comma: ",0.000" turns 1.5 into "1,500".
    p.CasasDecimais.Formato = TDetFormato::tdetMascara;
    p.CasasDecimais.MaskvUnCom = ",0.000";
    EXPECT_EQ(p.FormatarVUnCom(1.5), "1,500");
}

TEST(ConfiguracoesDANFSe, PrestadorVazioNaNotaUsaOEmitenteConfigurado) {
    PastaTemp tmp;
    auto c = Componente(tmp.caminho);
    auto& em = c->Configuracoes().Geral().Emitente;
    em.RazSocial = "EMPRESA CONFIGURADA LTDA";
    em.InscMun = "12345";
    em.DadosEmitente.Telefone = "2133334444";
    em.DadosEmitente.Municipio = "Rio de Janeiro";
    auto& n = c->NotasFiscais().New().NFSe;
    // The note brings only the provider's CNPJ, so that must come from the note and the name,
    // registration, telephone and city from the configured issuer.
    n.Prestador.Identificacao.CNPJCPF = "11905971000105";
    n.Prestador.Contato.Telefone = "";
    TFscNFSeXDANFSeRL d;
    d.SetFscNFSe(c.get());
    // Setting the component on the report also registers the report on the component.
    // PreencherDadosPrestador takes no note, so it depends on this link to find one.
    EXPECT_EQ(c->DANFSE(), &d);
    d.PreencherDadosPrestador();
    EXPECT_EQ(d.Prestador.RazaoSocial, "EMPRESA CONFIGURADA LTDA");
    EXPECT_EQ(d.Prestador.CNPJ, "11905971000105");
    EXPECT_EQ(d.Prestador.InscricaoMunicipal, "12345");
    EXPECT_EQ(d.Prestador.Fone, "2133334444");
    EXPECT_EQ(d.Prestador.Municipio, "Rio de Janeiro");

    // The taker's print data keep what the note leaves empty.
    d.Tomador.Email = "definido@pela.aplicacao";
    // A value the note does bring replaces the preset one: "antigo" gives way to 21999998888,
    // while the e-mail, absent from the note, survives.
    d.Tomador.Fone = "antigo";
    n.Tomador.Contato.Telefone = "21999998888";
    d.PreencherDadosTomadorNota(0);
    EXPECT_EQ(d.Tomador.Email, "definido@pela.aplicacao");
    EXPECT_EQ(d.Tomador.Fone, "21999998888");

    // The operations of the settings class are only declared there.
    TFscNFSeXDANFSeClass base;
    // Each call is paired with its name because the exception's text must be exactly that name,
    // and a call that returns without throwing is reported by it.
    for (const auto& [nome, op] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"VisualizarDANFSe", [&] { base.VisualizarDANFSe(nullptr); }},
             {"ImprimirDANFSe", [&] { base.ImprimirDANFSe(nullptr); }},
             {"ImprimirDANFSePDF", [&] { base.ImprimirDANFSePDF(nullptr); }}}) {
        try {
            op();
            ADD_FAILURE() << nome;
        } catch (const platform::EFscException& e) {
            EXPECT_EQ(std::string(e.what()), nome);
        }
    }
}

TEST(ConfiguracoesDANFSe, VinculoComOComponenteNosDoisSentidos) {
    PastaTemp tmp;
    auto a = Componente(tmp.caminho);
    auto b = Componente(tmp.caminho);
    {
        TFscNFSeXDANFSeRL d;
        a->SetDANFSE(&d);
        EXPECT_EQ(d.FscNFSe(), a.get());
        // Moving the report to b must also clear a's pointer, or two components would hold the
        // same report.
        d.SetFscNFSe(b.get());
        EXPECT_EQ(b->DANFSE(), &d);
        EXPECT_EQ(a->DANFSE(), nullptr);
        TFscNFSeXDANFSeRL outro;
        // The same rule from the component's side: when b takes another report, the replaced one
        // loses its component.
        b->SetDANFSE(&outro);
        EXPECT_EQ(d.FscNFSe(), nullptr);
        EXPECT_EQ(outro.FscNFSe(), b.get());
        // Linked again just before the scope ends, so that the destructor of d has a link to undo.
        d.SetFscNFSe(a.get());
    }
    // The report went away: the component forgot it.
    EXPECT_EQ(a->DANFSE(), nullptr);
    TFscNFSeXDANFSeRL d2;
    {
        auto c = Componente(tmp.caminho);
        // Here the component dies first and the report outlives it, so the report's pointer must
        // be cleared.
        d2.SetFscNFSe(c.get());
    }
    EXPECT_EQ(d2.FscNFSe(), nullptr);
}

TEST(ConfiguracoesDANFSe, PastaDoPDFComposta) {
    PastaTemp tmp;
    auto c = Componente(tmp.caminho);
    c->Configuracoes().Arquivos().AdicionarLiteral = true;
    c->Configuracoes().Arquivos().SepararPorCNPJ = true;
    TFscNFSeXDANFSeRL d;
    d.SetFscNFSe(c.get());
    d.SetPathPDF((tmp.caminho / "pdf").string());
    d.UsaSeparadorPathPDF = true;
    EXPECT_EQ(d.GetPathPDF(), (tmp.caminho / "pdf").string() + "/");  // no notes: unchanged
    // The CNPJ is given with its punctuation and must enter the path as digits only; its slash
    // would otherwise add a folder level.
    c->NotasFiscais().New().NFSe.Prestador.Identificacao.CNPJCPF = "11.905.971/0001-05";
    const std::string p = d.GetPathPDF();
    EXPECT_TRUE(Contem(p, "11905971000105")) << p;
    EXPECT_TRUE(Contem(p, "NFSe")) << p;
    EXPECT_EQ(p.back(), '/');
}

TEST(ConfiguracoesImpressora, CopiasZeroNaoMexeNaImpressoraEPreviewDispensaODialogo) {
    TFscDFeReport d;
    TRLReport r;
    QPrinter p;
    // Two copies are set on the printer by hand, so a zero in the report can be seen to leave them
    // as they were.
    p.setCopyCount(2);
    d.SetNumCopias(0);
    d.Impressora = "impressora-que-nao-existe";
    // The name depends on the machine, so it is read before the set-up and compared afterwards.
    const QString antes = p.printerName();
    TDFeReportFortes::ConfigurarRelatorio(r, d, &p);
    EXPECT_EQ(p.copyCount(), 2);
    EXPECT_EQ(p.printerName(), antes);
    d.SetNumCopias(3);
    TDFeReportFortes::ConfigurarRelatorio(r, d, &p);
    EXPECT_EQ(p.copyCount(), 3);
    EXPECT_EQ(p.printerName(), antes);  // an unknown printer leaves the current one
    EXPECT_EQ(p.duplex(), QPrinter::DuplexNone);
    // With both options on, the preview wins and no print dialog is asked for; with the preview
    // off, the same MostraSetup brings the dialog back.
    d.MostraPreview = true;
    d.MostraSetup = true;
    TDFeReportFortes::ConfigurarRelatorio(r, d, &p);
    EXPECT_FALSE(r.DialogoImpressao);
    d.MostraPreview = false;
    TDFeReportFortes::ConfigurarRelatorio(r, d, &p);
    EXPECT_TRUE(r.DialogoImpressao);
    d.MostraStatus = false;
    TDFeReportFortes::ConfigurarRelatorio(r, d, &p);
    EXPECT_FALSE(r.MostrarProgresso);
}

TEST(ConfiguracoesPDF, NomeVazioPastaImpossivelENomeSemPasta) {
    PastaTemp tmp;
    TFscDFeReport d;
    for (const char* vazio : {"", "   "}) {
        try {
            TDFeReportFortes::DefinirArquivoPDF(d, vazio);
            ADD_FAILURE();
        } catch (const platform::EFscException& e) {
            EXPECT_STREQ(e.what(), "Erro ao gerar PDF. Arquivo não informado");
        }
    }
    // A regular file where a parent folder is needed makes the creation fail whatever permissions
    // the user running the tests has.
    GravarArquivo(tmp.caminho / "arquivo", "x");
    const fs::path impossivel = tmp.caminho / "arquivo" / "sub";
    try {
        TDFeReportFortes::DefinirArquivoPDF(d, (impossivel / "n.pdf").string());
        ADD_FAILURE();
    } catch (const platform::EFscException& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Erro ao gerar PDF. Diretório: " + impossivel.string() + " não pode ser criado");
    }
    const fs::path nova = tmp.caminho / "a" / "b" / "c";
    // The blanks around the name are trimmed and the three missing folder levels are created
    // before the full path is returned.
    EXPECT_EQ(TDFeReportFortes::DefinirArquivoPDF(d, " " + (nova / "n.pdf").string() + " "), (nova / "n.pdf").string());
    EXPECT_TRUE(fs::is_directory(nova));
    // A bare name is resolved against the current directory.
    EXPECT_EQ(TDFeReportFortes::DefinirArquivoPDF(d, "so-nome.pdf"), (fs::current_path() / "so-nome.pdf").string());
}

TEST(ConfiguracoesLogo, ArquivoDadosDaImagemOuNadaSemErro) {
    PastaTemp tmp;
    QImage img(40, 20, QImage::Format_RGB32);
    img.fill(Qt::blue);
    const fs::path arquivo = tmp.caminho / "logo.png";
    ASSERT_TRUE(img.save(QString::fromStdString(arquivo.string())));
    // The same picture as PNG bytes in memory. The inner scope destroys the buffer, and so closes
    // it, before the bytes are used.
    QByteArray png;
    {
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        img.save(&b, "PNG");
    }
    TRLImagem i;
    EXPECT_TRUE(TDFeReportFortes::CarregarImagemLogo(i, arquivo.string()));
    EXPECT_EQ(i.Imagem.size(), QSize(40, 20));
    // One argument takes three forms: a file path, the raw bytes of the picture or those bytes in
    // Base64.
    EXPECT_TRUE(TDFeReportFortes::CarregarImagemLogo(i, png.toStdString()));
    EXPECT_FALSE(i.Imagem.isNull());
    EXPECT_TRUE(TDFeReportFortes::CarregarImagemLogo(i, png.toBase64().toStdString()));
    for (const std::string& ruim : {std::string(), std::string("   "), std::string("isto não é uma imagem"),
                                    (tmp.caminho / "nao-existe.png").string()}) {
        EXPECT_FALSE(TDFeReportFortes::CarregarImagemLogo(i, ruim)) << ruim;
        // The first bad input follows a successful load, so a null picture here shows that a
        // failure clears the old logo instead of leaving it in place.
        EXPECT_TRUE(i.Imagem.isNull());
    }
    // This file exists and begins like a PNG, so it gets past a check for existence and fails only
    // when decoded.
    GravarArquivo(tmp.caminho / "corrompido.png", "\x89PNG não");
    EXPECT_FALSE(TDFeReportFortes::CarregarImagemLogo(i, (tmp.caminho / "corrompido.png").string()));
    EXPECT_TRUE(i.Imagem.isNull());
    // Placement by the expanded-logo settings.
    TExpandeLogoMarcaConfig cfg;
    i.Area = QRectF(1, 2, 3, 4);
    TDFeReportFortes::PosicionarLogo(i, cfg);
    // Settings left at their defaults do not touch the area already set.
    EXPECT_EQ(i.Area, QRectF(1, 2, 3, 4));
    cfg.Topo = 5;
    cfg.Largura = 100;
    cfg.Altura = 30;
    TDFeReportFortes::PosicionarLogo(i, cfg);
    // Once settings are given, the whole rectangle comes from them: the left edge, not set,
    // becomes 0 and does not keep the earlier 1.
    EXPECT_EQ(i.Area, QRectF(0, 5, 100, 30));
    EXPECT_TRUE(i.Esticar);
    EXPECT_FALSE(i.Escalonar);
}

}  // namespace
