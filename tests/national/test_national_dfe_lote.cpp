// Distribution (DFe) replies of many documents: the inflated size of the whole reply is
// bounded as well as each document's, a real-sized lot reads whole, and a document the
// inflater lets through is one the XML parser reads.
#include "test_national_provider_apoio.h"

#include "platform/Text.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using namespace national::teste;
using nlohmann::json;

const std::string kAmostra = "nfse-1.00-prestador-cpf-signed.xml";

class LoteDFe : public ProvedorNacionalTeste {
  protected:
    // The sample NFS-e as the note of DPS number `n` (an access key of its own), with
    // `enchimento` blanks before its end.
    static std::string Nota(int n, std::size_t enchimento = 0) {
        const std::string chave = "23140031100006672992383000000000004625120025708585";
        std::string x = std::regex_replace(Amostra(kAmostra), std::regex("<nDPS>46</nDPS>"),
                                           "<nDPS>" + std::to_string(n) + "</nDPS>");
        const std::string numero = std::to_string(n);
        x = platform::ReplaceAll(x, chave, chave.substr(0, chave.size() - numero.size()) + numero);
        x.insert(x.rfind("</NFSe>"), std::string(enchimento, ' '));
        return x;
    }
    static json Documento(int nsu, const std::string& empacotado) {
        return {{"NSU", nsu}, {"ChaveAcesso", ""}, {"TipoDocumento", "NFSE"}, {"ArquivoXml", empacotado}};
    }
    const nfse_component::TNFSeConsultarDFeResponse& Consultar(const json& lote) {
        transporte->respostas.push_back({200, json{{"StatusProcessamento", "DOCUMENTOS_LOCALIZADOS"},
                                                   {"DataHoraProcessamento", "2026-12-15T11:05:00-03:00"},
                                                   {"LoteDFe", lote}}
                                                  .dump()});
        auto& r = c->WebServices.ConsultarDFe;
        r.Clear();
        r.NSU = 1;
        provedor->ConsultarDFe();
        return r;
    }
};

// A real-sized lot (50 notes) reads whole: the reply's bound refuses nothing real.
TEST_F(LoteDFe, LoteRealLidoInteiro) {
    json lote = json::array();
    for (int i = 1; i <= 50; ++i) lote.push_back(Documento(i, Gzip64(Nota(100 + i))));
    const auto& r = Consultar(lote);
    EXPECT_TRUE(r.Sucesso) << (r.Erros.Count() ? r.Erros.Items(0).Descricao : "");
    ASSERT_EQ(r.Resumos.Count(), 50);
    ASSERT_EQ(c->NotasFiscais().Count(), 50);
    for (int i = 0; i < 50; ++i) {
        EXPECT_TRUE(r.Resumos.Items(i).ArquivoXml.empty());
        EXPECT_TRUE(kovr_teste::LerArquivo(r.Resumos.Items(i).NomeArq) == Nota(101 + i)) << i;
    }
}

// A hand-made reply of 40 documents, each small on the wire and inflating to some 13 MB
// (within the limit of one document, and past the 10 MB a plain XML parse accepts): the
// documents read until the reply's bound stay, the rest is not inflated, and the error
// says the limit in the inflater's words.
TEST_F(LoteDFe, RespostaInteiraLimitada) {
    const std::size_t enchimento = 13u * 1000u * 1000u;
    json lote = json::array();
    std::size_t noFio = 0;
    std::string ultimo;
    for (int i = 1; i <= 40; ++i) {
        // Every document after the fourth repeats it: the reading must stop before them.
        if (i <= 4) ultimo = Gzip64(Nota(200 + i, enchimento));
        noFio += ultimo.size();
        lote.push_back(Documento(i, ultimo));
    }
    EXPECT_LT(noFio, 2u * 1024u * 1024u);
    const auto& r = Consultar(lote);
    EXPECT_FALSE(r.Sucesso);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Codigo, "X999");
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: Dados compactados da resposta maiores que o limite de " +
                                              std::to_string(national::kLimiteLoteDFe) + " bytes");
    // Two documents fit in the reply's bound; the third stops the reading.
    const int lidos = static_cast<int>(national::kLimiteLoteDFe / (enchimento + Amostra(kAmostra).size()));
    ASSERT_EQ(lidos, 2);
    EXPECT_EQ(r.Resumos.Count(), lidos + 1);
    ASSERT_EQ(c->NotasFiscais().Count(), lidos);
    for (int i = 0; i < lidos; ++i) {
        const auto* nota = c->NotasFiscais().LocalizarPorNumeroRps(std::to_string(201 + i));
        ASSERT_NE(nota, nullptr) << i;
        EXPECT_TRUE(nota->XmlNfse == Nota(201 + i, enchimento)) << i;
    }
}

// One document past its own limit: refused with the inflater's message, the next read.
TEST_F(LoteDFe, DocumentoAlemDoLimiteRecusadoOsOutrosLidos) {
    json lote = json::array();
    lote.push_back(Documento(1, Gzip64(Nota(301, national::kLimiteDescompactado))));
    lote.push_back(Documento(2, Gzip64(Nota(302))));
    const auto& r = Consultar(lote);
    ASSERT_EQ(r.Erros.Count(), 1);
    EXPECT_EQ(r.Erros.Items(0).Descricao, "Erro de Conexão: Dados gzip maiores que o limite de " +
                                              std::to_string(platform::kLimiteDocumento) + " bytes");
    ASSERT_EQ(c->NotasFiscais().Count(), 1);
    EXPECT_EQ(c->NotasFiscais().Items(0).NFSe.IdentificacaoRps.Numero, "302");
}

}  // namespace
