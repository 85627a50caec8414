#pragma once
// The data-access models of clients, services, notes, note items, the XML import and
// the accountant send. Each is created by its factory (foundation/KovrCore.h),
// configured through operations that return the model itself, and then runs one
// operation; every operation opens its own database object and commits or rolls back
// before returning. Lists are copied into the caller's in-memory table.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "foundation/KovrFirebird.h"
#include "foundation/KovrInterfaceData.h"
#include "foundation/KovrTypes.h"

namespace foundation {

class IClienteModel {
  public:
    virtual ~IClienteModel() = default;
    // The value already exists in that column in another client. The column must be
    // one of CLIENTES' own columns.
    virtual bool existeValor(const std::string& Coluna, const std::string& Valor) = 0;
    // Another client has the same combination of CNPJ, CPF and IE.
    virtual bool existeDoc() = 0;
    // Rows of CLIENTES, active or not.
    virtual int quantidade() = 0;
    virtual bool salvar(std::int32_t& ID) = 0;
    virtual bool salvar() = 0;
    virtual std::shared_ptr<ICliente> find(std::int32_t ID) = 0;
    virtual IClienteModel& busca(const std::string& Texto) = 0;
    // Incluir, Alterar, Inativar or Reativar (TAcao, foundation/KovrSituacao.h).
    virtual IClienteModel& acao(TAcao Acao) = 0;
    virtual IClienteModel& entidade(std::shared_ptr<ICliente> Cliente) = 0;
    // Columns of CLIENTES, each optionally followed by " ASC" or " DESC".
    virtual IClienteModel& ordem(const std::vector<std::string>& Colunas) = 0;
    // Columns of CLIENTES, "*", or DOCUMENTO (the CNPJ, else the CPF).
    virtual void get(TKovrTabela& Dados, const std::vector<std::string>& Colunas) = 0;
};

class IServicoModel {
  public:
    virtual ~IServicoModel() = default;
    // Incluir, Alterar or Inativar.
    virtual IServicoModel& acao(TAcao Acao) = 0;
    virtual IServicoModel& entidade(std::shared_ptr<IServico> Servico) = 0;
    virtual bool salvar(std::int32_t& ID) = 0;
    virtual bool salvar() = 0;
    virtual std::shared_ptr<IServico> find(std::int32_t ID) = 0;
    virtual void get(TKovrTabela& Dados) = 0;
    virtual void listaOficial(TKovrTabela& Dados, const std::string& Busca) = 0;
    virtual std::string descricaoOficial(const std::string& Codigo) = 0;
    virtual std::string foraDaLista() = 0;
};

// Appends column STATUS to a list that has column SITUACAO: each row's state name
// (NomeSituacao), "-" for a row without a state; followed by kNaoConferidaNaLista where the
// list's column NAO_CONFERIDA is true.
void AcrescentaNomeSituacao(TKovrTabela& Dados);
// What the list adds to the state of a note whose imported NFS-e was not confirmed as the
// national service's (column NFSE_NAO_CONFERIDA).
inline constexpr const char* kNaoConferidaNaLista = " (não conferida)";

// A reservation of the DPS number whose transaction is still open (INFSeModel::abreReservaDPS):
// the number is taken and the note is in state 1 for this object alone until Guarda commits
// them together with the signed DPS. Ended before that (destroyed or Desfaz), nothing was
// reserved: the note and the counter are as they were, and no other reservation could take
// the number meanwhile (the counter's row stays locked).
class IReservaDPS {
  public:
    virtual ~IReservaDPS() = default;
    // Keeps the signed DPS on the note and commits it with the reservation, before it leaves;
    // raises (and nothing is reserved) when it cannot be kept: then it must not be sent.
    virtual void Guarda(const std::string& Xml) = 0;
    // Whether Guarda committed.
    virtual bool Guardada() const = 0;
    // For a DPS that never left this machine and was not kept: the reservation rolled back
    // and the message stored on the note as it was. Nothing once Guarda committed.
    virtual void Desfaz(const std::string& Mensagem) = 0;
};

class INFSeModel {
  public:
    virtual ~INFSeModel() = default;
    // Incluir or Alterar.
    virtual INFSeModel& acao(TAcao Acao) = 0;
    virtual INFSeModel& entidade(std::shared_ptr<INFSe> NFSe) = 0;
    virtual bool salvar(std::int32_t& ID) = 0;
    virtual bool salvar() = 0;
    virtual std::shared_ptr<INFSe> find(std::int32_t ID) = 0;
    virtual std::shared_ptr<INFSe> novo() = 0;
    virtual bool exclui(std::int32_t ID) = 0;
    virtual bool clona(std::int32_t ID, std::int32_t& NovoID) = 0;
    // Takes the next DPS number and moves the note to state 1, in one commit; false
    // (nothing changed, no number used) when the note is not in state 0 or 3. A note that
    // left state 1 without a definitive answer about its DPS (liberaReenvio) keeps its
    // series, number and identifier instead: its DPS goes again as it was numbered.
    virtual bool reservaDPS(std::int32_t ID) = 0;
    // The same, with the note as the reservation left it (its number, identifier and state)
    // read in the reservation's own transaction into Reservada; null when false.
    virtual bool reservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) = 0;
    // The reservation of reservaDPS with its transaction left open, for a DPS signed at once
    // (no one to wait for): the note as the reservation leaves it in Reservada; null (nothing
    // reserved) when reservaDPS would answer false.
    virtual std::unique_ptr<IReservaDPS> abreReservaDPS(std::int32_t ID, std::shared_ptr<INFSe>& Reservada) = 0;
    // Undoes reservaDPS for a DPS that never left this machine: the note in state 1 with
    // that number gets back the state, series, number, identifier and dates of Anterior
    // (as loaded before the reservation) and the message; the counter gets the number
    // back while no later number was taken. False when the note is no longer so.
    virtual bool devolveDPS(std::int32_t ID, const INFSe& Anterior, std::int64_t Reservado,
                            const std::string& Mensagem) = 0;
    // Keeps the signed DPS about to be sent for the note in state 1 with that DPS number and
    // identifier, committed before it leaves; false (nothing kept) when the note is no
    // longer so, and then the DPS must not be sent.
    virtual bool guardaDPS(std::int32_t ID, std::int64_t Numero, const std::string& IdDPS, const std::string& Xml) = 0;
    // The signed DPS kept for the note under that identifier, oldest first.
    virtual std::vector<std::string> dpsEnviadas(std::int32_t ID, const std::string& IdDPS) = 0;
    // The service's answer about the note's DPS: the note takes the state of its verdict
    // (SituacaoDoVeredito); a refusal marked MesmaDPS keeps the DPS for the next transmission. False when there is no such note or it changed meanwhile; an
    // answer the life cycle does not allow for the note's state (a cancelled note
    // authorised, a draft answered) raises and changes nothing.
    virtual bool gravaRetorno(std::int32_t ID, const TRetornoNFSe& Retorno) = 0;
    // A query's answer about the NFS-e of the note's key, stored like gravaRetorno but with
    // the state the note had when it was asked (Situacao, its stored number) instead of the
    // verdict's: the query never changes the state by itself.
    virtual bool gravaConsulta(std::int32_t ID, const TRetornoNFSe& Retorno, std::int32_t Situacao) = 0;
    // The note's own NFS-e brought by an import, stored like gravaRetorno on a note still
    // waiting for it (state 0, 1 or 3), which becomes 2 or 4.
    virtual bool gravaImportada(std::int32_t ID, const TRetornoNFSe& Retorno) = 0;
    // The service's cancellation: state 2 (or 4 again) to 4. False when there is no such
    // note; a note in another state raises and changes nothing.
    virtual bool gravaCancelamento(std::int32_t ID, const TRetornoNFSe& Retorno) = 0;
    // A note stored as cancelled without the service's own event that the service has as
    // authorised: state 4 back to 2 with the message; whatever event it holds is kept. The
    // caller has checked that the stored event is not the service's. False when the note
    // is not in state 4.
    virtual bool desfazCancelamento(std::int32_t ID, const std::string& Mensagem) = 0;
    // State 1 to 3 with the message, the DPS kept for the next transmission (the service
    // may hold it); false when the note is not in state 1. A stored answer of the service
    // other than "no answer" (gravaRetorno) ends that: the next transmission takes a new number.
    virtual bool liberaReenvio(std::int32_t ID, const std::string& Mensagem) = 0;
    virtual std::string xmlNota(std::int32_t ID) = 0;
    virtual std::string xmlEvento(std::int32_t ID) = 0;
    virtual std::int32_t idPorChave(const std::string& Chave) = 0;
    // The last message of the service for a note (the status line of the selected note).
    virtual std::string mensagem(std::int32_t ID) = 0;
    // Whether the note's NFS-e came from an imported file whose signature was not confirmed as
    // the national service's, and no query has brought the service's own since.
    virtual bool nfseNaoConferida(std::int32_t ID) = 0;
    virtual bool importa(std::shared_ptr<INFSe> NFSe, const std::string& Xml, const std::string& XmlEvento,
                         std::int32_t& ID) = 0;
    // The period's list, whole: the notes whose emission's day (else their creation's) lies
    // between the two dates, both included, newest day first and, within a day, the highest
    // ID first; the columns of the grid (ID, SITUACAO, NUMERO_DPS, NUMERO_NFSE, CHAVE, DATA,
    // TOMADOR_NOME, VALOR_LIQ, STATUS) and ORDEM, the row's place in that order.
    virtual void get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) = 0;
    // The same list a page at a time: at most Maximo rows after the row whose ORDEM is Apos
    // (from the first row when Apos is 0). When AteID names a note of the period, every row
    // down to that note is read as well, however many they are (a list reloaded keeps the
    // note it had selected).
    virtual void pagina(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal, int Maximo,
                        std::int64_t Apos = 0, std::int32_t AteID = 0) = 0;
    // How many notes the period's list holds.
    virtual int quantidade(TDateTime DataInicial, TDateTime DataFinal) = 0;
};

class INFSeItemModel {
  public:
    virtual ~INFSeItemModel() = default;
    virtual bool adiciona(std::int32_t IdNFSe, std::int32_t IdServico, const std::string& Descricao,
                          Currency Quantidade, Currency ValorUnitario, Currency Desconto) = 0;
    virtual bool remove(std::int32_t IdItem) = 0;
    virtual bool importa(std::int32_t IdNFSe, const std::string& Descricao, const std::string& CTribNac,
                         Currency Quantidade, Currency ValorUnitario, Currency Desconto) = 0;
    // The service description that a transmitted DPS carries.
    virtual std::string descricaoItens(std::int32_t IdNFSe, const std::string& Discriminacao) = 0;
    virtual void get(TKovrTabela& Dados, std::int32_t IdNFSe) = 0;
};

class INFSeImportModel {
  public:
    virtual ~INFSeImportModel() = default;
    // The file holds a national cancellation (its text contains "<e101101").
    virtual bool ehCancelamento(const std::string& Arquivo) = 0;
    virtual void limpaRetorno(TRetornoImportNFSe& Retorno) = 0;
    virtual bool ImportarArquivo(const std::string& Arquivo, TRetornoImportNFSe& Retorno) = 0;
};

class INFSeContabilidadeModel {
  public:
    virtual ~INFSeContabilidadeModel() = default;
    // Notes of the date's month still in state 0, 1 or 3.
    virtual void pendencias(TKovrTabela& Dados, TDateTime Data) = 0;
    // Writes the month's XML files into Pasta and the report lines into Linhas; returns
    // the number of notes (SemXml: how many had no XML to write).
    virtual int gravaArquivos(const std::string& Pasta, std::vector<std::string>* Linhas, TDateTime Data,
                              int& SemXml) = 0;
};

// Medium of a send to the accountant.
enum TMeioEnvio : int { meEmail = 1, meArquivo = 2 };
// Document model of the send log: NFS-e.
constexpr int ModeloNFSe = 99;

class INFContabilidadeModel {
  public:
    virtual ~INFContabilidadeModel() = default;
    // The latest send of that model for the date's month.
    virtual bool ultimoEnvio(int Modelo, TDateTime Data, TDateTime& DataHora) = 0;
    virtual bool registra(int Modelo, int Quantidade, TDateTime Data, bool Possui, bool Automatico, int Meio,
                          const std::string& Destino) = 0;
    virtual void get(TKovrTabela& Dados, TDateTime DataInicial, TDateTime DataFinal) = 0;
    virtual bool excluir(std::int32_t ID) = 0;
};

}  // namespace foundation
