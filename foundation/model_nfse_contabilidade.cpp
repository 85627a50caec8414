/*
 * Serves the monthly send to the accountant with two independent reads of table NFSE, each for the
 * month that contains the given date. One lists the notes still in draft, transmitting or
 * rejected. The other walks the authorized and cancelled notes once, and for each row writes its
 * XML files into a folder, adds to the total and appends one line to a semicolon-separated report.
 * The report is returned in memory as lines, while the XML files go straight to disk.
 */
#include "foundation/model_nfse_contabilidade.h"

#include <fstream>

#include "foundation/KovrCore.h"
#include "foundation/KovrDB.h"
#include "foundation/model_mensagens.h"
#include "foundation/KovrTools.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace foundation {

// The column order here must match the order in which gravaArquivos appends its fields. Thirteen
// columns mean twelve separators, a count the blank line and the total line at the end of the
// report repeat by hand.
const char* const CabecalhoRelatorioContabilidade =
    "Numero NFS-e;Serie DPS;Numero DPS;Data;Tomador;CNPJ / CPF;Codigo do servico;Local da prestacao;UF;"
    "Valor do servico;Desconto;Status;Chave";

namespace {

const TMensagensModelo Msg("TNFSeContabilidadeModel");

// "1234,50": two decimals, no grouping, computed on the exact money value.
std::string Valor(Currency v) { return platform::FormatCurrency("0.00", v, platform::FormatoNumero{',', '\0'}); }

// Free text may hold the separator: "Silva; Filhos" becomes "Silva, Filhos", so the later columns
// do not shift.
std::string SemPontoEVirgula(const std::string& s) { return platform::ReplaceAll(platform::Trim(s), ";", ","); }

// Writes the whole file or raises; a file of the same name is replaced.
void GravaArquivo(const std::string& caminho, const std::string& conteudo) {
    // Binary mode writes the bytes as they were stored, with no line-end translation.
    std::ofstream out(caminho, std::ios::binary | std::ios::trunc);
    if (!out) throw platform::EFscException("Não foi possível criar o arquivo \"" + caminho + "\".");
    out.write(conteudo.data(), static_cast<std::streamsize>(conteudo.size()));
    out.close();
    // Tested after the close because buffered bytes may reach the disk only then; a full disk
    // could otherwise go unnoticed.
    if (!out) throw platform::EFscException("Não foi possível gravar o arquivo \"" + caminho + "\".");
}

}  // namespace

std::shared_ptr<INFSeContabilidadeModel> CriaNFSeContabilidadeModel() {
    return std::make_shared<TNFSeContabilidadeModel>();
}

// Any day of the month may be passed in Data. A note without an emission date is placed by its
// creation date, so a draft never issued is still listed.
void TNFSeContabilidadeModel::pendencias(TKovrTabela& Dados, TDateTime Data) {
    Msg.NoBanco("pendencias", 66, "Erro ao listar as pendências da NFS-e!", [&](TKovrDB& db) {
        auto& q = db.Query();
        q.SetSQL(
            "SELECT COALESCE(NUMERO_DPS, 0) AS NUMERO, SITUACAO, COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) "
            "AS DATA FROM NFSE WHERE SITUACAO IN (:RASCUNHO, :TRANSMITINDO, :REJEITADA) "
            "AND COALESCE(CAST(DATA_EMISSAO AS DATE), DATA_CADASTRO) BETWEEN :INICIO AND :FIM ORDER BY 3, 1");
        q.ParamByName("RASCUNHO").SetInteger(Codigo(TSituacaoNFSe::Rascunho));
        q.ParamByName("TRANSMITINDO").SetInteger(Codigo(TSituacaoNFSe::Transmitindo));
        q.ParamByName("REJEITADA").SetInteger(Codigo(TSituacaoNFSe::Rejeitada));
        q.ParamByName("INICIO").SetDate(platform::StartOfTheMonth(Data));
        // BETWEEN includes both ends and compares whole days, so the end is the last day with its
        // time removed: for 10 February 2024 the range is 1 to 29 February.
        q.ParamByName("FIM").SetDate(platform::DateOf(platform::EndOfTheMonth(Data)));
        q.Open();
        Dados = *q.Tabela();
        q.Close();
        AcrescentaNomeSituacao(Dados);
    });
}

// Returns the number of notes, not of files: three notes with XML, one of them cancelled with its
// event, give 3 and write four files. SemXml is reset even when Linhas is null, a case that
// returns 0 without reading the database.
int TNFSeContabilidadeModel::gravaArquivos(const std::string& Pasta, std::vector<std::string>* Linhas, TDateTime Data,
                                           int& SemXml) {
    SemXml = 0;
    int resultado = 0;
    if (!Linhas) return 0;
    Linhas->clear();
    Linhas->push_back(CabecalhoRelatorioContabilidade);
    Currency total;
    std::string pasta = platform::PathWithDelim(Pasta);
    int ano = 0, mes = 0, dia = 0;
    platform::DecodeDate(Data, ano, mes, dia);
    // Only production notes go to the accountant: a note of restricted production (tests, no
    // fiscal value) is neither in the package nor in its total. A row from before the
    // environment was recorded counts as production.
    Msg.NoBanco("gravaArquivos", 187, "Erro ao separar os XMLs do período!", [&](TKovrDB& db) {
        auto& q = db.Query();
        // A row with a null DATA_EMISSAO satisfies neither date comparison and stays out; there is
        // no fallback to the creation date as in pendencias.
        q.SetSQL(
            "SELECT ID, NUMERO_NFSE, SERIE_DPS, COALESCE(NUMERO_DPS, 0) AS NUMERO_DPS, CHAVE, SITUACAO, DATA_EMISSAO, "
            "TOMADOR_NOME, TOMADOR_DOC, CTRIB_NAC, MUNIC_PREST, UF_PREST, COALESCE(VALOR_SERVICO, 0) AS VALOR_SERVICO, "
            "COALESCE(DESCONTO_INCOND, 0) AS DESCONTO_INCOND, XML, XML_EVENTO FROM NFSE WHERE SITUACAO IN "
            "(:AUTORIZADA, :CANCELADA) "
            "AND DATA_EMISSAO >= :INICIO AND DATA_EMISSAO < :FIM AND PRODUCAO IS DISTINCT FROM FALSE "
            "ORDER BY DATA_EMISSAO, ID");
        q.ParamByName("AUTORIZADA").SetInteger(Codigo(TSituacaoNFSe::Autorizada));
        q.ParamByName("CANCELADA").SetInteger(Codigo(TSituacaoNFSe::Cancelada));
        // The month as a range of the emission's instant, from its first midnight up to the
        // next month's: the index of the emission finds its notes without reading the others.
        const TDateTime inicio = platform::EncodeDate(ano, mes, 1);
        q.ParamByName("INICIO").SetDateTime(inicio);
        // The end is exclusive: for a date in December it is 1 January at 00:00, so a note issued
        // on 31 December at 23:59:59 still belongs to December.
        q.ParamByName("FIM").SetDateTime(platform::IncMonth(inicio, 1));
        q.Open();
        for (; !q.Eof(); q.Next()) {
            auto f = [&](const char* c) -> const TKovrValor& { return q.FieldByName(c); };
            ++resultado;
            // The key is reduced to letters and digits before it names a file.
            std::string chave = LimpaDocumento(f("CHAVE").AsString());
            bool cancelada = f("SITUACAO").AsInteger() == Codigo(TSituacaoNFSe::Cancelada);
            std::string status = cancelada ? "CANCELADA" : "AUTORIZADA";
            std::string xml = f("XML").AsString();
            if (!chave.empty() && !platform::Trim(xml).empty()) {
                GravaArquivo(pasta + chave + "-nfse.xml", xml);
            } else {
                // Reached when either the XML or the key is missing, since the key is what names
                // the file. The note still gets its report line and counts in the result.
                ++SemXml;
                status += " - SEM XML GUARDADO";
            }
            if (cancelada) {
                std::string evento = f("XML_EVENTO").AsString();
                if (!platform::Trim(evento).empty()) {
                    // A note without a key is named by its row, so two of them never share a file.
                    std::string nome = chave.empty() ? "ID" + std::to_string(f("ID").AsInteger()) : chave;
                    GravaArquivo(pasta + nome + "-nfse-cancelamento.xml", evento);
                } else {
                    // A missing cancellation event shows only in the status text; SemXml counts
                    // the note's own XML alone.
                    status += " (sem o XML do cancelamento)";
                }
            } else {
                // Only authorized notes add to the total, net of discount: a service of 1000,00
                // with a discount of 100,00 adds 900,00. Cancelled notes are listed with their
                // values but left out of the sum.
                total += f("VALOR_SERVICO").AsCurrency() - f("DESCONTO_INCOND").AsCurrency();
            }
            std::string linha;
            linha += platform::Trim(f("NUMERO_NFSE").AsString()) + ";";
            // A null series leaves the column empty, whereas a null DPS number was already turned
            // into 0 by the query.
            linha += (f("SERIE_DPS").IsNull() ? std::string() : std::to_string(f("SERIE_DPS").AsInteger())) + ";";
            linha += std::to_string(f("NUMERO_DPS").AsInt64()) + ";";
            linha += platform::FormatDateBr(f("DATA_EMISSAO").AsDateTime()) + ";";
            linha += SemPontoEVirgula(f("TOMADOR_NOME").AsString()) + ";";
            linha += FormataDocumento(platform::Trim(f("TOMADOR_DOC").AsString())) + ";";
            linha += platform::Trim(f("CTRIB_NAC").AsString()) + ";";
            linha += SemPontoEVirgula(f("MUNIC_PREST").AsString()) + ";";
            linha += platform::Trim(f("UF_PREST").AsString()) + ";";
            linha += Valor(f("VALOR_SERVICO").AsCurrency()) + ";";
            linha += Valor(f("DESCONTO_INCOND").AsCurrency()) + ";";
            linha += status + ";";
            linha += chave;
            Linhas->push_back(linha);
        }
        q.Close();
        db.Conexao().Rollback();  // only read
    });
    Linhas->push_back(std::string(12, ';'));
    // Eight separators put the label in the ninth column and the amount in the tenth, under "Valor
    // do servico"; the last three complete the thirteen columns.
    Linhas->push_back(";;;;;;;;Total autorizado;" + Valor(total) + ";;;");
    return resultado;
}

}  // namespace foundation
