// The ground of the screen tests: the workflow's ground (data folder, real database, the
// company, tools registered), the reference tables loaded, the tools object, a dialog layer
// whose answers each test scripts, the workflow's screens registered with the real main
// window, and a way to wait for what the window's event loop does.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <deque>
#include <functional>

#include "../apoio_workflow.h"
#include "apoio_telas_comum.h"
#include "foundation/KovrDB.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/ui/KovrDialogosQt.h"
#include "foundation/ui/libBotao.h"
#include "foundation/ui/view_principal.h"
#include "platform/Text.h"
#include "workflow/ui/KovrTelas.h"

namespace apoio_telas_nfse {

using namespace foundation;
using apoio_telas_comum::Espera;
using apoio_telas_comum::SemIntervalo;
using foundation::ui::TBotao;
using foundation::ui::TPagina;
using foundation::ui::TPrincipalView;
using platform::Currency;

// Once a modal window of type T is shown (the caller then blocks in exec()), runs acao on it;
// a dialog the action leaves open is closed after ten seconds, so a failing test does not hang.
template <class T = QWidget>
void QuandoAbrir(std::function<void(T*)> acao) {
    auto* t = new QTimer;
    t->setInterval(10);
    QObject::connect(t, &QTimer::timeout, [t, acao] {
        auto* m = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!m || !m->isVisible()) return;
        t->stop();
        t->deleteLater();
        QPointer<QWidget> aberto(m);
        acao(m);
        QTimer::singleShot(10000, [aberto] {
            if (auto* d = qobject_cast<QDialog*>(aberto.data()); d && d->isVisible()) d->reject();
        });
    });
    t->start();
}

// Every message kept; the questions and inputs answered from the scripts (then "no" /
// cancelled). Anything shown is also kept as "Titulo|Texto" in Vistos.
class Roteiro : public apoio_telas_comum::PelaJanela<apoio_workflow::Gravador> {
  public:
    std::deque<bool> Perguntas;
    std::deque<int> Opcoes;
    std::deque<std::string> Textos;  // InformaTexto answers (confirmed)
    std::vector<std::string> Vistos;

    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  TIconeDialogo Icone) override {
        Gravador::Mensagem(Legenda, Titulo, Texto, Icone);
        Vistos.push_back(Titulo + "|" + Texto);
    }
    bool Pergunta(const std::string&, const std::string& Titulo, const std::string& Texto) override {
        Vistos.push_back(Titulo + "|" + Texto);
        if (Perguntas.empty()) return false;
        const bool r = Perguntas.front();
        Perguntas.pop_front();
        return r;
    }
    int PerguntaOpcoes(const std::string&, const std::string& Titulo, const std::string& Texto, const std::string&,
                       const std::string&, int) override {
        Vistos.push_back(Titulo + "|" + Texto);
        if (Opcoes.empty()) return mrCancel;
        const int r = Opcoes.front();
        Opcoes.pop_front();
        return r;
    }
    // When set, the text and value inputs are the program's own dialogs, which the test drives.
    bool DialogosDeEntrada = false;
    bool InformaTexto(const std::string& Titulo, std::string& Texto, bool Obrigatorio, bool Minusculas,
                      bool Senha) override {
        Vistos.push_back(Titulo + "|(texto)");
        if (DialogosDeEntrada)
            return foundation::ui::TKovrDialogosQt().InformaTexto(Titulo, Texto, Obrigatorio, Minusculas, Senha);
        if (Textos.empty()) return false;
        Texto = Textos.front();
        Textos.pop_front();
        return true;
    }
    std::deque<int> Valores;  // InformaValor answers (confirmed) without the program's dialogs
    bool InformaValor(const std::string& Titulo, int Casas, Currency& Valor) override {
        Vistos.push_back(Titulo + "|(valor)");
        if (!DialogosDeEntrada && !Valores.empty()) {
            Valor = Currency::FromInt(Valores.front());
            Valores.pop_front();
            return true;
        }
        return DialogosDeEntrada && foundation::ui::TKovrDialogosQt().InformaValor(Titulo, Casas, Valor);
    }
    std::string Pasta;  // the folder chosen when one is asked ("" cancels)
    bool EscolhePasta(const std::string& Titulo, const std::string&, std::string& Escolhida) override {
        Vistos.push_back(Titulo + "|(pasta)");
        if (Pasta.empty()) return false;
        Escolhida = Pasta;
        return true;
    }
    std::string TextoClipboard() override { return {}; }
    // Whether a shown text holds the piece.
    bool Viu(const std::string& trecho) const {
        for (const auto& v : Vistos)
            if (v.find(trecho) != std::string::npos) return true;
        return false;
    }
    void Esquece() {
        Vistos.clear();
        Limpa();
    }
};

// The note controller as the screens call it, recording each call ("Transmitir:7"); it opens
// the pages through the main window and stores drafts, saves, deletes and clones through the
// models as the real one does; transmission, query and cancellation run what the test gives.
class Controlador : public INFSeController {
  public:
    struct Estado {
        std::vector<std::string> Chamadas;
        std::function<bool(const std::string& Operacao, int ID)> Operacao;  // empty: true
        bool Importa = false;
        std::string Ultima() const { return Chamadas.empty() ? "" : Chamadas.back(); }
        bool Chamou(const std::string& c) const {
            for (const auto& x : Chamadas)
                if (x == c) return true;
            return false;
        }
    };
    explicit Controlador(std::shared_ptr<Estado> e) : e_(std::move(e)) {}
    void AbrirLista() override {
        e_->Chamadas.push_back("AbrirLista:" + std::to_string(id_));
        foundation::ui::PrincipalView->AbreView(TPagina::NFSe);
    }
    void AbrirCadastro() override {
        e_->Chamadas.push_back("AbrirCadastro:" + std::to_string(Codigo(acao_)) + ":" + std::to_string(id_));
        foundation::ui::PrincipalView->ID = id_;
        foundation::ui::PrincipalView->Acao = acao_;
        foundation::ui::PrincipalView->AbreView(TPagina::NFSeCadastro);
    }
    INFSeController& acao(TAcao a) override {
        acao_ = a;
        return *this;
    }
    INFSeController& id(int i) override {
        id_ = i;
        return *this;
    }
    INFSeController& entidade(std::shared_ptr<INFSe> n) override {
        nota_ = std::move(n);
        return *this;
    }
    bool SalvarNovo(int& NovoID) override {
        e_->Chamadas.push_back("SalvarNovo");
        std::int32_t id = 0;
        const bool ok = CriaNFSeModel()->acao(TAcao::Incluir).entidade(nota_).salvar(id);
        NovoID = id;
        return ok;
    }
    bool Salvar() override {
        e_->Chamadas.push_back("Salvar");
        return CriaNFSeModel()->acao(acao_).entidade(nota_).salvar();
    }
    bool Excluir(int ID) override { return Roda("Excluir", ID) && CriaNFSeModel()->exclui(ID); }
    bool Clonar(int ID, int& NovoID) override {
        std::int32_t novo = 0;
        const bool ok = Roda("Clonar", ID) && CriaNFSeModel()->clona(ID, novo);
        NovoID = novo;
        return ok;
    }
    bool Transmitir(int ID) override { return Roda("Transmitir", ID); }
    bool ConsultarNFSe(int ID) override { return Roda("ConsultarNFSe", ID); }
    bool Cancelar(int ID) override { return Roda("Cancelar", ID); }
    bool Imprimir(int ID) override { return Roda("Imprimir", ID); }
    bool Exportar(int ID) override { return Roda("Exportar", ID); }
    bool Importar() override {
        e_->Chamadas.push_back("Importar");
        return e_->Importa;
    }
    bool EnviarEmail(int ID) override { return Roda("EnviarEmail", ID); }
    bool EnviarContabilidadeManual(TDateTime Inicio, TDateTime Fim) override {
        e_->Chamadas.push_back("EnviarContabilidadeManual:" + platform::FormatDateTime("dd/mm/yyyy", Inicio) + ":" +
                               platform::FormatDateTime("dd/mm/yyyy", Fim));
        return true;
    }
    void EnviarContabilidadeAutomatico() override {}

  private:
    bool Roda(const std::string& op, int ID) {
        e_->Chamadas.push_back(op + ":" + std::to_string(ID));
        return e_->Operacao ? e_->Operacao(op, ID) : true;
    }
    std::shared_ptr<Estado> e_;
    TAcao acao_ = TAcao::Nenhuma;
    int id_ = 0;
    std::shared_ptr<INFSe> nota_;
};

class Telas : public apoio_telas_comum::ComJanela<apoio_workflow::Ambiente> {
  protected:
    std::shared_ptr<Roteiro> roteiro_ = std::make_shared<Roteiro>();

    void SetUp() override {
        Ambiente::SetUp();
        if (HasFatalFailure()) return;
        foundation::DefineDialogos(roteiro_);
        foundation::CriaKovr();
        {
            TKovrDB db;
            db.CriaMunicipios();
            db.CriaListaServicos();
        }
        workflow::ui::RegistraTelas();
    }

    // Puts the recording controller in place of the program's.
    std::shared_ptr<Controlador::Estado> UsaControlador() {
        auto e = std::make_shared<Controlador::Estado>();
        RegistraCriaNFSeController([e] { return std::make_shared<Controlador>(e); });
        controladorGravador_ = true;
        return e;
    }
    bool controladorGravador_ = false;

    void TearDown() override {
        janela.reset();
        if (controladorGravador_) RegistraCriaNFSeController(nullptr);
        for (int n = 1; n <= 8; ++n) foundation::ui::RegistraCriaView(static_cast<TPagina>(n), nullptr);
        foundation::ui::RegistraFormInformaTexto(nullptr);
        foundation::ui::RegistraFormInformaValor(nullptr);
        foundation::Kovr.reset();
        Ambiente::TearDown();
    }

    // The main window, shown, on that page.
    void AbreJanela(TPagina pagina) {
        janela = std::make_unique<TPrincipalView>();
        janela->show();
        janela->activateWindow();
        janela->AbreView(pagina);
        ASSERT_TRUE(Espera([&] { return janela->Pagina == pagina && janela->ViewAtual; }));
    }

    // A click of the mouse on the button, at once.
    static void Clica(TBotao* b) {
        SemIntervalo(b);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // A service of the company with that national code (which must be in the official list).
    static int NovoServico(const std::string& descricao, const std::string& codigo, Currency valor = Currency(),
                           bool issRetido = false, Currency aliquota = Currency(), int codMunic = 0,
                           const std::string& municipio = "", const std::string& uf = "") {
        auto s = CriaServico();
        s->SetDescricao(descricao);
        s->SetCTribNac(codigo);
        s->SetValorPadrao(valor);
        s->SetISSRetido(issRetido);
        s->SetAliquota(aliquota);
        s->SetCodMunicPrest(codMunic);
        s->SetMunicPrest(municipio);
        s->SetUFPrest(uf);
        std::int32_t id = 0;
        EXPECT_TRUE(CriaServicoModel()->acao(TAcao::Incluir).entidade(s).salvar(id)) << descricao;
        return id;
    }

    // A registered client (active) with the address a note needs.
    static int NovoCliente(const std::string& razao, const std::string& cnpj, const std::string& fantasia = "") {
        auto c = CriaCliente();
        c->SetRazao(razao);
        c->SetFantasia(fantasia);
        c->SetCNPJ(cnpj);
        c->SetEmail("financeiro@cliente.com.br");
        c->SetLogradouro("AV RIO BRANCO");
        c->SetNumero("123");
        c->SetBairro("CENTRO");
        c->SetCEP(20040002);
        c->SetUF("RJ");
        c->SetCodMunic(3304557);
        c->SetMunicipio("RIO DE JANEIRO");
        c->SetAtivo(true);
        std::int32_t id = 0;
        EXPECT_TRUE(CriaClienteModel()->acao(TAcao::Incluir).entidade(c).salvar(id)) << razao;
        return id;
    }

    // A stored note in that state, with a taker, a value and a message; with a service, the
    // value is that of one item of it (the list shows the items' total).
    static int NovaNota(TSituacaoNFSe estado, const std::string& tomador, Currency valor,
                        const std::string& mensagem = "", const std::string& numero = "", int servico = 0) {
        auto n = CriaNFSe();
        n->SetCompetencia(platform::Date());
        n->SetTomadorNome(tomador);
        n->SetValorServico(valor);
        n->SetCodMunicPrest(CodMunicEmpresa);
        n->SetMunicPrest("RIO DE JANEIRO");
        n->SetUFPrest("RJ");
        std::int32_t id = 0;
        EXPECT_TRUE(CriaNFSeModel()->acao(TAcao::Incluir).entidade(n).salvar(id));
        if (servico != 0) {
            EXPECT_TRUE(CriaNFSeItemModel()->adiciona(id, servico, "DESENVOLVIMENTO DE SISTEMAS", Currency::FromInt(1),
                                                      valor, Currency()));
        }
        if (estado == TSituacaoNFSe::Rascunho && !mensagem.empty()) {
            TKovrDB db;
            db.ExecuteSQL("UPDATE NFSE SET MENSAGEM = '" + platform::ReplaceAll(mensagem, "'", "''") +
                              "' WHERE ID = " + std::to_string(id),
                          true);
        } else if (estado != TSituacaoNFSe::Rascunho) {
            // Sent, and answered as the state says.
            TKovrDB db;
            db.ExecuteSQL("UPDATE NFSE SET SITUACAO = 1 WHERE ID = " + std::to_string(id), true);
            TRetornoNFSe r;
            using V = TVereditoSefin;
            r.Veredito = estado == TSituacaoNFSe::Autorizada     ? V::Autorizada
                         : estado == TSituacaoNFSe::Cancelada    ? V::Cancelada
                         : estado == TSituacaoNFSe::Transmitindo ? V::SemResposta
                                                                 : V::Recusada;
            r.Mensagem = mensagem;
            r.Numero = numero;
            if (estado == TSituacaoNFSe::Autorizada || estado == TSituacaoNFSe::Cancelada)
                r.Chave = "33045572211905971000105000000000000000000" + std::to_string(100000000 + id);
            EXPECT_TRUE(CriaNFSeModel()->gravaRetorno(id, r));
        }
        return id;
    }
};

}  // namespace apoio_telas_nfse
