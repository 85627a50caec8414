// The base of the NFS-e readers: the note being filled, the settings the provider
// copies in, the services table, the service items carried in the Discriminacao text,
// the public link of the note and the IBS/CBS group readers.
#pragma once

#include "nfse_model/FscDFe_Conversao.h"
#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "nfse_model/FscNFSeXProviderIntf.h"
#include "nfse_model/FscXmlReader.h"
#include "platform/IniFile.h"

#include <string>
#include <string_view>

namespace nfse_model {

class TNFSeRClass : public TFscXmlReader {
  public:
    explicit TNFSeRClass(IFscNFSeXProviderXmlPtr provider);
    ~TNFSeRClass() override;

    // The name of the object's class, used in messages.
    virtual std::string NomeClasse() const;

    // The base has no layout: raises "<class>.LerXml, não implementado".
    bool LerXml() override;
    virtual void ConfigurarParametros();
    // True for a text holding the closing tag of infNFSe or IdentificacaoNfse (known
    // prefixes removed, case ignored).
    virtual bool ContemNFSe(std::string_view xml) const;
    // Hook for readers that adjust the text before parsing; the base keeps it.
    virtual std::string TratarXml(std::string_view xml);

    // --- IBS/CBS of the DPS ---
    virtual void LerIBSCBS(const TFscXmlNode* no, TIBSCBSDPS& ibscbs);
    virtual void LerRefNFSe(const TFscXmlNode* no, TgRefNFSeCollection& lista);
    virtual void LerDestinatario(const TFscXmlNode* no, TDadosdaPessoa& dest);
    virtual void LerEndereco(const TFscXmlNode* no, Tender& end);
    void LerEnderecoNacional(const TFscXmlNode* no, TendNac& endNac);
    void LerEnderecoExterior(const TFscXmlNode* no, TendExt& endExt);
    virtual void LerImovel(const TFscXmlNode* no, TDadosimovel& imovel);
    virtual void LerEnderecoImovel(const TFscXmlNode* no, TenderImovel& end);
    void LerEnderecoExteriorImovel(const TFscXmlNode* no, TendExt& endExt);
    virtual void LerValoresIBSCBS(const TFscXmlNode* no, Tvalorestrib& valores);
    virtual void LerDocumentosReeRepRes(const TFscXmlNode* no, TgReeRepRes& grupo);
    virtual void LerDFeNacional(const TFscXmlNode* no, TdFeNacional& dfe);
    virtual void LerDocFiscalOutro(const TFscXmlNode* no, TdocFiscalOutro& doc);
    virtual void LerDocOutro(const TFscXmlNode* no, TdocOutro& doc);
    virtual void LerFornecedor(const TFscXmlNode* no, Tfornec& fornec);
    virtual void LerTrib(const TFscXmlNode* no, Ttrib& trib);
    virtual void LerGrupoIBSCBS(const TFscXmlNode* no, TgIBSCBS& grupo);
    virtual void LerTribRegular(const TFscXmlNode* no, TgTribRegular& grupo);
    virtual void LerDiferimento(const TFscXmlNode* no, TgDif& grupo);

    // --- IBS/CBS of the NFS-e ---
    void LerIBSCBSNFSe(const TFscXmlNode* no, TIBSCBSNfse& ibscbs);
    void LerValoresIBSCBSNFSe(const TFscXmlNode* no, TvaloresIBSCBS& valores);
    void LerUF(const TFscXmlNode* no, TUF& uf);
    void LerMun(const TFscXmlNode* no, TMun& mun);
    void LerFed(const TFscXmlNode* no, TFed& fed);
    void LerTotCIBS(const TFscXmlNode* no, TtotCIBS& tot);
    void LerTribRegularNFSe(const TFscXmlNode* no, TgTribRegularNFSe& g);
    void LerTribCompraGov(const TFscXmlNode* no, TgTribCompraGov& g);
    void LerGIBS(const TFscXmlNode* no, TgIBS& g);
    void LerGIBSCredPres(const TFscXmlNode* no, TgIBSCredPres& g);
    void LerGIBSUFTot(const TFscXmlNode* no, TgIBSUFTot& g);
    void LerGIBSMunTot(const TFscXmlNode* no, TgIBSMunTot& g);
    void LerGCBS(const TFscXmlNode* no, TgCBS& g);
    void LerGCBSCredPres(const TFscXmlNode* no, TgCBSCredPres& g);

    // --- services table and codes ---
    void CarregarTabelaServicos(bool somenteUmaVez);
    std::string ObterDescricaoServico(std::string_view codigo);
    void ObterNomeMunicipio(int codigo, std::string& uf, std::string& nome) const;
    static double AjustarAliquota(double aliquota);
    static std::string AjustarCodigoMunicipio(std::string_view codigo);
    std::string NormalizarItemServico(std::string_view codigo);

    // --- Discriminacao and link ---
    // Service items carried in the text replace the note's items. A block that cannot be
    // read leaves the items as they were.
    void LerItensDiscriminacao(std::string_view discriminacao);
    static std::string ExtrairBlocoDiscriminacao(std::string_view texto);
    // Fills an empty Link of the note from the provider's link template.
    void PreencherLink();
    std::string GerarLinkNFSe();

    // --- members ---
    TNFSe* NFSe = nullptr;  // not owned
    TnfseProvedor Provedor{};
    TtpXML TipoXml{};
    TFscTipoAmbiente Ambiente = TFscTipoAmbiente::taHomologacao;
    const platform::IniFile* IniParams = nullptr;  // not owned
    std::string TabServicos;
    platform::IniFile IniTabServicos;
    IFscNFSeXProviderXmlPtr Provider;
    std::string MarcadorQuebraLinha;
    bool TabServicosCarregada = false;

  protected:
    bool LerItensJson(std::string_view bloco);
    bool LerItensTabulados(std::string_view bloco);
};

}  // namespace nfse_model
