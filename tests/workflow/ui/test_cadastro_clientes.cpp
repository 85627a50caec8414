// The client list and the client editor through the main window, with the party block's
// document checks, field moves, colours, IE rule and lookups against their stand-ins.
#include <QCheckBox>
#include <QClipboard>
#include <QGuiApplication>

#include "apoio_percurso.h"
#include "apoio_telas.h"
#include "tests/fakes/consultas.h"
#include "workflow/ui/view_cliente.h"

using namespace apoio_telas;
using workflow::ui::CorCampo;
using workflow::ui::IDAtual;
using workflow::ui::TClienteCadastroView;
using workflow::ui::TClienteView;

namespace {

constexpr std::uint32_t Verde = CorDocumentoValido;
constexpr std::uint32_t Vermelho = CorDocumentoInvalido;

class Clientes : public Telas {
  protected:
    void SetUp() override {
        Telas::SetUp();
        Abre();
        DefineEmpresa();
    }
    // A new client editor opened from the list's "Novo".
    TClienteCadastroView* NovoCliente() {
        auto* lista = Pagina<TClienteView>(TPagina::Clientes);
        if (!lista) return nullptr;
        Tecla(Qt::Key_F1);
        if (!EsperaPagina(TPagina::ClienteCadastro)) return nullptr;
        return Tela<TClienteCadastroView>();
    }
    static void Digita(QLineEdit* e, const QString& t) {
        e->clear();
        QTest::keyClicks(e, t);
    }
    // The stored active flag (the model finds active clients only).
    static bool Ativo(int id) {
        TKovrDB db;
        db.OpenSQL("SELECT ATIVO FROM CLIENTES WHERE ID = " + std::to_string(id));
        return db.Query().Tabela()->Linhas.at(0).at(0).AsBoolean();
    }
    static int Linhas(TClienteView* v) { return v->BufDados->rowCount(); }
    static QString Celula(TClienteView* v, int r, int c) { return v->BufDados->Texto(r, c); }
};

TEST_F(Clientes, BlocoDaParteMoveDocumentosColoreEAplicaARegraDaIE) {
    auto* v = NovoCliente();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->LabelTitulo->text(), "Criando novo cliente...");
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Não Contribuinte");
    // A new client starts in the company's state.
    EXPECT_EQ(v->ComboBoxUF->currentText().toStdString(), Config->GetUF());
    EXPECT_EQ(v->ComboBoxUF->currentText(), "RJ");
    for (auto* b : {v->btnBuscaCNPJ, v->btnBuscaCep, v->btnBuscaCEPLogr}) EXPECT_FALSE(b->isEnabled());

    // A CPF typed in the CNPJ field moves, masked, to the CPF field.
    Digita(v->EditCNPJ, "52998224725");
    EXPECT_TRUE(v->btnBuscaCNPJ->isEnabled());
    v->EditCNPJExit();
    EXPECT_EQ(v->EditCPF->text(), "529.982.247-25");
    EXPECT_EQ(CorCampo(v->EditCPF), Verde);
    EXPECT_EQ(v->EditCNPJ->text(), "");
    EXPECT_EQ(CorCampo(v->EditCNPJ), 0u);
    // The reverse: a CNPJ in the CPF field.
    Digita(v->EditCPF, "39847728000199");
    v->EditCPFExit();
    EXPECT_EQ(v->EditCNPJ->text(), "39.847.728/0001-99");
    EXPECT_EQ(CorCampo(v->EditCNPJ), Verde);
    EXPECT_EQ(v->EditCPF->text(), "");
    // Invalid documents turn red; letters of a CNPJ pass the key filter raised.
    Digita(v->EditCNPJ, "11111111111112");
    v->EditCNPJExit();
    EXPECT_EQ(CorCampo(v->EditCNPJ), Vermelho);
    Digita(v->EditCPF, "12345678900");
    v->EditCPFExit();
    EXPECT_EQ(CorCampo(v->EditCPF), Vermelho);
    Digita(v->EditCNPJ, "ab.c1");
    EXPECT_EQ(v->EditCNPJ->text(), "ABC1");

    // The IE rule: no UF leaves everything; ISENTO is green and "Isento"; a valid IE of the
    // UF "Contribuinte"; an invalid one red, and the indicator by the CNPJ field.
    Digita(v->EditCNPJ, "39847728000199");
    v->EditCNPJExit();
    v->ComboBoxUF->setCurrentIndex(-1);
    Digita(v->EditIE, "110042490114");
    v->EditIEExit();
    EXPECT_EQ(CorCampo(v->EditIE), 0u);
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Não Contribuinte");
    v->DefineUFMunicipio("SP", "SAO PAULO");
    EXPECT_EQ(CorCampo(v->EditIE), Verde);
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Contribuinte");
    EXPECT_EQ(v->LabelCodMunicValor->text(), "3550308");
    v->DefineUFMunicipio("RJ", "");
    EXPECT_EQ(CorCampo(v->EditIE), Vermelho);
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Isento");
    EXPECT_EQ(v->LabelCodMunicValor->text(), "-1");
    Digita(v->EditIE, "isento");
    v->EditIEExit();
    EXPECT_EQ(CorCampo(v->EditIE), Verde);
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Isento");
    // The user's own choice of the indicator is kept from then on.
    v->ComboBoxIndIEDest->setCurrentIndex(v->ComboBoxIndIEDest->findData(1));
    EXPECT_TRUE(v->IndicadorManual());
    Digita(v->EditIE, "");
    v->EditIEExit();
    EXPECT_EQ(v->ComboBoxIndIEDest->currentText(), "Contribuinte");

    // Names, number and the notes counter.
    v->EditNumero->clear();
    v->EditNumeroExit();
    EXPECT_EQ(v->EditNumero->text(), "S/N");
    v->EditRazao->setText(QString::fromUtf8("cliente ção ltda"));
    v->EditRazaoExit();
    EXPECT_EQ(v->EditRazao->text(), "CLIENTE ÇÃO LTDA");
    EXPECT_EQ(v->EditFantasia->text(), "CLIENTE ÇÃO LTDA");
    EXPECT_EQ(CorCampo(v->EditRazao), Verde);
    v->MemoObs->setPlainText(QString::fromUtf8("ação"));
    EXPECT_EQ(v->LabelObs->text(), "Observações (Ctrl + Enter quebra a linha): Restam 1.020 caracteres.");
    Digita(v->EditCEP, "2001100");
    EXPECT_FALSE(v->btnBuscaCep->isEnabled());
    Digita(v->EditCEP, "20011-000");
    EXPECT_TRUE(v->btnBuscaCep->isEnabled());
}

TEST_F(Clientes, AsTresConsultasPreenchemOsCamposEAvisamDaFalha) {
    kovr_fakes::ConsultaCNPJFake cnpj(kPki);
    kovr_fakes::ConsultaCEPFake cep(kPki);
    auto s = workflow::ServicosExternos();
    s.UrlCNPJ = cnpj.Url();
    s.UrlCEP = cep.Url();
    workflow::DefineServicosExternos(s);
    auto* v = NovoCliente();
    ASSERT_NE(v, nullptr);

    // Company by CNPJ: every field it knows, the opening date, the trade name kept when the
    // lookup has none.
    cnpj.DefineCampo("fantasia", "");
    Digita(v->EditCNPJ, "39847728000199");
    v->EditCNPJExit();
    Digita(v->EditFantasia, "MINHA FANTASIA");
    TBotao* b = v->btnBuscaCNPJ;
    ASSERT_TRUE(b->isEnabled());
    Clica(b);
    EXPECT_EQ(v->EditRazao->text(), QString::fromUtf8("KOVRINEX SERVIÇOS DE INFORMÁTICA LTDA")) << dialogos->Todas();
    EXPECT_EQ(v->EditFantasia->text(), "MINHA FANTASIA");
    EXPECT_EQ(v->EditLogradouro->text(), "RUA DA ASSEMBLEIA");
    EXPECT_EQ(v->EditCEP->text(), "20011-000");
    EXPECT_EQ(v->ComboBoxUF->currentText(), "RJ");
    EXPECT_EQ(v->ComboBoxMunicipio->currentText(), "RIO DE JANEIRO");
    EXPECT_EQ(v->LabelCodMunicValor->text(), "3304557");
    EXPECT_EQ(v->EditTel01->text(), "(21) 3233-2300");
    EXPECT_EQ(v->dtpNascimento->date(), QDate(2011, 3, 5));

    // Address by CEP, and CEP by street.
    v->DefineUFMunicipio("PR", "");
    Digita(v->EditCEP, "01310-100");
    Clica(v->btnBuscaCep);
    EXPECT_EQ(v->EditLogradouro->text(), "AVENIDA PAULISTA");
    EXPECT_EQ(v->EditBairro->text(), "BELA VISTA");
    EXPECT_EQ(v->ComboBoxUF->currentText(), "SP");
    EXPECT_EQ(v->ComboBoxMunicipio->currentText(), QString::fromUtf8("SÃO PAULO"));
    v->DefineUFMunicipio("RJ", "RIO DE JANEIRO");
    Digita(v->EditLogradouro, "Nossa Senhora de Copacabana");
    Digita(v->EditBairro, "Copacabana");
    v->EditCEP->clear();
    ASSERT_TRUE(v->btnBuscaCEPLogr->isEnabled());
    Clica(v->btnBuscaCEPLogr);
    EXPECT_EQ(v->EditCEP->text(), "22041-001") << dialogos->Todas();

    // A CEP the service does not know, and a service that is down: the warning, and the
    // fields the user typed stay.
    dialogos->Mensagens.clear();
    Digita(v->EditCEP, "99999-999");
    Clica(v->btnBuscaCep);
    EXPECT_EQ(dialogos->Conta("Dados não localizados!"), 1) << dialogos->Todas();
    EXPECT_EQ(v->EditLogradouro->text(), "AVENIDA NOSSA SENHORA DE COPACABANA");
    s.UrlCNPJ = s.UrlCEP = "https://127.0.0.1:" + std::to_string(kovr_fakes::ClosedLocalPort());
    workflow::DefineServicosExternos(s);
    Clica(v->btnBuscaCNPJ);
    EXPECT_EQ(dialogos->Conta("Não foi possível o carregamento de dados automático!"), 1) << dialogos->Todas();
    EXPECT_EQ(v->EditFantasia->text(), "MINHA FANTASIA");
}

TEST_F(Clientes, ListaNovoEditarInativarRestaurarEBusca) {
    auto* lista = Pagina<TClienteView>(TPagina::Clientes);
    ASSERT_NE(lista, nullptr);
    ASSERT_EQ(Linhas(lista), 1);
    EXPECT_EQ(Celula(lista, 0, 2), "CONSUMIDOR SEM CADASTRO");
    EXPECT_EQ(lista->LabelQTD->text(), "1 registros encontrados.");
    // The built-in client is not edited.
    Tecla(Qt::Key_F2);
    EXPECT_EQ(dialogos->Conta("O cliente \"CONSUMIDOR SEM CADASTRO\" não pode ser editado!"), 1);
    EXPECT_EQ(dialogos->Mensagens.back().Titulo, "Editar cliente");
    EXPECT_EQ(janela->Pagina, TPagina::Clientes);

    // New: an invalid CNPJ refuses the save; a valid one saves and the list selects it.
    Tecla(Qt::Key_F1);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    auto* v = Tela<TClienteCadastroView>();
    Digita(v->EditCNPJ, "39847728000198");
    Digita(v->EditRazao, "Cliente Um Ltda");
    Tecla(Qt::Key_F3);
    EXPECT_EQ(dialogos->Conta("O CNPJ informado não é válido!"), 1);
    EXPECT_EQ(CorCampo(v->EditCNPJ), Vermelho);
    Digita(v->EditCNPJ, "39847728000199");
    v->EditLimite->setText("1.234,5");
    v->MemoObs->setPlainText("linha 1\nlinha 2");
    v->ComboBoxEstadoCivil->setCurrentIndex(1);
    Tecla(Qt::Key_F3);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes)) << dialogos->Todas();
    lista = Tela<TClienteView>();
    ASSERT_EQ(Linhas(lista), 2);
    const int novo = IDAtual(lista->DBGridDados);
    EXPECT_GT(novo, 1);
    EXPECT_EQ(Celula(lista, workflow::ui::telas::LinhaAtual(lista->DBGridDados), 2), "CLIENTE UM LTDA");
    EXPECT_EQ(Celula(lista, workflow::ui::telas::LinhaAtual(lista->DBGridDados), 1), "39.847.728/0001-99");
    auto c = CriaClienteModel()->find(novo);
    EXPECT_EQ(c->GetFantasia(), "CLIENTE UM LTDA");
    EXPECT_EQ(c->GetLimite(), platform::Currency::Parse("1234.5"));
    EXPECT_EQ(c->GetObs(), "linha 1|linha 2");
    EXPECT_EQ(c->GetEstadoCivil(), "CASADO(A)");
    EXPECT_EQ(c->GetIndIEDest(), 9);

    // A second client with the same documents is refused.
    Tecla(Qt::Key_F1);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    v = Tela<TClienteCadastroView>();
    Digita(v->EditCNPJ, "39847728000199");
    v->EditCNPJExit();
    EXPECT_EQ(CorCampo(v->EditCNPJ), Vermelho);
    Digita(v->EditRazao, "Outro");
    Tecla(Qt::Key_F3);
    EXPECT_EQ(dialogos->Conta("Já existe um cliente cadastrado com essa combinação de CNPJ, CPF e IE!"), 1);
    EXPECT_EQ(janela->Pagina, TPagina::ClienteCadastro);
    // Closing asks first; discarding stores nothing and goes back to the list.
    dialogos->Resposta = true;
    Tecla(Qt::Key_Escape);
    dialogos->Resposta = false;
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
    lista = Tela<TClienteView>();
    EXPECT_EQ(Linhas(lista), 2);

    // Edit: the stored values come back; the notes' line breaks too.
    ASSERT_TRUE(workflow::ui::LocalizaID(lista->DBGridDados, novo));
    Tecla(Qt::Key_Return);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    v = Tela<TClienteCadastroView>();
    EXPECT_EQ(v->LabelTitulo->text(), QString("Editando cliente: %1 - CLIENTE UM LTDA").arg(novo));
    EXPECT_EQ(v->EditCNPJ->text(), "39.847.728/0001-99");
    EXPECT_EQ(v->EditLimite->text(), "1.234,50");
    EXPECT_EQ(v->MemoObs->toPlainText(), "linha 1\nlinha 2");
    EXPECT_EQ(v->ComboBoxEstadoCivil->currentText(), "Casado(a)");
    // Meanwhile another user saves the same client: this edit is refused.
    {
        auto outro = CriaClienteModel()->find(novo);
        outro->SetTel2("(41) 99999-0000");
        int id = novo;
        ASSERT_TRUE(CriaClienteModel()->entidade(outro).acao(TAcao::Alterar).salvar(id));
    }
    Digita(v->EditFantasia, "NOVA FANTASIA");
    Tecla(Qt::Key_F3);
    EXPECT_EQ(dialogos->Conta("Outro usuário alterou este registro enquanto você editava."), 1) << dialogos->Todas();
    EXPECT_EQ(janela->Pagina, TPagina::ClienteCadastro);
    EXPECT_EQ(CriaClienteModel()->find(novo)->GetFantasia(), "CLIENTE UM LTDA");
    // The refused edit is let go.
    dialogos->Resposta = true;
    Tecla(Qt::Key_Escape);
    dialogos->Resposta = false;
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
    lista = Tela<TClienteView>();
    EXPECT_EQ(IDAtual(lista->DBGridDados), novo);

    // Search: names, and digits in the documents.
    QTest::keyClicks(lista->LabeledEditBusca, "cliente um");
    EXPECT_EQ(Linhas(lista), 1);
    lista->LabeledEditBusca->setText("3984");
    EXPECT_EQ(Linhas(lista), 1);
    lista->LabeledEditBusca->setText("zzz");
    EXPECT_EQ(Linhas(lista), 0);
    EXPECT_FALSE(lista->btnEditar->isEnabled());
    EXPECT_FALSE(lista->btnExcluir->isEnabled());
    Tecla(Qt::Key_Return);
    EXPECT_EQ(janela->Pagina, TPagina::Clientes);
    lista->LabeledEditBusca->clear();

    // Deactivate, then restore from the inactive list.
    ASSERT_TRUE(workflow::ui::LocalizaID(lista->DBGridDados, novo));
    Tecla(Qt::Key_F5);
    EXPECT_EQ(Linhas(lista), 1);
    EXPECT_FALSE(Ativo(novo)) << dialogos->Todas();
    lista->CheckBoxThemedAtivos->setChecked(false);
    EXPECT_EQ(lista->btnExcluir->Caption(), "Restaurar");
    ASSERT_EQ(Linhas(lista), 1);
    Tecla(Qt::Key_F5);
    EXPECT_EQ(Linhas(lista), 0);
    EXPECT_TRUE(Ativo(novo));
    lista->CheckBoxThemedAtivos->setChecked(true);
    EXPECT_EQ(lista->btnExcluir->Caption(), "Excluir");
    EXPECT_EQ(Linhas(lista), 2);
    // Esc goes back to the NFS-e list.
    Tecla(Qt::Key_Escape);
    EXPECT_TRUE(EsperaPagina(TPagina::NFSe));
}

}  // namespace

namespace {

// A phone no mask fits stays as the user wrote it when the field is left (by Tab, as a user
// leaves it), in both phone fields; the digits are what is stored, and shown again.
TEST_F(Clientes, TelefoneQueNenhumaMascaraServeFicaComoFoiDigitado) {
    auto* v = NovoCliente();
    ASSERT_NE(v, nullptr);
    struct Caso {
        const char* nome;
        QString colado;  // pasted, with the punctuation a user copies from elsewhere
        QString digitado;
        QString mostrado;
    } casos[] = {
        {"com o código do país, colado", "+55 21 98765-4321", "", "+55 21 98765-4321"},
        {"com o código do país, digitado", "", "5521987654321", "5521987654321"},
        {"curto, digitado", "", "1234567", "1234567"},
        {"celular, digitado", "", "21987654321", "(21) 98765-4321"},
    };
    for (QLineEdit* campo : {v->EditTel01, v->EditTel02}) {
        for (const auto& c : casos) {
            SCOPED_TRACE(campo->objectName().toStdString() + ": " + c.nome);
            campo->setFocus();
            campo->clear();
            if (!c.colado.isEmpty()) {
                QGuiApplication::clipboard()->setText(c.colado);
                QTest::keyClick(campo, Qt::Key_V, Qt::ControlModifier);
            } else {
                QTest::keyClicks(campo, c.digitado);
            }
            QTest::keyClick(campo, Qt::Key_Tab);
            QApplication::processEvents();
            EXPECT_FALSE(campo->hasFocus());
            EXPECT_EQ(campo->text(), c.mostrado);
        }
    }
    // Saved with the country code typed in both: the digits stored, shown again on opening.
    for (QLineEdit* campo : {v->EditTel01, v->EditTel02}) {
        campo->setFocus();
        campo->clear();
        QGuiApplication::clipboard()->setText("+55 21 98765-4321");
        QTest::keyClick(campo, Qt::Key_V, Qt::ControlModifier);
        QTest::keyClick(campo, Qt::Key_Tab);
    }
    Digita(v->EditRazao, "Cliente Fone Ltda");
    // Without CNPJ or CPF the save asks first: "Sim" keeps it so.
    dialogos->Resposta = true;
    Tecla(Qt::Key_F3);
    dialogos->Resposta = false;
    EXPECT_NE(dialogos->Perguntas.back().find("O cliente está sem CNPJ/CPF."), std::string::npos);
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes)) << dialogos->Todas();
    auto* lista = Tela<TClienteView>();
    const int id = IDAtual(lista->DBGridDados);
    auto c = CriaClienteModel()->find(id);
    EXPECT_EQ(c->GetTel1(), "5521987654321");
    EXPECT_EQ(c->GetTel2(), "5521987654321");
    Tecla(Qt::Key_F2);
    ASSERT_TRUE(EsperaPagina(TPagina::ClienteCadastro));
    v = Tela<TClienteCadastroView>();
    EXPECT_EQ(v->EditTel01->text(), "5521987654321");
    EXPECT_EQ(v->EditTel02->text(), "5521987654321");
}

}  // namespace

namespace {

// Each text field of the client editor takes as many characters as its column holds, and what
// it took is stored whole: typing past it adds nothing, saving cuts nothing.
TEST_F(Clientes, CadaCampoAceitaOTamanhoDaSuaColuna) {
    auto* v = NovoCliente();
    ASSERT_NE(v, nullptr);
    const struct {
        QLineEdit* campo;
        const char* coluna;
        std::function<std::string(const ICliente&)> guardado;
    } casos[] = {
        {v->EditRazao, "RAZAO", [](const ICliente& c) { return c.GetRazao(); }},
        {v->EditFantasia, "FANTASIA", [](const ICliente& c) { return c.GetFantasia(); }},
        {v->EditLogradouro, "LOGRADOURO", [](const ICliente& c) { return c.GetLogradouro(); }},
        {v->EditNumero, "NUMERO", [](const ICliente& c) { return c.GetNumero(); }},
        {v->EditBairro, "BAIRRO", [](const ICliente& c) { return c.GetBairro(); }},
        {v->EditComplemento, "COMPLEMENTO", [](const ICliente& c) { return c.GetComplemento(); }},
        {v->EditEmail, "EMAIL", [](const ICliente& c) { return c.GetEmail(); }},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.coluna);
        const int coluna = TKovrDB::TamanhoDoEsquema("CLIENTES", c.coluna);
        ASSERT_GT(coluna, 0);
        EXPECT_EQ(c.campo->maxLength(), coluna);
        QString longo;
        for (int i = 0; i < coluna + 5; ++i) longo += QChar(QLatin1Char("abcdefghjk"[i % 10]));
        Digita(c.campo, longo);
        EXPECT_EQ(c.campo->text().size(), coluna);
    }
    QString obs;
    for (int i = 0; i < 1100; ++i) obs += QChar(QLatin1Char("abcdefghjk"[i % 10]));
    v->MemoObs->setFocus();
    QGuiApplication::clipboard()->setText(obs);
    QTest::keyClick(v->MemoObs, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(v->MemoObs->toPlainText().size(), TKovrDB::TamanhoDoEsquema("CLIENTES", "OBS"));
    std::vector<std::string> mostrados;
    for (const auto& c : casos) mostrados.push_back(c.campo->text().toStdString());
    dialogos->Resposta = true;  // saved without CNPJ or CPF when asked
    Tecla(Qt::Key_F3);
    dialogos->Resposta = false;
    ASSERT_TRUE(EsperaPagina(TPagina::Clientes)) << dialogos->Todas();
    const auto cliente = CriaClienteModel()->find(IDAtual(Tela<TClienteView>()->DBGridDados));
    for (std::size_t i = 0; i < std::size(casos); ++i) {
        SCOPED_TRACE(casos[i].coluna);
        EXPECT_EQ(QString::fromStdString(casos[i].guardado(*cliente)).toUpper().toStdString(),
                  QString::fromStdString(mostrados[i]).toUpper().toStdString());
    }
    EXPECT_EQ(cliente->GetObs(), obs.left(1024).toStdString());
}

// What the Sefin Nacional's schemas refuse in a client (a phone under 6 digits, characters
// past "ÿ" in the address or the e-mail) is refused when the client is saved, in Portuguese,
// naming the field and what was typed; the field takes the focus and nothing is stored.
TEST_F(Clientes, ValoresQueASefinRecusaFicamNoCampo) {
    struct Caso {
        const char* nome;
        QLineEdit* TClienteCadastroView::*campo;
        const char* valor;
        std::string mensagem;
    } casos[] = {
        {"telefone", &TClienteCadastroView::EditTel01, "3233",
         "Telefone do cliente inválido: \"3233\" tem 4 dígitos. A Sefin Nacional aceita um telefone de 6 a 20 "
         "dígitos, com o DDD."},
        {"logradouro", &TClienteCadastroView::EditLogradouro, "RUA • UM",
         "Logradouro do cliente inválido: \"RUA • UM\" tem \"•\", que a Sefin Nacional não aceita neste campo."},
        {"bairro", &TClienteCadastroView::EditBairro, "CENTRO ★",
         "Bairro do cliente inválido: \"CENTRO ★\" tem \"★\", que a Sefin Nacional não aceita neste campo."},
        {"complemento", &TClienteCadastroView::EditComplemento, "SALA €1",
         "Complemento do endereço do cliente inválido: \"SALA €1\" tem \"€\", que a Sefin Nacional não aceita "
         "neste campo."},
        {"e-mail", &TClienteCadastroView::EditEmail, "cliente–a@example.com",
         "E-mail do cliente inválido: \"cliente–a@example.com\" tem \"–\", que a Sefin Nacional não aceita neste "
         "campo."},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.nome);
        auto* v = NovoCliente();
        ASSERT_NE(v, nullptr);
        Digita(v->EditCNPJ, "39847728000199");
        Digita(v->EditRazao, "Cliente Um Ltda");
        QLineEdit* campo = v->*(c.campo);
        campo->setText(QString::fromUtf8(c.valor));
        const std::size_t mensagens = dialogos->Mensagens.size();
        Tecla(Qt::Key_F3);
        ASSERT_EQ(dialogos->Conta(c.mensagem), 1) << dialogos->Todas();
        EXPECT_GT(dialogos->Mensagens.size(), mensagens);
        EXPECT_EQ(janela->Pagina, TPagina::ClienteCadastro);
        EXPECT_TRUE(campo->hasFocus());
        if (std::string(c.nome) == "logradouro") apoio_percurso::Captura(janela.get(), "cliente_recusa_sefin");
        dialogos->Resposta = true;  // the refused client is let go
        Tecla(Qt::Key_Escape);
        dialogos->Resposta = false;
        ASSERT_TRUE(EsperaPagina(TPagina::Clientes));
        EXPECT_EQ(Linhas(Tela<TClienteView>()), 1) << "nada gravado";
    }
}

}  // namespace
