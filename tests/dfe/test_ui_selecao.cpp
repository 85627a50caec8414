// The certificate selection dialog (Qt, offscreen) as the store back-end shows it: the
// token's certificates listed with holder, serial, issuer and validity; the user's click on a
// row and OK loads that certificate; Cancelar leaves none loaded.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <clocale>
#include <filesystem>
#include <functional>

#include "apoio_dfe.h"
#include "dfe/FscDFeWinCrypt.h"
#include "dfe/ui/FscDFeSelecaoCertificadoQt.h"
#include "platform/Text.h"
#include "token_teste.h"

namespace {

using namespace dfe;

// Runs `acao` on the modal window once the dialog's own event loop shows it.
void QuandoModal(std::function<void(QWidget*)> acao, int tentativas = 200) {
    // Choosing a certificate blocks inside the dialog's event loop, so the action has to be queued
    // beforehand; the timer fires once that loop runs. It looks again every 10 ms, about 2 seconds
    // with 200 retries, then gives up without running the action. The action is captured by value
    // because this function returns before the timer fires.
    QTimer::singleShot(10, [acao, tentativas] {
        if (QWidget* w = QApplication::activeModalWidget())
            acao(w);
        else if (tentativas > 0)
            QuandoModal(acao, tentativas - 1);
    });
}

void Clicar(QWidget* dlg, const char* botao) {
    // The text must match exactly; with no match nothing is clicked and the dialog stays open.
    for (QPushButton* b : dlg->findChildren<QPushButton*>())
        if (b->text() == botao) QTest::mouseClick(b, Qt::LeftButton);
}

std::string Serie(const std::string& nome) {
    auto r = dfe_test::Rodar("openssl", {"x509", "-in", dfe_test::Pki(nome + ".pem"), "-noout", "-serial"});
    return platform::Trim(r.saida.substr(r.saida.find('=') + 1));
}

TEST(SelecaoCertificadoQt, EscolheNaListaOuCancela) {
    dfe_test::TokenTeste token(DFE_PKI_DIR);
    token.Importar("empresa");
    // Only the certificate is imported for this holder, and the list is still expected to show two
    // rows.
    token.ImportarCertificado("pessoa", "02");
    // Must come before the first selection, which opens whatever dialog is registered.
    dfe::ui::RegistrarDialogoSelecaoCertificadoQt();
    TDFeSSL ssl;
    dfe_test::TokenTeste::ConfigurarA3(ssl, "");

    QString titulo, colunas, linhaEmpresa;
    QuandoModal([&](QWidget* dlg) {
        titulo = dlg->windowTitle();
        auto* t = dlg->findChild<QTableWidget*>("Certificados");
        // ASSERT leaves only this lambda, not the test.
        ASSERT_NE(t, nullptr);
        ASSERT_EQ(t->rowCount(), 2);
        for (int c = 0; c < t->columnCount(); ++c) colunas += t->horizontalHeaderItem(c)->text() + "|";
        for (int r = 0; r < t->rowCount(); ++r) {
            // The row is found by its holder, so the order of the list does not matter.
            if (!t->item(r, 0)->text().startsWith("EMPRESA TESTE LTDA")) continue;
            for (int c = 0; c < t->columnCount(); ++c) linhaEmpresa += t->item(r, c)->text() + "|";
            // Item views receive mouse events on their viewport, and visualItemRect uses its
            // coordinates.
            QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualItemRect(t->item(r, 1)).center());
        }
        const std::string pasta = std::string(KOVR_ARTIFACTS_DIR) + "/screens";
        std::filesystem::create_directories(pasta);
        // Taken before OK closes the dialog, with the row already clicked.
        dlg->grab().save(QString::fromStdString(pasta + "/selecao-certificado.png"));
        Clicar(dlg, "OK");
    });
    // This call runs the queued action, so the captured strings are filled only after it returns.
    EXPECT_EQ(ssl.SSLCryptClass().SelecionarCertificado(), Serie("empresa"));
    EXPECT_EQ(titulo.toStdString(), "Selecione um Certificado");
    EXPECT_EQ(colunas.toStdString(), "Titular|Número de Série|Emissor|Validade|");
    EXPECT_EQ(linhaEmpresa.toStdString(), "EMPRESA TESTE LTDA (11222333000181)|" + Serie("empresa") +
                                              "|Kovrinex Teste AC|02/01/2025 a 10/05/2049|");
    EXPECT_TRUE(ssl.CertificadoCarregado());
    EXPECT_EQ(ssl.DadosCertificado().Tipo, TTipoCertificado::tcA3);

    QuandoModal([](QWidget* dlg) { Clicar(dlg, "Cancelar"); });
    EXPECT_EQ(ssl.SSLCryptClass().SelecionarCertificado(), "");
    // Cancelling also drops the certificate loaded by the first selection.
    EXPECT_FALSE(ssl.CertificadoCarregado());
    // Clears the registration, which belongs to no single facade.
    RegistrarDialogoSelecaoCertificado({});
}

}  // namespace

int main(int argc, char** argv) {
    // Set before QApplication, which picks its platform when constructed; the 0 keeps a value
    // already in the environment.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    // On Unix, QApplication adopts the environment's locale, where the decimal separator may be a
    // comma, so this has to follow it.
    std::setlocale(LC_NUMERIC, "C");  // as the program does after making its application
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
