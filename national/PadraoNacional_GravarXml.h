// The DPS of the national layout written from one note: identification, parties,
// service, values and taxation and the IBS/CBS group, in the layout without technical
// note or in the NT 009 layout of restricted production. The writer does not sign.
#pragma once

#include "nfse_model/FscNFSeXGravarXml.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace national {

using nfse_model::TFscXmlNode;

// The national provider's line-break text in xDescServ: a backslash and an "n".
inline constexpr std::string_view kQuebraLinhaNacional = "\\n";

// Target namespace of the national DPS.
inline constexpr std::string_view kNameSpaceNacional = "http://www.sped.fazenda.gov.br/nfse";

class TNFSeW_PadraoNacional : public nfse_model::TNFSeWClass {
  public:
    explicit TNFSeW_PadraoNacional(nfse_model::IFscNFSeXProviderXmlPtr provider);

    bool GerarXml() override;
    std::string NomeClasse() const override { return "TNFSeW_PadraoNacional"; }

    // The 42-character body of the DPS identifier (nfse_model::IdDPS without "DPS").
    static std::string GerarIdDPS(std::string_view cMun, std::string_view documento, std::string_view serie,
                                  std::string_view numero);
    // A series the national layout accepts: 1 to 5 digits.
    static bool SerieValida(std::string_view serie);
    // The xDescServ text exactly as written from a note's Discriminacao: every break
    // marker of the component (quebraComponente), CR LF and lone LF become the provider's
    // marker (so one break may take two characters of the field's limit), then the text
    // clean-up of the writer's options.
    static std::string DescricaoServico(std::string_view discriminacao, std::string_view quebraComponente,
                                        std::string_view quebraProvedor, bool retirarAcentos, bool retirarEspacos);
    int ObterCodigoLocalEmissao() const;

    std::unique_ptr<TFscXmlNode> GerarIBSCBS(const nfse_model::TIBSCBSDPS& ibscbs) override;
    std::unique_ptr<TFscXmlNode> GerarValoresIBSCBS(const nfse_model::Tvalorestrib& valores) override;
    std::unique_ptr<TFscXmlNode> GerarGrupoIBSCBS(const nfse_model::TgIBSCBS& grupo) override;

    // --- settings of the provider's configuration (set before GerarXml) ---
    // The technical-note text of each environment; GerarXml turns the one of the
    // writer's environment into VersaoNT.
    std::string VersaoNTProducao = "0";
    std::string VersaoNTHomologacao = "009.1.01";
    std::string NameSpace{kNameSpaceNacional};
    // Name of the identifier attribute of infDPS (none when empty).
    std::string Identificador = "Id";
    // The provider's line-break text that replaces the writer's marker in xDescServ.
    std::string QuebraLinhaProvedor{kQuebraLinhaNacional};

    nfse_model::TVersaoNT VersaoNT = nfse_model::TVersaoNT::vntNenhuma;
    // Whether the official schema of the writer's environment takes a CNPJ with letters; unset,
    // what the published sets say (restricted production takes one, production does not). A
    // CNPJ with letters where it is refused stops the DPS before it is written.
    std::optional<bool> CNPJComLetras;

  protected:
    bool NT009() const { return VersaoNT == nfse_model::TVersaoNT::vnt009; }
    // Refuses a note that carries a group the layout of the writer's environment lacks.
    void ExigirGruposDoLeiaute() const;
    // Refuses a note with a value the official schemas refuse (rates, phones, texts).
    void ExigirValoresDaSefin() const;
    virtual std::unique_ptr<TFscXmlNode> GerarInfDPS();
    std::unique_ptr<TFscXmlNode> GerarSubstituicao();
    virtual std::unique_ptr<TFscXmlNode> GerarPrestador();
    std::unique_ptr<TFscXmlNode> GerarTomador();
    std::unique_ptr<TFscXmlNode> GerarIntermediario();
    // The taker and the intermediary share one layout under their own element names.
    template <class Parte>
    std::unique_ptr<TFscXmlNode> GerarParte(const char* elemento, const Parte& p);
    std::unique_ptr<TFscXmlNode> GerarRegimeTributacao();
    // `parte` names the party in a refusal ("do tomador").
    void GerarIdentificacao(TFscXmlNode& pai, const nfse_model::TIdentificacao& id, const char* parte);
    // Refuses a CNPJ with letters where the environment's schema takes digits alone.
    void ExigirCNPJDoAmbiente(std::string_view documento, const std::string& parte) const;
    std::unique_ptr<TFscXmlNode> GerarEnderecoParte(const nfse_model::TEndereco& e, bool prestador);
    std::unique_ptr<TFscXmlNode> GerarEnderecoExteriorParte(const nfse_model::TEndereco& e);
    void GerarRuaNumero(TFscXmlNode& pai, const nfse_model::TEndereco& e);

    virtual std::unique_ptr<TFscXmlNode> GerarServico();
    std::unique_ptr<TFscXmlNode> GerarLocalPrestacao();
    virtual std::unique_ptr<TFscXmlNode> GerarCodigoServico();
    std::unique_ptr<TFscXmlNode> GerarComercioExterior();
    std::unique_ptr<TFscXmlNode> GerarLocacaoSublocacao();
    bool ExisteObra() const;
    virtual std::unique_ptr<TFscXmlNode> GerarObra();
    std::unique_ptr<TFscXmlNode> GerarEnderecoObra();
    virtual std::unique_ptr<TFscXmlNode> GerarAtividadeEvento();
    virtual std::unique_ptr<TFscXmlNode> GerarEnderecoEvento();
    std::unique_ptr<TFscXmlNode> GerarEnderecoExteriorSimples(const nfse_model::TEndereco& e);
    std::unique_ptr<TFscXmlNode> GerarInformacoesComplementares();

    std::unique_ptr<TFscXmlNode> GerarValores();
    std::unique_ptr<TFscXmlNode> GerarDeducaoReducao();
    std::unique_ptr<TFscXmlNode> GerarDocDedRed(const nfse_model::TDocDeducaoCollectionItem& d);
    std::unique_ptr<TFscXmlNode> GerarAjusteBC();
    std::unique_ptr<TFscXmlNode> GerarDocAjusteBC(const nfse_model::TdocAjusteBCCollectionItem& d);
    std::unique_ptr<TFscXmlNode> GerarFornecedorPessoa(const nfse_model::TInfoPessoa& f, int ocorrNome);
    std::unique_ptr<TFscXmlNode> GerarTributacao();
    virtual std::unique_ptr<TFscXmlNode> GerarTributacaoMunicipal();
    std::unique_ptr<TFscXmlNode> GerarTributacaoFederal();
    std::unique_ptr<TFscXmlNode> GerarTotalTributos();

    std::unique_ptr<TFscXmlNode> GerarImovelNT(const nfse_model::TDadosimovel& im);
    std::unique_ptr<TFscXmlNode> GerarUnidadeImobiliaria(const nfse_model::TgUnidImobCollectionItem& u);
    std::unique_ptr<TFscXmlNode> GerarBensMoveis(const nfse_model::TbensMoveisCollectionItem& b);
    bool TemIBSCBS() const;

    // Field shorthands: text, decimal with two places, integer, date.
    std::unique_ptr<TFscXmlNode> Txt(std::string_view tag, int min, int max, int occ, std::string_view v,
                                     std::string_view desc = {});
    std::unique_ptr<TFscXmlNode> Dec(std::string_view tag, int min, int max, int occ, double v);
    std::unique_ptr<TFscXmlNode> Int(std::string_view tag, int min, int max, int occ, std::int64_t v);
    std::unique_ptr<TFscXmlNode> Dat(std::string_view tag, int occ, double v);
};

// The national code of the special taxation regime ("" when the layout has none) and back.
std::string RegimeEspecialTributacaoToStr(nfse_model::TnfseRegimeEspecialTributacao v);
nfse_model::TnfseRegimeEspecialTributacao StrToRegimeEspecialTributacao(bool& ok, std::string_view codigo);
// The text of a deduction type ("1" .. "9", "99").
std::string TtpDedRedParaCodigo(nfse_model::TtpDedRed v);
nfse_model::TtpDedRed CodigoParaTtpDedRed(bool& ok, std::string_view codigo);

}  // namespace national
