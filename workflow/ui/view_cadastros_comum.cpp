#include "workflow/ui/view_cadastros_comum.h"

#include <QAbstractSpinBox>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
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
    b->setMinimumSize(std::max({110, largura, telas::LarguraBotao(b)}), 34);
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

TBotao* BotaoFechar(QWidget* dono, const char* nome) { return telas::CriaBotaoFechar(dono, nome); }

QLabel* NovoTitulo(QWidget* dono, const QString& texto) {
    auto* l = new QLabel(texto, dono);
    l->setObjectName("LabelTitulo");
    QFont f = l->font();
    f.setPointSize(14);
    f.setBold(true);
    l->setFont(f);
    return l;
}

QLineEdit* NovoEdit(QWidget* dono, const char* nome, int maximo, bool caixaLivre) {
    auto* e = new QLineEdit(dono);
    e->setObjectName(nome);
    e->setMaxLength(maximo);
    if (caixaLivre) e->setProperty("kovrCaixaLivre", true);
    return e;
}

QHBoxLayout* FileiraBotoes(std::initializer_list<QWidget*> botoes) {
    auto* h = new QHBoxLayout();
    for (QWidget* b : botoes) h->addWidget(b);
    h->addStretch(1);
    return h;
}

namespace {

// The height of a one-line field in the look: every control under a caption takes it, so the
// fields of a row stand level.
int AlturaCampo() {
    static const int altura = QLineEdit().sizeHint().height();
    return altura;
}

}  // namespace

// A label above its control (and a picture button beside it).
QWidget* CampoRotulado(QWidget* dono, const QString& rotulo, QWidget* controle, QWidget* botao) {
    // A value shown under a caption and a date picker stand as tall as the edits beside them.
    if (auto* valor = qobject_cast<QLabel*>(controle)) {
        valor->setFixedHeight(AlturaCampo());
        valor->setAlignment((valor->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter);
    } else if (qobject_cast<QAbstractSpinBox*>(controle)) {
        controle->setFixedHeight(AlturaCampo());
    }
    auto* w = new QWidget(dono);
    auto* v = new QVBoxLayout(w);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(2);
    // In a row taller than the field (a group box beside it), the room left goes above the
    // caption: the caption stays just over its field, the field at the foot of the row.
    if (!qobject_cast<QPlainTextEdit*>(controle) && !qobject_cast<QTextEdit*>(controle)) v->addStretch(1);
    auto* l = new QLabel(rotulo, w);
    l->setObjectName(QStringLiteral("Label") + controle->objectName());
    v->addWidget(l);
    if (botao) {
        // The button as tall as the field: a taller one would lift the field above the
        // fields beside it in the row.
        botao->setFixedHeight(AlturaCampo());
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
