#pragma once
// What the screens share: text conversions, money read and shown exactly, the button
// pictures and the push button, key filters and exit reactions on edits, and (for the note
// screens and the search and input dialogs) a grid model over an in-memory table with its
// column layout and row colours.
#include <QAbstractTableModel>
#include <QPlainTextEdit>
#include <QDate>
#include <QString>
#include <QStyledItemDelegate>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/KovrFirebird.h"
#include "foundation/KovrSituacao.h"
#include "platform/DateTime.h"
#include "platform/Money.h"

class QAbstractItemView;
class QDateEdit;
class QHBoxLayout;
class QLineEdit;
class QTableView;
class QWidget;

namespace foundation::ui {
class TBotao;
class TListaImagens;
}  // namespace foundation::ui

namespace workflow::ui {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }
inline std::string S(const QString& s) { return s.toStdString(); }

}  // namespace workflow::ui

namespace workflow::ui::telas {

using platform::Currency;

// The day of a date-time and back (midnight).
QDate DataQt(platform::TDateTime Data);
platform::TDateTime DataKovr(const QDate& Data);
// A date picker of the screens: date only, drop-down calendar, long month names with
// leading zeros ("05 de março de 2026").
QDateEdit* CriaData(QWidget* Pai, const char* Nome);

// Money, a rate or a quantity typed or pasted by the user ("1.234,56", "1234,56", "1234.56",
// "R$ 1.234,56"), read exactly (LeValorDigitado, the one reading of every such field); empty
// when it is not a number. Never through a binary floating-point value.
std::optional<Currency> LeMoeda(const QString& texto);
// The amount with that many decimals (0 to 4) and the decimal comma, thousands grouped or not.
QString FormataMoeda(Currency valor, int Casas, bool Milhar);
// An edit's text read as money and written back with that many decimals, thousands grouped
// ("1.234,56"; zero when empty), as a money field shows it on leaving; a text that is no
// number stays as typed.
void ReformataMoeda(QLineEdit* Edit, int Casas);
// Makes Edit a money, rate or quantity field of that many decimals: the value keys pass (the
// point stays a point), leaving it shows the value read (ReformataMoeda), and it holds at
// least kTamanhoCampoValor characters.
inline constexpr int kTamanhoCampoValor = 20;
void CampoValor(QLineEdit* Edit, int Casas);
// Puts the focus back on a field a refusal named: the tab that holds it is shown, and an
// edit's text is selected, so that what is typed replaces it.
void FocaCampo(QWidget* Campo);
// The value of a money, rate or quantity field named Nome ("Vl. Unitário"): zero when empty;
// a text that is no number is refused with a message naming the field (false, the focus on it).
bool LeCampoValor(QLineEdit* Campo, const std::string& Nome, Currency& Valor);

// The pictures of the screens' buttons, at the index each button names (Adwaita icons,
// resources/icons/LICENSE.adwaita-icon-theme). One list for the program: 1 new, 2 edit,
// 3 save, 5 delete, 6 undo, 8 find, 21 stop, 27 open, 40 close, and the note screens' own.
foundation::ui::TListaImagens* ImagensBotoes();
// A push button of the screens with its name, caption, picture and busy text.
foundation::ui::TBotao* CriaBotao(QWidget* Pai, const char* Nome, const QString& Caption, int Imagem,
                                  const QString& Aguarde = QStringLiteral("Aguarde..."));
// The width a push button needs to show its picture and its caption with a margin on each side.
int LarguraBotao(const foundation::ui::TBotao* Botao);
// The close button at a screen's top right (hint "Fechar - ESC"), the same red on every screen.
foundation::ui::TBotao* CriaBotaoFechar(QWidget* Pai, const char* Nome);
inline constexpr std::uint32_t kCorBotaoFechar = 0x3939C0;  // 0x00BBGGRR
// A screen's top row: the title at the left, the close button at the right (Alinhamento
// places the button in the height of the row).
QHBoxLayout* LinhaTitulo(QWidget* Titulo, QWidget* Fechar, Qt::Alignment Alinhamento = {});
// The control's own font, in bold.
void Negrito(QWidget* Controle);

// Each printable character typed into Edit passes Filtro (0 drops it; another character
// replaces it); keys with Ctrl and control characters pass untouched.
void FiltraTeclas(QWidget* Edit, std::function<char32_t(char32_t)> Filtro);
// Which moves of the focus count as leaving a control.
enum class TSaida {
    DoUsuario,  // Tab, Shift+Tab, a click, a shortcut; not the window losing the focus, a popup
    Qualquer,   // every loss of the focus (the set-up screens' fields)
};
// Runs Reacao when the focus leaves the control.
void AoSair(QWidget* Controle, std::function<void()> Reacao, TSaida Quando = TSaida::DoUsuario);
// Runs Reacao when the control takes the focus.
void AoEntrar(QWidget* Controle, std::function<void()> Reacao);
// Entering the edit (a click included) selects all its text, so that what is typed replaces
// a filled-in value instead of landing inside it.
void SelecionaAoEntrar(QLineEdit* Edit);
// Removes the key filters and the focus reactions from every control of a screen (a screen
// whose reactions run on every loss of the focus calls it from its destructor: the controls
// lose the focus while the screen is taken apart).
void DesligaGanchos(QWidget* Tela);

// What a grid column holds, which decides how its cells read.
enum class TTipoColuna {
    Texto,       // the field as it is
    Data,        // "dd/mm/yyyy"
    DataHora,    // "dd/mm/yyyy hh:nn"
    MesAno,      // "mm/yyyy"
    Moeda,       // "#,##0.00", exact
    Quantidade,  // "#,##0.####", exact
    Documento,   // a CNPJ or CPF with its mask
};

// One column of a grid over an in-memory table.
struct TColunaGrade {
    std::string Campo;
    QString Titulo;
    Qt::Alignment AlinhamentoTitulo = Qt::AlignCenter;
    Qt::Alignment Alinhamento = Qt::AlignLeft;
    TTipoColuna Tipo = TTipoColuna::Texto;
    int Largura = 80;  // 0: the column is kept but not shown
};

// The settings every grid of the program has (CriaGrade gives them; the look's tests read them).
inline constexpr int kAlturaLinhaGrade = 22;
inline constexpr int kLarguraIndicadorGrade = 12;

// The rows of a TKovrTabela as a Qt table model: one row per line, the tabled columns, the
// cell text formatted, the alignment of each column, and each row's colours (Fundo / Fonte
// as 0x00BBGGRR) from a function of the row.
class TModeloTabela : public QAbstractTableModel {
    Q_OBJECT
  public:
    using TCoresLinha = std::function<std::optional<foundation::TCoresSituacao>(int Linha)>;
    TModeloTabela(std::vector<TColunaGrade> Colunas, QObject* pai = nullptr);

    // Replaces the rows (the columns of the table are found by name once).
    void DefineDados(foundation::TKovrTabela Dados);
    // The rows read a page at a time: the first ones now, of Total counted; the grid asks for
    // the others as it scrolls (canFetchMore / fetchMore), and Seguinte answers up to Pagina
    // rows after the last one held. The count is a moment's: the list goes on while a page
    // comes whole, so rows that arrived after it are reached too, and ends at the first page
    // that does not (fewer rows than counted when notes went since). A page that fails to
    // read ends the list where it is. TotalMudou tells when the figure Total gives changes.
    using TSeguinte = std::function<foundation::TKovrTabela(const foundation::TKovrTabela& Lidas)>;
    void DefineDados(foundation::TKovrTabela Dados, std::size_t Total, std::size_t Pagina, TSeguinte Seguinte);
    // The rows the list holds, read or not: the count, or the rows held once more came or
    // the list ended.
    std::size_t Total() const;
    // Reads every row still to come (a search over the whole list).
    void LeTudo();
    bool canFetchMore(const QModelIndex& pai) const override;
    void fetchMore(const QModelIndex& pai) override;
    // Empties the grid (a closed dataset).
    void Fecha();
    bool Aberto() const { return aberto_; }
    const foundation::TKovrTabela& Dados() const { return dados_; }
    const std::vector<TColunaGrade>& Colunas() const { return colunas_; }
    // A field of a row; a null value when the row or the field does not exist.
    const foundation::TKovrValor& Valor(int Linha, const std::string& Campo) const;
    // The first row whose field holds that integer, -1 when none.
    int Localiza(const std::string& Campo, std::int64_t Valor) const;
    // The row's "ID" (0 when the row or the field does not exist).
    int ID(int Linha) const;
    TCoresLinha CoresLinha;

    int rowCount(const QModelIndex& pai = {}) const override;
    int columnCount(const QModelIndex& pai = {}) const override;
    QVariant data(const QModelIndex& indice, int papel) const override;
    QVariant headerData(int secao, Qt::Orientation orientacao, int papel) const override;
    // The text a cell shows.
    QString Texto(int Linha, int Coluna) const;

  Q_SIGNALS:
    void TotalMudou();

  private:
    std::vector<TColunaGrade> colunas_;
    std::vector<int> indices_;
    foundation::TKovrTabela dados_;
    bool aberto_ = false;
    std::size_t total_ = 0;
    std::size_t pagina_ = 0;
    bool cheia_ = false;  // the last page read came whole
    TSeguinte seguinte_;
};

// Paints a row's state colours; a selected row keeps its colour: background in the row's
// text colour, text in white.
class TDelegadoCores : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

  protected:
    void initStyleOption(QStyleOptionViewItem* opcao, const QModelIndex& indice) const override;
};

// The one grid of the screens, for every list: whole rows selected one at a time, no editing,
// the model's columns with their widths (0: hidden) and title alignment, the state-colour
// painting, rows of kAlturaLinhaGrade pixels, a blank row indicator of kLarguraIndicadorGrade
// pixels (no row numbers), titles that never turn bold, the vertical scroll bar always shown
// and no horizontal one.
QTableView* CriaGrade(QWidget* Pai, const char* Nome, TModeloTabela* Modelo);
// What a grid's elastic column leaves to the indicator, the scroll bar and the frame: the 23
// pixels the designed widths count, or more when this style draws them wider (the last
// column would be cut otherwise).
int MargemGrade(const QTableView* Grade);
// The grid's model (nullptr when the grid was not made by CriaGrade).
TModeloTabela* ModeloDaGrade(const QAbstractItemView* Grade);
// The current row's "ID" (0 when none), and making the row of an ID current (false when absent).
int IDAtual(const QAbstractItemView* Grade);
bool LocalizaID(QAbstractItemView* Grade, int ID);
// Gives a dialog its designed size, fixed: the standard look otherwise fixes a dialog at its
// layout's own size when it is shown.
void TamanhoProjetado(QWidget* Dialogo, QSize Tamanho);
// The grid's current row (-1 when none).
int LinhaAtual(const QAbstractItemView* Grade);
// Makes Linha current and selected (nothing when out of range).
void SelecionaLinha(QAbstractItemView* Grade, int Linha);

// A memo that holds at most Maximo characters (the length of its column): what is typed past
// the limit is dropped, as a one-line edit drops it; a paste (or a text set from code) keeps
// what fits where it went in, and AoCortar hears how many characters the text would have had.
class TMemoLimitado : public QPlainTextEdit {
  public:
    TMemoLimitado(QWidget* Pai, int Maximo);
    int Maximo() const { return maximo_; }
    std::function<void(int Recebidos)> AoCortar;

  protected:
    void insertFromMimeData(const QMimeData* Origem) override;

  private:
    void Limita();
    int maximo_;
    bool colando_ = false;
    bool limitando_ = false;
};

// An editor of one record (Base: a screen of the window's protocol): it takes the
// identifier and the action the window gives it, and keeps them.
template <class Base>
class TTelaRegistro : public Base {
  public:
    using Base::Base;
    int GetID() override { return ID; }
    void SetID(int Valor) override { ID = Valor; }
    foundation::TAcao GetAcao() override { return Acao; }
    void SetAcao(foundation::TAcao Valor) override { Acao = Valor; }
    bool UsaID() const override { return true; }

  protected:
    int ID = 0;
    foundation::TAcao Acao = foundation::TAcao::Nenhuma;
};

}  // namespace workflow::ui::telas
