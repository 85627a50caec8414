// Pieces of the national provider that stand on their own: the event request text
// pedRegEvento and the checks of the values that enter a route or a file name.
#pragma once

#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"

#include <string>
#include <string_view>
#include <vector>

namespace national {

// The data of one event request.
struct TDadosPedRegEvento {
  int tpAmb = 2;
  std::string verAplic;
  platform::TDateTime dhEvento = 0;
  std::string documentoAutor;  // CNPJ or CPF of the emitter
  std::string chNFSe;          // access key, 50 characters
  nfse_model::TtpEvento tpEvento = nfse_model::TtpEvento::teCancelamento;
  int cMotivo = 0;
  std::string xMotivo;
  std::string chSubstituta;
  int nPedRegEvento = 1;
  std::string versao = "1.01";
  std::string nameSpace = "http://www.sped.fazenda.gov.br/nfse";
};

// Checks before a value enters a route or a file name; each raises with a clear
// message when the value does not have its form.
bool ChaveNFSeValida(std::string_view chave);          // 50 digits
bool IdDPSValido(std::string_view id);                 // "DPS" + 42 digits
bool CNPJValido(std::string_view cnpj);                // 14 digits
bool NSUValido(long long nsu);                         // 0 or more
void ExigirChaveNFSe(std::string_view chave);
void ExigirIdDPS(std::string_view id);

// The identifier of the request without "PRE": key + six event digits + the
// three-digit request number.
std::string IdPedRegEvento(const TDadosPedRegEvento& dados);
// The whole request text, with XML declaration and no line breaks, ready to be
// signed on infPedReg. Raises for a key that is not 50 digits and for teNenhum.
std::string GerarPedRegEvento(const TDadosPedRegEvento& dados);

// --- routes of the national API; every value is checked first (raises when it is
// not of its form), so nothing from a reply or a note can change the path ---
std::string RotaEmitir();                                    // "/nfse"
std::string RotaConsultarDPS(std::string_view idDps);        // "/dps/" + Id
std::string RotaConsultarNFSe(std::string_view chave);       // "/nfse/" + key
std::string RotaEnviarEvento(std::string_view chave);        // "/nfse/" + key + "/eventos"
// Events of a note: all, of one type (teNenhum for all), or one by sequence (> 0).
std::string RotaConsultarEventos(std::string_view chave, nfse_model::TtpEvento tipo, int nSeqEvento);
std::string RotaDistribuicaoChave(std::string_view chave);   // "/NFSe/" + key + "/Eventos"
std::string RotaDistribuicaoNSU(long long nsu, std::string_view cnpj);
std::string RotaDANFSe(std::string_view chave);              // "/danfse/" + key

// --- packing of XML inside JSON ---
// Line breaks removed, gzip, standard Base64.
std::string EmpacotarXml(std::string_view xml);
// Base64 (decodificacoes times), then gzip or zlib by the data's header. The inflated
// text is limited to limite bytes: a larger reply raises instead of filling memory.
inline constexpr std::size_t kLimiteDescompactado = 16u * 1024u * 1024u;
std::string DesempacotarXml(std::string_view base64, int decodificacoes = 1,
                            std::size_t limite = kLimiteDescompactado);
// "&amp;lt;", "&amp;gt;", "&lt;", "&gt;" turned into "[" and "]", in that order.
std::string TrocarEscapesPorColchetes(std::string_view xml);

// --- messages of a reply ---
struct TMensagemNacional {
  std::string Codigo, Descricao, Complemento;
};
struct TMensagensNacionais {
  std::vector<TMensagemNacional> Erros, Alertas;
  bool Sucesso() const { return Erros.empty(); }
};
// The error keys "Erros", "erros", "erro", then the alert keys "Alertas", "alertas";
// each an array of messages or one message object; entries without a code are skipped.
// A text that is not JSON gives nothing (see TratarRespostaNaoJson).
TMensagensNacionais ExtrairMensagens(std::string_view json);
// A PDF or a JSON text unchanged; anything else (an HTML error page, an empty body)
// becomes the JSON object of one error E9999 whose description is the text received.
std::string TratarRespostaNaoJson(std::string_view resposta);

}  // namespace national
