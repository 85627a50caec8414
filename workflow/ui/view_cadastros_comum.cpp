#include "workflow/ui/view_cadastros_comum.h"

#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QFontMetrics>
#include <QPixmap>
#include <QVBoxLayout>

#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Resources.h"

namespace workflow::ui {

using foundation::ui::TBotao;
using foundation::ui::TListaImagens;

namespace {

QPixmap Icone(const char* nome) {
    QPixmap p;
    if (auto dados = platform::FindResource(nome))
        p.loadFromData(reinterpret_cast<const uchar*>(dados->data()), static_cast<uint>(dados->size()), "PNG");
    if (p.isNull()) {
        p = QPixmap(24, 24);
        p.fill(Qt::transparent);
    }
    return p;
}

// Runs a handler on a control's focus and key events.
class TGancho : public QObject {
  public:
    TGancho(QObject* dono) : QObject(dono) {}
    std::function<void()> Saida, Entrada;
    std::function<char32_t(char32_t)> Filtro;

  protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (e->type() == QEvent::FocusOut && Saida) Saida();
        if (e->type() == QEvent::FocusIn && Entrada) Entrada();
        if (e->type() == QEvent::KeyPress && Filtro) {
            auto* k = static_cast<QKeyEvent*>(e);
            const QString t = k->text();
            if (t.size() == 1 && t[0].isPrint() && !(k->modifiers() & Qt::ControlModifier)) {
                const char32_t r = Filtro(t[0].unicode());
                if (r == 0) return true;
                if (r != t[0].unicode()) {
                    if (auto* edit = qobject_cast<QLineEdit*>(obj)) edit->insert(QString::fromUcs4(&r, 1));
                    return true;
                }
            }
        }
        return QObject::eventFilter(obj, e);
    }
};

TGancho* Gancho(QWidget* c) {
    // Found by name: the class has no meta-object of its own to be cast by.
    if (auto* o = c->findChild<QObject*>(QStringLiteral("kovrGancho"), Qt::FindDirectChildrenOnly))
        return static_cast<TGancho*>(o);
    auto* g = new TGancho(c);
    g->setObjectName(QStringLiteral("kovrGancho"));
    c->installEventFilter(g);
    return g;
}

}  // namespace

TListaImagens* ImagensBotoes() {
    static TListaImagens* lista = [] {
        auto* l = new TListaImagens();
        const char* nomes[] = {nullptr,
                               "botao_document_new",
                               "botao_document_properties",
                               "botao_document_save",
                               "botao_process_stop",
                               "botao_edit_delete",
                               "botao_edit_undo",
                               "botao_document_open",
                               "botao_edit_find",
                               "botao_window_close"};
        for (const char* n : nomes) l->Imagens.push_back(n ? Icone(n) : Icone(""));
        return l;
    }();
    return lista;
}

TBotao* NovoBotao(QWidget* dono, const char* nome, const QString& legenda, const QString& dica, int imagem,
                  const QString& aguarde) {
    auto* b = new TBotao(dono);
    b->setObjectName(nome);
    b->SetCaption(legenda);
    b->setToolTip(dica);
    b->SetImages(ImagensBotoes());
    b->SetImageIndex(imagem);
    if (!aguarde.isEmpty()) b->TextoAguarde = aguarde;
    // Wide enough for the picture and the whole caption in the look's font.
    const int largura = QFontMetrics(b->font()).horizontalAdvance(legenda) + (imagem >= 0 ? 24 + 8 : 0) + 32;
    b->setMinimumSize(std::max(110, largura), 34);
    b->setMaximumHeight(34);
    return b;
}

TBotao* BotaoImagem(QWidget* dono, const char* nome, const QString& dica, int imagem) {
    auto* b = NovoBotao(dono, nome, QString(), dica, imagem);
    b->setMinimumSize(30, 26);
    b->setFixedSize(30, 26);
    return b;
}

TBotao* BotaoFechar(QWidget* dono, const char* nome) {
    auto* b = BotaoImagem(dono, nome, QStringLiteral("Fechar - ESC"), imgFechar);
    b->SetCorNormal(0x3939C0);
    b->setFixedSize(34, 30);
    return b;
}

QLabel* NovoTitulo(QWidget* dono, const QString& texto) {
    auto* l = new QLabel(texto, dono);
    l->setObjectName("LabelTitulo");
    QFont f = l->font();
    f.setPointSize(14);
    f.setBold(true);
    l->setFont(f);
    return l;
}

// A label above its control (and a picture button beside it).
QWidget* CampoRotulado(QWidget* dono, const QString& rotulo, QWidget* controle, QWidget* botao) {
    auto* w = new QWidget(dono);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    auto* l = new QLabel(rotulo, w);
    l->setObjectName(QStringLiteral("Label") + controle->objectName());
    v->addWidget(l);
    if (botao) {
        auto* h = new QHBoxLayout();
        h->setSpacing(3);
        h->addWidget(controle, 1);
        h->addWidget(botao);
        v->addLayout(h);
    } else {
        v->addWidget(controle);
    }
    return w;
}

std::string TextoMoeda(platform::Currency v) {
    std::int64_t raw = v.Raw();
    const bool negativo = raw < 0;
    if (negativo) raw = -raw;
    const std::int64_t centavos = (raw + 50) / 100;
    std::string s =
        std::to_string(centavos / 100) + "," + (centavos % 100 < 10 ? "0" : "") + std::to_string(centavos % 100);
    return (negativo && centavos != 0 ? "-" : "") + s;
}

std::optional<platform::Currency> MoedaDoTexto(const QString& texto) {
    const QString t = texto.trimmed();
    if (t.isEmpty()) return platform::Currency::FromInt(0);
    return platform::Currency::TryParse(S(t));
}

QDate DataQt(platform::TDateTime d) {
    if (d <= 0) return QDate::currentDate();
    int a = 0, m = 0, dia = 0;
    platform::DecodeDate(d, a, m, dia);
    return QDate(a, m, dia);
}

platform::TDateTime DataDe(const QDate& d) { return platform::EncodeDate(d.year(), d.month(), d.day()); }

void PintaCampo(QWidget* c, std::uint32_t cor) {
    c->setProperty("kovrCor", static_cast<uint>(cor));
    if (cor == 0)
        c->setStyleSheet(QString());
    else
        c->setStyleSheet(QStringLiteral("background-color: %1;").arg(foundation::ui::CorBGR(cor).name()));
}

std::uint32_t CorCampo(QWidget* c) { return c->property("kovrCor").toUInt(); }

std::string TituloAviso(const QObject* tela, const char* metodo, const char* linha) {
    return std::string(tela->metaObject()->className()) + " - " + metodo + ": Linha: " + linha;
}

void FiltraTeclas(QLineEdit* e, std::function<char32_t(char32_t)> f) { Gancho(e)->Filtro = std::move(f); }
void AoSair(QWidget* c, std::function<void()> a) { Gancho(c)->Saida = std::move(a); }
void AoEntrar(QWidget* c, std::function<void()> a) { Gancho(c)->Entrada = std::move(a); }

void DesligaGanchos(QWidget* tela) {
    for (auto* o : tela->findChildren<QObject*>(QStringLiteral("kovrGancho"))) delete o;
}

QTableWidget* NovaGrade(QWidget* dono, const std::vector<TColunaGrade>& colunas) {
    auto* g = new QTableWidget(dono);
    g->setObjectName("DBGridDados");
    g->setColumnCount(static_cast<int>(colunas.size()));
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g->verticalHeader()->setDefaultSectionSize(24);
    g->verticalHeader()->setFixedWidth(14);
    g->setWordWrap(false);
    for (int i = 0; i < static_cast<int>(colunas.size()); ++i) {
        auto* h = new QTableWidgetItem(colunas[i].Titulo);
        h->setTextAlignment(Qt::AlignCenter);
        g->setHorizontalHeaderItem(i, h);
        if (colunas[i].Largura == 0)
            g->setColumnHidden(i, true);
        else
            g->setColumnWidth(i, colunas[i].Largura);
    }
    return g;
}

void PreencheGrade(QTableWidget* g, const std::vector<TColunaGrade>& colunas, const foundation::TKovrTabela& dados) {
    g->setUpdatesEnabled(false);
    g->clearContents();
    g->setRowCount(static_cast<int>(dados.RecordCount()));
    const int colunaID = dados.IndiceColuna("ID");
    for (std::size_t r = 0; r < dados.RecordCount(); ++r) {
        for (int c = 0; c < static_cast<int>(colunas.size()); ++c) {
            const int i = dados.IndiceColuna(colunas[c].Campo);
            QString texto;
            if (i >= 0) {
                const auto& v = dados.Linhas[r][static_cast<std::size_t>(i)];
                texto = colunas[c].Texto ? colunas[c].Texto(v) : Q(v.AsString());
            }
            auto* item = new QTableWidgetItem(texto);
            item->setTextAlignment(colunas[c].Alinhamento);
            if (c == 0 && colunaID >= 0)
                item->setData(Qt::UserRole, dados.Linhas[r][static_cast<std::size_t>(colunaID)].AsInteger());
            g->setItem(static_cast<int>(r), c, item);
        }
    }
    g->setUpdatesEnabled(true);
}

int IDAtual(const QTableWidget* g) {
    const int r = g->currentRow();
    if (r < 0 || r >= g->rowCount() || !g->item(r, 0)) return 0;
    return g->item(r, 0)->data(Qt::UserRole).toInt();
}

bool LocalizaID(QTableWidget* g, int id) {
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0) && g->item(r, 0)->data(Qt::UserRole).toInt() == id) {
            g->setCurrentCell(r, 0);
            return true;
        }
    return false;
}

void TGravacaoConfig::Grava(const std::function<void()>& escreve, std::function<void()> desfaz) {
    if (falhou_) return;
    desfazer_.push_back(std::move(desfaz));
    try {
        escreve();
    } catch (const std::exception& e) {
        falhou_ = true;
        erro_ = e.what();
    }
}

bool TGravacaoConfig::Conclui() {
    if (!falhou_) return true;
    for (auto it = desfazer_.rbegin(); it != desfazer_.rend(); ++it) {
        try {
            (*it)();
        } catch (...) {
            // The cause of the failure usually refuses this write too; what is stored stays.
        }
    }
    desfazer_.clear();
    foundation::Kovr->Erro("Configurações", "As configurações não foram salvas; ficaram como estavam.\r\n\r\n" + erro_);
    return false;
}

}  // namespace workflow::ui
