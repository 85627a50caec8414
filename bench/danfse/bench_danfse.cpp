// The DANFSe as PDF through the band layer, each road beside the same output written by the
// PDF writer alone from the page the layer prepared once before the clock (its drawing orders
// and the document's information the program gives its PDF: title, creator, keywords),
// painted and written as the program writes a prepared page: TRLReport::SalvarPDF into a
// temporary file beside the target, renamed into place. The two sides run in alternate order
// over the rounds (min and median of each, wall and CPU time) and every round checks what
// each side wrote: whole PDFs of the size the program's PDF of the note has.
//
// BM_RazaoCamadaDeBandasSobreDireto: one note's PDF (ImprimirDANFSePDF of the note) beside its
// page written once. No case times either road alone: their times are the counters camada_*
// and direto_*.
//
// BM_PDFCemNotasSeguidas: 100 notes loaded and NotasFiscais().ImprimirPDF() for all, which
// writes one PDF of one page per note, named after the note; the 100 notes are the same
// sample, so the 100 files go to the same name, each one replacing the one before. The bare
// side writes the prepared page 100 times the same way, to that name in a folder of its own.
// Each round counts the files renamed into each folder (100 on both) and checks the one left
// (whole, of the program's size, one page, alone in its folder). s_por_nota is the program's
// median over the 100 notes.
//
// What differs between the sides is the band layer's own work, which the ratios measure: the
// form class chosen once per call and, per note, the taker's data copied into the component,
// the form built and filled from the note, its bands laid out and its texts wrapped
// (Preparar), the document's information and the file's name made from the note and its
// folder checked. The bare side's temporary file has a shorter name, and it does not check
// the file's error state after the flush.
#include <benchmark/benchmark.h>

#include <QFile>
#include <QGuiApplication>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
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

// The pages of a PDF the PDF writer made: its page objects ("/Type /Page", not the tree's
// "/Type /Pages").
int PaginasDoPDF(const QByteArray& pdf) {
    static const QByteArray marca = "/Type /Page";
    int n = 0;
    for (qsizetype i = pdf.indexOf(marca); i >= 0; i = pdf.indexOf(marca, i + 1))
        if (i + marca.size() >= pdf.size() || pdf[i + marca.size()] != 's') ++n;
    return n;
}

// The files renamed into a folder (each one a file written into place), counted through
// inotify from the watch's creation on. Renames away from a name of the folder are watched too:
// inotify merges an event into the last one queued when both are the same, and here every
// file is renamed to the same name; the rename away from its temporary name comes between two
// of those, so none is merged.
class Entregas {
  public:
    explicit Entregas(const std::filesystem::path& pasta)
        : pasta_(pasta), fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (fd_ < 0 || ::inotify_add_watch(fd_, pasta.c_str(), IN_MOVED_FROM | IN_MOVED_TO) < 0) {
            if (fd_ >= 0) ::close(fd_);
            throw std::runtime_error("não foi possível observar a pasta " + pasta.string());
        }
    }
    ~Entregas() { ::close(fd_); }
    Entregas(const Entregas&) = delete;
    Entregas& operator=(const Entregas&) = delete;

    // The files renamed into the folder since the last call.
    int Contar() {
        alignas(inotify_event) char buf[8192];
        int n = 0;
        for (;;) {
            const ssize_t lidos = ::read(fd_, buf, sizeof buf);
            if (lidos < 0 && errno == EINTR) continue;
            if (lidos < 0 && errno == EAGAIN) return n;
            if (lidos <= 0) throw std::runtime_error("não foi possível ler os eventos da pasta " + pasta_.string());
            for (ssize_t i = 0; i < lidos;) {
                inotify_event e;
                std::memcpy(&e, buf + i, sizeof e);
                if (e.mask & IN_Q_OVERFLOW)
                    throw std::runtime_error("os eventos da pasta " + pasta_.string() + " transbordaram");
                if (e.mask & IN_MOVED_TO) ++n;
                i += static_cast<ssize_t>(sizeof e + e.len);
            }
        }
    }

  private:
    std::filesystem::path pasta_;
    int fd_;
};

// What one side wrote in a round of the 100 notes: `notas` files renamed into the folder of
// `arquivo`, the one left there `arquivo` alone, a whole PDF of the program's size with one page.
void ConfereCemNotas(Entregas& entregas, const std::string& arquivo, const PaginaPronta& p, int notas) {
    const int escritos = entregas.Contar();
    if (escritos != notas)
        throw std::runtime_error("foram escritos " + std::to_string(escritos) + " PDFs em vez de " +
                                 std::to_string(notas) + " (" + arquivo + ")");
    const auto pasta = std::filesystem::path(arquivo).parent_path();
    const auto arquivos = std::distance(std::filesystem::directory_iterator(pasta), {});
    if (arquivos != 1)
        throw std::runtime_error("a pasta " + pasta.string() + " ficou com " + std::to_string(arquivos) +
                                 " arquivos em vez de 1");
    const int paginas = PaginasDoPDF(LePDF(arquivo, p.tamanho));
    if (paginas != static_cast<int>(p.paginas.size()))
        throw std::runtime_error("o PDF " + arquivo + " tem " + std::to_string(paginas) + " páginas em vez de " +
                                 std::to_string(p.paginas.size()));
}

// 100 notes one after another: ImprimirPDF for all beside the prepared page written as many
// times, to one name as the program's 100 files of the same note.
void BM_PDFCemNotasSeguidas(benchmark::State& state) {
    kovr_bench::Executa(state, [&] {
        constexpr int kNotas = 100;
        Ambiente a;
        const PaginaPronta p = Extrair(a);
        const std::string camada = a.d.ArquivoPDF();
        for (int i = 1; i < kNotas; ++i) a.nfse->NotasFiscais().CarregarDeTexto(Amostra(kAmostraNFSe));
        if (a.nfse->NotasFiscais().Count() != kNotas) throw std::runtime_error("as 100 notas não foram carregadas");
        const auto pastaDireto = a.tmp.caminho / "direto";
        std::filesystem::create_directories(pastaDireto);
        const std::string direto = (pastaDireto / std::filesystem::path(camada).filename()).string();
        Entregas entregasCamada(std::filesystem::path(camada).parent_path()), entregasDireto(pastaDireto);
        kovr_bench::Comparacao c;
        for (auto _ : state) {
            const auto m = c.Rodada([&] { a.nfse->NotasFiscais().ImprimirPDF(); },
                                    [&] {
                                        for (int i = 0; i < kNotas; ++i) Direto(p, direto);
                                    });
            state.SetIterationTime(m.ms / 1000);
            if (a.d.ArquivoPDF() != camada)
                throw std::runtime_error("o último PDF foi " + a.d.ArquivoPDF() + " em vez de " + camada);
            ConfereCemNotas(entregasCamada, camada, p, kNotas);
            ConfereCemNotas(entregasDireto, direto, p, kNotas);
        }
        c.Relata(state, "camada", "direto", true);
        // Seconds per note of the program's median (0.02 = 20 ms).
        state.counters["s_por_nota"] = c.Programa().Mediana() / 1000 / kNotas;
    });
}
BENCHMARK(BM_PDFCemNotasSeguidas)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(9);

// One note: its PDF through the band layer beside its prepared page written once.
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
