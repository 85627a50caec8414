/*
 * Turns bands of controls into pages of positioned drawing orders and paints those pages to a PDF
 * or a printer. Each band is filled by its own event, measured so that long memos make it grow,
 * then placed on the current page, moved to a new one or cut in parts. Chained reports add to one
 * list of pages, which is numbered only once all are laid out, so labels with page numbers get
 * their digits while painting. Layout and painting take their fonts from the same function, so
 * measured widths match what is drawn. PDF keywords and subject are appended to the finished bytes
 * afterwards.
 */
#include "danfse/FscRLReport.h"

#include <QBuffer>
#include <QByteArray>
#include <QRegularExpression>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QIODevice>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "nfse_model/FscXmlUtil.h"
#include "platform/Exceptions.h"
#include "platform/Resources.h"

namespace danfse {

double MilimetrosParaPixels(double mm) { return mm * kPixelsPorPolegada / 25.4; }

// The family is resolved once and kept under the lock, so that reports laid out in several threads
// register the fonts a single time. When the call throws, nothing is kept and a later call tries
// again.
QString FamiliaFonteRelatorio() {
    static std::mutex trava;
    static QString familia;
    std::lock_guard<std::mutex> guarda(trava);
    if (!familia.isEmpty()) return familia;
    if (!QGuiApplication::instance())
        throw platform::EFscException("O relatório precisa da aplicação gráfica iniciada (QGuiApplication).");
    // Both faces are registered so that bold text uses real bold glyphs, but only the first family
    // name found is kept.
    for (const char* nome : {"LiberationSans-Regular.ttf", "LiberationSans-Bold.ttf"}) {
        auto dados = platform::FindResource(nome);
        if (!dados) continue;
        const int id =
            QFontDatabase::addApplicationFontFromData(QByteArray(dados->data(), static_cast<qsizetype>(dados->size())));
        const QStringList familias = QFontDatabase::applicationFontFamilies(id);
        if (id >= 0 && !familias.isEmpty() && familia.isEmpty()) familia = familias.first();
    }
    // Without the embedded files the installed Liberation Sans (fonts-liberation2) serves.
    if (familia.isEmpty()) familia = QStringLiteral("Liberation Sans");
    return familia;
}

namespace {

QFont FonteQt(const TRLFonte& f) {
    QFont q(FamiliaFonteRelatorio());
    // Qt rejects a pixel size of zero or less, so the size is raised to at least 1.
    q.setPixelSize(std::max(1, f.Pixels));
    q.setBold(f.Negrito);
    // Hinting would fit glyph advances to the pixels of one device. Without it, widths measured
    // during layout still hold when the page is painted at another scale.
    q.setHintingPreference(QFont::PreferNoHinting);
    q.setKerning(false);
    return q;
}

double AlturaLinha(const TRLFonte& f) {
    QFontMetricsF m(FonteQt(f));
    // The line height never falls below 1.15 times the font size: a 10 pixel font takes at least
    // 11.5, even when its metrics report less.
    return std::max<double>(m.height(), f.Pixels * 1.15);
}

// Wraps the text at word boundaries (or anywhere in a word wider than the line) to the
// width; every line break of the text starts a new line.
QStringList QuebrarLinhas(const QString& texto, const TRLFonte& fonte, double largura) {
    QStringList linhas;
    QString t = texto;
    // The pair must be replaced before the lone carriage return, or each Windows line break would
    // become two and print an empty line.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QChar('\r'), QChar('\n'));
    // A tab (pasted from a spreadsheet or another document) has no width of its own in a
    // layout without tab stops: it prints as the space it stands for.
    t.replace(QChar('\t'), QChar(' '));
    const QFont q = FonteQt(fonte);
    QTextOption opcao;
    opcao.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    for (const QString& paragrafo : t.split(QChar('\n'))) {
        // An empty paragraph is kept as an empty line, so blank lines inside the text still take
        // up height.
        if (paragrafo.isEmpty()) {
            linhas << QString();
            continue;
        }
        QTextLayout layout(paragrafo, q);
        layout.setTextOption(opcao);
        layout.beginLayout();
        for (;;) {
            QTextLine linha = layout.createLine();
            if (!linha.isValid()) break;
            // A little room so that a device with other metrics never pushes a glyph out.
            linha.setLineWidth(std::max(1.0, largura - 2.0));
        }
        layout.endLayout();
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine l = layout.lineAt(i);
            // The layout leaves the blanks at a wrap point on the line they follow. They are
            // removed because they would shift centred or right-aligned text.
            QString parte = paragrafo.mid(l.textStart(), l.textLength());
            while (!parte.isEmpty() && parte.back().isSpace()) parte.chop(1);
            linhas << parte;
        }
    }
    // Line breaks at the end of the text add no empty lines.
    while (linhas.size() > 1 && linhas.back().isEmpty()) linhas.removeLast();
    if (linhas.isEmpty()) linhas << QString();
    return linhas;
}

// Shrinks the font one pixel at a time until the text fits, and cuts the text with an ellipsis if
// it is still too wide at 6. If a text 130 wide at 12 pixels scales evenly, it measures about 119
// at 11 and 108 at 10, so in an area of 110 it stops at 10. A font that starts at 6 or less is not
// reduced, only cut.
void AjustarLargura(TRLOperacao& op) {
    const double largura = op.Area.width();
    QFontMetricsF m(FonteQt(op.Fonte));
    while (op.Fonte.Pixels > 6 && m.horizontalAdvance(op.Texto) > largura) {
        --op.Fonte.Pixels;
        m = QFontMetricsF(FonteQt(op.Fonte));
    }
    if (m.horizontalAdvance(op.Texto) > largura) op.Texto = m.elidedText(op.Texto, Qt::ElideRight, largura);
}

// One band turned into drawing orders in band coordinates, with its height.
struct BandaMedida {
    std::vector<TRLOperacao> ops;
    double altura = 0;
};

// Works in three passes: wrap the memos and find how much each outgrows its area, push down the
// controls below them, then emit the drawing orders at their final places. Hidden controls are
// left out from the start, so they neither grow the band nor push anything.
BandaMedida Medir(const TRLBanda& banda) {
    struct Item {
        const TRLControle* c;
        // How far the control moves down because of memos above it; cresc is how much its own text
        // outgrows the designed height.
        double desloc = 0;
        double cresc = 0;
        QStringList linhas;
        double alturaLinha = 0;
        bool memo = false;
    };
    std::vector<Item> itens;
    for (const auto& c : banda.Controles)
        if (c->Visivel) itens.push_back(Item{c.get(), 0, 0, {}, 0, false});
    // The push-down pass looks only at earlier items, so a memo has to come before whatever lies
    // below it. The stable sort keeps controls with the same top in the order they were added,
    // which is also their painting order.
    std::stable_sort(itens.begin(), itens.end(),
                     [](const Item& a, const Item& b) { return a.c->Area.top() < b.c->Area.top(); });
    for (auto& it : itens) {
        if (auto t = dynamic_cast<const TRLTexto*>(it.c); t && t->Memo) {
            it.memo = true;
            it.linhas = QuebrarLinhas(t->Caption, t->Fonte, t->Area.width());
            it.alturaLinha = AlturaLinha(t->Fonte);
            // Five lines of 12 in a memo 40 high grow it by 20. A text shorter than its area gives
            // 0, so the controls below never move up.
            it.cresc = std::max(0.0, it.linhas.size() * it.alturaLinha - t->Area.height());
        }
    }
    // A control moves down by the growth of every memo that ends above it (design
    // positions), memos below memos accumulating.
    for (std::size_t i = 0; i < itens.size(); ++i) {
        // The largest push wins, not the sum: two memos side by side that grow by 10 and 24 move
        // the control below them by 24. Stacked memos add up because the lower one already carries
        // the shift of the upper one.
        double d = 0;
        for (std::size_t j = 0; j < i; ++j)
            if (itens[j].memo && itens[j].c->Area.bottom() <= itens[i].c->Area.top() + 0.01)
                d = std::max(d, itens[j].desloc + itens[j].cresc);
        itens[i].desloc = d;
    }
    BandaMedida m;
    double crescimento = 0;
    for (const auto& it : itens) {
        // If a memo grows by 10 and the one below it by 5, the second ends 15 lower than designed,
        // and a band 100 high becomes 115. The space designed below the last control is kept.
        crescimento = std::max(crescimento, it.desloc + it.cresc);
        const QRectF a = it.c->Area.translated(0, it.desloc);
        if (auto t = dynamic_cast<const TRLTexto*>(it.c)) {
            if (t->Memo) {
                // Each line becomes an order of its own, so that a band too tall for a page can be
                // cut between two lines of a memo.
                for (int k = 0; k < it.linhas.size(); ++k) {
                    TRLOperacao op;
                    op.tipo = TRLOperacao::Tipo::Texto;
                    op.Area = QRectF(a.left(), a.top() + k * it.alturaLinha, a.width(), it.alturaLinha);
                    op.Texto = it.linhas[k];
                    op.Fonte = t->Fonte;
                    op.Alinhamento = t->Alinhamento;
                    m.ops.push_back(std::move(op));
                }
            } else {
                TRLOperacao op;
                op.tipo = TRLOperacao::Tipo::Texto;
                op.Area = a;
                op.Texto = t->Caption;
                op.Fonte = t->Fonte;
                // Labels that carry a page number are not fitted here, because their digits are
                // added only at painting and the final width is still unknown.
                if (t->Encolher && t->Info == TRLInfo::itNenhum && !op.Texto.isEmpty()) AjustarLargura(op);
                op.Alinhamento = t->Alinhamento;
                op.Info = t->Info;
                m.ops.push_back(std::move(op));
            }
        } else if (auto img = dynamic_cast<const TRLImagem*>(it.c)) {
            // A null image draws nothing, yet its place in the band stays reserved.
            if (img->Imagem.isNull()) continue;
            QRectF alvo = a;
            // Without Esticar the proportions are kept, and unless Escalonar is set the image is
            // only ever reduced: 200 by 100 in an area of 80 by 80 becomes 80 by 40. It stays at
            // the top left unless Centralizar moves it to the middle.
            if (!img->Esticar) {
                QSizeF tam = img->Imagem.size();
                if (img->Escalonar || tam.width() > a.width() || tam.height() > a.height())
                    tam.scale(a.size(), Qt::KeepAspectRatio);
                alvo.setSize(tam);
                if (img->Centralizar) alvo.moveCenter(a.center());
            }
            TRLOperacao op;
            op.tipo = TRLOperacao::Tipo::Imagem;
            op.Area = alvo;
            op.Imagem = img->Imagem;
            m.ops.push_back(std::move(op));
        } else if (auto qr = dynamic_cast<const TRLQRCode*>(it.c)) {
            if (qr->Matriz.Vazia()) continue;
            const int n = qr->Matriz.Largura;
            // Modules must be square, so the symbol takes the shorter side and is centred. In an
            // area of 100 by 80, 25 modules measure 3.2 each and the symbol starts 10 from the
            // left.
            const double lado = std::min(a.width(), a.height());
            const double modulo = lado / n;
            const QPointF origem(a.left() + (a.width() - lado) / 2, a.top() + (a.height() - lado) / 2);
            QPainterPath caminho;
            caminho.setFillRule(Qt::WindingFill);
            // One rectangle per run of dark modules of a row: one filled path, no seams.
            for (int y = 0; y < n; ++y) {
                int x = 0;
                while (x < n) {
                    if (!qr->Matriz.Escuro(x, y)) {
                        ++x;
                        continue;
                    }
                    int fim = x;
                    while (fim < n && qr->Matriz.Escuro(fim, y)) ++fim;
                    caminho.addRect(
                        QRectF(origem.x() + x * modulo, origem.y() + y * modulo, (fim - x) * modulo, modulo));
                    x = fim;
                }
            }
            TRLOperacao op;
            op.tipo = TRLOperacao::Tipo::Caminho;
            op.Area = QRectF(origem, QSizeF(lado, lado));
            op.Caminho = caminho;
            m.ops.push_back(std::move(op));
        } else if (auto l = dynamic_cast<const TRLLinha*>(it.c)) {
            TRLOperacao op;
            op.tipo = TRLOperacao::Tipo::Linha;
            // The line runs along the diagonal of its area, so a height of 0 gives a horizontal
            // line and a width of 0 a vertical one.
            op.Linha = QLineF(a.topLeft(), a.bottomRight());
            op.Area = a;
            op.Espessura = l->Espessura;
            m.ops.push_back(std::move(op));
        }
    }
    m.altura = banda.Altura + crescimento;
    return m;
}

TRLOperacao LinhaOp(QPointF a, QPointF b) {
    TRLOperacao op;
    op.tipo = TRLOperacao::Tipo::Linha;
    op.Linha = QLineF(a, b);
    // The area is normalized because page splitting compares its top and bottom, whatever
    // direction the line was given in.
    op.Area = QRectF(a, b).normalized();
    return op;
}

// A side is drawn only if the band asks for it; topo and base let the caller suppress the
// horizontal ones as well.
void Moldura(std::vector<TRLOperacao>& destino, const TRLBordas& b, QRectF r, bool topo, bool base) {
    if (b.Topo && topo) destino.push_back(LinhaOp(r.topLeft(), r.topRight()));
    if (b.Esquerda) destino.push_back(LinhaOp(r.topLeft(), r.bottomLeft()));
    if (b.Direita) destino.push_back(LinhaOp(r.topRight(), r.bottomRight()));
    if (b.Base && base) destino.push_back(LinhaOp(r.bottomLeft(), r.bottomRight()));
}

// The highest cut at or above `limite` that crosses no text, image or QR code.
double Corte(const std::vector<TRLOperacao>& ops, double limite) {
    double c = limite;
    // Raising the cut above one order may place it inside another, so the search repeats until
    // nothing moves. From a limit of 100, a text from 90 to 105 raises it to 90, and then an image
    // from 80 to 95 raises it to 80. The result can be 0 or less when the first item itself does
    // not fit. Lines are ignored because the caller can divide them.
    for (bool mudou = true; mudou;) {
        mudou = false;
        for (const auto& op : ops) {
            if (op.tipo == TRLOperacao::Tipo::Linha) continue;
            if (op.Area.top() < c - 0.01 && op.Area.bottom() > c + 0.01) {
                c = op.Area.top();
                mudou = true;
            }
        }
    }
    return c;
}

}  // namespace

TRLTexto& TRLBanda::Label(const QString& nome, double x, double y, double largura, double altura,
                          const QString& caption, TRLFonte fonte, TRLAlinhamento alinhamento) {
    auto& t = Adicionar<TRLTexto>(nome, QRectF(x, y, largura, altura));
    t.Caption = caption;
    t.Fonte = fonte;
    t.Alinhamento = alinhamento;
    return t;
}

// The height given is a minimum: when the wrapped text needs more, the band grows and the controls
// below move down.
TRLTexto& TRLBanda::MemoTexto(const QString& nome, double x, double y, double largura, double altura, TRLFonte fonte) {
    auto& t = Adicionar<TRLTexto>(nome, QRectF(x, y, largura, altura));
    t.Fonte = fonte;
    t.Memo = true;
    return t;
}

// With repeated names the first control added is the one found.
TRLControle* TRLBanda::Localizar(const QString& nome) const {
    for (const auto& c : Controles)
        if (c->Nome == nome) return c.get();
    return nullptr;
}

// Throws both when the name is missing and when it belongs to a control that is not a text, so a
// wrong name stops the report instead of leaving a field blank.
TRLTexto& TRLBanda::Texto(const QString& nome) const {
    auto t = dynamic_cast<TRLTexto*>(Localizar(nome));
    if (!t)
        throw platform::EFscException("Controle de texto não encontrado na banda " + Nome.toStdString() + ": " +
                                      nome.toStdString());
    return *t;
}

TRLReport::TRLReport() = default;

// The band is held through a pointer, so the returned reference stays valid while more bands are
// added. Bands of the same type print in the order they were added.
TRLBanda& TRLReport::AdicionarBanda(TRLTipoBanda tipo, const QString& nome, double altura) {
    bandas_.push_back(std::make_unique<TRLBanda>(tipo, nome, altura));
    return *bandas_.back();
}

TRLBanda* TRLReport::Localizar(const QString& nome) const {
    for (const auto& b : bandas_)
        if (b->Nome == nome) return b.get();
    return nullptr;
}

// Lays out this report alone and appends its pages to the list shared by the chain. The title
// bands print once, the detail bands once per record and the summary bands at the end, while the
// header bands are prepared again for every page.
void TRLReport::PrepararEste(std::vector<TRLPagina>& paginas) {
    recNo_ = 0;
    // Runs before the margins and the page size are read, so the event can still change them.
    if (BeforePrint) BeforePrint(*this);
    const double x0 = MilimetrosParaPixels(MargemEsquerda);
    const double topo = MilimetrosParaPixels(MargemSuperior);
    const double base = AlturaPagina - MilimetrosParaPixels(MargemInferior);
    const double largura = LarguraPagina - x0 - MilimetrosParaPixels(MargemDireita);
    double y = topo;
    double inicioCorpo = topo;  // below the page headers
    TRLPagina* pagina = nullptr;

    // Moves orders from band coordinates to the page. Area, line and path are all shifted, since
    // each kind of order is drawn from a different one.
    auto colocar = [&](const std::vector<TRLOperacao>& ops, double dy) {
        for (const auto& op : ops) {
            TRLOperacao o = op;
            o.Area.translate(x0, dy);
            o.Linha.translate(x0, dy);
            o.Caminho.translate(x0, dy);
            pagina->Operacoes.push_back(std::move(o));
        }
    };
    // Runs the band's event and measures only afterwards, because the event may change the texts
    // that decide the height. It can drop the band through imprimir or by clearing Visivel, hence
    // the second test. A band already hidden never gets its event called.
    auto preparar = [&](TRLBanda& b, BandaMedida& m) {
        if (!b.Visivel) return false;
        bool imprimir = true;
        if (b.BeforePrint) b.BeforePrint(b, imprimir);
        if (!imprimir || !b.Visivel) return false;
        m = Medir(b);
        return true;
    };
    auto novaPagina = [&]() {
        paginas.push_back(TRLPagina{});
        // Taken again for every page, because adding to the vector may move the pages and leave
        // the old pointer dangling.
        pagina = &paginas.back();
        pagina->Relatorio = this;
        y = topo;
        for (auto& b : bandas_) {
            if (b->Tipo != TRLTipoBanda::btCabecalho) continue;
            BandaMedida m;
            if (!preparar(*b, m)) continue;
            colocar(m.ops, y);
            Moldura(pagina->Operacoes, b->Bordas, QRectF(x0, y, largura, m.altura), true, true);
            y += m.altura;
        }
        // The body starts wherever the headers end on this page, and that may differ between pages
        // since their events run each time.
        inicioCorpo = y;
    };
    // Places a band whole if it can. With a body from 100 to 1000 and y at 700, a band 500 high
    // goes to a new page, as it fits in the 900 there. A band 1200 high fits on no page: if
    // nothing crosses the limit, 300 of it print here and the other 900 exactly fill the next
    // page.
    auto imprimirBanda = [&](TRLBanda& b) {
        BandaMedida m;
        if (!preparar(b, m)) return;
        std::vector<TRLOperacao> resto = std::move(m.ops);
        double altura = m.altura;
        bool primeiraParte = true;
        while (true) {
            if (y + altura <= base + 0.01) {
                colocar(resto, y);
                Moldura(pagina->Operacoes, b.Bordas, QRectF(x0, y, largura, altura), primeiraParte || b.Bordas.Esquerda,
                        true);
                y += altura;
                return;
            }
            // It does not fit: whole on a new page when a page holds it, else split.
            const double espacoPagina = base - inicioCorpo;
            if (y > inicioCorpo + 0.01 && altura <= espacoPagina + 0.01) {
                novaPagina();
                continue;
            }
            // The cut is measured from the top of what remains of the band, so the limit is the
            // room left on the page.
            double c = Corte(resto, base - y);
            // No whole item fits in the room left. A new page is tried first; if the band already
            // starts at the top of the body, another page would give no more room, so the cut is
            // forced.
            if (c <= 0.01) {
                if (y > inicioCorpo + 0.01) {
                    novaPagina();
                    continue;
                }
                c = base - y;  // nothing can be kept whole even on an empty page
            }
            std::vector<TRLOperacao> antes, depois;
            for (auto& op : resto) {
                if (op.tipo == TRLOperacao::Tipo::Linha && op.Area.top() < c && op.Area.bottom() > c) {
                    TRLOperacao a = op, d = op;
                    // A line from 0 to 200 cut at 150 divides at 0.75 of its length. Horizontal
                    // lines never get here, because their top and bottom are equal, so the divisor
                    // is not zero.
                    const double frac = (c - op.Linha.y1()) / (op.Linha.y2() - op.Linha.y1());
                    const QPointF meio = op.Linha.pointAt(frac);
                    a.Linha = QLineF(op.Linha.p1(), meio);
                    d.Linha = QLineF(meio, op.Linha.p2()).translated(0, -c);
                    antes.push_back(a);
                    depois.push_back(d);
                } else if (op.Area.top() < c - 0.01) {
                    antes.push_back(std::move(op));
                } else {
                    // The remainder moves up by the height already printed, so the next turn of
                    // the loop can treat it as a band that starts at 0.
                    op.Area.translate(0, -c);
                    op.Linha.translate(0, -c);
                    op.Caminho.translate(0, -c);
                    depois.push_back(std::move(op));
                }
            }
            colocar(antes, y);
            Moldura(pagina->Operacoes, b.Bordas, QRectF(x0, y, largura, c), primeiraParte, true);
            resto = std::move(depois);
            altura -= c;
            primeiraParte = false;
            novaPagina();
        }
    };

    // Opened before any band, because placing one needs a current page. A report in which no band
    // prints therefore still yields one page.
    novaPagina();
    for (auto& b : bandas_)
        if (b->Tipo == TRLTipoBanda::btTitulo) imprimirBanda(*b);
    int registros = 0;
    // Without NeedData the details run exactly once. With it they run for as long as it returns
    // true, which may be not at all.
    while (NeedData ? NeedData() : registros == 0) {
        ++registros;
        for (auto& b : bandas_) {
            if (b->Tipo != TRLTipoBanda::btDetalhe) continue;
            // The count is asked again for each record, and 0 skips the band. recNo_ starts at 1
            // and is set before the band's event runs, so the event can tell which item it is
            // printing.
            const int n = b->Registros ? b->Registros() : 1;
            for (int r = 1; r <= n; ++r) {
                recNo_ = r;
                imprimirBanda(*b);
            }
        }
    }
    for (auto& b : bandas_)
        if (b->Tipo == TRLTipoBanda::btSumario) imprimirBanda(*b);
}

// Lays out the whole chain first and numbers afterwards, since a total is known only at the end.
// For reports of 2 and 3 pages the numbers run from 1 to 5 of 5, or 1 to 2 of 2 and then 1 to 3 of
// 3 when the second has ReiniciarNumeroPagina set.
std::vector<TRLPagina> TRLReport::Preparar() {
    std::vector<TRLPagina> paginas;
    std::vector<std::pair<std::size_t, std::size_t>> grupos;  // [first, last) of each numbering
    for (TRLReport* r = this; r; r = r->ProximoRelatorio) {
        const std::size_t inicio = paginas.size();
        r->PrepararEste(paginas);
        if (grupos.empty() || r->ReiniciarNumeroPagina)
            grupos.push_back({inicio, paginas.size()});
        else
            grupos.back().second = paginas.size();
        // A chain that leads back to the report it started from ends here instead of printing
        // again.
        if (r->ProximoRelatorio == this) break;
    }
    for (const auto& [a, b] : grupos)
        for (std::size_t i = a; i < b; ++i) {
            paginas[i].Numero = static_cast<int>(i - a + 1);
            paginas[i].Total = static_cast<int>(b - a);
        }
    return paginas;
}

void TRLReport::DesenharPagina(QPainter& p, const TRLPagina& pagina) {
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    for (const auto& op : pagina.Operacoes) {
        switch (op.tipo) {
            case TRLOperacao::Tipo::Texto: {
                QString texto = op.Texto;
                // The number follows the caption, so a caption ending in a space reads as one
                // phrase with it.
                if (op.Info == TRLInfo::itNumeroPagina)
                    texto += QString::number(pagina.Numero);
                else if (op.Info == TRLInfo::itUltimaPagina)
                    texto += QString::number(pagina.Total);
                else if (op.Info == TRLInfo::itPaginaDeTotal)
                    texto += QString::number(pagina.Numero) + "/" + QString::number(pagina.Total);
                if (texto.isEmpty()) break;
                p.setFont(FonteQt(op.Fonte));
                p.setPen(op.Fonte.Cor);
                // Text slightly larger than its area is still painted whole, not clipped at the
                // edge.
                int flags = Qt::AlignTop | Qt::TextSingleLine | Qt::TextDontClip;
                flags |= op.Alinhamento == TRLAlinhamento::taCentro    ? Qt::AlignHCenter
                         : op.Alinhamento == TRLAlinhamento::taDireita ? Qt::AlignRight
                                                                       : Qt::AlignLeft;
                p.drawText(op.Area, flags, texto);
                break;
            }
            case TRLOperacao::Tipo::Linha:
                // The pen is set for each line because a text drawn earlier may have left its own
                // colour in it.
                p.setPen(QPen(Qt::black, op.Espessura));
                p.drawLine(op.Linha);
                break;
            case TRLOperacao::Tipo::Imagem:
                p.drawImage(op.Area, op.Imagem);
                break;
            case TRLOperacao::Tipo::Caminho:
                p.fillPath(op.Caminho, Qt::black);
                break;
        }
    }
}

namespace {

// Document texts go inside XML elements, where a bare ampersand or angle bracket would make the
// metadata unreadable.
QString Escapar(const QString& s) {
    return QString::fromStdString(nfse_model::EscaparXml(s.toStdString(), nfse_model::kEscapesAtributo));
}

QByteArray Xmp(const TRLInfoDocumento& info) {
    QString x =
        "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
        "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
        "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/' "
        "xmlns:pdf='http://ns.adobe.com/pdf/1.3/' xmlns:xmp='http://ns.adobe.com/xap/1.0/'>";
    x += "<dc:title><rdf:Alt><rdf:li xml:lang='x-default'>" + Escapar(info.Titulo) + "</rdf:li></rdf:Alt></dc:title>";
    if (!info.Assunto.isEmpty())
        x += "<dc:description><rdf:Alt><rdf:li xml:lang='x-default'>" + Escapar(info.Assunto) +
             "</rdf:li></rdf:Alt></dc:description>";
    x += "<pdf:Keywords>" + Escapar(info.PalavrasChave) + "</pdf:Keywords>";
    x += "<xmp:CreatorTool>" + Escapar(info.Criador) + "</xmp:CreatorTool>";
    x += "</rdf:Description></rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";
    return x.toUtf8();
}

}  // namespace

namespace {

// A PDF text string: UTF-16BE with its byte-order mark, written in hexadecimal.
QByteArray TextoPdf(const QString& s) {
    QByteArray r = "<FEFF";
    for (QChar c : s) r += QByteArray::number(c.unicode(), 16).rightJustified(4, '0').toUpper();
    return r + ">";
}

}  // namespace

// Adds entries to the information dictionary without touching the existing bytes, since the
// offsets in the cross-reference table depend on them. Whenever an expected piece is not found,
// the document is returned unchanged.
QByteArray AcrescentarInfoPDF(const QByteArray& pdf, const QList<QPair<QByteArray, QString>>& entradas) {
    if (entradas.isEmpty()) return pdf;
    const qsizetype trailer = pdf.lastIndexOf("trailer");
    if (trailer < 0) return pdf;
    const QByteArray cauda = pdf.mid(trailer);
    static const QRegularExpression reInfo(R"(/Info\s+(\d+)\s+(\d+)\s+R)"), reRoot(R"(/Root\s+(\d+)\s+(\d+)\s+R)"),
        reSize(R"(/Size\s+(\d+))"), reXref(R"(startxref\s+(\d+))");
    // Latin-1 maps every byte to one character, so binary bytes in the tail cannot upset the
    // conversion.
    const QString t = QString::fromLatin1(cauda);
    const auto mInfo = reInfo.match(t), mRoot = reRoot.match(t), mSize = reSize.match(t), mXref = reXref.match(t);
    if (!mInfo.hasMatch() || !mRoot.hasMatch() || !mSize.hasMatch() || !mXref.hasMatch()) return pdf;
    // The leading line break keeps object 5 from being found inside "15 0 obj".
    const QByteArray cabecalho = "\n" + mInfo.captured(1).toLatin1() + " " + mInfo.captured(2).toLatin1() + " obj";
    const qsizetype inicio = pdf.indexOf(cabecalho);
    if (inicio < 0) return pdf;
    const qsizetype corpo = inicio + cabecalho.size();
    const qsizetype fim = pdf.indexOf("endobj", corpo);
    if (fim < 0) return pdf;
    QByteArray dicionario = pdf.mid(corpo, fim - corpo).trimmed();
    // The last closing mark belongs to the outer dictionary even when others are nested in it, so
    // the new entries go right before it.
    const qsizetype fecha = dicionario.lastIndexOf(">>");
    if (!dicionario.startsWith("<<") || fecha < 0) return pdf;
    QByteArray novos;
    for (const auto& [chave, valor] : entradas) novos += "/" + chave + " " + TextoPdf(valor) + "\n";
    dicionario.insert(fecha, novos);
    // An incremental update: the Info object again, a cross-reference section for it
    // alone and a trailer pointing back to the previous one.
    QByteArray r = pdf;
    if (!r.endsWith('\n')) r += '\n';
    // Cross-reference positions count bytes from the start of the file, so each is taken just
    // before its part is appended.
    const qsizetype posObjeto = r.size();
    r += mInfo.captured(1).toLatin1() + " " + mInfo.captured(2).toLatin1() + " obj\n" + dicionario + "\nendobj\n";
    const qsizetype posXref = r.size();
    char entrada[32];
    // The format requires entries of exactly 20 bytes: ten digits of offset, five of generation,
    // the letter n, the separators and a two-character ending. The space before the line break is
    // part of that size.
    std::snprintf(entrada, sizeof entrada, "%010lld %05d n \n", static_cast<long long>(posObjeto),
                  mInfo.captured(2).toInt());
    r += "xref\n" + mInfo.captured(1).toLatin1() + " 1\n" + entrada;
    // Size is repeated as it was because the update reuses an existing object number and adds
    // none.
    r += "trailer\n<<\n/Size " + mSize.captured(1).toLatin1() + "\n/Info " + mInfo.captured(1).toLatin1() + " " +
         mInfo.captured(2).toLatin1() + " R\n/Root " + mRoot.captured(1).toLatin1() + " " +
         mRoot.captured(2).toLatin1() + " R\n/Prev " + mXref.captured(1).toLatin1() + "\n>>\nstartxref\n" +
         QByteArray::number(posXref) + "\n%%EOF\n";
    return r;
}

void TRLReport::SalvarPDF(const std::vector<TRLPagina>& paginas, const TRLInfoDocumento& info, QIODevice& destino) {
    // Makes a missing graphical application fail here, before any document is started.
    FamiliaFonteRelatorio();
    QByteArray bytes;
    {
        // This block closes the painter, the writer and the buffer before the bytes are read again
        // below.
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter w(&buffer);
        w.setPageSize(QPageSize(QPageSize::A4));
        // The layout already includes the margins in its coordinates, so the writer must add none.
        w.setPageMargins(QMarginsF(0, 0, 0, 0));
        // With the writer at the layout's own resolution, one layout pixel is one device unit and
        // the pages are painted without scaling.
        w.setResolution(static_cast<int>(kPixelsPorPolegada));
        w.setTitle(info.Titulo);
        w.setCreator(info.Criador);
        w.setDocumentXmpMetadata(Xmp(info));
        QPainter p;
        if (!p.begin(&w)) throw platform::EFscException("Erro ao gerar PDF. Não foi possível iniciar o documento.");
        for (std::size_t i = 0; i < paginas.size(); ++i) {
            // The writer opens with a page ready, so a new one is asked for only between pages.
            if (i > 0) w.newPage();
            DesenharPagina(p, paginas[i]);
        }
        p.end();
    }
    // The PDF writer has no keywords nor subject: they join its information dictionary.
    QList<QPair<QByteArray, QString>> extras;
    if (!info.PalavrasChave.isEmpty()) extras.append({"Keywords", info.PalavrasChave});
    if (!info.Assunto.isEmpty()) extras.append({"Subject", info.Assunto});
    bytes = AcrescentarInfoPDF(bytes, extras);
    // A short write counts as a failure too, since a truncated PDF would not open properly.
    if (destino.write(bytes) != bytes.size())
        throw platform::EFscException("Erro ao gerar PDF. Não foi possível gravar o documento: " +
                                      destino.errorString().toStdString());
}

void TRLReport::SalvarPDF(QIODevice& destino) { SalvarPDF(Preparar(), Info, destino); }

void TRLReport::Imprimir(const std::vector<TRLPagina>& paginas, QPrinter& impressora) {
    FamiliaFonteRelatorio();
    // Puts the origin at the corner of the paper instead of the printable area, because the layout
    // coordinates already contain the margins.
    impressora.setFullPage(true);
    QPainter p;
    if (!p.begin(&impressora))
        throw platform::EFscException("Não foi possível iniciar a impressão em " +
                                      impressora.printerName().toStdString() + ".");
    // A printer with six times the layout's resolution gets a scale of 6, so the printed size
    // stays the same.
    const double escala = impressora.resolution() / kPixelsPorPolegada;
    for (std::size_t i = 0; i < paginas.size(); ++i) {
        if (i > 0) impressora.newPage();
        // Without saving and restoring, the scale would multiply from page to page: 6 on the
        // first, 36 on the second.
        p.save();
        p.scale(escala, escala);
        DesenharPagina(p, paginas[i]);
        p.restore();
    }
    p.end();
}

void TRLReport::Imprimir(QPrinter& impressora) {
    const auto paginas = Preparar();
    if (paginas.empty()) return;
    // The name and creator are set before painting begins, since the print job takes them when it
    // starts. The report's own title comes before the one in the document information.
    impressora.setDocName(Titulo.isEmpty() ? Info.Titulo : Titulo);
    impressora.setCreator(Info.Criador);
    Imprimir(paginas, impressora);
}

}  // namespace danfse
