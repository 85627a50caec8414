/*
 * Converts between the enumerations common to the documents and their texts, with the header's
 * code tables doing the work. The value-to-text wrappers return empty text for an ordinal outside
 * the table, while the text-to-value wrappers compare exactly and raise through
 * LancarCodigoInvalido. MesmoTextoSemCaixa serves the header's list search instead, so that route
 * accepts spellings the exact one refuses.
 */
#include "nfse_model/FscDFe_Conversao.h"

#include <algorithm>
#include <cctype>

#include "platform/Exceptions.h"
#include "platform/Text.h"

namespace nfse_model {

namespace {

bool SoAscii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool EhDigito(char c) { return c >= '0' && c <= '9'; }

}  // namespace

bool MesmoTextoSemCaixa(std::string_view a, std::string_view b) {
    // This comparison settles pairs of plain ASCII texts, so the UTF-8 copies below are built just
    // when one side has a byte of 0x80 or more.
    if (platform::EqualsIgnoreCase(a, b)) return true;
    // Accented letters of the codes fold the same way, whatever the process locale is.
    if (SoAscii(a) && SoAscii(b)) return false;
    return platform::Utf8Upper(a) == platform::Utf8Upper(b);
}

void LancarCodigoInvalido(std::string_view prefixo, std::string_view codigo) {
    std::string mensagem(prefixo);
    mensagem.append(codigo);
    throw platform::EFscException(mensagem);
}

std::string TipoAmbienteParaStr(TFscTipoAmbiente v) { return EnumParaCodigoTabela(v); }

std::string IndicadorParaStr(TIndicador v) { return EnumParaCodigoTabela(v); }
// The codes run against the ordinals: "1" gives tiSim (0) and "0" gives tiNao (1), so casting the
// number would swap them.
TIndicador StrParaIndicador(std::string_view s) { return CodigoTabelaParaEnum<TIndicador>(s); }

std::string TpEnteGovParaStr(TtpEnteGov v) { return EnumParaCodigoTabela(v); }
TtpEnteGov StrParaTpEnteGov(std::string_view s) { return CodigoTabelaParaEnum<TtpEnteGov>(s); }

std::string CSTIBSCBSParaStr(TCSTIBSCBS v) { return EnumParaCodigoTabela(v); }
// Empty text is a listed code here and gives cstNenhum instead of raising.
TCSTIBSCBS StrParaCSTIBSCBS(std::string_view s) { return CodigoTabelaParaEnum<TCSTIBSCBS>(s); }

std::string CCredPresParaStr(TcCredPres v) { return EnumParaCodigoTabela(v); }
TcCredPres StrParaCCredPres(std::string_view s) { return CodigoTabelaParaEnum<TcCredPres>(s); }

std::string ExtrairChaveDoId(std::string_view id) {
    // Adding to i, instead of subtracting from size(), keeps an empty id from wrapping the
    // unsigned length.
    for (std::size_t i = 0; i + 1 < id.size(); ++i) {
        // A lone digit is passed over and the tail is kept whole, letters included: "A1B23C" gives
        // "23C".
        if (EhDigito(id[i]) && EhDigito(id[i + 1])) return std::string(id.substr(i));
    }
    return {};
}

}  // namespace nfse_model
