#pragma once
// Error codes of the NFS-e framework that operations add to a response's errors, each
// with its Portuguese description.
#include <string_view>

namespace nfse_component {

inline constexpr std::string_view Cod001 = "X001";
inline constexpr std::string_view Desc001 = "Serviço não implementado pelo Provedor.";
inline constexpr std::string_view Cod002 = "X002";
inline constexpr std::string_view Desc002 = "Nenhum RPS adicionado ao componente.";
inline constexpr std::string_view Cod003 = "X003";  // text built where it is raised
inline constexpr std::string_view Cod005 = "X005";  // text built where it is raised
inline constexpr std::string_view Cod107 = "X107";
inline constexpr std::string_view Desc107 = "Pedido de Cancelamento não informado.";
inline constexpr std::string_view Cod111 = "X111";
inline constexpr std::string_view Desc111 = "Número do Lote não informado.";
inline constexpr std::string_view Cod118 = "X118";
inline constexpr std::string_view Desc118 = "Chave da NFSe não informada.";
inline constexpr std::string_view Cod126 = "X126";
inline constexpr std::string_view Desc126 = "Chave da DPS não informada.";
// Values refused before anything is sent (the request never leaves): the text of the
// refusal names the value and the form it must have.
inline constexpr std::string_view Cod150 = "X150";  // NSU below 0
inline constexpr std::string_view Cod151 = "X151";  // CNPJ of a query that is not 14 digits
inline constexpr std::string_view Cod152 = "X152";  // event sequence outside 1 to 999
inline constexpr std::string_view Cod153 = "X153";  // event type not given
inline constexpr std::string_view Cod154 = "X154";  // event request number outside 1 to 999
inline constexpr std::string_view Cod155 = "X155";  // municipality code that is not 7 digits
inline constexpr std::string_view Cod156 = "X156";  // benefit number that is not digits
inline constexpr std::string_view Cod157 = "X157";  // time zone of the settings that is not an offset
inline constexpr std::string_view Cod158 = "X158";
inline constexpr std::string_view Desc158 = "Pedido de registro do evento não gerado: ";
inline constexpr std::string_view Cod201 = "X201";
inline constexpr std::string_view Desc201 = "WebService retornou um XML vazio.";
inline constexpr std::string_view Cod203 = "X203";
inline constexpr std::string_view Desc203 = "Não foi retornado nenhuma NFSe.";
inline constexpr std::string_view Cod211 = "X211";
inline constexpr std::string_view Desc211 = "Não foi retornado nenhum Evento.";
inline constexpr std::string_view Cod214 = "X214";
inline constexpr std::string_view Desc214 = "Não foi retornado nenhum DANFSE, chave/ambiente pode estar errado.";
// The service's own answer to a municipal-parameter query that brings no value (the
// municipality not in the national system, a call it refuses): its reason, in its words,
// is the description.
inline constexpr std::string_view Cod215 = "X215";
inline constexpr std::string_view Cod800 = "X800";
inline constexpr std::string_view Desc800 = "Erro de Validação: ";
inline constexpr std::string_view Cod801 = "X801";
inline constexpr std::string_view Desc801 = "Erro ao Assinar: ";
// An alert, never an error: a file of an exchange or of a note that could not be written
// (the path follows the description, the reason goes to the complement).
inline constexpr std::string_view Cod802 = "X802";
inline constexpr std::string_view Desc802 = "Não foi possível gravar o arquivo: ";
// What was about to leave could not be kept: nothing was sent.
inline constexpr std::string_view Cod803 = "X803";
inline constexpr std::string_view Desc803 = "Envio interrompido antes de sair: ";
inline constexpr std::string_view Cod999 = "X999";
inline constexpr std::string_view Desc999 = "Erro de Conexão: ";

}  // namespace nfse_component
