// What the grounds of the screen tests share: waiting on the window's event loop, a dialog
// recorder that reaches the window (its pages, the busy panel, the look) the way the
// program's own dialog layer does, the main window a fixture holds and the screen it shows,
// and buttons that take a click at once (without their double-click interval).
#pragma once

#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <functional>
#include <memory>
#include <string>

#include "foundation/KovrTools.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/KovrEstilo.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/view_principal.h"

namespace apoio_telas_comum {

// Runs the event loop until cond holds (false after Limite milliseconds).
inline bool Espera(const std::function<bool()>& cond, int Limite = 60000) {
    QElapsedTimer t;
    t.start();
    while (!cond()) {
        if (t.elapsed() > Limite) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QTest::qWait(5);
    }
    return true;
}

// A recording dialog layer (Base) whose pages, busy panel and look go through the program's
// own layer: the controllers open pages through it, as the program's do.
template <class Base>
class PelaJanela : public Base {
  public:
    void AbreTela(int Pagina, int ID, foundation::TAcao Acao) override { programa_.AbreTela(Pagina, ID, Acao); }
    void MostraCarregando(bool Mostrar, const std::string& Texto) override {
        programa_.MostraCarregando(Mostrar, Texto);
    }
    // The exchanges run on a worker under the window's busy panel, as the program's do; their
    // dialogs come back to this recorder on the window's thread.
    void ExecutaOcupado(const std::string& Texto, const std::function<void()>& Trabalho) override {
        programa_.ExecutaOcupado(Texto, Trabalho);
    }
    // The screens' style and dialog keys.
    void AplicaEstilo(QWidget* Controle) override { foundation::ui::AplicaEstilo(Controle); }

  private:
    foundation::ui::TKovrDialogosQt programa_;
};

// Every button of the screen (or that one) clicks at once: a test clicks faster than a user.
inline void SemIntervalo(QWidget* tela) {
    if (auto* b = qobject_cast<foundation::ui::TBotao*>(tela)) b->IntervaloClique = 0;
    for (auto* b : tela->findChildren<foundation::ui::TBotao*>()) b->IntervaloClique = 0;
}

// A fixture (on Base) that holds the main window.
template <class Base>
class ComJanela : public Base {
  protected:
    std::unique_ptr<foundation::ui::TPrincipalView> janela;

    // The screen the window shows, as T (null when it shows another).
    template <class T>
    T* Tela() {
        return qobject_cast<T*>(janela->ViewAtual);
    }
    // Waits for the window to show a page.
    bool EsperaPagina(foundation::ui::TPagina p) {
        return Espera([&] { return janela->Pagina == p; });
    }
};

}  // namespace apoio_telas_comum
