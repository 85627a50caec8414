// The band-report layer of the printed documents, on Qt's own painter.
//
// A report is a list of bands laid out on pages of design pixels (96 per inch; an A4
// page is 794 x 1123). Each band has a kind (page header, title, detail, summary), a
// design height, optional frame lines and controls placed in band coordinates: labels,
// memos, images, QR codes and lines. Before a band is placed its before-print handler
// runs and may change texts, visibility and height, or skip the band.
//
// Preparing a report runs it once: page headers are repeated at the top of each page,
// title bands follow on the first page, detail bands print once per record, summary
// bands after the last record. A memo grows with its text; the band grows with it and the
// controls below the memo move down. A band that no longer fits goes to the next page; a
// band taller than a whole page is split between lines of its memos. Page-number labels
// are filled once the page count is known. Reports can be chained into one job; with
// ReiniciarNumeroPagina each report's pages are numbered from 1.
//
// The prepared pages are then written as PDF (QPdfWriter, to a file or any QIODevice)
// or painted on a printer (QPrinter); the text is real text in an embedded font.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QPair>
#include <QImage>
#include <QLineF>
#include <QPainterPath>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "danfse/FscQRCode.h"

class QPainter;
class QIODevice;
class QPrinter;

namespace danfse {

// Design units.
inline constexpr double kPixelsPorPolegada = 96.0;
inline constexpr double kLarguraA4 = 794.0;
inline constexpr double kAlturaA4 = 1123.0;
double MilimetrosParaPixels(double mm);

// The report fonts: Liberation Sans (metric-compatible with Arial), embedded in the
// program, registered once. Requires a QGuiApplication; raises EFscException without one.
QString FamiliaFonteRelatorio();

enum class TRLAlinhamento : std::uint8_t { taEsquerda, taCentro, taDireita };
enum class TRLInfo : std::uint8_t { itNenhum, itNumeroPagina, itUltimaPagina, itPaginaDeTotal };
enum class TRLTipoBanda : std::uint8_t { btCabecalho, btTitulo, btDetalhe, btSumario };

struct TRLFonte {
    int Pixels = 9;
    bool Negrito = false;
    QColor Cor = Qt::black;
};

struct TRLBordas {
    bool Topo = false;
    bool Esquerda = false;
    bool Direita = false;
    bool Base = false;
};

class TRLControle {
  public:
    virtual ~TRLControle() = default;
    QString Nome;
    QRectF Area;  // in band coordinates
    bool Visivel = true;
};

// One line of text (a label) or, with Memo, text wrapped to the width that grows
// downwards with its lines. Line breaks (CR LF, LF, CR) start new lines.
class TRLTexto : public TRLControle {
  public:
    QString Caption;
    TRLFonte Fonte;
    TRLAlinhamento Alinhamento = TRLAlinhamento::taEsquerda;
    TRLInfo Info = TRLInfo::itNenhum;  // page-number labels: Caption is put before the number
    bool Memo = false;
    // A label wider than its area is drawn smaller (down to 6 pixels), then cut with "…",
    // so it never runs into its neighbour.
    bool Encolher = true;
    void Texto(const std::string& utf8) { Caption = QString::fromStdString(utf8); }
};

class TRLImagem : public TRLControle {
  public:
    QImage Imagem;
    bool Centralizar = true;
    bool Escalonar = true;  // scale keeping the proportions, to fit the area
    bool Esticar = false;   // fill the area
};

class TRLQRCode : public TRLControle {
  public:
    TQRCodeMatriz Matriz;  // drawn as dark squares, centred in the (square) area
};

class TRLLinha : public TRLControle {
  public:
    // Drawn from the top-left to the bottom-right corner of Area (a zero height gives a
    // horizontal line, a zero width a vertical one).
    double Espessura = 0.75;
};

class TRLReport;

// Entries added to the information dictionary of a PDF that QPdfWriter wrote (an
// incremental update); the PDF unchanged when its trailer cannot be read.
QByteArray AcrescentarInfoPDF(const QByteArray& pdf, const QList<QPair<QByteArray, QString>>& entradas);

class TRLBanda {
  public:
    TRLBanda(TRLTipoBanda tipo, QString nome, double altura) : Tipo(tipo), Nome(std::move(nome)), Altura(altura) {}
    TRLTipoBanda Tipo;
    QString Nome;
    double Altura;
    bool Visivel = true;
    TRLBordas Bordas;
    // Runs before each print of the band; clearing `imprimir` skips this print.
    std::function<void(TRLBanda& banda, bool& imprimir)> BeforePrint;
    // Detail bands: the number of records they print (default one).
    std::function<int()> Registros;

    template <class T>
    T& Adicionar(const QString& nome, QRectF area) {
        auto c = std::make_unique<T>();
        c->Nome = nome;
        c->Area = area;
        T& ref = *c;
        Controles.push_back(std::move(c));
        return ref;
    }
    TRLTexto& Label(const QString& nome, double x, double y, double largura, double altura, const QString& caption,
                    TRLFonte fonte = {}, TRLAlinhamento alinhamento = TRLAlinhamento::taEsquerda);
    TRLTexto& MemoTexto(const QString& nome, double x, double y, double largura, double altura, TRLFonte fonte = {});
    TRLControle* Localizar(const QString& nome) const;
    TRLTexto& Texto(const QString& nome) const;  // raises when absent or not a text

    std::vector<std::unique_ptr<TRLControle>> Controles;
};

// One drawing order of a prepared page, in page coordinates (design pixels).
struct TRLOperacao {
    enum class Tipo : std::uint8_t { Texto, Linha, Imagem, Caminho } tipo = Tipo::Texto;
    QRectF Area;
    QString Texto;
    TRLFonte Fonte;
    TRLAlinhamento Alinhamento = TRLAlinhamento::taEsquerda;
    TRLInfo Info = TRLInfo::itNenhum;
    QLineF Linha;
    double Espessura = 0.75;
    QImage Imagem;
    QPainterPath Caminho;
};

struct TRLPagina {
    std::vector<TRLOperacao> Operacoes;
    int Numero = 1;  // number shown on the page
    int Total = 1;   // last page number shown
    const TRLReport* Relatorio = nullptr;
};

// Texts of the PDF information dictionary.
struct TRLInfoDocumento {
    QString Titulo;
    QString PalavrasChave;
    QString Criador;
    QString Assunto;
};

class TRLReport {
  public:
    TRLReport();
    TRLReport(const TRLReport&) = delete;
    TRLReport& operator=(const TRLReport&) = delete;

    double LarguraPagina = kLarguraA4;
    double AlturaPagina = kAlturaA4;
    // Margins in millimetres.
    double MargemSuperior = 5.0;
    double MargemInferior = 5.0;
    double MargemEsquerda = 6.0;
    double MargemDireita = 5.1;
    // The report's own title (the print job's name); the PDF takes Info.
    QString Titulo;
    TRLInfoDocumento Info;
    bool MostrarProgresso = false;
    bool DialogoImpressao = false;
    // Composite option: the pages of this report are numbered from 1 in a chained job.
    bool ReiniciarNumeroPagina = false;
    // The next report of the job (not owned).
    TRLReport* ProximoRelatorio = nullptr;
    // Runs once when the report starts.
    std::function<void(TRLReport&)> BeforePrint;
    // The data request: answers whether a record follows; without it one record prints.
    std::function<bool()> NeedData;

    TRLBanda& AdicionarBanda(TRLTipoBanda tipo, const QString& nome, double altura);
    TRLBanda* Localizar(const QString& nome) const;
    const std::vector<std::unique_ptr<TRLBanda>>& Bandas() const { return bandas_; }

    // The record number of the detail band being printed (1-based).
    int RecNo() const { return recNo_; }

    // Runs this report and every report chained after it; the pages of the whole job.
    std::vector<TRLPagina> Preparar();

    // Writes the pages of the job as one PDF document with this report's information.
    // Raises EFscException with the reason when the device cannot be written.
    void SalvarPDF(QIODevice& destino);
    // Paints the pages of the job on a printer (already configured).
    void Imprimir(QPrinter& impressora);

    // Paints one prepared page with the painter in design pixels.
    static void DesenharPagina(QPainter& p, const TRLPagina& pagina);
    static void SalvarPDF(const std::vector<TRLPagina>& paginas, const TRLInfoDocumento& info, QIODevice& destino);
    static void Imprimir(const std::vector<TRLPagina>& paginas, QPrinter& impressora);

  private:
    void PrepararEste(std::vector<TRLPagina>& paginas);
    std::vector<std::unique_ptr<TRLBanda>> bandas_;
    int recNo_ = 0;
};

}  // namespace danfse
