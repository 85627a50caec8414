/*
 * Resets a note to its defaults and fills a link template with its data. The constructor relies on
 * Limpar for part of the defaults, the member initialisers giving the rest. Limpar can run again
 * on a used note, where the fields it skips keep their contents. MontarLink works on copies of the
 * parameters and of the template, so neither the note nor the caller's parameters change.
 */
#include "nfse_model/FscNFSeXClass.h"

#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_model {

TNFSe::TNFSe() { Limpar(); }

void TNFSe::Limpar() {
    NomeArq.clear();
    // Tipo goes back to trRPS while Numero and Serie stay, unlike those of RpsSubstituido below.
    IdentificacaoRps.Tipo = TTipoRPS{};
    DataEmissao = 0;
    NaturezaOperacao = TnfseNaturezaOperacao::no1;
    RegimeEspecialTributacao = TnfseRegimeEspecialTributacao::retNenhum;
    OptanteSimplesNacional = TnfseSimNao::snNao;
    OptanteMEISimei = TnfseSimNao::snNao;
    IncentivadorCultural = TnfseSimNao::snNao;
    StatusRps = TStatusRPS::srNormal;
    RpsSubstituido.Numero.clear();
    RpsSubstituido.Serie.clear();
    RpsSubstituido.Tipo = TTipoRPS{};
    SituacaoNfse = TStatusNFSe::snNormal;
    // Sucesso and Pedido of the cancellation stay as they were.
    NfseCancelamento.DataHora = 0;
    NfseSubstituidora.clear();
    Numero.clear();
    CodigoVerificacao.clear();
    Competencia = 0;
    NfseSubstituida.clear();
    OutrasInformacoes.clear();
    InformacoesComplementares.clear();
    ValorCredito = 0;
    TipoEmissao = TTipoEmissao::teNormalNFSe;
    EmpreitadaGlobal = TEmpreitadaGlobal::EgOutros;
    ModeloNFSe.clear();
    Canhoto = TnfseCanhoto::tcNenhum;
    LogradouLocalPrestacaoServico = TLogradouroLocalPrestacaoServico::llpTomador;
    // Servico is cleared list by list; its Imposto list and its Valores, with DocDeducao inside,
    // are kept.
    Servico.ItemServico.Clear();
    Servico.Deducao.Clear();
    CondicaoPagamento.Parcelas.Clear();
    Quartos.Clear();
    email.Clear();
    Despesa.Clear();
    Genericos.Clear();
    verAplic.clear();
    OptanteSN = TOptanteSN::osnNaoOptante;
    RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
}

std::string TNFSe::MontarLink(const TLinkNFSeParam* parametros) const {
    if (parametros == nullptr) return {};
    TLinkNFSeParam p = *parametros;
    if (p.CodVerif.empty()) p.CodVerif = CodigoVerificacao;
    if (p.NumNFSe.empty()) p.NumNFSe = Numero;
    if (p.ChaveAcesso.empty()) p.ChaveAcesso = ChaveAcesso;
    // The net value comes from Servico.Valores; ValoresNfse and infNFSe.valores hold separate
    // figures that are not consulted.
    if (p.ValorServico.empty()) p.ValorServico = platform::FloatToStrG(Servico.Valores.ValorLiquidoNfse);
    if (p.CNPJ.empty()) p.CNPJ = Prestador.Identificacao.CNPJCPF;
    if (p.InscMun.empty()) p.InscMun = Prestador.Identificacao.InscricaoMunicipal;
    if (p.Id.empty()) p.Id = infNFSe.ID;

    std::string link = p.Ambiente != 0 ? p.HomLinkURL : p.ProLinkURL;
    const auto troca = [&link](std::string_view de, const std::string& para) {
        link = platform::ReplaceAll(link, de, para);
    };
    // The closing percent sign is part of the marker, so %Cnpj% does not match inside
    // %CnpjComMascara%.
    troca("%CodVerif%", p.CodVerif);
    troca("%CodVerifSoAlfanum%", platform::OnlyAlphaNum(p.CodVerif));
    troca("%NumeroNFSe%", p.NumNFSe);
    troca("%ChaveAcesso%", p.ChaveAcesso);
    troca("%ValorServico%", p.ValorServico);
    troca("%Cnpj%", p.CNPJ);
    troca("%CnpjComMascara%", platform::FormatarCNPJouCPF(p.CNPJ));
    troca("%InscMunic%", p.InscMun);
    // The note supplies no fallback for the city, so an empty xMunicipio leaves nothing in the
    // marker's place.
    troca("%xMunicipio%", platform::AsciiLower(platform::OnlyAlphaNum(p.xMunicipio)));
    troca("%ID%", p.Id);

    // The issue date, with the format written after the colon: %DataEmissao:YYYYMMDD%.
    const std::string marca = "%DataEmissao:";
    const auto inicio = link.find(marca);
    if (inicio != std::string::npos) {
        // The search starts after the 13-character prefix; without a closing sign the marker stays
        // in the link as written.
        const auto fecho = link.find('%', inicio + marca.size());
        if (fecho != std::string::npos) {
            // With inicio 10 and fecho 31, formato is the 8 characters from 23 (YYYYMMDD) and
            // marcador the 22 from 10, both percent signs included.
            const std::string formato = link.substr(inicio + marca.size(), fecho - inicio - marca.size());
            const std::string marcador = link.substr(inicio, fecho - inicio + 1);
            // An empty format, as in %DataEmissao:%, becomes DD/MM/YYYY.
            const std::string data =
                platform::FormatDateBr(platform::DateOf(DataEmissao), formato.empty() ? "DD/MM/YYYY" : formato);
            troca(marcador, data);
        }
    }
    return link;
}

}  // namespace nfse_model
