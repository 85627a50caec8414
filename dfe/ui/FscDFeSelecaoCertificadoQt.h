// The certificate selection dialog of the store back-end, as a Qt list of the store's
// certificates (holder, serial number, issuer, validity).
#pragma once

#include <string>

#include "dfe/FscDFeSSL.h"

class QWidget;

namespace dfe::ui {

// Shows the list under the title and the text; the index of the chosen certificate, or -1
// when the user cancels (or the list is empty and the user closes it).
int SelecionarCertificadoQt(const TListaCertificados& lista, const std::string& titulo, const std::string& texto,
                            QWidget* pai = nullptr);

// Makes SelecionarCertificadoQt the store back-end's selection dialog (at start, once a
// QApplication exists whenever it is used).
void RegistrarDialogoSelecaoCertificadoQt();

}  // namespace dfe::ui
