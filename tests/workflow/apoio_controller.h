// The ground of the controller tests: the workflow's ground with the national API's
// stand-in reached through the services file, the tools object, and a dialog layer that
// answers from a script and records every dialog, screen request, busy panel and
// address opened.
#pragma once

#include <chrono>
#include <deque>
#include <thread>
#include <tuple>

#include "apoio_workflow.h"
#include "empresa_teste.h"
#include "foundation/KovrInterfaceModel.h"
#include "platform/Text.h"
#include "tests/fakes/national_api.h"
#include "tests/fakes/national_componente.h"
#include "workflow/controller_nfse.h"

namespace apoio_controller {

using namespace apoio_workflow;
using foundation::TSituacaoNFSe;
using kovr_fakes::RespostaRoteirizada;
using kovr_fakes::RotaNacional;

// A dialog as shown: its kind (the caption of a message, "Confirmação:" for a question,
// "Valor", "Texto", "Pasta" or "Arquivos" for an input), its title and its text (for an
// input: the value it started with).
struct Dialogo {
    std::string Tipo, Titulo, Texto;
    bool operator==(const Dialogo&) const = default;
};
inline std::ostream& operator<<(std::ostream& o, const Dialogo& d) {
    return o << "{" << d.Tipo << " | " << d.Titulo << " | " << d.Texto << "}";
}

// The answer that cancels an input or a choice.
inline const std::string Cancela = "<cancelar>";

class Roteiro : public foundation::TKovrDialogosSemTela {
  public:
    std::vector<Dialogo> Dialogos;
    // Answers in order: questions "S" (yes) or anything else (no); inputs the value or
    // text; folder and file choices the path(s), several files separated by '\n'.
    std::deque<std::string> Respostas;
    std::vector<std::string> Urls, Carregando, Detalhes;
    std::vector<std::tuple<int, int, foundation::TAcao>> Telas;
    int PainelAberto = 0;  // shows minus hides
    int SemResposta = 0;   // questions and inputs reached with no scripted answer

    void Mensagem(const std::string& Legenda, const std::string& Titulo, const std::string& Texto,
                  foundation::TIconeDialogo) override {
        Dialogos.push_back({Legenda, Titulo, Texto});
    }
    bool Pergunta(const std::string& Legenda, const std::string& Titulo, const std::string& Texto) override {
        Dialogos.push_back({Legenda, Titulo, Texto});
        return Proxima() == "S";
    }
    bool InformaValor(const std::string& Titulo, int, platform::Currency& Valor) override {
        Dialogos.push_back({"Valor", Titulo, Valor.ToString()});
        const std::string r = Proxima();
        if (r == Cancela || r.empty()) return false;
        Valor = platform::Currency::FromInt(std::stoi(r));
        return true;
    }
    bool InformaTexto(const std::string& Titulo, std::string& Texto, bool, bool, bool) override {
        Dialogos.push_back({"Texto", Titulo, Texto});
        const std::string r = Proxima();
        if (r == Cancela) return false;
        Texto = r;
        return true;
    }
    std::vector<std::string> PastasIniciais;  // where each folder dialog started
    bool EscolhePasta(const std::string& Titulo, const std::string& Inicial, std::string& Pasta) override {
        Dialogos.push_back({"Pasta", Titulo, ""});
        PastasIniciais.push_back(Inicial);
        const std::string r = Proxima();
        if (r == Cancela || r.empty()) return false;
        Pasta = r;
        return true;
    }
    bool AbreArquivos(const std::string& Titulo, const std::string& Filtro, const std::string&, bool,
                      std::vector<std::string>& Arquivos) override {
        Dialogos.push_back({"Arquivos", Titulo, Filtro});
        const std::string r = Proxima();
        if (r == Cancela || r.empty()) return false;
        std::stringstream s(r);
        for (std::string l; std::getline(s, l);) Arquivos.push_back(l);
        return true;
    }
    // Whether the desktop has a handler for what is opened (false: none, as on a bare server).
    bool AbreUrls = true;
    bool AbreURL(const std::string& URL) override {
        Urls.push_back(URL);
        return AbreUrls;
    }
    void AbreTela(int Pagina, int ID, foundation::TAcao Acao) override { Telas.emplace_back(Pagina, ID, Acao); }
    void MostraCarregando(bool Mostrar, const std::string& Texto) override {
        PainelAberto += Mostrar ? 1 : -1;
        if (Mostrar) Carregando.push_back(Texto);
    }
    void MostraDetalhe(const std::string& Texto) override { Detalhes.push_back(Texto); }

    void Limpa() {
        Dialogos.clear();
        Respostas.clear();
        Urls.clear();
        Carregando.clear();
        Detalhes.clear();
        Telas.clear();
        PastasIniciais.clear();
        SemResposta = 0;
    }

  private:
    std::string Proxima() {
        if (Respostas.empty()) {
            ++SemResposta;
            return {};
        }
        std::string r = Respostas.front();
        Respostas.pop_front();
        return r;
    }
};

// Compares a dialog text with an expected one in which "{*}" stands for any text.
inline bool TextoConfere(const std::string& Esperado, const std::string& Texto) {
    std::vector<std::string> partes;
    for (std::size_t i = 0;;) {
        const auto p = Esperado.find("{*}", i);
        partes.push_back(Esperado.substr(i, p == std::string::npos ? std::string::npos : p - i));
        if (p == std::string::npos) break;
        i = p + 3;
    }
    if (partes.size() == 1) return Esperado == Texto;
    if (Texto.compare(0, partes.front().size(), partes.front()) != 0) return false;
    std::size_t pos = partes.front().size();
    for (std::size_t k = 1; k + 1 < partes.size(); ++k) {
        pos = Texto.find(partes[k], pos);
        if (pos == std::string::npos) return false;
        pos += partes[k].size();
    }
    const std::string& ultima = partes.back();
    return Texto.size() >= pos + ultima.size() &&
           Texto.compare(Texto.size() - ultima.size(), ultima.size(), ultima) == 0;
}

class Controle : public Ambiente {
  protected:
    std::unique_ptr<kovr_fakes::NationalApi> api_;
    std::shared_ptr<Roteiro> roteiro_ = std::make_shared<Roteiro>();
    std::int32_t servico_ = 0;

    void SetUp() override {
        Ambiente::SetUp();
        foundation::Kovr = std::make_shared<foundation::TKovr>(pasta_.string());
        api_ = std::make_unique<kovr_fakes::NationalApi>(kovr_fakes::ConfigDoPki(kPki));
        Gravar("FscNFSeXServicos.ini", kovr_fakes::ServicosIniNacional(*api_, std::to_string(CodMunicEmpresa)));
        InstalaSchemas();
        foundation::DefineDialogos(roteiro_);
        roteiro_->Limpa();
    }

    void TearDown() override {
        api_.reset();
        foundation::Kovr.reset();
        Ambiente::TearDown();
    }

    std::int32_t Servico() {
        if (servico_ == 0) servico_ = empresa_teste::ServicoDosItens();
        return servico_;
    }

    // A stored draft with one item, without taker.
    std::int32_t Rascunho(const std::string& Texto = "SUPORTE MENSAL") {
        auto m = foundation::CriaNFSeModel();
        auto n = m->novo();
        n->SetDiscriminacao(Texto);
        std::int32_t id = 0;
        EXPECT_TRUE(m->acao(foundation::TAcao::Incluir).entidade(n).salvar(id));
        EXPECT_TRUE(foundation::CriaNFSeItemModel()->adiciona(id, Servico(), "SUPORTE", platform::Currency::FromInt(3),
                                                              platform::Currency::FromInt(500), platform::Currency()));
        return id;
    }

    static std::shared_ptr<foundation::INFSe> Nota(std::int32_t id) { return foundation::CriaNFSeModel()->find(id); }
    static int Situacao(std::int32_t id) { return Nota(id)->GetSituacao(); }

    static std::string ContadorDPS() {
        foundation::TKovrDB db;
        db.OpenSQL("SELECT VALOR FROM CONFIG WHERE CAMPO = 'NF_NUMERO_NFSE'");
        return db.Query().Eof() ? std::string() : db.Query().Field(0).AsString();
    }

    static RespostaRoteirizada R(RespostaRoteirizada::Tipo tipo, int status = 400,
                                 std::vector<kovr_fakes::MensagemNacional> erros = {}) {
        RespostaRoteirizada r;
        r.tipo = tipo;
        r.status = status;
        r.erros = std::move(erros);
        return r;
    }
    static RespostaRoteirizada Demora(int ms) {
        auto r = R(RespostaRoteirizada::Tipo::Demora);
        r.demora = std::chrono::milliseconds(ms);
        return r;
    }
    static void TimeoutNFSe(int ms) {
        auto s = workflow::ServicosExternos();
        s.TimeoutNFSeMs = ms;
        workflow::DefineServicosExternos(s);
    }
    // Waits until the stand-in holds n NFS-e (only a stand-in stuck for good fails it).
    void EsperaEmitidas(std::size_t n) {
        const auto limite = std::chrono::steady_clock::now() + std::chrono::minutes(10);
        while (api_->Emitidas().size() < n && std::chrono::steady_clock::now() < limite)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(api_->Emitidas().size(), n);
    }

    // Checks the dialogs shown against the expected ones ({msg}: the note's stored message,
    // {numero}: its NFS-e number, {*}: any text) and forgets them.
    void ConfereDialogos(const std::vector<Dialogo>& Esperados, std::int32_t id) {
        const auto& vistos = roteiro_->Dialogos;
        EXPECT_EQ(vistos.size(), Esperados.size()) << ::testing::PrintToString(vistos);
        auto nota = id ? Nota(id) : nullptr;
        for (std::size_t i = 0; i < std::min(vistos.size(), Esperados.size()); ++i) {
            Dialogo e = Esperados[i];
            if (nota) {
                e.Texto = platform::ReplaceAll(e.Texto, "{msg}", nota->GetMensagem());
                e.Texto = platform::ReplaceAll(e.Texto, "{numero}", nota->GetNumeroNFSe());
            }
            EXPECT_EQ(vistos[i].Tipo, e.Tipo) << i;
            EXPECT_TRUE(TextoConfere(e.Titulo, vistos[i].Titulo)) << i << ": " << vistos[i].Titulo;
            EXPECT_TRUE(TextoConfere(e.Texto, vistos[i].Texto))
                << i << "\n esperado: " << e.Texto << "\n visto:    " << vistos[i].Texto;
        }
        EXPECT_EQ(roteiro_->PainelAberto, 0);
        EXPECT_EQ(roteiro_->SemResposta, 0);
        EXPECT_TRUE(roteiro_->Respostas.empty());
        roteiro_->Dialogos.clear();
    }
};

}  // namespace apoio_controller
