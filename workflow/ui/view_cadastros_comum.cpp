#include "workflow/ui/view_cadastros_comum.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QVBoxLayout>

#include "foundation/KovrTools.h"

namespace workflow::ui {

using foundation::ui::TBotao;

TBotao* NovoBotao(QWidget* dono, const char* nome, const QString& legenda, const QString& dica, int imagem,
                  const QString& aguarde) {
    auto* b = telas::CriaBotao(dono, nome, legenda, imagem);
    b->setToolTip(dica);
    if (!aguarde.isEmpty()) b->TextoAguarde = aguarde;
    // Wide enough for the picture and the whole caption in the look's font.
    const int largura = QFontMetrics(b->font()).horizontalAdvance(legenda) + (imagem >= 0 ? 24 + 8 : 0) + 32;
    b->setMinimumSize(std::max(110, largura), 34);
    b->setMaximumHeight(34);
    return b;
}

TBotao* BotaoImagem(QWidget* dono, const char* nome, const QString& dica, int imagem) {
    auto* b = NovoBotao(dono, nome, QString(), dica, imagem);
    // No room for "Aguarde..." beside the image: the busy panel says it while a lookup runs.
    b->TextoAguarde.clear();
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

std::optional<platform::Currency> MoedaDoTexto(const QString& texto) {
    if (texto.trimmed().isEmpty()) return platform::Currency::FromInt(0);
    return telas::LeMoeda(texto);
}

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
    const int r = telas::LinhaAtual(g);
    if (r < 0 || r >= g->rowCount() || !g->item(r, 0)) return 0;
    return g->item(r, 0)->data(Qt::UserRole).toInt();
}

bool LocalizaID(QTableWidget* g, int id) {
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0) && g->item(r, 0)->data(Qt::UserRole).toInt() == id) {
            telas::SelecionaLinha(g, r);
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
