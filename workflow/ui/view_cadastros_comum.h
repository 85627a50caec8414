#pragma once
// What the set-up screens share: text conversions, the pictures of their buttons, the
// button, title and close-button makers, field colours, the title of a screen warning,
// key filters and exit handlers attached to a control, a grid filled from an in-memory
// table, and the protected run of a group of settings writes.
#include <QDate>
#include <QLabel>
#include <QString>
#include <QTableWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrFirebird.h"
#include "foundation/ui/libBotao.h"

class QComboBox;
class QLineEdit;

namespace workflow::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& q) { return q.toStdString(); }

// Indexes of the buttons' pictures (the main window's button numbering).
enum TImagemBotao : int {
    imgNovo = 1,
    imgEditar = 2,
    imgSalvar = 3,
    imgCancelar = 4,
    imgExcluir = 5,
    imgRestaurar = 6,
    imgAbrir = 7,
    imgBusca = 8,
    imgFechar = 9,
};
foundation::ui::TListaImagens* ImagensBotoes();

// A push button of a screen (objectName Nome).
foundation::ui::TBotao* NovoBotao(QWidget* Dono, const char* Nome, const QString& Legenda, const QString& Dica,
                                  int Imagem, const QString& Aguarde = {});
// The flat picture button (a lookup or a folder choice) and the close button of a screen.
foundation::ui::TBotao* BotaoImagem(QWidget* Dono, const char* Nome, const QString& Dica, int Imagem);
foundation::ui::TBotao* BotaoFechar(QWidget* Dono, const char* Nome);
// The screen title (objectName LabelTitulo, the look gives it the title font).
QLabel* NovoTitulo(QWidget* Dono, const QString& Texto);

// A label above its control (and a picture button beside it); the label is named
// "Label" + the control's name.
QWidget* CampoRotulado(QWidget* Dono, const QString& Rotulo, QWidget* Controle, QWidget* Botao = nullptr);

// A money value with 2 decimals and the decimal comma, no thousands separators ("1234,50"),
// exact (halves away from zero); and the reading of a typed value (empty when it is not one).
std::string TextoMoeda(platform::Currency Valor);
std::optional<platform::Currency> MoedaDoTexto(const QString& Texto);
// Dates of the date pickers.
QDate DataQt(platform::TDateTime Data);
platform::TDateTime DataDe(const QDate& Data);

// Field colours (0x00BBGGRR); 0 gives back the default colour.
void PintaCampo(QWidget* Campo, std::uint32_t Cor);
std::uint32_t CorCampo(QWidget* Campo);

// "%s - %s: Linha: %s": the title of a warning raised by a screen handler.
std::string TituloAviso(const QObject* Tela, const char* Metodo, const char* Linha);

// A key filter on a line edit (the function answers the key to type, 0 to drop it).
void FiltraTeclas(QLineEdit* Edit, std::function<char32_t(char32_t)> Filtro);
// A handler run when the control loses the focus, and one run when it gets it.
void AoSair(QWidget* Controle, std::function<void()> Acao);
void AoEntrar(QWidget* Controle, std::function<void()> Acao);
// Removes those handlers from every control of a screen (its destructor calls it: the
// controls lose the focus while the screen is taken apart).
void DesligaGanchos(QWidget* Tela);

// One column of a grid filled from a table.
struct TColunaGrade {
    std::string Campo;
    QString Titulo;
    Qt::Alignment Alinhamento = Qt::AlignLeft | Qt::AlignVCenter;
    int Largura = 100;                                            // 0: hidden
    std::function<QString(const foundation::TKovrValor&)> Texto;  // empty: AsString
};
// A read-only grid with whole-row selection and the given columns.
QTableWidget* NovaGrade(QWidget* Dono, const std::vector<TColunaGrade>& Colunas);
// Fills the grid; each row's first item keeps the row's ID (column "ID") as user data.
void PreencheGrade(QTableWidget* Grade, const std::vector<TColunaGrade>& Colunas, const foundation::TKovrTabela& Dados);
// The ID of the current row (0 when none), and selecting the row of an ID (false when absent).
int IDAtual(const QTableWidget* Grade);
bool LocalizaID(QTableWidget* Grade, int ID);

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
