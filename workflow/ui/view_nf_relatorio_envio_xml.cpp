/*
 * Lists the logged sends of a chosen period in a grid and deletes the selected one after a
 * confirmation. The constructor builds the widgets and sets Pronto last; until then row colours,
 * column sizing and the reaction to date changes do nothing. CarregaLista is the centre: it runs
 * on Iniciar, on a change of either date and after a deletion, replaces the model's rows, updates
 * the count and puts the selection back. The delete button follows the row count.
 */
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

// A null field gives an empty string, so no date is formatted from a missing value.
QString Data(const foundation::TKovrValor& v, const char* formato) {
    return v.IsNull() ? QString() : Q(platform::FormatDateTime(formato, v.AsDateTime()));
}

}  // namespace

TNFRelatorioEnvioXmlView::TNFRelatorioEnvioXmlView(QWidget* owner) : TPadraoView(owner) {
    setObjectName("NFRelatorioEnvioXmlView");
    LabelTitulo = NovoTitulo(this, QStringLiteral("Relatório de envio de XMLs à contabilidade:"));
    btnFecha = BotaoFechar(this, "btnFecha");
    BufDados = new TModeloTabela(
        {
            {"PERIODO", QStringLiteral("Competência"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::MesAno, 100},
            {"MODELO_DESCR", QStringLiteral("Modelo"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 80},
            {"DATA_HORA", QStringLiteral("Enviado em"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::DataHora, 130},
            {"QTD", QStringLiteral("Documentos"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 90},
            {"MEIO_DESCR", QStringLiteral("Meio"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 80},
            {"DESTINO", QStringLiteral("Destino"), Qt::AlignCenter, Qt::AlignLeft, TTipoColuna::Texto, 200},
            {"ORIGEM", QStringLiteral("Origem"), Qt::AlignCenter, Qt::AlignCenter, TTipoColuna::Texto, 90},
        },
        this);
    // Sends that carried notes in green, months with nothing to send in grey.
    BufDados->CoresLinha = [this](int linha) {
        // No colours are given before the constructor has finished; the grid then paints its rows
        // in its own way.
        if (!Pronto) return std::optional<foundation::TCoresSituacao>();
        const bool verde = BufDados->Valor(linha, "POSSUI").AsBoolean();
        return std::optional<foundation::TCoresSituacao>(
            foundation::TCoresSituacao{verde ? 0xEFFBEFu : 0xD6D6D6u, verde ? 0x008000u : 0x808080u});
    };
    DBGridDados = CriaGrade(this, "DBGridDados", BufDados);
    dtpInicio = telas::CriaData(this, "dtpInicio");
    dtpFim = telas::CriaData(this, "dtpFim");
    const platform::TDateTime hoje = platform::Now();
    // The period starts as twelve whole months ending with the current one. In June 2024 it runs
    // from 1 July 2023 to 30 June 2024. Kovr is dereferenced here, so the core object must exist
    // before this view is built.
    dtpInicio->setDate(DataQt(Kovr->PrimeiroDiaMes(platform::IncMonth(hoje, -11))));
    dtpFim->setDate(DataQt(Kovr->UltimoDiaMes(hoje)));
    btnExcluir = NovoBotao(this, "btnExcluir", QStringLiteral("Excluir"), QString(), imgExcluir);
    LabelQtdReg = new QLabel(QStringLiteral("0 registros encontrados"), this);
    LabelQtdReg->setObjectName("LabelQtdReg");
    LabelQtdReg->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(10, 8, 10, 8);
    v->addLayout(LinhaTitulo(LabelTitulo, btnFecha));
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

    // Connected after the starting dates are set, so setting them loads nothing; the first load
    // belongs to Iniciar.
    connect(dtpInicio, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    connect(dtpFim, &QDateEdit::dateChanged, this, [this] { dtpPeriodoChange(); });
    connect(DBGridDados->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] { AtualizaBotao(); });
    btnExcluir->OnClick = [this] { btnExcluirClick(); };
    btnFecha->OnClick = [this] { btnFechaClick(); };
    Pronto = true;
}

TBotao* TNFRelatorioEnvioXmlView::BotaoAtalho(TBotaoAtalho b) { return b == TBotaoAtalho::Fechar ? btnFecha : nullptr; }

// The focus goes to the grid only when there is a row to stand on.
void TNFRelatorioEnvioXmlView::Iniciar() {
    CarregaLista();
    FrameResize();
    if (BufDados->rowCount() > 0) DBGridDados->setFocus();
}

void TNFRelatorioEnvioXmlView::resizeEvent(QResizeEvent* e) {
    TPadraoView::resizeEvent(e);
    FrameResize();
}

void TNFRelatorioEnvioXmlView::FrameResize() {
    if (!Pronto) return;
    // Column 5 is DESTINO, and 570 is the sum of the other six widths (100 + 80 + 130 + 90 + 80 +
    // 90), so a change to the column list must be carried over here. With a margin of 20, a grid
    // 1000 wide gives it 410; one 700 wide would leave 110, so it stays at 200.
    DBGridDados->setColumnWidth(5, std::max(200, DBGridDados->width() - 570 - MargemGrade(DBGridDados)));
}

void TNFRelatorioEnvioXmlView::dtpPeriodoChange() {
    if (Pronto) CarregaLista();
}

void TNFRelatorioEnvioXmlView::CarregaLista() {
    DBGridDados->setUpdatesEnabled(false);
    // The destructor turns painting back on and refreshes the button even when the read below
    // throws; otherwise the grid would stay frozen.
    struct Fim {
        TNFRelatorioEnvioXmlView* v;
        ~Fim() {
            v->DBGridDados->setUpdatesEnabled(true);
            v->AtualizaBotao();
        }
    } fim{this};
    // Taken before DefineDados replaces the rows, so the same record can be found again
    // afterwards.
    const int atual = IDAtual(DBGridDados);
    foundation::TKovrTabela dados;
    // A date-time counts days, with the time as the fraction. Adding 0.99999 moves the end from
    // midnight to 23:59:59, which takes in sends made during the last day.
    foundation::CriaNFContabilidadeModel()->get(dados, DataKovr(dtpInicio->date()), DataKovr(dtpFim->date()) + 0.99999);
    // Counted before the table is moved into the model.
    Quantidade = static_cast<int>(dados.RecordCount());
    BufDados->DefineDados(std::move(dados));
    LabelQtdReg->setText(QStringLiteral("%1 envio(s) no período").arg(Quantidade));
    // When the remembered record is not in the new rows, the first row is selected.
    if (!LocalizaID(DBGridDados, atual)) SelecionaLinha(DBGridDados, 0);
}

void TNFRelatorioEnvioXmlView::AtualizaBotao() { btnExcluir->setEnabled(BufDados->rowCount() > 0); }

void TNFRelatorioEnvioXmlView::btnExcluirClick() {
    if (!btnExcluir->isEnabled()) return;
    const int r = LinhaAtual(DBGridDados);
    const int id = IDAtual(DBGridDados);
    // Without a current row there is nothing to delete, and no question is asked.
    if (id <= 0 || r < 0) return;
    // Returns a reference into the model's rows, so its values are put into the question now,
    // before a reload can replace them.
    auto campo = [&](const char* c) -> const foundation::TKovrValor& { return BufDados->Valor(r, c); };
    const std::string pergunta = "Excluir o registro do envio de " + S(Data(campo("PERIODO"), "mm/yyyy")) + " (" +
                                 S(QString::fromStdString(campo("MODELO_DESCR").AsString()).trimmed()) +
                                 "), feito em " + S(Data(campo("DATA_HORA"), "dd/mm/yyyy hh:nn")) + "?";
    const std::string texto = pergunta +
                              "\r\n\r\nOs XMLs que já foram para a contabilidade NÃO são desfeitos.\r\n"
                              "O sistema é que volta a considerar esse mês como não enviado — e o envio\r\n"
                              "automático vai refazê-lo na próxima abertura.";
    if (!Kovr->Confirmacao("Relatório de envio de XMLs", texto)) return;
    // The list is read again only when the model reports the deletion as done.
    if (foundation::CriaNFContabilidadeModel()->excluir(id)) {
        ID = 0;
        // The current row is dropped first, so the reload is not left searching for the record
        // just deleted.
        DBGridDados->setCurrentIndex(QModelIndex());
        CarregaLista();
    }
}

void TNFRelatorioEnvioXmlView::btnFechaClick() { foundation::ui::PrincipalView->VoltaInicio(); }

}  // namespace workflow::ui
