// Pieces of the national provider that stand on their own: the event request text
// pedRegEvento and the checks of the values that enter a route or a file name.
#pragma once

#include "nfse_model/FscNFSeXConversao.h"
#include "platform/DateTime.h"

#include <string>
#include <string_view>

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

}  // namespace national
