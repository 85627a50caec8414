// The base of every NFS-e XML writer: the note being written, the issuing settings the
// provider copies in, layout switches read from the provider's parameters, the services
// table, service item codes, the Discriminacao text and the IBS/CBS groups of the DPS
// and of the NFS-e.
#pragma once

#include "nfse_model/FscDFe_Conversao.h"
#include "nfse_model/FscNFSeXClass.h"
#include "nfse_model/FscNFSeXConversao.h"
#include "nfse_model/FscNFSeXProviderIntf.h"
#include "nfse_model/FscXmlWriter.h"
#include "platform/IniFile.h"

#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace nfse_model {

// The services table and the city settings, shared by the writer and reader bases.
namespace tabela_servicos {
// The whole file named by the provider's services-table setting ("" when none or absent).
std::string LerArquivo(const IFscNFSeXProviderXml* provider);
// The embedded resource "TabServicos" ("" when absent).
std::string LerRecurso();
// Description of a service code: from "TabServicos.txt" when the provider asks for the
// external file, else key "Descricao" of the section named by the code's digits.
std::string Descricao(const IFscNFSeXProviderXml* provider, const platform::IniFile& tabela, std::string_view codigo);
// Keys "UF" and "Nome" of the city's section; empty texts when missing.
void NomeMunicipio(const platform::IniFile* params, int codigo, std::string& uf, std::string& nome);
}  // namespace tabela_servicos

// The unqualified name of a class ("TNFSeW_PadraoNacional"), for messages.
std::string NomeClasseDe(const std::type_info& tipo);

// Options of the NFS-e writers.
class TXmlWriterOptions : public TFscXmlWriterOptions {};

class TNFSeWClass : public TFscXmlWriter {
  public:
    explicit TNFSeWClass(IFscNFSeXProviderXmlPtr provider);
    ~TNFSeWClass() override;

    std::unique_ptr<TFscXmlWriterOptions> CriarOpcoes() const override;
    // The base has no layout: raises "<class>.GerarXml, não implementado".
    bool GerarXml() override;
    TXmlWriterOptions& Opcoes() { return static_cast<TXmlWriterOptions&>(TFscXmlWriter::Opcoes()); }

    // The name of the object's class, used in messages.
    virtual std::string NomeClasse() const { return NomeClasseDe(typeid(*this)); }

    // --- set-up and identifiers ---
    virtual void ConfigurarParametros();
    virtual void MontarIdRps();
    virtual void MontarIdDeclaracao();
    virtual std::unique_ptr<TFscXmlNode> GerarCnpj(std::string_view cnpj);
    virtual std::unique_ptr<TFscXmlNode> GerarCpfCnpj(std::string_view cpfCnpj);

    // --- IBS/CBS groups of the DPS ---
    virtual std::unique_ptr<TFscXmlNode> GerarIBSCBS(const TIBSCBSDPS& ibscbs);
    std::unique_ptr<TFscXmlNode> GerarRefNFSe(const TgRefNFSeCollection& lista);
    virtual std::unique_ptr<TFscXmlNode> GerarDestinatario(const TDadosdaPessoa& dest);
    std::unique_ptr<TFscXmlNode> GerarEndereco(const Tender& end);
    std::unique_ptr<TFscXmlNode> GerarEnderecoNacional(const TendNac& endNac);
    std::unique_ptr<TFscXmlNode> GerarEnderecoExterior(const TendExt& endExt);
    virtual std::unique_ptr<TFscXmlNode> GerarImovel(const TDadosimovel& imovel);
    virtual std::unique_ptr<TFscXmlNode> GerarEnderecoImovel(const TenderImovel& end);
    virtual std::unique_ptr<TFscXmlNode> GerarEnderecoExteriorImovel(const TendExt& endExt);
    virtual std::unique_ptr<TFscXmlNode> GerarValoresIBSCBS(const Tvalorestrib& valores);
    std::unique_ptr<TFscXmlNode> GerarReeRepRes(const TgReeRepRes& grupo);
    // One "documentos" element per document of the note's own IBS/CBS block.
    virtual std::vector<std::unique_ptr<TFscXmlNode>> GerarDocumentosReeRepRes();
    std::unique_ptr<TFscXmlNode> GerarDFeNacional(const TdFeNacional& dfe);
    std::unique_ptr<TFscXmlNode> GerarDocFiscalOutro(const TdocFiscalOutro& doc);
    std::unique_ptr<TFscXmlNode> GerarDocOutro(const TdocOutro& doc);
    std::unique_ptr<TFscXmlNode> GerarFornecedor(const Tfornec& fornec);
    std::unique_ptr<TFscXmlNode> GerarTrib(const Ttrib& trib);
    virtual std::unique_ptr<TFscXmlNode> GerarGrupoIBSCBS(const TgIBSCBS& grupo);
    virtual std::unique_ptr<TFscXmlNode> GerarTribRegular(const TgTribRegular& grupo);
    std::unique_ptr<TFscXmlNode> GerarDiferimento(const TgDif& grupo);

    // --- IBS/CBS groups of the NFS-e ---
    std::unique_ptr<TFscXmlNode> GerarIBSCBSNFSe(const TIBSCBSNfse& ibscbs);
    std::unique_ptr<TFscXmlNode> GerarValoresIBSCBSNFSe(const TvaloresIBSCBS& valores);
    std::unique_ptr<TFscXmlNode> GerarUF(const TUF& uf);
    std::unique_ptr<TFscXmlNode> GerarMun(const TMun& mun);
    std::unique_ptr<TFscXmlNode> GerarFed(const TFed& fed);
    std::unique_ptr<TFscXmlNode> GerarTotCIBS(const TtotCIBS& tot);
    std::unique_ptr<TFscXmlNode> GerarGIBS(const TgIBS& g);
    std::unique_ptr<TFscXmlNode> GerarGIBSUFTot(const TgIBSUFTot& g);
    std::unique_ptr<TFscXmlNode> GerarGIBSMunTot(const TgIBSMunTot& g);
    std::unique_ptr<TFscXmlNode> GerarGCBS(const TgCBS& g);

    // --- Discriminacao and service codes ---
    // Rewrites Servico.Discriminacao from the items by FormatoDiscriminacao.
    void MontarDiscriminacao();
    std::string MontarItemTabulado(const TItemServicoCollectionItem& item);
    std::string MontarItemJson(const TItemServicoCollectionItem& item) const;
    std::string TextoGerado() const;
    void CarregarTabelaServicos(bool somenteUmaVez);
    void LerTabelaServicos();
    std::string LerTabelaServicosArquivo() const;
    std::string LerTabelaServicosRecurso() const;
    std::string ObterDescricaoServico(std::string_view codigo);
    void ObterNomeMunicipio(int codigo, std::string& uf, std::string& nome) const;
    static std::string FormatarItemServico(std::string_view codigo, int formato);
    static std::string PontuarItemServico(std::string_view codigo);
    static double AjustarAliquota(bool dividir, double aliquota);

    // --- members ---
    TNFSe* NFSe = nullptr;  // not owned
    TVersaoNFSe VersaoNFSe{};
    TFscTipoAmbiente Ambiente = TFscTipoAmbiente::taHomologacao;
    std::int32_t CodMunEmit = 0;
    std::string Usuario, Senha, ChaveAcesso, ChaveAutoriz, FraseSecreta;
    std::string CNPJPrefeitura;
    TnfseProvedor Provedor{};
    std::string CNPJEmitente;
    TTipoCampoXml FormatoEmissao = TTipoCampoXml::tcDataHora;
    TTipoCampoXml FormatoCompetencia = TTipoCampoXml::tcDataHora;
    int FormatoItemListaServico = 0;
    TFormatoDiscriminacao FormatoDiscriminacao = TFormatoDiscriminacao::fdNenhum;
    TTipoCampoXml FormatoAliq = TTipoCampoXml::tcDecimal4;
    bool DivAliq100 = false;
    const platform::IniFile* IniParams = nullptr;  // not owned
    int NrOcorrTpOper = 0, NrOcorrIndDest = 1, NrOcorrCST = 1, NrOcorrCCredPres = 0, NrOcorrCSTReg = 1,
        NrOcorrIndFinal = 0, NrOcorrCIndOp = 1, NrOcorrFinNFSe = 1;
    bool GerarDest = true, GerarImovelIBSCBS = true, GerarGrupoReeRepRes = true, GerarTribRegularIBSCBS = true,
         GerarDifIBSCBS = true;
    std::string TagGrupoIBSCBS = "IBSCBS", TagCST = "CST", TagCSTReg = "CSTReg";
    // Minimum size of the DPS series element.
    int NrMinSerie = 1;
    std::string TabServicos;
    platform::IniFile IniTabServicos;
    IFscNFSeXProviderXmlPtr Provider;
    bool TabServicosCarregada = false;
    std::vector<std::string> ConteudoTexto;

  protected:
    // Appends a child when it is present.
    static void Anexar(TFscXmlNode& pai, std::unique_ptr<TFscXmlNode> filho) {
        if (filho) pai.AdicionarFilho(std::move(filho));
    }
};

}  // namespace nfse_model
