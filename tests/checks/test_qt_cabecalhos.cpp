// A Qt source that includes every header of the platform layer, the document model, the
// certificate and transport library, the NFS-e component, the national layout and the
// foundation (outside its Qt layer) after Qt's own headers: it compiles only while no name
// of those headers is taken by a Qt macro, as the screens and the DANFSe need.
#include <QObject>
#include <QString>

#ifndef QT_NO_KEYWORDS
#error "Qt targets are built with QT_NO_KEYWORDS (the document model has a member named emit)"
#endif

#include "cabecalhos_publicos.h"

#include <gtest/gtest.h>

namespace {

// A Qt object that carries a note in its signal, as a screen or the DANFSe painter would.
class TEmissor : public QObject {
    Q_OBJECT
  public:
    void Envia(const nfse_model::TNFSe& nota) { Q_EMIT Nota(nota); }
  Q_SIGNALS:
    void Nota(const nfse_model::TNFSe& nota);
};

TEST(QtCabecalhos, UmaNotaPassaPorUmSinalQt) {
    nfse_model::TNFSe nota;
    nota.infNFSe.emit.RazaoSocial = "EMPRESA TESTE LTDA";
    TEmissor emissor;
    QString recebido;
    QObject::connect(&emissor, &TEmissor::Nota, [&](const nfse_model::TNFSe& n) {
        recebido = QString::fromStdString(n.infNFSe.emit.RazaoSocial);
    });
    emissor.Envia(nota);
    EXPECT_EQ(recebido, QStringLiteral("EMPRESA TESTE LTDA"));
}

}  // namespace

#include "test_qt_cabecalhos.moc"
