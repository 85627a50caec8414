#include "nfse_model/FscNFSeXIdDPS.h"

#include "platform/FscUtil.h"
#include "platform/Text.h"

namespace nfse_model {

namespace {

std::string Documento(std::string_view documento) { return platform::OnlyCPFCNPJAlphaNum(documento); }

}  // namespace

TInscricaoDPS InscricaoDPS(std::string_view documento) {
    const std::size_t n = Documento(documento).size();
    return n >= 1 && n <= 11 ? TInscricaoDPS::CPF : TInscricaoDPS::CNPJ;
}

std::string IdDPS(std::string_view cMun, std::string_view documento, std::string_view serie, std::string_view numero) {
    return IdDPS(cMun, InscricaoDPS(documento), documento, serie, numero);
}

std::string IdDPS(std::string_view cMun, TInscricaoDPS Tipo, std::string_view documento, std::string_view serie,
                  std::string_view numero) {
    std::string id = "DPS";
    id += platform::Poem_Zeros(platform::Trim(cMun), 7);
    id += Tipo == TInscricaoDPS::CPF ? "1" : "2";
    id += platform::Poem_Zeros(Documento(documento), 14);
    id += platform::Poem_Zeros(platform::Trim(serie), 5);
    id += platform::Poem_Zeros(platform::Trim(numero), 15);
    return id;
}

}  // namespace nfse_model
