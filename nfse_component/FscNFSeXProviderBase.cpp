#include "nfse_component/FscNFSeXProviderBase.h"

#include <algorithm>
#include <array>
#include <filesystem>

#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXConfiguracoes.h"
#include "nfse_component/FscNFSeXConsts.h"
#include "nfse_component/FscNFSeXNomes.h"
#include "nfse_component/FscNFSeXNotasFiscais.h"
#include "nfse_model/FscXmlDocument.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_component {

using nfse_model::TMetodo;
using nfse_model::TmodoEnvio;
using nfse_model::TtpConsulta;
namespace fs = std::filesystem;

TFscNFSeXProvider::TFscNFSeXProvider(TFscNFSeX* componente)
    : componente_(componente ? *componente : throw platform::EFscDFeException("Componente FscNFSeX não informado")) {}

// ---------------------------------------------------------------------------
// Set-up

void TFscNFSeXProvider::Configuracao() {
    auto& g = configGeral_;
    g.UsaCertificadoHTTP = true;
    g.UsaCabecalhoAutorizacao = false;
    g.NumMaxRpsGerar = 1;
    g.NumMaxRpsEnviar = 50;
    g.NumMinRpsEnviar = 1;
    g.ModoEnvio = TmodoEnvio::meAutomatico;
    g.TabServicosExt = false;
    g.Identificador = "Id";
    g.ConsultaSitLote = false;
    g.ConsultaLote = true;
    g.QuebradeLinha = ";";
    g.FormatoArqEnvio = g.FormatoArqRetorno = g.FormatoArqEnvioSoap = g.FormatoArqRetornoSoap = 0;
    g.FormatoArqRecibo = g.FormatoArqNota = g.FormatoArqEvento = 0;
    g.Autenticacao = {true, false, false, false, false};
    g.ServicosDisponibilizados.fill(false);
    g.Particularidades.fill(false);

    auto& cfg = componente_.Configuracoes();
    g.Provedor = cfg.Geral().Provedor;
    g.Versao = cfg.Geral().Versao();
    g.xMunicipio = cfg.Geral().xMunicipio();
    g.AmbienteHomologacao = componente_.AmbienteCodigo() != 1;
    g.CodIBGE = std::to_string(cfg.Geral().CodigoMunicipio());
    g.IniTabServicos = cfg.Arquivos().IniTabServicos();

    auto& m = configMsgDados_;
    m.Prefixo.clear();
    m.PrefixoTS.clear();
    m.UsarNumLoteConsLote = false;
    for (TDocElement* e : m.Elementos()) *e = TDocElement{};
    m.XmlRps = {"", "InfRps", "Rps"};
    m.LoteRps = {"", "LoteRps", "EnviarLoteRpsEnvio"};
    m.LoteRpsSincrono = {"", "LoteRps", "EnviarLoteRpsSincronoEnvio"};
    m.ConsultarSituacao.DocElemento = "ConsultarSituacaoLoteRpsEnvio";
    m.ConsultarLote.DocElemento = "ConsultarLoteRpsEnvio";
    m.ConsultarNFSeRps.DocElemento = "ConsultarNfseRpsEnvio";
    m.ConsultarNFSe.DocElemento = "ConsultarNfseEnvio";
    m.ConsultarNFSePorFaixa.DocElemento = "ConsultarNfseFaixaEnvio";
    m.ConsultarNFSeServicoPrestado.DocElemento = "ConsultarNfseServicoPrestadoEnvio";
    m.ConsultarNFSeServicoTomado.DocElemento = "ConsultarNfseServicoTomadoEnvio";
    m.CancelarNFSe = {"", "InfPedidoCancelamento", "Pedido"};
    m.GerarNFSe.DocElemento = "GerarNfseEnvio";
    m.SubstituirNFSe = {"", "SubstituicaoNfse", "SubstituirNfseEnvio"};

    configAssinar_ = TConfigAssinar{};
    configAssinar_.IncluirURI = true;
    configAssinar_.Assinaturas = cfg.Geral().Assinaturas;

    DefinirSchemas("nfse.xsd");
    configWebServices_.AtribVerLote.clear();
    CarregarParams();
}

void TFscNFSeXProvider::CarregarParams() {
    auto& cfg = componente_.Configuracoes();
    // The municipality setter has just loaded the same text into PIniParams; reading it
    // again would double the cost of every municipality selection.
    platform::IniFile proprio;
    const platform::IniFile* fonte = &cfg.Geral().PIniParams();
    if (fonte->ReadSections().empty()) {
        proprio.LoadFromString(componente_.TextoServicosIni());
        fonte = &proprio;
    }
    const platform::IniFile& ini = *fonte;
    auto& ws = configWebServices_;
    const bool nacional = cfg.Geral().Provedor == nfse_model::TnfseProvedor::proPadraoNacional;

    const std::string s1 = std::to_string(cfg.Geral().CodigoMunicipio());
    ws.LerUrlProducao(ini, s1);
    ws.LerUrlHomologacao(ini, s1);
    ws.LerLinkURLProducao(ini, s1);
    ws.LerLinkURLHomologacao(ini, s1);
    ws.LerXMLNameSpaceProducao(ini, s1);
    ws.LerXMLNameSpaceHomologacao(ini, s1);
    ws.LerNameSpaceProducao(ini, s1);
    ws.LerNameSpaceHomologacao(ini, s1);
    ws.LerSoapActionProducao(ini, s1);
    ws.LerSoapActionHomologacao(ini, s1);
    ws.LerVersaoNTProducao(ini, s1);
    ws.LerVersaoNTHomologacao(ini, s1);
    configGeral_.LerParams(ini, s1);

    std::string p1 = ini.ReadString(s1, "Params", "");
    const bool semProvedor = p1.find('*') != std::string::npos;
    const std::string s2 = cfg.Geral().xProvedor();
    configGeral_.LerParams(ini, s2);
    if (!semProvedor) p1 += ini.ReadString(s2, "Params", "");

    const bool apiPropria = !nacional && p1.find("APIPropria:") != std::string::npos;
    if (!apiPropria) {
        if (ws.Producao.Recepcionar.empty() || nacional) ws.LerUrlProducao(ini, s2);
        if (ws.Homologacao.Recepcionar.empty() || nacional) ws.LerUrlHomologacao(ini, s2);
        if (ws.Producao.LinkURL.empty() || nacional) ws.LerLinkURLProducao(ini, s2);
        if (ws.Homologacao.LinkURL.empty() || nacional) ws.LerLinkURLHomologacao(ini, s2);
    } else {
        if (ws.Producao.Recepcionar.empty()) ws.LerUrlProducao(ini, s2);
        if (ws.Homologacao.Recepcionar.empty()) ws.LerUrlHomologacao(ini, s2);
        if (ws.Producao.LinkURL.empty() || nacional) ws.LerLinkURLProducao(ini, s2);
        if (ws.Homologacao.LinkURL.empty() || nacional) ws.LerLinkURLHomologacao(ini, s2);
        ws.LerVersaoNTProducao(ini, s2);
        ws.LerVersaoNTHomologacao(ini, s2);
    }

    if (!semProvedor) {
        const auto& params = configGeral_.Params;
        for (const char* servico : {"ConsultarNFSeRPS", "ConsultarNFSePorChave", "EnviarEvento", "ConsultarEvento",
                                    "ConsultarDFe", "ConsultarParam", "ObterDANFSE"}) {
            if (params.ParamTemValor("ServicosPadraoNacional", servico) &&
                !params.ParamTemValor("ServicosAPIPropria", servico)) {
                ws.LerUrlServicoNacionalProducao(ini, servico);
                ws.LerUrlServicoNacionalHomologacao(ini, servico);
            }
        }
        if (ws.Producao.LinkURL.empty() && params.ParamTemValor("ServicosPadraoNacional", "LinkNFSe"))
            ws.LerLinkURLProducao(ini, "PadraoNacional");
        if (ws.Homologacao.LinkURL.empty() && params.ParamTemValor("ServicosPadraoNacional", "LinkNFSe"))
            ws.LerLinkURLHomologacao(ini, "PadraoNacional");
        if (ws.Producao.VersaoNT.empty()) ws.LerVersaoNTProducao(ini, "PadraoNacional");
        if (ws.Homologacao.VersaoNT.empty()) ws.LerVersaoNTHomologacao(ini, "PadraoNacional");
    }

    if (ws.Producao.XMLNameSpace.empty()) ws.LerXMLNameSpaceProducao(ini, s2);
    if (ws.Homologacao.XMLNameSpace.empty()) ws.LerXMLNameSpaceHomologacao(ini, s2);
    if (ws.Producao.NameSpace.empty()) ws.LerNameSpaceProducao(ini, s2);
    if (ws.Homologacao.NameSpace.empty()) ws.LerNameSpaceHomologacao(ini, s2);
    if (ws.Producao.SoapAction.empty()) ws.LerSoapActionProducao(ini, s2);
    if (ws.Homologacao.SoapAction.empty()) ws.LerSoapActionHomologacao(ini, s2);
}

std::string TFscNFSeXProvider::GerarAtributoId(const std::string& xml, const std::string& elemento,
                                               const std::string& nomeAtributoId) {
    if (configAssinar_.PrefixoIdAssinatura.empty()) return {};
    const std::string nome = nomeAtributoId.empty() ? "Id" : nomeAtributoId;
    std::string valor;
    // The Id of the first start tag of the element.
    std::size_t pos = 0;
    const std::string abre = "<" + elemento;
    while ((pos = xml.find(abre, pos)) != std::string::npos) {
        const char depois = pos + abre.size() < xml.size() ? xml[pos + abre.size()] : '\0';
        if (depois == ' ' || depois == '>' || depois == '\t' || depois == '\r' || depois == '\n') break;
        pos += abre.size();
    }
    if (pos != std::string::npos) {
        const auto fim = xml.find('>', pos);
        const std::string tag = xml.substr(pos, fim == std::string::npos ? std::string::npos : fim - pos);
        const auto a = tag.find(" " + nome + "=\"");
        if (a != std::string::npos) {
            const auto ini = a + nome.size() + 3;
            valor = tag.substr(ini, tag.find('"', ini) - ini);
        }
    }
    return " Id=\"" + configAssinar_.PrefixoIdAssinatura + valor + "\"";
}

std::string TFscNFSeXProvider::ObterUrlServico(TMetodo metodo) {
    const bool homologacao = componente_.AmbienteCodigo() == 2;
    const TWebserviceInfo& w = homologacao ? configWebServices_.Homologacao : configWebServices_.Producao;
    switch (metodo) {
        case TMetodo::tmRecepcionar:
            return w.Recepcionar;
        case TMetodo::tmConsultarSituacao:
            return w.ConsultarSituacao;
        case TMetodo::tmConsultarLote:
            return w.ConsultarLote;
        case TMetodo::tmConsultarNFSePorRps:
            return w.ConsultarNFSeRps;
        case TMetodo::tmConsultarNFSe:
            return w.ConsultarNFSe;
        case TMetodo::tmConsultarNFSePorFaixa:
            return w.ConsultarNFSePorFaixa;
        case TMetodo::tmConsultarNFSeServicoPrestado:
            return w.ConsultarNFSeServicoPrestado;
        case TMetodo::tmConsultarNFSeServicoTomado:
            return w.ConsultarNFSeServicoTomado;
        case TMetodo::tmCancelarNFSe:
            return w.CancelarNFSe;
        case TMetodo::tmGerar:
            return w.GerarNFSe;
        case TMetodo::tmRecepcionarSincrono:
            return w.RecepcionarSincrono;
        case TMetodo::tmSubstituirNFSe:
            return w.SubstituirNFSe;
        case TMetodo::tmAbrirSessao:
            return w.AbrirSessao;
        case TMetodo::tmFecharSessao:
            return w.FecharSessao;
        case TMetodo::tmTeste:
            return w.TesteEnvio;
        case TMetodo::tmGerarToken:
            return w.GerarToken;
        case TMetodo::tmEnviarEvento:
            return w.EnviarEvento;
        case TMetodo::tmConsultarEvento:
            return w.ConsultarEvento;
        case TMetodo::tmConsultarDFe:
            return w.ConsultarDFe;
        case TMetodo::tmConsultarParam:
            return w.ConsultarParam;
        case TMetodo::tmConsultarSeqRps:
            return w.ConsultarSeqRps;
        case TMetodo::tmConsultarLinkNFSe:
            return w.ConsultarLinkNFSe;
        case TMetodo::tmConsultarNFSePorChave:
            return w.ConsultarNFSePorChave;
        case TMetodo::tmObterDANFSE:
            return w.ObterDANFSE;
        default:
            return {};
    }
}

std::string TFscNFSeXProvider::ObterPathSchemas() {
    auto& cfg = componente_.Configuracoes();
    const std::string nome = cfg.Geral().APIPropria() ? std::string("PadraoNacional") : cfg.Geral().xProvedor();
    return platform::PathWithDelim(platform::PathWithDelim(cfg.Arquivos().PathSchemas()) + nome) +
           platform::PathWithDelim(nfse_model::TVersaoNFSeParaCodigo(cfg.Geral().Versao()));
}

void TFscNFSeXProvider::DefinirSchemas(const std::string& nome) {
    for (std::string* s : configSchemas_.Nomes()) *s = nome;
    configSchemas_.Validar = true;
}

void TFscNFSeXProvider::DefinirXmlNameSpace(const std::string& nameSpace) {
    for (TDocElement* e : configMsgDados_.Elementos()) e->xmlns = nameSpace;
    NameSpacePadrao = nameSpace;
}

namespace {
const TDocElement* ElementoDoMetodo(TConfigMsgDados& m, TMetodo metodo) {
    switch (metodo) {
        case TMetodo::tmRecepcionar:
            return &m.LoteRps;
        case TMetodo::tmConsultarSituacao:
            return &m.ConsultarSituacao;
        case TMetodo::tmConsultarLote:
            return &m.ConsultarLote;
        case TMetodo::tmConsultarNFSePorRps:
            return &m.ConsultarNFSeRps;
        case TMetodo::tmConsultarNFSe:
            return &m.ConsultarNFSe;
        case TMetodo::tmConsultarNFSePorFaixa:
            return &m.ConsultarNFSePorFaixa;
        case TMetodo::tmConsultarNFSeServicoPrestado:
            return &m.ConsultarNFSeServicoPrestado;
        case TMetodo::tmConsultarNFSeServicoTomado:
            return &m.ConsultarNFSeServicoTomado;
        case TMetodo::tmCancelarNFSe:
            return &m.CancelarNFSe;
        case TMetodo::tmGerar:
            return &m.GerarNFSe;
        case TMetodo::tmRecepcionarSincrono:
            return &m.LoteRpsSincrono;
        case TMetodo::tmSubstituirNFSe:
            return &m.SubstituirNFSe;
        case TMetodo::tmAbrirSessao:
            return &m.AbrirSessao;
        case TMetodo::tmFecharSessao:
            return &m.FecharSessao;
        case TMetodo::tmGerarToken:
            return &m.GerarToken;
        case TMetodo::tmEnviarEvento:
            return &m.EnviarEvento;
        case TMetodo::tmConsultarEvento:
            return &m.ConsultarEvento;
        case TMetodo::tmConsultarDFe:
            return &m.ConsultarDFe;
        case TMetodo::tmConsultarParam:
            return &m.ConsultarParam;
        case TMetodo::tmConsultarSeqRps:
            return &m.ConsultarSeqRps;
        case TMetodo::tmConsultarLinkNFSe:
            return &m.ConsultarLinkNFSe;
        case TMetodo::tmConsultarNFSePorChave:
            return &m.ConsultarNFSePorChave;
        case TMetodo::tmObterDANFSE:
            return &m.ObterDANFSE;
        default:
            return nullptr;
    }
}

const std::string& SchemaDoMetodo(TConfigSchemas& s, TMetodo metodo) {
    switch (metodo) {
        case TMetodo::tmRecepcionar:
            return s.Recepcionar;
        case TMetodo::tmConsultarSituacao:
            return s.ConsultarSituacao;
        case TMetodo::tmConsultarLote:
            return s.ConsultarLote;
        case TMetodo::tmConsultarNFSePorRps:
            return s.ConsultarNFSeRps;
        case TMetodo::tmConsultarNFSe:
            return s.ConsultarNFSe;
        case TMetodo::tmConsultarNFSePorFaixa:
            return s.ConsultarNFSePorFaixa;
        case TMetodo::tmConsultarNFSeServicoPrestado:
            return s.ConsultarNFSeServicoPrestado;
        case TMetodo::tmConsultarNFSeServicoTomado:
            return s.ConsultarNFSeServicoTomado;
        case TMetodo::tmCancelarNFSe:
            return s.CancelarNFSe;
        case TMetodo::tmGerar:
            return s.GerarNFSe;
        case TMetodo::tmRecepcionarSincrono:
            return s.RecepcionarSincrono;
        case TMetodo::tmSubstituirNFSe:
            return s.SubstituirNFSe;
        case TMetodo::tmAbrirSessao:
            return s.AbrirSessao;
        case TMetodo::tmFecharSessao:
            return s.FecharSessao;
        case TMetodo::tmGerarToken:
            return s.GerarToken;
        case TMetodo::tmEnviarEvento:
            return s.EnviarEvento;
        case TMetodo::tmConsultarEvento:
            return s.ConsultarEvento;
        case TMetodo::tmConsultarDFe:
            return s.ConsultarDFe;
        case TMetodo::tmConsultarParam:
            return s.ConsultarParam;
        case TMetodo::tmConsultarSeqRps:
            return s.ConsultarSeqRps;
        case TMetodo::tmConsultarLinkNFSe:
            return s.ConsultarLinkNFSe;
        case TMetodo::tmConsultarNFSePorChave:
            return s.ConsultarNFSePorChave;
        case TMetodo::tmObterDANFSE:
            return s.ObterDANFSE;
        default:
            return s.Teste;
    }
}
}  // namespace

void TFscNFSeXProvider::DefinirNameSpaceValidacao(TMetodo metodo) {
    const TDocElement* e = ElementoDoMetodo(configMsgDados_, metodo);
    componente_.SSL().NameSpaceURI = e ? e->xmlns : NameSpacePadrao;
}

void TFscNFSeXProvider::ValidarSchema(TNFSeWebserviceResponse& resposta, TMetodo metodo) {
    if (!configSchemas_.Validar) return;
    DefinirNameSpaceValidacao(metodo);
    const std::string& nome = SchemaDoMetodo(configSchemas_, metodo);
    if (nome == "***") {
        resposta.Erros.Adicionar(Cod001, Desc001);
        return;
    }
    auto& cfg = componente_.Configuracoes();
    const std::string arquivo = cfg.Geral().MontarPathSchema
                                    ? platform::PathWithDelim(ObterPathSchemas()) + nome
                                    : platform::PathWithDelim(cfg.Arquivos().PathSchemas()) + nome;
    std::string erro;
    componente_.SSL().Validar(resposta.ArquivoEnvio, arquivo, erro);
    if (!erro.empty()) resposta.Erros.Adicionar(Cod800, std::string(Desc800) + erro);
}

std::string TFscNFSeXProvider::IncluirTagRps(const std::string& xml) {
    const auto fim = xml.find('>');
    if (fim == std::string::npos) return xml;
    std::string abertura;
    if (xml.find("<Rps>") != std::string::npos)
        abertura = "<Rps>";
    else
        abertura = "<" + (configMsgDados_.PrefixoTS.empty() ? std::string() : configMsgDados_.PrefixoTS + ":") + "Rps>";
    return abertura + xml.substr(fim + 1);
}

std::string TFscNFSeXProvider::GerarIdLote(const std::string& lote) {
    if (configGeral_.Identificador.empty()) return {};
    return " " + configGeral_.Identificador + "=\"Lote_" + lote + "\"";
}

std::string TFscNFSeXProvider::GerarIdCancelamento(const std::string& a, const std::string& b, const std::string& c) {
    if (configGeral_.Identificador.empty()) return {};
    return " " + configGeral_.Identificador + "=\"Canc_" + a + b + c + "\"";
}

std::string TFscNFSeXProvider::AjustarMensagemEnvio(const std::string& mensagem, TMetodo) { return mensagem; }

std::string TFscNFSeXProvider::GerarCabecalho(const std::string& nameSpace) {
    const std::string ns = nameSpace.empty() ? configMsgDados_.XmlRps.xmlns : nameSpace;
    return "<cabecalho versao=\"" + configWebServices_.VersaoAtrib + "\" xmlns=\"" + ns + "\"><versaoDados>" +
           configWebServices_.VersaoDados + "</versaoDados></cabecalho>";
}

std::string TFscNFSeXProvider::ObterCpfCnpjTag(const std::string& documento, const std::string& prefixo) {
    const std::string d = platform::OnlyAlphaNum(documento);
    if (d.empty()) return {};
    const std::string tag = d.size() == 14 ? "Cnpj>" : "Cpf>";
    return "<" + prefixo + tag + d + "</" + prefixo + tag;
}

std::string TFscNFSeXProvider::ObterInscMunTag(const std::string& inscricao, const std::string& prefixo) {
    if (inscricao.empty()) return {};
    return "<" + prefixo + "InscricaoMunicipal>" + inscricao + "</" + prefixo + "InscricaoMunicipal>";
}

// ---------------------------------------------------------------------------
// Writer and reader

namespace {
platform::TModoFusoHorario ModoFuso(dfe::TTimeZoneConf::TModo modo) {
    switch (modo) {
        case dfe::TTimeZoneConf::tzManual:
            return platform::TModoFusoHorario::tzManual;
        case dfe::TTimeZoneConf::tzPCN:
            return platform::TModoFusoHorario::tzPCN;
        default:
            return platform::TModoFusoHorario::tzSistema;
    }
}
}  // namespace

void TFscNFSeXProvider::AplicarFusoHorario() {
    const auto& fuso = componente_.Configuracoes().WebServices().TimeZoneConf;
    platform::DefinirFusoHorario(ModoFuso(fuso.Modo), fuso.TimeZoneStr);
}

bool TFscNFSeXProvider::GerarXml(nfse_model::TNFSe& nota, std::string& xml, std::string& alertas) {
    bool ok = false;
    auto gerador = GerarDocumento(nota, ok);
    xml = TextoDoGerador(*gerador);
    alertas = platform::FscStr(gerador->AlertasTexto());
    return ok;
}

std::string TFscNFSeXProvider::TextoDoGerador(const nfse_model::TNFSeWClass& gerador) {
    const std::string texto = gerador.TextoGerado();
    return platform::FscStr(texto.empty() ? gerador.Documento().SalvarEmTexto() : texto);
}

std::unique_ptr<nfse_model::TNFSeWClass> TFscNFSeXProvider::GerarDocumento(nfse_model::TNFSe& nota, bool& ok) {
    auto& cfg = componente_.Configuracoes();
    // The dates the writer puts an offset on follow the component's time zone; a wrong
    // manual zone stops here, before anything is written.
    AplicarFusoHorario();
    auto gerador = CriarGeradorXml(nota);
    gerador->NFSe = &nota;
    gerador->Ambiente = componente_.AmbienteCodigo() == 1 ? nfse_model::TFscTipoAmbiente::taProducao
                                                          : nfse_model::TFscTipoAmbiente::taHomologacao;
    gerador->CodMunEmit = cfg.Geral().CodigoMunicipio();
    gerador->CNPJPrefeitura = cfg.Geral().CNPJPrefeitura;
    const auto& emitente = cfg.Geral().Emitente;
    gerador->CNPJEmitente = emitente.CNPJ;
    gerador->Usuario = emitente.WSUser;
    gerador->Senha = emitente.WSSenha;
    gerador->ChaveAcesso = emitente.WSChaveAcesso;
    gerador->ChaveAutoriz = emitente.WSChaveAutoriz;
    gerador->FraseSecreta = emitente.WSFraseSecr;
    gerador->Provedor = cfg.Geral().Provedor;
    gerador->VersaoNFSe = cfg.Geral().Versao();
    gerador->IniParams = &cfg.Geral().PIniParams();
    gerador->FormatoDiscriminacao = cfg.Geral().FormatoDiscriminacao;
    auto& opcoes = gerador->Opcoes();
    opcoes.FormatoAlerta = cfg.Geral().FormatoAlerta();
    opcoes.RetirarAcentos = cfg.Geral().RetirarAcentos;
    opcoes.RetirarEspacos = cfg.Geral().RetirarEspacos;
    opcoes.IdentarXML = cfg.Geral().IdentarXML;
    opcoes.QuebraLinha = componente_.QuebradeLinhaWebServices();
    ok = gerador->GerarXml();
    return gerador;
}

bool TFscNFSeXProvider::LerXml(std::string& xml, nfse_model::TNFSe& nota, nfse_model::TtpXML& tipo) {
    nfse_model::RecusarAcimaDoLimite(xml);
    auto leitor = CriarLeitorXml(nota);
    auto& cfg = componente_.Configuracoes();
    leitor->NFSe = &nota;
    leitor->Arquivo = xml;
    leitor->Ambiente = componente_.AmbienteCodigo() == 1 ? nfse_model::TFscTipoAmbiente::taProducao
                                                         : nfse_model::TFscTipoAmbiente::taHomologacao;
    leitor->Provedor = cfg.Geral().Provedor;
    leitor->IniParams = &cfg.Geral().PIniParams();
    const bool ok = leitor->LerXml();
    tipo = leitor->TipoXml;
    xml = leitor->Arquivo;
    if (nota.Tomador.RazaoSocial.empty()) nota.Tomador.RazaoSocial = "Tomador Não Identificado";
    return ok;
}

bool TFscNFSeXProvider::GerarIni(nfse_model::TNFSe&, std::string&) {
    throw platform::EFscDFeException("Serviço GerarIni não implementado para este provedor.");
}

bool TFscNFSeXProvider::LerIni(const std::string&, nfse_model::TNFSe&) {
    throw platform::EFscDFeException("Serviço LerIni não implementado para este provedor.");
}

// ---------------------------------------------------------------------------
// nfse_model::IFscNFSeXProvider

bool TFscNFSeXProvider::TemParametro(std::string_view nome) const { return configGeral_.Params.TemParametro(nome); }
std::string TFscNFSeXProvider::QuebradeLinha() const { return configGeral_.QuebradeLinha; }
bool TFscNFSeXProvider::TabServicosExt() const { return configGeral_.TabServicosExt; }
std::string TFscNFSeXProvider::IniTabServicos() const { return configGeral_.IniTabServicos; }
std::string TFscNFSeXProvider::xMunicipio() const { return configGeral_.xMunicipio; }
int TFscNFSeXProvider::Ambiente() const { return componente_.AmbienteCodigo() == 1 ? 0 : 1; }
std::string TFscNFSeXProvider::LinkURL(nfse_model::TFscTipoAmbiente ambiente) const {
    return ambiente == nfse_model::TFscTipoAmbiente::taProducao ? configWebServices_.Producao.LinkURL
                                                                : configWebServices_.Homologacao.LinkURL;
}

// ---------------------------------------------------------------------------
// Files

bool TFscNFSeXProvider::GravarOuAlertar(std::string& arquivo, const std::function<void()>& gravar) {
    try {
        gravar();
        return true;
    } catch (const std::exception& e) {
        if (!alertasGravacao_) throw;
        std::string caminho = arquivo;
        if (const auto* pasta = dynamic_cast<const dfe::EFscPastaNaoCriada*>(&e))
            caminho = platform::PathWithDelim(pasta->Pasta) + fs::path(arquivo).filename().string();
        AlertarArquivoNaoGravado(*alertasGravacao_, caminho, MotivoFalhaArquivo(e));
        return false;
    }
}

namespace {
// The file name of a provider file in the declared format: only the characters a file name
// needs (the name comes from note data), ".json" or ".txt" in place of ".xml" for JSON
// and text; "" when nothing is left of it.
std::string NomeNoFormato(const std::string& nome, int formato) {
    std::string seguro = NomeArquivoSeguro(nome);
    if (formato == 0 || seguro.empty()) return seguro;
    if (platform::EndsWithIgnoreCase(seguro, ".xml")) seguro = seguro.substr(0, seguro.size() - 4);
    return seguro + (formato == 1 ? ".json" : ".txt");
}
}  // namespace

std::string TFscNFSeXProvider::GravarArquivoFormato(const std::string& pasta, const std::string& nome,
                                                    const std::string& xml, int formato) {
    const std::string seguro = NomeNoFormato(nome, formato);
    if (seguro.empty()) throw EFscNFSeException("ID Inválido. Impossível Salvar XML");
    const std::string arquivo = platform::PathWithDelim(pasta) + seguro;
    if (formato == 0) {
        componente_.SalvarArquivoXML(arquivo, xml, "", true);
    } else {
        fs::create_directories(pasta);
        GravarTextoSeguro(arquivo, RemoverDeclaracaoXml(xml));
    }
    return arquivo;
}

std::string TFscNFSeXProvider::SalvarArquivoFormato(const std::function<std::string()>& pasta, const std::string& nome,
                                                    const std::string& xml, int formato) {
    std::string arquivo = NomeNoFormato(nome, formato);
    const bool gravado = GravarOuAlertar(arquivo, [&] {
        const std::string dir = pasta();
        arquivo = platform::PathWithDelim(dir) + arquivo;
        arquivo = GravarArquivoFormato(dir, nome, xml, formato);
    });
    return gravado ? arquivo : std::string();
}

void TFscNFSeXProvider::SalvarXmlRps(TNotaFiscal& nota) {
    if (!componente_.Configuracoes().Arquivos().Salvar) return;
    const int formato = configGeral_.FormatoArqRecibo;
    std::string arquivo = nota.NomeArq;
    std::string salvo;
    GravarOuAlertar(arquivo, [&] {
        if (arquivo.empty()) {
            arquivo = nota.NomeArquivoRps();
            arquivo = nota.CalcularNomeArquivoCompleto(arquivo, "");
        }
        const fs::path caminho(arquivo);
        salvo = GravarArquivoFormato(caminho.parent_path().string(), caminho.filename().string(), nota.XmlRps, formato);
    });
    // A note names the file only once it was written.
    if (salvo.empty()) return;
    nota.NomeArq = arquivo;
    if (formato != 0) {
        nota.XmlRps = RemoverDeclaracaoXml(nota.XmlRps);
        nota.NomeArq = salvo;
    }
}

void TFscNFSeXProvider::SalvarXmlNfse(TNotaFiscal& nota) {
    nota.Confirmada = true;
    auto& cfg = componente_.Configuracoes();
    if (!cfg.Arquivos().Salvar) return;
    const auto& emitente = cfg.Geral().Emitente;
    const platform::TDateTime data = cfg.Arquivos().EmissaoPathNFSe ? nota.NFSe.DataEmissao : platform::Now();
    std::string conteudo = nota.GetXmlNfse();
    if (conteudo.empty()) conteudo = nota.XmlEspelho;
    if (conteudo.empty()) conteudo = nota.XmlRps;
    nota.NomeArq = SalvarArquivoFormato(
        [&] { return cfg.Arquivos().GetPathNFSe(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, data); },
        componente_.GerarIdNota(&nota.NFSe) + "-nfse.xml", conteudo, configGeral_.FormatoArqNota);
}

void TFscNFSeXProvider::SalvarXmlNfseComNome(const std::string& nome, const std::string& xml) {
    auto& cfg = componente_.Configuracoes();
    if (!cfg.Arquivos().Salvar) return;
    const auto& emitente = cfg.Geral().Emitente;
    SalvarArquivoFormato(
        [&] {
            return cfg.Arquivos().GetPathNFSe(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, platform::Now());
        },
        nome + "-nfse.xml", RemoverDeclaracaoXml(xml), configGeral_.FormatoArqNota);
}

void TFscNFSeXProvider::SalvarPDFNfse(const std::string& nome, const std::string& bytes) {
    auto& cfg = componente_.Configuracoes();
    const auto& emitente = cfg.Geral().Emitente;
    const std::string seguro = NomeArquivoSeguro(nome);
    if (seguro.empty()) throw EFscNFSeException("ID Inválido. Impossível Salvar XML");
    std::string arquivo = seguro + "-nfse.pdf";
    GravarOuAlertar(arquivo, [&] {
        const std::string pasta = platform::PathWithDelim(
            cfg.Arquivos().GetPathNFSe(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, platform::Now()));
        arquivo = pasta + arquivo;
        fs::create_directories(pasta);
        GravarTextoSeguro(arquivo, bytes);
    });
}

std::string TFscNFSeXProvider::SalvarXmlEvento(const std::string& nome, const std::string& xml,
                                               platform::TDateTime data) {
    auto& cfg = componente_.Configuracoes();
    if (!cfg.Arquivos().Salvar) return {};
    const auto& emitente = cfg.Geral().Emitente;
    return SalvarArquivoFormato(
        [&] { return cfg.Arquivos().GetPathEvento(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, data); },
        nome + ".xml", xml, configGeral_.FormatoArqEvento);
}

std::string TFscNFSeXProvider::SalvarXmlCancelamento(const std::string& nome, const std::string& xml) {
    auto& cfg = componente_.Configuracoes();
    if (!cfg.Arquivos().Salvar) return {};
    const auto& emitente = cfg.Geral().Emitente;
    return SalvarArquivoFormato(
        [&] {
            return cfg.Arquivos().GetPathCan(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, platform::Now());
        },
        nome + ".xml", xml, configGeral_.FormatoArqEvento);
}

TNotaFiscal& TFscNFSeXProvider::CarregarXmlNota(TNotaFiscal* nota, const std::string& xml) {
    if (nota) {
        nota->SetXmlNfse(xml);
        return *nota;
    }
    auto& lista = componente_.NotasFiscais();
    if (!lista.CarregarDeTexto(xml, false)) throw EFscNFSeException("Não foi possível ler o XML da NFS-e.");
    TNotaFiscal& ultima = lista.Items(lista.Count() - 1);
    if (!ultima.XmlRps.empty() && ultima.XmlNfse.empty()) ultima.SetXmlNfse(ultima.XmlRps);
    return ultima;
}

// ---------------------------------------------------------------------------
// The operation skeleton

namespace {
void LimparListas(TNFSeWebserviceResponse& r) {
    for (int i = r.Erros.Count() - 1; i >= 0; --i) r.Erros.Delete(i);
    for (int i = r.Alertas.Count() - 1; i >= 0; --i) r.Alertas.Delete(i);
    for (int i = r.Resumos.Count() - 1; i >= 0; --i) r.Resumos.Delete(i);
}

// The service that carries the notes in each way of sending.
TMetodo MetodoDoEnvio(TmodoEnvio modo) {
    switch (modo) {
        case TmodoEnvio::meLoteAssincrono:
            return TMetodo::tmRecepcionar;
        case TmodoEnvio::meLoteSincrono:
            return TMetodo::tmRecepcionarSincrono;
        case TmodoEnvio::meTeste:
            return TMetodo::tmTeste;
        default:
            return TMetodo::tmGerar;
    }
}
}  // namespace

void TFscNFSeXProvider::ExecutarOperacao(TNFSeWebserviceResponse& r, const TEtapas& etapas) {
    r.Sucesso = false;
    LimparListas(r);
    r.EstadoEnvio = TEstadoEnvio::eeNaoEnviado;
    r.HttpStatus = 0;
    r.RespostaDefinitiva = false;
    componente_.DefinirStatus(etapas.status);
    // The files this operation cannot write become alerts of its response.
    struct TAlertasGravacao {
        TNFSeEventoCollection*& atual;
        TNFSeEventoCollection* antes;
        ~TAlertasGravacao() { atual = antes; }
    } guarda{alertasGravacao_, alertasGravacao_};
    alertasGravacao_ = &r.Alertas;

    if (etapas.preparar) etapas.preparar();
    if (r.Erros.Count() > 0) {
        componente_.DefinirStatus(0);
        return;
    }
    if (etapas.assinar) etapas.assinar();
    if (r.Erros.Count() > 0) {
        componente_.DefinirStatus(0);
        return;
    }
    const TMetodo metodo = etapas.metodoApos ? etapas.metodoApos() : etapas.metodo;
    ValidarSchema(r, metodo);
    if (r.Erros.Count() > 0) {
        componente_.DefinirStatus(0);
        return;
    }
    if (etapas.guardar) {
        try {
            etapas.guardar(r.ArquivoEnvio);
        } catch (const std::exception& e) {
            r.Erros.Adicionar(Cod803, std::string(Desc803) + e.what());
            componente_.DefinirStatus(0);
            return;
        }
    }
    if (etapas.ajustar) r.ArquivoEnvio = AjustarMensagemEnvio(r.ArquivoEnvio, metodo);

    std::unique_ptr<TFscNFSeXWebservice> cliente;
    auto copiar = [&] {
        r.XmlEnvio = cliente->Envio;
        r.XmlRetorno = cliente->Retorno;
        r.HttpStatus = cliente->HttpStatus;
        if (etapas.copiasCompletas) {
            r.URL = cliente->URL;
            r.MetodoHttp = cliente->MetodoHttp;
            r.CabecalhosHttp = cliente->CabecalhosHttp;
        }
    };
    try {
        componente_.DefinirStatus(etapas.statusEnvio);
        cliente = CriarClienteWebservice(metodo);
        cliente->AoFalharGravacao = [&r](const std::string& arquivo, const std::string& motivo) {
            AlertarArquivoNaoGravado(r.Alertas, arquivo, motivo);
        };
        cliente->Prefixo = etapas.prefixo ? etapas.prefixo() : std::string();
        if (etapas.antesDoEnvio) etapas.antesDoEnvio(*cliente);
        const std::string resposta = etapas.servico(*cliente, configMsgDados_.DadosCabecalho, r.ArquivoEnvio);
        r.ArquivoRetorno = resposta;
        if (etapas.copiarHtml) r.HtmlRetorno = cliente->HtmlRetorno;
        r.Sucesso = true;
        // A failure that the transmit-error handler marked as handled ends without a reply.
        r.EstadoEnvio = cliente->HttpStatus != 0 || !cliente->Retorno.empty() ? TEstadoEnvio::eeRespondido
                                                                              : TEstadoEnvio::eeEnviado;
        copiar();
    } catch (const std::exception& e) {
        if (cliente) {
            copiar();
            if (!cliente->TransmissaoIniciada || cliente->NaoEnviado)
                r.EstadoEnvio = TEstadoEnvio::eeNaoEnviado;
            else if (cliente->HttpStatus != 0 || !cliente->Retorno.empty())
                r.EstadoEnvio = TEstadoEnvio::eeRespondido;
            else
                r.EstadoEnvio = TEstadoEnvio::eeEnviado;
        }
        r.Erros.Adicionar(Cod999, std::string(Desc999) + e.what());
    }
    cliente.reset();

    if (r.Sucesso) {
        // A reply arrived: it is always read and classified; a failure while reading it
        // is an error of the response, not of the caller.
        componente_.DefinirStatus(10);
        try {
            if (etapas.tratar) etapas.tratar();
        } catch (const std::exception& e) {
            r.Erros.Adicionar(Cod999, std::string(Desc999) + e.what());
        }
        r.Sucesso = r.Erros.Count() == 0;
        ClassificarRetorno(r);
        componente_.DefinirStatus(0);
        // An HTTP error status is a failure even when the reply's body reports none.
        if (r.HttpStatus >= 400 && r.Erros.Count() == 0 && !r.RespostaDefinitiva)
            r.Erros.Adicionar(Cod999, std::string(Desc999) + "o WebService respondeu com o status HTTP " +
                                          std::to_string(r.HttpStatus) + ".");
        r.Sucesso = r.Erros.Count() == 0;
    } else {
        componente_.DefinirStatus(0);
    }
}

void TFscNFSeXProvider::ClassificarRetorno(TNFSeWebserviceResponse&) {}

void TFscNFSeXProvider::Emite() {
    auto& r = componente_.WebServices.Emite;
    r.Sucesso = false;
    if (r.ModoEnvio == TmodoEnvio::meAutomatico) r.ModoEnvio = configGeral_.ModoEnvio;
    r.MinRps = configGeral_.NumMinRpsEnviar;
    r.MaxRps = r.ModoEnvio == TmodoEnvio::meUnitario ? configGeral_.NumMaxRpsGerar : configGeral_.NumMaxRpsEnviar;
    const TMetodo metodo = MetodoDoEnvio(r.ModoEnvio);
    TEtapas e;
    e.status = 1;
    e.metodo = metodo;
    e.preparar = [&] { PrepararEmitir(r); };
    e.assinar = [&] { AssinarEmitir(r); };
    if (componente_.AntesDeEmitir) e.guardar = componente_.AntesDeEmitir;
    e.ajustar = true;
    e.copiarHtml = metodo == TMetodo::tmGerar;
    e.prefixo = [&] { return r.NumeroLote; };
    e.servico = [metodo](TFscNFSeXWebservice& c, const std::string& cab, const std::string& msg) {
        switch (metodo) {
            case TMetodo::tmRecepcionar:
                return c.Recepcionar(cab, msg);
            case TMetodo::tmRecepcionarSincrono:
                return c.RecepcionarSincrono(cab, msg);
            case TMetodo::tmTeste:
                return c.TesteEnvio(cab, msg);
            default:
                return c.GerarNFSe(cab, msg);
        }
    };
    e.tratar = [&] { TratarRetornoEmitir(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::GerarLote() {
    auto& r = componente_.WebServices.GerarLote;
    r.Sucesso = false;
    LimparListas(r);
    componente_.DefinirStatus(1);
    if (r.ModoEnvio == TmodoEnvio::meAutomatico) r.ModoEnvio = configGeral_.ModoEnvio;
    r.MaxRps = r.ModoEnvio == TmodoEnvio::meUnitario ? configGeral_.NumMaxRpsGerar : configGeral_.NumMaxRpsEnviar;
    const TMetodo metodo = MetodoDoEnvio(r.ModoEnvio);
    // The lot hooks take the issue response; the lot's own response carries the outcome.
    PrepararEmitir(r);
    if (r.Erros.Count() == 0) AssinarEmitir(r);
    if (r.Erros.Count() == 0) ValidarSchema(r, metodo);
    if (r.Erros.Count() > 0) {
        componente_.DefinirStatus(0);
        return;
    }
    const std::string nome = NomeArquivoSeguro(r.NumeroLote) + "-env-lot.xml";
    componente_.SalvarArquivoXML(nome, r.ArquivoEnvio, "", true);
    r.NomeArqNFSe = platform::PathWithDelim(componente_.Configuracoes().Arquivos().PathSalvar()) + nome;
    componente_.DefinirStatus(0);
    r.Sucesso = r.Erros.Count() == 0;
}

void TFscNFSeXProvider::ConsultaSituacao() {
    auto& r = componente_.WebServices.ConsultaSituacao;
    TEtapas e;
    e.status = 2;
    e.metodo = TMetodo::tmConsultarSituacao;
    e.preparar = [&] { PrepararConsultaSituacao(r); };
    e.assinar = [&] { AssinarConsultaSituacao(r); };
    e.prefixo = [&] { return r.Protocolo; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarSituacao(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultaSituacao(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultaLoteRps() {
    auto& r = componente_.WebServices.ConsultaLoteRps;
    TEtapas e;
    e.status = 3;
    e.metodo = TMetodo::tmConsultarLote;
    e.preparar = [&] { PrepararConsultaLoteRps(r); };
    e.assinar = [&] { AssinarConsultaLoteRps(r); };
    e.prefixo = [&] { return r.Protocolo; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarLote(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultaLoteRps(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultaNFSeporRps() {
    auto& r = componente_.WebServices.ConsultaNFSeporRps;
    TEtapas e;
    e.status = 3;
    e.metodo = TMetodo::tmConsultarNFSePorRps;
    e.preparar = [&] { PrepararConsultaNFSeporRps(r); };
    e.assinar = [&] { AssinarConsultaNFSeporRps(r); };
    e.prefixo = [&] { return r.ChaveDPS + r.Serie; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarNFSePorRps(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultaNFSeporRps(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultaNFSe() {
    auto& r = componente_.WebServices.ConsultaNFSe;
    if (!r.InfConsultaNFSe) r.InfConsultaNFSe = std::make_unique<TInfConsultaNFSe>();
    TEtapas e;
    e.status = 3;
    e.preparar = [&] { PrepararConsultaNFSe(r); };
    e.assinar = [&] { AssinarConsultaNFSe(r); };
    e.metodoApos = [&] { return r.Metodo; };
    e.prefixo = [&] {
        const auto& inf = *r.InfConsultaNFSe;
        if (inf.DataInicial > 0 && inf.DataFinal > 0)
            return platform::FormatDateTime("yyyymmdd", inf.DataInicial) +
                   platform::FormatDateTime("yyyymmdd", inf.DataFinal);
        return platform::Poem_Zeros(InteiroOuZero(inf.NumeroIniNFSe), 15) +
               platform::Poem_Zeros(InteiroOuZero(inf.NumeroFinNFSe), 15) + platform::Poem_Zeros(inf.Pagina, 6);
    };
    e.servico = [&](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        auto& inf = *r.InfConsultaNFSe;
        switch (r.Metodo) {
            case TMetodo::tmConsultarNFSePorFaixa:
                inf.tpConsulta = TtpConsulta::tcPorFaixa;
                return c.ConsultarNFSePorFaixa(cab, m);
            case TMetodo::tmConsultarNFSeServicoPrestado:
                inf.tpConsulta = TtpConsulta::tcServicoPrestado;
                return c.ConsultarNFSeServicoPrestado(cab, m);
            case TMetodo::tmConsultarNFSeServicoTomado:
                inf.tpConsulta = TtpConsulta::tcServicoTomado;
                return c.ConsultarNFSeServicoTomado(cab, m);
            case TMetodo::tmConsultarNFSePorChave:
                inf.tpConsulta = TtpConsulta::tcPorChave;
                return c.ConsultarNFSePorChave(cab, m);
            default:
                inf.tpConsulta = TtpConsulta::tcPorNumero;
                return c.ConsultarNFSe(cab, m);
        }
    };
    e.tratar = [&] { TratarRetornoConsultaNFSe(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultaLinkNFSe() {
    auto& r = componente_.WebServices.ConsultaLinkNFSe;
    TEtapas e;
    e.status = 3;
    e.statusEnvio = 3;
    e.preparar = [&] { PrepararConsultaLinkNFSe(r); };
    e.assinar = [&] { AssinarConsultaLinkNFSe(r); };
    e.metodoApos = [&] { return r.Metodo; };
    e.prefixo = [&] { return r.Protocolo; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarLinkNFSe(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultaLinkNFSe(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::CancelaNFSe() {
    auto& r = componente_.WebServices.CancelaNFSe;
    TEtapas e;
    e.status = 4;
    e.metodo = TMetodo::tmCancelarNFSe;
    e.preparar = [&] { PrepararCancelaNFSe(r); };
    e.assinar = [&] { AssinarCancelaNFSe(r); };
    e.prefixo = [&] {
        const auto& inf = *r.InfCancelamento;
        return inf.NumeroNFSe.empty() ? inf.ChaveNFSe : inf.NumeroNFSe;
    };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) { return c.Cancelar(cab, m); };
    e.tratar = [&] { TratarRetornoCancelaNFSe(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::SubstituiNFSe() {
    auto& r = componente_.WebServices.SubstituiNFSe;
    {
        // The cancellation part, built on a response of its own.
        TNFSeCancelaNFSeResponse canc;
        const auto& origem = *r.InfCancelamento;
        auto& destino = *canc.InfCancelamento;
        destino.NumeroNFSe = origem.NumeroNFSe;
        destino.SerieNFSe = origem.SerieNFSe;
        destino.CodCancelamento = origem.CodCancelamento;
        destino.MotCancelamento = origem.MotCancelamento;
        destino.NumeroLote = origem.NumeroLote;
        destino.NumeroNFSeSubst = origem.NumeroNFSeSubst;
        destino.CodVerificacao = origem.CodVerificacao;
        destino.CodMunicipio = origem.CodMunicipio;
        PrepararCancelaNFSe(canc);
        if (canc.Erros.Count() == 0) AssinarCancelaNFSe(canc);
        if (canc.Erros.Count() > 0) {
            r.Sucesso = false;
            for (int i = r.Erros.Count() - 1; i >= 0; --i) r.Erros.Delete(i);
            for (const auto& erro : canc.Erros) r.Erros.Adicionar(erro->Codigo, erro->Descricao);
            componente_.DefinirStatus(0);
            return;
        }
        r.PedCanc = nfse_model::SepararConteudoTag(canc.ArquivoEnvio, "CancelarNfseEnvio", false, true);
    }
    TEtapas e;
    e.status = 5;
    e.metodo = TMetodo::tmSubstituirNFSe;
    e.preparar = [&] { PrepararSubstituiNFSe(r); };
    e.assinar = [&] { AssinarSubstituiNFSe(r); };
    e.prefixo = [&] { return r.InfCancelamento->NumeroNFSe; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.SubstituirNFSe(cab, m);
    };
    e.tratar = [&] { TratarRetornoSubstituiNFSe(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::GerarToken() {
    auto& r = componente_.WebServices.GerarToken;
    TEtapas e;
    e.status = 12;
    e.metodo = TMetodo::tmGerarToken;
    e.preparar = [&] { PrepararGerarToken(r); };
    e.assinar = [&] { AssinarGerarToken(r); };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.GerarToken(cab, m);
    };
    e.tratar = [&] { TratarRetornoGerarToken(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::EnviarEvento() {
    auto& r = componente_.WebServices.EnviarEvento;
    TEtapas e;
    e.status = 12;
    e.metodo = TMetodo::tmEnviarEvento;
    e.preparar = [&] { PrepararEnviarEvento(r); };
    e.assinar = [&] { AssinarEnviarEvento(r); };
    e.ajustar = true;
    e.prefixo = [&] { return r.InfEvento->pedRegEvento.Id; };
    e.antesDoEnvio = [&](TFscNFSeXWebservice& c) {
        auto& cfg = componente_.Configuracoes();
        const auto& emitente = cfg.Geral().Emitente;
        try {
            c.Path = cfg.Arquivos().GetPathEvento(emitente.CNPJ, emitente.DadosEmitente.InscricaoEstadual, 0);
        } catch (const dfe::EFscPastaNaoCriada& falha) {
            // The event is sent all the same; its files become alerts where they fail.
            c.Path = falha.Pasta;
        }
    };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.EnviarEvento(cab, m);
    };
    e.tratar = [&] { TratarRetornoEnviarEvento(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultarEvento() {
    auto& r = componente_.WebServices.ConsultarEvento;
    TEtapas e;
    e.status = 13;
    e.metodo = TMetodo::tmConsultarEvento;
    e.preparar = [&] { PrepararConsultarEvento(r); };
    e.assinar = [&] { AssinarConsultarEvento(r); };
    e.prefixo = [&] { return r.ChaveNFSe; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarEvento(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultarEvento(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultarDFe() {
    auto& r = componente_.WebServices.ConsultarDFe;
    TEtapas e;
    e.status = 14;
    e.metodo = TMetodo::tmConsultarDFe;
    e.preparar = [&] { PrepararConsultarDFe(r); };
    e.assinar = [&] { AssinarConsultarDFe(r); };
    e.prefixo = [&] { return r.ChaveNFSe; };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarDFe(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultarDFe(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultarParam() {
    auto& r = componente_.WebServices.ConsultarParam;
    TEtapas e;
    e.status = 15;
    e.metodo = TMetodo::tmConsultarParam;
    e.preparar = [&] { PrepararConsultarParam(r); };
    e.assinar = [&] { AssinarConsultarParam(r); };
    e.prefixo = [&] {
        return std::to_string(r.CodigoMunicipio) + "-" + nfse_model::TParamMunicParaCodigo(r.tpParamMunic);
    };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarParam(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultarParam(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ConsultarSeqRps() {
    auto& r = componente_.WebServices.ConsultarSeqRps;
    TEtapas e;
    e.status = 16;
    e.metodo = TMetodo::tmConsultarSeqRps;
    e.preparar = [&] { PrepararConsultarSeqRps(r); };
    e.assinar = [&] { AssinarConsultarSeqRps(r); };
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ConsultarSeqRps(cab, m);
    };
    e.tratar = [&] { TratarRetornoConsultarSeqRps(r); };
    ExecutarOperacao(r, e);
}

void TFscNFSeXProvider::ObterDANFSE() {
    auto& r = componente_.WebServices.ObterDANFSE;
    TEtapas e;
    e.status = 18;
    e.metodo = TMetodo::tmObterDANFSE;
    e.preparar = [&] { PrepararObterDANFSE(r); };
    e.assinar = [&] { AssinarObterDANFSE(r); };
    e.copiasCompletas = false;
    e.servico = [](TFscNFSeXWebservice& c, const std::string& cab, const std::string& m) {
        return c.ObterDANFSE(cab, m);
    };
    e.tratar = [&] { TratarRetornoObterDANFSE(r); };
    ExecutarOperacao(r, e);
}

// ---------------------------------------------------------------------------
// Assinar hooks

void TFscNFSeXProvider::AssinarMensagem(TNFSeWebserviceResponse& r, bool assinar, const TDocElement& elemento,
                                        const std::string& docElemento, const std::string& infElemento) {
    if (!assinar) return;
    try {
        const std::string nomeId = configAssinar_.IncluirURI ? configGeral_.Identificador : std::string("ID");
        const std::string atributoId = GerarAtributoId(r.ArquivoEnvio, elemento.DocElemento, nomeId);
        r.ArquivoEnvio =
            componente_.SSL().Assinar(r.ArquivoEnvio, docElemento, infElemento, "", "", "", nomeId, atributoId);
    } catch (const std::exception& e) {
        r.Erros.Adicionar(Cod801, std::string(Desc801) + e.what());
    }
}

namespace {
std::string ComPrefixo(const std::string& prefixo) { return prefixo.empty() ? std::string() : prefixo + ":"; }
}  // namespace

#define FSC_ASSINAR(HOOK, RESP, FLAG, ELEM)                                                             \
    void TFscNFSeXProvider::HOOK(RESP& r) {                                                             \
        const TDocElement& e = configMsgDados_.ELEM;                                                    \
        AssinarMensagem(r, configAssinar_.FLAG, e, ComPrefixo(configMsgDados_.Prefixo) + e.DocElemento, \
                        e.InfElemento);                                                                 \
    }

FSC_ASSINAR(AssinarConsultaSituacao, TNFSeConsultaSituacaoResponse, ConsultarSituacao, ConsultarSituacao)
FSC_ASSINAR(AssinarConsultaLoteRps, TNFSeConsultaLoteRpsResponse, ConsultarLote, ConsultarLote)
FSC_ASSINAR(AssinarConsultaNFSeporRps, TNFSeConsultaNFSeporRpsResponse, ConsultarNFSeRps, ConsultarNFSeRps)
FSC_ASSINAR(AssinarConsultaLinkNFSe, TNFSeConsultaLinkNFSeResponse, ConsultarLinkNFSe, ConsultarLinkNFSe)
FSC_ASSINAR(AssinarCancelaNFSe, TNFSeCancelaNFSeResponse, CancelarNFSe, CancelarNFSe)
FSC_ASSINAR(AssinarSubstituiNFSe, TNFSeSubstituiNFSeResponse, SubstituirNFSe, SubstituirNFSe)
FSC_ASSINAR(AssinarGerarToken, TNFSeGerarTokenResponse, GerarToken, GerarToken)
FSC_ASSINAR(AssinarEnviarEvento, TNFSeEnviarEventoResponse, EnviarEvento, EnviarEvento)
FSC_ASSINAR(AssinarConsultarEvento, TNFSeConsultarEventoResponse, ConsultarEvento, ConsultarEvento)
FSC_ASSINAR(AssinarConsultarDFe, TNFSeConsultarDFeResponse, ConsultarDFe, ConsultarDFe)
FSC_ASSINAR(AssinarConsultarParam, TNFSeConsultarParamResponse, ConsultarParam, ConsultarParam)
FSC_ASSINAR(AssinarConsultarSeqRps, TNFSeConsultarSeqRpsResponse, ConsultarParam, ConsultarSeqRps)
FSC_ASSINAR(AssinarObterDANFSE, TNFSeObterDANFSEResponse, ObterDANFSE, ObterDANFSE)

#undef FSC_ASSINAR

void TFscNFSeXProvider::AssinarConsultaNFSe(TNFSeConsultaNFSeResponse& r) {
    const auto tipo = r.InfConsultaNFSe ? r.InfConsultaNFSe->tpConsulta : TtpConsulta::tcPorNumero;
    bool flag = configAssinar_.ConsultarNFSe;
    const TDocElement* e = &configMsgDados_.ConsultarNFSe;
    switch (tipo) {
        case TtpConsulta::tcPorFaixa:
        case TtpConsulta::tcPorPeriodo:
            flag = configAssinar_.ConsultarNFSePorFaixa;
            e = &configMsgDados_.ConsultarNFSePorFaixa;
            break;
        case TtpConsulta::tcServicoPrestado:
            flag = configAssinar_.ConsultarNFSeServicoPrestado;
            e = &configMsgDados_.ConsultarNFSeServicoPrestado;
            break;
        case TtpConsulta::tcServicoTomado:
            flag = configAssinar_.ConsultarNFSeServicoTomado;
            e = &configMsgDados_.ConsultarNFSeServicoTomado;
            break;
        default:
            break;
    }
    AssinarMensagem(r, flag, *e, ComPrefixo(configMsgDados_.Prefixo) + e->DocElemento, e->InfElemento);
}

void TFscNFSeXProvider::AssinarEmitir(TNFSeEmiteResponse& r) {
    const auto& s = configGeral_.ServicosDisponibilizados;
    const std::string p = ComPrefixo(configMsgDados_.Prefixo);
    switch (r.ModoEnvio) {
        case TmodoEnvio::meTeste:
            if (!s[20]) return;
            AssinarMensagem(r, configAssinar_.LoteRps, configMsgDados_.LoteRps, p + configMsgDados_.LoteRps.DocElemento,
                            configMsgDados_.LoteRps.InfElemento);
            return;
        case TmodoEnvio::meLoteAssincrono:
            if (!s[0]) return;
            AssinarMensagem(r, configAssinar_.LoteRps, configMsgDados_.LoteRps, p + configMsgDados_.LoteRps.DocElemento,
                            configMsgDados_.LoteRps.InfElemento);
            return;
        case TmodoEnvio::meLoteSincrono:
            if (!s[1]) return;
            AssinarMensagem(r, configAssinar_.LoteRps, configMsgDados_.LoteRpsSincrono,
                            p + configMsgDados_.LoteRpsSincrono.DocElemento,
                            p + configMsgDados_.LoteRpsSincrono.InfElemento);
            return;
        case TmodoEnvio::meUnitario:
            if (!s[2]) return;
            [[fallthrough]];
        default:
            AssinarMensagem(r, configAssinar_.LoteGerarNFSe, configMsgDados_.GerarNFSe,
                            p + configMsgDados_.GerarNFSe.DocElemento,
                            ComPrefixo(configMsgDados_.PrefixoTS) + configMsgDados_.GerarNFSe.InfElemento);
            return;
    }
}

// ---------------------------------------------------------------------------
// Enumeration conversions. Each code list pairs values with the codes of the layouts;
// the lookups are the shared code-list routines (an unknown code gives the first listed
// value with ok false, a value without code gives "").

namespace {
template <class E, std::size_t N>
struct TCodigos {
    std::array<E, N> valores;
    std::array<std::string_view, N> codigos;

    std::string ParaStr(E v) const { return nfse_model::EnumeradoParaStr(v, codigos, valores); }
    E DeStr(bool& ok, std::string_view codigo) const {
        return nfse_model::StrParaEnumerado(ok, codigo, codigos, valores);
    }
};

// The text at the value's ordinal; "" outside the list.
template <class E, std::size_t N>
std::string TextoNaPosicao(E v, const std::array<std::string_view, N>& textos) {
    const auto i = static_cast<std::size_t>(v);
    return i < N ? std::string(textos[i]) : std::string();
}

using namespace nfse_model;

constexpr std::array<std::string_view, 4> kSituacaoLoteCodigos{"1", "2", "3", "4"};
constexpr std::array<std::string_view, 4> kSituacaoLoteDescricoes{
    "Lote Não Recebido", "Lote Não Processado", "Lote Processado com Erro", "Lote Processado com Sucesso"};

constexpr TCodigos<TnfseSimNao, 2> kSimNao{{TnfseSimNao::snSim, TnfseSimNao::snNao}, {"1", "2"}};
constexpr std::array<std::string_view, 2> kSimNaoDescricoes{"Sim", "Não"};

constexpr TCodigos<TnfseSimNaoOpc, 3> kSimNaoOpc{
    {TnfseSimNaoOpc::snoSim, TnfseSimNaoOpc::snoNao, TnfseSimNaoOpc::snoNenhum}, {"1", "2", ""}};

using R = TnfseRegimeEspecialTributacao;
constexpr TCodigos<R, 15> kRegime{
    {R::retNenhum, R::retMicroempresaMunicipal, R::retEstimativa, R::retSociedadeProfissionais, R::retCooperativa,
     R::retMicroempresarioIndividual, R::retMicroempresarioEmpresaPP, R::retLucroReal, R::retLucroPresumido,
     R::retSimplesNacional, R::retImune, R::retEmpresaIndividualRELI, R::retEmpresaPP, R::retMicroEmpresario,
     R::retOutros},
    {"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "13", "14"}};
constexpr std::array<std::string_view, 15> kRegimeDescricoes{"",
                                                             "1 - Microempresa municipal",
                                                             "2 - Estimativa",
                                                             "3 - Sociedade de profissionais",
                                                             "4 - Cooperativa",
                                                             "5 - Microempresário Individual (MEI)",
                                                             "6 - Microempresário e Empresa de Pequeno Porte (ME EPP)",
                                                             "7 - Lucro Real",
                                                             "8 - Lucro Presumido",
                                                             "9 - Simples Nacional",
                                                             "10 - Imune",
                                                             "11 - Empresa Individual de Resp. Limitada (EIRELI)",
                                                             "12 - Empresa de Pequeno Porte (EPP)",
                                                             "13 - Microempresário",
                                                             "14 - Outros/Sem Vinculo"};

using IR = TnfseISSRetido;
constexpr TCodigos<IR, 4> kISSRetido{{IR::irSim, IR::irNao, IR::irSubstituicao, IR::irNenhum}, {"1", "2", "3", ""}};
constexpr std::array<std::string_view, 4> kISSRetidoDescricoes{"1 - Sim", "2 - Nao", "3 - Substituicao", ""};

using RR = TnfseResponsavelRetencao;
constexpr TCodigos<RR, 3> kResponsavel{{RR::rtTomador, RR::rtIntermediario, RR::rtNenhum}, {"1", "2", ""}};

// The operation-nature texts of the municipal layouts that have one.
constexpr std::array<std::pair<TnfseNaturezaOperacao, std::string_view>, 7> kNaturezaDescricoes{{
    {TnfseNaturezaOperacao::no1, "1 - Tributação no município"},
    {TnfseNaturezaOperacao::no2, "2 - Tributação fora do município"},
    {TnfseNaturezaOperacao::no3, "3 - Isenção"},
    {TnfseNaturezaOperacao::no4, "4 - Imune"},
    {TnfseNaturezaOperacao::no5, "5 - Exigibilidade suspensa por decisão judicial"},
    {TnfseNaturezaOperacao::no6, "6 - Exigibilidade suspensa por procedimento administrativo"},
    {TnfseNaturezaOperacao::no921, "921 - ISS a ser recolhido pelo prestador do serviço"},
}};

using TP = TTipoPessoa;
constexpr TCodigos<TP, 5> kTipoPessoa{
    {TP::tpPFNaoIdentificada, TP::tpPF, TP::tpPJdoMunicipio, TP::tpPJforaMunicipio, TP::tpPJforaPais},
    {"1", "2", "3", "4", "5"}};

using X = TnfseExigibilidadeISS;
constexpr TCodigos<X, 8> kExigibilidade{
    {X::exiExigivel, X::exiNaoIncidencia, X::exiIsencao, X::exiExportacao, X::exiImunidade,
     X::exiSuspensaDecisaoJudicial, X::exiSuspensaProcessoAdministrativo, X::exiISSFixo},
    {"1", "2", "3", "4", "5", "6", "7", "8"}};
constexpr std::array<std::string_view, 8> kExigibilidadeDescricoes{"1 - Exigível",
                                                                   "2 - Não Incidência",
                                                                   "3 - Isenção",
                                                                   "4 - Exportação",
                                                                   "5 - Imunidade",
                                                                   "6 - Suspensa Decisao Judicial",
                                                                   "7 - Suspensa Processo Administrativo",
                                                                   "8 - ISS Fixo"};

using TR = TnfseTipoRPSOpc;
constexpr TCodigos<TR, 4> kTipoRPS{{TR::troRPS, TR::troNFConjugada, TR::troCupom, TR::troNenhum}, {"1", "2", "3", "0"}};

using ST = TSituacaoTrib;
constexpr TCodigos<ST, 5> kSituacaoTrib{
    {ST::tsTributadaNoPrestador, ST::tsTibutadaNoTomador, ST::tsIsenta, ST::tsImune, ST::tsNaoTributada},
    {"tp", "tt", "is", "im", "nt"}};

using TS = TnfseTributacaoServico;
constexpr TCodigos<TS, 9> kTributacao{
    {TS::tsIsenta, TS::tsNaoIncidencia, TS::tsImune, TS::tsExigibilidadeSuspensa, TS::tsNaoTributavel, TS::tsTributavel,
     TS::tsTributavelFixo, TS::tsTributavelSN, TS::tsMEI},
    {"C", "E", "F", "K", "N", "T", "G", "H", "M"}};
constexpr std::array<std::string_view, 9> kTributacaoDescricoes{"C - Isenta de ISS",
                                                                "E - Não Incidência no Município",
                                                                "F - Imune",
                                                                "K - Exigibilidade Susp.Dec.J/Proc.A",
                                                                "N - Não Tributável",
                                                                "T - Tributável",
                                                                "G - Tributável Fixo",
                                                                "H - Tributável S.N.",
                                                                "M - Micro Empreendedor Individual(MEI)"};

using CP = TnfseCondicaoPagamento;
constexpr TCodigos<CP, 7> kCondicao{{CP::cpAVista, CP::cpNaApresentacao, CP::cpCheque, CP::cpCartaoDebito,
                                     CP::cpDeposito, CP::cpCartaoCredito, CP::cpOutros},
                                    {"1", "2", "3", "4", "5", "6", "7"}};

using DP = TDeducaoPor;
constexpr TCodigos<DP, 3> kDeducaoPor{{DP::dpPercentual, DP::dpValor, DP::dpNenhum}, {"Percentual", "Valor", ""}};

using TT = TTipoTributacaoRPS;
constexpr TCodigos<TT, 9> kTipoTributacao{
    {TT::ttTribnoMun, TT::ttTribforaMun, TT::ttTribnoMunIsento, TT::ttTribforaMunIsento, TT::ttTribnoMunImune,
     TT::ttTribforaMunImune, TT::ttTribnoMunSuspensa, TT::ttTribforaMunSuspensa, TT::ttExpServicos},
    {"T", "F", "A", "B", "M", "N", "X", "V", "P"}};

using RC = TnfseTipoRecolhimento;
constexpr TCodigos<RC, 5> kRecolhimento{
    {RC::trcNormal, RC::trcRetido, RC::trcSimplesNacional, RC::trcIsento, RC::trcFixo}, {"1", "2", "3", "4", "5"}};

constexpr TCodigos<TStatusRPS, 2> kStatusRPS{{TStatusRPS::srNormal, TStatusRPS::srCancelado}, {"1", "2"}};

using D = TtpDedRed;
constexpr TCodigos<D, 10> kTipoDeducao{
    {D::drAlimentacao, D::drMateriais, D::drProducaoExt, D::drReembolso, D::drRepasseConsorciado,
     D::drRepassePlanoSaude, D::drServicos, D::drSubEmpreitada, D::drProfissionalParceiro, D::drOutrasDeducoes},
    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "99"}};
}  // namespace

std::string TFscNFSeXProvider::SituacaoLoteRpsToStr(int situacao) {
    return situacao >= 1 && situacao <= 4 ? std::string(kSituacaoLoteCodigos[situacao - 1]) : std::string();
}
int TFscNFSeXProvider::StrToSituacaoLoteRps(bool& ok, std::string_view codigo) {
    return nfse_model::StrParaEnumerado(ok, codigo, kSituacaoLoteCodigos, std::array<int, 4>{1, 2, 3, 4});
}
std::string TFscNFSeXProvider::SituacaoLoteRpsToDescricao(int situacao) {
    return situacao >= 1 && situacao <= 4 ? std::string(kSituacaoLoteDescricoes[situacao - 1]) : std::string();
}

std::string TFscNFSeXProvider::SimNaoToStr(TnfseSimNao v) { return kSimNao.ParaStr(v); }
TnfseSimNao TFscNFSeXProvider::StrToSimNao(bool& ok, std::string_view codigo) {
    if (codigo.empty()) {
        ok = true;
        return TnfseSimNao::snNao;
    }
    return kSimNao.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::SimNaoDescricao(TnfseSimNao v) { return TextoNaPosicao(v, kSimNaoDescricoes); }

std::string TFscNFSeXProvider::SimNaoOpcToStr(TnfseSimNaoOpc v) { return kSimNaoOpc.ParaStr(v); }
TnfseSimNaoOpc TFscNFSeXProvider::StrToSimNaoOpc(bool& ok, std::string_view codigo) {
    return kSimNaoOpc.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::RegimeEspecialTributacaoToStr(TnfseRegimeEspecialTributacao v) {
    return kRegime.ParaStr(v);
}
TnfseRegimeEspecialTributacao TFscNFSeXProvider::StrToRegimeEspecialTributacao(bool& ok, std::string_view codigo) {
    return kRegime.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::RegimeEspecialTributacaoDescricao(TnfseRegimeEspecialTributacao v) {
    return TextoNaPosicao(v, kRegimeDescricoes);
}

std::string TFscNFSeXProvider::ISSRetidoToStr(TnfseISSRetido v) { return kISSRetido.ParaStr(v); }
TnfseISSRetido TFscNFSeXProvider::StrToISSRetido(bool& ok, std::string_view codigo) {
    return kISSRetido.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::ISSRetidoDescricao(TnfseISSRetido v) { return TextoNaPosicao(v, kISSRetidoDescricoes); }

std::string TFscNFSeXProvider::ResponsavelRetencaoToStr(TnfseResponsavelRetencao v) {
    if (std::find(kResponsavel.valores.begin(), kResponsavel.valores.end(), v) == kResponsavel.valores.end()) {
        const std::string nome = v == TnfseResponsavelRetencao::rtPrestador ? std::string("rtPrestador")
                                                                            : std::to_string(static_cast<int>(v));
        throw platform::EFscException("Valor inválido para TnfseResponsavelRetencao: " + nome);
    }
    return kResponsavel.ParaStr(v);
}
TnfseResponsavelRetencao TFscNFSeXProvider::StrToResponsavelRetencao(bool& ok, std::string_view codigo) {
    return kResponsavel.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::ResponsavelRetencaoDescricao(TnfseResponsavelRetencao v) {
    switch (v) {
        case TnfseResponsavelRetencao::rtTomador:
            return "1 - Tomador";
        case TnfseResponsavelRetencao::rtIntermediario:
            return "2 - Intermediário";
        default:
            return "";
    }
}

std::string TFscNFSeXProvider::NaturezaOperacaoDescricao(TnfseNaturezaOperacao v) {
    for (const auto& [valor, texto] : kNaturezaDescricoes)
        if (valor == v) return std::string(texto);
    return "";
}

std::string TFscNFSeXProvider::TipoPessoaToStr(TTipoPessoa v) { return kTipoPessoa.ParaStr(v); }
TTipoPessoa TFscNFSeXProvider::StrToTipoPessoa(bool& ok, std::string_view codigo) {
    return kTipoPessoa.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::ExigibilidadeISSToStr(TnfseExigibilidadeISS v) { return kExigibilidade.ParaStr(v); }
TnfseExigibilidadeISS TFscNFSeXProvider::StrToExigibilidadeISS(bool& ok, std::string_view codigo) {
    return kExigibilidade.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::ExigibilidadeISSDescricao(TnfseExigibilidadeISS v) {
    return TextoNaPosicao(v, kExigibilidadeDescricoes);
}

std::string TFscNFSeXProvider::TipoRPSToStr(TnfseTipoRPSOpc v) { return kTipoRPS.ParaStr(v); }
TnfseTipoRPSOpc TFscNFSeXProvider::StrToTipoRPS(bool& ok, std::string_view codigo) {
    return kTipoRPS.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::SituacaoTribToStr(TSituacaoTrib v) { return kSituacaoTrib.ParaStr(v); }
TSituacaoTrib TFscNFSeXProvider::StrToSituacaoTrib(bool& ok, std::string_view codigo) {
    return kSituacaoTrib.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::TributacaoServicoToStr(TnfseTributacaoServico v) { return kTributacao.ParaStr(v); }
TnfseTributacaoServico TFscNFSeXProvider::StrToTributacaoServico(bool& ok, std::string_view codigo) {
    return kTributacao.DeStr(ok, codigo);
}
std::string TFscNFSeXProvider::TributacaoServicoDescricao(TnfseTributacaoServico v) {
    return TextoNaPosicao(v, kTributacaoDescricoes);
}

std::string TFscNFSeXProvider::CondicaoPagamentoToStr(TnfseCondicaoPagamento v) { return kCondicao.ParaStr(v); }
TnfseCondicaoPagamento TFscNFSeXProvider::StrToCondicaoPagamento(bool& ok, std::string_view codigo) {
    return kCondicao.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::DeducaoPorToStr(TDeducaoPor v) { return kDeducaoPor.ParaStr(v); }
TDeducaoPor TFscNFSeXProvider::StrToDeducaoPor(bool& ok, std::string_view codigo) {
    return kDeducaoPor.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::TipoTributacaoRPSToStr(TTipoTributacaoRPS v) { return kTipoTributacao.ParaStr(v); }
TTipoTributacaoRPS TFscNFSeXProvider::StrToTipoTributacaoRPS(bool& ok, std::string_view codigo) {
    return kTipoTributacao.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::TipoRecolhimentoToStr(TnfseTipoRecolhimento v) { return kRecolhimento.ParaStr(v); }
TnfseTipoRecolhimento TFscNFSeXProvider::StrToTipoRecolhimento(bool& ok, std::string_view codigo) {
    return kRecolhimento.DeStr(ok, codigo);
}

std::string TFscNFSeXProvider::StatusRPSToStr(TStatusRPS v) { return kStatusRPS.ParaStr(v); }
TStatusRPS TFscNFSeXProvider::StrToStatusRPS(bool& ok, std::string_view codigo) { return kStatusRPS.DeStr(ok, codigo); }

std::string TFscNFSeXProvider::TipoDeducaoToStr(TtpDedRed v) { return kTipoDeducao.ParaStr(v); }
TtpDedRed TFscNFSeXProvider::StrToTipoDeducao(bool& ok, std::string_view codigo) {
    return kTipoDeducao.DeStr(ok, codigo);
}

}  // namespace nfse_component
