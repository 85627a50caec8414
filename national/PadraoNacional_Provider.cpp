#include "national/PadraoNacional_Provider.h"

#include "platform/Codec.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

#include <nlohmann/json.hpp>

namespace national {

using namespace nfse_model;

namespace {

bool SoDigitos(std::string_view s, std::size_t n) {
  if (s.size() != n) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

std::string Escapar(std::string_view s) {
  std::string r;
  r.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&': r += "&amp;"; break;
      case '<': r += "&lt;"; break;
      case '>': r += "&gt;"; break;
      case '\r': case '\n': break;
      default: r.push_back(c);
    }
  }
  return r;
}

std::string Elemento(std::string_view tag, std::string_view valor) {
  return "<" + std::string(tag) + ">" + Escapar(valor) + "</" + std::string(tag) + ">";
}

// The xDesc text of each event as the national schemas fix it (the display texts of the
// event types are longer for the manifestations and carry accents the schemas lack).
std::string DescricaoEvento(TtpEvento t) {
  using E = TtpEvento;
  switch (t) {
    case E::teCancelamentoSubstituicao: return "Cancelamento de NFS-e por Substituicao";
    case E::teAnaliseParaCancelamento: return "Solicitacao de Analise Fiscal para Cancelamento de NFS-e";
    case E::teConfirmacaoPrestador: return "Confirmação do Prestador";
    case E::teConfirmacaoTomador: return "Confirmação do Tomador";
    case E::teConfirmacaoIntermediario: return "Confirmação do Intermediário";
    case E::teRejeicaoPrestador: return "Rejeição do Prestador";
    case E::teRejeicaoTomador: return "Rejeição do Tomador";
    case E::teRejeicaoIntermediario: return "Rejeição do Intermediário";
    default: return TtpEventoParaDescricao(t);
  }
}

}  // namespace

bool ChaveNFSeValida(std::string_view chave) { return SoDigitos(chave, 50); }
bool IdDPSValido(std::string_view id) { return id.size() == 45 && id.substr(0, 3) == "DPS" && SoDigitos(id.substr(3), 42); }
bool CNPJValido(std::string_view cnpj) { return SoDigitos(cnpj, 14); }
bool NSUValido(long long nsu) { return nsu >= 0; }

void ExigirChaveNFSe(std::string_view chave) {
  if (!ChaveNFSeValida(chave))
    throw platform::EFscDFeException("Chave de acesso da NFS-e inválida: \"" + std::string(chave) +
                                     "\". Informe os 50 dígitos da chave.");
}

void ExigirIdDPS(std::string_view id) {
  if (!IdDPSValido(id))
    throw platform::EFscDFeException("Identificador da DPS inválido: \"" + std::string(id) +
                                     "\". Informe \"DPS\" seguido de 42 dígitos.");
}

std::string RotaEmitir() { return "/nfse"; }

std::string RotaConsultarDPS(std::string_view idDps) {
  ExigirIdDPS(idDps);
  return "/dps/" + std::string(idDps);
}

std::string RotaConsultarNFSe(std::string_view chave) {
  ExigirChaveNFSe(chave);
  return "/nfse/" + std::string(chave);
}

std::string RotaEnviarEvento(std::string_view chave) { return RotaConsultarNFSe(chave) + "/eventos"; }

std::string RotaConsultarEventos(std::string_view chave, TtpEvento tipo, int nSeqEvento) {
  std::string r = RotaEnviarEvento(chave);
  if (tipo == TtpEvento::teNenhum) {
    if (nSeqEvento > 0) throw platform::EFscDFeException("Informe o tipo do evento para consultar por sequência.");
    return r;
  }
  r += "/" + platform::OnlyNumber(TtpEventoParaCodigo(tipo));
  if (nSeqEvento > 0) {
    if (nSeqEvento > 999) throw platform::EFscDFeException("Sequência do evento deve estar entre 1 e 999.");
    r += "/" + platform::Poem_Zeros(nSeqEvento, 3);
  }
  return r;
}

std::string RotaDistribuicaoChave(std::string_view chave) {
  ExigirChaveNFSe(chave);
  return "/NFSe/" + std::string(chave) + "/Eventos";
}

std::string RotaDistribuicaoNSU(long long nsu, std::string_view cnpj) {
  if (!NSUValido(nsu)) throw platform::EFscDFeException("NSU inválido: " + std::to_string(nsu) + ".");
  std::string r = "/DFe/" + std::to_string(nsu);
  if (!cnpj.empty()) {
    if (!CNPJValido(cnpj))
      throw platform::EFscDFeException("CNPJ inválido para a consulta: \"" + std::string(cnpj) + "\". Informe 14 dígitos.");
    r += "?cnpjConsulta=" + std::string(cnpj);
  }
  return r;
}

std::string RotaDANFSe(std::string_view chave) {
  ExigirChaveNFSe(chave);
  return "/danfse/" + std::string(chave);
}

std::string IdPedRegEvento(const TDadosPedRegEvento& d) {
  std::string codigo = TtpEventoParaCodigo(d.tpEvento);
  return d.chNFSe + platform::OnlyNumber(codigo) + platform::Poem_Zeros(d.nPedRegEvento, 3);
}

std::string GerarPedRegEvento(const TDadosPedRegEvento& d) {
  ExigirChaveNFSe(d.chNFSe);
  if (d.tpEvento == TtpEvento::teNenhum) throw platform::EFscDFeException("Tipo de evento não informado.");
  if (d.nPedRegEvento < 1 || d.nPedRegEvento > 999)
    throw platform::EFscDFeException("Número do pedido de registro do evento deve estar entre 1 e 999.");
  std::string codigo = TtpEventoParaCodigo(d.tpEvento);
  std::string autor = platform::AsciiUpper(platform::OnlyAlphaNum(d.documentoAutor));

  std::string corpo = Elemento("xDesc", DescricaoEvento(d.tpEvento));
  switch (d.tpEvento) {
    case TtpEvento::teCancelamento:
    case TtpEvento::teAnaliseParaCancelamento:
    case TtpEvento::teRejeicaoPrestador:
    case TtpEvento::teRejeicaoTomador:
    case TtpEvento::teRejeicaoIntermediario:
      corpo += Elemento("cMotivo", std::to_string(d.cMotivo)) + Elemento("xMotivo", d.xMotivo);
      break;
    case TtpEvento::teCancelamentoSubstituicao:
      corpo += Elemento("cMotivo", platform::Poem_Zeros(d.cMotivo, 2)) + Elemento("xMotivo", d.xMotivo) +
               Elemento("chSubstituta", d.chSubstituta);
      break;
    default: break;
  }

  std::string x = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
  x += "<pedRegEvento xmlns=\"" + Escapar(d.nameSpace) + "\" versao=\"" + Escapar(d.versao) + "\">";
  x += "<infPedReg Id=\"PRE" + IdPedRegEvento(d) + "\">";
  x += Elemento("tpAmb", std::to_string(d.tpAmb));
  x += Elemento("verAplic", d.verAplic);
  x += Elemento("dhEvento", platform::DateTimeToIso8601(d.dhEvento));
  x += Elemento(autor.size() >= 14 ? "CNPJAutor" : "CPFAutor", autor);
  x += Elemento("chNFSe", d.chNFSe);
  x += Elemento("nPedRegEvento", platform::Poem_Zeros(d.nPedRegEvento, 3));
  x += "<" + codigo + ">" + corpo + "</" + codigo + ">";
  x += "</infPedReg></pedRegEvento>";
  return x;
}

std::string EmpacotarXml(std::string_view xml) {
  std::string t;
  t.reserve(xml.size());
  for (char c : xml)
    if (c != '\r' && c != '\n') t.push_back(c);
  return platform::Base64Encode(platform::GzipCompress(t));
}

std::string DesempacotarXml(std::string_view base64, int decodificacoes, std::size_t limite) {
  std::string dados(base64);
  for (int i = 0; i < decodificacoes; ++i) dados = platform::Base64Decode(dados);
  if (dados.size() >= 2 && static_cast<unsigned char>(dados[0]) == 0x1f && static_cast<unsigned char>(dados[1]) == 0x8b)
    return platform::GzipDecompress(dados, limite);
  return platform::ZlibInflate(dados, limite);
}

std::string TrocarEscapesPorColchetes(std::string_view xml) {
  std::string r(xml);
  r = platform::ReplaceAll(std::move(r), "&amp;lt;", "[");
  r = platform::ReplaceAll(std::move(r), "&amp;gt;", "]");
  r = platform::ReplaceAll(std::move(r), "&lt;", "[");
  r = platform::ReplaceAll(std::move(r), "&gt;", "]");
  return r;
}

namespace {
std::string Texto(const nlohmann::json& o, const char* chave) {
  auto it = o.find(chave);
  if (it == o.end() || it->is_null()) return {};
  return it->is_string() ? it->get<std::string>() : it->dump();
}

void LerMensagens(const nlohmann::json& raiz, const char* chave, std::vector<TMensagemNacional>& lista) {
  auto it = raiz.find(chave);
  if (it == raiz.end()) return;
  auto um = [&](const nlohmann::json& m) {
    if (!m.is_object()) return;
    TMensagemNacional e{Texto(m, "Codigo"), Texto(m, "Descricao"), Texto(m, "Complemento")};
    if (e.Codigo.empty()) e = {Texto(m, "codigo"), Texto(m, "descricao"), Texto(m, "complemento")};
    if (!e.Codigo.empty()) lista.push_back(std::move(e));
  };
  if (it->is_array())
    for (const auto& m : *it) um(m);
  else
    um(*it);
}
}  // namespace

TMensagensNacionais ExtrairMensagens(std::string_view json) {
  TMensagensNacionais r;
  auto raiz = nlohmann::json::parse(json, nullptr, false);
  if (raiz.is_discarded() || !raiz.is_object()) return r;
  for (const char* k : {"Erros", "erros", "erro"}) LerMensagens(raiz, k, r.Erros);
  for (const char* k : {"Alertas", "alertas"}) LerMensagens(raiz, k, r.Alertas);
  return r;
}

std::string TratarRespostaNaoJson(std::string_view resposta) {
  if (resposta.find("%PDF-") != std::string_view::npos) return std::string(resposta);
  std::string t = platform::Trim(resposta);
  if (!t.empty() && ((t.front() == '{' && t.back() == '}') || (t.front() == '[' && t.back() == ']')))
    return std::string(resposta);
  nlohmann::json j = {{"tipoAmbiente", ""},    {"versaoAplicativo", ""}, {"dataHoraProcessamento", ""},
                      {"idDps", ""},           {"chaveAcesso", ""},      {"nfseXmlGZipB64", ""}};
  j["erros"] = nlohmann::json::array(
      {{{"mensagem", ""}, {"codigo", "E9999"}, {"descricao", std::string(resposta)}, {"complemento", ""}}});
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace national
