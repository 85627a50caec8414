/*
 * Stores the line items of an NFS-e in NFSE_ITENS and derives from them the note's totals, service
 * codes and printed description. The rows are the source: after an item is added or removed
 * interactively, the note's sums and codes are computed again from what is stored, in the same
 * transaction as the change. Imported items take a shorter path that writes the row without a
 * service link and leaves the totals alone. For the description, the rows are read back in ID
 * order and turned into text, with an optional heading taken from the linked service.
 */
#include "foundation/model_nfse_item.h"

#include <vector>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrTools.h"
#include "foundation/model_nfse.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/Text.h"

namespace foundation {

namespace {

const TMensagensModelo Msg("TNFSeItemModel");
const char* const TituloItem = "Item da NFS-e";
const std::string CRLF = "\r\n";

// Money in the description text: Brazilian separators, always, whatever the locale.
std::string Dinheiro(Currency v) { return platform::FormatCurrency("#,##0.00", v, platform::FormatoBr); }

// A whole quantity is written without decimals and the rest with four and a decimal comma, so 2
// gives "2" and 1.5 gives "1,5000".
std::string Quantidade(Currency q) {
    if (q.Raw() % Currency::Escala == 0) return std::to_string(q.Raw() / Currency::Escala);
    return platform::FormatCurrency("0.0000", q, platform::FormatoNumero{',', '\0'});
}

}  // namespace

std::shared_ptr<INFSeItemModel> CriaNFSeItemModel() { return std::make_shared<TNFSeItemModel>(); }

void AtualizarTotais(TKovrDB& DB, std::int32_t IdNFSe) {
    auto& q = DB.Query();
    q.SetSQL(
        "UPDATE NFSE SET "
        "VALOR_SERVICO = COALESCE((SELECT SUM(COALESCE(I.VALOR_LIQ, 0) + COALESCE(I.DESCONTO, 0)) FROM NFSE_ITENS I "
        "WHERE I.ID_NFSE = :ID), 0), "
        "DESCONTO_INCOND = COALESCE((SELECT SUM(COALESCE(I.DESCONTO, 0)) FROM NFSE_ITENS I WHERE I.ID_NFSE = :ID), 0), "
        "CTRIB_NAC = (SELECT FIRST 1 I.CTRIB_NAC FROM NFSE_ITENS I WHERE I.ID_NFSE = :ID ORDER BY I.ID), "
        "CTRIB_MUN = (SELECT FIRST 1 I.CTRIB_MUN FROM NFSE_ITENS I WHERE I.ID_NFSE = :ID ORDER BY I.ID), "
        "CNBS = (SELECT FIRST 1 I.CNBS FROM NFSE_ITENS I WHERE I.ID_NFSE = :ID ORDER BY I.ID), "
        "DATA_ALTERACAO = CURRENT_DATE, HORA_ALTERACAO = CURRENT_TIME WHERE ID = :ID");
    // Set once for the parameter name, which the statement uses in each subquery and in the final
    // WHERE.
    q.ParamByName("ID").SetInteger(IdNFSe);
    q.ExecSQL();
    q.Close();
}

// Neither commits nor refreshes the note's totals, so a caller can insert several items inside its
// own transaction. ID_SERVICO stays unset, which later makes CabecalhoServico pass over the row.
void InsereItemImportado(TKovrDB& DB, std::int32_t IdNFSe, const std::string& Descricao, const std::string& CTribNac,
                         Currency Quantidade, Currency ValorUnitario, Currency Desconto) {
    auto& q = DB.Query();
    q.SetSQL(
        "INSERT INTO NFSE_ITENS (ID_NFSE, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC) VALUES "
        "(:ID_NFSE, :DESCRICAO, :QTD, :VALOR_UNIT, :DESCONTO, :VALOR_LIQ, :CTRIB_NAC)");
    q.ParamByName("ID_NFSE").SetInteger(IdNFSe);
    q.ParamByName("DESCRICAO").SetString(NormalizaTexto(Descricao, true, 500));
    q.ParamByName("QTD").SetCurrency(Quantidade);
    q.ParamByName("VALOR_UNIT").SetCurrency(ValorUnitario);
    q.ParamByName("DESCONTO").SetCurrency(Desconto);
    // Values read from a file may be anything: a net value beyond the money range is refused.
    Currency liquido;
    // The subtraction is inside the try as well, so an overflow in either step gets the same
    // message, before the INSERT is executed.
    try {
        liquido = MultiplicaValor(ValorUnitario, Quantidade) - Desconto;
    } catch (const platform::EFscException&) {
        throw platform::EFscException("O valor líquido do item está fora dos limites.");
    }
    q.ParamByName("VALOR_LIQ").SetCurrency(liquido);
    q.ParamByName("CTRIB_NAC").SetString(CTribNac);
    q.ExecSQL();
    q.Close();
}

// Checks run from the arguments alone to those needing the database, and the first failure shows
// its notice and returns false with nothing written.
bool TNFSeItemModel::adiciona(std::int32_t IdNFSe, std::int32_t IdServico, const std::string& Descricao,
                              Currency Quantidade, Currency ValorUnitario, Currency Desconto) {
    if (IdNFSe <= 0) {
        Msg.Aviso(Msg.Cabecalho("adiciona", 71), "Informe a NFS-e do item!");
        return false;
    }
    if (platform::Trim(Descricao).empty()) {
        Msg.Aviso(TituloItem, "Informe a descrição do item!");
        return false;
    }
    if (Quantidade <= Currency() || ValorUnitario <= Currency()) {
        Msg.Aviso(TituloItem, "Informe a quantidade e o valor unitário!");
        return false;
    }
    // The discount must stay below the gross value, so the net is above zero: for 2 x 50.00 a
    // discount of 99.99 passes and 100.00 is refused. A gross value of zero is refused even with
    // no discount.
    Currency bruto = MultiplicaValor(Quantidade, ValorUnitario);
    if (Desconto < Currency() || Desconto >= bruto) {
        Msg.Aviso(TituloItem, "O desconto não pode ser negativo nem chegar ao valor do item!");
        return false;
    }
    auto servico = CriaServicoModel()->find(IdServico);
    if (servico->GetID() == 0) {
        Msg.Aviso(TituloItem, "Escolha o serviço do item!");
        return false;
    }
    if (!podeAlterar(IdNFSe)) return false;
    auto nota = CriaNFSeModel()->find(IdNFSe);
    // AtualizarTotais copies the code of the first item to the note, so items with mixed codes
    // would be declared under that one alone. A note whose code is still empty accepts any
    // service.
    if (!nota->GetCTribNac().empty() && nota->GetCTribNac() != servico->GetCTribNac()) {
        Msg.Aviso(TituloItem, "Esta nota já tem itens com o código de serviço " + nota->GetCTribNac() + ", e este é " +
                                  servico->GetCTribNac() + "." + CRLF + CRLF +
                                  "A NFS-e nacional leva um código só. Serviço de outro código vai em outra nota.");
        return false;
    }
    return Msg.NoBanco("adiciona", 149, "Erro ao adicionar o item da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(
            "INSERT INTO NFSE_ITENS (ID_NFSE, ID_SERVICO, DESCRICAO, QTD, VALOR_UNIT, DESCONTO, VALOR_LIQ, CTRIB_NAC, "
            "CTRIB_MUN, CNBS) VALUES (:ID_NFSE, :ID_SERVICO, :DESCRICAO, :QTD, :VALOR_UNIT, :DESCONTO, :VALOR_LIQ, "
            ":CTRIB_NAC, :CTRIB_MUN, :CNBS)");
        q.ParamByName("ID_NFSE").SetInteger(IdNFSe);
        q.ParamByName("ID_SERVICO").SetInteger(IdServico);
        q.ParamByName("DESCRICAO").SetString(NormalizaTexto(Descricao, true, 500));
        q.ParamByName("QTD").SetCurrency(Quantidade);
        q.ParamByName("VALOR_UNIT").SetCurrency(ValorUnitario);
        q.ParamByName("DESCONTO").SetCurrency(Desconto);
        q.ParamByName("VALOR_LIQ").SetCurrency(bruto - Desconto);
        // The codes are copied into the row, so the note's codes come from its items and not from
        // the service record as it may read later.
        q.ParamByName("CTRIB_NAC").SetString(servico->GetCTribNac());
        q.ParamByName("CTRIB_MUN").SetString(servico->GetCTribMun());
        q.ParamByName("CNBS").SetString(servico->GetCNBS());
        q.ExecSQL();
        q.Close();
        // Runs after the INSERT so the sums include the new row, and before the commit so that
        // item and totals are stored together.
        AtualizarTotais(db, IdNFSe);
        db.Conexao().Commit();
        return true;
    });
}

// Works in two steps: the first finds the note that owns the item, because podeAlterar needs it,
// and the second deletes. The result of the first call is ignored, as idNFSe carries the answer.
bool TNFSeItemModel::remove(std::int32_t IdItem) {
    std::int32_t idNFSe = 0;
    Msg.NoBanco("remove", 199, "Erro ao remover o item da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("SELECT ID_NFSE FROM NFSE_ITENS WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(IdItem);
        q.Open();
        if (!q.IsEmpty()) idNFSe = q.FieldByName("ID_NFSE").AsInteger();
        q.Close();
    });
    // Still 0 when the item does not exist or the lookup failed.
    if (idNFSe == 0) return false;
    if (!podeAlterar(idNFSe)) return false;
    return Msg.NoBanco("remove", 199, "Erro ao remover o item da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL("DELETE FROM NFSE_ITENS WHERE ID = :ID");
        q.ParamByName("ID").SetInteger(IdItem);
        std::int64_t linhas = q.ExecSQL();
        q.Close();
        if (linhas == 0) {  // removed meanwhile by someone else
            db.Conexao().Rollback();
            return false;
        }
        // The row is already gone here, so if it was the first item the note takes its codes from
        // the next lowest ID.
        AtualizarTotais(db, idNFSe);
        db.Conexao().Commit();
        return true;
    });
}

// Stores one item in a transaction of its own, leaving the note's totals as they are.
bool TNFSeItemModel::importa(std::int32_t IdNFSe, const std::string& Descricao, const std::string& CTribNac,
                             Currency Quantidade, Currency ValorUnitario, Currency Desconto) {
    return Msg.NoBanco("importa", 244, "Erro ao importar o item da NFS-e!", [&](TKovrDB& db) {
        InsereItemImportado(db, IdNFSe, Descricao, CTribNac, Quantidade, ValorUnitario, Desconto);
        db.Conexao().Commit();
        return true;
    });
}

// Dados is assigned after the query has opened, so a failed read leaves its previous content. The
// ID order is also the one AtualizarTotais uses to choose the first item.
void TNFSeItemModel::get(TKovrTabela& Dados, std::int32_t IdNFSe) {
    Msg.NoBanco("get", 277, "Erro ao listar os itens da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(
            "SELECT ID, ID_SERVICO, DESCRICAO, QTD, VALOR_UNIT, COALESCE(DESCONTO, 0) AS DESCONTO, VALOR_LIQ, "
            "CTRIB_NAC "
            "FROM NFSE_ITENS WHERE ID_NFSE = :ID ORDER BY ID");
        q.ParamByName("ID").SetInteger(IdNFSe);
        q.Open();
        Dados = *q.Tabela();
        q.Close();
    });
}

// Gives the description of the service linked to the first item that has one. Texto stays empty
// when no item is linked or when some item already carries that description; later services are
// not tried.
void TNFSeItemModel::CabecalhoServico(const TKovrTabela& Itens, std::string& Texto) {
    Texto.clear();
    for (std::size_t i = 0; i < Itens.RecordCount(); ++i) {
        std::int32_t idServico = Itens.Valor(i, "ID_SERVICO").AsInteger();
        if (idServico == 0) continue;
        std::string descricao = CriaServicoModel()->find(idServico)->GetDescricao();
        // Item descriptions were stored through NormalizaTexto with these same arguments, so the
        // comparison needs the same form. Changing them in one place would make the heading repeat
        // an item.
        std::string normal = NormalizaTexto(descricao, true, 500);
        for (std::size_t j = 0; j < Itens.RecordCount(); ++j)
            if (Itens.Valor(j, "DESCRICAO").AsString() == normal) return;  // a line already says it
        Texto = descricao;
        return;
    }
}

// Builds the text in a fixed order, the note's own Discriminacao, then the service heading, then
// the items, leaving out the first two when empty.
std::string TNFSeItemModel::descricaoItens(std::int32_t IdNFSe, const std::string& Discriminacao) {
    TKovrTabela itens;
    get(itens, IdNFSe);
    std::vector<std::string> linhas;
    std::string d = platform::Trim(Discriminacao);
    if (!d.empty()) linhas.push_back(d);
    std::string cabecalho;
    CabecalhoServico(itens, cabecalho);
    if (!cabecalho.empty()) linhas.push_back(cabecalho);
    for (std::size_t i = 0; i < itens.RecordCount(); ++i) {
        Currency qtd = itens.Valor(i, "QTD").AsCurrency();
        Currency unit = itens.Valor(i, "VALOR_UNIT").AsCurrency();
        Currency desconto = itens.Valor(i, "DESCONTO").AsCurrency();
        Currency liquido = itens.Valor(i, "VALOR_LIQ").AsCurrency();
        std::string descricao = itens.Valor(i, "DESCRICAO").AsString();
        // A single item of quantity 1 without discount is written as its description alone.
        // Otherwise the arithmetic is shown, for example "2 x Consulta - R$ 50,00 - desconto R$
        // 10,00 = R$ 90,00".
        if (itens.RecordCount() > 1 || qtd != Currency::FromInt(1) || !desconto.IsZero()) {
            std::string linha = Quantidade(qtd) + " x " + descricao + " - R$ " + Dinheiro(unit);
            if (!desconto.IsZero()) linha += " - desconto R$ " + Dinheiro(desconto);
            linha += " = R$ " + Dinheiro(liquido);
            linhas.push_back(linha);
        } else {
            linhas.push_back(descricao);
        }
    }
    std::string r;
    for (const auto& l : linhas) {
        if (!r.empty()) r += CRLF;
        r += l;
    }
    return platform::Trim(r);
}

}  // namespace foundation
