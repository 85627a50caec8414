// The XML import's reading of a file, all of it up to the database: the parse by local
// names with the kind of document, the note's fields and lines or the cancellation's
// (LeImportacao), and the plain-text routines of the same unit over the same names.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/model_nfse_import.h"

namespace {

// Each name here is cut out of the input with LeTag and the piece is searched for all the kCampos
// names. A group added to this list is exercised with no other change.
const char* const kGrupos[] = {"infDPS",
                               "prest",
                               "serv",
                               "valores",
                               "toma",
                               "PrestadorServico",
                               "IdentificacaoPrestador",
                               "InfDeclaracaoPrestacaoServico",
                               "Servico",
                               "Valores",
                               "Tomador",
                               "IdentificacaoTomador",
                               "infEvento",
                               "infPedReg"};
// CNPJ and Cnpj, or CPF and Cpf, are separate entries because the two spellings come from
// different layouts.
const char* const kCampos[] = {"Aliquota",
                               "CNPJ",
                               "CNPJAutor",
                               "CPF",
                               "CPFAutor",
                               "ChaveAcessoNacional",
                               "Cnpj",
                               "CodigoMunicipio",
                               "Competencia",
                               "Cpf",
                               "DataEmissao",
                               "DescontoIncondicionado",
                               "Descricao",
                               "Discriminacao",
                               "IdDps",
                               "IssRetido",
                               "ItemListaServico",
                               "Numero",
                               "Quantidade",
                               "RazaoSocial",
                               "ValorDesconto",
                               "ValorServicos",
                               "ValorUnitario",
                               "cLocPrestacao",
                               "cNBS",
                               "cTribMun",
                               "cTribNac",
                               "chNFSe",
                               "dCompet",
                               "dhEmi",
                               "dhProc",
                               "nDPS",
                               "nNFSe",
                               "pAliq",
                               "serie",
                               "tpAmb",
                               "tpRetISSQN",
                               "vDescIncond",
                               "vServ",
                               "xDescServ",
                               "xMotivo",
                               "xNome"};

// Both the number and the date conversion run on every field, whatever it normally holds, so
// LeDataHora also meets names and amounts, and LeTagValor also meets dates and free text.
void LerCampos(const std::string& texto) {
    for (const char* campo : kCampos) {
        (void)foundation::LeTagValor(texto, campo);
        (void)foundation::LeDataHora(foundation::LeTagTexto(texto, campo));
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* dados, std::size_t tamanho) {
    const std::string texto(reinterpret_cast<const char*>(dados), tamanho);
    // One try covers the whole sequence: when LeImportacao refuses the input with an exception,
    // the plain-text routines below are not run for it.
    try {
        (void)foundation::LeImportacao(texto);
        LerCampos(texto);
        for (const char* grupo : kGrupos) LerCampos(foundation::LeTag(texto, grupo));
        // The position lives outside the loop because TagEntre carries the search on from it
        // between calls. The loop ends only when TagEntre returns false, so a call that kept
        // succeeding without advancing would show up as a hang.
        std::size_t pos = 1;
        std::string item;
        // The item search is limited to the Servico group; ItemServico elements elsewhere in the
        // text are not visited by this loop.
        const std::string servico = foundation::LeTag(texto, "Servico");
        while (foundation::TagEntre(servico, "ItemServico", pos, item)) LerCampos(item);
    } catch (const std::exception&) {
    }
    return 0;
}
