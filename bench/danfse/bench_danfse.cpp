// The DANFSe as PDF: one note to a file; 100 notes one after another (time per note); and
// the same page drawn with bare QPdfWriter calls (the same texts, lines and QR squares,
// no band layer), with the ratio of the two measured in the same run.
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QFile>
#include <QFont>
#include <QGuiApplication>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <chrono>
#include <cstdlib>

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
    PastaTemp tmp;
    std::unique_ptr<nfse_component::TFscNFSeX> nfse;
    danfse::TFscNFSeXDANFSeRL d;
};

// The drawing orders of the note's page, taken once from the band layer: plain texts,
// lines and the QR path, drawn again by hand.
struct PaginaCrua {
    struct Texto {
        QRectF area;
        QString texto;
        int pixels;
        bool negrito;
        QColor cor;
        int flags;
    };
    std::vector<Texto> textos;
    std::vector<QLineF> linhas;
    std::vector<QPainterPath> caminhos;
};

PaginaCrua Extrair(Ambiente& a) {
    danfse::TfrlXDANFSeRLPadraoNacional form;
    form.FNFSe = &a.Nota();
    form.FDANFSe = &a.d;
    const auto paginas = form.RLNFSe.Preparar();
    PaginaCrua p;
    for (const auto& op : paginas.at(0).Operacoes) {
        using T = danfse::TRLOperacao::Tipo;
        if (op.tipo == T::Texto) {
            QString t = op.Texto;
            if (op.Info == danfse::TRLInfo::itPaginaDeTotal) t += "1/1";
            const int al = op.Alinhamento == danfse::TRLAlinhamento::taCentro    ? Qt::AlignHCenter
                           : op.Alinhamento == danfse::TRLAlinhamento::taDireita ? Qt::AlignRight
                                                                                 : Qt::AlignLeft;
            p.textos.push_back({op.Area, t, op.Fonte.Pixels, op.Fonte.Negrito, op.Fonte.Cor,
                                al | Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip});
        } else if (op.tipo == T::Linha) {
            p.linhas.push_back(op.Linha);
        } else if (op.tipo == T::Caminho) {
            p.caminhos.push_back(op.Caminho);
        }
    }
    return p;
}

void Direto(const PaginaCrua& p, const QString& familia, const QString& arquivo) {
    QFile f(arquivo);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    QPdfWriter w(&f);
    w.setPageSize(QPageSize(QPageSize::A4));
    w.setPageMargins(QMarginsF(0, 0, 0, 0));
    w.setResolution(96);
    w.setTitle("NFSe - 46");
    QPainter g(&w);
    for (const auto& t : p.textos) {
        QFont fonte(familia);
        fonte.setPixelSize(t.pixels);
        fonte.setBold(t.negrito);
        g.setFont(fonte);
        g.setPen(t.cor);
        g.drawText(t.area, t.flags, t.texto);
    }
    g.setPen(QPen(Qt::black, 0.75));
    for (const auto& l : p.linhas) g.drawLine(l);
    for (const auto& c : p.caminhos) g.fillPath(c, Qt::black);
    g.end();
}

void BM_PDFUmaNota(benchmark::State& state) {
    Ambiente a;
    for (auto _ : state) a.d.ImprimirDANFSePDF(&a.Nota());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PDFUmaNota)->Unit(benchmark::kMillisecond);

void BM_PDFCemNotasSeguidas(benchmark::State& state) {
    Ambiente a;
    for (int i = 1; i < 100; ++i) a.nfse->NotasFiscais().CarregarDeTexto(Amostra(kAmostraNFSe));
    for (auto _ : state) a.nfse->NotasFiscais().ImprimirPDF();
    state.SetItemsProcessed(state.iterations() * 100);
    // Seconds per note (printed with its SI prefix: 20m = 20 ms).
    state.counters["s_por_nota"] = benchmark::Counter(static_cast<double>(state.iterations()) * 100,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PDFCemNotasSeguidas)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PaginaComQPdfWriterDireto(benchmark::State& state) {
    Ambiente a;
    const PaginaCrua p = Extrair(a);
    const QString familia = danfse::FamiliaFonteRelatorio();
    const QString arquivo = QString::fromStdString((a.tmp.caminho / "direto.pdf").string());
    for (auto _ : state) Direto(p, familia, arquivo);
}
BENCHMARK(BM_PaginaComQPdfWriterDireto)->Unit(benchmark::kMillisecond);

// Both roads in the same iterations: the band layer's time over the bare calls' time.
void BM_RazaoCamadaDeBandasSobreDireto(benchmark::State& state) {
    Ambiente a;
    const PaginaCrua p = Extrair(a);
    const QString familia = danfse::FamiliaFonteRelatorio();
    const QString arquivo = QString::fromStdString((a.tmp.caminho / "direto.pdf").string());
    using relogio = std::chrono::steady_clock;
    double camada = 0, direto = 0;
    for (auto _ : state) {
        auto t0 = relogio::now();
        a.d.ImprimirDANFSePDF(&a.Nota());
        auto t1 = relogio::now();
        Direto(p, familia, arquivo);
        auto t2 = relogio::now();
        camada += std::chrono::duration<double>(t1 - t0).count();
        direto += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["razao"] = direto > 0 ? camada / direto : 0;
    state.counters["camada_ms"] = camada * 1000 / static_cast<double>(state.iterations());
    state.counters["direto_ms"] = direto * 1000 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_RazaoCamadaDeBandasSobreDireto)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return kovr_bench::Principal(argc, argv);
}
