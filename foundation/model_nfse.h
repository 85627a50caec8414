#pragma once
// The data-access object of table NFSE. It owns the state column SITUACAO and the resend
// flag REENVIA_DPS: every change of a stored note's NFS-e state is one of its operations,
// and each goes through one function checked against the life cycle (KovrSituacao.h). The DPS number is reserved in
// one commit with the note's move to state 1, so a number is used only together with a
// note that left draft, and never twice.
#include <memory>
#include <string>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TKovrDB;

class TNFSeModel final : public INFSeModel {
  public:
    INFSeModel& acao(TAcao Acao) override;
    INFSeModel& entidade(std::shared_ptr<INFSe> NFSe) override;
    bool salvar(std::int32_t& ID) override;
    bool salvar() override;
    std::shared_ptr<INFSe> find(std::int32_t ID) override;
    std::shared_ptr<INFSe> novo() override;
    bool exclui(std::int32_t ID) override;
    bool clona(std::int32_t ID, std::int32_t& NovoID) override;
    bool reservaDPS(std::int32_t ID) override;
    bool reservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) override;
    std::unique_ptr<IReservaDPS> abreReservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) override;
    bool devolveDPS(std::int32_t ID, const INFSe& Anterior, std::int64_t Reservado,
                    const std::string& Mensagem) override;
    bool gravaRetorno(std::int32_t ID, const TRetornoNFSe& Retorno) override;
    bool gravaConsulta(std::int32_t ID, const TRetornoNFSe& Retorno, std::int32_t Situacao) override;
    bool gravaImportada(std::int32_t ID, const TRetornoNFSe& Retorno) override;
    bool gravaCancelamento(std::int32_t ID, const TRetornoNFSe& Retorno) override;
    bool desfazCancelamento(std::int32_t ID, const std::string& Mensagem) override;
    bool guardaDPS(std::int32_t ID, std::int64_t Numero, const std::string& IdDPS, const std::string& Xml) override;
    std::vector<std::string> dpsEnviadas(std::int32_t ID, const std::string& IdDPS) override;
    bool liberaReenvio(std::int32_t ID, const std::string& Mensagem) override;
    std::string xmlNota(std::int32_t ID) override;
    std::string xmlEvento(std::int32_t ID) override;
    std::int32_t idPorChave(const std::string& Chave) override;
    std::string mensagem(std::int32_t ID) override;
    bool nfseNaoConferida(std::int32_t ID) override;
    bool importa(std::shared_ptr<INFSe> NFSe, const std::string& Xml, const std::string& XmlEvento,
                 std::int32_t& ID) override;
    void get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) override;
    void pagina(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal, int Maximo, std::int64_t Apos = 0,
                std::int32_t AteID = 0) override;
    int quantidade(TDateTime DataInicial, TDateTime DataFinal) override;

  private:
    std::string xmlColuna(std::int32_t ID, const std::string& Coluna);
    TAcao acao_ = TAcao::Nenhuma;
    std::shared_ptr<INFSe> entidade_;
};

// A note's place in the NFS-e list, as the engine computes it: its day (the emission's, else
// the creation's) in the high bits and its ID in the low 31, so that one descending index
// (IDX_NFSE_ORDEM_LISTA) gives the month's filter, the order shown (newest day first, then
// the highest ID) and the point a page starts from.
extern const char* const kOrdemListaNFSe;

// The note may be edited (state 0 or 3); otherwise warns and answers false.
bool podeAlterar(std::int32_t ID);
// Now minus one minute, or today at 00:00 during the first minute after midnight.
TDateTime DataEmissaoAgora();
// Inserts an imported note inside the caller's transaction (nothing is committed);
// returns the new ID.
std::int32_t InsereNFSeImportada(TKovrDB& DB, const INFSe& NFSe, const std::string& Xml, const std::string& XmlEvento);

}  // namespace foundation
