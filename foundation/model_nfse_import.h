#pragma once
// Import of NFS-e files issued elsewhere: a national NFS-e, a municipal note wrapped
// in CompNfse, or a registered national cancellation event of a stored note. Files are
// read as text and searched by element names (no namespace handling); each value is the
// text between an element's opening tag and its first closing tag. A file must be
// well-formed XML before anything is read from it.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/KovrInterfaceModel.h"

namespace foundation {

class TKovrDB;

// --- Plain-text reading ---------------------------------------------------------
// The whole file as bytes without a leading UTF-8 byte-order mark. Raises
// EFscException when the file cannot be read.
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

class TNFSeImportModel final : public INFSeImportModel {
  public:
    bool ehCancelamento(const std::string& Arquivo) override;
    void limpaRetorno(TRetornoImportNFSe& Retorno) override;
    bool ImportarArquivo(const std::string& Arquivo, TRetornoImportNFSe& Retorno) override;

  private:
    bool ImportarNotaMunicipal(const std::string& Texto, TRetornoImportNFSe& Retorno);
    bool ImportarNotaNacional(const std::string& Texto, TRetornoImportNFSe& Retorno);
    bool ImportarCancelamento(const std::string& Texto, TRetornoImportNFSe& Retorno);
    static bool Falha(TRetornoImportNFSe& Retorno, const std::string& Texto);
    static void PreencheMunicipio(TKovrDB& DB, INFSe& NFSe, const std::string& Codigo);
};

}  // namespace foundation
