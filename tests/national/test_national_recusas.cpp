// What the official schemas of each environment refuse is refused by the writer first, before
// anything is written or signed, in Portuguese and by field: a row per value the schemas refuse
// (with the value beside it that they take, whose DPS xmllint validates against the official
// set of its environment), and a row per group that the environment's layout lacks. A schema
// error that still reaches the transmission is told by the field's Portuguese name.
#include "national/PadraoNacional_GravarXml.h"
#include "national/PadraoNacional_Provider.h"
#include "nfse_component/FscNFSeX.h"
#include "nfse_model/FscNFSeXRegrasSefin.h"
#include "nota_completa.h"

#include "platform/Process.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

namespace fs = std::filesystem;
using namespace nfse_model;

// Which layouts a row applies to. A row marked Ambos runs twice, once against each schema set.
enum class Ambiente { Producao, Restrita, Ambos };

// One change to an otherwise complete note, and the outcome it must have. As the rest of the note
// is valid, a refusal can be put down to that change.
struct Caso {
    const char* nome;
    Ambiente ambiente;
    // Applied after the note is filled, so it can overwrite a value or clear a whole group.
    std::function<void(TNFSe&)> ajuste;
    std::string recusa;  // "" = written, and valid against the official set
};

// Each environment has its own schema folder under the same file name, so a wrong flag would
// validate against the other layout without any file being missing.
std::string Schema(bool restrita) {
    return std::string(KOVR_SHARED_DIR) + "/schemas/nfse-nacional/" +
           (restrita ? "1.01-producao-restrita" : "1.01") + "/DPS_v1.01.xsd";
}

// Runs each row through the writer in the environments it names. A refused row must throw its
// exact message and leave no document; an accepted one is saved and validated by xmllint.
TEST(RecusasDaSefin, CadaValorEGrupoRecusadoAntesDeAssinar) {
    // Limits are tested from both sides: 10 is refused and 9.99 taken, 100 refused and 99.99
    // taken, a phone of 5 digits refused and one of 6 taken. This shows that the writer is neither
    // looser nor stricter than the schema at that point.
    const Caso casos[] = {
        // Values the official schemas refuse, and the nearest each takes.
        {"aliquota 10,00", Ambiente::Ambos, [](TNFSe& n) { n.Servico.Valores.tribMun.pAliq = 10; },
         "Alíquota do ISSQN inválida: 10,00 %. A Sefin Nacional aceita uma alíquota de 0,00 a 9,99 %."},
        {"aliquota 9,99", Ambiente::Ambos, [](TNFSe& n) { n.Servico.Valores.tribMun.pAliq = 9.99; }, ""},
        {"aliquota negativa", Ambiente::Ambos, [](TNFSe& n) { n.Servico.Valores.tribMun.pAliq = -1; },
         "Alíquota do ISSQN inválida: -1,00 %. A Sefin Nacional aceita uma alíquota de 0,00 a 9,99 %."},
        {"simples 100", Ambiente::Ambos,
         [](TNFSe& n) {
             // Emptying the group first leaves the Simples percentage as its one value, whatever
             // the filled note had there, so the refusal concerns the range alone.
             n.Servico.Valores.totTrib = {};
             n.Servico.Valores.totTrib.pTotTribSN = 100;
         },
         "Percentual dos tributos do Simples Nacional inválido: 100,00 %. A Sefin Nacional aceita de 0,00 a 99,99 %."},
        {"simples 99,99", Ambiente::Ambos,
         [](TNFSe& n) {
             n.Servico.Valores.totTrib = {};
             n.Servico.Valores.totTrib.pTotTribSN = 99.99;
         },
         ""},
        {"telefone do tomador de 5 digitos", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Contato.Telefone = "32332"; },
         "Telefone do tomador inválido: \"32332\" tem 5 dígitos. A Sefin Nacional aceita um telefone de 6 a 20 "
         "dígitos, com o DDD."},
        {"telefone do tomador de 6 digitos", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Contato.Telefone = "323323"; },
         ""},
        {"telefone do prestador de 21 digitos", Ambiente::Ambos,
         [](TNFSe& n) { n.Prestador.Contato.Telefone = "213233230012345678901"; },
         "Telefone do prestador inválido: \"213233230012345678901\" tem 21 dígitos. A Sefin Nacional aceita um "
         "telefone de 6 a 20 dígitos, com o DDD."},
        {"logradouro com bolinha", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Endereco.Logradouro = "Rua • Um"; },
         "Logradouro do tomador inválido: \"Rua • Um\" tem \"•\", que a Sefin Nacional não aceita neste campo. Use só "
         "letras (com ou sem acento), números e os sinais comuns do teclado."},
        {"bairro com estrela", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Endereco.Bairro = "Centro ★"; },
         "Bairro do tomador inválido: \"Centro ★\" tem \"★\", que a Sefin Nacional não aceita neste campo. Use só "
         "letras (com ou sem acento), números e os sinais comuns do teclado."},
        {"complemento com euro", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Endereco.Complemento = "Sala €1"; },
         "Complemento do endereço do tomador inválido: \"Sala €1\" tem \"€\", que a Sefin Nacional não aceita neste "
         "campo. Use só letras (com ou sem acento), números e os sinais comuns do teclado."},
        {"endereco com acentos e ordinal", Ambiente::Ambos,
         [](TNFSe& n) {
             // The accented letters and the ordinal sign all lie within Latin-1, while the bullet,
             // star, euro sign and en dash of the neighbouring rows lie above it. This row guards
             // against a check that refuses everything outside ASCII.
             n.Tomador.Endereco.Logradouro = "Praça São João, nº 5";
             n.Tomador.Endereco.Bairro = "Conceição";
         },
         ""},
        {"e-mail com travessao", Ambiente::Ambos, [](TNFSe& n) { n.Tomador.Contato.Email = "cliente–a@example.com"; },
         "E-mail do tomador inválido: \"cliente–a@example.com\" tem \"–\", que a Sefin Nacional não aceita neste "
         "campo. Use só letras (com ou sem acento), números e os sinais comuns do teclado."},
        // Groups the production layout lacks.
        {"producao vAjusteBCISSQN", Ambiente::Producao, [](TNFSe& n) { n.Servico.Valores.vAjusteBCISSQN = 10; },
         "O ajuste da base de cálculo do ISSQN (vAjusteBC: vAjusteBCISSQN, pAjusteBCISSQN, docAjusteBC) não existe no "
         "leiaute de produção da Sefin Nacional; use a dedução/redução (vDR, vDedRed)."},
        {"producao docAjusteBC", Ambiente::Producao,
         [](TNFSe& n) { n.Servico.Valores.docAjusteBC.NovoItem().xTpAjusteBC = "Materiais"; },
         "O ajuste da base de cálculo do ISSQN (vAjusteBC: vAjusteBCISSQN, pAjusteBCISSQN, docAjusteBC) não existe no "
         "leiaute de produção da Sefin Nacional; use a dedução/redução (vDR, vDedRed)."},
        {"producao bensMoveis", Ambiente::Producao,
         [](TNFSe& n) { n.IBSCBS.bensMoveis.NovoItem().cNCMBemMovel = "84713012"; },
         "Os bens móveis da operação (bensMoveis) não existem no leiaute de produção da Sefin Nacional."},
        {"producao imovel/cMun", Ambiente::Producao, [](TNFSe& n) { n.IBSCBS.imovel.cMun = 3304557; },
         "O imóvel pelo município e unidades imobiliárias (imovel/cMun, gUnidImob, gLocacao) não existe no leiaute de "
         "produção da Sefin Nacional; informe o imóvel pelo código CIB ou pelo endereço."},
        // Groups the NT 009 layout lacks.
        {"NT 009 vServMoeda", Ambiente::Restrita, [](TNFSe& n) { n.Servico.comExt.vServMoeda = 100; },
         "O valor do serviço em moeda estrangeira (comExt/vServMoeda) não existe no leiaute da NT 009; informe a "
         "fatura (nFatura, vFatura)."},
        {"NT 009 nDI", Ambiente::Restrita, [](TNFSe& n) { n.Servico.comExt.nDI = "DI123"; },
         "Os números da DI e do RE (comExt/nDI, nRE) não existem no leiaute da NT 009; informe a DUIMP (nDUIMP) ou a "
         "DU-E (nDUE)."},
        {"NT 009 nRE", Ambiente::Restrita, [](TNFSe& n) { n.Servico.comExt.nRE = "RE456"; },
         "Os números da DI e do RE (comExt/nDI, nRE) não existem no leiaute da NT 009; informe a DUIMP (nDUIMP) ou a "
         "DU-E (nDUE)."},
        {"NT 009 imovel/cCIB sem municipio", Ambiente::Restrita,
         [](TNFSe& n) {
             // The filled property group is discarded so that the CIB code stands without a
             // municipality, the case this message explains.
             n.IBSCBS.imovel = {};
             n.IBSCBS.imovel.cCIB = "12345678";
         },
         "O imóvel pelo código CIB ou pelo endereço (imovel/cCIB, imovel/end) não existe no leiaute da NT 009; informe "
         "o município do imóvel (imovel/cMun) e, em cada unidade imobiliária (gUnidImob), o CIB ou o endereço."},
        // The complete note of each layout is written and valid.
        {"nota completa", Ambiente::Ambos, [](TNFSe&) {}, ""},
    };
    const fs::path pasta = fs::path(KOVR_ARTIFACTS_DIR) / "national";
    fs::create_directories(pasta);
    for (const auto& c : casos) {
        for (bool restrita : {false, true}) {
            // A production row skips the restricted pass and a restricted row skips the production
            // pass, since the other layout may well have the group being refused.
            if ((c.ambiente == Ambiente::Producao && restrita) || (c.ambiente == Ambiente::Restrita && !restrita))
                continue;
            SCOPED_TRACE(std::string(c.nome) + (restrita ? " (produção restrita)" : " (produção)"));
            // Note and writer are built anew in each pass, so no adjustment reaches the next row.
            // The writer keeps a pointer to the note, which therefore has to be declared first and
            // outlive it.
            TNFSe n;
            national::teste::PreencherNota(n, restrita);
            c.ajuste(n);
            national::TNFSeW_PadraoNacional w(nullptr);
            w.NFSe = &n;
            // The same flag picks the content of the note, the writer's environment and the
            // schema. The three must agree, or a valid note would be judged by the wrong layout.
            w.Ambiente = restrita ? TFscTipoAmbiente::taHomologacao : TFscTipoAmbiente::taProducao;
            w.CodMunEmit = 3304557;
            w.VersaoNFSe = TVersaoNFSe::ve101;
            if (!c.recusa.empty()) {
                // Returning without an exception is recorded as a failure by hand. An exception of
                // another type is not caught here, and the test framework reports it as a failure
                // too.
                try {
                    w.GerarXml();
                    ADD_FAILURE() << "escrito";
                } catch (const nfse_component::EFscNFSeException& e) {
                    EXPECT_EQ(std::string(e.what()), c.recusa);
                }
                // A null root shows that the refusal came before the document was begun, so there
                // is no half-written DPS that could go on to be signed.
                EXPECT_EQ(w.Documento().Raiz(), nullptr) << "nada escrito";
                continue;
            }
            ASSERT_TRUE(w.GerarXml());
            // Row name and environment together keep the files apart. The row "aliquota 9,99" in
            // production becomes recusas-aliquota-9-99-producao-dps.xml; a slash left in the name
            // would be taken for a folder.
            std::string nome = std::string("recusas-") + c.nome + (restrita ? "-restrita" : "-producao") + "-dps.xml";
            for (char& ch : nome)
                if (ch == ' ' || ch == ',' || ch == '/') ch = '-';
            const fs::path arquivo = pasta / nome;
            // The stream is a temporary, closed and flushed at the end of this statement, so
            // xmllint finds the whole file. Binary mode keeps line ends as the writer made them.
            std::ofstream(arquivo, std::ios::binary) << w.Documento().SalvarEmTexto();
            platform::ProcessRequest r;
            r.programa = "xmllint";
            r.argumentos = {"--noout", "--nonet", "--schema", Schema(restrita), arquivo.string()};
            const auto v = platform::RunProcess(r);
            // xmllint exits with a nonzero code when the document breaks the schema, and its
            // output then says which element is at fault.
            EXPECT_EQ(v.codigoSaida, 0) << v.saida;
        }
    }
}

// A schema error that still reaches the transmission is told by the field's Portuguese name and
// the value refused; libxml2's own text stays only as its detail.
TEST(RecusasDaSefin, ErroDeSchemaPeloNomeDoCampo) {
    // The rows go from most to least detail: a known field with its refused value, an element with
    // no Portuguese name, told by its tag and without a value, and a message naming no element,
    // which gets a general sentence. The namespace in braces never reaches the text.
    struct {
        std::string erro, texto;
    } casos[] = {
        {"Element '{http://www.sped.fazenda.gov.br/nfse}pAliq': [facet 'pattern'] The value '10.00' is not accepted "
         "by the pattern '0|[0-9]{1}(\\.[0-9]{2})?'.",
         "Erro de Validação: o campo Alíquota do ISSQN (pAliq) tem um valor que a Sefin Nacional não aceita: \"10.00\". "
         "Confira o campo e transmita de novo."},
        {"Element '{http://www.sped.fazenda.gov.br/nfse}fone': [facet 'pattern'] The value '12345' is not accepted by "
         "the pattern '[0-9]{6,20}'.",
         "Erro de Validação: o campo Telefone (fone) tem um valor que a Sefin Nacional não aceita: \"12345\". Confira "
         "o campo e transmita de novo."},
        {"Element '{http://www.sped.fazenda.gov.br/nfse}xPto': This element is not expected.",
         "Erro de Validação: o campo xPto está fora do que a Sefin Nacional aceita. Confira o campo e transmita de "
         "novo."},
        {"Falha sem elemento", "Erro de Validação: o documento tem um valor que a Sefin Nacional não aceita."},
    };
    for (const auto& c : casos) EXPECT_EQ(national::TextoDoErroDeSchema(c.erro), c.texto) << c.erro;
}

}  // namespace
