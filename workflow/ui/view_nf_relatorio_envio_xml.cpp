#include "workflow/ui/view_nf_relatorio_envio_xml.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "foundation/KovrCore.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTools.h"
#include "foundation/ui/view_principal.h"
#include "platform/DateTime.h"

namespace workflow::ui {

using foundation::Kovr;
using foundation::ui::TBotao;
using foundation::ui::TBotaoAtalho;

namespace {

QString Data(const foundation::TKovrValor& v, const char* formato) {
    return v.IsNull() ? QString() : Q(platform::FormatDateTime(formato, v.AsDateTime()));
}

}  // namespace

TNFRelatorioEnvioXmlView::TNFRelatorioEnvioXmlView(QWidget* owner) : TPadraoView(owner) {
    setObjectName("NFRelatorioEnvioXmlView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Relatório de envio de XMLs à contabilidade:"));
    btnFecha = BotaoFechar(this, "btnFecha");
    colunas_ = {
        {"PERIODO", QStringLiteral("Competência"), Qt::AlignCenter, 100,
         [](const foundation::TKovrValor& v) { return Data(v, "mm/yyyy"); }},
        {"MODELO_DESCR", QStringLiteral("Modelo"), Qt::AlignCenter, 80, {}},
        {"DATA_HORA", QStringLiteral("Enviado em"), Qt::AlignCenter, 130,
         [](const foundation::TKovrValor& v) { return Data(v, "dd/mm/yyyy hh:nn"); }},
        {"QTD", QStringLiteral("Documentos"), Qt::AlignCenter, 90, {}},
        {"MEIO_DESCR", QStringLiteral("Meio"), Qt::AlignCenter, 80, {}},
        {"DESTINO", QStringLiteral("Destino"), Qt::AlignLeft | Qt::AlignVCenter, 200, {}},
        {"ORIGEM", QStringLiteral("Origem"), Qt::AlignCenter, 90, {}},
    };
    DBGridDados = NovaGrade(this, colunas_);
    dtpInicio = new QDateEdit(this);
    dtpInicio->setObjectName("dtpInicio");
    dtpFim = new QDateEdit(this);
    dtpFim->setObjectName("dtpFim");
    for (auto* d : {dtpInicio, dtpFim}) {
        d->setCalendarPopup(true);
        d->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        d->setMinimumWidth(120);
    }
    const platform::TDateTime hoje = platform::Now();
    dtpInicio->setDate(DataQt(Kovr->PrimeiroDiaMes(platform::IncMonth(hoje, -11))));
    dtpFim->setDate(DataQt(Kovr->UltimoDiaMes(hoje)));
    btnExcluir = NovoBotao(this, "btnExcluir", QStringLiteral("Excluir"), QString(), imgExcluir);
    LabelQtdReg = new QLabel(QStringLiteral("0 registros encontrados"), this);
    LabelQtdReg->setObjectName("LabelQtdReg");
    LabelQtdReg->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    auto* topo = new QHBoxLayout();
    topo->addWidget(LabelTitulo);
    topo->addStretch(1);
    topo->addWidget(btnFecha);
    v->addLayout(topo);
    auto* periodo = new QGroupBox(QStringLiteral("Período"), this);
    auto* hp = new QHBoxLayout(periodo);
    hp->addWidget(dtpInicio);
    hp->addWidget(new QLabel(QStringLiteral("a"), periodo));
    hp->addWidget(dtpFim);
    auto* filtro = new QHBoxLayout();
    filtro->addWidget(periodo);
    filtro->addStretch(1);
    v->addLayout(filtro);
    v->addWidget(DBGridDados, 1);
    auto* baixo = new QHBoxLayout();
    baixo->addWidget(btnExcluir);
    baixo->addStretch(1);
    baixo->addWidget(LabelQtdReg);
    v->addLayout(baixo);

    connect(dtpInicio, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    connect(dtpFim, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    connect(DBGridDados, &QTableWidget::currentCellChanged, this, [this] { AtualizaBotao(); });
    btnExcluir->OnClick = [this] { btnExcluirClick(); };
    btnFecha->OnClick = [this] { btnFechaClick(); };
    Pronto = true;
}

TBotao* TNFRelatorioEnvioXmlView::BotaoAtalho(TBotaoAtalho b) { return b == TBotaoAtalho::Fechar ? btnFecha : nullptr; }

void TNFRelatorioEnvioXmlView::Iniciar() {
    CarregaLista();
    FrameResize();
    if (DBGridDados->rowCount() > 0) DBGridDados->setFocus();
}

void TNFRelatorioEnvioXmlView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

void TNFRelatorioEnvioXmlView::FrameResize() {
    if (!Pronto) return;
    DBGridDados->setColumnWidth(5, std::max(200, DBGridDados->width() - 593));
}

void TNFRelatorioEnvioXmlView::dtpPeriodoChange() {
    if (Pronto) CarregaLista();
}

void TNFRelatorioEnvioXmlView::CarregaLista() {
    DBGridDados->setUpdatesEnabled(false);
    struct Fim {
        TNFRelatorioEnvioXmlView* v;
        ~Fim() {
            v->DBGridDados->setUpdatesEnabled(true);
            v->AtualizaBotao();
        }
    } fim{this};
    const int atual = IDAtual(DBGridDados);
    dados_ = foundation::TKovrTabela();
    foundation::CriaNFContabilidadeModel()->get(dados_, DataKovr(dtpInicio->date()),
                                                DataKovr(dtpFim->date()) + 0.99999);
    PreencheGrade(DBGridDados, colunas_, dados_);
    // Sends that carried notes in green, months with nothing to send in grey.
    const int possui = dados_.IndiceColuna("POSSUI");
    for (int r = 0; r < DBGridDados->rowCount(); ++r) {
        const bool verde =
            possui >= 0 && dados_.Linhas[static_cast<std::size_t>(r)][static_cast<std::size_t>(possui)].AsBoolean();
        for (int c = 0; c < DBGridDados->columnCount(); ++c) {
            auto* item = DBGridDados->item(r, c);
            item->setBackground(foundation::ui::CorBGR(verde ? 0xEFFBEF : 0xD6D6D6));
            item->setForeground(foundation::ui::CorBGR(verde ? 0x008000 : 0x808080));
        }
    }
    Quantidade = static_cast<int>(dados_.RecordCount());
    LabelQtdReg->setText(QStringLiteral("%1 envio(s) no período").arg(Quantidade));
    if (!LocalizaID(DBGridDados, atual) && Quantidade > 0) DBGridDados->setCurrentCell(0, 0);
}

void TNFRelatorioEnvioXmlView::AtualizaBotao() { btnExcluir->setEnabled(DBGridDados->rowCount() > 0); }

void TNFRelatorioEnvioXmlView::btnExcluirClick() {
    if (!btnExcluir->isEnabled()) return;
    const int r = DBGridDados->currentRow();
    const int id = IDAtual(DBGridDados);
    if (id <= 0 || r < 0) return;
    const auto& l = dados_.Linhas[static_cast<std::size_t>(r)];
    auto campo = [&](const char* c) -> const foundation::TKovrValor& {
        return l[static_cast<std::size_t>(dados_.IndiceColuna(c))];
    };
    const std::string pergunta = "Excluir o registro do envio de " + S(Data(campo("PERIODO"), "mm/yyyy")) + " (" +
                                 S(QString::fromStdString(campo("MODELO_DESCR").AsString()).trimmed()) +
                                 "), feito em " + S(Data(campo("DATA_HORA"), "dd/mm/yyyy hh:nn")) + "?";
    const std::string texto = pergunta +
                              "\r\n\r\nOs XMLs que já foram para a contabilidade NÃO são desfeitos.\r\n"
                              "O sistema é que volta a considerar esse mês como não enviado — e o envio\r\n"
                              "automático vai refazê-lo na próxima abertura.";
    if (!Kovr->Confirmacao("Relatório de envio de XMLs", texto)) return;
    if (foundation::CriaNFContabilidadeModel()->excluir(id)) {
        ID = 0;
        DBGridDados->setCurrentCell(-1, -1);
        CarregaLista();
    }
}

void TNFRelatorioEnvioXmlView::btnFechaClick() { foundation::ui::PrincipalView->VoltaInicio(); }

}  // namespace workflow::ui
