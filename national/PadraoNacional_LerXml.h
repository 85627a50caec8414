// The national NFS-e and DPS reader: an issued NFS-e (NFSe > infNFSe with the DPS it
// embeds) or a bare DPS, read into one note.
#pragma once

#include "nfse_model/FscNFSeXLerXml.h"

#include <string>
#include <string_view>

namespace national {

using nfse_model::TFscXmlNode;

class TNFSeR_PadraoNacional : public nfse_model::TNFSeRClass {
  public:
    explicit TNFSeR_PadraoNacional(nfse_model::IFscNFSeXProviderXmlPtr provider);

    std::string NomeClasse() const override { return "TNFSeR_PadraoNacional"; }
    bool LerXml() override;

    void LerIBSCBS(const TFscXmlNode* no, nfse_model::TIBSCBSDPS& ibscbs) override;
    void LerImovel(const TFscXmlNode* no, nfse_model::TDadosimovel& imovel) override;
    void LerTrib(const TFscXmlNode* no, nfse_model::Ttrib& trib) override;
    // Element text as parsed, without the line breaks and tabs of the source (the
    // line-break marker is turned into CR LF where the texts ask for it); in the service's
    // description and its national tax description (TextoComQuebras) each line break of
    // the source becomes the marker and a tab inside a line a space.
    nfse_model::TFscValor ObterConteudo(const TFscXmlNode* no, nfse_model::TTipoCampoXml tipo) override;
    static bool TextoComQuebras(std::string_view nome);

    // The kind of document by the root element's local name: NFSe (or a wrapper holding
    // one) is an NFS-e, DPS a declaration.
    static nfse_model::TtpXML TipoPelaRaiz(const TFscXmlNode* raiz);
    // Whether the document under `raiz`, of the type TipoPelaRaiz gave, holds the group of a
    // note the reader takes (infNFSe, infDPS); the refusal naming the kind of document when not.
    static bool TemNotaParaLer(const TFscXmlNode* raiz, nfse_model::TtpXML tipo);
    static std::string TextoNaoENota(const TFscXmlNode* raiz);

  protected:
    void LerXmlNfse(const TFscXmlNode* raiz);
    void LerXmlDps(const TFscXmlNode* raiz);
    void LerInfNFSe(const TFscXmlNode* raiz);
    void LerEmitente(const TFscXmlNode* no);
    void LerValoresNFSe(const TFscXmlNode* no);
    void LerInfDPS(const TFscXmlNode* dps);
    void LerSubstituicao(const TFscXmlNode* no);
    void LerPrestador(const TFscXmlNode* no);
    void LerParte(const TFscXmlNode* no, nfse_model::TIdentificacao& id, std::string& nome, nfse_model::TEndereco& end,
                  nfse_model::TContato& contato);
    void LerEnderecoParte(const TFscXmlNode* no, nfse_model::TEndereco& e, bool soVazios);
    void LerEnderecoSimples(const TFscXmlNode* no, nfse_model::TEndereco& e);
    void LerServico(const TFscXmlNode* no);
    void LerValores(const TFscXmlNode* no);
    void LerTributacao(const TFscXmlNode* no);
    void DerivarValores();
    std::string TrocarQuebras(std::string texto) const;
    // CR LF, LF and CR inside the text each made the line-break marker, the text trimmed.
    std::string FinsDeLinhaComoMarcador(const std::string& texto) const;
    // A tab inside a line (pasted from a spreadsheet or another document) separates words
    // and reads as a space; at the start of a line it is the indentation of the document
    // and is dropped, as everywhere else.
    std::string TabulacoesComoEspaco(const std::string& texto) const;
};

}  // namespace national
