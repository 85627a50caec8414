/*
 * Converts between the codes, abbreviations, names and descriptions used for service invoices and
 * the program's own enums, mostly by searching constant tables. The two country tables are
 * searched independently: one turns a BACEN code into letters, the other serves the lookups
 * between letters, ISO numbers and BACEN codes. Provider names and country letters each get a hash
 * index, built on the first lookup and not changed afterwards, so no call has to come before
 * another. A failed lookup comes back as an ok flag, 0, an empty string or proNenhum, depending on
 * the function. The remaining functions read a service description from a text file, build an
 * invoice key and cut an element out of XML text.
 */
#include "nfse_model/FscNFSeXConversao.h"

#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <sstream>
#include <unordered_map>

#include "platform/AppFolder.h"
#include "platform/DateTime.h"
#include "platform/Exceptions.h"
#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_model {

namespace {

// BACEN country code -> ISO 3166-1 alpha-2, as written into the national layout.
constexpr TPaisBacen kPaisesBacen[] = {
    {132, "AF"},  {175, "AL"},  {230, "DE"},  {310, "BF"},  {370, "AD"},  {400, "AO"},  {418, "AI"},  {434, "AG"},
    {477, "NL"},  {531, "SA"},  {590, "DZ"},  {639, "AR"},  {647, "AM"},  {655, "AW"},  {698, "AU"},  {728, "AT"},
    {736, "AZ"},  {779, "BS"},  {809, "BH"},  {817, "BD"},  {833, "BB"},  {850, "BY"},  {876, "BE"},  {884, "BZ"},
    {906, "BM"},  {930, "MM"},  {973, "BO"},  {981, "BA"},  {1015, "BW"}, {1058, "BR"}, {1082, "BN"}, {1112, "BG"},
    {1155, "BI"}, {1198, "BT"}, {1279, "CV"}, {1376, "KY"}, {1414, "KH"}, {1457, "CM"}, {1490, "CA"}, {1504, "GG"},
    {1508, "JE"}, {1511, "ES"}, {1538, "KZ"}, {1546, "QA"}, {1589, "CL"}, {1600, "CN"}, {1619, "TW"}, {1635, "CY"},
    {1651, "CC"}, {1694, "CO"}, {1732, "KM"}, {1775, "CG"}, {1830, "CK"}, {1872, "KP"}, {1902, "KR"}, {1937, "CI"},
    {1953, "HR"}, {1961, "CR"}, {1988, "KW"}, {1996, "CU"}, {2003, "CW"}, {2291, "BJ"}, {2321, "DK"}, {2356, "DM"},
    {2399, "EC"}, {2402, "EG"}, {2437, "ER"}, {2445, "AE"}, {2453, "ES"}, {2461, "SI"}, {2470, "SK"}, {2496, "US"},
    {2518, "EE"}, {2534, "ET"}, {2550, "FK"}, {2593, "FO"}, {2674, "PH"}, {2712, "FI"}, {2755, "FR"}, {2810, "GA"},
    {2852, "GM"}, {2895, "GH"}, {2917, "GE"}, {2933, "GI"}, {2976, "GD"}, {3018, "GR"}, {3050, "GL"}, {3093, "GP"},
    {3131, "GU"}, {3174, "GT"}, {3255, "GF"}, {3298, "GN"}, {3310, "GQ"}, {3344, "GW"}, {3379, "GY"}, {3417, "HT"},
    {3450, "HN"}, {3514, "HK"}, {3557, "HU"}, {3573, "YE"}, {3595, "IM"}, {3611, "IN"}, {3654, "ID"}, {3697, "IQ"},
    {3727, "IR"}, {3751, "IE"}, {3794, "IS"}, {3832, "IL"}, {3867, "IT"}, {3913, "JM"}, {3964, "US"}, {3999, "JP"},
    {4030, "JO"}, {4111, "KI"}, {4200, "LA"}, {4235, "MY"}, {4260, "LS"}, {4278, "LV"}, {4316, "LB"}, {4340, "LR"},
    {4383, "LY"}, {4405, "LI"}, {4421, "LT"}, {4456, "LU"}, {4472, "MO"}, {4499, "MK"}, {4502, "MG"}, {4525, "PT"},
    {4553, "MY"}, {4588, "MW"}, {4618, "MV"}, {4642, "ML"}, {4677, "MT"}, {4723, "MP"}, {4740, "MA"}, {4766, "MH"},
    {4774, "MQ"}, {4855, "MU"}, {4880, "MR"}, {4885, "YT"}, {4901, "US"}, {4936, "MX"}, {4944, "MD"}, {4952, "MC"},
    {4979, "MN"}, {4985, "ME"}, {4995, "FM"}, {5010, "MS"}, {5053, "MZ"}, {5070, "NA"}, {5088, "NR"}, {5118, "CX"},
    {5177, "NP"}, {5215, "NI"}, {5258, "NE"}, {5282, "NG"}, {5312, "NU"}, {5355, "NF"}, {5380, "NO"}, {5428, "NC"},
    {5452, "PG"}, {5487, "NZ"}, {5517, "VU"}, {5568, "OM"}, {5665, "UM"}, {5738, "NL"}, {5754, "PW"}, {5762, "PK"},
    {5780, "PS"}, {5800, "PA"}, {5860, "PY"}, {5894, "PE"}, {5932, "PN"}, {5991, "PF"}, {6033, "PL"}, {6076, "PT"},
    {6114, "PR"}, {6238, "KE"}, {6254, "KG"}, {6289, "GB"}, {6408, "CF"}, {6475, "DO"}, {6602, "RE"}, {6653, "ZW"},
    {6700, "RO"}, {6750, "RW"}, {6769, "RU"}, {6777, "SB"}, {6781, "KN"}, {6858, "EH"}, {6874, "SV"}, {6904, "WS"},
    {6912, "AS"}, {6955, "KN"}, {6971, "SM"}, {6980, "MF"}, {6998, "SX"}, {7005, "PM"}, {7056, "VC"}, {7102, "SH"},
    {7153, "LC"}, {7200, "ST"}, {7285, "SN"}, {7315, "SC"}, {7358, "SL"}, {7370, "RS"}, {7412, "SG"}, {7447, "SY"},
    {7480, "SO"}, {7501, "LK"}, {7544, "SZ"}, {7560, "ZA"}, {7595, "SD"}, {7600, "SS"}, {7641, "SE"}, {7676, "CH"},
    {7706, "SR"}, {7722, "TJ"}, {7765, "TH"}, {7803, "TZ"}, {7820, "IO"}, {7838, "DJ"}, {7889, "TD"}, {7919, "CZ"},
    {7951, "TL"}, {8001, "TG"}, {8052, "TK"}, {8109, "TO"}, {8150, "TT"}, {8206, "TN"}, {8230, "TC"}, {8249, "TM"},
    {8273, "TR"}, {8281, "TV"}, {8311, "UA"}, {8338, "UG"}, {8451, "UY"}, {8478, "UZ"}, {8486, "VA"}, {8508, "VE"},
    {8583, "VN"}, {8630, "VG"}, {8664, "VI"}, {8702, "FJ"}, {8737, "US"}, {8885, "CD"}, {8907, "ZM"}, {8958, "PA"},
};
// Several BACEN codes may share one pair of letters here: 2496, 3964, 4901 and 8737 are all "US".
// The table therefore gives a single answer only from code to letters. The count catches a row
// lost or added by accident, not a wrong value in a row.
static_assert(std::size(kPaisesBacen) == 248);

// ISO 3166-1 alpha-2, ISO 3166-1 numeric and BACEN code, one country per entry, as read
// back from the national layout.
constexpr TPaisISO kPaisesISO[] = {
    {"AD", 20, 370},   {"AE", 784, 2445}, {"AF", 4, 132},    {"AG", 28, 434},   {"AI", 660, 418},  {"AL", 8, 175},
    {"AM", 51, 647},   {"AO", 24, 400},   {"AQ", 10, 420},   {"AR", 32, 639},   {"AS", 16, 6912},  {"AT", 40, 728},
    {"AU", 36, 698},   {"AW", 533, 655},  {"AZ", 31, 736},   {"BA", 70, 981},   {"BB", 52, 833},   {"BD", 50, 817},
    {"BE", 56, 876},   {"BF", 854, 310},  {"BG", 100, 1112}, {"BH", 48, 809},   {"BI", 108, 1155}, {"BJ", 204, 2291},
    {"BL", 652, 6939}, {"BM", 60, 906},   {"BN", 96, 1082},  {"BO", 68, 973},   {"BQ", 535, 990},  {"BR", 76, 1058},
    {"BS", 44, 779},   {"BT", 64, 1198},  {"BV", 74, 1023},  {"BW", 72, 1015},  {"BY", 112, 850},  {"BZ", 84, 884},
    {"CA", 124, 1490}, {"CC", 166, 1651}, {"CD", 180, 8885}, {"CF", 140, 6408}, {"CG", 178, 1775}, {"CH", 756, 7676},
    {"CI", 384, 1937}, {"CK", 184, 1830}, {"CL", 152, 1589}, {"CM", 120, 1457}, {"CN", 156, 1600}, {"CO", 170, 1694},
    {"CR", 188, 1961}, {"CU", 192, 1996}, {"CV", 132, 1279}, {"CW", 531, 200},  {"CX", 162, 5118}, {"CY", 196, 1635},
    {"CZ", 203, 7919}, {"DE", 276, 230},  {"DJ", 262, 7838}, {"DK", 208, 2321}, {"DM", 212, 2356}, {"DO", 214, 6475},
    {"DZ", 12, 590},   {"EC", 218, 2399}, {"EE", 233, 2518}, {"EG", 818, 2402}, {"EH", 732, 6858}, {"ER", 232, 2437},
    {"ES", 724, 2453}, {"ET", 231, 2534}, {"FI", 246, 2712}, {"FJ", 242, 8702}, {"FK", 238, 2550}, {"FM", 583, 4995},
    {"FO", 234, 2593}, {"FR", 250, 2755}, {"GA", 266, 2810}, {"GB", 826, 6289}, {"GD", 308, 2976}, {"GE", 268, 2917},
    {"GF", 254, 3255}, {"GG", 831, 3212}, {"GH", 288, 2895}, {"GI", 292, 2933}, {"GL", 304, 3050}, {"GM", 270, 2852},
    {"GN", 324, 3298}, {"GP", 312, 3093}, {"GQ", 226, 3310}, {"GR", 300, 3018}, {"GS", 239, 2925}, {"GT", 320, 3174},
    {"GU", 316, 3131}, {"GW", 624, 3344}, {"GY", 328, 3379}, {"HK", 344, 3514}, {"HM", 334, 3433}, {"HN", 340, 3450},
    {"HR", 191, 1953}, {"HT", 332, 3417}, {"HU", 348, 3557}, {"ID", 360, 3654}, {"IE", 372, 3751}, {"IL", 376, 3832},
    {"IM", 833, 3595}, {"IN", 356, 3611}, {"IO", 86, 7820},  {"IQ", 368, 3697}, {"IR", 364, 3727}, {"IS", 352, 3794},
    {"IT", 380, 3867}, {"JE", 832, 3930}, {"JM", 388, 3913}, {"JO", 400, 4030}, {"JP", 392, 3999}, {"KE", 404, 6238},
    {"KG", 417, 6254}, {"KH", 116, 1414}, {"KI", 296, 4111}, {"KM", 174, 1732}, {"KN", 659, 6955}, {"KP", 408, 1872},
    {"KR", 410, 1902}, {"KW", 414, 1988}, {"KY", 136, 1376}, {"KZ", 398, 1538}, {"LA", 418, 4200}, {"LB", 422, 4316},
    {"LC", 662, 7153}, {"LI", 438, 4405}, {"LK", 144, 7501}, {"LR", 430, 4340}, {"LS", 426, 4260}, {"LT", 440, 4421},
    {"LU", 442, 4456}, {"LV", 428, 4278}, {"LY", 434, 4383}, {"MA", 504, 4740}, {"MC", 492, 4952}, {"MD", 498, 4944},
    {"ME", 499, 4985}, {"MF", 663, 6998}, {"MG", 450, 4502}, {"MH", 584, 4766}, {"MK", 807, 4499}, {"ML", 466, 4642},
    {"MM", 104, 930},  {"MN", 496, 4979}, {"MO", 446, 4472}, {"MP", 580, 4723}, {"MQ", 474, 4774}, {"MR", 478, 4880},
    {"MS", 500, 5010}, {"MT", 470, 4677}, {"MU", 480, 4855}, {"MV", 462, 4618}, {"MW", 454, 4588}, {"MX", 484, 4936},
    {"MY", 458, 4553}, {"MZ", 508, 5053}, {"NA", 516, 5070}, {"NC", 540, 5428}, {"NE", 562, 5258}, {"NF", 574, 5355},
    {"NG", 566, 5282}, {"NI", 558, 5215}, {"NL", 528, 5738}, {"NO", 578, 5380}, {"NP", 524, 5177}, {"NR", 520, 5088},
    {"NU", 570, 5312}, {"NZ", 554, 5487}, {"OM", 512, 5568}, {"PA", 591, 5800}, {"PE", 604, 5894}, {"PF", 258, 5991},
    {"PG", 598, 5452}, {"PH", 608, 2674}, {"PK", 586, 5762}, {"PL", 616, 6033}, {"PM", 666, 7005}, {"PN", 612, 5932},
    {"PR", 630, 6114}, {"PS", 275, 5780}, {"PT", 620, 6076}, {"PW", 585, 5754}, {"PY", 600, 5860}, {"QA", 634, 1546},
    {"RE", 638, 6602}, {"RO", 642, 6700}, {"RS", 688, 7370}, {"RU", 643, 6769}, {"RW", 646, 6750}, {"SA", 682, 531},
    {"SB", 90, 6777},  {"SC", 690, 7315}, {"SD", 729, 7595}, {"SE", 752, 7641}, {"SG", 702, 7412}, {"SH", 654, 7102},
    {"SI", 705, 2461}, {"SJ", 744, 7552}, {"SK", 703, 2470}, {"SL", 694, 7358}, {"SM", 674, 6971}, {"SN", 686, 7285},
    {"SO", 706, 7480}, {"SR", 740, 7706}, {"SS", 728, 7600}, {"ST", 678, 7200}, {"SV", 222, 6874}, {"SX", 534, 6980},
    {"SY", 760, 7447}, {"SZ", 748, 7544}, {"TC", 796, 8230}, {"TD", 148, 7889}, {"TF", 260, 7811}, {"TG", 768, 8001},
    {"TH", 764, 7765}, {"TJ", 762, 7722}, {"TK", 772, 8052}, {"TL", 626, 7951}, {"TM", 795, 8249}, {"TN", 788, 8206},
    {"TO", 776, 8109}, {"TR", 792, 8273}, {"TT", 780, 8150}, {"TV", 798, 8281}, {"TW", 158, 1619}, {"TZ", 834, 7803},
    {"UA", 804, 8311}, {"UG", 800, 8338}, {"UM", 581, 5665}, {"US", 840, 2496}, {"UY", 858, 8451}, {"UZ", 860, 8478},
    {"VA", 336, 8486}, {"VC", 670, 7056}, {"VE", 862, 8508}, {"VG", 92, 8630},  {"VI", 850, 8664}, {"VN", 704, 8583},
    {"VU", 548, 5517}, {"WF", 876, 8753}, {"WS", 882, 6904}, {"YE", 887, 3573}, {"YT", 175, 4898}, {"ZA", 710, 7560},
    {"ZM", 894, 8907}, {"ZW", 716, 6653},
};
// Letters and ISO numbers each identify one row, so a search by either has a single answer. A
// BACEN code from the other table need not appear here: 3964 has a row there and none in this one.
static_assert(std::size(kPaisesISO) == 248);

// The position of a name is the numeric value of its enumerator, so the order must follow
// TnfseProvedor exactly. The conversions in both directions cast between index and enum without
// any further check.
constexpr std::string_view kNomesProvedores[] = {
    "proNenhum",
    "proPadraoNacional",
    "proAbaco",
    "proABase",
    "proActcon",
    "proAdm",
    "proADPM",
    "proAEG",
    "proAgape",
    "proAgili",
    "proAspec",
    "proAssessorPublico",
    "proAsten",
    "proBalker",
    "proBauhaus",
    "proBetha",
    "proBHISS",
    "proBWSistemas",
    "proCenti",
    "proCIGA",
    "proCitta",
    "proConam",
    "proContass",
    "proCoplan",
    "proCTA",
    "proCTAConsult",
    "proDataSmart",
    "proDBSeller",
    "proDeISS",
    "proDesenvolve",
    "proDigifred",
    "proDSF",
    "proeGoverneISS",
    "proeISS",
    "proEL",
    "proElmar",
    "proEloTech",
    "proEquiplano",
    "proeReceita",
    "proEtherium",
    "proFacundo",
    "proFGMaiss",
    "profintelISS",
    "proFiorilli",
    "proFisco",
    "proFISSLex",
    "proFuturize",
    "proGeisWeb",
    "progeNFe",
    "proGestaoISS",
    "proGiap",
    "proGinfes",
    "proGiss",
    "proGovBR",
    "proGovDigital",
    "proGoverna",
    "proHM2",
    "proHorus",
    "proiiBrasil",
    "proInfisc",
    "proIntertec",
    "proIPM",
    "proIsaneto",
    "proISSBarueri",
    "proISSCamacari",
    "proISSCambe",
    "proISSCampinas",
    "proISSCuritiba",
    "proISSDigital",
    "proISSDSF",
    "proISSe",
    "proISSFortaleza",
    "proISSGoiania",
    "proISSIntel",
    "proISSJoinville",
    "proISSLegal",
    "proISSLencois",
    "proISSMap",
    "proISSNatal",
    "proISSNet",
    "proISSPortoVelho",
    "proISSRecife",
    "proISSRio",
    "proISSSalvador",
    "proISSSaoPaulo",
    "proISSSJP",
    "proISSVitoria",
    "proKalana",
    "proLexsom",
    "proLibre",
    "proLink3",
    "proMegaSoft",
    "proMetropolisWeb",
    "proMitra",
    "proModernizacaoPublica",
    "proNEAInformatica",
    "proNFEletronica",
    "proNFOnline",
    "proNFSeBrasil",
    "proNotaInteligente",
    "proPrescon",
    "proPriMax",
    "proProdata",
    "proPRODAUB",
    "proPronim",
    "proPublica",
    "proPublicSoft",
    "proRLZ",
    "proSam",
    "proSaatri",
    "proSafeWeb",
    "proSH3",
    "proSiam",
    "proSiapNet",
    "proSiappa",
    "proSiapSistemas",
    "proSiat",
    "proSigCorp",
    "proSigep",
    "proSigISS",
    "proSigISSWeb",
    "proSilTecnologia",
    "proSimple",
    "proSimplISS",
    "proSintese",
    "proSisPMJP",
    "proSistemas4R",
    "proSmarAPD",
    "proSmart4",
    "proSoftPlan",
    "proSpeedGov",
    "proSSInformatica",
    "proSudoeste",
    "proSysISS",
    "proSystemPro",
    "proTaxTecnologia",
    "proTcheInfo",
    "proTecnos",
    "proThema",
    "proTinus",
    "proTiplan",
    "proTributus",
    "proVersaTecnologia",
    "proVirtual",
    "proWebFisco",
    "proWebISS",
    "proXTRTecnologia",
};
// Ties the number of names to the value of the last provider listed, so a name forgotten in the
// middle stops the build. Two swapped names would still compile and map each provider to the
// other's name. A provider added to the enum needs its name at the same position, and this line
// moves along if it becomes the last one.
static_assert(std::size(kNomesProvedores) == static_cast<std::size_t>(TnfseProvedor::proXTRTecnologia) + 1);

// BACEN currency code -> ISO 4217 numeric code. A BACEN code may have two rows (a country
// with a second currency); the first row wins.
constexpr TMoeda kMoedas[] = {
    {45, 222, "SVC"}, {45, 840, "USD"}, {715, 990, "CLF"}, {715, 152, "CLP"}, {790, 986, "BRL"},
};

// Position of `parte` in `texto` from the 1-based position `de`, 1-based; 0 when absent.
std::size_t Pos(std::string_view parte, std::string_view texto, std::size_t de = 1) {
    // Position 0 would make de - 1 wrap around to the largest size_t, and the search would then
    // find nothing. It is treated as the start of the text instead.
    if (de == 0) de = 1;
    // A start beyond the end is allowed, since find then reports npos. Adding 1 to a hit leaves 0
    // free to mean absent.
    const auto p = texto.find(parte, de - 1);
    return p == std::string_view::npos ? 0 : p + 1;
}

// Up to `quantos` characters from the 1-based position `de`.
std::string Copiar(std::string_view texto, std::size_t de, std::ptrdiff_t quantos) {
    // The count is signed because SepararConteudoTag gets it by subtraction and it can fall below
    // zero. Cast to size_t, a negative count would become huge and return the rest of the text.
    // The check on de keeps substr from throwing on a start past the end, while a count that is
    // merely too long is cut by substr itself.
    if (de == 0 || quantos <= 0 || de > texto.size()) return {};
    return std::string(texto.substr(de - 1, static_cast<std::size_t>(quantos)));
}

}  // namespace

// The lookup text is the letter e followed by what OnlyNumber leaves of codigo, so the e is added
// here rather than expected from the caller. Success or failure is passed on through ok.
TtpEvento CodigoParaTtpEvento(bool& ok, std::string_view codigo) {
    return CodigoParaEnum<TtpEvento>(ok, platform::Concat({"e", platform::OnlyNumber(codigo)}));
}

// A blank code, spaces included, is answered with ifNao before the table is consulted. The caller
// gets no flag, so it cannot tell a blank field from one that explicitly held the code for ifNao.
TindFinal CodigoParaTindFinal(std::string_view codigo) {
    if (platform::Trim(codigo).empty()) return TindFinal::ifNao;
    return CodigoTabelaParaEnum<TindFinal>(codigo);
}

// Blank input gets no default here, unlike in CodigoParaTindFinal: whatever the table lookup
// reports is returned, and the value arrives through valor.
bool TentarCodigoParaTtpOperGovNFSe(std::string_view codigo, TtpOperGovNFSe& valor) {
    return TentarCodigoTabelaParaEnum(codigo, valor);
}

// The wording lives in the TTabelaDescricoes specialisation for the enum, so a text is changed
// there and not here. The next two functions work the same way for their own enums.
std::string TOptanteSNParaDescricao(TOptanteSN v) {
    return EnumeradoParaStr(v, TTabelaDescricoes<TOptanteSN>::descricoes, ValoresDe<TOptanteSN>());
}

std::string TambGerParaDescricao(TambGer v) {
    return EnumeradoParaStr(v, TTabelaDescricoes<TambGer>::descricoes, ValoresDe<TambGer>());
}

std::string TtpEventoParaDescricao(TtpEvento v) {
    return EnumeradoParaStr(v, TTabelaDescricoes<TtpEvento>::descricoes, ValoresDe<TtpEvento>());
}

std::string TfinNFSeParaDescricao(TfinNFSe v) { return EnumParaDescricao(v); }

std::string TtpRetPisCofinsParaDescricao(TtpRetPisCofins v) {
    // These texts are written out here instead of coming from a description table. Because of the
    // default branch, an enumerator added later gets "-" and the compiler's switch warning will
    // usually stay silent, so a new value needs its case added by hand.
    switch (v) {
        case TtpRetPisCofins::trpiscofinscsllNaoRetido:
            return "PIS/COFINS/CSLL Não Retidos";
        // This text leaves CSLL unmentioned, whereas trpiscofinsRetidocsllNaoRetido states that
        // CSLL is not withheld. They are separate values and their texts must stay
        // distinguishable.
        case TtpRetPisCofins::trpcRetido:
            return "PIS/COFINS Retidos";
        case TtpRetPisCofins::trpcNaoRetido:
            return "PIS/COFINS Não Retidos";
        case TtpRetPisCofins::trpiscofinscsllRetido:
            return "PIS/COFINS/CSLL Retidos";
        case TtpRetPisCofins::trpiscofinsRetidocsllNaoRetido:
            return "PIS/COFINS Retidos, CSLL Não Retido";
        case TtpRetPisCofins::trPisRetidoCofinsCsllNaoRetido:
            return "PIS Retido, COFINS/CSLL Não Retido";
        case TtpRetPisCofins::trCofinsRetidoPisCsllNaoRetido:
            return "COFINS Retido, PIS/CSLL Não Retido";
        case TtpRetPisCofins::trCofinsCsllRetidoPisNaoRetido:
            return "PIS Não Retido, COFINS/CSLL Retidos";
        case TtpRetPisCofins::trCsllRetidoPisCofinsNaoRetido:
            return "PIS/COFINS Não Retidos, CSLL Retido";
        case TtpRetPisCofins::trPisCsllRetidoCofinsNaoRetido:
            return "COFINS Não Retido, PIS/CSLL Retidos";
        default:
            return "-";
    }
}

std::string DescricaoCStatNFSe(int cStat) {
    switch (cStat) {
        case 100:
            return "NFS-e Gerada";
        case 101:
            return "NFS-e de Substituição Gerada";
        case 102:
            return "NFS-e de Decisão Judicial";
        case 103:
            return "NFS-e Avulsa";
        default:
            // An unlisted status is shown as its number, so 999 gives "999" and the result is
            // never empty.
            return std::to_string(cStat);
    }
}

// The name is expected without the "pro" prefix, in any ASCII case: "BETHA" becomes "betha" and
// finds proBetha, while "proBetha" becomes "probetha" and finds nothing. Spaces are not trimmed.
// An unknown name gives proNenhum, the same answer as an empty one or "Nenhum", so callers cannot
// tell these apart.
TnfseProvedor NomeParaTnfseProvedor(std::string_view nome) {
    if (nome.empty()) return TnfseProvedor::proNenhum;
    // Each name without its "pro", in ASCII lower case, to the first provider of that name.
    static const auto* const porNome = [] {
        // The map is allocated once and never freed, so it remains usable even while other static
        // objects are being destroyed at exit. Initialisation of a local static is thread-safe,
        // and afterwards the map is only read.
        auto* m = new std::unordered_map<std::string, TnfseProvedor>;
        // The index i becomes the enum value, which is where the order of kNomesProvedores
        // matters. emplace leaves an existing key alone, so if two names differed only in case the
        // earlier provider would keep the entry.
        for (std::size_t i = 0; i < std::size(kNomesProvedores); ++i)
            if (platform::StartsWithIgnoreCase(kNomesProvedores[i], "pro"))
                m->emplace(platform::AsciiLower(kNomesProvedores[i].substr(3)), static_cast<TnfseProvedor>(i));
        return m;
    }();
    // The input must be lowered with the same function as the keys, or names that differ in case
    // would no longer meet.
    const auto it = porNome->find(platform::AsciiLower(nome));
    return it != porNome->end() ? it->second : TnfseProvedor::proNenhum;
}

std::string TnfseProvedorParaNome(TnfseProvedor v) {
    // A negative value turns into a very large index through this cast, so the single upper bound
    // below rejects it as well.
    const auto i = static_cast<std::size_t>(v);
    if (i >= std::size(kNomesProvedores)) return {};
    // Drops the three letters of "pro" without testing for them, so every table entry has to carry
    // that prefix. The original case is kept: proeISS gives "eISS", and proNenhum gives "Nenhum"
    // rather than an empty string.
    return std::string(kNomesProvedores[i].substr(3));
}

// Only surrounding blanks are removed from the code here. No prefix is added, unlike for events,
// and the outcome is reported through ok.
TVersaoNT CodigoParaTVersaoNT(bool& ok, std::string_view codigo) {
    return CodigoParaEnum<TVersaoNT>(ok, platform::Trim(codigo));
}

// The three spans view static arrays, so they stay valid for the whole run and need no copy.
// Whoever searches the currency rows must keep to the first match to agree with
// CodigoBacenMoedaParaCodigoISO.
std::span<const TPaisBacen> TabelaPaisesBacen() { return kPaisesBacen; }
std::span<const TPaisISO> TabelaPaisesISO() { return kPaisesISO; }
std::span<const TMoeda> TabelaMoedas() { return kMoedas; }

// Going to letters and back need not return the same code: 3964 gives "US" here, and
// SiglaPaisParaCodigoBacen("US") gives 2496.
std::string CodigoBacenParaSiglaPais(int codigo) {
    for (const auto& p : kPaisesBacen)
        if (p.codigo == codigo) return std::string(p.sigla);
    // Empty means that the code has no row.
    return {};
}

int SiglaPaisParaCodigoBacen(std::string_view sigla) {
    // Read for every address of a note: the table's first country of each code, indexed once.
    static const auto* const porSigla = [] {
        // The keys are views and own no text. That works because the table they are built from has
        // static storage and outlives every lookup.
        auto* m = new std::unordered_map<std::string_view, int>;
        for (const auto& p : kPaisesISO) m->emplace(p.sigla, p.codigoBacen);
        return m;
    }();
    // The match is exact: "BR" gives 1058, while "br" or "BR " gives 0. No row has BACEN code 0,
    // so 0 can only mean not found.
    const auto it = porSigla->find(sigla);
    return it != porSigla->end() ? it->second : 0;
}

// Searches the ISO table, not the BACEN one, so a code that has letters may still have no number:
// 1058 gives 76, but 3964 gives 0 although CodigoBacenParaSiglaPais knows it.
int CodigoBacenParaCodigoISOPais(int codigo) {
    for (const auto& p : kPaisesISO)
        if (p.codigoBacen == codigo) return p.codigoISO;
    return 0;
}

// The inverse search over the same rows, so 76 gives 1058. An unknown number gives 0, which
// callers have to test for before writing the code out.
int CodigoISOPaisParaCodigoBacen(int codigoISO) {
    for (const auto& p : kPaisesISO)
        if (p.codigoISO == codigoISO) return p.codigoBacen;
    return 0;
}

int CodigoBacenMoedaParaCodigoISO(int codigo) {
    // Row order decides the result: 715 stops at its first row and gives 990, never 152, and 45
    // gives 222 rather than 840. Sorting the table by ISO code would change the answer for 715.
    for (const auto& m : kMoedas)
        if (m.codigoBacen == codigo) return m.codigoISO;
    return 0;
}

std::string ObterDescricaoServicoArquivo(std::string_view codigo, const std::string& arquivo) {
    // An empty code would be found at the start of every line, and the first line with text would
    // be returned as its description.
    if (codigo.empty()) return {};
    std::error_code erro;
    // The overload with an error code reports trouble through erro instead of throwing. A path
    // that is missing or is not a regular file therefore just means no description, whereas a file
    // that exists but cannot be opened raises an exception below.
    if (!std::filesystem::is_regular_file(arquivo, erro)) return {};
    std::ifstream entrada(arquivo, std::ios::binary);
    if (!entrada) throw platform::EFscException(platform::Concat({"Não foi possível ler o arquivo ", arquivo}));
    std::ostringstream conteudo;
    // The whole file is read again on each call, so changes to it take effect without a restart,
    // and repeated lookups pay for the reading each time.
    conteudo << entrada.rdbuf();
    if (entrada.bad()) throw platform::EFscException(platform::Concat({"Não foi possível ler o arquivo ", arquivo}));
    for (const std::string& linha : platform::SplitLines(conteudo.str())) {
        // The code may stand anywhere in the line. Lines are tried in file order, and the first
        // one that contains it and still has text left decides the result.
        const auto p = linha.find(codigo);
        if (p == std::string::npos) continue;
        std::string resto = linha;
        // Only the first occurrence is removed. For code "01.01", the line "01.01 Suporte" leaves
        // " Suporte", and trimming gives "Suporte".
        resto.erase(p, codigo.size());
        std::string descricao = platform::FscStr(platform::Trim(resto));
        // A line holding nothing but the code does not end the search, so a later line can still
        // supply the description.
        if (!descricao.empty()) return descricao;
    }
    return {};
}

std::string ObterDescricaoServicoArquivo(std::string_view codigo) {
    // Tested before the folder is looked up, so an empty code never calls PastaDados.
    if (codigo.empty()) return {};
    std::string pasta;
    try {
        // Only the folder lookup is inside the try. Without a data folder the description is
        // simply empty, but an exception from reading the file itself still reaches the caller.
        pasta = platform::PastaDados();
    } catch (const platform::EFscException&) {
        return {};
    }
    return ObterDescricaoServicoArquivo(codigo, platform::PathWithDelim(pasta) + "TabServicos.txt");
}

std::string MontarChaveNFSe(int codigoUF, std::string_view documento, int modelo, platform::TDateTime data,
                            std::int64_t numero) {
    int ano = 0, mes = 0, dia = 0;
    // All three parts must be received, although only year and month go into the key; the day is
    // not used.
    platform::DecodeDate(data, ano, mes, dia);
    // The order and widths of the parts are the format of the key: state 2, year 2, month 2,
    // documento, model 2, number 15. State 35 and March 2024 start it with "352403", and number
    // 123 ends it with "000000000000123". documento is inserted exactly as given, so 14 digits
    // make a key of 37 characters and 11 digits one of 34; any punctuation has to be removed
    // beforehand.
    return platform::Poem_Zeros(codigoUF, 2) + platform::Poem_Zeros(ano % 100, 2) + platform::Poem_Zeros(mes, 2) +
           std::string(documento) + platform::Poem_Zeros(modelo, 2) + platform::Poem_Zeros(numero, 15);
}

std::string SepararConteudoTag(std::string_view texto, std::string_view tag, bool manterTag, bool permitirPrefixo) {
    // With an empty tag the opening text would be just "<" and would match the first element of
    // any name.
    if (tag.empty()) return {};
    // The closing ">" is left out so that an opening tag with attributes is also found.
    const std::string abertura = platform::Concat({"<", tag});
    // Stays 0 until a closing tag is found, and this is what later decides between cutting the
    // text and trying a prefixed name.
    std::size_t fim = 0;
    std::size_t inicio = Pos(abertura, texto);
    if (manterTag) {
        if (inicio > 0) {
            // fim is set two positions past the closing ">", to suit the subtraction shared by
            // both modes. In "<a>xy</a>" the slash is at 7, so fim is 7 + 1 + 3 = 11, and 11 - 1 -
            // 1 = 9 characters from position 1 return the whole element.
            const std::size_t fecho = Pos(platform::Concat({"/", tag}), texto);
            // Without a closing tag the element is taken as not found.
            if (fecho > 0) fim = fecho + tag.size() + 3;
        }
    } else if (inicio > 0) {
        // Searching from the opening tag skips any ">" before it and any attributes inside it, so
        // the content starts right after the tag ends.
        const std::size_t maior = Pos(">", texto, inicio);
        if (maior > 0) {
            inicio = maior + 1;
            // Here fim is the position of the slash, one past the "<" that ends the content. In
            // "<a>xy</a>" inicio is 4 and fim is 7, so 7 - 4 - 1 = 2 characters give "xy".
            fim = Pos(platform::Concat({"/", tag, ">"}), texto);
        }
    }
    // An element that was found but is empty returns here too, without trying a prefix. If the
    // closing tag stands before the opening one, the count is negative and Copiar returns an empty
    // string.
    if (fim > 0)
        return Copiar(texto, inicio, static_cast<std::ptrdiff_t>(fim) - static_cast<std::ptrdiff_t>(inicio) - 1);
    if (!permitirPrefixo) return {};

    const std::size_t p = Pos(platform::Concat({":", tag}), texto);
    // 0 means there is no such name after a colon, and 1 means the colon opens the text, leaving
    // no room for a prefix.
    if (p <= 1) return {};
    // The prefix: the characters before the colon back to the nearest '<'.
    std::size_t de = p - 1;  // 1-based position of the character before ':'
    while (de > 0 && texto[de - 1] != '<') --de;
    // de is the 1-based position of "<", which is also the 0-based index of the character after
    // it. In "<ns2:a>" the colon is at p = 5 and de stops at 1, so 5 - 1 - 1 = 3 characters from
    // index 1 give "ns2". If there is no "<", de reaches 0 and the prefix starts with the text.
    const std::string prefixo(texto.substr(de, p - 1 - de));
    return platform::SeparaDados(texto, platform::Concat({prefixo, ":", tag}), manterTag, true);
}

}  // namespace nfse_model
