#pragma once
// What the set-up screens share besides what every screen does (KovrTelasApoio.h: text
// conversions, button pictures, money, dates, key filters and exit reactions): their button,
// title and close-button makers, field colours, the title of a screen warning, and the
// protected run of a group of settings writes. Their grids are the screens' one grid
// (telas::CriaGrade over a telas::TModeloTabela).
#include <QDate>
#include <QLabel>
#include <QString>
#include <QTableView>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrFirebird.h"
#include "foundation/ui/libBotao.h"
#include "workflow/ui/KovrTelasApoio.h"

class QComboBox;
class QHBoxLayout;
class QLineEdit;

namespace workflow::ui {

using telas::AoEntrar;
using telas::CriaGrade;
using telas::DataKovr;
using telas::DataQt;
using telas::DesligaGanchos;
using telas::FiltraTeclas;
using telas::FormataMoeda;
using telas::IDAtual;
using telas::ImagensBotoes;
using telas::LinhaAtual;
using telas::LinhaTitulo;
using telas::LocalizaID;
using telas::MargemGrade;
using telas::SelecionaLinha;
using telas::TColunaGrade;
using telas::TModeloTabela;
using telas::TTipoColuna;

// Indexes of the buttons' pictures in the screens' list (ImagensBotoes).
enum TImagemBotao : int {
    imgNovo = 1,
    imgEditar = 2,
    imgSalvar = 3,
    imgCancelar = 21,
    imgExcluir = 5,
    imgRestaurar = 6,
    imgAbrir = 27,
    imgBusca = 8,
    imgFechar = 40,
};

// A push button of a screen (objectName Nome).
foundation::ui::TBotao* NovoBotao(QWidget* Dono, const char* Nome, const QString& Legenda, const QString& Dica,
                                  int Imagem, const QString& Aguarde = {});
// The flat picture button (a lookup or a folder choice) and the close button of a screen.
foundation::ui::TBotao* BotaoImagem(QWidget* Dono, const char* Nome, const QString& Dica, int Imagem);
foundation::ui::TBotao* BotaoFechar(QWidget* Dono, const char* Nome);
// The screen title (objectName LabelTitulo, the look gives it the title font).
QLabel* NovoTitulo(QWidget* Dono, const QString& Texto);

// A one-line edit of a screen (objectName Nome) taking at most Maximo characters;
// CaixaLivre keeps the case as typed (the look upper-cases the others).
QLineEdit* NovoEdit(QWidget* Dono, const char* Nome, int Maximo, bool CaixaLivre = false);
// A row of buttons from the left, the room left over at its right.
QHBoxLayout* FileiraBotoes(std::initializer_list<QWidget*> Botoes);

// A label above its control (and a picture button beside it); the label is named
// "Label" + the control's name.
QWidget* CampoRotulado(QWidget* Dono, const QString& Rotulo, QWidget* Controle, QWidget* Botao = nullptr);

// A typed money value (an empty field is zero; empty when it is not a number).
std::optional<platform::Currency> MoedaDoTexto(const QString& Texto);

// Field colours (0x00BBGGRR); 0 gives back the default colour.
void PintaCampo(QWidget* Campo, std::uint32_t Cor);
std::uint32_t CorCampo(QWidget* Campo);


// A handler run whenever the control loses the focus (the screen's destructor calls
// DesligaGanchos: the controls lose the focus while the screen is taken apart).
inline void AoSair(QWidget* Controle, std::function<void()> Acao) {
    telas::AoSair(Controle, std::move(Acao), telas::TSaida::Qualquer);
}

// A group of settings writes that either all land or leave the settings as they were:
// each write first reads the value it replaces; after a failure the following writes are
// skipped, and Conclui writes back, newest first, every value the group touched (the one
// that failed included), tells the user with the settings' own message and answers false.
class TGravacaoConfig {
  public:
    template <class T, class A, class V>
    void Grava(T (foundation::IConfig::*Le)(), void (foundation::IConfig::*Escreve)(A), const V& Novo) {
        if (falhou_) return;
        auto& c = *foundation::Config;
        T anterior = (c.*Le)();
        desfazer_.push_back([Escreve, anterior] { (foundation::Config.get()->*Escreve)(anterior); });
        try {
            (c.*Escreve)(Novo);
        } catch (const std::exception& e) {
            falhou_ = true;
            erro_ = e.what();
        }
    }
    // Any other write (Desfaz puts the previous state back).
    void Grava(const std::function<void()>& Escreve, std::function<void()> Desfaz);
    bool Falhou() const { return falhou_; }
    bool Conclui();

  private:
    bool falhou_ = false;
    std::string erro_;
    std::vector<std::function<void()>> desfazer_;
};

}  // namespace workflow::ui
