/*
 * Lets the user pick one certificate from a TListaCertificados in a modal Qt table and returns its
 * index in that list. RegistrarDialogoSelecaoCertificadoQt hands this picker to the store back-end
 * as a callback that passes no parent window. Table rows are filled in list order and sorting is
 * not turned on, so the row number doubles as the list index.
 */
#include "dfe/ui/FscDFeSelecaoCertificadoQt.h"

#include <QAbstractItemView>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dfe/FscDFeWinCrypt.h"
#include "platform/DateTime.h"

namespace dfe::ui {

namespace {

// The size goes along with the pointer, so the conversion does not depend on a terminating zero.
QString Q(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// A zero date means no date and gives an empty text.
QString Data(platform::TDateTime d) { return d == 0 ? QString() : Q(platform::FormatDateTime("dd/mm/yyyy", d)); }

}  // namespace

int SelecionarCertificadoQt(const TListaCertificados& lista, const std::string& titulo, const std::string& texto,
                            QWidget* pai) {
    QDialog dlg(pai);
    dlg.setObjectName("SelecaoCertificado");
    dlg.setWindowTitle(Q(titulo));
    dlg.setMinimumSize(720, 320);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(new QLabel(Q(texto), &dlg));
    auto* tabela = new QTableWidget(lista.Count(), 4, &dlg);
    tabela->setObjectName("Certificados");
    tabela->setHorizontalHeaderLabels({"Titular", "Número de Série", "Emissor", "Validade"});
    tabela->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabela->setSelectionMode(QAbstractItemView::SingleSelection);
    tabela->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabela->verticalHeader()->setVisible(false);
    tabela->horizontalHeader()->setStretchLastSection(true);
    for (int i = 0; i < lista.Count(); ++i) {
        const TDadosCertificado& d = lista[i];
        // The CNPJ goes in parentheses after the name only when there is one.
        const QString titular = d.CNPJ.empty() ? Q(d.RazaoSocial) : Q(d.RazaoSocial + " (" + d.CNPJ + ")");
        tabela->setItem(i, 0, new QTableWidgetItem(titular));
        tabela->setItem(i, 1, new QTableWidgetItem(Q(d.NumeroSerie)));
        tabela->setItem(i, 2, new QTableWidgetItem(Q(d.NomeEmissor)));
        tabela->setItem(i, 3, new QTableWidgetItem(Data(d.DataInicio) + " a " + Data(d.DataVencimento)));
    }
    tabela->resizeColumnsToContents();
    // Selecting a row also makes it the current one, so pressing OK at once returns 0.
    if (lista.Count() > 0) tabela->selectRow(0);
    layout->addWidget(tabela);
    auto* botoes = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    botoes->button(QDialogButtonBox::Ok)->setText("OK");
    botoes->button(QDialogButtonBox::Cancel)->setText("Cancelar");
    botoes->button(QDialogButtonBox::Ok)->setEnabled(lista.Count() > 0);
    QObject::connect(botoes, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(botoes, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
    QObject::connect(tabela, &QTableWidget::cellDoubleClicked, &dlg, [&dlg](int, int) { dlg.accept(); });
    layout->addWidget(botoes);
    if (dlg.exec() != QDialog::Accepted) return -1;
    const int linha = tabela->currentRow();
    // An accepted dialog can still lack a current row (currentRow then gives -1), so the range is
    // checked before the row serves as an index.
    return linha >= 0 && linha < lista.Count() ? linha : -1;
}

void RegistrarDialogoSelecaoCertificadoQt() {
    RegistrarDialogoSelecaoCertificado(
        [](const TListaCertificados& lista, const std::string& titulo, const std::string& texto) {
            return SelecionarCertificadoQt(lista, titulo, texto);
        });
}

}  // namespace dfe::ui
