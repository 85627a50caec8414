#pragma once
// Import of NFS-e files issued elsewhere: a national NFS-e, a municipal note wrapped
// in CompNfse, or a registered national cancellation event of a stored note. A file is
// parsed once with libxml2 (no network, entities or DTD) and read by its elements' local
// names, whatever prefix other systems give them; a section is the first element of its
// name in document order, a field the first element of its name inside its section.
// The reading (LeImportacao) touches no database; the import then checks and stores.
// The plain-text routines below remain for callers that search a text by element name.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TKovrDB;

// --- Plain-text reading ---------------------------------------------------------
// The whole file as bytes without a leading UTF-8 byte-order mark. Raises
// EFscException when the file cannot be read, is not a regular file (a FIFO, a device) or
// is larger than a document may be (platform::kLimiteDocumento), judged before reading.
std::string LeArquivo(const std::string& Arquivo);
// The next element `Nome` at or after the 1-based Posicao: true with its raw content in
// Valor, Posicao moved just past its closing tag (or past "/>" for an empty element);
// false with Posicao 0 when there is none.
bool TagEntre(std::string_view Texto, std::string_view Nome, std::size_t& Posicao, std::string& Valor);
// Raw content of the first element `Nome` ("" when there is none).
std::string LeTag(std::string_view Texto, std::string_view Nome);
// LeTag trimmed, with the five predefined entities decoded once.
std::string LeTagTexto(std::string_view Texto, std::string_view Nome);
// LeTagTexto read as money ("1234.56": '.' decimal point, no grouping); 0 when empty or invalid.
Currency LeTagValor(std::string_view Texto, std::string_view Nome);
// "YYYY-MM-DDTHH:NN:SS" as written (offset and fractions ignored); 0 when the date is
// invalid, midnight when the time is missing or invalid.
TDateTime LeDataHora(std::string_view Texto);
// The company's CNPJ (letters and digits), or its CPF when the CNPJ is empty.
std::string DocumentoEmpresa();
// Empty when the text is well-formed XML, else a Portuguese description of the first
// fault (line and parser message), or the refusal of a text over the one per-document
// limit. Parsed as every reader of the program parses outside XML (LerXmlExterno).
std::string ErroDeXml(const std::string& Texto);

// --- Reading of an import file (no database) ---------------------------------------
struct TItemImportado {
    std::string Descricao;
    std::string CTribNac;
    Currency Quantidade, ValorUnitario, Desconto;
};

// What one import file holds, read before anything touches the database.
struct TLeituraImportacao {
    enum class TTipo { Nenhum, Cancelamento, Municipal, Nacional };
    // The kind of document: by the first of e101101, CompNfse, infNFSe found (by local name);
    // for a text libxml2 cannot read, by a start tag of one of those names in the text.
    TTipo Tipo = TTipo::Nenhum;
    // Why the text cannot be read (not well-formed, over the per-document limit); empty when read.
    std::string Erro;
    // Notes: the provider's CNPJ, else its CPF, as written. Cancellation: the author's.
    std::string Prestador;
    // National: the 50 characters after "NFS" in the Id of infNFSe (TemChave false when that
    // Id does not start with "NFS"). Municipal: ChaveAcessoNacional reduced to letters and
    // digits. Cancellation: chNFSe of the request.
    std::string Chave;
    bool TemChave = false;
    // Cancellation: its infEvento carries the e101101 group (the event registered, not a request).
    bool EventoRegistrado = false;
    std::string Motivo;  // cancellation: the first xMotivo
    // Notes: every field of the new note but the place's name and state, which come from the
    // database with the municipality code.
    std::shared_ptr<INFSe> Nota;
    std::string CodigoMunicipio;
    std::vector<TItemImportado> Itens;
};
TLeituraImportacao LeImportacao(const std::string& Texto);

class TNFSeImportModel final : public INFSeImportModel {
  public:
    bool ehCancelamento(const std::string& Arquivo) override;
    void limpaRetorno(TRetornoImportNFSe& Retorno) override;
    bool ImportarArquivo(const std::string& Arquivo, TRetornoImportNFSe& Retorno) override;

  private:
    bool ImportarNotaMunicipal(const TLeituraImportacao& Leitura, TRetornoImportNFSe& Retorno);
    bool ImportarNotaNacional(const std::string& Texto, const TLeituraImportacao& Leitura, TRetornoImportNFSe& Retorno);
    bool ImportarCancelamento(const std::string& Texto, const TLeituraImportacao& Leitura, TRetornoImportNFSe& Retorno);
    static bool Falha(TRetornoImportNFSe& Retorno, const std::string& Texto);
    static void PreencheMunicipio(TKovrDB& DB, INFSe& NFSe, const std::string& Codigo);
};

}  // namespace foundation
