// What a new user types on the way in, as the walk-throughs of a new data folder type it: the
// company on "Emissor", its certificate on "Fiscal", a client in its editor, a service in the
// services screen. Each fills the fields only; saving and waiting stay with the walk-through,
// which takes its pictures of the window at 1000 x 670.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <filesystem>
#include <string>

#include "workflow/ui/view_cliente.h"
#include "workflow/ui/view_config.h"
#include "workflow/ui/view_servico.h"

namespace apoio_percurso {

// The window as it is shown, saved as build/artifacts/screens/<nome>.png.
inline void Captura(QWidget* janela, const std::string& nome) {
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    const std::filesystem::path pasta = std::filesystem::path(KOVR_ARTIFACTS_DIR) / "screens";
    std::filesystem::create_directories(pasta);
    const QPixmap p = janela->grab();
    EXPECT_EQ(p.size(), QSize(1000, 670)) << nome;
    EXPECT_TRUE(p.save(QString::fromStdString((pasta / (nome + ".png")).string()), "PNG")) << nome;
}

// The company of the test PKI's certificate, in Rio de Janeiro, under the Simples Nacional.
inline void DigitaEmpresa(workflow::ui::TConfigView* c) {
    c->EditCNPJ->setText("11222333000181");
    c->EditCNPJExit();
    c->EditRazao->setText("EMPRESA TESTE LTDA");
    c->EditRazaoExit();
    c->EditLogradouro->setText("RUA DA ASSEMBLEIA");
    c->EditNumero->setText("10");
    c->EditBairro->setText("CENTRO");
    c->EditCEP->setText("20011-000");
    c->DefineUFMunicipio("RJ", "RIO DE JANEIRO");
    c->EditTel01->setText("(21) 3233-2300");
    c->EditEmail->setText("contato@kovrinex.com.br");
    c->ComboBoxRegime->setCurrentIndex(0);
}

// The company's A1 certificate of the PKI folder, read after its password (the "Fiscal" tab).
inline void DigitaCertificado(workflow::ui::TConfigView* c, const std::string& pki) {
    c->PageControlConfig->setCurrentIndex(2);
    c->EditCertificadoA1->setText(QString::fromStdString(pki + "/empresa.pfx"));
    c->EditSenhaCertificado->setText("senha123");
    c->EditSenhaCertificadoExit();
}

// A company client in Niterói.
inline void DigitaCliente(workflow::ui::TClienteCadastroView* e) {
    e->EditCNPJ->setText("39847728000199");
    e->EditCNPJExit();
    e->EditRazao->setText("CLIENTE E FILHOS LTDA");
    e->EditRazaoExit();
    e->EditLogradouro->setText("AV RIO BRANCO");
    e->EditNumero->setText("123");
    e->EditBairro->setText("CENTRO");
    e->EditCEP->setText("24020-077");
    e->DefineUFMunicipio("RJ", "NITEROI");
    e->EditTel01->setText("(21) 3233-2301");
    e->EditEmail->setText("cliente@example.com");
    e->MemoObs->setPlainText("Cliente desde 2020.\nPrefere boleto.");
}

// The software development service, with its municipal code and NBS.
inline void DigitaServico(workflow::ui::TServicoView* s) {
    s->EditCTribNac->setText("010101");
    s->EditCTribNacExit();
    s->EditCTribMun->setText("001");
    s->EditCNBS->setText("115021000");
    s->EditNomeAbreviado->setText("DESENVOLVIMENTO DE SISTEMAS");
    s->EditValorPadrao->setText("1500,00");
}

}  // namespace apoio_percurso
