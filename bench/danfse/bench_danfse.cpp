// The DANFSe as PDF: one note to a file; 100 notes one after another (time per note); the
// same page written without the band layer (its drawing orders and the document's information
// taken once from the layer, then painted and written by the PDF writer as the program writes
// a prepared page: TRLReport::SalvarPDF into a temporary file renamed into place); and the two
// in alternate order over the rounds (min and median of each, wall and CPU time). Every PDF
// written is checked: a whole document of the size the program's PDF of the note has.
//
// What differs between the sides is the band layer's own work, which the ratio measures: the
// form built and filled from the note, its bands laid out and its texts wrapped (Preparar),
// the file named after the note.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "apoio_danfse.h"
#include "bench/comum/lados.h"
#include "danfse/FscNFSeXDANFSeRLPadraoNacional.h"

namespace {

using namespace danfse_teste;

struct Ambiente {
    Ambiente() : nfse(Componente(tmp.caminho)) {
        nfse->SetDANFSE(&d);
        d.MostraPreview = false;
        d.MostraStatus = false;
        d.SetPathPDF((tmp.caminho / "pdf").string());
        nfse->NotasFiscais().CarregarDeTexto(Amostra(kAmostraNFSe));
    }
    ~Ambiente() { nfse->SetDANFSE(nullptr); }
    nfse_model::TNFSe& Nota() { return nfse->NotasFiscais().Items(0).NFSe; }

    // The note's PDF through the band layer; answers the file written.
    std::string PDF() {
        d.ImprimirDANFSePDF(&Nota());
        return d.ArquivoPDF();
    }

    PastaTemp tmp;
    std::unique_ptr<nfse_component::TFscNFSeX> nfse;
    danfse::TFscNFSeXDANFSeRL d;
};

// The bytes of a PDF a side wrote, which must be a whole document (its header and its end);
// with `tamanho`, of that size.
QByteArray LePDF(const std::string& arquivo, qsizetype tamanho = 0) {
    QFile f(QString::fromStdString(arquivo));
    const QByteArray pdf = f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    if (!pdf.startsWith("%PDF-") || !pdf.trimmed().endsWith("%%EOF") || (tamanho && pdf.size() != tamanho))
        throw std::runtime_error("o PDF " + arquivo + " não foi escrito inteiro (" + std::to_string(pdf.size()) +
                                 " bytes)");
    return pdf;
}

// A text of the information dictionary of a PDF the program wrote (UTF-16BE in hexadecimal).
QString TextoDoPDF(const QByteArray& pdf, const QByteArray& chave) {
    const QByteArray marca = "/" + chave + " <FEFF";
    const qsizetype i = pdf.lastIndexOf(marca);
    const qsizetype fim = i < 0 ? -1 : pdf.indexOf('>', i);
    QString r;
    for (qsizetype k = i + marca.size(); fim >= 0 && k + 4 <= fim; k += 4)
        r += QChar(static_cast<char16_t>(pdf.mid(k, 4).toUShort(nullptr, 16)));
    return r;
}

// The note's page as the band layer lays it out, taken once, with the document's information
// the program gives its PDF (title, creator, keywords).
struct PaginaPronta {
    std::vector<danfse::TRLPagina> paginas;
    danfse::TRLInfoDocumento info;
    qsizetype tamanho = 0;  // of the program's PDF of the note
};

PaginaPronta Extrair(Ambiente& a) {
    PaginaPronta p;
    danfse::TfrlXDANFSeRLPadraoNacional form;
    form.FNFSe = &a.Nota();
    form.FDANFSe = &a.d;
    p.paginas = form.RLNFSe.Preparar();
    const QByteArray pdf = LePDF(a.PDF());
    p.tamanho = pdf.size();
    p.info = form.RLNFSe.Info;
    p.info.Titulo = QString::fromStdString("NFSe - " + a.Nota().Numero);
    p.info.PalavrasChave = TextoDoPDF(pdf, "Keywords");
    if (p.paginas.size() != 1 || p.info.PalavrasChave.isEmpty())
        throw std::runtime_error("a página do DANFSe não foi preparada");
    return p;
}

// The prepared page written as the program writes one: into a temporary file beside the
// target, renamed into place.
void Direto(const PaginaPronta& p, const std::string& arquivo) {
    const std::string temp = arquivo + ".tmp";
    {
        QFile f(QString::fromStdString(temp));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) throw std::runtime_error("não abriu " + temp);
        danfse::TRLReport::SalvarPDF(p.paginas, p.info, f);
        if (!f.flush()) throw std::runtime_error("não gravou " + temp);
    }
    std::filesystem::rename(temp, arquivo);
}

void BM_PDFUmaNota(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente a;
        for (auto _ : state) {
            const std::string pdf = a.PDF();
            state.PauseTiming();
            LePDF(pdf);
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations());
    });
}
BENCHMARK(BM_PDFUmaNota)->Unit(benchmark::kMillisecond);

void BM_PDFCemNotasSeguidas(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente a;
        for (int i = 1; i < 100; ++i) a.nfse->NotasFiscais().CarregarDeTexto(Amostra(kAmostraNFSe));
        if (a.nfse->NotasFiscais().Count() != 100) throw std::runtime_error("as 100 notas não foram carregadas");
        for (auto _ : state) {
            a.nfse->NotasFiscais().ImprimirPDF();
            state.PauseTiming();
            LePDF(a.d.ArquivoPDF());
            state.ResumeTiming();
        }
        state.SetItemsProcessed(state.iterations() * 100);
        // Seconds per note (printed with its SI prefix: 20m = 20 ms).
        state.counters["s_por_nota"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    });
}
BENCHMARK(BM_PDFCemNotasSeguidas)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaginaComQPdfWriterDireto(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente a;
        const PaginaPronta p = Extrair(a);
        const std::string arquivo = (a.tmp.caminho / "direto.pdf").string();
        for (auto _ : state) {
            Direto(p, arquivo);
            state.PauseTiming();
            LePDF(arquivo, p.tamanho);
            state.ResumeTiming();
        }
    });
}
BENCHMARK(BM_PaginaComQPdfWriterDireto)->Unit(benchmark::kMillisecond);

// Both roads in alternate order: the band layer's time over the prepared page's.
void BM_RazaoCamadaDeBandasSobreDireto(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        Ambiente a;
        const PaginaPronta p = Extrair(a);
        const std::string arquivo = (a.tmp.caminho / "direto.pdf").string();
        kovr_bench::Comparacao c;
        std::string camada;
        for (auto _ : state) {
            const auto m = c.Rodada([&] { camada = a.PDF(); }, [&] { Direto(p, arquivo); });
            state.SetIterationTime(m.ms / 1000);
            LePDF(camada, p.tamanho);
            LePDF(arquivo, p.tamanho);
        }
        c.Relata(state, "camada", "direto", true);
    });
}
BENCHMARK(BM_RazaoCamadaDeBandasSobreDireto)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(51);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return kovr_bench::Principal(argc, argv);
}
