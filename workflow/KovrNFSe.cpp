#include "workflow/KovrNFSe.h"

#include "nfse_model/FscNFSeXIdDPS.h"
#include "nfse_model/FscNFSeXRegrasSefin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include <libxml/tree.h>

#include "dfe/FscDFeConfianca.h"
#include "foundation/KovrApi.h"
#include "foundation/KovrConfig.h"
#include "foundation/KovrCore.h"
#include "foundation/KovrIdDPS.h"
#include "foundation/KovrInterfaceData.h"
#include "foundation/KovrInterfaceModel.h"
#include "foundation/KovrTypes.h"
#include "foundation/KovrTools.h"
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_component/FscNFSeXParametros.h"
#include "nfse_model/FscXmlDocument.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/Format.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"
#include "workflow/KovrDANFSe.h"
#include "workflow/KovrFsc.h"
#include "workflow/KovrServicosExternos.h"

namespace workflow {

namespace fs = std::filesystem;
using namespace nfse_model;
using nfse_component::TFscNFSeX;
using nfse_component::TNFSeWebserviceResponse;
using platform::Currency;

namespace {

foundation::IConfig& Cfg() {
    if (!foundation::Config) throw platform::EFscException("As configurações não foram carregadas.");
    return *foundation::Config;
}

std::string Int(long long v) { return std::to_string(v); }

// The start of the reason of a reply whose signer is not trusted.
constexpr const char* kNaoVerificada = "não foi possível verificar a resposta: ";

// The reason without that start.
std::string SemPrefixo(const std::string& Motivo) {
    const std::string prefixo = kNaoVerificada;
    return Motivo.rfind(prefixo, 0) == 0 ? Motivo.substr(prefixo.size()) : Motivo;
}

// A fresh component, configured; freed by its owner whatever happens.
std::unique_ptr<TFscNFSeX> NovoComponente() { return std::make_unique<TFscNFSeX>(); }

// Every CR LF, lone CR and lone LF of a text replaced by the given break.
std::string TrocaQuebras(const std::string& texto, const std::string& quebra) {
    std::string r;
    r.reserve(texto.size());
    for (std::size_t i = 0; i < texto.size(); ++i) {
        if (texto[i] == '\r') {
            if (i + 1 < texto.size() && texto[i + 1] == '\n') ++i;
            r += quebra;
        } else if (texto[i] == '\n') {
            r += quebra;
        } else {
            r += texto[i];
        }
    }
    return r;
}

// The text settings of the writer, which also decide how long the description comes out.
void ConfiguraTextos(TFscNFSeX& NFSe) {
    auto& geral = NFSe.Configuracoes().Geral();
    geral.RetirarAcentos = true;
}

// The service text as the DPS carries it in xDescServ: MontaDPS's break marker, then the
// national writer's own treatment of it.
std::string DescricaoNaDPS(TFscNFSeX& NFSe, const std::string& Servico) {
    auto& cfg = NFSe.Configuracoes();
    const std::string quebra = cfg.WebServices().QuebradeLinha;
    const auto provedor = NFSe.Provider();
    const std::string marcador =
        provedor ? provedor->ConfigGeral().QuebradeLinha : std::string(national::kQuebraLinhaNacional);
    return national::TNFSeW_PadraoNacional::DescricaoServico(TrocaQuebras(Servico, quebra), quebra, marcador,
                                                             cfg.Geral().RetirarAcentos, cfg.Geral().RetirarEspacos);
}

// The service of the note's first item, which gave the note its codes; null for a note
// not stored, without items, or whose first item names no registered service.
std::shared_ptr<foundation::IServico> ServicoDaNota(const INFSe& Nota) {
    if (Nota.GetID() <= 0) return nullptr;
    foundation::TKovrTabela itens;
    foundation::CriaNFSeItemModel()->get(itens, Nota.GetID());
    if (itens.RecordCount() == 0 || itens.IndiceColuna("ID_SERVICO") < 0) return nullptr;
    const std::int32_t id = itens.Valor(0, "ID_SERVICO").AsInteger();
    if (id <= 0) return nullptr;
    auto s = foundation::CriaServicoModel()->find(id);
    return s && s->GetID() != 0 ? s : nullptr;
}

// The note's NBS code; a note that holds none takes its service's, which may have been
// filled in after the items were added.
std::string NBSDaNota(const INFSe& Nota) {
    const std::string nbs = platform::Trim(Nota.GetCNBS());
    if (!nbs.empty()) return nbs;
    if (auto s = ServicoDaNota(Nota)) return foundation::SoNumeros(s->GetCNBS(), true);
    return {};
}

std::string Cep8(int cep) { return platform::Poem_Zeros(static_cast<std::int64_t>(cep), 8); }

// A percentage of the table: '.' decimal, ',' thousands.
std::optional<Currency> PercentualIBPT(const std::string& campo) {
    std::string t;
    for (char c : platform::Trim(campo))
        if (c != ',') t += c;
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-')) return std::nullopt;
    return Currency::TryParse(t);
}

}  // namespace

// --- folders and identifiers ------------------------------------------------------------

std::string CaminhoAbsoluto(const std::string& Configurado, const std::string& Padrao) {
    return foundation::CaminhoAbsoluto(Configurado, Padrao);
}

std::string CaminhoSchemas(const std::string& Configurado) { return CaminhoAbsoluto(Configurado, "Schemas"); }

std::string PastaSchemasNFSe() { return CaminhoSchemas(Cfg().GetNFLocalSchemas()) + "NFSe/"; }

std::string CaminhoCertificadoA1() {
    std::string s = platform::Trim(Cfg().GetNFCertificadoA1());
    if (s.empty()) return {};
    for (auto& c : s)
        if (c == '\\') c = '/';
    const auto barra = s.rfind('/');
    // A bare file name lies in the data folder, like the default "./cert.pfx".
    if (barra == std::string::npos) return CaminhoAbsoluto("./") + s;
    return CaminhoAbsoluto(s.substr(0, barra + 1)) + s.substr(barra + 1);
}

std::string DocumentoEmitente() {
    std::string d = foundation::LimpaDocumento(Cfg().GetCNPJ());
    if (d.empty()) d = foundation::LimpaDocumento(Cfg().GetCPF());
    return d;
}

std::string TNFSeTools::NormalizaChave(const std::string& Chave) {
    std::string k = foundation::LimpaDocumento(Chave);
    if (k.size() == 53 && k.compare(0, 3, "NFS") == 0) k.erase(0, 3);
    return k;
}

std::string TNFSeTools::MontaIdDPS(int Serie, int Numero) {
    return foundation::MontaIdDPS(Cfg().GetCodMunic(), Cfg().GetCNPJ(), Cfg().GetCPF(), Serie, Numero);
}

void ConfiguraNFSe(TFscNFSeX& NFSe) {
    auto& c = Cfg();
    ConfiguraCertificado(NFSe, c.GetNFTipoCert(), CaminhoCertificadoA1(), c.GetNFSenhaCert(), c.GetNFSerialWindows());

    auto& cfg = NFSe.Configuracoes();
    auto& geral = cfg.Geral();
    geral.Salvar = true;
    geral.ExibirErroSchema = true;
    ConfiguraTextos(NFSe);
    geral.MontarPathSchema = true;

    geral.Emitente.CNPJ = DocumentoEmitente();
    geral.Emitente.RazSocial = c.GetRazao();
    auto& d = geral.Emitente.DadosEmitente;
    d.NomeFantasia = c.GetFantasia();
    d.Endereco = c.GetLogradouro();
    d.Numero = c.GetNumero();
    d.Complemento = c.GetComplemento();
    d.Bairro = c.GetBairro();
    d.CEP = Cep8(c.GetCEP());
    d.Municipio = c.GetMunicipio();
    d.UF = c.GetUF();
    d.CodigoMunicipio = Int(c.GetCodMunic());
    d.Telefone = c.GetTelefone();
    d.Email = c.GetEmail();

    auto& ws = cfg.WebServices();
    ws.SetUF(c.GetUF());
    ws.Ambiente = c.GetNFAmbienteProducao() ? TFscTipoAmbiente::taProducao : TFscTipoAmbiente::taHomologacao;
    ws.Visualizar = false;
    ws.Salvar = false;
    ws.SetTimeOut(ServicosExternos().TimeoutNFSeMs);

    auto& arq = cfg.Arquivos();
    arq.Salvar = true;
    arq.SetSepararPorMes(true);
    arq.SepararPorCNPJ = false;
    arq.AdicionarLiteral = true;
    arq.EmissaoPathNFSe = true;
    arq.NomeLongoNFSe = true;
    arq.SetPathSchemas(PastaSchemasNFSe());
    arq.PathNFSe = CaminhoAbsoluto(c.GetNFLocalArquivos()) + "NFSe/";
    arq.PathRPS = arq.PathNFSe;
    arq.PathCan = arq.PathNFSe;
    arq.SetPathSalvar(arq.PathNFSe + "Docs");

    geral.LayoutNFSe = TLayoutNFSe::lnfsPadraoNacionalv101;
    geral.SetCodigoMunicipio(c.GetCodMunic());
}

// --- DPS assembly --------------------------------------------------------------------

bool BuscaIBPT(const std::string& CodigoServico, Currency& Federal, Currency& Estadual, Currency& Municipal) {
    Federal = Estadual = Municipal = Currency();
    const std::string chave = foundation::SoNumeros(CodigoServico, true).substr(0, 4);
    const std::string arquivo = "data/ibpt.csv";
    std::error_code ec;
    if (chave.size() != 4 || !fs::is_regular_file(arquivo, ec)) return false;
    try {
        std::ifstream f(arquivo, std::ios::binary);
        if (!f) return false;
        const std::string texto((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
        const std::vector<std::string> linhas = platform::SplitLines(texto);
        const std::string inicio = chave + ";";
        for (std::size_t i = 1; i < linhas.size(); ++i) {
            const std::string& l = linhas[i];
            if (l.compare(0, 5, inicio) != 0) continue;
            std::vector<std::string> campos;
            std::size_t p = 0;
            for (;;) {
                const auto q = l.find(';', p);
                campos.push_back(l.substr(p, q == std::string::npos ? std::string::npos : q - p));
                if (q == std::string::npos) break;
                p = q + 1;
            }
            const std::size_t n = campos.size();
            if (n < 13 || platform::Trim(campos[2]) != "2") continue;
            // Counted from the end, so a description holding ';' keeps them in place.
            auto fed = PercentualIBPT(campos[n - 9]);
            auto est = PercentualIBPT(campos[n - 7]);
            auto mun = PercentualIBPT(campos[n - 6]);
            if (!fed || !est || !mun) return false;
            Federal = *fed;
            Estadual = *est;
            Municipal = *mun;
            return true;
        }
    } catch (const std::exception&) {
    }
    Federal = Estadual = Municipal = Currency();
    return false;
}

void MontaDPS(TFscNFSeX& NFSe, const std::shared_ptr<INFSe>& Nota, const std::shared_ptr<ICliente>& Cliente,
              const std::string& Servico) {
    auto& c = Cfg();
    auto& notas = NFSe.NotasFiscais();
    notas.Clear();
    const bool issRetido = Nota->GetISSRetido();
    auto& n = notas.New().NFSe;
    const std::string numero = Int(Nota->GetNumeroDPS());
    n.Numero = numero;
    n.NumeroLote = numero;
    n.IdentificacaoRps.Numero = numero;
    n.IdentificacaoRps.Serie = Int(Nota->GetSerieDPS());
    n.verAplic = "KovrinexNFSe";
    n.DataEmissao = Nota->GetDataEmissao();
    n.DataEmissaoRps = Nota->GetDataEmissao();
    n.Competencia = Nota->GetCompetencia();
    n.tpEmit = TtpEmit::tePrestador;

    switch (foundation::RegimeDoCodigo(c.GetRegime())) {
        case foundation::TRegime::Normal:
            n.OptanteSN = TOptanteSN::osnNaoOptante;
            break;
        case foundation::TRegime::MEI:
            n.OptanteSN = TOptanteSN::osnOptanteMEI;
            break;
        default:
            n.OptanteSN = TOptanteSN::osnOptanteMEEPP;
            break;
    }
    switch (c.GetNFSeRegimeApuracaoSN()) {
        case 2:
            n.RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisSN;
            break;
        case 3:
            n.RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalforaSN;
            break;
        default:
            n.RegimeApuracaoSN = TRegimeApuracaoSN::raFederaisMunicipalpeloSN;
            break;
    }
    using R = TnfseRegimeEspecialTributacao;
    static const R regimes[] = {R::retNenhum,
                                R::retCooperativa,
                                R::retEstimativa,
                                R::retMicroempresaMunicipal,
                                R::retNotarioRegistrador,
                                R::retISSQNAutonomos,
                                R::retSociedadeProfissionais};
    const int especial = c.GetNFSeRegimeEspecial();
    n.RegimeEspecialTributacao = especial >= 1 && especial <= 6 ? regimes[especial] : R::retNenhum;

    auto& s = n.Servico;
    s.ItemListaServico = Nota->GetCTribNac();
    s.CodigoTributacaoMunicipio = Nota->GetCTribMun();
    s.CodigoNBS = NBSDaNota(*Nota);
    s.Discriminacao = TrocaQuebras(Servico, NFSe.Configuracoes().WebServices().QuebradeLinha);
    s.CodigoMunicipio = Int(Nota->GetCodMunicPrest());
    s.CodigoPais = 1058;

    auto& v = s.Valores;
    v.ValorServicos = Nota->GetValorServico().ToDouble();
    v.DescontoIncondicionado = Nota->GetDescontoIncond().ToDouble();
    v.tribMun.tribISSQN = TtribISSQN::tiOperacaoTributavel;
    v.tribMun.tpImunidade = TtpImunidade::timNenhum;
    v.tribMun.tpRetISSQN = issRetido ? TtpRetISSQN::trRetidoPeloTomador : TtpRetISSQN::trNaoRetido;
    v.Aliquota = issRetido ? Nota->GetAliquota().ToDouble() : 0;
    v.tribMun.pAliq = v.Aliquota;
    v.tribFed.CST = TCST::cstVazio;
    v.totTrib.indTotTrib = TindTotTrib::indNao;
    v.totTrib.pTotTribSN = 0;
    if (n.OptanteSN == TOptanteSN::osnOptanteMEEPP) v.totTrib.pTotTribSN = c.GetNFSePercTribSN().ToDouble();

    Currency fed, est, mun;
    if (n.OptanteSN != TOptanteSN::osnOptanteMEI && v.totTrib.pTotTribSN == 0 &&
        BuscaIBPT(Nota->GetCTribNac(), fed, est, mun)) {
        const double base = (Nota->GetValorServico() - Nota->GetDescontoIncond()).ToDouble();
        v.totTrib.vTotTribFed = foundation::Arredonda(base * fed.ToDouble() / 100, 2);
        v.totTrib.vTotTribEst = foundation::Arredonda(base * est.ToDouble() / 100, 2);
        v.totTrib.vTotTribMun = foundation::Arredonda(base * mun.ToDouble() / 100, 2);
        if (v.totTrib.vTotTribFed + v.totTrib.vTotTribEst + v.totTrib.vTotTribMun > 0)
            s.infoCompl.xInfComp = "Tributos aproximados: fonte IBPT/" + ServicosExternos().FonteIBPT;
    }

    auto& p = n.Prestador;
    p.Identificacao.CNPJCPF = NFSe.Configuracoes().Geral().Emitente.CNPJ;
    p.RazaoSocial = c.GetRazao();
    p.Endereco.Logradouro = c.GetLogradouro();
    p.Endereco.Numero = c.GetNumero();
    p.Endereco.Complemento = c.GetComplemento();
    p.Endereco.Bairro = c.GetBairro();
    p.Endereco.CodigoMunicipio = Int(c.GetCodMunic());
    p.Endereco.xMunicipio = c.GetMunicipio();
    p.Endereco.UF = c.GetUF();
    p.Endereco.CEP = Cep8(c.GetCEP());
    p.Endereco.CodigoPais = 1058;
    p.Contato.Telefone = foundation::SoNumeros(c.GetTelefone(), true);
    p.Contato.Email = c.GetEmail();

    if (Cliente) {
        auto& t = n.Tomador;
        t.Identificacao.CNPJCPF = Cliente->GetDocumento();
        t.RazaoSocial = Cliente->GetRazao();
        if (Cliente->GetCodMunic() > 0) {
            t.Endereco.CodigoMunicipio = Int(Cliente->GetCodMunic());
            t.Endereco.xMunicipio = Cliente->GetMunicipio();
            t.Endereco.UF = Cliente->GetUF();
            t.Endereco.CEP = Cep8(Cliente->GetCEP());
            t.Endereco.Logradouro = Cliente->GetLogradouro();
            t.Endereco.Numero = Cliente->GetNumero();
            t.Endereco.Complemento = Cliente->GetComplemento();
            t.Endereco.Bairro = Cliente->GetBairro();
            t.Endereco.CodigoPais = 1058;
        }
        t.Contato.Telefone = foundation::SoNumeros(Cliente->GetTel1(), true);
        t.Contato.Email = Cliente->GetEmail();
    }
}

std::size_t TamanhoDescricaoNaDPS(const std::string& Servico) {
    auto componente = NovoComponente();
    ConfiguraTextos(*componente);
    return platform::Utf8Length(DescricaoNaDPS(*componente, Servico));
}

// --- validation ------------------------------------------------------------------------

namespace {

// The company's alphanumeric CNPJ where the official schema of the environment in use takes
// digits alone (production's, today): the refusal, naming the settings to change; "" when the
// CNPJ has no letters or the environment takes them.
std::string CNPJDaEmpresaNoAmbiente(foundation::IConfig& c) {
    const std::string cnpj = foundation::LimpaDocumento(c.GetCNPJ());
    if (cnpj.size() != 14 || !nfse_model::TemLetras(cnpj)) return {};
    const bool producao = c.GetNFAmbienteProducao();
    const std::string tipos = PastaSchemasNFSe() + "PadraoNacional/1.01/" + (producao ? "Producao" : "Homologacao") +
                              "/tiposSimples_v1.01.xsd";
    if (nfse_model::EsquemaAceitaCNPJComLetras(tipos).value_or(!producao)) return {};
    return "O CNPJ da empresa (" + foundation::FormataDocumento(cnpj) + ") é alfanumérico, e o leiaute " +
           (producao ? "de produção" : "deste ambiente") +
           " da Sefin Nacional só aceita CNPJ de 14 dígitos. Confira o CNPJ em Configurações > Emissor ou emita em "
           "homologação (produção restrita).";
}

}  // namespace

std::string TNFSeTools::Validar(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                                const std::string& Servico) {
    auto& c = Cfg();
    std::vector<std::string> l;
    using foundation::TRegime;
    const TRegime regime = foundation::RegimeDoCodigo(c.GetRegime());
    if (regime != TRegime::SimplesNacional && regime != TRegime::Normal && regime != TRegime::MEI)
        l.push_back(
            "- Esta versão emite NFS-e só para Simples Nacional, MEI e Regime Normal. Confira o Regime em "
            "Configurações.");
    if (DocumentoEmitente().empty()) l.push_back("- A empresa está sem CNPJ/CPF em Configurações.");
    if (c.GetCodMunic() < 1) l.push_back("- A empresa está sem o código do município em Configurações.");
    if (platform::Trim(c.GetUF()).empty()) l.push_back("- A empresa está sem a UF em Configurações.");
    const std::string schemas = PastaSchemasNFSe();
    std::error_code ec;
    if (!fs::is_directory(schemas + "PadraoNacional", ec))
        l.push_back("- Os schemas da NFS-e não estão instalados em " + schemas + ". Avise o suporte.");
    if (NFSe->GetCTribNac().size() != 6) {
        l.push_back("- Lance pelo menos um item: é ele que traz o código do serviço.");
    } else if (const std::string nbs = NBSDaNota(*NFSe); nbs.empty()) {
        const auto servico = ServicoDaNota(*NFSe);
        const std::string nome = servico ? "O serviço \"" + platform::Trim(servico->GetDescricao()) + "\""
                                         : "O serviço " + NFSe->GetCTribNac() + " da nota";
        l.push_back("- " + RecusaNBS(nome, nbs) +
                    " Preencha o NBS do serviço em Fiscal > Serviços da NFS-e (botão Editar) e transmita de novo.");
    }
    const Currency valor = NFSe->GetValorServico();
    const Currency desconto = NFSe->GetDescontoIncond();
    if (valor <= Currency()) l.push_back("- A nota está sem valor.");
    if (desconto < Currency() || !(desconto < valor))
        l.push_back("- O desconto não pode ser negativo nem chegar ao valor do serviço.");
    if (platform::Trim(Servico).empty()) l.push_back("- A nota está sem descrição do serviço.");
    // Counted as the DPS will carry it: each line break goes out as two characters.
    const std::size_t tamanho = TamanhoDescricaoNaDPS(Servico);
    if (tamanho > 2000)
        l.push_back("- A descrição e os itens passam de 2000 caracteres (têm " + std::to_string(tamanho) +
                    "). Encurte o texto.");
    if (static_cast<long long>(NFSe->GetCompetencia()) > static_cast<long long>(platform::Date()))
        l.push_back("- A competência não pode ser uma data futura.");
    if (NFSe->GetCodMunicPrest() < 1) l.push_back("- Informe o local da prestação do serviço (UF e município).");
    if (NFSe->GetISSRetido()) {
        if (regime == TRegime::Normal)
            l.push_back("- No Regime Normal esta versão ainda não emite nota com ISS retido.");
        else if (NFSe->GetAliquota() <= Currency())
            l.push_back(
                "- Com ISS retido a alíquota é obrigatória: é a efetiva da faixa do Simples, que o contador "
                "informa.");
        if (!Cliente) l.push_back("- Com ISS retido é preciso identificar o tomador: é ele quem retém.");
    }
    // What the Sefin's schemas refuse, said by field before anything is signed.
    const auto recusa = [&l](const std::string& t) {
        if (!t.empty()) l.push_back("- " + t);
    };
    if (NFSe->GetISSRetido()) recusa(nfse_model::RecusaAliquotaISS(NFSe->GetAliquota().ToDouble()));
    if (regime == TRegime::SimplesNacional) {
        const std::string p = nfse_model::RecusaPercentualSimples(c.GetNFSePercTribSN().ToDouble());
        if (!p.empty()) recusa(p + " Confira em Configurações > Fiscal.");
    }
    recusa(nfse_model::RecusaTelefone("Telefone da empresa", foundation::SoNumeros(c.GetTelefone(), true)));
    recusa(nfse_model::RecusaTextoSimples("E-mail da empresa", c.GetEmail()));
    recusa(CNPJDaEmpresaNoAmbiente(c));
    if (Cliente)
        for (const auto& r : RecusasDoCliente(*Cliente)) recusa(r);
    return platform::Trim(platform::JuntaLinhas(l));
}

std::string RecusaNBS(const std::string& Servico, const std::string& NBS) {
    // The national schema requires the NBS code: without it the DPS is refused after its
    // number was taken.
    if (!platform::Trim(NBS).empty()) return {};
    return Servico + " está sem o código NBS, que a NFS-e nacional exige.";
}

std::vector<std::string> RecusasDoCliente(const ICliente& Cliente) {
    std::vector<std::string> l;
    const auto recusa = [&l](std::string t) {
        if (!t.empty()) l.push_back(std::move(t));
    };
    recusa(nfse_model::RecusaTelefone("Telefone do cliente", foundation::SoNumeros(Cliente.GetTel1(), true)));
    recusa(nfse_model::RecusaTextoSimples("E-mail do cliente", Cliente.GetEmail()));
    if (Cliente.GetCodMunic() > 0) {
        recusa(nfse_model::RecusaTextoSimples("Logradouro do cliente", Cliente.GetLogradouro()));
        recusa(nfse_model::RecusaTextoSimples("Número do endereço do cliente", Cliente.GetNumero()));
        recusa(nfse_model::RecusaTextoSimples("Complemento do endereço do cliente", Cliente.GetComplemento()));
        recusa(nfse_model::RecusaTextoSimples("Bairro do cliente", Cliente.GetBairro()));
    }
    const auto doc = Cliente.GetDocumento().size();
    if (doc != 11 && doc != 14) l.push_back("O cliente está sem CNPJ/CPF. Complete o cadastro ou emita sem tomador.");
    if (Cliente.GetCodMunic() > 0 &&
        !(Cliente.GetCEP() > 0 && !platform::Trim(Cliente.GetLogradouro()).empty() &&
          !platform::Trim(Cliente.GetNumero()).empty() && !platform::Trim(Cliente.GetBairro()).empty()))
        l.push_back("O endereço do cliente está incompleto: CEP, logradouro, número e bairro são obrigatórios.");
    return l;
}

// --- responses --------------------------------------------------------------------------

std::string MensagemRetorno(const TNFSeWebserviceResponse& Resposta) {
    std::vector<std::string> l;
    for (int i = 0; i < Resposta.Erros.Count(); ++i) {
        const auto& e = Resposta.Erros.Items(i);
        std::string linha = e.Codigo + " - " + e.Descricao;
        if (!platform::Trim(e.Complemento).empty()) linha += " (" + e.Complemento + ")";
        l.push_back(linha);
    }
    for (int i = 0; i < Resposta.Alertas.Count(); ++i) {
        const auto& a = Resposta.Alertas.Items(i);
        l.push_back("Alerta: " + a.Codigo + " - " + a.Descricao);
    }
    return platform::Trim(platform::JuntaLinhas(l));
}

void LeMensagens(const TNFSeWebserviceResponse& Resposta, foundation::TRetornoNFSe& Retorno) {
    Retorno.Mensagem = MensagemRetorno(Resposta);
    Retorno.Codigos.clear();
    for (int i = 0; i < Resposta.Erros.Count(); ++i) Retorno.Codigos.push_back(Resposta.Erros.Items(i).Codigo);
}

bool ErroComunicacao(const TNFSeWebserviceResponse& Resposta) {
    return Resposta.Erros.TemCodigo("X999") || Resposta.Erros.TemCodigo("X201") || Resposta.Erros.TemCodigo("X203");
}

bool RecusaLocal(const TNFSeWebserviceResponse& Resposta) {
    return !Resposta.Sucesso && Resposta.Erros.Count() > 0 &&
           Resposta.EstadoEnvio == nfse_component::TEstadoEnvio::eeNaoEnviado && !ErroComunicacao(Resposta);
}

std::string LerTag(const std::string& Xml, const std::string& Tag) {
    const std::string abre = "<" + Tag + ">";
    const auto i = Xml.find(abre);
    if (i == std::string::npos) return {};
    const auto inicio = i + abre.size();
    const auto f = Xml.find("</" + Tag + ">", inicio);
    if (f == std::string::npos) return {};
    return Xml.substr(inicio, f - inicio);
}

// --- operations --------------------------------------------------------------------------

namespace {
foundation::TConferenciaNFSe ConfereNFSeCom(const std::string& XmlNFSe, const std::string& Chave, const INFSe& Nota,
                                            std::string& Motivo, bool ConteudoDaDPS, const std::string* DpsEnviada,
                                            TFscNFSeX* Componente);
bool CancelamentoConfere(const std::string& XmlEvento, const std::string& Chave, std::string& Motivo);
}  // namespace

std::string RespostaDeOutraNota(const std::string& Motivo) {
    // A reply whose signer is not trusted says nothing of whose it is.
    const std::string motivo = SemPrefixo(Motivo);
    const bool naoVerificada = motivo.size() != Motivo.size();
    std::string r = naoVerificada ? "A resposta da Sefin não pôde ser verificada" : "A resposta da Sefin não era desta nota";
    r += motivo.empty() ? std::string(".") : ": " + platform::ReplaceAll(motivo, "\n", "; ") + ".";
    return r + "\r\nNada foi gravado nesta nota. Consulte de novo daqui a pouco.";
}

std::string CancelamentoNaoConfirmado(const std::string& Motivo) {
    const std::string motivo = SemPrefixo(Motivo);
    std::string r = "A Sefin informou um cancelamento desta nota, mas ele não pôde ser confirmado";
    r += motivo.empty() ? std::string(".") : ": " + platform::ReplaceAll(motivo, "\n", "; ");
    if (r.back() != '.') r += '.';
    return r + "\r\nNada foi gravado nesta nota. Consulte de novo daqui a pouco.";
}

std::string RespostaNaoConferida(const std::string& Motivo) {
    std::string r = "Não foi possível conferir a resposta da Sefin";
    r += Motivo.empty() ? std::string(".") : ": " + platform::ReplaceAll(Motivo, "\n", "; ") + ".";
    return r + "\r\nNada foi gravado nesta nota, que continua aguardando a Sefin. Use o Consultar daqui a pouco.";
}

std::string RespostaNaoAceita(foundation::TConferenciaNFSe Conferencia, const std::string& Motivo) {
    return Conferencia == foundation::TConferenciaNFSe::NaoConferida ? RespostaNaoConferida(Motivo)
                                                                     : RespostaDeOutraNota(Motivo);
}

bool TNFSeTools::Transmite(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                           const std::string& Servico, TRetornoNFSe& R,
                           const std::function<void(const std::string& Assinada)>& Guarda) {
    foundation::LimpaRetornoNFSe(R);
    auto n = NovoComponente();
    bool ok = false;
    try {
        ConfiguraNFSe(*n);
        MontaDPS(*n, NFSe, Cliente, Servico);
        // The signed DPS as it goes, to tell the reply's NFS-e by what this note sent. It is
        // kept on the note before it leaves: a DPS not kept is not sent.
        std::string dpsEnviada;
        n->AntesDeEmitir = [&](const std::string& assinada) {
            Guarda(assinada);
            dpsEnviada = assinada;
        };
        n->Emitir(Int(NFSe->GetNumeroDPS()), TmodoEnvio::meUnitario, false);
        const auto& r = n->WebServices.Emite;
        LeMensagens(r, R);
        R.Chave = NormalizaChave(r.ChaveAcesso);
        if (R.Chave.empty()) R.Chave = NormalizaChave(r.ChaveNFSe);
        // An NFS-e in the reply, with or without messages, is stored only when it is this
        // note's own; any other says nothing certain of this note's DPS.
        const std::string inicio = platform::Trim(r.ArquivoRetorno.substr(0, 64));
        const bool trouxeNFSe = !inicio.empty() && inicio[0] == '<' && !r.NumeroNota.empty();
        std::string motivo;
        const auto conferencia =
            trouxeNFSe ? ConfereNFSeCom(r.ArquivoRetorno, R.Chave, *NFSe, motivo, true, &dpsEnviada, n.get())
                       : foundation::TConferenciaNFSe::NaoEDaNota;
        if (trouxeNFSe && conferencia == foundation::TConferenciaNFSe::DaNota) {
            R.Sucesso = true;
            R.Veredito = foundation::TVereditoSefin::Autorizada;
            R.Chave = NormalizaChave(r.ChaveNFSe).empty() ? R.Chave : NormalizaChave(r.ChaveNFSe);
            R.Numero = r.NumeroNota;
            R.Data = r.Data;
            R.Xml = r.ArquivoRetorno;
            if (!r.Sucesso)
                R.Mensagem = "A Sefin emitiu a NFS-e desta nota e mandou junto estas mensagens:\r\n" + R.Mensagem;
            ok = true;
        } else if (trouxeNFSe || (r.Sucesso && !R.Chave.empty())) {
            R.Sucesso = false;
            R.Veredito = foundation::TVereditoSefin::SemResposta;
            R.Chave.clear();
            R.Mensagem = RespostaNaoAceita(conferencia, motivo);
        } else {
            R.Veredito = ErroComunicacao(r) ? foundation::TVereditoSefin::SemResposta : foundation::TVereditoSefin::Recusada;
            R.NaoEnviada = RecusaLocal(r);
        }
        if (R.Data == 0) R.Data = platform::Now();
    } catch (const std::exception& e) {
        // Once the request may have left, the note may be at the API: it is never offered
        // for a new number.
        const bool podeTerSaido = n->WebServices.Emite.EstadoEnvio != nfse_component::TEstadoEnvio::eeNaoEnviado;
        R.Sucesso = false;
        R.Veredito = podeTerSaido ? foundation::TVereditoSefin::SemResposta : foundation::TVereditoSefin::Recusada;
        R.Mensagem = std::string("A DPS não foi transmitida: ") + e.what();
        R.NaoEnviada = !podeTerSaido;
        ok = false;
    }
    return ok;
}

bool TNFSeTools::TransmitirDPS(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                               const std::string& Servico, TRetornoNFSe& R) {
    const std::int32_t id = NFSe->GetID();
    const std::int64_t numero = NFSe->GetNumeroDPS();
    const std::string idDps = platform::Trim(NFSe->GetIdDPS());
    return Transmite(NFSe, Cliente, Servico, R, [&](const std::string& assinada) {
        if (id > 0 && !foundation::CriaNFSeModel()->guardaDPS(id, numero, idDps, assinada))
            throw platform::EFscException("a nota não está mais aguardando esta transmissão.");
    });
}

bool TNFSeTools::AssinaSemEspera() { return foundation::Config && foundation::Config->GetNFTipoCert() == 0; }

bool TNFSeTools::TransmitirReservada(const std::shared_ptr<INFSe>& NFSe, const std::shared_ptr<ICliente>& Cliente,
                                     const std::string& Servico, foundation::IReservaDPS& Reserva,
                                     TRetornoNFSe& R) {
    return Transmite(NFSe, Cliente, Servico, R, [&](const std::string& assinada) { Reserva.Guarda(assinada); });
}

bool TNFSeTools::ConsultarPorIdDPS(const std::string& IdDPS, TRetornoNFSe& R) {
    foundation::LimpaRetornoNFSe(R);
    R.Veredito = foundation::TVereditoSefin::SemResposta;
    auto n = NovoComponente();
    try {
        ConfiguraNFSe(*n);
        n->SSL().CarregarCertificado();
        n->ConsultarDPSPorChave(IdDPS);
        const auto& r = n->WebServices.ConsultaNFSeporRps;
        LeMensagens(r, R);
        R.Chave = NormalizaChave(r.idNota);
        if (r.Sucesso && !R.Chave.empty()) {
            R.Sucesso = true;
            R.Veredito = foundation::TVereditoSefin::Autorizada;
            R.Data = r.Data;
            return true;
        }
        // Only the service's own word that the DPS is not there frees the note for a new
        // number; a refusal of the query, a limit, a proxy page or a reply without key
        // says nothing about the DPS, and the note stays waiting.
        if (national::NaoEncontradoNoServico(r)) R.Veredito = foundation::TVereditoSefin::Recusada;
    } catch (const std::exception& e) {
        R.Mensagem = std::string("Não foi possível consultar a DPS: ") + e.what();
    }
    return false;
}

bool TNFSeTools::ConsultarPorChave(const std::string& Chave, TRetornoNFSe& R) {
    foundation::LimpaRetornoNFSe(R);
    auto n = NovoComponente();
    try {
        ConfiguraNFSe(*n);
        n->SSL().CarregarCertificado();
        n->ConsultarNFSePorChave(Chave);
        const auto& r = n->WebServices.ConsultaNFSe;
        LeMensagens(r, R);
        if (r.Sucesso && !r.ArquivoRetorno.empty()) {
            R.Sucesso = true;
            R.Veredito = foundation::TVereditoSefin::Autorizada;
            R.Chave = Chave;
            R.Xml = r.ArquivoRetorno;
            R.Numero = LerTag(R.Xml, "nNFSe");
            R.Data = r.Data;
            return true;
        }
    } catch (const std::exception& e) {
        R.Mensagem = std::string("Não foi possível consultar a NFS-e: ") + e.what();
    }
    return false;
}

bool TNFSeTools::ConsultarCancelamento(const std::string& Chave, TRetornoNFSe& R) {
    foundation::LimpaRetornoNFSe(R);
    R.Veredito = foundation::TVereditoSefin::Autorizada;
    auto n = NovoComponente();
    try {
        ConfiguraNFSe(*n);
        n->SSL().CarregarCertificado();
        n->ConsultarEvento(Chave, TtpEvento::teCancelamento, 1);
        const auto& r = n->WebServices.ConsultarEvento;
        LeMensagens(r, R);
        R.Chave = Chave;
        if (r.Sucesso && r.Cancelada && !r.ArquivoRetorno.empty()) {
            const std::string doEvento = ChaveDoEvento(r.ArquivoRetorno);
            if (doEvento != Chave) {
                // Another note's event says nothing of this one.
                R.Veredito = foundation::TVereditoSefin::SemResposta;
                R.Mensagem = RespostaDeOutraNota("o evento é da NFS-e " + (doEvento.empty() ? "ilegível" : doEvento));
                return false;
            }
            // Only the service's own signed event is stored.
            std::string porque;
            if (!CancelamentoConfere(r.ArquivoRetorno, Chave, porque)) {
                R.Veredito = foundation::TVereditoSefin::SemResposta;
                R.Mensagem = CancelamentoNaoConfirmado(porque);
                R.CancelamentoNaoConfirmado = true;
                return false;
            }
            R.Sucesso = true;
            R.Veredito = foundation::TVereditoSefin::Cancelada;
            R.Data = r.Data;
            R.XmlEvento = r.ArquivoRetorno;
            return true;
        }
        // Only the service's own word (its list without a cancellation, or that the note has
        // no such event) says the note is not cancelled; any other answer says nothing.
        const bool semCancelamento = (r.Sucesso && !r.Cancelada) || national::NaoEncontradoNoServico(r);
        if (!semCancelamento) R.Veredito = foundation::TVereditoSefin::SemResposta;
    } catch (const std::exception& e) {
        R.Mensagem = std::string("Não foi possível consultar o cancelamento: ") + e.what();
        R.Veredito = foundation::TVereditoSefin::SemResposta;
    }
    return false;
}

bool TNFSeTools::CancelarNFSe(const std::string& Chave, int CodigoMotivo, const std::string& Motivo, TRetornoNFSe& R) {
    foundation::LimpaRetornoNFSe(R);
    R.Veredito = foundation::TVereditoSefin::Autorizada;
    auto n = NovoComponente();
    nfse_component::TInfEvento evento;
    try {
        ConfiguraNFSe(*n);
        auto& p = evento.pedRegEvento;
        p.tpAmb = n->Configuracoes().WebServices().AmbienteCodigo();
        p.verAplic = "KovrinexNFSe";
        p.dhEvento = platform::Now();
        p.chNFSe = Chave;
        p.nPedRegEvento = 1;
        p.tpEvento = TtpEvento::teCancelamento;
        p.cMotivo = CodigoMotivo;
        p.xMotivo = Motivo;
        n->EnviarEvento(evento);
        const auto& r = n->WebServices.EnviarEvento;
        LeMensagens(r, R);
        R.Chave = Chave;
        if (r.Sucesso && r.Cancelada && ChaveDoEvento(r.ArquivoRetorno) != Chave) {
            // The event of another note cancels nothing here: what became of this request is
            // not known.
            const std::string doEvento = ChaveDoEvento(r.ArquivoRetorno);
            R.Veredito = foundation::TVereditoSefin::SemResposta;
            R.Mensagem = RespostaDeOutraNota("o evento é da NFS-e " + (doEvento.empty() ? "ilegível" : doEvento));
            return false;
        }
        std::string porque;
        if (r.Sucesso && r.Cancelada && !CancelamentoConfere(r.ArquivoRetorno, Chave, porque)) {
            // An event whose signer is not the service's says nothing of this request.
            R.Veredito = foundation::TVereditoSefin::SemResposta;
            R.Mensagem = CancelamentoNaoConfirmado(porque);
            R.CancelamentoNaoConfirmado = true;
            return false;
        }
        if (r.Sucesso && r.Cancelada) {
            R.Sucesso = true;
            R.Veredito = foundation::TVereditoSefin::Cancelada;
            R.Data = r.Data;
            R.XmlEvento = r.ArquivoRetorno;
            return true;
        }
        // A request that left without a reply of the service may have been registered: the
        // result says so with the verdict of an unconfirmed exchange, and the note itself is
        // left as it is until a query finds the event.
        if (ErroComunicacao(r) && r.EstadoEnvio != nfse_component::TEstadoEnvio::eeNaoEnviado)
            R.Veredito = foundation::TVereditoSefin::SemResposta;
    } catch (const std::exception& e) {
        R.Mensagem = std::string("O cancelamento não foi transmitido: ") + e.what();
        if (n->WebServices.EnviarEvento.EstadoEnvio != nfse_component::TEstadoEnvio::eeNaoEnviado)
            R.Veredito = foundation::TVereditoSefin::SemResposta;
    }
    return false;
}

// --- the note's own documents ------------------------------------------------------------

namespace {

using nfse_model::TFscXmlNode;

const TFscXmlNode* FilhoLocal(const TFscXmlNode* n, std::string_view nome) {
    if (!n) return nullptr;
    for (const auto& f : n->Filhos())
        if (f->NomeLocalVisao() == nome) return f.get();
    return nullptr;
}

const TFscXmlNode* CaminhoLocal(const TFscXmlNode* n, std::initializer_list<std::string_view> nomes) {
    for (auto nome : nomes) n = FilhoLocal(n, nome);
    return n;
}

std::string TextoDe(const TFscXmlNode* n) { return n ? platform::Trim(n->Conteudo()) : std::string(); }

std::string AtributoDe(const TFscXmlNode* n, std::string_view nome) {
    if (!n) return {};
    const auto* a = n->Atributos().LocalizarPorNome(nome);
    return a ? a->Conteudo() : std::string();
}

// The document (CNPJ, else CPF, else NIF) of a party element, digits and letters only.
std::string DocumentoDe(const TFscXmlNode* parte) {
    for (const char* c : {"CNPJ", "CPF", "NIF"})
        if (const auto* d = FilhoLocal(parte, c)) return foundation::LimpaDocumento(TextoDe(d));
    return {};
}

// A money text of the layout ("1500.00", '.' whatever the locale) in cents; nullopt when it
// is not one.
std::optional<long long> Centavos(const std::string& texto) {
    if (texto.empty()) return 0;
    const auto v = platform::TryStrToFloat(texto, '.');
    if (!v) return std::nullopt;
    return static_cast<long long>(std::llround(*v * 100));
}
long long Centavos(Currency v) { return static_cast<long long>(std::llround(v.ToDouble() * 100)); }
std::string Reais(long long c) {
    char b[40];
    std::snprintf(b, sizeof b, "%lld,%02lld", c / 100, (c < 0 ? -c : c) % 100);
    return b;
}

// The taker's document as the note's DPS carries it: its client's; none for the walk-in
// client or a note without taker.
std::string DocumentoTomadorDaNota(const INFSe& Nota) {
    if (Nota.GetIdCliente() >= 2) {
        auto c = foundation::CriaClienteModel()->find(Nota.GetIdCliente());
        if (c && c->GetID() != 0) return foundation::LimpaDocumento(c->GetDocumento());
    }
    if (Nota.GetIdCliente() == 1) return {};
    return foundation::LimpaDocumento(Nota.GetTomadorDoc());
}

std::string OuNenhum(const std::string& s) { return s.empty() ? std::string("nenhum") : s; }

// The instant of a date-time of the layout as Unix time; 0 (now) when it is not one.
std::time_t InstanteUnix(const std::string& texto) {
    const auto t = platform::ParseIso8601(texto);
    if (!t) return 0;
    if (!t->temFuso) return static_cast<std::time_t>(platform::ToUnixLocal(t->valor));
    const double utc = t->valor - t->fusoMinutos / 1440.0;
    return static_cast<std::time_t>(std::llround((utc - 25569.0) * 86400.0));
}

}  // namespace

bool ChaveNacionalDoEmitente(const std::string& Chave, const std::string& Documento) {
    // The key of an alphanumeric CNPJ carries its letters; its check digit counts each
    // character as its code minus 48.
    if (!nfse_model::ChaveNFSeBemFormada(Chave, true, true)) return false;
    std::string doc = Documento;
    if (doc.size() < 14) doc.insert(0, 14 - doc.size(), '0');
    return Chave.compare(9, 14, doc) == 0;
}

std::string ChaveDoEvento(const std::string& XmlEvento) {
    try {
        nfse_model::TFscXmlDocument d;
        d.CarregarDeTexto(XmlEvento);
        const TFscXmlNode* inf = FilhoLocal(d.Raiz(), "infEvento");
        if (!inf) return {};
        const std::string ch = TextoDe(CaminhoLocal(inf, {"pedRegEvento", "infPedReg", "chNFSe"}));
        if (!ch.empty()) return ch;
        const std::string id = AtributoDe(inf, "Id");  // "EVT" + key + type + sequence
        return id.size() >= 53 && id.rfind("EVT", 0) == 0 ? id.substr(3, 50) : std::string();
    } catch (const std::exception&) {
        return {};
    }
}

namespace {

// What a DPS carries that makes it the note's: taker, service, values, competence.
struct TConteudoDPS {
    std::string tomador, servico, competencia;
    std::optional<long long> valor, desconto;
};

TConteudoDPS ConteudoDaInfDPS(const TFscXmlNode* infDps) {
    TConteudoDPS c;
    c.tomador = DocumentoDe(FilhoLocal(infDps, "toma"));
    c.servico = foundation::SoNumeros(TextoDe(CaminhoLocal(infDps, {"serv", "cServ", "cTribNac"})), true);
    c.valor = Centavos(TextoDe(CaminhoLocal(infDps, {"valores", "vServPrest", "vServ"})));
    c.desconto = Centavos(TextoDe(CaminhoLocal(infDps, {"valores", "vDescCondIncond", "vDescIncond"})));
    c.competencia = TextoDe(FilhoLocal(infDps, "dCompet"));
    return c;
}

TConteudoDPS ConteudoDaNota(const INFSe& Nota) {
    TConteudoDPS c;
    c.tomador = DocumentoTomadorDaNota(Nota);
    c.servico = foundation::SoNumeros(Nota.GetCTribNac(), true);
    c.valor = Centavos(Nota.GetValorServico());
    c.desconto = Centavos(Nota.GetDescontoIncond());
    c.competencia = Nota.GetCompetencia() > 0 ? platform::FormatDateTime("yyyy-mm-dd", Nota.GetCompetencia()) : "";
    return c;
}

std::string ReaisOu(const std::optional<long long>& v) { return v ? Reais(*v) : std::string("ilegível"); }

// The differences that make an NFS-e's DPS not the one the note sent; a value that could not
// be read on either side goes to ilegiveis instead: it tells nothing apart.
void ComparaConteudo(const TConteudoDPS& d, const TConteudoDPS& n, std::vector<std::string>& nao,
                     std::vector<std::string>& ilegiveis) {
    if (d.tomador != n.tomador)
        nao.push_back("o tomador da NFS-e é " + OuNenhum(foundation::FormataDocumento(d.tomador)) +
                      ", o da nota é " + OuNenhum(foundation::FormataDocumento(n.tomador)));
    if (d.servico != n.servico)
        nao.push_back("o código do serviço da NFS-e é " + OuNenhum(d.servico) + ", o da nota é " +
                      OuNenhum(n.servico));
    if (!d.valor || !n.valor || d.valor != n.valor)
        (d.valor && n.valor ? nao : ilegiveis)
            .push_back("o valor do serviço da NFS-e é " + ReaisOu(d.valor) + ", o da nota é " + ReaisOu(n.valor));
    if (!d.desconto || !n.desconto || d.desconto != n.desconto)
        (d.desconto && n.desconto ? nao : ilegiveis)
            .push_back("o desconto da NFS-e é " + ReaisOu(d.desconto) + ", o da nota é " + ReaisOu(n.desconto));
    if (d.competencia != n.competencia)
        nao.push_back("a competência da NFS-e é " + OuNenhum(d.competencia) + ", a da nota é " +
                      OuNenhum(n.competencia));
}

// An element as its content: names, attributes in order of name, the text of its leaves
// and its elements in order; the spacing between elements, prefixes and namespace
// declarations do not count. "" for no element.
void Canonica(const TFscXmlNode* n, std::string& r) {
    r += '<';
    r += n->NomeLocalVisao();
    std::vector<std::pair<std::string, std::string>> atributos;
    for (int i = 0; i < n->Atributos().Quantidade(); ++i)
        atributos.emplace_back(n->Atributos().ObterItem(i)->Nome(), n->Atributos().ObterItem(i)->Conteudo());
    std::sort(atributos.begin(), atributos.end());
    for (const auto& [nome, valor] : atributos) r += ' ' + nome + "=\"" + valor + '"';
    r += '>';
    bool elementos = false;
    for (const auto& f : n->Filhos())
        if (f->Handle() && f->Handle()->type == XML_ELEMENT_NODE) {
            elementos = true;
            Canonica(f.get(), r);
        }
    if (!elementos) r += n->Conteudo();
    r += "</";
    r += n->NomeLocalVisao();
    r += '>';
}

std::string DPSCanonica(const TFscXmlNode* dps) {
    if (!dps || dps->NomeLocalVisao() != "DPS") return {};
    std::string r;
    Canonica(dps, r);
    return r;
}

// The same of a DPS text; "" when it is not one.
std::string DPSCanonica(const std::string& xml) {
    try {
        nfse_model::TFscXmlDocument d;
        d.CarregarDeTexto(xml);
        return DPSCanonica(d.Raiz());
    } catch (const std::exception&) {
        return {};
    }
}

// The authorities the service's signatures chain to: the system's store, the data folder's
// set (the program's own, or the newer one the publisher delivered), the PEM file Config.ini
// adds ("NF Autoridades", under the data folder when relative) and the file the environment
// names for the TLS servers, which adds to them and replaces none.
dfe::TAutoridadesAssinatura AutoridadesDaSefin() {
    dfe::TAutoridadesAssinatura a;
    a.Sistema = true;
    a.Arquivos.push_back(foundation::ArquivoAutoridadesNFSe());
    const std::string extra = foundation::Config ? platform::Trim(foundation::Config->GetNFAutoridades()) : std::string();
    std::error_code ec;
    if (!extra.empty()) a.Arquivos.push_back(fs::absolute(extra, ec).lexically_normal().string());
    if (const std::string tls = ServicosExternos().ArquivoCA; !tls.empty()) a.Arquivos.push_back(tls);
    return a;
}

// Why the service did not sign that element of the document, "" when it did: the signature
// over it verifies with the certificate it carries, the signer is the national service (its
// name under nfse.gov.br, or SERPRO's ICP-Brasil certificate), and that certificate chains to
// the trusted authorities, valid at the service's processing instant (dhProc of `inf`). `Doc`
// names the document in the reason ("da NFS-e", "do evento"), `Assinado` says it was signed
// ("a NFS-e foi assinada").
std::string SemAssinaturaDaSefin(TFscNFSeX& n, const std::string& Xml, const char* Elemento, const TFscXmlNode* inf,
                                 const std::string& Doc, const std::string& Assinado) {
    std::string assinatura, autoridade;
    dfe::TAssinante quem;
    const bool confiavel =
        dfe::AssinaturaConfiavelConfere(n.SSL(), Xml, Elemento, AutoridadesDaSefin(),
                                        InstanteUnix(TextoDe(FilhoLocal(inf, "dhProc"))), assinatura, autoridade, &quem);
    if (!assinatura.empty()) return "a assinatura " + Doc + " não confere (" + assinatura + ")";
    if (!confiavel && quem.Nome.empty()) return std::string(kNaoVerificada) + autoridade;
    // A valid signature of a municipality or a company is theirs, whatever its chain.
    if (!dfe::AssinanteEServicoNacional(quem))
        return std::string(kNaoVerificada) + Assinado + " por " + quem.Nome + ", não pela Sefin";
    if (confiavel) return {};
    std::string r = std::string(kNaoVerificada) + autoridade;
    if (!quem.AutoridadeAusente.empty())
        r += " (para confiar nela, indique um arquivo PEM com o certificado dela em \"NF Autoridades\" no Config.ini)";
    return r;
}

// ConfereNFSe; with the DPS text just sent (DpsEnviada), the content and the description are
// that DPS's. Componente, when given, is the configured component that sent it, done with:
// the signature is checked on it (its certificate is replaced by the signature's).
foundation::TConferenciaNFSe ConfereNFSeCom(const std::string& XmlNFSe, const std::string& Chave, const INFSe& Nota,
                                            std::string& Motivo, bool ConteudoDaDPS, const std::string* DpsEnviada,
                                            TFscNFSeX* Componente) {
    using foundation::TConferenciaNFSe;
    Motivo.clear();
    // ilegiveis: what could not be read or checked (a value, the document, the note).
    std::vector<std::string> nao, outras, ilegiveis;
    bool mesmaDps = false;
    try {
        nfse_model::TFscXmlDocument d;
        d.CarregarDeTexto(XmlNFSe);
        const TFscXmlNode* raiz = d.Raiz();
        const TFscXmlNode* inf = FilhoLocal(raiz, "infNFSe");
        if (!raiz || raiz->NomeLocal() != "NFSe" || !inf) {
            Motivo = "a resposta não traz uma NFS-e.";
            return TConferenciaNFSe::NaoEDaNota;
        }
        const std::string empresa = DocumentoEmitente();
        const std::string id = AtributoDe(inf, "Id");
        const std::string daNFSe = id.rfind("NFS", 0) == 0 ? id.substr(3) : std::string();
        if (!ChaveNacionalDoEmitente(daNFSe, empresa))
            nao.push_back("a chave da NFS-e (" + OuNenhum(daNFSe) + ") não é uma chave nacional desta empresa");
        if (!Chave.empty() && Chave != daNFSe)
            nao.push_back("a chave recebida (" + Chave + ") não é a da NFS-e (" + OuNenhum(daNFSe) + ")");
        const std::string emitente = DocumentoDe(FilhoLocal(inf, "emit"));
        if (emitente != empresa)
            nao.push_back("o emitente da NFS-e é " + OuNenhum(foundation::FormataDocumento(emitente)) +
                          ", não esta empresa");
        const TFscXmlNode* infDps = CaminhoLocal(inf, {"DPS", "infDPS"});
        const std::string idDps = AtributoDe(infDps, "Id");
        // A note found by its key (an NFS-e imported without its DPS) is known by the key alone.
        const bool pelaDps = ConteudoDaDPS || !platform::Trim(Nota.GetIdDPS()).empty();
        if (pelaDps && (idDps.empty() || idDps != platform::Trim(Nota.GetIdDPS())))
            nao.push_back("a NFS-e é da DPS " + OuNenhum(idDps) + ", e esta nota é a DPS " +
                          OuNenhum(platform::Trim(Nota.GetIdDPS())));
        if (nao.empty()) {
            // The service's signature over infNFSe, with the certificate it carries.
            std::unique_ptr<TFscNFSeX> novo;
            if (!Componente) {
                novo = NovoComponente();
                ConfiguraNFSe(*novo);
            }
            TFscNFSeX& n = Componente ? *Componente : *novo;
            if (std::string sem = SemAssinaturaDaSefin(n, XmlNFSe, "infNFSe", inf, "da NFS-e", "a NFS-e foi assinada");
                !sem.empty())
                nao.push_back(sem);
        }
        // The signed DPS this program kept for the note under this identifier, one per
        // transmission: the NFS-e is the note's own only when the DPS inside it is one of
        // them, whatever the note holds now.
        // The DPS just sent was kept for the note before it left: an NFS-e that carries it
        // needs none of the others read.
        const bool temEnviada = DpsEnviada && !DpsEnviada->empty();
        // The DPS just sent, read once for every use below (throws when it cannot be read).
        std::unique_ptr<nfse_model::TFscXmlDocument> enviadaLida;
        auto raizEnviada = [&]() -> const TFscXmlNode* {
            if (!enviadaLida) {
                auto d = std::make_unique<nfse_model::TFscXmlDocument>();
                d->CarregarDeTexto(*DpsEnviada);
                enviadaLida = std::move(d);
            }
            return enviadaLida->Raiz();
        };
        const std::string dpsDaNFSe = nao.empty() && ConteudoDaDPS ? DPSCanonica(FilhoLocal(inf, "DPS")) : std::string();
        bool acabouDeSair = false;
        if (temEnviada && Nota.GetID() > 0 && !dpsDaNFSe.empty()) try {
                acabouDeSair = DPSCanonica(raizEnviada()) == dpsDaNFSe;
            } catch (const std::exception&) {
                // Not readable: the kept DPS decide.
            }
        std::vector<std::string> guardadas;
        if (acabouDeSair)
            guardadas.push_back(*DpsEnviada);
        else if (nao.empty() && ConteudoDaDPS && Nota.GetID() > 0)
            guardadas = foundation::CriaNFSeModel()->dpsEnviadas(Nota.GetID(), idDps);
        if (nao.empty() && ConteudoDaDPS && !guardadas.empty()) {
            mesmaDps = true;
            const bool enviada = acabouDeSair || (!dpsDaNFSe.empty() &&
                                                  std::any_of(guardadas.begin(), guardadas.end(), [&](const auto& g) {
                                                      return DPSCanonica(g) == dpsDaNFSe;
                                                  }));
            if (!enviada) {
                // A value of the NFS-e's DPS that cannot be read tells nothing apart: the NFS-e
                // could not be checked, which is no proof that another system sent it.
                std::vector<std::string> diferentes;
                for (const auto& g : guardadas) {
                    nfse_model::TFscXmlDocument e;
                    e.CarregarDeTexto(g);
                    ComparaConteudo(ConteudoDaInfDPS(infDps), ConteudoDaInfDPS(FilhoLocal(e.Raiz(), "infDPS")),
                                    diferentes, ilegiveis);
                    if (!ilegiveis.empty()) break;
                }
                if (ilegiveis.empty())
                    nao.push_back("a DPS dentro da NFS-e não é nenhuma das que este programa assinou e enviou para "
                                  "esta nota: outro sistema usou este número de DPS");
            } else
                ComparaConteudo(ConteudoDaInfDPS(infDps), ConteudoDaNota(Nota), outras, outras);
        }
        // The description the note sent, when the DPS sent is at hand.
        std::optional<std::string> descricaoEnviada;
        if (nao.empty() && ConteudoDaDPS && guardadas.empty()) {
            // A note sent before this program kept its DPS: the NFS-e is the note's own
            // when it carries what the note sent.
            mesmaDps = true;
            // What the note sent: the same taker, service, values and competence.
            TConteudoDPS enviado = ConteudoDaNota(Nota);
            if (temEnviada) {
                const TFscXmlNode* infEnviada = FilhoLocal(raizEnviada(), "infDPS");
                enviado = ConteudoDaInfDPS(infEnviada);
                descricaoEnviada = platform::Trim(TextoDe(CaminhoLocal(infEnviada, {"serv", "cServ", "xDescServ"})));
            }
            ComparaConteudo(ConteudoDaInfDPS(infDps), enviado, nao, ilegiveis);
        }
        if (nao.empty() && ilegiveis.empty() && ConteudoDaDPS) {
            const std::string nome = TextoDe(CaminhoLocal(infDps, {"toma", "xNome"}));
            if (!nome.empty() && !platform::Trim(Nota.GetTomadorNome()).empty() &&
                platform::Utf8Upper(nome) != platform::Utf8Upper(platform::Trim(Nota.GetTomadorNome())))
                outras.push_back("o nome do tomador na NFS-e é " + nome + ", na nota é " +
                                 platform::Trim(Nota.GetTomadorNome()));
            const std::string descricao = TextoDe(CaminhoLocal(infDps, {"serv", "cServ", "xDescServ"}));
            if (!descricaoEnviada && temEnviada) {
                // The DPS just sent was made from the note as it is now.
                descricaoEnviada = platform::Trim(
                    TextoDe(CaminhoLocal(FilhoLocal(raizEnviada(), "infDPS"), {"serv", "cServ", "xDescServ"})));
            }
            if (descricaoEnviada || Nota.GetID() > 0) {
                std::string daNota;
                if (descricaoEnviada) {
                    daNota = *descricaoEnviada;
                } else {
                    auto n = NovoComponente();
                    ConfiguraNFSe(*n);
                    ConfiguraTextos(*n);
                    daNota = platform::Trim(DescricaoNaDPS(
                        *n, foundation::CriaNFSeItemModel()->descricaoItens(Nota.GetID(), Nota.GetDiscriminacao())));
                }
                if (!descricao.empty() && descricao != daNota)
                    outras.push_back("a descrição do serviço na NFS-e é \"" + descricao + "\", na nota é \"" +
                                     daNota + "\"");
            }
        }
    } catch (const std::exception& e) {
        ilegiveis.push_back(std::string("a NFS-e não pôde ser lida (") + e.what() + ")");
    }
    // Only what was read and differs makes it another's; what could not be read says nothing.
    if (!nao.empty()) {
        Motivo = platform::JuntaLinhas(nao);
        return mesmaDps ? TConferenciaNFSe::OutraNaMesmaDPS : TConferenciaNFSe::NaoEDaNota;
    }
    if (!ilegiveis.empty()) {
        Motivo = platform::JuntaLinhas(ilegiveis);
        return TConferenciaNFSe::NaoConferida;
    }
    Motivo = platform::JuntaLinhas(outras);
    return TConferenciaNFSe::DaNota;
}

}  // namespace

foundation::TConferenciaNFSe TNFSeTools::ConfereNFSe(const std::string& XmlNFSe, const std::string& Chave,
                                                     const INFSe& Nota, std::string& Motivo, bool ConteudoDaDPS) {
    return ConfereNFSeCom(XmlNFSe, Chave, Nota, Motivo, ConteudoDaDPS, nullptr, nullptr);
}

namespace {

// CancelamentoDaSefin, with the reason of a signer not trusted as RespostaDeOutraNota reads it.
bool CancelamentoConfere(const std::string& XmlEvento, const std::string& Chave, std::string& Motivo) {
    Motivo.clear();
    if (platform::Trim(XmlEvento).empty()) {
        Motivo = "não há evento gravado.";
        return false;
    }
    try {
        nfse_model::TFscXmlDocument d;
        d.CarregarDeTexto(XmlEvento);
        const TFscXmlNode* inf = FilhoLocal(d.Raiz(), "infEvento");
        const std::string id = AtributoDe(inf, "Id");  // "EVT" + key + type + sequence
        if (!d.Raiz() || d.Raiz()->NomeLocal() != "evento" || !inf || id.size() < 59) {
            Motivo = "o arquivo não é um evento da Sefin.";
            return false;
        }
        if (ChaveDoEvento(XmlEvento) != Chave) {
            Motivo = "o evento é de outra NFS-e.";
            return false;
        }
        const std::string tipo = id.substr(53, 6);
        if (tipo != "101101" && tipo != "105102" && tipo != "105104" && tipo != "305101") {
            Motivo = "o evento não é um cancelamento.";
            return false;
        }
        auto n = NovoComponente();
        ConfiguraNFSe(*n);
        Motivo = SemAssinaturaDaSefin(*n, XmlEvento, "infEvento", inf, "do evento", "o evento foi assinado");
        if (!Motivo.empty()) {
            Motivo += '.';
            return false;
        }
    } catch (const std::exception& e) {
        Motivo = std::string("o evento não pôde ser lido (") + e.what() + ").";
        return false;
    }
    return true;
}

}  // namespace

bool TNFSeTools::CancelamentoDaSefin(const std::string& XmlEvento, const std::string& Chave, std::string& Motivo) {
    // A file is not a reply: the reason alone.
    const bool ok = CancelamentoConfere(XmlEvento, Chave, Motivo);
    Motivo = SemPrefixo(Motivo);
    return ok;
}

bool TNFSeTools::AssinaturaDaSefin(const std::string& XmlNFSe, std::string& Motivo) {
    Motivo.clear();
    try {
        nfse_model::TFscXmlDocument d;
        d.CarregarDeTexto(XmlNFSe);
        const TFscXmlNode* inf = FilhoLocal(d.Raiz(), "infNFSe");
        if (!d.Raiz() || d.Raiz()->NomeLocal() != "NFSe" || !inf) {
            Motivo = "o arquivo não traz uma NFS-e.";
            return false;
        }
        auto n = NovoComponente();
        ConfiguraNFSe(*n);
        Motivo = SemAssinaturaDaSefin(*n, XmlNFSe, "infNFSe", inf, "da NFS-e", "a NFS-e foi assinada");
    } catch (const std::exception& e) {
        Motivo = std::string("a NFS-e não pôde ser lida (") + e.what() + ")";
    }
    if (Motivo.empty()) return true;
    Motivo = SemPrefixo(Motivo) + '.';
    return false;
}

namespace {

// The component configured for the company with the note of the XML loaded, and the DANFSe
// options for its folder (Pasta, else the notes' PDF folder, made when missing); false with
// Mensagem when the XML is missing or no note.
bool CarregaNotaDANFSe(nfse_component::TFscNFSeX& n, const std::string& XmlNFSe, bool Cancelada,
                       const std::string& Pasta, TOpcoesDANFSe& opcoes, std::string& Mensagem) {
    if (platform::Trim(XmlNFSe).empty()) {
        Mensagem = "A nota não tem o XML gravado. Use o Consultar para buscá-lo na Sefin.";
        return false;
    }
    ConfiguraNFSe(n);
    opcoes.Cancelada = Cancelada;
    opcoes.Sistema = ServicosExternos().Sistema;
    std::string pasta = platform::Trim(Pasta);
    for (auto& ch : pasta)
        if (ch == '\\') ch = '/';
    if (!pasta.empty()) {
        while (pasta.size() > 1 && pasta.back() == '/') pasta.pop_back();
    } else {
        pasta = n.Configuracoes().Arquivos().PathNFSe + "PDF";
    }
    opcoes.PathPDF = pasta;
    fs::create_directories(pasta);
    n.NotasFiscais().Clear();
    bool lido = false;
    try {
        lido = n.NotasFiscais().CarregarDeTexto(XmlNFSe, false);
    } catch (const std::exception&) {
        lido = false;  // a text that is not XML is not a note either
    }
    if (!lido) Mensagem = "Não foi possível ler o XML da nota.";
    return lido;
}

}  // namespace

bool TNFSeTools::VisualizarDANFSe(const std::string& XmlNFSe, bool Cancelada, std::string& Mensagem) {
    Mensagem.clear();
    auto n = NovoComponente();
    try {
        TOpcoesDANFSe opcoes;
        if (!CarregaNotaDANFSe(*n, XmlNFSe, Cancelada, "", opcoes, Mensagem)) return false;
        VisualizaDANFSe(*n, opcoes);
    } catch (const std::exception& e) {
        Mensagem = std::string("Não foi possível mostrar o DANFSe: ") + e.what();
        return false;
    }
    return true;
}

bool TNFSeTools::GerarPDF(const std::string& XmlNFSe, bool Cancelada, const std::string& Pasta, std::string& ArquivoPDF,
                          std::string& Mensagem) {
    ArquivoPDF.clear();
    Mensagem.clear();
    auto n = NovoComponente();
    try {
        TOpcoesDANFSe opcoes;
        if (!CarregaNotaDANFSe(*n, XmlNFSe, Cancelada, Pasta, opcoes, Mensagem)) return false;
        ArquivoPDF = ImprimeDANFSePDF(*n, opcoes);
    } catch (const std::exception& e) {
        ArquivoPDF.clear();
        Mensagem = std::string("Não foi possível gerar o PDF: ") + e.what();
        return false;
    }
    std::error_code ec;
    if (ArquivoPDF.empty() || !fs::is_regular_file(ArquivoPDF, ec)) {
        Mensagem = "O PDF não foi gerado.";
        ArquivoPDF.clear();
        return false;
    }
    return true;
}

std::shared_ptr<foundation::INFSeTools> NovoNFSeTools() { return std::make_shared<TNFSeTools>(); }

}  // namespace workflow
